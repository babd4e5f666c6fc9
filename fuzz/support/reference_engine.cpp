// The fuzz build leaves the fast engine out (see CMakeLists.txt): a plot asked of it runs the
// reference computation, which gives the same bits.
#include "app/plot.h"

int compute_picture_fast(int frac_mode) { return compute_picture_reference(frac_mode); }
