// The paper's mechanics (bytes in, forms out), its settings and where the
// form sits on the sheet.
#include "platform/paper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using paper::Settings;

// A form as text: one entry a line, trailing blank lines left out; a line's
// overprinting layers follow its text after '|', each without trailing blanks.
using Form = std::vector<std::string>;

std::string trimmed(std::string s) {
  // For a string of blanks only, find_last_not_of gives npos; npos + 1 wraps to 0, so the whole
  // string is erased and an empty one comes back.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The sink print() hands to Paper: each page delivered is turned into text at once and kept, in
// the order of delivery.
class Collect final : public paper::PageSink {
 public:
  void page(const paper::Page& page) override {
    Form form;
    for (int line = 0; line < page.lines(); ++line) {
      std::string text;
      const auto& layers = page.layers(line);
      for (std::size_t k = 0; k < layers.size(); ++k) {
        const std::string t = trimmed(layers[k]);
        // Only a later layer may be dropped when blank. Layer 0 stays even when empty, so text
        // struck only in layer 1 would still show its '|' and be told apart from plain text.
        if (k > 0 && t.empty()) continue;
        text += (k > 0 ? "|" : "") + t;
      }
      // Blank lines are pushed too, to keep an entry's index equal to its line on the page; those
      // after the last text are popped below.
      form.push_back(text);
    }
    while (!form.empty() && form.back().empty()) form.pop_back();
    // A page with nothing on it is still kept, as an empty Form, so that blank pages count.
    forms.push_back(form);
  }
  std::vector<Form> forms;
};

// Runs the bytes through a fresh Paper and returns what its sink received. The forms are read only
// after finish(), because a last form that no FF or full page ended, as in "one\ntwo", has to be
// there as well.
std::vector<Form> print(const std::string& bytes, int lines = 66, int columns = 80) {
  Settings s;
  s.lines = lines;
  s.columns = columns;
  Collect out;
  paper::Paper p(s, out);
  p.feed(bytes);
  p.finish();
  // Paper's own count must agree with the pages the sink saw; this is checked for every input that
  // goes through here.
  EXPECT_EQ(p.pages_out(), out.forms.size());
  return out.forms;
}

// In forms, {{}} means one blank form and {} means no form at all. The sizes come last so that a
// case can leave them out.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<Form> forms;
  int lines = 66, columns = 80;
};

// Exactly as wide as the 20-column cases, so one more character is what forces a wrap.
const std::string x20(20, 'x');

TEST(Paper, BytesMoveTheHeadAsALinePrinterDoes) {
  // The wrap waits for the next character: 20 x's in 20 columns, then CR LF and z, give two lines
  // with no blank one between. A tab from column 17 would go to 24, stops at the margin of 20, and
  // the y after it wraps. Likewise "1\n2\n3\n" on 3 lines leaves a fresh form that is not
  // delivered unless something, such as FF, begins it.
  const std::vector<Case> cases = {
      {"CR LF lines", "one\r\ntwo\r\n", {{"one", "two"}}},
      {"LF returns the carriage too", "one\ntwo", {{"one", "two"}}},
      {"CR overprints: underline", "abc\r___\r\n", {{"abc|___"}}},
      {"CR overprints: bold", "bold\rbold", {{"bold|bold"}}},
      {"a strike into an empty cell is the line's text", "ab\r   cd", {{"ab cd"}}},
      {"BS backs up one column", "ab\b_", {{"ab| _"}}},
      {"BS at the left margin stays there", "\b\ba", {{"a"}}},
      {"TAB to the next multiple of 8", "a\tb\t\tc", {{"a       b               c"}}},
      {"TAB stops at the right margin", std::string(17, 'x') + "\ty", {{std::string(17, 'x'), "y"}}, 66, 20},
      {"control bytes draw nothing", "\x01" "a\x1b\x7f" "b\x07", {{"ab"}}},
      {"80h-FFh are characters", "\xc9\xcd\xbb \x80\xff", {{"\xc9\xcd\xbb \x80\xff"}}},
      {"a long line wraps", std::string(25, 'x'), {{x20, "xxxxx"}}, 66, 20},
      {"a line of exactly the width does not wrap", x20 + "\r\nz", {{x20, "z"}}, 66, 20},
      {"the wrap counts on the form", "a\n" + x20 + "x", {{"a", x20}, {"x"}}, 2, 20},
      {"after the last line the next form", "1\n2\n3\n4", {{"1", "2", "3"}, {"4"}}, 3},
      {"a form of exactly its lines", "1\n2\n3\n", {{"1", "2", "3"}}, 3},
      {"FF ends the form", "a\fb", {{"a"}, {"b"}}},
      {"FF on a fresh form feeds a blank one", "1\n2\n3\n\f", {{"1", "2", "3"}, {}}, 3},
      {"FF alone is a blank form", "\f", {{}}},
      {"line feeds alone begin a form", "\n\n", {{}}},
      {"carriage moves alone begin none", "\r\t\b\x01", {}},
      {"nothing, no form", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(print(c.bytes, c.lines, c.columns), c.forms);
  }
}

TEST(Paper, ACellTakesAtMostEightStrikes) {
  std::string bytes;
  // Each CR brings the head back to column 0, so all 20 strikes fall on one cell; the first eight
  // make eight layers and the other twelve leave no trace.
  for (int i = 0; i < 20; ++i) bytes += "a\r";
  const auto forms = print(bytes);
  // An ASSERT, since forms[0] is read next.
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0], Form{"a|a|a|a|a|a|a|a"});
}

// A value left as {} takes its default, while an empty string is refused. An unknown paper is an
// error when it comes from PRN_PAPER, but falls back to A4 when it comes from the system's text.
// Names match in either case of letters.
TEST(PaperSettings, FromTheHostsValues) {
  struct SettingsCase {
    const char* what;
    paper::SettingValues values;
    std::optional<Settings> settings;
    std::string error;
  };
  using paper::FormStyle;
  using paper::PaperSize;
  const std::vector<SettingsCase> cases = {
      {"nothing set: a 66 x 80 form on A4", {}, Settings{66, 80, PaperSize::a4, FormStyle::plain}, ""},
      {"every setting", {"72", "132", "Letter", "GREENBAR", {}}, Settings{72, 132, PaperSize::letter, FormStyle::greenbar}, ""},
      {"the system's paper", {{}, {}, {}, {}, "# the system's paper\nletter\n"}, Settings{66, 80, PaperSize::letter, FormStyle::plain}, ""},
      {"PRN_PAPER over the system's", {{}, {}, "a4", {}, "letter\n"}, Settings{66, 80, PaperSize::a4, FormStyle::plain}, ""},
      {"a system paper of another size: A4", {{}, {}, {}, {}, "legal\n"}, Settings{66, 80, PaperSize::a4, FormStyle::plain}, ""},
      {"the fewest lines and columns", {"1", "20", {}, {}, {}}, Settings{1, 20, PaperSize::a4, FormStyle::plain}, ""},
      {"the most", {"255", "255", {}, {}, {}}, Settings{255, 255, PaperSize::a4, FormStyle::plain}, ""},
      {"no lines", {"0", {}, {}, {}, {}}, std::nullopt, "PRN_LINES is not a number from 1 to 255"},
      {"too many lines", {"256", {}, {}, {}, {}}, std::nullopt, "PRN_LINES is not a number from 1 to 255"},
      {"lines not a number", {"66x", {}, {}, {}, {}}, std::nullopt, "PRN_LINES is not a number from 1 to 255"},
      {"empty lines", {"", {}, {}, {}, {}}, std::nullopt, "PRN_LINES is not a number from 1 to 255"},
      {"too few columns", {{}, "19", {}, {}, {}}, std::nullopt, "PRN_COLUMNS is not a number from 20 to 255"},
      {"another paper", {{}, {}, "legal", {}, {}}, std::nullopt, "PRN_PAPER is neither a4 nor letter"},
      {"another form", {{}, {}, {}, "fanfold", {}}, std::nullopt, "PRN_FORM is neither plain nor greenbar"},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const auto s = paper::parse_settings(c.values, error);
    // Stops the test on a mismatch, because the block below dereferences both optionals once s
    // holds a value.
    ASSERT_EQ(s.has_value(), c.settings.has_value());
    if (s) {
      EXPECT_EQ(s->lines, c.settings->lines);
      EXPECT_EQ(s->columns, c.settings->columns);
      EXPECT_EQ(s->paper, c.settings->paper);
      EXPECT_EQ(s->form, c.settings->form);
    }
    // Compared on success too, where the message must have stayed empty.
    EXPECT_EQ(error, c.error);
  }
}

// The text block is centred, half an inch or more from every edge (the
// tractor strips and their gutters on greenbar paper), and at 10 characters
// and 6 lines an inch unless that does not fit; then it shrinks by one
// factor, as far as the tighter way needs and no further.
TEST(PaperLayout, CentredInsideTheMarginsShrunkByOneFactorWhereItDoesNotFit) {
  using paper::FormStyle;
  using paper::PaperSize;
  struct LayoutCase {
    const char* what;
    Settings settings;
    double column_pitch;  // points; the line pitch is 5/3 of it
    double left, top;     // points
  };
  // In points, 72 to the inch: A4 is 210 x 297 mm, the margin half an inch, the strip with its
  // gutter 0.6 inch.
  const double a4_width = 595.2756, a4_height = 841.8898, margin = 36, strip = 43.2;
  // At full size 80 columns take 80 * 7.2 = 576 points and 66 lines take 66 * 12 = 792. On A4 the
  // width allows 523.28 / 576 = 0.908 and the height 769.89 / 792 = 0.972, so the width decides.
  const double a4_scale = (a4_width - 2 * margin) / 576;  // 80 columns are the tighter fit on A4
  // Here the height allows 720 / 792 = 0.909 and the width 540 / 576 = 0.9375. Greenbar strips cut
  // the width's share to 525.6 / 576 = 0.9125, still above the height's.
  const double letter_scale = 720.0 / 792;                // and 66 lines on Letter
  // The exact fit is 75 * 7.2 = 540 by 60 * 12 = 720, Letter less its margins. The 950.4 and 3060
  // are 132 columns and 255 lines at full size.
  const std::vector<LayoutCase> cases = {
      {"A4: the width sets the scale", {66, 80, PaperSize::a4, FormStyle::plain}, 7.2 * a4_scale, margin,
       (a4_height - 792 * a4_scale) / 2},
      {"Letter: the height sets it", {66, 80, PaperSize::letter, FormStyle::plain}, 7.2 * letter_scale,
       (612 - 576 * letter_scale) / 2, margin},
      {"a form that fits Letter exactly: full size", {60, 75, PaperSize::letter, FormStyle::plain}, 7.2, margin,
       margin},
      {"a small form: full size, centred", {40, 60, PaperSize::a4, FormStyle::plain}, 7.2, (a4_width - 432) / 2,
       (a4_height - 480) / 2},
      {"132 columns: smaller type and lines", {66, 132, PaperSize::a4, FormStyle::plain},
       (a4_width - 2 * margin) / 132, margin, (a4_height - 792 * (a4_width - 2 * margin) / 950.4) / 2},
      {"255 lines", {255, 80, PaperSize::letter, FormStyle::plain}, 7.2 * 720 / 3060, (612 - 576 * 720.0 / 3060) / 2,
       margin},
      {"greenbar A4: the strips and gutters off the width", {66, 80, PaperSize::a4, FormStyle::greenbar},
       (a4_width - 2 * strip) / 80, strip, (a4_height - 792 * (a4_width - 2 * strip) / 576) / 2},
      {"greenbar Letter: still the height", {66, 80, PaperSize::letter, FormStyle::greenbar}, 7.2 * letter_scale,
       (612 - 576 * letter_scale) / 2, margin},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const paper::Layout l = paper::layout_for(c.settings);
    EXPECT_NEAR(l.column_pitch, c.column_pitch, 1e-3);
    // Ties the line pitch to the column pitch, so a layout that shrank one way alone would fail.
    EXPECT_NEAR(l.line_pitch, c.column_pitch * 12 / 7.2, 1e-3);
    EXPECT_NEAR(l.left, c.left, 1e-3);
    EXPECT_NEAR(l.top, c.top, 1e-3);
    // What is left over on the far sides, worked out from the layout's own sheet size and pitches.
    // Equal to left and top means centred, and no rounded table constant enters, hence the closer
    // tolerance.
    const double right = l.sheet_width - l.left - c.settings.columns * l.column_pitch;
    const double bottom = l.sheet_height - l.top - c.settings.lines * l.line_pitch;
    EXPECT_NEAR(right, l.left, 1e-6);
    EXPECT_NEAR(bottom, l.top, 1e-6);
    // The slack forgives rounding where the block lies exactly on its margin. Strips run down the
    // sides only, so the top keeps the plain margin on greenbar too.
    EXPECT_GE(l.left, (c.settings.form == FormStyle::greenbar ? strip : margin) - 1e-9);
    EXPECT_GE(l.top, margin - 1e-9);
  }
}

}  // namespace
