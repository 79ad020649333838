// Posting sessions: opening, names, the process-wide state and the counts
// appended to the listing at close.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "post/PostEnv.h"
#include "post/PostOwners.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingSession = PostingFixture;

void Plain(PostDefinition_t*) {}

TEST_F(PostingSession, OpenSetsUpVariablesAndTheFirstSequenceNumber) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  EXPECT_EQ(PostSessionIsOpen(), 1);
  ASSERT_NE(Var(TABSLOT_SEQNUM), nullptr);
  EXPECT_EQ(Var(TABSLOT_SEQNUM)->IntValue, 10);  // max(increment, start number)
  EXPECT_EQ(std::u16string(Var(TABSLOT_POST_NAME)->ValueText), u"test.spm");
  EXPECT_EQ(std::u16string(Var(TABSLOT_OUTPUTFILE_NAME)->ValueText), u"out.nc");
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(PostSessionIsOpen(), 0);
  EXPECT_EQ(Var(TABSLOT_SEQNUM), nullptr);
}

TEST_F(PostingSession, SecondOpenIsRefusedWhileOneIsOpen) {
  auto def = WriteDefinition(Plain);
  ASSERT_EQ(Open(def), 0);
  {
    PostSessionGuard other;
    ASSERT_EQ(other.CreateNames(), 0);
    UStrCopyBounded(other->Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, Wide(def.string()).c_str());
    EXPECT_EQ(other.Open(), ERR_FAILED);
    // Closing the refused session leaves the open one alone.
    EXPECT_EQ(PostSessionClose(&other.Session()), -1);  // it has no program file
    EXPECT_EQ(PostSessionIsOpen(), 1);
  }
  EXPECT_EQ(Close(), 0);
}

TEST_F(PostingSession, DefinitionThatFailsTheHeaderCheck) {
  auto bad = dir_ / "bad.spm";
  WriteFile(bad, "not a definition\n");
  EXPECT_EQ(Open(bad), ERR_BAD_ARG);
  EXPECT_EQ(PostSessionIsOpen(), 0);
  EXPECT_EQ(Open(dir_ / "missing.spm"), ERR_BAD_ARG);
  EXPECT_EQ(Close(), 0);  // no counts without a slot array
  EXPECT_EQ(Listing(), "");

  int32_t a = 0, b = 0, c = 0;
  PostCheckDefinitionHeader(Wide(bad.string()).c_str(), &a, &b, &c);
  EXPECT_EQ(a + b + c, 1);
  EXPECT_EQ(c, 1);
  PostCheckDefinitionHeader(Wide(WriteDefinition(Plain).string()).c_str(), &a, &b, &c);
  EXPECT_EQ(a + b + c, 0);
  PostCheckDefinitionHeader(Wide((dir_ / "none").string()).c_str(), &a, &b, &c);
  EXPECT_EQ(a, 1);
}

// A closed session opened again on another definition posts as a new
// session on that definition: nothing of the first definition's settings or
// blocks stays in the record it reads the second into.
TEST_F(PostingSession, ASessionOpenedAgainPostsAsANewSessionWould) {
  const auto first = WriteDefinition(
      [](PostDefinition_t* d) {
        quenlow_examples::SetLines(d->StartupProgramCode, {u"(FIRST)", u"G21"});
        quenlow_examples::SetLines(d->EndProgramCode, {u"(FIRST END)", u"M30"});
        d->General.UseSequencNo = 1;
      },
      "first.spm");
  const auto second = WriteDefinition(
      [](PostDefinition_t* d) {
        quenlow_examples::SetLines(d->StartupProgramCode, {u"(SECOND)"});
        d->General.UseSequencNo = 0;
      },
      "second.spm");
  const std::string cl = "FEDRAT/MMPM,100\nGOTO/1,2,3\nGOTO/4,5,6\n";
  auto postOnce = [&] {
    ASSERT_EQ(Post(cl), 0);
    EmitProgramEnd();
    EXPECT_EQ(Close(), 0);
  };

  ASSERT_EQ(Open(second), 0);
  postOnce();
  const std::string expected = Program();
  ASSERT_NE(expected.find("(SECOND)"), std::string::npos);

  std::filesystem::remove(dir_ / "out.nc");
  ASSERT_EQ(Open(first), 0);
  postOnce();
  ASSERT_NE(Program().find("(FIRST)"), std::string::npos);
  const PostDefinition_t* record = session_.Definition;
  std::filesystem::remove(dir_ / "out.nc");
  ASSERT_EQ(PostSessionReset(&session_), 0);
  UStrCopyBounded(session_.Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, Wide(second.string()).c_str());
  ASSERT_EQ(guard_.Open(), 0);
  EXPECT_EQ(session_.Definition, record);
  postOnce();
  EXPECT_EQ(Program(), expected);
}

// What one post wrote: the program, the listing, the run's and the close's
// results.
struct Posted {
  std::string program;
  std::string listing;
  int run = 0;
  int closed = 0;
  bool operator==(const Posted&) const = default;
};

// Posts a CL file with a definition in `session`, opened by PostSessionOpen
// or PostSessionOpenAgain, into program and listing files named `out` (.nc,
// .lis), with the program's end.
Posted PostWith(PostSessionGuard& session, bool again, const std::filesystem::path& definition,
                const std::filesystem::path& cl, int rotaryMode, const std::filesystem::path& out) {
  Posted posted;
  EXPECT_EQ(PostSessionReset(&session.Session()), 0);
  PostSessionNames_t* names = session->Names;
  UStrCopyBounded(names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, Wide(definition.string()).c_str());
  UStrCopyBounded(names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, Wide(out.string() + ".nc").c_str());
  UStrCopyBounded(names->Name[POST_NAME_LISTING], POST_NAME_SIZE, Wide(out.string() + ".lis").c_str());
  EXPECT_EQ(again ? session.OpenAgain() : session.Open(), 0) << definition;
  if (!session.IsOpen()) return posted;
  const ClsDocumentPtr doc(PostOpenClFile(Wide(cl.string()).c_str()));
  EXPECT_NE(doc, nullptr) << cl;
  if (doc == nullptr) return posted;
  PostSessionAddToolName(&session.Session(), doc->toolName);
  ArrayPtr_t* made = nullptr;
  EXPECT_EQ(ArrayPtrCreate(1, 1, &made), 0);
  const ArrayPtrPtr docs(made);
  ArrayPtrAdd(doc.get(), docs.get());
  FILE* program = UStrOpenFile(names->Name[POST_NAME_PROGRAM], u"a");
  FILE* listing = UStrOpenFile(names->Name[POST_NAME_LISTING], u"a");
  EXPECT_NE(program, nullptr);
  EXPECT_NE(listing, nullptr);
  PostSession_t& s = session.Session();
  posted.run = PostRun(&s, docs.get(), rotaryMode, 0, s.Definition, &s.Variables, program, listing);
  PostEmitProgramEnd(s.Definition, &s.Variables, program, listing);
  std::fclose(program);
  std::fclose(listing);
  posted.closed = session.Close();
  posted.program = ReadFile(out.string() + ".nc");
  posted.listing = ReadFile(out.string() + ".lis");
  return posted;
}

// A session opened again on the definition it read posts every CL file as a
// session opened afresh does, whatever the posts before it changed in the
// definition record and the variable table: arcs in other planes, rotary
// set-ups, cycles, cutter compensation, errors, variables the run adds.
TEST_F(PostingSession, ASessionOpenedAgainOnItsDefinitionPostsAsAFreshSessionDoes) {
  const std::filesystem::path examples = std::filesystem::path(QUENLOW_SOURCE_DIR) / "examples";
  const struct {
    const char* cl;
    int rotaryMode;
  } posts[] = {
      {"arc_cycle_4axis.cl", 1}, {"five_axis.cl", 2},   {"pocket.cl", 0},        {"drilled_plate.cl", 0},
      {"contour_cutcom.cl", 0},  {"slots.cl", 0},       {"turned_shaft.cl", 0}, {"arc_cycle_4axis.cl", 0},
      {"five_axis.cl", 0},       {"pocket.cl", 0},
  };
  for (const char* definition : {"fanuc_mill.spm", "linuxcnc_mill.spm", "linuxcnc_lathe.spm"}) {
    PostSessionGuard reused;
    ASSERT_EQ(reused.CreateNames(), 0);
    int i = 0;
    for (const auto& post : posts) {
      SCOPED_TRACE(std::string(definition) + ", post " + std::to_string(i) + ": " + post.cl);
      const auto fresh = [&] {
        PostSessionGuard session;
        EXPECT_EQ(session.CreateNames(), 0);
        return PostWith(session, false, examples / definition, examples / post.cl, post.rotaryMode,
                        dir_ / ("fresh" + std::to_string(i)));
      }();
      const Posted again = PostWith(reused, true, examples / definition, examples / post.cl, post.rotaryMode,
                                    dir_ / ("again" + std::to_string(i)));
      ASSERT_FALSE(fresh.program.empty());
      EXPECT_EQ(again, fresh);
      ++i;
    }
  }
}

// The fuzzing of the poster opens one session per definition again for
// every input: each CL seed of that target (its first byte chooses the
// definition and the rotary mode as the target does) posts through one
// session opened again after all the posts before it exactly as through a
// fresh session, and every opening names its own program file.
TEST_F(PostingSession, ASessionOpenedAgainPostsEachFuzzSeedAsAFreshSessionDoes) {
  const std::filesystem::path source(QUENLOW_SOURCE_DIR);
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(source / "fuzz" / "corpus" / "posting")) {
    if (entry.path().filename().string().rfind("cl_", 0) == 0) seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_GE(seeds.size(), 4u);
  PostSessionGuard reused[2];
  for (PostSessionGuard& session : reused) ASSERT_EQ(session.CreateNames(), 0);
  int posted = 0;
  // Twice round, so that every seed also follows the others.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < seeds.size(); ++i) {
      SCOPED_TRACE(seeds[i].filename().string() + ", round " + std::to_string(round));
      const std::string bytes = ReadFile(seeds[i]);
      ASSERT_FALSE(bytes.empty());
      const int choice = static_cast<unsigned char>(bytes[0]);
      const int which = (choice & 2) == 0 ? 0 : 1;
      const int rotaryMode = (choice / 4) % 3;
      const std::filesystem::path cl = dir_ / "seed.cl";
      WriteFile(cl, bytes.substr(1));
      // A CL file the reader refuses is posted by neither.
      const ClsDocumentPtr doc(PostOpenClFile(Wide(cl.string()).c_str()));
      if (doc == nullptr) continue;
      const std::filesystem::path definition = source / "examples" / (which == 0 ? "fanuc_mill.spm" : "linuxcnc_mill.spm");
      const std::string tag = std::to_string(round) + "_" + std::to_string(i);
      const Posted fresh = [&] {
        PostSessionGuard session;
        EXPECT_EQ(session.CreateNames(), 0);
        return PostWith(session, false, definition, cl, rotaryMode, dir_ / ("fresh" + tag));
      }();
      const Posted again = PostWith(reused[which], true, definition, cl, rotaryMode, dir_ / ("again" + tag));
      EXPECT_EQ(again, fresh);
      ++posted;
    }
  }
  EXPECT_GE(posted, 8);

  // The program's names are those of this opening, not of the one kept.
  PostSessionGuard& session = reused[0];
  for (const char* name : {"first.nc", "second.nc"}) {
    ASSERT_EQ(PostSessionReset(&session.Session()), 0);
    UStrCopyBounded(session->Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE,
                    Wide((source / "examples" / "fanuc_mill.spm").string()).c_str());
    UStrCopyBounded(session->Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, Wide((dir_ / name).string()).c_str());
    ASSERT_EQ(session.OpenAgain(), 0);
    EXPECT_EQ(UStrToUtf8(Var(TABSLOT_OUTPUTFILE_NAME)->ValueText), name);
    EXPECT_EQ(UStrToUtf8(Var(TABSLOT_OUTPUTFILE_NAME_LONG)->ValueText), (dir_ / name).string());
    EXPECT_GE(session.Close(), 0);
  }
}

// A session opened again reads its definition again when what it read may
// no longer hold: the file was written since, another definition is named,
// the decimal character changed. It then posts what a fresh session posts.
TEST_F(PostingSession, ASessionOpenedAgainReadsAChangedDefinitionAgain) {
  const auto first = WriteDefinition(
      [](PostDefinition_t* d) { quenlow_examples::SetLines(d->StartupProgramCode, {u"(FIRST)"}); }, "first.spm");
  const auto second = WriteDefinition(
      [](PostDefinition_t* d) { quenlow_examples::SetLines(d->StartupProgramCode, {u"(SECOND)"}); }, "second.spm");
  WriteFile(dir_ / "in.cl", "FEDRAT/MMPM,100\nGOTO/1.5,2,3\nGOTO/4,5,6\n");
  const struct {
    const char* what;
    std::function<std::filesystem::path()> change;  // the definition to post with
  } cases[] = {
      {"nothing changed", [&] { return first; }},
      {"another definition named", [&] { return second; }},
      {"the file written again", [&] {
         // As long as the other: a change of the content alone is seen too.
         WriteDefinition([](PostDefinition_t* d) { quenlow_examples::SetLines(d->StartupProgramCode, {u"(THIRD)"}); },
                         "first.spm");
         return first;
       }},
      {"the decimal character", [&] {
         PostEnvSet(u"QJPOST_DOT_CHAR", u",");
         return first;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PostSessionGuard reused;
    ASSERT_EQ(reused.CreateNames(), 0);
    PostEnvReset();
    TabResetDecimalChar();
    PostWith(reused, true, first, dir_ / "in.cl", 0, dir_ / "before");
    const std::filesystem::path definition = c.change();
    const Posted again = PostWith(reused, true, definition, dir_ / "in.cl", 0, dir_ / "again");
    PostSessionGuard session;
    ASSERT_EQ(session.CreateNames(), 0);
    const Posted fresh = PostWith(session, false, definition, dir_ / "in.cl", 0, dir_ / "fresh");
    EXPECT_EQ(again, fresh);
    for (const char* out : {"before", "again", "fresh"}) {
      std::filesystem::remove(dir_ / (std::string(out) + ".nc"));
      std::filesystem::remove(dir_ / (std::string(out) + ".lis"));
    }
  }
  const Posted third = [&] {
    PostSessionGuard session;
    EXPECT_EQ(session.CreateNames(), 0);
    return PostWith(session, false, first, dir_ / "in.cl", 0, dir_ / "third");
  }();
  EXPECT_NE(third.program.find("(THIRD)"), std::string::npos) << third.program;
  EXPECT_NE(third.program.find("X1,5"), std::string::npos) << third.program;
}

TEST_F(PostingSession, ProgramAndListingNames) {
  auto def = WriteDefinition(Plain);
  struct Case {
    const char16_t* program;
    const char16_t* listing;
    const char16_t* programAfter;
    const char16_t* listingAfter;
  } cases[] = {
      {u"C:\\OUT\\PART.NC", u"c:\\out\\part.nc", u"C:\\OUT\\PART.NC", u"c:\\out\\part.nc.lis"},
      // A point in a folder name adds no "." to the file name.
      {u"C:\\OUT.V2\\PART", u"", u"C:\\OUT.V2\\PART", u""},
      {u"/tmp/out.v2/part", u"", u"/tmp/out.v2/part", u""},
      {u"PART", u"PART.LIS", u"PART", u"PART.LIS"},
  };
  // Relative names are opened in the current folder: make that the test's own.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  for (const Case& c : cases) {
    PostSessionGuard s;
    ASSERT_EQ(s.CreateNames(), 0);
    UStrCopyBounded(s->Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, Wide(def.string()).c_str());
    UStrCopyBounded(s->Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, c.program);
    UStrCopyBounded(s->Names->Name[POST_NAME_LISTING], POST_NAME_SIZE, c.listing);
    ASSERT_EQ(s.Open(), 0);
    EXPECT_EQ(std::u16string(s->Names->Name[POST_NAME_PROGRAM]), std::u16string(c.programAfter));
    EXPECT_EQ(std::u16string(s->Names->Name[POST_NAME_LISTING]), std::u16string(c.listingAfter));
  }
  std::filesystem::current_path(previous);
}

TEST_F(PostingSession, CountsAtCloseAndTheResult) {
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Listing(), "");  // no counts when there was nothing to count

  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  TabSetInt(Var(TABSLOT_TRANS_ERROR), 3);
  EXPECT_EQ(Close(), 3);
  EXPECT_EQ(Listing(), "# of error is 3\n");

  std::filesystem::remove(dir_ / "out.lis");
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  TabSetInt(Var(TABSLOT_TRANS_WARNING), 2);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(Listing(), "# of warning is 2\n\n");
}

TEST_F(PostingSession, ErrorsAreReportedWithoutAListingAndCountedWithoutAProgram) {
  ASSERT_EQ(Open(WriteDefinition(Plain), false), 0);
  TabSetInt(Var(TABSLOT_TRANS_ERROR), 2);
  EXPECT_EQ(Close(), 2);

  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  UStrCopyBounded(session_.Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE,
                  Wide((dir_ / "no_such_folder" / "out.nc").string()).c_str());
  TabSetInt(Var(TABSLOT_TRANS_ERROR), 1);
  EXPECT_EQ(Close(), -1);
  EXPECT_EQ(Listing(), "# of error is 1\n");
}

TEST_F(PostingSession, DecimalCharacterFromTheEnvironment) {
  PostEnvSet(u"QJPOST_DOT_CHAR", u",");
  ASSERT_EQ(Open(WriteDefinition(Plain)), 0);
  EXPECT_EQ(TabGetDecimalChar(), u',');
  EXPECT_EQ(Post("RAPID\nGOTO/1.5,2,0.25\n"), 0);
  EXPECT_NE(Program().find("X1,5 Y2 Z0,25"), std::string::npos) << Program();
}

// A guard closes the session it opened on every way out, so that the next
// session may open; one that never opened closes nothing.
TEST_F(PostingSession, AGuardClosesItsOpenSessionOnTheWayOut) {
  const auto def = WriteDefinition(Plain);
  {
    PostSessionGuard s;
    ASSERT_EQ(s.CreateNames(), 0);
    UStrCopyBounded(s->Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, Wide(def.string()).c_str());
    UStrCopyBounded(s->Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, Wide((dir_ / "guard.nc").string()).c_str());
    ASSERT_EQ(s.Open(), 0);
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(PostSessionIsOpen(), 1);
  }
  EXPECT_EQ(PostSessionIsOpen(), 0);
  PostSessionGuard never;
  EXPECT_FALSE(never.IsOpen());
  EXPECT_EQ(never.Close(), 0);
  EXPECT_EQ(Open(def), 0);
  EXPECT_EQ(Close(), 0);
}

TEST_F(PostingSession, ToolNamesAreKeptOnce) {
  EXPECT_EQ(PostSessionAddToolName(&session_, u"EM10"), 0);
  EXPECT_EQ(PostSessionAddToolName(&session_, u"EM10"), 0);
  EXPECT_EQ(PostSessionAddToolName(&session_, u"DR5"), 0);
  EXPECT_EQ(PostSessionAddToolName(&session_, nullptr), 1);
  EXPECT_EQ(ArrayPtrCount(session_.ToolNames), 2);
  EXPECT_EQ(PostSessionReset(&session_), 0);
  EXPECT_EQ(ArrayPtrCount(session_.ToolNames), 0);
}

TEST(PostingEnv, OverridesWinOverTheEnvironment) {
  PostEnvReset();
  PostEnvSet(u"QJPOST_ZSCALEFACTOR", u"2.5");
  PostEnvSet(u"QJPOST_ZOFFSETBYTOOLLENGTH", u"1");
  PostEnvSet(u"ZELTPOST_SETUPBEFORETOOLCHANGE", u"");
  PostEnvSettings_t s;
  PostEnvReadSettings(&s);
  EXPECT_EQ(s.zScaleFactor, 2.5);
  EXPECT_EQ(s.zOffsetByToolLength, 1);
  EXPECT_EQ(s.setupBeforeToolChange, 1);
  PostEnvSet(u"ZELTPOST_SETUPBEFORETOOLCHANGE", nullptr);
  PostEnvSet(u"QJPOST_ZSCALEFACTOR", u"nan");
  PostEnvReadSettings(&s);
  EXPECT_EQ(s.setupBeforeToolChange, 0);
  EXPECT_EQ(s.zScaleFactor, 1.0);
  // Without overrides the process environment answers again.
  PostEnvReset();
  ::setenv("QJPOST_ZSCALEFACTOR", "3", 1);
  PostEnvReadSettings(&s);
  EXPECT_EQ(s.zScaleFactor, 3.0);
  ::unsetenv("QJPOST_ZSCALEFACTOR");
  EXPECT_EQ(PostEnvGet(u"QJPOST_ZSCALEFACTOR"), nullptr);
}

}  // namespace
}  // namespace posting_test
