// The file printer in-process: its fields, its print loop against a
// recording driver and a captured printer, and its start-up and end calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/arguments.h"
#include "common/screen_driver.h"
#include "fileprt/file_printer.h"
#include "fileprt/print_job.h"
#include "fileprt/progress_window.h"
#include "tests/fileprt/pages.h"
#include "tests/support/recording_driver.h"
#include "tests/support/run.h"

#include "doors/console.h"

namespace {

using fileprt_test::numbered;
using fileprt_test::page;
using testsupport::RecordingDriver;

// Runs the file printer inside the test process, with a RecordingDriver noting the screen calls
// and a capturing printer keeping the bytes. The field formatters are called directly, Job drives
// the print loop over a text in memory, and WholeRun goes through the program's run function with
// a real file. The window is never handed the driver, though its calls are recorded there, so the
// RecordingDriver has to be constructed before the window or the run. Printed bytes are compared
// with pages built by page(), driver calls by their order and registers.
class CapturePrinter final : public dos::Printer {
 public:
  void putc(char c) override { bytes.push_back(c); }
  void write(std::string_view b) override { bytes.append(b); }
  void flush() override { ++flushes; }
  bool ok() const noexcept override { return true; }
  std::string bytes;
  int flushes = 0;
};

// The text a file gives, failing with a read error after `fail_after`
// characters when that is set.
class StringSource final : public fileprt::TextSource {
 public:
  explicit StringSource(std::string text, std::optional<std::size_t> fail_after = std::nullopt)
      : text_(std::move(text)), fail_after_(fail_after) {}
  int next() override {
    doors::console().note_activity();  // as a real file read does: the job's polls are not idle
    // This test comes before the end-of-text test, so a fail_after equal to the text's length
    // gives a read error, not a plain end. pos_ stays put, so further calls fail again; a
    // fail_after beyond the length never takes effect.
    if (fail_after_ && pos_ == *fail_after_) {
      failed_ = true;
      return -1;
    }
    // The cast keeps byte 0xFF at 255; as a signed char it would be -1 and pass for the end of the
    // text.
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_++]) : -1;
  }
  // Both endings return -1 from next(), so this flag is what tells a read error from the end of
  // the text.
  bool failed() const override { return failed_; }

 private:
  std::string text_;
  std::optional<std::size_t> fail_after_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// The texts written into the field row at `column`, in call order.
std::vector<std::string> field_writes(const RecordingDriver& d, int column) {
  std::vector<std::string> v;
  // Row 12 reads "Page: 0    Percent Complete: 00.00" from column 11, so the page number starts at
  // column 17 and the percentage at 40. The opening text is written at column 11 in one call and
  // is therefore not collected here, which is why no "0   " or "00.00" from it shows up in the
  // expected lists.
  for (const auto& c : d.calls)
    if (c.function == 0x47 && c.in.bh() == 12 && c.in.bl() == column) v.push_back(c.text);
  return v;
}

// The whole job runs in the constructor, so a test that holds a Job can look straight at its end,
// the bytes and the recorded calls.
struct Job {
  RecordingDriver driver;
  CapturePrinter printer;
  fileprt::JobEnd end{};

  Job(const std::string& text, std::optional<std::uint32_t> size, std::optional<std::size_t> fail_after = std::nullopt,
      std::vector<RecordingDriver::Mouse> mouse = {}) {
    // The mouse states are queued before printing starts, because each poll of the loop takes the
    // next one.
    driver.mouse.assign(mouse.begin(), mouse.end());
    fileprt::ProgressWindow window(25, "doc.txt", true);
    StringSource source(text, fail_after);
    // The window and the job both get 25 rows, the height for which the button area in the mouse
    // test below holds.
    end = fileprt::print_file({"doc.txt", size, 25}, source, printer, window);
  }
};

// The last line gets its newline too, so lines_text(1, 57) holds exactly 57 line ends.
std::string lines_text(int first, int count) { return fileprt_test::joined(numbered(first, count), "\n"); }

TEST(PageField, DigitsLeftAlignedAndLargeNumbersScaled) {
  // The field is four characters wide for any count here. Numbers are whole up to 9999, then cut
  // and not rounded: 12345 gives 12k, and 999999 stays 999k instead of becoming 1M.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0   "},       {7, "7   "},       {12, "12  "},      {100, "100 "},
      {999, "999 "},     {1000, "1000"},    {9999, "9999"},    {10000, "10k "},
      {12345, "12k "},   {999999, "999k"},  {1000000, "1M  "}, {75123456, "75M "},
      {std::numeric_limits<std::uint64_t>::max(), "18E "},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(std::string(fileprt::page_field(n).data()), text) << n;
}

TEST(PercentField, TruncatedHundredthsAndTheCasesWithoutANumber) {
  struct Case {
    std::uint64_t chars;
    std::optional<std::uint32_t> size;
    const char* text;
  };
  // With this size the product 4294967294 x 10000 needs more than 32 bits. The result, 99.99 and a
  // fraction, must be cut, because 100.0 is kept for a count that has reached the size.
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  const std::vector<Case> cases = {
      {1234, 10000, "12.34"},
      {5, 100, "05.00"},
      {0, 100, "00.00"},
      {57, 100, "57.00"},  // 0.57 in floating point is 0.56999...: no 56.99
      {43, 125, "34.40"},
      {2, 3, "66.66"},
      {9999, 10000, "99.99"},
      {max - 1, max, "99.99"},
      {100, 100, "100.0"},  // every byte read
      {150, 100, "100.0"},  // the file grew after its size was taken
      {1, 0, "--.--"},      // a size of 0 although characters come
      {1, std::nullopt, "--.--"},  // the directory search failed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chars) + " of " + (c.size ? std::to_string(*c.size) : "none"));
    EXPECT_EQ(std::string(fileprt::percent_field(c.chars, c.size).data()), c.text);
  }
}

// The window keeps the digits it built while the count stays in their
// range: every count shown, in any order, must show what the field gives.
TEST(PercentField, TheWindowShowsTheFieldOfEveryCount) {
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  const std::vector<std::optional<std::uint32_t>> sizes = {1, 3, 7, 10000, 10001, 123457, max, 0, std::nullopt};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size ? std::to_string(*size) : "none");
    std::vector<std::uint64_t> counts;
    // Without a size, 50 merely picks some counts. With size 0, s - 1 below wraps to the largest
    // 64-bit value, which is a valid count as well.
    const std::uint64_t s = size.value_or(50);
    // The rising run goes two past the size where the size is small, so it crosses into 100.0. For
    // the largest size 30000 counts never leave 00.00.
    for (std::uint64_t c = 0; c <= std::min<std::uint64_t>(s + 2, 30000); ++c) counts.push_back(c);
    // These jumps go up and down, so digits kept from an earlier count would show if the window
    // failed to notice leaving their range. For the largest size the last one is 15891353, just
    // under the step to 00.37, and must give 00.36.
    for (const std::uint64_t c : {s / 2, s - 1, s / 3, s, s + 5, std::uint64_t{0}, s / 10000 * 37 + 1}) counts.push_back(c);
    RecordingDriver driver;
    fileprt::ProgressWindow window(25, "f", true);
    // The window's opening calls are dropped so that call i belongs to counts[i].
    driver.calls.clear();
    for (const std::uint64_t c : counts) window.show_percent(c, size);
    // This has to stop the test on a mismatch, since the loop below indexes the calls by the
    // number of counts.
    ASSERT_EQ(driver.calls.size(), counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
      ASSERT_EQ(driver.calls[i].text, std::string(fileprt::percent_field(counts[i], size).data())) << counts[i];
    }
  }
}

TEST(PrintLoop, PagesOfTheFile) {
  struct Case {
    const char* what;
    std::string text;
    std::string printed;
  };
  // A page takes 57 text lines, and page() fills up to 66 with the header. A new page starts with
  // its first character, not with the newline that fills the last one, so 57 lines leave no empty
  // second page.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"57 lines", lines_text(1, 57), page(1, "doc.txt", numbered(1, 57))},
      {"58 lines", lines_text(1, 58), page(1, "doc.txt", numbered(1, 57)) + page(2, "doc.txt", {"line 58"})},
      {"no last newline", "a\nb", page(1, "doc.txt", {"a", "b"})},
      {"form feed printed, not counted", lines_text(1, 30) + "\f" + lines_text(31, 27) + "x\n",
       page(1, "doc.txt", [] {
         auto v = numbered(1, 57);
         v[30] = "\f" + v[30];
         return v;
       }()) + page(2, "doc.txt", {"x"})},
      {"a long line counts once", std::string(500, 'w') + "\n" + lines_text(2, 56),
       page(1, "doc.txt", [] {
         auto v = numbered(1, 57);
         v[0] = std::string(500, 'w');
         return v;
       }())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Job job(c.text, static_cast<std::uint32_t>(c.text.size()));
    EXPECT_EQ(job.end, fileprt::JobEnd::end_of_file);
    EXPECT_EQ(job.printer.bytes, c.printed);
  }
}

TEST(PrintLoop, MouseButtonHeldInsideTheEscapeButtonCancels) {
  using Mouse = RecordingDriver::Mouse;
  const Mouse idle{0, 0, 0};
  const std::string text = lines_text(1, 60);
  struct Case {
    const char* what;
    Mouse at_third_poll;
    bool cancels;
  };
  // 25 rows: the button's area is 568..632 by 184..196.
  const std::vector<Case> cases = {
      {"held inside", {600, 190, 1}, true},
      {"held at the top left corner", {568, 184, 2}, true},
      {"held at the bottom right corner", {632, 196, 1}, true},
      {"held left of it", {567, 190, 1}, false},
      {"held below it", {600, 197, 1}, false},
      {"inside, no button", {600, 190, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The two idle states let two characters through; the third is taken by the poll before "n".
    Job job(text, static_cast<std::uint32_t>(text.size()), std::nullopt, {idle, idle, c.at_third_poll, idle});
    if (c.cancels) {
      // Two characters printed ("l", "i"), then the page is completed.
      EXPECT_EQ(job.end, fileprt::JobEnd::cancelled);
      EXPECT_EQ(job.printer.bytes, page(1, "doc.txt", {"li"}));
    } else {
      EXPECT_EQ(job.end, fileprt::JobEnd::end_of_file);
      EXPECT_EQ(job.printer.bytes, page(1, "doc.txt", numbered(1, 57)) + page(2, "doc.txt", numbered(58, 3)));
    }
  }
}

// The poll comes before the page is begun, so a cancel there leaves no header, no filled-up page
// and no page number on the screen.
TEST(PrintLoop, CancelBeforeTheFirstCharacterPrintsNothing) {
  Job job("abc\n", 4, std::nullopt, {{600, 190, 1}});
  EXPECT_EQ(job.end, fileprt::JobEnd::cancelled);
  EXPECT_EQ(job.printer.bytes, "");
  EXPECT_EQ(field_writes(job.driver, 17), std::vector<std::string>{});
}

TEST(PrintLoop, OnePollBeforeEveryCharacter) {
  Job job("ab\ncd\n", 6);
  int polls = 0;
  for (auto f : job.driver.functions()) polls += f == 0x62;
  // Six characters, newlines included, make six polls; the read that finds the end of the text
  // adds none.
  EXPECT_EQ(polls, 6);
}

TEST(PrintLoop, ReadErrorEndsTheJobWithThePageCompleted) {
  // The broken line still gets its line end and the page its blank lines, as after a cancel.
  Job job(lines_text(1, 10), std::nullopt, 9);  // "line 1\nli" then the error
  EXPECT_EQ(job.end, fileprt::JobEnd::read_error);
  EXPECT_EQ(job.printer.bytes, page(1, "doc.txt", {"line 1", "li"}));
}

TEST(PrintLoop, PageFieldOncePerPage) {
  // 628 lines are eleven full pages and one line on the twelfth.
  Job job(lines_text(1, 57 * 11 + 1), std::nullopt);
  EXPECT_EQ(field_writes(job.driver, 17), (std::vector<std::string>{"1   ", "2   ", "3   ", "4   ", "5   ", "6   ", "7   ",
                                                                    "8   ", "9   ", "10  ", "11  ", "12  "}));
}

TEST(PrintLoop, PercentFieldOnlyOnLinesCountedInFives) {
  // 3 characters a line: the field follows the characters of lines 0, 5 and
  // 10 of the page, and the newline that brings the count to 5 or 10.
  std::string text;
  for (int i = 0; i < 12; ++i) text += "ab\n";
  // Of 36 characters, the first two give 1/36 = 02.77 and 2/36 = 05.55. The fifth newline is
  // character 15, 41.66, and the tenth is character 30, 83.33. After character 32 nothing more is
  // written, so the field stays at 88.88 although the job reaches the end.
  Job job(text, 36);
  EXPECT_EQ(field_writes(job.driver, 40),
            (std::vector<std::string>{"02.77", "05.55", "41.66", "44.44", "47.22", "83.33", "86.11", "88.88"}));

  Job whole("ab\nab\nab\nab\nab\n", 15);  // the last newline brings the count to 5
  EXPECT_EQ(field_writes(whole.driver, 40), (std::vector<std::string>{"06.66", "13.33", "100.0"}));

  Job unknown("ab\n", std::nullopt);
  EXPECT_EQ(field_writes(unknown.driver, 40), (std::vector<std::string>{"--.--", "--.--"}));
}

// The whole run in-process, from a real file to the hand-back.
struct WholeRun {
  RecordingDriver driver;
  CapturePrinter printer;
  int exit_code = -1;

  WholeRun(const std::vector<const char*>& argv, std::uint16_t factor = 5) {
    // The factor must be set before the run, which multiplies it by 2304 for the size of the save
    // buffer.
    driver.factor = factor;
    // The vector has no closing null pointer as main's argv does, so the count alone marks its
    // end.
    exit_code = fileprt::run("fileprt", common::apply_argument_rule(static_cast<int>(argv.size()), argv.data()), printer);
  }
};

TEST(Run, StartUpWindowAndEndInTheirOrder) {
  testsupport::TempDir dir;
  const std::string name = dir.file("a.txt");
  testsupport::write_file(name, "x");
  WholeRun r({"fileprt", name.c_str()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.printer.bytes, page(1, name, {"x"}));
  EXPECT_EQ(r.driver.functions(), (std::vector<std::uint8_t>{0x07, 0x03, 0x79, 0x77, 0x23, 0xA4, 0xA3, 0x2D, 0x42, 0x2E,
                                                             0x20, 0x47, 0x47, 0x47, 0xC2,  // the window
                                                             0x62, 0x47, 0x47,              // 'x': page 1, percent
                                                             0xA3, 0x09}));
  // The indexes are places in the list above: c[9] is 0x2E, c[10] is 0x20, c[14] is 0xC2. A call
  // added to or taken from the start-up shifts those after it.
  const auto& c = r.driver.calls;
  EXPECT_EQ(c[3].in.al(), 0);
  EXPECT_EQ(c[6].in.cl(), 1);  // the default set; the saved one comes back at the end
  EXPECT_EQ(c[6].in.ch(), 2);
  EXPECT_EQ(c[6].in.bl(), 9);
  EXPECT_EQ(c[7].in.bx, 0);
  EXPECT_EQ(c[8].in.al(), 0);
  EXPECT_EQ(c[9].in.es_si_size, 2304u * 5);
  // Row and column share bx, the row in the high byte: 0x0800 is row 8, column 0.
  EXPECT_EQ(c[10].in.bx, 0x0800);
  EXPECT_EQ(c[10].in.cx, 48);
  EXPECT_EQ(c[10].in.dx, 6);
  const std::vector<std::tuple<int, int, std::string>> texts = {
      {10, 11, "Printing:"}, {10, 21, name}, {12, 11, "Page: 0    Percent Complete: 00.00"}};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& [row, col, text] = texts[i];
    EXPECT_EQ(c[11 + i].in.bh(), row);
    EXPECT_EQ(c[11 + i].in.bl(), col);
    EXPECT_EQ(c[11 + i].in.dh(), 0);
    EXPECT_EQ(c[11 + i].text, text);
  }
  EXPECT_EQ(c[14].in.bx, (23 << 8) | 70);
  EXPECT_EQ(c[14].text, " Escape ");
  EXPECT_EQ(c[16].text, "1   ");
  EXPECT_EQ(c[17].text, "100.0");
  EXPECT_EQ(c[18].in.cl(), 7);  // the driver's own colours given back
  EXPECT_EQ(r.driver.colours, (drv::Colours{7, 7, 7, 7, 7, 7, 7, 7}));
}

TEST(Run, SpawnedLeavesTheScreenAlone) {
  testsupport::TempDir dir;
  const std::string name = dir.file("a.txt");
  testsupport::write_file(name, "");
  WholeRun r({"fileprt", "/SPAWNED", name.c_str()});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.printer.bytes, "");
  // Compared with a run of its own, 0x07, 0x03 and 0x79 at the start and 0x09 at the end are
  // missing, while the colours are still set and given back by the two 0xA3 calls. The empty file
  // causes no poll.
  EXPECT_EQ(r.driver.functions(), (std::vector<std::uint8_t>{0x77, 0x23, 0xA4, 0xA3, 0x2D, 0x42, 0x2E, 0x20, 0x47, 0x47,
                                                             0x47, 0xC2, 0xA3}));
}

TEST(Run, SaveBufferTooBigForSixteenBitsIsNotHandedOver) {
  testsupport::TempDir dir;
  const std::string name = dir.file("a.txt");
  testsupport::write_file(name, "x\n");
  for (std::uint16_t factor : {28, 29, 0}) {
    SCOPED_TRACE(factor);
    WholeRun r({"fileprt", "/SPAWNED", name.c_str()}, factor);
    EXPECT_EQ(r.printer.bytes, page(1, name, {"x"}));
    const auto f = r.driver.functions();
    // A wrapped 1280 would pass for a real size although the buffer needs 66816 bytes, so the size
    // must be judged before it is cut to 16 bits.
    const bool fits = factor == 28;  // 2304 x 28 = 64512; x 29 wraps to 1280; x 0 is empty
    EXPECT_EQ(std::count(f.begin(), f.end(), 0x2E), fits ? 1 : 0);
    // Without a buffer the window saves nothing, so nothing is written into
    // whatever buffer the caller left with the driver.
    EXPECT_EQ(std::count(f.begin(), f.end(), 0x20), fits ? 1 : 0);
    // 0x1F takes the place of 0x20, so exactly one of the two is called in either case.
    EXPECT_EQ(std::count(f.begin(), f.end(), 0x1F), fits ? 0 : 1);
  }
}

// The arguments are checked and the file is opened before the first driver call. The exit code
// tells the two failures apart: 10 for a file that can't be opened, 1 for wrong arguments.
TEST(Run, FailuresBeforeTheScreenMakeNoDriverCall) {
  testsupport::TempDir dir;
  const std::string missing = dir.file("missing.txt");
  {
    WholeRun r({"fileprt", missing.c_str()});
    EXPECT_EQ(r.exit_code, 10);
    EXPECT_TRUE(r.driver.calls.empty());
  }
  {
    WholeRun r({"fileprt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.driver.calls.empty());
  }
}

}  // namespace
