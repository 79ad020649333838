// Hole pocketing passes: helices, spirals out to the wall, circles, lines.
#include "strategies/TAHHolePocket.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "regions/TAHOffset.h"
#include "regions/TAHRamp.h"
#include "regions/TRACEPocketing.h"
#include "regions/TRACERound.h"
#include "trace/traceAppend.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"

namespace {

// Builds the tool passes that clear or profile a hole and hangs them on a pass-tree node: helices
// down, a spiral out to the wall, circles, and the lines and arcs between them. Passes enter a
// node through HoleAddPass, normally at the tail of its first group, so the order of the calls is
// the order of the cut. Points are handed along the same way: a step writes back where it really
// ended, and the next step starts there. TahHolePocketLevels first builds the levels from the top
// down, then links them, since a link needs the start of the next level. TahHolePocketProfile
// instead runs one helix at the wall radius and closes it with a flat turn.
const char kSrc[] = "src/TAHHolePocket";

// An angle within this of 0 turns nothing.
constexpr double kHoleNoAngle = 1e-14;
// Below this radius a spiral turn takes the fixed angular step.
constexpr double kHoleSmallStep = kPi / 10.0;
// The turn count of a helix is its depth over the pitch rounded; a depth
// within this many pitches of whole is whole.
constexpr double kHoleWholeTurns = 1e-6;

// The first group of the node, made when it has none.
ErrorKind HoleFirstGroup(TraceNestNode_t* node, TraceListListNode_t** out) {
  if (node->traceLists == nullptr) {
    // The lists here are circular, so a lone zeroed group has to point at itself in both
    // directions; its pass list starts out null.
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    if (group == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    group->next = group;
    group->prev = group;
    node->traceLists = group;
  }
  *out = node->traceLists;
  return ERR_OK;
}

// The trace (taken over, may be null) as a pass of the code at the end of
// the node's first group (at its front when first is set).
ErrorKind HoleAddPass(int32_t code, Trace_t* trace, TraceNestNode_t* node, bool first = false) {
  // Ownership of the trace passes to this call even when it fails: the error paths destroy it, so
  // a caller must not free or read the trace afterwards.
  if (node == nullptr) {
    RingDestroy(&trace);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TraceListListNode_t* group = nullptr;
  ErrorKind rc = HoleFirstGroup(node, &group);
  // A pass node may hold no trace (a helix that came back empty).
  auto* pass = rc == ERR_OK ? static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t))) : nullptr;
  if (rc == ERR_OK && pass == nullptr) rc = ERR_NO_MEMORY;
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  pass->next = pass;
  pass->prev = pass;
  pass->trace = trace;
  pass->segmentCode = code;
  BsListAppendTyped(pass, &group->traces);
  // The append puts the pass just before the head of the circular list. Moving the head onto it
  // therefore makes it the first pass, with no relinking.
  if (first) group->traces = pass;
  return ERR_OK;
}

// The last pass of the node's first group, null when none.
TraceListNode_t* HoleLastPass(const TraceNestNode_t* node) {
  if (node == nullptr || node->traceLists == nullptr || node->traceLists->traces == nullptr) return nullptr;
  // In a circular list the predecessor of the head is the tail, so no walk is needed.
  return TraceListPrev(node->traceLists->traces);
}

// The angle of (x, y) from +X, in [0, 2 pi).
double HoleAngle(double x, double y) {
  // atan2 gives -pi to pi, so the lower half plane is shifted up by a full turn: (0, -1) gives
  // -pi/2 and becomes 3 pi/2.
  double a = std::atan2(y, x);
  if (a < 0.0) a += kTwoPi;
  return a;
}

// The polygon of the helix: TahOffsetCirclePoints at height z, turned by
// the start angle about the centre's vertical.
ErrorKind HoleCirclePolygon(double tolerance, int32_t direction, const Vec3_t& centre, double z, double radius,
                            double startAngle, Trace_t** out) {
  Array_t* points = nullptr;
  const Vec3_t c{centre.x, centre.y, z};
  ErrorKind rc = TahOffsetCirclePoints(direction != 0 ? 1 : 0, &c, radius, tolerance, &points);
  Trace_t* polygon = nullptr;
  if (rc == ERR_OK) rc = TraceCreate(&polygon);
  // The start angle is in degrees. A negligible one becomes exactly 0, which makes the cosine 1
  // and the sine 0 and leaves the points unturned.
  const double turn = std::fabs(startAngle) <= kHoleNoAngle ? 0.0 : startAngle * kPi / 180.0;
  const double cs = std::cos(turn), sn = std::sin(turn);
  // Testing rc first keeps the loop off the points and the polygon when either could not be made.
  for (int32_t k = 0; rc == ERR_OK && k < ArrayCount(points); ++k) {
    const Vec3_t p = *static_cast<const Vec3_t*>(ArrayAt(points, k));
    const double dx = p.x - c.x, dy = p.y - c.y;
    TraceVertex_t v{};
    v.x = c.x + dx * cs - dy * sn;
    v.y = c.y + dx * sn + dy * cs;
    v.z = z;
    rc = TraceAddVertex(polygon, &v);
  }
  ArrayFree(points);
  if (rc != ERR_OK) {
    RingDestroy(&polygon);
    return ErrorFail(rc, kSrc);
  }
  *out = polygon;
  return ERR_OK;
}

// Works in place, so one polygon can be reused turn after turn. The null check on the ring is
// needed because the do loop touches a node before it tests anything.
void HoleSetZ(double z, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    TraceNodeVertex(n)->z = z;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
}

// The nominal pitch: given, or from the ramp angle on the radius.
double HoleNominalPitch(int32_t pitchGiven, double radius, double rampAngle, double cell) {
  // The ramp angle is in degrees. One turn travels 2 pi times the radius, so it drops that length
  // times the tangent: 3 degrees on radius 5 gives 0.0524 * 31.416, about 1.65 per turn.
  return pitchGiven != 0 ? cell : std::tan(rampAngle * kPi / 180.0) * kTwoPi * radius;
}

}  // namespace

// Works on the pitch cell in place: it is read as the pitch when one is given, and overwritten
// with the result either way.
void TahHolePocketHelixPitch(int32_t fitToDepth, int32_t pitchGiven, double radius, double rampAngle, double depth,
                             double* pitchCell) {
  if (pitchCell == nullptr) return;
  double p = HoleNominalPitch(pitchGiven, radius, rampAngle, *pitchCell);
  if (fitToDepth != 0) {
    // A hole shallower than one pitch is taken in a single turn. The second test also keeps a
    // vanishing pitch out of the division below.
    if (depth < p || p < kHoleSame) {
      p = depth;
    } else {
      // Rounding the turns up keeps the fitted pitch at or below the nominal one, unless the turn
      // limit cuts in: depth 10 at pitch 3 gives 4 turns of 2.5. TahHolePocketHelix rounds to the
      // nearest count instead, so the two can differ.
      const double turns = std::ceil(depth / p);
      p = depth / std::max(1.0, std::min(turns, static_cast<double>(kHoleMaxTurns)));
    }
  }
  *pitchCell = p;
}

// The cell is read as the nominal pitch when pitchGiven is set, and receives the pitch really
// used. Both end points are preset to the centre and stay there when nothing descends;
// HoleBottomTurn and HoleLevel rely on that to recognise a helix that made no move.
ErrorKind TahHolePocketHelix(double tolerance, double bottomZ, int32_t direction, double startAngle,
                             const Vec3_t* centre, int32_t mode, int32_t pitchGiven, double radius, double* pitchCell,
                             double rampAngle, Vec3_t* firstPoint, Vec3_t* lastPoint, TraceNestNode_t* node) {
  if (centre == nullptr || pitchCell == nullptr || firstPoint == nullptr || lastPoint == nullptr || node == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *firstPoint = *centre;
  *lastPoint = *centre;
  // The negated comparisons reject NaN as well as zero and negative values.
  if (!std::isfinite(tolerance) || !std::isfinite(bottomZ) || !std::isfinite(startAngle) || !std::isfinite(radius) ||
      !(tolerance > 0.0) || !(radius > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The lower limit on the radius applies when the pitch comes from the ramp angle, because that
  // pitch shrinks in proportion to the radius.
  if (pitchGiven == 0 && radius <= kHoleMinRadius) return ErrorFail(ERR_HOLE_DIAMETER, kSrc);
  const double p = HoleNominalPitch(pitchGiven, radius, rampAngle, *pitchCell);
  if (!std::isfinite(p) || !(p > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double depth = centre->z - bottomZ;
  if (!(depth > 0.0)) return ERR_OK;  // nothing to descend
  const double turnsExact = depth / p;
  // Bounds the turn count before it is cast to an integer and used as a loop limit.
  if (!(turnsExact <= kHoleMaxTurns)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Rounds to the nearest whole count, which is 0 for a depth under half a pitch; n lifts that to
  // one turn.
  const int32_t k = static_cast<int32_t>(turnsExact + 0.5);
  const int32_t n = std::max(1, k);
  // Mode 0 keeps the nominal pitch and may end part way round, but a depth that is whole to within
  // the margin is treated as mode 1, so that rounding noise leaves no sliver of a turn.
  if (mode == 0 && std::fabs(turnsExact - k) <= kHoleWholeTurns) mode = 1;
  // Modes 1 and 2 stretch or shrink the pitch to whole turns. Depth 10 at nominal pitch 3 gives
  // 3.33 turns, so n is 3 and the pitch 3.33; mode 0 keeps 3 and makes three and a third turns.
  const double pitch = mode == 1 || mode == 2 ? depth / n : p;
  *pitchCell = pitch;
  Trace_t* polygon = nullptr;
  ErrorKind rc = HoleCirclePolygon(tolerance, direction, *centre, bottomZ, radius, startAngle, &polygon);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t s = TraceVertexPos(TraceFirstVertex(polygon));
  // The slope at which one lap of the circle's circumference drops exactly one pitch.
  const double slope = std::atan2(pitch, kTwoPi * radius);
  if (mode != 2) {
    Trace_t* ramp = nullptr;
    // The length asked for is measured along the slope, so the depth is divided by the sine: 10
    // deep at 3 degrees is a path of about 191.
    rc = TahCutPatternRampAlongContour(tolerance, centre->z, &s, polygon, 1, depth / std::sin(slope), slope, &ramp);
    // An empty ramp leaves the end points at the centre, yet it is still added as a pass. Code
    // that reads passes back must therefore expect a missing trace.
    if (rc == ERR_OK && ramp != nullptr && ramp->nodes != nullptr) {
      *firstPoint = TraceVertexPos(TraceFirstVertex(ramp));
      *lastPoint = TraceVertexPos(TraceLastVertex(ramp));
    }
    if (rc == ERR_OK) rc = HoleAddPass(PATH_SEG_HELIX, ramp, node);
    else RingDestroy(&ramp);
  } else {
    // Mode 2 makes a separate pass for each turn. The bottom of one turn is the top of the next:
    // from z 10 with pitch 2.5 they run 10 to 7.5, then 7.5 to 5, and so on.
    for (int32_t i = 0; rc == ERR_OK && i < n; ++i) {
      const double top = centre->z - i * pitch;
      const double bottom = centre->z - (i + 1) * pitch;
      // The one polygon is lowered to the bottom of the current turn before the ramp is laid on
      // it, and the start point must be at that same height.
      HoleSetZ(bottom, polygon);
      const Vec3_t at{s.x, s.y, bottom};
      Trace_t* ramp = nullptr;
      rc = TahCutPatternRampAlongContour(tolerance, top, &at, polygon, 1, pitch / std::sin(slope), slope, &ramp);
      if (rc == ERR_OK && ramp != nullptr && ramp->nodes != nullptr) {
        // Consecutive turns join in XY.
        TraceVertex_t* first = TraceFirstVertex(ramp);
        TraceVertex_t* last = TraceLastVertex(ramp);
        last->x = first->x;
        last->y = first->y;
        if (i == 0) *firstPoint = TraceVertexPos(first);
        if (i == n - 1) *lastPoint = TraceVertexPos(last);
      }
      // HoleAddPass takes the ramp over whatever it returns, so it is destroyed here just when
      // that call is not reached.
      if (rc == ERR_OK) rc = HoleAddPass(PATH_SEG_HELIX, ramp, node);
      else RingDestroy(&ramp);
    }
  }
  RingDestroy(&polygon);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// On entry, end gives the wall: its XY distance from the centre is the final radius and its
// direction is where the spiral should finish. On return it holds the last vertex really made. If
// the start is already at or beyond that radius, no pass is added and end stays as it was.
ErrorKind TahHolePocketSpiralOut(double tolerance, double z, double step, int32_t direction, const Vec3_t* centre,
                                 const Vec3_t* start, Vec3_t* end, TraceNestNode_t* node) {
  if (centre == nullptr || start == nullptr || end == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(tolerance) || !(tolerance > 0.0) || !std::isfinite(z) || !std::isfinite(step) || !(step > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& c = *centre;
  const double r0 = geo::DistXY(c, *start);
  const double m = geo::DistXY(c, *end);
  if (!std::isfinite(r0) || !std::isfinite(m)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (std::fabs(r0 - m) <= kHoleSame || r0 >= m) return ERR_OK;
  // A step as large as the wall radius or larger is held to that radius.
  const double w = step > m - kHoleSame ? m : step;
  const Vec3_t u = geo::Sub(*start, c);
  const double ul = geo::Len(u);
  double q0 = 0.0;
  Vec3_t o = *end;
  // o is the wall point in the same direction as the start, where a whole number of turns would
  // finish. A start on the centre has no direction, so the angle stays 0 and o stays at the given
  // end.
  if (ul > kHoleSame) {
    q0 = HoleAngle(u.x, u.y);
    o = geo::AddScaled(c, u, m / ul);
  }
  // Truncating and adding one keeps the gain per turn below the step, even for an exact multiple.
  // From radius 5 to 20 with step 4: 15 / 4 truncates to 3, so 4 turns of 3.75.
  const double turns = std::trunc((m - r0) / w) + 1.0;
  if (!(turns <= kHoleMaxTurns)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t n = static_cast<int32_t>(turns);
  const double gain = (m - r0) / n;
  const double sign = direction != 0 ? -1.0 : 1.0;
  Trace_t* pass = nullptr;
  TraceVertex_t v{};
  // The first vertex is the start itself at its own height; the vertices that follow lie at z.
  TraceVertexSetPos(&v, *start);
  ErrorKind rc = TraceCreate(&pass);
  if (rc == ERR_OK) rc = TraceAddVertex(pass, &v);
  double radius = ul;
  int64_t points = 0;
  bool stop = false;
  for (int32_t k = 0; rc == ERR_OK && !stop && k < n; ++k) {
    // The angle between points comes from the chord error, which is about r * e * e / 8 and so
    // roughly half the tolerance. With tolerance 0.01 and radius 4, e is 0.1 and the turn gets 63
    // points. Near the centre the formula would give a huge angle, hence the fixed step there.
    const double e = radius > tolerance ? 2.0 * std::sqrt(tolerance * radius) / radius : kHoleSmallStep;
    const int32_t count = 1 + static_cast<int32_t>(std::floor(kTwoPi / e));
    points += count;
    // The limit covers the points of the whole spiral, not of one turn; exceeding it fails before
    // the turn is built.
    if (points > kTahCirclePointsMax) rc = ERR_BAD_ARG;
    // Each turn restarts from the exact first angle, so rounding in the added angles does not
    // build up over many turns. The radius does carry on from turn to turn.
    double q = q0;
    for (int32_t j = 0; rc == ERR_OK && j < count; ++j) {
      bool capped = false;
      // Summed increments can overshoot the wall by rounding. The radius is then held to it, and
      // this point becomes the last.
      if (radius > m) {
        radius = m;
        capped = true;
      }
      const Vec3_t p{c.x + radius * std::cos(q), c.y + radius * std::sin(q), z};
      if (geo::DistXY(p, TraceVertexPos(TraceLastVertex(pass))) > kHoleSame) {
        TraceVertexSetPos(&v, p);
        rc = TraceAddVertex(pass, &v);
      }
      if (geo::DistXY(p, o) <= kHoleSame || capped) {
        stop = true;
        break;
      }
      q += sign * kTwoPi / count;
      // The radius grows after the point is placed, so the loop normally runs out one angular step
      // short of o. The block after it makes up that last piece.
      radius += gain / count;
    }
  }
  if (rc == ERR_OK) {
    const Vec3_t last = TraceVertexPos(TraceLastVertex(pass));
    const Vec3_t oz{o.x, o.y, z};
    if (geo::DistXY(*end, o) <= kHoleSame) {
      // The end lies in the start's direction, as it does when called from HoleLevel. The closing
      // vertex is left out if the spiral already stops within tolerance of it.
      if (geo::DistXY(last, *end) > tolerance) {
        TraceVertexSetPos(&v, oz);
        rc = TraceAddVertex(pass, &v);
      }
    } else if (geo::DistXY(last, *end) <= tolerance) {
      TraceVertexSetPos(&v, oz);
      rc = TraceAddVertex(pass, &v);
    } else {
      // Round the wall from O to E: the middle at the running radius half
      // way between their angles, measured in the sense of the spiral.
      const double qo = HoleAngle(o.x - c.x, sign * (o.y - c.y));
      const double qe = HoleAngle(end->x - c.x, sign * (end->y - c.y));
      const double qm = (qo + qe) / 2.0;
      const Vec3_t mid{c.x + radius * std::cos(qm), c.y + sign * radius * std::sin(qm), z};
      const Vec3_t ez{end->x, end->y, z};
      Trace_t* arc = nullptr;
      Trace_t* poly = nullptr;
      rc = TraceArcCreate(&oz, &mid, &ez, &arc);
      if (rc == ERR_OK) rc = TraceToPolyline(tolerance, arc, &poly);
      if (rc == ERR_OK) rc = TraceAppend(&poly, &pass);
      RingDestroy(&arc);
      RingDestroy(&poly);
    }
  }
  if (rc != ERR_OK) {
    RingDestroy(&pass);
    return ErrorFail(rc, kSrc);
  }
  *end = TraceVertexPos(TraceLastVertex(pass));
  rc = HoleAddPass(PATH_SEG_SPIRAL, pass, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The point sets both the radius and the reference direction of the circle. It comes back as the
// last vertex of the trace, from which the next line sets off.
ErrorKind TahHolePocketCircle(int32_t direction, const Vec3_t* centre, Vec3_t* point, TraceNestNode_t* node) {
  if (centre == nullptr || point == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double radius = geo::Dist(*centre, *point);
  if (!std::isfinite(radius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A circle of no size adds no pass and is not an error; the check also protects the division by
  // the radius below.
  if (radius < kHoleSame) return ERR_OK;
  const Vec3_t axis = geo::Scale(geo::Sub(*point, *centre), 1.0 / radius);
  const Vec3_t up{0, 0, 1};
  Trace_t* circle = nullptr;
  ErrorKind rc = TraceCircleCreate(centre, radius, &axis, &up, &circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The reversal has to come before the end point is read, because it changes which vertex is
  // last. The read in turn has to come before the trace is handed over.
  if (direction != 0) RingReverse(circle);
  *point = TraceVertexPos(TraceLastVertex(circle));
  rc = HoleAddPass(0, circle, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahHolePocketLine(const Vec3_t* a, const Vec3_t* b, TraceNestNode_t* node) {
  if (a == nullptr || b == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The length is measured in XY, so a purely vertical move adds no pass.
  if (geo::DistXY(*a, *b) <= kTolZero) return ERR_OK;
  TraceListNode_t* line = nullptr;
  ErrorKind rc = TraceListLineCreate(a, b, &line, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* trace = line->trace;
  // The trace is detached first so that freeing the temporary list does not take it along.
  line->trace = nullptr;
  TraceFreeList(&line);
  rc = HoleAddPass(0, trace, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// A new pass-tree node stored in the level's region tree.
ErrorKind HoleLevelNode(TahLevel_t* level, TraceNestNode_t** out) {
  TraceNestNode_t* node = nullptr;
  const ErrorKind rc = TracePocketingNodeCreate(nullptr, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Once appended, the node belongs to the level's tree. Later failures therefore leave it there,
  // with whatever passes it has, rather than freeing it.
  BsListAppendTyped(node, &level->regions);
  *out = node;
  return ERR_OK;
}

// The operation's settings, read once so that the levels of a hole share them. The ramp angle is
// in degrees, and the radius is half the diameter set for the helix.
struct HoleHelixSettings {
  double approach, rampAngle, helixRadius;
  int32_t pitchGiven, mode, direction, finishCircle;
};

HoleHelixSettings HoleSettings(const MopGlobalParams_t* g, const MopEngageRetract_t* e) {
  HoleHelixSettings s{};
  s.approach = MopPocketApproachHeight(e);
  s.rampAngle = MopHelixRampAngle(e);
  s.helixRadius = MopHelixDiameter(e) / 2.0;
  s.pitchGiven = MopHelixPitchGiven(e);
  s.mode = MopHelixMode(e);
  s.direction = MopDirectionCode(g);
  s.finishCircle = MopResidualPassFlag(g);
  return s;
}

// One level of a hole: helix, spiral or line out, circle, line back.
ErrorKind HoleLevel(double tolerance, double stepover, const HoleHelixSettings& s, const Vec3_t& c, double cut,
                    const Vec3_t& top, bool lastLevel, double* pitchCell, TahLevel_t* level,
                    TraceNestNode_t* node) {
  Vec3_t first{}, h{};
  ErrorKind rc = TahHolePocketHelix(tolerance, level->z, s.direction, 0.0, &top, s.mode, s.pitchGiven, s.helixRadius,
                                    pitchCell, s.rampAngle, &first, &h, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t cl{c.x, c.y, level->z};
  const double d = geo::DistXY(cl, h);
  // Unit direction from the centre to the helix's end. If the helix made no move the distance is
  // 0, and +X stands in to avoid dividing by it.
  const double ux = d > kHoleSame ? (h.x - c.x) / d : 1.0;
  const double uy = d > kHoleSame ? (h.y - c.y) / d : 0.0;
  // The wall point straight out from the helix's end, so the spiral finishes in the direction it
  // started from.
  Vec3_t g{c.x + ux * cut / 2.0, c.y + uy * cut / 2.0, level->z};
  // The spiral is used when the wall lies outside the helix's end: with a cut diameter of 40 and
  // the end at radius 5 it runs from 5 to 20. Otherwise a line joins the two points, and nothing
  // is added if they coincide.
  if (cut - kHoleSame > 2.0 * d) {
    rc = TahHolePocketSpiralOut(tolerance, level->z, stepover, s.direction, &cl, &h, &g, node);
  } else {
    rc = TahHolePocketLine(&h, &g, node);
  }
  // The spiral is still widening through its last turn, so it reaches the full radius just at its
  // end; the circle then goes round at that radius.
  if (rc == ERR_OK && s.finishCircle != 0) rc = TahHolePocketCircle(s.direction, &cl, &g, node);
  // The last level skips the way back because TahHolePocketLevels sends it to the centre instead.
  if (rc == ERR_OK && !lastLevel) rc = TahHolePocketLine(&g, &h, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

Vec3_t HolePassEnd(const TraceListNode_t* pass) { return TraceVertexPos(TraceLastVertex(pass->trace)); }

// The end of the node's last pass that has vertices.
bool HoleNodeEnd(const TraceNestNode_t* node, Vec3_t* end) {
  if (node == nullptr || node->traceLists == nullptr || node->traceLists->traces == nullptr) return false;
  const TraceListNode_t* first = node->traceLists->traces;
  const TraceListNode_t* p = TraceListPrev(first);
  while (true) {
    if (p->trace != nullptr && p->trace->nodes != nullptr) {
      *end = HolePassEnd(p);
      return true;
    }
    // The head is tested after it has been looked at, so a list whose single non-empty pass is the
    // first one still gives an end.
    if (p == first) return false;
    p = TraceListPrev(p);
  }
}

// The counterpart of HoleNodeEnd: walks forward to the first pass with vertices, skipping empty
// ones.
bool HoleNodeStart(const TraceNestNode_t* node, Vec3_t* start) {
  if (node == nullptr || node->traceLists == nullptr || node->traceLists->traces == nullptr) return false;
  const TraceListNode_t* p = node->traceLists->traces;
  do {
    if (p->trace != nullptr && p->trace->nodes != nullptr) {
      *start = TraceVertexPos(TraceFirstVertex(p->trace));
      return true;
    }
    p = TraceListNext(p);
  } while (p != node->traceLists->traces);
  return false;
}

// The full turn at the bottom of a profiled hole: the helix's own polygon
// at the bottom, from the helix's end (on one of its chords) round to it.
// The helix's chords lie inside the circle; a true circle here would take
// the sliver between them down the hole's whole depth in one feed, where
// the polygon takes only what the last turn of the helix left above the
// bottom. Nothing when the helix did not descend (its end is the centre).
ErrorKind HoleBottomTurn(double tolerance, int32_t direction, const Vec3_t& centre, double z, double radius,
                         const Vec3_t& helixEnd, TraceNestNode_t* node) {
  if (geo::DistXY(centre, helixEnd) < kHoleSame) return ERR_OK;
  Trace_t* polygon = nullptr;
  ErrorKind rc = HoleCirclePolygon(tolerance, direction, centre, z, radius, 0.0, &polygon);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<Vec3_t> v;
  const RingNode_t* n = polygon->nodes;
  do {
    v.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != polygon->nodes);
  RingDestroy(&polygon);
  // The polygon closes on its first vertex: the distinct corners, and the
  // chord the helix ended on (the nearest in XY).
  if (v.size() > 1) v.pop_back();
  const size_t count = v.size();
  size_t chord = 0;
  double nearest = DBL_MAX;
  // Projects the helix's end onto each chord, clamped to the chord's ends, and keeps the closest.
  // For a chord from (0, 0) to (10, 0) and an end at (4, 0.1), t is 0.4 and the distance 0.1.
  for (size_t i = 0; i < count; ++i) {
    const Vec3_t& a = v[i];
    const Vec3_t& b = v[(i + 1) % count];
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    const double along = len2 > 0.0 ? ((helixEnd.x - a.x) * dx + (helixEnd.y - a.y) * dy) / len2 : 0.0;
    const double t = std::clamp(along, 0.0, 1.0);
    const double d = std::hypot(helixEnd.x - a.x - t * dx, helixEnd.y - a.y - t * dy);
    // The strict comparison keeps the first chord on a tie, as when the end falls exactly on a
    // shared corner.
    if (d < nearest) nearest = d, chord = i;
  }
  const Vec3_t at{helixEnd.x, helixEnd.y, z};
  Trace_t* turn = nullptr;
  rc = TraceCreate(&turn);
  // Shares rc with the enclosing function, so after a failure the remaining calls do nothing.
  // Dropping repeated points matters when the helix ended on a corner.
  auto add = [&](const Vec3_t& p) {
    if (rc != ERR_OK) return;
    const TraceVertex_t* last = turn->nodes != nullptr ? TraceLastVertex(turn) : nullptr;
    if (last != nullptr && geo::DistXY(TraceVertexPos(last), p) <= kTolZero) return;
    TraceVertex_t vertex{};
    vertex.x = p.x;
    vertex.y = p.y;
    vertex.z = z;
    rc = TraceAddVertex(turn, &vertex);
  };
  add(at);
  // Starts with the corner after the chord and wraps round to the chord's own first corner. With 4
  // corners and chord 1 the path is end, 2, 3, 0, 1, end, in the same sense as the helix.
  for (size_t k = 1; k <= count; ++k) add(v[(chord + k) % count]);
  add(at);
  if (rc == ERR_OK) rc = HoleAddPass(0, turn, node);
  else RingDestroy(&turn);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// The levels form a ring that is walked once from the given one, which must be the top. The pitch
// cell is passed through the levels in turn, so with a given pitch the value one helix writes is
// the nominal pitch of the next.
ErrorKind TahHolePocketLevels(double tolerance, double stepover, const MopGlobalParams_t* globalParams,
                              const MopEngageRetract_t* engageRetract, const Vec3_t* centre, double cutDiameter,
                              double* pitchCell, TahLevel_t* levels) {
  if (levels == nullptr) return ERR_OK;
  if (globalParams == nullptr || engageRetract == nullptr || centre == nullptr || pitchCell == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(cutDiameter) || !(cutDiameter > kHoleSame)) return ErrorFail(ERR_HOLE_DIAMETER, kSrc);
  const HoleHelixSettings s = HoleSettings(globalParams, engageRetract);
  if (!std::isfinite(s.approach)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *pitchCell = MopHelixPitch(engageRetract);
  std::vector<std::pair<TahLevel_t*, TraceNestNode_t*>> done;
  TahLevel_t* level = levels;
  ErrorKind rc = ERR_OK;
  do {
    TraceNestNode_t* node = nullptr;
    rc = HoleLevelNode(level, &node);
    if (rc != ERR_OK) break;
    // Each helix starts where the level above stopped. With the centre at z 0, an approach of 2
    // and levels at -5 and -10, the helices run from 2 to -5 and from -5 to -10.
    const double topZ = done.empty() ? centre->z + s.approach : done.back().first->z;
    const Vec3_t top{centre->x, centre->y, topZ};
    const bool lastLevel = TahLevelNext(level) == levels;
    rc = HoleLevel(tolerance, stepover, s, *centre, cutDiameter, top, lastLevel, pitchCell, level, node);
    done.push_back({level, node});
    if (rc != ERR_OK) break;
    level = TahLevelNext(level);
  } while (level != levels);
  // Back to the centre at the bottom; each level linked to the start of the
  // next at its own height; the approach line before the first helix.
  Vec3_t end{};
  // A successful loop has stored at least one level, so the last entry exists here.
  if (rc == ERR_OK && HoleNodeEnd(done.back().second, &end)) {
    const Vec3_t bottom{centre->x, centre->y, done.back().first->z};
    rc = TahHolePocketLine(&end, &bottom, done.back().second);
  }
  for (size_t k = 1; rc == ERR_OK && k < done.size(); ++k) {
    Vec3_t from{}, to{};
    // A level without vertices has no point to link from or to, so the link is skipped and not
    // treated as an error.
    if (!HoleNodeEnd(done[k - 1].second, &from) || !HoleNodeStart(done[k].second, &to)) continue;
    // The link stays flat at the finished level's height and belongs to that level's node, so it
    // is cut before the next helix begins.
    const Vec3_t at{to.x, to.y, done[k - 1].first->z};
    from.z = done[k - 1].first->z;
    rc = TahHolePocketLine(&from, &at, done[k - 1].second);
  }
  Vec3_t start{};
  // The line is put at the front of the first node, so the start has to be read beforehand. An
  // approach of zero or less gives no line.
  if (rc == ERR_OK && s.approach > kHoleSame && !done.empty() && HoleNodeStart(done.front().second, &start)) {
    const Vec3_t above{start.x, start.y, start.z + s.approach};
    Trace_t* line = nullptr;
    rc = TraceLineCreate(&above, &start, &line);
    if (rc == ERR_OK && line != nullptr) rc = HoleAddPass(PATH_SEG_APPROACH, line, done.front().second, true);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Handles the single level it is given. The helix starts at the centre's own height, without the
// approach height that TahHolePocketLevels adds, and no linking lines are made.
ErrorKind TahHolePocketProfile(double tolerance, const MopGlobalParams_t* globalParams,
                               const MopEngageRetract_t* engageRetract, const Vec3_t* centre, double cutDiameter,
                               double* pitchCell, TahLevel_t* level) {
  if (level == nullptr) return ERR_OK;
  if (globalParams == nullptr || engageRetract == nullptr || centre == nullptr || pitchCell == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(cutDiameter) || !(cutDiameter > kHoleSame)) return ErrorFail(ERR_HOLE_DIAMETER, kSrc);
  const HoleHelixSettings s = HoleSettings(globalParams, engageRetract);
  *pitchCell = MopHelixPitch(engageRetract);
  TraceNestNode_t* node = nullptr;
  ErrorKind rc = HoleLevelNode(level, &node);
  Vec3_t first{}, last{};
  if (rc == ERR_OK)
    rc = TahHolePocketHelix(tolerance, level->z, s.direction, 0.0, centre, s.mode, s.pitchGiven, cutDiameter / 2.0,
                            pitchCell, s.rampAngle, &first, &last, node);
  // Must use the same radius and start angle as the helix, since the turn is built by finding the
  // helix's end on that same polygon.
  if (rc == ERR_OK) rc = HoleBottomTurn(tolerance, s.direction, *centre, level->z, cutDiameter / 2.0, last, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahHolePocketArc(const Vec3_t* centre, const Vec3_t* a, const Vec3_t* b, int32_t longWay,
                           TraceNestNode_t* node) {
  if (centre == nullptr || a == nullptr || b == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (geo::DistXY(*a, *b) <= kTolZero) return ERR_OK;
  // The radius is taken from a alone; b is expected to lie at the same distance from the centre.
  const double r = geo::Dist(*centre, *a);
  const Vec3_t chordMid = geo::Scale(geo::Add(*a, *b), 0.5);
  const Vec3_t toMid = geo::Sub(chordMid, *centre);
  const double midLen = geo::Len(toMid);
  Vec3_t mid{};
  if (midLen > kHoleSame) {
    // Pushes the middle of the chord out to the radius, or to the opposite side for the long way.
    // About (0, 0), from (5, 0) to (0, 5), the chord's middle (2.5, 2.5) becomes (3.54, 3.54), or
    // (-3.54, -3.54) the long way.
    mid = geo::AddScaled(*centre, toMid, (longWay != 0 ? -r : r) / midLen);
  } else {
    // A half circle: a - centre turned by -90 degrees (+90 the long way).
    const Vec3_t d = geo::Sub(*a, *centre);
    // With the chord through the centre its middle gives no direction. From a at (5, 0) the arc
    // passes (0, -5), or (0, 5) the long way.
    const Vec3_t turned = longWay != 0 ? Vec3_t{-d.y, d.x, d.z} : Vec3_t{d.y, -d.x, d.z};
    const double len = geo::Len(turned);
    mid = len > 0.0 ? geo::AddScaled(*centre, turned, r / len) : *centre;
  }
  Trace_t* arc = nullptr;
  ErrorKind rc = TraceArcCreate(a, &mid, b, &arc);
  if (rc == ERR_OK) rc = HoleAddPass(0, arc, node);
  else RingDestroy(&arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The middle point of the half circle from a to b: half the chord from its
// middle, right of a to b (left when clockwise).
Vec3_t HoleHalfCircleMiddle(const Vec3_t& a, const Vec3_t& b, int32_t clockwise) {
  // The points must differ in XY, because the chord length is a divisor; TahHolePocketHalfCircle
  // checks that first. From (0, 0) to (10, 0) the middle is (5, -5), or (5, 5) when clockwise.
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double half = std::hypot(dx, dy) / 2.0;
  const double len = 2.0 * half;
  const double nx = clockwise != 0 ? -dy / len : dy / len;
  const double ny = clockwise != 0 ? dx / len : -dx / len;
  return Vec3_t{(a.x + b.x) / 2.0 + half * nx, (a.y + b.y) / 2.0 + half * ny, (a.z + b.z) / 2.0};
}

}  // namespace

ErrorKind TahHolePocketHalfCircle(const Vec3_t* a, const Vec3_t* b, int32_t clockwise, TraceNestNode_t* node) {
  if (a == nullptr || b == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (geo::DistXY(*a, *b) <= kTolZero) return ERR_OK;
  const Vec3_t mid = HoleHalfCircleMiddle(*a, *b, clockwise);
  Trace_t* arc = nullptr;
  ErrorKind rc = TraceArcCreate(a, &mid, b, &arc);
  if (rc == ERR_OK) rc = HoleAddPass(0, arc, node);
  else RingDestroy(&arc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The result belongs to the caller. A null result with ERR_OK means the points are too close for a
// lead-out, and the caller should keep the link it has.
ErrorKind TahHolePocketLeadOutTrace(const Trace_t* trace, const Vec3_t* point, Trace_t** out) {
  if (trace == nullptr || point == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  Vec3_t p{}, tangent{};
  ErrorKind rc = TraceEndTangent(1, trace, &p, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t& q = *point;
  const Vec3_t m = geo::Scale(geo::Add(p, q), 0.5);
  // Also keeps the divisions below away from zero, since half, nl and e all come from this
  // distance.
  if (geo::DistXY(p, m) <= kHoleSame) return ERR_OK;
  // The half circle bulges to the side P's end tangent points to.
  const double dx = m.x - p.x, dy = m.y - p.y;
  const double half = std::hypot(dx, dy) / 2.0;
  // Starts with the normal on the right of P to M and flips it if it opposes the tangent. From (0,
  // 0) to (5, 0) with tangent (0, 1), the normal (0, -5) becomes (0, 5) and the bulge lies at
  // (2.5, 2.5).
  double nx = dy, ny = -dx;
  if (nx * tangent.x + ny * tangent.y < 0.0) {
    nx = -nx;
    ny = -ny;
  }
  const double nl = std::hypot(nx, ny);
  const Vec3_t bulge{(p.x + m.x) / 2.0 + half * nx / nl, (p.y + m.y) / 2.0 + half * ny / nl, (p.z + m.z) / 2.0};
  // The quarter circle about M raised by e, from M to Q raised by e.
  const double e = geo::DistXY(p, q) / 2.0;
  const double qx = (q.x - m.x) / e, qy = (q.y - m.y) / e;
  const double s = std::sqrt(0.5);
  // The point 45 degrees up the quarter. With e = 5 it is 3.54 out from M and 1.46 above it.
  const Vec3_t quarterMid{m.x + e * s * qx, m.y + e * s * qy, m.z + e - e * s};
  // The path ends above Q by the quarter's radius, not on Q, so whatever follows starts from that
  // raised point.
  const Vec3_t qUp{q.x, q.y, m.z + e};
  Trace_t* first = nullptr;
  Trace_t* second = nullptr;
  rc = TraceArcCreate(&p, &bulge, &m, &first);
  if (rc == ERR_OK) rc = TraceArcCreate(&m, &quarterMid, &qUp, &second);
  if (rc == ERR_OK) rc = TraceAppend(&second, &first);
  RingDestroy(&second);
  if (rc != ERR_OK) {
    RingDestroy(&first);
    return ErrorFail(rc, kSrc);
  }
  *out = first;
  return ERR_OK;
}

// The plain half circle is added first and serves as the fallback: it stays when there is no
// earlier pass to leave from or when no lead-out could be formed.
ErrorKind TahHolePocketHalfCircleLeadOut(const Vec3_t* a, const Vec3_t* b, int32_t clockwise, TraceNestNode_t* node) {
  const TraceListNode_t* before = HoleLastPass(node);
  ErrorKind rc = TahHolePocketHalfCircle(a, b, clockwise, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* made = HoleLastPass(node);
  // If the half circle was too short to be added, the last pass is still the earlier one. Going on
  // would replace that pass's own trace.
  if (before == nullptr || made == before || before->trace == nullptr) return ERR_OK;
  Trace_t* lead = nullptr;
  rc = TahHolePocketLeadOutTrace(before->trace, b, &lead);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (lead != nullptr) {
    RingDestroy(&made->trace);
    made->trace = lead;
  }
  return ERR_OK;
}

// Adds the straight line first, then swaps its trace for a rounded link fitted between the pass
// before it and the first pass of the other node.
ErrorKind TahHolePocketLineRounded(const Vec3_t* a, const Vec3_t* b, TraceNestNode_t* node,
                                   TraceNestNode_t* otherNode) {
  const TraceListNode_t* before = HoleLastPass(node);
  ErrorKind rc = TahHolePocketLine(a, b, node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* made = HoleLastPass(node);
  // The line stays straight if either neighbour has no trace. Just the head pass of the other node
  // is looked at; a later one is not tried.
  if (before == nullptr || made == before || before->trace == nullptr || otherNode == nullptr ||
      otherNode->traceLists == nullptr || otherNode->traceLists->traces == nullptr ||
      otherNode->traceLists->traces->trace == nullptr)
    return ERR_OK;
  Trace_t* rounded = nullptr;
  rc = TraceRoundLink(DBL_MAX, before->trace, otherNode->traceLists->traces->trace, made->trace, &rounded);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (rounded != nullptr) {
    // The old line is an input to the rounding, so it is released after that call and not before.
    RingDestroy(&made->trace);
    made->trace = rounded;
  }
  return ERR_OK;
}
