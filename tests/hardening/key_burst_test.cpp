// Keys held down: thousands of keys typed ahead while a picture is computed or a message pause
// runs are handled in order and the program stays responsive; the push-back queue of 99 keys
// refuses the hundredth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "console/console.h"
#include "hardening_fixture.h"
#include "machine/pc.h"

namespace {

using namespace hardening;

const char* const NAME = "BURST.PIC";

int run_app(void) { return app_main(); }

TEST(KeyBurst, PushBackQueueOf99RefusesThe100th) {
    test_reset_all();
    for (int i = 0; i < KEY_QUEUE_SIZE; ++i) {
        ASSERT_EQ(key_push(KEY_UP + (i % 3) * 8), 0) << "push " << i;
    }
    EXPECT_EQ(key_push(KEY_DOWN), -1) << "the 100th push";
    EXPECT_EQ(g_kbd.queued, KEY_QUEUE_SIZE);
    // Typed keys wait behind the pushed ones; the pushed ones come back oldest first.
    pc_key_feed('a');
    EXPECT_EQ(key_get(), KEY_UP);
    EXPECT_EQ(key_push(KEY_DOWN), 0) << "room for one again";
    EXPECT_EQ(key_push(KEY_DOWN), -1);
    for (int i = 1; i < KEY_QUEUE_SIZE; ++i) {
        ASSERT_EQ(key_get(), KEY_UP + (i % 3) * 8) << "key " << i;
    }
    EXPECT_EQ(key_get(), KEY_DOWN);
    EXPECT_EQ(key_get(), 'a');
}

// The bytes of the picture file's column x.
std::vector<uint8_t> column(const std::vector<uint8_t>& file, int x) {
    return std::vector<uint8_t>(file.begin() + 38 + x * 200, file.begin() + 38 + (x + 1) * 200);
}

struct EngineCase {
    const char* name;
    PlotEngine engine;
};
const EngineCase ENGINES[] = {{"reference", ENGINE_REFERENCE}, {"fast", ENGINE_FAST}};

// 300 keys that mean nothing, then 'q', then 3000 more and CR, all typed while the picture is
// computed: the computation takes one key per column, so it stops after column 300 with the
// columns after it never computed; the viewing takes the rest in order and ends at the CR; the
// menu still answers.
TEST(KeyBurst, ThousandsOfKeysWhileAPictureIsComputed) {
    for (const EngineCase& e : ENGINES) {
        reset(plot_request(NAME));
        g_engine.engine = e.engine;
        ASSERT_EQ(run(run_app), 0) << e.name;
        const std::vector<uint8_t> whole = g_mem_files.files[NAME];
        ASSERT_EQ(whole.size(), 64038u) << e.name;

        const std::string burst = std::string(300, 'x') + "q" + std::string(3000, 'x') + "\r";
        reset({"1\r", std::string(NAME) + "\r", julia_keys(1) + burst, "Q\r"});
        g_engine.engine = e.engine;
        ASSERT_EQ(run(run_app), 0) << e.name;
        EXPECT_EQ(pc_keys_pending(), 0u) << e.name;
        EXPECT_EQ(staging().next, staging().stages.size()) << e.name << ": the menu did not answer";
        EXPECT_TRUE(contains(g_pc.console_out, "Good Bye...")) << e.name;
        const std::vector<uint8_t> stopped = g_mem_files.files[NAME];
        ASSERT_EQ(stopped.size(), 64038u) << e.name;
        for (int x = 0; x < 320; ++x) {
            if (x <= 300) {
                ASSERT_EQ(column(stopped, x), column(whole, x)) << e.name << ": column " << x;
            } else {
                ASSERT_EQ(column(stopped, x), std::vector<uint8_t>(200, 32)) << e.name << ": column " << x;
            }
        }
    }
}

// 2000 invalid menu commands typed ahead, each answered by the error message and its pause,
// then Q: every one is handled in turn and the program ends normally.
TEST(KeyBurst, ThousandsOfKeysDuringMessagePauses) {
    std::string keys;
    for (int i = 0; i < 1000; ++i) {
        keys += "Z\r";
    }
    reset({keys + "Q\r"});
    EXPECT_EQ(run(run_app), 0);
    EXPECT_EQ(staging().pauses.size(), 1000u);
    EXPECT_EQ(pc_keys_pending(), 0u);
    EXPECT_TRUE(contains(g_pc.console_out, "Good Bye..."));
    ASSERT_FALSE(staging().pauses.empty());
    EXPECT_TRUE(contains(staging().pauses[0].screen, "Invalid Command"));
}

// Keys held down in a dialog: 3000 digits into the degree field, which takes two; the dialog
// still ends on the Enter behind them, with the first two digits.
TEST(KeyBurst, ThousandsOfDigitsIntoATwoDigitField) {
    reset({"1\r", std::string(NAME) + "\r", "1" + std::string(3000, '2') + "\r"});
    EXPECT_EQ(run(run_app), STARVED);  // the script ends at the confirmation
    EXPECT_EQ(pc_keys_pending(), 0u);
    EXPECT_TRUE(contains(screen_text(), "z^12 + c")) << screen_dump();
}

}  // namespace
