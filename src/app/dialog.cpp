// The windows every dialog of the program opens: a window across the screen that ends the
// program when it cannot be opened, and the "Error Message" window of the menu, used at the save
// prompt, while viewing and on a wrong menu choice. Window positions are (row, col) inside the
// window written to.
#include "app/app.h"
#include "console/console.h"
#include "machine/pc.h"
#include "windows/windows.h"

void app_error_window_open(const char* text) {
    g_app_win.ERRWNO = app_open_window(22, 24, "Error Message",
                                       WA_EXPLODE | WA_BOX_SINGLE | WA_CURSOR | WA_SHOWN | WA_BORDER, 5,
                                       "main(): Error opening Error Message window (ERRWNO)\n");
    win_select(g_app_win.ERRWNO);
    win_print_at(0, 0, text);
    pc_pause_us(APP_MENU_PAUSE_US);
}

int16_t app_open_window(int top, int bottom, const char* title, int attrs, int virt_rows,
                        const char* failure) {
    const int number = win_open(top, 0, bottom, PC_TEXT_COLS - 1, title, attrs, virt_rows, PC_TEXT_COLS);
    if (number == -1) {
        fatal_error(failure);
    }
    return static_cast<int16_t>(number);
}

void app_error_message(const char* text) {
    app_error_window_open(text);
    win_hide(g_app_win.ERRWNO);
    win_close(g_app_win.ERRWNO);
}
