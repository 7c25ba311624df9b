// The file printer's run from its command line to its exit code: the
// start-up checks, the screen and colours taken and given back, the job.
#pragma once

#include <string>
#include <string_view>

#include "common/arguments.h"
#include "platform/printer.h"

namespace fileprt {

inline constexpr int kCantOpenExitCode = 10;
// The file could be opened but not read to its end: the pages begun are
// printed and completed, then the user is told on standard error.
inline constexpr int kReadErrorExitCode = 11;
// The printer failed (it could not be opened, was full, or its command did
// not take every byte): the job went on to its end, then the user is told on
// standard error, as after a read error.
inline constexpr int kPrinterFailedExitCode = 12;

// The DOS printer device, opened by the first byte printed: a wrong command
// line, a file that can't be opened or an empty file leaves no empty PRN
// file behind and starts no printer command.
class PrinterOnDemand final : public dos::Printer {
 public:
  void putc(char c) override { device().putc(c); }
  void write(std::string_view bytes) override { device().write(bytes); }
  std::span<char> room() override { return device_ ? device_->room() : std::span<char>(); }
  void filled(std::size_t n) override {
    if (device_) device_->filled(n);
  }
  void flush() override {
    if (device_) device_->flush();
  }
  bool ok() const noexcept override { return !device_ || device_->ok(); }
  bool close() override { return !device_ || device_->close(); }
  std::string failure() const override { return device_ ? device_->failure() : std::string(); }
  std::string default_destination() const override {
    return device_ ? device_->default_destination() : std::string();
  }

 private:
  dos::Printer& device() {
    if (!device_) device_ = &dos::Printer::device();
    return *device_;
  }
  dos::Printer* device_ = nullptr;
};

// `program` is argument 0 as the usage message shows it. Returns the exit
// code (0 when a run by hand returns from main: it sets none of its own).
int run(std::string_view program, const common::Arguments& args, dos::Printer& printer);

}  // namespace fileprt
