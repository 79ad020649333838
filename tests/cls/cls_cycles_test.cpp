// The canned-cycle table: the rows a CYCLE record finds, the variants of the
// CL text words, and the table's own consistency.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cls/ClsCycles.h"

namespace {

int RowNamed(const char* codeKey) {
  for (int i = 0; i < kClsCycleCount; ++i) {
    if (std::string(kClsCycles[i].codeKey) == codeKey) return i;
  }
  return -1;
}

TEST(ClsCycles, ARecordFindsTheRowOfItsVariantFlagsOrCode) {
  struct Case {
    int32_t code, variant;
    double dwell, orient;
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
    SCOPED_TRACE(c.row != nullptr ? c.row : "none");
    const int32_t expected = c.row != nullptr ? RowNamed(c.row) : -1;
    if (c.row != nullptr) {
      ASSERT_GE(expected, 0);
    }
    EXPECT_EQ(ClsCycleRowOf(c.code, c.variant, c.dwell, c.orient, c.tapKind), expected);
  }
}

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

TEST(ClsCycles, KindsAndKeysAreUniqueAndEveryKindFindsItsRow) {
  std::set<int32_t> kinds;
  std::set<std::string> keys;
  for (int32_t i = 0; i < kClsCycleCount; ++i) {
    const ClsCycleRow_t& row = kClsCycles[i];
    EXPECT_TRUE(keys.insert(row.codeKey).second) << row.codeKey;
    EXPECT_TRUE(keys.insert(row.linesKey).second) << row.linesKey;
    ASSERT_NE(row.defaultCode, nullptr) << row.codeKey;
    EXPECT_GT(row.nameId, 0) << row.codeKey;
    if (row.kind == 0) continue;
    EXPECT_TRUE(kinds.insert(row.kind).second) << row.codeKey;
    EXPECT_EQ(ClsCycleRowOfKind(row.kind), i) << row.codeKey;
  }
  // The hole cycles 1 to 29, 38 and 39, the thread cycles 31 to 33 and the
  // machine-control cycles 34 to 37; 30 is the cycle end pending.
  EXPECT_EQ(kinds.size(), 38u);
  EXPECT_EQ(ClsCycleRowOfKind(30), -1);
  EXPECT_EQ(ClsCycleRowOfKind(0), -1);
  EXPECT_EQ(ClsCycleRowOfKind(40), -1);
}

}  // namespace
