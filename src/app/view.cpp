// The viewing commands on the picture in force: palette, background, print, blank columns,
// black marks and the help window. Pixels (x, y) from the top left of the graphics screen.
#include "app/app.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "machine/printer_file.h"
#include "windows/windows.h"

namespace {

// The help window's lines, from row 1 on (row 0 stays empty).
constexpr const char* HELP_LINES[] = {
    " ? - Display this menu",   " P - Change color palette",          " B - Change background",
    " D - Print screen",        " C - Blank line odd column.",        " H - Put a black line every 5 lines ",
    "     (from the top down)", " <CR>, <ESC> - Return to main menu", "Press any key to exit",
};

void show_help(void) {
    // The window system writes text cells only; the emulated adapter shows them over the
    // picture, and the picture is shown whole again once the window is gone.
    g_app_win.WNO2 = static_cast<int16_t>(win_open(
        5, 20, 17, 58, "HELP", WA_EXPLODE | WA_BOX_MIXED | WA_CURSOR | WA_SHOWN | WA_BORDER, 24, 80));
    win_select(g_app_win.WNO2);
    win_hold();
    int row = 1;
    for (const char* line : HELP_LINES) win_print_at(row++, 0, line);
    win_release();
    key_get();  // any key closes the window and is not a command
    win_close(g_app_win.WNO2);
    gfx_clear_text_overlay();
}

void print_picture(void) {
    const bool cga4    = gfx_cga_colours();
    int16_t background = g_video.BACKGROUND;
    if (cga4) {
        gfx_set_background(0);  // colour 0 prints black: show it black while printing
    }
    gfx_print_screen();
    if (cga4) {
        gfx_set_background(background);
    }
    if (const char* error = printer_take_error()) {
        app_error_message(error);
        gfx_clear_text_overlay();
    }
}

void blank_next_column(int last_row) {
    if (g_plot.BLANK_COL + 1 >= g_plot.LAST_COL) {
        return;
    }
    ++g_plot.BLANK_COL;
    for (int y = 0; y <= last_row; ++y) {
        gfx_put_pixel(g_plot.BLANK_COL, static_cast<int16_t>(y), 0);
    }
    ++g_plot.BLANK_COL;
}

void black_marks(int last_row) {
    for (int y = 4; y <= last_row; y += 5) {
        for (int x = 0; x <= 25; ++x) {
            gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
        }
    }
}

}  // namespace

void view_picture(int last_row) {
    // The window-move hot key would drag a text window across the picture: while the picture
    // is shown F2 is an ordinary extended key, which no command takes.
    bool (*const move_hot_key)(void) = g_kbd.move_hot_key;
    g_kbd.move_hot_key               = nullptr;
    for (;;) {
        int key = key_get();
        switch (key) {
            case '?':
                show_help();
                break;
            case 'P':
            case 'p':
                g_video.PALETTE = g_video.PALETTE == 1 ? 0 : 1;
                if (gfx_cga_colours()) {
                    gfx_set_palette(g_video.PALETTE);
                }
                break;
            case 'B':
            case 'b':
                g_video.BACKGROUND =
                    static_cast<int16_t>(g_video.BACKGROUND + 1 > 15 ? 0 : g_video.BACKGROUND + 1);
                if (gfx_cga_colours()) {
                    gfx_set_background(g_video.BACKGROUND);
                }
                break;
            case 'D':
            case 'd':
                print_picture();
                break;
            case 'C':
            case 'c':
                blank_next_column(last_row);
                break;
            case 'H':
            case 'h':
                black_marks(last_row);
                break;
            case KEY_ESC:
            case KEY_ENTER:
            case KEY_LINE_FEED:
                g_kbd.move_hot_key = move_hot_key;
                return;
            default:
                break;  // other keys, extended ones included, do nothing
        }
    }
}
