// The running form in-process: its start and end on the driver, the keys,
// the mouse, the cursor, the pickers' effects and the YES/NO mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/colours.h"
#include "tests/dispset/harness.h"

namespace {

using namespace dispset_test;
using testsupport::read_file;
using testsupport::write_file;
using Toggles = std::vector<std::array<int, 4>>;

// A toggle is given as row, column, width and height, so this one covers the three letters of YES
// on row 21.
constexpr std::array<int, 4> kYesMark = {21, 51, 3, 1};
constexpr std::array<int, 4> kNoMark = {21, 56, 2, 1};

// Gives the last n entries, or all of them when there are fewer, so that a short call list fails
// the comparison instead of being read before its beginning.
std::vector<std::uint8_t> tail(const std::vector<std::uint8_t>& v, std::size_t n) {
  return {v.end() - static_cast<std::ptrdiff_t>(std::min(n, v.size())), v.end()};
}

TEST(Start, DriverCallsInTheirOrder) {
  struct Case {
    bool spawned;
    std::uint16_t display_type;
    std::uint8_t rows;
  };
  // The display types lie on both sides of two limits: below 4 the rows are blanked, above 2 a 42h
  // call follows the colours. Type 3 does both, 1 and 2 only blank, and 4 only makes the 42h call.
  for (const Case c : {Case{false, 1, 25}, Case{true, 3, 30}, Case{false, 4, 25}, Case{true, 2, 25}}) {
    SCOPED_TRACE(std::string(c.spawned ? "spawned" : "by hand") + ", display type " + std::to_string(c.display_type));
    FormRun run(c.spawned);
    // Display type and rows have to be set before start(), which asks the driver for them with
    // 23h.
    run.driver.rec.display_type = c.display_type;
    run.driver.rec.rows = c.rows;
    ASSERT_TRUE(run.start());
    const auto fns = run.driver.rec.functions();
    std::vector<std::uint8_t> want;
    if (!c.spawned) want = {0x07, 0x03};
    want.push_back(0x23);
    // One 47h call for each row, so 30 rows give 30 of them.
    if (c.display_type < 4) want.insert(want.end(), c.rows, 0x47);
    want.insert(want.end(), {0xA4, 0xA3, 0x2D});
    if (c.display_type > 2) want.push_back(0x42);
    want.push_back(0xAA);  // the form
    ASSERT_GE(fns.size(), want.size());
    EXPECT_EQ(std::vector<std::uint8_t>(fns.begin(), fns.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
    if (c.display_type < 4) {
      // Index of the first blank line: after 23h alone when spawned, after 07h, 03h and 23h when
      // started by hand.
      const auto& blank = run.driver.rec.calls[c.spawned ? 1 : 3];
      EXPECT_EQ(blank.text, std::string(80, ' '));
      EXPECT_EQ(blank.in.bx, 0);
    }
    std::vector<std::uint8_t> end = {0x77, 0x0E, 0x7A, 0x62};
    // 79h comes once the form has been drawn, not with the other two take-over calls at the start.
    if (!c.spawned) end.insert(end.begin(), 0x79);
    EXPECT_EQ(tail(fns, end.size()), end);
    // The Generate button carries the cursor and the pointer sits on its centre.
    const auto& hl = run.driver.rec.calls[fns.size() - 3].in;
    EXPECT_EQ(hl.bh(), c.rows - 2);
    EXPECT_EQ(hl.bl(), 40);
    EXPECT_EQ(hl.cx, 10);
    EXPECT_EQ(hl.dx, 2);
    const auto& move = run.driver.rec.calls[fns.size() - 2].in;
    EXPECT_EQ(move.cx, 360);
    // The button's centre follows the row count: 190 on 25 rows, 230 on 30.
    EXPECT_EQ(move.dx, 8 * c.rows - 10);
    EXPECT_EQ(run.driver.rec.colours, common::kDispsetColours);
    // Item 32 is Generate. An active field of 0 means that no field has been entered yet.
    EXPECT_EQ(run.loop().cursor_item(), 32);
    EXPECT_EQ(run.loop().hovered_item(), 32);
    EXPECT_EQ(run.loop().active_field(), 0);
    EXPECT_TRUE(run.loop().mouse_present());
  }
}

// Escape reports 241 to the program that spawned this one, but by hand it ends with 0, just like
// Generate. The file must show which of the two happened.
TEST(End, ExitCodesFilesAndTheLastDriverCalls) {
  struct Case {
    bool spawned;
    std::vector<std::uint16_t> keys;
    int code;
    bool written;
  };
  const std::vector<Case> cases = {
      {true, {kTab, kTab, kEnter}, 0, true},
      {true, {kEsc}, 241, false},
      {true, {kTab, kDown, kEsc}, 241, false},  // Esc from any item
      {false, {kTab, kTab, kEnter}, 0, true},
      {false, {kEsc}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.spawned ? "spawned" : "by hand") + ", " + std::to_string(c.keys.size()) + " keys");
    FormRun run(c.spawned);
    RecordSet qxg = distinct_set();
    qxg[0].text_color = 3;  // Generate would store this into slot 1
    write_file(run.qxg(), bytes_of(qxg));
    run.keyboard.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_EQ(run.run_to_end(), c.code);
    RecordSet generated = qxg;
    // Generate copies only the edited fields of record 0 into the slot of the current monitor
    // type, so the expected file is built with the same function and the rest of slot 1 keeps its
    // values.
    dispset::copy_edited_fields(qxg[0], generated[1]);
    EXPECT_EQ(read_file(run.qxg()), bytes_of(c.written ? generated : qxg));
    const auto fns = run.driver.rec.functions();
    EXPECT_EQ(tail(fns, 3), (std::vector<std::uint8_t>{0x42, 0xA3, static_cast<std::uint8_t>(c.spawned ? 0x78 : 0x09)}));
    // The colours the driver had before the form started are in place again after the last call.
    EXPECT_EQ(run.driver.rec.colours, (std::array<std::uint8_t, 8>{7, 7, 7, 7, 7, 7, 7, 7}));
  }
}

TEST(Pickers, ColourFieldThenLightredAndTheFieldStaysActive) {
  FormRun run;
  write_file(run.qxg(), bytes_of(distinct_set(0b0000'0011)));
  ASSERT_TRUE(run.start());
  run.click_item(8);   // Panel background
  // The colour choices are items 14 to 29, numbered 14 plus the colour: Lightred is 12, hence item
  // 26.
  run.click_item(26);  // Lightred
  // Each click takes one pass to be acted on, so the number of passes matches the clicks queued
  // before it.
  run.passes(2);
  EXPECT_EQ(run.settings().current.panel_background, 12);
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Lightred    ");
  EXPECT_EQ(run.loop().active_field(), 8);
  // Remembers how long the call log is, so that toggles_since(mark) returns only what the next
  // steps cause.
  const std::size_t mark = run.driver.rec.calls.size();
  run.click_item(23);  // Lightblue: the same field again
  run.passes(1);
  EXPECT_EQ(run.settings().current.panel_background, 9);
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Lightblue   ");
  // The choice flashes, the field's highlight is lifted around the new value.
  const std::array<int, 4> choice = {11, 62, 12, 1}, field = {8, 5, 35, 1};
  // Lightblue is colour 9, the second row of the right-hand column: row 11, column 62. Its two
  // toggles are the flash on and off; those of the field take its highlight off and put it back.
  EXPECT_EQ(run.driver.toggles_since(mark), (Toggles{choice, choice, field, field}));
  // With the Monitor Type field active a colour choice changes nothing.
  run.click_item(1);
  // Item 14 is Black, so if the choice still reached the panel field its value would be 0 and not
  // 9.
  run.click_item(14);
  run.passes(2);
  EXPECT_EQ(run.settings().current.panel_background, 9);
  EXPECT_EQ(run.loop().active_field(), 1);
}

TEST(Pickers, ColoursNotEditableIgnoreFieldsAndChoices) {
  FormRun run;
  ASSERT_TRUE(run.start());  // the built-in record: colours not editable
  const std::size_t mark = run.driver.rec.calls.size();
  // Two pairs of a field and a colour choice; with locked colours neither half may have an effect.
  for (int k : {8, 26, 13, 14}) run.click_item(k);
  run.passes(4);
  // current holds just the edited fields, so the expected record starts from zeros and takes only
  // those from the built-in default.
  DisplaySettingsRecord shown{};
  dispset::copy_edited_fields(dispset::built_in_default(), shown);
  EXPECT_EQ(run.settings().current, shown);
  EXPECT_EQ(run.loop().active_field(), 0);
  // Not even a flash or a highlight may appear when a click is ignored.
  EXPECT_EQ(run.driver.toggles_since(mark), Toggles{});
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Black       ");
}

TEST(Pickers, MonitorChoiceBringsUpItsSlotAndSwapsNoticeAndChoices) {
  FormRun run;
  write_file(run.qxg(), bytes_of(distinct_set(0b0000'0100)));  // only slot 2 (EGA) editable
  ASSERT_TRUE(run.start());
  // The run starts on CGA, whose slot 1 isn't in the mask, so the notice is showing.
  EXPECT_EQ(run.driver.text_at(11, 48, 26), "  Only the current color  ");
  run.click_item(3);  // EGA
  run.passes(1);
  EXPECT_EQ(run.driver.text_at(4, 28, 12), "EGA         ");
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Green       ");
  const std::vector<std::string> choices = {
      "Black         Gray        ", "Blue          Lightblue   ", "Green         Lightgreen  ",
      "Cyan          Lightcyan   ", "Red           Lightred    ", "Magenta       Lightmagenta",
      "Brown         Lightyellow ", "White         Brightwhite "};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(run.driver.text_at(10 + i, 48, 26), choices[i]);
  // An edit on EGA is stored in its slot when another type is chosen and
  // comes back with it.
  run.click_item(8);
  // Item 19 is 14 + 5. The edit is made in the current record and reaches slot 2 when the click on
  // CGA replaces that record.
  run.click_item(19);  // Magenta
  run.click_item(2);   // CGA
  run.passes(3);
  EXPECT_EQ(run.driver.text_at(4, 28, 12), "CGA         ");
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Blue        ");
  EXPECT_EQ(run.driver.text_at(13, 48, 26), "definitions are avialable ");
  EXPECT_EQ(run.driver.text_at(10, 48, 26), std::string(26, ' '));
  run.click_item(3);
  run.passes(1);
  // Generate wasn't pressed, so Magenta can't come from the file; the slots are kept up to date in
  // memory.
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Magenta     ");
}

TEST(YesNo, ArrowsChooseTheOptionTheyLandOn) {
  FormRun run;
  ASSERT_TRUE(run.start());  // YES marked, colours not editable
  // A pass takes one key from the queue, so two keys need two passes.
  run.keyboard.keys = {kTab, kDown};  // Monitor Type, then down onto YES
  run.passes(2);
  EXPECT_EQ(run.loop().cursor_item(), 30);
  EXPECT_EQ(run.settings().current.hide_user_buttons, 0);
  std::size_t mark = run.driver.rec.calls.size();
  run.keyboard.keys = {kRight};
  run.passes(1);
  EXPECT_EQ(run.settings().current.hide_user_buttons, 1);
  // The newly chosen word is marked first and the old one is cleared after it, one toggle each.
  EXPECT_EQ(run.driver.toggles_since(mark), (Toggles{kNoMark, kYesMark}));
  mark = run.driver.rec.calls.size();
  run.keyboard.keys = {kRight};  // nothing right of NO
  run.passes(1);
  EXPECT_EQ(run.driver.toggles_since(mark), Toggles{});
  run.keyboard.keys = {kLeft};
  run.passes(1);
  EXPECT_EQ(run.settings().current.hide_user_buttons, 0);
  // The mark is still the one set before the second Right, which caused no toggles, so the list
  // holds only what Left did.
  EXPECT_EQ(run.driver.toggles_since(mark), (Toggles{kYesMark, kNoMark}));
  run.keyboard.keys = {kUp};  // back to Monitor Type when not editable
  run.passes(1);
  EXPECT_EQ(run.loop().cursor_item(), 1);
  EXPECT_EQ(run.loop().active_field(), 1);
}

TEST(YesNo, DownFromTheLastColourFieldChoosesNo) {
  FormRun run;
  write_file(run.qxg(), bytes_of(distinct_set(0b0000'0011)));
  ASSERT_TRUE(run.start());
  // Tab leads to Monitor Type, and the six Downs walk through the colour fields, items 8 to 13.
  // This path exists only while the colours are editable.
  run.keyboard.keys = {kTab, kDown, kDown, kDown, kDown, kDown, kDown};
  run.passes(7);
  EXPECT_EQ(run.loop().cursor_item(), 13);
  EXPECT_EQ(run.loop().active_field(), 13);
  run.keyboard.keys = {kDown};
  run.passes(1);
  // Down from the last colour field lands on NO, unlike Down from Monitor Type with locked
  // colours, which lands on YES. Landing there chooses it, and the field that was active is left.
  EXPECT_EQ(run.loop().cursor_item(), 31);
  EXPECT_EQ(run.settings().current.hide_user_buttons, 1);
  EXPECT_EQ(run.loop().active_field(), 0);
  run.keyboard.keys = {kUp};
  run.passes(1);
  // Up goes back to the last colour field here; with locked colours it goes to Monitor Type.
  EXPECT_EQ(run.loop().cursor_item(), 13);
}

TEST(YesNo, AValueOtherThanZeroOrOneMarksNeitherAndStays) {
  FormRun run;
  RecordSet qxg = distinct_set();
  // 2 stands for neither YES nor NO, so no mark is drawn at the start, and the clicks below must
  // not replace the value.
  qxg[0].hide_user_buttons = 2;
  write_file(run.qxg(), bytes_of(qxg));
  ASSERT_TRUE(run.start());
  for (const auto& t : run.driver.toggles_since(0)) {
    EXPECT_NE(t, kYesMark);
    EXPECT_NE(t, kNoMark);
  }
  run.click_item(30);
  run.click_item(31);
  run.passes(2);
  EXPECT_EQ(run.settings().current.hide_user_buttons, 2);
}

TEST(Mouse, AHeldButtonMovedActsOnceWhereThePressWasSeen) {
  FormRun run;
  RecordSet qxg = distinct_set();
  qxg[0].hide_user_buttons = 1;  // NO marked
  write_file(run.qxg(), bytes_of(qxg));
  ASSERT_TRUE(run.start());
  const std::size_t mark = run.driver.rec.calls.size();
  // The mouse readings are used up one after another. The press is read on YES at column 52 and
  // the release on NO at column 57, so a second action would show as extra toggles.
  run.driver.rec.mouse = {{420, 171, 1}, {430, 171, 1}, {456, 171, 1}, {456, 171, 0}};
  run.passes(3);
  EXPECT_EQ(run.settings().current.hide_user_buttons, 0);
  EXPECT_EQ(run.loop().cursor_item(), 30);
  EXPECT_EQ(run.driver.toggles_since(mark), (Toggles{kYesMark, kNoMark}));
}

TEST(Mouse, NoMouseEnterBeforeAnyCursorKeyDoesNothing) {
  FormRun run;
  // This has to be set before start(), because the probe there decides whether the mouse is read
  // at all.
  run.driver.has_mouse = false;
  ASSERT_TRUE(run.start());
  EXPECT_FALSE(run.loop().mouse_present());
  const std::size_t mark = run.driver.rec.calls.size();
  run.keyboard.keys = {kEnter};
  run.passes(3);
  EXPECT_EQ(run.loop().quit_value(), 0);
  // Without a mouse the cursor is nowhere (0) at first, although Generate is highlighted, so Enter
  // finds no item to press.
  EXPECT_EQ(run.loop().cursor_item(), 0);
  for (std::size_t i = mark; i < run.driver.rec.calls.size(); ++i) {
    EXPECT_NE(run.driver.rec.calls[i].function, 0x62) << "the mouse is not read again";
    EXPECT_NE(run.driver.rec.calls[i].function, 0x0E);
  }
  // From nowhere: Tab goes to Generate and Enter presses it.
  run.keyboard.keys = {kTab, kEnter};
  run.passes();
  EXPECT_EQ(run.finish(), 0);
}

TEST(Mouse, AClickOutsideEveryItemLeavesTheCursorNowhere) {
  FormRun run;
  ASSERT_TRUE(run.start());
  // The point (4, 4) lies in the top left character cell, where the form has no item.
  run.driver.click(4, 4);
  run.passes(1);
  EXPECT_EQ(run.loop().cursor_item(), 0);
  const std::size_t mark = run.driver.rec.calls.size();
  // Arrows move from the item the cursor is on. With none they do nothing, and the pointer stays
  // where it is, which the search for 7A confirms.
  run.keyboard.keys = {kUp, kDown, kLeft, kRight};
  run.passes(4);
  EXPECT_EQ(run.loop().cursor_item(), 0);
  for (std::size_t i = mark; i < run.driver.rec.calls.size(); ++i) EXPECT_NE(run.driver.rec.calls[i].function, 0x7A);
  run.keyboard.alt();
  run.passes(1);
  // From nowhere Alt leads to Monitor Type, and Tab, further down, to Generate.
  EXPECT_EQ(run.loop().cursor_item(), 1);
  EXPECT_EQ(run.loop().active_field(), 1);
  run.driver.click(4, 4);
  run.passes(1);
  run.keyboard.keys = {kTab};
  run.passes(1);
  EXPECT_EQ(run.loop().cursor_item(), 32);
  EXPECT_EQ(run.loop().hovered_item(), 32);
}

TEST(Keys, TabGoesToGenerateFromBelowAndToMonitorTypeFromAButton) {
  // One or more items of each kind: monitor and colour choices, YES and NO, and two buttons. A
  // click on any of them puts the cursor there first.
  for (int from : {2, 7, 14, 29, 30, 31, 33, 34}) {
    SCOPED_TRACE(from);
    FormRun run;
    ASSERT_TRUE(run.start());
    run.click_item(from);
    run.passes(1);
    ASSERT_EQ(run.loop().cursor_item(), from);
    run.keyboard.keys = {kTab};
    run.passes(1);
    // Items from 32 up are the buttons, which Tab leaves for Monitor Type; everything below them
    // goes to Generate.
    EXPECT_EQ(run.loop().cursor_item(), from < 32 ? 32 : 1);
  }
}

TEST(Keys, OtherKeysAreDropped) {
  FormRun run;
  ASSERT_TRUE(run.start());
  const std::size_t mark = run.driver.rec.calls.size();
  // The high byte is the scan code and the low byte the character. 0x1C0A has Enter's scan code
  // with character 10 instead of 13, so a match on the scan code alone would press Generate here.
  run.keyboard.keys = {0x1E61, 0x3920, 0x0E08, 0x3B00, 0x4700, 0x1C0A};  // a, Space, Backspace, F1, Home, Ctrl+Enter
  run.passes(6);
  // Dropped means taken from the queue: a key left there would block those behind it.
  EXPECT_TRUE(run.keyboard.keys.empty());
  EXPECT_EQ(run.loop().quit_value(), 0);
  EXPECT_EQ(run.loop().cursor_item(), 32);
  EXPECT_EQ(run.driver.toggles_since(mark), Toggles{});
}

TEST(AltToggle, BetweenFieldsAndTheirChoices) {
  for (std::uint8_t locks : {0x00, 0x20 | 0x40, 0x10}) {  // none; Num and Caps Lock; Scroll Lock
    SCOPED_TRACE(int{locks});
    FormRun run;
    // The lock bits are what the keyboard reports when no modifier is held, so they must not hide
    // an Alt or pass for one.
    run.keyboard.resting_shift = locks;
    write_file(run.qxg(), bytes_of(distinct_set(0b0000'0011)));
    ASSERT_TRUE(run.start());
    run.keyboard.alt();  // on Generate: nothing
    run.passes(1);
    EXPECT_EQ(run.loop().cursor_item(), 32);
    run.keyboard.keys = {kTab};
    run.passes(1);
    run.keyboard.alt();  // Monitor Type -> CGA
    run.passes(1);
    EXPECT_EQ(run.loop().cursor_item(), 2);
    EXPECT_EQ(run.loop().hovered_item(), 2);
    run.keyboard.alt();  // back to Monitor Type
    run.passes(1);
    EXPECT_EQ(run.loop().cursor_item(), 1);
    // A field is not a hovered item: the value is 0 on Monitor Type, but it equals the cursor on a
    // choice or a button.
    EXPECT_EQ(run.loop().hovered_item(), 0);
    EXPECT_EQ(run.loop().active_field(), 1);
    run.keyboard.keys = {kDown, kDown};  // Button background
    run.passes(2);
    run.keyboard.alt();
    run.passes(1);
    EXPECT_EQ(run.loop().cursor_item(), 14);
    // The cursor is on Black, but the field left with Alt stays active, so the colour chosen next
    // goes into it.
    EXPECT_EQ(run.loop().active_field(), 9);
    // Four Downs go from item 14 to 18, Right adds 8 to reach 26, and Enter takes colour 26 - 14 =
    // 12. Six keys, six passes.
    run.keyboard.keys = {kDown, kDown, kDown, kDown, kRight, kEnter};  // Lightred
    run.passes(6);
    EXPECT_EQ(run.settings().current.button_background, 12);
    run.keyboard.alt();  // back to the field it came from
    run.passes(1);
    EXPECT_EQ(run.loop().cursor_item(), 9);
    EXPECT_EQ(run.loop().active_field(), 9);
    // A held Shift or Ctrl, or Alt with another, is waited out and toggles nothing.
    for (std::uint8_t held : {0x01, 0x04, 0x0A}) run.keyboard.shifts.insert(run.keyboard.shifts.end(), {static_cast<std::uint8_t>(locks | held), static_cast<std::uint8_t>(locks | held), locks});
    // Each held modifier was queued as two readings and a release, and one pass reads through all
    // three, so three passes are enough for the nine readings.
    run.passes(3);
    EXPECT_EQ(run.loop().cursor_item(), 9);
  }
}

TEST(AltToggle, OnAColourChoiceBeforeAnyFieldWasLeftGoesNowhere) {
  FormRun run;
  write_file(run.qxg(), bytes_of(distinct_set(0b0000'0011)));
  ASSERT_TRUE(run.start());
  // The click goes straight to a colour choice, so there is no field that Alt could return to.
  run.click_item(20);
  run.passes(1);
  ASSERT_EQ(run.loop().cursor_item(), 20);
  run.keyboard.alt();
  run.passes(1);
  EXPECT_EQ(run.loop().cursor_item(), 0);
  EXPECT_EQ(run.loop().hovered_item(), 0);
  // Searches the log backwards for the latest pointer move. If there were none, the empty
  // registers would hold zeros and fail both checks for 1.
  const doors::Regs last_move = [&] {
    for (auto it = run.driver.rec.calls.rbegin(); it != run.driver.rec.calls.rend(); ++it)
      if (it->function == 0x7A) return it->in;
    return doors::Regs{};
  }();
  EXPECT_EQ(last_move.cx, 1);  // the placeholder's centre
  EXPECT_EQ(last_move.dx, 1);
}

}  // namespace
