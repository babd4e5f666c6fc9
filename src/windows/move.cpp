// Interactive move and resize of the current window: a single-line frame (screen coordinates)
// steered with the cursor keys over the screen, a status line telling the keys, and one
// placement of the window at the end.
#include "console/console.h"
#include "private/windows_internal.h"

namespace {

// Runs a key loop that slides or stretches a frame drawn straight onto the display, while the
// shadow image never learns of the frame. Erasing it therefore means copying its old outline back
// from the shadow. frame_drag changes only the caller's rectangle, and win_move_interactive then
// hands the result to win_place, which redraws the window once. The hot key takes the same path
// for the current window and sets the cursor again afterwards.
constexpr const char* MOVE_TEXT = " Use Arrows to Move Window -- Press End to Change Size -- Return to Quit";
constexpr const char* SIZE_TEXT = " Use Arrows to Change Size -- Press End to Move Window -- Return to Quit";
constexpr int STATUS_ROW = 24, STATUS_LEFT = 0, STATUS_RIGHT = 78;
constexpr int STATUS_TEXT_COL = 3;
constexpr int STATUS_FLAGS    = WA_SHOWN;  // no border, no cursor, no effect

}  // namespace

// Returns -3 with the rectangle untouched when the status window cannot be opened, else 0. All
// three ending keys keep the rectangle reached so far.
int frame_drag(int* top, int* left, int* bottom, int* right, int min_row, int min_col, int max_row,
               int max_col, int attr, int border, int virt_rows, int virt_cols, int end_key) {
    int status = win_open(STATUS_ROW, STATUS_LEFT, STATUS_ROW, STATUS_RIGHT, nullptr, STATUS_FLAGS, 0, 0);
    if (status < 0) return -3;
    int frame_top = *top, frame_left = *left, frame_bottom = *bottom, frame_right = *right;
    bool size_mode = false;
    draw_frame(frame_top, frame_left, frame_bottom, frame_right, attr);
    win_print_in(status, 0, STATUS_TEXT_COL, MOVE_TEXT);
    for (;;) {
        int key = key_get();
        if (key == KEY_ENTER || key == end_key || key == edit_keys.ABANDON_KEY) break;
        if (key == KEY_END) {
            size_mode = !size_mode;
            // Both texts are 72 characters long, so the new one covers the old one without
            // clearing the line.
            win_print_in(status, 0, STATUS_TEXT_COL, size_mode ? SIZE_TEXT : MOVE_TEXT);
            continue;
        }
        int new_top = frame_top, new_left = frame_left, new_bottom = frame_bottom, new_right = frame_right;
        if (key == KEY_UP) {
            if (!size_mode && frame_top > min_row) --new_top, --new_bottom;
            if (size_mode && frame_bottom > frame_top + 2 * border) --new_bottom;
        } else if (key == KEY_DOWN) {
            if (!size_mode && frame_bottom < max_row) ++new_top, ++new_bottom;
            // Growth stops when the inside equals the buffer: with top 5, border 1 and 10 buffer
            // rows the bottom stops at 16. Shrinking stops at one inner row, here bottom 7.
            if (size_mode && frame_bottom < frame_top + 2 * border + virt_rows - 1 && frame_bottom < max_row)
                ++new_bottom;
        } else if (key == KEY_RIGHT) {
            if (!size_mode && frame_right < max_col) ++new_left, ++new_right;
            if (size_mode && frame_right < frame_left + 2 * border + virt_cols - 1 && frame_right < max_col)
                ++new_right;
        } else if (key == KEY_LEFT) {
            if (!size_mode && frame_left > min_col) --new_left, --new_right;
            if (size_mode && frame_right > frame_left + 2 * border) --new_right;
        }
        if (new_top == frame_top && new_left == frame_left && new_bottom == frame_bottom &&
            new_right == frame_right)
            continue;  // refused or ignored
        // The old outline goes first: after a step of one cell the two frames overlap, and erasing
        // later would wipe parts of the new one.
        copy_outline(frame_top, frame_left, frame_bottom, frame_right);
        frame_top = new_top, frame_left = new_left, frame_bottom = new_bottom, frame_right = new_right;
        draw_frame(frame_top, frame_left, frame_bottom, frame_right, attr);
    }
    copy_outline(frame_top, frame_left, frame_bottom, frame_right);
    win_close(status);
    *top = frame_top, *left = frame_left, *bottom = frame_bottom, *right = frame_right;
    return 0;
}

int win_move_interactive(int w) {
    if (!is_shown(w)) return -1;
    WindowRecord& r = rec(w);
    if (r.flags & WA_FIXED) return -2;
    g_kbd.in_move = true;
    int top = r.top, left = r.left, bottom = r.bottom, right = r.right;
    frame_drag(&top, &left, &bottom, &right, 0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COL, r.border_attr & 0xFF,
               border_of(r), r.virt_rows, r.virt_cols, g_kbd.move_end_key);
    // Placed even when the drag could not start: the window is hidden and shown where it was.
    win_place(w, top, left, bottom, right);
    g_kbd.in_move = false;
    return 0;
}

bool move_hot_key(void) {
    if (g_win.open_count == 0) return false;
    int c = g_win.current_window;
    win_move_interactive(c);
    // Closing the status window selects the top of the stack, so the current window is read again.
    c = g_win.current_window;
    if (is_open(c)) win_goto(rec(c).cur_row, rec(c).cur_col);
    return true;
}
