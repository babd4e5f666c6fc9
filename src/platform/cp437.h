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
