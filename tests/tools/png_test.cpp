// The indexed PNG writer: what libpng reads back (size, depth, palette, pixels), the same image
// through libpng's own RGB conversion, and failures that must not leave a broken file.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/headless.h"
#include "tools/png_io.h"

namespace fs = std::filesystem;

namespace {

// A test image whose indices cover the whole palette in an irregular pattern.
PngIndexed pattern(int width, int height, int colours) {
    PngIndexed img;
    img.width  = width;
    img.height = height;
    // The red and blue values wrap at 256, so entry 7 is (259 - 256, 248, 80) = (3, 248, 80).
    // Green falls by one per entry, which keeps up to 256 entries distinct.
    for (int i = 0; i < colours; ++i)
        img.palette.push_back(PngRgb{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11 + 3)});
    // The remainder keeps each index inside the palette, so the number of colours must be at least
    // 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.pixels.push_back(uint8_t((x * 7 + y * 3 + x * y) % colours));
    return img;
}

// libpng's simplified reader, converting to RGB itself: independent of the palette handling in
// pngio_decode.
std::vector<uint8_t> rgb_via_libpng(const std::vector<uint8_t>& file, int* w, int* h) {
    // On failure the result is empty and the width and height are left alone; callers start them
    // at 0 and check them before they index the pixels.
    png_image image{};
    // libpng refuses the structure unless the version is set and the rest is zero before the read
    // begins.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // Set after the header has been read, which fills in the file's own format, and before the
    // buffer is sized, because PNG_IMAGE_SIZE depends on it: three bytes a pixel here.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return rgb;
}

class PngFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = test_temp_dir("mavrelon-png-test"); }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

TEST(PngEncode, RoundTripsEveryDepthWithPaletteAndPixels) {
    struct Case {
        int width, height, colours, depth;
    };
    // The depth expected is the smallest of 1, 2, 4 and 8 bits that holds the highest index: 3
    // colours need 2 bits, 5 need 4 and 17 need 8. Odd widths leave the last byte of a row partly
    // used, as 13 pixels of 1 bit fill one byte and five bits of the next.
    const Case cases[] = {
        {640, 480, 2, 1},  {13, 5, 2, 1}, {320, 200, 4, 2}, {7, 3, 3, 2},
        {640, 350, 16, 4}, {9, 9, 5, 4},  {33, 17, 256, 8}, {1, 1, 17, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours << " colours");
        PngIndexed img = pattern(c.width, c.height, c.colours);
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_EQ(pngio_encode(img, &file, &error), 0) << error;

        PngIndexed back;
        ASSERT_EQ(pngio_decode(file.data(), file.size(), &back, &error), 0) << error;
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.bit_depth, c.depth);
        ASSERT_EQ(back.palette.size(), img.palette.size());
        for (size_t i = 0; i < img.palette.size(); ++i) {
            EXPECT_EQ(back.palette[i].r, img.palette[i].r) << "entry " << i;
            EXPECT_EQ(back.palette[i].g, img.palette[i].g) << "entry " << i;
            EXPECT_EQ(back.palette[i].b, img.palette[i].b) << "entry " << i;
        }
        // Decoded pixels are one index per byte whatever the depth in the file, so the two buffers
        // compare directly.
        EXPECT_EQ(back.pixels, img.pixels);

        int w = 0, h = 0;
        std::vector<uint8_t> rgb = rgb_via_libpng(file, &w, &h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        // Nine positions, the corners among them; in the 1 x 1 image they are all the same pixel.
        for (int y : {0, c.height / 2, c.height - 1})
            for (int x : {0, c.width / 3, c.width - 1}) {
                const PngRgb& want = img.palette[img.pixels[size_t(y) * c.width + x]];
                const uint8_t* got = &rgb[(size_t(y) * c.width + x) * 3];
                EXPECT_EQ(got[0], want.r) << "(" << x << ", " << y << ")";
                EXPECT_EQ(got[1], want.g) << "(" << x << ", " << y << ")";
                EXPECT_EQ(got[2], want.b) << "(" << x << ", " << y << ")";
            }
    }
}

TEST(PngEncode, RefusesImagesItCannotWriteFaithfully) {
    struct Case {
        const char* what;
        PngIndexed img;
    };
    PngIndexed stray      = pattern(4, 4, 4);
    // Four colours are packed in 2 bits, which hold 0 to 3; an index of 4 has no place there and
    // must be refused, not cut down to 0.
    stray.pixels[5]       = 4;  // one past the palette
    PngIndexed empty      = pattern(4, 4, 4);
    empty.width           = 0;
    PngIndexed no_palette = pattern(4, 4, 1);
    no_palette.palette.clear();
    PngIndexed big_palette = pattern(2, 2, 2);
    big_palette.palette.resize(257);
    PngIndexed short_pixels = pattern(4, 4, 2);
    short_pixels.pixels.pop_back();
    PngIndexed huge    = pattern(1, 1, 2);
    huge.width         = PNGIO_MAX_SIDE + 1;
    const Case cases[] = {{"index beyond palette", stray},      {"zero width", empty},
                          {"empty palette", no_palette},        {"257 colours", big_palette},
                          {"pixel buffer short", short_pixels}, {"too wide", huge}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file{1, 2, 3};
        std::string error;
        EXPECT_EQ(pngio_encode(c.img, &file, &error), -1) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(PngDecode, DamagedDataFailsCleanly) {
    PngIndexed img = pattern(64, 40, 16);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_EQ(pngio_encode(img, &file, &error), 0);
    // The cuts follow the layout of a PNG: the signature is 8 bytes and the header chunk ends at
    // 33. The end chunk takes 12 bytes, so cutting 13 also removes the last byte of the chunk
    // before it.
    for (size_t cut :
         {size_t{0}, size_t{7}, size_t{8}, size_t{24}, size_t{33}, file.size() / 2, file.size() - 13}) {
        PngIndexed back;
        EXPECT_EQ(pngio_decode(file.data(), cut, &back, &error), -1) << "cut at " << cut;
    }
    std::vector<uint8_t> bent = file;
    // The palette's data starts at 33 + 8 = 41, after its chunk's length and type, so byte 45 is
    // the green of entry 1.
    bent[45] ^= 0x55;  // inside the palette data: the chunk checksum no longer fits
    PngIndexed back;
    EXPECT_EQ(pngio_decode(bent.data(), bent.size(), &back, &error), -1);
}

TEST_F(PngFiles, SaveWritesAFileLibpngReads) {
    PngIndexed img   = pattern(50, 20, 4);
    std::string path = (dir_ / "out.png").string();
    std::string error;
    ASSERT_EQ(pngio_save(path.c_str(), img, &error), 0) << error;
    PngIndexed back;
    ASSERT_EQ(pngio_load(path.c_str(), &back, &error), 0) << error;
    EXPECT_EQ(back.pixels, img.pixels);
}

TEST_F(PngFiles, UnwritablePathsReportAndLeaveNothing) {
    PngIndexed img = pattern(8, 8, 2);
    std::string error;
    std::string missing_dir = (dir_ / "no-such-dir" / "out.png").string();
    EXPECT_EQ(pngio_save(missing_dir.c_str(), img, &error), -1);
    EXPECT_NE(error.find(missing_dir), std::string::npos) << error;

    std::string is_dir = dir_.string();
    EXPECT_EQ(pngio_save(is_dir.c_str(), img, &error), -1);
    // The folder must still be there after the failed save, neither replaced by the picture nor
    // removed.
    EXPECT_TRUE(fs::is_directory(dir_));

    // A device that takes nothing: the write fails at the end and the device is left alone.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(pngio_save("/dev/full", img, &error), -1);
        EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
        // A failed save may clear away its own new file, but never a device it was told to write
        // to.
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}

namespace {

// Bytes of a file.
std::vector<uint8_t> file_bytes(const fs::path& path) {
    // A file that cannot be opened gives no bytes, which the libpng reader then refuses.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(PngFiles, BandsDeflatedApartAndOutOfOrderMakeOnePngLibpngReads) {
    // Bands of uneven heights, deflated last band first on bands of their own, then written in
    // order: libpng reads the picture back pixel for pixel, at every depth and in RGB (whose
    // rows take filters that look at the row above, except a band's first, as indexed rows take
    // the row above). Stripes make runs longer than a deflate match and rows equal to the one
    // above, as a fractal's colour bands do.
    struct Case {
        int width, height, colours;  // 0 colours: RGB
        std::vector<int> bands;      // rows per band, top first
        bool stripes;                // runs of 700 pixels, each row repeated 5 times
    };
    // The band heights of a case must add up to its height, as 4 + 4 + 1 = 9, because the rows are
    // cut from the picture by running through them.
    const Case cases[] = {
        {13, 9, 2, {4, 4, 1}, false},  {300, 37, 4, {10, 27}, false},  {641, 50, 16, {1, 20, 29}, false},
        {33, 17, 256, {17}, false},    {97, 41, 0, {5, 1, 35}, false}, {1, 3, 0, {1, 1, 1}, false},
        {2001, 23, 16, {7, 16}, true}, {3001, 12, 2, {12}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                     std::to_string(c.colours) + " colours" + (c.stripes ? ", stripes" : ""));
        // RGB cases have 0 colours, which the pattern cannot divide by, so 256 stands in; their
        // pixels come from the gradient below.
        PngIndexed img = pattern(c.width, c.height, c.colours > 0 ? c.colours : 256);
        // With 16 colours two pixels share a byte, so a run of 700 takes 350 bytes, more than
        // deflate's longest match of 258.
        if (c.stripes)
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    img.pixels[static_cast<size_t>(y) * c.width + x] = uint8_t((x / 700 + y / 5) % c.colours);
        // Rows are handed over unpacked, one byte for an index or three for RGB; this sets the
        // distance from one row to the next.
        const int bytes_per_px = c.colours > 0 ? 1 : 3;
        std::vector<uint8_t> rgb;  // the RGB picture: a gradient with some noise in it
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                rgb.push_back(uint8_t(x * 3 + y));
                rgb.push_back(uint8_t((x * y * 31) ^ (y << 2)));
                rgb.push_back(uint8_t(200 - x));
            }
        const uint8_t* pixels = c.colours > 0 ? img.pixels.data() : rgb.data();
        const fs::path path   = dir_ / "BANDS.PNG";
        FILE* f               = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        PngBands png;
        std::string error;
        // The PNG goes to the descriptor and a null palette selects RGB. The stream itself is
        // never written through, it only keeps the file open.
        ASSERT_EQ(pngio_bands_begin(&png, fileno(f), c.width, c.height,
                                    c.colours > 0 ? &img.palette : nullptr, &error),
                  0)
            << error;
        std::vector<std::unique_ptr<PngBand>> bands;
        int top = 0;
        for (int rows : c.bands) {
            bands.push_back(std::make_unique<PngBand>());
            // A band is cleared first, then takes its rows from top to bottom, and is deflated
            // only when the last of them is in.
            pngio_band_clear(bands.back().get());
            for (int y = top; y < top + rows; ++y)
                pngio_band_row(png, bands.back().get(),
                               pixels + static_cast<size_t>(y) * c.width * bytes_per_px);
            top += rows;
        }
        // Testing before the decrement lets an unsigned index run down to 0 without wrapping. Only
        // the bottom band is marked as the last, although it is deflated first here.
        for (size_t i = bands.size(); i-- > 0;)
            ASSERT_EQ(pngio_band_deflate(png, bands[i].get(), i + 1 == bands.size(), &error), 0) << error;
        for (const auto& band : bands) ASSERT_EQ(pngio_bands_write(&png, *band, &error), 0) << error;
        // The rows already add up to the height, so one more band must be refused, and the file
        // must still read correctly afterwards.
        EXPECT_EQ(pngio_bands_write(&png, *bands[0], &error), -1) << "no row is left";
        std::fclose(f);

        int w = 0, h = 0;
        const std::vector<uint8_t> got = rgb_via_libpng(file_bytes(path), &w, &h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        // An RGB file has no palette or indices to compare, so it ends with libpng's own reading.
        if (c.colours == 0) {
            EXPECT_TRUE(got == rgb);
            continue;
        }
        PngIndexed back;
        ASSERT_EQ(pngio_load(path.c_str(), &back, &error), 0) << error;
        EXPECT_TRUE(back.pixels == img.pixels);
        EXPECT_EQ(back.palette.size(), img.palette.size());
    }
}

TEST(PngBandsSize, SidesUpTo65535) {
    PngBands png;
    std::string error;
    const std::vector<PngRgb> palette(16, PngRgb{1, 2, 3});
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(pngio_bands_begin(&png, fd, 65535, 65535, &palette, &error), 0) << error;
    // 65535 pixels at 4 bits are 32767.5 bytes, rounded up to a whole byte.
    EXPECT_EQ(png.packed, 32768u) << "two pixels a byte";
    // The height is small and valid, so the width alone, one above the limit, is at fault, and the
    // message must name it.
    EXPECT_EQ(pngio_bands_begin(&png, fd, 65536, 2, nullptr, &error), -1);
    EXPECT_NE(error.find("65536"), std::string::npos) << error;
    ::close(fd);
}
