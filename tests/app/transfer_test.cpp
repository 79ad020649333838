// Transfer between the definition record and the page models, and the
// pages' sample expansion.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "app/CycleNames.h"
#include "app/SampleOutput.h"
#include "app/SheetTransfer.h"
#include "base/array.h"
#include "post/Tab.h"
#include "post/qlw.h"
#include "tests/support/page_models.h"

namespace {

using Models = testsupport::PageModels;

void AddLine(PostLineList* list, const char16_t* text) {
  const size_t n = std::char_traits<char16_t>::length(text);
  auto* copy = static_cast<char16_t*>(calloc(n + 1, sizeof(char16_t)));
  std::memcpy(copy, text, n * sizeof(char16_t));
  ASSERT_EQ(ArrayPtrAdd(copy, list), ERR_OK);
}

std::u16string Line(PostLineList* list, int i) {
  return std::u16string(static_cast<const char16_t*>(ArrayPtrAt(list, i)));
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QlwCreateDefinition(&def_), ERR_OK);
    QlwSetDefaults(def_);
  }
  void TearDown() override { QlwDestroyDefinition(&def_); }
  PostDefinition_t* def_ = nullptr;
};

TEST_F(TransferTest, BlocksBecomeTextsWithLineEndsAndGoBackAsOneElementOrNone) {
  AddLine(def_->Circle.BlockXY, u"G17");
  AddLine(def_->Circle.BlockXY, u"[G_CODE] X[NEXT_X]");
  AddLine(def_->Circle.BlockXY, u"");
  Models m;
  SheetFromRecord(def_, m.View());
  EXPECT_EQ(m.circle.BlockXY, u"G17\r\n[G_CODE] X[NEXT_X]\r\n\r\n");
  EXPECT_EQ(m.startEnd.StartupProgramCode, u"");

  ASSERT_EQ(SheetToRecord(def_, m.View()), ERR_OK);
  ASSERT_EQ(ArrayPtrCount(def_->Circle.BlockXY), 1);
  EXPECT_EQ(Line(def_->Circle.BlockXY, 0), u"G17\r\n[G_CODE] X[NEXT_X]\r\n\r\n");
  // An empty member is a block without lines, as an empty block reads from
  // a file: it goes back as no element (one empty element would be written
  // as a blank line).
  EXPECT_EQ(ArrayPtrCount(def_->StartupProgramCode), 0);
  EXPECT_EQ(def_->Version, 12.0);
}

TEST_F(TransferTest, SettingKindsConvertBothWays) {
  std::u16string(u"%").copy(def_->General.StartReadingChar, 1);
  def_->ToolChange.Use2DigitFormat = 5;
  def_->Cycles.ScaleFactorThreadFirstDepth = 0.1;
  std::u16string(u"U").copy(def_->General.XRegister, 1);
  def_->Motion.ScaleFactorX = 2.5;
  Models m;
  SheetFromRecord(def_, m.View());
  EXPECT_EQ(m.general.StartReadingChar, u"%");
  EXPECT_EQ(m.toolChange.Use2DigitFormat, 1);
  EXPECT_EQ(m.cycles.ScaleFactorThreadFirstDepth, 0.1f);
  EXPECT_EQ(m.motion.ScaleFactorX, 2.5);

  m.general.StopReadingChar = u"ABC";
  m.general.EndBlockCharacter = u"";
  m.spindle.Code = u"";
  m.toolChange.OutputToolListAsComments = 2;  // only exactly 1 counts as set
  m.cycles.Code[3] = u"G83";
  m.cycles.Block[3] = u"G83 Z[CYCL_DEPTH]\r\n";
  m.cutterComp.CutComLeft = u"G41\r\n";
  ASSERT_EQ(SheetToRecord(def_, m.View()), ERR_OK);
  EXPECT_EQ(std::u16string(def_->General.StopReadingChar), u"A");
  EXPECT_EQ(std::u16string(def_->General.EndBlockCharacter), u"");
  EXPECT_EQ(std::u16string(def_->Spindle.Code), u"");
  EXPECT_EQ(def_->ToolChange.Use2DigitFormat, 1);
  EXPECT_EQ(def_->ToolChange.OutputToolListAsComments, 0);
  EXPECT_EQ(def_->Cycles.ScaleFactorThreadFirstDepth, static_cast<double>(0.1f));
  EXPECT_EQ(std::u16string(def_->Cycles.Deep), u"G83");
  EXPECT_EQ(Line(def_->Cycles.DeepCode, 0), u"G83 Z[CYCL_DEPTH]\r\n");
  EXPECT_EQ(Line(def_->ToolChange.CutComLeft, 0), u"G41\r\n");
  // Settings no page holds are not touched.
  EXPECT_EQ(std::u16string(def_->General.XRegister), u"U");
}

TEST_F(TransferTest, OverlongTextsAreCutToTheField) {
  Models m;
  SheetFromRecord(def_, m.View());
  m.general.PrefixLetter = std::u16string(1500, u'N');
  m.misc.CoolantOn = std::u16string(2000, u'M');
  ASSERT_EQ(SheetToRecord(def_, m.View()), ERR_OK);
  // The prefix letter is cut on the page too, so it shows what is stored.
  EXPECT_EQ(m.general.PrefixLetter.size(), 1023u);
  EXPECT_EQ(std::u16string(def_->General.PrefixLetter).size(), 1023u);
  EXPECT_EQ(std::u16string(def_->Misc.CoolantOn).size(), 1023u);
}

TEST_F(TransferTest, CycleNamesSelectTheirCycle) {
  PPCyclesModel cycles;
  for (int i = 0; i < PPCyclesModel::kCycleCount; ++i) cycles.CycleNames[i] = u"C" + std::u16string(1, u'A' + i % 26);
  cycles.CycleNames[18] = cycles.CycleNames[20] = u"same";
  EXPECT_EQ(cycles.SelectCycle(u"same"), 20);
  EXPECT_EQ(cycles.SelectCycle(u"Cycles"), 20);
  EXPECT_EQ(cycles.SelectCycle(u""), 20);
  EXPECT_EQ(cycles.SelectCycle(u"CD"), 29);  // the later of the two equal names (3 and 29)
  EXPECT_EQ(SheetCycleNameId(0), 146);
  EXPECT_EQ(SheetCycleNameId(40), 422);
  EXPECT_EQ(SheetCycleNameId(41), 0);
}

// Every cycle has its own name among the program's strings.
TEST(CycleNames, EveryCycleHasItsOwnStringId) {
  std::set<int32_t> ids;
  for (int32_t i = 0; i < kClsCycleCount; ++i) {
    EXPECT_EQ(kCycleNames[i].id, i);
    EXPECT_GT(kCycleNames[i].nameId, 0) << i;
    EXPECT_TRUE(ids.insert(kCycleNames[i].nameId).second) << i;
    EXPECT_EQ(SheetCycleNameId(i), kCycleNames[i].nameId);
  }
}

class SampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TabCreate(&tab_), ERR_OK);
    Add(u"[SPINDLE_SPD]", u"1000");
    Add(u"[SPINDLE_CODE]", u"S");
  }
  void TearDown() override { TabDestroy(&tab_); }
  void Add(const char16_t* name, const char16_t* value) {
    TabEntry_t entry{};
    std::u16string(name).copy(entry.Keyword, TAB_KEYWORD_SIZE - 1);
    TabSetText(&entry, value);
    ASSERT_EQ(TabInsert(tab_, &entry), ERR_OK);
  }
  Tab_t* tab_ = nullptr;
};

TEST_F(SampleTest, TemplatesExpandLineByLine) {
  const struct {
    std::u16string tmpl;
    std::u16string sample;
  } cases[] = {
      {u"", u""},
      {u"\r\n\r\n\n", u""},
      {u"[SPINDLE_CODE][SPINDLE_SPD] M3\r\nG0 [UNKNOWN]", u"S1000 M3\r\nG0 [UNKNOWN]\r\n"},
      {u"a\r\n\r\nb\r\n", u"a\r\nb\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandTemplateLines(c.tmpl, tab_), c.sample);
  EXPECT_EQ(ExpandTemplateSingle(u"[SPINDLE_CODE][SPINDLE_SPD]", tab_), u"S1000");
}

TEST_F(SampleTest, LongExpansionsFitTheWorkingBuffer) {
  // 600 names of 13 units expanding to 4 units: the line is longer than a
  // 1024-unit buffer but its expansion fits 2055 units.
  std::u16string line;
  for (int i = 0; i < 150; ++i) line += u"[SPINDLE_SPD]";
  const std::u16string sample = ExpandTemplateLines(line, tab_);
  EXPECT_EQ(sample.size(), 150u * 4u + 2u);
  // A line whose expansion would exceed 2055 units is cut for the sample.
  std::u16string huge(5000, u'x');
  EXPECT_EQ(ExpandTemplateSingle(huge, tab_).size(), 2055u);
}

}  // namespace
