// The portable kernels of the degrees d with d % 4 == 1: one of the four parts of the
// portable kernels, compiled apart so that a build compiles them in parallel.
#define ENGINE_PART 1
#include "app/private/engine_part_scalar.h"
