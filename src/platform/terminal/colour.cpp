// The adapter's colours in terminal terms: the CGA/EGA RGB values, the ANSI colour numbers,
// the palettes of the graphics modes, and code page 437 characters both ways.
#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/terminal/terminal.h"

const TermRgb TERM_PC_RGB[16] = {
    //  r     g     b        PC colour
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xAA},  // 1 blue
    {0x00, 0xAA, 0x00},  // 2 green
    {0x00, 0xAA, 0xAA},  // 3 cyan
    {0xAA, 0x00, 0x00},  // 4 red
    {0xAA, 0x00, 0xAA},  // 5 magenta
    {0xAA, 0x55, 0x00},  // 6 brown
    {0xAA, 0xAA, 0xAA},  // 7 light grey
    {0x55, 0x55, 0x55},  // 8 dark grey
    {0x55, 0x55, 0xFF},  // 9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 white
};

int term_ansi_colour(int pc) {
    // PC colour bits are blue 1, green 2, red 4; ANSI numbers have red 1, green 2, blue 4.
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
}

// The three foreground colours of the CGA four-colour mode, by palette.
constexpr uint8_t CGA_PALETTES[2][3] = {
    {2, 4, 6},  // palette 0: green, red, brown
    {3, 5, 7},  // palette 1: cyan, magenta, light grey
};

void term_mode_colours(int mode, int cga_palette, int cga_background, uint8_t out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = 0;
    switch (mode) {
        case 4: {
            const uint8_t* p = CGA_PALETTES[cga_palette & 1];
            out[0] = uint8_t(cga_background & 15);
            for (int i = 0; i < 3; ++i) out[i + 1] = p[i];
            break;
        }
        case 6:
            out[1] = 15;  // the BIOS sets a bright white foreground for this mode
            break;
        default:
            for (int i = 0; i < 16; ++i) out[i] = uint8_t(i);
            break;
    }
}

void term_mode_palette(int mode, int cga_palette, int cga_background, TermRgb out[16]) {
    uint8_t pc[16];
    term_mode_colours(mode, cga_palette, cga_background, pc);
    for (int i = 0; i < 16; ++i) out[i] = TERM_PC_RGB[pc[i]];
}

std::string term_cell_utf8(uint8_t ch) {
    if (ch == 0) return " ";
    return cp437_utf8(ch);
}

namespace {
// Code points of bytes 0x80-0xFF and the control-range symbols, sorted for lookup.
struct Reverse {
    std::array<std::pair<char32_t, uint8_t>, 256> entries{};
    Reverse() {
        for (int i = 0; i < 256; ++i) entries[i] = {CP437_TO_UNICODE[i], uint8_t(i)};
        std::sort(entries.begin(), entries.end());
    }
};
}  // namespace

uint8_t term_cp437_from_unicode(char32_t cp) {
    if (cp > 0 && cp < 0x7F) return uint8_t(cp);
    if (cp == 0xA0) return 0xFF;  // no-break space
    static const Reverse rev;
    auto it = std::lower_bound(rev.entries.begin(), rev.entries.end(),
                               std::pair<char32_t, uint8_t>{cp, 0});
    // Control characters are keys of their own; a typed symbol maps to a printable byte only.
    if (it != rev.entries.end() && it->first == cp && it->second >= 0x80) return it->second;
    return 0;
}
