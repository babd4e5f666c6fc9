#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/ (run from this folder).

Seeds are small inputs in each target's own input layout that reach the interesting paths
at once; the fuzzer mutates from there."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# escp_render: a print of the screen (line spacing 24/216, density-4 bit images), other commands.
line = b"\x1b*\x04\x80\x02" + bytes((i * 37) & 0xFF for i in range(640)) + b"\r\n"
put("escp_render", "print_screen", b"\x1b@\x1b3\x18" + line * 4 + b"\x1b2\x0c")
put("escp_render", "commands", b"\x1bA\x08\x1b0\x1b1\x1bJ\x20\x1b$\x10\x00\x1b\\\xf0\xff"
    b"\x1bK\x04\x00\xff\x81\x81\xff\x1bL\x02\x00\xaa\x55\x1bC\x00\x0b\x1bx\x01text\r\n\x0c")
put("escp_render", "truncated", b"\x1b*\x04\xff\xff\x01\x02\x03")
put("escp_render", "form_feeds", b"\x0c" * 20 + b"\x1bJ\xff" * 40)

# mask_format: mask length, mask, text length, text, then a typed value (kind, int16, double, flag).
def mask_seed(mask, text, kind=0, value=b"\x00" * 10, with_mask=1):
    return (bytes([len(mask)]) + mask.encode() + bytes([len(text)]) + text.encode() +
            bytes([kind]) + value + bytes([with_mask]))

put("mask_format", "thousands", mask_seed("#,###", "1234"))
put("mask_format", "real", mask_seed("-#,###.##########", " " * 60 + "-1234.25", 1,
                                      b"\x00\x00" + struct.pack("<d", -1234.25)))
put("mask_format", "fill", mask_seed("$$###", "12"))
put("mask_format", "stars", mask_seed("**###.##", "12.5", 1, b"\x00\x00" + struct.pack("<d", 1e300)))
put("mask_format", "fraction", mask_seed("###.@###", "3.1/4L", 1, b"\x00\x00" + struct.pack("<d", 0.5), 0))
put("mask_format", "unknown", mask_seed("##,###", "U", 0, b"\xff\x7f" + b"\x00" * 8))
put("mask_format", "long_mask", mask_seed("#" * 20 + "." + "#" * 28, "9" * 30 + ".5", 2))

# picture: mode index, size kind (0-2 accepted sizes, 3 + 3 size bytes, >= 128 raw), shrink byte.
colours = bytes(32 + (i % 16) for i in range(97))
for mode in range(6):
    put("picture", "mode%d_accepted" % mode, bytes([mode, mode % 3, 0]) + struct.pack("<4d3h", -2, 2, -1.5, 1.5, 320, 200, 4) + colours)
put("picture", "odd_size", bytes([0, 3]) + struct.pack("<I", 64037)[:3] + b"\x00" + colours)
put("picture", "shrinks", bytes([4, 2, 0x81]) + colours)
put("picture", "raw_short", bytes([1, 200, 0]) + struct.pack("<4d3h", 0, 1, 0, 1, 640, 200, 6) + b"\x00\xff" * 40)

# windows: the first byte picks capture; then operations (see windows.cpp for their layout).
def win_open(top, left, bottom, right, attrs, vr, vc, title=b"Title", titled=1):
    # range() takes a byte: low 3 bits 0 = low end, 1 = high end, else value from two bytes.
    def r(v, lo):
        off = v - lo
        return bytes([2 | ((off & 0x1F) << 3), off >> 5])
    return (bytes([0]) + r(top, -2) + r(left, -2) + r(bottom, -2) + r(right, -2) +
            struct.pack("<H", attrs) + r(vr, 0) + r(vc, 0) + bytes([len(title)]) + title +
            bytes([0, titled]))

put("windows", "dialogs", bytes([0]) + win_open(0, 0, 24, 79, 0x200E, 24, 80, b"Main") +
    win_open(5, 0, 9, 79, 0x203E, 24, 80, b"Degree") + bytes([7, 2, 10, 2, 10, 5]) + b"Hello" +
    bytes([1]) + win_open(8, 10, 14, 60, 0x242E, 40, 120, b"Marks") + bytes([9, 3]) + b"abc" +
    bytes([4, 17, 5, 17, 6, 16, 3, 18]))
put("windows", "hold", bytes([1]) + win_open(2, 2, 20, 70, 0x201E, 10, 10) + bytes([20, 9, 4]) +
    b"text" + bytes([0, 21, 22, 17, 2, 10, 2, 10, 2, 80, 2, 80]))
put("windows", "many", bytes([0]) + b"".join(win_open(i % 20, i, i % 20 + 4, i + 20, 0x202E, 5, 30)
                                          for i in range(12)) + bytes([12, 3, 18, 3, 19]))

# dialog: control byte, allocation count, then keys (indexes into the key table of dialog.cpp).
KEYS = list("0123456789-+.,YNyn") + ["J", "x", " ", "*", "/", "L", "U", "F", "$", "@"]
def key(k):
    return bytes([KEYS.index(k)])
ENTER, ESC, ALTZ, UP, DOWN = 31, 32, 33, 34, 35
F2 = 48
julia = (key("5") + bytes([ENTER]) + key("Y") +
         key("-") + key("2") + bytes([ENTER]) + key("2") + bytes([ENTER]) + key("-") + key("1") +
         bytes([ENTER]) + key("1") + bytes([ENTER]) + key("Y") + key(".") + key("3") + bytes([ENTER]) +
         key(".") + key("5") + bytes([ENTER]) + key("Y") + key("4") + bytes([ENTER]) +
         key("1") + key("6") + bytes([ENTER]) + key("Y") + key("1") + bytes([ENTER]) + key("Y"))
put("dialog", "set_plot_julia", bytes([0, 0]) + julia)
put("dialog", "set_plot_mandelbrot", bytes([2, 0]) + julia)
put("dialog", "set_plot_no_memory", bytes([4, 3]) + julia)
put("dialog", "form", bytes([1, 0]) + key("x") + bytes([ENTER]) + key("Y") + bytes([ENTER]) +
    key("J") + key("U") + key(".") + key("F") + bytes([ENTER, 3, ENTER, 4, 2, ENTER, 1, 2, 3, 4, 5, UP, DOWN,
    ENTER, 10, 1, 11, 2, 12, 5, ENTER, ESC]))
put("dialog", "form_move", bytes([1, 0, F2, UP, UP, 36, F2, ALTZ]))

# key_decoder: odd first byte runs a script: a byte whose bit 0 says replies are expected, then
# tokens (< 96 known sequences, 96-175 printable, 176-199 Esc alone, 200-215 a terminal reply
# when replies are expected, else broken like the rest), each followed by its piece lengths and
# gaps.
put("key_decoder", "script", bytes([1, 0, 0, 1, 5, 2, 1, 100, 1, 1, 180, 1, 1, 220, 1, 1, 221, 2, 3, 30, 3, 1]))
put("key_decoder", "script_replies", bytes([1, 1, 200, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 0, 1, 201, 30, 1, 30, 1,
                                            12, 1, 202, 13, 1, 203, 12, 1, 204, 20, 1, 3, 1, 1]))
put("key_decoder", "raw_xterm", b"\x00" + b"\x00\x10\x1b[A\x1b[1;5F" + b"\x40\x04abc\x1b" + b"\x3f\x06[12~\xc3\xa9")
put("key_decoder", "raw_replies", b"\x01" + b"\x00\x0f\x1bP>|tmux 3.3\x1b\\" + b"\x00\x08\x1b[?62;c\x1b]")
put("key_decoder", "raw_kitty", b"\x00" + b"\x05\x0c\x1b[122;3u\x1b[57399u" + b"\x05\x0c\x1b[27;5;97~\x1b[Z")
