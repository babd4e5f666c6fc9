// Fixture of the hardening tests: the whole program on the headless machine with keys typed in
// stages by the staged front end (support/staged.h), and the in-memory file service for faults
// a real disk cannot be made to show (tests run as root).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "machine/pc.h"
#include "support/headless.h"
#include "support/mem_files.h"
#include "support/staged.h"

namespace hardening {

// A run that waited for a key when none was left.
constexpr int STARVED = -1000;

// The staged front end's record: stages, the next one, the screens seen at message pauses.
inline StagedRun& staging() { return staged_run(); }

// Program-start state on the staged front end with the in-memory files.
inline void reset(const std::vector<std::string>& stages) {
    test_reset_all();
    mem_files_install();
    staged_clear();
    std::vector<Stage> keys;
    for (const std::string& k : stages) keys.push_back(Stage{k, {}});
    staged_begin(std::move(keys));
}

// Runs `program` to its end: its status, or STARVED when it waited for a key none was left for.
inline int run(int (*program)(void)) {
    try {
        return pc_run(program);
    } catch (const PcStarved&) {
        return STARVED;
    }
}

// The keys answering the set-up dialogs of a Julia set (support/staged.h).
inline std::string julia_keys(int mode_choice, int k = 8) { return julia_setup_keys(mode_choice, k); }

// A whole plot request from the menu, saved as `name`, viewed, then quit.
inline std::vector<std::string> plot_request(const std::string& name, int mode_choice = 1) {
    return {"1\r", name + "\r", julia_keys(mode_choice), "\r", "Q\r"};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace hardening
