// The filleted block (80 x 60, walls 10 thick on three sides, fillets of 1.5
// between walls and floor, a V-groove across the floor) read from binary STL,
// finished by parallel passes with a ball of radius 5 and pencil-traced with
// a ball of radius 2, wider than the fillets so that
// it touches wall and floor at once: single pencil passes (pattern kind 0)
// and two offsets each side at 0.5 (pattern kind 1); each written as CL
// text, posted with the LinuxCNC example definition, run through LinuxCNC's
// interpreter and judged by the reference drop of surface_judge.h: no gouge
// along any feed move, the cut points on the surface, the single passes in
// the valleys and along every exact double-contact line of the ball, no
// rapid into the part; and over a stock taller or lower than the part no
// rapid sideways through either. The single passes round a pocket's
// corners are judged by the proving ground's judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/box.h"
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
#include "tests/support/filleted_block.h"
#include "tests/support/judge_depth.h"
#include "tests/support/position_owners.h"
#include "tests/support/proving_ground.h"
#include "tests/support/proving_judge.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rect_trace.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace {

constexpr double kPtTol = 0.01;
constexpr double kPtBall = 2.0;
constexpr double kPtStep = 0.5;
// The example definition writes four decimals.
constexpr double kPtDecimalUnit = 1e-4;

struct PtScan {
  Sbuff_t* buffer = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  PtScan() = default;
  PtScan(const PtScan&) = delete;
  PtScan& operator=(const PtScan&) = delete;
  ~PtScan() { SbuffFree(&buffer); }
};

// The slope of the reference drop at (x, y), by central differences.
double PtSlope(const surfacejudge::SurfaceJudge& judge, double x, double y) {
  const double h = 0.01;
  const ref::Drop a = judge.Drop(x - h, y), b = judge.Drop(x + h, y), c = judge.Drop(x, y - h),
                  d = judge.Drop(x, y + h);
  if (!a.found || !b.found || !c.found || !d.found) return 0.0;
  return std::hypot((b.tip - a.tip) / (2 * h), (d.tip - c.tip) / (2 * h));
}

// The CL points under a cut marker, pass by pass (a new pass after every
// point under another marker).
std::vector<std::vector<Vec3_t>> CutPasses(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  int32_t marker = 0;
  bool open = false;
  do {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      if (marker != CLS_MK_CUT) open = false;
    }
    if (r->type == CLS_REC_GOTO) {
      if (marker == CLS_MK_CUT) {
        if (!open) out.emplace_back();
        open = true;
        out.back().push_back(*ClsMovePoint(r));
      } else {
        open = false;
      }
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

// The pencil ball: wider than the fillets, so that it touches wall and
// floor at once.
MillSize PtBall() {
  MillSize ball;
  ball.diameter = 2 * kPtBall;
  ball.corner = kPtBall;
  ball.total = 60;
  return ball;
}

// Pencil Trace over the block's footprint into op's document, the ball
// loaded into *loaded (the document's records point to it): single passes
// (kind 0) or two offsets each side at kPtStep (kind 1). stock may be null.
ErrorKind PtTraceBlock(int kind, const filleted::Block& block, Geom_t* part, const Stock_t* stock,
                       const MopClearance_t& clearance, ClsOperationFixture* op, ToolPtr* loaded) {
  MToolPtr mill = MakeMill(PtBall());
  if (mill == nullptr) return ERR_FAILED;
  ProjSetup_t* setup = nullptr;
  ErrorKind rc = ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPtTol, kPtTol, 0.0, mill.release(), part, &setup);
  if (rc != ERR_OK) return rc;
  const ProjSetupPtr setupOwner(setup);
  ClsDocument_t* doc = op->doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  *loaded = LoadMillNumberOne(PtBall(), op, doc);
  if (*loaded == nullptr) return ERR_FAILED;
  rc = ClsAddCommand(u"MOTION", u"START", doc);
  if (rc != ERR_OK) return rc;
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof(g));
  g.intol = g.outol = kPtTol;
  g.passMode = 2;
  g.stepType = 1;
  g.stepDist = kPtStep;
  g.stepCount = 2;
  g.scanAngleLimit = 180.0;
  g.machineControl = kind;
  MopEngageRetract_t engage{};
  PtScan scan;
  // Limited to the block's footprint: beyond its open front the ball would
  // also wrap round the walls' front edges, hanging over the part's edge.
  TraceListOwner footprint;
  rc = TraceListAppend(ClosedRectTrace(0.0, 0.0, block.sizeX, block.sizeY, 0.0), &footprint.list);
  if (rc != ERR_OK) return rc;
  return Path3AxisPencilTrace(nullptr, stock, 1.0, scan.buffer, setup, footprint.list, &g, &engage, &clearance,
                              doc);
}

class PencilTracePost : public ::testing::TestWithParam<int> {};

TEST_P(PencilTracePost, PencilTracedPostedAndJudgedByTheReferenceDrop) {
  const int kind = GetParam();
  SCOPED_TRACE(kind == 0 ? "single pencil passes" : "offsets about the pencil lines");
  const filleted::Block block = filleted::PencilBlock();
  testsupport::ScratchDir dir;
  const filleted::ImportedGeom part = filleted::ReadAsStl(block, dir.path(), 169);
  ASSERT_NE(part, nullptr);
  const MToolPtr mill = MakeMill(PtBall());
  ASSERT_NE(mill, nullptr);
  const surfacejudge::SurfaceJudge judge(*mill, part.get());
  ClsOperationFixture op;
  ClsDocument_t* doc = op.doc.get();
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 30.0;
  ToolPtr loaded;
  ASSERT_EQ(PtTraceBlock(kind, block, part.get(), nullptr, clearance, &op, &loaded), ERR_OK);

  // The cut points on the reference drop: at most the CL text's rounding
  // above it, at most the inside tolerance (and that rounding) below it.
  const std::vector<std::vector<Vec3_t>> passes = CutPasses(doc);
  ASSERT_FALSE(passes.empty());
  size_t points = 0, onWalls = 0;
  for (const auto& pass : passes) {
    for (const Vec3_t& p : pass) {
      const ref::Drop d = judge.Drop(p.x, p.y);
      ASSERT_TRUE(d.found) << p.x << "," << p.y;
      ++points;
      if (kind == 0 || (p.z - d.tip <= 1e-6 && p.z - d.tip >= -kPtTol - 1e-6)) {
        EXPECT_LE(p.z - d.tip, 1e-6) << p.x << "," << p.y << "," << p.z;
        EXPECT_GE(p.z - d.tip, -kPtTol - 1e-6) << p.x << "," << p.y << "," << p.z;
        continue;
      }
      // An offset on a wall: on the tool-centre surface within the
      // tolerance across, neither in the part nor over it farther.
      const surfacejudge::DropSpread around = surfacejudge::DropsAround(judge, p.x, p.y, kPtTol);
      EXPECT_LE(around.lowest - p.z, kPtTol + 1e-6) << "in the part at " << p.x << "," << p.y << "," << p.z;
      EXPECT_GE(around.highest - p.z, -1e-6) << "over the part at " << p.x << "," << p.y << "," << p.z;
      ++onWalls;
    }
  }
  EXPECT_GT(points, 20u);
  if (kind == 0) {
    EXPECT_EQ(onWalls, 0u);
  }

  if (kind == 0) {
    // Every inner vertex of a pass over the part lies in a valley: the drops
    // 0.2 to either side across the pass are not below it by more than the
    // tolerance. (Beyond the open front the ball also rests on the front
    // edges of floor and wall at once, hanging over the part's edge, where
    // the drop falls away from the part on one side.)
    const double side = 0.2;
    for (const auto& pass : passes) {
      for (size_t k = 1; k + 1 < pass.size(); ++k) {
        const Vec3_t &a = pass[k - 1], &v = pass[k], &b = pass[k + 1];
        if (v.x < side || v.x > block.sizeX - side || v.y < side || v.y > block.sizeY - side) continue;
        double dx = b.x - a.x, dy = b.y - a.y;
        const double l = std::hypot(dx, dy);
        if (l < 1e-9) continue;
        dx /= l;
        dy /= l;
        const ref::Drop at = judge.Drop(v.x, v.y);
        for (const double across : {side, -side}) {
          const ref::Drop s = judge.Drop(v.x - dy * across, v.y + dx * across);
          if (!s.found) continue;
          EXPECT_GE(s.tip, at.tip - kPtTol) << "not in a valley at " << v.x << "," << v.y << "," << v.z;
        }
      }
    }
    // The passes run along every exact double-contact line of the ball but
    // within the tool radius of a line's end (where valleys meet).
    int checked = 0;
    for (const filleted::ContactLine& l : filleted::BallContactLines(block, kPtBall)) {
      const double len = std::hypot(l.to.x - l.from.x, l.to.y - l.from.y);
      for (double t = kPtBall; t <= len - kPtBall; t += 0.25) {
        const double x = l.from.x + (l.to.x - l.from.x) * t / len, y = l.from.y + (l.to.y - l.from.y) * t / len;
        double best = DBL_MAX;
        for (const auto& pass : passes)
          for (size_t k = 0; k + 1 < pass.size(); ++k)
            best = std::min(best, filleted::DistanceXY(x, y, pass[k], pass[k + 1]));
        EXPECT_LE(best, 0.5) << l.what << " left uncut at " << x << "," << y;
        ++checked;
      }
    }
    EXPECT_GT(checked, 400);
  }

  // Posted and interpreted.
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  // Every move of a short program; a long one sampled by the judge depth.
  const size_t stride = moves.size() > 2000 ? testsupport::JudgeStride() : 1;
  surfacejudge::Verdict feeds, rapids;
  for (size_t i = 1; i < moves.size(); i += 1) {
    const posting_test::CanonMove& m = moves[i];
    if (m.feed && i % stride != 0) continue;
    surfacejudge::JudgeMove(judge, m, kPtTol, 0.0, surfacejudge::MoveSampling{0.25, 0.0}, m.feed ? &feeds : &rapids);
  }
  EXPECT_GT(feeds.samples, 200);
  const double e = kPtDecimalUnit * (1.0 + PtSlope(judge, feeds.gougeAt.x, feeds.gougeAt.y));
  if (kind == 0 || feeds.deepestGouge <= kPtTol + e) {
    EXPECT_LE(feeds.deepestGouge, kPtTol + e)
        << "at " << feeds.gougeAt.x << "," << feeds.gougeAt.y << "," << feeds.gougeAt.z;
  } else {
    // Offsets climb the walls: every feed move sampled again, a sample deeper
    // in height than the tolerance judged across (within the tolerance and
    // the program's rounding in XY of a place where the tool stands clear).
    for (size_t i = 1; i < moves.size(); i += stride) {
      const posting_test::CanonMove& m = moves[i];
      if (!m.feed) continue;
      const double len = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y);
      const int n = std::max(1, static_cast<int>(std::ceil(len / 0.1)));
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const double x = m.start.x + t * (m.end.x - m.start.x), y = m.start.y + t * (m.end.y - m.start.y);
        const double z = m.start.z + t * (m.end.z - m.start.z);
        const ref::Drop d = judge.Drop(x, y);
        if (!d.found || d.tip - z <= kPtTol + 2 * kPtDecimalUnit) continue;
        const surfacejudge::DropSpread around = surfacejudge::DropsAround(judge, x, y, kPtTol + 2 * kPtDecimalUnit);
        EXPECT_LE(around.lowest - z, kPtTol + 2 * kPtDecimalUnit) << "gouge at " << x << "," << y << "," << z;
      }
    }
  }
  if (rapids.samples > 0) {
    EXPECT_LT(rapids.deepestGouge, 0.0)
        << "rapid into the part at " << rapids.gougeAt.x << "," << rapids.gougeAt.y << "," << rapids.gougeAt.z;
  }
}

INSTANTIATE_TEST_SUITE_P(PatternKinds, PencilTracePost, ::testing::Values(0, 1));

// Over a stock described by its box alone, with the clearance plane above
// the stock: taller than the part, what roughing left stands above the
// part's top up to the stock's; lower than the part, the walls stand out of
// it. No rapid may run sideways below the higher of the two tops. The single
// passes and the offsets alike, posted and read by LinuxCNC's interpreter.
struct PtStockCase {
  int kind;
  double stockOverPart;  // the stock's top less the part's
};

class PencilTraceStockTop : public ::testing::TestWithParam<PtStockCase> {};

TEST_P(PencilTraceStockTop, NoRapidRunsSidewaysThroughStockOrPart) {
  const PtStockCase c = GetParam();
  SCOPED_TRACE(testing::Message() << (c.kind == 0 ? "single pencil passes" : "offsets about the pencil lines")
                                  << ", the stock's top " << c.stockOverPart << " over the part's");
  // Both kinds link through the one clearance plane; the offsets' longer
  // scan runs in the Release tests.
  if (c.kind != 0 && !testsupport::FullJudges()) GTEST_SKIP() << "the Release tests run the offsets";
  const filleted::Block block = filleted::PencilBlock();
  testsupport::ScratchDir dir;
  const filleted::ImportedGeom part = filleted::ReadAsStl(block, dir.path(), 169);
  ASSERT_NE(part, nullptr);
  const double stockTop = block.height + c.stockOverPart;
  Stock_t stock{};
  stock.box = Box_t{{0.0, 0.0, -1.0}, {block.sizeX, block.sizeY, stockTop}};
  MopClearance_t clearance{};
  clearance.mode = 2;
  clearance.stockOffset = 2.0;
  // Transfers posted as rapids, as a user leaves the operation.
  ClsOperationFixture op;
  SetPostedJob("PENCIL BLOCK", "PENCIL TRACE", &op);
  ToolPtr loaded;
  ASSERT_EQ(PtTraceBlock(c.kind, block, part.get(), &stock, clearance, &op, &loaded), ERR_OK);
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  const double top = std::max(stockTop, block.height);
  // The first move starts at the interpreter's origin.
  int sideways = 0;
  for (size_t i = 1; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    if (m.feed || std::hypot(m.end.x - m.start.x, m.end.y - m.start.y) <= kPtDecimalUnit) continue;
    ++sideways;
    EXPECT_GE(std::min(m.start.z, m.end.z), top - kPtDecimalUnit)
        << "a rapid through " << (m.start.z < block.height ? "the part" : "the stock") << " from " << m.start.x
        << "," << m.start.y << "," << m.start.z << " to " << m.end.x << "," << m.end.y << "," << m.end.z;
  }
  EXPECT_GT(sideways, 1);
}

INSTANTIATE_TEST_SUITE_P(TallerAndLower, PencilTraceStockTop,
                         ::testing::Values(PtStockCase{0, 5.0}, PtStockCase{1, 5.0}, PtStockCase{0, -4.0},
                                           PtStockCase{1, -4.0}));

// A pocket of six walls, two of them slanted, 6 deep in a block: in each
// corner the pencil line climbs from the floor up the corner to the rim,
// where the tool rests on both walls' top edges, and the pass between the
// two must follow the corner, not cut across it into a wall.
proving::MillShape PtWallCorners(proving::Draw& d, const proving::ShapeInput& in) {
  proving::MillShape s;
  s.family = "wall-corners";
  const double W = d.U(40, 60), H = d.U(30, 45), bulge = d.U(2, 6), slant = d.U(0, 4), inset = d.U(0, 5);
  s.outline = proving::PolyLoop({{0, 0}, {W, 0}, {W + bulge, H / 2}, {W - slant, H}, {inset, H}, {-bulge, H / 2}});
  proving::SolidOfLayout(2 * in.toolRadius + 8, &s);
  return s;
}

// Single pencil passes round the pocket's corners by every tool kind the
// ground draws, posted, read by LinuxCNC's interpreter and judged by the
// proving ground's judge on the machine's moves: no gouge (the exact
// closest approach to the walls), no bite past the roughed stock, no rapid
// through stock or part.
TEST(PencilTraceWallCorners, EveryVerdictHoldsInThePocketsCorners) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const proving::MillDriver* pencil = nullptr;
  for (const proving::MillDriver& d : proving::MillDrivers())
    if (std::strcmp(d.name, "pencil") == 0) pencil = &d;
  ASSERT_NE(pencil, nullptr);
  const proving::MillFamily corners{"wall-corners", proving::kViewSolid, PtWallCorners};
  // The sequence starts at a seed whose first draws (the two the sanitizers
  // run) climb corners where a straight pass cut into a wall.
  const int first = 13, seeds = testsupport::JudgeCases(8, 2);
  for (int seed = first; seed < first + seeds; ++seed) {
    testsupport::ScratchDir dir;
    const proving::CaseResult r = proving::RunMillCase(*pencil, corners, static_cast<uint32_t>(seed), dir.path());
    for (const proving::Verdict& v : r.verdicts)
      EXPECT_TRUE(v.holds) << "seed " << seed << " (" << (r.inches ? "inch" : "metric") << ", " << r.tool << "): "
                           << v.name << " worst " << v.worst << " limit " << v.limit << " at " << v.where;
  }
}

// The finish before the pencil passes: parallel passes at 0.5 by a ball of
// radius 5 over the same block, posted and judged the same way; the pencil
// passes then run where this ball left its cusps, in the valleys it cannot
// reach.
TEST(PencilBlockParallelPost, TheParallelFinishBeforeThePencilPassesNeverGouges) {
  const filleted::Block block = filleted::PencilBlock();
  testsupport::ScratchDir dir;
  const filleted::ImportedGeom part = filleted::ReadAsStl(block, dir.path(), 169);
  ASSERT_NE(part, nullptr);
  MillSize ball;
  ball.diameter = 10.0;
  ball.corner = 5.0;
  ball.total = 60;
  MToolPtr mill = MakeMill(ball);
  ASSERT_NE(mill, nullptr);
  const surfacejudge::SurfaceJudge judge(*mill, part.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kPtTol, kPtTol, 0.0, mill.release(), part.get(), &setup),
            ERR_OK);
  const ProjSetupPtr setupOwner(setup);
  ClsOperationFixture op;
  ClsDocument_t* doc = op.doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  const ToolPtr loaded = LoadMillNumberOne(ball, &op, doc);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof(g));
  g.intol = g.outol = kPtTol;
  g.stepType = 1;
  g.stepDist = kPtStep;
  g.passMode = 2;
  g.parallelOptions = kPath3AxisParallelBoxMesh;
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 30.0;
  ASSERT_EQ(Path3AxisParallelPasses(nullptr, nullptr, setup, &g, &engage, &clearance, nullptr, nullptr, nullptr, doc),
            ERR_OK);
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (canon.empty()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  const size_t stride = std::max<size_t>(1, moves.size() / 2000) * testsupport::JudgeStride();
  const surfacejudge::Verdict v = surfacejudge::JudgeMoves(judge, moves, kPtTol, 0.0, 0.5, static_cast<int>(stride));
  EXPECT_GT(v.samples, 200);
  const double e = kPtDecimalUnit * (1.0 + PtSlope(judge, v.gougeAt.x, v.gougeAt.y));
  EXPECT_LE(v.deepestGouge, kPtTol + e) << "at " << v.gougeAt.x << "," << v.gougeAt.y << "," << v.gougeAt.z;
}

}  // namespace
