#!/usr/bin/env python3
"""Draws Belvora's logo, a white counter bell on a blue disc, and writes every
picture the program ships from that one drawing:

  ui/logo.png                      512 x 512, shown by the local pages
  icons/32x32.png, 128x128.png, 128x128@2x.png, icon.ico, icon.icns
  src/pages/default_icon.cpp       32 x 32 straight RGBA for the tray and windows

Standard library only (zlib + struct), so it runs on a bare build machine:
    python3 tools/make_icons.py
The output is deterministic; rerun it after changing the drawing and commit
the results together.
"""

import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The drawing lives in "disc units": the disc is centred on (0, 0) with radius
# 1, u grows to the right and v downwards, like image rows.
DISC_FILL = 0.96  # disc radius as a share of half the image, a small margin

# The local pages' accent blues, so the mark sits well on the start screen.
BLUE_TOP = (0x1A, 0x9B, 0xF2)
BLUE_BOTTOM = (0x0B, 0x6A, 0xD2)
WHITE = (0xFF, 0xFF, 0xFF)

OUTSIDE, DISC, MARK = 0, 1, 2

# The bell: a dome with a rim, a knob on top, a base plate below, and a shine
# cut into the dome. Lifted a little so the whole bell sits optically centred.
LIFT = -0.02
DOME_RX, DOME_RY, DOME_BASE = 0.44, 0.42, 0.18 + LIFT
RIM = (-0.53, 0.53, DOME_BASE, 0.26 + LIFT, 0.04)  # left, right, top, bottom, corner
# The plate's edges fall on whole pixels of the 32 x 32 icon, keeping it crisp.
PLATE = (-0.64, 0.64, 0.3159 + LIFT, 0.4343 + LIFT, 0.059)
KNOB_V, KNOB_R = -0.345 + LIFT, 0.085
STEM = (-0.035, 0.035, KNOB_V, DOME_BASE - DOME_RY + 0.02, 0.0)
SHINE_RADIUS, SHINE_HALF_WIDTH = 0.30, 0.033
SHINE_FROM, SHINE_TO = math.radians(202), math.radians(240)
MARK_SCALE = 1.1  # the bell's size on the disc

# Below this size the shine is under two pixels wide and only smudges the dome,
# so small icons draw the plain bell, as icon sets usually do.
SHINE_MIN_SIZE = 48


def in_rounded_rect(u, v, rect):
    left, right, top, bottom, r = rect
    if not (left <= u <= right and top <= v <= bottom):
        return False
    cu = min(max(u, left + r), right - r)
    cv = min(max(v, top + r), bottom - r)
    return (u - cu) ** 2 + (v - cv) ** 2 <= r * r


def in_shine(u, v):
    """An arc stroke with round ends, concentric with the dome."""
    du, dv = u, v - DOME_BASE
    angle = math.atan2(dv, du) % (2 * math.pi)
    if SHINE_FROM <= angle <= SHINE_TO:
        return abs(math.hypot(du, dv) - SHINE_RADIUS) <= SHINE_HALF_WIDTH
    return any(math.hypot(du - SHINE_RADIUS * math.cos(a), dv - SHINE_RADIUS * math.sin(a))
               <= SHINE_HALF_WIDTH for a in (SHINE_FROM, SHINE_TO))


def in_mark(u, v, shine):
    u, v = u / MARK_SCALE, v / MARK_SCALE
    if v <= DOME_BASE and (u / DOME_RX) ** 2 + ((v - DOME_BASE) / DOME_RY) ** 2 <= 1:
        return not (shine and in_shine(u, v))
    return (in_rounded_rect(u, v, RIM)
            or in_rounded_rect(u, v, PLATE)
            or in_rounded_rect(u, v, STEM)
            or u * u + (v - KNOB_V) ** 2 <= KNOB_R * KNOB_R)


def classify(u, v, shine=True):
    if u * u + v * v > 1.0:
        return OUTSIDE
    return MARK if in_mark(u, v, shine) else DISC


def disc_colour(v):
    t = min(max((v + 1.0) / 2.0, 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(BLUE_TOP, BLUE_BOTTOM))


def render(size, supersample=8):
    """RGBA bytes of the logo at size x size, straight alpha, rows top to bottom.

    Every pixel is probed on a half-pixel grid; only pixels whose probes
    disagree (edges) are supersampled, which keeps pure Python fast.
    """
    scale = size / 2.0 * DISC_FILL
    shine = size >= SHINE_MIN_SIZE

    def to_unit(x):
        return (x - size / 2.0) / scale

    grid_n = 2 * size + 1
    grid_u = [to_unit(i / 2.0) for i in range(grid_n)]
    grid = [[classify(u, v, shine) for u in grid_u] for v in grid_u]

    out = bytearray(size * size * 4)
    for py in range(size):
        fill = disc_colour(to_unit(py + 0.5))
        rows = grid[2 * py:2 * py + 3]
        for px in range(size):
            probes = {c for row in rows for c in row[2 * px:2 * px + 3]}
            if len(probes) == 1:
                kind = probes.pop()
                counts = {kind: 1}
                total = 1
            else:
                counts = {OUTSIDE: 0, DISC: 0, MARK: 0}
                for sy in range(supersample):
                    v = to_unit(py + (sy + 0.5) / supersample)
                    for sx in range(supersample):
                        counts[classify(to_unit(px + (sx + 0.5) / supersample), v, shine)] += 1
                total = supersample * supersample
            covered = counts.get(DISC, 0) + counts.get(MARK, 0)
            if covered == 0:
                continue  # fully transparent stays 0, 0, 0, 0
            white = counts.get(MARK, 0) / covered
            rgb = [round(c + (w - c) * white) for c, w in zip(fill, WHITE)]
            alpha = round(255 * covered / total)
            i = (py * size + px) * 4
            out[i:i + 4] = bytes((*rgb, alpha))
    return bytes(out)


# ---------------------------------------------------------------- PNG


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_rows(rgba, width, height):
    """Per row, the PNG filter with the smallest sum of residuals."""
    stride = width * 4
    prev = bytes(stride)
    out = bytearray()
    for y in range(height):
        row = rgba[y * stride:(y + 1) * stride]
        left = bytes(4) + row[:-4]
        up_left = bytes(4) + prev[:-4]
        candidates = [
            bytes(row),
            bytes((x - a) & 0xFF for x, a in zip(row, left)),
            bytes((x - b) & 0xFF for x, b in zip(row, prev)),
            bytes((x - ((a + b) >> 1)) & 0xFF for x, a, b in zip(row, left, prev)),
            bytes((x - _paeth(a, b, c)) & 0xFF
                  for x, a, b, c in zip(row, left, prev, up_left)),
        ]
        best = min(range(5), key=lambda f: sum(min(d, 256 - d) for d in candidates[f]))
        out.append(best)
        out += candidates[best]
        prev = row
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    idat = zlib.compress(_filter_rows(rgba, size, size), 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat)
            + chunk(b"IEND", b""))


# ---------------------------------------------------------------- containers


def ico(pngs):
    """A Windows icon whose images are PNG streams; pngs maps size to bytes."""
    sizes = sorted(pngs)
    header = struct.pack("<HHH", 0, 1, len(sizes))
    offset = len(header) + 16 * len(sizes)
    entries, blobs = b"", b""
    for size in sizes:
        data = pngs[size]
        dim = 0 if size >= 256 else size  # 0 means 256
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


ICNS_TYPES = [  # (type, pixel size); the @2x types share sizes with plain ones
    (b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"ic12", 64), (b"ic07", 128),
    (b"ic13", 256), (b"ic08", 256), (b"ic14", 512), (b"ic09", 512),
]


def icns(pngs):
    body = b""
    for kind, size in ICNS_TYPES:
        data = pngs[size]
        body += kind + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


# ---------------------------------------------------------------- C++ table


def cpp_table(size, rgba):
    lines = [
        "// Generated by tools/make_icons.py from the logo drawing; do not edit by hand.",
        "#include \"pages/default_icon.hpp\"",
        "",
        "namespace pages {",
        "",
        "// Four pixels (R, G, B, A) per line, eight lines per image row.",
        "const std::array<std::uint8_t, 4096> DEFAULT_ICON_RGBA = {{",
    ]
    stride = size * 4
    for y in range(size):
        lines.append(f"    // row {y}")
        for x in range(0, stride, 16):
            chunk = rgba[y * stride + x:y * stride + x + 16]
            lines.append("    " + ", ".join(f"0x{b:02x}" for b in chunk) + ",")
    lines += ["}};", "", "}  // namespace pages", ""]
    return "\n".join(lines)


def main():
    sizes = {16, 24, 32, 48, 64, 128, 256, 512}
    pictures = {size: render(size) for size in sorted(sizes)}
    pngs = {size: png(size, rgba) for size, rgba in pictures.items()}

    outputs = {
        "ui/logo.png": pngs[512],
        "icons/32x32.png": pngs[32],
        "icons/128x128.png": pngs[128],
        "icons/128x128@2x.png": pngs[256],
        "icons/icon.ico": ico({s: pngs[s] for s in (16, 24, 32, 48, 64, 256)}),
        "icons/icon.icns": icns(pngs),
        "src/pages/default_icon.cpp": cpp_table(32, pictures[32]).encode(),
    }
    assert len(pictures[32]) == 4096
    for name, data in outputs.items():
        path = ROOT / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
