// The text windows: a table of up to 50 numbered windows over the 80 x 25 text screen, composed in
// a shadow image from which every change is copied to the display; text output into windows;
// opening and closing effects; interactive move and resize. Screen positions are (row, col) on
// the screen; window positions are (row, col) in the window's virtual buffer.
// Calls src/console only.
#pragma once

#include <cstdint>

#include "console/console.h"

// Attribute word bits of a window.
constexpr int WA_OPEN        = 0x0001;
constexpr int WA_BORDER      = 0x0002;
constexpr int WA_SHOWN       = 0x0004;
constexpr int WA_CURSOR      = 0x0008;
constexpr int WA_SCROLL      = 0x0010;
constexpr int WA_BOXSET      = 0x0060;
constexpr int WA_CONTROL     = 0x0080;
constexpr int WA_INSERT      = 0x0100;
constexpr int WA_WORDWRAP    = 0x0200;
constexpr int WA_SCROLLMARKS = 0x0400;
constexpr int WA_MARGINS     = 0x0800;
constexpr int WA_FIXED       = 0x1000;
constexpr int WA_EFFECT      = 0x6000;
constexpr int WA_EXPLODE     = 0x2000;
constexpr int WA_CORNER      = 0x4000;
constexpr int WA_SLIDE       = 0x6000;
// The values of the WA_BOXSET field: the lines a border is drawn in (the fourth value draws
// double lines too).
constexpr int WA_BOX_DOUBLE = 0x0000;
constexpr int WA_BOX_SINGLE = 0x0020;
constexpr int WA_BOX_MIXED  = 0x0040;  // single vertical lines, double horizontal ones

// One count of an effect's pause loop in real time. The loop's pace was the processor's; at 2
// microseconds a dialog's closing effect (at most 4,800 counts) is over within a frame of the
// display, so the picture that follows the last set-up dialog shows without a wait of its own.
constexpr uint64_t WIN_PAUSE_US_PER_COUNT = 2;

// The six attributes of a window, in set order (ORDER: attr_set); the `which` of win_get_attr.
enum WinAttr {
    WIN_ATTR_BORDER,
    WIN_ATTR_CLEAR,
    WIN_ATTR_TEXT,
    WIN_ATTR_DONE,
    WIN_ATTR_EDIT,
    WIN_ATTR_TITLE,
    WIN_ATTR_COUNT
};

constexpr int WIN_COUNT    = 51;  // records 0 to 50; 0 is the whole screen, never open
constexpr int ATTR_DEFAULT = -1;  // an attribute argument meaning "the window's own"

struct WindowRecord {
    uint16_t flags;
    int16_t top, left, bottom, right;
    uint8_t fill_char;
    int16_t border_attr;
    int16_t clear_attr;
    int16_t text_attr;
    int16_t edit_attr;
    int16_t done_attr;
    int16_t title_attr;
    char* title;
    int16_t virt_cols;
    int16_t virt_rows;
    int16_t cur_col, cur_row;
    int16_t view_row, view_col;
    uint8_t* buffer;  // virt_rows x virt_cols cells: character, attribute
    int16_t left_margin, right_margin;
};

constexpr int SCREEN_BYTES = 25 * 80 * 2;

// All of the window layer's state.
struct WindowState {
    WindowRecord window_table[WIN_COUNT];
    int16_t window_stack[WIN_COUNT];  // bottom first
    int16_t stack_count;
    int16_t open_count;
    int16_t current_window;
    uint8_t background_screen[SCREEN_BYTES];
    uint8_t shadow_screen[SCREEN_BYTES];
    int16_t screen_row, screen_col;  // screen-level cursor
    bool updates_held;
    bool background_pending;
    int16_t default_clear_attr, default_text_attr, default_edit_attr, default_done_attr;
    int16_t attr_sets[10][WIN_ATTR_COUNT];  // COLOUR_SETS, or MONO_SETS copied over them
    bool cursor_follow;
    int16_t message_window, message_row, message_col, message_length;
    int effect_delay;
    uint32_t effect_steps;  // steps of the effects run so far (tests count them)
};
extern WindowState g_win;

// Program-start state of the window layer (nothing open, buffers freed).
void win_reset(void);

// Window table and lifecycle.
void win_init(int capture);
int win_open(int top, int left, int bottom, int right, const char* title, int attrs, int virt_rows,
             int virt_cols);
int win_close(int w);
int win_hide(int w);
int win_show(int w);
int win_select(int w);
int win_hold(void);
void win_release(void);
void win_shutdown(int close_all);
int win_place(int w, int top, int left, int bottom, int right);
void win_sync(int w);

// Queries by window number; each returns -1 for a number that is not open.
int win_inner_rows(int w);
int win_inner_cols(int w);
int win_get_rect(int w, int* top, int* left, int* bottom, int* right);
int win_virt_size(int w, int* rows, int* cols);
int win_view_pos(int w, int* row, int* col);
int win_cursor_pos(int w, int* row, int* col);
uint8_t* win_buffer(int w);  // null for a number that is not open
// Attribute `which` (a WinAttr) of window w.
int win_get_attr(int w, int which);
int win_set_attr(int w, int which, int attr);  // 0, or -1
int win_get_flags(int w);
int win_set_flags(int w, int flags);  // keeps WA_OPEN, WA_SHOWN, WA_BORDER as they are; 0 or -1
// The current window's number, or 0 when none is open (output goes to the screen).
int win_current(void);
// The screen-level cursor, where output goes while no window is open.
void win_screen_cursor(int* row, int* col);
// The screen's own clear, text, edit or done attribute (a WinAttr), used while no window is
// open; -1 for the others.
int win_screen_attr(int which);

// Text output.
void win_print_at(int row, int col, const char* text);
void win_print_attr(int row, int col, const char* text, int attr);
void win_goto(int row, int col);
void win_puts(const char* text, int attr);
void win_putc(int ch, int attr);
void win_clear(void);
void win_clear_window(int w, int attr);
int win_set_cursor(int w, int row, int col);
void win_print_in(int w, int row, int col, const char* text);
void win_print_in_attr(int w, int row, int col, const char* text, int attr);
void win_puts_in(int w, const char* text, int attr);
int win_put_cell(int w, int ch, int attr);
void win_clear_eol(int w, int attr);
int win_set_attr_run(int w, int attr, int count);
void win_message(const char* text, int attr);

// String routines.
int str_blank(char* buffer, int len);
int str_is_blank(const char* text);
void blank_out(char* text);
char* trim_right(char* text);

// Interactive move and resize (run by key_get on MOVE_KEY).
int win_move_interactive(int w);
int frame_drag(int* top, int* left, int* bottom, int* right, int min_row, int min_col, int max_row,
               int max_col, int attr, int b, int virt_rows, int virt_cols, int end_key);
