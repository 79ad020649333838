/*
 * Builds a complete set of hole-making operations in memory, from part meshes to computed
 * toolpaths. BuildDrillingJob drives the order: part and box first, then tools, then hole curves,
 * and last the operations, which need all three. MakeHoleOperation passes the curves through a
 * region entry into the operation and reads them back from there for the drilling driver. Raw
 * kernel pointers sit in owners until another record takes them, so an early return frees what was
 * not handed on. Results go into the caller's job as they are made, and a failure leaves the
 * earlier ones there.
 */
#include "cli/ExampleDrilling.h"

#include <cstring>
#include <memory>

#include "base/bslist.h"
#include "cls/ClsHeader.h"
#include "mesh/MeshStock.h"
#include "operations/MopMachRegions.h"
#include "strategies/DPath.h"
#include "surface/GeomSet.h"
#include "tools/DTool.h"
#include "trace/traceHandle.h"

namespace quenlow_examples {

namespace {

// Hole-making cycle types and kinds of the hole parameters.
constexpr int32_t kCycleDrill = 100;
constexpr int32_t kCycleTap = 110;
constexpr int32_t kDrillPlain = 1;
constexpr int32_t kDrillPeck = 2;
constexpr int32_t kTapKind = 13;
constexpr int32_t kTapRight = 9;
// Top modes: from the part, a fixed value.
constexpr int32_t kTopFromPart = 2;
constexpr int32_t kTopFixed = 3;
// Clearance above the part.
constexpr int32_t kClearanceAbovePart = 1;
// The region entry kind that holds traces.
constexpr int32_t kRegionTraces = 6;
constexpr int32_t kCoolantFlood = 1;

// Owners of the records this file makes before they are handed on.
struct MeshDelete {
  // The kernel's free functions take the address of a pointer; the by-value parameter gives them a
  // local one. The owner never calls this for null.
  void operator()(Mesh_t* m) const { MeshFree(&m); }
};
struct DToolDelete {
  void operator()(DTool_t* t) const { DToolFree(&t); }
};
struct EntryDelete {
  void operator()(MopRegionEntry_t* e) const { MopRegionEntryFree(&e); }
};
struct GeomSetDelete {
  void operator()(GeomSet_t* s) const { GeomSetFree(&s); }
};
using MeshPtr = std::unique_ptr<Mesh_t, MeshDelete>;
using DToolPtr = std::unique_ptr<DTool_t, DToolDelete>;
using EntryPtr = std::unique_ptr<MopRegionEntry_t, EntryDelete>;
using GeomSetPtr = std::unique_ptr<GeomSet_t, GeomSetDelete>;

// Appends a trace list to another; the appended list is owned by the target
// only when the append succeeds.
ErrorKind AppendList(TraceListOwner* part, TraceListOwner* list) {
  const ErrorKind rc = BsListAppendListTyped(part->list, &list->list);
  if (rc == ERR_OK) part->Release();
  return rc;
}

// Notes the step's name and passes the code through, so one return statement does both. The step
// pointer must not be null.
struct Fail {
  const char** step;
  ErrorKind operator()(const char* name, ErrorKind code) const {
    *step = name;
    return code;
  }
};

}  // namespace

// The mesh stays owned here until GeomAddMesh succeeds, so a refused mesh is freed. The geometry's
// box is not refreshed; the caller does that once after its last block.
ErrorKind AddPartBlock(const double* box, Geom_t* geom) {
  const double margins[3] = {0, 0, 0};
  Mesh_t* made = nullptr;
  ErrorKind rc = MeshCreateStockBlock(box, margins, &made);
  if (rc != ERR_OK) return rc;
  MeshPtr mesh(made);
  rc = GeomAddMesh(mesh.get(), geom);
  if (rc == ERR_OK) mesh.release();  // the geometry holds it now
  return rc;
}

// Fills a drill record, wraps it in a tool and then sets the feeds. The tool goes into *out before
// the feeds are set, so on a late error *out already holds a tool whose feeds are unfinished;
// check the code before using it.
ErrorKind MakeDrillTool(const char16_t* name, double diameter, double fluteLength, double totalLength,
                        double tipAngle, double pitch, int32_t number, double spindle, double feed, ToolPtr* out) {
  DTool_t* made = nullptr;
  ErrorKind rc = DToolCreate(name, 1, diameter, fluteLength, totalLength, tipAngle, pitch, 0, 0, 0, 0, 0, 0, &made);
  if (rc != ERR_OK) return rc;
  DToolPtr record(made);
  record->toolNumber = number;
  record->adjustRegister = number;
  Tool_t* tool = nullptr;
  // The fourth argument scales with the diameter: 21.25 for the 8.5 drill, 25 for the 10 tap.
  rc = ToolCreate(TOOL_FAMILY_DRILL, record.get(), 2.5 * diameter, 40, &tool);
  if (rc != ERR_OK) return rc;
  record.release();  // the wrapper holds it now
  out->reset(tool);
  // Defaults come first, because the assignments below replace only some of the fields.
  rc = ToolFeedsSpeedsDefaults(TOOL_FAMILY_DRILL, 1, &tool->feedsSpeeds);
  if (rc != ERR_OK) return rc;
  ToolFeedsSpeeds_t& f = tool->feedsSpeeds;
  f.spindleSpeed = spindle;
  f.cutFeed = feed;
  f.plungeFeed = feed;
  f.rapidTransfer = 1;
  f.coolant = kCoolantFlood;
  return ERR_OK;
}

namespace {

// The operation's hole curves: a copy of the traces of its kind-6 region
// entries, in entry order, as one trace list.
ErrorKind HoleCurves(const Mop_t* mop, TraceListOwner* out) {
  const MopMachRegions_t* regions = mop->regions;
  const int32_t n = MopRegionsCount(regions);
  for (int32_t i = 0; i < n; ++i) {
    const MopRegionEntry_t* entry = MopRegionsGetEntry(i, regions);
    if (entry == nullptr || entry->kind != kRegionTraces || entry->traces == nullptr) continue;
    // The append hands the list over to the target, so a copy is appended and the entry keeps its
    // own traces.
    TraceListOwner copy;
    ErrorKind rc = TraceListCopy(entry->traces, &copy.list);
    if (rc != ERR_OK) return rc;
    if ((rc = AppendList(&copy, out)) != ERR_OK) return rc;
  }
  return ERR_OK;
}

}  // namespace

// The curves go into the operation as one kind-6 region entry.
ErrorKind MakeHoleOperation(int32_t type, const char16_t* name, Tool_t* tool, const MopHoleParams_t& params,
                            const MopClearance_t& clearance, const TraceListNode_t* curves, Geom_t* part,
                            const char** step, MopPtr* out) {
  const Fail fail{step};
  MopHoleCycle_t cycle{};
  cycle.clearanceDistance = kCycleClearance;
  MopMachRegions_t regions{};
  EntryPtr entry(MopRegionEntryCreate(kRegionTraces, nullptr, nullptr, curves));
  if (entry == nullptr) return fail("hole curves as a region entry", ERR_NO_MEMORY);
  // MopRegionsAddEntry clears this pointer when it takes the entry, which can differ from what its
  // code says. Ownership is therefore decided by the pointer and not by rc, so the entry is freed
  // exactly once.
  MopRegionEntry_t* handed = entry.get();
  ErrorKind rc = MopRegionsAddEntry(&regions, &handed);
  if (handed == nullptr) entry.release();  // the holder took it over
  if (rc != ERR_OK) {
    MopRegionsClearEntries(&regions);
    return fail("hole curves as a region entry", rc);
  }
  Mop_t* made = nullptr;
  rc = MopCreateHole(type, name, tool, &params, &cycle, &clearance, &tool->feedsSpeeds, &regions, nullptr, nullptr,
                     &made);
  // Cleared before rc is looked at, so success and failure both release the local entries. From
  // here on the curves are read from the operation's own regions.
  MopRegionsClearEntries(&regions);
  if (rc != ERR_OK) return fail("creating the operation", rc);
  // The caller owns the operation from here, so a failure further down leaves it in *out without a
  // finished toolpath.
  out->reset(made);
  // The size without the terminator: 13 characters for "DRILLED PLATE", with the zero then written
  // at index 13.
  const size_t partName = sizeof kPartName - 1;
  for (size_t i = 0; i < partName; ++i) made->partName[i] = static_cast<char16_t>(kPartName[i]);
  made->partName[partName] = 0;

  const DTool_t* record = ToolDrillRecord(tool);
  // One character is made from the number, so it must lie in 0 to 9; tool 1 gives "T1".
  char16_t toolName[8] = {u'T', static_cast<char16_t>(u'0' + record->toolNumber), 0};
  // Creates the CL document that the driver below writes to, so it has to come before DPathDrill.
  rc = ClsCreateWithHeader(1, name, toolName, tool, nullptr, nullptr, &made->cl);
  if (rc != ERR_OK) return fail("the tool header of the toolpath", rc);

  TraceListOwner holeCurves;
  rc = HoleCurves(made, &holeCurves);
  if (rc != ERR_OK) return fail("the hole curves of the operation", rc);
  GeomSet_t* madeSet = nullptr;
  rc = GeomSetCreate(1, 0, &madeSet);
  if (rc != ERR_OK) return fail("the curve set", rc);
  const GeomSetPtr set(madeSet);
  rc = DPathDrill(nullptr, nullptr, part, set.get(), tool, made->feeds, holeCurves.list, nullptr, made->holeParams,
                  made->holeCycle, made->clearance, made->cl);
  if (rc != ERR_OK) return fail("the drilling driver", rc);
  return ERR_OK;
}

ErrorKind BuildDrillingJob(DrillingJob* job, const char** failedStep) {
  const char* ignored = nullptr;
  // Callers may pass null for failedStep; the local pointer then takes the names, and the code
  // below need not test for it.
  const char** step = failedStep != nullptr ? failedStep : &ignored;
  const Fail fail{step};
  if (job == nullptr) return fail("the job", ERR_BAD_ARG);

  // The part: the plate and the boss on it.
  Geom_t* geom = nullptr;
  ErrorKind rc = GeomCreate(1, 0, &geom);
  if (rc != ERR_OK) return fail("the part geometry", rc);
  job->part.reset(geom);
  if ((rc = AddPartBlock(kPlate, geom)) != ERR_OK) return fail("the plate mesh", rc);
  if ((rc = AddPartBlock(kBoss, geom)) != ERR_OK) return fail("the boss mesh", rc);
  // Both blocks must be in before the box is updated and read. Together they span 0, 0, 0 to 100,
  // 60, 30, the boss adding the upper 10.
  if ((rc = GeomUpdateBox(geom)) != ERR_OK) return fail("the part's box", rc);
  if ((rc = GeomGetBox(geom, &job->stockBox)) != ERR_OK) return fail("the part's box", rc);

  // The tools: an 8.5 mm drill of 118 degrees, and an M10 tap of pitch 1.5
  // fed at one pitch per turn.
  rc = MakeDrillTool(u"DRILL 8.5", kDrillDiameter, 45, 100, kDrillPointAngle, 0, 1, 1800, 220, &job->drill);
  if (rc != ERR_OK) return fail("the drill", rc);
  const double tapSpindle = 300;
  // The feed is derived from the spindle speed, 300 x 1.5 = 450, so the two stay in step when the
  // speed is changed.
  rc = MakeDrillTool(u"TAP M10X1.5", 10, 25, 90, 0, kTapPitch, 2, tapSpindle, tapSpindle * kTapPitch, &job->tap);
  if (rc != ERR_OK) return fail("the tap", rc);

  // The curves: a grid of points, and circles for the tapped holes.
  TraceListOwner points;
  // Y is the outer loop, so the list holds four points at y 8, then four at 30 and four at 52.
  // Their z of 0 is not the hole top; the top mode settles that.
  for (double y : kGridY) {
    for (double x : kGridX) {
      const Vec3_t p{x, y, 0};
      TraceListOwner one;
      int32_t flag = 0;
      if ((rc = TraceListPointCreate(&p, &one.list, &flag)) != ERR_OK) return fail("the grid of points", rc);
      if ((rc = AppendList(&one, &points)) != ERR_OK) return fail("the grid of points", rc);
    }
  }
  TraceListOwner circles;
  // Each circle stays clear of the boss: the one at 50, 7 with radius 5 reaches y 12, and the boss
  // starts at 15. One fixed top therefore suits all four.
  for (const auto& c : kCircleCentres) {
    const Vec3_t centre{c[0], c[1], 0}, x{1, 0, 0}, normal{0, 0, 1};
    TraceOwner circle;
    if ((rc = TraceCircleCreate(&centre, kCircleRadius, &x, &normal, &circle.trace)) != ERR_OK) {
      return fail("the circles", rc);
    }
    if ((rc = TraceListAppend(circle.trace, &circles.list)) != ERR_OK) return fail("the circles", rc);
    circle.Release();  // the list holds it now
  }

  MopHoleParams_t grid{};
  grid.cycleType = kCycleDrill;
  grid.drillKind = kDrillPlain;
  grid.depth = kGridDepth;
  grid.tipCorrection = 1;
  // The tops differ within the grid: the points at x 40 and 60 with y 30 lie on the boss at z 30,
  // the other ten on the plate at z 20.
  grid.topMode = kTopFromPart;
  grid.order.orderKind = kDPathOrderRows;
  grid.order.rowAngle = 0;
  grid.order.oneWay = 0;
  MopClearance_t clearance{};
  clearance.mode = kClearanceAbovePart;
  clearance.partOffset = kPartOffset;
  rc = MakeHoleOperation(kCycleDrill, u"DRILL GRID", job->drill.get(), grid, clearance, points.list, geom, step,
                     &job->operations[0]);
  // MakeHoleOperation has already named the failed step, so the code is returned as it is.
  if (rc != ERR_OK) return rc;

  MopHoleParams_t peck{};
  peck.cycleType = kCycleDrill;
  peck.drillKind = kDrillPeck;
  // From the top at 20 this reaches z 4, inside the plate. It must stay deeper than the tap's 15,
  // which ends at z 5.
  peck.depth = kPeckDepth;
  peck.peckIncrement = kPeckIncrement;
  peck.tipCorrection = 1;
  peck.topMode = kTopFixed;
  peck.topValue = kPlate[5];
  peck.order.orderKind = kDPathOrderNearest;
  peck.order.startCorner = 1;
  rc = MakeHoleOperation(kCycleDrill, u"PECK DRILL TAP HOLES", job->drill.get(), peck, clearance, circles.list, geom,
                         step, &job->operations[1]);
  if (rc != ERR_OK) return rc;

  MopHoleParams_t tap{};
  tap.cycleType = kCycleTap;
  tap.tapKind = kTapKind;
  tap.tapDirection = kTapRight;
  tap.depth = kTapDepth;
  tap.topMode = kTopFixed;
  tap.topValue = kPlate[5];
  // Copies the drilling order, so the tapping is asked for the same sequence over the same
  // circles.
  tap.order = peck.order;
  rc = MakeHoleOperation(kCycleTap, u"TAP M10", job->tap.get(), tap, clearance, circles.list, geom, step,
                         &job->operations[2]);
  if (rc != ERR_OK) return rc;

  Ring_t* ring = nullptr;
  if ((rc = RingCreate(sizeof(Mop_t*), &ring)) != ERR_OK) return fail("the operation list", rc);
  job->ring.reset(ring);
  // The ring's elements are pointers, hence the address of mop. The operations stay owned by the
  // job's array, whose order becomes the ring's.
  for (const MopPtr& op : job->operations) {
    const Mop_t* mop = op.get();
    if ((rc = RingAdd(ring, &mop)) != ERR_OK) return fail("the operation list", rc);
  }
  return ERR_OK;
}

}  // namespace quenlow_examples
