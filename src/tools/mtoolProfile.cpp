#include "tools/mtoolProfile.h"

#include <cmath>

#include "base/box.h"
#include "base/tol.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"

namespace {

const char kSrc[] = "src/mtoolProfile";

constexpr double kDegToRad = M_PI / 180.0;
constexpr int32_t kNoFlags = 0;

// asin of a ratio that rounding may carry just past the unit interval; a
// neck wider than its ball would otherwise put NaN into the outline.
double SafeAsin(double ratio) { return std::asin(std::fmax(-1.0, std::fmin(1.0, ratio))); }

struct OutlineBuilder {
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;

  void Add(double x, double z, double nx, double nz, int32_t flags) {
    if (rc != ERR_OK) return;
    TraceVertex_t v{};
    v.x = x;
    v.z = z;
    v.auxDir0 = Vec3_t{nx, 0.0, nz};
    v.flags = flags;
    rc = TraceAddVertex(trace, &v);
  }
};

// The seven vertices from the top of the shank on the axis to the body
// radius B below the shoulder. upward: the shoulder faces up because the
// shank is narrower than what lies below it.
void AddShankHead(const MTool_t* t, double bodyRadius, bool shoulderFacesDown, OutlineBuilder* b) {
  const double top = t->totalLength;
  const double s = t->shankDiameter / 2.0;
  const double h = t->shoulderHeight;
  const double sn = shoulderFacesDown ? -1.0 : 1.0;
  b->Add(0.0, top, 0.0, 1.0, kNoFlags);
  b->Add(-s, top, 0.0, 1.0, kNoFlags);
  b->Add(-s, top, -1.0, 0.0, kNoFlags);
  b->Add(-s, h, -1.0, 0.0, kNoFlags);
  b->Add(-s, h, 0.0, sn, kNoFlags);
  b->Add(-bodyRadius, h, 0.0, sn, kNoFlags);
  b->Add(-bodyRadius, h, -1.0, 0.0, kNoFlags);
}

void AddHead(const MTool_t* t, double bodyRadius, OutlineBuilder* b) {
  AddShankHead(t, bodyRadius, t->shankDiameter / 2.0 >= bodyRadius, b);
}

void BuildFlat(const MTool_t* t, OutlineBuilder* b) {
  const double rt = t->topRadius;
  const double rs = t->taperStartRadius;
  AddHead(t, rt, b);
  b->Add(-rt, t->fluteLength, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-rs, 0.0, -1.0, 0.0, kNoFlags);
  b->Add(-rs, 0.0, 0.0, -1.0, kNoFlags);
  if (t->inserts != 0) {
    // A ring of inserts of width w; the centre of the tool is recessed.
    const double w = t->insertWidth;
    const double x = -(rs - w);
    b->Add(x, 0.0, 0.0, -1.0, kNoFlags);
    b->Add(x, 0.0, 1.0, 0.0, kNoFlags);
    b->Add(x, w, 1.0, 0.0, kNoFlags);
    b->Add(x, w, 0.0, -1.0, kNoFlags);
    b->Add(0.0, w, 0.0, -1.0, kNoFlags);
  } else {
    b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
  }
}

void BuildBall(const MTool_t* t, OutlineBuilder* b) {
  const double rt = t->topRadius;
  const double corner = t->cornerRadius;
  const double a = t->kind == TOOL_BALL ? 0.0 : t->taperAngle * kDegToRad;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  AddHead(t, rt, b);
  b->Add(-rt, t->fluteLength, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-corner * ca, corner - corner * sa, -ca, -sa, kNoFlags);
  // The arc point halfway between the tangent point and the tip.
  double ux = -ca;
  double uz = -sa - 1.0;
  const double len = std::hypot(ux, uz);
  ux /= len;
  uz /= len;
  b->Add(corner * ux, corner + corner * uz, ux, uz, TRACE_VF_ARC);
  b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
}

void BuildCorner(const MTool_t* t, OutlineBuilder* b) {
  const double rt = t->topRadius;
  const double corner = t->cornerRadius;
  const bool tapered = t->kind == TOOL_TAPER_CRAD;
  const double c = tapered ? t->radius : t->radius - corner;
  const double a = tapered ? t->taperAngle * kDegToRad : 0.0;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  AddHead(t, rt, b);
  b->Add(-rt, t->fluteLength, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-(c + corner * ca), corner - corner * sa, -ca, -sa, kNoFlags);
  if (t->inserts != 0) {
    // A round insert whose centre sits at (-c, R): the arc runs under it to
    // its inner side and the tool's centre is recessed to height R.
    b->Add(-c, 0.0, 0.0, -1.0, TRACE_VF_ARC);
    b->Add(corner - c, corner, 1.0, 0.0, kNoFlags);
    b->Add(corner - c, corner, 0.0, -1.0, kNoFlags);
    b->Add(0.0, corner, 0.0, -1.0, kNoFlags);
    return;
  }
  double ux = (-corner * ca) / 2.0;
  double uz = -corner * (1.0 + sa) / 2.0;
  const double len = std::hypot(ux, uz);
  if (len > 0.0) {
    ux /= len;
    uz /= len;
  }
  b->Add(-c + corner * ux, corner + corner * uz, ux, uz, TRACE_VF_ARC);
  b->Add(-c, 0.0, 0.0, -1.0, kNoFlags);
  b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
}

void BuildFace(const MTool_t* t, OutlineBuilder* b) {
  const double q = t->shoulderDiameter / 2.0;
  const double rs = t->taperStartRadius;
  const double f = t->fluteLength;
  AddHead(t, q, b);
  b->Add(-q, f, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-q, f, 0.0, 1.0, kNoFlags);
  b->Add(-rs, f, 0.0, 1.0, kNoFlags);
  b->Add(-rs, f, -1.0, 0.0, kNoFlags);
  b->Add(-rs, 0.0, -1.0, 0.0, kNoFlags);
  b->Add(-rs, 0.0, 0.0, -1.0, kNoFlags);
  b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
}

ErrorKind BuildDovetail(const MTool_t* t, OutlineBuilder* b) {
  const double corner = t->cornerRadius;
  const double rs = t->taperStartRadius;
  const double f = t->fluteLength;
  const double a = t->taperAngle * kDegToRad;
  double n = rs - f / std::tan(a);
  if (!(corner < kTolPoint)) n += corner * (1.0 + std::cos(a)) / std::sin(a);
  if (!(n >= kTolZero)) return ErrorFail(ERR_FAILED, kSrc);
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  AddHead(t, n, b);
  // The flank leans outward as it goes down.
  b->Add(-n, f, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-n, f, -ca, sa, kNoFlags);
  b->Add(-(rs + corner * ca), corner + corner * sa, -ca, sa, kNoFlags);
  if (corner > kTolPoint) {
    b->Add(-rs - corner / M_SQRT2, corner - corner / M_SQRT2, -1.0 / M_SQRT2, -1.0 / M_SQRT2, TRACE_VF_ARC);
  }
  b->Add(-rs, 0.0, 0.0, -1.0, kNoFlags);
  b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
  return ERR_OK;
}

void BuildFillet(const MTool_t* t, OutlineBuilder* b) {
  // A concave quarter circle of radius R centred at (-(r + R), 0).
  const double r = t->radius;
  const double corner = t->cornerRadius;
  const double c = std::fmin(corner, t->fluteLength);
  const double a = std::sqrt(std::fmax(0.0, corner * corner - c * c));
  const double body = r + corner - a;
  AddShankHead(t, body, t->shankDiameter / 2.0 >= r, b);
  b->Add(-body, c, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  const double nx = a / corner;
  const double nz = c / corner;
  b->Add(-body, c, nx, nz, kNoFlags);
  double ux = nx + 1.0;
  double uz = nz;
  const double len = std::hypot(ux, uz);
  ux /= len;
  uz /= len;
  b->Add(-(r + corner) + corner * ux, corner * uz, ux, uz, TRACE_VF_ARC);
  b->Add(-r, 0.0, -1.0, 0.0, kNoFlags);
  b->Add(-r, 0.0, 0.0, -1.0, TRACE_VF_FLUTE_TOP);
  b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
}

void BuildLollipop(const MTool_t* t, OutlineBuilder* b) {
  const double ball = t->taperStartRadius;
  const double neck = t->shoulderDiameter / 2.0;
  const double d = t->cornerRadius;
  const double f = t->fluteLength;
  // Flute top on a vertex the flutes reach past.
  auto topIf = [f](double z) { return f >= z + kTolPoint ? TRACE_VF_FLUTE_TOP : kNoFlags; };
  AddHead(t, neck, b);
  if (std::fabs(d - ball) <= kTolPoint) {
    // A full sphere centred at (0, b); the neck meets it at angle tn from
    // the top.
    const double tn = SafeAsin(neck / ball);
    const double zj = ball + ball * std::cos(tn);
    b->Add(-neck, zj, -1.0, 0.0, topIf(zj));
    b->Add(-neck, zj, -std::sin(tn), std::cos(tn), kNoFlags);
    if (f < zj + kTolPoint) {
      const double p = SafeAsin((f - ball) / ball);
      const double m1 = (M_PI / 2.0 - p + tn) / 2.0;
      const double m2 = (p + M_PI / 2.0) / 2.0;
      b->Add(-ball * std::sin(m1), ball + ball * std::cos(m1), -std::sin(m1), std::cos(m1), TRACE_VF_ARC);
      b->Add(-ball * std::cos(p), ball + ball * std::sin(p), -std::cos(p), std::sin(p), TRACE_VF_FLUTE_TOP);
      b->Add(-ball * std::sin(m2), ball - ball * std::cos(m2), -std::sin(m2), -std::cos(m2), TRACE_VF_ARC);
    } else {
      b->Add(-ball, ball, -1.0, 0.0, TRACE_VF_ARC);
    }
  } else if (!(d > ball + kTolPoint) && d < ball - kTolPoint) {
    // A disk with a rounded edge: corner centre at (-e, d).
    const double e = ball - d;
    double s = 0.0;
    double zk = 2.0 * d;
    if (e + kTolPoint > neck) {
      b->Add(-e, zk, -1.0, 0.0, topIf(zk));
      b->Add(-e, zk, 0.0, 1.0, kNoFlags);
    } else if (e + kTolPoint < neck) {
      // The neck is wider than the flat part and meets the corner arc.
      s = SafeAsin((neck - e) / d);
      zk = d + d * std::cos(s);
      b->Add(-neck, zk, -1.0, 0.0, topIf(zk));
      b->Add(-neck, zk, -std::sin(s), std::cos(s), kNoFlags);
    } else {
      b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
      return;
    }
    if (f < zk + kTolPoint) {
      const double p = SafeAsin((f - d) / d);
      const double m1 = (M_PI / 2.0 - p + s) / 2.0;
      const double m2 = (p + M_PI / 2.0) / 2.0;
      b->Add(-(e + d * std::sin(m1)), d + d * std::cos(m1), -std::sin(m1), std::cos(m1), TRACE_VF_ARC);
      b->Add(-(e + d * std::cos(p)), d + d * std::sin(p), -std::cos(p), std::sin(p), TRACE_VF_FLUTE_TOP);
      b->Add(-(e + d * std::sin(m2)), d - d * std::cos(m2), -std::sin(m2), -std::cos(m2), TRACE_VF_ARC);
    } else {
      b->Add(-ball, d, -1.0, 0.0, TRACE_VF_ARC);
    }
    b->Add(-e, 0.0, 0.0, -1.0, kNoFlags);
  }
  b->Add(0.0, 0.0, 0.0, -1.0, kNoFlags);
}

// Hands the built outline to the record: a copy as exactProfile, the outline
// itself (arcs replaced by chords when it has any) as profile.
ErrorKind StoreOutline(double tolerance, bool hasArcs, OutlineBuilder* b, MTool_t* t) {
  TraceOwner outline(b->trace);
  b->trace = nullptr;
  if (b->rc != ERR_OK) return ErrorFail(b->rc, kSrc);
  TraceOwner exact;
  ErrorKind rc = TraceCopy(outline.trace, &exact.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (hasArcs) {
    rc = TraceArcsToLines(tolerance, outline.trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  t->exactProfile = exact.Release();
  t->profile = outline.Release();
  return ERR_OK;
}

ErrorKind BuildUserOutline(double tolerance, const Trace_t* userOutline, MTool_t* t) {
  if (userOutline == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceOwner exact;
  ErrorKind rc = TraceCopy(userOutline, &exact.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TraceIsClosed(exact.trace) != 0) return ErrorFail(ERR_TOOL_CLOSED_OUTLINE, kSrc);
  Vec3_t start{}, end{}, tangent{};
  rc = TraceEndTangent(0, exact.trace, &start, &tangent);
  if (rc == ERR_OK) rc = TraceEndTangent(1, exact.trace, &end, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The outline is drawn with y up the tool; it is used from its lower end.
  if (start.y > end.y) RingReverse(exact.trace);
  t->exactProfile = exact.Release();

  // The working copy holds whole vertices whatever the payload of the given
  // outline, since the normals are written into its vertices.
  TraceOwner local;
  rc = TraceCreate(&local.trace);
  for (RingNode_t* n = t->exactProfile->nodes; rc == ERR_OK && n != nullptr;) {
    TraceVertex_t v;
    TraceVertexLoad(t->exactProfile, n, &v);
    rc = TraceAddVertex(local.trace, &v);
    n = RingNodeNext(n);
    if (n == t->exactProfile->nodes) n = nullptr;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (local.trace->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const TraceVertex_t* first = TraceFirstVertex(local.trace);
  const Vec3_t s{first->x, first->y, first->z};
  int32_t planar = 0;
  Vec3_t normal{};
  rc = TracePlaneNormal(kTolPoint, local.trace, &planar, &normal);
  // A straight outline (collinear points) lies in every plane through it.
  if (rc == ERR_NO_INTERSECTION) {
    planar = 1;
  } else if (rc != ERR_OK) {
    return ErrorFail(rc, kSrc);
  }
  if (planar == 0) return ErrorFail(ERR_FAILED, kSrc);

  // Tip at the origin, radial distance on the negative x side, then from the
  // top down to the tip.
  RingNode_t* node = local.trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(node);
    v->x = -(v->x - s.x);
    v->y = v->y - s.y;
    v->z = -(v->z - s.z);
    node = RingNodeNext(node);
  } while (node != local.trace->nodes);
  RingReverse(local.trace);

  // Segment by segment, each joint twice with the outward normal of either
  // side.
  Trace_t* built = nullptr;
  rc = TraceCreate(&built);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner outline(built);
  RingNode_t* cursor = nullptr;
  TraceSegment_t segment{};
  while (TraceNextSegment(local.trace, &cursor, &segment) != 0) {
    Vec3_t startNormal{}, endNormal{}, startTangent{}, endTangent{};
    TraceSegmentTangents(&segment, &startNormal, &endNormal, &startTangent, &endTangent);
    const Vec3_t startDir{-startNormal.x, -startNormal.y, -startNormal.z};
    const Vec3_t endDir{-endNormal.x, -endNormal.y, -endNormal.z};
    const int before = RingCount(outline.trace);
    TraceSegmentAppendWithDirs(&segment, &startDir, &endDir, &outline.trace);
    if (RingCount(outline.trace) == before) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  if (outline.trace->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);

  // Into the profile plane: (x, y, z) becomes (x, -z, y).
  node = outline.trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(node);
    const double y = v->y;
    v->y = -v->z;
    v->z = y;
    const double dy = v->auxDir0.y;
    v->auxDir0.y = -v->auxDir0.z;
    v->auxDir0.z = dy;
    node = RingNodeNext(node);
  } while (node != outline.trace->nodes);

  Box_t box;
  TraceBox(outline.trace, &box);
  // The outline gives the tool its length. One without height (or with a
  // coordinate that is no number) makes no tool: its record, once saved,
  // could not be read again, since every tool needs a length above 0.
  const double length = box.max[2] - box.min[2];
  if (!(length > 0.0) || !std::isfinite(length)) return ErrorFail(ERR_BAD_ARG, kSrc);
  t->totalLength = length;
  TraceFirstVertex(outline.trace)->flags |= TRACE_VF_FLUTE_TOP;
  rc = TraceArcsToLines(tolerance, outline.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->profile = outline.Release();
  return ERR_OK;
}

}  // namespace

ErrorKind MToolBuildProfile(double tolerance, const Trace_t* userOutline, MTool_t* tool) {
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tool->kind == TOOL_USER_DEFINED) {
    if (userOutline == nullptr) return ERR_OK;
    const ErrorKind rc = BuildUserOutline(tolerance, userOutline, tool);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  OutlineBuilder b;
  bool hasArcs = true;
  switch (tool->kind) {
    case TOOL_FLAT:
    case TOOL_TAPER_FLAT:
    case TOOL_THREAD:
    case TOOL_VEE:
    case TOOL_CHAMFER:
    case TOOL_FACE: hasArcs = false; break;
    case TOOL_BALL:
    case TOOL_TAPER_BALL:
    case TOOL_CRAD:
    case TOOL_TAPER_CRAD:
    case TOOL_DOVETAIL:
    case TOOL_LOLLIPOP:
    case TOOL_FILLET: break;
    default: return ERR_OK;
  }
  b.rc = TraceCreate(&b.trace);
  if (b.rc != ERR_OK) return ErrorFail(b.rc, kSrc);
  ErrorKind rc = ERR_OK;
  switch (tool->kind) {
    case TOOL_BALL:
    case TOOL_TAPER_BALL: BuildBall(tool, &b); break;
    case TOOL_CRAD:
    case TOOL_TAPER_CRAD: BuildCorner(tool, &b); break;
    case TOOL_FACE: BuildFace(tool, &b); break;
    case TOOL_DOVETAIL: rc = BuildDovetail(tool, &b); break;
    case TOOL_LOLLIPOP: BuildLollipop(tool, &b); break;
    case TOOL_FILLET: BuildFillet(tool, &b); break;
    default: BuildFlat(tool, &b); break;
  }
  if (rc != ERR_OK) {
    RingDestroy(&b.trace);
    return ErrorFail(rc, kSrc);
  }
  rc = StoreOutline(tolerance, hasArcs, &b, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
