// The colours the emulated display adapter shows: the 16 RGBI colours of a standard colour
// monitor, the two palettes of the CGA four-colour mode, and which of them each pixel value of a
// graphics mode shows as. Front ends and the picture tools draw with these, so a picture looks the
// same on the screen, in a window, in a browser and in a PNG.
#pragma once

#include <cstdint>
#include <iterator>

#include "machine/video_modes.h"

struct PcRgb {
    uint8_t r, g, b;
    bool operator==(const PcRgb&) const = default;
};

// The 16 colours by PC colour number (blue 1, green 2, red 4, intensity 8; colour 6 brown), also
// the EGA's power-on palette.
inline constexpr PcRgb PC_RGBI[] = {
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
static_assert(std::size(PC_RGBI) == 16, "16 RGBI colours");

// The PC colours of values 1 to 3 of the CGA four-colour mode, by palette. Both are in low
// intensity: the BIOS call that sets the background (0 to 15) also clears the intensity bit, and
// the program always makes it after choosing the palette.
inline constexpr uint8_t PC_CGA_PALETTES[2][3] = {
    {2, 4, 6},  // palette 0: green, red, brown
    {3, 5, 7},  // palette 1: cyan, magenta, light grey (the palette's "white")
};

// The colour the black-and-white mode shows for value 1: the BIOS sets a bright white foreground.
inline constexpr uint8_t PC_MONO_FOREGROUND = 15;

// The PC colour numbers of pixel values 0 to 15 in graphics mode `mode`, by the mode's entry in
// the mode table: the CGA mode shows the background register (0 to 15) and the colours of
// palette `cga_palette & 1`, the black-and-white mode black and bright white, the others (and a
// mode outside the table) value v as colour v. Values a mode cannot hold are black.
constexpr void pc_mode_colours(int mode, int cga_palette, int cga_background, uint8_t out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = 0;
    const PcVideoMode* m = pc_video_mode(mode);
    switch (m != nullptr ? m->colours : PC_SHOWS_RGBI) {
        case PC_SHOWS_CGA:
            out[0] = uint8_t(cga_background & 15);
            for (int i = 0; i < 3; ++i) out[i + 1] = PC_CGA_PALETTES[cga_palette & 1][i];
            break;
        case PC_SHOWS_MONO:
            out[1] = PC_MONO_FOREGROUND;
            break;
        case PC_SHOWS_RGBI:
            for (int i = 0; i < 16; ++i) out[i] = uint8_t(i);
            break;
    }
}

// The same as RGB colours: what pixel values 0 to 15 of `mode` look like.
constexpr void pc_mode_rgb(int mode, int cga_palette, int cga_background, PcRgb out[16]) {
    uint8_t colours[16] = {};
    pc_mode_colours(mode, cga_palette, cga_background, colours);
    for (int i = 0; i < 16; ++i) out[i] = PC_RGBI[colours[i]];
}
