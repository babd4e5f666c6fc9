// Between the files of the window layer: record helpers and the composition primitives that
// work on the shadow image (screen-absolute (row, col)), and the show and hide effects.
#pragma once

#include "windows/windows.h"

constexpr int SCREEN_LAST_ROW   = 24;
constexpr int SCREEN_LAST_COL   = 79;
constexpr int HIDDEN_CURSOR_ROW = 25;  // the hardware cursor stands off the screen
constexpr int HIDDEN_CURSOR_COL = 81;
constexpr uint8_t BLANK         = ' ';

// Box-drawing characters of a set, in table order (ORDER: box_parts).
enum BoxPart {
    BOX_V,
    BOX_H,
    BOX_TL,
    BOX_TR,
    BOX_BL,
    BOX_BR,
    BOX_LT,
    BOX_RT,
    BOX_BT,
    BOX_TT,
    BOX_CROSS,
    BOX_PARTS
};
extern const uint8_t BOX_SETS[3][BOX_PARTS];

inline WindowRecord& rec(int w) { return g_win.window_table[w]; }
inline bool valid_number(int w) { return w >= 1 && w < WIN_COUNT; }
inline bool is_open(int w) { return valid_number(w) && (rec(w).flags & WA_OPEN); }
inline bool is_shown(int w) { return is_open(w) && (rec(w).flags & WA_SHOWN); }
inline int border_of(const WindowRecord& r) { return (r.flags & WA_BORDER) ? 1 : 0; }
inline int inner_rows(const WindowRecord& r) { return r.bottom - r.top - 2 * border_of(r) + 1; }
inline int inner_cols(const WindowRecord& r) { return r.right - r.left - 2 * border_of(r) + 1; }
inline uint8_t* shadow_cell(int row, int col) { return &g_win.shadow_screen[160 * row + 2 * col]; }
inline uint8_t* buffer_cell(const WindowRecord& r, int row, int col) {
    return &r.buffer[2 * (row * r.virt_cols + col)];
}

// Composition (window.cpp).
void restore_background(int w);
void paint_window(int w);
void draw_border(int w);
void repaint_all(void);
void repaint_others(int w);
void flush_window(int w);
void flush_window_upward(int w);
void copy_rows(int top, int left, int bottom, int right);  // shadow to display
void copy_outline(int top, int left, int bottom, int right);
void draw_frame(int top, int left, int bottom, int right, int attr);
bool view_follow(int w);
bool stack_contains(int w);
void hide_hw_cursor(void);
void normalise_cursor(WindowRecord& r);

// Show and hide effects (effects.cpp).
void show_effect(int w);
void hide_effect(int w);

// The move hot key for key_get (move.cpp).
bool move_hot_key(void);
