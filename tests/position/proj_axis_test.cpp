#include "position/ProjAxis.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "base/array.h"
#include "mesh/MeshGridFiling.h"
#include "position/internal/Grid4Ax.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_fixtures.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::AddTri;
using meshtest::GeomOf;
using meshtest::GeomPtr;
using meshtest::MeshPtr;
using meshtest::NewMesh;

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;
struct ContextDeleter {
  void operator()(ProjAxisContext_t* c) const { ProjAxisContextFree(&c); }
};
using ContextPtr = std::unique_ptr<ProjAxisContext_t, ContextDeleter>;
struct PolylineDeleter {
  void operator()(ProjAxisPolyline_t* p) const { ProjAxisPolylineFree(&p); }
};
using PolylinePtr = std::unique_ptr<ProjAxisPolyline_t, PolylineDeleter>;

constexpr double kRadius = 10.0;  // of the cylinder's corners
constexpr int kFacets = 48;
constexpr double kTol = 0.01;     // inside and outside tolerance
constexpr double kBall = 2.0;     // ball radius

double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double AxisDistance(const Vec3_t& p) { return std::hypot(p.y, p.z); }
double Sagitta() { return kRadius * (1.0 - std::cos(M_PI / kFacets)); }

// A closed cylinder round the X axis from x = -20 to 20: kFacets long
// facets of two triangles each and two end caps as fans round their centres.
GeomPtr Cylinder() {
  MeshPtr m = NewMesh(512);
  auto P = [](double x, int k) {
    const double a = 2 * M_PI * (k % kFacets) / kFacets;
    return Vec3_t{x, kRadius * std::cos(a), kRadius * std::sin(a)};
  };
  for (int k = 0; k < kFacets; ++k) {
    AddTri(m.get(), P(-20, k), P(20, k), P(20, k + 1));
    AddTri(m.get(), P(-20, k), P(20, k + 1), P(-20, k + 1));
    AddTri(m.get(), Vec3_t{20, 0, 0}, P(20, k + 1), P(20, k));
    AddTri(m.get(), Vec3_t{-20, 0, 0}, P(-20, k), P(-20, k + 1));
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return GeomOf(std::move(m));
}

MToolPtr Ball() {
  MillSize s;
  s.diameter = 2 * kBall;
  s.corner = kBall;
  return MakeMill(s);
}

SetupPtr SetupOver(Geom_t* part, int32_t mode) {
  ProjSetup_t* s = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, mode, kTol, kTol, 0.0, Ball().release(), part, &s), ERR_OK);
  return SetupPtr(s);
}

ErrorKind Collect(void* data, TposResult_t* position) {
  static_cast<std::vector<TposResult_t>*>(data)->push_back(*position);
  return ERR_OK;
}

const Vec3_t kAxisPoint{0, 0, 0}, kAxisX{1, 0, 0};

ContextPtr ContextOver(ProjSetup_t* setup, std::vector<TposResult_t>* out, int32_t mode = 0) {
  ProjAxisContext_t* c = nullptr;
  EXPECT_EQ(ProjAxisContextCreate(mode, &kAxisPoint, &kAxisX, setup, out, Collect, &c), ERR_OK);
  return ContextPtr(c);
}

TposResult_t At(const Vec3_t& p, const Vec3_t& d = {0, 0, 1}) {
  TposResult_t r;
  TposReset(&r);
  r.pathPoint = p;
  r.direction = d;
  return r;
}

Vec3_t OnCircle(double x, double radius, double degrees) {
  const double a = degrees * M_PI / 180;
  return Vec3_t{x, radius * std::cos(a), radius * std::sin(a)};
}

// Every valid tip of a ball dropped radially onto the facets lies between
// the facets' plane distance and the corner radius plus the ball's lift
// over a corner.
void ExpectOnCylinder(const TposResult_t& r) {
  const double d = AxisDistance(r.toolPosition);
  EXPECT_GE(d, kRadius - Sagitta() - 1e-9);
  EXPECT_LE(d, kRadius + Sagitta());
  EXPECT_NEAR(Dot(r.contactNormal, r.contactNormal), 1.0, 1e-9);
}

TEST(ProjAxisContext, WalkOverTheCylinderFollowsItsFacets) {
  GeomPtr part = Cylinder();
  SetupPtr setup = SetupOver(part.get(), PROJ_MODE_OBB);
  ASSERT_TRUE(setup);
  std::vector<TposResult_t> out;
  ContextPtr c = ContextOver(setup.get(), &out);
  ASSERT_TRUE(c);
  // Around the axis through 90 degrees at radius 14 and along it, both above
  // the part; and a chord that dips inside it.
  struct Row {
    const char* name;
    Vec3_t a, b;
  } rows[] = {{"round", OnCircle(-3, 14, 10), OnCircle(5, 14, 100)},
              {"along", OnCircle(-15, 14, 33), OnCircle(15, 14, 33)},
              {"chord", OnCircle(2, 12, -40), OnCircle(2, 12, 60)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    out.clear();
    ASSERT_EQ(ProjAxisContextSetSegment(&row.a, nullptr, &row.b, nullptr, c.get()), ERR_OK);
    ASSERT_EQ(ProjAxisContextProject(c.get()), ERR_OK);
    ASSERT_GE(out.size(), 2u);
    const Vec3_t d{row.b.x - row.a.x, row.b.y - row.a.y, row.b.z - row.a.z};
    double last = -1e-12;
    int valid = 0;
    for (const TposResult_t& r : out) {
      const Vec3_t v{r.pathPoint.x - row.a.x, r.pathPoint.y - row.a.y, r.pathPoint.z - row.a.z};
      const double along = Dot(v, d) / Dot(d, d);
      EXPECT_GE(along, last - 1e-12);
      last = along;
      ASSERT_TRUE(TposIsValid(&r));
      ++valid;
      ExpectOnCylinder(r);
      // The radial tool axis: tip, path point and axis in one plane.
      Vec3_t radial;
      ProjAxisRadial(c.get(), &r.pathPoint, nullptr, &radial);
      EXPECT_NEAR(Dot(r.direction, radial), 1.0, 1e-12);
      EXPECT_NEAR(r.toolPosition.x, r.pathPoint.x, 1e-9);
    }
    const double L = std::sqrt(Dot(d, d));
    const double step = std::min(MToolWalkStep(setup->tool), L / 2);
    if (std::string(row.name) == "along") {
      // Straight facet: nothing to refine beyond the steps.
      EXPECT_LE(out.size(), static_cast<size_t>(std::ceil(L / step)) + 1);
    } else {
      // The facets turn under the segment: the walk refines between steps.
      EXPECT_GT(out.size(), static_cast<size_t>(std::ceil(L / step)) + 1);
    }
    // Between two emitted positions the part stays within the tolerance of
    // their chord (radially): checked at the midpoints.
    for (size_t i = 1; i < out.size(); ++i) {
      TposResult_t m = At(Vec3_t{(out[i - 1].pathPoint.x + out[i].pathPoint.x) / 2,
                                 (out[i - 1].pathPoint.y + out[i].pathPoint.y) / 2,
                                 (out[i - 1].pathPoint.z + out[i].pathPoint.z) / 2});
      ASSERT_EQ(ProjAxisPosition(c.get(), &m), ERR_OK);
      ASSERT_TRUE(TposIsValid(&m));
      const double r = (AxisDistance(out[i - 1].toolPosition) + AxisDistance(out[i].toolPosition)) / 2;
      EXPECT_LE(std::fabs(AxisDistance(m.toolPosition) - r), 2 * kTol + 1e-9) << "at " << i;
    }
  }
}

TEST(ProjAxisContext, AxisModeOneKeepsTheCallersDirection) {
  GeomPtr part = Cylinder();
  SetupPtr setup = SetupOver(part.get(), PROJ_MODE_OBB);
  std::vector<TposResult_t> out;
  ContextPtr c = ContextOver(setup.get(), &out, 1);
  // Straight down onto the top of the cylinder off its crest: the caller's
  // vertical axis, not the radial one.
  TposResult_t r = At(Vec3_t{3, 4, 30}, Vec3_t{0, 0, 1});
  ASSERT_EQ(ProjAxisPosition(c.get(), &r), ERR_OK);
  ASSERT_TRUE(TposIsValid(&r));
  EXPECT_EQ(r.direction.z, 1.0);
  EXPECT_NEAR(r.toolPosition.x, 3.0, 1e-9);
  EXPECT_NEAR(r.toolPosition.y, 4.0, 1e-9);
  // A ball on the faceted top near y = 4: its centre kBall off the facet.
  EXPECT_GT(r.toolPosition.z, std::sqrt(kRadius * kRadius - 16.0) - 0.3);
  EXPECT_LT(r.toolPosition.z, std::sqrt(kRadius * kRadius - 16.0) + 0.3);
}

TEST(ProjAxisContext, EdgeCases) {
  GeomPtr part = Cylinder();
  SetupPtr setup = SetupOver(part.get(), PROJ_MODE_OBB);
  std::vector<TposResult_t> out;
  ContextPtr c = ContextOver(setup.get(), &out);
  // On the rotary axis the direction is (0, 0, 1).
  TposResult_t onAxis = At(Vec3_t{4, 0, 0}, Vec3_t{1, 0, 0});
  ASSERT_EQ(ProjAxisPosition(c.get(), &onAxis), ERR_OK);
  EXPECT_EQ(onAxis.direction.x, 0.0);
  EXPECT_EQ(onAxis.direction.z, 1.0);
  EXPECT_TRUE(TposIsValid(&onAxis));
  EXPECT_NEAR(onAxis.toolPosition.z, kRadius, 1e-9);  // on the top ridge of the facets

  // A line that misses the bounding sphere: not valid, an ordinary status.
  ContextPtr free = ContextOver(setup.get(), &out, 1);
  TposResult_t miss = At(Vec3_t{0, 200, 200}, Vec3_t{1, 0, 0});
  miss.flags = TPOS_F_VALID;
  miss.status = TPOS_STATUS_STEP_AFTER;
  ASSERT_EQ(ProjAxisPosition(free.get(), &miss), ERR_OK);
  EXPECT_FALSE(TposIsValid(&miss));
  EXPECT_EQ(miss.status, TPOS_STATUS_POINT);

  // Refusals.
  ProjAxisContext_t* none = nullptr;
  const Vec3_t zero{0, 0, 0}, nan{std::nan(""), 0, 1};
  EXPECT_EQ(ProjAxisContextCreate(0, &kAxisPoint, &zero, setup.get(), &out, Collect, &none), ERR_BAD_ARG);
  EXPECT_EQ(ProjAxisContextCreate(0, &kAxisPoint, &nan, setup.get(), &out, Collect, &none), ERR_BAD_ARG);
  EXPECT_EQ(ProjAxisContextCreate(0, &kAxisPoint, &kAxisX, nullptr, &out, Collect, &none), ERR_BAD_ARG);
  EXPECT_EQ(none, nullptr);
  const Vec3_t a{0, 0, 12};
  EXPECT_EQ(ProjAxisContextSetSegment(&a, nullptr, &a, nullptr, nullptr), ERR_BAD_ARG);
  // A non-radial caller's axis of zero length is refused, not dropped.
  TposResult_t flat = At(Vec3_t{0, 0, 12}, zero);
  EXPECT_EQ(ProjAxisPosition(free.get(), &flat), ERR_BAD_ARG);
  // The grid drops need triangle lists: a grid set-up files offset pieces.
  SetupPtr gridSetup = SetupOver(part.get(), PROJ_MODE_GRID);
  ASSERT_TRUE(gridSetup && gridSetup->grid);
  ContextPtr g = ContextOver(gridSetup.get(), &out);
  TposResult_t r = At(Vec3_t{0, 0, 12});
  EXPECT_EQ(ProjAxisPositionInGrid(g.get(), &r), ERR_BAD_ARG);
  EXPECT_EQ(ProjAxisPositionInRotaryGrid(g.get(), &r), ERR_BAD_ARG);  // no rotary grid yet
  EXPECT_EQ(ProjAxisPosition(g.get(), &r), gridSetup->boxModel != nullptr ? ERR_OK : ERR_BAD_ARG);
}

TEST(ProjAxisContext, GridDropsAgreeWithTheBoxModelDrop) {
  GeomPtr part = Cylinder();
  SetupPtr setup = SetupOver(part.get(), PROJ_MODE_OBB);
  std::vector<TposResult_t> out;
  ContextPtr c = ContextOver(setup.get(), &out);
  // A set-up whose grid holds the part's triangles.
  SetupPtr gridSetup = SetupOver(part.get(), PROJ_MODE_OBB);
  ASSERT_EQ(GridUpdate(MESH_GRID_TRIANGLES, part.get(), &part->box, 3.0, &gridSetup->grid), ERR_OK);
  ContextPtr g = ContextOver(gridSetup.get(), &out);
  // The rotary grid of a segment along the axis, filled with every triangle.
  const Vec3_t a = OnCircle(-12, 13, 70), b = OnCircle(12, 13, 70);
  TposResult_t ra = At(a), rb = At(b);
  ASSERT_EQ(ProjRotarySetSegment(&ra, &rb, g.get()), ERR_OK);
  ASSERT_NE(g->rotaryGrid, nullptr);
  DArrayPtr_t* all = nullptr;
  ASSERT_EQ(DArrayPtrCreate(256, &all), ERR_OK);
  Mesh_t* m = meshtest::FirstMesh(part.get());
  for (int32_t i = 0; i < m->triangleCount; ++i) ASSERT_EQ(DArrayPtrAppend(&m->triangles[i], all), ERR_OK);
  ASSERT_EQ(Grid4AxAddTriangles(&g->frame, all, g->rotaryGrid), ERR_OK);
  DArrayPtrFree(all);
  for (int k = 0; k <= 24; ++k) {
    const double x = -12 + k;
    TposResult_t box = At(OnCircle(x, 13, 70 + 0.3 * k)), grid = box, rotary = box;
    SCOPED_TRACE(x);
    ASSERT_EQ(ProjAxisPosition(c.get(), &box), ERR_OK);
    ASSERT_EQ(ProjAxisPositionInGrid(g.get(), &grid), ERR_OK);
    ASSERT_EQ(ProjAxisPositionInRotaryGrid(g.get(), &rotary), ERR_OK);
    ASSERT_TRUE(TposIsValid(&box));
    for (const TposResult_t* r : {&grid, &rotary}) {
      ASSERT_TRUE(TposIsValid(r));
      EXPECT_NEAR(r->toolPosition.x, box.toolPosition.x, 1e-9);
      EXPECT_NEAR(r->toolPosition.y, box.toolPosition.y, 1e-9);
      EXPECT_NEAR(r->toolPosition.z, box.toolPosition.z, 1e-9);
    }
  }
}

// A source over a list of path points (directions radial or given).
struct Points {
  std::vector<TposResult_t> records;
  size_t next = 0;
};
int FromPoints(void* data, TposResult_t* record) {
  auto* p = static_cast<Points*>(data);
  if (p->next >= p->records.size()) return 0;
  record->pathPoint = p->records[p->next].pathPoint;
  record->direction = p->records[p->next].direction;
  ++p->next;
  return 1;
}

struct CancelAfter final : CProgressMonitor {
  int left;
  explicit CancelAfter(int n) : left(n) {}
  int IsCancelled() override { return left-- <= 0 ? 1 : 0; }
};

TEST(ProjAxisPolyline, PointByPointAndWalkedAgree) {
  GeomPtr part = Cylinder();
  SetupPtr setup = SetupOver(part.get(), PROJ_MODE_OBB);
  Points src;
  for (int k = 0; k <= 12; ++k) src.records.push_back(At(OnCircle(-10 + k, 13, 15 * k)));
  src.records.insert(src.records.begin() + 5, src.records[4]);  // a repeated point
  std::vector<TposResult_t> points, walked;
  ProjAxisPolyline_t* raw = nullptr;
  ASSERT_EQ(ProjAxisPolylineCreate(0, &kAxisPoint, &kAxisX, setup.get(), &src, FromPoints, &points, Collect, &raw),
            ERR_OK);
  PolylinePtr poly(raw);
  ASSERT_EQ(ProjAxisPolylineSetSource(123.0, &src, FromPoints, poly.get()), ERR_OK);
  EXPECT_EQ(poly->context->storedLength, 123.0);
  ASSERT_EQ(ProjAxisPolylinePositionPoints(nullptr, poly.get()), ERR_OK);
  ASSERT_EQ(points.size(), 13u);  // the repeated point skipped
  for (const TposResult_t& r : points) {
    ASSERT_TRUE(TposIsValid(&r));
    ExpectOnCylinder(r);
  }
  src.next = 0;
  poly->sinkData = &walked;
  ASSERT_EQ(ProjAxisPolylineRun(nullptr, poly.get()), ERR_OK);
  ASSERT_GT(walked.size(), points.size());
  // The walk passes through every source point with the same drop.
  size_t found = 0;
  for (const TposResult_t& p : points) {
    for (const TposResult_t& w : walked) {
      if (std::fabs(w.pathPoint.x - p.pathPoint.x) + std::fabs(w.pathPoint.y - p.pathPoint.y) +
              std::fabs(w.pathPoint.z - p.pathPoint.z) < 1e-12) {
        ++found;
        EXPECT_NEAR(w.toolPosition.x, p.toolPosition.x, 1e-9);
        EXPECT_NEAR(w.toolPosition.y, p.toolPosition.y, 1e-9);
        EXPECT_NEAR(w.toolPosition.z, p.toolPosition.z, 1e-9);
        break;
      }
    }
  }
  EXPECT_EQ(found, points.size());
  for (const TposResult_t& r : walked) {
    ASSERT_TRUE(TposIsValid(&r));
    ExpectOnCylinder(r);
  }
  // A monitor that cancels ends both runs.
  struct Row {
    const char* name;
    bool walk;
  } rows[] = {{"points", false}, {"walk", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    src.next = 0;
    CancelAfter cancel(3);
    const ErrorKind rc = row.walk ? ProjAxisPolylineRun(&cancel, poly.get())
                                  : ProjAxisPolylinePositionPoints(&cancel, poly.get());
    EXPECT_EQ(rc, ERR_CANCELLED);
    EXPECT_EQ(rc, -20);
  }
  // A source that delivers nothing projects nothing.
  Points empty;
  walked.clear();
  ASSERT_EQ(ProjAxisPolylineSetSource(0, &empty, FromPoints, poly.get()), ERR_OK);
  EXPECT_EQ(ProjAxisPolylinePositionPoints(nullptr, poly.get()), ERR_OK);
  EXPECT_EQ(ProjAxisPolylineRun(nullptr, poly.get()), ERR_OK);
  EXPECT_TRUE(walked.empty());
}

TEST(ProjRotary, UnwrapAgreesWithTheRadialDrop) {
  GeomPtr part = Cylinder();
  SetupPtr setup = SetupOver(part.get(), PROJ_MODE_OBB);
  std::vector<TposResult_t> direct;
  ContextPtr c = ContextOver(setup.get(), &direct);
  struct Row {
    const char* name;
    double angle;
    const double* step;
  };
  static const double kStep = 1.5;
  const Row rows[] = {{"adaptive", 37.0, nullptr}, {"fixed step", 200.0, &kStep}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Points src;
    src.records = {At(OnCircle(-15, 13, row.angle)), At(OnCircle(15, 13, row.angle))};
    std::vector<TposResult_t> out;
    ProjAxisPolyline_t* raw = nullptr;
    ASSERT_EQ(ProjAxisPolylineCreate(0, &kAxisPoint, &kAxisX, setup.get(), &src, FromPoints, &out, Collect, &raw),
              ERR_OK);
    PolylinePtr poly(raw);
    ASSERT_EQ(ProjRotaryProjectSegment(nullptr, row.step, poly.get()), ERR_OK);
    ASSERT_GE(out.size(), 2u);
    if (row.step != nullptr) {
      EXPECT_EQ(out.size(), static_cast<size_t>(std::ceil(30.0 / kStep)) + 1);
    }
    Vec3_t radial;
    ProjAxisRadial(c.get(), &src.records[0].pathPoint, nullptr, &radial);
    double last = -DBL_MAX;
    for (const TposResult_t& r : out) {
      ASSERT_TRUE(TposIsValid(&r));
      ExpectOnCylinder(r);
      EXPECT_NEAR(Dot(r.direction, radial), 1.0, 1e-12);
      EXPECT_GE(r.toolPosition.x, last - 1e-12);
      last = r.toolPosition.x;
      // The radial drop at the same point of the segment.
      TposResult_t d = At(OnCircle(r.toolPosition.x, 13, row.angle));
      ASSERT_EQ(ProjAxisPosition(c.get(), &d), ERR_OK);
      ASSERT_TRUE(TposIsValid(&d));
      EXPECT_NEAR(AxisDistance(r.toolPosition), AxisDistance(d.toolPosition), 1e-6);
      EXPECT_NEAR(r.toolPosition.y, d.toolPosition.y, 1e-6);
      EXPECT_NEAR(r.toolPosition.z, d.toolPosition.z, 1e-6);
    }
  }
  // Ends that coincide project nothing; a cancel before the projection.
  Points same;
  same.records = {At(OnCircle(0, 13, 5)), At(OnCircle(0, 13, 5))};
  std::vector<TposResult_t> out;
  ProjAxisPolyline_t* raw = nullptr;
  ASSERT_EQ(ProjAxisPolylineCreate(0, &kAxisPoint, &kAxisX, setup.get(), &same, FromPoints, &out, Collect, &raw),
            ERR_OK);
  PolylinePtr poly(raw);
  EXPECT_EQ(ProjRotaryProjectSegment(nullptr, nullptr, poly.get()), ERR_OK);
  EXPECT_TRUE(out.empty());
  Points two;
  two.records = {At(OnCircle(-5, 13, 5)), At(OnCircle(5, 13, 5))};
  ASSERT_EQ(ProjAxisPolylineSetSource(0, &two, FromPoints, poly.get()), ERR_OK);
  CancelAfter cancel(0);
  EXPECT_EQ(ProjRotaryProjectSegment(&cancel, nullptr, poly.get()), ERR_CANCELLED);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(ProjRotaryProjectUnwrapped(nullptr, nullptr, nullptr, poly->context), ERR_EMPTY);
}

// ---- The walk's tool-axis tests ----

TposResult_t Pos(Vec3_t path, Vec3_t tip, Vec3_t contact, Vec3_t normal, Vec3_t dir = {0, 0, 1}) {
  TposResult_t r = At(path, dir);
  r.toolPosition = tip;
  r.contactPoint = contact;
  r.contactNormal = normal;
  r.flags = TPOS_F_VALID;
  return r;
}

TEST(ProjAxisNeedsSubdivision, Table) {
  GeomPtr part = Cylinder();
  SetupPtr setup = SetupOver(part.get(), PROJ_MODE_OBB);
  std::vector<TposResult_t> out;
  ContextPtr c = ContextOver(setup.get(), &out);
  const double tol = 0.1;
  const Vec3_t up{0, 0, 1};
  const double tiltedDot = 0.79, keptDot = 0.81;
  auto tilted = [](double dot) { return Vec3_t{std::sqrt(1 - dot * dot), 0, dot}; };
  // Positions above the axis (tool at radius 10), path points 1 apart along X.
  const TposResult_t P = Pos({0, 0, 12}, {0, 0, 10}, {0, 0, 10}, up);
  const TposResult_t N = Pos({2, 0, 12}, {2, 0, 10}, {2, 0, 10}, up);
  struct Row {
    const char* name;
    TposResult_t M;
    TposResult_t P, N;
    double step;
    int split, emit;
  };
  TposResult_t invalidM = Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, up);
  invalidM.flags = 0;
  TposResult_t pz = P, nz = N;
  // Path points apart only in z: 3D spacing counts.
  pz.pathPoint = Vec3_t{0, 0, 12}, nz.pathPoint = Vec3_t{0, 0, 16};
  const Row rows[] = {
      {"flat", Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, up), P, N, 10, 0, 0},
      {"far steps are not split", Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, up), P, N, 0.01, 0, 0},
      {"direction below 0.8", Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, up, tilted(tiltedDot)), P, N, 10, 1, 1},
      {"direction above 0.8", Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, up, tilted(keptDot)), P, N, 10, 0, 0},
      {"radius off by more than tol", Pos({1, 0, 12}, {1, 0, 10.11}, {1, 0, 10}, up), P, N, 10, 1, 1},
      {"radius off by less than tol", Pos({1, 0, 12}, {1, 0, 10.09}, {1, 0, 10.09}, up), P, N, 10, 0, 0},
      {"chord off by more than 2 tol", Pos({1, 0, 12}, {1, 0, 10}, {1, 0.21, 10}, up), P, N, 10, 1, 1},
      {"chord off by less than 2 tol", Pos({1, 0, 12}, {1, 0, 10}, {1, 0.19, 10}, up), P, N, 10, 0, 0},
      {"normals below 0.95", Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, tilted(0.94)), P, N, 10, 1, 1},
      {"normals above 0.95", Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, tilted(0.96)), P, N, 10, 0, 0},
      {"one invalid", invalidM, P, N, 10, 1, 0},
      {"spacing in 3D", Pos({0, 0, 14}, {0, 0, 10.5}, {0, 0, 10.5}, up), pz, nz, 10, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t split = -1, emit = -1;
    ASSERT_EQ(ProjAxisNeedsSubdivision(c.get(), tol, row.step, &row.P, &row.M, &row.N, 0.5, &split, &emit), ERR_OK);
    EXPECT_EQ(split, row.split);
    EXPECT_EQ(emit, row.emit);
  }
  // The 3-axis default splits the far step the tool-axis test ignores.
  int32_t split = 0, emit = 0;
  const TposResult_t M = Pos({1, 0, 12}, {1, 0, 10}, {1, 0, 10}, up);
  ASSERT_EQ(ProjNeedsSubdivision(nullptr, tol, 0.01, &P, &M, &N, 0.5, &split, &emit), ERR_OK);
  EXPECT_EQ(split, 1);
}

TEST(ProjAxisContactChanged, Table) {
  const Vec3_t up{0, 0, 1};
  struct Row {
    const char* name;
    TposResult_t a, b;
    int32_t axis, threeAxis;
  } rows[] = {
      // Two level contacts 0.001 apart in height: only the 3-axis test sees a step.
      {"level step", Pos({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, up), Pos({1, 0, 0}, {1, 0, 0.002}, {1, 0, 0.002}, up), 0, 1},
      {"same plane", Pos({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, up), Pos({1, 0, 0}, {1, 0, 0}, {1, 0, 0}, up), 0, 0},
      // Over a ridge the contact rolls on: not a change.
      {"ridge", Pos({0, 0, 0}, {}, {0, 0, 0}, {-0.6, 0, 0.8}), Pos({1, 0, 0}, {}, {1, 0, 0}, {0.6, 0, 0.8}), 0, 0},
      // Across a valley it jumps from one flank to the other.
      {"valley", Pos({0, 0, 0}, {}, {0, 0, 0}, {0.6, 0, 0.8}), Pos({1, 0, 0}, {}, {1, 0, 0}, {-0.6, 0, 0.8}), 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ProjAxisContactChanged(&row.a, &row.b) != 0, row.axis != 0);
    EXPECT_EQ(ProjContactChanged(&row.a, &row.b) != 0, row.threeAxis != 0);
  }
}

}  // namespace
