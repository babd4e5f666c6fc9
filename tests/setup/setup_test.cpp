// What a new user meets before the program runs: the package sets of scripts/install-deps.sh,
// mavrelon's answer to a command line, and the manual pages made from the README and the
// programs' --help.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless.h"
#include "support/tmux_pane.h"

namespace {

const std::string kSource = MAVRELON_SOURCE_DIR;
const std::string kBin    = MAVRELON_BIN_DIR;
const std::string kMan    = MAVRELON_MAN_DIR;

// The exit status of a command run by run_command (its raw wait status), -1 when it did not exit.
int exit_status(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

std::set<std::string> package_set(const char* set) {
    int status             = -1;
    const std::string list = run_command(kSource + "/scripts/install-deps.sh --list " + set, &status);
    EXPECT_EQ(exit_status(status), 0) << list;
    std::set<std::string> packages;
    std::istringstream in(list);
    for (std::string p; in >> p;) packages.insert(p);
    return packages;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Blanks and line ends run together into one blank, so text can be compared across line breaks.
std::string squeeze(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out.push_back(blank ? ' ' : c);
    }
    return out;
}

// A manual page as text, one paragraph a line, no hyphenation, no fonts.
std::string render_page(const std::string& page) {
    int status = -1;
    const std::string text =
        run_command("groff -man -Tutf8 -rLL=5000n -rHY=0 -P-cbou '" + kMan + "/" + page + "' 2>&1", &status);
    EXPECT_EQ(exit_status(status), 0) << text;
    return squeeze(text);
}

TEST(Packages, BuildAndRunSetHoldsNothingOnlyTheTestsOrThePageNeed) {
    const std::set<std::string> build = package_set("build"), web = package_set("web"),
                                test = package_set("test");
    ASSERT_FALSE(build.empty());
    for (const char* only_tests : {"xvfb",
                                   "xterm",
                                   "kitty",
                                   "mlterm",
                                   "xdotool",
                                   "x11-apps",
                                   "chromium",
                                   "clang",
                                   "clang-format",
                                   "libclang-rt-14-dev",
                                   "libgtest-dev",
                                   "libgmock-dev",
                                   "libbenchmark-dev",
                                   "tmux",
                                   "emscripten",
                                   "npm",
                                   "groff-base",
                                   "man-db",
                                   "desktop-file-utils",
                                   "libgl1-mesa-dri"})
        EXPECT_EQ(build.count(only_tests), 0u) << only_tests << " is in the build-and-run set";
    for (const char* needed :
         {"g++", "cmake", "ninja-build", "libsdl2-dev", "libx11-dev", "libpng-dev", "console-data"})
        EXPECT_EQ(build.count(needed), 1u) << needed << " is missing from the build-and-run set";
    // Each set holds the one below it: make test builds the page, and both build the programs.
    for (const std::string& p : build) EXPECT_EQ(web.count(p), 1u) << p << " is not in the web set";
    for (const std::string& p : web) EXPECT_EQ(test.count(p), 1u) << p << " is not in the test set";
    EXPECT_EQ(web.count("emscripten"), 1u);
    EXPECT_EQ(test.count("xvfb"), 1u);
}

TEST(CommandLine, HelpAndVersionPrintAndEndWithStatusZero) {
    for (const char* arg : {"--help", "-h"}) {
        int status             = -1;
        const std::string help = run_command("'" + kBin + "/mavrelon' " + arg + " </dev/null 2>&1", &status);
        EXPECT_EQ(exit_status(status), 0) << arg;
        EXPECT_EQ(help.rfind("Draws Julia and Mandelbrot sets", 0), 0u) << help;
        EXPECT_NE(help.find("Usage: mavrelon [--help | --version]\n"), std::string::npos) << help;
    }
    int status                = -1;
    const std::string version = run_command("'" + kBin + "/mavrelon' --version </dev/null 2>&1", &status);
    EXPECT_EQ(exit_status(status), 0);
    EXPECT_EQ(version, "mavrelon " MAVRELON_VERSION "\n");
}

TEST(CommandLine, AnyOtherArgumentIsRefusedOnOneLineWithStatusTwo) {
    // Run with no terminal and no display: a refused argument must be named before the program
    // looks for either.
    struct Case {
        const char* args;
        const char* named;
    };
    for (const Case& c : std::vector<Case>{{"foo", "'foo'"},
                                           {"--helpp", "'--helpp'"},
                                           {"--help extra", "'extra'"},
                                           {"--version --help", "'--help'"},
                                           {"-", "'-'"},
                                           {"''", "''"}}) {
        int status             = -1;
        const std::string both = run_command("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + kBin +
                                                 "/mavrelon' " + c.args + " </dev/null 2>&1 >/dev/null",
                                             &status);
        const std::string out  = run_command("env -u DISPLAY '" + kBin + "/mavrelon' " + std::string(c.args) +
                                             " </dev/null 2>/dev/null");
        EXPECT_EQ(exit_status(status), 2) << c.args;
        EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 1) << c.args << ": " << both;
        EXPECT_NE(both.find(std::string("mavrelon: unexpected argument ") + c.named), std::string::npos)
            << c.args << ": " << both;
        EXPECT_EQ(out, "") << c.args;
    }
}

TEST(ManualPages, RenderWithoutWarnings) {
    for (const char* page : {"mavrelon.1", "mavrelon-render.1", "mavrelon-pic.1"}) {
        const std::string path = kMan + "/" + page;
        int status             = -1;
        std::string said       = run_command("groff -ww -z -man '" + path + "' 2>&1", &status);
        EXPECT_EQ(exit_status(status), 0) << page;
        EXPECT_EQ(said, "") << page;
        // man-db's own check (tbl, line lengths, characters the device lacks).
        said = run_command("MANWIDTH=80 man --warnings -l '" + path + "' 2>&1 >/dev/null", &status);
        EXPECT_EQ(exit_status(status), 0) << page;
        EXPECT_EQ(said, "") << page;
    }
}

// Every option and entry of each program's --help is on its page with its description, and the
// README's sections are there word for word: the pages cannot say otherwise than either.
TEST(ManualPages, SayWhatTheHelpAndTheReadmeSay) {
    struct Page {
        const char* page;
        const char* help;  // the program and the arguments of a --help
        std::vector<const char*> readme_sections;
    };
    const std::vector<Page> pages = {
        {"mavrelon.1", "mavrelon --help", {"Using it", "The window"}},
        {"mavrelon-render.1", "mavrelon-render --help", {"mavrelon-render"}},
        {"mavrelon-pic.1", "mavrelon-pic --help", {"mavrelon-pic"}},
        {"mavrelon-pic.1", "mavrelon-pic png --help", {}},
        {"mavrelon-pic.1", "mavrelon-pic print --help", {}},
    };
    const std::string readme = read_file(kSource + "/README.md");
    for (const Page& p : pages) {
        const std::string text = render_page(p.page);
        const std::string help = run_command(kBin + "/" + p.help);
        ASSERT_FALSE(help.empty()) << p.help;
        std::istringstream lines(help);
        int entries = 0;
        for (std::string line; std::getline(lines, line);) {
            // "  --kind TEXT REQUIRED        julia or mandelbrot": the term, then its description.
            if (line.rfind("  ", 0) != 0 || line.size() < 3 || line[2] == ' ') continue;
            const size_t gap       = line.find("  ", 2);
            const std::string term = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
            EXPECT_NE(text.find(term), std::string::npos)
                << p.help << ": " << term << " is not on " << p.page;
            if (gap != std::string::npos) {
                const std::string what = squeeze(line.substr(gap));
                EXPECT_NE(text.find(what.substr(1)), std::string::npos)
                    << p.help << ": '" << what << "' is not on " << p.page;
            }
            ++entries;
        }
        EXPECT_GE(entries, 2) << p.help;
        for (const char* section : p.readme_sections) {
            // The section's first paragraph, with its Markdown marks taken out.
            const size_t head = std::min(readme.find("## " + std::string(section) + "\n"),
                                         readme.find("### " + std::string(section) + "\n"));
            ASSERT_NE(head, std::string::npos) << section;
            const size_t start = readme.find("\n\n", head) + 2, end = readme.find("\n\n", start);
            std::string para = readme.substr(start, end - start);
            para.erase(std::remove(para.begin(), para.end(), '`'), para.end());
            EXPECT_NE(text.find(squeeze(para)), std::string::npos)
                << "README section " << section << " is not on " << p.page << ":\n"
                << squeeze(para);
        }
    }
}

}  // namespace
