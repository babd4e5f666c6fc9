// The show and hide effects: in which order and at which pace a window's rectangle (screen
// coordinates) goes from the shadow image to the display once the shadow holds the new picture.
#include "console/console.h"
#include "machine/pc.h"
#include "private/windows_internal.h"

namespace {

constexpr int PAUSE_STEP = 200;  // each explode or corner step shortens the pause by this

// A pause of n counts; n of 1 or less is none.
void pause(int n) {
    if (n > 1) pc_pause_us(static_cast<uint64_t>(n) * WIN_PAUSE_US_PER_COUNT);
}

int min_of(int a, int b) { return a < b ? a : b; }

// Ring `ring` of the explosion: its outline and the columns just inside its sides.
void explode_ring(int top, int left, int bottom, int right, int ring) {
    copy_outline(top + ring, left + 2 * ring, bottom - ring, right - 2 * ring);
    copy_outline(top + ring, left + 2 * ring + 1, bottom - ring, left + 2 * ring + 1);
    copy_outline(top + ring, right - 2 * ring - 1, bottom - ring, right - 2 * ring - 1);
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
    const int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    e->rings = min_of(width / 2, height) / 2;
    e->delay = g_win.effect_delay - PAUSE_STEP * e->rings;
    return true;
}

void explode_show(const WindowRecord& r) {
    Explosion e;
    if (!explosion(r, &e)) return;
    int top = r.top, left = r.left, bottom = r.bottom, right = r.right;
    int steps = e.rings, delay = e.delay;
    if (steps < 2) steps = min_of(right - left + 1, bottom - top + 1);
    for (int ring = steps; ring >= 1; --ring) {
        ++g_win.effect_steps;
        explode_ring(top, left, bottom, right, ring);
        pause(delay);
    }
    copy_outline(top, left, bottom, right);
    copy_outline(top + 1, left + 1, bottom - 1, left + 1);
    copy_outline(top + 1, right - 1, bottom - 1, right - 1);
}

void explode_hide(const WindowRecord& r) {
    Explosion e;
    if (!explosion(r, &e)) return;
    int top = r.top, left = r.left, bottom = r.bottom, right = r.right;
    int steps = e.rings, delay = e.delay;
    copy_outline(top, left, bottom, right);
    copy_outline(top, left + 1, bottom, left + 1);
    copy_outline(top, right - 1, bottom, right - 1);
    for (int ring = 1; ring <= steps; ++ring) {
        ++g_win.effect_steps;
        pause(delay);
        explode_ring(top, left, bottom, right, ring);
    }
}

void corner_show(int w) {
    const WindowRecord& r = rec(w);
    int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    int steps = min_of(width / 2, height);
    int delay = g_win.effect_delay - PAUSE_STEP * steps;
    for (int i = 1; i <= steps - 1; ++i) {
        ++g_win.effect_steps;
        draw_frame(r.top, r.left, r.top + i, r.left + 2 * i, r.border_attr & 0xFF);
        pause(delay);
    }
    flush_window(w);
}

void corner_hide(int w) {
    const WindowRecord& r = rec(w);
    int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    int steps = min_of(width / 2, height);
    int delay = g_win.effect_delay - PAUSE_STEP * steps;
    for (int i = 1; i <= steps - 1; ++i) {
        ++g_win.effect_steps;
        draw_frame(r.top, r.left, r.bottom - i, r.right - 2 * i, r.border_attr & 0xFF);
        pause(delay);
    }
    flush_window_upward(w);
}

void slide_show(const WindowRecord& r) {
    int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    int delay = g_win.effect_delay / 2 - width * height;
    for (int i = 0; i < height; ++i) {
        ++g_win.effect_steps;
        if (i > 0) scroll_region_down(r.top, r.left, r.top + i, r.right, 1, g_win.default_clear_attr);
        screen_write(r.top, r.left, shadow_cell(r.bottom - i, r.left), width);
        pause(delay);
    }
}

void slide_hide(const WindowRecord& r) {
    int width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    int delay = g_win.effect_delay / 2 - width * height;
    for (int i = 0; i < height; ++i) {
        ++g_win.effect_steps;
        int row = r.bottom - i;
        if (i < height - 1) scroll_region_up(r.top, r.left, row, r.right, 1, g_win.default_clear_attr);
        copy_rows(row, r.left, row, r.right);
        pause(delay);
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
