// The tool in a CL document: the header built from a tool, its replacement,
// and ClsSetTool bringing a document's header and tool statements in line
// with a tool of every family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/UStr.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsMachineOut.h"
#include "cls/ClsTextWrite.h"
#include "tools/MachineMotion.h"
#include "cls/ClsToolData.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/tool_fixtures.h"
#include "tools/KnifeTool.h"
#include "tools/Tool.h"

namespace {

// Each unit is cut down to one char, so the result is exact only for plain ASCII text, which is
// what these tests put in.
std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out += static_cast<char>(*s);
  return out;
}

// "MAJOR/minor" of every command record.
std::vector<std::string> Commands(const ClsDocument_t* doc) {
  std::vector<std::string> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type != CLS_REC_COMMAND) continue;
    const auto* c = static_cast<const ClsCommand_t*>(r->payload);
    out.push_back(Narrow(c->major) + "/" + Narrow(c->minor));
  }
  return out;
}

// The void pointer carries no type, so family has to match the real type of the record. Callers
// hand over a record they have released. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
ToolPtr Wrap(int32_t family, void* record) {
  Tool_t* tool = nullptr;
  EXPECT_EQ(ToolCreate(family, record, 0, 0, &tool), ERR_OK);
  return ToolPtr(tool);
}

ToolPtr MillTool(double diameter, double corner, const char16_t* comment = u"") {
  MillSize dims;
  dims.diameter = diameter;
  dims.corner = corner;
  dims.total = 50;
  dims.taper = 3;
  MTool_t* mill = MakeMill(dims).release();
  mill->toolNumber = 4;
  mill->adjustRegister = 14;
  mill->cutcomRegister = 24;
  mill->spareInt = 2;
  mill->zOffset = 0.5;
  UStrCopyBounded(mill->comment, TOOL_TEXT_UNITS, comment);
  return Wrap(TOOL_FAMILY_MILL, mill);
}

using Strings = std::vector<std::string>;

// Runs one tool of each family through the three text writers. The expected rows also fix what
// differs by family: mill and drill name their length in the LOADTL text, while turn and knife
// give the tool number alone, even though the knife has a length of 2.5.
TEST(ClsToolValues, EveryFamilyByTheTable) {
  ToolPtr mill = MillTool(10, 1);
  DrillSize drillSize;  // diameter 10, 118 degrees, total 60
  DTool_t* drillRecord = MakeDrill(drillSize).release();
  drillRecord->toolNumber = 7;
  ToolPtr drill = Wrap(TOOL_FAMILY_DRILL, drillRecord);
  TTool_t* turnRecord = MakeTurn(TurnSize{}).release();  // nose radius 0.4
  turnRecord->toolNumber = 9;
  turnRecord->zOffset = 1.25;
  ToolPtr turn = Wrap(TOOL_FAMILY_TURN, turnRecord);
  auto* knifeRecord = new CKnifeTool();
  knifeRecord->SetToolNumber(11);
  knifeRecord->SetLength(2.5);
  knifeRecord->SetAdjustRegister(3);
  knifeRecord->SetCutComRegister(5);
  knifeRecord->SetZOffset(0.125);
  ToolPtr knife = Wrap(TOOL_FAMILY_SPECIFIC, knifeRecord);

  // The third cutter value is the radius less the corner: 10 / 2 - 1 = 4 for the mill, 5 for the
  // drill without a corner. The drill's fifth value is its point angle measured from the flat,
  // (180 - 118) / 2 = 31. The turning tool's diameter is twice its nose radius, 2 * 0.4 = 0.8.
  const struct {
    const Tool_t* tool;
    const char* cutter;
    const char* load;
    const char* data;
  } cases[] = {
      {mill.get(), "10.000000,1.000000,4.000000,1.000000,0.000000,3.000000,50.000000", "4,LENGTH,50.000000",
       "4,2,14,24,0.500000"},
      {drill.get(), "10.000000,0.000000,5.000000,0.000000,31.000000,0.000000,60.000000", "7,LENGTH,60.000000",
       "7,0,0,0,0.000000"},
      {turn.get(), "0.800000,0.000000,0.400000,0.000000,0.000000,0.000000,0.000000", "9", "9,0,0,0,1.250000"},
      {knife.get(), "0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,2.500000", "11", "11,1,3,5,0.125000"},
  };
  for (const auto& c : cases) {
    ClsToolValues_t v;
    // The three texts below are written from this one set of values, so the family matters here
    // and not in the writers, which never see the tool.
    ASSERT_EQ(ClsGetToolValues(c.tool, &v), ERR_OK);
    char16_t text[kClsMinorCapacity];
    ClsCutterText(&v, text);
    EXPECT_EQ(Narrow(text), c.cutter);
    ClsLoadToolText(&v, text);
    EXPECT_EQ(Narrow(text), c.load);
    ClsToolDataText(&v, text);
    EXPECT_EQ(Narrow(text), c.data);
  }
  ClsToolValues_t v;
  EXPECT_EQ(ClsGetToolValues(nullptr, &v), ERR_BAD_ARG);
}

// The two diameters lie on either side of half a step of 0.00001. Printing with six decimals alone
// would give 10.000005 for both, so the expected texts show that the value is rounded before it is
// printed.
TEST(ClsToolValues, CutterValuesAreRoundedToFiveDecimals) {
  const struct {
    double diameter;
    const char* text;
  } cases[] = {{10.0000049, "10.000000,"}, {10.0000051, "10.000010,"}};
  for (const auto& c : cases) {
    ToolPtr mill = MillTool(c.diameter, 0);
    ClsToolValues_t v;
    ASSERT_EQ(ClsGetToolValues(mill.get(), &v), ERR_OK);
    char16_t text[kClsMinorCapacity];
    ClsCutterText(&v, text);
    // Ten characters cover the diameter and its comma, as in "10.000000,"; the values after it do
    // not matter here.
    EXPECT_EQ(Narrow(text).substr(0, 10), c.text) << c.diameter;
  }
}

TEST(ClsCreateWithHeader, WithoutToolOnlyModeAndMotionStart) {
  ClsDocument_t* doc = nullptr;
  const Vec3_t origin = {1, 2, 3};
  const double axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  // A first argument of 1 gives UNIT,4 and 0 gives UNIT,1. The tool name passed here is not kept,
  // because there is no tool to go with it.
  ASSERT_EQ(ClsCreateWithHeader(1, u"OP", u"T", nullptr, &origin, axes, &doc), ERR_OK);
  ClsDocPtr owned(doc);
  EXPECT_EQ(Commands(doc), (Strings{"MODE/UNIT,4", "MOTION/START"}));
  EXPECT_EQ(Narrow(doc->name), "OP");
  EXPECT_EQ(doc->origin.y, 2);
  EXPECT_EQ(doc->axes.m[1], 1);
  EXPECT_EQ(doc->toolName[0], 0);
  // An existing document is replaced.
  ASSERT_EQ(ClsCreateWithHeader(0, u"OP2", nullptr, nullptr, nullptr, nullptr, &doc), ERR_OK);
  // The call has put a new document in place of the one that owned still points to. Letting go of
  // the stale pointer first keeps reset from destroying the old document a second time.
  owned.release();
  owned.reset(doc);
  EXPECT_EQ(Commands(doc), (Strings{"MODE/UNIT,1", "MOTION/START"}));
  // Null axes stand for the identity, so the first entry is 1 and not 0.
  EXPECT_EQ(doc->axes.m[0], 1);
}

// The comment is split at its line breaks and printed between LOADTL and TLDATA. The line break at
// its very end does not start a fourth, empty PPRINT.
TEST(ClsCreateWithHeader, ToolStatementsAndOnePprintPerCommentLine) {
  ToolPtr mill = MillTool(10, 1, u"FIRST\nSECOND\nTHIRD\n");
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreateWithHeader(1, u"OP", u"T10", mill.get(), nullptr, nullptr, &doc), ERR_OK);
  ClsDocPtr owned(doc);
  EXPECT_EQ(Commands(doc), (Strings{"MODE/UNIT,4",
                                    "CUTTER/10.000000,1.000000,4.000000,1.000000,0.000000,3.000000,50.000000",
                                    "LOADTL/4,LENGTH,50.000000", "PPRINT/FIRST", "PPRINT/SECOND", "PPRINT/THIRD",
                                    "TLDATA/4,2,14,24,0.500000", "MOTION/START"}));
  EXPECT_EQ(Narrow(doc->toolName), "T10");
  EXPECT_EQ(doc->cutter[CLS_CUTTER_RADIUS], 5);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_CORNER_RADIUS], 1);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_SIDE_ANGLE], 3);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_HEIGHT], 50);

  ToolPtr plain = MillTool(10, 0, u"");
  ASSERT_EQ(ClsCreateWithHeader(1, u"OP", u"T10", plain.get(), nullptr, nullptr, &doc), ERR_OK);
  owned.release();
  owned.reset(doc);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // command begins with PPRINT/. An empty tool comment must not produce one.
  for (const std::string& c : Commands(doc)) EXPECT_NE(c.rfind("PPRINT/", 0), 0u) << c;
}

// Records before the old MOTION/START are the old header and are dropped; MOTION/START itself and
// what follows stay. The new header brings its own MOTION/START, which is why the statement
// appears twice. The unit 4 is carried over from the old MODE command, and the dropped MODE and
// LOADTL are the two records in the pool.
TEST(ClsReplaceHeader, NewHeaderBeforeTheOldMotionInTheDocumentsUnit) {
  ClsDocPtr doc = NewDoc();
  SetWide(doc->name, kClsNameCapacity, "OP");
  ASSERT_EQ(ClsAddCommand(u"MODE", u"UNIT,4", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"LOADTL", u"1", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc.get()), ERR_OK);
  const Vec3_t p = {1, 2, 3};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  ToolPtr mill = MillTool(6, 0);
  ASSERT_EQ(ClsReplaceHeader(u"NEW", mill.get(), doc.get()), ERR_OK);
  EXPECT_EQ(Commands(doc.get()),
            (Strings{"MODE/UNIT,4", "CUTTER/6.000000,0.000000,3.000000,0.000000,0.000000,3.000000,50.000000",
                     "LOADTL/4,LENGTH,50.000000", "TLDATA/4,2,14,24,0.500000", "MOTION/START", "MOTION/START"}));
  EXPECT_EQ(Records(doc.get()).back()->type, CLS_REC_GOTO);
  EXPECT_EQ(Narrow(doc->toolName), "NEW");
  EXPECT_EQ(doc->cutter[CLS_CUTTER_RADIUS], 3);
  EXPECT_EQ(Pool(doc.get()).size(), 2u) << "the old header went to the pool";
}

// With no MOTION/START to mark the end of a header, nothing is dropped. The five new commands go
// in front of the GOTO, which makes six records, and without an old MODE command the unit is 1.
TEST(ClsReplaceHeader, WithoutMotionStartEveryRecordFollowsTheNewHeader) {
  ClsDocPtr doc = NewDoc();
  const Vec3_t p = {1, 2, 3};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc.get()), ERR_OK);
  ToolPtr mill = MillTool(6, 0);
  ASSERT_EQ(ClsReplaceHeader(u"T", mill.get(), doc.get()), ERR_OK);
  const std::vector<CLSToolOp_t*> records = Records(doc.get());
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(Commands(doc.get()).front(), "MODE/UNIT,1");
  EXPECT_EQ(records.back()->type, CLS_REC_GOTO);
  // A missing tool is refused before anything changes, so the count stays at six.
  EXPECT_EQ(ClsReplaceHeader(u"T", nullptr, doc.get()), ERR_EMPTY);
  EXPECT_EQ(Records(doc.get()).size(), 6u);
}

// The old header may be removed only once the new one is complete. If the order were turned round,
// a tool that cannot be read would leave the document with no header, and the pool would no longer
// be empty.
TEST(ClsReplaceHeader, AHeaderThatCannotBeBuiltLeavesTheOldOne) {
  ClsDocPtr doc = NewDoc();
  ASSERT_EQ(ClsAddCommand(u"MODE", u"UNIT,4", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"LOADTL", u"1", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc.get()), ERR_OK);
  Tool_t broken{};  // no family record
  EXPECT_EQ(ClsReplaceHeader(u"T", &broken, doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(Commands(doc.get()), (Strings{"MODE/UNIT,4", "LOADTL/1", "MOTION/START"}));
  EXPECT_EQ(Pool(doc.get()).size(), 0u);
  ClsDocument_t* made = nullptr;
  EXPECT_EQ(ClsCreateWithHeader(1, u"OP", u"T", &broken, nullptr, nullptr, &made), ERR_BAD_ARG);
  EXPECT_EQ(made, nullptr);
}

// Statements are rewritten where they stand and their order is kept. The first LOADTL takes the
// new tool while the later LOADTL/2 stays, and of the PPRINT lines the one starting with
// OPERATION: changes and the free text does not.
TEST(ClsSetTool, CommandsAndHeaderFollowTheTool) {
  ClsDocPtr doc = NewDoc();
  ASSERT_EQ(ClsAddCommand(u"CUTTER", u"1,0,0,0,0,0,0", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"LOADTL", u"1", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"OPERATION: OLD", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"TLDATA", u"1,0,0,0,0", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"KEEP ME", doc.get()), ERR_OK);
  ASSERT_EQ(ClsAddCommand(u"LOADTL", u"2", doc.get()), ERR_OK);
  ToolPtr mill = MillTool(10, 1);
  ASSERT_EQ(ClsSetTool(u"NEW", mill.get(), doc.get()), ERR_OK);
  EXPECT_EQ(Commands(doc.get()),
            (Strings{"CUTTER/10.000000,1.000000,4.000000,1.000000,0.000000,3.000000,50.000000",
                     "LOADTL/4,LENGTH,50.000000", "PPRINT/OPERATION: NEW", "TLDATA/4,2,14,24,0.500000",
                     "PPRINT/KEEP ME", "LOADTL/2"}));
  EXPECT_EQ(doc->cutter[CLS_CUTTER_RADIUS], 5);
  EXPECT_EQ(doc->cutter[CLS_CUTTER_CORNER_RADIUS], 1);
  // The name passed in went to the OPERATION: line; the header's tool name is a different one and
  // does not become NEW.
  EXPECT_EQ(Narrow(doc->toolName), "Mill");
}

// No tool statement is added where there was none, but the cutter values in the header still
// follow the tool: diameter 8 gives radius 4.
TEST(ClsSetTool, DocumentWithoutToolCommandsChangesItsHeaderOnly) {
  ClsDocPtr doc = NewDoc();
  ASSERT_EQ(ClsAddCommand(u"PPRINT", u"NOTHING", doc.get()), ERR_OK);
  ToolPtr mill = MillTool(8, 2);
  ASSERT_EQ(ClsSetTool(u"NEW", mill.get(), doc.get()), ERR_OK);
  EXPECT_EQ(Commands(doc.get()), (Strings{"PPRINT/NOTHING"}));
  EXPECT_EQ(doc->cutter[CLS_CUTTER_RADIUS], 4);
  // A missing document is an error, while a missing tool is accepted and counts as nothing to do.
  EXPECT_EQ(ClsSetTool(nullptr, mill.get(), nullptr), ERR_EMPTY);
  EXPECT_EQ(ClsSetTool(nullptr, nullptr, doc.get()), ERR_OK);
}

}  // namespace

namespace {

TEST(ClsToolInOutput, MachineCommandsNameANewTool) {
  ClsOperationFixture op;
  ToolPtr mill = MillTool(10, 1);
  // Both values live outside the lambda because the writer takes their addresses, so they last
  // from one call to the next.
  double lastFeed = -1, lastSpindle = 8000;
  auto write = [&](int32_t newTool, const Tool_t* tool) {
    return WrittenText([&](FILE* f) {
      return ClsWriteMachineCommands(newTool, &op.mop, tool, op.doc.get(), 1, 1, &op.feeds, &lastFeed, &lastSpindle,
                                     nullptr, f);
    });
  };
  // The tool change line needs both the flag and a tool; J4 carries the mill's tool number.
  EXPECT_EQ(write(1, mill.get()), "J4;\n");
  EXPECT_EQ(write(0, mill.get()), "");
  EXPECT_EQ(write(1, nullptr), "");
}

TEST(ClsToolInOutput, RotaryHeadConvertsPointsAboutGaugeAndToolLength) {
  ClsOperationFixture op;
  op.doc->axes = Mat3_t{{1, 0, 0, 0, 0, 1, 0, -1, 0}};
  const Vec3_t p = {1, 2, 3};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, op.doc.get()), ERR_OK);
  ToolPtr mill = MillTool(10, 0);  // total length 50
  // The operation only borrows the tool, so mill has to live until the text is written.
  op.mop.tool = mill.get();
  Machine_t* raw = nullptr;
  ASSERT_EQ(MachineCreate(1, MACHINE_4AXIS, &raw), ERR_OK);
  MachinePtr m(raw);
  m->configuration = MACHINE_CONFIG_HEAD;
  m->gaugeLength = 10;
  m->outputInMachineFrame = 1;
  const std::vector<std::string> lines = Lines(WrittenText(
      [&](FILE* f) { return ClsWriteText(1, 1, 0, m.get(), 0, 0, 0, nullptr, nullptr, &op.mop, f); }));
  const CvFrame_t docFrame = {op.doc->origin, op.doc->axes};
  Vec3_t expected = p, up = {0, 0, 1};
  // The distance 60 is the gauge length 10 plus the tool length 50. The transform is repeated here
  // with the angle the machine holds after writing, so this has to come after ClsWriteText.
  ASSERT_EQ(MachineTransformPoint4Axis(m.get(), &docFrame, 60.0, m->lastAngle1, &expected, &up), ERR_OK);
  char line[200];
  // Formatted with six decimals like the output, so the two lines can be compared as text.
  std::snprintf(line, sizeof line, "GOTO/%f,%f,%f", expected.x, expected.y, expected.z);
  EXPECT_EQ(lines.back(), line);
}

}  // namespace
