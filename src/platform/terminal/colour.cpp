// The adapter's colours in terminal terms: the CGA/EGA RGB values, the ANSI colour numbers,
// the palettes of the graphics modes, and code page 437 characters both ways.
#include <algorithm>
#include <array>

#include "platform/colours.h"
#include "platform/cp437.h"
#include "platform/terminal/terminal.h"

int term_ansi_colour(int pc) {
    // PC colour bits are blue 1, green 2, red 4; ANSI numbers have red 1, green 2, blue 4.
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
}

void term_mode_colours(int mode, int cga_palette, int cga_background, uint8_t out[16]) {
    pc_mode_colours(mode, cga_palette, cga_background, out);
}

void term_mode_palette(int mode, int cga_palette, int cga_background, TermRgb out[16]) {
    pc_mode_rgb(mode, cga_palette, cga_background, out);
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
    auto it = std::lower_bound(rev.entries.begin(), rev.entries.end(), std::pair<char32_t, uint8_t>{cp, 0});
    // Control characters are keys of their own; a typed symbol maps to a printable byte only.
    if (it != rev.entries.end() && it->first == cp && it->second >= 0x80) return it->second;
    return 0;
}
