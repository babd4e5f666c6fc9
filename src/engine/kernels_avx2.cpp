// The fast engine's AVX2 kernels (four pixels per 256-bit vector). The build compiles this file
// once per part, with ENGINE_PART set to the part; part p holds the degrees d with
// engine_kernel_part(d) == p. Only this file is compiled for AVX2 (and never for FMA); its code
// runs only after the processor said it can.
#include <cstdint>

#include "engine/private/engine_internal.h"

#ifndef ENGINE_PART
#error "the build compiles this file once per part, with ENGINE_PART set to the part"
#endif

#define ENGINE_PART_FN2(part) engine_kernels_avx2_##part
#define ENGINE_PART_FN(part) ENGINE_PART_FN2(part)

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

struct VAvx2 {
    using T                    = __m256d;
    using M                    = __m256d;
    static constexpr int LANES = 4;
    static T set1(double a) { return _mm256_set1_pd(a); }
    static T load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, T a) { _mm256_store_pd(p, a); }
    static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
    static T add(T a, T b) { return _mm256_add_pd(a, b); }
    static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
    static M gt(T a, T b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static uint32_t mask_bits(M a) { return static_cast<uint32_t>(_mm256_movemask_pd(a)); }
    // b where m is true, else a.
    static T select(M m, T a, T b) { return _mm256_blendv_pd(a, b, m); }
    // A mask kept as a value, and a cleared where such a value says true.
    static T mask_value(M m) { return m; }
    static T clear_where(T mask, T a) { return _mm256_andnot_pd(mask, a); }
    // The lanes whose bits are set, in order, at p[0], p[1], ...; p[0..3] may all be written.
    static void store_selected(double* p, T a, uint32_t bits) {
        // Per set of bits, the 32-bit halves of the lanes kept, in order.
        alignas(32) static constexpr int32_t ORDER[16][8] = {
            {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1}, {2, 3, 0, 1, 0, 1, 0, 1},
            {0, 1, 2, 3, 0, 1, 0, 1}, {4, 5, 0, 1, 0, 1, 0, 1}, {0, 1, 4, 5, 0, 1, 0, 1},
            {2, 3, 4, 5, 0, 1, 0, 1}, {0, 1, 2, 3, 4, 5, 0, 1}, {6, 7, 0, 1, 0, 1, 0, 1},
            {0, 1, 6, 7, 0, 1, 0, 1}, {2, 3, 6, 7, 0, 1, 0, 1}, {0, 1, 2, 3, 6, 7, 0, 1},
            {4, 5, 6, 7, 0, 1, 0, 1}, {0, 1, 4, 5, 6, 7, 0, 1}, {2, 3, 4, 5, 6, 7, 0, 1},
            {0, 1, 2, 3, 4, 5, 6, 7},
        };
        const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(ORDER[bits]));
        _mm256_storeu_pd(p, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(a), order)));
    }
};

}  // namespace

#include "engine/private/kernel.h"

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) { return engine_kernel_table<VAvx2, ENGINE_PART>(); }

#pragma GCC pop_options

#else

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) { return nullptr; }

#endif
