#include "simulation/Sim.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/mopid.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsCycleExpand.h"
#include "cls/ClsCycles.h"
#include "cls/ClsJoin.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"
#include "cls/ClsMeasure.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTextRead.h"
#include "cls/MopRecord.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "tools/DTool.h"
#include "tools/OtherTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/displayHooks.h"
#include "trace/trace.h"

namespace {

constexpr const char* kSrc = "src/Sim";
constexpr const char* kStepperSrc = "src/CLSStepper";

// Growth of the arc point array.
constexpr int kPointGrowth = 25;
// Closeness of a point to a target and of a step to its length.
constexpr double kNear = 1e-6;
// A corner radius above this shifts the tool reference point.
constexpr double kCornerMin = 1e-14;
// The operation type of the table rotation and of the spun 3-axis moves.
constexpr int32_t kMopTypeTableRotation = 101;
constexpr int32_t kMopTypeSpun = 291;
// The class of milling operations.
constexpr int32_t kMopClassMilling = 1;

const Vec3_t kXAxis{1, 0, 0};
const Vec3_t kZAxis{0, 0, 1};

Mop_t* OpAt(const RingNode_t* node) {
  Mop_t* op = nullptr;
  if (node != nullptr) std::memcpy(&op, node->payload, sizeof op);
  return op;
}

Mop_t* CurrentOp(const SimMotion_t* m) { return m->node != nullptr ? OpAt(m->node) : nullptr; }

bool IsActiveLinear(const CLSToolOp_t* r) {
  if (r == nullptr || ClsIsLinearType(r->type) == 0 || r->payload == nullptr) return false;
  return (static_cast<const ClsGoto_t*>(r->payload)->moveFlags & 2) == 0;
}

int32_t KindBefore(const ClsDocument_t* doc, const CLSToolOp_t* r) {
  if (r == doc->records) return SIM_MOVE_NORMAL;
  const CLSToolOp_t* p = ClsPrev(r);
  return p->type == CLS_REC_MARKER && p->marker == CLS_MK_TRANSFER ? SIM_MOVE_TRANSFER : SIM_MOVE_NORMAL;
}

template <typename Test>
CLSToolOp_t* Search(const ClsDocument_t* doc, const CLSToolOp_t* after, int32_t* kind, Test test) {
  if (doc == nullptr || doc->records == nullptr) return nullptr;
  CLSToolOp_t* r = after == nullptr ? doc->records : ClsNext(after);
  if (after != nullptr && r == doc->records) return nullptr;
  do {
    if (test(r)) {
      if (kind != nullptr) *kind = KindBefore(doc, r);
      return r;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return nullptr;
}

void Identity(Mat3_t* m) { *m = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

Vec3_t RowOf(const Mat3_t& m, int row) { return Vec3_t{m.m[3 * row], m.m[3 * row + 1], m.m[3 * row + 2]}; }

bool Finite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The tool axis of a record (its own for types 10 and 23, else +Z).
Vec3_t AxisOf(const CLSToolOp_t* r) {
  if (r->type == CLS_REC_GOTO_AXIS) return static_cast<const ClsGotoAxis_t*>(r->payload)->axis;
  if (r->type == CLS_REC_GOTO_MULTIAXIS) return static_cast<const ClsGotoMultiAxis_t*>(r->payload)->axis;
  return kZAxis;
}

// The angle of the nearest ROTAXIS record before r in doc (0 when none).
double RotAxisAngleBefore(const ClsDocument_t* doc, const CLSToolOp_t* r) {
  if (doc == nullptr || doc->records == nullptr) return 0;
  const CLSToolOp_t* p = r;
  while (p != doc->records) {
    p = ClsPrev(p);
    if (p->type == CLS_REC_ROTAXIS && p->payload != nullptr) {
      return static_cast<const ClsRotAxis_t*>(p->payload)->primaryAngle;
    }
  }
  return 0;
}

// The tool reference shift of a milling operation whose CL reference field
// is 1: the corner radius against the tool axis.
double CornerShift(const Mop_t* op) {
  if (op == nullptr || op->tool == nullptr || op->turnOption != 1 || MopTypeGetClass(op->type) != kMopClassMilling) {
    return 0;
  }
  const MTool_t* mill = ToolMillRecord(op->tool);
  return mill != nullptr && mill->cornerRadius > kCornerMin ? mill->cornerRadius : 0;
}

// The pose of a motion record of doc (the scratch document or the current
// one).
ErrorKind RecordPose(const SimMotion_t* m, const ClsDocument_t* doc, const CLSToolOp_t* r, Vec3_t* point,
                     Mat3_t* frame) {
  *point = Vec3_t{0, 0, 0};
  Identity(frame);
  if (r == nullptr || ClsIsMotionType(r->type) == 0 || r->payload == nullptr) return ERR_OK;
  *point = *ClsMovePoint(r);
  Vec3_t z = AxisOf(r);
  const double len = std::sqrt(Dot(z, z));
  if (!Finite(*point) || !Finite(z) || !(len > kTolPoint)) return ErrorFail(ERR_BAD_ARG, kSrc);
  z = Vec3_t{z.x / len, z.y / len, z.z / len};
  Vec3_t x = kXAxis;
  const Mop_t* op = CurrentOp(m);
  if (op != nullptr && op->type == kMopTypeSpun && r->type == CLS_REC_GOTO) {
    const double a = RotAxisAngleBefore(doc, r) * kPi / 180.0;
    x = Vec3_t{std::cos(a), std::sin(a), 0};
  }
  const double shift = CornerShift(op);
  if (shift > 0) *point = Vec3_t{point->x - shift * z.x, point->y - shift * z.y, point->z - shift * z.z};
  const double xz = Dot(x, z);
  if (std::fabs(xz) > kNear) x = Vec3_t{x.x - xz * z.x, x.y - xz * z.y, x.z - xz * z.z};
  const ErrorKind rc = Mat3FromXZAxes(&x, &z, frame);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void TakeFrame(const ClsDocument_t* from, ClsDocument_t* to) {
  to->origin = from->origin;
  to->axes = from->axes;
}

// The nearest ROTAXIS of the document before the record r, looked for back
// to the motion record before it (from); null when there is none between.
const ClsRotAxis_t* RotAxisSince(const SimMotion_t* m, const CLSToolOp_t* r, const CLSToolOp_t* from) {
  const ClsDocument_t* doc = m->document;
  for (const CLSToolOp_t* p = r; p != doc->records && p != from;) {
    p = ClsPrev(p);
    if (p->type == CLS_REC_ROTAXIS && p->payload != nullptr) return static_cast<const ClsRotAxis_t*>(p->payload);
  }
  return nullptr;
}

// The nearest ROTAXIS before the record r, looked for back to the motion
// record before it (from) and otherwise taken from the scratch document,
// whose first record holds the one in force for the record before: every
// record is looked at once per walk.
bool NearestRotAxis(const SimMotion_t* m, const CLSToolOp_t* r, const CLSToolOp_t* from, ClsRotAxis_t* out) {
  if (const ClsRotAxis_t* a = RotAxisSince(m, r, from)) {
    *out = *a;
    return true;
  }
  if (from == nullptr) return false;
  const CLSToolOp_t* head = m->scratch->records;
  if (head != nullptr && head->type == CLS_REC_ROTAXIS && head->payload != nullptr) {
    *out = *static_cast<const ClsRotAxis_t*>(head->payload);
    return true;
  }
  return false;
}

// Clears the scratch document for the record r (reached from the motion
// record from) and gives it the document's frame and, first, the ROTAXIS in
// force at r.
ErrorKind ClearScratchFor(SimMotion_t* m, const CLSToolOp_t* r, const CLSToolOp_t* from) {
  ClsRotAxis_t a{};
  const bool have = NearestRotAxis(m, r, from, &a);
  ClsClear(m->scratch);
  TakeFrame(m->document, m->scratch);
  m->scratchRecord = nullptr;
  if (!have) return ERR_OK;
  const int32_t cw1 = std::u16string_view(a.primaryDirection) == u"CLW" ? 1 : 0;
  const int32_t cw2 = std::u16string_view(a.secondaryDirection) == u"CLW" ? 1 : 0;
  const ErrorKind rc = ClsAddRotAxis(a.secondary, a.primaryName, a.primaryAngle, cw1, a.secondaryName,
                                     a.secondaryAngle, cw2, 0, m->scratch, nullptr);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CopyIntoScratch(SimMotion_t* m, const CLSToolOp_t* r) {
  CLSToolOp_t* copy = nullptr;
  ErrorKind rc = ClsNewRecord(r->type, m->scratch, &copy);
  if (rc == ERR_OK) rc = ClsCopyRecord(r, copy);
  if (rc == ERR_OK) rc = ClsAppendRecord(m->scratch, copy);
  if (rc != ERR_OK) {
    if (copy != nullptr) ClsFreeRecordAndNode(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

CLSToolOp_t* FirstStraight(const ClsDocument_t* doc) { return SimFirstLinearMove(doc, nullptr); }

// The straight move of the scratch document when the record r (reached from
// the motion record from) can be copied over it in place: the scratch holds
// only the ROTAXIS still in force (none found in the document since from)
// and one straight move of r's type. Clearing and rebuilding would give the
// same records, through a round trip of both nodes via the pool.
CLSToolOp_t* ReusableMove(const SimMotion_t* m, const CLSToolOp_t* r, const CLSToolOp_t* from) {
  CLSToolOp_t* head = m->scratch->records;
  if (from == nullptr || head == nullptr || r->payload == nullptr) return nullptr;
  CLSToolOp_t* move = head;
  if (head->type == CLS_REC_ROTAXIS && head->payload != nullptr) move = ClsNext(head);
  if (move == head && head->type == CLS_REC_ROTAXIS) return nullptr;
  if (ClsNext(move) != head || move->type != r->type || move->payload == nullptr) return nullptr;
  if (RotAxisSince(m, r, from) != nullptr) return nullptr;
  return move;
}

CLSToolOp_t* NextStraight(const ClsDocument_t* doc, const CLSToolOp_t* r) {
  return r == nullptr ? FirstStraight(doc) : SimNextLinearMove(doc, r, nullptr);
}

void Advance(SimMotion_t* m, const Vec3_t& point, const Mat3_t& frame) {
  m->previousPoint = m->currentPoint;
  m->previousFrame = m->currentFrame;
  m->currentPoint = point;
  m->currentFrame = frame;
}

double ChordTolerance(const SimMotion_t* m) {
  double t = 0;
  TolGet(TOL_SLOT_CHORD, &t);
  const double own = MopGetTolerance(CurrentOp(m), -1);
  return own > 0 && own < t ? own : t;
}

// The HELIX or SPIRAL record that turns the CIRCLE: the nearest before it
// back to the motion record before (as the posting engine reads them: a
// HELIX holds for the arc after it, until the next move); null for none.
const CLSToolOp_t* TurnsOf(const ClsDocument_t* doc, const CLSToolOp_t* circle) {
  for (const CLSToolOp_t* p = circle; p != doc->records;) {
    p = ClsPrev(p);
    if (p->type == CLS_REC_HELIX || p->type == CLS_REC_SPIRAL) return p->payload != nullptr ? p : nullptr;
    if (SimIsMotionRecord(p) != 0) break;
  }
  return nullptr;
}

// Expands the arc from the current pose to the next motion record into
// ROTAXIS and GOTO records of scratch. *ended when no record follows. After
// a HELIX or SPIRAL the arc makes the turns the posted helix block asks of
// the control (ClsHelixTurns), the last ending at the end record, its height
// (and a spiral's radius) changing evenly over the whole angle.
ErrorKind ExpandCircle(SimMotion_t* m, const CLSToolOp_t* circle, const Vec3_t& fromPoint, const Mat3_t& fromFrame,
                       bool* ended) {
  *ended = false;
  const CLSToolOp_t* next = SimNextMotion(m->document, circle, nullptr);
  if (next == nullptr || circle->payload == nullptr) {
    *ended = true;
    return ERR_OK;
  }
  Vec3_t endPoint;
  Mat3_t endFrame;
  ErrorKind rc = RecordPose(m, m->document, next, &endPoint, &endFrame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The arc runs between the records' own points; the reference shift is
  // applied again by the poses of the straight moves.
  const Vec3_t endRaw = *ClsMovePoint(next);
  const Vec3_t shift{endPoint.x - endRaw.x, endPoint.y - endRaw.y, endPoint.z - endRaw.z};
  const Vec3_t startRaw{fromPoint.x - shift.x, fromPoint.y - shift.y, fromPoint.z - shift.z};
  const ClsCircle_t* arc = static_cast<const ClsCircle_t*>(circle->payload);
  if (const CLSToolOp_t* turns = TurnsOf(m->document, circle)) {
    const int32_t n = ClsHelixTurns(turns->type, static_cast<const ClsHelix_t*>(turns->payload));
    rc = ClsHelixArcToPoints(ChordTolerance(m), arc, n, &startRaw, &endRaw, m->points);
  } else {
    rc = ClsArcToPoints(ChordTolerance(m), arc, &startRaw, &endRaw, m->points);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int n = ArrayCount(m->points);
  const Vec3_t x0 = RowOf(fromFrame, 0), x1 = RowOf(endFrame, 0), z = RowOf(fromFrame, 2);
  // The angle of the X axis, kept while the axis stays the same (throughout
  // an arc whose ends share their X axis).
  Vec3_t angleOf{};
  double degrees = 0;
  bool known = false;
  for (int i = 0; i < n; ++i) {
    const double f = n > 1 ? static_cast<double>(i) / (n - 1) : 1.0;
    Vec3_t x{x0.x + f * (x1.x - x0.x), x0.y + f * (x1.y - x0.y), x0.z + f * (x1.z - x0.z)};
    const double len = std::sqrt(Dot(x, x));
    if (len > 0) x = Vec3_t{x.x / len, x.y / len, x.z / len};
    rc = ERR_OK;
    if (!known || x.x != angleOf.x || x.y != angleOf.y || x.z != angleOf.z) {
      double s = 0, c = 0;
      rc = VecAngleXYDeg(&kXAxis, &x, &s, &c, &degrees);
      angleOf = x;
      known = rc == ERR_OK;
    }
    if (rc == ERR_OK) rc = ClsAddRotAxis(0, u"C", degrees, 0, nullptr, 0, 0, 0, m->scratch, nullptr);
    if (rc == ERR_OK) rc = ClsAddGoto(static_cast<const Vec3_t*>(ArrayAt(m->points, i)), &z, m->scratch);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

bool IsUnreadableLine(const CLSToolOp_t* r) {
  return r->type == CLS_REC_COMMAND && r->payload != nullptr &&
         std::u16string_view(static_cast<const ClsCommand_t*>(r->payload)->major) == kClsUnreadableLine;
}

// A CYCLE record: its own moves into scratch. One that opens a run of hole
// cycles as CL text gives them has none: it becomes the cycle of the moves
// after it (any other CYCLE record ends that run).
ErrorKind AppendCycle(SimMotion_t* m, const CLSToolOp_t* cycle) {
  m->holeCycle = ClsCycleOpensHoles(cycle) ? cycle : nullptr;
  const ClsCycle_t* c = static_cast<const ClsCycle_t*>(cycle->payload);
  if (c == nullptr || c->nested == nullptr || FirstStraight(c->nested) == nullptr) return ERR_OK;
  const ErrorKind rc = ClsAppendLinked(nullptr, c->nested, m->scratch);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TakeFrame(c->nested, m->scratch);
  return ERR_OK;
}

// The moves of the open hole cycle at the hole of the linear move, into
// scratch.
ErrorKind AppendHole(SimMotion_t* m, const CLSToolOp_t* move) {
  const ClsCycle_t* c = static_cast<const ClsCycle_t*>(m->holeCycle->payload);
  // A cycle word the reader did not know says nothing of the cycle's moves.
  if (c->code == CLS_CYCLE_UNKNOWN) return ErrorFail(ERR_BAD_ARG, kSrc);
  const CvFrame_t frame{m->document->origin, m->document->axes};
  ClsDocument_t* moves = nullptr;
  ErrorKind rc = ClsCycleHoleMoves(&frame, c, ClsMovePoint(move), &moves);
  if (rc == ERR_OK) rc = ClsAppendLinked(nullptr, moves, m->scratch);
  if (rc == ERR_OK) TakeFrame(moves, m->scratch);
  ClsDestroy(&moves);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A linear move of the document into scratch: the move itself, or the hole
// cycle's moves at it.
ErrorKind LinearIntoScratch(SimMotion_t* m, const CLSToolOp_t* r) {
  const ErrorKind rc = m->holeCycle != nullptr ? AppendHole(m, r) : CopyIntoScratch(m, r);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Expands the record into the cleared scratch document (record mode).
ErrorKind ExpandRecordStep(SimMotion_t* m, CLSToolOp_t* r, int32_t* end) {
  if (ClsIsLinearType(r->type) != 0 && m->holeCycle == nullptr) {
    if (CLSToolOp_t* move = ReusableMove(m, r, m->record)) {
      ClsCopyRecord(r, move);
      m->scratch->id = MopNextId();
      TakeFrame(m->document, m->scratch);
      m->record = r;
      ++m->stepCount;
      m->scratchRecord = FirstStraight(m->scratch);
      Vec3_t p;
      Mat3_t f;
      const ErrorKind rc = RecordPose(m, m->scratch, m->scratchRecord, &p, &f);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      Advance(m, p, f);
      return ERR_OK;
    }
  }
  // A record that cannot be expanded leaves the walk before it: the next
  // step tries it again.
  CLSToolOp_t* from = m->record;
  const int32_t steps = m->stepCount;
  auto stay = [&](ErrorKind failure) {
    m->record = from;
    m->stepCount = steps;
    return ErrorFail(failure, kSrc);
  };
  ErrorKind rc = ClearScratchFor(m, r, m->record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  m->record = r;
  if (ClsIsLinearType(r->type) != 0) {
    ++m->stepCount;
    rc = LinearIntoScratch(m, r);
    if (rc != ERR_OK) return stay(rc);
    m->scratchRecord = FirstStraight(m->scratch);
    Vec3_t p;
    Mat3_t f;
    rc = RecordPose(m, m->scratch, m->scratchRecord, &p, &f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Advance(m, p, f);
    return ERR_OK;
  }
  if (r->type == CLS_REC_CIRCLE) {
    ++m->stepCount;
    bool ended = false;
    rc = ExpandCircle(m, r, m->currentPoint, m->currentFrame, &ended);
    if (rc != ERR_OK) return stay(rc);
    if (ended) {
      *end = 1;
      m->started = 0;
      return ERR_OK;
    }
  } else if (r->type == CLS_REC_CYCLE) {
    rc = AppendCycle(m, r);
    if (rc != ERR_OK) return stay(rc);
  } else {
    return ERR_OK;
  }
  m->scratchRecord = FirstStraight(m->scratch);
  if (m->scratchRecord != nullptr) {
    Vec3_t p;
    Mat3_t f;
    rc = RecordPose(m, m->scratch, m->scratchRecord, &p, &f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Advance(m, p, f);
  }
  return ERR_OK;
}

ErrorKind Start(SimMotion_t* m, int32_t* end) {
  RingNode_t* node = m->node;
  SimMotionReset(m);
  m->node = node;
  CLSToolOp_t* first = nullptr;
  if (SimFindStartOperation(m, &first, nullptr) == 0) {
    *end = 1;
    return ERR_OK;
  }
  // The records before the start: a line the reader could not read stops
  // the walk before it; a hole cycle there makes the first move a hole.
  for (const CLSToolOp_t* r = m->document->records; r != first; r = ClsNext(r)) {
    if (IsUnreadableLine(r)) return ErrorFail(ERR_BAD_ARG, kSrc);
    if (r->type == CLS_REC_CYCLE) m->holeCycle = ClsCycleOpensHoles(r) ? r : nullptr;
  }
  m->record = first;
  m->started = 1;
  m->stepCount = 1;
  ErrorKind rc = ClearScratchFor(m, first, nullptr);
  if (rc == ERR_OK && first->type == CLS_REC_ROTABL) return ERR_OK;
  if (rc == ERR_OK) rc = LinearIntoScratch(m, first);
  // The start pose is that of the first straight move: the record's, or
  // the first of its hole's moves.
  const CLSToolOp_t* start = m->holeCycle != nullptr ? FirstStraight(m->scratch) : first;
  const ClsDocument_t* of = m->holeCycle != nullptr ? m->scratch : m->document;
  Vec3_t p;
  Mat3_t f;
  if (rc == ERR_OK) rc = RecordPose(m, of, start, &p, &f);
  if (rc == ERR_OK && start->type != CLS_REC_GOTO) {
    const Vec3_t z = RowOf(f, 2);
    rc = Mat3FromZAxis(&z, &f);
  }
  if (rc != ERR_OK) {
    m->started = 0;
    return ErrorFail(rc, kSrc);
  }
  m->previousPoint = m->currentPoint = p;
  m->previousFrame = m->currentFrame = f;
  m->scratchRecord = FirstStraight(m->scratch);
  return ERR_OK;
}

// The document's next motion record after the current one, with its move
// kind taken; null at the end of the document, where the walk stops
// (*end 1), and at a line the reader could not read (*rc ERR_BAD_ARG, the
// walk staying where it is).
CLSToolOp_t* NextMotionOrEnd(SimMotion_t* m, int32_t* end, ErrorKind* rc) {
  *rc = ERR_OK;
  int32_t kind = SIM_MOVE_NORMAL;
  CLSToolOp_t* r = nullptr;
  if (m->document != nullptr && m->record != nullptr) {
    r = Search(m->document, m->record, &kind,
               [](const CLSToolOp_t* q) { return SimIsMotionRecord(q) != 0 || IsUnreadableLine(q); });
  }
  if (r != nullptr && IsUnreadableLine(r)) {
    *rc = ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  if (r == nullptr) {
    *end = 1;
    m->started = 0;
    return nullptr;
  }
  m->moveKind = kind;
  return r;
}

ErrorKind RecordStep(SimMotion_t* m, int32_t* end) {
  CLSToolOp_t* next = m->scratchRecord != nullptr ? NextStraight(m->scratch, m->scratchRecord) : nullptr;
  if (next != nullptr) {
    m->scratchRecord = next;
    Vec3_t p;
    Mat3_t f;
    const ErrorKind rc = RecordPose(m, m->scratch, next, &p, &f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Advance(m, p, f);
    return ERR_OK;
  }
  ErrorKind rc = ERR_OK;
  CLSToolOp_t* r = NextMotionOrEnd(m, end, &rc);
  if (r == nullptr) return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  rc = ExpandRecordStep(m, r, end);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The nearest active linear move before the record.
// (looked for back to the record from, which is taken when it is one).
const CLSToolOp_t* SimFindPreviousLinear(const ClsDocument_t* doc, const CLSToolOp_t* r, const CLSToolOp_t* from) {
  const CLSToolOp_t* p = r;
  while (p != doc->records) {
    p = ClsPrev(p);
    if (IsActiveLinear(p)) return p;
    if (p == from) break;
  }
  return nullptr;
}

// Fixed-length expansion of a motion record into the cleared scratch.
ErrorKind ExpandFixed(SimMotion_t* m, CLSToolOp_t* r, bool* ended) {
  *ended = false;
  ErrorKind rc = ClearScratchFor(m, r, m->record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ClsIsLinearType(r->type) != 0) {
    rc = LinearIntoScratch(m, r);
  } else if (r->type == CLS_REC_CIRCLE) {
    const CLSToolOp_t* before = SimFindPreviousLinear(m->document, r, m->record);
    Vec3_t from = m->currentPoint;
    Mat3_t frame = m->currentFrame;
    if (before != nullptr) rc = RecordPose(m, m->document, before, &from, &frame);
    if (rc == ERR_OK) rc = ExpandCircle(m, r, from, frame, ended);
  } else if (r->type == CLS_REC_CYCLE) {
    rc = AppendCycle(m, r);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

double Distance(const Vec3_t& a, const Vec3_t& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Moves the current pose toward the target by at most what is left of the
// step length.
ErrorKind AdvanceByStep(SimMotion_t* m, const Vec3_t& target, const Mat3_t& targetFrame) {
  const double d = Distance(m->currentPoint, target);
  const double total = m->travelled + d;
  if (std::fabs(total - m->stepLength) <= kNear || m->stepLength > total) {
    Advance(m, target, targetFrame);
    m->travelled = total;
    return ERR_OK;
  }
  if (!(total > m->stepLength + kTolZero)) return ERR_OK;
  const double f = (m->stepLength - m->travelled) / d;
  const Vec3_t p{m->currentPoint.x + f * (target.x - m->currentPoint.x),
                 m->currentPoint.y + f * (target.y - m->currentPoint.y),
                 m->currentPoint.z + f * (target.z - m->currentPoint.z)};
  const Vec3_t z0 = RowOf(m->currentFrame, 2), z1 = RowOf(targetFrame, 2);
  const Vec3_t x0 = RowOf(m->currentFrame, 0), x1 = RowOf(targetFrame, 0);
  Vec3_t z{(1 - f) * z0.x + f * z1.x, (1 - f) * z0.y + f * z1.y, (1 - f) * z0.z + f * z1.z};
  const double zl = std::sqrt(Dot(z, z));
  if (zl > 0) z = Vec3_t{z.x / zl, z.y / zl, z.z / zl};
  Vec3_t x{(1 - f) * x0.x + f * x1.x, (1 - f) * x0.y + f * x1.y, (1 - f) * x0.z + f * x1.z};
  const double xz = Dot(x, z);
  if (std::fabs(xz) > kNear) x = Vec3_t{x.x - xz * z.x, x.y - xz * z.y, x.z - xz * z.z};
  Mat3_t frame;
  const ErrorKind rc = Mat3FromXZAxes(&x, &z, &frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Advance(m, p, frame);
  m->travelled = m->stepLength;
  return ERR_OK;
}

ErrorKind FixedStep(SimMotion_t* m, int32_t* end) {
  Vec3_t p;
  Mat3_t f;
  ErrorKind rc = ERR_OK;
  if (std::fabs(m->travelled - m->stepLength) <= kTolZero) m->travelled = 0;
  if (m->scratchRecord != nullptr) {
    rc = RecordPose(m, m->scratch, m->scratchRecord, &p, &f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (Distance(m->currentPoint, p) > kNear) {
      rc = AdvanceByStep(m, p, f);
      return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
    }
  }
  for (;;) {
    CLSToolOp_t* next = NextStraight(m->scratch, m->scratchRecord);
    while (next == nullptr) {
      CLSToolOp_t* r = NextMotionOrEnd(m, end, &rc);
      if (r == nullptr) return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
      bool ended = false;
      rc = ExpandFixed(m, r, &ended);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (ended) {
        *end = 1;
        m->started = 0;
        return ERR_OK;
      }
      if (r != m->record) ++m->stepCount;
      m->record = r;
      next = FirstStraight(m->scratch);
    }
    m->scratchRecord = next;
    rc = RecordPose(m, m->scratch, next, &p, &f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (Distance(m->currentPoint, p) <= kNear) continue;
    rc = AdvanceByStep(m, p, f);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
}

}  // namespace

// ---- Records ---------------------------------------------------------------------------

int32_t SimIsMotionRecord(const CLSToolOp_t* r) {
  if (r == nullptr) return 0;
  return IsActiveLinear(r) || r->type == CLS_REC_CIRCLE || r->type == CLS_REC_CYCLE ? 1 : 0;
}

CLSToolOp_t* SimFindFirstMotion(const ClsDocument_t* doc, int32_t* kind) {
  return Search(doc, nullptr, kind, [](const CLSToolOp_t* r) { return SimIsMotionRecord(r) != 0; });
}

CLSToolOp_t* SimNextMotion(const ClsDocument_t* doc, const CLSToolOp_t* record, int32_t* kind) {
  if (record == nullptr) return nullptr;
  return Search(doc, record, kind, [](const CLSToolOp_t* r) { return SimIsMotionRecord(r) != 0; });
}

CLSToolOp_t* SimFirstLinearMove(const ClsDocument_t* doc, int32_t* kind) {
  return Search(doc, nullptr, kind, IsActiveLinear);
}

CLSToolOp_t* SimNextLinearMove(const ClsDocument_t* doc, const CLSToolOp_t* record, int32_t* kind) {
  if (record == nullptr) return nullptr;
  return Search(doc, record, kind, IsActiveLinear);
}

CLSToolOp_t* SimFindRotabl(const ClsDocument_t* doc) {
  return Search(doc, nullptr, nullptr, [](const CLSToolOp_t* r) { return r->type == CLS_REC_ROTABL; });
}

// ---- The motion state ---------------------------------------------------------------

ErrorKind SimMotionAlloc(SimMotion_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SimMotion_t* m = static_cast<SimMotion_t*>(std::calloc(1, sizeof(SimMotion_t)));
  if (m == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = ArrayCreate(sizeof(Vec3_t), kPointGrowth, kPointGrowth, &m->points);
  if (rc == ERR_OK) rc = ClsCreate(&m->scratch);
  if (rc != ERR_OK) {
    SimMotionFree(&m);
    return ErrorFail(rc, kSrc);
  }
  m->subSteps = 1;
  SimMotionReset(m);
  *out = m;
  return ERR_OK;
}

ErrorKind SimMotionCreate(Ring_t* operations, Stock_t* stock, SimPeer_t* peer, int32_t subSteps,
                          SimMotion_t** motion) {
  if (motion == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*motion == nullptr) {
    const ErrorKind rc = SimMotionAlloc(motion);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    SimMotionReset(*motion);
  }
  SimMotion_t* m = *motion;
  m->operations = operations;
  m->node = RingFirstNode(operations);
  if (stock != nullptr) {
    if (stock->session == nullptr) {
      ErrorFail(ERR_EMPTY, kSrc);
    } else {
      CutSimResetStamp(stock->session);
      SimAttachSession(m, stock->session);
    }
  }
  if (peer != nullptr) SimAttachPeer(m, peer);
  m->subSteps = subSteps > 1 ? subSteps : 1;
  m->stepCount = 0;
  m->moveCount = 0;
  m->travelled = 0;
  m->stepLength = 0;
  return ERR_OK;
}

void SimMotionFree(SimMotion_t** motion) {
  if (motion == nullptr || *motion == nullptr) return;
  ClsDestroy(&(*motion)->scratch);
  if ((*motion)->points != nullptr) ArrayFree((*motion)->points);
  std::free(*motion);
  *motion = nullptr;
}

void SimMotionReset(SimMotion_t* m) {
  if (m == nullptr) return;
  m->stepCount = 0;
  m->started = 0;
  m->document = nullptr;
  m->record = nullptr;
  m->moveCount = 0;
  m->scratchRecord = nullptr;
  m->previousPoint = m->currentPoint = Vec3_t{0, 0, 0};
  Identity(&m->previousFrame);
  Identity(&m->currentFrame);
  m->travelled = 0;
  m->holeCycle = nullptr;
  if (m->scratch != nullptr) ClsClear(m->scratch);
  if (m->points != nullptr) ArrayClear(m->points);
}

ErrorKind SimAttachSession(SimMotion_t* motion, CutSim_t* session) {
  if (motion == nullptr || session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  motion->stamp = session->stamp;
  motion->session = session;
  session->motion = motion;
  return ERR_OK;
}

ErrorKind SimAttachPeer(SimMotion_t* motion, SimPeer_t* peer) {
  if (motion == nullptr || peer == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  motion->stamp = peer->stamp;
  motion->peer = peer;
  peer->motion = motion;
  return ERR_OK;
}

ErrorKind SimStepModeOn(SimMotion_t* motion, double stepLength) {
  if (motion == nullptr || !std::isfinite(stepLength) || !(stepLength > kSimMinStepLength)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  motion->stepLength = stepLength;
  motion->fixedLength = 1;
  return ERR_OK;
}

void SimStepModeOff(SimMotion_t* motion) {
  if (motion != nullptr) motion->fixedLength = 0;
}

ErrorKind ClSimStep(SimMotion_t* motion, int32_t* end) {
  if (end == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *end = 0;
  if (motion == nullptr || motion->operations == nullptr || motion->node == nullptr) {
    *end = 1;
    return ERR_OK;
  }
  ErrorKind rc;
  if (motion->started == 0) {
    rc = Start(motion, end);
  } else if (motion->fixedLength != 0) {
    rc = FixedStep(motion, end);
  } else {
    rc = RecordStep(motion, end);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// The outline a tool is drawn with, by family; null without one.
const Trace_t* ToolOutline(const Tool_t* tool) {
  if (const MTool_t* m = ToolMillRecord(tool)) return m->profile;
  if (const DTool_t* d = ToolDrillRecord(tool)) return d->profile;
  if (const TTool_t* t = ToolTurnRecord(tool)) return t->polylineProfile;
  if (const CSpecificTool* s = ToolSpecificRecord(tool)) return s->GetProfile();
  return nullptr;
}

// The outline's vertices turned by angle about the local Z axis and placed
// at base in the world axes (rows X, Y, Z).
void TurnedCopy(const Trace_t* outline, const Vec3_t& base, const Mat3_t& axes, double angle,
                std::vector<Vec3_t>* out) {
  out->clear();
  const double c = std::cos(angle), s = std::sin(angle);
  const Vec3_t x = RowOf(axes, 0), y = RowOf(axes, 1), z = RowOf(axes, 2);
  const RingNode_t* n = outline->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const double u = v->x * c - v->y * s, w = v->x * s + v->y * c;
    out->push_back(Vec3_t{base.x + u * x.x + w * y.x + v->z * z.x, base.y + u * x.y + w * y.y + v->z * z.y,
                          base.z + u * x.z + w * y.z + v->z * z.z});
    n = RingNodeNext(n);
  } while (n != outline->nodes);
}

}  // namespace

ErrorKind SimDrawTool(SimMotion_t* motion, int32_t /*a*/, int32_t /*b*/, int32_t /*c*/, int32_t* drawn) {
  if (motion == nullptr || drawn == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *drawn = 0;
  if (motion->started == 0 || motion->record == nullptr || motion->document == nullptr) return ERR_OK;
  *drawn = 1;
  const Mop_t* op = CurrentOp(motion);
  const Trace_t* outline = op != nullptr ? ToolOutline(op->tool) : nullptr;
  if (DisplayHooksGet() == nullptr || outline == nullptr || outline->nodes == nullptr) return ERR_OK;
  CvFrame_t world = ClsWorldFrame(motion->document);
  Vec3_t base{};
  FrameToWorld(&motion->currentPoint, &world, &base);
  // The tool frame's rows in world: the document axes applied to each row.
  world.origin = Vec3_t{0, 0, 0};
  Vec3_t rows[3];
  for (int i = 0; i < 3; ++i) {
    const Vec3_t local = RowOf(motion->currentFrame, i);
    FrameToWorld(&local, &world, &rows[i]);
  }
  const Mat3_t axes{{rows[0].x, rows[0].y, rows[0].z, rows[1].x, rows[1].y, rows[1].z, rows[2].x, rows[2].y,
                     rows[2].z}};
  std::vector<Vec3_t> from, to;
  const double step = kTwoPi / kSimToolDrawSteps;
  for (int i = 0; i < kSimToolDrawSteps; ++i) {
    TurnedCopy(outline, base, axes, i * step, &from);
    TurnedCopy(outline, base, axes, (i + 1) * step, &to);
    for (size_t k = 0; k + 1 < from.size(); ++k) DisplayHookLine(&from[k].x, &from[k + 1].x);
    for (size_t k = 0; k < from.size(); ++k) DisplayHookLine(&from[k].x, &to[k].x);
  }
  return ERR_OK;
}

int32_t SimIsOperationType291(const SimMotion_t* motion) {
  const Mop_t* op = motion != nullptr ? CurrentOp(motion) : nullptr;
  return op != nullptr && op->type == kMopTypeSpun ? 1 : 0;
}

ErrorKind SimCurrentBitCode(const SimMotion_t* motion, int32_t* code) {
  if (code == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *code = 0;
  if (motion == nullptr || motion->record == nullptr) return ERR_OK;
  if (ClsRecordBitCode(motion->record, code)) return ERR_OK;
  *code = 0;
  if (motion->fixedLength == 0) {
    const CLSToolOp_t* next = SimNextMotion(motion->document, motion->record, nullptr);
    if (next != nullptr && !ClsRecordBitCode(next, code)) *code = 0;
  }
  return ERR_OK;
}

ErrorKind SimNextZlevelMarker(SimMotion_t* motion, int32_t* found) {
  if (found == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *found = 0;
  if (motion == nullptr || motion->document == nullptr || motion->record == nullptr) return ERR_OK;
  if (motion->scratchRecord != nullptr && NextStraight(motion->scratch, motion->scratchRecord) != nullptr) {
    return ERR_OK;
  }
  const ClsDocument_t* doc = motion->document;
  for (CLSToolOp_t* r = ClsNext(motion->record); r != doc->records; r = ClsNext(r)) {
    if (SimIsMotionRecord(r) != 0) break;
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) {
      motion->record = r;
      *found = 1;
      break;
    }
  }
  return ERR_OK;
}

int32_t SimFindStartOperation(SimMotion_t* motion, CLSToolOp_t** record, int32_t* kind) {
  if (motion == nullptr || motion->node == nullptr) return 0;
  const RingNode_t* head = RingFirstNode(motion->operations);
  for (RingNode_t* n = motion->node; n != nullptr;) {
    Mop_t* op = OpAt(n);
    if (op != nullptr && op->cl != nullptr) {
      CLSToolOp_t* rotabl = op->type == kMopTypeTableRotation ? SimFindRotabl(op->cl) : nullptr;
      int32_t k = SIM_MOVE_NORMAL;
      CLSToolOp_t* first = rotabl != nullptr ? rotabl : SimFirstLinearMove(op->cl, &k);
      if (first != nullptr) {
        motion->node = n;
        motion->document = op->cl;
        motion->moveKind = rotabl != nullptr ? SIM_MOVE_TRANSFER : k;
        if (rotabl == nullptr) motion->moveCount = ClsCountMoves(op->cl);
        if (record != nullptr) *record = first;
        if (kind != nullptr) *kind = motion->moveKind;
        return 1;
      }
    }
    n = RingNodeNext(n);
    if (n == head) break;
  }
  return 0;
}

int32_t SimOperationChanged(const Mop_t* operation, CutSim_t* session, const SimMotion_t* motion) {
  if (operation != nullptr && (motion == nullptr || motion->node == nullptr || CurrentOp(motion) != operation)) {
    return 1;
  }
  return CutSimZmapChanged(session);
}

// ---- The CL stepper -----------------------------------------------------------------------

struct ClsStepper_t {
  SimMotion_t* motion;
  Mop_t* operation;  // zero-filled, its CL data the caller's document
  Ring_t* ring;      // the one operation
};

ErrorKind ClsStepperCreate(ClsDocument_t* cl, ClsStepper_t** out) {
  if (cl == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kStepperSrc);
  ClsStepper_t* s = static_cast<ClsStepper_t*>(std::calloc(1, sizeof(ClsStepper_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kStepperSrc);
  ErrorKind rc = ERR_OK;
  s->operation = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (s->operation == nullptr) rc = ERR_NO_MEMORY;
  if (rc == ERR_OK) {
    s->operation->cl = cl;
    rc = RingCreate(sizeof(Mop_t*), &s->ring);
  }
  if (rc == ERR_OK) rc = RingAdd(s->ring, &s->operation);
  if (rc == ERR_OK) rc = SimMotionCreate(s->ring, nullptr, nullptr, 1, &s->motion);
  if (rc != ERR_OK) {
    ClsStepperDestroy(&s);
    return ErrorFail(rc, kStepperSrc);
  }
  *out = s;
  return ERR_OK;
}

void ClsStepperDestroy(ClsStepper_t** stepper) {
  if (stepper == nullptr || *stepper == nullptr) return;
  ClsStepper_t* s = *stepper;
  SimMotionFree(&s->motion);
  std::free(s->operation);
  RingDestroy(&s->ring);
  std::free(s);
  *stepper = nullptr;
}

int32_t ClsStepperStep(ClsStepper_t* stepper, Vec3_t* point, int32_t* flag) {
  if (flag != nullptr) *flag = 0;
  if (stepper == nullptr) return 0;
  int32_t end = 0;
  if (ClSimStep(stepper->motion, &end) != ERR_OK || end != 0) return 0;
  if (point != nullptr) *point = stepper->motion->currentPoint;
  return 1;
}

int32_t ClsStepperAdvance(ClsStepper_t* stepper) { return ClsStepperStep(stepper, nullptr, nullptr); }

void ClsStepperReset(ClsStepper_t* stepper) {
  if (stepper != nullptr) SimMotionReset(stepper->motion);
}

SimMotion_t* ClsStepperMotion(ClsStepper_t* stepper) { return stepper != nullptr ? stepper->motion : nullptr; }
