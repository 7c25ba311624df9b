// Program text on its way to a terminal. A name a program echoes ("Can't
// open <name>") comes from outside: an escape sequence in it would clear the
// screen or retitle the window. On a terminal, control characters are shown
// the way `cat -v` shows them; files and pipes get the bytes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace screen {

// `text` with every control character but CR, LF, TAB and BS made visible:
// C0 and DEL as ^X (ESC is ^[, DEL ^?), C1 as M-^X. In a UTF-8 locale
// (`utf8`) the C1 controls are U+0080-U+009F and stray bytes 80h-9Fh; other
// characters pass as they are.
std::string visible_controls(std::string_view text, bool utf8);

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8.
// Asked without changing this program's own locale, which stays "C".
bool locale_is_utf8();

}  // namespace screen
