// A small model of a terminal for the renderer tests: takes in what the front end writes
// (cursor moves, colours, characters, sixel, kitty and iTerm2 images) and tells what each cell
// shows.
// Only the forms the front end writes are understood; anything else fails the test.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

// Base64 to bytes (characters outside the alphabet, such as padding, skipped).
inline std::vector<uint8_t> unbase64(const std::string& s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    // acc gathers six bits per character and bits counts those not yet written out. Old bits that
    // shift off the top of acc are already written, so the overflow does no harm. For "TWE=", 19
    // and 22 give 1238 with 12 bits, so 1238 >> 4 = 77 goes out and 4 bits wait; the 4 of 'E'
    // makes them 10 and gives 97. The 2 bits left at the end are dropped.
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int bits     = 0;
    for (char c : s) {
        int v = val(c);
        if (v < 0) continue;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// A PNG's pixels as RGBA, a row after another; empty when libpng cannot read it.
inline std::vector<uint8_t> png_rgba(const std::vector<uint8_t>& png, int* w, int* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return {};
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return {};
    *w = int(img.width);
    *h = int(img.height);
    return rgba;
}

class VTerm {
public:
    struct Look {  // what a cell shows
        std::string ch;
        int fg, bg;  // -2 terminal default; else 0xRRGGBB, an ANSI number + 1000, or 2000 + n of 256
        bool image;  // an image shows there instead of text (iTerm2: fg the colour at its centre)
        bool operator==(const Look&) const = default;
    };

    VTerm(int rows, int cols, int cell_w, int cell_h)
        : rows_(rows), cols_(cols), cell_w_(cell_w), cell_h_(cell_h), cells_(size_t(rows) * size_t(cols)) {}

    // A sequence must lie whole within one call: escape() fails the test when the end of its
    // string is not in s. Control bytes other than ESC fail too, so the front end has to place
    // text with cursor moves, not with CR or LF.
    void feed(const std::string& s) {
        size_t i = 0;
        while (i < s.size()) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1b) {
                i = escape(s, i);
            } else if (b < 0x20) {
                ADD_FAILURE() << "control byte " << int(b);
                ++i;
            } else {
                // The lead byte of a UTF-8 character gives its length, so a block symbol of three
                // bytes goes into one cell as one string.
                size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                put(s.substr(i, len));
                i += len;
            }
        }
    }

    // Layers are asked from the strongest down: a sixel or iTerm2 image marked in the cell, then
    // the kitty image, then text. row and col count from 0 and must lie on the screen, as they are
    // not checked.
    Look look(int row, int col) const {
        const Cell& c = cells_[size_t(row) * size_t(cols_) + size_t(col)];
        if (c.sixel) return {"", c.image_rgb, 0, true};
        // Kitty's image lies above the text, but for its transparent cells.
        if (kitty_ && row >= krow_ && row < krow_ + krows_ && col >= kcol_ && col < kcol_ + kcols_ &&
            !khole_[size_t(row - krow_) * size_t(kcols_) + size_t(col - kcol_)])
            return {"", 0, 0, true};
        // A blank shows no foreground, so it reports 0 whatever colour was in force. Two blanks on
        // the same background thus compare equal.
        return {c.ch, c.ch == " " ? 0 : c.fg, c.bg, false};
    }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // A kitty image counts once, when its last chunk has been decoded; deleting it does not lower
    // the count.
    int images_sent() const { return images_; }

private:
    struct Cell {
        std::string ch = " ";
        int fg = -2, bg = -2;
        bool sixel    = false;  // a sixel or iTerm2 image covers the cell
        int image_rgb = 0;      // iTerm2: the image's colour at the cell's centre
    };

    // Writes one character with the colours in force and takes away a sixel or iTerm2 image from
    // that cell. After such an image the cursor is at -1,-1, so text written without a new move
    // fails here.
    void put(const std::string& ch) {
        if (row_ < 0 || row_ >= rows_ || col_ < 0 || col_ >= cols_) {
            ADD_FAILURE() << "character outside the screen at " << row_ << "," << col_;
            return;
        }
        Cell& c     = cells_[size_t(row_) * size_t(cols_) + size_t(col_)];
        c.ch        = ch;
        c.fg        = fg_;
        c.bg        = bg_;
        c.sixel     = false;
        c.image_rgb = 0;
        if (col_ + 1 < cols_) ++col_;  // no automatic wrap: the last column holds the cursor
    }

    // Splits parameters at semicolons, with -1 for an empty field so that callers can tell it from
    // 0: "5;;7" gives 5, -1, 7, and an empty string gives a single -1. Characters other than
    // digits and semicolons are passed over. The added ";" closes the last field.
    static std::vector<int> numbers(const std::string& p) {
        std::vector<int> v;
        int cur = -1;
        for (char c : p + ";") {
            if (c >= '0' && c <= '9')
                cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
            else if (c == ';') {
                v.push_back(cur);
                cur = -1;
            }
        }
        return v;
    }

    // Applies the colour parameters from left to right, so one sequence can set both colours.
    // Colours are stored in the codes of Look: 38;2;255;128;0 becomes 0xFF8000 and 38;5;130
    // becomes 2130.
    void sgr(const std::vector<int>& v) {
        for (size_t k = 0; k < v.size(); ++k) {
            // An empty field means 0, so a bare ESC [ m resets both colours.
            const int p = v[k] < 0 ? 0 : v[k];
            if (p == 0)
                fg_ = bg_ = -2;
            else if (p == 39)
                fg_ = -2;
            else if (p == 49)
                bg_ = -2;
            else if ((p == 38 || p == 48) && k + 4 < v.size() && v[k + 1] == 2) {
                (p == 38 ? fg_ : bg_) = v[k + 2] << 16 | v[k + 3] << 8 | v[k + 4];
                // Steps over the colour's own numbers, which would otherwise be read as further
                // SGR codes; the loop's ++k passes the 38 or 48 itself.
                k += 4;
            } else if ((p == 38 || p == 48) && k + 2 < v.size() && v[k + 1] == 5) {
                (p == 38 ? fg_ : bg_) = 2000 + v[k + 2];
                k += 2;
            } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97))
                fg_ = 1000 + p;
            else if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107))
                bg_ = 1000 + p - 10;
            else
                ADD_FAILURE() << "SGR " << p;
        }
    }

    // Handles the sequence that starts at s[i] and returns the index just after it, where feed()
    // goes on. An ASSERT in an image decoder leaves just that decoder, so reading still resumes
    // after the image's string.
    size_t escape(const std::string& s, size_t i) {
        if (i + 1 >= s.size()) {
            ADD_FAILURE() << "lone ESC at the end";
            return s.size();
        }
        const char kind = s[i + 1];
        if (kind == '[') {
            size_t j = i + 2;
            while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
            const std::string params = s.substr(i + 2, j - i - 2);
            const char f             = s[j];
            std::vector<int> v       = numbers(params);
            // Gives parameter k, or d when it is missing, empty or 0; thus ESC [ H goes to the top
            // left corner, as 1;1 does.
            auto arg                 = [&](size_t k, int d) { return k < v.size() && v[k] > 0 ? v[k] : d; };
            if (!params.empty() && (params[0] == '?' || params.back() == ' ')) {
                // modes and the cursor shape: nothing a cell shows
            } else if (f == 'H') {
                // The terminal counts rows and columns from 1, the model from 0.
                row_ = arg(0, 1) - 1;
                col_ = arg(1, 1) - 1;
            } else if (f == 'C') {
                col_ = std::min(cols_ - 1, col_ + arg(0, 1));
            } else if (f == 'm') {
                sgr(v);
            } else if (f == 'X' || f == 'K') {
                // Erase characters (ECH n) or to the end of the line (EL 0), in the colours in force.
                const int end = f == 'X' ? std::min(cols_, col_ + arg(0, 1)) : cols_;
                if (f == 'K' && arg(0, 0) != 0) ADD_FAILURE() << "EL " << params;
                // Erased cells lose their sixel or iTerm2 image along with their text, and the
                // cursor stays put. A kitty image is held apart from the cells and survives this.
                for (int c = col_; c < end; ++c)
                    cells_[size_t(row_) * size_t(cols_) + size_t(c)] = Cell{" ", -2, bg_};
            } else if (f == 'J' && arg(0, 0) == 2) {
                for (Cell& c : cells_) c = Cell{" ", -2, bg_, false};
            } else {
                ADD_FAILURE() << "CSI " << params << f;
            }
            return j + 1;
        }
        if (kind == 'P' || kind == '_') {
            const size_t end = s.find("\x1b\\", i);
            if (end == std::string::npos) {
                ADD_FAILURE() << "string not ended";
                return s.size();
            }
            const std::string body = s.substr(i + 2, end - i - 2);
            if (kind == 'P')
                sixel(body);
            else
                kitty(body);
            return end + 2;
        }
        if (kind == ']') {
            // OSC ... BEL: an iTerm2 image is all the front end sends this way.
            const size_t end = s.find('\a', i);
            if (end == std::string::npos) {
                ADD_FAILURE() << "OSC not ended";
                return s.size();
            }
            iterm(s.substr(i + 2, end - i - 2));
            return end + 1;
        }
        if (kind == '\\') return i + 2;  // a lone ST
        ADD_FAILURE() << "ESC " << kind;
        return i + 2;
    }

    // Takes just the size from the raster attributes and does not decode the pixels. Sizes round
    // up to whole cells: 100 pixels in cells 16 high cover (100 + 15) / 16 = 7 rows.
    void sixel(const std::string& body) {
        // ... q "1;1;w;h: the image covers its pixels' cells from the cursor down and right.
        const size_t q = body.find("q\"");
        ASSERT_NE(q, std::string::npos);
        std::vector<int> v = numbers(body.substr(q + 2, body.find('#') - q - 2));
        ASSERT_EQ(v.size(), 4u);
        const int rows = (v[3] + cell_h_ - 1) / cell_h_, cols = (v[2] + cell_w_ - 1) / cell_w_;
        // The row below the image must still be on the screen: of 25 rows, an image from row 0 may
        // fill at most 24.
        ASSERT_LT(row_ + rows, rows_) << "the image would scroll the screen";
        for (int r = row_; r < row_ + rows; ++r)
            for (int c = col_; c < std::min(cols_, col_ + cols); ++c)
                cells_[size_t(r) * size_t(cols_) + size_t(c)].sixel = true;
        ++images_;
        row_ = col_ = -1;  // unknown: the front end must move before it writes
    }

    // 1337;File=inline=1;size=n;width=cols;height=rows;preserveAspectRatio=0:<base64 PNG>: the
    // image stretched over its cells from the cursor, which it leaves unknown.
    void iterm(const std::string& body) {
        ASSERT_EQ(body.rfind("1337;File=", 0), 0u) << body.substr(0, 40);
        const size_t colon     = body.find(':');
        // With a semicolon before each key, a name matches as a whole key and not as the tail of a
        // longer one. The 10 is the length of "1337;File=", and a key that is absent gives -1.
        const std::string keys = ";" + body.substr(10, colon - 10) + ";";
        auto key               = [&](const char* k) {
            const size_t at = keys.find(std::string(";") + k + "=");
            return at == std::string::npos ? -1 : std::atoi(keys.c_str() + at + std::strlen(k) + 2);
        };
        ASSERT_EQ(key("inline"), 1);
        ASSERT_EQ(key("preserveAspectRatio"), 0);
        const int cols = key("width"), rows = key("height");
        ASSERT_GT(cols, 0);
        ASSERT_GT(rows, 0);
        ASSERT_GE(row_, 0) << "an image at an unknown place";
        ASSERT_LT(row_ + rows, rows_) << "the image would scroll the screen";
        ASSERT_LE(col_ + cols, cols_);
        const std::vector<uint8_t> png = unbase64(body.substr(colon + 1));
        // The size announced is that of the PNG in bytes, before base64.
        ASSERT_EQ(key("size"), int(png.size()));
        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&img, png.data(), png.size())) << img.message;
        img.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) << img.message;
        const int w = int(img.width), h = int(img.height);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // Samples the pixel at the cell's centre: an image 16 pixels wide over 2 columns
                // is read at x = 16 / 4 = 4 and 48 / 4 = 12. look() reports that colour as fg.
                Cell& cell       = cells_[size_t(row_ + r) * size_t(cols_) + size_t(col_ + c)];
                const size_t x   = size_t((2 * c + 1) * w / (2 * cols)),
                             y   = size_t((2 * r + 1) * h / (2 * rows));
                const uint8_t* p = rgb.data() + (y * size_t(w) + x) * 3;
                cell             = Cell{" ", -2, -2, true, p[0] << 16 | p[1] << 8 | p[2]};
            }
        ++images_;
        row_ = col_ = -1;
    }

    void kitty(const std::string& body) {
        ASSERT_EQ(body[0], 'G');
        const size_t semi      = body.find(';');
        const std::string keys = body.substr(1, semi - 1);
        if (keys.find("a=d") != std::string::npos) {
            kitty_ = false;
            return;
        }
        auto key = [&](const char* k) {
            size_t at = keys.find(k);
            return at == std::string::npos ? -1 : std::atoi(keys.c_str() + at + std::strlen(k));
        };
        if (keys.find("a=T") != std::string::npos) {
            pending_      = {};
            pending_.row  = row_;
            pending_.col  = col_;
            pending_.f    = key("f=");
            pending_.rows = key("r=");
            pending_.cols = key("c=");
            pending_.open = true;
        }
        ASSERT_TRUE(pending_.open) << "a chunk of no image";
        if (semi != std::string::npos) pending_.data += body.substr(semi + 1);
        if (key("m=") == 1) return;  // more chunks follow
        pending_.open = false;
        // The image replaces the one shown: a cell is a hole when all its pixels (each in the
        // cell its centre falls in, as the image is scaled to its cells) are transparent.
        ASSERT_EQ(pending_.f, 100) << keys;
        const std::vector<uint8_t> px = png_rgba(unbase64(pending_.data), &pending_.w, &pending_.h);
        ASSERT_FALSE(px.empty()) << "kitty image not a PNG";
        if (pending_.rows <= 0) pending_.rows = (pending_.h + cell_h_ - 1) / cell_h_;
        if (pending_.cols <= 0) pending_.cols = (pending_.w + cell_w_ - 1) / cell_w_;
        const size_t n = size_t(pending_.rows) * size_t(pending_.cols);
        std::vector<int> clear(n, 0), opaque(n, 0);
        for (int y = 0; y < pending_.h; ++y)
            for (int x = 0; x < pending_.w; ++x) {
                const int r            = int((2 * int64_t(y) + 1) * pending_.rows / (2 * pending_.h));
                const int c            = int((2 * int64_t(x) + 1) * pending_.cols / (2 * pending_.w));
                const bool see_through = px[(size_t(y) * size_t(pending_.w) + size_t(x)) * 4 + 3] == 0;
                (see_through ? clear : opaque)[size_t(r) * size_t(pending_.cols) + size_t(c)]++;
            }
        khole_.assign(n, false);
        for (size_t k = 0; k < n; ++k) {
            if (clear[k] && opaque[k]) ADD_FAILURE() << "kitty cell " << k << " partly cut out";
            khole_[k] = clear[k] > 0 && opaque[k] == 0;
        }
        kitty_ = true;
        krow_  = pending_.row;
        kcol_  = pending_.col;
        krows_ = pending_.rows;
        kcols_ = pending_.cols;
        ++images_;
    }

    struct Pending {  // a kitty image whose chunks are still coming
        bool open = false;
        int row = 0, col = 0, f = 0, w = 0, h = 0, rows = 0, cols = 0;
        std::string data;
    };
    Pending pending_;
    // One flag per cell of the kitty image, by row within the image; true lets the text below
    // show.
    std::vector<bool> khole_;

    int rows_, cols_, cell_w_, cell_h_;
    std::vector<Cell> cells_;
    // Cursor from 0, with -1 for unknown after a sixel or iTerm2 image; colours in the codes of
    // Look.
    int row_ = 0, col_ = 0, fg_ = -2, bg_ = -2;
    bool kitty_ = false;
    int krow_ = 0, kcol_ = 0, krows_ = 0, kcols_ = 0;
    int images_ = 0;
};
