// Indexed-colour PNG files through libpng: the one PNG writer the companion tools share, and a
// reader for tests and checks. Images are row-major, top row first, one palette index per byte.
// Pictures too large to hold whole are written band by band (PngBands), indexed or 24-bit RGB.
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

// A PNG written to an open file band by band, so that no more than a few bands of it need be in
// memory and the bands compress side by side: indexed colour (one palette index per byte of a
// row, at the smallest depth that holds the palette, as pngio_encode) or 24-bit RGB (three bytes
// per pixel). Each band of rows is filtered and deflated on its own (PngBand, on any thread, any
// band at the same time as any other), ending on a byte boundary, so that the bands written one
// after the other in order form one zlib stream, whose checksum is combined from theirs.
struct PngBands {
    int fd         = -1;
    int width      = 0;
    int height     = 0;
    int depth      = 8;      // bits per sample
    bool rgb       = false;  // three samples per pixel, else one palette index
    size_t packed  = 0;      // bytes of a row as stored, without its filter byte
    int rows_left  = 0;      // rows not written yet
    uint32_t adler = 1;      // the checksum of everything written so far
};
// One band's rows, filtered, and their deflate stream; kept from band to band (its buffers and
// the compressor's state are reused).
struct PngBand {
    PngBand()                          = default;
    PngBand(const PngBand&)            = delete;
    PngBand& operator=(const PngBand&) = delete;
    ~PngBand();
    std::vector<uint8_t> filtered;  // each row's filter byte and bytes, row after row
    std::vector<uint8_t> previous;  // the row before, as stored (for the filters)
    std::vector<uint8_t> current;   // the row being added, as stored
    std::vector<uint8_t> deflated;  // the band's part of the zlib stream
    uint32_t adler = 1;             // the checksum of `filtered`
    int rows       = 0;
    void* z        = nullptr;  // the compressor, made at the first band
};
// Largest side of a PNG written in bands: the largest the tools render.
constexpr int PNGIO_MAX_BANDS_SIDE = 65535;
// Starts the PNG on file descriptor `fd` (which the caller keeps and closes), writing its
// header: `palette` null or empty for RGB.
int pngio_bands_begin(PngBands* png, int fd, int width, int height, const std::vector<PngRgb>* palette,
                      std::string* error);
// Empties `band` for the rows of a new band.
void pngio_band_clear(PngBand* band);
// Adds the band's next row (top row first).
void pngio_band_row(const PngBands& png, PngBand* band, const uint8_t* row);
// Deflates the band's rows; `last` when it holds the PNG's last row. -1 when memory ran out.
int pngio_band_deflate(const PngBands& png, PngBand* band, bool last, std::string* error);
// Writes the next band (the bands in order, top band first); after the one holding the last row
// the PNG is complete.
int pngio_bands_write(PngBands* png, const PngBand& band, std::string* error);
