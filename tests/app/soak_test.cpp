// The soak's short form: one session of the program making plots of random kinds, degrees,
// modes, limits and stop columns (low limits and degrees, to keep it quick), each loaded again,
// with every file equal to mavrelon-render's and memory back at its level each time at the menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/headless.h"
#include "support/soak.h"

namespace {

TEST(Soak, TwentyPlotsInOneSessionComeBackToTheSameMemory) {
    const std::filesystem::path old_dir = std::filesystem::current_path();
    const std::filesystem::path dir     = test_temp_dir("mavrelon-soak");
    std::filesystem::current_path(dir);
    SoakOptions options;
    options.plots       = 20;
    options.seed        = 20261224;
    options.max_degree  = 8;
    options.max_k       = 24;
    options.folder      = dir.string();
    options.render_tool = std::string(MAVRELON_BIN_DIR) + "/mavrelon-render";
    const SoakReport r  = soak_run(options);
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);

    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    EXPECT_EQ(r.problem_count, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.plots, 20);
    EXPECT_EQ(r.loads, 20);
    EXPECT_GT(r.stopped, 0) << "some plots were stopped by q";
    EXPECT_LT(r.stopped, 20 - SOAK_WARM_PLOTS) << "some ran to the end";
    EXPECT_GT(r.pools_start.heap_bytes_live + r.pools_start.paragraphs_used, 0u) << "the menu holds memory";
}

}  // namespace
