// The ends through the fatal-error exit: a window the program cannot open, and a fractal kind
// that does not exist. Each names the routine and the window, and ends with status 1.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "windows/windows.h"

namespace {

using FatalScenario = AppScenario;

// Memory for window buffers runs out from the first window the entry point opens on.
TEST_F(FatalScenario, WindowThatCannotBeOpenedEndsTheProgram)
{
    struct Case {
        const char* what;
        std::function<int()> program;
        const char* message;
    };
    const Case cases[] = {
        {"main", [] { return app_main(); }, "main():  Error opening main window (WNO).\n"},
        {"set_plot",
         [] {
             win_init(0);
             g_pc.dos_alloc_fail_at = 0;
             set_plot(1);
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
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (std::string(c.what) == "main") {
            g_pc.dos_alloc_fail_at = 1;  // win_init's screen image is the one block that fits
        }
        EXPECT_EQ(run_with({}, c.program), 1) << c.what;
        EXPECT_EQ(g_pc.console_out, std::string("\nTERMINAL ERROR: ") + c.message + "\n") << c.what;
    }
}

TEST_F(FatalScenario, UnknownFractalKindEndsAfterTheDegree)
{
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

}  // namespace
