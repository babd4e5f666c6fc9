// The staged front end of the scenario tests and the key scripts of the set-up dialogs.
#include "support/staged.h"

#include "support/headless.h"
#include "windows/windows.h"

namespace {

// Plays a list of key stages into the emulated machine and records what the screen held around
// them. g_staged is the state shared by the two front-end hooks and the calls that set them up:
// staged_begin fills the list and installs the front end, staged_poll_input works through the list
// as the program waits for input, and staged_pause adds a snapshot at each long pause.
StagedRun g_staged;

Seen seen_now(uint64_t pause_us) {
    return Seen{screen_text(), screen_attrs(), g_pc.video_mode, g_win.open_count, pause_us};
}

bool staged_poll_input(int timeout_ms) {
    StagedRun& s = g_staged;
    // A timeout of 0 is a look without waiting, so it types nothing. That call, a wait with keys
    // still queued and a wait after the last stage all go to the headless poll.
    if (timeout_ms != 0 && pc_keys_pending() == 0 && s.next < s.stages.size()) {
        Stage& stage = s.stages[s.next++];
        if (stage.before) stage.before();
        // Taken after before() and ahead of the keys, so it includes what before() changed but
        // nothing the keys cause.
        s.waits.push_back(seen_now(0));
        for (char c : stage.keys) pc_key_feed(static_cast<uint8_t>(c));
        return true;
    }
    return pc_frontend_headless.poll_input(timeout_ms);
}

void staged_pause(uint32_t us) {
    if (us >= STAGED_MESSAGE_PAUSE_US) g_staged.pauses.push_back(seen_now(us));
}

}  // namespace

StagedRun& staged_run(void) { return g_staged; }

// Built on first use, after the headless front end it copies is there.
const PcFrontEnd& staged_frontend(void) {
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

void staged_begin(std::vector<Stage> stages) {
    g_staged.stages = std::move(stages);
    g_staged.next   = 0;
    g_pc.frontend   = &staged_frontend();
}

void staged_clear(void) { g_staged = StagedRun{}; }

std::string key_code(int code) {
    // Codes from 256 up hold the scan code plus 256: 328 gives a zero byte, then 72.
    if (code < 256) return std::string(1, static_cast<char>(code));
    return std::string(1, '\0') + static_cast<char>(code - 256);
}

std::string julia_setup_keys(int mode_choice, int k) {
    return "2\rY\r-2\r2\r-2\r2\rY\r-1\r0\rY\r100\r" + std::to_string(k) + "\rY\r" +
           std::to_string(mode_choice) + "\rY\r";
}

std::string mandelbrot_setup_keys(int mode_choice, int k) {
    return "2\rY\r-2\r1\r-1\r1\rY\r100\r" + std::to_string(k) + "\rY\r" + std::to_string(mode_choice) +
           "\rY\r";
}

std::string escaping_setup_keys(int mode_choice) {
    return "2\rY\r100\r200\r100\r200\rY\r0\r0\rY\r100\r8\rY\r" + std::to_string(mode_choice) + "\rY\r";
}
