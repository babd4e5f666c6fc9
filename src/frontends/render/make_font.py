#!/usr/bin/env python3
"""Builds the code page 437 fonts of the screen renderer from the system's console fonts.

Reads the table of code page 437 characters (as Unicode) from cp437.cpp and takes each
character's glyph from the 8 x 14 and 8 x 16 fonts of the PC's own face, in code page order,
that Debian's console-data installs (see FACES). Writes a C++ file with one glyph per character
byte for each height (one byte per line, bit 7 the leftmost dot). The build fails when a font or
a character is missing, when a glyph that should show something is blank, or when two
characters would share a glyph.

usage: make_font.py CP437_CPP FONT_DIR OUT_CPP
"""
import gzip
import os
import re
import struct
import sys

# The fonts of the adapter's face, by height: first the one read for every character, then the
# one that fills the characters it lacks. The Nordic code page 865 is code page 437 but for
# three national signs (its o and O with stroke and its currency sign stand where 437 has the
# cent, the yen and the right guillemet); the multilingual code page 850, drawn in the same face,
# has those three at other places. Python's codecs give the characters of each position.
FACES = {
    14: [("cp865-8x14.psf.gz", "cp865"), ("cp850-8x14.psf.gz", "cp850")],
    16: [("cp865-8x16.psf.gz", "cp865"), ("cp850-8x16.psf.gz", "cp850")],
}
PACKAGE = "console-data"
# The characters that show nothing: the blank shown for byte 0, the space, the no-break space.
BLANKS = {0x0020, 0x00A0}


def read_cp437(path):
    """The 256 characters of the code page 437 table: the character literals of the file, in order."""
    text = re.sub(r"//[^\n]*", "", open(path, encoding="utf-8").read())
    chars = []
    for m in re.finditer(r"U'(\\u[0-9A-Fa-f]{4}|\\.|[^\\'])'", text):
        lit = m.group(1)
        if lit.startswith("\\u"):
            lit = chr(int(lit[2:], 16))
        elif lit.startswith("\\"):
            lit = lit[1]  # \\' or \\\\
        chars.append(ord(lit))
    if len(chars) != 256:
        sys.exit("make_font.py: found %d character literals in %s, not the 256 of the table" % (len(chars), path))
    return chars


def load_psf(path):
    """(height, width, glyphs) of a PSF 1 or 2 font, the glyphs in the font's own order."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        return height, 8, [data[4 + i * height : 4 + (i + 1) * height] for i in range(count)]
    magic, _version, header, _flags, count, size, height, width = struct.unpack("<8I", data[:32])
    if magic != 0x864AB572:
        sys.exit("make_font.py: %s is not a PSF font" % path)
    return height, width, [data[header + i * size : header + (i + 1) * size] for i in range(count)]


def position_char(chars, codepage, pos):
    """The character a code page font shows at `pos`. The codes below 32 and 127 show the same
    PC symbols in every code page of the face (the codecs name them control characters)."""
    if pos < 0x20 or pos == 0x7F:
        return chars[pos]
    return ord(bytes([pos]).decode(codepage))


def make_font(chars, font_dir, height):
    """The 256 glyphs of `height` lines and, per byte, the font and position each came from."""
    fonts = []
    for name, codepage in FACES[height]:
        path = os.path.join(font_dir, name)
        if not os.path.exists(path):
            sys.exit("make_font.py: %s is missing (Debian package %s)" % (path, PACKAGE))
        h, w, glyphs = load_psf(path)
        if h != height or w != 8 or len(glyphs) < 256:
            sys.exit("make_font.py: %s is %d x %d, not 8 x %d" % (name, w, h, height))
        where = {}
        for pos in range(1, 256):
            where.setdefault(position_char(chars, codepage, pos), pos)
        fonts.append((name, glyphs, where))

    rows, source = [], []
    for byte, cp in enumerate(chars):
        if byte == 0:
            rows.append(bytes(height))  # character 0 shows nothing
            source.append("blank")
            continue
        for name, glyphs, where in fonts:
            if cp in where:
                glyph = glyphs[where[cp]]
                source.append("%s %02X" % (name, where[cp]))
                break
        else:
            sys.exit("make_font.py: no %d-line font has U+%04X (code page 437 byte %02X)" % (height, cp, byte))
        if not any(glyph) and cp not in BLANKS:
            sys.exit("make_font.py: %s shows U+%04X as a blank" % (source[-1], cp))
        rows.append(glyph)

    seen = {}
    for byte, glyph in enumerate(rows):
        if chars[byte] in BLANKS or byte == 0:
            continue
        if glyph in seen:
            sys.exit(
                "make_font.py: bytes %02X and %02X have the same %d-line glyph (%s, %s)"
                % (seen[glyph], byte, height, source[seen[glyph]], source[byte])
            )
        seen[glyph] = byte
    return rows, source


def write_font(f, name, height, rows, source):
    f.write("const uint8_t %s[256][%d] = {\n" % (name, height))
    for byte, glyph in enumerate(rows):
        f.write("    {%s},  // %02X %s\n" % (", ".join("0x%02X" % b for b in glyph), byte, source[byte]))
    f.write("};\n\n")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cp437_cpp, font_dir, out = sys.argv[1:]
    chars = read_cp437(cp437_cpp)
    font14 = make_font(chars, font_dir, 14)
    font16 = make_font(chars, font_dir, 16)

    with open(out + ".tmp", "w", encoding="ascii") as f:
        f.write("// Generated at build time by make_font.py from the console fonts in\n")
        f.write("// %s (package %s).\n" % (font_dir, PACKAGE))
        f.write('#include "frontends/render/render.h"\n\n')
        write_font(f, "RENDER_FONT", 14, *font14)
        write_font(f, "RENDER_FONT_16", 16, *font16)
        f.write("const char32_t RENDER_FONT_UNICODE[256] = {\n")
        for i in range(0, 256, 8):
            f.write("    %s,\n" % ", ".join("0x%04X" % u for u in chars[i : i + 8]))
        f.write("};\n")
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
