// The fast engine's SSE2 kernels, one table from the parts compiled apart.
#include "app/private/engine_fast.h"

const EngineWorkerFn* engine_kernels_sse2(void) {
    static EngineWorkerFn merged[ENGINE_MAX_DEGREE + 1];
    static const EngineWorkerFn* const table = engine_merge_parts(
        {engine_kernels_sse2_0(), engine_kernels_sse2_1(), engine_kernels_sse2_2(), engine_kernels_sse2_3()},
        merged);
    return table;
}
