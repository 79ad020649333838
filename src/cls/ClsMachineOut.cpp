/*
 * Turns the records of a CL document into the controller's text statements on a stream. The
 * writers each build a ClsTextOut over the stream and a CommandWriter on top of it, and end in
 * Finish, where a failed write becomes the returned error. An ordinary operation goes through
 * OperationCommands, which walks the circular record list once and keeps the last position, the
 * table angle and a pending exit from a hole. A rotary set-up operation goes through
 * WriteRotaryTable instead. The last feed and spindle speed belong to the caller, so a repeated
 * value can be left out across operations.
 */
#include "cls/ClsMachineOut.h"

#include <algorithm>
#include <cmath>

#include "base/cv.h"
#include "base/tol.h"
#include "base/vec.h"
#include "cls/ClsCycles.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTextOut.h"
#include "cls/ClsToolData.h"

namespace {

const char kSrc[] = "src/ClsMachineOut";

// The rotary-table set-up operation.
constexpr int32_t kTypeRotarySetup = 101;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kMmPerInch = 25.4;
constexpr double kSecondsPerMinute = 60.0;
// Rotary speed statements written before the first table angle.
const char kRotarySpeedMetric[] = "V85\n";
const char kRotarySpeedInch[] = "V200\n";

// Upper speeds of classes 0 to 14; faster spindles are class 15.
constexpr double kSpindleClassTop[] = {3000, 3600, 4700, 5200, 5800, 6400, 7000, 7500,
                                       7800, 8400, 9000, 9600, 10200, 10800, 11400};

// The integer part of a value as C's conversion gives it, saturated at the
// int range (and 0 for not-a-number) instead of undefined.
int32_t IntPart(double v) {
  // Not-a-number compares false with both bounds below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// A coordinate in the controller's units: the nearest whole unit (a value
// computed as 92.99999... is 93, not 92), saturated at the int range and 0
// for not-a-number.
int32_t Units(double v) {
  if (std::isnan(v)) return 0;
  // Halves round away from zero: 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3.
  return IntPart(v < 0.0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

bool IsCommand(const CLSToolOp_t* r, const char16_t* major, const char16_t* minor) {
  if (r->type != CLS_REC_COMMAND) return false;
  const auto* c = static_cast<const ClsCommand_t*>(r->payload);
  auto same = [](const char16_t* a, const char16_t* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at the end of a, so the units are equal here only
    // if both strings ended together: "CYCL" against "CYCLE" compares 0 with E and fails.
    return *a == *b;
  };
  return same(c->major, major) && same(c->minor, minor);
}

// The end of a hole list: the CYCLE/OFF statement, as a command or as the
// cycle record of code 0 that the text reader makes of it.
bool IsCycleOff(const CLSToolOp_t* r) {
  if (IsCommand(r, u"CYCLE", u"OFF")) return true;
  return r->type == CLS_REC_CYCLE && static_cast<const ClsCycle_t*>(r->payload)->code == CLS_CYCLE_OFF;
}

// The sign carries the sense of rotation: an absolute 30 flagged clockwise gives -30.
double RotablAngle(const ClsRotabl_t* r) {
  const double a = r->absolute != 0 ? r->angle : 0.0;
  return r->clockwise != 0 ? -a : a;
}

// Formats single statements and keeps no position or feed of its own. It holds the ClsTextOut by
// reference, so that object must outlive it. The scale applies to coordinates only, not to feeds.
class CommandWriter {
 public:
  CommandWriter(ClsTextOut& o, int32_t metric, double scale) : o_(o), metric_(metric), scale_(scale) {}

  // The value is cut, not rounded: a metric feed of 1510 gives 25.17 and is written as V25;F25, an
  // inch feed of 60 gives 25.4 and also 25. Lines inside a cycle end without the semicolon.
  void Feed(double feed, bool inCycle) {
    const int32_t v = IntPart(metric_ != 0 ? feed / kSecondsPerMinute : feed * kMmPerInch / kSecondsPerMinute);
    o_.Text("V").Int(v).Text(";F").Int(v).Text(inCycle ? "\n" : ";\n");
  }
  // The leading Z belongs to the statement and is not the height: three numbers follow in the
  // order x, y, z. With scale 40 the point (1.5, 2, -0.25) becomes Z60,80,-10.
  void Move(double x, double y, double z, bool inCycle) {
    o_.Char('Z').Int(Units(x * scale_)).Char(',').Int(Units(y * scale_)).Char(',').Int(Units(z * scale_));
    o_.Text(inCycle ? "\n" : ";\n");
  }
  void SetupPosition(const Vec3_t& p) {
    o_.Text("!ZEX").Int(Units(p.x * scale_)).Char('Y').Int(Units(p.y * scale_));
    o_.Char('Z').Int(Units(p.z * scale_)).Text(";\n");
  }
  // Axis 0 is written as A, any other value as B. With close set, a second statement sends the
  // other linear axis to 0: Y for A, X for B.
  void TableAngle(int32_t axis, double degrees, bool close) {
    o_.Text(axis == 0 ? "!ZE A" : "!ZE B").Num(degrees, 3).Text(";\n");
    if (close) o_.Text(axis == 0 ? "!ZEY0;\n" : "!ZEX0;\n");
  }
  int32_t Scaled(double v) const { return Units(v * scale_); }
  ClsTextOut& Out() { return o_; }
  int32_t Metric() const { return metric_; }

 private:
  ClsTextOut& o_;
  int32_t metric_;
  double scale_;
};

void WriteRotaryTable(CommandWriter& w, const ClsDocument_t* doc) {
  const CLSToolOp_t* first = ClsFirstMove(doc);
  if (first != nullptr) {
    w.Out().Text("!ZM0;\n");
    Vec3_t p = {0, 0, 0};
    // A first move that is not a GOTO leaves the set-up position at the origin.
    if (first->type == CLS_REC_GOTO) p = static_cast<const ClsGoto_t*>(first->payload)->point;
    w.SetupPosition(p);
  }
  const CLSToolOp_t* r = doc->records;
  // The list is circular, so the head is compared after each step; testing it first would end the
  // walk before the first record.
  if (r != nullptr) do {
      if (r->type == CLS_REC_ROTABL) {
        const auto* t = static_cast<const ClsRotabl_t*>(r->payload);
        w.TableAngle(t->axis, RotablAngle(t), true);
      }
      r = ClsNext(r);
    } while (r != doc->records);
}

// The walk over the records of one operation.
class OperationCommands {
 public:
  // All pointers are borrowed. feeds and machine may be null, but lastFeed is read without a test,
  // so the caller must have checked it.
  OperationCommands(CommandWriter& w, const ClsDocument_t* doc, const ToolFeedsSpeeds_t* feeds, double* lastFeed,
                    const Machine_t* machine)
      : w_(w), doc_(doc), feeds_(feeds), lastFeed_(lastFeed), m_(machine) {}

  void Run() {
    if (feeds_ != nullptr) {
      // The percentage becomes a factor between 0.001 and 1 with its sign dropped: 50 gives 0.5,
      // 150 gives 1 and 0 gives 0.001, so a reduced cut feed never becomes zero through the
      // factor.
      const double f = std::fabs(feeds_->feedFactorPercent) / 100.0;
      factor_ = f > 1.0 ? 1.0 : f < 0.001 ? 0.001 : f;
    }
    const CLSToolOp_t* r = doc_->records;
    if (r == nullptr) return;
    do {
      // Record may consume a whole hole list, so the walk must continue from the record it returns
      // and not simply from the next one.
      r = Record(r);
    } while (r != doc_->records && !w_.Out().Failed());
  }

 private:
  // Writes the record and returns the next one to write (the head of the
  // list when the walk is over).
  const CLSToolOp_t* Record(const CLSToolOp_t* r);
  const CLSToolOp_t* Cycle(const CLSToolOp_t* r);
  void Marker(int32_t marker);
  void LeaveHole(const Vec3_t& next);
  void ToolAxisMove(const ClsGotoAxis_t* g);
  void MultiAxisMove(const ClsGotoMultiAxis_t* g);

  // The integer parts are compared before the conversion to controller units. Going from 100.2 to
  // 100.9 writes nothing, while 1500 to 1510 in a metric part writes V25 again.
  void FeedIfChanged(double feed, bool inCycle) {
    if (IntPart(feed) == IntPart(*lastFeed_)) return;
    w_.Feed(feed, inCycle);
    *lastFeed_ = feed;
  }

  CommandWriter& w_;
  const ClsDocument_t* doc_;
  const ToolFeedsSpeeds_t* feeds_;
  double* lastFeed_;
  const Machine_t* m_;
  double factor_ = 1.0;
  // The last position in document coordinates. Cycle crosses to its first hole at this height, and
  // LeaveHole takes it as the point above the last hole.
  Vec3_t last_ = {0, 0, 0};
  // Set after a hole list: the tool stands at the last hole's R plane.
  bool leavingHole_ = false;
  // Shared by ToolAxisMove and MultiAxisMove, so the opening pair of statements appears once per
  // operation whichever kind comes first.
  bool firstRotaryMove_ = true;
  bool rotaryWritten_ = false;
  // In radians, and it may be negative once the angle has been carried across the wrap.
  double lastAngle_ = 0.0;
};

const CLSToolOp_t* OperationCommands::Record(const CLSToolOp_t* r) {
  // Only a GOTO passes through LeaveHole. Another linear move drops the pending exit, so that a
  // later GOTO does not rise over a hole the tool has already left.
  if (ClsIsLinearType(r->type) && r->type != CLS_REC_GOTO) leavingHole_ = false;
  switch (r->type) {
    case CLS_REC_FEDRAT: {
      const double value = static_cast<const ClsFedrat_t*>(r->payload)->value;
      if (IntPart(value) != IntPart(*lastFeed_)) {
        w_.Feed(value, false);
        *lastFeed_ = IntPart(value);
      }
      break;
    }
    case CLS_REC_GOTO: {
      const Vec3_t& p = static_cast<const ClsGoto_t*>(r->payload)->point;
      // This must come before last_ is overwritten, because LeaveHole reads the hole's position
      // from it.
      if (leavingHole_) LeaveHole(p);
      w_.Move(p.x, p.y, p.z, false);
      last_ = p;
      break;
    }
    case CLS_REC_CYCLE:
      // CYCLE/OFF ends a hole list and has nothing of its own to write.
      if (static_cast<const ClsCycle_t*>(r->payload)->code != CLS_CYCLE_OFF) return Cycle(r);
      break;
    case CLS_REC_MARKER: Marker(r->marker); break;
    case CLS_REC_ROTABL: {
      const auto* t = static_cast<const ClsRotabl_t*>(r->payload);
      if (!rotaryWritten_) w_.Out().Text(w_.Metric() != 0 ? kRotarySpeedMetric : kRotarySpeedInch);
      rotaryWritten_ = true;
      w_.TableAngle(t->axis, RotablAngle(t), false);
      break;
    }
    case CLS_REC_GOTO_AXIS:
      // Without a machine last_ also stays at the previous position.
      if (m_ != nullptr) ToolAxisMove(static_cast<const ClsGotoAxis_t*>(r->payload));
      break;
    case CLS_REC_GOTO_MULTIAXIS: MultiAxisMove(static_cast<const ClsGotoMultiAxis_t*>(r->payload)); break;
    default: break;
  }
  return ClsNext(r);
}

// Drills each position up to CYCLE/OFF or the end of the list and returns the record to go on
// with. With a point at z 0, clearance 2 and depth 10 the tool goes to 2, down to -10 and back to
// 2.
const CLSToolOp_t* OperationCommands::Cycle(const CLSToolOp_t* cycle) {
  const auto* c = static_cast<const ClsCycle_t*>(cycle->payload);
  const double transfer = feeds_ != nullptr ? feeds_->transferFeed : -1.0;
  const double cut = feeds_ != nullptr ? feeds_->cutFeed : -1.0;
  const CLSToolOp_t* resume = ClsNext(cycle);
  bool drilled = false;
  for (const CLSToolOp_t* r = ClsNext(cycle); r != doc_->records; r = ClsNext(r)) {
    if (IsCycleOff(r)) {
      // A list without a hole leaves the flag clear, since there is no R plane to rise from.
      leavingHole_ = drilled;
      return ClsNext(r);
    }
    // Other records between the holes are passed over without being written.
    if (r->type != CLS_REC_GOTO && r->type != CLS_REC_GOTO_AXIS) continue;
    const Vec3_t p = *ClsMovePoint(r);
    // The previous hole left the cut feed in lastFeed_, so the transfer feed is written again for
    // the next hole when the integer parts differ.
    FeedIfChanged(transfer, true);
    // The crossing is made at the current height before the tool goes to the R plane; a hole
    // directly below needs no crossing.
    if (std::fabs(p.x - last_.x) > kTolPoint || std::fabs(p.y - last_.y) > kTolPoint)
      w_.Move(p.x, p.y, last_.z, true);
    w_.Move(p.x, p.y, p.z + c->clearance, true);
    // Written for every hole without comparing, and it holds for both the plunge and the way back
    // up.
    w_.Feed(cut, true);
    *lastFeed_ = cut;
    w_.Move(p.x, p.y, p.z - c->depth, true);
    w_.Move(p.x, p.y, p.z + c->clearance, true);
    // Standing at this R plane sets the height at which the tool crosses to the next hole.
    last_ = {p.x, p.y, p.z + c->clearance};
    drilled = true;
    // Without a CYCLE/OFF the walk goes on after the last hole: its
    // positions are not moves of their own.
    resume = ClsNext(r);
  }
  leavingHole_ = drilled;
  return resume;
}

// The first move after a hole list: the tool goes straight up over the last
// hole to the higher of its R plane and the move's end, crosses at that
// height and comes down, rather than cutting a corner from the R plane.
void OperationCommands::LeaveHole(const Vec3_t& next) {
  leavingHole_ = false;
  // A purely vertical move cuts no corner, so the GOTO alone is enough.
  if (std::fabs(next.x - last_.x) <= kTolPoint && std::fabs(next.y - last_.y) <= kTolPoint) return;
  // From an R plane of 2 to a move ending at 5, the tool rises to 5 and the GOTO itself crosses.
  // To a move ending at -1 it crosses at 2 and the GOTO brings it down.
  const double z = std::max(last_.z, next.z);
  if (z > last_.z + kTolPoint) w_.Move(last_.x, last_.y, z, false);
  if (z > next.z + kTolPoint) w_.Move(next.x, next.y, z, false);
}

void OperationCommands::Marker(int32_t marker) {
  const int32_t k = ClsMoveKindFromMarker(marker);
  if (feeds_ == nullptr || k == CLS_MOVE_NONE) return;
  // The cutting kinds without a case of their own keep this feed.
  double feed = feeds_->cutFeed;
  switch (k) {
    case CLS_MOVE_ENGAGE: feed = feeds_->engageFeed; break;
    case CLS_MOVE_TRANSFER:
      // A transfer without a positive feed of its own, or one flagged rapid, takes the plunge
      // feed.
      feed = feeds_->transferFeed > kTolZero && feeds_->rapidTransfer == 0 ? feeds_->transferFeed
                                                                           : feeds_->plungeFeed;
      break;
    case CLS_MOVE_PLUNGE: feed = feeds_->plungeFeed; break;
    case CLS_MOVE_RETRACT: feed = feeds_->retractFeed; break;
    case CLS_MOVE_APPROACH: feed = feeds_->approachFeed; break;
    case CLS_MOVE_DEPART: feed = feeds_->departFeed; break;
    case CLS_MOVE_FEEDFACTOR_CUT: feed = factor_ * feeds_->cutFeed; break;
    default: break;
  }
  FeedIfChanged(feed, false);
}

// Brings point and tool axis into world coordinates, measures the tilt from +Z about the machine's
// first axis, and writes X, a height and the angle A.
void OperationCommands::ToolAxisMove(const ClsGotoAxis_t* g) {
  Vec3_t p;
  const CvFrame_t frame = {doc_->origin, doc_->axes};
  FrameToWorld(&g->point, &frame, &p);
  const Mat3_t& m = doc_->axes;
  // A direction is only rotated, so the frame's origin stays out. The rows of the matrix are the
  // frame's axes: a local (0, 0, 1) gives elements 6 to 8.
  const Vec3_t axis = {g->axis.x * m.m[0] + g->axis.y * m.m[3] + g->axis.z * m.m[6],
                       g->axis.x * m.m[1] + g->axis.y * m.m[4] + g->axis.z * m.m[7],
                       g->axis.x * m.m[2] + g->axis.y * m.m[5] + g->axis.z * m.m[8]};
  const Vec3_t up = {0, 0, 1};
  double between = 0;
  VecAngleBetween(&up, &axis, &m_->axis1Direction, &between);
  double a = kTwoPi - between;
  // No tilt gives a full turn here; folding it to 0 leaves the code below a single zero to place.
  if (std::fabs(a - kTwoPi) <= kTolPoint) a = 0;
  // The angle continues the last one across the wrap, as the table turns.
  const double L = lastAngle_;
  // Zero and a full turn are the same position, so the one nearer the last angle is taken: after
  // 350 degrees it is 360, after -350 it is -360.
  if (std::fabs(a) <= kTolPoint) {
    if (L > kPi)
      a = kTwoPi;
    else if (L < 0 && std::fabs(L) > kPi)
      a = -kTwoPi;
  } else if (std::fabs(L - a) > kPi && ((a >= kPi && a <= kTwoPi && L < kPi) || (a >= 0 && a <= kPi && L <= 0))) {
    // Takes the short way round: after 10 degrees, 350 becomes -10; after -350, 5 becomes -355.
    a -= kTwoPi;
  }
  lastAngle_ = a;
  const Vec3_t& centre = m_->axis1Centre;
  const Vec3_t along = {centre.x + m_->axis1Direction.x, centre.y + m_->axis1Direction.y,
                        centre.z + m_->axis1Direction.z};
  Vec3_t foot;
  double t = 0, dist = 0;
  CvProjectOnLine3D(&p, &centre, &along, &foot, &t, &dist);
  // The height is the point's distance from the rotary axis added to the axis centre's z: 25 away
  // from a centre at 100 gives 125.
  const double h = dist + centre.z;
  ClsTextOut& o = w_.Out();
  // The first move turns the table alone, then positions with Y on the axis centre. Later moves
  // leave Y out, as it does not change.
  if (firstRotaryMove_) {
    o.Text("!ZE ").Char('A').Num(a * kRadToDeg, 1).Text(";\n");
    o.Text("!ZE ").Char('X').Int(w_.Scaled(p.x)).Text(" Y").Int(w_.Scaled(centre.y)).Text(" Z");
    o.Int(w_.Scaled(h)).Text(";\n");
    firstRotaryMove_ = false;
  }
  o.Text("!ZE ").Char('X').Int(w_.Scaled(p.x)).Text(" Z").Int(w_.Scaled(h)).Text(" A").Num(a * kRadToDeg, 1);
  o.Text(";\n");
  // The untransformed point is kept, because GOTO and hole positions are compared with it in
  // document coordinates.
  last_ = g->point;
}

// Writes a position and angle already solved in the record, so it needs no machine and leaves
// lastAngle_ alone.
void OperationCommands::MultiAxisMove(const ClsGotoMultiAxis_t* g) {
  ClsTextOut& o = w_.Out();
  const Vec3_t& p = g->solvedPoint;
  const double degrees = g->angle1 * kRadToDeg;
  if (firstRotaryMove_) {
    o.Text("!ZE ").Char('A').Num(degrees, 1).Text(";\n");
    o.Text("!ZE ").Char('X').Int(w_.Scaled(p.x)).Text(" Y").Int(w_.Scaled(p.y)).Text(" Z").Int(w_.Scaled(p.z));
    o.Text(";\n");
    firstRotaryMove_ = false;
  }
  o.Text("!ZE ").Char('X').Int(w_.Scaled(p.x)).Text(" Y").Int(w_.Scaled(p.y)).Text(" Z").Int(w_.Scaled(p.z));
  o.Text(" A").Num(degrees, 1).Text(";\n");
  last_ = g->point;
}

// Write failures are collected by the ClsTextOut, so the statement writers need no checks of their
// own.
ErrorKind Finish(ClsTextOut& out) {
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

int32_t ClsSpindleClass(double speed) {
  const double s = std::fabs(speed);
  int32_t c = 0;
  for (double top : kSpindleClassTop) {
    // The tops are inclusive: 3000 is class 0 and 3001 class 1. A speed above 11400 leaves the
    // loop with the table's length, 15.
    if (s <= top) return c;
    ++c;
  }
  return c;
}

ErrorKind ClsWriteMachineCommands(int32_t newTool, const Mop_t* mop, const Tool_t* tool, const ClsDocument_t* doc,
                                  int32_t metric, double scale, const ToolFeedsSpeeds_t* feeds, double* lastFeed,
                                  double* lastSpindle, const Machine_t* machine, FILE* file) {
  // Having nothing to write counts as success and is decided before the feed and spindle pointers
  // are checked.
  if (mop == nullptr || doc == nullptr || file == nullptr) return ERR_OK;
  if (lastFeed == nullptr || lastSpindle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsTextOut out(file);
  CommandWriter w(out, metric, scale);
  if (feeds != nullptr && IntPart(feeds->spindleSpeed) != IntPart(*lastSpindle)) {
    out.Text("!RC").Int(ClsSpindleClass(feeds->spindleSpeed)).Text(";\n");
    *lastSpindle = feeds->spindleSpeed;
  }
  // Comes after the spindle statement but before the tool statement, so a rotary set-up can write
  // the former and not the latter.
  if (mop->type == kTypeRotarySetup) {
    WriteRotaryTable(w, doc);
    return Finish(out);
  }
  ClsToolValues_t values;
  if (newTool != 0 && tool != nullptr && ClsGetToolValues(tool, &values) == ERR_OK)
    out.Char('J').Int(values.toolNumber).Text(";\n");
  // A new walker for each operation starts position, angle and one-time statements afresh; only
  // the feed carries over.
  OperationCommands(w, doc, feeds, lastFeed, machine).Run();
  return Finish(out);
}

ErrorKind ClsWriteMachineSetup(const Machine_t* machine, const MopGroup_t* setup, double scale,
                               int32_t moveToToolChange, FILE* file) {
  if (machine == nullptr || setup == nullptr || file == nullptr || setup->setupType != 1) return ERR_OK;
  ClsTextOut out(file);
  // The metric flag has no effect here, since no feed or rotary speed is written.
  CommandWriter w(out, 0, scale);
  out.Text("!ZM0;\n");
  // A tool-change point at the origin counts as not set.
  if (moveToToolChange != 0 && !VecIsZero(&machine->toolChangePoint)) w.SetupPosition(machine->toolChangePoint);
  double angle = setup->autoAngle != 0 ? 0.0 : setup->angle;
  if (setup->rotaryDirection != 0) angle = -angle;
  const int32_t axis = std::fabs(machine->axis1Direction.x - 1.0) <= kTolPoint ? 0 : 1;
  w.TableAngle(axis, angle, true);
  return Finish(out);
}

ErrorKind ClsWriteRotaryTableCommands(const Mop_t* mop, const ClsDocument_t* doc, double scale, FILE* file) {
  // The type is tested here as well, so a caller may pass any operation.
  if (mop == nullptr || doc == nullptr || file == nullptr || mop->type != kTypeRotarySetup) return ERR_OK;
  ClsTextOut out(file);
  CommandWriter w(out, 0, scale);
  WriteRotaryTable(w, doc);
  return Finish(out);
}
