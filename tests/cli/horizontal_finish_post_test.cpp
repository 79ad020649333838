// Horizontal finishing end to end: the test part of tests/support/
// hfinish_part.h (a hemisphere of radius 20, a 45-degree cone and a raised
// pad on a plate) finished with a ball of radius 3, allowance 0, step-down
// 0.5 (1 under the sanitizers: half the levels, each built, posted and
// judged as in the optimised build): Horizontal Finish by the scan-line builder and by the height-buffer
// builder with the flats cleared, and Horizontal Finish Hill at a slope
// limit of 40 degrees without. Each document is written as CL text, posted
// with the LinuxCNC example definition, run through LinuxCNC's interpreter,
// and the interpreted moves (arcs at a tenth of the cell) are cut in program
// order into a Z-map of the box stock by the brute-force cutter of
// tests/support/zmap_reference.h, then judged as a machinist would, knowing
// the part in closed form:
// - no gouge beyond the tolerance measured normal to the surface: per node
//   (tol + e) / cos a vertically on slopes a up to 75 degrees, and every
//   feed move, sampled, keeps the ball's centre R - tol - e from the mesh;
// - on the steep nodes (30 to 75 degrees, clear of the concave edges and
//   the cone's apex) at most the scallop of the step-down on that slope
//   measured vertically, plus (tol + e) / cos a;
// - on the pad's top, cleared, at most the ball's scallop at the stepover;
// - no rapid removes material;
// - Hill: no feed move over a shallow node far from every steep one, and
//   the steep nodes of 45 degrees and more finished as above.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "simulation/CutSimSession.h"
#include "strategies/Path3AxisHorizontalFinish.h"
#include "surface/Geom.h"
#include "tests/support/cls_writer.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/hfinish_part.h"
#include "tests/support/judge_depth.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"

namespace {

namespace hp = hfinishpart;

constexpr double kHpTol = 0.01;
constexpr double kHpR = 3.0;
// The drivers' own work is most of this test's time under the sanitizers;
// every level is the same code over another height, so there the job takes
// half of them. The bounds follow the step-down.
double HpStepDown() { return testsupport::FullJudges() ? 0.5 : 1.0; }
constexpr double kHpStepover = 1.0;
constexpr double kHpCell = 0.5;
constexpr double kHpSpacing = 0.25;
constexpr double kHpChord = kHpCell / 10;
// The example definition writes four decimals.
constexpr double kHpE = 1e-4;
constexpr double kHpRemoves = 1e-6;
constexpr double kHpDeg = M_PI / 180.0;
constexpr double kHpHillLimit = 40.0;

// ---- The mesh's distance, for the normal gouge check ---------------------------------------

struct HpTri {
  Vec3_t a, b, c;
};

Vec3_t Sub(const Vec3_t& p, const Vec3_t& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
double Dot(const Vec3_t& p, const Vec3_t& q) { return p.x * q.x + p.y * q.y + p.z * q.z; }
Vec3_t Along(const Vec3_t& p, const Vec3_t& d, double t) { return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z}; }

// The closest point of the triangle to p (Ericson, Real-Time Collision
// Detection, 5.1.5), as its distance.
double PointTriangle(const Vec3_t& p, const HpTri& t) {
  const Vec3_t ab = Sub(t.b, t.a), ac = Sub(t.c, t.a), ap = Sub(p, t.a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  auto dist = [&](const Vec3_t& q) { return std::sqrt(Dot(Sub(p, q), Sub(p, q))); };
  if (d1 <= 0 && d2 <= 0) return dist(t.a);
  const Vec3_t bp = Sub(p, t.b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return dist(t.b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(Along(t.a, ab, d1 / (d1 - d3)));
  const Vec3_t cp = Sub(p, t.c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return dist(t.c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(Along(t.a, ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return dist(Along(t.b, Sub(t.c, t.b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  const double denom = 1.0 / (va + vb + vc);
  const Vec3_t q = Along(Along(t.a, ab, vb * denom), ac, vc * denom);
  return dist(q);
}

// The part's triangles in XY buckets, each with its box; the distance of a
// point to the mesh within a reach (beyond it: the reach).
struct HpMeshDistance {
  static constexpr double kBucket = 1.0;
  double x0 = -10, y0 = -10;
  int nx = 0, ny = 0;
  std::vector<HpTri> tris;
  std::vector<Box_t> boxes;
  std::vector<std::vector<int>> buckets;
  explicit HpMeshDistance(const Mesh_t* m) {
    nx = static_cast<int>((hp::kPlate.max[0] + 20) / kBucket) + 1;
    ny = static_cast<int>((hp::kPlate.max[1] + 20) / kBucket) + 1;
    buckets.resize(static_cast<size_t>(nx) * ny);
    for (int32_t f = 0; f < m->triangleCount; ++f) {
      MeshVertex_t* v[3] = {nullptr, nullptr, nullptr};
      EXPECT_EQ(MeshTriangleVertices(&m->triangles[f], v), ERR_OK);
      if (v[0] == nullptr || v[1] == nullptr || v[2] == nullptr) continue;
      auto at = [](const MeshVertex_t* q) { return Vec3_t{q->x, q->y, q->z}; };
      HpTri t{at(v[0]), at(v[1]), at(v[2])};
      Box_t b{{std::min({t.a.x, t.b.x, t.c.x}), std::min({t.a.y, t.b.y, t.c.y}), std::min({t.a.z, t.b.z, t.c.z})},
              {std::max({t.a.x, t.b.x, t.c.x}), std::max({t.a.y, t.b.y, t.c.y}), std::max({t.a.z, t.b.z, t.c.z})}};
      const int id = static_cast<int>(tris.size());
      tris.push_back(t);
      boxes.push_back(b);
      for (int i = Ix(b.min[0]); i <= Ix(b.max[0]); ++i)
        for (int j = Iy(b.min[1]); j <= Iy(b.max[1]); ++j) buckets[static_cast<size_t>(i) * ny + j].push_back(id);
    }
  }
  int Ix(double x) const { return std::clamp(static_cast<int>(std::floor((x - x0) / kBucket)), 0, nx - 1); }
  int Iy(double y) const { return std::clamp(static_cast<int>(std::floor((y - y0) / kBucket)), 0, ny - 1); }
  double Distance(const Vec3_t& p, double reach) const {
    double best = reach;
    for (int i = Ix(p.x - reach); i <= Ix(p.x + reach); ++i)
      for (int j = Iy(p.y - reach); j <= Iy(p.y + reach); ++j)
        for (int id : buckets[static_cast<size_t>(i) * ny + j]) {
          const Box_t& b = boxes[id];
          const double dx = std::max({b.min[0] - p.x, 0.0, p.x - b.max[0]});
          const double dy = std::max({b.min[1] - p.y, 0.0, p.y - b.max[1]});
          const double dz = std::max({b.min[2] - p.z, 0.0, p.z - b.max[2]});
          if (dx * dx + dy * dy + dz * dz >= best * best) continue;
          best = std::min(best, PointTriangle(p, tris[id]));
        }
    return best;
  }
};

// The distance to the solid the part's faces bound, in closed form: the
// half ball, the cone, the pad and the plate. Their meshes are inscribed (the
// vertices on the true faces, the facets inside), so the mesh lies inside
// this solid and a point's distance to the mesh is never less than this,
// less the rounding of the mesh's vertices to single precision.
constexpr double kHpVertexRounding = 1e-5;
double HpBoxDistance(const Box_t& b, const Vec3_t& p) {
  const double dx = std::max({b.min[0] - p.x, 0.0, p.x - b.max[0]});
  const double dy = std::max({b.min[1] - p.y, 0.0, p.y - b.max[1]});
  const double dz = std::max({b.min[2] - p.z, 0.0, p.z - b.max[2]});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double HpSegment2(double px, double pz, double ax, double az, double bx, double bz) {
  const double ux = bx - ax, uz = bz - az;
  const double t = std::clamp(((px - ax) * ux + (pz - az) * uz) / (ux * ux + uz * uz), 0.0, 1.0);
  return std::hypot(px - ax - t * ux, pz - az - t * uz);
}

double HpSolidDistance(const Vec3_t& p) {
  const double rh = std::hypot(p.x - hp::kHemiX, p.y - hp::kHemiY);
  const double hemi = p.z >= 0 ? std::max(0.0, std::hypot(rh, p.z) - hp::kHemiR)
                               : (rh <= hp::kHemiR ? -p.z : std::hypot(rh - hp::kHemiR, p.z));
  // The cone in its half plane (rho, z): the triangle (0, 0), (R, 0), (0, R).
  const double rc = std::hypot(p.x - hp::kConeX, p.y - hp::kConeY);
  double cone = 0.0;
  if (!(p.z >= 0 && rc + p.z <= hp::kConeR)) {
    cone = std::min({HpSegment2(rc, p.z, 0, 0, hp::kConeR, 0), HpSegment2(rc, p.z, hp::kConeR, 0, 0, hp::kConeR),
                     p.z >= 0 && p.z <= hp::kConeR ? rc : HpSegment2(rc, p.z, 0, 0, 0, hp::kConeR)});
  }
  return std::min({hemi, cone, HpBoxDistance(hp::kPad, p), HpBoxDistance(hp::kPlate, p)});
}

// ---- The job ---------------------------------------------------------------------------------------

enum HpDriver { HP_SCAN, HP_HEIGHT, HP_HILL };

struct HpJob {
  hp::HfpScene scene{kHpR, kHpTol, HpStepDown(), kHpStepover};
  ClsOperationFixture op;
  std::vector<posting_test::CanonMove> moves;
  bool interpreted = false;

  explicit HpJob(HpDriver driver) {
    MopGlobalParams_t& g = scene.global;
    g.stacking = 1;
    g.hillSlopeLimit = kHpHillLimit;
    g.radialWord = driver == HP_HILL ? 0 : 1;  // the clear-flats switch
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", op.doc.get()), ERR_OK);
    const ErrorKind rc =
        driver == HP_HILL
            ? Path3AxisHorizontalFinishHill(nullptr, &scene.stock, &scene.setup, kHpSpacing, scene.sbuff, nullptr, &g,
                                            &scene.engage, &scene.clearance, nullptr, op.doc.get())
            : Path3AxisHorizontalFinish(nullptr, &scene.stock, driver == HP_HEIGHT ? 1 : 0, scene.setup, kHpSpacing,
                                        scene.sbuff, &g, &scene.engage, &scene.clearance, nullptr, op.doc.get());
    EXPECT_EQ(rc, ERR_OK);
    MillSize dims;
    dims.diameter = 2 * kHpR;
    dims.corner = kHpR;
    dims.kind = TOOL_BALL;
    dims.flute = 40;
    dims.total = 100;
    const ToolPtr tool = LoadMillNumberOne(dims, &op, op.doc.get());
    EXPECT_NE(tool, nullptr);
    testsupport::ScratchDir dir;
    std::string canon;
    EXPECT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
    interpreted = !canon.empty();
    if (!interpreted) return;
    EXPECT_EQ(canon.find("ERROR"), std::string::npos) << canon.substr(0, 2000);
    moves = posting_test::CanonMoves(canon);
  }
  // The longest lead, approach or exit of the engage block.
  double LeadReach() const {
    const MopEngageRetract_t& e = scene.engage;
    return std::max({e.leadInLength, e.transitionLeadLength, 2 * e.transitionLeadRadius, e.engageDistance,
                     e.retractDistance, 0.0});
  }
};

// The stock's Z-map cut move by move; the rapids that remove material
// counted.
struct HpStock {
  cutsimjob::StockPtr stock = cutsimjob::BoxStock(hp::kStockBox, kHpCell);
  Gbuff_t* zmap = stock != nullptr ? stock->session->zmap : nullptr;
  std::vector<double> h;
  zmapref::RefTool cutter;
  int traversesRemoving = 0;
  Vec3_t traverseAt{};
  HpStock() {
    if (zmap != nullptr) h.assign(zmap->heights, zmap->heights + static_cast<size_t>(zmap->nx) * zmap->ny);
    cutsimjob::ToolPtr ball = cutsimjob::Mill(TOOL_BALL, kHpR, kHpR);
    cutter = zmapref::RefToolOf(ball.get());
  }
  bool Removes(const Vec3_t& a, const Vec3_t& b) const {
    std::vector<double> copy = h;
    zmapref::Sweep(cutter, a, b, zmap->x0, zmap->y0, kHpCell, zmap->nx, zmap->ny, &copy);
    for (size_t i = 0; i < h.size(); ++i)
      if (copy[i] < h[i] - kHpRemoves) return true;
    return false;
  }
  void Cut(const std::vector<posting_test::CanonMove>& moves) {
    for (size_t i = 1; i < moves.size(); ++i) {
      const posting_test::CanonMove& m = moves[i];
      Vec3_t from{m.start.x, m.start.y, m.start.z};
      for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kHpChord)) {
        const Vec3_t to{p.x, p.y, p.z};
        if (!m.feed && Removes(from, to) && traversesRemoving++ == 0) traverseAt = to;
        zmapref::Sweep(cutter, from, to, zmap->x0, zmap->y0, kHpCell, zmap->nx, zmap->ny, &h);
        from = to;
      }
    }
    for (size_t i = 0; i < h.size(); ++i) zmap->heights[i] = static_cast<float>(h[i]);
  }
  double X(int ix) const { return zmap->x0 + ix * kHpCell; }
  double Y(int iy) const { return zmap->y0 + iy * kHpCell; }
};

// The slope at every node, degrees: the part's closed form, or where the
// rasterised heights rise faster (a wall between nodes), their slope.
std::vector<double> HpSlopes(const Gbuff_t* zmap, const std::vector<double>& part) {
  const int nx = zmap->nx, ny = zmap->ny;
  std::vector<double> out(part.size(), 0.0);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const size_t k = static_cast<size_t>(i) * ny + j;
      const double x = zmap->x0 + i * kHpCell, y = zmap->y0 + j * kHpCell;
      double g = 0;
      if (i > 0 && i + 1 < nx && j > 0 && j + 1 < ny) {
        const double gx = std::max(std::fabs(part[k + ny] - part[k]), std::fabs(part[k] - part[k - ny])) / kHpCell;
        const double gy = std::max(std::fabs(part[k + 1] - part[k]), std::fabs(part[k] - part[k - 1])) / kHpCell;
        g = std::hypot(gx, gy);
      }
      out[k] = std::max(hp::HfpSlope(x, y), std::atan(g) / kHpDeg);
    }
  return out;
}

// The vertical scallop of waterlines h apart on a slope a (radians) under a
// ball of radius R.
double HpScallop(double h, double a) {
  const double w = h / (2 * std::sin(a));
  return (kHpR - std::sqrt(std::max(0.0, kHpR * kHpR - w * w))) / std::cos(a);
}

// A node of the steep mask: slope 30 to 75 degrees, farther than R from
// every concave edge and than 2R from the cone's apex; at least minSlope.
bool HpSteepNode(double x, double y, double slope, double minSlope) {
  return slope >= std::max(30.0, minSlope) && slope <= 75.0 && hp::HfpConcaveDistance(x, y) > kHpR &&
         hp::HfpApexDistance(x, y) > 2 * kHpR;
}

struct HpVerdict {
  zmapverdict::Verdict gouge, steep, pad;
  double nearest = 1e300;  // the least ball-centre distance to the mesh over the feeds
  Vec3_t nearestAt{};
};

// The stock after the job against the part: the gouge bound per node, the
// steep nodes' scallop bound, the pad's top; allowance 0, so the grown
// part is the part.
HpVerdict HpJudge(const HpJob& job, HpStock* stock, double minSteepSlope, bool padCleared) {
  HpVerdict v;
  const Gbuff_t* z = stock->zmap;
  const std::vector<double> part = zmapverdict::PartHeights(z, job.scene.part.get());
  EXPECT_FALSE(part.empty());
  if (part.empty()) return v;
  const std::vector<double> slope = HpSlopes(z, part);
  const size_t n = part.size();
  std::vector<double> lowered(n), raised(n), padTop(n);
  std::vector<uint8_t> steepMask(n, 0), padMask(n, 0);
  const double flatScallop = kHpR - std::sqrt(kHpR * kHpR - kHpStepover * kHpStepover / 4);
  for (int i = 0; i < z->nx; ++i)
    for (int j = 0; j < z->ny; ++j) {
      const size_t k = static_cast<size_t>(i) * z->ny + j;
      const double x = stock->X(i), y = stock->Y(j), a = slope[k] * kHpDeg;
      // A node steeper than 75 degrees (a wall) is left to the normal check.
      const double gougeBound = slope[k] <= 75.0 ? (kHpTol + kHpE) / std::cos(a) : 1e300;
      lowered[k] = part[k] - gougeBound;
      if (HpSteepNode(x, y, slope[k], minSteepSlope)) {
        steepMask[k] = 1;
        raised[k] = part[k] + HpScallop(HpStepDown(), a) + (kHpTol + kHpE) / std::cos(a);
      } else {
        raised[k] = part[k];
      }
      const bool onPad = x >= hp::kPad.min[0] + kHpCell && x <= hp::kPad.max[0] - kHpCell &&
                         y >= hp::kPad.min[1] + kHpCell && y <= hp::kPad.max[1] - kHpCell;
      padMask[k] = onPad ? 1 : 0;
      padTop[k] = part[k] + flatScallop + kHpTol + kHpE;
    }
  v.gouge = zmapverdict::Judge(z, lowered, {}, 0.0);
  v.steep = zmapverdict::Judge(z, raised, steepMask, 0.0);
  if (padCleared) v.pad = zmapverdict::Judge(z, padTop, padMask, 0.0);
  return v;
}

// The least distance of the ball's centre to the mesh along every feed
// move, sampled at a tenth of the tolerance: a sample at distance d may
// step d - floor onward (the distance changes no faster than the point),
// never less than the sampling step.
void HpNearest(const HpJob& job, const HpMeshDistance& mesh, HpVerdict* v) {
  const double floor = kHpR - kHpTol - kHpE;
  const double sample = kHpTol / 10;
  const int stride = testsupport::JudgeStride();
  int feed = 0;
  for (size_t i = 1; i < job.moves.size(); ++i) {
    const posting_test::CanonMove& m = job.moves[i];
    if (!m.feed || (feed++ % stride) != 0) continue;
    Vec3_t from{m.start.x, m.start.y, m.start.z + kHpR};
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kHpChord)) {
      const Vec3_t to{p.x, p.y, p.z + kHpR};
      const Vec3_t d = Sub(to, from);
      const double len = std::sqrt(Dot(d, d));
      double t = 0;
      while (true) {
        const Vec3_t q = len > 0 ? Along(from, d, t / len) : from;
        // The closed form bounds the mesh's distance from below; the
        // triangles are asked only where that bound does not clear.
        double dist = HpSolidDistance(q) - kHpVertexRounding;
        if (dist < floor) dist = mesh.Distance(q, kHpR);
        if (dist < v->nearest) v->nearest = dist, v->nearestAt = q;
        if (t >= len) break;
        t = std::min(len, t + std::max(sample, dist - floor));
      }
      from = to;
    }
  }
}

// The distance in XY from (x, y) to the nearest part of the surface of
// slope 40 degrees or more: the hemisphere's ring beyond 20 sin 40, the
// cone, the pad's walls and the plate's walls.
double HpSteepDistance(double x, double y) {
  const double ring = hp::kHemiR * std::sin(kHpHillLimit * kHpDeg);
  const double rh = std::hypot(x - hp::kHemiX, y - hp::kHemiY);
  const double hemi = rh < ring ? ring - rh : (rh > hp::kHemiR ? rh - hp::kHemiR : 0.0);
  const double cone = std::max(0.0, std::hypot(x - hp::kConeX, y - hp::kConeY) - hp::kConeR);
  auto rectEdge = [&](const Box_t& b) {
    const double dx = std::max({b.min[0] - x, 0.0, x - b.max[0]});
    const double dy = std::max({b.min[1] - y, 0.0, y - b.max[1]});
    if (dx > 0 || dy > 0) return std::hypot(dx, dy);
    return std::min({x - b.min[0], b.max[0] - x, y - b.min[1], b.max[1] - y});
  };
  return std::min({hemi, cone, rectEdge(hp::kPad), rectEdge(hp::kPlate)});
}

// Hill leaves the shallow areas alone: the feed moves (sampled at a tenth
// of the cell) that stand over a node whose slope is under 35 degrees
// farther than 2R plus the longest lead from every surface of 40 degrees or
// more; the first of them.
int HpFarFromSteep(const HpJob& job, Vec3_t* first) {
  const double reach = 2 * kHpR + job.LeadReach();
  int far = 0;
  for (size_t i = 1; i < job.moves.size(); ++i) {
    const posting_test::CanonMove& m = job.moves[i];
    if (!m.feed) continue;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kHpChord)) {
      const double x = std::round(p.x / kHpCell) * kHpCell, y = std::round(p.y / kHpCell) * kHpCell;
      if (hp::HfpSlope(x, y) < 35.0 && HpSteepDistance(x, y) > reach && far++ == 0) *first = {p.x, p.y, p.z};
    }
  }
  return far;
}

// The closed-form distance never exceeds the mesh's: checked on feed
// points, so that the normal check's shortcut is sound.
void HpExpectSolidBelowMesh(const HpJob& job, const HpMeshDistance& mesh) {
  const int stride = std::max<int>(1, static_cast<int>(job.moves.size()) / testsupport::JudgeCases(2000, 200));
  for (size_t i = 1; i < job.moves.size(); i += stride) {
    const posting_test::CanonMove& m = job.moves[i];
    const Vec3_t q{m.end.x, m.end.y, m.end.z + kHpR};
    EXPECT_LE(std::min(HpSolidDistance(q), 2 * kHpR) - kHpVertexRounding, mesh.Distance(q, 2 * kHpR))
        << q.x << "," << q.y << "," << q.z;
  }
}

void HpExpectFinished(HpDriver driver) {
  HpJob job(driver);
  if (!job.interpreted) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_GT(job.moves.size(), 100u);
  HpStock stock;
  ASSERT_NE(stock.zmap, nullptr);
  stock.Cut(job.moves);
  EXPECT_EQ(stock.traversesRemoving, 0) << "first at " << stock.traverseAt.x << "," << stock.traverseAt.y << ","
                                        << stock.traverseAt.z;
  const HpVerdict v = HpJudge(job, &stock, driver == HP_HILL ? 45.0 : 0.0, driver != HP_HILL);
  // Each mask holds nodes: a verdict over none would pass unseen.
  EXPECT_GE(v.steep.excessCell.ix, 0);
  if (driver != HP_HILL) {
    EXPECT_GE(v.pad.excessCell.ix, 0);
  }
  EXPECT_LE(v.gouge.gouge, 0.0) << "at node " << v.gouge.gougeCell.ix << ", " << v.gouge.gougeCell.iy;
  EXPECT_LE(v.steep.excess, 0.0) << "at node " << v.steep.excessCell.ix << ", " << v.steep.excessCell.iy;
  if (driver != HP_HILL) {
    EXPECT_LE(v.pad.excess, 0.0) << "at node " << v.pad.excessCell.ix << ", " << v.pad.excessCell.iy;
  }
  HpVerdict near = v;
  const Mesh_t* mesh = meshtest::FirstMesh(job.scene.part.get());
  ASSERT_NE(mesh, nullptr);
  const HpMeshDistance distance(mesh);
  HpExpectSolidBelowMesh(job, distance);
  HpNearest(job, distance, &near);
  EXPECT_GE(near.nearest, kHpR - kHpTol - kHpE)
      << "ball centre at " << near.nearestAt.x << "," << near.nearestAt.y << "," << near.nearestAt.z;
  // The ball does touch the part: the check saw the contact.
  EXPECT_LE(near.nearest, kHpR + kHpTol);
  if (driver == HP_HILL) {
    Vec3_t first{};
    EXPECT_EQ(HpFarFromSteep(job, &first), 0) << "first at " << first.x << "," << first.y << "," << first.z;
  }
}

TEST(HorizontalFinishPost, TheScanBuilderFinishesTheWallsAndThePadWithoutAGouge) { HpExpectFinished(HP_SCAN); }

TEST(HorizontalFinishPost, TheHeightBufferBuilderFinishesTheWallsAndThePadWithoutAGouge) {
  HpExpectFinished(HP_HEIGHT);
}

TEST(HorizontalFinishPost, HillFinishesTheSteepAreasOnlyWithoutAGouge) { HpExpectFinished(HP_HILL); }

}  // namespace
