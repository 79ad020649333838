// Block emission and expansion: sequence numbers, modal suppression, the
// delimiter, unknown names, self-referring values and expressions.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "post/internal/PostEmit.h"
#include "post/PostMove.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

class PostingEmit : public PostingFixture {
 protected:
  void OpenWith(const std::function<void(PostDefinition_t*)>& build) {
    ASSERT_EQ(Open(WriteDefinition(build)), 0);
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    if (out_ != nullptr) std::fclose(out_);
    PostingFixture::TearDown();
  }
  // Emits a template; returns the line written, or "-" when none was.
  std::string Emit(const char16_t* text, int kind) {
    std::fflush(out_);
    long before = std::ftell(out_);
    char16_t line[POST_LINE_SIZE] = {};
    UStrCopyBounded(line, POST_LINE_SIZE, text);
    int written = PostEmitBlock(line, session_.Definition, kind, &session_.Variables, out_, nullptr);
    std::fflush(out_);
    long after = std::ftell(out_);
    if (!written) {
      EXPECT_EQ(before, after);
      return "-";
    }
    std::string s(static_cast<size_t>(after - before), '\0');
    std::fseek(out_, before, SEEK_SET);
    size_t n = std::fread(s.data(), 1, s.size(), out_);
    s.resize(n);
    std::fseek(out_, 0, SEEK_END);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  FILE* out_ = nullptr;
};

void NumberedTens(PostDefinition_t* d) {
  d->General.UseSequencNo = 1;
  d->General.Increment = 10;
  d->General.SequenceStartNo = 10;
  d->General.Delimiter = 1;
  quenlow_examples::SetChar(d->General.EndBlockCharacter, u";");
}

// NumberedTens without the sequence numbers and the end-of-block text: a
// line ends where its template does.
void BareLines(PostDefinition_t* d) {
  NumberedTens(d);
  d->General.UseSequencNo = 0;
  quenlow_examples::SetChar(d->General.EndBlockCharacter, u"");
}

TEST_F(PostingEmit, NumberedBlockWithEndOfBlock) {
  OpenWith(NumberedTens);
  EXPECT_EQ(Emit(u"G01 X1. Y2.", POST_BLOCK_SEQ_EOB), "N10 G01 X1. Y2.;");
  EXPECT_EQ(Emit(u"G01 X3.", POST_BLOCK_SEQ_EOB), "N20 G01 X3.;");
  EXPECT_EQ(Emit(u"M30", POST_BLOCK_EOB), "M30;");
  EXPECT_EQ(Emit(u"%", POST_BLOCK_PLAIN), "%");
  EXPECT_EQ(Emit(u"M01", POST_BLOCK_SEQ), "N30 M01");
}

TEST_F(PostingEmit, RepeatedLineIsSuppressedAndItsNumberGivenBack) {
  OpenWith(NumberedTens);
  EXPECT_EQ(Emit(u"G01 X5.", POST_BLOCK_SEQ), "N10 G01 X5.");
  // The same text gets the same number: the line repeats and is dropped.
  EXPECT_EQ(Emit(u"[SEQ_PRECHAR]10 G01 X5.", POST_BLOCK_PLAIN), "-");
  EXPECT_EQ(Emit(u"G01 X6.", POST_BLOCK_SEQ), "N20 G01 X6.");
  EXPECT_EQ(Emit(u"G01 X6.", POST_BLOCK_SEQ), "N30 G01 X6.");  // the number differs, so the line does
}

TEST_F(PostingEmit, SequenceOnlyLinesAreDropped) {
  OpenWith(NumberedTens);
  TabSetText(Var(TABSLOT_COMMENT), u"");
  EXPECT_EQ(Emit(u"[COMMENT]", POST_BLOCK_SEQ), "-");
  EXPECT_EQ(Emit(u"A", POST_BLOCK_SEQ), "N10 A");
}

TEST_F(PostingEmit, UnknownNameStaysAndCountsAnError) {
  OpenWith(NumberedTens);
  EXPECT_EQ(Emit(u"G01 [NOPE] X1.", POST_BLOCK_PLAIN), "G01[NOPE] X1.");
  EXPECT_EQ(Errors(), 1);
}

// The control's own bracket syntax passes through the emission, which expands
// a block twice (once more for its number), without counting errors; names
// inside it are expanded, and a misspelt name next to it still counts.
TEST_F(PostingEmit, ControlBracketsStayAndTheNamesInsideAreExpanded) {
  OpenWith(NumberedTens);
  TabSetText(Var(TABSLOT_HELIX_NUM_REV), u"2.3");
  EXPECT_EQ(Emit(u"G03 P[FUP[[HELIX_NUM_REV]]]", POST_BLOCK_SEQ), "N10 G03 P[FUP[2.3]]");
  EXPECT_EQ(Emit(u"#1=[#2+1] [1.5]", POST_BLOCK_PLAIN), "#1=[#2+1] [1.5]");
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Emit(u"P[FUP[[HELIX_NUM_RE]]]", POST_BLOCK_PLAIN), "P[FUP[[HELIX_NUM_RE]]]");
  EXPECT_EQ(Errors(), 1);
}

TEST_F(PostingEmit, DelimiterRules) {
  OpenWith(NumberedTens);
  // Before "[EOB]", at the start and at the end the delimiter writes nothing.
  EXPECT_EQ(Emit(u"X1.[DELIMITER][EOB]", POST_BLOCK_PLAIN), "X1.;");
  EXPECT_EQ(Emit(u"[DELIMITER]X2.[DELIMITER]", POST_BLOCK_PLAIN), "X2.");
  EXPECT_EQ(Emit(u"X3.[DELIMITER]Y4.", POST_BLOCK_PLAIN), "X3. Y4.");
}

// The end-of-block name right after a delimiter drops it, a text that only
// begins like that name does not; a line that is the end-of-block text and
// nothing else is no line, one that only begins with it is.
TEST_F(PostingEmit, EndOfBlockTextAndNameAreToldApartFromTextsThatBeginLikeThem) {
  OpenWith(NumberedTens);
  EXPECT_EQ(Emit(u"X1.[DELIMITER][EOB]X", POST_BLOCK_PLAIN), "X1. ;X");
  EXPECT_EQ(Emit(u"X2.[DELIMITER][EXT", POST_BLOCK_PLAIN), "X2. [EXT");
  EXPECT_EQ(Emit(u"X3.[DELIMITER][", POST_BLOCK_PLAIN), "X3. [");
  EXPECT_EQ(Emit(u"[EOB]", POST_BLOCK_PLAIN), "-");
  EXPECT_EQ(Emit(u";;", POST_BLOCK_PLAIN), ";;");
  EXPECT_EQ(Emit(u"M30", POST_BLOCK_EOB), "M30;");
}

TEST_F(PostingEmit, ModalCoordinateAndCodeAreLeftOut) {
  OpenWith(NumberedTens);
  const char16_t* block = u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y]";
  PostSetCoordinate(Var(TABSLOT_NEXT_X), 1.5, session_.Definition);
  PostSetCoordinate(Var(TABSLOT_NEXT_Y), 2.0, session_.Definition);
  Var(TABSLOT_NEXT_X)->Info = TAB_INFO_DUE;
  Var(TABSLOT_NEXT_Y)->Info = TAB_INFO_DUE;
  EXPECT_EQ(Emit(block, POST_BLOCK_SEQ_EOB), "N10 G01 X1.5 Y2.;");
  // X written, Y changed: only Y, and no second G01.
  PostSetCoordinate(Var(TABSLOT_NEXT_Y), 3.0, session_.Definition);
  Var(TABSLOT_NEXT_Y)->Info = TAB_INFO_DUE;
  EXPECT_EQ(Emit(block, POST_BLOCK_SEQ_EOB), "N20 Y3.;");
  // The non-modal variable always writes its value, without the register.
  EXPECT_EQ(Emit(u"A[NEXT_NONMDL_X]", POST_BLOCK_PLAIN), "A0.0");
}

TEST_F(PostingEmit, BlockEndingInItsMotionCodeIsCutAndTheCodeWrittenAgain) {
  OpenWith(BareLines);
  const char16_t* block = u"[G_CODE][DELIMITER][NEXT_X]";
  Var(TABSLOT_NEXT_X)->Info = TAB_INFO_WRITTEN;
  EXPECT_EQ(Emit(block, POST_BLOCK_EOB), "-");
  PostSetCoordinate(Var(TABSLOT_NEXT_X), 4.0, session_.Definition);
  Var(TABSLOT_NEXT_X)->Info = TAB_INFO_DUE;
  EXPECT_EQ(Emit(block, POST_BLOCK_EOB), "G01 X4.");
}

// The motion code written last is cut from the end of a block whatever
// wrote it: a text of the letters a line ends with, or a number formatted
// into it from outside (which keeps its length as a number does), and
// nothing is cut when the line ends otherwise.
TEST_F(PostingEmit, WhatEndsABlockAsTheCodeWrittenLastIsCutHoweverItWasWritten) {
  OpenWith(BareLines);
  const char16_t* block = u"[PARTNAME] [COMMENT]";
  struct Case {
    const char16_t* comment;
    bool numberWrittenLast;  // else the text "1.5"
    const char* line;
  } cases[] = {{u"X1.5", true, "P0 X"}, {u"X1.5", false, "P1 X"}, {u"X1.50", true, "P2 X1.50"},
               {u"X21.5", false, "P3 X2"}, {u"1.5", true, "P4 "}, {u"X1.", true, "P5 X1."}};
  char16_t part[] = u"P0";
  for (const Case& c : cases) {
    // A line of its own: a line that repeats the one before is not written.
    TabSetText(Var(TABSLOT_PARTNAME), part);
    ++part[1];
    TabSetText(Var(TABSLOT_COMMENT), c.comment);
    if (c.numberWrittenLast) {
      PostSetCoordinate(Var(TABSLOT_BEF_GCODE), 1.5, session_.Definition);
      ASSERT_EQ(std::u16string(Var(TABSLOT_BEF_GCODE)->ValueText), u"1.5");
    } else {
      TabSetText(Var(TABSLOT_BEF_GCODE), u"1.5");
    }
    EXPECT_EQ(Emit(block, POST_BLOCK_EOB), c.line) << c.line;
  }
}

TEST_F(PostingEmit, LeadingZerosRemovedWhenTheDefinitionSaysSo) {
  OpenWith([](PostDefinition_t* d) { d->General.XYZShowLeadingZeros = 0; });
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"0.500", u".500"}, {u"-0.5", u"-.5"}, {u"+0.5", u"+.5"}, {u"0.", u"0"},
               {u"10.5", u"10.5"},  {u"0", u"0"},      {u"G01", u"G01"}};
  for (const Case& c : cases) {
    char16_t v[32] = {};
    UStrCopyBounded(v, 32, c.in);
    PostStripLeadingZero(session_.Definition, v);
    EXPECT_EQ(std::u16string(v), std::u16string(c.out));
  }
  PostSetCoordinate(Var(TABSLOT_NEXT_X), 0.5, session_.Definition);
  Var(TABSLOT_NEXT_X)->Info = TAB_INFO_DUE;
  EXPECT_EQ(Emit(u"[NEXT_X]", POST_BLOCK_PLAIN), "X.5");
}

TEST_F(PostingEmit, SelfReferringValueStopsAndCountsAnError) {
  OpenWith([](PostDefinition_t* d) { d->General.UseSequencNo = 0; });
  TabSetText(Var(TABSLOT_COMMENT), u"A[COMMENT]");
  std::string line = Emit(u"[COMMENT]", POST_BLOCK_PLAIN);
  EXPECT_GE(Errors(), 1);
  EXPECT_LT(line.size(), size_t(POST_LINE_SIZE));
  // Two values naming each other.
  TabSetText(Var(TABSLOT_PARTNAME), u"[MOP_NAME]");
  TabSetText(Var(TABSLOT_MOP_NAME), u"[PARTNAME]");
  const int before = Errors();
  Emit(u"P [PARTNAME]", POST_BLOCK_PLAIN);
  EXPECT_EQ(Errors(), before + 1);
}

TEST_F(PostingEmit, ExpressionsAreEvaluatedInDoublePrecision) {
  OpenWith([](PostDefinition_t* d) { d->General.UseSequencNo = 0; });
  EXPECT_EQ(Emit(u"Z E{1234.5678+1E}", POST_BLOCK_PLAIN), "Z 1235.5678");
  EXPECT_EQ(PostSessionGetRunResult(), 0);
  EXPECT_EQ(Emit(u"Z E{1/0E}", POST_BLOCK_PLAIN), "Z 0.000000");
  EXPECT_EQ(PostSessionGetRunResult(), -1);
  EXPECT_EQ(Errors(), 1);
}

TEST_F(PostingEmit, SequenceNumbersPadAndWrap) {
  OpenWith([](PostDefinition_t* d) {
    d->General.Increment = 10;
    d->General.SequenceStartNo = 10;
    d->General.ShowLeadingZeros = 1;
    d->General.LeadingZerosNumOfDigit = 3;
  });
  TabEntry_t* seq = Var(TABSLOT_SEQNUM);
  EXPECT_EQ(std::u16string(seq->ValueText), u"010");  // the session starts with one advance
  TabSetLong(seq, 990);
  EXPECT_EQ(PostSeqAdvance(session_.Definition), 10);  // 1000 wraps to 0, then the start number
  EXPECT_EQ(std::u16string(seq->ValueText), u"010");
  TabSetLong(seq, 20);
  EXPECT_EQ(PostSeqStepBack(session_.Definition), 10);
  EXPECT_EQ(PostSeqStepBack(session_.Definition), 10);  // never below the start number
}

TEST_F(PostingEmit, CoolantInsertionPointTakesAPendingCode) {
  OpenWith([](PostDefinition_t* d) { d->General.UseSequencNo = 0; });
  TabSetText(Var(TABSLOT_CLNT_CODE), u"M08");
  TabSetInt(Var(TABSLOT_COOLANT_MODE), 3);
  EXPECT_EQ(Emit(u"M06 T1[COOLANT_CODE_INSERT]", POST_BLOCK_PLAIN), "M06 T1 M08");
  EXPECT_EQ(Var(TABSLOT_COOLANT_MODE)->IntValue, 0);
  EXPECT_EQ(Emit(u"M06 T2[COOLANT_CODE_INSERT]", POST_BLOCK_PLAIN), "M06 T2");
}

TEST_F(PostingEmit, TemplateLongerThanALineIsRefused) {
  OpenWith([](PostDefinition_t* d) { d->General.UseSequencNo = 0; });
  std::u16string big(POST_LINE_SIZE + 10, u'A');
  EXPECT_EQ(PostEmitText(big.c_str(), session_.Definition, POST_BLOCK_PLAIN, &session_.Variables, out_, nullptr), 0);
  EXPECT_EQ(Errors(), 1);
  // A value that would grow the line past its buffer stays unexpanded.
  std::u16string longValue(1500, u'B');
  TabSetText(Var(TABSLOT_COMMENT), longValue.c_str());
  std::string line = Emit(u"[COMMENT][COMMENT]", POST_BLOCK_PLAIN);
  EXPECT_LT(line.size(), size_t(POST_LINE_SIZE));
  EXPECT_EQ(Errors(), 2);
}

// A text field emitted block after block writes what the text itself writes,
// while the field keeps its text, changes it for one of the same length, a
// shorter, a longer or an empty one, and while two fields take turns; a
// field too long for a line is refused the same way.
TEST_F(PostingEmit, FieldTextWritesWhatTheTextWritesAsTheFieldChanges) {
  const std::u16string tooLong(POST_LINE_SIZE + 4, u'A');
  const std::vector<std::u16string> contents = {
      u"G01 [NEXT_X]", u"G01 [NEXT_X]", u"G02 [NEXT_X]", u"G01 [NEXT_X]", u"G0", u"", u"G01 [NEXT_X] ;",
      u"[NEXT_X]",     u"G01 [NEXT_X] [NEXT_Y] [NEXT_Z] F[FEEDRATE]",     tooLong, u"G01 [NEXT_X]"};
  // Each content in turn in the first field; every third step the second
  // field, a short one, in between.
  auto run = [&](bool field) {
    OpenWith(NumberedTens);
    std::vector<char16_t> first(POST_LINE_SIZE + 8, 0);
    char16_t second[12] = {};
    UStrCopyBounded(second, std::size(second), u"M3 [NEXT_Y]");
    for (size_t i = 0; i < contents.size(); ++i) {
      PostSetCoordinate(Var(TABSLOT_NEXT_X), 0.5 * static_cast<double>(i), session_.Definition);
      PostSetCoordinate(Var(TABSLOT_NEXT_Y), -1.25 * static_cast<double>(i), session_.Definition);
      Var(TABSLOT_NEXT_X)->Info = TAB_INFO_DUE;
      Var(TABSLOT_NEXT_Y)->Info = TAB_INFO_DUE;
      std::fill(first.begin(), first.end(), u'\0');
      std::copy(contents[i].begin(), contents[i].end(), first.begin());
      for (const char16_t* text : {static_cast<const char16_t*>(first.data()), static_cast<const char16_t*>(second)}) {
        if (text == second && i % 3 != 0) continue;
        const size_t capacity = text == second ? std::size(second) : first.size();
        if (field) {
          PostEmitFieldText(text, capacity, session_.Definition, POST_BLOCK_SEQ_EOB, &session_.Variables, out_,
                            nullptr);
        } else {
          PostEmitText(text, session_.Definition, POST_BLOCK_SEQ_EOB, &session_.Variables, out_, nullptr);
        }
      }
    }
    std::fflush(out_);
    std::rewind(out_);
    std::string written;
    for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) written.push_back(static_cast<char>(c));
    const int errors = Errors();
    std::fclose(out_);
    out_ = nullptr;
    ResetSession();
    return std::make_pair(written, errors);
  };
  const auto byText = run(false);
  const auto byField = run(true);
  EXPECT_EQ(byField.first, byText.first);
  EXPECT_EQ(byField.second, byText.second);
  // The judge itself: blocks were written and the long one refused.
  EXPECT_EQ(byText.first.substr(0, 24), "N10 G01 X0.;\nN20 M3 Y0.;") << byText.first;
  EXPECT_EQ(byText.second, 1);
}

// A field the emitter knows already, given without a definition, writes
// nothing, as a new field does.
TEST_F(PostingEmit, FieldTextWithoutADefinitionWritesNothing) {
  OpenWith(NumberedTens);
  std::vector<char16_t> field(POST_LINE_SIZE + 8, 0);
  UStrCopyBounded(field.data(), field.size(), u"G01 [NEXT_X]");
  PostSetCoordinate(Var(TABSLOT_NEXT_X), 1.5, session_.Definition);
  Var(TABSLOT_NEXT_X)->Info = TAB_INFO_DUE;
  EXPECT_EQ(PostEmitFieldText(field.data(), field.size(), session_.Definition, POST_BLOCK_SEQ_EOB, &session_.Variables,
                              out_, nullptr),
            1);
  Var(TABSLOT_NEXT_X)->Info = TAB_INFO_DUE;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(PostEmitFieldText(field.data(), field.size(), nullptr, POST_BLOCK_SEQ_EOB, &session_.Variables, out_,
                                nullptr),
              0);
  }
  std::fflush(out_);
  std::rewind(out_);
  std::string written;
  for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) written.push_back(static_cast<char>(c));
  EXPECT_EQ(written, "N10 G01 X1.5;\n");
}

// The same field holding texts with different names, each met twice in a
// row (the second time the field is known): a motion text takes the due feed
// block with it, another text does not, through the field as through the text.
TEST_F(PostingEmit, FieldTextTakesTheDueBlocksOfItsOwnNames) {
  const std::vector<std::u16string> contents = {u"M05", u"M05", u"G01 [NEXT_X]", u"G01 [NEXT_X]", u"M05", u"M05",
                                                u"G01 [NEXT_X] F[FEEDRATE]", u"G01 [NEXT_X] F[FEEDRATE]", u"G01 [NEXT_X]",
                                                u"G01 [NEXT_X]"};
  auto run = [&](bool field) {
    OpenWith(NumberedTens);
    std::vector<char16_t> line(POST_LINE_SIZE + 8, 0);
    for (size_t i = 0; i < contents.size(); ++i) {
      PostSetCoordinate(Var(TABSLOT_NEXT_X), 0.5 * static_cast<double>(i), session_.Definition);
      Var(TABSLOT_NEXT_X)->Info = TAB_INFO_DUE;
      TabSetText(Var(TABSLOT_FEEDRATE_BLK), u"F100.");
      Var(TABSLOT_FEEDRATE_BLK)->Info = TAB_INFO_DUE;
      std::fill(line.begin(), line.end(), u'\0');
      std::copy(contents[i].begin(), contents[i].end(), line.begin());
      if (field) {
        PostEmitFieldText(line.data(), line.size(), session_.Definition, POST_BLOCK_SEQ_EOB, &session_.Variables,
                          out_, nullptr);
      } else {
        PostEmitText(line.data(), session_.Definition, POST_BLOCK_SEQ_EOB, &session_.Variables, out_, nullptr);
      }
    }
    std::fflush(out_);
    std::rewind(out_);
    std::string written;
    for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) written.push_back(static_cast<char>(c));
    std::fclose(out_);
    out_ = nullptr;
    ResetSession();
    return written;
  };
  const std::string byText = run(false);
  const std::string byField = run(true);
  EXPECT_EQ(byField, byText);
  // The judge itself: the feed block goes with the motion lines only.
  EXPECT_NE(byText.find("G01 X1. F100."), std::string::npos) << byText;
  EXPECT_NE(byText.find("M05;"), std::string::npos) << byText;
  EXPECT_EQ(byText.find("M05 F"), std::string::npos) << byText;
}

}  // namespace
}  // namespace posting_test

// Numbers that round to zero: never a sign without a digit ("Y-.") and no
// "-0." in a block.
namespace posting_test {
namespace {

// Lines reach the file as bytes, a unit above U+00FF as "?", whatever the
// stream's buffering, while the stream is read between the lines and while
// lines cross the end of its buffer: the same bytes written into the
// stream's buffer as through fwrite.
class PostingEmitLines : public PostingEmit {
 protected:
  void TearDown() override {
    PostSetBufferedLines(1);
    PostingEmit::TearDown();
  }

  // The file written by emitting `lines` with `buffering` (an own buffer
  // of `size` bytes, or none), read back between the lines every third one.
  std::string Write(const std::vector<std::u16string>& lines, int buffering, size_t size, bool listing) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return {};
    std::vector<char> own(size + 1);
    std::setvbuf(f, buffering == _IONBF ? nullptr : own.data(), buffering, size);
    for (size_t i = 0; i < lines.size(); ++i) {
      char16_t line[POST_LINE_SIZE] = {};
      UStrCopyBounded(line, POST_LINE_SIZE, lines[i].c_str());
      PostEmitBlock(line, session_.Definition, POST_BLOCK_PLAIN, &session_.Variables, listing ? nullptr : f,
                    listing ? f : nullptr);
      if (i % 3 == 2) {
        std::fseek(f, 0, SEEK_SET);
        char first[4];
        EXPECT_GT(std::fread(first, 1, sizeof first, f), 0u);
        std::fseek(f, 0, SEEK_END);
      }
    }
    std::fflush(f);
    std::rewind(f);
    std::string bytes;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
  }
};

TEST_F(PostingEmitLines, LinesReachTheFileAsTheirBytesWhateverTheBuffering) {
  OpenWith([](PostDefinition_t*) {});
  // Every length to 40 units, with a unit above U+00FF at every place in
  // turn (or none), and a few long lines.
  std::vector<std::u16string> lines;
  std::string expected;
  for (size_t n = 1; n <= 40; ++n) {
    for (size_t wide = 0; wide <= n; wide += 3) {
      std::u16string line;
      std::string bytes;
      for (size_t i = 0; i < n; ++i) {
        const char16_t c = static_cast<char16_t>(i == wide ? u'\u0394' : (i % 7 == 3 ? u'\u00E9' : u'A' + (i + n) % 26));
        line.push_back(c);
        bytes.push_back(c > 0xFF ? '?' : static_cast<char>(c));
      }
      line += u" " + std::u16string(1, static_cast<char16_t>(u'0' + lines.size() % 10));
      bytes += " " + std::string(1, static_cast<char>('0' + lines.size() % 10));
      lines.push_back(line);
      expected += bytes + "\n";
    }
  }
  lines.push_back(std::u16string(2000, u'L'));
  expected += std::string(2000, 'L') + "\n";
  for (const auto& [buffering, size] : {std::pair{_IOFBF, size_t{4096}}, std::pair{_IOFBF, size_t{37}},
                                        std::pair{_IOLBF, size_t{256}}, std::pair{_IONBF, size_t{0}}}) {
    SCOPED_TRACE("buffering " + std::to_string(buffering) + " size " + std::to_string(size));
    for (const bool listing : {false, true}) {
      std::string want = expected;
      if (listing) {
        want.clear();
        for (size_t i = 0, j; i < expected.size(); i = j + 1) {
          j = expected.find('\n', i);
          want += "\t\t" + expected.substr(i, j - i + 1);
        }
      }
      PostSetBufferedLines(0);
      EXPECT_EQ(Write(lines, buffering, size, listing), want);
      PostSetBufferedLines(1);
      EXPECT_EQ(Write(lines, buffering, size, listing), want);
    }
  }
}

using PostingEmitValues = PostingFixture;

TEST_F(PostingEmitValues, CoordinatesThatRoundToZeroAreWrittenWithoutASign) {
  struct Case {
    int leadingZeros;
    std::vector<std::string> program;
  } cases[] = {
      {1, {"G01 X1. Y0. Z0. F100.", "X0. Y-0.5", "X2. Z5."}},
      {0, {"G01 X1. Y0 Z0 F100.", "X0 Y-.5", "X2. Z5."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leadingZeros);
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                d->General.UseSequencNo = 0;
                d->General.XYZShowLeadingZeros = c.leadingZeros;
              })),
              0);
    ASSERT_EQ(Post("FEDRAT/MMPM,100\nGOTO/1,-0.0001,-0.0004\nGOTO/-0.0002,-0.5,-0.0003\nGOTO/2,-0.5,5\n"), 0);
    EXPECT_EQ(Lines(Program()), c.program) << Program();
    EXPECT_EQ(Close(), 0);
    std::filesystem::remove(dir_ / "out.nc");
  }
}

TEST_F(PostingEmitValues, LeadingZeroRemovalLeavesADigit) {
  ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) { d->General.XYZShowLeadingZeros = 0; })), 0);
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"-0.", u"0"}, {u"+0.", u"0"}, {u"-0.5", u"-.5"}, {u"+0.25", u"+.25"}, {u"0.", u"0"},
               {u"0.5", u".5"}, {u"-10.5", u"-10.5"}};
  for (const Case& c : cases) {
    char16_t v[32] = {};
    UStrCopyBounded(v, 32, c.in);
    PostStripLeadingZero(session_.Definition, v);
    EXPECT_EQ(std::u16string(v), std::u16string(c.out));
  }
}

}  // namespace
}  // namespace posting_test
