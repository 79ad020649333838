#!/usr/bin/env python3
"""Golden geometry group records, written from the record layouts alone.

Each file holds one group record of one square (two triangles over the
points (0,0,0) (2,0,0) (2,1,0) (0,1,0.5)) named "Teil \xe4" in the form an
archive of the given version holds it:
  group_narrow_<v>.bin  8-bit group name (129 bytes, Windows-1252), read
                        by GeomReadGroupNarrow at version v
  group_wide_<v>.bin    UTF-16 group name (129 units), read by GeomReadGroup
Mesh records: winged float64 (v <= 2.5), winged float32 (v == 2.54), face
set with an 8-bit name and float32 coordinates (other narrow versions), face
set with a UTF-16 name, float32 (wide, 3 <= v < 4) or float64 (wide, v >= 4).
Run it in this folder to write the files again.
"""
import struct

NAME = "Teil \u00e4"
MESH_NAME = "Fl\u00e4che"
METRIC, SOURCE = 1, 2
POINTS = [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 1.0, 0.0), (0.0, 1.0, 0.5)]
TRIANGLES = [(0, 1, 2), (0, 2, 3)]


def narrow(text):
    b = text.encode("cp1252")
    return b + b"\0" * (129 - len(b))


def wide(text):
    b = text.encode("utf-16-le")
    return b + b"\0" * (258 - len(b))


def winged(as_float):
    # Edges in order of first use, each with the triangles on it.
    edges, where = [], {}
    tri_edges = []
    for t, tri in enumerate(TRIANGLES):
        es = []
        for k in range(3):
            a, b = tri[k], tri[(k + 1) % 3]
            key = (min(a, b), max(a, b))
            if key not in where:
                where[key] = len(edges)
                edges.append([a, b, []])
            edges[where[key]][2].append(t)
            es.append(where[key])
        tri_edges.append(es)
    incident = [[i for i, e in enumerate(edges) if v in e[:2]] for v in range(len(POINTS))]
    out = narrow(MESH_NAME) + struct.pack("<iiii", METRIC, len(POINTS), len(edges), len(TRIANGLES))
    for v, p in enumerate(POINTS):
        out += struct.pack("<fff" if as_float else "<ddd", *p) + struct.pack("<ii", len(incident[v]), 0)
    out += struct.pack("<i", sum(len(l) for l in incident))
    for l in incident:
        out += struct.pack("<%di" % len(l), *l)
    for a, b, ts in edges:
        t0 = ts[0] if len(ts) > 0 else -1
        t1 = ts[1] if len(ts) > 1 else -1
        out += struct.pack("<iiiiii", a, b, len(ts), t0, t1, 0)
    for t, es in enumerate(tri_edges):
        out += struct.pack("<iii", *es) + struct.pack("<ddd", 0.0, 0.0, 1.0) + struct.pack("<i", 0)
    return out


def face_set(name_bytes, as_float):
    out = name_bytes + struct.pack("<iii", METRIC, len(POINTS), len(TRIANGLES))
    for p in POINTS:
        out += struct.pack("<fff" if as_float else "<ddd", *p)
    for t in TRIANGLES:
        out += struct.pack("<iii", *t)
    return out


def group_narrow(version):
    if version == 2.54:
        mesh = winged(True)
    elif version <= 2.5:
        mesh = winged(False)
    else:
        mesh = face_set(narrow(MESH_NAME), True)
    return struct.pack("<i", 1) + narrow(NAME) + struct.pack("<ii", METRIC, SOURCE) + mesh


def group_wide(version):
    mesh = face_set(wide(MESH_NAME), version < 4)
    return struct.pack("<i", 1) + wide(NAME) + struct.pack("<ii", METRIC, SOURCE) + mesh


for v in ("2.4", "2.5", "2.54", "2.6", "3", "3.5", "4"):
    with open("group_narrow_%s.bin" % v, "wb") as f:
        f.write(group_narrow(float(v)))
for v in ("3", "4"):
    with open("group_wide_%s.bin" % v, "wb") as f:
        f.write(group_wide(float(v)))
