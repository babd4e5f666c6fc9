// Fuzz target: any byte stream into the ESC/P page renderer. The renderer promises a page for
// every input, so beyond the sanitizers the target checks the page it returns is well formed.
#include <cstdio>
#include <cstdlib>

#include "tools/escp_render.h"

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "escp_render: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EscpPaper paper;
    escp_render(data, size, &paper);
    if (paper.pages < 1 || paper.pages > ESCP_MAX_PAGES) {
        fail("page count outside 1 to ESCP_MAX_PAGES");
    }
    if (paper.width != ESCP_PAGE_WIDTH || paper.height != paper.pages * ESCP_PAGE_HEIGHT) {
        fail("paper geometry does not match its page count");
    }
    if (paper.dots.size() != static_cast<size_t>(paper.width) * static_cast<size_t>(paper.height)) {
        fail("dot buffer is not width x height");
    }
    for (uint8_t d : paper.dots) {
        if (d > 1) {
            fail("a dot other than 0 or 1");
        }
    }
    if (paper.bytes_used > size) {
        fail("more bytes used than given");
    }
    if (paper.unknown_commands < 0 || paper.image_lines < 0) {
        fail("negative counters");
    }
    // The same input always gives the same paper.
    EscpPaper again;
    escp_render(data, size, &again);
    if (again.dots != paper.dots || again.bytes_used != paper.bytes_used ||
        again.truncated != paper.truncated) {
        fail("two renders of one stream differ");
    }
    return 0;
}
