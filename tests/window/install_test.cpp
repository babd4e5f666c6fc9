// make install's layout: the programs, the desktop entry and the icon the renderer drew, under a
// prefix of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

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
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Mavrelon\n",
                             "\nExec=mavrelon\n", "\nIcon=mavrelon\n", "\nTerminal=false\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing in\n" << text;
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
