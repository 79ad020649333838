/*
 * Creates, updates, copies, compares and stores turning tool records together with their two
 * outlines. Creation, initialisation and update all pass through Fill, which stores the values,
 * has the outlines built from them and then gives the record a new stamp. Both readers fill a
 * zeroed record through one field table and then take the same path, because the file holds no
 * outlines; only the stamp from the file is put back afterwards. A copy duplicates the outlines
 * instead of building them. Each record owns its outlines alone, so pointers to them must not be
 * shared between records.
 */
#include "tools/TTool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/mopid.h"
#include "base/record.h"
#include "base/tol.h"
#include "tools/TToolProfile.h"

namespace {

const char kSrc[] = "src/TTool";

// Zero fields that close the binary record, kept for later values.
constexpr int32_t kReservedDoubles = 24;
// 24 doubles and 25 ints close the UTF-16 form with 192 + 100 = 292 bytes, part of the 5310 in
// TTOOL_RECORD_SIZE.
constexpr int32_t kReservedInts = 25;
// Leading and closing fields of the older form that are read and dropped.
constexpr int32_t kAnsiLeadInts = 4;
// Together with the single byte the table puts in front, the lead is 1 + 16 + 80 = 97 bytes.
constexpr int32_t kAnsiLeadDoubles = 10;
constexpr int32_t kAnsiTailDoubles = 23;
// The tail is 184 + 96 = 280 bytes. With the lead of 97 and 2575 bytes of fields between them this
// makes TTOOL_RECORD_SIZE_ANSI, 2952.
constexpr int32_t kAnsiTailInts = 24;
// Byte widths of the older form's text fields: one byte a unit of the
// UTF-16 form, so the one table reads both.
constexpr int32_t kAnsiNameBytes = 129;
constexpr int32_t kAnsiTextBytes = 1024;
constexpr int32_t kAnsiMaterialBytes = 258;
// The name takes 129 bytes in the older form and 258 in the UTF-16 form. A changed unit count
// would shift every later field of existing files, so it stops the build here.
static_assert(kAnsiNameBytes == TOOL_NAME_UNITS && kAnsiTextBytes == TOOL_TEXT_UNITS &&
              kAnsiMaterialBytes == TOOL_MATERIAL_UNITS);

// Fields without a counterpart in the values, such as tool number, material, registers and Z
// offset, keep what the record holds; after TToolCreate that is zero.
void StoreValues(const TToolValues_t* v, TTool_t* t) {
  ToolTextCopy(t->name, TOOL_NAME_UNITS, v->name);
  t->noseRadius = v->noseRadius;
  t->inscribedDiameter = v->inscribedDiameter;
  t->thickness = v->thickness;
  t->cuttingDepth = v->cuttingDepth;
  t->insertWidth = v->insertWidth;
  t->insertLength = v->insertLength;
  t->shankWidth = v->shankWidth;
  t->pointDepth = v->pointDepth;
  t->chamferAngle = v->chamferAngle;
  t->includedAngle = v->includedAngle;
  t->orientationAngle = v->orientationAngle;
  t->holderAngle = v->holderAngle;
  t->orientationCode = v->orientationCode;
  t->grooveOrientation = v->grooveOrientation;
  t->kind = v->kind;
}

ErrorKind ChordTolerance(double* tolerance) {
  const ErrorKind rc = TolGet(TOL_SLOT_CHORD, tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Written as a negated comparison so that a NaN tolerance is refused as well.
  if (!(*tolerance >= kTolPoint)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  return ERR_OK;
}

// Stores the values and builds new outlines; the outlines replaced are
// released. The kinds without a builder keep the insert outline they hold
// unless the update drops it first.
ErrorKind Fill(const TToolValues_t* values, bool dropInsertOutline, TTool_t* t) {
  double tolerance = 0.0;
  // Fetched before anything is changed, so a bad tolerance leaves the record and its outlines as
  // they were.
  ErrorKind rc = ChordTolerance(&tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A name given from the record's own field is copied in place.
  StoreValues(values, t);
  if (dropInsertOutline) RingDestroy(&t->insertProfile);
  RingDestroy(&t->polylineProfile);
  // The builder takes its sizes from the record, so the values must be stored by now. If it fails,
  // the record keeps the new values with the old stamp.
  rc = TToolBuildProfile(tolerance, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->changeStamp = MopNextId();
  return ERR_OK;
}

void FreeOutlines(TTool_t* t) {
  RingDestroy(&t->insertProfile);
  RingDestroy(&t->polylineProfile);
}

bool SameText(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

// Null maps to 0, which lies outside the tool kinds 31-48, so the predicates built on this answer
// 0 for it.
int KindOf(const TTool_t* t) { return t == nullptr ? 0 : t->kind; }

using T = TTool_t;
// The binary record in its two forms: the UTF-16 form written and read, and
// the older 8-bit form (read only), which has other leading and closing
// fields and no Z offset.
// clang-format off
constexpr RecordField_t kTToolFields[] = {
    RecordReserved("ansiLead", 1 + kAnsiLeadInts * 4 + kAnsiLeadDoubles * 8).OnlyIn(RECORD_FORM_NARROW),
    RECORD_I32(T, changeStamp),
    RECORD_TEXT16(T, name, TOOL_NAME_UNITS),
    RECORD_TEXT16(T, auxText, TOOL_TEXT_UNITS),
    RECORD_I32(T, auxInt1),
    RECORD_I32(T, auxInt2),
    RECORD_I32(T, kind),
    RECORD_I32(T, toolNumber),
    RECORD_I32(T, auxInt3),
    RECORD_TEXT16(T, material, TOOL_MATERIAL_UNITS),
    RECORD_I32(T, coolant),
    RECORD_TEXT16(T, comment, TOOL_TEXT_UNITS),
    RECORD_F64(T, noseRadius),
    RECORD_F64(T, inscribedDiameter),
    RECORD_F64(T, thickness),
    RECORD_F64(T, insertWidth),
    RECORD_F64(T, cuttingDepth),
    RECORD_F64(T, shankWidth),
    RECORD_F64(T, insertLength),
    RECORD_F64(T, pointDepth),
    RECORD_F64(T, includedAngle),
    RECORD_F64(T, orientationAngle),
    RECORD_F64(T, holderAngle),
    RECORD_F64(T, chamferAngle),
    RECORD_I32(T, adjustRegister),
    RECORD_I32(T, cutComRegister),
    RECORD_I32(T, orientationCode),
    RECORD_I32(T, grooveOrientation),
    RECORD_F64(T, zOffset).OnlyIn(RECORD_FORM_WIDE),
    RecordReserved("reserved", kReservedDoubles * 8 + kReservedInts * 4).OnlyIn(RECORD_FORM_WIDE),
    RecordReserved("ansiTail", kAnsiTailDoubles * 8 + kAnsiTailInts * 4).OnlyIn(RECORD_FORM_NARROW),
};
// clang-format on
constexpr RecordDesc_t kTToolDesc = {"TTool_t", kTToolFields, sizeof(kTToolFields) / sizeof(kTToolFields[0]),
                                     sizeof(TTool_t)};
static_assert(RecordDescValid(kTToolDesc));
// The record has one layout in every archive version.
constexpr double kTToolLayout = 0.0;

// The outlines of a record just read are built from its values; the stamp
// read is put back.
ErrorKind FinishRead(TToolPtr* tool, TTool_t** out) {
  // The smart pointer stays the owner until the outlines exist, so a failure on the way frees the
  // record.
  TTool_t* t = tool->get();
  // Saved now because the rebuild below assigns a fresh stamp.
  const int32_t stamp = t->changeStamp;
  const TToolValues_t values = TToolValuesOf(t);
  const ErrorKind rc = TToolSet(&values, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->changeStamp = stamp;
  *out = tool->release();
  return ERR_OK;
}

}  // namespace

// The initialiser is positional and follows TToolValues_t, whose order differs from that of
// TTool_t. Two swapped doubles would still compile. The record must not be null, and the borrowed
// name is valid only as long as the record lives.
TToolValues_t TToolValuesOf(const TTool_t* t) {
  return TToolValues_t{t->name,          t->noseRadius,   t->inscribedDiameter, t->thickness,
                       t->cuttingDepth,  t->insertWidth,  t->insertLength,      t->shankWidth,
                       t->pointDepth,    t->chamferAngle, t->includedAngle,     t->orientationAngle,
                       t->holderAngle,   t->orientationCode, t->grooveOrientation, t->kind};
}

ErrorKind TToolCreate(const TToolValues_t* values, TTool_t** out) {
  if (out == nullptr || values == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Zeroed memory matters: Fill passes the outline pointers on for release, so they have to be
  // null in a new record.
  TToolPtr tool(static_cast<TTool_t*>(std::calloc(1, sizeof(TTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = Fill(values, false, tool.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = tool.release();
  return ERR_OK;
}

// The record must be zeroed or already in use, as its old outline pointers are released; raw
// memory will not do.
ErrorKind TToolInit(const TToolValues_t* values, TTool_t* tool) {
  if (tool == nullptr || values == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Fill(values, false, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The record is updated in place; the handle keeps its address.
ErrorKind TToolSet(const TToolValues_t* values, TTool_t** tool) {
  if (tool == nullptr || *tool == nullptr || values == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Fill(values, true, *tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TToolCopy(const TTool_t* source, TTool_t* destination) {
  if (source == nullptr || destination == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without this return the next step would release the very outlines that are to be copied. The
  // stamp stays unchanged in this case.
  if (source == destination) return ERR_OK;
  FreeOutlines(destination);
  std::memcpy(destination, source, sizeof *destination);
  // After the memcpy these pointers still belong to the source. Left in place, the cleanup after a
  // failed copy would release the source's outlines.
  destination->insertProfile = nullptr;
  destination->polylineProfile = nullptr;
  ErrorKind rc = ERR_OK;
  if (source->insertProfile != nullptr) rc = TraceCopy(source->insertProfile, &destination->insertProfile);
  if (rc == ERR_OK && source->polylineProfile != nullptr) {
    rc = TraceCopy(source->polylineProfile, &destination->polylineProfile);
  }
  // The destination then keeps the source's plain fields and stamp, but its outlines are released.
  if (rc != ERR_OK) {
    FreeOutlines(destination);
    return ErrorFail(rc, kSrc);
  }
  destination->changeStamp = MopNextId();
  return ERR_OK;
}

// The record is returned with std::free, so it has to come from calloc or malloc, and the caller's
// pointer is cleared.
ErrorKind TToolFree(TTool_t** tool) {
  if (tool == nullptr || *tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  FreeOutlines(*tool);
  std::free(*tool);
  *tool = nullptr;
  return ERR_OK;
}

ErrorKind TToolListFree(TToolListNode_t** list) {
  if (list == nullptr) return ERR_OK;
  TToolListNode_t* node = nullptr;
  while (*list != nullptr && BsListPopFirstTyped(list, &node) == ERR_OK) {
    // A node without a tool is only traced; the node itself is still freed and the loop goes on.
    if (node->tool == nullptr) {
      ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    } else {
      TToolFree(&node->tool);
    }
    std::free(node);
  }
  *list = nullptr;
  return ERR_OK;
}

// The list is a ring, so the walk ends on returning to its first node, and the do-while lets that
// node be examined too. Stamps 4, 9 and 7 give 9; an empty list, or one whose nodes carry no tool,
// gives -1.
int32_t TToolListMaxStamp(const TToolListNode_t* list) {
  int32_t best = -1;
  if (list == nullptr) return best;
  const TToolListNode_t* n = list;
  do {
    if (n->tool != nullptr && n->tool->changeStamp > best) best = n->tool->changeStamp;
    n = static_cast<const TToolListNode_t*>(n->next);
  } while (n != list);
  return best;
}

// Compares each of the TToolValues_t values except the name, without tolerance, so sizes differing
// in the last bit count as different. Two null tools are not equal.
int TToolEqual(const TTool_t* a, const TTool_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  return a->noseRadius == b->noseRadius && a->inscribedDiameter == b->inscribedDiameter &&
                 a->thickness == b->thickness && a->cuttingDepth == b->cuttingDepth &&
                 a->insertWidth == b->insertWidth && a->insertLength == b->insertLength &&
                 a->shankWidth == b->shankWidth && a->pointDepth == b->pointDepth &&
                 a->chamferAngle == b->chamferAngle && a->includedAngle == b->includedAngle &&
                 a->orientationAngle == b->orientationAngle && a->holderAngle == b->holderAngle &&
                 a->orientationCode == b->orientationCode && a->grooveOrientation == b->grooveOrientation &&
                 a->kind == b->kind
             ? 1
             : 0;
}

// Differences in material, coolant, comment, Z offset, auxInt1 or auxInt3 go unnoticed.
int TToolEqualFull(const TTool_t* a, const TTool_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  return SameText(a->name, b->name) && a->kind == b->kind && a->toolNumber == b->toolNumber &&
                 a->auxInt2 == b->auxInt2 && a->adjustRegister == b->adjustRegister &&
                 a->cutComRegister == b->cutComRegister && TToolEqual(a, b) != 0
             ? 1
             : 0;
}

int TToolIsThreading(const TTool_t* tool) {
  const int k = KindOf(tool);
  return k == TOOL_LT || k == TOOL_K ? 1 : 0;
}

// Relies on the grooving kinds being numbered without a gap from TOOL_GROOVE to TOOL_GROOVE_RD.
int TToolIsGroove(const TTool_t* tool) {
  const int k = KindOf(tool);
  return k >= TOOL_GROOVE && k <= TOOL_GROOVE_RD ? 1 : 0;
}

int TToolIsCutoff(const TTool_t* tool) { return KindOf(tool) == TOOL_CUTOFF ? 1 : 0; }

// Null gives 0 as well, so a 0 alone does not prove that the tool is one of these two kinds.
int TToolIsNotGrooveCOrRD(const TTool_t* tool) {
  if (tool == nullptr) return 0;
  return tool->kind != TOOL_GROOVE_C && tool->kind != TOOL_GROOVE_RD ? 1 : 0;
}

void TToolTipOffset(int32_t side, const TTool_t* tool, Vec3_t* out) {
  if (out == nullptr) return;
  *out = Vec3_t{0.0, 0.0, 0.0};
  if (tool == nullptr) return;
  const double r = tool->noseRadius;
  // From here on each early return leaves the zero offset set above: for a radius that is tiny or
  // NaN, for threading inserts and for codes outside the tables.
  if (!(r > kTolZero) || TToolIsThreading(tool) != 0) return;
  if (side < 0 || side > 2) return;
  // (x, z) in units of the nose radius, by reference side and side code.
  struct Offset {
    int8_t x, z;
  };
  // Indexed by groove orientation first and side second; kInsert below has the side first and the
  // orientation code second.
  static constexpr Offset kGroove[3][3] = {
      {{-1, -1}, {1, 1}, {1, -1}},
      {{-1, 0}, {1, 0}, {0, -1}},
      {{-1, 1}, {1, -1}, {-1, -1}},
  };
  static constexpr Offset kInsert[3][4] = {
      {{-1, -1}, {-1, 1}, {0, 0}, {0, 0}},
      {{0, 0}, {0, 0}, {1, -1}, {1, 1}},
      {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}},
  };
  Offset o{0, 0};
  // The range reaches up to TOOL_CUTOFF, so cutoff inserts are placed by their groove orientation
  // too.
  if (tool->kind >= TOOL_GROOVE && tool->kind <= TOOL_CUTOFF) {
    const int32_t g = tool->grooveOrientation;
    if (g < 0 || g > 2) return;
    o = kGroove[g][side];
  } else {
    const int32_t c = tool->orientationCode;
    if (c < 0 || c > 3) return;
    o = kInsert[side][c];
  }
  // With radius 0.8, groove orientation 1 and side 2 the entry (0, -1) gives x 0 and z -0.8. An
  // insert with side 1 and code 3 gets (1, 1), so 0.8 in both; y stays 0.
  out->x = o.x * r;
  out->z = o.z * r;
}

// The table leaves out the outlines, the nose centre and auxValue, so none of these reach the
// file.
ErrorKind TToolWrite(FILE* file, const TTool_t* tool) {
  if (tool == nullptr) return ERR_OK;
  const ErrorKind rc = RecordWrite(&kTToolDesc, kTToolLayout, file, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TToolRead(double, FILE* file, TTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // *out is not touched here, so the caller should set it to null beforehand to recognise that no
  // record came.
  if (file == nullptr) return ERR_OK;
  TToolPtr tool(static_cast<TTool_t*>(std::calloc(1, sizeof(TTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TTool_t* t = tool.get();
  ErrorKind rc = RecordRead(&kTToolDesc, kTToolLayout, RECORD_FORM_WIDE, file, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = FinishRead(&tool, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Differs from TToolRead only in the form asked of the table. The Z offset is missing from that
// form and stays at the zero of the fresh record.
ErrorKind TToolReadAnsi(double, FILE* file, TTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (file == nullptr) return ERR_OK;
  TToolPtr tool(static_cast<TTool_t*>(std::calloc(1, sizeof(TTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TTool_t* t = tool.get();
  ErrorKind rc = RecordRead(&kTToolDesc, kTToolLayout, RECORD_FORM_NARROW, file, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = FinishRead(&tool, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
