#!/usr/bin/env python3
"""Golden curve and surface records, written from the record layouts alone.

curve_list.bin: a curve list of two records (a composite):
  1. flags (0, 0, 0); degree 1 from (0,0,0) to (2,1,0) (poles with weight 1,
     a plane curve), knots 0 0 1 1; a trace of the two end points.
  2. flags (1, 0, 0); rational degree 2 through (1,0,0) (0,1,1) with the
     middle pole (1,1,0.5) of weight 0.5 stored weighted; knots 0 0 0 1 1 1;
     no trace.
curve_simple.bin: the second record alone as a list of count 0.
surface.bin: flags (0, 1, 0, 0, 1); a 2 x 2 net of degree 1 x 1 over
  (0,0,0) (0,1,0) / (1,0,0) (1,1,1), knots 0 0 1 1 both ways.
Payloads: polygon = int32 last, poles of four float64 (w x, w y, w z, w);
int16 degree; knots = int32 last, float64 values. Net = int32 last u, int32
last v, poles row by row; int16 degree u, int16 degree v, knots u, knots v.
Run it in this folder to write the files again.
"""
import struct


def pole(x, y, z, w):
    return struct.pack("<dddd", w * x, w * y, w * z, w)


def knots(values):
    return struct.pack("<i", len(values) - 1) + struct.pack("<%dd" % len(values), *values)


def line_record():
    out = struct.pack("<iii", 0, 0, 0)
    out += struct.pack("<i", 1) + pole(0, 0, 0, 1) + pole(2, 1, 0, 1)
    out += struct.pack("<h", 1) + knots([0, 0, 1, 1])
    out += struct.pack("<i", 1) + struct.pack("<i", 2) + struct.pack("<6d", 0, 0, 0, 2, 1, 0)
    return out


def arc_record():
    out = struct.pack("<iii", 1, 0, 0)
    out += struct.pack("<i", 2) + pole(1, 0, 0, 1) + pole(1, 1, 0.5, 0.5) + pole(0, 1, 1, 1)
    out += struct.pack("<h", 2) + knots([0, 0, 0, 1, 1, 1])
    out += struct.pack("<i", 0)
    return out


def surface_record():
    out = struct.pack("<5i", 0, 1, 0, 0, 1)
    out += struct.pack("<ii", 1, 1)
    out += pole(0, 0, 0, 1) + pole(0, 1, 0, 1) + pole(1, 0, 0, 1) + pole(1, 1, 1, 1)
    out += struct.pack("<hh", 1, 1) + knots([0, 0, 1, 1]) + knots([0, 0, 1, 1])
    return out


with open("curve_list.bin", "wb") as f:
    f.write(struct.pack("<i", 2) + line_record() + arc_record())
with open("curve_simple.bin", "wb") as f:
    f.write(struct.pack("<i", 0) + arc_record())
with open("surface.bin", "wb") as f:
    f.write(surface_record())
