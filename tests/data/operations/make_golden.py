#!/usr/bin/env python3
"""Writes the reference records of the operation's sub-records, built field by
field from their stored layouts (not by the kernel's writers):

  regions_v61.bin      regions chunk, every kind, as the current record stores it
  regions_v6.bin       regions chunk of a version-6 record (16-byte ids of kinds 0 and 4)
  surfaces.bin         surfaces chunk
  surface_sets.bin     surface-set record of a milling block (four sets)
  features_v3.bin      feature container, version 3, with a hole reference and its profile
  rules.bin            selection-rule set with every rule

Run it in this folder to make them again: python3 make_golden.py
"""
import struct


def i32(v):
    return struct.pack('<i', v)


def u16(v):
    return struct.pack('<H', v & 0xFFFF)


def f64(v):
    return struct.pack('<d', v)


def guid(first):
    return bytes(range(first, first + 16))


def pid(kind, gid=None, value=None, ints=None, blob=None):
    """A persistent-id record: int32 kind, then the fields of that kind."""
    out = i32(kind)
    if kind in (0, 2, 3, 4):
        out += gid
    if kind in (2, 5):
        out += i32(value)
    if kind == 3:
        out += b''.join(i32(v) for v in ints)
    if kind in (1, 4, 5):
        out += i32(len(blob)) + blob
    return out


def trace(points):
    """A trace record with vertex flags: count, then x, y, z and flags."""
    out = i32(len(points))
    for x, y, z in points:
        out += f64(x) + f64(y) + f64(z) + i32(0)
    return out


def regions(version6):
    entries = []
    if version6:
        entries.append(u16(0) + u16(3) + guid(0x00))
    else:
        entries.append(u16(0) + u16(3) + pid(0, guid(0x00)))
    entries.append(u16(1) + u16(0) + f64(1.5) + f64(-2.0) + f64(3.0) + i32(1) +
                   trace([(0, 0, 0), (10, 0, 0), (10, 5, 0)]))
    entries.append(u16(2) + u16(65535))
    if version6:
        entries.append(u16(4) + u16(1) + guid(0x10))
    else:
        entries.append(u16(4) + u16(1) + pid(4, guid(0x10), blob=b'abc'))
    entries.append(u16(5) + u16(2) + pid(5, value=2, blob=b'wxyz'))
    entries.append(u16(6) + u16(0) + i32(1) + trace([(0, 0, 0), (4, 0, 0)]))
    entries.append(u16(7) + u16(7) + pid(1, blob=b'hi'))
    entries.append(u16(9) + u16(0))
    return i32(len(entries)) + i32(1234) + b''.join(entries)


def surfaces():
    entries = [i32(3) + i32(-1) + pid(0, guid(0x20)) + i32(0) * 5,
               i32(1) + i32(9) + pid(2, guid(0x30), value=42) + i32(0) * 5]
    return i32(len(entries)) + i32(77) + b''.join(entries)


def surface_sets():
    out = i32(1) + i32(5) + pid(1, blob=b'A')
    out += i32(0)  # set off
    out += i32(0)  # set on without a list
    out += i32(2) + i32(8) + pid(3, guid(0x40), ints=list(range(10))) + pid(0, guid(0x50))
    return out


def features_v3():
    hole = i32(1) + i32(2) + guid(0x60) + i32(11) + i32(1) + trace([(5, 0, 0), (3, 0, -2), (3, 0, -12)])
    plain = i32(2) + guid(0x70) + i32(12)
    first = i32(2) + i32(7) + hole + i32(-1) + plain
    return i32(3) + i32(500) + b'\x01' + first + b'\x00'


def layer(name):
    units = name.encode('utf-16-le')
    return units + b'\x00' * (129 * 2 - len(units))


def rules():
    out = i32(7)
    out += i32(6) + i32(3) + i32(2) + bytes([255, 0, 0, 0, 128, 255])
    out += i32(1) + bytes([1, 0, 0, 0, 0, 1, 1])
    out += i32(2) + bytes([1, 0]) + f64(2.5) + f64(12.0) + f64(0.5) + f64(99.25)
    out += i32(3) + bytes([0, 1])
    out += i32(4) + bytes([0, 1])
    out += i32(5) + i32(3) + layer('Holes') + layer('Bohrungen \u00e4\u00f6') + layer('Holes')
    items = (i32(2) + i32(7) + i32(1) + i32(1) + trace([(0, 0, 0), (10, 0, 0), (10, 5, 0)]) +
             i32(2) + i32(4) + i32(3) + i32(0))
    out += i32(8) + i32(2) + i32(2) + items
    return out


FILES = {
    'regions_v61.bin': regions(False),
    'regions_v6.bin': regions(True),
    'surfaces.bin': surfaces(),
    'surface_sets.bin': surface_sets(),
    'features_v3.bin': features_v3(),
    'rules.bin': rules(),
}

if __name__ == '__main__':
    for name, data in FILES.items():
        with open(name, 'wb') as f:
            f.write(data)
