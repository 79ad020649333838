// The definition record: creation, defaults, emptying and re-packing of its
// line lists, and the settings catalogue the file form is built on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "definition_util.h"

using namespace deftest;

namespace {

// Every line list of a record, found through the catalogue.
std::vector<PostLineList*> AllLists(PostDefinition_t* def) {
  std::vector<PostLineList*> lists;
  for (int32_t i = 0; i < QlwSettingCount(); ++i) {
    QlwSetting_t s {};
    // The ASSERT macros of gtest return without a value and do not compile in a function that
    // returns one, so a failed lookup is only recorded here and the loop goes on.
    EXPECT_EQ(QlwSettingAt(def, i, &s), 0);
    // For a line list, field is the address of the record's pointer to the list, not of the list
    // itself, hence the extra dereference.
    if (s.kind == QLW_SETTING_LINES) lists.push_back(*static_cast<PostLineList**>(s.field));
  }
  return lists;
}

}  // namespace

TEST(DefinitionRecord, CreateHoldsSixtyFourEmptyListsAndDestroyClearsTheOwner) {
  PostDefinition_t* def = nullptr;
  ASSERT_EQ(QlwCreateDefinition(&def), 0);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Version, 0.0);
  const std::vector<PostLineList*> lists = AllLists(def);
  ASSERT_EQ(lists.size(), static_cast<size_t>(POST_LINE_LISTS));
  // A set drops duplicates, so equal sizes show that no two catalogue entries lead to the same
  // list.
  EXPECT_EQ(std::set<PostLineList*>(lists.begin(), lists.end()).size(), lists.size()) << "lists must be distinct";
  for (PostLineList* list : lists) {
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    // The capacities in the later tests rest on this pair: 25 slots at first, then 5 more when a
    // full list takes another line.
    EXPECT_EQ(list->capacity, 25);
    EXPECT_EQ(list->growStep, 5);
  }
  EXPECT_EQ(QlwDestroyDefinition(&def), 0);
  EXPECT_EQ(def, nullptr);
  // The first call has set def to null, so this one passes a valid address that holds a null
  // pointer, while the next passes a null address.
  EXPECT_EQ(QlwDestroyDefinition(&def), 0);  // again: nothing happens
  EXPECT_EQ(QlwDestroyDefinition(nullptr), 0);
  EXPECT_EQ(QlwCreateDefinition(nullptr), ERR_BAD_ARG);
}

TEST(DefinitionRecord, DefaultsAreThoseOfTheDefinitionForm) {
  Record r;
  EXPECT_EQ(std::u16string(r->General.StartReadingChar), u"%");
  EXPECT_EQ(std::u16string(r->General.StopReadingChar), u"%");
  EXPECT_EQ(std::u16string(r->General.PrefixLetter), u"N");
  EXPECT_EQ(std::u16string(r->General.UserDefinedDelimiter), u"");
  EXPECT_EQ(std::u16string(r->General.CommentStartChar), u"(");
  EXPECT_EQ(r->General.LeadingZerosNumOfDigit, 3);
  EXPECT_EQ(std::u16string(r->Circle.ClockwiseArcCode), u"G02");
  EXPECT_EQ(std::u16string(r->Circle.CClockwiseArcCode), u"G03");
  EXPECT_EQ(std::u16string(r->Misc.CoolantOn), u"M51");
  EXPECT_EQ(std::u16string(r->Misc.CoolantTap), u"M51");
  EXPECT_EQ(std::u16string(r->Cycles.RigidTapClockwise), u"T00");
  EXPECT_EQ(std::u16string(r->Cycles.RigidTapCClockwise), u"T01");
  EXPECT_EQ(r->Circle.LimitAngle, 180.0);
  EXPECT_EQ(r->Cycles.ScaleFactorThreadFirstDepth, 10000.0);
  EXPECT_EQ(r->AxisMotion.ScaleFactor, 57.29577951308232);
  EXPECT_EQ(std::u16string(r->Spindle.Block), u"S[SPINDLE_SPD][SPINDLE_ARC]");
  EXPECT_EQ(std::u16string(r->Feedrate.Block), u"F[FEEDRATE]");
  EXPECT_EQ(std::u16string(r->Extrusion.Block), u"E[EXTRUSION]");
  EXPECT_EQ(std::u16string(r->Temperature.BedSetCode), u"M190");
  EXPECT_EQ(r->Version, 0.0);  // defaults leave the version alone
  EXPECT_EQ(r->PrintingSectionsRead, 0);
  for (PostLineList* list : AllLists(r.get())) EXPECT_EQ(ArrayPtrCount(list), 0);
}

TEST(DefinitionRecord, FreeBlockListsEmptiesEveryListAndKeepsItUsable) {
  Record r;
  for (PostLineList* list : AllLists(r.get())) {
    // The 26th line no longer fits the 25 slots, so 27 lines take each list through exactly one
    // growth step, to 30.
    for (int i = 0; i < 27; ++i) AddLine(list, u"G00 X" + std::u16string(1, char16_t(u'0' + i % 10)));
  }
  EXPECT_EQ(QlwFreeBlockLists(r.get()), 0);
  for (PostLineList* list : AllLists(r.get())) {
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->capacity, 30);  // grown by 5 from 25, kept
    AddLine(list, u"again");
    EXPECT_EQ(ArrayPtrCount(list), 1);
  }
  EXPECT_EQ(QlwFreeBlockLists(nullptr), 0);
}

namespace {

// The record's bytes with its list pointers zeroed, so that two records
// compare by their settings; the lists' lines apart.
std::vector<unsigned char> SettingBytes(PostDefinition_t* def) {
  // The whole struct is copied, so padding bytes take part in the comparison as well as the
  // settings.
  std::vector<unsigned char> bytes(sizeof *def);
  std::memcpy(bytes.data(), static_cast<const void*>(def), sizeof *def);
  for (int32_t i = 0; i < QlwSettingCount(); ++i) {
    QlwSetting_t s {};
    EXPECT_EQ(QlwSettingAt(def, i, &s), 0);
    if (s.kind != QLW_SETTING_LINES) continue;
    // field points into def itself, so its distance from the start of the record is also the
    // offset of the same pointer in the copy.
    const size_t at = static_cast<size_t>(static_cast<const char*>(s.field) - reinterpret_cast<const char*>(def));
    // Two records have different lists, and the addresses would make records with equal settings
    // compare unequal.
    std::memset(bytes.data() + at, 0, sizeof(PostLineList*));
  }
  return bytes;
}

// The lists come in catalogue order, so the same index in two results belongs to the same setting
// and two records compare list by list.
std::vector<std::vector<std::u16string>> ListLines(PostDefinition_t* def) {
  std::vector<std::vector<std::u16string>> out;
  for (PostLineList* list : AllLists(def)) out.push_back(Lines(list));
  return out;
}

}  // namespace

// A record that held a definition and is cleared is a new record again, in
// place: its lists kept and empty, every other byte as a new record's, so
// that the defaults and a file read into it give what they give a new one.
TEST(DefinitionRecord, ClearMakesARecordNewAgainInPlace) {
  for (const char* file : {"fanuc_mill.spm", "linuxcnc_mill.spm", "linuxcnc_lathe.spm"}) {
    SCOPED_TRACE(file);
    const std::string path = std::string(QUENLOW_SOURCE_DIR) + "/examples/" + file;
    Record fresh;
    ASSERT_EQ(ReadInto(path, 0, fresh), QLW_READ_CURRENT);
    Record reused;
    ASSERT_EQ(ReadInto(path, 0, reused), QLW_READ_CURRENT);
    const std::vector<PostLineList*> lists = AllLists(reused.get());

    ASSERT_EQ(QlwClearDefinition(reused.get()), 0);
    EXPECT_EQ(AllLists(reused.get()), lists);
    for (PostLineList* list : lists) EXPECT_EQ(ArrayPtrCount(list), 0);
    // Made without defaults: clearing goes back to the state after creation, not to the one after
    // QlwSetDefaults.
    PostDefinition_t* made = nullptr;
    ASSERT_EQ(QlwCreateDefinition(&made), 0);
    EXPECT_EQ(SettingBytes(reused.get()), SettingBytes(made));
    QlwDestroyDefinition(&made);

    // The Record constructor set the defaults of fresh before its file was read. The cleared
    // record needs the same step, or settings that the file leaves out could differ.
    QlwSetDefaults(reused.get());
    ASSERT_EQ(ReadInto(path, 0, reused), QLW_READ_CURRENT);
    EXPECT_EQ(SettingBytes(reused.get()), SettingBytes(fresh.get()));
    EXPECT_EQ(ListLines(reused.get()), ListLines(fresh.get()));
  }
  EXPECT_EQ(QlwClearDefinition(nullptr), ERR_BAD_ARG);
}

// If two of the five names led to one list, that list would hold G84 more than once and the
// comparison with a single line would fail.
TEST(DefinitionRecord, EveryCycleKindHasItsOwnList) {
  Record r;
  PostLineList* cycleLists[] = {r->Cycles.RigidTapClockwiseCode, r->Cycles.RigidTapCClockwiseCode,
                                r->Cycles.TapCCWode, r->Cycles.MachControlCycle4Code, r->Cycles.CycleOffCode};
  for (PostLineList* list : cycleLists) AddLine(list, u"G84");
  for (PostLineList* list : cycleLists) EXPECT_EQ(Lines(list), std::vector<std::u16string>{u"G84"});
}

TEST(DefinitionRecord, RepackShrinksTheSixMacroListsToTheirLineCount) {
  Record r;
  EXPECT_EQ(QlwRepackBlockLists(r.get()), 0);  // nothing to do on empty lists
  // An empty list keeps its 25 slots and is not cut to zero.
  EXPECT_EQ(r->EndProgramCode->capacity, 25);

  std::vector<std::u16string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back(u"M" + std::u16string(1, char16_t(u'0' + i % 10)) + u" line");
  // Thirty lines grow the list from 25 to 30 slots, so repacking finds capacity and count already
  // equal here. The shrinking itself shows on the tool change macro, which goes from 25 slots to
  // 1.
  for (const auto& line : lines) AddLine(r->EndProgramCode, line);
  AddLine(r->ToolChange.Macro, u"T[TOOL_NUM] M06");
  AddLine(r->Motion.RapidBlock, u"not repacked");
  // This list is not one of the six. Its address is kept to show that repacking leaves the same
  // list in the record.
  PostLineList* rapidBefore = r->Motion.RapidBlock;

  EXPECT_EQ(QlwRepackBlockLists(r.get()), 0);
  EXPECT_EQ(r->EndProgramCode->capacity, 30);
  EXPECT_EQ(r->EndProgramCode->growStep, 5);
  EXPECT_EQ(Lines(r->EndProgramCode), lines);
  EXPECT_EQ(r->ToolChange.Macro->capacity, 1);
  EXPECT_EQ(Lines(r->ToolChange.Macro), std::vector<std::u16string>{u"T[TOOL_NUM] M06"});
  EXPECT_EQ(r->Motion.RapidBlock, rapidBefore);
  AddLine(r->ToolChange.Macro, u"grows again");
  // The single slot was full, so the second line grows the list by the step it has kept: 1 + 5 =
  // 6.
  EXPECT_EQ(r->ToolChange.Macro->capacity, 6);
  EXPECT_EQ(QlwRepackBlockLists(nullptr), ERR_BAD_ARG);
}

TEST(DefinitionRecord, CatalogueNamesEveryFieldOnceWithinItsSection) {
  Record r;
  const int32_t n = QlwSettingCount();
  std::set<std::string> keys;
  std::set<void*> fields;
  int lists = 0;
  for (int32_t i = 0; i < n; ++i) {
    QlwSetting_t s {};
    ASSERT_EQ(QlwSettingAt(r.get(), i, &s), 0);
    // STARTUP and END both name their list ProgramCode; the prefix tells them apart.
    EXPECT_TRUE(keys.insert(std::string(s.section) + "_" + s.key).second) << s.section << "_" << s.key;
    EXPECT_TRUE(fields.insert(s.field).second) << "two keys share the field of " << s.section << "_" << s.key;
    auto* at = static_cast<char*>(s.field);
    // The field must start inside the record: at its first byte or later, and before the byte just
    // past its end.
    EXPECT_GE(at, reinterpret_cast<char*>(r.get()));
    EXPECT_LT(at, reinterpret_cast<char*>(r.get()) + sizeof(PostDefinition_t));
    if (s.kind == QLW_SETTING_LINES) ++lists;
  }
  EXPECT_EQ(lists, POST_LINE_LISTS);
  QlwSetting_t s {};
  EXPECT_EQ(QlwSettingAt(r.get(), n, &s), ERR_BAD_ARG);
  EXPECT_EQ(QlwSettingAt(r.get(), -1, &s), ERR_BAD_ARG);
  EXPECT_EQ(QlwSettingAt(nullptr, 0, &s), ERR_BAD_ARG);
  // The posting state of the arc plane is no setting of the file.
  EXPECT_EQ(fields.count(&r->Circle.ArcPlane), 0u);
}
