// The program's entry point and its menu loop: the full-screen main window, the main menu and
// the picture-file prompt of a plot request.
// Window positions are (row, col) inside the window written to.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "console/console.h"
#include "forms/forms.h"
#include "machine/pc.h"
#include "windows/windows.h"

namespace {

constexpr const char* MAIN_TITLE = "MAVRELON  V4.0  25-Oct-87   by   Edd Lunne";

// One line of a window: where it goes and what it says.
struct TextLine {
    int row;
    int col;
    const char* text;
};

// The main menu, rows 0 to 5 of its window.
constexpr TextLine MENU_LINES[] = {
    {0, 0, "Do you want to:"},
    {1, 0, "    1 - Plot a Julia Set"},
    {2, 0, "    2 - Plot a Mandelbrot Set"},
    {3, 0, "    3 - Load a previous picture"},
    {4, 0, "    4 - DIRectory of .PIC files"},
    {5, 0, "    Q - Quit to DOS"},
};
static_assert(sizeof(MENU_LINES) / sizeof(MENU_LINES[0]) == 6, "six menu lines");

void open_menu(char* input) {
    g_app_win.WNO1 =
        app_open_window(8, 16, "Main Selection Menu", WA_EXPLODE | WA_BOX_SINGLE | WA_CURSOR | WA_BORDER, 24,
                        "main():  Error opening Main Selection Menu window (WNO1)\n");
    win_select(g_app_win.WNO1);
    str_blank(input, BUF_LEN);
    for (const TextLine& line : MENU_LINES) {
        win_print_at(line.row, line.col, line.text);
    }
    say_get(6, 0, "Enter your choice (1, 2, 3, 4 or Q): ", input, "X");
    win_show(g_app_win.WNO1);
    read_fields();
}

// Back from a dialog of the menu: the main window over everything, the menu window gone.
void back_to_main(void) {
    win_select(g_app_win.WNO);
    win_show(g_app_win.WNO);
    win_close(g_app_win.WNO1);
}

// The picture-file prompt of a plot request, then the set-up and the plot.
void plot_request(int frac_mode, char* input) {
    back_to_main();
    g_app_win.WNO1 =
        app_open_window(8, 12, "Picture File Selection", WA_EXPLODE | WA_BOX_SINGLE | WA_CURSOR | WA_BORDER,
                        10, "main(): Error opening Picture file selection window (WNO1)\n");
    win_select(g_app_win.WNO1);
    str_blank(input, BUF_LEN);
    say_get(1, 0, "Enter filename for picture SAVE:  ", input, PIC_NAME_MASK);
    win_show(g_app_win.WNO1);
    read_fields();

    // A field left with Alt-Z stays blank; a name part left empty is no name either.
    PicName name{PIC_NAME_NONE, std::string()};
    if (!str_is_blank(input)) {
        name = pic_name_parse(input);
    }
    if (name.status == PIC_NAME_NONE) {
        back_to_main();
        return;
    }
    if (name.status == PIC_NAME_INVALID) {
        char text[BUF_LEN + 40];
        std::snprintf(text, sizeof text, "Invalid filename (%s)", name.name.c_str());
        app_error_window_open(text);
        win_select(g_app_win.WNO);
        win_hide(g_app_win.ERRWNO);
        win_close(g_app_win.ERRWNO);
        back_to_main();
        return;
    }
    win_close(g_app_win.WNO1);
    win_hide(g_app_win.WNO);
    set_plot(frac_mode);
    plot_fractal(name.name.c_str(), frac_mode);
    win_show(g_app_win.WNO);
}

void invalid_command(void) {
    app_error_window_open("Invalid Command....Please choose 1, 2, 3, 4 or Q");
    win_select(g_app_win.WNO);
    win_hide(g_app_win.ERRWNO);
    win_close(g_app_win.ERRWNO);
    win_close(g_app_win.WNO1);
}

}  // namespace

int app_main(void) {
    for (int i = 0; i < TERM_COUNT; ++i) {
        g_poly.TERM_XEXP[i] = 0;
        g_poly.TERM_YEXP[i] = 0;
        g_poly.TERM_COEF[i] = 0;
    }
    for (int i = 0; i <= 200; ++i) {
        g_poly.ORBIT_X[i] = 0.0;
        g_poly.ORBIT_Y[i] = 0.0;
    }
    win_init(0);

    char title[BUF_LEN];
    str_blank(title, BUF_LEN);
    std::snprintf(title, sizeof title, "%s", MAIN_TITLE);
    g_app_win.WNO =
        app_open_window(0, 24, title, WA_EXPLODE | WA_BOX_DOUBLE | WA_CURSOR | WA_SHOWN | WA_BORDER, 24,
                        "main():  Error opening main window (WNO).\n");
    win_select(g_app_win.WNO);
    win_clear();
    win_select(g_app_win.WNO);
    win_hold();
    win_print_at(0, 26, "Welcome to MAVRELON V4.0");
    win_print_at(1, 24, "Written By Edvard K. Lunne");
    win_release();

    char input[BUF_LEN];
    int16_t quit = 0;
    while (quit == 0) {
        g_plot.DEGREE = 0;
        open_menu(input);
        switch (input[0]) {
            case '1':
                plot_request(FRAC_JULIA, input);
                break;
            case '2':
                plot_request(FRAC_MANDELBROT, input);
                break;
            case '3':
                back_to_main();
                win_hide(g_app_win.WNO);
                restore_picture();
                win_show(g_app_win.WNO);
                break;
            case '4':
                back_to_main();
                win_hide(g_app_win.WNO);
                dir_list_pictures();
                win_show(g_app_win.WNO);
                break;
            case 'Q':
            case 'q':
                win_close(g_app_win.WNO1);
                win_close(g_app_win.WNO);
                win_shutdown(1);
                pc_dos_puts("Good Bye...\n");
                quit = 1;
                break;
            default:
                invalid_command();
                break;
        }
    }
    return 0;
}
