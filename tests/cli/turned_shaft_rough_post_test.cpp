// A stepped shaft roughed and finished from its profile to LinuxCNC's
// interpreter: roughing lines along the axis at a 2 mm depth of cut with a
// 0.3 mm allowance over the stock from its front end (the region reaches
// past it), merged where the link stays clear of the part, then the
// finishing pass, carried past both ends of the stock; written as CL text by the test-side job writer with the
// clearance of the turning clearance record, posted with the lathe example
// definition and run by the interpreter. The program must run; every feed
// move must end on a pass within the program's decimals; no feed move along
// a roughing line may come nearer the part than the nose radius and the
// allowance less the chord tolerance, no other one nearer than the nose
// radius less the chord tolerance; every
// feed move stays in the stock grown by the nose radius and the clearance's
// stock offset; every rapid ends at the clearance radius.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/box.h"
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
#include "tests/support/turned_shaft_shapes.h"
#include "tests/support/turning_job.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "turning/TurnFinish.h"
#include "turning/TurnOffset.h"
#include "turning/TurnPasses.h"
#include "turning/TurnRegionOffset.h"
#include "turning/TurnRegions.h"
#include "turning/TurnStock.h"

namespace turned_shaft_rough_post_test {
namespace {

namespace fs = std::filesystem;

struct RoughPostPt {
  double x, y;
};

std::vector<RoughPostPt> RoughPostFlat(double chord, const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(chord, t, &pts), ERR_OK);
  std::vector<RoughPostPt> out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

double RoughPostDist(const RoughPostPt& p, const std::vector<RoughPostPt>& run) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < run.size(); ++i) {
    const RoughPostPt a = run[i], b = run[i + 1];
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    const double u = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy));
  }
  return best;
}

// The shaft roughed by line passes and finished, written as CL text with a
// RAPID before each approach and each retract: every cut after a rapid must
// be posted at feed, every rapid must end at the clearance.
TEST(TurnedShaftRoughPost, RoughedAndFinishedOnTheLathe) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  const double r = 0.8, allowance = 0.3, depth = 2.0;
  const double s45 = std::sqrt(0.5) * 2;
  std::vector<TraceVertex_t> outline = {
      ShaftVertex(0, 9),   ShaftVertex(1, 10),  ShaftVertex(30, 10),
      ShaftVertex(30, 14), ShaftVertex(31, 15), ShaftVertex(48, 15),
      ShaftVertex(48 + s45, 17 - s45, TRACE_VF_ARC), ShaftVertex(50, 17), ShaftVertex(50, 19),
      ShaftVertex(51, 20), ShaftVertex(65, 20)};
  TraceOwner profile(TraceFromVertices(outline));
  // The roughing region reaches the stock's front: offset from the profile
  // carried out past it, its lines start beyond the stock.
  TraceOwner carried(TraceFromVertices(turned_shaft_shapes::CarriedEnds(outline, -2.5 - 2 * r, 65)));
  outline.push_back(ShaftVertex(65, 0));
  TraceOwner part(TraceFromVertices(outline));
  const double top = 22.5;
  TraceOwner stock(PolylineTrace({{-2.5, 0, 0}, {67.5, 0, 0}, {67.5, top, 0}, {-2.5, top, 0}, {-2.5, 0, 0}}));
  TraceOwner grown(PolylineTrace(
      {{-2.5 - r, -r, 0}, {67.5 + r, -r, 0}, {67.5 + r, top + r, 0}, {-2.5 - r, top + r, 0}, {-2.5 - r, -r, 0}}));

  // Roughing: the nose-centre region, its lines, merged.
  int32_t keep = 0;
  ASSERT_EQ(TurnOffsetDirection(carried.trace, &keep), ERR_OK);
  OwnedTraceList offset;
  ASSERT_EQ(TurnOffsetClosed(keep, 0, r + allowance, 0.0, nullptr, t, nullptr, carried.trace, &offset.l), ERR_OK);
  ASSERT_NE(offset.l, nullptr);
  MopTurnParams_t params{};
  params.side = TURN_SIDE_OUTSIDE;
  params.cutDirection = 1;
  params.stepMode = 1;
  params.stepDistance = depth;
  OwnedTraceList roughRegion;
  ASSERT_EQ(TurnStockRegion(0, nullptr, &params, offset.l->trace, grown.trace, &roughRegion.l), ERR_OK);
  ASSERT_NE(roughRegion.l, nullptr);
  BorrowedRegionNode rough(roughRegion.l->trace);
  ASSERT_EQ(TurnLinePasses(&params, nullptr, rough.node), ERR_OK);
  // The lines as the pattern made them, before merging adds links.
  std::vector<std::vector<RoughPostPt>> lines;
  for (const PointRun& run : GroupPassPoints(rough.node->traceLists)) {
    TraceOwner line(PolylineTrace(run));
    lines.push_back(RoughPostFlat(t, line.trace));
  }
  ASSERT_GT(lines.size(), 3u);
  OwnedTraceList forbidden;
  ASSERT_EQ(TurnOffsetProfileRegion(t, profile.trace, r, 0.0, &forbidden.l), ERR_OK);
  ASSERT_EQ(TurnMergePasses(forbidden.l->trace, 2 * depth, &rough.node->traceLists), ERR_OK);

  // The clearance: beyond the stock by 2.
  MopTurnClearancePart_t record{};
  record.mode = 2;
  record.stockOffset = 2.0;
  Box_t stockBox;
  BoxInitEmpty(&stockBox);
  TraceBox(stock.trace, &stockBox);
  OwnedTraceList partList, stockList;
  Trace_t* copy = nullptr;
  ASSERT_EQ(TraceCopy(part.trace, &copy), ERR_OK);
  ASSERT_EQ(TraceListAppend(copy, &partList.l), ERR_OK);
  ASSERT_EQ(TraceCopy(stock.trace, &copy), ERR_OK);
  ASSERT_EQ(TraceListAppend(copy, &stockList.l), ERR_OK);
  double clearance = 0;
  ASSERT_EQ(TurnClearance(&params, nullptr, &record, &record, &record, &stockBox, partList.l, stockList.l, nullptr,
                          &clearance),
            ERR_OK);
  EXPECT_NEAR(clearance, top + 2.0, 1e-9);

  // Finishing.
  OwnedTraceList regions;
  ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
  ASSERT_NE(regions.l, nullptr);
  TurnSize size;
  size.noseRadius = r;
  const TToolPtr insert = MakeTurn(size);
  BorrowedRegionNode finish(regions.l->trace);
  const Vec3_t s{-3, top - 1.5 * r, 0}, e{68, top - 1.5 * r, 0};
  ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, t, 0.0, &s, &e, insert.get(), finish.node), ERR_OK);
  ASSERT_NE(finish.node->traceList, nullptr);

  // Every pass, roughing first, as copies in one list.
  OwnedTraceList all;
  std::vector<std::vector<RoughPostPt>> passes;
  auto take = [&](const Trace_t* pass) {
    Trace_t* c = nullptr;
    ASSERT_EQ(TraceCopy(pass, &c), ERR_OK);
    ASSERT_EQ(TraceListAppend(c, &all.l), ERR_OK);
    passes.push_back(RoughPostFlat(t, pass));
  };
  for (const PointRun& run : GroupPassPoints(rough.node->traceLists)) {
    TraceOwner pass(PolylineTrace(run));
    take(pass.trace);
  }
  const size_t roughCount = passes.size();
  ASSERT_GT(roughCount, 3u);
  take(finish.node->traceList->trace);

  testsupport::ScratchDir dir;
  const fs::path folder(dir.path());
  turning_job::TurningJobSettings settings;
  settings.clearance = clearance;
  turning_job::TurningJob job(all.l, size.Values(), 1, settings);
  SetWide(job.op.mop.partName, kMopNameCapacity, "TURNED SHAFT");
  SetWide(job.op.mop.name, kMopNameCapacity, "ROUGH AND FINISH");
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
  ASSERT_FALSE(moves.empty()) << program;
  // The CL file and the program join the examples; made again with
  // QUENLOW_EXAMPLES_OUT=examples cli_tests --gtest_filter='TurnedShaftRoughPost.*'.
  const char* again = std::getenv("QUENLOW_EXAMPLES_OUT");
  if (again != nullptr && *again != 0) {
    testfiles::WriteFile(fs::path(again) / "turned_shaft_roughed.cl", testfiles::ReadFile(folder / "in.cl"));
    testfiles::WriteFile(fs::path(again) / "turned_shaft_roughed_linuxcnc.ngc", program);
  }
  const fs::path examples = fs::path(QUENLOW_SOURCE_DIR) / "examples";
  EXPECT_TRUE(testfiles::ReadFile(folder / "in.cl") == testfiles::ReadFile(examples / "turned_shaft_roughed.cl"))
      << "examples/turned_shaft_roughed.cl differs from the job written here";
  EXPECT_TRUE(program == testfiles::ReadFile(examples / "turned_shaft_roughed_linuxcnc.ngc"))
      << "examples/turned_shaft_roughed_linuxcnc.ngc differs from the program posted here";

  const double place = 1e-4;
  std::vector<RoughPostPt> partRing = RoughPostFlat(t, part.trace);
  partRing.push_back({0, 0});
  partRing.push_back(partRing.front());
  size_t feeds = 0, roughCuts = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    const posting_test::LathePoint end = posting_test::LatheReading(m.end);
    if (!m.feed) {
      if (i > 0) {
        EXPECT_NEAR(end.radial, clearance, place) << "a rapid ending off the clearance";
      }
      continue;
    }
    ++feeds;
    double onPass = 1e300;
    for (const std::vector<RoughPostPt>& pass : passes) onPass = std::min(onPass, RoughPostDist({end.axial, end.radial}, pass));
    EXPECT_LE(onPass, place) << end.axial << " " << end.radial;
    EXPECT_GE(end.axial, -2.5 - r - 2 - place);
    EXPECT_LE(end.axial, 67.5 + r + 2 + place);
    EXPECT_LE(end.radial, top + r + 2 + place);
    // The points of the move as the interpreter runs it, every 0.05 mm.
    std::vector<RoughPostPt> samples;
    posting_test::CanonPoint from = m.start;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, t)) {
      const posting_test::LathePoint a = posting_test::LatheReading(from), b = posting_test::LatheReading(p);
      const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(b.axial - a.axial, b.radial - a.radial) / 0.05)));
      for (int j = 0; j <= k; ++j) {
        samples.push_back({a.axial + (b.axial - a.axial) * j / k, a.radial + (b.radial - a.radial) * j / k});
      }
      from = p;
    }
    // A move along a roughing line keeps the allowance as well; the
    // approaches, the links merging added and the finishing pass keep the
    // nose radius.
    const bool alongLine = std::any_of(lines.begin(), lines.end(), [&](const std::vector<RoughPostPt>& line) {
      return std::all_of(samples.begin(), samples.end(),
                         [&](const RoughPostPt& q) { return RoughPostDist(q, line) <= place; });
    });
    roughCuts += alongLine ? 1 : 0;
    const double keep = alongLine ? r + allowance - t - place : r - t - place;
    for (const RoughPostPt& q : samples) EXPECT_GE(RoughPostDist(q, partRing), keep) << q.x << " " << q.y;
  }
  EXPECT_GE(feeds, 2 * passes.size()) << "an approach and a cut for every pass";
  EXPECT_GE(roughCuts, lines.size()) << "every roughing line is cut";

  // No rapid runs through the stock the feeds have left, or through the part:
  // the material model's cells and samples are 0.05 mm apart, which leaves
  // the nose's depth uncertain by well under 1e-3.
  size_t rapids = 0;
  const double dip = lathe_judge::WorstRapidIntrusion(
      moves, lathe_judge::LatheMaterial(-2.5, 67.5, top, r), t, &rapids);
  EXPECT_LE(dip, t + place + 1e-3) << "a rapid dips into the material left";
  EXPECT_GE(rapids, 2 * passes.size() - 1) << "a retract and a return to the clearance for every pass";
}

}  // namespace
}  // namespace turned_shaft_rough_post_test
