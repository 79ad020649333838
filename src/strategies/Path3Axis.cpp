/*
 * Provides the steps that three-axis operations share around their own cutting: clearance height,
 * stepover, tolerance check, region preparation, depth levels, pass collection and the closing of
 * the CL document. Results come back through output pointers with an ErrorKind beside them, so the
 * code must be checked before an output is used. For depth levels the order is
 * Path3AxisStepDownCreate, which makes one document per level, then filling those documents, then
 * Path3AxisStepDownOutput to append them to the operation's document, and Path3AxisStepDownFree.
 * Path3AxisExit belongs at the end of a driver, because it turns a cancelled or failed run into an
 * empty document.
 */
#include "strategies/Path3Axis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/progress.h"
#include "cls/ClsBuild.h"
#include "cls/ClsClean.h"
#include "cls/ClsHeader.h"
#include "cls/ClsJoin.h"
#include "cls/ClsMarker.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TAvoid.h"
#include "regions/TMREGTrace.h"
#include "simulation/Stock.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "trace/traceClipRegion.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"
#include "surface/Geom.h"
#include "surface/GeomSet.h"

namespace {

constexpr const char* kSrc = "src/Path3Axis";

// Settings and stepovers at or below these are unusable.
constexpr double kTinySetting = 1e-14;
constexpr double kMinStepover = 1e-6;
constexpr double kPercent = 100.0;

// The validity word of a stock whose box is taken without the frame.
constexpr int32_t kStockValidWithoutFrame = 2;

// An unset box is skipped, so a source that gave nothing leaves the union as it was.
void Unite(const Box_t& b, Box_t* into) {
  if (BoxIsSet(&b) != 0) BoxUnion(into, &b, into);
}

// The stock's box for the clearance plane: its geometry's box in the frame,
// or for a stock described by its box alone (no geometry, not the offset
// kind) the box it carries. Without this the plane of a box-only stock
// taller than the part fell to the part's top, and links ran through the
// stock above it. Empty when neither gives a box.
Box_t ClearanceStockBox(const CvFrame_t* frame, const Box_t* partBox, const Stock_t* stock) {
  Box_t s;
  BoxInitEmpty(&s);
  if (stock->type != kStockTypeOffset && stock->geometry == nullptr) {
    if (BoxIsSet(&stock->box) != 0) s = stock->box;
    return s;
  }
  const CvFrame_t* f = stock->valid == kStockValidWithoutFrame ? nullptr : frame;
  // A failed query may have written part of the box, so it is emptied again and the caller sees
  // the same result as for no stock.
  if (StockGetBox(f, partBox, stock, &s) != ERR_OK) BoxInitEmpty(&s);
  return s;
}

}  // namespace

ErrorKind Path3AxisComputeClearanceZ(const CvFrame_t* frame, const Stock_t* stock, const Geom_t* part,
                                     const void* /*reserved*/, const GeomSet_t* curves,
                                     const MopClearance_t* clearance, double* z) {
  // Gathers the part and curve boxes into work, then lets the mode choose the plane. With a part
  // top of 10, a stock top of 12, a part offset of 5 and a stock offset of 2, mode 0 gives 12 + 5
  // = 17, mode 1 gives 15, mode 2 gives 14 and mode 3 takes the absolute value as it stands.
  if (clearance == nullptr || z == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *z = DBL_MAX;
  Box_t work;
  BoxInitEmpty(&work);
  Box_t partBox;
  BoxInitEmpty(&partBox);
  // A part without meshes adds nothing to the union. Its box then stays empty, but its address is
  // still handed to the stock query below.
  if (part != nullptr && GeomMeshCount(part) > 0 && GeomGetBox(part, &partBox) == ERR_OK) Unite(partBox, &work);
  if (curves != nullptr && GeomSetCount(curves) > 0) {
    Box_t b;
    if (GeomSetGetBox(curves, &b) == ERR_OK) Unite(b, &work);
  }
  *z = work.max[2];
  ErrorKind rc = ERR_OK;
  switch (clearance->mode) {
    case 0: {
      // The stock joins the union here, so the larger of the two offsets is measured from the
      // highest of part, curves and stock.
      if (stock != nullptr) Unite(ClearanceStockBox(frame, part != nullptr ? &partBox : nullptr, stock), &work);
      *z = work.max[2] + std::max(clearance->partOffset, clearance->stockOffset);
      break;
    }
    case 1: *z = work.max[2] + clearance->partOffset; break;
    case 2: {
      Box_t s;
      BoxInitEmpty(&s);
      if (stock != nullptr) s = ClearanceStockBox(frame, part != nullptr ? &partBox : nullptr, stock);
      // Never under the part: over a stock lower than the part's top (the
      // part standing out of it) the plane at the stock's top ran the links
      // through the part.
      *z = (BoxIsSet(&s) != 0 ? std::max(s.max[2], work.max[2]) : work.max[2]) + clearance->stockOffset;
      break;
    }
    case 3: *z = clearance->absoluteZ; break;
    // An unknown mode reports an error, yet *z already holds the top of the part and curves
    // without an offset, and the check below still applies to it.
    default: rc = ErrorFail(ERR_CLEARANCE_MODE, kSrc); break;
  }
  // With no geometry the bounds can still lie at the extremes, where adding an offset of a few
  // units changes nothing. The first test catches those and infinities; the second is needed for
  // NaN, which fails every comparison.
  if (std::fabs(*z) >= DBL_MAX || !std::isfinite(*z)) *z = kPath3AxisDefaultClearance;
  return rc;
}

// Lifts an already computed plane so that it also clears height z by the mode's own offset, and
// never lowers it. In mode 1 with a part offset of 5 and z at 20, a plane at 22 moves to 25 while
// one at 30 stays.
void Path3AxisRaiseClearance(const MopClearance_t* clearance, double z, double* clearanceZ) {
  if (clearance == nullptr || clearanceZ == nullptr) return;
  double offset = 0.0;
  switch (clearance->mode) {
    case 0: offset = std::max(clearance->partOffset, clearance->stockOffset); break;
    case 1: offset = clearance->partOffset; break;
    case 2: offset = clearance->stockOffset; break;
    // The absolute mode and unknown modes add no offset, so the plane moves only when z itself is
    // above it.
    default: break;
  }
  if (z + offset > *clearanceZ) *clearanceZ = z + offset;
}

ErrorKind Path3AxisComputeStepover(const MopGlobalParams_t* global, const MTool_t* tool, const Box_t* box,
                                   int32_t ballFormula, double* stepover) {
  // Turns the step setting into a distance between passes, by count, distance, percentage of
  // diameter or scallop height. The last check can fail after *stepover has been written, so the
  // value is meaningful only with ERR_OK.
  if (global == nullptr || tool == nullptr || stepover == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double r = tool->radius;
  // A tool whose nominal radius is zero, tiny or NaN is measured at the top of its flutes instead,
  // so the count and percentage rules below have a width to work with.
  if (!(r > kTinySetting)) MToolRadiusAtHeight(tool, tool->fluteLength, &r, 0);
  switch (global->stepType) {
    case 0: {
      const int32_t n = global->stepCount;
      if (n < 1 || box == nullptr) return ErrorFail(ERR_STEPOVER, kSrc);
      // The passes cover the box in Y plus one tool radius on each side, and n passes leave n - 1
      // gaps. A box 80 wide with r = 10 gives 100, so 5 passes lie 25 apart. A single pass would
      // divide by zero and takes half the width, 50.
      const double width = (box->max[1] - box->min[1]) + 2.0 * r;
      *stepover = n == 1 ? width / 2.0 : width / (n - 1);
      break;
    }
    case 1:
      // The comparison is negated so that NaN is refused along with zero and negative settings;
      // the other checks of this kind work the same way.
      if (!(global->stepDist > kTinySetting)) return ErrorFail(ERR_STEPOVER, kSrc);
      *stepover = global->stepDist;
      break;
    case 2:
      // The percentage refers to the diameter: 40 percent with r = 5 gives 40 * 2 * 5 / 100 = 4.
      if (!(global->stepPercentDia > kTinySetting)) return ErrorFail(ERR_STEPOVER, kSrc);
      *stepover = global->stepPercentDia * 2.0 * r / kPercent;
      break;
    case 3: {
      const double h = global->scallopHeight;
      if (!(h > kTinySetting)) return ErrorFail(ERR_STEPOVER, kSrc);
      double width = 0.0;
      const ErrorKind rc = ballFormula != 0 ? MToolBallCutWidthFloor(h, tool, &width) : MToolCutWidthAtDepth(h, tool, &width);
      // Without the ball formula, ERR_BAD_ARG from the width rule is tolerated and *stepover keeps
      // the value it came in with. A caller using scallop height must therefore set it beforehand,
      // as the final check judges that value.
      if (rc == ERR_OK) {
        *stepover = width;
      } else if (ballFormula != 0 || rc != ERR_BAD_ARG) {
        return ErrorFail(ERR_STEPOVER, kSrc);
      }
      break;
    }
    default: return ErrorFail(ERR_STEPOVER, kSrc);
  }
  // Tests the result rather than the setting: 0.001 percent of a 0.05 diameter passes the
  // setting's check but gives 5e-7, which is refused here.
  if (!(*stepover >= kMinStepover)) return ErrorFail(ERR_STEPOVER, kSrc);
  return ERR_OK;
}

// ---- The driver frame ------------------------------------------------------------

namespace {

// The blanks stand between the driver's name and the stars, and are kept separately for the
// starting and the ending line.
struct BannerRow {
  const char16_t* name;
  int32_t startingBlanks;
  int32_t endingBlanks;
};

// One row per driver, in the order of Path3AxisDriver.
constexpr BannerRow kBanners[PATH3AXIS_DRIVER_COUNT] = {
    {u"3Ax Pocket Machine", 8, 6},
    {u"Between 2 Curves", 5, 5},
    {u"Clear Flats", 3, 5},
    {u"Curve Finish", 10, 10},
    {u"Contour Finish Flat", 1, 3},
    {u"Contour Hill", 1, 3},
    {u"Contour Finish", 1, 1},
    {u"Radial Finish", 9, 11},
    {u"Spiral Finish", 9, 11},
    {u"4thAxisTableRotate", 1, 1},
    {u"Contact Boundaries Regions", 1, 3},
    {u"Horizontal Finish", 3, 5},
    {u"Horizontal Finish Hill", 0, 2},
    {u"Horizontal Roughing", 3, 5},
    {u"Pencil Trace", 1, 3},
    {u"Plunge Roughing", 7, 6},
    {u"3D Offsets Pocket Machine", 8, 6},
    {u"Profile 3D Offsets Machine", 8, 6},
    {u"Toolpath Project", 7, 7},
    {u"Valley Remachine", 1, 3},
};

constexpr int32_t kBannerStars = 35;
// Tolerances below this are too small to work at.
constexpr double kMinTolerance = 1e-6;

}  // namespace

std::u16string Path3AxisBannerText(Path3AxisDriver driver, Path3AxisBannerKind kind) {
  // An index outside the table yields an empty string, which Path3AxisWriteBanner takes as nothing
  // to log.
  if (driver < 0 || driver >= PATH3AXIS_DRIVER_COUNT) return std::u16string();
  // A new driver needs its row at the matching place. A row left out at the end would be filled
  // with zeros, and its null name must not reach the append below.
  const BannerRow& row = kBanners[driver];
  std::u16string text = kind == PATH3AXIS_STARTING ? u"Starting " : u"Ending ";
  text += row.name;
  text.append(static_cast<size_t>(kind == PATH3AXIS_STARTING ? row.startingBlanks : row.endingBlanks), u' ');
  text.append(static_cast<size_t>(kBannerStars), u'*');
  return text;
}

void Path3AxisWriteBanner(Path3AxisDriver driver, Path3AxisBannerKind kind) {
  const std::u16string text = Path3AxisBannerText(driver, kind);
  if (!text.empty()) LogWrite(text.c_str());
}

void Path3AxisStartMonitor(CProgressMonitor* monitor) {
  if (monitor != nullptr) monitor->Start();
}

ErrorKind Path3AxisCheckTolerance(Path3AxisToleranceRule rule, const MopGlobalParams_t* global,
                                  const ProjSetup_t* setup) {
  // The two rules differ in strictness. The set-up rule tests the mean, so 0 and 0.01 pass as
  // 0.005; the other rule passes when either global tolerance is large enough alone.
  if (rule == PATH3AXIS_TOL_SETUP_MEAN) {
    if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    const double mean = (setup->insideTol + setup->outsideTol) / 2.0;
    if (!(mean >= kMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
    return ERR_OK;
  }
  if (global == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Fails only when neither tolerance is usable; a NaN is not usable.
  if (!(global->intol >= kMinTolerance) && !(global->outol >= kMinTolerance)) {
    return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  }
  return ERR_OK;
}

ErrorKind Path3AxisPrepareRegions(TraceListNode_t** regions, double tolerance, int32_t mode, TraceListNode_t** out) {
  // Produces polylines ready for cutting from region curves. The flagged avoid curves are taken
  // out of the caller's own list and freed before return, so no pointer to them may be kept. *out
  // is set only on success, and the caller then owns it.
  if (regions == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  TraceListNode_t* avoid = nullptr;
  ErrorKind rc = TAvoidSplitFlagged(regions, &avoid);
  // A list made up of avoid curves alone has nothing left to machine.
  if (rc == ERR_OK && *regions == nullptr) rc = ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  TraceListNode_t* traces = nullptr;
  if (rc == ERR_OK) rc = TmregTraceToTraces(mode, tolerance, *regions, &traces);
  if (rc == ERR_OK) rc = TraceListToPolylineInPlace(tolerance, &traces);
  // Trimming comes after the conversion to polylines, so the avoid curves act on the geometry that
  // will really be cut.
  if (rc == ERR_OK && avoid != nullptr) rc = TAvoidTrimTraces(1, tolerance, avoid, &traces, 0, 0.0);
  // The avoid curves can swallow every trace, which counts as nothing to cut just like an empty
  // list at the start.
  if (rc == ERR_OK && traces == nullptr) rc = ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  TraceFreeList(&avoid);
  if (rc != ERR_OK) {
    TraceFreeList(&traces);
    return ErrorFail(rc, kSrc);
  }
  *out = traces;
  return ERR_OK;
}

ErrorKind Path3AxisFinishDocument(const Stock_t* stock, ProjSetup_t* setup, const MopEngageRetract_t* engageRetract,
                                  const MopClearance_t* clearance, double clearanceZ, ClsDocument_t* cl) {
  // Repeats are removed after the output step so that records it adds are covered too. On failure
  // the document is left as it is; clearing it is up to Path3AxisExit, given the returned code.
  ErrorKind rc = PathOutputOperation(stock, setup, engageRetract, clearance, clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsRemoveRepeats(cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path3AxisExit(Path3AxisDriver driver, CProgressMonitor* monitor, int32_t pollsProgress, ErrorKind rc,
                        ClsDocument_t* cl) {
  // Cancellation is tested first and replaces any earlier code, even ERR_OK, so that a cancelled
  // run also has its document cleared on the next line. The caller must return the code from here,
  // not the one it passed in.
  if (ProgressMonitorCancelled(monitor) != 0) rc = ErrorFail(ERR_CANCELLED, kSrc);
  if (rc != ERR_OK && cl != nullptr) ClsClear(cl);
  if (pollsProgress != 0) ProgressReset();
  // The ending banner is written on failure too, so each starting banner in the log finds its
  // partner.
  Path3AxisWriteBanner(driver, PATH3AXIS_ENDING);
  return rc;
}

// ---- Parameter dump --------------------------------------------------------------

namespace {

const char* CutTypeName(int32_t v) {
  switch (v) {
    case 0: return "TVTAX_ZIGZAG";
    case 1: return "TVTAX_ZIG";
    default: return "unknown";
  }
}

const char* StepTypeName(int32_t v) {
  switch (v) {
    case 0: return "TVTAX_STEPNUM";
    case 1: return "TVTAX_STEPDIST";
    case 2: return "TVTAX_STEPPERCENTDIA";
    case 3: return "scallop height";
    default: return "unknown";
  }
}

const char* StepDownTypeName(int32_t v) {
  switch (v) {
    case 0: return "TVTAX_STEPDOWNNUM";
    case 1: return "TVTAX_STEPDOWNDIST";
    case 2: return "TVTAX_STEPDOWNPERCENTDIA";
    default: return "unknown";
  }
}

const char* EngageTypeName(int32_t v) {
  switch (v) {
    case 1: return "TVTAX_ENGET_VERTICAL";
    case 2: return "TVTAX_ENGRET_RAMP";
    case 3: return "TVTAX_ENGRET_RADIAL";
    default: return "none";
  }
}

// Picks the one field that the step type makes active. The count is widened to double so that a
// single %f prints any of them.
double StepValue(const MopGlobalParams_t* g) {
  switch (g->stepType) {
    case 0: return g->stepCount;
    case 1: return g->stepDist;
    case 2: return g->stepPercentDia;
    case 3: return g->scallopHeight;
    default: return 0.0;
  }
}

double StepDownValue(const MopGlobalParams_t* g) {
  switch (g->stepDownType) {
    case 0: return g->stepDownCount;
    case 1: return g->stepDownDist;
    case 2: return g->stepDownPercentDia;
    default: return 0.0;
  }
}

}  // namespace

void Path3AxisWriteParameterDump(const void* /*ignored*/, const MopGlobalParams_t* global,
                                 const MopEngageRetract_t* engageRetract) {
  // The dump goes to the working directory and replaces the previous one. A file that cannot be
  // opened is passed over in silence, and a missing block just leaves its lines out.
  if (FILE* f = std::fopen("TVParameterDebugInfo.txt", "w")) {
    if (global != nullptr) {
      std::fprintf(f, "Inside tolerance = %f\nOutside tolerance = %f\n", global->intol, global->outol);
      std::fprintf(f, "Cut type = %s\n", CutTypeName(global->cutType));
      std::fprintf(f, "Step type = %s, value = %f\n", StepTypeName(global->stepType), StepValue(global));
      std::fprintf(f, "Step down type = %s, value = %f\n", StepDownTypeName(global->stepDownType),
                   StepDownValue(global));
    }
    if (engageRetract != nullptr) {
      std::fprintf(f, "Engage type = %s\nRetract type = %s\n", EngageTypeName(engageRetract->engageType),
                   EngageTypeName(engageRetract->retractType));
    }
    std::fclose(f);
  }
  // Opening for writing creates the mesh file or cuts an existing one to zero length; nothing is
  // written into it.
  if (FILE* f = std::fopen("TVMeshDebugInfo.sla", "w")) std::fclose(f);
}

// ---- Step-down record ----------------------------------------------------------

namespace {

// The extra level a top limit adds lies this far under the limit.
constexpr double kTopLimitLevelGap = 1e-13;
constexpr int32_t kLevelGrowth = 25;

bool HasLinearMove(const ClsDocument_t* doc) {
  const CLSToolOp_t* head = doc != nullptr ? doc->records : nullptr;
  // The records form a ring, so the loop tests the head before moving on and stops on coming back
  // to it. An empty document has no head and must be caught before that.
  if (head == nullptr) return false;
  const CLSToolOp_t* r = head;
  do {
    if (ClsIsLinearType(r->type) != 0) return true;
    r = ClsNext(r);
  } while (r != head);
  return false;
}

// The level count of the step-down setting over the depth; -2 for an
// unusable setting.
ErrorKind LevelCount(const MopGlobalParams_t* g, double depth, double cuttingRadius, double* n) {
  // The count may be fractional: a depth of 10 at a distance of 3 gives 3.33, from which
  // FillLevels recovers the step of 3. By percentage, 50 percent with a radius of 5 is a step of
  // 5, so a depth of 20 gives 4.
  switch (g->stepDownType) {
    case 0: *n = g->stepDownCount; break;
    case 1:
      if (!(g->stepDownDist > kTinySetting)) return ErrorFail(ERR_BAD_ARG, kSrc);
      *n = depth / g->stepDownDist;
      break;
    case 2:
      if (!(g->stepDownPercentDia > kTinySetting)) return ErrorFail(ERR_BAD_ARG, kSrc);
      *n = depth / (g->stepDownPercentDia * 2.0 * cuttingRadius / kPercent);
      break;
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // A step that gives no number or more levels than a run can hold is
  // refused before anything is made for the levels.
  if (std::isnan(*n) || *n > kPath3AxisMaxLevels) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

ErrorKind FillLevels(Path3AxisStepDown_t* sd, double n, const Array_t* extra) {
  // The whole part of n only sizes the array; the step is taken from the unrounded n.
  // Path3AxisStepDownCreate calls this with n of at least 1, so the division is defined.
  const int32_t k = static_cast<int32_t>(n);
  const double step = (sd->top - sd->bottom) / n;
  ErrorKind rc = ArrayCreate(sizeof(double), k, kLevelGrowth, &sd->levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // With a level count set and no depth left, n is still 1 or more but the step is zero, so no
  // levels are made.
  if (sd->top > sd->bottom) {
    rc = TahEvenLevels(sd->top, sd->bottom, step, extra, sd->levels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const int32_t count = ArrayCount(sd->levels);
  // The capacity is kept at 1 or more even without levels. Document i belongs to level i, so the
  // two arrays must stay in step.
  rc = ArrayPtrCreate(std::max(count, 1), std::max(count, 1), &sd->documents);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    ClsDocument_t* doc = nullptr;
    rc = ClsCreateForOperation(sd->operation, &doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = ArrayPtrAdd(doc, sd->documents);
    // The array owns a document once it has been added; one that could not be added is destroyed
    // here. Anything already stored is released by the caller through Path3AxisStepDownFree.
    if (rc != ERR_OK) {
      ClsDestroy(&doc);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisStepDownCreate(const MopGlobalParams_t* global, double top, double bottom, double cuttingRadius,
                                  ClsDocument_t* cl, Path3AxisStepDown_t** stepDown) {
  // Narrows the depth range by the global limits and divides it into levels. From 50 to 0 with a
  // top limit of 40 and a bottom limit of 10, the range becomes 40 to 10, and a distance of 10
  // gives n = 3. With step-down switched off the record is still returned, without levels or
  // documents.
  if (stepDown == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *stepDown = nullptr;
  if (global == nullptr || cl == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(top) || !std::isfinite(bottom)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const bool useTop = global->useTop == 1;
  const bool useBottom = global->useBottom == 1;
  if ((useTop && !std::isfinite(global->top)) || (useBottom && !std::isfinite(global->bottom))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Zeroed memory leaves the arrays null, so Path3AxisStepDownFree can release a record abandoned
  // at any stage.
  auto* sd = static_cast<Path3AxisStepDown_t*>(std::calloc(1, sizeof(Path3AxisStepDown_t)));
  if (sd == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  sd->useTop = useTop ? 1 : 0;
  sd->top = top;
  sd->useBottom = useBottom ? 1 : 0;
  sd->bottom = bottom;
  // The operation's document is borrowed: it must outlive the record, which never destroys it.
  sd->operation = cl;
  bool extraLevel = false;
  double extraZ = 0.0;
  // The top limit counts only when it lies below the given top. Cutting the range there also asks
  // for one more level just under the limit.
  if (useTop && top > global->top) {
    sd->top = global->top;
    extraZ = sd->top - kTopLimitLevelGap;
    extraLevel = true;
  }
  // Unlike the top limit, this one replaces the given bottom even when it lies deeper.
  if (useBottom) sd->bottom = global->bottom;
  // Limits that cross collapse the range onto the bottom: a bottom of 10 with a top limit of 5
  // gives 10 and 10. The depth is then zero rather than negative, and the extra level is dropped
  // because it would lie under the bottom.
  if (sd->bottom >= sd->top) {
    sd->top = sd->bottom;
    extraLevel = false;
  }
  ErrorKind rc = ERR_OK;
  double n = 0.0;
  if (global->stepDownSwitch != 0) rc = LevelCount(global, sd->top - sd->bottom, cuttingRadius, &n);
  // A depth smaller than one step, such as 2 at a distance of 5 with n = 0.4, gets no levels, and
  // the record stays without documents.
  if (rc == ERR_OK && global->stepDownSwitch != 0 && n >= 1.0) {
    Array_t* extra = nullptr;
    if (extraLevel) {
      rc = ArrayCreate(sizeof(double), 1, 1, &extra);
      if (rc == ERR_OK) rc = ArrayAdd(&extraZ, extra);
    }
    if (rc == ERR_OK) rc = FillLevels(sd, n, extra);
    ArrayFree(extra);
  }
  if (rc != ERR_OK) {
    Path3AxisStepDownFree(&sd);
    return ErrorFail(rc, kSrc);
  }
  *stepDown = sd;
  return ERR_OK;
}

void Path3AxisStepDownFree(Path3AxisStepDown_t** stepDown) {
  if (stepDown == nullptr || *stepDown == nullptr) return;
  Path3AxisStepDown_t* sd = *stepDown;
  ArrayFree(sd->levels);
  if (sd->documents != nullptr) {
    // The pointer array does not free what it points to here, so the documents are destroyed
    // before it goes.
    for (int32_t i = 0; i < sd->documents->count; ++i) {
      auto* doc = static_cast<ClsDocument_t*>(ArrayPtrAt(sd->documents, i));
      ClsDestroy(&doc);
    }
    ArrayPtrFree(sd->documents);
  }
  std::free(sd);
  *stepDown = nullptr;
}

ErrorKind Path3AxisStepDownOutput(Path3AxisStepDown_t* stepDown) {
  if (stepDown == nullptr || stepDown->operation == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A record without level documents has nothing to append and counts as success.
  if (stepDown->documents == nullptr) return ERR_OK;
  const int32_t marker = CLS_MK_ZLEVEL;
  for (int32_t i = 0; i < stepDown->documents->count; ++i) {
    const auto* doc = static_cast<const ClsDocument_t*>(ArrayPtrAt(stepDown->documents, i));
    // A level the passes never reached has no motion: it adds nothing, and
    // the levels below it still do.
    if (!HasLinearMove(doc)) continue;
    // Levels are appended in array order, each with the Z-level marker. After a failure the
    // earlier levels are already in the operation's document.
    const ErrorKind rc = ClsAppendLinked(&marker, doc, stepDown->operation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Pass list -----------------------------------------------------------------

ErrorKind Path3AxisPassListAddPoint(Path3AxisPassList_t* passList, const TposResult_t* position) {
  if (passList == nullptr || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An invalid position closes the current trace without an error, so a gap splits the pass:
  // valid, valid, invalid, valid yields one trace of two vertices and one of a single vertex.
  if (TposIsValid(position) == 0) {
    passList->open = 0;
    return ERR_OK;
  }
  const Vec3_t& p = position->toolPosition;
  // A position marked valid but holding NaN or infinity also closes the trace, but is reported as
  // an error.
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
    passList->open = 0;
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TraceListNode_t* node = nullptr;
  if (passList->open == 0 || passList->passes == nullptr) {
    // The spare chain goes to the first trace made after it was given; a
    // chain has one owner.
    RingNode_t* spare = passList->spareNodes;
    Trace_t* trace = nullptr;
    ErrorKind rc = RingCreateWithFreeNodes(static_cast<int>(sizeof(TraceVertex_t)), &spare, &trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The spare chain is given up only once the trace exists. If creation fails, the list still
    // owns it and Path3AxisClearPassList frees it.
    passList->spareNodes = nullptr;
    rc = TraceListNodeCreate(trace, &node);
    if (rc != ERR_OK) {
      RingDestroy(&trace);
      return ErrorFail(rc, kSrc);
    }
    node->segmentCode = passList->segmentCode;
    rc = BsListAppendTyped(node, &passList->passes);
    // Until the append succeeds nothing else holds the node, so it is freed here together with its
    // trace.
    if (rc != ERR_OK) {
      TraceFreeList(&node);
      return ErrorFail(rc, kSrc);
    }
  } else {
    // The list is a ring, so the node before the first is the last one, the trace still being
    // extended.
    node = TraceListPrev(passList->passes);
  }
  TraceVertex_t v{};
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  // The contact point and normal travel with the tool position, so later steps can read them from
  // the vertex.
  v.auxPoint0 = position->contactPoint;
  v.auxDir0 = position->contactNormal;
  const ErrorKind rc = TraceAddVertex(node->trace, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Set only after the vertex is stored, so a new trace that failed to take its first point is not
  // continued.
  passList->open = 1;
  return ERR_OK;
}

void Path3AxisClearPassList(Path3AxisPassList_t* passList) {
  if (passList == nullptr) return;
  TraceFreeList(&passList->passes);
  // A chain no trace has taken over still belongs to the list and is freed node by node. A failed
  // pop ends the loop, which could otherwise run for ever. The list structure itself stays with
  // the caller.
  while (passList->spareNodes != nullptr) {
    RingNode_t* node = nullptr;
    if (BsListPopFirstTyped(&passList->spareNodes, &node) != ERR_OK) break;
    RingFreeNode(&node);
  }
  passList->open = 0;
}

// ---- Table rotation ------------------------------------------------------------

ErrorKind Path3AxisTableRotate(const Vec3_t* approachPoint, int32_t axis, const Vec3_t* point,
                               const MopRotate_t* rotate, ClsDocument_t* cl) {
  Path3AxisWriteBanner(PATH3AXIS_TABLE_ROTATE, PATH3AXIS_STARTING);
  ErrorKind rc = ERR_OK;
  // Missing arguments do not return at once: the later steps are skipped and control still reaches
  // Path3AxisExit, which writes the ending banner.
  if (rotate == nullptr || cl == nullptr) rc = ErrorFail(ERR_BAD_ARG, kSrc);
  // The transfer move is recorded before the rotation, so the tool stands at the approach point
  // when the table turns. Without an approach point only the rotation is written.
  if (rc == ERR_OK && approachPoint != nullptr) {
    const Vec3_t up{0.0, 0.0, 1.0};
    rc = ClsAddMove(CLS_MOVE_TRANSFER, approachPoint, &up, cl);
    if (rc != ERR_OK) rc = ErrorFail(rc, kSrc);
  }
  if (rc == ERR_OK) {
    ClsRotationSettings_t settings{};
    settings.angle = rotate->angle;
    settings.clockwise = MopRotateClockwise(rotate) != 0 ? 1 : 0;
    settings.hasMode = rotate->mode != 0 ? 1 : 0;
    settings.absolute = MopRotateAbsolute(rotate);
    rc = ClsAddRotabl(axis, point, &settings, cl);
    if (rc != ERR_OK) rc = ErrorFail(rc, kSrc);
  }
  // If either record could not be added, the whole document is cleared, including anything it held
  // before this call.
  return Path3AxisExit(PATH3AXIS_TABLE_ROTATE, nullptr, 1, rc, cl);
}
