// Indexed-colour PNG encoding and decoding over libpng, in memory, plus the file write.
// libpng reports errors by longjmp: the functions that call setjmp hold only plain locals, and
// every C++ object they touch lives in the caller, so no destructor is ever jumped over.
#include "tools/png_io.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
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
    std::vector<uint8_t>* out;
    const uint8_t* in;
    size_t in_size;
    size_t in_pos;
    char message[160];
};

void on_error(png_structp png, png_const_charp msg) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", msg ? msg : "libpng error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    bool ok   = true;
    try {
        ctx->out->insert(ctx->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

void on_read(png_structp png, png_bytep data, png_size_t length) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    if (length > ctx->in_size - ctx->in_pos) png_error(png, "PNG data ends early");
    std::memcpy(data, ctx->in + ctx->in_pos, length);
    ctx->in_pos += length;
}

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
    if (hdr->colour_type != PNG_COLOR_TYPE_PALETTE) png_error(png, "not an indexed-colour PNG");
    if (hdr->width > PNGIO_MAX_SIDE || hdr->height > PNGIO_MAX_SIDE) png_error(png, "PNG too large");
    png_colorp pal     = nullptr;
    hdr->palette_count = 0;
    if (png_get_PLTE(png, info, &pal, &hdr->palette_count) != PNG_INFO_PLTE)
        png_error(png, "PNG has no palette");
    std::memcpy(hdr->palette, pal, sizeof(png_color) * static_cast<size_t>(hdr->palette_count));
    int unit = 0;
    if (png_get_pHYs(png, info, &hdr->ppm_x, &hdr->ppm_y, &unit) == 0 || unit != PNG_RESOLUTION_METER)
        hdr->ppm_x = hdr->ppm_y = 0;
    png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (pixels->size() != static_cast<size_t>(hdr->width) * hdr->height)
        png_error(png, "internal: pixel buffer of the wrong size");
    rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * hdr->height));
    for (png_uint_32 y = 0; y < hdr->height; ++y)
        rows[y] = pixels->data() + static_cast<size_t>(y) * hdr->width;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

// Width and height from the IHDR chunk, so the caller can size the buffer before decoding.
int peek_size(const uint8_t* data, size_t size, png_uint_32* w, png_uint_32* h) {
    static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4)) return -1;
    auto be32 = [&](size_t at) {
        return (png_uint_32(data[at]) << 24) | (png_uint_32(data[at + 1]) << 16) |
               (png_uint_32(data[at + 2]) << 8) | png_uint_32(data[at + 3]);
    };
    *w = be32(16);
    *h = be32(20);
    return 0;
}

}  // namespace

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
    for (size_t i = 0; i < count; ++i) {
        if (image.pixels[i] >= image.palette.size()) {
            *error = "pixel index " + std::to_string(image.pixels[i]) + " beyond the palette";
            return -1;
        }
    }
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
    if (w == 0 || h == 0 || w > PNGIO_MAX_SIDE || h > PNGIO_MAX_SIDE) {
        *error = "PNG size out of range";
        return -1;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    PngContext ctx{};
    ctx.in      = data;
    ctx.in_size = size;
    DecodeHeader hdr{};
    if (decode_frame(&ctx, &hdr, &pixels) != 0) {
        *error = std::string("PNG decoding failed: ") + ctx.message;
        return -1;
    }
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
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        *error = std::string("cannot read ") + path;
        return -1;
    }
    return pngio_decode(bytes.data(), bytes.size(), out, error);
}

namespace {

// What a stream's callbacks need: the file, and room for the message.
struct StreamContext {
    int fd;
    char message[160];
};

void on_stream_write(png_structp png, png_bytep data, png_size_t length) {
    auto* ctx = static_cast<StreamContext*>(png_get_io_ptr(png));
    while (length > 0) {
        const ssize_t n = ::write(ctx->fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::snprintf(ctx->message, sizeof ctx->message, "%s", std::strerror(n < 0 ? errno : EIO));
            png_longjmp(png, 1);
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

void on_stream_error(png_structp png, png_const_charp msg) {
    auto* ctx = static_cast<StreamContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", msg ? msg : "libpng error");
    png_longjmp(png, 1);
}

// The setjmp frame of the stream's start: header, palette and the packing of low depths.
int stream_header(png_structp png, png_infop info, int width, int height, const png_color* pal, int colours) {
    if (setjmp(png_jmpbuf(png))) return -1;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 colours > 0 ? depth_for(static_cast<size_t>(colours)) : 8,
                 colours > 0 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colours > 0) png_set_PLTE(png, info, pal, colours);
    png_write_info(png, info);
    if (colours > 0) png_set_packing(png);
    return 0;
}

// The setjmp frame of one row (and of the end, after the last).
int stream_row(png_structp png, png_infop info, const uint8_t* row, bool last) {
    if (setjmp(png_jmpbuf(png))) return -1;
    // libpng takes a non-const row but only reads it.
    png_write_row(png, const_cast<png_bytep>(row));
    if (last) png_write_end(png, info);
    return 0;
}

}  // namespace

int pngio_stream_begin(PngStream* stream, int fd, int width, int height, const std::vector<PngRgb>* palette,
                       std::string* error) {
    *stream = PngStream{};
    if (width <= 0 || height <= 0 || width > PNGIO_MAX_SIDE || height > PNGIO_MAX_SIDE) {
        *error = "image size " + std::to_string(width) + " x " + std::to_string(height) + " out of range";
        return -1;
    }
    const int colours = palette ? static_cast<int>(palette->size()) : 0;
    if (colours > 256) {
        *error = "palette of " + std::to_string(colours) + " colours";
        return -1;
    }
    png_color pal[256] = {};
    for (int i = 0; i < colours; ++i) pal[i] = png_color{(*palette)[i].r, (*palette)[i].g, (*palette)[i].b};
    auto* ctx = new (std::nothrow) StreamContext{fd, {}};
    if (!ctx) {
        *error = "out of memory";
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, ctx, on_stream_error, on_warning);
    png_infop info  = png ? png_create_info_struct(png) : nullptr;
    stream->png     = png;
    stream->info    = info;
    stream->context = ctx;
    if (!png || !info) {
        *error = ENCODER_START_FAILED;
        pngio_stream_end(stream);
        return -1;
    }
    png_set_write_fn(png, ctx, on_stream_write, on_flush);
    if (stream_header(png, info, width, height, pal, colours) != 0) {
        *error = std::string(ENCODING_FAILED) + ctx->message;
        pngio_stream_end(stream);
        return -1;
    }
    stream->rows_left = height;
    return 0;
}

int pngio_stream_row(PngStream* stream, const uint8_t* row, std::string* error) {
    if (!stream->png || stream->rows_left <= 0) {
        *error = "no row of the PNG is left to write";
        return -1;
    }
    auto* png = static_cast<png_structp>(stream->png);
    auto* ctx = static_cast<StreamContext*>(stream->context);
    if (stream_row(png, static_cast<png_infop>(stream->info), row, stream->rows_left == 1) != 0) {
        *error            = std::string(ENCODING_FAILED) + ctx->message;
        stream->rows_left = 0;
        return -1;
    }
    --stream->rows_left;
    return 0;
}

void pngio_stream_end(PngStream* stream) {
    auto* png  = static_cast<png_structp>(stream->png);
    auto* info = static_cast<png_infop>(stream->info);
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    delete static_cast<StreamContext*>(stream->context);
    *stream = PngStream{};
}
