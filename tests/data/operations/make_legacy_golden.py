#!/usr/bin/env python3
"""Writes reference records of the older operation record layouts (read only:
1 to 4, both forms of layout 5 and the layout with old type codes),
laid out value by value from the layouts' value lists, and beside each record
the blocks its reader must give:

  legacy<L>_<what>.bin      the record as stored
  legacy<L>_<what>.blocks   what the reader must give: a run of sections, each
                            a 4-byte tag, an int32 length and that many bytes

Sections of a .blocks file:
  HEAD  int32 id, type, tool-reference flag (1 when the record stores one),
        tool reference, tool stamp, regions flag (1 when the record has a
        regions holder), regions stamp, id-list count (-1: no list stored),
        element size of the ids, then the ids
  NAME  the name field, 259 UTF-16 units; NOTE the notes field, 1025 units;
        PART, LABL and CODE the part name (259), label (257) and code (33)
  ROTB  the ROTABL records of the toolpath: int32 count, then for each int32
        axis, absolute, clockwise and doubles x, y, z, angle (no ROTB: no
        toolpath)
  DFLT  present when the milling blocks are the kernel's metric defaults
        (an old-code milling record, which stores none)
  GLOB  global block (1288 bytes); GMSK 1288 bytes, 1 where GLOB is decided
        by the record, 0 where the metric defaults of the block stand
  ENGR  engage-and-retract block (992); CLRN clearance block (440); FEED feeds
        and speeds record (632); HOLE hole parameters (416); CYCL hole cycle
        (328); ROTA rotate block (32); TURN turning parameters (1240); TCLR
        turning clearance (168); ORIG origin block (96)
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
        self.texts = []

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

    def id_list(self, ids, stamp, size=4):
        """ids: int32 values (size 4) or byte strings of the given size."""
        raw = [struct.pack('<i', v) if isinstance(v, int) else v for v in ids]
        assert all(len(v) == size for v in raw)
        self.i32(len(raw))
        for v in raw:
            self.out += v
        self.i32(stamp)
        self.ids = raw
        self.id_size = size
        self.stamp = stamp

    def image(self, block, offset, size):
        """A byte image of size bytes into block at offset, laid out as
        distinct int32 values."""
        start = len(self.out)
        for _ in range(size // 4):
            self.fresh('i')
        if block is not None:
            block.data[offset:offset + size] = self.out[start:start + size]
            block.mask[offset:offset + size] = b'\x01' * size
        return bytes(self.out[start:start + size])

    def raw_text(self, raw, size):
        """A text field stored as raw bytes, copied unconverted into the first
        bytes of the UTF-16 field of size units."""
        field = raw[:size].ljust(size, b'\x00')
        self.out += field
        return field.ljust(2 * size, b'\x00')

    def write(self, stem, tool=None, tool_stamp=0, has_ids=True, has_regions=None):
        with open(stem + '.bin', 'wb') as f:
            f.write(bytes(self.out))
        head = struct.pack('<iii', self.rid, self.type, 1 if tool is not None else 0)
        head += struct.pack('<ii', tool if tool is not None else 0, tool_stamp)
        if has_ids:
            head += struct.pack('<iiii', 1, self.stamp, len(self.ids), self.id_size)
            head += b''.join(self.ids)
        elif has_regions:
            head += struct.pack('<iiii', 1, self.stamp, -1, 4)
        else:
            head += struct.pack('<iiii', 0, 0, -1, 4)
        sections = [(b'HEAD', head), (b'NAME', self.name)]
        if self.notes is not None:
            sections.append((b'NOTE', self.notes))
        sections += self.texts
        for tag in (b'GLOB', b'GMSK', b'ENGR', b'CLRN', b'FEED', b'HOLE', b'CYCL', b'ROTA', b'TURN', b'TCLR',
                    b'ORIG'):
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


def spare_bytes(r, size):
    """Unused bytes inside a stored layout: distinct spare int32 values."""
    r.spare(0, size // 4)


def layout5_texts(r, narrow, rid, type_code):
    r.i32(rid)
    text = r.text8 if narrow else r.raw_text
    r.name = text(b'Five \xc4%d' % type_code, NAME_UNITS)
    r.i32(type_code)
    r.notes = text(b'Notes \x80 five', NOTES_UNITS)
    r.texts = [(b'PART', text(b'Part P-17', NAME_UNITS)),
               (b'LABL', text(b'Label L' + b'x' * 300, 257)),   # longer than its field: cut
               (b'CODE', text(b'C-0815', 33))]
    r.rid = rid
    r.type = type_code


def feeds256(r):
    """The 256-byte feeds layout with 8-bit texts, converted field by field."""
    f = Block(FEEDS_SIZE)
    r.value(f, 0, 'i')
    spare_bytes(r, 4)
    r.value(f, 8, 'd')
    f.data[16:80] = r.text8(b'F256 \x80', 32)
    r.value(f, 80, 'd')
    f.data[88:152] = r.text8(b'W' * 32, 32)
    r.value(f, 152, 'd')
    for k in range(6):
        r.value(f, 168 + 8 * k, 'd')
    r.value(f, 216, 'd')
    r.value(f, 224, 'i')
    spare_bytes(r, 4)
    for k in range(4):
        r.value(f, 248 + 8 * k, 'd')
    f.data[280:344] = r.text8(b'last', 32)
    r.value(f, 344, 'd')
    r.value(f, 352, 'd')
    r.value(f, 360, 'd')
    r.value(f, 368, 'i')
    spare_bytes(r, 4)
    return f


def feeds560(r, turning):
    """The 560-byte feeds layout with 8-bit texts, converted field by field;
    the two int32 at 164 and 168 reach the record for turning only."""
    f = Block(FEEDS_SIZE)
    start = len(r.out)
    r.value(f, 0, 'i')
    spare_bytes(r, 4)
    r.value(f, 8, 'd')
    f.data[16:80] = r.text8(b'F560 \xc4', 32)
    r.value(f, 80, 'd')
    f.data[88:152] = r.text8(b'second', 32)
    r.value(f, 152, 'd')
    spare_bytes(r, 8)                    # 96-103
    for k in range(7):
        r.value(f, 168 + 8 * k, 'd')     # 104-159
    r.value(f, 224, 'i')                 # 160
    r.value(f, 228, 'i', keep=turning)   # 164
    r.value(f, 232, 'i', keep=turning)   # 168
    spare_bytes(r, 12)                   # 172-183
    for k in range(4):
        r.value(f, 248 + 8 * k, 'd')     # 184-215
    f.data[280:344] = r.text8(b'third', 32)
    for k in range(3):
        r.value(f, 344 + 8 * k, 'd')     # 248-271
    r.value(f, 368, 'i')                 # 272
    spare_bytes(r, 560 - 276)
    assert len(r.out) - start == 560
    return f


def toolpath8(rotabls):
    """A toolpath in the 8-bit stream layout: the header (8-bit name and tool
    name), then ROTABL records: code 9, axis, centre point, absolute flag,
    angle (the clockwise flag is not stored)."""
    out = struct.pack('<ii', 7, 9) + b'PATH'.ljust(256, b'\x00')
    out += struct.pack('<3d', 1.0, 2.0, 3.0) + struct.pack('<9d', 1, 0, 0, 0, 1, 0, 0, 0, 1)
    out += b'EM10'.ljust(32, b'\x00') + struct.pack('<5d', 5.0, 0.5, 0.0, 0.0, 40.0)
    out += struct.pack('<i', len(rotabls))
    for axis, point, absolute, angle in rotabls:
        out += struct.pack('<ii3did', 9, axis, *point, absolute, angle)
    return out


def layout5(narrow, stem, type_code, id_size, toolpath=False):
    r = Record()
    layout5_texts(r, narrow, 500 + type_code, type_code)
    cls = {30: 1, 100: 2, 101: 3, 151: 3}[type_code]
    tool = None
    if cls in (1, 2):
        tool = 95
        r.i32(95)
        r.i32(96)
        if cls == 1:
            g = Block(GLOBAL_SIZE)
            r.image(g, 0, 840 if narrow else 1096)
            r.spare(25, 25)
            e = Block(ENGAGE_SIZE)
            r.image(e, 0, 392)
            r.spare(25, 25)
            r.blocks[b'GLOB'] = g.data
            r.blocks[b'GMSK'] = g.mask
            r.blocks[b'ENGR'] = e.data
        else:
            h = Block(HOLE_SIZE)
            r.image(h, 0, 112)
            r.spare(25, 25)
            k = Block(CYCLE_SIZE)
            r.image(k, 0, 24)
            r.spare(25, 25)
            r.blocks[b'HOLE'] = h.data
            r.blocks[b'CYCL'] = k.data
        c = Block(CLEARANCE_SIZE)
        r.image(c, 0, 56)
        r.spare(25, 25)
        if narrow:
            f = feeds256(r)
        else:
            f = Block(FEEDS_SIZE)
            r.image(f, 0, 352)
        r.spare(25, 25)
        r.id_list([bytes((0x40 + 16 * n + k) & 0xFF for k in range(id_size)) for n in range(3)],
                  6800 + type_code, id_size)
        r.blocks[b'CLRN'] = c.data
        r.blocks[b'FEED'] = f.data
    else:
        if type_code == 101:
            rot = Block(ROTATE_SIZE)
            r.value(rot, 0, 'i')
            if toolpath:
                r.i32(1)               # reverse: the first ROTABL turns clockwise
                rot.put(4, 'i', 1)
            else:
                r.value(rot, 4, 'i')
            r.value(rot, 16, 'd')
            r.blocks[b'ROTA'] = rot.data
        r.spare(25, 25)
    if toolpath:
        rotabls = [(1, (10.5, 11.5, 12.5), 1, 33.25), (2, (20.5, 21.5, 22.5), 0, -44.75)]
        r.i32(1)
        r.out += toolpath8(rotabls)
        # ROTB: count, then per record axis, absolute, clockwise, x, y, z, angle;
        # only the first record takes the rotate block's reverse flag.
        rotb = struct.pack('<i', len(rotabls))
        for n, (axis, point, absolute, angle) in enumerate(rotabls):
            rotb += struct.pack('<iii3dd', axis, absolute, 1 if n == 0 else 0, *point, angle)
        r.texts.append((b'ROTB', rotb))
    else:
        r.i32(0)
    r.write(stem, tool=tool, tool_stamp=96 if tool else 0, has_ids=tool is not None)


def pair_rule(first, second):
    if second >= 4:
        return (second, first) if first <= 3 else (first, 0)
    return (first, second)


def old_codes(stem, stored, pairs=None):
    r = Record()
    migrated = {104: 404, 105: 405, 106: 406, 107: 407, 108: 408, 109: 409,
                111: 100, 112: 110, 113: 120, 114: 130, 201: 401}.get(stored, stored)
    r.i32(700 + stored)
    r.name = r.text8(b'Old \xc4 %d' % stored, NAME_UNITS)
    r.i32(stored)
    r.notes = r.text8(b'old notes', NOTES_UNITS)
    r.texts = [(b'PART', r.text8(b'Part \x80', NAME_UNITS)),
               (b'LABL', r.text8(b'Lbl', 257)),
               (b'CODE', r.text8(b'K' * 40, 33))]
    r.rid = 700 + stored
    r.type = migrated
    tool = -1   # set before reading; replaced where the record stores one
    stamp = 0
    has_ids = False
    if migrated in (100, 110, 120, 130):     # hole making
        tool, stamp = 61, 62
        r.i32(tool)
        r.i32(stamp)
        h = Block(HOLE_SIZE)
        r.image(h, 0, 112)
        r.spare(25, 25)
        k = Block(CYCLE_SIZE)
        r.image(k, 0, 24)
        r.spare(25, 25)
        h.put(116, 'i', 1)
        c = Block(CLEARANCE_SIZE)
        r.image(c, 0, 56)
        r.spare(25, 25)
        f = feeds560(r, False)
        r.id_list([8101, 8102], 6901)
        has_ids = True
        r.blocks.update({b'HOLE': h.data, b'CYCL': k.data, b'CLRN': c.data, b'FEED': f.data})
    elif migrated == 401:                    # turning
        tool, stamp = 63, 64
        r.i32(tool)
        r.i32(stamp)
        t = Block(1240)
        r.image(t, 312, 928)
        r.image(t, 0, 312)
        r.spare(25, 25)
        tc = Block(168)
        for part, (first, second) in enumerate(pairs):
            r.i32(first)
            r.i32(second)
            base = 56 * part
            r.image(tc, base + 8, 48)
            a, b = pair_rule(first, second)
            tc.put(base, 'i', a)
            tc.put(base + 4, 'i', b)
            r.spare(25, 25)
        f = feeds560(r, True)
        r.id_list([8201], 6902)
        has_ids = True
        r.blocks.update({b'TURN': t.data, b'TCLR': tc.data, b'FEED': f.data})
    elif migrated in (150, 151):             # origin
        r.type = 150
        o = Block(96)
        x, y, z = r.fresh('d'), r.fresh('d'), r.fresh('d')
        for k in range(9):
            r.value(o, 24 + 8 * k, 'd')      # axes kept; the point becomes 0
        r.spare(25, 25)
        g = Block(GLOBAL_SIZE)
        g.put(48, 'i', 0)     # fixtureOn
        g.put(916, 'i', 54)   # fixtureStart
        g.put(920, 'i', 1)    # fixtureStep
        g.put(924, 'i', 0)    # fixtureCount
        g.put(976, 'd', z)
        g.put(984, 'd', x)
        g.put(992, 'd', y)
        r.blocks.update({b'ORIG': o.data, b'GLOB': g.data, b'GMSK': b'\x01' * GLOBAL_SIZE,
                         b'ENGR': bytes(ENGAGE_SIZE)})
    else:
        # A milling code: the record stores no blocks. The reader gives it the
        # default milling blocks of the metric unit, marked changed, and an
        # empty regions holder, so that it can be saved again; those blocks
        # come from the kernel's own defaults (DFLT), not from this record.
        r.texts.append((b'DFLT', struct.pack('<i', 1)))
        r.stamp = 0
    r.i32(0)
    r.write(stem, tool=tool, tool_stamp=stamp, has_ids=has_ids, has_regions=has_ids or r.texts[-1][0] == b'DFLT')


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
    for narrow in (False, True):
        form = 'legacy5n' if narrow else 'legacy5'
        layout5(narrow, form + '_30', 30, 4 if narrow else 16)     # narrow: archive version 5.0
        layout5(narrow, form + '_100', 100, 16)                    # narrow: archive version 5.5
        layout5(narrow, form + '_101', 101, 16)
        layout5(narrow, form + '_151', 151, 16)
        layout5(narrow, form + '_101_path', 101, 16, toolpath=True)
    old_codes('oldcodes_112', 112)
    old_codes('oldcodes_201', 201, pairs=[(2, 5), (6, 5), (5, 3)])
    old_codes('oldcodes_151', 151)
    old_codes('oldcodes_30', 30)


if __name__ == '__main__':
    main()
