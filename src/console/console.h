// The console: screen access (display class, cell copies to and from text video memory, BIOS
// cursor and scrolling, bell, memory blocks, the fatal-error exit), the keyboard, and the key codes
// with the table of key assignments. Screen positions are (row, col) from (0, 0) at the top left.
// Calls only src/machine; the window layer above plugs its move hot key in through a hook.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/pc_keys.h"

// ---------------------------------------------------------------------------------------------
// Key codes: the character code for an ordinary key, 256 plus the scan code for an extended one
// (the PC keyboard's scan codes are those of machine/pc_keys.h).
// ---------------------------------------------------------------------------------------------
constexpr int KEY_BACKSPACE = PC_KEY_BACKSPACE;
constexpr int KEY_TAB       = PC_KEY_TAB;
constexpr int KEY_LINE_FEED = PC_KEY_LINE_FEED;
constexpr int KEY_ENTER     = PC_KEY_ENTER;
constexpr int KEY_ESC       = PC_KEY_ESC;
constexpr int KEY_SHIFT_TAB = PC_KEY_SHIFT_TAB;
constexpr int KEY_ALT_E     = pc_alt_code('e');
constexpr int KEY_ALT_Z     = pc_alt_code('z');
constexpr int KEY_F1        = pc_nav_code(PC_NAV_F1, false, false, false);
constexpr int KEY_F2        = pc_nav_code(PC_NAV_F2, false, false, false);
constexpr int KEY_F4        = pc_nav_code(PC_NAV_F4, false, false, false);
constexpr int KEY_F5        = pc_nav_code(PC_NAV_F5, false, false, false);
constexpr int KEY_F6        = pc_nav_code(PC_NAV_F6, false, false, false);
constexpr int KEY_HOME      = pc_nav_code(PC_NAV_HOME, false, false, false);
constexpr int KEY_UP        = pc_nav_code(PC_NAV_UP, false, false, false);
constexpr int KEY_PGUP      = pc_nav_code(PC_NAV_PGUP, false, false, false);
constexpr int KEY_LEFT      = pc_nav_code(PC_NAV_LEFT, false, false, false);
constexpr int KEY_RIGHT     = pc_nav_code(PC_NAV_RIGHT, false, false, false);
constexpr int KEY_END       = pc_nav_code(PC_NAV_END, false, false, false);
constexpr int KEY_DOWN      = pc_nav_code(PC_NAV_DOWN, false, false, false);
constexpr int KEY_PGDN      = pc_nav_code(PC_NAV_PGDN, false, false, false);
constexpr int KEY_INS       = pc_nav_code(PC_NAV_INS, false, false, false);
constexpr int KEY_DEL       = pc_nav_code(PC_NAV_DEL, false, false, false);
constexpr int KEY_ALT_F3    = pc_nav_code(PC_NAV_F3, false, false, true);
constexpr int KEY_ALT_F10   = pc_nav_code(PC_NAV_F10, false, false, true);
constexpr int KEY_CTRL_END  = pc_nav_code(PC_NAV_END, false, true, false);
constexpr int KEY_CTRL_HOME = pc_nav_code(PC_NAV_HOME, false, true, false);

// The keys that stop a picture while it is plotted: Esc ends it and the caller returns 1, q or Q
// stops it and the caller returns 0. Any other key: -1, the picture goes on.
constexpr int key_stops_picture(int key) {
    if (key == KEY_ESC) return 1;
    if (key == 'q' || key == 'Q') return 0;
    return -1;
}

// The key assignments, in their fixed order (ORDER: edit_keys). Every editor compares keys with
// these entries, so changing one rebinds the action everywhere.
struct EditKeys {
    int16_t spare_1, spare_2;
    int16_t PREV_FIELD_KEY;
    int16_t NEXT_FIELD_KEY;
    int16_t CURSOR_RIGHT_KEY;
    int16_t CURSOR_LEFT_KEY;
    int16_t CURSOR_UP_KEY;
    int16_t CURSOR_DOWN_KEY;
    int16_t PAGE_DOWN_KEY;
    int16_t PAGE_UP_KEY;
    int16_t spare_3, spare_4, spare_5, spare_6;
    int16_t PICK_NEXT_KEY;
    int16_t PICK_PREV_KEY;
    int16_t PICK_PAGE_DOWN_KEY;
    int16_t PICK_PAGE_UP_KEY;
    int16_t BACKSPACE_KEY;
    int16_t DELETE_KEY;
    int16_t INSERT_KEY;
    int16_t ESCAPE_KEY;
    int16_t ABANDON_KEY;
    int16_t HELP_KEY;
    int16_t MOVE_KEY;
    int16_t DECIMAL_KEY;
    int16_t DECIMAL_POINT;
    int16_t THOUSANDS_CHAR;
    int16_t CURRENCY_CHAR;
};
extern EditKeys edit_keys;

// Enter, Tab, Shift-Tab, Home, End, F4, F5, F6, Alt-E, Alt-F3, Alt-F10: keys that end a field
// besides the table entries.
bool is_fixed_ending_key(int key);

// ---------------------------------------------------------------------------------------------
// Screen access.
// ---------------------------------------------------------------------------------------------
constexpr int VIO_DIRECT = 1;  // block copy
constexpr int VIO_SYNC   = 2;  // one cell per display retrace

struct ConsoleState {
    int16_t vio_mode;
    uint16_t screen_segment;
    uint16_t status_port;
    int16_t screen_cols;
    int16_t bell_enabled;
};
extern ConsoleState g_con;

// Display classes of detect_adapter.
constexpr int DISPLAY_COLOUR     = 1;
constexpr int DISPLAY_MONO       = 0;
constexpr int DISPLAY_EGA_COLOUR = -2;
constexpr int DISPLAY_EGA_MONO   = -1;

int detect_adapter(void);
// Sets vio_mode, screen_segment and status_port for a display class of detect_adapter.
void screen_setup(int display_class);
void screen_read(int row, int col, void* dst, int count);
void screen_write(int row, int col, const void* src, int count);
void set_hw_cursor(int row, int col);
void cursor_shape(int insert);
void scroll_region_up(int top, int left, int bottom, int right, int lines, int attr);
void scroll_region_down(int top, int left, int bottom, int right, int lines, int attr);
void beep(void);
void* block_alloc(unsigned count, unsigned size);  // size taken in 16 bits, paragraph-rounded
int block_free(void* block);
void* mem_alloc(size_t count, size_t size);  // zero-filled, null when refused
void mem_free(void* block);
[[noreturn]] void fatal_error(const char* message);

// ---------------------------------------------------------------------------------------------
// Keyboard.
// ---------------------------------------------------------------------------------------------
constexpr int KEY_QUEUE_SIZE = 99;

struct KeyboardState {
    int16_t key_queue[KEY_QUEUE_SIZE];
    int16_t queued;
    bool extended_key;
    bool in_help;
    bool in_move;
    void (*idle_hook)(void);
    int (*key_filter_hook)(int key);  // returns the key to use, 0 to drop it
    void (*help_hook)(void);
    const void* help_context;
    int16_t move_end_key;
    // Installed by the window layer: runs the interactive move of the current window when
    // MOVE_KEY arrives; returns false when no window is open (the key then goes to the caller).
    bool (*move_hot_key)(void);
    // Installed by the window layer for the help path: read the screen-level cursor before the
    // help routine runs, and put the cursor back there (win_goto) after it.
    void (*get_screen_cursor)(int* row, int* col);
    void (*goto_screen_cursor)(int row, int col);
};
extern KeyboardState g_kbd;

int key_get(void);
int key_ready(void);
int key_push(int key);

// Program-start state of g_con, g_kbd and edit_keys.
void con_reset(void);
