// An input script in words: what `appfiles script` prints.
#include <gtest/gtest.h>

#include <string>

#include "examples/recording_words.h"
#include "tests/support/run.h"

namespace {

// Turns recorded input into words and checks the result: key codes become names, and script steps
// become numbered lines, with a press and its release merged into one click. The first two tests
// call the library directly; the last runs the built program for its exit code and both output
// streams.
TEST(ScriptWords, KeysByTheirNames) {
  struct Case {
    unsigned code;
    const char* name;
  };
  // The scan code sits in the high byte and the ASCII code in the low one, so scan 15 with 9 is
  // Tab and with 0 is Shift+Tab.
  for (const Case& c : {Case{15 << 8 | 9, "Tab"}, Case{15 << 8, "Shift+Tab"}, Case{28 << 8 | 13, "Enter"},
                        Case{1 << 8 | 27, "Escape"}, Case{72 << 8, "Up"}, Case{68 << 8, "F10"},
                        Case{141 << 8, "Ctrl+Up"}, Case{16 << 8 | 'q', "\"q\""}, Case{57 << 8 | ' ', "Space"},
                        Case{33 << 8, "Alt+F"}, Case{30 << 8 | 1, "Ctrl+A"}, Case{200, "ASCII 200 scan 0"}}) {
    EXPECT_EQ(appfiles::key_name(c.code), c.name) << c.code;
  }
}

// The form's bottom row, as a text dump has it (row 23 of 25).
std::string dump_with_buttons() {
  std::string dump;
  for (int row = 0; row < 25; ++row) {
    // Both branches give 80 characters: 41 blanks put Generate at columns 41 to 48 and Defaults at
    // 61 to 68.
    dump += row == 23 ? std::string(41, ' ') + "Generate    Undo    Defaults   Escape  " : std::string(80, ' ');
    dump += "\n";
  }
  return dump;
}

TEST(ScriptWords, StepsInWords) {
  struct Case {
    const char* what;
    std::string script;
    std::string words;
  };
  // A cell is 8 x 8 pixels, so 364, 188 is column 45, row 23. A merged click carries the line
  // number of its press, and blank script lines are counted too.
  const std::vector<Case> cases = {
      {"comments where they stand, waits in a terminal's time",
       "# recorded from dispset, screen 80 x 25, 2026-12-30 22:00:00 UTC\npolls 5\nkey 9 15\n\npolls 40\n"
       "# by hand\npolls 62\npolls 400  # a wait\n",
       "# recorded from dispset, screen 80 x 25, 2026-12-30 22:00:00 UTC\nline 2: wait 5 reads\nline 3: Tab\n"
       "line 5: wait 40 reads\n# by hand\nline 7: wait about 0.3 s (62 reads)\nline 8: wait about 14.4 s (400 reads)\n"},
      {"a press and its release, past the reads between: one click, named from the dump",
       "mouse 364 188 1\npolls 3\nmouse 364 188 0\nmouse 532 188 2\nmouse 532 188 0\n",
       "line 1: click at column 45 row 23 (Generate)\nline 4: right click at column 66 row 23 (Defaults)\n"},
      {"a press that moves before its release; a blank cell names nothing",
       "mouse 4 4 0\nmouse 300 188 1\nmouse 340 188 1\nmouse 340 188 1\nmouse 340 188 0\n",
       "line 1: pointer to column 0 row 0\nline 2: press at column 37 row 23\nline 3: drag to column 42 row 23\n"
       "line 4: drag to column 42 row 23 (again)\nline 5: release at column 42 row 23 (Generate)\n"},
      {"the shift state by its flags", "shift 8\nshift 10\nshift 0\n",
       "line 1: shift: Alt\nline 2: shift: Left Shift+Alt\nline 3: shift: none\n"},
  };
  for (const Case& c : cases) {
    const appfiles::ScriptWords w = appfiles::script_in_words(c.script, dump_with_buttons());
    // The message, and with it *w.error, is evaluated only when the check fails, that is when an
    // error is held.
    EXPECT_FALSE(w.error) << c.what << ": " << *w.error;
    EXPECT_EQ(w.words, c.words) << c.what;
  }
}

TEST(ScriptWords, AMalformedScriptIsNamedByItsLine) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("s"), "key 9 15\nmouse 10 900 0\n");
  const auto r = testsupport::run(testsupport::bin("appfiles"), {"script", dir.file("s")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "appfiles: " + dir.file("s") + ":2: y 900 is out of range 0..199\n");
}

}  // namespace
