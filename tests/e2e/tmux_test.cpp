// End-to-end runs of the real mavrelon binary in a tmux pane of 80 x 25 on a server of its own,
// read back with capture-pane: the first screen, a whole plot request, the picture file, the
// goodbye in the shell with status 0, the terminal after SIGTERM, and the refusal without a
// terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux_pane.h"

namespace {

const std::string BIN = mavrelon_binary();

int64_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

class Tmux : public ::testing::Test, protected TmuxPane {
protected:
    void SetUp() override {
        const std::string failed =
            start({.dir_prefix = "mavrelon-e2e", .env = "COLORTERM=truecolor", .wait_ms = 5000});
        if (!failed.empty()) FAIL() << failed;
    }
    void TearDown() override { stop(); }

    // From the menu prompt, a small degree-2 Mandelbrot request in mode 1 answered to the end,
    // saved as `name` in the test folder; returns once every dialog was seen and answered.
    void request_small_mandelbrot(const char* name, const char* m, const char* k) {
        ASSERT_TRUE(wait_for("Enter your choice (1, 2, 3, 4 or Q)"));
        answer("2");
        ASSERT_TRUE(wait_for("Enter filename for picture SAVE"));
        answer(name);
        ASSERT_TRUE(wait_for("What degree is the polynomial"));
        answer("2");
        ASSERT_TRUE(wait_for("Is this correct (Y or N)?"));
        answer("Y");
        ASSERT_TRUE(wait_for("Enter P_MIN"));  // a Mandelbrot set is bounded in P and Q
        for (const char* v : {"-2", "1", "-1.5", "1.5"}) answer(v);
        ASSERT_TRUE(wait_for("Are these correct (Y or N)?"));
        answer("Y");
        ASSERT_TRUE(wait_for("Enter integer value for parameter M"));
        answer(m);
        answer(k);
        ASSERT_TRUE(wait_for("The values for M and K are:"));
        answer("Y");
        ASSERT_TRUE(wait_for("Which graphics mode do you wish"));
        answer("1");
        ASSERT_TRUE(wait_for("This plot will be done in"));
        answer("Y");
    }

    // The picture request_small_mandelbrot(name, m, k) meant to type, made by mavrelon-render
    // with the same settings into a folder of its own inside the test's folder.
    std::string picture_requested(const char* name, const char* m, const char* k) {
        const std::string out = file("rendered");
        ::mkdir(out.c_str(), 0700);
        int status = -1;
        const std::string said =
            run_command(sh_quote(std::string(MAVRELON_BIN_DIR) + "/mavrelon-render") +
                            " --kind mandelbrot --degree 2 --x=-2:1 --y=-1.5:1.5 --m " + m + " --k " + k +
                            " --mode 4 --out " + sh_quote(out + "/" + name) + " 2>&1",
                        &status);
        EXPECT_EQ(status, 0) << said;
        return read_whole_file(out + "/" + name);
    }

    // Waits until the saved picture `name` is the one the request meant (the file may still be
    // written as the plot goes), and fails with the first differing byte when it never is.
    void expect_picture_requested(const char* name, const char* m, const char* k) {
        const std::string want = picture_requested(name, m, k);
        ASSERT_EQ(want.size(), 64038u);
        std::string got;
        for (int waited = 0; waited < 5000; waited += 25) {
            got = read_whole_file(file(name));
            if (got == want) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        ADD_FAILURE() << name << " is not the picture of the limits typed: " << got.size()
                      << " bytes, first difference at byte " << (diff.first - got.begin()) << "\n"
                      << screen();
    }
};

constexpr const char* TITLE       = "MAVRELON  V4.0  25-Oct-87   by   Edd Lunne";
constexpr const char* MENU_PROMPT = "Enter your choice (1, 2, 3, 4 or Q)";

TEST_F(Tmux, FirstScreenShowsTitleWelcomeAndMenu) {
    ASSERT_TRUE(wait_for(MENU_PROMPT));
    const std::string s = screen();
    EXPECT_NE(s.find(TITLE), std::string::npos) << s;
    EXPECT_NE(s.find("Welcome to MAVRELON V4.0"), std::string::npos) << s;
    EXPECT_NE(s.find("Written By Edvard K. Lunne"), std::string::npos) << s;
    EXPECT_NE(s.find("Main Selection Menu"), std::string::npos) << s;
    EXPECT_NE(s.find("1 - Plot a Julia Set"), std::string::npos) << s;
    EXPECT_NE(s.find("Q - Quit to DOS"), std::string::npos) << s;
    // No query leaves a trace: tmux takes an APC string as the pane's title.
    const std::string title = tmux("display -p -t 0 '#{pane_title}'");
    EXPECT_EQ(title.find("Gi="), std::string::npos) << title;
    // Box drawing arrives as Unicode, not as raw code page bytes.
    EXPECT_TRUE(s.find("═") != std::string::npos || s.find("─") != std::string::npos) << s;
    // Ctrl-C is a key like any other: the program goes on.
    keys("C-c");
    keys("Enter");
    EXPECT_TRUE(wait_for("Invalid Command....Please choose 1, 2, 3, 4 or Q"));
    EXPECT_EQ(screen().find("STATUS="), std::string::npos) << screen();
}

// Waits until the pane shows block symbols: the last frame may reach the pane a little after the file.
bool symbols_shown(TmuxPane* pane) {
    for (int waited = 0; waited < 5000; waited += 25) {
        if (pane_shows_block_symbols(pane->screen())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

TEST_F(Tmux, PlotRequestToTheEndThenQuit) {
    ASSERT_NO_FATAL_FAILURE(request_small_mandelbrot("E2E.PIC", "4", "8"));
    // The picture file: 38-byte header and one byte per pixel of 320 x 200.
    const std::string pic = dir() + "/E2E.PIC";
    for (int i = 0; i < 400 && file_size(pic) != 64038; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(file_size(pic), 64038) << screen();
    expect_picture_requested("E2E.PIC", "4", "8");
    // The picture shows as coloured block symbols in tmux.
    EXPECT_TRUE(symbols_shown(this)) << screen();
    // The help window shows over the picture, and goes again with any key.
    type("?");
    ASSERT_TRUE(wait_for("Display this menu"));
    EXPECT_TRUE(symbols_shown(this)) << screen();
    type("x");
    ASSERT_TRUE(wait_gone("Display this menu"));
    // Printing makes a job file in the current directory, and says so in the terminal's title
    // for a few seconds, after which the title is what it was.
    const std::string title_before = tmux("display -p -t 0 '#{pane_title}'");
    type("d");
    const std::string job = dir() + "/PRINT001.PRN";
    for (int i = 0; i < 200 && file_size(job) <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_GT(file_size(job), 0);
    std::string title;
    for (int i = 0; i < 100 && title.find("PRINT001") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        title = tmux("display -p -t 0 '#{pane_title}'");
    }
    EXPECT_EQ(title,
              "mavrelon: printed to " + std::filesystem::canonical(dir()).string() + "/PRINT001.PRN\n");
    for (int i = 0; i < 400 && title != title_before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        title = tmux("display -p -t 0 '#{pane_title}'");
    }
    EXPECT_EQ(title, title_before) << "the title did not come back";
    keys("Escape");  // a bare Esc ends the viewing
    ASSERT_TRUE(wait_for(MENU_PROMPT));
    answer("q");
    ASSERT_TRUE(wait_for("STATUS=0"));
    const std::string s = screen();
    EXPECT_NE(s.find("Good Bye..."), std::string::npos) << s;
    EXPECT_EQ(s.find(TITLE), std::string::npos) << "the alternate screen was left:\n" << s;
    EXPECT_EQ(read_whole_file(dir() + "/before.txt"), settings_after());
}

// What each cell of the pane shows, from capture-pane -e: the character, its foreground (not
// for a blank, whose foreground shows nowhere) and its background, one line of text per row.
std::vector<std::string> cell_looks(const std::string& capture) {
    std::vector<std::string> rows;
    for (const std::vector<PaneCell>& cells : pane_cells(capture)) {
        std::string row;
        for (const PaneCell& c : cells) row += "[" + c.ch + " " + c.fg + " " + c.bg + "]";
        rows.push_back(row);
    }
    return rows;
}

// The help window over a finished picture in symbols, and the picture as it was once the
// window has gone: no blank and no fragment of the help text stays where the window stood.
TEST_F(Tmux, HelpWindowLeavesNoTraceOnThePicture) {
    ASSERT_NO_FATAL_FAILURE(request_small_mandelbrot("HELP.PIC", "100", "6"));
    const std::string pic = dir() + "/HELP.PIC";
    for (int i = 0; i < 400 && file_size(pic) != 64038; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(file_size(pic), 64038) << screen();
    expect_picture_requested("HELP.PIC", "100", "6");
    // The picture as the pane settles on it (the same for a quarter of a second).
    auto settled                           = [&]() { return cell_looks(settled_capture()); };
    const std::vector<std::string> picture = settled();
    for (int round = 0; round < 2; ++round) {
        type("?");
        ASSERT_TRUE(wait_for("Display this menu"));
        type("x");
        ASSERT_TRUE(wait_gone("Display this menu"));
        const std::vector<std::string> after = settled();
        ASSERT_EQ(after.size(), picture.size()) << screen();
        for (size_t r = 0; r < picture.size(); ++r)
            EXPECT_EQ(after[r], picture[r]) << "round " << round << ", row " << r << ":\n" << screen();
    }
    // The terminal resized while the window shows: once it has gone, only the picture's half
    // blocks and blanks are left.
    type("?");
    ASSERT_TRUE(wait_for("Display this menu"));
    tmux("set -g window-size manual");
    tmux("resize-window -t 0 -x 100 -y 30");
    for (int i = 0; i < 200 && tmux("display -p -t 0 '#{pane_width}'") != "100\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(wait_for("Display this menu"));
    type("x");
    ASSERT_TRUE(wait_gone("Display this menu"));
    settled();
    {
        const std::string s = screen();
        for (size_t i = 0; i < s.size();) {
            if (const size_t symbol = pane_block_symbol_at(s, i)) {
                i += symbol;
                continue;
            }
            ASSERT_TRUE(s[i] == ' ' || s[i] == '\n') << "'" << s[i] << "' left at " << i << ":\n" << s;
            ++i;
        }
    }
    // Back to the text mode: the menu on a screen with nothing of the picture left.
    type("\r");
    ASSERT_TRUE(wait_for(MENU_PROMPT));
    EXPECT_EQ(screen().find("â"), std::string::npos) << screen();
}

// SIGTERM and the other signals that end the program, crashes included: the terminal is put
// back and the program dies of the signal, as the shell's status shows. One pane per signal.
struct EndingSignal {
    int sig;
    const char* status;
};
constexpr EndingSignal ENDING_SIGNALS[] = {
    {SIGTERM, "STATUS=143"},
    {SIGHUP, "STATUS=129"},
    {SIGQUIT, "STATUS=131"},
    {SIGSEGV, "STATUS=139"},
};

class TmuxSignal : public Tmux, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(TmuxSignal, TerminalRestoredAfterSignals) {
    const EndingSignal& c = GetParam();
    ASSERT_TRUE(wait_for(MENU_PROMPT)) << "signal " << c.sig;
    const int pid = program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, c.sig), 0);
    ASSERT_TRUE(wait_for(c.status)) << "signal " << c.sig;
    const std::string before = read_whole_file(dir() + "/before.txt");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, settings_after()) << "signal " << c.sig;
    EXPECT_EQ(screen().find(TITLE), std::string::npos) << "signal " << c.sig << "\n" << screen();
}
INSTANTIATE_TEST_SUITE_P(EndingSignals, TmuxSignal, ::testing::ValuesIn(ENDING_SIGNALS),
                         [](const ::testing::TestParamInfo<EndingSignal>& param) {
                             return std::string(sigabbrev_np(param.param.sig));
                         });

TEST_F(Tmux, TooSmallShowsANoticeUntilResized) {
    ASSERT_TRUE(wait_for(MENU_PROMPT));
    tmux("set -g window-size manual");
    tmux("resize-window -t 0 -x 60 -y 20");
    ASSERT_TRUE(wait_for("mavrelon needs at least 80 x 25 (now 60 x 20)"));
    EXPECT_EQ(screen().find(MENU_PROMPT), std::string::npos) << screen();
    tmux("resize-window -t 0 -x 90 -y 27");
    ASSERT_TRUE(wait_for(MENU_PROMPT));
    // Centred: one blank row above and five blank columns left of the title row.
    const std::string s = screen();
    const size_t row1   = s.find('\n') + 1;
    EXPECT_EQ(s.substr(row1, 5), "     ") << s;
    EXPECT_EQ(s.find("needs at least"), std::string::npos) << s;
}

// Most terminals open at 80 x 24: the notice says how to go on, q, Esc or Ctrl-C end the program
// there with status 0 and the terminal as it was, and other keys typed meanwhile reach nothing.
TEST(TmuxSmall, NoticeSaysHowToGoOnAndQuitsThere) {
    for (const char* quit : {"q", "Escape", "C-c"}) {
        TmuxPane pane;
        const std::string failed = pane.start({.dir_prefix = "mavrelon-e2e-small", .rows = 24});
        ASSERT_EQ(failed, "") << quit;
        ASSERT_TRUE(pane.wait_for("mavrelon needs at least 80 x 25 (now 80 x 24)")) << quit;
        const std::string s = pane.screen();
        EXPECT_NE(s.find("Make this window larger to go on."), std::string::npos) << s;
        EXPECT_NE(s.find("Press q (or Esc, Ctrl-C) to quit."), std::string::npos) << s;
        // tmux sizes its panes itself: no resize is offered.
        EXPECT_EQ(s.find("Press r"), std::string::npos) << s;
        pane.keys(quit);
        ASSERT_TRUE(pane.wait_for("STATUS=0")) << quit;
        const std::string after = pane.screen();
        EXPECT_EQ(after.find("needs at least"), std::string::npos) << "the alternate screen was left:\n"
                                                                   << after;
        EXPECT_EQ(read_whole_file(pane.dir() + "/before.txt"), pane.settings_after()) << quit;
    }
}

TEST(TmuxSmall, KeysTypedUnderTheNoticeReachNothing) {
    TmuxPane pane;
    ASSERT_EQ(pane.start({.dir_prefix = "mavrelon-e2e-small", .rows = 24}), "");
    ASSERT_TRUE(pane.wait_for("mavrelon needs at least 80 x 25"));
    pane.answer("2");  // would ask for a file name at the menu
    pane.answer("JUNK");
    pane.tmux("set -g window-size manual");
    pane.tmux("resize-window -t 0 -x 80 -y 25");
    ASSERT_TRUE(pane.wait_for(MENU_PROMPT));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string s = pane.screen();
    EXPECT_EQ(s.find("Enter filename"), std::string::npos) << s;
    EXPECT_EQ(s.find("JUNK"), std::string::npos) << s;
}

TEST(NoTerminal, RefusesWithStatus2) {
    struct stat st;
    ASSERT_EQ(::stat(BIN.c_str(), &st), 0) << "no " << BIN << ": the mavrelon target was not built";
    int status = 0;
    // No display either: started from a desktop it would open a window.
    std::string err =
        run_command("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u MAVRELON_FRONTEND " +
                        sh_quote(BIN) + " </dev/null 2>&1 >/dev/null",
                    &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(err.find("mavrelon needs a terminal or a display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(NoTerminal, AnUnknownGraphicsChoiceIsRefusedInOneLine) {
    struct stat st;
    ASSERT_EQ(::stat(BIN.c_str(), &st), 0) << "no " << BIN << ": the mavrelon target was not built";
    int status = 0;
    // Refused before the terminal is looked for: the same answer with or without one.
    std::string err = run_command(
        "MAVRELON_FRONTEND=terminal MAVRELON_GRAPHICS=png " + sh_quote(BIN) + " </dev/null 2>&1 >/dev/null",
        &status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(err,
              "mavrelon: MAVRELON_GRAPHICS must be symbols, sixel, kitty, iterm or halfblocks, not 'png'\n");
}

}  // namespace
