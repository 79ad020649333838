#!/usr/bin/env python3
"""Writes the milling and hole-making tool archive records the tool tests read.

The bytes are laid out here from the record layouts themselves (little-endian,
no padding, texts as fixed fields of UTF-16 units or of Windows-1252 bytes),
independently of the kernel's writer, so that the readers are checked against
records they did not make. Each record holds the fields its archive version
carries. Run it from this folder to rebuild the files.
"""
import struct

VERSIONS = (('2.0', 2.0), ('2.5', 2.5), ('4', 4.0), ('5', 5.0), ('6', 6.0), ('7', 7.0))


def i32(*values):
    return struct.pack('<%di' % len(values), *values)


def f64(*values):
    return struct.pack('<%dd' % len(values), *values)


def text(s, units, narrow, tail=b''):
    """A fixed field; `tail` lands after the terminator (stale bytes a reader must ignore)."""
    data = s.encode('cp1252' if narrow else 'utf-16-le')
    size = units if narrow else 2 * units
    data += b'\0' * (1 if narrow else 2) + tail
    assert len(data) <= size
    return data + b'\0' * (size - len(data))


def trace(points, version):
    b = i32(len(points))
    for x, y, z, flags in points:
        b += f64(x, y, z)
        if version >= 4:
            b += i32(flags)
    return b


def mill(version, narrow, t):
    b = i32(t['stamp']) + text(t['name'], 129, narrow, t.get('tail', b''))
    b += i32(t['kind'])
    b += f64(t['radius'], t['corner'], t['flute'], t['total'], t['taper'], t['tip'])
    b += i32(t['number'], t['flutes'], t['spare'])
    b += text(t['material'], 258, narrow)
    if version >= 2.5:
        b += i32(t['direction'], t['adjust'], t['cutcom']) + f64(t['zoffset'])
    if version >= 4:
        b += i32(t['inserts']) + f64(t['width']) + text(t['comment'], 1024, narrow)
    if version >= 5:
        b += f64(t['shoulder']) + i32(t['coolant']) + f64(t['pitch'], t['shank'], t['shoulder_height'])
        b += f64(*([0.0] * 22)) + i32(*([0] * 25))
        if t['kind'] == 12:
            b += text(t['profile_name'], 1024, narrow) + trace(t['outline'], version)
    if not narrow:
        expected = {2.0: 4 + 258 + 4 + 48 + 12 + 516, 2.5: 842 + 20, 4.0: 874 + 2048, 5.0: 3234}
        key = 5.0 if version >= 5 else version
        if t['kind'] != 12:
            assert len(b) == expected[key], (version, len(b))
    return b


def drill(version, narrow, t):
    b = i32(t['stamp']) + text(t['name'], 129, narrow) + i32(t['kind'])
    b += f64(t['radius'], t['corner'], t['flute'], t['total'], t['taper'], t['tip'], t['pitch'])
    b += i32(t['direction'], t['flutes'], t['spare'])
    b += text(t['material'], 258, narrow)
    b += i32(t['number'], t['adjust'], t['cutcom']) + f64(t['zoffset'])
    if version >= 4:
        b += text(t['comment'], 1024, narrow)
    if version >= 5:
        b += i32(t['direction']) + f64(t['shoulder']) + i32(t['coolant'])
        b += f64(t['tip_diameter'], t['tip_length'], t['shank'], t['shoulder_height'])
        b += f64(*([0.0] * 23)) + i32(*([0] * 25))
    if not narrow and version >= 5:
        assert len(b) == 3250
    return b


BALL = dict(stamp=4242, name='Fr\u00e4ser \u20ac6', tail=b'\x41\x00\x42\x00', kind=2, radius=3.0, corner=3.0,
            flute=12.0, total=40.0, taper=0.0, tip=0.0, number=7, flutes=2, spare=5, material='HSS',
            direction=2, adjust=7, cutcom=17, zoffset=0.5, inserts=0, width=0.0, comment='Schlichten',
            shoulder=6.5, coolant=1, pitch=0.0, shank=8.0, shoulder_height=15.0)

TAPER_CRAD = dict(stamp=77, name='Konus', kind=7, radius=5.0, corner=1.0, flute=20.0, total=50.0, taper=10.0,
                  tip=0.0, number=2, flutes=4, spare=0, material='VHM', direction=1, adjust=2, cutcom=2,
                  zoffset=0.0, inserts=0, width=0.0, comment='', shoulder=0.0, coolant=0, pitch=0.0, shank=0.0,
                  shoulder_height=0.0)

USER = dict(stamp=901, name='Form', kind=12, radius=4.0, corner=0.0, flute=25.0, total=25.0, taper=0.0, tip=0.0,
            number=9, flutes=1, spare=0, material='', direction=1, adjust=0, cutcom=0, zoffset=0.0, inserts=0,
            width=0.0, comment='', shoulder=0.0, coolant=0, pitch=0.0, shank=0.0, shoulder_height=0.0,
            profile_name='Profil A', outline=[(0.0, 0.0, 0.0, 0), (4.0, 0.0, 0.0, 0), (4.0, 25.0, 0.0, 0)])

FLAT = dict(BALL, stamp=5, name='Flach', tail=b'', kind=1, radius=5.0, corner=0.0, flute=20.0, total=60.0,
            direction=1)

DRILL = dict(stamp=313, name='Bohrer \u00d88', radius=4.0, corner=0.0, flute=30.0, total=70.0, taper=0.0,
             tip=118.0, pitch=0.0, direction=2, flutes=2, spare=0, material='HSS-E', number=3, adjust=3, cutcom=0,
             zoffset=0.25, comment='Stufenbohrer', shoulder=9.0, coolant=3, tip_diameter=0.0, tip_length=1.5,
             shank=10.0, shoulder_height=40.0)


def save(name, data):
    with open(name, 'wb') as f:
        f.write(data)


for label, version in VERSIONS:
    for narrow, form in ((False, 'wide'), (True, 'narrow')):
        save('mill_%s_v%s.bin' % (form, label), mill(version, narrow, BALL))
        # Files written before the hole-making kinds were renumbered use 10-13.
        kind = 20 if version >= 5 else 10
        save('drill_%s_v%s.bin' % (form, label), drill(version, narrow, dict(DRILL, kind=kind)))

save('mill_wide_v6_taper_crad.bin', mill(6.0, False, TAPER_CRAD))
save('mill_wide_v7_taper_crad.bin', mill(7.0, False, TAPER_CRAD))
save('mill_wide_v7_user.bin', mill(7.0, False, USER))
save('mill_narrow_v5_user.bin', mill(5.0, True, USER))
# The milling-only tool list: 8-bit records of version 2.0.
save('mill_list_narrow_v2.0.bin', i32(2) + mill(2.0, True, BALL) + mill(2.0, True, FLAT))
save('drill_list_wide_v7.bin', i32(2) + drill(7.0, False, dict(DRILL, kind=20)) +
     drill(7.0, False, dict(DRILL, kind=21, tip=0.0, pitch=1.25, name='Gewinde')))
save('list_count_zero.bin', i32(0))
save('list_count_negative.bin', i32(-5))
# A count far beyond the data: one record follows.
save('list_count_absurd.bin', i32(2147483647) + mill(7.0, False, BALL))
