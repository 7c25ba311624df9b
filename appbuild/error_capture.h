// The error capture: standard error (handle 2) of appbuild and of every child
// it starts, collected in the file <application>.qxz for the error window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos.h"

namespace appbuild {

class ErrorCapture {
 public:
  ErrorCapture() = default;
  ~ErrorCapture();  // gives handle 2 back if the capture is still running
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // Makes <application_name>.qxz new, a file of this run's alone, and points
  // handle 2 at it. Where it cannot (another user's file or a link stands
  // there, or nothing can be made), the capture stays inactive, nothing is
  // changed, and standard error says so once; the run goes on the same
  // either way.
  void start(const std::string& application_name);

  // Points handle 2 back at the standard error appbuild was given. The file
  // stays, for the error window to read and the handler to remove. Only the
  // first call does anything.
  void end();

  // Removes the file when the capture was set up (a failure to remove is
  // ignored); from then on it is no longer ours.
  void remove();

  // What the file holds, read from its start in text mode, whatever its
  // name refers to by now; nullptr when it is not ours or cannot be read.
  std::unique_ptr<dos::File> read() const;

  // Writes the file's bytes, as they stand, to handle 2 (the standard error
  // appbuild was given, once the capture has ended). Nothing when the file
  // is not ours.
  void copy_to_standard_error() const;

  // The file's size while it is ours, to tell whether a step wrote to it.
  std::optional<std::uint32_t> size() const;

  // The capture was set up: the file is ours to read and to remove.
  bool set_up() const noexcept { return file_ != nullptr; }
  const std::string& path() const noexcept { return path_; }

 private:
  std::unique_ptr<dos::OwnFile> file_;  // the file while it is ours
  int saved_stderr_ = -1;               // duplicate of handle 2 while the capture runs
  std::string path_;
};

}  // namespace appbuild
