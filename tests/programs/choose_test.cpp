// Which front end `mavrelon` runs on, from its environment and standard streams.
#include <gtest/gtest.h>

#include <string>

#include "programs/programs.h"

namespace {

TEST(ProgChoose, TheTerminalOrTheWindowOrNeither) {
    struct Case {
        const char* forced;
        bool terminal, display;
        ProgChoice choice;
        const char* why;
    };
    // A forced name decides alone: "window" is chosen even with a terminal and no display. Null
    // and "" both leave the choice to the streams, where a terminal wins over a display.
    const Case cases[] = {
        {nullptr, true, true, PROG_CHOOSE_TERMINAL, ""},
        {nullptr, true, false, PROG_CHOOSE_TERMINAL, ""},
        {nullptr, false, true, PROG_CHOOSE_WINDOW, ""},  // started from a desktop launcher
        {"", false, true, PROG_CHOOSE_WINDOW, ""},
        {nullptr, false, false, PROG_CHOOSE_NONE, "mavrelon needs a terminal or a display"},
        {"window", true, false, PROG_CHOOSE_WINDOW, ""},
        {"terminal", false, true, PROG_CHOOSE_TERMINAL, ""},
        {"tty", true, true, PROG_CHOOSE_NONE, "MAVRELON_FRONTEND must be window or terminal, not 'tty'"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a reason left by one row cannot satisfy the next.
        std::string why;
        EXPECT_EQ(prog_choose(c.forced, c.terminal, c.display, &why), c.choice)
            << (c.forced ? c.forced : "(unset)") << " " << c.terminal << " " << c.display;
        // An empty c.why is found at position 0 of whatever string, so rows with "" check the
        // choice but not that the reason stays empty.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
    // A row holds one fragment of the reason; this refusal must name both missing things, so it is
    // asked for again.
    std::string why;
    prog_choose(nullptr, false, false, &why);
    EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
    EXPECT_NE(why.find("no display"), std::string::npos) << why;
}

}  // namespace
