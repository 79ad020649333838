// Block templates whose names are resolved once against the templates whose
// names are searched and looked up in every block, and templates written
// directly against their general expansion: generated definitions, templates
// and variable states, emitted both ways, give the same lines and leave the
// same table behind, block after block.
// Every seed runs in the Release build, a share of them under the
// sanitizers (tests/support/judge_depth.h).
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "post/internal/PostEmit.h"
#include "post/PostMove.h"
#include "tests/support/judge_depth.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

// What one block left behind: the line written ("-" for none) and every
// variable of the table as text.
struct BlockTrace {
  std::string line;
  std::string table;
};

std::string Narrow(const char16_t* s) {
  std::string out;
  for (; *s != 0; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
  return out;
}

// The pieces templates are made of: names with and without rules, names
// inside the control's bracket syntax, unknown and empty names, unclosed
// brackets, blanks and plain words.
const char16_t* const kPieces[] = {
    u"[G_CODE]",       u"[DELIMITER]",     u"[NEXT_X]",          u"[NEXT_Y]",       u"[NEXT_Z]",
    u"[NEXT_NONMDL_X]", u"[NEXT_I]",       u"[FEEDRATE_BLK]",    u"[FEEDRATE]",     u"[SEQNUM]",
    u"[SEQ_PRECHAR]",  u"[COMMENT]",       u"[PARTNAME]",        u"[RAPID]",        u"[LINEAR]",
    u"[CIR_PLANE]",    u"[NEXT_R]",        u"[SPINDLE_BLK]",     u"[EOB]",          u"[NOPE]",
    u"[]",             u"[1.5]",           u"#1=[#2+1]",         u"[FUP[[NEXT_X]]]", u"[ABC",
    u"]",              u" ",               u"  ",                u"G01",            u"X",
    u"M08",            u"[CLNT_CODE]",     u"[NEXT_NONMDL_R]",   u"[MOP_NAME]",     u"E{1+2E}",
};

// Values that hold names, refer to themselves or fill most of a line.
std::u16string ValueOf(std::mt19937& rng) {
  static const char16_t* const kValues[] = {
      u"",  u"(CUT)", u"[NEXT_X] [DELIMITER]", u"C[COMMENT]", u"[MOP_NAME]", u"[PARTNAME]",
      u"[G_CODE][NEXT_Y]", u"[LINEAR]", u"[NOPE] X", u"[1.5]", u"[DELIMITER]"};
  const size_t pick = rng() % (std::size(kValues) + 2);
  if (pick < std::size(kValues)) return kValues[pick];
  // A long value: a few of them overflow a line.
  std::u16string v(700 + rng() % 700, u'W');
  if (pick == std::size(kValues)) v += u"[NEXT_Z]";
  return v;
}

std::u16string MakeTemplate(std::mt19937& rng) {
  std::u16string t;
  const int pieces = 1 + static_cast<int>(rng() % 9);
  for (int i = 0; i < pieces; ++i) t += kPieces[rng() % std::size(kPieces)];
  return t;
}

// Templates of the shape motion blocks have: values, delimiters, axis words,
// the sequence number and the motion code, with blanks and words between
// them, names repeated, and now and then a name the direct expansion leaves
// to the general one.
const char16_t* const kBlockPieces[] = {
    u"[G_CODE]", u"[DELIMITER]", u"[DELIMITER]", u"[NEXT_X]", u"[NEXT_Y]", u"[NEXT_Z]", u"[SEQNUM]",
    u"[SEQ_PRECHAR]", u"[COMMENT]", u"[PARTNAME]", u"[MOP_NAME]", u" ", u"  ", u"G01", u"X", u"[EOB]",
    u"[FEEDRATE]", u"[NOPE]",
};

std::u16string MakeBlockTemplate(std::mt19937& rng) {
  std::u16string t;
  const int pieces = 2 + static_cast<int>(rng() % 10);
  for (int i = 0; i < pieces; ++i) {
    // Mostly the plain pieces, rarely the last two.
    t += kBlockPieces[rng() % (rng() % 8 == 0 ? std::size(kBlockPieces) : std::size(kBlockPieces) - 2)];
  }
  return t;
}

struct DefinitionCase {
  const char* name;
  int sequence, delimiter, modalG, leadingZeros, modalFeed;
  const char16_t* endOfBlock;
  int sequenceDigits;  // the sequence number's width with leading zeros; 0: none
};

const DefinitionCase kDefinitions[] = {
    {"numbered, delimited, modal", 1, 1, 1, 1, 1, u";", 0},
    {"plain, no delimiter", 0, 0, 1, 1, 0, u"", 0},
    {"codes repeated, zeros stripped", 1, 1, 0, 0, 1, u"", 0},
    {"numbered, no delimiter, end character", 1, 0, 1, 0, 0, u" ;", 0},
    {"numbers of four digits, delimited", 1, 1, 1, 1, 1, u"", 4},
    {"numbers of three digits, zeros stripped", 1, 0, 0, 0, 1, u";", 3},
};

class PostingTemplateNames : public PostingFixture {
 protected:
  // Emits `blocks` generated blocks on a session of the definition, with the
  // template resolving on or off; the same seed gives the same blocks.
  std::vector<BlockTrace> Run(const DefinitionCase& c, unsigned seed, int blocks, int resolving, int direct = 1) {
    std::vector<BlockTrace> traces;
    const auto path = WriteDefinition([&](PostDefinition_t* d) {
      d->General.UseSequencNo = c.sequence;
      d->General.Increment = 10;
      d->General.SequenceStartNo = 10;
      d->General.Delimiter = c.delimiter;
      d->General.ModalGCode = c.modalG;
      d->General.XYZShowLeadingZeros = c.leadingZeros;
      d->General.ModalFeedrate = c.modalFeed;
      d->General.ShowLeadingZeros = c.sequenceDigits != 0 ? 1 : 0;
      d->General.LeadingZerosNumOfDigit = c.sequenceDigits;
      quenlow_examples::SetChar(d->General.EndBlockCharacter, c.endOfBlock);
    });
    EXPECT_EQ(Open(path), 0);
    PostSetTemplateResolving(resolving);
    PostSetDirectExpansion(direct);
    FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return traces;

    std::mt19937 rng(seed);
    // More templates than the resolved ones kept, most of them repeating.
    std::vector<std::u16string> pool;
    for (int i = 0; i < 12; ++i) pool.push_back(MakeTemplate(rng));
    pool.push_back(u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]");
    pool.push_back(u"[SEQ_PRECHAR][SEQNUM] [G_CODE] [NEXT_X] [NEXT_Y]");
    // More brackets than half the longest template resolved.
    pool.push_back(std::u16string(120, u'[') + u"[NEXT_X]");
    std::vector<std::u16string> blockPool;
    for (int i = 0; i < 6; ++i) blockPool.push_back(MakeBlockTemplate(rng));
    // A delimiter before the end-of-block name, which drops it.
    blockPool.push_back(u"[SEQ_PRECHAR][SEQNUM][DELIMITER][G_CODE][DELIMITER][NEXT_X][DELIMITER][EOB]");
    blockPool.push_back(u"X[DELIMITER][NEXT_Y]  [DELIMITER][EOB]");
    static const int kKinds[] = {POST_BLOCK_PLAIN, POST_BLOCK_SEQ, POST_BLOCK_EOB, POST_BLOCK_SEQ_EOB};
    static const int kAxes[] = {TABSLOT_NEXT_X, TABSLOT_NEXT_Y, TABSLOT_NEXT_Z};

    for (int b = 0; b < blocks; ++b) {
      // The state changes a run makes between blocks.
      for (int axis : kAxes) {
        if (rng() % 3 == 0) continue;
        const double v = static_cast<int>(rng() % 20001) / 1000.0 - 10.0;
        PostSetCoordinate(Var(axis), v, session_.Definition);
        Var(axis)->Info = rng() % 4 == 0 ? TAB_INFO_WRITTEN : TAB_INFO_DUE;
      }
      if (rng() % 4 == 0) {
        // Mostly the two motion codes; now and then another code, a plain
        // word, a name nothing holds or the control's own bracket.
        static const char16_t* const kCodes[] = {u"[LINEAR]", u"[RAPID]", u"[CYCL_CODE]", u"[CW_ARC]",
                                                 u"G04",      u"[NOPE]",  u"[1.5]"};
        TabSetText(Var(TABSLOT_G_CODE), kCodes[rng() % (rng() % 3 == 0 ? std::size(kCodes) : 2)]);
      }
      if (rng() % 6 == 0) TabSetText(Var(TABSLOT_COMMENT), ValueOf(rng).c_str());
      if (rng() % 9 == 0) TabSetText(Var(TABSLOT_PARTNAME), ValueOf(rng).c_str());
      if (rng() % 9 == 0) TabSetText(Var(TABSLOT_MOP_NAME), ValueOf(rng).c_str());
      if (rng() % 5 == 0) Var(TABSLOT_FEEDRATE_BLK)->Info = TAB_INFO_DUE;
      if (rng() % 7 == 0) Var(TABSLOT_NEXT_R)->Info = TAB_INFO_DUE;
      const unsigned pick = rng() % 8;
      const std::u16string& templ = pick < 2   ? pool[rng() % 2 + 12]
                                    : pick < 5 ? blockPool[rng() % blockPool.size()]
                                               : pool[rng() % pool.size()];
      const int kind = kKinds[rng() % 4];
      traces.push_back(EmitTraced(out, templ, kind));
    }
    std::fclose(out);
    ResetSession();
    return traces;
  }

  // Emits one block of the template into `out`: the line it wrote and the
  // table it left. With a field, the template is written into the field and
  // the field emitted, as the builders emit a definition's block texts.
  BlockTrace EmitTraced(FILE* out, const std::u16string& templ, int kind, std::vector<char16_t>* field = nullptr) {
    std::fflush(out);
    const long before = std::ftell(out);
    char16_t line[POST_LINE_SIZE] = {};
    UStrCopyBounded(line, POST_LINE_SIZE, templ.c_str());
    int written = 0;
    if (field != nullptr) {
      std::fill(field->begin(), field->end(), u'\0');
      UStrCopyBounded(field->data(), field->size(), templ.c_str());
      written = PostEmitFieldText(field->data(), field->size(), session_.Definition, kind, &session_.Variables, out,
                                  nullptr);
    } else {
      written = PostEmitBlock(line, session_.Definition, kind, &session_.Variables, out, nullptr);
    }
    std::fflush(out);
    const long after = std::ftell(out);
    BlockTrace t;
    t.line = "-";
    if (written != 0) {
      t.line.assign(static_cast<size_t>(after - before), '\0');
      std::fseek(out, before, SEEK_SET);
      t.line.resize(std::fread(t.line.data(), 1, t.line.size(), out));
      std::fseek(out, 0, SEEK_END);
    }
    const int n = TabCount(session_.Variables);
    for (int i = 0; i < n; ++i) {
      TabEntry_t* e = nullptr;
      if (TabGetAt(session_.Variables, i, &e) != 0 || e == nullptr) continue;
      t.table += Narrow(e->Keyword) + "=" + Narrow(e->ValueText) + "/" + std::to_string(e->Info) + "/" +
                 std::to_string(e->IntValue) + "/" + std::to_string(e->Access) + "\n";
    }
    return t;
  }

  // Numbered motion blocks between blocks of templates met once (more than
  // the resolved templates kept, so the sequence prefix's template is pushed
  // out and its place taken by another), index rebuilds, the resolving
  // switched off and on (`toggle`), the delimiter and the end-of-block text
  // switched, due feed blocks and new sessions with tables of their own. With
  // `field`, the motion blocks are emitted through one field. The same seed
  // gives the same steps.
  std::vector<BlockTrace> NumberedRun(unsigned seed, int blocks, int resolving, bool toggle, bool field = false) {
    std::vector<BlockTrace> traces;
    std::mt19937 rng(seed);
    const auto path = WriteDefinition([](PostDefinition_t* d) {
      d->General.UseSequencNo = 1;
      d->General.Increment = 10;
      d->General.SequenceStartNo = 10;
      d->General.Delimiter = 1;
    });
    EXPECT_EQ(Open(path), 0);
    PostSetTemplateResolving(resolving);
    FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return traces;
    static const std::u16string kMotion[] = {u"[G_CODE][DELIMITER][NEXT_X][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]",
                                             u"[NEXT_X] [NEXT_Z]", u"G01[DELIMITER][NEXT_Y]"};
    static const int kAxes[] = {TABSLOT_NEXT_X, TABSLOT_NEXT_Y, TABSLOT_NEXT_Z};
    static const char16_t* const kEnds[] = {u"", u";", u"\n", u" ;"};
    std::vector<char16_t> motionField(POST_LINE_SIZE + 8, u'\0');
    int unique = 0;
    for (int b = 0; b < blocks; ++b) {
      for (int axis : kAxes) {
        if (rng() % 2 == 0) continue;
        PostSetCoordinate(Var(axis), static_cast<int>(rng() % 2001) / 100.0 - 10.0, session_.Definition);
        Var(axis)->Info = TAB_INFO_DUE;
      }
      const unsigned step = rng() % 40;
      if (step == 0) {
        PostIndexBuild(session_.Variables);
      } else if (step == 1 && toggle) {
        PostSetTemplateResolving(0);
      } else if (step == 2 && toggle) {
        PostSetTemplateResolving(1);
      } else if (step == 3) {
        session_.Definition->General.Delimiter = 1 - session_.Definition->General.Delimiter;
      } else if (step == 5 || step == 6) {
        quenlow_examples::SetChar(session_.Definition->General.EndBlockCharacter, kEnds[rng() % std::size(kEnds)]);
      } else if (step >= 7 && step < 12) {
        TabSetText(Var(TABSLOT_FEEDRATE_BLK), u"F100.");
        Var(TABSLOT_FEEDRATE_BLK)->Info = TAB_INFO_DUE;
      } else if (step == 4) {
        // A new session: a table of its own, perhaps where the last one was.
        std::fclose(out);
        out = nullptr;
        EXPECT_EQ(Open(path), 0);
        PostSetTemplateResolving(resolving);
        out = std::tmpfile();
        EXPECT_NE(out, nullptr);
        if (out == nullptr) return traces;
      }
      const int kind = rng() % 2 == 0 ? POST_BLOCK_SEQ : POST_BLOCK_SEQ_EOB;
      if (rng() % 3 == 0) {
        // Templates met once, two at a time: they take the places of the
        // templates resolved before them.
        for (int k = 0; k < 2; ++k) {
          std::u16string once = u"[NEXT_X] T";
          once += static_cast<char16_t>(u'A' + unique % 26);
          once += std::u16string(1 + unique / 26 % 7, static_cast<char16_t>(u'0' + unique % 10));
          traces.push_back(EmitTraced(out, once, kind));
          ++unique;
        }
      }
      traces.push_back(EmitTraced(out, kMotion[rng() % std::size(kMotion)], kind, field ? &motionField : nullptr));
    }
    std::fclose(out);
    ResetSession();
    return traces;
  }

  void TearDown() override {
    PostSetTemplateResolving(1);
    PostSetDirectExpansion(1);
    PostingFixture::TearDown();
  }
};

// The sequence prefix's template, found once and remembered, against names
// looked up in every block, through evictions, rebuilds and new sessions.
TEST_F(PostingTemplateNames, SequencePrefixFoundOnceStaysRightWhenTheResolvedTemplatesChange) {
  constexpr int kBlocks = 600;
  for (unsigned seed = 31; seed < 31u + unsigned(testsupport::JudgeCases(4, 2)); ++seed) {
    for (bool toggle : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (toggle ? ", resolving switched" : ""));
      const std::vector<BlockTrace> resolved = NumberedRun(seed, kBlocks, 1, toggle);
      const std::vector<BlockTrace> plain = NumberedRun(seed, kBlocks, 0, false);
      ASSERT_EQ(resolved.size(), plain.size());
      ASSERT_GT(resolved.size(), size_t(kBlocks));
      int numbered = 0;
      for (size_t b = 0; b < resolved.size(); ++b) {
        ASSERT_EQ(resolved[b].line, plain[b].line) << "block " << b;
        ASSERT_EQ(resolved[b].table, plain[b].table) << "block " << b;
        if (resolved[b].line.rfind("N", 0) == 0) ++numbered;
      }
      EXPECT_GT(numbered, kBlocks / 2);
    }
  }
}

TEST_F(PostingTemplateNames, ResolvedOnceEmitsWhatLookingUpEveryNameEmits) {
  constexpr int kBlocks = 400;
  for (const DefinitionCase& c : kDefinitions) {
    for (unsigned seed = 1; seed < 1u + unsigned(testsupport::JudgeCases(6, 2)); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::vector<BlockTrace> resolved = Run(c, seed, kBlocks, 1);
      const std::vector<BlockTrace> plain = Run(c, seed, kBlocks, 0);
      ASSERT_EQ(resolved.size(), size_t(kBlocks));
      ASSERT_EQ(plain.size(), size_t(kBlocks));
      int written = 0;
      for (int b = 0; b < kBlocks; ++b) {
        ASSERT_EQ(resolved[b].line, plain[b].line) << "block " << b;
        ASSERT_EQ(resolved[b].table, plain[b].table) << "block " << b;
        if (resolved[b].line != "-") ++written;
      }
      // The generated blocks write lines, not only suppressed ones.
      EXPECT_GT(written, kBlocks / 4);
    }
  }
}

// Templates written directly (values, delimiters, axis words, the sequence
// number) against the general expansion of the same resolved templates.
TEST_F(PostingTemplateNames, DirectExpansionWritesWhatTheGeneralExpansionWrites) {
  constexpr int kBlocks = 400;
  for (const DefinitionCase& c : kDefinitions) {
    for (unsigned seed = 21; seed < 21u + unsigned(testsupport::JudgeCases(6, 2)); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::vector<BlockTrace> direct = Run(c, seed, kBlocks, 1, 1);
      const std::vector<BlockTrace> general = Run(c, seed, kBlocks, 1, 0);
      ASSERT_EQ(direct.size(), size_t(kBlocks));
      ASSERT_EQ(general.size(), size_t(kBlocks));
      int written = 0;
      for (int b = 0; b < kBlocks; ++b) {
        ASSERT_EQ(direct[b].line, general[b].line) << "block " << b;
        ASSERT_EQ(direct[b].table, general[b].table) << "block " << b;
        if (direct[b].line != "-") ++written;
      }
      EXPECT_GT(written, kBlocks / 4);
    }
  }
}

// The motion blocks of a run, through the builders: the same program either way.
TEST_F(PostingTemplateNames, RunOfMovesIsTheSameEitherWay) {
  std::string cl = "LOADTL/1,LENGTH,50\nSPINDL/RPM,8000,CLW\nCOOLNT/FLOOD\nFEDRAT/MMPM,1200\n";
  std::mt19937 rng(11);
  for (int i = 0; i < 600; ++i) {
    if (i % 50 == 0) cl += "RAPID\n";
    if (i % 37 == 0) cl += "PPRINT/AT [NEXT_X] [G_CODE] [NOPE]\n";
    if (i % 41 == 0) cl += "FEDRAT/MMPM," + std::to_string(300 + rng() % 900) + "\n";
    char buf[96];
    // Drawn last coordinate first, as the run was first generated.
    const double z = -static_cast<double>(rng() % 2), y = (rng() % 3) * 0.5, x = (rng() % 4000) / 100.0;
    std::snprintf(buf, sizeof buf, "GOTO/%.4f,%.4f,%.4f\n", x, y, z);
    cl += buf;
  }
  std::string programs[3];
  for (int resolving = 0; resolving < 3; ++resolving) {
    ASSERT_EQ(Open(WriteDefinition([](PostDefinition_t* d) {
                d->General.UseSequencNo = 1;
                d->General.Increment = 5;
                d->General.Delimiter = 1;
              }), false),
              0);
    // 0: names looked up in every block; 1: resolved once; 2: resolved and
    // written directly where the template allows it.
    PostSetTemplateResolving(resolving != 0 ? 1 : 0);
    PostSetDirectExpansion(resolving == 2 ? 1 : 0);
    std::filesystem::remove(dir_ / "out.nc");
    Post(cl);
    programs[resolving] = Program();
    ResetSession();
  }
  EXPECT_GT(Lines(programs[1]).size(), size_t(600));
  EXPECT_EQ(programs[1], programs[0]);
  EXPECT_EQ(programs[2], programs[0]);
}

// Motion blocks through one field, whose template is found once and kept
// with the field's text, against the same blocks emitted as texts.
TEST_F(PostingTemplateNames, FieldKeepsItsTemplateAndWritesWhatTheTextWrites) {
  constexpr int kBlocks = 600;
  for (unsigned seed = 41; seed < 41u + unsigned(testsupport::JudgeCases(4, 2)); ++seed) {
    for (bool toggle : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (toggle ? ", resolving switched" : ""));
      const std::vector<BlockTrace> byField = NumberedRun(seed, kBlocks, 1, toggle, true);
      const std::vector<BlockTrace> byText = NumberedRun(seed, kBlocks, 1, toggle, false);
      ASSERT_EQ(byField.size(), byText.size());
      ASSERT_GT(byField.size(), size_t(kBlocks));
      int fed = 0;
      for (size_t b = 0; b < byField.size(); ++b) {
        ASSERT_EQ(byField[b].line, byText[b].line) << "block " << b;
        ASSERT_EQ(byField[b].table, byText[b].table) << "block " << b;
        if (byField[b].line.find(" F100.") != std::string::npos) ++fed;
      }
      // The judge itself: due feed blocks went with some of the lines.
      EXPECT_GT(fed, 0);
    }
  }
}

}  // namespace
}  // namespace posting_test
