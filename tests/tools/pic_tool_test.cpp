// mavrelon-pic: picture files turned into the PNG the adapter would show (read back with libpng),
// the info report, and the command line's answers to bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/app.h"
#include "app/plot.h"
#include "graphics/graphics.h"
#include "support/headless.h"
#include "machine/pc.h"
#include "tools/pic_tool.h"
#include "tools/png_io.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A picture file as the program writes it: header, then stored bytes column by column.
Bytes pic_file(int columns, int rows, int mode, const std::function<uint8_t(int, int)>& stored,
               const double limits[4] = nullptr) {
    static const double kDefault[4] = {-1.5, 1.5, -1.25, 1.0};
    if (!limits) limits = kDefault;
    Bytes f(PIC_HEADER_BYTES);
    std::memcpy(f.data(), limits, 32);  // the host is little-endian, like the file
    int16_t ints[3] = {int16_t(columns), int16_t(rows), int16_t(mode)};
    // The three 16-bit integers follow the 32 bytes of limits directly, which makes a header of 38
    // bytes: a 640 x 350 picture is 224000 + 38 = 224038 bytes, the size the info test expects.
    std::memcpy(f.data() + 32, ints, 6);
    // The stored byte of pixel (x, y) ends up at 38 + x * rows + y, so (1, 0) of a picture with
    // 200 rows is byte 238. The decoded images are indexed row by row instead, which is why the
    // tests would notice swapped axes.
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y) f.push_back(stored(x, y));
    return f;
}

// Meaningful for modes 4, 6, 13, 14 and 16 only; together with rows_of, a number outside these
// falls through to 640 x 200.
int cols_of(int mode) { return (mode == 4 || mode == 13) ? 320 : 640; }
int rows_of(int mode) { return mode == 16 ? 350 : 200; }

// Colours as bytes: the picture's colour at (x, y) is x / 10 + y / 7, offset 32 as stored.
uint8_t stripes(int x, int y) { return uint8_t(32 + (x / 10 + y / 7) % 16); }

struct Rgb {
    int r, g, b;
};
bool same(const PngRgb& a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The documented adapter colours.
constexpr Rgb kStandard[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Gives each test a temporary folder and removes it in TearDown, which googletest also runs after
// a failed ASSERT. The strings from path() go into shell commands without quotes, so names must
// hold no spaces or shell characters.
class PicFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_temp_dir("mavrelon-pic-test"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) { return (dir_ / name).string(); }
    void write(const std::string& p, const Bytes& b) {
        // The unnamed stream is flushed and closed at the end of the statement, so a tool started
        // next reads the whole file.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }
    fs::path dir_;
};

// Runs the tool; returns its exit status, with standard output and error collected.
int run_tool(const std::string& args, std::string* out, std::string* err, const fs::path& dir) {
    std::string tool = std::string(MAVRELON_BIN_DIR) + "/mavrelon-pic";
    // Both files are truncated by the shell's ">" on each run, so the text collected belongs to
    // this run alone. They lie in the test's own folder and go away with it.
    std::string o = (dir / "stdout.txt").string(), e = (dir / "stderr.txt").string();
    int status = std::system((tool + " " + args + " >" + o + " 2>" + e).c_str());
    auto slurp = [](const std::string& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    *out = slurp(o);
    *err = slurp(e);
    // A command that did not exit by itself gives -1, which no exit status can equal, so a crash
    // cannot pass for an expected 0, 1 or 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(PicImage, ColoursPerModePaletteAndBackground) {
    struct Case {
        int mode, palette, background;
        // The palette expected in the PNG; its length is also the number of colours the mode
        // shows, from which the pixel mask is derived below.
        std::vector<Rgb> colours;
    };
    const std::vector<Rgb> ega(std::begin(kStandard), std::end(kStandard));
    // In mode 4 the background replaces entry 0 and nothing else: background 9 puts kStandard[9]
    // in front of the unchanged 2, 4, 6 of palette 0. The other modes are given a background or
    // palette that must leave their colours as they are.
    const Case cases[] = {
        {4, 1, 0, {kStandard[0], kStandard[3], kStandard[5], kStandard[7]}},
        {4, 0, 0, {kStandard[0], kStandard[2], kStandard[4], kStandard[6]}},
        {4, 0, 9, {kStandard[9], kStandard[2], kStandard[4], kStandard[6]}},
        {4, 1, 15, {kStandard[15], kStandard[3], kStandard[5], kStandard[7]}},
        {6, 0, 5, {kStandard[0], kStandard[15]}},  // palette and background not shown
        {13, 0, 3, ega},
        {14, 1, 0, ega},
        {16, 0, 7, ega},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " palette " << c.palette << " background " << c.background);
        Bytes file = pic_file(cols_of(c.mode), rows_of(c.mode), c.mode, stripes);
        PicPngOptions opts;
        opts.palette    = c.palette;
        opts.background = c.background;
        // Raw keeps the picture's own geometry, so a pixel can be looked up at its original x and
        // y; otherwise the image would be stretched to the 640 x 480 shape.
        opts.raw        = true;
        PngIndexed img;
        std::string error;
        ASSERT_EQ(pictool_image(file.data(), file.size(), opts, &img, &error), 0) << error;

        // Through the PNG encoder and back with libpng.
        Bytes png;
        ASSERT_EQ(pngio_encode(img, &png, &error), 0) << error;
        PngIndexed back;
        ASSERT_EQ(pngio_decode(png.data(), png.size(), &back, &error), 0) << error;
        ASSERT_EQ(back.width, cols_of(c.mode));
        ASSERT_EQ(back.height, rows_of(c.mode));
        // The sizes must agree before the loop indexes both palettes with one counter.
        ASSERT_EQ(back.palette.size(), c.colours.size());
        for (size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_TRUE(same(back.palette[i], c.colours[i])) << "palette entry " << i;

        // The palettes have 2, 4 or 16 entries, so the length less one is a bit mask: 1, 3 or 15.
        const int mask = int(c.colours.size()) - 1;
        // Points on both sides of the stripe edges, with corners and some from the middle: (9, 6)
        // is the last pixel of colour 0, while (10, 0) and (0, 7) are the first of colour 1. The
        // fixed points fit the smallest picture, 320 x 200, so they are valid in each mode.
        for (auto [x, y] : {std::pair{0, 0},
                            {9, 6},
                            {10, 0},
                            {0, 7},
                            {57, 33},
                            {319, 199},
                            {cols_of(c.mode) - 1, rows_of(c.mode) - 1},
                            {123, 150}}) {
            // For (57, 33) the stripe is 57 / 10 + 33 / 7 = 5 + 4 = 9: mode 16 shows 9, mode 4
            // shows 9 & 3 = 1 and mode 6 shows 9 & 1 = 1.
            int want = (stripes(x, y) - 32) & mask;
            EXPECT_EQ(back.pixels[size_t(y) * back.width + x], want) << "(" << x << ", " << y << ")";
        }
    }
}

TEST(PicImage, StoredColoursAreMaskedAsTheAdapterMasksThem) {
    struct Case {
        int mode;
        uint8_t stored;
        int shown;
    };
    // The colour shown is the stored byte less 32, cut to the bits of the mode. In mode 4, 39
    // gives 7 & 3 = 3. Bytes below 32 wrap round instead of being clamped: 31 gives -1, whose low
    // four bits are 15, and 0 gives -32, whose low four bits are 0.
    const Case cases[] = {
        {4, 32 + 3, 3}, {4, 32 + 4, 0}, {4, 32 + 7, 3},  {4, 32 + 14, 2},   {4, 0, 0},
        {6, 32 + 1, 1}, {6, 32 + 2, 0}, {6, 32 + 15, 1}, {13, 32 + 15, 15}, {13, 32 + 17, 1},
        {14, 31, 15},   {16, 255, 15},  {16, 32, 0},     {16, 0, 0},        {6, 31, 1},
    };
    for (const Case& c : cases) {
        // A single pixel differs from colour 0, and its x and y are unequal, so a reader that
        // swapped columns and rows would put it at (3, 5) and miss the place checked below.
        Bytes file = pic_file(cols_of(c.mode), rows_of(c.mode), c.mode,
                              [&](int x, int y) { return x == 5 && y == 3 ? c.stored : 32; });
        PicPngOptions opts;
        opts.raw = true;
        PngIndexed img;
        std::string error;
        ASSERT_EQ(pictool_image(file.data(), file.size(), opts, &img, &error), 0) << error;
        EXPECT_EQ(img.pixels[3 * size_t(img.width) + 5], c.shown)
            << "mode " << c.mode << " stored byte " << int(c.stored);
    }
}

TEST(PicImage, ScaledToTheScreenShapeByNearestNeighbour) {
    for (int mode : {4, 6, 13, 14, 16}) {
        for (int scale : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " scale " << scale);
            const int cols = cols_of(mode), rows = rows_of(mode);
            // Every pixel distinct enough to find it: colour from its column or row.
            auto by_column = [](int x, int) { return uint8_t(32 + x % 16); };
            auto by_row    = [](int, int y) { return uint8_t(32 + y % 16); };
            PicPngOptions opts;
            // The mode option overrides the header's mode. Modes 4 and 6 would mask the pattern to
            // 4 or 2 colours, so the file is read as the 16-colour mode of the same geometry: 13
            // for 320 x 200, 14 for 640 x 200, 16 for 640 x 350.
            opts.mode  = cols == 320 ? 13 : rows == 350 ? 16 : 14;  // 16 colours keep the pattern
            opts.scale = scale;
            PngIndexed a, b;
            std::string error;
            Bytes fa = pic_file(cols, rows, mode, by_column), fb = pic_file(cols, rows, mode, by_row);
            ASSERT_EQ(pictool_image(fa.data(), fa.size(), opts, &a, &error), 0) << error;
            ASSERT_EQ(pictool_image(fb.data(), fb.size(), opts, &b, &error), 0) << error;
            // The output has the same size for each mode; only the scale changes it. The check
            // must stop the test here, since the sampling below relies on images that are not
            // empty.
            ASSERT_EQ(a.width, 640 * scale);
            ASSERT_EQ(a.height, 480 * scale);
            // Each output column shows one source column, in order, each source column in a
            // run of equal width (rounded): the stretch is even, nothing skipped.
            auto runs_ok = [](const std::vector<int>& src, int n_src, int n_out) {
                std::vector<int> run(size_t(n_src), 0);
                int prev = 0;
                for (int v : src) {
                    // The source index may stay or go up by one. A step back would mean disorder,
                    // a larger step a skipped column or row.
                    if (v < prev || v > prev + 1) return false;
                    prev = v;
                    run[size_t(v)]++;
                }
                // The shortest run allowed is the ratio rounded down, the longest the ratio
                // rounded up: 200 rows on 480 lines is 2.4, so each row must appear 2 or 3 times,
                // and 320 columns on 640 exactly twice.
                for (int r : run)
                    if (r < n_out / n_src || r > (n_out + n_src - 1) / n_src) return false;
                return src.front() == 0 && src.back() == n_src - 1;
            };
            // Recover the source index from the colour (a repeating pattern of 16): unwrap.
            auto unwrap = [](const std::vector<int>& mod16) {
                std::vector<int> v;
                int base = 0, prev = 0;
                for (int m : mod16) {
                    // A drop is taken as the pattern starting over: 14, 15, 0, 1 becomes 14, 15,
                    // 16, 17. A true step back is not hidden by this, since 5 followed by 4
                    // becomes 5, 20, a jump that runs_ok refuses.
                    if (m < prev) base += 16;
                    prev = m;
                    v.push_back(base + m);
                }
                return v;
            };
            std::vector<int> xs, ys;
            // The column image is sampled along its middle line and the row image down column 7,
            // because the colour in each depends on that one coordinate.
            for (int ox = 0; ox < a.width; ++ox) xs.push_back(a.pixels[size_t(a.height / 2) * a.width + ox]);
            for (int oy = 0; oy < b.height; ++oy) ys.push_back(b.pixels[size_t(oy) * b.width + 7]);
            EXPECT_TRUE(runs_ok(unwrap(xs), cols, a.width));
            EXPECT_TRUE(runs_ok(unwrap(ys), rows, b.height));
            // Rows are whole: every output row of the column image is the same.
            for (int oy = 0; oy < a.height; oy += 37)
                EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.begin() + a.width,
                                       a.pixels.begin() + size_t(oy) * a.width));
        }
    }
}

TEST(PicImage, BadFilesAndModesAreNamed) {
    Bytes good4    = pic_file(320, 200, 4, stripes);
    // The geometry is that of mode 4, so the mode number is the only thing wrong with this file.
    Bytes bad_mode = pic_file(320, 200, 7, stripes);
    struct Case {
        const char* what;
        Bytes file;
        int mode;           // --mode, -1 none
        const char* error;  // part of the message, or null when it works
    };
    // A mode given in the options takes the place of the header's, for better or worse: 13 fits a
    // mode 4 file because both are 320 x 200, 16 makes the same file the wrong size, and 4 rescues
    // a header that says 7. The first case stops one byte short of the 38-byte header.
    const Case cases[] = {
        {"short header", Bytes(good4.begin(), good4.begin() + 37), -1, "short header"},
        {"empty", Bytes{}, -1, "short header"},
        {"one byte short", Bytes(good4.begin(), good4.end() - 1), -1, "wrong size"},
        {"one byte over",
         [&] {
             Bytes b = good4;
             b.push_back(32);
             return b;
         }(),
         -1, "wrong size"},
        {"mode of another geometry", good4, 16, "wrong size"},
        {"mode of the same geometry", good4, 13, nullptr},
        {"unknown header mode", bad_mode, -1, "unknown video mode 7"},
        {"unknown header mode, mode given", bad_mode, 4, nullptr},
        {"mode given that is not graphics", good4, 5, "not a graphics mode"},
    };
    for (const Case& c : cases) {
        PicPngOptions opts;
        opts.mode = c.mode;
        PngIndexed img;
        std::string error;
        int status = pictool_image(c.file.data(), c.file.size(), opts, &img, &error);
        if (c.error) {
            EXPECT_EQ(status, -1) << c.what;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        } else {
            EXPECT_EQ(status, 0) << c.what << ": " << error;
        }
    }
}

TEST(PicInfo, ReportsHeaderAndSizeCheck) {
    const double limits[4] = {-2.25, 0.75, -1.125, 1.5};
    struct Case {
        const char* what;
        Bytes file;
        // Passed separately from the buffer, because a reader with a limit may hold fewer bytes
        // than the file has; the "oversized" case claims 1 << 30 bytes while handing over a normal
        // picture.
        int64_t size;  // the file's size on disk (may exceed what was read)
        int status;
        std::vector<const char*> text;  // lines expected in the report
        const char* error;
    };
    Bytes p16          = pic_file(640, 350, 16, stripes, limits);
    Bytes p6           = pic_file(640, 200, 6, stripes, limits);
    Bytes odd          = pic_file(320, 200, 6, stripes, limits);  // geometry of mode 4 labelled mode 6
    // A report and an error can come together: a file cut to 5000 bytes still has its header
    // described, with status 1 and a message. With fewer bytes than a header there is nothing to
    // describe, so no report line is expected.
    const Case cases[] = {
        {"mode 16",
         p16,
         int64_t(p16.size()),
         0,
         {"plane limits: -2.25 0.75 -1.125 1.5", "geometry: 640 x 350", "mode: 16 (EGA 640 x 350",
          "size: 224038 bytes, matches the geometry"},
         nullptr},
        {"mode 6", p6, int64_t(p6.size()), 0, {"geometry: 640 x 200", "mode: 6 (CGA 640 x 200"}, nullptr},
        {"cut short",
         Bytes(p6.begin(), p6.begin() + 5000),
         5000,
         1,
         {"geometry: 640 x 200", "size: 5000 bytes, does not match the geometry"},
         "wrong size"},
        {"oversized", p6, 1 << 30, 1, {"does not match"}, "wrong size"},
        {"short header", Bytes(p6.begin(), p6.begin() + 30), 30, 1, {}, "short header: 30 bytes"},
        {"geometry not the mode's", odd, int64_t(odd.size()), 1, {"mode: 6"}, "does not belong to mode 6"},
    };
    for (const Case& c : cases) {
        std::string text, error;
        EXPECT_EQ(pictool_info(c.file.data(), c.file.size(), c.size, &text, &error), c.status) << c.what;
        for (const char* line : c.text)
            EXPECT_NE(text.find(line), std::string::npos) << c.what << ": no \"" << line << "\" in\n" << text;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST_F(PicFiles, CommandLineWritesPngsAndAnswersBadInputInOneLine) {
    write(path("A.PIC"), pic_file(320, 200, 4, stripes));
    write(path("SHORT.PIC"), Bytes(20, 32));
    // Filled with 32, the header would give the mode as 32 * 256 + 32 = 8224, yet the cases below
    // expect the size to be named and not the mode.
    write(path("BIG.PIC"), Bytes(PIC_LARGEST_FILE + 1000, 32));
    Bytes job = {27, 'A', 8, 27, '*', 4, 128, 2, 0xFF};  // cut off after one column
    write(path("CUT.PRN"), job);
    std::string out, err;

    ASSERT_EQ(run_tool("png " + path("A.PIC") + " " + path("a.png") + " --palette 0 --background 1", &out,
                       &err, dir_),
              0)
        << err;
    PngIndexed img;
    std::string error;
    ASSERT_EQ(pngio_load(path("a.png").c_str(), &img, &error), 0) << error;
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 480);
    // Entry 0 carries the background, colour 1, and entry 1 the first colour of palette 0, colour
    // 2, so both options reached the picture.
    EXPECT_TRUE(same(img.palette[0], kStandard[1]));
    EXPECT_TRUE(same(img.palette[1], kStandard[2]));

    // Raw and a scale exclude each other. The statuses are 2 for a command line that cannot be
    // used, 1 for a file that fails and 0 for success.
    ASSERT_EQ(run_tool("png --raw --scale 1 " + path("A.PIC") + " " + path("b.png"), &out, &err, dir_), 2);

    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    // The job that is cut off is the odd one out: it succeeds and writes its PNG, but still has
    // one line to say on standard error.
    const Case cases[] = {
        {"info " + path("SHORT.PIC"), 1, "short header"},
        {"info " + path("BIG.PIC"), 1, "wrong size"},
        {"info " + path("NONE.PIC"), 1, "cannot open"},
        {"png " + path("BIG.PIC") + " " + path("x.png"), 1, "wrong size"},
        {"png " + path("SHORT.PIC") + " " + path("x.png"), 1, "short header"},
        {"png " + path("A.PIC") + " " + path("nodir/x.png"), 1, "cannot write"},
        {"png " + path("A.PIC") + " " + path("x.png") + " --palette 2", 2, "--palette"},
        {"png " + dir_.string() + " " + path("x.png"), 1, "is a directory"},
        {"print " + path("CUT.PRN") + " " + path("cut.png"), 0, "ends inside a command"},
        {"frobnicate", 2, "frobnicate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_tool(c.args, &out, &err, dir_), c.status) << c.args;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
        // Exactly one newline: the message must be ended, and no usage text or second message may
        // follow it.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    }
    // The failing conversions above share this name, so one check shows that none of them left an
    // output behind.
    EXPECT_FALSE(fs::exists(path("x.png")));
    ASSERT_EQ(pngio_load(path("cut.png").c_str(), &img, &error), 0) << error;
    // At 80 dots across and 72 down per inch, 640 x 792 is a sheet of 8 by 11 inches, whatever
    // part of it was printed.
    EXPECT_EQ(img.width, 640);
    EXPECT_EQ(img.height, 792);
    // PNG stores the density in pixels per metre: 80 / 0.0254 = 3149.6 and 72 / 0.0254 = 2834.6,
    // both rounded to the nearest integer.
    EXPECT_EQ(img.ppm_x, 3150u);  // 80 dots per inch across
    EXPECT_EQ(img.ppm_y, 2835u);  // 72 down
    EXPECT_EQ(img.pixels[0], 1);  // the one column that arrived: all eight pins
    // Index 7 * 640 is the eighth row of column 0, the lowest pin; index 1 belongs to the next
    // column, which never came and so stays paper.
    EXPECT_EQ(img.pixels[7 * 640], 1);
    EXPECT_EQ(img.pixels[1], 0);
}

TEST_F(PicFiles, PicturesTheProgramSavesComeOutAsTheScreenShowedThem) {
    for (int mode : {4, 6, 13, 14, 16}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // The screen and the settings are global, so each mode starts from a reset and nothing
        // drawn in the previous one remains.
        app_reset_all(&pc_frontend_headless);
        gfx_set_mode(int16_t(mode));
        g_video.VIDEO_MODE = int16_t(mode);
        const int cols = cols_of(mode), rows = rows_of(mode);
        // The product term breaks up regular stripes. Values run to 15 even where the mode has
        // fewer colours, so the comparison below is made with the plane, which holds what the
        // screen kept, and not with this function.
        auto colour = [](int x, int y) { return (x / 9 + y / 5 + x * y) % 16; };
        for (int x = 0; x < cols; ++x)
            for (int y = 0; y < rows; ++y) gfx_put_pixel(int16_t(x), int16_t(y), int16_t(colour(x, y)));
        const double limits[4] = {-2, 1, -1, 1};
        // Columns, rows, mode: the order in which the header holds them.
        const int16_t ints[3]  = {int16_t(cols), int16_t(rows), int16_t(mode)};
        const std::string pic  = path("SAVED.PIC");
        ASSERT_EQ(pic_save(pic.c_str(), limits, ints), 0);

        Bytes file;
        int64_t size = 0;
        std::string error;
        ASSERT_EQ(pictool_read_file(pic.c_str(), PIC_LARGEST_FILE, &file, &size, &error), 0);
        PicPngOptions opts;
        opts.raw = true;
        PngIndexed img;
        ASSERT_EQ(pictool_image(file.data(), file.size(), opts, &img, &error), 0) << error;
        // Each mismatch is counted, but only the first five are reported, so a picture that is
        // wrong throughout does not flood the log.
        int wrong = 0;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x)
                if (img.pixels[size_t(y) * cols + x] != g_pc.plane[y][x] && ++wrong <= 5)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << int(img.pixels[size_t(y) * cols + x])
                                  << " but the screen had " << int(g_pc.plane[y][x]);
        EXPECT_EQ(wrong, 0);
    }
    // Later tests in this process share the global state, so the last mode and its picture are
    // cleared.
    app_reset_all(&pc_frontend_headless);
}

TEST_F(PicFiles, RendersPngIsThePngOfItsPictureFile) {
    const std::string tool = std::string(MAVRELON_BIN_DIR) + "/mavrelon-render";
    const std::string base =
        " --kind julia --degree 2 --x=-1.6:1.6 --y=-1.2:1.2 --c=-0.12:0.74 "
        "--m 50 --k 30 --mode 4 --threads 1";
    ASSERT_EQ(std::system((tool + base + " --out " + path("R.PIC") + " --png " + path("r.png")).c_str()), 0);
    ASSERT_EQ(std::system((tool + base + " --png " + path("only.png")).c_str()), 0);
    int pictures = 0;  // the run with --png alone wrote no picture file
    // The comparison adds 1 for each .PIC file. Two would mean that the second run also saved a
    // picture.
    for (const auto& entry : fs::directory_iterator(dir_)) pictures += entry.path().extension() == ".PIC";
    EXPECT_EQ(pictures, 1);
    std::string out, err;
    // Without raw or scale, the converter uses its default shape, the same 640 x 480 that the
    // renderer's own PNG must have.
    ASSERT_EQ(run_tool("png " + path("R.PIC") + " " + path("p.png"), &out, &err, dir_), 0) << err;
    PngIndexed r, only, p;
    std::string error;
    ASSERT_EQ(pngio_load(path("r.png").c_str(), &r, &error), 0) << error;
    ASSERT_EQ(pngio_load(path("only.png").c_str(), &only, &error), 0) << error;
    ASSERT_EQ(pngio_load(path("p.png").c_str(), &p, &error), 0) << error;
    EXPECT_EQ(r.width, 640);
    EXPECT_EQ(r.height, 480);
    // Both renders are compared with the converted file, so writing a picture file beside the PNG
    // must make no difference to the pixels.
    EXPECT_EQ(r.pixels, p.pixels);
    EXPECT_EQ(only.pixels, p.pixels);
    ASSERT_EQ(r.palette.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(same(r.palette[i], Rgb{p.palette[i].r, p.palette[i].g, p.palette[i].b}));
    // The comparisons above would also hold for three blank images; finding both the lowest and
    // the highest of the four colours rules that out.
    EXPECT_GT(std::count(r.pixels.begin(), r.pixels.end(), 0), 0);  // not a blank picture
    EXPECT_GT(std::count(r.pixels.begin(), r.pixels.end(), 3), 0);
}
