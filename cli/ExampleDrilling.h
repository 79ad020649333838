// The drilled-plate job of quenlow-example-drilling, built through the
// kernel's own functions: a metric part (a 100 x 60 x 20 plate with a
// 40 x 30 x 10 boss on it), an 8.5 mm drill and an M10 tap, and three
// hole-making operations whose hole curves are kind-6 region entries:
//   1. drilling with tip correction on a 4 x 3 grid of points, tops from the
//      part, in rows at angle 0 that alternate;
//   2. peck drilling with the same drill on four circles, tops at the plate's
//      top, nearest-neighbour from start corner 1;
//   3. tapping with the tap on the same circles.
// Each operation's toolpath is computed by the drilling driver into the
// operation's own CL document, which starts with the tool's header.
//
// Used by the program and by its tests, which check the posted program
// against the same job.
#pragma once

#include <memory>

#include "base/error.h"
#include "base/ring.h"
#include "cls/MopRecord.h"
#include "mesh/GeomRecord.h"
#include "operations/Mop.h"
#include "surface/Geom.h"
#include "tools/Tool.h"
#include "trace/trace.h"

namespace quenlow_examples {

// Sizes of the job, for its tests.
inline constexpr double kPlate[6] = {0, 0, 0, 100, 60, 20};   // x0, y0, z0, x1, y1, z1
inline constexpr double kBoss[6] = {30, 15, 20, 70, 45, 30};
inline constexpr double kGridX[4] = {15, 40, 60, 85};
inline constexpr double kGridY[3] = {8, 30, 52};
inline constexpr double kCircleCentres[4][2] = {{50, 7}, {50, 53}, {7, 30}, {93, 30}};
inline constexpr double kCircleRadius = 5;
inline constexpr double kDrillDiameter = 8.5;
inline constexpr double kDrillPointAngle = 118;
inline constexpr double kTapPitch = 1.5;
inline constexpr double kGridDepth = 12;   // below each hole's top, before the tip
inline constexpr double kPeckDepth = 16;
inline constexpr double kPeckIncrement = 3;
inline constexpr double kTapDepth = 15;
inline constexpr double kCycleClearance = 2;   // the cycles' R above the hole top
inline constexpr double kPartOffset = 10;      // the clearance plane above the part
inline constexpr char kPartName[] = "DRILLED PLATE";

struct GeomDelete {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
struct ToolDelete {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
struct MopDelete {
  void operator()(Mop_t* m) const { MopFree(&m); }
};
struct RingDelete {
  void operator()(Ring_t* r) const { RingDestroy(&r); }
};
using GeomPtr = std::unique_ptr<Geom_t, GeomDelete>;
using ToolPtr = std::unique_ptr<Tool_t, ToolDelete>;
using MopPtr = std::unique_ptr<Mop_t, MopDelete>;
using RingPtr = std::unique_ptr<Ring_t, RingDelete>;

// The job. The ring holds the three operations' pointers in job order; the
// operations point to the tools, so the members go in reverse order of use.
struct DrillingJob {
  GeomPtr part;
  ToolPtr drill;
  ToolPtr tap;
  MopPtr operations[3];
  RingPtr ring;
  Box_t stockBox{};  // the part's box
};

// Builds and computes the job. On failure *failedStep names the step and
// the kernel's code is returned; the job then holds what was built.
ErrorKind BuildDrillingJob(DrillingJob* job, const char** failedStep);

// The pieces the job is built of, for other plates of the same kind.
// A block (x0, y0, z0, x1, y1, z1) as a mesh of the part.
ErrorKind AddPartBlock(const double* box, Geom_t* part);
// A drill-family tool with its feeds and speeds (flood coolant, rapid
// transfer, the plunge fed as the cut).
ErrorKind MakeDrillTool(const char16_t* name, double diameter, double fluteLength, double totalLength,
                        double tipAngle, double pitch, int32_t number, double spindle, double feed, ToolPtr* out);
// A hole-making operation over the hole curves with the tool's header in
// its CL document, its toolpath computed by the drilling driver over the
// part; the cycle clearance is the job's.
ErrorKind MakeHoleOperation(int32_t type, const char16_t* name, Tool_t* tool, const MopHoleParams_t& params,
                            const MopClearance_t& clearance, const TraceListNode_t* curves, Geom_t* part,
                            const char** step, MopPtr* out);

}  // namespace quenlow_examples
