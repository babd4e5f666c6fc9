// mavrelon-render --size: at a mode's own size the PNG is the picture file's pixel for pixel;
// larger pictures agree with the reference computation of their pixels; supersampled pictures
// average their samples in linear light; the command line refuses what cannot be; an interrupted
// render leaves no file.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/plot.h"
#include "machine/colours.h"
#include "machine/video_modes.h"
#include "support/headless.h"
#include "support/reference_pixel.h"
#include "support/tmux_pane.h"
#include "tools/pic_tool.h"
#include "tools/png_io.h"
#include "tools/render_options.h"
#include "long_render.h"
#include "render_line.h"
#include "tools/render_size.h"

namespace fs = std::filesystem;

namespace {

// Options arrive cut at blanks with no quoting, so a path holding a blank would fall into two
// words; the folder the tests write to must have none. Gives back the parser's own status,
// RENDER_PARSED or RENDER_USAGE, with the refusal in `message`.
int parse(const std::string& line, RenderOptions* options, std::string* message) {
    return render_parse_line(line, options, message);
}

// Any PNG as rows of RGB, through libpng's own conversion.
std::vector<uint8_t> rgb_of(const std::string& path, int* width, int* height) {
    // Fails by returning an empty vector and leaving *width and *height untouched. Callers
    // therefore check the sides or the vector's size before they index into it.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer from it: three
    // bytes a pixel here, with no padding between rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks libpng for tightly packed rows from the top down, so pixel (column,
    // top) starts at byte (top * width + column) * 3.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *width  = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return rgb;
}

// The plane and constant of a command line, as the reference computation takes them.
struct Request {
    int frac_mode;
    int degree;
    double min_x, max_x, min_y, max_y, c_x, c_y;
    int16_t m, k;
    int mode;
};

// Filled by position, so the order here must follow the fields of Request exactly; two doubles
// swapped would still compile. The constant comes from p and q, and m and k are narrowed to the 16
// bits the reference takes.
Request request_of(const RenderOptions& o) {
    return {o.frac_mode,
            o.degree,
            o.x_min,
            o.x_max,
            o.y_min,
            o.y_max,
            o.p,
            o.q,
            static_cast<int16_t>(o.m),
            static_cast<int16_t>(o.k),
            o.mode};
}

// The colour of sample (index_x, index_y) of a grid of `across` x `down` samples per pixel
// spacing `spacing` (the pixel's step over n), by the reference computation and the plot's
// colour rule.
int reference_colour(const Request& q, double index_x, double index_y, double step_x, double step_y,
                     double min_x, double min_y) {
    // The indices come in as doubles but are cut to int, so callers pass whole sample numbers. Row
    // 0 is at min_y, the bottom of the picture; whoever reads a PNG from its top row has to turn
    // the row round first.
    const int32_t n =
        reference_pixel_steps(q.frac_mode, q.degree, static_cast<int>(index_x), static_cast<int>(index_y),
                              step_x, step_y, min_x, min_y, q.c_x, q.c_y, q.m, q.k);
    // The step count becomes a colour by the plot's rule and is then masked with the mode's colour
    // mask. The result is compared directly with palette indices in the PNG, or used as an index
    // into a 16-entry RGB table for mode 16.
    return plot_colour(n, q.k, static_cast<int16_t>(q.mode)) & pc_plot_mode(q.mode)->colour_mask;
}

// Gives each test a temporary folder of its own and deletes it with everything in it afterwards.
// Tests can thus reuse plain names such as P.PIC, and can count the folder's files to prove that
// nothing was left behind.
class RenderSizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_reset_all();
        dir_ = test_temp_dir("mavrelon-render-size");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Parses `line` and renders it in this process.
    void render(const std::string& line, RenderOptions* o = nullptr) {
        // An ASSERT here leaves only this helper, not the test that called it, which is also why
        // the helper returns void. A test goes on after a failed render and stops at its own next
        // ASSERT.
        RenderOptions options;
        std::string message;
        ASSERT_EQ(parse(line, &options, &message), RENDER_PARSED) << line << ": " << message;
        // Handed over before rendering, so the caller has the parsed options even when the render
        // itself fails.
        if (o) *o = options;
        // A width above 0 means --size was given and selects render_size; otherwise the picture
        // goes through render_picture. The two report success differently, RENDER_SIZE_DONE
        // against 0.
        if (options.width > 0)
            ASSERT_EQ(render_size(options, nullptr, &message), RENDER_SIZE_DONE) << line << ": " << message;
        else
            ASSERT_EQ(render_picture(options, &message), 0) << line << ": " << message;
    }
    PngIndexed load(const char* name) {
        PngIndexed image;
        std::string error;
        // EXPECT rather than ASSERT, as a function that returns a value cannot use ASSERT. After a
        // failure the image is returned as it stands, and callers check its sides before they read
        // pixels.
        EXPECT_EQ(pngio_load(path(name).c_str(), &image, &error), 0) << error;
        return image;
    }
    size_t files_in_folder() const {
        // Counts the entries directly in the folder, without going into subfolders.
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

// Renders each plane twice, once as a picture file turned into a raw image by the converter and
// once by --size at the mode's columns and rows, then compares pixels and palettes. Both routes
// share one command line, so only the route can make a difference.
TEST_F(RenderSizeTest, AtTheModesOwnSizeThePngIsThePictureFilesRawPng) {
    struct Case {
        int mode;
        const char* line;
        // Appended straight after the shared options, so a non-empty text must start with a blank.
        // `palette` and `background` must say the same to the converter. Where the text is empty
        // they are 1 and 0, so the cases also pin these as the command line's defaults.
        const char* colours;  // the PNG options, also given to the picture file's converter
        int palette, background;
    };
    const Case cases[] = {
        {4, "--kind julia --degree 3 --x=-1.5:1.5 --y=-1.2:1.2 --c=-0.4:0.6 --m 100 --k 50", "", 1, 0},
        {4, "--kind julia --degree 2 --x=-1.6:1.6 --y=1.2:-1.2 --c=-0.12:0.74 --m 50 --k 40",
         " --palette 0 --background 9", 0, 9},
        {6, "--kind mandelbrot --degree 2 --x=0.5:-2 --y=-1.25:1.25 --m 4 --k 20", "", 1, 0},
        {13, "--kind mandelbrot --degree 5 --x=-1.5:1.5 --y=-1.5:1.5 --m 50 --k 12", "", 1, 0},
        {14, "--kind julia --degree 7 --x=-1.2:1.2 --y=-1:1 --c=0.3:0.5 --m 100 --k 33", "", 1, 0},
        {16, "--kind mandelbrot --degree 2 --x=-2.1:0.9 --y=-1.2:1.2 --m 100 --k 60", "", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const PcVideoMode& mode = *pc_plot_mode(c.mode);
        const std::string line  = std::string(c.line) + " --mode " + std::to_string(c.mode) + " --threads 3";
        render(line + " --out " + path("P.PIC"));
        render(line + c.colours + " --size " + std::to_string(mode.columns) + "x" +
               std::to_string(mode.rows) + " --png " + path("S.PNG"));
        std::vector<uint8_t> file;
        int64_t size = 0;
        std::string error;
        ASSERT_EQ(pictool_read_file(path("P.PIC").c_str(), PIC_LARGEST_FILE, &file, &size, &error), 0)
            << error;
        PicPngOptions raw;
        raw.raw        = true;
        raw.palette    = c.palette;
        raw.background = c.background;
        PngIndexed want;
        ASSERT_EQ(pictool_image(file.data(), file.size(), raw, &want, &error), 0) << error;
        const PngIndexed got = load("S.PNG");
        ASSERT_EQ(got.width, mode.columns);
        ASSERT_EQ(got.height, mode.rows);
        // Comparing whole vectors also proves that the converter's image has as many pixels.
        // EXPECT_TRUE keeps a failure from printing every pixel.
        EXPECT_TRUE(got.pixels == want.pixels);
        // Must stop the test on a mismatch, since the loop below indexes both palettes by the size
        // of one.
        ASSERT_EQ(got.palette.size(), want.palette.size());
        for (size_t i = 0; i < want.palette.size(); ++i)
            EXPECT_TRUE(got.palette[i].r == want.palette[i].r && got.palette[i].g == want.palette[i].g &&
                        got.palette[i].b == want.palette[i].b)
                << "palette entry " << i;
        // Something to compare: more than one colour.
        EXPECT_NE(std::count(got.pixels.begin(), got.pixels.end(), got.pixels[0]),
                  static_cast<long>(got.pixels.size()));
    }
}

TEST_F(RenderSizeTest, LargerPicturesAgreeWithTheReferenceAtSampledPixels) {
    const std::string lines[] = {
        // many bands, the Julia set of degree 3
        "--kind julia --degree 3 --x=-1.5:1.5 --y=-1.1:1.1 --c=-0.4:0.6 --m 100 --k 60 --mode 16 --size "
        "1500x1100",
        // a wide strip, reversed bounds, degree 7, the four-colour rule
        "--kind mandelbrot --degree 7 --x=1.3:-1.3 --y=-1.2:1.2 --m 100 --k 45 --mode 4 --size 2601x37",
        // tall and narrow, more rows than the plot ever has
        "--kind mandelbrot --degree 2 --x=-0.75:-0.73 --y=0.1:0.13 --m 4 --k 300 --mode 14 --size 3x16384",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        RenderOptions o;
        render(line + " --threads 4 --png " + path("L.PNG"), &o);
        const PngIndexed got = load("L.PNG");
        ASSERT_EQ(got.width, o.width);
        ASSERT_EQ(got.height, o.height);
        // Bounds and sides come from the parsed options, not from the text, so the reference works
        // on the same doubles as the render.
        const Request q     = request_of(o);
        const double step_x = reference_step(q.min_x, q.max_x, o.width);
        const double step_y = reference_step(q.min_y, q.max_y, o.height);
        // Corners, edges, the middle and pixels spread over every band; the PNG's top row is
        // the last row of the plane.
        std::vector<std::pair<int, int>> pixels = {{0, 0},
                                                   {o.width - 1, 0},
                                                   {0, o.height - 1},
                                                   {o.width - 1, o.height - 1},
                                                   {o.width / 2, o.height / 2}};
        // Large multipliers taken modulo the sides scatter 39 more pixels over any shape. At
        // 1500x1100, i = 1 gives column 7919 % 1500 = 419 and top 104730 % 1100 = 230, which is
        // row 1100 - 1 - 230 = 869 of the plane.
        for (int i = 1; i < 40; ++i)
            pixels.push_back({(i * 7919) % o.width, (i * 104729 + i * i) % o.height});
        int differ = 0;
        for (auto [column, top] : pixels) {
            const int want =
                reference_colour(q, column, o.height - 1 - top, step_x, step_y, q.min_x, q.min_y);
            const int have = got.pixels[static_cast<size_t>(top) * o.width + column];
            // `differ` rises only on a mismatch, because && stops before it otherwise. The first
            // five are printed and the rest merely counted, which keeps a wholly wrong picture
            // from flooding the log.
            if (want != have && ++differ <= 5)
                ADD_FAILURE() << "pixel (" << column << ", " << top << " from the top): " << have
                              << ", the reference " << want;
        }
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(RenderSizeTest, TheLongestSidesRenderAsTheReferenceComputesThem) {
    // 65,535 pixels a side, the most there is, as a strip (few pixels, a few bands of the
    // widest rows or many bands of the narrowest), indexed and supersampled; read back through
    // libpng's own conversion, as the decoder of this project stops at shorter sides.
    const std::string lines[] = {
        "--kind mandelbrot --degree 2 --x=-2.1:0.9 --y=-0.2:0.2 --m 100 --k 40 --mode 16 --size 65535x3",
        "--kind julia --degree 4 --x=-0.1:0.1 --y=-1.2:1.2 --c=0.3:0.5 --m 100 --k 25 --mode 16 --size "
        "2x65535",
        "--kind mandelbrot --degree 2 --x=-2.1:0.9 --y=-0.2:0.2 --m 100 --k 40 --mode 16 --size 65535x2 "
        "--supersample 2",
    };
    PcRgb rgb[16];
    // Palette 1 and background 0 are what a command line without --palette and --background gets,
    // so this table must stay in step with those defaults.
    pc_mode_rgb(16, 1, 0, rgb);
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        RenderOptions o;
        render(line + " --threads 4 --png " + path("LONG.PNG"), &o);
        int w = 0, h = 0;
        const std::vector<uint8_t> got = rgb_of(path("LONG.PNG"), &w, &h);
        // A failed read leaves w at 0 and is caught here, before `got` is indexed.
        ASSERT_EQ(w, o.width);
        ASSERT_EQ(h, o.height);
        const Request q     = request_of(o);
        const double step_x = reference_step(q.min_x, q.max_x, o.width);
        const double step_y = reference_step(q.min_y, q.max_y, o.height);
        // At least 1, so that the same loops and divisions serve the lines without --supersample.
        // A plain pixel is then a single sample coded to linear and back, which returns the same
        // value for all 256 inputs, as the colour test below proves.
        const int n         = std::max(o.supersample, 1);
        int differ          = 0;
        for (int i = 0; i < 60; ++i) {
            // Starts at the top left corner with i = 0 and then jumps about. For 65535x3, i = 1
            // gives column 104730 % 65535 = 39195 and top 7920 % 3 = 0, the plane's row 2.
            const int column = (i * 104729 + i) % o.width, top = (i * 7919 + i * i) % o.height;
            const int row = o.height - 1 - top;
            double sum[3] = {};
            for (int s = 0; s < n; ++s)
                for (int t = 0; t < n; ++t) {
                    // Shifts the sample grid so that it is centred on the pixel's own point. With
                    // n = 2 it is 1 / 4, and the samples, half a step apart, lie a quarter step to
                    // either side. With n = 1 the plane's bounds are used unshifted.
                    const double centre = (n - 1) / (2.0 * n);
                    // Sample numbers run over the whole picture, n to a pixel: column 10 with n =
                    // 2 takes samples 20 and 21. The step is divided by n to match, while the
                    // shift of the origin is measured in whole pixel steps.
                    const PcRgb c =
                        rgb[reference_colour(q, column * n + t, row * n + s, step_x / n, step_y / n,
                                             n > 1 ? q.min_x - step_x * centre : q.min_x,
                                             n > 1 ? q.min_y - step_y * centre : q.min_y)];
                    sum[0] += render_size_linear(c.r);
                    sum[1] += render_size_linear(c.g);
                    sum[2] += render_size_linear(c.b);
                }
            // The samples were computed for `row`, counted from the bottom, but the bytes are
            // found by `top`, as the PNG stores its highest row first.
            const uint8_t* have = &got[(static_cast<size_t>(top) * o.width + column) * 3];
            for (int k = 0; k < 3; ++k)
                if (render_size_srgb(sum[k] / (n * n)) != have[k] && ++differ <= 5)
                    ADD_FAILURE() << "pixel (" << column << ", " << top << "), channel " << k;
        }
        EXPECT_EQ(differ, 0);
    }
}

// Checks two things: one sample per pixel gives the plain colours though the file is of another
// kind, and three per side give the linear average of nine reference samples. Thread counts differ
// between the renders, and the result must not depend on them.
TEST_F(RenderSizeTest, SupersamplingAveragesItsSamplesInLinearLight) {
    const std::string line =
        "--kind mandelbrot --degree 2 --x=-2.1:0.9 --y=-1.2:1.2 --m 100 --k 40 --mode 16 --size 301x201";
    render(line + " --png " + path("PLAIN.PNG"));
    RenderOptions o;
    // The options kept from this render serve for the 3 x 3 check as well, since all three share
    // the same plane and sides.
    render(line + " --supersample 1 --png " + path("ONE.PNG"), &o);
    render(line + " --supersample 3 --threads 2 --png " + path("THREE.PNG"));
    int w = 0, h = 0;
    const std::vector<uint8_t> plain = rgb_of(path("PLAIN.PNG"), &w, &h);
    ASSERT_EQ(w * h, 301 * 201);
    const std::vector<uint8_t> one = rgb_of(path("ONE.PNG"), &w, &h);
    EXPECT_TRUE(one == plain) << "one sample per pixel gives the plain picture's colours";
    PngIndexed as_stored;
    std::string error;
    // The project's loader takes indexed files, so its refusal shows that --supersample 1 already
    // writes RGB instead of palette indices.
    ASSERT_EQ(pngio_load(path("ONE.PNG").c_str(), &as_stored, &error), -1) << "24-bit RGB, no palette";

    // Each pixel of the supersampled picture from its 3 x 3 samples, spaced a third of the step
    // and centred on the pixel's own point, computed by the reference.
    const std::vector<uint8_t> three = rgb_of(path("THREE.PNG"), &w, &h);
    // w and h still hold the sides of the picture read before if this read fails, so the length of
    // the data is checked instead.
    ASSERT_EQ(static_cast<int>(three.size()), 301 * 201 * 3);
    const Request q     = request_of(o);
    const double step_x = reference_step(q.min_x, q.max_x, 301) / 3;
    const double step_y = reference_step(q.min_y, q.max_y, 201) / 3;
    // Half the spread of three samples, (3 - 1) / (2 * 3) = 1 / 3 of a pixel step. The samples
    // then lie at -1/3, 0 and +1/3 of a step, the middle one on the point of the plain picture.
    const double min_x  = q.min_x - reference_step(q.min_x, q.max_x, 301) * (2.0 / 6.0);
    const double min_y  = q.min_y - reference_step(q.min_y, q.max_y, 201) * (2.0 / 6.0);
    PcRgb rgb[16];
    pc_mode_rgb(16, 1, 0, rgb);
    int blended = 0;
    for (int i = 0; i < 60; ++i) {
        // 53 has no common factor with 301, so the 60 columns are all different. i = 1, for
        // example, gives column 70 and top 32, row 168 of the plane.
        const int column = (i * 53 + 17) % 301, top = (i * 31 + i * i) % 201;
        const int row = 200 - top;
        double sum[3] = {};
        for (int s = 0; s < 3; ++s)
            for (int t = 0; t < 3; ++t) {
                const PcRgb c =
                    rgb[reference_colour(q, column * 3 + t, row * 3 + s, step_x, step_y, min_x, min_y)];
                sum[0] += render_size_linear(c.r);
                sum[1] += render_size_linear(c.g);
                sum[2] += render_size_linear(c.b);
            }
        const uint8_t* have = &three[(static_cast<size_t>(top) * 301 + column) * 3];
        // The mean is taken over the linear values and coded to sRGB once at the end. Rounding
        // each sample, or averaging the coded values, would give other bytes at edges.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(render_size_srgb(sum[k] / 9), have[k])
                << "pixel (" << column << ", " << top << "), channel " << k;
        // Counts pixels whose red differs from the plain picture. If none did, the sampled pixels
        // would all lie in flat areas, and a render that ignored --supersample could pass the
        // checks above.
        blended += have[0] != plain[(static_cast<size_t>(top) * 301 + column) * 3];
    }
    EXPECT_GT(blended, 0) << "some sampled pixel lies on an edge";
}

TEST(RenderSizeColours, SrgbCodingGivesEveryValueBackAndAveragesInLight) {
    // Going to linear and back must lose nothing, or a pixel whose samples all agree would change
    // its colour.
    for (int v = 0; v < 256; ++v) ASSERT_EQ(render_size_srgb(render_size_linear(static_cast<uint8_t>(v))), v);
    EXPECT_EQ(render_size_linear(0), 0.0);
    EXPECT_EQ(render_size_linear(255), 1.0);
    // Black and white half and half is the light of 50%, sRGB 188, not the 128 of the values.
    EXPECT_EQ(render_size_srgb((render_size_linear(0) + render_size_linear(255)) / 2), 188);
    // Values outside 0 to 1 are held at the ends of the byte range and must not wrap round.
    EXPECT_EQ(render_size_srgb(-1.0), 0);
    EXPECT_EQ(render_size_srgb(2.0), 255);
}

// Bar and percentage round down, so neither looks full before the last row: 2159 of 2160 is 99%
// with 23 of 24 marks. Time left extends the pace so far: 540 rows in 10 s leave 1620, 30 s more.
// After 64 of 16384 rows in 30 s, 255 times as much remains, 7650 s or 2:07:30. With no row done
// there is no pace, hence the dashes.
TEST(RenderSizeProgress, TheLineShowsShareRowsAndTimeLeft) {
    struct Case {
        int done, rows;
        double seconds;
        const char* line;
    };
    const Case cases[] = {
        {0, 2160, 0.6, "[........................]   0%  0 of 2160 rows  --:-- left"},
        {540, 2160, 10.0, "[######..................]  25%  540 of 2160 rows  0:30 left"},
        {2159, 2160, 100.0, "[#######################.]  99%  2159 of 2160 rows  0:00 left"},
        {2160, 2160, 12.0, "[########################] 100%  2160 of 2160 rows  0:00 left"},
        {64, 16384, 30.0, "[........................]   0%  64 of 16384 rows  2:07:30 left"},
    };
    for (const Case& c : cases) EXPECT_EQ(render_size_progress_line(c.done, c.rows, c.seconds), c.line);
}

// Each refusal must name the option at fault and hold no line break. The cases stand just outside
// the limits (sides of 1 and 65536, supersample 0 and 9, background 16), and the accepted line at
// the end stands on them.
TEST(RenderSizeOptions, WhatCannotGoWithASizeIsRefusedInOneLine) {
    const std::string base =
        "--kind mandelbrot --degree 2 --x=-2:0.5 --y=-1.25:1.25 --m 100 --k 50 --mode 16";
    struct Case {
        std::string line;
        // Only looked for somewhere in the message, so the wording may change freely; the one
        // message compared in full is that for a bad --size, below.
        const char* named;
    };
    const Case cases[] = {
        {base + " --size 800x600 --out M.PIC --png M.PNG", "--out"},
        {base + " --size 800x600", "--png"},
        {base + " --size 800 --png M.PNG", "--size"},
        {base + " --size 1x600 --png M.PNG", "--size"},
        {base + " --size 65536x600 --png M.PNG", "--size"},
        {base + " --size 600x65536 --png M.PNG", "--size"},
        {base + " --size 99999999999x2 --png M.PNG", "--size"},
        {base + " --size 800x-6 --png M.PNG", "--size"},
        {base + " --size 800x600x2 --png M.PNG", "--size"},
        {base + " --size 800x600 --png M.PNG --stop-after 5", "--stop-after"},
        {base + " --size 800x600 --png M.PNG --engine reference", "--engine"},
        {base + " --size 800x600 --png M.PNG --supersample 9", "--supersample"},
        {base + " --size 800x600 --png M.PNG --supersample 0", "--supersample"},
        {base + " --png M.PNG --supersample 2", "--supersample"},
        {base + " --png M.PNG --palette 2", "--palette"},
        {base + " --png M.PNG --background 16", "--background"},
    };
    for (const Case& c : cases) {
        RenderOptions o;
        std::string message;
        EXPECT_EQ(parse(c.line, &o, &message), RENDER_USAGE) << c.line;
        EXPECT_NE(message.find(c.named), std::string::npos) << c.line << "\n  said: " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.line << "\n  said: " << message;
    }
    RenderOptions o;
    std::string said;
    ASSERT_EQ(parse(base + " --size 65536x2 --png M.PNG", &o, &said), RENDER_USAGE);
    EXPECT_EQ(said, "mavrelon-render: --size: must be WxH, each side from 2 to 65535 pixels");
    std::string message;
    // The largest values allowed, taken together: side 65535 beside the smallest side 2,
    // supersample 8 and background 15. It also shows that a capital X may separate the sides.
    ASSERT_EQ(parse(base + " --size 65535X2 --png M.PNG --supersample 8 --palette 0 --background 15 --quiet",
                    &o, &message),
              RENDER_PARSED)
        << message;
    EXPECT_EQ(o.width, 65535);
    EXPECT_EQ(o.height, 2);
    EXPECT_EQ(o.supersample, 8);
    EXPECT_EQ(o.palette, 0);
    EXPECT_EQ(o.background, 15);
    EXPECT_TRUE(o.quiet);
}

// --centre and --span give the plane of a --size picture with square pixels: one step across
// and up. They go with --size only, in place of --x and --y, and each needs the other.
TEST(RenderSizeOptions, CentreAndSpanGiveSquarePixels) {
    const std::string base = "--kind mandelbrot --degree 2 --m 100 --k 50 --mode 16 --png M.PNG";
    struct Good {
        std::string line;
        int width, height;
        double cx, cy, span;
    };
    // The span runs from the first column's point to the last one's, so a step is span / (width -
    // 1), and the height takes the same step. For 2x2 around 1:2 with span 0.5 the plane is 0.75
    // to 1.25 across and 1.75 to 2.25 up.
    for (const Good& g : std::vector<Good>{
             {base + " --size 3840x2160 --centre=-0.75:0 --span 3.2", 3840, 2160, -0.75, 0, 3.2},
             {base + " --size 2x2 --centre 1:2 --span 0.5", 2, 2, 1, 2, 0.5},
             {base + " --size 1000x3000 --centre=-1e-3:5e-4 --span 1e-9", 1000, 3000, -1e-3, 5e-4, 1e-9}}) {
        RenderOptions o;
        std::string message;
        ASSERT_EQ(parse(g.line, &o, &message), RENDER_PARSED) << g.line << ": " << message;
        EXPECT_EQ(o.width, g.width);
        EXPECT_EQ(o.height, g.height);
        // Exact but for the rounding of the limits, which a small span far from 0 feels most.
        EXPECT_NEAR(o.x_max - o.x_min, g.span, g.span * 1e-6) << g.line;
        // One less than the side, as n points have n - 1 gaps. Dividing by the side itself would
        // give steps that disagree whenever the picture is not square.
        const double step_x = (o.x_max - o.x_min) / (o.width - 1),
                     step_y = (o.y_max - o.y_min) / (o.height - 1);
        // Allows for limits rounded to doubles. In the last case they lie near 0.001, where
        // doubles are about 2e-19 apart, against a span of 1e-9: an error of some 2e-10 of the
        // span, well within 1e-6.
        EXPECT_NEAR(step_y / step_x, 1.0, 1e-6) << g.line;
        EXPECT_NEAR((o.x_min + o.x_max) / 2, g.cx, g.span * 1e-9) << g.line;
        EXPECT_NEAR((o.y_min + o.y_max) / 2, g.cy, g.span * 1e-9) << g.line;
    }
    struct Bad {
        std::string line;
        const char* named;
    };
    // `named` tells which option the message must mention when several are involved: --x or --y
    // when they stand beside --centre or --span, the missing partner when one of the pair is
    // absent, and --x when no plane is given. At centre 1e300 a span of 1e-300 is lost in
    // rounding, both limits would be equal, and --span is blamed.
    for (const Bad& b : std::vector<Bad>{
             {base + " --size 800x600 --centre 0:0 --span 2 --x=-1:1", "--x"},
             {base + " --size 800x600 --centre 0:0 --span 2 --y=-1:1", "--y"},
             {base + " --size 800x600 --span 2 --x=-1:1 --y=-1:1", "--x"},
             {base + " --centre 0:0 --span 2", "--centre"},
             {base + " --span 2", "--span"},
             {base + " --size 800x600 --centre 0:0", "--span"},
             {base + " --size 800x600 --span 2", "--centre"},
             {base + " --size 800x600 --centre 0 --span 2", "--centre"},
             {base + " --size 800x600 --centre 0:0 --span 0", "--span"},
             {base + " --size 800x600 --centre 0:0 --span=-1", "--span"},
             {base + " --size 800x600 --centre 0:0 --span nan", "--span"},
             {base + " --size 800x600 --centre 1e300:0 --span 1e-300", "--span"},
             {base + " --size 800x600", "--x"},
         }) {
        RenderOptions o;
        std::string message;
        EXPECT_EQ(parse(b.line, &o, &message), RENDER_USAGE) << b.line;
        EXPECT_NE(message.find(b.named), std::string::npos) << b.line << "\n  said: " << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << b.line << "\n  said: " << message;
    }
}

// The real program, with its output collected in the test's folder.
class RenderSizeProgram : public RenderSizeTest {
protected:
    const std::string tool_ = std::string(MAVRELON_BIN_DIR) + "/mavrelon-render";

    // Runs the tool through the shell with both output streams going to one file, and returns its
    // exit status, or -1 if there was no normal exit. The arguments are not quoted, so the shell
    // splits and expands them.
    int run(const std::string& args, std::string* said) {
        const std::string command = tool_ + " " + args + " >" + path("said.txt") + " 2>&1";
        const int status          = std::system(command.c_str());
        std::ifstream in(path("said.txt"));
        *said = std::string(std::istreambuf_iterator<char>(in), {});
        // The capture file lies in the folder whose files the tests count, so it has to go before
        // run() returns.
        fs::remove(path("said.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(RenderSizeProgram, RefusesOutWithSizeAndWritesThePictureFilesPng) {
    ASSERT_TRUE(fs::exists(tool_)) << tool_ << ": the mavrelon-render target was not built";
    const std::string base =
        "--kind mandelbrot --degree 5 --x=-1.5:1.5 --y=-1.5:1.5 --m 50 --k 12 --mode 13 --threads 2";
    std::string said;
    // Status 2 stands for a command line that was refused, against 1 further down for a picture
    // that could not be written.
    EXPECT_EQ(run(base + " --size 320x200 --out " + path("M.PIC") + " --png " + path("M.PNG"), &said), 2);
    EXPECT_NE(said.find("--out"), std::string::npos) << said;
    // The first line break must be the last character. For empty output both sides would come out
    // as npos, so this check relies on the one before it, which needs --out in the text.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_EQ(files_in_folder(), 0u);

    // The picture file, mavrelon-pic's raw PNG of it, and the same picture by size.
    ASSERT_EQ(run(base + " --out " + path("M.PIC"), &said), 0) << said;
    const std::string pic = std::string(MAVRELON_BIN_DIR) + "/mavrelon-pic";
    ASSERT_EQ(std::system((pic + " png " + path("M.PIC") + " " + path("RAW.PNG") + " --raw").c_str()), 0);
    ASSERT_EQ(run(base + " --size 320x200 --png " + path("SIZE.PNG"), &said), 0) << said;
    EXPECT_EQ(said, "") << "no progress bar when standard error is no terminal";
    const PngIndexed raw = load("RAW.PNG"), sized = load("SIZE.PNG");
    EXPECT_TRUE(raw.pixels == sized.pixels);
    EXPECT_EQ(raw.palette.size(), sized.palette.size());
    // M.PIC, RAW.PNG and SIZE.PNG; said.txt is already removed by run().
    EXPECT_EQ(files_in_folder(), 3u) << "no temporary file left";

    // A PNG that cannot be written is named, and nothing is left; a device is written straight
    // (and one that is full fails on the way).
    EXPECT_EQ(run(base + " --size 320x200 --png " + path("no/such/folder.png"), &said), 1);
    EXPECT_NE(said.find("no/such/folder.png"), std::string::npos) << said;
    EXPECT_EQ(files_in_folder(), 3u);
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(run(base + " --size 1000x1000 --png /dev/full", &said), 1);
        EXPECT_NE(said.find("cannot write /dev/full"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    }
}

TEST_F(RenderSizeProgram, CtrlCInTheMiddleLeavesNoFileAndTheEarlierPngAlone) {
    ASSERT_TRUE(fs::exists(tool_)) << tool_ << ": the mavrelon-render target was not built";
    // An earlier picture of the name stays as it was.
    { std::ofstream(path("BIG.PNG")) << "the earlier picture"; }
    // The text put under the name is no PNG at all, so any write to that file by the render would
    // show in the comparison at the end.
    const pid_t pid = long_render_start(tool_, path("BIG.PNG"));
    ASSERT_GE(pid, 0);
    const bool started = long_render_started(path("BIG.PNG"));
    // Sent and waited for even if the render never started its file; the ASSERT on `started` comes
    // only after waitpid, so that a failing test leaves no child process behind.
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(started) << "the render never started its file";
    // The process must die of the signal itself and not exit with a status of its own, which is
    // how a calling shell can tell that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_EQ(files_in_folder(), 1u) << "the unfinished PNG is gone";
    std::ifstream in(path("BIG.PNG"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the earlier picture");
}

TEST_F(RenderSizeProgram, ShowsItsProgressInATerminalAndClearsItAtTheEnd) {
    ASSERT_TRUE(fs::exists(tool_)) << tool_ << ": the mavrelon-render target was not built";
    ASSERT_FALSE(run_command("command -v tmux").empty()) << "tmux is not installed (scripts/install-deps.sh)";
    // A render of a few seconds on two threads, in a pane of a tmux server of the test's own.
    const std::string server = "mavrelon-render-size-" + std::to_string(getpid());
    const auto tmux          = [&](const std::string& args) {
        return run_command("tmux -L " + server + " " + args + " 2>&1");
    };
    // STATUS= marks the end of the render and carries its exit status. The sleep keeps the pane
    // open afterwards, as tmux would close it with its command and leave no screen to read.
    const std::string command =
        sh_quote(tool_) +
        " --kind mandelbrot --degree 50 --x=-1.5:1.5 --y=-1.2:1.2 --m 100 --k 200 --mode 16"
        " --size 2400x1800 --threads 2 --png " +
        sh_quote(path("BAR.PNG")) + "; echo STATUS=$?; exec sleep 60";
    // Starts without the user's configuration, detached, in a pane of 100 columns that holds the
    // progress line unwrapped. The command is run and not typed in, so its own text, which
    // contains STATUS=, never appears on the screen.
    tmux("-f /dev/null new-session -d -x 100 -y 5 " + sh_quote(command));
    const auto screen  = [&] { return tmux("capture-pane -p"); };
    // Looks every 20 ms for up to 60 seconds, then judges a fresh capture. For the bar this means
    // it must still be there in the capture after the loop and again in `shown`, so the render has
    // to stay long enough to outlast them all.
    const auto waiting = [&](auto done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done(screen()) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done(screen());
    };
    const bool bar = waiting([](const std::string& s) { return s.find(" rows ") != std::string::npos; });
    const std::string shown = screen();
    const bool ended = waiting([](const std::string& s) { return s.find("STATUS=") != std::string::npos; });
    const std::string last = screen();
    // Comes before the ASSERTs, which would otherwise leave the server and its sleeping pane
    // running when one fails.
    tmux("kill-server");
    ASSERT_TRUE(bar) << "no progress bar:\n" << shown;
    EXPECT_NE(shown.find("% "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" of 1800 rows "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    ASSERT_TRUE(ended) << last;
    EXPECT_NE(last.find("STATUS=0"), std::string::npos) << last;
    EXPECT_EQ(last.find(" rows "), std::string::npos) << "the bar is taken off the line at the end:\n"
                                                      << last;
    EXPECT_TRUE(fs::exists(path("BAR.PNG")));
}

}  // namespace
