// The definition writer: the exact bytes of the file form, the round trip
// through the reader, and saves that fail without harming the old file.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "definition_util.h"

using namespace deftest;

namespace {

// A sink that keeps what it is given and fails once `limit` bytes are reached.
struct MemorySink {
  std::string bytes;
  // The default is the largest size_t, so a sink accepts everything until a test lowers the limit.
  size_t limit = static_cast<size_t>(-1);

  // QlwWriteSink_t hands its context pointer back here, so the sink must outlive the write. A
  // chunk is taken whole or refused whole, which is why bytes never holds part of one.
  static int Write(void* context, const char* data, size_t count) {
    auto* sink = static_cast<MemorySink*>(context);
    // Reaching the limit exactly still succeeds. With a limit of 100 and 60 bytes held, a chunk of
    // 40 is taken and one of 41 returns -1.
    if (sink->bytes.size() + count > sink->limit) return -1;
    sink->bytes.append(data, count);
    return 0;
  }
};

// Runs the writer without the file system, so a test sees the bytes and the failure kind that the
// path form's return value does not carry.
int WriteToMemory(PostDefinition_t* def, MemorySink* sink, ErrorKind* failure = nullptr) {
  auto stream = std::make_unique<QlwStream_t>();
  QlwStreamInit(stream.get(), QlwWriteSink_t{MemorySink::Write, sink});
  const int rc = QlwWriteDefinitionToStream(def, stream.get());
  // The kind lives in the stream, which is freed on return, so it has to be copied out here.
  if (failure != nullptr) *failure = stream->failure;
  return rc;
}

// Returns the lines without their ends: "a\r\n\r\n" gives "a" and "". A lone CR or LF is no
// separator and stays inside its line. Text after the last pair is not returned, but it fails the
// expectation at the end. Empty input gives no lines and passes.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", from)) {
    lines.push_back(bytes.substr(from, at - from));
    from = at + 2;
  }
  EXPECT_EQ(from, bytes.size()) << "the file must end with a line end";
  return lines;
}

// Finds the first line that begins with the key and its separator. Including " = " in the match
// keeps a key from matching a longer one that starts the same way. A missing key gives "", while a
// setting with an empty value still gives "KEY = ", so the two cases can be told apart.
std::string LineWithKey(const std::string& bytes, const std::string& key) {
  for (const std::string& line : SplitCrLf(bytes)) {
    if (line.rfind(key + " = ", 0) == 0) return line;
  }
  return "";
}

}  // namespace

TEST(DefinitionWriter, DefaultRecordAtVersion12MatchesTheGoldenFile) {
  const std::string golden = ReadBytes(GoldenPath());
  ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath() << " (tests/data/spm/make_golden.py makes it)";
  ScratchDir dir;
  Record r;
  // A record starts at version 0.0, which the writer refuses with -1, so each test that expects a
  // file sets a version first.
  r->Version = 12.0;
  const std::string path = dir.file("default.spm");
  ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
  const std::string written = ReadBytes(path);
  // The sizes must be equal before the next check: std::mismatch is given no end for the golden
  // bytes and would run past them if the written file were longer.
  ASSERT_EQ(written.size(), golden.size());
  EXPECT_TRUE(written == golden) << "first difference at byte "
                                 << std::mismatch(written.begin(), written.end(), golden.begin()).first -
                                        written.begin();
  // Nothing but the saved file is left in the folder.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"default.spm"});
}

TEST(DefinitionWriter, FileFormDetails) {
  Record r;
  r->Version = 12.0;
  MemorySink sink;
  ASSERT_EQ(WriteToMemory(r.get(), &sink), 1);
  const std::vector<std::string> lines = SplitCrLf(sink.bytes);
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[0], "//This file is Brannovale Post-Processor Macro File");
  int banners = 0;
  for (const std::string& line : lines) {
    if (line.rfind("//**", 0) == 0 || line.rfind("//--", 0) == 0) {
      // The length leaves out the CR LF, which SplitCrLf has already removed.
      EXPECT_EQ(line.size(), 256u);
      ++banners;
    }
  }
  // Two banners stand apart from the sections and the rest come in pairs, 34 in all. Adding or
  // removing a banner in the writer changes this sum.
  EXPECT_EQ(banners, 2 + 2 * 16);
  EXPECT_EQ(sink.bytes.find('\n') - 1, sink.bytes.find('\r')) << "every line ends with CR LF";

  // The precision depends on the setting: three decimals for the version, twelve for
  // GENERALMOTION_ScaleFactor, six for the other doubles here. An empty text keeps the blank after
  // the equals sign, so that line ends with a space.
  const struct {
    const char* key;
    const char* line;
  } cases[] = {
      {"INFORMATION_Version", "INFORMATION_Version = 12.000"},
      {"SPINDLE_HighValue", "SPINDLE_HighValue = 10000.000000"},
      {"GENERALMOTION_ScaleFactor", "GENERALMOTION_ScaleFactor = 57.295779513082"},
      {"GENERAL_UseSequencNo", "GENERAL_UseSequencNo = 1"},
      {"GENERAL_UserDefinedDelimiter", "GENERAL_UserDefinedDelimiter = "},
      {"CIRCLE_LimitAngle", "CIRCLE_LimitAngle = 180.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(LineWithKey(sink.bytes, c.key), c.line) << c.key;
  // An empty block still writes both of its marks, with no blank line between them.
  EXPECT_NE(sink.bytes.find("\r\nCYCLES_UDDrill01CodeStart\r\nCYCLES_UDDrill01CodeEnd\r\n"), std::string::npos);
  // The printing sections stay out because this record never read them from a file.
  EXPECT_EQ(sink.bytes.find("3PEXTRUSION"), std::string::npos);
  EXPECT_EQ(sink.bytes.find("ArcPlane"), std::string::npos);
}

// A German locale uses a comma as the decimal mark. Formatting that followed it would write
// 1,500000, and parsing that followed it would stop at the dot and return 1 instead of 1.5.
TEST(DefinitionWriter, NumbersAreWrittenAndReadAsInTheCLocaleWhateverTheProcessLocale) {
  const char* german[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
  const char* chosen = nullptr;
  for (const char* name : german) {
    // A failed setlocale returns null and leaves the locale alone, so skipping below needs no
    // restore.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no German locale installed";
  Record r;
  r->Version = 12.0;
  r->Motion.ScaleFactorX = 1.5;
  ScratchDir dir;
  const std::string path = dir.file("locale.spm");
  const int rc = QlwWriteDefinition(Wide(path).c_str(), r.get());
  Record back;
  const int32_t read = ReadInto(path, 0, back);
  // The locale belongs to the whole process, and a failing ASSERT returns from the test at once.
  // Restoring it before the first check keeps it from leaking into later tests.
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(rc, 1);
  EXPECT_EQ(LineWithKey(ReadBytes(path), "MOTION_ScaleFactorX"), "MOTION_ScaleFactorX = 1.500000");
  EXPECT_EQ(read, 1);
  EXPECT_EQ(back->Motion.ScaleFactorX, 1.5);
}

// The refusal has its own result, -1, while saves that fail for other reasons give 0. It applies
// whether or not the target exists, and no new or temporary file appears in the folder.
TEST(DefinitionWriter, VersionZeroWritesNothingAndLeavesTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.file("old.spm");
  WriteBytes(path, "old content\r\n");
  Record r;  // fresh record: version 0.0
  EXPECT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), -1);
  EXPECT_EQ(ReadBytes(path), "old content\r\n");
  EXPECT_EQ(QlwWriteDefinition(Wide(dir.file("new.spm")).c_str(), r.get()), -1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"old.spm"});
}

// The writer adds a line end only where a stored line lacks one. The first line brings its own and
// gets no second, the empty line becomes a blank line, and the pair inside the third splits it in
// two. Three stored lines therefore come back as four.
TEST(DefinitionWriter, BlockLinesEndOnceAndEmbeddedPairsAreLineEndsOfTheFile) {
  Record r;
  r->Version = 12.0;
  AddLine(r->StartupProgramCode, u"G90 G21\r\n");
  AddLine(r->StartupProgramCode, u"");
  AddLine(r->StartupProgramCode, u"[CIR_PLANE]\r\n[G_CODE]");
  MemorySink sink;
  ASSERT_EQ(WriteToMemory(r.get(), &sink), 1);
  EXPECT_NE(sink.bytes.find("STARTUP_ProgramCodeStart\r\nG90 G21\r\n\r\n[CIR_PLANE]\r\n[G_CODE]\r\n"
                            "STARTUP_ProgramCodeEnd\r\n"),
            std::string::npos);
  EXPECT_EQ(sink.bytes.find("\r\r"), std::string::npos) << "no CR CR LF";
  // Writing leaves the record as it was: a second write is the same file.
  EXPECT_EQ(Lines(r->StartupProgramCode),
            (std::vector<std::u16string>{u"G90 G21\r\n", u"", u"[CIR_PLANE]\r\n[G_CODE]"}));
  MemorySink again;
  ASSERT_EQ(WriteToMemory(r.get(), &again), 1);
  EXPECT_EQ(again.bytes, sink.bytes);

  ScratchDir dir;
  const std::string path = dir.file("lines.spm");
  ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
  Record back;
  ASSERT_EQ(ReadInto(path, 0, back), 1);
  EXPECT_EQ(Lines(back->StartupProgramCode),
            (std::vector<std::u16string>{u"G90 G21", u"", u"[CIR_PLANE]", u"[G_CODE]"}));
}

// A block the editor stores whole, each line followed by CR LF, blank lines
// and a blank last line included, reads back as the lines it was made of.
TEST(DefinitionWriter, ABlockHeldWholeReadsBackAsItsLines) {
  Record r;
  r->Version = 12.0;
  // One stored string with five CR LF pairs makes five lines. The last pair ends a blank line and
  // does not open a sixth.
  AddLine(r->StartupProgramCode, u"%\r\n\r\nO1000\r\nG90 G40\r\n\r\n");
  // A single LF at the end also counts as the line's end: after the round trip it has neither
  // added a blank line nor stayed in the text.
  AddLine(r->EndProgramCode, u"M30\n");
  ScratchDir dir;
  const std::string path = dir.file("whole.spm");
  ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
  Record back;
  ASSERT_EQ(ReadInto(path, 0, back), 1);
  EXPECT_EQ(Lines(back->StartupProgramCode),
            (std::vector<std::u16string>{u"%", u"", u"O1000", u"G90 G40", u""}));
  EXPECT_EQ(Lines(back->EndProgramCode), (std::vector<std::u16string>{u"M30"}));
}

// The file shows the separator's own blank followed by those of the value, so "  N" appears after
// three. The reader strips all of them from an ordinary text, which is why a delimiter of one
// blank comes back empty, but only the separator's blank from a block format.
TEST(DefinitionWriter, TextsKeepLeadingBlanksInTheFileButOnlyBlockFormatsReadThemBack) {
  Record r;
  r->Version = 12.0;
  SetField(r->General.PrefixLetter, u"  N");
  SetField(r->General.UserDefinedDelimiter, u" ");
  SetField(r->Motion.LinearBlock, u"  [NEXT_X]");
  ScratchDir dir;
  const std::string path = dir.file("blanks.spm");
  ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(LineWithKey(bytes, "GENERAL_PrefixLetter"), "GENERAL_PrefixLetter =   N");
  EXPECT_EQ(LineWithKey(bytes, "MOTION_LinearBlock"), "MOTION_LinearBlock =   [NEXT_X]");
  Record back;
  ASSERT_EQ(ReadInto(path, 0, back), 1);
  EXPECT_EQ(std::u16string(back->General.PrefixLetter), u"N");
  EXPECT_EQ(std::u16string(back->General.UserDefinedDelimiter), u"");
  EXPECT_EQ(std::u16string(back->Motion.LinearBlock), u"  [NEXT_X]");
}

// Every written setting and line reads back as it was (values chosen so that
// none meets one of the form's known losses: no leading blanks except in
// block formats, no line ends, doubles of at most six decimals).
TEST(DefinitionWriter, WriteThenReadGivesTheSameRecord) {
  // The fixed seed repeats the same draws on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(20261212);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Draws from U+0020 to U+00FF, leaving out U+007F, so each character fits in one byte and none
  // is a line end. A leading blank becomes x because ordinary texts lose theirs when read.
  auto text = [&](size_t length) {
    std::u16string out;
    while (out.size() < length) {
      const char16_t c = static_cast<char16_t>(pick(0x20, 0xFF));
      if (c == u'\x7f') continue;
      out += c;
    }
    if (!out.empty() && out[0] == u' ') out[0] = u'x';
    return out;
  };

  for (int round = 0; round < 4; ++round) {
    Record r;
    r->Version = 12.0 + round;
    // Walking the setting table reaches each field through its kind and address, so a setting
    // added to the table is tested without a change here.
    for (int32_t i = 0; i < QlwSettingCount(); ++i) {
      QlwSetting_t s {};
      ASSERT_EQ(QlwSettingAt(r.get(), i, &s), 0);
      const std::string section = s.section;
      // INFORMATION holds the version set above. The two printing sections are written only by a
      // record that read them, so random values there would never reach the file and the
      // comparison would fail.
      if (section == "INFORMATION" || section == "3PEXTRUSION" || section == "3PTEMPERATURE") continue;
      switch (s.kind) {
        case QLW_SETTING_TEXT: SetField(static_cast<char16_t*>(s.field), text(pick(0, 1) ? pick(0, 12) : 1023)); break;
        case QLW_SETTING_BLOCK_FORMAT: {
          // The text is drawn before its leading blanks, as first generated.
          const std::u16string body = text(pick(0, 60));
          // The operands of + may be evaluated in either order, so drawing the body in a statement
          // of its own fixes which draw comes first.
          SetField(static_cast<char16_t*>(s.field), std::u16string(pick(0, 3), u' ') + body);
          break;
        }
        case QLW_SETTING_CHAR: {
          // One time in five the field is left empty; otherwise it holds one character followed by
          // its terminator.
          const std::u16string c = pick(0, 4) == 0 ? u"" : text(1);
          static_cast<char16_t*>(s.field)[0] = c.empty() ? 0 : c[0];
          static_cast<char16_t*>(s.field)[1] = 0;
          break;
        }
        case QLW_SETTING_INT:
          // Counts of decimal places read back kept to the 15 a double shows.
          *static_cast<int32_t*>(s.field) = std::string_view(s.key).find("DecimalPlaces") != std::string_view::npos
                                                ? pick(0, 15)
                                                : pick(INT32_MIN, INT32_MAX);
          break;
        case QLW_SETTING_DOUBLE: {
          // The fraction is drawn from 100000 upwards, so it has six digits without padding: -42
          // and 123456 give "-42.123456". At most eleven significant digits are used, within what
          // a double keeps, so writing six decimals and reading them gives the same double.
          const std::string digits = std::to_string(pick(-99999, 99999)) + "." + std::to_string(pick(100000, 999999));
          double value = 0;
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
          *static_cast<double*>(s.field) = value;
          break;
        }
        case QLW_SETTING_LINES: {
          // For this kind the field is the address of the list pointer inside the record, hence
          // the extra dereference.
          auto* list = *static_cast<PostLineList**>(s.field);
          // About a quarter of the lists get 26 to 40 lines, the others at most three, so both
          // empty and long blocks occur.
          for (int n = pick(0, 3) == 0 ? pick(26, 40) : pick(0, 3); n > 0; --n) {
            // About one line in six looks like a comment of the file form; inside a block it must
            // survive as ordinary text.
            AddLine(list, pick(0, 5) == 0 ? u"// remark kept by the editor" : text(pick(0, 80)));
          }
          break;
        }
      }
    }

    ScratchDir dir;
    const std::string path = dir.file("random.spm");
    ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
    Record back;
    ASSERT_EQ(ReadInto(path, 0, back), 1);

    // Lists compare line by line; everything else byte by byte, the list
    // pointers set aside.
    std::vector<unsigned char> a(sizeof(PostDefinition_t)), b(sizeof(PostDefinition_t));
    // The comparison covers the raw record, including what lies behind a text's terminator, so a
    // reader that left stray characters there would fail too.
    std::memcpy(a.data(), r.get(), a.size());
    std::memcpy(b.data(), back.get(), b.size());
    for (int32_t i = 0; i < QlwSettingCount(); ++i) {
      QlwSetting_t s {}, t {};
      ASSERT_EQ(QlwSettingAt(r.get(), i, &s), 0);
      ASSERT_EQ(QlwSettingAt(back.get(), i, &t), 0);
      if (s.kind != QLW_SETTING_LINES) continue;
      EXPECT_EQ(Lines(*static_cast<PostLineList**>(s.field)), Lines(*static_cast<PostLineList**>(t.field)))
          << s.section << "_" << s.key;
      // Each record owns its own lists, so the pointers differ even when the lines agree. Both
      // records have the same layout, so one offset serves to blank the pointer in both copies.
      const size_t offset = static_cast<size_t>(static_cast<char*>(s.field) - reinterpret_cast<char*>(r.get()));
      std::memset(a.data() + offset, 0, sizeof(PostLineList*));
      std::memset(b.data() + offset, 0, sizeof(PostLineList*));
    }
    EXPECT_TRUE(a == b) << "round " << round << ": settings differ from byte "
                        << std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
  }
}

TEST(DefinitionWriter, PrintingSectionsReadFromAFileAreWrittenBack) {
  ScratchDir dir;
  const std::string path = dir.file("printer.spm");
  const char* kHeaderLine = "//This file is Brannovale Post-Processor Macro File";
  WriteBytes(path, CrLf({kHeaderLine, "INFORMATION_Version = 12.000", "3PEXTRUSION_Code = A",
                         "3PEXTRUSION_Block =  A[EXTRUSION]", "3PTEMPERATURE_BedWaitToBeReachedCode = M190 R",
                         "3PTEMPERATURE_NumOfDecimalPlaces = 1"}));
  Record r;
  ASSERT_EQ(ReadInto(path, 1, r), 1);
  // Reading a printing setting raises this flag, and the flag, not the contents, decides whether
  // the writer adds the two sections.
  EXPECT_EQ(r->PrintingSectionsRead, 1);
  ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(LineWithKey(bytes, "3PEXTRUSION_Code"), "3PEXTRUSION_Code = A");
  // The file read above has no such line, so this value is the default, written out with the rest
  // of its section.
  EXPECT_EQ(LineWithKey(bytes, "3PTEMPERATURE_ExtruderSetCode"), "3PTEMPERATURE_ExtruderSetCode = M104");
  EXPECT_LT(bytes.find("CUTMOTIONEND_CutMotionCodeEnd"), bytes.find("3PEXTRUSION_Code"));

  Record back;
  ASSERT_EQ(ReadInto(path, 1, back), 1);
  EXPECT_EQ(std::u16string(back->Extrusion.Code), u"A");
  // Of the two blanks after the equals sign in the file, the first belongs to the separator and
  // the second to the value.
  EXPECT_EQ(std::u16string(back->Extrusion.Block), u" A[EXTRUSION]");
  EXPECT_EQ(std::u16string(back->Temperature.BedWaitToBeReachedCode), u"M190 R");
  EXPECT_EQ(back->Temperature.NumOfDecimalPlaces, 1);

  // A file with only one of the two sections gets both back.
  for (const char* line : {"3PEXTRUSION_NumOfDecimalPlaces = 3", "3PTEMPERATURE_SetBlock = M104 S[TEMP]"}) {
    WriteBytes(path, CrLf({kHeaderLine, "INFORMATION_Version = 12.000", line}));
    Record one;
    ASSERT_EQ(ReadInto(path, 1, one), 1);
    ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), one.get()), 1);
    const std::string again = ReadBytes(path);
    // The other settings of both sections must appear with their defaults, whichever section the
    // single line came from.
    EXPECT_NE(again.find("\r\n3PEXTRUSION_Code = E\r\n"), std::string::npos) << line;
    EXPECT_NE(again.find("\r\n3PTEMPERATURE_ExtruderSetCode = M104\r\n"), std::string::npos) << line;
    EXPECT_NE(again.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line;
  }

  // A record that never read them writes neither, whatever they hold.
  Record plain;
  plain->Version = 12.0;
  // The value differs from the default, so it would show if the writer went by content instead of
  // the flag.
  SetField(plain->Extrusion.Code, u"B");
  MemorySink sink;
  ASSERT_EQ(WriteToMemory(plain.get(), &sink), 1);
  EXPECT_EQ(sink.bytes.find("3P"), std::string::npos);
}

TEST(DefinitionWriter, ACharacterBeyondOneByteRefusesTheSave) {
  ScratchDir dir;
  const std::string path = dir.file("keep.spm");
  WriteBytes(path, "old content\r\n");
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*spoil)(PostDefinition_t*);
  };
  const Case cases[] = {
      {"text", [](PostDefinition_t* d) { SetField(d->Misc.CoolantOn, u"M08 \u20ac"); }},
      {"character", [](PostDefinition_t* d) { d->General.XRegister[0] = u'\u0416'; }},
      {"block line", [](PostDefinition_t* d) { AddLine(d->Cycles.CycleOffCode, u"G80 (\u2013)"); }},
  };
  for (const Case& c : cases) {
    Record r;
    r->Version = 12.0;
    // This character must not cause a refusal, which leaves the spoiled field as the only reason
    // for the result 0.
    SetField(r->General.PrefixLetter, u"\u00c4");  // U+00C4 fits in one byte
    c.spoil(r.get());
    EXPECT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 0) << c.what;
    EXPECT_EQ(ReadBytes(path), "old content\r\n") << c.what;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.spm"}) << c.what;
    MemorySink sink;
    ErrorKind failure = 0;
    // The path form gives 0 for this as for a failed write; the stream's failure kind tells a
    // character that cannot be stored from a sink that gave up.
    EXPECT_EQ(WriteToMemory(r.get(), &sink, &failure), 0);
    EXPECT_EQ(failure, ERR_BAD_ARG);
  }
  Record latin;
  latin->Version = 12.0;
  SetField(latin->General.PrefixLetter, u"\u00c4\u00ff");
  MemorySink sink;
  ASSERT_EQ(WriteToMemory(latin.get(), &sink), 1);
  // Characters from U+0080 to U+00FF become the single byte of the same value. UTF-8 would need
  // two bytes for each of these.
  EXPECT_EQ(LineWithKey(sink.bytes, "GENERAL_PrefixLetter"), "GENERAL_PrefixLetter = \xc4\xff");
}

TEST(DefinitionWriter, AFailingStreamGivesResultZero) {
  Record r;
  r->Version = 12.0;
  // Each limit has to stay below the size of the default file, or the write would succeed. They
  // stop it at the very first chunk, early on, and further into the file.
  for (size_t limit : {size_t{0}, size_t{100}, size_t{8192}, size_t{8193}, size_t{18000}}) {
    MemorySink sink;
    sink.limit = limit;
    ErrorKind failure = 0;
    EXPECT_EQ(WriteToMemory(r.get(), &sink, &failure), 0) << limit;
    EXPECT_EQ(failure, ERR_WRITE);
  }
}

// The version is valid, so the 0 comes from the path: a folder that does not exist, a folder in
// place of a file, an empty path and a null one. None may leave anything behind.
TEST(DefinitionWriter, SaveThatCannotCreateItsFileGivesZero) {
  ScratchDir dir;
  Record r;
  r->Version = 12.0;
  EXPECT_EQ(QlwWriteDefinition(Wide(dir.file("missing/x.spm")).c_str(), r.get()), 0);
  EXPECT_EQ(QlwWriteDefinition(Wide(dir.path()).c_str(), r.get()), 0);  // a folder
  EXPECT_EQ(QlwWriteDefinition(u"", r.get()), 0);
  EXPECT_EQ(QlwWriteDefinition(nullptr, r.get()), 0);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(DefinitionWriter, SaveIntoAReadOnlyFolderLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  ScratchDir dir;
  const std::string path = dir.file("locked.spm");
  WriteBytes(path, "old content\r\n");
  // Mode 0555 forbids new entries in the folder. A save needs one for its new file, so it fails
  // before the old file is touched.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  Record r;
  r->Version = 12.0;
  // This is an EXPECT so that the mode is put back even on failure; an ASSERT would leave the test
  // with the folder still read-only.
  EXPECT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 0);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadBytes(path), "old content\r\n");
}

// A full disk, made real by a file-size limit in a child process: the save
// fails part way, and the old file and the folder stay as they were.
TEST(DefinitionWriter, SaveOnAFullDiskLeavesTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.file("full.spm");
  WriteBytes(path, "old content\r\n");
  ::chmod(path.c_str(), 0640);
  // The limit binds a whole process, and an ordinary user cannot raise a lowered hard limit again,
  // so it is set in a child that then ends.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process at the limit. Ignored, it lets the write fail with
    // an error that the writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The banners alone take 34 times 256 bytes, 8704, so 4000 is sure to cut the file short.
    rlimit limit {4000, 4000};
    // The child reports only through its exit status, with 3 and 4 for a failed setup and 1 for a
    // save that did not give 0. Using _exit keeps it from running the parent's exit handlers or
    // flushing copied output twice.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    PostDefinition_t* def = nullptr;
    if (QlwCreateDefinition(&def) != 0) ::_exit(4);
    QlwSetDefaults(def);
    def->Version = 12.0;
    const int rc = QlwWriteDefinition(Wide(path).c_str(), def);
    QlwDestroyDefinition(&def);
    ::_exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so this must hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report its failure";
  EXPECT_EQ(ReadBytes(path), "old content\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"full.spm"});

  // Without the limit the same save succeeds and keeps the file's permissions.
  Record r;
  r->Version = 12.0;
  ASSERT_EQ(QlwWriteDefinition(Wide(path).c_str(), r.get()), 1);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The save puts a new file in place of the old one, so the writer has to carry the mode 0640
  // over itself.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadBytes(path), ReadBytes(GoldenPath()));
}

TEST(DefinitionWriter, SavingThroughASymbolicLinkReplacesTheFileItNames) {
  ScratchDir dir;
  const std::string real = dir.file("real.spm");
  WriteBytes(real, "old\r\n");
  // The target is relative and resolves from the link's own folder, so the working directory does
  // not matter.
  ASSERT_EQ(::symlink("real.spm", dir.file("link.spm").c_str()), 0);
  Record r;
  r->Version = 12.0;
  ASSERT_EQ(QlwWriteDefinition(Wide(dir.file("link.spm")).c_str(), r.get()), 1);
  struct stat info {};
  // lstat looks at the link itself. A rename onto the link's path would have left a regular file
  // here and the old content in real.spm.
  ASSERT_EQ(::lstat(dir.file("link.spm").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadBytes(real), ReadBytes(GoldenPath()));
}

// Saving a definition respects the file's own write protection: a file the
// user may not write stays as it is and the save reports 0, although the save
// goes through a new file renamed over the old one.
using namespace deftest;

namespace {

// Serves as both user and group id. The calls take plain numbers, so no account with this id has
// to exist.
constexpr uid_t kNobody = 65534;

// Runs the save as a user whom permissions bind: the process itself, or a
// child that gave up the superuser's rights. Returns the save's result.
int SaveAsOrdinaryUser(const std::string& path) {
  if (::geteuid() != 0) {
    Record r;
    r->Version = 12.0;
    return QlwWriteDefinition(Wide(path).c_str(), r.get());
  }
  const pid_t child = ::fork();
  if (child < 0) return -100;
  if (child == 0) {
    // The group has to change first: after setuid the process no longer has the right to change
    // it.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    PostDefinition_t* def = nullptr;
    if (QlwCreateDefinition(&def) != 0) ::_exit(101);
    QlwSetDefaults(def);
    def->Version = 12.0;
    const int rc = QlwWriteDefinition(Wide(path).c_str(), def);
    QlwDestroyDefinition(&def);
    ::_exit(rc + 10);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -101;
  // An exit status holds only 0 to 255, so the child adds 10 and this takes it off again: a result
  // of -1 travels as 9 and 1 as 11.
  return WEXITSTATUS(status) - 10;
}

}  // namespace

TEST(DefinitionWriter, AWriteProtectedFileIsNotReplaced) {
  ScratchDir dir;
  const std::string path = dir.file("protected.spm");
  WriteBytes(path, "old content\r\n");
  if (::geteuid() == 0) {
    // The folder is the user's to write in; only the file is protected.
    ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    // The child must own the file, so that the mode alone decides: 0444 denies the owner writing,
    // and 0644 later allows it.
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

  // A rename needs write permission on the folder only, so the system itself would let it replace
  // this file. The 0 shows that the writer checks the file's own permission.
  EXPECT_EQ(SaveAsOrdinaryUser(path), 0);
  EXPECT_EQ(ReadBytes(path), "old content\r\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"protected.spm"});

  // Once the protection is lifted the same save goes through.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(SaveAsOrdinaryUser(path), 1);
  EXPECT_EQ(ReadBytes(path), ReadBytes(GoldenPath()));
}
