#!/usr/bin/env python3
"""Changes an 8-bit indexed PNG in place, with nothing but the standard library, as a user's editor would.

    recolour_png.py FILE X Y INDEX        the pixel at X, Y takes palette index INDEX
    recolour_png.py FILE --plte INDEX R G B   palette entry INDEX becomes the colour R G B
"""
import struct
import sys
import zlib


def chunks(data):
    at = 8
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        yield data[at + 4:at + 8], data[at + 8:at + 8 + n]
        at += 12 + n


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def unfilter(raw, width, height):
    rows, prev, at = [], bytearray(width), 0
    for _ in range(height):
        f, row = raw[at], bytearray(raw[at + 1:at + 1 + width])
        at += 1 + width
        for i in range(width):
            a = row[i - 1] if i > 0 else 0
            b = prev[i]
            c = prev[i - 1] if i > 0 else 0
            if f == 1:
                row[i] = (row[i] + a) & 255
            elif f == 2:
                row[i] = (row[i] + b) & 255
            elif f == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        prev = row
    return rows


def main(argv):
    data = open(argv[1], "rb").read()
    parts = list(chunks(data))
    head = dict(parts)[b"IHDR"]
    width, height, depth, colour = struct.unpack(">IIBB", head[:10])
    if depth != 8 or colour != 3:
        sys.exit("not an 8-bit indexed PNG")
    out, idat_done = [], False
    rows = unfilter(zlib.decompress(b"".join(b for k, b in parts if k == b"IDAT")), width, height)
    for kind, body in parts:
        if kind == b"PLTE" and argv[2] == "--plte":
            plte = bytearray(body)
            i = int(argv[3])
            plte[i * 3:i * 3 + 3] = bytes(int(v) for v in argv[4:7])
            body = bytes(plte)
        if kind == b"IDAT":
            if idat_done:
                continue
            idat_done = True
            if argv[2] != "--plte":
                rows[int(argv[3])][int(argv[2])] = int(argv[4])
            body = zlib.compress(b"".join(b"\0" + bytes(r) for r in rows))
        out.append(chunk(kind, body))
    open(argv[1], "wb").write(data[:8] + b"".join(out))


main(sys.argv)
