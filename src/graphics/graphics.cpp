// The graphics adapter layer over the emulated PC's BIOS video and DOS printer services: modes,
// the CGA palette and background, single pixels, and the print of the graphics screen.
// Pixel coordinates (x, y) from (0, 0) at the top left, y downwards.
#include "graphics/graphics.h"

#include <cstdint>

#include "machine/pc.h"
#include "machine/video_modes.h"

VideoState g_video = {};

void gfx_reset(void) { g_video = VideoState{}; }

namespace {

// Whether the palette and background calls leave the CGA colour register alone in the mode in
// force (the mode table's column; the text modes, without an entry, reach it).
bool colour_registers_ignored(void) {
    const PcVideoMode* m = pc_video_mode(g_video.VIDEO_MODE);
    return m != nullptr && !m->cga_register;
}

constexpr uint8_t ESC   = 27;
constexpr int BAND_ROWS = 4;
constexpr int LINE_DOTS = 640;

// The mode whose geometry the layer works in: VIDEO_MODE, or for a mode the program does not plot
// in mode 14's 640 x 200, the widest low-resolution screen, so clamping, printing and picture
// files stay within the plane.
constexpr int WIDE_LOW_MODE = 14;
static_assert(pc_plot_mode(WIDE_LOW_MODE)->columns == PC_PLANE_WIDTH, "mode 14 is a 640-column mode");
const PcVideoMode& working_mode(void) {
    const PcVideoMode* m = pc_plot_mode(g_video.VIDEO_MODE);
    return m != nullptr ? *m : *pc_plot_mode(WIDE_LOW_MODE);
}
}  // namespace

int gfx_columns(void) { return working_mode().columns; }
int gfx_rows(void) { return working_mode().rows; }

bool gfx_cga_colours(void) {
    const PcVideoMode* m = pc_video_mode(g_video.VIDEO_MODE);
    return m != nullptr && m->colours == PC_SHOWS_CGA;
}

int gfx_mode_columns(int mode) {
    const PcVideoMode* m = pc_plot_mode(mode);
    return m != nullptr ? m->columns : 0;
}

int gfx_mode_rows(int mode) {
    const PcVideoMode* m = pc_plot_mode(mode);
    return m != nullptr ? m->rows : 0;
}

int16_t gfx_query_mode(void) {
    g_video.SAVED_MODE = pc_bios_get_mode();
    return g_video.SAVED_MODE;
}

int16_t gfx_set_mode(int16_t mode) {
    g_video.VIDEO_MODE = mode;
    pc_bios_set_mode(static_cast<uint8_t>(mode));
    return 0;
}

int16_t gfx_set_palette(int16_t palette) {
    if (colour_registers_ignored()) return 0;
    g_video.PALETTE = palette;
    pc_bios_set_colour(1, static_cast<uint8_t>(palette));
    return 0;
}

int16_t gfx_set_background(int16_t colour) {
    if (colour_registers_ignored()) return 0;
    g_video.BACKGROUND = colour;
    pc_bios_set_colour(0, static_cast<uint8_t>(colour));
    return 0;
}

namespace {
struct PixelLimits {
    int last_x, last_y;
};

// The largest coordinates of the mode in force, looked up again only when the mode changes.
PixelLimits pixel_limits(void) {
    if (!g_video.limits_known || g_video.limits_mode != g_video.VIDEO_MODE) {
        g_video.limits_last_x = gfx_columns() - 1;
        g_video.limits_last_y = gfx_rows() - 1;
        g_video.limits_mode   = g_video.VIDEO_MODE;
        g_video.limits_known  = true;
    }
    return {g_video.limits_last_x, g_video.limits_last_y};
}
}  // namespace

int16_t gfx_put_pixel(int16_t x, int16_t y, int16_t colour) {
    const PixelLimits lim = pixel_limits();
    int cx                = x < 0 ? 0 : (x > lim.last_x ? lim.last_x : x);
    int cy                = y < 0 ? 0 : (y > lim.last_y ? lim.last_y : y);
    pc_bios_write_dot(static_cast<uint16_t>(cx), static_cast<uint16_t>(cy), static_cast<uint8_t>(colour));
    return 0;
}

void gfx_put_dot_block(int16_t x, int16_t y, int columns, int rows, const uint8_t* dots, size_t stride) {
    if (columns <= 0 || rows <= 0) return;
    const PixelLimits lim = pixel_limits();
    if (x >= 0 && x + columns - 1 <= lim.last_x && y >= 0 && y + rows - 1 <= lim.last_y) {
        pc_write_dot_block(x, y, columns, rows, dots, stride);
        return;
    }
    // A block reaching off the screen: pixel by pixel, clamped like any other, in the order a
    // plot draws them, so that where clamped pixels pile up the same one is left.
    for (int j = 0; j < columns; ++j)
        for (int r = rows - 1; r >= 0; --r)
            gfx_put_pixel(static_cast<int16_t>(x + j), static_cast<int16_t>(y + r),
                          dots[static_cast<size_t>(r) * stride + static_cast<size_t>(j)]);
}

int16_t gfx_get_pixel(int16_t x, int16_t y) {
    // Negative coordinates reach the BIOS as large unsigned ones, which read as 0.
    return pc_bios_read_dot(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

void gfx_get_pixels_down(int16_t x, int16_t y_first, uint8_t* colours, int count) {
    if (count <= 0) return;
    if (x >= 0 && y_first >= 0 && y_first + count - 1 <= INT16_MAX) {
        pc_bios_read_dots_down(static_cast<uint16_t>(x), y_first, colours, count);
        return;
    }
    // Coordinates that wrap as 16-bit values: pixel by pixel.
    for (int i = 0; i < count; ++i)
        colours[i] = static_cast<uint8_t>(gfx_get_pixel(x, static_cast<int16_t>(y_first + i)));
}

void gfx_get_columns_down(int16_t x, int columns, int16_t y_first, int count, uint8_t* colours) {
    if (columns <= 0 || count <= 0) return;
    if (x >= 0 && x + columns - 1 <= INT16_MAX && y_first >= 0 && y_first + count - 1 <= INT16_MAX) {
        pc_read_dot_block_down(static_cast<uint16_t>(x), y_first, columns, count, colours);
        return;
    }
    for (int j = 0; j < columns; ++j)
        gfx_get_pixels_down(static_cast<int16_t>(x + j), y_first, colours + static_cast<size_t>(j) * count,
                            count);
}

int16_t prn_put(int16_t byte) {
    pc_dos_printer(static_cast<uint8_t>(byte));
    return 0;
}

int16_t gfx_print_screen(void) {
    const int columns  = gfx_columns();
    const int rows     = gfx_rows();
    const bool doubled = 2 * columns == LINE_DOTS;  // a 320-column screen fills the line twice over

    prn_put(ESC);
    prn_put('A');
    prn_put(8);
    for (int y0 = 0; y0 < rows; y0 += BAND_ROWS) {
        prn_put(ESC);
        prn_put('*');
        prn_put(4);
        prn_put(LINE_DOTS % 256);
        prn_put(LINE_DOTS / 256);
        for (int x = 0; x < columns; ++x) {
            int b = 0;
            for (int j = 0; j < BAND_ROWS; ++j) {
                // Rows below the picture (the last band of a 350-row screen) are white paper.
                if (y0 + j >= rows) continue;
                if (gfx_get_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y0 + j)) == 0) {
                    b |= (1 << (7 - 2 * j)) | (1 << (6 - 2 * j));
                }
            }
            prn_put(static_cast<int16_t>(b));
            if (doubled) prn_put(static_cast<int16_t>(b));
        }
        prn_put(10);
    }
    prn_put(12);
    return 0;
}

void gfx_clear_text_overlay(void) { pc_overlay_clear(); }
