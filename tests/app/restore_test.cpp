// Loading a previous picture: the mode from the size and the answer, refused files with their
// messages and pause, an untouched name, DOS-style case-blind names, files that cannot be read.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "console/console.h"
#include "graphics/graphics.h"

namespace {

// Builds picture files on disk and has the program load them through its restore dialog, answering
// the EGA question first and the file name second. A good file leads to a viewing that is compared
// pixel by pixel with the generating pattern; a refused one leads to a timed message and the name
// question again. The colours used here, 0 to 3, are stored as bytes 32 to 35. Stages, waits and
// pauses carry the script and the recorded screens, and waits[k] shows the screen before the keys
// of stage k.
uint8_t pattern(int x, int y) { return static_cast<uint8_t>(32 + (x + 2 * y) % 4); }

// Runs through the whole byte range: (0, 0) gives 0, below the colours, and (36, 0) gives 252, far
// above them.
uint8_t wild(int x, int y) {
    return static_cast<uint8_t>((x * 7 + y * 13) % 256);  // bytes far outside 32 to 47
}

using RestoreScenario = AppScenario;

struct ModeFromSizeAndAnswerCase {
    int columns, rows;
    int16_t header_mode;  // never consulted
    const char* answer;
    int mode;
    int16_t last_col;
};
// The first four rows put the mode of the other answer into the header, so a loader that trusted
// the header would fail them. At 640 x 350 both answers give mode 16, and an empty answer counts
// as no.
const ModeFromSizeAndAnswerCase MODE_FROM_SIZE_AND_ANSWER_CASES[] = {
    {320, 200, 13, "N\r", 4, 319}, {320, 200, 4, "Y\r", 13, 319},  {640, 200, 14, "n\r", 6, 639},
    {640, 200, 6, "y\r", 14, 639}, {640, 350, 16, "N\r", 16, 639}, {640, 350, 16, "Y\r", 16, 639},
    {320, 200, 4, "\r", 4, 319},
};

class ModeFromSizeAndAnswer : public RestoreScenario,
                              public ::testing::WithParamInterface<ModeFromSizeAndAnswerCase> {};

TEST_P(ModeFromSizeAndAnswer, Each) {
    const ModeFromSizeAndAnswerCase& c = GetParam();
    write_file("PICT.PIC", picture_file(c.columns, c.rows, c.header_mode, pattern));
    // Values a load must not leave standing: the checks below expect 0, 0 and 1 in their place.
    g_plot.BLANK_COL          = 11;
    g_video.BACKGROUND        = 7;
    g_video.PALETTE           = 0;
    bool drawn                = false;
    std::vector<Stage> stages = {
        {"3\r", nullptr},
        {c.answer, nullptr},
        {"PICT.PIC\r", nullptr},
        {"\x1b",
         [&] {
             // Set to true here and back to false by one wrong pixel. If the hook does not run it
             // stays false, so a missing viewing fails too.
             drawn = true;
             // The adapter keeps the bits its mode has: one in mode 6, two in mode 4.
             const int bits = c.mode == 6 ? 1 : c.mode == 4 ? 3 : 15;
             for (int x = 0; x < c.columns; ++x) {
                 for (int y = 0; y < c.rows; ++y) {
                     // Colour 3 shows as 3 in mode 4 but as 3 & 1 = 1 in mode 6, where colour 2
                     // becomes 0.
                     if (g_pc.plane[y][x] != ((pattern(x, y) - 32) & bits)) {
                         drawn = false;
                     }
                 }
             }
         }},
        {"q\r", nullptr},
    };
    EXPECT_EQ(run_program(stages), 0);
    // The indexes stand for menu, EGA question, file name, viewing and menu again, so the count
    // has to be right before they are used.
    ASSERT_EQ(waits.size(), 5u);
    std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows) + " answer " + c.answer;
    EXPECT_NE(line_of(waits[1], 0).find("Restore Previous Plot"), std::string::npos) << waits[1].screen;
    EXPECT_NE(line_of(waits[1], 8).find("Plot Type"), std::string::npos) << waits[1].screen;
    EXPECT_NE(line_of(waits[1], 9).find("Is this an EGA plot (Y or N)? "), std::string::npos)
        << waits[1].screen;
    // The name is asked for after the EGA answer, so the mode can be settled only once the file's
    // size is known.
    EXPECT_NE(line_of(waits[2], 6).find("Filename selection"), std::string::npos) << waits[2].screen;
    EXPECT_NE(line_of(waits[2], 8).find("Enter filename to load:         .   "), std::string::npos)
        << waits[2].screen;
    EXPECT_EQ(waits[3].video_mode, c.mode) << what;
    EXPECT_TRUE(drawn) << what;
    EXPECT_EQ(waits[4].video_mode, 3) << what;
    EXPECT_TRUE(shows(waits[4], "Do you want to:")) << waits[4].screen;
    // The last column follows from the mode that was chosen: 319 for 320 columns, 639 for 640.
    EXPECT_EQ(g_plot.LAST_COL, c.last_col) << what;
    EXPECT_EQ(g_plot.BLANK_COL, 0) << what;
    EXPECT_EQ(g_video.PALETTE, 1) << what;
    EXPECT_EQ(g_video.BACKGROUND, 0) << what;
    // The adapter's palette and background are compared in mode 4 alone; for the other modes the
    // test checks the program's own variables.
    if (c.mode == 4) {
        EXPECT_EQ(g_pc.cga_palette, 1) << what;
        EXPECT_EQ(g_pc.cga_background, 0) << what;
    }
    EXPECT_TRUE(pauses.empty()) << what;
}
INSTANTIATE_TEST_SUITE_P(RestoreScenario, ModeFromSizeAndAnswer,
                         ::testing::ValuesIn(MODE_FROM_SIZE_AND_ANSWER_CASES));

// After a load the blank-column and mark commands reach the loaded picture's last row.
TEST_F(RestoreScenario, ViewingCommandsWorkOnALoadedPicture) {
    // One colour for the whole picture, and not 0, so that each zero found later was put there by
    // a command.
    write_file("TALL.PIC", picture_file(640, 350, 16, [](int, int) -> uint8_t { return 32 + 9; }));
    int col1_blank            = -1;
    int last_mark             = -1;
    std::vector<Stage> stages = {{"3\r", nullptr},
                                 {"N\r", nullptr},
                                 {"TALL.PIC\r", nullptr},
                                 {"CH", nullptr},
                                 {"\x1b",
                                  [&] {
                                      col1_blank = 0;
                                      for (int y = 0; y < 350; ++y) {
                                          // Counts the blank rows of column 1. The expected 350
                                          // shows that the command uses the height of the loaded
                                          // picture and does not stop at row 200.
                                          col1_blank += g_pc.plane[y][1] == 0;
                                      }
                                      // Marks are expected in the last row, 349, and at row 344 of
                                      // column 25, while row 348 of column 0 must keep its colour:
                                      // it is a mark and not a blanked column.
                                      last_mark = g_pc.plane[349][0] == 0 && g_pc.plane[344][25] == 0 &&
                                                  g_pc.plane[348][0] != 0;
                                  }},
                                 {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    EXPECT_EQ(col1_blank, 350);
    EXPECT_EQ(last_mark, 1);
}

struct RefusedFilesAreToldAndAskedAgainCase {
    const char* on_disk;
    size_t size;
    const char* typed;
    const char* message;
};
// The first three rows fail by size: one byte short, one too many, and empty. In the others the
// file on disk has a valid size and the typed name is at fault: another name, a missing extension
// that is not filled in, a wildcard that is not expanded, and a blank inside the name.
const RefusedFilesAreToldAndAskedAgainCase REFUSED_FILES_ARE_TOLD_AND_ASKED_AGAIN_CASES[] = {
    {"PICT.PIC", 64037, "PICT.PIC\r", "Improper filesize for file (PICT.PIC)"},
    {"PICT.PIC", 64039, "PICT.PIC\r", "Improper filesize for file (PICT.PIC)"},
    {"PICT.PIC", 0, "PICT.PIC\r", "Improper filesize for file (PICT.PIC)"},
    {"PICT.PIC", 64038, "NOPE.PIC\r", "Error opening filename (NOPE.PIC)"},
    {"PICT.PIC", 64038, "PICT\r", "Error opening filename (PICT)"},
    {"PICT.PIC", 64038, "A*B.PIC\r", "Error opening filename (A*B.PIC)"},
    {"PICT.PIC", 64038, "A B\r", "Error opening filename (A B)"},
};

class RefusedFilesAreToldAndAskedAgain
    : public RestoreScenario,
      public ::testing::WithParamInterface<RefusedFilesAreToldAndAskedAgainCase> {};

TEST_P(RefusedFilesAreToldAndAskedAgain, Each) {
    const RefusedFilesAreToldAndAskedAgainCase& c = GetParam();
    write_file(c.on_disk, std::vector<uint8_t>(c.size, 32));
    // The fourth stage is a bare Enter at the repeated name question, which is the way out to the
    // menu.
    std::vector<Stage> stages = {
        {"3\r", nullptr}, {"N\r", nullptr}, {c.typed, nullptr}, {"\r", nullptr}, {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0) << c.typed;
    ASSERT_EQ(pauses.size(), 1u) << c.typed;
    const Seen& p = pauses[0];
    EXPECT_EQ(p.pause_us, 3001u * 600u);
    EXPECT_NE(line_of(p, 20).find("Error Message"), std::string::npos) << p.screen;
    // Reads as many cells as the message is long, starting at column 1 of row 21, so text after it
    // is not compared.
    EXPECT_EQ(cells(p, 21, 1, std::string(c.message).size()), c.message) << p.screen;
    ASSERT_EQ(waits.size(), 5u);
    EXPECT_TRUE(shows(waits[3], "Enter filename to load:")) << "asked again\n" << waits[3].screen;
    EXPECT_FALSE(shows(waits[3], "Error Message")) << waits[3].screen;
    EXPECT_TRUE(shows(waits[4], "Do you want to:")) << "an untouched name goes back to the menu";
    for (const Seen& w : waits) {
        EXPECT_EQ(w.video_mode, 3) << "the display mode is never touched, " << c.typed;
    }
    // The same number of open windows as at the first menu: neither the refusal nor the way out
    // leaves a dialog open.
    EXPECT_EQ(waits[4].open_windows, waits[0].open_windows);
}
INSTANTIATE_TEST_SUITE_P(RestoreScenario, RefusedFilesAreToldAndAskedAgain,
                         ::testing::ValuesIn(REFUSED_FILES_ARE_TOLD_AND_ASKED_AGAIN_CASES));

class NoNameGoesBackToTheMenu : public RestoreScenario, public ::testing::WithParamInterface<std::string> {};

TEST_P(NoNameGoesBackToTheMenu, Each) {
    const std::string& name = GetParam();
    // No file is written beforehand, because none of these inputs may lead to an attempt to open
    // one.
    EXPECT_EQ(run_program({{"3\r", nullptr}, {"Y\r", nullptr}, {name, nullptr}, {"q\r", nullptr}}), 0);
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_TRUE(shows(waits[3], "Do you want to:")) << waits[3].screen;
    EXPECT_EQ(waits[3].video_mode, 3);
    EXPECT_EQ(waits[3].open_windows, waits[0].open_windows);
    // Leaving the field without a name is a choice and not an error, so no message appears.
    EXPECT_TRUE(pauses.empty());
}
// Enter at once, the Alt+Z key, and eight blanks followed by an extension. An extension alone does
// not count as a name.
INSTANTIATE_TEST_SUITE_P(RestoreScenario, NoNameGoesBackToTheMenu,
                         ::testing::Values(std::string("\r"), key_code(KEY_ALT_Z),
                                           std::string("        PIC\r")));

TEST_F(RestoreScenario, NamesMatchIgnoringCase) {
    write_file("lower.pic", picture_file(320, 200, 4, pattern));
    int pixel                 = -1;
    std::vector<Stage> stages = {{"3\r", nullptr},
                                 {"N\r", nullptr},
                                 {"LOWER.PIC\r", nullptr},
                                 {"\x1b", [&] { pixel = g_pc.plane[5][7]; }},
                                 {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(waits[3].video_mode, 4);
    EXPECT_EQ(pixel, pattern(7, 5) - 32);
}

TEST_F(RestoreScenario, BytesOutsideTheColoursAreDrawnWithoutHarm) {
    write_file("WILD.PIC", picture_file(640, 350, 16, wild));
    // Nothing is asked of the colours here: reaching the viewing in mode 16 and ending with status
    // 0 is the whole requirement.
    std::vector<Stage> stages = {
        {"3\r", nullptr}, {"Y\r", nullptr}, {"WILD.PIC\r", nullptr}, {"\x1b", nullptr}, {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    EXPECT_EQ(waits[3].video_mode, 16);
}

// A file that passes the status query but cannot be read in full: no half picture, the question
// again.
TEST_F(RestoreScenario, UnreadableFileIsNeverHalfDrawn) {
    write_file("PICT.PIC", picture_file(320, 200, 4, pattern));
    // Static storage lets the captureless hook below name it, and it keeps the pointer in
    // g_pc.files valid for the whole run.
    static PcFileService failing;
    failing                   = *g_pc.files;
    // The other operations are copied from the service in use, so the file is still found with a
    // good size, and the load fails at the read itself.
    failing.read              = [](int, void*, int64_t) -> int64_t { return -1; };
    std::vector<Stage> stages = {{"3\r", [] { g_pc.files = &failing; }},
                                 {"N\r", nullptr},
                                 {"PICT.PIC\r", nullptr},
                                 {"\r", nullptr},
                                 {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_TRUE(shows(pauses[0], "Error opening filename (PICT.PIC)")) << pauses[0].screen;
    // The display mode must not change until the file has been read in full. Otherwise a wait in
    // mode 4 would appear here.
    for (const Seen& w : waits) {
        EXPECT_EQ(w.video_mode, 3);
    }
    // The service pointer is global, so the normal one goes back in before another test touches
    // files.
    g_pc.files = &pc_file_service_host;
}

}  // namespace
