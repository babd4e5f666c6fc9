// The adapter's colours: the RGBI table and the colours of each graphics mode.
#include "platform/colours.h"

const PcRgb PC_RGBI[16] = {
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
static_assert(sizeof PC_RGBI / sizeof PC_RGBI[0] == 16);

namespace {
// The three foreground colours of the CGA four-colour mode, by palette. Both are in low
// intensity: the BIOS call that sets the background (0 to 15) also clears the intensity bit, and
// the program always makes it after choosing the palette.
constexpr uint8_t CGA_PALETTES[2][3] = {
    {2, 4, 6},  // palette 0: green, red, brown
    {3, 5, 7},  // palette 1: cyan, magenta, light grey (the palette's "white")
};
}  // namespace

void pc_mode_colours(int mode, int cga_palette, int cga_background, uint8_t out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = 0;
    switch (mode) {
        case 4: {
            const uint8_t* p = CGA_PALETTES[cga_palette & 1];
            out[0]           = uint8_t(cga_background & 15);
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
