// The staged front end of the scenario tests: the whole program on the headless machine with
// keys typed in stages. All keys of a stage are typed ahead at once; the next stage is typed
// only when the program waits for a key and none is left, so a plot can run to its end before
// the viewing keys arrive. Each time a stage is typed, and at every message pause, it records
// what the user saw then. Also the key scripts that answer the set-up dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/pc.h"

// What the user saw at one moment.
struct Seen {
    std::string screen;  // screen_text()
    std::string attrs;   // screen_attrs()
    int video_mode;      // g_pc.video_mode
    int open_windows;    // g_win.open_count
    uint64_t pause_us;   // the pause requested (pauses only)
};

// Keys of one stage, and what to do just before they are typed.
struct Stage {
    std::string keys;
    std::function<void()> before;
};

// The record of the staged front end.
struct StagedRun {
    std::vector<Stage> stages;
    size_t next = 0;           // the stage typed next
    std::vector<Seen> waits;   // one per stage typed, in order
    std::vector<Seen> pauses;  // one per message pause
};
StagedRun& staged_run(void);

// Pauses this long or longer show a message; the short steps of the window effects are not kept.
constexpr uint32_t STAGED_MESSAGE_PAUSE_US = 100000;

// The front end: the headless one, with the stages typed when it waits and the pauses kept.
const PcFrontEnd& staged_frontend(void);

// Puts the staged front end in force with `stages` to type, from the first. What was seen
// before stays recorded; staged_clear forgets it.
void staged_begin(std::vector<Stage> stages);
void staged_clear(void);

// Key text: ordinary characters as typed, extended keys as 0 and the scan code.
std::string key_code(int code);

// The keys that answer the set-up dialogs: degree 2, a region, (for a Julia set c = -1 + 0i),
// M 100 and K `k`, the mode choice, each step confirmed with Y.
std::string julia_setup_keys(int mode_choice, int k = 8);
std::string mandelbrot_setup_keys(int mode_choice, int k = 8);
// A far-out Julia region where every pixel escapes at the first step, so the whole picture has
// the colour of one step (2, or 1 in the black-and-white mode).
std::string escaping_setup_keys(int mode_choice);
