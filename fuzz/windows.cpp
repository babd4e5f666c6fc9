// Fuzz target: a sequence of window operations with random arguments. After every operation
// the window table must be consistent and, while updates are not held, the shadow image must
// equal a recomposition of the background and the stacked windows made here from g_win alone.
// Out-of-bounds writes into buffers or the screen images are the sanitizers' part.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "machine/pc.h"
#include "support/fuzz_machine.h"
#include "windows/windows.h"

namespace {

// Box-drawing sets: vertical, horizontal, corners TL TR BL BR, tees L R B T, cross.
constexpr uint8_t kBoxSets[3][11] = {
    {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xCC, 0xB9, 0xCA, 0xCB, 0xCE},
    {0xB3, 0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xC3, 0xB4, 0xC1, 0xC2, 0xC5},
    {0xB3, 0xCD, 0xD5, 0xB8, 0xD4, 0xBE, 0xC6, 0xB5, 0xCF, 0xD1, 0xD8},
};

std::string g_log;  // the operations of this input, printed on failure
// An attribute run copies only the cursor's row to the display, and win_release copies only the
// current window's rectangle, as designed; so after a run over several rows, or writes into
// other windows while updates were held, the display may lag behind the shadow until those cells
// are copied again. The display is compared with the shadow only in sequences without either.
bool g_display_may_lag = false;
// MAVRELON_FUZZ_TRACE set: each operation is printed as it runs, for crashes the sanitizers stop.
bool g_trace = false;

// Aborts, so the fuzzer keeps the input that led here. Each operation is noted before it is
// called, so the last one in the printed log is the one that ran just before the failed check.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "windows: %s\noperations:\n%s", what, g_log.c_str());
    std::abort();
}

// A screen image is 25 rows of 80 cells, two bytes a cell, character first: row 2, column 5 is
// bytes 330 and 331. The range test turns a bad window record into a message instead of a write
// past the caller's array.
void put(uint8_t* screen, int row, int col, uint8_t ch, uint8_t attr) {
    if (row < 0 || row >= 25 || col < 0 || col >= 80) {
        fail("recomposition reached outside the screen");
    }
    screen[160 * row + 2 * col]     = ch;
    screen[160 * row + 2 * col + 1] = attr;
}

// Position of a view mark along one side: inside length n, virtual length v, view offset o.
int mark_position(int n, int v, int o) {
    // r is the largest view offset. When it is 0 the whole length fits inside and the result 0
    // means no mark.
    const int r = v - n;
    if (r == 0) {
        return 0;
    }
    // Both divisions round down and must stay in this order for the mark to land on the same cell
    // as in the shadow: n 10, v 30, o 5 gives r 20, then 25 percent, then position 2.
    int pv = (o * 100 / r) * n / 100;
    if (pv == 0) {
        pv = 1;
    }
    // Position 1 is kept for a view at its very start, so a small offset that rounds to 0 or 1
    // moves on to 2.
    if (pv == 1 && o > 0) {
        pv = 2;
    } else if (pv == n && o != r) {
        pv = n - 1;
    }
    return pv;
}

// Draws one window over what is already in the image, in the order inside, edges, corners, scroll
// marks, title. Later parts overwrite earlier ones, so the order decides which cell wins.
void recompose_window(uint8_t* screen, const WindowRecord& w) {
    // A border takes one cell on each side, and the edges are inclusive: top 2 and bottom 10 leave
    // 7 inside rows with a border and 9 without.
    const int b  = (w.flags & WA_BORDER) ? 1 : 0;
    const int h  = w.bottom - w.top - 2 * b + 1;
    const int wd = w.right - w.left - 2 * b + 1;
    if (h >= 0 && wd >= 0) {
        for (int i = 0; i < h; ++i) {
            for (int j = 0; j < wd; ++j) {
                // The buffer holds the whole virtual window row by row, and the view picks a part
                // of it. With virt_cols 100, view_row 3 and view_col 5, inside cell (1, 2) is cell
                // 407, bytes 814 and 815. check_state has already refused a shown window whose
                // view leaves the buffer.
                const int cell = (w.view_row + i) * w.virt_cols + w.view_col + j;
                put(screen, w.top + b + i, w.left + b + j, w.buffer[2 * cell], w.buffer[2 * cell + 1]);
            }
        }
    }
    if (!b) {
        return;
    }
    // The remainder keeps the index within the three sets, so a flag value of 3 draws as set 0.
    const uint8_t* box = kBoxSets[((w.flags & WA_BOXSET) >> 5) % 3];
    const uint8_t a    = static_cast<uint8_t>(w.border_attr);
    for (int c = w.left + 1; c < w.right; ++c) {
        put(screen, w.top, c, box[1], a);
        put(screen, w.bottom, c, box[1], a);
    }
    for (int r = w.top + 1; r < w.bottom; ++r) {
        put(screen, r, w.left, box[0], a);
        put(screen, r, w.right, box[0], a);
    }
    put(screen, w.top, w.left, box[2], a);
    put(screen, w.top, w.right, box[3], a);
    put(screen, w.bottom, w.left, box[4], a);
    put(screen, w.bottom, w.right, box[5], a);
    // Marks replace cells of the left and bottom edges with the set's cross. Positions count from
    // 1 at the first inside cell, because top and left are themselves border cells. A window
    // without a border has returned above and gets no marks.
    if (w.flags & WA_SCROLLMARKS) {
        const int pv = mark_position(h, w.virt_rows, w.view_row);
        const int ph = mark_position(wd, w.virt_cols, w.view_col);
        if (pv != 0) {
            put(screen, w.top + pv, w.left, box[10], a);
        }
        if (ph != 0) {
            put(screen, w.bottom, w.left + ph, box[10], a);
        }
    }
    if (w.title != nullptr && w.title[0] != 0) {
        // The title is centred between the corners and cut to that room, so it cannot overwrite
        // them. Left 10 and right 30 give room 19; a title of 6 characters then starts at column
        // 11 + 13 / 2 = 17.
        const int room  = w.right - w.left - 1;
        const int n     = std::min(static_cast<int>(std::strlen(w.title)), room);
        const int start = w.left + 1 + (room - n) / 2;
        for (int k = 0; k < n; ++k) {
            put(screen, w.top, start + k, static_cast<uint8_t>(w.title[k]),
                static_cast<uint8_t>(w.title_attr));
        }
    }
}

// Checks the table first, then the stacking order, then the images. The order matters:
// recomposition indexes the table through the stack and reads window buffers by the very fields
// the earlier checks have bounded.
void check_state(void) {
    int open = 0;
    // Slot 0 never stands for a window, which is why the loops over the table start at 1.
    if (g_win.window_table[0].flags & WA_OPEN) {
        fail("window 0 is marked open");
    }
    for (int n = 1; n < WIN_COUNT; ++n) {
        const WindowRecord& w = g_win.window_table[n];
        if (!(w.flags & WA_OPEN)) {
            continue;
        }
        ++open;
        const int b  = (w.flags & WA_BORDER) ? 1 : 0;
        const int h  = w.bottom - w.top - 2 * b + 1;
        const int wd = w.right - w.left - 2 * b + 1;
        if (w.top < 0 || w.left < 0 || w.bottom > 24 || w.right > 79 || h < 1 || wd < 1) {
            fail("an open window outside the screen or without an inside");
        }
        // The buffer must cover at least the inside, and its cell count must stay below 32768: 181
        // by 181 is 32761 and passes, 300 by 110 is 33000 and fails.
        if (w.virt_rows < h || w.virt_cols < wd || w.buffer == nullptr ||
            static_cast<int>(w.virt_rows) * w.virt_cols >= 32768) {
            fail("an open window's buffer is smaller than its inside or too big");
        }
        if (w.view_row < 0 || w.view_col < 0 || w.view_row + h > w.virt_rows ||
            w.view_col + wd > w.virt_cols) {
            // A hidden window may have a view outside its buffer, since nothing is drawn from it
            // until it is shown.
            if (w.flags & WA_SHOWN) {
                fail("a shown window's view leaves its buffer");
            }
        }
    }
    if (open != g_win.open_count) {
        fail("open_count does not count the open windows");
    }
    // Each window may be stacked once and slot 0 not at all, so WIN_COUNT - 1 is the most the
    // stack can hold. This comes before the loop that uses the count.
    if (g_win.stack_count < 0 || g_win.stack_count > WIN_COUNT - 1) {
        fail("stack_count out of range");
    }
    bool seen[WIN_COUNT] = {};
    for (int k = 0; k < g_win.stack_count; ++k) {
        const int n = g_win.window_stack[k];
        // The number is tested for range first, because the two tests after it use it as an index.
        if (n < 1 || n >= WIN_COUNT || !(g_win.window_table[n].flags & WA_OPEN) || seen[n]) {
            fail("the stacking order holds a closed, repeated or invalid window");
        }
        seen[n] = true;
    }
    // The converse of the loop above: each open and shown window must be stacked. A hidden one may
    // be stacked too; recomposition skips it.
    for (int n = 1; n < WIN_COUNT; ++n) {
        if ((g_win.window_table[n].flags & (WA_OPEN | WA_SHOWN)) == (WA_OPEN | WA_SHOWN) && !seen[n]) {
            fail("a shown window is not in the stacking order");
        }
    }
    // The shadow may be out of date while updates are held or a background is pending, so only the
    // structural checks above apply then.
    if (g_win.updates_held || g_win.background_pending) {
        return;
    }
    uint8_t screen[SCREEN_BYTES];
    std::memcpy(screen, g_win.background_screen, sizeof screen);
    // Windows are painted from stack entry 0 upwards, so a later entry covers an earlier one where
    // they overlap.
    for (int k = 0; k < g_win.stack_count; ++k) {
        const WindowRecord& w = g_win.window_table[g_win.window_stack[k]];
        if (w.flags & WA_SHOWN) {
            recompose_window(screen, w);
        }
    }
    if (std::memcmp(screen, g_win.shadow_screen, sizeof screen) != 0) {
        // Only the first differing byte is reported. Byte 331, for example, is row 2, column 5,
        // and being odd it is the attribute.
        for (int i = 0; i < SCREEN_BYTES; ++i) {
            if (screen[i] != g_win.shadow_screen[i]) {
                std::fprintf(stderr, "first difference at row %d col %d (%s): shadow %02X, recomposed %02X\n",
                             i / 160, (i % 160) / 2, (i & 1) ? "attribute" : "character",
                             g_win.shadow_screen[i], screen[i]);
                break;
            }
        }
        fail("shadow image differs from the recomposition");
    }
    if (!g_display_may_lag && g_win.open_count > 0 &&
        std::memcmp(g_pc.text, g_win.shadow_screen, sizeof screen) != 0) {
        fail("the display differs from the shadow image");
    }
}

// Adds to the log; with the trace on, prints it at once, before a crash can hide it.
void note(const std::string& text) {
    g_log += text;
    if (g_trace) {
        std::fputs(text.c_str(), stderr);
    }
}

// Gives 0 to 99 characters, fewer if the input ends. A 0 byte becomes a space, because it would
// otherwise end the text early once passed as a C string.
std::string take_text(FuzzInput& in) {
    std::string s;
    const int n = in.byte() % 100;
    for (int k = 0; k < n && !in.done(); ++k) {
        const uint8_t c = in.byte();
        s.push_back(static_cast<char>(c == 0 ? ' ' : c));
    }
    return s;
}

int take_window(FuzzInput& in) {
    // Mostly windows that may be open, sometimes numbers that cannot be.
    const uint8_t b = in.byte();
    if (b < 16) {
        return static_cast<int>(b) - 8 + (b & 1) * 50;  // -8..7 and 42..57
    }
    // Odd bytes pick a stacked window, so many operations hit a real one: with 3 stacked, byte 101
    // takes entry 2. Even bytes, or an empty stack, fall through to a number from 1 to 12 that may
    // or may not be open.
    if (g_win.stack_count > 0 && (b & 1)) {
        return g_win.window_stack[b % g_win.stack_count];
    }
    return 1 + b % 12;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One process runs many inputs, so the machine, the log and the lag flag all start afresh
    // here; otherwise a failure could depend on earlier inputs.
    fuzz_reset_all();
    FuzzInput in{data, size};
    g_log.clear();
    g_trace           = std::getenv("MAVRELON_FUZZ_TRACE") != nullptr;
    g_display_may_lag = false;
    win_init(in.byte() & 1);
    check_state();
    // Large enough for the longest entry, as texts have at most 99 characters.
    char line[256];
    for (int step = 0; step < 400 && !in.done(); ++step) {
        // Every remainder from 0 to 23 has a case. win_open owns three of them, so windows are
        // opened more often than they are closed by win_close.
        const int op = in.byte() % 24;
        switch (op) {
            case 0:
            case 1:
            case 2: {
                // The ranges reach two cells past each screen edge, and bottom may lie above top.
                // Separate declarations take the input bytes in a fixed order, which call
                // arguments would not guarantee.
                const int top = in.range(-2, 26), left = in.range(-2, 81);
                const int bottom = in.range(-2, 26), right = in.range(-2, 81);
                // WA_OPEN is the table's own mark of a used slot, so it is never passed in; the
                // other bits are left random.
                const int attrs = in.u16() & ~WA_OPEN;
                const int vr = in.range(0, 300), vc = in.range(0, 300);
                const std::string title = take_text(in);
                if (in.byte() == 0xFF) {
                    g_pc.dos_alloc_fail_at = in.byte() & 3;  // the next allocations fail
                }
                std::snprintf(line, sizeof line, "win_open(%d, %d, %d, %d, \"%s\", 0x%04X, %d, %d)", top,
                              left, bottom, right, title.c_str(), attrs, vr, vc);
                note(line);
                const int n = win_open(top, left, bottom, right, in.byte() & 1 ? title.c_str() : nullptr,
                                       attrs, vr, vc);
                // Set back at once, so that an injected allocation failure reaches this win_open
                // and no later operation.
                g_pc.dos_alloc_fail_at = -1;
                if (n != -1 && (n < 1 || n > 50)) {
                    fail("win_open returned a number outside 1 to 50");
                }
                std::snprintf(line, sizeof line, " = %d\n", n);
                note(line);
                break;
            }
            case 3: {
                const int w = take_window(in);
                std::snprintf(line, sizeof line, "win_close(%d)\n", w);
                note(line);
                win_close(w);
                break;
            }
            case 4:
            case 5: {
                const int w = take_window(in);
                std::snprintf(line, sizeof line, "win_%s(%d)\n", op == 4 ? "hide" : "show", w);
                note(line);
                op == 4 ? win_hide(w) : win_show(w);
                break;
            }
            case 6: {
                const int w = take_window(in);
                std::snprintf(line, sizeof line, "win_select(%d)\n", w);
                note(line);
                win_select(w);
                break;
            }
            case 7:
            case 8: {
                // Positions run from below 0 to beyond 300, the largest virtual size asked for in
                // win_open, so both sides of the limits are tried.
                const int r = in.range(-3, 310), c = in.range(-3, 310);
                const std::string text = take_text(in);
                const int attr         = in.byte() & 1 ? ATTR_DEFAULT : in.byte();
                std::snprintf(line, sizeof line, "win_print_attr(%d, %d, \"%s\", %d)\n", r, c, text.c_str(),
                              attr);
                note(line);
                win_print_attr(r, c, text.c_str(), attr);
                break;
            }
            case 9: {
                const std::string text = take_text(in);
                std::snprintf(line, sizeof line, "win_puts(\"%s\")\n", text.c_str());
                note(line);
                win_puts(text.c_str(), in.byte());
                break;
            }
            case 10: {
                // Half the time a plain byte, otherwise up to 511, to try character codes that do
                // not fit in one byte.
                const int ch = in.byte() & 1 ? in.byte() : in.u16() & 0x1FF;
                std::snprintf(line, sizeof line, "win_putc(%d)\n", ch);
                note(line);
                win_putc(ch, in.byte());
                break;
            }
            case 11: {
                const int r = in.range(-3, 310), c = in.range(-3, 310);
                std::snprintf(line, sizeof line, "win_goto(%d, %d)\n", r, c);
                note(line);
                win_goto(r, c);
                break;
            }
            case 12:
                note("win_clear()\n");
                win_clear();
                break;
            case 13: {
                const int w = take_window(in);
                std::snprintf(line, sizeof line, "win_clear_window(%d)\n", w);
                note(line);
                win_clear_window(w, in.byte() & 1 ? ATTR_DEFAULT : in.byte());
                break;
            }
            case 14: {
                const int w = take_window(in), r = in.range(-3, 310), c = in.range(-3, 310);
                std::snprintf(line, sizeof line, "win_set_cursor(%d, %d, %d)\n", w, r, c);
                note(line);
                win_set_cursor(w, r, c);
                break;
            }
            case 15: {
                const int w = take_window(in), r = in.range(-3, 310), c = in.range(-3, 310);
                const std::string text = take_text(in);
                std::snprintf(line, sizeof line, "win_print_in(%d, %d, %d, \"%s\")\n", w, r, c, text.c_str());
                note(line);
                win_print_in(w, r, c, text.c_str());
                break;
            }
            case 16: {
                const int w  = take_window(in);
                const int ch = in.byte();
                std::snprintf(line, sizeof line, "win_put_cell(%d, %d)\n", w, ch);
                note(line);
                win_put_cell(w, ch, in.byte());
                break;
            }
            case 17: {
                const int w = take_window(in);
                std::snprintf(line, sizeof line, "win_clear_eol(%d)\n", w);
                note(line);
                win_clear_eol(w, in.byte() & 1 ? -1 : in.byte());
                break;
            }
            case 18: {
                // range builds its spread values from 13 bits, so counts here are -5 to 8186, or
                // exactly 40000 when it picks the upper end.
                const int w = take_window(in), count = in.range(-5, 40000);
                std::snprintf(line, sizeof line, "win_set_attr_run(%d, count %d)\n", w, count);
                note(line);
                win_set_attr_run(w, in.byte(), count);
                // Stays set for the rest of this input. Only the comparison with the display is
                // dropped; the shadow is still checked after each operation.
                g_display_may_lag = true;
                break;
            }
            case 19: {
                const std::string text = take_text(in);
                std::snprintf(line, sizeof line, "win_message(\"%s\")\n", text.c_str());
                note(line);
                win_message(in.byte() & 1 ? text.c_str() : nullptr, in.byte() & 1 ? -1 : in.byte());
                break;
            }
            case 20:
                note("win_hold()\n");
                win_hold();
                g_display_may_lag = true;
                break;
            case 21:
                note("win_release()\n");
                // Nothing pairs this with win_hold, so a release without a hold, and several holds
                // in a row, occur as well.
                win_release();
                break;
            case 22: {
                const int w   = take_window(in);
                const int top = in.range(-2, 26), left = in.range(-2, 81);
                const int bottom = in.range(-2, 26), right = in.range(-2, 81);
                std::snprintf(line, sizeof line, "win_place(%d, %d, %d, %d, %d)\n", w, top, left, bottom,
                              right);
                note(line);
                win_place(w, top, left, bottom, right);
                break;
            }
            case 23: {
                const int w = take_window(in);
                std::snprintf(line, sizeof line, "win_puts_in(%d)\n", w);
                note(line);
                win_puts_in(w, take_text(in).c_str(), in.byte());
                break;
            }
        }
        // Checking after each step, not just at the end, ties a broken state to the operation that
        // caused it.
        check_state();
    }
    note("win_shutdown(1)\n");
    win_shutdown(1);
    // The state left by the shutdown must pass the same checks; with no window open, the display
    // comparison does not apply.
    check_state();
    return 0;
}
