#include "position/MoffForMill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/mopid.h"
#include "base/progress.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshEdgeClass.h"
#include "position/TposCont.h"
#include "tools/Tool.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "MoffForMill";

constexpr double kReachClearance = 1e-6;   // R = the tool's largest radius plus this
constexpr double kLevelNormal = 0.99999999999999;
constexpr double kFacesApart = 1e-6;       // feet of the faces' centroids on opposite sides
constexpr double kBlendMin = 1e-6;         // a blended normal shorter than this is skipped
constexpr double kPieceMargin = 1e-6;      // margin of an edge piece's four values
constexpr float kStoredEdgeMargin = 1e-7f; // added to the stored floats by the build
constexpr float kStoredCircleMargin = 4e-7f;
constexpr int32_t kPollEvery = 50000;      // elements between cancellation polls
constexpr int64_t kMaxRollSteps = 100000;  // bound of the roll's samples per edge
constexpr int32_t kSagittaNormals = 64;    // normals of a vertex compared pairwise; beyond, the largest bound

Vec3_t Upward(const Vec3_t& n) { return n.z < 0.0 ? Vec3_t{-n.x, -n.y, -n.z} : n; }

bool Visible(const MeshTriangle_t* t) { return t != nullptr && !MeshIsHidden(t->flags); }

Vec3_t TipAt(const MTool_t* tool, const Vec3_t& contact, const Vec3_t& normal) {
  Vec3_t tip = contact;  // the tool over the contact: never the shank's face
  TposContTipFromContact(tool, &contact, &normal, &tip);
  return tip;
}

bool Coincide(const Vec3_t& a, const Vec3_t& b) {
  return std::fabs(a.x - b.x) <= kTolZero && std::fabs(a.y - b.y) <= kTolZero && std::fabs(a.z - b.z) <= kTolZero;
}

// XY vector from the foot of the triangle's centroid on the edge's line to the centroid.
bool FootToCentroid(const MeshTriangle_t* t, const MeshVertex_t* o, double dx, double dy, double* vx, double* vy) {
  MeshVertex_t* v[3];
  if (MeshTriangleVertices(t, v) != ERR_OK) return false;
  const double cx = (v[0]->x + v[1]->x + v[2]->x) / 3.0 - o->x, cy = (v[0]->y + v[1]->y + v[2]->y) / 3.0 - o->y;
  const double along = cx * dx + cy * dy;
  *vx = cx - along * dx;
  *vy = cy - along * dy;
  return true;
}

// The float nearest v on the outer side of a range's low or high end.
float FloatBelow(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) > v ? std::nextafter(f, -INFINITY) : f;
}
float FloatAbove(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) < v ? std::nextafter(f, INFINITY) : f;
}

// How far the XY tip of a ball or corner-radius tool leaves the chord of
// its tips for the unit normals a and b while the normal rolls from a to b:
// the corner centre turns about the axis by the angle between their XY
// directions (a full half turn when one is level: the flat may then rest
// anywhere), the contact about the corner centre by the angle between them.
double RollSagitta(const MTool_t* tool, const Vec3_t& a, const Vec3_t& b) {
  if (tool->kind != TOOL_BALL && tool->kind != TOOL_CRAD) return 0.0;
  const double corner = tool->kind == TOOL_BALL ? tool->radius : tool->cornerRadius;
  const double inner = tool->kind == TOOL_BALL ? 0.0 : tool->radius - tool->cornerRadius;
  const double tilt = std::acos(std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0));
  const double la = std::sqrt(a.x * a.x + a.y * a.y), lb = std::sqrt(b.x * b.x + b.y * b.y);
  double turn = kPi;
  if (la > kTolZero && lb > kTolZero) turn = std::acos(std::clamp((a.x * b.x + a.y * b.y) / (la * lb), -1.0, 1.0));
  return inner * (1.0 - std::cos(turn / 2.0)) + corner * (1.0 - std::cos(tilt / 2.0));
}

// Poll before every kPollEvery-th element; true when the user cancelled.
bool Cancelled(int64_t k) {
  if (k % kPollEvery != 0) return false;
  if (ProgressPollAbort() != 0) return true;
  ProgressStep();
  return false;
}

ErrorKind Refill(DArray_t** array, unsigned elemSize, int64_t perBlock) {
  if (*array != nullptr) {
    DArrayClear(*array);
    return ERR_OK;
  }
  if (perBlock > INT32_MAX) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = DArrayCreate(elemSize, static_cast<int>(perBlock), array);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind MoffTriangleTipOffset(const MTool_t* tool, const MeshTriangle_t* triangle, Vec3_t* out) {
  if (tool == nullptr || triangle == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (MeshIsHidden(triangle->flags)) return ERR_OK;
  MeshVertex_t* v[3];
  const ErrorKind rc = MeshTriangleVertices(triangle, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t n = triangle->normal;
  if (n.z < -kTolZero) {
    n = Vec3_t{-n.x, -n.y, -n.z};
  } else if (std::fabs(n.z) < kTolZero) {
    const double m = std::sqrt(n.x * n.x + n.y * n.y);
    n = m > 0.0 ? Vec3_t{n.x / m, n.y / m, 0.0} : Vec3_t{0.0, 0.0, 1.0};
  }
  const Vec3_t c = MeshVertexPoint(v[0]);
  const Vec3_t tip = TipAt(tool, c, n);
  *out = Vec3_t{tip.x - c.x, tip.y - c.y, tip.z - c.z};
  return ERR_OK;
}

int32_t MoffEdgePiece(double angleStep, const MTool_t* tool, MeshEdge_t* edge, float piece[4]) {
  if (tool == nullptr || edge == nullptr || piece == nullptr || MeshIsHidden(edge->flags)) return 0;
  if (MeshEdgeIsConvex(edge) == 0) return 0;
  double dx, dy, L;
  if (MoffEdgeFrame(edge, &dx, &dy, &L) == 0) return 0;
  const double R = MToolMaxRadius(kReachClearance, tool);
  const MeshVertex_t* o = edge->end0;
  const Vec3_t n{-dy, dx, 0.0};  // Z x d: the left perpendicular
  const Vec3_t ends[2] = {MeshVertexPoint(edge->end0), MeshVertexPoint(edge->end1)};

  const MeshTriangle_t* single = nullptr;
  Vec3_t N1{0, 0, 1}, N2{0, 0, 1};
  const bool v0 = Visible(edge->t0), v1 = Visible(edge->t1);
  if (v0 && v1) {
    double ax, ay, bx, by;
    if (!FootToCentroid(edge->t0, o, dx, dy, &ax, &ay) || !FootToCentroid(edge->t1, o, dx, dy, &bx, &by)) return 0;
    const double s = ax * bx + ay * by;
    N1 = Upward(edge->t0->normal);
    N2 = Upward(edge->t1->normal);
    const bool same = Coincide(N1, N2) && std::fabs(N1.z) <= kTolZero;
    if (s < -kFacesApart) {
      if (same) return 0;
    } else if (std::fabs(s) <= kTolZero && same) {
      return 0;
    } else {
      edge->flags |= MESH_F_FLAT_SIDED_EDGE;
      single = std::fabs(edge->t0->normal.z) >= std::fabs(edge->t1->normal.z) ? edge->t0 : edge->t1;
    }
  } else if (v0 || v1) {
    single = v0 ? edge->t0 : edge->t1;
  } else {
    return 0;
  }
  if (single != nullptr) {
    N1 = Upward(single->normal);
    if (N1.z >= kLevelNormal || N1.z <= kTolZero) {
      // A level or vertical face: the band between the tips for +n and -n.
      const Vec3_t neg{-n.x, -n.y, 0.0};
      const Vec3_t a = TipAt(tool, ends[0], n), b = TipAt(tool, ends[0], neg);
      const double W = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
      if (W <= kTolZero) return 0;
      piece[0] = FloatBelow(-R - kPieceMargin);
      piece[1] = FloatAbove(L + R + kPieceMargin);
      piece[2] = FloatBelow(-W / 2.0 - kPieceMargin);
      piece[3] = FloatAbove(W / 2.0 + kPieceMargin);
      return 4;
    }
    double vx, vy;
    if (!FootToCentroid(single, o, dx, dy, &vx, &vy)) return 0;
    N2 = vx * n.x + vy * n.y > 0.0 ? Vec3_t{-n.x, -n.y, 0.0} : n;  // away from the face
  }

  // Roll from N1 to N2.
  if (!(angleStep > 0.0) || !std::isfinite(angleStep)) return 0;
  const double dot = std::clamp(N1.x * N2.x + N1.y * N2.y + N1.z * N2.z, -1.0, 1.0);
  const double alpha = std::acos(dot);
  const int64_t k = std::min<int64_t>(static_cast<int64_t>(alpha / angleStep) + 1, kMaxRollSteps);
  double alongMin = DBL_MAX, alongMax = -DBL_MAX, acrossMin = DBL_MAX, acrossMax = -DBL_MAX;
  double sagitta = 0.0;
  Vec3_t previous{0, 0, 0};
  bool started = false;
  for (int64_t i = 0; i <= k; ++i) {
    Vec3_t normal;
    if (i == 0) {
      normal = N1;
    } else if (i == k) {
      normal = N2;
    } else {
      const double w = static_cast<double>(i) / static_cast<double>(k);
      normal = Vec3_t{(1 - w) * N1.x + w * N2.x, (1 - w) * N1.y + w * N2.y, (1 - w) * N1.z + w * N2.z};
      const double len = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
      if (len <= kBlendMin) continue;
      normal = Vec3_t{normal.x / len, normal.y / len, normal.z / len};
    }
    if (started) sagitta = std::max(sagitta, RollSagitta(tool, previous, normal));
    previous = normal;
    started = true;
    for (const Vec3_t& e : ends) {
      const Vec3_t tip = TipAt(tool, e, normal);
      const double rx = tip.x - o->x, ry = tip.y - o->y;
      const double along = rx * dx + ry * dy, across = rx * n.x + ry * n.y;
      alongMin = std::min(alongMin, along);
      alongMax = std::max(alongMax, along);
      acrossMin = std::min(acrossMin, across);
      acrossMax = std::max(acrossMax, across);
    }
  }
  if (std::fabs(acrossMax) + std::fabs(acrossMin) <= kTolZero) return 0;
  if (tool->kind != TOOL_BALL && tool->kind != TOOL_CRAD) {
    // A flat rim touches a sloping edge with its axis anywhere on the circle
    // of the rim's radius around the contact, not only where the rolled
    // normals put it: the piece covers the band of that radius.
    const double rim = tool->taperAngle != 0.0 ? tool->topRadius : tool->radius;
    alongMin = std::min(alongMin, -rim);
    alongMax = std::max(alongMax, L + rim);
    acrossMin = std::min(acrossMin, -rim);
    acrossMax = std::max(acrossMax, rim);
  }
  // The tips between two rolled normals leave the chord of their samples
  // by at most the sagitta: the piece covers them all.
  const double margin = kPieceMargin + sagitta;
  piece[0] = FloatBelow(alongMin - margin);
  piece[1] = FloatAbove(alongMax + margin);
  piece[2] = FloatBelow(acrossMin - margin);
  piece[3] = FloatAbove(acrossMax + margin);
  return 4;
}

int32_t MoffVertexCircle(const MTool_t* tool, const MeshVertex_t* vertex, double centre[2], double* radius) {
  if (tool == nullptr || vertex == nullptr || centre == nullptr || radius == nullptr) return 0;
  const Vec3_t p = MeshVertexPoint(vertex);
  double xMin = DBL_MAX, xMax = -DBL_MAX, yMin = DBL_MAX, yMax = -DBL_MAX;
  bool any = false;
  double sagitta = 0.0;
  Vec3_t normals[kSagittaNormals];
  int32_t count = 0;
  auto grow = [&](const Vec3_t& normal) {
    // Normals between the faces' give tips off the box of the faces' tips
    // by at most the roll's sagitta between them.
    for (int32_t k = 0; k < count; ++k) sagitta = std::max(sagitta, RollSagitta(tool, normals[k], normal));
    if (count < kSagittaNormals) normals[count++] = normal;
    else sagitta = std::max(sagitta, RollSagitta(tool, Vec3_t{1, 0, 0}, Vec3_t{-1, 0, 0}));
    const Vec3_t tip = TipAt(tool, p, normal);
    xMin = std::min(xMin, tip.x), xMax = std::max(xMax, tip.x);
    yMin = std::min(yMin, tip.y), yMax = std::max(yMax, tip.y);
    any = true;
  };
  for (int32_t k = 0; k < vertex->edgeListCount; ++k) {
    const MeshEdge_t* e = vertex->edgeList[k];
    if (e == nullptr || MeshIsHidden(e->flags) || (e->flags & MESH_F_EDGE_OFFSET) == 0) continue;
    const bool single = e->t0 == nullptr || e->t1 == nullptr || MeshIsHidden(e->t0->flags) ||
                        MeshIsHidden(e->t1->flags) || (e->flags & MESH_F_FLAT_SIDED_EDGE) != 0;
    if (single) {
      double dx, dy, L;
      if (MoffEdgeFrame(e, &dx, &dy, &L) == 0) continue;
      grow(Vec3_t{-dy, dx, 0.0});
      grow(Vec3_t{dy, -dx, 0.0});
    } else {
      grow(Upward(e->t0->normal));
      grow(Upward(e->t1->normal));
    }
  }
  if (!any) return 0;
  centre[0] = (xMin + xMax) / 2.0;
  centre[1] = (yMin + yMax) / 2.0;
  *radius = std::sqrt((xMax - xMin) * (xMax - xMin) + (yMax - yMin) * (yMax - yMin)) / 2.0 + sagitta;
  const double R = MToolMaxRadius(kReachClearance, tool);
  if (*radius > R) {
    *radius = R;
    centre[0] = p.x;
    centre[1] = p.y;
  }
  return 1;
}

int32_t MoffEdgeQuad(const MTool_t* tool, const MeshEdge_t* edge, Vec3_t corners[4]) {
  if (tool == nullptr || edge == nullptr || corners == nullptr || MeshIsHidden(edge->flags)) return 0;
  if (MeshEdgeIsConvex(edge) == 0 || edge->end0 == nullptr || edge->end1 == nullptr) return 0;
  Vec3_t a = MeshVertexPoint(edge->end0), b = MeshVertexPoint(edge->end1);
  const double ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
  const double len = std::sqrt(ex * ex + ey * ey + ez * ez);
  double dx, dy, L;
  if (!(len >= kTolZero) || MoffEdgeFrame(edge, &dx, &dy, &L) == 0) return 0;
  const double c = std::fabs(MToolMaxRadius(kReachClearance, tool) * ez / len);
  if (b.z > a.z) {
    a.x -= c * dx, a.y -= c * dy;  // the lower start moves backwards
  } else {
    b.x += c * dx, b.y += c * dy;  // the lower end moves forwards
  }
  const bool both = edge->t0 != nullptr && edge->t1 != nullptr;
  if (both && (edge->t0->normal.z * edge->t1->normal.z >= 0.0)) {
    const Vec3_t n1 = Upward(edge->t0->normal), n2 = Upward(edge->t1->normal);
    corners[0] = TipAt(tool, a, n1);
    corners[1] = TipAt(tool, b, n1);
    corners[2] = TipAt(tool, a, n2);
    corners[3] = TipAt(tool, b, n2);
    if (std::fabs(corners[0].x - corners[2].x) <= kTolZero && std::fabs(corners[0].y - corners[2].y) <= kTolZero)
      return 0;
    return 4;
  }
  const Vec3_t n{-dy, dx, 0.0}, m{dy, -dx, 0.0};
  corners[0] = TipAt(tool, a, n);
  corners[1] = TipAt(tool, b, n);
  corners[2] = TipAt(tool, a, m);
  corners[3] = TipAt(tool, b, m);
  return 4;
}

ErrorKind MoffBuildMesh(double tolerance, const MTool_t* tool, Mesh_t* mesh, MoffMesh_t** record) {
  if (tool == nullptr || mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double R = MToolMaxRadius(kReachClearance, tool);
  if (!(tolerance > 0.0) || !(tolerance < R) || !std::isfinite(R)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ProgressStart();
  auto fail = [](ErrorKind rc) {
    ProgressReset();
    return ErrorFail(rc, kSrc);
  };
  if (*record == nullptr) {
    *record = static_cast<MoffMesh_t*>(calloc(1, sizeof(MoffMesh_t)));
    if (*record == nullptr) return fail(ERR_NO_MEMORY);
  }
  MoffMesh_t* rec = *record;

  ErrorKind rc = Refill(&rec->triangles, sizeof(MoffTriangle_t), mesh->triangleCount);
  if (rc != ERR_OK) return fail(rc);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    if (Cancelled(i)) return fail(ERR_CANCELLED);
    MoffTriangle_t piece{&mesh->triangles[i], Vec3_t{0, 0, 0}, 0, {0, 0, 0, 0}};
    rc = MoffTriangleTipOffset(tool, piece.triangle, &piece.offset);
    if (rc == ERR_OK) MoffTriangleSetBox(&piece);
    if (rc == ERR_OK) rc = DArrayAppend(&piece, rec->triangles);
    if (rc != ERR_OK) return fail(rc);
  }

  if (rec->edges != nullptr) {
    DArrayClear(rec->edges);
  } else if (mesh->edgeCount > 0) {
    // Blocks of a quarter of the edges: at most four blocks, and no pass
    // over every edge's two faces just to count the pieces.
    rc = Refill(&rec->edges, sizeof(MoffEdge_t), std::max<int64_t>(1, (int64_t{mesh->edgeCount} + 3) / 4));
    if (rc != ERR_OK) return fail(rc);
  }
  const double step = std::acos(std::clamp((R - tolerance) / R, -1.0, 1.0));
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    if (Cancelled(i)) return fail(ERR_CANCELLED);
    MeshEdge_t* e = &mesh->edges[i];
    e->flags &= ~MESH_F_EDGE_OFFSET;
    float f[4];
    if (MoffEdgePiece(step, tool, e, f) != 4 || rec->edges == nullptr) continue;
    e->flags |= MESH_F_EDGE_OFFSET;
    // Widened on every side: the floats must not cut off a tip exactly at
    // the reach.
    MoffEdge_t piece{e, f[0] - kStoredEdgeMargin, f[1] + kStoredEdgeMargin, f[2] - kStoredEdgeMargin,
                     f[3] + kStoredEdgeMargin, 0, {0, 0, 0, 0}};
    MoffEdgeSetBox(&piece);
    rc = DArrayAppend(&piece, rec->edges);
    if (rc != ERR_OK) return fail(rc);
  }

  if (rec->vertices != nullptr) {
    DArrayClear(rec->vertices);
  } else if (mesh->vertexCount > 0) {
    rc = Refill(&rec->vertices, sizeof(MoffVertex_t), std::max<int64_t>(1, (int64_t{mesh->vertexCount} + 3) / 4));
    if (rc != ERR_OK) return fail(rc);
  }
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    if (Cancelled(i)) return fail(ERR_CANCELLED);
    MeshVertex_t* v = &mesh->vertices[i];
    if (MeshIsHidden(v->flags)) continue;
    v->flags &= ~MESH_F_VERTEX_OFFSET;
    double centre[2], radius;
    if (MoffVertexCircle(tool, v, centre, &radius) == 0 || rec->vertices == nullptr) continue;
    v->flags |= MESH_F_VERTEX_OFFSET;
    // The stored centre moves by its rounding; the radius grows by as much.
    const float cx = static_cast<float>(centre[0]), cy = static_cast<float>(centre[1]);
    const double moved = std::fabs(cx - centre[0]) + std::fabs(cy - centre[1]);
    const MoffVertex_t piece{v, cx, cy, FloatAbove(radius + moved) + kStoredCircleMargin, 0};
    rc = DArrayAppend(&piece, rec->vertices);
    if (rc != ERR_OK) return fail(rc);
  }
  rec->stamp = MopNextId();
  mesh->stamp = MopNextId();
  ProgressReset();
  return ERR_OK;
}

void MoffStatistics(const Geom_t* part) {
  if (part == nullptr) return;
  auto write = [](const char* text) {
    char16_t wide[160];
    size_t k = 0;
    for (; text[k] != '\0' && k + 1 < sizeof(wide) / sizeof(wide[0]); ++k) wide[k] = static_cast<char16_t>(text[k]);
    wide[k] = u'\0';
    LogWrite(wide);
  };
  write("Offset Geom Statistics: ");
  uint64_t vertexBytes = 0, edgeBytes = 0, triangleBytes = 0, recordBytes = 0;
  int64_t meshes = 0;
  RingNode_t* first = RingFirstNode(part->meshes);
  for (RingNode_t* node = first; node != nullptr;) {
    Mesh_t* mesh = nullptr;
    memcpy(&mesh, node->payload, sizeof(mesh));
    ++meshes;
    const auto* rec = mesh != nullptr ? static_cast<const MoffMesh_t*>(mesh->offsetData) : nullptr;
    if (rec != nullptr) {
      if (rec->vertices != nullptr) vertexBytes += DArrayMemorySize(rec->vertices);
      if (rec->edges != nullptr) edgeBytes += DArrayMemorySize(rec->edges);
      if (rec->triangles != nullptr) triangleBytes += DArrayMemorySize(rec->triangles);
      recordBytes += sizeof(MoffMesh_t);
    }
    node = RingNodeNext(node) == first ? nullptr : RingNodeNext(node);
  }
  char line[160];
  snprintf(line, sizeof(line), "Total Memory for vertex offsets:  %d Kb", static_cast<int>(vertexBytes / 1024));
  write(line);
  snprintf(line, sizeof(line), "Total Memory for edge offsets:  %d Kb", static_cast<int>(edgeBytes / 1024));
  write(line);
  snprintf(line, sizeof(line), "Total Memory for triangle offsets:  %d Kb", static_cast<int>(triangleBytes / 1024));
  write(line);
  snprintf(line, sizeof(line), "Total Memory for %d offset meshes:  %d Kb", static_cast<int>(meshes),
           static_cast<int>((vertexBytes + edgeBytes + triangleBytes + recordBytes) / 1024));
  write(line);
}
