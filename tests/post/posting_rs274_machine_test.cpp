// Independent check of what a machine does with the rotary set-ups and the
// cutter compensation of the example definitions: the five-axis and the
// compensated contour examples are posted with each example definition and
// read by LinuxCNC's rs274 interpreter. It must report no error; the rotary
// words must reach the angles of the CL moves; the compensated path must run
// at the tool radius outside the CL contour and end where the offset contour
// ends.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/posting_fixture.h"
#include "tests/support/rs274_interpreter.h"

namespace posting_test {
namespace {

struct CanonMove {
  double x, y, z, a, b;
  bool feed;
  bool compensated;  // between the interpreter's compensation on and off
};

std::vector<CanonMove> CanonMoves(const std::string& canon) {
  std::vector<CanonMove> out;
  bool compensated = false;
  for (const std::string& line : Lines(canon)) {
    if (line.find("cutter radius compensation on") != std::string::npos) compensated = true;
    if (line.find("cutter radius compensation off") != std::string::npos) compensated = false;
    for (const char* word : {"STRAIGHT_FEED(", "STRAIGHT_TRAVERSE(", "ARC_FEED("}) {
      const size_t at = line.find(word);
      if (at == std::string::npos) continue;
      CanonMove m{};
      m.feed = word[0] == 'A' || word[9] == 'F';
      m.compensated = compensated;
      const char* args = line.c_str() + at + std::strlen(word);
      if (word[0] == 'A') {
        // first end, second end, first centre, second centre, turns, axis end, a, b, c
        double v[4];
        int turns = 0;
        if (std::sscanf(args, "%lf, %lf, %lf, %lf, %d, %lf, %lf, %lf", &v[0], &v[1], &v[2], &v[3], &turns, &m.z, &m.a,
                        &m.b) == 8) {
          m.x = v[0], m.y = v[1];
          out.push_back(m);
        }
      } else if (std::sscanf(args, "%lf, %lf, %lf, %lf, %lf", &m.x, &m.y, &m.z, &m.a, &m.b) == 5) {
        out.push_back(m);
      }
    }
  }
  return out;
}

class PostingRs274Machine : public PostingFixture,
                            public ::testing::WithParamInterface<void (*)(PostDefinition_t*)> {
 protected:
  // Posts the example CL file with the definition and runs the interpreter;
  // returns its canonical output, with the errors it reported checked.
  std::string PostAndInterpret(const char* clName, int rotaryMode, const char* toolTable) {
    const std::filesystem::path source = QUENLOW_SOURCE_DIR;
    const std::string cl = ReadFile(source / "examples" / clName);
    EXPECT_FALSE(cl.empty()) << clName;
    EXPECT_EQ(Open(WriteDefinition(GetParam())), 0);
    EXPECT_EQ(Post(cl, rotaryMode), 0);
    EmitProgramEnd();
    EXPECT_EQ(Errors(), 0) << Listing();
    EXPECT_EQ(Warnings(), 0) << Listing();
    EXPECT_EQ(Close(), 0);
    const std::string canon = Rs274Canon(dir_, std::filesystem::path(QUENLOW_TEST_DATA) / "post" / toolTable);
    EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon << "\nprogram:\n" << Program();
    return canon;
  }
};

bool Near(double a, double b) { return std::fabs(a - b) <= 0.5e-3; }

TEST_P(PostingRs274Machine, FiveAxisMovesReachTheAnglesOfBothRotaryAxes) {
  if (!Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::string canon = PostAndInterpret("five_axis.cl", 2, "linuxcnc.tbl");
  const std::vector<CanonMove> got = CanonMoves(canon);
  // Every GOTO5AX of the CL file, in order.
  const std::string cl = ReadFile(std::filesystem::path(QUENLOW_SOURCE_DIR) / "examples" / "five_axis.cl");
  size_t at = 0;
  int checked = 0;
  for (const std::string& line : Lines(cl)) {
    double x, y, z, a, b;
    char dirA[8], dirB[8];
    if (std::sscanf(line.c_str(), "GOTO5AX/%lf,%lf,%lf,%lf,%7[^,],%lf,%7s", &x, &y, &z, &a, dirA, &b, dirB) != 7) continue;
    SCOPED_TRACE(line);
    bool found = false;
    for (; at < got.size() && !found; ++at) {
      const CanonMove& m = got[at];
      found = Near(m.x, x) && Near(m.y, y) && Near(m.z, z) && Near(m.a, a) && Near(m.b, b);
    }
    EXPECT_TRUE(found) << "not reached\nprogram:\n" << Program() << "\ncanon:\n" << canon;
    ++checked;
  }
  EXPECT_GE(checked, 4);
  // The set-up indexes both axes before the first move.
  EXPECT_NE(Program().find("G00 A0. B0."), std::string::npos) << Program();
}

// Distance from a point to the polyline of the contour's corners.
double DistanceToContour(double x, double y, const std::vector<std::pair<double, double>>& corners) {
  double best = INFINITY;
  for (size_t i = 0; i + 1 < corners.size(); ++i) {
    const double ax = corners[i].first, ay = corners[i].second;
    const double dx = corners[i + 1].first - ax, dy = corners[i + 1].second - ay;
    double t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0.0, std::fmin(1.0, t));
    best = std::fmin(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
  }
  return best;
}

TEST_P(PostingRs274Machine, CompensatedContourRunsAtTheToolRadiusAndEndsOnTheOffsetContour) {
  if (!Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::string canon = PostAndInterpret("contour_cutcom.cl", 0, "cutcom_inch.tbl");
  EXPECT_NE(Program().find("G41 D1"), std::string::npos) << Program();
  EXPECT_NE(Program().find("G40"), std::string::npos) << Program();
  // The CL contour between CUTCOM/LEFT and CUTCOM/OFF; the tool's radius is 3.
  const std::vector<std::pair<double, double>> contour = {{0, -10}, {0, 30}, {40, 30}, {40, 0}, {-10, 0}};
  const double radius = 3.0;
  std::vector<CanonMove> compensated;
  for (const CanonMove& m : CanonMoves(canon)) {
    if (m.compensated && m.feed) compensated.push_back(m);
  }
  ASSERT_GE(compensated.size(), 4u) << canon;
  for (const CanonMove& m : compensated) {
    EXPECT_TRUE(Near(DistanceToContour(m.x, m.y, contour), radius)) << m.x << " " << m.y << "\n" << canon;
    EXPECT_TRUE(Near(m.z, -2.0));
  }
  // Left of the last side, which runs towards -X: the offset end is 3 below it.
  EXPECT_TRUE(Near(compensated.back().x, -10.0) && Near(compensated.back().y, -3.0))
      << compensated.back().x << " " << compensated.back().y << "\n" << canon;
  // Outside the square: its far sides move out by the radius.
  double maxX = -INFINITY, maxY = -INFINITY;
  for (const CanonMove& m : compensated) maxX = std::fmax(maxX, m.x), maxY = std::fmax(maxY, m.y);
  EXPECT_TRUE(Near(maxX, 43.0)) << maxX;
  EXPECT_TRUE(Near(maxY, 33.0)) << maxY;
}

// Tool changes with no move between them, in a file of tool changes alone
// or ahead of its first move: each LOADTL that names another tool is a tool
// change the machine makes, in the order of the file, and the posting counts
// no error. A change still waiting for a move was lost to the next LOADTL.
TEST_P(PostingRs274Machine, EveryToolLoadedIsChangedInTheOrderOfTheFile) {
  if (!Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const struct {
    const char* name;
    const char* cl;
    std::vector<int> tools;
    int errors;
  } cases[] = {
      {"tool changes only", "PARTNO/TOOLS\nLOADTL/1,LENGTH,50\nSPINDL/RPM,1000,CLW\nLOADTL/2,LENGTH,60\nCOOLNT/FLOOD\n",
       {1, 2}, 0},
      {"three tools before the first move",
       "LOADTL/1,LENGTH,50\nLOADTL/2,LENGTH,60\nLOADTL/3,LENGTH,40\nSPINDL/RPM,1000,CLW\nRAPID\nGOTO/0,0,10\n",
       {1, 2, 3}, 0},
      {"one tool loaded twice", "LOADTL/4,LENGTH,50\nLOADTL/4,LENGTH,50\nRAPID\nGOTO/0,0,10\n", {4}, 0},
      {"tools between moves and after the last",
       "LOADTL/1,LENGTH,50\nRAPID\nGOTO/0,0,10\nLOADTL/2,LENGTH,60\nGOTO/5,0,10\nLOADTL/3,LENGTH,40\n"
       "LOADTL/5,LENGTH,45\n",
       {1, 2, 3, 5}, 0},
      // The fractional number is refused (an error) and changes no tool.
      {"a refused number between two tools",
       "LOADTL/1,LENGTH,50\nLOADTL/2.5\nLOADTL/2,LENGTH,60\nRAPID\nGOTO/0,0,10\n", {1, 2}, 1},
  };
  const std::filesystem::path tools = std::filesystem::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "out.nc");
    std::filesystem::remove(dir_ / "out.lis");
    ASSERT_EQ(Open(WriteDefinition(GetParam())), 0);
    EXPECT_EQ(Post(c.cl), 0);
    EmitProgramEnd();
    EXPECT_EQ(Errors(), c.errors) << Listing();
    EXPECT_EQ(Close(), c.errors);  // closing gives the error count
    const std::string canon = Rs274Canon(dir_, tools);
    EXPECT_EQ(CanonToolChanges(canon), c.tools) << "program:\n" << Program() << "\ncanon:\n" << canon;
  }
}

INSTANTIATE_TEST_SUITE_P(BothExampleControls, PostingRs274Machine,
                         ::testing::Values(&quenlow_examples::BuildFanucMill, &quenlow_examples::BuildLinuxCnc));

}  // namespace
}  // namespace posting_test
