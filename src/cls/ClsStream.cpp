/*
 * Stores CL documents in a binary stream and reads them back from the current layout and four
 * older ones. A document is a header, a record count and the records, each a type code followed by
 * its fields; a cycle record can carry a nested block of moves and markers built the same way.
 * Field tables with version limits describe the bytes, so one set of tables serves the writer,
 * which knows only the newest layout, and the readers of all five. Reader and writer must stay in
 * step: the writer leaves out the MOTION/START command, and the reader puts it back before the
 * first motion.
 */
#include "cls/ClsStream.h"

#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/bslist.h"
#include "base/record.h"
#include "base/stream.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"

namespace {

const char kSrc[] = "src/CLS";

constexpr int32_t kNameBytes8 = 256;
constexpr int32_t kToolNameBytes8 = 32;
// Only the first five cutter values are in the stream; a new document's memory is zeroed, so any
// further ones read back as zero.
constexpr int32_t kStoredCutters = 5;
constexpr int32_t kFedratUnitUnits = 8;
constexpr int32_t kOldCommandMajorUnits = 32;
constexpr int32_t kOldCommandMinorUnits = 129;
constexpr int32_t kReservedDoubles = 5;
constexpr int32_t kReservedInts = 5;
constexpr int32_t kLegacyHparmsInts = 2;
constexpr int32_t kLegacyHparmsDoubles = 7;
// This code occurs in the legacy layout only and becomes an ordinary COMMAND record on reading.
constexpr int32_t kLegacyCommandCode = -6;
// A counted text of the legacy layout is read whole, however long, and cut
// to its field; its length is only checked not to be negative.
constexpr int32_t kCountedTextLimit = INT32_MAX;

// Newest first. The three V layouts are wide, the other two hold 8-bit texts; InLayout and the
// field tables decide what else differs.
enum class Layout { kV3, kV2, kV1, kNarrow, kLegacy };

bool Wide(Layout l) { return l == Layout::kV3 || l == Layout::kV2 || l == Layout::kV1; }

// The layouts as versions of the field tables, oldest first: the 8-bit
// layouts store their texts as bytes, the wide ones as UTF-16 units.
constexpr double kLegacyVersion = 1.0;
// These numbers only order the layouts for the field tables. They aren't the version passed to
// ClsReadStream: stream version 3 is 5.0 here, and version 1 is 3.0.
constexpr double kNarrowVersion = 2.0;
constexpr double kV1Version = 3.0;
constexpr double kV2Version = 4.0;
constexpr double kV3Version = 5.0;

double VersionOf(Layout l) {
  switch (l) {
    case Layout::kLegacy: return kLegacyVersion;
    case Layout::kNarrow: return kNarrowVersion;
    case Layout::kV1: return kV1Version;
    case Layout::kV2: return kV2Version;
    default: return kV3Version;
  }
}

// A null FILE pointer is still usable while a stream override is set, so both have to be missing
// before there is nothing to read or write.
bool NoStream(FILE* f) { return f == nullptr && StreamGetOverride() == nullptr; }

// ---- Field tables ------------------------------------------------------------------

constexpr double kWide = kV1Version;

// The field count is deduced from the array, so a field added to a table can't be left out of its
// descriptor.
template <size_t N>
constexpr RecordDesc_t Desc(const char* name, const RecordField_t (&fields)[N], size_t size) {
  return RecordDesc_t{name, fields, static_cast<int32_t>(N), static_cast<uint32_t>(size)};
}

using Doc = ClsDocument_t;
// The order of the entries is the order of the bytes. Each text appears twice, as UTF-16 from
// kWide and as bytes until kWide, so exactly one of the pair applies to a given layout.
constexpr RecordField_t kHeaderFields[] = {
    RECORD_I32(Doc, id),
    RECORD_I32(Doc, stamp),
    RECORD_TEXT16(Doc, name, kClsNameCapacity).From(kWide),
    RECORD_TEXT8(Doc, name, kNameBytes8).Until(kWide),
    RECORD_F64(Doc, origin),
    RECORD_F64(Doc, axes),
    RECORD_TEXT16(Doc, toolName, kClsToolNameCapacity).From(kWide),
    RECORD_TEXT8(Doc, toolName, kToolNameBytes8).Until(kWide),
    RecordF64("cutter", offsetof(Doc, cutter), kStoredCutters * sizeof(double), kStoredCutters),
};
constexpr RecordDesc_t kHeaderDesc = Desc("ClsDocument_t", kHeaderFields, sizeof(Doc));
// The tables are checked while compiling, so a malformed one stops the build rather than a read.
static_assert(RecordDescValid(kHeaderDesc));

constexpr RecordField_t kFedratFields[] = {
    RECORD_F64(ClsFedrat_t, value),
    RECORD_TEXT16(ClsFedrat_t, unit, kFedratUnitUnits).From(kWide),
    RECORD_TEXT8(ClsFedrat_t, unit, kFedratUnitUnits).Until(kWide).Keep(kFedratUnitUnits),
};
constexpr RecordDesc_t kFedratDesc = Desc("ClsFedrat_t", kFedratFields, sizeof(ClsFedrat_t));
static_assert(RecordDescValid(kFedratDesc));

// The V1, narrow and legacy layouts hold the point alone. For them the move flags and the status
// keep whatever values the new record was given.
constexpr RecordField_t kGotoFields[] = {
    RECORD_F64(ClsGoto_t, point),
    RECORD_I32(ClsGoto_t, moveFlags).From(kV2Version),
    RECORD_I32(ClsGoto_t, status).From(kV2Version),
};
constexpr RecordDesc_t kGotoDesc = Desc("ClsGoto_t", kGotoFields, sizeof(ClsGoto_t));
static_assert(RecordDescValid(kGotoDesc));

constexpr RecordField_t kCircleFields[] = {
    RECORD_F64(ClsCircle_t, centre),
    RECORD_F64(ClsCircle_t, axis),
    RECORD_F64(ClsCircle_t, radius),
    RECORD_F64(ClsCircle_t, extra),
};
constexpr RecordDesc_t kCircleDesc = Desc("ClsCircle_t", kCircleFields, sizeof(ClsCircle_t));
static_assert(RecordDescValid(kCircleDesc));

// The legacy layout's HPARMS entry: read and dropped.
constexpr RecordField_t kLegacyHparmsFields[] = {
    RecordReserved("values", kLegacyHparmsInts * 4 + kLegacyHparmsDoubles * 8),
};
// The size is that of ClsCircle_t because ReadFields passes a throwaway one as the target. The
// reserved field covers 2 * 4 + 7 * 8 = 64 bytes of the stream, and none of them reach a record.
constexpr RecordDesc_t kLegacyHparmsDesc = Desc("legacy HPARMS", kLegacyHparmsFields, sizeof(ClsCircle_t));
static_assert(RecordDescValid(kLegacyHparmsDesc));

// A table for reading old layouts as well as writing: outside the legacy layout a stored PAINT
// comes back as a MARKER, made from the colour value.
constexpr RecordField_t kPaintFields[] = {
    RECORD_TEXT16(ClsPaint_t, word, kClsWordCapacity).From(kWide),
    RECORD_TEXT8(ClsPaint_t, word, kClsWordCapacity).Until(kWide),
    RECORD_I32(ClsPaint_t, value),
    RECORD_TEXT16(ClsPaint_t, text, kClsPaintTextCapacity).From(kWide),
    RECORD_TEXT8(ClsPaint_t, text, kClsPaintTextCapacity).Until(kWide),
};
constexpr RecordDesc_t kPaintDesc = Desc("ClsPaint_t", kPaintFields, sizeof(ClsPaint_t));
static_assert(RecordDescValid(kPaintDesc));

// A command's texts as stored; the record keeps them through
// ClsSetCommandTexts.
struct CommandTexts {
  char16_t major[kClsWordCapacity];
  char16_t minor[kClsMinorCapacity];
};
// The order of the two texts depends on the layout. V3 has the minor text first, in its longer
// form, and then the major; the older layouts have the major first. Moving the entries would
// change the stored bytes.
constexpr RecordField_t kCommandFields[] = {
    RECORD_TEXT16(CommandTexts, minor, kClsStreamMinorUnits).From(kV3Version),
    RECORD_TEXT16(CommandTexts, major, kOldCommandMajorUnits).From(kWide),
    RECORD_TEXT16(CommandTexts, minor, kOldCommandMinorUnits).From(kWide).Until(kV3Version),
    RECORD_TEXT8(CommandTexts, major, kOldCommandMajorUnits).Until(kWide),
    RECORD_TEXT8(CommandTexts, minor, kOldCommandMinorUnits).Until(kWide).Keep(kOldCommandMinorUnits + 1),
};
constexpr RecordDesc_t kCommandDesc = Desc("command texts", kCommandFields, sizeof(CommandTexts));
static_assert(RecordDescValid(kCommandDesc));
// The major text's stored width is fixed by existing streams, while the buffer follows
// kClsWordCapacity. If that capacity is changed, the build stops here instead of the two drifting
// apart.
static_assert(kOldCommandMajorUnits == kClsWordCapacity);

constexpr RecordField_t kLegacyCommandFields[] = {
    RecordCounted8("major", offsetof(CommandTexts, major), sizeof(CommandTexts::major), kCountedTextLimit),
    RecordCounted8("minor", offsetof(CommandTexts, minor), sizeof(CommandTexts::minor), kCountedTextLimit),
};
constexpr RecordDesc_t kLegacyCommandDesc = Desc("legacy command texts", kLegacyCommandFields, sizeof(CommandTexts));
static_assert(RecordDescValid(kLegacyCommandDesc));

// tapKind sits between the integers and the doubles and is present in V3 only, so a V2 cycle is
// four bytes shorter. The nested block isn't part of the table; it follows these fields and is
// handled by WriteNested and ReadNestedDoc.
constexpr RecordField_t kCycleFields[] = {
    RECORD_I32(ClsCycle_t, code),      RECORD_I32(ClsCycle_t, variant),
    RECORD_I32(ClsCycle_t, tapKind).From(kV3Version),
    RECORD_F64(ClsCycle_t, depth),     RECORD_F64(ClsCycle_t, tpi),
    RECORD_F64(ClsCycle_t, feed),      RECORD_F64(ClsCycle_t, clearance),
    RECORD_F64(ClsCycle_t, increment), RECORD_F64(ClsCycle_t, dwell),
    RECORD_F64(ClsCycle_t, orient),
};
constexpr RecordDesc_t kCycleDesc = Desc("ClsCycle_t", kCycleFields, sizeof(ClsCycle_t));
static_assert(RecordDescValid(kCycleDesc));

// A MARKER keeps its code in the record itself, not in a payload.
struct MarkerCode {
  int32_t marker;
};
constexpr RecordField_t kMarkerFields[] = {RECORD_I32(MarkerCode, marker)};
constexpr RecordDesc_t kMarkerDesc = Desc("marker", kMarkerFields, sizeof(MarkerCode));
static_assert(RecordDescValid(kMarkerDesc));

constexpr RecordField_t kRotablFields[] = {
    RECORD_I32(ClsRotabl_t, axis),
    RECORD_F64(ClsRotabl_t, point),
    RECORD_I32(ClsRotabl_t, absolute),
    RECORD_F64(ClsRotabl_t, angle),
};
constexpr RecordDesc_t kRotablDesc = Desc("ClsRotabl_t", kRotablFields, sizeof(ClsRotabl_t));
static_assert(RecordDescValid(kRotablDesc));

// The same rule as for GOTO: flags and status are stored from the V2 layout on.
constexpr RecordField_t kGotoAxisFields[] = {
    RECORD_F64(ClsGotoAxis_t, point),
    RECORD_F64(ClsGotoAxis_t, axis),
    RECORD_I32(ClsGotoAxis_t, moveFlags).From(kV2Version),
    RECORD_I32(ClsGotoAxis_t, status).From(kV2Version),
};
constexpr RecordDesc_t kGotoAxisDesc = Desc("ClsGotoAxis_t", kGotoAxisFields, sizeof(ClsGotoAxis_t));
static_assert(RecordDescValid(kGotoAxisDesc));

constexpr RecordField_t kHelixFields[] = {RECORD_F64(ClsHelix_t, lead), RECORD_F64(ClsHelix_t, total)};
constexpr RecordDesc_t kHelixDesc = Desc("ClsHelix_t", kHelixFields, sizeof(ClsHelix_t));
static_assert(RecordDescValid(kHelixDesc));

using Rot = ClsRotAxis_t;
// No version limits are needed, because InLayout accepts this record in V3 alone.
constexpr RecordField_t kRotAxisFields[] = {
    RECORD_TEXT16(Rot, primaryName, kClsShortWordCapacity),
    RECORD_F64(Rot, primaryAngle),
    RECORD_TEXT16(Rot, primaryDirection, kClsShortWordCapacity),
    RECORD_TEXT16(Rot, secondaryName, kClsShortWordCapacity),
    RECORD_F64(Rot, secondaryAngle),
    RECORD_TEXT16(Rot, secondaryDirection, kClsShortWordCapacity),
    RECORD_I32(Rot, status),
};
constexpr RecordDesc_t kRotAxisDesc = Desc("ClsRotAxis_t", kRotAxisFields, sizeof(Rot));
static_assert(RecordDescValid(kRotAxisDesc));

// A rotation direction as one UTF-16 character: "1" clockwise, "0"
// counter-clockwise, "U" undetermined.
constexpr RecordCode_t kDirectionCodes[] = {{0, u'U'}, {-1, u'1'}, {1, u'0'}};

using Multi = ClsGotoMultiAxis_t;
// The record ends in 5 * 8 + 5 * 4 = 60 reserved bytes, which have to be there in every wide
// layout for the next record's code to be found.
constexpr RecordField_t kMultiAxisFields[] = {
    RECORD_F64(Multi, point),
    RECORD_I32(Multi, status),
    RECORD_F64(Multi, axis),
    RECORD_F64(Multi, angle1),
    RecordCode16("direction1", offsetof(Multi, direction1), sizeof(Multi::direction1), kDirectionCodes, 3),
    RECORD_F64(Multi, angle2),
    RecordCode16("direction2", offsetof(Multi, direction2), sizeof(Multi::direction2), kDirectionCodes, 3),
    RECORD_F64(Multi, otherAngle1),
    RECORD_F64(Multi, otherAngle2),
    RECORD_F64(Multi, solvedPoint),
    RECORD_F64(Multi, solvedAxis),
    RECORD_I32(Multi, moveFlags).From(kV2Version),
    // The status again; from version 2 this value is the one read.
    RECORD_I32(Multi, status).From(kV2Version).Again(),
    RecordReserved("reserved", kReservedDoubles * 8 + kReservedInts * 4),
};
constexpr RecordDesc_t kMultiAxisDesc = Desc("ClsGotoMultiAxis_t", kMultiAxisFields, sizeof(Multi));
static_assert(RecordDescValid(kMultiAxisDesc));

constexpr RecordField_t kDwellFields[] = {RECORD_F64(ClsDwell_t, time)};
constexpr RecordDesc_t kDwellDesc = Desc("ClsDwell_t", kDwellFields, sizeof(ClsDwell_t));
static_assert(RecordDescValid(kDwellDesc));

constexpr RecordField_t kFeedChangeFields[] = {RECORD_F64(ClsFeedChange_t, factor)};
constexpr RecordDesc_t kFeedChangeDesc = Desc("ClsFeedChange_t", kFeedChangeFields, sizeof(ClsFeedChange_t));
static_assert(RecordDescValid(kFeedChangeDesc));

// The table of a stored code's fields in the layout; null for a code
// stored without fields (RAPID).
const RecordDesc_t* FieldsOf(int32_t code, double version) {
  switch (code) {
    case CLS_REC_FEDRAT: return &kFedratDesc;
    case CLS_REC_GOTO: return &kGotoDesc;
    case CLS_REC_CIRCLE:
    case CLS_REC_SPARMS: return &kCircleDesc;
    case CLS_REC_HPARMS: return version == kLegacyVersion ? &kLegacyHparmsDesc : &kCircleDesc;
    case CLS_REC_PAINT: return &kPaintDesc;
    case CLS_REC_COMMAND: return &kCommandDesc;
    case kLegacyCommandCode: return &kLegacyCommandDesc;
    case CLS_REC_CYCLE: return &kCycleDesc;
    case CLS_REC_MARKER: return &kMarkerDesc;
    case CLS_REC_ROTABL: return &kRotablDesc;
    case CLS_REC_GOTO_AXIS: return &kGotoAxisDesc;
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL: return &kHelixDesc;
    case CLS_REC_ROTAXIS: return &kRotAxisDesc;
    case CLS_REC_GOTO_MULTIAXIS: return &kMultiAxisDesc;
    case CLS_REC_DWELL: return &kDwellDesc;
    case CLS_REC_FEED_CHANGE: return &kFeedChangeDesc;
    default: return nullptr;
  }
}

// ---- Writing -----------------------------------------------------------------

struct Writer {
  FILE* f;
  bool ok = true;
  void I32(int32_t v) {
    if (ok && !StreamPutI32(f, v)) ok = false;
  }
  void Fields(const RecordDesc_t* desc, const void* rec) {
    if (ok && RecordWrite(desc, kV3Version, f, rec) != ERR_OK) ok = false;
  }
};

// Recognises the one command that ReadRecords generates itself, which is why WriteRecord leaves it
// out.
bool IsMotionStart(const CLSToolOp_t* r) {
  if (r->type != CLS_REC_COMMAND || r->payload == nullptr) return false;
  const ClsCommand_t* c = static_cast<const ClsCommand_t*>(r->payload);
  return UStrCompare(c->major, u"MOTION") == 0 && UStrCompare(c->minor, u"START") == 0;
}

// Writes a record of the nested-block codes (3, 10, 23, 8); false for others.
bool WriteMoveOrMarker(Writer& w, const CLSToolOp_t* r) {
  // The marker is tested before the payload, as its code lives in the record and it needs no
  // payload.
  if (r->type == CLS_REC_MARKER) {
    const MarkerCode m{r->marker};
    w.I32(r->type);
    w.Fields(&kMarkerDesc, &m);
    return true;
  }
  if (r->payload == nullptr) return false;
  switch (r->type) {
    case CLS_REC_GOTO:
    case CLS_REC_GOTO_AXIS:
    case CLS_REC_GOTO_MULTIAXIS:
      w.I32(r->type);
      w.Fields(FieldsOf(r->type, kV3Version), r->payload);
      return true;
    default: return false;
  }
}

ErrorKind WriteNested(Writer& w, const ClsDocument_t* nested);

// Writes one record of the version-3 layout; false when the record is not
// stored.
bool WriteRecord(Writer& w, const CLSToolOp_t* r, ErrorKind* rc) {
  if (WriteMoveOrMarker(w, r)) return true;
  // A RAPID is its code alone, so it has to be handled before the payload check below would drop
  // it.
  if (r->type == CLS_REC_RAPID) {
    w.I32(r->type);
    return true;
  }
  // Storing MOTION/START would double it on the next read, because ReadRecords adds its own.
  if (r->payload == nullptr || IsMotionStart(r)) return false;
  switch (r->type) {
    case CLS_REC_COMMAND: {
      const ClsCommand_t* c = static_cast<const ClsCommand_t*>(r->payload);
      // The texts go through a zeroed, fixed-size copy because the table describes CommandTexts,
      // not ClsCommand_t.
      CommandTexts texts{};
      UStrCopyBounded(texts.major, kClsWordCapacity, c->major);
      UStrCopyBounded(texts.minor, kClsMinorCapacity, c->minor);
      w.I32(r->type);
      w.Fields(&kCommandDesc, &texts);
      return true;
    }
    case CLS_REC_CYCLE: {
      w.I32(r->type);
      w.Fields(&kCycleDesc, r->payload);
      // The nested block directly follows the cycle's fields, where ReadFields expects it. Its
      // error goes out through rc because the return value only says whether the record counts.
      const ErrorKind n = WriteNested(w, static_cast<const ClsCycle_t*>(r->payload)->nested);
      if (n != ERR_OK) *rc = n;
      return true;
    }
    case CLS_REC_FEDRAT:
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS:
    case CLS_REC_PAINT:
    case CLS_REC_ROTABL:
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL:
    case CLS_REC_ROTAXIS:
    case CLS_REC_FEED_CHANGE:
      w.I32(r->type);
      w.Fields(FieldsOf(r->type, kV3Version), r->payload);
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
    // The list is circular: the walk ends on returning to the first record, not at a null.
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
  // The position goes back to the end after the patch; otherwise the next write, such as the
  // record after a cycle, would overwrite the block.
  if (!w.ok || StreamSeek(w.f, end, SEEK_SET) != 0) return ERR_WRITE;
  return ERR_OK;
}

// A null document is written as a count of zero, the same as an empty one. Both are therefore read
// back as null.
ErrorKind WriteNested(Writer& w, const ClsDocument_t* nested) {
  if (nested == nullptr) {
    w.I32(0);
    return w.ok ? ERR_OK : ERR_WRITE;
  }
  // Only moves and markers are stored inside a cycle, the same codes that InLayout accepts for a
  // nested block. Other records in the nested document are left out.
  return WriteCounted(w, nested, [&w](const CLSToolOp_t* r, ErrorKind*) { return WriteMoveOrMarker(w, r); });
}

// ---- Reading -----------------------------------------------------------------

struct Reader {
  FILE* f;
  bool ok = true;
  int32_t I32() {
    int32_t v = 0;
    if (ok && !StreamGetI32(f, &v)) ok = false;
    return v;
  }
};

// These are the stored codes that need a MOTION/START ahead of them. PAINT is among them even
// where it turns into a marker, so the command comes before that marker too.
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
  // Nested blocks are read with the V3 tables even inside a V2 document. For the four codes
  // allowed there, the V2 and V3 fields are the same.
  const Layout v = nested ? Layout::kV3 : l;
  const double version = VersionOf(v);
  const RecordDesc_t* desc = FieldsOf(code, version);
  // RAPID has no fields, so nothing is read and the stream already stands at the next code.
  if (desc == nullptr) return code == CLS_REC_RAPID ? ERR_OK : ERR_READ;
  switch (code) {
    case CLS_REC_PAINT: {
      ClsPaint_t p{};
      if (RecordRead(desc, version, RECORD_FORM_WIDE, rd.f, &p) != ERR_OK) return ERR_READ;
      // Only the legacy layout makes a PAINT record and keeps its texts. Elsewhere the colour
      // value alone survives, turned into a move kind and then into the record's marker.
      if (r->type == CLS_REC_PAINT)
        *static_cast<ClsPaint_t*>(r->payload) = p;
      else
        r->marker = ClsMarkerFromMoveKind(ClsMoveKindFromColor(p.value));
      return ERR_OK;
    }
    case CLS_REC_COMMAND:
    case kLegacyCommandCode: {
      CommandTexts texts{};
      if (RecordRead(desc, version, RECORD_FORM_WIDE, rd.f, &texts) != ERR_OK) return ERR_READ;
      return ClsSetCommandTexts(static_cast<ClsCommand_t*>(r->payload), texts.major, texts.minor);
    }
    case CLS_REC_MARKER: {
      MarkerCode m{};
      if (RecordRead(desc, version, RECORD_FORM_WIDE, rd.f, &m) != ERR_OK) return ERR_READ;
      r->marker = m.marker;
      return ERR_OK;
    }
    case CLS_REC_HPARMS:
      // The record is null only for a legacy entry. It is read into a local so that the stream
      // moves past it; in the other layouts the case leaves the switch and fills the payload
      // below.
      if (r == nullptr) {
        ClsCircle_t dropped{};
        return RecordRead(desc, version, RECORD_FORM_WIDE, rd.f, &dropped) == ERR_OK ? ERR_OK : ERR_READ;
      }
      break;
    case CLS_REC_ROTAXIS:
      // Checked here because the shared read below would write through the pointer.
      if (r->payload == nullptr) return ERR_NO_MEMORY;
      break;
    default: break;
  }
  if (RecordRead(desc, version, RECORD_FORM_WIDE, rd.f, r->payload) != ERR_OK) return ERR_READ;
  if (code == CLS_REC_CYCLE) {
    ClsCycle_t* c = static_cast<ClsCycle_t*>(r->payload);
    // The stream keeps no on-flag: a stored hole cycle is on.
    c->onFlag = c->code != 0 ? 1 : 0;
    // The V1, narrow and legacy layouts have no nested block. Looking for one there would take the
    // next record's code for a count.
    if (v == Layout::kV3 || v == Layout::kV2) return ReadNestedDoc(rd, doc, &c->nested);
  } else if (code == CLS_REC_ROTAXIS) {
    // The stream keeps no flag: a named second axis is one.
    ClsRotAxis_t* a = static_cast<ClsRotAxis_t*>(r->payload);
    a->secondary = a->secondaryName[0] != 0 ? 1 : 0;
  }
  return ERR_OK;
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
    // The command has to be appended before the motion's own record is, so that it stands ahead of
    // it. Entries that make no record don't trigger it, and nested blocks never get one.
    if (!nested && !started && type != 0 && StartsMotion(code)) {
      started = true;
      const ErrorKind rc = ClsAddCommand(u"MOTION", u"START", doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    CLSToolOp_t* r = nullptr;
    if (type != 0) {
      const ErrorKind rc = ClsNewRecord(type, doc, &r);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const ErrorKind rc = ReadFields(rd, l, nested, code, r, doc);
    if (r != nullptr) {
      // Appended before the check, so a failure releases it with the rest.
      BsListAppendTyped(r, &doc->records);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The count is consumed here, so the entries are read by a loop of its own and not by ReadRecords,
// which would read a count again. The nested document takes over the owner's origin and axes,
// since the stream holds no frame for it.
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
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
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
    // Appended even when ReadFields failed, so that destroying the nested document also releases
    // this record.
    BsListAppendTyped(r, &nested->records);
  }
  if (rc != ERR_OK) {
    ClsDestroy(&nested);
    return rc;
  }
  *out = nested;
  return ERR_OK;
}

// All readers come through here and differ only in the layout. With no stream the call succeeds
// and leaves the output as it was, so the caller should set it beforehand. A failed read also
// leaves it alone, after destroying the partial document.
ErrorKind ReadDocument(FILE* f, Layout l, ClsDocument_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (NoStream(f)) return ERR_OK;
  ClsDocument_t* doc = static_cast<ClsDocument_t*>(std::calloc(1, sizeof(ClsDocument_t)));
  if (doc == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  Reader rd{f};
  if (RecordRead(&kHeaderDesc, VersionOf(l), RECORD_FORM_WIDE, f, doc) != ERR_OK) rd.ok = false;
  ErrorKind rc = rd.ok ? ReadRecords(rd, l, false, doc) : ERR_READ;
  if (rc != ERR_OK) {
    ClsDestroy(&doc);
    return ErrorFail(rc, kSrc);
  }
  *out = doc;
  return ERR_OK;
}

}  // namespace

// Always writes the V3 layout, whichever one the document was read from. A null document or no
// stream writes nothing and succeeds, so not even an empty header appears.
ErrorKind ClsWriteStream(const ClsDocument_t* doc, FILE* stream) {
  if (doc == nullptr || NoStream(stream)) return ERR_OK;
  Writer w{stream};
  w.Fields(&kHeaderDesc, doc);
  if (!w.ok) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc =
      WriteCounted(w, doc, [&w](const CLSToolOp_t* r, ErrorKind* err) { return WriteRecord(w, r, err); });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes just the nested block, count included, in the form ClsReadStreamCycle reads. A null
// document gives a single zero count.
ErrorKind ClsWriteStreamCycle(FILE* stream, const ClsDocument_t* nested) {
  Writer w{stream};
  const ErrorKind rc = WriteNested(w, nested);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Only 3 and 2 are told apart; any other number is read as version 1. The narrow and legacy
// layouts can't be reached from here and have their own entry points.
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
// Reads the same layout in the same way as ClsReadStreamNarrow.
ErrorKind ClsReadStreamNarrowRaw(FILE* stream, ClsDocument_t** out) {
  return ReadDocument(stream, Layout::kNarrow, out);
}
ErrorKind ClsReadStreamLegacy(FILE* stream, ClsDocument_t** out) {
  return ReadDocument(stream, Layout::kLegacy, out);
}

// The owner supplies the frame of the new document and may be null. A stored count of zero
// succeeds with a null output; on failure the output isn't touched.
ErrorKind ClsReadStreamCycle(FILE* stream, const ClsDocument_t* owner, ClsDocument_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reader rd{stream};
  ClsDocument_t* nested = nullptr;
  const ErrorKind rc = ReadNestedDoc(rd, owner, &nested);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = nested;
  return ERR_OK;
}
