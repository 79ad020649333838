// Independent check: LinuxCNC's standalone interpreter reads the programs
// posted from the example CL files with the LinuxCNC example definition. It
// must report no error, reach the program end, and its straight moves must
// end where the CL moves end (within the four decimals the definition writes).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/post/posting_fixture.h"

namespace posting_test {
namespace {

struct Point {
  double x, y, z;
};

bool Rs274Installed() { return std::system("command -v rs274 >/dev/null 2>&1") == 0; }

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
  {
    FILE* program = UStrOpenFile(session_.Names->Name[POST_NAME_PROGRAM], u"a");
    PostEmitProgramEnd(session_.Definition, &session_.Variables, program, nullptr);
    std::fclose(program);
  }
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Close(), 0);

  const auto ngc = dir_ / "out.nc";
  const auto canonPath = dir_ / "canon.txt";
  const auto errPath = dir_ / "rs274.err";
  // The standalone interpreter knows only the tools of its tool table.
  const std::filesystem::path tools = std::filesystem::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl";
  // The interpreter keeps the loaded tool table in $HOME/.tool.mmap: each run
  // gets its own, so runs with other tables in parallel cannot change its tools.
  const std::string cmd = "cd '" + dir_.string() + "' && HOME='" + dir_.string() + "' rs274 -t '" + tools.string() + "' -g '" + ngc.string() +
                          "' > '" + canonPath.string() +
                          "' 2> '" + errPath.string() + "' < /dev/null";
  std::system(cmd.c_str());
  const std::string canon = ReadFile(canonPath);
  // rs274 reports an error on its standard error and may still exit with 0.
  for (const std::string& line : Lines(ReadFile(errPath))) {
    EXPECT_TRUE(line.empty() || line == "executing") << "rs274: " << line << "\nprogram:\n" << Program();
  }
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
