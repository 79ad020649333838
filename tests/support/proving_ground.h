// The proving ground: every landed driver run over every shape family it
// takes (tests/support/proving_shapes.h), its CL written as text, posted
// with the example definitions by the command-line poster, read by
// LinuxCNC's interpreter and judged on the machine's moves
// (tests/support/proving_judge.h).
//
// A case is a driver, a family and a seed: the seed draws the units (metric
// or inch), the tool of a kind the driver takes, the driver's settings and
// the shape. The driver runs in a child process under a processor-time
// bound set by the shape's size, so that a driver that does not return, or
// crashes, gives a verdict and not a hung or lost test; the child writes the
// CL file and the driver's answer, the parent posts, reads and judges.
//
// A driver joins the ground with a row of MillDrivers() or TurnDrivers():
// its name, the families it takes, the tools, how it is run over a shape
// and what its operation promises (docs/testing.md).
#pragma once

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/bslist.h"
#include "base/error.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cli/ExampleDrilling.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsTextWrite.h"
#include "cls/MopRecord.h"
#include "operations/Mop.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "strategies/DPath.h"
#include "strategies/Path2Axis.h"
#include "strategies/Path2AxisFace.h"
#include "strategies/Path2AxisPocket.h"
#include "strategies/Path2AxisProfileBridges.h"
#include "strategies/Path2AxisReMachining.h"
#include "strategies/Path2AxisSlot.h"
#include "strategies/Path2AxisVCarve.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisClearFlats.h"
#include "strategies/Path3AxisContour.h"
#include "strategies/Path3AxisChains.h"
#include "strategies/TAFScanEngine.h"
#include "strategies/Path3AxisHorizontalFinish.h"
#include "strategies/TAOScan.h"
#include "strategies/Path3AxisHorizontalRoughing.h"
#include "strategies/Path3AxisPattern.h"
#include "strategies/Path3AxisPlunge.h"
#include "strategies/Path3AxisPocket3D.h"
#include "strategies/PathEntryExit.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/TASlot.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tests/support/turning_job.h"
#include "tests/support/zlevel_rough_part.h"
#include "tools/DTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "turning/TurnFinish.h"
#include "turning/TurnOffset.h"
#include "turning/TurnPasses.h"
#include "turning/TurnRegionOffset.h"
#include "turning/TurnRegions.h"
#include "turning/TurnStock.h"
#include "turning/TurnTrim.h"

namespace proving {

// ---- The settings a seed draws ---------------------------------------------------

inline uint32_t SeedOf(const std::string& driver, const std::string& family, uint32_t seed) {
  uint32_t h = 2166136261u;
  for (const char c : driver + "/" + family) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h ^ (seed * 2654435761u);
}

template <typename T>
void PutAt(void* block, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof(T));
}

// A milling tool kind the drivers take.
enum ToolKind : int { kFlat, kBall, kBullNose, kDrill, kVee };
inline const char* ToolName(int k) {
  static const char* const kNames[] = {"flat", "ball", "bull-nose", "drill", "vee"};
  return kNames[k];
}

struct MillSetup {
  bool inches = false;
  double u = 1;  // a millimetre in the job's units
  int kind = kFlat;
  ToolShape tool;
  double tol = 0.01, allowance = 0.3, stepDown = 2, depth = 6, stepPercent = 50, clearance = 10;
  int32_t entry = 0;       // pocket entry: 0 plunge, 2 ramp along the path, 8 helix
  int32_t variant = 0;     // a driver's own choice (leads, peck, engine)
  double extra = 0;        // a driver's own value (finishing allowance, tab length, peck)
};

// A driver's answer on a shape with nothing to cut that is no fault.
using Answers = std::vector<ErrorKind>;

// An operation a driver fills: the fixture's operation and document, and
// what its records point to; `made` is the operation to write when the
// driver made its own (drilling), else the fixture's.
struct MillOperation {
  ClsOperationFixture op;
  ToolPtr loaded;
  quenlow_examples::ToolPtr drill;
  quenlow_examples::MopPtr made;
  const Mop_t* Written() const { return made != nullptr ? made.get() : &op.mop; }
};

struct MillDriver;
using MillRun = ErrorKind (*)(const MillDriver&, const MillShape&, const MillSetup&, MillOperation*);
using MillPromise = void (*)(const MillDriver&, const MillShape&, const MillSetup&, MillJudging*);
using MillPrepare = void (*)(const MillSetup&, MillShape*);

struct MillDriver {
  const char* name;
  std::vector<const char*> families;
  std::vector<int> tools;
  double rmin, rmax;   // the tool's radius, mm
  int32_t code;        // the driver's pattern, type or engine
  MillRun run;
  MillPromise promise;
  MillPrepare prepare;  // the shape as this driver's job makes it (may be null)
  Answers nothingToCut;
};

// The settings of a case: units, tool, steps.
inline MillSetup DrawMillSetup(const MillDriver& drv, Draw& d) {
  MillSetup m;
  m.inches = d.Coin();
  m.u = m.inches ? 1 / kMmPerInch : 1.0;
  m.kind = drv.tools[static_cast<size_t>(d.I(0, static_cast<int>(drv.tools.size()) - 1))];
  const double R = d.U(drv.rmin, drv.rmax);
  m.tool.R = R;
  if (m.kind == kBall) m.tool.rc = R;
  if (m.kind == kBullNose) m.tool.rc = d.U(0.2, 0.5) * R;
  if (m.kind == kDrill) {
    m.tool.pointAngle = d.I(0, 2) == 0 ? 90.0 : d.Coin() ? 118.0 : 140.0;
    m.tool.coneTan = std::tan(m.tool.pointAngle / 2 * kPi / 180);
  }
  // A vee of 60 or 90 degrees, R its radius where the flutes end.
  if (m.kind == kVee) {
    m.tool.pointAngle = d.Coin() ? 90.0 : 60.0;
    m.tool.coneTan = std::tan(m.tool.pointAngle / 2 * kPi / 180);
  }
  m.allowance = d.U(0.2, 0.5);
  m.stepPercent = d.U(40, 75);
  m.entry = d.I(0, 2) == 0 ? 0 : d.Coin() ? 2 : 8;
  m.variant = d.I(0, 3);
  m.extra = d.U(0, 1);
  return m;
}

// The setup's lengths in the job's units.
inline void ScaleSetup(MillSetup* m) {
  const double u = m->u;
  m->tool.R *= u, m->tool.rc *= u;
  m->tol *= u, m->allowance *= u, m->stepDown *= u, m->depth *= u, m->clearance *= u;
}

// The mill of the setup's tool, its lengths in the job's units.
inline MillSize MillDims(const MillSetup& m, double depth) {
  MillSize s;
  s.diameter = 2 * m.tool.R;
  s.corner = m.tool.rc;
  s.flute = depth + 4 * m.tool.R + 10 * m.u;
  if (m.kind == kVee) {
    // A pointed cone up to the flutes' end, as wide there as the judge's tool.
    s.name = u"Vee";
    s.diameter = 0;
    s.kind = TOOL_VEE;
    s.taper = m.tool.pointAngle / 2;
    s.flute = m.tool.R / m.tool.coneTan;
  }
  s.total = s.flute + 30 * m.u;
  return s;
}

// The operation's names, feeds in the job's units, the tool loaded as tool 1
// and the motion start written; false when they cannot be.
inline bool StartMillOperation(const MillSetup& m, double depth, MillOperation* job) {
  ClsOperationFixture* op = &job->op;
  SetPostedJob("PROVING GROUND", "OPERATION", op);
  op->feeds.cutFeed *= m.u;
  op->feeds.plungeFeed *= m.u;
  op->feeds.approachFeed *= m.u;
  op->feeds.engageFeed *= m.u;
  op->feeds.retractFeed *= m.u;
  op->feeds.departFeed *= m.u;
  op->feeds.transferFeed *= m.u;
  job->loaded = LoadMillNumberOne(MillDims(m, depth), op, op->doc.get());
  return job->loaded != nullptr && ClsAddCommand(u"MOTION", u"START", op->doc.get()) == ERR_OK;
}

// ---- 2-axis jobs -------------------------------------------------------------

// Free parts get a pocket round them for the pocket drivers: the parts'
// box grown by one to three tool radii.
inline void PocketRoundParts(const MillSetup& m, MillShape* s) {
  if (!s->outline.empty()) return;
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  for (const Loop& l : s->islands)
    for (const Vtx& v : l) x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  Draw d(static_cast<uint32_t>(s->islands.size() * 7919 + s->size));
  const double g = d.U(1.2, 3.0) * m.tool.R;
  s->outline = PolyLoop(RectPoly(x0 - g, y0 - g, x1 + g, y1 + g));
  s->prisms.clear();
  SolidOfLayout(2 * m.tool.R + 8 * s->unit, s);
}

// The regions of a 2-axis layout at the top. For the pocket drivers the
// outline counter-clockwise and the islands clockwise, as the layout holds
// them. For the profile drivers, which cut right of each contour's
// direction, the parts counter-clockwise and the pocket's wall clockwise
// (passes inside it), within the stock's rectangle counter-clockwise (its
// passes in the air round the stock).
inline TraceListNode_t* LayoutRegions(const MillShape& s, bool profile) {
  TraceListNode_t* list = nullptr;
  if (profile && !s.outline.empty())
    TraceListAppend(LoopTrace(PolyLoop(RectPoly(s.stock.x0, s.stock.y0, s.stock.x1, s.stock.y1)), s.top), &list);
  if (!s.outline.empty()) TraceListAppend(LoopTrace(profile ? Reversed(s.outline) : s.outline, s.top), &list);
  for (const Loop& l : s.islands) TraceListAppend(LoopTrace(profile ? Reversed(l) : l, s.top), &list);
  return list;
}

inline void Common2Axis(const MillSetup& m, MopGlobalParams_t* g, MopClearance_t* c) {
  g->intol = g->outol = m.tol;
  g->stock = m.allowance;
  g->stepDownDist = m.stepDown;
  g->roughDepth = m.depth;
  g->finishDepth = 0;
  c->mode = 3;
  c->absoluteZ = m.clearance;
  c->relinkFlag = 0;
}

inline ErrorKind RunPocket(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  const bool finishing = drv.code == 100, cleanup = drv.code == 101;
  const int32_t pattern = finishing || cleanup ? kPocketPatternOffset : drv.code;
  if (!StartMillOperation(m, m.depth, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  MToolPtr mill = MakeMill(MillDims(m, m.depth));
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.stepType = 2;
  g.stepPercentDia = m.stepPercent;
  g.cornerCleanupKind = cleanup || finishing ? 2 : 0;
  // The residual pass along the walls: the pocket cleared to its walls.
  g.lineMode = 1;
  if (pattern == kPocketPatternSpiralLaps) MopSetLinkOption(&g, m.variant % 2);
  MopSetPocketPattern(&g, pattern);
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  for (const Vtx& v : s.outline) x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  g.patternCentre = Vec3_t{(x0 + x1) / 2, (y0 + y1) / 2, s.top};
  if (finishing) {
    MopSetFinishingAllowance(&g, m.allowance * 0.4);
    g.cutType = 1;
    g.minSteepLength = 0.1 * m.u;
  }
  e.pocketEntryType = m.entry;
  if (m.entry == 8) {
    PutAt(&e, kMopHelixRadiusAt, 0.6 * m.tool.R);
    e.rampAngle = 5;
  } else if (m.entry == 2) {
    e.rampAngle = 5;
    e.rampHeight = 1 * m.u;
  }
  TraceListNode_t* regions = LayoutRegions(s, false);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc =
      finishing ? Path2AxisPocketFinishMachine(nullptr, nullptr, nullptr, nullptr, mill.get(), &g, &e, &c, &setup, regions,
                                               nullptr, op->doc.get())
                : Path2AxisPocketMachine(nullptr, pattern == kPocketPatternWaveFront ? kPath2AxisPocketWaveType
                                                                                      : kPath2AxisPocketType,
                                         nullptr, nullptr, nullptr, mill.get(), &g, &e, &c, &setup, &regions, nullptr,
                                         op->doc.get());
  TraceFreeList(&regions);
  ProjSetupFree(&setup);
  return rc;
}

inline void PromisePocket(const MillDriver& drv, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = drv.code == 100 ? m.allowance * 0.4 : m.allowance;
  j->floorAllowance = 0;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kPocket;
  j->cylinder = true;
  // A round tool leaves its scallop between the passes on the floor.
  const double stepover = m.stepPercent / 100 * 2 * m.tool.R;
  j->bound = Scallop(m.tool, stepover, 0);
  // Pieces narrower than the stepover where the loops of the walls and
  // islands meet are no fault of a pattern without corner clean-up.
  j->slack = drv.code == 100 || drv.code == 101 ? 0 : stepover / 2;
}

// Remachining after a tool three times as wide: the rest that tool left in
// the pocket's corners and narrow places (the driver's code: 1 the rest
// regions, 2 the rest along the walls), cut level by level.
inline ErrorKind RunRemachine(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, m.depth, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  MToolPtr mill = MakeMill(MillDims(m, m.depth));
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.stepType = 2;
  g.stepPercentDia = m.stepPercent;
  MopSetPocketPattern(&g, drv.code);
  MopSetPreviousToolDiameter(&g, 6.0 * m.tool.R);
  TraceListNode_t* regions = LayoutRegions(s, false);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc = Path2AxisReMachining(nullptr, nullptr, nullptr, nullptr, mill.get(), &g, &e, &c, &setup,
                                            regions, op->doc.get());
  TraceFreeList(&regions);
  ProjSetupFree(&setup);
  return rc;
}

// The rest is all remachining cuts: it promises no coverage of its own
// (the pocket before it cleared the rest), only walls and islands kept to
// the allowance and no bite deeper than a step-down.
inline void PromiseRemachine(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = m.allowance;
  j->floorAllowance = 0;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kNone;
  j->cylinder = true;
}

// Profile passes beside every contour: the parts, and the pocket's wall as a
// hole of a frame round it; two passes of the roughing width, leads drawn
// from the seed (none, lines or arcs).
inline ErrorKind RunProfile(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, m.depth, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  MToolPtr mill = MakeMill(MillDims(m, m.depth));
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.cutDirection = 0;
  g.orderingSwitch = 1;
  PutAt(&g, kMopRoughWidthAt, 0.6 * m.tool.R);
  PutAt(&g, kMopRoughStepAt, 0.6 * m.tool.R);
  const int leads = m.variant % 3;
  if (leads != 0) {
    e.entryMode = 1;
    e.exitMode = 1;
    e.engageType = e.retractType = leads == 1 ? 4 : 5;
    e.engageLength = e.retractLength = 0.6 * m.tool.R;
    e.engageRadius = e.retractRadius = 0.6 * m.tool.R;
  }
  TraceListNode_t* contours = LayoutRegions(s, true);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc =
      Path2AxisProfile(nullptr, 0, nullptr, nullptr, nullptr, mill.get(), &g, &e, &c, &setup, contours, nullptr, op->doc.get());
  TraceFreeList(&contours);
  ProjSetupFree(&setup);
  return rc;
}

inline void PromiseWallBand(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = m.allowance;
  j->floorAllowance = 0;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kWallBand;
  j->cylinder = true;
  // A round tool's scallop between the passes of the band.
  j->bound = Scallop(m.tool, 0.6 * m.tool.R, 0);
}

// Free parts profiled through with four flat tabs on the last level.
inline ErrorKind RunBridges(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, m.depth, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  MToolPtr mill = MakeMill(MillDims(m, m.depth));
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.stock = 0;
  g.cutDirection = 0;
  g.orderingSwitch = 1;
  g.stepDownDist = m.depth / 3;
  g.type35Option = kBridgeShapeFlat;
  PutAt(&g, kMopBridgeHeightAt, 2 * m.u);
  PutAt(&g, kMopBridgeLengthAt, (4 + 4 * m.extra) * m.u);
  PutAt(&g, kMopBridgeCountAt, int32_t{4});
  TraceListNode_t* regions = LayoutRegions(s, true);
  ProjSetup_t* setup = nullptr;
  const ErrorKind rc = Path2AxisProfileFeatures(nullptr, 35, nullptr, nullptr, nullptr, nullptr, mill.get(), &g, &e, &c,
                                                &setup, &regions, nullptr, op->doc.get());
  TraceFreeList(&regions);
  ProjSetupFree(&setup);
  return rc;
}

inline void PromiseBridges(const MillDriver&, const MillShape& s, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = 0;
  j->floorAllowance = 0;
  j->biteLimit = m.depth / 3 + m.tool.rc;
  j->promise = Promise::kNone;
  j->cylinder = true;
  // Four tabs on every part.
  j->tabCount = 4 * static_cast<int>(s.islands.size());
  j->tabLength = (4 + 4 * m.extra) * m.u;
  j->tabHeight = 2 * m.u;
}

// Engraving: the walls' curves cut into a plate at a depth in two levels.
inline void EngravePlate(const MillSetup& m, MillShape* s) {
  const double depth = (0.5 + m.extra) * m.u;
  s->prisms.clear();
  s->prisms.push_back({RectPoly(s->stock.x0, s->stock.y0, s->stock.x1, s->stock.y1), {}, s->stock.z0, s->top - depth, true});
  s->floor = s->top - depth;
}

inline ErrorKind RunEngrave(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  const double depth = (0.5 + m.extra) * m.u;
  if (!StartMillOperation(m, depth, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  Tool_t* wrapped = WrapMill(MillDims(m, depth));
  if (wrapped == nullptr) return ERR_FAILED;
  const ToolPtr tool(wrapped);
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.stock = 0;
  g.roughDepth = depth;
  g.stepDownDist = depth / 2;
  TraceListNode_t* curves = LayoutRegions(s, false);
  const ErrorKind rc = Path2AxisEngrave(nullptr, nullptr, nullptr, nullptr, tool.get(), &g, &e, &c, curves, nullptr, op->doc.get());
  TraceFreeList(&curves);
  return rc;
}

inline void PromiseEngrave(const MillDriver&, const MillShape& s, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = 0;
  j->curveDepth = s.top - s.floor;
  j->biteLimit = j->curveDepth / 2 + m.tool.rc;
  if (!s.outline.empty()) j->curves.push_back(Flatten(s.outline, s.sagitta));
  for (const Loop& l : s.islands) j->curves.push_back(Flatten(l, s.sagitta));
}

// Hole pocketing (every hole cut level by level by a helix down and a
// spiral out to its wall) and hole profiling (a helix down the wall and a
// circle at the bottom); the holes given as their circles less the
// allowance, each hole's diameter its circle's.
constexpr int32_t kHoleProfileCode = 1;
inline ErrorKind RunHoles(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.holeDepth, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  MToolPtr mill = MakeMill(MillDims(m, s.holeDepth));
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.lineMode = 1;  // the finish circle at each level
  g.stepType = 2;
  g.stepPercentDia = m.stepPercent;
  g.stepDownType = 1;
  g.stepDownDist = m.stepDown;
  MopSetHoleOperationDepth(&g, s.holeDepth);
  PutAt(&e, kMopPocketApproachHeightAt, 1 * m.u);
  PutAt(&e, kMopHelixPitchGivenAt, int32_t{1});
  PutAt(&e, kMopHelixPitchAt, 1 * m.u);
  PutAt(&e, kMopHelixDiameterAt, 1.2 * m.tool.R);
  g.flatRegionSwitch = 1;  // each hole's diameter from its circle
  // The holes' circles less the allowance: the driver cuts to the circle.
  TraceListNode_t* curves = nullptr;
  ErrorKind rc = ERR_OK;
  for (size_t i = 0; rc == ERR_OK && i < s.holes.size(); ++i) {
    const MillShape::Hole& h = s.holes[i];
    const Vec3_t centre{h.x, h.y, h.top}, xAxis{1, 0, 0}, normal{0, 0, 1};
    Trace_t* circle = nullptr;
    rc = TraceCircleCreate(&centre, h.radius - m.allowance, &xAxis, &normal, &circle);
    if (rc == ERR_OK) rc = TraceListAppend(circle, &curves);
    if (rc != ERR_OK) RingDestroy(&circle);
  }
  ProjSetup_t* setup = nullptr;
  const auto driver = drv.code == kHoleProfileCode ? Path2AxisHoleProfile : Path2AxisHolePocket;
  if (rc == ERR_OK)
    rc = driver(nullptr, nullptr, nullptr, nullptr, mill.get(), &g, &e, &c, &setup, curves, nullptr, op->doc.get());
  TraceFreeList(&curves);
  return rc;
}

// A profiled hole keeps its core: only the wall's allowance and the bite of
// one pitch a turn down the wall are promised.
inline void PromiseHoleWalls(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = m.allowance;
  j->floorAllowance = 0;
  j->biteLimit = 1 * m.u + m.tool.rc;
  j->promise = Promise::kNone;
  j->cylinder = true;
}

inline void PromiseHoles(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = m.allowance;
  j->floorAllowance = 0;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kHoles;
  j->cylinder = true;
  j->slack = 0;
  j->bound = Scallop(m.tool, m.stepPercent / 100 * 2 * m.tool.R, 0);
}

// Drilling: a drill as big as the holes; the holes' floors at the point.
inline double DrillPoint(const MillSetup& m) { return m.tool.R / m.tool.coneTan; }

inline void DrilledHoles(const MillSetup& m, MillShape* s) {
  for (MillShape::Hole& h : s->holes) h.radius = m.tool.R;
  HolePrisms(m.tool.R, DrillPoint(m), s);
}

inline ErrorKind RunDrill(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  namespace qe = quenlow_examples;
  const meshtest::GeomPtr part = PartGeom(s);
  if (part == nullptr) return ERR_FAILED;
  ErrorKind rc = qe::MakeDrillTool(u"DRILL", 2 * m.tool.R, s.holeDepth + 10 * m.u, s.holeDepth + 40 * m.u,
                                   m.tool.pointAngle, 0, 1, 1800, 200 * m.u, &job->drill);
  if (rc != ERR_OK) return rc;
  TraceListNode_t* points = nullptr;
  // Curves at the holes' bottoms, raised by the depth to the tops.
  for (const MillShape::Hole& h : s.holes) {
    const Vec3_t p{h.x, h.y, h.top - s.holeDepth};
    TraceListNode_t* one = nullptr;
    int32_t flag = 0;
    if ((rc = TraceListPointCreate(&p, &one, &flag)) != ERR_OK) break;
    if ((rc = BsListAppendListTyped(one, &points)) != ERR_OK) break;
  }
  MopHoleParams_t params{};
  params.cycleType = 100;
  params.drillKind = m.variant % 2 == 0 ? 1 : 2;
  params.peckIncrement = (2 + 2 * m.extra) * m.u;
  params.depth = s.holeDepth;
  params.tipCorrection = 1;
  params.topMode = 1;  // each hole's top from its curve
  params.order.orderKind = kDPathOrderNearest;
  params.order.startCorner = 1;
  MopClearance_t c{};
  c.mode = 1;
  c.partOffset = 5 * m.u;
  const char* step = nullptr;
  if (rc == ERR_OK)
    rc = qe::MakeHoleOperation(100, u"DRILL", job->drill.get(), params, c, points, part.get(), &step, &job->made);
  TraceFreeList(&points);
  return rc;
}

inline void PromiseDrill(const MillDriver&, const MillShape& s, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = 0;
  const double point = DrillPoint(m);
  j->biteLimit = (m.variant % 2 == 0 ? s.holeDepth : (2 + 2 * m.extra) * m.u) + point;
  for (const MillShape::Hole& h : s.holes) j->holeBottoms.push_back({h.x, h.y, h.top - s.holeDepth - point});
}

// Slot machining: every slot's outline (and a ring slot's island) as a
// curve, cut down its depth in levels by one pass along its centre or by
// wave fronts; the cut type, the cut side and the closing pass along the
// fronts' region drawn from the seed.
inline ErrorKind RunSlots(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, m.depth, job)) return ERR_FAILED;
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.stock = 0;
  g.stepType = 2;
  g.stepPercentDia = m.stepPercent;
  g.cutType = m.variant % 2;
  g.cutDirection = m.variant / 2 % 2;
  g.lineMode = m.extra < 0.5 ? 1 : 0;
  TraceListNode_t* curves = nullptr;
  ErrorKind rc = ERR_OK;
  for (const std::vector<Loop>* loops : {&s.slots, &s.islands})
    for (const Loop& l : *loops) {
      if (rc != ERR_OK) break;
      Trace_t* t = LoopTrace(l, s.top);
      rc = t != nullptr ? TraceListAppend(t, &curves) : ERR_NO_MEMORY;
      if (rc != ERR_OK) RingDestroy(&t);
    }
  if (rc == ERR_OK)
    rc = Path2AxisSlot(nullptr, nullptr, nullptr, nullptr, job->loaded.get(), &g, &e, &c, nullptr, curves, nullptr,
                       job->op.doc.get());
  TraceFreeList(&curves);
  return rc;
}

// A slot is cleared to its floor wherever the tool fits in it (no
// allowance: the slot operation leaves none), a step-down a level; a round
// tool leaves its scallop between the fronts.
inline void PromiseSlots(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = 0;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kSlots;
  j->cylinder = true;
  j->bound = Scallop(m.tool, m.stepPercent / 100 * 2 * m.tool.R, 0);
}

// ---- 3-axis jobs --------------------------------------------------------------

// The part and stock set-ups of the Z-level drivers, as zlevel_rough_part.h's
// scene makes them for its one part, over the shape's part and stock.
struct SolidScene {
  meshtest::GeomPtr part;
  Geom_t* stockGeom = nullptr;
  ProjSetup_t* partSetup = nullptr;
  ProjSetup_t* stockSetup = nullptr;
  Sbuff_t* partSbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  Sbuff_t* stockSbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  MToolPtr tool;
  Stock_t stock{};
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ErrorKind made = ERR_FAILED;

  SolidScene(const MillShape& s, const MillSetup& m, double allowance) {
    part = PartGeom(s);
    tool = MakeMill(MillDims(m, s.stock.z1 - s.stock.z0));
    if (part == nullptr || tool == nullptr) return;
    GeomUpdateBox(part.get());
    stock.box = Box_t{{s.stock.x0, s.stock.y0, s.stock.z0}, {s.stock.x1, s.stock.y1, s.stock.z1}};
    const Vec3_t none{0, 0, 0};
    if ((made = GeomCreateStockBox(&stock.box, &none, &stockGeom)) != ERR_OK) return;
    if ((made = ProjSetupUpdate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, allowance, tool.get(), part.get(), &partSetup)) != ERR_OK)
      return;
    MToolPtr flat = MakeMill(MillDims(m, s.stock.z1 - s.stock.z0));
    made = ProjSetupCreate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, 0.0, flat.release(), stockGeom, &stockSetup);
    zlevelpart::ZlevelSettings(m.tol, m.stepDown, m.stepPercent / 100 * 2 * m.tool.R, &global, &engage);
    global.stock = allowance;
    clearance.mode = 2;
    clearance.stockOffset = 2 * m.u;
  }
  ~SolidScene() {
    SbuffFree(&partSbuff);
    SbuffFree(&stockSbuff);
    ProjSetupFree(&partSetup);
    ProjSetupFree(&stockSetup);
    GeomFree(&stockGeom);
  }
  SolidScene(const SolidScene&) = delete;
  SolidScene& operator=(const SolidScene&) = delete;
};

// Horizontal Roughing in one of its patterns (the driver's code).
inline ErrorKind RunZRough(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  SolidScene scene(s, m, m.allowance);
  if (scene.made != ERR_OK) return scene.made;
  scene.global.machineControl = drv.code;
  scene.global.lineMode = drv.code == 0 ? 1 : 0;
  return Path3AxisHorizontalRoughing(nullptr, 0, scene.tool.get(), &scene.stock, 0.5 * m.u, scene.partSetup,
                                     scene.partSbuff, scene.stockSetup, scene.stockSbuff, &scene.global, &scene.engage,
                                     &scene.clearance, nullptr, op->doc.get());
}

inline void PromiseLevels(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = m.allowance;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kLevels;
  j->bound = m.stepDown;
}

// Clear Flats by either engine (the driver's code: 1 the height buffer).
// The engine's switch is set for this run alone: left set, it would choose
// the height buffer for every later Clear Flats and Horizontal Roughing of
// the process, and a row's verdict would hang on the rows run before it.
inline ErrorKind RunClearFlats(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  testsupport::ScopedEnv engine("BRANNOVALE_CLEARFLATS_2014", drv.code == 1 ? "1" : nullptr);
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  SolidScene scene(s, m, m.allowance);
  if (scene.made != ERR_OK) return scene.made;
  scene.global.machineControl = m.variant % 2;
  scene.global.lineMode = scene.global.machineControl == 0 ? 1 : 0;
  return Path3AxisClearFlats(nullptr, scene.tool.get(), &scene.stock, 0.5 * m.u, scene.partSetup, scene.partSbuff,
                             &scene.global, &scene.engage, &scene.clearance, nullptr, op->doc.get());
}

// Clear Flats promises the flat tops to the allowance. Its passes lie the
// operation's stepover apart: a bull-nose whose flat is narrower than the
// stepover leaves the ridge of its corner between neighbouring passes, as
// in a slot.
inline void PromiseFlats(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = m.allowance;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kFlatTops;
  j->bound = Scallop(m.tool, m.stepPercent / 100 * 2 * m.tool.R, 0);
  j->preRoughed = true;
  j->roughAllowance = m.allowance;
  j->roughStep = m.stepDown;
}

// Horizontal Finish by either builder (the driver's code: 1 the height
// buffer) with the flats cleared, and Horizontal Finish Hill (code 2) at a
// slope limit drawn from the seed; allowance 0, over the raw stock.
inline ErrorKind RunHorizontalFinish(const MillDriver& drv, const MillShape& s, const MillSetup& m,
                                     MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  SolidScene scene(s, m, 0.0);
  if (scene.made != ERR_OK) return scene.made;
  scene.global.stacking = 1;
  if (drv.code == 2) {
    scene.global.hillSlopeLimit = 30 + 20 * m.extra;
    return Path3AxisHorizontalFinishHill(nullptr, &scene.stock, &scene.partSetup, 0.25 * m.u, scene.partSbuff, nullptr,
                                         &scene.global, &scene.engage, &scene.clearance, nullptr, op->doc.get());
  }
  scene.global.radialWord = 1;  // the clear-flats switch
  return Path3AxisHorizontalFinish(nullptr, &scene.stock, drv.code, scene.partSetup, 0.25 * m.u, scene.partSbuff,
                                   &scene.global, &scene.engage, &scene.clearance, nullptr, op->doc.get());
}

// Finishing after roughing: the stock as Horizontal Roughing leaves it
// (levels a step-down apart down to the part grown by the allowance). What
// the levels leave on the walls is judged by the end-to-end test on a part
// whose slopes are known; here no gouge, no move through the part, no bite
// deeper than the roughing left, safe rapids. A pass down a wall takes the
// allowance across the wall's height: its bite is the width it engages
// there, at most a step-down and the allowance.
inline void PromiseHorizontalFinish(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = 0;
  j->preRoughed = true;
  j->roughAllowance = m.allowance;
  j->roughStep = m.stepDown;
  j->biteLimit = m.stepDown + m.allowance + m.tool.rc;
  j->acrossLimit = m.stepDown + m.allowance;
  j->promise = Promise::kNone;
}

// Pencil Trace along the part's valleys inside the stock's footprint
// (beyond its edge the tool would wrap round the outer walls' edges), as
// single passes (the driver's code 0) or two offsets each side of them at a
// stepover drawn from the seed (code 1), finishing the stock as roughing
// leaves it.
inline ErrorKind RunPencil(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  SolidScene scene(s, m, 0.0);
  if (scene.made != ERR_OK) return scene.made;
  scene.global.passMode = 2;
  scene.global.stepType = 1;
  scene.global.stepDist = (0.3 + 0.3 * m.extra) * m.tool.R;
  scene.global.stepCount = 2;
  scene.global.scanAngleLimit = 180.0;
  scene.global.machineControl = drv.code;
  OwnedTraceList region;
  TraceListAppend(LoopTrace(PolyLoop(RectPoly(s.stock.x0, s.stock.y0, s.stock.x1, s.stock.y1)), s.stock.z1),
                  &region.l);
  return Path3AxisPencilTrace(nullptr, &scene.stock, 0.5 * m.u, scene.partSbuff, scene.partSetup, region.l,
                              &scene.global, &scene.engage, &scene.clearance, op->doc.get());
}

// Valley Remachine inside the stock's footprint: the valleys a ball of
// twice the drawn tool's radius (the set-up's tool, the reference) leaves,
// remachined with the drawn tool in the pattern kind the seed draws (0
// cross passes, 1 offsets in the valley regions, 2 parallel, 4 horizontal
// and 5 along-mesh passes), finishing the stock as roughing leaves it.
inline ErrorKind RunValleyRemachine(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  SolidScene scene(s, m, 0.0);
  if (scene.made != ERR_OK) return scene.made;
  MillSetup reference = m;
  reference.kind = kBall;
  reference.tool.R = reference.tool.rc = 2 * m.tool.R;
  MToolPtr referenceBall = MakeMill(MillDims(reference, s.stock.z1 - s.stock.z0));
  if (referenceBall == nullptr) return ERR_FAILED;
  const ErrorKind rc = ProjSetupUpdate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, 0.0, referenceBall.get(),
                                       scene.part.get(), &scene.partSetup);
  if (rc != ERR_OK) return rc;
  static const int32_t kKinds[] = {0, 1, 2, 4, 5};
  scene.global.passMode = 2;
  scene.global.stepType = 1;
  scene.global.stepDist = (0.3 + 0.3 * m.extra) * m.tool.R;
  scene.global.scanAngleLimit = 180.0;
  scene.global.hillSlopeLimit = 45.0;
  scene.global.chainLength = m.tool.R;
  scene.global.cutAngle = 90 * m.extra;
  scene.global.machineControl = kKinds[m.variant + (m.variant == 3 && m.extra >= 0.5 ? 1 : 0)];
  OwnedTraceList region;
  TraceListAppend(LoopTrace(PolyLoop(RectPoly(s.stock.x0, s.stock.y0, s.stock.x1, s.stock.y1)), s.stock.z1),
                  &region.l);
  return Path3AxisValleyRemachine(nullptr, &scene.stock, 0.5 * m.u, scene.partSbuff, scene.tool.get(), region.l,
                                  &scene.global, &scene.engage, &scene.clearance, &scene.partSetup, op->doc.get());
}

// Valley Remachine takes what a finish by its reference tool leaves in the
// valleys; the ground has no such finish, only the stock as roughing leaves
// it, which stands up to the stock's top in a valley narrower than the
// roughing tool at a level while the ball reaches its bottom: a feed may
// take the whole stock there (as Plunge Roughing's and the 3D offsets'
// rows allow). No gouge, no move through the part, safe rapids.
inline void PromiseValleyRemachine(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillJudging* j) {
  PromiseHorizontalFinish(drv, s, m, j);
  j->biteLimit = s.stock.z1 - s.stock.z0 + m.tool.rc;
}

// The part's highest top and the bottom limit of the parallel passes.
inline double PartTop(const MillShape& s) {
  double t = -kInf;
  for (const Prism& p : s.prisms) t = std::max(t, p.top);
  for (const Relief& r : s.reliefs)
    for (double x = r.x0; x <= r.x1; x += (r.x1 - r.x0) / 64)
      for (double y = r.y0; y <= r.y1; y += (r.y1 - r.y0) / 64) t = std::max(t, r.height(x, y));
  return t;
}

// ---- The drivers that take curves, a source program or the stock's top --------

// Face on its own: the stock's top, a face depth above the part's top, faced
// down to the part's top and the allowance over the stock's outline (open
// all round: the tool runs over it) in step-down levels, in lines at an
// angle or facing passes. The stepover stays at most 45 % of the diameter:
// above the radius the face leaves bands along the open sides (its own
// end-to-end test reports them).
inline double FaceDepth(const MillSetup& m) { return (1 + 3 * m.extra) * m.u; }
inline double FaceStep(const MillSetup& m) { return 0.6 * m.stepPercent / 100 * 2 * m.tool.R; }

// The stock of a face: raised a face depth above the part's top; below the
// part's top the earlier operations left the part and the allowance, over
// the part's top the stock stands to be faced. A stock under the part stays.
inline void FaceLayer(const MillSetup& m, MillShape* s) {
  if (s->nothingToCut) return;
  const double top = PartTop(*s);
  s->stock.z1 = std::max(s->stock.z1, top) + FaceDepth(m);
  MillShape part;
  part.prisms = s->prisms;
  part.reliefs = s->reliefs;
  const std::function<double(double, double)> before = s->stockTop;
  const double allowance = m.allowance, eps = 1e-9 * std::max(1.0, std::fabs(top));
  s->stockTop = [part, before, top, allowance, eps](double x, double y) {
    const double h = part.Height(x, y);
    const double faced = h >= top - eps ? kInf : h + allowance;
    return before ? std::min(before(x, y), faced) : faced;
  };
}

inline ErrorKind RunFace(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  const meshtest::GeomPtr part = PartGeom(s);
  if (part == nullptr) return ERR_FAILED;
  GeomUpdateBox(part.get());
  // A stock under the part's top has nothing to face: no depth.
  const double depth = std::max(s.stock.z1 - PartTop(s) - m.allowance, 0.0);
  if (!StartMillOperation(m, std::max(depth, m.u), job)) return ERR_FAILED;
  MToolPtr mill = MakeMill(MillDims(m, std::max(depth, m.u)));
  Stock_t stock{};
  stock.box = Box_t{{s.stock.x0, s.stock.y0, s.stock.z0}, {s.stock.x1, s.stock.y1, s.stock.z1}};
  const Vec3_t none{0, 0, 0};
  Geom_t* stockGeom = nullptr;
  ErrorKind rc = GeomCreateStockBox(&stock.box, &none, &stockGeom);
  if (rc != ERR_OK) return rc;
  stock.type = 1;
  stock.geometry = stockGeom;
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.roughDepth = depth;
  // The absolute top: the stock's; over a stock under the part's top the
  // face's one level at the part's top and the allowance.
  g.useTop = 2;
  g.top = depth > 0 ? s.stock.z1 : PartTop(s) + m.allowance;
  g.stepType = 2;
  g.stepPercentDia = 0.6 * m.stepPercent;
  MopSetFaceTheStock(&g, 1);
  MopSetFacePattern(&g, m.variant % 2 == 0 ? kFacePatternLines : kFacePatternFacing);
  MopSetLineAngle(&g, 90 * m.extra);
  ProjSetup_t* setup = nullptr;
  rc = Path2AxisFace(nullptr, &stock, part.get(), nullptr, mill.get(), &g, &e, &c, &setup, nullptr, nullptr, nullptr,
                     job->op.doc.get());
  ProjSetupFree(&setup);
  stock.geometry = nullptr;
  GeomFree(&stockGeom);
  return rc;
}

// The part's top faces to the allowance (a bull-nose's cusps between the
// passes aside); a step-down a level.
inline void PromiseFace(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = m.allowance;
  j->biteLimit = m.stepDown + m.tool.rc;
  j->promise = Promise::kFlatTops;
  j->bound = Scallop(m.tool, FaceStep(m), 0);
}

// The finishing drivers that lay their passes from curves or a program
// finish in one level over the stock as roughing leaves it, their passes a
// stepover apart (drawn from the seed), projected onto the part.
inline double PatternStep(const MillSetup& m) { return (0.3 + 0.3 * m.extra) * m.tool.R; }

// What a projected finish starts from: the operation begun, the part and
// its set-up for the drawn tool (no allowance), and the settings the
// drivers share (tolerances, the stepover, a clearance plane above the
// stock). made says whether it all was; the set-up is freed with it.
struct ProjectedFinish {
  meshtest::GeomPtr part;
  ProjSetup_t* setup = nullptr;
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  ErrorKind made = ERR_FAILED;

  ProjectedFinish(const MillShape& s, const MillSetup& m, MillOperation* job) {
    if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return;
    part = PartGeom(s);
    if (part == nullptr) return;
    GeomUpdateBox(part.get());
    made = ProjSetupCreate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, 0.0,
                           MakeMill(MillDims(m, s.stock.z1 - s.stock.z0)).release(), part.get(), &setup);
    g.intol = g.outol = m.tol;
    g.stepType = 1;
    g.stepDist = PatternStep(m);
    c.mode = 3;
    c.absoluteZ = s.stock.z1 + m.clearance;
  }
  ~ProjectedFinish() { ProjSetupFree(&setup); }
  ProjectedFinish(const ProjectedFinish&) = delete;
  ProjectedFinish& operator=(const ProjectedFinish&) = delete;
};

// Between 2 Curves: two guide curves across the stock's box a tool's
// radius beyond its sides, the lower straight and the upper in a wave of a
// tenth of the box's depth that dips no nearer (the band between them
// covers the whole stock, as the judge takes it), the passes interpolated
// between them (the seed's variants 1 and 3) or ordered from dense rungs,
// one way or zigzag.
inline ErrorKind RunBetweenCurves(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  ProjectedFinish f(s, m, job);
  if (f.made != ERR_OK) return f.made;
  MopGlobalParams_t& g = f.g;
  g.machineControl = m.variant % 2 == 1 ? 2 : 0;
  g.cutType = m.variant / 2 % 2;
  const double w = m.tool.R + m.u, x0 = s.stock.x0 - w, x1 = s.stock.x1 + w;
  const double amplitude = 0.1 * (s.stock.y1 - s.stock.y0), phase = 2 * kPi * m.extra;
  PointRun lower, upper;
  constexpr int kPieces = 48;
  for (int k = 0; k <= kPieces; ++k) {
    const double t = static_cast<double>(k) / kPieces, x = x0 + t * (x1 - x0);
    lower.push_back({x, s.stock.y0 - w, s.stock.z1});
    upper.push_back({x, s.stock.y1 + w + amplitude * (1 + std::sin(2 * kPi * t + phase)), s.stock.z1});
  }
  OwnedTraceList curves;
  AppendPolyline(lower, &curves.l);
  AppendPolyline(upper, &curves.l);
  return Path3AxisBetween2Curves(nullptr, nullptr, f.setup, &g, &f.e, &f.c, curves.l, job->op.doc.get());
}

// The passes cover the part between the curves (the whole stock) to within
// the scallop of the stepover.
inline void PromiseProjectedFinish(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillJudging* j) {
  PromiseHorizontalFinish(drv, s, m, j);
  j->promise = Promise::kSurface;
  j->stepover = PatternStep(m);
  // A node alone (where a pass ends at a wall) is no fault.
  j->slack = 0.5 * m.tool.R;
}

// Curve Finish along the part's walls: the outlines of up to three prisms
// standing inside the stock (the walls' feet and tops) and an ellipse across
// the stock's box, as the curves themselves, offsets of them or cross
// strokes (the seed's variant) up to a width of one to two tool radii on
// both sides.
inline ErrorKind RunCurveFinish(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  ProjectedFinish f(s, m, job);
  if (f.made != ERR_OK) return f.made;
  MopGlobalParams_t& g = f.g;
  g.machineControl = m.variant % 3;
  g.depth = (1 + m.extra) * m.tool.R;
  g.parallelOptions = 1;  // to both sides
  OwnedTraceList curves;
  int walls = 0;
  for (const Prism& p : s.prisms) {
    if (walls == 3) break;
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    for (const Pt& q : p.outline) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    if (x0 <= s.stock.x0 + m.tool.R || y0 <= s.stock.y0 + m.tool.R || x1 >= s.stock.x1 - m.tool.R ||
        y1 >= s.stock.y1 - m.tool.R)
      continue;
    TraceListAppend(LoopTrace(PolyLoop(p.outline), p.top), &curves.l);
    ++walls;
  }
  const double cx = (s.stock.x0 + s.stock.x1) / 2, cy = (s.stock.y0 + s.stock.y1) / 2;
  const double ax = 0.35 * (s.stock.x1 - s.stock.x0), ay = 0.35 * (s.stock.y1 - s.stock.y0);
  PointRun ellipse;
  constexpr int kPieces = 96;
  for (int k = 0; k <= kPieces; ++k) {
    const double t = 2 * kPi * (k % kPieces) / kPieces;
    ellipse.push_back({cx + ax * std::cos(t), cy + ay * std::sin(t), s.stock.z1});
  }
  AppendPolyline(ellipse, &curves.l);
  return Path3AxisCurveFinish(nullptr, nullptr, f.setup, &g, &f.e, &f.c, curves.l, job->op.doc.get());
}

// Toolpath Project: a zigzag over the stock's box (its lines a stepover
// apart, at an angle drawn from the seed, running a tool's radius beyond
// the box) as the source program, dropped onto the part.
inline ErrorKind RunToolpathProject(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  ProjectedFinish f(s, m, job);
  if (f.made != ERR_OK) return f.made;
  MopGlobalParams_t& g = f.g;
  const ClsDocPtr source = NewDoc();
  const double cx = (s.stock.x0 + s.stock.x1) / 2, cy = (s.stock.y0 + s.stock.y1) / 2;
  const double half = std::hypot(s.stock.x1 - s.stock.x0, s.stock.y1 - s.stock.y0) / 2 + m.tool.R + m.u;
  const double angle = kPi / 2 * m.extra, ca = std::cos(angle), sa = std::sin(angle), step = PatternStep(m);
  const Vec3_t axis{0, 0, 1};
  const int lines = static_cast<int>(std::ceil(2 * half / step));
  ErrorKind rc = ERR_OK;
  for (int k = 0; rc == ERR_OK && k <= lines; ++k) {
    const double v = -half + k * step, u0 = k % 2 == 0 ? -half : half;
    const Vec3_t a{cx + ca * u0 - sa * v, cy + sa * u0 + ca * v, s.stock.z1};
    const Vec3_t b{cx - ca * u0 - sa * v, cy - sa * u0 + ca * v, s.stock.z1};
    rc = ClsAddGoto(&a, &axis, source.get());
    if (rc == ERR_OK) rc = ClsAddGoto(&b, &axis, source.get());
  }
  if (rc == ERR_OK)
    rc = Path3AxisToolpathProject(nullptr, source.get(), f.setup, &g, &f.e, &f.c, nullptr, job->op.doc.get());
  return rc;
}

// Parallel finishing in three step-down levels over the raw stock, zigzag
// at an angle drawn from the seed.
inline ErrorKind RunParallel(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  const meshtest::GeomPtr part = PartGeom(s);
  if (part == nullptr) return ERR_FAILED;
  GeomUpdateBox(part.get());
  ProjSetup_t* setup = nullptr;
  ErrorKind rc = ProjSetupCreate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, 0.0, MakeMill(MillDims(m, s.stock.z1 - s.stock.z0)).release(),
                                 part.get(), &setup);
  if (rc != ERR_OK) return rc;
  MopGlobalParams_t g{};
  g.intol = g.outol = m.tol;
  g.stepType = 1;
  g.stepDist = (0.3 + 0.3 * m.extra) * m.tool.R;
  g.cutAngle = 90 * m.extra;
  g.passMode = 2;
  g.parallelOptions = kPath3AxisParallelBoxMesh;
  g.stepDownSwitch = 1;
  g.stepDownType = 0;
  g.stepDownCount = 3;
  g.useBottom = 1;
  g.bottom = s.floor - 0.5 * m.u;
  MopEngageRetract_t e{};
  MopClearance_t c{};
  c.mode = 3;
  c.absoluteZ = s.stock.z1 + m.clearance;
  rc = Path3AxisParallelPasses(nullptr, nullptr, setup, &g, &e, &c, nullptr, nullptr, nullptr, op->doc.get());
  ProjSetupFree(&setup);
  return rc;
}

// Contour Finish in a machining region over the stock's footprint grown by
// the tool (the region path: line passes clipped to the region, the tool's
// centre inside it, and projected), zigzag at
// an angle drawn from the seed, three step-down levels over the raw stock.
inline ErrorKind RunContour(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  const meshtest::GeomPtr part = PartGeom(s);
  if (part == nullptr) return ERR_FAILED;
  GeomUpdateBox(part.get());
  ProjSetup_t* setup = nullptr;
  ErrorKind rc = ProjSetupCreate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, 0.0,
                                 MakeMill(MillDims(m, s.stock.z1 - s.stock.z0)).release(), part.get(), &setup);
  if (rc != ERR_OK) return rc;
  MopGlobalParams_t g{};
  g.intol = g.outol = m.tol;
  g.stepType = 1;
  g.stepDist = (0.3 + 0.3 * m.extra) * m.tool.R;
  g.cutAngle = 90 * m.extra;
  g.passMode = 2;
  g.stepDownSwitch = 1;
  g.stepDownType = 0;
  g.stepDownCount = 3;
  g.useBottom = 1;
  g.bottom = s.floor - 0.5 * m.u;
  MopEngageRetract_t e{};
  MopClearance_t c{};
  c.mode = 3;
  c.absoluteZ = s.stock.z1 + m.clearance;
  const double w = m.tool.R + m.u;
  OwnedTraceList region;
  AppendPolyline({{s.stock.x0 - w, s.stock.y0 - w, 0},
                  {s.stock.x1 + w, s.stock.y0 - w, 0},
                  {s.stock.x1 + w, s.stock.y1 + w, 0},
                  {s.stock.x0 - w, s.stock.y1 + w, 0},
                  {s.stock.x0 - w, s.stock.y0 - w, 0}},
                 &region.l);
  rc = Path3AxisContourFinish(nullptr, nullptr, nullptr, setup, &g, &e, &c, region.l, nullptr, nullptr, nullptr,
                              op->doc.get());
  ProjSetupFree(&setup);
  return rc;
}

// Radial Finish (the driver's code 0) or Spiral Finish (1) about the middle
// of the stock in a machining region over the stock's footprint grown by the
// tool, three step-down levels over the raw stock. The radial step is the
// distance between rays at the region's farthest corner, the spiral's the
// distance between its turns: both the stepover of the surface promise.
inline ErrorKind RunCentrePattern(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  const meshtest::GeomPtr part = PartGeom(s);
  if (part == nullptr) return ERR_FAILED;
  GeomUpdateBox(part.get());
  ProjSetup_t* setup = nullptr;
  ErrorKind rc = ProjSetupCreate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, 0.0,
                                 MakeMill(MillDims(m, s.stock.z1 - s.stock.z0)).release(), part.get(), &setup);
  if (rc != ERR_OK) return rc;
  MopGlobalParams_t g{};
  g.intol = g.outol = m.tol;
  g.stepType = 1;
  g.stepDist = (0.3 + 0.3 * m.extra) * m.tool.R;
  g.cutType = m.variant % 2;
  g.cutDirection = (m.variant / 2) % 2;
  g.stepDownSwitch = 1;
  g.stepDownType = 0;
  g.stepDownCount = 3;
  g.useBottom = 1;
  g.bottom = s.floor - 0.5 * m.u;
  g.patternOption = 1;
  g.patternCentre = Vec3_t{(s.stock.x0 + s.stock.x1) / 2 + m.extra * m.u, (s.stock.y0 + s.stock.y1) / 2, 0};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  c.mode = 3;
  c.absoluteZ = s.stock.z1 + m.clearance;
  const double w = m.tool.R + m.u;
  OwnedTraceList region;
  AppendPolyline({{s.stock.x0 - w, s.stock.y0 - w, 0},
                  {s.stock.x1 + w, s.stock.y0 - w, 0},
                  {s.stock.x1 + w, s.stock.y1 + w, 0},
                  {s.stock.x0 - w, s.stock.y1 + w, 0},
                  {s.stock.x0 - w, s.stock.y0 - w, 0}},
                 &region.l);
  rc = drv.code == 0 ? Path3AxisRadialFinish(nullptr, nullptr, setup, &g, &e, &c, region.l, op->doc.get())
                     : Path3AxisSpiralFinish(nullptr, nullptr, setup, &g, &e, &c, region.l, op->doc.get());
  ProjSetupFree(&setup);
  return rc;
}

inline void PromiseSurface(const MillDriver&, const MillShape& s, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = 0;
  // The first level takes the stock down from its top, each later one a
  // third of the part's height (a stock under the part's top gives the
  // first level less, never a limit below nothing).
  const double top = PartTop(s), bottom = s.floor - 0.5 * m.u, step = (top - bottom) / 3, first = top - step;
  j->biteLimit = std::max(s.stock.z1 - first, step) + m.tool.rc;
  j->promise = Promise::kSurface;
  j->stepover = (0.3 + 0.3 * m.extra) * m.tool.R;
  // A node alone (where a pass ends at a wall) is no fault.
  j->slack = 0.5 * m.tool.R;
}

// Plunge Roughing from the stock's top (the stock set-up's surface) down to
// the part grown by the allowance; relinked over the upper set-up in every
// other variant.
inline double PlungeStep(const MillSetup& m) { return (0.8 + 0.4 * m.extra) * m.tool.R; }

inline ErrorKind RunPlunge(const MillDriver&, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  SolidScene scene(s, m, m.allowance);
  if (scene.made != ERR_OK) return scene.made;
  // The stock record as an operation hands it over: its box geometry
  // (borrowed from the scene) with it.
  scene.stock.type = 1;
  scene.stock.geometry = scene.stockGeom;
  scene.global.stepType = 1;
  scene.global.stepDist = PlungeStep(m);
  scene.global.cutAngle = 90 * m.extra;
  scene.engage.engageDistance = m.u;
  scene.clearance.retractMargin = m.u;
  scene.clearance.relinkFlag = m.variant % 2;
  const ErrorKind rc = Path3AxisPlungeRoughing(nullptr, &scene.stock, scene.stockSetup, scene.partSetup,
                                               &scene.global, &scene.engage, &scene.clearance, nullptr,
                                               job->op.doc.get());
  scene.stock.geometry = nullptr;
  return rc;
}

// The pocketing drivers over the whole stock, the region at its top: for
// 3Ax Pocket the stock's rectangle grown by the tool's radius and a
// millimetre (the tool centres stay a radius inside their region); for the
// 3D offsets the rectangle itself (the boundary is their first loop, and
// outside the part they would ride the floor under it). Code 0: 3Ax Pocket in offset loops
// in three step-down levels; 1: 3D Offsets Pocket in one pass over the
// surface.
inline double Pocket3DStep(const MillSetup& m) { return (0.3 + 0.3 * m.extra) * m.tool.R; }
constexpr double kPocket3DSpacing = 0.2;

inline ErrorKind RunPocket3D(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  if (!StartMillOperation(m, s.stock.z1 - s.stock.z0, job)) return ERR_FAILED;
  ClsOperationFixture* op = &job->op;
  const meshtest::GeomPtr part = PartGeom(s);
  if (part == nullptr) return ERR_FAILED;
  GeomUpdateBox(part.get());
  ProjSetup_t* setup = nullptr;
  ErrorKind rc = ProjSetupCreate(nullptr, PROJ_MODE_GRID, m.tol, m.tol, 0.0,
                                 MakeMill(MillDims(m, s.stock.z1 - s.stock.z0)).release(), part.get(), &setup);
  if (rc != ERR_OK) return rc;
  MopGlobalParams_t g{};
  g.intol = g.outol = m.tol;
  g.stepType = 1;
  g.stepDist = Pocket3DStep(m);
  g.passMode = 2;
  g.machineControl = PATH3AXIS_POCKET_OFFSETS;
  if (drv.code == 0) {
    g.stepDownSwitch = 1;
    g.stepDownType = 0;
    g.stepDownCount = 3;
  }
  MopEngageRetract_t e{};
  MopClearance_t c{};
  c.mode = 3;
  c.absoluteZ = s.stock.z1 + m.clearance;
  const double grow = drv.code == 0 ? m.tool.R + m.u : 0.0;
  OwnedTraceList region;
  TraceListAppend(LoopTrace(PolyLoop(RectPoly(s.stock.x0 - grow, s.stock.y0 - grow, s.stock.x1 + grow,
                                              s.stock.y1 + grow)),
                            s.stock.z1),
                  &region.l);
  rc = drv.code == 0
           ? Path3AxisPocket(nullptr, nullptr, setup, nullptr, &g, &e, &c, region.l, op->doc.get())
           : Path3Axis3DOffsetPocket(nullptr, nullptr, setup, kPocket3DSpacing * m.u, &g, &e, &c, region.l,
                                     op->doc.get());
  ProjSetupFree(&setup);
  return rc;
}

// The surface to within the scallop of the stepover (the 3D offsets keep
// it along the surface to within the scan lines' spacing); 3Ax Pocket bites
// a third of the part's height at most under the stock's top level, the 3D
// offsets the whole stock at once.
inline void PromisePocket3D(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = 0;
  j->biteLimit = s.stock.z1 - s.stock.z0 + m.tool.rc;
  j->promise = Promise::kSurface;
  j->stepover = Pocket3DStep(m) + (drv.code == 1 ? kPocket3DSpacing * m.u : 0.0);
  j->slack = 0.5 * m.tool.R;
}

// A plunge takes the whole stock over the part at once (no bite deeper than
// the stock). What the plunges leave is judged by the end-to-end test on the
// cells where the lattice alone decides it; over the generated shapes the
// lines start a step in from the stock's edge and plunges beside walls stop
// on the walls' tops, so the flat tops are promised nothing here.
inline void PromisePlunge(const MillDriver&, const MillShape& s, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = m.allowance;
  j->biteLimit = s.stock.z1 - s.stock.z0 + m.tool.rc;
  j->promise = Promise::kNone;
}

// V-carving: the regions of a pocket layout (the outline counter-clockwise,
// the islands clockwise) carved with a vee, the walls and islands standing
// as the part. The depth is capped below the vee's flutes, so that the
// wide places are cut flat at a floor; three levels down to it.
inline double VCarveDepth(const MillSetup& m) { return (0.5 + 0.3 * m.extra) * m.tool.R / m.tool.coneTan; }

inline void VCarveLayout(const MillSetup& m, MillShape* s) {
  PocketRoundParts(m, s);
  s->floor = s->top - VCarveDepth(m);
  s->prisms.clear();
  SolidOfLayout(2 * m.tool.R + 8 * s->unit, s);
}

inline ErrorKind RunVCarve(const MillDriver& drv, const MillShape& s, const MillSetup& m, MillOperation* job) {
  const double depth = VCarveDepth(m);
  if (!StartMillOperation(m, depth, job)) return ERR_FAILED;
  MopGlobalParams_t g{};
  MopEngageRetract_t e{};
  MopClearance_t c{};
  Common2Axis(m, &g, &c);
  g.stock = 0;
  g.roughDepth = depth;
  g.stepDownDist = depth / 3;
  g.depth = depth / 3;
  g.stepType = 1;
  g.stepDist = 0.25 * m.tool.R;
  using Driver = ErrorKind (*)(CProgressMonitor*, const Stock_t*, Geom_t*, const GeomSet_t*, const Tool_t*,
                               const MopGlobalParams_t*, MopEngageRetract_t*, const MopClearance_t*,
                               const TraceListNode_t*, ClsDocument_t*);
  const Driver run = drv.code == 0 ? Path2AxisVCarving : drv.code == 1 ? Path2AxisVCarveMachining : Path2AxisVCarveMachine;
  TraceListNode_t* regions = LayoutRegions(s, false);
  const ErrorKind rc = run(nullptr, nullptr, nullptr, nullptr, job->loaded.get(), &g, &e, &c, regions, job->op.doc.get());
  TraceFreeList(&regions);
  return rc;
}

// The flanks never pass the walls: the tool measured across them at every
// height (the gap of a cone at depth h is the distance less h times its
// taper), nor the floor. Each level's ring is the walls' offset by the
// vee's radius at its depth h_k, so its tip runs where the groove of the
// level above (depth h_(k-1), one taper-width nearer the wall) left its
// flank at h_k - 2 h_(k-1) below the top: a ring takes
// min(h_k, 2 (h_k - h_(k-1))), at most two step-downs; what lies farther
// from the walls than the last ring is no part of the carving's promise.
inline void PromiseVCarve(const MillDriver&, const MillShape&, const MillSetup& m, MillJudging* j) {
  j->wallAllowance = j->floorAllowance = 0;
  j->biteLimit = 2 * (VCarveDepth(m) / 3);
  j->promise = Promise::kNone;
  j->cylinder = true;
}

// ---- The milling drivers -------------------------------------------------------

inline const std::vector<const char*>& Families2Axis() {
  static const std::vector<const char*> k{"islands-on-wall", "neck",         "close-parts", "fine-teeth",
                                          "star",            "many-islands", "convex-walls"};
  return k;
}
inline const std::vector<const char*>& FamiliesSolid() {
  static const std::vector<const char*> k{"islands-on-wall", "star",        "convex-walls", "stepped-floors",
                                          "overhang",        "torus-bumps", "level-flats",  "stock-variants"};
  return k;
}

inline const std::vector<const char*>& FamiliesVCarve() {
  static const std::vector<const char*> k{"islands-on-wall", "close-parts", "fine-teeth", "star", "many-islands"};
  return k;
}

inline const std::vector<const char*>& FamiliesSlots() {
  static const std::vector<const char*> k{"slots", "open-slots", "ring-slots", "narrow-slots"};
  return k;
}

inline const std::vector<MillDriver>& MillDrivers() {
  const std::vector<int> mills{kFlat, kBall, kBullNose}, flats{kFlat, kBullNose};
  static const std::vector<MillDriver> k = {
      {"pocket-lines", Families2Axis(), mills, 2, 4, kPocketPatternLines, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"pocket-offset", Families2Axis(), mills, 2, 4, kPocketPatternOffset, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"pocket-cleanup", Families2Axis(), mills, 2, 4, 101, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"pocket-spiral", Families2Axis(), mills, 2, 4, kPocketPatternSpiral, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"pocket-radial", Families2Axis(), mills, 2, 4, kPocketPatternRadial, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"pocket-laps", Families2Axis(), mills, 2, 4, kPocketPatternSpiralLaps, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"pocket-wave", Families2Axis(), mills, 2, 4, kPocketPatternWaveFront, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"pocket-finish", Families2Axis(), mills, 2, 4, 100, RunPocket, PromisePocket, PocketRoundParts, {}},
      {"profile", Families2Axis(), mills, 2, 4, 0, RunProfile, PromiseWallBand, nullptr, {}},
      {"profile-tabs", {"close-parts", "fine-teeth"}, {kFlat}, 2, 4, 0, RunBridges, PromiseBridges, nullptr, {}},
      {"engrave", Families2Axis(), {kFlat, kBall}, 0.3, 1, 0, RunEngrave, PromiseEngrave, EngravePlate, {}},
      {"hole-pocket", {"holes"}, flats, 1.5, 3, 0, RunHoles, PromiseHoles, nullptr, {}},
      {"hole-profile", {"holes"}, flats, 1.5, 3, kHoleProfileCode, RunHoles, PromiseHoleWalls, nullptr, {}},
      {"drill", {"holes"}, {kDrill}, 2, 4, 0, RunDrill, PromiseDrill, DrilledHoles, {}},
      {"slot", FamiliesSlots(), mills, 2, 4, 0, RunSlots, PromiseSlots, nullptr, {ERR_SLOT_TOOL_TOO_WIDE}},
      {"zrough-lines", FamiliesSolid(), flats, 2.5, 4, 0, RunZRough, PromiseLevels, nullptr, {ERR_NOTHING_TO_CUT}},
      {"zrough-offset", FamiliesSolid(), flats, 2.5, 4, 1, RunZRough, PromiseLevels, nullptr, {ERR_NOTHING_TO_CUT}},
      {"zrough-spiral", FamiliesSolid(), flats, 2.5, 4, 2, RunZRough, PromiseLevels, nullptr, {ERR_NOTHING_TO_CUT}},
      {"zrough-radial", FamiliesSolid(), flats, 2.5, 4, 3, RunZRough, PromiseLevels, nullptr, {ERR_NOTHING_TO_CUT}},
      {"zrough-laps", FamiliesSolid(), flats, 2.5, 4, 4, RunZRough, PromiseLevels, nullptr, {ERR_NOTHING_TO_CUT}},
      {"zrough-wave", FamiliesSolid(), flats, 2.5, 4, 5, RunZRough, PromiseLevels, nullptr, {ERR_NOTHING_TO_CUT}},
      {"flats-scan", FamiliesSolid(), flats, 2.5, 4, 0, RunClearFlats, PromiseFlats, nullptr,
       {ERR_NOTHING_TO_CUT, ERR_NO_FLAT_LEVEL}},
      {"flats-height", FamiliesSolid(), flats, 2.5, 4, 1, RunClearFlats, PromiseFlats, nullptr,
       {ERR_NOTHING_TO_CUT, ERR_NO_FLAT_LEVEL}},
      {"vcarving", FamiliesVCarve(), {kVee}, 2, 4, 0, RunVCarve, PromiseVCarve, VCarveLayout, {}},
      {"vcarve-machining", FamiliesVCarve(), {kVee}, 2, 4, 1, RunVCarve, PromiseVCarve, VCarveLayout, {}},
      {"vcarve-machine", FamiliesVCarve(), {kVee}, 2, 4, 2, RunVCarve, PromiseVCarve, VCarveLayout, {}},
      {"parallel", FamiliesSolid(), mills, 2, 4, 0, RunParallel, PromiseSurface, nullptr, {ERR_NOTHING_TO_CUT}},
      {"contour", FamiliesSolid(), mills, 2, 4, 0, RunContour, PromiseSurface, nullptr, {ERR_NOTHING_TO_CUT}},
      {"plunge", FamiliesSolid(), mills, 2.5, 4, 0, RunPlunge, PromisePlunge, nullptr, {ERR_NOTHING_TO_CUT}},
      {"pocket-3ax", FamiliesSolid(), mills, 2, 4, 0, RunPocket3D, PromisePocket3D, nullptr, {ERR_NOTHING_TO_CUT}},
      {"pocket-3d-offsets", FamiliesSolid(), {kBall}, 2, 4, 1, RunPocket3D, PromisePocket3D, nullptr,
       {ERR_NOTHING_TO_CUT}},
      // Drivers that joined later come last: each driver keeps its place, so the family the
      // sanitizer build gives it (chosen by its place) stays the same as drivers join.
      {"remachine-rest", Families2Axis(), flats, 1, 2, 1, RunRemachine, PromiseRemachine, PocketRoundParts, {}},
      {"remachine-walls", Families2Axis(), flats, 1, 2, 2, RunRemachine, PromiseRemachine, PocketRoundParts, {}},
      {"pencil", FamiliesSolid(), mills, 2, 4, 0, RunPencil, PromiseHorizontalFinish, nullptr, {ERR_NOTHING_TO_CUT, ERR_TAF_SCAN_NO_CHAIN}},
      {"hfinish-scan", FamiliesSolid(), mills, 2, 4, 0, RunHorizontalFinish, PromiseHorizontalFinish, nullptr,
       {ERR_NOTHING_TO_CUT}},
      {"hfinish-height", FamiliesSolid(), mills, 2, 4, 1, RunHorizontalFinish, PromiseHorizontalFinish, nullptr,
       {ERR_NOTHING_TO_CUT}},
      {"hfinish-hill", FamiliesSolid(), mills, 2, 4, 2, RunHorizontalFinish, PromiseHorizontalFinish, nullptr,
       {ERR_NOTHING_TO_CUT, ERR_TAO_SCAN_NO_FLAT}},
      {"radial", FamiliesSolid(), mills, 2, 4, 0, RunCentrePattern, PromiseSurface, nullptr, {ERR_NOTHING_TO_CUT}},
      {"spiral", FamiliesSolid(), mills, 2, 4, 1, RunCentrePattern, PromiseSurface, nullptr, {ERR_NOTHING_TO_CUT}},
      {"valley-remachine", FamiliesSolid(), mills, 1, 2, 0, RunValleyRemachine, PromiseValleyRemachine, nullptr,
       {ERR_NOTHING_TO_CUT, ERR_TAF_SCAN_NO_CHAIN}},
      {"pencil-offsets", FamiliesSolid(), mills, 2, 4, 1, RunPencil, PromiseHorizontalFinish, nullptr,
       {ERR_NOTHING_TO_CUT, ERR_TAF_SCAN_NO_CHAIN}},
      {"face", FamiliesSolid(), flats, 2.5, 5, 0, RunFace, PromiseFace, FaceLayer, {ERR_NOTHING_TO_CUT}},
      {"between-curves", FamiliesSolid(), mills, 2, 4, 0, RunBetweenCurves, PromiseProjectedFinish, nullptr, {}},
      {"curve-finish", FamiliesSolid(), mills, 2, 4, 0, RunCurveFinish, PromiseHorizontalFinish, nullptr, {}},
      {"toolpath-project", FamiliesSolid(), mills, 2, 4, 0, RunToolpathProject, PromiseProjectedFinish, nullptr, {}},
  };
  return k;
}

// The families a driver meets under the sanitizers, where every family of
// it would cost more than its share of that build's time (empty: every
// family); the Release tests and scripts/prove.sh run them all. The
// share keeps the families that show the driver's faults cheaply: the
// free-form bumps (a second or more a case for the judge's drops alone)
// and hundreds of wall vertices stay out of it.
inline const std::vector<const char*>& CommandFamilies(const std::string& driver) {
  static const std::vector<const char*> kEvery;
  static const std::vector<std::pair<std::string, std::vector<const char*>>> kShares = {
      {"pencil-offsets", {"star", "stock-variants"}},
      {"face", {"islands-on-wall", "stepped-floors", "level-flats", "stock-variants", "overhang"}},
      {"between-curves", {"convex-walls"}},
      {"curve-finish", {"islands-on-wall", "star", "convex-walls", "stepped-floors", "level-flats", "stock-variants"}},
      {"toolpath-project", {"star", "convex-walls", "stock-variants"}},
  };
  for (const auto& share : kShares)
    if (share.first == driver) return share.second;
  return kEvery;
}

// ---- Turning --------------------------------------------------------------------

struct TurnSetup {
  bool inches = false;
  double u = 1;
  double nose = 0.8, allowance = 0.3, depth = 2, tol = 0.01;
};

// The roughing lines and the finishing pass of a turned part, as the
// turning kernel makes them from the profile and the stock: the nose-centre
// region of the profile (carried over stock that overhangs the part's face)
// offset by the nose and the allowance within the stock grown by the nose,
// its lines along the axis merged where the link stays clear of the part,
// then the finishing pass of the region of stock less part (the part with
// its overhangs' shadows filled down to the axis) from beyond the stock's
// face to beyond its end.
struct TurnPasses {
  OwnedTraceList rough, finish;
  ErrorKind rc = ERR_OK;
  const char* step = "";

  // The roughing lines, and with `finishing` the finishing pass too.
  TurnPasses(const TurnShape& s, const TurnSetup& m, bool finishing) { rc = Build(s, m, finishing); }

 private:
  ErrorKind Build(const TurnShape& s, const TurnSetup& m, bool finishing) {
    const double r = m.nose, t = m.tol;
    auto fail = [this](const char* what, ErrorKind code) {
      step = what;
      return code;
    };
    std::vector<TraceVertex_t> outline = s.profile;
    outline.pop_back();  // the profile without its drop to the axis
    // Stock overhanging the part's face is roughed as far as the finishing
    // pass runs, from beyond the stock's face: the profile is carried out
    // there at the radius the pass cuts to. The region of stock less
    // profile is closed at the profile's first point, and the finishing
    // pass would otherwise take the overhang from the stock's radius down in
    // one feed. The pass runs on beyond the face with the nose's centre at
    // the face corner's radius, its lowest point a nose radius below it: the
    // profile steps down the face by the nose radius first, or the pass
    // takes the allowance, a depth of cut and the nose radius off the
    // overhang's whole width.
    const double face = outline.front().x, from = s.stock0 - 2 * r;
    if (from < face) outline.insert(outline.begin(), TurnVertex(face, std::max(outline.front().y - r, 0.0)));
    TraceOwner profile(TraceFromVertices(outline));
    if (from < face) {
      const Vec3_t towardsFace{-1, 0, 0};
      const ErrorKind extended = TurnExtendAlong(&towardsFace, face - from, profile.trace);
      if (extended != ERR_OK) return fail("the profile over the overhang", extended);
    }
    const double top = s.stockRadius;
    TraceOwner stock(PolylineTrace({{s.stock0, 0, 0}, {s.stock1, 0, 0}, {s.stock1, top, 0}, {s.stock0, top, 0}, {s.stock0, 0, 0}}));
    TraceOwner grown(PolylineTrace({{s.stock0 - r, -r, 0}, {s.stock1 + r, -r, 0}, {s.stock1 + r, top + r, 0},
                                     {s.stock0 - r, top + r, 0}, {s.stock0 - r, -r, 0}}));
    int32_t keep = 0;
    ErrorKind e = TurnOffsetDirection(profile.trace, &keep);
    if (e != ERR_OK) return fail("the offset direction", e);
    OwnedTraceList offset;
    e = TurnOffsetClosed(keep, 0, r + m.allowance, 0.0, nullptr, t, nullptr, profile.trace, &offset.l);
    if (e != ERR_OK || offset.l == nullptr) return fail("the nose-centre region", e != ERR_OK ? e : ERR_FAILED);
    MopTurnParams_t params{};
    params.side = TURN_SIDE_OUTSIDE;
    params.cutDirection = 1;
    params.stepMode = 1;
    params.stepDistance = m.depth;
    OwnedTraceList region;
    e = TurnStockRegion(0, nullptr, &params, offset.l->trace, grown.trace, &region.l);
    if (e != ERR_OK) return fail("the roughing region", e);
    if (region.l != nullptr) {
      BorrowedRegionNode node(region.l->trace);
      if ((e = TurnLinePasses(&params, nullptr, node.node)) != ERR_OK) return fail("the roughing lines", e);
      OwnedTraceList forbidden;
      if ((e = TurnOffsetProfileRegion(t, profile.trace, r, 0.0, &forbidden.l)) != ERR_OK || forbidden.l == nullptr)
        return fail("the part grown by the nose", e != ERR_OK ? e : ERR_FAILED);
      if ((e = TurnMergePasses(forbidden.l->trace, 2 * m.depth, &node.node->traceLists)) != ERR_OK)
        return fail("merging the lines", e);
      for (const PointRun& run : GroupPassPoints(node.node->traceLists)) AppendPolyline(run, &rough.l);
    }
    if (!finishing) return ERR_OK;
    // The insert stands over its nose, as the roughing lines' exits have it:
    // under an overhang (a wall leaning back under a larger diameter) the
    // nose may fit where the insert over it would run through the overhang.
    // The finishing pass follows the part as the insert meets it from the
    // stock's side, each overhang's tip carried straight down to the axis;
    // what lies under the overhang is no pass's to cut.
    std::vector<TraceVertex_t> closed = s.profile;
    closed.push_back(TurnVertex(0, 0));
    closed.push_back(s.profile.front());
    TraceOwner shadowed(TraceFromVertices(closed));
    if ((e = TurnFillBumpsToAxis(&shadowed.trace)) != ERR_OK) return fail("the part seen from the stock's side", e);
    OwnedTraceList regions;
    if ((e = TurnMachiningRegions(stock.trace, shadowed.trace, &regions.l)) != ERR_OK || regions.l == nullptr)
      return fail("the regions of stock less part", e != ERR_OK ? e : ERR_FAILED);
    TurnSize size;
    size.noseRadius = r;
    const TToolPtr insert = MakeTurn(size);
    BorrowedRegionNode node(regions.l->trace);
    // The pass starts and ends beyond the stock's ends, between the stock's
    // top and the nose's centre over the highest point of the part: the trim
    // keeps the piece of the loop whose middle is not above both, and a start
    // below the top of the pass would give it the stock's side.
    double high = 0;
    for (const TraceVertex_t& v : s.profile) high = std::max(high, v.y);
    const double level = (top + high + r) / 2;
    const Vec3_t a{s.stock0 - 2 * r, level, 0}, b{s.stock1 + 2 * r, level, 0};
    if ((e = TurnProfilePass(TURN_SIDE_OUTSIDE, t, 0.0, &a, &b, insert.get(), node.node)) != ERR_OK)
      return fail("the finishing pass", e);
    if (node.node->traceList == nullptr) return fail("the finishing pass", ERR_FAILED);
    Trace_t* copy = nullptr;
    if ((e = TraceCopy(node.node->traceList->trace, &copy)) != ERR_OK) return fail("the finishing pass", e);
    return TraceListAppend(copy, &finish.l);
  }
};

// Writes the passes as a turning operation's CL text (UNITS and MODE/UNIT
// first for an inch job); false when it cannot be written.
inline bool WriteTurningCl(const TraceListNode_t* passes, const TurnSetup& m, double clearance, const fs::path& path) {
  TurnSize size;
  size.noseRadius = m.nose;
  turning_job::TurningJobSettings settings;
  settings.clearance = clearance;
  settings.feed *= m.u;
  turning_job::TurningJob job(passes, size.Values(), 1, settings);
  SetWide(job.op.mop.partName, kMopNameCapacity, "PROVING GROUND");
  FILE* cl = std::fopen(path.c_str(), "wb");
  if (cl == nullptr) return false;
  if (m.inches) std::fputs("UNITS/INCHES\nMODE/UNIT,1\n", cl);
  const ErrorKind rc = ClsWriteText(1, m.inches ? 0 : 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &job.op.mop, cl);
  return std::fclose(cl) == 0 && rc == ERR_OK;
}

struct TurnDriver {
  const char* name;
  bool finishing;
};

inline const std::vector<TurnDriver>& TurnDrivers() {
  static const std::vector<TurnDriver> k = {{"turn-rough", false}, {"turn-finish", true}};
  return k;
}

// ---- A driver run under its bound ------------------------------------------------

struct ChildAnswer {
  bool returned = false;  // the child wrote its answer
  bool timedOut = false;  // it ran out of processor time
  int signal = 0;         // it died of this signal
  ErrorKind rc = ERR_FAILED;
  double seconds = 0;     // its processor time
  std::string trace;      // where a failure began
};

// The failure traces of the child, into dir/trace: the first is where the
// driver's answer began.
inline FILE*& TraceFile() {
  static FILE* f = nullptr;
  return f;
}
inline void TraceToFile(int32_t code, const char* source, int32_t line) {
  if (TraceFile() != nullptr) std::fprintf(TraceFile(), "%s:%d %d\n", source, line, code);
}

// Runs `work` (which writes its files into dir) in a child process limited
// to `bound` seconds of processor time; its answer is written to dir/answer.
inline ChildAnswer RunBounded(double bound, const fs::path& dir, const std::function<ErrorKind()>& work) {
  ChildAnswer a;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    a.rc = work();
    a.returned = true;
    return a;
  }
  if (pid == 0) {
    const rlim_t soft = static_cast<rlim_t>(std::ceil(bound));
    const struct rlimit lim{soft, soft + 5};
    setrlimit(RLIMIT_CPU, &lim);
    TraceFile() = std::fopen((dir / "trace").c_str(), "wb");
    ErrorTraceSetHook(TraceToFile);
    const ErrorKind rc = work();
    ErrorTraceSetHook(nullptr);
    if (TraceFile() != nullptr) std::fclose(TraceFile());
    FILE* f = std::fopen((dir / "answer").c_str(), "wb");
    if (f != nullptr) {
      std::fprintf(f, "%d\n", static_cast<int>(rc));
      std::fclose(f);
    }
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  struct rusage ru {};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  a.seconds = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  if (WIFSIGNALED(status)) {
    a.signal = WTERMSIG(status);
    a.timedOut = a.signal == SIGXCPU || a.signal == SIGKILL;
    return a;
  }
  int rc = 0;
  FILE* f = std::fopen((dir / "answer").c_str(), "rb");
  if (f != nullptr) {
    a.returned = std::fscanf(f, "%d", &rc) == 1;
    std::fclose(f);
  }
  a.rc = static_cast<ErrorKind>(rc);
  // The first traces of a failure say where it began.
  if (a.rc != ERR_OK) {
    const std::vector<std::string> lines = posting_test::Lines(testfiles::ReadFile(dir / "trace"));
    // The chain that reached the driver: the traces after the last one of
    // an earlier, handled failure, at most twelve.
    const size_t from = lines.size() > 12 ? lines.size() - 12 : 0;
    for (size_t i = from; i < lines.size(); ++i) a.trace += (i > from ? ", " : " via ") + lines[i];
  }
  return a;
}

// The processor-time bound of a driver over a shape: a base and a share
// per wall vertex or relief triangle, several times more under the
// sanitizers. It catches a driver that does not end, not a slow one: a
// driver near the bound would pass or fail with the load of the machine
// (a processor second is longer when every core is busy). Under the
// test timeout of 120 s.
inline double TimeBound(size_t size) {
  const double plain = 60.0 + 0.004 * static_cast<double>(size);
#ifdef QUENLOW_JUDGE_SANITIZED
  return std::min(6 * plain, 100.0);
#else
  return std::min(plain, 100.0);
#endif
}

// ---- A case and its verdicts -----------------------------------------------------

struct CaseResult {
  std::string driver, family, shape;
  uint32_t seed = 0;
  bool inches = false;
  std::string tool;
  std::vector<Verdict> verdicts;
  fs::path cl, program, picture;
  std::vector<fs::path> earlier;  // the programs of the operations before the judged one
  std::string description;        // the shape, for the reader of a failure
};

inline Verdict Returned(const ChildAnswer& a, double bound, bool nothingToCut, const Answers& answers) {
  char buf[160];
  if (a.timedOut) {
    std::snprintf(buf, sizeof buf, "no answer within %.0f s of processor time", bound);
    return {"returns", false, a.seconds, bound, buf};
  }
  if (!a.returned) {
    std::snprintf(buf, sizeof buf, "the driver died of signal %d", a.signal);
    return {"returns", false, a.seconds, bound, buf};
  }
  const bool answered = a.rc == ERR_OK || (nothingToCut && std::find(answers.begin(), answers.end(), a.rc) != answers.end());
  std::snprintf(buf, sizeof buf, "answered %d after %.2f s", static_cast<int>(a.rc), a.seconds);
  return {"returns", answered, a.seconds, bound, buf + a.trace};
}

// The program's rounding in the CL's units: the example definitions write
// four decimals of millimetres, and a point rounded in two axes moves by
// up to the last decimal's unit (and a little for the judges' own sums).
inline double DecimalOf(bool inches) { return (1e-4 + 1e-5) / (inches ? kMmPerInch : 1.0); }

inline CaseResult RunMillCase(const MillDriver& drv, const MillFamily& fam, uint32_t seed, const fs::path& dir) {
  CaseResult out;
  out.driver = drv.name;
  out.family = fam.name;
  out.seed = seed;
  Draw d(SeedOf(drv.name, fam.name, seed));
  MillSetup m = DrawMillSetup(drv, d);
  ShapeInput in;
  in.toolRadius = m.tool.R;
  in.stepDown = m.stepDown;
  MillShape s = fam.make(d, in);
  ScaleSetup(&m);
  if (m.inches) ScaleShape(m.u, &s);
  m.clearance += s.stock.z1;
  if (drv.prepare != nullptr) drv.prepare(m, &s);
  out.shape = s.family;
  out.inches = m.inches;
  out.tool = ToolName(m.kind);
  out.description = DescribeShape(s);
  out.cl = dir / "job.cl";
  const double bound = TimeBound(s.size);
  const ChildAnswer answer = RunBounded(bound, dir, [&]() -> ErrorKind {
    TolSetMetric(m.inches ? 0 : 1);
    MillOperation job;
    const ErrorKind rc = drv.run(drv, s, m, &job);
    FILE* cl = std::fopen(out.cl.c_str(), "wb");
    if (cl == nullptr) return ERR_FAILED;
    if (m.inches) std::fputs("UNITS/INCHES\nMODE/UNIT,1\n", cl);
    const ErrorKind w = ClsWriteText(1, m.inches ? 0 : 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, job.Written(), cl);
    std::fclose(cl);
    return rc != ERR_OK ? rc : w;
  });
  out.verdicts.push_back(Returned(answer, bound, s.nothingToCut, drv.nothingToCut));
  if (!out.verdicts.back().holds || answer.rc != ERR_OK) return out;
  const MachineRead machine = PostAndRead(fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm", out.cl,
                                          fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl", dir, m.inches);
  out.program = dir / "out.nc";
  if (machine.postExit != 0) {
    out.verdicts.push_back({"units", false, static_cast<double>(machine.postExit), 0, "the poster refused the CL: " + machine.listing.substr(0, 400)});
    return out;
  }
  if (!machine.interpreted) return out;
  const double decimal = DecimalOf(m.inches);
  out.verdicts.push_back(JudgeUnits(out.cl, machine, false, 10 * decimal + 1e-6));
  if (!out.verdicts.back().holds) return out;
  MillJudging j;
  j.tool = m.tool;
  j.tolerance = m.tol;
  if (std::getenv("QUENLOW_PROVE_OUT") != nullptr) j.picture = dir / "stock.ppm";
  drv.promise(drv, s, m, &j);
  out.picture = j.picture;
  MillJudge judge(s, j, decimal);
  for (Verdict& v : judge.Judge(machine.moves)) out.verdicts.push_back(v);
  return out;
}

// The driver's passes over the shape with the set-up (in the job's units),
// made under the time bound, posted, read and judged into `out`.
inline CaseResult RunTurnSetup(const TurnDriver& drv, const TurnShape& s, const TurnSetup& m, const fs::path& dir,
                               CaseResult out) {
  out.shape = s.family;
  out.inches = m.inches;
  out.tool = "insert";
  out.description = DescribeTurnShape(s);
  const double clearance = s.stockRadius + 2 * m.u;
  const fs::path roughCl = dir / "rough.cl", finishCl = dir / "finish.cl";
  out.cl = drv.finishing ? finishCl : roughCl;
  const double bound = TimeBound(s.size);
  const ChildAnswer answer = RunBounded(bound, dir, [&]() -> ErrorKind {
    TolSetMetric(m.inches ? 0 : 1);
    TurnPasses passes(s, m, drv.finishing);
    if (passes.rc != ERR_OK) return passes.rc;
    if (passes.rough.l != nullptr && !WriteTurningCl(passes.rough.l, m, clearance, roughCl)) return ERR_FAILED;
    if (drv.finishing && !WriteTurningCl(passes.finish.l, m, clearance, finishCl)) return ERR_FAILED;
    return ERR_OK;
  });
  out.verdicts.push_back(Returned(answer, bound, false, {}));
  if (!out.verdicts.back().holds) return out;
  const fs::path lathe = fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_lathe.spm";
  const fs::path tools = dir / "lathe.tbl";
  testfiles::WriteFile(tools, "T1 P1 X0 Z0 D" + std::to_string(2 * m.nose / m.u) + " ;\n");
  TurnJudging j;
  j.nose = m.nose;
  j.tolerance = m.tol;
  j.depthOfCut = m.depth;
  j.roughAllowance = m.allowance;
  j.finishing = drv.finishing;
  j.allowance = 0;
  j.lineAllowance = drv.finishing ? 0 : m.allowance;
  j.biteLimit = drv.finishing ? m.allowance + m.depth : m.depth;
  // The finishing pass takes what roughing left beside a face, and where
  // a cell loses more than the radial limit the run of such cells is
  // narrower than the same two together: beside a square shoulder the
  // strip the allowance wide, and over its foot at most the nose's radius
  // more where the last line's rounded end stands (the nose is smaller than
  // a depth of cut here); on a face at angle t to the axis the lines a depth
  // of cut apart leave stairs that lose from the allowance's 1 / cos t of
  // height and a depth down to the allowance's alone, deeper than the limit
  // over an allowance's tan(t / 2) of each stair only.
  j.acrossLimit = drv.finishing ? m.allowance + m.depth : 0;
  const double decimal = DecimalOf(m.inches);
  TurnJudge judge(s, j, decimal);
  std::vector<CanonMove> before;
  for (const fs::path& cl : drv.finishing ? std::vector<fs::path>{roughCl, finishCl} : std::vector<fs::path>{roughCl}) {
    if (!fs::exists(cl)) continue;
    const fs::path sub = dir / cl.stem();
    fs::create_directories(sub);
    const MachineRead machine = PostAndRead(lathe, cl, tools, sub, m.inches);
    const bool judged = cl == out.cl;
    if (judged) out.program = sub / "out.nc";
    if (machine.postExit != 0) {
      out.verdicts.push_back({"units", false, static_cast<double>(machine.postExit), 0,
                              "the poster refused the CL: " + machine.listing.substr(0, 400)});
      return out;
    }
    if (!machine.interpreted) return out;
    if (!judged) {
      out.earlier.push_back(sub / "out.nc");
      judge.Cut(machine.moves);
      continue;
    }
    out.verdicts.push_back(JudgeUnits(cl, machine, true, 10 * decimal + 1e-6));
    if (!out.verdicts.back().holds) return out;
    for (Verdict& v : judge.Judge(machine.moves)) out.verdicts.push_back(v);
  }
  return out;
}

inline CaseResult RunTurnCase(const TurnDriver& drv, const TurnFamily& fam, uint32_t seed, const fs::path& dir) {
  CaseResult out;
  out.driver = drv.name;
  out.family = fam.name;
  out.seed = seed;
  Draw d(SeedOf(drv.name, fam.name, seed));
  TurnSetup m;
  m.inches = d.Coin();
  m.u = m.inches ? 1 / kMmPerInch : 1.0;
  m.nose = d.U(0.4, 0.8);
  m.allowance = d.U(0.2, 0.4);
  m.depth = d.U(1, 2.5);
  TurnInput in;
  in.noseRadius = m.nose;
  TurnShape s = fam.make(d, in);
  s.size = s.profile.size() * 50;
  // The tolerance table in the job's units, read without changing the
  // unit mode the rest of the process runs in.
  const int32_t wasMetric = TolIsMetric();
  TolSetMetric(m.inches ? 0 : 1);
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  TolSetMetric(wasMetric);
  m.tol = chord;
  if (m.inches) {
    ScaleTurnShape(m.u, &s);
    m.nose *= m.u, m.allowance *= m.u, m.depth *= m.u;
  }
  return RunTurnSetup(drv, s, m, dir, std::move(out));
}

}  // namespace proving
