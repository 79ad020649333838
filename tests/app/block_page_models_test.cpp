// The toolkit-free rules of the Spindle, Cycles and Variables pages.
#include <gtest/gtest.h>

#include <string>

#include "app/SheetTransfer.h"
#include "app/pages/PPCyclesModel.h"
#include "app/pages/PPSpindleModel.h"
#include "app/pages/PPVariableModel.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"
#include "post/qlw.h"

namespace {

// A definition with its defaults and the editor's variable table refreshed
// from it, as the sheet holds them.
class EditorTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QlwCreateDefinition(&def_), ERR_OK);
    QlwSetDefaults(def_);
    ASSERT_EQ(TabCreate(&tab_), ERR_OK);
    // The order matters: the definition needs its defaults before the variables are refreshed from
    // it, and the variables must be registered in the table before the refresh can give them
    // values. Both helpers are expected to return 1, where the two creators above return ERR_OK.
    ASSERT_EQ(QlwTabUtilRegisterVariables(def_, &tab_, slots_), 1);
    ASSERT_EQ(QlwTabUtilUpdateVariables(def_, QLW_UPDATE_EDITOR, &tab_), 1);
  }
  void TearDown() override {
    TabDestroy(&tab_);
    QlwDestroyDefinition(&def_);
  }
  // A name that is not in the table gives the marker text "<missing>", so a wrong name fails the
  // comparison with a readable value instead of reading through a null entry.
  std::u16string Value(const char16_t* name) {
    TabEntry_t* entry = nullptr;
    if (TabFind(tab_, name, &entry) != 1) return u"<missing>";
    return entry->ValueText;
  }

  // Both pointers start as null because gtest runs TearDown even after a fatal failure in SetUp.
  PostDefinition_t* def_ = nullptr;
  Tab_t* tab_ = nullptr;
  TabSlots_t slots_{};
};

using SpindlePageModel = EditorTable;

// The three variables expand side by side: the code gives "S", the speed "100." and the direction
// "{M03/M04}", which joined read "S100.{M03/M04}".
TEST_F(SpindlePageModel, StandardBlockExpandsToTheDefaultSample) {
  PPSpindleModel m;
  m.Code = SheetTextFromField(def_->Spindle.Code, POST_TEXT_SIZE);
  ASSERT_EQ(m.Code, u"S");
  m.Block = m.StandardTemplate();
  EXPECT_EQ(m.Block, u"[SPINDLE_CODE][SPINDLE_SPD][SPINDLE_ARC]");
  EXPECT_EQ(m.BuildSample(tab_), u"S100.{M03/M04}");

  // Prefix and postfix are taken as they are, the leading space of " (SP)" included, and
  // StandardTemplate() only returns the text. Block changes when the caller assigns the result, as
  // above.
  m.BlockPrefix = u"N";
  m.BlockPostfix = u" (SP)";
  EXPECT_EQ(m.StandardTemplate(), u"N[SPINDLE_CODE][SPINDLE_SPD][SPINDLE_ARC] (SP)");
}

// An unknown name stays in the sample with its brackets and does not stop the expansion:
// [SPINDLE_SPD] behind it still becomes "100.".
TEST_F(SpindlePageModel, SampleKeepsUnknownNamesAndIsEmptyWithoutTemplate) {
  PPSpindleModel m;
  m.Block = u"[NO_SUCH]S[SPINDLE_SPD]";
  EXPECT_EQ(m.BuildSample(tab_), u"[NO_SUCH]S100.");
  m.Block.clear();
  EXPECT_EQ(m.BuildSample(tab_), u"");
  // A template longer than the expansion buffer is cut for the sample only.
  m.Block = std::u16string(5000, u'X');
  EXPECT_EQ(m.BuildSample(tab_).size(), 2055u);
  EXPECT_EQ(m.Block.size(), 5000u);
}

// The sign of delta is the reverse of the change: -1 adds 0.0001 and 1 takes it away. The floor of
// 0.1 applies after the step, so 0.1 goes to 0.0999 and back to 0.1, and 0.0 goes to 0.0001 and is
// then raised to 0.1.
TEST(SpindlePageRules, ScaleFactorStepsAndFloor) {
  const struct {
    double start;
    int delta;
    double expected;
  } cases[] = {
      {1.0, -1, 1.0001},  // up arrow
      {1.0, 1, 0.9999},   // down arrow
      {0.1, 1, 0.1},      // at the floor
      {0.1, -1, 0.1001},
      {0.1001, 1, 0.1},   // reaching the floor
      {0.0, -1, 0.1},     // at or below the floor after the step
  };
  for (const auto& c : cases) {
    PPSpindleModel m;
    m.ScaleFactor = c.start;
    m.StepScaleFactor(c.delta);
    // Compared with a tolerance, since 0.0001 has no exact binary form and the sum may differ in
    // its last bits.
    EXPECT_NEAR(m.ScaleFactor, c.expected, 1e-12) << c.start << " " << c.delta;
  }
}

TEST(SpindlePageRules, TrailingZerosNeedDecimals) {
  PPSpindleModel m;
  for (int decimals : {0, 1, 8}) {
    m.NumOfDecimalPlaces = decimals;
    EXPECT_EQ(m.TrailingZerosEnabled(), decimals != 0);
  }
}

// A model in which index i carries the letter 'A' + i in name, code and block, so that a mix-up of
// cycles shows at once: cycle 3 is "Cycle D" with code "GD" and block "BD\r\n". Beyond 'Z' the
// characters simply run on and stay distinct.
PPCyclesModel NamedCycles() {
  PPCyclesModel m;
  for (int i = 0; i < PPCyclesModel::kCycleCount; ++i) {
    m.CycleNames[i] = u"Cycle " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    m.Code[i] = u"G" + std::u16string(1, static_cast<char16_t>(u'A' + i));
    m.Block[i] = u"B" + std::u16string(1, static_cast<char16_t>(u'A' + i)) + u"\r\n";
  }
  // Two names read alike, as strings 143 and 145 do.
  m.CycleNames[18] = m.CycleNames[20] = u"Ausdrehen {Rückwärts), Verweilzeit aus ";
  return m;
}

TEST(CyclesPageRules, SelectionByNameAndByIndex) {
  PPCyclesModel m = NamedCycles();
  EXPECT_EQ(m.CurrentCycle, 0);
  EXPECT_EQ(m.SelectCycle(u"Cycle D"), 3);
  // SelectCycle returns the index that is current after the call. A name without a match, the
  // empty one included, leaves the selection where it was, here at 3.
  EXPECT_EQ(m.SelectCycle(u""), 3);
  EXPECT_EQ(m.SelectCycle(u"nothing of the kind"), 3);
  EXPECT_EQ(m.SelectCycle(u"cycle d"), 3);  // exact comparison
  // By name, the later of two equal names wins; by index each is reachable.
  EXPECT_EQ(m.SelectCycle(u"Ausdrehen {Rückwärts), Verweilzeit aus "), 20);
  EXPECT_EQ(m.SelectCycleIndex(18), 18);
  // An index out of range changes nothing and returns the current selection. 41 is the first index
  // past the end, 40 the last that can be selected.
  for (int bad : {-1, 41, 1000}) EXPECT_EQ(m.SelectCycleIndex(bad), 18);
  EXPECT_EQ(m.SelectCycleIndex(40), 40);
}

// CurrentCode is a working copy: LoadCurrent fills it from the selected cycle, and StoreCurrent
// writes it back there together with the block passed in. The store therefore has to come before
// the selection moves on.
TEST(CyclesPageRules, EditsStayWithTheirCycle) {
  PPCyclesModel m = NamedCycles();
  m.SelectCycleIndex(3);
  m.LoadCurrent();
  EXPECT_EQ(m.CurrentCode, u"GD");
  m.CurrentCode = u"G83.1";
  m.StoreCurrent(u"G83 Q1\r\nG80\r\n");
  m.SelectCycleIndex(5);
  m.LoadCurrent();
  EXPECT_EQ(m.CurrentCode, u"GF");
  m.SelectCycleIndex(3);
  m.LoadCurrent();
  EXPECT_EQ(m.CurrentCode, u"G83.1");
  EXPECT_EQ(m.Block[3], u"G83 Q1\r\nG80\r\n");
  EXPECT_EQ(m.Block[5], u"BF\r\n");
}

// The three indices 34 to 36 are the automatic, box and single-block thread cycles. Both bounds
// belong to the range.
TEST(CyclesPageRules, FirstDepthOnlyForTheTurningThreadCycles) {
  PPCyclesModel m;
  for (int i = 0; i < PPCyclesModel::kCycleCount; ++i) {
    m.SelectCycleIndex(i);
    EXPECT_EQ(m.FirstDepthEnabled(), i >= 34 && i <= 36) << i;
  }
}

TEST(CyclesPageRules, OptimizeOffDropsTheCoordinateBlock) {
  PPCyclesModel m;
  m.SetOptimize(1);
  m.OptCycleCoordBlk = u"X[NEXT_X]Y[NEXT_Y]";
  // Switching on what is already on keeps the block; it is the switch to off that empties it.
  m.SetOptimize(1);
  EXPECT_EQ(m.OptCycleCoordBlk, u"X[NEXT_X]Y[NEXT_Y]");
  m.SetOptimize(0);
  EXPECT_EQ(m.Optimize, 0);
  EXPECT_EQ(m.OptCycleCoordBlk, u"");
  // A value other than 0 and 1 is stored as 1. Switching on again does not bring the dropped text
  // back.
  m.SetOptimize(5);
  EXPECT_EQ(m.Optimize, 1);
  EXPECT_EQ(m.OptCycleCoordBlk, u"");
}

// The step is 0.1 here, against 0.0001 on the Spindle page, with the same reversed sign and the
// same floor: 0.15 less 0.1 would be 0.05 and is held at 0.1.
TEST(CyclesPageRules, ScaleFactorArrows) {
  PPCyclesModel m;
  EXPECT_EQ(m.ScaleFactorThreadFirstDepth, 10000.0f);
  m.ScaleFactor = 1.0;
  m.StepScaleFactor(-1);
  EXPECT_DOUBLE_EQ(m.ScaleFactor, 1.1);
  m.ScaleFactor = 0.15;
  m.StepScaleFactor(1);
  EXPECT_DOUBLE_EQ(m.ScaleFactor, 0.1);
  m.StepScaleFactor(1);
  EXPECT_DOUBLE_EQ(m.ScaleFactor, 0.1);

  // The first depth steps in single precision.
  m.ScaleFactorThreadFirstDepth = 1.0f;
  m.StepFirstDepth(-1);
  // An exact comparison, so the expected value is itself a sum of floats. A step worked out in
  // another precision could end on a neighbouring value.
  EXPECT_EQ(m.ScaleFactorThreadFirstDepth, 1.0f + 0.1f);
  m.ScaleFactorThreadFirstDepth = 0.2f;
  m.StepFirstDepth(1);
  EXPECT_EQ(m.ScaleFactorThreadFirstDepth, 0.1f);
  m.StepFirstDepth(1);
  EXPECT_EQ(m.ScaleFactorThreadFirstDepth, 0.1f);
}

// A lone space is put in quotes and a lone tab becomes four quoted spaces. Two spaces, an empty
// value and a quote character pass unchanged, so the rule looks at the whole value and not at
// single characters.
TEST(VariablesPageRows, BlanksAreMadeVisibleInTheCellOnly) {
  const struct {
    std::u16string value;
    std::u16string shown;
  } cases[] = {
      {u" ", u"\" \""}, {u"\t", u"\"    \""}, {u"", u""}, {u"  ", u"  "}, {u"G01", u"G01"}, {u"\"", u"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(PPVariableModel::DisplayValue(c.value), c.shown);
}

using VariablesPageList = EditorTable;

TEST_F(VariablesPageList, RowsAreSortedAndTheTableKeepsItsValues) {
  TabEntry_t* delimiter = nullptr;
  ASSERT_EQ(TabFind(tab_, u"[DELIMITER]", &delimiter), 1);
  // A lone space is a value that DisplayValue rewrites, so cell and table must differ afterwards.
  TabSetText(delimiter, u" ");
  PPVariableModel m;
  m.FillRows(tab_);
  ASSERT_EQ(m.Rows.size(), static_cast<size_t>(TabCount(tab_)));
  // Neighbours are compared after folding A to Z to lower case, because the rows are sorted
  // without regard to case. Equal names may stand next to each other.
  for (size_t i = 1; i < m.Rows.size(); ++i) {
    std::u16string a = m.Rows[i - 1].Name, b = m.Rows[i].Name;
    for (auto* s : {&a, &b})
      for (char16_t& c : *s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    EXPECT_LE(a, b) << i;
  }
  // Without this flag the loop would pass silently if the row were missing.
  bool found = false;
  for (const PPVariableRow& row : m.Rows) {
    if (row.Name != u"[DELIMITER]") continue;
    found = true;
    EXPECT_EQ(row.Value, u"\" \"");
  }
  EXPECT_TRUE(found);
  // The samples still expand the variable to its real value.
  EXPECT_EQ(Value(u"[DELIMITER]"), u" ");

  // A null table empties the rows of the previous fill instead of leaving them in place.
  m.FillRows(nullptr);
  EXPECT_TRUE(m.Rows.empty());
}

}  // namespace
