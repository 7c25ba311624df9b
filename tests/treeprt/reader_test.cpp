// The reader of the application files: record layouts, entry codes, the
// outline's 109-character reads, the record buffers and their messages.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/treeprt/app_fixture.h"
#include "treeprt/application_files.h"

namespace {

using testsupport::TempDir;
using treeprt::ApplicationFiles;
using treeprt::EntryCode;
using treeprt::EntryKind;
using treeprt::HierarchyRecord;
using treeprt::ViewableRecord;
using treefix::AppFiles;
using treefix::entry;
using treefix::viewable;

// What the reader printed on standard output while `f` ran.
template <typename F>
std::string stdout_of(F&& f) {
  // googletest allows one stdout capture at a time, so f must not call stdout_of itself.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

std::string times(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// A character is a base-64 digit worth its distance from '0', and four of them give V, highest
// digit first. V is then split in decimal: its last five digits are the record index, the two
// before them second, the rest first. "1000" gives V = 64 x 64 x 64 = 262 144, hence 0, 2 and 62
// 144.
TEST(EntryCode, DecodesTheThreeParts) {
  struct Case {
    std::string code;
    EntryCode parts;
  };
  const std::vector<Case> cases = {
      {"0000", {0, 0, 0}},
      {"0001", {0, 0, 1}},
      {"1000", {0, 2, 62'144}},         // V = 262 144
      {"oooo", {1, 67, 77'215}},        // V = 16 777 215, the largest
      {"0o0o", {0, 2, 58'111}},         // V = 63 x 4096 + 63 = 258 111
      {"0001trailing", {0, 0, 1}},      // only the first four count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto got = treeprt::decode_entry_code(c.code);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.parts);
  }
}

TEST(EntryCode, RefusesCharactersOutsideItsDigitsAndShortCodes) {
  // The digits run from '0' to 'o', 64 codes in a row, so '/' and 'p' are the nearest characters
  // outside. Some literals are split because a hex or octal escape would otherwise swallow the
  // digits after it, and the length 4 keeps the embedded NUL in the string.
  for (const std::string& bad : std::vector<std::string>{"000p", "/000", " 001", "00\x7f" "0", std::string("0\0" "01", 4), "000",
                                "", "\xff" "000"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_FALSE(treeprt::decode_entry_code(bad));
  }
}

TEST(EntryCode, EncodeThenDecodeGivesThePartsBack) {
  const std::vector<EntryCode> parts = {
      {0, 0, 0}, {0, 0, 1}, {0, 0, 99'999}, {0, 2, 62'144}, {0, 99, 99'999}, {1, 0, 0}, {1, 67, 77'215}, {1, 5, 42},
  };
  for (const auto& p : parts) {
    SCOPED_TRACE(std::to_string(p.first) + "/" + std::to_string(p.second) + "/" + std::to_string(p.record_index));
    const auto chars = treeprt::encode_entry_code(p);
    ASSERT_TRUE(chars);
    for (char c : *chars) EXPECT_TRUE(c >= '0' && c <= 'o');
    const auto back = treeprt::decode_entry_code(std::string_view(chars->data(), chars->size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
  }
  EXPECT_EQ(std::string(treeprt::encode_entry_code({0, 2, 62'144})->data(), 4), "1000");
  // What four digits cannot hold.
  for (const EntryCode& p : {EntryCode{0, 0, 100'000}, EntryCode{0, 100, 0}, EntryCode{2, 0, 0}, EntryCode{1, 67, 77'216}}) {
    // Index 100 000 and second 100 would carry into the next part and decode as something else.
    // {2, 0, 0} is 20 000 000, above the largest V, and {1, 67, 77 216} is 16 777 216, one past
    // it.
    EXPECT_FALSE(treeprt::encode_entry_code(p));
  }
}

// Marks in the first and last bytes of head and tail make a shift by one byte show. In a hierarchy
// record head fills bytes 0 to 101 and link 102 to 105; title starts at 106, further_text at 147,
// the four hotspot words at 210 and tail at 218.
TEST(Records, FieldsSitAtTheirOffsetsLittleEndian) {
  std::array<std::uint8_t, HierarchyRecord::kSize> h{};
  h[0] = 0xAB;
  h[101] = 0xCD;
  h[102] = 0x01, h[103] = 0x00, h[104] = 0x00, h[105] = 0x80;  // link -2 147 483 647
  std::memcpy(&h[106], "Main", 4);
  std::memcpy(&h[147], "further", 7);
  h[210] = 0x34, h[211] = 0x12, h[216] = 0xFF, h[217] = 0xFF;
  h[218] = 0xEE;
  h[339] = 0x77;
  const HierarchyRecord hr = HierarchyRecord::decode(h);
  EXPECT_EQ(hr.link, -2'147'483'647);
  EXPECT_EQ(hr.title.text(), "Main");
  EXPECT_EQ(hr.further_text.text(), "further");
  EXPECT_EQ(hr.hotspot, (std::array<std::uint16_t, 4>{0x1234, 0, 0, 0xFFFF}));
  EXPECT_EQ(hr.head[0], 0xAB);
  EXPECT_EQ(hr.head[101], 0xCD);
  EXPECT_EQ(hr.tail[0], 0xEE);
  EXPECT_EQ(hr.tail[121], 0x77);

  std::array<std::uint8_t, ViewableRecord::kSize> v{};
  v[0] = 0x07, v[1] = 0x01;  // item 263
  std::memcpy(&v[4], "A.PCX", 5);
  std::memcpy(&v[65], "Title", 5);
  std::memcpy(&v[106], "other", 5);
  std::memcpy(&v[167], "Fallback", 8);
  v[226] = 0x41;
  v[227] = 0x99;
  const ViewableRecord vr = ViewableRecord::decode(v);
  EXPECT_EQ(vr.item_number, 263);
  EXPECT_EQ(vr.file_name.text(), "A.PCX");
  EXPECT_EQ(vr.title.text(), "Title");
  EXPECT_EQ(vr.further_text.text(), "other");
  EXPECT_EQ(vr.fallback_title.text(), "Fallback");
  EXPECT_EQ(vr.flags, 0x41);
  EXPECT_EQ(vr.spare, 0x99);
}

// Random bytes leave text fields without a NUL or with bytes after one, so encode has to give back
// the whole stored field and not only its text. The fixed seed makes a failure repeat.
TEST(Records, EveryByteSurvivesDecodeAndEncode) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::array<std::uint8_t, HierarchyRecord::kSize> h;
    std::array<std::uint8_t, ViewableRecord::kSize> v;
    for (auto& b : h) b = static_cast<std::uint8_t>(random());
    for (auto& b : v) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(HierarchyRecord::decode(h).encode(), h);
    EXPECT_EQ(ViewableRecord::decode(v).encode(), v);
  }
}

// The title's 41 bytes end where further_text begins, 65 + 41 = 106. A read up to the next NUL
// would run on into the X bytes.
TEST(Records, AFieldWithoutItsNulEndsAtItsRoom) {
  std::array<std::uint8_t, ViewableRecord::kSize> v{};
  std::memset(&v[65], 'T', 41);   // title: all 41 bytes, no NUL
  std::memset(&v[106], 'X', 61);  // the field after it
  const ViewableRecord vr = ViewableRecord::decode(v);
  EXPECT_EQ(vr.title.text(), std::string(41, 'T'));
}

// The sign of link picks the kind: 0 is a menu, below 0 an external program, above 0 a viewable.
// One non-zero hotspot word of the four is enough. A viewable takes its title from its own record,
// then from fallback_title, and ignores the hierarchy title even when both are empty; the other
// kinds print the hierarchy title.
TEST(Resolve, KindHotspotAndPrintedTitle) {
  struct Case {
    HierarchyRecord h;
    ViewableRecord v;
    EntryKind kind;
    bool hotspot;
    std::string title;
  };
  const std::vector<Case> cases = {
      {entry(0, "Main"), {}, EntryKind::kMenu, false, "Main"},
      {entry(0, "Main", {0, 0, 0, 1}), {}, EntryKind::kMenu, true, "Main"},
      {entry(-1, "Game"), {}, EntryKind::kExternalProgram, false, "Game"},
      {entry(INT32_MIN, "Game", {0, 9, 0, 0}), {}, EntryKind::kExternalProgram, true, "Game"},
      {entry(3, "ignored"), viewable(3, "Picture", "Fallback"), EntryKind::kViewable, false, "Picture"},
      {entry(3, "ignored", {1, 0, 0, 0}), viewable(3, "", "Fallback"), EntryKind::kViewable, true, "Fallback"},
      {entry(3, "ignored"), viewable(3, "", ""), EntryKind::kViewable, false, ""},
      {entry(0, ""), {}, EntryKind::kMenu, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.h.link) + " " + std::string(c.h.title.text()));
    const auto e = treeprt::resolve_entry(c.h, c.v);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.hotspot, c.hotspot);
    EXPECT_EQ(e.title, c.title);
  }
}

// Each test gets its own directory and must write its files under base() before it calls open(),
// which moves the opened reader out of the optional to the caller.
class ReaderFiles : public testing::Test {
 protected:
  std::string base() const { return dir_.file("APP"); }
  ApplicationFiles open() {
    auto f = ApplicationFiles::open_application_files(base());
    EXPECT_TRUE(f);
    return std::move(*f);
  }
  TempDir dir_;
};

// A read takes at most 109 characters; the rest of the line comes from the next call under the
// same line number. A line of exactly 109 fills the read before its line end is reached, so an
// empty piece follows, also numbered 1, while 108 characters give a single piece.
TEST_F(ReaderFiles, OutlineLinesComeWithoutTheirLineEndsAndInPiecesOf109) {
  struct Case {
    std::string raw;
    std::vector<std::string> lines;
    std::vector<std::uint32_t> line_numbers;
  };
  const std::string l108(108, 'a'), l109(109, 'b'), l120 = std::string(109, 'c') + std::string(11, 'd');
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"0001.\r\n0002..\r\n", {"0001.", "0002.."}, {1, 2}},
      {"0001.\r\n0002..", {"0001.", "0002.."}, {1, 2}},  // the last line has no line end
      {"0001.\n0002.\r\n", {"0001.", "0002."}, {1, 2}},   // a bare LF ends a line too
      {"0001.\r\n\x1A" "0002.\r\n", {"0001."}, {1}},      // Ctrl-Z ends the text
      {"0001.\r\n\r\n0002.\r\n", {"0001.", "", "0002."}, {1, 2, 3}},
      {l108 + "\r\n", {l108}, {1}},
      {l109 + "\r\n", {l109, ""}, {1, 1}},
      {l120 + "\r\nnext.\r\n", {std::string(109, 'c'), std::string(11, 'd'), "next."}, {1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.raw.substr(0, 20)) + " of " + std::to_string(c.raw.size()));
    AppFiles app;
    app.outline = c.raw;
    app.write(base());
    auto files = open();
    std::vector<std::string> got;
    std::vector<std::uint32_t> numbers;
    for (std::string line; files.next_outline_line(line);) {
      got.push_back(line);
      numbers.push_back(files.outline_line_number());
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(numbers, c.line_numbers);
  }
}

// A read that falls short prints the message and overwrites just the bytes it got; the rest of the
// buffer keeps the record read before. What is expected below therefore depends on the order of
// the reads.
TEST_F(ReaderFiles, HierarchyReadsByIndexAndKeepsWhatAShortReadDidNotDeliver) {
  AppFiles app;
  app.hierarchy = {entry(0, "first", {1, 2, 3, 4}), entry(-5, "second")};
  app.write(base());
  // A third record cut short: its first 110 bytes (link and four of the title's).
  HierarchyRecord third = entry(7, "THIRDxxxxx");
  const auto bytes = third.encode();
  testsupport::write_file(base() + ".qxh", testsupport::read_file(base() + ".qxh") +
                                                std::string(bytes.begin(), bytes.begin() + 110));
  auto files = open();

  // Beyond the end before anything was read: all zeros, a menu without title.
  EXPECT_EQ(stdout_of([&] { files.read_hierarchy_record(99'999); }), treeprt::kHierarchyReadMessage);
  EXPECT_EQ(files.hierarchy().encode(), HierarchyRecord{}.encode());

  // A failed read must not block later ones: index 1 right after 99 999 comes without a message,
  // and index 0 then takes the reader backwards.
  EXPECT_EQ(stdout_of([&] { files.read_hierarchy_record(1); }), "");
  EXPECT_EQ(files.hierarchy().title.text(), "second");
  EXPECT_EQ(stdout_of([&] { files.read_hierarchy_record(0); }), "");
  EXPECT_EQ(files.hierarchy().title.text(), "first");
  EXPECT_EQ(files.hierarchy().link, 0);
  files.read_hierarchy_record(1);  // the record after: read on where the stream stands
  EXPECT_EQ(files.hierarchy().title.text(), "second");
  files.read_hierarchy_record(0);

  // Index 5 lies beyond the end: record 0 stays whole.
  EXPECT_EQ(stdout_of([&] { files.read_hierarchy_record(5); }), treeprt::kHierarchyReadMessage);
  EXPECT_EQ(files.hierarchy().encode(), app.hierarchy[0].encode());

  // The cut record overwrites 110 bytes of record 0 and no more.
  EXPECT_EQ(stdout_of([&] { files.read_hierarchy_record(2); }), treeprt::kHierarchyReadMessage);
  EXPECT_EQ(files.hierarchy().link, 7);
  EXPECT_EQ(files.hierarchy().title.text(), "THIRt");  // "THIR" over "first"
  // The hotspot words start at byte 210, past the 110 delivered, so those of record 0 are still
  // there.
  EXPECT_EQ(files.hierarchy().hotspot, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
}

// Link n reads the record at byte (n - 1) x 228, and three things are checked: the read was whole,
// item_number equals the link, flag 40h is clear. Each failure prints the message once, and the
// later checks run even after an earlier one failed, on what the buffer then holds.
TEST_F(ReaderFiles, ViewableChecksPrintTheLinkageMessageOncePerFailedCheck) {
  AppFiles app;
  app.viewables = {viewable(1, "One"), viewable(2, "Twofold"), viewable(7, "Numbered seven"),
                   viewable(4, "Flagged", "", 0x40), viewable(5, "Both", "", 0xC0)};
  // The fifth record now says 9, and its flags C0h include 40h, so link 5 fails two checks.
  app.viewables[4].item_number = 9;
  app.write(base());
  // A sixth record cut short after its number and three bytes of its title.
  const auto six = viewable(6, "Six").encode();
  // The title starts at byte 65, so 68 bytes bring three of its letters, while the flags at 226 do
  // not arrive.
  testsupport::write_file(base() + ".qxv", testsupport::read_file(base() + ".qxv") +
                                               std::string(six.begin(), six.begin() + 68));
  auto files = open();

  struct Case {
    std::int32_t link;
    int messages;
    std::string title;  // what the buffer then holds
  };
  const std::vector<Case> cases = {
      {1, 0, "One"},  // bytes 0 to 227
      {3, 1, "Numbered seven"},    // item_number 7, not 3
      {4, 1, "Flagged"},           // flags 40h alone
      {5, 2, "Both"},              // number and flag
      {2, 0, "Twofold"},
      {6, 1, "Sixfold"},           // short read: "Six" over "Twofold"
      {8, 2, "Sixfold"},           // beyond the end: short read and number
      {INT32_MAX, 2, "Sixfold"},   // x 228 overflows 32 bits: past the end
      {(1 << 30) + 1, 2, "Sixfold"},  // wrapped to 32 bits it would be byte 0, record 1
      {5, 2, "Both"},
      {6, 2, "Sixh"},              // the flag of "Both" was not overwritten
      {1, 0, "One"},
  };
  // The cases share one reader and its buffer, so their order matters. Link 6 after 2 lays "Six"
  // over "Twofold" and finds clear flags, which makes one message; after 5 it lays "Six" over
  // "Both", and the flag left there adds a second.
  for (const auto& c : cases) {
    SCOPED_TRACE("link " + std::to_string(c.link));
    const std::string out = stdout_of([&] { files.read_viewable_record(c.link); });
    EXPECT_EQ(out, times(treeprt::kLinkageMessage, c.messages));
    EXPECT_EQ(files.viewable().title.text(), c.title);
  }
}

// The hierarchy record has to be read first, since its link says which viewable to fetch. The
// entry then draws on both buffers: kind and hotspot from the hierarchy record, title from the
// viewable.
TEST_F(ReaderFiles, BuffersStartAllZeroAndResolveUsesBoth) {
  AppFiles app;
  app.viewables = {viewable(1, "", "Only a fallback")};
  app.hierarchy = {entry(1, "not printed", {0, 0, 5, 0})};
  app.write(base());
  auto files = open();
  EXPECT_EQ(files.viewable().encode(), ViewableRecord{}.encode());
  files.read_hierarchy_record(0);
  files.read_viewable_record(files.hierarchy().link);
  const auto e = files.resolve_entry();
  EXPECT_EQ(e.kind, EntryKind::kViewable);
  EXPECT_TRUE(e.hotspot);
  EXPECT_EQ(e.title, "Only a fallback");
}

// Files are opened as .qxv, .qxh, .qxe, and the first one absent ends the attempt with a single
// message. Empty files are enough here, as opening does not depend on their contents.
TEST_F(ReaderFiles, OpensInItsOrderAndNamesTheFirstMissingFile) {
  struct Case {
    std::vector<std::string> present;
    std::string missing;  // "" when all three open
  };
  const std::vector<Case> cases = {
      {{}, ".qxv"},
      {{".qxh", ".qxe"}, ".qxv"},
      {{".qxv"}, ".qxh"},
      {{".qxv", ".qxe"}, ".qxh"},
      {{".qxv", ".qxh"}, ".qxe"},
      {{".qxv", ".qxh", ".qxe"}, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string name = dir.file("Mixed");
    for (const auto& ext : c.present) testsupport::write_file(name + ext, "");
    // Upper-case extensions are other files.
    for (const std::string ext : {".QXV", ".QXH", ".QXE"}) testsupport::write_file(name + ext, "");
    SCOPED_TRACE("missing " + c.missing);
    bool opened = false;
    const std::string out = stdout_of([&] { opened = ApplicationFiles::open_application_files(name).has_value(); });
    EXPECT_EQ(opened, c.missing.empty());
    EXPECT_EQ(out, c.missing.empty() ? "" : "Can't open " + name + c.missing + "\n\n");
  }
}

}  // namespace
