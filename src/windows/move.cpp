// Interactive move and resize of the current window: a single-line frame (screen coordinates)
// steered with the cursor keys over the screen, a status line telling the keys, and one
// placement of the window at the end.
#include "console/console.h"
#include "private/windows_internal.h"

namespace {

constexpr const char* MOVE_TEXT = " Use Arrows to Move Window -- Press End to Change Size -- Return to Quit";
constexpr const char* SIZE_TEXT = " Use Arrows to Change Size -- Press End to Move Window -- Return to Quit";
constexpr int STATUS_ROW = 24, STATUS_LEFT = 0, STATUS_RIGHT = 78;
constexpr int STATUS_TEXT_COL = 3;
constexpr int STATUS_FLAGS    = WA_SHOWN;  // no border, no cursor, no effect

}  // namespace

int frame_drag(int* top, int* left, int* bottom, int* right, int min_row, int min_col, int max_row,
               int max_col, int attr, int b, int virt_rows, int virt_cols, int end_key) {
    int status = win_open(STATUS_ROW, STATUS_LEFT, STATUS_ROW, STATUS_RIGHT, nullptr, STATUS_FLAGS, 0, 0);
    if (status < 0) return -3;
    int t = *top, l = *left, bm = *bottom, rt = *right;
    bool size_mode = false;
    draw_frame(t, l, bm, rt, attr);
    win_print_in(status, 0, STATUS_TEXT_COL, MOVE_TEXT);
    for (;;) {
        int key = key_get();
        if (key == KEY_ENTER || key == end_key || key == edit_keys.ABANDON_KEY) break;
        if (key == KEY_END) {
            size_mode = !size_mode;
            win_print_in(status, 0, STATUS_TEXT_COL, size_mode ? SIZE_TEXT : MOVE_TEXT);
            continue;
        }
        int nt = t, nl = l, nb = bm, nr = rt;
        if (key == KEY_UP) {
            if (!size_mode && t > min_row) --nt, --nb;
            if (size_mode && bm > t + 2 * b) --nb;
        } else if (key == KEY_DOWN) {
            if (!size_mode && bm < max_row) ++nt, ++nb;
            if (size_mode && bm < t + 2 * b + virt_rows - 1 && bm < max_row) ++nb;
        } else if (key == KEY_RIGHT) {
            if (!size_mode && rt < max_col) ++nl, ++nr;
            if (size_mode && rt < l + 2 * b + virt_cols - 1 && rt < max_col) ++nr;
        } else if (key == KEY_LEFT) {
            if (!size_mode && l > min_col) --nl, --nr;
            if (size_mode && rt > l + 2 * b) --nr;
        }
        if (nt == t && nl == l && nb == bm && nr == rt) continue;  // refused or ignored
        copy_outline(t, l, bm, rt);
        t = nt, l = nl, bm = nb, rt = nr;
        draw_frame(t, l, bm, rt, attr);
    }
    copy_outline(t, l, bm, rt);
    win_close(status);
    *top = t, *left = l, *bottom = bm, *right = rt;
    return 0;
}

int win_move_interactive(int w) {
    if (!is_shown(w)) return -1;
    WindowRecord& r = rec(w);
    if (r.flags & WA_FIXED) return -2;
    g_kbd.in_move = true;
    int t = r.top, l = r.left, bm = r.bottom, rt = r.right;
    frame_drag(&t, &l, &bm, &rt, 0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COL, r.border_attr & 0xFF, border_of(r),
               r.virt_rows, r.virt_cols, g_kbd.move_end_key);
    // Placed even when the drag could not start: the window is hidden and shown where it was.
    win_place(w, t, l, bm, rt);
    g_kbd.in_move = false;
    return 0;
}

bool move_hot_key(void) {
    if (g_win.open_count == 0) return false;
    int c = g_win.current_window;
    win_move_interactive(c);
    c = g_win.current_window;
    if (is_open(c)) win_goto(rec(c).cur_row, rec(c).cur_col);
    return true;
}
