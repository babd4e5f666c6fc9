// Picture files: size per geometry, header and byte layout, save/load round trips in every
// mode, failed saves that keep the earlier file, and drawing from short or odd buffers.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/plot.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace fs = std::filesystem;

namespace {

// One screen mode with its plot size and the file size that follows from it: a 38-byte header plus
// one byte per pixel, so mode 4 gives 38 + 320 * 200 = 64038. The mask holds the colour bits that
// survive in that mode, since the tests draw colours 0 to 15 everywhere.
struct ModeCase {
    int16_t mode;
    int columns, rows;
    int64_t file_size;
    uint8_t mask;
};
constexpr ModeCase MODE_CASES[] = {
    {4, 320, 200, 64038, 0x03},   {6, 640, 200, 128038, 0x01},  {13, 320, 200, 64038, 0x0F},
    {14, 640, 200, 128038, 0x0F}, {16, 640, 350, 224038, 0x0F},
};

// Each test starts from a reset machine and a temporary directory that TearDown removes with all
// its contents, so the file counts see just what the test itself saved.
class PicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_reset_all();
        dir_ = test_temp_dir("mavrelon-pic");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Reads through stream buffer iterators, which skip no white space; a file that cannot be
    // opened gives an empty vector.
    static std::vector<uint8_t> file_bytes(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    static void set_mode(int16_t mode) {
        g_video.VIDEO_MODE = mode;
        gfx_set_mode(mode);
    }

    // A pattern that uses every colour and differs between neighbouring rows and columns.
    static int pattern(int x, int y) { return (x * 7 + y * 3 + x / 5) % 16; }

    // Colours go in unmasked, so in modes 4 and 6 the screen keeps just their low bits and a
    // comparison must apply the mode's mask.
    static void draw_pattern(const ModeCase& c) {
        for (int x = 0; x < c.columns; ++x) {
            for (int y = 0; y < c.rows; ++y) {
                gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                              static_cast<int16_t>(pattern(x, y)));
            }
        }
    }

    // Counts directory entries of any kind, not descending into subdirectories, so a leftover
    // temporary file shows up whatever its name.
    size_t files_in_dir() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

const double LIMITS[4] = {-2.0, 0.5, -1.25, 1.25};

TEST_F(PicFileTest, SizeHeaderAndLayoutInEveryMode) {
    for (const ModeCase& c : MODE_CASES) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        set_mode(c.mode);
        draw_pattern(c);
        const int16_t ints[3] = {static_cast<int16_t>(c.columns), static_cast<int16_t>(c.rows), c.mode};
        ASSERT_EQ(pic_save(path("P.PIC").c_str(), LIMITS, ints), 0);
        std::vector<uint8_t> bytes = file_bytes(path("P.PIC"));
        ASSERT_EQ(static_cast<int64_t>(bytes.size()), c.file_size);

        // The limits fill bytes 0 to 31, eight each with the lowest byte first. Building the value
        // by shifts keeps the check independent of the host's byte order.
        for (int i = 0; i < 4; ++i) {
            uint64_t bits = 0;
            for (int b = 0; b < 8; ++b) bits |= uint64_t{bytes[8 * i + b]} << (8 * b);
            EXPECT_EQ(std::bit_cast<double>(bits), LIMITS[i]) << "limit " << i;
        }
        // The shift binds tighter than the OR: 640 is stored as 0x80, 0x02 and read back as 0x80 |
        // 0x200.
        EXPECT_EQ(bytes[32] | bytes[33] << 8, c.columns);
        EXPECT_EQ(bytes[34] | bytes[35] << 8, c.rows);
        EXPECT_EQ(bytes[36] | bytes[37] << 8, c.mode);

        // Column by column, each from the top row; byte = colour + 32.
        for (int x = 0; x < c.columns; ++x) {
            for (int y = 0; y < c.rows; ++y) {
                // In mode 4, pixel (1, 2) has pattern 7 + 6 + 0 = 13, masked to 1, so byte 38 +
                // 200 + 2 = 240 must be 33. ASSERT ends the test at the first wrong byte instead
                // of reporting thousands.
                ASSERT_EQ(bytes[38 + static_cast<size_t>(x) * c.rows + y], (pattern(x, y) & c.mask) + 32)
                    << "x " << x << " y " << y;
            }
        }
        test_reset_all();
    }
}

TEST_F(PicFileTest, TopLeftPixelFirstThenTheTopOfColumnOne) {
    set_mode(16);
    gfx_put_pixel(0, 0, 15);
    gfx_put_pixel(1, 0, 3);
    gfx_put_pixel(0, 349, 7);
    const int16_t ints[3] = {640, 350, 16};
    ASSERT_EQ(pic_save(path("L.PIC").c_str(), LIMITS, ints), 0);
    std::vector<uint8_t> bytes = file_bytes(path("L.PIC"));
    ASSERT_EQ(bytes.size(), 224038u);
    // Colours 15, 0, 7 and 3 become 47, 32, 39 and 35. Offset 38 + 349 is the bottom of column 0,
    // and the next byte starts column 1.
    EXPECT_EQ(bytes[38], 47);
    EXPECT_EQ(bytes[39], 32);
    EXPECT_EQ(bytes[38 + 349], 39);
    EXPECT_EQ(bytes[38 + 350], 35);
}

TEST_F(PicFileTest, HeaderIntegersAreStoredAsGiven) {
    set_mode(4);
    // These sizes do not match mode 4 on purpose: -2 must appear as its two's complement 0xFFFE,
    // low byte first, and not be replaced by the real width.
    const int16_t ints[3] = {-2, 0x1234, 4};
    ASSERT_EQ(pic_save(path("H.PIC").c_str(), LIMITS, ints), 0);
    std::vector<uint8_t> bytes = file_bytes(path("H.PIC"));
    ASSERT_GE(bytes.size(), 38u);
    EXPECT_EQ(bytes[32], 0xFE);
    EXPECT_EQ(bytes[33], 0xFF);
    EXPECT_EQ(bytes[34], 0x34);
    EXPECT_EQ(bytes[35], 0x12);
}

TEST_F(PicFileTest, SaveAndLoadRoundTripInEveryMode) {
    for (const ModeCase& c : MODE_CASES) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        test_reset_all();
        set_mode(c.mode);
        draw_pattern(c);
        // Takes the whole plane memory, so the later comparison also catches stray writes outside
        // the visible pixels.
        std::vector<uint8_t> before(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane);
        const int16_t ints[3] = {static_cast<int16_t>(c.columns), static_cast<int16_t>(c.rows), c.mode};
        ASSERT_EQ(pic_save(path("R.PIC").c_str(), LIMITS, ints), 0);

        set_mode(c.mode);  // clears the screen
        // Guards the test itself: without a cleared screen, a load that draws nothing could still
        // pass.
        ASSERT_EQ(g_pc.plane[0][1], 0);
        ASSERT_EQ(pic_load(path("R.PIC").c_str()), 0);
        std::vector<uint8_t> after(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane);
        EXPECT_TRUE(before == after);
    }
}

TEST_F(PicFileTest, SavingReplacesAnEarlierFileWholly) {
    set_mode(16);
    // The larger file comes first, so any of its 224038 bytes left behind would show in the size
    // of the smaller one.
    const int16_t big[3] = {640, 350, 16};
    ASSERT_EQ(pic_save(path("S.PIC").c_str(), LIMITS, big), 0);
    set_mode(4);
    const int16_t small[3] = {320, 200, 4};
    ASSERT_EQ(pic_save(path("S.PIC").c_str(), LIMITS, small), 0);
    EXPECT_EQ(file_bytes(path("S.PIC")).size(), 64038u);
    EXPECT_EQ(files_in_dir(), 1u) << "no temporary file is left behind";
}

TEST_F(PicFileTest, AFailedSaveKeepsTheEarlierFileAndLeavesNoOther) {
    set_mode(13);
    gfx_put_pixel(5, 5, 9);
    const int16_t ints[3] = {320, 200, 13};
    ASSERT_EQ(pic_save(path("K.PIC").c_str(), LIMITS, ints), 0);
    const std::vector<uint8_t> kept = file_bytes(path("K.PIC"));

    // The write fails at the first byte, right after the header, and one byte short of the full
    // 64038.
    const int64_t budgets[] = {0, 38, 64037};
    for (int64_t budget : budgets) {
        SCOPED_TRACE("disk full after " + std::to_string(budget) + " more bytes");
        gfx_put_pixel(5, 5, 2);
        g_pc.write_budget = -1;
        pc_reset(&pc_frontend_headless);  // counts writes from 0 again
        // Setting the mode clears the screen, so pixel (5, 5) would be saved as 32 instead of the
        // 41 in the kept file, and a wrongly replaced file is noticed.
        set_mode(13);
        g_pc.write_budget = budget;
        EXPECT_EQ(pic_save(path("K.PIC").c_str(), LIMITS, ints), -1);
        EXPECT_TRUE(file_bytes(path("K.PIC")) == kept);
        EXPECT_EQ(files_in_dir(), 1u);
    }
    // A budget of -1 lifts the limit; the save that follows shows that earlier failures do not
    // block a later one.
    g_pc.write_budget = -1;
    EXPECT_EQ(pic_save(path("NEW.PIC").c_str(), LIMITS, ints), 0);
}

TEST_F(PicFileTest, SaveIntoAMissingDirectoryFails) {
    set_mode(4);
    const int16_t ints[3] = {320, 200, 4};
    EXPECT_EQ(pic_save(path("NONE/X.PIC").c_str(), LIMITS, ints), -1);
    // Zero entries also means that the missing directory was not created.
    EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(PicFileTest, ReadTakesTheWholeFileOrFails) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(pic_read(path("MISSING.PIC").c_str(), &bytes), -1);
    EXPECT_EQ(pic_load(path("MISSING.PIC").c_str()), -1);

    // Reading does not depend on picture format, and the distinct first and last characters reveal
    // a shifted or truncated read.
    std::string content(100000, 'x');
    content[0]     = 'a';
    content.back() = 'z';
    // The unnamed stream closes at the end of this statement, so the data is on disk before the
    // read.
    std::ofstream(path("ANY.BIN"), std::ios::binary) << content;
    ASSERT_EQ(pic_read(path("ANY.BIN").c_str(), &bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);

    std::ofstream(path("EMPTY.BIN"), std::ios::binary).close();
    // The vector still holds the 100000 bytes of the previous read, so an empty file has to clear
    // it.
    ASSERT_EQ(pic_read(path("EMPTY.BIN").c_str(), &bytes), 0);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(PicFileTest, DrawStopsWhereTheBufferEnds) {
    set_mode(14);
    // Marks the top of columns 0 to 2; column 2 lies beyond the buffer and must keep its 9.
    for (int x = 0; x < 3; ++x) gfx_put_pixel(static_cast<int16_t>(x), 0, 9);
    // The header and one column and a half: column 0 whole, column 1 rows 0 to 99.
    std::vector<uint8_t> bytes(38 + 300, 32 + 5);
    pic_draw(bytes.data(), bytes.size());
    EXPECT_EQ(gfx_get_pixel(0, 0), 5);
    EXPECT_EQ(gfx_get_pixel(0, 199), 5);
    EXPECT_EQ(gfx_get_pixel(1, 99), 5);
    EXPECT_EQ(gfx_get_pixel(1, 100), 0);
    EXPECT_EQ(gfx_get_pixel(2, 0), 9);
    pic_draw(bytes.data(), 20);  // not even a header: nothing drawn
    pic_draw(nullptr, 0);
}

TEST_F(PicFileTest, DrawTakesBytesAsSignedColoursForTheAdapter) {
    set_mode(13);
    struct Case {
        uint8_t byte;
        int shown;  // what the 16-colour adapter keeps of (signed byte - 32)
    };
    // Byte 200 is -56 when signed; less 32 that is -88, whose low four bits are 8. Likewise 31
    // gives -1, shown as 15, and 48 gives 16, shown as 0.
    const Case cases[] = {{32, 0}, {47, 15}, {48, 0}, {31, 15}, {0, 0}, {200, (200 - 256 - 32) & 15}};
    std::vector<uint8_t> bytes(38 + 200, 32);
    // The cases occupy the first rows of column 0, the single column this buffer holds.
    for (size_t i = 0; i < std::size(cases); ++i) bytes[38 + i] = cases[i].byte;
    pic_draw(bytes.data(), bytes.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(gfx_get_pixel(0, static_cast<int16_t>(i)), cases[i].shown) << "byte " << int(cases[i].byte);
    }
}

}  // namespace
