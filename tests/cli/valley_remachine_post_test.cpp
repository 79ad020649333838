// The filleted block (80 x 60, walls 10 thick on three sides, fillets of 3
// between walls and floor, a V-groove across the floor) read from binary
// STL, finished by parallel passes with a ball of radius 5, then its
// valleys remachined by Valley Remachine with a ball of radius 2 (the
// radius-5 ball the reference tool): zigzag cross passes (pattern kind 0),
// offsets in the closed valley regions (1) and passes along a mesh across
// the valleys (5). Each program is written as CL text, posted with the
// LinuxCNC example definition and run through LinuxCNC's interpreter, then
// judged as a machinist would: no gouge along the feed moves by the
// brute-force drop of surface_judge.h (judged across beside wall faces),
// every cut point in a band about the fixture's analytic valley lines (no
// pass laid on the faces the large ball finished), every point of the
// fillet faces the small ball can touch near one of its contacts along the
// feed moves, no rapid into the part; and both programs, the large ball's
// and then the small ball's, swept over the Z-map of a box stock by the
// reference sweep: no gouge, and on the fillet faces nothing left above the
// scallop of the stepover in the fillet's curve.
//
// The verdicts a pattern kind fails today are named with what the machine
// does (VrKnownFaults); the test fails when one of them holds under the full
// judges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/box.h"
#include "buffers/GBUFF.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisChains.h"
#include "tests/support/cls_writer.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/filleted_block.h"
#include "tests/support/judge_depth.h"
#include "tests/support/position_owners.h"
#include "tests/support/rect_trace.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace {

constexpr double kVrTol = 0.01;
constexpr double kVrBig = 5.0, kVrSmall = 2.0;
constexpr double kVrFillet = 3.0;
constexpr double kVrStep = 0.5;
constexpr double kVrBigStep = 0.5;
constexpr double kVrClearance = 30.0;
// The example definition writes four decimals.
constexpr double kVrDecimalUnit = 1e-4;

filleted::Block VrBlock() {
  filleted::Block b = filleted::PencilBlock();
  b.fillet = kVrFillet;
  // Grid lines 2 apart besides the break lines: the floor and flanks are
  // planes, and fewer facets keep the brute-force drops of the judges short.
  b.step = 2.0;
  return b;
}

MillSize VrBall(double r) {
  MillSize ball;
  ball.diameter = 2 * r;
  ball.corner = r;
  ball.total = 60;
  return ball;
}

// The slope (tangent) of the block's analytic surface at (x, y), by central
// differences: large beside a wall face.
double VrSlopeTan(const filleted::Block& b, double x, double y) {
  const double h = 1e-4;
  const double gx = (filleted::Height(b, x + h, y) - filleted::Height(b, x - h, y)) / (2 * h);
  const double gy = (filleted::Height(b, x, y + h) - filleted::Height(b, x, y - h)) / (2 * h);
  return std::hypot(gx, gy);
}

// The CL points under a cut marker.
std::vector<Vec3_t> VrCutPoints(const ClsDocument_t* doc) {
  std::vector<Vec3_t> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  int32_t marker = 0;
  do {
    if (r->type == CLS_REC_MARKER) marker = r->marker;
    if (r->type == CLS_REC_GOTO && marker == CLS_MK_CUT) out.push_back(*ClsMovePoint(r));
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

// The interpreter's moves of a posted operation in its own folder; empty
// (with *skipped) when rs274 is not installed.
std::vector<posting_test::CanonMove> VrPostAndRead(const ClsOperationFixture& op, const std::string& dir,
                                                   bool* skipped) {
  std::filesystem::create_directories(dir);
  std::string canon;
  EXPECT_TRUE(toolpathjudge::PostAndInterpret(op, dir, &canon));
  *skipped = canon.empty();
  if (canon.empty()) return {};
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  return posting_test::CanonMoves(canon);
}

// The finish before the remachining: parallel passes of the radius-5 ball
// over the block, posted and read once for every case.
struct VrFinish {
  bool ran = false, skipped = false;
  std::vector<posting_test::CanonMove> moves;
  std::vector<double> heights;  // the box stock's Z-map after it
};

// The Z-map of the box stock over the block: its cell (nodes off the wall
// faces at x 10 and 70, y 50), under the sanitizers coarser.
double VrCell() { return testsupport::FullJudges() ? 0.5 : 1.0; }
cutsimjob::StockPtr VrStock() {
  return cutsimjob::BoxStock(Box_t{{-0.1, -0.1, -3.0}, {80.3, 60.3, 11.0}}, VrCell());
}

// A program swept over the heights of the Z-map's grid by a ball.
void VrSweep(const std::vector<posting_test::CanonMove>& program, double radius, const Gbuff_t* zmap,
             std::vector<double>* h) {
  cutsimjob::ToolPtr ball = cutsimjob::Mill(TOOL_BALL, radius, radius);
  const zmapref::RefTool cutter = zmapref::RefToolOf(ball.get());
  for (size_t i = 1; i < program.size(); ++i) {
    Vec3_t from{program[i].start.x, program[i].start.y, program[i].start.z};
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(program[i], kVrTol / 10)) {
      const Vec3_t to{p.x, p.y, p.z};
      zmapref::Sweep(cutter, from, to, zmap->x0, zmap->y0, VrCell(), zmap->nx, zmap->ny, h);
      from = to;
    }
  }
}

VrFinish VrMakeFinish() {
  VrFinish f;
  const filleted::Block block = VrBlock();
  testsupport::ScratchDir dir;
  const filleted::ImportedGeom part = filleted::ReadAsStl(block, dir.path(), 171);
  if (part == nullptr) return f;
  MToolPtr mill = MakeMill(VrBall(kVrBig));
  ProjSetup_t* setup = nullptr;
  if (mill == nullptr ||
      ProjSetupCreate(nullptr, PROJ_MODE_GRID, kVrTol, kVrTol, 0.0, mill.release(), part.get(), &setup) != ERR_OK) {
    ADD_FAILURE() << "the finish's set-up";
    return f;
  }
  const ProjSetupPtr owner(setup);
  ClsOperationFixture op;
  ClsDocument_t* doc = op.doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const ToolPtr loaded = LoadMillNumberOne(VrBall(kVrBig), &op, doc);
  if (loaded == nullptr || ClsAddCommand(u"MOTION", u"START", doc) != ERR_OK) return f;
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof(g));
  g.intol = g.outol = kVrTol;
  g.stepType = 1;
  g.stepDist = kVrBigStep;
  g.passMode = 2;
  g.parallelOptions = kPath3AxisParallelBoxMesh;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = kVrClearance;
  const ErrorKind rc =
      Path3AxisParallelPasses(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr, nullptr, nullptr, doc);
  EXPECT_EQ(rc, ERR_OK);
  if (rc != ERR_OK) return f;
  f.moves = VrPostAndRead(op, dir.path() + "/finish", &f.skipped);
  f.ran = true;
  const cutsimjob::StockPtr stock = VrStock();
  if (stock == nullptr || f.skipped) return f;
  const Gbuff_t* zmap = stock->session->zmap;
  f.heights.assign(zmap->heights, zmap->heights + static_cast<size_t>(zmap->nx) * zmap->ny);
  VrSweep(f.moves, kVrBig, zmap, &f.heights);
  return f;
}


// The XY distance from (x, y) to the nearest analytic valley line of the
// block: the corner lines of the three fillets (where wall face and floor
// would meet; their ends are the inner corners' lines) and the groove's
// crease.
double VrValleyDistance(const filleted::Block& b, double x, double y) {
  const double x0 = b.InnerX0(), x1 = b.InnerX1(), y1 = b.InnerY1();
  const double gx = b.grooves.front().at;
  const double d = std::min({filleted::DistanceXY(x, y, {x0, 0, 0}, {x0, y1, 0}),
                             filleted::DistanceXY(x, y, {x1, 0, 0}, {x1, y1, 0}),
                             filleted::DistanceXY(x, y, {x0, y1, 0}, {x1, y1, 0}),
                             filleted::DistanceXY(x, y, {gx, 0, 0}, {gx, y1, 0})});
  return d;
}

// Points in a hashed grid of 1 mm cells, asked for the nearest within a
// reach of at most a cell.
class VrPointGrid {
 public:
  void Add(const Vec3_t& p) { cells_[Key(Cell(p.x), Cell(p.y))].push_back(p); }
  double Nearest3D(const Vec3_t& q) const {
    double best = DBL_MAX;
    for (int64_t i = Cell(q.x) - 1; i <= Cell(q.x) + 1; ++i)
      for (int64_t j = Cell(q.y) - 1; j <= Cell(q.y) + 1; ++j) {
        const auto it = cells_.find(Key(i, j));
        if (it == cells_.end()) continue;
        for (const Vec3_t& p : it->second)
          best = std::min(best, std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                                          (p.z - q.z) * (p.z - q.z)));
      }
    return best;
  }
  bool AnyWithinXY(double x, double y, double reach) const {
    const int64_t n = static_cast<int64_t>(std::ceil(reach));
    for (int64_t i = Cell(x) - n; i <= Cell(x) + n; ++i)
      for (int64_t j = Cell(y) - n; j <= Cell(y) + n; ++j) {
        const auto it = cells_.find(Key(i, j));
        if (it == cells_.end()) continue;
        for (const Vec3_t& p : it->second)
          if (std::hypot(p.x - x, p.y - y) <= reach) return true;
      }
    return false;
  }

 private:
  static int64_t Cell(double v) { return static_cast<int64_t>(std::floor(v)); }
  static int64_t Key(int64_t i, int64_t j) { return i * 1000003 + j; }
  std::unordered_map<int64_t, std::vector<Vec3_t>> cells_;
};

// The points of the fillet faces the small ball can touch: on every
// station along each wall (0.25 apart; under the sanitizers the stations
// of a window every 32 mm), the vertices of the fillet's facets across it, kept
// where the block's surface is that fillet (not cut by the groove, not
// under the neighbouring fillet) and the ball resting on the point along
// its normal is held up by nothing else (by the brute-force drop).
std::vector<Vec3_t> VrTouchableFilletPoints(const filleted::Block& b, const surfacejudge::SurfaceJudge& small) {
  std::vector<Vec3_t> out;
  const double R = b.fillet, r = kVrSmall;
  struct Wall {
    double at;        // the face's X (walls along Y) or Y (the back wall)
    double sense;     // towards the floor
    bool alongY;      // the wall runs along Y
    double from, to;  // its extent along the wall
  };
  const Wall walls[] = {{b.InnerX0(), 1, true, 0.0, b.InnerY1()},
                        {b.InnerX1(), -1, true, 0.0, b.InnerY1()},
                        {b.InnerY1(), -1, false, b.InnerX0(), b.InnerX1()}};
  const int stride = testsupport::JudgeStride();
  for (const Wall& w : walls) {
    int station = 0;
    for (double s = w.from; s <= w.to + 1e-9; s += 0.25, ++station) {
      // Under the sanitizers windows of stations 2 apart every 32 along the
      // wall: the feed moves are then sampled only near them.
      if (stride > 1 && station % (16 * stride) >= stride) continue;
      for (int k = 0; k <= b.filletSteps; ++k) {
        const double phi = M_PI / 2 * k / b.filletSteps;
        const double d = R - R * std::sin(phi);
        const double across = w.at + w.sense * d;
        const double x = w.alongY ? across : s, y = w.alongY ? s : across;
        const double z = filleted::FilletHeight(R, d);
        if (std::fabs(filleted::Height(b, x, y) - z) > 1e-9) continue;
        // The normal towards the fillet's axis, the ball's centre r along it.
        const double nAcross = std::sin(phi) * w.sense, nz = std::cos(phi);
        const double cx = w.alongY ? x + r * nAcross : x, cy = w.alongY ? y : y + r * nAcross;
        const double cz = z + r * nz;
        const ref::Drop drop = small.Drop(cx, cy);
        if (!drop.found || drop.tip > cz - r + kVrTol) continue;
        out.push_back({x, y, z});
      }
    }
  }
  return out;
}

// What the judges found on one program: each verdict by name, whether it
// holds, and what it saw.
struct VrVerdict {
  const char* name;
  bool holds;
  std::string seen;
};

// A verdict a pattern kind fails today, with what the machine does; the
// test expects it to fail, and says so when it holds (the row then goes).
struct VrKnownFault {
  int kind;
  const char* verdict;
  const char* fault;
};
const std::vector<VrKnownFault>& VrKnownFaults() {
  static const char kOffsetsFrontLeft[] =
      "on the left fillet near the block's open front the offsets leave stock 0.06 above the scallop of "
      "their stepover in the fillet's curve (0.125 above the part at y 3.9); not analysed yet";
  static const std::vector<VrKnownFault> k = {
      {1, "fillet stock left", kOffsetsFrontLeft},
  };
  return k;
}

std::string VrAt(const Vec3_t& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
}

// The deepest gouge along every stride-th feed move, sampled every 0.5
// along its length: a sample deeper in height than the tolerance and the
// rounding e there is judged across (surfacejudge::DropsAround within the
// tolerance and twice the rounding unit in XY): beside a wall face the tool
// stands clear where the lowest drop round it does. Its figure is how far
// the worst sample lies below its limit's bound (above 0: a gouge).
struct VrGouge {
  double over = -DBL_MAX, depth = 0.0;
  Vec3_t at{0, 0, 0};
  int64_t samples = 0;
};
VrGouge VrFeedGouge(const surfacejudge::SurfaceJudge& judge, const filleted::Block& block,
                    const std::vector<posting_test::CanonMove>& moves, size_t stride) {
  VrGouge g;
  const double across = kVrTol + 2 * kVrDecimalUnit;
  const auto sample = [&](double x, double y, double z) {
    const ref::Drop d = judge.Drop(x, y);
    if (!d.found) return;
    ++g.samples;
    const double limit = kVrTol + kVrDecimalUnit * (1.0 + VrSlopeTan(block, x, y));
    double depth = d.tip - z, over = depth - limit;
    if (over > 0.0) {
      depth = surfacejudge::DropsAround(judge, x, y, across, 8).lowest - z;
      over = depth - across;
    }
    if (over > g.over) g.over = over, g.depth = depth, g.at = Vec3_t{x, y, z};
  };
  for (size_t i = 1; i < moves.size(); i += 1) {
    if (!moves[i].feed || i % stride != 0) continue;
    posting_test::CanonPoint from = moves[i].start;
    sample(from.x, from.y, from.z);
    for (const posting_test::CanonPoint& to : posting_test::CanonChordPoints(moves[i], kVrTol / 10)) {
      const double len = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y) +
                                   (to.z - from.z) * (to.z - from.z));
      const int n = std::max(1, static_cast<int>(std::ceil(len / 0.5)));
      for (int k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        sample(from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z));
      }
      from = to;
    }
  }
  return g;
}

// The scallop a ball of radius r leaves across a concave fillet of radius
// R (r < R; R infinite: a plane) between two positions whose centres lie w
// apart along the centres' circle (radius R - r), in the fillet's normal:
// the cusp where the two balls' surfaces meet on the bisector.
double VrScallop(double r, double R, double w) {
  if (!std::isfinite(R)) return r - std::sqrt(std::max(0.0, r * r - w * w / 4));
  const double rho = R - r, a = w / rho / 2;
  if (rho * std::sin(a) >= r) return R;
  return R - (rho * std::cos(a) + std::sqrt(r * r - rho * rho * std::sin(a) * std::sin(a)));
}

// One remachining of the block, posted and judged; kind is the pattern kind.
void VrRemachineAndJudge(int kind, const VrFinish& finish, std::vector<VrVerdict>* verdicts) {
  const filleted::Block block = VrBlock();
  testsupport::ScratchDir dir;
  const filleted::ImportedGeom part = filleted::ReadAsStl(block, dir.path(), 171);
  ASSERT_NE(part, nullptr);
  MToolPtr big = MakeMill(VrBall(kVrBig));
  MToolPtr small = MakeMill(VrBall(kVrSmall));
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  const surfacejudge::SurfaceJudge judge(*small, part.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kVrTol, kVrTol, 0.0, big.release(), part.get(), &setup),
            ERR_OK);

  ClsOperationFixture op;
  ClsDocument_t* doc = op.doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const ToolPtr loaded = LoadMillNumberOne(VrBall(kVrSmall), &op, doc);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof(g));
  g.intol = g.outol = kVrTol;
  g.passMode = 2;
  g.stepType = 1;
  g.stepDist = kVrStep;
  g.scanAngleLimit = 180.0;
  g.hillSlopeLimit = 45.0;
  g.chainLength = 2.0;
  g.machineControl = kind;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = kVrClearance;
  Sbuff_t* scan = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  // Limited to the block's footprint: beyond its open front the reference
  // ball would also rest on the walls' front edges, hanging over the part.
  TraceListOwner footprint;
  ASSERT_EQ(TraceListAppend(ClosedRectTrace(0.0, 0.0, block.sizeX, block.sizeY, 0.0), &footprint.list), ERR_OK);
  const ErrorKind rc = Path3AxisValleyRemachine(nullptr, nullptr, 1.0, scan, small.get(), footprint.list, &g,
                                                &engage, &clearance, &setup, doc);
  SbuffFree(&scan);
  ProjSetupFree(&setup);
  ASSERT_EQ(rc, ERR_OK);

  // Every cut point in a valley band: within the large ball's radius and a
  // stepover (and the tolerance) in XY of a valley line.
  const std::vector<Vec3_t> cuts = VrCutPoints(doc);
  ASSERT_GT(cuts.size(), 100u);
  const double band = kVrBig + kVrStep + kVrTol;
  double farthest = 0.0;
  Vec3_t farthestAt{0, 0, 0};
  for (const Vec3_t& p : cuts) {
    const double d = VrValleyDistance(block, p.x, p.y);
    if (d > farthest) farthest = d, farthestAt = p;
  }
  verdicts->push_back({"valley band", farthest <= band,
                       "the farthest cut point " + std::to_string(farthest) + " from a valley line at " +
                           VrAt(farthestAt)});

  // Posted and interpreted.
  bool skipped = false;
  const std::vector<posting_test::CanonMove> moves = VrPostAndRead(op, dir.path() + "/valleys", &skipped);
  if (skipped) return;
  ASSERT_GT(moves.size(), 20u);
  // No gouge along the feed moves (a long program sampled by the judge
  // depth), no rapid into the part: every rapid after the first, which
  // leaves the interpreter's origin, sampled as surfacejudge::JudgeMove
  // samples feed moves.
  const size_t stride = moves.size() > 2000 ? testsupport::JudgeStride() : 1;
  const VrGouge feeds = VrFeedGouge(judge, block, moves, stride);
  EXPECT_GT(feeds.samples, 200);
  verdicts->push_back({"feed gouge", feeds.over <= 0.0,
                       "the deepest " + std::to_string(feeds.depth) + " at " + VrAt(feeds.at)});
  surfacejudge::Verdict rapids;
  for (size_t i = 1; i < moves.size(); ++i)
    if (!moves[i].feed)
      surfacejudge::JudgeMove(judge, moves[i], kVrTol, 0.0, surfacejudge::MoveSampling{0.25, 0.0}, &rapids);
  verdicts->push_back({"rapid into part", rapids.samples == 0 || rapids.deepestGouge < 0.0,
                       "the deepest " + std::to_string(rapids.deepestGouge) + " at " +
                           VrAt(Vec3_t{rapids.gougeAt.x, rapids.gougeAt.y, rapids.gougeAt.z})});

  // The fillet faces covered: every point the small ball can touch near a
  // contact of it at some sample of the feed moves where it stands on the
  // part (samples 0.1 apart along the moves, taken near the points
  // judged). Cross passes run across the valleys a stepover apart, so the
  // contacts lie a stepover apart along the fillet: within a stepover and
  // the tolerance of every point. Passes along the valleys lie a stepover
  // apart on the tool-centre surface, which curves round the fillet's axis
  // at R - r: their contacts spread by R / (R - r) across the fillet.
  const double spread = kind == 0 ? 1.0 : block.fillet / (block.fillet - kVrSmall);
  const std::vector<Vec3_t> targets = VrTouchableFilletPoints(block, judge);
  ASSERT_GT(targets.size(), testsupport::FullJudges() ? 4000u : 200u);
  VrPointGrid targetGrid, contacts;
  for (const Vec3_t& p : targets) targetGrid.Add(p);
  const double reach = kVrSmall + kVrStep + 1.0;
  // Which 0.5 mm cells of the XY plane lie within reach of a point judged.
  const int cx = static_cast<int>(block.sizeX / 0.5) + 1, cy = static_cast<int>(block.sizeY / 0.5) + 1;
  std::vector<uint8_t> near(static_cast<size_t>(cx) * cy, 0);
  for (int i = 0; i < cx; ++i)
    for (int j = 0; j < cy; ++j) near[static_cast<size_t>(i) * cy + j] = targetGrid.AnyWithinXY(i * 0.5 + 0.25, j * 0.5 + 0.25, reach + 0.4);
  const auto isNear = [&](double x, double y) {
    const int i = static_cast<int>(std::floor(x / 0.5)), j = static_cast<int>(std::floor(y / 0.5));
    return i >= 0 && j >= 0 && i < cx && j < cy && near[static_cast<size_t>(i) * cy + j] != 0;
  };
  for (size_t i = 1; i < moves.size(); ++i) {
    if (!moves[i].feed) continue;
    posting_test::CanonPoint from = moves[i].start;
    for (const posting_test::CanonPoint& to : posting_test::CanonChordPoints(moves[i], kVrTol / 10)) {
      const double len = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y) +
                                   (to.z - from.z) * (to.z - from.z));
      const int n = std::max(1, static_cast<int>(std::ceil(len / 0.1)));
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const double x = from.x + t * (to.x - from.x), y = from.y + t * (to.y - from.y),
                     z = from.z + t * (to.z - from.z);
        // The ball's tip above the fillets' top touches none of them.
        if (z > block.fillet + kVrTol || !isNear(x, y)) continue;
        const ref::Drop d = judge.Drop(x, y);
        if (d.found && z - d.tip <= kVrTol + 1e-3) contacts.Add(d.contact);
      }
      from = to;
    }
  }
  int uncovered = 0;
  double worst = 0.0;
  Vec3_t worstAt{0, 0, 0};
  for (const Vec3_t& p : targets) {
    const double d = contacts.Nearest3D(p);
    if (d > spread * kVrStep + kVrTol) ++uncovered;
    if (d > worst) worst = d, worstAt = p;
  }
  verdicts->push_back({"fillet coverage", uncovered == 0,
                       std::to_string(uncovered) + " of " + std::to_string(targets.size()) +
                           " points uncovered; the farthest " + std::to_string(worst) + " from a contact at " +
                           VrAt(worstAt)});

  // Both programs over the Z-map of a box stock, the large ball's (swept
  // once for every kind) and then the small ball's, by the reference sweep.
  cutsimjob::StockPtr stock = VrStock();
  ASSERT_NE(stock, nullptr);
  Gbuff_t* zmap = stock->session->zmap;
  std::vector<double> h = finish.heights;
  ASSERT_EQ(h.size(), static_cast<size_t>(zmap->nx) * zmap->ny);
  VrSweep(moves, kVrSmall, zmap, &h);
  for (size_t i = 0; i < h.size(); ++i) zmap->heights[i] = static_cast<float>(h[i]);
  const std::vector<double> partHeights = zmapverdict::PartHeights(zmap, part.get());
  ASSERT_EQ(partHeights.size(), h.size());
  // The sharp edges no ball reaches: the groove (its crease and rims) and
  // the creases where two fillets meet in an inner corner.
  const double zc = VrCell();
  const double x0 = block.InnerX0(), x1 = block.InnerX1(), y1 = block.InnerY1(), R = block.fillet;
  const filleted::Groove& groove = block.grooves.front();
  const auto nearSharpEdge = [&](double x, double y) {
    const double spare = kVrSmall + zc;
    if (std::fabs(x - groove.at) <= groove.halfWidth + spare) return true;
    return filleted::DistanceXY(x, y, {x0, y1, 0}, {x0 + R, y1 - R, 0}) <= spare ||
           filleted::DistanceXY(x, y, {x1, y1, 0}, {x1 - R, y1 - R, 0}) <= spare;
  };
  double worstGouge = -DBL_MAX, worstExcess = -DBL_MAX;
  Vec3_t gougeAt{0, 0, 0}, excessAt{0, 0, 0};
  int judged = 0;
  for (int32_t ix = 1; ix + 1 < zmap->nx; ++ix)
    for (int32_t iy = 1; iy + 1 < zmap->ny; ++iy) {
      const size_t i = static_cast<size_t>(ix) * zmap->ny + iy;
      const double x = zmap->x0 + ix * zmap->dx, y = zmap->y0 + iy * zmap->dy;
      const double tanSlope = VrSlopeTan(block, x, y);
      const double ec = kVrDecimalUnit * (1.0 + tanSlope);
      const double gouge = partHeights[i] - h[i] - (kVrTol + ec);
      if (gouge > worstGouge) worstGouge = gouge, gougeAt = Vec3_t{x, y, h[i]};
      // The fillet faces up to 60 degrees.
      if (x <= x0 || x >= x1 || y >= y1) continue;
      const double d = std::min({x - x0, x1 - x, y1 - y});
      if (d >= R || std::fabs(filleted::Height(block, x, y) - filleted::FilletHeight(R, d)) > 1e-9) continue;
      const double c = 1.0 / std::sqrt(1.0 + tanSlope * tanSlope);
      if (c < 0.5 || nearSharpEdge(x, y)) continue;
      ++judged;
      // Passes a stepover apart in XY lie stepover / cos(slope) apart on the
      // slope; across the fillet the scallop between them is that of the
      // ball in the fillet's curve (cross passes, a stepover apart along
      // the fillet's straight lines, leave less).
      const double w = kVrStep / c;
      const double scallop = VrScallop(kVrSmall, R, w);
      const double excess = h[i] - partHeights[i] - (scallop + kVrTol + ec) / c;
      if (excess > worstExcess) worstExcess = excess, excessAt = Vec3_t{x, y, h[i]};
    }
  verdicts->push_back({"stock gouge", worstGouge <= 0.0,
                       std::to_string(worstGouge) + " beyond the bound at " + VrAt(gougeAt)});
  verdicts->push_back({"fillet stock left", worstExcess <= 0.0,
                       std::to_string(worstExcess) + " beyond the bound at " + VrAt(excessAt)});
  EXPECT_GT(judged, testsupport::FullJudges() ? 1000 : 200);
}

TEST(ValleyRemachinePost, EveryPatternKindRemachinedPostedAndJudgedAsAMachinistWould) {
  const VrFinish finish = VrMakeFinish();
  ASSERT_TRUE(finish.ran);
  if (finish.skipped) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  // Under the sanitizers the cross passes alone (JudgeCases).
  const std::vector<int> kinds{0, 1, 5};
  for (size_t n = 0; n < static_cast<size_t>(testsupport::JudgeCases(3, 1)); ++n) {
    const int kind = kinds[n];
    SCOPED_TRACE(kind == 0 ? "cross passes" : kind == 1 ? "offsets in the valley regions" : "along-mesh passes");
    std::vector<VrVerdict> verdicts;
    VrRemachineAndJudge(kind, finish, &verdicts);
    EXPECT_EQ(verdicts.size(), 6u);
    for (const VrVerdict& v : verdicts) {
      const auto known = std::find_if(VrKnownFaults().begin(), VrKnownFaults().end(), [&](const VrKnownFault& f) {
        return f.kind == kind && std::strcmp(f.verdict, v.name) == 0;
      });
      if (known == VrKnownFaults().end()) {
        EXPECT_TRUE(v.holds) << v.name << ": " << v.seen;
      } else if (testsupport::FullJudges()) {
        // Under the sanitizers the judges look at a share of the points, which
        // may miss the fault: only a full judge says it is gone.
        EXPECT_FALSE(v.holds) << "the known fault of pattern kind " << kind << " (" << v.name << ": " << known->fault
                              << ") no longer shows: remove its row";
      }
    }
  }
}

}  // namespace
