// Faults injected through the emulated PC: DOS memory and the heap failing at every allocation
// of a dialog, saves that cannot create, rename, close or finish writing their file (a read-only
// directory, a full disk, a program ended at a write), and a load of a file that shrinks after
// its status query. The program must report or end as designed and never lose a saved picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "graphics/graphics.h"
#include "hardening_fixture.h"
#include "machine/pc.h"
#include "windows/windows.h"

namespace {

using namespace hardening;

const char* const NAME = "HARD.PIC";

int run_app(void) { return app_main(); }

// ---------------------------------------------------------------------------------------------
// Memory.
// ---------------------------------------------------------------------------------------------

// What the user does in one run of the program, from the first menu to the quit.
struct Request {
    const char* what;
    std::vector<std::string> stages;
    bool with_picture;  // a picture file NAME is there before the program starts
};

const Request REQUESTS[] = {
    {"a plot request", plot_request(NAME), false},
    {"a plot request with the help window",
     {"1\r", std::string(NAME) + "\r", julia_keys(1), "?", " ", "\r", "Q\r"},
     false},
    {"a load of a picture", {"3\r", "N\r", std::string(NAME) + "\r", "\r", "Q\r"}, true},
    {"an invalid command and the directory listing", {"Z\r", "4\r", " ", "Q\r"}, true},
};

// DOS memory refused at the n-th allocation, for every n a request reaches: the window that
// cannot be opened ends the program with status 1 and its message; nothing crashes or hangs.
TEST(FaultInjection, DosMemoryRefusedAtEveryAllocationOfARequest) {
    std::vector<int> points_of;
    for (const Request& req : REQUESTS) {
        int points = 0;
        for (int64_t n = 0; n < 500; ++n) {
            reset(req.stages);
            if (req.with_picture) {
                g_mem_files.files[NAME] = std::vector<uint8_t>(64038, 33);
            }
            g_pc.dos_alloc_fail_at = n;
            const int status       = run(run_app);
            const bool reached     = g_pc.dos_alloc_fail_at == -1;
            const std::string said = g_pc.console_out;
            if (!reached) {
                // The fault lay beyond the last allocation: the request ran to its end.
                EXPECT_EQ(status, 0) << req.what << ", allocation " << n;
                EXPECT_TRUE(contains(said, "Good Bye...")) << req.what << ": " << said;
                EXPECT_EQ(g_mem_files.files.count(NAME), 1u) << req.what;
                break;
            }
            ++points;
            ASSERT_NE(status, STARVED) << req.what << ", allocation " << n << " refused: the program "
                                       << "waits for keys it was not meant to get\n"
                                       << screen_dump();
            if (status == 1) {
                EXPECT_TRUE(contains(said, "\nTERMINAL ERROR: "))
                    << req.what << ", allocation " << n << ": " << said;
                EXPECT_TRUE(contains(said, "Error opening")) << "the message names the window: " << said;
            } else {
                // A refusal the program can live with: it still has to finish the request.
                EXPECT_EQ(status, 0) << req.what << ", allocation " << n;
                EXPECT_TRUE(contains(said, "Good Bye..."))
                    << req.what << ", allocation " << n << ": " << said;
            }
            EXPECT_EQ(g_mem_files.files.size(), g_mem_files.files.count(NAME))
                << req.what << ", allocation " << n << ": a file other than the picture was left";
        }
        EXPECT_GT(points, 2) << req.what << " opens several windows";
        points_of.push_back(points);
    }
    EXPECT_GT(points_of[1], points_of[0])
        << "the help window is one more allocation: " << points_of[0] << " " << points_of[1];
}

int run_setup(void) {
    win_init(0);
    set_plot(FRAC_JULIA);
    return 0;
}

// The heap (field records, working copies, mask_format's working storage) refused once at the
// n-th allocation of the set-up dialogs: the form library reports it and the dialogs carry on.
// A field that could not be queued reads as blank, so the keys may no longer fit the questions
// (the script then ends), or the blank mode choice ends the program as designed.
TEST(FaultInjection, HeapRefusedAtEveryAllocationOfTheSetupDialogs) {
    int points = 0;
    for (int64_t n = 0; n < 5000; ++n) {
        reset({julia_keys(1)});
        g_pc.heap_alloc_fail_at = n;
        const int status        = run(run_setup);
        if (g_pc.heap_alloc_fail_at != -1) {
            EXPECT_EQ(status, 0);
            break;
        }
        ++points;
        EXPECT_TRUE(status == 0 || status == STARVED || status == 1)
            << "allocation " << n << ": status " << status << "\n"
            << g_pc.console_out;
        if (status == 1) {
            EXPECT_TRUE(contains(g_pc.console_out, "\nTERMINAL ERROR: Invalid USE_MODE assigned"))
                << "allocation " << n << ": " << g_pc.console_out;
        }
        if (status == 0) {
            EXPECT_GE(g_plot.DEGREE, 2) << "allocation " << n;
            EXPECT_LE(g_plot.DEGREE, 50) << "allocation " << n;
        }
    }
    EXPECT_GT(points, 10);
}

// The heap refused to the fast engine in the middle of a plot request: the program ends through
// its out-of-memory end, with the message and status 1, and saves no picture. The engine takes
// its memory last (after the dialogs), so the refusal is moved back from the last allocation of
// the request until it lands in the engine.
TEST(FaultInjection, HeapRefusedToTheFastEngineEndsTheProgramWithTheMessage) {
    constexpr int64_t PLENTY = 1000000;
    reset(plot_request(NAME));
    g_pc.heap_alloc_fail_at = PLENTY;
    ASSERT_EQ(run(run_app), 0);
    const int64_t allocations = PLENTY - g_pc.heap_alloc_fail_at;
    ASSERT_GT(allocations, 0);
    bool reached_engine = false;
    for (int64_t n = allocations - 1; n >= 0 && !reached_engine; --n) {
        reset(plot_request(NAME));
        g_pc.heap_alloc_fail_at = n;
        const int status        = run(run_app);
        const std::string said  = g_pc.console_out;
        reached_engine          = contains(said, "\nTERMINAL ERROR: compute_picture():  Not enough memory");
        if (!reached_engine) continue;
        EXPECT_EQ(status, 1) << "allocation " << n;
        EXPECT_EQ(g_mem_files.files.count(NAME), 0u) << "no picture is saved";
        EXPECT_FALSE(contains(said, "Good Bye...")) << said;
    }
    EXPECT_TRUE(reached_engine) << "no refusal among the " << allocations
                                << " allocations reached the engine";
}

// ---------------------------------------------------------------------------------------------
// Saving.
// ---------------------------------------------------------------------------------------------

const std::vector<uint8_t> OLD_PICTURE(64038, 'o');
const double LIMITS[4]    = {-2.0, 2.0, -1.5, 1.5};
const int16_t INTEGERS[3] = {320, 200, 4};

// A picture on the screen of mode 4 to save.
void draw_picture(void) {
    gfx_set_mode(4);
    for (int x = 0; x < 320; ++x) {
        for (int y = 0; y < 200; ++y) {
            gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y),
                          static_cast<int16_t>((x ^ y) & 3));
        }
    }
}

std::string names(void) {
    std::string out;
    for (const auto& [name, bytes] : g_mem_files.files) {
        out += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

struct SaveFault {
    const char* what;
    std::function<void()> arm;
};

const SaveFault SAVE_FAULTS[] = {
    {"read-only directory: the file cannot be created", [] { g_mem_files.fail_open_create = 0; }},
    {"the finished file cannot take the name", [] { g_mem_files.fail_rename = 0; }},
    {"closing loses data", [] { g_mem_files.fail_close = 0; }},
    {"disk full before the first byte", [] { g_pc.write_budget = 0; }},
    {"disk full inside the header", [] { g_pc.write_budget = 20; }},
    {"disk full after the header", [] { g_pc.write_budget = 38; }},
    {"disk full one byte short", [] { g_pc.write_budget = 64037; }},
    {"the first write fails", [] { g_mem_files.fail_write_at = 0; }},
};

// Every failed save reports -1, keeps an earlier file of the name as it was and leaves no other
// file; with no earlier file, it leaves nothing at all.
TEST(FaultInjection, FailedSaveKeepsTheEarlierFileAndLeavesNothingElse) {
    for (const SaveFault& f : SAVE_FAULTS) {
        for (bool earlier : {true, false}) {
            reset({});
            draw_picture();
            if (earlier) {
                g_mem_files.files[NAME] = OLD_PICTURE;
            }
            f.arm();
            EXPECT_EQ(pic_save(NAME, LIMITS, INTEGERS), -1) << f.what;
            if (earlier) {
                ASSERT_EQ(g_mem_files.files.count(NAME), 1u) << f.what << ": the earlier file is gone";
                EXPECT_TRUE(g_mem_files.files[NAME] == OLD_PICTURE) << f.what << ": the earlier file changed";
            }
            EXPECT_EQ(g_mem_files.files.size(), earlier ? 1u : 0u) << f.what << ":" << names();
        }
    }
}

// The same save fails at its k-th write for every k until it gets through; then the file holds
// exactly the new picture.
TEST(FaultInjection, SaveFailingAtEveryWriteStep) {
    std::vector<uint8_t> expected;
    {
        reset({});
        draw_picture();
        ASSERT_EQ(pic_save(NAME, LIMITS, INTEGERS), 0);
        expected = g_mem_files.files[NAME];
        ASSERT_EQ(expected.size(), 64038u);
    }
    int steps = 0;
    for (int64_t k = 0; k < 100000; ++k) {
        reset({});
        draw_picture();
        g_mem_files.files[NAME]   = OLD_PICTURE;
        g_mem_files.fail_write_at = k;
        const int r               = pic_save(NAME, LIMITS, INTEGERS);
        if (g_mem_files.fail_write_at != -1) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(g_mem_files.files[NAME] == expected);
            EXPECT_EQ(g_mem_files.files.size(), 1u) << names();
            break;
        }
        ++steps;
        EXPECT_EQ(r, -1) << "write " << k;
        EXPECT_TRUE(g_mem_files.files[NAME] == OLD_PICTURE) << "write " << k;
        EXPECT_EQ(g_mem_files.files.size(), 1u) << "write " << k << ":" << names();
    }
    EXPECT_GE(steps, 1);
}

// The program ends (PcExit, as a fatal error or a signal's orderly exit would) at the k-th write
// of a save: the earlier file stays intact and no partial or temporary file is left.
TEST(FaultInjection, ProgramEndingAtEveryWriteStepOfASave) {
    for (int64_t k = 0; k < 100000; ++k) {
        reset({});
        draw_picture();
        g_mem_files.files[NAME]        = OLD_PICTURE;
        g_mem_files.fail_write_at      = k;
        g_mem_files.throw_exit_on_fail = true;
        bool ended                     = false;
        try {
            pic_save(NAME, LIMITS, INTEGERS);
        } catch (const PcExit&) {
            ended = true;
        }
        if (!ended) {
            break;
        }
        EXPECT_TRUE(g_mem_files.files[NAME] == OLD_PICTURE) << "ended at write " << k;
        EXPECT_EQ(g_mem_files.files.size(), 1u) << "ended at write " << k << ":" << names();
    }
}

// A real disk that fills up: the host file service in a directory of its own.
TEST(FaultInjection, FullHostDiskKeepsTheEarlierFile) {
    const std::filesystem::path old_dir = std::filesystem::current_path();
    const std::filesystem::path tmpl    = test_temp_dir("mavrelon-hard");
    std::filesystem::current_path(tmpl);
    for (int64_t budget : {int64_t{0}, int64_t{37}, int64_t{4096}, int64_t{64037}}) {
        test_reset_all();
        {
            std::ofstream(NAME, std::ios::binary)
                .write(reinterpret_cast<const char*>(OLD_PICTURE.data()),
                       static_cast<std::streamsize>(OLD_PICTURE.size()));
        }
        draw_picture();
        g_pc.write_budget = budget;
        EXPECT_EQ(pic_save(NAME, LIMITS, INTEGERS), -1) << "budget " << budget;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            left.push_back(e.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{NAME}) << "budget " << budget;
        EXPECT_EQ(std::filesystem::file_size(NAME), OLD_PICTURE.size()) << "budget " << budget;
    }
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(tmpl);
}

// The plot request as the user makes it, onto a disk that fills up: the earlier picture stays,
// the program says the picture could not be written and goes on to the viewing and the menu.
TEST(FaultInjection, PlotRequestOntoAFullDisk) {
    reset(plot_request(NAME));
    g_mem_files.files[NAME] = OLD_PICTURE;
    g_pc.write_budget       = 1000;
    EXPECT_EQ(run(run_app), 0);
    EXPECT_TRUE(g_mem_files.files[NAME] == OLD_PICTURE);
    EXPECT_EQ(g_mem_files.files.size(), 1u) << names();
    bool told = false;
    for (const Seen& seen : staging().pauses) {
        told = told || contains(seen.screen, "Error writing picture file");
    }
    EXPECT_TRUE(told) << "no message about the failed save";
    EXPECT_TRUE(contains(g_pc.console_out, "Good Bye..."));
}

// ---------------------------------------------------------------------------------------------
// Loading.
// ---------------------------------------------------------------------------------------------

int run_restore(void) {
    win_init(0);
    restore_picture();
    return 0;
}

// A picture file that loses bytes between the status query and the read is refused like a file
// that cannot be opened; the display mode is never touched and the dialog asks again.
TEST(FaultInjection, LoadOfAFileThatShrinksAfterItsStatusQuery) {
    for (int64_t left : {int64_t{0}, int64_t{38}, int64_t{1000}, int64_t{64037}}) {
        reset({"N\r", std::string(NAME) + "\r", "\r"});
        g_mem_files.files[NAME] = std::vector<uint8_t>(64038, 33);
        g_mem_files.shrink_name = NAME;
        g_mem_files.shrink_to   = left;
        EXPECT_EQ(run(run_restore), 0) << "shrunk to " << left;
        EXPECT_TRUE(g_mem_files.shrink_name.empty()) << "the status was never asked";
        EXPECT_EQ(g_pc.video_mode, PC_TEXT_MODE) << "shrunk to " << left;
        ASSERT_EQ(staging().pauses.size(), 1u) << "shrunk to " << left;
        EXPECT_TRUE(contains(staging().pauses[0].screen, "Error opening filename (HARD.PIC)"))
            << staging().pauses[0].screen;
    }
}

}  // namespace
