#include "treeprt/program.h"

#include <string>

#include "common/arguments.h"
#include "common/colours.h"
#include "common/escape_button.h"
#include "common/print_outcome.h"
#include "common/save_buffer.h"
#include "common/screen_driver.h"
#include "common/take_over.h"
#include "platform/dos.h"
#include "treeprt/application_files.h"

namespace treeprt {

int run_treeprt(int argc, const char* const* argv, const PrinterSource& printer) {
  const common::Arguments args = common::apply_argument_rule(argc, argv);
  if (!args.ok()) {
    common::print_usage(dos::program_path(argv[0]), "\n\n");
    return common::kUsageExitCode;
  }
  auto files = ApplicationFiles::open_application_files(args.application_name);
  if (!files) return kOpenFailedExitCode;
  Report report(printer, args.application_name, format_date_stamp(dos::local_time()));

  common::take_over_screen(args.spawned);
  drv::f77();
  const drv::Geometry geometry = drv::f23_geometry();
  const common::SavedColours colours(common::kDefaultColours);
  drv::f2d_startup();
  drv::f42_reset();
  // Alive until the window it saves under is closed. One too small for the
  // window is as good as none.
  common::SaveBuffer save_buffer(kWindowWidth, kWindowHeight, geometry.factor);
  const bool window = save_buffer.holds_window();
  if (window) {
    save_buffer.hand_over();
    drv::f20_open_window(kWindowTop, kWindowLeft, kWindowWidth, kWindowHeight);
    drv::f47_text(10, 11, "Printing: ...");
  } else {
    // The window only shows that printing goes on; the report matters more.
    dos::write_handle(dos::kStdOut, "Not enough memory for the progress window; printing without it\n");
  }
  common::draw_escape_button(geometry.rows);

  print_hierarchy_report(*files, report, geometry.rows);

  files->close_record_files();
  // The printer stream is flushed and closed; the window stays up while the
  // printer takes what is left.
  const bool printed = report.close();
  colours.restore();
  if (window) drv::f1d_close_window(kWindowTop, kWindowLeft, kWindowWidth, kWindowHeight);
  common::hand_back_screen(args.spawned);
  if (!printed) {
    dos::write_handle(dos::kStdErr, common::cant_print_message(args.application_name, report.printer(), "\n\n"));
    return kPrinterFailedExitCode;
  }
  dos::write_handle(dos::kStdErr, common::pages_went_message(report.page_number(), report.printer()));
  return 0;
}

}  // namespace treeprt
