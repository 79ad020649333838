// Independent check: LinuxCNC's standalone interpreter reads the programs
// posted from the example CL files with the LinuxCNC example definition. It
// must report no error, reach the program end, and its straight moves must
// end where the CL moves end (within the four decimals the definition writes).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/support/posting_fixture.h"
#include "tests/support/rs274_interpreter.h"

namespace posting_test {
namespace {

struct Point {
  double x, y, z;
};

// GOTO end points of a CL file, repeats of the previous point dropped (they
// post no block).
std::vector<Point> ClMoves(const std::string& cl) {
  std::vector<Point> out;
  for (const std::string& line : Lines(cl)) {
    double x, y, z;
    char tail;
    if (std::sscanf(line.c_str(), "GOTO/%lf,%lf,%lf%c", &x, &y, &z, &tail) != 3) continue;
    if (!out.empty() && out.back().x == x && out.back().y == y && out.back().z == z) continue;
    out.push_back({x, y, z});
  }
  return out;
}

std::vector<Point> CanonMoves(const std::string& canon) {
  std::vector<Point> out;
  for (const std::string& line : Lines(canon)) {
    for (const char* word : {"STRAIGHT_FEED(", "STRAIGHT_TRAVERSE("}) {
      size_t at = line.find(word);
      Point p;
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at + std::strlen(word), "%lf, %lf, %lf", &p.x, &p.y, &p.z) == 3) {
        out.push_back(p);
      }
    }
  }
  return out;
}

class PostingRs274 : public PostingFixture, public ::testing::WithParamInterface<const char*> {
 public:
  void TestBody() override {}
};

TEST_P(PostingRs274, InterpreterAcceptsTheProgramAndMovesWhereTheClMoves) {
  if (!Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::filesystem::path source = QUENLOW_SOURCE_DIR;
  const std::filesystem::path clPath = source / "examples" / GetParam();
  const std::string cl = ReadFile(clPath);
  ASSERT_FALSE(cl.empty()) << clPath;

  ASSERT_EQ(Open(source / "examples" / "linuxcnc_mill.spm"), 0);
  ASSERT_EQ(Post(cl), 0);
  EmitProgramEnd();
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Close(), 0);

  const std::string canon = Rs274Canon(dir_, std::filesystem::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;

  const std::vector<Point> expected = ClMoves(cl);
  const std::vector<Point> got = CanonMoves(canon);
  ASSERT_EQ(got.size(), expected.size()) << canon;
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("move " + std::to_string(i));
    EXPECT_NEAR(got[i].x, expected[i].x, 0.5e-4);
    EXPECT_NEAR(got[i].y, expected[i].y, 0.5e-4);
    EXPECT_NEAR(got[i].z, expected[i].z, 0.5e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, PostingRs274, ::testing::Values("pocket.cl", "slots.cl"));

}  // namespace
}  // namespace posting_test

// Independent check of arcs, helices, canned cycles and rotary moves: the
// example CL file with all of them is posted for LinuxCNC and read by the
// rs274 interpreter. It must report no error; every arc must end and turn
// about the centre the CL circle gives, in its plane and direction; the
// interpreter's expansion of G81, G83 and G84 must feed to the bottom of each
// CL cycle point; and every other CL move, rotary angles included, must be
// reached in order.
namespace posting_test {
namespace {

// What the CL file asks for, in order: moves, arcs (with the centre in the
// plane's canonical axes) and hole bottoms of cycle points.
struct Expected {
  enum Kind { MOVE, ARC, HOLE } kind;
  Motion m;
  std::string line;
};

std::vector<double> Numbers(const std::string& fields) {
  std::vector<double> out;
  size_t p = 0;
  while (p < fields.size()) {
    size_t q = fields.find(',', p);
    if (q == std::string::npos) q = fields.size();
    const std::string f = fields.substr(p, q - p);
    char* end = nullptr;
    const double v = std::strtod(f.c_str(), &end);
    if (end != f.c_str()) out.push_back(v);
    p = q + 1;
  }
  return out;
}

std::vector<Expected> ClExpectations(const std::string& cl, int* circles) {
  std::vector<Expected> out;
  bool inCycle = false, arcNext = false;
  double depth = 0;
  Motion circle;
  double last[3] = {NAN, NAN, NAN};
  *circles = 0;
  for (const std::string& line : Lines(cl)) {
    const size_t slash = line.find('/');
    const std::string word = line.substr(0, slash);
    const std::string rest = slash == std::string::npos ? "" : line.substr(slash + 1);
    const std::vector<double> n = Numbers(rest);
    if (word == "CYCLE") {
      inCycle = rest != "OFF";
      if (inCycle) depth = n.at(0);  // the first number is the depth in these forms
    } else if (word == "CIRCLE") {
      ++*circles;
      arcNext = true;
      const double cx = n.at(0), cy = n.at(1), cz = n.at(2), i = n.at(3), j = n.at(4), k = n.at(5);
      if (std::fabs(k) > 0.5) {
        circle.plane = 0, circle.c1 = cx, circle.c2 = cy, circle.turn = k > 0 ? 1 : -1;
      } else if (std::fabs(j) > 0.5) {
        circle.plane = 1, circle.c1 = cz, circle.c2 = cx, circle.turn = j > 0 ? 1 : -1;
      } else {
        circle.plane = 2, circle.c1 = cy, circle.c2 = cz, circle.turn = i > 0 ? 1 : -1;
      }
    } else if (word == "GOTO" || word == "GOTO4AX") {
      Expected e{Expected::MOVE, {}, line};
      e.m.x = n.at(0), e.m.y = n.at(1), e.m.z = n.at(2);
      e.m.a = word == "GOTO4AX" ? n.at(3) : NAN;  // a plain GOTO keeps the rotary axis where it is
      if (arcNext) {
        e.kind = Expected::ARC;
        e.m.arc = true;
        e.m.plane = circle.plane, e.m.c1 = circle.c1, e.m.c2 = circle.c2, e.m.turn = circle.turn;
        arcNext = false;
      } else if (inCycle) {
        e.kind = Expected::HOLE;
        e.m.z -= depth;
      } else if (last[0] == e.m.x && last[1] == e.m.y && last[2] == e.m.z && word == "GOTO") {
        continue;  // a repeated point posts nothing
      }
      last[0] = n.at(0), last[1] = n.at(1), last[2] = n.at(2);
      out.push_back(e);
    }
  }
  return out;
}

bool Near(double a, double b) { return std::fabs(a - b) <= 0.5e-3; }

class PostingRs274Arcs : public MillFixture {};

TEST_F(PostingRs274Arcs, InterpreterDrawsTheArcsHolesAndRotaryMovesOfTheClFile) {
  if (!Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::filesystem::path source = QUENLOW_SOURCE_DIR;
  const std::string cl = ReadFile(source / "examples" / "arc_cycle_4axis.cl");
  ASSERT_FALSE(cl.empty());
  ASSERT_EQ(Open(source / "examples" / "linuxcnc_mill.spm"), 0);
  ASSERT_EQ(Post(cl, 1), 0);  // four-axis, for its GOTO4AX moves
  EmitProgramEnd();
  EXPECT_EQ(Errors(), 0) << Listing();
  EXPECT_EQ(Close(), 0);

  const std::string canon = Rs274Canon(dir_, std::filesystem::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  const std::string program = Program();
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon << "\nprogram:\n" << program;

  int circles = 0;
  const std::vector<Expected> expected = ClExpectations(cl, &circles);
  const std::vector<Motion> got = CanonMotions(canon);
  int arcs = 0;
  for (const Motion& m : got) arcs += m.arc ? 1 : 0;
  EXPECT_EQ(arcs, circles) << "every CIRCLE is one arc\n" << program;

  // The CL's motions are met in order; the interpreter's cycle expansion and
  // tool changes add moves in between.
  size_t at = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.line);
    bool found = false;
    for (; at < got.size() && !found; ++at) {
      const Motion& g = got[at];
      if (e.kind == Expected::ARC) {
        if (!g.arc) continue;
        EXPECT_TRUE(Near(g.x, e.m.x) && Near(g.y, e.m.y) && Near(g.z, e.m.z)) << g.x << " " << g.y << " " << g.z;
        EXPECT_EQ(g.plane, e.m.plane);
        EXPECT_TRUE(Near(g.c1, e.m.c1) && Near(g.c2, e.m.c2)) << g.c1 << " " << g.c2;
        EXPECT_EQ(g.turn, e.m.turn);
        found = true;
      } else if (!g.arc && Near(g.x, e.m.x) && Near(g.y, e.m.y) && Near(g.z, e.m.z) && (std::isnan(e.m.a) || Near(g.a, e.m.a)) &&
                 (e.kind != Expected::HOLE || g.feed)) {
        found = true;
      } else if (g.arc) {
        ADD_FAILURE() << "arc where the CL has none";
      }
    }
    EXPECT_TRUE(found) << "not reached\nprogram:\n" << program << "\ncanon:\n" << canon;
    if (!found) break;
  }
  // No hole goes deeper than its CL cycle point asks.
  double deepest = 0;
  for (const Expected& e : expected) deepest = std::fmin(deepest, e.m.z);
  for (const Motion& g : got) EXPECT_GE(g.z, deepest - 0.5e-3);
}

}  // namespace
}  // namespace posting_test
