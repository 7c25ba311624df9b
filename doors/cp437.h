// The one code page 437 table of the screen path: every byte 00h-FFh as the
// IBM PC drew it (control bytes included), as Unicode. Files and the printer
// never go through here; they get the bytes unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace doors {

// The glyph of `byte` (00h, the blank cell of a cleared PC screen, is U+0020).
char32_t cp437_code_point(std::uint8_t byte) noexcept;

// Appends the UTF-8 form of `c` (a character of the Basic Multilingual Plane,
// as every glyph of the screen is) to `out`.
void append_utf8(std::string& out, char32_t c);

// Appends the UTF-8 form of `byte`'s glyph to `out`.
void append_cp437_utf8(std::string& out, std::uint8_t byte);

}  // namespace doors
