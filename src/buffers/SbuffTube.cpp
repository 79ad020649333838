// Trace tubes in the scan-line buffer.
#include "buffers/SbuffTube.h"

#include <algorithm>
#include <cmath>

#include "base/tol.h"
#include "buffers/SbuffScan2d.h"

namespace {

// Marks the line records lying in a tube around each straight trace segment and splits the lines
// at the tube's surface. SbuffAddTraces turns a segment into a Tube, picks the column and row
// lines near it and hands each to TubeLine, which walks the line from record to record. There
// Classify marks records already present, and Crossing builds those inserted where a piece enters
// or leaves. Changes accumulate in the buffer, so later segments also meet records inserted for
// earlier ones, and an error leaves that earlier work in place.
const char kSrc[] = "src/SBUFF";

// The axis runs from a to b; d is b - a, not normalised. trace and segment are what the marked
// records will point to.
struct Tube {
  Trace_t* trace;
  RingNode_t* segment;
  Vec3_t a, d, b;
  double r;
};

// Marks the record in or on the tube; 1 when it is.
int32_t Classify(const Tube& tube, SbuffPoint_t* p) {
  const Vec3_t q = SbuffPos(p);
  double dist = 0.0;
  int32_t state = 0;
  SbuffPointInCapsule(&q, &tube.a, &tube.b, tube.r, &dist, &state);
  if (state == 0) return 0;
  p->v.flags |= SBUFF_FLAG_IN_TUBE;
  p->trace = tube.trace;
  // State 1 is the surface. A record strictly inside gets only the flag and the trace; its mark
  // and segment stay as they were.
  if (state == 1) {
    p->mark = SBUFF_MARK_TUBE;
    p->segment = tube.segment;
  }
  return 1;
}

// Gives the record what Classify gives at state 1, for an end that Classify put outside but a
// computed crossing puts on the surface.
void MakeOn(const Tube& tube, SbuffPoint_t* p) {
  p->v.flags |= SBUFF_FLAG_IN_TUBE;
  p->trace = tube.trace;
  p->mark = SBUFF_MARK_TUBE;
  p->segment = tube.segment;
}

// Truncates toward zero: 2.7 spacings from the origin gives 2, and -0.4 gives 0.
int32_t CellIndex(double v, double origin, double spacing) {
  const double k = std::trunc((v - origin) / spacing);
  // Tested before the cast, which is undefined for a double outside int32_t; the negated form
  // sends NaN to -1 as well.
  if (!(k > -2147483648.0 && k < 2147483647.0)) return -1;
  return static_cast<int32_t>(k);
}

// The record where the piece P to Q crosses the tube at t.
SbuffPoint_t Crossing(const Tube& tube, const Sbuff_t* buf, const SbuffPoint_t* p, const SbuffPoint_t* q, double t,
                      int32_t onColumn) {
  SbuffPoint_t c{};
  c.v.flags = SBUFF_FLAG_IN_TUBE;
  c.v.x = p->v.x + t * (q->v.x - p->v.x);
  c.v.y = p->v.y + t * (q->v.y - p->v.y);
  c.v.z = p->v.z + t * (q->v.z - p->v.z);
  if (onColumn != 0) {
    // Along a column only y varies, so ix is taken over from P and just iy is computed anew; on a
    // row it is the other way round.
    SbuffIx(&c) = SbuffIx(p);
    SbuffIy(&c) = CellIndex(c.v.y, buf->box.min[1], buf->spacingY);
  } else {
    SbuffIx(&c) = CellIndex(c.v.x, buf->box.min[0], buf->spacingX);
    SbuffIy(&c) = SbuffIy(p);
  }
  c.mark = SBUFF_MARK_TUBE_NEW;
  c.trace = tube.trace;
  c.segment = tube.segment;
  return c;
}

// lo and hi bound the tube's window along the line: y on a column, x on a row.
ErrorKind TubeLine(const Tube& tube, const Sbuff_t* buf, Ring_t* line, int32_t onColumn, double lo, double hi) {
  if (line == nullptr || line->nodes == nullptr) return ERR_OK;
  const int32_t axis = onColumn != 0 ? 1 : 0;
  RingNode_t* node = line->nodes;
  // Stops at the last record, since the ring's link from last back to first is not a piece of the
  // line.
  while (RingNodeNext(node) != line->nodes) {
    RingNode_t* next = RingNodeNext(node);
    SbuffPoint_t* p = SbuffNodePoint(node);
    SbuffPoint_t* q = SbuffNodePoint(next);
    const double pv = axis == 1 ? p->v.y : p->v.x;
    const double qv = axis == 1 ? q->v.y : q->v.x;
    // Skips a piece only when both ends lie on the same side of the window. With lo 2 and hi 5, a
    // piece from 1 to 7 is kept although neither end is inside.
    if (!((lo <= pv || lo <= qv) && (pv <= hi || qv <= hi))) {
      node = next;
      continue;
    }
    int32_t pIn = Classify(tube, p);
    int32_t qIn = Classify(tube, q);
    const Vec3_t pp = SbuffPos(p);
    const Vec3_t qq = SbuffPos(q);
    const double len = std::sqrt((qq.x - pp.x) * (qq.x - pp.x) + (qq.y - pp.y) * (qq.y - pp.y) +
                                 (qq.z - pp.z) * (qq.z - pp.z));
    // A capsule is convex, so a piece with both ends in it cannot leave it and needs no crossing.
    if ((pIn == 0 || qIn == 0) && len >= kSbuffTubeMinLength) {
      double t0 = 0.0;
      double t1 = 0.0;
      const int32_t n = SbuffCapsuleCrossing(&pp, &qq, &tube.a, &tube.d, tube.r, &t0, &t1);
      const int32_t t0AtP = n >= 1 && std::fabs(t0) <= kSbuffCrossingTol ? 1 : 0;
      const int32_t t1AtP = n >= 2 && std::fabs(t1) <= kSbuffCrossingTol ? 1 : 0;
      const int32_t t0AtQ = n >= 1 && std::fabs(t0 - 1.0) <= kSbuffCrossingTol ? 1 : 0;
      const int32_t t1AtQ = n >= 2 && std::fabs(t1 - 1.0) <= kSbuffCrossingTol ? 1 : 0;
      // A crossing within tolerance of an end marks that record instead of inserting a
      // near-duplicate beside it.
      if ((t0AtP != 0 || t1AtP != 0) && pIn == 0) {
        MakeOn(tube, p);
        pIn = 1;
      }
      if ((t0AtQ != 0 || t1AtQ != 0) && qIn == 0) {
        MakeOn(tube, q);
        qIn = 1;
      }
      // The piece passes right through: c0 goes after P and c1 after c0, giving P, c0, c1, Q,
      // which relies on t0 not exceeding t1.
      if (pIn == 0 && qIn == 0 && n == 2) {
        const SbuffPoint_t c0 = Crossing(tube, buf, p, q, t0, onColumn);
        const SbuffPoint_t c1 = Crossing(tube, buf, p, q, t1, onColumn);
        ErrorKind rc = RingInsertAfter(node, line, &c0);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        rc = RingInsertAfter(RingNodeNext(node), line, &c1);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      } else if (pIn + qIn == 1 && n >= 1) {
        // One end marked: the crossing that does not lie at it. A piece
        // leaving the tube from a record on its surface reports two
        // crossings, one at that record; the other is the exit.
        double t = -1.0;
        for (int32_t k = 0; k < n; ++k) {
          const double tk = k == 0 ? t0 : t1;
          const int32_t atMarked = (std::fabs(tk) <= kSbuffCrossingTol && pIn != 0) ||
                                           (std::fabs(tk - 1.0) <= kSbuffCrossingTol && qIn != 0)
                                       ? 1
                                       : 0;
          // A negative t counts as not found, so a later crossing replaces it. With P on the
          // surface, t0 = 0 and t1 = 0.6, the first is skipped and 0.6 is the exit.
          if (atMarked == 0 && t < 0.0) t = tk;
        }
        if (t >= 0.0 && t <= 1.0) {
          const SbuffPoint_t c0 = Crossing(tube, buf, p, q, t, onColumn);
          const ErrorKind rc = RingInsertAfter(node, line, &c0);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      }
    }
    // The walk goes on from Q, past what was inserted before it.
    node = next;
  }
  return ERR_OK;
}

int32_t LineIndex(double v, double origin, double spacing, int32_t n, int32_t extra) {
  double k = MathRoundNearest((v - origin) / spacing) + extra;
  if (!(k >= 0.0)) k = 0.0;
  // Clamping happens on the double, so a far-off v cannot overflow the cast. A window beyond the
  // grid still yields a border line, whose pieces TubeLine then tests.
  if (k > n - 1) k = n - 1;
  return static_cast<int32_t>(k);
}

}  // namespace

ErrorKind SbuffAddTraces(CProgressMonitor* monitor, Sbuff_t* buf, const TraceListNode_t* traces, double r) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (traces == nullptr || buf->nodesX < 1 || buf->nodesY < 1 || !(r >= 0.0) || !std::isfinite(r)) return ERR_OK;
  const TraceListNode_t* tn = traces;
  do {
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    Trace_t* trace = tn->trace;
    RingNode_t* cursor = nullptr;
    TraceSegment_t seg{};
    while (trace != nullptr && TraceNextSegment(trace, &cursor, &seg) != 0) {
      if (seg.kind != TRACE_SEG_LINE) continue;
      const Vec3_t a = TraceVertexPos(seg.vertex[0]);
      const Vec3_t b = TraceVertexPos(seg.vertex[1]);
      const double zLo = buf->box.min[2];
      const double zHi = buf->box.max[2];
      // Both ends must lie within the buffer's z range; a segment that is only partly inside is
      // skipped whole, not clipped.
      if (!(a.z >= zLo && a.z <= zHi && b.z >= zLo && b.z <= zHi)) continue;
      const Vec3_t d{b.x - a.x, b.y - a.y, b.z - a.z};
      if (!(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= kSbuffTubeMinLength)) continue;
      const Tube tube{trace, seg.startNode, a, d, b, r};
      const double grow = kSbuffTubeWindow * r;
      const double lx = std::min(a.x, b.x) - grow;
      const double hx = std::max(a.x, b.x) + grow;
      const double ly = std::min(a.y, b.y) - grow;
      const double hy = std::max(a.y, b.y) + grow;
      const int32_t c0 = LineIndex(lx, buf->box.min[0], buf->spacingX, buf->nodesX, 0);
      // The extra line makes up for rounding down at the upper end, where the nearest line may
      // fall short of hx.
      const int32_t c1 = LineIndex(hx, buf->box.min[0], buf->spacingX, buf->nodesX, 1);
      for (int32_t i = c0; i <= c1; ++i) {
        const ErrorKind rc = TubeLine(tube, buf, SbuffColLine(buf, i), 1, ly, hy);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      const int32_t r0 = LineIndex(ly, buf->box.min[1], buf->spacingY, buf->nodesY, 0);
      const int32_t r1 = LineIndex(hy, buf->box.min[1], buf->spacingY, buf->nodesY, 1);
      for (int32_t j = r0; j <= r1; ++j) {
        const ErrorKind rc = TubeLine(tube, buf, SbuffRowLine(buf, j), 0, lx, hx);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    tn = TraceListNext(tn);
  } while (tn != traces);
  return ERR_OK;
}
