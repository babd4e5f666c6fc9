// Every dialog of the application as the user sees it, each compared once as a whole window:
// the rows of the window as a block of text (trailing blanks left out), so a reader sees the
// screen the test expects. One run of the program goes through them all: a Julia set answered
// to the end, the picture loaded again, an invalid menu choice, and quitting.
#include <string>
#include <vector>

#include "app_fixture.h"

namespace {

using DialogScreens = AppScenario;

// Rows `top` to `bottom` of a recorded screen joined by line ends, trailing blanks removed.
std::string window_rows(const Seen& seen, int top, int bottom) {
    std::string out;
    for (int row = top; row <= bottom; ++row) {
        std::string line = line_of(seen, row);
        line.erase(line.find_last_not_of(' ') + 1);
        out += (row > top ? "\n" : "") + line;
    }
    return out;
}

// The keys of the run, one stage each: the screen before each stage is what the table shows.
const char* const RUN_KEYS[] = {
    "1\r",
    "J.PIC\r",  // plot a Julia set, its file name
    "2\r",
    "Y\r",  // degree
    "-2\r2\r-2\r2\r",
    "Y\r",  // limits
    "-1\r0\r",
    "Y\r",  // c
    "100\r8\r",
    "Y\r",  // M and K
    "1\r",
    "Y\r",  // mode
    "\r",   // the picture shown: back to the menu
    "3\r",
    "Y\r",  // load a picture: an EGA plot
    "J.PIC\r",
    "\r",  // its name; the picture shown, back to the menu
    "7\r",
    "q\r",  // an invalid choice, then quit
};

struct DialogScreen {
    const char* name;
    bool at_pause;  // seen at a message pause (else when the program waited for a stage)
    int index;      // of the stage or the pause
    int top, bottom;
    const char* rows;
};

// clang-format off
const DialogScreen DIALOGS[] = {
    {"the start screen with the main menu", false, 0, 0, 24, R"(╔══════════════════MAVRELON  V4.0  25-Oct-87   by   Edd Lunne══════════════════╗
║                          Welcome to MAVRELON V4.0                            ║
║                        Written By Edvard K. Lunne                            ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
┌─────────────────────────────Main Selection Menu──────────────────────────────┐
│Do you want to:                                                               │
│    1 - Plot a Julia Set                                                      │
│    2 - Plot a Mandelbrot Set                                                 │
│    3 - Load a previous picture                                               │
│    4 - DIRectory of .PIC files                                               │
│    Q - Quit to DOS                                                           │
│Enter your choice (1, 2, 3, 4 or Q):                                          │
└──────────────────────────────────────────────────────────────────────────────┘
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝)"},
    {"the picture file name", false, 1, 8, 12, R"(┌────────────────────────────Picture File Selection────────────────────────────┐
│                                                                              │
│Enter filename for picture SAVE:          .                                   │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the polynomial degree", false, 2, 24, 24, R"()"},
    {"the degree confirmed", false, 3, 24, 24, R"()"},
    {"the X and Y limits", false, 4, 24, 24, R"()"},
    {"the limits confirmed", false, 5, 24, 24, R"()"},
    {"the constant c", false, 6, 24, 24, R"()"},
    {"c confirmed", false, 7, 24, 24, R"()"},
    {"M and K", false, 8, 24, 24, R"()"},
    {"M and K confirmed", false, 9, 24, 24, R"()"},
    {"the graphics mode", false, 10, 24, 24, R"()"},
    {"the mode confirmed", false, 11, 24, 24, R"()"},
    {"the kind of picture to load", false, 14, 8, 12, R"(┌──────────────────────────────────Plot Type───────────────────────────────────┐
│Is this an EGA plot (Y or N)?                                                 │
│                                                                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the file to load", false, 15, 6, 10, R"(┌──────────────────────────────Filename selection──────────────────────────────┐
│                                                                              │
│Enter filename to load:         .                                             │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"an invalid menu choice", true, 0, 22, 24, R"(┌────────────────────────────────Error Message─────────────────────────────────┐
│Invalid Command....Please choose 1, 2, 3, 4 or Q                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
};
// clang-format on

TEST_F(DialogScreens, EachDialogAsAWholeWindow) {
    std::vector<Stage> stages;
    for (const char* keys : RUN_KEYS) stages.push_back({keys, nullptr});
    EXPECT_EQ(run_program(stages), 0);
    ASSERT_EQ(waits.size(), std::size(RUN_KEYS));
    ASSERT_EQ(pauses.size(), 1u);
    for (const DialogScreen& d : DIALOGS) {
        const Seen& seen = d.at_pause ? pauses[d.index] : waits[d.index];
        EXPECT_EQ(seen.video_mode, 3) << d.name;
        EXPECT_EQ(window_rows(seen, d.top, d.bottom), d.rows) << d.name << "\n" << seen.screen;
    }
}

}  // namespace
