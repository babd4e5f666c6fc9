// The name a picture uploaded to the page is stored under: DOS names of up to eight characters
// with the extension PIC, of ASCII letters, digits and DOS's punctuation, no device names, and a
// picture's size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app/plot.h"
#include "programs/programs.h"
#include "support/headless.h"

namespace {

struct InFolder {
    std::filesystem::path dir = test_temp_dir("page-upload-");
    std::filesystem::path was = std::filesystem::current_path();
    InFolder() {
        test_reset_all();
        std::filesystem::current_path(dir);
    }
    ~InFolder() {
        std::filesystem::current_path(was);
        std::filesystem::remove_all(dir);
    }
};

int64_t picture_size() {
    for (const PcVideoMode& m : PC_VIDEO_MODES)
        if (pc_is_plot_mode(m)) return pic_file_bytes(m);
    return -1;
}

TEST(PageUpload, NamesOfUpToEightDosCharactersWithThePicExtension) {
    InFolder folder;
    const int64_t size = picture_size();
    ASSERT_GT(size, 0);
    struct Case {
        const char* name;
        const char* stored;  // "" when refused
        const char* why;     // part of the reason when refused
    };
    const Case cases[] = {
        {"A.PIC", "A.PIC", ""},
        {"ABCDEFGH.PIC", "ABCDEFGH.PIC", ""},  // eight characters
        {"JULIA001.PIC", "JULIA001.PIC", ""},
        {"julia001.pic", "JULIA001.PIC", ""},
        {"Mandel.Pic", "MANDEL.PIC", ""},
        {"!#$%&'()-.PIC", "", "up to eight"},
        {"!#$%&'(.PIC", "!#$%&'(.PIC", ""},
        {"@^_`{}~-.PIC", "@^_`{}~-.PIC", ""},
        {"ABCDEFGHI.PIC", "", "up to eight"},  // nine
        {".PIC", "", "up to eight"},
        {"", "", "up to eight"},
        {"ABC", "", "up to eight"},
        {"ABC.PI", "", "up to eight"},
        {"ABC.PICT", "", "up to eight"},
        {"ABC.PRN", "", "up to eight"},
        {"A.B.PIC", "", "up to eight"},
        {"A B.PIC", "", "up to eight"},
        {"A+B.PIC", "", "up to eight"},
        {"A[1].PIC", "", "up to eight"},
        {"A;B.PIC", "", "up to eight"},
        {"A\"B.PIC", "", "up to eight"},
        {"A\x7f.PIC", "", "up to eight"},
        {"A\tB.PIC", "", "up to eight"},
        {"\xc3\xa9.PIC", "", "ASCII"},                  // é
        {"\xe6\x97\xa5\xe6\x9c\xac.PIC", "", "ASCII"},  // 日本
        {"CAF\xc3\x89.PIC", "", "ASCII"},               // CAFÉ
        {"\x82.PIC", "", "ASCII"},                      // é of code page 437, as a byte
        {"CON.PIC", "", "DOS device"},
        {"con.pic", "", "DOS device"},
        {"NUL.PIC", "", "DOS device"},
        {"AUX.PIC", "", "DOS device"},
        {"PRN.PIC", "", "DOS device"},
        {"COM1.PIC", "", "DOS device"},
        {"com9.pic", "", "DOS device"},
        {"LPT1.PIC", "", "DOS device"},
        {"LPT9.PIC", "", "DOS device"},
        {"CON", "", "up to eight"},  // no extension: not a picture either way
        {"COM0.PIC", "COM0.PIC", ""},
        {"COM10.PIC", "COM10.PIC", ""},
        {"LPT.PIC", "LPT.PIC", ""},
        {"CONSOLE.PIC", "CONSOLE.PIC", ""},
        {"NULL.PIC", "NULL.PIC", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::string stored = browser_upload_name(c.name, size, &error);
        EXPECT_EQ(stored, c.stored) << c.name;
        if (*c.stored) {
            EXPECT_EQ(error, "") << c.name;
        } else {
            EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
            EXPECT_NE(error.find(c.name), std::string::npos) << c.name << ": " << error;
        }
    }
}

TEST(PageUpload, OnlyThePicturesSizesAndTheStoredCaseOfTheName) {
    InFolder folder;
    std::string error;
    EXPECT_EQ(browser_upload_name("JULIA001.PIC", 1000, &error), "");
    EXPECT_NE(error.find("Improper filesize"), std::string::npos) << error;
    for (const PcVideoMode& m : PC_VIDEO_MODES) {
        if (!pc_is_plot_mode(m)) continue;
        EXPECT_EQ(browser_upload_name("JULIA001.PIC", pic_file_bytes(m), &error), "JULIA001.PIC") << error;
    }
    // A stored picture whose name differs only in case is the one replaced.
    std::ofstream(folder.dir / "julia001.pic") << "old";
    EXPECT_EQ(browser_upload_name("JULIA001.PIC", picture_size(), &error), "julia001.pic") << error;
}

}  // namespace
