// The one-pass writer of motion blocks (the line written while the values
// are checked, the table changed only once the line is known), and the plan
// of the block a field gives on every move in front of it, against the
// direct expansion behind its separate check and against the general
// expansion: generated definitions (numbered or not, with and without the
// delimiter, end-of-block texts, modal and non-modal codes and words, every
// number format option, registers, polar values, machine and work twins,
// expressions, words and blanks between the names, motion codes at the end)
// post generated runs (fine steps, fans, rays through the origin, moves along
// one axis, long moves, crossings of zero and values that round to -0, arcs,
// rapids, drilling cycles, comments with expressions, long CL lines), a few
// statements at a time, with values written from outside between the parts
// (other numbers, texts in number fields, motion codes, the decimal
// character): the program, the listing and the whole table after every part
// are the same every way.
// Every seed runs in the Release build, a share of them under the
// sanitizers (tests/support/judge_depth.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "post/internal/PostEmit.h"
#include "post/internal/PostRoundMemo.h"
#include "post/PostMove.h"
#include "tests/post/posting_table_trace.h"
#include "tests/support/judge_depth.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/posting_moves.h"

namespace posting_test {
namespace {

// Linear blocks: the examples' shape and its neighbours.
const char16_t* const kLinearBlocks[] = {
    u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]",
    u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z]",
    u"[G_CODE][NEXT_X][NEXT_Y][NEXT_Z]",
    u"  [G_CODE]  [NEXT_X]  [NEXT_Y]  [NEXT_Z]  ",
    u"[NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER][G_CODE]",
    u"[NEXT_X] [NEXT_Y] [NEXT_Z] [G_CODE]",
    u"[G_CODE][DELIMITER][NEXT_NONMDL_X][DELIMITER][NEXT_NONMDL_Y][DELIMITER][NEXT_NONMDL_Z]",
    u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] E[NEXT_NONMDL_E] L[NEXT_NONMDL_L]",
    u"[G_CODE] [NEXT_X_WCS] [NEXT_Y] [NEXT_Z] (M[CURR_X] [NEXT_ABS_Y] [NEXT_NONMDL_Z])",
    u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] (D E{[NEXT_ABS_X]-[CURR_X]E})",
    u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Y]",
    u"G1[DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z][DELIMITER]",
    u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_X][DELIMITER][NEXT_Z]",
    u"[G_CODE] [G_CODE] [NEXT_Y]",
    u"[DELIMITER][G_CODE][DELIMITER][NEXT_Z][DELIMITER][NEXT_Y][DELIMITER][NEXT_X][DELIMITER]",
    u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [FEEDRATE_BLK]",
    u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [EOB]",
    u"[PARTNAME] [G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z]",
};

// Words joined by the delimiter, and the shapes next to them that are not
// quite that: a delimiter doubled, first, last or before "[EOB]", text
// between the names or after them, and values or a motion code as words.
const char16_t* const kJoinedBlocks[] = {
    u"[NEXT_X][DELIMITER][NEXT_Y]",
    u"[NEXT_Z][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y]",
    u"[PARTNAME][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][COMMENT]",
    u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]",
    u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][EOB]",
    u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z] ",
    u"[G_CODE][DELIMITER][NEXT_X] [DELIMITER][NEXT_Y][DELIMITER]Z[NEXT_Z]",
    u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][FEEDRATE][NEXT_Z]",
};

// One generated definition.
struct Options {
  const char16_t* linearBlock;
  int sequence, delimiter, modalG, modalXYZ, decimals, trailingZeros, plusSign, leadingZeros;
  const char16_t* endOfBlock;
  const char16_t* xRegister;
  // Sequence numbers: zeros in front to a width (and the numbers starting
  // over beyond it), the step and the first number.
  int seqZeros = 0, seqWidth = 3, seqStep = 10, seqStart = 10;
};

Options MakeOptions(std::mt19937& rng) {
  static const char16_t* const kEnds[] = {u"", u";", u" ;"};
  static const char16_t* const kRegisters[] = {u"X", u"X", u"U", u" "};
  Options o;
  o.linearBlock = kLinearBlocks[rng() % std::size(kLinearBlocks)];
  o.sequence = rng() % 3 != 0 ? 1 : 0;
  o.delimiter = rng() % 3 != 0 ? 1 : 0;
  o.modalG = rng() % 4 != 0 ? 1 : 0;
  o.modalXYZ = rng() % 4 != 0 ? 1 : 0;
  o.decimals = static_cast<int>(rng() % 6);
  o.trailingZeros = static_cast<int>(rng() % 2);
  o.plusSign = rng() % 4 == 0 ? 1 : 0;
  o.leadingZeros = rng() % 5 != 0 ? 1 : 0;
  o.endOfBlock = kEnds[rng() % std::size(kEnds)];
  o.xRegister = kRegisters[rng() % std::size(kRegisters)];
  static const int kSteps[] = {1, 5, 10, 10, 25, 99, 100, 1000};
  o.seqZeros = rng() % 2 == 0 ? 1 : 0;
  o.seqWidth = 1 + static_cast<int>(rng() % 5);
  o.seqStep = kSteps[rng() % std::size(kSteps)];
  o.seqStart = static_cast<int>(rng() % 3) * 95;
  return o;
}

std::string Describe(const Options& o) {
  std::string s;
  for (const char16_t* p = o.linearBlock; *p != 0; ++p) s += static_cast<char>(*p);
  return s + " seq" + std::to_string(o.sequence) + " delim" + std::to_string(o.delimiter) + " modalG" +
         std::to_string(o.modalG) + " modalXYZ" + std::to_string(o.modalXYZ) + " dec" + std::to_string(o.decimals) +
         " tz" + std::to_string(o.trailingZeros) + " plus" + std::to_string(o.plusSign) + " lz" +
         std::to_string(o.leadingZeros) + " seq zeros" + std::to_string(o.seqZeros) + " width" +
         std::to_string(o.seqWidth) + " step" + std::to_string(o.seqStep) + " start" + std::to_string(o.seqStart);
}

// A run of n statements of the kinds users post.
std::string MakeRun(unsigned seed, int n, int decimals) {
  std::mt19937 rng(seed);
  std::string cl = kRunStart;
  double p[3] = {2.0, 1.0, 5.0};
  // Half a unit of the last decimal: a value this small rounds to -0.
  const double half = 0.5 * std::pow(10.0, -decimals);
  char buf[400];
  for (int i = 0; i < n; ++i) {
    const unsigned k = rng() % 24;
    if (k < 14) {
      const unsigned kind = rng() % 10;
      if (kind == 9) {
        // Zero, and values just below zero that round to it.
        p[rng() % 3] = 0.0;
        AppendGoto(cl, p);
        p[rng() % 3] = -half * (rng() % 2 == 0 ? 0.5 : 0.98);
        AppendGoto(cl, p);
      } else {
        AppendLineMove(rng, cl, p, kind);
      }
    } else if (k < 16) {
      AppendQuarterCircle(rng, cl, p);
    } else if (k < 18) {
      AppendRapid(cl, p);
    } else if (k < 20) {
      AppendDrillCycle(rng, cl, p);
    } else if (k < 22) {
      // A comment naming the move's values, with an expression.
      cl += rng() % 2 == 0 ? "PPRINT/AT [NEXT_X] [NEXT_Y] E{[NEXT_Z]*2E}\n" : "PPRINT/[G_CODE] [CURR_X]\n";
    } else {
      // A long CL line: coordinates with many digits and a long comment.
      std::snprintf(buf, sizeof buf, "GOTO/%.15f,%.15f,%.15f\n", p[0] + 1e-9, p[1] - 1e-9, p[2]);
      cl += buf;
      cl += "PPRINT/" + std::string(150 + rng() % 150, 'W') + "\n";
    }
  }
  cl += "FINI\n";
  return cl;
}

// Writes from outside between the parts: another number, the same number
// with one decimal more, a text in a number field (a word, a motion-code
// name, nothing, one that fills most of a line), a motion code, the decimal
// character, a motion code named by another value.
void WriteFromOutside(std::mt19937& rng, const PostDefinition_t* def) {
  static const int kNumbers[] = {TABSLOT_NEXT_X, TABSLOT_NEXT_Y, TABSLOT_NEXT_Z, TABSLOT_CURR_X};
  TabEntry_t* e = PostSessionSlot(kNumbers[rng() % std::size(kNumbers)]);
  TabEntry_t* g = PostSessionSlot(TABSLOT_G_CODE);
  if (e == nullptr || g == nullptr) return;
  static const char16_t* const kTexts[] = {u"ABC", u"[LINEAR]", u"", u"-0", u"[RAPID]", u"1[2"};
  switch (rng() % 9) {
    case 0:
    case 1:
      PostSetCoordinate(e, static_cast<int>(rng() % 20001 - 10000) / 1000.0, def);
      e->Info = TAB_INFO_DUE;
      break;
    case 2:
      TabSetDoubleFormatted(e, e->DoubleValue, 1, 1, def->Motion.NumOfDecimalPlaces + 1, 0);
      break;
    case 3:
      TabSetText(e, kTexts[rng() % std::size(kTexts)]);
      e->Info = TAB_INFO_DUE;
      break;
    case 4: {
      const std::u16string longText(1000 + rng() % 1000, u'7');
      TabSetText(e, longText.c_str());
      e->Info = TAB_INFO_DUE;
      break;
    }
    case 5:
      TabSetText(g, rng() % 2 == 0 ? u"[RAPID]" : u"[LINEAR]");
      break;
    case 6:
      TabSetDecimalChar(rng() % 2 == 0 ? u"," : u".");
      break;
    case 7: {
      // A value that names a motion code before the block's own.
      // Or a text that, with the rest of the block, is longer than a line.
      static const char16_t* const kNamed[] = {u"[RAPID]", u"[LINEAR]", u"[CW_ARC]", u"(P1)", u""};
      const size_t pick = rng() % (std::size(kNamed) + 1);
      const std::u16string longText(2030 + rng() % 28, u'P');
      if (TabEntry_t* part = PostSessionSlot(TABSLOT_PARTNAME)) {
        TabSetText(part, pick < std::size(kNamed) ? kNamed[pick] : longText.c_str());
      }
      break;
    }
    default:
      e->Info = TAB_INFO_DUE;
      break;
  }
}

// What one way of posting gave: the table after every part, the program and
// the listing.
struct Posted {
  std::vector<std::string> tables;
  std::string program;
  std::string listing;
};

// The ways of expanding a motion block, chosen by mode: 0 the general
// expansion with every value rounded by MathRoundDecimals itself, every
// sequence number formatted anew, the lines given to fwrite and every move
// of a run taken the general way, 1 the direct
// expansion after its check, 2 the one-pass writer, 3 the plan of the field's
// block with the one-pass writer behind it; 1 to 3 write the lines into the
// stream's buffer and advance the sequence number in place. The fixture puts
// the switches back as it found them.
constexpr int kWays = 4;

class ExpansionWays : public PostingFixture {
 protected:
  void TearDown() override {
    PostSetLinearPlan(1);
    PostSetDirectWriter(1);
    PostSetDirectExpansion(1);
    PostSetBufferedLines(1);
    PostSetSeqAdvanceInPlace(1);
    PostSetPlainMoves(1);
    g_postRoundByMath = false;
    PostingFixture::TearDown();
  }

  static void ChooseWay(int mode) {
    PostSetLinearPlan(mode == 3 ? 1 : 0);
    PostSetDirectExpansion(mode >= 1 ? 1 : 0);
    PostSetDirectWriter(mode >= 2 ? 1 : 0);
    PostSetBufferedLines(mode >= 1 ? 1 : 0);
    PostSetSeqAdvanceInPlace(mode >= 1 ? 1 : 0);
    PostSetPlainMoves(mode >= 1 ? 1 : 0);
    g_postRoundByMath = mode == 0;
  }

  // Every kept length in the table is its text's (see MemoFaults); a fault
  // is reported once a test, however many blocks repeat it.
  void ExpectExactMemos() {
    if (memoFaultSeen_) return;
    const std::string faults = MemoFaults(session_.Variables);
    if (faults.empty()) return;
    memoFaultSeen_ = true;
    ADD_FAILURE() << "lengths kept wrong:\n" << faults;
  }

  // Emits one block of the field text to `out` and gives the line it wrote
  // ("-" when it wrote none) and the whole variable table after it.
  std::string EmitAndTrace(std::vector<char16_t>* field, int kind, FILE* out) {
    std::fflush(out);
    const long before = std::ftell(out);
    const int written =
        PostEmitFieldText(field->data(), field->size(), session_.Definition, kind, &session_.Variables, out, nullptr);
    std::fflush(out);
    std::string line = "-";
    if (written != 0) {
      line.assign(static_cast<size_t>(std::ftell(out) - before), '\0');
      std::fseek(out, before, SEEK_SET);
      line.resize(std::fread(line.data(), 1, line.size(), out));
      std::fseek(out, 0, SEEK_END);
    }
    ExpectExactMemos();
    return line + "\n" + TableTrace(session_.Variables);
  }

 private:
  bool memoFaultSeen_ = false;
};

class PostingDirectWriter : public ExpansionWays {
 protected:
  // mode: see ExpansionWays.
  Posted PostWay(const Options& o, const std::vector<std::string>& statements, unsigned seed, int mode,
                 bool outside) {
    Posted p;
    std::filesystem::remove(dir_ / "out.nc");
    std::filesystem::remove(dir_ / "out.lis");
    EXPECT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                ArcCycleMill(d);
                UStrCopyBounded(d->Motion.LinearBlock, POST_TEXT_SIZE, o.linearBlock);
                d->General.UseSequencNo = o.sequence;
                d->General.ShowLeadingZeros = o.seqZeros;
                d->General.LeadingZerosNumOfDigit = o.seqWidth;
                d->General.Increment = o.seqStep;
                d->General.SequenceStartNo = o.seqStart;
                d->General.Delimiter = o.delimiter;
                d->General.ModalGCode = o.modalG;
                d->General.ModalXYZ = o.modalXYZ;
                d->General.OutputPlusSign = o.plusSign;
                d->General.XYZShowLeadingZeros = o.leadingZeros;
                d->Motion.NumOfDecimalPlaces = o.decimals;
                d->Motion.ShowMotionTrailingZeros = o.trailingZeros;
                quenlow_examples::SetChar(d->General.EndBlockCharacter, o.endOfBlock);
                quenlow_examples::SetChar(d->General.XRegister, o.xRegister);
              })),
              0);
    ChooseWay(mode);
    std::mt19937 rng(seed);
    PostInParts(
        statements, rng, 12, [&](const std::string& part) { Post(part); },
        [&](std::mt19937& r) {
          if (outside && r() % 3 == 0) WriteFromOutside(r, session_.Definition);
          ExpectExactMemos();
          p.tables.push_back(TableTrace(session_.Variables));
        });
    p.program = Program();
    p.listing = Listing();
    ResetSession();
    TabResetDecimalChar();
    return p;
  }

  // Every way on one definition and run: the same after every part.
  void Judge(const Options& o, unsigned seed, int statements, bool outside) {
    SCOPED_TRACE(Describe(o) + ", seed " + std::to_string(seed) + (outside ? ", written from outside" : ""));
    const std::vector<std::string> run = Statements(MakeRun(seed, statements, o.decimals));
    Posted ways[kWays];
    for (int mode = 0; mode < kWays; ++mode) ways[mode] = PostWay(o, run, seed, mode, outside);
    for (int mode = 1; mode < kWays; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      ASSERT_EQ(ways[mode].tables.size(), ways[0].tables.size());
      for (size_t i = 0; i < ways[0].tables.size(); ++i) {
        ASSERT_EQ(TraceDifference(ways[mode].tables[i], ways[0].tables[i]), "") << "after part " << i;
      }
      EXPECT_EQ(TraceDifference(ways[mode].program, ways[0].program), "");
      EXPECT_EQ(TraceDifference(ways[mode].listing, ways[0].listing), "");
    }
    EXPECT_GT(Lines(ways[0].program).size(), static_cast<size_t>(statements / 3));
  }
};

// Every linear block of the list with the examples' options, then generated
// definitions: the same as the other two ways.
TEST_F(PostingDirectWriter, WritesWhatTheExpansionsWriteOnEveryBlockShape) {
  for (const char16_t* block : kLinearBlocks) {
    const Options o{block, 1, 1, 1, 1, 4, 0, 0, 1, u"", u"X"};
    ASSERT_NO_FATAL_FAILURE(Judge(o, 7, 160, false));
  }
}

TEST_F(PostingDirectWriter, WritesWhatTheExpansionsWriteOnEveryBlockShapeAfterWritesFromOutside) {
  for (const char16_t* block : kLinearBlocks) {
    const Options o{block, 1, 1, 1, 1, 3, 1, 0, 1, u";", u"X"};
    ASSERT_NO_FATAL_FAILURE(Judge(o, 11, 160, true));
  }
}

// Words joined by the delimiter, with the delimiter on and off, and with
// values written from outside: the same as the other ways.
TEST_F(PostingDirectWriter, WritesWhatTheExpansionsWriteOnWordsJoinedByTheDelimiter) {
  for (const char16_t* block : kJoinedBlocks) {
    for (const int delimiter : {1, 0}) {
      const Options o{block, 1, delimiter, 1, 1, 4, 0, 0, 1, u"", u"X"};
      ASSERT_NO_FATAL_FAILURE(Judge(o, 13, 160, false));
      ASSERT_NO_FATAL_FAILURE(Judge(o, 17, 160, true));
    }
  }
}

TEST_F(PostingDirectWriter, WritesWhatTheExpansionsWriteOnGeneratedDefinitions) {
  std::mt19937 rng(2026);
  for (unsigned seed = 1; seed < 1u + unsigned(testsupport::JudgeCases(14, 2)); ++seed) {
    const Options o = MakeOptions(rng);
    ASSERT_NO_FATAL_FAILURE(Judge(o, seed, 200, false));
  }
}

// Sequence numbers around their edges: zeros in front that start over at
// their width, a first number wider than the zeros' width, a carry into one
// digit more, steps of one digit and of more.
TEST_F(PostingDirectWriter, WritesWhatTheExpansionsWriteOnEveryNumbering) {
  struct Numbering {
    int zeros, width, step, start;
  };
  const Numbering kNumberings[] = {{1, 2, 10, 0}, {1, 2, 1, 95}, {1, 1, 5, 190}, {0, 3, 1, 95},
                                   {0, 3, 25, 0},  {1, 4, 1000, 10}, {0, 3, 7, 9990}, {1, 3, 3, 0}};
  for (const Numbering& n : kNumberings) {
    Options o{kLinearBlocks[0], 1, 1, 1, 1, 4, 0, 0, 1, u"", u"X"};
    o.seqZeros = n.zeros;
    o.seqWidth = n.width;
    o.seqStep = n.step;
    o.seqStart = n.start;
    ASSERT_NO_FATAL_FAILURE(Judge(o, 5, 160, false));
  }
}

// Values written from outside between the parts: texts in number fields,
// motion codes, lines that fill most of a line, the decimal character.
TEST_F(PostingDirectWriter, WritesWhatTheExpansionsWriteAfterWritesFromOutside) {
  std::mt19937 rng(76);
  for (unsigned seed = 21; seed < 21u + unsigned(testsupport::JudgeCases(12, 2)); ++seed) {
    const Options o = MakeOptions(rng);
    ASSERT_NO_FATAL_FAILURE(Judge(o, seed, 200, true));
  }
}

// A pending value (TabEntry_t::Settle) that, once read, holds a text other
// than the one it held.
void SettleToAnotherText(TabEntry_t* e) { TabSetText(e, e->ValueText[0] == u'P' ? u"Q" : u"P"); }

// Block by block, through the field the builders emit a definition's block
// from: block templates of values, delimiters, axis words and the motion
// code, with values that name motion codes before the block's own, plain
// codes, texts in number fields and texts that make the line longer than a
// line; the line written and the whole table after every block are those of
// the direct expansion behind its check and those of the general expansion.
class PostingDirectWriterBlocks : public ExpansionWays {
 protected:
  // mode: see ExpansionWays. xRegister: the X axis word's register (null:
  // the definition's). everyLength: values, sequence letters and
  // delimiters of every length up to 40 units are written from outside too,
  // and the letter or the delimiter is left pending, to be computed anew
  // when read.
  // settings: the definition's settings a block's plan reads change between
  // blocks.
  // repeat: most blocks give the template and the kind of the block before,
  // as the moves of a run give the linear block.
  // joined: the templates are words joined by the delimiter and their
  // neighbours (kJoinedBlocks), and the delimiter's text changes between
  // blocks (one blank, more, none, other units, a name).
  std::vector<std::string> Run(unsigned seed, int mode, const char16_t* xRegister = nullptr, bool everyLength = false,
                               bool settings = false, bool repeat = false, bool joined = false) {
    std::vector<std::string> traces;
    EXPECT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                d->General.UseSequencNo = 1;
                d->General.Delimiter = 1;
                quenlow_examples::SetChar(d->General.EndBlockCharacter, u";");
                if (xRegister != nullptr) quenlow_examples::SetChar(d->General.XRegister, xRegister);
              })),
              0);
    ChooseWay(mode);
    FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return traces;
    std::mt19937 rng(seed);
    static const char16_t* const kPieces[] = {u"[PARTNAME]", u"[COMMENT]", u"[G_CODE]", u"[DELIMITER]",
                                              u"[NEXT_X]",   u"[NEXT_Y]",  u"[NEXT_Z]", u" ",
                                              u"G1",         u"[EOB]"};
    // "(B)\n": a line that ends with a line end once its names are replaced.
    static const char16_t* const kValues[] = {u"[RAPID]", u"[LINEAR]", u"[CW_ARC]", u"G04",
                                              u"",        u"(A)",      u"[NOPE]",   u"(B)\n"};
    static const int kKinds[] = {POST_BLOCK_PLAIN, POST_BLOCK_SEQ, POST_BLOCK_EOB, POST_BLOCK_SEQ_EOB};
    static const int kTexts[] = {TABSLOT_PARTNAME, TABSLOT_COMMENT, TABSLOT_G_CODE};
    static const int kAxes[] = {TABSLOT_NEXT_X, TABSLOT_NEXT_Y, TABSLOT_NEXT_Z};
    std::vector<std::u16string> pool;
    for (int i = 0; i < 10; ++i) {
      std::u16string t;
      const int pieces = 2 + static_cast<int>(rng() % 7);
      for (int k = 0; k < pieces; ++k) t += kPieces[rng() % std::size(kPieces)];
      pool.push_back(t);
    }
    pool.push_back(u"[PARTNAME] [G_CODE] [NEXT_X] [NEXT_Y]");
    pool.push_back(u"[COMMENT][DELIMITER][G_CODE][DELIMITER][NEXT_Z]");
    if (joined) pool.assign(std::begin(kJoinedBlocks), std::end(kJoinedBlocks));
    static const char16_t* const kDelimiters[] = {u" ", u" ", u"  ", u"", u",", u" ,", u"\t", u"[LINEAR]"};
    std::vector<char16_t> field(POST_LINE_SIZE + 8, u'\0');
    // A text of n units, not all of one kind.
    auto ofLength = [](size_t n, char16_t first) {
      std::u16string t;
      for (size_t i = 0; i < n; ++i) t.push_back(static_cast<char16_t>(first + i % 10));
      return t;
    };
    size_t pick = 0;
    int kind = POST_BLOCK_PLAIN;
    for (int b = 0; b < 900; ++b) {
      if (everyLength) {
        // Around the count of units a short value is copied in.
        if (rng() % 4 == 0) TabSetText(Var(TABSLOT_SEQ_PRECHAR), ofLength(1 + rng() % 40, u'A').c_str());
        if (rng() % 4 == 0) TabSetText(Var(TABSLOT_DELIMITER), ofLength(1 + rng() % 40, u'a').c_str());
        // A delimiter the number can end with: none is written after it.
        if (rng() % 8 == 0) TabSetText(Var(TABSLOT_DELIMITER), u"0");
        if (rng() % 4 == 0) TabSetText(Var(TABSLOT_SEQNUM), ofLength(1 + rng() % 40, u'0').c_str());
        if (rng() % 5 == 0) {
          TabEntry_t* pending = Var(rng() % 2 == 0 ? TABSLOT_SEQ_PRECHAR : TABSLOT_DELIMITER);
          pending->Settle = SettleToAnotherText;
        }
        for (int slot : {TABSLOT_PARTNAME, TABSLOT_COMMENT, TABSLOT_NEXT_X, TABSLOT_NEXT_Y}) {
          if (rng() % 3 == 0) TabSetText(Var(slot), ofLength(rng() % 41, u'0').c_str());
        }
        // The motion code written last: the straight move's code, one that
        // begins with it or that it begins with, or a number.
        if (rng() % 3 == 0) {
          const std::u16string code(Var(TABSLOT_LINEAR)->ValueText);
          const std::u16string nearCodes[] = {code, code + u"0", code.substr(0, code.size() > 0 ? code.size() - 1 : 0),
                                         code + code, u"1.5"};
          const size_t pick = rng() % (std::size(nearCodes) + 1);
          if (pick < std::size(nearCodes)) {
            TabSetText(Var(TABSLOT_BEF_GCODE), nearCodes[pick].c_str());
          } else {
            PostSetCoordinate(Var(TABSLOT_BEF_GCODE), 1.5, session_.Definition);
          }
        }
      }
      for (int slot : kTexts) {
        if (rng() % 3 != 0) continue;
        TabEntry_t* e = Var(slot);
        const unsigned pick = rng() % (std::size(kValues) + 1);
        if (pick < std::size(kValues)) {
          TabSetText(e, kValues[pick]);
        } else {
          TabSetText(e, std::u16string(1000 + rng() % 1058, u'W').c_str());
        }
      }
      for (int axis : kAxes) {
        if (rng() % 2 == 0) continue;
        if (rng() % 6 == 0) {
          TabSetText(Var(axis), rng() % 2 == 0 ? u"ABC" : std::u16string(900 + rng() % 1000, u'9').c_str());
        } else {
          PostSetCoordinate(Var(axis), static_cast<int>(rng() % 20001) / 1000.0 - 10.0, session_.Definition);
        }
        Var(axis)->Info = rng() % 4 == 0 ? TAB_INFO_WRITTEN : TAB_INFO_DUE;
      }
      if (settings && rng() % 5 == 0) {
        PostGeneralSection_t& g = session_.Definition->General;
        switch (rng() % 6) {
          case 0: g.Delimiter = 1 - g.Delimiter; break;
          case 1: g.UseSequencNo = 1 - g.UseSequencNo; break;
          case 2: quenlow_examples::SetChar(g.EndBlockCharacter, g.EndBlockCharacter[0] == 0 ? u";" : u""); break;
          case 3: quenlow_examples::SetChar(g.XRegister, g.XRegister[0] == u'X' ? u"U" : u"X"); break;
          case 4: g.XYZShowLeadingZeros = 1 - g.XYZShowLeadingZeros; break;
          default: g.ModalGCode = 1 - g.ModalGCode; break;
        }
      }
      if (joined && rng() % 4 == 0) TabSetText(Var(TABSLOT_DELIMITER), kDelimiters[rng() % std::size(kDelimiters)]);
      if (!repeat || b == 0 || rng() % 4 == 0) {
        pick = rng() % pool.size();
        kind = kKinds[rng() % 4];
      }
      std::fill(field.begin(), field.end(), u'\0');
      UStrCopyBounded(field.data(), field.size(), pool[pick].c_str());
      traces.push_back(EmitAndTrace(&field, kind, out));
    }
    std::fclose(out);
    ResetSession();
    return traces;
  }
};

TEST_F(PostingDirectWriterBlocks, WritesWhatTheExpansionsWriteBlockByBlock) {
  for (unsigned seed = 1; seed < 1u + unsigned(testsupport::JudgeCases(6, 2)); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> general = Run(seed, 0);
    for (int mode = 1; mode < kWays; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const std::vector<std::string> direct = Run(seed, mode);
      ASSERT_EQ(direct.size(), general.size());
      for (size_t i = 0; i < general.size(); ++i) {
        ASSERT_EQ(TraceDifference(direct[i], general[i]), "") << "block " << i;
      }
    }
  }
}

// Values, sequence letters, numbers and delimiters of every length to 40
// units, registers that are brackets and motion codes written last that
// begin like the block's own: the short values a line takes as one block
// of units and the long ones it takes unit by unit, the registers that
// make a name and the codes that are not the one written last are written
// as the general expansion writes them.
TEST_F(PostingDirectWriterBlocks, WritesWhatTheExpansionsWriteForValuesOfEveryLength) {
  for (const char16_t* reg : {u"X", u"[", u"]"}) {
    for (unsigned seed = 7; seed < 7u + unsigned(testsupport::JudgeCases(3, 1)); ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " register " + std::string(1, static_cast<char>(reg[0])));
      const std::vector<std::string> general = Run(seed, 0, reg, true);
      for (int mode = 1; mode < kWays; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::vector<std::string> direct = Run(seed, mode, reg, true);
        ASSERT_EQ(direct.size(), general.size());
        for (size_t i = 0; i < general.size(); ++i) {
          ASSERT_EQ(TraceDifference(direct[i], general[i]), "") << "block " << i;
        }
      }
    }
  }
}

// The same template block after block, numbered or not, while values,
// letters, numbers and delimiters of every length are written from outside
// and the letter or the delimiter is left pending: the plan's block, which
// keeps what it proved of the block before, writes what the expansions
// write.
TEST_F(PostingDirectWriterBlocks, WritesWhatTheExpansionsWriteWhenTheBlockRepeats) {
  for (unsigned seed = 15; seed < 15u + unsigned(testsupport::JudgeCases(4, 2)); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> general = Run(seed, 0, nullptr, true, false, true);
    for (int mode = 1; mode < kWays; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const std::vector<std::string> way = Run(seed, mode, nullptr, true, false, true);
      ASSERT_EQ(way.size(), general.size());
      for (size_t i = 0; i < general.size(); ++i) {
        ASSERT_EQ(TraceDifference(way[i], general[i]), "") << "block " << i;
      }
    }
  }
}

// The definition's numbering, delimiter, end-of-block text, register,
// leading zeros and modal codes changed between blocks of one session: the
// plan of the field's block notices each change as the general way reads it.
TEST_F(PostingDirectWriterBlocks, WritesWhatTheExpansionsWriteWhileTheSettingsChange) {
  for (unsigned seed = 12; seed < 12u + unsigned(testsupport::JudgeCases(3, 1)); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> general = Run(seed, 0, nullptr, false, true);
    for (int mode = 1; mode < kWays; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const std::vector<std::string> way = Run(seed, mode, nullptr, false, true);
      ASSERT_EQ(way.size(), general.size());
      for (size_t i = 0; i < general.size(); ++i) {
        ASSERT_EQ(TraceDifference(way[i], general[i]), "") << "block " << i;
      }
    }
  }
}

// Words joined by the delimiter while its text changes between blocks, with
// values, motion codes and axis words that are written or left out: a word
// goes behind the delimiter only when the line holds something before it,
// as the general expansion writes it, and the delimiter's accesses are
// counted once for every name.
TEST_F(PostingDirectWriterBlocks, WritesWhatTheExpansionsWriteForWordsJoinedByTheDelimiter) {
  for (unsigned seed = 15; seed < 15u + unsigned(testsupport::JudgeCases(4, 2)); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::string> general = Run(seed, 0, nullptr, false, false, false, true);
    for (int mode = 1; mode < kWays; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const std::vector<std::string> way = Run(seed, mode, nullptr, false, false, false, true);
      ASSERT_EQ(way.size(), general.size());
      for (size_t i = 0; i < general.size(); ++i) {
        ASSERT_EQ(TraceDifference(way[i], general[i]), "") << "block " << i;
      }
    }
  }
}

// The last touches every expansion makes: a line that its names leave blank
// is not written, nor a line of the sequence letter alone that is as long as
// the number; the letter's line stays when the number is longer.
TEST_F(PostingDirectWriterBlocks, LinesOfBlanksAndOfTheSequenceLetterAloneFollowTheirRules) {
  for (const int number : {7, 70}) {
    SCOPED_TRACE("number " + std::to_string(number));
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) { d->General.UseSequencNo = 1; })), 0);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto emit = [&](const char16_t* t) {
      char16_t line[POST_LINE_SIZE];
      UStrCopyBounded(line, POST_LINE_SIZE, t);
      return PostEmitBlock(line, session_.Definition, POST_BLOCK_PLAIN, &session_.Variables, out, nullptr);
    };
    PostSetCoordinate(Var(TABSLOT_NEXT_X), 1.5, session_.Definition);
    Var(TABSLOT_NEXT_X)->Info = TAB_INFO_WRITTEN;
    EXPECT_EQ(emit(u"[NEXT_X] "), 0);
    EXPECT_EQ(emit(u" [NEXT_X]  [NEXT_X] "), 0);
    TabSetLong(Var(TABSLOT_SEQNUM), number);
    EXPECT_EQ(emit(u"[SEQ_PRECHAR]"), number < 10 ? 0 : 1);
    std::fflush(out);
    std::rewind(out);
    char buf[64] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    EXPECT_EQ(std::string(buf, n), number < 10 ? "" : "N\n");
    std::fclose(out);
    ResetSession();
  }
}

// Numbered blocks of short bodies while the number grows past powers of
// ten: a line that after the advance is no longer than the letter and the
// number is dropped, and the number steps back; the end of a block cuts the
// motion code written last from the numbered line too, and a line left
// blank is dropped. Every way gives the same lines and the same table, also
// after number texts and motion codes written from outside.
class PostingSequencePrefix : public ExpansionWays {
 protected:
  struct Case {
    int increment, start, delimiter;
    const char16_t* endOfBlock;
    const char16_t* letter;
    int zeros;  // the number's width with leading zeros, 0 for none
  };

  // mode: see ExpansionWays.
  std::vector<std::string> Run(const Case& c, int mode) {
    std::vector<std::string> traces;
    EXPECT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                d->General.UseSequencNo = 1;
                d->General.Delimiter = c.delimiter;
                d->General.Increment = c.increment;
                d->General.SequenceStartNo = c.start;
                d->General.ShowLeadingZeros = c.zeros > 0 ? 1 : 0;
                d->General.LeadingZerosNumOfDigit = c.zeros;
                quenlow_examples::SetChar(d->General.EndBlockCharacter, c.endOfBlock);
              })),
              0);
    ChooseWay(mode);
    TabSetText(Var(TABSLOT_SEQ_PRECHAR), c.letter);
    TabSetLong(Var(TABSLOT_SEQNUM), c.start);
    FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return traces;
    static const char16_t* const kBodies[] = {u"M",  u"G1", u" ",        u"  M",      u";",   u" ;",
                                              u"X",  u"MM", u"[G_CODE]", u"[NEXT_X]", u"G1G1"};
    static const int kKinds[] = {POST_BLOCK_SEQ, POST_BLOCK_SEQ_EOB};
    std::mt19937 rng(static_cast<unsigned>(c.increment * 31 + c.start));
    std::vector<char16_t> field(POST_LINE_SIZE + 8, u'\0');
    for (int b = 0; b < 400; ++b) {
      if (c.letter[0] == u' ' && rng() % 9 == 0) {
        // A number text written from outside: a blank one makes a blank line.
        TabSetText(Var(TABSLOT_SEQNUM), rng() % 2 == 0 ? u" " : u"  ");
      }
      if (rng() % 7 == 0) {
        // The motion code written last, which the end of a block cuts.
        TabSetText(Var(TABSLOT_BEF_GCODE), rng() % 2 == 0 ? u"M" : u"G1");
      }
      if (rng() % 5 == 0) {
        PostSetCoordinate(Var(TABSLOT_NEXT_X), static_cast<int>(rng() % 2001) / 100.0, session_.Definition);
        Var(TABSLOT_NEXT_X)->Info = rng() % 2 == 0 ? TAB_INFO_WRITTEN : TAB_INFO_DUE;
      }
      std::fill(field.begin(), field.end(), u'\0');
      UStrCopyBounded(field.data(), field.size(), kBodies[rng() % std::size(kBodies)]);
      traces.push_back(EmitAndTrace(&field, kKinds[rng() % 2], out));
    }
    std::fclose(out);
    ResetSession();
    return traces;
  }
};

TEST_F(PostingSequencePrefix, ShortNumberedLinesFollowTheRulesOfEveryWayAsTheNumberGrows) {
  const Case cases[] = {
      {1, 1, 1, u"", u"N", 0},     {1, 95, 0, u"", u"N", 0},   {7, 3, 1, u";", u"N", 0},
      {10, 10, 0, u"M", u"N", 0},  {10, 970, 1, u"M", u"N", 0}, {3, 9990, 0, u";", u"N", 0},
      {10, 10, 1, u"", u"NN", 0},  {25, 900, 0, u" ;", u"N", 0},
      // A number that stays; a blank letter.
      {0, 20, 0, u"M", u"N", 0}, {0, 20, 1, u";", u"N", 0}, {1, 8, 0, u"", u" ", 0}, {1, 8, 1, u"", u"   ", 0},
      // Leading zeros to a width the number reaches, passes and starts over from.
      {1, 1, 1, u"", u"N", 4}, {10, 970, 0, u"M", u"N", 4}, {3, 95, 1, u";", u"N", 3}, {7, 990, 0, u"", u"N", 3},
      {1, 8, 1, u"", u" ", 2}, {1, 1, 0, u"", u"N", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("increment " + std::to_string(c.increment) + " start " + std::to_string(c.start) + " delimiter " +
                 std::to_string(c.delimiter) + " zeros " + std::to_string(c.zeros));
    const std::vector<std::string> general = Run(c, 0);
    size_t dropped = 0;
    for (const std::string& t : general) dropped += t.rfind("-\n", 0) == 0 ? 1 : 0;
    EXPECT_GT(dropped, 0u);
    EXPECT_LT(dropped, general.size());
    for (int mode = 1; mode < kWays; ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      const std::vector<std::string> way = Run(c, mode);
      ASSERT_EQ(way.size(), general.size());
      for (size_t i = 0; i < general.size(); ++i) {
        ASSERT_EQ(TraceDifference(way[i], general[i]), "") << "block " << i;
      }
    }
  }
}

}  // namespace
}  // namespace posting_test
