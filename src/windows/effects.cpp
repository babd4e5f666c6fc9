// The show and hide effects: in which order and at which pace a window's rectangle (screen
// coordinates) goes from the shadow image to the display once the shadow holds the new picture.
#include "console/console.h"
#include "machine/pc.h"
#include "private/windows_internal.h"

namespace {

constexpr int PAUSE_STEP        = 200;  // each explode or corner step shortens the pause by this
constexpr uint64_t US_PER_COUNT = 5;    // one count of the pause loop in real time

// A pause of n counts; n of 1 or less is none.
void pause(int n) {
    if (n > 1) pc_pause_us(static_cast<uint64_t>(n) * US_PER_COUNT);
}

int min_of(int a, int b) { return a < b ? a : b; }

// Ring k of the explosion: its outline and the columns just inside its sides.
void explode_ring(int t, int l, int bm, int rt, int k) {
    copy_outline(t + k, l + 2 * k, bm - k, rt - 2 * k);
    copy_outline(t + k, l + 2 * k + 1, bm - k, l + 2 * k + 1);
    copy_outline(t + k, rt - 2 * k - 1, bm - k, rt - 2 * k - 1);
}

// The rings of the explosion of a window and the pause of each step; a window of one row or
// one column has none and is copied at once.
struct Explosion {
    int rings;
    int delay;
};
bool explosion(const WindowRecord& r, Explosion* e) {
    if (r.bottom <= r.top || r.right <= r.left) {
        copy_outline(r.top, r.left, r.bottom, r.right);
        return false;
    }
    const int wd = r.right - r.left + 1, ht = r.bottom - r.top + 1;
    e->rings = min_of(wd / 2, ht) / 2;
    e->delay = g_win.effect_delay - PAUSE_STEP * e->rings;
    return true;
}

void explode_show(const WindowRecord& r) {
    Explosion e;
    if (!explosion(r, &e)) return;
    int t = r.top, l = r.left, bm = r.bottom, rt = r.right;
    int n = e.rings, d = e.delay;
    if (n < 2) n = min_of(rt - l + 1, bm - t + 1);
    for (int k = n; k >= 1; --k) {
        ++g_win.effect_steps;
        explode_ring(t, l, bm, rt, k);
        pause(d);
    }
    copy_outline(t, l, bm, rt);
    copy_outline(t + 1, l + 1, bm - 1, l + 1);
    copy_outline(t + 1, rt - 1, bm - 1, rt - 1);
}

void explode_hide(const WindowRecord& r) {
    Explosion e;
    if (!explosion(r, &e)) return;
    int t = r.top, l = r.left, bm = r.bottom, rt = r.right;
    int n = e.rings, d = e.delay;
    copy_outline(t, l, bm, rt);
    copy_outline(t, l + 1, bm, l + 1);
    copy_outline(t, rt - 1, bm, rt - 1);
    for (int k = 1; k <= n; ++k) {
        ++g_win.effect_steps;
        pause(d);
        explode_ring(t, l, bm, rt, k);
    }
}

void corner_show(int w) {
    const WindowRecord& r = rec(w);
    int wd = r.right - r.left + 1, ht = r.bottom - r.top + 1;
    int n = min_of(wd / 2, ht);
    int d = g_win.effect_delay - PAUSE_STEP * n;
    for (int i = 1; i <= n - 1; ++i) {
        ++g_win.effect_steps;
        draw_frame(r.top, r.left, r.top + i, r.left + 2 * i, r.border_attr & 0xFF);
        pause(d);
    }
    flush_window(w);
}

void corner_hide(int w) {
    const WindowRecord& r = rec(w);
    int wd = r.right - r.left + 1, ht = r.bottom - r.top + 1;
    int n = min_of(wd / 2, ht);
    int d = g_win.effect_delay - PAUSE_STEP * n;
    for (int i = 1; i <= n - 1; ++i) {
        ++g_win.effect_steps;
        draw_frame(r.top, r.left, r.bottom - i, r.right - 2 * i, r.border_attr & 0xFF);
        pause(d);
    }
    flush_window_upward(w);
}

void slide_show(const WindowRecord& r) {
    int wd = r.right - r.left + 1, ht = r.bottom - r.top + 1;
    int d = g_win.effect_delay / 2 - wd * ht;
    for (int i = 0; i < ht; ++i) {
        ++g_win.effect_steps;
        if (i > 0) scroll_region_down(r.top, r.left, r.top + i, r.right, 1, g_win.default_clear_attr);
        screen_write(r.top, r.left, shadow_cell(r.bottom - i, r.left), wd);
        pause(d);
    }
}

void slide_hide(const WindowRecord& r) {
    int wd = r.right - r.left + 1, ht = r.bottom - r.top + 1;
    int d = g_win.effect_delay / 2 - wd * ht;
    for (int i = 0; i < ht; ++i) {
        ++g_win.effect_steps;
        int row = r.bottom - i;
        if (i < ht - 1) scroll_region_up(r.top, r.left, row, r.right, 1, g_win.default_clear_attr);
        copy_rows(row, r.left, row, r.right);
        pause(d);
    }
}

}  // namespace

void show_effect(int w) {
    const WindowRecord& r = rec(w);
    switch (r.flags & WA_EFFECT) {
        case WA_EXPLODE:
            explode_show(r);
            break;
        case WA_CORNER:
            corner_show(w);
            break;
        case WA_SLIDE:
            slide_show(r);
            break;
        default:
            flush_window(w);
            break;
    }
}

void hide_effect(int w) {
    const WindowRecord& r = rec(w);
    switch (r.flags & WA_EFFECT) {
        case WA_EXPLODE:
            explode_hide(r);
            break;
        case WA_CORNER:
            corner_hide(w);
            break;
        case WA_SLIDE:
            slide_hide(r);
            break;
        default:
            flush_window_upward(w);
            break;
    }
}
