#!/usr/bin/env python3
"""Writes the machining feature records the feature record tests read.

The bytes are laid out here from the record layouts themselves (little-endian,
no padding), independently of the kernel's writer, so that reader and writer
are checked against records they did not make:

  base record: int32 version; name as 259 UTF-16 units, zeros after the text;
    int32 tag; int32 serial id; GUID (uint32, uint16, uint16, 8 bytes);
    int32 placement count, 12 doubles each (origin, X, Y, Z axis);
    version 1: int32 count of obsolete entries (int32, int32, persistent id);
    versions 2 and 3: int32 has-source flag, the source id;
    version 3: int32 id count, the ids;
    versions 2 and 3: int32 sub-feature count, typed records.
  persistent id: int32 kind, then 0: GUID; 1: int32 size, bytes;
    2: GUID, int32; 3: GUID, 10 int32; 4: GUID, int32 size, bytes;
    5: int32 value, int32 size, bytes; nothing for other kinds.
  typed record: int32 type code, then the class's record.
  hole record: base record, int32 class version 1, int32 has-profile, and the
    profile as a trace record (int32 count; x, y, z doubles, int32 flags).
  boss and silhouette records: int32 class version 1, base record, int32
    has-boundary (has-traces), the trace (a list: int32 count, trace records),
    double height, 3 doubles axis.
  3D pocket record: int32 class version (1 or 2), base record, int32 boundary
    flag and the 3D boundary, int32 trace flag and the opening trace, 3 doubles
    axis, and in version 2 int32 widens-face.

Run it from this folder to rebuild the files.
"""
import struct

NAME_UNITS = 259


def name(text):
    units = text.encode('utf-16-le')
    assert len(units) // 2 < NAME_UNITS
    return units + b'\0' * (2 * NAME_UNITS - len(units))


def guid(d1, d2, d3, tail):
    assert len(tail) == 8
    return struct.pack('<IHH', d1, d2, d3) + bytes(tail)


def i32(*values):
    return struct.pack('<%di' % len(values), *values)


def frame(origin, x, y, z):
    return struct.pack('<12d', *(origin + x + y + z))


IDENTITY = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
TILTED = ((0.0, 0.6, 0.8), (1.0, 0.0, 0.0), (0.0, 0.8, -0.6))

G1 = guid(0x11223344, 0x5566, 0x7788, [1, 2, 3, 4, 5, 6, 7, 8])
G2 = guid(0xa1b2c3d4, 0x0102, 0xfffe, [9, 10, 11, 12, 13, 14, 15, 16])
G3 = guid(0x01020304, 0xbeef, 0x0001, [0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87])
GID = guid(0xcafef00d, 0x1234, 0x5678, [0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3])


def pid(kind):
    """A persistent id of the kind, with fields that tell the kinds apart."""
    if kind == 0:
        return i32(0) + GID
    if kind == 1:
        return i32(1, 3) + b'abc'
    if kind == 2:
        return i32(2) + GID + i32(-77)
    if kind == 3:
        return i32(3) + GID + i32(*range(100, 110))
    if kind == 4:
        return i32(4) + GID + i32(4) + b'\x00\xff\x10\x20'
    if kind == 5:
        return i32(5, 2, 5) + b'xyUVW'
    return i32(kind)


def head(text, tag, serial, g, placements):
    b = name(text) + i32(tag, serial) + g + i32(len(placements))
    for p in placements:
        b += frame(*p)
    return b


def trace(vertices):
    b = i32(len(vertices))
    for x, y, z, f in vertices:
        b += struct.pack('<3d', x, y, z) + i32(f)
    return b


# A counterbore profile in the hole's XZ plane: radius 5 to depth 4, then 3 to 10.
PROFILE = [(5.0, 0.0, 0.0, 0), (5.0, 0.0, -4.0, 0), (3.0, 0.0, -4.0, 0x08), (3.0, 0.0, -10.0, 0)]


def hole_leaf(text, serial, g):
    """A typed hole without placements, ids or sub-features, no profile."""
    base = i32(3) + head(text, 1, serial, g, []) + i32(0) + pid(-1) + i32(0) + i32(0)
    return i32(7) + base + i32(1, 0)


def save(file, data):
    with open(file, 'wb') as f:
        f.write(data)


PLACEMENTS = [((1.0, 2.0, 3.0),) + IDENTITY, ((-4.5, 0.25, 10.0),) + TILTED]

# Version 1: two obsolete entries, each two int32 and a persistent id.
v1 = i32(1) + head(u'Bohrung \u00e9\u4e2d', 1, 41, G1, PLACEMENTS)
v1 += i32(2) + i32(7, 8) + pid(1) + i32(9, 10) + pid(3)
save('base_v1.bin', v1)

# Version 2: flag, source id of kind 2, then one sub-feature.
v2 = i32(2) + head(u'v2', 0, 42, G2, PLACEMENTS[:1])
v2 += i32(1) + pid(2) + i32(1) + hole_leaf(u'leaf', 500, G3)
save('base_v2.bin', v2)

# Version 3 without placements (the stored serial id stays): source id of kind
# 4, an id of every kind, two nested sub-features (one under the other).
inner = hole_leaf(u'inner', 601, G3)
outer_base = i32(3) + head(u'outer', 1, 600, G2, []) + i32(0) + pid(-1) + i32(0) + i32(1) + inner
outer = i32(7) + outer_base + i32(1, 0)
v3 = i32(3) + head(u'top', 5, 43, G1, []) + i32(1) + pid(4)
v3 += i32(6) + b''.join(pid(k) for k in range(6)) + i32(1) + outer
save('base_v3.bin', v3)

# A typed hole with a profile, a source id of kind 5, placements, an id of
# every kind and the same two nested sub-features.
hole_base = i32(3) + head(u'counterbore', 1, 44, G1, PLACEMENTS) + i32(1) + pid(5)
hole_base += i32(6) + b''.join(pid(k) for k in range(6)) + i32(1) + outer
save('hole_typed.bin', i32(7) + hole_base + i32(1, 1) + trace(PROFILE))

# 2D feature boundaries: int32 subclass version 1, int32 boundary version,
# int32 part count, per part int32 part version 1, int32 kind, int32 has-trace
# and the trace when 1; then double tolerance (version 2 on), double depth
# (version 3 on). Three parts of kinds 1, 2 and 4; the kind-2 part has no trace.
WALL = [(0.0, 0.0, 0.0, 1), (10.0, 0.0, 0.0, 1), (10.0, 10.0, 0.0, 1)]
OPEN = [(10.0, 10.0, 0.0, 2), (5.0, 12.0, 0.0, 0x12), (0.0, 10.0, 0.0, 2), (0.0, 0.0, 0.0, 2)]


def boundary(version):
    b = i32(1, version, 3)
    b += i32(1, 1, 1) + trace(WALL)
    b += i32(1, 2, 0)
    b += i32(1, 4, 1) + trace(OPEN)
    if version >= 2:
        b += struct.pack('<d', 0.001)
    if version >= 3:
        b += struct.pack('<d', 7.5)
    return b


for v in (1, 2, 3):
    save('boundary_v%d.bin' % v, boundary(v))

# 3D boundary: int32 version 1, int32 part count, per part int32 type, int32
# subclass version 1, int32 part version 1, int32 kind, then the face index
# (type 2) or the has-mesh word (type 1; 0 here, so no mesh record follows).
save('boundary3d.bin', i32(1, 2) + i32(2, 1, 1, 3, 17) + i32(1, 1, 1, 5, 0))

# A typed boss: a clockwise square foot of side 10 at z 0, height 5 up Z; its
# base record has one placement and no ids or sub-features.
SQUARE_CW = [(0.0, 0.0, 0.0, 0), (0.0, 10.0, 0.0, 0), (10.0, 10.0, 0.0, 0), (10.0, 0.0, 0.0, 0),
             (0.0, 0.0, 0.0, 0)]
leaf_base = i32(3) + head(u'boss', 1, 45, G1, PLACEMENTS[:1]) + i32(0) + pid(-1) + i32(0) + i32(0)
save('boss_typed.bin', i32(5) + i32(1) + leaf_base + i32(1) + trace(SQUARE_CW) +
     struct.pack('<4d', 5.0, 0.0, 0.0, 1.0))

# A typed silhouette: two nested squares at z 3 (the inner one first), 2 deep
# along -Y.
INNER = [(2.0, 2.0, 3.0, 0), (8.0, 2.0, 3.0, 0), (8.0, 8.0, 3.0, 0), (2.0, 8.0, 3.0, 0), (2.0, 2.0, 3.0, 0)]
OUTER = [(0.0, 0.0, 3.0, 0), (0.0, 10.0, 3.0, 0), (10.0, 10.0, 3.0, 0), (10.0, 0.0, 3.0, 0), (0.0, 0.0, 3.0, 0)]
save('silhouette_typed.bin', i32(12) + i32(1) + leaf_base + i32(1) + i32(2) + trace(INNER) + trace(OUTER) +
     struct.pack('<4d', 2.0, 0.0, -1.0, 0.0))

# A typed 3D pocket of version 2 with the 3D boundary above, the square opening
# at z 3 and the widens-face word set.
save('pocket3d_typed.bin', i32(8) + i32(2) + leaf_base + i32(1) + i32(1, 2) + i32(2, 1, 1, 3, 17) +
     i32(1, 1, 1, 5, 0) + i32(1) + trace(OUTER) + struct.pack('<3d', 0.0, 0.0, 1.0) + i32(1))

# Slot records: int32 class version, then the slot record: int32 slot record
# version (2; 1 stores the boundary as a bare trace), base record, int32
# has-curve and the centre curve, width, depth, 3 doubles axis, int32 start
# flag, int32 end flag, int32 has-boundary and the boundary; then the kind's
# own doubles (T-slot: foot height, foot width; prismatic slot: extra value).
SLOT_CURVE = [(0.0, 0.0, 0.0, 0), (10.0, 0.0, 0.0, 0)]
SLOT_RECT = [(0.0, -2.0, 0.0, 0), (10.0, -2.0, 0.0, 0), (10.0, 2.0, 0.0, 0), (0.0, 2.0, 0.0, 0),
             (0.0, -2.0, 0.0, 0)]
slot_base = i32(3) + head(u'slot', 0, 46, G2, []) + i32(0) + pid(-1) + i32(0) + i32(0)
# One wall part of kind 1 round the slot, tolerance 1e-6, depth -1.
slot_boundary = i32(1, 3, 1) + i32(1, 1, 1) + trace(SLOT_RECT) + struct.pack('<2d', 1e-6, -1.0)
slot_tail = struct.pack('<5d', 4.0, 2.0, 0.0, 0.0, 1.0) + i32(0, 1)
save('tslot_typed.bin', i32(2) + i32(1) + i32(2) + slot_base + i32(1) + trace(SLOT_CURVE) + slot_tail + i32(1) +
     slot_boundary + struct.pack('<2d', 1.0, 8.0))
# A prismatic slot of class version 1 with a version-1 slot record.
save('pslot_v1_typed.bin', i32(1) + i32(1) + i32(1) + slot_base + i32(1) + trace(SLOT_CURVE) + slot_tail +
     i32(1) + trace(SLOT_RECT) + struct.pack('<d', 0.75))

# A typed fillet of class version 2 with two parts: int32 class version, then
# the corner record: int32 1, base record, uint64 part count, per part int32
# kind word 1 and the fillet part record (int32 2, the corner part record:
# int32 3, upper, lower, start and end curve each as int32 flag and trace,
# int32 boundary-part count and per boundary part int32 type and record,
# int32 lower-side flag, int32 upper-side flag; then arc start, middle and
# end), the axis, the chain gap; last the int32 fillet flag.
def fillet_part(lower, upper, boundary_parts, lower_side, upper_side, arc):
    b = i32(1) + i32(2) + i32(3)
    b += i32(1) + trace(upper) + i32(1) + trace(lower) + i32(0) + i32(0)
    b += i32(len(boundary_parts)) + b''.join(boundary_parts)
    b += i32(lower_side, upper_side) + struct.pack('<9d', *arc)
    return b


FACE_PART = i32(2) + i32(1, 1, 3, 12)
MESHLESS_PART = i32(1) + i32(1, 1, 5, 0)
corner_base = i32(3) + head(u'fillet', 0, 47, G3, []) + i32(0) + pid(-1) + i32(0) + i32(0)
part1 = fillet_part([(0.0, 0.0, 0.0, 0), (10.0, 0.0, 0.0, 0)], [(0.0, 2.0, 2.0, 0), (10.0, 2.0, 2.0, 0)],
                    [FACE_PART], 0, 1, (0.0, 2.0, 2.0, 0.6, 0.6, 1.4, 0.0, 0.0, 0.0))
part2 = fillet_part([(10.0, 0.0, 0.0, 0), (20.0, 0.0, 0.0, 0)], [(10.0, 2.0, 2.0, 0), (20.0, 2.0, 2.0, 0)],
                    [FACE_PART, MESHLESS_PART], 1, 0, (10.0, 2.0, 2.0, 10.6, 0.6, 1.4, 10.0, 0.0, 0.0))
save('fillet_typed.bin', i32(9) + i32(2) + i32(1) + corner_base + struct.pack('<Q', 2) + part1 + part2 +
     struct.pack('<4d', 0.0, 0.0, 1.0, 1e-6) + i32(1))
