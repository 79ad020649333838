// Hole-making tools: the family record DTool_t of drills, taps, boring and
// back-boring bars, centre drills and reamers. The kind is never chosen by
// the caller: it follows from the tip angle, the thread pitch and the tip
// diameter. The record owns one outline of the tool (no arcs) in the XZ
// plane on the side x <= 0, z the height above the tip, each vertex with its
// outward normal in auxDir0 and TRACE_VF_FLUTE_TOP at the top of the cutting
// part. The archive records are in ToolArchive.h.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bslist.h"
#include "base/error.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// Thread pitches that mark the tools without a tip angle that are no taps.
constexpr double kDToolPitchBore = 0.0;
constexpr double kDToolPitchBackBore = -1.0;
constexpr double kDToolPitchReamer = -2.0;

struct DTool_t {
  int32_t changeStamp;  // a MopNextId value
  char16_t name[TOOL_NAME_UNITS];
  int32_t kind;  // ToolKind 20-25
  double radius;
  double cornerRadius;  // 0 at creation; carried
  double fluteLength;
  double totalLength;
  double taperAngle;   // carried
  double tipAngle;     // included point angle of drills and centre drills
  double threadPitch;  // pitch of taps; selects the kind without a tip angle
  int32_t direction;   // 1 clockwise, 2 counter-clockwise
  int32_t fluteCount;
  int32_t toolNumber;
  int32_t adjustRegister;
  int32_t cutcomRegister;
  double zOffset;
  int32_t spareInt;  // carried through the archive record only
  char16_t material[TOOL_MATERIAL_UNITS];
  double bodyRadius;    // below the shoulder (= radius)
  double bottomRadius;  // at the bottom of taps and reamers (= radius)
  double reserved[4];   // zero
  Trace_t* profile;     // owned outline
  int32_t coolant;      // ToolCoolant
  char16_t comment[TOOL_TEXT_UNITS];
  double tipDiameter;  // pilot diameter of a centre drill
  double shoulderDiameter;
  double shoulderHeight;  // where the shank begins, never below fluteLength
  double tipLength;       // carried
  double shankDiameter;
};

struct DToolListNode_t : BsListNode_t {
  DTool_t* tool;  // owned
};

// The kind the parameters make (exact comparisons).
int32_t DToolKindOf(double tipAngle, double tipDiameter, double threadPitch);

// Creates a record; on failure *out is untouched and nothing is left.
ErrorKind DToolCreate(const char16_t* name, int32_t clockwise, double diameter, double fluteLength,
                      double totalLength, double tipAngle, double threadPitch, double tipDiameter,
                      double shoulderDiameter, double shankDiameter, double shoulderHeight, double taperAngle,
                      double tipLength, DTool_t** out);
// Refills a record (the corner radius is kept) and rebuilds its outline; the
// change stamp is renewed only when a value changed.
ErrorKind DToolUpdate(const char16_t* name, int32_t clockwise, double diameter, double fluteLength,
                      double totalLength, double tipAngle, double threadPitch, double tipDiameter,
                      double shoulderDiameter, double shankDiameter, double shoulderHeight, double taperAngle,
                      double tipLength, DTool_t* tool);
// Copies every field into destination, which gets its own outline (its
// previous one is released) and a new stamp. ERR_BAD_ARG, untraced, when
// either is null.
ErrorKind DToolCopy(const DTool_t* source, DTool_t* destination);
ErrorKind DToolFree(DTool_t** tool);
ErrorKind DToolListFree(DToolListNode_t** list);
int DToolEqual(const DTool_t* a, const DTool_t* b);
// Builds `profile` by kind into the record (the caller releases the previous
// one); kinds outside 20-25 build nothing.
ErrorKind DToolBuildProfile(DTool_t* tool);
// Records stored before the hole-making kinds were renumbered (10-13).
void DToolLegacyUpgrade(DTool_t* tool);
// Lets the next refill give shank diameter and shoulder height defaults.
void DToolClearShank(DTool_t* tool);
int32_t DToolListMaxStamp(const DToolListNode_t* list);
// Width cut at depth d by a ball of the tool's radius.
ErrorKind DToolBallCutWidth(const DTool_t* tool, double depth, double* width);

struct DToolDeleter {
  void operator()(DTool_t* t) const { DToolFree(&t); }
};
using DToolPtr = std::unique_ptr<DTool_t, DToolDeleter>;
