// The files of mavrelon-pic (and of the page's buttons): checking a .PIC file against its
// geometry, turning its pixels into the indexed-colour image the display adapter shows, and a
// printed page into its image.
// Picture pixels (x, y) from the top left; files hold them column by column, images row by row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/plot.h"
#include "machine/video_modes.h"
#include "tools/escp_render.h"
#include "tools/png_io.h"

// The largest picture file, of the largest plane (224,038 bytes).
constexpr int PIC_LARGEST_FILE = static_cast<int>(pic_file_bytes(PC_PLANE_WIDTH, PC_PLANE_HEIGHT));

// pic_tool.cpp
// The modes the program plots in, as a message names them: "4, 6, 13, 14 or 16".
std::string pictool_plot_modes(void);

// The colours the adapter shows for the values `mode` keeps (4, 2 or 16 of them), as
// pc_mode_colours (machine/colours.h) gives them. `background` (0 to 15) matters in mode 4 only.
std::vector<PngRgb> pictool_palette(int mode, int palette, int background);
// The standard 16 colours of the RGBI adapters, also the EGA power-on palette.
PngRgb pictool_rgbi(int colour);

struct PicPngOptions {
    int mode       = -1;  // -1: the header's mode
    int palette    = 1;
    int background = 0;
    int scale      = 1;      // multiples of the 640 x 480 screen shape
    bool raw       = false;  // one image pixel per picture pixel
};
// Output size for a picture of columns x rows under `opts`.
void pictool_png_size(const PicPngOptions& opts, int columns, int rows, int* width, int* height);
// The whole file (header and pixels) as the image the adapter would show. Fails, with a line
// naming the problem, on a short header, a mode not in the table, or a size that does not fit.
int pictool_image(const uint8_t* file, size_t size, const PicPngOptions& opts, PngIndexed* out,
                  std::string* error);
// The same for the pixel area alone (columns x rows stored bytes, column by column, as in the
// file) in `mode`, whatever opts.mode says: what a renderer holding a screen uses.
int pictool_image_pixels(const uint8_t* pixels, size_t size, int mode, const PicPngOptions& opts,
                         PngIndexed* out, std::string* error);
// The text of `mavrelon-pic info`: limits, geometry, mode and the size check, one item a line.
// Returns 0 when the file is a well-formed picture, 1 otherwise (the problem in *error).
int pictool_info(const uint8_t* file, size_t size, int64_t file_size, std::string* text, std::string* error);

// The largest print job the tools read: far beyond any page this printer can fill.
constexpr size_t PICTOOL_LARGEST_PRINT_JOB = size_t{64} << 20;
// The printed page of `paper` as an image: white paper, black dots, the printer's dots per inch.
PngIndexed pictool_page_image(EscpPaper&& paper);

// Reads at most `limit` bytes of the regular file at `path` into *bytes and sets *file_size to
// its whole size, so an oversized file is named without being read. 0, or -1 with a reason.
int pictool_read_file(const char* path, size_t limit, std::vector<uint8_t>* bytes, int64_t* file_size,
                      std::string* error);
