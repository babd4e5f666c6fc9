// iTerm2's inline images: the picture as a PNG (16-colour palette), sent as
// OSC 1337 ; File=inline=1;width=...;height=... : base64 BEL and stretched by the terminal over
// its cells. Text shown over the picture stays opaque: the picture goes out in rectangles of
// cells around it, and where the text went only those cells are sent again. Cells are cells of
// the picture box, rows and columns from its top left.
#include <zlib.h>

#include <algorithm>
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

namespace {

void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<uint8_t>* out, const char type[5], const uint8_t* data, size_t n) {
    put_u32(out, uint32_t(n));
    const size_t at = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data, data + n);
    put_u32(out, uint32_t(crc32(0, out->data() + at, uInt(n + 4))));
}

}  // namespace

bool term_png_encode(const uint8_t* px, int x0, int y0, int w, int h, int stride, const TermRgb pal[16],
                     std::vector<uint8_t>* png, int threads, bool holes) {
    if (w <= 0 || h <= 0) return false;
    // Rows of filter type 0 (none): two pixels a byte, the first in the high half; with holes
    // a byte a pixel, a hole the palette's transparent 17th entry. Kept from image to image: a
    // large image's rows would be fresh pages every time.
    thread_local std::vector<uint8_t> rows, z;
    const size_t row_bytes = 1 + (holes ? size_t(w) : (size_t(w) + 1) / 2);
    rows.resize(row_bytes * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* from = px + size_t(y0 + y) * size_t(stride) + size_t(x0);
        uint8_t* to         = rows.data() + size_t(y) * row_bytes;
        *to++               = 0;
        if (holes) {
            for (int i = 0; i < w; ++i) to[i] = from[i] == TERM_PX_HOLE ? 16 : uint8_t(from[i] & 15);
            continue;
        }
        const int pairs = w / 2;
        for (int i = 0; i < pairs; ++i) to[i] = uint8_t((from[2 * i] & 15) << 4 | (from[2 * i + 1] & 15));
        if (w % 2 != 0) to[pairs] = uint8_t((from[w - 1] & 15) << 4);
    }
    if (!term_zlib_compress(rows, threads, &z)) return false;
    uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i]     = uint8_t(uint32_t(w) >> (24 - 8 * i));
        header[4 + i] = uint8_t(uint32_t(h) >> (24 - 8 * i));
    }
    header[8]                = holes ? 8 : 4;  // bits a pixel
    header[9]                = 3;              // colour type: palette
    const int entries        = holes ? 17 : 16;
    uint8_t colormap[17 * 3] = {};
    for (int i = 0; i < 16; ++i) {
        colormap[3 * i]     = pal[i].r;
        colormap[3 * i + 1] = pal[i].g;
        colormap[3 * i + 2] = pal[i].b;
    }
    uint8_t alpha[17];
    std::fill(alpha, alpha + 16, uint8_t(255));
    alpha[16]                         = 0;
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png->assign(SIGNATURE, SIGNATURE + 8);
    png->reserve(8 + 25 + 63 + 29 + z.size() + 24);
    put_chunk(png, "IHDR", header, sizeof header);
    put_chunk(png, "PLTE", colormap, size_t(entries) * 3);
    if (holes) put_chunk(png, "tRNS", alpha, sizeof alpha);
    put_chunk(png, "IDAT", z.data(), z.size());
    put_chunk(png, "IEND", nullptr, 0);
    return true;
}

bool term_iterm_encode(const std::vector<uint8_t>& px, const TermPictureBox& box, const TermCellRect& r,
                       const TermRgb pal[16], std::string* out, int threads) {
    // The pixels of the cells: the box's pixels spread evenly over its cells.
    const int x0 = int(int64_t(r.col0) * box.width / box.cols);
    const int x1 = int(int64_t(r.col1 + 1) * box.width / box.cols);
    const int y0 = int(int64_t(r.row0) * box.height / box.rows);
    const int y1 = int(int64_t(r.row1 + 1) * box.height / box.rows);
    std::vector<uint8_t> png;
    if (!term_png_encode(px.data(), x0, y0, x1 - x0, y1 - y0, box.width, pal, &png, threads)) return false;
    char head[128];
    const int n = std::snprintf(head, sizeof head,
                                "\x1b]1337;File=inline=1;size=%zu;width=%d;height=%d;preserveAspectRatio=0:",
                                png.size(), r.col1 - r.col0 + 1, r.row1 - r.row0 + 1);
    out->append(head, size_t(n));
    term_base64(png.data(), png.size(), out);
    out->push_back('\a');
    return true;
}
