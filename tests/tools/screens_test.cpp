// mavrelon-screens: the README's pictures, read back with libpng. Each screen at the size the
// renderer gives its mode, the 4-colour picture in its palette's colours with the help window
// over it, and a wrong name refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/headless.h"
#include "tools/png_io.h"

namespace {

int run_screens(const std::string& what, const std::filesystem::path& out) {
    const std::string tool = std::string(MAVRELON_BIN_DIR) + "/mavrelon-screens";
    const int status       = std::system((tool + " " + what + " " + out.string() + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Screens, EachScreenAtItsModesSizeAndTheFourColourHelpWindow) {
    const std::filesystem::path dir = test_temp_dir("screens");
    struct Case {
        const char* what;
        int width, height;
        std::set<int> colours;  // the palette entries (PC colours) the screen may show
    } const cases[] = {
        // The text screen: blue background, its frame and letters.
        {"menu", 640, 350, {1, 7, 10, 14, 15}},
        // Mode 4, palette 1 (cyan, magenta, grey) over black, and the help window in blue.
        {"help4", 640, 400, {0, 3, 5, 7, 1, 10, 14, 15}},
        {"help", 640, 350, {}},
    };
    for (const Case& c : cases) {
        const std::filesystem::path png = dir / (std::string(c.what) + ".png");
        ASSERT_EQ(run_screens(c.what, png), 0) << c.what;
        PngIndexed img;
        std::string error;
        ASSERT_EQ(pngio_load(png.c_str(), &img, &error), 0) << c.what << ": " << error;
        EXPECT_EQ(img.width, c.width) << c.what;
        EXPECT_EQ(img.height, c.height) << c.what;
        std::set<int> shown;
        for (uint8_t p : img.pixels) shown.insert(p);
        if (c.colours.empty()) continue;
        for (int p : shown) EXPECT_TRUE(c.colours.count(p)) << c.what << " shows colour " << p;
        for (int p : {1, 14}) EXPECT_TRUE(shown.count(p)) << c.what << " lacks colour " << p;
    }
    // The 4-colour picture: all three of its palette's colours.
    PngIndexed img;
    std::string error;
    ASSERT_EQ(pngio_load((dir / "help4.png").c_str(), &img, &error), 0) << error;
    std::set<int> shown(img.pixels.begin(), img.pixels.end());
    for (int p : {3, 5, 7}) EXPECT_TRUE(shown.count(p)) << "the 4-colour picture lacks colour " << p;
    EXPECT_EQ(run_screens("nothing", dir / "x.png"), 2);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.png"));
    std::filesystem::remove_all(dir);
}

}  // namespace
