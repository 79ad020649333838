#!/usr/bin/env python3
"""Writes the trace archive records the trace archive tests read.

The bytes are laid out here from the record layout itself (little-endian, no
padding: an int32 vertex count, then per vertex x, y, z as doubles and, from
archive version 4 on, the int32 flags; a list is an int32 count followed by its
trace records), independently of the kernel's writer, so that writer and
reader are checked against records they did not make. Run it from this folder
to rebuild the files.
"""
import struct

# The trace every fixed record holds: start, arc point, end of a half circle
# of radius 2 about (1, 0, 0.5).
VERTICES = [
    (3.0, 0.0, 0.5, 0),
    (1.0, 2.0, 0.5, 0x10),
    (-1.0, 0.0, 0.5, 0x40),
]


def trace(vertices, flags):
    b = struct.pack('<i', len(vertices))
    for x, y, z, f in vertices:
        b += struct.pack('<3d', x, y, z)
        if flags:
            b += struct.pack('<i', f)
    return b


def save(name, data):
    with open(name, 'wb') as f:
        f.write(data)


v3 = trace(VERTICES, False)
v4 = trace(VERTICES, True)
assert len(v3) == 76 and len(v4) == 88
save('arc_v3.bin', v3)
save('arc_v4.bin', v4)

# A list of two traces: a closed square, and an open one that stops 5e-13
# short of its start in y (read back, it is closed exactly).
square = [(0.0, 0.0, 1.0, 0), (4.0, 0.0, 1.0, 0), (4.0, 4.0, 1.0, 0), (0.0, 4.0, 1.0, 0), (0.0, 0.0, 1.0, 0)]
near = [(0.0, 0.0, 0.0, 0), (1.0, 0.0, 0.0, 0), (1.0, 1.0, 0.0, 0), (0.0, 5e-13, 0.0, 0)]
save('list_v4.bin', struct.pack('<i', 2) + trace(square, True) + trace(near, True))

# A vertex without a height: z is the lowest double.
save('no_height_v3.bin', trace([(1.0, 2.0, -1.7976931348623157e308, 0)], False))
