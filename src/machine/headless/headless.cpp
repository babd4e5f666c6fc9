// The headless front end, for tests and the batch tools: it shows nothing, never waits, and
// takes no input of its own; keys come only from pc_key_feed. A wait for a key that is not
// queued would never end, so it throws PcStarved instead.
#include "machine/pc.h"

namespace {

int headless_start(void) { return 0; }
void headless_present(bool) {}
bool headless_poll_input(int timeout_ms) {
    if (timeout_ms < 0) throw PcStarved{};
    return false;
}
void headless_bell(void) {}
void headless_pause(uint32_t) {}
void headless_stop(const std::string&) {}

}  // namespace

const PcFrontEnd pc_frontend_headless = {
    .name       = "headless",
    .start      = headless_start,
    .present    = headless_present,
    .poll_input = headless_poll_input,
    .bell       = headless_bell,
    .pause      = headless_pause,
    .stop       = headless_stop,
};
