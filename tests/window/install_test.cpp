// make install's layout: the programs, the desktop entry and the icon the renderer drew, under a
// prefix of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/png_io.h"

namespace {

TEST(Install, ProgramsDesktopEntryAndIconUnderThePrefix) {
    char tmpl[] = "/tmp/mavrelon-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string prefix = tmpl;
    const std::string cmd =
        "cmake --install '" MAVRELON_BUILD_DIR "' --prefix '" + prefix + "' >'" + prefix + "/log' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(prefix + "/log").rdbuf();
    for (const char* bin : {"mavrelon", "mavrelon-render", "mavrelon-pic"}) {
        struct stat st;
        ASSERT_EQ(::stat((prefix + "/bin/" + bin).c_str(), &st), 0) << bin;
        EXPECT_TRUE(st.st_mode & S_IXUSR) << bin;
    }
    std::ifstream entry(prefix + "/share/applications/mavrelon.desktop");
    const std::string text((std::istreambuf_iterator<char>(entry)), {});
    // The program by its installed path: a launcher's PATH may not hold the prefix.
    const std::string exec = "\nExec=" + prefix + "/bin/mavrelon\n";
    for (const std::string& line : {std::string("[Desktop Entry]\n"), std::string("\nType=Application\n"),
                                    std::string("\nName=Mavrelon\n"), exec, std::string("\nIcon=mavrelon\n"),
                                    std::string("\nTerminal=false\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
    EXPECT_NE(text.find("\nComment="), std::string::npos);
    EXPECT_NE(text.find("pictures and print jobs go to your home folder"), std::string::npos) << text;
    const std::string validate =
        "desktop-file-validate '" + prefix + "/share/applications/mavrelon.desktop' 2>&1";
    ASSERT_EQ(std::system(("command -v desktop-file-validate >/dev/null")), 0)
        << "desktop-file-validate is not installed (scripts/install-deps.sh test installs it)";
    FILE* v = ::popen(validate.c_str(), "r");
    ASSERT_NE(v, nullptr);
    std::string said;
    for (int c; (c = std::fgetc(v)) != EOF;) said.push_back(char(c));
    EXPECT_EQ(::pclose(v), 0) << said;
    EXPECT_EQ(said, "");
    for (const char* page : {"mavrelon.1", "mavrelon-render.1", "mavrelon-pic.1"}) {
        std::ifstream installed(prefix + "/share/man/man1/" + page),
            built(std::string(MAVRELON_BUILD_DIR "/man/") + page);
        const std::string a((std::istreambuf_iterator<char>(installed)), {}),
            b((std::istreambuf_iterator<char>(built)), {});
        EXPECT_FALSE(a.empty()) << page << " is not installed";
        EXPECT_EQ(a, b) << page;
    }
    PngIndexed icon;
    std::string error;
    ASSERT_EQ(pngio_load((prefix + "/share/icons/hicolor/128x128/apps/mavrelon.png").c_str(), &icon, &error),
              0)
        << error;
    EXPECT_EQ(icon.width, 128);
    EXPECT_EQ(icon.height, 128);
    // A picture, not a blank: several of the adapter's colours, the set itself in black.
    int used[256] = {};
    for (uint8_t p : icon.pixels) ++used[p];
    int colours = 0;
    for (int n : used) colours += n > 0;
    EXPECT_GE(colours, 8);
    EXPECT_GT(used[0], 128 * 128 / 10);
    std::filesystem::remove_all(prefix);
}

}  // namespace

namespace {

// A prefix with characters a desktop entry's command line reserves: the path is quoted there, with
// its quote, dollar and backslash escaped, and the entry still passes desktop-file-validate.
TEST(Install, DesktopEntryQuotesAPrefixWithReservedCharacters) {
    char tmpl[] = "/tmp/mavrelon-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string prefix = std::string(tmpl) + "/my $progs \"x\"";
    std::filesystem::create_directories(prefix);
    const std::string cmd = "cmake --install '" MAVRELON_BUILD_DIR "' --prefix '" + prefix + "' >'" +
                            std::string(tmpl) + "/log' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(std::string(tmpl) + "/log").rdbuf();
    const std::string path = prefix + "/share/applications/mavrelon.desktop";
    std::ifstream entry(path);
    const std::string text((std::istreambuf_iterator<char>(entry)), {});
    // Exec's escapes (\" and \$ in the quotes), each backslash then doubled as in every string.
    const std::string exec =
        "\nExec=\"" + std::string(tmpl) + "/my \\\\$progs \\\\\"x\\\\\"/bin/mavrelon\"\n";
    EXPECT_NE(text.find(exec), std::string::npos) << exec << "missing in\n" << text;
    EXPECT_NE(text.find("\nTryExec=" + prefix + "/bin/mavrelon\n"), std::string::npos) << text;
    FILE* v = ::popen(("desktop-file-validate '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(v, nullptr);
    std::string said;
    for (int c; (c = std::fgetc(v)) != EOF;) said.push_back(char(c));
    EXPECT_EQ(::pclose(v), 0) << said;
    EXPECT_EQ(said, "");
    std::filesystem::remove_all(tmpl);
}

}  // namespace
