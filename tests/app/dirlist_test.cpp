// The directory listing of menu choice 4: DOS layout of the lines, the .PIC files only, the
// count and bytes free, "File not found", the key prompt and the menu afterwards.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "console/console.h"

namespace {

// std::tm counts years from 1900 and months from 0, so December 2026 goes in as 126 and 11. With
// tm_isdst at -1 mktime decides about daylight saving itself. The fields are read as local time,
// so the clock times expected below do not depend on the time zone of the machine.
int64_t local_time(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year  = year - 1900;
    tm.tm_mon   = month - 1;
    tm.tm_mday  = day;
    tm.tm_hour  = hour;
    tm.tm_min   = minute;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

TEST(DirListing, LineLayout) {
    struct Case {
        const char* name;
        int64_t size;
        int year, month, day, hour, minute;
        const char* line;
    };
    // Name in 8 columns, extension in 3, size right-aligned in 9, a blank instead of a leading
    // zero in month and hour, and a two-digit year. The times sit on the edges of the 12-hour
    // clock: 0:05 gives 12:05a, 11:59 stays 11:59a, 12:00 gives 12:00p and 23:59 gives 11:59p.
    const Case cases[] = {
        {"JBAR.PIC", 64038, 2026, 12, 22, 14, 27, "JBAR     PIC    64038  12-22-26   2:27p\n"},
        {"ABCDEFGH.PIC", 224038, 1987, 10, 25, 0, 5, "ABCDEFGH PIC   224038  10-25-87  12:05a\n"},
        {"A.pic", 7, 2001, 3, 4, 12, 0, "A        pic        7   3-04-01  12:00p\n"},
        {"M.PIC", 128038, 1999, 1, 9, 23, 59, "M        PIC   128038   1-09-99  11:59p\n"},
        {"N.PIC", 0, 2010, 7, 1, 11, 59, "N        PIC        0   7-01-10  11:59a\n"},
    };
    for (const Case& c : cases) {
        PcDirEntry e{c.name, c.size, local_time(c.year, c.month, c.day, c.hour, c.minute), false};
        EXPECT_EQ(dir_listing_line(e), c.line) << c.name;
    }
    // An empty line means "not listed". The extension has to be exactly PIC, in either case, with
    // a name before it: PICT, PI and a bare ".PIC" all drop out.
    for (const char* other : {"JBAR.TXT", "JBAR", "JBAR.PICT", ".PIC", "JBAR.PI"}) {
        PcDirEntry e{other, 10, 0, false};
        EXPECT_EQ(dir_listing_line(e), "") << other;
    }
}

using DirScenario = AppScenario;

TEST_F(DirScenario, ListsThePictureFilesThenWaitsForAKey) {
    write_file("JBAR.PIC", std::vector<uint8_t>(64038, 32));
    write_file("small.Pic", std::vector<uint8_t>(5, 32));
    write_file("OTHER.TXT", std::vector<uint8_t>(3, 32));
    // A directory with a matching name must neither be listed nor raise the count, which stays at
    // 2.
    std::filesystem::create_directory(dir() / "SUB.PIC");
    // The times are set after the files are written, because writing would move the modification
    // time back to now.
    int64_t when = local_time(2026, 12, 22, 9, 5);
    for (const char* f : {"JBAR.PIC", "small.Pic"}) {
        struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir() / f).c_str(), times, 0), 0);
    }
    std::string out_at_key;
    // Each stage answers one wait for keys. The second one's callback copies the console output
    // while the program waits after the listing, before the menu comes back.
    std::vector<Stage> stages = {
        {"4\r", nullptr}, {"x", [&] { out_at_key = g_pc.console_out; }}, {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    ASSERT_EQ(waits.size(), 3u);
    // The text stops after "File(s) " because the number of free bytes that follows differs from
    // disk to disk.
    const std::string expected_lines =
        "JBAR     PIC    64038  12-22-26   9:05a\r\n"
        "small    Pic        5  12-22-26   9:05a\r\n"
        "        2 File(s) ";
    EXPECT_NE(out_at_key.find("\r\n Directory of  " + dir().string() + "\r\n\r\n" + expected_lines),
              std::string::npos)
        << out_at_key;
    EXPECT_NE(out_at_key.find(" bytes free\r\nPress any key to continue . . . "), std::string::npos)
        << out_at_key;
    // The prompt is 32 characters long and has to be the last thing written before the wait.
    EXPECT_EQ(out_at_key.substr(out_at_key.size() - 32), "Press any key to continue . . . ");
    EXPECT_EQ(out_at_key.find("OTHER"), std::string::npos);
    EXPECT_EQ(out_at_key.find("SUB"), std::string::npos);
    // The listing is on the text screen while the main window is hidden.
    const Seen& listing = waits[1];
    EXPECT_TRUE(shows(listing, "JBAR     PIC    64038  12-22-26   9:05a")) << listing.screen;
    EXPECT_TRUE(shows(listing, "Press any key to continue . . . ")) << listing.screen;
    EXPECT_FALSE(shows(listing, "Main Selection Menu")) << listing.screen;
    // After the key the main window covers the listing and a fresh menu is shown.
    EXPECT_FALSE(shows(waits[2], "Press any key")) << waits[2].screen;
    EXPECT_TRUE(shows(waits[2], "Do you want to:")) << waits[2].screen;
}

// The directory is not empty here, so the message depends on the .PIC files alone.
TEST_F(DirScenario, NoPictureFiles) {
    write_file("OTHER.TXT", std::vector<uint8_t>(3, 32));
    std::string out_at_key;
    std::vector<Stage> stages = {
        {"4\r", nullptr}, {"\r", [&] { out_at_key = g_pc.console_out; }}, {"q\r", nullptr}};
    EXPECT_EQ(run_program(stages), 0);
    // The key prompt follows "File not found" directly, which leaves no room for a count or a
    // bytes free line.
    EXPECT_NE(out_at_key.find("\r\n Directory of  " + dir().string() +
                              "\r\n\r\nFile not found\r\nPress any key to continue . . . "),
              std::string::npos)
        << out_at_key;
    EXPECT_EQ(out_at_key.find("File(s)"), std::string::npos);
    EXPECT_TRUE(shows(waits[1], "File not found")) << waits[1].screen;
}

}  // namespace
