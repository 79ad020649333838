// Generated turned shafts (tests/support/turned_shaft_shapes.h: faces flush
// with the stock, within the nose radius of it or overhung by up to 15 mm at
// either end, square, chamfered and rounded face corners, grooves,
// undercuts, millimetres and inches) roughed by line passes and finished
// from their profile, written as CL text (roughing with tool 1, finishing
// with tool 2), posted with the lathe example definition, run by LinuxCNC's
// interpreter and swept over a raster of the turning plane's material (the
// insert cutting with its nose and, above the nose, with its edge):
//   - an inch job is refused by the millimetre definition (an error in the
//     listing, a nonzero exit) and posted in inches (G20) by the same
//     definition set to inches;
//   - no move, feed or rapid, brings the nose's centre nearer the part than
//     the nose radius less the tolerance, the part being the shaft with its
//     ends carried past the stock where the stock overhangs (what lies behind
//     an overhang is facing's and parting's);
//   - no rapid meets material;
//   - the finishing pass cuts nothing farther from the part than the
//     allowance and the depth of cut;
//   - every point of the profile that the nose can reach (a disc of the nose
//     radius touching it clear of the part) is finished: no material is left
//     within the nose's reach of that disc's centre, less the tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/tol.h"
#include "cli/ExampleDefinitions.h"
#include "cls/MopRecord.h"
#include "post/PostOwners.h"
#include "post/qlw.h"
#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/judge_depth.h"
#include "tests/support/lathe_rapid_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tests/support/turned_shaft_shapes.h"
#include "tests/support/turning_job.h"
#include "tests/support/xy_polyline.h"
#include "trace/traceHandle.h"
#include "trace/tracenest.h"
#include "turning/TurnFinish.h"
#include "turning/TurnOffset.h"
#include "turning/TurnPasses.h"
#include "turning/TurnRegionOffset.h"
#include "turning/TurnRegions.h"
#include "turning/TurnStock.h"

namespace turned_shaft_property_test {
namespace {

namespace fs = std::filesystem;
using turned_shaft_shapes::TurnedShaftCase;

using ShaftPt = testsupport::XyPt;  // axial, radial

std::vector<ShaftPt> FlatPoints(double chord, const Trace_t* t) { return testsupport::FlatXY(chord, t); }

// The part as the passes must leave it, a closed polygon: the profile, at
// an overhung end carried on along the axis past the stock (the nose radius
// below the end's point where the profile rises off it), at a flush end
// down its face, closed along the axis.
std::vector<ShaftPt> JudgedPart(const TurnedShaftCase& c, double chord) {
  const double far = 10 * c.nose;
  const double front = c.stockFront < -1e-9 ? c.stockFront - far : c.profile.front().x;
  const double back = c.stockBack > c.length + 1e-9 ? c.stockBack + far : c.profile.back().x;
  TraceOwner profile(TraceFromVertices(turned_shaft_shapes::CarriedEnds(c.profile, front, back, c.nose)));
  std::vector<ShaftPt> ring = FlatPoints(chord, profile.trace);
  ring.push_back({ring.back().x, 0});
  ring.push_back({ring.front().x, 0});
  return ring;
}

// Distance to the closed polygon's edges, negative inside it.
double SignedDistance(const ShaftPt& p, const std::vector<ShaftPt>& ring) {
  double best = 1e300;
  bool inside = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    best = std::min(best, testsupport::SegDistXY(p, ring[j], ring[i]));
    if ((ring[i].y > p.y) != (ring[j].y > p.y) &&
        p.x < (ring[j].x - ring[i].x) * (p.y - ring[i].y) / (ring[j].y - ring[i].y) + ring[i].x) {
      inside = !inside;
    }
  }
  return inside ? -best : best;
}

// The passes of one shaft: roughing lines merged over clear links, then the
// finishing pass of every region; the clearance radius above the stock.
struct ShaftPasses {
  OwnedTraceList rough, finish;
  double clearance = 0;
};

void AppendCopy(const Trace_t* t, OwnedTraceList* list) {
  Trace_t* c = nullptr;
  ASSERT_EQ(TraceCopy(t, &c), ERR_OK);
  ASSERT_EQ(TraceListAppend(c, &list->l), ERR_OK);
}

void MakePasses(const TurnedShaftCase& c, const TTool_t* insert, double t, ShaftPasses* out) {
  const double r = c.nose, big = c.nose + c.allowance;
  const double top = c.stockRadius;
  // Roughing: the region between the profile carried past the stock's ends,
  // offset by the nose radius and the allowance, and the stock grown by the
  // nose radius; lines at the depth of cut, merged where the link is clear.
  TraceOwner carried(
      TraceFromVertices(turned_shaft_shapes::CarriedEnds(c.profile, c.stockFront - 2 * r, c.stockBack + 2 * r, r)));
  int32_t keep = 0;
  ASSERT_EQ(TurnOffsetDirection(carried.trace, &keep), ERR_OK);
  OwnedTraceList offset;
  ASSERT_EQ(TurnOffsetClosed(keep, 0, big, 0.0, nullptr, t, nullptr, carried.trace, &offset.l), ERR_OK);
  ASSERT_NE(offset.l, nullptr);
  const double f0 = c.stockFront - r, f1 = c.stockBack + r;
  TraceOwner grown(PolylineTrace({{f0, -r, 0}, {f1, -r, 0}, {f1, top + r, 0}, {f0, top + r, 0}, {f0, -r, 0}}));
  MopTurnParams_t params{};
  params.side = TURN_SIDE_OUTSIDE;
  params.cutDirection = 1;
  params.stepMode = 1;
  params.stepDistance = c.depth;
  OwnedTraceList roughRegion;
  ASSERT_EQ(TurnStockRegion(0, nullptr, &params, offset.l->trace, grown.trace, &roughRegion.l), ERR_OK);
  ASSERT_NE(roughRegion.l, nullptr);
  BorrowedRegionNode rough(roughRegion.l->trace);
  ASSERT_EQ(TurnLinePasses(&params, nullptr, rough.node), ERR_OK);
  OwnedTraceList forbidden;
  ASSERT_EQ(TurnOffsetProfileRegion(t, carried.trace, r, 0.0, &forbidden.l), ERR_OK);
  ASSERT_NE(forbidden.l, nullptr);
  ASSERT_EQ(TurnMergePasses(forbidden.l->trace, 2 * c.depth, &rough.node->traceLists), ERR_OK);
  for (const PointRun& run : GroupPassPoints(rough.node->traceLists)) {
    TraceOwner pass(PolylineTrace(run));
    AppendCopy(pass.trace, &out->rough);
  }
  // Finishing: the pass of every region of stock minus part, trimmed between
  // the stock's top and the part's highest offset.
  double high = 0;
  for (const TraceVertex_t& v : c.profile) high = std::max(high, v.y);
  TraceOwner stock(PolylineTrace({{c.stockFront, 0, 0},
                                  {c.stockBack, 0, 0},
                                  {c.stockBack, top, 0},
                                  {c.stockFront, top, 0},
                                  {c.stockFront, 0, 0}}));
  TraceOwner part(TraceFromVertices(turned_shaft_shapes::ClosedPart(c)));
  OwnedTraceList regions;
  ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
  ASSERT_NE(regions.l, nullptr);
  const double level = (top + high + r) / 2;
  const Vec3_t s{c.stockFront - r, level, 0}, e{c.stockBack + r, level, 0};
  const TraceListNode_t* n = regions.l;
  do {
    BorrowedRegionNode finish(n->trace);
    const ErrorKind rc = TurnProfilePass(TURN_SIDE_OUTSIDE, t, 0.0, &s, &e, insert, finish.node);
    if (rc == ERR_OK) {
      AppendCopy(finish.node->traceList->trace, &out->finish);
    } else {
      EXPECT_EQ(rc, TURN_ERR_NOTHING);
    }
    n = TraceListNext(n);
  } while (n != regions.l);
  ASSERT_NE(out->finish.l, nullptr);
  out->clearance = top + 2 * r;
}

// The lathe example definition, set to inches when asked, written to the
// folder.
fs::path LatheDefinition(const fs::path& folder, bool inches) {
  if (!inches) return fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_lathe.spm";
  const PostDefinitionPtr def = PostMakeDefinition();
  EXPECT_TRUE(def);
  quenlow_examples::BuildLinuxCncLathe(def.get());
  def->General.Units = 0;
  quenlow_examples::SetLines(def->StartupProgramCode,
                             {u"(POSTED BY QUENLOW FOR A LINUXCNC LATHE IN INCHES)", u"G18 G7 G20 G90 G40 G94"});
  const fs::path path = folder / "lathe_inch.spm";
  const std::u16string wide = UStrFromUtf8(path.c_str());
  EXPECT_EQ(QlwWriteDefinition(wide.c_str(), def.get()), 1);
  return path;
}

int Post(const fs::path& definition, const fs::path& folder) {
  const std::string cmd = std::string("'") + QUENLOW_POST_PROGRAM + "' '" + definition.string() + "' '" +
                          (folder / "in.cl").string() + "' '" + (folder / "out.nc").string() + "' --listing '" +
                          (folder / "out.lis").string() + "' > /dev/null 2>&1";
  return std::system(cmd.c_str());
}

void JudgeShaft(const TurnedShaftCase& c) {
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  TurnSize size;
  size.noseRadius = c.nose;
  const TToolPtr insert = MakeTurn(size);
  ShaftPasses passes;
  MakePasses(c, insert.get(), t, &passes);
  if (testing::Test::HasFatalFailure()) return;

  testsupport::ScratchDir dir;
  const fs::path folder(dir.path());
  turning_job::TurningJobSettings settings;
  settings.clearance = passes.clearance;
  settings.feed = c.inches ? 6 : 150;
  turning_job::TurningJob rough(passes.rough.l, size.Values(), 1, settings);
  turning_job::TurningJob finish(passes.finish.l, size.Values(), 2, settings);
  SetWide(rough.op.mop.name, kMopNameCapacity, "ROUGH");
  SetWide(finish.op.mop.name, kMopNameCapacity, "FINISH");
  FILE* cl = std::fopen((folder / "in.cl").c_str(), "wb");
  ASSERT_NE(cl, nullptr);
  if (c.inches) std::fputs("UNITS/INCHES\n", cl);
  EXPECT_EQ(rough.WriteText(cl, c.inches ? 0 : 1), ERR_OK);
  EXPECT_EQ(finish.WriteText(cl, c.inches ? 0 : 1), ERR_OK);
  ASSERT_EQ(std::fclose(cl), 0);
  if (c.inches) {
    // The millimetre definition refuses the inch job.
    EXPECT_NE(Post(LatheDefinition(folder, false), folder), 0);
    EXPECT_NE(testfiles::ReadFile(folder / "out.lis").find("UNITS/INCHES not posted"), std::string::npos);
  }
  ASSERT_EQ(Post(LatheDefinition(folder, c.inches), folder), 0) << testfiles::ReadFile(folder / "out.lis");
  const std::string program = testfiles::ReadFile(folder / "out.nc");
  EXPECT_NE(program.find(c.inches ? "G20" : "G21"), std::string::npos) << "the program is not in the CL's units";
  EXPECT_EQ(program.find(c.inches ? "G21" : "G20"), std::string::npos);
  char table[128];
  std::snprintf(table, sizeof table, "T1 P1 X0 Z0 D%.6f ;\nT2 P2 X0 Z0 D%.6f ;\n", 2 * c.nose, 2 * c.nose);
  testfiles::WriteFile(folder / "tools.tbl", table);
  const std::vector<posting_test::CanonMove> moves =
      posting_test::CanonMoves(posting_test::Rs274Canon(folder, folder / "tools.tbl"));
  ASSERT_FALSE(moves.empty()) << program;

  // The decimals of the program (four, X as a diameter) and the raster's
  // cell: a point is judged to the chord tolerance and the decimals, the
  // material left to two cells.
  const double place = 2e-4, cell = c.inches ? 0.0015 : 0.04;
  const double tol = t + place;
  const double r = c.nose;
  const std::vector<ShaftPt> judged = JudgedPart(c, t);
  lathe_judge::LatheRaster raster(c.stockFront, c.stockBack, c.stockRadius, cell);
  // The part's cells hold no material: column by column, the rows between
  // the part's crossings of the column's line.
  for (size_t i = 0; i < raster.Columns(); ++i) {
    const double x = raster.Axial(i);
    std::vector<double> ys;
    for (size_t a = 0, b = judged.size() - 1; a < judged.size(); b = a++) {
      if ((judged[a].x > x) != (judged[b].x > x)) {
        ys.push_back(judged[a].y + (judged[b].y - judged[a].y) * (x - judged[a].x) / (judged[b].x - judged[a].x));
      }
    }
    std::sort(ys.begin(), ys.end());
    for (size_t j = 0; j < raster.Rows(); ++j) {
      const double y = raster.Radial(j);
      const size_t below = static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), y) - ys.begin());
      if (below % 2 == 1) raster.Clear(i, j);
    }
  }
  double gouge = 0, rapidMeets = 0, finishDepth = 0;
  ShaftPt gougeAt{0, 0}, rapidAt{0, 0}, depthAt{0, 0};
  for (size_t m = 0; m < moves.size(); ++m) {
    const posting_test::CanonMove& move = moves[m];
    // The first move comes from the interpreter's origin, which the program
    // does not choose.
    if (m == 0) continue;
    raster.Walk(move, t, [&](double axial, double radial) {
      const double d = r - SignedDistance({axial, radial}, judged);
      if (d > gouge) {
        gouge = d;
        gougeAt = {axial, radial};
      }
      if (!move.feed) {
        raster.ForMaterialWithin(axial, radial, r - tol, [&](size_t, size_t) {
          rapidMeets += 1;
          rapidAt = {axial, radial};
        });
        return;
      }
      std::vector<std::pair<size_t, size_t>> cut;
      raster.ForMaterialCut(axial, radial, r, [&](size_t i, size_t j) { cut.emplace_back(i, j); });
      for (const auto& [i, j] : cut) {
        raster.Clear(i, j);
        if (move.tool != 2) continue;
        const double depth = SignedDistance({raster.Axial(i), raster.Radial(j)}, judged);
        if (depth > finishDepth) {
          finishDepth = depth;
          depthAt = {raster.Axial(i), raster.Radial(j)};
        }
      }
    });
  }
  EXPECT_LE(gouge, tol) << "the nose's centre comes within the nose radius of the part at " << gougeAt.x << " "
                        << gougeAt.y;
  EXPECT_EQ(rapidMeets, 0) << "a rapid meets material at " << rapidAt.x << " " << rapidAt.y;
  EXPECT_LE(finishDepth, c.allowance + c.depth + tol + 2 * cell)
      << "the finishing pass cuts material this far from the part at " << depthAt.x << " " << depthAt.y;

  // Every reachable point of the profile finished.
  TraceOwner profile(TraceFromVertices(c.profile));
  const std::vector<ShaftPt> flat = FlatPoints(0.1 * t, profile.trace);
  int reachable = 0, unfinished = 0;
  ShaftPt unfinishedAt{0, 0};
  for (size_t k = 0; k + 1 < flat.size(); ++k) {
    const ShaftPt a = flat[k], b = flat[k + 1];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len < 4 * cell) continue;
    const ShaftPt n{-(b.y - a.y) / len, (b.x - a.x) / len};  // away from the part
    for (double s = 2 * cell; s < len - 2 * cell; s += cell) {
      const ShaftPt q{a.x + (b.x - a.x) * s / len, a.y + (b.y - a.y) * s / len};
      const ShaftPt centre{q.x + r * n.x, q.y + r * n.y};
      if (SignedDistance(centre, judged) < r - 1e-6 || centre.x < c.stockFront || centre.x > c.stockBack) continue;
      ++reachable;
      bool left = false;
      raster.ForMaterialWithin(centre.x, centre.y, r - tol - 2 * cell, [&](size_t, size_t) { left = true; });
      if (left) {
        ++unfinished;
        unfinishedAt = q;
      }
    }
  }
  EXPECT_GT(reachable, 0);
  EXPECT_EQ(unfinished, 0) << "profile points left unfinished, the last at " << unfinishedAt.x << " "
                           << unfinishedAt.y;
}

TEST(TurnedShaftProperty, GeneratedShaftsRoughedFinishedPostedAndSwept) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const int cases = testsupport::JudgeCases(32, 4);
  for (int k = 0; k < cases; ++k) {
    const TurnedShaftCase c = turned_shaft_shapes::GeneratedTurnedShaft(static_cast<uint32_t>(k));
    SCOPED_TRACE(testing::Message() << "seed " << k << ": " << c.name);
    JudgeShaft(c);
  }
}

}  // namespace
}  // namespace turned_shaft_property_test
