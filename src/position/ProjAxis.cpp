/*
 * Drops a tool onto a part along directions that need not be vertical, radially to a rotary axis
 * when axisMode is 0, and carries such drops along segments and whole paths. One route hands
 * ProjAxisPosition and two tests to ProjWalkSegment, which works between a segment's two ends. The
 * other turns the triangles near a segment into a frame standing on the axis and lets the 3-axis
 * projection work there. A polyline owns a context that collects into the polyline's array, from
 * which results go to the caller's sink. A context borrows its set-up, and its segment must be set
 * before it projects.
 */
#include "position/ProjAxis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/Ray.h"
#include "base/cv.h"
#include "base/tol.h"
#include "mesh/mesh.h"
#include "position/internal/Grid4Ax.h"
#include "position/ProjContext.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "Proj";

// Shortest rotary axis direction a context accepts.
constexpr double kAxisMinLength = 1e-6;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3_t AddScaled(const Vec3_t& a, const Vec3_t& b, double s) { return Vec3_t{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Len(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
bool Finite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Valid(const TposResult_t* r) { return (r->flags & TPOS_F_VALID) != 0; }

// One search structure of either kind is enough here; a drop that needs a particular one tests for
// it itself. After ProjSetupRemoveMesh both are gone, so the set-up is refused until it is
// rebuilt.
bool SetupUsable(const ProjSetup_t* s) {
  return s != nullptr && s->part != nullptr && s->tool != nullptr && (s->grid != nullptr || s->boxModel != nullptr);
}

// Distance of a point from the rotary axis line.
double AxisDistance(const ProjAxisContext_t* c, const Vec3_t& p) {
  // Takes the part of d along the axis away and measures the rest, which is right only because the
  // context holds a unit direction. With the axis along X through the origin, (5, 3, 4) loses 5
  // along X and leaves (0, 3, 4), a distance of 5.
  const Vec3_t d = Sub(p, c->axisPoint);
  return Len(AddScaled(d, c->axisDirection, -Dot(d, c->axisDirection)));
}

// The rows of the matrix are the frame's axes in world coordinates, so each local coordinate is a
// dot product with one row. ToWorld undoes this with the transposed matrix, which holds only while
// the axes are square to each other and of unit length.
Vec3_t ToLocal(const CvFrame_t& f, const Vec3_t& p) {
  const Vec3_t d = Sub(p, f.origin);
  const double* m = f.axes.m;
  return Vec3_t{d.x * m[0] + d.y * m[1] + d.z * m[2], d.x * m[3] + d.y * m[4] + d.z * m[5],
                d.x * m[6] + d.y * m[7] + d.z * m[8]};
}
// For directions and normals: the origin is left out, since shifting a normal would change it.
Vec3_t TurnToLocal(const CvFrame_t& f, const Vec3_t& d) {
  const double* m = f.axes.m;
  return Vec3_t{d.x * m[0] + d.y * m[1] + d.z * m[2], d.x * m[3] + d.y * m[4] + d.z * m[5],
                d.x * m[6] + d.y * m[7] + d.z * m[8]};
}
Vec3_t TurnToWorld(const CvFrame_t& f, const Vec3_t& p) {
  const double* m = f.axes.m;
  return Vec3_t{p.x * m[0] + p.y * m[3] + p.z * m[6], p.x * m[1] + p.y * m[4] + p.z * m[7],
                p.x * m[2] + p.y * m[5] + p.z * m[8]};
}
Vec3_t ToWorld(const CvFrame_t& f, const Vec3_t& p) {
  const Vec3_t t = TurnToWorld(f, p);
  return Vec3_t{t.x + f.origin.x, t.y + f.origin.y, t.z + f.origin.z};
}

// The start of every drop: validity cleared, the direction made radial
// when asked; the foot on the axis is the floor.
void BeginDrop(const ProjAxisContext_t* c, bool radial, TposResult_t* position, Vec3_t* foot) {
  // Clearing the flag first means that a drop which finds nothing can simply return, and a result
  // from an earlier use of the record cannot pass as a new one.
  position->flags &= ~TPOS_F_VALID;
  position->status = TPOS_STATUS_POINT;
  Vec3_t r;
  ProjAxisRadial(c, &position->pathPoint, foot, &r);
  if (radial) position->direction = r;
}

}  // namespace

// ---- Context -----------------------------------------------------------------

ErrorKind ProjAxisContextCreate(int32_t axisMode, const Vec3_t* axisPoint, const Vec3_t* axisDirection,
                                ProjSetup_t* setup, void* sinkData, ProjSink_t sink, ProjAxisContext_t** out) {
  // The length test is written as a negated "greater than", and it keeps the division by the
  // length further down away from zero.
  if (out == nullptr || !SetupUsable(setup) || axisPoint == nullptr || axisDirection == nullptr ||
      !Finite(*axisPoint) || !Finite(*axisDirection) || !(Len(*axisDirection) > kAxisMinLength))
    return ERR_BAD_ARG;
  // The zeroed block matters twice: after a partial failure ProjAxisContextFree meets null in the
  // members not yet made, and the start and end directions, the maximum step and the stored length
  // begin at zero.
  auto* c = static_cast<ProjAxisContext_t*>(calloc(1, sizeof(ProjAxisContext_t)));
  if (c == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  c->start = static_cast<TposResult_t*>(calloc(1, sizeof(TposResult_t)));
  c->end = static_cast<TposResult_t*>(calloc(1, sizeof(TposResult_t)));
  ErrorKind rc = c->start != nullptr && c->end != nullptr ? ERR_OK : ERR_NO_MEMORY;
  if (rc == ERR_OK) rc = BsStackCreate(sizeof(TposResult_t), &c->pending);
  if (rc == ERR_OK) rc = RingCreate(sizeof(void*), &c->cells);
  if (rc != ERR_OK) {
    ProjAxisContextFree(&c);
    return ErrorFail(rc, kSrc);
  }
  const double n = Len(*axisDirection);
  c->axisPoint = *axisPoint;
  // Kept at unit length because AxisDistance and ProjAxisRadial use dot products with it directly
  // as lengths along the axis.
  c->axisDirection = Vec3_t{axisDirection->x / n, axisDirection->y / n, axisDirection->z / n};
  c->setup = setup;
  c->sinkData = sinkData;
  c->sink = sink;
  c->axisMode = axisMode;
  // The identity stands only until ProjRotarySetSegment puts the frame on the axis.
  c->frame.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  *out = c;
  return ERR_OK;
}

// Frees what the context made for itself, the rotary grid included; the set-up and the sink data
// are borrowed and stay with the caller.
void ProjAxisContextFree(ProjAxisContext_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  ProjAxisContext_t* c = *handle;
  BsStackFree(&c->pending);
  RingDestroy(&c->cells);
  GridFree(&c->rotaryGrid);
  free(c->start);
  free(c->end);
  free(c);
  *handle = nullptr;
}

ErrorKind ProjAxisContextSetSegment(const Vec3_t* start, const Vec3_t* startDirection, const Vec3_t* end,
                                    const Vec3_t* endDirection, ProjAxisContext_t* context) {
  if (context == nullptr || context->setup == nullptr || start == nullptr || end == nullptr) return ERR_BAD_ARG;
  RingClear(context->cells);
  context->start->pathPoint = *start;
  context->end->pathPoint = *end;
  // A null direction leaves the one from the earlier segment in place, or zero on a new context.
  // That does no harm in axisMode 0, where each drop replaces it, but in the other modes
  // ProjAxisPosition refuses a zero direction.
  if (startDirection != nullptr) context->start->direction = *startDirection;
  if (endDirection != nullptr) context->end->direction = *endDirection;
  return ERR_OK;
}

// Runs the walk between the stored ends with the mean of the two tolerances. Since
// ProjAxisPosition makes the drops, the set-up needs a box model here: a set-up with only a grid
// passes the first test but is refused at the drop.
ErrorKind ProjAxisContextProject(ProjAxisContext_t* context) {
  if (context == nullptr || !SetupUsable(context->setup)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ProjSetup_t* s = context->setup;
  const double tolerance = (s->insideTol + s->outsideTol) / 2;
  const ErrorKind rc = ProjWalkSegment(tolerance, context->start, context->end, context->maximumStep, s->tool,
                                       context->pending, context, ProjAxisPosition, nullptr, nullptr,
                                       ProjAxisNeedsSubdivision, ProjAxisContactChanged, context->sinkData,
                                       context->sink);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Finds the nearest point of the axis and the unit direction from it out to the point. With the
// axis along X through the origin, (5, 3, 4) gives the foot (5, 0, 0) and the direction (0, 0.6,
// 0.8). A point practically on the axis has no such direction and gets +Z, whichever way the axis
// runs.
void ProjAxisRadial(const ProjAxisContext_t* c, const Vec3_t* point, Vec3_t* foot, Vec3_t* direction) {
  const Vec3_t d = Sub(*point, c->axisPoint);
  const Vec3_t f = AddScaled(c->axisPoint, c->axisDirection, Dot(d, c->axisDirection));
  const Vec3_t out = Sub(*point, f);
  const double l = Len(out);
  if (foot != nullptr) *foot = f;
  *direction = l > kProjAxisOnAxis ? Vec3_t{out.x / l, out.y / l, out.z / l} : Vec3_t{0, 0, 1};
}

// ---- Drops -------------------------------------------------------------------

ErrorKind ProjAxisPosition(void* data, TposResult_t* position) {
  // Collects the triangles of the box model that touch a box round the tool's path, then drops the
  // tool against those candidates alone. The candidate list belongs to the shared box model, so
  // each drop uses the set-up's storage and two drops over one set-up must not overlap.
  auto* c = static_cast<ProjAxisContext_t*>(data);
  if (c == nullptr || position == nullptr || !SetupUsable(c->setup) || c->setup->boxModel == nullptr ||
      c->setup->boxModel->model == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ProjSetup_t* s = c->setup;
  Vec3_t foot;
  BeginDrop(c, c->axisMode == 0, position, &foot);
  Vec3_t dir = position->direction;
  const double dl = Len(dir);
  // Tested after BeginDrop, since in axisMode 0 the direction that counts is the radial one just
  // written and not the one the caller gave.
  if (!Finite(dir) || !(dl > kAxisMinLength) || !Finite(position->pathPoint)) return ErrorFail(ERR_BAD_ARG, kSrc);
  dir = Vec3_t{dir.x / dl, dir.y / dl, dir.z / dl};
  double t1 = 0, t2 = 0;
  Vec3_t x1, x2;
  // A line that misses the bounding sphere counts as a drop without contact: the result is ERR_OK
  // with the valid flag still clear. Callers must look at the flag and not only at the return
  // value.
  if (RaySphereHit(&position->pathPoint, &dir, &s->sphereCentre, s->sphereRadius, &t1, &t2, &x1, &x2) == 0)
    return ERR_OK;
  const double R = MToolMaxRadius(0.0, s->tool);
  Vec3_t from = x1, to = x2;
  // A radial drop searches from one tool radius behind the axis out to beyond the farthest point
  // of the sphere. With the foot 30 from the centre, a sphere of 50 and R = 5, the box runs from
  // -5 to 85 along the direction, and no point of the sphere is more than 80 from the foot.
  if (c->axisMode == 0) {
    from = AddScaled(foot, dir, -R);
    to = AddScaled(foot, dir, Len(Sub(foot, s->sphereCentre)) + s->sphereRadius + R);
  }
  // The box runs along the tool axis; its first axis is the rotary axis
  // where that stands square to the tool axis (always for radial axes), else
  // the part of it square to the tool axis.
  Vec3_t x = AddScaled(c->axisDirection, dir, -Dot(c->axisDirection, dir));
  // The tool axis runs along the rotary axis, so nothing is left to take as the box's first axis.
  // Any direction square to the tool axis will do, as the box is equally wide, 2R, both ways.
  if (Len(x) <= kAxisMinLength) {
    Mat3_t m;
    const ErrorKind frc = Mat3FromZAxis(&dir, &m);
    if (frc != ERR_OK) return ErrorFail(frc, kSrc);
    x = Vec3_t{m.m[0], m.m[1], m.m[2]};
  }
  const double xl = Len(x);
  x = Vec3_t{x.x / xl, x.y / xl, x.z / xl};
  Vec3_t y = Cross(x, dir);  // x, y, x × y = dir
  const double yl = Len(y);
  y = Vec3_t{y.x / yl, y.y / yl, y.z / yl};
  const Vec3_t centre{(from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2};
  const Vec3_t sizes{2 * R, 2 * R, Len(Sub(to, from))};
  RapidModel_t* box = nullptr;
  RapidResult_t* pairs = nullptr;
  ErrorKind rc = RapidModelFromBox(&x, &y, &centre, &sizes, &box);
  if (rc == ERR_OK) rc = RapidCollideCollect(box, s->boxModel->model, nullptr, s->boxModel->candidates, &pairs);
  // The pairs are of no use here, because the drop reads the candidate list. Both are released
  // before the result is tested so that a failure leaves nothing behind.
  RapidResultFree(&pairs);
  RapidModelFree(&box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The same record is input and output, while the unit direction goes in separately, so
  // position->direction keeps the length the caller gave it in the modes other than 0.
  rc = TposDropAlongAxis(c->axisMode, position, &dir, &foot, s->tool, s->part, s->boxModel->candidates, position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ProjAxisPositionInGrid(void* data, TposResult_t* position) {
  auto* c = static_cast<ProjAxisContext_t*>(data);
  // A grid of offset pieces alone would let every drop through the part.
  if (c == nullptr || position == nullptr || !SetupUsable(c->setup) || c->setup->grid == nullptr ||
      (c->setup->grid->kinds & MESH_GRID_TRIANGLES) == 0)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ProjSetup_t* s = c->setup;
  Vec3_t foot;
  // The same drop as ProjAxisPosition but over the set-up's cell grid: only the cells within the
  // tool's largest radius of the line are handed on.
  BeginDrop(c, c->axisMode == 0, position, &foot);
  // The ring is kept in the context between drops, so it is emptied first; otherwise cells near
  // the previous line could be tested again.
  RingClear(c->cells);
  const double R = MToolMaxRadius(0.0, s->tool);
  ErrorKind rc = GridCellsNearLine(&position->pathPoint, &position->direction, R, s->grid, c->cells);
  if (rc == ERR_OK)
    rc = TposDropAlongAxisInCells(position, &position->direction, &foot, s->tool, s->part, c->cells, position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ProjAxisPositionInRotaryGrid(void* data, TposResult_t* position) {
  auto* c = static_cast<ProjAxisContext_t*>(data);
  if (c == nullptr || position == nullptr || !SetupUsable(c->setup) || c->rotaryGrid == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ProjSetup_t* s = c->setup;
  Vec3_t foot;
  // Always radial, whatever the axisMode, because the grid is laid out round the axis.
  // ProjRotarySetSegment has to run first: it makes the grid and sets the frame that the cell
  // search reads.
  BeginDrop(c, true, position, &foot);
  RingClear(c->cells);
  const double R = MToolMaxRadius(0.0, s->tool);
  ErrorKind rc = Grid4AxCellsNear(&position->pathPoint, R, &c->frame, c->rotaryGrid, c->cells);
  if (rc == ERR_OK)
    rc = TposDropAlongAxisInCells(position, &position->direction, &foot, s->tool, s->part, c->cells, position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- The walk's tool-axis tests -------------------------------------------------

ErrorKind ProjAxisNeedsSubdivision(void* data, double tolerance, double /*step*/, const TposResult_t* P,
                                   const TposResult_t* M, const TposResult_t* N, double t, int32_t* split,
                                   int32_t* emitMid) {
  // Decides whether the piece from P to N needs its middle M. The tests run from cheap to dear:
  // validity, length, tool axis, tool radius, then contact. Split asks for further halves, emitMid
  // for M itself to be put out.
  auto* c = static_cast<const ProjAxisContext_t*>(data);
  if (c == nullptr || P == nullptr || M == nullptr || N == nullptr || split == nullptr || emitMid == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *split = 0;
  *emitMid = 0;
  const bool p = Valid(P), m = Valid(M), n = Valid(N);
  // Three drops without contact count as a stretch clear of the part, which is not searched
  // further.
  if (!p && !m && !n) return ERR_OK;
  const double l = Len(Sub(M->pathPoint, P->pathPoint)), o = Len(Sub(N->pathPoint, M->pathPoint));
  // This ends the recursion: at a tolerance of 0.01, halves shorter than 0.001 are never split
  // again, even across a jump in the surface.
  if (l < 0.1 * tolerance || o < 0.1 * tolerance) return ERR_OK;
  if (!(p && m && n)) {
    // The squared tolerance against a length, as the 3-axis test compares.
    if (l + o > tolerance * tolerance) *split = 1;
    // The edge of the part has been narrowed down far enough, but M did find contact, so it is
    // kept as a point of the path.
    if (*split == 0 && m) *emitMid = 1;
    return ERR_OK;
  }
  const double C = Len(Sub(M->toolPosition, P->toolPosition)), D = Len(Sub(N->toolPosition, M->toolPosition));
  // Measured on the tool positions and not on the path: the path may be long while the tool hardly
  // moves, and then more points would add nothing.
  if (C + D <= tolerance) return ERR_OK;
  if (std::fabs(Dot(M->direction, P->direction)) < kProjAxisDirectionDot ||
      std::fabs(Dot(M->direction, N->direction)) < kProjAxisDirectionDot) {
    *split = *emitMid = 1;
    return ERR_OK;
  }
  // The radius the tool would have at M if it changed evenly from P to N. With radii 10 and 20 and
  // t = 0.25 this is 12.5; at a tolerance of 0.01, an M at 12.52 asks for a split. Comparing
  // radii, not positions, keeps a plain turn round the axis from counting as an error.
  const double r = (1.0 - t) * AxisDistance(c, P->toolPosition) + t * AxisDistance(c, N->toolPosition);
  if (std::fabs(AxisDistance(c, M->toolPosition) - r) > tolerance) {
    *split = *emitMid = 1;
    return ERR_OK;
  }
  Vec3_t foot;
  double s = 0, d = 0;
  // Only the distance d of M's contact from the chord between the outer contacts is used; the foot
  // and the parameter s are not. Either a turn of the normals or too large a distance is enough to
  // split.
  CvProjectOnSegment3D(&M->contactPoint, &P->contactPoint, &N->contactPoint, &foot, &s, &d);
  if (std::fabs(Dot(M->contactNormal, P->contactNormal)) < kProjAxisNormalDot ||
      std::fabs(Dot(M->contactNormal, N->contactNormal)) < kProjAxisNormalDot)
    *split = *emitMid = 1;
  if (d > kProjAxisChordShare * tolerance) *split = *emitMid = 1;
  return ERR_OK;
}

// Tells the walk whether the contact jumped between two neighbouring positions in a way that
// matters. Nearly equal normals and coinciding contacts do not count.
int32_t ProjAxisContactChanged(const TposResult_t* a, const TposResult_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (Dot(a->contactNormal, b->contactNormal) > kProjAxisNormalDot) return 0;
  const Vec3_t v = Sub(a->contactPoint, b->contactPoint);
  const double l = Len(v);
  if (l <= 1e-14) return 0;
  const Vec3_t u{v.x / l, v.y / l, v.z / l};
  // The normals lean away from each other, as on an outer edge, and this is not reported. Contacts
  // (1,0,0) and (0,0,1) with normals along X and Z give u = (0.71, 0, -0.71) and products 0.71 and
  // -0.71, so the answer is 0. In an inner corner, with the contacts swapped and the same normals,
  // the signs turn round and the answer is 1.
  if (Dot(u, a->contactNormal) >= 1e-14 && Dot(u, b->contactNormal) <= -1e-14) return 0;
  return 1;
}

// ---- Axis polyline -------------------------------------------------------------

ErrorKind ProjAxisPolylineCreate(int32_t axisMode, const Vec3_t* axisPoint, const Vec3_t* axisDirection,
                                 ProjSetup_t* setup, void* sourceData, ProjAxisSource_t source, void* sinkData,
                                 ProjSink_t sink, ProjAxisPolyline_t** out) {
  // The source may still be null here, to be given later by ProjAxisPolylineSetSource; the runs
  // refuse a polyline without one. The sink is required from the start, as no call replaces it.
  if (out == nullptr || sink == nullptr) return ERR_BAD_ARG;
  auto* p = static_cast<ProjAxisPolyline_t*>(calloc(1, sizeof(ProjAxisPolyline_t)));
  if (p == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), kProjAxisBlock, kProjAxisBlock, &p->output);
  if (rc != ERR_OK) {
    free(p);
    return ErrorFail(rc, kSrc);
  }
  // The context appends to the polyline's own array and never sees the caller's sink.
  rc = ProjAxisContextCreate(axisMode, axisPoint, axisDirection, setup, p->output, ProjSinkAppend, &p->context);
  if (rc != ERR_OK) {
    ArrayFree(p->output);
    free(p);
    return rc;  // the context's refusal, untraced as it gave it
  }
  p->sourceData = sourceData;
  p->source = source;
  p->sinkData = sinkData;
  p->sink = sink;
  *out = p;
  return ERR_OK;
}

void ProjAxisPolylineFree(ProjAxisPolyline_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  ProjAxisPolyline_t* p = *handle;
  // The context goes first because its sink data is the output array.
  ProjAxisContextFree(&p->context);
  ArrayFree(p->output);
  free(p);
  *handle = nullptr;
}

ErrorKind ProjAxisPolylineSetSource(double length, void* sourceData, ProjAxisSource_t source,
                                    ProjAxisPolyline_t* polyline) {
  if (polyline == nullptr || polyline->context == nullptr || polyline->context->setup == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only stores the new source and length; output gathered earlier stays until the next run clears
  // it.
  polyline->context->storedLength = length;
  polyline->sourceData = sourceData;
  polyline->source = source;
  return ERR_OK;
}

namespace {

bool Usable(const ProjAxisPolyline_t* p) {
  return p != nullptr && p->context != nullptr && p->context->setup != nullptr && p->source != nullptr;
}

// The next delivered position, fresh: only path point and direction kept.
bool Next(ProjAxisPolyline_t* p, TposResult_t* record) {
  TposReset(record);
  record->status = TPOS_STATUS_POINT;
  return p->source(p->sourceData, record) != 0;
}

// Looks at the path points alone, so a delivered position that differs from the last one only in
// its direction is passed over.
bool Same(const TposResult_t& a, const TposResult_t& b) {
  return Len(Sub(a.pathPoint, b.pathPoint)) <= kProjAxisSameLength;
}

// Hands the gathered results over in order and stops at the first one the sink refuses, so those
// before it have already been delivered.
ErrorKind HandOutput(ProjAxisPolyline_t* p) {
  for (int32_t i = 0; i < p->output->count; ++i) {
    auto* r = static_cast<TposResult_t*>(ArrayAt(p->output, i));
    const ErrorKind rc = p->sink(p->sinkData, r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// Drops the tool at each delivered point, with nothing added between them. Each result goes to the
// sink at once, so after a cancel or a failure the earlier ones have already been delivered.
ErrorKind ProjAxisPolylinePositionPoints(CProgressMonitor* progress, ProjAxisPolyline_t* polyline) {
  if (!Usable(polyline)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(polyline->output);
  TposResult_t previous;
  // A source that delivers nothing is no error; the sink is simply not called.
  if (!Next(polyline, &previous)) return ERR_OK;
  ErrorKind rc = ProjAxisPosition(polyline->context, &previous);
  if (rc == ERR_OK) rc = polyline->sink(polyline->sinkData, &previous);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (;;) {
    if (ProgressMonitorCancelled(progress)) return ErrorFail(ERR_CANCELLED, kSrc);
    TposResult_t r;
    if (!Next(polyline, &r)) return ERR_OK;
    // The comparison is with the last position kept, not the last one delivered, so a run of tiny
    // steps adds up and is not lost as a whole.
    if (Same(r, previous)) continue;
    rc = ProjAxisPosition(polyline->context, &r);
    if (rc == ERR_OK) rc = polyline->sink(polyline->sinkData, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    previous = r;
  }
}

// Projects the path segment by segment and gathers everything in the output array. The caller's
// sink is called only after the last segment, so a cancel or a failure on the way delivers
// nothing.
ErrorKind ProjAxisPolylineRun(CProgressMonitor* progress, ProjAxisPolyline_t* polyline) {
  if (!Usable(polyline)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(polyline->output);
  TposResult_t previous;
  if (!Next(polyline, &previous)) return ERR_OK;
  // In axisMode 0 this drop also writes the radial direction into the record, which then goes into
  // the first segment as its start direction.
  ErrorKind rc = ProjAxisPosition(polyline->context, &previous);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (;;) {
    if (ProgressMonitorCancelled(progress)) return ErrorFail(ERR_CANCELLED, kSrc);
    TposResult_t r;
    if (!Next(polyline, &r)) break;
    if (Same(r, previous)) continue;
    rc = ProjAxisContextSetSegment(&previous.pathPoint, &previous.direction, &r.pathPoint, &r.direction,
                                   polyline->context);
    if (rc == ERR_OK) rc = ProjAxisContextProject(polyline->context);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The end of this segment starts the next one, so the segments join without a gap.
    previous = r;
  }
  rc = HandOutput(polyline);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Rotary unwrap -----------------------------------------------------------------

ErrorKind ProjRotaryProjectSegment(CProgressMonitor* progress, const double* step, ProjAxisPolyline_t* polyline) {
  if (!Usable(polyline)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArrayClear(polyline->output);
  TposResult_t a, b;
  // Takes exactly two positions from the source. Fewer than two, or two at the same point, is a
  // segment without length and ends without output or error.
  if (!Next(polyline, &a) || !Next(polyline, &b)) return ERR_OK;
  if (Same(a, b)) return ERR_OK;
  if (ProgressMonitorCancelled(progress)) return ErrorFail(ERR_CANCELLED, kSrc);
  ErrorKind rc = ProjRotarySetSegment(&a, &b, polyline->context);
  if (rc == ERR_OK) rc = ProjRotaryProject(progress, step, polyline->context);
  if (rc == ERR_OK) rc = HandOutput(polyline);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Stands the frame on the axis, with X along it and Z pointing out through the segment's start, so
// that local z is height above the axis as seen from the start. The frame stays fixed for the
// whole segment, and ProjRotaryProject relies on it being set for the same segment.
ErrorKind ProjRotarySetSegment(const TposResult_t* start, const TposResult_t* end, ProjAxisContext_t* context) {
  if (context == nullptr || !SetupUsable(context->setup) || start == nullptr || end == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t radial;
  ProjAxisRadial(context, &start->pathPoint, nullptr, &radial);
  Mat3_t axes;
  ErrorKind rc = Mat3FromXZAxes(&context->axisDirection, &radial, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  context->frame.origin = context->axisPoint;
  context->frame.axes = axes;
  const double R = MToolMaxRadius(0.0, context->setup->tool);
  rc = Grid4AxUpdateForSegment(&context->frame, nullptr, &start->pathPoint, &end->pathPoint, R / 2,
                               &context->rotaryGrid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  context->start->pathPoint = start->pathPoint;
  context->end->pathPoint = end->pathPoint;
  return ERR_OK;
}

// Gathers the triangles below the segment into the box model's candidate list and has them
// projected in the frame. It reads the ends and the frame from the context, so
// ProjRotarySetSegment has to come before it.
ErrorKind ProjRotaryProject(CProgressMonitor* progress, const double* step, ProjAxisContext_t* context) {
  if (context == nullptr || !SetupUsable(context->setup) || context->setup->boxModel == nullptr ||
      context->setup->boxModel->model == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ProjSetup_t* s = context->setup;
  const Vec3_t a = context->start->pathPoint, b = context->end->pathPoint;
  const double d = AxisDistance(context, a);
  const double m = (s->insideTol + s->outsideTol) / 2;
  Vec3_t rho;
  ProjAxisRadial(context, &a, nullptr, &rho);
  const double R = MToolMaxRadius(0.0, s->tool);
  const double length = Len(Sub(b, a));
  const Vec3_t mid{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  // Puts the top face of the box at the segment's middle and the bottom d + m below it. With the
  // start 40 from the axis and a mean tolerance of 0.02, the centre lies 20.01 below the middle
  // and the box is 40.02 deep, a little past the axis when the middle is also 40 out.
  const Vec3_t centre = AddScaled(mid, rho, -(d + m) / 2);
  Vec3_t y = Cross(context->axisDirection, rho);
  const double yl = Len(y);
  // Reached by a start on a rotary axis that runs along Z: ProjAxisRadial then answers +Z, the
  // cross product is zero and the box has no second direction.
  if (!(yl > kAxisMinLength)) return ErrorFail(ERR_DEGENERATE, kSrc);
  y = Vec3_t{y.x / yl, y.y / yl, y.z / yl};
  // Across the axis the box is as wide as along it: a segment that turns
  // round the axis stays inside.
  const Vec3_t sizes{length + 2 * R, length + 2 * R, d + m};
  RapidModel_t* box = nullptr;
  RapidResult_t* pairs = nullptr;
  ErrorKind rc = RapidModelFromBox(&context->axisDirection, &y, &centre, &sizes, &box);
  if (rc == ERR_OK) rc = RapidCollideCollect(box, s->boxModel->model, nullptr, s->boxModel->candidates, &pairs);
  RapidResultFree(&pairs);
  RapidModelFree(&box);
  if (rc == ERR_OK) rc = ProjRotaryProjectUnwrapped(progress, step, s->boxModel, context);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Copies the candidate triangles into a part of their own, turned so that the radial direction is
// +Z, runs the ordinary 3-axis projection over it and turns the results back. The set-up's own
// part is only read; everything built here is freed before returning.
ErrorKind ProjRotaryProjectUnwrapped(CProgressMonitor* progress, const double* step, GridObb_t* boxModel,
                                     ProjAxisContext_t* context) {
  if (boxModel == nullptr || context == nullptr || !SetupUsable(context->setup))
    return ErrorFail(ERR_EMPTY, kSrc);
  const ProjSetup_t* s = context->setup;
  const CvFrame_t& f = context->frame;
  const int32_t count = boxModel->candidates != nullptr ? boxModel->candidates->count : 0;
  // At least 1, so that an empty candidate list still gives a valid request and reaches the branch
  // for an empty mesh.
  const int32_t capacity = std::max(count, 1);
  Mesh_t* mesh = nullptr;
  Geom_t* part = nullptr;
  ProjSetup_t* local = nullptr;
  ProjContext_t* walker = nullptr;
  Array_t* positions = nullptr;
  ErrorKind rc = MeshCreate(u"Merged Mesh", &capacity, &mesh);
  void** slot = nullptr;
  for (int32_t k = 0; rc == ERR_OK && k < count; ++k) {
    slot = DArrayPtrNextSlot(boxModel->candidates, k, slot);
    auto* t = slot != nullptr ? static_cast<MeshTriangle_t*>(*slot) : nullptr;
    MeshVertex_t* v[3];
    // A hidden triangle, or one whose vertices cannot be had, is left out without ending the run.
    if (t == nullptr || MeshIsHidden(t->flags) || MeshTriangleVertices(t, v) != ERR_OK) continue;
    Vec3_t corners[3];
    for (int i = 0; i < 3; ++i) corners[i] = ToLocal(f, MeshVertexPoint(v[i]));
    const Vec3_t n = TurnToLocal(f, t->normal);
    rc = MeshAddTriangle(corners, &n, mesh);
  }
  if (rc == ERR_OK && mesh->triangleCount == 0) {
    // Nothing under the segment: its two ends, clear of the part.
    MeshFree(&mesh);
    // Copies, so that clearing the flag and writing the direction leave the context's own ends as
    // they were.
    TposResult_t ends[2] = {*context->start, *context->end};
    for (TposResult_t& r : ends) {
      r.flags &= ~TPOS_F_VALID;
      r.status = TPOS_STATUS_POINT;
      // The third row of the frame's matrix is its Z axis in world coordinates: the tool direction
      // of the whole segment.
      r.direction = Vec3_t{f.axes.m[6], f.axes.m[7], f.axes.m[8]};
      if (rc == ERR_OK && context->sink != nullptr) rc = context->sink(context->sinkData, &r);
    }
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  if (rc == ERR_OK) rc = MeshBuildTopology(mesh);
  if (rc == ERR_OK) rc = GeomCreate(TolIsMetric(), 0, &part);
  if (rc == ERR_OK) {
    rc = GeomAddMesh(mesh, part);
    // From here freeing the part also frees the mesh. Without the null, the clean-up at the end
    // would free it twice.
    if (rc == ERR_OK) mesh = nullptr;  // the part's now
  }
  if (rc == ERR_OK) {
    part->flags |= GEOM_F_EDGES_MARKED;
    rc = ProjSetupUpdate(progress, PROJ_MODE_GRID, s->insideTol, s->outsideTol, s->stock, s->tool, part, &local);
  }
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kProjAxisBlock, kProjAxisBlock, &positions);
  // The walker collects into a local array and not into the caller's sink, because its results are
  // still in frame coordinates.
  if (rc == ERR_OK) rc = ProjContextCreate(local, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &walker);
  if (rc == ERR_OK) {
    Vec3_t a = ToLocal(f, context->start->pathPoint), b = ToLocal(f, context->end->pathPoint);
    rc = ProjContextSetSegment(&a, &b, walker);
  }
  if (rc == ERR_OK) rc = step != nullptr ? ProjContextProjectStep(*step, walker) : ProjContextProject(walker);
  for (int32_t i = 0; rc == ERR_OK && i < positions->count; ++i) {
    auto* r = static_cast<TposResult_t*>(ArrayAt(positions, i));
    // Without contact there is no tool position or contact worth turning back; the path point and
    // direction are still set, so the sink gets a complete record of the gap.
    if (Valid(r)) {
      r->toolPosition = ToWorld(f, r->toolPosition);
      r->contactPoint = ToWorld(f, r->contactPoint);
      r->contactNormal = TurnToWorld(f, r->contactNormal);
    }
    r->pathPoint = ToWorld(f, r->pathPoint);
    r->direction = Vec3_t{f.axes.m[6], f.axes.m[7], f.axes.m[8]};
    if (context->sink != nullptr) rc = context->sink(context->sinkData, r);
  }
  // Freed in the reverse order of making: the walker reads the local set-up, and that set-up
  // borrows the part. Failures come through here too, so each pointer may still be null.
  ProjContextFree(&walker);
  if (positions != nullptr) ArrayFree(positions);
  ProjSetupFree(&local);
  if (part != nullptr) GeomFree(&part);
  if (mesh != nullptr) MeshFree(&mesh);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
