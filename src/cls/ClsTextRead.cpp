#include "cls/ClsTextRead.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/geomath.h"
#include "cls/ClsCycles.h"
#include "cls/ClsMarker.h"

namespace {

const char kSrc[] = "src/ClsTextRead";

// Field delimiter sets: "," alone, "," or the end of the line, and those with
// a blank. The newline is cut off before parsing, so it only ever ends the
// last field.
const char16_t kComma[] = u",";
const char16_t kField[] = u",\n";
const char16_t kFieldOrBlank[] = u", \n";
const char16_t kRestOfLine[] = u"\n";

// A line of kClsTextLineMax characters, its line end and the terminator.
constexpr int kBufferUnits = kClsTextLineMax + 2;

struct Reader {
  FILE* file;
  ClsDocument_t* doc;
  ErrorKind rc;  // first allocation failure
  long lineNumber;  // line of the next byte of the file, the first line being 1
  long added;       // records added so far
  const char* why;  // why the statement made no record, when it knows better than "a field is missing"
  bool forced;      // the line is no statement, whatever its kind
  char whyText[80];  // room for a why made for the line
  char16_t line[kBufferUnits];
  size_t length;                // characters in line
  char16_t copy[kBufferUnits];  // the line before tokenizing
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The next field, the blanks and tabs before it passed over: a blank beside
// a delimiter belongs to the delimiter, so a field of blanks only is no field
// (as a run of delimiters counts as one). Numbers end at a blank by
// themselves.
char16_t* NextField(const char16_t* delimiters) {
  for (;;) {
    char16_t* t = UStrTokenize(nullptr, delimiters);
    if (t == nullptr) return nullptr;
    while (IsBlank(*t)) ++t;
    if (*t != 0) return t;
  }
}

// The next word field, also without the blanks and tabs after it.
char16_t* Next(const char16_t* delimiters) {
  char16_t* t = NextField(delimiters);
  if (t == nullptr) return nullptr;
  char16_t* end = t + 1;
  while (*end != 0) ++end;
  while (IsBlank(end[-1])) --end;
  *end = 0;
  return t;
}

// Whether a field begins with a number (after blanks and a sign).
bool HoldsNumber(const char16_t* t) {
  while (*t == u' ' || *t == u'\t') ++t;
  if (*t == u'+' || *t == u'-') ++t;
  if (*t == u'.') ++t;
  return *t >= u'0' && *t <= u'9';
}

// A number field: false when the field is missing, holds no number, or its
// value is beyond the range of a double (that statement is not read).
bool Number(const char16_t* delimiters, double* out) {
  const char16_t* t = NextField(delimiters);
  if (t == nullptr || !HoldsNumber(t)) return false;
  const double v = UStrToDouble(t);
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool Numbers(int n, const char16_t* delimiters, double* out) {
  for (int i = 0; i < n; ++i) {
    if (!Number(delimiters, &out[i])) return false;
  }
  return true;
}

// Payloads are assembled in a local record before the statement is known to
// be complete; clearing it whole keeps the padding bytes zero as well, as in
// a payload fresh from ClsNewRecord.
template <typename T>
void Zero(T* record) {
  std::memset(record, 0, sizeof *record);
}

bool Is(const char16_t* word, const char16_t* keyword) {
  return word != nullptr && UStrCompare(word, keyword) == 0;
}

// A new record appended to the document, or null after a failure (recorded
// in the reader).
void* Add(Reader* rd, int32_t type, CLSToolOp_t** record = nullptr) {
  CLSToolOp_t* r = nullptr;
  const ErrorKind rc = ClsNewRecord(type, rd->doc, &r);
  if (rc != ERR_OK) {
    if (r != nullptr) ClsFreeRecordAndNode(&r);
    rd->rc = ErrorFail(rc, kSrc);
    return nullptr;
  }
  ClsAppendRecord(rd->doc, r);
  ++rd->added;
  if (record != nullptr) *record = r;
  // RAPID and MARKER carry no payload block; hand out the record then.
  return r->payload != nullptr ? r->payload : static_cast<void*>(r);
}

void AddCommand(Reader* rd, const char16_t* major, const char16_t* minor) {
  ClsCommand_t* c = static_cast<ClsCommand_t*>(Add(rd, CLS_REC_COMMAND));
  if (c == nullptr) return;
  const ErrorKind rc = ClsSetCommandTexts(c, major, minor);
  if (rc != ERR_OK) rd->rc = ErrorFail(rc, kSrc);
}

// The untouched text after the delimiter that ends the major word.
const char16_t* MinorText(const Reader* rd, const char16_t* major) {
  const size_t start = static_cast<size_t>(major - rd->line);
  const size_t end = start + UStrLength(major);
  if (rd->copy[end] == 0) return u"";
  return rd->copy + end + 1;
}

// Appends a number printed with six decimals and a suffix, cut at the
// buffer's capacity.
void AppendNumber(char16_t* text, int capacity, double value, const char16_t* suffix) {
  char16_t number[400];
  if (UStrFromDouble(value, 6, number, 400) < 0) number[0] = 0;
  size_t len = UStrLength(text);
  len += UStrCopyBounded(text + len, static_cast<size_t>(capacity) - len, number);
  UStrCopyBounded(text + len, static_cast<size_t>(capacity) - len, suffix);
}

// ---- Statements ---------------------------------------------------------

// TOOL: the next blank-delimited word of the file names the tool.
// Returns false at the end of the file.
bool ReadToolWord(Reader* rd) {
  FILE* f = rd->file;
  int ch;
  do {
    ch = getc_unlocked(f);
    if (ch == '\n') ++rd->lineNumber;
  } while (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f');
  if (ch == EOF) return false;
  char16_t* word = rd->line;
  int n = 0;
  while (ch != EOF && ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\v' && ch != '\f') {
    // The part of an overlong word that does not fit is passed over.
    if (n < kClsTextLineMax) word[n++] = static_cast<char16_t>(static_cast<unsigned char>(ch));
    ch = getc_unlocked(f);
  }
  word[n] = 0;
  // The rest of the line is read as a statement of its own.
  if (ch != EOF) std::ungetc(ch, f);
  // The word's text up to its first "/" is passed over; a word without one
  // names nothing.
  char16_t* slash = UStrFindChar(word, u'/');
  if (slash == nullptr) return true;
  const char16_t* name = UStrTokenize(slash + 1, kField);
  if (name == nullptr) return true;
  UStrCopyBounded(rd->doc->name, kClsNameCapacity, name);
  if (Is(Next(kField), u"TOOL")) {
    const char16_t* second = Next(kField);
    if (second != nullptr) UStrCopyBounded(rd->doc->toolName, kClsToolNameCapacity, second);
  }
  return true;
}

void ReadCutter(Reader* rd, const char16_t* major) {
  double v[7];
  if (!Numbers(7, kField, v)) return;
  double* c = rd->doc->cutter;
  c[CLS_CUTTER_RADIUS] = v[0] / 2.0;
  c[CLS_CUTTER_CORNER_RADIUS] = v[1];
  c[CLS_CUTTER_BOTTOM_ANGLE] = v[4];
  c[CLS_CUTTER_SIDE_ANGLE] = v[5];
  c[CLS_CUTTER_HEIGHT] = v[6];
  AddCommand(rd, u"CUTTER", MinorText(rd, major));
}

void ReadMsys(Reader* rd) {
  double v[12];
  if (!Numbers(12, kField, v)) return;
  ClsDocument_t* d = rd->doc;
  d->origin = geo::V(v[0], v[1], v[2]);
  const Vec3_t x = geo::V(v[3], v[4], v[5]);
  const Vec3_t y = geo::V(v[6], v[7], v[8]);
  geo::SetRow(&d->axes, 0, x);
  geo::SetRow(&d->axes, 1, y);
  geo::SetRow(&d->axes, 2, geo::Cross(x, y));
  char16_t minor[kClsMinorCapacity];
  minor[0] = 0;
  AppendNumber(minor, kClsMinorCapacity, d->origin.x, u",");
  AppendNumber(minor, kClsMinorCapacity, d->origin.y, u",");
  AppendNumber(minor, kClsMinorCapacity, d->origin.z, u",");
  for (int i = 0; i < 9; ++i) AppendNumber(minor, kClsMinorCapacity, d->axes.m[i], i < 8 ? u"," : u"");
  AddCommand(rd, u"MSYS", minor);
}

void ReadFedrat(Reader* rd) {
  const char16_t* first = Next(kField);
  if (first == nullptr) return;
  const double firstValue = UStrToDouble(first);
  if (!std::isfinite(firstValue)) return;
  double value = firstValue;
  const char16_t* unit = nullptr;
  if (firstValue == 0.0) {
    unit = first;
    const char16_t* rest = Next(kRestOfLine);
    // A feed word followed by no number is no feed of 0.
    if (rest != nullptr && !HoldsNumber(rest)) return;
    value = rest != nullptr ? UStrToDouble(rest) : 0.0;
    if (!std::isfinite(value)) return;
  }
  ClsFedrat_t* f = static_cast<ClsFedrat_t*>(Add(rd, CLS_REC_FEDRAT));
  if (f == nullptr) return;
  f->value = value;
  if (unit != nullptr) UStrCopyBounded(f->unit, kClsUnitCapacity, unit);
}

void ReadFedset(Reader* rd) {
  static const char16_t* const kKinds[] = {u"PLUNGE", u"APPROACH", u"ENGAGE", u"CUT",
                                           u"RETRACT", u"DEPART", u"TRANSFER"};
  const char16_t* word = Next(kField);
  if (word == nullptr) return;
  int32_t kind = 0;
  for (int i = 0; i < 7; ++i) {
    if (Is(word, kKinds[i])) kind = i + 1;
  }
  if (kind == 0) {
    rd->why = "FEDSET names no feed kind (PLUNGE, APPROACH, ENGAGE, CUT, RETRACT, DEPART or TRANSFER)";
    return;
  }
  double value = 0.0;
  if (!Number(kField, &value)) return;
  const char16_t* unit = Next(kRestOfLine);
  if (unit == nullptr) return;
  ClsFedrat_t* f = static_cast<ClsFedrat_t*>(Add(rd, CLS_REC_FEDSET));
  if (f == nullptr) return;
  f->value = value;
  f->kind = kind;
  UStrCopyBounded(f->unit, kClsUnitCapacity, unit);
}

void ReadTlchpt(Reader* rd) {
  double v[3];
  if (!Numbers(3, kField, v)) return;
  ClsToolChangePoint_t* t = static_cast<ClsToolChangePoint_t*>(Add(rd, CLS_REC_TLCHPT));
  if (t != nullptr) t->point = geo::V(v[0], v[1], v[2]);
}

void ReadStkbox(Reader* rd) {
  double v[6];
  if (!Numbers(6, kField, v)) return;
  ClsStkbox_t* s = static_cast<ClsStkbox_t*>(Add(rd, CLS_REC_STKBOX));
  if (s != nullptr) std::memcpy(s->values, v, sizeof v);
}

void ReadPaint(Reader* rd) {
  if (!Is(Next(kField), u"COLOR")) {
    rd->why = "PAINT gives a colour only (PAINT/COLOR,n)";
    return;
  }
  const char16_t* n = Next(kRestOfLine);
  if (n == nullptr) return;
  const int32_t marker = ClsMarkerFromMoveKind(ClsMoveKindFromColor(UStrToInt(n)));
  CLSToolOp_t* r = nullptr;
  if (Add(rd, CLS_REC_MARKER, &r) != nullptr) r->marker = marker;
}

void ReadGoto(Reader* rd) {
  double v[6];
  if (!Numbers(3, kField, v)) return;
  const char16_t* fourth = NextField(kField);
  if (fourth == nullptr) {
    ClsGoto_t* g = static_cast<ClsGoto_t*>(Add(rd, CLS_REC_GOTO));
    if (g != nullptr) g->point = geo::V(v[0], v[1], v[2]);
    return;
  }
  if (!HoldsNumber(fourth)) return;
  v[3] = UStrToDouble(fourth);
  if (!std::isfinite(v[3]) || !Numbers(2, kField, v + 4)) return;
  if (NextField(kField) != nullptr) {
    // A field beyond the tool axis has no meaning here; posted without it,
    // the move would be another one than the file says.
    rd->why = "a GOTO holds at most six numbers (x,y,z,i,j,k)";
    return;
  }
  ClsGotoAxis_t* g = static_cast<ClsGotoAxis_t*>(Add(rd, CLS_REC_GOTO_AXIS));
  if (g == nullptr) return;
  g->point = geo::V(v[0], v[1], v[2]);
  g->axis = geo::V(v[3], v[4], v[5]);
}

int32_t DirectionCode(const char16_t* word) {
  if (Is(word, u"CCLW")) return 1;
  if (Is(word, u"CLW")) return -1;
  return 0;
}

void ReadGotoMulti(Reader* rd, bool fiveAxis) {
  double v[4];
  if (!Numbers(4, kField, v)) return;
  const char16_t* word1 = Next(kField);
  if (word1 == nullptr) return;
  double angle2 = 0.0;
  const char16_t* word2 = nullptr;
  if (fiveAxis) {
    if (!Number(kField, &angle2)) return;
    word2 = Next(kField);
    if (word2 == nullptr) return;
  }
  ClsGotoMultiAxis_t* g = static_cast<ClsGotoMultiAxis_t*>(Add(rd, CLS_REC_GOTO_MULTIAXIS));
  if (g == nullptr) return;
  g->point = geo::V(v[0], v[1], v[2]);
  g->moveFlags = fiveAxis ? 1 : 0;
  g->angle1 = v[3];
  g->direction1 = DirectionCode(word1);
  if (fiveAxis) {
    g->angle2 = angle2;
    g->direction2 = DirectionCode(word2);
  }
}

void ReadCircle(Reader* rd, int32_t type) {
  double v[7];
  if (!Numbers(7, kField, v)) return;
  ClsCircle_t* c = static_cast<ClsCircle_t*>(Add(rd, type));
  if (c == nullptr) return;
  c->centre = geo::V(v[0], v[1], v[2]);
  c->axis = geo::V(v[3], v[4], v[5]);
  c->radius = v[6];
}

// An optional trailing field: missing leaves the value 0; a number beyond
// range drops the statement.
bool OptionalNumber(const char16_t* delimiters, double* out) {
  const char16_t* t = Next(delimiters);
  *out = t != nullptr ? UStrToDouble(t) : 0.0;
  return std::isfinite(*out);
}

void CopyWord(char16_t* field, const char16_t* word) {
  if (word != nullptr) UStrCopyBounded(field, kClsShortWordCapacity, word);
}

void ReadRotablText(Reader* rd) {
  ClsRotablText_t t;
  Zero(&t);
  CopyWord(t.axisWord, Next(kField));
  CopyWord(t.secondWord, Next(kField));
  if (!OptionalNumber(kField, &t.angle)) return;
  CopyWord(t.directionWord, Next(kComma));
  if (!OptionalNumber(kField, &t.feed)) return;
  ClsRotablText_t* r = static_cast<ClsRotablText_t*>(Add(rd, CLS_REC_ROTABL_TEXT));
  if (r != nullptr) std::memcpy(r, &t, sizeof t);
}

void ReadRot4Axis(Reader* rd) {
  ClsRotAxis_t a;
  Zero(&a);
  if (!OptionalNumber(kComma, &a.primaryAngle)) return;
  CopyWord(a.primaryDirection, Next(kField));
  ClsRotAxis_t* r = static_cast<ClsRotAxis_t*>(Add(rd, CLS_REC_ROTAXIS));
  if (r != nullptr) std::memcpy(r, &a, sizeof a);
}

void ReadRot5Axis(Reader* rd) {
  ClsRotAxis_t a;
  Zero(&a);
  a.secondary = 1;
  if (!OptionalNumber(kField, &a.primaryAngle)) return;
  CopyWord(a.primaryDirection, Next(kComma));
  if (!OptionalNumber(kComma, &a.secondaryAngle)) return;
  CopyWord(a.secondaryDirection, Next(kComma));
  ClsRotAxis_t* r = static_cast<ClsRotAxis_t*>(Add(rd, CLS_REC_ROTAXIS));
  if (r != nullptr) std::memcpy(r, &a, sizeof a);
}

void ReadRotate(Reader* rd) {
  if (Next(kField) == nullptr) return;
  const char16_t* axis = Next(kField);
  const char16_t* mode = axis != nullptr ? Next(kFieldOrBlank) : nullptr;
  double angle = 0.0;
  if (mode == nullptr || !Number(kField, &angle)) return;
  const char16_t* direction = Next(kField);
  if (direction == nullptr) return;
  ClsRotabl_t* t = static_cast<ClsRotabl_t*>(Add(rd, CLS_REC_ROTABL));
  if (t == nullptr) return;
  t->axis = Is(axis, u"BAXIS") ? 1 : Is(axis, u"CAXIS") ? 2 : 0;
  t->absolute = Is(mode, u"ABSOL") ? 1 : 0;
  t->angle = angle;
  t->clockwise = Is(direction, u"CLW") ? 1 : 0;
}

void ReadHelix(Reader* rd, int32_t type) {
  double v[2];
  if (!Numbers(2, kField, v) || Next(kField) != nullptr) return;
  ClsHelix_t* h = static_cast<ClsHelix_t*>(Add(rd, type));
  if (h == nullptr) return;
  h->lead = v[0];
  h->total = v[1];
}

void ReadDwell(Reader* rd) {
  double t = 0.0;
  if (!Number(kField, &t)) return;
  ClsDwell_t* d = static_cast<ClsDwell_t*>(Add(rd, CLS_REC_DWELL));
  if (d != nullptr) d->time = t;
}

struct WordCode {
  const char16_t* word;
  int32_t code;
};

// The code of a word in a table, or fallback.
int32_t Lookup(const char16_t* word, const WordCode* table, int n, int32_t fallback) {
  for (int i = 0; i < n; ++i) {
    if (Is(word, table[i].word)) return table[i].code;
  }
  return fallback;
}

void ReadThread(Reader* rd) {
  const char16_t* mode = Next(kComma);
  if (mode == nullptr) return;
  if (Is(mode, u"END")) {
    AddCommand(rd, u"THREAD", u"END");
    return;
  }
  static const WordCode kModes[] = {
      {u"AUTOMATIC", 0}, {u"BOXCYCLE", 1}, {u"SINGLEBLOCK", 2}, {u"G76DOUBLEBLOCK", 3}};
  ClsThread_t t;
  Zero(&t);
  t.mode = Lookup(mode, kModes, 4, 0);
  const char16_t* side = Next(kComma);
  double x[12];  // x[1]..x[11]
  if (side == nullptr || !Numbers(9, kComma, x + 1)) return;
  const char16_t* hand = Next(kComma);
  const char16_t* direction = hand != nullptr ? Next(kComma) : nullptr;
  const char16_t* k1 = direction != nullptr ? Next(kComma) : nullptr;
  if (k1 == nullptr || !Numbers(2, kComma, x + 10)) return;
  const char16_t* k2 = Next(kComma);
  if (k2 == nullptr) return;
  t.side = Is(side, u"OD") ? 0 : 1;
  t.direction = Is(direction, u"CCLW") ? 0 : 1;
  t.hand = Is(hand, u"RIGHT") ? 1 : -1;
  t.infeedType = UStrToInt(k2);
  t.finishCuts = UStrToInt(k1);
  t.pitch = x[6];
  t.angle = x[5];
  t.majorDiameter = x[1];
  t.minorDiameter = x[2];
  t.depth = x[8];
  t.length = x[3];
  t.taper = x[7];
  t.firstCutDepth = x[9];
  t.finishStock = x[11];
  t.minimumDepth = x[10];
  t.finishZ = x[4];
  ClsThread_t* r = static_cast<ClsThread_t*>(Add(rd, CLS_REC_THREAD));
  if (r != nullptr) std::memcpy(r, &t, sizeof t);
}

// The keyword pairs that end a hole cycle; false when a keyword has no
// number after it (a cycle cut short would drill with another feed,
// clearance or peck than the file says) or its number is beyond range.
bool ReadCyclePairs(ClsCycle_t* c) {
  for (;;) {
    const char16_t* keyword = Next(kField);
    if (keyword == nullptr) return true;
    double v = 0.0;
    if (!Number(kField, &v)) return false;
    if (Is(keyword, u"IPM")) c->feed = v;
    else if (Is(keyword, u"TPI")) c->tpi = v;
    else if (Is(keyword, u"CLEAR")) c->clearance = v;
    else if (Is(keyword, u"INCR")) c->increment = v;
    else if (Is(keyword, u"DWELL")) c->dwell = v;
    else if (Is(keyword, u"ORIENT")) c->orient = v;
  }
}

// The hole-cycle form after the cycle word; false drops the statement.
bool ReadHoleCycle(const char16_t* cycleWord, ClsCycle_t* c) {
  c->variant = -1;
  c->onFlag = 1;
  const char16_t* word = Next(kComma);
  if (word == nullptr) return false;
  bool withDepth = false;
  if (Is(cycleWord, u"DRILL")) {
    c->code = CLS_CYCLE_DRILL;
    c->variant = ClsCycleVariantOfWord(c->code, word, -1);
    if (c->variant == CLS_CYCLE_VARIANT_CSINK) {
      double angle = 0.0, depth = 0.0;
      if (!Number(kComma, &angle) || !Number(kComma, &depth)) return false;
      c->csinkAngle = angle;
      c->depth = depth;
      c->csinkDiameter = 2.0 * depth * std::tan(AngleDegToRad(angle) / 2.0);
      return std::isfinite(c->csinkDiameter);
    }
    if (c->variant == -1) {
      c->variant = CLS_CYCLE_VARIANT_DRILL;
      c->depth = UStrToDouble(word);
      if (!std::isfinite(c->depth)) return false;
    } else {
      withDepth = true;
    }
  } else if (Is(cycleWord, u"TAP")) {
    c->code = CLS_CYCLE_TAP;
    c->variant = ClsCycleVariantOfWord(c->code, word, -1);
    withDepth = c->variant != -1;
    // A user-defined tap names its hand in a word of its own, not kept.
    if (withDepth && c->variant != CLS_CYCLE_VARIANT_TAP_RIGHT && c->variant != CLS_CYCLE_VARIANT_TAP_LEFT &&
        Next(kComma) == nullptr) {
      return false;
    }
  } else if (Is(cycleWord, u"BORE")) {
    if (Is(word, u"BACK")) {
      c->code = CLS_CYCLE_BACK_BORE;
      word = Next(kComma);
      if (word == nullptr) return false;
      c->variant = ClsCycleVariantOfWord(c->code, word, CLS_CYCLE_VARIANT_BORE_BACK);
      withDepth = true;
    } else {
      c->code = CLS_CYCLE_BORE;
      c->variant = ClsCycleVariantOfWord(c->code, word, -1);
      withDepth = c->variant != -1;
      if (!withDepth) {
        // "BORE,<depth>,...": no kind of boring is named, the depth is kept.
        c->depth = UStrToDouble(word);
        if (!std::isfinite(c->depth)) return false;
      }
    }
  } else {
    c->code = CLS_CYCLE_UNKNOWN;  // the field after an unknown cycle word is passed over
  }
  if (withDepth && !Number(kComma, &c->depth)) return false;
  return ReadCyclePairs(c);
}

void ReadCycle(Reader* rd) {
  const char16_t* word = Next(kField);
  if (word == nullptr) return;
  if (Is(word, u"OFF")) {
    Add(rd, CLS_REC_CYCLE);  // code 0, onFlag 0
    return;
  }
  if (Is(word, u"ON")) {
    AddCommand(rd, u"CYCLE", u"ON");
    return;
  }
  if (Is(word, u"THREAD")) {
    ReadThread(rd);
    return;
  }
  ClsCycle_t c;
  Zero(&c);
  if (!ReadHoleCycle(word, &c)) return;
  ClsCycle_t* r = static_cast<ClsCycle_t*>(Add(rd, CLS_REC_CYCLE));
  if (r != nullptr) std::memcpy(r, &c, sizeof c);
}

void ReadCommand(Reader* rd, const char16_t* major) {
  const char16_t* minor = MinorText(rd, major);
  if (minor[0] == 0) return;
  AddCommand(rd, major, minor);
}

// A statement word and its reader; mustRecord: every form of the statement
// makes a record or sets the document's header, so one that does neither
// could not be read (left out, a move, arc, feed, cycle, set-up, tool-change
// point or frame would be missing from what the file says). TOOL alone names
// nothing when its word has no "/". The words are tested in this order, the
// commonest first. read returns false to end the reading (end of the file
// inside TOOL).
struct Statement {
  const char16_t* word;
  bool mustRecord;
  bool (*read)(Reader* rd, const char16_t* major);
};

template <void (*F)(Reader*)>
bool Plain(Reader* rd, const char16_t*) {
  F(rd);
  return true;
}
template <int32_t Type>
bool Circle(Reader* rd, const char16_t*) {
  ReadCircle(rd, Type);
  return true;
}
template <int32_t Type>
bool Helix(Reader* rd, const char16_t*) {
  ReadHelix(rd, Type);
  return true;
}
template <bool FiveAxis>
bool GotoMulti(Reader* rd, const char16_t*) {
  ReadGotoMulti(rd, FiveAxis);
  return true;
}

const Statement kStatements[] = {
    {u"GOTO", true, Plain<ReadGoto>},
    {u"TOOL", false, [](Reader* rd, const char16_t*) { return ReadToolWord(rd); }},
    {u"CUTTER", true, [](Reader* rd, const char16_t* major) { ReadCutter(rd, major); return true; }},
    {u"MSYS", true, Plain<ReadMsys>},
    {u"RAPID", false, [](Reader* rd, const char16_t*) { Add(rd, CLS_REC_RAPID); return true; }},
    {u"FEDRAT", true, Plain<ReadFedrat>},
    {u"FEDSET", true, Plain<ReadFedset>},
    {u"TLCHPT", true, Plain<ReadTlchpt>},
    {u"STKBOX", true, Plain<ReadStkbox>},
    {u"PAINT", true, Plain<ReadPaint>},
    {u"GOTO4AX", true, GotoMulti<false>},
    {u"GOTO5AX", true, GotoMulti<true>},
    {u"CIRCLE", true, Circle<CLS_REC_CIRCLE>},
    {u"HPARMS", true, Circle<CLS_REC_HPARMS>},
    {u"SPARMS", true, Circle<CLS_REC_SPARMS>},
    {u"ROTABL", false, Plain<ReadRotablText>},
    {u"ROT4AXIS", true, Plain<ReadRot4Axis>},
    {u"ROT5AXIS", true, Plain<ReadRot5Axis>},
    {u"ROTATE", true, Plain<ReadRotate>},
    {u"HELIX", true, Helix<CLS_REC_HELIX>},
    {u"SPIRAL", true, Helix<CLS_REC_SPIRAL>},
    {u"DWELL", true, Plain<ReadDwell>},
    {u"CYCLE", true, Plain<ReadCycle>},
};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// The statement whose word the major word is when compared without case.
const Statement* StatementInAnyCase(const char16_t* major) {
  for (const Statement& s : kStatements) {
    size_t i = 0;
    while (s.word[i] != 0 && Upper(major[i]) == s.word[i]) ++i;
    if (s.word[i] == 0 && major[i] == 0) return &s;
  }
  return nullptr;
}

// Brings a line of `len` characters (its line end included) into the one
// spelling the statements are read in: no line end, no blanks or tabs at its
// ends nor around the delimiter that ends the major word (CL files in the
// wild indent their statements and write "GOTO / 1"), so that every spelling
// of a statement reads as its plain spelling. The major word is the first
// field that holds more than blanks: the delimiters and fields of blanks
// before it go, as a run of delimiters counts as one. So the line starts
// with the major word as the record keeps it, and a written record, whose
// line is that word, "/" and its minor text, reads back as it was. Blanks
// inside the major word and the minor text stay. Returns the new length.
size_t PlainSpelling(char16_t* line, size_t len) {
  while (len > 0 && (IsBlank(line[len - 1]) || line[len - 1] == u'\n' || line[len - 1] == u'\r')) --len;
  line[len] = 0;
  size_t word = 0;
  while (IsBlank(line[word]) || line[word] == u'/' || line[word] == u',') ++word;
  size_t delimiter = word;
  while (line[delimiter] != 0 && line[delimiter] != u'/' && line[delimiter] != u',') ++delimiter;
  const bool plainDelimiter =
      line[delimiter] == 0 || (!IsBlank(line[delimiter + 1]) && !IsBlank(line[delimiter - 1]));
  if (word == 0 && plainDelimiter) return len;  // already plain: the common case
  size_t wordEnd = delimiter;
  while (wordEnd > word && IsBlank(line[wordEnd - 1])) --wordEnd;
  size_t minor = delimiter;
  if (line[delimiter] != 0) {
    minor = delimiter + 1;
    while (IsBlank(line[minor])) ++minor;
  }
  // Shift the pieces left in place: each starts at or after where it goes.
  size_t out = 0;
  for (size_t i = word; i < wordEnd; ++i) line[out++] = line[i];
  if (line[delimiter] != 0) {
    line[out++] = line[delimiter];
    for (size_t i = minor; i < len; ++i) line[out++] = line[i];
  }
  line[out] = 0;
  return out;
}

// One statement; false ends the reading (end of the file inside TOOL).
// *statement: the statement read, null for a command.
bool ReadStatement(Reader* rd, const Statement** statement) {
  *statement = nullptr;
  const size_t len = PlainSpelling(rd->line, rd->length);
  std::memcpy(rd->copy, rd->line, (len + 1) * sizeof(char16_t));
  const char16_t* major = UStrTokenize(rd->line, u"/,");
  if (major == nullptr) return true;
  for (const Statement& s : kStatements) {
    if (Is(major, s.word)) {
      *statement = &s;
      return s.read(rd, major);
    }
  }
  if (const Statement* s = StatementInAnyCase(major)) {
    // Statement words are upper case; read as a command, the line would
    // be a post word the poster does not know and the move or tool it
    // gives would be lost with a warning only.
    char word[16];
    size_t i = 0;
    for (; s->word[i] != 0 && i + 1 < sizeof word; ++i) word[i] = static_cast<char>(s->word[i]);
    word[i] = 0;
    std::snprintf(rd->whyText, sizeof rd->whyText, "statement words are upper case (%s)", word);
    rd->why = rd->whyText;
    rd->forced = true;
    return true;
  }
  if (UStrLength(major) >= static_cast<size_t>(kClsWordCapacity) && IsBlank(major[kClsWordCapacity - 2])) {
    // The record keeps what fits of a longer word. Cut beside a blank, the
    // word would be written with the blank at its end and read back without
    // it, as another word, perhaps one the poster acts on ("LOADTL" and
    // blanks before more of a long word).
    std::snprintf(rd->whyText, sizeof rd->whyText, "the major word is longer than %d characters",
                  kClsWordCapacity - 1);
    rd->why = rd->whyText;
    rd->forced = true;
    return true;
  }
  ReadCommand(rd, major);
  return true;
}

// Reads the next line into rd->line, CR LF and LF ending it (the line end is
// kept as one LF). A line of more than kClsTextLineMax characters is passed
// over to its end, in constant memory, and *overlong set. False at the end
// of the file (or a read error) before any byte.
bool ReadLine(Reader* rd, bool* overlong) {
  FILE* f = rd->file;
  size_t count = 0;
  bool any = false;
  *overlong = false;
  for (;;) {
    int ch = getc_unlocked(f);
    if (ch == EOF) break;
    any = true;
    if (ch == '\r') {
      const int next = getc_unlocked(f);
      if (next == '\n') {
        ch = '\n';
      } else if (next != EOF) {
        std::ungetc(next, f);
      }
    }
    if (ch == '\n') {
      ++rd->lineNumber;
      if (!*overlong) rd->line[count++] = u'\n';
      break;
    }
    if (count < static_cast<size_t>(kClsTextLineMax)) {
      rd->line[count++] = static_cast<char16_t>(static_cast<unsigned char>(ch));
    } else {
      *overlong = true;
    }
  }
  rd->line[count] = 0;
  rd->length = count;
  return any;
}

// The UTF-8 byte-order mark some editors put before the first line: each of
// its bytes is one character of the line.
void SkipByteOrderMark(Reader* rd) {
  char16_t* line = rd->line;
  if (rd->length >= 3 && line[0] == 0xEF && line[1] == 0xBB && line[2] == 0xBF) {
    rd->length -= 3;
    std::memmove(line, line + 3, (rd->length + 1) * sizeof(char16_t));
  }
}

// A line that is no statement: one record that names it and says why.
void AddUnreadableLine(Reader* rd, long line, const char* reason) {
  char text[160];
  std::snprintf(text, sizeof text, "%ld,%s", line, reason);
  char16_t minor[160];
  size_t i = 0;
  for (; text[i] != 0; ++i) minor[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  minor[i] = 0;
  AddCommand(rd, kClsUnreadableLine, minor);
}

}  // namespace

ErrorKind ClsReadText(FILE* file, ClsDocument_t** result) {
  if (file == nullptr || result == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsDocument_t* doc = nullptr;
  ErrorKind rc = ClsCreate(&doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  doc->axes.m[0] = doc->axes.m[4] = doc->axes.m[8] = 1.0;
  // The line buffers are too large for the stack of every caller.
  Reader* rd = static_cast<Reader*>(std::calloc(1, sizeof(Reader)));
  if (rd == nullptr) {
    *result = doc;
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  rd->file = file;
  rd->doc = doc;
  rd->lineNumber = 1;
  // A read error ends the loop like the end of the file: the failing read
  // is not repeated.
  for (;;) {
    const long line = rd->lineNumber;
    bool overlong = false;
    if (rd->rc != ERR_OK || !ReadLine(rd, &overlong)) break;
    if (line == 1) SkipByteOrderMark(rd);
    if (overlong) {
      // Its tail read as statements of their own would post what the file
      // does not say.
      char reason[64];
      std::snprintf(reason, sizeof reason, "the line is longer than %d characters", kClsTextLineMax);
      AddUnreadableLine(rd, line, reason);
      continue;
    }
    const long added = rd->added;
    rd->why = nullptr;
    rd->forced = false;
    const Statement* statement = nullptr;
    if (!ReadStatement(rd, &statement)) break;
    if (rd->rc == ERR_OK && rd->added == added && (rd->forced || (statement != nullptr && statement->mustRecord))) {
      // A move or feed left out would take the tool elsewhere than the file says.
      AddUnreadableLine(rd, line, rd->why != nullptr ? rd->why : "a field is missing or holds no number");
    }
  }
  rc = rd->rc;
  std::free(rd);
  *result = doc;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ClsDocument_t* ClsOpenText(const char16_t* path) {
  if (path == nullptr) return nullptr;
  FILE* f = UStrOpenFile(path, u"r");
  if (f == nullptr) return nullptr;
  ClsDocument_t* doc = nullptr;
  const ErrorKind rc = ClsReadText(f, &doc);
  std::fclose(f);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    ClsDestroy(&doc);
    return nullptr;
  }
  return doc;
}
