#!/usr/bin/env python3
"""Writes a Windows icon file from one square RGBA PNG: the sizes asked for,
each as a 32-bit bitmap with its transparency mask (the form every version of
Windows and Wine reads), scaled down by averaging the pixels each one covers.

    png_to_ico.py SOURCE.png TARGET.ico SIZE...
"""
import struct
import sys
import zlib


def read_rgba_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        raise SystemExit(f"{path}: only 8-bit RGBA PNG without interlacing is read")
    raw, stride, rows, prior = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = prior[x]
            up_left = prior[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[x] = (line[x] + pred) & 0xFF
        rows.append(line)
        prior = line
    return width, height, rows


def scaled(width, rows, size):
    """size x size RGBA rows, each pixel the mean of the source pixels it covers."""
    step = width / size
    out = []
    for y in range(size):
        line = bytearray()
        y0, y1 = int(y * step), max(int((y + 1) * step), int(y * step) + 1)
        for x in range(size):
            x0, x1 = int(x * step), max(int((x + 1) * step), int(x * step) + 1)
            sums, count = [0, 0, 0, 0], 0
            for sy in range(y0, y1):
                for sx in range(x0, x1):
                    pixel = rows[sy][sx * 4:sx * 4 + 4]
                    for c in range(4):
                        sums[c] += pixel[c]
                    count += 1
            line += bytes(s // count for s in sums)
        out.append(line)
    return out


def icon_image(rows, size):
    """A BITMAPINFOHEADER, bottom-up BGRA pixels and the 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels, mask_stride, mask = bytearray(), ((size + 31) // 32) * 4, bytearray()
    for line in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = line[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + mask


def main():
    source, target, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
    width, height, rows = read_rgba_png(source)
    if width != height:
        raise SystemExit(f"{source}: the picture is not square")
    images = [icon_image(rows if size == width else scaled(width, rows, size), size)
              for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(target, "wb") as f:
        f.write(out + b"".join(images))


if __name__ == "__main__":
    main()
