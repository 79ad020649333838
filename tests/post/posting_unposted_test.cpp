// What the definition cannot express is named in the listing and counted,
// never dropped silently: names that nothing closes, arcs without an end
// move, arcs that a multi-axis move would end, cutter compensation without
// a block.
#include <cctype>

#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingUnposted = PostingFixture;

// Counts matches that do not overlap, because the search resumes past the end of each one: three
// newlines in a row hold one "\n\n", not two. The searched text must not be empty, since the
// search advances by its length.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// One row of the table test: build fills the definition, cl is posted on it, and errors and
// warnings are exact totals, so a message counted twice fails as surely as one never given.
struct Case {
  const char* name;
  void (*build)(PostDefinition_t*);
  const char* cl;
  int errors, warnings;
  const char* listing;  // the line the listing names the record with
  const char* absent;   // what the program must not hold
};

// The shared setup runs first and the drill text is replaced after it, so the unclosed bracket is
// what the cycle block holds when the definition is written.
void UnclosedNameInACycle(PostDefinition_t* d) {
  quenlow_examples::SetArcsCyclesRotary(d);
  quenlow_examples::SetLines(d->Cycles.DrillNoDwellCode, {u"G81 [NEXT_X] [NEXT_Y] Z[CYCL_Z-DEPTH"});
}

void UnclosedName(PostDefinition_t* d) {
  quenlow_examples::SetArcsCyclesRotary(d);
  quenlow_examples::SetText(d->Motion.LinearBlock, u"[G_CODE][DELIMITER][NEXT_X");
}

TEST_F(PostingUnposted, RecordsTheDefinitionCannotExpressAreNamedAndCounted) {
  const Case cases[] = {
      {"a name that no bracket closes", UnclosedName, "FEDRAT/MMPM,100\nGOTO/5,0,0\n", 0, 1,
       "Warning: block \"[G_CODE][DELIMITER][NEXT_X\" has a \"[\" that no \"]\" closes", nullptr},
      {"a name that no bracket closes in a cycle block", UnclosedNameInACycle,
       "CYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/50,10,0\nCYCLE/OFF\n", 0, 1,
       "Warning: block \"G81 [NEXT_X] [NEXT_Y] Z[CYCL_Z-DEPTH\" has a \"[\" that no \"]\" closes", nullptr},
      {"a trailing circle", quenlow_examples::SetArcsCyclesRotary,
       "FEDRAT/MMPM,100\nGOTO/5,0,0\nCIRCLE/0,0,0,0,0,1,5\n", 0, 1,
       "Warning: CIRCLE not posted: no move ends the arc", "G03"},
      {"a circle ended by a four-axis move", quenlow_examples::SetArcsCyclesRotary,
       "ROT4AXIS/0,CLW\nFEDRAT/MMPM,100\nGOTO/5,0,0\nCIRCLE/0,0,0,0,0,1,5\nGOTO4AX/-5,0,0,45,CLW\n", 1, 0,
       "Error: CIRCLE not posted: a multi-axis move cannot end an arc", "G03"},
      {"cutter compensation without a block", quenlow_examples::SetArcsCyclesRotary,
       "FEDRAT/MMPM,100\nGOTO/5,0,0\nCUTCOM/LEFT\nGOTO/10,0,0\nCUTCOM/OFF\n", 0, 2,
       "Warning: CUTCOM/LEFT not posted: the definition has no block for it", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Open(WriteDefinition(c.build)), 0);
    // Posting returns 0 in every case, also where an error is expected: a record that cannot be
    // expressed is counted and the run goes on.
    EXPECT_EQ(Post(c.cl, 1), 0);
    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(Warnings(), c.warnings);
    // Only the text is searched for, not its place. The cutter compensation case expects 2
    // warnings but looks for the CUTCOM/LEFT one alone.
    EXPECT_NE(Listing().find(c.listing), std::string::npos) << Listing();
    if (c.absent != nullptr) {
      EXPECT_EQ(Program().find(c.absent), std::string::npos) << Program();
    }
    // The cases share one directory and the same output names, so the session is closed and both
    // files are removed before the next case opens.
    Close();
    std::filesystem::remove(dir_ / "out.nc");
    std::filesystem::remove(dir_ / "out.lis");
  }
}

// The circle of radius 5 is dropped at the four-axis move, and the arc must not linger and bend
// the GOTO after it. That move takes Y from 0 to 3, so a straight block has to write Y3. with
// neither arc code present.
TEST_F(PostingUnposted, AMoveAfterADroppedArcIsStraight) {
  ASSERT_EQ(Open(WriteDefinition(quenlow_examples::SetArcsCyclesRotary)), 0);
  EXPECT_EQ(Post("ROT4AXIS/0,CLW\nFEDRAT/MMPM,100\nGOTO/5,0,0\nCIRCLE/0,0,0,0,0,1,5\nGOTO4AX/-5,0,0,45,CLW\nGOTO/-5,3,0\n", 1), 0);
  const std::string program = Program();
  EXPECT_EQ(program.find("G03"), std::string::npos) << program;
  EXPECT_EQ(program.find("G02"), std::string::npos) << program;
  EXPECT_NE(program.find("Y3."), std::string::npos) << program;
}

// HELIX and SPIRAL records take one listing line each, like every record.
TEST_F(PostingUnposted, HelixAndSpiralTakeOneListingLineEach) {
  ASSERT_EQ(Open(WriteDefinition(quenlow_examples::BuildLinuxCnc)), 0);
  EXPECT_EQ(Post("FEDRAT/MMPM,100\nGOTO/5,0,0\nHELIX/1,3,\nCIRCLE/0,0,0,0,0,1,5\nGOTO/5,0,-3\n"
                 "SPIRAL/1,2,\nCIRCLE/0,0,0,0,0,1,5\nGOTO/7,0,-3\n"), 0);
  const std::string listing = Listing();
  EXPECT_EQ(CountOf(listing, "\n\n"), 0) << listing;
  for (const char* record : {"HELIX/", "SPIRAL/", "CIRCLE/"}) {
    const size_t at = listing.find(record);
    ASSERT_NE(at, std::string::npos) << record << "\n" << listing;
    // The next line is the next record's, numbered.
    const size_t next = listing.find('\n', at);
    ASSERT_NE(next, std::string::npos);
    // If the record's line were the last, the index would equal the string's size and read the
    // terminating null, which is no digit, so the check fails without reading out of range. The
    // cast keeps isdigit's argument from being negative.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(listing[next + 1]))) << record << "\n" << listing;
  }
}

}  // namespace
}  // namespace posting_test
