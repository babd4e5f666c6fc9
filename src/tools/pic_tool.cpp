// Picture files as the display adapter shows them: header, size checks, colours and scaling.
// A stored byte is the colour plus 32; the program hands (byte - 32) to the BIOS as one byte,
// and the adapter keeps only the bits its mode has, so that is what the image shows.
#include "tools/pic_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "machine/colours.h"
#include "machine/video_modes.h"

namespace {

constexpr int kScreenWidth  = 640;  // the 4:3 shape of the PC screen
constexpr int kScreenHeight = 480;

// The text is cut at 255 characters without any error. The longest line of numbers, four limits at
// %.17g of up to 24 characters each, comes to about 114 and fits.
std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Nearest neighbour, sampling the source at the centre of each output pixel.
int source_index(int out, int out_size, int src_size) {
    // Twice the pixel centre (2 * out + 1) keeps the arithmetic in integers, and 64 bits keep the
    // product from overflowing. For 480 rows from 200, row 1 gives 600 / 960 = 0 and row 2 gives
    // 1000 / 960 = 1; the last, 479, gives 199, so the result stays below src_size. With equal
    // sizes each pixel maps to itself, which is what a raw image relies on.
    return static_cast<int>((2 * int64_t{out} + 1) * src_size / (2 * int64_t{out_size}));
}

std::string not_a_plot_mode(int number) {
    return format("mode %d is not a graphics mode (%s)", number, pictool_plot_modes().c_str());
}

}  // namespace

std::string pictool_plot_modes(void) {
    std::string list;
    for (int choice = 1; choice <= PC_PLOT_MODE_COUNT; ++choice) {
        if (choice > 1) list += choice == PC_PLOT_MODE_COUNT ? " or " : ", ";
        list += std::to_string(pc_plot_mode_choice(choice)->number);
    }
    return list;
}

PngRgb pictool_rgbi(int colour) {
    // The mask keeps the index within the 16 entries for any int: 17 gives colour 1.
    const PcRgb& c = PC_RGBI[colour & 15];
    return PngRgb{c.r, c.g, c.b};
}

std::vector<PngRgb> pictool_palette(int mode, int palette, int background) {
    uint8_t shown[16];
    pc_mode_colours(mode, palette, background, shown);
    const PcVideoMode* m = pc_video_mode(mode);
    // The mask is the highest value a pixel can keep, so a mask of 3 needs 4 colours. The palette
    // must cover every value the masking in pictool_image_pixels can leave, as pngio_encode
    // refuses an index beyond it. An unknown mode gets all 16.
    const size_t count   = m != nullptr ? m->colour_mask + 1u : 16u;
    std::vector<PngRgb> colours;
    for (size_t i = 0; i < count; ++i) colours.push_back(pictool_rgbi(shown[i]));
    return colours;
}

void pictool_png_size(const PicPngOptions& opts, int columns, int rows, int* width, int* height) {
    // A raw image takes the picture's own size and ignores the scale.
    if (opts.raw) {
        *width  = columns;
        *height = rows;
    } else {
        *width  = kScreenWidth * opts.scale;
        *height = kScreenHeight * opts.scale;
    }
}

int pictool_image(const uint8_t* file, size_t size, const PicPngOptions& opts, PngIndexed* out,
                  std::string* error) {
    PicHeader hdr;
    if (pic_header_read(file, size, &hdr) != 0) {
        *error = format("short header: %zu bytes, a picture file starts with a %d-byte header", size,
                        PIC_HEADER_BYTES);
        return -1;
    }
    int mode_number         = opts.mode >= 0 ? opts.mode : hdr.mode;
    const PcVideoMode* mode = pc_plot_mode(mode_number);
    if (!mode) {
        *error = opts.mode >= 0 ? not_a_plot_mode(mode_number)
                                : format("unknown video mode %d in the header (give --mode)", mode_number);
        return -1;
    }
    // The geometry is the mode's, as when the program loads a picture; the file must fit it.
    int64_t need = pic_file_bytes(mode->columns, mode->rows);
    // The match is exact, so trailing bytes are refused as well as missing ones.
    if (static_cast<int64_t>(size) != need) {
        *error = format("wrong size: %zu bytes, a %d x %d picture (mode %d) is %lld bytes", size,
                        mode->columns, mode->rows, mode->number, static_cast<long long>(need));
        return -1;
    }
    return pictool_image_pixels(file + PIC_HEADER_BYTES, size - PIC_HEADER_BYTES, mode->number, opts, out,
                                error);
}

int pictool_image_pixels(const uint8_t* pixels, size_t size, int mode_number, const PicPngOptions& opts,
                         PngIndexed* out, std::string* error) {
    const PcVideoMode* mode = pc_plot_mode(mode_number);
    if (!mode) {
        *error = not_a_plot_mode(mode_number);
        return -1;
    }
    // This check bounds every read in the loop below: for 320 x 200 the last index is 319 * 200 +
    // 199 = 63999, the last of 64000 bytes.
    if (size != static_cast<size_t>(mode->columns) * mode->rows) {
        *error = format("%zu pixel bytes do not make a %d x %d picture", size, mode->columns, mode->rows);
        return -1;
    }
    // A scale below 1 would give a zero or negative size, and the casts to size_t further down
    // need positive ones. The scale is checked for a raw image too.
    if (opts.palette < 0 || opts.palette > 1 || opts.background < 0 || opts.background > 15 ||
        opts.scale < 1) {
        *error = "palette, background or scale out of range";
        return -1;
    }
    int width, height;
    pictool_png_size(opts, mode->columns, mode->rows, &width, &height);
    if (width > PNGIO_MAX_SIDE || height > PNGIO_MAX_SIDE) {
        *error = format("image of %d x %d is too large", width, height);
        return -1;
    }

    // *out is first touched here, after the last check, so a failed call leaves it as it was.
    out->width     = width;
    out->height    = height;
    // pngio_encode takes the depth from the number of palette colours and does not read this
    // field.
    out->bit_depth = 0;
    out->palette   = pictool_palette(mode->number, opts.palette, opts.background);
    out->pixels.assign(static_cast<size_t>(width) * height, 0);

    // The source column is the same for every output row, so the divisions are done once per
    // column.
    std::vector<int> src_x(static_cast<size_t>(width));
    for (int ox = 0; ox < width; ++ox) src_x[ox] = source_index(ox, width, mode->columns);
    for (int oy = 0; oy < height; ++oy) {
        int y        = source_index(oy, height, mode->rows);
        uint8_t* row = out->pixels.data() + static_cast<size_t>(oy) * width;
        for (int ox = 0; ox < width; ++ox) {
            // The file is stored column by column, so x is multiplied by the number of rows: with
            // 200 rows, pixel (3, 5) is byte 605.
            uint8_t stored = pixels[static_cast<size_t>(src_x[ox]) * mode->rows + y];
            // The cast wraps to one byte before the mask is applied. With a mask of 3, a stored 37
            // is colour 5 and shows as 1, and a stored 31 wraps to 255 and shows as 3.
            row[ox]        = static_cast<uint8_t>(stored - PIC_COLOUR_BASE) & mode->colour_mask;
        }
    }
    return 0;
}

// Only the header is parsed from `file`; the size is judged by file_size, so the caller may pass
// just the start of a large file. Once the header is read, *text is completed before any problem
// is returned, and *error names the first one found.
int pictool_info(const uint8_t* file, size_t size, int64_t file_size, std::string* text, std::string* error) {
    text->clear();
    PicHeader hdr;
    if (pic_header_read(file, size, &hdr) != 0) {
        *error = format("short header: %lld bytes, a picture file starts with a %d-byte header",
                        static_cast<long long>(file_size), PIC_HEADER_BYTES);
        return 1;
    }
    *text += format("plane limits: %.17g %.17g %.17g %.17g\n", hdr.limits[0], hdr.limits[1], hdr.limits[2],
                    hdr.limits[3]);
    *text += format("  horizontal (X or P): %.17g to %.17g\n", hdr.limits[0], hdr.limits[1]);
    *text += format("  vertical (Y or Q): %.17g to %.17g\n", hdr.limits[2], hdr.limits[3]);
    *text += format("geometry: %d x %d\n", hdr.columns, hdr.rows);
    const PcVideoMode* mode = pc_plot_mode(hdr.mode);
    *text += mode ? format("mode: %d (%s)\n", hdr.mode, mode->name)
                  : format("mode: %d (not a graphics mode)\n", hdr.mode);
    int64_t need = pic_file_bytes(hdr.columns, hdr.rows);
    // Each side must be positive by itself, since two negative sides also multiply to a positive
    // pixel count.
    bool size_ok = hdr.columns > 0 && hdr.rows > 0 && file_size == need;
    *text += size_ok ? format("size: %lld bytes, matches the geometry\n", static_cast<long long>(file_size))
                     : format("size: %lld bytes, does not match the geometry\n",
                              static_cast<long long>(file_size));

    if (!size_ok) {
        *error = hdr.columns > 0 && hdr.rows > 0
                     ? format("wrong size: %lld bytes, a %d x %d picture is %lld bytes",
                              static_cast<long long>(file_size), hdr.columns, hdr.rows,
                              static_cast<long long>(need))
                     : format("wrong size: %lld bytes, the geometry %d x %d is not a picture",
                              static_cast<long long>(file_size), hdr.columns, hdr.rows);
        return 1;
    }
    if (!mode) {
        *error = format("unknown video mode %d", hdr.mode);
        return 1;
    }
    // The size alone does not settle the geometry: 200 x 320 has as many bytes as 320 x 200.
    if (mode->columns != hdr.columns || mode->rows != hdr.rows) {
        *error = format("geometry %d x %d does not belong to mode %d (%d x %d)", hdr.columns, hdr.rows,
                        hdr.mode, mode->columns, mode->rows);
        return 1;
    }
    return 0;
}

PngIndexed pictool_page_image(EscpPaper&& paper) {
    PngIndexed image;
    image.width   = paper.width;
    image.height  = paper.height;
    image.palette = {PngRgb{0xFF, 0xFF, 0xFF}, PngRgb{0x00, 0x00, 0x00}};  // paper, dot
    // The dots are moved out of the caller's paper and used unconverted as palette indexes, so 0
    // is paper and 1 is a dot.
    image.pixels  = std::move(paper.dots);
    image.ppm_x   = pngio_ppm(ESCP_DPI_X);
    image.ppm_y   = pngio_ppm(ESCP_DPI_Y);
    return image;
}

int pictool_read_file(const char* path, size_t limit, std::vector<uint8_t>* bytes, int64_t* file_size,
                      std::string* error) {
    bytes->clear();
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = format("cannot open: %s", std::strerror(errno));
        return -1;
    }
    // Zeroed so that the S_ISDIR test below reads a defined mode even when fstat fails.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
        ::close(fd);
        return -1;
    }
    *file_size  = st.st_size;
    // With a limit of 100, a file of 250 bytes yields 100 bytes and a *file_size of 250, which is
    // how a caller can tell that it was cut.
    size_t want = static_cast<size_t>(st.st_size) < limit ? static_cast<size_t>(st.st_size) : limit;
    bytes->resize(want);
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, bytes->data() + got, want - got);
        // A signal came before anything was read, so the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = format("cannot read: %s", std::strerror(errno));
            ::close(fd);
            return -1;
        }
        if (n == 0) break;  // shrank while we read: take what is there
        got += static_cast<size_t>(n);
    }
    // Drops the zeros resize put beyond the bytes read; *file_size keeps the size seen at the
    // start.
    bytes->resize(got);
    ::close(fd);
    return 0;
}
