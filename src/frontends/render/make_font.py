#!/usr/bin/env python3
"""Builds the code page 437 font of the screen renderer from the system's console fonts.

Reads the table of code page 437 characters (as Unicode) from cp437.cpp, looks each one up
through the Unicode table of an 8 x 14 PSF console font of the VGA face (a few through another
font, see MISSING), and writes a C++ file with one 14-byte glyph per character byte (bit 7 the
leftmost dot). The build fails when a font or a character is missing.

usage: make_font.py CP437_CPP FONT_DIR OUT_CPP
"""
import gzip
import os
import re
import struct
import sys

# The VGA face of the package has all but nine characters of code page 437 (its pilcrow is
# blank, its triangles are arrows). Those come from fonts drawn to the same metrics, under the
# code point named here; the package's other VGA-face fonts list the mathematical signs on
# glyphs of other shapes.
FONT = "Uni2-VGA14.psf.gz"
MATHS = "FullCyrSlav-TerminusBoldVGA14.psf.gz"
MISSING = {
    0x00B6: ("Lat15-VGA14.psf.gz", 0x00B6),  # pilcrow: blank in the VGA face's Unicode font
    0x25BA: ("FullGreek-VGA14.psf.gz", 0x25B6),  # black right-pointing pointer, as the triangle
    0x25C4: ("FullGreek-VGA14.psf.gz", 0x25C0),  # black left-pointing pointer, as the triangle
    0x20A7: (MATHS, 0x20A7),  # peseta
    0x2310: (MATHS, 0x2310),  # reversed not
    0x221E: (MATHS, 0x221E),  # infinity
    0x2229: (MATHS, 0x2229),  # intersection
    0x2261: (MATHS, 0x2261),  # identical to
    0x207F: (MATHS, 0x207F),  # superscript n
}
HEIGHT = 14
BLANKS = {0x0020, 0x00A0}  # the characters that are meant to show nothing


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
    """(height, width, glyphs, {unicode: glyph index}) of a PSF 1 or 2 font."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    mapping = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height : 4 + (i + 1) * height] for i in range(count)]
        table = data[4 + count * height :]
        if mode & 2:
            glyph, i = 0, 0
            while glyph < count and i + 1 < len(table):
                (u,) = struct.unpack("<H", table[i : i + 2])
                i += 2
                if u == 0xFFFF:
                    glyph += 1
                elif u != 0xFFFE:
                    mapping.setdefault(u, glyph)
        return height, 8, glyphs, mapping
    magic, _version, header, flags, count, size, height, width = struct.unpack("<8I", data[:32])
    if magic != 0x864AB572:
        sys.exit("make_font.py: %s is not a PSF font" % path)
    glyphs = [data[header + i * size : header + (i + 1) * size] for i in range(count)]
    if flags & 1:
        table = data[header + count * size :]
        glyph, i = 0, 0
        while glyph < count and i < len(table):
            b = table[i]
            if b == 0xFF:
                glyph += 1
                i += 1
                continue
            if b == 0xFE:  # a sequence of several code points: not a single character
                while i < len(table) and table[i] != 0xFF:
                    i += 1
                continue
            n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
            mapping.setdefault(ord(table[i : i + n].decode("utf-8")), glyph)
            i += n
    return height, width, glyphs, mapping


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    cp437_cpp, font_dir, out = sys.argv[1:]
    chars = read_cp437(cp437_cpp)
    fonts = {}
    for name in [FONT] + sorted({f for f, _ in MISSING.values()}):
        path = os.path.join(font_dir, name)
        if not os.path.exists(path):
            sys.exit("make_font.py: %s is missing (Debian package console-setup-linux)" % path)
        height, width, glyphs, mapping = load_psf(path)
        if height != HEIGHT or width != 8:
            sys.exit("make_font.py: %s is %d x %d, not 8 x %d" % (name, width, height, HEIGHT))
        fonts[name] = (glyphs, mapping)

    rows, source = [], []
    for byte, cp in enumerate(chars):
        name, u = MISSING.get(cp, (FONT, cp))
        glyphs, mapping = fonts[name]
        if byte == 0:
            rows.append(bytes(HEIGHT))  # character 0 shows nothing
            source.append("blank")
            continue
        if u not in mapping:
            sys.exit("make_font.py: %s has no U+%04X (code page 437 byte %d)" % (name, u, byte))
        glyph = glyphs[mapping[u]]
        if not any(glyph) and cp not in BLANKS:
            sys.exit("make_font.py: %s shows U+%04X as a blank" % (name, u))
        rows.append(glyph)
        source.append("%s U+%04X" % (name, u))

    with open(out + ".tmp", "w", encoding="ascii") as f:
        f.write("// Generated at build time by make_font.py from the console fonts in\n")
        f.write("// %s (package console-setup-linux).\n" % font_dir)
        f.write('#include "frontends/render/render.h"\n\n')
        f.write("const uint8_t RENDER_FONT[256][RENDER_CELL_H] = {\n")
        for byte, glyph in enumerate(rows):
            f.write("    {%s},  // %02X %s\n" % (", ".join("0x%02X" % b for b in glyph), byte, source[byte]))
        f.write("};\n\n")
        f.write("const char32_t RENDER_FONT_UNICODE[256] = {\n")
        for i in range(0, 256, 8):
            f.write("    %s,\n" % ", ".join("0x%04X" % u for u in chars[i : i + 8]))
        f.write("};\n")
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
