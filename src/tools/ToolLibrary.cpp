/*
 * Writes tools as comma-separated Windows-1252 lines and reads them back one line per call. A
 * writer collects a whole line in a Row as UTF-16, which WriteText encodes and writes at once.
 * ToolLibraryRead decodes a line, takes off its first field as the keyword and hands the rest to
 * that keyword's reader, which pulls fields in column order, creates the record and wraps it in a
 * Tool_t. The version of the last Version line stays in g_version and decides the columns of MILL
 * and DRILL rows, so it must precede them. A writer and its reader must change together.
 */
#include "tools/ToolLibrary.h"

#include <array>
#include <cstdlib>
#include <new>
#include <string>

#include "base/UStr.h"
#include "tools/DTool.h"
#include "tools/KnifeTool.h"
#include "tools/TTool.h"
#include "tools/mtool.h"

namespace {

const char kSrc[] = "src/ToolLibrary";

// The reader's library version: process-wide and lasting across files.
double g_version = kToolLibraryStartVersion;

// Versions at which columns joined the MILL and DRILL rows.
constexpr double kVersionHolder = 5.0;
constexpr double kVersionShank = 12.0;
// What the older rows stand for in the columns they lack.
constexpr double kOldHolderDiameter = 1.5;
constexpr double kOldHolderLength = 1.0;
constexpr double kOldShoulderDiameter = 0.5;
// Decimals of "%f".
constexpr int kDecimals = 6;
// Units of a formatted number: the largest double in fixed notation.
constexpr int kNumberUnits = 400;

// kVersionKeyUnits is the length of this key without its terminator, both the number of characters
// compared and the place where the version number starts, so the two constants must change
// together.
constexpr char16_t kVersionKey[] = u"Version:";
constexpr size_t kVersionKeyUnits = 8;
constexpr char16_t kFeedsKeyword[] = u"FEEDSSPEEDS";
constexpr char16_t kKnifeKeyword[] = u"KNIFE";
constexpr char16_t kInsertsYes[] = u"YES";
// Counts the values after the FEEDSSPEEDS keyword, the whole-number spindle direction included.
constexpr int32_t kFeedsValueCount = 12;
constexpr int32_t kKnifeValueCount = 7;

// The 27 titles follow the newest MILL and DRILL layout: the row keyword, the 24 columns
// ReadCutterRow takes, the coolant and the comment. The FEEDSSPEEDS part, which a row carries
// before the coolant, has no title. The commas and the line feed are part of the strings.
const char16_t* const kHeader[] = {
    u"ToolType,",      u"Name,",           u"Type,",          u"Holder Diameter,", u"Holder Length,",
    u"Shank Diameter,", u"Shoulder Diameter,", u"Diameter,",   u"Corner Radius,",   u"Thread Pitch,",
    u"Taper Angle,",   u"Tip Angle,",      u"Tip Length,",    u"Tip Diameter,",    u"Flute Length,",
    u"Total Length,",  u"Tool #,",         u"Adjust Reg,",    u"CutCom Reg,",      u"Z Offset,",
    u"Direction,",     u"# of Flutes,",    u"Material,",      u"Inserts,",         u"Insert Width,",
    u"Coolant,",       u"Comments\n"};

// ---- Windows-1252 ----------------------------------------------------------

// The units of the bytes 0x80-0x9F, the part of the code page that differs
// from Latin-1.
struct CodePage {
  // Filled by sending every byte value through UStrFromAnsiN once, so that reading and writing a
  // library share one mapping.
  std::array<char16_t, 256> unitOf{};
  CodePage() {
    for (int b = 0; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      char16_t unit[2] = {};
      UStrFromAnsiN(&byte, 1, unit, 2);
      unitOf[b] = unit[0];
    }
  }
};

// Built on the first call and kept for the life of the process.
const CodePage& Page() {
  static const CodePage page;
  return page;
}

// The bytes of a text, or false when a character has no byte in the code
// page (a unit of 0 has none either: it would end the line).
bool Encode(const std::u16string& text, std::string* bytes) {
  const CodePage& page = Page();
  bytes->clear();
  bytes->reserve(text.size());
  for (char16_t c : text) {
    // These characters have the same value as their byte: 0xE9 goes out as the byte 0xE9. The
    // range tests come before the table lookup and keep the index below 256.
    if (c != 0 && (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) && page.unitOf[c] == c) {
      bytes->push_back(static_cast<char>(c));
      continue;
    }
    bool found = false;
    // The remaining characters can only sit in this block of 32 bytes, so it is searched: the euro
    // sign, 0x20AC, is found at 0x80.
    for (int b = 0x80; b < 0xA0 && !found; ++b) {
      if (page.unitOf[b] == c && c != 0) {
        bytes->push_back(static_cast<char>(b));
        found = true;
      }
    }
    if (!found) return false;
  }
  return true;
}

// The text is encoded in full before anything is written, so a character outside the code page
// gives ERR_WRITE and adds nothing to the file. After a short fwrite, part of the text may already
// be out.
ErrorKind WriteText(FILE* file, const std::u16string& text) {
  std::string bytes;
  if (!Encode(text, &bytes)) return ErrorFail(ERR_WRITE, kSrc);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

// ---- Rows as text ------------------------------------------------------------

struct Row {
  std::u16string text;

  // A null text still puts out its comma, so the columns after it keep their places.
  void Field(const char16_t* s) {
    if (s != nullptr) text += s;
    text += u',';
  }
  void Number(double v) {
    char16_t buffer[kNumberUnits];
    // A number that cannot be formatted leaves its column empty but present.
    if (UStrFromDouble(v, kDecimals, buffer, kNumberUnits) < 0) buffer[0] = 0;
    text += buffer;
    text += u',';
  }
  void Int(int32_t v) {
    char16_t buffer[34];
    text += UStrFromInt(v, buffer, 10);
    text += u',';
  }
  // The last field takes a line feed instead of a comma; a comma here would give the reader one
  // more, empty field.
  void End(const char16_t* s) {
    if (s != nullptr) text += s;
    text += u'\n';
  }
};

// The keyword lets ReadTail tell this part from a coolant name. The twelve values behind it must
// keep the order in which ToolReadFeedsSpeeds takes them, with the direction second and written as
// a whole number.
void AddFeedsSpeeds(const ToolFeedsSpeeds_t& b, Row* row) {
  row->Field(kFeedsKeyword);
  row->Number(b.spindleSpeed);
  row->Int(b.spindleDirection);
  row->Number(b.plungeFeed);
  row->Number(b.cutFeed);
  row->Number(b.approachFeed);
  row->Number(b.retractFeed);
  row->Number(b.engageFeed);
  row->Number(b.departFeed);
  row->Number(b.transferFeed);
  row->Number(b.feedFactorPercent);
  row->Number(b.firstCutPercent);
  row->Number(b.auxValue6);
}

// Writes the seven values in the order in which ToolReadKnifeValues hands them to the setters.
void AddKnifeValues(const CKnifeTool& k, Row* row) {
  row->Number(k.GetBladeWidth());
  row->Number(k.GetBladeLength());
  row->Number(k.GetBevelHeight1());
  row->Number(k.GetBevelHeight2());
  row->Number(k.GetBevelAngle1(1));
  row->Number(k.GetBevelAngle2(1));
  row->Number(k.GetOffset());
}

// The columns of a MILL or DRILL row from the holder diameter to the tip
// angle.
template <typename Cutter>
void AddCutterSizes(const Tool_t& tool, const Cutter& c, Row* row) {
  row->Number(tool.holderDiameter);
  row->Number(tool.holderLength);
  row->Number(c.shankDiameter);
  row->Number(c.shoulderDiameter);
  // The record holds the radius but the column is the diameter: a radius of 0.25 is written as
  // 0.500000. The create functions take the diameter, so the reader does not halve it.
  row->Number(2.0 * c.radius);
  row->Number(c.cornerRadius);
  row->Number(c.threadPitch);
  row->Number(c.taperAngle);
  row->Number(c.tipAngle);
}

// The columns of a MILL or DRILL row from the flute length to the material.
template <typename Cutter>
void AddCutterCounts(const Cutter& c, Row* row) {
  row->Number(c.fluteLength);
  row->Number(c.totalLength);
  row->Int(c.toolNumber);
  row->Int(c.adjustRegister);
  row->Int(c.cutcomRegister);
  row->Number(c.zOffset);
  // Only 1 counts as clockwise; every other value is written as CCW.
  row->Field(c.direction == 1 ? u"CW" : u"CCW");
  row->Int(c.fluteCount);
  row->Field(c.material);
}

// dynamic_cast gives null for a null record as well as for a record of another class, so the
// callers need just one test to reject both.
const CKnifeTool* KnifeOf(const Tool_t* tool) {
  return dynamic_cast<const CKnifeTool*>(ToolSpecificRecord(tool));
}

// ---- Reading fields ----------------------------------------------------------

struct FieldReader {
  // The position lives in the shared ToolLibraryFields_t, not here, so a second reader on the same
  // fields goes on where the first one stopped. The missing flag belongs to one reader alone.
  explicit FieldReader(ToolLibraryFields_t* f) : fields(f) {}
  ToolLibraryFields_t* fields;
  bool missing = false;
  std::u16string field;

  // The next field as text; an empty text and `missing` once none is left.
  const std::u16string& Text() {
    // Once a field was missing, every later read gives an empty text, so a row can be read
    // straight through and tested once at its end. The returned reference is to the one buffer of
    // this reader and changes with the next read.
    if (missing || !ToolLibraryNextField(fields, &field)) {
      missing = true;
      field.clear();
    }
    return field;
  }
  double Number() {
    const std::u16string& s = Text();
    // Only a field past the end of the line counts as missing; an empty one between two commas is
    // present and is converted like the others.
    return missing ? 0.0 : UStrToDouble(s.c_str());
  }
  int32_t Int() {
    const std::u16string& s = Text();
    return missing ? 0 : UStrToInt(s.c_str());
  }
  // An optional field: false when none is left (nothing is missing then).
  bool Optional(std::u16string* out) { return !missing && ToolLibraryNextField(fields, out); }
};

// The optional end of a row: the FEEDSSPEEDS part, the coolant keyword and
// the comment, each when present.
struct RowTail {
  int32_t coolant = COOLANT_NONE;
  std::u16string comment;
  std::u16string extra;  // a field after the comment
};

// Takes what is left of a row after its fixed columns. Running out of fields at any point but
// inside the FEEDSSPEEDS values is no error, and what was not reached keeps the value the caller
// gave it.
ErrorKind ReadTail(ToolLibraryFields_t* fields, uint8_t* feedsSeen, ToolFeedsSpeeds_t* block, RowTail* tail) {
  std::u16string f;
  if (!ToolLibraryNextField(fields, &f)) return ERR_OK;
  if (f == kFeedsKeyword) {
    // The flag is only ever set here, never cleared, so the caller must zero it beforehand. It is
    // set before the values are read and stays set when they turn out to be incomplete.
    if (feedsSeen != nullptr) *feedsSeen = 1;
    const ErrorKind rc = ToolReadFeedsSpeeds(fields, block);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!ToolLibraryNextField(fields, &f)) return ERR_OK;
  }
  // At this point f is either the first field of the tail or, after a FEEDSSPEEDS part, the field
  // behind its twelve values.
  tail->coolant = ToolCoolantFromName(f.c_str());
  if (!ToolLibraryNextField(fields, &tail->comment)) return ERR_OK;
  ToolLibraryNextField(fields, &tail->extra);
  return ERR_OK;
}

// The columns the MILL and DRILL rows share.
struct CutterRow {
  std::u16string name, type, material;
  // The initial values stand for columns that an older row lacks; ReadCutterRow overwrites those
  // the version carries.
  double holderDiameter = kOldHolderDiameter, holderLength = kOldHolderLength;
  double shankDiameter = 0.0, shoulderDiameter = kOldShoulderDiameter;
  double diameter = 0.0, corner = 0.0, pitch = 0.0, taper = 0.0, tipAngle = 0.0;
  double tipLength = 0.0, tipDiameter = 0.0, flute = 0.0, total = 0.0, zOffset = 0.0;
  int32_t toolNumber = 0, adjust = 0, cutcom = 0, direction = 0, flutes = 0;
  bool inserts = false;
  double insertWidth = 0.0;
};

// Below version 5 a row has 18 columns after its keyword. Version 5 adds holder diameter, holder
// length, shoulder diameter, tip length and tip diameter, which makes 23, and version 12 adds the
// shank diameter, which makes 24. No column names are looked at, so a wrong version shifts the
// values into the wrong fields.
ErrorKind ReadCutterRow(ToolLibraryFields_t* fields, double version, CutterRow* r) {
  FieldReader in(fields);
  r->name = in.Text();
  r->type = in.Text();
  const bool v5 = version >= kVersionHolder;
  const bool v12 = version >= kVersionShank;
  if (v5) {
    r->holderDiameter = in.Number();
    r->holderLength = in.Number();
  }
  // The shank diameter stands between the holder length and the shoulder diameter, so the version
  // 5 columns cannot be read as one block.
  if (v12) r->shankDiameter = in.Number();
  if (v5) r->shoulderDiameter = in.Number();
  r->diameter = in.Number();
  // Older rows have no shank column, and the shank takes the cutting diameter. This must wait
  // until the diameter is read.
  if (!v12) r->shankDiameter = r->diameter;
  r->corner = in.Number();
  r->pitch = in.Number();
  r->taper = in.Number();
  r->tipAngle = in.Number();
  if (v5) {
    r->tipLength = in.Number();
    r->tipDiameter = in.Number();
  }
  r->flute = in.Number();
  r->total = in.Number();
  r->toolNumber = in.Int();
  r->adjust = in.Int();
  r->cutcom = in.Int();
  r->zOffset = in.Number();
  const std::u16string& direction = in.Text();
  // The text is a reference into the reader's buffer and must be compared before the next read
  // replaces it. Anything but the exact words CW and CCW gives 0, which the row readers later
  // treat like CW.
  r->direction = direction == u"CW" ? 1 : direction == u"CCW" ? 2 : 0;
  r->flutes = in.Int();
  r->material = in.Text();
  r->inserts = in.Text() == kInsertsYes;
  r->insertWidth = in.Number();
  // One test covers all the reads above, since the flag stays set after the first missing field. A
  // row that is too short yields no tool instead of one filled with zeros.
  if (in.missing) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The shared columns of a MILL or DRILL row and its optional end; the feeds
// start from the family's defaults.
ErrorKind ReadCutterParts(ToolLibraryFields_t* fields, double version, int32_t family, int32_t unitFlag,
                          uint8_t* feedsSeen, CutterRow* r, ToolFeedsSpeeds_t* block, RowTail* tail) {
  ErrorKind rc = ReadCutterRow(fields, version, r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The defaults go in before the tail is read: a row without a FEEDSSPEEDS part keeps them, and
  // one with it has its twelve values replaced.
  ToolFeedsSpeedsDefaults(family, unitFlag, block);
  rc = ReadTail(fields, feedsSeen, block, tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The values of a MILL or DRILL row its record's create function does not
// take.
template <typename Cutter>
void ApplyCutterRow(const CutterRow& r, const RowTail& tail, Cutter* c) {
  // Serves both record types, which use the same names for these fields. Material and comment are
  // copied with the size of their target.
  c->fluteCount = r.flutes;
  ToolTextCopy(c->material, TOOL_MATERIAL_UNITS, r.material.c_str());
  c->toolNumber = r.toolNumber;
  c->adjustRegister = r.adjust;
  c->cutcomRegister = r.cutcom;
  c->zOffset = r.zOffset;
  c->coolant = tail.coolant;
  ToolTextCopy(c->comment, TOOL_TEXT_UNITS, tail.comment.c_str());
}

// Wraps a record just made and hands the tool out; the record is freed when
// that fails.
template <typename Record, typename FreeFn>
ErrorKind WrapRecord(int32_t family, Record* record, double holderDiameter, double holderLength,
                     const ToolFeedsSpeeds_t& block, FreeFn freeRecord, Tool_t** tool) {
  Tool_t* t = nullptr;
  // On success the tool holds the record and the caller must not free it. On failure the record is
  // freed here and *tool is left alone, so the caller has nothing to clean up in either case.
  const ErrorKind rc = ToolCreate(family, record, holderDiameter, holderLength, &t);
  if (rc != ERR_OK) {
    freeRecord(&record);
    return ErrorFail(rc, kSrc);
  }
  // ToolCreate takes no feeds and speeds, so the block is copied in afterwards.
  t->feedsSpeeds = block;
  *tool = t;
  return ERR_OK;
}

void FreeMill(MTool_t** m) { MToolFree(m); }
void FreeDrill(DTool_t** d) { DToolFree(d); }
void FreeTurn(TTool_t** t) { TToolFree(t); }

}  // namespace

// Cuts at every comma; there is no quoting or escaping. A null field steps over the text without
// storing it.
bool ToolLibraryNextField(ToolLibraryFields_t* fields, std::u16string* field) {
  if (fields == nullptr || fields->done) return false;
  const size_t start = fields->position;
  const size_t comma = fields->line.find(u',', start);
  if (comma == std::u16string::npos) {
    // The text after the last comma is a field even when it is empty: "a,b," gives "a", "b", an
    // empty text and then false. That is why done is kept apart from the position, which already
    // equals the line length before that empty field is handed out.
    if (field != nullptr) field->assign(fields->line, start, std::u16string::npos);
    fields->position = fields->line.size();
    fields->done = true;
  } else {
    if (field != nullptr) field->assign(fields->line, start, comma - start);
    fields->position = comma + 1;
  }
  return true;
}

double ToolLibraryVersion() { return g_version; }
// The version outlives a file, so without this call a library with no Version line is read with
// the version of the one before it.
void ToolLibraryResetVersion() { g_version = kToolLibraryStartVersion; }

// ---- Writing -----------------------------------------------------------------

ErrorKind ToolLibraryWrite(FILE* file) {
  if (file == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  char16_t number[kNumberUnits];
  UStrFromDouble(kToolLibraryWriteVersion, kDecimals, number, kNumberUnits);
  // The version line has to come first, since the reader needs the version before the first row.
  // It has no comma and so yields no tool when read.
  std::u16string text = u"Version: ";
  text += number;
  text += u'\n';
  // The header line does contain commas, but its first field is ToolType, which matches no row
  // keyword, so ToolLibraryRead passes over it without a tool.
  for (const char16_t* h : kHeader) text += h;
  const ErrorKind rc = WriteText(file, text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolWriteRow(FILE* file, const Tool_t* tool) {
  if (file == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  // Rows of specific tools are not reached from here: that family ends in ERR_FAILED, and its rows
  // come from ToolWriteSpecificRow.
  switch (tool->family) {
    case TOOL_FAMILY_MILL: rc = ToolWriteMillRow(file, tool); break;
    case TOOL_FAMILY_DRILL: rc = ToolWriteDrillRow(file, tool); break;
    case TOOL_FAMILY_TURN: rc = ToolWriteTurnRow(file, tool); break;
    default: return ErrorFail(ERR_FAILED, kSrc);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolWriteMillRow(FILE* file, const Tool_t* tool) {
  const MTool_t* m = ToolMillRecord(tool);
  if (file == nullptr || m == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Row row;
  row.Field(u"MILL");
  row.Field(m->name);
  row.Field(ToolMillKindName(m->kind));
  AddCutterSizes(*tool, *m, &row);
  // A milling record gives no tip length or tip diameter, but MILL and DRILL rows share one
  // layout, so the two columns are filled with fixed zeros.
  row.Field(u"0.0");
  row.Field(u"0.0");
  AddCutterCounts(*m, &row);
  if (m->inserts != 0) {
    row.Field(u"YES");
    // The blanks belong to the width column. Put before the comma they would make the field differ
    // from the exact YES that ReadCutterRow compares with.
    row.text += u"  ";
    row.Number(m->insertWidth);
  } else {
    row.Field(u"NO");
    row.Field(u"  0.0");
  }
  AddFeedsSpeeds(tool->feedsSpeeds, &row);
  row.Field(ToolCoolantName(m->coolant));
  // A user-defined tool has one field more than the others: its comment, with a blank added, is
  // followed by the profile name, which ReadTail picks up as the extra field.
  if (m->kind == TOOL_USER_DEFINED) {
    row.text += m->comment;
    row.text += u" ,";
    row.End(m->profileName);
  } else {
    row.End(m->comment);
  }
  const ErrorKind rc = WriteText(file, row.text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolWriteDrillRow(FILE* file, const Tool_t* tool) {
  const DTool_t* d = ToolDrillRecord(tool);
  if (file == nullptr || d == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Row row;
  row.Field(u"DRILL");
  row.Field(d->name);
  row.Field(ToolDrillKindName(d->kind));
  AddCutterSizes(*tool, *d, &row);
  row.Number(d->tipLength);
  row.Number(d->tipDiameter);
  AddCutterCounts(*d, &row);
  // The insert columns belong to the shared layout, so a drill always states NO and a zero width.
  row.Field(u"NO");
  row.Field(u"  0.0");
  AddFeedsSpeeds(tool->feedsSpeeds, &row);
  row.Field(ToolCoolantName(d->coolant));
  row.End(d->comment);
  const ErrorKind rc = WriteText(file, row.text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolWriteTurnRow(FILE* file, const Tool_t* tool) {
  const TTool_t* t = ToolTurnRecord(tool);
  if (file == nullptr || t == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Row row;
  row.Field(u"TURN");
  row.Field(t->name);
  row.Field(ToolTurnKindName(t->kind));
  row.Int(t->adjustRegister);
  row.Int(t->cutComRegister);
  row.Number(t->inscribedDiameter);
  row.Number(t->insertLength);
  row.Number(t->shankWidth);
  row.Number(t->holderAngle);
  row.Number(t->pointDepth);
  row.Int(t->orientationCode);
  row.Number(t->noseRadius);
  row.Number(t->orientationAngle);
  row.Number(t->thickness);
  row.Number(t->includedAngle);
  row.Number(t->cuttingDepth);
  row.Number(t->insertWidth);
  // ToolReadTurnRow steps over these two columns and over auxValue further down, but counts on
  // their being there.
  row.Number(t->noseCentreX);
  row.Number(t->noseCentreY);
  row.Int(t->toolNumber);
  row.Number(t->zOffset);
  row.Number(t->auxValue);
  row.Int(t->grooveOrientation);
  row.Field(t->material);
  AddFeedsSpeeds(tool->feedsSpeeds, &row);
  row.Field(ToolCoolantName(t->coolant));
  row.End(t->comment);
  const ErrorKind rc = WriteText(file, row.text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolWriteSpecificRow(FILE* file, const Tool_t* tool) {
  // Only a knife has a row the reader takes back.
  const CKnifeTool* k = KnifeOf(tool);
  if (file == nullptr || k == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Row row;
  row.Field(u"SPECIFIC");
  row.Field(k->GetName());
  row.Field(kKnifeKeyword);
  // The blade values must directly follow the KNIFE keyword, because ToolReadKnifeValues takes the
  // next seven fields before the common columns are read.
  AddKnifeValues(*k, &row);
  row.Int(k->GetToolNumber());
  row.Number(k->GetLength());
  row.Number(k->GetDiameter());
  row.Int(k->GetAdjustRegister());
  row.Int(k->GetCutComRegister());
  row.Number(k->GetZOffset());
  row.Field(k->GetMaterial());
  AddFeedsSpeeds(tool->feedsSpeeds, &row);
  row.Field(ToolCoolantName(k->GetCoolant()));
  row.End(k->GetComment());
  const ErrorKind rc = WriteText(file, row.text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolWriteFeedsSpeeds(FILE* file, const ToolFeedsSpeeds_t* block) {
  if (file == nullptr || block == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Row row;
  AddFeedsSpeeds(*block, &row);
  // Writes a part of a row: the text ends in a comma and has no line feed, so the rest of the line
  // is up to the caller.
  const ErrorKind rc = WriteText(file, row.text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolWriteKnifeValues(FILE* file, const Tool_t* tool) {
  const CKnifeTool* k = KnifeOf(tool);
  if (file == nullptr || k == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Row row;
  AddKnifeValues(*k, &row);
  // Also a part of a row, seven numbers that each end in a comma, without keyword or line feed.
  const ErrorKind rc = WriteText(file, row.text);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Reading -----------------------------------------------------------------

ErrorKind ToolLibraryRead(FILE* file, int32_t unitFlag, uint8_t* feedsSeen, Tool_t** tool) {
  // ERR_OK with a null tool is a normal result, given for blank lines, comments, the version and
  // header lines and unknown keywords. A caller must go on until ERR_END_OF_FILE instead of
  // stopping at the first null.
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *tool = nullptr;
  if (file == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // One line: its first characters up to the limit, the rest of it dropped,
  // cut at its first line end.
  const CodePage& page = Page();
  ToolLibraryFields_t fields;
  fields.line.reserve(256);
  bool any = false;
  bool ended = false;  // a CR or NUL ended the text before the line feed
  int c;
  // The unlocked read takes no lock on the stream, so no other thread may use the file during the
  // call. The loop runs on to the line feed even when nothing more is kept, so that the next call
  // starts at a new line.
  while ((c = getc_unlocked(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (ended) continue;
    if (c == '\r' || c == 0) {
      ended = true;
      continue;
    }
    // getc hands out a byte as 0 to 255, which fits the table index. The limit counts characters,
    // and each byte gives one.
    if (fields.line.size() < static_cast<size_t>(kToolLibraryMaxLine)) fields.line.push_back(page.unitOf[c]);
  }
  // Only a call that finds no byte at all reports the end, so a last line without a line feed is
  // still read and an empty line is not taken for the end.
  if (!any) return ErrorFail(ERR_END_OF_FILE, kSrc);
  const std::u16string& line = fields.line;

  // This stands before the comma test below, as a version line normally has no comma. The new
  // version holds for the rows that follow, until another such line or a reset.
  if (line.compare(0, kVersionKeyUnits, kVersionKey) == 0) g_version = UStrToDouble(line.c_str() + kVersionKeyUnits);
  if (line.empty() || line[0] == u'#' || line.find(u',') == std::u16string::npos) return ERR_OK;

  std::u16string keyword;
  ToolLibraryNextField(&fields, &keyword);
  ErrorKind rc = ERR_OK;
  // The keyword must match exactly, in upper case and without blanks around it.
  if (keyword == u"MILL") {
    rc = ToolReadMillRow(&fields, g_version, unitFlag, feedsSeen, tool);
  } else if (keyword == u"DRILL") {
    rc = ToolReadDrillRow(&fields, g_version, unitFlag, feedsSeen, tool);
  } else if (keyword == u"TURN") {
    rc = ToolReadTurnRow(&fields, g_version, unitFlag, feedsSeen, tool);
  } else if (keyword == u"SPECIFIC") {
    rc = ToolReadSpecificRow(&fields, g_version, unitFlag, feedsSeen, tool);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolReadFeedsSpeeds(ToolLibraryFields_t* fields, ToolFeedsSpeeds_t* block) {
  if (fields == nullptr || block == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  FieldReader in(fields);
  // Slot 1 of the array stays unused, because the second value is the direction and goes through
  // Int; the other slots keep the index of their column.
  double v[kFeedsValueCount] = {};
  int32_t direction = 0;
  for (int32_t i = 0; i < kFeedsValueCount; ++i) {
    if (i == 1) {
      direction = in.Int();
    } else {
      v[i] = in.Number();
    }
  }
  // The block is filled only after all twelve values were found, so a part that breaks off leaves
  // the caller's defaults whole.
  if (in.missing) return ErrorFail(ERR_FAILED, kSrc);
  block->spindleSpeed = v[0];
  block->spindleDirection = direction;
  block->plungeFeed = v[2];
  block->cutFeed = v[3];
  block->approachFeed = v[4];
  block->retractFeed = v[5];
  block->engageFeed = v[6];
  block->departFeed = v[7];
  block->transferFeed = v[8];
  block->feedFactorPercent = v[9];
  block->firstCutPercent = v[10];
  block->auxValue6 = v[11];
  return ERR_OK;
}

ErrorKind ToolReadMillRow(ToolLibraryFields_t* fields, double version, int32_t unitFlag, uint8_t* feedsSeen,
                          Tool_t** tool) {
  if (fields == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *tool = nullptr;
  CutterRow r;
  ToolFeedsSpeeds_t block;
  RowTail tail;
  ErrorKind rc = ReadCutterParts(fields, version, TOOL_FAMILY_MILL, unitFlag, feedsSeen, &r, &block, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  const int32_t kind = ToolMillKindFromName(r.type.c_str());
  // The three taper kinds reach MToolCreate as -1 and are not put back afterwards, so the record
  // keeps whatever kind MToolCreate gives it.
  const int32_t createKind =
      kind == TOOL_TAPER_FLAT || kind == TOOL_TAPER_BALL || kind == TOOL_TAPER_CRAD ? -1 : kind;
  MTool_t* m = nullptr;
  // A direction other than CCW is passed as 1. The insert width counts only when the inserts
  // column said YES, and the row's single flute length fills two arguments.
  if (MToolCreate(r.name.c_str(), r.direction != 2 ? 1 : 0, r.diameter, r.corner, r.flute, r.total, r.taper,
                  r.tipAngle, r.inserts ? 1 : 0, r.inserts ? r.insertWidth : 0.0, createKind, r.shoulderDiameter,
                  r.shankDiameter, r.flute, r.pitch, nullptr, &m) != ERR_OK) {
    return ERR_OK;  // a row whose tool cannot be made yields none
  }
  // The thread kind is set once more on the finished record, so it holds whatever kind the create
  // call chose.
  if (kind == TOOL_THREAD) m->kind = TOOL_THREAD;
  ApplyCutterRow(r, tail, m);
  // From here on the record belongs to the tool or has been freed, so m must not be used after
  // this call.
  rc = WrapRecord(TOOL_FAMILY_MILL, m, r.holderDiameter, r.holderLength, block, FreeMill, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolReadDrillRow(ToolLibraryFields_t* fields, double version, int32_t unitFlag, uint8_t* feedsSeen,
                           Tool_t** tool) {
  if (fields == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *tool = nullptr;
  CutterRow r;
  ToolFeedsSpeeds_t block;
  RowTail tail;
  ErrorKind rc = ReadCutterParts(fields, version, TOOL_FAMILY_DRILL, unitFlag, feedsSeen, &r, &block, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The kind follows from the sizes; the row's keyword is not applied.
  DTool_t* d = nullptr;
  // The corner radius and the insert columns are read with the shared layout but not used for a
  // drill.
  if (DToolCreate(r.name.c_str(), r.direction != 2 ? 1 : 0, r.diameter, r.flute, r.total, r.tipAngle, r.pitch,
                  r.tipDiameter, r.shoulderDiameter, r.shankDiameter, r.flute, r.taper, r.tipLength,
                  &d) != ERR_OK) {
    // As with a mill, a row whose sizes make no drill gives ERR_OK and a null tool. *feedsSeen may
    // have been set by then.
    return ERR_OK;
  }
  ApplyCutterRow(r, tail, d);
  rc = WrapRecord(TOOL_FAMILY_DRILL, d, r.holderDiameter, r.holderLength, block, FreeDrill, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolReadTurnRow(ToolLibraryFields_t* fields, double, int32_t unitFlag, uint8_t* feedsSeen,
                          Tool_t** tool) {
  if (fields == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *tool = nullptr;
  FieldReader in(fields);
  // Copied, not bound as a reference, because the next read replaces the reader's buffer while the
  // name is needed until the record is created.
  const std::u16string name = in.Text();
  const int32_t kind = ToolTurnKindFromName(in.Text().c_str());
  TToolValues_t v{};
  const int32_t adjust = in.Int();
  const int32_t cutcom = in.Int();
  v.inscribedDiameter = in.Number();
  v.insertLength = in.Number();
  v.shankWidth = in.Number();
  v.holderAngle = in.Number();
  v.pointDepth = in.Number();
  v.orientationCode = in.Int();
  v.noseRadius = in.Number();
  v.orientationAngle = in.Number();
  v.thickness = in.Number();
  v.includedAngle = in.Number();
  v.cuttingDepth = in.Number();
  v.insertWidth = in.Number();
  in.Number();  // the nose centre comes from the outline build
  in.Number();
  const int32_t toolNumber = in.Int();
  const double zOffset = in.Number();
  in.Number();  // carried value, not read back
  v.grooveOrientation = in.Int();
  const std::u16string material = in.Text();
  // Tested before anything is created, so the early return has nothing to free.
  if (in.missing) return ErrorFail(ERR_BAD_ARG, kSrc);
  ToolFeedsSpeeds_t block;
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_TURN, unitFlag, &block);
  RowTail tail;
  ErrorKind rc = ReadTail(fields, feedsSeen, &block, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The pointer leads into the local string, which must stay alive and unchanged until TToolCreate
  // has run.
  v.name = name.c_str();
  // The row has no column for the chamfer angle.
  v.chamferAngle = 0.0;
  v.kind = kind;
  TTool_t* t = nullptr;
  if (TToolCreate(&v, &t) != ERR_OK) return ERR_OK;
  ToolTextCopy(t->material, TOOL_MATERIAL_UNITS, material.c_str());
  t->toolNumber = toolNumber;
  t->adjustRegister = adjust;
  t->cutComRegister = cutcom;
  t->zOffset = zOffset;
  t->coolant = tail.coolant;
  ToolTextCopy(t->comment, TOOL_TEXT_UNITS, tail.comment.c_str());
  // A TURN row carries no holder sizes, so the tool is made with zeros for both.
  rc = WrapRecord(TOOL_FAMILY_TURN, t, 0.0, 0.0, block, FreeTurn, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolReadKnifeValues(ToolLibraryFields_t* fields, Tool_t** tool) {
  if (fields == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  FieldReader in(fields);
  double v[kKnifeValueCount];
  // The values are collected first, so that a row that breaks off fails before a knife is
  // allocated.
  for (double& x : v) x = in.Number();
  if (in.missing) return ErrorFail(ERR_BAD_ARG, kSrc);
  CKnifeTool* knife = new (std::nothrow) CKnifeTool();
  if (knife == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  knife->SetBladeWidth(v[0]);
  knife->SetBladeLength(v[1]);
  knife->SetBevelHeight1(v[2]);
  knife->SetBevelHeight2(v[3]);
  knife->SetBevelAngle1(v[4]);
  knife->SetBevelAngle2(v[5]);
  knife->SetOffset(v[6]);
  Tool_t* t = nullptr;
  // The knife is passed as its CSpecificTool base, the type under which ToolSpecificRecord hands
  // it back. If the call fails, the knife is still owned here and is deleted.
  const ErrorKind rc = ToolCreate(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(knife), 0.0, 0.0, &t);
  if (rc != ERR_OK) {
    delete knife;
    return ErrorFail(rc, kSrc);
  }
  *tool = t;
  return ERR_OK;
}

ErrorKind ToolReadSpecificRow(ToolLibraryFields_t* fields, double, int32_t unitFlag, uint8_t* feedsSeen,
                              Tool_t** tool) {
  if (fields == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *tool = nullptr;
  ToolFeedsSpeeds_t block;
  // Specific tools start from the milling defaults.
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, unitFlag, &block);
  FieldReader in(fields);
  const std::u16string name = in.Text();
  const std::u16string kind = in.Text();
  if (in.missing) return ErrorFail(ERR_BAD_ARG, kSrc);
  // KNIFE is the only kind read. Another kind gives ERR_FAILED, whereas a row that is too short
  // gives ERR_BAD_ARG.
  if (kind != kKnifeKeyword) return ErrorFail(ERR_FAILED, kSrc);
  Tool_t* raw = nullptr;
  // Takes the seven blade values from the same fields, so the reader in this function goes on with
  // the tool number behind them.
  ErrorKind rc = ToolReadKnifeValues(fields, &raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The tool exists before the row is fully read, unlike in the other row readers. The holder owns
  // it across the error returns below, and only release() at the end hands it to the caller.
  ToolPtr wrapped(raw);
  CSpecificTool* knife = ToolSpecificRecord(raw);
  knife->SetToolNumber(in.Int());
  knife->SetLength(in.Number());
  knife->SetDiameter(in.Number());
  knife->SetAdjustRegister(in.Int());
  knife->SetCutComRegister(in.Int());
  knife->SetZOffset(in.Number());
  const std::u16string material = in.Text();
  // By now the setters may have received zeros for missing columns; that does no harm, as the tool
  // is given up here.
  if (in.missing) return ErrorFail(ERR_BAD_ARG, kSrc);
  RowTail tail;
  rc = ReadTail(fields, feedsSeen, &block, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  knife->SetName(name.c_str());
  knife->SetMaterial(material.c_str());
  knife->SetCoolant(tail.coolant);
  knife->SetComment(tail.comment.c_str());
  wrapped->feedsSpeeds = block;
  *tool = wrapped.release();
  return ERR_OK;
}
