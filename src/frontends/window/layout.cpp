// The picture box in the window and the nearest-neighbour scaling of the renderer's frame into
// it, done here rather than by the graphics driver so that every window pixel shows a known dot
// and the colours stay exact on every renderer. Window pixels (x, y); frame dots (x, y).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "frontends/window/window.h"
#include "machine/frontend_kit.h"

namespace {

constexpr double SHAPE_TOLERANCE = 0.03;  // a whole multiple within 3 % of 4:3 is 4:3 enough
constexpr double INTEGER_MIN     = 0.80;  // ... and is taken when at least 80 % of the box's width

WndBox box_43(int window_w, int window_h) {
    WndBox b{};
    const KitSize fit = kit_fit_4_3(window_w, window_h);
    b.w               = int(fit.w);
    b.h               = int(fit.h);
    b.x               = (window_w - b.w) / 2;
    b.y               = (window_h - b.h) / 2;
    return b;
}

void map_axis(int box, int frame, std::vector<int>* dot, std::vector<int>* first) {
    dot->assign(size_t(std::max(box, 0)), 0);
    for (int i = 0; i < box; ++i) (*dot)[size_t(i)] = int((2 * int64_t(i) + 1) * frame / (2 * int64_t(box)));
    // first[f]: the first box pixel showing dot f or a later one.
    first->assign(size_t(frame) + 1, box);
    int i = 0;
    for (int f = 0; f <= frame; ++f) {
        while (i < box && (*dot)[size_t(i)] < f) ++i;
        (*first)[size_t(f)] = i;
    }
}

}  // namespace

WndBox wnd_box(int window_w, int window_h, int frame_w, int frame_h) {
    const WndBox fit = box_43(window_w, window_h);
    WndBox best{};
    for (int sy = 1; sy * frame_h <= window_h; ++sy) {
        for (int sx = 1; sx * frame_w <= window_w; ++sx) {
            const double shape = double(sx * frame_w) / double(sy * frame_h) / (4.0 / 3.0);
            if (std::fabs(shape - 1.0) > SHAPE_TOLERANCE) continue;
            if (sx * frame_w > best.w) best = {0, 0, sx * frame_w, sy * frame_h};
        }
    }
    if (best.w > 0 && best.w >= INTEGER_MIN * fit.w) {
        best.x = (window_w - best.w) / 2;
        best.y = (window_h - best.h) / 2;
        return best;
    }
    return fit;
}

void wnd_initial_size(int usable_w, int usable_h, int* w, int* h) {
    *w = 640;
    *h = 480;
    if (usable_w <= 0 || usable_h <= 0) return;
    for (double k : {1.5, 2.0, 3.0, 4.0}) {
        if (640 * k > 0.9 * usable_w || 480 * k > 0.9 * usable_h) break;
        *w = int(640 * k);
        *h = int(480 * k);
    }
}

void wnd_scaler_set(WndScaler* s, int window_w, int window_h, int frame_w, int frame_h) {
    s->window_w = window_w;
    s->window_h = window_h;
    s->frame_w  = frame_w;
    s->frame_h  = frame_h;
    s->box      = wnd_box(window_w, window_h, frame_w, frame_h);
    map_axis(s->box.w, frame_w, &s->dot_x, &s->first_x);
    map_axis(s->box.h, frame_h, &s->dot_y, &s->first_y);
}

SDL_Rect wnd_scaled_rect(const WndScaler& s, const RenderRect& r) {
    const int x0 = s.first_x[size_t(r.x)], x1 = s.first_x[size_t(r.x + r.w)];
    const int y0 = s.first_y[size_t(r.y)], y1 = s.first_y[size_t(r.y + r.h)];
    return SDL_Rect{s.box.x + x0, s.box.y + y0, x1 - x0, y1 - y0};
}

void wnd_scale_rect(const WndScaler& s, const RenderFrame& f, const RenderRect& r, uint32_t* pixels) {
    const SDL_Rect w = wnd_scaled_rect(s, r);
    for (int y = w.y; y < w.y + w.h; ++y) {
        const uint32_t* src = f.dots.data() + size_t(s.dot_y[size_t(y - s.box.y)]) * size_t(f.width);
        uint32_t* out       = pixels + size_t(y) * size_t(s.window_w);
        // Rows showing the same frame line are copies of the first.
        if (y > w.y && s.dot_y[size_t(y - s.box.y)] == s.dot_y[size_t(y - 1 - s.box.y)]) {
            std::memcpy(out + w.x, out - s.window_w + w.x, size_t(w.w) * sizeof(uint32_t));
            continue;
        }
        for (int x = w.x; x < w.x + w.w; ++x) out[x] = src[s.dot_x[size_t(x - s.box.x)]];
    }
}

void wnd_scale_all(const WndScaler& s, const RenderFrame& f, uint32_t* pixels) {
    const uint32_t black = render_pack(PC_RGBI[0]);
    std::fill(pixels, pixels + size_t(s.window_w) * size_t(s.window_h), black);
    wnd_scale_rect(s, f, RenderRect{0, 0, f.width, f.height}, pixels);
}
