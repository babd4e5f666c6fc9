// The graphics modes of the emulated display adapter, in one table: the geometry of the plane,
// the bits a pixel keeps, how its values show as colours, and the line of the set-up dialog that
// offers it. The machine, the graphics layer, picture files, the dialogs, the tools and the front
// ends all read this table; nothing else writes these facts down.
// Pixels (x, y) from (0, 0) at the top left, y downwards.
#pragma once

#include <cstdint>
#include <iterator>

// How the pixel values of a mode show (pc_mode_colours in colours.h turns this into colours).
enum PcModeColours : uint8_t {
    PC_SHOWS_CGA,   // value 0 the background register, 1 to 3 the chosen CGA palette
    PC_SHOWS_MONO,  // value 0 black, 1 bright white
    PC_SHOWS_RGBI,  // value v the PC colour v of the 16
};

struct PcVideoMode {
    uint8_t number;          // BIOS video mode number
    int16_t columns;         // pixel columns (the last x is columns - 1)
    int16_t rows;            // pixel rows (the last y is rows - 1)
    uint8_t colour_mask;     // the bits of a written value a pixel keeps; colour_mask + 1 colours
    PcModeColours colours;   // how the values show
    bool ega;                // needs an EGA adapter
    bool cga_register;       // the palette and background calls reach the CGA colour register
    const char* name;        // how the tools name it
    const char* setup_line;  // how the set-up dialog offers it; nullptr: the program never plots in it
};

// Every graphics mode the machine has a plane for, by mode number. The program plots in the five
// with a set-up line; the set-up dialog offers them in this order as the choices 1 to 5, each on
// a line "        N = " and its set-up line. Any other mode number (the text modes 0 to 3 and 7
// among them) has no plane.
// clang-format off
constexpr PcVideoMode PC_VIDEO_MODES[] = {
 // mode cols rows mask  colours        EGA    CGA reg  name                              set-up line
    { 4, 320, 200, 0x03, PC_SHOWS_CGA,  false, true,    "CGA 320 x 200, four colours",    "320 X 200, 4-colors"},
    { 5, 320, 200, 0x03, PC_SHOWS_RGBI, false, true,    "CGA 320 x 200, grey",            nullptr},
    { 6, 640, 200, 0x01, PC_SHOWS_MONO, false, false,   "CGA 640 x 200, black and white", "640 X 200, Black/White"},
    {13, 320, 200, 0x0F, PC_SHOWS_RGBI, true,  false,   "EGA 320 x 200, 16 colours",      "320 X 200, 16-color"},
    {14, 640, 200, 0x0F, PC_SHOWS_RGBI, true,  false,   "EGA 640 x 200, 16 colours",      "640 X 200, 16-color"},
    {15, 640, 350, 0x03, PC_SHOWS_RGBI, true,  true,    "EGA 640 x 350, monochrome",      nullptr},
    {16, 640, 350, 0x0F, PC_SHOWS_RGBI, true,  true,    "EGA 640 x 350, 16 colours",      "640 X 350, 16-color"},
};
// clang-format on
static_assert(std::size(PC_VIDEO_MODES) == 7, "seven graphics modes");

// The largest geometry of the table: the plane the machine holds.
constexpr int pc_video_modes_largest(int16_t PcVideoMode::*field) {
    int largest = 0;
    for (const PcVideoMode& m : PC_VIDEO_MODES) largest = m.*field > largest ? m.*field : largest;
    return largest;
}
constexpr int PC_PLANE_WIDTH  = pc_video_modes_largest(&PcVideoMode::columns);  // 640
constexpr int PC_PLANE_HEIGHT = pc_video_modes_largest(&PcVideoMode::rows);     // 350

// The table entry of mode `number`, or nullptr when the mode has no plane.
constexpr const PcVideoMode* pc_video_mode(int number) {
    for (const PcVideoMode& m : PC_VIDEO_MODES) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

// Whether the program plots in `mode`: the five with a set-up line.
constexpr bool pc_is_plot_mode(const PcVideoMode& mode) { return mode.setup_line != nullptr; }

// The entry of a mode the program plots in, or nullptr.
constexpr const PcVideoMode* pc_plot_mode(int number) {
    const PcVideoMode* m = pc_video_mode(number);
    return m != nullptr && pc_is_plot_mode(*m) ? m : nullptr;
}

// The modes the program plots in, as the set-up dialog numbers them.
constexpr int PC_PLOT_MODE_COUNT = 5;
// The mode of set-up choice `choice` (1 to PC_PLOT_MODE_COUNT), or nullptr.
constexpr const PcVideoMode* pc_plot_mode_choice(int choice) {
    int n = 0;
    for (const PcVideoMode& m : PC_VIDEO_MODES) {
        if (pc_is_plot_mode(m) && ++n == choice) return &m;
    }
    return nullptr;
}

namespace pc_video_modes_check {
constexpr bool table_is_sound(void) {
    int plot_modes = 0;
    for (const PcVideoMode& m : PC_VIDEO_MODES) {
        // A mask is a run of low bits, so the values 0 to colour_mask are exactly those kept.
        if ((m.colour_mask & (m.colour_mask + 1)) != 0) return false;
        if (m.colours == PC_SHOWS_CGA && m.colour_mask != 0x03) return false;
        if (m.colours == PC_SHOWS_MONO && m.colour_mask != 0x01) return false;
        if (pc_is_plot_mode(m)) ++plot_modes;
    }
    return plot_modes == PC_PLOT_MODE_COUNT;
}
static_assert(table_is_sound(), "masks, colours and set-up choices of the mode table");
}  // namespace pc_video_modes_check
