// The canned-cycle table (see ClsCycles.h).
#include "cls/ClsCycles.h"

#include "base/UStr.h"

namespace {

// ClsCycleRowOf asks only for the other two match values, so it passes over kNone rows. They are
// reached by id or, when their kind is above 0, through ClsCycleRowOfKind.
constexpr int32_t kNone = CLS_CYCLE_MATCH_NONE;
constexpr int32_t kByVariant = CLS_CYCLE_MATCH_VARIANT;
constexpr int32_t kByCode = CLS_CYCLE_MATCH_CODE;
constexpr int8_t kAny = CLS_CYCLE_ANY;
constexpr int8_t kNo = CLS_CYCLE_WITHOUT;
constexpr int8_t kYes = CLS_CYCLE_WITH;
// Stands only in kNone rows, so no record's variant is ever compared with it; a record whose
// variant is -1 can still find a row by its code.
constexpr int32_t kNoVariant = CLS_CYCLE_VARIANT_NONE;

// A kNo flag holds when the value is false and a kYes flag when it is true; kAny holds for both.
bool FlagHolds(int8_t flag, bool value) { return flag == kAny || (flag == kYes) == value; }

// Turns the record's numbers into yes or no before comparing. A dwell or orientation of zero or
// less counts as without, and a tapKind other than CLS_TAP_KIND_PECK counts as no pecking.
bool FlagsHold(const ClsCycleRow_t& row, double dwell, double orient, int32_t tapKind) {
  return FlagHolds(row.dwell, dwell > 0.0) && FlagHolds(row.orient, orient > 0.0) &&
         FlagHolds(row.peck, tapKind == CLS_TAP_KIND_PECK);
}

}  // namespace

// clang-format off
constexpr ClsCycleRow_t kClsCycles[kClsCycleCount] = {
  // id, kind, match, code, variant, dwell, orient, peck, CL word
  {CLS_CYCLE_ID_CYCLE_OFF, 0, kNone, CLS_CYCLE_OFF, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_DRILL_NO_DWELL, 2, kByCode, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DRILL, kNo, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_DRILL_DWELL, 1, kByCode, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DRILL, kYes, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_DEEP, 3, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DEEP, kAny, kAny, kAny, u"DEEP"},
  {CLS_CYCLE_ID_BREAK_CHIP, 4, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_BREAK_CHIP, kAny, kAny, kAny, u"BRKCHP"},
  {CLS_CYCLE_ID_COUNTER_SINK, 5, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_CSINK, kAny, kAny, kAny, u"CSINK"},
  {CLS_CYCLE_ID_TAP_CLOCKWISE, 16, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_RIGHT, kAny, kAny, kNo, u"RIGHT"},
  {CLS_CYCLE_ID_TAP_CCLOCKWISE, 17, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_LEFT, kAny, kAny, kNo, u"LEFT"},
  {CLS_CYCLE_ID_PECK_TAP_CLOCKWISE, 38, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_RIGHT, kAny, kAny, kYes, u"RIGHT"},
  {CLS_CYCLE_ID_PECK_TAP_CCLOCKWISE, 39, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_LEFT, kAny, kAny, kYes, u"LEFT"},
  {CLS_CYCLE_ID_RIGID_TAP_CLOCKWISE, 0, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_RIGID_TAP_CCLOCKWISE, 0, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_BORE_DRAG_NO_DWELL, 7, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_DRAG, kNo, kAny, kAny, u"DRAG"},
  {CLS_CYCLE_ID_BORE_DRAG_DWELL, 6, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_DRAG, kYes, kAny, kAny, u"DRAG"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_ORIENT, 10, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kNo, kYes, kAny, u"NODRAG"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_ORIENT, 8, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kYes, kYes, kAny, u"NODRAG"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_NO_ORIENT, 11, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kNo, kNo, kAny, u"NODRAG"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_NO_ORIENT, 9, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kYes, kNo, kAny, u"NODRAG"},
  {CLS_CYCLE_ID_BORE_MANUAL_NO_DWELL, 13, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_MANUAL, kNo, kAny, kAny, u"MANUAL"},
  {CLS_CYCLE_ID_BORE_MANUAL_DWELL, 12, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_MANUAL, kYes, kAny, kAny, u"MANUAL"},
  {CLS_CYCLE_ID_BORE_REVERSE_NO_DWELL, 15, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_BORE_BACK, kNo, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_BORE_REVERSE_DWELL, 14, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_BORE_BACK, kYes, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_UD_DRILL01, 18, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL1, kAny, kAny, kAny, u"UD1"},
  {CLS_CYCLE_ID_UD_DRILL02, 19, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL2, kAny, kAny, kAny, u"UD2"},
  {CLS_CYCLE_ID_UD_DRILL03, 20, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL3, kAny, kAny, kAny, u"UD3"},
  {CLS_CYCLE_ID_UD_DRILL04, 21, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL4, kAny, kAny, kAny, u"UD4"},
  {CLS_CYCLE_ID_UD_TAP01, 22, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP1, kAny, kAny, kAny, u"UD1"},
  {CLS_CYCLE_ID_UD_TAP02, 23, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP2, kAny, kAny, kAny, u"UD2"},
  {CLS_CYCLE_ID_UD_TAP03, 24, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP3, kAny, kAny, kAny, u"UD3"},
  {CLS_CYCLE_ID_UD_TAP04, 25, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP4, kAny, kAny, kAny, u"UD4"},
  {CLS_CYCLE_ID_UD_BORE01, 26, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_UD_BORE1, kAny, kAny, kAny, u"UD1"},
  {CLS_CYCLE_ID_UD_BORE02, 27, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_UD_BORE2, kAny, kAny, kAny, u"UD2"},
  {CLS_CYCLE_ID_UD_RBORE01, 28, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_UD_BACK_BORE1, kAny, kAny, kAny, u"UD1"},
  {CLS_CYCLE_ID_UD_RBORE02, 29, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_UD_BACK_BORE2, kAny, kAny, kAny, u"UD2"},
  {CLS_CYCLE_ID_TURN_CYCLE_THREAD_AUTOMATIC, 31, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_TURN_CYCLE_THREAD_BOX_CYCLE, 32, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_TURN_CYCLE_THREAD_SINGLE_BLOCK, 33, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE1, 34, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE2, 35, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE3, 36, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE4, 37, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr},
};
// clang-format on

constexpr bool RowsInIdOrder() {
  // Runs at compile time. A row left out at the end of the table would be zero-filled, and its id
  // 0 would not equal its index, so a short table fails here as well as one in the wrong order.
  for (int32_t i = 0; i < kClsCycleCount; ++i)
    if (kClsCycles[i].id != i) return false;
  return true;
}
// Callers may index kClsCycles directly by ClsCycleId because of this check. A new id therefore
// needs its row at the same place in the table, not just anywhere in it.
static_assert(RowsInIdOrder(), "the row of a cycle id is its index");

// Within one pass, rows that share a variant or a code ask for opposite flags, so at most one of
// them fits and their order does not decide the result. A new row that shares a variant has to
// keep this up, or the earlier row hides the later one.
int32_t ClsCycleRowOf(int32_t code, int32_t variant, double dwell, double orient, int32_t tapKind) {
  // A row of the variant comes first, whatever code the record gives; the
  // rows matched by their code take what no variant row takes.
  for (int32_t pass : {kByVariant, kByCode}) {
    // Variant 6 with dwell 0.5 and orient 0 fails the three other NODRAG rows on a flag and
    // returns 17, kind 9. Code 100 with variant 1 and no dwell finds nothing in the variant pass,
    // then returns row 1 in the code pass; with a dwell it returns row 2.
    for (int32_t i = 0; i < kClsCycleCount; ++i) {
      const ClsCycleRow_t& row = kClsCycles[i];
      if (row.match != pass) continue;
      if (pass == kByVariant ? row.variant != variant : row.code != code) continue;
      if (FlagsHold(row, dwell, orient, tapKind)) return i;
    }
  }
  // Only drill rows are matched by code, so a tap, bore or back bore record with a variant unknown
  // to the table ends here. So does a CYCLE/OFF record without a variant, as row 0 is a kNone row.
  return -1;
}

int32_t ClsCycleRowOfKind(int32_t kind) {
  // Kind 0 is shared by the cycle end and both rigid tapping rows, so it names no single row;
  // without this test it would give row 0. The kinds above 0 are each used once, which makes the
  // first hit the only one.
  if (kind <= 0) return -1;
  for (int32_t i = 0; i < kClsCycleCount; ++i) {
    if (kClsCycles[i].kind == kind) return i;
  }
  return -1;
}

// The code is needed because words repeat between cycles: UD1 gives variant 11 under drill, 14
// under tap, 18 under bore and 16 under back bore.
int32_t ClsCycleVariantOfWord(int32_t code, const char16_t* word, int32_t fallback) {
  if (word == nullptr) return fallback;
  for (const ClsCycleRow_t& row : kClsCycles) {
    // Several rows can carry the same code and word, such as RIGHT for plain and for peck tapping,
    // but they agree on the variant, so the first hit will do. Rows with a null word are skipped
    // before the compare, so plain drilling and plain back boring come out only as the caller's
    // fallback.
    if (row.code == code && row.word != nullptr && UStrCompare(row.word, word) == 0) return row.variant;
  }
  return fallback;
}
