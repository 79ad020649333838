/*
 * Measures a CL document by walking its circular record list once and never changing it. The
 * extent box and the projected ranges share one walk, which hands linear-move points and arc
 * sample points to a small function that widens the result. Machining time needs its own walk,
 * because there the feed in force and the last position carry over from record to record. Both
 * walks take arc points from the same sampling helper, which needs the latest linear move before
 * the arc. The ratio to the last move and the status code look at a single record instead.
 */
#include "cls/ClsMeasure.h"

#include <cmath>

#include "base/UStr.h"
#include "base/array.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/ClsWalk.h"

namespace {

const char kSrc[] = "src/CLS";

// Millimetres per inch, for FEDRAT values in the other unit.
constexpr double kMmPerInch = 25.4;
// The point array of arc sampling holds at most this many points.
constexpr int kSamplePointRoom = 101;

// The payload test lets the walks dereference ClsMovePoint without a check of their own.
bool IsMove(const CLSToolOp_t* r) { return ClsIsLinearType(r->type) && r->payload != nullptr; }

// Owns the sample array of one walk.
struct Samples {
  // Created at the first arc that has a move on both sides and used again for later arcs, so a
  // document without such arcs allocates nothing. Points read through At have to be used before
  // the next Take.
  Array_t* points = nullptr;
  ~Samples() { ArrayFree(points); }
  // The sample points of a CIRCLE record between the linear moves around
  // it; count 0 when either move is missing.
  ErrorKind Take(const ClsDocument_t* doc, const CLSToolOp_t* before, const CLSToolOp_t* circle, int32_t* count) {
    *count = 0;
    if (circle->payload == nullptr || before == nullptr) return ERR_OK;
    const CLSToolOp_t* after = ClsNextMove(doc, circle);
    if (after == nullptr) return ERR_OK;
    if (points == nullptr) {
      const ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kSamplePointRoom, kSamplePointRoom, &points);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ClsArcSamplePoints(static_cast<const ClsCircle_t*>(circle->payload), ClsMovePoint(before),
                              ClsMovePoint(after), count, &points);
  }
  const Vec3_t& At(int32_t i) const { return *static_cast<const Vec3_t*>(ArrayAt(points, i)); }
};

// Every linear-move point and arc sample point of the document, in order.
template <typename F>
ErrorKind ForEachPoint(const ClsDocument_t* doc, F f) {
  // An empty document counts as success with no points, so callers keep their starting values.
  if (doc == nullptr || doc->records == nullptr) return ERR_OK;
  Samples samples;
  const CLSToolOp_t* previous = nullptr;
  const CLSToolOp_t* r = doc->records;
  // The list is a ring: the walk ends when it is back at the head, and the test comes last because
  // the head itself must be visited.
  do {
    if (IsMove(r)) {
      f(*ClsMovePoint(r));
      // Only linear moves are remembered. An arc directly after another arc is therefore still
      // sampled from the last linear move, and an arc before the first move gives no points.
      previous = r;
    } else if (r->type == CLS_REC_CIRCLE) {
      int32_t n = 0;
      const ErrorKind rc = samples.Take(doc, previous, r, &n);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      for (int32_t i = 0; i < n; ++i) f(samples.At(i));
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return ERR_OK;
}

// Minimum and maximum are tested separately, not with else, because the first point put into an
// empty box has to set both. A NaN coordinate fails the comparisons and leaves the box as it is.
void Widen(double box[6], const Vec3_t& p) {
  if (p.x < box[0]) box[0] = p.x;
  if (p.y < box[1]) box[1] = p.y;
  if (p.z < box[2]) box[2] = p.z;
  if (p.x > box[3]) box[3] = p.x;
  if (p.y > box[4]) box[4] = p.y;
  if (p.z > box[5]) box[5] = p.z;
}

void SetEmpty(double box[6]) {
  for (int i = 0; i < 3; ++i) {
    box[i] = kClsBoxEmpty;
    box[i + 3] = -kClsBoxEmpty;
  }
}

// The feed of a move kind, by the marker that starts moves of the kind.
double KindFeed(int32_t kind, const ToolFeedsSpeeds_t* f) { return ClsMarkerFeed(ClsMarkerFromMoveKind(kind), f); }

double HighestFeed(const ToolFeedsSpeeds_t* f) {
  const double feeds[] = {f->cutFeed,     f->plungeFeed,  f->approachFeed, f->engageFeed,
                          f->retractFeed, f->departFeed, f->transferFeed};
  double h = feeds[0];
  for (double v : feeds)
    if (v > h) h = v;
  return h;
}

// A power of two shares no bit with the number below it: 64 & 63 is 0, so 64 passes, while 6 & 5
// is 4, so 6 fails. The lower bound keeps out 0, which would pass the bit test.
bool IsSingleBit(int32_t v) { return v >= 1 && v <= 256 && (v & (v - 1)) == 0; }

}  // namespace

CvFrame_t ClsWorldFrame(const ClsDocument_t* doc) {
  CvFrame_t f{doc->origin, doc->axes};
  // One nonzero entry is enough to keep the stored axes. Without the identity in their place,
  // all-zero axes would collapse the points onto the origin.
  bool unset = true;
  for (double v : f.axes.m) unset = unset && v == 0.0;
  if (unset) f.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  return f;
}

ErrorKind ClsBoxInFrame(const ClsDocument_t* doc, const CvFrame_t* frame, double box[6]) {
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Emptied before the walk, so the box holds defined values even when there are no points or arc
  // sampling fails.
  SetEmpty(box);
  ErrorKind rc;
  if (frame != nullptr) {
    const CvFrame_t f = *frame;
    rc = ForEachPoint(doc, [&](const Vec3_t& p) { Widen(box, geo::FromFrame(f, p)); });
  } else {
    rc = ForEachPoint(doc, [&](const Vec3_t& p) { Widen(box, p); });
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsBox(int32_t world, const ClsDocument_t* doc, double box[6]) {
  if (doc == nullptr) {
    if (box != nullptr) SetEmpty(box);
    return ERR_OK;
  }
  const CvFrame_t own = ClsWorldFrame(doc);
  const ErrorKind rc = ClsBoxInFrame(doc, world != 0 ? &own : nullptr, box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsWalkWorldPoints(const ClsDocument_t* doc, ClsWorldPointFn fn, double* min1, double* min2,
                             double* max1, double* max2) {
  if (fn == nullptr || min1 == nullptr || min2 == nullptr || max1 == nullptr || max2 == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The ranges are only widened and not reset here, so a null document leaves them alone and a
  // caller can gather several documents into the same four values.
  if (doc == nullptr) return ERR_OK;
  const CvFrame_t own = ClsWorldFrame(doc);
  const ErrorKind rc = ForEachPoint(doc, [&](const Vec3_t& p) {
    const Vec3_t w = geo::FromFrame(own, p);
    double u = 0.0, v = 0.0;
    fn(&w, &u, &v);
    if (u > *max1) *max1 = u;
    if (u < *min1) *min1 = u;
    if (v > *max2) *max2 = v;
    if (v < *min2) *min2 = v;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

double ClsRatioToLastMove(const ClsDocument_t* doc, const Vec3_t* point, double a, double b) {
  if (doc == nullptr || point == nullptr) {
    ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    return b;
  }
  const CLSToolOp_t* last = ClsLastMove(doc);
  if (last == nullptr) {
    ErrorTrace(kClsErrNoMove, kSrc, __LINE__);
    return b;
  }
  const double d = geo::Dist(*ClsMovePoint(last), *point);
  // Testing the distance first keeps the division away from zero. With a = 2 and a distance of 4
  // the result is 0.5; with the point on the last move it is b.
  if (d <= kTolPoint || a <= kTolPoint) return b;
  return a / d;
}

ErrorKind ClsMachiningTime(int32_t metric, const Mop_t* mop, const ClsDocument_t* doc, double* time) {
  if (mop == nullptr || mop->feeds == nullptr || doc == nullptr || time == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const ToolFeedsSpeeds_t* feeds = mop->feeds;
  *time = 0.0;
  // Factor that turns feeds per revolution into feeds per minute: 0.25 per revolution at spindle
  // speed 800 gives 200, so a length of 50 takes 0.25 minutes. The sign of the speed is dropped,
  // and a speed of about zero leaves the feeds as they are.
  double c = 1.0;
  if (MopTypeGetClass(mop->type) == MOP_CLASS_TURNING && feeds->feedPerRevolution != 0) {
    c = std::fabs(feeds->spindleSpeed);
    if (c <= kTolPoint) c = 1.0;
  }
  const double highest = HighestFeed(feeds);
  double feed = feeds->cutFeed * c;
  // Gathered locally and stored at the end, so a failure in arc sampling leaves *time at 0.
  double sum = 0.0;
  bool fedratMetric = false;  // inch before the first FEDRAT that names a unit
  Vec3_t last{NAN, NAN, NAN};
  if (doc->records == nullptr) return ERR_OK;

  Samples samples;
  const CLSToolOp_t* previous = nullptr;
  const CLSToolOp_t* r = doc->records;
  do {
    if (IsMove(r)) {
      const Vec3_t& p = *ClsMovePoint(r);
      const double d = geo::Dist(last, p);
      // A distance from the unset start point is NaN and adds nothing.
      if (!std::isnan(d) && feed > kTolPoint) sum += d / feed;
      last = p;
      previous = r;
    } else if (r->type == CLS_REC_CIRCLE) {
      int32_t n = 0;
      const ErrorKind rc = samples.Take(doc, previous, r, &n);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      double length = 0.0;
      // The arc length is the sum of the n - 1 chords between neighbouring samples.
      for (int32_t i = 1; i < n; ++i) length += geo::Dist(samples.At(i - 1), samples.At(i));
      if (length > kTolZero && feed > kTolPoint) sum += length / feed;
      // The next move is measured from the arc's last sample, so the arc is not counted again as a
      // straight line. When no samples came back, the position stays at the move before the arc
      // and the straight distance is counted instead.
      if (n > 0) last = samples.At(n - 1);
    } else if (r->type == CLS_REC_FEDRAT && r->payload != nullptr) {
      // A unit word other than these two keeps the unit of the earlier FEDRAT. With metric 1, a
      // value of 10 in IPM becomes 254; with metric 0, a value of 254 in MMPM becomes 10. The
      // factor c is not applied to these values.
      const ClsFedrat_t* f = static_cast<const ClsFedrat_t*>(r->payload);
      if (UStrCompare(f->unit, u"MMPM") == 0)
        fedratMetric = true;
      else if (UStrCompare(f->unit, u"IPM") == 0)
        fedratMetric = false;
      feed = f->value;
      if (metric != 0 && !fedratMetric) feed *= kMmPerInch;
      if (metric == 0 && fedratMetric) feed /= kMmPerInch;
    } else if (r->type == CLS_REC_MARKER) {
      // A marker replaces the feed in force, also one set by FEDRAT, until the next record that
      // sets a feed.
      feed = ClsMarkerFeed(r->marker, feeds) * c;
    } else if (r->type == CLS_REC_PAINT && r->payload != nullptr) {
      const ClsPaint_t* paint = static_cast<const ClsPaint_t*>(r->payload);
      if (UStrCompare(paint->word, u"COLOR") == 0) {
        const int32_t kind = ClsMoveKindFromColor(paint->value);
        if (kind == CLS_MOVE_TRANSFER && feeds->rapidTransfer != 0)
          feed = highest;
        else
          feed = KindFeed(kind, feeds) * c;
      }
    }
    r = ClsNext(r);
  } while (r != doc->records);
  *time = sum;
  return ERR_OK;
}

bool ClsRecordBitCode(const CLSToolOp_t* record, int32_t* code) {
  // The return value is true when there is no code, and *code is then left untouched.
  if (record == nullptr) return true;
  if ((record->flags & CLS_FLAG_NO_STATUS) != 0 || record->payload == nullptr) return true;
  int32_t status = 0;
  switch (record->type) {
    case CLS_REC_GOTO: status = static_cast<const ClsGoto_t*>(record->payload)->status; break;
    case CLS_REC_GOTO_AXIS: status = static_cast<const ClsGotoAxis_t*>(record->payload)->status; break;
    case CLS_REC_GOTO_MULTIAXIS: status = static_cast<const ClsGotoMultiAxis_t*>(record->payload)->status; break;
    // These three record types share the ClsCircle_t payload, so one cast serves them all.
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS: status = static_cast<const ClsCircle_t*>(record->payload)->status; break;
    case CLS_REC_CYCLE: status = static_cast<const ClsCycle_t*>(record->payload)->status; break;
    case CLS_REC_ROTAXIS: status = static_cast<const ClsRotAxis_t*>(record->payload)->status; break;
    default: return true;
  }
  if (!IsSingleBit(status)) return true;
  // A null code pointer is allowed for callers that only ask whether a code exists.
  if (code != nullptr) *code = status;
  return false;
}
