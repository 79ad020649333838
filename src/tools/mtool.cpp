/*
 * Builds and maintains milling cutter records from the measures a user gives. Create and update
 * pack their arguments into one parameter set; the fill checks it, then either derives the kind
 * from the measures or keeps the kind as given, works out the dependent sizes, rebuilds the two
 * outlines and checks the resulting sizes once more. A record owns both outlines, so copying
 * duplicates them and freeing releases them. The change stamp is drawn from a shared id source and
 * marks a record whose compared measures have changed. Offset and tapered variants are separate
 * new records that leave their source alone.
 */
#include "tools/mtool.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/mopid.h"
#include "base/tol.h"
#include "tools/mtoolProfile.h"

namespace {

const char kSrc[] = "src/mtool";

constexpr double kDegToRad = M_PI / 180.0;
// The name of the tapered copy.
constexpr char16_t kTaperedCopyName[] = u"Temporary";

// The parameters of a fill, as the create and update calls pass them.
struct MToolParams {
  int32_t kind;
  const char16_t* name;
  int32_t clockwise;
  // For a tapered tool with a corner radius, half of this is the radius at which the corner centre
  // lies, not the radius of the cutter.
  double diameter;
  double cornerRadius;
  double fluteLength;
  double totalLength;
  // In degrees, measured from the tool axis for the shape kinds: the radius grows by the tangent
  // of this angle per unit of height.
  double taperAngle;
  int32_t inserts;
  double insertWidth;
  double shoulderDiameter;
  double shankDiameter;
  double shoulderHeight;
  double threadPitch;
  const Trace_t* userOutline;
};

// Written as a negated "within tolerance", so a value that is not a number counts as different.
bool Differs(double a, double b) { return !(std::fabs(a - b) <= kTolZero); }

// The direction counts as changed only between the two stored codes; a
// record that never had one (0) does not change by being given one.
bool DirectionChanged(int32_t clockwise, int32_t stored) {
  return (clockwise == 1 && stored == 2) || (clockwise == 0 && stored == 1);
}

// Stored as 1 or 2 so that the 0 of a freshly zeroed record still means that no direction was ever
// set.
int32_t DirectionOf(int32_t clockwise) { return clockwise != 0 ? 1 : 2; }

// No tool measures more than this (a thousand kilometres in millimetres):
// within it, the values derived from the sizes (the top radius
// through the taper's tangent, the shoulder and shank taken from it) stay
// finite, and a record that reads is written so that it reads back.
constexpr double kLargestToolSize = 1e9;

ErrorKind CheckLengths(const MToolParams& p) {
  // A size that is not a number would pass the comparisons below and end in
  // the outlines and the queries, and an absurd one overflows the derived
  // values to infinities; both are refused with the lengths.
  const double sizes[] = {p.diameter,         p.cornerRadius,  p.fluteLength,    p.totalLength, p.taperAngle,
                          p.insertWidth,      p.shoulderDiameter, p.shankDiameter, p.shoulderHeight,
                          p.threadPitch};
  for (double v : sizes) {
    // The negated comparison refuses NaN as well as infinities; a plain "greater than" test would
    // let NaN through.
    if (!(std::fabs(v) <= kLargestToolSize)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!(p.totalLength > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A user outline sets the total length itself, so only its absence asks
  // for flutes inside the tool.
  if (p.userOutline == nullptr && !(p.fluteLength >= 0.0 && p.fluteLength < p.totalLength)) {
    // Flutes as long as the whole tool are refused too: flute length 50 with total length 50
    // fails, while flute length 0 passes.
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  return ERR_OK;
}

// Needs the radius already set, since an insert may not be wider than it. Without a positive width
// or with a count of 0, both fields are cleared, so a record does not hold one without the other.
// A tool with radius 0, such as a vee, therefore takes no insert: width 2 against radius 0 is an
// error.
ErrorKind ApplyInserts(const MToolParams& p, MTool_t* t) {
  if (!(p.insertWidth > 0.0) || p.inserts == 0) {
    t->inserts = 0;
    t->insertWidth = 0.0;
    return ERR_OK;
  }
  t->inserts = p.inserts;
  t->insertWidth = p.insertWidth;
  if (t->insertWidth > t->radius) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// The sine, cosine and tangent are those of a zero angle. The corner's outer radius and the
// taper's start height are set to zero here even for a tool with a corner, because they describe
// the join between corner and cone.
void SetUntaperedValues(double r, MTool_t* t) {
  t->radius = r;
  t->topRadius = r;
  t->taperStartRadius = r;
  t->cornerOuterRadius = 0.0;
  t->taperStartHeight = 0.0;
  t->taperLength = 0.0;
  t->taperTan = 0.0;
  t->taperSin = 0.0;
  t->taperCos = 1.0;
}

// Builds a new pair of outlines; the previous exact outline is released only
// afterwards, because it may be the user outline the fill was given.
ErrorKind RebuildOutlines(double tolerance, const Trace_t* userOutline, MTool_t* t) {
  // This outline goes before the build, so the user outline may be the record's exact one but must
  // not be this one. After a failed build the earlier outlines are gone as well.
  RingDestroy(&t->profile);
  Trace_t* previousExact = t->exactProfile;
  t->exactProfile = nullptr;
  const ErrorKind rc = MToolBuildProfile(tolerance, userOutline, t);
  RingDestroy(&previousExact);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The radius at the top of the flutes, where the cutter has narrowed by the flute length over the
// tangent of the angle. Radius 10, flute length 5 and 45 degrees without a corner give 10 - 5 / 1
// = 5. A rounded corner widens the neck by corner / tan(angle / 2), written here with sine and
// cosine.
double DovetailNeckRadius(double r, double cornerRadius, double fluteLength, double angleDeg) {
  const double a = angleDeg * kDegToRad;
  double n = r - fluteLength / std::tan(a);
  if (!(cornerRadius < kTolPoint)) n += cornerRadius * (1.0 + std::cos(a)) / std::sin(a);
  return n;
}

// The values the shape-fill update compares to decide whether the tool changed.
struct ShapeSnapshot {
  double insertWidth, fluteLength, totalLength, shoulderDiameter, shankDiameter, shoulderHeight, cornerRadius,
      radius, taperAngle;
  int32_t inserts, direction;
};

ShapeSnapshot TakeSnapshot(const MTool_t* t) {
  // The values are matched to the fields by position, and nine of them are doubles, so a changed
  // order in the struct would compile and compare the wrong sizes.
  return ShapeSnapshot{t->insertWidth,   t->fluteLength,    t->totalLength, t->shoulderDiameter,
                       t->shankDiameter, t->shoulderHeight, t->cornerRadius, t->radius,
                       t->taperAngle,    t->inserts,        t->direction};
}

// The geometry of the shape kinds: the kind follows from radius, corner and
// taper.
ErrorKind ShapeGeometry(const MToolParams& p, bool creating, MTool_t* t) {
  // The kind asked for is not read here. Without a taper this is the cutter's own radius; with a
  // taper and a corner it is the radius of the corner centre, and the cutter reaches further out.
  const double r = p.diameter / 2.0;
  const double corner = p.cornerRadius;
  const double a = p.taperAngle;
  ToolTextCopy(t->name, TOOL_NAME_UNITS, p.name);
  t->taperAngle = a;
  t->fluteLength = p.fluteLength;
  t->totalLength = p.totalLength;
  t->shoulderDiameter = p.shoulderDiameter;
  t->shankDiameter = p.shankDiameter;
  t->shoulderHeight = p.shoulderHeight;
  t->direction = DirectionOf(p.clockwise);
  // A thread pitch passed for a shape kind is not taken: a new tool gets 0 and an updated one
  // keeps what it has.
  if (creating) t->threadPitch = 0.0;

  // Untapered, with diameter 10: corner 0 gives a flat tool, corner 5 a ball, corner 2 a
  // corner-radius tool, and corner 6 leaves 5 - 6 = -1 and is refused.
  if (a == 0.0) {
    if (corner <= kTolPoint) {
      t->kind = TOOL_FLAT;
      t->cornerRadius = 0.0;
    } else if (std::fabs(corner - r) <= kTolPoint) {
      t->kind = TOOL_BALL;
      // Takes the radius itself instead of the nearly equal corner, so that a ball's two radii
      // match exactly.
      t->cornerRadius = r;
    } else if (r - corner >= kTolPoint) {
      t->kind = TOOL_CRAD;
      t->cornerRadius = corner;
    } else {
      return ErrorFail(ERR_BAD_ARG, kSrc);  // the corner is larger than the radius (or NaN)
    }
    // The flat case above looks only at the corner, so a zero or negative radius gets this far
    // when a tool is created.
    if (creating && r <= kTolZero) return ErrorFail(ERR_BAD_ARG, kSrc);
    SetUntaperedValues(r, t);
  } else {
    // The cone touches the corner arc at height (1 - sin) * corner and at radius r + corner * cos.
    // Take r 5, corner 2, 30 degrees and flute length 20: the cone starts at radius 6.732 and
    // height 1, is 19 high and ends at top radius 19 * 0.577 + 6.732 = 17.70.
    const double rad = a * kDegToRad;
    t->radius = r;
    if (corner > kTolPoint) {
      t->cornerRadius = corner;
      if (r <= kTolPoint) {
        t->kind = TOOL_TAPER_BALL;  // the corner centre lies on the axis
        t->taperStartRadius = corner * std::cos(rad);
      } else {
        t->kind = TOOL_TAPER_CRAD;  // r is the corner-centre radius
        t->taperStartRadius = r + corner * std::cos(rad);
      }
    } else {
      t->cornerRadius = 0.0;
      if (r > kTolPoint) {
        t->kind = TOOL_CHAMFER;
        t->taperStartRadius = r;
      } else {
        t->kind = TOOL_VEE;
        t->taperStartRadius = 0.0;
      }
    }
    t->taperTan = std::tan(rad);
    t->taperCos = std::cos(rad);
    t->taperSin = std::sin(rad);
    t->taperStartHeight = (1.0 - t->taperSin) * t->cornerRadius;
    // Comes out as r + corner, the reach of the full corner arc: with r 5, corner 2 and 30
    // degrees, 0.268 + 6.732 = 7.
    t->cornerOuterRadius = (1.0 - t->taperCos) * t->cornerRadius + t->taperStartRadius;
    t->taperLength = t->fluteLength - t->taperStartHeight;
    t->topRadius = t->taperLength * t->taperTan + t->taperStartRadius;
  }
  // A shank or shoulder diameter of about zero means "not given" and takes the width at the top of
  // the flutes, so the top radius must be known by now. The shoulder height is raised so that it
  // does not end below the flutes.
  if (t->shankDiameter <= kTolPoint) t->shankDiameter = 2.0 * t->topRadius;
  if (t->shoulderDiameter <= kTolPoint) t->shoulderDiameter = 2.0 * t->topRadius;
  if (t->shoulderHeight <= t->fluteLength + kTolPoint) t->shoulderHeight = t->fluteLength;
  return ApplyInserts(p, t) == ERR_OK ? ERR_OK : ErrorFail(ERR_BAD_ARG, kSrc);
}

// The old values are captured before the geometry overwrites them and compared only after the
// outlines are built, because a user outline can change the total length.
ErrorKind ShapeFill(const MToolParams& p, bool creating, MTool_t* t) {
  if (!(p.taperAngle <= kMToolMaxTaperDeg)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ShapeSnapshot before = TakeSnapshot(t);
  const bool directionChanged = DirectionChanged(p.clockwise, t->direction);
  ErrorKind rc = ShapeGeometry(p, creating, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RebuildOutlines(creating ? kMToolCreateChordTol : kMToolUpdateChordTol, p.userOutline, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The geometry tells vee and chamfer apart by the radius alone. A chamfer asked for with
  // diameter 0 is worked out and outlined as a vee, then gets the requested kind back here.
  if (p.kind == TOOL_VEE || p.kind == TOOL_CHAMFER) t->kind = p.kind;
  if (!creating) {
    // Name and thread pitch are not compared: renaming a tool keeps its stamp, so whatever was
    // derived from its measures still counts as current.
    const bool changed = Differs(t->insertWidth, before.insertWidth) || Differs(t->fluteLength, before.fluteLength) ||
                         Differs(t->totalLength, before.totalLength) ||
                         Differs(t->shoulderDiameter, before.shoulderDiameter) ||
                         Differs(t->shankDiameter, before.shankDiameter) ||
                         Differs(t->shoulderHeight, before.shoulderHeight) ||
                         Differs(t->cornerRadius, before.cornerRadius) || Differs(t->radius, before.radius) ||
                         p.inserts != before.inserts || Differs(p.taperAngle, before.taperAngle) || directionChanged;
    if (changed) t->changeStamp = MopNextId();
  }
  return ERR_OK;
}

// For kinds outside the shape family: the kind is stored as passed and decides which values are
// derived.
ErrorKind GivenFillCreate(const MToolParams& p, MTool_t* t) {
  if (p.diameter <= 0.0 && p.taperAngle < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double r = p.diameter / 2.0;
  t->kind = p.kind;
  ToolTextCopy(t->name, TOOL_NAME_UNITS, p.name);
  t->direction = DirectionOf(p.clockwise);
  t->totalLength = p.totalLength;
  t->radius = r;
  t->topRadius = r;
  t->taperStartRadius = r;
  t->taperAngle = p.taperAngle;
  t->fluteLength = p.fluteLength;
  t->cornerRadius = p.cornerRadius;
  t->shoulderDiameter = p.shoulderDiameter;
  t->shankDiameter = p.shankDiameter;
  t->shoulderHeight = p.shoulderHeight;
  t->threadPitch = p.threadPitch;
  t->cornerOuterRadius = 0.0;
  t->taperStartHeight = 0.0;
  double shoulder = t->shoulderDiameter;
  // The neck follows from the angle, so a shoulder diameter passed for a dovetail is replaced. Its
  // taper runs over the whole flute length.
  if (p.kind == TOOL_DOVETAIL) {
    // The dovetail keeps its neck radius in the shoulder field.
    shoulder = DovetailNeckRadius(r, t->cornerRadius, t->fluteLength, t->taperAngle);
    t->shoulderDiameter = shoulder;
    t->taperTan = std::tan(t->taperAngle * kDegToRad);
    t->taperLength = t->fluteLength;
  } else {
    // A lollipop cuts with a full ball, so its corner always equals its radius, whatever corner
    // was passed.
    if (p.kind == TOOL_LOLLIPOP) t->cornerRadius = r;
    t->taperTan = 0.0;
    t->taperLength = 0.0;
  }
  if (t->shankDiameter <= kTolPoint) t->shankDiameter = 2.0 * r;
  if (shoulder <= kTolPoint) t->shoulderDiameter = 2.0 * r;
  if (t->shoulderHeight <= t->fluteLength + kTolPoint) t->shoulderHeight = t->fluteLength;
  ErrorKind rc = ApplyInserts(p, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RebuildOutlines(kMToolCreateChordTol, p.userOutline, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GivenFillUpdate(const MToolParams& p, MTool_t* t) {
  if (p.diameter <= 0.0 || p.taperAngle < 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Must run before the assignments below, which overwrite the old values it compares against.
  const bool changed = Differs(t->taperAngle, p.taperAngle) || DirectionChanged(p.clockwise, t->direction) ||
                       Differs(t->fluteLength, p.fluteLength) || Differs(t->totalLength, p.totalLength) ||
                       Differs(t->shoulderDiameter, p.shoulderDiameter) ||
                       Differs(t->shankDiameter, p.shankDiameter) || Differs(t->shoulderHeight, p.shoulderHeight) ||
                       Differs(t->threadPitch, p.threadPitch);
  // These three are compared after the fill with what the record ends up holding; the insert
  // width, for one, may have been cleared on the way.
  const double oldCorner = t->cornerRadius;
  const double oldRadius = t->radius;
  const double oldInsertWidth = t->insertWidth;
  t->kind = p.kind;
  ToolTextCopy(t->name, TOOL_NAME_UNITS, p.name);
  t->shoulderDiameter = p.shoulderDiameter;
  t->shankDiameter = p.shankDiameter;
  t->direction = DirectionOf(p.clockwise);
  t->taperAngle = p.taperAngle;
  t->fluteLength = p.fluteLength;
  t->totalLength = p.totalLength;
  t->shoulderHeight = p.shoulderHeight;
  t->threadPitch = p.threadPitch;
  t->cornerRadius = p.cornerRadius;
  const double r = p.diameter / 2.0;
  const double corner = t->cornerRadius;
  if (t->taperAngle != 0.0) {
    const double a = t->taperAngle * kDegToRad;
    t->radius = r;
    t->taperStartRadius = r;
    t->taperTan = std::tan(a);
    t->taperCos = std::cos(a);
    t->taperSin = std::sin(a);
    // The same as taper length times tangent plus r, since the taper length is the flute length
    // less (1 - sin) * corner. With corner 2, 30 degrees and flute length 20, both ways give a
    // height of 19. Here the cone starts at r itself, without the corner's share that the shape
    // kinds add.
    t->topRadius = (corner * t->taperSin + (t->fluteLength - corner)) * t->taperTan + r;
    t->taperStartHeight = (1.0 - t->taperSin) * corner;
    t->cornerOuterRadius = (1.0 - t->taperCos) * corner + r;
    t->taperLength = t->fluteLength - t->taperStartHeight;
  } else {
    SetUntaperedValues(r, t);
  }
  if (t->shankDiameter <= kTolPoint) t->shankDiameter = p.diameter;
  if (t->shoulderDiameter <= kTolPoint) t->shoulderDiameter = 2.0 * t->topRadius;
  if (t->fluteLength >= t->shoulderHeight) t->shoulderHeight = t->fluteLength;
  ErrorKind rc = ApplyInserts(p, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (t->shankDiameter <= kTolPoint) t->shankDiameter = 2.0 * t->topRadius;
  if (t->shoulderHeight <= t->fluteLength + kTolPoint) t->shoulderHeight = t->fluteLength;
  rc = RebuildOutlines(kMToolUpdateChordTol, p.userOutline, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (changed || Differs(t->cornerRadius, oldCorner) || Differs(t->radius, oldRadius) ||
      Differs(t->insertWidth, oldInsertWidth)) {
    t->changeStamp = MopNextId();
  }
  return ERR_OK;
}

// The first check runs before the record is touched. The second is needed because derived sizes
// can pass the limit although the given ones did not: a top radius of 6e8 turns into a default
// shank diameter of 1.2e9.
ErrorKind Fill(const MToolParams& p, bool creating, MTool_t* t) {
  ErrorKind rc = CheckLengths(p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (MToolIsShapedKind(p.kind) != 0) {
    rc = ShapeFill(p, creating, t);
  } else {
    rc = creating ? GivenFillCreate(p, t) : GivenFillUpdate(p, t);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The sizes the tool now holds are those it is saved with (a user outline
  // sets the total length, the shoulder and shank may come from the top
  // radius): they pass the same checks, so that the saved tool reads back.
  const MToolParams stored{p.kind,         p.name,           p.clockwise,      2.0 * t->radius, t->cornerRadius,
                           t->fluteLength, t->totalLength,   t->taperAngle,    p.inserts,       t->insertWidth,
                           t->shoulderDiameter, t->shankDiameter, t->shoulderHeight, t->threadPitch, p.userOutline};
  rc = CheckLengths(stored);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The zeroed memory matters: the fill and the copy release the record's outlines before setting
// new ones, so both pointers have to start as null. Records end in MToolFree, which matches this
// allocation.
MTool_t* NewRecord() { return static_cast<MTool_t*>(std::calloc(1, sizeof(MTool_t))); }

}  // namespace

int MToolIsShapedKind(int32_t kind) {
  // The value -1 asks for the kind to be derived from the measures. A request for a tapered flat
  // tool is accepted too, but the geometry turns it into a chamfer or a vee, depending on the
  // radius.
  switch (kind) {
    case -1:
    case TOOL_FLAT:
    case TOOL_BALL:
    case TOOL_CRAD:
    case TOOL_TAPER_FLAT:
    case TOOL_TAPER_BALL:
    case TOOL_TAPER_CRAD:
    case TOOL_VEE:
    case TOOL_CHAMFER: return 1;
    default: return 0;
  }
}

// The new record belongs to the caller, who releases it with MToolFree; *out is written only on
// success. The tip angle is accepted but not used.
ErrorKind MToolCreate(const char16_t* name, int32_t clockwise, double diameter, double cornerRadius,
                      double fluteLength, double totalLength, double taperAngle, double /*tipAngle*/,
                      int32_t inserts, double insertWidth, int32_t kind, double shoulderDiameter,
                      double shankDiameter, double shoulderHeight, double threadPitch, const Trace_t* userOutline,
                      MTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MTool_t* t = NewRecord();
  if (t == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const MToolParams p{kind,       name,          clockwise,     diameter,         cornerRadius,
                      fluteLength, totalLength,  taperAngle,    inserts,          insertWidth,
                      shoulderDiameter, shankDiameter, shoulderHeight, threadPitch, userOutline};
  const ErrorKind rc = Fill(p, true, t);
  if (rc != ERR_OK) {
    MToolFree(&t);
    return ErrorFail(rc, kSrc);
  }
  t->changeStamp = MopNextId();
  *out = t;
  return ERR_OK;
}

// Works on the record in place, so pointers to it stay valid while its outlines are replaced. The
// kind comes first here, whereas creation takes it after the insert width. The stamp moves only if
// a compared measure changed.
ErrorKind MToolUpdate(int32_t kind, const char16_t* name, int32_t clockwise, double diameter, double cornerRadius,
                      double fluteLength, double totalLength, double taperAngle, double /*tipAngle*/,
                      int32_t inserts, double insertWidth, double shoulderDiameter, double shankDiameter,
                      double shoulderHeight, double threadPitch, const Trace_t* userOutline, MTool_t* tool) {
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MToolParams p{kind,       name,          clockwise,     diameter,         cornerRadius,
                      fluteLength, totalLength,  taperAngle,    inserts,          insertWidth,
                      shoulderDiameter, shankDiameter, shoulderHeight, threadPitch, userOutline};
  const ErrorKind rc = Fill(p, false, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The destination must be a zeroed or a complete record, because its outlines are released first.
// Copying a record onto itself only renews its stamp.
ErrorKind MToolCopy(const MTool_t* source, MTool_t* destination) {
  if (source == nullptr || destination == nullptr) return ERR_BAD_ARG;
  if (source == destination) {
    destination->changeStamp = MopNextId();
    return ERR_OK;
  }
  // The destination's own outlines go first: the field copy would otherwise
  // lose them.
  RingDestroy(&destination->profile);
  RingDestroy(&destination->exactProfile);
  *destination = *source;
  // After the field copy these pointers still belong to the source. Clearing them before the
  // duplication means that freeing the destination after a failed copy cannot release the source's
  // outlines.
  destination->profile = nullptr;
  destination->exactProfile = nullptr;
  destination->changeStamp = MopNextId();
  if (source->profile != nullptr) {
    const ErrorKind rc = TraceCopy(source->profile, &destination->profile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (source->exactProfile != nullptr) {
    const ErrorKind rc = TraceCopy(source->exactProfile, &destination->exactProfile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind MToolFree(MTool_t** tool) {
  if (tool == nullptr || *tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingDestroy(&(*tool)->profile);
  RingDestroy(&(*tool)->exactProfile);
  std::free(*tool);
  *tool = nullptr;
  return ERR_OK;
}

// An empty list is fine here, unlike a null tool in MToolFree. A node without a tool is reported
// and passed over, and the call still succeeds.
ErrorKind MToolListFree(MToolListNode_t** list) {
  if (list == nullptr || *list == nullptr) return ERR_OK;
  // The list is a ring, so the walk ends on returning to its first node. The nodes are freed only
  // after the walk, which still needs their links.
  MToolListNode_t* node = *list;
  do {
    if (node->tool == nullptr) {
      ErrorFail(ERR_BAD_ARG, kSrc);
    } else {
      MToolFree(&node->tool);
    }
    node = static_cast<MToolListNode_t*>(node->next);
  } while (node != *list);
  BsListNode_t* head = *list;
  BsListFreeAll(&head);
  *list = nullptr;
  return ERR_OK;
}

// Compares exactly, without a tolerance. Name, inserts, outlines, allowance and stamp are left
// out, so two tools that differ only in these are equal; two null pointers are not.
int MToolEqual(const MTool_t* a, const MTool_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  return a->direction == b->direction && a->kind == b->kind && a->radius == b->radius &&
                 a->cornerRadius == b->cornerRadius && a->fluteLength == b->fluteLength &&
                 a->totalLength == b->totalLength && a->taperAngle == b->taperAngle && a->tipAngle == b->tipAngle &&
                 a->threadPitch == b->threadPitch && a->fluteCount == b->fluteCount &&
                 a->shoulderDiameter == b->shoulderDiameter && a->shoulderHeight == b->shoulderHeight &&
                 a->shankDiameter == b->shankDiameter
             ? 1
             : 0;
}

// Makes a new record whose sizes are grown by the allowance, or shrunk by a negative one. Only the
// number fields and the kind are adjusted; the outlines are plain duplicates of the source's. The
// caller owns the result.
ErrorKind MToolOffsetCopy(const MTool_t* tool, double allowance, MTool_t** out) {
  if (tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MTool_t* t = NewRecord();
  if (t == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = MToolCopy(tool, t);
  if (rc != ERR_OK) {
    MToolFree(&t);
    return ErrorFail(rc, kSrc);
  }
  const double g = allowance;
  const double a = t->taperAngle;
  if (std::fabs(a) <= kTolPoint) {
    t->radius += g;
    t->topRadius += g;
    t->taperStartRadius += g;
    if (g < kTolZero) {
      t->shoulderDiameter += 2.0 * g;
      t->shankDiameter += 2.0 * g;
    }
    // An allowance that uses up the whole radius leaves no tool: radius 5 with allowance -6 ends
    // here.
    if (t->radius < kTolZero) {
      MToolFree(&t);
      return ErrorFail(ERR_TOOL_NO_RADIUS, kSrc);
    }
    if (t->kind == TOOL_BALL) {
      t->cornerRadius = t->radius;
    } else if (t->kind == TOOL_FLAT) {
      if (g < kTolZero) {
        t->cornerRadius = 0.0;
      } else {
        // Offsetting a sharp edge outwards rounds it. A flat tool of radius 5 with allowance 1
        // becomes a corner-radius tool of radius 6 and corner 1.
        t->kind = TOOL_CRAD;
        t->cornerRadius = g;
      }
    } else if (t->kind == TOOL_CRAD) {
      // Shrinking by more than the corner makes the edge sharp again: corner 2 with allowance -3
      // gives a flat tool.
      if (t->cornerRadius + g < kTolZero) {
        t->kind = TOOL_FLAT;
        t->cornerRadius = 0.0;
      } else {
        t->cornerRadius += g;
      }
    }
    if (g > kTolPoint) {
      // The grown copy cuts along its entire length. With flute length 20, total length 60 and
      // allowance 1, both lengths become 61.
      t->fluteLength = tool->totalLength + g;
      t->shoulderHeight += g;
      t->totalLength += g;
    }
  } else {
    const double rad = a * kDegToRad;
    const double c = std::cos(rad);
    switch (t->kind) {
      case TOOL_TAPER_FLAT:
      case TOOL_CHAMFER:
        if (g > kTolPoint) {
          // The radius is left alone because for the new kind it means the corner centre, which
          // sits on the old edge. Radius 5 at 30 degrees with allowance 2 starts its cone at 5 +
          // 1.732, just as a tool created with corner 2 would.
          t->kind = TOOL_TAPER_CRAD;
          t->cornerRadius = g;
          t->fluteLength += g;
          t->taperStartRadius += c * g;
        }
        break;
      case TOOL_TAPER_BALL:
      case TOOL_TAPER_CRAD:
        if (g > kTolPoint) {
          t->cornerRadius += g;
          t->fluteLength += g;
          t->taperStartRadius += c * g;
        }
        break;
      case TOOL_VEE:
        if (g >= kTolZero) {
          // The tip grows into a ball centred on the axis.
          t->kind = TOOL_TAPER_BALL;
          t->cornerRadius = g;
          t->radius = 0.0;
          t->taperStartRadius = c * g;
          t->fluteLength += g;
        } else {
          t->cornerRadius = 0.0;
          t->radius = 0.0;
          t->taperStartRadius = 0.0;
          t->fluteLength -= c * g * tool->topRadius / tool->fluteLength;
        }
        break;
      default: break;
    }
    // Uses the same relations as the shape geometry, so corner, start radius and flute length must
    // be final by now. A vee of 30 degrees and flute length 20 with allowance 2 goes from top
    // radius 11.547 to 13.856, a growth of 2 / cos(30), which moves the cone's wall out by exactly
    // 2 at right angles.
    t->taperTan = std::tan(rad);
    t->taperCos = c;
    t->taperSin = std::sin(rad);
    t->cornerOuterRadius = (1.0 - t->taperCos) * t->cornerRadius + t->taperStartRadius;
    t->taperStartHeight = (1.0 - t->taperSin) * t->cornerRadius;
    t->taperLength = t->fluteLength - t->taperStartHeight;
    t->topRadius = t->taperTan * t->taperLength + t->taperStartRadius;
    if (g > kTolPoint) {
      t->shoulderHeight += g;
      t->totalLength += g;
    }
    if (g < kTolZero) {
      t->shoulderDiameter += 2.0 * g;
      t->shankDiameter += 2.0 * g;
    }
  }
  t->allowance = g;
  t->changeStamp = MopNextId();
  *out = t;
  return ERR_OK;
}

// Only an untapered tool can be the source, and the new angle must be positive. Direction,
// inserts, thread pitch, shoulder and shank are not carried over; the last two are derived from
// the tapered top.
ErrorKind MToolTaperedCopy(double taperAngle, const MTool_t* tool, MTool_t** out) {
  if (!(taperAngle > 0.0) || tool == nullptr || tool->taperAngle > kTolPoint || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double r = tool->radius;
  const double corner = tool->cornerRadius;
  double diameter;
  // A tapered tool's diameter is measured at the corner centre, so the corner is taken off first.
  // Radius 5 gives diameter 10 without a corner, 0 for a ball and 2 * (5 - 2) = 6 for corner 2.
  if (std::fabs(corner) <= kTolPoint) {
    diameter = 2.0 * r;
  } else if (std::fabs(corner - r) <= kTolPoint) {
    diameter = 0.0;
  } else {
    diameter = 2.0 * (r - corner);
  }
  const ErrorKind rc = MToolCreate(kTaperedCopyName, 0, diameter, corner, tool->fluteLength, tool->totalLength,
                                   taperAngle, 0.0, 0, 0.0, -1, 0.0, 0.0, tool->fluteLength, 0.0, nullptr, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Overwrites the coolant and the shoulder diameter whatever they held, and leaves the stamp as it
// is.
void MToolLegacyUpgrade(MTool_t* tool) {
  if (tool == nullptr) return;
  tool->coolant = COOLANT_NONE;
  tool->shoulderDiameter = 2.0 * tool->radius;
}

// Returns -1 for an empty list or one whose nodes hold no tools. The separate flag lets the first
// stamp found count whatever its value.
int32_t MToolListMaxStamp(const MToolListNode_t* list) {
  int32_t best = -1;
  bool any = false;
  if (list == nullptr) return -1;
  const MToolListNode_t* node = list;
  do {
    if (node->tool != nullptr && (!any || node->tool->changeStamp > best)) {
      best = node->tool->changeStamp;
      any = true;
    }
    node = static_cast<const MToolListNode_t*>(node->next);
  } while (node != list);
  return any ? best : -1;
}

void MToolShankCone(MTool_t* tool) {
  if (tool == nullptr) return;
  // Zero stays as the answer for a tapered tool, a shank no wider than the cutter, or a kind other
  // than flat, ball and corner radius.
  tool->shankCone = 0.0;
  if (tool->taperAngle != 0.0 || !(tool->shankDiameter > 2.0 * tool->radius)) return;
  const double s = tool->shankDiameter / 2.0;
  const double h = tool->shoulderHeight;
  const double r = tool->radius;
  if (tool->kind == TOOL_FLAT) {
    // The line runs from the cutting edge at the bottom to the shank edge at shoulder height, and
    // the result is the cosine of its angle to the axis. Radius 3, shank radius 6 and height 4
    // give a length of 5 and the value 0.8.
    const double dx = s - r;
    const double len = std::hypot(dx, h);
    if (len > kTolZero) tool->shankCone = std::fabs(h / len);
    return;
  }
  if (tool->kind != TOOL_BALL && tool->kind != TOOL_CRAD) return;
  // The cone from the shank edge touches the ball or corner arc: turn the
  // vector to the shank edge by the tangent angle.
  const double px = s;
  const double py = h - (tool->kind == TOOL_BALL ? r : tool->cornerRadius);
  const double len = std::hypot(px, py);
  if (!(len > kTolZero)) return;
  const double ratio = std::fmin(1.0, r / len);
  const double turn = std::asin(ratio);
  const double qx = px * std::cos(turn) - py * std::sin(turn);
  const double qy = px * std::sin(turn) + py * std::cos(turn);
  const double dx = px - qx;
  const double dy = py - qy;
  const double dlen = std::hypot(dx, dy);
  if (dlen > kTolZero) tool->shankCone = std::fabs(dy / dlen);
}
