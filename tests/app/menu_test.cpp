// The main menu as the user meets it: start screen, each choice, invalid choices with their
// pause, the picture-file prompt, and quitting.
#include <string>
#include <tuple>
#include <vector>

#include "app_fixture.h"
#include "console/console.h"

namespace {

// Compared cell by cell where the error window must show it, and searched for on the whole screen
// where it must be gone.
const char* const INVALID = "Invalid Command....Please choose 1, 2, 3, 4 or Q";

using MenuScenario = AppScenario;

TEST_F(MenuScenario, StartScreenAndQuit) {
    int status = run_program({{"q\r", nullptr}});
    EXPECT_EQ(status, 0);
    ASSERT_EQ(waits.size(), 1u);
    const Seen& menu = waits[0];
    EXPECT_NE(line_of(menu, 0).find("MAVRELON  V4.0  25-Oct-87   by   Edd Lunne"), std::string::npos)
        << menu.screen;
    // The column is fixed here, while the title in row 0 may stand anywhere in its line.
    EXPECT_EQ(cells(menu, 1, 27, 24), "Welcome to MAVRELON V4.0") << menu.screen;
    EXPECT_EQ(cells(menu, 2, 25, 26), "Written By Edvard K. Lunne") << menu.screen;
    EXPECT_NE(line_of(menu, 8).find("Main Selection Menu"), std::string::npos) << menu.screen;
    const char* const lines[] = {"Do you want to:",
                                 "    1 - Plot a Julia Set",
                                 "    2 - Plot a Mandelbrot Set",
                                 "    3 - Load a previous picture",
                                 "    4 - DIRectory of .PIC files",
                                 "    Q - Quit to DOS",
                                 "Enter your choice (1, 2, 3, 4 or Q): "};
    // The seven lines fill rows 9 to 15 from column 1, inside the window's border. Only as many
    // cells as the text has are compared, so blanks after it do not matter.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(cells(menu, 9 + i, 1, std::string(lines[i]).size()), lines[i]) << menu.screen;
    }
    // The main window and the menu on top of it. Both must be closed again by the time the program
    // returns.
    EXPECT_EQ(menu.open_windows, 2);
    EXPECT_EQ(g_win.open_count, 0);
    const std::string bye = "Good Bye...\n";
    // Without this the subtraction in the next line could wrap below zero on a short output.
    ASSERT_GE(g_pc.console_out.size(), bye.size());
    EXPECT_EQ(g_pc.console_out.substr(g_pc.console_out.size() - bye.size()), bye);
    EXPECT_EQ(g_pc.console_out.substr(g_pc.console_since_key), bye)
        << "Good Bye after the window system ended";
    // Written after the windows were closed, it stays on the screen where the window system
    // left the cursor (row 23, column 0), the rest of the screen blank.
    Seen end{screen_text(), screen_attrs(), g_pc.video_mode, g_win.open_count, 0};
    for (int row = 0; row < 25; ++row) {
        std::string line = cells(end, row, 0, 80);
        // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row
        // is erased and compares equal to "".
        line.erase(line.find_last_not_of(' ') + 1);
        EXPECT_EQ(line, row == 23 ? "Good Bye..." : "") << "row " << row << "\n" << end.screen;
    }
}

class LowerAndUpperCaseQQuit : public MenuScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(LowerAndUpperCaseQQuit, Each) {
    const char* key = GetParam();
    EXPECT_EQ(run_program({{key, nullptr}}), 0) << "key \"" << key << "\"";
    EXPECT_EQ(g_win.open_count, 0) << "key \"" << key << "\"";
}
INSTANTIATE_TEST_SUITE_P(MenuScenario, LowerAndUpperCaseQQuit, ::testing::Values("q\r", "Q\r"));

TEST_F(MenuScenario, InvalidChoicesShowTheErrorWindowForThePause) {
    // An empty entry, a cancelled field, a digit just above and one just below the valid range, a
    // wrong letter and a blank.
    const std::vector<std::string> choices = {"\r", key_code(KEY_ALT_Z), "5\r", "x\r", "0\r", " \r"};
    std::vector<Stage> stages;
    for (const std::string& c : choices) {
        stages.push_back({c, nullptr});
    }
    stages.push_back({"q\r", nullptr});
    EXPECT_EQ(run_program(stages), 0);
    ASSERT_EQ(pauses.size(), choices.size());
    // One wait at the menu for each choice and one for the quit, so waits[i + 1] is the menu that
    // follows choice i.
    ASSERT_EQ(waits.size(), choices.size() + 1);
    for (size_t i = 0; i < choices.size(); ++i) {
        const Seen& p = pauses[i];
        // 2501 * 600 = 1500600 microseconds, about one and a half seconds.
        EXPECT_EQ(p.pause_us, 2501u * 600u) << "choice " << i;
        EXPECT_NE(line_of(p, 22).find("Error Message"), std::string::npos) << p.screen;
        EXPECT_EQ(cells(p, 23, 1, std::string(INVALID).size()), INVALID) << p.screen;
        EXPECT_EQ(cells(p, 9, 1, 15), "Do you want to:") << "the menu stays on the screen\n" << p.screen;
        // Back at a fresh menu with the same windows open.
        EXPECT_EQ(waits[i + 1].open_windows, waits[0].open_windows) << "choice " << i;
        EXPECT_FALSE(shows(waits[i + 1], INVALID)) << waits[i + 1].screen;
        // The prompt takes 37 cells, so the 38th is the first one of the entry field. A character
        // left over from the choice before, such as the 5, would show up there.
        EXPECT_EQ(cells(waits[i + 1], 15, 1, 38), "Enter your choice (1, 2, 3, 4 or Q):  ")
            << "the choice field is blank again\n"
            << waits[i + 1].screen;
    }
}

// The picture-file prompt cancels without any set-up dialog: Alt-Z, an untouched name, a name
// part left blank.
// Each kind of plot with each way of leaving the name empty.
class PlotRequestWithoutNameReturnsToTheMenu
    : public MenuScenario,
      public ::testing::WithParamInterface<std::tuple<const char*, std::string>> {};

TEST_P(PlotRequestWithoutNameReturnsToTheMenu, Each) {
    const auto& [kind, name] = GetParam();
    EXPECT_EQ(run_program({{kind, nullptr}, {name, nullptr}, {"q\r", nullptr}}), 0);
    // Menu, file prompt, menu: the cancelled prompt leads straight back without another read
    // between them.
    ASSERT_EQ(waits.size(), 3u);
    const Seen& prompt = waits[1];
    EXPECT_NE(line_of(prompt, 8).find("Picture File Selection"), std::string::npos) << prompt.screen;
    // The empty field shows as 8 blanks, its fixed '.' and 3 blanks.
    EXPECT_EQ(cells(prompt, 10, 1, 46), "Enter filename for picture SAVE:          .   ") << prompt.screen;
    EXPECT_TRUE(shows(waits[2], "Do you want to:")) << waits[2].screen;
    EXPECT_EQ(waits[2].open_windows, waits[0].open_windows);
    // Leaving the name empty is a cancel and not an error, so no message is shown and nothing is
    // written.
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(files().empty());
}
INSTANTIATE_TEST_SUITE_P(MenuScenario, PlotRequestWithoutNameReturnsToTheMenu,
                         ::testing::Combine(::testing::Values("1\r", "2\r"),
                                            ::testing::Values(key_code(KEY_ALT_Z), std::string("\r"),
                                                              std::string("        .PIC\r"))));

struct InvalidSaveNameIsRefusedBeforeTheSetUpCase {
    const char* typed;
    const char* shown;
};
// The typed characters run through the field's 12 positions. Of X.PICTURE the first eight,
// X.PICTUR, fill the name part and the E lands behind the fixed '.', hence the second dot in the
// message. With a blank extension, as in AB CD, the message shows no dot of the field's own.
const InvalidSaveNameIsRefusedBeforeTheSetUpCase INVALID_SAVE_NAME_IS_REFUSED_BEFORE_THE_SET_UP_CASES[] = {
    {"AB CD\r", "Invalid filename (AB CD)"},
    {"A*B.PIC\r", "Invalid filename (A*B.PIC)"},
    {"X.PICTURE\r", "Invalid filename (X.PICTUR.E)"},
    {"A/B\r", "Invalid filename (A/B)"},
};

class InvalidSaveNameIsRefusedBeforeTheSetUp
    : public MenuScenario,
      public ::testing::WithParamInterface<InvalidSaveNameIsRefusedBeforeTheSetUpCase> {};

TEST_P(InvalidSaveNameIsRefusedBeforeTheSetUp, Each) {
    const InvalidSaveNameIsRefusedBeforeTheSetUpCase& c = GetParam();
    EXPECT_EQ(run_program({{"1\r", nullptr}, {c.typed, nullptr}, {"q\r", nullptr}}), 0) << c.typed;
    ASSERT_EQ(pauses.size(), 1u) << c.typed;
    EXPECT_EQ(pauses[0].pause_us, 2501u * 600u);
    EXPECT_NE(line_of(pauses[0], 22).find("Error Message"), std::string::npos) << pauses[0].screen;
    EXPECT_EQ(cells(pauses[0], 23, 1, std::string(c.shown).size()), c.shown) << pauses[0].screen;
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_TRUE(shows(waits[2], "Do you want to:")) << waits[2].screen;
    // The refusal comes before the set-up, so the user does not answer its questions for a picture
    // that could not be saved.
    EXPECT_FALSE(shows(waits[2], "SETUP")) << waits[2].screen;
    EXPECT_EQ(waits[2].open_windows, waits[0].open_windows);
    EXPECT_TRUE(files().empty());
}
INSTANTIATE_TEST_SUITE_P(MenuScenario, InvalidSaveNameIsRefusedBeforeTheSetUp,
                         ::testing::ValuesIn(INVALID_SAVE_NAME_IS_REFUSED_BEFORE_THE_SET_UP_CASES));

// Plots, loads, listings and invalid choices over and over leave as many windows open as before.
TEST_F(MenuScenario, LongRunKeepsTheNumberOfOpenWindows) {
    // Each round makes twelve stages, and its names carry the round number so that no picture
    // meets a file of an earlier round.
    std::vector<Stage> stages;
    for (int i = 0; i < 4; ++i) {
        stages.push_back({"1\r", nullptr});
        // Built by appending: GCC 12 at -O3 warns falsely on "literal" + std::string.
        std::string julia = "P";
        julia += std::to_string(i);
        julia += "\r";
        julia += julia_setup_keys(1);
        // The q ends the plot with its file kept and the picture still shown, which is why a
        // separate Escape stage follows.
        julia += "q";
        std::string mandelbrot = "M";
        mandelbrot += std::to_string(i);
        mandelbrot += "\r";
        mandelbrot += mandelbrot_setup_keys(2);
        // Escape during the plot goes directly back to the menu and leaves no file, so the next
        // stage is already a menu choice.
        mandelbrot += "\x1b";
        stages.push_back({julia, nullptr});
        stages.push_back({"\x1b", nullptr});  // leave the viewing
        stages.push_back({"7\r", nullptr});   // invalid
        stages.push_back({"2\r", nullptr});
        stages.push_back({key_code(KEY_ALT_Z), nullptr});
        stages.push_back({"2\r", nullptr});
        stages.push_back({mandelbrot, nullptr});
        stages.push_back({"3\r", nullptr});
        stages.push_back({"N\r\r", nullptr});  // no name: back to the menu
        stages.push_back({"4\r", nullptr});
        stages.push_back({" ", nullptr});  // the key after the listing
    }
    stages.push_back({"q\r", nullptr});
    EXPECT_EQ(run_program(stages), 0);
    // As many waits as stages shows that the script stayed in step: one read too many or too few
    // would hand later keys to the wrong dialog.
    ASSERT_EQ(waits.size(), stages.size());
    int menus = 0;
    for (const Seen& w : waits) {
        // Waits in graphics modes and in other dialogs are passed over, as their number of open
        // windows may differ from the menu's.
        if (w.video_mode == 3 && shows(w, "Enter your choice (1, 2, 3, 4 or Q)")) {
            ++menus;
            EXPECT_EQ(w.open_windows, waits[0].open_windows) << w.screen;
        }
    }
    // Six stages of each round are answered at the menu (1, 7, 2, 2, 3 and 4), which makes 24 in
    // four rounds, and the final quit adds one more.
    EXPECT_GE(menus, 4 * 6);
    // Only the Julia pictures are there. The Mandelbrot plots M0 to M3 were broken off with
    // Escape.
    EXPECT_EQ(files(), (std::vector<std::string>{"P0", "P1", "P2", "P3"}));
    EXPECT_EQ(g_win.open_count, 0);
}

// Keys typed while an error message is shown are kept for the next read: the menu's invalid
// command, a refused save name and a refused load name, each followed at once by the quit.
struct KeysTypedDuringAMessagePauseAreKeptCase {
    // The whole session in one stage, so the keys after the refused entry are already waiting when
    // the pause begins.
    const char* keys;
    uint64_t pause_us;
};
// A refused load name asks for the name again, so the third case needs an extra Enter on the empty
// field to reach the menu before its q. Its pause is also longer: 3001 * 600 = 1800600
// microseconds.
const KeysTypedDuringAMessagePauseAreKeptCase KEYS_TYPED_DURING_A_MESSAGE_PAUSE_ARE_KEPT_CASES[] = {
    {"7\rq\r", 2501u * 600u},
    {"1\rA*B\rq\r", 2501u * 600u},
    {"3\rN\rNOPE.PIC\r\rq\r", 3001u * 600u},
};

class KeysTypedDuringAMessagePauseAreKept
    : public MenuScenario,
      public ::testing::WithParamInterface<KeysTypedDuringAMessagePauseAreKeptCase> {};

TEST_P(KeysTypedDuringAMessagePauseAreKept, Each) {
    const KeysTypedDuringAMessagePauseAreKeptCase& c = GetParam();
    // There is no second stage to supply more keys, so the program can reach its quit only if the
    // pause left the typed ones in place.
    EXPECT_EQ(run_program({{c.keys, nullptr}}), 0) << c.keys;
    ASSERT_EQ(pauses.size(), 1u) << c.keys;
    EXPECT_EQ(pauses[0].pause_us, c.pause_us) << c.keys;
    EXPECT_EQ(g_win.open_count, 0) << "the program quit, " << c.keys;
}
INSTANTIATE_TEST_SUITE_P(MenuScenario, KeysTypedDuringAMessagePauseAreKept,
                         ::testing::ValuesIn(KEYS_TYPED_DURING_A_MESSAGE_PAUSE_ARE_KEPT_CASES));

}  // namespace
