#include "tools/TTool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/mopid.h"
#include "base/tol.h"
#include "tools/TToolProfile.h"
#include "tools/ToolFields.h"

namespace {

const char kSrc[] = "src/TTool";

// Zero fields that close the binary record, kept for later values.
constexpr int32_t kReservedDoubles = 24;
constexpr int32_t kReservedInts = 25;
// Leading and closing fields of the older form that are read and dropped.
constexpr int32_t kAnsiLeadInts = 4;
constexpr int32_t kAnsiLeadDoubles = 10;
constexpr int32_t kAnsiTailDoubles = 23;
constexpr int32_t kAnsiTailInts = 24;
// Byte widths of the older form's text fields.
constexpr int32_t kAnsiNameBytes = 129;
constexpr int32_t kAnsiTextBytes = 1024;
constexpr int32_t kAnsiMaterialBytes = 258;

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
  if (!(*tolerance >= kTolPoint)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  return ERR_OK;
}

// Stores the values and builds new outlines; the outlines replaced are
// released. The kinds without a builder keep the insert outline they hold
// unless the update drops it first.
ErrorKind Fill(const TToolValues_t* values, bool dropInsertOutline, TTool_t* t) {
  double tolerance = 0.0;
  ErrorKind rc = ChordTolerance(&tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A name given from the record's own field is copied in place.
  StoreValues(values, t);
  if (dropInsertOutline) RingDestroy(&t->insertProfile);
  RingDestroy(&t->polylineProfile);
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

int KindOf(const TTool_t* t) { return t == nullptr ? 0 : t->kind; }

// The stored fields of both binary forms after the texts.
void ReadSizes(ToolFieldReader* r, TTool_t* t) {
  r->F64(&t->noseRadius);
  r->F64(&t->inscribedDiameter);
  r->F64(&t->thickness);
  r->F64(&t->insertWidth);
  r->F64(&t->cuttingDepth);
  r->F64(&t->shankWidth);
  r->F64(&t->insertLength);
  r->F64(&t->pointDepth);
  r->F64(&t->includedAngle);
  r->F64(&t->orientationAngle);
  r->F64(&t->holderAngle);
  r->F64(&t->chamferAngle);
  r->I32(&t->adjustRegister);
  r->I32(&t->cutComRegister);
  r->I32(&t->orientationCode);
  r->I32(&t->grooveOrientation);
}

// The outlines of a record just read are built from its values; the stamp
// read is put back.
ErrorKind FinishRead(TToolPtr* tool, TTool_t** out) {
  TTool_t* t = tool->get();
  const int32_t stamp = t->changeStamp;
  const TToolValues_t values = TToolValuesOf(t);
  const ErrorKind rc = TToolSet(&values, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->changeStamp = stamp;
  *out = tool->release();
  return ERR_OK;
}

}  // namespace

TToolValues_t TToolValuesOf(const TTool_t* t) {
  return TToolValues_t{t->name,          t->noseRadius,   t->inscribedDiameter, t->thickness,
                       t->cuttingDepth,  t->insertWidth,  t->insertLength,      t->shankWidth,
                       t->pointDepth,    t->chamferAngle, t->includedAngle,     t->orientationAngle,
                       t->holderAngle,   t->orientationCode, t->grooveOrientation, t->kind};
}

ErrorKind TToolCreate(const TToolValues_t* values, TTool_t** out) {
  if (out == nullptr || values == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TToolPtr tool(static_cast<TTool_t*>(std::calloc(1, sizeof(TTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = Fill(values, false, tool.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = tool.release();
  return ERR_OK;
}

ErrorKind TToolInit(const TToolValues_t* values, TTool_t* tool) {
  if (tool == nullptr || values == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Fill(values, false, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TToolSet(const TToolValues_t* values, TTool_t** tool) {
  if (tool == nullptr || *tool == nullptr || values == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Fill(values, true, *tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TToolCopy(const TTool_t* source, TTool_t* destination) {
  if (source == nullptr || destination == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (source == destination) return ERR_OK;
  FreeOutlines(destination);
  std::memcpy(destination, source, sizeof *destination);
  destination->insertProfile = nullptr;
  destination->polylineProfile = nullptr;
  ErrorKind rc = ERR_OK;
  if (source->insertProfile != nullptr) rc = TraceCopy(source->insertProfile, &destination->insertProfile);
  if (rc == ERR_OK && source->polylineProfile != nullptr) {
    rc = TraceCopy(source->polylineProfile, &destination->polylineProfile);
  }
  if (rc != ERR_OK) {
    FreeOutlines(destination);
    return ErrorFail(rc, kSrc);
  }
  destination->changeStamp = MopNextId();
  return ERR_OK;
}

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

int TToolIsGroove(const TTool_t* tool) {
  const int k = KindOf(tool);
  return k >= TOOL_GROOVE && k <= TOOL_GROOVE_RD ? 1 : 0;
}

int TToolIsCutoff(const TTool_t* tool) { return KindOf(tool) == TOOL_CUTOFF ? 1 : 0; }

int TToolIsNotGrooveCOrRD(const TTool_t* tool) {
  if (tool == nullptr) return 0;
  return tool->kind != TOOL_GROOVE_C && tool->kind != TOOL_GROOVE_RD ? 1 : 0;
}

void TToolTipOffset(int32_t side, const TTool_t* tool, Vec3_t* out) {
  if (out == nullptr) return;
  *out = Vec3_t{0.0, 0.0, 0.0};
  if (tool == nullptr) return;
  const double r = tool->noseRadius;
  if (!(r > kTolZero) || TToolIsThreading(tool) != 0) return;
  if (side < 0 || side > 2) return;
  // (x, z) in units of the nose radius, by reference side and side code.
  struct Offset {
    int8_t x, z;
  };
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
  if (tool->kind >= TOOL_GROOVE && tool->kind <= TOOL_CUTOFF) {
    const int32_t g = tool->grooveOrientation;
    if (g < 0 || g > 2) return;
    o = kGroove[g][side];
  } else {
    const int32_t c = tool->orientationCode;
    if (c < 0 || c > 3) return;
    o = kInsert[side][c];
  }
  out->x = o.x * r;
  out->z = o.z * r;
}

ErrorKind TToolWrite(FILE* file, const TTool_t* tool) {
  if (tool == nullptr) return ERR_OK;
  ToolFieldWriter w{file};
  w.I32(tool->changeStamp);
  w.Text(tool->name, TOOL_NAME_UNITS);
  w.Text(tool->auxText, TOOL_TEXT_UNITS);
  w.I32(tool->auxInt1);
  w.I32(tool->auxInt2);
  w.I32(tool->kind);
  w.I32(tool->toolNumber);
  w.I32(tool->auxInt3);
  w.Text(tool->material, TOOL_MATERIAL_UNITS);
  w.I32(tool->coolant);
  w.Text(tool->comment, TOOL_TEXT_UNITS);
  w.F64(tool->noseRadius);
  w.F64(tool->inscribedDiameter);
  w.F64(tool->thickness);
  w.F64(tool->insertWidth);
  w.F64(tool->cuttingDepth);
  w.F64(tool->shankWidth);
  w.F64(tool->insertLength);
  w.F64(tool->pointDepth);
  w.F64(tool->includedAngle);
  w.F64(tool->orientationAngle);
  w.F64(tool->holderAngle);
  w.F64(tool->chamferAngle);
  w.I32(tool->adjustRegister);
  w.I32(tool->cutComRegister);
  w.I32(tool->orientationCode);
  w.I32(tool->grooveOrientation);
  w.F64(tool->zOffset);
  w.Zeros(kReservedDoubles, sizeof(double));
  w.Zeros(kReservedInts, sizeof(int32_t));
  if (!w.ok) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind TToolRead(double, FILE* file, TTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (file == nullptr) return ERR_OK;
  TToolPtr tool(static_cast<TTool_t*>(std::calloc(1, sizeof(TTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TTool_t* t = tool.get();
  ToolFieldReader r{file};
  r.I32(&t->changeStamp);
  r.Text(t->name, TOOL_NAME_UNITS);
  r.Text(t->auxText, TOOL_TEXT_UNITS);
  r.I32(&t->auxInt1);
  r.I32(&t->auxInt2);
  r.I32(&t->kind);
  r.I32(&t->toolNumber);
  r.I32(&t->auxInt3);
  r.Text(t->material, TOOL_MATERIAL_UNITS);
  r.I32(&t->coolant);
  r.Text(t->comment, TOOL_TEXT_UNITS);
  ReadSizes(&r, t);
  r.F64(&t->zOffset);
  r.Skip(kReservedDoubles, sizeof(double));
  r.Skip(kReservedInts, sizeof(int32_t));
  if (!r.ok) return ErrorFail(ERR_READ, kSrc);
  const ErrorKind rc = FinishRead(&tool, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TToolReadAnsi(double, FILE* file, TTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (file == nullptr) return ERR_OK;
  TToolPtr tool(static_cast<TTool_t*>(std::calloc(1, sizeof(TTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TTool_t* t = tool.get();
  ToolFieldReader r{file};
  r.Skip(1, 1);
  r.Skip(kAnsiLeadInts, sizeof(int32_t));
  r.Skip(kAnsiLeadDoubles, sizeof(double));
  r.I32(&t->changeStamp);
  r.Ansi(t->name, TOOL_NAME_UNITS, kAnsiNameBytes);
  r.Ansi(t->auxText, TOOL_TEXT_UNITS, kAnsiTextBytes);
  r.I32(&t->auxInt1);
  r.I32(&t->auxInt2);
  r.I32(&t->kind);
  r.I32(&t->toolNumber);
  r.I32(&t->auxInt3);
  r.Ansi(t->material, TOOL_MATERIAL_UNITS, kAnsiMaterialBytes);
  r.I32(&t->coolant);
  r.Ansi(t->comment, TOOL_TEXT_UNITS, kAnsiTextBytes);
  ReadSizes(&r, t);
  r.Skip(kAnsiTailDoubles, sizeof(double));
  r.Skip(kAnsiTailInts, sizeof(int32_t));
  if (!r.ok) return ErrorFail(ERR_READ, kSrc);
  const ErrorKind rc = FinishRead(&tool, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
