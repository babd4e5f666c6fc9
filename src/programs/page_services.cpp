// What the page's buttons ask of the program's own code: a stored picture as the PNG the
// companion tool writes, a print job as the printed page, and where an upload may go (the name
// from page_upload.cpp). The page calls these on its own thread; they read the stored files and
// keep their one result here until the next call. The PNG bytes are laid out by the page (png.js).
#include <emscripten.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/plot.h"
#include "frontends/browser/browser.h"
#include "programs/programs.h"
#include "tools/escp_render.h"
#include "tools/pic_tool.h"

namespace {

struct PageState {
    PngIndexed image;              // the last image made
    std::vector<uint8_t> colours;  // its palette as r, g, b bytes
    std::string name;              // the last stored name handed out
    std::string text;              // the reason the last call failed
};
PageState g_page;

int keep_image(PngIndexed&& image) {
    g_page.image = std::move(image);
    g_page.colours.clear();
    for (const PngRgb& c : g_page.image.palette) g_page.colours.insert(g_page.colours.end(), {c.r, c.g, c.b});
    return 0;
}

int fail(const std::string& why) {
    g_page.text = why;
    return -1;
}

}  // namespace

extern "C" {

// The picture file `path` as `mavrelon-pic png` shows it (palette 1, background 0, 640 x 480).
EMSCRIPTEN_KEEPALIVE int page_picture_image(const char* path) {
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    std::string error;
    if (pictool_read_file(path, PIC_LARGEST_FILE + 1, &bytes, &size, &error) != 0) return fail(error);
    PngIndexed image;
    if (pictool_image(bytes.data(), bytes.size(), PicPngOptions{}, &image, &error) != 0) return fail(error);
    return keep_image(std::move(image));
}

// The print job `path` as the page the printer puts on paper (as `mavrelon-pic print`).
EMSCRIPTEN_KEEPALIVE int page_print_image(const char* path) {
    std::vector<uint8_t> bytes;
    int64_t size = 0;
    std::string error;
    if (pictool_read_file(path, PICTOOL_LARGEST_PRINT_JOB + 1, &bytes, &size, &error) != 0)
        return fail(error);
    if (size > int64_t(PICTOOL_LARGEST_PRINT_JOB))
        return fail("too large for a print job: " + std::to_string(size));
    EscpPaper paper;
    escp_render(bytes.data(), bytes.size(), &paper);
    return keep_image(pictool_page_image(std::move(paper)));
}

EMSCRIPTEN_KEEPALIVE int page_image_width(void) { return g_page.image.width; }
EMSCRIPTEN_KEEPALIVE int page_image_height(void) { return g_page.image.height; }
EMSCRIPTEN_KEEPALIVE const uint8_t* page_image_pixels(void) { return g_page.image.pixels.data(); }
EMSCRIPTEN_KEEPALIVE int page_image_colours(void) { return int(g_page.image.palette.size()); }
EMSCRIPTEN_KEEPALIVE const uint8_t* page_image_palette(void) { return g_page.colours.data(); }
EMSCRIPTEN_KEEPALIVE int page_image_ppm_x(void) { return int(g_page.image.ppm_x); }
EMSCRIPTEN_KEEPALIVE int page_image_ppm_y(void) { return int(g_page.image.ppm_y); }

// The name an upload of `name`, `size` bytes, is stored under, or an empty text (the reason in
// page_text()).
EMSCRIPTEN_KEEPALIVE const char* page_upload_name(const char* name, double size) {
    std::string error;
    std::string stored = browser_upload_name(name ? name : "", int64_t(size), &error);
    g_page.text        = stored.empty() ? error : std::string();
    return stored.empty() ? "" : (g_page.name = stored).c_str();
}

// The reason the last call failed.
EMSCRIPTEN_KEEPALIVE const char* page_text(void) { return g_page.text.c_str(); }

// A key event of the page (KeyboardEvent key, code, BROWSER_MOD_* bits): queued for the
// program when the PC has the key; returns its key code, or -1 (the page leaves it alone).
EMSCRIPTEN_KEEPALIVE int page_key_event(const char* key, const char* code, int mods) {
    const int key_code = browser_key_code(key, code, mods);
    if (key_code >= 0) browser_key_push(key_code);
    return key_code;
}

// A PC key code typed as it is (tests and scripted input).
EMSCRIPTEN_KEEPALIVE void page_key(int key_code) { browser_key_push(key_code); }

// "Start again" after the program ended.
EMSCRIPTEN_KEEPALIVE void page_restart(void) { browser_request_restart(); }
}
