// Corner restoration of level contours: the flat tool's waterline in a
// square pocket (the inset square with sharp corners) from a scan, and
// hand-built chamfers in the same pocket that must stay as they are: right
// turns, spikes, slight turns, long chamfers, probes that find no level.
// Curve refinement: the waterline round the pocketed block's convex outer
// corners and round columns of many sides, and hand-built runs that must
// stay as they are.
#include "strategies/TAHScanCorners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffScan.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "strategies/TAHScanContours.h"
#include "strategies/TAHScanNest.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/zrough_prism_parts.h"
#include "trace/traceMeasure.h"

namespace {

constexpr double kCornerTol = 0.01;
constexpr double kPocketHalf = 6, kPocketTop = 5, kFlatRadius = 2;
constexpr double kInset = kPocketHalf - kFlatRadius;

struct PocketScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  explicit PocketScene(MToolPtr tool = toolpart::Flat(2 * kFlatRadius)) {
    meshtest::MeshPtr m = meshtest::NewMesh(256);
    levelparts::AddPocketBlock(m.get(), 15, kPocketHalf, kPocketTop);
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kCornerTol, kCornerTol, 0.0, tool.release(), geom.get(), &setup),
              ERR_OK);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~PocketScene() {
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
  }
  PocketScene(const PocketScene&) = delete;
  PocketScene& operator=(const PocketScene&) = delete;
};

struct LevelsOwner {
  TahLevel_t* list = nullptr;
  ~LevelsOwner() { TahFreeLevels(&list); }
};

TEST(TahScanRestoreCorners, SquarePocketGetsItsSharpCornersBack) {
  PocketScene s;
  const Box_t box{{-12, -12, 0}, {12, 12, 0}};
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  LevelsOwner levels;
  for (double z : {kPocketTop + 1, kPocketTop, 3.0, 1.0, 0.0, -1.0}) BsListAppendTyped(TahLevelCreate(z), &levels.list);
  TahScanFillContext ctx{1, nullptr, 0.0};
  double spacing = 0.0;
  ASSERT_EQ(SbuffScanSpacing(s.setup, 0.5, 1.0, &box, &spacing), ERR_OK);
  ASSERT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &box, s.setup, buf, &ctx, levels.list), ERR_OK);
  SbuffFree(&buf);
  const TahLevel_t* level = levels.list;
  do {
    const std::string what = "pocket at z " + std::to_string(level->z);
    const bool inside = level->z >= 0 && level->z < kPocketTop;
    std::vector<levelparts::Curve> curves;
    if (inside) curves.push_back(levelparts::Square(kInset));
    if (level->traces != nullptr) {
      ASSERT_EQ(TahScanRestoreCorners(spacing, s.positions, s.context, level->traces), ERR_OK) << what;
    }
    levelparts::ExpectContoursMatch(level->traces, level->z, curves, inside ? 1 : 0, kCornerTol, spacing, what);
    if (inside && level->traces != nullptr) {
      // Each corner itself is a vertex again, within the tolerance sum.
      for (double cx : {-kInset, kInset})
        for (double cy : {-kInset, kInset}) {
          double best = 1e300;
          const RingNode_t* n = level->traces->trace->nodes;
          do {
            const TraceVertex_t* v = TraceNodeVertex(n);
            best = std::min(best, std::hypot(v->x - cx, v->y - cy));
            n = RingNodeNext(n);
          } while (n != level->traces->trace->nodes);
          EXPECT_LE(best, 2 * kCornerTol) << what << " corner (" << cx << ", " << cy << ")";
        }
    }
    level = TahLevelNext(level);
  } while (level != levels.list);
}

// A bull-nose (radius 2, corner 1) probed across the pocket's wall at
// x = 6 from the floor towards the wall: its corner rides the wall's top
// edge (height top - 1 + sqrt(1 - u^2), u the edge's distance past the
// corner's centre) until u reaches 1, where it drops to the floor. A level
// a hair over the corner's widest height is crossed within a few
// thousandths of the drop, where the height falls nearly straight down; a
// level below it is crossed at the drop itself. Read off the line between
// two positions of the walk the crossing lies towards the wall by up to
// their distance, the tool over the level there; narrowed (as the curve
// refinement asks) it must lie within a quarter of the tolerance of the
// exact one, whichever crossings count.
TEST(TahScanProbeLevelCrossing, CrossingBesideAnEdgeTheToolDropsOffIsExact) {
  constexpr double kRadius = 2, kCorner = 1;
  PocketScene s(toolpart::Bull(2 * kRadius, kCorner));
  // The axis's distance from the wall where the tool's tip stands at z.
  auto crossing = [&](double z) {
    const double rise = z - (kPocketTop - kCorner);
    const double u = rise > 0 ? std::sqrt(kCorner * kCorner - rise * rise) : kCorner;
    return kPocketHalf - (kRadius - kCorner + u);
  };
  struct Row {
    double z;
    int32_t rule;
  };
  std::vector<Row> rows;
  for (const double z : {kPocketTop - kCorner + 0.0005, kPocketTop - kCorner + 0.002, kPocketTop - kCorner + 0.02,
                         kPocketTop - kCorner + 0.3, kPocketTop - 2 * kCorner})
    for (const int32_t rule : {0, 1, kTahScanProbeReach}) rows.push_back({z, rule});
  for (const Row& r : rows) {
    for (const double y : {-2.3, 0.0, 1.7}) {
      const std::string what = "level " + std::to_string(r.z) + " rule " + std::to_string(r.rule) + " at y " +
                               std::to_string(y);
      TahScanProbeContext probe{r.z, s.positions, s.context, r.rule};
      probe.narrow = 1;
      const double x = crossing(r.z);
      const Vec3_t from{x - 0.13, y, 0};
      const Vec3_t to{x + 0.11, y, 0};
      TposResult_t hit{};
      ASSERT_EQ(TahScanProbeLevelCrossing(&probe, &from, &to, &hit), 1) << what;
      EXPECT_NEAR(hit.toolPosition.x, x, kCornerTol / 4) << what;
      EXPECT_NEAR(hit.toolPosition.y, y, 1e-9) << what;
      EXPECT_DOUBLE_EQ(hit.toolPosition.z, r.z) << what;
    }
  }
}

// A closed trace through the points at height z.
Trace_t* Polygon(const std::vector<Vec3_t>& pts, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t k = 0; k <= pts.size(); ++k) {
    TraceVertex_t v{};
    v.x = pts[k % pts.size()].x;
    v.y = pts[k % pts.size()].y;
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// The inset square, counter-clockwise, each corner cut by a 45-degree
// chamfer whose legs are `leg` long.
std::vector<Vec3_t> ChamferedSquare(double h, double leg) {
  return {{-h + leg, -h, 0}, {h - leg, -h, 0}, {h, -h + leg, 0}, {h, h - leg, 0},
          {h - leg, h, 0},   {-h + leg, h, 0}, {-h, h - leg, 0}, {-h, -h + leg, 0}};
}

int RestoredCount(PocketScene& s, const std::vector<Vec3_t>& pts, double z, double cell) {
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(Polygon(pts, z), &list), ERR_OK);
  const int before = RingCount(list->trace);
  EXPECT_EQ(TahScanRestoreCorners(cell, s.positions, s.context, list), ERR_OK);
  const int added = RingCount(list->trace) - before;
  TraceFreeList(&list);
  return added;
}

TEST(TahScanRestoreCorners, OnlyChamfersOfRealCornersTurningLeft) {
  PocketScene s;
  const double cell = 0.2;
  struct Row {
    const char* name;
    std::vector<Vec3_t> pts;
    double z;
    int added;
  };
  std::vector<Vec3_t> cw = ChamferedSquare(kInset, 0.15);
  std::reverse(cw.begin(), cw.end());
  // Starting on a chamfer, its joint doubled a hair apart (as a traced
  // contour closed after its placement ends): the near copy gives no
  // direction, and the chamfer at the joint is a corner like the others.
  std::vector<Vec3_t> doubled = ChamferedSquare(kInset, 0.15);
  std::rotate(doubled.begin(), doubled.begin() + 7, doubled.end());
  doubled.push_back({doubled[0].x + 1e-7, doubled[0].y, 0});
  const std::vector<Row> rows = {
      {"chamfers of the inset square", ChamferedSquare(kInset, 0.15), 2.0, 4},
      {"the same turning right", cw, 2.0, 0},
      {"the joint on a chamfer, doubled", doubled, 2.0, 4},
      {"chamfers longer than 2 sqrt(2) cells", ChamferedSquare(kInset, 0.6), 2.0, 0},
      {"no level crossed beyond the chamfers", ChamferedSquare(kInset, 0.15), kPocketTop + 1, 0},
      // An edge turning by 2 degrees at a short segment, on the floor.
      {"a turn below 5 degrees",
       {{-3, -3, 0}, {0, -3, 0}, {0.2, -3 + 0.2 * std::tan(M_PI / 90), 0}, {3, -3 + 3 * std::tan(M_PI / 90), 0}, {0, 3, 0}},
       2.0, 0},
      // A spike: incoming and outgoing 150 degrees apart.
      {"a spike over 120 degrees",
       {{kInset - 3, -kInset, 0}, {kInset - 0.1, -kInset, 0},
        {kInset - 0.1 - 0.15 * std::cos(M_PI * 5 / 6) + 0.05, -kInset + 0.05, 0},
        {kInset - 0.1 + 3 * std::cos(M_PI * 5 / 6), -kInset + 3 * std::sin(M_PI * 5 / 6), 0}},
       2.0, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(RestoredCount(s, r.pts, r.z, cell), r.added) << r.name;
}

TEST(TahScanRestoreCorners, MissingTracesOrContextAreBadArguments) {
  PocketScene s;
  EXPECT_EQ(TahScanRestoreCorners(0.2, s.positions, s.context, nullptr), ERR_BAD_ARG);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Polygon(ChamferedSquare(kInset, 0.15), 2.0), &list), ERR_OK);
  EXPECT_EQ(TahScanRestoreCorners(0.2, s.positions, nullptr, list), ERR_BAD_ARG);
  TraceFreeList(&list);
}

// One vertex, repeated vertices and arcs are examined without harm.
TEST(TahScanRestoreCorners, DegenerateTracesAreLeftAlone) {
  PocketScene s;
  TraceListNode_t* list = nullptr;
  Trace_t* one = nullptr;
  ASSERT_EQ(TraceCreate(&one), ERR_OK);
  TraceVertex_t v{};
  v.x = 1;
  ASSERT_EQ(TraceAddVertex(one, &v), ERR_OK);
  ASSERT_EQ(TraceListAppend(one, &list), ERR_OK);
  Trace_t* same = nullptr;
  ASSERT_EQ(TraceCreate(&same), ERR_OK);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(TraceAddVertex(same, &v), ERR_OK);
  ASSERT_EQ(TraceListAppend(same, &list), ERR_OK);
  Trace_t* arc = Polygon({{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 2.0);
  TraceNodeVertex(RingNodeNext(arc->nodes))->flags |= TRACE_VF_ARC;
  ASSERT_EQ(TraceListAppend(arc, &list), ERR_OK);
  EXPECT_EQ(TahScanRestoreCorners(0.2, s.positions, s.context, list), ERR_OK);
  EXPECT_EQ(RingCount(list->trace), 1);
  EXPECT_EQ(RingCount(TraceListNext(list)->trace), 4);
  TraceFreeList(&list);
}

// The corner of a chamfer cut off the pocket's corner (kInset, kInset), its
// edges' lines given: they meet past the corner, on it, or short of it,
// within the summed tolerances of where the probe along the bisector finds
// the tool reaching the level. The corner never stands farther into the
// walls than the tolerance (edges placed within the tolerance of the walls
// meet up to the summed tolerances past where the tool reaches); where the
// lines meet short of the corner their meeting point stands.
TEST(TahScanCornerPoint, NeverPastWhereTheProbeFindsTheToolReaching) {
  PocketScene s;
  const double cell = 0.2, tolSum = 2 * kCornerTol, z = 2.0;
  const Vec3_t P{kInset, kInset - 0.15, z}, C{kInset - 0.15, kInset, z};
  struct Row {
    const char* name;
    double past;  // where the lines meet along the bisector beyond the corner
    bool meetingStands;
  };
  const Row rows[] = {
      {"lines meeting past the corner", 0.9 * tolSum, false},
      {"lines meeting on the corner", 0.0, false},
      {"lines meeting short of the corner", -0.7 * kCornerTol, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const double s2 = r.past / std::sqrt(2.0);
    const Vec3_t K{kInset + s2, kInset + s2, z};
    auto unit = [](const Vec3_t& from, const Vec3_t& to) {
      const double l = std::hypot(to.x - from.x, to.y - from.y);
      return Vec3_t{(to.x - from.x) / l, (to.y - from.y) / l, 0};
    };
    const Vec3_t in = unit(P, K), back = unit(C, K);
    TahScanProbeContext probe{z, s.positions, s.context};
    int32_t found = 0;
    Vec3_t corner{};
    ASSERT_EQ(TahScanCornerPoint(tolSum, cell, kTahScanCornerPastShare * kCornerTol, &P, &in, &C, &back, &probe,
                                 TahScanProbeLevelCrossing, &found, &corner),
              ERR_OK);
    ASSERT_EQ(found, 1);
    EXPECT_LE(corner.x - kInset, kCornerTol);
    EXPECT_LE(corner.y - kInset, kCornerTol);
    EXPECT_LE(std::hypot(corner.x - kInset, corner.y - kInset), kCornerTol);
    EXPECT_EQ(corner.z, z);
    if (r.meetingStands) {
      EXPECT_NEAR(corner.x, K.x, 1e-12);
      EXPECT_NEAR(corner.y, K.y, 1e-12);
    }
  }
}

// The inset square with its corner (kInset, kInset) cut by a chamfer whose
// neighbouring edges bend out to meet `past` beyond the corner along its
// bisector (the star's point on a roughing level: the last chord before
// the chamfer a tenth of a cell long, its points within the tolerance of
// the wall, turns the edge's line by degrees).
std::vector<Vec3_t> BentChamferSquare(double past, double z) {
  const double s = past / std::sqrt(2.0);
  const Vec3_t K{kInset + s, kInset + s, z}, P{kInset, kInset - 0.15, z}, C{kInset - 0.15, kInset, z};
  auto back = [&](const Vec3_t& from, double by) {
    const double l = std::hypot(K.x - from.x, K.y - from.y);
    return Vec3_t{from.x - by * (K.x - from.x) / l, from.y - by * (K.y - from.y) / l, z};
  };
  return {{-kInset, -kInset, z}, {kInset, -kInset, z}, back(P, 2), P, C, back(C, 2), {-kInset, kInset, z}};
}

// The vertex inserted after the chamfer's start (the fifth of the trace).
Vec3_t InsertedCorner(const Trace_t* t) {
  return TraceVertexPos(TraceNodeVertex(RingNodeNext(RingNodeNext(RingNodeNext(RingNodeNext(t->nodes))))));
}

// The edges meeting 0.9 x the summed tolerances past the corner. Restored
// within the tool's reach (a finishing contour) or as the roughing levels'
// regions are, the corner comes into neither wall by more than the
// tolerance; the plain restoration (the height buffer's and the flat
// levels' rule) keeps the edges' meeting point.
TEST(TahScanRestoreCorners, NoCornerPastTheWallsWhereTheToolFollowsOrRoughs) {
  PocketScene s;
  const double cell = 0.2, z = 2.0, past = 0.9 * 2 * kCornerTol;
  enum Rule { kWithinReach, kReached, kPlain };
  const struct {
    const char* name;
    Rule rule;
  } rows[] = {{"within reach", kWithinReach}, {"roughing levels", kReached}, {"plain", kPlain}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(Polygon(BentChamferSquare(past, z), z), &list), ERR_OK);
    const int before = RingCount(list->trace);
    ErrorKind rc = ERR_OK;
    if (r.rule == kWithinReach) rc = TahScanRestoreCornersWithinReach(cell, s.positions, s.context, list);
    if (r.rule == kReached) rc = TahScanRestoreCornersReached(cell, s.positions, s.context, nullptr, list);
    if (r.rule == kPlain) rc = TahScanRestoreCorners(cell, s.positions, s.context, list);
    ASSERT_EQ(rc, ERR_OK);
    ASSERT_EQ(RingCount(list->trace), before + 1);
    const Vec3_t v = InsertedCorner(list->trace);
    if (r.rule != kPlain) {
      EXPECT_LE(v.x - kInset, kCornerTol);
      EXPECT_LE(v.y - kInset, kCornerTol);
    } else {
      EXPECT_NEAR(v.x, kInset + past / std::sqrt(2.0), 1e-9);
      EXPECT_NEAR(v.y, kInset + past / std::sqrt(2.0), 1e-9);
    }
    EXPECT_EQ(v.z, z);
    TraceFreeList(&list);
  }
}

// The roughing levels' corners carried down: a level whose edges meet
// farther out than the corner of the level above (both within the reach
// the probe finds, by less than the share of the tolerance a corner may
// stand past it) takes the corner above, so that no level takes a sliver
// the level above left at the corner in one feed; one meeting short of it
// keeps its own. The array then holds this level's corner.
TEST(TahScanRestoreCorners, RoughingLevelReachesNoFartherThanTheLevelAbove) {
  PocketScene s;
  const double cell = 0.2, upperPast = -0.5 * kCornerTol;
  Array_t* corners = nullptr;
  ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(Vec3_t)), 4, 4, &corners), ERR_OK);
  const double upperZ = 3.0;
  TraceListNode_t* upper = nullptr;
  ASSERT_EQ(TraceListAppend(Polygon(BentChamferSquare(upperPast, upperZ), upperZ), &upper), ERR_OK);
  ASSERT_EQ(TahScanRestoreCornersReached(cell, s.positions, s.context, corners, upper), ERR_OK);
  const Vec3_t above = InsertedCorner(upper->trace);
  EXPECT_NEAR(above.x, kInset + upperPast / std::sqrt(2.0), 1e-9);
  ASSERT_EQ(ArrayCount(corners), 1);
  TraceFreeList(&upper);
  const struct {
    const char* name;
    double past;
    bool ownStands;
  } rows[] = {{"meeting farther out than the corner above", 0.1 * kCornerTol, false},
              {"meeting short of the corner above", -0.9 * kCornerTol, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row reads the corner of the same level above.
    Array_t* carried = nullptr;
    ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(Vec3_t)), 4, 4, &carried), ERR_OK);
    ASSERT_EQ(ArrayAdd(&above, carried), ERR_OK);
    const double z = 2.0;
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(Polygon(BentChamferSquare(r.past, z), z), &list), ERR_OK);
    ASSERT_EQ(TahScanRestoreCornersReached(cell, s.positions, s.context, carried, list), ERR_OK);
    const Vec3_t v = InsertedCorner(list->trace);
    const double own = kInset + r.past / std::sqrt(2.0);
    EXPECT_NEAR(v.x, r.ownStands ? own : above.x, 1e-9);
    EXPECT_NEAR(v.y, r.ownStands ? own : above.y, 1e-9);
    EXPECT_EQ(v.z, z);
    ASSERT_EQ(ArrayCount(carried), 1);
    const Vec3_t* kept = static_cast<const Vec3_t*>(ArrayAt(carried, 0));
    EXPECT_NEAR(kept->x, v.x, 1e-12);
    EXPECT_NEAR(kept->y, v.y, 1e-12);
    TraceFreeList(&list);
    ArrayFree(carried);
  }
  ArrayFree(corners);
}

// ---- Tips ----------------------------------------------------------------------

constexpr double kWedgeTop = 5, kWedgeLength = 30, kWedgeWidth = 10;

// Two slabs kWedgeTop high on a plate, their inner edges the rays from the
// origin at +/- the half-angle, leaving a wedge of floor between them that
// opens towards +X. The flat tool's centre reaches the level between them
// up to the tip (kFlatRadius / sin(half-angle), 0), where it touches both.
struct WedgeScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  double half;
  explicit WedgeScene(double halfAngleDeg) : half(halfAngleDeg * M_PI / 180) {
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    levelparts::AddPlate(m.get(), -2 * kWedgeLength, 2 * kWedgeLength);
    const double c = std::cos(half), s = std::sin(half);
    meshtest::AddQuad(m.get(), {0, 0, kWedgeTop}, {kWedgeLength * c, kWedgeLength * s, 0},
                      {-kWedgeWidth * s, kWedgeWidth * c, 0});
    meshtest::AddQuad(m.get(), {0, 0, kWedgeTop}, {-kWedgeWidth * s, -kWedgeWidth * c, 0},
                      {kWedgeLength * c, -kWedgeLength * s, 0});
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kCornerTol, kCornerTol, 0.0,
                              toolpart::Flat(2 * kFlatRadius).release(), geom.get(), &setup),
              ERR_OK);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~WedgeScene() {
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
  }
  WedgeScene(const WedgeScene&) = delete;
  WedgeScene& operator=(const WedgeScene&) = delete;
  double TipX() const { return kFlatRadius / std::sin(half); }
  // The point `back` from the tip along the upper (sign +1) or lower edge.
  Vec3_t OnEdge(int sign, double back, double z) const {
    return Vec3_t{TipX() + back * std::cos(half), sign * back * std::sin(half), z};
  }
  // The wedge's contour at z, material on its right: in along the upper
  // edge, points `run` apart (a straight run whose points were dropped),
  // across the chamfer `cut` short of the tip and out along the lower edge.
  Trace_t* Contour(double run, double cut, double z) const {
    std::vector<Vec3_t> pts;
    const double far = kWedgeLength / 2;
    const double from = cut / std::cos(half);
    for (double b = far; b > from + 0.5 * run; b -= run) pts.push_back(OnEdge(+1, b, z));
    pts.push_back(OnEdge(+1, from, z));
    pts.push_back(OnEdge(-1, from, z));
    for (double b = from + run; b <= far; b += run) pts.push_back(OnEdge(-1, b, z));
    return Polygon(pts, z);
  }
};

// The vertices of the trace nearer the tip than `cut` along X.
std::vector<Vec3_t> PastTheChamfer(const Trace_t* t, double tipX, double cut) {
  std::vector<Vec3_t> out;
  const RingNode_t* n = t->nodes;
  do {
    const Vec3_t v = TraceVertexPos(TraceNodeVertex(n));
    if (v.x < tipX + cut - 1e-9) out.push_back(v);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// A sharp tip (the passage between two walls' reaches, an island's cusp
// beside a wall) whose chamfer, a cell long, stands farther from it than
// the cells a tip may lie from its chamfer at a blunter turn: it is
// restored where the tool touches both walls, and no farther, where the
// contour's chords beside the chamfer run at least as far as the tip lies
// beyond them; with chords a cell long the edges' lines are not trusted
// that far, and the chamfer stays.
TEST(TahScanRestoreTips, SharpTipFartherThanTheCellsFromItsChamfer) {
  const double cell = 0.2, z = 2.0;
  const struct {
    const char* name;
    double halfAngle, run;
    bool restored;
  } rows[] = {{"turn of 159 degrees", 10.5, 1.0, true},
              {"turn of 150 degrees", 15.0, 1.0, true},
              {"chords a cell long beside the chamfer", 10.5, cell, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    WedgeScene w(r.halfAngle);
    // The chamfer a cell across the tip.
    const double cut = cell / 2 / std::tan(w.half);
    ASSERT_GT(cut, kTahScanTipReachCells * cell);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(w.Contour(r.run, cut, z), &list), ERR_OK);
    ASSERT_EQ(TahScanRestoreTips(cell, w.positions, w.context, nullptr, list), ERR_OK);
    const std::vector<Vec3_t> past = PastTheChamfer(list->trace, w.TipX(), cut);
    EXPECT_EQ(past.size(), r.restored ? 1u : 0u);
    if (past.size() == 1) {
      EXPECT_NEAR(past[0].x, w.TipX(), 2 * kCornerTol);
      EXPECT_NEAR(past[0].y, 0.0, kCornerTol);
      // The tool there comes into neither slab by more than the tolerance.
      EXPECT_GE(past[0].x, w.TipX() - kCornerTol / std::sin(w.half));
      EXPECT_EQ(past[0].z, z);
    }
    TraceFreeList(&list);
  }
}

// Tips carried down the levels: a level whose chamfer stands within half
// the summed tolerances of the tip keeps it and inserts nothing; the level
// below, its chamfer farther off, reaches no farther than that chamfer
// (not to the tip the level above stopped short of, a sliver it would take
// in one feed).
TEST(TahScanRestoreTips, LevelBelowReachesNoFartherThanAChamferAboveKept) {
  const double cell = 0.2;
  WedgeScene w(45.0);
  Array_t* tips = nullptr;
  ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(Vec3_t)), 4, 4, &tips), ERR_OK);
  const struct {
    double z, cut;
    int inserted;  // vertices nearer the tip than the chamfer afterwards
  } levels[] = {{4.0, 0.1, 1}, {3.0, 0.8 * kCornerTol, 0}, {2.0, 0.1, 1}};
  double keptX = 0.0;
  for (const auto& l : levels) {
    SCOPED_TRACE(l.z);
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(w.Contour(cell, l.cut, l.z), &list), ERR_OK);
    ASSERT_EQ(TahScanRestoreTips(cell, w.positions, w.context, tips, list), ERR_OK);
    const std::vector<Vec3_t> past = PastTheChamfer(list->trace, w.TipX(), l.cut);
    EXPECT_EQ(static_cast<int>(past.size()), l.inserted);
    if (l.inserted == 0) keptX = w.TipX() + l.cut;
    if (past.size() == 1 && keptX > 0.0) {
      EXPECT_GE(past[0].x, keptX - 1e-9);
    }
    TraceFreeList(&list);
  }
  ArrayFree(tips);
}

// ---- Curve refinement --------------------------------------------------------------

constexpr double kBlockHalf = 15;

// The least and the largest XY distance of the trace's chords from the
// block's footprint: the tool's centre keeps the tool's radius from it.
void ChordReach(const Trace_t* t, double* nearest, double* farthest) {
  const prismparts::Prism block{-kBlockHalf, -kBlockHalf, kBlockHalf, kBlockHalf, 0, kPocketTop};
  *nearest = HUGE_VAL;
  *farthest = 0;
  const RingNode_t* n = t->nodes;
  do {
    const Vec3_t a = TraceVertexPos(TraceNodeVertex(n));
    const Vec3_t b = TraceVertexPos(TraceNodeVertex(RingNodeNext(n)));
    *nearest = std::min(*nearest, prismparts::SegmentFootprintDistance(block, a, b));
    *farthest = std::max(*farthest, prismparts::FootprintDistance(block, a.x, a.y));
    n = RingNodeNext(n);
  } while (RingNodeNext(n) != t->nodes);
}

// The outer waterline of the pocketed block at z 3 from a scan at 0.5: round
// each of the block's convex corners the tool's centre swings on a quarter
// circle of radius 2, and the traced chords of it sag about 0.03 towards
// the block. Refined with the block on their right, no chord comes nearer
// the block than the radius less half the tolerance, and none strays more
// than the tolerance out; the pocket's square inside keeps its points.
TEST(TahScanRefineCurves, ChordsRoundConvexCornersKeepTheToolsRadius) {
  PocketScene s;
  const Box_t box{{-19, -19, 0}, {19, 19, 0}};
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  LevelsOwner levels;
  BsListAppendTyped(TahLevelCreate(3.0), &levels.list);
  TahScanFillContext ctx{1, nullptr, 0.0};
  double spacing = 0.0;
  ASSERT_EQ(SbuffScanSpacing(s.setup, 0.5, 1.0, &box, &spacing), ERR_OK);
  ASSERT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &box, s.setup, buf, &ctx, levels.list), ERR_OK);
  SbuffFree(&buf);
  TraceListNode_t* traces = levels.list->traces;
  ASSERT_NE(traces, nullptr);
  ASSERT_EQ(BsListCount(traces), 2);
  ASSERT_EQ(TahScanOrientTraces(0, kCornerTol, s.positions, s.context, traces), ERR_OK);
  // The outer waterline is the longer.
  double l0 = 0, l1 = 0;
  ASSERT_EQ(TraceLengthXY(traces->trace, &l0), ERR_OK);
  ASSERT_EQ(TraceLengthXY(TraceListNext(traces)->trace, &l1), ERR_OK);
  const Trace_t* outer = l0 > l1 ? traces->trace : TraceListNext(traces)->trace;
  const Trace_t* inner = l0 > l1 ? TraceListNext(traces)->trace : traces->trace;
  double nearest = 0, farthest = 0;
  ChordReach(outer, &nearest, &farthest);
  EXPECT_LT(nearest, kFlatRadius - kCornerTol) << "the traced chords cut the corners";
  const int innerBefore = RingCount(inner);
  ASSERT_EQ(TahScanRefineCurves(spacing, 0, 0, s.positions, s.context, traces), ERR_OK);
  ChordReach(outer, &nearest, &farthest);
  EXPECT_GE(nearest, kFlatRadius - kCornerTol / 2);
  EXPECT_LE(farthest, kFlatRadius + kCornerTol);
  EXPECT_EQ(RingCount(inner), innerBefore) << "the pocket's corners turn left";
}

// The waterline of a column of many sides at z 3, from a scan at 0.5 with a
// flat tool of radius 3: the tool's centre runs along each side and swings
// round each vertex on a short arc of its radius. A chord across such an
// arc lies between straight runs, so the circle through its neighbours
// bends far less than the arc and hints at a bulge smaller than the real
// one; and a run whose points were dropped ends on an arc past where the
// run leaves it. Refined with the column on their right, no chord comes
// nearer the column than the radius less half the tolerance (the exact
// distance of each chord from the polygon).
TEST(TahScanRefineCurves, ChordsRoundManySidedColumnsKeepTheToolsRadius) {
  constexpr double kRadius = 3;
  struct Row {
    const char* name;
    double radius;
    int sides;
    double turn;
  };
  const std::vector<Row> rows = {
      {"40 sides of 1 mm", 6.67, 40, 0.0},
      {"48 sides of 1.5 mm, turned", 11.8, 48, 0.3},
      {"12 sides of 2.6 mm, turned", 5.0, 12, 0.17},
  };
  for (const Row& r : rows) {
    const proving::Poly column = proving::RegularPoly(0, 0, r.radius, r.sides, r.turn);
    proving::MillShape shape;
    shape.prisms.push_back({column, {}, 0, kPocketTop, false});
    meshtest::GeomPtr geom = proving::PartGeom(shape);
    ASSERT_NE(geom, nullptr) << r.name;
    ProjSetup_t* setup = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kCornerTol, kCornerTol, 0.0, toolpart::Flat(2 * kRadius).release(),
                              geom.get(), &setup),
              ERR_OK);
    Array_t* positions = nullptr;
    ProjContext_t* context = nullptr;
    ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    ASSERT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
    const double half = r.radius + kRadius + 3;
    const Box_t box{{-half, -half, 0}, {half, half, 0}};
    Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
    LevelsOwner levels;
    BsListAppendTyped(TahLevelCreate(3.0), &levels.list);
    TahScanFillContext ctx{1, nullptr, 0.0};
    double spacing = 0.0;
    ASSERT_EQ(SbuffScanSpacing(setup, 0.5, 1.0, &box, &spacing), ERR_OK);
    ASSERT_EQ(TahScanLevelContours(nullptr, 0.5, 1.0, &box, setup, buf, &ctx, levels.list), ERR_OK);
    SbuffFree(&buf);
    TraceListNode_t* traces = levels.list->traces;
    ASSERT_NE(traces, nullptr) << r.name;
    ASSERT_EQ(TahScanOrientTraces(0, kCornerTol, positions, context, traces), ERR_OK);
    auto nearest = [&] {
      double least = HUGE_VAL;
      const TraceListNode_t* n = traces;
      do {
        const RingNode_t* v = n->trace->nodes;
        do {
          const Vec3_t a = TraceVertexPos(TraceNodeVertex(v));
          const Vec3_t b = TraceVertexPos(TraceNodeVertex(RingNodeNext(v)));
          for (size_t k = 0; k < column.size(); ++k)
            least = std::min(least, proving::SegmentSegmentDistance({a.x, a.y}, {b.x, b.y}, column[k],
                                                                     column[(k + 1) % column.size()]));
          v = RingNodeNext(v);
        } while (v != n->trace->nodes);
        n = TraceListNext(n);
      } while (n != traces);
      return least;
    };
    ASSERT_EQ(TahScanRefineCurves(spacing, 0, 0, positions, context, traces), ERR_OK) << r.name;
    EXPECT_GE(nearest(), kRadius - kCornerTol / 2) << r.name;
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
  }
}

// Contours that must stay as they are: the corner arc walked with the
// block on its left, a straight run, chords longer than 2 sqrt(2) cells (a
// straight run whose points were dropped), a curve where the probe finds no
// level (over the block's top), an arc's own segments.
TEST(TahScanRefineCurves, OnlyChordsCurvingRoundTheMaterialAreSplit) {
  PocketScene s;
  const double cell = 0.5;
  // The tool's centre round the corner (15, 15) at 10-degree steps: chords
  // of 0.35 sagging 0.004, more than a quarter of the tolerance.
  std::vector<Vec3_t> arc;
  for (int k = 0; k <= 9; ++k) {
    const double a = -M_PI / 2 + M_PI / 2 * k / 9;
    arc.push_back({kBlockHalf + kFlatRadius * std::cos(a + M_PI / 2), kBlockHalf + kFlatRadius * std::sin(a + M_PI / 2), 0});
  }
  // Walked clockwise round the block: the block on the right.
  std::vector<Vec3_t> clockwise(arc.rbegin(), arc.rend());
  std::vector<Vec3_t> coarse;
  for (int k = 0; k <= 2; ++k) {
    const double a = M_PI / 4 * k;
    coarse.push_back({kBlockHalf + 2 * kFlatRadius * std::cos(a), kBlockHalf + 2 * kFlatRadius * std::sin(a), 0});
  }
  std::reverse(coarse.begin(), coarse.end());
  auto open = [](const std::vector<Vec3_t>& pts, double z) {
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    for (const Vec3_t& p : pts) {
      TraceVertex_t v{};
      v.x = p.x;
      v.y = p.y;
      v.z = z;
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    return t;
  };
  struct Row {
    const char* name;
    std::vector<Vec3_t> pts;
    double z;
    bool split;
  };
  const std::vector<Row> rows = {
      {"the arc with the block on its right", clockwise, 3.0, true},
      {"the arc with the block on its left", arc, 3.0, false},
      {"a straight run beside the block", {{17, -10, 0}, {17, -9.5, 0}, {17, -9, 0}, {17, -8.5, 0}}, 3.0, false},
      {"chords longer than 2 sqrt(2) cells", coarse, 3.0, false},
      {"no level crossed over the block's top", clockwise, kPocketTop + 1, false},
  };
  for (const Row& r : rows) {
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(open(r.pts, r.z), &list), ERR_OK);
    const int before = RingCount(list->trace);
    ASSERT_EQ(TahScanRefineCurves(cell, 0, 0, s.positions, s.context, list), ERR_OK) << r.name;
    EXPECT_EQ(RingCount(list->trace) > before, r.split) << r.name;
    TraceFreeList(&list);
  }
  // The arc as an arc segment (its arc point flagged): nothing to split.
  Trace_t* t = open({clockwise.front(), clockwise[4], clockwise.back()}, 3.0);
  TraceNodeVertex(RingNodeNext(t->nodes))->flags |= TRACE_VF_ARC;
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
  ASSERT_EQ(TahScanRefineCurves(cell, 0, 0, s.positions, s.context, list), ERR_OK);
  EXPECT_EQ(RingCount(list->trace), 3);
  TraceFreeList(&list);
}

// The only chord of the arc round the block's corner (15, 15) between a
// tip and a restored corner: it comes from a left turn and runs straight
// on past its end, so nothing beside it turns right, yet it sags 0.03 into
// the block's reach (a cell of 0.5 across a tool of radius 2). Lone chords
// taken, it is split and no chord comes nearer the corner than the radius
// less half the tolerance; a straight run and the arc walked with the
// block on its left still keep their points. Without the option the lone
// chord stays (the refinement of the other level builders is unchanged).
TEST(TahScanRefineCurves, LoneChordsOfAnArcAreSplitWhenAsked) {
  PocketScene s;
  const double cell = 0.5;
  auto onArc = [](double degrees) {
    const double a = degrees * M_PI / 180;
    return Vec3_t{kBlockHalf + kFlatRadius * std::cos(a), kBlockHalf + kFlatRadius * std::sin(a), 0};
  };
  // From 60 to 40 degrees round the corner: clockwise, the block on the
  // right. Before it a left turn, after it the chord's line turned a
  // degree to the left (a corner restored where the chord's line meets the
  // next edge's).
  const Vec3_t A = onArc(60), B = onArc(40);
  const double heading = std::atan2(B.y - A.y, B.x - A.x) + M_PI / 180;
  const Vec3_t before{A.x - 0.1, A.y + 1.0, 0};
  const Vec3_t after{B.x + 0.5 * std::cos(heading), B.y + 0.5 * std::sin(heading), 0};
  const std::vector<Vec3_t> lone = {before, A, B, after};
  std::vector<Vec3_t> leftSide(lone.rbegin(), lone.rend());
  auto open = [](const std::vector<Vec3_t>& pts) {
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    for (const Vec3_t& p : pts) {
      TraceVertex_t v{};
      v.x = p.x;
      v.y = p.y;
      v.z = 3.0;
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    return t;
  };
  // The least distance of the trace's chords from the corner.
  auto nearest = [](const Trace_t* t) {
    double least = HUGE_VAL;
    const RingNode_t* n = t->nodes;
    while (n != RingLastNode(t)) {
      const Vec3_t a = TraceVertexPos(TraceNodeVertex(n));
      const Vec3_t b = TraceVertexPos(TraceNodeVertex(RingNodeNext(n)));
      least = std::min(least, proving::SegmentSegmentDistance({a.x, a.y}, {b.x, b.y}, {kBlockHalf, kBlockHalf},
                                                               {kBlockHalf, kBlockHalf}));
      n = RingNodeNext(n);
    }
    return least;
  };
  struct Row {
    const char* name;
    std::vector<Vec3_t> pts;
    int32_t options;
    bool split;
  };
  const std::vector<Row> rows = {
      {"the lone chord, lone chords taken", lone, kTahScanCurveLoneChords, true},
      {"the lone chord without the option", lone, 0, false},
      {"the lone chord with the block on its left", leftSide, kTahScanCurveLoneChords, false},
      {"a straight run beside the block", {{17, -10, 0}, {17, -9.5, 0}, {17, -9, 0}, {17, -8.5, 0}},
       kTahScanCurveLoneChords, false},
  };
  for (const Row& r : rows) {
    TraceListNode_t* list = nullptr;
    ASSERT_EQ(TraceListAppend(open(r.pts), &list), ERR_OK);
    const int count = RingCount(list->trace);
    ASSERT_EQ(TahScanRefineCurves(cell, 1, r.options, s.positions, s.context, list), ERR_OK) << r.name;
    EXPECT_EQ(RingCount(list->trace) > count, r.split) << r.name;
    if (r.split) {
      EXPECT_GE(nearest(list->trace), kFlatRadius - kCornerTol / 2) << r.name;
    }
    TraceFreeList(&list);
  }
}

TEST(TahScanRefineCurves, MissingTracesOrContextAreBadArguments) {
  PocketScene s;
  EXPECT_EQ(TahScanRefineCurves(0.5, 0, 0, s.positions, s.context, nullptr), ERR_BAD_ARG);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(Polygon(ChamferedSquare(kInset, 0.15), 2.0), &list), ERR_OK);
  EXPECT_EQ(TahScanRefineCurves(0.5, 0, 0, s.positions, nullptr, list), ERR_BAD_ARG);
  EXPECT_EQ(TahScanRefineCurve(0.5, 0, s.positions, s.context, nullptr), ERR_BAD_ARG);
  TraceFreeList(&list);
}


// A level's regions kept within the level above's: the region above is a
// square pocket 10 across round a square island 2 across; each case's
// region below has one vertex a little off where the level above has it,
// which moves onto that region's boundary or stays.
struct KeepWithinCase {
  const char* name;
  std::vector<Vec3_t> lower;  // an outer, counter-clockwise
  std::vector<Vec3_t> hole;   // its island's outline, clockwise; empty for none
  int32_t cornersOnly;
  int32_t wantMoved;
  Vec3_t probe;  // the vertex watched ...
  Vec3_t want;   // ... and where it stands afterwards
};

std::vector<Vec3_t> KeepSquare(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

TEST(TahScanKeepWithinLevelAbove, VerticesPastTheLevelAboveMoveOntoItsBoundary) {
  constexpr double kReach = 0.02;
  const std::vector<Vec3_t> island = {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {6, 4, 0}};
  const KeepWithinCase cases[] = {
      // A tip the grid crossed 0.0075 past the corner the level above found.
      {"corner past the corner above", {{0, 0, 0}, {10, 0, 0}, {10.0053, 10.0053, 0}, {0, 10, 0}}, island, 1, 1,
       {10.0053, 10.0053, 0}, {10, 10, 0}},
      // The same beside a wall: only with every vertex asked for.
      {"edge past the wall, corners only", {{0, 0, 0}, {10, 0, 0}, {10.005, 5, 0}, {10, 10, 0}, {0, 10, 0}}, island,
       1, 0, {10.005, 5, 0}, {10.005, 5, 0}},
      {"edge past the wall", {{0, 0, 0}, {10, 0, 0}, {10.005, 5, 0}, {10, 10, 0}, {0, 10, 0}}, island, 0, 1,
       {10.005, 5, 0}, {10, 5, 0}},
      // Nearer the island than the level above: into its outline.
      {"nearer the island", KeepSquare(0, 0, 10, 10), {{4, 4, 0}, {4, 6, 0}, {6, 6, 0}, {5.995, 5, 0}, {6, 4, 0}}, 0,
       1, {5.995, 5, 0}, {6, 5, 0}},
      // Farther out than the reach: another region's, left.
      {"beyond the reach", {{0, 0, 0}, {10, 0, 0}, {10.05, 10.05, 0}, {0, 10, 0}}, island, 0, 0,
       {10.05, 10.05, 0}, {10.05, 10.05, 0}},
  };
  for (const KeepWithinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListNode_t* above = nullptr;
    ASSERT_EQ(TraceListAppend(Polygon(KeepSquare(0, 0, 10, 10), 1.0), &above), ERR_OK);
    ASSERT_EQ(TraceListAppend(Polygon(island, 1.0), &above), ERR_OK);
    TraceListNode_t* below = nullptr;
    ASSERT_EQ(TraceListAppend(Polygon(c.lower, 0.0), &below), ERR_OK);
    if (!c.hole.empty()) {
      ASSERT_EQ(TraceListAppend(Polygon(c.hole, 0.0), &below), ERR_OK);
    }
    int32_t moved = -1;
    EXPECT_EQ(TahScanKeepWithinLevelAbove(kReach, c.cornersOnly, above, below, &moved), ERR_OK);
    EXPECT_EQ(moved, c.wantMoved);
    // The watched vertex is where the case wants it, and no vertex was
    // lost or lowered.
    double nearest = HUGE_VAL;
    int count = 0;
    const TraceListNode_t* n = below;
    do {
      const RingNode_t* v = n->trace->nodes;
      do {
        const Vec3_t q = TraceVertexPos(TraceNodeVertex(v));
        nearest = std::min(nearest, std::hypot(q.x - c.want.x, q.y - c.want.y));
        EXPECT_EQ(q.z, 0.0);
        ++count;
        v = RingNodeNext(v);
      } while (v != n->trace->nodes);
      n = TraceListNext(n);
    } while (n != below);
    EXPECT_LT(nearest, 1e-12) << "no vertex at (" << c.want.x << ", " << c.want.y << ")";
    EXPECT_EQ(count, static_cast<int>(c.lower.size() + c.hole.size()) + (c.hole.empty() ? 1 : 2));
    TraceFreeList(&below);
    TraceFreeList(&above);
  }
}

// A level whose contour wanders a little either side of the level above's
// contour: the vertices outside it move onto its nearest point, those
// inside stay, as measured against every segment of the level above. The
// level above has a few segments (measured one by one) or many (filed in
// a grid and asked ring by ring), round or toothed.
TEST(TahScanKeepWithinLevelAbove, VerticesOutsideMoveToTheNearestPointOfEverySegmentAbove) {
  constexpr double kReach = 0.02;
  struct Row {
    const char* name;
    int n;         // vertices of the contour above
    bool toothed;  // its radius alternating every four vertices
  };
  const Row rows[] = {{"hexagon", 6, false}, {"round, 400", 400, false}, {"toothed, 2000", 2000, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Vec3_t> up, low;
    for (int k = 0; k < r.n; ++k) {
      const double a = 2 * M_PI * k / r.n;
      const double rad = r.toothed && k % 8 >= 4 ? 49.0 : 50.0;
      up.push_back({rad * std::cos(a), rad * std::sin(a), 0});
    }
    // The contour below: three vertices between each two above, off the
    // segment by up to 0.015 either way.
    for (int k = 0; k < r.n; ++k) {
      const Vec3_t& a = up[static_cast<size_t>(k)];
      const Vec3_t& b = up[static_cast<size_t>((k + 1) % r.n)];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      const Vec3_t out{(b.y - a.y) / len, -(b.x - a.x) / len, 0};  // right of a counter-clockwise outline
      for (int j = 1; j <= 3; ++j) {
        const double t = j / 4.0, off = 0.015 * std::sin(1.3 * (4 * k + j));
        low.push_back({a.x + t * (b.x - a.x) + off * out.x, a.y + t * (b.y - a.y) + off * out.y, 0});
      }
    }
    // Where each vertex should stand: the nearest point of the contour
    // above when that lies within the reach and the vertex outside.
    std::vector<Vec3_t> want = low;
    int wantMoved = 0;
    for (Vec3_t& p : want) {
      double best = kReach;
      Vec3_t foot{};
      bool near = false, inside = false;
      const int n = r.n;
      auto left = [&](int k, const Vec3_t& q) {
        const Vec3_t& a = up[static_cast<size_t>((k % n + n) % n)];
        const Vec3_t& b = up[static_cast<size_t>(((k + 1) % n + n) % n)];
        return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x) >= 0.0;
      };
      for (int k = 0; k < n; ++k) {
        const Vec3_t& a = up[static_cast<size_t>(k)];
        const Vec3_t& b = up[static_cast<size_t>((k + 1) % n)];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const Vec3_t f{a.x + dx * t, a.y + dy * t, 0};
        const double d = std::hypot(f.x - p.x, f.y - p.y);
        if (d > best || (d == best && near)) continue;  // the first of equally near ones
        best = d;
        foot = f;
        near = true;
        if (t > 0.0 && t < 1.0) {
          inside = left(k, p);
        } else {
          // At a vertex: inside both sides of a convex one, either of a
          // reflex one.
          const int in = t <= 0.0 ? k - 1 : k;
          const Vec3_t& u = up[static_cast<size_t>((in % n + n) % n)];
          const Vec3_t& w = up[static_cast<size_t>(((in + 1) % n + n) % n)];
          const Vec3_t& c = up[static_cast<size_t>(((in + 2) % n + n) % n)];
          const bool convex = (w.x - u.x) * (c.y - w.y) - (w.y - u.y) * (c.x - w.x) >= 0.0;
          inside = convex ? left(in, p) && left(in + 1, p) : left(in, p) || left(in + 1, p);
        }
      }
      if (near && !inside && best > kTahScanCornerMinOffset) {
        p = foot;
        ++wantMoved;
      }
    }
    ASSERT_GT(wantMoved, 0);
    ASSERT_LT(wantMoved, static_cast<int>(low.size()));
    TraceListNode_t* above = nullptr;
    ASSERT_EQ(TraceListAppend(Polygon(up, 1.0), &above), ERR_OK);
    TraceListNode_t* below = nullptr;
    ASSERT_EQ(TraceListAppend(Polygon(low, 0.0), &below), ERR_OK);
    int32_t moved = -1;
    EXPECT_EQ(TahScanKeepWithinLevelAbove(kReach, 0, above, below, &moved), ERR_OK);
    // The trace repeats its first vertex at its end, which moves with it.
    const bool firstMoves = want.front().x != low.front().x || want.front().y != low.front().y;
    EXPECT_EQ(moved, wantMoved + (firstMoves ? 1 : 0));
    const RingNode_t* v = below->trace->nodes;
    for (size_t k = 0; k < want.size(); ++k) {
      const Vec3_t q = TraceVertexPos(TraceNodeVertex(v));
      EXPECT_NEAR(q.x, want[k].x, 1e-12) << k;
      EXPECT_NEAR(q.y, want[k].y, 1e-12) << k;
      v = RingNodeNext(v);
    }
    TraceFreeList(&below);
    TraceFreeList(&above);
  }
}

TEST(TahScanKeepWithinLevelAbove, ARegionTheLevelAboveLacksIsLeft) {
  // A pocket of tool centres the level above has no region for, a hair
  // outside its wall: no vertex of it lies inside, nothing moves.
  TraceListNode_t* above = nullptr;
  ASSERT_EQ(TraceListAppend(Polygon(KeepSquare(0, 0, 10, 10), 1.0), &above), ERR_OK);
  TraceListNode_t* below = nullptr;
  ASSERT_EQ(TraceListAppend(Polygon(KeepSquare(10.002, 4, 10.012, 4.01), 0.0), &below), ERR_OK);
  int32_t moved = -1;
  EXPECT_EQ(TahScanKeepWithinLevelAbove(0.02, 0, above, below, &moved), ERR_OK);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(TahScanKeepWithinLevelAbove(0.0, 0, above, below, &moved), ERR_BAD_ARG);
  TraceFreeList(&below);
  TraceFreeList(&above);
}

}  // namespace
