// The graphics adapter layer: modes and their geometry, clamping of pixels, the CGA colour
// registers per mode, and the ESC/P byte stream of a printed screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/headless.h"

namespace {

class GfxTest : public ::testing::Test {
protected:
    void SetUp() override { test_reset_all(); }
};

void set_mode(int16_t mode) {
    g_video.VIDEO_MODE = mode;
    gfx_set_mode(mode);
}

TEST_F(GfxTest, QueryAndSetModeKeepTheVideoState) {
    EXPECT_EQ(gfx_query_mode(), PC_TEXT_MODE);
    EXPECT_EQ(g_video.SAVED_MODE, PC_TEXT_MODE);
    gfx_set_mode(16);
    EXPECT_EQ(g_video.VIDEO_MODE, 16);
    EXPECT_EQ(pc_bios_get_mode(), 16);
    gfx_set_mode(g_video.SAVED_MODE);
    EXPECT_EQ(g_video.VIDEO_MODE, PC_TEXT_MODE);
    EXPECT_EQ(pc_bios_get_mode(), PC_TEXT_MODE);
}

TEST_F(GfxTest, ModeGeometry) {
    struct Case {
        int mode, columns, rows;
    };
    // clang-format off
    const Case cases[] = {
        // mode columns rows
        { 4, 320, 200},
        { 6, 640, 200},
        {13, 320, 200},
        {14, 640, 200},
        {16, 640, 350},
        { 3,   0,   0},  // a text mode: no plane
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(gfx_mode_columns(c.mode), c.columns) << "mode " << c.mode;
        EXPECT_EQ(gfx_mode_rows(c.mode), c.rows) << "mode " << c.mode;
    }
}

TEST_F(GfxTest, PutPixelClampsToTheModesBounds) {
    struct Case {
        int16_t mode, x, y, at_x, at_y;
    };
    // clang-format off
    const Case cases[] = {
        // mode  x       y      at x  at y
        { 4,     -5,     400,   0,    199},
        {16,     700,    10,    639,  10},
        {13,     320,    -1,    319,  0},
        { 6,     639,    200,   639,  199},
        {14,     -32768, 32767, 0,    199},
        {16,     5,      350,   5,    349},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " (" + std::to_string(c.x) + ", " +
                     std::to_string(c.y) + ")");
        set_mode(c.mode);
        gfx_put_pixel(c.x, c.y, 1);
        EXPECT_EQ(gfx_get_pixel(c.at_x, c.at_y), 1);
        EXPECT_EQ(g_pc.plane[c.at_y][c.at_x], 1);
    }
}

// A column drawn upwards as a plot draws it, colours[i] at (x, y_first - i), as a block of dots
// one column wide (its rows from the top).
void put_column_up(int16_t x, int16_t y_first, const uint8_t* colours, int count) {
    std::vector<uint8_t> block(static_cast<size_t>(std::max(count, 0)));
    for (int r = 0; r < count; ++r) block[static_cast<size_t>(r)] = colours[count - 1 - r];
    gfx_put_dot_block(x, static_cast<int16_t>(y_first - count + 1), 1, count, block.data(), 1);
}

// The same for the columns x to x + columns - 1, column j from colours[j], as one block.
void put_columns_up(int16_t x, int columns, int16_t y_first, const uint8_t* const* colours, int count) {
    std::vector<uint8_t> block(static_cast<size_t>(std::max(count, 0) * std::max(columns, 0)));
    for (int r = 0; r < count; ++r)
        for (int j = 0; j < columns; ++j)
            block[static_cast<size_t>(r * columns + j)] = colours[j][count - 1 - r];
    gfx_put_dot_block(x, static_cast<int16_t>(y_first - count + 1), columns, count, block.data(),
                      static_cast<size_t>(columns));
}

// What a drawing leaves: the plane, the changed column range and the count of visible changes.
struct Drawing {
    std::vector<uint8_t> plane;
    bool dirty;
    int x0, x1;
    uint64_t changes;
};

// Runs `draw` with the plane's change marks cleared first, and returns what it left.
template <class Draw>
Drawing record_drawing(Draw draw) {
    g_pc.plane_dirty      = false;
    g_pc.plane_dirty_x0   = 1;
    g_pc.plane_dirty_x1   = 0;
    const uint64_t before = g_pc.change_count;
    draw();
    return {std::vector<uint8_t>(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane), g_pc.plane_dirty,
            g_pc.plane_dirty_x0, g_pc.plane_dirty_x1, g_pc.change_count - before};
}

void expect_same_drawing(const Drawing& want, const Drawing& got) {
    EXPECT_TRUE(want.plane == got.plane);
    EXPECT_EQ(want.dirty, got.dirty);
    EXPECT_EQ(want.x0, got.x0);
    EXPECT_EQ(want.x1, got.x1);
    EXPECT_EQ(want.changes, got.changes);
}

// A column drawn in one call leaves exactly what the same pixels one by one leave: the plane,
// the changed column range and the count of visible changes, also where the run reaches off the
// screen (clamped pixels pile up on the edge, the last one winning).
TEST_F(GfxTest, ColumnRunMatchesPixelByPixel) {
    struct Case {
        int16_t mode, x, y_first;
        int count;
    };
    const Case cases[] = {
        {16, 5, 349, 350}, {16, 639, 200, 120}, {4, 10, 199, 200}, {6, 0, 150, 1},  {16, 7, 360, 30},
        {13, 3, 20, 40},   {14, 700, 50, 20},   {16, -2, 10, 5},   {16, 9, 100, 0}, {3, 4, 10, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " x " + std::to_string(c.x) + " from " +
                     std::to_string(c.y_first) + " count " + std::to_string(c.count));
        std::vector<uint8_t> colours(static_cast<size_t>(c.count) + 1);
        for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(i * 7 % 19);

        const auto draw = [&](bool by_column) {
            test_reset_all();
            set_mode(c.mode);
            // A pixel already of its new colour is no change.
            gfx_put_pixel(c.x, c.y_first, colours[0]);
            return record_drawing([&] {
                if (by_column) {
                    put_column_up(c.x, c.y_first, colours.data(), c.count);
                } else {
                    for (int i = 0; i < c.count; ++i)
                        gfx_put_pixel(c.x, static_cast<int16_t>(c.y_first - i),
                                      colours[static_cast<size_t>(i)]);
                }
            });
        };
        expect_same_drawing(draw(false), draw(true));
    }
}

// A run of columns of the plane: the mode, its first x, how many, the first row (counted down
// from it) and how many rows.
struct ColumnsCase {
    int16_t mode, x;
    int columns;
    int16_t y_first;
    int count;
};

TEST_F(GfxTest, RunOfColumnsMatchesColumnByColumn) {
    const ColumnsCase cases[] = {
        {16, 0, 16, 349, 350},  {16, 600, 40, 349, 350}, {16, 3, 37, 349, 350}, {4, 300, 30, 199, 200},
        {6, 5, 17, 150, 10},    {16, 7, 33, 360, 30},    {13, 3, 2, 20, 40},    {14, 630, 20, 50, 20},
        {16, -3, 20, 10, 5},    {16, 9, 16, 100, 0},     {16, 9, 0, 100, 10},   {3, 4, 16, 10, 5},
        {16, 32760, 16, 10, 5}, {13, 290, 16, 199, 23},
    };
    for (const ColumnsCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " x " + std::to_string(c.x) + " columns " +
                     std::to_string(c.columns) + " from " + std::to_string(c.y_first) + " count " +
                     std::to_string(c.count));
        std::vector<std::vector<uint8_t>> columns;
        std::vector<const uint8_t*> pointers;
        for (int j = 0; j < c.columns; ++j) {
            columns.emplace_back(static_cast<size_t>(c.count) + 1);
            for (size_t i = 0; i < columns.back().size(); ++i)
                columns.back()[i] =
                    static_cast<uint8_t>((i * 7 + static_cast<size_t>(j) * 5 + i * i * j) % 19);
        }
        for (const auto& column : columns) pointers.push_back(column.data());

        const auto draw = [&](bool as_run) {
            test_reset_all();
            set_mode(c.mode);
            // Leftovers with bits beyond the mode's, straight in the plane.
            for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
                for (int x = 0; x < PC_PLANE_WIDTH; ++x)
                    g_pc.plane[y][x] = static_cast<uint8_t>((x * 7 + y * 3) % 23);
            g_pc.plane_rows_set = PC_PLANE_HEIGHT;  // written past the machine: every row may hold a dot
            // Pixels already of their new colour are no change, here in whole columns at both
            // ends of the run and in a few single dots.
            if (c.columns > 0) {
                put_column_up(c.x, c.y_first, columns.front().data(), c.count);
                put_column_up(static_cast<int16_t>(c.x + c.columns - 1), c.y_first, columns.back().data(),
                              c.count);
                for (int j = 1; j + 1 < c.columns; j += 3)
                    gfx_put_pixel(static_cast<int16_t>(c.x + j), c.y_first,
                                  columns[static_cast<size_t>(j)][0]);
            }
            return record_drawing([&] {
                if (as_run) {
                    put_columns_up(c.x, c.columns, c.y_first, pointers.data(), c.count);
                } else {
                    for (int j = 0; j < c.columns; ++j)
                        put_column_up(static_cast<int16_t>(c.x + j), c.y_first,
                                      pointers[static_cast<size_t>(j)], c.count);
                }
            });
        };
        expect_same_drawing(draw(false), draw(true));
    }
}

TEST_F(GfxTest, ColumnReadMatchesPixelByPixel) {
    struct Case {
        int16_t mode, x, y_first;
        int count;
    };
    const Case cases[] = {
        {16, 5, 0, 350},  {16, 639, 200, 150}, {4, 10, 0, 200}, {6, 0, 190, 20}, {13, 3, -5, 10},
        {14, 700, 0, 20}, {16, -2, 10, 5},     {16, 9, 100, 0}, {3, 4, 0, 5},    {16, 1, 32760, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " x " + std::to_string(c.x) + " from " +
                     std::to_string(c.y_first) + " count " + std::to_string(c.count));
        test_reset_all();
        set_mode(c.mode);
        for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
            for (int x = 0; x < PC_PLANE_WIDTH; ++x)
                gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                              static_cast<int16_t>(x * 3 + y));
        std::vector<uint8_t> got(static_cast<size_t>(c.count) + 1, 0xEE);
        gfx_get_pixels_down(c.x, c.y_first, got.data(), c.count);
        std::vector<uint8_t> want(got.size(), 0xEE);
        for (int i = 0; i < c.count; ++i)
            want[static_cast<size_t>(i)] =
                static_cast<uint8_t>(gfx_get_pixel(c.x, static_cast<int16_t>(c.y_first + i)));
        EXPECT_EQ(want, got);
    }
}

TEST_F(GfxTest, BlockOfColumnsReadMatchesPixelByPixel) {
    const ColumnsCase cases[] = {
        {16, 0, 640, 0, 350}, {16, 1, 70, 3, 340},   {16, 600, 50, 0, 350}, {4, 0, 320, 0, 200},
        {6, 7, 33, 190, 20},  {13, -3, 8, 0, 10},    {14, 630, 20, -4, 12}, {16, 5, 0, 0, 10},
        {16, 5, 3, 0, 0},     {16, 32760, 20, 0, 4}, {3, 0, 5, 0, 5},
    };
    for (const ColumnsCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " x " + std::to_string(c.x) + " columns " +
                     std::to_string(c.columns) + " from " + std::to_string(c.y_first) + " count " +
                     std::to_string(c.count));
        test_reset_all();
        set_mode(c.mode);
        for (int y = 0; y < PC_PLANE_HEIGHT; ++y)
            for (int x = 0; x < PC_PLANE_WIDTH; ++x)
                gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                              static_cast<int16_t>(x * 7 + y * 3));
        const size_t cells = static_cast<size_t>(c.columns) * static_cast<size_t>(c.count);
        std::vector<uint8_t> got(cells + 1, 0xEE);
        gfx_get_columns_down(c.x, c.columns, c.y_first, c.count, got.data());
        std::vector<uint8_t> want(got.size(), 0xEE);
        for (int j = 0; j < c.columns; ++j)
            for (int i = 0; i < c.count; ++i)
                want[static_cast<size_t>(j) * static_cast<size_t>(c.count) + static_cast<size_t>(i)] =
                    static_cast<uint8_t>(
                        gfx_get_pixel(static_cast<int16_t>(c.x + j), static_cast<int16_t>(c.y_first + i)));
        EXPECT_EQ(want, got);
    }
}

TEST_F(GfxTest, GetPixelReadsWhatTheAdapterKeptWithoutClamping) {
    set_mode(4);
    gfx_put_pixel(3, 4, 7);  // four-colour mode keeps two bits
    EXPECT_EQ(gfx_get_pixel(3, 4), 3);
    gfx_put_pixel(0, 0, 2);
    EXPECT_EQ(gfx_get_pixel(-1, 0), 0);
    EXPECT_EQ(gfx_get_pixel(320, 0), 0);
}

TEST_F(GfxTest, PaletteAndBackgroundOnlyInTheModesThatHaveThem) {
    const int16_t ignored[] = {6, 13, 14};
    for (int16_t mode : ignored) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        test_reset_all();
        set_mode(mode);
        gfx_set_palette(1);
        gfx_set_background(9);
        EXPECT_EQ(g_video.PALETTE, 0);
        EXPECT_EQ(g_video.BACKGROUND, 0);
        EXPECT_EQ(g_pc.cga_palette, 0);
        EXPECT_EQ(g_pc.cga_background, 0);
    }
    const int16_t used[] = {4, 16};
    for (int16_t mode : used) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        test_reset_all();
        set_mode(mode);
        gfx_set_palette(1);
        gfx_set_background(9);
        EXPECT_EQ(g_video.PALETTE, 1);
        EXPECT_EQ(g_video.BACKGROUND, 9);
        EXPECT_EQ(g_pc.cga_palette, 1);
        EXPECT_EQ(g_pc.cga_background, 9);
    }
}

TEST_F(GfxTest, ClearTextOverlayShowsThePictureWhole) {
    set_mode(16);
    pc_dos_puts("Error");
    ASSERT_TRUE(g_pc.overlay[0]);
    gfx_clear_text_overlay();
    for (int cell = 0; cell < 5; ++cell) EXPECT_FALSE(g_pc.overlay[cell]) << "cell " << cell;
}

// The expected print stream of a screen, built from the rule stated once: per band of four
// rows, a header, 640 data bytes (each doubled on 320-column screens), a line feed.
std::string band_header(void) { return std::string("\x1b*\x04\x80\x02", 5); }

TEST_F(GfxTest, PrintOfAnAllBlackCgaScreen) {
    set_mode(6);  // every pixel colour 0 after the mode set
    gfx_print_screen();
    std::string expected =
        "\x1b"
        "A\x08";
    for (int band = 0; band < 50; ++band) {
        expected += band_header();
        expected += std::string(640, '\xff');
        expected += '\n';
    }
    expected += '\f';
    EXPECT_EQ(g_pc.printer.size(), expected.size());
    EXPECT_TRUE(g_pc.printer == expected);
}

TEST_F(GfxTest, PrintBitsFollowTheRowsOfABand) {
    // In band 1 (rows 4 to 7), column 10: only the row given is black; elsewhere all white.
    struct Case {
        int row_in_band;
        uint8_t byte;
    };
    const Case cases[] = {{0, 192}, {1, 48}, {2, 12}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row_in_band));
        test_reset_all();
        set_mode(14);
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 640; ++x) gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), 5);
        }
        gfx_put_pixel(10, static_cast<int16_t>(4 + c.row_in_band), 0);
        gfx_print_screen();
        const size_t band_size = 5 + 640 + 1;
        const std::string& out = g_pc.printer;
        ASSERT_EQ(out.size(), 3 + 50 * band_size + 1);
        size_t band1 = 3 + band_size;
        EXPECT_EQ(out.substr(band1, 5), band_header());
        EXPECT_EQ(static_cast<uint8_t>(out[band1 + 5 + 10]), c.byte);
        EXPECT_EQ(static_cast<uint8_t>(out[band1 + 5 + 9]), 0);
        EXPECT_EQ(static_cast<uint8_t>(out[band1 + 5 + 11]), 0);
        EXPECT_EQ(static_cast<uint8_t>(out[3 + 5 + 10]), 0) << "band 0 is all white";
    }
}

TEST_F(GfxTest, PrintDoublesEveryByteOnA320ColumnScreen) {
    set_mode(4);
    // Column x is black in as many top rows of band 0 as x mod 5 says (0 to 4).
    for (int x = 0; x < 320; ++x) {
        for (int y = 0; y < 200; ++y) {
            bool black = y < 4 && y < x % 5;
            gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), black ? 0 : 1);
        }
    }
    gfx_print_screen();
    const std::string& out = g_pc.printer;
    ASSERT_EQ(out.size(), 3u + 50 * (5 + 640 + 1) + 1);
    const uint8_t by_count[5] = {0, 0xC0, 0xF0, 0xFC, 0xFF};
    for (int x = 0; x < 320; ++x) {
        uint8_t first  = static_cast<uint8_t>(out[3 + 5 + 2 * x]);
        uint8_t second = static_cast<uint8_t>(out[3 + 5 + 2 * x + 1]);
        EXPECT_EQ(first, by_count[x % 5]) << "column " << x;
        EXPECT_EQ(second, first) << "column " << x;
    }
}

TEST_F(GfxTest, PrintOfTheTallScreenHas88BandsAndWhiteRowsBelowThePicture) {
    set_mode(16);  // all black
    gfx_print_screen();
    const size_t band_size = 5 + 640 + 1;
    const std::string& out = g_pc.printer;
    ASSERT_EQ(out.size(), 3 + 88 * band_size + 1);
    for (int band = 0; band < 87; ++band) {
        ASSERT_EQ(static_cast<uint8_t>(out[3 + band * band_size + 5]), 0xFF) << "band " << band;
    }
    // The last band covers rows 348 and 349 of the picture, and 350, 351 that do not exist.
    size_t last = 3 + 87 * band_size;
    EXPECT_EQ(out.substr(last, 5), band_header());
    for (int x = 0; x < 640; ++x) {
        ASSERT_EQ(static_cast<uint8_t>(out[last + 5 + x]), 0xF0) << "column " << x;
    }
    EXPECT_EQ(out[last + band_size - 1], '\n');
    EXPECT_EQ(out.back(), '\f');
}

}  // namespace
