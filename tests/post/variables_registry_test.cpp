// The variable registry: counts, slots, initial values and registration order.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "variables_util.h"

using namespace vartest;

namespace {

// Registers a post definition's variables into a new table and checks what arrives there and in
// the slot array. Every test builds its own fixture of definition, table and slots, so no state
// passes between tests. Definitions() has to come before Runtime() for the indices checked here:
// its names take 0 to 196, and the names new at run time follow from 197.
struct Registered {
  Definition d;
  Table t;
  TabSlots_t slots;
  Registered() {
    // The fixture's own address is neither null nor a table entry, so a slot the registration
    // cleared, a slot it filled and a slot it never touched can all be told apart. It is only
    // compared, never dereferenced.
    for (TabEntry_t*& s : slots) s = reinterpret_cast<TabEntry_t*>(this);  // not yet cleared
  }
  int Definitions() { return QlwTabUtilRegisterVariables(d.def, &t.tab, slots); }
  int Runtime() { return QlwTabUtilRegisterRuntimeVariables(d.def, &t.tab, slots); }
  std::u16string Name(int index) {
    TabEntry_t* e = nullptr;
    EXPECT_EQ(TabGetAt(t.tab, index, &e), 0);
    // A failed lookup yields a text that matches no keyword, so the comparison fails instead of
    // reading through null.
    return e == nullptr ? u"<none>" : std::u16string(e->Keyword);
  }
};

// The 28 names only the run-time registration brings.
const int kRuntimeOnlySlots[] = {
    TABSLOT_CCW_ARC,   TABSLOT_CW_ARC,       TABSLOT_COMP_OFF,    TABSLOT_COMP_LEFT,    TABSLOT_COMP_RIGHT,
    TABSLOT_DATE,      TABSLOT_TIME,         TABSLOT_PROGRAM_NAME, TABSLOT_BEF_GCODE,   TABSLOT_BEF_URMODE,
    TABSLOT_COOLANT_MODE, TABSLOT_CYCL_TYPE, TABSLOT_NEXT_ABS_X,  TABSLOT_NEXT_ABS_Y,   TABSLOT_NEXT_ABS_Z,
    TABSLOT_PREV_I,    TABSLOT_PREV_J,       TABSLOT_PREV_K,      TABSLOT_FLG_TLCHANGETIMES, TABSLOT_CYCL_CODE,
    TABSLOT_CLNT_CODE, TABSLOT_BEF_PMODE,    TABSLOT_TRANS_ERROR, TABSLOT_TRANS_WARNING, TABSLOT_CYCL_TLANGL,
    TABSLOT_CYCL_DIA,  TABSLOT_SCALE_FOR_UNITS, TABSLOT_PRE_LINE};

}  // namespace

TEST(VariablesRegistry, DefinitionVariablesOnAFreshTable) {
  Registered r;
  // The definition's own codes do not reach these two initial values.
  SetField(r.d.def->Spindle.ClockwiseRotationCode, u"M13");
  SetField(r.d.def->Spindle.ConstantSurfaceSpeed, u"G196");
  ASSERT_EQ(r.Definitions(), 1);
  // 197 and the 28 names of kRuntimeOnlySlots add up to the 225 entries of a full posting table.
  EXPECT_EQ(TabCount(r.t.tab), 197);

  std::set<int> runtimeOnly(std::begin(kRuntimeOnlySlots), std::end(kRuntimeOnlySlots));
  // A slot listed twice in the array would shrink the set below 28 and let another slot go
  // unnoticed.
  ASSERT_EQ(runtimeOnly.size(), 28u);
  for (int slot = 0; slot < TAB_SLOT_COUNT; ++slot) {
    if (runtimeOnly.count(slot) != 0) {
      // The fixture filled this slot with a non-null address, so null here shows that the
      // registration clears the slots it does not fill.
      EXPECT_EQ(r.slots[slot], nullptr) << slot;
    } else {
      ASSERT_NE(r.slots[slot], nullptr) << slot;
      // One access means the name was registered once; registering it again would add two.
      EXPECT_EQ(r.slots[slot]->Access, 1) << slot;
      EXPECT_EQ(r.slots[slot]->Info, TAB_INFO_NONE) << slot;
    }
  }
  // The fields were set to M13 and G196 above, yet the entries hold the fixed texts M3 and G96.
  EXPECT_EQ(Value(r.slots[TABSLOT_SPINDLE_ARC]), u"M3");
  EXPECT_EQ(Value(r.slots[TABSLOT_SPINDLE_SPD_TYPE]), u"G96");
  EXPECT_EQ(Value(r.slots[TABSLOT_FEEDRATE]), u"0.0");
  EXPECT_EQ(r.slots[TABSLOT_FEEDRATE]->Type, TAB_DOUBLE);
  EXPECT_EQ(Value(r.slots[TABSLOT_START_POSITION_X]), u"0");
  EXPECT_EQ(Value(r.slots[TABSLOT_SEQ_PRECHAR]), u"N");
  EXPECT_EQ(Value(r.slots[TABSLOT_START_CHAR]), u"%");
  EXPECT_EQ(Value(r.slots[TABSLOT_LINEAR]), u"G01");
  EXPECT_EQ(Value(r.slots[TABSLOT_WORK_OFFSET_PREFIX]), u"G");
  EXPECT_EQ(Value(r.slots[TABSLOT_TEMPERATURE_EXTRUDER_WAIT_CODE]), u"M109");
  EXPECT_EQ(r.slots[TABSLOT_SEQNUM]->Type, TAB_LONG);
  EXPECT_EQ(r.slots[TABSLOT_PARTNUM]->Type, TAB_LONG);
  EXPECT_EQ(r.slots[TABSLOT_THREAD_DIR]->Type, TAB_INT);
  // This type and the one of [TOOL_CUTCOM_REG] hold only until the run-time registration, which
  // turns them into int and double.
  EXPECT_EQ(r.slots[TABSLOT_COOLANT_CODE_INSERT]->Type, TAB_STRING);
  EXPECT_EQ(r.slots[TABSLOT_TOOL_CUTCOM_REG]->Type, TAB_INT);
  // Keywords may contain characters a C++ identifier cannot, so the slot names spell them out: "/"
  // as PER, "-" as MINUS, "+" as PLUS.
  EXPECT_EQ(std::u16string(r.slots[TABSLOT_CYCL_1_PER_TPI]->Keyword), u"[CYCL_1/TPI]");
  EXPECT_EQ(std::u16string(r.slots[TABSLOT_CYCL_Z_MINUS_DEPTH]->Keyword), u"[CYCL_Z-DEPTH]");
  EXPECT_EQ(std::u16string(r.slots[TABSLOT_CYCL_Z_PLUS_DEPTH_PLUS_CLEAR]->Keyword), u"[CYCL_Z+DEPTH+CLEAR]");

  // Registration order is the table's order.
  EXPECT_EQ(r.Name(0), u"[DELIMITER]");
  EXPECT_EQ(r.Name(1), u"[COMMENT]");
  EXPECT_EQ(r.Name(11), u"[EOB]");
  EXPECT_EQ(r.Name(196), u"[COOLANT_CODE_INSERT]");
}

TEST(VariablesRegistry, PostingRegistersAll225WithDistinctSlots) {
  Registered r;
  ASSERT_EQ(r.Definitions(), 1);
  // The second registration must keep the slots the first one filled, as every slot has to be
  // non-null afterwards.
  ASSERT_EQ(r.Runtime(), 1);
  EXPECT_EQ(TabCount(r.t.tab), 225);
  std::set<TabEntry_t*> distinct;
  for (int slot = 0; slot < TAB_SLOT_COUNT; ++slot) {
    ASSERT_NE(r.slots[slot], nullptr) << slot;
    distinct.insert(r.slots[slot]);
  }
  // No two slots share an entry. With the loop below, slots and table entries match one to one.
  EXPECT_EQ(distinct.size(), 225u);
  // Every table entry is in some slot.
  for (int i = 0; i < 225; ++i) {
    TabEntry_t* e = nullptr;
    ASSERT_EQ(TabGetAt(r.t.tab, i, &e), 0);
    EXPECT_EQ(distinct.count(e), 1u) << i;
  }
  EXPECT_EQ(r.Name(197), u"[CCW_ARC]");
  EXPECT_EQ(r.Name(224), u"PRE_LINE");
  EXPECT_EQ(std::u16string(r.slots[TABSLOT_TRANS_ERROR]->Keyword), u"TRANS_ERROR");
  // Slot numbers do not follow table order: this name is new at run time, so its entry lies at
  // index 197 or higher while its slot is 14.
  EXPECT_EQ(TABSLOT_TRANS_ERROR, 14);

  // Repeated names are reset to their run-time values: two more accesses.
  EXPECT_EQ(r.slots[TABSLOT_TOOL_CUTCOM_REG]->Type, TAB_DOUBLE);
  EXPECT_EQ(Value(r.slots[TABSLOT_TOOL_CUTCOM_REG]), u"0.0");
  // One access from the first registration and two from the repeat make 3; [CCW_ARC] is new at run
  // time and stays at 1.
  EXPECT_EQ(r.slots[TABSLOT_TOOL_CUTCOM_REG]->Access, 3);
  EXPECT_EQ(r.slots[TABSLOT_COOLANT_CODE_INSERT]->Type, TAB_INT);
  EXPECT_EQ(Value(r.slots[TABSLOT_COOLANT_CODE_INSERT]), u"0");
  EXPECT_EQ(r.slots[TABSLOT_HELIX_RADIUS]->Access, 3);
  EXPECT_EQ(r.slots[TABSLOT_CCW_ARC]->Access, 1);
  EXPECT_EQ(Value(r.slots[TABSLOT_CCW_ARC]), u"G03");
  EXPECT_EQ(Value(r.slots[TABSLOT_PREV_K]), u"1");
}

TEST(VariablesRegistry, DelimiterFollowsTheDefinition) {
  // Delimiter 3 takes the user-defined text, and so does 7, a number without a case of its own.
  const struct {
    int delimiter;
    const char16_t* text;
  } cases[] = {{0, u""}, {1, u" "}, {2, u"\t"}, {3, u";"}, {7, u";"}};
  for (const auto& c : cases) {
    Registered r;
    r.d.def->General.Delimiter = c.delimiter;
    SetField(r.d.def->General.UserDefinedDelimiter, u";");
    ASSERT_EQ(r.Definitions(), 1);
    EXPECT_EQ(Value(r.slots[TABSLOT_DELIMITER]), c.text) << c.delimiter;
  }
}

TEST(VariablesRegistry, PlusSignLeavesFormattedZerosAlone) {
  Registered r;
  // The sign option is on before registering, and the zeros still come out as "0.0" without a
  // plus.
  r.d.def->General.OutputPlusSign = 1;
  ASSERT_EQ(r.Definitions(), 1);
  EXPECT_EQ(Value(r.slots[TABSLOT_NEXT_X]), u"0.0");
  EXPECT_EQ(Value(r.slots[TABSLOT_TOOL_DIA]), u"0.0");
}

TEST(VariablesRegistry, RegisteringAgainResetsValuesWithoutAddingEntries) {
  Registered r;
  ASSERT_EQ(r.Definitions(), 1);
  TabEntry_t* x = r.slots[TABSLOT_NEXT_X];
  TabSetText(x, u"X9");
  x->Info = TAB_INFO_DUE;
  ASSERT_EQ(r.Definitions(), 1);
  EXPECT_EQ(TabCount(r.t.tab), 197);
  // The entry is reused in place, so a pointer taken before the second registration still refers
  // to the variable. Its text is reset, but its Info is kept.
  EXPECT_EQ(r.slots[TABSLOT_NEXT_X], x);
  EXPECT_EQ(Value(x), u"0.0");
  EXPECT_EQ(x->Info, TAB_INFO_DUE);
  EXPECT_EQ(x->Access, 3);
}

TEST(VariablesRegistry, NullArgumentsRegisterNothing) {
  Registered r;
  TraceRecorder rec;
  Tab_t* none = nullptr;
  // Three kinds of null are refused: no definition, a pointer to a null table, and no table
  // pointer at all. Each leaves one trace and no entry.
  EXPECT_EQ(QlwTabUtilRegisterVariables(nullptr, &r.t.tab, r.slots), -1);
  EXPECT_EQ(QlwTabUtilRegisterVariables(r.d.def, &none, r.slots), -1);
  EXPECT_EQ(QlwTabUtilRegisterRuntimeVariables(r.d.def, nullptr, r.slots), -1);
  EXPECT_EQ(TabCount(r.t.tab), 0);
  EXPECT_EQ(rec.traces.size(), 3u);
}

TEST(VariablesRegistry, EmptyTextHelperFillsItsSlot) {
  Registered r;
  // Handed over uninitialised, so the name and type checked below have to come from the helper.
  TabEntry_t work;
  QlwTabUtilRegisterEmptyText(r.t.tab, r.slots, u"[DATE]", TABSLOT_DATE, &work);
  ASSERT_NE(r.slots[TABSLOT_DATE], reinterpret_cast<TabEntry_t*>(&r));
  EXPECT_EQ(std::u16string(r.slots[TABSLOT_DATE]->Keyword), u"[DATE]");
  EXPECT_EQ(r.slots[TABSLOT_DATE]->Type, TAB_STRING);
  // An index outside the slots is refused.
  TraceRecorder rec;
  // TAB_SLOT_COUNT is the first index past the end. The refusal comes before the insertion, so the
  // table keeps its single entry.
  QlwTabUtilRegisterEmptyText(r.t.tab, r.slots, u"[X]", TAB_SLOT_COUNT, &work);
  EXPECT_EQ(TabCount(r.t.tab), 1);
  EXPECT_EQ(rec.traces.size(), 1u);
}
