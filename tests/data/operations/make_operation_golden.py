#!/usr/bin/env python3
"""Writes reference operation records of archive version 7, built field by
field from the record layout (not by the kernel's writer):

  op7_<type>.bin   one record per class section: 30 (milling), 100 (hole
                   making), 101 (rotate), 151 and 152 (origin), 300 (three
                   children), 301, 303, 304 (child count), 302, 401, and the
                   unknown codes 104, 150 and 999

  op7_30_full.bin  the milling record with the regions and surfaces chunks of
                   make_golden.py and the version-3 toolpath stream of
                   ../cls_stream/make_cls_streams.py (both written from their
                   layouts too)
  group_current.bin        operation group, current record (id 42, marked changed: 43)
  group_short.bin          operation group, short record with a UTF-16 name
  group_short_narrow.bin   operation group, short record with an 8-bit name

Every block image holds a byte pattern (byte i of a block is (7 i + seed) & 0xFF
after its int32 stamp), so that a byte at a wrong place is seen. Regions and
surfaces chunks are empty (count 0); no toolpath. The tool reference is 17.

Run it in this folder to make them again: python3 make_operation_golden.py
"""
import os
import struct
import sys

import make_golden

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'cls_stream'))
import make_cls_streams  # noqa: E402


def i32(v):
    return struct.pack('<i', v)


def f64(v):
    return struct.pack('<d', v)


def text(s, units):
    b = s.encode('utf-16-le')
    return b + b'\0' * (2 * units - len(b))


def image(size, seed, stamp):
    return i32(stamp) + bytes(((7 * i + seed) & 0xFF) for i in range(4, size))


def pad(n):
    return b'0' * n


def head(type_code):
    return (i32(900 + type_code) + text('OP %d' % type_code, 259) + i32(type_code) + text('NOTES', 1025) +
            text('PART', 259) + text('LABEL', 257) + text('C', 33))


GLOBAL, ENGAGE, HOLE, CYCLE, CLEAR, FEEDS = 1288, 992, 416, 328, 440, 632


def milling_global():
    g = bytearray(image(GLOBAL, 1, 11))
    g[280:284] = i32(0)  # the pattern kind: type 40 would read as 41
    return bytes(g)


def tail():
    return (image(CLEAR, 3, 13) + pad(300) + image(FEEDS, 4, 14) + pad(300) +
            i32(0) +  # regions chunk without entries
            i32(0))   # surfaces chunk without entries


def section(type_code):
    if type_code == 30:
        return i32(17) + i32(555) + milling_global() + pad(300) + image(ENGAGE, 2, 12) + pad(600) + tail()
    if type_code == 100:
        return i32(17) + i32(555) + image(HOLE, 5, 15) + pad(300) + image(CYCLE, 6, 16) + pad(300) + tail()
    if type_code == 101:
        return i32(21) + i32(1) + f64(90.5) + i32(2) + i32(4) + pad(288)
    if type_code in (151, 152):
        point_axes = b''.join(f64(v) for v in (1, 2, 3, 0, 1, 0, -1, 0, 0, 0, 0, 1))
        return point_axes + i32(1) + i32(54) + i32(2) + i32(3) + pad(284)
    if type_code == 300:
        return i32(900 + type_code) + i32(1) + i32(54) + i32(2) + i32(3) + pad(300) + i32(3)
    if type_code in (301, 303, 304):
        return i32(3)
    return b''


def record(type_code):
    return head(type_code) + section(type_code) + i32(0)


for code in (30, 100, 101, 151, 152, 300, 301, 302, 303, 304, 401, 104, 150, 999):
    with open('op7_%d.bin' % code, 'wb') as f:
        f.write(record(code))


def group_current():
    axes = (0, 1, 0, -1, 0, 0, 0, 0, 1)
    return (i32(42) + text('SETUP \u00c4', 259) + i32(1) + text('GROUP NOTES', 1025) +
            b''.join(f64(v) for v in axes) + b''.join(f64(v) for v in (10, -20, 5.5)) +
            i32(1) + f64(30.5) + i32(0) + i32(7) + i32(43) + pad(576))


def group_short(narrow):
    name = ('SETUP \u00c4'.encode('cp1252') + b'\0' * 259)[:259] if narrow else text('SETUP \u00c4', 259)
    return i32(9) + name + i32(1) + pad(600)


with open('group_current.bin', 'wb') as f:
    f.write(group_current())
with open('group_short.bin', 'wb') as f:
    f.write(group_short(False))
with open('group_short_narrow.bin', 'wb') as f:
    f.write(group_short(True))


def milling_full():
    recs = make_cls_streams.records_v3()
    toolpath = make_cls_streams.header(len(recs)) + b''.join(recs)
    return (head(30) + i32(17) + i32(555) + milling_global() + pad(300) + image(ENGAGE, 2, 12) + pad(600) +
            image(CLEAR, 3, 13) + pad(300) + image(FEEDS, 4, 14) + pad(300) +
            make_golden.regions(False) + make_golden.surfaces() + i32(1) + toolpath)


with open('op7_30_full.bin', 'wb') as f:
    f.write(milling_full())
