// The name an uploaded picture is stored under in the page's folder: a DOS name of up to eight
// characters with the extension PIC, in capitals, of the characters DOS allows in a name (ASCII
// letters and digits and its punctuation), not a device, of a size menu 3 loads.
#include <cctype>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/plot.h"
#include "programs/programs.h"

namespace {

constexpr size_t NAME_LONGEST = 8;

// The punctuation DOS allows in a name besides letters and digits.
constexpr const char* DOS_NAME_PUNCTUATION = "!#$%&'()-@^_`{}~";

bool upload_char_ok(char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c < 0x80 && (std::isalnum(c) || (c != 0 && std::strchr(DOS_NAME_PUNCTUATION, ch) != nullptr));
}

// DOS opens its devices under these names whatever the extension: a file CON.PIC cannot be
// written or read on the PC the picture is for.
bool dos_device_name(const std::string& base) {
    for (const char* device : {"CON", "NUL", "AUX", "PRN"})
        if (base == device) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string browser_upload_name(const std::string& name, int64_t size, std::string* error) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string::size_type dot = upper.find('.');
    const std::string base           = dot == std::string::npos ? upper : upper.substr(0, dot);
    const std::string ext            = dot == std::string::npos ? std::string() : upper.substr(dot + 1);
    bool ok                          = !base.empty() && base.size() <= NAME_LONGEST && ext == "PIC";
    for (char c : base) ok = ok && upload_char_ok(c);
    if (!ok) {
        *error = "not a picture file name (up to eight ASCII letters, digits or " +
                 std::string(DOS_NAME_PUNCTUATION) + ", then .PIC): " + name;
        return std::string();
    }
    if (dos_device_name(base)) {
        *error = "not a picture file name: " + base + " is the name of a DOS device (" + name + ")";
        return std::string();
    }
    // The sizes menu 3 loads: a picture of one of the modes the program plots in.
    std::string sizes;
    bool known = false;
    for (const PcVideoMode& m : PC_VIDEO_MODES) {
        if (!pc_is_plot_mode(m)) continue;
        known                   = known || pic_file_bytes(m) == size;
        const std::string bytes = std::to_string(pic_file_bytes(m));
        if (sizes.find(bytes) == std::string::npos) sizes += (sizes.empty() ? "" : ", ") + bytes;
    }
    if (!known) {
        *error = "Improper filesize for file (" + name + "): " + std::to_string(size) +
                 " bytes; a picture has " + sizes;
        return std::string();
    }
    return pic_name_for_save(base + ".PIC");
}
