// Scenario fixture for the whole program on the headless machine: a fresh temporary directory as
// the current directory, and keys typed in stages. All keys of a stage are typed ahead at once;
// the next stage is typed only when the program waits for a key and none is left, so a plot can
// run to its end before the viewing keys arrive. Each time a stage is typed, and at every pause,
// the fixture records what the user saw then.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/pc.h"
#include "support/headless.h"
#include "windows/windows.h"

// What the user saw at one moment.
struct Seen {
    std::string screen;  // screen_text()
    int video_mode;      // g_pc.video_mode
    int open_windows;    // g_win.open_count
    uint64_t pause_us;   // the pause requested (pauses only)
};

// Keys of one stage, and what to do just before they are typed.
struct Stage {
    std::string keys;
    std::function<void()> before;
};

// Key text helpers: ordinary characters as typed, extended keys as 0 and the scan code.
inline std::string key_code(int code) {
    if (code < 256) {
        return std::string(1, static_cast<char>(code));
    }
    return std::string(1, '\0') + static_cast<char>(code - 256);
}

// The keys that answer the set-up dialogs: degree 2, a region, (for a Julia set c = -1 + 0i),
// M 100 and K `k`, the mode choice, each step confirmed with Y.
inline std::string julia_setup_keys(int mode_choice, int k = 8) {
    return "2\rY\r-2\r2\r-2\r2\rY\r-1\r0\rY\r100\r" + std::to_string(k) + "\rY\r" +
           std::to_string(mode_choice) + "\rY\r";
}
inline std::string mandelbrot_setup_keys(int mode_choice, int k = 8) {
    return "2\rY\r-2\r1\r-1\r1\rY\r100\r" + std::to_string(k) + "\rY\r" + std::to_string(mode_choice) +
           "\rY\r";
}
// A far-out Julia region where every pixel escapes at the first step, so the whole picture has
// the colour of one step (2, or 1 in the black-and-white mode).
inline std::string escaping_setup_keys(int mode_choice) {
    return "2\rY\r100\r200\r100\r200\rY\r0\r0\rY\r100\r8\rY\r" + std::to_string(mode_choice) + "\rY\r";
}

namespace app_fixture_detail {

struct StageState {
    std::vector<Stage> stages;
    size_t next               = 0;
    std::vector<Seen>* waits  = nullptr;
    std::vector<Seen>* pauses = nullptr;
};
inline StageState& state() {
    static StageState s;
    return s;
}
inline Seen seen_now(uint64_t pause_us) {
    return Seen{screen_text(), g_pc.video_mode, g_win.open_count, pause_us};
}
inline bool staged_poll_input(int timeout_ms) {
    StageState& s = state();
    if (timeout_ms != 0 && pc_keys_pending() == 0 && s.next < s.stages.size()) {
        Stage& stage = s.stages[s.next++];
        if (stage.before) {
            stage.before();
        }
        s.waits->push_back(seen_now(0));
        for (char c : stage.keys) {
            pc_key_feed(static_cast<uint8_t>(c));
        }
        return true;
    }
    return pc_frontend_headless.poll_input(timeout_ms);
}
// Pauses long enough to read a message; the short steps of the window effects are not kept.
constexpr uint32_t MESSAGE_PAUSE_US = 100000;
inline void staged_pause(uint32_t us) {
    if (us >= MESSAGE_PAUSE_US) {
        state().pauses->push_back(seen_now(us));
    }
}
inline const PcFrontEnd& staged_frontend() {
    static const PcFrontEnd fe = {
        .name       = "staged",
        .start      = pc_frontend_headless.start,
        .present    = pc_frontend_headless.present,
        .poll_input = staged_poll_input,
        .bell       = pc_frontend_headless.bell,
        .pause      = staged_pause,
        .stop       = pc_frontend_headless.stop,
    };
    return fe;
}

}  // namespace app_fixture_detail

class AppScenario : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        dir_     = test_temp_dir("mavrelon-app");
        std::filesystem::current_path(dir_);
        test_reset_all();
        g_pc.frontend = &app_fixture_detail::staged_frontend();
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        app_fixture_detail::state() = {};
    }

    // Runs app_main with the stages; returns its exit status.
    int run_program(std::vector<Stage> stages) { return run_with(std::move(stages), app_main); }
    // Runs `program` with the stages (a dialog on its own needs win_init(0) first).
    int run_with(std::vector<Stage> stages, const std::function<int()>& program) {
        auto& s    = app_fixture_detail::state();
        s.stages   = std::move(stages);
        s.next     = 0;
        s.waits    = &waits;
        s.pauses   = &pauses;
        int status = test_run(program);
        EXPECT_EQ(s.next, s.stages.size()) << "stages left untyped";
        EXPECT_EQ(pc_keys_pending(), 0u) << "keys left unread";
        return status;
    }

    std::filesystem::path dir() const { return dir_; }

    std::vector<uint8_t> read_file(const std::string& name) const {
        std::vector<uint8_t> out;
        FILE* f = std::fopen((dir_ / name).c_str(), "rb");
        if (f == nullptr) {
            return out;
        }
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            out.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
        return out;
    }
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        FILE* f = std::fopen((dir_ / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        }
        std::fclose(f);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::vector<Seen> waits;   // one per stage typed, in order
    std::vector<Seen> pauses;  // one per message pause

private:
    std::filesystem::path dir_;
    std::filesystem::path old_dir_;
};

// Line `row` of a recorded screen, as UTF-8.
inline std::string line_of(const Seen& seen, int row) {
    size_t at = 0;
    for (int r = 0; r < row; ++r) {
        at = seen.screen.find('\n', at) + 1;
    }
    return seen.screen.substr(at, seen.screen.find('\n', at) - at);
}

// `count` screen cells of line `row` from column `col` (a cell is one UTF-8 character).
inline std::string cells(const Seen& seen, int row, int col, int count) {
    std::string line = line_of(seen, row);
    std::string out;
    int c = 0;
    for (size_t i = 0; i < line.size();) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        size_t len      = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (c >= col && c < col + count) {
            out += line.substr(i, len);
        }
        i += len;
        ++c;
    }
    return out;
}

// The inside of a full-width window's line `row` (columns 1 to 78), trailing blanks removed.
inline std::string inner(const Seen& seen, int row) {
    std::string out = cells(seen, row, 1, 78);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

// True when the screen seen holds `text` somewhere.
inline bool shows(const Seen& seen, const std::string& text) {
    return seen.screen.find(text) != std::string::npos;
}

// A picture file: the header (limits -1, 1, -2, 2 and the given integers), then the pixel bytes
// column by column.
inline std::vector<uint8_t> picture_file(int columns, int rows, int16_t mode,
                                         uint8_t (*pixel)(int x, int y)) {
    std::vector<uint8_t> out;
    const double limits[4] = {-1.0, 1.0, -2.0, 2.0};
    for (double d : limits) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&d);
        out.insert(out.end(), b, b + 8);
    }
    for (int16_t v : {static_cast<int16_t>(columns), static_cast<int16_t>(rows), mode}) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < rows; ++y) {
            out.push_back(pixel(x, y));
        }
    }
    return out;
}
