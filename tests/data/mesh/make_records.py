#!/usr/bin/env python3
"""Writes the mesh archive records the mesh archive tests read.

The bytes are laid out here from the record layouts themselves
(little-endian, no padding), independently of the kernel's writers, so that
writers and readers are checked against records they did not make. Run it
from this folder to rebuild the files.

Face-set record: name (129 UTF-16 units, or 129 bytes of 8-bit text in the
narrow form), int32 metric, int32 vertex count, int32 triangle count, the
vertices as x, y, z (float32 in form 3 and the narrow form, float64 in form
4), then three int32 corner indices per triangle.

Winged record: name (129 bytes of 8-bit text), int32 metric, int32 vertex,
edge and triangle counts; per vertex x, y, z (float64 at 2.5, float32 at
2.54), int32 incident count, int32 flags; int32 total of the incident counts
and every vertex's incident edge indices; per edge int32 end indices, int32
number of triangles, int32 triangle indices (-1 when absent), int32 flags;
per triangle int32 edge indices, the normal as three float64, int32 flags.
"""
import struct

NAME = 'Square'
METRIC = 1
# The unit square in z = 0.5 as two triangles (0, 1, 2) and (0, 2, 3).
POINTS = [(0.0, 0.0, 0.5), (1.0, 0.0, 0.5), (1.0, 1.0, 0.5), (0.0, 1.0, 0.5)]
TRIPLES = [(0, 1, 2), (0, 2, 3)]
# Edges as (end0, end1, triangles): the diagonal is stored from 2 to 0.
EDGES = [(0, 1, [0]), (1, 2, [0]), (2, 0, [0, 1]), (2, 3, [1]), (3, 0, [1])]
TRIANGLE_EDGES = [(0, 1, 2), (2, 3, 4)]
INCIDENT = [[0, 2, 4], [0, 1], [1, 2, 3], [3, 4]]


def wide_name(text):
    units = text.encode('utf-16-le')
    return units + b'\0' * (258 - len(units))


def narrow_name(text):
    raw = text.encode('cp1252')
    return raw + b'\0' * (129 - len(raw))


def face_set(name_bytes, coord):
    b = name_bytes + struct.pack('<iii', METRIC, len(POINTS), len(TRIPLES))
    for p in POINTS:
        b += struct.pack('<3' + coord, *p)
    for t in TRIPLES:
        b += struct.pack('<3i', *t)
    return b


def winged(coord, incident):
    b = narrow_name(NAME) + struct.pack('<iiii', METRIC, len(POINTS), len(EDGES), len(TRIPLES))
    for p, lst in zip(POINTS, incident):
        b += struct.pack('<3' + coord, *p) + struct.pack('<ii', len(lst), 0)
    b += struct.pack('<i', sum(len(lst) for lst in incident))
    for lst in incident:
        b += struct.pack('<%di' % len(lst), *lst)
    for e0, e1, tris in EDGES:
        slots = tris + [-1] * (2 - len(tris))
        b += struct.pack('<6i', e0, e1, len(tris), slots[0], slots[1], 0)
    for edges in TRIANGLE_EDGES:
        b += struct.pack('<3i', *edges) + struct.pack('<3d', 0.0, 0.0, 1.0) + struct.pack('<i', 0)
    return b


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


write('faceset_v3.bin', face_set(wide_name(NAME), 'f'))
write('faceset_v4.bin', face_set(wide_name(NAME), 'd'))
write('faceset_narrow.bin', face_set(narrow_name(NAME), 'f'))
write('winged_v2.5.bin', winged('d', INCIDENT))
write('winged_v2.54.bin', winged('f', INCIDENT))
# Vertex 3's list names edge 5, one past the last edge: readers drop it.
write('winged_v2.5_stray_entry.bin', winged('d', INCIDENT[:3] + [[3, 4, 5]]))
