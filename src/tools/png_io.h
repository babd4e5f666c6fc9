// Indexed-colour PNG files through libpng: the one PNG writer the companion tools share, and a
// reader for tests and checks. Images are row-major, top row first, one palette index per byte.
// Everything returns 0 on success or -1 with a one-line reason in *error; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PngRgb {
    uint8_t r, g, b;
};

// An indexed-colour picture: width x height indices into palette (1 to 256 entries).
struct PngIndexed {
    int width  = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height indices, row by row from the top
    std::vector<PngRgb> palette;
    int bit_depth = 0;  // as stored in the file (set by the reader; 0 otherwise)
    // Physical resolution in pixels per metre, written as a pHYs chunk when both are set
    // (a printed page has 80 dots per inch across but 72 down).
    uint32_t ppm_x = 0, ppm_y = 0;
};

// Dots per inch as pixels per metre, rounded.
constexpr uint32_t pngio_ppm(int dpi) { return static_cast<uint32_t>((dpi * 10000LL + 127) / 254); }

// Largest side the writer accepts; keeps a mistaken --scale from asking for gigabytes.
constexpr int PNGIO_MAX_SIDE = 1 << 15;

// png_io.cpp
// Encodes `image` as a PNG in memory. The bit depth is the smallest that holds the palette
// (1, 2, 4 or 8 bits per pixel). An index beyond the palette is an error, not a stray colour.
int pngio_encode(const PngIndexed& image, std::vector<uint8_t>* out, std::string* error);
// Encodes and writes `image` to `path`. A file that cannot be written in full is removed again,
// so no truncated PNG is left behind under the name asked for.
int pngio_save(const char* path, const PngIndexed& image, std::string* error);
// Decodes an indexed-colour PNG (any bit depth) back into indices and palette.
int pngio_decode(const uint8_t* data, size_t size, PngIndexed* out, std::string* error);
int pngio_load(const char* path, PngIndexed* out, std::string* error);

// Writes `size` bytes to `path` (created or replaced); removes the file when it cannot be
// written in full (a plain file only: a device named as output is left alone). The error
// names the path and the system's reason.
int pngio_write_file(const char* path, const uint8_t* data, size_t size, std::string* error);
