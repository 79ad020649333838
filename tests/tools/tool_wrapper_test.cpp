// The tool wrapper: creation with the holder and its outline, copies of
// every family, freeing, equality, kind and coolant queries, the legacy
// defaults, descriptions, and tool lists with the binary tool list and its
// malformed forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mopid.h"
#include "tests/support/tool_fixtures.h"
#include "tools/KnifeTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/ToolArchive.h"

namespace {

// Hands the record over to the new tool, so the returned ToolPtr frees both. The check is EXPECT
// because a fatal ASSERT cannot be used in a function that returns a value; a refused creation
// therefore comes back as a null ToolPtr, and tests that dereference the result first assert that
// it is not null.
ToolPtr Wrap(int32_t family, void* record, double holderDiameter = 0.0, double holderLength = 0.0) {
  Tool_t* t = nullptr;
  EXPECT_EQ(ToolCreate(family, record, holderDiameter, holderLength, &t), ERR_OK);
  return ToolPtr(t);
}

// The record is released from its smart pointer before ToolCreate sees it, because the tool
// becomes its owner. With both holder values left at zero the tool has no holder outline.
ToolPtr MillTool(const MillSize& s, double holderDiameter = 0.0, double holderLength = 0.0) {
  return Wrap(TOOL_FAMILY_MILL, MakeMill(s).release(), holderDiameter, holderLength);
}

ToolPtr TurnTool(const TurnSize& s) { return Wrap(TOOL_FAMILY_TURN, MakeTurn(s).release()); }

// ToolCreate takes the record as void*, which loses the type, so the pointer must be converted to
// CSpecificTool* first. Code that casts the record back to CSpecificTool*, as the coolant test
// does, relies on exactly that base address.
ToolPtr KnifeTool(CKnifeTool* knife) { return Wrap(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(knife)); }

// A specific tool the wrapper does not know how to copy.
class CProbeTool : public CSpecificTool {
 public:
  double GetShankLength() const override { return 0.0; }
  // Reports a kind that milling records use as well, so the copy test shows that a familiar kind
  // does not make a specific tool copyable.
  int32_t GetKind() const override { return TOOL_FACE; }
};

TEST(ToolCreate, MillingToolGetsItsHolderAboveTheTool) {
  ToolPtr t = MillTool(MillSize{}, 20.0, 30.0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->family, TOOL_FAMILY_MILL);
  EXPECT_EQ(t->holderDiameter, 20.0);
  EXPECT_EQ(t->holderLength, 30.0);
  // The first value of each vertex is minus the holder radius, 20 / 2 = 10, and the second is the
  // height: the tool ends at 50 and the holder adds 30, giving 80. Each corner appears once per
  // adjoining edge, because the next two values are the outward normal of that edge: up, then
  // sideways, then down. Three edges make six vertices.
  ExpectOutline(t->holderProfile, {{0, 80, 0, 1, 0},
                                   {-10, 80, 0, 1, 0},
                                   {-10, 80, -1, 0, 0},
                                   {-10, 50, -1, 0, 0},
                                   {-10, 50, 0, -1, 0},
                                   {0, 50, 0, -1, 0}});
  // Each accessor answers for its own family and gives null for the others, so a caller can use
  // the result as a family test.
  EXPECT_NE(ToolMillRecord(t.get()), nullptr);
  EXPECT_EQ(ToolDrillRecord(t.get()), nullptr);
  EXPECT_EQ(ToolTurnRecord(t.get()), nullptr);
  EXPECT_EQ(ToolSpecificRecord(t.get()), nullptr);
}

TEST(ToolCreate, HolderWithoutSizeHasNoOutline) {
  struct Row {
    double diameter, length;
  };
  // One missing dimension is enough to drop the outline, and a negative diameter counts as
  // missing. Creation still succeeds in these cases.
  for (const Row& r : {Row{0.0, 30.0}, Row{20.0, 0.0}, Row{0.0, 0.0}, Row{-4.0, 10.0}}) {
    SCOPED_TRACE(testing::Message() << r.diameter << " x " << r.length);
    ToolPtr t = MillTool(MillSize{}, r.diameter, r.length);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->holderProfile, nullptr);
  }
  // The handle starts as a non-null marker that is never dereferenced. Finding null afterwards
  // proves that ToolHolderProfile writes the handle itself when there is nothing to outline,
  // instead of leaving the old value.
  Trace_t* outline = reinterpret_cast<Trace_t*>(1);
  EXPECT_EQ(ToolHolderProfile(50.0, 10.0, 0.0, &outline), ERR_OK);
  EXPECT_EQ(outline, nullptr);
}

TEST(ToolCreate, TurningToolHasNoHolder) {
  TToolPtr record = MakeTurn(TurnSize{});
  Tool_t* t = nullptr;
  ASSERT_EQ(ToolCreate(TOOL_FAMILY_TURN, record.get(), 5.0, 7.0, &t), ERR_OK);
  // The smart pointer keeps the record until creation has succeeded, so the early return of a
  // failed ASSERT still frees it. After success the tool owns the record, and without this release
  // it would be freed twice.
  record.release();
  ToolPtr tool(t);
  // The 5.0 and 7.0 passed in are discarded for this family, not stored without an outline.
  EXPECT_EQ(tool->holderDiameter, 0.0);
  EXPECT_EQ(tool->holderLength, 0.0);
  EXPECT_EQ(tool->holderProfile, nullptr);
  EXPECT_NE(ToolTurnRecord(tool.get()), nullptr);
}

TEST(ToolCreate, KnifeHolderStartsAtTheKnifeLength) {
  CKnifeTool* knife = new CKnifeTool();
  knife->SetLength(3.0);
  ToolPtr t = Wrap(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(knife), 2.0, 1.0);
  ASSERT_NE(t, nullptr);
  // The knife length of 3 takes the place of the mill's end height: the holder runs from 3 to 3 +
  // 1 = 4, with radius 2 / 2 = 1.
  ExpectOutline(t->holderProfile, {{0, 4, 0, 1, 0},
                                   {-1, 4, 0, 1, 0},
                                   {-1, 4, -1, 0, 0},
                                   {-1, 3, -1, 0, 0},
                                   {-1, 3, 0, -1, 0},
                                   {0, 3, 0, -1, 0}});
}

TEST(ToolCreate, RefusedArgumentsLeaveTheRecordToTheCaller) {
  // The record stays in its smart pointer through all the refused calls. If one of them freed it
  // or kept it, the end of this test would free it a second time.
  MToolPtr record = MakeMill(MillSize{});
  Tool_t* t = nullptr;
  EXPECT_EQ(ToolCreate(4, record.get(), 0, 0, &t), ERR_BAD_ARG);
  EXPECT_EQ(ToolCreate(-1, record.get(), 0, 0, &t), ERR_BAD_ARG);
  // A missing record has its own code, ERR_EMPTY, while a bad family or a missing output handle
  // gives ERR_BAD_ARG.
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_MILL, nullptr, 0, 0, &t), ERR_EMPTY);
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_MILL, record.get(), 0, 0, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(t, nullptr);
}

TEST(ToolFree, ClearsTheHandle) {
  ToolPtr t = MillTool(MillSize{}, 20.0, 30.0);
  // The raw pointer must leave the ToolPtr first, otherwise the tool would be freed again when t
  // goes out of scope.
  Tool_t* raw = t.release();
  EXPECT_EQ(ToolFree(&raw), ERR_OK);
  EXPECT_EQ(raw, nullptr);
  // Freeing through a handle that is already null succeeds, so a repeated free is harmless. Just
  // the missing address of a handle is an error.
  EXPECT_EQ(ToolFree(&raw), ERR_OK);
  EXPECT_EQ(ToolFree(nullptr), ERR_BAD_ARG);
}

TEST(ToolCopy, EveryFamilyIsCopiedDeepWithANewStamp) {
  std::vector<ToolPtr> tools;
  tools.push_back(MillTool(MillSize{}, 20.0, 30.0));
  tools.push_back(Wrap(TOOL_FAMILY_DRILL, MakeDrill(DrillSize{}).release(), 12.0, 10.0));
  tools.push_back(TurnTool(TurnSize{}));
  CKnifeTool* knife = new CKnifeTool();
  knife->SetLength(3.0);
  knife->SetChangeStamp(77);
  tools.push_back(KnifeTool(knife));
  for (const ToolPtr& source : tools) {
    SCOPED_TRACE(testing::Message() << "family " << source->family);
    ASSERT_NE(source, nullptr);
    // Values set after creation make the later comparison of feedsSpeeds meaningful, since a copy
    // that left the block at its initial values would fail.
    source->feedsSpeeds.cutFeed = 123.0;
    source->feedsSpeeds.coolant = COOLANT_THRU;
    Tool_t* raw = nullptr;
    ASSERT_EQ(ToolCopy(source.get(), &raw), ERR_OK);
    ToolPtr copy(raw);
    EXPECT_EQ(copy->family, source->family);
    // Different record addresses together with ToolEqual show a deep copy: the same content in
    // separate storage, so source and copy can each be freed.
    EXPECT_NE(copy->record, source->record);
    EXPECT_EQ(ToolEqual(copy.get(), source.get()), 1);
    // The comparison runs over the raw bytes of the struct, padding included, so the block has to
    // be copied whole and not field by field.
    EXPECT_EQ(std::memcmp(&copy->feedsSpeeds, &source->feedsSpeeds, sizeof copy->feedsSpeeds), 0);
    EXPECT_EQ(copy->holderDiameter, source->holderDiameter);
    // The mill and the drill were given holders here; the turning tool and the knife have no
    // outline to compare. The copy needs an outline of its own, because each tool frees the one it
    // holds.
    if (source->holderProfile != nullptr) {
      ASSERT_NE(copy->holderProfile, nullptr);
      EXPECT_NE(copy->holderProfile, source->holderProfile);
      EXPECT_EQ(OutlineVertices(copy->holderProfile).size(), 6u);
    }
  }
  // Records other than the knife take a new stamp; the knife copies its own.
  Tool_t* raw = nullptr;
  ASSERT_EQ(ToolCopy(tools[0].get(), &raw), ERR_OK);
  ToolPtr copy(raw);
  // The new stamp must be greater, not just different: stamps grow with each one issued, which is
  // what lets ToolListMaxStamp find the latest.
  EXPECT_GT(ToolMillRecord(copy.get())->changeStamp, ToolMillRecord(tools[0].get())->changeStamp);
}

TEST(ToolCopy, SpecificToolOtherThanAKnifeIsRefused) {
  ToolPtr probe = Wrap(TOOL_FAMILY_SPECIFIC, static_cast<CSpecificTool*>(new CProbeTool()));
  ASSERT_NE(probe, nullptr);
  Tool_t* copy = nullptr;
  // Creation accepts any specific tool, so the refusal first shows at the copy. The output handle
  // keeps its null.
  EXPECT_EQ(ToolCopy(probe.get(), &copy), ERR_BAD_ARG);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(ToolCopy(nullptr, &copy), ERR_BAD_ARG);
}

TEST(ToolEqual, ComparesRecordsOfOneFamily) {
  ToolPtr a = MillTool(MillSize{});
  ToolPtr b = MillTool(MillSize{}, 30.0, 40.0);
  EXPECT_EQ(ToolEqual(a.get(), b.get()), 1);  // holders take no part
  b->feedsSpeeds.cutFeed = 5.0;
  EXPECT_EQ(ToolEqual(a.get(), b.get()), 1);  // nor do feeds
  MillSize other;
  other.diameter = 12.0;
  ToolPtr c = MillTool(other);
  EXPECT_EQ(ToolEqual(a.get(), c.get()), 0);
  ToolPtr turn = TurnTool(TurnSize{});
  EXPECT_EQ(ToolEqual(a.get(), turn.get()), 0);
  EXPECT_EQ(ToolEqual(nullptr, a.get()), 0);
  EXPECT_EQ(ToolEqual(a.get(), nullptr), 0);

  // The raw knife pointers stay usable after wrapping because the tools hold the same objects.
  // That lets the test change k2 below and compare the wrappers again without rebuilding them.
  CKnifeTool* k1 = new CKnifeTool();
  CKnifeTool* k2 = new CKnifeTool();
  k2->SetBevelAngle1(40.0);
  ToolPtr knife1 = KnifeTool(k1);
  ToolPtr knife2 = KnifeTool(k2);
  EXPECT_EQ(ToolEqual(knife1.get(), knife2.get()), 0);
  // Equality returns because 30.0 is the bevel angle that the untouched k1 still has.
  k2->SetBevelAngle1(30.0);
  EXPECT_EQ(ToolEqual(knife1.get(), knife2.get()), 1);
}

TEST(ToolQueries, FormKindAndCoolant) {
  struct Row {
    int32_t kind;
    int form;
  };
  for (const Row& r : {Row{TOOL_FLAT, 0}, Row{TOOL_FACE, 1}, Row{TOOL_DOVETAIL, 1}, Row{TOOL_LOLLIPOP, 1},
                       Row{TOOL_USER_DEFINED, 1}, Row{TOOL_FILLET, 1}, Row{TOOL_VEE, 0}}) {
    ToolPtr t = MillTool(MillSize{});
    // Just the kind is overwritten while the flat mill's dimensions stay, so the answer depends on
    // the kind field and not on the geometry.
    ToolMillRecord(t.get())->kind = r.kind;
    EXPECT_EQ(ToolIsFormKind(t.get()), r.form) << r.kind;
  }
  EXPECT_EQ(ToolIsFormKind(nullptr), 0);
  ToolPtr knife = KnifeTool(new CKnifeTool());
  EXPECT_EQ(ToolIsFormKind(knife.get()), 0);
  // The record of a specific tool is an object with virtual methods, so its coolant goes through a
  // setter, while the turning record below is a plain field write. ToolGetCoolant has to handle
  // both forms.
  static_cast<CSpecificTool*>(knife->record)->SetCoolant(COOLANT_MIST);
  EXPECT_EQ(ToolGetCoolant(knife.get()), COOLANT_MIST);
  ToolPtr turn = TurnTool(TurnSize{});
  ToolTurnRecord(turn.get())->coolant = COOLANT_THRU;
  EXPECT_EQ(ToolGetCoolant(turn.get()), COOLANT_THRU);
  EXPECT_EQ(ToolGetCoolant(nullptr), COOLANT_NONE);
}

TEST(ToolLegacyDefaults, HolderFromTheRadius) {
  ToolPtr t = MillTool(MillSize{});
  // Set to something other than the expected result, so that the reset to COOLANT_NONE can be
  // seen.
  ToolMillRecord(t.get())->coolant = COOLANT_FLOOD;
  ASSERT_EQ(ToolApplyLegacyDefaults(t.get()), ERR_OK);
  EXPECT_EQ(ToolMillRecord(t.get())->coolant, COOLANT_NONE);
  // The default mill has diameter 10, so radius 5, and the holder diameter comes out as three
  // times the radius. The outline then spans 50 to 50 + 20 = 70, at half of 15 to the side.
  EXPECT_EQ(t->holderDiameter, 15.0);
  EXPECT_EQ(t->holderLength, 20.0);
  ExpectOutline(t->holderProfile, {{0, 70, 0, 1, 0},
                                   {-7.5, 70, 0, 1, 0},
                                   {-7.5, 70, -1, 0, 0},
                                   {-7.5, 50, -1, 0, 0},
                                   {-7.5, 50, 0, -1, 0},
                                   {0, 50, 0, -1, 0}});
  ToolPtr turn = TurnTool(TurnSize{});
  // For these families the return value is the family number itself and not an error code, so a
  // caller must not read every result other than ERR_OK as an ErrorKind.
  EXPECT_EQ(ToolApplyLegacyDefaults(turn.get()), TOOL_FAMILY_TURN);
  ToolPtr knife = KnifeTool(new CKnifeTool());
  EXPECT_EQ(ToolApplyLegacyDefaults(knife.get()), TOOL_FAMILY_SPECIFIC);
}

TEST(ToolRebuildHolder, FollowsTheHolderValues) {
  ToolPtr t = MillTool(MillSize{}, 20.0, 30.0);
  // Writing a holder field does not touch the outline; it stays as it was until
  // ToolRebuildHolderProfile runs. With a zero length the rebuild removes the old outline and
  // still reports success.
  t->holderLength = 0.0;
  ASSERT_EQ(ToolRebuildHolderProfile(t.get()), ERR_OK);
  EXPECT_EQ(t->holderProfile, nullptr);
  t->holderLength = 10.0;
  ASSERT_EQ(ToolRebuildHolderProfile(t.get()), ERR_OK);
  ASSERT_NE(t->holderProfile, nullptr);
  // Vertex 0 is at the top of the holder: tool end 50 plus the new length 10.
  EXPECT_EQ(OutlineVertices(t->holderProfile)[0].z, 60.0);
  EXPECT_EQ(ToolRebuildHolderProfile(nullptr), ERR_BAD_ARG);
}

TEST(ToolDescribe, OneLinePerFamilyWithTheNameCutAt15) {
  const char16_t* name = u"ABCDEFGHIJKLMNOPQRST";  // 20 characters
  MillSize ms;
  ms.name = name;
  ms.corner = 1.0;
  ToolPtr mill = MillTool(ms);
  ToolMillRecord(mill.get())->toolNumber = 3;
  mill->feedsSpeeds.spindleSpeed = 1234.9;
  mill->feedsSpeeds.cutFeed = 250.0;
  DrillSize ds;
  ds.name = name;
  ToolPtr drill = Wrap(TOOL_FAMILY_DRILL, MakeDrill(ds).release());
  ToolDrillRecord(drill.get())->toolNumber = 4;
  drill->feedsSpeeds.spindleSpeed = 800.0;
  drill->feedsSpeeds.cutFeed = 0.125;
  TurnSize ts;
  ts.name = name;
  ToolPtr turn = TurnTool(ts);
  ToolTurnRecord(turn.get())->toolNumber = 5;
  turn->feedsSpeeds.spindleSpeed = -300.0;
  turn->feedsSpeeds.cutFeed = 1000.0;
  struct Row {
    const Tool_t* tool;
    const char16_t* text;
  };
  // The spindle speed is cut to a whole number, not rounded: 1234.9 gives 1234. The feed is shown
  // with two significant digits, so 250 becomes 2.5e+02, 0.125 becomes 0.12 and 1000 becomes
  // 1e+03. A negative speed keeps its sign.
  const Row rows[] = {
      {mill.get(), u"ABCDEFGHIJKLMNO | #3 | Dia:10, CRad:1, Taper:0 deg | RPM: 1234 | F: 2.5e+02"},
      {drill.get(), u"ABCDEFGHIJKLMNO | #4 | Dia:10, Tip Angle:118 deg | RPM: 800 | F: 0.12"},
      {turn.get(), u"ABCDEFGHIJKLMNO | #5 | Rad:0.4, Tip Angle:80 deg | RPM: -300 | F: 1e+03"},
  };
  for (const Row& r : rows) {
    char16_t buffer[200];
    ToolDescribe(r.tool, buffer, 200);
    EXPECT_EQ(std::u16string(buffer), std::u16string(r.text));
  }
  // A buffer shorter than the line gets the line's start.
  char16_t small[10];
  // The size counts the terminator: ten units hold nine characters and the closing zero.
  ToolDescribe(mill.get(), small, 10);
  EXPECT_EQ(std::u16string(small), u"ABCDEFGHI");
  ToolPtr knife = KnifeTool(new CKnifeTool());
  // Old text in the buffer shows that a tool without a description gets an empty string written,
  // not an untouched buffer. The text is put back before the null tool is tried.
  char16_t buffer[50] = u"stale";
  ToolDescribe(knife.get(), buffer, 50);
  EXPECT_EQ(buffer[0], 0);
  std::u16string(u"stale").copy(buffer, 5);
  ToolDescribe(nullptr, buffer, 50);
  EXPECT_EQ(buffer[0], 0);
}

// Takes the vector by value and moves each tool out of it, so the list becomes the owner and the
// caller's pointers are empty afterwards. An empty vector gives a null list.
ToolListNode_t* ListOf(std::vector<ToolPtr> tools) {
  ToolListNode_t* list = nullptr;
  for (ToolPtr& t : tools) {
    ToolListNode_t* node = static_cast<ToolListNode_t*>(std::calloc(1, sizeof(ToolListNode_t)));
    // Lists are circular, so a new node must first be a ring of one before it can be joined to
    // another ring. The calloc above leaves the other fields zero.
    node->next = node;
    node->prev = node;
    node->tool = t.release();
    BsListAppendTyped(node, &list);
  }
  return list;
}

std::vector<unsigned char> WrittenList(const ToolListNode_t* list) {
  FilePtr f(std::tmpfile());
  EXPECT_EQ(ToolListWrite(f.get(), list), ERR_OK);
  return TempFileBytes(f.get());
}

TEST(ToolList, MillKnifeAndTurnAreWrittenWithCountTwoAndReadBack) {
  MillSize ms;
  ms.name = u"Fr\u00e4ser \u00d810";
  TurnSize ts;
  ts.name = u"Dreh\u00df\u20ac";
  std::vector<ToolPtr> tools;
  tools.push_back(MillTool(ms, 20.0, 30.0));
  tools.push_back(KnifeTool(new CKnifeTool()));
  tools.push_back(TurnTool(ts));
  ToolListPtr list(ListOf(std::move(tools)));
  EXPECT_EQ(BsListCount(list.get()), 3);
  const std::vector<unsigned char> bytes = WrittenList(list.get());
  // The layout is a four-byte count, then a four-byte family tag and a fixed-size record for each
  // entry. The knife is left out of both the count and the entries, so three tools in memory give
  // a count of 2.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(4 + 4 + MTOOL_ARCHIVE_RECORD_SIZE + 4 + TTOOL_RECORD_SIZE));
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[4], TOOL_FAMILY_MILL);
  // Offset 8 skips the count and the first tag; adding the mill record's size lands on the second
  // tag.
  EXPECT_EQ(bytes[8 + MTOOL_ARCHIVE_RECORD_SIZE], TOOL_FAMILY_TURN);

  FilePtr f(TempFileWith(bytes));
  ToolListNode_t* back = nullptr;
  ASSERT_EQ(ToolListRead(7.0, f.get(), nullptr, 0, &back), ERR_OK);
  ToolListPtr owned(back);
  ASSERT_EQ(BsListCount(back), 2);
  const Tool_t* mill = back->tool;
  const Tool_t* turn = static_cast<ToolListNode_t*>(back->next)->tool;
  ASSERT_EQ(mill->family, TOOL_FAMILY_MILL);
  ASSERT_EQ(turn->family, TOOL_FAMILY_TURN);
  EXPECT_EQ(std::u16string(ToolMillRecord(mill)->name), u"Fr\u00e4ser \u00d810");
  EXPECT_EQ(std::u16string(ToolTurnRecord(turn)->name), u"Dreh\u00df\u20ac");
  EXPECT_EQ(ToolEqual(mill, list->tool), 1);
  // Holders and feeds are not stored.
  EXPECT_EQ(mill->holderDiameter, 0.0);
  EXPECT_EQ(mill->holderProfile, nullptr);
  EXPECT_EQ(mill->feedsSpeeds.cutFeed, 0.0);
  // Writing the list just read must give identical bytes, which catches any stored field that
  // reading drops or changes, even one that ToolEqual ignores.
  EXPECT_EQ(WrittenList(back), bytes);
  // The records keep the stamps they were written with.
  EXPECT_EQ(ToolListMaxStamp(back), ToolListMaxStamp(list.get()));
}

TEST(ToolList, KindFilterKeepsBallMillsAndEveryTurningTool) {
  MillSize ball;
  // A corner radius of 5 equals half the default diameter of 10, which makes this mill a
  // TOOL_BALL.
  ball.corner = 5.0;
  std::vector<ToolPtr> tools;
  tools.push_back(MillTool(MillSize{}));
  tools.push_back(MillTool(ball));
  tools.push_back(Wrap(TOOL_FAMILY_DRILL, MakeDrill(DrillSize{}).release()));
  tools.push_back(TurnTool(TurnSize{}));
  ToolListPtr list(ListOf(std::move(tools)));
  const std::vector<unsigned char> bytes = WrittenList(list.get());
  struct Row {
    std::vector<int32_t> kinds;
    int32_t count;
    bool useKinds;
    std::vector<int32_t> families;
  };
  // The filter applies to mills and drills; turning tools pass whatever it holds. The count
  // decides how much of the array is used: {FLAT, DRILL} with count 1 drops the drill. A count of
  // 0 with an array present accepts no mill or drill at all, whereas a null array turns filtering
  // off.
  const Row rows[] = {
      {{TOOL_BALL}, 1, true, {TOOL_FAMILY_MILL, TOOL_FAMILY_TURN}},
      {{TOOL_FLAT, TOOL_DRILL}, 2, true, {TOOL_FAMILY_MILL, TOOL_FAMILY_DRILL, TOOL_FAMILY_TURN}},
      {{TOOL_FLAT, TOOL_DRILL}, 1, true, {TOOL_FAMILY_MILL, TOOL_FAMILY_TURN}},
      {{TOOL_BALL}, 0, true, {TOOL_FAMILY_TURN}},
      {{}, 0, false, {TOOL_FAMILY_MILL, TOOL_FAMILY_MILL, TOOL_FAMILY_DRILL, TOOL_FAMILY_TURN}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "count " << r.count << " kinds " << r.kinds.size());
    FilePtr f(TempFileWith(bytes));
    ToolListNode_t* back = nullptr;
    ASSERT_EQ(ToolListRead(7.0, f.get(), r.useKinds ? r.kinds.data() : nullptr, r.count, &back), ERR_OK);
    ToolListPtr owned(back);
    std::vector<int32_t> families;
    if (back != nullptr) {
      const ToolListNode_t* n = back;
      // The ring has no null end, so the walk stops on returning to the first node; the body has
      // to run once before that test.
      do {
        families.push_back(n->tool->family);
        n = static_cast<const ToolListNode_t*>(n->next);
      } while (n != back);
    }
    EXPECT_EQ(families, r.families);
  }
}

// Appends the value with its lowest byte first, as the list file stores it. The cast to unsigned
// keeps the shifts well defined for negative counts: -5 becomes fb ff ff ff.
void PutI32(std::vector<unsigned char>* b, int32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<unsigned char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
}

TEST(ToolList, MalformedListsFailCleanly) {
  std::vector<ToolPtr> tools;
  tools.push_back(MillTool(MillSize{}));
  tools.push_back(TurnTool(TurnSize{}));
  ToolListPtr list(ListOf(std::move(tools)));
  const std::vector<unsigned char> good = WrittenList(list.get());
  struct Row {
    const char* what;
    std::vector<unsigned char> bytes;
    ErrorKind rc;
  };
  std::vector<Row> rows;
  rows.push_back({"empty", {}, ERR_READ});
  rows.push_back({"short count", {2, 0}, ERR_READ});
  rows.push_back({"count without entries", {2, 0, 0, 0}, ERR_READ});
  rows.push_back({"short tag", {1, 0, 0, 0, 0, 0}, ERR_READ});
  std::vector<unsigned char> unknownTag;
  PutI32(&unknownTag, 1);
  // Tag 3 is a family that can exist in memory but is not written to lists, so the reader rejects
  // it like an unknown number.
  PutI32(&unknownTag, 3);
  rows.push_back({"specific tag", unknownTag, ERR_READ});
  std::vector<unsigned char> hugeTag;
  PutI32(&hugeTag, 1);
  PutI32(&hugeTag, 0x7fffffff);
  rows.push_back({"absurd tag", hugeTag, ERR_READ});
  std::vector<unsigned char> absurd = good;
  // Changing the highest byte turns the count 2 into 0x7f000002. The two real entries read
  // correctly and the third hits the end of the file.
  absurd[3] = 0x7f;
  rows.push_back({"absurd count", absurd, ERR_READ});
  // The cuts cover different places: 9 leaves a single byte of the first record, the full size
  // less 1 loses the last byte of the second, and the full size less TTOOL_RECORD_SIZE ends right
  // after the second tag.
  for (size_t cut : {size_t{9}, size_t{100}, good.size() - 1, good.size() - TTOOL_RECORD_SIZE}) {
    rows.push_back({"truncated", std::vector<unsigned char>(good.begin(), good.begin() + cut), ERR_READ});
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.what << " " << r.bytes.size());
    FilePtr f(TempFileWith(r.bytes));
    // A marker address, never dereferenced. It must survive the failed read, which shows that
    // entries read before the error are not handed out as a partial list.
    ToolListNode_t* back = reinterpret_cast<ToolListNode_t*>(8);
    EXPECT_EQ(ToolListRead(7.0, f.get(), nullptr, 0, &back), r.rc);
    EXPECT_EQ(back, reinterpret_cast<ToolListNode_t*>(8));
  }
  // A count below 1 reads nothing and leaves the handle.
  for (int32_t count : {0, -5}) {
    std::vector<unsigned char> bytes;
    PutI32(&bytes, count);
    FilePtr f(TempFileWith(bytes));
    ToolListNode_t* back = reinterpret_cast<ToolListNode_t*>(8);
    EXPECT_EQ(ToolListRead(7.0, f.get(), nullptr, 0, &back), ERR_OK);
    EXPECT_EQ(back, reinterpret_cast<ToolListNode_t*>(8));
  }
  ToolListNode_t* back = nullptr;
  EXPECT_EQ(ToolListRead(7.0, nullptr, nullptr, 0, &back), ERR_BAD_ARG);
}

TEST(ToolList, MillingOnlyListWithKindFilter) {
  const std::vector<unsigned char> bytes = ReadToolDataFile("mill_list_narrow_v2.0.bin");
  {
    FilePtr f(TempFileWith(bytes));
    ToolListNode_t* back = nullptr;
    ASSERT_EQ(ToolListReadMilling(f.get(), nullptr, 0, &back), ERR_OK);
    ToolListPtr owned(back);
    ASSERT_EQ(BsListCount(back), 2);
    EXPECT_EQ(ToolMillRecord(back->tool)->kind, TOOL_BALL);
    EXPECT_EQ(std::u16string(ToolMillRecord(static_cast<ToolListNode_t*>(back->next)->tool)->name), u"Flach");
    EXPECT_EQ(ToolListMaxStamp(back), 4242);
  }
  {
    // The ball mill comes first in the data, so a single remaining flat mill shows that the filter
    // skips an entry and still reads the next one at the right position.
    const int32_t flat[] = {TOOL_FLAT};
    FilePtr f(TempFileWith(bytes));
    ToolListNode_t* back = nullptr;
    ASSERT_EQ(ToolListReadMilling(f.get(), flat, 1, &back), ERR_OK);
    ToolListPtr owned(back);
    ASSERT_EQ(BsListCount(back), 1);
    EXPECT_EQ(ToolMillRecord(back->tool)->kind, TOOL_FLAT);
  }
  // Fifty bytes end before the list is complete, so the read must fail and leave the handle null.
  FilePtr f(TempFileWith(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 50)));
  ToolListNode_t* back = nullptr;
  EXPECT_EQ(ToolListReadMilling(f.get(), nullptr, 0, &back), ERR_READ);
  EXPECT_EQ(back, nullptr);
}

TEST(ToolList, MaxStampAndFree) {
  // An empty list has no stamp, and -1 stands for that.
  EXPECT_EQ(ToolListMaxStamp(nullptr), -1);
  std::vector<ToolPtr> tools;
  tools.push_back(MillTool(MillSize{}));
  tools.push_back(TurnTool(TurnSize{}));
  // Read before the list is built, because ListOf takes the tools and leaves tools[1] without a
  // pointer to ask.
  const int32_t turnStamp = ToolTurnRecord(tools[1].get())->changeStamp;
  ToolListNode_t* list = ListOf(std::move(tools));
  // The turning tool was created after the mill, so its stamp is the larger one and has to win
  // although it is not the first node.
  EXPECT_EQ(ToolListMaxStamp(list), turnStamp);
  EXPECT_EQ(ToolListFree(&list), ERR_OK);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
