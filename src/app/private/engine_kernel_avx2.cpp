// The fast engine's AVX2 kernels, one table from the parts compiled apart. Called only once
// the processor said it runs AVX2.
#include "app/private/engine_fast.h"

const EngineWorkerFn* engine_kernels_avx2(void) {
    static EngineWorkerFn merged[ENGINE_MAX_DEGREE + 1];
    static const EngineWorkerFn* const table = engine_merge_parts(
        {engine_kernels_avx2_0(), engine_kernels_avx2_1(), engine_kernels_avx2_2(), engine_kernels_avx2_3()},
        merged);
    return table;
}
