// The fast engine's SSE2 kernels (two pixels per vector; every x86-64 processor has SSE2). The
// build compiles this file once per part, with ENGINE_PART set to the part; part p holds the
// degrees d with engine_kernel_part(d) == p.
#include <cstdint>

#include "engine/private/engine_internal.h"

#ifndef ENGINE_PART
#error "the build compiles this file once per part, with ENGINE_PART set to the part"
#endif

#define ENGINE_PART_FN2(part) engine_kernels_sse2_##part
#define ENGINE_PART_FN(part) ENGINE_PART_FN2(part)

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

struct VSse2 {
    using T                    = __m128d;
    using M                    = __m128d;
    static constexpr int LANES = 2;
    static T set1(double a) { return _mm_set1_pd(a); }
    static T load(const double* p) { return _mm_load_pd(p); }
    static void store(double* p, T a) { _mm_store_pd(p, a); }
    static T mul(T a, T b) { return _mm_mul_pd(a, b); }
    static T add(T a, T b) { return _mm_add_pd(a, b); }
    static T sub(T a, T b) { return _mm_sub_pd(a, b); }
    static M gt(T a, T b) { return _mm_cmpgt_pd(a, b); }
    static uint32_t mask_bits(M a) { return static_cast<uint32_t>(_mm_movemask_pd(a)); }
    // b where m is true, else a.
    static T select(M m, T a, T b) { return _mm_or_pd(_mm_and_pd(m, b), _mm_andnot_pd(m, a)); }
    // A mask kept as a value, and a cleared where such a value says true.
    static T mask_value(M m) { return m; }
    static T clear_where(T mask, T a) { return _mm_andnot_pd(mask, a); }
    // The lanes whose bits are set, in order, at p[0], p[1]; both may be written.
    static void store_selected(double* p, T a, uint32_t bits) {
        _mm_storel_pd(p, a);
        _mm_storeh_pd(p + (bits & 1), a);
    }
};

}  // namespace

#include "engine/private/kernel.h"

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) { return engine_kernel_table<VSse2, ENGINE_PART>(); }

#else

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) { return nullptr; }

#endif
