// Linear and rapid moves (see PostMove.h).
#include "post/PostMove.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <emmintrin.h>

#include "base/UStr.h"
#include "base/tol.h"
#include "post/internal/PostEmit.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"
#include "post/internal/PostRoundMemo.h"
#include "post/internal/PostTurn.h"

namespace {

TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

// 10 to the power -decimals; a table for the decimal counts definitions use.
double Pow10Neg(int decimals) {
  static const double kTable[] = {1.0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11};
  if (decimals >= 0 && decimals < static_cast<int>(sizeof kTable / sizeof kTable[0])) return kTable[decimals];
  return std::pow(10.0, -static_cast<double>(decimals));
}

struct AxisSlots {
  int start, startWcs, curr, currWcs, next, nextWcs, abs, absWcs, nonmdl, nonmdlWcs;
};

constexpr AxisSlots kAxes[3] = {
    {TABSLOT_START_X, TABSLOT_START_X_WCS, TABSLOT_CURR_X, TABSLOT_CURR_X_WCS, TABSLOT_NEXT_X,
     TABSLOT_NEXT_X_WCS, TABSLOT_NEXT_ABS_X, TABSLOT_NEXT_ABS_X_WCS, TABSLOT_NEXT_NONMDL_X,
     TABSLOT_NEXT_NONMDL_X_WCS},
    {TABSLOT_START_Y, TABSLOT_START_Y_WCS, TABSLOT_CURR_Y, TABSLOT_CURR_Y_WCS, TABSLOT_NEXT_Y,
     TABSLOT_NEXT_Y_WCS, TABSLOT_NEXT_ABS_Y, TABSLOT_NEXT_ABS_Y_WCS, TABSLOT_NEXT_NONMDL_Y,
     TABSLOT_NEXT_NONMDL_Y_WCS},
    {TABSLOT_START_Z, TABSLOT_START_Z_WCS, TABSLOT_CURR_Z, TABSLOT_CURR_Z_WCS, TABSLOT_NEXT_Z,
     TABSLOT_NEXT_Z_WCS, TABSLOT_NEXT_ABS_Z, TABSLOT_NEXT_ABS_Z_WCS, TABSLOT_NEXT_NONMDL_Z,
     TABSLOT_NEXT_NONMDL_Z_WCS},
};

// The slot array of the open session, indexed without a test (see
// PostSessionSlots::Table): At settles the entry as PostSessionSlot does,
// Raw leaves it as it stands.
struct SlotTable {
  TabEntry_t* const* slots;
  TabEntry_t* Raw(int slot) const { return slots[slot]; }
  TabEntry_t* At(int slot) const {
    TabEntry_t* e = slots[slot];
    TabSettle(e);
    return e;
  }
  double Double(int slot, double fallback) const {
    const TabEntry_t* e = At(slot);
    return e != nullptr ? e->DoubleValue : fallback;
  }
};

void Copy(int dst, int src) {
  TabEntry_t* d = Slot(dst);
  TabEntry_t* s = Slot(src);
  if (d != nullptr && s != nullptr) TabCopyValue(d, s);
}

// When an axis value is written, the same for every axis of a move.
struct AxisRule {
  bool notFirstMotion;
  bool modal;        // GENERAL_ModalXYZ: an axis that stays is not written again
  double threshold;  // the smallest change that moves an axis
  bool incremental;  // GENERAL_Mode 1
  bool forced;       // the session forces every coordinate out
};

// One coordinate of a move, in machine or in work coordinates.
struct AxisValue {
  TabEntry_t* next;  // the value the block writes
  TabEntry_t* abs;   // the absolute value
  int nextSlot, nonmdlSlot;
  // Work coordinates: the machine coordinate's values, copied when they are
  // the same number (a value formatted with the same options gives the same
  // text); null in machine coordinates.
  TabEntry_t* twinNext;
  TabEntry_t* twinAbs;
  bool countsChange;  // a changed value counts in the move's changes
};

// Sets e to v, or copies source when it holds the same number.
void SetOrCopy(TabEntry_t* e, double v, const TabEntry_t* source, const PostDefinition_t* def) {
  if (e != nullptr && source != nullptr && source->Type == TAB_DOUBLE && source->DoubleValue == v &&
      std::signbit(source->DoubleValue) == std::signbit(v)) {
    TabCopyValue(e, source);
  } else {
    PostSetCoordinate(e, v, def);
  }
}

// The next value of one coordinate: due when it changed (or is forced),
// written otherwise. Returns the changes it counts (0 or 1).
int SetAxisValue(const AxisValue& a, double v, const AxisRule& rule, const PostDefinition_t* def) {
  if (a.next == nullptr) return 0;
  const double last = a.abs != nullptr ? a.abs->DoubleValue : 0.0;
  if (!rule.notFirstMotion || !rule.modal || std::fabs(v - last) > rule.threshold) {
    a.next->Info = TAB_INFO_DUE;
    SetOrCopy(a.next, rule.incremental ? v - last : v, a.twinNext, def);
    if (a.twinAbs != nullptr) {
      SetOrCopy(a.abs, v, a.twinAbs, def);
    } else if (rule.incremental) {
      PostSetCoordinate(a.abs, v, def);
    } else if (a.abs != nullptr) {
      TabCopyValue(a.abs, a.next);
    }
    Copy(a.nonmdlSlot, a.nextSlot);
    return a.countsChange ? 1 : 0;
  }
  if (rule.incremental) {
    // The axis stays where it is: its increment is 0, not the one of the
    // move before, which a forced or non-modal word would repeat.
    PostSetCoordinate(a.next, 0.0, def);
    Copy(a.nonmdlSlot, a.nextSlot);
  }
  if (rule.forced) {
    a.next->Info = TAB_INFO_DUE;
    return 1;
  }
  a.next->Info = TAB_INFO_WRITTEN;
  return 0;
}


// The polar values of the XY position, [NEXT_NONMDL_L] and [NEXT_NONMDL_E],
// change with every move and few definitions name them: L's number is
// computed move by move, E's (a chain, each move adding its angle to the
// rounded value before) a few dozen moves at a time (AngleChain), and their
// texts only when something reaches their entries (TabEntry_t::Settle).
struct PolarFormat {
  int decimals, trailingZeros, plusSign;
};

void StoreCoordinate(TabEntry_t* e, double rounded, const PolarFormat& f) {
  TabSetDoubleFormatted(e, rounded, f.decimals, f.trailingZeros, f.decimals, f.plusSign);
}

// The rounded value of a pending entry, as PostSetCoordinate would format it.
struct PendingValue {
  TabEntry_t* entry = nullptr;
  double rounded = 0.0;
  double unrounded = 0.0;  // L: the distance before rounding
  PolarFormat format{};
};

PendingValue& TheLength() {
  static PendingValue pending;
  return pending;
}

PendingValue& TheAngle() {
  static PendingValue pending;
  return pending;
}

// L is no chain: its pending value is the distance before rounding, and
// the rounding too waits until the value is read.
void SettleLength(TabEntry_t* e) {
  const PendingValue& p = TheLength();
  if (e != p.entry) return;
  double rounded = PostRoundDecimals(p.unrounded, p.format.decimals);
  // A value rounded to zero from below is -0: it would print as "-0.".
  if (rounded == 0.0) rounded = 0.0;
  StoreCoordinate(e, rounded, p.format);
}

// The moves of the E chain whose turns are not added yet. Each move's turn
// is a long chain of dependent steps (square roots, divisions, the
// arctangent) and each sum's rounding another (its multiplications and
// divisions by ten): move by move they stall the work of the block that
// follows, which needs none of it. Kept here, they are added when the
// value is reached or the steps fill up, in a loop where one move's turn
// is worked out while the sum before it is still being rounded. Every step
// is the one the move would have taken, in the same order, so the value is
// the same double.
struct AngleStep {
  double px, py, nx, ny;  // the XY position before the move and after it
  double length;          // the length of (nx, ny)
  bool downAxis;          // an arc: the angle is taken about -Z
};

struct AngleChain {
  static constexpr int kSteps = 32;
  AngleStep step[kSteps];
  int count = 0;
  // The first step starts from the entry's settled value, not from a
  // rounded sum of the chain (which is read back as it would print).
  bool fromValue = false;
  double angleScale = 1.0;  // the definition's angle scale and decimals the steps take
  int decimals = 0;
  bool batched = true;      // off: each move's turn is added at once
};

AngleChain& TheAngleChain() {
  static AngleChain chain;
  return chain;
}

// Adds the kept steps' turns to the chain's value (TheAngle().rounded), one
// after the other, each sum rounded as the move rounds it.
//
// Where the near arctangent decided a sum, the next step does not wait for
// that sum's divisions by ten: it starts from the sum's cell times a tenth to
// the power of the decimals, a few ulps from the sum, and widens its interval
// by far more than those ulps (kCellSlack). The ends still hold the sum the
// library way takes, so when they round alike the step is decided as that
// way decides it; when they do not, the step takes the sum itself.
void AddAngleSteps(PendingValue& p, AngleChain& c) {
  // 10 to the power -decimals, and the widening relative to the start value
  // (2^-44, some 256 ulps, where the start lies within 6).
  static constexpr double kTenths[] = {1.0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
  constexpr double kCellSlack = 0x1p-44;
  const bool scaled = std::fabs(c.angleScale) > kTolZero;
  double value = p.rounded;
  bool fromValue = c.fromValue;
  // The cell of `value` when the near way decided it (its decimals are then
  // at most 7), else 0.
  double cell = 0.0;
  for (int i = 0; i < c.count; ++i) {
    const AngleStep& s = c.step[i];
    if (cell != 0.0) {
      // The start from the cell, outside the values that read back as
      // another number.
      const double start = cell * kTenths[c.decimals];
      double turnLo = 0.0;
      double turnHi = 0.0;
      if (std::fabs(start) > 1e-6 &&
          PostTurnNearInterval(s.px, s.py, s.nx, s.ny, s.length, s.downAxis, &turnLo, &turnHi)) {
        const double e = scaled ? start / c.angleScale : start;
        if (PostRoundedSumCell(turnLo, turnHi, e, std::fabs(e) * kCellSlack, c.angleScale, scaled, c.decimals,
                               &cell)) {
          value = PostCellValue(cell, c.decimals);
          fromValue = false;
          continue;
        }
      }
    }
    // A rounded sum reads back as it would print: only a negative value
    // above -1e-7 reads back as another number.
    double e = fromValue || !(value < 0.0 && value > -1e-7) ? value : TabFormattedValue(value);
    fromValue = false;
    // A zero angle scale would divide by zero: the stored angle is then taken as it is.
    if (scaled) e /= c.angleScale;
    // A value rounded to zero from below is -0: it would print as "-0.".
    // Adding +0 makes it +0 and leaves every other value as it is.
    value = PostRoundedTurn(e, c.angleScale, scaled, c.decimals, s.px, s.py, s.nx, s.ny, s.length, s.downAxis,
                            &cell) +
            0.0;
  }
  p.rounded = value;
  c.count = 0;
  c.fromValue = false;
}

void SettleAngle(TabEntry_t* e) {
  PendingValue& p = TheAngle();
  if (e != p.entry) return;
  AddAngleSteps(p, TheAngleChain());
  StoreCoordinate(e, p.rounded, p.format);
}

// One move of the E chain on its entry `ee`: the turn from (px, py) to
// (nx, ny), `length` from the origin, kept or added at once.
void AddAngleMove(TabEntry_t* ee, double px, double py, double nx, double ny, double length, bool downAxis,
                  double angleScale, int decimals, const PolarFormat& format) {
  PendingValue& p = TheAngle();
  AngleChain& c = TheAngleChain();
  if (ee->Settle == SettleAngle && ee == p.entry) {
    // Still the chain's: steps taken with another scale or count of
    // decimals are added first.
    if (c.count > 0 && (c.decimals != decimals || std::memcmp(&c.angleScale, &angleScale, sizeof angleScale) != 0)) {
      AddAngleSteps(p, c);
    }
  } else {
    // Written or reached since: the chain starts again from the value the
    // entry holds.
    TabSettle(ee);
    p.rounded = ee->DoubleValue;
    c.count = 0;
    c.fromValue = true;
  }
  c.angleScale = angleScale;
  c.decimals = decimals;
  c.step[c.count++] = AngleStep{px, py, nx, ny, length, downAxis};
  p.entry = ee;
  p.format = format;
  ee->Settle = SettleAngle;
  if (!c.batched || c.count == AngleChain::kSteps) AddAngleSteps(p, c);
}

// TabCopyValue into a held copy (an entry of this module's own that only
// pending values read): a formatted number with a short text is copied as
// two runs of fields with no test of what the held entry holds; anything
// else goes through TabCopyValue. Either way the held entry ends as
// TabCopyValue leaves it. Out of line: inlined into the move's large
// function, the fixed-size copies become string-move instructions, dearer
// than the call.
[[gnu::noinline]] void CopyToHeld(TabEntry_t* held, const TabEntry_t* src) {
  constexpr int kShortText = 16;
  if (src->Settle != nullptr || src->MemoValid != TAB_MEMO_NUMBER || src->MemoLength < 0 ||
      src->MemoLength >= kShortText) {
    TabCopyValue(held, src);
    return;
  }
  // Two runs of fields, each copied whole: the numbers with the text's first
  // units after them, and the memo from its kind to its length (the padding
  // before MemoInput goes along; nothing reads it).
  constexpr size_t kNumbersAndText =
      offsetof(TabEntry_t, ValueText) + kShortText * sizeof(char16_t) - offsetof(TabEntry_t, IntValue);
  static_assert(offsetof(TabEntry_t, DoubleValue) > offsetof(TabEntry_t, IntValue) &&
                offsetof(TabEntry_t, CharValue) > offsetof(TabEntry_t, DoubleValue) &&
                offsetof(TabEntry_t, ValueText) > offsetof(TabEntry_t, CharValue));
  constexpr size_t kMemo = offsetof(TabEntry_t, MemoLength) + sizeof(int32_t) - offsetof(TabEntry_t, MemoValid);
  static_assert(offsetof(TabEntry_t, MemoFormat) > offsetof(TabEntry_t, MemoValid) &&
                offsetof(TabEntry_t, MemoDecimalChar) > offsetof(TabEntry_t, MemoFormat) &&
                offsetof(TabEntry_t, MemoInput) > offsetof(TabEntry_t, MemoDecimalChar) &&
                offsetof(TabEntry_t, MemoStored) > offsetof(TabEntry_t, MemoInput) &&
                offsetof(TabEntry_t, MemoLength) > offsetof(TabEntry_t, MemoStored));
  std::memcpy(reinterpret_cast<char*>(held) + offsetof(TabEntry_t, IntValue),
              reinterpret_cast<const char*>(src) + offsetof(TabEntry_t, IntValue), kNumbersAndText);
  std::memcpy(reinterpret_cast<char*>(held) + offsetof(TabEntry_t, MemoValid),
              reinterpret_cast<const char*>(src) + offsetof(TabEntry_t, MemoValid), kMemo);
  held->Type = src->Type;
}

// The work-coordinate twins of an axis ([CURR_X_WCS], [NEXT_X_WCS],
// [NEXT_ABS_X_WCS], [NEXT_NONMDL_X_WCS]) when the move gives the work
// coordinates as the machine ones: after a move that changes the axis, the
// last three are copies of [NEXT_X] and the first a copy of what
// [NEXT_X_WCS] held before. Few definitions name them, so they are pending
// copies of a held entry (TabEntry_t::Settle) instead of four copies a move:
// the held copy is the table's own, which nothing else writes, so a twin
// settled late is what the copy made then would have been. A twin somebody
// settles is an ordinary entry again until the next move makes it pending.
enum WcsRole { kCurrWcs, kNextWcs, kAbsWcs, kNonmdlWcs, kWcsRoles };

// The pending copies of one axis, on either side: the entries that pend on
// a held copy by their role, and the two held copies. Role 0 is the current
// value, which reads held[curr]; the other roles read held[trio]. A move
// writes the held copy the current value does not read, so the copy a
// pending current value reads is never overwritten under it. Each side is
// its own type, with its own settle function and switch.

// Per axis: every role's entry of both sides was found pending on the held
// copies, and none has been settled since, nor has a move of the axis taken
// the general steps.
bool& AxisWhole(int axis) {
  static bool whole[3] = {};
  return whole[axis];
}

template <int Roles>
struct AxisTwins {
  TabEntry_t* entry[Roles] = {};
  TabEntry_t held[2] = {};
  int trio = 0;  // held[trio]: the copy the roles after the first are
  int curr = 0;  // held[curr]: the copy the current value (role 0) is

  const TabEntry_t& Held(int role) const { return held[role == 0 ? curr : trio]; }

  static AxisTwins& Of(int axis) {
    static AxisTwins twins[3];
    return twins[axis];
  }

  static bool& PendingOn() {
    static bool on = true;
    return on;
  }

  // TabEntry_t::Settle of a pending twin: the copy of the held entry its role reads.
  static void Settle(TabEntry_t* e) {
    for (int a = 0; a < 3; ++a) {
      AxisTwins& t = Of(a);
      for (int r = 0; r < Roles; ++r) {
        if (t.entry[r] != e) continue;
        AxisWhole(a) = false;
        TabCopyValue(e, &t.Held(r));
        return;
      }
    }
  }

  static bool IsPending(const TabEntry_t* e) { return e->Settle == Settle; }
  static void MakePending(TabEntry_t* e) { e->Settle = Settle; }
};

using WcsTwins = AxisTwins<kWcsRoles>;

WcsTwins& TheTwins(int axis) { return WcsTwins::Of(axis); }

bool& PendingTwinsOn() { return WcsTwins::PendingOn(); }

bool IsPendingTwin(const TabEntry_t* e) { return e != nullptr && WcsTwins::IsPending(e); }

// The twins of an axis settled, before a move writes them as they come.
void SettleTwinsOf(const AxisSlots& s) {
  for (int slot : {s.currWcs, s.nextWcs, s.absWcs, s.nonmdlWcs}) TabSettle(PostSessionSlots::Unsettled(slot));
}

// The work-coordinate side of one axis of a move whose work coordinates are
// the machine ones, after the machine side: what SetAxisValue gives for it
// with the machine values as twins, the copies made pending. `lastMachine`
// is the machine's absolute value before the move, w the value of both.
// Returns the changes it counts, or -1 when the case is not one it keeps
// pending (the caller then takes the general way, the twins settled).
[[gnu::always_inline]] inline int PendingWcsAxis(WcsTwins& t, TabEntry_t* currW, TabEntry_t* nextW,
                                                 TabEntry_t* absW, TabEntry_t* nonmdlW, TabEntry_t* next,
                                                 TabEntry_t* abs, double w, double lastMachine,
                                                 const AxisRule& rule) {
  if (absW == nullptr || nonmdlW == nullptr || next == nullptr || abs == nullptr) return -1;
  const double lastWork = IsPendingTwin(absW) ? t.held[t.trio].DoubleValue : absW->DoubleValue;
  const bool movesWork = !rule.notFirstMotion || !rule.modal || std::fabs(w - lastWork) > rule.threshold;
  if (!movesWork) {
    // Nothing but the output state changes.
    if (rule.forced) {
      nextW->Info = TAB_INFO_DUE;
      return 1;
    }
    nextW->Info = TAB_INFO_WRITTEN;
    return 0;
  }
  const bool movesMachine = !rule.notFirstMotion || !rule.modal || std::fabs(w - lastMachine) > rule.threshold;
  // The copies SetOrCopy makes: the machine side wrote w to [NEXT_X] and
  // copied it to its absolute value.
  if (!movesMachine || next->Type != TAB_DOUBLE || next->DoubleValue != w ||
      std::signbit(next->DoubleValue) != std::signbit(w)) {
    return -1;
  }
  nextW->Info = TAB_INFO_DUE;
  // The held entry [CURR_X_WCS] may still read stays as it is.
  const int into = IsPendingTwin(currW) ? 1 - t.curr : 1 - t.trio;
  CopyToHeld(&t.held[into], next);
  t.trio = into;
  for (TabEntry_t* e : {nextW, absW, nonmdlW}) WcsTwins::MakePending(e);
  return 0;
}

// [CURR_X_WCS] takes [NEXT_X_WCS] before the move: pending too when that is.
[[gnu::always_inline]] inline void PendingCurrWcs(WcsTwins& t, TabEntry_t* currW, TabEntry_t* nextW,
                                                   const AxisSlots& s) {
  if (!IsPendingTwin(nextW)) {
    Copy(s.currWcs, s.nextWcs);
    return;
  }
  t.curr = t.trio;
  WcsTwins::MakePending(currW);
}

// The machine side's copies of an axis: after a move that changes it,
// [NEXT_ABS_X] and [NEXT_NONMDL_X] are copies of [NEXT_X], and on every move
// [CURR_X] takes what [NEXT_X] held before. They are pending copies of a held
// entry in the same way as the work-coordinate twins: a move that changes
// the axis copies [NEXT_X] once into the held entry [CURR_X] does not read,
// and [CURR_X] pends on the held copy as long as [NEXT_X] still holds that
// same value (written since by nobody, or written with the same number in the
// same format: its memo and numbers tell, see TabEntry_t::MemoValid). The
// move's own tests (where the axis was, the polar values) read the held
// values instead of settling the entries.
enum MachineRole { kCurr, kAbs, kNonmdl, kMachineRoles };

using MachineTwins = AxisTwins<kMachineRoles>;

MachineTwins& TheMachineTwins(int axis) { return MachineTwins::Of(axis); }

bool& PendingMachineTwinsOn() { return MachineTwins::PendingOn(); }

bool IsPendingMachine(const TabEntry_t* e) { return MachineTwins::IsPending(e); }

void SettleMachineTwinsOf(const AxisSlots& s) {
  for (int slot : {s.curr, s.abs, s.nonmdl}) TabSettle(PostSessionSlots::Unsettled(slot));
}

// The 16 bytes at offset `at` of two entries compared: all ones in each byte
// where they agree.
__m128i Agree16(const TabEntry_t* a, const TabEntry_t* b, size_t at) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(a) + at));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(b) + at));
  return _mm_cmpeq_epi8(x, y);
}

// Whether a copy of `held` is what a copy of `e` would be: the same numbers
// and the same formatting memo. A text is written only with its memo or with
// the memo cleared, and the memo's stored value and length follow from its
// input, format and decimal character: the same memo means the same text.
// `e` is settled.
[[gnu::always_inline]] inline bool SameFormattedValue(const TabEntry_t* e, const TabEntry_t* held) {
  // The numbers (IntValue, DoubleValue, CharValue) lie side by side without
  // padding, and so do the memo's kind, format and decimal character, and
  // its input and stored value: each run is compared bit for bit, 16 bytes
  // at a time. The numbers' block ends with the text's first unit and the
  // memo's input block holds the stored value, both of which the same memo
  // makes the same.
  constexpr size_t kNumbers = offsetof(TabEntry_t, IntValue);
  static_assert(offsetof(TabEntry_t, DoubleValue) == kNumbers + sizeof(int32_t) &&
                offsetof(TabEntry_t, CharValue) == kNumbers + sizeof(int32_t) + sizeof(double) &&
                offsetof(TabEntry_t, ValueText) == kNumbers + 14);
  constexpr size_t kMemo = offsetof(TabEntry_t, MemoValid);
  constexpr size_t kMemoEnd = offsetof(TabEntry_t, MemoDecimalChar) + sizeof(char16_t);
  static_assert(kMemoEnd - kMemo == 5 * sizeof(int32_t) + sizeof(char16_t) && kMemoEnd - kMemo <= 32);
  constexpr size_t kInput = offsetof(TabEntry_t, MemoInput);
  static_assert(offsetof(TabEntry_t, MemoStored) == kInput + sizeof(uint64_t));
  const __m128i agree = _mm_and_si128(_mm_and_si128(Agree16(e, held, kNumbers), Agree16(e, held, kMemo)),
                                      _mm_and_si128(Agree16(e, held, kMemoEnd - 16), Agree16(e, held, kInput)));
  return _mm_movemask_epi8(agree) == 0xFFFF && e->MemoValid == TAB_MEMO_NUMBER && e->Type == held->Type;
}

// The value an entry of the machine side holds now, pending or not.
double MachineValue(const MachineTwins& t, TabEntry_t* e, int role) {
  if (IsPendingMachine(e)) return t.Held(role).DoubleValue;
  TabSettle(e);
  return e->DoubleValue;
}

// The machine side of one axis of a move, kept pending: what the copy of
// [CURR_X] and SetAxisValue give, with [NEXT_X] written as they write it.
// `last` is where the axis was (the value [NEXT_ABS_X] holds, pending or
// not). Returns the changes it counts.
[[gnu::always_inline]] inline int PendingMachineAxis(MachineTwins& t, TabEntry_t* curr, TabEntry_t* abs,
                                                     TabEntry_t* nonmdl, TabEntry_t* next, double v, double last,
                                                     const AxisRule& rule, const PostDefinition_t* def) {
  t.entry[kCurr] = curr;
  t.entry[kAbs] = abs;
  t.entry[kNonmdl] = nonmdl;
  if (SameFormattedValue(next, &t.held[t.trio])) {
    t.curr = t.trio;
    MachineTwins::MakePending(curr);
  } else {
    // Overwritten as a whole: what it was pending on no longer matters.
    if (IsPendingMachine(curr)) curr->Settle = nullptr;
    TabCopyValue(curr, next);
  }
  if (!rule.notFirstMotion || !rule.modal || std::fabs(v - last) > rule.threshold) {
    next->Info = TAB_INFO_DUE;
    PostSetCoordinate(next, v, def);
    // [CURR_X] reads held[trio] at most, or a copy of its own.
    const int into = 1 - t.trio;
    CopyToHeld(&t.held[into], next);
    t.trio = into;
    for (TabEntry_t* e : {abs, nonmdl}) {
      if (e->Settle != nullptr && !IsPendingMachine(e)) TabSettle(e);
      MachineTwins::MakePending(e);
    }
    return 1;
  }
  if (rule.forced) {
    next->Info = TAB_INFO_DUE;
    return 1;
  }
  next->Info = TAB_INFO_WRITTEN;
  return 0;
}

// One axis of a move whose work coordinates are its machine ones, with both
// sides' copies pending and every entry they name in the table: the steps of
// PendingCurrWcs, PendingMachineAxis and PendingWcsAxis with the entries
// held in hand, in the same order. `next` is [NEXT_X], settled; m the
// value of both sides. Returns the changes it counts.
[[gnu::always_inline]] inline int PendingAxis(MachineTwins& mt, WcsTwins& wt, const AxisSlots& s,
                                              const SlotTable& tab, TabEntry_t* next,
                                              TabEntry_t* const (&mach)[kMachineRoles],
                                              TabEntry_t* const (&work)[kWcsRoles], double m, const AxisRule& rule,
                                              const PostDefinition_t* def) {
  TabEntry_t* const abs = mach[kAbs];
  const double lastMachine = MachineValue(mt, abs, kAbs);
  for (int r = 0; r < kWcsRoles; ++r) wt.entry[r] = work[r];
  PendingCurrWcs(wt, work[kCurrWcs], work[kNextWcs], s);
  const int changes = PendingMachineAxis(mt, mach[kCurr], abs, mach[kNonmdl], next, m, lastMachine, rule, def);
  const int workChanges = PendingWcsAxis(wt, work[kCurrWcs], work[kNextWcs], work[kAbsWcs], work[kNonmdlWcs], next,
                                         abs, m, lastMachine, rule);
  if (workChanges >= 0) return changes + workChanges;
  // Not a case the twins keep: the general way, the twins settled.
  SettleTwinsOf(s);
  TabSettle(abs);
  return changes +
         SetAxisValue({tab.At(s.nextWcs), tab.At(s.absWcs), s.nextWcs, s.nonmdlWcs, next, abs, false}, m, rule, def);
}

// Whether each role's entry of an axis (at its slot in `slots`) pends on
// the twins' held copies.
template <class Twins, size_t N>
bool AllPending(const Twins& t, const SlotTable& tab, const int (&slots)[N]) {
  for (size_t r = 0; r < N; ++r) {
    const TabEntry_t* e = tab.Raw(slots[r]);
    if (e == nullptr || e != t.entry[r] || !Twins::IsPending(e)) return false;
  }
  return true;
}

bool& WholeAxisShortcutOn() {
  static bool on = true;
  return on;
}

// An axis with every copy of both sides still pending as the last move
// left it (nobody has read or written them since) and [NEXT_X] still the
// value the machine side holds: PendingAxis's steps without the settling,
// the tests of what is pending and the marks that are already there. An
// axis that stays changes only its output state and the held copies the
// current values read; one that moves writes [NEXT_X] and copies it into
// the held entries the current values do not read. `next` is [NEXT_X],
// settled; m the value of both sides. Returns the changes it counts, or -1
// for any other case (nothing changed), which PendingAxis takes.
template <int A>
int WholeAxis(MachineTwins& mt, WcsTwins& wt, const SlotTable& tab, TabEntry_t* next, double m,
              const AxisRule& rule, const PostDefinition_t* def) {
  constexpr const AxisSlots& s = kAxes[A];
  static constexpr int kMachine[kMachineRoles] = {s.curr, s.abs, s.nonmdl};
  static constexpr int kWork[kWcsRoles] = {s.currWcs, s.nextWcs, s.absWcs, s.nonmdlWcs};
  // Once found whole, only [CURR_X] is looked at (the entries of another
  // session never pend on the held copies) until AxisWhole is cleared.
  const TabEntry_t* curr = tab.Raw(s.curr);
  const bool known = AxisWhole(A) && curr != nullptr && curr == mt.entry[kCurr] && MachineTwins::IsPending(curr);
  if (!known) {
    if (!AllPending(mt, tab, kMachine) || !AllPending(wt, tab, kWork)) return -1;
    AxisWhole(A) = true;
  }
  if (!SameFormattedValue(next, &mt.held[mt.trio])) return -1;
  // Where both sides were: the held copies their pending absolute values read.
  const bool always = !rule.notFirstMotion || !rule.modal;
  const bool movesMachine = always || std::fabs(m - mt.held[mt.trio].DoubleValue) > rule.threshold;
  const bool movesWork = always || std::fabs(m - wt.held[wt.trio].DoubleValue) > rule.threshold;
  if (movesMachine != movesWork) return -1;
  TabEntry_t* nextW = wt.entry[kNextWcs];
  // [CURR_X] and [CURR_X_WCS] take what their next values hold.
  mt.curr = mt.trio;
  wt.curr = wt.trio;
  if (!movesMachine) {
    const int32_t info = rule.forced ? TAB_INFO_DUE : TAB_INFO_WRITTEN;
    next->Info = info;
    nextW->Info = info;
    return rule.forced ? 2 : 0;
  }
  next->Info = TAB_INFO_DUE;
  PostSetCoordinate(next, m, def);
  mt.trio = 1 - mt.trio;
  CopyToHeld(&mt.held[mt.trio], next);
  nextW->Info = TAB_INFO_DUE;
  wt.trio = 1 - wt.trio;
  CopyToHeld(&wt.held[wt.trio], next);
  return 1;
}

// The rounding of each axis's machine value, kept for the next move.
PostRoundMemo& AxisMemo(int axis) {
  static PostRoundMemo memo[3];
  return memo[axis];
}

// What every axis of a move reads.
struct MoveContext {
  SlotTable tab;
  const PostDefinition_t* def;
  const PostEnvSettings_t* settings;
  AxisRule rule;
  double units;
  int nd;
  bool samePoint;
  bool pendingTwins;  // the work side's copies kept pending
  bool pendingBoth;   // and the machine side's
  bool wholeShortcut;  // an axis whose copies pend as the last move left them takes WholeAxis
};

// One axis of a move, A = 0, 1, 2 for X, Y, Z: the slots and the copies the
// axis keeps are known to the compiler. `machineCoord` and `workCoord` are
// the CL values, `scale` the axis scale factor. Returns the changes it
// counts.
template <int A>
[[gnu::always_inline]] inline int SetMoveAxis(const MoveContext& c, double machineCoord, double workCoord, double scale) {
  constexpr const AxisSlots& s = kAxes[A];
  const SlotTable& tab = c.tab;
  const AxisRule& rule = c.rule;
  const PostDefinition_t* def = c.def;
  int changes = 0;
  double m = machineCoord * scale * c.units;
  double w = c.samePoint ? m : workCoord * scale * c.units;
  if constexpr (A == 2) {
    double offset = tab.Double(TABSLOT_TOOL_ZOFFSET, 0.0);
    if (c.settings != nullptr && c.settings->zOffsetByToolLength)
      offset += tab.Double(TABSLOT_TOOL_LENGTH, 0.0);
    const double factor = c.settings != nullptr ? c.settings->zScaleFactor : 1.0;
    m = (m + offset) * factor;
    w = (w + offset) * factor;
  }
  m = AxisMemo(A).Round(m, c.nd);
  w = c.samePoint ? m : MathRoundDecimals(w, c.nd);

  TabEntry_t* start = tab.At(s.start);
  if (start != nullptr && start->Info == TAB_INFO_DUE) {
    start->Info = TAB_INFO_WRITTEN;
    PostSetCoordinate(start, m, def);
    if (TabEntry_t* sw = tab.At(s.startWcs)) {
      sw->Info = TAB_INFO_WRITTEN;
      PostSetCoordinate(sw, w, def);
    }
  }
  TabEntry_t* next = tab.At(s.next);
  if (c.wholeShortcut && next != nullptr) {
    const int changes = WholeAxis<A>(TheMachineTwins(A), TheTwins(A), tab, next, m, rule, def);
    if (changes >= 0) return changes;
  }
  // The general steps may leave any role settled.
  AxisWhole(A) = false;
  if (c.pendingBoth) {
    TabEntry_t* const mach[kMachineRoles] = {tab.Raw(s.curr), tab.Raw(s.abs), tab.Raw(s.nonmdl)};
    TabEntry_t* const work[kWcsRoles] = {tab.Raw(s.currWcs), tab.Raw(s.nextWcs), tab.Raw(s.absWcs),
                                         tab.Raw(s.nonmdlWcs)};
    if (next != nullptr && mach[kCurr] != nullptr && mach[kAbs] != nullptr && mach[kNonmdl] != nullptr &&
        work[kCurrWcs] != nullptr && work[kNextWcs] != nullptr && work[kAbsWcs] != nullptr &&
        work[kNonmdlWcs] != nullptr) {
      return PendingAxis(TheMachineTwins(A), TheTwins(A), s, tab, next, mach, work, m, rule, def);
    }
  }
  MachineTwins& machine = TheMachineTwins(A);
  TabEntry_t* const mach[kMachineRoles] = {tab.Raw(s.curr), tab.Raw(s.abs), tab.Raw(s.nonmdl)};
  const bool pendingMachine = c.samePoint && PendingMachineTwinsOn() && !rule.incremental && next != nullptr &&
                              mach[kCurr] != nullptr && mach[kAbs] != nullptr && mach[kNonmdl] != nullptr;
  // Where the machine axis was before the move.
  double lastMachine = 0.0;
  if (!pendingMachine) {
    SettleMachineTwinsOf(s);
    Copy(s.curr, s.next);
    if (mach[kAbs] != nullptr) lastMachine = mach[kAbs]->DoubleValue;
  } else {
    lastMachine = MachineValue(machine, mach[kAbs], kAbs);
  }
  WcsTwins& twins = TheTwins(A);
  TabEntry_t* const work[kWcsRoles] = {tab.Raw(s.currWcs), tab.Raw(s.nextWcs), tab.Raw(s.absWcs),
                                       tab.Raw(s.nonmdlWcs)};
  const bool pendingAxis = c.pendingTwins && work[kCurrWcs] != nullptr && work[kNextWcs] != nullptr;
  if (pendingAxis) {
    // The twins this move may make pending are this table's: a pending
    // twin is always found under its own axis and role.
    std::copy(std::begin(work), std::end(work), twins.entry);
    PendingCurrWcs(twins, work[kCurrWcs], work[kNextWcs], s);
  } else {
    SettleTwinsOf(s);
    Copy(s.currWcs, s.nextWcs);
  }

  TabEntry_t* abs = mach[kAbs];
  if (pendingMachine) {
    changes += PendingMachineAxis(machine, mach[kCurr], mach[kAbs], mach[kNonmdl], next, m, lastMachine, rule, def);
  } else {
    changes += SetAxisValue({next, abs, s.next, s.nonmdl, nullptr, nullptr, true}, m, rule, def);
  }
  const int workChanges = pendingAxis ? PendingWcsAxis(twins, work[kCurrWcs], work[kNextWcs], work[kAbsWcs],
                                                      work[kNonmdlWcs], next, abs, w, lastMachine, rule)
                                       : -1;
  if (workChanges >= 0) {
    changes += workChanges;
  } else {
    SettleTwinsOf(s);
    // The machine values are the work side's sources here.
    TabSettle(abs);
    changes += SetAxisValue({tab.At(s.nextWcs), tab.At(s.absWcs), s.nextWcs, s.nonmdlWcs, next, abs, false}, w, rule, def);
  }
  return changes;
}

}  // namespace

void PostSetCoordinate(TabEntry_t* e, double value, const PostDefinition_t* def) {
  if (e == nullptr) return;
  // A value rounded to zero from below is -0: it would print as "-0.".
  if (value == 0.0) value = 0.0;
  const int nd = def->Motion.NumOfDecimalPlaces;
  TabSetDoubleFormatted(e, value, nd, def->Motion.ShowMotionTrailingZeros, nd,
                        def->General.OutputPlusSign);
}

void PostSetFeedValue(TabEntry_t* e, double value, const PostDefinition_t* def) {
  if (e == nullptr) return;
  if (value == 0.0) value = 0.0;
  const int nd = def->Feedrate.NumOfDecimalPlaces;
  TabSetDoubleFormatted(e, value, nd, def->Feedrate.ShowTrailingZeros, nd, def->General.OutputPlusSign);
}

int PostSetLinearMove(const Vec3_t* point, const Vec3_t* wcsPoint, const PostEnvSettings_t* settings,
                      int notFirstMotion, PostDefinition_t* def, const uint8_t* force) {
  if (point == nullptr || def == nullptr) return 0;
  if (wcsPoint == nullptr) wcsPoint = point;
  const int nd = def->Motion.NumOfDecimalPlaces;
  const double threshold = Pow10Neg(nd + 1);
  // The slots of a move are many: the array is indexed without a test per slot.
  const SlotTable tab{PostSessionSlots::Table()};
  const double units = tab.Double(TABSLOT_SCALE_FOR_UNITS, 1.0);
  const AxisRule rule{notFirstMotion != 0, def->General.ModalXYZ != 0, threshold, def->General.Mode == 1,
                      force != nullptr && *force != 0};
  const bool samePoint = wcsPoint == point;
  // Work coordinates of their own are written as they come.
  const bool pendingTwins = samePoint && PendingTwinsOn() && !rule.incremental;
  int changes = 0;

  const bool pendingBoth = pendingTwins && PendingMachineTwinsOn();
  const MoveContext context{tab,       def,         settings,    rule,
                            units,     nd,          samePoint,   pendingTwins,
                            pendingBoth, pendingBoth && WholeAxisShortcutOn()};
  changes += SetMoveAxis<0>(context, point->x, wcsPoint->x, def->Motion.ScaleFactorX);
  changes += SetMoveAxis<1>(context, point->y, wcsPoint->y, def->Motion.ScaleFactorY);
  changes += SetMoveAxis<2>(context, point->z, wcsPoint->z, def->Motion.ScaleFactorZ);

  // Polar values of the XY position.
  Vec3_t prev = {1.0, 0.0, 0.0};
  if (notFirstMotion) {
    TabEntry_t* cx = tab.Raw(TABSLOT_CURR_X);
    TabEntry_t* cy = tab.Raw(TABSLOT_CURR_Y);
    prev = {cx != nullptr ? MachineValue(TheMachineTwins(0), cx, kCurr) : 0.0,
            cy != nullptr ? MachineValue(TheMachineTwins(1), cy, kCurr) : 0.0, 0.0};
  }
  const Vec3_t now = {tab.Double(TABSLOT_NEXT_X, 0.0), tab.Double(TABSLOT_NEXT_Y, 0.0), 0.0};
  const PolarFormat format{nd, def->Motion.ShowMotionTrailingZeros, def->General.OutputPlusSign};
  const double len = std::sqrt(now.x * now.x + now.y * now.y);
  if (TabEntry_t* l = tab.Raw(TABSLOT_NEXT_NONMDL_L)) {
    PendingValue& p = TheLength();
    p.entry = l;
    p.unrounded = len * def->Motion.ScaleFactorX * units;
    p.format = format;
    l->Settle = SettleLength;
  }
  if (TabEntry_t* ee = tab.Raw(TABSLOT_NEXT_NONMDL_E)) {
    // On an arc the angle is taken about -Z.
    bool downAxis = false;
    // Both arc codes have a "C" second, which rules out most other codes at once.
    if (TabEntry_t* g = tab.At(TABSLOT_G_CODE)) {
      downAxis = g->ValueText[1] == u'C' && (TabValueIs(g, u"[CCW_ARC]") || TabValueIs(g, u"[CW_ARC]"));
    }
    AddAngleMove(ee, prev.x, prev.y, now.x, now.y, len, downAxis, def->AxisMotion.ScaleFactor, nd, format);
  }
  return changes;
}

void PostRoundMoveAhead(const Vec3_t* point, const PostEnvSettings_t* settings, const PostDefinition_t* def) {
  if (point == nullptr || def == nullptr) return;
  const SlotTable tab{PostSessionSlots::Table()};
  // Only values that stand as they are: reading a pending one would settle it.
  const auto value = [&tab](int slot, double fallback, bool* ok) {
    const TabEntry_t* e = tab.Raw(slot);
    if (e == nullptr) return fallback;
    if (e->Settle != nullptr) *ok = false;
    return e->DoubleValue;
  };
  bool ok = true;
  const double units = value(TABSLOT_SCALE_FOR_UNITS, 1.0, &ok);
  double offset = value(TABSLOT_TOOL_ZOFFSET, 0.0, &ok);
  if (settings != nullptr && settings->zOffsetByToolLength) offset += value(TABSLOT_TOOL_LENGTH, 0.0, &ok);
  if (!ok) return;
  const int nd = def->Motion.NumOfDecimalPlaces;
  const double factor = settings != nullptr ? settings->zScaleFactor : 1.0;
  AxisMemo(0).Ahead(point->x * def->Motion.ScaleFactorX * units, nd);
  AxisMemo(1).Ahead(point->y * def->Motion.ScaleFactorY * units, nd);
  AxisMemo(2).Ahead((point->z * def->Motion.ScaleFactorZ * units + offset) * factor, nd);
}

void PostSetPendingMachineTwins(int on) {
  if (on == 0) {
    for (const AxisSlots& s : kAxes) SettleMachineTwinsOf(s);
  }
  PendingMachineTwinsOn() = on != 0;
}

void PostSetWholeAxisShortcut(int on) { WholeAxisShortcutOn() = on != 0; }

void PostSetAngleSteps(int on) {
  AngleChain& c = TheAngleChain();
  if (on == 0 && c.count > 0) AddAngleSteps(TheAngle(), c);
  c.batched = on != 0;
}

void PostSetPendingWorkTwins(int on) {
  if (on == 0) {
    for (const AxisSlots& s : kAxes) SettleTwinsOf(s);
  }
  PendingTwinsOn() = on != 0;
}

int PostSetRapid(PostDefinition_t* def) {
  if (def == nullptr) return 1;
  if (TabEntry_t* g = Slot(TABSLOT_G_CODE)) TabSetText(g, u"[RAPID]");
  const int nd = def->Feedrate.NumOfDecimalPlaces;
  const double threshold = Pow10Neg(nd + 1);
  const double rapid = MathRoundDecimals(def->Feedrate.HighValue, nd);
  TabEntry_t* block = Slot(TABSLOT_FEEDRATE_BLK);
  if (TabEntry_t* f = Slot(TABSLOT_FEEDRATE)) {
    if (std::fabs(rapid - f->DoubleValue) >= threshold || def->General.ModalFeedrate == 0) {
      if (block != nullptr) block->Info = TAB_INFO_DUE;
    }
    PostSetFeedValue(f, rapid, def);
  }
  if (TabEntry_t* z = Slot(TABSLOT_ZFEEDRATE)) {
    const double zr = MathRoundDecimals(rapid * def->Feedrate.ZScaleFactor, nd);
    if (std::fabs(zr - z->DoubleValue) >= threshold || def->General.ModalFeedrate == 0) {
      if (block != nullptr) block->Info = TAB_INFO_DUE;
    }
    PostSetFeedValue(z, zr, def);
  }
  return 1;
}


int PostEmitZFirstBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 1;
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  const std::u16string code = g != nullptr ? std::u16string(g->ValueText) : std::u16string();
  auto due = [](int slot) {
    TabEntry_t* e = Slot(slot);
    return e != nullptr && e->Info == TAB_INFO_DUE;
  };
  std::u16string first;
  std::u16string second;
  if (due(TABSLOT_NEXT_Z)) {
    first = std::u16string(def->Motion.BlockPrefix) + code + u"[NEXT_Z]" + def->Motion.BlockPostfix;
  }
  if (due(TABSLOT_NEXT_X) || due(TABSLOT_NEXT_Y)) {
    second = std::u16string(def->Motion.BlockPrefix) + code;
    if (due(TABSLOT_NEXT_X)) second += u"[NEXT_X]";
    if (due(TABSLOT_NEXT_Y)) second += u"[NEXT_Y]";
    second += def->Motion.BlockPostfix;
  }
  std::u16string block = first;
  if (!first.empty() && !second.empty()) {
    block += u"\n";
    if (def->General.UseSequencNo != 0) block += u"[SEQ_PRECHAR][SEQNUM]";
  }
  block += second;
  if (!block.empty()) PostEmitText(block.c_str(), def, PostKindEob(def), tab, program, listing);
  return 1;
}
