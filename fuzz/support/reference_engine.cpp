// The fuzz build leaves the fast engine out (see CMakeLists.txt) and links this in its place: it
// has no kernel for any picture, so every plot runs the reference computation, which gives the
// same bits.
#include "engine/engine.h"

EngineStatus engine_compute(const EnginePicture&, EngineOutcome* outcome) {
    *outcome = EngineOutcome{0, false, -1, 0.0, 0};
    return ENGINE_UNSUPPORTED;
}

void engine_reset(void) {}

bool engine_prefetch(const EnginePicture&) { return false; }
void engine_drop_prefetch(void) {}
bool engine_warm(const EnginePicture&) { return false; }
void engine_set_warming(bool) {}
EnginePrefetchFigures engine_prefetch_figures(void) { return {0, 0, 0, 0}; }

int engine_last_threads(void) { return 0; }

int64_t engine_last_iterations(void) { return 0; }

EngineGridStatus engine_compute_grid(const EngineGrid&, int32_t*) { return ENGINE_GRID_UNSUPPORTED; }
EngineGridStatus engine_compute_grid_colours(const EngineGrid&, const uint8_t*, uint8_t*, size_t) {
    return ENGINE_GRID_UNSUPPORTED;
}
