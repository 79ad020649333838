/*
 * Answers geometric questions about a milling tool record: its radius at a height above the tip,
 * the height where a radius is reached, the width it cuts at a depth, and a few single radii for
 * clearance and stepping. A radius query splits at the shoulder height; below it, closed formulas
 * by kind are tried first, and the stored chord outline is crossed with a horizontal line only
 * where no formula fits. The record is only read, so its derived taper values and, for the outline
 * kinds, its `profile` must already be built.
 */
#include "tools/mtoolShape.h"

#include <cmath>

#include "base/array.h"
#include "base/tol.h"
#include "base/vec.h"
#include "trace/traceCrossings.h"
#include "trace/traceHandle.h"
#include "trace/tracePositions.h"

namespace {

const char kSrc[] = "src/mtoolShape";

constexpr double kDegToRad = M_PI / 180.0;
// Flat-bottomed tools are taken to cut a hair less than their diameter.
constexpr double kCutWidthFactor = 0.999;
// Depth below which a ball is taken to cut at this depth instead.
constexpr double kBallMinDepth = 0.001;
// Share of the chord tolerance a vee cuts, and the floor of ball widths.
constexpr double kVeeWidthShare = 0.1;
// Share of the top radius a tapered tool's effective radius keeps.
constexpr double kEffectiveRadiusShare = 0.25;
// Crossing arrays of the outline query grow by this step.
constexpr int32_t kCrossingGrowStep = 2;

// A radicand below zero comes from a height or depth outside the cutting
// part; it is read as zero width.
double Root(double x) { return x > 0.0 ? std::sqrt(x) : 0.0; }

// Heights under kTolZero, negative ones included, count as the tip, so rounding noise around zero
// selects the tip radius.
bool Positive(double h) { return h >= kTolZero; }

// The tolerance is read anew on each call, so widths computed from it follow a changed setting.
double ChordTolerance() {
  double t = 0.0;
  TolGet(TOL_SLOT_CHORD, &t);
  return t;
}

// 1 with the radius when the kind has a formula at this height, 0 when the
// outline must answer, -1 when the kind has no shape.
int FormulaRadius(const MTool_t* t, double h, double* radius) {
  const double r = t->radius;
  const double corner = t->cornerRadius;
  switch (t->kind) {
    case TOOL_FLAT: *radius = r; return 1;
    case TOOL_TAPER_FLAT:
    case TOOL_VEE:
    // The flank starts at the tip radius and widens linearly: r = 3, h = 10 and taperTan = 0.5
    // give 8.
    case TOOL_CHAMFER: *radius = Positive(h) ? r + h * t->taperTan : r; return 1;
    case TOOL_BALL:
      // Below the ball's centre the radius is half the chord at h: r = 5 and h = 2 give sqrt(25 -
      // 9) = 4. From the centre upward it stays r.
      if (!Positive(h)) {
        *radius = 0.0;
      } else if (h < r) {
        *radius = Root(r * r - (r - h) * (r - h));
      } else {
        *radius = r;
      }
      return 1;
    case TOOL_CRAD:
      // The corner arc is centred r - corner from the axis, so its half chord is added to that
      // flat part: r = 10, corner = 2, h = 1 give 1.732 + 8 = 9.732.
      if (!Positive(h)) {
        *radius = r - corner;
      } else if (h < corner) {
        *radius = Root(corner * corner - (corner - h) * (corner - h)) + (r - corner);
      } else {
        *radius = r;
      }
      return 1;
    case TOOL_TAPER_BALL:
      // The arc gives way to the taper line at taperStartHeight, not at the ball's centre. With
      // corner = 5 and a 30 degree taper the tangent point lies at height 2.5 and radius 4.33,
      // where both branches agree.
      if (!Positive(h)) {
        *radius = 0.0;
      } else if (h < t->taperStartHeight) {
        *radius = Root(corner * corner - (corner - h) * (corner - h));
      } else {
        *radius = t->taperStartRadius + (h - t->taperStartHeight) * t->taperTan;
      }
      return 1;
    case TOOL_TAPER_CRAD:
      // For this kind `radius` is already the corner-centre radius, so the half chord is added to
      // r itself and not to r - corner.
      if (!Positive(h)) {
        *radius = r;
      } else if (h < t->taperStartHeight) {
        *radius = Root(corner * corner - (corner - h) * (corner - h)) + r;
      } else {
        *radius = t->taperStartRadius + (h - t->taperStartHeight) * t->taperTan;
      }
      return 1;
    case TOOL_FACE:
    case TOOL_DOVETAIL:
    case TOOL_LOLLIPOP:
    case TOOL_FILLET:
      // Only the tip has a direct answer for these kinds; returning 0 above it sends the caller to
      // the outline and leaves *radius unset.
      if (!Positive(h)) {
        *radius = r;
        return 1;
      }
      return 0;
    case TOOL_USER_DEFINED: return 0;
    default: return -1;
  }
}

// Frees the array on every early return; copying is deleted because two holders would free the
// same array twice.
struct HeldArray {
  Array_t* array = nullptr;
  HeldArray() = default;
  HeldArray(const HeldArray&) = delete;
  HeldArray& operator=(const HeldArray&) = delete;
  ~HeldArray() { ArrayFree(array); }
};

// The outline met by a horizontal line at height h, in the frame whose X
// axis is (-1, 0, 0) and Y axis (0, 0, 1), where the radius is x and the
// height y; the widest crossing answers. The outline is a polyline, so only
// the runs of its segments that reach the height can meet the line: they are
// turned into the frame and crossed with the line, which finds the same
// points as the whole outline would at a fraction of the copying.
ErrorKind OutlineRadius(const MTool_t* t, double h, double* radius) {
  const Trace_t* profile = t->profile;
  if (profile == nullptr || profile->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The outline's width in x sizes the query line. As the outline reaches the axis at x = 0, a
  // line three widths long passes its widest point: x from -5 to 0 gives a line of 15.
  double minX = 0.0, maxX = 0.0;
  {
    const RingNode_t* n = profile->nodes;
    const TraceVertex_t* v = TraceNodeVertex(n);
    minX = maxX = v->x;
    for (n = RingNodeNext(n); n != profile->nodes; n = RingNodeNext(n)) {
      v = TraceNodeVertex(n);
      minX = std::fmin(minX, v->x);
      maxX = std::fmax(maxX, v->x);
    }
  }
  // The line from the axis outward, three widths long, in the frame.
  TraceOwner line;
  ErrorKind rc = TraceCreate(&line.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceVertex_t lv{};
  lv.y = h;
  rc = TraceAddVertex(line.trace, &lv);
  lv.x = 3.0 * (maxX - minX);
  if (rc == ERR_OK) rc = TraceAddVertex(line.trace, &lv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  HeldArray crossings;
  rc = ArrayCreate(sizeof(TraceCrossing_t), kCrossingGrowStep, kCrossingGrowStep, &crossings.array);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner run;
  rc = TraceCreate(&run.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Flags and normals stay zero, so every segment is crossed as a straight one. That suits
  // `profile`, whose arcs are already chords; `exactProfile` would lose its arcs here.
  auto toFrame = [](const TraceVertex_t* v) {
    TraceVertex_t local{};
    local.x = -v->x;
    local.y = v->z;
    local.z = v->y;
    return local;
  };
  // Crosses the collected run with the line and empties it for the next one. The crossings of all
  // runs gather in one array, which is evaluated only after the last flush.
  auto flush = [&]() -> ErrorKind {
    if (run.trace->nodes == nullptr) return ERR_OK;
    ErrorKind r = TraceIntersect(run.trace, line.trace, crossings.array);
    RingClear(run.trace);
    return r;
  };
  const RingNode_t* prev = profile->nodes;
  // The walk stops before the segment from the last vertex back to the first: the outline is open,
  // and that closing segment along the axis is not part of the tool.
  for (const RingNode_t* n = RingNodeNext(prev); rc == ERR_OK && n != profile->nodes; n = RingNodeNext(n)) {
    const TraceVertex_t* a = TraceNodeVertex(prev);
    const TraceVertex_t* b = TraceNodeVertex(n);
    // The band is widened by kTolPoint at both ends so that a horizontal edge lying at the height,
    // or a joint just missed through rounding, still takes part.
    const bool reaches = std::fmin(a->z, b->z) - kTolPoint <= h && h <= std::fmax(a->z, b->z) + kTolPoint;
    if (reaches) {
      // Neighbouring segments share a joint, so a run needs the start point only once and
      // afterwards just each segment's end.
      if (run.trace->nodes == nullptr) {
        const TraceVertex_t first = toFrame(a);
        rc = TraceAddVertex(run.trace, &first);
      }
      const TraceVertex_t next = toFrame(b);
      if (rc == ERR_OK) rc = TraceAddVertex(run.trace, &next);
    } else {
      rc = flush();
    }
    prev = n;
  }
  // A run that lasts to the final vertex meets no segment out of reach to flush it, so it is
  // crossed here.
  if (rc == ERR_OK) rc = flush();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(crossings.array);
  // A height the outline does not reach is an error, not a radius of zero.
  if (count == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double best = 0.0;
  for (int i = 0; i < count; ++i) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings.array, i));
    if (i == 0 || c->first.x > best) best = c->first.x;
  }
  *radius = best;
  return ERR_OK;
}

ErrorKind RadiusBelowShoulder(const MTool_t* t, double h, double* radius) {
  double r = 0.0;
  const int formula = FormulaRadius(t, h, &r);
  if (formula < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (formula == 0) {
    const ErrorKind rc = OutlineRadius(t, h, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *radius = r;
  return ERR_OK;
}

}  // namespace

ErrorKind MToolRadiusAtHeight(const MTool_t* tool, double height, double* radius, int32_t shankOnly) {
  if (tool == nullptr || radius == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double shoulder = tool->shoulderHeight;
  // The shoulder itself, within kTolZero, belongs to the shank side.
  if (std::fabs(height - shoulder) <= kTolZero || height > shoulder) {
    const double shank = tool->shankDiameter / 2.0;
    if (shankOnly != 0) {
      *radius = shank;
      return ERR_OK;
    }
    double below = 0.0;
    // Where shank and cutter meet, the wider one counts: a shank of diameter 10 over a cutter of
    // radius 6 gives 6, or 5 with shankOnly. Passing 1 here ends the recursion after one level,
    // even if the lowered height still tested as being at the shoulder.
    const ErrorKind rc = MToolRadiusAtHeight(tool, shoulder - kTolPoint, &below, 1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *radius = std::fmax(shank, below);
    return ERR_OK;
  }
  const ErrorKind rc = RadiusBelowShoulder(tool, height, radius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MToolTaperRadiusAtHeight(const MTool_t* tool, double height, double* radius) {
  if (tool == nullptr || radius == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  switch (tool->kind) {
    case TOOL_VEE:
    case TOOL_CHAMFER:
    case TOOL_TAPER_BALL:
    // Each kind listed has a formula at every height, so the return value needs no check. Shoulder
    // and shank are ignored: the taper line simply continues upward.
    case TOOL_TAPER_CRAD: FormulaRadius(tool, height, radius); return ERR_OK;
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
}

ErrorKind MToolHeightAtRadius(const MTool_t* tool, double q, double* height) {
  if (tool == nullptr || height == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double r = tool->radius;
  const double corner = tool->cornerRadius;
  switch (tool->kind) {
    case TOOL_FLAT:
    case TOOL_TAPER_FLAT:
    case TOOL_VEE:
    case TOOL_CHAMFER:
      // A flat tool answers 0 for every q and so never reaches the divisions by taperTan.
      if (std::fabs(q - r) <= kTolZero || tool->kind == TOOL_FLAT) {
        *height = 0.0;
      } else if (std::fabs(r) <= kTolPoint) {
        *height = q / tool->taperTan;
      } else {
        *height = (q - r) / tool->taperTan;
      }
      return ERR_OK;
    case TOOL_BALL:
    case TOOL_TAPER_BALL:
      if (std::fabs(q) <= kTolZero) {
        *height = 0.0;
      } else if (q < r + kTolZero) {
        *height = r - Root(r * r - q * q);
      } else if (tool->kind == TOOL_BALL) {
        *height = r;
      } else {
        *height = (q - corner) / tool->taperTan + r;
      }
      return ERR_OK;
    case TOOL_CRAD:
    case TOOL_TAPER_CRAD: {
      const double e = q - r;
      if (q < r - corner * tool->taperCos) {
        *height = 0.0;
      } else if (q < r + kTolZero) {
        // For the untapered kind this is the distance from the corner centre: r = 10, corner = 2,
        // q = 9.732 give a reach of 1.732 and a height of 2 - 1 = 1, the inverse of FormulaRadius.
        const double reach = tool->kind == TOOL_CRAD ? corner + e : e + corner * tool->taperCos;
        *height = corner - Root(corner * corner - reach * reach);
      } else if (tool->kind == TOOL_CRAD) {
        *height = corner;
      } else {
        *height = e / tool->taperTan + corner - corner * tool->taperSin;
      }
      return ERR_OK;
    }
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
}

ErrorKind MToolCutWidthAtDepth(double depth, const MTool_t* tool, double* width) {
  if (tool == nullptr || width == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double r = tool->radius;
  const double corner = tool->cornerRadius;
  switch (tool->kind) {
    case TOOL_FLAT:
    case TOOL_TAPER_FLAT:
    case TOOL_CHAMFER: *width = 2.0 * r * kCutWidthFactor; return ERR_OK;
    // The width depends on neither depth nor diameter; a chord tolerance of 0.01 gives 0.001.
    case TOOL_VEE: *width = kVeeWidthShare * ChordTolerance(); return ERR_OK;
    case TOOL_BALL:
    case TOOL_TAPER_BALL:
      if (depth >= r) {
        *width = 2.0 * r * kCutWidthFactor;
      } else {
        // At depth zero the chord would vanish, so the minimum depth stands in: r = 5 then gives a
        // width of about 0.2. A clearly negative depth makes the radicand negative and yields 0.
        const double e = std::fabs(depth) <= kTolPoint ? r - kBallMinDepth : r - depth;
        *width = 2.0 * Root(r * r - e * e);
      }
      return ERR_OK;
    case TOOL_CRAD:
    case TOOL_TAPER_CRAD:
      if (depth >= corner) {
        *width = 2.0 * r * kCutWidthFactor;
      } else {
        *width = 2.0 * (Root(corner * corner - (corner - depth) * (corner - depth)) + (r - corner));
      }
      return ERR_OK;
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
}

ErrorKind MToolBallCutWidth(const MTool_t* tool, double depth, double* width) {
  if (tool == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (width == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The kind is not checked, and a radius below the chord tolerance is raised to it. Radius 5 at
  // depth 2 gives 8; depth 0 gives 0, with no minimum depth applied.
  const double a = std::fmax(tool->radius, ChordTolerance());
  *width = 2.0 * Root(a * a - (a - depth) * (a - depth));
  return ERR_OK;
}

ErrorKind MToolBallCutWidthFloor(double depth, const MTool_t* tool, double* width) {
  if (tool == nullptr || width == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double r = tool->radius;
  const double t = ChordTolerance();
  double w;
  if (depth >= r) {
    w = 2.0 * r * kCutWidthFactor;
  } else {
    // Near zero the chord tolerance serves as the depth: r = 5 and t = 0.01 give about 0.63. The
    // floor applied afterwards also covers negative depths, whose chord is 0.
    const double e = std::fabs(depth) <= kTolPoint ? r - t : r - depth;
    w = 2.0 * Root(r * r - e * e);
  }
  *width = std::fmax(w, kVeeWidthShare * t);
  return ERR_OK;
}

double MToolMaxRadius(double clearance, const MTool_t* tool) {
  if (tool == nullptr) return clearance;
  // A tapered cutter is widest at the flute top, so its tip radius would understate the space it
  // needs.
  const double cutter = tool->taperAngle > 0.0 ? tool->topRadius : tool->radius;
  return std::fmax(tool->shankDiameter / 2.0, cutter) + clearance;
}

double MToolWalkStep(const MTool_t* tool) {
  if (tool == nullptr) return 0.0;
  // A pointed tool has a radius near zero, which would make the step vanish; a quarter of the top
  // radius keeps it usable, for example 2 for a top radius of 8.
  if (tool->taperAngle > kTolZero) return std::fmax(tool->radius, tool->topRadius / 4.0);
  return tool->radius;
}

double MToolEffectiveRadius(const MTool_t* tool) {
  if (tool == nullptr) return 0.0;
  if (std::fabs(tool->taperAngle) <= kTolZero) return tool->radius;
  if (tool->taperAngle > 0.0) return std::fmax(tool->radius, kEffectiveRadiusShare * tool->topRadius);
  return std::fmax(tool->radius, kEffectiveRadiusShare * tool->radius);
}

int MToolShankWithinCutter(const MTool_t* tool) {
  if (tool == nullptr) return 0;
  const double cutter = tool->taperAngle == 0.0 ? tool->radius : tool->topRadius;
  // kTolPoint lets a shank of the cutter's own diameter pass despite rounding.
  return tool->shankDiameter <= 2.0 * cutter + kTolPoint ? 1 : 0;
}

double MToolTaperTopDiameter(double radius, double cornerRadius, double angleDeg, double fluteLength) {
  const double a = angleDeg * kDegToRad;
  // `radius` is the corner-centre radius. The taper line starts at radius + corner * cos(a) and
  // climbs from the tangent height, corner - corner * sin(a), to the flute top. Radius 2, corner
  // 1, 30 degrees and flute length 11 give 2 * (10.5 * 0.577 + 0.866 + 2), about 17.86. The angle
  // must stay below 90 degrees, where the tangent has no finite value.
  return 2.0 * ((cornerRadius * std::sin(a) + (fluteLength - cornerRadius)) * std::tan(a) +
                cornerRadius * std::cos(a) + radius);
}
