// Cut levels: level makers and the freeing of level lists.
#include "regions/TAH.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "base/tol.h"
#include "buffers/GBUFFTrace.h"
#include "buffers/GbuffFill.h"
#include "buffers/GbuffScan2d.h"
#include "mesh/GeomRecord.h"
#include "position/PathOutput.h"
#include "position/ProjContext.h"
#include "surface/GeomOutput.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"
#include "trace/traceWalk.h"
#include "trace/tracePositions.h"
#include "trace/tracePredicates.h"
#include "trace/tracePolyline.h"

namespace {

const char kSrc[] = "src/TAH";

constexpr int kLevelCapacity = 25;

// An array of doubles that frees itself.
struct Heights {
  // Null until Create succeeds. The other methods pass it on unchecked, so Create has to come
  // first.
  Array_t* a = nullptr;
  ~Heights() {
    if (a != nullptr) ArrayFree(a);
  }
  ErrorKind Create() { return ArrayCreate(sizeof(double), kLevelCapacity, kLevelCapacity, &a); }
  int Count() const { return ArrayCount(a); }
  double At(int i) const { return *static_cast<const double*>(ArrayAt(a, i)); }
  void Set(int i, double v) { *static_cast<double*>(ArrayAt(a, i)) = v; }
  ErrorKind Add(double v) {
    // The limit holds for steps and extra levels together, since both are added through here.
    if (ArrayCount(a) >= kTahMaxLevels) return ERR_BAD_ARG;
    return ArrayAdd(&v, a);
  }
};

// Equal division of a depth into steps: the count and the step.
struct Division {
  int64_t count = 0;
  double step = 0;
};

// count = ceil(depth / step), step = depth / count; no steps for a zero step
// (or an infinite one, whose division is 0). oneStepRule: a depth within
// kTahOneStepTol of its step is one step.
ErrorKind Divide(double depth, double step, bool oneStepRule, Division* out) {
  *out = Division{};
  // Negative or NaN input is an error, and so is an infinite depth, which could not be divided
  // into a finite number of steps.
  if (std::isnan(depth) || std::isnan(step) || std::isinf(depth) || depth < 0 || step < 0) return ERR_BAD_ARG;
  if (step == 0) return ERR_OK;
  // Without this rule a depth a hair over its step would round up to two steps of half the size.
  if (oneStepRule && std::fabs(depth - step) <= kTahOneStepTol) {
    out->count = 1;
    out->step = depth;
    return ERR_OK;
  }
  const double n = std::ceil(depth / step);
  // A depth of 10 with a step of 3 gives ceil(3.33) = 4 steps of 2.5, so a step is not larger than
  // asked. The test is negated and comes before the cast because a tiny step can overflow the
  // quotient to infinity, which has no integer value.
  if (!(n <= kTahMaxLevels)) return ERR_BAD_ARG;
  out->count = static_cast<int64_t>(n);
  // A zero depth gives no steps, and the test avoids dividing by that zero count.
  out->step = out->count > 0 ? depth / static_cast<double>(out->count) : 0;
  return ERR_OK;
}

// Rough steps from top, then finish steps from there; the top alone when
// there are none.
ErrorKind Step(double top, const Division& rough, const Division& finish, Heights* h) {
  double z = top;
  ErrorKind rc = ERR_OK;
  // The height is lowered before it is added, so the top itself is no level when there are steps.
  // From 0, two rough steps of 2.5 and one finish step of 0.5 give -2.5, -5 and -5.5.
  for (int64_t i = 0; i < rough.count && rc == ERR_OK; ++i) rc = h->Add(z -= rough.step);
  for (int64_t i = 0; i < finish.count && rc == ERR_OK; ++i) rc = h->Add(z -= finish.step);
  if (rc == ERR_OK && rough.count == 0 && finish.count == 0) rc = h->Add(top);
  return rc;
}

// Extra levels: each replaces the first level within kTahSameLevel of it or
// is added, raised by extraOffset; the caller's element holds the raised
// value. keep(z) false skips the replacement or addition.
template <typename Keep>
ErrorKind MergeExtra(double extraOffset, Array_t* extra, Heights* h, Keep keep) {
  // The loop works on the caller's own array and leaves it raised, so a second call with the same
  // array would raise the values again. A null array adds nothing.
  for (int i = 0; extra != nullptr && i < ArrayCount(extra); ++i) {
    double* e = static_cast<double*>(ArrayAt(extra, i));
    const double raised = *e + extraOffset;
    int match = -1;
    for (int k = 0; k < h->Count() && match < 0; ++k) {
      // The comparison uses the value before raising, because the offset would otherwise hide the
      // match. With an offset of 0.2, an extra level of -5 finds the step level -5 and turns it
      // into -4.8.
      if (std::fabs(h->At(k) - *e) < kTahSameLevel) match = k;
    }
    *e = raised;
    if (!keep(raised)) continue;
    if (match >= 0) {
      h->Set(match, raised);
    } else {
      // An added height takes part in the search for the extra levels after it, so two extras that
      // lie close together can end as one.
      const ErrorKind rc = h->Add(raised);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Sorted descending and appended to the list as new levels.
ErrorKind AppendLevels(Heights* h, TahLevel_t** list) {
  // Extra levels stand behind the steps until this sort. The order holds among the new levels
  // only: levels already in the list stay in front of them.
  ErrorKind rc = ArraySort(h->a, TahLevelCompare);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int i = 0; i < h->Count(); ++i) {
    TahLevel_t* level = TahLevelCreate(h->At(i));
    if (level == nullptr) return ERR_NO_MEMORY;
    rc = BsListAppendTyped(level, list);
    if (rc != ERR_OK) {
      // The level belongs to the list only once it is appended, so it is freed here on failure.
      // Levels appended before the failure stay in the caller's list.
      free(level);
      return rc;
    }
  }
  return ERR_OK;
}

// The distance itself does not count as within, as the comparison is strict.
bool HasWithin(const Array_t* a, double z, double distance) {
  for (int i = 0; i < ArrayCount(a); ++i) {
    if (std::fabs(*static_cast<const double*>(ArrayAt(a, i)) - z) < distance) return true;
  }
  return false;
}

// Gives null for a trace without nodes, which callers use to pass over empty traces.
const TraceVertex_t* StartVertex(const Trace_t* t) {
  const RingNode_t* first = RingFirstNode(t);
  return first == nullptr ? nullptr : static_cast<const TraceVertex_t*>(first->payload);
}

}  // namespace

int TahLevelCompare(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  // Larger values sort first. Comparing instead of subtracting keeps differences smaller than 1
  // from being cut to 0 in the int result.
  return x > y ? -1 : (x < y ? 1 : 0);
}

TahLevel_t* TahLevelCreate(double z) {
  // The zeroed memory leaves the level's trace and region pointers null, so TahFreeLevels can take
  // a level that was never filled. It is allocated with calloc because it is released with free.
  TahLevel_t* level = static_cast<TahLevel_t*>(calloc(1, sizeof(TahLevel_t)));
  if (level == nullptr) return nullptr;
  // A new level is a ring of one, the form the list functions and the circular walks expect.
  level->next = level->prev = level;
  level->z = z;
  return level;
}

ErrorKind TahCutLevels(double extraOffset, double top, double roughDepth, double roughStep, double finishDepth,
                       double finishStep, Array_t* extra, TahLevel_t** list) {
  if (list == nullptr || !std::isfinite(top) || !std::isfinite(extraOffset)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Division rough, finish;
  ErrorKind rc = Divide(roughDepth, roughStep, true, &rough);
  if (rc == ERR_OK) rc = Divide(finishDepth, finishStep, true, &finish);
  // Each division is limited on its own, but the two together could still exceed the limit, so the
  // sum is tested before any height is made.
  if (rc == ERR_OK && rough.count + finish.count > kTahMaxLevels) rc = ERR_BAD_ARG;
  Heights h;
  if (rc == ERR_OK) rc = h.Create();
  // From a top of 0, a rough depth of 6 by 2 and a finish depth of 1 by 0.5 give -2, -4, -6, -6.5
  // and -7. The finish depth lies below the rough depth here and is not taken out of it.
  if (rc == ERR_OK) rc = Step(top, rough, finish, &h);
  if (rc == ERR_OK) rc = MergeExtra(extraOffset, extra, &h, [](double) { return true; });
  if (rc == ERR_OK) rc = AppendLevels(&h, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The levels of a depth down to a floor (face and pocket): rough steps over
// the depth less the finish depth, finish steps over the rest; a depth
// within the finish depth is finished alone, from its floor side.
ErrorKind FloorLevels(double extraOffset, double top, double depth, double roughStep, double finishDepth,
                      double finishStep, Array_t* extra, TahLevel_t** list) {
  double roughDepth = 0, finish = 0;
  // A bottom at or above the top lands here as well. With both parts at zero there are no steps,
  // and Step adds the top alone.
  if (depth < kTahSameLevel) {
    roughDepth = finish = 0;
  } else if (depth < finishDepth + kTahSameLevel) {
    finish = depth;
  } else {
    // A depth of 10 with a finish depth of 1 leaves 9 for roughing. A rough step of 4 makes three
    // steps of 3, and a finish step of 1 makes one, so the levels from 0 are -3, -6, -9 and -10.
    roughDepth = depth - finishDepth;
    finish = finishDepth;
  }
  Division rough, fin;
  ErrorKind rc = Divide(roughDepth, roughStep, false, &rough);
  if (rc == ERR_OK) rc = Divide(finish, finishStep, false, &fin);
  Heights h;
  if (rc == ERR_OK) rc = h.Create();
  if (rc == ERR_OK) {
    // Finish steps without rough steps start from the finish depth above the
    // bottom, so a zero rough step leaves the rough part of the depth out.
    const double start = rough.count == 0 && fin.count > 0 ? top - depth + finish : top;
    // With the same depth of 10 and finish depth of 1 but a rough step of zero, the start is -9
    // and the only step ends at -10.
    rc = Step(start, rough, fin, &h);
  }
  if (rc == ERR_OK) rc = MergeExtra(extraOffset, extra, &h, [](double) { return true; });
  if (rc == ERR_OK) rc = AppendLevels(&h, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TahFaceLevels(double extraOffset, double top, double roughStep, double finishDepth, double finishStep,
                        Array_t* extra, const TraceNestNode_t* region, Gbuff_t* gb, TahLevel_t** list) {
  if (list == nullptr || !std::isfinite(top) || !std::isfinite(extraOffset)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double depth = 0;
  if (gb != nullptr && region != nullptr) {
    double bottom = DBL_MAX;
    const ErrorKind rc = GbuffMinHeightInRegionNest(region, gb, &bottom);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // DBL_MAX left in place means that no height was found in the region. The depth then stays 0
    // and the top becomes the only step level.
    if (bottom != DBL_MAX) depth = top - bottom;
  }
  const ErrorKind rc = FloorLevels(extraOffset, top, depth, roughStep, finishDepth, finishStep, extra, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahPocketLevels(double extraOffset, double top, double roughStep, double finishDepth, double finishStep,
                          Array_t* extra, const TraceNestNode_t* region, ProjSetup_t* setup, TahLevel_t** list) {
  if (list == nullptr || !std::isfinite(top) || !std::isfinite(extraOffset)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double depth = 0;
  if (region != nullptr && setup != nullptr) {
    double bottom = DBL_MAX;
    // The pocket floor comes from projecting the tool onto the part, where the face levels read a
    // height buffer. From the depth on, both share FloorLevels.
    const ErrorKind rc = TahRegionFloorWalk(region, setup, &bottom);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (bottom != DBL_MAX) depth = top - bottom;
  }
  const ErrorKind rc = FloorLevels(extraOffset, top, depth, roughStep, finishDepth, finishStep, extra, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahProfileFloorProbe(double toolRadius, const Trace_t* trace, ProjContext_t* context, Array_t* positions,
                               double* out) {
  // Set before the arguments are checked, so the caller reads "no height" after a refused call
  // too.
  if (out != nullptr) *out = DBL_MAX;
  if (trace == nullptr || context == nullptr || context->setup == nullptr || context->setup->part == nullptr ||
      positions == nullptr || out == nullptr || !std::isfinite(toolRadius)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ProjSetup_t* setup = context->setup;
  const double tols = setup->insideTol + setup->outsideTol;
  // Arcs become chords on a copy.
  Trace_t* flat = nullptr;
  const Trace_t* work = trace;
  if (TraceHasArcs(trace) != 0) {
    ErrorKind rc = TraceCopy(trace, &flat);
    // The arcs are replaced in place, hence the copy: the trace passed in is const and must keep
    // its arcs.
    if (rc == ERR_OK) rc = TraceArcsToLines(2 * tols, flat);
    if (rc != ERR_OK) {
      RingDestroy(&flat);
      return ErrorFail(rc, kSrc);
    }
    work = flat;
  }
  // The longest segment in XY, the first of equal ones.
  double best = -1;
  Vec3_t a{0, 0, 0}, b{0, 0, 0};
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  while (TraceNextSegment(work, &cursor, &seg)) {
    const Vec3_t p0 = TraceVertexPos(seg.vertex[0]), p1 = TraceVertexPos(seg.vertex[1]);
    const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
    // The strict comparison keeps the first of equal segments. Starting from -1 lets even a
    // segment of zero length be recorded, and the check after the loop then turns it away.
    if (len > best) {
      best = len;
      a = p0;
      b = p1;
    }
  }
  // The end points were copied into a and b, so the flattened trace is no longer needed.
  RingDestroy(&flat);
  const double len3 = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  // The length in XY must be above zero because the unit direction below divides by it. A segment
  // that runs straight up is refused for that reason.
  if (best < 0 || !(len3 >= kTahSameLevel) || !(best > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double ux = (b.x - a.x) / best, uy = (b.y - a.y) / best;
  // Half the length of the probe line. The tolerance share keeps the line from shrinking to a
  // point when the tool radius is very small or zero.
  const double w = std::max(kTahProfileProbeTolShare * tols, toolRadius / 2);
  const Vec3_t mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  // Along the left normal of the segment, from r - w to r + w off its middle.
  Vec3_t from{mid.x - uy * (toolRadius - w), mid.y + ux * (toolRadius - w), mid.z};
  // For a segment from (0, 0) to (10, 0), a radius of 4 and a half length of 2, the probe runs
  // from (5, 2) to (5, 6). Its middle lies one radius to the left of the segment.
  Vec3_t to{mid.x - uy * (toolRadius + w), mid.y + ux * (toolRadius + w), mid.z};
  // The projection call does not take this array, yet the results are read from it below, so it
  // has to be the one the context fills. Clearing it keeps positions of an earlier probe out of
  // the minimum.
  ErrorKind rc = ArrayClear(positions);
  if (rc == ERR_OK) rc = ProjContextSetSegment(&from, &to, context);
  if (rc == ERR_OK) rc = ProjContextProject(context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double lowest = setup->part->box.min[2];
  for (int i = 0; i < ArrayCount(positions); ++i) {
    const TposResult_t* p = static_cast<const TposResult_t*>(ArrayAt(positions, i));
    // Where the tool finds no valid position it could go down past the part, so the bottom of the
    // part's box stands in for the height.
    const double z = TposIsValid(p) != 0 ? p->toolPosition.z : lowest;
    *out = std::min(*out, z);
  }
  return ERR_OK;
}

ErrorKind TahProfileLevels(double toolRadius, double top, double roughStep, double finishDepth, double finishStep,
                           const TraceListNode_t* profile, ProjSetup_t* setup, ProjContext_t* context,
                           Array_t* positions, TahLevel_t** list) {
  if (list == nullptr || !std::isfinite(top)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double depth = 0;
  if (profile != nullptr) {
    double h = DBL_MAX;
    // The first trace of the profile list alone is probed, and its floor serves for the whole
    // list.
    if (profile->trace != nullptr) {
      const ErrorKind rc = TahProfileFloorProbe(toolRadius, profile->trace, context, positions, &h);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (h != DBL_MAX) {
      // A probed height wins over the part's box. The box bottom is the fallback for a list node
      // without trace, and without a finite box the depth stays 0.
      depth = top - h;
    } else if (setup != nullptr && setup->part != nullptr && std::isfinite(setup->part->box.min[2])) {
      depth = top - setup->part->box.min[2];
    }
  }
  // A depth within the finish depth is finished by the whole finish depth.
  double roughDepth = 0, finish = 0;
  if (!(depth < kTahSameLevel)) {
    finish = finishDepth;
    // Roughing gets what lies above the finish depth. A depth of 10 with a finish depth of 2 is
    // split into 8 and 2, while a depth of 1 has no rough part.
    if (!(depth < finishDepth + kTahSameLevel)) roughDepth = depth - finishDepth;
  }
  Division rough, fin;
  ErrorKind rc = Divide(roughDepth, roughStep, false, &rough);
  if (rc == ERR_OK) rc = Divide(finish, finishStep, false, &fin);
  Heights h;
  if (rc == ERR_OK) rc = h.Create();
  if (rc == ERR_OK) rc = Step(top, rough, fin, &h);
  if (rc == ERR_OK) rc = AppendLevels(&h, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahVCarveLevels(double extraOffset, double top, double roughDepth, double roughStep, double finishDepth,
                          double finishStep, double floor, Array_t* extra, TahLevel_t** list) {
  if (list == nullptr || !std::isfinite(top) || !std::isfinite(floor) || !std::isfinite(extraOffset)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Division rough, finish;
  ErrorKind rc = Divide(roughDepth, roughStep, false, &rough);
  if (rc == ERR_OK) rc = Divide(finishDepth, finishStep, false, &finish);
  Heights h;
  if (rc == ERR_OK) rc = h.Create();
  double z = top;
  for (int64_t i = 0; rc == ERR_OK && i < rough.count; ++i) {
    z -= rough.step;
    // A rough step that would pass the floor is moved up onto it and ends the roughing. From 0
    // with steps of 2 and a floor at -5, the levels are -2, -4 and -5.
    if (floor > z) {
      z = floor;
      rc = h.Add(floor);
      break;
    }
    rc = h.Add(z);
  }
  for (int64_t i = 0; rc == ERR_OK && i < finish.count; ++i) {
    // The exact comparison works because the rough loop assigns the floor value itself. Once on
    // the floor there is nothing left to finish.
    if (z == floor) break;
    z -= finish.step;
    // A finish step below the floor is dropped, not moved up as a rough one is.
    if (floor > z) break;
    rc = h.Add(z);
  }
  if (rc == ERR_OK && rough.count == 0 && finish.count == 0) rc = h.Add(top);
  // The test sees the raised value, so an extra level just under the floor is kept if the offset
  // lifts it to the floor or above.
  if (rc == ERR_OK) rc = MergeExtra(extraOffset, extra, &h, [&](double v) { return !(v < floor); });
  // This happens when there are finish steps alone and the first already passes the floor. The
  // floor then becomes the single level, so the list does not stay empty.
  if (rc == ERR_OK && h.Count() == 0) rc = h.Add(floor);
  if (rc == ERR_OK) rc = AppendLevels(&h, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahEvenLevels(double top, double bottom, double step, const Array_t* extra, Array_t* levels) {
  if (levels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(levels);
  if (std::isnan(top) || std::isnan(bottom) || std::isinf(top) || std::isinf(bottom)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const bool stepped = top > bottom + kTahSameLevel;
  // A step that is zero, negative or NaN would never bring the loop below down to the bottom.
  if (stepped && !(step > kTolZero)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const bool extras = extra != nullptr && ArrayCount(extra) > 0;
  if (stepped && (top - bottom) / step > kTahMaxLevels) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The step is evened out only without extra levels, since an extra level restarts the stepping
  // from its own height and would upset an even division.
  if (!extras && stepped && std::isfinite(step)) {
    const double ratio = (top - bottom) / step;
    double k = std::trunc(ratio);
    // From 10 to 0 with a step of 3 the ratio is 3.33, so four steps of 2.5 are made. A ratio that
    // exceeds a whole number by no more than the tolerance gets no further step.
    if (ratio - k > kTolZero) k += 1;
    if (k > 0) step = (top - bottom) / k;
  }
  auto add = [&](double v) -> ErrorKind {
    // The limit grows by the number of extra levels, so these do not use up the room meant for the
    // steps.
    if (ArrayCount(levels) >= kTahMaxLevels + (extras ? ArrayCount(extra) : 0)) return ERR_BAD_ARG;
    return ArrayAdd(&v, levels);
  };
  // Equal heights with a zero step ask for a single cut at the top.
  if (std::fabs(bottom - top) <= kTolZero && std::fabs(step) <= kTolZero) {
    const ErrorKind rc = add(top);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  ErrorKind rc = ERR_OK;
  double z = top;
  while (rc == ERR_OK && z > bottom + kTahSameLevel) {
    const double next = z - step;
    bool added = false;
    for (int i = 0; extras && i < ArrayCount(extra) && rc == ERR_OK; ++i) {
      const double e = *static_cast<const double*>(ArrayAt(extra, i));
      // Extra levels between the current height and the next step are taken in array order, and
      // the height moves down to each one taken. A higher value that follows a lower one is
      // therefore passed over, so the array should run in descending order.
      if (z > e && e > next + kTahSameLevel && e > bottom + kTahSameLevel) {
        rc = add(e);
        z = e;
        added = true;
      }
    }
    // The next step is measured from the last extra level taken. From 10 to 0 with a step of 4 and
    // an extra level of 7, the levels are 7, 3 and 0.
    if (added) continue;
    if (next <= bottom - kTahSameLevel) break;
    // A step that ends close to the bottom is put exactly on it, which avoids two nearly equal
    // levels at the end.
    z = std::fabs(next - bottom) <= kTahSameLevel ? bottom : next;
    rc = add(z);
  }
  // The loop stopped because a whole step would pass the bottom, so the bottom closes the rest
  // with a shorter step.
  if (rc == ERR_OK && z > bottom + kTahSameLevel) rc = add(bottom);
  // Reached when the top does not lie above the bottom. The extra levels are then taken as they
  // are, without a range test.
  if (rc == ERR_OK && ArrayCount(levels) == 0) {
    if (!extras) {
      rc = add(bottom);
    } else {
      for (int i = 0; i < ArrayCount(extra) && rc == ERR_OK; ++i) rc = add(*static_cast<const double*>(ArrayAt(extra, i)));
    }
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The flat levels of the boundary traces in *list (taken over): one height
// per boundary under the top, distinct within the tolerance, descending.
ErrorKind FlatLevelsOf(double tolerance, double top, double allowance, Array_t* levels, TraceListNode_t** list,
                       TraceListNode_t** boundaries) {
  ErrorKind rc = ERR_OK;
  const TraceListNode_t* node = *list;
  while (rc == ERR_OK && node != nullptr) {
    // The highest vertex stands for the whole boundary, so a boundary with slight height
    // differences does not give a level below part of itself.
    double e = -DBL_MAX;
    const RingNode_t* first = RingFirstNode(node->trace);
    for (const RingNode_t* v = first; v != nullptr;) {
      e = std::max(e, static_cast<const TraceVertex_t*>(v->payload)->z);
      v = RingNodeNext(v);
      if (v == first) break;
    }
    // Boundaries at the top, within the tolerance, or above it give no level, as there is nothing
    // to cut down to.
    if (first != nullptr && !(std::fabs(e - top) <= tolerance) && !(e > top + tolerance)) {
      const double candidate = e + allowance + kTahFlatRaise;
      // With a tolerance of 0.01, flats at 5 and 5.005 share the level of whichever comes first in
      // the list.
      if (!HasWithin(levels, candidate, tolerance)) rc = ArrayAdd(&candidate, levels);
    }
    node = TraceListNext(node);
    if (node == *list) break;
  }
  if (rc == ERR_OK) rc = ArraySort(levels, TahLevelCompare);
  // The traces go to the caller on success if it asked for them and are freed otherwise. The list
  // pointer is cleared on handing over, so the caller of this function cannot free them a second
  // time.
  if (boundaries != nullptr && rc == ERR_OK) {
    *boundaries = *list;
    *list = nullptr;
  } else {
    TraceFreeList(list);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The flat levels of the areas one walk of the part finds.
ErrorKind FlatLevels(ErrorKind (*walk)(const Geom_t*, TraceListNode_t**), double tolerance, const Geom_t* part,
                     double top, double allowance, Array_t* levels, TraceListNode_t** boundaries) {
  if (levels == nullptr || part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The levels are replaced, not added to, so results of an earlier call are gone even if the walk
  // fails.
  ArrayClear(levels);
  TraceListNode_t* list = nullptr;
  ErrorKind rc = walk(part, &list);
  if (rc == ERR_OK) rc = FlatLevelsOf(tolerance, top, allowance, levels, &list, boundaries);
  // Frees what a failing walk may have left behind. After a successful one the list has already
  // been handed over or freed.
  TraceFreeList(&list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TahFlatLevels(double tolerance, const Geom_t* part, double top, double allowance, Array_t* levels,
                        TraceListNode_t** boundaries) {
  const ErrorKind rc = FlatLevels(GeomFlatAreaBoundaries, tolerance, part, top, allowance, levels, boundaries);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahUpwardFlatLevels(double tolerance, const Geom_t* part, double top, double allowance, Array_t* levels,
                              TraceListNode_t** boundaries) {
  const ErrorKind rc = FlatLevels(GeomUpwardFlatAreaBoundaries, tolerance, part, top, allowance, levels, boundaries);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahTraceLevels(const TraceListNode_t* traces, double offset, Array_t* levels) {
  if (levels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(levels);
  ErrorKind rc = ERR_OK;
  const TraceListNode_t* node = traces;
  while (rc == ERR_OK && node != nullptr) {
    const TraceVertex_t* start = StartVertex(node->trace);
    // The height of the first vertex stands for the trace, so the result is meaningful for traces
    // that lie flat. Empty traces are skipped.
    if (start != nullptr) {
      const double z = start->z + offset;
      if (!HasWithin(levels, z, kTahDistinctHeight)) rc = ArrayAdd(&z, levels);
    }
    node = TraceListNext(node);
    if (node == traces) break;
  }
  if (rc == ERR_OK) rc = ArraySort(levels, TahLevelCompare);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahRegionTreeLevels(const TraceNestNode_t* ring, Array_t* levels) {
  if (levels == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  const TraceNestNode_t* node = ring;
  while (rc == ERR_OK && node != nullptr) {
    // The boundaries of the ring's own nodes are not read, just those of their children. The
    // recursion continues with the children's children as a new ring, so the levels come from
    // every second depth of the tree.
    const TraceNestNode_t* child = node->children;
    while (rc == ERR_OK && child != nullptr) {
      const TraceVertex_t* start = StartVertex(child->boundary);
      // The array is not cleared, because the recursive calls gather into it. A caller that wants
      // this tree alone has to clear it first, and heights already present also suppress close
      // ones.
      if (start != nullptr && !HasWithin(levels, start->z, kTahDistinctHeight)) rc = ArrayAdd(&start->z, levels);
      if (rc == ERR_OK) rc = TahRegionTreeLevels(child->children, levels);
      child = TraceNestNext(child);
      if (child == node->children) break;
    }
    node = TraceNestNext(node);
    if (node == ring) break;
  }
  // The inner calls sort as well; the sort of the outermost call settles the final order over the
  // whole tree.
  if (rc == ERR_OK) rc = ArraySort(levels, TahLevelCompare);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahFreeLevelContents(TahLevel_t* list) {
  TahLevel_t* level = list;
  while (level != nullptr) {
    // The level nodes themselves stay linked and keep their heights, so the ring can be filled
    // again or passed to TahFreeLevels.
    TraceFreeList(&level->traces);
    TraceFreeList(&level->sourceTraces);
    TraceFreeList(&level->auxTraces);
    TraceNestFree(&level->regions);
    TraceNestFreeAll(&level->regionCopies);
    level = TahLevelNext(level);
    if (level == list) break;
  }
  return ERR_OK;
}

ErrorKind TahFreeLevels(TahLevel_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  TahFreeLevelContents(*list);
  TahLevel_t* head = *list;
  TahLevel_t* level = head;
  do {
    // The successor is read before the node is freed. At the end of the ring it equals the freed
    // head, which is compared but not followed.
    TahLevel_t* next = TahLevelNext(level);
    free(level);
    level = next;
  } while (level != head);
  *list = nullptr;
  return ERR_OK;
}

// ---- Z-level contour callbacks -------------------------------------------------------

namespace {

int32_t NodeWord(const Gbuff_t* gb, int32_t ix, int32_t iy) { return gb->cellFlags[GbuffIndex(gb, ix, iy)]; }
double NodeHeight(const Gbuff_t* gb, int32_t ix, int32_t iy) {
  // A buffer without heights counts as lying at 0 everywhere.
  return gb->heights != nullptr ? gb->heights[GbuffIndex(gb, ix, iy)] : 0.0;
}

// The inverse of TahLevelSkipValue: the cell tests receive the level as an integer that carries
// the bits of the double.
double LevelOf(int64_t value) {
  double z;
  memcpy(&z, &value, sizeof z);
  return z;
}

template <typename Test>
int32_t AllCorners(const Gbuff_t* gb, int32_t ix, int32_t iy, Test test) {
  // The cell reaches from node (ix, iy) to (ix + 1, iy + 1), so the indices must stay one below
  // the node counts.
  return test(NodeHeight(gb, ix, iy)) && test(NodeHeight(gb, ix, iy + 1)) && test(NodeHeight(gb, ix + 1, iy)) &&
                 test(NodeHeight(gb, ix + 1, iy + 1))
             ? 1
             : 0;
}

const TraceVertex_t* Vertex(const RingNode_t* node) { return static_cast<const TraceVertex_t*>(node->payload); }

// Appends a copy of the trace (payload size kept) to the list.
ErrorKind AppendCopy(const Trace_t* trace, TraceListNode_t** list) {
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc == ERR_OK) rc = TraceListAppend(copy, list);
  // After a successful append the list owns the copy. On failure it still belongs here, and
  // destroying a copy that was never made finds a null pointer.
  if (rc != ERR_OK) RingDestroy(&copy);
  return rc;
}

ErrorKind FlattenChildren(double z, const TraceNestNode_t* node, TraceListNode_t** list) {
  const TraceNestNode_t* child = node->children;
  while (child != nullptr) {
    const TraceVertex_t* start = child->boundary != nullptr ? StartVertex(child->boundary) : nullptr;
    // A child that starts below the level ends its branch: its own children are not looked at,
    // even if they lie higher. The margin keeps a child that sits on the level.
    if (start != nullptr && start->z >= z - kTahCellMargin) {
      ErrorKind rc = AppendCopy(child->boundary, list);
      if (rc == ERR_OK) rc = FlattenChildren(z, child, list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    child = TraceNestNext(child);
    if (child == node->children) break;
  }
  return ERR_OK;
}

template <typename Keep>
ErrorKind CopyList(const TraceListNode_t* list, TraceListNode_t** out, Keep keep) {
  if (list == nullptr || out == nullptr) return ERR_BAD_ARG;
  // The copies are gathered apart, so the caller's pointer is written only on success. It becomes
  // null when no trace passes the test.
  TraceListNode_t* copies = nullptr;
  const TraceListNode_t* node = list;
  do {
    if (node->trace != nullptr && keep(node->trace)) {
      const ErrorKind rc = AppendCopy(node->trace, &copies);
      if (rc != ERR_OK) {
        TraceFreeList(&copies);
        return rc;
      }
    }
    node = TraceListNext(node);
  } while (node != list);
  *out = copies;
  return ERR_OK;
}

}  // namespace

int64_t TahLevelSkipValue(double z) {
  int64_t v;
  // Copying the bits keeps the height exact, where a conversion to an integer would cut off its
  // fraction.
  memcpy(&v, &z, sizeof v);
  return v;
}

int32_t TahContourCrossesSide(void* ctx, Gbuff_t* gb, int32_t ixA, int32_t iyA, int32_t ixB, int32_t iyB) {
  const TahContourContext* c = static_cast<const TahContourContext*>(ctx);
  const int32_t mask = c->classOption ? (GBUFF_CELL_MARK | GBUFF_CELL_CLASS) : GBUFF_CELL_MARK;
  const int32_t a = NodeWord(gb, ixA, iyA), b = NodeWord(gb, ixB, iyB);
  // Two marked nodes never have a contour between them. TahLevelContoursInRegion relies on this:
  // it marks what lies outside the region, so contours need at least one node inside.
  if ((a & mask) && (b & mask)) return 0;
  const double hA = NodeHeight(gb, ixA, iyA), hB = NodeHeight(gb, ixB, iyB);
  const bool validA = (a & GBUFF_CELL_VALID) != 0, validB = (b & GBUFF_CELL_VALID) != 0;
  const bool edgeA = (a & GBUFF_CELL_EDGE) != 0, edgeB = (b & GBUFF_CELL_EDGE) != 0;
  // A node without data counts as lying below the level, so the side is crossed when the other
  // node is on or above it. Two nodes without data give no crossing.
  if (!validA) return validB && !(c->edgeOption && edgeB) && hB >= c->z - kTahOnLevel ? 1 : 0;
  if (!validB) return hA >= c->z - kTahOnLevel && !(c->edgeOption && edgeA) ? 1 : 0;
  if (c->edgeOption && edgeA && (NodeWord(gb, ixA, iyB) & GBUFF_CELL_EDGE)) return 0;
  const bool bothAbove = hA > c->z + kTahOnLevel && hB > c->z + kTahOnLevel;
  const bool bothBelow = hA < c->z - kTahOnLevel && hB < c->z - kTahOnLevel;
  // A node within the tolerance of the level is neither above nor below, so its side counts as
  // crossed. At level 5, heights 7 and 3 cross, 5 and 7 cross, 7 and 6 do not.
  return bothAbove || bothBelow ? 0 : 1;
}

int32_t TahContourAddPoint(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  const TahContourContext* c = static_cast<const TahContourContext*>(ctx);
  const double x = GbuffNodeX(gb, ix), y = GbuffNodeY(gb, iy);
  TraceVertex_t v{};
  v.flags = 1;
  // The point is put in the middle of the crossed side, not interpolated between heights. For a
  // node at (10, 20) and cells of 2, side 1 gives (11, 20), side 2 (12, 21), side 3 (11, 22) and
  // other values (10, 21).
  switch (side) {
    case 1: v.x = x + gb->dx / 2, v.y = y; break;
    case 2: v.x = x + gb->dx, v.y = y + gb->dy / 2; break;
    case 3: v.x = x + gb->dx / 2, v.y = y + gb->dy; break;
    default: v.x = x, v.y = y + gb->dy / 2; break;
  }
  v.z = c->z;
  // The place where the point was made is stored with it; TahOrientBySource measures from this
  // point to the vertex to choose a direction.
  v.auxPoint0 = Vec3_t{v.x, v.y, v.z};
  v.auxIndex0 = ix;
  v.auxIndex1 = iy;
  // The ring is created with its first point. A return of 0 reports a failure to the tracing, here
  // and when adding the vertex.
  if (*ring == nullptr && TraceCreate(ring) != ERR_OK) return 0;
  return TraceAddVertex(*ring, &v) == ERR_OK ? 1 : 0;
}

int32_t TahCellBelowLevel(int64_t level, Gbuff_t* gb, int32_t ix, int32_t iy) {
  const double z = LevelOf(level);
  // All four corners must be below by more than the margin, so a cell that touches the level with
  // one corner is not skipped.
  return AllCorners(gb, ix, iy, [&](double h) { return h < z - kTahCellMargin; });
}

int32_t TahCellAboveLevel(int64_t level, Gbuff_t* gb, int32_t ix, int32_t iy) {
  const double z = LevelOf(level);
  return AllCorners(gb, ix, iy, [&](double h) { return h > z + kTahCellMargin; });
}

ErrorKind TahOrientBySource(int32_t flag, TraceListNode_t* list) {
  TraceListNode_t* node = list;
  while (node != nullptr) {
    Trace_t* t = node->trace;
    const RingNode_t* first = RingFirstNode(t);
    if (first != nullptr && RingNodeNext(first) != first) {
      // Looks for the first segment that can decide the direction, starting with the one after the
      // first vertex. If none can, the trace keeps its direction up to the flag test below.
      for (const RingNode_t* s = RingNodeNext(first); RingNodeNext(s) != first; s = RingNodeNext(s)) {
        const TraceVertex_t* a = Vertex(s);
        const TraceVertex_t* b = Vertex(RingNodeNext(s));
        const double dx = b->x - a->x, dy = b->y - a->y, len = std::hypot(dx, dy);
        const double ox = a->auxPoint0.x - a->x, oy = a->auxPoint0.y - a->y, off = std::hypot(ox, oy);
        // A vertex that still sits on its stored point has no offset to judge by, and a segment
        // without length has no direction.
        if (len < kTahCellMargin || off < kTahCellMargin) continue;
        const double cross = (ox / off) * (dy / len) - (oy / off) * (dx / len);
        if (std::fabs(cross) > kTahCellMargin) {
          // A positive value means that the stored point lies to the right of the travel. For a
          // direction of (1, 0) and an offset of (0, -1) the value is 1 and the trace stays as it
          // is; an offset of (0, 1) gives -1 and reverses it.
          if (cross < 0) RingReverse(t);
          break;
        }
      }
    }
    // With a flag of 0 the trace is turned round, so the stored points come to lie on its left.
    if (flag == 0 && t != nullptr) RingReverse(t);
    node = TraceListNext(node);
    if (node == list) break;
  }
  return ERR_OK;
}

ErrorKind TahAlignContourStarts(double z, const Array_t* starts, const Array_t* tangents, TraceListNode_t* list) {
  if (starts == nullptr || tangents == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Start i and tangent i belong together, so the shorter array sets how many pairs are tried.
  const int count = std::min(ArrayCount(starts), ArrayCount(tangents));
  TraceListNode_t* node = list;
  while (node != nullptr) {
    Trace_t* t = node->trace;
    if (t != nullptr && RingCount(t) > 1 && TraceIsClosedXY(t)) {
      TracePosition_t best{};
      double bestDistance = DBL_MAX;
      for (int i = 0; i < count; ++i) {
        const Vec3_t* p = static_cast<const Vec3_t*>(ArrayAt(starts, i));
        const Vec3_t* d = static_cast<const Vec3_t*>(ArrayAt(tangents, i));
        TracePosition_t pos{};
        int32_t found = 0;
        // The plane goes through an earlier start and stands across its tangent. A pair whose
        // plane misses this contour, or fails, is passed over, and the others still count.
        if (TracePlaneIntersectNearest(t, p, d, &pos, &found) != ERR_OK || found == 0) continue;
        const double dist = std::hypot(pos.x - p->x, pos.y - p->y);
        if (dist < bestDistance) {
          bestDistance = dist;
          best = pos;
        }
      }
      // A contour that no plane meets keeps the start it has.
      if (bestDistance != DBL_MAX && best.node != nullptr) {
        const ErrorKind rc = TahSetStartAtPosition(z, &best, t);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    node = TraceListNext(node);
    if (node == list) break;
  }
  return ERR_OK;
}

// ---- Region flattening, copying and boundary splitting ---------------------------------

ErrorKind TahFlattenRegion(double z, const TraceNestNode_t* node, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The node's own boundary is copied whatever its height; the level filters its descendants
  // alone. A node without boundary adds nothing, not even its children.
  if (node == nullptr || node->boundary == nullptr) return ERR_OK;
  ErrorKind rc = AppendCopy(node->boundary, list);
  if (rc == ERR_OK) rc = FlattenChildren(z, node, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahFlattenRegionRing(double z, const TraceNestNode_t* ring, TraceListNode_t** list) {
  const TraceNestNode_t* node = ring;
  while (node != nullptr) {
    // The copies go straight into the caller's list, so those of earlier nodes remain there when a
    // later node fails.
    const ErrorKind rc = TahFlattenRegion(z, node, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceNestNext(node);
    if (node == ring) break;
  }
  return ERR_OK;
}

ErrorKind TahCopyTraceRing(const TraceListNode_t* list, const void*, TraceListNode_t** out) {
  const ErrorKind rc = CopyList(list, out, [](const Trace_t*) { return true; });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahCopyTracesAtOrAbove(const TraceListNode_t* list, const TahLevel_t* level, TraceListNode_t** out) {
  if (level == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CopyList(list, out, [&](const Trace_t* t) {
    const TraceVertex_t* start = StartVertex(t);
    // A trace without vertices is left out. The tolerance keeps traces that lie on the level, and
    // the start vertex stands for the height of the whole trace.
    return start != nullptr && !(start->z < level->z - kTahOnLevel);
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSplitBoundaryByKind(const Trace_t* trace, TraceListNode_t** list, int32_t* copiedWhole) {
  if (list == nullptr || copiedWhole == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copiedWhole = 0;
  bool kind1 = false, kind2 = false, cut = false;
  const RingNode_t* first = RingFirstNode(trace);
  for (const RingNode_t* n = first; n != nullptr;) {
    const int32_t f = Vertex(n)->flags;
    kind1 |= (f & TRACE_VF_KIND1) != 0;
    kind2 |= (f & TRACE_VF_KIND2) != 0;
    cut |= (f & TRACE_VF_BREAK) != 0;
    n = RingNodeNext(n);
    if (n == first) break;
  }
  ErrorKind rc = ERR_OK;
  // Three cases follow. Without second-kind and break vertices the boundary is copied whole, also
  // when no vertex has a kind. With the second kind alone nothing is added and the call still
  // succeeds. A mixture, or a break, is split into runs of the first kind.
  if (!kind2 && !cut) {
    rc = AppendCopy(trace, list);
    if (rc == ERR_OK) *copiedWhole = 1;
  } else if (kind2 && !kind1 && !cut) {
    return ERR_OK;
  } else {
    rc = TahSplitRunsByFlags(TRACE_VF_KIND1, trace, list);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahSplitRunsByFlags(int32_t mask, const Trace_t* trace, TraceListNode_t** list) {
  if (trace == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* runs = nullptr;
  Trace_t* run = nullptr;
  ErrorKind rc = ERR_OK;
  // Ends the current run. The list takes it over on success; after an earlier error or a failed
  // append it is destroyed here, so a half-built run does not leak.
  auto close = [&]() {
    if (run == nullptr) return;
    if (rc == ERR_OK) rc = TraceListAppend(run, &runs);
    if (rc != ERR_OK) RingDestroy(&run);
    run = nullptr;
  };
  const RingNode_t* first = RingFirstNode(trace);
  // The walk stops at the last vertex and does not take the segment back to the first, so a closed
  // trace is expected to repeat its start at the end.
  for (const RingNode_t* s = first; s != nullptr && rc == ERR_OK && RingNodeNext(s) != first; s = RingNodeNext(s)) {
    const RingNode_t* e = RingNodeNext(s);
    // One flagged end is enough, so a run reaches one vertex beyond its flagged ones. With flags
    // 0, 1, 1, 0, 0 the run holds the first four vertices.
    if ((Vertex(s)->flags & mask) || (Vertex(e)->flags & mask)) {
      if (run == nullptr) {
        // The run is made like the source trace because whole payloads are added to it, which may
        // be larger than a plain vertex.
        rc = TraceCreateLike(trace, &run);
        if (rc == ERR_OK) rc = RingAdd(run, s->payload);
      }
      if (rc == ERR_OK) rc = RingAdd(run, e->payload);
    } else {
      close();
    }
  }
  close();
  double gap = 0;
  if (rc == ERR_OK && TraceListCount(runs) >= 2 && TolGet(TOL_SLOT_CHORD, &gap) == ERR_OK) {
    // A run that passes over the start of a closed trace comes out as two pieces, one at each end
    // of the walk. Chaining joins pieces whose ends meet within the chord tolerance.
    TraceListChain(gap, &runs);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&runs);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendListTyped(runs, list);
  return ERR_OK;
}

// ---- Trace helpers of the contour module ------------------------------------------------

ErrorKind TahSetStartAtPosition(double z, const TracePosition_t* position, Trace_t* trace) {
  if (position == nullptr || trace == nullptr || position->node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An open trace cannot start elsewhere without losing its ends, so it is left alone and the call
  // succeeds.
  if (!TraceIsClosedXY(trace)) return ERR_OK;
  RingNode_t* at = position->node;
  double param = position->param;
  // A crossing at the end of a segment is the start of the next one. Treating it so avoids
  // inserting vertices right beside an existing one.
  if (param >= 1 - kTolZero) {
    at = RingNodeNext(at);
    param = 0;
  }
  if (param > kTolZero) {
    // A copy of the segment's start vertex, as many bytes as the trace's
    // payloads hold, moved to the crossing.
    std::vector<uint8_t> copy(static_cast<size_t>(trace->payloadSize));
    memcpy(copy.data(), at->payload, copy.size());
    TraceVertex_t* v = reinterpret_cast<TraceVertex_t*>(copy.data());
    v->x = position->x, v->y = position->y, v->z = z;
    // The copied bytes carry the flags of the segment's start vertex, and the inserted point must
    // not pass as part of an arc.
    v->flags &= ~TRACE_VF_ARC;
    ErrorKind rc = RingInsertAfter(at, trace, copy.data());
    // The copies are alike, so their order does not matter. A ring A, B, C with a crossing P
    // behind A becomes A, P, P, B, C and then starts at the second P: P, B, C, A, P. The given
    // height is used for these inserted vertices alone.
    if (rc == ERR_OK) rc = RingInsertAfter(at, trace, copy.data());
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // at, first copy, second copy: start at the second, end at the first.
    trace->nodes = RingNodeNext(RingNodeNext(at));
  } else if (at != RingFirstNode(trace)) {
    // A closing vertex that repeats the first goes, and the new first vertex
    // is repeated at the end, so the trace stays closed.
    RingNode_t* last = RingLastNode(trace);
    const TraceVertex_t* a = TraceNodeVertex(RingFirstNode(trace));
    const TraceVertex_t* b = TraceNodeVertex(last);
    // The closing vertex is left in place when it is itself the new start, since removing it would
    // destroy the node the trace is about to begin with.
    const int repeated = last != at && std::hypot(a->x - b->x, a->y - b->y) <= kTraceSamePoint ? 1 : 0;
    if (repeated != 0) {
      ErrorKind rc = RingRecycleNodeUnchecked(last, trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // For A, B, C, A with the new start B, the closing A has been removed, the ring now reads B,
    // C, A, and the copy added below closes it as B, C, A, B. Existing vertices keep their own
    // heights.
    trace->nodes = at;
    if (repeated != 0) {
      std::vector<uint8_t> copy(static_cast<size_t>(trace->payloadSize));
      memcpy(copy.data(), at->payload, copy.size());
      ErrorKind rc = RingAdd(trace, copy.data());
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind TahFirstBreakVertex(const Trace_t* trace, RingNode_t** node) {
  if (node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *node = nullptr;
  const RingNode_t* first = RingFirstNode(trace);
  if (first == nullptr) return ERR_OK;
  for (const RingNode_t* n = RingNodeNext(first); n != first; n = RingNodeNext(n)) {
    // Finds the first vertex of a run of break vertices. The search begins behind the trace's
    // first vertex, so a run that already starts there is not reported, and the node stays null if
    // there is no other.
    if ((Vertex(n)->flags & TRACE_VF_BREAK) && !(Vertex(RingNodePrev(n))->flags & TRACE_VF_BREAK)) {
      *node = const_cast<RingNode_t*>(n);
      break;
    }
  }
  return ERR_OK;
}

ErrorKind TahTraceFromVertexList(const Ring_t* vertices, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Trace_t* t = nullptr;
  const RingNode_t* first = RingFirstNode(vertices);
  for (const RingNode_t* n = first; n != nullptr;) {
    const TraceVertex_t* v = nullptr;
    // The ring's payloads are pointers to vertices, not vertices, so the pointer is copied out
    // first. Null pointers are skipped, and a ring without usable ones gives a null trace and
    // ERR_OK.
    memcpy(&v, n->payload, sizeof v);
    if (v != nullptr) {
      ErrorKind rc = t == nullptr ? TraceCreate(&t) : ERR_OK;
      if (rc == ERR_OK) rc = TraceAddVertex(t, v);
      if (rc != ERR_OK) {
        RingDestroy(&t);
        return ErrorFail(rc, kSrc);
      }
    }
    n = RingNodeNext(n);
    if (n == first) break;
  }
  *out = t;
  return ERR_OK;
}

ErrorKind TahTraceBetweenPositions(int32_t forward, const Trace_t* trace, const TracePosition_t* first,
                                   const TracePosition_t* second, Trace_t** out) {
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The extraction runs forward along the trace in both cases. For the other direction the ends
  // are swapped and the piece is reversed afterwards, so the result still leads from first to
  // second. Any value other than 1 counts as backward.
  ErrorKind rc = forward == 1 ? TraceExtractBetween(1, trace, first, second, out)
                              : TraceExtractBetween(1, trace, second, first, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (forward != 1 && *out != nullptr) RingReverse(*out);
  return ERR_OK;
}

ErrorKind TahInsertVertexAfter(RingNode_t* node, Trace_t* trace, const TraceVertex_t* vertex) {
  if (node == nullptr || trace == nullptr || vertex == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingInsertAfter(node, trace, vertex);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

int32_t TahContourAddPointClassified(void* ctx, Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, Ring_t** ring) {
  auto* c = static_cast<TahContourClassContext*>(ctx);
  if (c == nullptr || ring == nullptr) return 0;
  Ring_t* before = *ring;
  const int32_t count = before == nullptr ? 0 : RingCount(before);
  if (TahContourAddPoint(&c->contour, gb, ix, iy, side, ring) == 0) return 0;
  // Exactly one vertex must have been added, because the code below changes the last vertex of the
  // ring and would otherwise alter an earlier one.
  if (*ring == nullptr || RingCount(*ring) != count + 1) return 0;
  TraceVertex_t* v = TraceLastVertex(*ring);
  const Gbuff_t* g = c->classBuffer;
  // This value stays when there is no usable class buffer or no valid node nearby.
  int32_t flags = 2;
  if (g != nullptr && g->nx > 0 && g->ny > 0 && g->heights != nullptr && g->cellFlags != nullptr && g->dx > 0.0 &&
      g->dy > 0.0) {
    const double fx = std::round((v->x - g->x0) / g->dx), fy = std::round((v->y - g->y0) / g->dy);
    // The index is limited while still a double, since casting a value far outside the integer
    // range is undefined. With an origin of 0 and a spacing of 0.5, an x of 1.3 gives 2.6 and
    // rounds to node 3.
    const int32_t jx = static_cast<int32_t>(std::fmin(std::fmax(fx, 0.0), g->nx - 1.0));
    const int32_t jy = static_cast<int32_t>(std::fmin(std::fmax(fy, 0.0), g->ny - 1.0));
    double highest = -DBL_MAX;
    int found = 0;
    // Looks at the nearest node and its neighbours, up to nine, cut off at the edges of the
    // buffer.
    for (int32_t kx = std::max(0, jx - 1); kx <= std::min(g->nx - 1, jx + 1); ++kx) {
      for (int32_t ky = std::max(0, jy - 1); ky <= std::min(g->ny - 1, jy + 1); ++ky) {
        const int64_t k = GbuffIndex(g, kx, ky);
        if ((g->cellFlags[k] & GBUFF_CELL_VALID) == 0) continue;
        highest = std::fmax(highest, static_cast<double>(g->heights[k]));
        found = 1;
      }
    }
    // The vertex gets 1 when the contour runs below the highest valid neighbour and keeps 2 when
    // it runs level with it or above.
    if (found != 0 && c->contour.z < highest) flags = 1;
    // From here the indices refer to the class buffer; they replace those of the contour buffer
    // that TahContourAddPoint stored.
    v->auxIndex0 = jx;
    v->auxIndex1 = jy;
  }
  v->flags = flags;
  return 1;
}

int TahKeepVertex(void* context, const TraceVertex_t* candidate, const TraceVertex_t* previous,
                  const TraceVertex_t* next) {
  (void)context;
  (void)candidate;
  (void)previous;
  (void)next;
  // The answer does not depend on the vertices. LevelContours passes this function to the first of
  // its two vertex removals and none to the second.
  return 0;
}

ErrorKind TahFindFlagChange(const Trace_t* trace, const RingNode_t* node, RingNode_t** change, double* distance) {
  if (trace == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (change != nullptr) *change = nullptr;
  if (distance != nullptr) *distance = 0.0;
  const TraceVertex_t* previous = nullptr;
  RingNode_t* n = trace->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    // Break vertices are stepped over, so the vertices on both sides of one are compared with each
    // other.
    if ((v->flags & TRACE_VF_BREAK) == 0) {
      if (previous != nullptr) {
        // Written for each compared pair, so without a change it ends as the distance of the last
        // pair, not as 0. With a change it is the distance across it.
        if (distance != nullptr) *distance = std::hypot(v->x - previous->x, v->y - previous->y);
        if (v->flags != previous->flags) {
          if (change != nullptr) *change = n;
          return ERR_OK;
        }
      }
      previous = v;
    }
    // The given node is still compared before the walk ends. A null node, or one of another trace,
    // lets the walk cover the whole trace.
    if (n == node) break;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return ERR_OK;
}

ErrorKind TahAlignStartsOnPlane(double z, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* firstClosed = nullptr;
  TraceListNode_t* n = list;
  do {
    // The first closed trace with at least three vertices leads: its vertices supply the candidate
    // planes, and the other closed traces are moved to the chosen one.
    if (n->trace != nullptr && RingCount(n->trace) >= 3 && TraceIsClosedXY(n->trace) != 0) {
      firstClosed = n;
      break;
    }
    n = TraceListNext(n);
  } while (n != list);
  if (firstClosed == nullptr) return ERR_OK;
  Trace_t* lead = firstClosed->trace;
  // The candidate planes: every vertex with its incoming XY direction.
  RingNode_t* best = nullptr;
  Vec3_t bestNormal{};
  double bestSum = DBL_MAX;
  int32_t bestMet = -1;
  for (RingNode_t* v = RingNodeNext(lead->nodes); v != lead->nodes; v = RingNodeNext(v)) {
    const TraceVertex_t* a = TraceNodeVertex(RingNodePrev(v));
    const TraceVertex_t* b = TraceNodeVertex(v);
    Vec3_t d{b->x - a->x, b->y - a->y, 0.0};
    const double len = std::hypot(d.x, d.y);
    // Two vertices on the same spot give no direction for a plane.
    if (len <= kTahCellMargin) continue;
    d = Vec3_t{d.x / len, d.y / len, 0.0};
    const Vec3_t p{b->x, b->y, b->z};
    double sum = 0.0;
    int32_t met = 0;
    TraceListNode_t* o = list;
    do {
      if (o != firstClosed && o->trace != nullptr && TraceIsClosedXY(o->trace) != 0) {
        TracePosition_t pos{};
        int32_t found = 0;
        // A trace that the plane misses, or that fails here, just does not count for this
        // candidate. When the starts are moved later, a failure ends the call.
        if (TracePlaneIntersectNearest(o->trace, &p, &d, &pos, &found) == ERR_OK && found != 0) {
          sum += std::hypot(pos.x - p.x, pos.y - p.y);
          ++met;
        }
      }
      o = TraceListNext(o);
    } while (o != list);
    // A plane meeting more traces wins; among equals the least sum.
    if (met > bestMet || (met == bestMet && sum < bestSum)) {
      // Three traces met with a sum of 40 beat two with a sum of 5. The count starts at -1, so a
      // lone closed trace still gets a plane although nothing else is met.
      bestMet = met;
      bestSum = sum;
      best = v;
      bestNormal = d;
    }
  }
  if (best == nullptr) return ERR_OK;
  const TraceVertex_t* bv = TraceNodeVertex(best);
  const Vec3_t plane{bv->x, bv->y, bv->z};
  // The other traces first: their crossings are found against the lead's
  // plane point, which does not move.
  n = list;
  do {
    if (n != firstClosed && n->trace != nullptr && TraceIsClosedXY(n->trace) != 0) {
      TracePosition_t pos{};
      int32_t found = 0;
      ErrorKind e = TracePlaneIntersectNearest(n->trace, &plane, &bestNormal, &pos, &found);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
      if (found != 0) {
        e = TahSetStartAtPosition(z, &pos, n->trace);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
      }
    }
    n = TraceListNext(n);
  } while (n != list);
  TracePosition_t at{};
  at.trace = lead;
  at.node = best;
  at.x = plane.x;
  at.y = plane.y;
  at.z = plane.z;
  // A parameter of 0 puts the start on the existing vertex, so no vertex is inserted into the lead
  // trace.
  at.param = 0.0;
  const ErrorKind e = TahSetStartAtPosition(z, &at, lead);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind TahRegionFloorProbe(const Trace_t* trace, ProjSetup_t* setup, double* out) {
  if (trace == nullptr || RingFirstNode(trace) == nullptr || setup == nullptr || setup->part == nullptr ||
      out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t mid{0, 0, 0}, dir{0, 0, 0};
  ErrorKind rc = TraceLongestSegmentMidPoint(trace, &mid, &dir);
  int32_t orientation = 0;
  if (rc == ERR_OK) rc = TraceOrientation(trace, &orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Into the enclosed area: left of the direction for a counter-clockwise
  // trace, right of it for a clockwise one.
  const double sign = orientation == -1 ? -1.0 : 1.0;
  // Twice the cutting radius plus tolerances puts the tool clear of the boundary, with its centre
  // inside the area.
  const double reach = 2 * (GbuffToolCuttingRadius(setup->tool) + setup->insideTol + setup->outsideTol);
  // For an anticlockwise square with its lower side from (0, 0) to (100, 0) and a reach of 10, the
  // probe is at (50, 10). Run clockwise, that side has the direction (-1, 0) and the sign -1,
  // which leads to the same point.
  const Vec3_t probe{mid.x - sign * dir.y * reach, mid.y + sign * dir.x * reach, mid.z};
  const Vec3_t along{1, 0, 0};
  TposResult_t r;
  TposReset(&r);
  rc = ProjPositionAtPoint(setup, &probe, &along, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = TposIsValid(&r) != 0 ? r.toolPosition.z : setup->part->box.min[2];
  return ERR_OK;
}

ErrorKind TahRegionFloorWalk(const TraceNestNode_t* node, ProjSetup_t* setup, double* out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = DBL_MAX;
  // The height stays DBL_MAX without a setup or a node, and TahPocketLevels reads that as no
  // depth.
  if (setup == nullptr) return ERR_OK;
  for (const TraceNestNode_t* n = node; n != nullptr;) {
    const ErrorKind rc = TahRegionFloorProbe(n->boundary, setup, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Two steps down at once: from a region over its first hole to the first region inside it.
    // Siblings are not probed.
    n = n->children != nullptr ? n->children->children : nullptr;
  }
  return ERR_OK;
}

// ---- Z-level contours ------------------------------------------------------------------

namespace {

// Start point and unit tangent of a contour's first segment of length.
bool StartOf(const Trace_t* t, Vec3_t* point, Vec3_t* tangent) {
  RingNode_t* first = RingFirstNode(t);
  if (first == nullptr) return false;
  const TraceVertex_t* a = TraceNodeVertex(first);
  *point = Vec3_t{a->x, a->y, a->z};
  for (RingNode_t* n = RingNodeNext(first); n != first; n = RingNodeNext(n)) {
    const TraceVertex_t* b = TraceNodeVertex(n);
    const double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Vertices that coincide with the start are passed over until one gives a direction. The point
    // is already set when a trace without length returns false, so it must not be used then.
    if (len > kTolZero) {
      *tangent = Vec3_t{dx / len, dy / len, dz / len};
      return true;
    }
  }
  return false;
}

// The starts and tangents of the contours, replacing the previous level's.
ErrorKind RecordStarts(const TraceListNode_t* list, Array_t* starts, Array_t* tangents) {
  ErrorKind rc = ArrayClear(starts);
  if (rc == ERR_OK) rc = ArrayClear(tangents);
  for (const TraceListNode_t* n = list; n != nullptr && rc == ERR_OK;) {
    Vec3_t p{}, d{};
    // Point and tangent are added as a pair or not at all, which keeps the two arrays matched by
    // index for TahAlignContourStarts.
    if (n->trace != nullptr && StartOf(n->trace, &p, &d)) {
      rc = ArrayAdd(&p, starts);
      if (rc == ERR_OK) rc = ArrayAdd(&d, tangents);
    }
    n = TraceListNext(n);
    if (n == list) break;
  }
  return rc;
}

// Owns the contours and the recorded starts while the levels are worked through, so leaving
// LevelContours at any point frees them.
struct ContourWork {
  TraceListNode_t* list = nullptr;
  Array_t* starts = nullptr;
  Array_t* tangents = nullptr;
  ~ContourWork() {
    TraceFreeList(&list);
    if (starts != nullptr) ArrayFree(starts);
    if (tangents != nullptr) ArrayFree(tangents);
  }
};

ErrorKind LevelContours(int32_t options, const Box_t* range, int32_t orientation, double clearance,
                        const ProjSetup_t* setup, Gbuff_t* gb, const TahLevel_t* levels, ClsDocument_t* doc) {
  bool limited = false;
  double zLow = 0, zHigh = 0;
  if (range != nullptr) {
    zLow = std::min(range->min[2], range->max[2]);
    zHigh = std::max(range->min[2], range->max[2]);
    // Equal heights mean that the box limits XY alone. TahLevelContoursInRegion sets both to 0 for
    // this purpose.
    limited = zLow != zHigh;
  }
  // Cells wholly below the lowest level never start a contour.
  double lowest = DBL_MAX;
  for (const TahLevel_t* l = levels; l != nullptr;) {
    lowest = std::min(lowest, l->z);
    l = TahLevelNext(l);
    if (l == levels) break;
  }
  // Cells are marked once for the whole run. A cell below the lowest level is below the others
  // too, so the marks hold for each level.
  ErrorKind rc = GbuffMarkSkipCells(gb, TahLevelSkipValue(lowest), TahCellBelowLevel);
  ContourWork w;
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(Vec3_t), kTahStartBlock, kTahStartBlock, &w.starts);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(Vec3_t), kTahStartBlock, kTahStartBlock, &w.tangents);
  const double radius = setup->tool->radius;
  const double clean = (setup->insideTol + setup->outsideTol) / 4;
  int32_t producing = 0;
  for (const TahLevel_t* l = levels; l != nullptr && rc == ERR_OK;) {
    const double z = l->z;
    // Null at the end of the ring, which ends the loop without comparing against the head again.
    const TahLevel_t* next = TahLevelNext(l) == levels ? nullptr : TahLevelNext(l);
    if (limited && z > zHigh) {
      l = next;
      continue;
    }
    // Stopping here instead of going on relies on levels in descending order, as the level makers
    // in this module deliver them.
    if (limited && z < zLow) break;
    TahContourContext ctx{(options & kTahContourEdgeOption) != 0 ? 1 : 0,
                          (options & kTahContourClassOption) != 0 ? 1 : 0, z};
    rc = GbuffTraceBoundary(gb, range, nullptr, nullptr, TahLevelSkipValue(z), TahCellAboveLevel, &ctx,
                            TahContourCrossesSide, &ctx, TahContourAddPoint, &w.list);
    // Pieces that are small against the tool radius or one grid cell are dropped before vertices
    // are thinned and starts are aligned.
    if (rc == ERR_OK) rc = TraceListDropSmall(kTahContourMinLengthShare * radius, gb->step * gb->step, &w.list);
    if (rc == ERR_OK && w.list != nullptr) rc = TraceListRemoveVertices(clean, nullptr, TahKeepVertex, &w.list);
    if (rc == ERR_OK && w.list != nullptr) rc = TraceListRemoveVertices(clean, nullptr, nullptr, &w.list);
    if (rc != ERR_OK) break;
    if (w.list == nullptr) {
      // The first empty level after a producing one ends the contours.
      if (producing > 0) break;
      l = next;
      continue;
    }
    // An orientation of 2 alternates by the number of levels that gave contours: 0, 1, 0, 1. Empty
    // levels above the first contour do not shift the pattern.
    const int32_t flag = orientation == 2 ? producing % 2 : orientation;
    rc = TahOrientBySource(flag, w.list);
    // The alignment needs the starts of the level above, so it comes before RecordStarts replaces
    // them. It also comes after the orientation, so that the tangents recorded next fit the final
    // direction.
    if (rc == ERR_OK && producing > 0) rc = TahAlignContourStarts(z, w.starts, w.tangents, w.list);
    if (rc == ERR_OK) rc = RecordStarts(w.list, w.starts, w.tangents);
    if (rc == ERR_OK) rc = PathOutputTraceRing(clearance, w.list, doc);
    ++producing;
    l = next;
  }
  // The loop leaves by break, not by return, so the skip marks are removed on failure as well.
  GbuffClearSkip(gb);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TahLevelContours(int32_t options, const Box_t* range, int32_t orientation, double clearance,
                           ProjSetup_t* setup, Gbuff_t* gb, const TahLevel_t* levels, ClsDocument_t* doc) {
  // Missing input data gives ERR_EMPTY, missing levels or document ERR_BAD_ARG. The range may be
  // null, and contours are then not limited.
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr || gb == nullptr ||
      gb->cellFlags == nullptr || gb->heights == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (levels == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = LevelContours(options, range, orientation, clearance, setup, gb, levels, doc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahLevelContoursInRegion(int32_t options, const TraceNestNode_t* region, int32_t orientation,
                                   double clearance, ProjSetup_t* setup, Gbuff_t* gb, const TahLevel_t* levels,
                                   ClsDocument_t* doc) {
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr || region == nullptr ||
      region->boundary == nullptr || gb == nullptr || gb->cellFlags == nullptr || gb->heights == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (levels == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only the nodes inside the region stay unmarked.
  ErrorKind rc = GbuffSetMark(1, gb);
  // Depends on the marking just before: the scan takes the mark off inside the region, and
  // TahContourCrossesSide then ignores sides between two marked nodes.
  if (rc == ERR_OK) rc = GbuffScanRegionTree(region, gb);
  if (rc == ERR_OK) {
    Box_t window{};
    TraceBox(region->boundary, &window);
    window.min[2] = window.max[2] = 0;  // the XY window only, no height limit
    rc = LevelContours(options, &window, orientation, clearance, setup, gb, levels, doc);
  }
  // Runs after a failure too, so a later call does not inherit the region's marks. Marks the
  // caller had set before are gone as well.
  GbuffSetMark(0, gb);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
