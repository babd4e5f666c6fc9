// The terminal is given back after every way the program can end: a normal end, a fatal error,
// SIGTERM, SIGHUP, SIGSEGV inside a dialog and SIGSEGV while a picture is computed, and after a
// resize in the middle of a dialog. The real
// binary runs in a tmux pane of 80 x 25 on a server of its own; the pane's script records
// `stty -a` before and after the program, in the same pane, and its exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux_pane.h"

namespace {

constexpr const char* TITLE       = "MAVRELON  V4.0  25-Oct-87   by   Edd Lunne";
constexpr const char* MENU_PROMPT = "Enter your choice (1, 2, 3, 4 or Q)";

class SignalPane : public ::testing::Test, protected TmuxPane {
protected:
    void SetUp() override {
        const std::string failed =
            start({.dir_prefix = "mavrelon-signals", .env = "", .wait_ms = 10000, .own_group = own_group_});
        if (!failed.empty()) FAIL() << failed;
        ASSERT_TRUE(wait_for(MENU_PROMPT));
    }
    void TearDown() override { stop(); }

    void send_signal(int sig) {
        int pid = -1;
        for (int i = 0; i < 200 && pid <= 0; ++i) {
            pid = std::atoi(read_whole_file(dir() + "/mavrelon.pid").c_str());
            if (pid <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, sig), 0);
    }

    // The program has ended with `status`; the pane's terminal modes are as they were before it
    // started and the program's screen is gone.
    void expect_restored(int status) {
        ASSERT_TRUE(wait_for("STATUS=" + std::to_string(status)));
        const std::string before = read_whole_file(dir() + "/before.txt");
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(before, settings_after()) << "terminal modes differ after the end";
        EXPECT_EQ(screen().find(TITLE), std::string::npos) << "the program's screen was left:\n" << screen();
    }

    // Menu choice 1 with a file name, up to the degree question.
    void into_setup(void) {
        answer("1");
        ASSERT_TRUE(wait_for("Enter filename for picture SAVE"));
        answer("SIG.PIC");
        ASSERT_TRUE(wait_for("What degree is the polynomial"));
    }

    // Degree, region, c, M and K of a Julia set, up to the mode question.
    void setup_until_mode(const char* degree, const char* k) {
        into_setup();
        answer(degree);
        ASSERT_TRUE(wait_for("Is this correct (Y or N)?"));
        answer("Y");
        ASSERT_TRUE(wait_for("Enter X_MIN"));
        for (const char* v : {"-2", "2", "-2", "2"}) {
            answer(v);
        }
        ASSERT_TRUE(wait_for("Are these correct (Y or N)?"));
        answer("Y");
        ASSERT_TRUE(wait_for("Enter P"));
        answer("0");
        answer("0");
        ASSERT_TRUE(wait_for("Are these correct (Y or N)?"));
        answer("Y");
        ASSERT_TRUE(wait_for("Enter integer value for parameter M"));
        answer("100");
        answer(k);
        ASSERT_TRUE(wait_for("The values for M and K are:"));
        answer("Y");
        ASSERT_TRUE(wait_for("Which graphics mode do you wish"));
    }
    int pid(void) { return std::atoi(read_whole_file(dir() + "/mavrelon.pid").c_str()); }

    // The process state letter of /proc/PID/stat ('T' stopped, 'R' running, 'S' asleep) and its
    // processor time in clock ticks.
    static char proc_state(int p, long* ticks = nullptr) {
        const std::string stat = read_whole_file("/proc/" + std::to_string(p) + "/stat");
        const size_t close     = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) return '?';
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        std::vector<std::string> f;
        while (rest >> field) f.push_back(field);
        // After the name: state, then 10 fields up to utime and stime.
        if (ticks && f.size() > 12) *ticks = std::atol(f[11].c_str()) + std::atol(f[12].c_str());
        return f.empty() ? '?' : f[0][0];
    }

    bool wait_state(int p, bool stopped, int ms = 3000) {
        for (int waited = 0; waited < ms; waited += 10) {
            if ((proc_state(p) == 'T') == stopped) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // SIGTSTP from outside: the program stops (and stays stopped, using no processor time) with
    // the terminal given back, its settings as before the start and the program's screen gone;
    // SIGCONT takes the terminal again and redraws. `shown` is what the screen must show then.
    void stop_and_continue(const std::string& shown) {
        const int p = pid();
        ASSERT_GT(p, 0);
        ASSERT_EQ(::kill(p, SIGTSTP), 0);
        ASSERT_TRUE(wait_state(p, true)) << "not stopped: state " << proc_state(p);
        long ticks_before = 0, ticks_after = 0;
        proc_state(p, &ticks_before);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(proc_state(p, &ticks_after), 'T');
        EXPECT_LE(ticks_after - ticks_before, 1) << "runs while it should be stopped";
        const std::string tty = tmux("display -p -t 0 '#{pane_tty}'");
        const std::string modes =
            run_command("stty -a -F " + sh_quote(tty.substr(0, tty.find('\n'))) + " 2>&1");
        EXPECT_EQ(modes, read_whole_file(dir() + "/before.txt")) << "the terminal was not given back";
        EXPECT_EQ(screen().find(TITLE), std::string::npos) << "the program's screen stays:\n" << screen();
        ASSERT_EQ(::kill(p, SIGCONT), 0);
        ASSERT_TRUE(wait_state(p, false)) << "still stopped after one SIGCONT";
        ASSERT_TRUE(wait_for(shown));
    }

    bool own_group_ = false;  // the program as a job-control shell runs it (TmuxPaneOptions)
};

class JobPane : public SignalPane {
protected:
    JobPane() { own_group_ = true; }
};

TEST_F(JobPane, StoppedAndContinuedFromOutside) {
    // At the menu, twice: the second stop works as the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(stop_and_continue(MENU_PROMPT));
        EXPECT_NE(screen().find(TITLE), std::string::npos) << screen();
    }
    // The menu still answers, and keys typed after the continue arrive.
    answer("Z");
    ASSERT_TRUE(wait_for("Invalid Command....Please choose 1, 2, 3, 4 or Q"));
    // While a picture is shown: the half blocks come back.
    setup_until_mode("2", "8");
    answer("1");
    ASSERT_TRUE(wait_for("This plot will be done in"));
    answer("Y");
    ASSERT_TRUE(wait_for("\xe2\x96\x80"));
    for (int i = 0; i < 400 && read_whole_file(dir() + "/SIG.PIC").size() != 64038u; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NO_FATAL_FAILURE(stop_and_continue("\xe2\x96\x80"));
    tmux("send-keys -t 0 Escape");
    ASSERT_TRUE(wait_for(MENU_PROMPT));
    answer("Q");
    expect_restored(0);
}

TEST_F(SignalPane, NormalEnd) {
    answer("Q");
    expect_restored(0);
    EXPECT_NE(screen().find("Good Bye..."), std::string::npos) << screen();
}

TEST_F(SignalPane, FatalError) {
    // A mode choice outside the table ends the program through the fatal-error exit.
    setup_until_mode("2", "8");
    answer("9");
    expect_restored(1);
    EXPECT_NE(screen().find("TERMINAL ERROR: Invalid USE_MODE assigned"), std::string::npos) << screen();
}

struct SignalCase {
    const char* name;
    int sig;
};
constexpr SignalCase MENU_SIGNALS[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// One pane per signal.
class MenuSignal : public SignalPane, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(MenuSignal, SigtermAndSighupAtTheMenu) {
    const SignalCase& c = GetParam();
    SCOPED_TRACE(c.name);
    send_signal(c.sig);
    expect_restored(128 + c.sig);
}
INSTANTIATE_TEST_SUITE_P(AtTheMenu, MenuSignal, ::testing::ValuesIn(MENU_SIGNALS),
                         [](const ::testing::TestParamInfo<SignalCase>& param) {
                             return std::string(param.param.name);
                         });

// Resized to less than the PC screen, to more, and back in the middle of a dialog: the dialog
// goes on to its next questions, and the terminal is given back at the end.
TEST_F(SignalPane, ResizedInsideADialog) {
    into_setup();
    ASSERT_TRUE(resize(60, 20));
    ASSERT_TRUE(resize(100, 30));
    ASSERT_TRUE(resize(80, 25));
    ASSERT_TRUE(wait_for("What degree is the polynomial"));
    answer("2");
    ASSERT_TRUE(wait_for("Is this correct (Y or N)?"));
    const int pid = std::atoi(read_whole_file(dir() + "/mavrelon.pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGWINCH), 0);  // a resize signal with no change of size
    answer("Y");
    ASSERT_TRUE(wait_for("Enter X_MIN"));
    send_signal(SIGTERM);
    expect_restored(128 + SIGTERM);
}

TEST_F(SignalPane, SigsegvInsideADialog) {
    into_setup();
    send_signal(SIGSEGV);
    expect_restored(128 + SIGSEGV);
}

TEST_F(SignalPane, SigsegvWhileAPictureIsComputed) {
    // Degree 50 and K 9999 in 640 x 350: many seconds of computation.
    setup_until_mode("50", "9999");
    answer("5");
    ASSERT_TRUE(wait_for("This plot will be done in"));
    answer("Y");
    // The picture has begun when the dialog is gone from the pane.
    for (int i = 0; i < 400 && screen().find("This plot will be done in") != std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(read_whole_file(dir() + "/after.txt"), "") << "the picture was done already";
    send_signal(SIGSEGV);
    expect_restored(128 + SIGSEGV);
}

// A key held down while a picture is computed: 300 repeats, then 'q' and Enter. They are typed
// ahead with the answer that starts the picture, in one write to the terminal, so all of them
// wait in the input before the first column is done, however fast the computation runs. The
// computation takes one key per column, so it stops after column 300; the Enter ends the viewing
// and the menu still answers.
TEST_F(SignalPane, HeldKeyWhileAPictureIsComputed) {
    setup_until_mode("10", "2000");
    answer("1");
    ASSERT_TRUE(wait_for("This plot will be done in"));
    keys("Y Enter " + std::string(300, 'x') + "q Enter");
    ASSERT_TRUE(wait_for(MENU_PROMPT, 20000));
    const std::string pic = read_whole_file(dir() + "/SIG.PIC");
    ASSERT_EQ(pic.size(), 64038u);
    const std::string blank(200, ' ');
    EXPECT_NE(pic.substr(38 + 200 * 300, 200), blank) << "column 300 was not computed";
    for (int x = 301; x < 320; ++x) {
        ASSERT_EQ(pic.substr(38 + 200 * x, 200), blank) << "column " << x << " was computed";
    }
    answer("Q");
    expect_restored(0);
}

}  // namespace
