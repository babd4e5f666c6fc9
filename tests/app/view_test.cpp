// The viewing commands on a computed picture: palette and background in mode 4 and elsewhere,
// print, blank columns up to the last press, black marks in 200- and 350-row modes, help.
#include <cstring>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "machine/printer_file.h"

namespace {

using Plane = std::vector<std::vector<uint8_t>>;

// Copies the full plane buffer, whatever mode is on, so comparing two copies also catches a write
// outside the visible picture. The rows are deep copies, so an earlier copy stays as it was while
// later commands draw.
Plane copy_plane() {
    Plane p(PC_PLANE_HEIGHT, std::vector<uint8_t>(PC_PLANE_WIDTH));
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y) {
        std::memcpy(p[y].data(), g_pc.plane[y], PC_PLANE_WIDTH);
    }
    return p;
}

// True as soon as one text cell is flagged as lying over the picture. The plane copies do not hold
// these cells, so the tests check both.
bool any_overlay() {
    for (bool b : g_pc.overlay) {
        if (b) {
            return true;
        }
    }
    return false;
}

// The colour registers as the adapter and as the settings hold them.
struct Colours {
    int adapter_palette, adapter_background, palette, background;
};
// Reads both sides in one go. The order must match the fields of Colours, since the aggregate is
// filled by position and four ints would swap without a compile error.
Colours colours_now() { return {g_pc.cga_palette, g_pc.cga_background, g_video.PALETTE, g_video.BACKGROUND}; }

// Drives one whole session per test and keeps a snapshot from each wait in the viewing. The three
// vectors grow together in record(), so one index means the same moment in each of them.
class ViewScenario : public AppScenario {
protected:
    // Plots the escaping picture in `mode_choice` (every pixel non-zero), then gives one stage
    // per viewing command; `seen[i]` is the state just before command i (and, last, after ESC).
    void view(int mode_choice, const std::vector<std::string>& commands) {
        // These two stages take up waits[0] (the menu) and waits[1] (the set-up dialogs), so
        // planes[i] belongs to waits[i + 2]. No q is typed ahead: the plot has to run to its end
        // for the picture to be non-zero throughout.
        std::vector<Stage> stages = {{"1\r", nullptr},
                                     {"V.PIC\r" + escaping_setup_keys(mode_choice), nullptr}};
        for (const std::string& c : commands) {
            // The hook runs before its own keys are typed, so the effect of command i is found at
            // index i + 1.
            stages.push_back({c, [this] { record(); }});
        }
        // The extra record before ESC catches the effect of the last command: n commands give n +
        // 1 snapshots.
        stages.push_back({"\x1b", [this] { record(); }});
        stages.push_back({"q\r", nullptr});
        EXPECT_EQ(run_program(stages), 0);
    }
    void record() {
        planes.push_back(copy_plane());
        colours.push_back(colours_now());
        overlays.push_back(any_overlay());
    }
    std::vector<Plane> planes;
    std::vector<Colours> colours;
    std::vector<bool> overlays;  // text cells shown over the picture
};

TEST_F(ViewScenario, PaletteAndBackgroundInMode4) {
    // Both letter cases are used. The background goes 0, 1, 2 with the two single presses, then 2
    // + 14 = 16 wraps to 0, and the last B gives 1.
    view(1, {"P", "p", "B", "b", std::string(14, 'B'), "B"});
    ASSERT_EQ(colours.size(), 7u);
    // Checks the adapter and the settings against the same numbers, as in mode 4 a command must
    // change both together.
    auto expect = [&](size_t i, int palette, int background) {
        EXPECT_EQ(colours[i].adapter_palette, palette) << "before command " << i;
        EXPECT_EQ(colours[i].palette, palette) << "before command " << i;
        EXPECT_EQ(colours[i].adapter_background, background) << "before command " << i;
        EXPECT_EQ(colours[i].background, background) << "before command " << i;
    };
    expect(0, 1, 0);  // a plot starts with palette 1
    expect(1, 0, 0);
    expect(2, 1, 0);
    expect(3, 1, 1);
    expect(4, 1, 2);
    expect(5, 1, 0);  // 16 presses in all: back where it started
    expect(6, 1, 1);
}

class PaletteAndBackgroundElsewhereChangeOnlyTheSettings : public ViewScenario,
                                                           public ::testing::WithParamInterface<int> {};

TEST_P(PaletteAndBackgroundElsewhereChangeOnlyTheSettings, Each) {
    const int choice = GetParam();
    planes.clear();
    colours.clear();
    view(choice, {"P", "B", "BB"});
    ASSERT_EQ(colours.size(), 4u);
    // The adapter is compared with its own first snapshot and not with fixed numbers, because a
    // plot in these modes does not set it. The settings do move: palette 1 to 0, background 0 to 1
    // and then 1 + 2 = 3.
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_EQ(colours[i].adapter_palette, colours[0].adapter_palette) << "choice " << choice;
        EXPECT_EQ(colours[i].adapter_background, colours[0].adapter_background) << "choice " << choice;
    }
    EXPECT_EQ(colours[1].palette, 0) << "choice " << choice;
    EXPECT_EQ(colours[2].background, 1) << "choice " << choice;
    EXPECT_EQ(colours[3].background, 3) << "choice " << choice;
    EXPECT_EQ(planes[3], planes[0]) << "the picture is not touched, choice " << choice;
}
INSTANTIATE_TEST_SUITE_P(ViewScenario, PaletteAndBackgroundElsewhereChangeOnlyTheSettings,
                         ::testing::Values(2, 3, 4, 5));

// Print in mode 4 with background 5 and one blanked column: black background while printing,
// colour 0 as black dots, each data byte twice, background 5 again afterwards.
TEST_F(ViewScenario, PrintInMode4WithABackground) {
    // Static because the sink below is a lambda without captures, which can use a local variable
    // only if it is static. It is set again on the next line since a static keeps its value when
    // the test is repeated in one process.
    static int background_while_printing;
    background_while_printing = -1;
    g_pc.printer_sink         = nullptr;
    std::vector<Stage> stages = {{"1\r", nullptr},
                                 {"V.PIC\r" + escaping_setup_keys(1), nullptr},
                                 {"BBBBBC", nullptr},
                                 {"d",
                                  [] {
                                      // Installed just before d is typed. The -1 marks that no
                                      // byte has come yet, so the background is taken at the first
                                      // printed byte and later bytes leave it alone.
                                      g_pc.printer_sink = [](uint8_t) {
                                          if (background_while_printing < 0) {
                                              background_while_printing = g_pc.cga_background;
                                          }
                                      };
                                  }},
                                 {"\x1b", nullptr},
                                 {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    // Taken out before the ASSERT lines, which return from the test at once when they fail and
    // would leave the sink installed.
    g_pc.printer_sink = nullptr;
    EXPECT_EQ(background_while_printing, 0);
    EXPECT_EQ(g_pc.cga_background, 5);
    EXPECT_EQ(g_video.BACKGROUND, 5);
    const std::string& p = g_pc.printer;
    // 3 bytes of set-up, then 50 bands of 4 picture rows (200 in all), each with a 5-byte header,
    // 640 data bytes and a line feed, then a form feed: 3 + 50 * 646 + 1 = 32304. The literal
    // below is split after \x1b because the A would otherwise be read as another hex digit.
    ASSERT_EQ(p.size(), 3u + 50u * (5u + 640u + 1u) + 1u);
    EXPECT_EQ(p.substr(0, 3), std::string("\x1b"
                                          "A\x08"));
    EXPECT_EQ(p.back(), '\x0c');
    for (int band = 0; band < 50; ++band) {
        std::string line = p.substr(3 + band * 646, 646);
        // The last two header bytes are the data length, low byte first: 0x80 + 256 * 2 = 640,
        // which is 320 columns at two bytes each.
        ASSERT_EQ(line.substr(0, 5), std::string("\x1b*\x04\x80\x02", 5)) << "band " << band;
        EXPECT_EQ(line.back(), '\n');
        std::string data = line.substr(5, 640);
        for (int i = 0; i < 640; ++i) {
            // Column 1 (dots 2 and 3) is blanked: all four rows black.
            uint8_t want = (i == 2 || i == 3) ? 0xFF : 0x00;
            ASSERT_EQ(static_cast<uint8_t>(data[i]), want) << "band " << band << ", dot " << i;
        }
    }
}

// The write budget is cut in the hook of the D stage, after the picture file has been saved; cut
// any earlier, the save itself would fail and add a pause of its own. The P that follows turns
// palette 1 into 0, which shows that commands still work after the message.
TEST_F(ViewScenario, FailedPrintJobIsToldOverThePicture) {
    ASSERT_EQ(printer_jobs_enable(dir().c_str()), 0);
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"V.PIC\r" + escaping_setup_keys(1), nullptr},
        {"D", [] { g_pc.write_budget = 0; }},  // nothing more fits on the disk
        {"P", nullptr},
        {"\x1b", [] { EXPECT_FALSE(any_overlay()) << "the picture shows whole again"; }},
        {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    // Switched off before the first ASSERT, so a failed check cannot leave print jobs on for later
    // tests.
    printer_jobs_disable();
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].video_mode, 4);
    EXPECT_TRUE(shows(pauses[0], "Error Message")) << pauses[0].screen;
    EXPECT_TRUE(shows(pauses[0], "PRINT001.PRN")) << pauses[0].screen;
    EXPECT_EQ(g_pc.cga_palette, 0) << "viewing went on";
}

// Press n blanks column 2n - 1, so 159 presses end at column 317 and 319 presses at 637. The last
// odd column of the screen, 319 or 639, is not blanked.
struct BlankColumnsUpToTheLastPressCase {
    int choice;
    int presses;  // presses that blank a column
    int last_blanked;
};
// clang-format off
const BlankColumnsUpToTheLastPressCase BLANK_COLUMNS_UP_TO_THE_LAST_PRESS_CASES[] = {
    {1, 159, 317},
    {2, 319, 637},
};
// clang-format on

class BlankColumnsUpToTheLastPress : public ViewScenario,
                                     public ::testing::WithParamInterface<BlankColumnsUpToTheLastPressCase> {
};

TEST_P(BlankColumnsUpToTheLastPress, Each) {
    const BlankColumnsUpToTheLastPressCase& c = GetParam();
    planes.clear();
    colours.clear();
    // The middle stage has one press less because the first C already counts: 1 + 158 = 159. The
    // final C is the press too many.
    view(c.choice, {"C", std::string(c.presses - 1, 'c'), "C"});
    ASSERT_EQ(planes.size(), 4u);
    // Gives the screen width, 317 + 3 = 320 or 637 + 3 = 640, so the scan includes the odd column
    // that must stay.
    const int width = c.last_blanked + 3;
    // The first press blanks column 1 over the full height and nothing else.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < width; ++x) {
            bool blank = x == 1;
            // An equality and not a one-way check: the picture has no zero pixel of its own, so a
            // 0 outside the expected columns fails as well.
            ASSERT_EQ(planes[1][y][x] == 0, blank)
                << "choice " << c.choice << " after one press: " << x << "," << y;
        }
    }
    // After all presses, the odd columns up to the last blanked one are 0.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < width; ++x) {
            bool blank = x % 2 == 1 && x <= c.last_blanked;
            ASSERT_EQ(planes[2][y][x] == 0, blank) << "choice " << c.choice << ": " << x << "," << y;
        }
    }
    EXPECT_EQ(planes[3], planes[2]) << "a press after the last does nothing, choice " << c.choice;
    // The counter stands on the even column after the last blanked one, 318 or 638, and the
    // surplus press has not moved it.
    EXPECT_EQ(g_plot.BLANK_COL, c.last_blanked + 1);
}
INSTANTIATE_TEST_SUITE_P(ViewScenario, BlankColumnsUpToTheLastPress,
                         ::testing::ValuesIn(BLANK_COLUMNS_UP_TO_THE_LAST_PRESS_CASES));

// One mark in each five rows: 200 / 5 = 40 and 350 / 5 = 70.
struct MarksInTwoHundredAndThreeHundredFiftyRowModesCase {
    int choice;
    int rows;
    int marks;
};
const MarksInTwoHundredAndThreeHundredFiftyRowModesCase
    MARKS_IN_TWO_HUNDRED_AND_THREE_HUNDRED_FIFTY_ROW_MODES_CASES[] = {{1, 200, 40}, {5, 350, 70}};

class MarksInTwoHundredAndThreeHundredFiftyRowModes
    : public ViewScenario,
      public ::testing::WithParamInterface<MarksInTwoHundredAndThreeHundredFiftyRowModesCase> {};

TEST_P(MarksInTwoHundredAndThreeHundredFiftyRowModes, Each) {
    const MarksInTwoHundredAndThreeHundredFiftyRowModesCase& c = GetParam();
    planes.clear();
    colours.clear();
    view(c.choice, {"h", "H"});
    ASSERT_EQ(planes.size(), 3u);
    int marked_rows = 0;
    for (int y = 0; y < c.rows; ++y) {
        // Rows count from 0, so the fifth row of each group is marked: 4, 9 and so on, down to 199
        // or 349.
        bool mark = y % 5 == 4;
        marked_rows += mark;
        // A mark covers columns 0 to 25. Looking on to column 39 shows that it ends there.
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(planes[1][y][x] == 0, mark && x <= 25)
                << "choice " << c.choice << ": " << x << "," << y;
        }
    }
    EXPECT_EQ(marked_rows, c.marks);
    EXPECT_EQ(planes[2], planes[1]) << "drawn again the same";
}
INSTANTIATE_TEST_SUITE_P(ViewScenario, MarksInTwoHundredAndThreeHundredFiftyRowModes,
                         ::testing::ValuesIn(MARKS_IN_TWO_HUNDRED_AND_THREE_HUNDRED_FIFTY_ROW_MODES_CASES));

TEST_F(ViewScenario, HelpWindowOverThePictureLeavesThePictureIntact) {
    // The second stage, P, is the key that closes the first help window, and the final F2 closes
    // the second. The third stage holds keys that mean nothing to the viewing.
    view(1, {"?", "P", key_code(KEY_UP) + key_code(KEY_F1) + key_code(KEY_F2) + "x", "?", key_code(KEY_F2)});
    ASSERT_EQ(waits.size(), 9u);
    const Seen& help    = waits[3];  // while the help window waits for its key
    const char* lines[] = {" ? - Display this menu",      " P - Change color palette",
                           " B - Change background",      " D - Print screen",
                           " C - Blank line odd column.", " H - Put a black line every 5 lines ",
                           "     (from the top down)",    " <CR>, <ESC> - Return to main menu",
                           "Press any key to exit"};
    // The frame covers rows 5 to 17, columns 20 to 58, with the title in its top line; the
    // lines stand in rows 1 to 9 of its inside, row 0 left empty.
    EXPECT_NE(cells(help, 5, 20, 39).find("HELP"), std::string::npos) << help.screen;
    // The inside is 37 cells wide, columns 21 to 57 between the two frame columns. Comparing the
    // full width with padded text also finds stray characters behind a line.
    EXPECT_EQ(cells(help, 6, 21, 37), std::string(37, ' ')) << help.screen;
    for (int i = 0; i < 9; ++i) {
        std::string text = lines[i];
        EXPECT_EQ(cells(help, 7 + i, 21, 37), text + std::string(37 - text.size(), ' ')) << text << "\n"
                                                                                         << help.screen;
    }
    for (int row : {5, 17}) {
        EXPECT_NE(cells(help, row, 20, 1), " ") << "frame corner, row " << row << "\n" << help.screen;
        EXPECT_NE(cells(help, row, 58, 1), " ") << "frame corner, row " << row << "\n" << help.screen;
    }
    EXPECT_EQ(help.video_mode, 4);
    ASSERT_EQ(planes.size(), 6u);
    EXPECT_EQ(planes[1], planes[0]) << "the help window leaves the picture as it was";
    EXPECT_TRUE(overlays[1]) << "the help text shows over the picture";
    EXPECT_FALSE(overlays[2]) << "and is gone once the window is closed";
    // Had the P also counted as a command, the palette would be 0 here.
    EXPECT_EQ(colours[2].palette, 1) << "the key that closes the help window is no command";
    EXPECT_EQ(planes[3], planes[0]) << "extended keys and other keys do nothing";
    EXPECT_FALSE(overlays[3]) << "F2 moves no window over the picture";
    EXPECT_EQ(colours[3].palette, 1);
    // F2 over the help window closes it like any key: no window is dragged over the picture.
    EXPECT_TRUE(shows(waits[6], "Press any key to exit")) << waits[6].screen;
    // waits[6] and waits[7] are the moments just before and just after the F2, matching planes[4]
    // and planes[5].
    EXPECT_FALSE(shows(waits[7], "Press any key to exit")) << waits[7].screen;
    EXPECT_FALSE(overlays[5]);
    EXPECT_EQ(planes[5], planes[0]);
    EXPECT_NE(g_kbd.move_hot_key, nullptr) << "the move key works again in the dialogs";
}

}  // namespace
