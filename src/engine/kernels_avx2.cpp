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
    // a where m is false, 0.0 where it is true.
    static T zero_where(M m, T a) { return _mm256_andnot_pd(m, a); }
};

}  // namespace

#include "engine/private/kernel.h"

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) { return engine_kernel_table<VAvx2, ENGINE_PART>(); }

#pragma GCC pop_options

#else

const EngineWorkerFn* ENGINE_PART_FN(ENGINE_PART)(void) { return nullptr; }

#endif
