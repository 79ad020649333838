#!/usr/bin/env python3
"""Writes the machine archive records the machine tests read.

The bytes are laid out here from the record layout itself (little-endian, no
padding), independently of the kernel's writer, so that the reader is checked
against records it did not make. Run it from this folder to rebuild the files.
"""
import math
import struct


def current(kind, tcp, c1, d1, c2, d2, config, out_frame, host_option, host_a, host_b,
            gauge, a1min, a1max, a2min, a2max, type1, type2, nutation, reserved=None):
    b = struct.pack('<i', kind)
    for v in (tcp, c1, d1, c2, d2):
        b += struct.pack('<3d', *v)
    b += struct.pack('<5i', config, out_frame, host_option, host_a, host_b)
    b += struct.pack('<5i', 7, -1, 99, 0, 123456)  # reserved, ignored when read
    b += struct.pack('<8d', gauge, a1min, a1max, a2min, a2max, type1, type2, nutation)
    b += struct.pack('<2d', *(reserved if reserved is not None else (nutation, nutation)))
    assert len(b) == 244
    return b


def old(kind, choice, centre):
    b = struct.pack('<ii', kind, choice)
    b += struct.pack('<3d', *centre)
    b += struct.pack('<10i', *range(1, 11))
    b += struct.pack('<10d', *[0.5 * i for i in range(10)])
    assert len(b) == 152
    return b


def save(name, data):
    with open(name, 'wb') as f:
        f.write(data)


save('head_head.bin', current(2, (1.5, -2.25, 300.0), (10.0, 20.0, 30.0), (0.0, 0.0, 1.0),
                              (-5.0, 0.0, 7.5), (1.0, 0.0, 0.0), 0, 1, 3, 12345, 678,
                              125.5, -360.0, 360.0, -110.0, 95.0, 2.0, 5.0, 22.5))
save('table_head.bin', current(2, (0.0, 0.0, 50.0), (0.0, 0.0, 0.0), (1.0, 0.0, 0.0),
                               (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 2, 0, 0, 25000, 1000,
                               10.0, 0.0, 360.0, -120.0, 120.0, 1.0, 3.0, 0.0, (-1.0, 4.0)))
save('kind3.bin', current(3, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), (1.0, 0.0, 0.0),
                          (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 0, 0, 0, 25000, 1000,
                          10.0, 0.0, 360.0, 0.0, 360.0, 0.0, 0.0, 0.0))
save('kind7.bin', current(7, (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0),
                          (0.0, 0.0, 0.0), (0.0, 0.0, 1.0), 1, 0, 0, 25000, 1000,
                          10.0, 0.0, 360.0, 0.0, 360.0, 4.0, 5.0, 0.0))
save('absurd_numbers.bin', current(-3, (math.nan, math.inf, -math.inf), (0.0, 0.0, 0.0),
                                   (1.0, 0.0, 0.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 1, 0, 0,
                                   25000, 1000, math.inf, math.nan, 1e300, -1e300, math.inf,
                                   math.nan, 1e300, -math.inf))
save('absurd_types.bin', current(1, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0), (1.0, 0.0, 0.0),
                                 (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 0, 0, 0, 25000, 1000,
                                 10.0, 0.0, 360.0, 0.0, 360.0, -math.inf, 5.9, 0.0))
save('old_axis_x.bin', old(1, 0, (4.0, 5.0, 6.0)))
save('old_axis_y.bin', old(1, 1, (-4.0, 0.25, 60.0)))
save('old_axis_other.bin', old(3, 2, (1.0, 1.0, 1.0)))
save('old_kind_absurd.bin', old(-(1 << 31), 1, (0.0, 0.0, 0.0)))
