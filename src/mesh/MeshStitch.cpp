// Closing T-junctions between the borders of several meshes.
#include "mesh/MeshStitch.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mesh/MeshPolygon.h"
#include "spatial/BoxIndex.h"

namespace {

const char kSrc[] = "src/MeshStitch";

// Single-precision coordinates tell points apart down to a few units in the
// last place of the largest coordinate.
constexpr double kFloatUnits = 8.0;

using Tri = std::array<int32_t, 3>;

// One mesh as plain data: corner positions and visible triangles in winding
// order.
struct Soup {
  Mesh_t* mesh = nullptr;
  std::vector<Vec3_t> points;
  std::vector<Tri> tris;
  bool changed = false;
};

// A border edge: triangle `tri` of mesh `mesh` runs along it from corner
// `slot` to the next, from point a to point b.
struct Border {
  int32_t mesh, tri, slot, a, b;
  Box_t box;
};

// A border vertex, known across meshes.
struct Corner {
  int32_t mesh, point;
};

double Dist2(const Vec3_t& a, const Vec3_t& b) {
  const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return x * x + y * y + z * z;
}

ErrorKind SoupOf(Mesh_t* mesh, Soup* out) {
  out->mesh = mesh;
  std::vector<int32_t> index(size_t(mesh->vertexCount), -1);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    if (MeshIsHidden(t->flags)) continue;
    MeshVertex_t* c[3];
    const ErrorKind rc = MeshTriangleVertices(t, c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Tri tri{};
    for (int32_t k = 0; k < 3; ++k) {
      const size_t at = size_t(c[k] - mesh->vertices);
      if (at >= index.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
      if (index[at] < 0) {
        index[at] = int32_t(out->points.size());
        out->points.push_back(MeshVertexPoint(c[k]));
      }
      tri[size_t(k)] = index[at];
    }
    out->tris.push_back(tri);
  }
  return ERR_OK;
}

// The edges of one visible triangle only, in triangle order.
void BordersOf(const Soup& s, int32_t meshIndex, std::vector<Border>* out) {
  std::unordered_map<uint64_t, int32_t> uses;
  auto key = [](int32_t a, int32_t b) {
    return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint64_t(uint32_t(std::max(a, b)));
  };
  for (const Tri& t : s.tris) {
    for (int32_t k = 0; k < 3; ++k) ++uses[key(t[size_t(k)], t[size_t((k + 1) % 3)])];
  }
  for (int32_t i = 0; i < int32_t(s.tris.size()); ++i) {
    const Tri& t = s.tris[size_t(i)];
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t a = t[size_t(k)], b = t[size_t((k + 1) % 3)];
      if (a == b || uses[key(a, b)] != 1) continue;
      Border e{meshIndex, i, k, a, b, {}};
      BoxInitEmpty(&e.box);
      BoxAddPoint(&s.points[size_t(a)], &e.box);
      BoxAddPoint(&s.points[size_t(b)], &e.box);
      out->push_back(e);
    }
  }
}

// Border vertices in classes that share one position. A class never holds
// two vertices of one mesh: welding them would collapse that mesh's edges.
class Classes {
 public:
  explicit Classes(const std::vector<Corner>& corners) : parent_(corners.size()) {
    std::iota(parent_.begin(), parent_.end(), 0);
    meshes_.resize(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) meshes_[i] = {corners[i].mesh};
  }
  int32_t Find(int32_t i) {
    while (parent_[size_t(i)] != i) {
      parent_[size_t(i)] = parent_[size_t(parent_[size_t(i)])];
      i = parent_[size_t(i)];
    }
    return i;
  }
  // The lower root stays, so that a class's position is its first member's.
  void Join(int32_t a, int32_t b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    for (int32_t m : meshes_[size_t(b)]) {
      if (std::find(meshes_[size_t(a)].begin(), meshes_[size_t(a)].end(), m) != meshes_[size_t(a)].end()) return;
    }
    if (b < a) std::swap(a, b);
    parent_[size_t(b)] = a;
    meshes_[size_t(a)].insert(meshes_[size_t(a)].end(), meshes_[size_t(b)].begin(), meshes_[size_t(b)].end());
  }
  bool HoldsMesh(int32_t i, int32_t mesh) {
    const std::vector<int32_t>& m = meshes_[size_t(Find(i))];
    return std::find(m.begin(), m.end(), mesh) != m.end();
  }

 private:
  std::vector<int32_t> parent_;
  std::vector<std::vector<int32_t>> meshes_;
};

// The nearest point of segment ab to q: its parameter from a (clamped) and
// the squared distance.
std::pair<double, double> Nearest(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  const Vec3_t d{b.x - a.x, b.y - a.y, b.z - a.z};
  const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
  double t = len2 > 0.0 ? ((q.x - a.x) * d.x + (q.y - a.y) * d.y + (q.z - a.z) * d.z) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const Vec3_t p{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
  return {t, Dist2(q, p)};
}

// For corner c, the nearest border edge of every other mesh within reach:
// pairs of (mesh, border index), in mesh order.
void NearestBorders(const BoxSweepIndex<Border>& index, const std::vector<Soup>& soups, const Corner& c,
                    double reach, std::vector<int>* scratch, std::vector<std::pair<int32_t, int32_t>>* out) {
  out->clear();
  const Vec3_t& q = soups[size_t(c.mesh)].points[size_t(c.point)];
  Box_t box;
  BoxInitEmpty(&box);
  BoxAddPoint(&q, &box);
  index.Near(box, scratch);
  std::vector<std::pair<double, int32_t>> best;  // per mesh met, in the order met
  std::vector<int32_t> meshes;
  for (int i : *scratch) {
    const Border& e = index.At(i);
    if (e.mesh == c.mesh) continue;
    const std::vector<Vec3_t>& p = soups[size_t(e.mesh)].points;
    const double d2 = Nearest(q, p[size_t(e.a)], p[size_t(e.b)]).second;
    if (d2 > reach * reach) continue;
    const auto at = std::find(meshes.begin(), meshes.end(), e.mesh);
    if (at == meshes.end()) {
      meshes.push_back(e.mesh);
      best.emplace_back(d2, i);
    } else if (d2 < best[size_t(at - meshes.begin())].first) {
      best[size_t(at - meshes.begin())] = {d2, i};
    }
  }
  for (size_t k = 0; k < meshes.size(); ++k) out->emplace_back(meshes[k], best[k].second);
  std::sort(out->begin(), out->end());
}

// A point to insert on a triangle's edge: its parameter from the edge's
// first corner and the class whose position it takes.
struct Insert {
  double t;
  int32_t corner;
};
using Inserts = std::vector<Insert>;

// Triangle (a, b, c) with points to insert on ab, bc and ca, split into a
// fan from the corner opposite the first edge that has any, recursively.
void SplitFan(int32_t a, int32_t b, int32_t c, const Inserts& ab, const Inserts& bc, const Inserts& ca,
                   const std::vector<int32_t>& pointOf, std::vector<Tri>* out) {
  if (ab.empty() && bc.empty() && ca.empty()) {
    out->push_back({a, b, c});
    return;
  }
  if (ab.empty()) {
    if (!bc.empty()) {
      SplitFan(b, c, a, bc, ca, ab, pointOf, out);
    } else {
      SplitFan(c, a, b, ca, ab, bc, pointOf, out);
    }
    return;
  }
  std::vector<int32_t> chain{a};
  for (const Insert& in : ab) chain.push_back(pointOf[size_t(in.corner)]);
  chain.push_back(b);
  const Inserts none;
  for (size_t k = 0; k + 1 < chain.size(); ++k) {
    SplitFan(chain[k], chain[k + 1], c, none, k + 2 == chain.size() ? bc : none, k == 0 ? ca : none, pointOf,
                  out);
  }
}

// The number of triangles that wind against `normal`.
int32_t Flipped(const std::vector<Tri>& tris, const std::vector<Vec3_t>& points, const Vec3_t& normal) {
  int32_t flipped = 0;
  for (const Tri& t : tris) {
    const Vec3_t& a = points[size_t(t[0])];
    const Vec3_t ab{points[size_t(t[1])].x - a.x, points[size_t(t[1])].y - a.y, points[size_t(t[1])].z - a.z};
    const Vec3_t ac{points[size_t(t[2])].x - a.x, points[size_t(t[2])].y - a.y, points[size_t(t[2])].z - a.z};
    const Vec3_t n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
    if (!(n.x * normal.x + n.y * normal.y + n.z * normal.z > 0.0)) ++flipped;
  }
  return flipped;
}

// Triangle t with points to insert on its edges. An inserted point lies off
// its edge: along the surface's normal where the other mesh's edge bends
// away from this one (a rim met by a cap), inside the triangle, or outside
// it in its plane where the other mesh fills a crack this one leaves (a cap
// met by a rim). The fan from the opposite corner serves the first two; in
// the third it flips where the edge meets a flat corner, and the polygon of
// the corners and points, clipped in the triangle's plane, keeps the
// winding instead (the crack is filled with slivers along the edge).
void SplitTriangle(const Tri& t, const std::array<Inserts, 3>& on, const std::vector<int32_t>& pointOf,
                   const std::vector<Vec3_t>& points, std::vector<Tri>* out) {
  std::vector<Tri> fan;
  SplitFan(t[0], t[1], t[2], on[0], on[1], on[2], pointOf, &fan);
  const Vec3_t& a = points[size_t(t[0])];
  const Vec3_t ab{points[size_t(t[1])].x - a.x, points[size_t(t[1])].y - a.y, points[size_t(t[1])].z - a.z};
  const Vec3_t ac{points[size_t(t[2])].x - a.x, points[size_t(t[2])].y - a.y, points[size_t(t[2])].z - a.z};
  const Vec3_t n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
  const double lab = std::sqrt(ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
  const double ln = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const int32_t fanFlipped = Flipped(fan, points, n);
  if (fanFlipped == 0 || !(lab > 0.0) || !(ln > 0.0)) {
    out->insert(out->end(), fan.begin(), fan.end());
    return;
  }
  std::vector<int32_t> ring;
  for (int32_t k = 0; k < 3; ++k) {
    ring.push_back(t[size_t(k)]);
    for (const Insert& in : on[size_t(k)]) ring.push_back(pointOf[size_t(in.corner)]);
  }
  const Vec3_t ex{ab.x / lab, ab.y / lab, ab.z / lab};
  const Vec3_t nz{n.x / ln, n.y / ln, n.z / ln};
  const Vec3_t ey{nz.y * ex.z - nz.z * ex.y, nz.z * ex.x - nz.x * ex.z, nz.x * ex.y - nz.y * ex.x};
  std::vector<Vec3_t> flat;
  for (int32_t i : ring) {
    const Vec3_t& p = points[size_t(i)];
    const Vec3_t d{p.x - a.x, p.y - a.y, p.z - a.z};
    flat.push_back({d.x * ex.x + d.y * ex.y + d.z * ex.z, d.x * ey.x + d.y * ey.y + d.z * ey.z, 0.0});
  }
  std::vector<int32_t> order(ring.size());
  std::iota(order.begin(), order.end(), 0);
  std::vector<int32_t> clipped;
  std::vector<Tri> polygon;
  if (PolygonTriangulateRegion(flat, {order}, &clipped) == ERR_OK && clipped.size() == 3 * (ring.size() - 2)) {
    for (size_t k = 0; k + 2 < clipped.size(); k += 3) {
      polygon.push_back({ring[size_t(clipped[k])], ring[size_t(clipped[k + 1])], ring[size_t(clipped[k + 2])]});
    }
  }
  const bool takePolygon = !polygon.empty() && Flipped(polygon, points, n) < fanFlipped;
  const std::vector<Tri>& pick = takePolygon ? polygon : fan;
  out->insert(out->end(), pick.begin(), pick.end());
}

// The soup back into its mesh record: a new mesh of the triangles, its
// arrays and topology swapped into the record, which keeps what belongs to
// its owners.
ErrorKind Rebuild(const Soup& s) {
  Mesh_t* mesh = s.mesh;
  const int32_t capacity = std::max<int32_t>(1, int32_t(s.tris.size()));
  Mesh_t* fresh = nullptr;
  ErrorKind rc = MeshCreate(mesh->name, &capacity, &fresh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t zero{0.0, 0.0, 0.0};
  for (const Tri& t : s.tris) {
    const Vec3_t corners[3] = {s.points[size_t(t[0])], s.points[size_t(t[1])], s.points[size_t(t[2])]};
    rc = MeshAddTriangle(corners, &zero, fresh);
    if (rc != ERR_OK) break;
  }
  if (rc == ERR_OK) rc = MeshBuildTopology(fresh);
  if (rc != ERR_OK) {
    MeshFree(&fresh);
    return ErrorFail(rc, kSrc);
  }
  std::swap(*mesh, *fresh);
  std::memcpy(mesh->name, fresh->name, sizeof mesh->name);
  std::swap(mesh->metric, fresh->metric);
  std::swap(mesh->offsetData, fresh->offsetData);
  std::swap(mesh->meshFlags, fresh->meshFlags);
  std::swap(mesh->ownerFace, fresh->ownerFace);
  fresh->offsetData = nullptr;
  MeshFree(&fresh);
  return ERR_OK;
}

}  // namespace

ErrorKind MeshStitchBorders(double weld, double reach, Mesh_t* const* meshes, int32_t count) {
  if (count < 0 || (meshes == nullptr && count > 0) || !std::isfinite(weld) || !std::isfinite(reach) ||
      !(weld >= 0.0) || !(reach >= weld)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  std::vector<Soup> soups;
  for (int32_t i = 0; i < count; ++i) {
    if (meshes[i] == nullptr) continue;
    soups.emplace_back();
    const ErrorKind rc = SoupOf(meshes[i], &soups.back());
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (soups.size() < 2) return ERR_OK;
  std::vector<Border> borders;
  double largest = 0.0;
  for (int32_t m = 0; m < int32_t(soups.size()); ++m) {
    BordersOf(soups[size_t(m)], m, &borders);
    for (const Vec3_t& p : soups[size_t(m)].points) {
      largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    }
  }
  if (borders.empty()) return ERR_OK;
  weld = std::max(weld, kFloatUnits * FLT_EPSILON * largest);
  reach = std::max(reach, weld);

  // The border vertices, in mesh order then point order.
  std::vector<Corner> corners;
  std::vector<std::vector<int32_t>> cornerOf(soups.size());
  for (size_t m = 0; m < soups.size(); ++m) cornerOf[m].assign(soups[m].points.size(), -1);
  {
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const Border& e : borders) {
      seen.emplace_back(e.mesh, e.a);
      seen.emplace_back(e.mesh, e.b);
    }
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    for (const auto& [m, p] : seen) {
      cornerOf[size_t(m)][size_t(p)] = int32_t(corners.size());
      corners.push_back({m, p});
    }
  }

  // Vertices at one place join a class: a vertex and the nearer end of the
  // nearest border edge of another mesh, where its foot on that edge lies
  // nearer that end than weld or than the vertex lies off the edge. That is
  // a corner of the other mesh's border, or a place where both meshes put a
  // vertex, one of them cutting a corner the other follows. A point on a
  // smooth common edge lies off the other mesh's chord by less than its
  // foot lies from the chord's ends (the chord is shorter than twice the
  // radius of curvature), and is inserted into the chord instead. Inserted
  // beside a corner, a vertex would make slivers whose order along the edge
  // the two meshes could see differently.
  Classes classes(corners);
  std::vector<int> scratch;
  std::vector<std::pair<int32_t, int32_t>> near;
  {
    const BoxSweepIndex<Border> index(borders, reach, BoxSweepIndex<Border>::kXY);
    for (int32_t i = 0; i < int32_t(corners.size()); ++i) {
      NearestBorders(index, soups, corners[size_t(i)], reach, &scratch, &near);
      const Vec3_t& q = soups[size_t(corners[size_t(i)].mesh)].points[size_t(corners[size_t(i)].point)];
      for (const auto& [m, at] : near) {
        const Border& e = index.At(at);
        const std::vector<Vec3_t>& p = soups[size_t(m)].points;
        const auto [t, d2] = Nearest(q, p[size_t(e.a)], p[size_t(e.b)]);
        const double length = std::sqrt(Dist2(p[size_t(e.a)], p[size_t(e.b)]));
        const int32_t end = t <= 0.5 ? e.a : e.b;
        if (std::min(t, 1.0 - t) * length <= std::max(weld, std::sqrt(d2))) {
          classes.Join(i, cornerOf[size_t(m)][size_t(end)]);
        }
      }
    }
  }
  for (int32_t i = 0; i < int32_t(corners.size()); ++i) {
    const int32_t root = classes.Find(i);
    if (root == i) continue;
    const Vec3_t& to = soups[size_t(corners[size_t(root)].mesh)].points[size_t(corners[size_t(root)].point)];
    Soup& s = soups[size_t(corners[size_t(i)].mesh)];
    Vec3_t& p = s.points[size_t(corners[size_t(i)].point)];
    if (p.x != to.x || p.y != to.y || p.z != to.z) {
      p = to;
      s.changed = true;
    }
  }
  for (Border& e : borders) {
    BoxInitEmpty(&e.box);
    BoxAddPoint(&soups[size_t(e.mesh)].points[size_t(e.a)], &e.box);
    BoxAddPoint(&soups[size_t(e.mesh)].points[size_t(e.b)], &e.box);
  }

  // Every class meets the border of every other mesh near it at a vertex:
  // where it lies inside an edge of that border, it is inserted there.
  std::vector<Inserts> onBorder(borders.size());
  {
    const BoxSweepIndex<Border> index(borders, reach, BoxSweepIndex<Border>::kXY);
    for (int32_t i = 0; i < int32_t(corners.size()); ++i) {
      if (classes.Find(i) != i) continue;  // a class looks once, from its first member
      // Members share the position; the meshes they belong to are skipped.
      NearestBorders(index, soups, corners[size_t(i)], reach, &scratch, &near);
      const Vec3_t& q = soups[size_t(corners[size_t(i)].mesh)].points[size_t(corners[size_t(i)].point)];
      for (const auto& [m, pick] : near) {
        if (classes.HoldsMesh(i, m)) continue;
        const Border& e = index.At(pick);
        const std::vector<Vec3_t>& p = soups[size_t(m)].points;
        const auto [t, d2] = Nearest(q, p[size_t(e.a)], p[size_t(e.b)]);
        const double length = std::sqrt(Dist2(p[size_t(e.a)], p[size_t(e.b)]));
        if (std::min(t, 1.0 - t) * length <= std::max(weld, std::sqrt(d2))) {
          continue;
        }
        onBorder[size_t(pick)].push_back({t, i});
      }
    }
  }

  // The inserts split their triangles; each mesh gets the new points.
  for (int32_t m = 0; m < int32_t(soups.size()); ++m) {
    Soup& s = soups[size_t(m)];
    std::unordered_map<int32_t, std::array<Inserts, 3>> split;  // triangle -> inserts per edge slot
    for (size_t b = 0; b < borders.size(); ++b) {
      if (borders[b].mesh != m || onBorder[b].empty()) continue;
      Inserts ins = onBorder[b];
      std::sort(ins.begin(), ins.end(), [](const Insert& x, const Insert& y) {
        return x.t < y.t || (x.t == y.t && x.corner < y.corner);
      });
      split[borders[b].tri][size_t(borders[b].slot)] = std::move(ins);
    }
    if (split.empty()) continue;
    // New points in the order of their classes.
    std::vector<int32_t> pointOf(corners.size(), -1);
    std::vector<int32_t> order;
    for (const auto& [tri, lists] : split) {
      for (const Inserts& list : lists) {
        for (const Insert& in : list) order.push_back(in.corner);
      }
    }
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (int32_t c : order) {
      pointOf[size_t(c)] = int32_t(s.points.size());
      s.points.push_back(soups[size_t(corners[size_t(c)].mesh)].points[size_t(corners[size_t(c)].point)]);
    }
    std::vector<Tri> tris;
    tris.reserve(s.tris.size() + order.size() * 2);
    for (int32_t i = 0; i < int32_t(s.tris.size()); ++i) {
      const auto found = split.find(i);
      const Tri& t = s.tris[size_t(i)];
      if (found == split.end()) {
        tris.push_back(t);
        continue;
      }
      SplitTriangle(t, found->second, pointOf, s.points, &tris);
    }
    s.tris = std::move(tris);
    s.changed = true;
  }

  for (const Soup& s : soups) {
    if (!s.changed) continue;
    const ErrorKind rc = Rebuild(s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
