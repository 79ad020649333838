/*
 * Drops a tool along an arbitrary axis onto triangles and records where it comes to rest. Both
 * drops move the part into a local frame with the path point as origin and the axis as Z, so the
 * tool always stands at local XY (0, 0) and the highest tip position wins. A triangle's face is
 * solved first, and its edges matter when the face contact falls outside it. Visit stamps on
 * triangles and edges keep shared ones from being solved twice. The winning contact stays local
 * until FinishAxisDrop turns it back to world coordinates.
 */
#include "position/Tpos.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/array.h"
#include "base/cv.h"
#include "base/darray.h"
#include "base/ring.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Tri.h"
#include "mesh/mesh.h"
#include "position/TposCont.h"
#include "position/internal/TposPlane.h"
#include "position/internal/TposSegment.h"
#include "surface/Geom.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "Tpos";

// Shortest axis the local frame is built from (Mat3FromZAxis refuses shorter).
constexpr double kAxisMinLength = 1e-6;

double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The frame of a drop along an axis: rows X, Y, Z of the axis matrix, the
// origin the path point; the best local tip height so far and the floor.
struct AxisDrop {
  Vec3_t origin;
  Vec3_t X, Y, Z;
  // Height along the axis, measured from the path point; -DBL_MAX stands for no floor and never
  // rejects anything.
  double floor;
  double best;
  // Largest tool radius. The drop through cells passes over faces and edges farther than this from
  // the axis; the drop over a triangle list does not read it.
  double reach;
  uint16_t key;
  const MTool_t* tool;
  TposResult_t* result;
  // The accepted contact in local coordinates.
  Vec3_t tip;
  Vec3_t contact;
  Vec3_t normal;

  // With the axis (0, 0, 1) and the origin at z 5, a vertex at z 9 gets the local height 4.
  Vec3_t Local(const MeshVertex_t* v) const {
    const Vec3_t d{v->x - origin.x, v->y - origin.y, v->z - origin.z};
    return Vec3_t{Dot(d, X), Dot(d, Y), Dot(d, Z)};
  }
  // The inverse of Local: the rows are orthonormal, so summing them weighted by the coordinates
  // undoes the dot products.
  Vec3_t World(const Vec3_t& p) const {
    return Vec3_t{origin.x + p.x * X.x + p.y * Y.x + p.z * Z.x, origin.y + p.x * X.y + p.y * Y.y + p.z * Z.y,
                  origin.z + p.x * X.z + p.y * Y.z + p.z * Z.z};
  }
  // Rotation alone, for directions: adding the origin as World does would spoil a normal.
  Vec3_t Turn(const Vec3_t& n) const {
    return Vec3_t{n.x * X.x + n.y * Y.x + n.z * Z.x, n.x * X.y + n.y * Y.y + n.z * Z.y,
                  n.x * X.z + n.y * Y.z + n.z * Z.z};
  }
  // Overwrites without comparing, so the caller must first check that the position beats best. The
  // kind, element and shank flag go straight into the result, so they mean nothing until
  // TPOS_F_VALID is set or the floor has been applied.
  void Accept(const Vec3_t& position, const Vec3_t& at, const Vec3_t& n, int16_t kind, const void* element,
              int32_t shank) {
    best = position.z;
    tip = position;
    contact = at;
    normal = n;
    result->contactKind = kind;
    result->contactElement = element;
    result->flags = (result->flags & ~TPOS_F_SHANK) | (shank != 0 ? TPOS_F_SHANK : 0u);
  }
};

bool FiniteVec(const Vec3_t* v) { return std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z); }

// Common start of both drops: arguments, frame, key.
ErrorKind BeginAxisDrop(const TposResult_t* origin, const Vec3_t* axis, const MTool_t* tool, Geom_t* part,
                        TposResult_t* result, AxisDrop* drop) {
  if (origin == nullptr || axis == nullptr || tool == nullptr || part == nullptr || result == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Cleared before the vectors are checked, so a refused drop cannot leave an earlier valid flag
  // standing.
  result->flags &= ~(TPOS_F_VALID | TPOS_F_SHANK);
  if (!FiniteVec(axis) || !FiniteVec(&origin->pathPoint) ||
      !(std::sqrt(Dot(*axis, *axis)) > kAxisMinLength))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Mat3_t m;
  const ErrorKind rc = Mat3FromZAxis(axis, &m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Mat3GetRows(&m, &drop->X, &drop->Y, &drop->Z);
  drop->origin = origin->pathPoint;
  drop->best = -DBL_MAX;
  drop->floor = -DBL_MAX;
  drop->reach = MToolMaxRadius(0.0, tool);
  // A new stamp saves clearing the marks the previous drop left on the part's triangles and edges.
  drop->key = static_cast<uint16_t>(GeomNextVisitStamp(part));
  drop->tool = tool;
  drop->result = result;
  return ERR_OK;
}

// Only the height along the axis counts; a sideways offset of the floor point drops out. With the
// axis (0, 0, 1), a path point at z 10 and a floor point at z 7, the floor is -3.
void SetFloor(const Vec3_t* floorPoint, AxisDrop* drop) {
  if (floorPoint == nullptr) return;
  const Vec3_t d{floorPoint->x - drop->origin.x, floorPoint->y - drop->origin.y, floorPoint->z - drop->origin.z};
  drop->floor = Dot(d, drop->Z);
}

bool Stamped(uint16_t visit, const AxisDrop& drop) { return visit == drop.key; }

// The triangle's vertices in winding order in the local frame; false when
// they cannot be taken.
bool LocalCorners(const MeshTriangle_t* t, const AxisDrop& drop, Vec3_t corners[3]) {
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(t, v) != ERR_OK) return false;
  for (int k = 0; k < 3; ++k) corners[k] = drop.Local(v[k]);
  return true;
}

double HighestZ(const Vec3_t c[3]) { return std::max(c[0].z, std::max(c[1].z, c[2].z)); }
double LowestZ(const Vec3_t c[3]) { return std::min(c[0].z, std::min(c[1].z, c[2].z)); }

// The plane solve of a triangle at the local origin. inside: 1 when a
// position was found and its contact lies in the triangle in XY.
ErrorKind SolveFace(const MeshTriangle_t* t, const Vec3_t c[3], AxisDrop* drop, int32_t* inside) {
  *inside = 0;
  Vec3_t n;
  if (TriNormal(&c[0], &c[1], &c[2], &n) == 0) return ERR_OK;  // no plane: the edges decide
  // The frame is centred on the path point, so the tool axis passes through the local origin.
  static const double kQuery[2] = {0.0, 0.0};
  Vec3_t at, pos;
  int32_t found = 0, shank = 0;
  const ErrorKind rc = TposPlane(kQuery, drop->tool, &c[0], &n, &at, &pos, &found, &shank);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found == 0) return ERR_OK;
  // The test is on the contact point, not on the tool axis: a wide tool can touch a triangle that
  // does not lie under its centre.
  const double p[2] = {at.x, at.y};
  if (TriContainsPointXY(p, c, inside) != ERR_OK) {
    *inside = 0;
    return ERR_OK;
  }
  if (*inside == 0) return ERR_OK;
  // XY containment says little about height on a steep triangle, so the contact must also lie
  // within the corners' height range. inside stays 1 even when the position is not accepted, and
  // the caller then leaves the edges out.
  if (pos.z > drop->best && at.z >= LowestZ(c) - kTposAxisFaceSlack && at.z <= HighestZ(c) + kTposAxisFaceSlack)
    drop->Accept(pos, at, n, TPOS_CONTACT_FACE, t, shank);
  return ERR_OK;
}

// The segment solve of an edge given by its local ends; a failing solve
// skips the edge.
void SolveEdge(const MeshEdge_t* e, const Vec3_t& a, const Vec3_t& b, AxisDrop* drop) {
  // Both ends must lie below the limit, since one high end can still raise the tool: with best 2,
  // ends at 1 and 1.5 are skipped, ends at 1 and 5 are solved. This rests on the tip ending no
  // higher than what it touches.
  if ((a.z < drop->best && b.z < drop->best) || (a.z < drop->floor && b.z < drop->floor)) return;
  static const double kQuery[2] = {0.0, 0.0};
  Vec3_t at, pos;
  int32_t code = 0, shank = 0;
  if (TposSegment(kQuery, drop->tool, &a, &b, &at, &pos, &code, &shank) != ERR_OK) return;
  if (code != 0 && pos.z > drop->best) drop->Accept(pos, at, Vec3_t{0, 0, 1}, TPOS_CONTACT_EDGE, e, shank);
}

// The finish of both drops: the tool's normal, validity, the floor, the
// allowance, and the way back to world coordinates.
ErrorKind FinishAxisDrop(AxisDrop* drop) {
  // Nothing was touched: the drop still succeeds, with TPOS_F_VALID clear and the positions in the
  // result left as the caller had them.
  if (drop->best == -DBL_MAX) return ERR_OK;
  TposResult_t* r = drop->result;
  Vec3_t n;
  // The normal comes from the tool at the contact, so face and edge contacts are treated alike.
  const ErrorKind rc = TposContNormal(drop->tool, &drop->tip, &drop->contact, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Turned to the side the axis points to.
  if (n.z < 0.0) n = Vec3_t{-n.x, -n.y, -n.z};
  r->flags |= TPOS_F_VALID;
  Vec3_t tip = drop->tip;
  // A tip below the floor is lifted to it and the result is not valid: with the floor at -3 and
  // the tip at -5, the tip becomes -3. The contact is still written.
  if (drop->floor > tip.z) {
    tip.z = drop->floor;
    r->flags &= ~TPOS_F_VALID;
  }
  // Added after the floor comparison, so a tip lifted to the floor ends one allowance above it.
  tip.z += drop->tool->allowance;
  r->toolPosition = drop->World(tip);
  r->contactPoint = drop->World(drop->contact);
  r->contactNormal = drop->Turn(n);
  return ERR_OK;
}

ErrorKind AppendEdge(MeshEdge_t* e, const AxisDrop& drop, ArrayPtr_t* edges) {
  if (e == nullptr || Stamped(e->visit, drop)) return ERR_OK;
  // Stamped when queued, so an edge shared by two triangles enters the list once.
  e->visit = drop.key;
  const ErrorKind rc = ArrayPtrAdd(e, edges);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Takes a triangle's edges out of the search, so that a neighbour met later does not queue or
// solve them again.
void StampEdges(MeshTriangle_t* t, const AxisDrop& drop) {
  MeshEdge_t* es[3] = {t->e0, t->e1, t->e2};
  for (MeshEdge_t* e : es)
    if (e != nullptr) e->visit = drop.key;
}

// The face pass of one cell's triangles.
ErrorKind CellFaces(const DArrayPtr_t* list, AxisDrop* drop, ArrayPtr_t* edges) {
  if (list == nullptr) return ERR_OK;
  void** slot = nullptr;
  for (int32_t k = 0; k < list->count; ++k) {
    slot = DArrayPtrNextSlot(list, k, slot);
    auto* t = slot != nullptr ? static_cast<MeshTriangle_t*>(*slot) : nullptr;
    // Hidden triangles are passed over before any stamping, so a visible neighbour can still offer
    // the edge they share.
    if (t == nullptr || MeshIsHidden(t->flags) || Stamped(t->visit, *drop)) continue;
    t->visit = drop->key;
    Vec3_t c[3];
    if (!LocalCorners(t, *drop, c)) continue;
    const double top = HighestZ(c);
    ErrorKind rc = ERR_OK;
    if (!(top < drop->best) && !(top < drop->floor)) {
      double lo[2] = {c[0].x, c[0].y}, hi[2] = {c[0].x, c[0].y};
      for (int i = 1; i < 3; ++i) {
        lo[0] = std::min(lo[0], c[i].x), lo[1] = std::min(lo[1], c[i].y);
        hi[0] = std::max(hi[0], c[i].x), hi[1] = std::max(hi[1], c[i].y);
      }
      // The circle around the XY box holds the whole triangle, so one that could touch the tool is
      // not lost. For a box from (10, 0) to (14, 3) the centre is 12.09 away and the half diagonal
      // is 2.5; with reach 5 the triangle is skipped, as 12.09 exceeds 7.5.
      const double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2;
      const double halfDiagonal = std::hypot(hi[0] - lo[0], hi[1] - lo[1]) / 2;
      if (!(std::hypot(cx, cy) > drop->reach + halfDiagonal)) {
        int32_t inside = 0;
        rc = SolveFace(t, c, drop, &inside);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (inside == 0) {
          MeshEdge_t* es[3] = {t->e0, t->e1, t->e2};
          for (MeshEdge_t* e : es) {
            rc = AppendEdge(e, *drop, edges);
            if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          }
        }
      }
    }
    // Also done for triangles culled above: their edges are just as low or as far away, so no
    // neighbour needs to queue them.
    StampEdges(t, *drop);
  }
  return ERR_OK;
}

}  // namespace

void TposReset(TposResult_t* r) {
  if (r == nullptr) return;
  *r = TposResult_t{};
  // A zero height could pass for a real position, so the z is set to the no-contact mark.
  r->toolPosition.z = kTposNoContact;
}

// Works in two passes: the faces of all cells first, then the queued edges. The faces raise best
// early, which lets SolveEdge reject many edges by height alone.
ErrorKind TposDropAlongAxisInCells(const TposResult_t* origin, const Vec3_t* axis, const Vec3_t* floorPoint,
                                   const MTool_t* tool, Geom_t* part, const Ring_t* cells, TposResult_t* result) {
  AxisDrop drop{};
  ErrorKind rc = BeginAxisDrop(origin, axis, tool, part, result, &drop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  SetFloor(floorPoint, &drop);
  ArrayPtr_t* edges = nullptr;
  rc = ArrayPtrCreate(kTposAxisEdgeBlock, kTposAxisEdgeBlock, &edges);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const RingNode_t* first = RingFirstNode(cells);
  for (const RingNode_t* node = first; node != nullptr && rc == ERR_OK;) {
    MeshGridCell_t* cell = nullptr;
    // The payload holds a pointer to the cell, not the cell itself.
    memcpy(&cell, node->payload, sizeof(cell));
    if (cell != nullptr) rc = CellFaces(cell->triangles, &drop, edges);
    // The ring has no end, so the walk stops on coming back to its first node.
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  for (int32_t i = 0; rc == ERR_OK && i < edges->count; ++i) {
    const auto* e = static_cast<const MeshEdge_t*>(edges->items[i]);
    if (e->end0 == nullptr || e->end1 == nullptr) continue;
    const Vec3_t a = drop.Local(e->end0), b = drop.Local(e->end1);
    const Vec3_t origin2{0, 0, 0};
    Vec3_t foot;
    double t = 0, d = 0;
    // If the projection fails, the distance of end a stands in. That is exact for an edge along
    // the axis, whose ends share one XY point.
    if (CvProjectOnSegment2D(&origin2, &a, &b, &foot, &t, &d) != ERR_OK) d = std::hypot(a.x, a.y);
    if (d > drop.reach) continue;
    SolveEdge(e, a, b, &drop);
  }
  // Freed before rc is looked at, so a failed pass does not leak the list.
  ArrayPtrFree(edges);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = FinishAxisDrop(&drop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Solves edges on the spot instead of queuing them. A non-zero noFloor ignores floorPoint, and a
// null or empty triangle list succeeds without a valid position.
ErrorKind TposDropAlongAxis(int32_t noFloor, const TposResult_t* origin, const Vec3_t* axis, const Vec3_t* floorPoint,
                            const MTool_t* tool, Geom_t* part, const DArrayPtr_t* triangles, TposResult_t* result) {
  AxisDrop drop{};
  ErrorKind rc = BeginAxisDrop(origin, axis, tool, part, result, &drop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (noFloor == 0) SetFloor(floorPoint, &drop);
  void** slot = nullptr;
  const int32_t count = triangles != nullptr ? triangles->count : 0;
  for (int32_t k = 0; k < count; ++k) {
    slot = DArrayPtrNextSlot(triangles, k, slot);
    auto* t = slot != nullptr ? static_cast<MeshTriangle_t*>(*slot) : nullptr;
    if (t == nullptr || MeshIsHidden(t->flags) || Stamped(t->visit, drop)) continue;
    t->visit = drop.key;
    Vec3_t c[3];
    if (!LocalCorners(t, drop, c)) continue;
    const double top = HighestZ(c);
    // The edges stay unstamped here; a higher neighbour may still offer them, and SolveEdge then
    // judges them by their own height.
    if (top < drop.best || top < drop.floor) continue;
    int32_t inside = 0;
    rc = SolveFace(t, c, &drop, &inside);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (inside != 0) {
      StampEdges(t, drop);
      continue;
    }
    MeshEdge_t* es[3] = {t->e0, t->e1, t->e2};
    for (int i = 0; i < 3; ++i) {
      MeshEdge_t* e = es[i];
      if (e == nullptr || Stamped(e->visit, drop)) continue;
      e->visit = drop.key;
      // Relies on edge i joining corners i and i + 1, so the third edge closes from corner 2 to
      // corner 0. Another corner order would pair edges with the wrong ends.
      SolveEdge(e, c[i], c[(i + 1) % 3], &drop);
    }
  }
  rc = FinishAxisDrop(&drop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
