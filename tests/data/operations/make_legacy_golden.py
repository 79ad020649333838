#!/usr/bin/env python3
"""Writes reference records of the oldest operation record layouts (read only),
laid out value by value from the layouts' value lists, and beside each record
the blocks its reader must give:

  legacy<L>_<what>.bin      the record as stored
  legacy<L>_<what>.blocks   what the reader must give: a run of sections, each
                            a 4-byte tag, an int32 length and that many bytes

Sections of a .blocks file:
  HEAD  int32 id, type, tool-reference flag (1 when the record stores one),
        tool reference, tool stamp, regions flag (1 when the record has a
        regions holder), regions stamp, id-list count (-1: no list stored),
        then the ids
  NAME  the name field, 259 UTF-16 units; NOTE the notes field, 1025 units
  GLOB  global block (1288 bytes); GMSK 1288 bytes, 1 where GLOB is decided
        by the record, 0 where the metric defaults of the block stand
  ENGR  engage-and-retract block (992); CLRN clearance block (440); FEED feeds
        and speeds record (632); HOLE hole parameters (416); CYCL hole cycle
        (328); ROTA rotate block (32)
A block section of length 0 means the reader must give no such block.

Every stored value is distinct (spare values too), so a value read into the
wrong place, or a spare value kept, changes a block.

Run it in this folder to make them again: python3 make_legacy_golden.py
"""
import struct

GLOBAL_SIZE = 1288
ENGAGE_SIZE = 992
CLEARANCE_SIZE = 440
FEEDS_SIZE = 632
HOLE_SIZE = 416
CYCLE_SIZE = 328
ROTATE_SIZE = 32
NAME_UNITS = 259
NOTES_UNITS = 1025

# Value lists: (byte offset inside the block, 'i' int32 or 'd' double).
E = [(0, 'i'), (4, 'i'), (8, 'd'), (16, 'd'), (24, 'd'), (32, 'd'), (72, 'i'), (80, 'd'), (88, 'd'),
     (96, 'd'), (104, 'd'), (144, 'i'), (152, 'd'), (168, 'd'), (176, 'd'), (228, 'i'), (232, 'd'),
     (240, 'd'), (248, 'd'), (296, 'i'), (304, 'd'), (312, 'd'), (320, 'i'), (328, 'd'), (336, 'd'),
     (344, 'd'), (352, 'd'), (360, 'd'), (368, 'd')]
C = [(0, 'i'), (4, 'i'), (8, 'd'), (16, 'd'), (24, 'd'), (32, 'd'), (40, 'd'), (48, 'd')]
H = [(0, 'i'), (4, 'i'), (8, 'd'), (16, 'i'), (24, 'd'), (32, 'i'), (36, 'i'), (40, 'd'), (48, 'd'),
     (64, 'i'), (68, 'i'), (72, 'd'), (80, 'i')]
K = [(0, 'i'), (4, 'i'), (8, 'd'), (16, 'd')]
G1 = [(0, 'i'), (8, 'd'), (16, 'd'), (24, 'd'), (32, 'i'), (40, 'd'), (56, 'i'), (60, 'i'), (64, 'i'),
      (72, 'd'), (80, 'd'), (96, 'i'), (104, 'd'), (176, 'd'), (184, 'd'), (196, 'i'), (200, 'd'),
      (208, 'd'), (216, 'd'), (256, 'd'), (264, 'd'), (272, 'd'), (300, 'i'), (304, 'd'), (312, 'd'),
      (320, 'i'), (328, 'i'), (336, 'd'), (344, 'i'), (352, 'd'), (360, 'i'), (364, 'i')]
G2 = [(0, 'i'), (8, 'd'), (16, 'd'), (24, 'd'), (32, 'i'), (40, 'd'), (56, 'i'), (60, 'i'), (64, 'i'),
      (72, 'd'), (80, 'd'), (96, 'i'), (104, 'd'), (168, 'i'), (172, 'i'), (176, 'd'), (184, 'd'),
      (192, 'i'), (196, 'i'), (200, 'd'), (208, 'd'), (216, 'd'), (256, 'd'), (264, 'd'), (272, 'd'),
      (280, 'i'), (288, 'd'), (296, 'i'), (300, 'i'), (304, 'd'), (312, 'd'), (320, 'i'), (328, 'i'),
      (336, 'd'), (344, 'i'), (352, 'd'), (360, 'i'), (364, 'i'), (324, 'i')]
G4_TAIL = [(376, 'i'), (408, 'd'), (384, 'd'), (400, 'd'), (432, 'd'), (440, 'd'), (424, 'd'),
           (736, 'd'), (744, 'd'), (752, 'd'), (760, 'd'), (380, 'i'), (416, 'i'), (448, 'i'),
           (232, 'd'), (240, 'd'), (800, 'd'), (808, 'd'), (88, 'd')]


class Block:
    def __init__(self, size):
        self.data = bytearray(size)
        self.mask = bytearray(size)

    def put(self, offset, kind, value):
        raw = struct.pack('<i', value) if kind == 'i' else struct.pack('<d', value)
        self.data[offset:offset + len(raw)] = raw
        self.mask[offset:offset + len(raw)] = b'\x01' * len(raw)


class Record:
    """A record being laid out and the blocks it must give."""

    def __init__(self):
        self.out = bytearray()
        self.next_int = 1001
        self.next_double = 0.125
        self.next_spare_int = -5001
        self.next_spare_double = -0.375
        self.blocks = {}
        self.head = None
        self.name = b''
        self.notes = None

    def i32(self, value):
        self.out += struct.pack('<i', value)

    def f64(self, value):
        self.out += struct.pack('<d', value)

    def fresh(self, kind):
        if kind == 'i':
            value = self.next_int
            self.next_int += 1
            self.i32(value)
        else:
            value = self.next_double
            self.next_double += 1.0
            self.f64(value)
        return value

    def value(self, block, offset, kind, keep=True):
        value = self.fresh(kind)
        if keep:
            block.put(offset, kind, value)
        return value

    def values(self, block, value_list, discard=None):
        for n, (offset, kind) in enumerate(value_list):
            self.value(block, offset, kind, keep=(n != discard))

    def spare(self, doubles, ints):
        for _ in range(doubles):
            self.f64(self.next_spare_double)
            self.next_spare_double -= 1.0
        for _ in range(ints):
            self.i32(self.next_spare_int)
            self.next_spare_int -= 1

    def text8(self, raw, size):
        """An 8-bit text field of size bytes; returns its UTF-16 form in a
        field of size units: the bytes up to the first zero (Windows-1252),
        the last unit always the terminator."""
        field = raw[:size].ljust(size, b'\x00')
        self.out += field
        text = field.split(b'\x00')[0][:size - 1].decode('cp1252')
        wide = text.encode('utf-16-le')
        return wide.ljust(2 * size, b'\x00')

    def feeds(self):
        f = Block(FEEDS_SIZE)
        self.value(f, 0, 'i')
        self.value(f, 8, 'd')
        wide = self.text8(b'FEED\x80\xc4', 32)  # euro sign and A-umlaut of Windows-1252
        f.data[16:80] = wide
        self.value(f, 80, 'd')
        wide = self.text8(b'Q' * 32, 32)  # no zero byte: cut to 31 and terminated
        f.data[88:152] = wide
        for offset, kind in [(192, 'd'), (152, 'd'), (248, 'd'), (200, 'd'), (256, 'd'), (184, 'd'),
                             (264, 'd'), (216, 'd'), (224, 'i'), (272, 'd')]:
            self.value(f, offset, kind)
        wide = self.text8(b'third', 32)
        f.data[280:344] = wide
        for offset in (344, 352, 360):
            self.value(f, offset, 'd')
        return f

    def header(self, rid, type_code, name, notes=None):
        self.i32(rid)
        self.name = self.text8(name, NAME_UNITS)
        self.i32(type_code)
        if notes is not None:
            self.notes = self.text8(notes, NOTES_UNITS)
        self.rid = rid
        self.type = type_code

    def id_list(self, ids, stamp):
        self.i32(len(ids))
        for v in ids:
            self.i32(v)
        self.i32(stamp)
        self.ids = ids
        self.stamp = stamp

    def write(self, stem, tool=None, tool_stamp=0, has_ids=True):
        with open(stem + '.bin', 'wb') as f:
            f.write(bytes(self.out))
        head = struct.pack('<iii', self.rid, self.type, 1 if tool is not None else 0)
        head += struct.pack('<ii', tool if tool is not None else 0, tool_stamp)
        if has_ids:
            head += struct.pack('<iii', 1, self.stamp, len(self.ids))
            head += b''.join(struct.pack('<i', v) for v in self.ids)
        else:
            head += struct.pack('<iii', 0, 0, -1)
        sections = [(b'HEAD', head), (b'NAME', self.name)]
        if self.notes is not None:
            sections.append((b'NOTE', self.notes))
        for tag in (b'GLOB', b'GMSK', b'ENGR', b'CLRN', b'FEED', b'HOLE', b'CYCL', b'ROTA'):
            sections.append((tag, self.blocks.get(tag, b'')))
        with open(stem + '.blocks', 'wb') as f:
            for tag, data in sections:
                f.write(tag + struct.pack('<i', len(data)) + bytes(data))


def milling_blocks(r, g, e, c, f):
    r.blocks[b'GLOB'] = g.data
    r.blocks[b'GMSK'] = bytes([1]) * GLOBAL_SIZE if g.mask is None else g.mask
    r.blocks[b'ENGR'] = e.data
    r.blocks[b'CLRN'] = c.data
    r.blocks[b'FEED'] = f.data


def layout12(layout, type_code):
    """Layouts 1 and 2: every record read as milling."""
    r = Record()
    name = b'Pocket \xc4 old' if layout == 1 else b'N' * NAME_UNITS  # the second without a zero byte
    r.header(401, type_code, name)
    r.i32(77)   # tool reference
    r.i32(78)   # tool stamp
    g = Block(GLOBAL_SIZE)
    r.values(g, G1 if layout == 1 else G2)
    g.put(40, 'd', 1.0)  # the double at 40 is set to 1.0 after the list
    g.mask = None
    if layout == 2:
        r.spare(10, 9)
    e = Block(ENGAGE_SIZE)
    r.values(e, E)
    c = Block(CLEARANCE_SIZE)
    relink = r.fresh('i')  # byte 256 of the clearance block
    if layout == 2:
        r.spare(10, 10)
    r.values(c, C)
    c.put(256, 'i', relink)
    if layout == 2:
        r.spare(5, 5)
    f = r.feeds()
    if layout == 2:
        r.spare(10, 10)
    r.id_list([9001, -9002, 9003] if layout == 1 else [], 6601 + layout)
    r.i32(0)  # no toolpath
    milling_blocks(r, g, e, c, f)
    r.write('legacy%d_%d' % (layout, type_code), tool=77, tool_stamp=78)


def layout34(four, stem, type_code, kind):
    """Layouts 3 and 4, classes 1 and 2, by the stored block kind."""
    r = Record()
    if four:
        r.header(405, type_code, b'Four %d' % kind, notes=b'Notes \x80 of an old job')
    else:
        r.header(403, type_code, b'Kind %d' % kind)
    r.i32(87)   # tool reference
    r.i32(88)   # tool stamp
    r.i32(kind)
    relink = 0
    margin = 0.0
    run = 25 if four else 10
    if kind == 1:
        # A new milling block with the metric defaults, then the stored values.
        g = Block(GLOBAL_SIZE)
        e = Block(ENGAGE_SIZE)
        if not four:
            r.values(g, G2, discard=5)   # the sixth value (byte 40) is read and discarded
            g.put(40, 'd', 1.0)          # ... the metric default stands there
            g.put(400, 'd', 30.0)        # a metric default the layout does not store
            r.spare(10, 0)
            r.value(g, 372, 'i')
            r.spare(0, 9)
            r.values(e, E)
            relink = r.fresh('i')
            r.value(e, 184, 'd')
            r.value(e, 160, 'd')
            r.spare(8, 10)
        else:
            r.values(g, G2)              # the value at 40 is kept
            r.values(g, G4_TAIL)
            g.put(392, 'd', 0.0)         # set to 0 once 384 has been read
            r.spare(20, 0)
            r.value(g, 224, 'i')
            r.value(g, 248, 'i')
            r.spare(0, 22)
            r.values(e, E)
            relink = r.fresh('i')
            r.value(e, 184, 'd')
            r.value(e, 160, 'd')
            r.value(e, 224, 'i')
            r.value(e, 376, 'i')
            margin = r.fresh('d')        # byte 56 of the clearance block
            r.value(e, 192, 'i')
            r.value(e, 200, 'd')
            r.value(e, 208, 'd')
            r.value(e, 216, 'd')
            r.spare(21, 24)
        r.blocks[b'GLOB'] = g.data
        r.blocks[b'GMSK'] = g.mask
        r.blocks[b'ENGR'] = e.data
    elif kind == 2:
        h = Block(HOLE_SIZE)
        r.values(h, H)
        r.spare(run, 25 if four else 9)
        k = Block(CYCLE_SIZE)
        r.values(k, K)
        r.spare(run, 25 if four else 10)
        r.blocks[b'HOLE'] = h.data
        r.blocks[b'CYCL'] = k.data
    c = Block(CLEARANCE_SIZE)
    r.values(c, C)
    c.put(256, 'i', relink)
    if four:
        c.put(56, 'd', margin)
    r.spare(25 if four else 5, 25 if four else 5)
    f = r.feeds()
    r.spare(run, run)
    r.id_list([7100 + kind, 7200 + kind], 6700 + kind)
    r.i32(0)
    r.blocks[b'CLRN'] = c.data
    r.blocks[b'FEED'] = f.data
    r.write(stem, tool=87, tool_stamp=88)


def layout34_class3(four, stem, type_code):
    """Layouts 3 and 4, class 3: no tool, no common blocks; a rotate block in
    layout 3 for every class-3 type, in layout 4 for type 101 only."""
    r = Record()
    if four:
        r.header(406, type_code, b'Table', notes=b'')
    else:
        r.header(404, type_code, b'Turn table')
    if not four or type_code == 101:
        rot = Block(ROTATE_SIZE)
        r.value(rot, 0, 'i')    # stamp
        r.value(rot, 4, 'i')    # reverse flag
        r.value(rot, 16, 'd')   # angle in degrees
        r.blocks[b'ROTA'] = rot.data
    r.spare(25 if four else 5, 25 if four else 5)
    r.i32(0)
    r.write(stem, has_ids=False)


def main():
    layout12(1, 100)   # a hole-making code, read as milling
    layout12(2, 30)
    for four in (False, True):
        n = 4 if four else 3
        layout34(four, 'legacy%d_30_kind1' % n, 30, 1)
        layout34(four, 'legacy%d_100_kind2' % n, 100, 2)
        layout34(four, 'legacy%d_30_kind2' % n, 30, 2)    # the stored kind decides, not the class
        layout34(four, 'legacy%d_30_kind7' % n, 30, 7)    # neither block, still clearance and feeds
        layout34_class3(four, 'legacy%d_151' % n, 151)
        layout34_class3(four, 'legacy%d_101' % n, 101)


if __name__ == '__main__':
    main()
