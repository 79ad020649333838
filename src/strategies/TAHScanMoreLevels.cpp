// Further level and contour operations: level makers and orientation by
// level.
#include <cmath>

#include "base/array.h"
#include "base/bslist.h"
#include "regions/TAH.h"
#include "regions/TAHOffset.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/TAHScanMore.h"

namespace {

// Turns a height range or a set of contours into lists of cutting levels, and orients contour
// trees by the level they lie on. Both level makers collect contour heights in a growing array
// through TahTraceLevels. One then hands the array and a step to TahCutLevels, while the other
// makes a level from each height itself. Either way the list is built apart and reaches the caller
// only when it is whole. The orientation works on the caller's own ring and numbers levels by the
// changes of height it meets along it.
const char kSrc[] = "src/TAHScanMore";

// Work arrays of heights grow by this many.
constexpr int kMoreHeightGrow = 25;

struct MoreHeights {
  Array_t* a = nullptr;
  ~MoreHeights() { ArrayFree(a); }
};

}  // namespace

// The output list is nulled before anything can fail, so a failed call leaves no stale pointer
// there. The step is written on success only, and is 0 where a single level is made.
ErrorKind TahScanLevelsFromBox(const MopGlobalParams_t* globalParams, const Geom_t* geom, const MTool_t* tool,
                               double topAllowance, const TraceListNode_t* traces, TahLevel_t** levelsOut,
                               double* stepOut) {
  if (levelsOut != nullptr) *levelsOut = nullptr;
  if (globalParams == nullptr || geom == nullptr || tool == nullptr || levelsOut == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double top = 0.0, bottom = 0.0;
  ErrorKind rc = TahScanLevelRange(globalParams, geom, topAllowance, &top, &bottom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TahLevel_t* made = nullptr;
  if (TahScanSingleLevel(globalParams, top, bottom) != 0) {
    made = TahLevelCreate(top);
    if (made == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    *levelsOut = made;
    if (stepOut != nullptr) *stepOut = 0.0;
    return ERR_OK;
  }
  double n = 0.0;
  rc = TahScanStepDownCount(globalParams, tool, top - bottom, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A count this near zero cannot divide the range. With flatLevels set, one level at the bottom
  // stands for it; otherwise the call fails.
  if (std::fabs(n) <= kTahMoreLevelChange) {
    if (globalParams->flatLevels == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
    made = TahLevelCreate(bottom);
    if (made == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    *levelsOut = made;
    if (stepOut != nullptr) *stepOut = 0.0;
    return ERR_OK;
  }
  // A range from 10 down to 4 with a count of 3 gives a step of 2.
  const double step = (top - bottom) / n;
  MoreHeights extra;
  rc = ArrayCreate(sizeof(double), kMoreHeightGrow, kMoreHeightGrow, &extra.a);
  if (rc == ERR_OK && traces != nullptr) rc = TahTraceLevels(traces, 0.0, extra.a);
  if (rc == ERR_OK) rc = TahCutLevels(0.0, top, top - bottom, step, 0.0, 0.0, extra.a, &made);
  if (rc != ERR_OK) {
    TahFreeLevels(&made);
    return ErrorFail(rc, kSrc);
  }
  *levelsOut = made;
  if (stepOut != nullptr) *stepOut = step;
  return ERR_OK;
}

ErrorKind TahScanLevelsFromTraces(const TraceListNode_t* traces, TahLevel_t** levels) {
  if (traces == nullptr || levels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MoreHeights heights;
  ErrorKind rc = ArrayCreate(sizeof(double), kMoreHeightGrow, kMoreHeightGrow, &heights.a);
  if (rc == ERR_OK) rc = TahTraceLevels(traces, 0.0, heights.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Built apart and appended whole: a failure leaves *levels as it was.
  TahLevel_t* made = nullptr;
  for (int i = 0; i < ArrayCount(heights.a); ++i) {
    TahLevel_t* level = TahLevelCreate(*static_cast<const double*>(ArrayAt(heights.a, i)));
    if (level == nullptr) {
      TahFreeLevels(&made);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    BsListAppendTyped(level, &made);
  }
  // The new levels go behind those the caller already has.
  BsListAppendListTyped(made, levels);
  return ERR_OK;
}

ErrorKind TahScanOrientByLevel(int32_t kind, TraceNestNode_t** nodes) {
  if (nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceNestNode_t* pending = *nodes;
  *nodes = nullptr;
  int32_t index = 0;
  bool first = true;
  double lastZ = 0.0;
  ErrorKind rc = ERR_OK;
  // Each node leaves the ring to be oriented alone: the orientation walks a
  // whole ring.
  while (pending != nullptr) {
    TraceNestNode_t* n = nullptr;
    BsListPopFirstTyped(&pending, &n);
    // After a failure the loop still runs on without orienting, so that the remaining nodes get
    // back into the caller's ring in their old order.
    if (rc == ERR_OK && n->boundary != nullptr && n->boundary->nodes != nullptr) {
      const double z = TraceFirstVertex(n->boundary)->z;
      // Each height is compared with the one before it, not with all earlier ones: heights 5, 5,
      // 2, 5 give the indices 0, 0, 1, 2.
      if (!first && std::fabs(z - lastZ) > kTahMoreLevelChange) ++index;
      first = false;
      lastZ = z;
      rc = TahOffsetOrientTree(kind, index, n);
    }
    BsListAppendTyped(n, nodes);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
