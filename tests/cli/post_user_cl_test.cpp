// Small CL files as CAM systems and hand edits write them, posted with both
// example definitions by the command-line poster: every record is posted or
// counted as an error. For the LinuxCNC program of each file that must post,
// LinuxCNC's interpreter (rs274) reads it without an error and reaches every
// CL position and hole bottom; for a file that must be refused, the listing
// names the record.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/rs274_interpreter.h"

namespace {

namespace fs = std::filesystem;
using testfiles::ReadFile;
using testfiles::WriteFile;

// The tests post with the definitions that lie in the examples directory itself, not with copies,
// so an edit to either definition there can change what the cases below expect.
const fs::path kExamples = fs::path(QUENLOW_SOURCE_DIR) / "examples";

// A tool, spindle and coolant, then the tool above (30, 15) and down to
// Z-1.5 at a feed.
const char kStart[] =
    "LOADTL/1,LENGTH,50,ADJUST,1\nSPINDL/RPM,1200,CLW\nCOOLNT/FLOOD\nRAPID\nGOTO/30,15,5\n"
    "FEDRAT/MMPM,400\nGOTO/30,15,-1.5\n";

struct Point {
  // Always in millimetres, whatever unit the CL uses: the inch cases post GOTO/1,2,-0.1 and expect
  // 25.4, 50.8, -2.54.
  double x, y, z;
};

// One row of the table below. The status, counts, listing and absent texts are checked for both
// definitions, the positions for the LinuxCNC program alone.
struct UserClCase {
  const char* name;
  std::string cl;
  // In this table it is 1 wherever an error is counted; a warning alone leaves it 0.
  int status;                        // exit status of quenlow-post
  int errors, warnings;              // the counts it prints
  std::string listing;               // text the listing holds ("" none asked)
  // Matched as plain substrings, so an entry may need its closing character: "F1 " and "F1." do
  // not match inside F1200, where a bare "F1" would.
  std::vector<std::string> absent;   // texts neither program holds
  // Moves between the listed positions are allowed and need not be named. Left empty in the rows
  // that are refused, since their programs are not interpreted.
  std::vector<Point> reached;        // positions (mm) the LinuxCNC program reaches, in order
};

struct Posted {
  // Stays outside the exit codes the tests expect, so a run that never ended normally cannot pass
  // for one that returned 0 or 1.
  int status = -1;
  std::string out, program, listing;
};

// Gives each test its own scratch directory. Post leaves its files there, and the interpreter is
// later pointed at the same directory.
class PostUserCl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate processes
    // out of each other's files.
    dir_ = fs::temp_directory_path() / ("quenlow_post_user_cl_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so files left under this name by an earlier run are
    // cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Posts `cl` with an example definition into dir_/out.nc.
  Posted Post(const std::string& cl, const char* definition) {
    WriteFile(dir_ / "in.cl", cl);
    // A test posts many times into one directory. Without these removals, a run that wrote no
    // program or listing would be judged by the files of the run before it.
    fs::remove(dir_ / "out.nc");
    fs::remove(dir_ / "out.lis");
    // The poster runs inside the scratch directory, so the input and output names can be relative;
    // the quotes let the paths hold blanks. Standard error goes to a file of its own, because the
    // tests compare standard output whole.
    const std::string cmd = "cd '" + dir_.string() + "' && '" + QUENLOW_POST_PROGRAM + "' '" +
                            (kExamples / definition).string() + "' in.cl out.nc --listing out.lis > out.txt 2> err.txt";
    const int raw = std::system(cmd.c_str());
    Posted p;
    // std::system returns a wait status, not the exit code: on Linux an exit with 1 comes back as
    // 256, which WEXITSTATUS turns into 1 again.
    p.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    p.out = ReadFile(dir_ / "out.txt");
    p.program = ReadFile(dir_ / "out.nc");
    p.listing = ReadFile(dir_ / "out.lis");
    return p;
  }

  fs::path dir_;
};

// The whole of the expected standard output, not a part of it: Counts(1, 0) is "errors: 1,
// warnings: 0" and a line end, and one more line printed by the poster fails the comparison.
std::string Counts(int errors, int warnings) {
  return "errors: " + std::to_string(errors) + ", warnings: " + std::to_string(warnings) + "\n";
}

// The resolution of the example programs: four (LinuxCNC) decimals.
bool Near(const posting_test::Motion& m, const Point& p) {
  // Each axis is judged on its own, and the 1e-9 absorbs floating-point rounding at the limit. A
  // move to 10.0004 matches 10, one to 10.001 does not.
  constexpr double kResolution = 0.5e-3 + 1e-9;
  return std::fabs(m.x - p.x) <= kResolution && std::fabs(m.y - p.y) <= kResolution &&
         std::fabs(m.z - p.z) <= kResolution;
}

TEST_F(PostUserCl, EveryRecordIsPostedOrCountedAsAnError) {
  const std::string start = kStart;
  const std::string bom = "\xEF\xBB\xBF";
  // The hole's top is at Z0 and its depth is 5, so the bottom to reach is Z-5. The cycle is left
  // on for the row that uses it to add a second hole and switch it off.
  const std::string cycle = "RAPID\nGOTO/40,20,10\nCYCLE/DRILL,5,CLEAR,2,IPM,100\nGOTO/40,20,0\n";
  // Arc rows turn on distances from the centre 20,15 with radius 10. An end at X35 is 15 away, 5
  // off the circle, and is refused; one at X10.008 is 9.992 away, 0.008 off, and is posted. That
  // row must reach X10.008 itself, as Near would not take X10 for it.
  const UserClCase cases[] = {
      // Read as users write them.
      {"indented moves", start + "  GOTO/10,5,-1.5\n\tGOTO/12,5,-1.5\n", 0, 0, 0, "", {}, {{10, 5, -1.5}, {12, 5, -1.5}}},
      {"blanks around the slash and after commas", start + "GOTO /10,5,-1.5\nGOTO / 12, 6, -1.5 \n", 0, 0, 0, "", {},
       {{10, 5, -1.5}, {12, 6, -1.5}}},
      {"CR LF line ends", "LOADTL/1,LENGTH,50,ADJUST,1\r\nSPINDL/RPM,1200,CLW\r\nFEDRAT/MMPM,400\r\nGOTO/10,5,-1.5\r\n", 0,
       0, 0, "", {}, {{10, 5, -1.5}}},
      {"an indented cycle and hole", start + " RAPID\n GOTO/40,20,10\n CYCLE/DRILL,5,CLEAR,2,IPM,100\n GOTO/40,20,0\n"
                                             " GOTO/50,20,0\n CYCLE/OFF\n",
       0, 0, 0, "", {}, {{40, 20, 10}, {40, 20, -5}, {50, 20, -5}}},
      {"a byte-order mark before the tool", bom + "LOADTL/5,LENGTH,50,ADJUST,5\nSPINDL/RPM,1200,CLW\nFEDRAT/MMPM,400\n"
                                                  "GOTO/10,5,-1.5\n",
       0, 0, 0, "", {"T1 "}, {{10, 5, -1.5}}},
      {"a byte-order mark before the part number", bom + "PARTNO/BRACKET 7\n" + start, 0, 0, 0, "0\tPARTNO/BRACKET 7",
       {}, {{30, 15, -1.5}}},
      {"a statement word in lower case", start + "goto/10,5,-1.5\nGOTO/12,5,-1.5\n", 1, 1, 0,
       "Error: CL line 8 not posted: statement words are upper case (GOTO)", {"X10."}, {}},
      {"a post word in mixed case", start + "Loadtl/2,LENGTH,40\nGOTO/12,5,-1.5\n", 1, 1, 0,
       "Error: Loadtl/2,LENGTH,40 not posted: post words are upper case (LOADTL)", {"T2"}, {}},
      {"a word unknown in any case", start + "auxfun/50\nGOTO/12,5,-1.5\n", 0, 0, 1,
       "Warning: auxfun/50 not posted: unknown post word", {}, {{12, 5, -1.5}}},
      // No record the control refuses.
      {"an arc whose end is off its circle", start + "CIRCLE/20,15,-1.5,0,0,1,10\nGOTO/35,15,-1.5\n", 1, 1, 0,
       "Error: CIRCLE not posted: its end is 5.0000 mm off its circle, more than 0.01 mm", {"J10.", "J0."}, {}},
      {"an arc of radius 0", start + "CIRCLE/30,15,-1.5,0,0,1,0\nGOTO/30,15,-1.5\n", 1, 1, 0,
       "Error: CIRCLE not posted: its radius is not above 0.01 mm", {"I0. J0."}, {}},
      {"an arc whose start is off its circle", start + "CIRCLE/20,15,-1.5,0,0,1,9.9\nGOTO/10,15,-1.5\n", 1, 1, 0,
       "Error: CIRCLE not posted: its start is 0.1000 mm off its circle", {"G03"}, {}},
      {"an arc whose end is off by less than the tolerance", start + "CIRCLE/20,15,-1.5,0,0,1,10\nGOTO/10.008,15,-1.5\n",
       0, 0, 0, "", {}, {{10.008, 15, -1.5}}},
      {"a comment holding parentheses", start + "PPRINT/CHECK (HOLE) DEPTH\nGOTO/10,5,-1.5\n", 0, 0, 0, "", {"(HOLE)"},
       {{10, 5, -1.5}}},
      {"a comment of 300 characters", start + "PPRINT/" + std::string(300, 'C') + "\nGOTO/10,5,-1.5\n", 0, 0, 1,
       "Warning: comment beyond 252 characters a line not posted", {std::string(251, 'C')}, {{10, 5, -1.5}}},
      {"a negative feed", start + "FEDRAT/MMPM,-200\nGOTO/10,5,-1.5\n", 1, 1, 0,
       "Error: FEDRAT not posted: a feed must be above 0", {"F-200", "F1.", "F1 "}, {}},
      {"a feed of 0", start + "FEDRAT/0\nGOTO/10,5,-1.5\n", 1, 1, 0, "Error: FEDRAT not posted: a feed must be above 0",
       {"F0", "F1.", "F1 "}, {}},
      {"a negative tool number", start + "LOADTL/-3\nGOTO/10,5,-1.5\n", 1, 1, 0,
       "Error: LOADTL not posted: a tool number must be a whole number from 0 up", {"T-3", "T3"}, {}},
      {"a fractional tool number", start + "LOADTL/2.7\nGOTO/10,5,-1.5\n", 1, 1, 0,
       "Error: LOADTL not posted: a tool number must be a whole number from 0 up", {"T2", "T3"}, {}},
      {"a whole tool number written with decimals", start + "LOADTL/2.000000,LENGTH,40,ADJUST,2\nGOTO/10,5,-1.5\n", 0,
       0, 0, "", {}, {{10, 5, -1.5}}},
      {"tools, spindle and coolant without a move",
       "LOADTL/5,LENGTH,50,ADJUST,5\nSPINDL/RPM,1200,CLW\nCOOLNT/FLOOD\n", 0, 0, 0, "", {}, {}},
      // Units.
      {"inches said twice, UNITS first", "UNITS/INCHES\nMODE/UNIT,1\nLOADTL/1,LENGTH,2,ADJUST,1\nFEDRAT/IPM,10\n"
                                         "GOTO/1,2,-0.1\n",
       0, 0, 0, "", {}, {{25.4, 50.8, -2.54}}},
      {"inches said twice, MODE/UNIT first", "MODE/UNIT,1\nUNITS/INCHES\nLOADTL/1,LENGTH,2,ADJUST,1\nFEDRAT/IPM,10\n"
                                             "GOTO/1,2,-0.1\n",
       0, 0, 0, "", {}, {{25.4, 50.8, -2.54}}},
      {"inches without MODE/UNIT", "UNITS/INCHES\n" + start, 1, 1, 0,
       "Error: UNITS/INCHES not posted: the CL's numbers are inches, the moves take them as millimetres", {},
       {}},
      // The feed, read as inches per minute, is clamped too (a warning).
      {"millimetres scaled as inches", "MODE/UNIT,1\nUNITS/MM\n" + start, 1, 1, 1,
       "Error: UNITS/MM not posted: the CL's numbers are millimetres, the moves take them as inches", {}, {}},
      {"a unit statement after the last move", start + "UNITS/INCHES\n", 0, 0, 0, "", {}, {{30, 15, -1.5}}},
      {"a cycle after blanks", start + cycle + "GOTO/ 50, 20, 0\nCYCLE / OFF\n", 0, 0, 0, "", {},
       {{40, 20, -5}, {50, 20, -5}}},
  };
  const fs::path tools = fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl";
  for (const UserClCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* definition : {"fanuc_mill.spm", "linuxcnc_mill.spm"}) {
      SCOPED_TRACE(definition);
      const Posted p = Post(c.cl, definition);
      EXPECT_EQ(p.status, c.status) << p.listing;
      EXPECT_EQ(p.out, Counts(c.errors, c.warnings)) << p.listing;
      if (!c.listing.empty()) {
        EXPECT_NE(p.listing.find(c.listing), std::string::npos) << p.listing;
      }
      for (const std::string& text : c.absent) EXPECT_EQ(p.program.find(text), std::string::npos) << text << "\n" << p.program;
      // Compared as std::string because == on two char pointers compares addresses. Where rs274 is
      // not installed the loop goes on instead of skipping the test, so the checks above still
      // count for each row, but no position is verified.
      if (std::string(definition) != "linuxcnc_mill.spm" || c.status != 0 || !posting_test::Rs274Installed()) continue;
      // Works from dir_, not from p.program, so it has to run before the next Post replaces the
      // files there.
      const std::vector<posting_test::Motion> got = posting_test::CanonMotions(posting_test::Rs274Canon(dir_, tools));
      size_t at = 0;
      // The search resumes where the last position was found, which enforces the order while
      // passing over approach and retract moves. A position that is missed runs the index to the
      // end, so the later ones of that row are reported too; the first message is the one to read.
      for (const Point& want : c.reached) {
        while (at < got.size() && !Near(got[at], want)) ++at;
        EXPECT_LT(at, got.size()) << "not reached in order: " << want.x << " " << want.y << " " << want.z << "\n"
                                  << p.program;
      }
    }
  }
}

// A file of tool changes, spindle and coolant alone posts them, as a file
// with moves does before its first move.
TEST_F(PostUserCl, ToolChangesWithoutMovesArePosted) {
  // The two definitions write the same codes differently, M6 against M06, so each has its own
  // lines, listed in the order the program must hold them.
  const struct {
    const char* definition;
    std::vector<std::string> lines;
  } cases[] = {{"linuxcnc_mill.spm", {"T5 M6", "G43 H5", "S1200 M3", "M8"}},
               {"fanuc_mill.spm", {"T5 M06", "G43 H5", "S1200 M03", "M08"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    const Posted p = Post("PARTNO/BRACKET 7\nLOADTL/5,LENGTH,50,ADJUST,5\nSPINDL/RPM,1200,CLW\nCOOLNT/FLOOD\n",
                          c.definition);
    EXPECT_EQ(p.status, 0);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      // Searching from the previous match makes the order count: a spindle start written ahead of
      // the tool change would not be found.
      at = p.program.find(line, at);
      // Fatal, unlike the checks in the table test: with no match there is no place to search on
      // from. It ends the whole test, so a failure with the first definition leaves the second
      // untried.
      ASSERT_NE(at, std::string::npos) << line << "\n" << p.program;
    }
  }
}

}  // namespace
