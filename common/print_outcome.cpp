/*
 * Builds the printers' closing messages from what the dos::Printer reports and returns them as
 * strings.
 */
#include "common/print_outcome.h"

namespace common {

std::string cant_print_message(std::string_view name, const dos::Printer& printer, std::string_view line_end) {
  std::string m = "Can't print ";
  m += name;
  const std::string why = printer.failure();
  // An empty reason drops the colon too, so the name is followed directly by line_end.
  if (!why.empty()) m += ": " + why;
  m += line_end;
  return m;
}

std::string pages_went_message(std::uint64_t pages, const dos::Printer& printer) {
  const std::string where = printer.default_destination();
  if (pages == 0 || where.empty()) return {};
  return std::to_string(pages) + (pages == 1 ? " page went to " : " pages went to ") + where + "\n";
}

}  // namespace common
