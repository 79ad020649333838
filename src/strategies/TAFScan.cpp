// Double contacts: records, detectors and probe callbacks.
#include "strategies/TAFScan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/cv.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "buffers/SbuffTrace.h"
#include "buffers/TAF.h"
#include "position/Proj.h"
#include "position/TposCont.h"
#include "tools/Tool.h"
#include "tools/mtoolShape.h"

namespace {

const char kSrc[] = "src/TAFScan";

using geo::Cross;
using geo::Dot;
using geo::Len;
using geo::Sub;

const TposResult_t* ScanPositionAt(const Array_t* positions, int i) {
  return static_cast<const TposResult_t*>(ArrayAt(positions, i));
}

bool ScanFinite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Detectors turn away a bracket when either of its inner positions carries this flag; the outer
// positions of the window are not tested for it.
bool ScanShank(const TposResult_t* p) { return (p->flags & TPOS_F_SHANK) != 0; }

// Half the sum of the two tolerances is the length J from which the detectors and the probe runs
// take their thresholds. An inside tolerance of 0.01 and an outside tolerance of 0.03 give J =
// 0.02.
double ScanMeanTolerance(const ProjSetup_t* setup) { return (setup->insideTol + setup->outsideTol) / 2.0; }

int ScanContactCount(const Array_t* contacts) { return contacts == nullptr ? 0 : ArrayCount(contacts); }

// Records are copied out of the array and back, so a change to the local copy has no effect until
// ScanSet writes it. This also allows elements longer than ContactPoint_t.
void ScanGet(const Array_t* contacts, int k, ContactPoint_t* out) { TafScanPointRead(ArrayAt(contacts, k), out); }

void ScanSet(Array_t* contacts, int k, const ContactPoint_t* p) { TafScanPointWrite(p, ArrayAt(contacts, k)); }

// Appends the record, the tail of a longer element zeroed.
ErrorKind ScanAppendContact(Array_t* contacts, const ContactPoint_t* p) {
  void* slot = nullptr;
  const ErrorKind rc = ArrayAddSlots(contacts, 1, &slot);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The whole element is cleared, not just the record part, because ScanCompactFrom later moves
  // elements by their full size, tail included.
  std::memset(slot, 0, static_cast<size_t>(contacts->elemSize));
  TafScanPointWrite(p, slot);
  return ERR_OK;
}

// A copy of the record after node (appended when node is null), in a
// payload of the ring's size whose tail is zeroed.
ErrorKind ScanRingPut(Ring_t* ring, RingNode_t* node, const ContactPoint_t* p) {
  // The record is written into a buffer of the ring's payload size, so a smaller payload would be
  // overrun.
  if (ring == nullptr || ring->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<unsigned char> payload(static_cast<size_t>(ring->payloadSize), 0);
  TafScanPointWrite(p, payload.data());
  const ErrorKind rc = node == nullptr ? RingAdd(ring, payload.data()) : RingInsertAfter(node, ring, payload.data());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Two neighbouring positions that bracket a contact jump closer than the
// distance. The walk marks its brackets STEP_BEFORE and STEP_AFTER, but a
// bracket that starts at a position it has already emitted keeps that
// position's status: the STEP_AFTER then follows a position of any status,
// which stands for the bracket's start.
bool ScanBracket(const TposResult_t* a, const TposResult_t* b, double distance) {
  if (ProjPositionsNearPair(a, b, distance) != 0) return true;
  // A pair that begins with STEP_BEFORE already had its verdict from the call above. What is left
  // here is a STEP_AFTER behind a position whose own status was kept.
  if (b->status != TPOS_STATUS_STEP_AFTER || a->status == TPOS_STATUS_STEP_BEFORE) return false;
  const Vec3_t d = Sub(b->pathPoint, a->pathPoint);
  // The gap is measured in 3D between the path points, not the tool points: at a contact jump the
  // tool points may differ in height while the path has hardly advanced.
  return Len(d) < distance;
}

// A record at the tool point with contact A and normal A from position a,
// contact B and normal B from position b.
ContactPoint_t ScanRecord(const Vec3_t& tool, const TposResult_t* a, const TposResult_t* b) {
  ContactPoint_t c{};
  c.x = tool.x;
  c.y = tool.y;
  c.z = tool.z;
  c.contactA = a->contactPoint;
  c.normalA = a->contactNormal;
  c.contactB = b->contactPoint;
  c.normalB = b->contactNormal;
  return c;
}

// The context's own contact array and the tool are not part of this test. Callers that use them
// check them separately, since detection may also write into an array passed by the caller.
bool ScanContextReady(const TafScanContext_t* context) {
  return context != nullptr && context->projection != nullptr && context->projection->setup != nullptr &&
         context->positions != nullptr;
}

// Longer elements are allowed because the record occupies their leading bytes.
bool ScanContactsUsable(const Array_t* contacts) {
  return contacts != nullptr && contacts->elemSize >= static_cast<int32_t>(sizeof(ContactPoint_t));
}

// The point at distance along the tool path from position s (at point
// start) towards index 0 (step -1) or the last index (step +1), walking
// usable positions only: the path ends where the row or its usable run does.
Vec3_t ScanArmPoint(const Array_t* positions, int s, int step, double length) {
  const int count = ArrayCount(positions);
  Vec3_t cur = ScanPositionAt(positions, s)->toolPosition;
  double sum = 0.0;
  for (int k = s + step; k >= 0 && k < count; k += step) {
    const TposResult_t* p = ScanPositionAt(positions, k);
    // An unusable position ends the arm instead of being skipped, so an arm does not bridge a gap
    // in the tool path. The arm is then shorter than asked, or has no length at all.
    if (!TafScanPositionUsable(p)) break;
    const Vec3_t d = Sub(p->toolPosition, cur);
    const double l = Len(d);
    // With length 5 and tool points at 0, 2, 4 and 7 on a line, the third step finds sum = 4 and l
    // = 3, so t = 1/3 and the result is the point at 5. The small slack accepts a step that ends
    // just short of the length, and the test on l keeps repeated tool points from causing a
    // division by zero.
    if (sum + l > length - kTafScanMinLength && l > 0.0) {
      const double t = (length - sum) / l;
      return Vec3_t{cur.x + t * d.x, cur.y + t * d.y, cur.z + t * d.z};
    }
    sum += l;
    cur = p->toolPosition;
  }
  return cur;
}

// The filter's verdict on one record (state: the index of its position):
// false when its tool point lies on a straight run of the tool path with
// nearly equal normals, or when its arms enclose more than limit degrees.
// A record whose position is not in the row is kept.
bool ScanKeepContact(double tolerance, double limit, const Array_t* positions, const ContactPoint_t& c) {
  const int s = c.state;
  // The state must still be an index into this very row. Records that do not point at a usable
  // position cannot be judged and pass.
  if (s < 0 || s >= ArrayCount(positions) || !TafScanPositionUsable(ScanPositionAt(positions, s))) return true;
  const Vec3_t tool{c.x, c.y, c.z};
  // Both arms have the same nominal length, a multiple of the tolerance, so the verdict does not
  // depend on how densely the walk placed its positions.
  const double arm = kTafScanArmShare * tolerance;
  const Vec3_t back = ScanArmPoint(positions, s, -1, arm);
  const Vec3_t forward = ScanArmPoint(positions, s, +1, arm);
  Vec3_t foot;
  double t = 0.0, offLine = 0.0;
  CvProjectOnLine3D(&tool, &back, &forward, &foot, &t, &offLine);
  // Both conditions are needed. A tool point on the chord with clearly different normals may still
  // touch two surfaces, and a bent path with equal normals goes on to the angle test.
  if (offLine < kTafScanStraightShare * tolerance && Dot(c.normalA, c.normalB) > kTafScanSameSurfaceDot) return false;
  const Vec3_t u = Sub(back, tool), v = Sub(forward, tool);
  const double lu = Len(u), lv = Len(v);
  // Without an arm on one side there is no bend to measure.
  if (!(lu > kTolZero) || !(lv > kTolZero)) return true;
  // Rounding can push the quotient slightly past 1 or -1, where acos would return NaN.
  const double cosine = std::fmax(-1.0, std::fmin(1.0, Dot(u, v) / (lu * lv)));
  // A straight path encloses 180 degrees and a right-angled inner corner 90, so a limit of 150
  // drops the first and keeps the second. The probe runs pass 180, which leaves the straightness
  // test above to do the filtering.
  return !(std::acos(cosine) * 180.0 / M_PI > limit);
}

// Moves the records from index first on that are not dropped to the front
// of that range in their order (state 0 when reset) and cuts the array to
// them; records before first stay as they are.
void ScanCompactFrom(Array_t* contacts, int first, bool reset) {
  const int count = ArrayCount(contacts);
  // The write index kept does not overtake the read index k, so one forward pass is enough. States
  // 3, -1, 5 from index 0 become 3, 5 with kept = 2.
  int kept = first;
  for (int k = first; k < count; ++k) {
    ContactPoint_t c;
    ScanGet(contacts, k, &c);
    if (c.state == -1) continue;
    if (kept != k) std::memcpy(ArrayAt(contacts, kept), ArrayAt(contacts, k), static_cast<size_t>(contacts->elemSize));
    // The state is cleared after the element has moved, by writing the local copy to its new
    // place. Once the row is finished its index means nothing, because the position array is
    // reused.
    if (reset) {
      c.state = 0;
      ScanSet(contacts, kept, &c);
    }
    ++kept;
  }
  // This can happen only when the range began at index 0 and nothing in it survived; otherwise the
  // records before it remain.
  if (kept == 0) {
    ArrayClear(contacts);
  } else if (kept < count) {
    ArrayTruncate(contacts, kept);
  }
}

// The end of a detector's row: its records (from index first on) filtered,
// compacted and their states reset.
void ScanFinishRow(double tolerance, double limit, const Array_t* positions, Array_t* contacts, int first) {
  const int count = ArrayCount(contacts);
  for (int k = first; k < count; ++k) {
    ContactPoint_t c;
    ScanGet(contacts, k, &c);
    if (c.state == -1 || ScanKeepContact(tolerance, limit, positions, c)) continue;
    c.state = -1;
    ScanSet(contacts, k, &c);
  }
  ScanCompactFrom(contacts, first, true);
}

// Slides a window of four positions along the row. The inner two must bracket a contact jump, and
// the outer two supply the contacts and the directions of the path on either side. Records are
// appended with the position index as state, which the filter at the end reads and resets.
ErrorKind ScanCornerRow(TafScanContext_t* context, Array_t* contacts) {
  const Array_t* positions = context->positions;
  const int count = ArrayCount(positions);
  if (count <= 2) return ERR_OK;
  const double J = ScanMeanTolerance(context->projection->setup);
  const Vec3_t first = ScanPositionAt(positions, 0)->pathPoint, last = ScanPositionAt(positions, count - 1)->pathPoint;
  const double dx = last.x - first.x, dy = last.y - first.y;
  const double along = std::sqrt(dx * dx + dy * dy);
  // A run without XY extent has no horizontal side direction, so the sign of a bend could not be
  // told; the row then yields no records.
  if (!(along >= kTafScanMinLength)) return ERR_OK;
  // The unit vector to the right of the run in XY: a run along +x gives (0, -1, 0).
  const Vec3_t side{dy / along, -dx / along, 0.0};
  const int start = ScanContactCount(contacts);
  for (int i = 0; i + 3 < count; ++i) {
    const TposResult_t* p0 = ScanPositionAt(positions, i);
    const TposResult_t* p1 = ScanPositionAt(positions, i + 1);
    const TposResult_t* p2 = ScanPositionAt(positions, i + 2);
    const TposResult_t* p3 = ScanPositionAt(positions, i + 3);
    // One unusable position discards the window, not the row; the next window is tried.
    if (!TafScanPositionUsable(p0) || !TafScanPositionUsable(p1) || !TafScanPositionUsable(p2) ||
        !TafScanPositionUsable(p3))
      continue;
    if (ScanShank(p1) || ScanShank(p2)) continue;
    if (!ScanBracket(p1, p2, kTafScanCornerPairShare * J)) continue;
    // The lower of the bracket's two tool points stands for the corner, and the earlier one when
    // they are level.
    const int m = p1->toolPosition.z <= p2->toolPosition.z + kTolZero ? i + 1 : i + 2;
    const Vec3_t mid = ScanPositionAt(positions, m)->toolPosition;
    Vec3_t F{0, 0, 0}, E{0, 0, 0};
    double b = 0.0, a = 0.0;
    // F and E reach from the corner to the tool path ahead of and behind the bracket. They come
    // back unscaled with their lengths, and those lengths are needed again below to carry the
    // contacts.
    TafScanForwardDirection(positions, &mid, i + 3, &F, &b);
    TafScanBackDirection(positions, &mid, i, &E, &a);
    // Has to come before the scaling, which divides by both lengths. It also drops windows in
    // which the outer tool points coincide with the middle one.
    if (a < kTolZero || b < kTolZero) continue;
    F = geo::Scale(F, 1.0 / b);
    E = geo::Scale(E, 1.0 / a);
    // The tool path bends concavely (up on both sides) at an inner corner.
    // Where the walk took long steps over level ground the arms are level
    // within the bend tolerance, and a step between the outer positions
    // higher than the level step still marks the foot of a wall.
    const double H = Dot(Cross(E, F), side);
    bool keep;
    if (std::fabs(H) >= kTafScanBendTol) {
      keep = H < -kTafScanBendTol;
    } else {
      // Reached when the bend is too small to have a reliable sign. Both arms must be level, and
      // the height difference is taken between the outer positions of the window, not along the
      // arms.
      keep = std::fabs(E.z) < kTafScanBendTol && std::fabs(F.z) < kTafScanBendTol &&
             std::fabs(p0->toolPosition.z - p3->toolPosition.z) > kTafScanLevelStep;
    }
    if (!keep) continue;
    // The outer contacts carried to the middle tool position.
    ContactPoint_t c = ScanRecord(mid, p0, p3);
    // The filter looks up the position by this index, so it has to name the position that supplied
    // the tool point.
    c.state = m;
    // Moves the contact by the same vector that takes the tool from the end of the arm to the
    // middle. With the outer tool at x = -2, its contact at -2.5 and the middle at 0, a is 2, E is
    // -x and the contact lands at -0.5.
    c.contactA = geo::AddScaled(p0->contactPoint, E, -a);
    c.contactB = geo::AddScaled(p3->contactPoint, F, -b);
    const ErrorKind rc = ScanAppendContact(contacts, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const double limit = context->angleLimit;
  // Begins at the count taken before the loop, so that records already in the array are left
  // alone.
  ScanFinishRow(J, limit, positions, contacts, start);
  return ERR_OK;
}

// Searches outwards from start for the first usable position at least the minimum length away.
// Unlike ScanArmPoint it steps over unusable positions. When none is far enough the last usable
// one is returned with its short length, and zero when there was none, so callers test the
// distance before dividing by it. The direction is not normalised.
void ScanDirection(const Array_t* positions, const Vec3_t* point, int start, int step, Vec3_t* direction,
                   double* distance) {
  Vec3_t d{0, 0, 0};
  double l = 0.0;
  const int count = positions == nullptr ? 0 : ArrayCount(positions);
  for (int k = start; k >= 0 && k < count; k += step) {
    const TposResult_t* p = ScanPositionAt(positions, k);
    if (!TafScanPositionUsable(p)) continue;
    d = Sub(p->toolPosition, *point);
    l = Len(d);
    if (l >= kTafScanMinLength) break;
  }
  if (direction != nullptr) *direction = d;
  if (distance != nullptr) *distance = l;
}

// The unsigned XY angle between two vectors, radians.
double ScanAngleXY(const Vec3_t& u, const Vec3_t& v) {
  // Taking atan2 of the cross and dot products needs no unit vectors and stays accurate near 0 and
  // 180 degrees. Opposite vectors give pi, and a zero vector gives 0.
  return std::fabs(std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y));
}

// A probe: the segment projected into the position array (cleared first)
// and the contacts detected into the contact array (cleared first). false
// when the projection failed; *rc the failure of detection.
bool ScanProbe(TafScanContext_t* context, const Vec3_t* start, const Vec3_t* end, ErrorKind* rc) {
  *rc = ERR_OK;
  // False with *rc still ERR_OK means that the probe brought no result, which callers treat as
  // finding nothing. A context that cannot be used is reported through *rc as well.
  if (!ScanContextReady(context) || !ScanContactsUsable(context->contacts)) {
    *rc = ERR_BAD_ARG;
    return false;
  }
  if (ArrayClear(context->positions) != ERR_OK) return false;
  // Local copies, because the segment is passed on through non-const pointers and the caller's
  // points are const.
  Vec3_t a = *start, b = *end;
  if (ProjContextSetSegment(&a, &b, context->projection) != ERR_OK) return false;
  if (ProjContextProject(context->projection) != ERR_OK) return false;
  // The contacts are cleared after the projection has succeeded. After a false return the array
  // may therefore still hold the records of an earlier probe and must not be read.
  if (ArrayClear(context->contacts) != ERR_OK) return false;
  *rc = TafScanFindContacts(context, context->contacts);
  return true;
}

// The XY distance of q from the infinite line through a and b (from a when
// they coincide).
double ScanDistanceFromLineXY(const Vec3_t& q, const Vec3_t& a, const Vec3_t& b) {
  // Both the point and the line are flattened to z = 0, so a height difference between a contact
  // and the chain adds nothing to the distance.
  const Vec3_t qa{q.x, q.y, 0}, aa{a.x, a.y, 0}, bb{b.x, b.y, 0};
  Vec3_t foot;
  double t = 0.0, d = 0.0;
  CvProjectOnLine2D(&qa, &aa, &bb, &foot, &t, &d);
  return d;
}

}  // namespace

// ---- Records ------------------------------------------------------------------

void TafScanPointRead(const void* payload, ContactPoint_t* out) { std::memcpy(out, payload, sizeof(ContactPoint_t)); }

// Bytes of a longer payload beyond the record are left as they were.
void TafScanPointWrite(const ContactPoint_t* point, void* payload) {
  std::memcpy(payload, point, sizeof(ContactPoint_t));
}

// Contact and normal change places together, so each normal stays with its contact. Tool point,
// state and cell indices are untouched, and a second call restores the record.
void TafScanSwapSides(ContactPoint_t* point) {
  const Vec3_t c = point->contactA, n = point->normalA;
  point->contactA = point->contactB;
  point->normalA = point->normalB;
  point->contactB = c;
  point->normalB = n;
}

Vec3_t TafScanContactDirection(const ContactPoint_t* point) { return Sub(point->contactB, point->contactA); }

// Compares the vectors from contact A to contact B. Against a reference of (1, 0, 0), a point with
// (-0.8, 0.6, 0) has the product -0.8 and is swapped. A right angle or coinciding contacts give 0
// and leave it alone. The result 1 tells callers working on a copy that it must be written back.
int32_t TafScanAlignSides(const ContactPoint_t* reference, ContactPoint_t* point) {
  if (reference == nullptr || point == nullptr) return 0;
  if (Dot(TafScanContactDirection(reference), TafScanContactDirection(point)) >= 0.0) return 0;
  TafScanSwapSides(point);
  return 1;
}

// A position counts only when its tool, contact, normal and path vectors are all finite. A single
// NaN would spread into the distances and dot products of a window and make its comparisons
// meaningless.
int32_t TafScanPositionUsable(const TposResult_t* position) {
  return TposIsValid(position) != 0 && ScanFinite(position->toolPosition) && ScanFinite(position->contactPoint) &&
                 ScanFinite(position->contactNormal) && ScanFinite(position->pathPoint)
             ? 1
             : 0;
}

// ---- Detection ------------------------------------------------------------------

ErrorKind TafScanFindContacts(TafScanContext_t* context, Array_t* contacts) {
  // Appends to the array without clearing it, so a caller can collect several rows. ScanProbe,
  // which wants the contacts of one segment, clears the array beforehand.
  if (!ScanContextReady(context) || !ScanContactsUsable(contacts)) return ERR_BAD_ARG;
  const MTool_t* tool = context->projection->setup->tool;
  if (tool == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  // Ball ends are detected from the two positions of the bracket itself, flat and corner-radius
  // ends from the positions outside it. A missing tool or another kind is no error and yields no
  // records.
  switch (tool->kind) {
    case TOOL_BALL:
    case TOOL_TAPER_BALL:
      rc = TafScanFindContactsBall(context, contacts);
      break;
    case TOOL_FLAT:
    case TOOL_TAPER_FLAT:
      rc = TafScanFindContactsFlat(context, contacts);
      break;
    case TOOL_CRAD:
    case TOOL_TAPER_CRAD:
      rc = TafScanFindContactsCorner(context, contacts);
      break;
    default:
      return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Looks for neighbouring positions whose contacts lie on different surfaces. The lower tool point
// becomes the record, with contact A from the earlier position and contact B from the later one.
ErrorKind TafScanFindContactsBall(TafScanContext_t* context, Array_t* contacts) {
  if (!ScanContextReady(context) || !ScanContactsUsable(contacts)) return ERR_BAD_ARG;
  const Array_t* positions = context->positions;
  const double J = ScanMeanTolerance(context->projection->setup);
  const double sub = context->projection->toleranceOverride;
  // A finer subdivision of the walk brings its brackets closer together, so the smaller of the two
  // lengths applies. A probe run sets the override to J / 10, so near is J / 10 there.
  const double near = sub > 0.0 && sub < J ? sub : J;
  const int count = ArrayCount(positions);
  const int start = ScanContactCount(contacts);
  // The pair is tested at i and i + 1, and the loop bounds guarantee a neighbour on each side. A
  // jump right at the end of the row is therefore not reported.
  for (int i = 1; i + 2 < count; ++i) {
    const TposResult_t* p0 = ScanPositionAt(positions, i - 1);
    const TposResult_t* p1 = ScanPositionAt(positions, i);
    const TposResult_t* p2 = ScanPositionAt(positions, i + 1);
    const TposResult_t* p3 = ScanPositionAt(positions, i + 2);
    if (!TafScanPositionUsable(p0) || !TafScanPositionUsable(p1) || !TafScanPositionUsable(p2) ||
        !TafScanPositionUsable(p3))
      continue;
    if (ScanShank(p1) || ScanShank(p2)) continue;
    // A pair that is not a marked bracket is still considered when its path points lie close
    // enough in XY. The break test below then decides on tool points and normals.
    if (!ScanBracket(p1, p2, near) && geo::DistXY(p1->pathPoint, p2->pathPoint) > kTafScanBallPairShare * J)
      continue;
    if (TafContactBreakTest(&p1->toolPosition, &p1->contactNormal, &p2->toolPosition, &p2->contactNormal) == 0)
      continue;
    // At equal heights the later position is taken, unlike the corner detector, which takes the
    // earlier.
    const int low = p2->toolPosition.z > p1->toolPosition.z ? i : i + 1;
    ContactPoint_t c = ScanRecord(ScanPositionAt(positions, low)->toolPosition, p1, p2);
    c.state = low;
    const ErrorKind rc = ScanAppendContact(contacts, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ScanFinishRow(J, context->angleLimit, positions, contacts, start);
  return ERR_OK;
}

ErrorKind TafScanFindContactsCorner(TafScanContext_t* context, Array_t* contacts) {
  if (!ScanContextReady(context) || !ScanContactsUsable(contacts)) return ERR_BAD_ARG;
  const ErrorKind rc = ScanCornerRow(context, contacts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TafScanFindContactsCornerChecked(TafScanContext_t* context, Array_t* contacts) {
  if (!ScanContextReady(context) || !ScanContactsUsable(contacts)) return ERR_BAD_ARG;
  const ErrorKind rc = TafScanFindContactsCorner(context, contacts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Flat tools go through the corner detector unchanged, so its window of four positions and its
// bend test hold for them as well.
ErrorKind TafScanFindContactsFlat(TafScanContext_t* context, Array_t* contacts) {
  if (!ScanContextReady(context) || !ScanContactsUsable(contacts)) return ERR_BAD_ARG;
  const ErrorKind rc = TafScanFindContactsCorner(context, contacts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Marks dropped records with state -1 and leaves the array at its length; TafScanCompactContacts
// removes them. The states must still index the given positions, so this has to run before they
// are reset.
void TafScanFilterContacts(double tolerance, double limit, const Array_t* positions, Array_t* contacts) {
  if (positions == nullptr || !ScanContactsUsable(contacts)) return;
  const int count = ArrayCount(contacts);
  for (int k = 0; k < count; ++k) {
    ContactPoint_t c;
    ScanGet(contacts, k, &c);
    if (c.state == -1 || ScanKeepContact(tolerance, limit, positions, c)) continue;
    c.state = -1;
    ScanSet(contacts, k, &c);
  }
}

// Covers the whole array and keeps the states of the survivors, so they can still be matched to
// their positions afterwards.
void TafScanCompactContacts(Array_t* contacts) {
  if (ScanContactsUsable(contacts)) ScanCompactFrom(contacts, 0, false);
}

void TafScanBackDirection(const Array_t* positions, const Vec3_t* point, int32_t start, Vec3_t* direction,
                          double* distance) {
  ScanDirection(positions, point, start, -1, direction, distance);
}

void TafScanForwardDirection(const Array_t* positions, const Vec3_t* point, int32_t start, Vec3_t* direction,
                             double* distance) {
  ScanDirection(positions, point, start, +1, direction, distance);
}

// ---- Probe callbacks ---------------------------------------------------------------

ErrorKind TafScanPairCost(void* data, const Vec3_t* p, const Vec3_t* q, double* cost) {
  if (cost == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *cost = DBL_MAX;
  TafScanContext_t* context = static_cast<TafScanContext_t*>(data);
  if (p == nullptr || q == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double dx = q->x - p->x, dy = q->y - p->y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // Points with the same XY give no direction to lay a probe across; the link keeps the highest
  // cost and no error is raised.
  if (!(len >= kTolZero)) return ERR_OK;
  const double s = context->spacing;
  const Vec3_t mid{(p->x + q->x) / 2.0, (p->y + q->y) / 2.0, 0.0};
  // The spacing is the half length of the probe. For p = (0, 0), q = (4, 0) and spacing 0.5 the
  // probe runs from (2, -0.5) to (2, 0.5), and a contact at (2, 0.2) costs 0.2.
  const Vec3_t across{-dy / len * s, dx / len * s, 0.0};
  const Vec3_t start{mid.x - across.x, mid.y - across.y, 0.0}, end{mid.x + across.x, mid.y + across.y, 0.0};
  ErrorKind rc = ERR_OK;
  // A failed projection is not a failure of the link: the cost stays at DBL_MAX and the caller
  // goes on. Errors of the set-up or of detection are passed up.
  if (!ScanProbe(context, &start, &end, &rc)) return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(context->contacts);
  for (int k = 0; k < count; ++k) {
    ContactPoint_t c;
    ScanGet(context->contacts, k, &c);
    const double d = ScanDistanceFromLineXY(Vec3_t{c.x, c.y, c.z}, *p, *q);
    if (d < *cost) *cost = d;
  }
  return ERR_OK;
}

// Probes from start to end and picks the contact nearest to the line a-b in XY, which is how a
// probe that crosses several valleys stays with the chain. *out is written only when a contact was
// found, and the shared arrays of the context are overwritten.
int32_t TafScanProbeBetween(TafScanContext_t* context, const Vec3_t* a, const Vec3_t* b, const Vec3_t* start,
                            const Vec3_t* end, ContactPoint_t* out) {
  if (a == nullptr || b == nullptr || start == nullptr || end == nullptr || out == nullptr) return 0;
  ErrorKind rc = ERR_OK;
  if (!ScanProbe(context, start, end, &rc)) return 0;
  const int count = ArrayCount(context->contacts);
  double best = DBL_MAX;
  int32_t found = 0;
  for (int k = 0; k < count; ++k) {
    ContactPoint_t c;
    ScanGet(context->contacts, k, &c);
    const double d = ScanDistanceFromLineXY(Vec3_t{c.x, c.y, c.z}, *a, *b);
    // The strict comparison keeps the earlier contact along the probe when two are equally near.
    if (found == 0 || d < best) {
      best = d;
      *out = c;
      found = 1;
    }
  }
  return found;
}

// Keeps sides A and B consistent along a chain while the tracer builds it. Each record is aligned
// to the last one taken, so the first record settles the sides for the whole chain.
ErrorKind TafScanChainAppendPoint(void* data, Ring_t* line, RingNode_t* node, Ring_t** chain) {
  if (line == nullptr || node == nullptr || chain == nullptr || node->payload == nullptr ||
      line->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*chain != nullptr && (*chain)->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const RingNode_t* last = RingLastNode(*chain);
  if (last != nullptr) {
    ContactPoint_t previous, point;
    TafScanPointRead(last->payload, &previous);
    TafScanPointRead(node->payload, &point);
    // The swap has to be in the node's payload before the record is handed on below, since the
    // node and not the local copy is passed.
    if (TafScanAlignSides(&previous, &point) != 0) TafScanPointWrite(&point, node->payload);
  }
  const ErrorKind rc = SbuffTraceTakeRecord(data, line, node, chain);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Aligns the caller's record in place and then inserts a copy directly behind node. Chaining by
// neighbours is enough, because the records already in the chain agree with each other.
ErrorKind TafScanChainInsertPoint(void* data, Ring_t* chain, ContactPoint_t* record, RingNode_t* node) {
  (void)data;
  if (chain == nullptr || record == nullptr || node == nullptr || node->payload == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ContactPoint_t at;
  TafScanPointRead(node->payload, &at);
  TafScanAlignSides(&at, record);
  const ErrorKind rc = ScanRingPut(chain, node, record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TafScanChainJoin(Ring_t** first, Ring_t** second) {
  // Both chains need at least one record, because the seam is judged from two of them, and their
  // payload sizes must be equal for nodes to change rings.
  if (first == nullptr || second == nullptr || RingIsEmpty(*first) != 0 || RingIsEmpty(*second) != 0 ||
      (*first)->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t)) ||
      (*second)->payloadSize != (*first)->payloadSize)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ContactPoint_t head, tail;
  TafScanPointRead(RingFirstNode(*first)->payload, &head);
  TafScanPointRead(RingLastNode(*second)->payload, &tail);
  // The seam lies between the last record of second and the first of first. When they disagree,
  // all of second is swapped, since turning round the end record alone would move the disagreement
  // into the chain.
  if (Dot(TafScanContactDirection(&head), TafScanContactDirection(&tail)) < 0.0) {
    RingNode_t* n = RingFirstNode(*second);
    do {
      ContactPoint_t v;
      TafScanPointRead(n->payload, &v);
      TafScanSwapSides(&v);
      TafScanPointWrite(&v, n->payload);
      n = RingNodeNext(n);
    } while (n != RingFirstNode(*second));
  }
  const ErrorKind rc = RingMoveAll(first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Measures in 3D to the segment, not to its infinite line, so a point beyond an end counts its
// distance to that end. A point exactly at the distance is not off.
ErrorKind TafScanPointOffSegment(double distance, const Vec3_t* s, const Vec3_t* e, const ContactPoint_t* point,
                                 int32_t* out) {
  if (out == nullptr || s == nullptr || e == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = 0;
  const Vec3_t q{point->x, point->y, point->z};
  Vec3_t foot;
  double t = 0.0, d = 0.0;
  const ErrorKind rc = CvProjectOnSegment3D(&q, s, e, &foot, &t, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (d > distance) *out = 1;
  return ERR_OK;
}

// An unusable position gives no break, so gaps in a row are not taken for edges.
int32_t TafScanPointsBreak(const TposResult_t* a, const TposResult_t* b) {
  if (TafScanPositionUsable(a) == 0 || TafScanPositionUsable(b) == 0) return 0;
  return TafContactBreakTest(&a->toolPosition, &a->contactNormal, &b->toolPosition, &b->contactNormal) != 0 ? 1 : 0;
}

// Relies on the marks that the walk left and makes no test of distance or shape. Column and row
// are stored in the record so that it can be assigned to its grid cell.
ErrorKind TafScanLineContactsByStatus(int32_t column, int32_t row, const Array_t* positions, void* data,
                                      Ring_t* line) {
  (void)data;
  if (positions == nullptr || line == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int count = ArrayCount(positions);
  for (int i = 1; i < count; ++i) {
    const TposResult_t* before = ScanPositionAt(positions, i - 1);
    const TposResult_t* at = ScanPositionAt(positions, i);
    if (TafScanPositionUsable(before) == 0 || TafScanPositionUsable(at) == 0) continue;
    // Both orders of the marks are accepted, so the direction in which the line was walked does
    // not matter.
    const bool bracket = (before->status == TPOS_STATUS_STEP_BEFORE && at->status == TPOS_STATUS_STEP_AFTER) ||
                         (before->status == TPOS_STATUS_STEP_AFTER && at->status == TPOS_STATUS_STEP_BEFORE);
    if (!bracket) continue;
    const Vec3_t tool = at->toolPosition.z > before->toolPosition.z ? before->toolPosition : at->toolPosition;
    // Contact A comes from the later position and B from the earlier, the reverse of the ball
    // detector. Chains are aligned record by record, so the difference does not persist there.
    ContactPoint_t c = ScanRecord(tool, at, before);
    c.column = column;
    c.row = row;
    const ErrorKind rc = ScanRingPut(line, nullptr, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Needs no status marks: it finds a valley from the heights of four successive tool points s, r, q
// and p, whose middle pair must lie within J in XY. The data pointer has to be a ProjSetup_t, from
// which J is taken.
ErrorKind TafScanLineContactsByTurn(int32_t column, int32_t row, const Array_t* positions, void* setup,
                                    Ring_t* line) {
  if (positions == nullptr || setup == nullptr || line == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double J = ScanMeanTolerance(static_cast<const ProjSetup_t*>(setup));
  const int count = ArrayCount(positions);
  for (int i = 3; i < count; ++i) {
    const TposResult_t* s = ScanPositionAt(positions, i - 3);
    const TposResult_t* r = ScanPositionAt(positions, i - 2);
    const TposResult_t* q = ScanPositionAt(positions, i - 1);
    const TposResult_t* p = ScanPositionAt(positions, i);
    if (TafScanPositionUsable(s) == 0 || TafScanPositionUsable(r) == 0 || TafScanPositionUsable(q) == 0 ||
        TafScanPositionUsable(p) == 0)
      continue;
    const Vec3_t P = p->toolPosition, R = r->toolPosition, S = s->toolPosition, Q = q->toolPosition;
    if (geo::DistXY(Q, R) > J) continue;
    // The turn of S-Q against R-P in the vertical plane of the run, positive
    // over a ridge whichever way the run goes.
    double u;
    // The run is measured along the axis on which it advances more, which keeps the horizontal
    // differences from vanishing on lines parallel to x or y.
    if (std::fabs(P.y - R.y) > std::fabs(P.x - R.x)) {
      u = (S.y - Q.y) * (P.z - R.z) - (P.y - R.y) * (S.z - Q.z);
      if (!(P.y > S.y)) u = -u;
    } else {
      u = (P.x - R.x) * (S.z - Q.z) - (S.x - Q.x) * (P.z - R.z);
      // Turns the sign for a run along +x. With S = (0, 1), R = Q = (1, 0) and P = (2, 1) as (x,
      // z), the product is 1 + 1 = 2 and becomes -2, a valley. The same shape upside down gives
      // +2.
      if (P.x > S.x) u = -u;
    }
    // The value is a product of two lengths, so it grows with the arms as well as with the angle.
    // Written as a negated test it also drops NaN.
    if (!(u <= -J)) continue;
    // The lower of the middle tool points carries the record, while the contacts come from the
    // outer positions, which lie clear of the jump.
    ContactPoint_t c = ScanRecord(R.z > Q.z ? Q : R, s, p);
    c.column = column;
    c.row = row;
    const ErrorKind rc = ScanRingPut(line, nullptr, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Cuts a row of positions into traces of unbroken usable runs. Usable, usable, unusable, usable
// gives two traces, of two points and one. Runs appended before a failure stay in the list.
ErrorKind TafScanRunsFromPositions(const Array_t* positions, TraceListNode_t** list) {
  if (positions == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* run = nullptr;
  // Ends the current run by passing it to the list and forgetting it. With no run open it does
  // nothing, so several unusable positions in succession leave no empty traces. When the append
  // fails the run still belongs here and is destroyed.
  auto close = [&]() -> ErrorKind {
    if (run == nullptr) return ERR_OK;
    const ErrorKind rc = TraceListAppend(run, list);
    if (rc != ERR_OK) {
      RingDestroy(&run);
      return ErrorFail(rc, kSrc);
    }
    run = nullptr;
    return ERR_OK;
  };
  const int count = ArrayCount(positions);
  for (int i = 0; i < count; ++i) {
    const TposResult_t* p = ScanPositionAt(positions, i);
    ErrorKind rc = ERR_OK;
    if (TafScanPositionUsable(p) == 0) {
      rc = close();
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      continue;
    }
    if (run == nullptr) {
      rc = RingCreate(static_cast<int>(sizeof(TraceVertex_t)), &run);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // Side B stays zero, since a single position has one contact.
    ContactPoint_t c{};
    c.x = p->toolPosition.x;
    c.y = p->toolPosition.y;
    c.z = p->toolPosition.z;
    c.contactA = p->contactPoint;
    c.normalA = p->contactNormal;
    rc = ScanRingPut(run, nullptr, &c);
    if (rc != ERR_OK) {
      RingDestroy(&run);
      return ErrorFail(rc, kSrc);
    }
  }
  // A row that ends on a usable position still has its run open.
  const ErrorKind rc = close();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Fills the gap between two chain points with the tool positions along their XY segment. The
// record serves as a template: tool point and side A are overwritten for each position, while side
// B and the remaining fields go into every inserted copy as the caller set them.
ErrorKind TafScanInsertProjected(TafScanContext_t* context, const ContactPoint_t* a, const ContactPoint_t* b,
                                 ContactPoint_t* record, RingNode_t** cursor, Ring_t* chain) {
  if (!ScanContextReady(context) || a == nullptr || b == nullptr || record == nullptr || cursor == nullptr ||
      *cursor == nullptr || chain == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(context->positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t start{a->x, a->y, 0.0}, end{b->x, b->y, 0.0};
  rc = ProjContextSetSegment(&start, &end, context->projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ProjContextProject(context->projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(context->positions);
  // The first and last positions are left out because they stand at a and b, the two ends of the
  // gap.
  for (int i = 1; i + 1 < count; ++i) {
    const TposResult_t* p = ScanPositionAt(context->positions, i);
    if (TafScanPositionUsable(p) == 0) continue;
    record->x = p->toolPosition.x;
    record->y = p->toolPosition.y;
    record->z = p->toolPosition.z;
    record->contactA = p->contactPoint;
    record->normalA = p->contactNormal;
    // Inserting behind the cursor and then advancing it keeps the new points in the order of the
    // path. At the end the cursor rests on the last one inserted.
    rc = ScanRingPut(chain, *cursor, record);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *cursor = RingNodeNext(*cursor);
  }
  return ERR_OK;
}

// Compares the horizontal directions from tool to contact at two chain points. Side A wins when
// both flags are set, so a caller interested in both sides asks twice, as DensifyNeedsPoint does.
void TafScanContactTurn(const ContactPoint_t* v, const ContactPoint_t* w, int32_t testA, int32_t testB,
                        int32_t* out) {
  if (out == nullptr) return;
  *out = 0;
  if (v == nullptr || w == nullptr) return;
  const Vec3_t tv{v->x, v->y, v->z}, tw{w->x, w->y, w->z};
  Vec3_t u, x;
  if (testA != 0) {
    u = Sub(v->contactA, tv);
    x = Sub(w->contactA, tw);
  } else if (testB != 0) {
    u = Sub(v->contactB, tv);
    x = Sub(w->contactB, tw);
  } else {
    return;
  }
  // An arm without length has no direction; such a pair counts as not turned.
  if (!(Len(u) > kTafScanMinLength) || !(Len(x) > kTafScanMinLength)) return;
  const double angle = ScanAngleXY(u, x);
  // An angle of exactly pi is excluded, so contacts on precisely opposite sides are not reported
  // as a turn.
  if (angle > kTafScanContactTurnDeg * M_PI / 180.0 && angle < M_PI) *out = 1;
}

void TafScanTurnClass(const Vec3_t* p, const Vec3_t* a, const Vec3_t* b, int32_t* out) {
  if (out == nullptr) return;
  *out = 0;
  if (p == nullptr || a == nullptr || b == nullptr) return;
  // Both vectors point towards p. With a and b on opposite sides of p in a straight line they are
  // opposed and the angle is 180 degrees; with both on the same side it is 0.
  const Vec3_t u{p->x - a->x, p->y - a->y, 0.0}, v{p->x - b->x, p->y - b->y, 0.0};
  if (!(geo::LenXY(u) >= kTafScanMinLength) || !(geo::LenXY(v) >= kTafScanMinLength)) return;
  const double degrees = ScanAngleXY(u, v) * 180.0 / M_PI;
  if (degrees > kTafScanTurnSharpDeg) {
    *out = 2;
  } else if (degrees > kTafScanTurnSlightDeg) {
    *out = 1;
  }
}

// ---- Whole chains ---------------------------------------------------------------

namespace {

// A step of the side vote shorter than this (squared length) has no
// direction; a cross product of the unit vectors within kScanSideCross
// leaves the contact on the travel line.
constexpr double kScanSideMinLength2 = 1e-6;
constexpr double kScanSideCross = 1e-6;
// The order search starts beyond any distance of a part.
constexpr double kScanOrderFar = 1e21;

bool ScanChainUsable(const Trace_t* chain) {
  return chain != nullptr && chain->nodes != nullptr &&
         chain->payloadSize >= static_cast<int32_t>(sizeof(ContactPoint_t));
}

// The normals are left out because neither the height sums nor the side vote reads them.
bool ScanPointFinite(const ContactPoint_t& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && ScanFinite(p.contactA) &&
         ScanFinite(p.contactB);
}

// Reverses the chain when the higher contact lies to its left for more of
// its steps than to its right.
ErrorKind ScanOrientChain(Trace_t* chain) {
  if (!ScanChainUsable(chain)) return ERR_OK;
  // The sums run over the same points for both sides, so comparing them compares the mean heights
  // of the contacts.
  double sumA = 0.0, sumB = 0.0;
  const RingNode_t* n = chain->nodes;
  do {
    ContactPoint_t p;
    TafScanPointRead(n->payload, &p);
    if (ScanPointFinite(p)) {
      sumA += p.contactA.z;
      sumB += p.contactB.z;
    }
    n = RingNodeNext(n);
  } while (n != chain->nodes);
  int32_t right = 0, left = 0;
  // Equal sums choose side B. The vote is then taken for the higher contact alone.
  const ErrorKind rc = TafScanChainSide(chain, sumB >= sumA ? 1 : 0, &right, &left);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Reversing the order turns the direction of travel, so the contact that lay on the left comes
  // to lie on the right. Sides A and B are not swapped here, and an even vote leaves the chain as
  // it is.
  if (right < left) RingReverse(chain);
  return ERR_OK;
}

bool ScanChainEnds(const Trace_t* chain, Vec3_t* start, Vec3_t* end) {
  const TraceVertex_t* s = TraceFirstVertex(chain);
  const TraceVertex_t* e = TraceLastVertex(chain);
  if (s == nullptr || e == nullptr) return false;
  *start = TraceVertexPos(s);
  *end = TraceVertexPos(e);
  return true;
}

}  // namespace

// Each step from one finite point to the next casts a vote on which side of the travel the chosen
// contact of its starting point lies. Steps that are too short or undecided cast none, so the
// counts can add up to less than the number of steps.
ErrorKind TafScanChainSide(const Trace_t* chain, int32_t useB, int32_t* right, int32_t* left) {
  if (right == nullptr || left == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *right = 0;
  *left = 0;
  if (!ScanChainUsable(chain)) return ERR_OK;
  ContactPoint_t prev;
  TafScanPointRead(chain->nodes->payload, &prev);
  // The walk stops on returning to the first node, so the closing step from last to first has no
  // vote, even on a closed chain.
  for (const RingNode_t* n = RingNodeNext(chain->nodes); n != chain->nodes; n = RingNodeNext(n)) {
    ContactPoint_t cur;
    TafScanPointRead(n->payload, &cur);
    // Leaving prev unchanged bridges the bad record: the next step runs from the last finite point
    // to the next finite one.
    if (!ScanPointFinite(cur)) continue;
    if (ScanPointFinite(prev)) {
      const Vec3_t from{prev.x, prev.y, prev.z};
      const Vec3_t t = Sub(Vec3_t{cur.x, cur.y, cur.z}, from);
      const Vec3_t c = Sub(useB != 0 ? prev.contactB : prev.contactA, from);
      const double lt2 = geo::Len2(t), lc2 = geo::Len2(c);
      // The limit is on the squared length, so 1e-6 stands for a length of 0.001. It also protects
      // the divisions below.
      if (lt2 >= kScanSideMinLength2 && lc2 >= kScanSideMinLength2) {
        const Vec3_t tu = geo::Scale(t, 1.0 / std::sqrt(lt2)), cu = geo::Scale(c, 1.0 / std::sqrt(lc2));
        // Positive means right: travel (1, 0) with the contact towards (0, -1) gives 0 * 0 - (-1)
        // * 1 = 1. The vectors have unit length in 3D, so a steep arm leaves a small value and is
        // more easily undecided.
        const double d = cu.x * tu.y - cu.y * tu.x;
        if (d > kScanSideCross) {
          ++*right;
        } else if (d < -kScanSideCross) {
          ++*left;
        }
      }
    }
    prev = cur;
  }
  return ERR_OK;
}

ErrorKind TafScanOrientChains(TraceListNode_t** chains) {
  if (chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*chains == nullptr) return ERR_OK;
  TraceListNode_t* n = *chains;
  do {
    const ErrorKind rc = ScanOrientChain(n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != *chains);
  return ERR_OK;
}

// Orders the chains greedily: from the end of each, the next is the one whose start is nearest in
// XY. The first chain stays first and no chain is reversed, so orientation has to be settled
// beforehand. The cost grows with the square of the number of chains.
ErrorKind TafScanOrderChains(TraceListNode_t** chains) {
  if (chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*chains == nullptr) return ERR_OK;
  // The remaining chains in their cyclic order, with their ends read once:
  // the search runs over plain arrays, not the chains.
  struct Ends {
    TraceListNode_t* node;
    Vec3_t start, end;
    bool known;
  };
  std::vector<Ends> rest;
  TraceListNode_t* n = *chains;
  do {
    Ends e{n, {}, {}, false};
    e.known = ScanChainEnds(n->trace, &e.start, &e.end);
    rest.push_back(e);
    n = TraceListNext(n);
  } while (n != *chains);
  std::vector<TraceListNode_t*> ordered;
  ordered.reserve(rest.size());
  size_t head = 0;
  while (!rest.empty()) {
    // Copied, because the erase below would invalidate a reference and its end point is needed for
    // the search.
    const Ends popped = rest[head];
    ordered.push_back(popped.node);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(head));
    if (rest.empty()) break;
    // After the erase the index already names the successor; it wraps to the front when the
    // removed chain was the last one.
    if (head == rest.size()) head = 0;
    // A chain without vertices gives no point to measure from, so its cyclic successor follows it.
    if (!popped.known) continue;
    double best = kScanOrderFar;
    // Falls back to the cyclic successor when none of the remaining chains has known ends.
    size_t nearest = head;
    // Scanning cyclically from head with a strict comparison lets the earlier chain win a tie.
    // After an end at (10, 0), a start at (12, 0) with distance 2 comes before one at (50, 0) with
    // distance 40.
    for (size_t j = 0, k = head; j < rest.size(); ++j, k = k + 1 == rest.size() ? 0 : k + 1) {
      if (!rest[k].known) continue;
      const double d = geo::DistXY(popped.end, rest[k].start);
      if (d < best) {
        best = d;
        nearest = k;
      }
    }
    head = nearest;
  }
  TraceListNode_t* list = nullptr;
  // The same nodes are linked into a new list; none is created or freed. This waits until the
  // search is over, because the first walk still relied on the old links.
  for (TraceListNode_t* node : ordered) BsListAppendTyped(node, &list);
  *chains = list;
  return ERR_OK;
}

// A vertex may go when both neighbours are within the distance in the tool point and in both
// auxiliary points. A jump in any one of them keeps it, so a change of contact is not smoothed
// away while the tool stands still. The data pointer must be a double.
int TafScanVertexRemovable(void* distance, const TraceVertex_t* vertex, const TraceVertex_t* previous,
                           const TraceVertex_t* next) {
  if (distance == nullptr || vertex == nullptr || previous == nullptr || next == nullptr) return 0;
  const double limit = *static_cast<const double*>(distance);
  auto near = [limit](const TraceVertex_t* v, const TraceVertex_t* w) {
    return geo::Dist(TraceVertexPos(v), TraceVertexPos(w)) <= limit &&
           geo::Dist(v->auxPoint0, w->auxPoint0) <= limit && geo::Dist(v->auxPoint1, w->auxPoint1) <= limit;
  };
  return near(vertex, previous) && near(vertex, next) ? 1 : 0;
}

// ---- Densifying and refining chains by probing ------------------------------------

namespace {

// The arrays and projection context of one densifying or refining run.
struct ProbeWork {
  Array_t* positions = nullptr;
  Array_t* contacts = nullptr;
  ProjContext_t* projection = nullptr;
  TafScanContext_t context{};
  ProbeWork() = default;
  ProbeWork(const ProbeWork&) = delete;
  ProbeWork& operator=(const ProbeWork&) = delete;
  ~ProbeWork() {
    // The projection goes first, as it was created with the position array as its sink data.
    ProjContextFree(&projection);
    ArrayFree(positions);
    ArrayFree(contacts);
  }
};

bool ProbeSetupReady(const ProjSetup_t* setup) {
  return setup != nullptr && setup->tool != nullptr && setup->part != nullptr;
}

// The context over the set-up: positions (capacity, growth), contacts 100
// and 100, subdivision at J / 10.
ErrorKind ProbeWorkCreate(ProjSetup_t* setup, int capacity, int growth, double angleLimit, ProbeWork* w) {
  // Whatever was created before a failure is already held by w, whose destructor frees it, so no
  // clean-up is needed here.
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), capacity, growth, &w->positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, w->positions, ProjSinkAppend, nullptr, &w->projection);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(ContactPoint_t), 100, 100, &w->contacts);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double J = ScanMeanTolerance(setup);
  // The finer subdivision also tightens the ball detector, which takes the smaller of this value
  // and J as its bracket distance.
  w->projection->toleranceOverride = J / 10.0;
  w->context.tolerance = J;
  w->context.spacing = J;
  w->context.angleLimit = angleLimit;
  w->context.positions = w->positions;
  w->context.projection = w->projection;
  w->context.contacts = w->contacts;
  return ERR_OK;
}

Vec3_t ProbeTip(const ContactPoint_t& p) { return Vec3_t{p.x, p.y, p.z}; }

Vec3_t ProbeMid(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0};
}

bool ProbeIsContactChain(const Trace_t* chain) {
  return chain != nullptr && chain->payloadSize >= static_cast<int32_t>(sizeof(ContactPoint_t));
}

// A contact W or more above the tool point is brought down: its normal made
// level and the contact recomputed from the tool point.
ErrorKind RefineClamp(const MTool_t* tool, double W, const Vec3_t& tip, Vec3_t* contact, Vec3_t* normal) {
  // With W = 5 and the tool at z = 2, a contact at z = 9 is 7 above it and is corrected: the
  // normal (0.6, 0, 0.8) becomes (1, 0, 0) and the contact follows from it.
  if (contact->z - tip.z < W) return ERR_OK;
  // An upright normal has no horizontal direction to keep, so the contact is left unchanged.
  const double h = std::hypot(normal->x, normal->y);
  if (!(h > kTolZero)) return ERR_OK;
  *normal = Vec3_t{normal->x / h, normal->y / h, 0.0};
  const ErrorKind rc = TposContContactFromTip(tool, &tip, normal, contact);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The mean of two unit normals, normalised; one not upright (z below
// kTafScanVerticalTangent) gets the mean z with its horizontal part
// rescaled so that it stays a unit vector.
Vec3_t DensifyMeanNormal(const Vec3_t& a, const Vec3_t& b) {
  Vec3_t n = ProbeMid(a, b);
  const double len = Len(n);
  // Opposite normals cancel out and have no mean, so the first one is used.
  if (!(len > kTolZero)) return a;
  n = geo::Scale(n, 1.0 / len);
  if (n.z < kTafScanVerticalTangent) {
    // Normalising a mean lifts it: two normals with z = 0.2 whose horizontal parts are a right
    // angle apart give about 0.28. Setting z back to 0.2 and stretching the horizontal part to
    // sqrt(1 - 0.04) keeps the slope of the wall.
    const double z = (a.z + b.z) / 2.0;
    const double h = std::hypot(n.x, n.y);
    const double want = std::sqrt(std::max(0.0, 1.0 - z * z));
    if (h > kTolZero) {
      n.x *= want / h;
      n.y *= want / h;
      n.z = z;
    }
  }
  return n;
}

// Whether segment a-b crosses segment c-d in XY with both parameters
// strictly inside (the ends trimmed by 1e-4).
bool DensifyCrossInside(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& d) {
  Vec3_t x, x2;
  double t = 0, u = 0, t2 = 0, u2 = 0;
  int32_t state = CVX_NONE;
  if (CvXLineLine(&a, &b, &c, &d, &x, &t, &u, &x2, &t2, &u2, &state) != ERR_OK) return false;
  if (state != CVX_MEET && state != CVX_OUTSIDE) return false;
  const double lo = 0.0001, hi = 0.9999;
  // The trimmed ends make segments that merely touch at an end point count as not crossing.
  return t > lo && t < hi && u > lo && u < hi;
}

// Contacts A and B of the point recomputed from its tool point and normals.
ErrorKind DensifyContacts(const MTool_t* tool, ContactPoint_t* r) {
  const Vec3_t tip = ProbeTip(*r);
  ErrorKind rc = TposContContactFromTip(tool, &tip, &r->normalA, &r->contactA);
  if (rc == ERR_OK) rc = TposContContactFromTip(tool, &tip, &r->normalB, &r->contactB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A point made between p and q when the probe found none there: tool
// point and normals the means, then moved along u by J / 20 until the
// segments from each end's contacts to the new contacts cross inside.
ErrorKind DensifyMakePoint(const MTool_t* tool, double J, const ContactPoint_t& p, const ContactPoint_t& q,
                           const Vec3_t& u, ContactPoint_t* r) {
  *r = p;
  const Vec3_t tip = ProbeMid(ProbeTip(p), ProbeTip(q));
  r->x = tip.x;
  r->y = tip.y;
  r->z = tip.z;
  r->normalA = DensifyMeanNormal(p.normalA, q.normalA);
  r->normalB = DensifyMeanNormal(p.normalB, q.normalB);
  // The contacts depend on the tool point and both normals, so they are computed once these are
  // set, and again after every shift below.
  ErrorKind rc = DensifyContacts(tool, r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The vector u points from side A to side B. The point is moved towards B when normal A is the
  // more upright, otherwise towards A.
  const double sign = r->normalA.z > r->normalB.z ? 1.0 : -1.0;
  for (int32_t k = 0; k < kTafScanDensifyCorrections; ++k) {
    // The segments are the diagonals of the quadrilateral formed by the contacts of two
    // neighbouring points. They cross when side A and side B stay apart: A at (0, 1) and (1, 1)
    // with B at (0, -1) and (1, -1) meet at (0.5, 0), both parameters 0.5.
    if (DensifyCrossInside(p.contactA, r->contactB, p.contactB, r->contactA) &&
        DensifyCrossInside(q.contactA, r->contactB, q.contactB, r->contactA))
      break;
    // After the last permitted correction the point is used where it stands, without a further
    // test.
    r->x += sign * u.x * J / 20.0;
    r->y += sign * u.y * J / 20.0;
    r->z += sign * u.z * J / 20.0;
    rc = DensifyContacts(tool, r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Whether the pair p, q needs a point between them.
bool DensifyNeedsPoint(double width, double limit, const ContactPoint_t& p, const ContactPoint_t& q) {
  const double dA = Len(Sub(p.contactA, q.contactA)), dB = Len(Sub(p.contactB, q.contactB));
  // Contacts that advance by no more than the width on both sides are dense enough, whatever their
  // shape.
  if (!(dA > width) && !(dB > width)) return false;
  // When the two sides advance at clearly different rates, the ratio alone decides and the turn is
  // not looked at. With dA = 4, dB = 1 and limit 1 the difference is 3, and the ratio 0.25 is
  // compared.
  if (std::fabs(dA - dB) > limit) return std::min(dA, dB) / std::max(dA, dB) < kTafScanDensifyRatio;
  // The arms to contact A turn, or else those to contact B.
  int32_t turnA = 0, turnB = 0;
  TafScanContactTurn(&p, &q, 1, 0, &turnA);
  if (turnA != 0) return true;
  TafScanContactTurn(&p, &q, 0, 1, &turnB);
  return turnB != 0;
}

// Removes the node from the chain (a spare node again).
ErrorKind RefineRemove(Trace_t* chain, RingNode_t* node) {
  const ErrorKind rc = RingRecycleNodeUnchecked(node, chain);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The unit direction from a to b, or zero when they are closer than 1e-14.
Vec3_t RefineUnit(const Vec3_t& a, const Vec3_t& b) {
  const Vec3_t d = Sub(b, a);
  const double l = Len(d);
  return l >= kTolZero ? geo::Scale(d, 1.0 / l) : Vec3_t{};
}

// Whether the contacts of r jump against those of the neighbour n.
bool RefineJumps(const ContactPoint_t& r, const ContactPoint_t& n) {
  // Both ways of pairing the contacts must be long compared with the step G of the tool. If the
  // neighbour merely has its sides exchanged, the crossed pairing is short and there is no jump.
  const double G = Len(Sub(ProbeTip(r), ProbeTip(n)));
  const double F = Len(Sub(r.contactA, n.contactA)), M = Len(Sub(r.contactB, n.contactB));
  const double H = Len(Sub(r.contactA, n.contactB)), I = Len(Sub(r.contactB, n.contactA));
  return std::min(M + F, H + I) > kTafScanJumpSum * G && std::min(F, M) > kTafScanJumpEach * G &&
         std::min(I, H) > kTafScanJumpEach * G;
}

ContactPoint_t RefineRead(const RingNode_t* node) {
  ContactPoint_t p;
  TafScanPointRead(node->payload, &p);
  return p;
}

// Refines one chain in place.
ErrorKind RefineChain(TafScanContext_t* context, const MTool_t* tool, double W, Trace_t* chain) {
  const double J = context->tolerance;
  RingNode_t* v = RingFirstNode(chain);
  while (v != nullptr && !RingIsEmpty(chain)) {
    // Read anew on every turn, because a removal may change either end of the chain.
    RingNode_t* first = RingFirstNode(chain);
    RingNode_t* last = RingLastNode(chain);
    const bool isFirst = v == first, isLast = v == last;
    // Fetched before any removal, since a removed node can no longer be asked for its neighbours.
    RingNode_t* next = isLast ? nullptr : RingNodeNext(v);
    RingNode_t* prev = isFirst ? nullptr : RingNodePrev(v);
    const ContactPoint_t cv = RefineRead(v);
    const Vec3_t tv = ProbeTip(cv);
    Vec3_t d{};
    if (isFirst && isLast) break;  // a single vertex has no direction
    if (isFirst) {
      d = RefineUnit(tv, ProbeTip(RefineRead(next)));
    } else if (isLast) {
      d = RefineUnit(ProbeTip(RefineRead(prev)), tv);
    } else {
      const Vec3_t tp = ProbeTip(RefineRead(prev));
      const ContactPoint_t cn = RefineRead(next);
      const Vec3_t tn = ProbeTip(cn);
      const double l1 = Len(Sub(tv, tp)), l2 = Len(Sub(tn, tv));
      // A vertex on top of a neighbour gives no direction from it; it stays in the chain and is
      // not probed.
      if (!(l1 >= kTolZero) || !(l2 >= kTolZero)) {
        v = next;
        continue;
      }
      const Vec3_t e1 = geo::Scale(Sub(tv, tp), 1.0 / l1), e2 = geo::Scale(Sub(tn, tv), 1.0 / l2);
      // The normals must match as well, so that a genuine hairpin between different surfaces is
      // not mistaken for a fold in the chain.
      if (Dot(e1, e2) < kTafScanTurnBackDot && TafScanProbeNormalsMatch(&cv, &cn) != 0) {
        // The chain turns back here: the nearer of the two goes.
        if (l2 < 5.0 * l1) {
          // The next vertex goes unless its step is at least five times the previous one: with l1
          // = 1 it goes at l2 = 3, while at l2 = 6 the current one goes. After removing next, v
          // stays in place and is judged again with its new neighbour.
          const ErrorKind rc = RefineRemove(chain, next);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        } else {
          const ErrorKind rc = RefineRemove(chain, v);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          v = next;
        }
        continue;
      }
      // Averaging unit vectors gives both steps the same weight, however different their lengths.
      d = geo::Scale(geo::Add(e1, e2), 0.5);
    }
    const double dl = Len(d);
    // Exactly opposite steps cancel to zero, and a nearly vertical direction leaves too little in
    // XY to lay a probe across. Such vertices are kept as they are.
    if (!(dl >= kTolZero) || std::fabs(d.z / dl) > kTafScanVerticalTangent) {
      v = next;
      continue;
    }
    d = geo::Scale(d, 1.0 / dl);
    const double sl = std::hypot(d.x, d.y);
    const Vec3_t s{d.y / sl, -d.x / sl, 0.0};
    // The probe is 4J long, centred on the vertex and level across the travel; with J = 0.01 it
    // covers 0.02 to each side. Contacts are ranked by their distance from the line la-lb, which
    // follows the chain.
    const Vec3_t start = geo::Add(tv, geo::Scale(s, 2.0 * J)), end = geo::Sub(tv, geo::Scale(s, 2.0 * J));
    const Vec3_t la = geo::Sub(tv, geo::Scale(d, 2.0 * J)), lb = geo::Add(tv, geo::Scale(d, 2.0 * J));
    ContactPoint_t r{};
    if (TafScanProbeBetween(context, &la, &lb, &start, &end, &r) == 0) {
      const ErrorKind rc = RefineRemove(chain, v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      v = next;
      continue;
    }
    const Vec3_t tr = ProbeTip(r);
    // Has to come before the jump test, which would otherwise compare a contact read high on a
    // wall with one already brought down at the neighbour.
    ErrorKind rc = RefineClamp(tool, W, tr, &r.contactA, &r.normalA);
    if (rc == ERR_OK) rc = RefineClamp(tool, W, tr, &r.contactB, &r.normalB);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The previous vertex is preferred because the walk has already dealt with it.
    const RingNode_t* neighbour = prev != nullptr ? prev : next;
    if (neighbour != nullptr && RefineJumps(r, RefineRead(neighbour))) {
      rc = RefineRemove(chain, v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      v = next;
      continue;
    }
    // New contacts are accepted when they belong to the same pair of surfaces, in either order.
    // Otherwise the vertex keeps what it had, as the probe has probably met another valley.
    if (TafScanProbeNormalsMatch(&r, &cv) != 0) {
      ContactPoint_t kept = cv;
      // The match allows exchanged sides, so they are put in the chain's order before being
      // copied.
      TafScanAlignSides(&cv, &r);
      kept.contactA = r.contactA;
      kept.contactB = r.contactB;
      kept.normalA = r.normalA;
      kept.normalB = r.normalB;
      TafScanPointWrite(&kept, v->payload);
    }
    v = next;
  }
  return ERR_OK;
}

}  // namespace

int32_t TafScanProbeNormalsMatch(const ContactPoint_t* p, const ContactPoint_t* q) {
  if (p == nullptr || q == nullptr) return 0;
  // The worse of the two products decides for each pairing, so one well-matching surface cannot
  // hide a different one on the other side.
  const double straight = std::min(Dot(p->normalA, q->normalA), Dot(p->normalB, q->normalB));
  const double crossed = std::min(Dot(p->normalA, q->normalB), Dot(p->normalB, q->normalA));
  return straight >= kTafScanProbeNormalDot || crossed >= kTafScanProbeNormalDot ? 1 : 0;
}

// This length is used both as the half length of the densifying probes and as the height above the
// tool point from which a contact is brought down. Tapered tools use their top radius.
double TafScanProbeRadius(const MTool_t* tool) {
  if (tool == nullptr) return 0.0;
  return tool->taperAngle > 0.0 ? tool->topRadius : tool->radius;
}

// Inserts points between neighbours until each pair is dense enough or its quota is used up. The
// original points stay; each new one is probed for, or constructed when the probe brings nothing
// suitable.
ErrorKind TafScanDensifyChain(double width, TafScanContext_t* context, double limit, Trace_t* chain) {
  if (!ScanContextReady(context) || !ScanContactsUsable(context->contacts)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (chain == nullptr || RingIsEmpty(chain) != 0) return ERR_OK;
  if (!ProbeIsContactChain(chain)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MTool_t* tool = context->projection->setup->tool;
  const double W = TafScanProbeRadius(tool), J = context->tolerance;
  RingNode_t* p = RingFirstNode(chain);
  // Insertions go behind p, which stops short of this node, so the last node remains the end
  // throughout.
  RingNode_t* const last = RingLastNode(chain);
  while (p != last) {
    // One pair of the chain as it came: p up to its original neighbour.
    RingNode_t* const original = RingNodeNext(p);
    // Counted for each original pair, so one difficult gap does not use up the allowance of the
    // next.
    int32_t inserted = 0;
    while (p != original) {
      RingNode_t* q = RingNodeNext(p);
      const ContactPoint_t cp = RefineRead(p), cq = RefineRead(q);
      // The cap guarantees that the loop ends even if the pair goes on asking for points. After an
      // insertion p stays, so the next test is between p and the new point; p advances once that
      // gap is fine.
      if (inserted >= kTafScanDensifyMaxPoints || !DensifyNeedsPoint(width, limit, cp, cq)) {
        p = q;
        continue;
      }
      const Vec3_t a = ProbeMid(cp.contactA, cq.contactA), b = ProbeMid(cp.contactB, cq.contactB);
      Vec3_t u = Sub(b, a);
      Vec3_t start = a, end = b;
      const double ul = Len(u);
      if (ul > kTafScanMinLength) {
        u = geo::Scale(u, 1.0 / ul);
        const Vec3_t m = ProbeMid(a, b);
        // The probe is centred between the contacts and reaches W to each side. For a = (0, 0), b
        // = (2, 0) and W = 5 it runs from (-4, 0) to (6, 0). When the two mid points practically
        // coincide there is no direction, and the segment a-b is used as it is.
        start = Sub(m, geo::Scale(u, W));
        end = geo::Add(m, geo::Scale(u, W));
      }
      const Vec3_t tp = ProbeTip(cp), tq = ProbeTip(cq);
      const double pq = Len(Sub(tp, tq));
      ContactPoint_t r{};
      // A contact found too far from either end, measured against their distance pq, belongs to
      // another place on the part and is refused like a miss.
      const bool found = TafScanProbeBetween(context, &tp, &tq, &start, &end, &r) != 0 &&
                         Len(Sub(ProbeTip(r), tp)) <= kTafScanDensifyReach * pq &&
                         Len(Sub(ProbeTip(r), tq)) <= kTafScanDensifyReach * pq;
      if (!found) {
        const ErrorKind rc = DensifyMakePoint(tool, J, cp, cq, u, &r);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      } else {
        // A probe across a wall reads the far contact where the tool climbs
        // it (up to the rim); brought down as refining does, so that the
        // next probe across this point is not tilted up and short of the
        // valley.
        const Vec3_t tr = ProbeTip(r);
        ErrorKind rc = RefineClamp(tool, W, tr, &r.contactA, &r.normalA);
        if (rc == ERR_OK) rc = RefineClamp(tool, W, tr, &r.contactB, &r.normalB);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      // Aligns the new point with p before inserting it, since a probe reports its sides in the
      // order of its own run.
      const ErrorKind rc = TafScanChainInsertPoint(nullptr, chain, &r, p);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      ++inserted;
    }
  }
  return ERR_OK;
}

// One set of arrays and one projection context serve all chains. A failure ends the run at once,
// with the points already inserted left in their chains.
ErrorKind TafScanDensifyChains(ProjSetup_t* setup, double limit, TraceListNode_t** chains) {
  if (chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*chains == nullptr) return ERR_OK;
  if (!ProbeSetupReady(setup)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ProbeWork w;
  ErrorKind rc = ProbeWorkCreate(setup, 500, 500, 180.0, &w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double width = 0.0;
  // The cut width at the mean tolerance sets how far the contacts of neighbouring points may
  // advance before a pair is examined.
  rc = MToolBallCutWidth(setup->tool, w.context.tolerance, &width);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* n = *chains;
  do {
    // Traces whose payload is too short for a contact record are passed over here, while
    // TafScanDensifyChain itself refuses them.
    if (ProbeIsContactChain(n->trace)) {
      rc = TafScanDensifyChain(width, &w.context, limit, n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != *chains);
  return ERR_OK;
}

// Works in place like densifying, and its probes are short, hence the small initial capacity.
// Chains may lose vertices but stay in the list.
ErrorKind TafScanRefineChains(ProjSetup_t* setup, TraceListNode_t** chains) {
  if (chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*chains == nullptr) return ERR_OK;
  if (!ProbeSetupReady(setup)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ProbeWork w;
  ErrorKind rc = ProbeWorkCreate(setup, 10, 100, 180.0, &w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double W = TafScanProbeRadius(setup->tool);
  TraceListNode_t* n = *chains;
  do {
    if (ProbeIsContactChain(n->trace)) {
      rc = RefineChain(&w.context, setup->tool, W, n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != *chains);
  return ERR_OK;
}
