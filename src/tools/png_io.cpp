// Indexed-colour PNG encoding and decoding over libpng, in memory, plus the file write; and PNGs
// written in bands, whose chunks are written here and whose rows zlib deflates band by band.
// libpng reports errors by longjmp: the functions that call setjmp hold only plain locals, and
// every C++ object they touch lives in the caller, so no destructor is ever jumped over.
#include "tools/png_io.h"

#include <png.h>
#include <zlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/output_file.h"

namespace {

// The messages of an encoder that cannot start and of one that stops on an error (followed by
// the encoder's own words).
constexpr const char* ENCODER_START_FAILED = "cannot start the PNG encoder";
constexpr const char* ENCODING_FAILED      = "PNG encoding failed: ";

// What libpng's callbacks need: the output buffer or input cursor and room for the message.
struct PngContext {
    // Used when encoding only; the decoder uses the three input fields below. The side not in use
    // stays null or zero, because callers start from PngContext{}.
    std::vector<uint8_t>* out;
    const uint8_t* in;
    size_t in_size;
    size_t in_pos;
    char message[160];
};

// libpng does not allow its error handler to return. The text is saved in the context first, then
// control jumps to the setjmp of the frame function in progress, which cleans up and returns -1.
void on_error(png_structp png, png_const_charp msg) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", msg ? msg : "libpng error");
    png_longjmp(png, 1);
}

// Warnings are dropped; without a handler of its own libpng would print them to stderr.
void on_warning(png_structp, png_const_charp) {}

// Appends encoded bytes to the caller's vector. An exception must not travel through libpng's C
// frames, so running out of memory is turned into a libpng error.
void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    bool ok   = true;
    try {
        ctx->out->insert(ctx->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // Raised after the catch block has been left, so the longjmp does not jump out of an active
    // exception handler.
    if (!ok) png_error(png, "out of memory");
}

// Neither the vector nor the raw descriptor holds anything back to flush. An empty function is
// still given, because with a null one libpng falls back to its default, which treats the I/O
// pointer as a FILE.
void on_flush(png_structp) {}

void on_read(png_structp png, png_bytep data, png_size_t length) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    // in_pos never passes in_size, so the subtraction cannot wrap, whereas in_pos + length could.
    if (length > ctx->in_size - ctx->in_pos) png_error(png, "PNG data ends early");
    std::memcpy(data, ctx->in + ctx->in_pos, length);
    ctx->in_pos += length;
}

// The smallest depth PNG offers for indexed colour that holds every index: 3 colours need 2 bits,
// 5 already need 4. Callers keep the count between 1 and 256.
int depth_for(size_t colours) {
    if (colours <= 2) return 1;
    if (colours <= 4) return 2;
    if (colours <= 16) return 4;
    return 8;
}

// The setjmp frame of the encoder: `rows` points into the caller's pixel buffer.
int encode_frame(PngContext* ctx, const PngIndexed& image, png_bytep* rows, const png_color* pal) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, ctx, on_error, on_warning);
    if (!png) {
        std::snprintf(ctx->message, sizeof ctx->message, "%s", ENCODER_START_FAILED);
        return -1;
    }
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call below lands here a second time, with setjmp returning non-zero.
    // When `info` is missing the test stops before setjmp, and the next line supplies the message
    // that libpng did not.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) std::snprintf(ctx->message, sizeof ctx->message, "%s", ENCODER_START_FAILED);
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return -1;
    }
    png_set_write_fn(png, ctx, on_write, on_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 depth_for(image.palette.size()), PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, pal, static_cast<int>(image.palette.size()));
    // The density is optional: it is written only when both axes have one, and zero means unknown.
    if (image.ppm_x && image.ppm_y) png_set_pHYs(png, info, image.ppm_x, image.ppm_y, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_set_packing(png);  // we hand libpng one index per byte; it packs low depths
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

// What the decoder found in the header, in plain storage the setjmp frame can fill.
struct DecodeHeader {
    png_uint_32 width, height;
    int bit_depth, colour_type, interlace;
    int palette_count;
    // 256 is the most entries a PNG palette can have. libpng's own copy dies with its structures,
    // so the colours are kept here for pngio_decode.
    png_color palette[256];
    png_uint_32 ppm_x, ppm_y;
};

// The setjmp frame of the decoder; `pixels` was sized by the caller from the IHDR chunk.
int decode_frame(PngContext* ctx, DecodeHeader* hdr, std::vector<uint8_t>* pixels) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, on_error, on_warning);
    if (!png) {
        std::snprintf(ctx->message, sizeof ctx->message, "cannot start the PNG decoder");
        return -1;
    }
    png_infop info           = png_create_info_struct(png);
    // volatile because the pointer changes between setjmp and a possible longjmp; an ordinary
    // local would have an indeterminate value on the error path. It is null until allocated, and
    // png_free accepts null.
    png_bytep* volatile rows = nullptr;  // set after setjmp, freed on the error path
    if (!info || setjmp(png_jmpbuf(png))) {
        if (!info) std::snprintf(ctx->message, sizeof ctx->message, "cannot start the PNG decoder");
        png_free(png, rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return -1;
    }
    png_set_read_fn(png, ctx, on_read);
    png_read_info(png, info);
    png_get_IHDR(png, info, &hdr->width, &hdr->height, &hdr->bit_depth, &hdr->colour_type, &hdr->interlace,
                 nullptr, nullptr);
    // png_error does not return: this check and those below go through the setjmp branch above,
    // which frees everything, so none of them needs cleanup of its own.
    if (hdr->colour_type != PNG_COLOR_TYPE_PALETTE) png_error(png, "not an indexed-colour PNG");
    if (hdr->width > PNGIO_MAX_SIDE || hdr->height > PNGIO_MAX_SIDE) png_error(png, "PNG too large");
    png_colorp pal     = nullptr;
    hdr->palette_count = 0;
    if (png_get_PLTE(png, info, &pal, &hdr->palette_count) != PNG_INFO_PLTE)
        png_error(png, "PNG has no palette");
    std::memcpy(hdr->palette, pal, sizeof(png_color) * static_cast<size_t>(hdr->palette_count));
    int unit = 0;
    // Without a stated unit the chunk gives only the shape of a pixel, not its size, so that case
    // counts as no density.
    if (png_get_pHYs(png, info, &hdr->ppm_x, &hdr->ppm_y, &unit) == 0 || unit != PNG_RESOLUTION_METER)
        hdr->ppm_x = hdr->ppm_y = 0;
    // Depths below 8 are unpacked to one index per byte, which makes a row exactly `width` bytes,
    // the stride used below. Interlace handling lets png_read_image run all the passes. Both must
    // be requested before png_read_update_info, which puts them into effect.
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The buffer was sized from the bytes peek_size looked at. Were libpng's header to differ, the
    // row pointers would run past the end of it.
    if (pixels->size() != static_cast<size_t>(hdr->width) * hdr->height)
        png_error(png, "internal: pixel buffer of the wrong size");
    // Allocated through libpng, because a local std::vector here would have its destructor skipped
    // by a longjmp. If memory runs out, png_malloc itself takes the error path.
    rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * hdr->height));
    for (png_uint_32 y = 0; y < hdr->height; ++y)
        rows[y] = pixels->data() + static_cast<size_t>(y) * hdr->width;
    png_read_image(png, rows);
    // Reads on to the closing chunk, so data cut off after the last row still counts as an error.
    png_read_end(png, nullptr);
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

// Width and height from the IHDR chunk, so the caller can size the buffer before decoding.
int peek_size(const uint8_t* data, size_t size, png_uint_32* w, png_uint_32* h) {
    static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    // 24 bytes cover the 8-byte signature, the chunk's length and type (4 each), then width at 16
    // and height at 20. The size is tested first, so shorter data is not read at all.
    if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4)) return -1;
    // PNG numbers are big-endian: bytes 0, 0, 2, 128 make 2 * 256 + 128 = 640. Each byte is
    // widened to unsigned before the shift, so a high first byte does not reach a sign bit.
    auto be32 = [&](size_t at) {
        return (png_uint_32(data[at]) << 24) | (png_uint_32(data[at + 1]) << 16) |
               (png_uint_32(data[at + 2]) << 8) | png_uint_32(data[at + 3]);
    };
    *w = be32(16);
    *h = be32(20);
    return 0;
}

}  // namespace

// Checks the whole image before libpng sees it. A rejected image leaves *out untouched, while a
// failure during encoding leaves it empty, so a partial PNG is never handed back.
int pngio_encode(const PngIndexed& image, std::vector<uint8_t>* out, std::string* error) {
    if (image.width <= 0 || image.height <= 0 || image.width > PNGIO_MAX_SIDE ||
        image.height > PNGIO_MAX_SIDE) {
        *error = "image size " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 " out of range";
        return -1;
    }
    if (image.palette.empty() || image.palette.size() > 256) {
        *error = "palette of " + std::to_string(image.palette.size()) + " colours";
        return -1;
    }
    const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    if (image.pixels.size() != count) {
        *error = "pixel buffer does not match the image size";
        return -1;
    }
    // With a palette of 4 the indexes are packed into 2 bits, so an index of 4 could neither be
    // stored nor name a colour.
    for (size_t i = 0; i < count; ++i) {
        if (image.pixels[i] >= image.palette.size()) {
            *error = "pixel index " + std::to_string(image.pixels[i]) + " beyond the palette";
            return -1;
        }
    }
    // The palette and the row table are built here, not in encode_frame, so that a longjmp there
    // passes over no destructor.
    std::vector<png_color> pal(image.palette.size());
    for (size_t i = 0; i < pal.size(); ++i)
        pal[i] = png_color{image.palette[i].r, image.palette[i].g, image.palette[i].b};
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    // libpng takes non-const rows but only reads them when writing.
    auto* base = const_cast<uint8_t*>(image.pixels.data());
    for (int y = 0; y < image.height; ++y) rows[y] = base + static_cast<size_t>(y) * image.width;

    out->clear();
    PngContext ctx{};
    ctx.out = out;
    if (encode_frame(&ctx, image, rows.data(), pal.data()) != 0) {
        *error = std::string(ENCODING_FAILED) + ctx.message;
        out->clear();
        return -1;
    }
    return 0;
}

int pngio_write_file(const char* path, const uint8_t* data, size_t size, std::string* error) {
    return output_write_file(path, data, size, error);
}

// Encoding is finished in memory before the file is opened, so an image that cannot be encoded
// leaves an existing file at `path` as it was.
int pngio_save(const char* path, const PngIndexed& image, std::string* error) {
    std::vector<uint8_t> bytes;
    if (pngio_encode(image, &bytes, error) != 0) return -1;
    return pngio_write_file(path, bytes.data(), bytes.size(), error);
}

int pngio_decode(const uint8_t* data, size_t size, PngIndexed* out, std::string* error) {
    png_uint_32 w = 0, h = 0;
    if (peek_size(data, size, &w, &h) != 0) {
        *error = "not a PNG file";
        return -1;
    }
    // The size comes from unverified input, so it is limited before memory is allocated for it.
    if (w == 0 || h == 0 || w > PNGIO_MAX_SIDE || h > PNGIO_MAX_SIDE) {
        *error = "PNG size out of range";
        return -1;
    }
    // One byte per pixel whatever the depth in the file, matching the unpacking that decode_frame
    // asks for.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    PngContext ctx{};
    ctx.in      = data;
    ctx.in_size = size;
    DecodeHeader hdr{};
    if (decode_frame(&ctx, &hdr, &pixels) != 0) {
        *error = std::string("PNG decoding failed: ") + ctx.message;
        return -1;
    }
    // *out is filled only after the whole decode has succeeded, so on failure the caller's image
    // keeps its earlier contents.
    out->width     = static_cast<int>(hdr.width);
    out->height    = static_cast<int>(hdr.height);
    out->bit_depth = hdr.bit_depth;
    out->ppm_x     = hdr.ppm_x;
    out->ppm_y     = hdr.ppm_y;
    out->pixels    = std::move(pixels);
    out->palette.resize(static_cast<size_t>(hdr.palette_count));
    for (int i = 0; i < hdr.palette_count; ++i)
        out->palette[i] = PngRgb{hdr.palette[i].red, hdr.palette[i].green, hdr.palette[i].blue};
    return 0;
}

int pngio_load(const char* path, PngIndexed* out, std::string* error) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return -1;
    }
    // Read piece by piece to the end, without asking for the size first, so the input need not
    // have a known length.
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before the file is closed.
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        *error = std::string("cannot read ") + path;
        return -1;
    }
    return pngio_decode(bytes.data(), bytes.size(), out, error);
}

namespace {

// ---------------------------------------------------------------------------------------------
// PNGs written in bands: the chunks are written here, the image data is deflated by zlib.
// ---------------------------------------------------------------------------------------------

// The zlib stream's two header bytes: deflate with a 32 KiB window, at the default level (RGB)
// or the fastest (indexed), the check bits making each pair a multiple of 31.
constexpr uint8_t ZLIB_HEADER_RGB[2]     = {0x78, 0x9c};
constexpr uint8_t ZLIB_HEADER_INDEXED[2] = {0x78, 0x01};
static_assert((ZLIB_HEADER_RGB[0] * 256 + ZLIB_HEADER_RGB[1]) % 31 == 0);
static_assert((ZLIB_HEADER_INDEXED[0] * 256 + ZLIB_HEADER_INDEXED[1]) % 31 == 0);

// How the rows of an indexed picture are deflated: as runs of a byte only (zlib's Z_RLE, no
// search for earlier strings), each row but a band's first filtered by the row above (Up), so
// that wherever a row repeats the one above it is a run of zeros. The fractal's colours lie in
// long runs along a row and from row to row: on the tools' degree-2 posters this takes 60% of
// the time of zlib's level 3 without a filter, for files 10 to 14% smaller (with two or four
// colours, whose bytes hold eight or four pixels, some pictures come out up to a quarter larger,
// others as much smaller). RGB rows
// (supersampled pictures, whose samples cost far more to compute) take the default level and
// the adaptive filters.
constexpr int RGB_LEVEL     = Z_DEFAULT_COMPRESSION;
constexpr int INDEXED_LEVEL = 1;

// The filter types of a PNG row.
enum RowFilter : uint8_t {
    FILTER_NONE    = 0,
    FILTER_SUB     = 1,
    FILTER_UP      = 2,
    FILTER_AVERAGE = 3,
    FILTER_PAETH   = 4
};

void put_be32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
}

int write_all(int fd, const uint8_t* data, size_t length, std::string* error) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::strerror(n < 0 ? errno : EIO);
            return -1;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return 0;
}

// One chunk: its length, type, the data given in up to three pieces, and the CRC of type and data.
int write_chunk(int fd, const char* type, std::initializer_list<std::pair<const uint8_t*, size_t>> parts,
                std::string* error) {
    size_t length = 0;
    for (const auto& part : parts) length += part.second;
    if (length > 0x7fffffffu) {
        *error = "PNG chunk too large";
        return -1;
    }
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    for (const auto& part : parts)
        if (part.second) crc = crc32_z(crc, part.first, part.second);
    uint8_t tail[4];
    put_be32(tail, static_cast<uint32_t>(crc));
    if (write_all(fd, head, sizeof head, error) != 0) return -1;
    for (const auto& part : parts)
        if (part.second && write_all(fd, part.first, part.second, error) != 0) return -1;
    return write_all(fd, tail, sizeof tail, error);
}

// `width` palette indexes packed DEPTH bits each, first pixel in the high bits; the last byte's
// bits beyond the row are zero. The whole bytes are packed in a loop the compiler vectorises.
template <int DEPTH>
void pack_indexes(const uint8_t* row, size_t width, uint8_t* out) {
    constexpr size_t PER_BYTE = 8 / DEPTH;
    const size_t whole        = width / PER_BYTE;
    for (size_t b = 0; b < whole; ++b) {
        unsigned byte = 0;
        for (size_t i = 0; i < PER_BYTE; ++i)
            byte |= unsigned{row[b * PER_BYTE + i]} << (8 - DEPTH * (i + 1));
        out[b] = static_cast<uint8_t>(byte);
    }
    if (whole * PER_BYTE < width) {
        unsigned byte = 0;
        for (size_t x = whole * PER_BYTE, i = 0; x < width; ++x, ++i)
            byte |= unsigned{row[x]} << (8 - DEPTH * (i + 1));
        out[whole] = static_cast<uint8_t>(byte);
    }
}

// The row packed as stored: palette indexes `depth` bits each, first pixel in the high bits.
void pack_row(const PngBands& png, const uint8_t* row, uint8_t* out) {
    const size_t width = static_cast<size_t>(png.width);
    if (png.rgb || png.depth == 8)
        std::memcpy(out, row, png.packed);
    else if (png.depth == 4)
        pack_indexes<4>(row, width, out);
    else if (png.depth == 2)
        pack_indexes<2>(row, width, out);
    else
        pack_indexes<1>(row, width, out);
}

uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Row `cur` filtered by `type` against the row above (`prev`, null for none) into `out`, and the
// sum of the filtered bytes taken as signed: the smaller, the better the row usually deflates.
unsigned long filter_row(RowFilter type, const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp,
                         uint8_t* out) {
    unsigned long sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? cur[i - bpp] : 0, b = prev ? prev[i] : 0,
                  c   = prev && i >= bpp ? prev[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
            case FILTER_NONE:
                predicted = 0;
                break;
            case FILTER_SUB:
                predicted = a;
                break;
            case FILTER_UP:
                predicted = b;
                break;
            case FILTER_AVERAGE:
                predicted = (a + b) / 2;
                break;
            case FILTER_PAETH:
                predicted = paeth(a, b, c);
                break;
        }
        const uint8_t v = static_cast<uint8_t>(cur[i] - predicted);
        out[i]          = v;
        sum += v < 128 ? v : 256u - v;
    }
    return sum;
}

z_stream* band_stream(PngBand* band) { return static_cast<z_stream*>(band->z); }

}  // namespace

PngBand::~PngBand() {
    if (z) {
        deflateEnd(band_stream(this));
        delete band_stream(this);
    }
}

int pngio_bands_begin(PngBands* png, int fd, int width, int height, const std::vector<PngRgb>* palette,
                      std::string* error) {
    *png = PngBands{};
    if (width <= 0 || height <= 0 || width > PNGIO_MAX_BANDS_SIDE || height > PNGIO_MAX_BANDS_SIDE) {
        *error = "image size " + std::to_string(width) + " x " + std::to_string(height) + " out of range";
        return -1;
    }
    const int colours = palette ? static_cast<int>(palette->size()) : 0;
    if (colours > 256) {
        *error = "palette of " + std::to_string(colours) + " colours";
        return -1;
    }
    png->fd     = fd;
    png->width  = width;
    png->height = height;
    png->rgb    = colours == 0;
    png->depth  = png->rgb ? 8 : depth_for(static_cast<size_t>(colours));
    png->packed =
        png->rgb ? static_cast<size_t>(width) * 3 : (static_cast<size_t>(width) * png->depth + 7) / 8;
    png->rows_left = height;

    static constexpr uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8]  = static_cast<uint8_t>(png->depth);
    ihdr[9]  = png->rgb ? 2 : 3;  // colour type: RGB or palette
    ihdr[10] = 0;                 // deflate
    ihdr[11] = 0;                 // adaptive filtering per row
    ihdr[12] = 0;                 // no interlace
    uint8_t plte[256 * 3];
    for (int i = 0; i < colours; ++i) {
        plte[i * 3]     = (*palette)[i].r;
        plte[i * 3 + 1] = (*palette)[i].g;
        plte[i * 3 + 2] = (*palette)[i].b;
    }
    if (write_all(fd, signature, sizeof signature, error) != 0 ||
        write_chunk(fd, "IHDR", {{ihdr, sizeof ihdr}}, error) != 0 ||
        (colours > 0 && write_chunk(fd, "PLTE", {{plte, static_cast<size_t>(colours) * 3}}, error) != 0))
        return -1;
    return 0;
}

void pngio_band_clear(PngBand* band) {
    band->filtered.clear();
    band->rows  = 0;
    band->adler = 1;
}

void pngio_band_row(const PngBands& png, PngBand* band, const uint8_t* row) {
    const size_t n = png.packed;
    band->current.resize(n);
    band->previous.resize(n);
    pack_row(png, row, band->current.data());
    const size_t at = band->filtered.size();
    band->filtered.resize(at + 1 + n);
    uint8_t* out = band->filtered.data() + at + 1;
    if (!png.rgb) {
        // Palette indexes: the row above subtracted (Up), so that the run coder sees runs of
        // zeros where the rows agree; a band's first row, whose row above is another band's, as
        // it is.
        const uint8_t* cur = band->current.data();
        if (band->rows > 0) {
            const uint8_t* prev = band->previous.data();
            out[-1]             = FILTER_UP;
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
        } else {
            out[-1] = FILTER_NONE;
            std::memcpy(out, cur, n);
        }
    } else {
        // The filter whose bytes sum least. The first row of a band has no row above it here
        // (that row is another band's): only the filters that look along the row.
        const uint8_t* prev    = band->rows > 0 ? band->previous.data() : nullptr;
        const RowFilter all[]  = {FILTER_NONE, FILTER_SUB, FILTER_UP, FILTER_AVERAGE, FILTER_PAETH};
        const int candidates   = prev ? 5 : 2;
        RowFilter best         = FILTER_NONE;
        unsigned long best_sum = ~0ul;
        for (int f = 0; f < candidates; ++f) {
            const unsigned long sum = filter_row(all[f], band->current.data(), prev, n, 3, out);
            if (sum < best_sum) {
                best_sum = sum;
                best     = all[f];
            }
        }
        if (best != all[candidates - 1]) filter_row(best, band->current.data(), prev, n, 3, out);
        out[-1] = best;
    }
    band->previous.swap(band->current);
    ++band->rows;
}

int pngio_band_deflate(const PngBands& png, PngBand* band, bool last, std::string* error) {
    if (!band->z) {
        auto* z = new (std::nothrow) z_stream{};
        if (!z || deflateInit2(z, png.rgb ? RGB_LEVEL : INDEXED_LEVEL, Z_DEFLATED, -15, 8,
                               png.rgb ? Z_FILTERED : Z_RLE) != Z_OK) {
            delete z;
            *error = "cannot start the compressor";
            return -1;
        }
        band->z = z;
    } else if (deflateReset(band_stream(band)) != Z_OK) {
        *error = "cannot start the compressor";
        return -1;
    }
    z_stream* z = band_stream(band);
    band->adler = static_cast<uint32_t>(adler32_z(1L, band->filtered.data(), band->filtered.size()));
    // A band ends on a byte boundary (an empty stored block) so that the next band's blocks can
    // follow it; the last ends the stream.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    band->deflated.resize(deflateBound(z, band->filtered.size()) + 16);
    z->next_in   = band->filtered.data();
    z->avail_in  = static_cast<uInt>(band->filtered.size());
    z->next_out  = band->deflated.data();
    z->avail_out = static_cast<uInt>(band->deflated.size());
    for (;;) {
        const int result = deflate(z, flush);
        if (result == Z_STREAM_END ||
            (!last && z->avail_out > 0 && (result == Z_OK || result == Z_BUF_ERROR)))
            break;
        if (result != Z_OK && result != Z_BUF_ERROR) {
            *error = "PNG compression failed";
            return -1;
        }
        // Out of room (the bound leaves none for the flush's marker in rare cases): more.
        const size_t used = band->deflated.size() - z->avail_out;
        band->deflated.resize(band->deflated.size() * 2);
        z->next_out  = band->deflated.data() + used;
        z->avail_out = static_cast<uInt>(band->deflated.size() - used);
    }
    band->deflated.resize(band->deflated.size() - z->avail_out);
    return 0;
}

int pngio_bands_write(PngBands* png, const PngBand& band, std::string* error) {
    if (band.rows <= 0 || band.rows > png->rows_left) {
        *error = "no row of the PNG is left to write";
        return -1;
    }
    const bool first = png->rows_left == png->height;
    const bool last  = band.rows == png->rows_left;
    png->adler       = static_cast<uint32_t>(
        adler32_combine(png->adler, band.adler, static_cast<z_off_t>(band.filtered.size())));
    uint8_t trailer[4];
    put_be32(trailer, png->adler);
    const uint8_t* header = png->rgb ? ZLIB_HEADER_RGB : ZLIB_HEADER_INDEXED;
    if (write_chunk(png->fd, "IDAT",
                    {{header, first ? sizeof ZLIB_HEADER_RGB : 0},
                     {band.deflated.data(), band.deflated.size()},
                     {trailer, last ? sizeof trailer : 0}},
                    error) != 0)
        return -1;
    png->rows_left -= band.rows;
    if (last && write_chunk(png->fd, "IEND", {}, error) != 0) return -1;
    return 0;
}
