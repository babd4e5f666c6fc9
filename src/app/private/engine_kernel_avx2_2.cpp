// The AVX2 kernels of the degrees d with d % 4 == 2: one of the four parts of the
// AVX2 kernels, compiled apart so that a build compiles them in parallel.
#define ENGINE_PART 2
#include "app/private/engine_part_avx2.h"
