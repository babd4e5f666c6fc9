// Code page 437, the character set of the PC text screen, as Unicode: what a front end or a test
// shows for each character byte of text video memory, and the byte of a character typed as UTF-8.
#pragma once

#include <cstdint>
#include <string>

// cp437.cpp
// Code 0 maps to a blank; 1 to 31 and 127 map to the glyphs the PC shows for them.
extern const char32_t (&CP437_TO_UNICODE)[256];
// The character `ch` as UTF-8.
std::string cp437_utf8(uint8_t ch);
// The byte a typed Unicode character is on the PC keyboard: ASCII 1 to 126 as it is, a symbol of
// the upper half its byte (no-break space 0xFF); 0 when code page 437 has none. The glyphs of
// the control codes are not typed characters: they give 0 too.
uint8_t cp437_from_unicode(char32_t cp);
// One character of NUL-terminated UTF-8 text at `s`: the bytes it takes (0 at the end of the
// text), *cp its code point, or 0 when those bytes are no whole character (a stray byte, or a
// sequence cut short: the bytes up to the one that breaks it).
size_t utf8_next(const char* s, char32_t* cp);
// Code page 437 text for a host's output (the program's last words): UTF-8, line ends and tabs
// kept, every other control character dropped (the bell has rung already).
std::string cp437_text_utf8(const std::string& text);
