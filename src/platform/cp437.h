// Code page 437, the character set of the PC text screen, as Unicode: what a front end or a test
// shows for each character byte of text video memory.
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
