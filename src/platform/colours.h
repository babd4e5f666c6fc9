// The colours the emulated display adapter shows: the 16 RGBI colours of a standard colour
// monitor, and which of them each pixel value of a graphics mode shows as. Front ends and the
// picture tools draw with these, so a picture looks the same on the screen and in a PNG.
#pragma once

#include <cstdint>

struct PcRgb {
    uint8_t r, g, b;
    bool operator==(const PcRgb&) const = default;
};

// The 16 colours by PC colour number (blue 1, green 2, red 4, intensity 8; colour 6 brown).
extern const PcRgb PC_RGBI[16];

// The PC colour numbers of pixel values 0 to 15 in graphics mode `mode` (4, 6, 13, 14, 16):
// mode 4 shows the background register and the three colours of the CGA palette (low intensity,
// as the background call leaves them), mode 6 black and bright white, the EGA modes the 16
// colours. Values a mode cannot hold are black.
void pc_mode_colours(int mode, int cga_palette, int cga_background, uint8_t out[16]);
