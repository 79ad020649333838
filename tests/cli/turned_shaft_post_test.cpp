// A finished shaft from the turning kernel to LinuxCNC's interpreter: the
// region of stock minus part, its finishing pass, written as CL text by the
// test-side job writer, posted by the command-line poster with the lathe
// example definition and run by the interpreter with a tool table. The
// program must run without an error; every feed move must end on the pass
// (X read as a radius, Z as the axial coordinate) within the program's
// decimals, visiting the pass's vertices in order; every arc must keep the
// pass arc's centre, radius and turn; and no feed move may come nearer the
// part than the nose radius less the chord tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "cls/MopRecord.h"
#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/lathe_rapid_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tests/support/turning_job.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "turning/TurnFinish.h"
#include "turning/TurnRegions.h"

namespace {

namespace fs = std::filesystem;

struct ShaftPt {
  double x, y;  // axial, radial
};

std::vector<ShaftPt> ShaftFlat(double chord, const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(chord, t, &pts), ERR_OK);
  std::vector<ShaftPt> out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

double ShaftSegDist(const ShaftPt& p, const ShaftPt& a, const ShaftPt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double u = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy);
}

double ShaftRunDist(const ShaftPt& p, const std::vector<ShaftPt>& run, bool closed) {
  double best = 1e300;
  const size_t n = closed ? run.size() : run.size() - 1;
  for (size_t i = 0; i < n; ++i) best = std::min(best, ShaftSegDist(p, run[i], run[(i + 1) % run.size()]));
  return best;
}

// A pass vertex the program must reach, and the arc that reaches it.
struct PassTarget {
  ShaftPt at;
  bool arc = false;
  ShaftPt centre{0, 0};
  double radius = 0;
  int turn = 0;
};

std::vector<PassTarget> PassTargets(const Trace_t* pass) {
  const std::vector<TraceVertex_t> vs = OutlineVertices(pass);
  std::vector<PassTarget> out;
  for (size_t i = 0; i < vs.size(); ++i) {
    if (!TraceVertexIsArc(&vs[i]) || i == 0 || i + 1 >= vs.size()) {
      out.push_back({{vs[i].x, vs[i].y}});
      continue;
    }
    Vec3_t c{};
    EXPECT_EQ(TraceVertexArcCentre(&vs[i - 1], &vs[i], &vs[i + 1], &c), ERR_OK);
    const double cross =
        (vs[i].x - vs[i - 1].x) * (vs[i + 1].y - vs[i].y) - (vs[i].y - vs[i - 1].y) * (vs[i + 1].x - vs[i].x);
    PassTarget t{{vs[i + 1].x, vs[i + 1].y}, true, {c.x, c.y}, std::hypot(vs[i + 1].x - c.x, vs[i + 1].y - c.y),
                 cross > 0 ? 1 : -1};
    out.push_back(t);
    ++i;
  }
  return out;
}

TEST(TurnedShaftPost, TheFinishingPassRunsOnTheLatheAsComputed) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  // Diameters 20 x 30, 30 x 20 and 40 x 15 from the face, 1 x 45 degree
  // chamfers on the outer edges and a 2 mm fillet in the second shoulder.
  const double s45 = std::sqrt(0.5) * 2;
  const std::vector<TraceVertex_t> outline = {
      ShaftVertex(0, 9),   ShaftVertex(1, 10),  ShaftVertex(30, 10),
      ShaftVertex(30, 14), ShaftVertex(31, 15), ShaftVertex(48, 15),
      ShaftVertex(48 + s45, 17 - s45, TRACE_VF_ARC), ShaftVertex(50, 17), ShaftVertex(50, 19),
      ShaftVertex(51, 20), ShaftVertex(65, 20), ShaftVertex(65, 0)};
  TraceOwner part(TraceFromVertices(outline));
  // Stock of diameter 45 and length 70.
  const double top = 22.5;
  TraceOwner stock(PolylineTrace({{-2.5, 0, 0}, {67.5, 0, 0}, {67.5, top, 0}, {-2.5, top, 0}, {-2.5, 0, 0}}));
  OwnedTraceList regions;
  ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
  ASSERT_NE(regions.l, nullptr);
  TurnSize size;
  size.noseRadius = 0.8;
  const TToolPtr insert = MakeTurn(size);
  BorrowedRegionNode region(regions.l->trace);
  const double big = 0.8;
  const Vec3_t s{-3, top - 1.5 * big, 0}, e{68, top - 1.5 * big, 0};
  ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, t, 0.0, &s, &e, insert.get(), region.node), ERR_OK);
  ASSERT_NE(region.node->traceList, nullptr);
  const Trace_t* pass = region.node->traceList->trace;

  testsupport::ScratchDir dir;
  const fs::path folder(dir.path());
  turning_job::TurningJobSettings settings;
  turning_job::TurningJob job(region.node->traceList, size.Values(), 1, settings);
  SetWide(job.op.mop.partName, kMopNameCapacity, "TURNED SHAFT");
  SetWide(job.op.mop.name, kMopNameCapacity, "FINISH");
  FILE* cl = std::fopen((folder / "in.cl").c_str(), "wb");
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(job.WriteText(cl), ERR_OK);
  ASSERT_EQ(std::fclose(cl), 0);
  const fs::path definition = fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_lathe.spm";
  const std::string post = std::string("'") + QUENLOW_POST_PROGRAM + "' '" + definition.string() + "' '" +
                           (folder / "in.cl").string() + "' '" + (folder / "out.nc").string() + "' --listing '" +
                           (folder / "out.lis").string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(post.c_str()), 0) << testfiles::ReadFile(folder / "out.lis");
  testfiles::WriteFile(folder / "tools.tbl", "T1 P1 X0 Z0 D1.6 ;\n");
  const std::string canon = posting_test::Rs274Canon(folder, folder / "tools.tbl");
  const std::string program = testfiles::ReadFile(folder / "out.nc");
  ASSERT_FALSE(program.empty());
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  // The CL file and the program are the examples of examples/. Made again
  // with QUENLOW_EXAMPLES_OUT=examples cli_tests --gtest_filter='TurnedShaftPost.*'.
  const char* again = std::getenv("QUENLOW_EXAMPLES_OUT");
  if (again != nullptr && *again != 0) {
    testfiles::WriteFile(fs::path(again) / "turned_shaft.cl", testfiles::ReadFile(folder / "in.cl"));
    testfiles::WriteFile(fs::path(again) / "turned_shaft_linuxcnc.ngc", program);
  }
  const fs::path examples = fs::path(QUENLOW_SOURCE_DIR) / "examples";
  EXPECT_TRUE(testfiles::ReadFile(folder / "in.cl") == testfiles::ReadFile(examples / "turned_shaft.cl"))
      << "examples/turned_shaft.cl differs from the job written here";
  EXPECT_TRUE(program == testfiles::ReadFile(examples / "turned_shaft_linuxcnc.ngc"))
      << "examples/turned_shaft_linuxcnc.ngc differs from the program posted here";
  ASSERT_FALSE(moves.empty()) << program;

  // Four decimals; X is a diameter, so its radius is twice as fine.
  const double place = 1e-4;
  const std::vector<ShaftPt> passRun = ShaftFlat(t, pass);
  std::vector<ShaftPt> partRing = ShaftFlat(t, part.trace);
  partRing.push_back({0, 0});
  const std::vector<PassTarget> targets = PassTargets(pass);
  size_t next = 0;
  int arcs = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed) continue;
    EXPECT_EQ(m.tool, 1);
    const posting_test::LathePoint end = posting_test::LatheReading(m.end);
    EXPECT_LE(ShaftRunDist({end.axial, end.radial}, passRun, false), place)
        << end.axial << " " << end.radial << "\n" << program;
    if (next < targets.size() && std::hypot(end.axial - targets[next].at.x, end.radial - targets[next].at.y) <= place) {
      const PassTarget& want = targets[next];
      EXPECT_EQ(m.arc, want.arc) << end.axial << " " << end.radial;
      if (m.arc && want.arc) {
        ++arcs;
        const posting_test::LathePoint c = posting_test::LatheReading(m.centre);
        EXPECT_NEAR(c.axial, want.centre.x, 2 * place);
        EXPECT_NEAR(c.radial, want.centre.y, 2 * place);
        EXPECT_NEAR(std::hypot(end.axial - c.axial, end.radial - c.radial), want.radius, 2 * place);
        EXPECT_EQ(m.turn, want.turn);
        EXPECT_EQ(m.plane, 1);
      }
      ++next;
    }
    // No feed move nearer the part than the nose radius less the tolerance.
    posting_test::CanonPoint from = m.start;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, t)) {
      const posting_test::LathePoint a = posting_test::LatheReading(from), b = posting_test::LatheReading(p);
      const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(b.axial - a.axial, b.radial - a.radial) / 0.05)));
      for (int j = 0; j <= k; ++j) {
        const ShaftPt q{a.axial + (b.axial - a.axial) * j / k, a.radial + (b.radial - a.radial) * j / k};
        EXPECT_GE(ShaftRunDist(q, partRing, true), big - t - place) << q.x << " " << q.y;
      }
      from = p;
    }
  }
  EXPECT_EQ(next, targets.size()) << "the feed moves leave pass vertices out\n" << program;
  EXPECT_GT(arcs, 0) << program;

  // No rapid runs through the stock the feeds have left, or through the part:
  // the material model's cells and samples are 0.05 mm apart, which leaves
  // the nose's depth uncertain by well under 1e-3.
  size_t rapids = 0;
  const double dip = lathe_judge::WorstRapidIntrusion(
      moves, lathe_judge::LatheMaterial(-2.5, 67.5, top, big), t, &rapids);
  EXPECT_LE(dip, t + place + 1e-3) << "a rapid dips into the material left";
  EXPECT_GE(rapids, 1u) << "the retract from the pass's end";
}

}  // namespace
