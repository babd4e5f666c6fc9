// The ends through the fatal-error exit: a window the program cannot open, and a fractal kind
// that does not exist. Each names the routine and the window, and ends with status 1.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "windows/windows.h"

namespace {

using FatalScenario = AppScenario;

// Memory for window buffers runs out from the first window the entry point opens on.
struct WindowThatCannotBeOpenedEndsTheProgramCase {
    const char* what;
    std::function<int()> program;
    const char* message;
};
const WindowThatCannotBeOpenedEndsTheProgramCase WINDOW_THAT_CANNOT_BE_OPENED_ENDS_THE_PROGRAM_CASES[] = {
    {"main", [] { return app_main(); }, "main():  Error opening main window (WNO).\n"},
    {"set_plot",
     [] {
         win_init(0);
         g_pc.dos_alloc_fail_at = 0;
         set_plot(FRAC_JULIA);
         return 0;
     },
     "set_plot():  Error opening main selection(s) window (WNO1)\n"},
    {"restore_picture",
     [] {
         win_init(0);
         g_pc.dos_alloc_fail_at = 0;
         restore_picture();
         return 0;
     },
     "restore_picture():  Error opening restore main window\n"},
};

class WindowThatCannotBeOpenedEndsTheProgram
    : public FatalScenario,
      public ::testing::WithParamInterface<WindowThatCannotBeOpenedEndsTheProgramCase> {};

TEST_P(WindowThatCannotBeOpenedEndsTheProgram, Each) {
    const WindowThatCannotBeOpenedEndsTheProgramCase& c = GetParam();
    if (std::string(c.what) == "main") {
        g_pc.dos_alloc_fail_at = 1;  // win_init's screen image is the one block that fits
    }
    EXPECT_EQ(run_with({}, c.program), 1) << c.what;
    EXPECT_EQ(g_pc.console_out, std::string("\nTERMINAL ERROR: ") + c.message + "\n") << c.what;
}
INSTANTIATE_TEST_SUITE_P(FatalScenario, WindowThatCannotBeOpenedEndsTheProgram,
                         ::testing::ValuesIn(WINDOW_THAT_CANNOT_BE_OPENED_ENDS_THE_PROGRAM_CASES));

TEST_F(FatalScenario, UnknownFractalKindEndsAfterTheDegree) {
    std::vector<Stage> stages = {{"3\rY\r", nullptr}};
    EXPECT_EQ(run_with(stages,
                       [] {
                           win_init(0);
                           set_plot(3);
                           return 0;
                       }),
              1);
    EXPECT_EQ(g_plot.DEGREE, 3);
    EXPECT_EQ(g_pc.console_out, "\nTERMINAL ERROR: set_plot():  Invalid FRAC_MODE value -- 3\n\n");
}

// Every window of the menu, the set-up and the loading dialog, each failing in turn: the program
// ends with that window's message. Each window takes two memory blocks (its buffer, then its
// title) after the one of the screen image, so the n-th window opened (0: the main window) is
// refused once 1 + 2n blocks have been granted. The keys answer every read before it.
struct EachWindowThatCannotBeOpenedHasItsMessageCase {
    int window;        // windows opened before it
    const char* keys;  // the answers up to the moment it opens
    const char* message;
};
const EachWindowThatCannotBeOpenedHasItsMessageCase
    EACH_WINDOW_THAT_CANNOT_BE_OPENED_HAS_ITS_MESSAGE_CASES[] = {
        {1, "", "main():  Error opening Main Selection Menu window (WNO1)\n"},
        {2, "7\r", "main(): Error opening Error Message window (ERRWNO)\n"},
        {2, "1\r", "main(): Error opening Picture file selection window (WNO1)\n"},
        {3, "1\rJBAR\r", "set_plot():  Error opening main selection(s) window (WNO1)\n"},
        {4, "1\rJBAR\r", "set_plot():  Error opening Degree Selection window (WNO2)\n"},
        {5, "1\rJBAR\r2\r", "set_plot():  Error opening confirmation window.\n"},
        {6, "1\rJBAR\r2\rY\r", "set_plot():  Error opening X, Y Max & Min Selection window (WNO2)\n"},
        {7, "1\rJBAR\r2\rY\r-2\r2\r-2\r2\r", "set_plot():  Error opening X, Y Limits confirm window\n"},
        {8, "1\rJBAR\r2\rY\r-2\r2\r-2\r2\rY\r", "set_plot():  Error opening P & Q Selection window (WNO2)\n"},
        {9, "1\rJBAR\r2\rY\r-2\r2\r-2\r2\rY\r-1\r0\r",
         "set_plot():  Error opening P, Q value confirm window\n"},
        {10, "1\rJBAR\r2\rY\r-2\r2\r-2\r2\rY\r-1\r0\rY\r",
         "set_plot():  Error opening M & K parameter selection window\n"},
        {11, "1\rJBAR\r2\rY\r-2\r2\r-2\r2\rY\r-1\r0\rY\r100\r8\r",
         "set_plot():  Error opening M & K confirmation window.\n"},
        {12, "1\rJBAR\r2\rY\r-2\r2\r-2\r2\rY\r-1\r0\rY\r100\r8\rY\r",
         "set_plot:  Error opening Mode Selection window\n"},
        {13, "1\rJBAR\r2\rY\r-2\r2\r-2\r2\rY\r-1\r0\rY\r100\r8\rY\r1\r",
         "set_plot():  Error opening resolution confirmation window\n"},
        {6, "2\rJBAR\r2\rY\r", "set_plot():  Error opening P, Q Max & Min Selection window (WNO2)\n"},
        {7, "2\rJBAR\r2\rY\r-2\r1\r-1\r1\r", "set_plot():  Error opening P, Q Limits confirm window\n"},
        {2, "3\r", "restore_picture():  Error opening restore main window\n"},
        {3, "3\r", "restore_picture():  Error opening PLOT TYPE window\n"},
        {4, "3\rN\r", "restore_picture():  Error opening file name selection window\n"},
        {5, "3\rN\rNOPE.PIC\r", "restore_picture():  Error opening error message window\n"},
};

class EachWindowThatCannotBeOpenedHasItsMessage
    : public FatalScenario,
      public ::testing::WithParamInterface<EachWindowThatCannotBeOpenedHasItsMessageCase> {};

TEST_P(EachWindowThatCannotBeOpenedHasItsMessage, Each) {
    const EachWindowThatCannotBeOpenedHasItsMessageCase& c = GetParam();
    g_pc.dos_alloc_fail_at                                 = 1 + 2 * c.window;
    std::vector<Stage> stages;
    if (*c.keys != '\0') {
        stages.push_back({c.keys, nullptr});
    }
    EXPECT_EQ(run_program(stages), 1) << c.message;
    EXPECT_EQ(g_pc.console_out, std::string("\nTERMINAL ERROR: ") + c.message + "\n");
}
INSTANTIATE_TEST_SUITE_P(FatalScenario, EachWindowThatCannotBeOpenedHasItsMessage,
                         ::testing::ValuesIn(EACH_WINDOW_THAT_CANNOT_BE_OPENED_HAS_ITS_MESSAGE_CASES));

}  // namespace
