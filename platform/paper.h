// Emulated paper for the printer device: a line printer with continuous
// forms, fed the same bytes as any other destination, that hands out each
// form (page) as soon as it is complete. Pure: bytes in, pages out; drawing
// the pages is the business of a PageSink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace paper {

enum class PaperSize { a4, letter };
enum class FormStyle { plain, greenbar };

// The form in the printer and the sheet it is shown on.
struct Settings {
  int lines = 66;    // a form, at 6 lines per inch: 11 inches
  int columns = 80;  // at 10 characters per inch: 8 inches
  PaperSize paper = PaperSize::a4;
  FormStyle form = FormStyle::plain;
};

inline constexpr int kMinLines = 1, kMaxLines = 255;
inline constexpr int kMinColumns = 20, kMaxColumns = 255;

// The settings from the host's values (nullopt: not set): PRN_LINES,
// PRN_COLUMNS, PRN_PAPER, PRN_FORM, and the system's paper size setting
// (the text of /etc/papersize, whose first word names the paper) that
// PRN_PAPER defaults to; A4 when that names neither A4 nor Letter. A value
// out of range or unknown is refused: `error` says which and why.
struct SettingValues {
  std::optional<std::string> lines, columns, paper, form, system_paper;
};
std::optional<Settings> parse_settings(const SettingValues& values, std::string& error);

// Where the form goes on the sheet, in points (1/72 inch) from the sheet's
// top left corner. The text block is centred and keeps half an inch from
// every edge (on greenbar paper, the tractor strips and a gutter from the
// sides); where it would not fit, characters and lines shrink by one factor,
// as in a print at reduced size, keeping the proportions of 10 characters
// and 6 lines an inch.
struct Layout {
  double sheet_width = 0, sheet_height = 0;
  double left = 0, top = 0;           // the first column's left edge, the first line's top
  double column_pitch = 0, line_pitch = 0;
  double strip_width = 0;             // each tractor strip of greenbar paper; 0 on plain paper
};
Layout layout_for(const Settings& settings) noexcept;

// A strike is a character the print head put in a cell. A cell takes up to
// kMaxStrikes of them (bold and underline come from overprinting); more
// strikes on a full cell add no ink it does not already show.
inline constexpr int kMaxStrikes = 8;
inline constexpr char kNoStrike = ' ';

// One form as the print head left it. Layer k of a line holds, for every
// column, the k-th strike in that cell (kNoStrike where there was none), so
// layer 0 is the line's text as first printed.
class Page {
 public:
  explicit Page(const Settings& settings);
  int lines() const noexcept { return static_cast<int>(lines_.size()); }
  int columns() const noexcept { return columns_; }
  const std::vector<std::string>& layers(int line) const { return lines_[static_cast<std::size_t>(line)]; }
  void strike(int line, int column, char c);
  void clear();

 private:
  int columns_;
  std::vector<std::vector<std::string>> lines_;  // never shrinks: a page's memory is reused
};

class PageSink {
 public:
  virtual ~PageSink() = default;
  // A complete form; the page is reused once this returns.
  virtual void page(const Page& page) = 0;
};

// The printer's mechanics. CR returns the carriage; LF feeds a line and
// returns the carriage; FF feeds to the top of the next form; TAB moves to
// the next multiple of 8 (at most to the right margin); BS moves back one
// column; other control bytes (00h-1Fh, 7Fh) do nothing; every other byte
// strikes its character (80h-FFh: code page 437) and moves one column on. A
// character past the last column goes to the start of the next line, which
// counts on the form like any other; after the last line the paper moves to
// the next form by itself. A form is begun by the first character struck or
// line fed on it (carriage moves alone leave it blank), and given to the
// sink when it is complete, at FF, or at finish().
class Paper {
 public:
  Paper(const Settings& settings, PageSink& sink);
  void feed(std::span<const std::uint8_t> bytes);
  void feed(std::string_view bytes) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // The end of the job: the form begun, if any, goes out.
  void finish();
  std::uint64_t pages_out() const noexcept { return pages_out_; }

 private:
  void line_feed();
  void form_out();

  PageSink& sink_;
  Page page_;
  int line_ = 0, column_ = 0;
  bool begun_ = false;
  std::uint64_t pages_out_ = 0;
};

}  // namespace paper
