#!/usr/bin/env python3
"""Draws the twelve 20x22 pictures of the folder index page and writes them as GIF89a bytes
into ../FolderIconData.cpp. Run it again after changing a picture."""
import os

W, H = 20, 22
# Index 0 is transparent.
PALETTE = [
    (255, 255, 255), (0, 0, 0), (150, 150, 150), (255, 255, 255),
    (240, 200, 60), (40, 90, 200), (210, 40, 40), (40, 160, 60),
    (140, 60, 170), (240, 140, 30), (80, 80, 80), (150, 190, 240),
    (170, 110, 50), (200, 160, 40), (220, 220, 220), (30, 30, 120),
]
T, K, G, WH, Y, B, R, GR, P, O, DG, LB, BR, DY, LG, NV = range(16)


def blank():
    return [[T] * W for _ in range(H)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c


def hline(img, x0, x1, y, c):
    rect(img, x0, y, x1, y, c)


def vline(img, x, y0, y1, c):
    rect(img, x, y0, x, y1, c)


def page():
    img = blank()
    rect(img, 3, 1, 16, 20, WH)
    hline(img, 3, 16, 20, K)
    vline(img, 3, 1, 20, K)
    vline(img, 16, 5, 20, K)
    hline(img, 3, 12, 1, K)
    # The folded corner: cut off above its diagonal, shaded below it.
    for y in range(1, 6):
        for x in range(12, 17):
            if x - 12 > y - 1:
                img[y][x] = T
            elif x - 12 == y - 1:
                img[y][x] = K
            else:
                img[y][x] = LG
    vline(img, 12, 1, 5, K)
    hline(img, 12, 16, 5, K)
    return img


def glyphs(img, text, x, y, c):
    font = {
        'P': ["110", "101", "110", "100", "100"],
        'D': ["110", "101", "101", "101", "110"],
        'F': ["111", "100", "110", "100", "100"],
        'A': ["010", "101", "111", "101", "101"],
    }
    for ch in text:
        for dy, row in enumerate(font[ch]):
            for dx, bit in enumerate(row):
                if bit == "1":
                    img[y + dy][x + dx] = c
        x += 4


def text_icon():
    img = page()
    for y in (7, 9, 11, 13, 15, 17):
        hline(img, 5, 14 if y != 17 else 10, y, G)
    return img


def web_icon():
    img = page()
    cx, cy, r = 9.5, 13, 5.2
    for y in range(H):
        for x in range(W):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if d <= r:
                img[y][x] = LB
            if r - 1 < d <= r:
                img[y][x] = B
    hline(img, 5, 14, 13, B)
    vline(img, 9, 8, 18, B)
    return img


def xml_icon():
    img = page()
    for i in range(4):
        img[12 - i][8 - i] = O
        img[12 + i][8 - i] = O
        img[12 - i][11 + i] = O
        img[12 + i][11 + i] = O
    return img


def image_icon():
    img = page()
    rect(img, 5, 8, 14, 18, LB)
    rect(img, 11, 9, 12, 10, Y)
    for x in range(5, 15):
        top = 18 - min(abs(x - 8), 6) if x < 11 else 18 - min(abs(x - 12) + 1, 6)
        vline(img, x, max(top - 0, 12 + abs(x - 8) // 2), 18, GR)
    return img


def video_icon():
    img = page()
    rect(img, 5, 7, 14, 18, DG)
    for y in range(8, 18, 2):
        img[y][6] = WH
        img[y][13] = WH
    rect(img, 8, 9, 11, 16, LB)
    return img


def font_icon():
    img = page()
    for i in range(9):  # the two legs of a large A
        img[9 + i][9 - i // 2] = K
        img[9 + i][10 + i // 2] = K
    hline(img, 7, 12, 14, K)
    hline(img, 9, 10, 8, K)
    return img


def archive_icon():
    img = page()
    for y in range(2, 16):
        img[y][9 + (y % 2)] = DG
    rect(img, 8, 15, 11, 18, BR)
    hline(img, 9, 10, 16, DY)
    return img


def wave_icon():
    img = page()
    import math
    for x in range(5, 15):
        y = int(round(12 - 3.5 * math.sin((x - 5) * math.pi / 4.5)))
        vline(img, x, min(y, 12), max(y, 12), B)
    hline(img, 5, 14, 12, NV)
    return img


def audio_icon():
    img = page()
    vline(img, 11, 7, 16, P)
    hline(img, 11, 13, 7, P)
    hline(img, 12, 14, 8, P)
    rect(img, 8, 15, 10, 17, P)
    rect(img, 9, 14, 11, 16, P)
    return img


def pdf_icon():
    img = page()
    for y in (7, 9):
        hline(img, 5, 14, y, G)
    rect(img, 4, 12, 15, 18, R)
    glyphs(img, "PDF", 4 + 1, 13, WH)
    return img


def folder_icon():
    img = blank()
    rect(img, 1, 5, 8, 7, DY)
    rect(img, 1, 7, 18, 18, Y)
    hline(img, 1, 8, 4, BR)
    hline(img, 1, 18, 19, BR)
    vline(img, 1, 4, 19, BR)
    vline(img, 18, 7, 19, BR)
    vline(img, 9, 5, 6, BR)
    hline(img, 9, 18, 7, BR)
    hline(img, 2, 17, 9, DY)
    return img


def back_icon():
    img = blank()
    # An arrow pointing up, its shaft bending to the right.
    vline(img, 6, 6, 15, GR)
    vline(img, 7, 6, 15, GR)
    rect(img, 6, 14, 15, 15, GR)
    for i in range(5):
        hline(img, 6 - i, 7 + i, 2 + i + 1, GR)
    return img


ICONS = [
    ("Parent", back_icon), ("Folder", folder_icon), ("Text", text_icon), ("WebPage", web_icon),
    ("XML", xml_icon), ("Image", image_icon), ("Video", video_icon), ("Font", font_icon),
    ("Archive", archive_icon), ("Wave", wave_icon), ("Audio", audio_icon), ("PDF", pdf_icon),
]


def lzw_uncompressed(pixels, min_code_size=4):
    """Codes every pixel as a literal, clearing before the table would widen the codes."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    codes = []
    for i, p in enumerate(pixels):
        if i % 12 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    out, acc, bits = bytearray(), 0, 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(img):
    data = bytearray(b"GIF89a")
    data += W.to_bytes(2, "little") + H.to_bytes(2, "little")
    data += bytes([0xF3, 0, 0])  # global table of 16 colours
    for r, g, b in PALETTE:
        data += bytes([r, g, b])
    data += bytes([0x21, 0xF9, 4, 0x01, 0, 0, 0, 0])  # transparent index 0
    data += b"\x2C" + (0).to_bytes(2, "little") * 2 + W.to_bytes(2, "little")
    data += H.to_bytes(2, "little") + b"\x00"
    data += bytes([4])
    stream = lzw_uncompressed([p for row in img for p in row])
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data += bytes([len(chunk)]) + chunk
    data += b"\x00\x3B"
    return bytes(data)


def main():
    lines = [
        "// The pictures of the folder index page: 20x22 GIF89a bytes, one per kind of entry.",
        "// Generated by icons/make_folder_icons.py; edit the drawings there, not these bytes.",
        '#include "http/FolderIconData.h"',
        "",
        "namespace HTTPServerModule {",
        "namespace {",
        "",
    ]
    for name, draw in ICONS:
        data = gif(draw())
        lines.append(f"const unsigned char k{name}Gif[] = {{")
        for i in range(0, len(data), 16):
            lines.append("    " + ", ".join(f"0x{b:02X}" for b in data[i:i + 16]) + ",")
        lines.append("};")
        lines.append("")
    lines += [
        "template <std::size_t N>",
        "QByteArray bytesOf(const unsigned char (&gif)[N]) {",
        "  return QByteArray::fromRawData(reinterpret_cast<const char*>(gif), N);",
        "}",
        "",
        "}  // namespace",
        "",
        "QByteArray folderIconGif(FolderIcon icon) {",
        "  switch (icon) {",
    ]
    for name, _ in ICONS:
        lines.append(f"    case FolderIcon::{name}:")
        lines.append(f"      return bytesOf(k{name}Gif);")
    lines += ["  }", "  return bytesOf(kTextGif);", "}", "", "}  // namespace HTTPServerModule", ""]
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "FolderIconData.cpp")
    with open(target, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
