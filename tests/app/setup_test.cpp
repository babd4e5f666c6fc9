// The set-up dialogs: every step's windows and confirmation texts, repeated steps, the degree
// range, the mode table and the fatal error of a wrong mode choice.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "console/console.h"
#include "graphics/graphics.h"
#include "windows/windows.h"

namespace {

// Runs the set-up dialogs with scripted keys and checks the text of each window, then the plot and
// video settings that result. The helper opens the window system and enters the set-up directly,
// without the menu or the file name; the tests of a wrong mode choice go through the whole
// program, because there the exit status and console text matter. Since waits[k] is recorded
// before the keys of stage k are given, it shows the answer to stage k - 1. The final values must
// come from the last confirmed entry of a step, not from a rejected one.
int run_set_plot(int frac_mode) {
    win_init(0);
    set_plot(frac_mode);
    return 0;
}

using SetupScenario = AppScenario;

TEST_F(SetupScenario, JuliaStepsWithRepeatsAndOutOfRangeDegrees) {
    // A leftover from an earlier viewing, which the set-up has to bring back to 0.
    g_plot.BLANK_COL          = 9;
    // Each answer has its own stage, so that the screen between any two answers can be looked at.
    // The numbers in the comments are the indexes used with waits below.
    std::vector<Stage> stages = {
        {"1\r", nullptr},                 // 0: degree window: out of range
        {"51\r", nullptr},                // 1: degree again: out of range
        {"\r", nullptr},                  // 2: blank reads as 0
        {"7\r", nullptr},                 // 3: degree 7, confirmation follows
        {"N\r", nullptr},                 // 4: confirmation of 7: no
        {"50\r", nullptr},                // 5: degree window again
        {"Y\r", nullptr},                 // 6: confirmation of 50: yes
        {"-2\r2\r-1.5\r1.5\r", nullptr},  // 7: X, Y limits
        {"n\r", nullptr},                 // 8: confirmation: no (lower case)
        {"-1\r1\r-.25\r.75\r", nullptr},  // 9: X, Y limits again
        {"y\r", nullptr},                 // 10: confirmation: yes (lower case)
        {"-.75\r.1\r", nullptr},          // 11: P, Q
        {"\r", nullptr},                  // 12: confirmation: empty answer repeats
        {"-.8\r.15\r", nullptr},          // 13: P, Q again
        {"Y\r", nullptr},                 // 14
        {"1234\r20\r", nullptr},          // 15: M, K
        {"Y\r", nullptr},                 // 16
        {"1\r", nullptr},                 // 17: mode
        {"Y\r", nullptr},                 // 18
    };
    EXPECT_EQ(run_with(stages, [] { return run_set_plot(FRAC_JULIA); }), 0);
    // Also shows that there was no extra question and none left out, since either would change the
    // number of waits.
    ASSERT_EQ(waits.size(), stages.size());

    // The set-up window behind every dialog.
    EXPECT_NE(line_of(waits[0], 0).find("SETUP for a Julia Set plot"), std::string::npos) << waits[0].screen;
    // Stage 0 is the first question, 1 to 3 follow the refused 1, 51 and blank, and 5 follows the
    // N to degree 7. A refused degree brings the question straight back, without a confirmation.
    for (int i : {0, 1, 2, 3, 5}) {
        EXPECT_NE(line_of(waits[i], 5).find("Polynomial Degree Selection"), std::string::npos)
            << waits[i].screen;
        EXPECT_EQ(inner(waits[i], 7), "What degree is the polynomial (2-50)?") << "blank field, stage " << i;
        EXPECT_FALSE(shows(waits[i], "Confirm (Y/N)")) << waits[i].screen;
    }
    EXPECT_NE(line_of(waits[4], 5).find("Confirm (Y/N)"), std::string::npos) << waits[4].screen;
    EXPECT_EQ(inner(waits[4], 6), "Feedback polynomial is F(z)= z^7 + c.") << waits[4].screen;
    EXPECT_EQ(inner(waits[4], 8), "Is this correct (Y or N)?") << waits[4].screen;
    // 50 is the upper end of the range and must be accepted, while 51 was refused.
    EXPECT_EQ(inner(waits[6], 6), "Feedback polynomial is F(z)= z^50 + c.") << waits[6].screen;

    EXPECT_NE(line_of(waits[7], 6).find("X, Y Maximum and Minimum Selection"), std::string::npos)
        << waits[7].screen;
    const char* prompts[] = {"Enter X_MIN:", "Enter X_MAX:", "Enter Y_MIN:", "Enter Y_MAX:"};
    // Window 7 is the first entry and window 9 the repeat after n. Both must show the bare
    // prompts, with no earlier limits left in the fields.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(inner(waits[7], 8 + 2 * i), prompts[i]) << waits[7].screen;
        EXPECT_EQ(inner(waits[9], 8 + 2 * i), prompts[i]) << "blank again on the repeat\n" << waits[9].screen;
    }
    EXPECT_EQ(inner(waits[8], 6), "The following are the X and Y limits chosen:") << waits[8].screen;
    // Raw cells are compared here, so the padding counts: 22 cells of label, 13 of number and 2
    // blanks make 37. The lines below go through inner and are compared without the trailing
    // blanks.
    EXPECT_EQ(cells(waits[8], 8, 1, 37), "              X_MIN = -2.0000000000  ") << waits[8].screen;
    EXPECT_EQ(inner(waits[8], 10), "              X_MAX = 2.0000000000") << waits[8].screen;
    EXPECT_EQ(inner(waits[8], 12), "              Y_MIN = -1.5000000000") << waits[8].screen;
    EXPECT_EQ(inner(waits[8], 14), "              Y_MAX = 1.5000000000") << waits[8].screen;
    EXPECT_EQ(inner(waits[8], 16), "Are these correct (Y or N)?") << waits[8].screen;
    // Typed as -.25 and shown with a leading zero and ten decimals.
    EXPECT_EQ(inner(waits[10], 12), "              Y_MIN = -0.2500000000") << waits[10].screen;

    EXPECT_NE(line_of(waits[11], 7).find("P and Q Parameters Selection"), std::string::npos)
        << waits[11].screen;
    EXPECT_EQ(inner(waits[11], 8), "For the complex value C = P + iQ") << waits[11].screen;
    EXPECT_EQ(inner(waits[11], 10), "        Enter P:") << waits[11].screen;
    EXPECT_EQ(inner(waits[11], 12), "        Enter Q:") << waits[11].screen;
    // Shows the values of stage 11. The empty answer given at this window is not taken as yes, so
    // window 13 asks for P and Q again.
    EXPECT_EQ(inner(waits[12], 6), "For the equation C = P + iQ the values are:") << waits[12].screen;
    EXPECT_EQ(inner(waits[12], 8), "          P = -0.7500000000") << waits[12].screen;
    EXPECT_EQ(inner(waits[12], 10), "          Q = 0.1000000000") << waits[12].screen;
    EXPECT_EQ(inner(waits[12], 12), "Are these correct (Y or N)?") << waits[12].screen;
    EXPECT_EQ(inner(waits[13], 10), "        Enter P:") << "asked again\n" << waits[13].screen;

    EXPECT_NE(line_of(waits[15], 5).find("M & K parameter selection"), std::string::npos) << waits[15].screen;
    EXPECT_EQ(inner(waits[15], 6), "Enter integer value for parameter M (suggest 100):") << waits[15].screen;
    EXPECT_EQ(inner(waits[15], 8), "Enter integer number of colors K to use,") << waits[15].screen;
    EXPECT_EQ(inner(waits[15], 9), "  (suggest 200 even on CGA or EGA):") << waits[15].screen;
    EXPECT_EQ(inner(waits[16], 6), "The values for M and K are:") << waits[16].screen;
    // The number is set to the left and padded: 1234 is followed by one blank and 20 by three,
    // which gives 14 cells in both lines.
    EXPECT_EQ(cells(waits[16], 8, 1, 14), "     M = 1234 ") << waits[16].screen;
    EXPECT_EQ(cells(waits[16], 10, 1, 14), "     K = 20   ") << waits[16].screen;
    EXPECT_EQ(inner(waits[16], 12), "Is this correct (Y or N)?") << waits[16].screen;

    EXPECT_NE(line_of(waits[17], 4).find("Graphics Mode Selection"), std::string::npos) << waits[17].screen;
    EXPECT_EQ(inner(waits[17], 5), "Which graphics mode do you wish:") << waits[17].screen;
    const char* modes[] = {"        1 = 320 X 200, 4-colors", "        2 = 640 X 200, Black/White",
                           "        3 = 320 X 200, 16-color", "        4 = 640 X 200, 16-color",
                           "        5 = 640 X 350, 16-color"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(inner(waits[17], 7 + 2 * i), modes[i]) << waits[17].screen;
    }
    EXPECT_EQ(inner(waits[17], 17), "  Enter your choice (1, 2, 3, 4 or 5):") << waits[17].screen;
    EXPECT_EQ(inner(waits[18], 9), "This plot will be done in 320 X 200 resolution") << waits[18].screen;
    // Choice 1 is mode 4, which does not call for the EGA remark, so this row has to be empty.
    EXPECT_EQ(inner(waits[18], 10), "") << "no EGA line\n" << waits[18].screen;
    EXPECT_EQ(inner(waits[18], 12), "Is this correct (Y or N)?") << waits[18].screen;

    // From here on the values are those of the repeated entries: degree 50 and not 7, limits -1 to
    // 1 and not -2 to 2, P -0.8 and not -0.75.
    EXPECT_EQ(g_plot.DEGREE, 50);
    EXPECT_EQ(g_plot.X_MIN, -1.0);
    EXPECT_EQ(g_plot.X_MAX, 1.0);
    EXPECT_EQ(g_plot.Y_MIN, -0.25);
    EXPECT_EQ(g_plot.Y_MAX, 0.75);
    // An exact comparison: the typed -.8 must convert to the same double as the literal in the
    // source.
    EXPECT_EQ(g_plot.P, -0.8);
    EXPECT_EQ(g_plot.Q, 0.15);
    EXPECT_EQ(g_plot.M, 1234);
    EXPECT_EQ(g_plot.K, 20);
    EXPECT_EQ(g_plot.BLANK_COL, 0);
    // Columns count from 0, so the last of 320 is 319.
    EXPECT_EQ(g_plot.LAST_COL, 319);
    EXPECT_EQ(g_video.VIDEO_MODE, 4);
    EXPECT_EQ(g_win.open_count, 0) << "every set-up window is closed again";
}

TEST_F(SetupScenario, MandelbrotAsksForTheParameterRegionOnly) {
    // Values that belong to the Julia set-up. They are planted here so that the end of the test
    // can show they were left alone.
    g_plot.X_MIN              = 7.0;
    g_plot.P                  = 3.0;
    // Stages may hold several answers typed ahead: the first gives the degree and its confirmation
    // together, so eight stages cover the set-up with one repeated region.
    std::vector<Stage> stages = {
        {"2\rY\r", nullptr}, {"-2.5\r1\r-1.25\r1.25\r", nullptr},
        {"N\r", nullptr},    {"-2\r.5\r-1\r1\r", nullptr},
        {"Y\r", nullptr},    {"100\r200\rY\r", nullptr},
        {"5\r", nullptr},    {"Y\r", nullptr},
    };
    EXPECT_EQ(run_with(stages, [] { return run_set_plot(FRAC_MANDELBROT); }), 0);
    ASSERT_EQ(waits.size(), stages.size());
    EXPECT_NE(line_of(waits[0], 0).find("SETUP for a Mandelbrot Set plot"), std::string::npos)
        << waits[0].screen;
    EXPECT_NE(line_of(waits[1], 6).find("P, Q Maximum and Minimum Selection"), std::string::npos)
        << waits[1].screen;
    const char* prompts[] = {"Enter P_MIN:", "Enter P_MAX:", "Enter Q_MIN:", "Enter Q_MAX:"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(inner(waits[1], 8 + 2 * i), prompts[i]) << waits[1].screen;
        EXPECT_EQ(inner(waits[3], 8 + 2 * i), prompts[i]) << waits[3].screen;
    }
    // Window 2 confirms the first region, which N then rejects. The limits checked at the end, -2
    // to 0.5 and -1 to 1, are those of the second entry.
    EXPECT_EQ(inner(waits[2], 6), "The following are the P and Q limits chosen:") << waits[2].screen;
    EXPECT_EQ(inner(waits[2], 8), "              P_MIN = -2.5000000000") << waits[2].screen;
    EXPECT_EQ(inner(waits[2], 10), "              P_MAX = 1.0000000000") << waits[2].screen;
    EXPECT_EQ(inner(waits[2], 12), "              Q_MIN = -1.2500000000") << waits[2].screen;
    EXPECT_EQ(inner(waits[2], 14), "              Q_MAX = 1.2500000000") << waits[2].screen;
    // After the region come M and K: no constant is asked for.
    EXPECT_NE(line_of(waits[5], 5).find("M & K parameter selection"), std::string::npos) << waits[5].screen;
    EXPECT_EQ(inner(waits[7], 9), "This plot will be done in 640 X 350 resolution") << waits[7].screen;
    EXPECT_EQ(inner(waits[7], 10), "  (Requires EGA Card)") << waits[7].screen;

    // The region goes into fields of its own, apart from the X and Y limits that the Julia set-up
    // fills.
    EXPECT_EQ(g_plot.P_MIN, -2.0);
    EXPECT_EQ(g_plot.P_MAX, 0.5);
    EXPECT_EQ(g_plot.Q_MIN, -1.0);
    EXPECT_EQ(g_plot.Q_MAX, 1.0);
    EXPECT_EQ(g_plot.X_MIN, 7.0) << "the Julia region stays as it was";
    EXPECT_EQ(g_plot.P, 3.0);
    EXPECT_EQ(g_plot.K, 200);
    EXPECT_EQ(g_video.VIDEO_MODE, 16);
    EXPECT_EQ(g_plot.LAST_COL, 639);
}

struct ModeTableCase {
    int choice;
    int16_t mode;
    double h_res, v_res;
    int16_t last_col;
    const char* line;
    bool ega;
};
// The resolution line does not tell choice 1 from 3 or 2 from 4; the EGA remark and the mode
// number do. last_col is the number of columns less one.
const ModeTableCase MODE_TABLE_CASES[] = {
    {1, 4, 320.0, 200.0, 319, "This plot will be done in 320 X 200 resolution", false},
    {2, 6, 640.0, 200.0, 639, "This plot will be done in 640 X 200 resolution", false},
    {3, 13, 320.0, 200.0, 319, "This plot will be done in 320 X 200 resolution", true},
    {4, 14, 640.0, 200.0, 639, "This plot will be done in 640 X 200 resolution", true},
    {5, 16, 640.0, 350.0, 639, "This plot will be done in 640 X 350 resolution", true},
};

class ModeTable : public SetupScenario, public ::testing::WithParamInterface<ModeTableCase> {};

TEST_P(ModeTable, Each) {
    const ModeTableCase& c = GetParam();
    std::string keys       = mandelbrot_setup_keys(c.choice);
    // Cuts off Y and Enter, so that the program stops at the confirmation and waits[1] records it.
    // The second stage then gives the two keys.
    keys.resize(keys.size() - 2);  // the last confirmation comes in its own stage
    EXPECT_EQ(run_with({{keys, nullptr}, {"Y\r", nullptr}}, [] { return run_set_plot(FRAC_MANDELBROT); }), 0);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(inner(waits[1], 9), c.line) << "choice " << c.choice << "\n" << waits[1].screen;
    // An empty row is required where no EGA card is needed, so a remark shown in mode 4 or 6 fails
    // as well.
    EXPECT_EQ(inner(waits[1], 10), c.ega ? "  (Requires EGA Card)" : "") << "choice " << c.choice;
    EXPECT_EQ(g_video.VIDEO_MODE, c.mode) << "choice " << c.choice;
    EXPECT_EQ(g_plot.H_RES, c.h_res) << "choice " << c.choice;
    EXPECT_EQ(g_plot.V_RES, c.v_res) << "choice " << c.choice;
    EXPECT_EQ(g_plot.LAST_COL, c.last_col) << "choice " << c.choice;
}
INSTANTIATE_TEST_SUITE_P(SetupScenario, ModeTable, ::testing::ValuesIn(MODE_TABLE_CASES));

struct WrongModeChoiceEndsTheProgramCase {
    const char* typed;
    const char* number;
};
// 0 and 6 lie just outside the range 1 to 5, 9 is the largest single digit, and an empty field
// reads as 0.
const WrongModeChoiceEndsTheProgramCase WRONG_MODE_CHOICE_ENDS_THE_PROGRAM_CASES[] = {
    {"0", "0"}, {"6", "6"}, {"9", "9"}, {"", "0"}};

class WrongModeChoiceEndsTheProgram
    : public SetupScenario,
      public ::testing::WithParamInterface<WrongModeChoiceEndsTheProgramCase> {};

TEST_P(WrongModeChoiceEndsTheProgram, Each) {
    const WrongModeChoiceEndsTheProgramCase& c = GetParam();
    std::string keys                           = "2\rJBAR\r" + mandelbrot_setup_keys(1);
    // Drops the mode choice with its Enter and the confirmation with its Enter, two characters
    // each, so the keys end at the mode question.
    keys.resize(keys.size() - 4);  // up to the mode choice
    keys += c.typed;
    keys += "\r";
    // One stage is enough: the wrong choice ends the program with status 1, and no further keys
    // are asked for.
    int status = run_program({{keys, nullptr}});
    EXPECT_EQ(status, 1) << "choice \"" << c.typed << "\"";
    // The fixed part of the message ends with a line break and an opening quote, so the text right
    // after it is the content of the choice field.
    const std::string head =
        std::string("\nTERMINAL ERROR: Invalid USE_MODE assigned (0) -- ") + c.number + "\n\"";
    size_t at = g_pc.console_out.find(head);
    // Without the message the position would be npos, and the substr below would start from a
    // meaningless offset.
    ASSERT_NE(at, std::string::npos) << "choice \"" << c.typed << "\": " << g_pc.console_out;
    std::string rest = g_pc.console_out.substr(at + head.size());
    size_t quote     = rest.find('"');
    ASSERT_NE(quote, std::string::npos);
    // Everything up to the closing quote, blanks included, since the padding is part of what is
    // checked.
    std::string field = rest.substr(0, quote);
    EXPECT_EQ(field.size(), 79u) << "the choice buffer as the field left it";
    // A typed digit stands in the last of the 79 positions, index 78, with blanks before it. With
    // nothing typed the field is all blanks and the search gives npos.
    EXPECT_EQ(field.find_first_not_of(' '), *c.typed ? 78u : std::string::npos) << "\"" << field << "\"";
    EXPECT_EQ(rest.substr(quote), "\"\n\n\n") << "choice \"" << c.typed << "\"";
    // The file name was given before the set-up, but the program ends before there is a picture to
    // save under it.
    EXPECT_TRUE(files().empty());
}
INSTANTIATE_TEST_SUITE_P(SetupScenario, WrongModeChoiceEndsTheProgram,
                         ::testing::ValuesIn(WRONG_MODE_CHOICE_ENDS_THE_PROGRAM_CASES));

}  // namespace
