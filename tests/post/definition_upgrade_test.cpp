// Upgrades of older definition versions on reading, the reduction of 4-axis
// lines to their rotation variables, and the folder conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition_util.h"

using namespace deftest;

namespace {

const std::string kHeader = "//This file is Brannovale Post-Processor Macro File";
using LineVec = std::vector<std::u16string>;

}  // namespace

// Each row sets the five old settings, runs the upgrade and compares the text it builds. The
// linear format is one text field, while the arc and rapid formats are each a single list line
// with a CR LF inside it.
TEST(DefinitionUpgrade, FirstUpgradeBuildsLinearArcAndRapidFormats) {
  const struct {
    // Orders 0 to 5 give the axis sequences XYZ, XZY, YXZ, YZX, ZXY and ZYX in the linear and arc
    // formats. Order 6 leaves the axis words out of both. The rapid format moves Z first and then
    // X and Y, whatever the order.
    int32_t order;
    // Chooses the words that end the arc format: 0 gives I, J, K and R, 1 gives I, J and K, while
    // 2 and -1 give R alone.
    int32_t format;
    // With 0 the second rapid row repeats [G_CODE]; with 1 it holds just [NEXT_X][NEXT_Y].
    int32_t modalGCode;
    // Prefix and postfix go round the linear format alone: the row with order 3 gets an N before
    // its [G_CODE], but its arc and rapid texts have none.
    const char16_t* prefix;
    const char16_t* postfix;
    const char16_t* linear;
    const char16_t* arc;
    const char16_t* rapid;
  } cases[] = {
      {3, 0, 1, u"N", u"", u"N[G_CODE][NEXT_Y][NEXT_Z][NEXT_X]",
       u"[CIR_PLANE]\r\n[G_CODE][NEXT_Y][NEXT_Z][NEXT_X][NEXT_I][NEXT_J][NEXT_K][NEXT_R]",
       u"[G_CODE][NEXT_Z]\r\n[NEXT_X][NEXT_Y]"},
      {0, 1, 0, u"", u" M8", u"[G_CODE][NEXT_X][NEXT_Y][NEXT_Z] M8",
       u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_I][NEXT_J][NEXT_K]",
       u"[G_CODE][NEXT_Z]\r\n[G_CODE][NEXT_X][NEXT_Y]"},
      {1, 2, 1, u"", u"", u"[G_CODE][NEXT_X][NEXT_Z][NEXT_Y]", u"[CIR_PLANE]\r\n[G_CODE][NEXT_X][NEXT_Z][NEXT_Y][NEXT_R]",
       u"[G_CODE][NEXT_Z]\r\n[NEXT_X][NEXT_Y]"},
      {2, 1, 1, u"", u"", u"[G_CODE][NEXT_Y][NEXT_X][NEXT_Z]",
       u"[CIR_PLANE]\r\n[G_CODE][NEXT_Y][NEXT_X][NEXT_Z][NEXT_I][NEXT_J][NEXT_K]", u"[G_CODE][NEXT_Z]\r\n[NEXT_X][NEXT_Y]"},
      {4, -1, 1, u"", u"", u"[G_CODE][NEXT_Z][NEXT_X][NEXT_Y]", u"[CIR_PLANE]\r\n[G_CODE][NEXT_Z][NEXT_X][NEXT_Y][NEXT_R]",
       u"[G_CODE][NEXT_Z]\r\n[NEXT_X][NEXT_Y]"},
      {5, 0, 1, u"", u"", u"[G_CODE][NEXT_Z][NEXT_Y][NEXT_X]",
       u"[CIR_PLANE]\r\n[G_CODE][NEXT_Z][NEXT_Y][NEXT_X][NEXT_I][NEXT_J][NEXT_K][NEXT_R]",
       u"[G_CODE][NEXT_Z]\r\n[NEXT_X][NEXT_Y]"},
      {6, 0, 1, u"", u"", u"[G_CODE]", u"[CIR_PLANE]\r\n[G_CODE][NEXT_I][NEXT_J][NEXT_K][NEXT_R]",
       u"[G_CODE][NEXT_Z]\r\n[NEXT_X][NEXT_Y]"},
  };
  for (const auto& c : cases) {
    Record r;
    r->Motion.Order = c.order;
    r->Circle.Format = c.format;
    r->General.ModalGCode = c.modalGCode;
    SetField(r->Motion.BlockPrefix, c.prefix);
    SetField(r->Motion.BlockPostfix, c.postfix);
    QlwUpgradeFromVersion1(r.get());
    EXPECT_EQ(std::u16string(r->Motion.LinearBlock), c.linear) << c.order;
    for (PostLineList* list : {r->Circle.BlockXY, r->Circle.BlockZX, r->Circle.BlockYZ}) {
      EXPECT_EQ(Lines(list), LineVec{c.arc}) << c.order;
    }
    // The text is equal, but each list needs its own allocation, not one pointer put into several
    // lists.
    EXPECT_NE(ArrayPtrAt(r->Circle.BlockXY, 0), ArrayPtrAt(r->Circle.BlockYZ, 0));
    EXPECT_EQ(Lines(r->Motion.RapidBlock), LineVec{c.rapid}) << c.order;
  }
}

TEST(DefinitionUpgrade, LinearFormatIsCutToTheTextSize) {
  Record r;
  // Prefix, [G_CODE] and postfix alone make 1000 + 8 + 1000 = 2008 characters. The cut comes off
  // the end, so the prefix and the [G_CODE] that starts at index 1000 are still whole.
  SetField(r->Motion.BlockPrefix, std::u16string(1000, u'p'));
  SetField(r->Motion.BlockPostfix, std::u16string(1000, u'q'));
  QlwUpgradeFromVersion1(r.get());
  const std::u16string linear = r->Motion.LinearBlock;
  EXPECT_EQ(linear.size(), static_cast<size_t>(POST_TEXT_MAX));
  EXPECT_EQ(linear.substr(1000, 8), u"[G_CODE]");
}

// Variables with _SECONDARY in their name are dropped, but the text before them stays; text after
// the last variable goes. Names are matched by case, so [angle] is not taken for [ANGLE]. In the
// last row the first name read is "b[ANGLE", which is unknown and is dropped, while "a" and
// "c[ANGLE]" stay.
TEST(DefinitionUpgrade, ReduceRotationLine) {
  const struct {
    const char16_t* line;
    const char16_t* reduced;
  } cases[] = {
      {u"G00 [ROTATION_AXIS][ANGLE_SECONDARY][ANGLE] M10", u"G00 [ROTATION_AXIS][ANGLE]"},
      {u"A[DELIMITER]B[ROTATION_DIR]C[FEEDRATE_CODE][ROTATION_FEEDVALUE]D",
       u"A[DELIMITER]B[ROTATION_DIR]C[FEEDRATE_CODE][ROTATION_FEEDVALUE]"},
      {u"[ABS_ANGLE_SECONDARY]N[ROTATION_DIR_SECONDARY]", u"N"},
      {u"[ROTATION_AXIS_SECONDARY][angle]", u""},
      {u"no variables", u""},
      {u"", u""},
      {u"X[]Y[ANGLE]", u""},         // an empty pair ends the line
      {u"G91[ANGLE", u""},           // no closing bracket
      {u"a[b[ANGLE]c[ANGLE]", u"ac[ANGLE]"},  // the name runs from the first "["
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::u16string buffer = cases[i].line;
    buffer.push_back(0);
    QlwReduceRotationLine(buffer.data());
    // The line is shortened in place while the string object keeps its old length, so c_str() is
    // used to read just up to the first zero.
    EXPECT_EQ(std::u16string(buffer.c_str()), cases[i].reduced) << "case " << i;
  }
  QlwReduceRotationLine(nullptr);
}

TEST(DefinitionUpgrade, SetupUpgradeRebuildsBothSetupBlocks) {
  Record r;
  // Empty lines are not carried over: the three axis lines give two lines in each setup block.
  AddLine(r->AxisMotion.LinearBlock, u"");
  AddLine(r->AxisMotion.LinearBlock, u"G00 [ROTATION_AXIS][ANGLE_SECONDARY][ANGLE] M10");
  AddLine(r->AxisMotion.LinearBlock, u"[DELIMITER]");
  AddLine(r->Setup.Setup0Block, u"replaced");
  QlwUpgradeSetupBlocks(r.get());
  EXPECT_EQ(Lines(r->Setup.Setup0Block), (LineVec{u"G00 [ROTATION_AXIS][ANGLE_SECONDARY][ANGLE] M10", u"[DELIMITER]"}));
  EXPECT_EQ(Lines(r->Setup.Setup1Block), (LineVec{u"G00 [ROTATION_AXIS][ANGLE]", u"[DELIMITER]"}));

  // A record without setup lists gets them.
  PostLineList* setup0 = r->Setup.Setup0Block;
  // From here the record no longer refers to the old list, so the test has to release its lines
  // and then the list itself at the end.
  r->Setup.Setup0Block = nullptr;
  QlwUpgradeSetupBlocks(r.get());
  ASSERT_NE(r->Setup.Setup0Block, nullptr);
  EXPECT_EQ(Lines(r->Setup.Setup0Block).size(), 2u);
  for (int i = 0; i < ArrayPtrCount(setup0); ++i) std::free(ArrayPtrAt(setup0, i));
  ArrayPtrFree(setup0);
}

// Hand-made files of older versions, read as the editor reads them.
// A 4-axis line that begins with a setup block's end marker stays out of
// that setup block: saved and read again it would end the block there.
TEST(DefinitionUpgrade, SetupUpgradeKeepsOutTheSetupBlocksEndMarkers) {
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/spm/fuzz_definition_setup_block_end_marker.spm";
  Record r;
  ASSERT_EQ(ReadInto(path, 0, r), -3);
  // Each block is checked against its own end marker. The marker of Setup1Block is ordinary text
  // in Setup0Block and ends nothing there, so that line stays.
  EXPECT_EQ(Lines(r->Setup.Setup0Block), (LineVec{u"A[ANGLE]", u"SETUP_Setup1BlockEnd[ANGLE]"}));
  // The rotation form keeps no text after the last variable.
  EXPECT_EQ(Lines(r->Setup.Setup1Block), (LineVec{u"A[ANGLE]", u""}));

  // Marked as current, the saved file is read without an upgrade. Otherwise the setup blocks would
  // be rebuilt from the axis lines, and a line lost in saving could go unnoticed.
  r->Version = QLW_CURRENT_VERSION;
  ScratchDir dir;
  const std::string saved = dir.file("saved.spm");
  ASSERT_EQ(QlwWriteDefinition(Wide(saved).c_str(), r.get()), 1);
  Record back;
  ASSERT_EQ(ReadInto(saved, 0, back), 1);
  EXPECT_EQ(Lines(back->Setup.Setup0Block), Lines(r->Setup.Setup0Block));
  EXPECT_EQ(Lines(back->Setup.Setup1Block), Lines(r->Setup.Setup1Block));
  EXPECT_EQ(back->Circle.Modal, 1);
}

TEST(DefinitionUpgrade, OldFilesAreUpgradedOnReading) {
  // The rows share this body, so the version line alone decides which upgrades run. Order 0 and
  // format 1 lead to the sequence XYZ and to arcs with I, J and K but no R.
  const std::vector<std::string> body = {
      "MOTION_Order = 0",
      "MOTION_BlockPrefix = N",
      "CIRCLE_Format = 1",
      "TOOLAXIS_TableCodeStart",
      "",
      "G00 [ROTATION_AXIS][ANGLE_SECONDARY][ANGLE] M10",
      "TOOLAXIS_TableCodeEnd",
      "SETUP_Setup0BlockStart",
      "from the file",
      "SETUP_Setup0BlockEnd",
  };
  const LineVec fromAxis = {u"G00 [ROTATION_AXIS][ANGLE_SECONDARY][ANGLE] M10"};
  const LineVec reduced = {u"G00 [ROTATION_AXIS][ANGLE]"};
  const struct {
    const char* versionLine;  // null: none, as files of version 1.0 have
    // True where the first upgrade runs: without a version line and at 1.0, but no longer at 1.1.
    bool first;
    // True up to and including 3.0. At 3.001 the setup block keeps the line that stands in the
    // file.
    bool setup;
    // The older versions here give -3 even where neither upgrade applies, as at 11.5; 12.0 gives
    // 1.
    int32_t result;
    // The record keeps the number found in the file, since upgrading does not raise it. The test
    // therefore sets 12.0 itself before saving.
    double version;
  } cases[] = {
      {nullptr, true, true, -3, 0.0},
      {"INFORMATION_Version = 1.0", true, true, -3, 1.0},
      {"INFORMATION_Version = 1.1", false, true, -3, 1.1},
      {"INFORMATION_Version = 2.0", false, true, -3, 2.0},
      {"INFORMATION_Version = 3.0", false, true, -3, 3.0},
      {"INFORMATION_Version = 3.001", false, false, -3, 3.001},
      {"INFORMATION_Version = 11.5", false, false, -3, 11.5},
      {"INFORMATION_Version = 12.000", false, false, 1, 12.0},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string what = c.versionLine ? c.versionLine : "no version line";
    std::vector<std::string> lines = {kHeader};
    if (c.versionLine != nullptr) lines.push_back(c.versionLine);
    lines.insert(lines.end(), body.begin(), body.end());
    const std::string path = dir.file("old.spm");
    WriteBytes(path, CrLf(lines));
    Record r;
    EXPECT_EQ(ReadInto(path, 0, r), c.result) << what;
    EXPECT_EQ(r->Version, c.version) << what;
    EXPECT_EQ(std::u16string(r->Motion.LinearBlock), c.first ? u"N[G_CODE][NEXT_X][NEXT_Y][NEXT_Z]" : u"") << what;
    EXPECT_EQ(ArrayPtrCount(r->Circle.BlockXY), c.first ? 1 : 0) << what;
    EXPECT_EQ(ArrayPtrCount(r->Motion.RapidBlock), c.first ? 1 : 0) << what;
    EXPECT_EQ(Lines(r->Setup.Setup0Block), c.setup ? fromAxis : LineVec{u"from the file"}) << what;
    EXPECT_EQ(Lines(r->Setup.Setup1Block), c.setup ? reduced : LineVec{}) << what;

    // Saved at the current version and read again: the built lines are kept,
    // each embedded CR LF now giving two lines.
    r->Version = 12.0;
    ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
    Record back;
    ASSERT_EQ(ReadInto(path, 0, back), 1) << what;
    if (c.first) {
      EXPECT_EQ(Lines(back->Circle.BlockZX),
                (LineVec{u"[CIR_PLANE]", u"[G_CODE][NEXT_X][NEXT_Y][NEXT_Z][NEXT_I][NEXT_J][NEXT_K]"}));
      EXPECT_EQ(Lines(back->Motion.RapidBlock), (LineVec{u"[G_CODE][NEXT_Z]", u"[NEXT_X][NEXT_Y]"}));
    }
    EXPECT_EQ(Lines(back->Setup.Setup1Block), Lines(r->Setup.Setup1Block));
  }
}

TEST(DefinitionUpgrade, ConvertFolderRewritesDefinitionsOnly) {
  ScratchDir dir;
  // The remark and the unknown key have no place in the record, so both disappear when the file is
  // written anew from it.
  const std::string old = CrLf({kHeader, "INFORMATION_Version = 2.0", "// a remark", "GENERAL_PrefixLetter = T",
                                "UNKNOWN_Key = 1", "TOOLAXIS_TableCodeStart", "G00 [ROTATION_AXIS][ANGLE]",
                                "TOOLAXIS_TableCodeEnd"});
  const std::string notes = "Notes about the machine\r\nGENERAL_PrefixLetter = T\r\n";
  WriteBytes(dir.file("old.spm"), old);
  WriteBytes(dir.file("UPPER.SPM"), old);
  WriteBytes(dir.file("notes.spm"), notes);
  WriteBytes(dir.file("other.txt"), old);
  WriteBytes(dir.file("empty.spm"), "");
  // A folder whose name ends like a definition file must be passed over; it is one of the six
  // names counted at the end.
  std::filesystem::create_directory(dir.file("folder.spm"));

  QlwConvertFolder(Wide(dir.path()).c_str());

  for (const char* name : {"old.spm", "UPPER.SPM"}) {
    const std::string bytes = ReadBytes(dir.file(name));
    EXPECT_NE(bytes.find("\r\nINFORMATION_Version = 12.000\r\n"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("// a remark"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("UNKNOWN"), std::string::npos) << name;
    Record r;
    ASSERT_EQ(ReadInto(dir.file(name), 0, r), 1) << name;
    EXPECT_EQ(std::u16string(r->General.PrefixLetter), u"T");
    EXPECT_EQ(Lines(r->Setup.Setup0Block), LineVec{u"G00 [ROTATION_AXIS][ANGLE]"});
  }
  // These three must stay the same byte for byte: one lacks the header line, one has another
  // extension and one has no content.
  EXPECT_EQ(ReadBytes(dir.file("notes.spm")), notes);
  EXPECT_EQ(ReadBytes(dir.file("other.txt")), old);
  EXPECT_EQ(ReadBytes(dir.file("empty.spm")), "");
  EXPECT_EQ(dir.names().size(), 6u) << "no temporary file is left behind";

  // A trailing separator, a missing folder and an empty path do no harm.
  QlwConvertFolder(Wide(dir.path() + "/").c_str());
  QlwConvertFolder(Wide(dir.file("missing")).c_str());
  QlwConvertFolder(u"");
  QlwConvertFolder(nullptr);
}
