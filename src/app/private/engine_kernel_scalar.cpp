// The fast engine's portable kernels, one table from the parts compiled apart.
#include "app/private/engine_fast.h"

const EngineWorkerFn* engine_kernels_scalar(void) {
    static EngineWorkerFn merged[ENGINE_MAX_DEGREE + 1];
    static const EngineWorkerFn* const table =
        engine_merge_parts({engine_kernels_scalar_0(), engine_kernels_scalar_1(), engine_kernels_scalar_2(),
                            engine_kernels_scalar_3()},
                           merged);
    return table;
}
