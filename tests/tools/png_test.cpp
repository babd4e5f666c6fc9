// The indexed PNG writer: what libpng reads back (size, depth, palette, pixels), the same image
// through libpng's own RGB conversion, and failures that must not leave a broken file.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/headless.h"
#include "tools/png_io.h"

namespace fs = std::filesystem;

namespace {

// A test image whose indices cover the whole palette in an irregular pattern.
PngIndexed pattern(int width, int height, int colours) {
    PngIndexed img;
    img.width  = width;
    img.height = height;
    // The products wrap at 256, for example 7 * 37 = 259 becomes 3, but 255 - i differs for each
    // of up to 256 entries, so no two colours are equal and a swapped entry is noticed.
    for (int i = 0; i < colours; ++i)
        img.palette.push_back(PngRgb{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11 + 3)});
    // Pixels are stored row by row, one index per byte. The remainder keeps each index below
    // colours, which must be from 1 to 256.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img.pixels.push_back(uint8_t((x * 7 + y * 3 + x * y) % colours));
    return img;
}

// libpng's simplified reader, converting to RGB itself: independent of the palette handling in
// pngio_decode.
std::vector<uint8_t> rgb_via_libpng(const std::vector<uint8_t>& file, int* w, int* h) {
    // The version must be set before the first call, because libpng refuses the structure
    // otherwise. On failure the result is empty and w and h stay untouched; the caller starts them
    // at 0, so its size checks stop the test before it indexes an empty buffer.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // PNG_IMAGE_SIZE depends on the format, so the format is chosen before the buffer is sized:
    // three bytes per pixel with no padding between rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = static_cast<int>(image.width);
    *h = static_cast<int>(image.height);
    return rgb;
}

// Creates the directory before each TEST_F and removes it with its contents afterwards, also when
// an assertion failed.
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
    // The expected depth is the smallest of 1, 2, 4 and 8 bits that can hold the highest index: 3
    // colours need 2 bits, 5 need 4 and 17 need 8. Widths such as 13 at 1 bit or 7 at 2 bits end a
    // row in the middle of a byte, which exercises the packing.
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
        EXPECT_EQ(back.pixels, img.pixels);

        int w = 0, h = 0;
        std::vector<uint8_t> rgb = rgb_via_libpng(file, &w, &h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        // Corners, edges and a middle point are sampled against libpng's own conversion. An error
        // made alike in the encoder and in pngio_decode would cancel out in the round trip but not
        // here.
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
    // Each image starts out valid and has one property spoiled. Index 4 with a four-entry palette
    // would not even fit the 2 bits per pixel that four colours use, and 257 entries exceed what
    // an 8-bit index can address.
    PngIndexed stray      = pattern(4, 4, 4);
    stray.pixels[5]       = 4;  // one past the palette
    PngIndexed empty      = pattern(4, 4, 4);
    empty.width           = 0;
    PngIndexed no_palette = pattern(4, 4, 1);
    no_palette.palette.clear();
    PngIndexed big_palette = pattern(2, 2, 2);
    big_palette.palette.resize(257);
    PngIndexed short_pixels = pattern(4, 4, 2);
    // Leaves 15 pixels for a 4 x 4 image, so writing all rows would read past the end of the
    // buffer.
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
    // The PNG signature takes 8 bytes and the header chunk 25, so the cuts fall inside the
    // signature, right after it, inside the header chunk and right after that at 33. The closing
    // chunk is 12 bytes long, so dropping 13 also removes the last byte of the chunk before it.
    for (size_t cut :
         {size_t{0}, size_t{7}, size_t{8}, size_t{24}, size_t{33}, file.size() / 2, file.size() - 13}) {
        PngIndexed back;
        EXPECT_EQ(pngio_decode(file.data(), cut, &back, &error), -1) << "cut at " << cut;
    }
    std::vector<uint8_t> bent = file;
    // With the palette chunk directly after the header chunk, its data starts at 33 + 4 + 4 = 41,
    // so this byte is the green of entry 1. The file would still look well formed without the
    // checksum.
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
    // Nothing has been put into dir_, and remove() can delete an empty directory, so clearing up
    // after a failed save must not touch a path that was never opened as a file.
    EXPECT_EQ(pngio_save(is_dir.c_str(), img, &error), -1);
    EXPECT_TRUE(fs::is_directory(dir_));

    // A device that takes nothing: the write fails at the end and the device is left alone.
    if (fs::exists("/dev/full")) {
        // A file this small can sit entirely in an output buffer, so the error may first appear on
        // flush or close. The save has to check those as well as the writes.
        EXPECT_EQ(pngio_save("/dev/full", img, &error), -1);
        EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
        EXPECT_TRUE(fs::exists("/dev/full"));
    }
}
