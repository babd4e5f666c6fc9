// A plot from the menu to the picture file: a normal end, a stop with q, an abort with ESC, the
// file-name rules at saving and a save that fails.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "app/plot.h"
#include "engine/engine.h"
#include "console/console.h"
#include "graphics/graphics.h"

namespace {

// Drives the whole program with scripted keys and checks the screens it stops at and the picture
// file it leaves. A scenario is a list of stages; when the program waits for a key, that moment is
// recorded in waits, the stage's hook runs, and then the stage's keys are given, so waits[k] and
// hook k show the state before keys k act. Error messages shown for a time are recorded apart, in
// pauses. The two header readers pick limits and integers out of the saved bytes.
double header_double(const std::vector<uint8_t>& f, int index) {
    double d;
    std::memcpy(&d, f.data() + 8 * index, 8);
    return d;
}

// The cast to 16 bits restores the sign: FE FF is 65534 before it and -2 after. Index 0 is the
// width, 1 the height and 2 the mode.
int header_int(const std::vector<uint8_t>& f, int index) {
    return static_cast<int16_t>(f[32 + 2 * index] | (f[33 + 2 * index] << 8));
}

// True as soon as one overlay cell is set, which is how a test sees that a text window still
// covers part of the picture.
bool any_overlay() {
    for (bool b : g_pc.overlay) {
        if (b) {
            return true;
        }
    }
    return false;
}

using PlotScenario = AppScenario;

TEST_F(PlotScenario, JuliaPlotRunsToItsEndSavesAndViews) {
    std::vector<std::vector<uint8_t>> plane;  // the screen when the viewing starts
    // No q follows the set-up keys, so the plot computes to its last column, and the next wait for
    // a key is the viewing.
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"JBAR.PIC\r" + julia_setup_keys(1), nullptr},
        {"\x1b",
         [&] {
             plane.assign(200, std::vector<uint8_t>(320));
             for (int y = 0; y < 200; ++y) {
                 for (int x = 0; x < 320; ++x) {
                     // The copy is taken before ESC is given, because going back to text mode ends
                     // the picture on the screen.
                     plane[y][x] = g_pc.plane[y][x];
                 }
             }
         }},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    // One wait per stage. A different number means the keys and screens have slipped against each
    // other, and the indexes below would point at the wrong moments.
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_EQ(waits[2].video_mode, 4) << "viewing in the plot's mode";
    EXPECT_EQ(waits[3].video_mode, 3) << "text mode back";
    EXPECT_TRUE(shows(waits[3], "Do you want to:")) << waits[3].screen;
    EXPECT_EQ(g_pc.cga_palette, 1);
    EXPECT_EQ(g_pc.cga_background, 0);

    EXPECT_EQ(files(), (std::vector<std::string>{"JBAR.PIC"}));
    std::vector<uint8_t> f = read_file("JBAR.PIC");
    ASSERT_EQ(f.size(), 64038u);
    EXPECT_EQ(header_double(f, 0), -2.0);
    EXPECT_EQ(header_double(f, 1), 2.0);
    EXPECT_EQ(header_double(f, 2), -2.0);
    EXPECT_EQ(header_double(f, 3), 2.0);
    EXPECT_EQ(header_int(f, 0), 320);
    EXPECT_EQ(header_int(f, 1), 200);
    EXPECT_EQ(header_int(f, 2), 4);
    // The file holds the screen as it stood when the computation ended, column by column.
    int mismatches = 0;
    int colours[4] = {0, 0, 0, 0};
    for (int x = 0; x < 320; ++x) {
        for (int y = 0; y < 200; ++y) {
            // The screen is indexed by row first and the file by column first: x = 2, y = 5 is
            // plane[5][2] but byte 38 + 400 + 5 = 443.
            uint8_t b = f[38 + x * 200 + y];
            mismatches += b != plane[y][x] + 32;
            // Keeps the index within the four counters. A larger value would already have to match
            // the file or count as a mismatch.
            if (plane[y][x] < 4) {
                ++colours[plane[y][x]];
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(colours[0], 0) << "some points stay inside";
    EXPECT_GT(colours[1] + colours[2] + colours[3], 0) << "some points escape";
}

TEST_F(PlotScenario, MandelbrotFileHoldsTheParameterRegion) {
    // The q typed ahead cuts the computation short, but the file must still have its full size and
    // a complete header.
    std::vector<Stage> stages = {
        {"2\r", nullptr},
        {"MAND.PIC\r" + mandelbrot_setup_keys(2) + "q", nullptr},
        {"\r", nullptr},  // Enter leaves the viewing too
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    EXPECT_EQ(waits[2].video_mode, 6);
    std::vector<uint8_t> f = read_file("MAND.PIC");
    ASSERT_EQ(f.size(), 128038u);
    // For this kind of plot the four limits are the P and Q bounds from the set-up, in the order
    // minimum, maximum, minimum, maximum.
    EXPECT_EQ(header_double(f, 0), -2.0);
    EXPECT_EQ(header_double(f, 1), 1.0);
    EXPECT_EQ(header_double(f, 2), -1.0);
    EXPECT_EQ(header_double(f, 3), 1.0);
    EXPECT_EQ(header_int(f, 0), 640);
    EXPECT_EQ(header_int(f, 1), 200);
    EXPECT_EQ(header_int(f, 2), 6);
}

// "q" typed ahead is waiting at the first column check: column 0 is drawn, the rest stay 0.
class StopWithQSavesTheWholePicture : public PlotScenario,
                                      public ::testing::WithParamInterface<const char*> {};

// The set-up region makes every pixel escape with a non-zero colour. Otherwise a computed pixel of
// colour 0 could not be told from one that was not reached.
TEST_P(StopWithQSavesTheWholePicture, Each) {
    const char* q             = GetParam();
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {std::string("JBAR.PIC\r") + escaping_setup_keys(1) + q, nullptr},
        {"\n", nullptr},  // line feed leaves the viewing
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0) << q;
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_EQ(waits[2].video_mode, 4) << "viewing follows a stop with " << q;
    std::vector<uint8_t> f = read_file("JBAR.PIC");
    ASSERT_EQ(f.size(), 64038u) << q;
    int column0 = 0;
    int others  = 0;
    for (int x = 0; x < 320; ++x) {
        for (int y = 0; y < 200; ++y) {
            // A byte of 32 is colour 0. The conditional below chooses the counter to add to, so
            // column 0 must reach 200 and the other 319 columns together 0.
            uint8_t b = f[38 + x * 200 + y];
            (x == 0 ? column0 : others) += b != 32;
        }
    }
    EXPECT_EQ(column0, 200) << "column 0 computed (every pixel escapes)";
    EXPECT_EQ(others, 0) << "the columns not computed are colour 0";
}
INSTANTIATE_TEST_SUITE_P(PlotScenario, StopWithQSavesTheWholePicture, ::testing::Values("q", "Q"));

// The last Y of the set-up dialogs hands the picture to the fast engine's threads, which compute
// it while that window closes, before the graphics mode is set; the plot takes it over (or drops
// it when a setting changed in between) and leaves the screen and the settings exactly as the
// reference computation does, a stop typed ahead included.
struct AheadCase {
    const char* what;
    int frac_mode;
    std::string keys;  // the set-up dialogs' answers and what is typed ahead of the plot
    std::string more;  // typed when those are used up (none when empty)
    bool change_k;     // K changes between the dialogs and the plot
    int64_t adopted, dropped;
    bool warm = false;  // the kernel is warmed once the degree is chosen, as on a page
};

class PictureHandedAhead : public PlotScenario, public ::testing::WithParamInterface<AheadCase> {
protected:
    struct Run {
        int result = -1;
        EnginePrefetchFigures after_setup{}, after_plot{};
        int mode_after_setup = -1;
        std::vector<uint8_t> plane;
        PlotSettings plot{};
    };
    Run plot(PlotEngine engine) {
        test_reset_all();
        g_pc.frontend      = &staged_frontend();
        g_engine.engine    = engine;
        const AheadCase& c = GetParam();
        engine_set_warming(c.warm);
        Run r;
        std::vector<Stage> stages = {{c.keys, nullptr}};
        if (!c.more.empty()) stages.push_back({c.more, nullptr});
        run_with(stages, [&] {
            win_init(0);
            set_plot(c.frac_mode);
            r.after_setup      = engine_prefetch_figures();
            r.mode_after_setup = g_pc.video_mode;
            if (c.change_k) g_plot.K = 13;
            r.result     = plot_compute(c.frac_mode);
            r.after_plot = engine_prefetch_figures();
            return 0;
        });
        r.plane.assign(&g_pc.plane[0][0], &g_pc.plane[0][0] + sizeof g_pc.plane);
        r.plot = g_plot;
        return r;
    }
};

TEST_P(PictureHandedAhead, Each) {
    const AheadCase& c = GetParam();
    const Run want     = plot(ENGINE_REFERENCE);
    EXPECT_EQ(0, want.after_plot.started) << "never with the reference";
    const Run got  = plot(ENGINE_FAST);
    const int warm = c.warm ? 1 : 0;
    EXPECT_EQ(1 + warm, got.after_setup.started) << "started by the last Y (and the warming first)";
    EXPECT_EQ(warm, got.after_setup.warming);
    EXPECT_EQ(warm, got.after_setup.dropped) << "the warming stopped by the picture";
    EXPECT_EQ(0, got.after_setup.adopted);
    EXPECT_EQ(3, got.mode_after_setup) << "started while the text mode is still on";
    EXPECT_EQ(c.adopted, got.after_plot.adopted);
    EXPECT_EQ(c.dropped + warm, got.after_plot.dropped);
    EXPECT_EQ(want.result, got.result);
    EXPECT_TRUE(want.plane == got.plane) << "the screen";
    EXPECT_EQ(0, std::memcmp(&want.plot, &got.plot, sizeof want.plot)) << "the plot settings";
}

INSTANTIATE_TEST_SUITE_P(
    PlotScenario, PictureHandedAhead,
    ::testing::Values(
        AheadCase{"julia", FRAC_JULIA, julia_setup_keys(5, 60), "", false, 1, 0},
        AheadCase{"mandelbrot", FRAC_MANDELBROT, mandelbrot_setup_keys(3, 200), "", false, 1, 0},
        AheadCase{"stopped at once with q", FRAC_JULIA, julia_setup_keys(4, 30) + "q", "", false, 1, 0},
        AheadCase{"stopped at once with ESC", FRAC_MANDELBROT, mandelbrot_setup_keys(5) + "\x1b", "", false,
                  1, 0},
        // ESC and N at the last confirmation: the step again, nothing handed ahead
        // until its Y.
        AheadCase{"ESC, then N, at the last confirmation", FRAC_MANDELBROT,
                  "2\rY\r-2\r1\r-1\r1\rY\r100\r40\rY\r5\r\x1b", "5\rN\r5\rY\r", false, 1, 0},
        AheadCase{"K changed before the plot", FRAC_JULIA, julia_setup_keys(5, 60), "", true, 0, 1},
        // The kernel warmed on a small picture of its own once the degree is chosen leaves no
        // trace: the picture is handed ahead and drawn as without it.
        AheadCase{"julia warmed", FRAC_JULIA, julia_setup_keys(5, 60), "", false, 1, 0, true},
        AheadCase{"mandelbrot warmed", FRAC_MANDELBROT, mandelbrot_setup_keys(3, 200), "", false, 1, 0, true},
        AheadCase{"julia of degree 7 warmed, K changed", FRAC_JULIA,
                  "7\rY\r" + julia_setup_keys(5, 60).substr(4), "", true, 0, 1, true}),
    [](const ::testing::TestParamInfo<AheadCase>& case_info) {
        std::string name;
        for (const char* p = case_info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST_F(PlotScenario, EscDuringThePlotWritesNothing) {
    // Three stages are enough here: after ESC the program skips both the save and the viewing, and
    // its next wait is the menu in text mode.
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"JBAR.PIC\r" + julia_setup_keys(1) + "\x1b", nullptr},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[2].video_mode, 3);
    EXPECT_TRUE(shows(waits[2], "Do you want to:")) << waits[2].screen;
    EXPECT_TRUE(files().empty());
}

// A name typed in the name positions only, or with the extension in its own positions.
struct FieldTextBecomesTheFileNameCase {
    const char* typed;
    const char* file;
};
// The field has eight name positions and three for the extension. In the second case JBAR and four
// blanks fill the name, so PIC lands in the extension; in the last one the dot jumps there early.
// With a blank extension the file name has no dot.
const FieldTextBecomesTheFileNameCase FIELD_TEXT_BECOMES_THE_FILE_NAME_CASES[] = {
    {"JBAR\r", "JBAR"},
    {"JBAR    PIC\r", "JBAR.PIC"},
    {"jbar.pic\r", "JBAR.PIC"},  // the picture turns letters to capitals
    {"AB.C\r", "AB.C"},
};

class FieldTextBecomesTheFileName : public PlotScenario,
                                    public ::testing::WithParamInterface<FieldTextBecomesTheFileNameCase> {};

TEST_P(FieldTextBecomesTheFileName, Each) {
    // The q after the set-up keys stops the plot early, since just the name of the saved file
    // matters here.
    const FieldTextBecomesTheFileNameCase& c = GetParam();
    EXPECT_EQ(run_program({{"1\r", nullptr},
                           {c.typed + julia_setup_keys(1) + "q", nullptr},
                           {"\x1b", nullptr},
                           {"q\r", nullptr}}),
              0);
    EXPECT_EQ(files(), (std::vector<std::string>{c.file})) << c.typed;
}
INSTANTIATE_TEST_SUITE_P(PlotScenario, FieldTextBecomesTheFileName,
                         ::testing::ValuesIn(FIELD_TEXT_BECOMES_THE_FILE_NAME_CASES));

// DOS names ignore case: a file that differs only in case is replaced under its own name.
TEST_F(PlotScenario, SaveReplacesAFileThatDiffersOnlyInCase) {
    // Three bytes under the lower-case name. Afterwards there must be a single entry, with the old
    // spelling and the new 64038 bytes, not a second JBAR.PIC beside it.
    write_file("jbar.pic", {'o', 'l', 'd'});
    EXPECT_EQ(run_program({{"1\r", nullptr},
                           {"JBAR.PIC\r" + julia_setup_keys(1) + "q", nullptr},
                           {"\x1b", nullptr},
                           {"q\r", nullptr}}),
              0);
    EXPECT_EQ(files(), (std::vector<std::string>{"jbar.pic"}));
    EXPECT_EQ(read_file("jbar.pic").size(), 64038u);
}

TEST_F(PlotScenario, FailedSaveKeepsTheEarlierFileAndViewingGoesOn) {
    // Seven recognisable bytes, so an earlier file that was cut, replaced or partly overwritten
    // cannot pass the comparison at the end.
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    write_file("JBAR.PIC", earlier);
    // The budget is set while the program waits for the file name. The 1000 bytes take the header
    // and 962 pixels, so the save breaks off in the middle of the picture.
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"JBAR.PIC\r" + julia_setup_keys(1) + "q", [] { g_pc.write_budget = 1000; }},  // the disk fills up
        {"P", nullptr},
        {"\x1b", nullptr},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].video_mode, 4) << "told over the picture";
    EXPECT_TRUE(shows(pauses[0], "Error Message")) << pauses[0].screen;
    EXPECT_TRUE(shows(pauses[0], "Error writing picture file (JBAR.PIC)")) << pauses[0].screen;
    // The error message is a timed pause and not a wait, so the five stages still give five waits.
    ASSERT_EQ(waits.size(), 5u);
    EXPECT_EQ(waits[2].video_mode, 4) << "viewing goes on";
    // A plot starts with palette 1, so 0 proves that the P typed after the error reached the
    // viewing.
    EXPECT_EQ(g_pc.cga_palette, 0) << "the viewing command was carried out";
    EXPECT_EQ(files(), (std::vector<std::string>{"JBAR.PIC"})) << "no partial file left";
    EXPECT_EQ(read_file("JBAR.PIC"), earlier);
}

TEST_F(PlotScenario, SaveOverADirectoryIsToldAndTheDirectoryStays) {
    // A directory under the chosen name cannot be replaced by a file, which makes the save fail
    // without any limit on writes.
    std::filesystem::create_directory(dir() / "JBAR.PIC");
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"JBAR.PIC\r" + julia_setup_keys(1) + "q", nullptr},
        {"\x1b", [] { EXPECT_FALSE(any_overlay()) << "the picture shows whole again"; }},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_TRUE(shows(pauses[0], "Error writing picture file (JBAR.PIC)")) << pauses[0].screen;
    EXPECT_TRUE(std::filesystem::is_directory(dir() / "JBAR.PIC"));
    // The directory is the one entry left, so the failed save has cleared away what it may have
    // written beside it.
    EXPECT_EQ(files(), (std::vector<std::string>{"JBAR.PIC"}));
}

// BACKGROUND carries over to the next plot in mode 4; PALETTE starts at 1 on every plot.
TEST_F(PlotScenario, BackgroundCarriesOverPaletteDoesNot) {
    // -1 is not a value the test expects from the adapter, so it remains visible if the hook does
    // not run.
    int palette_seen          = -1;
    int background_seen       = -1;
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"A.PIC\r" + julia_setup_keys(1) + "q", nullptr},
        {"BBBP\x1b", nullptr},  // background 3, palette 0
        {"1\r", nullptr},
        {"B.PIC\r" + julia_setup_keys(1) + "q", nullptr},
        {"\x1b",
         [&] {
             palette_seen    = g_pc.cga_palette;
             background_seen = g_pc.cga_background;
         }},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    // P in the first viewing turned the palette from 1 to 0, and the second plot must set 1 again.
    // Three presses of B took the background from 0 to 3, and that has to last.
    EXPECT_EQ(palette_seen, 1);
    EXPECT_EQ(background_seen, 3);
}

// A plot in modes 6, 13, 14 and 16 leaves the adapter's palette and background alone; the
// background changed while viewing it shows at the next plot in mode 4.
class OnlyModeFourPlotsReachThePaletteAndBackground : public PlotScenario,
                                                      public ::testing::WithParamInterface<int> {};

TEST_P(OnlyModeFourPlotsReachThePaletteAndBackground, Each) {
    const int choice          = GetParam();
    // 0 and 9 differ from the 1 and 0 that a first plot in mode 4 would set, so a plot that
    // touched the adapter would be noticed.
    g_pc.cga_palette          = 0;
    g_pc.cga_background       = 9;
    int palette_seen          = -1;
    int background_seen       = -1;
    int next_palette          = -1;
    int next_background       = -1;
    // The first hook reads the adapter before the two presses of B are given, so it sees the
    // effect of the plot alone. The second reads it when the plot in mode 4 is on view.
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"A.PIC\r" + julia_setup_keys(choice) + "q", nullptr},
        {"BB\x1b",
         [&] {
             palette_seen    = g_pc.cga_palette;
             background_seen = g_pc.cga_background;
         }},
        {"1\r", nullptr},
        {"B.PIC\r" + julia_setup_keys(1) + "q", nullptr},
        {"\x1b",
         [&] {
             next_palette    = g_pc.cga_palette;
             next_background = g_pc.cga_background;
         }},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0) << "choice " << choice;
    EXPECT_EQ(palette_seen, 0) << "choice " << choice;
    EXPECT_EQ(background_seen, 9) << "choice " << choice;
    EXPECT_EQ(next_palette, 1) << "choice " << choice;
    // The presses of B are remembered although the earlier mode did not show them: 0 becomes 2,
    // and the next plot in mode 4 brings it to the adapter.
    EXPECT_EQ(next_background, 2) << "two presses in the earlier picture, choice " << choice;
}
// Choices 2 to 5 are modes 6, 13, 14 and 16; choice 1 is mode 4 and is left out.
INSTANTIATE_TEST_SUITE_P(PlotScenario, OnlyModeFourPlotsReachThePaletteAndBackground,
                         ::testing::Values(2, 3, 4, 5));

// The picture file is written before the viewing: blanked columns and marks reach the screen only.
TEST_F(PlotScenario, ViewingCommandsNeverReachTheFile) {
    int blanked_on_screen     = -1;
    // The escaping region gives colour 2 all over, so a zero on the screen can only come from the
    // commands.
    std::vector<Stage> stages = {
        {"1\r", nullptr},
        {"V.PIC\r" + escaping_setup_keys(1), nullptr},
        {"CCH", nullptr},
        {"\x1b",
         [&] {
             // Two presses of C blank columns 1 and 3, and H puts a mark at row 4 of column 0. One
             // pixel of each is looked at, hence the expected sum of 3.
             blanked_on_screen = (g_pc.plane[0][1] == 0) + (g_pc.plane[0][3] == 0) + (g_pc.plane[4][0] == 0);
         }},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    EXPECT_EQ(blanked_on_screen, 3);
    std::vector<uint8_t> f = read_file("V.PIC");
    // Must stop the test on a wrong size: the count below starts 38 bytes into the vector, which a
    // shorter one would not have.
    ASSERT_EQ(f.size(), 64038u);
    // Colour 2 is stored as 34, and 320 * 200 = 64000 such bytes leave no room for a blanked or
    // marked pixel.
    EXPECT_EQ(std::count(f.begin() + 38, f.end(), static_cast<uint8_t>(32 + 2)), 64000)
        << "every pixel as computed";
}

}  // namespace
