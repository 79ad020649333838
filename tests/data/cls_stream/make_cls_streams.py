#!/usr/bin/env python3
"""Lays out binary toolpath streams field by field from the format's tables,
independently of the C++ writer, for the reader and writer tests.

Run from this folder: python3 make_cls_streams.py
"""
import struct


def i32(v):
    return struct.pack('<i', v)


def f64(*vs):
    return b''.join(struct.pack('<d', v) for v in vs)


def wide(text, units):
    data = text.encode('utf-16-le')[:units * 2]
    return data + b'\0' * (units * 2 - len(data))


def narrow(text, size):
    data = text.encode('cp1252')[:size]
    return data + b'\0' * (size - len(data))


IDENTITY = (1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0)


def header(count, eight_bit=False):
    name = narrow('PATH', 256) if eight_bit else wide('PATH', 256)
    tool = narrow('EM10', 32) if eight_bit else wide('EM10', 32)
    return (i32(7) + i32(9) + name + f64(1.0, 2.0, 3.0) + f64(*IDENTITY) + tool +
            f64(5.0, 0.5, 0.0, 0.0, 40.0) + i32(count))


def goto_v3(x, y, z, flags=0, status=0):
    return i32(3) + f64(x, y, z) + i32(flags) + i32(status)


def marker(code):
    return i32(8) + i32(code)


def direction(d):
    return {-1: '1', 1: '0'}.get(d, 'U').encode('utf-16-le')


def multiaxis_v3(with_flags=True):
    body = (f64(1.0, 2.0, 3.0) + i32(4) + f64(0.0, 0.0, 1.0) + f64(0.5) + direction(-1) +
            f64(0.25) + direction(5) + f64(7.0, 8.0) + f64(10.0, 11.0, 12.0) +
            f64(0.0, 1.0, 0.0))
    if with_flags:
        body += i32(2) + i32(4)
    return i32(23) + body + f64(0, 0, 0, 0, 0) + b''.join(i32(0) for _ in range(5))


def records_v3():
    recs = [
        i32(1),
        i32(2) + f64(250.0) + wide('MMPM', 8),
        goto_v3(0.0, 0.0, 5.0, 2, 1),
        i32(4) + f64(0.0, 0.0, 0.0) + f64(0.0, 0.0, 1.0) + f64(10.0, 0.0),
        goto_v3(0.0, 10.0, 0.0),
        i32(6) + wide('COOLANT,ON', 257) + wide('SPINDL', 32),
        i32(7) + i32(100) + i32(1) + i32(2) + f64(5.0, 0.0, 100.0, 2.0, 1.0, 0.5, 0.0) + i32(2) +
        goto_v3(1.0, 1.0, 2.0) + marker(101),
        marker(98),
        i32(9) + i32(1) + f64(0.0, 0.0, 0.0) + i32(1) + f64(45.0),
        i32(10) + f64(1.0, 2.0, 3.0) + f64(0.0, 1.0, 0.0) + i32(0) + i32(1),
        i32(11) + f64(2.0, 10.0),
        i32(12) + f64(3.0, 20.0),
        i32(13) + f64(1.0, 1.0, 0.0) + f64(0.0, 0.0, 1.0) + f64(4.0, 0.0),
        i32(14) + f64(2.0, 2.0, 0.0) + f64(0.0, 0.0, -1.0) + f64(5.0, 0.0),
        i32(22) + wide('A', 8) + f64(30.0) + wide('CLW', 8) + wide('B', 8) + f64(-15.0) +
        wide('CCLW', 8) + i32(0),
        multiaxis_v3(),
        i32(25) + f64(0.5),
        i32(7) + i32(110) + i32(0) + i32(0) + f64(1, 2, 3, 4, 5, 6, 7) + i32(0),
    ]
    return recs


def write(name, data):
    with open(name, 'wb') as f:
        f.write(data)


def main():
    write('empty_v3.bin', header(0))
    recs = records_v3()
    write('records_v3.bin', header(len(recs)) + b''.join(recs))
    paints = [marker(100), i32(5) + wide('COLOR', 32) + i32(3) + wide('', 12),
              i32(5) + wide('COLOR', 32) + i32(2) + wide('', 12)]
    write('paint_v3.bin', header(len(paints)) + b''.join(paints))

    v2 = [
        goto_v3(1.0, 0.0, 0.0, 2, 0),
        i32(6) + wide('PPRINT', 32) + wide('HELLO', 129),
        i32(7) + i32(120) + i32(3) + f64(1, 2, 3, 4, 5, 6, 7) + i32(1) + goto_v3(4.0, 4.0, 4.0),
        multiaxis_v3(),
    ]
    write('records_v2.bin', header(len(v2)) + b''.join(v2))

    v1 = [
        i32(3) + f64(1.0, 2.0, 3.0),
        i32(6) + wide('PPRINT', 32) + wide('OLD', 129),
        i32(7) + i32(100) + i32(0) + f64(9, 0, 0, 0, 0, 0, 0),
        i32(10) + f64(4.0, 5.0, 6.0) + f64(1.0, 0.0, 0.0),
        multiaxis_v3(with_flags=False),
    ]
    write('records_v1.bin', header(len(v1)) + b''.join(v1))

    n8 = [
        i32(2) + f64(12.5) + narrow('IPM', 8),
        i32(5) + narrow('COLOR', 32) + i32(7) + narrow('x', 12),
        i32(3) + f64(1.0, 2.0, 3.0),
        i32(6) + narrow('PPRINT', 32) + narrow('caf\xe9', 129),
    ]
    write('records_narrow.bin', header(len(n8), True) + b''.join(n8))

    major = 'PPRINT'.encode('cp1252')
    minor = ('M' * 1500).encode('cp1252')
    legacy = [
        i32(5) + narrow('COLOR', 32) + i32(4) + narrow('', 12),
        i32(13) + i32(1) + i32(2) + f64(1, 2, 3, 4, 5, 6, 7),
        i32(20) + f64(2.5),
        i32(-6) + i32(len(major)) + major + i32(len(minor)) + minor,
        i32(3) + f64(1.0, 2.0, 3.0),
    ]
    write('records_legacy.bin', header(len(legacy), True) + b''.join(legacy))


if __name__ == '__main__':
    main()
