// A display settings file (dispset.cfg, <app>.qxg: 18-byte records) as a
// readable text and back. The text holds every byte, so bytes written as
// text and read back are the same bytes.
//
//   record R                  record number R (0, 1, ... in turn)
//     monitor_type VGA        CGA EGA HGA MGA VGA ATT, or a number 0-255
//     panel_background Blue   and button_background, button_border, text_color,
//                             report_title_color, report_border_color: a colour
//                             name (Black ... Brightwhite) or a number 0-255
//     hide_user_buttons 0     0: the buttons are shown (YES), 1: NO
//     screen_width 640  screen_height 480     pixels
//     colors_editable 1       0: the form offers no colour choices
//     opaque 0x3c 0x3c 0x3e 0x3e 0x00         the bytes at 0, 1, 15, 16, 17
//
// Names are taken in any case. A field left out keeps the value of the record
// dispset writes when it finds no dispset.cfg. "#" starts a comment.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dispset/settings_file.h"

namespace appfiles {

// Throws Failure naming `source` and the line of the first fault.
std::vector<dispset::DisplaySettingsRecord> parse_settings(std::istream& in, const std::string& source);
void write_settings_text(const std::vector<dispset::DisplaySettingsRecord>& records, std::ostream& out);

std::string settings_bytes(const std::vector<dispset::DisplaySettingsRecord>& records);
// Throws Failure naming `source` when the bytes end inside a record.
std::vector<dispset::DisplaySettingsRecord> settings_records(std::string_view bytes, const std::string& source);

}  // namespace appfiles
