// The window table and its lifecycle: composition of the shadow image (screen-absolute
// coordinates) from the background and the stacked windows, open, show, hide, select, close,
// hold and release, and the queries by window number.
#include <cstring>
#include <iterator>

#include "console/console.h"
#include "private/windows_internal.h"

namespace {

// Composes an 80 x 25 shadow image in g_win from the saved background and the shown windows,
// bottom of window_stack first, then copies rectangles of it to the display. Text lives in each
// window's own buffer, and paint_window copies the part in view. Lifecycle calls change flags and
// stack, recompose the shadow, and only then run an effect or a flush, because those read the
// finished shadow. win_sync then scrolls a view to its cursor and places the hardware cursor for
// the current window. While updates_held is set, buffers and shadow still change, but flush_window
// and win_sync leave the display alone until win_release.
constexpr int SET_COUNT = 10;

//                                border clear text  done  edit  title
constexpr int16_t COLOUR_SET[] = {0x1E, 0x10, 0x17, 0x1F, 0x1E, 0x1A};
constexpr int16_t MONO_SET[]   = {0x07, 0x00, 0x07, 0x0F, 0x70, 0x0F};
static_assert(std::size(COLOUR_SET) == WIN_ATTR_COUNT && std::size(MONO_SET) == WIN_ATTR_COUNT,
              "one attribute of each kind");

// Screen-level attributes: clear, text, edited field, finished field.
struct ScreenAttrs {
    int16_t clear, text, edit, done;
};
constexpr ScreenAttrs COLOUR_SCREEN = {.clear = 0x17, .text = 0x17, .edit = 0x1E, .done = 0x1F};
constexpr ScreenAttrs MONO_SCREEN   = {.clear = 0x07, .text = 0x07, .edit = 0x70, .done = 0x0F};

constexpr int EFFECT_DELAY     = 2000;
// At two bytes a cell the largest buffer takes 65534 bytes.
constexpr int MAX_BUFFER_CELLS = 32767;  // the buffer size is a 16-bit byte count

void load_sets(const int16_t (&set)[WIN_ATTR_COUNT]) {
    for (auto& s : g_win.attr_sets)
        for (int i = 0; i < WIN_ATTR_COUNT; ++i) s[i] = set[i];
}

void blank_image(uint8_t* image, int attr) {
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        image[i]     = BLANK;
        image[i + 1] = static_cast<uint8_t>(attr);
    }
}

void fill_buffer(WindowRecord& r, int attr) {
    int cells = r.virt_rows * r.virt_cols;
    for (int i = 0; i < cells; ++i) {
        r.buffer[2 * i]     = r.fill_char;
        r.buffer[2 * i + 1] = static_cast<uint8_t>(attr);
    }
}

// Shadow and background end up identical, which is the state of a screen without windows. Clearing
// background_pending keeps win_open from blanking the captured picture.
void screen_capture(void) {
    for (int row = 0; row <= SCREEN_LAST_ROW; ++row) screen_read(row, 0, shadow_cell(row, 0), 80);
    g_win.background_pending = false;
    std::memcpy(g_win.background_screen, g_win.shadow_screen, SCREEN_BYTES);
}

// The edges are inclusive. A border needs at least one cell inside it: with top 5 the bottom must
// be 7 or more. Without a border a single cell is enough.
bool rect_fits(int top, int left, int bottom, int right, int border) {
    return top >= 0 && left >= 0 && bottom <= SCREEN_LAST_ROW && right <= SCREEN_LAST_COL &&
           bottom >= top + 2 * border && right >= left + 2 * border;
}

// Cells off the screen are dropped silently, so callers need not clip; only the low byte of the
// attribute is kept.
void put_shadow(int row, int col, uint8_t ch, int attr) {
    if (row < 0 || row > SCREEN_LAST_ROW || col < 0 || col > SCREEN_LAST_COL) return;
    uint8_t* cell = shadow_cell(row, col);
    cell[0]       = ch;
    cell[1]       = static_cast<uint8_t>(attr);
}

// Where the view mark stands along one side: 0 for none, else 1 to `inside`.
int view_mark(int virt, int inside, int view) {
    int range = virt - inside;
    if (range <= 0) return 0;
    // Scales the view through a percentage in whole numbers: 100 virtual rows, 20 inside and view
    // 40 give range 80, then 50 percent, then place 10.
    int pos = (view * 100 / range) * inside / 100;
    if (pos == 0) pos = 1;
    // Place 1 is kept for a view at the very start. In the same example view 1 divides down to 0,
    // is raised to 1 and then moved to 2, so the mark shows that something lies before the view.
    if (pos == 1 && view > 0)
        pos = 2;
    else if (pos == inside && view != range)
        pos = inside - 1;
    return pos;
}

// Moves w to the top, or adds it there when it is not on the stack yet; a full stack takes no new
// entry. The others keep their order: 1, 2, 3 becomes 2, 3, 1 when 1 is raised.
void stack_raise(int w) {
    int at = 0;
    while (at < g_win.stack_count && g_win.window_stack[at] != w) ++at;
    if (at == g_win.stack_count) {
        if (g_win.stack_count >= WIN_COUNT) return;
        ++g_win.stack_count;
    }
    for (int i = at; i + 1 < g_win.stack_count; ++i) g_win.window_stack[i] = g_win.window_stack[i + 1];
    g_win.window_stack[g_win.stack_count - 1] = static_cast<int16_t>(w);
}

// Closes the gap so that the remaining windows keep their order; a window not on the stack changes
// nothing.
void stack_remove(int w) {
    int at = 0;
    while (at < g_win.stack_count && g_win.window_stack[at] != w) ++at;
    if (at == g_win.stack_count) return;
    for (int i = at; i + 1 < g_win.stack_count; ++i) g_win.window_stack[i] = g_win.window_stack[i + 1];
    --g_win.stack_count;
}

// The pointers are nulled after the free, so a second call on the same record, as from win_reset
// after win_close, frees nothing twice.
void free_window_memory(WindowRecord& r) {
    if (r.buffer != nullptr) block_free(r.buffer);
    if (r.title != nullptr) block_free(r.title);
    r.buffer = nullptr;
    r.title  = nullptr;
}

// Program-start state: nothing open, colour sets, the background still to be taken.
WindowState start_state(void) {
    WindowState s        = {};
    s.background_pending = true;
    s.cursor_follow      = true;
    // With -1 the first win_message has no older text to pad over.
    s.message_length     = -1;
    s.effect_delay       = EFFECT_DELAY;
    s.default_clear_attr = COLOUR_SCREEN.clear;
    s.default_text_attr  = COLOUR_SCREEN.text;
    s.default_edit_attr  = COLOUR_SCREEN.edit;
    s.default_done_attr  = COLOUR_SCREEN.done;
    for (auto& set : s.attr_sets)
        for (int i = 0; i < WIN_ATTR_COUNT; ++i) set[i] = COLOUR_SET[i];
    return s;
}

}  // namespace

WindowState g_win = start_state();

// vertical, horizontal, corners TL TR BL BR, tees L R B T, cross (ORDER: box_parts)
const uint8_t BOX_SETS[3][BOX_PARTS] = {
    {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xB9, 0xCA, 0xCB, 0xCE},  // 0: double lines
    {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC1, 0xC2, 0xC5},  // 1: single lines
    {0xB3, 0xCD, 0xD5, 0xB8, 0xD4, 0xBE, 0xC6, 0xB5, 0xCF, 0xD1, 0xD8},  // 2: single vertical
};

// ---------------------------------------------------------------------------------------------
// Composition primitives.
// ---------------------------------------------------------------------------------------------
bool stack_contains(int w) {
    // Hidden windows are found too, since win_hide leaves them on the stack to keep their depth.
    for (int i = 0; i < g_win.stack_count; ++i)
        if (g_win.window_stack[i] == w) return true;
    return false;
}

void hide_hw_cursor(void) { set_hw_cursor(HIDDEN_CURSOR_ROW, HIDDEN_CURSOR_COL); }

// Folds the cursor into the buffer, columns before rows because leaving a line at either side
// moves the row by one. In a buffer of 25 x 80, (24, 80) becomes (25, 0) and then (0, 0), while
// (0, -1) becomes (-1, 79) and then (24, 79). Both buffer sizes must be above zero, which win_open
// ensures.
void normalise_cursor(WindowRecord& r) {
    if (r.cur_col >= r.virt_cols) {
        r.cur_col = static_cast<int16_t>(r.cur_col % r.virt_cols);
        ++r.cur_row;
    }
    if (r.cur_row >= r.virt_rows) r.cur_row = static_cast<int16_t>(r.cur_row % r.virt_rows);
    if (r.cur_col < 0) {
        // -1 is the one step left of column 0; anything further is folded the same way.
        r.cur_col = static_cast<int16_t>((r.cur_col % r.virt_cols + r.virt_cols) % r.virt_cols);
        --r.cur_row;
    }
    if (r.cur_row < 0)
        r.cur_row = static_cast<int16_t>((r.cur_row % r.virt_rows + r.virt_rows) % r.virt_rows);
}

// Changes only the shadow, and wipes every window in the rectangle from it, so callers repaint the
// others afterwards.
void restore_background(int w) {
    const WindowRecord& r = rec(w);
    int top = r.top < 0 ? 0 : r.top, bottom = r.bottom > SCREEN_LAST_ROW ? SCREEN_LAST_ROW : r.bottom;
    int left = r.left < 0 ? 0 : r.left, right = r.right > SCREEN_LAST_COL ? SCREEN_LAST_COL : r.right;
    if (right < left) return;
    for (int row = top; row <= bottom; ++row) {
        int at = 160 * row + 2 * left;
        std::memcpy(&g_win.shadow_screen[at], &g_win.background_screen[at], 2 * (right - left + 1));
    }
}

// Copies the visible part of the buffer to the shadow without clipping to the screen, so the
// rectangle must have passed rect_fits. A null buffer or a negative inside paints nothing.
void paint_window(int w) {
    WindowRecord& r = rec(w);
    int height = inner_rows(r), width = inner_cols(r), border = border_of(r);
    if (height < 0 || width < 0 || r.buffer == nullptr) return;
    // The view is pulled back so that the copy stays within the buffer: with 100 columns, 30
    // inside and view 80 it becomes 70. The correction is stored in the record.
    if (r.view_col + width > r.virt_cols) r.view_col = static_cast<int16_t>(r.virt_cols - width);
    if (r.view_row + height > r.virt_rows) r.view_row = static_cast<int16_t>(r.virt_rows - height);
    if (r.view_col < 0) r.view_col = 0;
    if (r.view_row < 0) r.view_row = 0;
    for (int i = 0; i < height; ++i)
        std::memcpy(shadow_cell(r.top + border + i, r.left + border),
                    buffer_cell(r, r.view_row + i, r.view_col), 2 * width);
}

void draw_border(int w) {
    const WindowRecord& r = rec(w);
    if (!(r.flags & WA_BORDER)) return;
    // Set 3 does not exist; it falls back to set 0 rather than reading past the table.
    int set = (r.flags & WA_BOXSET) >> 5;
    if (set > 2) set = 0;
    const uint8_t* box = BOX_SETS[set];
    int attr           = r.border_attr & 0xFF;
    put_shadow(r.top, r.left, box[BOX_TL], attr);
    put_shadow(r.top, r.right, box[BOX_TR], attr);
    put_shadow(r.bottom, r.left, box[BOX_BL], attr);
    put_shadow(r.bottom, r.right, box[BOX_BR], attr);
    for (int col = r.left + 1; col < r.right; ++col) {
        put_shadow(r.top, col, box[BOX_H], attr);
        put_shadow(r.bottom, col, box[BOX_H], attr);
    }
    for (int row = r.top + 1; row < r.bottom; ++row) {
        put_shadow(row, r.left, box[BOX_V], attr);
        put_shadow(row, r.right, box[BOX_V], attr);
    }
    // The marks overwrite a line character of the left and bottom sides, so they come after the
    // lines. Place 1 is the first cell past the corner.
    if (r.flags & WA_SCROLLMARKS) {
        int pv = view_mark(r.virt_rows, inner_rows(r), r.view_row);
        int ph = view_mark(r.virt_cols, inner_cols(r), r.view_col);
        if (pv != 0) put_shadow(r.top + pv, r.left, box[BOX_CROSS], attr);
        if (ph != 0) put_shadow(r.bottom, r.left + ph, box[BOX_CROSS], attr);
    }
    if (r.title != nullptr && r.title[0] != '\0') {
        // The title is cut to the columns between the corners and centred there: with left 10,
        // right 30 and 5 characters, room is 19 and the title fills columns 18 to 22.
        int room = r.right - r.left - 1;
        int n    = static_cast<int>(std::strlen(r.title));
        if (n > room) n = room;
        int col = r.left + 1 + (room - n) / 2;
        for (int i = 0; i < n; ++i)
            put_shadow(r.top, col + i, static_cast<uint8_t>(r.title[i]), r.title_attr & 0xFF);
    }
}

// Stack order paints lower windows first, so higher ones cover them. Callers leave out a window
// that is going away or that they draw last themselves. Nothing reaches the display here.
void repaint_others(int w) {
    for (int i = 0; i < g_win.stack_count; ++i) {
        int v = g_win.window_stack[i];
        if (v == w || !is_shown(v)) continue;
        paint_window(v);
        draw_border(v);
    }
}

// The stack holds numbers from 1 up, so 0 leaves no window out.
void repaint_all(void) { repaint_others(0); }

// Clips to the screen and does nothing for an empty rectangle. It does not look at updates_held;
// that is up to the callers.
void copy_rows(int top, int left, int bottom, int right) {
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom > SCREEN_LAST_ROW) bottom = SCREEN_LAST_ROW;
    if (right > SCREEN_LAST_COL) right = SCREEN_LAST_COL;
    if (bottom < top || right < left) return;
    for (int row = top; row <= bottom; ++row)
        screen_write(row, left, shadow_cell(row, left), right - left + 1);
}

// Parts covered by higher windows may be copied too, since the shadow already shows those windows
// there.
void flush_window(int w) {
    if (g_win.updates_held) return;
    const WindowRecord& r = rec(w);
    copy_rows(r.top, r.left, r.bottom, r.right);
}

void flush_window_upward(int w) {
    if (g_win.updates_held) return;
    const WindowRecord& r = rec(w);
    // copy_rows works downwards, so each row is passed on its own to get the upward order.
    for (int row = r.bottom; row >= r.top; --row) copy_rows(row, r.left, row, r.right);
}

// A rectangle with a negative top or left, or one shrunk past its centre, is dropped whole, while
// an edge beyond the bottom or right is clipped by copy_rows. The inner tests keep a single row or
// column from being copied twice.
void copy_outline(int top, int left, int bottom, int right) {
    if (top < 0 || left < 0 || bottom < top || right < left) return;
    copy_rows(top, left, top, right);
    if (bottom != top) copy_rows(bottom, left, bottom, right);
    for (int row = top + 1; row < bottom; ++row) {
        copy_rows(row, left, row, left);
        if (right != left) copy_rows(row, right, row, right);
    }
}

// Writes to the display only, so any later copy from the shadow erases the frame. A frame that is
// partly off the screen is not drawn at all, which also keeps the row within the line array of 80
// cells.
void draw_frame(int top, int left, int bottom, int right, int attr) {
    if (top < 0 || left < 0 || bottom < top || right < left || bottom > SCREEN_LAST_ROW ||
        right > SCREEN_LAST_COL)
        return;
    const uint8_t* box = BOX_SETS[1];
    uint8_t line[2 * 80];
    auto edge = [&](int row, uint8_t first, uint8_t last) {
        for (int col = left; col <= right; ++col) {
            // Corner, line, corner in that order: a one-column frame shows the right corner.
            line[2 * (col - left)]     = col == right ? last : col == left ? first : box[BOX_H];
            line[2 * (col - left) + 1] = static_cast<uint8_t>(attr);
        }
        screen_write(row, left, line, right - left + 1);
    };
    edge(top, box[BOX_TL], box[BOX_TR]);
    edge(bottom, box[BOX_BL], box[BOX_BR]);  // a one-row frame shows the bottom corners
    uint8_t side[2] = {box[BOX_V], static_cast<uint8_t>(attr)};
    for (int row = top + 1; row < bottom; ++row) {
        screen_write(row, left, side, 1);
        if (right != left) screen_write(row, right, side, 1);
    }
}

// Moves the view just enough to hold the cursor and returns whether it moved; the caller must then
// repaint and flush. Rows move by as little as needed, columns in jumps of 8 so that typing does
// not scroll at each character.
bool view_follow(int w) {
    WindowRecord& r = rec(w);
    int width = inner_cols(r), height = inner_rows(r);
    // The jump must not exceed the width, or the cursor would fall outside the new view. At width
    // 8 the view starts exactly at the cursor.
    int step    = width >= 8 ? 8 : 1;
    int old_row = r.view_row, old_col = r.view_col;
    if (r.cur_col >= r.view_col + width) {
        // With 100 columns and 20 inside, a cursor at 20 moves the view to 8, showing columns 8 to
        // 27. From column 92 on there is no room for a full jump, and the view goes to its last
        // place, 80.
        if (r.cur_col < r.virt_cols - step) {
            int v      = r.cur_col + step - width;
            r.view_col = static_cast<int16_t>(v < 0 ? 0 : v);
        } else {
            r.view_col = static_cast<int16_t>(r.virt_cols - width);
        }
    }
    if (r.cur_col < r.view_col) r.view_col = static_cast<int16_t>(r.cur_col < step ? 0 : r.cur_col - step);
    if (r.cur_row >= r.view_row + height) r.view_row = static_cast<int16_t>(r.cur_row - height + 1);
    if (r.cur_row < r.view_row) r.view_row = r.cur_row;
    return r.view_row != old_row || r.view_col != old_col;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle.
// ---------------------------------------------------------------------------------------------
void win_sync(int w) {
    // Window w and the current window may differ: the first half scrolls the view of w to its
    // cursor, the second places the hardware cursor for the current window. During a hold the
    // cursor of w is still folded into its buffer, but nothing is shown.
    if (is_open(w)) {
        normalise_cursor(rec(w));
        if (g_win.updates_held) return;
        if (is_shown(w) && view_follow(w)) {
            repaint_all();
            flush_window(w);
        }
    } else if (g_win.updates_held) {
        return;
    }
    int c = g_win.current_window;
    if (is_open(c) && (rec(c).flags & WA_CURSOR)) {
        const WindowRecord& r = rec(c);
        int border            = border_of(r);
        // Buffer position to screen position: row 12 with view row 10, top 5 and border 1 stands
        // on screen row 8.
        set_hw_cursor(r.cur_row - r.view_row + r.top + border, r.cur_col - r.view_col + r.left + border);
    } else {
        hide_hw_cursor();
    }
}

void win_reset(void) {
    // The memory is freed before the state is overwritten, or the pointers to it would be lost.
    for (auto& r : g_win.window_table) free_window_memory(r);
    g_win = start_state();
    // The hooks are removed only when the hot key is still this layer's own; a hook set by others
    // stays.
    if (g_kbd.move_hot_key == move_hot_key) {
        g_kbd.move_hot_key       = nullptr;
        g_kbd.get_screen_cursor  = nullptr;
        g_kbd.goto_screen_cursor = nullptr;
    }
}

void win_init(int capture) {
    win_reset();
    // Record 0 stands for the whole screen. It never gets WA_OPEN, and is_open refuses number 0
    // anyway, so it takes part in no repaint; its buffer is freed by the next win_reset.
    WindowRecord& whole = rec(0);
    whole.top           = 0;
    whole.left          = 0;
    whole.bottom        = SCREEN_LAST_ROW;
    whole.right         = SCREEN_LAST_COL;
    whole.virt_rows     = 25;
    whole.virt_cols     = 80;
    whole.right_margin  = 79;
    whole.fill_char     = BLANK;
    whole.buffer        = static_cast<uint8_t*>(block_alloc(25 * 80, 2));

    int display = detect_adapter();
    bool colour = display == DISPLAY_COLOUR || display == DISPLAY_EGA_COLOUR;
    screen_setup(display);
    const ScreenAttrs& sa = colour ? COLOUR_SCREEN : MONO_SCREEN;
    // win_reset has just loaded the colour sets, so only a display without colour needs a change.
    if (!colour) load_sets(MONO_SET);
    g_win.default_clear_attr = sa.clear;
    g_win.default_text_attr  = sa.text;
    g_win.default_edit_attr  = sa.edit;
    g_win.default_done_attr  = sa.done;

    g_kbd.move_hot_key       = move_hot_key;
    g_kbd.get_screen_cursor  = win_screen_cursor;
    g_kbd.goto_screen_cursor = win_goto;

    if (capture) {
        screen_capture();
    } else {
        scroll_region_up(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COL, 0, g_win.default_clear_attr);
        g_win.screen_row = 0;
        g_win.screen_col = 0;
        set_hw_cursor(0, 0);
    }
}

int win_open(int top, int left, int bottom, int right, const char* title, int attrs, int virt_rows,
             int virt_cols) {
    // The screen as it stands before the first window becomes the background, so closing the last
    // window brings that picture back.
    if (g_win.open_count == 0) screen_capture();
    int border = (attrs & WA_BORDER) ? 1 : 0;
    if (!rect_fits(top, left, bottom, right, border)) return -1;
    // The lowest free number is taken, so the number of a closed window can soon name a different
    // one.
    int n = 1;
    while (n < WIN_COUNT && (rec(n).flags & WA_OPEN)) ++n;
    if (n == WIN_COUNT) return -1;

    // The record is built aside and enters the table only after every allocation has succeeded, so
    // a failed open leaves the table unchanged.
    WindowRecord r = {};
    r.flags        = static_cast<uint16_t>(attrs & ~WA_OPEN);
    r.top          = static_cast<int16_t>(top);
    r.left         = static_cast<int16_t>(left);
    r.bottom       = static_cast<int16_t>(bottom);
    r.right        = static_cast<int16_t>(right);
    int height = inner_rows(r), width = inner_cols(r);
    // The buffer is never smaller than the inside, as paint_window requires; sizes of 0 simply
    // mean as large as the inside.
    if (virt_rows < height) virt_rows = height;
    if (virt_cols < width) virt_cols = width;
    // A buffer whose byte count does not fit in 16 bits cannot be had.
    if (virt_rows > MAX_BUFFER_CELLS || virt_cols > MAX_BUFFER_CELLS ||
        virt_rows * virt_cols > MAX_BUFFER_CELLS)
        return -1;
    r.virt_rows        = static_cast<int16_t>(virt_rows);
    r.virt_cols        = static_cast<int16_t>(virt_cols);
    r.left_margin      = 0;
    r.right_margin     = static_cast<int16_t>(virt_cols - 1);
    r.fill_char        = BLANK;
    // Window numbers pick the colour sets in turn, so number 10 uses set 0.
    const int16_t* set = g_win.attr_sets[n % SET_COUNT];
    r.border_attr      = set[WIN_ATTR_BORDER];
    r.clear_attr       = set[WIN_ATTR_CLEAR];
    r.text_attr        = set[WIN_ATTR_TEXT];
    r.done_attr        = set[WIN_ATTR_DONE];
    r.edit_attr        = set[WIN_ATTR_EDIT];
    r.title_attr       = set[WIN_ATTR_TITLE];
    r.buffer           = static_cast<uint8_t*>(block_alloc(static_cast<unsigned>(virt_rows * virt_cols), 2));
    if (r.buffer == nullptr) return -1;
    if (title != nullptr && title[0] != '\0') {
        size_t len = std::strlen(title);
        r.title = len < 0xFFFF ? static_cast<char*>(block_alloc(static_cast<unsigned>(len + 1), 1)) : nullptr;
        if (r.title == nullptr) {
            // Only the local record holds the buffer at this point, so it must be freed before
            // leaving.
            block_free(r.buffer);
            return -1;
        }
        std::memcpy(r.title, title, len + 1);
    }

    if (g_win.background_pending) {
        blank_image(g_win.background_screen, g_win.default_clear_attr);
        blank_image(g_win.shadow_screen, g_win.default_clear_attr);
        g_win.background_pending = false;
    }
    r.flags |= WA_OPEN;
    rec(n) = r;
    fill_buffer(rec(n), rec(n).clear_attr);
    g_win.current_window = static_cast<int16_t>(n);
    // A window opened without WA_SHOWN becomes current but joins the stack only at its first
    // win_show.
    if (r.flags & WA_SHOWN) {
        draw_border(n);
        paint_window(n);
        stack_raise(n);
        show_effect(n);
        win_sync(n);
    }
    ++g_win.open_count;
    return n;
}

// Showing does not select: the current window stays current and gets the cursor back through
// win_sync.
int win_show(int w) {
    if (!is_open(w)) return -1;
    if (rec(w).flags & WA_SHOWN) return 0;
    rec(w).flags |= WA_SHOWN;
    // A window hidden earlier still has its place on the stack, so a full repaint brings it back
    // at its old depth, below any windows above it. A first showing puts it on top.
    if (stack_contains(w)) {
        repaint_all();
    } else {
        draw_border(w);
        paint_window(w);
        stack_raise(w);
    }
    show_effect(w);
    win_sync(g_win.current_window);
    return 0;
}

// The window stays open, keeps its stack place and may remain the current one.
int win_hide(int w) {
    if (!is_open(w)) return -1;
    if (!(rec(w).flags & WA_SHOWN)) return 0;
    // Cleared before the composition, or the repaint would draw the window again. hide_effect
    // comes last because it copies the picture that was underneath from the shadow.
    rec(w).flags &= static_cast<uint16_t>(~WA_SHOWN);
    restore_background(w);
    if (g_win.stack_count > 1) repaint_others(w);
    if (w == g_win.current_window) hide_hw_cursor();
    repaint_all();
    hide_effect(w);
    return 0;
}

// Returns the number that was current before, or -1 when w is not open.
int win_select(int w) {
    if (!is_open(w)) return -1;
    int previous = g_win.current_window;
    if ((rec(w).flags & WA_SHOWN) && w != previous) {
        // The window is drawn last over all others, which brings it to the front before the stack
        // records it there.
        restore_background(w);
        repaint_others(w);
        draw_border(w);
        paint_window(w);
        stack_raise(w);
        flush_window(w);
        g_win.current_window = static_cast<int16_t>(w);
        win_sync(w);
    } else {
        // A hidden window also becomes current and rises on the stack, but it appears only at its
        // win_show.
        g_win.current_window = static_cast<int16_t>(w);
        if (stack_contains(w)) stack_raise(w);
    }
    g_win.screen_row = rec(w).cur_row;
    g_win.screen_col = rec(w).cur_col;
    return previous;
}

int win_close(int w) {
    if (!is_open(w)) return -1;
    WindowRecord& r = rec(w);
    r.flags &= static_cast<uint16_t>(~WA_OPEN);
    if (r.flags & WA_SHOWN) {
        r.flags &= static_cast<uint16_t>(~WA_SHOWN);  // no longer part of any repaint
        restore_background(w);
        if (g_win.stack_count > 1) {
            repaint_others(w);
            // Removed before the selection below, so that the top of the stack is another window.
            // More than one entry was counted, so at least one is left to select.
            stack_remove(w);
            hide_effect(w);
            if (w == g_win.current_window)
                win_select(g_win.window_stack[g_win.stack_count - 1]);
            else
                win_sync(g_win.current_window);
        } else {
            // With no window left on the stack, current_window keeps the closed number; users of
            // it test is_open first.
            stack_remove(w);
            hide_effect(w);
        }
    } else if (stack_contains(w)) {
        stack_remove(w);
    }
    --g_win.open_count;
    free_window_memory(r);
    return 0;
}

int win_hold(void) {
    g_win.updates_held = true;
    return 0;
}

// Ends a hold and draws the current window over the others. Its view is brought to the cursor
// before the border is drawn, because the scroll marks show the view's place.
void win_release(void) {
    g_win.updates_held = false;
    int c              = g_win.current_window;
    if (is_shown(c)) {
        repaint_others(c);
        view_follow(c);
        draw_border(c);
        paint_window(c);
        flush_window(c);
    } else {
        // A hidden or closed current window must not be painted; the others still catch up.
        repaint_all();
    }
    win_sync(c);
}

void win_shutdown(int close_all) {
    if (close_all == 1) {
        int16_t order[WIN_COUNT];
        int count = g_win.stack_count;
        // Closing shifts and reorders the real stack, so the loop walks a copy, topmost window
        // first. Windows never shown are not on the stack and stay open.
        std::memcpy(order, g_win.window_stack, sizeof order);
        for (int i = count - 1; i >= 0; --i) win_close(order[i]);
    }
    if (g_win.open_count > 0)
        win_sync(g_win.current_window);
    else
        set_hw_cursor(g_win.screen_row, g_win.screen_col);
    set_hw_cursor(23, 0);
}

// Returns -1 for a window that is not shown and -2 for a rectangle that does not fit; both are
// tested before the hide, so a refusal leaves the window as it was.
int win_place(int w, int top, int left, int bottom, int right) {
    if (!is_shown(w)) return -1;
    WindowRecord& r = rec(w);
    int border      = border_of(r);
    if (!rect_fits(top, left, bottom, right, border)) return -2;
    // Hidden while the record still has the old rectangle, since that is the area to restore.
    win_hide(w);
    // The inside may not outgrow the buffer, or painting would read past its end. With top 2,
    // bottom 15, border 1 and 5 buffer rows the inside would be 12 rows, so bottom becomes 8.
    if (bottom - top - 2 * border + 1 >= r.virt_rows) bottom = top + 2 * border + r.virt_rows - 1;
    if (right - left - 2 * border + 1 >= r.virt_cols) right = left + 2 * border + r.virt_cols - 1;
    r.top      = static_cast<int16_t>(top);
    r.left     = static_cast<int16_t>(left);
    r.bottom   = static_cast<int16_t>(bottom);
    r.right    = static_cast<int16_t>(right);
    // The view starts again at the buffer's corner and moves only if the cursor would not be
    // visible.
    r.view_row = 0;
    r.view_col = 0;
    view_follow(w);
    win_show(w);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Queries.
// ---------------------------------------------------------------------------------------------
int win_inner_rows(int w) { return is_open(w) ? inner_rows(rec(w)) : -1; }
int win_inner_cols(int w) { return is_open(w) ? inner_cols(rec(w)) : -1; }

// On -1 the four results are left unset; the pointers must not be null.
int win_get_rect(int w, int* top, int* left, int* bottom, int* right) {
    if (!is_open(w)) return -1;
    *top    = rec(w).top;
    *left   = rec(w).left;
    *bottom = rec(w).bottom;
    *right  = rec(w).right;
    return 0;
}

int win_virt_size(int w, int* rows, int* cols) {
    if (!is_open(w)) return -1;
    *rows = rec(w).virt_rows;
    *cols = rec(w).virt_cols;
    return 0;
}

int win_view_pos(int w, int* row, int* col) {
    if (!is_open(w)) return -1;
    *row = rec(w).view_row;
    *col = rec(w).view_col;
    return 0;
}

// The position may lie a step outside the buffer until the next normalise_cursor.
int win_cursor_pos(int w, int* row, int* col) {
    if (!is_open(w)) return -1;
    *row = rec(w).cur_row;
    *col = rec(w).cur_col;
    return 0;
}

// Character and attribute bytes alternate, row after row of the virtual width. The window owns the
// memory and win_close frees it; direct writes appear only after a repaint and a flush.
uint8_t* win_buffer(int w) { return is_open(w) ? rec(w).buffer : nullptr; }

int win_current(void) { return is_open(g_win.current_window) ? g_win.current_window : 0; }

// The pair is kept by win_goto, win_putc and win_select: a buffer position while a window is
// current, a screen position when none is open.
void win_screen_cursor(int* row, int* col) {
    *row = g_win.screen_row;
    *col = g_win.screen_col;
}

// Borders and titles have no screen-level attribute and give -1.
int win_screen_attr(int which) {
    switch (which) {
        case WIN_ATTR_CLEAR:
            return g_win.default_clear_attr;
        case WIN_ATTR_TEXT:
            return g_win.default_text_attr;
        case WIN_ATTR_DONE:
            return g_win.default_done_attr;
        case WIN_ATTR_EDIT:
            return g_win.default_edit_attr;
        default:
            return -1;
    }
}

namespace {
// Points into the record itself, so reading and writing share one mapping; an unknown kind gives
// null.
int16_t* attr_field(WindowRecord& r, int which) {
    switch (which) {
        case WIN_ATTR_BORDER:
            return &r.border_attr;
        case WIN_ATTR_CLEAR:
            return &r.clear_attr;
        case WIN_ATTR_TEXT:
            return &r.text_attr;
        case WIN_ATTR_DONE:
            return &r.done_attr;
        case WIN_ATTR_EDIT:
            return &r.edit_attr;
        case WIN_ATTR_TITLE:
            return &r.title_attr;
        default:
            return nullptr;
    }
}
}  // namespace

int win_get_attr(int w, int which) {
    if (!is_open(w)) return -1;
    int16_t* field = attr_field(rec(w), which);
    return field != nullptr ? *field : -1;
}

// Only the record changes. Cells already in the buffer keep their attributes, and a border or
// title shows the new one when it is next drawn.
int win_set_attr(int w, int which, int attr) {
    if (!is_open(w)) return -1;
    int16_t* field = attr_field(rec(w), which);
    if (field == nullptr) return -1;
    *field = static_cast<int16_t>(attr);
    return 0;
}

int win_get_flags(int w) { return is_open(w) ? rec(w).flags : -1; }

int win_set_flags(int w, int flags) {
    if (!is_open(w)) return -1;
    // The border decides the inside, which the buffer was sized for: it stays as opened.
    constexpr int kept = WA_OPEN | WA_SHOWN | WA_BORDER;
    // WA_OPEN and WA_SHOWN must agree with open_count and the stack, so only the lifecycle calls
    // change them. The other flags are replaced as a whole, and nothing is repainted.
    rec(w).flags       = static_cast<uint16_t>((rec(w).flags & kept) | (flags & ~kept));
    return 0;
}
