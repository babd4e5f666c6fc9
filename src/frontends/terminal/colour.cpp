// The adapter's colours in terminal terms: the CGA/EGA RGB values, the ANSI colour numbers,
// the palettes of the graphics modes, and code page 437 characters as the terminal shows them.

#include "machine/colours.h"
#include "machine/cp437.h"
#include "frontends/terminal/terminal.h"

int term_ansi_colour(int pc) {
    // PC colour bits are blue 1, green 2, red 4; ANSI numbers have red 1, green 2, blue 4.
    return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2) | (pc & 8);
}

namespace {
// The levels of the 256-colour palette's 6 x 6 x 6 cube, and of its grey ramp (8, 18, ... 238).
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};
constexpr int GREY_FIRST = 232, GREY_STEPS = 24;

constexpr int distance2(const PcRgb& a, int r, int g, int b) {
    return (a.r - r) * (a.r - r) + (a.g - g) * (a.g - g) + (a.b - b) * (a.b - b);
}

// The nearest palette entry to `c` by distance in RGB; the cube wins a tie.
constexpr int nearest256(const PcRgb& c) {
    int best = 16, best_d = 1 << 30;
    for (int i = 0; i < 216; ++i) {
        const int d = distance2(c, CUBE_LEVELS[i / 36], CUBE_LEVELS[i / 6 % 6], CUBE_LEVELS[i % 6]);
        if (d < best_d) {
            best   = 16 + i;
            best_d = d;
        }
    }
    for (int k = 0; k < GREY_STEPS; ++k) {
        const int v = 8 + 10 * k;
        const int d = distance2(c, v, v, v);
        if (d < best_d) {
            best   = GREY_FIRST + k;
            best_d = d;
        }
    }
    return best;
}

struct Colour256Table {
    int index[16];
    Colour256Table() {
        for (int i = 0; i < 16; ++i) index[i] = nearest256(PC_RGBI[i]);
    }
};
}  // namespace

int term_colour256(int pc) {
    static const Colour256Table table;  // computed once, from the adapter's colours
    return table.index[pc & 15];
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
