// The screen renderer: the emulated PC's screen as an RGB frame, the way its monitor showed it.
// Independent of any window system; the window front end and the browser page each keep a
// RenderState of their own and move its pixels. Frame coordinates are dots (x, y) from the top
// left; text cells (row, col) as in pc.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/colours.h"
#include "machine/pc.h"

// ---------------------------------------------------------------------------------------------
// Geometry. The frame is 640 dots wide; 350 lines in text mode and in the 350-line graphics
// modes, 400 in the 200-line modes (each picture row shown twice, each pixel of a 320-pixel mode
// two dots wide), so that every picture pixel is a whole block of dots and a display scaling the
// frame to 4:3 scales the picture as its own geometry would.
// ---------------------------------------------------------------------------------------------
constexpr int RENDER_CELL_W     = 8;                             // dots per text cell
constexpr int RENDER_CELL_H     = 14;                            // lines per text cell (the EGA text font)
constexpr int RENDER_CELL_H_16  = 16;                            // over a 200-line picture (the 8 x 16 face)
constexpr int RENDER_WIDTH      = PC_TEXT_COLS * RENDER_CELL_W;  // 640
constexpr int RENDER_TEXT_LINES = PC_TEXT_ROWS * RENDER_CELL_H;  // 350
constexpr int RENDER_MAX_LINES  = 400;

// The code page 437 font, 8 x 14, one byte per line, bit 7 the leftmost dot; character 0 is
// blank. Generated at build time from a console font of the system (make_font.py).
extern const uint8_t RENDER_FONT[256][RENDER_CELL_H];
// The same face 8 x 16, for the 16-line cells over a 200-line picture (its box characters reach
// the top and bottom of the taller cell).
extern const uint8_t RENDER_FONT_16[256][RENDER_CELL_H_16];
// The character each glyph was taken for (CP437_TO_UNICODE, as the generator read it).
extern const char32_t RENDER_FONT_UNICODE[256];

// ---------------------------------------------------------------------------------------------
// What the renderer reads: the machine's screen. render_screen_from_pc() fills it from g_pc;
// tests fill it by hand.
// ---------------------------------------------------------------------------------------------
struct RenderScreen {
    int plane_width, plane_height;           // of the graphics mode in force; 0 in a text mode
    const uint8_t* text;                     // text video memory, PC_TEXT_BYTES
    const bool* overlay;                     // cells shown over the picture (graphics modes)
    const uint8_t (*plane)[PC_PLANE_WIDTH];  // graphics pixels, masked to the mode's bits
    uint8_t colours[16];                     // PC colour (0-15) of each pixel value
    uint8_t cursor_row, cursor_col;          // BIOS cursor; off the screen hides it
    uint8_t cursor_start, cursor_end;        // its scan lines, as set with BIOS function 01h
};
RenderScreen render_screen_from_pc(void);

// ---------------------------------------------------------------------------------------------
// The frame and what a consumer keeps of what it has drawn.
// ---------------------------------------------------------------------------------------------
struct RenderRect {
    int x, y, w, h;
    bool operator==(const RenderRect&) const = default;
};

struct RenderFrame {
    int width, height;
    // width x height dots, row by row; each dot is four bytes in memory: red, green, blue, 255
    // (the byte order of SDL_PIXELFORMAT_RGBA32 and of a canvas ImageData).
    std::vector<uint32_t> dots;
};

struct RenderState {
    RenderFrame frame;
    std::vector<RenderRect> dirty;  // what the last render_update changed (frame dots)
    // What the frame shows.
    bool drawn;  // false: nothing yet, the next update draws everything
    int plane_width, plane_height;
    uint8_t colours[16];
    uint8_t text[PC_TEXT_BYTES];
    bool overlay[PC_TEXT_ROWS * PC_TEXT_COLS];
    std::vector<uint8_t> plane;  // plane_height x plane_width pixel values as drawn
    int cursor_cell;             // cell drawn with the cursor lit, -1 none
    int cursor_shown;            // cell the cursor blinks in, lit or dark; -1 hidden
    int cursor_first, cursor_last;
    bool blink_on;      // phase of blinking characters as drawn
    bool any_blinking;  // some cell drawn has the blink bit
};

// Forget everything drawn: the next update draws the whole frame.
void render_reset(RenderState* st);
// Brings the frame up to `scr` at time `now_ms` (the cursor and blinking characters blink as
// the PC's did: the cursor 8 of every 16 fields at 60 fields a second, characters 16 of 32).
// Only what differs from what the state has drawn is drawn again; the rectangles go into
// `st->dirty`. Returns true when any dot may have changed.
bool render_update(RenderState* st, const RenderScreen& scr, uint64_t now_ms);
// Milliseconds from `now_ms` until blinking changes the frame drawn; -1 when nothing blinks.
int render_next_blink_ms(const RenderState* st, uint64_t now_ms);

// ---------------------------------------------------------------------------------------------
// Pieces, for consumers and tests.
// ---------------------------------------------------------------------------------------------
// Frame lines for a mode of `plane_height` rows (0: text mode).
int render_frame_lines(int plane_height);
// Lines of a text cell in a frame of `frame_lines` (14, or 16 in a 400-line frame).
int render_cell_lines(int frame_lines);
// The lines of the glyph of `ch` in a cell of `cell_lines`: RENDER_FONT_16's in a 16-line cell,
// else RENDER_FONT's.
const uint8_t* render_glyph(uint8_t ch, int cell_lines);
// The picture pixel a frame dot shows, for a mode of the given geometry.
void render_plane_at(int plane_width, int plane_height, int x, int y, int* px, int* py);
// The cursor's lines in a 14-line cell, from the BIOS start and end lines: values within 0-7
// are those of an 8-line cell (6-7 is the underline) and map as the EGA's cursor emulation
// does (lines 4-7 to 9-12); start bit 5 or start above end hides it. False when hidden.
bool render_cursor_lines(uint8_t start, uint8_t end, int* first, int* last);
bool render_cursor_phase(uint64_t now_ms);  // the cursor is lit
bool render_blink_phase(uint64_t now_ms);   // blinking characters show their foreground
// The dot as its four bytes, and as a colour.
PcRgb render_dot(const RenderFrame& f, int x, int y);
uint32_t render_pack(PcRgb c);
