// Fixture of the hardening tests: the whole program on the headless machine with keys typed in
// stages (the next stage only when the program waits and none is left, so a plot runs to its end
// before the viewing keys arrive), the screen kept at every message pause, and the in-memory file
// service of the fuzz targets for faults a real disk cannot be made to show (tests run as root).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "console/console.h"
#include "platform/pc.h"
#include "support/headless.h"
#include "support/mem_files.h"

namespace hardening {

// A run that waited for a key when none was left.
constexpr int STARVED = -1000;

struct Staging {
    std::vector<std::string> stages;
    size_t next = 0;
    std::vector<std::string> pause_screens;  // the screen at each message pause
    uint64_t message_pauses = 0;
};
inline Staging& staging() {
    static Staging s;
    return s;
}

inline bool staged_poll_input(int timeout_ms) {
    Staging& s = staging();
    if (timeout_ms != 0 && pc_keys_pending() == 0 && s.next < s.stages.size()) {
        for (char c : s.stages[s.next++]) {
            pc_key_feed(static_cast<uint8_t>(c));
        }
        return true;
    }
    return pc_frontend_headless.poll_input(timeout_ms);
}

// Pauses of a message (the window effects' short steps are not kept).
inline void staged_pause(uint32_t us) {
    if (us >= 100000) {
        staging().message_pauses++;
        if (staging().pause_screens.size() < 8) {
            staging().pause_screens.push_back(screen_text());
        }
    }
}

inline const PcFrontEnd& staged_frontend() {
    static const PcFrontEnd fe = {
        .name       = "hardening",
        .start      = pc_frontend_headless.start,
        .present    = pc_frontend_headless.present,
        .poll_input = staged_poll_input,
        .bell       = pc_frontend_headless.bell,
        .pause      = staged_pause,
        .stop       = pc_frontend_headless.stop,
    };
    return fe;
}

// Program-start state on the staged front end with the in-memory files.
inline void reset(std::vector<std::string> stages) {
    test_reset_all();
    g_pc.frontend = &staged_frontend();
    mem_files_install();
    staging()        = Staging{};
    staging().stages = std::move(stages);
}

// Runs `program` to its end: its status, or STARVED when it waited for a key none was left for.
inline int run(int (*program)(void)) {
    try {
        return pc_run(program);
    } catch (const PcStarved&) {
        return STARVED;
    }
}

// The keys answering the set-up dialogs of a Julia set: degree 2, region -2..2 x -2..2,
// c = -1 + 0i, M 100, K `k`, the given mode choice; each step confirmed.
inline std::string julia_keys(int mode_choice, int k = 8) {
    return "2\rY\r-2\r2\r-2\r2\rY\r-1\r0\rY\r100\r" + std::to_string(k) + "\rY\r" +
           std::to_string(mode_choice) + "\rY\r";
}

// A whole plot request from the menu, saved as `name`, viewed, then quit.
inline std::vector<std::string> plot_request(const std::string& name, int mode_choice = 1) {
    return {"1\r", name + "\r", julia_keys(mode_choice), "\r", "Q\r"};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace hardening
