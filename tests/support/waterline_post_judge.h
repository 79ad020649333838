// The judge of a posted waterline toolpath of a ball over a part, knowing
// nothing of the kernel's positioning: the distance from the ball's centre
// to the part's triangles (closest point on a triangle, measured normal to
// the surface, so a waterline that holds its tolerance across a wall passes
// where a vertical measure would magnify it), and the brute-force drop of
// the surface judge under rapids and feed ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsMarker.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "tests/support/drop_reference.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"

namespace waterlinepost {

// The triangles of the part in an XY grid, and the distance from a point to
// the nearest one within reach (closest point on a triangle, by regions).
class MeshDistance {
 public:
  MeshDistance(const Geom_t* geom, double reach) {
    ref::ForEachMesh(geom, [&](Mesh_t* mesh) {
      for (int32_t i = 0; i < mesh->triangleCount; ++i) {
        MeshVertex_t* v[3];
        if (MeshTriangleVertices(&mesh->triangles[i], v) != ERR_OK) continue;
        tris_.push_back({MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])});
        const auto& t = tris_.back();
        const Vec3_t c{(t[0].x + t[1].x + t[2].x) / 3, (t[0].y + t[1].y + t[2].y) / 3, (t[0].z + t[1].z + t[2].z) / 3};
        double r = 0;
        for (const Vec3_t& q : t) r = std::max(r, std::sqrt(Dot(Sub(q, c), Sub(q, c))));
        spheres_.push_back({c, r});
      }
    });
    cells_.assign(kCells * kCells, {});
    for (size_t t = 0; t < tris_.size(); ++t) {
      double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
      for (const Vec3_t& p : tris_[t]) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
      for (int i = Cell(x0 - reach); i <= Cell(x1 + reach); ++i)
        for (int j = Cell(y0 - reach); j <= Cell(y1 + reach); ++j) cells_[i * kCells + j].push_back(t);
    }
  }
  // The distance to the nearest triangle, or a bound above `within` when
  // none lies within it (triangles beyond it by their bounding spheres are
  // not measured).
  double Distance(const Vec3_t& p, double within) const {
    double best = DBL_MAX;
    for (size_t t : cells_[Cell(p.x) * kCells + Cell(p.y)]) {
      const Vec3_t d = Sub(p, spheres_[t].first);
      const double far = within + spheres_[t].second;
      if (Dot(d, d) > far * far) continue;
      best = std::min(best, PointTriangle(p, tris_[t]));
    }
    return best;
  }

 private:
  static constexpr int kCells = 100;
  static constexpr double kLo = -45, kHi = 45;
  int Cell(double v) const {
    return std::clamp(static_cast<int>((v - kLo) / (kHi - kLo) * kCells), 0, kCells - 1);
  }
  static Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  static double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static double PointTriangle(const Vec3_t& p, const std::array<Vec3_t, 3>& t) {
    const Vec3_t &a = t[0], &b = t[1], &c = t[2];
    const Vec3_t ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    auto dist = [&](const Vec3_t& q) { return std::sqrt(Dot(Sub(p, q), Sub(p, q))); };
    auto at = [&](double v, double w) {
      return Vec3_t{a.x + v * ab.x + w * ac.x, a.y + v * ab.y + w * ac.y, a.z + v * ab.z + w * ac.z};
    };
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return dist(a);
    const Vec3_t bp = Sub(p, b);
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return dist(b);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(at(d1 / (d1 - d3), 0));
    const Vec3_t cp = Sub(p, c);
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return dist(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(at(0, d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
      const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
      return dist(Vec3_t{b.x + w * (c.x - b.x), b.y + w * (c.y - b.y), b.z + w * (c.z - b.z)});
    }
    const double denom = 1.0 / (va + vb + vc);
    return dist(at(vb * denom, vc * denom));
  }
  std::vector<std::array<Vec3_t, 3>> tris_;
  std::vector<std::vector<size_t>> cells_;
  std::vector<std::pair<Vec3_t, double>> spheres_;
};

struct DocumentVerdict {
  int zlevels = 0;  // ZLEVEL markers
  int links = 0;    // step links (after a FEEDFACTOR_CUT marker)
};

// The CL document of a waterline toolpath at the levels: every contour cut
// (the GOTOs after a CUT marker, up to the next marker) within tol of one of
// its level's analytic curves, every curve of every level covered
// (levelparts::ExpectContoursMatch); every step link shorter than two ball
// radii in XY, its inner vertices at the larger of the reference drop and
// its lower end within tol. allowRapids clear: no rapid in the document.
inline DocumentVerdict JudgeDocument(const ClsDocument_t* doc, const std::vector<double>& levels,
                                     const std::function<std::vector<levelparts::Curve>(double)>& curves,
                                     const surfacejudge::SurfaceJudge& judge, double tol, double ball,
                                     const std::string& name, bool allowRapids = false) {
  const std::vector<CLSToolOp_t*> records = Records(doc);
  int zlevels = 0, links = 0;
  int32_t marker = 0;
  std::vector<TraceListNode_t*> cutsByLevel(levels.size(), nullptr);
  std::vector<Vec3_t> link;
  auto endLink = [&]() {
    if (link.size() >= 2) {
      ++links;
      const double low = std::min(link.front().z, link.back().z);
      EXPECT_LT(std::hypot(link.back().x - link.front().x, link.back().y - link.front().y), 2 * ball);
      for (size_t i = 1; i + 1 < link.size(); ++i) {
        const ref::Drop d = judge.Drop(link[i].x, link[i].y);
        ASSERT_TRUE(d.found);
        EXPECT_NEAR(link[i].z, std::max(d.tip, low), tol) << link[i].x << "," << link[i].y;
      }
    }
    link.clear();
  };
  Trace_t* cut = nullptr;
  auto endCut = [&]() {
    if (cut == nullptr) return;
    const double z = TraceFirstVertex(cut)->z;
    size_t li = 0;
    while (li < levels.size() && std::fabs(levels[li] - z) > 1e-9) ++li;
    if (li == levels.size()) {
      ADD_FAILURE() << "a cut at no level: " << z;
      RingDestroy(&cut);
    } else {
      EXPECT_EQ(TraceListAppend(cut, &cutsByLevel[li]), ERR_OK);
      cut = nullptr;
    }
  };
  for (const CLSToolOp_t* r : records) {
    if (r->type == CLS_REC_MARKER) {
      endLink();
      endCut();
      marker = r->marker;
      if (marker == CLS_MK_ZLEVEL) ++zlevels;
      continue;
    }
    if (!allowRapids) {
      EXPECT_NE(r->type, CLS_REC_RAPID);
    }
    if (r->type != CLS_REC_GOTO) continue;
    const Vec3_t p = *ClsMovePoint(r);
    if (marker == CLS_MK_FEEDFACTOR_CUT) link.push_back(p);
    if (marker == CLS_MK_CUT) {
      const double z = p.z;
      double off = DBL_MAX;
      for (const levelparts::Curve& c : curves(z)) off = std::min(off, c.distance(p.x, p.y));
      EXPECT_LE(off, tol) << name << ": " << p.x << "," << p.y << "," << z;
      TraceVertex_t v{};
      TraceVertexSetPos(&v, p);
      if (cut == nullptr) {
        EXPECT_EQ(TraceCreate(&cut), ERR_OK);
      }
      EXPECT_EQ(TraceAddVertex(cut, &v), ERR_OK);
    }
  }
  endLink();
  endCut();
  for (size_t li = 0; li < levels.size(); ++li) {
    const double z = levels[li];
    const std::vector<levelparts::Curve> expected = curves(z);
    levelparts::ExpectContoursMatch(cutsByLevel[li], z, expected, static_cast<int>(expected.size()), tol, tol,
                                    name + std::string(" level ") + std::to_string(z));
    TraceFreeList(&cutsByLevel[li]);
  }
  return DocumentVerdict{zlevels, links};
}

struct Verdict {
  int arcs = 0;
};

// Over the interpreter's moves (the first one starts where the machine is
// assumed to be and is skipped): arcs in the XY plane on the lead radius
// (leadRadius 0: not checked); rapids, sampled at a tenth of the ball's
// radius, at or above the reference drop less the unit; feed ends no lower
// than the lowest drop within the tolerance of them in XY less tol + unit;
// along the feed moves (a share by the judge depth) the ball's centre, at a
// tenth of the tolerance, at least ball - tol - unit from the part.
inline Verdict JudgeMoves(const std::vector<posting_test::CanonMove>& moves, const surfacejudge::SurfaceJudge& judge,
                          const MeshDistance& mesh, double ball, double tol, double unit, double leadRadius) {
  Verdict v;
  double nearest = DBL_MAX;
  Vec3_t nearestAt{};
  size_t nearestMove = 0;
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  // The first move starts where the interpreter assumes the machine to be,
  // not at a programmed point.
  for (size_t i = 1; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    const Vec3_t a{m.start.x, m.start.y, m.start.z}, b{m.end.x, m.end.y, m.end.z};
    const double length = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
    if (m.arc) {
      ++v.arcs;
      EXPECT_EQ(m.plane, 0);
      if (leadRadius > 0) {
        EXPECT_NEAR(std::hypot(m.start.x - m.centre.x, m.start.y - m.centre.y), leadRadius, 3 * unit);
        EXPECT_NEAR(std::hypot(m.end.x - m.centre.x, m.end.y - m.centre.y), leadRadius, 3 * unit);
      }
    }
    if (!m.feed) {
      // Rapids stay above the part.
      const int n = std::max(1, static_cast<int>(std::ceil(length / (0.1 * ball))));
      for (int k = 0; k <= n; ++k) {
        const double s = static_cast<double>(k) / n;
        const Vec3_t p{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
        const ref::Drop d = judge.Drop(p.x, p.y);
        if (d.found) {
        EXPECT_GE(p.z, d.tip - unit) << "rapid through the part at " << p.x << "," << p.y;
      }
      }
      continue;
    }
    // On a vertical wall the drop jumps at the waterline itself: the end
    // holds its tolerance across the wall, so the lowest drop within the
    // tolerance of it in XY bounds it.
    double lowest = DBL_MAX;
    for (int k = -1; k < 8 && !(lowest <= b.z + tol + unit); ++k) {
      const double a8 = k * M_PI / 4, rr = k < 0 ? 0.0 : tol;
      const ref::Drop d = judge.Drop(b.x + rr * std::cos(a8), b.y + rr * std::sin(a8));
      if (d.found) lowest = std::min(lowest, d.tip);
    }
    if (lowest < DBL_MAX) {
      EXPECT_GE(b.z, lowest - tol - unit) << b.x << "," << b.y << "," << b.z;
    }
    if (i % stride != 0) continue;
    // The ball's centre along the move (arcs through chord points within a
    // tenth of the output's unit) at a tenth of the tolerance, measured
    // normal to the surface.
    Vec3_t from = a;
    for (const posting_test::CanonPoint& q : posting_test::CanonChordPoints(m, 0.1 * unit)) {
      const Vec3_t to{q.x, q.y, q.z};
      const double piece = std::hypot(to.x - from.x, to.y - from.y, to.z - from.z);
      const int n = std::max(1, static_cast<int>(std::ceil(piece / (0.1 * tol))));
      for (int k = 0; k <= n; ++k) {
        const double s = static_cast<double>(k) / n;
        const Vec3_t c{from.x + s * (to.x - from.x), from.y + s * (to.y - from.y),
                       from.z + s * (to.z - from.z) + ball};
        const double d = mesh.Distance(c, ball);
        if (d < nearest) {
          nearest = d;
          nearestAt = c;
          nearestMove = i;
        }
      }
      from = to;
    }
  }
  EXPECT_GE(nearest, ball - tol - unit) << "gouge at " << nearestAt.x << "," << nearestAt.y << ","
                                           << nearestAt.z - ball << " in move " << nearestMove << " from " << moves[nearestMove].start.x << ","
                                           << moves[nearestMove].start.y << "," << moves[nearestMove].start.z
                                           << " to " << moves[nearestMove].end.x << "," << moves[nearestMove].end.y
                                           << "," << moves[nearestMove].end.z << (moves[nearestMove].arc ? " arc" : "");
  return v;
}

// The operation's document with the ball loaded as tool 1, posted with the
// LinuxCNC example definition, run through rs274 and judged by JudgeMoves;
// *ran false (and nothing judged) when rs274 is not installed.
inline Verdict PostAndJudge(const MillSize& ballDims, ClsOperationFixture* op, const Geom_t* geom,
                            const surfacejudge::SurfaceJudge& judge, double ball, double tol, double unit,
                            double leadRadius, bool* ran) {
  *ran = false;
  testsupport::ScratchDir dir;
  const ToolPtr tool = LoadMillNumberOne(ballDims, op, op->doc.get());
  EXPECT_NE(tool, nullptr);
  if (tool == nullptr) return Verdict{};
  std::string canon;
  EXPECT_TRUE(toolpathjudge::PostAndInterpret(*op, dir.path(), &canon));
  if (canon.empty()) return Verdict{};
  *ran = true;
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos);
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  EXPECT_FALSE(moves.empty());
  if (moves.empty()) return Verdict{};
  const MeshDistance mesh(geom, ball);
  return JudgeMoves(moves, judge, mesh, ball, tol, unit, leadRadius);
}

}  // namespace waterlinepost
