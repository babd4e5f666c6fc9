// Fuzz target: the picture loader path. A file of one of the three accepted sizes, or of any
// other size, is served from memory and taken through pic_read and pic_draw in each graphics
// mode (and the text mode), optionally shrinking after its status query as a file being cut
// by another program would.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/plot.h"
#include "graphics/graphics.h"
#include "machine/pc.h"
#include "support/fuzz_machine.h"
#include "support/mem_files.h"

namespace {

// The modes a picture can be drawn in (ORDER: draw modes); 3 is the text mode.
struct DrawMode {
    int mode;
    int columns, rows;
    uint8_t colour_mask;
};
constexpr DrawMode kModes[] = {
    // mode columns rows mask
    {4, 320, 200, 0x03},  {6, 640, 200, 0x01},  {13, 320, 200, 0x0F},
    {14, 640, 200, 0x0F}, {16, 640, 350, 0x0F}, {3, 0, 0, 0x00},
};
constexpr int kModeCount = sizeof kModes / sizeof kModes[0];
static_assert(kModeCount == 6);

constexpr size_t kHeader          = 38;
constexpr size_t kAcceptedSizes[] = {64038, 128038, 224038};
constexpr size_t kLargest         = 224038 + 4096;

const char* const kName = "FUZZ.PIC";

void fail(const char* what, int mode, size_t size) {
    std::fprintf(stderr, "picture: %s (mode %d, file of %zu bytes)\n", what, mode, size);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_reset_all();
    return 0;
}

// Input: mode byte, size byte (0-2 an accepted size, 3 a size from the next three bytes, other
// values the rest of the input as the file itself), shrink byte, then the file contents (tiled
// to the size chosen).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in{data, size};
    const DrawMode& dm      = kModes[in.byte() % kModeCount];
    const uint8_t size_kind = in.byte();
    size_t file_size        = 0;
    if (size_kind < 3) {
        file_size = kAcceptedSizes[size_kind];
    } else if (size_kind < 128) {
        file_size = (in.byte() | (in.byte() << 8) | (in.byte() << 16)) % kLargest;
    }
    const uint8_t shrink = in.byte();
    std::vector<uint8_t> file;
    if (size_kind >= 128) {
        file.assign(in.rest(), in.rest() + in.rest_size());
    } else {
        file.resize(file_size, 32);
        const size_t n = in.rest_size();
        for (size_t k = 0; n > 0 && k < file_size; ++k) {
            file[k] = in.rest()[k % n];
        }
    }

    fuzz_reset_all();
    mem_files_install();
    g_mem_files.files[kName] = file;
    if (shrink & 1) {
        // The file loses its tail between pic_read's status query and its reads.
        g_mem_files.shrink_name = kName;
        g_mem_files.shrink_to   = static_cast<int64_t>(file.size() * (shrink >> 1) / 128);
    }

    std::vector<uint8_t> bytes;
    const int r          = pic_read(kName, &bytes);
    const size_t on_disk = g_mem_files.files[kName].size();
    if (r == 0 && bytes != g_mem_files.files[kName]) {
        fail("pic_read returned bytes the file does not hold", dm.mode, on_disk);
    }
    if (r != 0 && r != -1) {
        fail("pic_read returned neither 0 nor -1", dm.mode, on_disk);
    }

    gfx_set_mode(static_cast<int16_t>(dm.mode));
    pic_draw(bytes.data(), bytes.size());
    // Also any prefix of the file, as a caller holding a short buffer would pass it.
    if (!file.empty() && (shrink & 2)) {
        pic_draw(file.data(), file.size() / 2);
    }

    // Nothing beyond the mode's geometry, no colour beyond the mode's bits.
    for (int y = 0; y < PC_PLANE_HEIGHT; ++y) {
        for (int x = 0; x < PC_PLANE_WIDTH; ++x) {
            const uint8_t p = g_pc.plane[y][x];
            if ((x >= dm.columns || y >= dm.rows) && p != 0) {
                fail("a pixel outside the mode's screen", dm.mode, on_disk);
            }
            if ((p & ~dm.colour_mask) != 0) {
                fail("a colour the mode cannot hold", dm.mode, on_disk);
            }
        }
    }
    // A whole file of the mode's own geometry shows its stored colours where they are 32 to 47.
    if (r == 0 && !(shrink & 2) && dm.columns > 0 &&
        bytes.size() == kHeader + static_cast<size_t>(dm.columns) * static_cast<size_t>(dm.rows)) {
        for (int x = 0; x < dm.columns; ++x) {
            for (int y = 0; y < dm.rows; ++y) {
                const uint8_t b = bytes[kHeader + static_cast<size_t>(x) * dm.rows + y];
                if (b >= 32 && b <= 47 && g_pc.plane[y][x] != ((b - 32) & dm.colour_mask)) {
                    fail("a stored colour drawn wrongly", dm.mode, on_disk);
                }
            }
        }
    }
    return 0;
}
