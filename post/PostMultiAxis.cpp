// Multi-axis moves and rotary set-up (see PostMultiAxis.h).
#include "post/internal/PostMultiAxis.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "base/bslist.h"
#include "base/cv.h"
#include "base/ring.h"
#include "base/error.h"
#include "base/tol.h"
#include "post/internal/PostEmit.h"
#include "post/PostMove.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"

namespace {

constexpr const char* kSrc = "post/PostMultiAxis";
// Angles within this of zero are zero (a computed angle never lands on 0).
constexpr double kAngleSnap = 1e-6;

// The result may be null, so callers test it or hand it to a helper that accepts null, such as
// SetDue or SetAngle.
TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

bool Is(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

bool IsAnyOf(const char16_t* word, std::initializer_list<const char16_t*> names) {
  for (const char16_t* n : names) {
    if (Is(word, n)) return true;
  }
  return false;
}

void SetDue(TabEntry_t* e) {
  if (e != nullptr) e->Info = TAB_INFO_DUE;
}

// The angle format: GENERALMOTION decimals, always ".".
void SetAngle(TabEntry_t* e, double v, const PostDefinition_t* def, int trailingZeros) {
  if (e == nullptr) return;
  const int nd = def->AxisMotion.NumOfDecimalPlaces;
  TabSetDoubleFormattedPoint(e, v, nd, trailingZeros, nd, def->General.OutputPlusSign);
}

// Writes the rotation feed with the FEEDRATE decimals and trailing zeros, where SetAngle takes its
// decimals from the axis motion section.
void SetRotationFeedPoint(double v, const PostDefinition_t* def) {
  TabEntry_t* e = Slot(TABSLOT_ROTATION_FEEDVALUE);
  if (e == nullptr) return;
  const int nd = def->Feedrate.FeedNumOfDecimalPlaces;
  TabSetDoubleFormattedPoint(e, v, nd, def->Feedrate.FeedShowTrailingZeros, nd, def->General.OutputPlusSign);
}

// The comparison is exact, with no tolerance: a direction of (0.9999999, 0, 0) matches none of the
// axis cases, and neither does a null one. The filters below then keep the words they would drop
// for a true axis direction.
bool IsExactly(const Vec3_t* d, double x, double y, double z) {
  return d != nullptr && d->x == x && d->y == y && d->z == z;
}

Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Len(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }

// A direction word of a CL record: the definition's rotation code, or null
// for a word that names no direction.
const char16_t* DirectionCode(const char16_t* word, const PostDefinition_t* def) {
  // A null result lets SetDirectionFromWord leave the direction text as it stands.
  if (Is(word, u"CLW")) return def->AxisMotion.ClockwiseRotation;
  if (Is(word, u"CCLW")) return def->AxisMotion.CClockwiseRotation;
  return nullptr;
}

// Emits every non-empty line of a list, each filtered first; kind 2 or 1.
template <typename Filter>
int EmitFiltered(PostLineList* lines, Filter filter, PostDefinition_t* def, Tab_t** tab, FILE* program,
                 FILE* listing) {
  if (lines == nullptr) return 0;
  // The kind is read once, before the loop, so that all lines of the list go out with the same
  // one.
  const int kind = PostKindSeq(def);
  int written = 0;
  const int n = ArrayPtrCount(lines);
  for (int i = 0; i < n; ++i) {
    const auto* line = static_cast<const char16_t*>(ArrayPtrAt(lines, i));
    if (line == nullptr || line[0] == 0) continue;
    char16_t buffer[POST_LINE_SIZE];
    // The copy needs room for the terminating zero, so a line of exactly POST_LINE_SIZE units is
    // already too long. Such a line is reported and skipped, and the lines after it are still
    // written.
    if (UStrLength(line) >= POST_LINE_SIZE) {
      ErrorFail(ERR_BAD_ARG, kSrc);
      continue;
    }
    // The filter edits its text in place, so it works on a copy; otherwise the words dropped for
    // one move would be gone from the definition for all later ones.
    UStrCopyBounded(buffer, POST_LINE_SIZE, line);
    filter(buffer);
    written += PostEmitBlock(buffer, def, kind, tab, program, listing);
  }
  return written;
}

// Context for FourAxisTest, handed through PostFilterWords as an untyped pointer. It holds the
// direction by pointer, so the vector must outlive the filter call; a null direction switches off
// the axis rules.
struct FourAxisFilter {
  int angleUnchanged, angleModal;
  const Vec3_t* direction;
};

int32_t FourAxisTest(const char16_t* w, const void* context) {
  const auto* f = static_cast<const FourAxisFilter*>(context);
  if (Is(w, u"[ROTATION_DIR]")) return POST_WORD_DROP;
  // A wrapped move turns about one axis: a secondary angle would be stale.
  if (IsAnyOf(w, {u"[ROTATION_AXIS_SECONDARY]", u"[ANGLE_SECONDARY]", u"[ABS_ANGLE_SECONDARY]",
                  u"[ROTATION_DIR_SECONDARY]"})) {
    return POST_WORD_DROP;
  }
  // For a turn about X, PostWrapPoint sets the Y of the move to the Y of the rotary point, so it
  // carries no motion and the angle takes its place. The next test does the same for X when the
  // turn is about Y.
  if (IsExactly(f->direction, 1, 0, 0) && Is(w, u"[NEXT_Y]")) return POST_WORD_DROP;
  if (IsExactly(f->direction, 0, 1, 0) && Is(w, u"[NEXT_X]")) return POST_WORD_DROP;
  // With a Z direction the rotary words and their feed leave the block, while the linear
  // coordinates stay.
  if (IsExactly(f->direction, 0, 0, 1) &&
      IsAnyOf(w, {u"[ROTATION_AXIS]", u"[ANGLE]", u"[ROTATION_FEEDVALUE]", u"[FEEDRATE_CODE]"})) {
    return POST_WORD_DROP;
  }
  // Both flags are needed: an unchanged angle is written again when the angle is not modal.
  if (f->angleUnchanged != 0 && f->angleModal != 0 && IsAnyOf(w, {u"[ROTATION_AXIS]", u"[ANGLE]"})) {
    return POST_WORD_DROP;
  }
  return POST_WORD_KEEP;
}

struct FiveAxisFilter {
  int secondary, ignoreDirection;
};

// Keeps what it does not name, so the coordinate words of the linear or rapid line pass through
// untouched.
int32_t FiveAxisTest(const char16_t* w, const void* context) {
  const auto* f = static_cast<const FiveAxisFilter*>(context);
  if (f->ignoreDirection != 0 && IsAnyOf(w, {u"[ROTATION_DIR]", u"[ROTATION_DIR_SECONDARY]"})) {
    return POST_WORD_DROP;
  }
  if (f->secondary == 0 &&
      IsAnyOf(w, {u"[ROTATION_AXIS_SECONDARY]", u"[ANGLE_SECONDARY]", u"[ABS_ANGLE_SECONDARY]"})) {
    return POST_WORD_DROP;
  }
  return POST_WORD_KEEP;
}

// Works the other way round from the move filters: a word not named here is dropped, which removes
// the coordinates and leaves a block that only turns the axis. The context is a pointer to the
// secondary flag and must not be null.
int32_t RotationWordsTest(const char16_t* w, const void* context) {
  const int secondary = *static_cast<const int*>(context);
  if (IsAnyOf(w, {u"[DELIMITER]", u"[FEEDRATE_CODE]", u"[ROTATION_FEEDVALUE]", u"[ROTATION_AXIS]", u"[ANGLE]",
                  u"[ABS_ANGLE]", u"[ROTATION_DIR]", u"[LINEAR]", u"[RAPID]", u"[G_CODE]"})) {
    return POST_WORD_KEEP;
  }
  if (secondary != 0 && IsAnyOf(w, {u"[ROTATION_AXIS_SECONDARY]", u"[ANGLE_SECONDARY]",
                                    u"[ABS_ANGLE_SECONDARY]", u"[ROTATION_DIR_SECONDARY]"})) {
    return POST_WORD_KEEP;
  }
  return POST_WORD_DROP;
}

// A narrower list than RotationWordsTest: motion codes, absolute angles and the words of the
// second axis go too.
int32_t RotationBlockTest(const char16_t* w, const void*) {
  return IsAnyOf(w, {u"[ROTATION_AXIS]", u"[DELIMITER]", u"[ROTATION_DIR]", u"[ANGLE]", u"[FEEDRATE_CODE]",
                     u"[ROTATION_FEEDVALUE]"})
             ? POST_WORD_KEEP
             : POST_WORD_DROP;
}

// The context is the direction vector itself. It may be null, and then every word is kept.
int32_t AxisWordsTest(const char16_t* w, const void* context) {
  const auto* d = static_cast<const Vec3_t*>(context);
  if (IsExactly(d, 1, 0, 0) && Is(w, u"[NEXT_Y]")) return POST_WORD_DROP;
  if (IsExactly(d, 0, 1, 0) && Is(w, u"[NEXT_X]")) return POST_WORD_DROP;
  return POST_WORD_KEEP;
}

// Settings for coordinates written without the run's Z factor (and, for
// four-axis moves, without the tool-length option).
PostEnvSettings_t WithoutZFactor(const PostEnvSettings_t* settings, bool keepToolLength) {
  PostEnvSettings_t s{};
  if (settings != nullptr) s = *settings;
  // Set after the copy, so the factor is 1 whether or not the caller gave settings.
  s.zScaleFactor = 1.0;
  if (!keepToolLength) s.zOffsetByToolLength = 0;
  return s;
}

// Changes the linear-move builder does not count: a changed work coordinate.
int DueWorkCoordinates() {
  int n = 0;
  for (int slot : {TABSLOT_NEXT_X_WCS, TABSLOT_NEXT_Y_WCS, TABSLOT_NEXT_Z_WCS}) {
    TabEntry_t* e = Slot(slot);
    if (e != nullptr && e->Info == TAB_INFO_DUE) ++n;
  }
  return n;
}

// The value of a rotary angle in degrees as the definition writes it.
double ConvertAngle(double degrees, double scale, const PostDefinition_t* def) {
  // The scale applies to radians, so the definition's factor decides the unit written. With a
  // factor of 57.29578, 90 degrees become 1.5708 and are written as 90; with a factor of 1 and
  // four decimals the result is 1.5708.
  return MathRoundDecimals(degrees * POST_DEG_TO_RAD * scale, def->AxisMotion.NumOfDecimalPlaces);
}

// "[ANGLE]"/"[ABS_ANGLE]" (or the secondary pair) of a set-up: c absolute,
// the written value incremental in incremental mode.
void SetSetupAngle(double c, int angleSlot, int absSlot, const PostDefinition_t* def) {
  TabEntry_t* abs = Slot(absSlot);
  // Read before the absolute slot is overwritten below, because the incremental value is the
  // difference to it. With 30 stored and c = 45, mode 1 puts 15 in the angle slot and 45 in the
  // absolute one.
  const double last = abs != nullptr ? abs->DoubleValue : 0.0;
  const int tz = def->Feedrate.FeedShowTrailingZeros;
  SetAngle(Slot(angleSlot), def->General.Mode == 1 ? c - last : c, def, tz);
  SetAngle(abs, c, def, tz);
}

// A word that is neither CLW nor CCLW leaves the earlier direction text in place.
void SetDirectionFromWord(int slot, const char16_t* word, const PostDefinition_t* def) {
  TabEntry_t* e = Slot(slot);
  const char16_t* code = DirectionCode(word, def);
  if (e != nullptr && code != nullptr) TabSetText(e, code);
}

// Both axis letters are set in either case, but the direction and angle of the second axis are
// touched only when `both` is true; otherwise they keep their earlier values.
void SetAxesFromRecord(const ClsRotAxis_t* r, bool both, double scale, PostDefinition_t* def) {
  if (TabEntry_t* a = Slot(TABSLOT_ROTATION_AXIS)) TabSetText(a, def->AxisMotion.Aaxis);
  if (TabEntry_t* b = Slot(TABSLOT_ROTATION_AXIS_SECONDARY)) TabSetText(b, def->AxisMotion.Baxis);
  SetDirectionFromWord(TABSLOT_ROTATION_DIR, r->primaryDirection, def);
  SetSetupAngle(ConvertAngle(r->primaryAngle, scale, def), TABSLOT_ANGLE, TABSLOT_ABS_ANGLE, def);
  if (both) {
    SetDirectionFromWord(TABSLOT_ROTATION_DIR_SECONDARY, r->secondaryDirection, def);
    SetSetupAngle(ConvertAngle(r->secondaryAngle, scale, def), TABSLOT_ANGLE_SECONDARY,
                  TABSLOT_ABS_ANGLE_SECONDARY, def);
  }
  SetRotationFeedPoint(def->Feedrate.HighValue, def);
}

// An axis word other than the three tested leaves the axis letter as it was, while the direction
// and the angle are still handled. The feed is left to the two callers, which differ only in that.
void SetRotabl(const ClsRotablText_t* r, PostDefinition_t* def) {
  TabEntry_t* axis = Slot(TABSLOT_ROTATION_AXIS);
  if (axis != nullptr) {
    if (Is(r->axisWord, u"AAXIS")) TabSetText(axis, def->AxisMotion.Aaxis);
    if (Is(r->axisWord, u"BAXIS")) TabSetText(axis, def->AxisMotion.Baxis);
    if (Is(r->axisWord, u"CAXIS")) TabSetText(axis, def->AxisMotion.Caxis);
  }
  SetDirectionFromWord(TABSLOT_ROTATION_DIR, r->directionWord, def);
  SetSetupAngle(ConvertAngle(r->angle, std::fabs(def->AxisMotion.ScaleFactor), def), TABSLOT_ANGLE,
                TABSLOT_ABS_ANGLE, def);
}

}  // namespace

// ---- Word filters -------------------------------------------------------------

void PostFilterWords(char16_t* text, PostWordTest test, const void* context) {
  // A unit is a bracketed word together with the plain text in front of it, so a dropped word
  // takes its prefix along. From "X[NEXT_X] Y[NEXT_Y]" without [NEXT_Y] only "X[NEXT_X]" remains.
  // Text after the last closed bracket is not kept.
  if (text == nullptr || test == nullptr) return;
  // What is kept is never longer than what has been read, so it is written
  // over the text as the text is read. The test gets each word as a text of
  // its own: a copy on the stack, or for a long word on the heap.
  constexpr size_t kShortWord = 64;
  char16_t shortWord[kShortWord];
  std::u16string longWord;
  char16_t* out = text;
  const char16_t* p = text;
  for (;;) {
    const char16_t* open = p;
    while (*open != 0 && *open != u'[') ++open;
    if (*open == 0) break;
    const char16_t* close = open + 1;
    while (*close != 0 && *close != u']') ++close;
    if (*close == 0) break;  // an unclosed bracket is trailing text
    // Counts both brackets, since the tests compare against names written with them.
    const size_t length = static_cast<size_t>(close + 1 - open);
    const char16_t* word = shortWord;
    // Strictly less, because the terminating zero needs the last place of the buffer.
    if (length < kShortWord) {
      std::memcpy(shortWord, open, length * sizeof(char16_t));
      shortWord[length] = 0;
    } else {
      longWord.assign(open, length);
      word = longWord.c_str();
    }
    const char16_t* from = nullptr;  // the start of what is kept
    switch (test(word, context)) {
      case POST_WORD_KEEP: from = p; break;
      // Keeps the word but not the plain text in front of it.
      case POST_WORD_KEEP_BARE: from = open; break;
      // A dropped word leaves `out` where it is, so the next kept word moves up over it.
      default: break;
    }
    if (from != nullptr) {
      const size_t kept = static_cast<size_t>(close + 1 - from);
      // Source and target lie in the same text and may overlap once something has been dropped, so
      // memcpy would not do.
      std::memmove(out, from, kept * sizeof(char16_t));
      out += kept;
    }
    p = close + 1;
  }
  *out = 0;
}

void PostFilterFourAxisWords(char16_t* text, int angleUnchanged, int angleModal, const Vec3_t* direction) {
  const FourAxisFilter f{angleUnchanged, angleModal, direction};
  PostFilterWords(text, FourAxisTest, &f);
}

void PostFilterFiveAxisWords(char16_t* text, int secondary, int ignoreDirection) {
  const FiveAxisFilter f{secondary, ignoreDirection};
  PostFilterWords(text, FiveAxisTest, &f);
}

void PostFilterRotationWords(char16_t* text, int secondary) { PostFilterWords(text, RotationWordsTest, &secondary); }

void PostFilterRotationBlock(char16_t* text) { PostFilterWords(text, RotationBlockTest, nullptr); }

void PostFilterAxisWords(char16_t* text, const Vec3_t* direction) {
  PostFilterWords(text, AxisWordsTest, direction);
}

// ---- Moves ----------------------------------------------------------------------

void PostWrapPoint(const Vec3_t* point, const Vec3_t* axisPoint, const Vec3_t* axisDirection, Vec3_t* out) {
  if (point == nullptr || axisPoint == nullptr || axisDirection == nullptr || out == nullptr) return;
  // The projection takes a line through two points, so the second is made by adding the direction
  // to the axis point.
  const Vec3_t second = {axisPoint->x + axisDirection->x, axisPoint->y + axisDirection->y,
                         axisPoint->z + axisDirection->z};
  Vec3_t foot;
  double t = 0.0, dist = 0.0;
  CvProjectOnLine3D(point, axisPoint, &second, &foot, &t, &dist);
  // Only +X takes the first branch; every other direction takes the second, which keeps Y. With
  // the axis along X through the origin, the point (10, 3, 4) lies 5 from it and becomes (10, 0,
  // 5): X stays and the distance becomes the height.
  const bool alongX = std::fabs(axisDirection->x - 1.0) <= kTolPoint;
  if (alongX) {
    *out = {point->x, axisPoint->y, dist + axisPoint->z};
  } else {
    *out = {axisPoint->x, point->y, dist + axisPoint->z};
  }
}

int PostSetFourAxisMove(const ClsGotoAxis_t* move, const ClsDocument_t* doc, int notFirstMotion,
                        PostDefinition_t* def, const Vec3_t* rotaryPoint, const Vec3_t* rotaryDirection,
                        int* angleUnchanged, const uint8_t* force, const PostEnvSettings_t* settings) {
  // Set before the arguments are checked, so the caller finds a defined value even when the call
  // fails.
  if (angleUnchanged != nullptr) *angleUnchanged = 1;
  if (move == nullptr || def == nullptr || rotaryPoint == nullptr || rotaryDirection == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  (void)doc;
  Vec3_t wrapped;
  PostWrapPoint(&move->point, rotaryPoint, rotaryDirection, &wrapped);
  const PostEnvSettings_t s = WithoutZFactor(settings, false);
  // The record's own point is the work-coordinate position of the wrapped one.
  int changes = PostSetLinearMove(&wrapped, &move->point, &s, notFirstMotion, def, force);
  // A pure turn keeps the wrapped point still: about X, (10, 3, 4) and (10, 4, 3) both wrap to
  // (10, 0, 5). The work coordinates do differ, and counting them keeps the move from looking like
  // no motion.
  if (changes == 0) changes = DueWorkCoordinates();

  const PostAxisMotionSection_t& gm = def->AxisMotion;
  const double scale = gm.ScaleFactor;
  const bool scaled = std::fabs(scale) > kTolZero;
  TabEntry_t* absAngle = Slot(TABSLOT_ABS_ANGLE);
  const double absValue = absAngle != nullptr ? absAngle->DoubleValue : 0.0;
  // The angle reached so far, turned back into radians by undoing the scale factor. A factor near
  // zero counts as no scaling, both here and when the new angle is written, which also avoids a
  // division by zero.
  double t = scaled ? absValue / scale : absValue;
  const Vec3_t a = move->axis;
  // The tool axis that the previous call stored at its end. If none is stored, p is zero, the
  // cross product vanishes and the angle stays where it was.
  const Vec3_t p = {PostSessionSlotDouble(TABSLOT_PREV_I, 0.0), PostSessionSlotDouble(TABSLOT_PREV_J, 0.0),
                    PostSessionSlotDouble(TABSLOT_PREV_K, 0.0)};
  // Opposite axes give a zero cross product just as equal ones do, so a half turn needs this test
  // of its own to be told from no turn.
  const bool reversed =
      std::fabs(a.x + p.x) <= kTolZero && std::fabs(a.y + p.y) <= kTolZero && std::fabs(a.z + p.z) <= kTolZero;
  Vec3_t n = Cross(p, a);
  const double nLen = Len(n);
  if (nLen > kTolZero || reversed) {
    // This mode measures the new angle from +Z and not from the previous tool axis. The size of t
    // is then the position within one turn and its sign tells the way to turn there.
    if (gm.RestrictToPositiveAngles != 0) {
      const Vec3_t up = {0.0, 0.0, 1.0};
      double angleA = 0.0;
      if (VecAngleBetween(&up, &a, rotaryDirection, &angleA) != ERR_OK) angleA = 0.0;
      if (std::fabs(angleA) <= kAngleSnap) angleA = 0.0;
      if (angleA < 0.0) angleA += kTwoPi;
      // The sign of the previous angle only told its direction, so positions are compared by size.
      double c = std::fabs(t);
      // Position zero is also a full turn. For a target beyond half a turn it counts as the
      // latter, so the move runs backwards: from 0 to 270 degrees gives -270, not 270.
      if (c <= kTolZero && angleA > kPi) c = kTwoPi;
      if (std::fabs(c - angleA) > kTolZero) {
        if (angleA >= c) {
          // A target ahead is normally reached forwards, but from the first quarter to the last
          // the short way leads back through zero: from 10 to 350 degrees gives -350.
          t = (c < kPi / 2 && angleA > 3 * kPi / 2) ? -angleA : angleA;
        } else {
          // The mirror case: from the last quarter to the first the short way leads forwards
          // through a full turn, so 350 to 10 degrees gives 10, while 200 to 100 gives -100.
          t = (c > 3 * kPi / 2 && angleA < kPi / 2) ? angleA : -angleA;
        }
      }
    } else {
      // Exactly opposite axes leave n with no length, so it is divided only when it has one.
      if (nLen > kTolZero) n = {n.x / nLen, n.y / nLen, n.z / nLen};
      double b = 0.0;
      if (VecAngleBetween(&p, &a, &n, &b) != ERR_OK) b = 0.0;
      double step = b;
      // The sign follows from whether the turn runs with or against the rotary direction. From (0,
      // 0, 1) to (0, 1, 0) n is (-1, 0, 0); with a rotary axis of +X the dot product is -1 and the
      // step changes sign. The angle adds up from move to move and is not brought back into one
      // turn.
      if (Dot(n, *rotaryDirection) < 0.0) step = -step;
      t -= step;
      if (std::fabs(t) <= kAngleSnap) t = 0.0;
    }
  }
  const int gnd = gm.NumOfDecimalPlaces;
  const double unrounded = scaled ? t * scale : t;
  const double d = MathRoundDecimals(unrounded, gnd);
  // The limit is a tenth of the last decimal: with three decimals, 0.0001. The caller hands this
  // flag on to PostEmitFourAxisBlock, where it can drop the angle words.
  if (std::fabs(d - absValue) > std::pow(10.0, -(gnd + 1.0)) && angleUnchanged != nullptr) *angleUnchanged = 0;
  SetAngle(Slot(TABSLOT_ANGLE), def->General.Mode == 1 ? d - absValue : d, def, gm.ShowTrailingZeros);
  SetAngle(absAngle, unrounded, def, gm.ShowTrailingZeros);
  const int nd = def->Motion.NumOfDecimalPlaces;
  const int tz = def->Motion.ShowMotionTrailingZeros;
  const int plus = def->General.OutputPlusSign;
  // Stores the tool axis as the start of the next move's turn. This has to come after the previous
  // axis was read above, and it happens even when the angle did not change.
  if (TabEntry_t* e = Slot(TABSLOT_PREV_I)) TabSetDoubleFormattedPoint(e, a.x, nd, tz, nd, plus);
  if (TabEntry_t* e = Slot(TABSLOT_PREV_J)) TabSetDoubleFormattedPoint(e, a.y, nd, tz, nd, plus);
  if (TabEntry_t* e = Slot(TABSLOT_PREV_K)) TabSetDoubleFormattedPoint(e, a.z, nd, tz, nd, plus);
  return changes;
}

int PostSetMultiAxisMove(const ClsGotoMultiAxis_t* move, int notFirstMotion, PostDefinition_t* def,
                         const uint8_t* force, const PostEnvSettings_t* settings) {
  if (move == nullptr || def == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  // A record read from a text CL file carries no solved position; its point
  // is then its work position too.
  const Vec3_t zero = {0.0, 0.0, 0.0};
  // One non-zero vector is enough, so a solved position at the origin still counts when its solved
  // axis is set.
  const bool solved = !VecEqual(&move->solvedPoint, &zero) || !VecEqual(&move->solvedAxis, &zero);
  // The tool-length option stays on here, unlike in the four-axis move, which switches it off.
  const PostEnvSettings_t s = WithoutZFactor(settings, true);
  int changes = PostSetLinearMove(&move->point, solved ? &move->solvedPoint : &move->point, &s, notFirstMotion,
                                  def, force);

  const PostAxisMotionSection_t& gm = def->AxisMotion;
  if (gm.IgnoreRotationDirMacro == 0) {
    auto direction = [&](int slot, int32_t dir) {
      TabEntry_t* e = Slot(slot);
      if (e == nullptr) return;
      // Any value other than -1 and 1 clears the text, so the direction of an earlier move does
      // not linger.
      TabSetText(e, dir == -1 ? gm.ClockwiseRotation : dir == 1 ? gm.CClockwiseRotation : u"");
    };
    direction(TABSLOT_ROTATION_DIR, move->direction1);
    direction(TABSLOT_ROTATION_DIR_SECONDARY, move->direction2);
  }
  const double threshold = std::pow(10.0, -static_cast<double>(def->Motion.NumOfDecimalPlaces));
  auto angle = [&](double degrees, int angleSlot, int absSlot) {
    const double l = ConvertAngle(degrees, gm.ScaleFactor, def);
    TabEntry_t* abs = Slot(absSlot);
    TabEntry_t* ang = Slot(angleSlot);
    const double last = abs != nullptr ? abs->DoubleValue : 0.0;
    // An angle is written on the first motion, when coordinates are not modal, or when it moved by
    // more than the threshold. Otherwise both of its slots stay untouched, and a small drift is
    // measured again from the last value written.
    if (notFirstMotion == 0 || def->General.ModalXYZ == 0 || std::fabs(l - last) > threshold) {
      SetDue(ang);
      SetAngle(ang, def->General.Mode == 1 ? l - last : l, def, gm.ShowTrailingZeros);
      SetAngle(abs, l, def, gm.ShowTrailingZeros);
      // Angles count like coordinates, so a move that only turns an axis still reports a change.
      ++changes;
    }
  };
  angle(move->angle1, TABSLOT_ANGLE, TABSLOT_ABS_ANGLE);
  angle(move->angle2, TABSLOT_ANGLE_SECONDARY, TABSLOT_ABS_ANGLE_SECONDARY);
  return changes;
}

int PostEmitFourAxisBlock(int angleUnchanged, int angleModal, const Vec3_t* direction, PostDefinition_t* def,
                          Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  // The choice rests on the text in the motion code slot, which PostSetRapid sets, so the code
  // must be in place before the block is written. Without the slot the linear block is used.
  const bool rapid = g != nullptr && Is(g->ValueText, u"[RAPID]");
  PostLineList* lines = rapid ? def->AxisMotion.RapidBlock : def->AxisMotion.LinearBlock;
  return EmitFiltered(
      lines, [&](char16_t* t) { PostFilterFourAxisWords(t, angleUnchanged, angleModal, direction); }, def, tab,
      program, listing);
}

int PostEmitFiveAxisBlock(int secondary, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  const bool rapid = g != nullptr && Is(g->ValueText, u"[RAPID]");
  PostLineList* lines = rapid ? def->AxisMotion.RapidBlock : def->AxisMotion.LinearBlock;
  // The same flag keeps PostSetMultiAxisMove from setting the direction texts, so their words are
  // dropped here and old texts do not reach the program.
  const int ignore = def->AxisMotion.IgnoreRotationDirMacro;
  return EmitFiltered(
      lines, [&](char16_t* t) { PostFilterFiveAxisWords(t, secondary, ignore); }, def, tab, program, listing);
}

// ---- Rotary set-up ----------------------------------------------------------------

int PostSetRotarySetup(int rotaryMode, const ClsRotAxis_t* rotAxis, PostDefinition_t* def) {
  if (rotAxis == nullptr || def == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return 0;
  }
  // Marks the start coordinates as due whatever their values, so that they are available to the
  // set-up block. This happens in every rotary mode, including 0.
  for (int slot : {TABSLOT_START_X, TABSLOT_START_Y, TABSLOT_START_Z, TABSLOT_START_X_WCS, TABSLOT_START_Y_WCS,
                   TABSLOT_START_Z_WCS}) {
    SetDue(Slot(slot));
  }
  if (TabEntry_t* a = Slot(TABSLOT_ROTATION_AXIS)) TabSetText(a, def->AxisMotion.Aaxis);
  if (TabEntry_t* b = Slot(TABSLOT_ROTATION_AXIS_SECONDARY)) TabSetText(b, def->AxisMotion.Baxis);
  // Mode 0 stops after the axis letters; angles, directions and rotation feed keep their values.
  if (rotaryMode == 0) return 0;
  // The second axis needs both mode 2 and a record that carries one.
  const bool both = rotaryMode == 2 && rotAxis->secondary == 1;
  // The factor goes in without its sign, so a negative one does not turn the set-up angles round.
  SetAxesFromRecord(rotAxis, both, std::fabs(def->AxisMotion.ScaleFactor), def);
  return 1;
}

int PostEmitRotarySetup(int secondary, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  PostLineList* lines = secondary == 1 ? def->Setup.Setup0Block : def->Setup.Setup1Block;
  // Lines given in the definition are written unfiltered, with any text after their last word.
  if (PostLinesHaveText(lines)) {
    return EmitFiltered(lines, [](char16_t*) {}, def, tab, program, listing);
  }
  // With no set-up lines the linear block stands in, cut down to its rotation words. "X[NEXT_X]
  // [ROTATION_AXIS][ANGLE]" leaves " [ROTATION_AXIS][ANGLE]".
  return EmitFiltered(def->AxisMotion.LinearBlock, [](char16_t* t) { PostFilterRotationBlock(t); }, def, tab,
                      program, listing);
}

// Takes the linear block even when the motion code is rapid; the motion code words themselves pass
// the filter.
int PostEmitRotationBlock(int secondary, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  return EmitFiltered(def->AxisMotion.LinearBlock, [&](char16_t* t) { PostFilterRotationWords(t, secondary); },
                      def, tab, program, listing);
}

// No rotary mode is asked for here: the record alone decides whether the second axis is set.
void PostSetRotaryAxesFromRecord(const ClsRotAxis_t* rotAxis, PostDefinition_t* def) {
  if (rotAxis == nullptr || def == nullptr) return;
  SetAxesFromRecord(rotAxis, rotAxis->secondary == 1, def->AxisMotion.ScaleFactor, def);
}

void PostSetRotablText(const ClsRotablText_t* rotabl, PostDefinition_t* def) {
  if (rotabl == nullptr || def == nullptr) return;
  SetRotabl(rotabl, def);
  const int nd = def->Feedrate.FeedNumOfDecimalPlaces;
  SetRotationFeedPoint(MathRoundDecimals(rotabl->feed * def->Feedrate.FeedScaleFactor, nd), def);
}

void PostSetRotablTextHigh(const ClsRotablText_t* rotabl, PostDefinition_t* def) {
  if (rotabl == nullptr || def == nullptr) return;
  SetRotabl(rotabl, def);
  // Only a record without a positive feed gets the high feed; otherwise the rotation feed stays as
  // it was.
  if (rotabl->feed <= kTolZero) SetRotationFeedPoint(def->Feedrate.HighValue, def);
}

void PostSetRotationAxisFromVector(const Vec3_t* direction, PostDefinition_t* def) {
  TabEntry_t* axis = Slot(TABSLOT_ROTATION_AXIS);
  if (direction == nullptr || def == nullptr || axis == nullptr) return;
  // The components are compared with exactly 1 in the order X, Y, Z, and a tilted or negative
  // direction leaves the axis letter unchanged.
  if (direction->x == 1.0) {
    TabSetText(axis, def->AxisMotion.Aaxis);
  } else if (direction->y == 1.0) {
    TabSetText(axis, def->AxisMotion.Baxis);
  } else if (direction->z == 1.0) {
    TabSetText(axis, def->AxisMotion.Caxis);
  }
}

// For an axis along X or Y the flag is 1 when the two coordinates across it have opposite signs:
// with an X axis, y = 3 and z = -2 give 1. A zero coordinate gives 0. Every other axis, a zero one
// included, uses X and Y of the point.
int PostArcSideFlag(const Vec3_t* axis, const Vec3_t* point) {
  if (axis == nullptr || point == nullptr) return 0;
  const bool hasX = std::fabs(axis->x) > kTolZero, hasY = std::fabs(axis->y) > kTolZero,
             hasZ = std::fabs(axis->z) > kTolZero;
  if (hasX && hasY) return point->x * point->y < 0.0 ? 1 : 0;
  if (hasX && !hasY && !hasZ) return point->y * point->z < 0.0 ? 1 : 0;
  if (hasY && !hasX && !hasZ) return point->x * point->z < 0.0 ? 1 : 0;
  return point->x * point->y < 0.0 ? 1 : 0;
}

// ---- Subdivision of straight moves ------------------------------------------------

ErrorKind PostSubdivideSegment(double tolerance, const Vec3_t* first, const Vec3_t* second, Ring_t* out) {
  if (first == nullptr || second == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Cleared first, so that the caller can use one ring for many segments.
  RingClear(out);
  const double dx = second->x - first->x, dy = second->y - first->y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double angleA = std::atan2(first->y, first->x), angleB = std::atan2(second->y, second->x);
  // Points are added only to a level move whose ends lie at different polar angles about the
  // origin; a move along a ray from the origin gets none. In all other cases the ring holds just
  // the end point.
  if (std::fabs(first->z - second->z) <= kTolPoint && length > kTolPoint && std::fabs(angleA - angleB) > kAngleSnap &&
      tolerance > 0.0 && std::isfinite(tolerance) && std::isfinite(length)) {
    const double ra = std::hypot(first->x, first->y), rb = std::hypot(second->x, second->y);
    // Starting from the end nearer the origin gives a move and its reverse the same points when
    // the two radii differ.
    const bool fromSecond = rb < ra;
    const Vec3_t start = fromSecond ? *second : *first;
    const Vec3_t end = fromSecond ? *first : *second;
    const Vec3_t dir = {(end.x - start.x) / length, (end.y - start.y) / length, 0.0};
    Vec3_t c = start;
    double travelled = 0.0;
    // Leaves room for the end point within the limit. If the limit is reached, the rest of the way
    // becomes one long last piece.
    for (int n = 0; n < POST_SUBDIVIDE_MAX_POINTS - 1; ++n) {
      const double r = std::hypot(c.x, c.y);
      // Half the chord of a circle of radius r whose height is the tolerance, squared: r*r - (r -
      // tolerance)*(r - tolerance). With r = 50 and a tolerance of 0.01, q is 0.9999 and the step
      // about 2, so the steps grow with the radius.
      const double q = 2.0 * r * tolerance - tolerance * tolerance;
      // At a radius of half the tolerance or less there is no such chord. A start on the origin
      // therefore yields no points between.
      if (!(q > 0.0)) break;
      const double step = 2.0 * std::sqrt(q);
      // Stops before a point would fall on the end or beyond it, which would leave a last piece
      // without length.
      if (travelled + step >= length - kTolPoint) break;
      travelled += step;
      // Each point is worked out from the start and the whole distance, so rounding errors do not
      // pile up from point to point.
      c = {start.x + dir.x * travelled, start.y + dir.y * travelled, start.z};
      if (RingAdd(out, &c) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    // Turned round before the end point is added, so that the points run from first to second in
    // either case.
    if (fromSecond) RingReverse(out);
  }
  if (RingAdd(out, second) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

ErrorKind PostSubdivideLinearMoves(double tolerance, ClsDocument_t** doc) {
  if (doc == nullptr || *doc == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ClsDocument_t* d = *doc;
  if (d->records == nullptr) return ERR_OK;
  Ring_t* points = nullptr;
  if (RingCreate(sizeof(Vec3_t), &points) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = ERR_OK;
  // True only while the last record, apart from feed records, was a GOTO, so that `previous` is
  // the start of the current move.
  bool havePrevious = false;
  Vec3_t previous = {0, 0, 0};
  CLSToolOp_t* r = d->records;
  do {
    CLSToolOp_t* next = ClsNext(r);
    if (r->type == CLS_REC_GOTO && r->payload != nullptr) {
      const auto* g = static_cast<const ClsGoto_t*>(r->payload);
      if (havePrevious) {
        rc = PostSubdivideSegment(tolerance, &previous, &g->point, points);
        if (rc != ERR_OK) break;
        // Every point but the last (the move's own) becomes a GOTO before it.
        const int n = RingCount(points);
        // The new records go between the previous record and r, in travel order, and the loop does
        // not visit them. An earlier GOTO exists at this point, so r is not the head and the head
        // of the list stays the same.
        BsListNode_t* anchor = ClsPrev(r);
        for (int i = 0; i + 1 < n; ++i) {
          CLSToolOp_t* added = nullptr;
          rc = ClsNewRecord(CLS_REC_GOTO, d, &added);
          if (rc != ERR_OK) break;
          auto* ag = static_cast<ClsGoto_t*>(added->payload);
          ag->point = *static_cast<const Vec3_t*>(RingDataAt(points, i));
          // The pieces take over the flags of the move they belong to.
          ag->moveFlags = g->moveFlags;
          BsListInsertAfter(added, &anchor);
          anchor = added;
        }
        if (rc != ERR_OK) {
          ErrorFail(rc, kSrc);
          break;
        }
      }
      previous = g->point;
      havePrevious = true;
    } else if (r->type != CLS_REC_FEDRAT) {
      // Any other record breaks the chain, and so does a GOTO without payload; the next GOTO is
      // then only taken as a start point.
      havePrevious = false;
    }
    r = next;
  } while (r != d->records);
  // Reached after an error as well, so the ring is released on every path. Records inserted before
  // the error stay in the document.
  RingDestroy(&points);
  return rc;
}
