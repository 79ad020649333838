// The definition reader and the header check: settings, aliases, macro
// blocks with their end rules and comment modes, and malformed files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition_util.h"

using namespace deftest;

namespace {

// To the reader this is an ordinary comment line. Only QlwCheckHeader asks for it, which is why
// files without it can still be read with result 1 further down.
const std::string kHeader = "//This file is Brannovale Post-Processor Macro File";

// A file of the given lines after the header and a current version line.
std::string Current(const std::vector<std::string>& lines) {
  // The version line has to be there: a file without a version of at least 12 gives -3, and the
  // tests built on this helper expect 1.
  std::vector<std::string> all = {kHeader, "INFORMATION_Version = 12.000"};
  all.insert(all.end(), lines.begin(), lines.end());
  return CrLf(all);
}

// The three outcomes of a header check, 0 for a step that succeeded and 1 for one that did not.
// The steps build on each other, so a file that does not open has 1 in all three. The defaulted
// comparison lets a test compare them in one go.
struct Flags {
  int32_t open, read, header;
  bool operator==(const Flags&) const = default;
};

Flags Check(const std::string& path) {
  // The flags start at -5, a value the check does not give, so a flag it failed to set shows up as
  // a mismatch instead of passing for a 0 or 1.
  Flags f {-5, -5, -5};
  EXPECT_EQ(QlwCheckHeader(Wide(path).c_str(), &f.open, &f.read, &f.header), 0);
  return f;
}

}  // namespace

// The header must stand at the very start of the file, and only its own length is compared. Text
// after it (", edited") or a missing line end does no harm, while a blank line before it or a
// header cut short sets the last flag. An empty file opens but has nothing to read, hence 0, 1, 1.
TEST(DefinitionHeaderCheck, FlagsForEachKindOfPath) {
  ScratchDir dir;
  const struct {
    const char* name;
    const char* bytes;  // null: do not create
    Flags expected;
  } cases[] = {
      {"missing.spm", nullptr, {1, 1, 1}},
      {"empty.spm", "", {0, 1, 1}},
      {"other.spm", "// some other file\r\nGENERAL_PrefixLetter = N\r\n", {0, 0, 1}},
      {"short.spm", "//This file is Brannovale", {0, 0, 1}},
      {"good.spm", "//This file is Brannovale Post-Processor Macro File\r\n", {0, 0, 0}},
      {"noeol.spm", "//This file is Brannovale Post-Processor Macro File", {0, 0, 0}},
      {"more.spm", "//This file is Brannovale Post-Processor Macro File, edited\n", {0, 0, 0}},
      {"blank.spm", "\r\n//This file is Brannovale Post-Processor Macro File\r\n", {0, 0, 1}},
      {"binary.spm", "\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe", {0, 0, 1}},
  };
  for (const auto& c : cases) {
    if (c.bytes != nullptr) WriteBytes(dir.file(c.name), std::string(c.bytes, std::char_traits<char>::length(c.bytes)));
    EXPECT_EQ(Check(dir.file(c.name)), c.expected) << c.name;
  }
  EXPECT_EQ(Check(dir.path()), (Flags {1, 1, 1})) << "a folder does not open";
  Flags f {-5, -5, -5};
  // A null path is reported through the flags like a missing file, and the return value stays 0,
  // so callers must look at the flags and not at the result.
  EXPECT_EQ(QlwCheckHeader(nullptr, &f.open, &f.read, &f.header), 0);
  EXPECT_EQ(f, (Flags {1, 1, 1}));
}

TEST(DefinitionReader, MissingFileOrFolderLeavesTheRecordUntouched) {
  ScratchDir dir;
  Record r;
  // The list and the version are filled beforehand because a successful read empties the lists. If
  // the reader cleared the record before opening the file, "kept" would be gone.
  AddLine(r->StartupProgramCode, u"kept");
  r->Version = 7.0;
  EXPECT_EQ(ReadInto(dir.file("missing.spm"), 0, r), 0);
  EXPECT_EQ(ReadInto(dir.path(), 0, r), 0);
  EXPECT_EQ(Lines(r->StartupProgramCode), std::vector<std::u16string>{u"kept"});
  EXPECT_EQ(r->Version, 7.0);
  EXPECT_EQ(QlwReadDefinition(nullptr, 0, r.get()), 0);
  EXPECT_EQ(QlwReadDefinition(Wide(dir.file("x")).c_str(), 0, nullptr), 0);
}

// "N" is what the record holds when no line sets the prefix letter, so a row that expects "N" says
// that its line was passed over. An accepted line with nothing after "=" is different: it sets the
// letter to an empty string.
TEST(DefinitionReader, SettingLines) {
  const struct {
    const char* line;
    const char16_t* prefixLetter;
  } cases[] = {
      {"GENERAL_PrefixLetter =   T", u"T"},
      {"GENERAL_PrefixLetter=T", u"T"},
      {"GENERAL_PrefixLetter\t= T", u"T"},
      {"GENERAL_PrefixLetter = \tT ", u"\tT "},  // only blanks are skipped, the tail stays
      {"GENERAL_PrefixLetter = ", u""},
      {"GENERAL_PrefixLetter", u"N"},          // GENERAL needs "="
      {"general_PrefixLetter = T", u"N"},      // section names are case sensitive
      {" GENERAL_PrefixLetter = T", u"N"},     // and not trimmed
      {"GENERAL_Prefix = T", u"N"},            // unknown key
      {"//GENERAL_PrefixLetter = T", u"N"},    // comment line
      {"GENERAL_PrefixLetter Extra = T", u"T"},  // the key is the first word
      {"GENERAL_PrefixLetter = A=B", u"A=B"},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("setting.spm");
    WriteBytes(path, Current({c.line}));
    Record r;
    ASSERT_EQ(ReadInto(path, 0, r), 1) << c.line;
    EXPECT_EQ(std::u16string(r->General.PrefixLetter), c.prefixLetter) << c.line;
  }
}

TEST(DefinitionReader, ValuesOfEachKind) {
  ScratchDir dir;
  const std::string path = dir.file("kinds.spm");
  // Block values are taken more literally than other text: exactly one character after "=" is
  // dropped, whatever it is. "=  [NEXT_X]" therefore keeps one blank and "=[SPINDLE_SPD]" loses
  // its bracket, whereas a GENERAL text value has all its leading blanks skipped.
  WriteBytes(path, Current({
                       "GENERAL_StartReadingChar = %%",
                       "GENERAL_StopReadingChar = ",
                       "GENERAL_Increment = 5",
                       "GENERAL_Increment = 7 apples",  // given again: overwrites, digits as far as they go
                       "GENERAL_SequenceStartNo = none",
                       "GENERAL_LeadingZerosNumOfDigit = -12",
                       "MOTION_ScaleFactorX = 2.5",
                       "MOTION_ScaleFactorY = 1,5",  // "." is the only decimal point
                       "MOTION_ScaleFactorZ = 99999999999999999999999999",
                       "MOTION_LinearBlock =  [NEXT_X]",
                       "MOTION_RapidFormat = 2",
                       "SPINDLE_Block =[SPINDLE_SPD]",  // one character after "=" is always dropped
                       "FEEDRATE_Block =",
                       "CIRCLE_ArcPlane = 2",  // no setting of the file
                       "CIRCLE_LimitAngle = 90",
                   }));
  Record r;
  ASSERT_EQ(ReadInto(path, 0, r), 1);
  EXPECT_EQ(std::u16string(r->General.StartReadingChar), u"%");
  EXPECT_EQ(std::u16string(r->General.StopReadingChar), u"");
  EXPECT_EQ(r->General.Increment, 7);
  // A value without leading digits, such as "none", reads as 0 and does not make the read fail.
  EXPECT_EQ(r->General.SequenceStartNo, 0);
  EXPECT_EQ(r->General.LeadingZerosNumOfDigit, -12);
  EXPECT_EQ(r->Motion.ScaleFactorX, 2.5);
  // Reading stops at the comma, so "1,5" gives 1 and not 1.5.
  EXPECT_EQ(r->Motion.ScaleFactorY, 1.0);
  // The 26 nines are 1 less than 1e26. Neighbouring doubles of that size are billions apart, so
  // both round to the same double and the exact comparison holds.
  EXPECT_EQ(r->Motion.ScaleFactorZ, 1e26);
  EXPECT_EQ(std::u16string(r->Motion.LinearBlock), u" [NEXT_X]");
  EXPECT_EQ(r->Motion.RapidFormat, 2);
  EXPECT_EQ(std::u16string(r->Spindle.Block), u"SPINDLE_SPD]");
  EXPECT_EQ(std::u16string(r->Feedrate.Block), u"");
  // The ArcPlane line in the file is ignored, so the field keeps its 0 although the next CIRCLE
  // line is read.
  EXPECT_EQ(r->Circle.ArcPlane, 0);
  EXPECT_EQ(r->Circle.LimitAngle, 90.0);
}

TEST(DefinitionReader, OlderKeysAndSections) {
  ScratchDir dir;
  const std::string path = dir.file("aliases.spm");
  WriteBytes(path, Current({
                       "TOOLAXIS_FeedValueScaleFactor = 0.5",
                       "GENERALMOTION_ShowFeedTrailingZeros = 1",
                       "TOOLAXIS_FeedValNumOfDecimalPlaces = 4",
                       "TOOLAXIS_Aaxis = U",
                       "TOOLAXIS_TableCodeStart",
                       "table line",
                       "TOOLAXIS_TableCodeEnd",
                       "GENERALMOTION_HeadCodeStart",
                       "head line",
                       "GENERALMOTION_LinearBlockEnd",
                       "TOOLAXIS_RapidBlockStart",
                       "rapid line",
                       "TOOLAXIS_RapidBlockEnd",  // not the end marker: the rapid block ends with GENERALMOTION
                       "GENERALMOTION_RapidBlockEnd",
                       "CIRCLE_BlockStart",
                       "[G_CODE][NEXT_X]",
                       "CIRCLE_BlockEnd",
                       "CIRCLE_BlockXYStart",
                       "xy only",
                       "CIRCLE_BlockXYEnd",
                   }));
  Record r;
  ASSERT_EQ(ReadInto(path, 0, r), 1);
  EXPECT_EQ(r->Feedrate.FeedScaleFactor, 0.5);
  EXPECT_EQ(r->Feedrate.FeedShowTrailingZeros, 1);
  EXPECT_EQ(r->Feedrate.FeedNumOfDecimalPlaces, 4);
  EXPECT_EQ(std::u16string(r->AxisMotion.Aaxis), u"U");
  // Two older blocks from different sections feed one list. They are joined in file order, the
  // second added to the first and not replacing it.
  EXPECT_EQ(Lines(r->AxisMotion.LinearBlock), (std::vector<std::u16string>{u"table line", u"head line"}));
  EXPECT_EQ(Lines(r->AxisMotion.RapidBlock), (std::vector<std::u16string>{u"rapid line", u"TOOLAXIS_RapidBlockEnd"}));
  // CIRCLE_BlockStart fills all three planes, and the later CIRCLE_BlockXYStart adds to its own
  // plane only. XY thus ends with two lines, ZX and YZ with one.
  EXPECT_EQ(Lines(r->Circle.BlockXY), (std::vector<std::u16string>{u"[G_CODE][NEXT_X]", u"xy only"}));
  EXPECT_EQ(Lines(r->Circle.BlockZX), (std::vector<std::u16string>{u"[G_CODE][NEXT_X]"}));
  EXPECT_EQ(Lines(r->Circle.BlockYZ), (std::vector<std::u16string>{u"[G_CODE][NEXT_X]"}));
  // Three separate copies: freeing the record frees each once (checked by the sanitizer).
  EXPECT_NE(ArrayPtrAt(r->Circle.BlockXY, 0), ArrayPtrAt(r->Circle.BlockZX, 0));
}

// The older single arc block copies its lines to the three plane blocks; a
// line equal to a plane block's own end marker stays out of that plane's
// list, where it would end the block once the record is saved and read
// again (the settings after it then read as block lines).
TEST(DefinitionReader, OlderArcBlockKeepsOutAPlaneBlocksEndMarker) {
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/spm/fuzz_definition_circle_block_end_marker.spm";
  // The marker must be kept out whether comments are kept (0) or cut (1), so both modes go through
  // the whole round trip.
  for (int32_t mode : {0, 1}) {
    Record r;
    ASSERT_EQ(ReadInto(path, mode, r), 1);
    EXPECT_EQ(Lines(r->Circle.BlockXY), std::vector<std::u16string>{u"G02"});
    // The XY end marker is ordinary text in the ZX and YZ lists, since those blocks end at markers
    // of their own. It is dropped only from the XY list above.
    EXPECT_EQ(Lines(r->Circle.BlockZX), (std::vector<std::u16string>{u"CIRCLE_BlockXYEnd", u"G02"}));
    EXPECT_EQ(Lines(r->Circle.BlockYZ), (std::vector<std::u16string>{u"CIRCLE_BlockXYEnd", u"G02"}));
    EXPECT_EQ(r->Circle.Modal, 1);

    ScratchDir dir;
    const std::string saved = dir.file("saved.spm");
    // Saving writes the three plane blocks, and reading them back must give the same lists. A
    // marker left in the wrong list would cut that list short here.
    ASSERT_EQ(QlwWriteDefinition(Wide(saved).c_str(), r.get()), 1);
    Record back;
    ASSERT_EQ(ReadInto(saved, mode, back), 1);
    EXPECT_EQ(Lines(back->Circle.BlockXY), Lines(r->Circle.BlockXY));
    EXPECT_EQ(Lines(back->Circle.BlockZX), Lines(r->Circle.BlockZX));
    EXPECT_EQ(Lines(back->Circle.BlockYZ), Lines(r->Circle.BlockYZ));
    EXPECT_EQ(back->Circle.Modal, 1);
  }
}

// The end rule of each kind of block: "begins with" accepts more text after
// the marker, "equals" does not (the line then belongs to the block).
TEST(DefinitionReader, BlockEndRules) {
  const struct {
    const char* start;
    const char* end;
    // Exactly one of the two member pointers is set in each row, because the cycle lists are
    // members of the Cycles section and not of the record itself.
    PostLineList* PostDefinition_t::*top;  // list at the record's top level, or null
    PostLineList* PostCyclesSection_t::*cycle;
    bool beginsWith;
  } cases[] = {
      {"STARTUP_ProgramCodeStart", "STARTUP_ProgramCodeEnd", &PostDefinition_t::StartupProgramCode, nullptr, true},
      {"END_ProgramCodeStart", "END_ProgramCodeEnd", &PostDefinition_t::EndProgramCode, nullptr, true},
      {"CUTMOTIONSTARTUP_CutMotionCodeStart", "CUTMOTIONSTARTUP_CutMotionCodeEnd",
       &PostDefinition_t::CutMotionStartupCode, nullptr, true},
      {"CUTMOTIONEND_CutMotionCodeStart", "CUTMOTIONEND_CutMotionCodeEnd", &PostDefinition_t::CutMotionEndCode,
       nullptr, true},
      {"CYCLES_TapCCWodeStart", "CYCLES_TapCCWodeEnd", nullptr, &PostCyclesSection_t::TapCCWode, false},
      {"CYCLES_MachControlCycle2CodeStart", "CYCLES_MachControlCycle2CodeEnd", nullptr,
       &PostCyclesSection_t::MachControlCycle2Code, false},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("block.spm");
    // The marker comes twice, first with " trailing" and then alone. Under "begins with" the first
    // one closes the block after "first", and "second" and the bare marker are then passed over as
    // ordinary lines that set nothing. Under "equals" the first is kept as text and only the bare
    // one closes the block, which leaves three lines.
    WriteBytes(path, Current({c.start, "first", std::string(c.end) + " trailing", "second", c.end,
                              "GENERAL_PrefixLetter = T"}));
    Record r;
    ASSERT_EQ(ReadInto(path, 0, r), 1) << c.start;
    // The list is looked up only after the read, through whichever pointer the row sets.
    PostLineList* list = c.top != nullptr ? r.get()->*c.top : r->Cycles.*c.cycle;
    const std::vector<std::u16string> expected =
        c.beginsWith ? std::vector<std::u16string>{u"first"}
                     : std::vector<std::u16string>{u"first", Wide(std::string(c.end) + " trailing"), u"second"};
    EXPECT_EQ(Lines(list), expected) << c.start;
    // After the block the reader goes on with ordinary lines.
    EXPECT_EQ(std::u16string(r->General.PrefixLetter), u"T") << c.start;
  }
}

TEST(DefinitionReader, OtherBlocksEndRules) {
  ScratchDir dir;
  const std::string path = dir.file("blocks.spm");
  // The MOTION and SETUP blocks end at a marker followed by " x", but the spiral block needs its
  // marker alone, so it takes the " x" line as text and is closed by the line after it.
  WriteBytes(path, Current({
                       "MOTION_RapidBlockStart", "r", "MOTION_RapidBlockEnd x",
                       "HELIXSPIRAL_BlockYZSpiralStart", "h", "HELIXSPIRAL_BlockYZSpiralEnd x",
                       "HELIXSPIRAL_BlockYZSpiralEnd",
                       "SETUP_Setup1BlockStart", "s", "SETUP_Setup1BlockEnd x",
                       "TOOLCHANGE_CutComOffStart", "t", "TOOLCHANGE_CutComOffEnd",
                       "TOOLCHANGE_CutComOffStart", "u", "TOOLCHANGE_CutComOffEnd",  // given twice: appended
                   }));
  Record r;
  ASSERT_EQ(ReadInto(path, 0, r), 1);
  EXPECT_EQ(Lines(r->Motion.RapidBlock), std::vector<std::u16string>{u"r"});
  EXPECT_EQ(Lines(r->HelixSpiral.BlockYZSpiral), (std::vector<std::u16string>{u"h", u"HELIXSPIRAL_BlockYZSpiralEnd x"}));
  EXPECT_EQ(Lines(r->Setup.Setup1Block), std::vector<std::u16string>{u"s"});
  EXPECT_EQ(Lines(r->ToolChange.CutComOff), (std::vector<std::u16string>{u"t", u"u"}));
}

TEST(DefinitionReader, CommentsInsideBlocksByMode) {
  ScratchDir dir;
  const std::string path = dir.file("comments.spm");
  WriteBytes(path, Current({
                       "// a comment outside blocks, GENERAL_PrefixLetter = X",
                       "//GENERAL_PrefixLetter = Y",
                       "STARTUP_ProgramCodeStart",
                       "G00 X0 // rapid home",
                       "// whole-line remark",
                       "",
                       "G01 X1//",
                       "STARTUP_ProgramCodeEnd",
                   }));
  // The same file is read with mode 0, which keeps comments in macro text, and with mode 1, which
  // cuts them. Outside blocks the mode makes no difference: a comment line sets nothing in either.
  Record editor, posting;
  ASSERT_EQ(ReadInto(path, 0, editor), 1);
  ASSERT_EQ(ReadInto(path, 1, posting), 1);
  EXPECT_EQ(std::u16string(editor->General.PrefixLetter), u"N");
  EXPECT_EQ(std::u16string(posting->General.PrefixLetter), u"N");
  EXPECT_EQ(Lines(editor->StartupProgramCode),
            (std::vector<std::u16string>{u"G00 X0 // rapid home", u"// whole-line remark", u"", u"G01 X1//"}));
  // The cut runs from "//" to the end of the line and leaves what stands before it, including the
  // blank in "G00 X0 ". A whole-line remark becomes an empty line and is not removed, so both
  // modes give four lines.
  EXPECT_EQ(Lines(posting->StartupProgramCode), (std::vector<std::u16string>{u"G00 X0 ", u"", u"", u"G01 X1"}));
}

TEST(DefinitionReader, BlockWithoutEndTakesTheRestOfTheFile) {
  ScratchDir dir;
  const std::string path = dir.file("open.spm");
  WriteBytes(path, Current({"END_ProgramCodeStart", "M30", "GENERAL_PrefixLetter = T"}));
  Record r;
  ASSERT_EQ(ReadInto(path, 0, r), 1);
  // A missing end marker is no error: the read still gives 1. The setting after M30 becomes macro
  // text, so the prefix letter keeps its "N".
  EXPECT_EQ(Lines(r->EndProgramCode), (std::vector<std::u16string>{u"M30", u"GENERAL_PrefixLetter = T"}));
  EXPECT_EQ(std::u16string(r->General.PrefixLetter), u"N");
}

TEST(DefinitionReader, ReadingEmptiesTheListsFirst) {
  ScratchDir dir;
  const std::string path = dir.file("lists.spm");
  WriteBytes(path, Current({"STARTUP_ProgramCodeStart", "new", "STARTUP_ProgramCodeEnd"}));
  Record r;
  AddLine(r->StartupProgramCode, u"old");
  // The file says nothing about this list, so its old line shows whether every read starts from
  // empty lists or only the blocks found in the file are replaced.
  AddLine(r->Cycles.CycleOffCode, u"old");
  ASSERT_EQ(ReadInto(path, 0, r), 1);
  EXPECT_EQ(Lines(r->StartupProgramCode), std::vector<std::u16string>{u"new"});
  EXPECT_EQ(Lines(r->Cycles.CycleOffCode), std::vector<std::u16string>{});
}

TEST(DefinitionReader, LongLines) {
  ScratchDir dir;
  const std::string path = dir.file("long.spm");
  const std::string longValue(2000, 'v');
  const std::string exact(1023, 'e');
  // "GENERAL_AbsCode = " has 18 characters and "GENERAL_MetricCode = " has 21, so the embedded
  // IncCode settings begin exactly at offsets 1023, 4095 and 4096 of their lines. A reader that
  // cut the line at one of those places and took the rest as a new line would set IncCode to X, Y
  // or Z.
  WriteBytes(path, Current({
                       "GENERAL_PrefixLetter = " + longValue,
                       // Their tails must not be read as settings of their own, wherever
                       // a reader might cut a long line.
                       "GENERAL_AbsCode = " + std::string(1023 - 18, 'a') + "GENERAL_IncCode = X",
                       "GENERAL_MetricCode = " + std::string(4095 - 21, 'm') + "GENERAL_IncCode = Y",
                       "GENERAL_MetricCode = " + std::string(4096 - 21, 'm') + "GENERAL_IncCode = Z",
                       "STARTUP_ProgramCodeStart",
                       std::string(1023, 'a') + std::string(1023, 'b') + "c",
                       exact,
                       "STARTUP_ProgramCodeEnd",
                       "GENERAL_InchCode = " + std::string(100000, ' ') + "G70",
                   }));
  Record r;
  ASSERT_EQ(ReadInto(path, 0, r), 1);
  EXPECT_EQ(std::u16string(r->General.PrefixLetter), Wide(std::string(1023, 'v')));
  // "G91" is the value IncCode has when no line sets it, so none of the three tails was read as a
  // setting.
  EXPECT_EQ(std::u16string(r->General.IncCode), u"G91");
  // The value is 1005 letters plus the 19 characters of the tail, 1024 in all. A text value keeps
  // 1023, so the final X is lost.
  EXPECT_EQ(std::u16string(r->General.AbsCode).size(), 1023u);
  EXPECT_EQ(std::u16string(r->General.MetricCode), Wide(std::string(1023, 'm')));
  // Block text is split and not shortened: 2047 characters become pieces of 1023, 1023 and 1. A
  // line of exactly 1023 stays whole and leaves no empty piece behind it.
  EXPECT_EQ(Lines(r->StartupProgramCode),
            (std::vector<std::u16string>{Wide(std::string(1023, 'a')), Wide(std::string(1023, 'b')), u"c",
                                         Wide(exact)}));
  // A line whose value lies beyond what a setting line keeps gives an empty value, nothing worse.
  EXPECT_EQ(std::u16string(r->General.InchCode), u"");
}

TEST(DefinitionReader, MalformedFilesFailCleanly) {
  ScratchDir dir;
  std::string garbage;
  // The multiplier is odd, so every 256 steps run through all byte values, among them NUL, CR and
  // LF. The formula gives the same bytes on each run (13, 252, 235 and so on), so a failure can be
  // repeated.
  for (int i = 0; i < 70000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
  const struct {
    const char* name;
    // A std::string and not a plain pointer, because the "NUL bytes" row has to keep its zero
    // bytes and what follows them.
    std::string bytes;
    int32_t result;
  } cases[] = {
      {"empty", "", -3},
      {"other first line", "Hello\r\nGENERAL_PrefixLetter = T\r\n", -3},
      {"garbage", garbage, -3},
      {"lone CRs", "INFORMATION_Version = 12\rGENERAL_PrefixLetter = T\r", 1},
      {"LF only", "INFORMATION_Version = 12\nSTARTUP_ProgramCodeStart\nM3\nSTARTUP_ProgramCodeEnd\n", 1},
      {"underscore first", "_GENERAL_x\r\nINFORMATION_Version = 12.5\r\n", 1},
      {"NUL bytes", "INFORMATION_Version = 12" + std::string(1, '\0') + " junk\r\nGENERAL_" + std::string(1, '\0'), 1},
      {"block at end of file", "INFORMATION_Version = 12\r\nCYCLES_DeepCodeStart", 1},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("bad.spm");
    WriteBytes(path, c.bytes);
    Record r;
    EXPECT_EQ(ReadInto(path, 0, r), c.result) << c.name;
    // The second read goes into the record the first one has already filled, so it also checks
    // that a used record can be read into again.
    EXPECT_EQ(ReadInto(path, 1, r), c.result) << c.name;
  }
}

// The limit is 12: 11.999 is refused and later versions such as 13.5 are accepted. A version line
// without "=" is no setting, so it ends like a file with no version at all.
TEST(DefinitionReader, VersionDecidesTheResult) {
  const struct {
    const char* versionLine;  // null: no version line
    int32_t result;
  } cases[] = {
      {"INFORMATION_Version = 12.000", 1},
      {"INFORMATION_Version = 13.5", 1},
      {"INFORMATION_Version = 11.999", -3},
      {"INFORMATION_Version", -3},  // INFORMATION needs "="
      {nullptr, -3},
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("version.spm");
    std::vector<std::string> lines = {kHeader};
    if (c.versionLine != nullptr) lines.push_back(c.versionLine);
    WriteBytes(path, CrLf(lines));
    Record r;
    EXPECT_EQ(ReadInto(path, 0, r), c.result) << (c.versionLine ? c.versionLine : "(none)");
  }
}

TEST(DefinitionReader, SectionReadersWithoutALineSource) {
  PostGeneralSection_t general {};
  // A section reader gets the line without its "GENERAL_" prefix but with its line end, which must
  // not become part of the value.
  QlwReadGeneralSection(u"PrefixLetter = Q\r\n", &general);
  EXPECT_EQ(std::u16string(general.PrefixLetter), u"Q");
  double version = 0;
  QlwReadInformationSection(u"Version = 11.5\n", &version);
  EXPECT_EQ(version, 11.5);
  Record r;
  // A block start without a line source reads no block and does no harm.
  EXPECT_EQ(QlwReadStartupSection(u"ProgramCodeStart", 0, nullptr, r->StartupProgramCode), 0);
  // Single-line settings need no line source, so "G73" is stored even though the source is null.
  // The 0 returned is the same as for the block start above and does not mean that nothing was
  // set.
  EXPECT_EQ(QlwReadCyclesSection(u"DrillDwell = G73", 0, nullptr, &r->Cycles), 0);
  EXPECT_EQ(std::u16string(r->Cycles.DrillDwell), u"G73");
  // The text sits in a local array because the function changes it in place. It empties a line
  // that begins with "//" and leaves one with a remark further along as it is.
  char16_t line[] = u"// remark";
  QlwBlankCommentLine(line);
  EXPECT_EQ(std::u16string(line), u"");
  char16_t keep[] = u"G00 // remark";
  QlwBlankCommentLine(keep);
  EXPECT_EQ(std::u16string(keep), u"G00 // remark");
}
