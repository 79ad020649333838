// Feature-to-path functions of the 2-axis drivers (pocket, face, profile,
// chamfer and rounding): an operation's feature references become boundary
// traces that carry their reference, a feature's depth becomes cut levels,
// and at a level the feature says which regions to cut.
//
// A trace made here carries, as the first of its items, a borrowed
// attachment (item kind 4) holding its feature reference. The attachments
// go to a list the caller owns and frees after the traces; nothing here
// frees one. The level and region functions, called later on level records
// and region-tree nodes built from those traces, find the reference again:
// a node's through its boundary trace, a level's through the first trace of
// its list.
//
// The feature list is the operation's first list of references, passed as
// it is; each reference's frame is the frame the feature's geometry is
// given in. Parameters read from the operation's global block: the
// tolerance is not read (the caller passes it); stepDownDist the step-down;
// finishDepth; MopFinishStepDown; flatLevels; MopHoleOperationDepth and
// MopChamferWidth (the hole depth and the extra depth of a chamfer);
// MopEdgeWidth (written by the profile levels).
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "features/MopMachFeature.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Operation type codes these functions tell apart.
constexpr int32_t kFeaturePathPocketOperation = 34;
constexpr int32_t kFeaturePathProfileOperation = 35;
constexpr int32_t kFeaturePathChamferOperation = 52;
constexpr int32_t kFeaturePathRoundingOperation = 56;

// The extra offset the level functions hand to TahCutLevels.
constexpr double kFeaturePathLevelOffset = 1e-5;
// Extra heights are raised by this, and heights within it are one level.
constexpr double kFeaturePathLevelRaise = 1e-6;
// A step-down within this of 0 is no step-down for the profile levels.
constexpr double kFeaturePathZeroStep = 1e-14;
// The taper angle (degrees) of a tool whose flank stands square to its axis:
// a chamfer tool's taper lies above 0 and at most this.
constexpr double kFeaturePathSquareTaper = 90.0;

// What a trace made here carries back to its feature reference.
struct FeaturePathAttachment {
  CMopMachFeature* reference;  // not owned
};
using FeaturePathAttachments = std::vector<FeaturePathAttachment*>;  // the caller's

// Traces of the pocket-like features, appended to *traces: a prismatic
// pocket's top traces (marked), a planar face's region, a stepped pocket's
// regions at its top, a prismatic slot's boundary trace (marked); other
// features give nothing. Each reference that
// gives traces gets one attachment. ERR_BAD_ARG for a null list, reference,
// trace list or attachment list; a feature's failure is returned and the
// traces already appended stay. `tolerance` and `params` are not read.
ErrorKind FeaturePathBuildPocketBoundaries(const std::vector<CMopMachFeature*>* features, double tolerance,
                                           const MopGlobalParams_t* params, TraceListNode_t** traces,
                                           FeaturePathAttachments* attachments);
ErrorKind FeaturePathGetPocketBoundaries(const std::vector<CMopMachFeature*>* features, double tolerance,
                                         const MopGlobalParams_t* params, TraceListNode_t** traces,
                                         FeaturePathAttachments* attachments);

// A new list of the profile curves of all features, in list order: a
// pocket's wall pieces, a boss's top boundary, a face's oriented boundary
// (marked), a stepped pocket's regions at its top, a silhouette's outline;
// for the chamfer and rounding operations also a hole's circles at the
// smaller of its first segment's lower z and the hole depth (a hole without
// such a segment gives nothing) and a fillet's or chamfer's raised lower
// edge curve, reversed. ERR_BAD_ARG for a null list, reference, out
// or attachment list, or null parameters with a chamfer or rounding type;
// an empty list gives null and ERR_OK. On a failure nothing is handed out.
ErrorKind FeaturePathBuildProfileBoundaries(const std::vector<CMopMachFeature*>* features, int32_t type,
                                            double tolerance, const MopGlobalParams_t* params,
                                            TraceListNode_t** out, FeaturePathAttachments* attachments);

// Cut levels of the node's feature from its top down over its depth less
// the finish depth (rough steps of the step-down, then finish steps), with
// the flat-levels switch on also 1e-6 above each island top and inner step
// top. ERR_BAD_ARG for a null node, parameters or out, or a step-down,
// finish depth or finish step-down that is not finite; ERR_FAILED when the
// node's trace carries no reference with a feature; ERR_EMPTY for a feature
// whose Z range is empty; the Z range's own failure passes up; ERR_NO_MEMORY
// when a level cannot be made. *out is set only on success.
ErrorKind FeaturePathBuildLevels(const TraceNestNode_t* node, const MopGlobalParams_t* params, TahLevel_t** out);
ErrorKind FeaturePathGetLevels(const TraceNestNode_t* node, const MopGlobalParams_t* params, TahLevel_t** out);

// Cut levels of a profile level's feature. For the chamfer and rounding
// operations: a hole's levels over the caller's cut depth from its top less
// the hole depth, the edge width in the parameters set from its first
// segment (none when the hole depth does not reach below the segment); a
// corner's levels from its top over the cut depth, with the edge width its
// largest part width, flags A and B 1, and for a chamfer the edge height
// tan(90 - taper) x edge width and the cut depth that plus the extra depth
// (to 12 decimals), for a fillet the edge height and the fillet height its
// largest part height and the cut depth that plus the extra depth. For
// other types the feature's levels without extra heights, flags A and B 0
// for a boss, planar face or silhouette, else 1. A level without trace or
// reference gives no levels and ERR_OK. ERR_BAD_ARG for a null argument, a
// value that is not finite or a chamfer tool whose taper is not above 0 and
// at most square; ERR_FAILED without a reference or feature, or for an edge
// operation on a feature that is neither a hole nor a corner; ERR_EMPTY for
// a feature whose Z range is empty.
ErrorKind FeaturePathBuildProfileLevels(int32_t type, const TahLevel_t* level, MopGlobalParams_t* params,
                                        double tolerance, const MTool_t* tool, int32_t* flagA, int32_t* flagB,
                                        double* edgeHeight, double* cutDepth, double* filletHeight,
                                        TahLevel_t** out);

// The regions to cut at the level, appended to its trace list: a stepped
// pocket's regions at the level height laid at its top (the face driver),
// or at the level height (the pocket driver); a prismatic pocket with a
// partial island its traces at the height (the pocket driver); otherwise a
// copy of the node's region at the level height. ERR_BAD_ARG for a null
// argument, ERR_FAILED when the node's trace carries no reference.
ErrorKind FeaturePathSteppedRegionsForFace(const TraceNestNode_t* node, TahLevel_t* level);
ErrorKind FeaturePathPocketLevelRegions(const TraceNestNode_t* node, TahLevel_t* level);
// The level's trace list becomes copies of the profile level's traces, or,
// for a profile operation on a stepped pocket, copies of the pocket's
// regions at the level height laid at its top. ERR_BAD_ARG for a null
// argument; ERR_FAILED for a profile operation whose profile level carries
// no reference. On a failure the level's list stays as it was.
ErrorKind FeaturePathSteppedRegionsForProfile(const TahLevel_t* profileLevel, int32_t type, TahLevel_t* level);

// Whether the node's (the level's first) trace carries an item; false for
// null and missing links.
bool FeaturePathNodeHasFeature(const TraceNestNode_t* node);
bool FeaturePathLevelHasFeature(const TahLevel_t* level);
// The reference of the node's (the level's first) trace; null when a link
// is missing.
CMopMachFeature* FeaturePathNodeFeature(const TraceNestNode_t* node);
CMopMachFeature* FeaturePathLevelFeature(const TahLevel_t* level);
