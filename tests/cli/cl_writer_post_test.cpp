// The road from a kernel-built toolpath to a controller program, end to end:
// an operation's CL document is written by the CL text writer, read back by
// the text reader, posted by the command-line poster with the LinuxCNC
// example definition, and the program is run through LinuxCNC's standalone
// interpreter. The interpreter must accept it, and its straight and arc
// moves must end where the document's moves end (drilled holes at their
// bottoms), within the decimals of the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "cls/ClsHeader.h"
#include "cls/ClsTextRead.h"
#include "cls/ClsTextWrite.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"

namespace {

namespace fs = std::filesystem;

using testfiles::ReadFile;

struct Point {
  double x, y, z;
  bool arc;  // reached by an arc
};

// Where the document's moves end, in order: linear moves (a repeat of the
// point before posts nothing), the end of every arc, and the bottom of every
// hole of a drilling cycle.
std::vector<Point> DocumentEnds(const ClsDocument_t* doc) {
  std::vector<Point> out;
  bool inCycle = false, arcNext = false;
  double depth = 0;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_CYCLE) {
      const auto* c = static_cast<const ClsCycle_t*>(r->payload);
      inCycle = c->code != 0;
      depth = c->depth;
    } else if (r->type == CLS_REC_CIRCLE) {
      arcNext = true;
    } else if (r->type == CLS_REC_GOTO) {
      const Vec3_t& p = static_cast<const ClsGoto_t*>(r->payload)->point;
      if (inCycle) {
        out.push_back({p.x, p.y, p.z - depth, false});
      } else if (arcNext || out.empty() || out.back().x != p.x || out.back().y != p.y || out.back().z != p.z) {
        out.push_back({p.x, p.y, p.z, arcNext});
      }
      arcNext = false;
    }
  }
  return out;
}

// End points of the interpreter's straight and arc moves (XY-plane arcs).
std::vector<Point> CanonEnds(const std::string& canon, int* arcs) {
  std::vector<Point> out;
  *arcs = 0;
  std::istringstream in(canon);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* word : {"STRAIGHT_FEED(", "STRAIGHT_TRAVERSE("}) {
      const size_t at = line.find(word);
      Point p{0, 0, 0, false};
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at + std::strlen(word), "%lf, %lf, %lf", &p.x, &p.y, &p.z) == 3)
        out.push_back(p);
    }
    const size_t at = line.find("ARC_FEED(");
    double x, y, cx, cy, z;
    int rotation;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at + 9, "%lf, %lf, %lf, %lf, %d, %lf", &x, &y, &cx, &cy, &rotation, &z) == 6) {
      out.push_back({x, y, z, true});
      ++*arcs;
    }
  }
  return out;
}

bool Rs274Installed() { return std::system("command -v rs274 >/dev/null 2>&1") == 0; }

TEST(ClWriterPost, WrittenToolpathPostsToAProgramTheInterpreterRunsAlongTheDocument) {
  const fs::path dir = fs::temp_directory_path() / ("quenlow_cl_writer_post_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm", dir / "mill.spm");

  ClsOperationFixture op;
  SetWide(op.mop.partName, kMopNameCapacity, "WRITER-TEST");
  SetWide(op.mop.name, kMopNameCapacity, "CONTOUR AND HOLES");
  SetWide(op.mop.notes, kMopNotesCapacity, "CUT A SLOT WITH AN ARC\nTHEN DRILL TWO HOLES");
  op.feeds.spindleSpeed = 3000;
  op.feeds.cutFeed = 400;
  op.feeds.plungeFeed = 150;
  op.feeds.retractFeed = 800;
  BuildSampleToolpath(op.doc.get());
  // The header of a 6 mm end mill, number 1, replaces the sample's LOADTL.
  MillSize dims;
  dims.diameter = 6;
  dims.total = 50;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, op.doc.get());
  ASSERT_NE(tool, nullptr);

  const fs::path clPath = dir / "in.cl";
  ASSERT_TRUE(WriteOperationClText(op, clPath));

  // The reader gets the document's moves back.
  ClsDocPtr read(ClsOpenText(UStrFromUtf8(clPath.c_str()).c_str()));
  ASSERT_NE(read, nullptr);
  const std::vector<Point> expected = DocumentEnds(op.doc.get());
  const std::vector<Point> readBack = DocumentEnds(read.get());
  ASSERT_EQ(readBack.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(readBack[i].x, expected[i].x, 0.5e-6) << i;
    EXPECT_NEAR(readBack[i].y, expected[i].y, 0.5e-6) << i;
    EXPECT_NEAR(readBack[i].z, expected[i].z, 0.5e-6) << i;
  }

  const std::string post = "cd '" + dir.string() + "' && '" + QUENLOW_POST_PROGRAM +
                           "' mill.spm in.cl out.ngc > post.out 2> post.err < /dev/null";
  ASSERT_EQ(std::system(post.c_str()), 0) << ReadFile(dir / "post.err") << ReadFile(clPath);
  const std::string program = ReadFile(dir / "out.ngc");
  ASSERT_FALSE(program.empty());

  if (!Rs274Installed()) {
    fs::remove_all(dir);
    GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  }
  const fs::path tools = fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl";
  // The interpreter keeps its loaded tool table under $HOME: this run has its own.
  const std::string run = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' rs274 -t '" + tools.string() +
                          "' -g out.ngc > canon.txt 2> rs274.err < /dev/null";
  std::system(run.c_str());
  const std::string canon = ReadFile(dir / "canon.txt");
  std::istringstream errors(ReadFile(dir / "rs274.err"));
  std::string line;
  while (std::getline(errors, line))
    EXPECT_TRUE(line.empty() || line == "executing") << "rs274: " << line << "\nprogram:\n" << program;
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;

  int arcs = 0;
  const std::vector<Point> got = CanonEnds(canon, &arcs);
  EXPECT_EQ(arcs, 1) << canon;
  // Every end of the document is reached, in order; the interpreter's moves
  // between them (the cycle's approach and retract, the tool change) are
  // its own.
  size_t next = 0;
  for (const Point& p : got) {
    if (next < expected.size() && std::fabs(p.x - expected[next].x) <= 0.5e-3 &&
        std::fabs(p.y - expected[next].y) <= 0.5e-3 && std::fabs(p.z - expected[next].z) <= 0.5e-3) {
      EXPECT_EQ(p.arc, expected[next].arc) << next;
      ++next;
    }
  }
  EXPECT_EQ(next, expected.size()) << "first end not reached: " << next << "\nprogram:\n" << program << "\ncanon:\n"
                                   << canon;
  fs::remove_all(dir);
}

}  // namespace
