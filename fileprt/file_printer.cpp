#include "fileprt/file_printer.h"

#include <memory>
#include <optional>
#include <string>

#include "common/arguments.h"
#include "common/colours.h"
#include "common/print_outcome.h"
#include "common/save_buffer.h"
#include "common/screen_driver.h"
#include "common/take_over.h"
#include "fileprt/print_job.h"
#include "fileprt/progress_window.h"
#include "platform/dos.h"

namespace fileprt {
namespace {

// The stream lends runs of characters that need no translation; a CR or a
// Ctrl-Z at a run's edge goes through its getc.
class FileSource final : public TextSource {
 public:
  explicit FileSource(dos::File& file) : file_(file) {}
  int next() override {
    std::span<const unsigned char> run;
    const int c = file_.getc_and_run(static_cast<std::size_t>(at_ - begin_), run);
    begin_ = at_ = run.data();
    end_ = at_ + run.size();
    return c;
  }
  bool failed() const override { return file_.error(); }

 private:
  dos::File& file_;
  const unsigned char* begin_ = nullptr;  // of the run lent last
};

}  // namespace

int run(std::string_view program, const common::Arguments& args, dos::Printer& printer) {
  if (!args.ok()) {
    common::print_usage(program, "\r\n\r\n");
    return common::kUsageExitCode;
  }
  JobInfo job;
  job.file_name = args.application_name;
  const std::unique_ptr<dos::File> file = dos::File::open(job.file_name, "r");
  if (!file) {
    dos::write_handle(dos::kStdOut, "Can't open " + job.file_name + "\r\n\r\n");
    return kCantOpenExitCode;
  }
  job.size = dos::find_file_size(job.file_name);

  common::take_over_screen(args.spawned);
  drv::f77();
  const drv::Geometry geometry = drv::f23_geometry();
  job.rows = geometry.rows;
  const common::SavedColours colours(common::kDefaultColours);
  drv::f2d_startup();
  drv::f42_reset();

  // The buffer outlives the window: the driver saves into it until the end.
  // One too small for the window counts as no buffer, like one that can't
  // be had.
  common::SaveBuffer buffer(kWindowWidth, kWindowHeight, geometry.factor);
  const bool have_buffer = buffer.holds_window();
  if (have_buffer) buffer.hand_over();
  ProgressWindow window(job.rows, job.file_name, have_buffer);

  FileSource source(*file);
  const JobEnd end = print_file(job, source, printer, window);
  file->close();
  // The window stays up while the printer takes what is left.
  const bool printed = printer.close();
  colours.restore();
  common::hand_back_screen(args.spawned);

  if (end == JobEnd::read_error) dos::write_handle(dos::kStdErr, "Can't read " + job.file_name + "\r\n\r\n");
  if (!printed) dos::write_handle(dos::kStdErr, common::cant_print_message(job.file_name, printer, "\r\n\r\n"));
  if (printed) dos::write_handle(dos::kStdErr, common::pages_went_message(window.page(), printer));
  if (end == JobEnd::read_error) return kReadErrorExitCode;
  return printed ? 0 : kPrinterFailedExitCode;
}

}  // namespace fileprt
