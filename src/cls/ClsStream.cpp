#include "cls/ClsStream.h"

#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/bslist.h"
#include "base/stream.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"

namespace {

const char kSrc[] = "src/CLS";

constexpr int32_t kNameBytes8 = 256;
constexpr int32_t kToolNameBytes8 = 32;
constexpr int32_t kStoredCutters = 5;
constexpr int32_t kFedratUnitUnits = 8;
constexpr int32_t kOldCommandMajorUnits = 32;
constexpr int32_t kOldCommandMinorUnits = 129;
constexpr int32_t kReservedDoubles = 5;
constexpr int32_t kReservedInts = 5;
constexpr int32_t kLegacyHparmsInts = 2;
constexpr int32_t kLegacyHparmsDoubles = 7;
constexpr int32_t kLegacyCommandCode = -6;
constexpr int32_t kCycleDoubles = 7;

enum class Layout { kV3, kV2, kV1, kNarrow, kLegacy };

bool Wide(Layout l) { return l == Layout::kV3 || l == Layout::kV2 || l == Layout::kV1; }

bool NoStream(FILE* f) { return f == nullptr && StreamGetOverride() == nullptr; }

// ---- Writing -----------------------------------------------------------------

struct Writer {
  FILE* f;
  bool ok = true;
  void Bytes(const void* p, size_t n) {
    if (ok && StreamWrite(p, 1, n, f) != n) ok = false;
  }
  void I32(int32_t v) { Bytes(&v, 4); }
  void F64(double v) { Bytes(&v, 8); }
  void Point(const Vec3_t& v) {
    F64(v.x);
    F64(v.y);
    F64(v.z);
  }
  // The first n units of a text field: the text, then zeros, so nothing past
  // the terminator is written as it happens to lie in memory.
  void Text(const char16_t* text, int32_t n) {
    char16_t buf[kClsStreamMinorUnits] = {};
    int32_t i = 0;
    for (; text != nullptr && i < n && text[i] != 0; ++i) buf[i] = text[i];
    Bytes(buf, static_cast<size_t>(n) * 2);
  }
  void Direction(int32_t d) {
    const char16_t c = d == -1 ? u'1' : (d == 1 ? u'0' : u'U');
    Bytes(&c, 2);
  }
};

bool IsMotionStart(const CLSToolOp_t* r) {
  if (r->type != CLS_REC_COMMAND || r->payload == nullptr) return false;
  const ClsCommand_t* c = static_cast<const ClsCommand_t*>(r->payload);
  return UStrCompare(c->major, u"MOTION") == 0 && UStrCompare(c->minor, u"START") == 0;
}

void WriteCircle(Writer& w, const ClsCircle_t* c) {
  w.Point(c->centre);
  w.Point(c->axis);
  w.F64(c->radius);
  w.F64(c->extra);
}

void WriteMultiAxis(Writer& w, const ClsGotoMultiAxis_t* g) {
  w.Point(g->point);
  w.I32(g->status);
  w.Point(g->axis);
  w.F64(g->angle1);
  w.Direction(g->direction1);
  w.F64(g->angle2);
  w.Direction(g->direction2);
  w.F64(g->otherAngle1);
  w.F64(g->otherAngle2);
  w.Point(g->solvedPoint);
  w.Point(g->solvedAxis);
  w.I32(g->moveFlags);
  w.I32(g->status);
  for (int i = 0; i < kReservedDoubles; ++i) w.F64(0.0);
  for (int i = 0; i < kReservedInts; ++i) w.I32(0);
}

// Writes a record of the nested-block codes (3, 10, 23, 8); false for others.
bool WriteMoveOrMarker(Writer& w, const CLSToolOp_t* r) {
  if (r->type == CLS_REC_MARKER) {
    w.I32(r->type);
    w.I32(r->marker);
    return true;
  }
  if (r->payload == nullptr) return false;
  switch (r->type) {
    case CLS_REC_GOTO: {
      const ClsGoto_t* g = static_cast<const ClsGoto_t*>(r->payload);
      w.I32(r->type);
      w.Point(g->point);
      w.I32(g->moveFlags);
      w.I32(g->status);
      return true;
    }
    case CLS_REC_GOTO_AXIS: {
      const ClsGotoAxis_t* g = static_cast<const ClsGotoAxis_t*>(r->payload);
      w.I32(r->type);
      w.Point(g->point);
      w.Point(g->axis);
      w.I32(g->moveFlags);
      w.I32(g->status);
      return true;
    }
    case CLS_REC_GOTO_MULTIAXIS:
      w.I32(r->type);
      WriteMultiAxis(w, static_cast<const ClsGotoMultiAxis_t*>(r->payload));
      return true;
    default: return false;
  }
}

ErrorKind WriteNested(Writer& w, const ClsDocument_t* nested);

// Writes one record of the version-3 layout; false when the record is not
// stored.
bool WriteRecord(Writer& w, const CLSToolOp_t* r, ErrorKind* rc) {
  if (WriteMoveOrMarker(w, r)) return true;
  if (r->type == CLS_REC_RAPID) {
    w.I32(r->type);
    return true;
  }
  if (r->payload == nullptr || IsMotionStart(r)) return false;
  switch (r->type) {
    case CLS_REC_FEDRAT: {
      const ClsFedrat_t* f = static_cast<const ClsFedrat_t*>(r->payload);
      w.I32(r->type);
      w.F64(f->value);
      w.Text(f->unit, kFedratUnitUnits);
      return true;
    }
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS:
      w.I32(r->type);
      WriteCircle(w, static_cast<const ClsCircle_t*>(r->payload));
      return true;
    case CLS_REC_PAINT: {
      const ClsPaint_t* p = static_cast<const ClsPaint_t*>(r->payload);
      w.I32(r->type);
      w.Text(p->word, kClsWordCapacity);
      w.I32(p->value);
      w.Text(p->text, kClsPaintTextCapacity);
      return true;
    }
    case CLS_REC_COMMAND: {
      const ClsCommand_t* c = static_cast<const ClsCommand_t*>(r->payload);
      w.I32(r->type);
      w.Text(c->minor, kClsStreamMinorUnits);
      w.Text(c->major, kClsWordCapacity);
      return true;
    }
    case CLS_REC_CYCLE: {
      const ClsCycle_t* c = static_cast<const ClsCycle_t*>(r->payload);
      w.I32(r->type);
      w.I32(c->code);
      w.I32(c->variant);
      w.I32(c->tapKind);
      for (double v : {c->depth, c->tpi, c->feed, c->clearance, c->increment, c->dwell, c->orient}) w.F64(v);
      const ErrorKind n = WriteNested(w, c->nested);
      if (n != ERR_OK) *rc = n;
      return true;
    }
    case CLS_REC_ROTABL: {
      const ClsRotabl_t* t = static_cast<const ClsRotabl_t*>(r->payload);
      w.I32(r->type);
      w.I32(t->axis);
      w.Point(t->point);
      w.I32(t->absolute);
      w.F64(t->angle);
      return true;
    }
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL: {
      const ClsHelix_t* h = static_cast<const ClsHelix_t*>(r->payload);
      w.I32(r->type);
      w.F64(h->lead);
      w.F64(h->total);
      return true;
    }
    case CLS_REC_ROTAXIS: {
      const ClsRotAxis_t* a = static_cast<const ClsRotAxis_t*>(r->payload);
      w.I32(r->type);
      w.Text(a->primaryName, kClsShortWordCapacity);
      w.F64(a->primaryAngle);
      w.Text(a->primaryDirection, kClsShortWordCapacity);
      w.Text(a->secondaryName, kClsShortWordCapacity);
      w.F64(a->secondaryAngle);
      w.Text(a->secondaryDirection, kClsShortWordCapacity);
      w.I32(a->status);
      return true;
    }
    case CLS_REC_FEED_CHANGE:
      w.I32(r->type);
      w.F64(static_cast<const ClsFeedChange_t*>(r->payload)->factor);
      return true;
    default: return false;
  }
}

// Writes a count placeholder, the records through emit, and patches the
// count in place.
template <typename Emit>
ErrorKind WriteCounted(Writer& w, const ClsDocument_t* doc, Emit emit) {
  const int32_t at = StreamTell(w.f);
  if (at < 0) return ERR_WRITE;
  w.I32(0);
  int32_t count = 0;
  ErrorKind rc = ERR_OK;
  if (doc != nullptr && doc->records != nullptr) {
    const CLSToolOp_t* r = doc->records;
    do {
      if (emit(r, &rc)) ++count;
      if (!w.ok || rc != ERR_OK) return rc != ERR_OK ? rc : ERR_WRITE;
      r = ClsNext(r);
    } while (r != doc->records);
  }
  if (!w.ok) return ERR_WRITE;
  const int32_t end = StreamTell(w.f);
  if (end < 0 || StreamSeek(w.f, at, SEEK_SET) != 0) return ERR_WRITE;
  w.I32(count);
  if (!w.ok || StreamSeek(w.f, end, SEEK_SET) != 0) return ERR_WRITE;
  return ERR_OK;
}

ErrorKind WriteNested(Writer& w, const ClsDocument_t* nested) {
  if (nested == nullptr) {
    w.I32(0);
    return w.ok ? ERR_OK : ERR_WRITE;
  }
  return WriteCounted(w, nested, [&w](const CLSToolOp_t* r, ErrorKind*) { return WriteMoveOrMarker(w, r); });
}

// ---- Reading -----------------------------------------------------------------

struct Reader {
  FILE* f;
  bool ok = true;
  void Bytes(void* p, size_t n) {
    if (!ok) return;
    if (StreamRead(p, 1, n, f) != n) {
      ok = false;
      std::memset(p, 0, n);
    }
  }
  int32_t I32() {
    int32_t v = 0;
    Bytes(&v, 4);
    return v;
  }
  double F64() {
    double v = 0.0;
    Bytes(&v, 8);
    return v;
  }
  Vec3_t Point() {
    Vec3_t v;
    v.x = F64();
    v.y = F64();
    v.z = F64();
    return v;
  }
  // n stored units into a field of cap units, ended inside the field.
  void Text(char16_t* field, int32_t n, int32_t cap) {
    char16_t buf[kClsMinorCapacity] = {};
    Bytes(buf, static_cast<size_t>(n) * 2);
    const int32_t keep = n < cap ? n : cap - 1;
    std::memcpy(field, buf, static_cast<size_t>(keep) * 2);
    field[keep] = 0;
  }
  // n stored bytes of Windows-1252 text into a field of cap units.
  void Narrow(char16_t* field, int32_t n, int32_t cap) {
    char buf[kNameBytes8] = {};
    Bytes(buf, static_cast<size_t>(n));
    UStrFromAnsiN(buf, n, field, cap);
    field[cap - 1] = 0;
  }
  int32_t Direction() {
    char16_t c = 0;
    Bytes(&c, 2);
    return c == u'1' ? -1 : (c == u'0' ? 1 : 0);
  }
  // A counted 8-bit text: read whole, the first cap - 1 bytes kept.
  void Counted(char16_t* field, int32_t cap) {
    const int32_t n = I32();
    if (!ok) return;
    if (n < 0) {
      ok = false;
      return;
    }
    char kept[kClsMinorCapacity] = {};
    char chunk[256];
    int32_t done = 0;
    while (ok && done < n) {
      const int32_t step = n - done < 256 ? n - done : 256;
      Bytes(chunk, static_cast<size_t>(step));
      for (int32_t i = 0; i < step; ++i)
        if (done + i < cap - 1) kept[done + i] = chunk[i];
      done += step;
    }
    UStrFromAnsiN(kept, cap - 1, field, cap);
  }
};

bool StartsMotion(int32_t code) {
  switch (code) {
    case CLS_REC_GOTO:
    case CLS_REC_CIRCLE:
    case CLS_REC_GOTO_AXIS:
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS:
    case CLS_REC_GOTO_MULTIAXIS:
    case CLS_REC_PAINT: return true;
    default: return false;
  }
}

// Whether the layout stores records of the code.
bool InLayout(Layout l, int32_t code, bool nested) {
  if (nested)
    return code == CLS_REC_GOTO || code == CLS_REC_GOTO_AXIS || code == CLS_REC_GOTO_MULTIAXIS ||
           code == CLS_REC_MARKER;
  switch (code) {
    case CLS_REC_RAPID:
    case CLS_REC_FEDRAT:
    case CLS_REC_GOTO:
    case CLS_REC_CIRCLE:
    case CLS_REC_PAINT:
    case CLS_REC_COMMAND:
    case CLS_REC_CYCLE:
    case CLS_REC_MARKER:
    case CLS_REC_ROTABL:
    case CLS_REC_GOTO_AXIS:
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL:
    case CLS_REC_HPARMS: return true;
    case CLS_REC_SPARMS: return l != Layout::kLegacy;
    case CLS_REC_FEED_CHANGE: return true;
    case CLS_REC_ROTAXIS: return l == Layout::kV3;
    case CLS_REC_GOTO_MULTIAXIS: return Wide(l);
    case CLS_REC_DWELL:
    case kLegacyCommandCode: return l == Layout::kLegacy;
    default: return false;
  }
}

// The record type a stored code becomes; 0 for an entry that makes none.
int32_t RecordTypeOf(Layout l, int32_t code) {
  if (code == CLS_REC_PAINT) return l == Layout::kLegacy ? CLS_REC_PAINT : CLS_REC_MARKER;
  if (code == CLS_REC_HPARMS && l == Layout::kLegacy) return 0;
  if (code == kLegacyCommandCode) return CLS_REC_COMMAND;
  return code;
}

ErrorKind ReadNestedDoc(Reader& rd, const ClsDocument_t* owner, ClsDocument_t** out);

// The fields of one stored entry into the new record r (null for an entry
// that makes no record).
ErrorKind ReadFields(Reader& rd, Layout l, bool nested, int32_t code, CLSToolOp_t* r, ClsDocument_t* doc) {
  const Layout v = nested ? Layout::kV3 : l;
  const bool v1Like = v == Layout::kV1 || v == Layout::kNarrow || v == Layout::kLegacy;
  switch (code) {
    case CLS_REC_RAPID: break;
    case CLS_REC_FEDRAT: {
      ClsFedrat_t* f = static_cast<ClsFedrat_t*>(r->payload);
      f->value = rd.F64();
      if (Wide(v))
        rd.Text(f->unit, kFedratUnitUnits, kClsUnitCapacity);
      else
        rd.Narrow(f->unit, kFedratUnitUnits, kFedratUnitUnits);
      break;
    }
    case CLS_REC_GOTO: {
      ClsGoto_t* g = static_cast<ClsGoto_t*>(r->payload);
      g->point = rd.Point();
      if (v != Layout::kV1 && !v1Like) {
        g->moveFlags = rd.I32();
        g->status = rd.I32();
      }
      break;
    }
    case CLS_REC_CIRCLE:
    case CLS_REC_SPARMS: {
      ClsCircle_t* c = static_cast<ClsCircle_t*>(r->payload);
      c->centre = rd.Point();
      c->axis = rd.Point();
      c->radius = rd.F64();
      c->extra = rd.F64();
      break;
    }
    case CLS_REC_HPARMS: {
      if (v == Layout::kLegacy) {
        for (int i = 0; i < kLegacyHparmsInts; ++i) rd.I32();
        for (int i = 0; i < kLegacyHparmsDoubles; ++i) rd.F64();
        break;
      }
      ClsCircle_t* c = static_cast<ClsCircle_t*>(r->payload);
      c->centre = rd.Point();
      c->axis = rd.Point();
      c->radius = rd.F64();
      c->extra = rd.F64();
      break;
    }
    case CLS_REC_PAINT: {
      ClsPaint_t p{};
      if (Wide(v)) {
        rd.Text(p.word, kClsWordCapacity, kClsWordCapacity);
        p.value = rd.I32();
        rd.Text(p.text, kClsPaintTextCapacity, kClsPaintTextCapacity);
      } else {
        rd.Narrow(p.word, kClsWordCapacity, kClsWordCapacity);
        p.value = rd.I32();
        rd.Narrow(p.text, kClsPaintTextCapacity, kClsPaintTextCapacity);
      }
      if (r->type == CLS_REC_PAINT)
        *static_cast<ClsPaint_t*>(r->payload) = p;
      else
        r->marker = ClsMarkerFromMoveKind(ClsMoveKindFromColor(p.value));
      break;
    }
    case CLS_REC_COMMAND:
    case kLegacyCommandCode: {
      char16_t major[kClsWordCapacity] = {};
      char16_t minor[kClsMinorCapacity] = {};
      if (code == kLegacyCommandCode) {
        rd.Counted(major, kClsWordCapacity);
        rd.Counted(minor, kClsMinorCapacity);
      } else if (v == Layout::kV3) {
        rd.Text(minor, kClsStreamMinorUnits, kClsMinorCapacity);
        rd.Text(major, kClsWordCapacity, kClsWordCapacity);
      } else if (Wide(v)) {
        rd.Text(major, kOldCommandMajorUnits, kClsWordCapacity);
        rd.Text(minor, kOldCommandMinorUnits, kClsMinorCapacity);
      } else {
        rd.Narrow(major, kOldCommandMajorUnits, kClsWordCapacity);
        rd.Narrow(minor, kOldCommandMinorUnits, kOldCommandMinorUnits + 1);
      }
      if (!rd.ok) return ERR_READ;
      const ErrorKind rc = ClsSetCommandTexts(static_cast<ClsCommand_t*>(r->payload), major, minor);
      if (rc != ERR_OK) return rc;
      break;
    }
    case CLS_REC_CYCLE: {
      ClsCycle_t* c = static_cast<ClsCycle_t*>(r->payload);
      c->code = rd.I32();
      c->variant = rd.I32();
      if (v == Layout::kV3) c->tapKind = rd.I32();
      double* fields[kCycleDoubles] = {&c->depth, &c->tpi, &c->feed, &c->clearance, &c->increment, &c->dwell,
                                       &c->orient};
      for (double* f : fields) *f = rd.F64();
      // The stream keeps no on-flag: a stored hole cycle is on.
      c->onFlag = c->code != 0 ? 1 : 0;
      if (!rd.ok) return ERR_READ;
      if (v == Layout::kV3 || v == Layout::kV2) {
        const ErrorKind rc = ReadNestedDoc(rd, doc, &c->nested);
        if (rc != ERR_OK) return rc;
      }
      break;
    }
    case CLS_REC_MARKER: r->marker = rd.I32(); break;
    case CLS_REC_ROTABL: {
      ClsRotabl_t* t = static_cast<ClsRotabl_t*>(r->payload);
      t->axis = rd.I32();
      t->point = rd.Point();
      t->absolute = rd.I32();
      t->angle = rd.F64();
      break;
    }
    case CLS_REC_GOTO_AXIS: {
      ClsGotoAxis_t* g = static_cast<ClsGotoAxis_t*>(r->payload);
      g->point = rd.Point();
      g->axis = rd.Point();
      if (v != Layout::kV1 && !v1Like) {
        g->moveFlags = rd.I32();
        g->status = rd.I32();
      }
      break;
    }
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL: {
      ClsHelix_t* h = static_cast<ClsHelix_t*>(r->payload);
      h->lead = rd.F64();
      h->total = rd.F64();
      break;
    }
    case CLS_REC_ROTAXIS: {
      if (r->payload == nullptr) return ERR_NO_MEMORY;
      ClsRotAxis_t* a = static_cast<ClsRotAxis_t*>(r->payload);
      rd.Text(a->primaryName, kClsShortWordCapacity, kClsShortWordCapacity);
      a->primaryAngle = rd.F64();
      rd.Text(a->primaryDirection, kClsShortWordCapacity, kClsShortWordCapacity);
      rd.Text(a->secondaryName, kClsShortWordCapacity, kClsShortWordCapacity);
      a->secondaryAngle = rd.F64();
      rd.Text(a->secondaryDirection, kClsShortWordCapacity, kClsShortWordCapacity);
      a->status = rd.I32();
      // The stream keeps no flag: a named second axis is one.
      a->secondary = a->secondaryName[0] != 0 ? 1 : 0;
      break;
    }
    case CLS_REC_GOTO_MULTIAXIS: {
      ClsGotoMultiAxis_t* g = static_cast<ClsGotoMultiAxis_t*>(r->payload);
      g->point = rd.Point();
      g->status = rd.I32();
      g->axis = rd.Point();
      g->angle1 = rd.F64();
      g->direction1 = rd.Direction();
      g->angle2 = rd.F64();
      g->direction2 = rd.Direction();
      g->otherAngle1 = rd.F64();
      g->otherAngle2 = rd.F64();
      g->solvedPoint = rd.Point();
      g->solvedAxis = rd.Point();
      if (v != Layout::kV1) {
        g->moveFlags = rd.I32();
        g->status = rd.I32();
      }
      for (int i = 0; i < kReservedDoubles; ++i) rd.F64();
      for (int i = 0; i < kReservedInts; ++i) rd.I32();
      break;
    }
    case CLS_REC_DWELL: static_cast<ClsDwell_t*>(r->payload)->time = rd.F64(); break;
    case CLS_REC_FEED_CHANGE: static_cast<ClsFeedChange_t*>(r->payload)->factor = rd.F64(); break;
    default: return ERR_READ;
  }
  return rd.ok ? ERR_OK : ERR_READ;
}

// Reads count records into doc. Top-level reads put one MOTION/START
// command before the first motion.
ErrorKind ReadRecords(Reader& rd, Layout l, bool nested, ClsDocument_t* doc) {
  const int32_t count = rd.I32();
  if (!rd.ok || count < 0) return ERR_READ;
  bool started = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t code = rd.I32();
    if (!rd.ok || !InLayout(l, code, nested)) return ERR_READ;
    const int32_t type = RecordTypeOf(l, code);
    if (!nested && !started && type != 0 && StartsMotion(code)) {
      started = true;
      const ErrorKind rc = ClsAddCommand(u"MOTION", u"START", doc);
      if (rc != ERR_OK) return rc;
    }
    CLSToolOp_t* r = nullptr;
    if (type != 0) {
      const ErrorKind rc = ClsNewRecord(type, doc, &r);
      if (rc != ERR_OK) return rc;
    }
    const ErrorKind rc = ReadFields(rd, l, nested, code, r, doc);
    if (r != nullptr) {
      // Appended before the check, so a failure releases it with the rest.
      BsListAppendTyped(r, &doc->records);
    }
    if (rc != ERR_OK) return rc;
  }
  return ERR_OK;
}

ErrorKind ReadNestedDoc(Reader& rd, const ClsDocument_t* owner, ClsDocument_t** out) {
  ClsDocument_t* nested = nullptr;
  // Peek the count: zero makes no document.
  const int32_t count = rd.I32();
  if (!rd.ok || count < 0) return ERR_READ;
  if (count == 0) {
    *out = nullptr;
    return ERR_OK;
  }
  ErrorKind rc = ClsCreate(&nested);
  if (rc != ERR_OK) return rc;
  if (owner != nullptr) {
    nested->origin = owner->origin;
    nested->axes = owner->axes;
  }
  for (int32_t i = 0; i < count && rc == ERR_OK; ++i) {
    const int32_t code = rd.I32();
    if (!rd.ok || !InLayout(Layout::kV3, code, true)) {
      rc = ERR_READ;
      break;
    }
    CLSToolOp_t* r = nullptr;
    rc = ClsNewRecord(code, nested, &r);
    if (rc != ERR_OK) break;
    rc = ReadFields(rd, Layout::kV3, true, code, r, nested);
    BsListAppendTyped(r, &nested->records);
  }
  if (rc != ERR_OK) {
    ClsDestroy(&nested);
    return rc;
  }
  *out = nested;
  return ERR_OK;
}

ErrorKind ReadDocument(FILE* f, Layout l, ClsDocument_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (NoStream(f)) return ERR_OK;
  ClsDocument_t* doc = static_cast<ClsDocument_t*>(std::calloc(1, sizeof(ClsDocument_t)));
  if (doc == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  Reader rd{f};
  doc->id = rd.I32();
  doc->stamp = rd.I32();
  if (Wide(l))
    rd.Text(doc->name, kClsNameCapacity, kClsNameCapacity);
  else
    rd.Narrow(doc->name, kNameBytes8, kClsNameCapacity);
  doc->origin = rd.Point();
  for (double& m : doc->axes.m) m = rd.F64();
  if (Wide(l))
    rd.Text(doc->toolName, kClsToolNameCapacity, kClsToolNameCapacity);
  else
    rd.Narrow(doc->toolName, kToolNameBytes8, kClsToolNameCapacity);
  for (int i = 0; i < kStoredCutters; ++i) doc->cutter[i] = rd.F64();
  ErrorKind rc = rd.ok ? ReadRecords(rd, l, false, doc) : ERR_READ;
  if (rc != ERR_OK) {
    ClsDestroy(&doc);
    return ErrorFail(rc, kSrc);
  }
  *out = doc;
  return ERR_OK;
}

}  // namespace

ErrorKind ClsWriteStream(const ClsDocument_t* doc, FILE* stream) {
  if (doc == nullptr || NoStream(stream)) return ERR_OK;
  Writer w{stream};
  w.I32(doc->id);
  w.I32(doc->stamp);
  w.Text(doc->name, kClsNameCapacity);
  w.Point(doc->origin);
  for (double m : doc->axes.m) w.F64(m);
  w.Text(doc->toolName, kClsToolNameCapacity);
  for (int i = 0; i < kStoredCutters; ++i) w.F64(doc->cutter[i]);
  if (!w.ok) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc =
      WriteCounted(w, doc, [&w](const CLSToolOp_t* r, ErrorKind* err) { return WriteRecord(w, r, err); });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsWriteStreamCycle(FILE* stream, const ClsDocument_t* nested) {
  Writer w{stream};
  const ErrorKind rc = WriteNested(w, nested);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsReadStream(FILE* stream, int32_t version, ClsDocument_t** out) {
  ErrorKind rc = ERR_OK;
  if (version == 3)
    rc = ClsReadStreamV3(stream, out);
  else if (version == 2)
    rc = ClsReadStreamV2(stream, out);
  else
    rc = ClsReadStreamV1(stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsReadStreamV3(FILE* stream, ClsDocument_t** out) { return ReadDocument(stream, Layout::kV3, out); }
ErrorKind ClsReadStreamV2(FILE* stream, ClsDocument_t** out) { return ReadDocument(stream, Layout::kV2, out); }
ErrorKind ClsReadStreamV1(FILE* stream, ClsDocument_t** out) { return ReadDocument(stream, Layout::kV1, out); }
ErrorKind ClsReadStreamNarrow(FILE* stream, ClsDocument_t** out) {
  return ReadDocument(stream, Layout::kNarrow, out);
}
ErrorKind ClsReadStreamNarrowRaw(FILE* stream, ClsDocument_t** out) {
  return ReadDocument(stream, Layout::kNarrow, out);
}
ErrorKind ClsReadStreamLegacy(FILE* stream, ClsDocument_t** out) {
  return ReadDocument(stream, Layout::kLegacy, out);
}

ErrorKind ClsReadStreamCycle(FILE* stream, const ClsDocument_t* owner, ClsDocument_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reader rd{stream};
  ClsDocument_t* nested = nullptr;
  const ErrorKind rc = ReadNestedDoc(rd, owner, &nested);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = nested;
  return ERR_OK;
}
