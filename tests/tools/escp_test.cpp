// The ESC/P page renderer: a print job of a known picture lands dot for dot where the stream
// puts it; spacing, densities, page ejects, skipped commands and cut-off streams.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "machine/pc.h"
#include "tools/escp_render.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stream the print command sends for a screen of columns x rows, colour(x, y) per pixel
// (ESC A 8, then per band of four rows ESC * 4 640 and a data byte per column, doubled for 320
// columns, then LF; FF at the end). Rows past the screen print as paper.
Bytes print_job(int columns, int rows, const std::function<int(int, int)>& colour) {
    Bytes s = {27, 'A', 8};
    for (int y0 = 0; y0 < rows; y0 += 4) {
        s.insert(s.end(), {27, '*', 4, 128, 2});
        for (int x = 0; x < columns; ++x) {
            uint8_t b = 0;
            for (int j = 0; j < 4; ++j)
                if (y0 + j < rows && colour(x, y0 + j) == 0) b |= uint8_t(3 << (6 - 2 * j));
            s.push_back(b);
            if (columns == 320) s.push_back(b);
        }
        s.push_back(10);
    }
    s.push_back(12);
    return s;
}

// Appends t to s (a loop: GCC 12 at -O3 misjudges vector::insert of a range here).
void append(Bytes* s, const Bytes& t) {
    for (uint8_t b : t) s->push_back(b);
}

bool dot(const EscpPaper& p, int x, int y) { return p.dots[size_t(y) * p.width + x] != 0; }

int count_dots(const EscpPaper& p, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < p.width; ++x) n += dot(p, x, y);
    return n;
}

// One bit-image line of `cols` columns at density m, all with the pins of `pins` set.
Bytes image_line(uint8_t m, int cols, uint8_t pins) {
    Bytes s = {27, '*', m, uint8_t(cols & 255), uint8_t(cols >> 8)};
    s.insert(s.end(), size_t(cols), pins);
    return s;
}

EscpPaper render(const Bytes& s) {
    EscpPaper p;
    escp_render(s.data(), s.size(), &p);
    return p;
}

}  // namespace

TEST(EscpRender, PrintedScreenLandsDotForDotInEveryGeometry) {
    struct Case {
        int columns, rows;
    };
    // A picture with black (colour 0) in a pattern that differs in every row and column.
    auto colour = [](int x, int y) { return ((x * 3 + y * 5) % 7 == 0 || x == y) ? 0 : 1 + x % 3; };
    for (Case c : {Case{320, 200}, Case{640, 200}, Case{640, 350}}) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
        EscpPaper p = render(print_job(c.columns, c.rows, colour));
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 792);
        EXPECT_EQ(p.pages, 1);
        EXPECT_FALSE(p.truncated);
        EXPECT_EQ(p.unknown_commands, 0);
        EXPECT_EQ(p.image_lines, (c.rows + 3) / 4);
        // Each pixel is one dot wide (two in 320 columns) and two dots high, bands touching.
        const int across = 640 / c.columns;
        int wrong        = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                bool want = y < 2 * c.rows && colour(x / across, y / 2) == 0;
                if (dot(p, x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "dot (" << x << ", " << y << ") is " << dot(p, x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(EscpRender, TheProgramsOwnPrintOfAScreenComesOutAsTheScreen) {
    // Colour 0 prints black; a pattern with different colours and black runs in every mode.
    auto colour = [](int x, int y, int colours) {
        return (x / 3 + y) % 5 == 0 || (x + 2 * y) % 11 == 0 ? 0 : 1 + (x + y) % (colours - 1);
    };
    for (int mode : {4, 6, 13, 14, 16}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        pc_reset(&pc_frontend_headless);
        gfx_reset();
        gfx_set_mode(int16_t(mode));
        const int columns = gfx_mode_columns(mode), rows = gfx_mode_rows(mode);
        const int colours = mode == 4 ? 4 : mode == 6 ? 2 : 16;
        for (int x = 0; x < columns; ++x)
            for (int y = 0; y < rows; ++y)
                gfx_put_pixel(int16_t(x), int16_t(y), int16_t(colour(x, y, colours)));
        g_pc.printer.clear();
        gfx_print_screen();
        const Bytes job(g_pc.printer.begin(), g_pc.printer.end());
        EscpPaper p = render(job);
        ASSERT_EQ(p.pages, 1);
        EXPECT_FALSE(p.truncated);
        const int across = 640 / columns;
        int wrong        = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                bool want = y < 2 * rows && colour(x / across, y / 2, colours) == 0;
                if (dot(p, x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "dot (" << x << ", " << y << ") is " << dot(p, x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
    pc_reset(&pc_frontend_headless);
    gfx_reset();
}

TEST(EscpRender, LineSpacingMovesThePaperByItsUnit) {
    struct Case {
        Bytes spacing;  // command setting the spacing (empty: power-on 1/6 inch)
        int rows;       // dot rows from one line to the next
    };
    const Case cases[] = {
        {{}, 12},          {{27, 'A', 8}, 8}, {{27, 'A', 24}, 24}, {{27, '3', 24}, 8},
        {{27, '3', 7}, 2}, {{27, '0'}, 9},    {{27, '1'}, 7},      {{27, 'A', 5, 27, '2'}, 12},
    };
    for (const Case& c : cases) {
        Bytes s    = c.spacing;
        Bytes line = image_line(4, 1, 0x80);  // top pin at column 0
        append(&s, line);
        s.push_back(10);
        append(&s, line);
        EscpPaper p = render(s);
        SCOPED_TRACE(testing::Message() << "spacing command of " << c.spacing.size() << " bytes");
        EXPECT_TRUE(dot(p, 0, 0));
        EXPECT_TRUE(dot(p, 0, c.rows));
        EXPECT_EQ(count_dots(p, 0, p.height), 2);
    }
}

TEST(EscpRender, PinsAndDensitiesPlaceDotsOnTheEightyDotGrid) {
    // Pin order: bit 7 is the top pin.
    EscpPaper pins = render(image_line(4, 1, 0x81));
    EXPECT_TRUE(dot(pins, 0, 0));
    EXPECT_TRUE(dot(pins, 0, 7));
    EXPECT_EQ(count_dots(pins, 0, pins.height), 2);

    struct Case {
        Bytes head;  // the command up to its data
        int dpi;
    };
    const Case cases[] = {
        {{27, '*', 0, 6, 0}, 60},  {{27, 'K', 6, 0}, 60},  {{27, '*', 5, 6, 0}, 72}, {{27, '*', 6, 6, 0}, 90},
        {{27, '*', 1, 6, 0}, 120}, {{27, 'L', 6, 0}, 120}, {{27, '*', 4, 6, 0}, 80},
    };
    for (const Case& c : cases) {
        Bytes s = c.head;
        s.insert(s.end(), 6, 0x80);
        s.insert(s.end(), {27, '*', 4, 1, 0, 0x01});  // a marker right after: where the head is
        EscpPaper p = render(s);
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi");
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(dot(p, i * 80 / c.dpi, 0)) << "column " << i;
        EXPECT_TRUE(dot(p, 6 * 80 / c.dpi, 7)) << "head after the line";
    }
}

TEST(EscpRender, FormFeedStartsTheNextPageWithoutAddingABlankOne) {
    Bytes line = image_line(4, 640, 0xFF);
    Bytes s    = line;
    s.push_back(12);
    EscpPaper one = render(s);
    EXPECT_EQ(one.pages, 1);
    EXPECT_EQ(one.height, 792);

    append(&s, line);
    s.push_back(10);
    s.push_back(12);
    EscpPaper two = render(s);
    ASSERT_EQ(two.pages, 2);
    EXPECT_EQ(two.height, 2 * 792);
    EXPECT_EQ(count_dots(two, 0, 8), 640 * 8);
    EXPECT_EQ(count_dots(two, 8, 792), 0);
    EXPECT_EQ(count_dots(two, 792, 800), 640 * 8);
    EXPECT_EQ(count_dots(two, 800, 2 * 792), 0);

    // Lines fed past the bottom of the form continue on the next page.
    Bytes feeds = {27, 'A', 72};
    feeds.insert(feeds.end(), 11, 10);
    append(&feeds, line);
    EscpPaper cont = render(feeds);
    EXPECT_EQ(cont.pages, 2);
    EXPECT_EQ(count_dots(cont, 792, 800), 640 * 8);
}

TEST(EscpRender, SkippedCommandsAndTextLeaveTheLineAlone) {
    struct Case {
        const char* what;
        Bytes between;  // bytes between two one-column image lines
    };
    const Case cases[] = {
        {"text", {'H', 'E', 'L', 'L', 'O'}},
        {"carriage return", {13}},
        {"right margin of 10 (the LF code)", {27, 'Q', 10}},
        {"master select with a parameter of 12 (the FF code)", {27, '!', 12}},
        {"tab stops up to NUL", {27, 'D', 10, 12, 20, 0}},
        {"page length in inches", {27, 'C', 0, 10}},
        {"reassign density", {27, '?', 'K', 4}},
        {"reset", {27, '@'}},
    };
    for (const Case& c : cases) {
        Bytes s = image_line(4, 1, 0x80);
        s.push_back(13);  // back to the margin, so both columns would meet at x = 0
        append(&s, c.between);
        Bytes second = image_line(4, 1, 0x01);
        append(&s, second);
        EscpPaper p = render(s);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p.unknown_commands, 0);
        EXPECT_TRUE(dot(p, 0, 0));
        EXPECT_TRUE(dot(p, 0, 7));
        EXPECT_EQ(count_dots(p, 0, p.height), 2);
        EXPECT_EQ(p.pages, 1);
    }
    // A command this printer does not know is counted and passed over.
    Bytes s    = {27, '~'};
    Bytes line = image_line(4, 2, 0x80);
    append(&s, line);
    EscpPaper p = render(s);
    EXPECT_EQ(p.unknown_commands, 1);
    EXPECT_EQ(count_dots(p, 0, p.height), 2);
}

TEST(EscpRender, ACutOffStreamIsDrawnAsFarAsItGoes) {
    Bytes job = print_job(640, 200, [](int, int) { return 0; });
    struct Case {
        size_t length;
        int full_bands;  // complete bands before the cut
        int partial;     // columns of the band cut short
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 0},              // ESC alone
        {3 + 3, 0, 0},          // inside ESC * header
        {3 + 5 + 100, 0, 100},  // inside the first band's data
        {3 + 646 * 2 + 5 + 639, 2, 639},
        {job.size() - 1, 50, 0},  // all but the form feed
    };
    for (const Case& c : cases) {
        EscpPaper p;
        escp_render(job.data(), c.length, &p);
        SCOPED_TRACE(testing::Message() << "first " << c.length << " bytes");
        EXPECT_EQ(p.pages, 1);
        EXPECT_EQ(p.truncated, c.length != 0 && c.length != job.size() - 1);
        EXPECT_EQ(count_dots(p, 0, p.height), (c.full_bands * 640 + c.partial) * 8);
        if (c.partial) {
            EXPECT_TRUE(dot(p, c.partial - 1, c.full_bands * 8 + 7));
            EXPECT_FALSE(dot(p, c.partial, c.full_bands * 8));
        }
    }
}

TEST(EscpRender, AnyBytesGiveABoundedPage) {
    // Data past the right margin is not printed.
    EscpPaper wide = render(image_line(4, 700, 0xFF));
    EXPECT_EQ(count_dots(wide, 0, wide.height), 640 * 8);

    // Endless feeding stops at the page limit.
    Bytes feeds = {27, 'A', 255};
    feeds.insert(feeds.end(), 5000, 10);
    Bytes line = image_line(4, 640, 0xFF);
    append(&feeds, line);
    EscpPaper tall = render(feeds);
    EXPECT_EQ(tall.pages, ESCP_MAX_PAGES);
    EXPECT_EQ(tall.height, ESCP_MAX_PAGES * ESCP_PAGE_HEIGHT);

    // Pseudo-random streams rich in command bytes: always a consistent page.
    uint32_t seed = 12345;
    auto next     = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    };
    const uint8_t common[] = {27, 27, '*', 'A', 'K', 10, 12, 0, 4, '3', 'J', '$', '\\', 'D'};
    for (int run = 0; run < 120; ++run) {
        Bytes s(size_t(next()) * 4);
        for (uint8_t& b : s) b = (next() & 1) ? common[next() % sizeof common] : next();
        EscpPaper p = render(s);
        ASSERT_GE(p.pages, 1) << "run " << run;
        ASSERT_LE(p.pages, ESCP_MAX_PAGES) << "run " << run;
        ASSERT_EQ(p.dots.size(), size_t(p.width) * p.height) << "run " << run;
        ASSERT_LE(p.bytes_used, s.size()) << "run " << run;
    }
}
