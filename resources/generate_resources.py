#!/usr/bin/env python3
"""Builds the resource library's sources from its inventory.

Usage: generate_resources.py INVENTORY OUTDIR [--omit TYPE/ID]

INVENTORY (resources/inventory.tsv) names every resource of the library, one
row each: its type, its identifier (a number or a name) and its class (a
picture's size, a dialog's or menu's size, a string-table block's number of
strings, a toolbar's button size, the kind of a dialog's initialisation data).
The inventory is checked against the library's fixed contents (the count of
each type, the named identifiers, the identifier ranges) before anything is
written; a bad row stops the run with a message naming the row.

OUTDIR receives KelvarinENU.qrc and one file per resource under a folder per
type. Every text, picture and layout is a generated placeholder: German texts
under the US-English language id, small pictures drawn from the identifier,
dialog and menu skeletons. The output is a function of the inventory alone (no
time, host or path in any file, fixed ZIP timestamps, sorted entries), so two
runs give the same bytes. It is written to a temporary folder beside OUTDIR
and renamed into place: a failed run leaves OUTDIR as it was.

--omit TYPE/ID leaves one resource of a valid inventory out of the output;
the build uses it for a second library that the resource check must reject.

Only the standard library is used.
"""

import io
import os
import re
import shutil
import struct
import sys
import tempfile
import zipfile
import zlib

LIBRARY = "KelvarinENU"
QRC_NAME = LIBRARY + ".qrc"

# The fixed contents of the library: per type, the number of resources, the
# range of its numeric identifiers, and the names it must hold (a name not
# listed is allowed only where the type has free names: the theme images).
INVENTORY = {
    "DIALOG": dict(count=422, lo=100, hi=35587, names=[
        "FILEOPEN_TEMPLATE", "FILEOPEN_TEMPLATE1", "PARTOPEN_TEMPLATE1",
        "POST_TEMPLATE", "SHOPDOCS_TEMPLATE"], free_names=False),
    "AFX_DIALOG_LAYOUT": dict(count=412, lo=100, hi=35587, names=None, free_names=True),
    "STRING": dict(count=226, lo=1, hi=3953, names=[], free_names=False),
    "MENU": dict(count=55, lo=296, hi=62742, names=None, free_names=True),
    "TOOLBAR": dict(count=29, lo=168, hi=34584, names=[], free_names=False),
    "DLGINIT": dict(count=10, lo=1173, hi=34550, names=[], free_names=False),
    "BITMAP": dict(count=699, lo=130, hi=63234, names=[
        "IDB_FINISH_FACE_SPLANE", "IDB_FINISH_ID_SPLANE", "IDB_FINISH_OD_SPLANE",
        "OFFICE2013_CALENDAREVENTGLYPHS"], free_names=False),
    "PNG": dict(count=1578, lo=780, hi=34625, names=None, free_names=True),
    "CURSOR": dict(count=11, lo=4, hi=14, names=[], free_names=False),
    "GROUP_CURSOR": dict(count=11, lo=1006, hi=1016, names=[], free_names=False),
    "ICON": dict(count=3, lo=1, hi=3, names=[], free_names=False),
    "GROUP_ICON": dict(count=1, lo=128, hi=128, names=[], free_names=False),
    # The component-library theme texts: 30 by name, the names in the
    # inventory's rows alone.
    "TEXTFILE": dict(count=30, lo=None, hi=None, names=None, free_names=True),
    "STYLE": dict(count=1, lo=None, hi=None, names=["XAML_STYLE"], free_names=False),
    "MANIFEST": dict(count=1, lo=2, hi=2, names=[], free_names=False),
    "VERSION": dict(count=1, lo=1, hi=1, names=[], free_names=False),
}
STRING_COUNT = 1983            # strings over all string-table blocks
LAST_STRING = 63235            # the highest string identifier
NAMED_COUNTS = {"AFX_DIALOG_LAYOUT": 4, "MENU": 1, "PNG": 1565, "TEXTFILE": 30}
DLGINIT_KINDS = ("coolant", "blank", "control")
STYLE_ENTRIES = 75
STYLE_BYTES = 25157

VERSION_TEXT = (
    "[FixedFileInfo]\n"
    "FileVersion=10.0.0.1\n"
    "ProductVersion=10.0.0.1\n"
    "FileFlagsMask=0x3f\n"
    "FileFlags=0x0\n"
    "FileOS=0x4\n"
    "FileType=0x2\n"
    "FileSubType=0x0\n"
    "\n"
    "[StringFileInfo]\n"
    "Language=1033\n"
    "CodePage=1200\n"
    "CompanyName=Quenlow project\n"
    "FileDescription=Brannovale Resource Only DLL\n"
    "FileVersion=10.0.0.1\n"
    "InternalName=KelvarinENU.dll\n"
    "OriginalFilename=KelvarinENU.dll\n"
    "ProductName=Brannovale Resource Dynamic Link Library\n"
    "ProductVersion=10.0.0.1\n")

MANIFEST_TEXT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>
    </windowsSettings>
  </application>
</assembly>
"""

NAME_RE = re.compile(r"^[A-Z][A-Z0-9_]{0,63}$")
NUMBER_RE = re.compile(r"^[1-9][0-9]{0,4}$")
SIZE_RE = re.compile(r"^([1-9][0-9]?)x([1-9][0-9]?)$")


class InventoryError(Exception):
    pass


def read_inventory(path):
    """The rows of the inventory as (line, type, ident, cls), checked."""
    rows = []
    seen = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text = line.rstrip("\n")
            if not text.strip() or text.startswith("#"):
                continue
            fields = text.split("\t")
            where = "%s:%d: %r" % (path, number, text)
            if len(fields) != 3:
                raise InventoryError("%s: a row holds type, identifier and class, tab-separated" % where)
            rtype, ident, cls = fields
            if rtype not in INVENTORY:
                raise InventoryError("%s: unknown type %r" % (where, rtype))
            if NUMBER_RE.match(ident):
                if int(ident) > 65535:
                    raise InventoryError("%s: identifier %s beyond 65535" % (where, ident))
            elif not NAME_RE.match(ident):
                raise InventoryError("%s: %r is neither a number nor a valid resource name" % (where, ident))
            key = (rtype, ident)
            if key in seen:
                raise InventoryError("%s: duplicate identifier %s/%s (first on line %d)" % (where, rtype, ident, seen[key]))
            seen[key] = number
            check_class(where, rtype, ident, cls)
            rows.append((number, rtype, ident, cls))
    check_counts(path, rows)
    return rows


def check_class(where, rtype, ident, cls):
    if rtype in ("DIALOG", "MENU"):
        ok = cls in ("S", "M", "L")
    elif rtype == "STRING":
        ok = NUMBER_RE.match(cls) is not None and int(cls) <= 16
    elif rtype in ("TOOLBAR", "BITMAP", "PNG", "CURSOR", "ICON"):
        ok = SIZE_RE.match(cls) is not None
    elif rtype == "DLGINIT":
        ok = cls in DLGINIT_KINDS
    else:
        ok = cls == "-"
    if not ok:
        raise InventoryError("%s: class %r does not fit type %s" % (where, cls, rtype))


def check_counts(path, rows):
    by_type = {t: [] for t in INVENTORY}
    for row in rows:
        by_type[row[1]].append(row)
    for rtype, expected in INVENTORY.items():
        got = by_type[rtype]
        if len(got) != expected["count"]:
            last = got[-1] if got else None
            raise InventoryError("%s: %d %s resources where the library holds %d%s" % (
                path, len(got), rtype, expected["count"],
                " (last row: line %d)" % last[0] if last else ""))
        names = [r for r in got if not NUMBER_RE.match(r[2])]
        for r in got:
            if NUMBER_RE.match(r[2]) and expected["lo"] is not None and not expected["lo"] <= int(r[2]) <= expected["hi"]:
                raise InventoryError("%s:%d: %s identifier %s outside %d..%d" % (
                    path, r[0], rtype, r[2], expected["lo"], expected["hi"]))
            if not NUMBER_RE.match(r[2]) and not expected["free_names"] and r[2] not in (expected["names"] or []):
                raise InventoryError("%s:%d: %s holds no resource named %s" % (path, r[0], rtype, r[2]))
        for name in expected["names"] or []:
            if not any(r[2] == name for r in got):
                raise InventoryError("%s: the %s resource %s is missing" % (path, rtype, name))
        if rtype in NAMED_COUNTS and len(names) != NAMED_COUNTS[rtype]:
            raise InventoryError("%s: %d %s resources by name where the library holds %d" % (
                path, len(names), rtype, NAMED_COUNTS[rtype]))
    dialogs = {r[2] for r in by_type["DIALOG"]}
    for rtype in ("AFX_DIALOG_LAYOUT", "DLGINIT"):
        for r in by_type[rtype]:
            if r[2] not in dialogs:
                raise InventoryError("%s:%d: %s %s belongs to no dialog" % (path, r[0], rtype, r[2]))
    total = 0
    for r in by_type["STRING"]:
        block = int(r[2])
        count = int(r[3])
        first = (block - 1) * 16 + (1 if block == 1 else 0)
        if first + count - 1 > (block - 1) * 16 + 15:
            raise InventoryError("%s:%d: block %d cannot hold %d strings" % (path, r[0], block, count))
        total += count
    if total != STRING_COUNT:
        raise InventoryError("%s: the string-table blocks hold %d strings where the library holds %d" % (
            path, total, STRING_COUNT))
    last = max(int(r[2]) for r in by_type["STRING"])
    last_row = [r for r in by_type["STRING"] if int(r[2]) == last][0]
    if (last - 1) * 16 + int(last_row[3]) - 1 != LAST_STRING:
        raise InventoryError("%s:%d: the last string is not %d" % (path, last_row[0], LAST_STRING))
    groups = [int(r[2]) for r in by_type["GROUP_CURSOR"]]
    images = [int(r[2]) for r in by_type["CURSOR"]]
    if sorted(g - 1002 for g in groups) != sorted(images):
        raise InventoryError("%s: cursor groups %s do not match cursor images %s" % (path, groups, images))


# ----------------------------------------------------------------------------
# Placeholder content. Everything is derived from the identifier, so the same
# row gives the same bytes.

def seed_of(rtype, ident):
    return zlib.crc32(("%s/%s" % (rtype, ident)).encode("ascii"))


def colour_of(rtype, ident):
    s = seed_of(rtype, ident)
    return ((s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF)


DIALOG_CONTROLS = {"S": 2, "M": 5, "L": 10}
DIALOG_SIZES = {"S": (240, 120), "M": (360, 240), "L": (560, 440)}


def dialog_ui(ident, cls):
    """A Qt Designer skeleton: the dialog named by its identifier, labelled
    edit fields named by control identifiers."""
    width, height = DIALOG_SIZES[cls]
    base = 1000 + seed_of("DIALOG", ident) % 5000
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<ui version="4.0">',
           ' <class>Dialog%s</class>' % ident,
           ' <widget class="QWidget" name="%s">' % ident,
           '  <property name="geometry">',
           '   <rect><x>0</x><y>0</y><width>%d</width><height>%d</height></rect>' % (width, height),
           '  </property>',
           '  <property name="windowTitle"><string>Dialog %s</string></property>' % ident,
           '  <layout class="QFormLayout" name="layout%s">' % ident]
    for k in range(DIALOG_CONTROLS[cls]):
        cid = base + k
        out += ['   <item row="%d" column="0">' % k,
                '    <widget class="QLabel" name="label%d">' % cid,
                '     <property name="text"><string>Feld %d</string></property>' % (k + 1),
                '    </widget>',
                '   </item>',
                '   <item row="%d" column="1">' % k,
                '    <widget class="QLineEdit" name="%d"/>' % cid,
                '   </item>']
    out += ['  </layout>', ' </widget>', '</ui>', '']
    return "\n".join(out).encode("utf-8")


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


MENU_ITEMS = {"S": (1, 3), "M": (2, 5), "L": (4, 8)}


def menu_template(ident, cls):
    """A menu template (header version 0): popups of commands, each list
    closed by its last item's end flag."""
    MF_POPUP, MF_END = 0x10, 0x80
    popups, items = MENU_ITEMS[cls]
    command = 32768 + seed_of("MENU", ident) % 20000
    out = bytearray(struct.pack("<HH", 0, 0))
    for p in range(popups):
        out += struct.pack("<H", MF_POPUP | (MF_END if p == popups - 1 else 0))
        out += utf16z("Menü &%d" % (p + 1))
        for i in range(items):
            out += struct.pack("<HH", MF_END if i == items - 1 else 0, command)
            out += utf16z("Befehl %d" % command)
            command += 1
    return bytes(out)


def string_text(sid):
    """German placeholder texts of the kinds the table holds."""
    kind = sid % 5
    if kind == 0:
        return "Datei \"%%1\" kann nicht gelesen werden: %%2 (Meldung %d)" % sid
    if kind == 1:
        return "Befehl %d ausführen\nBefehl %d" % (sid, sid)
    if kind == 2:
        return "Element %d wählen" % sid
    if kind == 3:
        return "Werkzeugart %d" % sid
    return "Bearbeitung %d" % sid


def string_block(block, count):
    """A string-table block: 16 slots of (length, UTF-16 text), the block's
    strings in its first slots (string 0 does not exist)."""
    first_slot = 1 if block == 1 else 0
    out = bytearray()
    for slot in range(16):
        sid = (block - 1) * 16 + slot
        if first_slot <= slot < first_slot + count:
            text = string_text(sid).encode("utf-16-le")
            out += struct.pack("<H", len(text) // 2) + text
        else:
            out += struct.pack("<H", 0)
    return bytes(out)


def toolbar(ident, cls):
    """Toolbar layout version 1: button size, count, then the command ids
    (0 for a separator)."""
    width, height = (int(v) for v in SIZE_RE.match(cls).groups())
    s = seed_of("TOOLBAR", ident)
    count = 4 + s % 12
    commands = [0 if k % 5 == 4 else 32768 + (s + k) % 20000 for k in range(count)]
    return struct.pack("<HHHH", 1, width, height, count) + struct.pack("<%dH" % count, *commands)


COOLANT = ("Keine", "Flüssig", "Nebel", "Durch")


def dlginit(ident, kind):
    """Dialog initialisation data: (control, message, length, data) entries,
    ended by a zero control id. Combo-box entries are ANSI strings with their
    terminating zero."""
    CB_ADDSTRING, WM_OCC_INITNEW = 0x0143, 0x0378
    control = 1000 + int(ident) % 1000
    out = bytearray()
    if kind == "coolant":
        for text in COOLANT:
            data = text.encode("cp1252") + b"\0"
            out += struct.pack("<HHI", control, CB_ADDSTRING, len(data)) + data
    elif kind == "blank":
        out += struct.pack("<HHI", control, CB_ADDSTRING, 1) + b"\0"
    else:
        state = struct.pack("<III", 0x00030000, 2540, 1270)
        out += struct.pack("<HHI", control, WM_OCC_INITNEW, len(state)) + state
    out += struct.pack("<H", 0)
    return bytes(out)


def pixels(rtype, ident, width, height):
    """Rows of RGB pixels: a frame in the resource's colour around a
    lighter field with a diagonal, top row first."""
    r, g, b = colour_of(rtype, ident)
    light = (255 - (255 - r) // 3, 255 - (255 - g) // 3, 255 - (255 - b) // 3)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            edge = x in (0, width - 1) or y in (0, height - 1) or x * height == y * width
            row.append((r, g, b) if edge else light)
        rows.append(row)
    return rows


def bmp(rtype, ident, width, height):
    """A 24-bit Windows bitmap file."""
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels(rtype, ident, width, height)):
        line = bytearray()
        for (r, g, b) in row:
            line += bytes((b, g, r))
        body += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return head + info + bytes(body)


def png(rtype, ident, width, height):
    """An 8-bit RGB PNG image, no ancillary chunks."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = bytearray()
    for row in pixels(rtype, ident, width, height):
        raw += b"\0" + bytes(c for px in row for c in px)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def cursor_image(ident, width, height):
    """A cursor image: hot spot, then a monochrome device-independent bitmap
    of twice the height (the XOR mask above the AND mask): an arrow."""
    stride = ((width + 31) // 32) * 4
    xor = bytearray()
    andm = bytearray()
    for y in reversed(range(height)):
        xrow = bytearray(stride)
        arow = bytearray(b"\xff" * stride)
        for x in range(width):
            if x <= y < height - 4 - int(ident) % 4:
                arow[x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
                if x == 0 or x == y:
                    xrow[x // 8] |= 0x80 >> (x % 8)
        xor += xrow
        andm += arow
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    palette = struct.pack("<II", 0x000000, 0xFFFFFF)
    return struct.pack("<HH", 0, 0) + info + palette + bytes(xor) + bytes(andm)


def icon_image(ident, width, height):
    """An icon image: a 32-bit device-independent bitmap of twice the height,
    its colours then an empty AND mask."""
    body = bytearray()
    for row in reversed(pixels("ICON", ident, width, height)):
        for (r, g, b) in row:
            body += bytes((b, g, r, 255))
    mask = b"\0" * (((width + 31) // 32) * 4 * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(body) + len(mask), 0, 0, 0, 0)
    return info + bytes(body) + mask


def group_cursor(members):
    out = bytearray(struct.pack("<HHH", 0, 2, len(members)))
    for (ident, width, height, data) in members:
        out += struct.pack("<HHHHIH", width, height * 2, 1, 1, len(data), int(ident))
    return bytes(out)


def group_icon(members):
    out = bytearray(struct.pack("<HHH", 0, 1, len(members)))
    for (ident, width, height, data) in members:
        out += struct.pack("<BBBBHHIH", width % 256, height % 256, 0, 0, 1, 32, len(data), int(ident))
    return bytes(out)


THEME_SECTIONS = (
    ("Global", ("BackgroundColor", "TextColor", "BorderColor", "FontSize")),
    ("Theme", ("AccentColor", "HighlightColor", "ShadowColor")),
    ("CommandBars", ("ButtonHotColor", "ButtonPressedColor", "SeparatorColor", "ButtonSize")),
    ("DockingPane", ("CaptionColor", "CaptionTextColor", "SplitterSize")),
    ("PropertyGrid", ("LineColor", "CategoryColor", "HelpColor")),
    ("ReportControl", ("HeaderColor", "GridColor", "SelectionColor")),
)


def theme_ini(name):
    s = seed_of("TEXTFILE", name)
    out = ["; Placeholder component-library theme %s." % name,
           "; Farben als R G B, Größen in Pixeln.", ""]
    k = 0
    for section, keys in THEME_SECTIONS:
        out.append("[%s]" % section)
        for key in keys:
            v = (s >> (k % 24)) & 0xFFFFFF
            k += 3
            if key.endswith("Size"):
                out.append("%s=%d" % (key, 8 + v % 24))
            else:
                out.append("%s=%d %d %d" % (key, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF))
        out.append("")
    return ("\r\n".join(out)).encode("utf-8")


def style_entry_names():
    names = ["Frame/%s.xaml" % n for n in (
        "BorderLeft", "BorderTop", "BorderRight", "BorderBottom",
        "CloseNormal", "CloseHot", "ClosePressed",
        "MaximizeNormal", "MaximizeHot", "MaximizePressed",
        "MinimizeNormal", "MinimizeHot", "MinimizePressed",
        "RestoreNormal", "RestoreHot", "RestorePressed")]
    names += ["ScrollBar/%s.xaml" % n for n in (
        "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
        "BarHorizontal", "BarVertical", "ThumbHorizontal", "ThumbVertical",
        "GripperHorizontal", "GripperVertical")]
    names += ["Ribbon/ContextTab%s.xaml" % c for c in (
        "Blue", "Yellow", "Green", "Red", "Purple", "Cyan", "Orange")]
    names += ["Ribbon/%s.xaml" % n for n in (
        "CaptionBar", "CaptionBarInactive", "SystemButton", "SystemButtonHot", "SystemButtonPressed",
        "SystemMenu", "SystemMenuHot", "SystemMenuPressed", "SystemMenuBorder", "SystemMenuFooter",
        "Group", "GroupHot", "GroupCaption", "GroupPopup", "GroupPopupHot", "GroupPopupPressed",
        "GroupScrollLeft", "GroupScrollRight", "GroupScrollLeftHot", "GroupScrollRightHot",
        "ScrollLeft", "ScrollRight", "ScrollLeftHot", "ScrollRightHot",
        "TabNormal", "TabHot", "TabSelected", "TabSelectedHot", "TabFocused", "TabDisabled",
        "TabSeparator", "TabBackground", "QuickAccess", "QuickAccessHot", "QuickAccessPressed",
        "FrameTop", "FrameBottom", "FrameBackground", "Gallery", "GalleryHot",
        "GalleryPressed", "Separator")]
    return names


def xaml(name, seed):
    r, g, b = (seed >> 16) & 0xFF, (seed >> 8) & 0xFF, seed & 0xFF
    return ('<Canvas xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation">\r\n'
            '  <!-- %s -->\r\n'
            '  <Rectangle Width="16" Height="16" Fill="#FF%02X%02X%02X"/>\r\n'
            '</Canvas>\r\n' % (name, r, g, b)).encode("utf-8")


def zip_bytes(entries):
    """A ZIP archive of stored entries with fixed times and attributes."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        for (name, data) in entries:
            info = zipfile.ZipInfo(name, date_time=(2010, 1, 1, 0, 0, 0))
            info.create_system = 0
            info.external_attr = 0x20
            z.writestr(info, data)
    return buf.getvalue()


def style_archive():
    """The style archive: exactly STYLE_ENTRIES entries and STYLE_BYTES
    bytes, the last drawing padded with a comment to the size."""
    names = style_entry_names()
    assert len(names) == STYLE_ENTRIES
    entries = [(n, xaml(n, seed_of("STYLE", n))) for n in names]
    size = len(zip_bytes(entries))
    if size > STYLE_BYTES:
        raise InventoryError("the style drawings take %d bytes, more than %d" % (size, STYLE_BYTES))
    pad = STYLE_BYTES - size
    name, data = entries[-1]
    # A comment of the missing length (an XML comment needs at least 9 bytes;
    # otherwise spaces at the end of the text do).
    filler = b"<!--" + b"-" * (pad - 9) + b"-->\r\n" if pad >= 9 else b" " * pad
    entries[-1] = (name, data + filler)
    out = zip_bytes(entries)
    assert len(out) == STYLE_BYTES, len(out)
    return out


# ----------------------------------------------------------------------------

EXTENSIONS = {"DIALOG": "ui", "BITMAP": "bmp", "PNG": "png", "TEXTFILE": "ini",
              "STYLE": "zip", "MANIFEST": "xml", "VERSION": "txt"}


def size_of(cls):
    return tuple(int(v) for v in SIZE_RE.match(cls).groups())


def build(rows):
    """The resources' bytes by (type, identifier)."""
    data = {}
    cursors = {}
    icons = []
    for (_, rtype, ident, cls) in rows:
        if rtype == "DIALOG":
            body = dialog_ui(ident, cls)
        elif rtype == "AFX_DIALOG_LAYOUT":
            body = struct.pack("<H", 0)
        elif rtype == "STRING":
            body = string_block(int(ident), int(cls))
        elif rtype == "MENU":
            body = menu_template(ident, cls)
        elif rtype == "TOOLBAR":
            body = toolbar(ident, cls)
        elif rtype == "DLGINIT":
            body = dlginit(ident, cls)
        elif rtype == "BITMAP":
            body = bmp(rtype, ident, *size_of(cls))
        elif rtype == "PNG":
            body = png(rtype, ident, *size_of(cls))
        elif rtype == "CURSOR":
            body = cursor_image(ident, *size_of(cls))
            cursors[int(ident)] = (ident,) + size_of(cls) + (body,)
        elif rtype == "ICON":
            body = icon_image(ident, *size_of(cls))
            icons.append((ident,) + size_of(cls) + (body,))
        elif rtype == "TEXTFILE":
            body = theme_ini(ident)
        elif rtype == "STYLE":
            body = style_archive()
        elif rtype == "MANIFEST":
            body = MANIFEST_TEXT.encode("utf-8")
        elif rtype == "VERSION":
            body = VERSION_TEXT.encode("utf-8")
        else:
            continue   # the groups, below, once their images are known
        data[(rtype, ident)] = body
    for (_, rtype, ident, cls) in rows:
        if rtype == "GROUP_CURSOR":
            data[(rtype, ident)] = group_cursor([cursors[int(ident) - 1002]])
        elif rtype == "GROUP_ICON":
            data[(rtype, ident)] = group_icon(sorted(icons, key=lambda m: int(m[0])))
    return data


def file_name(rtype, ident):
    ext = EXTENSIONS.get(rtype, "bin")
    return "%s/%s.%s" % (rtype, ident, ext)


def write_tree(data, out):
    parent = os.path.dirname(os.path.abspath(out))
    os.makedirs(parent, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix=".%s." % os.path.basename(out), dir=parent)
    try:
        for rtype in sorted({t for (t, _) in data}):
            os.mkdir(os.path.join(tmp, rtype))
        qrc = ['<!DOCTYPE RCC>', '<RCC version="1.0">',
               '  <qresource prefix="/%s" lang="en_US">' % LIBRARY]
        for (rtype, ident) in sorted(data):
            name = file_name(rtype, ident)
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data[(rtype, ident)])
            qrc.append('    <file alias="%s/%s">%s</file>' % (rtype, ident, name))
        qrc += ['  </qresource>', '</RCC>', '']
        with open(os.path.join(tmp, QRC_NAME), "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(qrc))
        os.chmod(tmp, 0o755)
    except BaseException:
        shutil.rmtree(tmp, ignore_errors=True)
        raise
    # The earlier output is moved aside, the new one renamed into its place,
    # and the earlier one put back should that fail.
    old = None
    try:
        if os.path.exists(out):
            old = tempfile.mkdtemp(prefix=".%s.old." % os.path.basename(out), dir=parent)
            os.rename(out, os.path.join(old, "tree"))
        os.rename(tmp, out)
    except BaseException:
        if old and os.path.exists(os.path.join(old, "tree")) and not os.path.exists(out):
            os.rename(os.path.join(old, "tree"), out)
        shutil.rmtree(tmp, ignore_errors=True)
        if old:
            shutil.rmtree(old, ignore_errors=True)
        raise
    if old:
        shutil.rmtree(old)


def main(argv):
    args = list(argv[1:])
    omit = None
    if "--omit" in args:
        at = args.index("--omit")
        if at + 1 >= len(args):
            print("generate_resources: --omit needs TYPE/ID", file=sys.stderr)
            return 2
        omit = tuple(args[at + 1].split("/", 1))
        del args[at:at + 2]
    if len(args) != 2:
        print("usage: generate_resources.py INVENTORY OUTDIR [--omit TYPE/ID]", file=sys.stderr)
        return 2
    inventory, out = args
    try:
        rows = read_inventory(inventory)
        if omit is not None:
            kept = [r for r in rows if (r[1], r[2]) != omit]
            if len(kept) == len(rows):
                raise InventoryError("%s: --omit %s names no row" % (inventory, "/".join(omit)))
            rows = kept
        write_tree(build(rows), out)
    except InventoryError as e:
        print("generate_resources: %s" % e, file=sys.stderr)
        return 1
    except (OSError, UnicodeDecodeError) as e:
        print("generate_resources: %s: %s" % (inventory, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
