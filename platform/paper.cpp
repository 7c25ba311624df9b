/*
 * Bytes go through Paper::feed, which moves a print position and strikes characters into one
 * reused Page; each completed form is passed to the PageSink and then wiped. Line feeds, automatic
 * wraps and form feeds all end in form_out, the one place that emits a page and resets the
 * position. Settings are validated separately by parse_settings, and layout_for derives the sheet
 * geometry from them without touching any page.
 */
#include "platform/paper.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace paper {
namespace {

constexpr double kPointsPerInch = 72;
constexpr double kColumnPitch = kPointsPerInch / 10;  // 10 characters per inch
constexpr double kLinePitch = kPointsPerInch / 6;     // 6 lines per inch
// The band along every edge of a sheet that office printers cannot reach.
constexpr double kMargin = kPointsPerInch / 2;
// The punched strips down both edges of listing paper, and the room kept
// free of print inside each of them.
constexpr double kTractorStrip = kPointsPerInch / 2;
constexpr double kStripGutter = kPointsPerInch / 10;
constexpr int kTabStop = 8;

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast keeps bytes from 80h up from reaching tolower as negative values, which is undefined
  // behaviour.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An unset value succeeds and leaves `out` at its default; a refused one leaves it untouched too.
// Leading zeros pass, so "066" gives 66.
bool parse_count(const std::optional<std::string>& text, int low, int high, int& out) {
  if (!text) return true;
  // At most three digits, so stoi below can neither throw nor overflow.
  if (text->empty() || text->size() > 3 ||
      !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int v = std::stoi(*text);
  if (v < low || v > high) return false;
  out = v;
  return true;
}

std::optional<PaperSize> paper_named(std::string_view name) {
  const std::string n = lower(name);
  if (n == "a4") return PaperSize::a4;
  if (n == "letter") return PaperSize::letter;
  return std::nullopt;
}

// The first word of the first line that is not a comment.
std::string first_word(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    if (words >> word && word[0] != '#') return word;
  }
  return {};
}

}  // namespace

std::optional<Settings> parse_settings(const SettingValues& values, std::string& error) {
  Settings s;
  if (!parse_count(values.lines, kMinLines, kMaxLines, s.lines)) {
    error = "PRN_LINES is not a number from 1 to 255";
    return std::nullopt;
  }
  if (!parse_count(values.columns, kMinColumns, kMaxColumns, s.columns)) {
    error = "PRN_COLUMNS is not a number from 20 to 255";
    return std::nullopt;
  }
  if (values.paper) {
    const auto p = paper_named(*values.paper);
    if (!p) {
      error = "PRN_PAPER is neither a4 nor letter";
      return std::nullopt;
    }
    s.paper = *p;
  } else if (values.system_paper) {
    s.paper = paper_named(first_word(*values.system_paper)).value_or(PaperSize::a4);
  }
  if (values.form) {
    const std::string f = lower(*values.form);
    if (f == "plain") {
      s.form = FormStyle::plain;
    } else if (f == "greenbar") {
      s.form = FormStyle::greenbar;
    } else {
      error = "PRN_FORM is neither plain nor greenbar";
      return std::nullopt;
    }
  }
  return s;
}

Layout layout_for(const Settings& settings) noexcept {
  Layout l;
  const bool a4 = settings.paper == PaperSize::a4;
  l.sheet_width = a4 ? 210 / 25.4 * kPointsPerInch : 8.5 * kPointsPerInch;
  l.sheet_height = a4 ? 297 / 25.4 * kPointsPerInch : 11 * kPointsPerInch;
  l.strip_width = settings.form == FormStyle::greenbar ? kTractorStrip : 0;
  // Plain paper keeps 36 points at each side; greenbar needs 36 + 7.2 = 43.2.
  const double side = std::max(kMargin, l.strip_width > 0 ? l.strip_width + kStripGutter : 0);
  const double width = settings.columns * kColumnPitch, height = settings.lines * kLinePitch;
  // The 1.0 keeps small forms from being enlarged. With the defaults on A4, 80 columns want 576
  // points but 523.3 are free, so the scale is about 0.908, smaller than the 0.972 the height
  // would allow.
  const double scale =
      std::min({1.0, (l.sheet_width - 2 * side) / width, (l.sheet_height - 2 * kMargin) / height});
  l.column_pitch = kColumnPitch * scale;
  l.line_pitch = kLinePitch * scale;
  l.left = (l.sheet_width - settings.columns * l.column_pitch) / 2;
  l.top = (l.sheet_height - settings.lines * l.line_pitch) / 2;
  return l;
}

Page::Page(const Settings& settings)
    : columns_(settings.columns),
      lines_(static_cast<std::size_t>(settings.lines),
             std::vector<std::string>(1, std::string(static_cast<std::size_t>(settings.columns), kNoStrike))) {}

// Each cell fills from layer 0 upwards without gaps, so a blank in one layer means blanks in all
// later ones; PdfDocument's pick_text stops at the first blank on that ground. Indices are
// unchecked: the caller keeps them inside the form.
void Page::strike(int line, int column, char c) {
  auto& layers = lines_[static_cast<std::size_t>(line)];
  const auto col = static_cast<std::size_t>(column);
  for (auto& layer : layers) {
    if (layer[col] == kNoStrike) {
      layer[col] = c;
      return;
    }
  }
  if (layers.size() < static_cast<std::size_t>(kMaxStrikes)) {
    layers.emplace_back(static_cast<std::size_t>(columns_), kNoStrike);
    layers.back()[col] = c;
  }
}

// Layers added by overprinting stay, blank, so a later page may have lines with several empty
// layers.
void Page::clear() {
  for (auto& layers : lines_) {
    for (auto& layer : layers) std::fill(layer.begin(), layer.end(), kNoStrike);
  }
}

Paper::Paper(const Settings& settings, PageSink& sink) : sink_(sink), page_(settings) {}

void Paper::feed(std::span<const std::uint8_t> bytes) {
  const int columns = page_.columns();
  for (const std::uint8_t b : bytes) {
    switch (b) {
      case '\r':
        column_ = 0;
        break;
      case '\n':
        begun_ = true;
        line_feed();
        break;
      case '\f':
        begun_ = true;
        form_out();
        break;
      case '\t':
        // From column 9 this gives (1 + 1) * 8 = 16.
        column_ = std::min(columns, (column_ / kTabStop + 1) * kTabStop);
        break;
      case '\b':
        if (column_ > 0) --column_;
        break;
      default:
        if (b < 0x20 || b == 0x7F) break;
        // The wrap waits for the next printing character: a full line followed by CR LF advances
        // one line, not two.
        if (column_ == columns) line_feed();  // the automatic wrap
        // Set after the wrap, because a wrap off the last line runs form_out, which clears it.
        begun_ = true;
        if (b != ' ') page_.strike(line_, column_, static_cast<char>(b));
        ++column_;
        break;
    }
  }
}

void Paper::finish() {
  if (begun_) form_out();
}

void Paper::line_feed() {
  column_ = 0;
  if (++line_ == page_.lines()) form_out();
}

void Paper::form_out() {
  // The sink must see the page before clear() wipes it.
  sink_.page(page_);
  ++pages_out_;
  page_.clear();
  line_ = 0;
  column_ = 0;
  begun_ = false;
}

}  // namespace paper
