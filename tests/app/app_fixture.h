// Scenario fixture for the whole program on the headless machine: a fresh temporary directory as
// the current directory, and keys typed in stages by the staged front end (support/staged.h),
// which records what the user saw at each stage and each message pause.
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
#include "machine/pc.h"
#include "support/headless.h"
#include "support/staged.h"
#include "windows/windows.h"

class AppScenario : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        dir_     = test_temp_dir("mavrelon-app");
        std::filesystem::current_path(dir_);
        test_reset_all();
        staged_clear();
        g_pc.frontend = &staged_frontend();
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        staged_clear();
    }

    // Runs app_main with the stages; returns its exit status.
    int run_program(std::vector<Stage> stages) { return run_with(std::move(stages), app_main); }
    // Runs `program` with the stages (a dialog on its own needs win_init(0) first).
    int run_with(std::vector<Stage> stages, const std::function<int()>& program) {
        staged_begin(std::move(stages));
        int status           = test_run(program);
        const StagedRun& run = staged_run();
        EXPECT_EQ(run.next, run.stages.size()) << "stages left untyped";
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

    std::vector<Seen>& waits  = staged_run().waits;   // one per stage typed, in order
    std::vector<Seen>& pauses = staged_run().pauses;  // one per message pause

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
