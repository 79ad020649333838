#include "cls/ClsDragKnife.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "base/UStr.h"
#include "base/bslist.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"

namespace {

const char kSrc[] = "src/CLS";

// Chord tolerance of the arc replacement when the tolerance table has none.
constexpr double kDefaultChordTol = 0.001;
// Turns at or below this many degrees go straight on.
constexpr double kStraightTurnDeg = 1e-9;
// Turns above this many degrees swivel clockwise.
constexpr double kHalfTurnDeg = 180.0;


// Unit direction from a to b; false when they are within kTolPoint.
bool Direction(const Vec3_t& a, const Vec3_t& b, Vec3_t* out) {
  const Vec3_t d{b.x - a.x, b.y - a.y, b.z - a.z};
  const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (l <= kTolPoint) return false;
  *out = geo::Scale(d, 1.0 / l);
  return true;
}

double TurnDeg(const Vec3_t& u, const Vec3_t& v) {
  double deg = 0.0;
  VecAngleXYDeg(&u, &v, nullptr, nullptr, &deg);
  return deg;
}

bool IsGoto(const CLSToolOp_t* r) { return r->type == CLS_REC_GOTO && r->payload != nullptr; }
bool IsMarker(const CLSToolOp_t* r, int32_t code) { return r->type == CLS_REC_MARKER && r->marker == code; }
bool IsRetractOrTransfer(const CLSToolOp_t* r) {
  return IsMarker(r, CLS_MK_RETRACT) || IsMarker(r, CLS_MK_TRANSFER);
}

struct Pass {
  CLSToolOp_t* first;
  CLSToolOp_t* last;
};

// The landmarks of one pass.
struct PassMarks {
  CLSToolOp_t* plunge = nullptr;
  CLSToolOp_t* approach = nullptr;  // A; may be missing
  CLSToolOp_t* start = nullptr;     // B
  std::vector<CLSToolOp_t*> run;    // the cut GOTOs between B and E
  CLSToolOp_t* end = nullptr;       // E
  CLSToolOp_t* retract = nullptr;   // F; may be missing
};

// One run of the compensation: the working list of copies, each copy's
// source record, and the document the records come from and go back to.
class Knife {
 public:
  Knife(ClsDocument_t* doc, const ClsKnifeParams_t& p) : doc_(doc), p_(p) {}
  ~Knife() {
    // Whatever is still in the working list goes to the document's pool.
    CLSToolOp_t* r = nullptr;
    while (work_ != nullptr && BsListPopFirstTyped(&work_, &r) == ERR_OK) ClsFreeRecord(doc_, &r);
  }

  ErrorKind Run() {
    ErrorKind rc = CopyRecordsToList();
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const std::vector<Pass> passes = SplitPasses();
    for (const Pass& pass : passes) {
      rc = CompensatePass(pass);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    RebuildFromList();
    return ERR_OK;
  }

 private:
  // ClsCopyRecordsToList.
  ErrorKind CopyRecordsToList() {
    const CLSToolOp_t* r = doc_->records;
    do {
      CLSToolOp_t* copy = nullptr;
      ErrorKind rc = ClsNewRecord(r->type, doc_, &copy);
      if (rc == ERR_OK) {
        rc = ClsCopyRecord(r, copy);
        BsListAppendTyped(copy, &work_);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      source_[copy] = r;
      r = ClsNext(r);
    } while (r != doc_->records);
    return ERR_OK;
  }

  // ClsRebuildFromList: the old records go to the pool, the working list
  // becomes the document's record list.
  void RebuildFromList() {
    ClsClear(doc_);
    doc_->records = work_;
    work_ = nullptr;
  }

  CLSToolOp_t* Tail() const { return ClsPrev(work_); }

  // ClsKnifeSplitPasses.
  std::vector<Pass> SplitPasses() const {
    std::vector<Pass> passes;
    CLSToolOp_t* start = work_;
    for (;;) {
      CLSToolOp_t* end = nullptr;
      int stage = 0;  // 0 looking for CUT, 1 for RETRACT or TRANSFER, 2 for the GOTO
      for (CLSToolOp_t* r = start;; r = ClsNext(r)) {
        if (stage == 0 && IsMarker(r, CLS_MK_CUT))
          stage = 1;
        else if (stage == 1 && IsRetractOrTransfer(r))
          stage = 2;
        else if (stage == 2 && IsGoto(r))
          end = r;
        if (end != nullptr || r == Tail()) break;
      }
      if (end == nullptr) end = Tail();
      passes.push_back(Pass{start, end});
      if (end == Tail()) break;
      start = ClsNext(end);
    }
    return passes;
  }

  // ClsKnifeFindPass. false when the pass has no PLUNGE marker followed by
  // a GOTO.
  static bool FindPass(const Pass& pass, PassMarks* m) {
    CLSToolOp_t* lastGoto = nullptr;
    CLSToolOp_t* r = pass.first;
    for (;; r = ClsNext(r)) {
      if (IsMarker(r, CLS_MK_PLUNGE)) {
        m->plunge = r;
        m->approach = lastGoto;
        break;
      }
      if (IsGoto(r)) lastGoto = r;
      if (r == pass.last) return false;
    }
    for (; r != pass.last && m->start == nullptr;) {
      r = ClsNext(r);
      if (IsGoto(r)) m->start = r;
    }
    if (m->start == nullptr) return false;
    while (r != pass.last) {
      r = ClsNext(r);
      if (IsRetractOrTransfer(r)) break;
      if (IsGoto(r)) m->run.push_back(r);
    }
    if (!m->run.empty()) {
      m->end = m->run.back();
      m->run.pop_back();
    }
    while (r != pass.last && m->retract == nullptr) {
      r = ClsNext(r);
      if (IsGoto(r)) m->retract = r;
    }
    return true;
  }

  const Vec3_t& SourcePoint(const CLSToolOp_t* copy) const { return *ClsMovePoint(source_.at(copy)); }
  static void MoveBy(CLSToolOp_t* r, const Vec3_t& delta) {
    Vec3_t* p = static_cast<Vec3_t*>(r->payload);
    *p = geo::Add(*p, delta);
  }

  // Links a detached record before the anchor of the working list.
  void LinkBefore(CLSToolOp_t* record, CLSToolOp_t* anchor) {
    BsListNode_t* before = ClsPrev(anchor);
    BsListInsertAfter(record, &before);
    if (anchor == work_) work_ = record;
  }

  // ClsKnifeCompensatePass.
  ErrorKind CompensatePass(const Pass& pass) {
    PassMarks m;
    if (!FindPass(pass, &m) || m.run.empty()) return ERR_OK;
    const double o = p_.offset;
    const Vec3_t& b = SourcePoint(m.start);
    Vec3_t d{};
    bool found = false;
    for (const CLSToolOp_t* g : m.run)
      if ((found = Direction(b, SourcePoint(g), &d))) break;
    if (!found && !Direction(b, SourcePoint(m.end), &d)) return ERR_OK;  // a cut without length

    const Vec3_t shift = geo::Scale(d, o);
    CLSToolOp_t* blade = nullptr;
    ErrorKind rc = ClsAddBladeAngle(&shift, doc_, &blade);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    LinkBefore(blade, m.approach != nullptr ? m.approach : m.plunge);
    if (m.approach != nullptr) MoveBy(m.approach, shift);
    MoveBy(m.start, shift);

    Vec3_t in = d;
    for (size_t i = 0; i < m.run.size(); ++i) {
      CLSToolOp_t* g = m.run[i];
      const CLSToolOp_t* next = i + 1 < m.run.size() ? m.run[i + 1] : m.end;
      Vec3_t out = in;
      Direction(SourcePoint(g), SourcePoint(next), &out);
      rc = Corner(g, in, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      in = out;
    }
    const Vec3_t last = geo::Scale(in, o);
    MoveBy(m.end, last);
    if (m.retract != nullptr) MoveBy(m.retract, last);
    return ERR_OK;
  }

  // ClsKnifeCorner: the vertex G with source point P between the incoming
  // direction u and the outgoing direction v.
  ErrorKind Corner(CLSToolOp_t* g, const Vec3_t& u, const Vec3_t& v) {
    const Vec3_t P = SourcePoint(g);
    const double o = p_.offset;
    // The swivel arcs are circles of the offset's size whatever its sign.
    const double radius = std::fabs(o);
    const double b = TurnDeg(u, v);
    *static_cast<Vec3_t*>(g->payload) = geo::Add(P, geo::Scale(u, o));
    const Vec3_t axis{0.0, 0.0, b <= kHalfTurnDeg ? 1.0 : -1.0};
    const Vec3_t after = geo::Add(P, geo::Scale(v, o));
    CLSToolOp_t* cur = g;
    ErrorKind rc = ERR_OK;
    if (b > p_.swivelLimit) {
      const Vec3_t up{P.x + o * u.x, P.y + o * u.y, p_.clearanceZ};
      const Vec3_t centre{P.x, P.y, p_.clearanceZ};
      const Vec3_t over{P.x + o * v.x, P.y + o * v.y, p_.clearanceZ};
      rc = ClsInsertMarker(CLS_MK_RETRACT, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertGoto(&up, nullptr, doc_, &cur);
      if (rc == ERR_OK) rc = ClsAddCircleCentre(&centre, &axis, radius, doc_, &cur);
      if (rc == ERR_OK) rc = ClsAddBladeAngle(&v, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertMarker(CLS_MK_TRANSFER, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertGoto(&over, nullptr, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertMarker(CLS_MK_PLUNGE, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertGoto(&after, nullptr, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertMarker(CLS_MK_CUT, doc_, &cur);
    } else if (b > kStraightTurnDeg) {
      rc = ClsAddCircleCentre(&P, &axis, radius, doc_, &cur);
      if (rc == ERR_OK) rc = ClsAddBladeAngle(&v, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertMarker(CLS_MK_CUT, doc_, &cur);
      if (rc == ERR_OK) rc = ClsInsertGoto(&after, nullptr, doc_, &cur);
    }
    return rc;
  }

  ClsDocument_t* doc_;
  const ClsKnifeParams_t p_;
  CLSToolOp_t* work_ = nullptr;
  std::unordered_map<const CLSToolOp_t*, const CLSToolOp_t*> source_;
};

}  // namespace

ErrorKind ClsAddBladeAngle(const Vec3_t* direction, ClsDocument_t* doc, CLSToolOp_t** record) {
  if (direction == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = ClsNewRecord(CLS_REC_ROTAXIS, doc, &r);
  if (rc != ERR_OK) {
    // The record may come without payload; it is not worth keeping.
    ClsFreeRecordAndNode(&r);
    return ErrorFail(rc, kSrc);
  }
  ClsRotAxis_t* a = static_cast<ClsRotAxis_t*>(r->payload);
  const Vec3_t x{1.0, 0.0, 0.0};
  VecAngleXYDeg(&x, direction, nullptr, nullptr, &a->primaryAngle);
  a->secondary = 1;
  UStrCopyBounded(a->primaryDirection, kClsShortWordCapacity, u"CCLW");
  a->secondaryAngle = 0.0;
  UStrCopyBounded(a->secondaryDirection, kClsShortWordCapacity, u"CCLW");
  a->status = 0;
  if (record == nullptr) {
    rc = ClsAppendRecord(doc, r);
    if (rc != ERR_OK) {
      ClsFreeRecord(doc, &r);
      return ErrorFail(rc, kSrc);
    }
  } else if (*record == nullptr) {
    *record = r;
  } else {
    BsListNode_t* anchor = *record;
    BsListInsertAfter(r, &anchor);
    *record = r;
  }
  return ERR_OK;
}

ErrorKind ClsKnifeCompensate(ClsDocument_t* doc, const ClsKnifeParams_t* params) {
  if (doc == nullptr || doc->records == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (params == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(std::fabs(params->offset) > kTolPoint)) return ERR_OK;
  double tol = 0.0;
  if (TolGet(TOL_SLOT_CHORD, &tol) != ERR_OK || !(tol > 0.0)) tol = kDefaultChordTol;
  ErrorKind rc = ClsLinearizeArcsEx(tol, &doc, 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (doc->records == nullptr) return ERR_OK;
  Knife knife(doc, *params);
  rc = knife.Run();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
