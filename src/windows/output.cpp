// Text output into windows (window positions are (row, col) in the virtual buffer), output
// straight to the screen while no window is open, and the string routines.
#include <cstring>

#include "console/console.h"
#include "private/windows_internal.h"

namespace {

constexpr int TAB_STOP_COUNT = 20;  // columns 0, 8, ..., 152; entry 0 is never a target
constexpr int TAB_WIDTH      = 8;

bool any_open(void) { return g_win.open_count > 0; }

int line_first(const WindowRecord& r) { return (r.flags & WA_MARGINS) ? r.left_margin : 0; }
int line_last(const WindowRecord& r) { return (r.flags & WA_MARGINS) ? r.right_margin : r.virt_cols - 1; }

void fill_cells(WindowRecord& r, int from, int count, int attr) {
    for (int i = from; i < from + count; ++i) {
        r.buffer[2 * i]     = r.fill_char;
        r.buffer[2 * i + 1] = static_cast<uint8_t>(attr);
    }
}

void scroll_buffer(WindowRecord& r) {
    int row_bytes = 2 * r.virt_cols;
    std::memmove(r.buffer, r.buffer + row_bytes, static_cast<size_t>(row_bytes) * (r.virt_rows - 1));
    fill_cells(r, (r.virt_rows - 1) * r.virt_cols, r.virt_cols, r.clear_attr);
}

// Moves the cells from cell `from` to the end of the buffer on by `by` cells; the cells pushed
// past the end are lost, the cells left behind keep their contents.
void shift_cells(WindowRecord& r, int from, int by) {
    int total = r.virt_rows * r.virt_cols;
    if (by <= 0 || from >= total) return;
    int keep = total - from - by;
    if (keep > 0)
        std::memmove(r.buffer + 2 * (from + by), r.buffer + 2 * from, static_cast<size_t>(2 * keep));
}

// The row below the cursor: down one, or a scroll on the last row with WA_SCROLL, or row 0.
// Returns whether the buffer scrolled.
bool row_down(WindowRecord& r) {
    if (r.cur_row < r.virt_rows - 1) {
        ++r.cur_row;
        return false;
    }
    if (r.flags & WA_SCROLL) {
        scroll_buffer(r);
        return true;
    }
    r.cur_row = 0;
    return false;
}

bool advance(WindowRecord& r) {
    if (r.cur_col < line_last(r)) {
        ++r.cur_col;
        return false;
    }
    r.cur_col = static_cast<int16_t>(line_first(r));
    return row_down(r);
}

bool is_control(int ch) {
    return ch == KEY_ENTER || ch == KEY_LINE_FEED || ch == KEY_TAB || ch == edit_keys.BACKSPACE_KEY ||
           ch == edit_keys.CURSOR_LEFT_KEY || ch == edit_keys.CURSOR_RIGHT_KEY ||
           ch == edit_keys.CURSOR_UP_KEY || ch == edit_keys.CURSOR_DOWN_KEY;
}

// Carriage return in insert mode: the rest of the line opens a new line below the cursor. On the
// last row of a window that does not scroll there is no row below: the rest is only cleared.
// The split is shown at once (a change), so the display never lags the buffer.
bool insert_new_line(WindowRecord& r) {
    bool scroll = (r.flags & WA_SCROLL) != 0;
    if (r.cur_row == r.virt_rows - 1 && scroll) {
        scroll_buffer(r);
        --r.cur_row;
    }
    int at = r.cur_row * r.virt_cols + r.cur_col;
    if (!(r.cur_row == r.virt_rows - 1 && !scroll)) shift_cells(r, at, r.virt_cols - r.cur_col);
    fill_cells(r, at, r.virt_cols - r.cur_col, r.clear_attr);
    r.cur_col = static_cast<int16_t>(line_first(r));
    r.cur_row = r.cur_row == r.virt_rows - 1 ? 0 : static_cast<int16_t>(r.cur_row + 1);
    return true;
}

// Returns whether the buffer changed (the caller adds a moved view).
bool control_char(WindowRecord& r, int ch) {
    if (ch == KEY_ENTER) {
        if (r.flags & WA_INSERT) return insert_new_line(r);
        r.cur_col = static_cast<int16_t>(line_first(r));
        return row_down(r);
    }
    if (ch == KEY_LINE_FEED) return row_down(r);
    if (ch == KEY_TAB) {
        int stop = TAB_WIDTH;  // past the last stop the column goes back to the first one
        for (int i = 1; i < TAB_STOP_COUNT; ++i) {
            if (i * TAB_WIDTH > r.cur_col) {
                stop = i * TAB_WIDTH;
                break;
            }
        }
        r.cur_col = static_cast<int16_t>(stop);
        return false;
    }
    // The keys are compared in table order, so a rebinding to the same key keeps the first use.
    if (ch == edit_keys.BACKSPACE_KEY || ch == edit_keys.CURSOR_LEFT_KEY)
        --r.cur_col;
    else if (ch == edit_keys.CURSOR_RIGHT_KEY)
        ++r.cur_col;
    else if (ch == edit_keys.CURSOR_UP_KEY)
        --r.cur_row;
    else if (ch == edit_keys.CURSOR_DOWN_KEY)
        ++r.cur_row;
    return false;
}

// A non-blank was stored at the last column of the line: the word it ends moves to the start of
// the next line. The cursor goes to the word's last character there, so the advance that follows
// puts it just after the word, margins or not. On the last row of a window without WA_SCROLL the
// word goes to row 0 over what stands there, as the cursor does. A buffer of one row has no other
// row: the word moves left along its own row, and with WA_SCROLL the rest of the row is cleared
// as the scroll would have cleared it.
bool wrap_word(WindowRecord& r) {
    int first = line_first(r), last = r.cur_col;
    int blank          = last - 1;
    const uint8_t* row = buffer_cell(r, r.cur_row, 0);
    while (blank >= first && row[2 * blank] != BLANK) --blank;
    if (blank < first) return false;
    int start = blank + 1, length = last - start + 1;
    bool scroll = (r.flags & WA_SCROLL) != 0;
    if (r.virt_rows == 1) {
        std::memmove(buffer_cell(r, 0, first), buffer_cell(r, 0, start), static_cast<size_t>(2 * length));
        if (scroll) {
            fill_cells(r, 0, first, r.clear_attr);
            fill_cells(r, first + length, r.virt_cols - first - length, r.clear_attr);
        } else {
            // Only the cells of the old place that the moved word does not cover become blanks.
            for (int c = first + length > start ? first + length : start; c <= last; ++c)
                r.buffer[2 * c] = BLANK;
        }
        r.cur_col = static_cast<int16_t>(first + length - 1);
        return true;
    }
    int target_row;
    if (r.cur_row < r.virt_rows - 1 || scroll) {
        if (r.cur_row == r.virt_rows - 1) {
            scroll_buffer(r);
            --r.cur_row;
        }
        int from = r.cur_row * r.virt_cols + blank;
        shift_cells(r, from, r.virt_cols + first - start);
        target_row = r.cur_row + 1;
    } else {
        std::memcpy(buffer_cell(r, 0, first), buffer_cell(r, r.cur_row, start),
                    static_cast<size_t>(2 * length));
        target_row = 0;
    }
    uint8_t* old = buffer_cell(r, r.cur_row, start);
    for (int i = 0; i < length; ++i) old[2 * i] = BLANK;
    r.cur_row = static_cast<int16_t>(target_row);
    r.cur_col = static_cast<int16_t>(first + length - 1);
    return true;
}

// Copies one visible buffer cell to the shadow and the display, when no shown window above
// covers it and it lies inside the view.
void show_cell(int w, int row, int col) {
    const WindowRecord& r = rec(w);
    int height = inner_rows(r), width = inner_cols(r), border = border_of(r);
    if (height < 1 || width < 1 || g_win.updates_held) return;
    if (row < r.view_row || row >= r.view_row + height || col < r.view_col || col >= r.view_col + width)
        return;
    int srow = row - r.view_row + r.top + border, scol = col - r.view_col + r.left + border;
    int at = 0;
    while (at < g_win.stack_count && g_win.window_stack[at] != w) ++at;
    for (int i = at + 1; i < g_win.stack_count; ++i) {
        int v = g_win.window_stack[i];
        if (!is_shown(v)) continue;
        const WindowRecord& o = rec(v);
        if (srow >= o.top && srow <= o.bottom && scol >= o.left && scol <= o.right) return;
    }
    uint8_t* cell = shadow_cell(srow, scol);
    std::memcpy(cell, buffer_cell(r, row, col), 2);
    screen_write(srow, scol, cell, 1);
}

int resolve_attr(const WindowRecord& r, int attr) { return attr < 0 ? r.text_attr : attr; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Output.
// ---------------------------------------------------------------------------------------------
int win_put_cell(int w, int ch, int attr) {
    if (!is_open(w)) return -1;
    WindowRecord& r = rec(w);
    bool changed    = false;
    // A WA_CONTROL window may hold the cursor a step outside the buffer between characters.
    normalise_cursor(r);
    if ((r.flags & WA_MARGINS) && r.cur_col < r.left_margin) {
        r.cur_col = r.left_margin;
        changed |= view_follow(w);
    }
    if ((r.flags & WA_CONTROL) && is_control(ch)) {
        changed |= control_char(r, ch);
        changed |= view_follow(w);
    } else {
        int at = r.cur_row * r.virt_cols + r.cur_col;
        if (r.flags & WA_INSERT) {
            shift_cells(r, at, 1);
            changed = true;
        }
        r.buffer[2 * at]     = static_cast<uint8_t>(ch);
        r.buffer[2 * at + 1] = static_cast<uint8_t>(resolve_attr(r, attr));
        if (r.flags & WA_SHOWN) show_cell(w, r.cur_row, r.cur_col);
        if ((r.flags & WA_WORDWRAP) && ch != BLANK && r.cur_col == line_last(r)) changed |= wrap_word(r);
        changed |= advance(r);
    }
    if (!(r.flags & WA_SHOWN)) return 0;
    if (view_follow(w) || changed) {
        repaint_all();
        flush_window(w);
    }
    if ((r.flags & WA_CURSOR) && g_win.cursor_follow) win_sync(g_win.current_window);
    return 0;
}

void win_goto(int row, int col) {
    g_win.screen_row = static_cast<int16_t>(row);
    g_win.screen_col = static_cast<int16_t>(col);
    if (!any_open()) {
        set_hw_cursor(row, col);
        return;
    }
    int c = g_win.current_window;
    if (!is_open(c)) return;
    rec(c).cur_row = static_cast<int16_t>(row);
    rec(c).cur_col = static_cast<int16_t>(col);
    win_sync(c);
}

void win_putc(int ch, int attr) {
    if (!any_open()) {
        // Straight to the screen; the position is folded onto it first so that a cursor set
        // anywhere still lands on a cell of the display.
        int row = ((g_win.screen_row % 25) + 25) % 25, col = ((g_win.screen_col % 80) + 80) % 80;
        uint8_t cell[2] = {static_cast<uint8_t>(ch),
                           static_cast<uint8_t>(attr < 0 ? g_win.default_text_attr : attr)};
        screen_write(row, col, cell, 1);
        if (++col > SCREEN_LAST_COL) {
            col = 0;
            if (++row > SCREEN_LAST_ROW) row = 0;
        }
        g_win.screen_row = static_cast<int16_t>(row);
        g_win.screen_col = static_cast<int16_t>(col);
        set_hw_cursor(row, col);
        return;
    }
    int c = g_win.current_window;
    if (win_put_cell(c, ch & 0xFF, attr) < 0) return;
    g_win.screen_row = rec(c).cur_row;
    g_win.screen_col = rec(c).cur_col;
}

void win_puts(const char* text, int attr) {
    if (text == nullptr) return;
    if (!any_open()) {
        for (const char* p = text; *p != '\0'; ++p) win_putc(static_cast<uint8_t>(*p), attr);
        return;
    }
    int c               = g_win.current_window;
    g_win.cursor_follow = false;
    for (const char* p = text; *p != '\0'; ++p) win_put_cell(c, static_cast<uint8_t>(*p), attr);
    g_win.cursor_follow = true;
    if (is_open(c)) win_goto(rec(c).cur_row, rec(c).cur_col);
}

void win_print_attr(int row, int col, const char* text, int attr) {
    if (attr < 0) {
        int c = g_win.current_window;
        attr  = any_open() && is_open(c) ? rec(c).text_attr : g_win.default_text_attr;
    }
    win_goto(row, col);
    win_puts(text, attr);
}

void win_print_at(int row, int col, const char* text) { win_print_attr(row, col, text, -1); }

void win_clear_window(int w, int attr) {
    if (!is_open(w)) return;
    WindowRecord& r = rec(w);
    fill_cells(r, 0, r.virt_rows * r.virt_cols, attr < 0 ? r.clear_attr : attr);
    r.cur_row = r.cur_col = r.view_row = r.view_col = 0;
    if (r.flags & WA_SHOWN) {
        repaint_all();
        flush_window(w);
        win_sync(g_win.current_window);
    }
}

void win_clear(void) {
    if (!any_open()) {
        // Column 80 as the BIOS call has always been given it; the BIOS keeps to the screen.
        scroll_region_up(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COL + 1, 0, g_win.default_clear_attr);
        win_goto(0, 0);
        return;
    }
    win_clear_window(g_win.current_window, -1);
}

int win_set_cursor(int w, int row, int col) {
    if (!is_open(w)) return -1;
    rec(w).cur_row = static_cast<int16_t>(row);
    rec(w).cur_col = static_cast<int16_t>(col);
    win_sync(w);
    return 0;
}

void win_puts_in(int w, const char* text, int attr) {
    if (text == nullptr) return;
    g_win.cursor_follow = false;
    for (const char* p = text; *p != '\0'; ++p) win_put_cell(w, static_cast<uint8_t>(*p), attr);
    g_win.cursor_follow = true;
    win_sync(g_win.current_window);
}

// A window that is not open takes no cursor and no text, but the syncs still put the hardware
// cursor at the current window's cursor (win_message relies on that with window 0).
void win_print_in_attr(int w, int row, int col, const char* text, int attr) {
    if (is_open(w)) {
        rec(w).cur_row = static_cast<int16_t>(row);
        rec(w).cur_col = static_cast<int16_t>(col);
    }
    win_sync(w);
    win_puts_in(w, text, attr);
    win_sync(g_win.current_window);
}

void win_print_in(int w, int row, int col, const char* text) {
    win_print_in_attr(w, row, col, text, is_open(w) ? rec(w).text_attr : ATTR_DEFAULT);
}

void win_clear_eol(int w, int attr) {
    if (!is_open(w)) return;
    WindowRecord& r = rec(w);
    normalise_cursor(r);
    fill_cells(r, r.cur_row * r.virt_cols + r.cur_col, r.virt_cols - r.cur_col,
               attr < 0 ? r.clear_attr : attr);
    if (r.flags & WA_SHOWN) {
        repaint_all();
        flush_window(w);
        win_sync(g_win.current_window);
    }
}

int win_set_attr_run(int w, int attr, int count) {
    if (!is_open(w)) return -1;
    WindowRecord& r = rec(w);
    normalise_cursor(r);
    int at    = r.cur_row * r.virt_cols + r.cur_col;
    int total = r.virt_rows * r.virt_cols;
    if (count > total - at) count = total - at;  // never past the end of the buffer
    for (int i = 0; i < count; ++i) r.buffer[2 * (at + i) + 1] = static_cast<uint8_t>(attr);
    if (r.flags & WA_SHOWN) {
        repaint_all();
        int height = inner_rows(r), width = inner_cols(r), border = border_of(r);
        if (!g_win.updates_held && r.cur_row >= r.view_row && r.cur_row < r.view_row + height &&
            r.cur_col >= r.view_col && r.cur_col < r.view_col + width) {
            int srow = r.cur_row - r.view_row + r.top + border;
            int scol = r.cur_col - r.view_col + r.left + border;
            copy_rows(srow, scol, srow, r.left + border + width - 1);
        }
    }
    if ((r.flags & WA_CURSOR) && g_win.cursor_follow) win_sync(g_win.current_window);
    return 0;
}

void win_message(const char* text, int attr) {
    int w   = g_win.message_window;
    int len = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    if (len == 0)
        win_set_cursor(w, g_win.message_row, g_win.message_col);
    else if (attr == -1)
        win_print_in(w, g_win.message_row, g_win.message_col, text);
    else
        win_print_in_attr(w, g_win.message_row, g_win.message_col, text, attr);
    if (is_open(w))
        for (int i = len; i < g_win.message_length; ++i) win_put_cell(w, rec(w).fill_char, rec(w).clear_attr);
    g_win.message_length = static_cast<int16_t>(len);
}

// ---------------------------------------------------------------------------------------------
// Strings.
// ---------------------------------------------------------------------------------------------
int str_blank(char* buffer, int len) {
    if (buffer == nullptr || len < 1) return len;
    std::memset(buffer, BLANK, static_cast<size_t>(len - 1));
    buffer[len - 1] = '\0';
    return len;
}

int str_is_blank(const char* text) {
    if (text == nullptr) return 1;
    while (*text == BLANK) ++text;
    return *text == '\0' ? 1 : 0;
}

void blank_out(char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *text = BLANK;
}

char* trim_right(char* text) {
    if (text == nullptr) return text;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == BLANK) --n;
    text[n] = '\0';
    return text;
}
