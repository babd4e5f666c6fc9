// Shared pieces of the fuzz targets: program-start state of the headless machine and of every
// module, and a reader that takes values off the fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/pc.h"

// Program-start state of the headless machine and of every module above it.
void fuzz_reset_all(void);

// Takes values off the front of the fuzz input; past its end every value is 0.
struct FuzzInput {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool done() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    // A value in [lo, hi], biased towards the ends where faults live.
    int range(int lo, int hi);
    // The bytes not yet taken.
    const uint8_t* rest() const { return data + (pos < size ? pos : size); }
    size_t rest_size() const { return pos < size ? size - pos : 0; }
};
