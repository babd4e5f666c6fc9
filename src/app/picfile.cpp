// Picture files: a 38-byte little-endian header (four doubles, three 16-bit integers) and one
// byte per pixel, colour + 32, column by column from the left, each column from the top row.
// Files go through the machine's file service, so tests can make the disk fail.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/plot.h"
#include "graphics/graphics.h"
#include "machine/pc.h"

namespace {

// Far above the largest picture (224,038 bytes); a bigger file is no picture and is not read.
constexpr int64_t READ_CAP = int64_t{16} << 20;

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

// A name next to `target` that no file has yet, for writing the new picture before it replaces
// the old one.
std::string temporary_name(const std::string& target) {
    for (unsigned serial = 0;; ++serial) {
        std::string name = target + ".new" + std::to_string(serial);
        int64_t size     = 0;
        if (g_pc.files->stat(name.c_str(), &size) != 0) return name;
    }
}

}  // namespace

void pic_header_write(const PicHeader& header, std::vector<uint8_t>* out) {
    for (double limit : header.limits) put_le(*out, std::bit_cast<uint64_t>(limit), 8);
    for (int16_t value : {header.columns, header.rows, header.mode})
        put_le(*out, static_cast<uint16_t>(value), 2);
}

int pic_header_read(const uint8_t* data, size_t size, PicHeader* out) {
    if (size < PIC_HEADER_BYTES) return -1;
    for (int i = 0; i < 4; ++i) out->limits[i] = std::bit_cast<double>(get_le(data + 8 * i, 8));
    out->columns = static_cast<int16_t>(get_le(data + 32, 2));
    out->rows    = static_cast<int16_t>(get_le(data + 34, 2));
    out->mode    = static_cast<int16_t>(get_le(data + 36, 2));
    return 0;
}

void pic_file_columns(int first, int count, uint8_t* out) {
    const int rows = gfx_rows();
    if (count <= 0 || rows <= 0) return;
    // The columns read straight into their place in the file, then made the file's bytes.
    gfx_get_columns_down(static_cast<int16_t>(first), count, 0, rows, out);
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(rows);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(out[i] + PIC_COLOUR_BASE);
}

void pic_file_image(const double limits[4], const int16_t integers[3], std::vector<uint8_t>* bytes) {
    const int columns = gfx_columns();
    const int rows    = gfx_rows();
    bytes->clear();
    bytes->reserve(static_cast<size_t>(pic_file_bytes(columns, rows)));
    PicHeader header = {{limits[0], limits[1], limits[2], limits[3]}, integers[0], integers[1], integers[2]};
    pic_header_write(header, bytes);
    const size_t column_bytes = static_cast<size_t>(std::max(rows, 0));
    bytes->resize(bytes->size() + static_cast<size_t>(std::max(columns, 0)) * column_bytes);
    pic_file_columns(0, columns, bytes->data() + PIC_HEADER_BYTES);
}

int pic_save(const char* file_name, const double limits[4], const int16_t integers[3]) {
    std::vector<uint8_t> bytes;
    pic_file_image(limits, integers, &bytes);

    // The new picture replaces an earlier file of the name only once it is wholly on disk, so a
    // failed save never costs the user the picture saved before.
    const PcFileService& files = *g_pc.files;
    const std::string temp     = temporary_name(file_name);
    int handle                 = files.open(temp.c_str(), PC_OPEN_CREATE);
    if (handle < 0) return -1;
    const int64_t size = static_cast<int64_t>(bytes.size());
    bool ok            = false;
    try {
        ok = files.write(handle, bytes.data(), size) == size;
        ok = files.close(handle) == 0 && ok;
        ok = ok && files.rename(temp.c_str(), file_name) == 0;
    } catch (...) {
        // The program is ending in the middle of the save: leave no partial file behind.
        files.remove(temp.c_str());
        throw;
    }
    if (!ok) {
        files.remove(temp.c_str());
        return -1;
    }
    return 0;
}

int pic_read(const char* file_name, std::vector<uint8_t>* bytes) {
    bytes->clear();
    const PcFileService& files = *g_pc.files;
    int handle                 = files.open(file_name, PC_OPEN_READ);
    if (handle < 0) return -1;
    bool ok                 = files.seek(handle, 0) == 0;
    constexpr int64_t CHUNK = 64 << 10;
    while (ok) {
        size_t had = bytes->size();
        if (static_cast<int64_t>(had) >= READ_CAP) {
            ok = false;
            break;
        }
        bytes->resize(had + CHUNK);
        int64_t got = files.read(handle, bytes->data() + had, CHUNK);
        if (got < 0) {
            ok = false;
            break;
        }
        bytes->resize(had + static_cast<size_t>(got));
        if (got == 0) break;
    }
    files.close(handle);
    if (!ok) {
        bytes->clear();
        return -1;
    }
    return 0;
}

void pic_draw(const uint8_t* file_bytes, size_t size) {
    const int columns = gfx_columns();
    const int rows    = gfx_rows();
    if (file_bytes == nullptr) return;
    size_t at = PIC_HEADER_BYTES;
    for (int x = 0; x < columns; ++x) {
        for (int y = 0; y < rows; ++y, ++at) {
            if (at >= size) return;
            // The byte is taken as signed, as the program always did, before the offset goes.
            int16_t colour = static_cast<int16_t>(static_cast<int8_t>(file_bytes[at]) - PIC_COLOUR_BASE);
            gfx_put_pixel(static_cast<int16_t>(x), static_cast<int16_t>(y), colour);
        }
    }
}

int pic_load(const char* file_name) {
    std::vector<uint8_t> bytes;
    if (pic_read(file_name, &bytes) != 0) return -1;
    pic_draw(bytes.data(), bytes.size());
    return 0;
}
