// Program-start state for the fuzz targets and the reader of fuzz input values.
#include "fuzz_machine.h"

#include <algorithm>
#include <cstring>

#include "app/app.h"

void fuzz_reset_all(void) { app_reset_all(&pc_frontend_headless); }

int FuzzInput::range(int lo, int hi) {
    const uint8_t b = byte();
    const int span  = hi - lo + 1;
    // One value in eight is an end of the range, the rest spread over it.
    switch (b & 7) {
        case 0:
            return lo;
        case 1:
            return hi;
        default:
            return lo + static_cast<int>((b >> 3) | (byte() << 5)) % span;
    }
}
