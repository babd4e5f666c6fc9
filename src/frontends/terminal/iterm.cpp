// iTerm2's inline images: the picture as a PNG (palette, made by libpng), sent as
// OSC 1337 ; File=inline=1;width=...;height=... : base64 BEL and stretched by the terminal over
// its cells. Text shown over the picture stays opaque: the picture goes out in rectangles of
// cells around it, and where the text went only those cells are sent again. Cells are cells of
// the picture box, rows and columns from its top left.
#include <png.h>

#include <cstdio>

#include "frontends/terminal/terminal.h"

std::vector<TermCellRect> term_cell_rects(const std::vector<bool>& mask, int rows, int cols) {
    std::vector<TermCellRect> out;
    std::vector<bool> left = mask;
    auto at                = [&](int r, int c) { return left[size_t(r) * size_t(cols) + size_t(c)]; };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (!at(r, c)) continue;
            // The run across, then as many rows down as hold the whole run.
            int c1 = c;
            while (c1 + 1 < cols && at(r, c1 + 1)) ++c1;
            int r1 = r;
            for (bool whole = true; whole && r1 + 1 < rows;) {
                for (int k = c; k <= c1 && whole; ++k) whole = at(r1 + 1, k);
                if (whole) ++r1;
            }
            for (int y = r; y <= r1; ++y)
                for (int x = c; x <= c1; ++x) left[size_t(y) * size_t(cols) + size_t(x)] = false;
            out.push_back({r, c, r1, c1});
            c = c1;
        }
    }
    return out;
}

bool term_png_encode(const uint8_t* px, int x0, int y0, int w, int h, int stride, const TermRgb pal[16],
                     std::vector<uint8_t>* png) {
    if (w <= 0 || h <= 0) return false;
    std::vector<uint8_t> indexed(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indexed[size_t(y) * size_t(w) + size_t(x)] =
                px[size_t(y0 + y) * size_t(stride) + size_t(x0 + x)] & 15;
    uint8_t colormap[16 * 3];
    for (int i = 0; i < 16; ++i) {
        colormap[3 * i]     = pal[i].r;
        colormap[3 * i + 1] = pal[i].g;
        colormap[3 * i + 2] = pal[i].b;
    }
    png_image image{};
    image.version           = PNG_IMAGE_VERSION;
    image.width             = png_uint_32(w);
    image.height            = png_uint_32(h);
    image.format            = PNG_FORMAT_RGB_COLORMAP;
    image.flags             = PNG_IMAGE_FLAG_FAST;  // a frame is shown once: speed over size
    image.colormap_entries  = 16;
    png_alloc_size_t needed = 0;
    if (!png_image_write_to_memory(&image, nullptr, &needed, 0, indexed.data(), w, colormap)) return false;
    png->resize(needed);
    const bool ok = png_image_write_to_memory(&image, png->data(), &needed, 0, indexed.data(), w, colormap);
    png->resize(ok ? needed : 0);
    png_image_free(&image);
    return ok;
}

bool term_iterm_encode(const std::vector<uint8_t>& px, const TermPictureBox& box, const TermCellRect& r,
                       const TermRgb pal[16], std::string* out) {
    // The pixels of the cells: the box's pixels spread evenly over its cells.
    const int x0 = int(int64_t(r.col0) * box.width / box.cols);
    const int x1 = int(int64_t(r.col1 + 1) * box.width / box.cols);
    const int y0 = int(int64_t(r.row0) * box.height / box.rows);
    const int y1 = int(int64_t(r.row1 + 1) * box.height / box.rows);
    std::vector<uint8_t> png;
    if (!term_png_encode(px.data(), x0, y0, x1 - x0, y1 - y0, box.width, pal, &png)) return false;
    char head[128];
    const int n = std::snprintf(head, sizeof head,
                                "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
                                png.size(), r.col1 - r.col0 + 1, r.row1 - r.row0 + 1);
    out->append(head, size_t(n));
    term_base64(png.data(), png.size(), out);
    out->push_back('\a');
    return true;
}
