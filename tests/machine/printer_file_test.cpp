// Printer job files: one file per job with exactly its bytes, numbered on from what exists and
// never replacing a file; every way a job can fail to be kept is reported once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machine/pc.h"
#include "machine/printer_file.h"
#include "support/headless.h"

namespace fs = std::filesystem;

namespace {

// The host file service with faults switched on by the test.
struct Faults {
    bool fail_write       = false;
    bool short_write      = false;
    bool fail_close       = false;
    bool fail_open        = false;
    int writes            = 0;
    int fail_after_writes = -1;  // let this many writes through, then fail
} g_faults;

PcFileService g_faulty;

int64_t faulty_write(int handle, const void* buf, int64_t n) {
    ++g_faults.writes;
    if (g_faults.fail_write) return -1;
    if (g_faults.fail_after_writes >= 0 && g_faults.writes > g_faults.fail_after_writes) return -1;
    if (g_faults.short_write && n > 1) return pc_file_service_host.write(handle, buf, n - 1);
    return pc_file_service_host.write(handle, buf, n);
}
int faulty_close(int handle) {
    int status = pc_file_service_host.close(handle);
    return g_faults.fail_close ? -1 : status;
}
int faulty_open(const char* path, PcOpenMode mode) {
    return g_faults.fail_open ? -1 : pc_file_service_host.open(path, mode);
}

class PrinterFiles : public ::testing::Test {
protected:
    void SetUp() override {
        pc_reset(&pc_frontend_headless);
        g_faults       = Faults{};
        g_faulty       = pc_file_service_host;
        g_faulty.write = faulty_write;
        g_faulty.close = faulty_close;
        g_faulty.open  = faulty_open;
        dir_           = test_temp_dir("mavrelon-prn-test");
        ASSERT_EQ(printer_jobs_enable(dir_.c_str()), 0);
    }
    void TearDown() override {
        printer_jobs_disable();
        printer_take_error();
        g_pc.files = &pc_file_service_host;
        fs::remove_all(dir_);
    }
    void print(const std::string& bytes) {
        for (unsigned char b : bytes) pc_dos_printer(b);
    }
    std::string file(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void make(const char* name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    bool exists(const char* name) { return fs::exists(dir_ / name); }
    size_t files_in_dir() {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

// A job with every byte value in it, so nothing may be translated on the way.
std::string job(char tag) {
    std::string s =
        "\x1b"
        "A\x08";
    for (int i = 0; i < 256; ++i)
        if (i != 12) s.push_back(char(i));
    s.push_back(tag);
    s.push_back('\x0c');
    return s;
}

}  // namespace

TEST_F(PrinterFiles, EachJobGetsTheNextFileWithExactlyItsBytes) {
    print(job('a'));
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_STREQ(printer_last_file(), "PRINT001.PRN");
    print(job('b'));
    print(job('c'));
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_EQ(file("PRINT001.PRN"), job('a'));
    EXPECT_EQ(file("PRINT002.PRN"), job('b'));
    EXPECT_EQ(file("PRINT003.PRN"), job('c'));
    EXPECT_EQ(files_in_dir(), 3u);
    EXPECT_EQ(g_pc.printer, job('a') + job('b') + job('c'));  // the machine still records them
}

// The machine's reset ends printing to files and forgets the jobs, an unfinished one included.
TEST_F(PrinterFiles, ResetEndsPrintingToFilesAndForgetsTheJobs) {
    print(job('a'));
    print("unfinished");
    pc_reset(&pc_frontend_headless);
    EXPECT_STREQ(printer_last_file(), "");
    print(job('b'));
    EXPECT_EQ(files_in_dir(), 1u);
    EXPECT_EQ(g_pc.printer, job('b'));

    ASSERT_EQ(printer_jobs_enable(dir_.c_str()), 0);
    print(job('c'));
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_EQ(file("PRINT002.PRN"), job('c'));  // nothing of the unfinished job
    EXPECT_EQ(files_in_dir(), 2u);
}

TEST_F(PrinterFiles, ExistingFilesAreNeverReplaced) {
    make("PRINT001.PRN", "keep one");
    make("PRINT003.PRN", "keep three");
    print(job('a'));
    print(job('b'));
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_EQ(file("PRINT001.PRN"), "keep one");
    EXPECT_EQ(file("PRINT002.PRN"), job('a'));
    EXPECT_EQ(file("PRINT003.PRN"), "keep three");
    EXPECT_EQ(file("PRINT004.PRN"), job('b'));

    // A later session finds the numbers taken and goes on after them.
    printer_jobs_disable();
    ASSERT_EQ(printer_jobs_enable(dir_.c_str()), 0);
    print(job('c'));
    EXPECT_EQ(file("PRINT005.PRN"), job('c'));
    EXPECT_EQ(file("PRINT002.PRN"), job('a'));
}

TEST_F(PrinterFiles, FailuresAreReportedOnceAndLeaveNoPartialFile) {
    struct Case {
        const char* what;
        Faults faults;
    };
    const Case cases[] = {
        {"write fails", {.fail_write = true}},
        {"write falls short", {.short_write = true}},
        {"close loses the data", {.fail_close = true}},
        {"file cannot be opened", {.fail_open = true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_pc.files = &g_faulty;
        g_faults   = c.faults;
        print(job('x'));
        const char* error = printer_take_error();
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error, "Error writing printer file PRINT001.PRN");
        EXPECT_EQ(printer_take_error(), nullptr);
        EXPECT_EQ(files_in_dir(), 0u);

        // The program goes on: the next job is written in full under the freed name.
        g_faults = Faults{};
        print(job('y'));
        EXPECT_EQ(printer_take_error(), nullptr);
        EXPECT_EQ(file("PRINT001.PRN"), job('y'));
        fs::remove(dir_ / "PRINT001.PRN");
    }
}

TEST_F(PrinterFiles, AFullDiskOfTheMachineReachesThePrinterToo) {
    g_pc.write_budget = 100;  // the host file service stops writing after 100 bytes
    print(job('f'));
    EXPECT_STREQ(printer_take_error(), "Error writing printer file PRINT001.PRN");
    EXPECT_EQ(files_in_dir(), 0u);
    g_pc.write_budget = -1;
}

TEST_F(PrinterFiles, ALongJobIsWrittenAsItGoesAndAFailureDropsItsRest) {
    std::string big(640u << 10, '\x55');  // more than two of the chunks a long job is written in
    print(big + "\x0c");
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_EQ(file("PRINT001.PRN"), big + "\x0c");

    g_pc.files                 = &g_faulty;
    g_faults.fail_after_writes = 1;  // the first chunk goes out, the second fails
    print(big);
    EXPECT_FALSE(exists("PRINT002.PRN"));
    print("tail of the failed job\x0c");
    EXPECT_STREQ(printer_take_error(), "Error writing printer file PRINT002.PRN");
    EXPECT_FALSE(exists("PRINT002.PRN"));

    g_faults = Faults{};
    print(job('n'));
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_EQ(file("PRINT002.PRN"), job('n'));
}

TEST_F(PrinterFiles, ADirectoryThatWentAwayIsReported) {
    fs::remove_all(dir_);
    print(job('a'));
    EXPECT_STREQ(printer_take_error(), "Error writing printer file PRINT001.PRN");
    fs::create_directories(dir_);
    print(job('b'));
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_EQ(file("PRINT001.PRN"), job('b'));
}

TEST_F(PrinterFiles, DisableWritesAnOpenJobAndStopsTheFiles) {
    print("no form feed yet");
    EXPECT_EQ(files_in_dir(), 0u);
    printer_jobs_disable();
    EXPECT_EQ(file("PRINT001.PRN"), "no form feed yet");
    EXPECT_EQ(g_pc.printer_sink, nullptr);
    print(job('z'));
    EXPECT_EQ(files_in_dir(), 1u);

    EXPECT_EQ(printer_jobs_enable((dir_ / "PRINT001.PRN").c_str()), -1);  // not a directory
    EXPECT_EQ(printer_jobs_enable((dir_ / "missing").c_str()), -1);
    EXPECT_EQ(g_pc.printer_sink, nullptr);
}

// Bit-image data and parameters may hold the byte values of form feed and escape; only a form
// feed read as a command ends a job. Data bytes of 12 and 27, and a column count whose low byte
// is 12, all stay inside the one job.
TEST_F(PrinterFiles, FormFeedAndEscapeInsideBitImagesDoNotSplitTheJob) {
    std::string image;
    image +=
        "\x1b"
        "A\x08";
    for (int band = 0; band < 3; ++band) {
        image += std::string("\x1b*\x04\x80\x02", 5);
        for (int i = 0; i < 640; ++i) image.push_back(i % 2 ? '\x0c' : '\x1b');
        image += '\n';
    }
    image += std::string("\x1b*\x04\x0c\x00", 5) + std::string(12, '\x0c') + "\n";
    image += '\x0c';
    print(image);
    print(job('z'));
    EXPECT_EQ(printer_take_error(), nullptr);
    EXPECT_EQ(file("PRINT001.PRN"), image);
    EXPECT_EQ(file("PRINT002.PRN"), job('z'));
    EXPECT_EQ(files_in_dir(), 2u);
}

namespace {
std::vector<std::string> g_notices;
void record_notice(const std::string& text) { g_notices.push_back(text); }
}  // namespace

// Each job written in full is told to the front end with the file it went to, by its whole path,
// as the user looks for it; a job that could not be kept is not (its error window says so).
TEST_F(PrinterFiles, EachJobWrittenIsNoticedWithItsPath) {
    g_notices.clear();
    g_pc.notice_sink = record_notice;
    print(job('a'));
    ASSERT_EQ(g_notices.size(), 1u);
    const fs::path where = fs::absolute(dir_).lexically_normal() / "PRINT001.PRN";
    EXPECT_EQ(g_notices[0], "printed to " + where.string());
    print("half a job");
    EXPECT_EQ(g_notices.size(), 1u) << "a job is noticed only once it has ended";

    g_pc.files          = &g_faulty;
    g_faults.fail_write = true;
    print(job('b'));
    EXPECT_NE(printer_take_error(), nullptr);
    EXPECT_EQ(g_notices.size(), 1u) << g_notices.back();
    g_pc.notice_sink = nullptr;
}
