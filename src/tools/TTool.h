// Turning tools: the family record TTool_t of an insert described by sizes
// and angles, its creation and update (which always rebuild the outlines),
// copy, free and comparison, the kind predicates, the nose-centre offset
// used by turning toolpaths and the simulation, and the record's binary
// forms used by the binary tool list. The outlines are built by
// TToolBuildProfile (TToolProfile.h).
//
// Ownership: a record owns `insertProfile` and `polylineProfile`; every
// creation or update builds a new pair and releases the previous one, a copy
// gets its own pair, freeing releases both. Angles are in degrees.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/bslist.h"
#include "base/error.h"
#include "base/vec.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// Bytes of the binary record and of the older 8-bit form.
enum : int32_t {
  TTOOL_RECORD_SIZE = 5310,
  TTOOL_RECORD_SIZE_ANSI = 2952,
};

struct TTool_t {
  int32_t changeStamp;  // a MopNextId value
  char16_t name[TOOL_NAME_UNITS];
  char16_t auxText[TOOL_TEXT_UNITS];  // carried, stored in the binary record only
  int32_t auxInt1;
  int32_t auxInt2;
  int32_t kind;  // ToolKind 31-48
  int32_t toolNumber;
  int32_t auxInt3;
  char16_t material[TOOL_MATERIAL_UNITS];
  Trace_t* insertProfile;  // owned; exact outline in XY (lines and arcs), counter-clockwise
  int32_t coolant;         // ToolCoolant
  char16_t comment[TOOL_TEXT_UNITS];
  double noseRadius;         // corner radius; radius of a round insert
  double inscribedDiameter;  // DIAMOND, TRIANGLE, TRIGON
  double thickness;
  double insertWidth;   // grooving and LT inserts
  double cuttingDepth;  // cutting part of grooving inserts
  // Upper part of grooving inserts; second side of RECTANGLE and
  // PARALLELOGRAM; width of K and CUTOFF inserts.
  double shankWidth;
  // Side of SQUARE; first side of RECTANGLE and PARALLELOGRAM; total length
  // of grooving, LT, K and CUTOFF inserts.
  double insertLength;
  double chamferAngle;      // bottom angle of GROOVE_C
  double includedAngle;     // tip angle
  double orientationAngle;  // first edge leaving the tip
  double holderAngle;       // edge direction of the holder outline
  double pointDepth;        // V point of GROOVE_DEG
  int32_t orientationCode;  // 0-3: nose orientation of the other kinds
  double auxValue;          // carried (the tool-library row holds it)
  double noseCentreX;       // set by the outline build
  double noseCentreY;
  int32_t adjustRegister;
  int32_t cutComRegister;
  double zOffset;
  int32_t grooveOrientation;  // 0-2: reference side of grooving and cutoff inserts
  Trace_t* polylineProfile;   // owned; insertProfile with its arcs as lines
};

// A list node carrying a turning tool.
struct TToolListNode_t : BsListNode_t {
  TTool_t* tool;  // owned
};

// The values a creation or update stores, in the order the calls take them.
struct TToolValues_t {
  const char16_t* name;
  double noseRadius;
  double inscribedDiameter;
  double thickness;
  double cuttingDepth;
  double insertWidth;
  double insertLength;
  double shankWidth;
  double pointDepth;
  double chamferAngle;
  double includedAngle;
  double orientationAngle;
  double holderAngle;
  int32_t orientationCode;
  int32_t grooveOrientation;
  int32_t kind;
};

// A new record with its outlines at the chord tolerance of the tolerance
// table (ERR_TOL_TOO_SMALL below kTolPoint). On failure nothing is left and
// *out is untouched.
ErrorKind TToolCreate(const TToolValues_t* values, TTool_t** out);
// The same into an existing record; the outlines it held are released.
ErrorKind TToolInit(const TToolValues_t* values, TTool_t* tool);
// ERR_BAD_ARG when the handle holds null; otherwise as TToolInit.
ErrorKind TToolSet(const TToolValues_t* values, TTool_t** tool);
// The values of a record, as TToolSet takes them back (name borrowed).
TToolValues_t TToolValuesOf(const TTool_t* tool);
// Every field into destination, which gets copies of the outlines (its own
// previous ones are released) and a new stamp.
ErrorKind TToolCopy(const TTool_t* source, TTool_t* destination);
ErrorKind TToolFree(TTool_t** tool);
ErrorKind TToolListFree(TToolListNode_t** list);
int32_t TToolListMaxStamp(const TToolListNode_t* list);
// Insert geometry and kind equal (exactly); names and numbers take no part.
int TToolEqual(const TTool_t* a, const TTool_t* b);
// TToolEqual and name, kind, tool number, auxInt2 and both registers.
int TToolEqualFull(const TTool_t* a, const TTool_t* b);
int TToolIsThreading(const TTool_t* tool);  // LT, K
int TToolIsGroove(const TTool_t* tool);     // GROOVE .. GROOVE_RD
int TToolIsCutoff(const TTool_t* tool);
int TToolIsNotGrooveCOrRD(const TTool_t* tool);
// The offset (x, 0, z) from the insert's reference corner to its nose
// centre for the side code (0, 1, 2) of a turning operation.
void TToolTipOffset(int32_t side, const TTool_t* tool, Vec3_t* out);

// A null record writes nothing and returns 0; ERR_WRITE at the first failed
// write.
ErrorKind TToolWrite(FILE* file, const TTool_t* tool);
// The version is not used. A null file gives 0 and no record; ERR_READ for a
// short read; the outlines are rebuilt from the values read (an error of
// that is returned) and the stored stamp put back. Nothing is handed out on
// failure.
ErrorKind TToolRead(double version, FILE* file, TTool_t** out);
// The older form with 8-bit texts; it has no Z offset.
ErrorKind TToolReadAnsi(double version, FILE* file, TTool_t** out);

struct TToolDeleter {
  void operator()(TTool_t* t) const { TToolFree(&t); }
};
using TToolPtr = std::unique_ptr<TTool_t, TToolDeleter>;
