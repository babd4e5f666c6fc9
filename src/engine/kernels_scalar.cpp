// The fast engine's portable kernels (one pixel per "vector", several interleaved, for
// processors without a vector unit the engine knows). The build compiles this file once per
// part, with ENGINE_PART set to the part; part p holds the degrees d with
// engine_kernel_part(d) == p.
#include <cstdint>

#include "engine/private/engine_internal.h"

#ifndef ENGINE_PART
#error "the build compiles this file once per part, with ENGINE_PART set to the part"
#endif

#define ENGINE_PART_FN2(part) engine_kernels_scalar_##part
#define ENGINE_PART_FN(part) ENGINE_PART_FN2(part)

namespace {

struct VScalar {
    using T                    = double;
    using M                    = bool;
    static constexpr int LANES = 1;
    static T set1(double a) { return a; }
    static T load(const double* p) { return *p; }
    static void store(double* p, T a) { *p = a; }
    static T mul(T a, T b) { return a * b; }
    static T add(T a, T b) { return a + b; }
    static T sub(T a, T b) { return a - b; }
    static M gt(T a, T b) { return a > b; }
    static uint32_t mask_bits(M a) { return a ? 1u : 0u; }
    // b where m is true, else a.
    static T select(M m, T a, T b) { return m ? b : a; }
    // A mask kept as a value, and a cleared where such a value says true.
    static T mask_value(M m) { return m ? 1.0 : 0.0; }
    static T clear_where(T mask, T a) { return mask != 0.0 ? 0.0 : a; }
    // The lane, kept or not, at p[0].
    static void store_selected(double* p, T a, uint32_t) { *p = a; }
};

}  // namespace

#include "engine/private/kernel.h"

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) {
    return engine_kernel_table<VScalar, ENGINE_PART>();
}
