#include "trace/traceOffsetDirect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/progressMonitor.h"
#include "base/tol.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/traceSegmentIndex.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace/traceSelfCross.h"
#include "trace/traceSplit.h"
#include "trace/traceAppend.h"

namespace {

const char kSrc[] = "src/traceOffsetDirect";

using geo::Cross;
using geo::Dot;
using geo::Sub;

// Normals this close in angle continue straight on: no corner to fill.
constexpr double kStraightAngle = 1e-6;
// A corner whose previous normal and current direction have at most this dot
// product turns away from the offset side (convex for the left side) and is
// filled.
constexpr double kConvexDot = 1e-6;
// Side 0 starts a new piece at concave corners sharper than this dot product.
constexpr double kSharpConcaveDot = 0.4;
// Normals whose cross product is shorter than this are opposite: a U-turn.
constexpr double kUTurnCross = 1e-6;
// At a cusp, curvatures differing across the normal by more than this (per
// unit length) decide the side the path goes back on.
constexpr double kCuspBend = 1e-9;
// Vertices this close to the line through their neighbours are removed from
// the raw pieces.
constexpr double kRawVertexTolerance = 1e-8;
// Pieces meet at computed crossing points: their ends are chained this
// tightly, far below the offset tolerance.
constexpr double kChainGap = 1e-9;
// Chained loops whose ends lie this close in XY are closed.
constexpr double kCloseGap = 1e-7;
// Loops whose areas differ by at most this share are compared vertex by
// vertex for a repeated loop.
constexpr double kSameLoopArea = 1e-9;
// A loop nearer to the source than this crosses it.
constexpr double kSourceCrossing = 1e-6;
// Corners turning at least this much get a true arc even where the fill's
// chord would stay within the tolerance: the offset's cleaning keeps arcs of
// this sweep as arcs.
constexpr double kCornerArcSweep = 15.0 * kPi / 180.0;
// The most points one corner fill may add.
constexpr double kMaxCornerPoints = 1e6;
// A unit vector towards the centre is not normalised when the point is this
// close to the centre.
constexpr double kAtCentre = 1e-14;

TraceVertex_t Template(int32_t flags, const Vec3_t& p) {
  TraceVertex_t v{};
  v.flags = flags;
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  return v;
}

int32_t WithoutArc(const TraceVertex_t* v) { return v->flags & ~TRACE_VF_ARC; }

ErrorKind AddPoint(Trace_t* ring, int32_t flags, const Vec3_t& p) {
  const TraceVertex_t v = Template(flags, p);
  return TraceAddVertex(ring, &v);
}

// The state the segment walk carries from one offset segment to the next.
struct Walk {
  TraceListNode_t** out = nullptr;
  Trace_t* piece = nullptr;
  TraceVertex_t templ{};
  bool first = true;
  Vec3_t prevEndNormal{};
  Vec3_t prevEndDir{};
  Vec3_t prevEndBend{};  // curvature vector of the previous source segment at its end
  const TraceVertex_t* prevStart = nullptr;  // start vertex of the previous offset segment
  // Where the piece's zero segments are next looked for: the segments
  // before were cleaned when the last arc was appended.
  RingNode_t* cleanFrom = nullptr;
  Vec3_t firstStartPoint{};
  Vec3_t firstStartNormal{};
  Vec3_t firstStartDir{};
  ~Walk() { RingDestroy(&piece); }
};

// The finished piece goes to the output; a new empty one takes its place.
ErrorKind EmitPiece(Walk* w) {
  if (w->piece != nullptr && w->piece->nodes != nullptr) {
    const ErrorKind rc = TraceListAppend(w->piece, w->out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    w->piece = nullptr;
  }
  if (w->piece == nullptr) {
    const ErrorKind rc = TraceCreate(&w->piece);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    w->cleanFrom = nullptr;
  }
  return ERR_OK;
}

// True when the ring's last vertex is the middle point of an arc that still
// needs its end.
bool EndsInsideArc(const Trace_t* ring) {
  const TraceVertex_t* last = TraceLastVertex(ring);
  return last != nullptr && TraceVertexIsArc(last);
}

// The round join at a corner turning away from the offset side: one true arc
// about the corner at the distance, from the previous segment's offset end to
// the current start point, where the corner fill would add its chord
// points. Only the arc's middle point is added (with the fill's flags and
// the arc bit); the current start point that follows ends the arc. A slight
// turn whose chord stays within the tolerance is left as the fill leaves it.
ErrorKind CornerArc(int32_t flag, const TraceVertex_t* corner, const Vec3_t* prevEndDir, const Vec3_t* prevEndNormal,
                    const Vec3_t* curStartNormal, const Vec3_t* curStartPoint, double distance, double tolerance,
                    Trace_t* ring, const TraceVertex_t* templ) {
  if (corner == nullptr || prevEndDir == nullptr || prevEndNormal == nullptr || curStartNormal == nullptr ||
      curStartPoint == nullptr || ring == nullptr || templ == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double a = 0.0;
  VecAngleBetween(prevEndNormal, curStartNormal, nullptr, &a);
  double step = 0.0;
  const bool chordsWanted = distance >= tolerance && AngleFromSagitta(distance, tolerance, &step) == ERR_OK &&
                            step > 0.0 && a >= step;
  const bool round = a >= kStraightAngle && TraceLastVertex(ring) != nullptr &&
                     (chordsWanted || (a >= kCornerArcSweep && distance * a >= kTraceMinSegment));
  if (!round) {
    const ErrorKind rc = TraceCornerFill(flag, corner, prevEndDir, prevEndNormal, curStartNormal, curStartPoint,
                                         distance, tolerance, ring, templ);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  double turn = Cross(*prevEndNormal, *curStartNormal).z;
  if (std::fabs(turn) < kUTurnCross) turn = Cross(*prevEndNormal, *prevEndDir).z;
  const double half = (turn > 0.0 ? 0.5 : -0.5) * a;
  const double cs = std::cos(half), sn = std::sin(half);
  const Vec3_t n{prevEndNormal->x * cs - prevEndNormal->y * sn, prevEndNormal->x * sn + prevEndNormal->y * cs, 0.0};
  const Vec3_t c = TraceVertexPos(corner);
  const Vec3_t middle{c.x + distance * n.x, c.y + distance * n.y, c.z};
  const int32_t flags = templ->flags | (flag != 0 ? TRACE_VF_FILL1 : TRACE_VF_FILL0) | TRACE_VF_ARC;
  const ErrorKind rc = AddPoint(ring, flags, middle);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The curvature vector of an arc segment at the point (towards the centre,
// of length one over the radius); zero for a line or an arc without centre.
Vec3_t BendAt(const TraceSegment_t& s, const Vec3_t& at) {
  Vec3_t centre{};
  if (TraceVertexArcCentre(s.vertex[0], s.vertex[1], s.vertex[2], &centre) != ERR_OK) return Vec3_t{};
  const double dx = centre.x - at.x, dy = centre.y - at.y, r2 = dx * dx + dy * dy;
  if (!(r2 > 0.0) || !std::isfinite(r2)) return Vec3_t{};
  return Vec3_t{dx / r2, dy / r2, 0.0};
}

// Whether a corner turns away from the offset side (the side the normals
// point to), so that the offset needs a fill round it. A corner where the
// path turns straight back (a cusp) has no turn to read from the two
// directions: the side the path goes on to is then read from how the two
// segments bend (their curvature vectors across the normal): the way back
// lies on the offset side when it bends more that way than the way in.
bool TurnsAwayFromOffset(const Vec3_t& prevEndNormal, const Vec3_t& prevEndDir, const Vec3_t& prevEndBend,
                         const Vec3_t& curStartDir, const Vec3_t& curStartBend) {
  if (Dot(prevEndNormal, curStartDir) > kConvexDot) return false;
  const bool cusp = Dot(prevEndDir, curStartDir) < 0.0 && std::fabs(Cross(prevEndDir, curStartDir).z) < kUTurnCross;
  if (!cusp) return true;
  const double towards = (curStartBend.x - prevEndBend.x) * prevEndNormal.x + (curStartBend.y - prevEndBend.y) * prevEndNormal.y;
  return !(towards > kCuspBend);
}

// How the walk joins a corner that turns away from the offset side.
enum class Corners { CHORDS, ARCS };

ErrorKind RawOffset(int32_t side, Corners corners, double distance, double tolerance, const Trace_t* trace,
                    TraceListNode_t** out) {
  if (out == nullptr || trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const auto join = corners == Corners::ARCS ? CornerArc : TraceCornerFill;
  Walk w;
  w.out = out;
  ErrorKind rc = EmitPiece(&w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    Vec3_t ps{}, pe{}, ns{}, ne{}, ds{}, de{};
    TraceOwner arc;
    bool isLine = s.kind == TRACE_SEG_LINE;
    const TraceVertex_t* lineEnd = s.vertex[1];
    if (TraceSegmentIsArc(&s)) {
      rc = TraceArcOffset(distance, s.vertex[0], s.vertex[1], s.vertex[2], &ps, &pe, &ns, &ne, &ds, &de, &arc.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (arc.trace == nullptr) {
        // Three points on one line make no arc: the segment is its chord,
        // not a gap in the offset.
        if (s.kind != TRACE_SEG_ARC) continue;
        isLine = true;
        lineEnd = s.vertex[2];
      }
    } else if (!isLine) {
      continue;
    }
    if (isLine && TraceLineOffset(distance, s.vertex[0], lineEnd, &ps, &pe, &ns, &ne, &ds, &de) != ERR_OK) continue;

    const Vec3_t startBend = isLine ? Vec3_t{} : BendAt(s, TraceVertexPos(s.vertex[0]));
    const Vec3_t endBend = isLine ? Vec3_t{} : BendAt(s, TraceVertexPos(TraceSegmentEnd(&s)));
    if (!w.first) {
      const double dot = Dot(w.prevEndNormal, ds);
      if (TurnsAwayFromOffset(w.prevEndNormal, w.prevEndDir, w.prevEndBend, ds, startBend)) {
        int32_t flag = 0;
        if (side == 0) {
          w.templ.flags = WithoutArc(s.vertex[0]) | TRACE_VF_COPIED;
        } else {
          w.templ.flags = WithoutArc(s.vertex[0]);
          const bool a = (s.vertex[0]->flags & TRACE_VF_REVERSED) != 0;
          const bool b = w.prevStart != nullptr && (w.prevStart->flags & TRACE_VF_REVERSED) != 0;
          flag = a != b ? 1 : 0;
        }
        rc = join(flag, s.vertex[0], &w.prevEndDir, &w.prevEndNormal, &ns, &ps, distance, tolerance, w.piece, &w.templ);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      } else if (side == 0 && dot > kSharpConcaveDot) {
        rc = EmitPiece(&w);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }

    if (isLine) {
      const int32_t startFlags = WithoutArc(s.vertex[0]) | TRACE_VF_COPIED;
      const int32_t endFlags = (side == 0 ? WithoutArc(s.vertex[0]) : WithoutArc(lineEnd)) | TRACE_VF_COPIED;
      w.templ.flags = startFlags;
      rc = AddPoint(w.piece, startFlags, ps);
      if (rc == ERR_OK) {
        w.templ.flags = endFlags;
        rc = AddPoint(w.piece, endFlags, pe);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    } else {
      rc = TraceRemoveZeroSegments(&arc.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (arc.trace != nullptr && EndsInsideArc(w.piece)) {
        // A corner arc ends at this segment's start, which the append below
        // leaves out of the arc's offset.
        rc = AddPoint(w.piece, WithoutArc(s.vertex[0]) | TRACE_VF_COPIED, ps);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      if (arc.trace != nullptr) {
        // Cleaned from where the last append left off: the whole piece
        // cleaned at every arc made a long offset quadratic.
        rc = TraceAppendFrom(&arc.trace, &w.piece, &w.cleanFrom);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (w.piece == nullptr) {
          rc = TraceCreate(&w.piece);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          w.cleanFrom = nullptr;
        }
      }
      if (side == 0 && s.kind == TRACE_SEG_ARC2) {
        // A full circle is a loop of its own: it is output as it is.
        rc = EmitPiece(&w);
        return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
      }
    }

    w.prevEndNormal = ne;
    w.prevEndDir = de;
    w.prevEndBend = endBend;
    if (w.first) {
      w.firstStartPoint = ps;
      w.firstStartNormal = ns;
      w.firstStartDir = ds;
      w.first = false;
    }
    w.prevStart = s.vertex[0];
  }

  if (!w.first && TraceIsClosed(trace)) {
    if (side == 0) {
      if (Dot(w.prevEndNormal, w.firstStartDir) <= kConvexDot) {
        rc = join(0, TraceLastVertex(trace), &w.prevEndDir, &w.prevEndNormal, &w.firstStartNormal,
                  &w.firstStartPoint, distance, tolerance, w.piece, &w.templ);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    } else {
      rc = join(1, TraceFirstVertex(trace), &w.prevEndDir, &w.prevEndNormal, &w.firstStartNormal,
                &w.firstStartPoint, distance, tolerance, w.piece, &w.templ);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    TraceVertex_t* last = TraceLastVertex(w.piece);
    if (last != nullptr) {
      // A corner arc's point is never moved: the arc ends at the start point.
      if (TraceVertexIsArc(last) || geo::DistXY(TraceVertexPos(last), w.firstStartPoint) > tolerance) {
        const TraceVertex_t* from = side == 0 ? w.prevStart : TraceFirstVertex(trace);
        rc = AddPoint(w.piece, WithoutArc(from) | TRACE_VF_COPIED, w.firstStartPoint);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      } else {
        TraceVertexSetPos(last, w.firstStartPoint);
      }
    }
  }
  rc = EmitPiece(&w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*out != nullptr) {
    rc = TraceListRemoveVertices(kRawVertexTolerance, nullptr, nullptr, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

double SegmentLength(const TraceSegment_t* s) {
  double length = 0.0;
  TraceSegmentLength(s, &length);
  return length;
}

bool WithinMeetSlack(double t) { return t > -kSourceCrossing && t < 1.0 + kSourceCrossing; }

// The source's segments of at least the same-point length, indexed by their
// boxes once for all the loops checked against it.
TraceSegmentIndex SourceIndex(const Trace_t* source) {
  std::vector<TraceBoxedSegment> segments;
  RingNode_t* cursor = nullptr;
  TraceSegment_t t{};
  while (TraceNextSegment(source, &cursor, &t)) {
    if (SegmentLength(&t) < kTraceSamePoint) continue;
    TraceBoxedSegment b{t, {}};
    TraceSegmentBox(&t, &b.box);
    segments.push_back(b);
  }
  return TraceSegmentIndex(std::move(segments), kSourceCrossing, TraceSegmentIndex::kXY);
}

// 1 when a segment of the loop meets a segment of the source within the
// slack of both: the same pairs and meetings as TracesIntersect, found
// through the index instead of over every pair.
bool MeetsSource(const Trace_t* loop, const TraceSegmentIndex& index) {
  std::vector<int> near;
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(loop, &cursor, &s)) {
    if (SegmentLength(&s) < kTraceSamePoint) continue;
    Box_t bs;
    TraceSegmentBox(&s, &bs);
    index.Near(bs, &near);
    for (int i : near) {
      Vec3_t p1, p2;
      double fa1 = 0.0, fb1 = 0.0, fa2 = 0.0, fb2 = 0.0;
      int32_t n = 0;
      TraceSegmentIntersect(&s, &index.At(i).s, &p1, &fa1, &fb1, &p2, &fa2, &fb2, &n);
      if ((n >= 1 && WithinMeetSlack(fa1) && WithinMeetSlack(fb1)) ||
          (n == 2 && WithinMeetSlack(fa2) && WithinMeetSlack(fb2))) {
        return true;
      }
    }
  }
  return false;
}

// A kept loop as the duplicate test reads it: its area, orientation and
// vertex count, and (taken when first needed) its vertices sorted in XY.
struct KeptLoop {
  const Trace_t* trace = nullptr;
  double area = 0.0;
  int32_t orientation = 0;
  int count = 0;
  std::vector<std::pair<double, double>> sorted;
};

std::vector<std::pair<double, double>> SortedXY(const Trace_t* t) {
  std::vector<std::pair<double, double>> xy;
  const RingNode_t* n = t->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    xy.emplace_back(v->x, v->y);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  std::sort(xy.begin(), xy.end());
  return xy;
}

// True when every vertex of b has a vertex of a within the chain gap: with
// the same area, orientation and count, b is the same loop again.
bool SameVertices(const std::vector<std::pair<double, double>>& a, const std::vector<std::pair<double, double>>& b) {
  for (const auto& p : b) {
    auto it = std::lower_bound(a.begin(), a.end(), std::make_pair(p.first - kCloseGap, -DBL_MAX));
    bool found = false;
    for (; it != a.end() && it->first <= p.first + kCloseGap && !found; ++it) {
      found = std::fabs(it->second - p.second) <= kCloseGap;
    }
    if (!found) return false;
  }
  return true;
}

// True when the loop repeats one kept before (a source that runs over the
// same path twice gives every loop twice); otherwise it joins the kept ones.
bool RepeatsKept(const Trace_t* loop, double area, std::vector<KeptLoop>* kept) {
  KeptLoop k;
  k.trace = loop;
  k.area = area;
  TraceOrientation(loop, &k.orientation);
  k.count = RingCount(loop);
  for (KeptLoop& other : *kept) {
    if (other.count != k.count || other.orientation != k.orientation ||
        std::fabs(other.area - area) > kSameLoopArea * std::max(1.0, area)) {
      continue;
    }
    if (other.sorted.empty()) other.sorted = SortedXY(other.trace);
    if (k.sorted.empty()) k.sorted = SortedXY(loop);
    if (SameVertices(other.sorted, k.sorted) && SameVertices(k.sorted, other.sorted)) return true;
  }
  kept->push_back(std::move(k));
  return false;
}

// Keeps the final loops of the chained pieces: closed, clear of the source,
// of more than the smallest area and not repeating a kept loop.
ErrorKind KeepLoops(double tolerance, const Trace_t* source, TraceListNode_t** chained, TraceListNode_t** out) {
  double zeroLength = 0.0;
  TolGet(TOL_SLOT_LENGTH, &zeroLength);
  const double minArea = std::max(tolerance * tolerance, 10.0 * zeroLength);
  const TraceSegmentIndex index = SourceIndex(source);
  std::vector<KeptLoop> kept;
  while (*chained != nullptr) {
    TraceListNode_t* n = nullptr;
    BsListPopFirstTyped(chained, &n);
    bool keep = false;
    if (n->trace != nullptr) {
      if (!TraceIsClosedXY(n->trace)) TraceCloseGapXY(kCloseGap, n->trace);
      // The area first: it is far cheaper than the crossing test, and the
      // many slivers cut off at the corners fail it.
      double area = 0.0;
      if (TraceIsClosedXY(n->trace) && TraceArea(n->trace, &area) == ERR_OK && area > minArea) {
        keep = !MeetsSource(n->trace, index) && !RepeatsKept(n->trace, area, &kept);
      }
    }
    if (keep) {
      BsListAppendTyped(n, out);
    } else {
      RingDestroy(&n->trace);
      free(n);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceLineOffset(double distance, const TraceVertex_t* start, const TraceVertex_t* end, Vec3_t* startPoint,
                          Vec3_t* endPoint, Vec3_t* startNormal, Vec3_t* endNormal, Vec3_t* startDir,
                          Vec3_t* endDir) {
  if (start == nullptr || end == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t d{end->x - start->x, end->y - start->y, 0.0};
  const double len = geo::LenXY(d);
  if (!(len > kTraceOffsetMinSegment)) return ErrorFail(ERR_DEGENERATE, kSrc);
  d = geo::Scale(d, 1.0 / len);
  const Vec3_t n{-d.y, d.x, 0.0};
  *startPoint = geo::AddScaled(TraceVertexPos(start), n, distance);
  *endPoint = geo::AddScaled(TraceVertexPos(end), n, distance);
  *startNormal = n;
  *endNormal = n;
  *startDir = d;
  *endDir = d;
  return ERR_OK;
}

ErrorKind TraceArcOffset(double distance, const TraceVertex_t* start, const TraceVertex_t* arcPoint,
                         const TraceVertex_t* third, Vec3_t* startPoint, Vec3_t* endPoint, Vec3_t* startNormal,
                         Vec3_t* endNormal, Vec3_t* startDir, Vec3_t* endDir, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (start == nullptr || arcPoint == nullptr || third == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t p0 = TraceVertexPos(start), p1 = TraceVertexPos(arcPoint), p2 = TraceVertexPos(third);
  CvArc_t arc{};
  CvFrame_t frame{};
  if (CvArcFrom3Points3D(&p0, &p1, &p2, &arc, &frame) != ERR_OK) {
    // No arc through the points: the segment is skipped, which is no failure.
    ErrorTrace(ERR_DEGENERATE, kSrc, __LINE__);
    return ERR_OK;
  }
  int32_t reversed = 0;
  CvArcIsReversed(&arc, &frame, &reversed);
  const Vec3_t centre = geo::FromFrame(frame, arc.centre);
  auto towardsCentre = [&](const Vec3_t& p) {
    Vec3_t u = Sub(centre, p);
    const double len = geo::Len(u);
    if (len > kAtCentre) u = geo::Scale(u, 1.0 / len);
    return reversed != 0 ? geo::Scale(u, -1.0) : u;
  };
  const bool fullCircle = TraceVertexIsArc(third) != 0;
  const Vec3_t u0 = towardsCentre(p0), u1 = towardsCentre(p1), u2 = towardsCentre(p2);
  const Vec3_t q0 = geo::AddScaled(p0, u0, distance);
  const Vec3_t q1 = geo::AddScaled(p1, u1, distance);
  const Vec3_t q2 = geo::AddScaled(p2, u2, distance);

  TraceOwner t;
  ErrorKind rc = TraceCreate(&t.trace);
  if (rc == ERR_OK) rc = AddPoint(t.trace, start->flags | TRACE_VF_COPIED, q0);
  if (rc == ERR_OK) rc = AddPoint(t.trace, arcPoint->flags | TRACE_VF_COPIED | TRACE_VF_ARC, q1);
  if (fullCircle) {
    if (rc == ERR_OK) rc = AddPoint(t.trace, third->flags | TRACE_VF_COPIED | TRACE_VF_ARC, q2);
    if (rc == ERR_OK) rc = AddPoint(t.trace, WithoutArc(start) | TRACE_VF_COPIED, q0);
  } else {
    if (rc == ERR_OK) rc = AddPoint(t.trace, WithoutArc(third) | TRACE_VF_COPIED, q2);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The first vertex of a segment may carry the arc bit of the segment before.
  TraceFirstVertex(t.trace)->flags &= ~TRACE_VF_ARC;

  const Vec3_t ue = fullCircle ? u0 : u2;
  *startPoint = q0;
  *endPoint = fullCircle ? q0 : q2;
  *startNormal = u0;
  *endNormal = ue;
  *startDir = Vec3_t{u0.y, -u0.x, 0.0};
  *endDir = Vec3_t{ue.y, -ue.x, 0.0};
  *out = t.Release();
  return ERR_OK;
}

ErrorKind TraceCornerFill(int32_t flag, const TraceVertex_t* corner, const Vec3_t* prevEndDir,
                          const Vec3_t* prevEndNormal, const Vec3_t* curStartNormal, const Vec3_t* curStartPoint,
                          double distance, double tolerance, Trace_t* ring, const TraceVertex_t* templ) {
  if (corner == nullptr || prevEndDir == nullptr || prevEndNormal == nullptr || curStartNormal == nullptr ||
      curStartPoint == nullptr || ring == nullptr || templ == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double a = 0.0;
  VecAngleBetween(prevEndNormal, curStartNormal, nullptr, &a);
  if (a < kStraightAngle) {
    TraceVertex_t* last = TraceLastVertex(ring);
    if (last != nullptr) TraceVertexSetPos(last, *curStartPoint);
    return ERR_OK;
  }
  if (distance < tolerance) return ERR_OK;
  double step = 0.0;
  if (AngleFromSagitta(distance, tolerance, &step) != ERR_OK || !(step > 0.0) || !(a >= step)) return ERR_OK;
  // A tolerance absurdly small against the distance would ask for more
  // points than any corner needs.
  const double count = a / step + 1.0;
  if (!(count <= kMaxCornerPoints)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int k = static_cast<int>(count);
  double turn = Cross(*prevEndNormal, *curStartNormal).z;
  if (std::fabs(turn) < kUTurnCross) turn = Cross(*prevEndNormal, *prevEndDir).z;
  const double sense = turn > 0.0 ? 1.0 : -1.0;
  const Vec3_t c = TraceVertexPos(corner);
  const int32_t flags = templ->flags | (flag != 0 ? TRACE_VF_FILL1 : TRACE_VF_FILL0);
  for (int j = 1; j <= k; ++j) {
    const double angle = sense * j * a / (k + 1);
    const double cs = std::cos(angle), sn = std::sin(angle);
    const Vec3_t n{prevEndNormal->x * cs - prevEndNormal->y * sn, prevEndNormal->x * sn + prevEndNormal->y * cs, 0.0};
    const Vec3_t p{c.x + distance * n.x, c.y + distance * n.y, c.z};
    const ErrorKind rc = AddPoint(ring, flags, p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceRawOffsetSide0(double distance, double tolerance, const Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = RawOffset(0, Corners::CHORDS, distance, tolerance, trace, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceRawOffsetSide1(double distance, double tolerance, const Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = RawOffset(1, Corners::CHORDS, distance, tolerance, trace, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TraceOffsetDirect(CProgressMonitor* monitor, int32_t side, double distance, double tolerance,
                            const double* maxDeviation, const Trace_t* trace, TraceListNode_t** out) {
  (void)maxDeviation;
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ERR_OK;
  const int n = RingCount(trace) / 2;
  if (n == 0) return ERR_OK;
  // Non-finite input has no offset; it would only give loops of nonsense.
  if (!std::isfinite(distance) || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  {
    const RingNode_t* v = trace->nodes;
    do {
      const TraceVertex_t* p = TraceNodeVertex(v);
      if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z)) return ErrorFail(ERR_BAD_ARG, kSrc);
      v = RingNodeNext(v);
    } while (v != trace->nodes);
  }

  Array_t* crossings = nullptr;
  ErrorKind rc = TraceCrossingArrayCreate(n, n, &crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  struct ArrayOwner {
    Array_t* a;
    ~ArrayOwner() { ArrayFree(a); }
  } crossingsOwner{crossings};
  double area = 0.0;
  rc = TraceArea(trace, &area);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  TraceListOwner pieces;
  // The engine's convex corners are true arcs about the corner (the raw
  // offsets on their own keep the fill's chord points).
  rc = RawOffset(side == 1 ? 1 : 0, Corners::ARCS, distance, tolerance, trace, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Each raw piece is first cut at its own crossings, so that the pairwise
  // cut below meets small pieces.
  const int m = BsListCount(pieces.list);
  for (int i = 0; i < m && pieces.list != nullptr; ++i) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(&pieces.list, &node);
    TraceListOwner held(node);
    int32_t selfCrossing = 0;
    if (node->trace != nullptr) {
      rc = TraceSelfIntersects(node->trace, &selfCrossing);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (selfCrossing != 0) {
      ArrayClear(crossings);
      rc = TraceSelfCrossings(node->trace, crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceListOwner parts;
      rc = TraceSplitAtCrossings(crossings, node->trace, &parts.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (parts.list != nullptr) {
        rc = TraceListDropDegenerate(&parts.list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      if (parts.list != nullptr) BsListAppendListTyped(parts.Release(), &pieces.list);
    } else {
      BsListAppendTyped(held.Release(), &pieces.list);
    }
  }

  if (m >= 2 && pieces.list != nullptr) {
    rc = TraceListSplitAtCrossings(&pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (ProgressMonitorCancelled(monitor)) return ErrorFail(ERR_CANCELLED, kSrc);
    rc = TraceListDropDegenerate(&pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (pieces.list == nullptr) return ERR_OK;

  rc = TraceGraphChain(kChainGap, 1, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = KeepLoops(tolerance, trace, &pieces.list, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceOffsetDirect(int32_t side, double distance, double tolerance, const double* maxDeviation,
                            const Trace_t* trace, TraceListNode_t** out) {
  const ErrorKind rc = TraceOffsetDirect(nullptr, side, distance, tolerance, maxDeviation, trace, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
