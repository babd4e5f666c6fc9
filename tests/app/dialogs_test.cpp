// Every dialog of the application as the user sees it, each compared once as a whole window:
// the rows of the window as a block of text (trailing blanks left out) and the attributes of
// its border, title and inside, so a reader sees the screen the test expects. One run of the
// program goes through them all: a Julia set answered to the end, the picture loaded again, an
// invalid menu choice, and quitting.
#include <string>
#include <vector>

#include "app_fixture.h"

namespace {

using DialogScreens = AppScenario;

// Rows `top` to `bottom` of a recorded screen joined by line ends, trailing blanks removed.
std::string window_rows(const Seen& seen, int top, int bottom) {
    // Both bounds are inclusive, so rows 8 to 12 give five lines with four line ends between them.
    // When `bottom` is less than `top` the loop does not run and the result is empty.
    std::string out;
    for (int row = top; row <= bottom; ++row) {
        // The row must lie on the recorded screen, because line_of counts line ends from the start
        // and does not check that it found one. The line comes back without its own line end, in
        // UTF-8, so a frame character takes several bytes here.
        std::string line = line_of(seen, row);
        // The search gives the index of the last byte that is not a space, and the erase starts
        // one past it: "ab  " gives 1 and keeps two bytes. In a wholly blank line nothing is
        // found, npos + 1 wraps to 0 and the line becomes empty. Working on bytes does not split a
        // frame character, since no byte of a multi-byte UTF-8 character equals a space.
        line.erase(line.find_last_not_of(' ') + 1);
        // The line end goes before each row but the first, so the block neither starts nor ends
        // with one, just like the raw strings it is compared with. The parentheses are needed:
        // without them `+ line` would belong to the empty string alone, and the later rows would
        // add a bare line end and lose their text.
        out += (row > top ? "\n" : "") + line;
    }
    return out;
}

// The attribute of the cell at (row, col) of a recorded screen.
int attr_at(const Seen& seen, int row, int col) {
    // The attributes are stored as two hex digits per cell, so a row of 80 cells takes 160
    // characters, and one more separates it from the next, which makes the stride 161. Cell (8,
    // 39) is read at 8 * 161 + 39 * 2 = 1366, and the digits "1E" there give 0x1E. Columns count
    // cells here, not bytes, so the UTF-8 frame characters of the text do not shift them.
    return std::stoi(seen.attrs.substr(static_cast<size_t>(row) * 161 + static_cast<size_t>(col) * 2, 2),
                     nullptr, 16);
}

// The keys of the run, one stage each: the screen before each stage is what the table shows.
// clang-format off
const char* const RUN_KEYS[] = {
    "1\r", "J.PIC\r",           // 0, 1: plot a Julia set, its file name
    "2\r", "Y\r",               // 2, 3: degree
    "-2\r2\r-2\r2\r", "Y\r",     // 4, 5: limits
    "-1\r0\r", "Y\r",           // 6, 7: c
    "100\r8\r", "Y\r",          // 8, 9: M and K
    "1\r", "Y\r",               // 10, 11: mode
    "\r",                      // 12: the picture shown, back to the menu
    "3\r", "Y\r",               // 13, 14: load a picture, an EGA plot
    "J.PIC\r", "\r",            // 15, 16: its name; the picture shown, back to the menu
    "7\r", "q\r",               // 17, 18: an invalid choice (pause 0), then quit
};
// clang-format on

struct DialogScreen {
    // Added to the message of each failed check, as all the dialogs are compared inside one test
    // and the line of the check does not tell which entry failed.
    const char* name;
    // Picks the list that `index` counts in, so the same index can occur twice: the start screen
    // is stage 0 and the error message is pause 0.
    bool at_pause;              // seen at a message pause (else when the program waited for a stage)
    // Counts from 0, with the stage numbers noted beside RUN_KEYS. A stage records the screen
    // before its own keys are typed, so a dialog belongs to the stage that answers it, not to the
    // one that brought it up: the "2\r" of stage 2 answers the degree dialog, and the confirmation
    // it leads to is index 3. Adding or removing a stage moves the index of each later entry.
    int index;                  // of the stage or the pause
    // Screen rows from 0 to 24, both ends included. `bottom - top + 1` must equal the number of
    // lines in `rows`: 22 to 24 goes with the three lines of the error message. No columns are
    // kept, because whole screen lines are compared and these windows start at column 0.
    int top, bottom;            // the window's rows
    // The entries are filled in by position, so the order of these three matters. The values are
    // PC text attributes, with the background in the high digit and the foreground in the low one:
    // 0x1E is yellow on blue, 0x1A light green on blue, 0x17 light grey on blue and 0x10 black on
    // blue.
    int border, title, inside;  // attributes of its top left corner, its title and its inside
    // A raw string whose own line breaks separate the rows, so the text must begin right after R"(
    // and the closing )" must follow the last frame character. A line break added at either end
    // would count as an extra row and fail the comparison. Whatever shows through from beneath a
    // window in these rows belongs here too.
    const char* rows;
};

// clang-format off
const DialogScreen DIALOGS[] = {
    {"the start screen with the main menu", false, 0, 0, 24, 0x1E, 0x1A, 0x10, R"(╔══════════════════MAVRELON  V4.0  25-Oct-87   by   Edd Lunne══════════════════╗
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
    {"the picture file name", false, 1, 8, 12, 0x1E, 0x1A, 0x10, R"(┌────────────────────────────Picture File Selection────────────────────────────┐
│                                                                              │
│Enter filename for picture SAVE:          .                                   │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the polynomial degree", false, 2, 5, 9, 0x1E, 0x1A, 0x10, R"(┌─────────────────────────Polynomial Degree Selection──────────────────────────┐
│                                                                              │
│What degree is the polynomial (2-50)?                                         │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the degree confirmed", false, 3, 5, 11, 0x1E, 0x1A, 0x17, R"(╔════════════════════════════════Confirm (Y/N)═════════════════════════════════╗
║Feedback polynomial is F(z)= z^2 + c.                                         ║
║                                                                              ║
║Is this correct (Y or N)?                                                     ║
║                                                                              ║
║                                                                              ║
╚══════════════════════════════════════════════════════════════════════════════╝)"},
    {"the X and Y limits", false, 4, 6, 16, 0x1E, 0x1A, 0x10, R"(┌──────────────────────X, Y Maximum and Minimum Selection──────────────────────┐
│                                                                              │
│Enter X_MIN:                                                                  │
│                                                                              │
│Enter X_MAX:                                                                  │
│                                                                              │
│Enter Y_MIN:                                                                  │
│                                                                              │
│Enter Y_MAX:                                                                  │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the limits confirmed", false, 5, 5, 17, 0x1E, 0x1A, 0x17, R"(┌────────────────────────────────Confirm (Y/N)─────────────────────────────────┐
│The following are the X and Y limits chosen:                                  │
│                                                                              │
│              X_MIN = -2.0000000000                                           │
│                                                                              │
│              X_MAX = 2.0000000000                                            │
│                                                                              │
│              Y_MIN = -2.0000000000                                           │
│                                                                              │
│              Y_MAX = 2.0000000000                                            │
│                                                                              │
│Are these correct (Y or N)?                                                   │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the constant c", false, 6, 7, 13, 0x1E, 0x1A, 0x17, R"(┌─────────────────────────P and Q Parameters Selection─────────────────────────┐
│For the complex value C = P + iQ                                              │
│                                                                              │
│        Enter P:                                                              │
│                                                                              │
│        Enter Q:                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"c confirmed", false, 7, 5, 17, 0x1E, 0x1A, 0x17, R"(┌────────────────────────────────Confirm (Y/N)─────────────────────────────────┐
│For the equation C = P + iQ the values are:                                   │
│                                                                              │
│          P = -1.0000000000                                                   │
│                                                                              │
│          Q = 0.0000000000                                                    │
│                                                                              │
│Are these correct (Y or N)?                                                   │
│                                                                              │
│                                                                              │
│                                                                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"M and K", false, 8, 5, 13, 0x1E, 0x1A, 0x17, R"(┌──────────────────────────M & K parameter selection───────────────────────────┐
│Enter integer value for parameter M (suggest 100):                            │
│                                                                              │
│Enter integer number of colors K to use,                                      │
│  (suggest 200 even on CGA or EGA):                                           │
│                                                                              │
│                                                                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"M and K confirmed", false, 9, 5, 13, 0x1E, 0x1A, 0x17, R"(┌────────────────────────────────Confirm (Y/N)─────────────────────────────────┐
│The values for M and K are:                                                   │
│                                                                              │
│     M = 100                                                                  │
│                                                                              │
│     K = 8                                                                    │
│                                                                              │
│Is this correct (Y or N)?                                                     │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the graphics mode", false, 10, 4, 21, 0x1E, 0x1A, 0x17, R"(┌───────────────────────────Graphics Mode Selection────────────────────────────┐
│Which graphics mode do you wish:                                              │
│                                                                              │
│        1 = 320 X 200, 4-colors                                               │
│                                                                              │
│        2 = 640 X 200, Black/White                                            │
│                                                                              │
│        3 = 320 X 200, 16-color                                               │
│                                                                              │
│        4 = 640 X 200, 16-color                                               │
│                                                                              │
│        5 = 640 X 350, 16-color                                               │
│                                                                              │
│  Enter your choice (1, 2, 3, 4 or 5):                                        │
│                                                                              │
│                                                                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the mode confirmed", false, 11, 8, 16, 0x1E, 0x1A, 0x17, R"(┌────────────────────────────────Confirm (Y/N)─────────────────────────────────┐
│This plot will be done in 320 X 200 resolution                                │
│                                                                              │
│                                                                              │
│Is this correct (Y or N)?                                                     │
│                                                                              │
│                                                                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the kind of picture to load", false, 14, 8, 12, 0x1E, 0x1A, 0x17, R"(┌──────────────────────────────────Plot Type───────────────────────────────────┐
│Is this an EGA plot (Y or N)?                                                 │
│                                                                              │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"the file to load", false, 15, 6, 10, 0x1E, 0x1A, 0x10, R"(┌──────────────────────────────Filename selection──────────────────────────────┐
│                                                                              │
│Enter filename to load:         .                                             │
│                                                                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
    {"an invalid menu choice", true, 0, 22, 24, 0x1E, 0x1A, 0x17, R"(┌────────────────────────────────Error Message─────────────────────────────────┐
│Invalid Command....Please choose 1, 2, 3, 4 or Q                              │
└──────────────────────────────────────────────────────────────────────────────┘)"},
};
// clang-format on

TEST_F(DialogScreens, EachDialogAsAWholeWindow) {
    // One stage is made for each entry of RUN_KEYS, in order, so that an index into that table is
    // also an index into `waits`.
    std::vector<Stage> stages;
    // A stage can answer several prompts at once: the four limits go in together as stage 4. The
    // screen is recorded once for such a stage, before its first key, which is why the limits
    // dialog is expected with its fields still empty.
    for (const char* keys : RUN_KEYS) stages.push_back({keys, nullptr});
    // The run ends with exit status 0 through the "q\r" of the last stage. run_with also checks
    // that no stage was left untyped and no key unread, so a dialog that asks for more or fewer
    // answers than RUN_KEYS gives is noticed even before the screens are compared.
    EXPECT_EQ(run_program(stages), 0);
    // Fatal, unlike the checks in the loop, because the loop indexes `waits` without a bounds
    // check. A run that stopped early would have recorded fewer than the 19 screens and would be
    // read past its end.
    ASSERT_EQ(waits.size(), std::size(RUN_KEYS));
    // The single pause comes from the invalid choice "7". Any further message during the run, such
    // as an error while the picture is saved or loaded, would raise the count and stop the test
    // here.
    ASSERT_EQ(pauses.size(), 1u);
    // The checks in the loop are not fatal, so one run reports each dialog that differs. The order
    // of the entries does not matter, as each finds its screen by index. Stages 12, 13, 16, 17 and
    // 18 have no entry and their screens are not compared.
    for (const DialogScreen& d : DIALOGS) {
        const Seen& seen = d.at_pause ? pauses[d.index] : waits[d.index];
        // Mode 3 is the 80 x 25 colour text mode. The stages that wait on a picture, 12 and 16,
        // are not in the table, so this can be required of each entry. It also shows that the
        // program is back in text mode for the dialogs that follow the plot.
        EXPECT_EQ(seen.video_mode, 3) << d.name;
        // The whole recorded screen is added on failure, since a window that merely moved by a row
        // differs in each line of the block and is easier to recognise with its surroundings.
        EXPECT_EQ(window_rows(seen, d.top, d.bottom), d.rows) << d.name << "\n" << seen.screen;
        // Column 0 is the top left corner, as these windows span the full width of the screen.
        EXPECT_EQ(attr_at(seen, d.top, 0), d.border) << d.name;
        // The titles are centred, so column 39 falls inside even the shortest: "Plot Type" covers
        // columns 35 to 43, and column 39 is the blank between its words, which still carries the
        // title's attribute. A window that is narrower or has a title elsewhere would need another
        // column.
        EXPECT_EQ(attr_at(seen, d.top, 39), d.title) << d.name;
        // One cell just inside the corner stands for the whole inside, so what it holds decides
        // the value. Windows have separate clear and text attributes, and in this table the
        // entries with 0x10 have a blank in this cell while those with 0x17 have the first letter
        // of a text. Moving a dialog's text into or out of this cell can therefore change the
        // expected attribute though no colour was changed.
        EXPECT_EQ(attr_at(seen, d.top + 1, 1), d.inside) << d.name;
    }
}

}  // namespace
