// The print loop: one text file in 66-line pages with a header on each,
// polling for a cancel before every character.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/printer.h"

namespace fileprt {

class ProgressWindow;

// The characters of the file as its text-mode stream gives them (CR LF as
// one newline, Ctrl-Z as the end).
class TextSource {
 public:
  virtual ~TextSource() = default;
  // The next character: from the run of them at hand, else from next().
  int get() { return at_ != end_ ? *at_++ : next(); }
  virtual int next() = 0;           // -1 at the end of the text or on a read error
  virtual bool failed() const = 0;  // the -1 came from a read error
  // The characters get() gives next without asking next(), and n of them taken.
  std::span<const unsigned char> at_hand() const noexcept { return {at_, end_}; }
  void skip(std::size_t n) noexcept { at_ += n; }

 protected:
  // Characters that get() takes one by one before it asks next() again;
  // next() may lend such a run (it owns the bytes).
  const unsigned char* at_ = nullptr;
  const unsigned char* end_ = nullptr;
};

enum class JobEnd { end_of_file, cancelled, read_error };

struct JobInfo {
  std::string file_name;               // as given: in every page header
  std::optional<std::uint32_t> size;   // bytes, from the directory search
  unsigned rows = 25;                  // text rows R, for the Escape button's area
};

// Prints the whole file, or as much as comes before a cancel or a read
// error; in every case the page begun is completed with blank lines and the
// printer is flushed. A failing printer does not stop the job: the caller
// learns of it when it closes the printer.
JobEnd print_file(const JobInfo& job, TextSource& input, dos::Printer& printer, ProgressWindow& window);

}  // namespace fileprt
