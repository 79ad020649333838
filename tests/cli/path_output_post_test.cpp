// Independent check of the pass output: a document written by the trace,
// trace-ring, position and region outputs (lines, arcs, a full circle,
// positions across gaps, a region with two islands entered along ramps) is
// written as CL text, posted by the command-line poster with the LinuxCNC
// example definition and run through LinuxCNC's standalone interpreter. The
// interpreter must accept the program, reach every vertex of every trace
// and every written position in the order written, and cut every arc as an
// arc about the arc's own centre.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTextWrite.h"
#include "position/PathOutput.h"
#include "regions/PathOutputRegions.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"

namespace {

namespace fs = std::filesystem;
using namespace path_output_test;
using testfiles::ReadFile;

// The example definition writes four decimals.
constexpr double kReach = 0.6e-3;

// A point the program must reach; arcs reach their end about the centre.
struct Target {
  double x, y, z;
  bool arc = false;
  double cx = 0, cy = 0;
};

struct Motion {
  double x, y, z;
  bool arc;
  double cx, cy;
};

std::vector<Motion> CanonMotions(const std::string& canon) {
  std::vector<Motion> out;
  std::istringstream in(canon);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* word : {"STRAIGHT_FEED(", "STRAIGHT_TRAVERSE("}) {
      const size_t at = line.find(word);
      Motion m{0, 0, 0, false, 0, 0};
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at + std::strlen(word), "%lf, %lf, %lf", &m.x, &m.y, &m.z) == 3)
        out.push_back(m);
    }
    const size_t at = line.find("ARC_FEED(");
    double x, y, cx, cy, z;
    int rotation;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at + 9, "%lf, %lf, %lf, %lf, %d, %lf", &x, &y, &cx, &cy, &rotation, &z) == 6)
      out.push_back({x, y, z, true, cx, cy});
  }
  return out;
}

// The centre (XY) of the circle through three points of one height.
void CircleCentre(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, double* cx, double* cy) {
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  *cx = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
  *cy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
}

// The targets of a trace from its own vertices: every line end, every arc
// end about its centre (a full circle through its far point).
void AddTraceTargets(const Trace_t* trace, std::vector<Target>* out) {
  const PointRun p = TracePoints(trace);
  std::vector<bool> arc;
  const RingNode_t* n = trace->nodes;
  do {
    arc.push_back(TraceVertexIsArc(TraceNodeVertex(n)) != 0);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  out->push_back({p[0].x, p[0].y, p[0].z});
  for (size_t i = 1; i < p.size(); ++i) {
    if (!arc[i]) {
      out->push_back({p[i].x, p[i].y, p[i].z});
      continue;
    }
    double cx, cy;
    CircleCentre(p[i - 1], p[i], p[i + 1], &cx, &cy);
    if (i + 2 < p.size() && arc[i + 1]) {  // full circle: through the far point
      out->push_back({2 * cx - p[i - 1].x, 2 * cy - p[i - 1].y, p[i].z, true, cx, cy});
      out->push_back({p[i + 2].x, p[i + 2].y, p[i + 2].z, true, cx, cy});
      i += 2;
    } else {
      out->push_back({p[i + 1].x, p[i + 1].y, p[i + 1].z, true, cx, cy});
      ++i;
    }
  }
}

bool Reaches(const Motion& m, const Target& t) {
  return std::fabs(m.x - t.x) <= kReach && std::fabs(m.y - t.y) <= kReach && std::fabs(m.z - t.z) <= kReach;
}

bool Rs274Installed() { return std::system("command -v rs274 >/dev/null 2>&1") == 0; }

TEST(PathOutputPost, WrittenPassesPostToAProgramTheInterpreterRunsThroughEveryVertexAndArc) {
  const fs::path dir = fs::temp_directory_path() / ("quenlow_path_output_post_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm", dir / "mill.spm");

  ClsOperationFixture op;
  SetWide(op.mop.partName, kMopNameCapacity, "PASS-OUTPUT");
  SetWide(op.mop.name, kMopNameCapacity, "PASSES");
  op.feeds.spindleSpeed = 3000;
  op.feeds.cutFeed = 400;
  op.feeds.plungeFeed = 150;
  op.feeds.engageFeed = 150;
  op.feeds.retractFeed = 800;
  op.feeds.transferFeed = 1000;
  ClsDocument_t* doc = op.doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  CLSToolOp_t* rapid = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc, &rapid), ERR_OK);
  ASSERT_EQ(ClsAppendRecord(doc, rapid), ERR_OK);
  const Vec3_t above{0, 0, 25};
  ASSERT_EQ(ClsAddGoto(&above, &TOOL_AXIS, doc), ERR_OK);

  constexpr double kClear = 5.0;
  std::vector<Target> targets;
  // Lines and an arc, then a trace that needs a link.
  TraceOwner a(MakeTrace({{0, 0, -1}, {10, 0, -1}, {15, 5, -1, true}, {20, 0, -1}, {30.123456, 0, -1}}));
  ASSERT_EQ(PathOutputTrace(kClear, a.trace, doc), ERR_OK);
  AddTraceTargets(a.trace, &targets);
  TraceOwner b(MakeTrace({{30.5, 4, -1.5}, {40, 4, -1.5}, {45, -1, -1.5, true}, {40, -6, -1.5}}));
  ASSERT_EQ(PathOutputTrace(kClear, b.trace, doc), ERR_OK);
  AddTraceTargets(b.trace, &targets);
  // A ring of passes: a full circle and a clockwise arc.
  OwnedTraceList ring;
  Trace_t* circle = nullptr;
  const Vec3_t centre{60, 10, -2}, xAxis{1, 0, 0}, up{0, 0, 1};
  ASSERT_EQ(TraceCircleCreate(&centre, 5, &xAxis, &up, &circle), ERR_OK);
  AddPass(&ring.l, circle, 101);
  AddPass(&ring.l, MakeTrace({{70, 10, -2}, {75, 15, -2, true}, {80, 10, -2}}), 102);
  ASSERT_EQ(PathOutputTraceRing(kClear, ring.l, doc), ERR_OK);
  AddTraceTargets(circle, &targets);
  AddTraceTargets(TraceListNext(ring.l)->trace, &targets);
  // Tool positions along a row with two gaps, one short, one long.
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 16, 16, &positions), ERR_OK);
  for (int i = 0; i < 12; ++i) {
    const bool valid = i != 4 && i != 8 && i != 9;
    const TposResult_t p = Position(80 + 0.5 * i, 20, -0.5 - 0.05 * i, valid);
    ASSERT_EQ(ArrayAdd(&p, positions), ERR_OK);
    if (valid) targets.push_back({p.toolPosition.x, p.toolPosition.y, p.toolPosition.z});
  }
  int32_t markerState = -1;
  ASSERT_EQ(PathOutputPositionArray(8, 101, kClear, &markerState, positions, doc), ERR_OK);
  ArrayFree(positions);
  // A region with two islands, top-down, entered along ramps.
  OwnedNest nest;
  auto square = [](double x0, double y0, double x1, double y1) {
    return MakeTrace({{x0, y0, -3}, {x1, y0, -3}, {x1, y1, -3}, {x0, y1, -3}, {x0, y0, -3}});
  };
  TraceNestNode_t* outer = AddNode(&nest.nest, square(0, 30, 60, 90));
  AddNode(&outer->children, square(10, 40, 25, 55));
  AddNode(&outer->children, square(35, 65, 50, 80));
  TposResult_t current = Position(0, 0, 0);
  ASSERT_EQ(ClsEndPointAndDirection(doc, nullptr, &current.toolPosition, nullptr), ERR_OK);
  int32_t state = PATH_LINK_NEEDED;
  Vec3_t direction{};
  ASSERT_EQ(PathOutputRegionTreeTopDown(0.01, outer, 5, kClear, 1, 6, 0.2, &current, &state, &direction, doc),
            ERR_OK);
  for (TraceNestNode_t* n : {outer, outer->children, TraceNestNext(outer->children)})
    AddTraceTargets(n->boundary, &targets);
  ASSERT_EQ(ClsAddMoveKindMarker(6, doc), ERR_OK);
  const Vec3_t last = current.toolPosition, lifted{last.x, last.y, 25};
  ASSERT_EQ(ClsAddGoto(&lifted, &TOOL_AXIS, doc), ERR_OK);

  MillSize dims;
  dims.diameter = 6;
  dims.total = 50;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
  ASSERT_NE(tool, nullptr);

  const fs::path clPath = dir / "in.cl";
  ASSERT_TRUE(WriteOperationClText(op, clPath));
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
  const std::string run = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' rs274 -t '" + tools.string() +
                          "' -g out.ngc > canon.txt 2> rs274.err < /dev/null";
  std::system(run.c_str());
  const std::string canon = ReadFile(dir / "canon.txt");
  std::istringstream errors(ReadFile(dir / "rs274.err"));
  std::string line;
  while (std::getline(errors, line))
    EXPECT_TRUE(line.empty() || line == "executing") << "rs274: " << line << "\nprogram:\n" << program;
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;

  const std::vector<Motion> got = CanonMotions(canon);
  size_t next = 0, arcs = 0;
  for (const Motion& m : got) {
    if (next < targets.size() && Reaches(m, targets[next])) {
      const Target& t = targets[next];
      if (t.arc) {
        EXPECT_TRUE(m.arc) << "arc end " << next << " reached by a straight move";
        EXPECT_NEAR(m.cx, t.cx, kReach) << next;
        EXPECT_NEAR(m.cy, t.cy, kReach) << next;
        ++arcs;
      }
      ++next;
    }
  }
  EXPECT_EQ(next, targets.size()) << "first target not reached: " << next << "\nCL:\n"
                                  << ReadFile(clPath) << "\nprogram:\n"
                                  << program << "\ncanon:\n"
                                  << canon;
  EXPECT_EQ(arcs, 5u);
  fs::remove_all(dir);
}

}  // namespace
