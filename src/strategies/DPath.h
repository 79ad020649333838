// Drilling: hole positions from curves or hole features, their tops, their
// order (in rows along an angle, or nearest-neighbour from a corner) and,
// per hole, a transfer move, one canned cycle, a GOTO at the hole and
// "CYCLE" "OFF", with the cycle's explicit moves nested in its record, then
// a transfer straight up over the hole to the height the tool crosses to
// the next one at: the clearance plane, or with the link check the retract
// height over both holes and over every part triangle within the tool's
// radius of the way between them. A controller may end a cycle at its R
// plane; from there no move cuts a corner through the part.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "features/MachHoleFeature.h"
#include "features/MachiningFeature.h"
#include "tools/Tool.h"
#include "trace/trace.h"

struct Stock_t;
struct Geom_t;
struct GeomSet_t;
class CMopMachFeatures;

// A curve-hole depth that is not a positive finite number.
constexpr ErrorKind ERR_DRILL_DEPTH = -39;

// Order kinds and start corners of DPathOrderOptions_t.
constexpr int32_t kDPathOrderRows = 1;
constexpr int32_t kDPathOrderNearest = 2;

struct DPathHole_t {
  Vec3_t point;       // z: the hole top
  Vec3_t pointCopy;   // kept equal to point
  Vec3_t rowFoot;     // foot on the row line
  double rowCoordinate;  // across the rows; DBL_MAX until ordered in rows
  double rowPosition;    // along the rows; DBL_MAX until ordered in rows
  int32_t visited;       // -1 once taken by the nearest-neighbour order
  const MachFeaturePlacement* placement;  // of a feature hole; null for curve holes
};

// The included tip angle of the tool in degrees (180 when it has none).
double DPathToolTipAngle(const Tool_t* tool);
// The tool's radius by family (a specific tool: 0).
double DPathToolRadius(const Tool_t* tool);
// Lengthens the depth by the tool's point.
void DPathTipDepth(double* depth, const Tool_t* tool);

ErrorKind DPathHolesFromTraces(int32_t dropDuplicates, const TraceListNode_t* traces, Array_t** out);
ErrorKind DPathHolesFromFeature(CMachHoleFeature* feature, const CvFrame_t* frame, double heightOffset,
                                Array_t* holes);
ErrorKind DPathHolesFromFeatures(const CMopMachFeatures* features, double heightOffset, Array_t** out);
ErrorKind DPathFeatureHoleDepth(const DPathHole_t* hole, const Tool_t* tool, const MopHoleParams_t* params,
                                int32_t sameDepth, double* depth);

ErrorKind DPathNearestToCorner(int32_t corner, const Array_t* holes, DPathHole_t** element, int32_t* index);
ErrorKind DPathOrderHoles(const DPathOrderOptions_t* options, Array_t** holes);
int DPathCompareRowKeys(const void* a, const void* b);
ErrorKind DPathOrderHolesInRows(const DPathOrderOptions_t* options, Array_t* holes);

ErrorKind DPathDrill(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                     const Tool_t* tool, const ToolFeedsSpeeds_t* feeds, const TraceListNode_t* curves,
                     const CMopMachFeatures* features, const MopHoleParams_t* holeParams,
                     const MopHoleCycle_t* holeCycle, const MopClearance_t* clearance, ClsDocument_t* cl);
