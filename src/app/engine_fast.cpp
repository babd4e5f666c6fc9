// The fast plot engine. Until it is built, the reference computation stands in for it.
#include "app/plot.h"

int compute_picture_fast(int frac_mode) { return compute_picture_reference(frac_mode); }
