#include "cls/ClsLinearize.h"

#include <cmath>

#include "base/bslist.h"
#include "base/tol.h"

namespace {

const char kSrc[] = "src/CLS";

// ClsArcSamplePoints' segment range.
constexpr int32_t kMinSampleSegments = 5;
constexpr int32_t kMaxSampleSegments = 99;
// Axis within this of a frame axis (|cos| to 1) counts as along it.
constexpr double kParallelTol = 5e-7;
// A replacement arc spans more than this many steps, else it is a straight move.
constexpr int32_t kTinyArcSteps = 3;
// Room and growth of the point array of the document operations.
constexpr int kPointArrayStep = 10;
// A HELIX or SPIRAL lead this small turns nothing.
constexpr double kHelixLeadMin = 1e-6;
// Revolutions this close above a whole number are that number of turns.
constexpr double kWholeTurnTol = 1e-9;

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// An arc expressed in its own frame.
struct ArcFrame {
  Vec3_t centre;
  Vec3_t x, y, z;  // rows of Mat3FromZAxis(axis)
  Vec3_t s, e;     // start and end relative to the centre, in the frame
  double sweep;
  double grow = 1.0;  // the distance from the axis at the end over that at the start
};

ErrorKind SetUpArc(const ClsCircle_t* c, const Vec3_t* start, const Vec3_t* end, ArcFrame* a) {
  Mat3_t m;
  if (Mat3FromZAxis(&c->axis, &m) != ERR_OK) return ERR_DEGENERATE;
  Mat3GetRows(&m, &a->x, &a->y, &a->z);
  a->centre = c->centre;
  const Vec3_t ds = Sub(*start, c->centre), de = Sub(*end, c->centre);
  a->s = Vec3_t{Dot(ds, a->x), Dot(ds, a->y), Dot(ds, a->z)};
  a->e = Vec3_t{Dot(de, a->x), Dot(de, a->y), Dot(de, a->z)};
  // The sweep is measured in the arc's plane, so the rise of a helical arc
  // does not bend it.
  const Vec3_t sp{a->s.x, a->s.y, 0.0}, ep{a->e.x, a->e.y, 0.0}, n{0.0, 0.0, 1.0};
  double theta = 0.0;
  if (VecAngleBetween(&sp, &ep, &n, &theta) != ERR_OK) return ERR_DEGENERATE;
  a->sweep = theta == 0.0 ? kTwoPi : theta;
  return ERR_OK;
}

// Opening angle from 0 to pi of the in-plane start and end vectors.
ErrorKind OpeningAngle(const ArcFrame& a, double* out) {
  const Vec3_t sp{a.s.x, a.s.y, 0.0}, ep{a.e.x, a.e.y, 0.0};
  return VecAngleBetween(&sp, &ep, nullptr, out);
}

Vec3_t InnerPoint(const ArcFrame& a, int32_t k, int32_t n) {
  const double f = static_cast<double>(k) / static_cast<double>(n);
  const double ang = a.sweep * f, scale = 1.0 + (a.grow - 1.0) * f;
  const double c = std::cos(ang) * scale, s = std::sin(ang) * scale;
  const double x = a.s.x * c - a.s.y * s;
  const double y = a.s.x * s + a.s.y * c;
  const double z = a.s.z + (a.e.z - a.s.z) * f;
  return Vec3_t{a.centre.x + a.x.x * x + a.y.x * y + a.z.x * z, a.centre.y + a.x.y * x + a.y.y * y + a.z.y * z,
                a.centre.z + a.x.z * x + a.y.z * y + a.z.z * z};
}

ErrorKind FillPoints(const ArcFrame& a, const Vec3_t* start, const Vec3_t* end, int32_t n, Array_t* points) {
  ErrorKind rc = ArrayClear(points);
  if (rc == ERR_OK) rc = ArrayReserve(points, n + 1);
  if (rc == ERR_OK) rc = ArrayAdd(start, points);
  for (int32_t k = 1; rc == ERR_OK && k < n; ++k) {
    const Vec3_t p = InnerPoint(a, k, n);
    rc = ArrayAdd(&p, points);
  }
  if (rc == ERR_OK) rc = ArrayAdd(end, points);
  return rc;
}

// 2 acos((r - tol) / r): NaN for a tolerance above the diameter or a zero radius.
double AngularStep(double radius, double tol) { return 2.0 * std::acos((radius - tol) / radius); }

// trunc(sweep / min(sweep, step)), 0 for a step that is zero or not a number,
// capped at kClsMaxArcSegments.
int32_t StepQuotient(double sweep, double step) {
  if (!(step > 0.0)) return 0;
  const double q = sweep / std::fmin(sweep, step);
  if (!(q < static_cast<double>(kClsMaxArcSegments))) return kClsMaxArcSegments;
  return static_cast<int32_t>(q);
}

ErrorKind ArcToPointsFramed(double tol, const ClsCircle_t* c, const ArcFrame& a, const Vec3_t* start,
                            const Vec3_t* end, Array_t* points) {
  const double step = AngularStep(c->radius, tol);
  // A positive tolerance so far below the radius that (r - tol) / r rounds
  // to 1 asks for the finest arc, not the coarsest: its step is 0 only
  // because the double cannot tell it from 0.
  int32_t n = tol > 0.0 && step == 0.0 ? kClsMaxArcSegments : StepQuotient(a.sweep, step);
  if (n < 3) n = 3;
  return FillPoints(a, start, end, n, points);
}

enum class Op { kEx, kArcs, kByAngle };

struct Settings {
  Op op;
  double tol;
  double limit;
  int32_t mode;
  int32_t keepParallel;
  Mat3_t frame;
};

bool AxisAlongFrame(const ClsCircle_t* c, const Mat3_t& m) {
  for (int row = 0; row < 3; ++row) {
    const Vec3_t r{m.m[3 * row], m.m[3 * row + 1], m.m[3 * row + 2]};
    if (std::fabs(std::fabs(Dot(c->axis, r)) - 1.0) <= kParallelTol) return true;
  }
  return false;
}

// Which moves serve as the start of the next arc.
bool CountsAsStart(const Settings& s, const CLSToolOp_t* r) {
  if (r->payload == nullptr) return false;
  return s.op == Op::kArcs ? r->type == CLS_REC_GOTO : ClsIsLinearType(r->type) != 0;
}

// The first linear move with a point at or after r in the chain that starts
// at head (walking until the chain closes); null when there is none.
CLSToolOp_t* FirstLinearFrom(CLSToolOp_t* r, CLSToolOp_t* head) {
  if (r == nullptr) return nullptr;
  CLSToolOp_t* q = r;
  do {
    if (ClsIsLinearType(q->type) && q->payload != nullptr) return q;
    q = ClsNext(q);
  } while (q != head);
  return nullptr;
}

// Decision for one arc.
enum class Fate { kKeep, kPoints, kStraight };

ErrorKind Decide(const Settings& s, const ClsCircle_t* c, const ArcFrame* arc, ErrorKind arcRc, Fate* fate) {
  switch (s.op) {
    case Op::kEx:
      *fate = Fate::kPoints;
      return arcRc;
    case Op::kByAngle: {
      if (arcRc != ERR_OK) return ErrorFail(arcRc, kSrc);
      double opening = 0.0;
      if (OpeningAngle(*arc, &opening) != ERR_OK) return ERR_DEGENERATE;
      *fate = s.limit < std::fabs(opening) ? Fate::kKeep : Fate::kPoints;
      return ERR_OK;
    }
    case Op::kArcs: {
      bool keep = false;
      if (s.mode == 0) {
        keep = c->radius > s.limit;
      } else if (s.mode == 1) {
        double sweep = 0.0;
        if (c->radius > kTolZero) {
          if (arcRc != ERR_OK) return ErrorFail(arcRc, kSrc);
          sweep = arc->sweep;
        }
        keep = 2.0 * c->radius * sweep > s.limit;
      }
      if (keep) {
        *fate = Fate::kKeep;
        return ERR_OK;
      }
      if (arcRc != ERR_OK) return ErrorFail(arcRc, kSrc);
      const int32_t q = StepQuotient(arc->sweep, AngularStep(c->radius, s.tol));
      *fate = q > kTinyArcSteps ? Fate::kPoints : Fate::kStraight;
      return ERR_OK;
    }
  }
  return ERR_FAILED;
}

// Moves the records from first up to (not including) stop from *rest to the
// tail of *out.
void MoveRun(CLSToolOp_t* first, CLSToolOp_t* stop, CLSToolOp_t** rest, CLSToolOp_t** out) {
  CLSToolOp_t* r = first;
  while (r != stop) {
    CLSToolOp_t* next = ClsNext(r);
    BsListRemoveTyped(r, rest);
    BsListAppendTyped(r, out);
    r = next;
  }
}

ErrorKind Linearize(const Settings& s, ClsDocument_t* doc) {
  Array_t* points = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kPointArrayStep, kPointArrayStep, &points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  CLSToolOp_t* rest = doc->records;
  CLSToolOp_t* out = nullptr;
  doc->records = nullptr;
  CLSToolOp_t* start = nullptr;

  while (rest != nullptr) {
    CLSToolOp_t* r = rest;
    if (r->type != CLS_REC_CIRCLE || r->payload == nullptr) {
      BsListRemoveTyped(r, &rest);
      BsListAppendTyped(r, &out);
      if (CountsAsStart(s, r)) start = r;
      continue;
    }
    const ClsCircle_t* circle = static_cast<const ClsCircle_t*>(r->payload);
    CLSToolOp_t* end = ClsNext(r) == rest ? nullptr : FirstLinearFrom(ClsNext(r), rest);
    const bool keptAtOnce = s.op == Op::kEx && s.keepParallel != 0 && AxisAlongFrame(circle, s.frame);
    if (keptAtOnce || start == nullptr || end == nullptr) {
      // Kept in place, or an arc without a move on either side (outside the
      // document's invariant): left as it stands.
      BsListRemoveTyped(r, &rest);
      BsListAppendTyped(r, &out);
      continue;
    }
    const Vec3_t* sp = ClsMovePoint(start);
    const Vec3_t* ep = ClsMovePoint(end);
    ArcFrame arc{};
    const ErrorKind arcRc = SetUpArc(circle, sp, ep, &arc);
    Fate fate = Fate::kKeep;
    rc = Decide(s, circle, &arc, arcRc, &fate);
    CLSToolOp_t* chain = nullptr;
    if (rc == ERR_OK && fate == Fate::kPoints) {
      rc = ArcToPointsFramed(s.tol, circle, arc, sp, ep, points);
      for (int i = 0; rc == ERR_OK && i < ArrayCount(points); ++i) {
        const Vec3_t* p = static_cast<const Vec3_t*>(ArrayAt(points, i));
        if (VecDistanceWithin(kTolPoint, p, sp) || VecDistanceWithin(kTolPoint, p, ep)) continue;
        CLSToolOp_t* g = nullptr;
        rc = ClsNewRecord(CLS_REC_GOTO, doc, &g);
        if (rc == ERR_OK) {
          static_cast<ClsGoto_t*>(g->payload)->point = *p;
          BsListAppendTyped(g, &chain);
        }
      }
    }
    if (rc != ERR_OK) {
      // Nothing of this arc has changed yet: put the new list back in front
      // of the untouched records.
      CLSToolOp_t* g = nullptr;
      while (chain != nullptr && BsListPopFirstTyped(&chain, &g) == ERR_OK) ClsFreeRecord(doc, &g);
      BsListAppendListTyped(rest, &out);
      doc->records = out;
      ArrayFree(points);
      return ErrorFail(rc, kSrc);
    }
    if (fate == Fate::kKeep) {
      // The records between the arc and its end move go first.
      MoveRun(ClsNext(r), end, &rest, &out);
      MoveRun(r, ClsNext(r), &rest, &out);
    } else {
      MoveRun(ClsNext(r), end, &rest, &out);
      BsListRemoveTyped(r, &rest);
      ClsFreeRecordAndNode(&r);
      if (chain != nullptr) BsListAppendListTyped(chain, &out);
    }
    BsListRemoveTyped(end, &rest);
    BsListAppendTyped(end, &out);
    start = end;
  }
  doc->records = out;
  ArrayFree(points);
  return ERR_OK;
}

}  // namespace

ErrorKind ClsArcSweep(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, double* sweep) {
  if (circle == nullptr || start == nullptr || end == nullptr || sweep == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ArcFrame a{};
  if (SetUpArc(circle, start, end, &a) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  *sweep = a.sweep;
  return ERR_OK;
}

ErrorKind ClsArcToPoints(double chordTol, const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end,
                         Array_t* points) {
  if (circle == nullptr || start == nullptr || end == nullptr || points == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ArcFrame a{};
  if (SetUpArc(circle, start, end, &a) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  const ErrorKind rc = ArcToPointsFramed(chordTol, circle, a, start, end, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

double ClsHelixRevolutions(int32_t type, const ClsHelix_t* helix) {
  if (helix == nullptr) return 0.0;
  if (type == CLS_REC_HELIX) return helix->lead > kHelixLeadMin ? helix->total / helix->lead : 0.0;
  if (type == CLS_REC_SPIRAL) return std::fabs(helix->lead) > kHelixLeadMin ? helix->total / helix->lead : 0.0;
  return 0.0;
}

int32_t ClsHelixTurns(int32_t type, const ClsHelix_t* helix) {
  const double revs = std::fabs(ClsHelixRevolutions(type, helix));
  if (!(revs <= static_cast<double>(kClsMaxHelixTurns))) return kClsMaxHelixTurns + 1;
  const int32_t turns = static_cast<int32_t>(std::ceil(revs - kWholeTurnTol));
  return turns > 1 ? turns : 1;
}

ErrorKind ClsHelixArcToPoints(double chordTol, const ClsCircle_t* circle, int32_t turns, const Vec3_t* start,
                              const Vec3_t* end, Array_t* points) {
  if (circle == nullptr || start == nullptr || end == nullptr || points == nullptr || turns < 1 ||
      turns > kClsMaxHelixTurns) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ArcFrame a{};
  if (SetUpArc(circle, start, end, &a) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double r0 = std::hypot(a.s.x, a.s.y), r1 = std::hypot(a.e.x, a.e.y);
  a.sweep += kTwoPi * (turns - 1);
  a.grow = r1 / r0;
  const double step = AngularStep(std::fmax(r0, r1), chordTol);
  int32_t n = chordTol > 0.0 && step == 0.0 ? kClsMaxArcSegments : StepQuotient(a.sweep, step);
  if (n < 3) n = 3;
  const ErrorKind rc = FillPoints(a, start, end, n, points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsArcSamplePoints(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, int32_t* count,
                             Array_t** points) {
  if (count != nullptr) *count = 0;
  if (start == nullptr || end == nullptr) return ERR_OK;
  if (circle == nullptr || points == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double tol = 0.0;
  TolGet(TOL_SLOT_CHORD, &tol);
  ArcFrame a{};
  if (SetUpArc(circle, start, end, &a) != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double q = std::floor(std::sqrt(circle->radius / (0.5 * tol)) * 0.75 * a.sweep);
  int32_t n = kMinSampleSegments;
  if (q >= static_cast<double>(kMaxSampleSegments + 1))
    n = kMaxSampleSegments;
  else if (q > static_cast<double>(kMinSampleSegments))
    n = static_cast<int32_t>(q);
  ErrorKind rc = ERR_OK;
  if (*points == nullptr) rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), n + 1, n + 1, points);
  if (rc == ERR_OK) rc = FillPoints(a, start, end, n, *points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (count != nullptr) *count = n + 1;
  return ERR_OK;
}

ErrorKind ClsLinearizeArcsEx(double chordTol, ClsDocument_t** doc, int32_t keepParallel) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*doc == nullptr) return ERR_OK;
  const Settings s{Op::kEx, chordTol, 0.0, 0, keepParallel, (*doc)->axes};
  const ErrorKind rc = Linearize(s, *doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsLinearizeAllArcs(double chordTol, ClsDocument_t** doc) {
  const ErrorKind rc = ClsLinearizeArcsEx(chordTol, doc, 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsLinearizeArcs(int32_t mode, double chordTol, double limit, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const Settings s{Op::kArcs, chordTol, limit, mode, 0, doc->axes};
  const ErrorKind rc = Linearize(s, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsLinearizeArcsByAngle(double chordTol, double angleLimit, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const Settings s{Op::kByAngle, chordTol, angleLimit, 0, 0, doc->axes};
  const ErrorKind rc = Linearize(s, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
