// What the two printers tell on standard error once the screen is handed
// back: why the printer failed, or, when the device chose the destination
// itself (PRN not set), where the pages went.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/printer.h"

namespace common {

// "Can't print NAME" and what the printer knows of the failure (": |lp:
// exit status 1"), then `line_end` as the program ends its messages.
std::string cant_print_message(std::string_view name, const dos::Printer& printer, std::string_view line_end);

// "3 pages went to ./PRN\n" when the device chose the destination itself and
// a page was printed; otherwise empty.
std::string pages_went_message(std::uint64_t pages, const dos::Printer& printer);

}  // namespace common
