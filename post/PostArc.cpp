// Arcs, helices and spirals (see PostArc.h).
#include "post/internal/PostArc.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "base/UStr.h"
#include "base/array.h"
#include "base/error.h"
#include "base/tol.h"
#include "cls/ClsLinearize.h"
#include "post/internal/PostEmit.h"
#include "post/PostMove.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"

namespace {

constexpr const char* kSrc = "post/PostArc";

// Axis components below this count as zero when the plane is chosen; above
// kPlaneMin a component counts as present.
constexpr double kPlaneMin = 1e-5;
// This is larger than kPlaneMin, so a component of 1.5e-5 counts as present and as zero at once.
// When more than one test in PlaneOf could match, their order X, Y, Z decides.
constexpr double kPlaneZero = 2e-5;
// Axis components at or below this count as zero for the mirror test.
constexpr double kMirrorZero = 1e-6;
// An arc axis shorter than this has no direction.
constexpr double kAxisLengthMin = 1e-12;
// A sweep this many degrees beyond the arc limit is still within it.
constexpr double kSweepSlackDeg = 1e-9;

TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

double Units() { return PostSessionSlotDouble(TABSLOT_SCALE_FOR_UNITS, 1.0); }

bool Is(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

// Marks an entry as due for output. PostSetArc calls this after storing a value, so a word it
// skips as unchanged keeps the mark it had.
void SetDue(TabEntry_t* e) {
  if (e != nullptr) e->Info = TAB_INFO_DUE;
}

// Z of a point as the moves write it: tool offsets, then the run's Z factor.
double ZOfMove(double scaledZ, const PostEnvSettings_t* settings) {
  // The offsets are added before the factor is applied, so they are scaled too: Z 10 with a tool
  // offset of 5, a tool length of 100 and a factor of 2 gives 230. Without settings the tool
  // length is left out and the factor is 1.
  double offset = PostSessionSlotDouble(TABSLOT_TOOL_ZOFFSET, 0.0);
  if (settings != nullptr && settings->zOffsetByToolLength) offset += PostSessionSlotDouble(TABSLOT_TOOL_LENGTH, 0.0);
  const double factor = settings != nullptr ? settings->zScaleFactor : 1.0;
  return (scaledZ + offset) * factor;
}

// The table slots PostSetArc needs for one coordinate: the arc centre, the position the arc starts
// from, the centre word (I, J or K) and that word's non-modal twin.
struct ArcAxisSlots {
  int centre, nextAbs, arc, arcNonmdl;
};

// The rows must stay in the order X, Y, Z: PostSetArc uses one index for this table, the scale
// factors and the centre, and treats index 2 as Z.
const ArcAxisSlots kArcAxes[3] = {
    {TABSLOT_CENTER_X, TABSLOT_NEXT_ABS_X, TABSLOT_NEXT_I, TABSLOT_NEXT_NONMDL_I},
    {TABSLOT_CENTER_Y, TABSLOT_NEXT_ABS_Y, TABSLOT_NEXT_J, TABSLOT_NEXT_NONMDL_J},
    {TABSLOT_CENTER_Z, TABSLOT_NEXT_ABS_Z, TABSLOT_NEXT_K, TABSLOT_NEXT_NONMDL_K},
};

// Plane of an arc axis: the plane code of the definition and the plane
// number. An axis along no single coordinate axis gives the YZ plane.
int PlaneOf(const Vec3_t& axis, const PostDefinition_t* def, const char16_t** code) {
  // Only magnitudes matter here, so (0, 0, 1) and (0, 0, -1) both give the XY plane. The sign is
  // used later, by CounterClockwise.
  const double i = std::fabs(axis.x), j = std::fabs(axis.y), k = std::fabs(axis.z);
  if (i > kPlaneMin && j < kPlaneZero && k < kPlaneZero) {
    *code = def->Circle.YZPlaneCode;
    return POST_PLANE_YZ;
  }
  if (j > kPlaneMin && i < kPlaneZero && k < kPlaneZero) {
    *code = def->Circle.ZXPlaneCode;
    return POST_PLANE_ZX;
  }
  if (k > kPlaneMin && i < kPlaneZero && j < kPlaneZero) {
    *code = def->Circle.XYPlaneCode;
    return POST_PLANE_XY;
  }
  *code = def->Circle.YZPlaneCode;
  return POST_PLANE_YZ;
}

// Counter-clockwise about the axis, reversed when the scale factors of the
// arc's plane mirror it.
bool CounterClockwise(const Vec3_t& axis, const PostDefinition_t* def) {
  // For an axis along one coordinate the sum has that component's sign. For a tilted axis the
  // larger part wins: (0.8, 0, -0.6) sums to 0.2 and counts as counter-clockwise. A sum of exactly
  // 0 counts as clockwise.
  bool ccw = axis.x + axis.y + axis.z > 0.0;
  const double sx = def->Motion.ScaleFactorX, sy = def->Motion.ScaleFactorY, sz = def->Motion.ScaleFactorZ;
  const double i = std::fabs(axis.x), j = std::fabs(axis.y), k = std::fabs(axis.z);
  double mirror;
  if (i <= kMirrorZero) {
    // With no X component, an axis along Y turns in the ZX plane and is mirrored by Z and X. Any
    // other such axis, along Z or tilted between Y and Z, is judged by X and Y.
    mirror = (j > kMirrorZero && k <= kMirrorZero) ? sz * sx : sy * sx;
  } else if (j <= kMirrorZero && k <= kMirrorZero) {
    mirror = sz * sy;
  } else {
    mirror = sy * sx;
  }
  // The product is negative when exactly one of the plane's two factors is. Two negative factors
  // turn the plane by half a turn and keep the direction; a zero factor never reverses it.
  if (mirror < 0.0) ccw = !ccw;
  return ccw;
}

// Writes the block of the plane that PostSetArc stored in the definition and returns the sum of
// what PostEmitText reports. A result of 0 with an error recorded means the block had no text.
int EmitPlaneLines(PostLineList* const lists[3], PostDefinition_t* def, Tab_t** tab, FILE* program,
                   FILE* listing) {
  int plane = def->Circle.ArcPlane;
  // `lists` is indexed by the plane number, so callers must order it XY, ZX, YZ. A number outside
  // that range is taken as XY, which keeps the index within the array.
  if (plane < POST_PLANE_XY || plane > POST_PLANE_YZ) plane = POST_PLANE_XY;
  PostLineList* lines = lists[plane];
  const int n = lines != nullptr ? ArrayPtrCount(lines) : 0;
  bool any = false;
  // Looks for text before anything is written, so that a block made only of blank lines is
  // reported like a missing one.
  for (int i = 0; i < n && !any; ++i) {
    const auto* line = static_cast<const char16_t*>(ArrayPtrAt(lines, i));
    any = line != nullptr && line[0] != 0;
  }
  if (!any) {
    // The arc's end point would silently be missing from the program.
    if (listing != nullptr)
      std::fputs("\t\tError: CIRCLE not posted: the definition has no block for this plane\n", listing);
    // Adds the lost arc to the error count kept in the variable table, so it is recorded even when
    // there is no listing.
    if (TabEntry_t* e = Slot(TABSLOT_TRANS_ERROR)) TabSetInt(e, e->IntValue + 1);
    ErrorFail(ERR_EMPTY, kSrc);
    return 0;
  }
  const int kind = PostKindEob(def);
  int written = 0;
  for (int i = 0; i < n; ++i) {
    const auto* line = static_cast<const char16_t*>(ArrayPtrAt(lines, i));
    if (line == nullptr || line[0] == 0) continue;
    written += PostEmitText(line, def, kind, tab, program, listing);
  }
  return written;
}

}  // namespace

// Fills the table for an arc but writes no line: plane, centre, centre words, radius and motion
// code. It reads the arc's start from the next-position slots, so it must run before the move to
// the arc's end replaces them. Returns 0 only for a null circle or definition.
int PostSetArc(int flags, const ClsCircle_t* circle, PostDefinition_t* def, int radiusUnscaled,
               const PostEnvSettings_t* settings) {
  if (circle == nullptr || def == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  const PostMotionSection_t& m = def->Motion;
  const PostCircleSection_t& c = def->Circle;
  const int nd = m.NumOfDecimalPlaces;
  // A tenth of the last written decimal: 3 places give 0.0001. Rounded values that differ do so by
  // at least 0.001, so this separates a real change from floating-point noise.
  const double e = std::pow(10.0, -(nd + 1.0));
  const double units = Units();
  // Magnitudes are compared, so a pure mirror such as (-1, 1, 1) still counts as even.
  const bool uneven = !(std::fabs(m.ScaleFactorX) == std::fabs(m.ScaleFactorY) &&
                        std::fabs(m.ScaleFactorY) == std::fabs(m.ScaleFactorZ));

  const char16_t* planeCode = nullptr;
  // The plane number is kept in the definition because the block writers choose their line list by
  // it after this call.
  def->Circle.ArcPlane = PlaneOf(circle->axis, def, &planeCode);
  if (TabEntry_t* p = Slot(TABSLOT_CIR_PLANE)) TabSetText(p, planeCode);

  const double scales[3] = {m.ScaleFactorX, m.ScaleFactorY, m.ScaleFactorZ};
  const double centre[3] = {circle->centre.x, circle->centre.y, circle->centre.z};
  for (int a = 0; a < 3; ++a) {
    const ArcAxisSlots& s = kArcAxes[a];
    const double f = scales[a];
    double h = centre[a] * f * units;
    // The start read below is a position as the moves write it, so the centre's Z needs the same
    // offsets and factor before the two are subtracted.
    if (a == 2) h = ZOfMove(h, settings);
    h = MathRoundDecimals(h, nd);
    PostSetCoordinate(Slot(s.centre), h, def);

    const double start = PostSessionSlotDouble(s.nextAbs, 0.0);
    // Without an even scale the offsets are taken in CL lengths; a zero
    // factor leaves no CL length to recover, so the start counts as 0.
    const double t = std::fabs(f) > kTolZero ? MathRoundDecimals(start / f, nd) : 0.0;
    const double u = MathRoundDecimals(centre[a] * units, nd);
    double value;
    // Start 10 and centre 4 at an even scale give 4 (absolute), -6 (start to centre), 6 (centre to
    // start) and 6 (unsigned). With uneven scales and a factor of 2, a program start of 20 is
    // taken back to 10, so mode 1 still gives -6, not -12.
    switch (c.ArcCenterCoordinate) {
      case 0: value = h; break;
      case 1: value = uneven ? u - t : h - start; break;
      case 2: value = uneven ? t - u : start - h; break;
      case 3: value = std::fabs(uneven ? t - u : start - h); break;
      // An unknown mode leaves the centre word and its twin as they were; the centre slot has
      // already been set.
      default: continue;
    }
    value = MathRoundDecimals(value, nd);
    TabEntry_t* arc = Slot(s.arc);
    if (arc == nullptr) continue;
    // In modal output an unchanged word is neither stored nor marked due, and its non-modal twin
    // is passed over with it.
    if (c.Modal != 0 && std::fabs(value - arc->DoubleValue) <= e) continue;
    PostSetCoordinate(arc, value, def);
    SetDue(arc);
    if (TabEntry_t* nonmdl = Slot(s.arcNonmdl)) {
      PostSetCoordinate(nonmdl, value, def);
      SetDue(nonmdl);
    }
  }

  const bool helix = (flags & POST_ARC_HELIX) != 0;
  const bool spiral = (flags & POST_ARC_SPIRAL) != 0;
  TabEntry_t* r = Slot(TABSLOT_NEXT_R);
  // Formats 0 and 2 use the radius word. A helix or spiral comes here under any format, because
  // its own radius slot is filled from the same value below.
  if (r != nullptr && (c.Format == 0 || c.Format == 2 || helix || spiral)) {
    double l = circle->radius * units;
    // One factor has to serve for the whole radius, and X's is used. A nonzero `radiusUnscaled`
    // leaves that factor out but still applies the unit conversion.
    if (radiusUnscaled == 0) l *= std::fabs(m.ScaleFactorX);
    l = MathRoundDecimals(l, nd);
    if (c.SignedRadius != 0 && circle->axis.x + circle->axis.y + circle->axis.z < 0.0) l = -l;
    if (std::fabs(l - r->DoubleValue) > e || c.Modal == 0) {
      PostSetCoordinate(r, l, def);
      SetDue(r);
      if (TabEntry_t* nonmdl = Slot(TABSLOT_NEXT_NONMDL_R)) {
        PostSetCoordinate(nonmdl, l, def);
        SetDue(nonmdl);
      }
    }
    // Outside the modal test, so the helix and spiral radii are refreshed even when the radius
    // word has not changed.
    if (helix) PostSetCoordinate(Slot(TABSLOT_HELIX_RADIUS), l, def);
    if (spiral) PostSetCoordinate(Slot(TABSLOT_SPIRAL_END_RADIUS), l, def);
  }

  if (TabEntry_t* g = Slot(TABSLOT_G_CODE)) {
    const bool ccw = CounterClockwise(circle->axis, def);
    // PostEmitArcBlock compares against these exact texts to choose the block, so a change here
    // needs the same change there. If both flags are set, helix wins.
    if (helix) {
      TabSetText(g, ccw ? u"[HELIX_CCW_ARC]" : u"[HELIX_CW_ARC]");
    } else if (spiral) {
      TabSetText(g, ccw ? u"[SPIRAL_CCW_ARC]" : u"[SPIRAL_CW_ARC]");
    } else {
      TabSetText(g, ccw ? u"[CCW_ARC]" : u"[CW_ARC]");
    }
  }
  return 1;
}

int PostEmitCircleBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  PostLineList* const lists[3] = {def->Circle.BlockXY, def->Circle.BlockZX, def->Circle.BlockYZ};
  return EmitPlaneLines(lists, def, tab, program, listing);
}

int PostEmitHelixBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  const PostHelixSpiralSection_t& h = def->HelixSpiral;
  PostLineList* const lists[3] = {h.BlockXYHelix, h.BlockZXHelix, h.BlockYZHelix};
  return EmitPlaneLines(lists, def, tab, program, listing);
}

int PostEmitSpiralBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  const PostHelixSpiralSection_t& h = def->HelixSpiral;
  PostLineList* const lists[3] = {h.BlockXYSpiral, h.BlockZXSpiral, h.BlockYZSpiral};
  return EmitPlaneLines(lists, def, tab, program, listing);
}

// Returns 1 when the motion code is an arc code, even if the plane's block turned out empty, and 0
// when the code is of another kind. Each branch returns at once because writing the block can
// change the motion code being compared.
int PostEmitArcBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  if (def == nullptr || g == nullptr) return 0;
  const char16_t* code = g->ValueText;
  if (Is(code, u"[CCW_ARC]") || Is(code, u"[CW_ARC]")) {
    PostEmitCircleBlock(def, tab, program, listing);
    return 1;
  }
  if (Is(code, u"[HELIX_CCW_ARC]") || Is(code, u"[HELIX_CW_ARC]")) {
    PostEmitHelixBlock(def, tab, program, listing);
    return 1;
  }
  if (Is(code, u"[SPIRAL_CCW_ARC]") || Is(code, u"[SPIRAL_CW_ARC]")) {
    PostEmitSpiralBlock(def, tab, program, listing);
    return 1;
  }
  return 0;
}

void PostSetHelixValues(const ClsHelix_t* helix, PostDefinition_t* def) {
  if (helix == nullptr || def == nullptr) return;
  const int nd = def->Motion.NumOfDecimalPlaces;
  // The X factor's magnitude scales both lengths, so a mirrored axis does not change their signs.
  // The revolutions below come from the unscaled record.
  const double scale = std::fabs(def->Motion.ScaleFactorX) * Units();
  PostSetCoordinate(Slot(TABSLOT_HELIX_LEAD), MathRoundDecimals(helix->lead * scale, nd), def);
  PostSetCoordinate(Slot(TABSLOT_HELIX_TOTAL_DEPTH), MathRoundDecimals(helix->total * scale, nd), def);
  if (TabEntry_t* rev = Slot(TABSLOT_HELIX_NUM_REV)) {
    TabSetDoubleFormatted(rev, ClsHelixRevolutions(CLS_REC_HELIX, helix), 0, 0, 0, def->General.OutputPlusSign);
  }
}

void PostSetSpiralValues(const ClsHelix_t* spiral, PostDefinition_t* def) {
  if (spiral == nullptr || def == nullptr) return;
  const int nd = def->Motion.NumOfDecimalPlaces;
  const double scale = std::fabs(def->Motion.ScaleFactorX) * Units();
  PostSetCoordinate(Slot(TABSLOT_SPIRAL_LEAD), MathRoundDecimals(spiral->lead * scale, nd), def);
  PostSetCoordinate(Slot(TABSLOT_SPIRAL_TOTAL_LENGTH), MathRoundDecimals(spiral->total * scale, nd), def);
  // A spiral without a lead makes no revolutions (rather than an infinite
  // number written into the program).
  const double revs = ClsHelixRevolutions(CLS_REC_SPIRAL, spiral);
  // Full turns become degrees, so 2.5 revolutions give 900. The rounding follows the rotary axis
  // setting rather than that of lengths.
  PostSetCoordinate(Slot(TABSLOT_SPIRAL_ANGLE),
                    MathRoundDecimals(revs * 360.0, def->AxisMotion.NumOfDecimalPlaces), def);
  PostSetCoordinate(Slot(TABSLOT_SPIRAL_NUM_REV), revs, def);
}

void PostSetHelixAngle(const double helix[2], double radius, PostDefinition_t* def) {
  if (helix == nullptr || def == nullptr) return;
  // The two numbers fill the record's first two fields in order, so the caller's array must follow
  // the record's layout.
  const ClsHelix_t turns{helix[0], helix[1]};
  // A circle without a positive radius gets an angle of 0, whatever its lead and depth.
  const double angle = radius > 0.0 ? ClsHelixRevolutions(CLS_REC_HELIX, &turns) * 360.0 : 0.0;
  PostSetCoordinate(Slot(TABSLOT_HELIX_ANGLE), MathRoundDecimals(angle, def->AxisMotion.NumOfDecimalPlaces),
                    def);
}

void PostSetSpiralStartRadius(double spiralLead, double radius, PostDefinition_t* def) {
  if (def == nullptr) return;
  // The circle's radius is the spiral's end radius, so the start lies one lead further in: radius
  // 10 with lead 4 gives 6. A lead of 12 would give -2 and is held at 0.
  double r = radius - spiralLead;
  if (r < 0.0) r = 0.0;
  r *= std::fabs(def->Motion.ScaleFactorX) * Units();
  PostSetCoordinate(Slot(TABSLOT_SPIRAL_START_RADIUS), MathRoundDecimals(r, def->Motion.NumOfDecimalPlaces),
                    def);
}

// Prepares one circle record, adding the pending helix or spiral values to what PostSetArc sets.
// Those values are used up: they are cleared in the caller's arrays so that a later circle does
// not take them again. A null array skips its values, while the flag still selects the motion
// code.
int PostHandleCircle(int flags, double helix[2], double spiral[2], const ClsCircle_t* circle,
                     PostDefinition_t* def, int radiusUnscaled, const PostEnvSettings_t* settings) {
  if (circle == nullptr || def == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  if ((flags & POST_ARC_HELIX) != 0 && helix != nullptr) {
    PostSetHelixAngle(helix, circle->radius, def);
    helix[0] = helix[1] = 0.0;
  }
  const int result = PostSetArc(flags, circle, def, radiusUnscaled, settings);
  if ((flags & POST_ARC_SPIRAL) != 0 && spiral != nullptr) {
    PostSetSpiralStartRadius(spiral[0], circle->radius, def);
    spiral[0] = 0.0;
  }
  return result;
}

// ---- Arc-limit split ----------------------------------------------------------

namespace {

Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The part of v perpendicular to the unit vector n.
Vec3_t InPlane(const Vec3_t& v, const Vec3_t& n) {
  // The result is right only if n has length 1. For v (3, 4, 5) and n (0, 0, 1), d is 5 and (3, 4,
  // 0) remains.
  const double d = Dot(v, n);
  return {v.x - d * n.x, v.y - d * n.y, v.z - d * n.z};
}

bool UnitAxis(const ClsCircle_t* circle, Vec3_t* n) {
  *n = circle->axis;
  const double len = std::sqrt(Dot(*n, *n));
  // Written as a negated comparison so that a NaN length is refused too. On failure *n holds the
  // raw axis, so callers must stop there.
  if (!(len > kAxisLengthMin) || !std::isfinite(len)) return false;
  *n = {n->x / len, n->y / len, n->z / len};
  return true;
}

}  // namespace

// Returns null when the arc may be written or cannot be judged, otherwise `why` filled with a
// reason that continues a sentence about the arc. A null `start` limits the check to the end.
const char* PostArcRefusal(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, int flags,
                           const PostDefinition_t* def, char* why, size_t whySize) {
  if (circle == nullptr || end == nullptr || def == nullptr || why == nullptr || whySize == 0) return nullptr;
  // A spiral's end is off its circle by design.
  if ((flags & POST_ARC_SPIRAL) != 0) return nullptr;
  Vec3_t n;
  if (!UnitAxis(circle, &n)) return nullptr;
  const bool inches = def->General.Units == 0;
  const double tolerance = inches ? POST_ARC_END_TOL_INCH : POST_ARC_END_TOL_MM;
  const char* unit = inches ? "in" : "mm";
  // Lengths in the program's units.
  const double units = Units();
  const double radius = circle->radius * units;
  if (!(radius > tolerance)) {
    std::snprintf(why, whySize, "its radius is not above %g %s", tolerance, unit);
    return why;
  }
  const struct {
    const Vec3_t* point;
    const char* name;
  } ends[2] = {{start, "start"}, {end, "end"}};
  for (const auto& e : ends) {
    if (e.point == nullptr) continue;
    // The height along the axis is removed first, so a helix is not refused for its rise.
    const Vec3_t d = InPlane(Sub(*e.point, circle->centre), n);
    const double off = std::fabs(std::sqrt(Dot(d, d)) * units - radius);
    // The negated test also refuses a distance that is NaN, as the radius test above does.
    if (!(off <= tolerance)) {
      std::snprintf(why, whySize, "its %s is %.4f %s off its circle, more than %g %s", e.name, off, unit, tolerance,
                    unit);
      return why;
    }
  }
  return nullptr;
}

// The angle from start to end about the arc's axis, in radians. A result of 0 means it could not
// be measured, which PostArcPieceCount turns into a single piece; a full circle gives two pi.
double PostArcSweep(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end) {
  if (circle == nullptr || start == nullptr || end == nullptr) return 0.0;
  Vec3_t n;
  if (!UnitAxis(circle, &n)) return 0.0;
  const Vec3_t a = InPlane(Sub(*start, circle->centre), n);
  const Vec3_t b = InPlane(Sub(*end, circle->centre), n);
  double angle = 0.0;
  if (VecAngleBetween(&a, &b, &n, &angle) != ERR_OK) return 0.0;
  // An end that meets the start closes the circle.
  return angle <= 0.0 ? kTwoPi : angle;
}

int PostArcPieceCount(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end,
                      const PostDefinition_t* def) {
  if (circle == nullptr || start == nullptr || end == nullptr || def == nullptr) return 1;
  if (def->Circle.LimitArcs != 1) return 1;
  const double limitDeg = def->Circle.LimitAngle;
  // A limit outside (0, 360] cannot be met by any split; the arc is written whole.
  if (!(limitDeg > 0.0) || limitDeg > 360.0) return 1;
  const double sweepDeg = PostArcSweep(circle, start, end) * 180.0 / kPi;
  if (sweepDeg <= limitDeg + kSweepSlackDeg) return 1;
  // Rounds up so that no piece exceeds the limit: 200 degrees at a limit of 90 gives 2.22, so 3
  // pieces. The slack keeps a quotient such as 3.0000000001 from becoming 4.
  const double pieces = std::ceil(sweepDeg / limitDeg - kSweepSlackDeg);
  if (!(pieces >= 1.0)) return 1;
  // The cap is compared as a double, before the cast, so a tiny limit cannot overflow the int.
  // Capped pieces may each sweep more than the limit.
  return pieces > POST_ARC_MAX_PIECES ? POST_ARC_MAX_PIECES : static_cast<int>(pieces);
}

// Writes every piece but the last and returns how many that is; the caller writes the last one, up
// to `end`. 0 means no split, as for any helix or spiral. PostSetArc must already have run for
// this arc, since the first piece uses its words and motion code.
int PostEmitArcPieces(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, int flags,
                      int radiusUnscaled, const PostEnvSettings_t* settings, int notFirstMotion,
                      PostDefinition_t* def, const uint8_t* force, Tab_t** tab, FILE* program,
                      FILE* listing) {
  if (circle == nullptr || start == nullptr || end == nullptr || def == nullptr) return 0;
  if ((flags & (POST_ARC_HELIX | POST_ARC_SPIRAL)) != 0) return 0;
  const int pieces = PostArcPieceCount(circle, start, end, def);
  if (pieces <= 1) return 0;
  Vec3_t n;
  if (!UnitAxis(circle, &n)) return 0;
  const double sweep = PostArcSweep(circle, start, end);
  // Along the axis the pieces share the rise from start to end evenly.
  const double rise = Dot(Sub(*end, *start), n);
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  for (int k = 1; k < pieces; ++k) {
    // Each point is turned from the original start, not from the previous point, so errors do not
    // add up. A sweep of 270 degrees in 3 pieces gives points at 90 and 180.
    const double f = static_cast<double>(k) / pieces;
    Vec3_t p;
    VecRotateAboutLine(start, &circle->centre, &n, sweep * f, &p);
    p = {p.x + rise * f * n.x, p.y + rise * f * n.y, p.z + rise * f * n.z};
    PostSetLinearMove(&p, nullptr, settings, notFirstMotion, def, force);
    PostEmitArcBlock(def, tab, program, listing);
    // The block's arc code hands "[G_CODE]" back to the linear code; the
    // next piece is an arc again, with its words taken from this piece's end.
    PostSetArc(flags, circle, def, radiusUnscaled, settings);
    if (g == nullptr) break;
  }
  return pieces - 1;
}

// The block of the current motion code (declared with the move setters in
// post/PostMove.h): rapid and linear blocks, or the arc block of the plane.
// It sits here, above the move setters, because an arc is one of its cases.
int PostEmitMotionBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  if (def == nullptr || g == nullptr) return 0;
  if (TabValueIs(g, u"[RAPID]")) {
    PostEmitLines(def->Motion.RapidBlock, def, PostKindSeq(def), tab, program, listing);
    return 1;
  }
  if (TabValueIs(g, u"[LINEAR]")) {
    PostEmitFieldText(def->Motion.LinearBlock, std::size(def->Motion.LinearBlock), def, PostKindEob(def), tab,
                      program, listing);
    // Linear returns 0 although its block was written, while rapid and arc blocks return 1.
    // PostEmitGotoBlock passes this difference on, so 0 does not mean that nothing was written.
    return 0;
  }
  // The circle, helix or spiral block of the current plane; a cycle code
  // leaves the blocks to the cycle point.
  return PostEmitArcBlock(def, tab, program, listing);
}

int PostEmitGotoBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  const int r = PostEmitMotionBlock(def, tab, program, listing);
  // A null definition has already given 0, so the first test also keeps `def` from being read when
  // it is null.
  if (r != 1 || def->Motion.RapidFormat != 1) return r;
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  // The code is looked up again because writing the block can change it. With rapid format 1, a
  // code that is still rapid is reported as 0, like a linear move.
  return g != nullptr && TabValueIs(g, u"[RAPID]") ? 0 : r;
}
