#!/usr/bin/env python3
"""Writes the stock archive records the stock archive tests read.

The bytes are laid out here from the record layouts themselves
(little-endian, no padding), independently of the kernel's writers, so that
writers and readers are checked against records they did not make. Run it
from this folder to rebuild the files.

Stock record: int32 type, int32 metric, the box as six float64 (min x, y, z,
max x, y, z), three float64 margins, float64 offset, int32 stamp, int32
valid, int32 n = name length + 1, n UTF-16 units of the name with its zero,
int32 Z-map flag; when the flag is 1, at v <= 2.5 the Z-map record with
float64 heights, at 2.5 < v <= 3 the one with float32 heights, at v = 4 or
v >= 5 the session record; then the geometry group (here the count 0 alone:
the offset stock has no geometry); for a turning stock from v 8 on an int32
profile flag; at v 10, 11 and 12 int32 fixedResolution and float64
resolution.

Z-map record: int32 stamp, int32 mode word, int32 layer flags, float64 x0,
x1, y0, y1, lowest and highest height, float64 cell size, float64 cell size
along x and along y, int32 nx, ny, float64 tolerance, base height and floor
value, nx*ny heights (cell (ix, iy) at ix*ny + iy), nx*ny int32 flag words.

Session record: int16 kind, int16 axis mode, int32 built axis mode, int32
stamp, then for kind 0 the float Z-map record.

Old layouts: V1 is items 1-9, the double Z-map record always, an int32 mesh
flag and (when 1) one winged mesh record with an 8-bit name; V2 items 1-9,
the double Z-map record always, a geometry group with an 8-bit name (int32
count, 129 bytes of name, int32 metric, int32 source kind) and winged
meshes; V3 items 1-9, the int32 Z-map flag, the double record when 1, the
group as in V2; the narrow body stores the name as int32 n bytes of 8-bit
text and its group (count 0) as the count alone. The winged mesh is the
unit square of ../mesh/winged_v2.5.bin (run ../mesh/make_records.py first).
"""
import struct

NAME = 'Block'
TYPE_OFFSET = 4
TYPE_TURNING = 10
METRIC = 1
BOX = (-5.0, -4.0, -3.0, 15.0, 24.0, 13.0)
MARGINS = (0.0, 0.0, 0.0)
OFFSET = 5.0
STAMP = 42
VALID = 1

# A 3 x 2 Z-map over x 0..2, y 0..1 with cell size 1; every height is a
# float32 exactly so that both forms carry the same values.
ZMAP_STAMP, ZMAP_MODE, ZMAP_LAYERS = 7, 1, 3
NX, NY = 3, 2
HEIGHTS = [1.5, 2.0, -0.25, 3.0, 0.5, 4.0]
FLAGS = [0, 1, 2, 0, 8, 0]
TOLERANCE, BASE, FLOOR = 0.01, 0.0, -1.0

SESSION_KIND, SESSION_AXIS, SESSION_BUILT, SESSION_STAMP = 0, 1, 0, 9
FIXED_RESOLUTION, RESOLUTION = 1, 2.5


def body(stock_type=TYPE_OFFSET, name=NAME):
    units = (name + '\0').encode('utf-16-le')
    return (struct.pack('<ii', stock_type, METRIC) + struct.pack('<6d', *BOX) +
            struct.pack('<3d', *MARGINS) + struct.pack('<d', OFFSET) +
            struct.pack('<iii', STAMP, VALID, len(units) // 2) + units)


def narrow_body(name=NAME):
    raw = name.encode('cp1252')
    return (struct.pack('<ii', TYPE_OFFSET, METRIC) + struct.pack('<6d', *BOX) +
            struct.pack('<3d', *MARGINS) + struct.pack('<d', OFFSET) +
            struct.pack('<iii', STAMP, VALID, len(raw)) + raw)


def zmap(height_code):
    b = struct.pack('<iii', ZMAP_STAMP, ZMAP_MODE, ZMAP_LAYERS)
    b += struct.pack('<6d', 0.0, 2.0, 0.0, 1.0, min(HEIGHTS), max(HEIGHTS))
    b += struct.pack('<3d', 1.0, 1.0, 1.0)
    b += struct.pack('<ii', NX, NY)
    b += struct.pack('<3d', TOLERANCE, BASE, FLOOR)
    b += struct.pack('<%d%s' % (NX * NY, height_code), *HEIGHTS)
    b += struct.pack('<%di' % (NX * NY), *FLAGS)
    return b


def session():
    return struct.pack('<hhii', SESSION_KIND, SESSION_AXIS, SESSION_BUILT, SESSION_STAMP) + zmap('f')


EMPTY_GROUP = struct.pack('<i', 0)
# The unit square mesh of the mesh records (../mesh/make_records.py), as a
# winged record with float64 points.
with open('../mesh/winged_v2.5.bin', 'rb') as _f:
    WINGED = _f.read()
GROUP_NAME = 'Stock'
NARROW_GROUP = (struct.pack('<i', 1) + GROUP_NAME.encode('cp1252').ljust(129, b'\0') +
                struct.pack('<ii', METRIC, 0) + WINGED)
RESOLUTION_FIELDS = struct.pack('<id', FIXED_RESOLUTION, RESOLUTION)

FILES = {
    'stock_v2.5.bin': body() + struct.pack('<i', 1) + zmap('d') + EMPTY_GROUP,
    'stock_v3.bin': body() + struct.pack('<i', 1) + zmap('f') + EMPTY_GROUP,
    'stock_v4_session.bin': body() + struct.pack('<i', 1) + session() + EMPTY_GROUP,
    'stock_v7_session.bin': body() + struct.pack('<i', 1) + session() + EMPTY_GROUP,
    'stock_v4.bin': body() + struct.pack('<i', 0) + EMPTY_GROUP,
    'stock_v7.bin': body() + struct.pack('<i', 0) + EMPTY_GROUP,
    # A turning stock without a profile: the profile flag 0 from v 8 on, and
    # at v 7 no profile items at all.
    'stock_turning_v7.bin': body(TYPE_TURNING) + struct.pack('<i', 0) + EMPTY_GROUP,
    'stock_turning_v8.bin': body(TYPE_TURNING) + struct.pack('<i', 0) + EMPTY_GROUP + struct.pack('<i', 0),
    'stock_v9.bin': body() + struct.pack('<i', 0) + EMPTY_GROUP,
    'stock_v12.bin': body() + struct.pack('<i', 0) + EMPTY_GROUP + RESOLUTION_FIELDS,
    'stock_old_v1.bin': body() + zmap('d') + struct.pack('<i', 1) + WINGED,
    'stock_old_v2.bin': body() + zmap('d') + NARROW_GROUP,
    'stock_old_v3.bin': body() + struct.pack('<i', 1) + zmap('d') + NARROW_GROUP,
    'stock_narrow_v3.bin': narrow_body() + struct.pack('<i', 1) + zmap('f') + EMPTY_GROUP,
}

if __name__ == '__main__':
    for name, data in FILES.items():
        with open(name, 'wb') as f:
            f.write(data)
