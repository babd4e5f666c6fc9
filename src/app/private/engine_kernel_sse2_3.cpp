// The SSE2 kernels of the degrees d with d % 4 == 3: one of the four parts of the
// SSE2 kernels, compiled apart so that a build compiles them in parallel.
#define ENGINE_PART 3
#include "app/private/engine_part_sse2.h"
