// The graphics adapter layer: mode switching, the CGA palette and background, single pixels
// through the BIOS, and the print of the graphics screen as an ESC/P bit image.
// Pixel coordinates (x, y) from (0, 0) at the top left, y downwards. Calls only src/machine.
#pragma once

#include <cstddef>
#include <cstdint>

// The video state the layer keeps (all 16-bit, all 0 at program start).
struct VideoState {
    int16_t SAVED_MODE = 0;  // mode found by the last gfx_query_mode, the text mode to return to
    int16_t PALETTE    = 0;  // CGA palette, 0 or 1
    int16_t BACKGROUND = 0;  // CGA background colour, 0 to 15
    int16_t VIDEO_MODE = 0;  // mode the layer believes in force

    // The largest pixel coordinates of limits_mode: every pixel of a picture is clipped to
    // them, so the geometry is looked up once per mode, not twice per pixel.
    bool limits_known   = false;
    int16_t limits_mode = 0;
    int limits_last_x   = 0;
    int limits_last_y   = 0;
};
extern VideoState g_video;

void gfx_reset(void);  // program-start state of g_video

// graphics.cpp
int16_t gfx_query_mode(void);
int16_t gfx_set_mode(int16_t mode);
int16_t gfx_set_palette(int16_t palette);
int16_t gfx_set_background(int16_t colour);
int16_t gfx_put_pixel(int16_t x, int16_t y, int16_t colour);
int16_t gfx_get_pixel(int16_t x, int16_t y);
// A block of pixels given as rows of dots from its top left corner: the same as
// gfx_put_pixel(x + j, y + r, dots[r * stride + j]) for every column j from the left, each from
// its bottom row r = rows - 1 up to r = 0 (the order of a plot). A block inside the screen is one
// call of the machine.
void gfx_put_dot_block(int16_t x, int16_t y, int columns, int rows, const uint8_t* dots, size_t stride);
// The same as colours[i] = gfx_get_pixel(x, y_first + i) for i from 0 to count - 1: a column of
// the picture read downwards in one call.
void gfx_get_pixels_down(int16_t x, int16_t y_first, uint8_t* colours, int count);
// The same for `columns` columns from x rightwards, one after another: colours[j * count + i] =
// gfx_get_pixel(x + j, y_first + i).
void gfx_get_columns_down(int16_t x, int columns, int16_t y_first, int count, uint8_t* colours);
int16_t gfx_print_screen(void);
int16_t prn_put(int16_t byte);

// Geometry of a mode the program plots in (the mode table, machine/video_modes.h): columns and
// rows (320 or 640, 200 or 350); 0 for any other mode.
int gfx_mode_columns(int mode);
int gfx_mode_rows(int mode);
// The geometry the layer works in for VIDEO_MODE, which clamping, printing and picture files
// use: that of the table, or mode 14's (640 x 200) for a mode the program does not plot in.
int gfx_columns(void);
int gfx_rows(void);
// Whether the mode in force shows the CGA palette and background: the four-colour mode 4, the
// only one in which the program sets them.
bool gfx_cga_colours(void);

// Drops the text cells shown over the picture, so the picture shows whole again.
void gfx_clear_text_overlay(void);
