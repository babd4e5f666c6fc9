// One part of the fast engine's portable kernels (one pixel per "vector", several interleaved,
// for processors without a vector unit the engine knows), included by
// engine_kernel_scalar_<p>.cpp with ENGINE_PART set to p.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

#include "app/private/engine_fast.h"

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
};

}  // namespace

#include "app/private/engine_kernel.h"

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) {
    return engine_kernel_table<VScalar, ENGINE_PART>();
}

#undef ENGINE_PART_FN
#undef ENGINE_PART_FN2
