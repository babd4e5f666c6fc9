// Indexed-colour PNG files through libpng: the one PNG writer the companion tools share, and a
// reader for tests and checks. Images are row-major, top row first, one palette index per byte.
// Pictures too large to hold whole are written row by row (PngStream), indexed or 24-bit RGB.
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
// Encodes and writes `image` to `path` through pngio_write_file.
int pngio_save(const char* path, const PngIndexed& image, std::string* error);
// Decodes an indexed-colour PNG (any bit depth) back into indices and palette.
int pngio_decode(const uint8_t* data, size_t size, PngIndexed* out, std::string* error);
int pngio_load(const char* path, PngIndexed* out, std::string* error);

// Writes `size` bytes as the file `path` (output_file.h): a regular file through a new file
// beside it and a rename, so that a failed write leaves the earlier file whole and no truncated
// PNG; a device or pipe straight. The error names the path and the system's reason.
int pngio_write_file(const char* path, const uint8_t* data, size_t size, std::string* error);

// A PNG written to an open file row by row, top row first, so that no more than a row of it need
// be in memory: indexed colour (one palette index per byte of a row, at the smallest depth that
// holds the palette, as pngio_encode) or 24-bit RGB (three bytes per pixel). libpng's state is
// kept behind the opaque pointers.
struct PngStream {
    void* png     = nullptr;
    void* info    = nullptr;
    void* context = nullptr;
    int rows_left = 0;
};
// Starts the PNG on file descriptor `fd` (which the caller keeps and closes): `palette` null or
// empty for RGB.
int pngio_stream_begin(PngStream* stream, int fd, int width, int height, const std::vector<PngRgb>* palette,
                       std::string* error);
// Writes the next row; after the last one the PNG is finished.
int pngio_stream_row(PngStream* stream, const uint8_t* row, std::string* error);
// Releases what the stream holds, finished or not (an unfinished PNG stays unfinished).
void pngio_stream_end(PngStream* stream);
