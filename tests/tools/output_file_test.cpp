// The tools' output files with the new file's name made durable ahead (output_sync_name_ahead):
// however the output ends, the folder holds the target as it should be and nothing else, and the
// thread that synced the folder is gone with it.
#include "tools/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "support/headless.h"

namespace fs = std::filesystem;

namespace {

// Takes an output through open, name sync, write and then finish or discard, once for each mix of
// a new or replaced target, and compares what is left with what was there before. The helpers
// supply the evidence: the target's bytes, the names in its folder, and the number of threads,
// read from /proc and so tied to Linux. A last test sends the same calls to /dev/null, where the
// name sync must not start.
std::string output_test_read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> output_test_names(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.insert(e.path().filename().string());
    return found;
}

// The threads of this process.
size_t output_test_threads(void) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}

}  // namespace

TEST(OutputFile, ANameSyncedAheadEndsWithTheOutputWhicheverWayItEnds) {
    struct Case {
        const char* what;
        bool earlier;  // a file of that name was there before
        bool finish;   // finished (else discarded)
    };
    const Case cases[] = {
        {"a new file, finished", false, true},
        {"a file replaced, finished", true, true},
        {"a new file, discarded", false, false},
        {"a file replaced, discarded", true, false},
    };
    const fs::path dir = test_temp_dir("mavrelon-output-file-test");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder, so a file left by the one before cannot pass for
        // its own.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path target = dir / "PICTURE.PIC";
        // The unnamed stream closes at the end of the statement, so the old bytes are in the file
        // before output_open runs.
        if (c.earlier) std::ofstream(target, std::ios::binary) << "earlier";
        // Counted before the output is opened, so a thread still running after finish or discard
        // shows up as a higher number.
        const size_t threads = output_test_threads();

        OutputFile out;
        std::string error;
        ASSERT_EQ(output_open(&out, target.string(), &error), 0) << error;
        output_sync_name_ahead(&out);
        EXPECT_TRUE(out.name_sync_started);
        EXPECT_EQ(output_write(&out, "the new bytes", 13, &error), 0) << error;
        if (c.finish)
            EXPECT_EQ(output_finish(&out, &error), 0) << error;
        else
            output_discard(&out);

        EXPECT_FALSE(out.name_sync_started);
        EXPECT_EQ(output_test_threads(), threads) << "the thread that synced the folder was waited for";
        // Only a new file that is discarded leaves the folder empty; a discarded replacement must
        // leave the old bytes, "earlier", in place.
        const bool kept = c.finish || c.earlier;
        EXPECT_EQ(output_test_names(dir),
                  kept ? std::set<std::string>{"PICTURE.PIC"} : std::set<std::string>{});
        if (kept) {
            EXPECT_EQ(output_test_read(target), c.finish ? "the new bytes" : "earlier");
        }
    }
    fs::remove_all(dir);
}

TEST(OutputFile, NothingIsSyncedAheadForATargetWrittenStraight) {
    OutputFile out;
    std::string error;
    ASSERT_EQ(output_open(&out, "/dev/null", &error), 0) << error;
    output_sync_name_ahead(&out);
    EXPECT_FALSE(out.name_sync_started) << "/dev/null has no new file whose name could be synced";
    EXPECT_EQ(output_write(&out, "x", 1, &error), 0) << error;
    EXPECT_EQ(output_finish(&out, &error), 0) << error;
}
