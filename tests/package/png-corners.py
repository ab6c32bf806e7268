#!/usr/bin/env python3
"""Fails unless each PNG file named has four fully transparent corner pixels.

Usage: png-corners.py FILE...

An icon drawn on an opaque square shows as a square on every panel and
menu: its corners must let the background through. Reads the PNG itself
(zlib and struct only), so the package test needs nothing more.
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Samples per pixel of each colour type: grey, RGB, palette, grey+alpha, RGBA.
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


class PngError(Exception):
    pass


def chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file")
    at = len(SIGNATURE)
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        body = data[at + 8 : at + 8 + length]
        if len(body) != length:
            raise PngError("cut short")
        yield kind, body
        at += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, height, stride, step):
    """The image's rows with the PNG filters undone."""
    rows = []
    previous = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1 : at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                raise PngError(f"unknown filter {kind}")
        rows.append(line)
        previous = line
    return rows


def corner_alphas(path):
    """(width, height, the alpha of the four corners, 0 to 255)."""
    with open(path, "rb") as f:
        data = f.read()
    header = None
    idat = b""
    transparency = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"tRNS":
            transparency = body
    if header is None:
        raise PngError("no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        raise PngError(f"depth {depth}, colour type {colour}, interlace {interlace}: not read here")
    step = CHANNELS[colour]
    rows = unfilter(zlib.decompress(idat), height, width * step, step)

    def alpha(x, y):
        pixel = rows[y][x * step : (x + 1) * step]
        if colour in (4, 6):
            return pixel[-1]
        if colour == 3:
            return transparency[pixel[0]] if pixel[0] < len(transparency) else 255
        if colour == 0 and len(transparency) == 2:
            return 0 if struct.unpack(">H", transparency)[0] == pixel[0] else 255
        if colour == 2 and len(transparency) == 6:
            key = struct.unpack(">HHH", transparency)
            return 0 if tuple(pixel) == key else 255
        return 255

    corners = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1)]
    return width, height, [alpha(x, y) for x, y in corners]


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    failed = False
    for path in paths:
        try:
            width, height, alphas = corner_alphas(path)
        except (OSError, PngError, zlib.error) as error:
            print(f"{path}: {error}", file=sys.stderr)
            failed = True
            continue
        if any(alphas):
            print(f"{path} ({width}x{height}): corner alpha {alphas}, not transparent", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
