/*
 * Carries display settings between text lines, DisplaySettingsRecord values and packed bytes.
 * Towards the file, parse_settings builds records from the text and settings_bytes packs them in
 * order; back again, settings_records unpacks the bytes and write_settings_text prints them.
 * Reading and printing share monitor_text and colour_text, so the parser looks for the same names
 * the writer puts out. Bad text or a broken length ends the work with a Failure, and no partial
 * result is returned.
 */
#include "examples/settings_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dispset/pickers.h"
#include "examples/text_tokens.h"

namespace appfiles {

using dispset::DisplaySettingsRecord;

namespace {

// The name tables of the form without their filling blanks; a value without a
// name of its own (a monitor_type 7 and up, a colour 16 and up) is a number.
std::string name_of(const char* padded) {
  std::string n(padded);
  // For a name of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
  // is empty.
  return n.substr(0, n.find_last_not_of(' ') + 1);
}

std::string monitor_text(std::uint8_t v) {
  // 0 has no name either and becomes "0"; the range test keeps monitor_name to 1 through 6.
  return v >= 1 && v <= 6 ? name_of(dispset::monitor_name(v)) : std::to_string(v);
}

std::string colour_text(std::uint8_t v) { return v <= 15 ? name_of(dispset::colour_name(v)) : std::to_string(v); }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Finds a name by running `text`, the writer's own function, over first to last and comparing;
// only then is the word read as a number. A number must start with a digit, so "-1" is refused
// here, while "0x10" gives 16.
std::uint8_t named_byte(const std::string& w, std::uint8_t first, std::uint8_t last, std::string (*text)(std::uint8_t),
                        std::string_view what) {
  for (int v = first; v <= last; ++v) {
    if (same_name(w, text(static_cast<std::uint8_t>(v)))) return static_cast<std::uint8_t>(v);
  }
  if (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0]))) {
    return static_cast<std::uint8_t>(Tokens::parse_number(w, 0, 0, 255));
  }
  throw Failure("\"" + w + "\" is no " + std::string(what) + " name nor a number");
}

// The result points into `r`, so a caller can assign through it; nullptr means that the key is no
// colour field, and the caller goes on to other keys.
std::uint8_t* colour_field(DisplaySettingsRecord& r, const std::string& key) {
  if (key == "panel_background") return &r.panel_background;
  if (key == "button_background") return &r.button_background;
  if (key == "button_border") return &r.button_border;
  if (key == "text_color") return &r.text_color;
  if (key == "report_title_color") return &r.report_title_color;
  if (key == "report_border_color") return &r.report_border_color;
  return nullptr;
}

void parse_settings_field(DisplaySettingsRecord& r, const std::string& key, Tokens& t) {
  // The range is checked before the cast, so 256 is an error and does not wrap to 0.
  const auto byte = [&] { return static_cast<std::uint8_t>(t.number(0, 255)); };
  if (key == "monitor_type") r.monitor_type = named_byte(t.word(), 1, 6, monitor_text, "monitor");
  else if (auto* colour = colour_field(r, key)) *colour = named_byte(t.word(), 0, 15, colour_text, "colour");
  else if (key == "hide_user_buttons") r.hide_user_buttons = byte();
  else if (key == "screen_width") r.screen_width = static_cast<std::uint16_t>(t.number(0, 65535));
  else if (key == "screen_height") r.screen_height = static_cast<std::uint16_t>(t.number(0, 65535));
  else if (key == "colors_editable") r.colors_editable = byte();
  else if (key == "opaque") {
    // All five values are needed, in this order; a shorter list fails in word().
    for (auto* b : {&r.opaque_0, &r.opaque_1, &r.opaque_15, &r.opaque_16, &r.opaque_17}) *b = byte();
  } else throw Failure("a settings record has no field " + key);
}

}  // namespace

std::vector<DisplaySettingsRecord> parse_settings(std::istream& in, const std::string& source) {
  std::vector<DisplaySettingsRecord> records;
  std::string line;
  // Blank and comment lines are counted too, so the number in a message matches the line in the
  // text.
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      Tokens t(line);
      if (t.at_end()) continue;
      const std::string key = t.word();
      if (key == "record") {
        // The number must equal the count of records so far: after record 0 only record 1 is
        // taken, and a repeat or a gap fails.
        if (t.number(0, 99'999) != static_cast<long long>(records.size())) {
          throw Failure("record " + std::to_string(records.size()) + " comes next");
        }
        // Starting from the default is what gives omitted fields their values.
        records.push_back(dispset::built_in_default());
      } else if (records.empty()) {
        throw Failure("\"record 0\" was expected, not " + key);
      } else {
        parse_settings_field(records.back(), key, t);
      }
      // Catches surplus values, such as "screen_width 640 480"; a trailing comment passes.
      if (!t.at_end()) throw Failure("there is more on the line than " + key + " takes");
    } catch (const Failure& f) {
      throw Failure(source + ":" + std::to_string(number) + ": " + f.what());
    }
  }
  return records;
}

std::string settings_bytes(const std::vector<DisplaySettingsRecord>& records) {
  std::string bytes;
  for (const auto& r : records) {
    const auto b = dispset::encode(r);
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

std::vector<DisplaySettingsRecord> settings_records(std::string_view bytes, const std::string& source) {
  // No bytes at all give no records; 40 bytes fail, being two records of 18 and 4 left over.
  if (bytes.size() % dispset::kRecordSize != 0) {
    throw Failure(source + ": " + std::to_string(bytes.size() % dispset::kRecordSize) +
                  " bytes after the last whole record");
  }
  std::vector<DisplaySettingsRecord> records;
  for (std::size_t at = 0; at < bytes.size(); at += dispset::kRecordSize) {
    dispset::RecordBytes b;
    std::memcpy(b.data(), bytes.data() + at, b.size());
    records.push_back(dispset::decode(b));
  }
  return records;
}

void write_settings_text(const std::vector<DisplaySettingsRecord>& records, std::ostream& out) {
  char hex_byte[8];
  // The calls share hex_byte, so each returns its own string; a pointer to the buffer would change
  // with the next call.
  const auto x = [&](std::uint8_t b) { return (std::snprintf(hex_byte, sizeof hex_byte, "0x%02x", b), std::string(hex_byte)); };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const DisplaySettingsRecord& r = records[i];
    // Fields equal to the default are written as well, so the text does not lean on
    // built_in_default when read back. The int{} casts print one-byte fields as numbers, not
    // characters.
    out << "record " << i << "\n"
        << "  monitor_type " << monitor_text(r.monitor_type) << "\n"
        << "  panel_background " << colour_text(r.panel_background) << "\n"
        << "  button_background " << colour_text(r.button_background) << "\n"
        << "  button_border " << colour_text(r.button_border) << "\n"
        << "  text_color " << colour_text(r.text_color) << "\n"
        << "  report_title_color " << colour_text(r.report_title_color) << "\n"
        << "  report_border_color " << colour_text(r.report_border_color) << "\n"
        << "  hide_user_buttons " << int{r.hide_user_buttons} << "\n"
        << "  screen_width " << r.screen_width << "\n"
        << "  screen_height " << r.screen_height << "\n"
        << "  colors_editable " << int{r.colors_editable} << "\n"
        << "  opaque " << x(r.opaque_0) << " " << x(r.opaque_1) << " " << x(r.opaque_15) << " " << x(r.opaque_16)
        << " " << x(r.opaque_17) << "\n\n";
  }
}

}  // namespace appfiles
