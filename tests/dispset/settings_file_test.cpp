// The display settings record and its two files, through the form's own
// start, buttons and end (in-process, against a recording driver).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/dispset/harness.h"

namespace {

using namespace dispset_test;
using dispset::OpenResult;
using testsupport::read_file;
using testsupport::write_file;

// The length of 18 is given because the record holds zero bytes, at which a plain C string would
// end. Numbers are stored low byte first: \x80\x02 at offset 10 is 0x0280, a width of 640, and
// \xC8\x00 at offset 12 is a height of 200.
const std::string kBuiltIn("\x3C\x3C\x01\x00\x00\x07\x07\x07\x07\x00\x80\x02\xC8\x00\x00\x3E\x3E\x00", 18);

// Both files hold seven records of 18 bytes, 126 in all. This builds the content of a file in
// which the seven are the same.
std::string seven(const std::string& record) {
  std::string s;
  for (int i = 0; i < 7; ++i) s += record;
  return s;
}

// Checks the encoding against fixed bytes first. The round trip alone would also pass if encode
// and decode shared the same wrong layout.
TEST(Record, BuiltInDefaultBytesAndLittleEndianRoundTrip) {
  const auto b = dispset::encode(dispset::built_in_default());
  EXPECT_EQ(std::string(b.begin(), b.end()), kBuiltIn);
  std::array<std::uint8_t, 18> raw{};
  // Gives each offset a value of its own, so two swapped fields would show. Offsets 10 and 11
  // become 0xBB and 0xCC, which read low byte first give the width 0xCCBB. From offset 15 on the
  // product passes 255 and the cast keeps its low byte: 0x110 becomes 0x10.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
  const DisplaySettingsRecord r = dispset::decode(raw);
  EXPECT_EQ(r.screen_width, 0xCCBB);
  EXPECT_EQ(r.screen_height, 0xEEDD);
  EXPECT_EQ(r.colors_editable, 0xFF);
  EXPECT_EQ(dispset::encode(r), raw);
}

// Fills source and target with different patterns and looks at the target's bytes after the copy.
// Offsets 0, 1 and 15 to 17 are the carried bytes, which must stay with the record they were read
// in.
TEST(Record, EditedFieldsAreExactlyOffsetsTwoToFourteen) {
  std::array<std::uint8_t, 18> from{}, to{};
  from.fill(0x55);
  to.fill(0xAA);
  DisplaySettingsRecord t = dispset::decode(to);
  dispset::copy_edited_fields(dispset::decode(from), t);
  const auto got = dispset::encode(t);
  for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(got[i], (i >= 2 && i <= 14) ? 0x55 : 0xAA) << "offset " << i;
}

// Start has to create both files from the built-in record. All seven records then have a height of
// 200, so the search for that height ends on slot 6, the highest. The built-in record has
// colors_editable 0, which is why the form shows a message where the colour choices would be.
TEST(Files, NeitherExistsOnAScreenTwoHundredPixelsHigh) {
  FormRun run;
  ASSERT_TRUE(run.start());
  EXPECT_EQ(read_file(run.cfg()), seven(kBuiltIn));
  EXPECT_EQ(run.settings().detect_slot(200), 6);
  EXPECT_EQ(read_file(run.qxg()), seven(kBuiltIn));
  EXPECT_EQ(run.driver.text_at(4, 28, 12), "CGA         ");
  EXPECT_EQ(run.driver.text_at(10, 48, 26), std::string(26, ' '));
  EXPECT_EQ(run.driver.text_at(11, 48, 26), "  Only the current color  ");
  EXPECT_EQ(run.driver.text_at(13, 48, 26), "definitions are avialable ");
  EXPECT_EQ(run.driver.text_at(15, 48, 26), "   for this monitor type  ");
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Black       ");
  EXPECT_EQ(run.driver.text_at(12, 28, 12), "White       ");
}

TEST(Files, DetectSlotTakesTheHighestMatchingSlotAndRecordZeroComesFromIt) {
  RecordSet cfg = distinct_set();
  // Index 0 is record 0. Height 480 stands there and at 4, 350 at 2 and 5, and 200 at 1, 3 and 6,
  // so a search that stopped at the first match would give other slots than the cases expect.
  const std::uint16_t heights[7] = {480, 200, 350, 200, 480, 350, 200};
  for (int k = 0; k < 7; ++k) cfg[static_cast<std::size_t>(k)].screen_height = heights[k];
  struct Case {
    std::uint16_t height;
    int slot;
  };
  // Height 400 is in no record and falls back to slot 1.
  for (const Case c : {Case{200, 6}, Case{350, 5}, Case{480, 4}, Case{400, 1}}) {
    SCOPED_TRACE(c.height);
    FormRun run;
    write_file(run.cfg(), bytes_of(cfg));
    // Set before start, because start asks the driver for the screen height when it has to make
    // the definitions file.
    run.driver.rec.pixel_height = c.height;
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.settings().detect_slot(c.height), c.slot);
    RecordSet want = cfg;
    want[0] = cfg[static_cast<std::size_t>(c.slot)];  // the whole record, carried bytes too
    EXPECT_EQ(read_file(run.qxg()), bytes_of(want));
  }
}

// A short file is no error: the bytes it has are used and the rest of the set reads as zero. The
// two files are cut at different places, so each one shows its own break inside a record.
TEST(Files, ShorterThan126BytesReadsZerosPastTheEnd) {
  FormRun run;
  const RecordSet full = distinct_set();
  write_file(run.cfg(), bytes_of(full).substr(0, 40));
  // 20 bytes are record 0 and the first two bytes of record 1, its opaque_0 and opaque_1. The
  // monitor type at offset 2 of record 1 is already past the end and reads 0.
  write_file(run.qxg(), bytes_of(full).substr(0, 20));
  ASSERT_TRUE(run.start());
  const auto& s = run.settings();
  EXPECT_EQ(s.startup_copy[0], full[0]);
  EXPECT_EQ(s.startup_copy[1].opaque_0, full[1].opaque_0);
  EXPECT_EQ(s.startup_copy[1].opaque_1, full[1].opaque_1);
  EXPECT_EQ(s.startup_copy[1].monitor_type, 0);
  for (int k = 2; k < 7; ++k) EXPECT_EQ(s.startup_copy[static_cast<std::size_t>(k)], DisplaySettingsRecord{});
  EXPECT_EQ(s.working, s.startup_copy);
  // 40 bytes: record 2 gets its first four bytes, the rest stays zero.
  EXPECT_EQ(s.display_defaults[2].opaque_1, full[2].opaque_1);
  // 40 bytes are two records of 18 and four more bytes. The panel background at offset 3 is the
  // last byte read, and button_background at offset 4 is the first zero.
  EXPECT_EQ(s.display_defaults[2].panel_background, 2);
  EXPECT_EQ(s.display_defaults[2].button_background, 0);
  EXPECT_EQ(s.display_defaults[2].button_border, 0);
  EXPECT_EQ(s.display_defaults[3], DisplaySettingsRecord{});
  // Files are only read at start.
  EXPECT_EQ(read_file(run.qxg()).size(), 20u);
  EXPECT_EQ(read_file(run.cfg()).size(), 40u);
  // Choosing a zeroed slot shows a monitor type without a name and goes on
  // safely; Generate writes the whole set back.
  run.driver.click(432, 44);  // EGA
  // Lets the form take the click before the keys are queued, so that Tab starts from where the
  // click left the focus.
  run.passes(1);
  run.keyboard.keys = {kTab, kEnter};  // to Generate, then press it
  run.passes();
  EXPECT_EQ(run.driver.text_at(4, 28, 12), "** UNUSED **");
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Black       ");
  // The zeroed slot 2 has monitor type 0, which names none of the slots 1 to 6, so the current
  // slot becomes 0 although EGA was clicked.
  EXPECT_EQ(run.settings().current_slot, 0);
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(read_file(run.qxg()).size(), 126u);
}

// Generate writes the seven records whatever the length or content of the file it read. Record 0
// of the set names slot 1, so that slot takes over the edited fields of record 0 even though
// nothing was changed on the form.
TEST(Generate, NoChangeRewrites126BytesKeepingTheCarriedBytes) {
  struct Case {
    const char* what;
    bool longer_file;
    bool record0_differs;
  };
  for (const Case c : {Case{"as read", false, false}, Case{"longer file", true, false},
                       Case{"record 0 differs from its slot", false, true}}) {
    SCOPED_TRACE(c.what);
    FormRun run;
    RecordSet qxg = distinct_set();
    if (c.record0_differs) {
      qxg[0].text_color = 14;
      qxg[0].hide_user_buttons = 1;
    }
    write_file(run.cfg(), bytes_of(distinct_set()));
    // The 30 extra bytes lie past the seventh record. They are not kept, and the new file is 126
    // bytes long again.
    write_file(run.qxg(), bytes_of(qxg) + (c.longer_file ? std::string(30, 'x') : ""));
    run.keyboard.keys = {kTab, kTab, kEnter};
    EXPECT_EQ(run.run_to_end(), 0);
    const std::string out = read_file(run.qxg());
    ASSERT_EQ(out.size(), 126u);
    RecordSet want = qxg;
    // Generate stores what the form shows (record 0) into its slot.
    dispset::copy_edited_fields(qxg[0], want[1]);
    EXPECT_EQ(out, bytes_of(want));
    const std::string in = bytes_of(qxg);
    for (int k = 0; k < 7; ++k) {
      // These offsets are the carried bytes of record k. They are compared with the input
      // directly, so this check does not depend on copy_edited_fields, which helped to build the
      // expected set above.
      for (int off : {0, 1, 15, 16, 17}) EXPECT_EQ(out[static_cast<std::size_t>(18 * k + off)], in[static_cast<std::size_t>(18 * k + off)]);
    }
    // The new content goes through a file with this suffix beside the old one. After a good write
    // it must be gone.
    EXPECT_FALSE(testsupport::exists(run.qxg() + ".new"));
  }
}

// Record 0 and the slot it names may disagree in the file. Start shows record 0, here with panel
// background 12, Lightred; Undo goes back to slot 2 as it was read, with panel background 2,
// Green.
TEST(Undo, RightAfterStartShowsTheSlotOfRecordZeroAsRead) {
  FormRun run;
  RecordSet qxg = distinct_set(0b0000'0100);
  qxg[0] = qxg[2];
  qxg[0].panel_background = 12;   // record 0 differs from slot 2 ...
  qxg[0].opaque_0 = 0x77;         // ... and keeps its own carried bytes
  write_file(run.cfg(), bytes_of(distinct_set()));
  write_file(run.qxg(), bytes_of(qxg));
  ASSERT_TRUE(run.start());
  EXPECT_EQ(run.driver.text_at(4, 28, 12), "EGA         ");
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Lightred    ");
  run.keyboard.keys = {kRight, kEnter};  // Generate -> Undo
  run.passes(5);
  EXPECT_EQ(run.driver.text_at(8, 28, 12), "Green       ");
  // Undo has to change both the working record 0 and the current record. If one of them kept 12,
  // the form and a later Generate could disagree.
  EXPECT_EQ(run.settings().working[0].panel_background, 2);
  EXPECT_EQ(run.settings().current.panel_background, 2);
  run.keyboard.keys = {kEsc};
  run.passes();
  EXPECT_EQ(run.finish(), 241);
  // The file still has 12 in record 0 although Undo had put 2 into the working set. Leaving by
  // Escape gives exit code 241 and drops the changes in memory.
  EXPECT_EQ(read_file(run.qxg()), bytes_of(qxg));  // Escape writes nothing
}

TEST(Defaults, ReplacesTheCurrentSlotOnlyOtherSlotsKeepTheirEdits) {
  FormRun run;
  // Slots 2 and 3 editable; the form starts on slot 2.
  RecordSet qxg = distinct_set(0b0000'1100);
  qxg[0].monitor_type = 2;
  qxg[0].panel_background = 2;
  qxg[0].colors_editable = 1;
  RecordSet cfg = distinct_set(0b0000'1100);
  // A border of 9, Lightblue, marks a value that came from the defaults, as the definitions file
  // is built without this change.
  for (auto& r : cfg) r.button_border = 9;
  write_file(run.cfg(), bytes_of(cfg));
  write_file(run.qxg(), bytes_of(qxg));
  ASSERT_TRUE(run.start());
  // Slot 2: Button background (item 9) -> Lightcyan (item 25). Then slot 3
  // (HGA): the same edit, then Defaults.
  run.driver.click(172, 83);
  run.driver.click(544, 107);
  // Choosing another monitor is what moves the edit of slot 2 from the current record into the
  // set. Without that step the later check on slot 2 would find its old value.
  run.driver.click(432, 52);  // HGA: stores slot 2
  run.driver.click(172, 83);
  run.driver.click(544, 107);
  run.passes(8);
  EXPECT_EQ(run.settings().current.button_background, 11);
  EXPECT_EQ(run.driver.text_at(10, 28, 12), "Lightcyan   ");
  run.driver.click(520, 8 * 25 - 10);  // Defaults
  run.passes(3);
  EXPECT_EQ(run.driver.text_at(10, 28, 12), "Black       ");
  EXPECT_EQ(run.driver.text_at(12, 28, 12), "Lightblue   ");
  EXPECT_EQ(run.driver.text_at(4, 28, 12), "HGA         ");
  run.driver.click(360, 8 * 25 - 10);  // Generate
  run.passes();
  EXPECT_EQ(run.finish(), 0);
  // The string from read_file is a temporary that lives until the end of this statement. The span
  // over it is used up by decode_set before then and must not be kept.
  const RecordSet out = dispset::decode_set(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(read_file(run.qxg()).data()), 126));
  // Slot 2 keeps its Lightcyan, colour 11, because Defaults was pressed while slot 3 was current.
  // Slot 3 lost the same edit.
  EXPECT_EQ(out[2].button_background, 11);
  EXPECT_EQ(out[3].button_background, cfg[3].button_background);
  EXPECT_EQ(out[3].button_border, 9);
  // Record 0 follows the last selection: it names monitor 3 and has the defaults' border, like
  // slot 3.
  EXPECT_EQ(out[0].monitor_type, 3);
  EXPECT_EQ(out[0].button_border, 9);
  EXPECT_EQ(out[3].opaque_0, qxg[3].opaque_0);  // carried bytes never come from the defaults
}

// The defaults file needs to be readable and no more. A start that insisted on opening it for
// writing would fall back to the built-in record, and the text colour would not be 13,
// Lightmagenta.
TEST(Files, DefaultsThatCanBeReadButNotWrittenAreRead) {
  FormRun run;
  RecordSet cfg = seven_defaults();
  for (auto& r : cfg) r.text_color = 13;
  write_file(run.cfg(), bytes_of(cfg));
  Unwritable guard(run.cfg());
  // Some accounts may write to any file whatever its permissions. The case cannot be set up there,
  // so it is skipped rather than failed.
  if (!guard.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
  ASSERT_TRUE(run.start());
  EXPECT_EQ(run.settings().display_defaults, cfg);
  EXPECT_EQ(run.driver.text_at(14, 28, 12), "Lightmagenta");
  EXPECT_EQ(read_file(run.cfg()), bytes_of(cfg));
}

TEST(Files, DefaultsNeitherOpenableNorCreatableLeaveTheBuiltInRecord) {
  FormRun run;
  // Replaces the form made by the fixture with one whose defaults lie in a folder that does not
  // exist, while the definitions file keeps its usual place. Start must still succeed, and must
  // not create the folder.
  run.form.emplace(dispset::Invocation{run.app(), run.dir.file("missing") + "/", "dispset", true}, run.keyboard);
  ASSERT_TRUE(run.start());
  EXPECT_EQ(run.settings().display_defaults, seven_defaults());
  EXPECT_EQ(read_file(run.qxg()), seven(kBuiltIn));
  EXPECT_FALSE(std::filesystem::exists(run.dir.file("missing")));
}

// The end as the screen sees it: 42h, the saved colours back, then 78h.
void expect_handed_back(const FormDriver& d) {
  const auto fns = d.rec.functions();
  // The checks below count back from the end of the list. With fewer than three calls the unsigned
  // subtraction would wrap and read outside it, so the helper returns here.
  ASSERT_GE(fns.size(), 3u);
  EXPECT_EQ(fns[fns.size() - 3], 0x42);
  EXPECT_EQ(fns[fns.size() - 2], 0xA3);
  EXPECT_EQ(fns.back(), 0x78);
  EXPECT_EQ(d.rec.colours, (std::array<std::uint8_t, 8>{7, 7, 7, 7, 7, 7, 7, 7}));
}

// Unlike the defaults, the definitions file is required. Its folder is missing, so it can be
// neither opened nor created: start returns false, and finish must still hand the screen back and
// give the error code.
TEST(Files, DefinitionsThatCannotBeOpenedOrCreatedEndWithAnError) {
  FormRun run;
  run.form.emplace(dispset::Invocation{run.dir.file("missing/DEMO"), run.dir.path() + "/", "dispset", true},
                   run.keyboard);
  // Capturing spans start and finish, so the whole text is compared whichever of the two prints
  // it.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run.start());
  const int code = run.finish();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, dispset::kFileFailureExitCode);
  EXPECT_EQ(err, "dispset: can't open or create " + run.dir.file("missing/DEMO") + ".qxg\n");
  expect_handed_back(run.driver);
  for (auto f : run.driver.rec.functions()) EXPECT_NE(f, 0xC2) << "no form is drawn";
}

// Generate will have to write this file, so one that can be read but not written is refused at
// start. The defaults file in the same state is accepted.
TEST(Files, ReadOnlyDefinitionsAreNeitherEditedNorReplaced) {
  FormRun run;
  const std::string before = bytes_of(distinct_set());
  write_file(run.qxg(), before);
  Unwritable guard(run.qxg());
  if (!guard.ok()) GTEST_SKIP() << "cannot make a file unwritable here";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run.start());
  EXPECT_EQ(run.finish(), dispset::kFileFailureExitCode);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("can't open or create"), std::string::npos);
  EXPECT_EQ(read_file(run.qxg()), before);
}

// The write fails at the last step, after a normal start and an untouched form. The run has to
// report the error by exit code and message and keep the old bytes. Both ways of being started are
// tried, as they end with different driver calls.
TEST(Generate, AFailedWriteLeavesTheOldFileAndEndsWithAnError) {
  for (bool not_spawned : {false, true}) {
    SCOPED_TRACE(not_spawned ? "not spawned" : "spawned");
    FormRun run(!not_spawned);
    RecordSet qxg = distinct_set();
    write_file(run.qxg(), bytes_of(qxg));
    // The new file cannot be made beside the old one.
    ClosedDirectory closed(run.dir.path());
    if (!closed.ok()) GTEST_SKIP() << "cannot close a directory here";
    run.keyboard.keys = {kTab, kTab, kEnter};
    testing::internal::CaptureStderr();
    const int code = run.run_to_end();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, dispset::kFileFailureExitCode);
    EXPECT_EQ(err, "dispset: can't write " + run.qxg() + ", it was left as it was\n");
    EXPECT_EQ(read_file(run.qxg()), bytes_of(qxg));
    // The last driver call differs: 0x78 when spawned, 0x09 when not. A failed write must not skip
    // either ending.
    EXPECT_EQ(run.driver.rec.functions().back(), not_spawned ? 0x09 : 0x78);
  }
}

// Type and colour bytes come straight from the file and can be any value from 0 to 255. Types
// outside 1 to 6 show as unused, colours above 15 as question marks. The cases sit on both sides
// of these limits: 6 and 7, 15 and 16, and the ends 0 and 255.
TEST(Files, MonitorTypesAndColoursWithoutNamesStayInsideTheTables) {
  struct Case {
    std::uint8_t monitor_type;
    std::uint8_t colour;
    const char* monitor_shown;
    const char* colour_shown;
  };
  const std::vector<Case> cases = {
      {7, 15, "** UNUSED **", "Brightwhite "}, {8, 16, "** UNUSED **", "??          "},
      {0, 255, "** UNUSED **", "??          "}, {9, 0, "** UNUSED **", "Black       "},
      {255, 99, "** UNUSED **", "??          "}, {6, 7, "ATT         ", "White       "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.monitor_type});
    FormRun run;
    RecordSet qxg = distinct_set(0b1111'1111);
    qxg[0].monitor_type = c.monitor_type;
    qxg[0].report_border_color = c.colour;
    write_file(run.cfg(), bytes_of(distinct_set()));
    write_file(run.qxg(), bytes_of(qxg));
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.driver.text_at(4, 28, 12), c.monitor_shown);
    EXPECT_EQ(run.driver.text_at(18, 28, 12), c.colour_shown);
    const bool has_slot = c.monitor_type >= 1 && c.monitor_type <= 6;
    // A type without a slot selects 0, so later steps that index the set by current_slot stay
    // within its seven records.
    EXPECT_EQ(run.settings().current_slot, has_slot ? c.monitor_type : 0);
    // Undo, Defaults and Generate all reach the current slot.
    run.keyboard.keys = {kRight, kEnter, kRight, kEnter, kTab, kTab, kEnter};
    run.passes();
    EXPECT_EQ(run.finish(), 0);
    const std::string out = read_file(run.qxg());
    ASSERT_EQ(out.size(), 126u);
    if (!has_slot) {
      // Without a slot of its own the record stays the selected record and
      // Defaults brings the defaults' record 0, which names slot 1: Generate
      // stores it there. The other slots are as they were.
      RecordSet want = qxg;
      // Only the edited fields come from the defaults. Records 0 and 1 keep the carried bytes of
      // the definitions file, which a plain assignment would lose.
      dispset::copy_edited_fields(distinct_set()[0], want[0]);
      dispset::copy_edited_fields(distinct_set()[0], want[1]);
      EXPECT_EQ(out, bytes_of(want));
    }
  }
}

}  // namespace
