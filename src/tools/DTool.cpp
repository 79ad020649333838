/*
 * Turns the numeric description of a hole-making tool into a record with a derived kind and a half
 * outline, and keeps, copies, compares and frees such records. Creation and refill take the same
 * path: the sizes are checked, stored with defaults filled in, the kind is derived from them, and
 * the kind picks the routine that draws the outline. The defaults must be in place before drawing,
 * because the outline reads the record and not the arguments. Each record owns its outline, so a
 * path that replaces the outline releases the old one first. The change stamp is renewed from
 * MopNextId on creation, on copying and on a refill that alters a compared value.
 */
#include "tools/DTool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "base/tol.h"

namespace {

const char kSrc[] = "src/DTool";

constexpr double kDegToRad = M_PI / 180.0;

// Kind codes of records stored before the renumbering, and their offset.
constexpr int32_t kLegacyKindFirst = 10;
constexpr int32_t kLegacyKindLast = 13;
// Added to an old code it keeps the order of the kinds: 10 becomes TOOL_DRILL, 13 becomes
// TOOL_DRILL + 3.
constexpr int32_t kLegacyKindShift = TOOL_DRILL - kLegacyKindFirst;

struct DToolParams {
  const char16_t* name;
  int32_t clockwise;
  double diameter;
  double fluteLength;
  double totalLength;
  double tipAngle;
  double threadPitch;
  double tipDiameter;
  double shoulderDiameter;
  double shankDiameter;
  double shoulderHeight;
  double taperAngle;
  double tipLength;
};

// The negated comparison makes a NaN on either side count as a difference.
bool Differs(double a, double b) { return !(std::fabs(a - b) <= kTolZero); }

ErrorKind CheckParams(const DToolParams& p) {
  // A size that is not a number would pass every comparison below and end
  // in the outline; it is refused with the lengths.
  const double sizes[] = {p.diameter,      p.fluteLength,      p.totalLength,   p.tipAngle,
                          p.threadPitch,   p.tipDiameter,      p.shoulderDiameter, p.shankDiameter,
                          p.shoulderHeight, p.taperAngle,      p.tipLength};
  for (double v : sizes) {
    if (!std::isfinite(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // A flute length of zero is accepted, but it must stay strictly below the total length, so some
  // length is left above the flutes.
  if (!(p.totalLength > 0.0) || !(p.fluteLength >= 0.0) || !(p.fluteLength < p.totalLength)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

// Steps shared by creation and refill: the values, the kind and the
// defaults.
void StoreValues(const DToolParams& p, DTool_t* t) {
  ToolTextCopy(t->name, TOOL_NAME_UNITS, p.name);
  t->direction = p.clockwise != 0 ? 1 : 2;
  t->totalLength = p.totalLength;
  t->fluteLength = p.fluteLength;
  t->tipAngle = p.tipAngle;
  t->threadPitch = p.threadPitch;
  t->tipDiameter = p.tipDiameter;
  t->shoulderDiameter = p.shoulderDiameter;
  t->shankDiameter = p.shankDiameter;
  t->shoulderHeight = p.shoulderHeight;
  t->taperAngle = p.taperAngle;
  t->tipLength = p.tipLength;
  // The three radii start out equal; the defaults further down read bodyRadius, so they have to
  // come after this.
  t->radius = p.diameter / 2.0;
  t->bodyRadius = t->radius;
  t->bottomRadius = t->radius;
  t->kind = DToolKindOf(p.tipAngle, p.tipDiameter, p.threadPitch);
  // A centre drill's shoulder is its full diameter, whatever shoulder diameter was passed.
  if (t->kind == TOOL_CENTER_DRILL) t->shoulderDiameter = 2.0 * t->radius;
  std::memset(t->reserved, 0, sizeof t->reserved);
  // A shank or shoulder diameter of zero, or within kTolPoint of it, means "not given" and takes
  // the body diameter.
  if (t->shankDiameter <= kTolPoint) t->shankDiameter = 2.0 * t->bodyRadius;
  if (t->shoulderDiameter <= kTolPoint) t->shoulderDiameter = 2.0 * t->bodyRadius;
  // The shoulder never lies below the top of the flutes: with a flute length of 30 and a shoulder
  // height of 0 the stored height is 30.
  if (t->shoulderHeight <= t->fluteLength + kTolPoint) t->shoulderHeight = t->fluteLength;
}

// Collects outline vertices and remembers the first failure. Later calls to Add then do nothing,
// so the Build routines need no checks of their own and DToolBuildProfile tests rc once at the
// end. The trace is not released here; that is left to DToolBuildProfile.
struct OutlineBuilder {
  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;

  void Add(double x, double z, double nx, double nz, int32_t flags) {
    if (rc != ERR_OK) return;
    TraceVertex_t v{};
    v.x = x;
    v.z = z;
    v.auxDir0 = Vec3_t{nx, 0.0, nz};
    v.flags = flags;
    rc = TraceAddVertex(trace, &v);
  }
};

// From the top of the shank on the axis to the body radius B below the
// shoulder, as the milling outlines begin.
void AddShankHead(const DTool_t* t, double body, OutlineBuilder* b) {
  const double top = t->totalLength;
  const double s = t->shankDiameter / 2.0;
  const double h = t->shoulderHeight;
  // The ring between shank and body faces down when the shank is at least as wide as the body, and
  // up when it is narrower: a shank radius of 5 over a body radius of 6 gives +1.
  const double sn = s >= body ? -1.0 : 1.0;
  // Corners appear twice at the same position, once with the normal of each adjoining face, so
  // that the edge stays sharp. The outline runs down the negative x side.
  b->Add(0.0, top, 0.0, 1.0, 0);
  b->Add(-s, top, 0.0, 1.0, 0);
  b->Add(-s, top, -1.0, 0.0, 0);
  b->Add(-s, h, -1.0, 0.0, 0);
  b->Add(-s, h, 0.0, sn, 0);
  b->Add(-body, h, 0.0, sn, 0);
  b->Add(-body, h, -1.0, 0.0, 0);
}

// Height of a point of the given included angle over the radius.
double PointHeight(double radius, double tipAngle) {
  // For radius 5 and an angle of 118 degrees this is 5 * tan(31 degrees), about 3.0; at 180
  // degrees the point is flat and the height 0.
  return radius * std::tan((180.0 - tipAngle) / 2.0 * kDegToRad);
}

void BuildDrill(const DTool_t* t, OutlineBuilder* b) {
  const double r = t->radius;
  const double hc = PointHeight(r, t->tipAngle);
  const double half = t->tipAngle / 2.0 * kDegToRad;
  AddShankHead(t, t->bodyRadius, b);
  b->Add(-t->bodyRadius, t->fluteLength, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-r, hc, -1.0, 0.0, 0);
  // The outward normal of the cone: at 118 degrees it is about (-0.515, -0.857), perpendicular to
  // the flank running from (-r, hc) to the tip at the origin.
  b->Add(-r, hc, -std::cos(half), -std::sin(half), 0);
  b->Add(0.0, 0.0, 0.0, -1.0, 0);
}

// Serves taps and reamers alike: a flat-ended body with its end at z = 0. The thread itself is not
// drawn.
void BuildTap(const DTool_t* t, OutlineBuilder* b) {
  AddShankHead(t, t->bodyRadius, b);
  b->Add(-t->bodyRadius, t->fluteLength, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-t->bottomRadius, 0.0, -1.0, 0.0, 0);
  b->Add(-t->bottomRadius, 0.0, 0.0, -1.0, 0);
  b->Add(0.0, 0.0, 0.0, -1.0, 0);
}

void BuildBore(const DTool_t* t, OutlineBuilder* b) {
  const double q = t->shoulderDiameter / 2.0;
  const double rb = t->bodyRadius;
  const double f = t->fluteLength;
  // The shank meets the shoulder here and not the body, so the shoulder radius is passed as the
  // body radius.
  AddShankHead(t, q, b);
  b->Add(-q, f, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-q, f, 0.0, 1.0, 0);
  b->Add(-rb, f, 0.0, 1.0, 0);
  b->Add(-rb, f, -1.0, 0.0, 0);
  b->Add(-rb, 0.0, -1.0, 0.0, 0);
  b->Add(-rb, 0.0, 0.0, -1.0, 0);
  b->Add(0.0, 0.0, 0.0, -1.0, 0);
}

// Draws its own head instead of using AddShankHead. Below the shank come the body of radius r, a
// step down to the pilot of radius p, and the pilot's cone ending at the origin.
void BuildCentreDrill(const DTool_t* t, OutlineBuilder* b) {
  const double top = t->totalLength;
  const double s = t->shankDiameter / 2.0;
  const double h = t->shoulderHeight;
  const double r = t->radius;
  const double p = t->tipDiameter / 2.0;
  // The point belongs to the pilot, so its height follows from the tip radius: a tip diameter of 4
  // at 60 degrees gives 2 * tan(60 degrees), about 3.46. With a flute length of 2 the pilot is
  // then raised to 3.46 and has no cylindrical part.
  const double hc = PointHeight(p, t->tipAngle);
  // The pilot reaches at least to the top of its point.
  const double pilot = std::fmax(hc, t->fluteLength);
  const double half = t->tipAngle / 2.0 * kDegToRad;
  b->Add(0.0, top, 0.0, 1.0, 0);
  b->Add(-s, top, 0.0, 1.0, 0);
  b->Add(-s, top, -1.0, 0.0, 0);
  b->Add(-s, h, -1.0, 0.0, 0);
  b->Add(-s, h, 0.0, -1.0, 0);
  b->Add(-r, h, 0.0, -1.0, 0);
  b->Add(-r, h, -1.0, 0.0, 0);
  b->Add(-r, pilot, -1.0, 0.0, 0);
  b->Add(-r, pilot, 0.0, -1.0, 0);
  b->Add(-p, pilot, 0.0, -1.0, 0);
  b->Add(-p, pilot, -1.0, 0.0, TRACE_VF_FLUTE_TOP);
  b->Add(-p, hc, -1.0, 0.0, 0);
  // The point's flank carries the outward normal of the cone, as a drill's.
  b->Add(-p, hc, -std::cos(half), -std::sin(half), 0);
  b->Add(0.0, 0.0, 0.0, -1.0, 0);
}

// Zeroed memory gives the record a null outline and zeros in the fields StoreValues does not set,
// such as fluteCount. It comes from calloc, so DToolFree releases it with free.
DTool_t* NewRecord() { return static_cast<DTool_t*>(std::calloc(1, sizeof(DTool_t))); }

}  // namespace

// The tip angle decides first; only with an angle of exactly 0 is the thread pitch looked at,
// where three reserved values stand for bore, back bore and reamer and any other value means a
// tap. The comparisons are exact, so a tiny non-zero tip diameter already makes a centre drill.
int32_t DToolKindOf(double tipAngle, double tipDiameter, double threadPitch) {
  if (tipAngle != 0.0) return tipDiameter == 0.0 ? TOOL_DRILL : TOOL_CENTER_DRILL;
  if (threadPitch == kDToolPitchBore) return TOOL_BORE;
  if (threadPitch == kDToolPitchBackBore) return TOOL_RBORE;
  if (threadPitch == kDToolPitchReamer) return TOOL_REAMER;
  return TOOL_TAP;
}

ErrorKind DToolBuildProfile(DTool_t* tool) {
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Kinds outside this range have no outline here; that is no error, and the record's profile
  // stays as it was.
  if (tool->kind < TOOL_DRILL || tool->kind > TOOL_REAMER) return ERR_OK;
  OutlineBuilder b;
  b.rc = TraceCreate(&b.trace);
  if (b.rc != ERR_OK) return ErrorFail(b.rc, kSrc);
  switch (tool->kind) {
    case TOOL_DRILL: BuildDrill(tool, &b); break;
    case TOOL_TAP:
    case TOOL_REAMER: BuildTap(tool, &b); break;
    case TOOL_BORE:
    case TOOL_RBORE: BuildBore(tool, &b); break;
    default: BuildCentreDrill(tool, &b); break;
  }
  // A partly drawn outline is dropped and never reaches the record.
  if (b.rc != ERR_OK) {
    RingDestroy(&b.trace);
    return ErrorFail(b.rc, kSrc);
  }
  // The old pointer is overwritten without being released, so a caller refilling a record must
  // destroy its outline beforehand, as DToolUpdate does.
  tool->profile = b.trace;
  return ERR_OK;
}

ErrorKind DToolCreate(const char16_t* name, int32_t clockwise, double diameter, double fluteLength,
                      double totalLength, double tipAngle, double threadPitch, double tipDiameter,
                      double shoulderDiameter, double shankDiameter, double shoulderHeight, double taperAngle,
                      double tipLength, DTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const DToolParams p{name,           clockwise,       diameter,       fluteLength, totalLength,
                      tipAngle,       threadPitch,     tipDiameter,    shoulderDiameter,
                      shankDiameter,  shoulderHeight,  taperAngle,     tipLength};
  ErrorKind rc = CheckParams(p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  DTool_t* t = NewRecord();
  if (t == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  t->cornerRadius = 0.0;
  StoreValues(p, t);
  rc = DToolBuildProfile(t);
  if (rc != ERR_OK) {
    DToolFree(&t);
    return ErrorFail(rc, kSrc);
  }
  // The stamp is drawn only once the outline stands, and *out is written last, so a failed
  // creation leaves the caller's pointer untouched. The caller owns the record and releases it
  // with DToolFree.
  t->changeStamp = MopNextId();
  *out = t;
  return ERR_OK;
}

ErrorKind DToolUpdate(const char16_t* name, int32_t clockwise, double diameter, double fluteLength,
                      double totalLength, double tipAngle, double threadPitch, double tipDiameter,
                      double shoulderDiameter, double shankDiameter, double shoulderHeight, double taperAngle,
                      double tipLength, DTool_t* tool) {
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const DToolParams p{name,           clockwise,       diameter,       fluteLength, totalLength,
                      tipAngle,       threadPitch,     tipDiameter,    shoulderDiameter,
                      shankDiameter,  shoulderHeight,  taperAngle,     tipLength};
  // The check comes before any write, so refused sizes leave the record and its outline as they
  // were.
  ErrorKind rc = CheckParams(p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool directionChanged = (clockwise == 1 && tool->direction == 2) || (clockwise == 0 && tool->direction == 1);
  // Compared before StoreValues overwrites the old values. The record holds the radius, hence the
  // doubling. A new name alone does not count as a change.
  const bool changed = directionChanged || Differs(2.0 * tool->radius, diameter) ||
                       Differs(tool->fluteLength, fluteLength) || Differs(tool->totalLength, totalLength) ||
                       Differs(tool->tipAngle, tipAngle) || Differs(tool->threadPitch, threadPitch) ||
                       Differs(tool->tipDiameter, tipDiameter) ||
                       Differs(tool->shoulderDiameter, shoulderDiameter) ||
                       Differs(tool->shankDiameter, shankDiameter) || Differs(tool->shoulderHeight, shoulderHeight) ||
                       Differs(tool->tipLength, tipLength) || Differs(tool->taperAngle, taperAngle);
  StoreValues(p, tool);
  RingDestroy(&tool->profile);
  rc = DToolBuildProfile(tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (changed) tool->changeStamp = MopNextId();
  return ERR_OK;
}

ErrorKind DToolCopy(const DTool_t* source, DTool_t* destination) {
  if (source == nullptr || destination == nullptr) return ERR_BAD_ARG;
  // Copying a record onto itself must not go further: releasing the destination's outline would
  // destroy the source's.
  if (source == destination) {
    destination->changeStamp = MopNextId();
    return ERR_OK;
  }
  // The destination's own outline goes first: the field copy would lose it.
  RingDestroy(&destination->profile);
  *destination = *source;
  // The field copy brought over the source's pointer; clearing it keeps the two records from
  // owning one outline, also when the source has none to copy.
  destination->profile = nullptr;
  destination->changeStamp = MopNextId();
  if (source->profile != nullptr) {
    const ErrorKind rc = TraceCopy(source->profile, &destination->profile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind DToolFree(DTool_t** tool) {
  if (tool == nullptr || *tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingDestroy(&(*tool)->profile);
  std::free(*tool);
  *tool = nullptr;
  return ERR_OK;
}

ErrorKind DToolListFree(DToolListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  DToolListNode_t* node = *list;
  do {
    if (node->tool == nullptr) {
      // A node without a tool is reported, but the walk goes on and the result stays ERR_OK.
      ErrorFail(ERR_BAD_ARG, kSrc);
    } else {
      DToolFree(&node->tool);
    }
    node = static_cast<DToolListNode_t*>(node->next);
  } while (node != *list);
  // Nodes are released only after the walk, which needs their links. The call takes the address of
  // a base node pointer, hence the local variable.
  BsListNode_t* head = *list;
  BsListFreeAll(&head);
  *list = nullptr;
  return ERR_OK;
}

// Exact comparison without a tolerance, unlike Differs. Name, change stamp and outline play no
// part, so a copy made by DToolCopy can equal its source.
int DToolEqual(const DTool_t* a, const DTool_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  return a->direction == b->direction && a->kind == b->kind && a->radius == b->radius &&
                 a->cornerRadius == b->cornerRadius && a->fluteLength == b->fluteLength &&
                 a->totalLength == b->totalLength && a->taperAngle == b->taperAngle && a->tipAngle == b->tipAngle &&
                 a->threadPitch == b->threadPitch && a->fluteCount == b->fluteCount &&
                 a->tipDiameter == b->tipDiameter && a->shoulderDiameter == b->shoulderDiameter &&
                 a->shoulderHeight == b->shoulderHeight && a->shankDiameter == b->shankDiameter
             ? 1
             : 0;
}

// Meant for old records only: apart from the kind, which changes only for codes 10 to 13, the
// fields are overwritten unconditionally. Direction 1 is what StoreValues writes for clockwise.
// Outline and stamp are not touched.
void DToolLegacyUpgrade(DTool_t* tool) {
  if (tool == nullptr) return;
  if (tool->kind >= kLegacyKindFirst && tool->kind <= kLegacyKindLast) tool->kind += kLegacyKindShift;
  tool->direction = 1;
  tool->coolant = COOLANT_NONE;
  tool->tipDiameter = 0.0;
  tool->tipLength = 0.0;
  tool->shoulderDiameter = 2.0 * tool->radius;
}

// Only the two fields change; the outline keeps the old shank until it is rebuilt.
void DToolClearShank(DTool_t* tool) {
  if (tool == nullptr) return;
  tool->shankDiameter = 0.0;
  tool->shoulderHeight = 0.0;
}

int32_t DToolListMaxStamp(const DToolListNode_t* list) {
  if (list == nullptr) return -1;
  int32_t best = -1;
  bool any = false;
  const DToolListNode_t* node = list;
  do {
    // The flag lets the first tool found set the maximum whatever its stamp, so even a stamp below
    // -1 is returned as it is; -1 otherwise means no tool was found.
    if (node->tool != nullptr && (!any || node->tool->changeStamp > best)) {
      best = node->tool->changeStamp;
      any = true;
    }
    node = static_cast<const DToolListNode_t*>(node->next);
  } while (node != list);
  return any ? best : -1;
}

ErrorKind DToolBallCutWidth(const DTool_t* tool, double depth, double* width) {
  if (tool == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (width == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The width is the chord of the ball's circle at the given depth: radius 5 and depth 2 give 2 *
  // sqrt(25 - 9) = 8. Past the centre it shrinks again, so depth 8 gives 8 too.
  const double r = tool->radius;
  // A depth outside the ball gives a negative radicand: no width.
  *width = 2.0 * std::sqrt(std::fmax(0.0, r * r - (r - depth) * (r - depth)));
  return ERR_OK;
}
