// Milling tools: the family record MTool_t of a milling cutter, how it is
// created or refilled from parameters (deriving the kind of the plain and
// tapered shapes from their geometry), copies, the enlarged copy used for
// stock allowances, the tapered copy with the same tip, and small utilities.
// The outlines are built by MToolBuildProfile (mtoolProfile.h), the shape
// queries live in mtoolShape.h and the archive records in ToolArchive.h.
//
// Ownership: a record owns `profile` and `exactProfile`. Every refill builds
// a new pair and releases the previous one; a copy gets its own pair; freeing
// releases both. Lengths are in the part's unit, angles in degrees.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bslist.h"
#include "base/error.h"
#include "tools/Tool.h"
#include "trace/trace.h"

// An enlarged untapered tool whose radius falls below zero length.
enum : ErrorKind { ERR_TOOL_NO_RADIUS = -101 };

// Text capacities in units, terminator included.
enum : int32_t {
  TOOL_NAME_UNITS = 129,
  TOOL_MATERIAL_UNITS = 258,
  TOOL_TEXT_UNITS = 1024,  // comment and profile name
};

// Outline chord tolerances: fine when a record is created, coarser when the
// archive readers and editors refill one.
constexpr double kMToolCreateChordTol = 0.001;
constexpr double kMToolUpdateChordTol = 0.005;
// The steepest taper the shape fill accepts, degrees.
constexpr double kMToolMaxTaperDeg = 89.0;

struct MTool_t {
  int32_t changeStamp;  // a MopNextId value
  char16_t name[TOOL_NAME_UNITS];
  char16_t profileName[TOOL_TEXT_UNITS];  // user-defined outline's name
  int32_t kind;                           // ToolKind, milling values
  // Half the diameter; the corner-centre radius of a tapered corner-radius
  // tool; at most kTolPoint for the pointed tapered kinds.
  double radius;
  double cornerRadius;
  double fluteLength;
  double totalLength;
  double taperAngle;  // 0: untapered
  double tipAngle;    // carried, not used by the geometry
  double zOffset;
  int32_t direction;  // 1 clockwise, 2 counter-clockwise
  int32_t fluteCount;
  int32_t toolNumber;
  int32_t adjustRegister;
  int32_t cutcomRegister;
  int32_t spareInt;  // carried through the archive record only
  char16_t material[TOOL_MATERIAL_UNITS];
  // Derived taper values read directly by the positioning code.
  double topRadius;          // radius at the flute top
  double taperStartRadius;   // where the corner arc meets the taper line
  double cornerOuterRadius;  // corner-centre radius + cornerRadius (tapered)
  double taperStartHeight;   // height of that meeting point (tapered)
  double taperLength;        // fluteLength - taperStartHeight (tapered)
  double taperTan, taperCos, taperSin;
  Trace_t* profile;       // owned; outline with arcs replaced by chords
  Trace_t* exactProfile;  // owned; outline with arcs (the user's outline)
  double allowance;       // growth of an enlarged copy, 0 otherwise
  int32_t inserts;        // 1 insert-type cutter
  double insertWidth;     // 0 unless inserts
  int32_t coolant;        // ToolCoolant
  char16_t comment[TOOL_TEXT_UNITS];
  double threadPitch;
  double shoulderDiameter;  // neck or shoulder above the flutes
  double shoulderHeight;    // where the shank begins, never below fluteLength
  double shankCone;         // MToolShankCone's result
  double shankDiameter;
};

// A list node carrying a milling tool.
struct MToolListNode_t : BsListNode_t {
  MTool_t* tool;  // owned
};

// Creates a record. kind: a shape kind (-1, 1, 2, 3, 5, 6, 7, 13, 14) is
// derived from the geometry, 13 and 14 then kept as asked; any other value is
// stored as given. The tip angle is accepted and not stored. The user outline
// is copied, never kept. On failure *out is untouched and nothing is left.
ErrorKind MToolCreate(const char16_t* name, int32_t clockwise, double diameter, double cornerRadius,
                      double fluteLength, double totalLength, double taperAngle, double tipAngle, int32_t inserts,
                      double insertWidth, int32_t kind, double shoulderDiameter, double shankDiameter,
                      double shoulderHeight, double threadPitch, const Trace_t* userOutline, MTool_t** out);
// Refills a record by the same rules, rebuilding both outlines at the coarser
// tolerance; the change stamp is renewed only when a value changed. The user
// outline may be the record's own exactProfile.
ErrorKind MToolUpdate(int32_t kind, const char16_t* name, int32_t clockwise, double diameter, double cornerRadius,
                      double fluteLength, double totalLength, double taperAngle, double tipAngle, int32_t inserts,
                      double insertWidth, double shoulderDiameter, double shankDiameter, double shoulderHeight,
                      double threadPitch, const Trace_t* userOutline, MTool_t* tool);
// Copies every field into destination, which gets its own outlines (its
// previous ones are released) and a new stamp. ERR_BAD_ARG, untraced, when
// either is null.
ErrorKind MToolCopy(const MTool_t* source, MTool_t* destination);
ErrorKind MToolFree(MTool_t** tool);
ErrorKind MToolListFree(MToolListNode_t** list);
// 1 when both are given and their geometry, direction, kind, tip angle,
// pitch and flute count are equal (exactly).
int MToolEqual(const MTool_t* a, const MTool_t* b);
// A new record grown by the allowance (negative shrinks).
ErrorKind MToolOffsetCopy(const MTool_t* tool, double allowance, MTool_t** out);
// A new tapered tool "Temporary" with the same tip as the untapered tool.
ErrorKind MToolTaperedCopy(double taperAngle, const MTool_t* tool, MTool_t** out);
// Defaults of records stored before coolant and shoulder were kept.
void MToolLegacyUpgrade(MTool_t* tool);
// 1 for the kinds derived from the geometry.
int MToolIsShapedKind(int32_t kind);
// Largest change stamp of the tools in the list, -1 when there is none.
int32_t MToolListMaxStamp(const MToolListNode_t* list);
// Sets shankCone: the slope of the cone from the cutter to a wider shank.
void MToolShankCone(MTool_t* tool);

struct MToolDeleter {
  void operator()(MTool_t* t) const { MToolFree(&t); }
};
using MToolPtr = std::unique_ptr<MTool_t, MToolDeleter>;
