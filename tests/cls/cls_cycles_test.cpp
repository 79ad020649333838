// The canned-cycle table: the rows a CYCLE record finds, the variants of the
// CL text words, and the table's own consistency.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cls/ClsCycles.h"

namespace {

// The cycle ids of the rows the cases name.
struct NamedId {
  // Matched by its characters against the row text of a case, so a spelling changed here has to
  // change in the case table too.
  const char* name;
  int32_t id;
};
constexpr NamedId kIds[] = {
    {"CycleOff", CLS_CYCLE_ID_CYCLE_OFF},
    {"DrillNoDwell", CLS_CYCLE_ID_DRILL_NO_DWELL},
    {"DrillDwell", CLS_CYCLE_ID_DRILL_DWELL},
    {"Deep", CLS_CYCLE_ID_DEEP},
    {"BreakChip", CLS_CYCLE_ID_BREAK_CHIP},
    {"CounterSink", CLS_CYCLE_ID_COUNTER_SINK},
    {"TapClockwise", CLS_CYCLE_ID_TAP_CLOCKWISE},
    {"TapCClockwise", CLS_CYCLE_ID_TAP_CCLOCKWISE},
    {"PeckTapClockwise", CLS_CYCLE_ID_PECK_TAP_CLOCKWISE},
    {"PeckTapCClockwise", CLS_CYCLE_ID_PECK_TAP_CCLOCKWISE},
    {"BoreDragNoDwell", CLS_CYCLE_ID_BORE_DRAG_NO_DWELL},
    {"BoreDragDwell", CLS_CYCLE_ID_BORE_DRAG_DWELL},
    {"BoreNoDragNoDwellOrient", CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_ORIENT},
    {"BoreNoDragDwellOrient", CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_ORIENT},
    {"BoreNoDragNoDwellNoOrient", CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_NO_ORIENT},
    {"BoreNoDragDwellNoOrient", CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_NO_ORIENT},
    {"BoreManualNoDwell", CLS_CYCLE_ID_BORE_MANUAL_NO_DWELL},
    {"BoreManualDwell", CLS_CYCLE_ID_BORE_MANUAL_DWELL},
    {"BoreReverseNoDwell", CLS_CYCLE_ID_BORE_REVERSE_NO_DWELL},
    {"BoreReverseDwell", CLS_CYCLE_ID_BORE_REVERSE_DWELL},
    {"UDDrill01", CLS_CYCLE_ID_UD_DRILL01},
    {"UDDrill02", CLS_CYCLE_ID_UD_DRILL02},
    {"UDDrill03", CLS_CYCLE_ID_UD_DRILL03},
    {"UDDrill04", CLS_CYCLE_ID_UD_DRILL04},
    {"UDTap01", CLS_CYCLE_ID_UD_TAP01},
    {"UDTap02", CLS_CYCLE_ID_UD_TAP02},
    {"UDTap03", CLS_CYCLE_ID_UD_TAP03},
    {"UDTap04", CLS_CYCLE_ID_UD_TAP04},
    {"UDBore01", CLS_CYCLE_ID_UD_BORE01},
    {"UDBore02", CLS_CYCLE_ID_UD_BORE02},
    {"UDRBore01", CLS_CYCLE_ID_UD_RBORE01},
    {"UDRBore02", CLS_CYCLE_ID_UD_RBORE02},
};

// Walks kIds and returns the id of the first entry with this name. The caller compares that id
// with a row index, which holds because the consistency test below requires every row's id to
// equal its index. An unknown name reports a failure and yields -2.
int RowNamed(const char* name) {
  for (const NamedId& n : kIds) {
    // The std::string makes this a comparison of characters; two plain char pointers would be
    // compared by address.
    if (std::string(n.name) == name) return n.id;
  }
  // ADD_FAILURE is usable here because it does not return; the ASSERT macros need a function
  // returning void.
  ADD_FAILURE() << "no id for " << name;
  // Not -1, which the lookup gives for "no row", so a misspelt name cannot pass as an expected
  // miss.
  return -2;
}

// Pins the order of the lookup: the variant comes first, the flags then choose among its rows, and
// the code matters only when no variant row fits. For example, BORE_NO_DRAG with dwell 1.0 and
// orient 0.0 gives BoreNoDragDwellNoOrient.
TEST(ClsCycles, ARecordFindsTheRowOfItsVariantFlagsOrCode) {
  struct Case {
    int32_t code, variant;
    // Only values above zero switch to the Dwell or Orient rows: 0.1 counts as a dwell, while -1.0
    // for both gives the same kind of row as zero would.
    double dwell, orient;
    // Separates rows that share a variant: TAP_RIGHT finds TapClockwise with 0 and
    // PeckTapClockwise with CLS_TAP_KIND_PECK.
    int32_t tapKind;
    const char* row;  // null: no row
  } cases[] = {
      {CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DRILL, 0.0, 0.0, 0, "DrillNoDwell"},
      {CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DRILL, 0.5, 0.0, 0, "DrillDwell"},
      // A variant no row takes falls back to the drill rows by its code.
      {CLS_CYCLE_DRILL, 13, 0.0, 0.0, 0, "DrillNoDwell"},
      {CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_NONE, 2.0, 0.0, 0, "DrillDwell"},
      // A variant row wins whatever code the record gives.
      {CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_DEEP, 0.0, 0.0, 0, "Deep"},
      {CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_RIGHT, 0.0, 0.0, 0, "TapClockwise"},
      {CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_RIGHT, 0.0, 0.0, CLS_TAP_KIND_PECK, "PeckTapClockwise"},
      {CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_LEFT, 0.0, 0.0, CLS_TAP_KIND_PECK, "PeckTapCClockwise"},
      {CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, 1.0, 1.0, 0, "BoreNoDragDwellOrient"},
      {CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, 1.0, 0.0, 0, "BoreNoDragDwellNoOrient"},
      {CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, 0.0, 1.0, 0, "BoreNoDragNoDwellOrient"},
      {CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, -1.0, -1.0, 0, "BoreNoDragNoDwellNoOrient"},
      {CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_BORE_BACK, 0.1, 0.0, 0, "BoreReverseDwell"},
      {CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_UD_BACK_BORE2, 0.0, 0.0, 0, "UDRBore02"},
      {CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_UD_BORE1, 0.0, 0.0, 0, "UDBore01"},
      // Neither a variant row nor a code row: no cycle.
      {CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_DRILL, 0.0, 0.0, 0, nullptr},
      {CLS_CYCLE_UNKNOWN, CLS_CYCLE_VARIANT_NONE, 0.0, 0.0, 0, nullptr},
      {CLS_CYCLE_OFF, CLS_CYCLE_VARIANT_NONE, 0.0, 0.0, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The cases share one expectation, so the trace tells which of them failed.
    SCOPED_TRACE(c.row != nullptr ? c.row : "none");
    const int32_t expected = c.row != nullptr ? RowNamed(c.row) : -1;
    if (c.row != nullptr) {
      // A name missing from kIds ends the test here, before its -2 is compared with a real lookup
      // result.
      ASSERT_GE(expected, 0);
    }
    EXPECT_EQ(ClsCycleRowOf(c.code, c.variant, c.dwell, c.orient, c.tapKind), expected);
  }
}

// A word has meaning only together with its cycle code: UD1 gives UD_BORE1 under BORE but
// UD_BACK_BORE1 under BACK_BORE. The last argument of the call, -7 here, comes back unchanged when
// the word is null or has no variant under that code.
TEST(ClsCycles, TheWordsOfACycleCodeGiveTheirVariants) {
  struct Case {
    int32_t code;
    const char16_t* word;
    int32_t variant;
  } cases[] = {
      {CLS_CYCLE_DRILL, u"DEEP", CLS_CYCLE_VARIANT_DEEP},
      {CLS_CYCLE_DRILL, u"BRKCHP", CLS_CYCLE_VARIANT_BREAK_CHIP},
      {CLS_CYCLE_DRILL, u"CSINK", CLS_CYCLE_VARIANT_CSINK},
      {CLS_CYCLE_DRILL, u"UD3", CLS_CYCLE_VARIANT_UD_DRILL3},
      {CLS_CYCLE_DRILL, u"1.5", -7},  // a depth, no word
      {CLS_CYCLE_TAP, u"RIGHT", CLS_CYCLE_VARIANT_TAP_RIGHT},
      {CLS_CYCLE_TAP, u"LEFT", CLS_CYCLE_VARIANT_TAP_LEFT},
      {CLS_CYCLE_TAP, u"UD4", CLS_CYCLE_VARIANT_UD_TAP4},
      {CLS_CYCLE_BORE, u"DRAG", CLS_CYCLE_VARIANT_BORE_DRAG},
      {CLS_CYCLE_BORE, u"NODRAG", CLS_CYCLE_VARIANT_BORE_NO_DRAG},
      {CLS_CYCLE_BORE, u"MANUAL", CLS_CYCLE_VARIANT_BORE_MANUAL},
      {CLS_CYCLE_BORE, u"UD1", CLS_CYCLE_VARIANT_UD_BORE1},
      {CLS_CYCLE_BACK_BORE, u"UD1", CLS_CYCLE_VARIANT_UD_BACK_BORE1},
      {CLS_CYCLE_BACK_BORE, u"UD2", CLS_CYCLE_VARIANT_UD_BACK_BORE2},
      {CLS_CYCLE_BACK_BORE, u"DRAG", -7},
      {CLS_CYCLE_TAP, u"DEEP", -7},  // a word of another cycle
      {CLS_CYCLE_TAP, nullptr, -7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClsCycleVariantOfWord(c.code, c.word, -7), c.variant) << c.code;
  }
}

TEST(ClsCycles, KindsAreUniqueAndEveryKindFindsItsRow) {
  std::set<int32_t> kinds;
  for (int32_t i = 0; i < kClsCycleCount; ++i) {
    const ClsCycleRow_t& row = kClsCycles[i];
    EXPECT_EQ(row.id, i);
    // Kind 0 stands for "no kind". Such rows may repeat it and cannot be found by it, so both
    // checks below would fail for them.
    if (row.kind == 0) continue;
    // insert reports false in second when the kind is already in the set, which exposes a
    // duplicate together with its row index.
    EXPECT_TRUE(kinds.insert(row.kind).second) << i;
    EXPECT_EQ(ClsCycleRowOfKind(row.kind), i) << i;
  }
  // The hole cycles 1 to 29, 38 and 39, the thread cycles 31 to 33 and the
  // machine-control cycles 34 to 37; 30 is the cycle end pending.
  EXPECT_EQ(kinds.size(), 38u);
  // The three calls probe the gap inside the range 1 to 39 and the values just outside it; a miss
  // gives -1 and not a neighbouring row.
  EXPECT_EQ(ClsCycleRowOfKind(30), -1);
  EXPECT_EQ(ClsCycleRowOfKind(0), -1);
  EXPECT_EQ(ClsCycleRowOfKind(40), -1);
}

}  // namespace
