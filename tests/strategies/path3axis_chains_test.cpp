// Pencil Trace and Contact Boundaries Regions on small parts with valleys (a
// V-groove, a groove climbing a ramp, a dome without valleys): passes per
// valley and their directions, slope pieces by the piece choice, contact
// regions about the exact valley band, the caller's lists on failure, bad
// settings and a cancel at every poll.
#include "strategies/Path3AxisChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAFScanEngine.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/cls_writer.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/rect_trace.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/valley_parts.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"

namespace {

// Serves as the inside and outside tolerance of both the set-up and the run, and as the unit of
// the checks: tip heights may be off by one of it, x by three.
constexpr double kChTol = 0.01;
constexpr double kChBall = 3.0;
constexpr double kChSlope = 30.0;  // V-groove flanks, degrees
constexpr double kChHalf = 8.0;    // the groove runs over y in [-half, half]

// Owns one scan buffer. calloc hands it over zeroed and SbuffFree takes the pointer's address in
// the destructor; copying is deleted because two owners would free the same buffer twice.
struct ChScan {
  Sbuff_t* buffer = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  ChScan() = default;
  ChScan(const ChScan&) = delete;
  ChScan& operator=(const ChScan&) = delete;
  ~ChScan() { SbuffFree(&buffer); }
};

// A corner radius equal to half the diameter leaves no flat under the mill, so diameter 6 with
// corner 3 is a ball of radius 3.
MToolPtr ChBall() {
  MillSize s;
  s.diameter = 2 * kChBall;
  s.corner = kChBall;
  return MakeMill(s);
}

// A part with its set-up and the blocks of a run.
struct ChScene {
  // geom stands before setup on purpose: members are destroyed in reverse order, so the set-up
  // built on the raw geom pointer goes before the part does.
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  MopGlobalParams_t g{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  explicit ChScene(meshtest::GeomPtr part) : geom(std::move(part)) {
    ProjSetup_t* s = nullptr;
    // The ball is released into the set-up, so nothing here frees it. EXPECT is used because
    // gtest's ASSERT macros return from the function and cannot stand in a constructor; after a
    // failure setup holds whatever s was left at.
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kChTol, kChTol, 0.0, ChBall().release(), geom.get(), &s),
              ERR_OK);
    setup.reset(s);
    std::memset(&g, 0, sizeof g);
    g.intol = g.outol = kChTol;
    g.passMode = 2;
    g.stepType = 1;
    g.stepDist = 0.5;
    g.scanAngleLimit = 180.0;
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
  }
  // Each call brings its own scan buffer, so a scene can be run again and again, as the cancel
  // test does, without leftovers of an earlier scan.
  ErrorKind Pencil(ClsDocument_t* cl, const TraceListNode_t* regions = nullptr, CProgressMonitor* monitor = nullptr) {
    ChScan scan;
    return Path3AxisPencilTrace(monitor, nullptr, 1.0, scan.buffer, setup.get(), regions, &g, &engage, &clearance,
                                cl);
  }
  ErrorKind Boundaries(TraceListNode_t** out, const TraceListNode_t* regions = nullptr,
                       CProgressMonitor* monitor = nullptr) {
    // The driver wants the address of a set-up pointer. It gets a local copy, so the unique_ptr
    // stays the owner of the set-up it holds.
    ProjSetup_t* s = setup.get();
    return Path3AxisContactBoundaries(monitor, 1.0, &g, regions, &s, out);
  }
};

meshtest::GeomPtr VGroove() { return valley::Extrusion(valley::VGrooveSection(kChSlope, 8.0), kChHalf); }
meshtest::GeomPtr Roof() { return valley::Extrusion(valley::RoofSection(kChSlope, 4.0, 8.0), kChHalf); }

// The cut passes of the document: runs of GOTOs under the cut marker.
std::vector<std::vector<Vec3_t>> ChCutPasses(const ClsDocument_t* doc) {
  // The records form a ring, so the walk is a do-while that ends on coming back to the head; a
  // document without records has a null head and must be answered first.
  std::vector<std::vector<Vec3_t>> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  int32_t marker = 0;
  bool open = false;
  do {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      // A marker holds for all GOTOs up to the next marker. A repeated cut marker does not split a
      // pass here; another marker, or a GOTO under one, does.
      if (marker != CLS_MK_CUT) open = false;
    }
    if (r->type == CLS_REC_GOTO) {
      if (marker == CLS_MK_CUT) {
        if (!open) out.emplace_back();
        open = true;
        out.back().push_back(*ClsMovePoint(r));
      } else {
        open = false;
      }
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

// A document whose motion has started, as the drivers receive it.
ClsDocPtr ChDoc() {
  ClsDocPtr doc = NewDoc();
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc.get()), ERR_OK);
  return doc;
}

// Stricter than having no motion: ChDoc has already put a START command in, so a failing driver
// must take that record out too for the head to be null.
bool ChDocumentEmpty(const ClsDocument_t* doc) { return doc->records == nullptr; }

// ---- Pencil Trace ----------------------------------------------------------------------

TEST(Path3AxisPencilTrace, OneSinglePassAlongTheVGrooveItsDirectionByThePassMode) {
  // The exact height comes from the groove's geometry and not from a run, so the test does not
  // measure the driver against itself.
  const double tip = valley::VGrooveTip(kChSlope, kChBall, kChBall);
  double firstDy[3] = {0, 0, 0};
  for (const int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    ChScene s(VGroove());
    s.g.passMode = mode;
    ClsDocPtr doc = ChDoc();
    ASSERT_EQ(s.Pencil(doc.get()), ERR_OK);
    const auto passes = ChCutPasses(doc.get());
    ASSERT_EQ(passes.size(), 1u);
    const auto& p = passes[0];
    ASSERT_GE(p.size(), 2u);
    for (const Vec3_t& v : p) {
      EXPECT_NEAR(v.x, 0.0, 3 * kChTol);
      // Heights are judged only for |y| < 8 - 3 = 5, a ball radius in from the groove's ends,
      // while x is held to the crease over the whole pass.
      if (std::fabs(v.y) < kChHalf - kChBall) {
        EXPECT_NEAR(v.z, tip, kChTol);
      }
    }
    // Along the whole groove where the ball rests on both flanks.
    EXPECT_GE(std::max(p.front().y, p.back().y), kChHalf - kChBall);
    // Taking the larger and the smaller of the two end points makes the reach test independent of
    // direction: the pass must span at least y -5 to 5 whichever end it starts at.
    EXPECT_LE(std::min(p.front().y, p.back().y), -kChHalf + kChBall);
    // The sign tells which way the pass runs. Only products of signs are compared below, so the
    // test does not fix which way the chain is oriented, just that mode 1 runs against modes 0 and
    // 2.
    firstDy[mode] = p.back().y - p.front().y;
  }
  // passMode 1 reverses the oriented chain; 0 and 2 keep it.
  EXPECT_GT(firstDy[0] * firstDy[2], 0.0);
  EXPECT_LT(firstDy[0] * firstDy[1], 0.0);
}

TEST(Path3AxisPencilTrace, RegionsLimitTheValleysAndAvoidRegionsAloneLeaveNothing) {
  ChScene s(VGroove());
  {
    SCOPED_TRACE("a region over the groove's half y > 0");
    TraceListOwner regions;
    ASSERT_EQ(TraceListAppend(ClosedRectTrace(-6.0, 0.0, 12.0, 10.0, 0.0), &regions.list), ERR_OK);
    ClsDocPtr doc = ChDoc();
    ASSERT_EQ(s.Pencil(doc.get(), regions.list), ERR_OK);
    const auto passes = ChCutPasses(doc.get());
    // Without this check an empty result would satisfy the loop below, which asks of each cut
    // point only that it does not lie below y 0 by more than rounding.
    ASSERT_FALSE(passes.empty());
    for (const auto& p : passes)
      for (const Vec3_t& v : p) EXPECT_GE(v.y, -1e-6);
  }
  {
    SCOPED_TRACE("only an avoid region");
    TraceListOwner regions;
    ASSERT_EQ(TraceListAppend(ClosedRectTrace(-6.0, -6.0, 12.0, 12.0, 0.0), &regions.list), ERR_OK);
    // An avoid region only takes area away. With no machining region beside it the answer is
    // ERR_NOTHING_TO_CUT, not a trace of the rest of the part.
    regions.list->regionFlags |= REGION_AVOID;
    ClsDocPtr doc = ChDoc();
    EXPECT_EQ(s.Pencil(doc.get(), regions.list), ERR_NOTHING_TO_CUT);
    EXPECT_TRUE(ChDocumentEmpty(doc.get()));
  }
}

// The four calls each leave out one block (set-up, settings, engage, clearance) with the others in
// place, so each ERR_BAD_ARG can be put down to that one block.
TEST(Path3AxisPencilTrace, BadInputGivesItsCodeAndAnEmptyDocument) {
  ChScene s(VGroove());
  ChScan scan;
  ClsDocPtr doc = ChDoc();
  ProjSetup_t* setup = s.setup.get();
  EXPECT_EQ(Path3AxisPencilTrace(nullptr, nullptr, 1.0, scan.buffer, nullptr, nullptr, &s.g, &s.engage, &s.clearance,
                                 doc.get()),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPencilTrace(nullptr, nullptr, 1.0, scan.buffer, setup, nullptr, nullptr, &s.engage, &s.clearance,
                                 doc.get()),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPencilTrace(nullptr, nullptr, 1.0, scan.buffer, setup, nullptr, &s.g, nullptr, &s.clearance,
                                 doc.get()),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisPencilTrace(nullptr, nullptr, 1.0, scan.buffer, setup, nullptr, &s.g, &s.engage, nullptr,
                                 doc.get()),
            ERR_BAD_ARG);
  struct Case {
    const char* what;
    double tol;
    int32_t stepCount;
    int32_t kind;
    ErrorKind want;
  };
  // Comparisons with NaN are false, so a check of the form tol < limit would let it through; this
  // row holds the driver to a check that catches it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"tolerances 0", 0.0, 0, 0, ERR_TOL_TOO_SMALL},
      {"tolerances NaN", nan, 0, 0, ERR_TOL_TOO_SMALL},
      {"more offsets than a side takes", kChTol, kPath3AxisMaxPencilOffsets + 1, 1, ERR_STEPOVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scene for each row keeps one row's settings out of the next. Only the settings'
    // tolerances change; the set-up was built with kChTol, so the refusal comes from the settings
    // block.
    ChScene t(VGroove());
    t.g.intol = t.g.outol = c.tol;
    t.g.stepCount = c.stepCount;
    // The offsets row needs both values: one offset more than the limit in stepCount and 1 in
    // machineControl. The tolerance rows leave both at 0.
    t.g.machineControl = c.kind;
    ClsDocPtr d = ChDoc();
    EXPECT_EQ(t.Pencil(d.get()), c.want);
    EXPECT_TRUE(ChDocumentEmpty(d.get()));
  }
  {
    SCOPED_TRACE("a part without valleys");
    ChScene roof(Roof());
    ClsDocPtr d = ChDoc();
    EXPECT_EQ(roof.Pencil(d.get()), ERR_TAF_SCAN_NO_CHAIN);
    EXPECT_TRUE(ChDocumentEmpty(d.get()));
  }
}

TEST(Path3AxisPencilTrace, CancelAtEveryPollLeavesAnEmptyDocument) {
  ChScene s(VGroove());
  // A limit far beyond the polls of a run lets it finish, so the monitor serves as a plain counter
  // of the polls.
  testsupport::CancelAfter counter(1 << 30);
  {
    ClsDocPtr doc = ChDoc();
    ASSERT_EQ(s.Pencil(doc.get(), nullptr, &counter), ERR_OK);
  }
  const int polls = counter.calls;
  ASSERT_GT(polls, 5);
  // Trying each poll would repeat the whole run too often, so the start, a quarter, the half and
  // the last twelve are taken: with 100 polls that is 0, 25, 50 and 88 to 99. All lie below the
  // counted total, so each cancel must take effect, provided that runs poll equally often.
  std::vector<int> at{0, polls / 4, polls / 2};
  for (int k = std::max(0, polls - 12); k < polls; ++k) at.push_back(k);
  for (const int k : at) {
    testsupport::CancelAfter cancel(k);
    ClsDocPtr doc = ChDoc();
    EXPECT_EQ(s.Pencil(doc.get(), nullptr, &cancel), ERR_CANCELLED) << "poll " << k;
    EXPECT_TRUE(ChDocumentEmpty(doc.get())) << "poll " << k;
  }
}

// The slope of a segment, degrees (90 for one without XY length).
double ChSlope(const Vec3_t& a, const Vec3_t& b) {
  // atan2 copes with a zero XY length where a division would not, and the absolute rise makes
  // climbing and descending count alike: 1 up over 1 along gives 45 degrees. Two equal points give
  // 0.
  return std::atan2(std::fabs(b.z - a.z), std::hypot(b.x - a.x, b.y - a.y)) * 180.0 / M_PI;
}

TEST(Path3AxisPencilTrace, SlopeSplitKeepsThePiecesTheChoiceNamesAndSteepOnesClimbOrDescend) {
  const double angle = 10.0;
  struct Case {
    const char* what;
    int32_t choice;
    int32_t heightMode;
  };
  const Case cases[] = {
      {"shallow pieces only", 1, 0},
      {"steep pieces climbing", 2, 0},
      {"steep pieces descending", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChScene s(valley::RampGroove(64, 8.0));
    s.g.slopeSplit = 1;
    s.g.hillSlopeLimit = angle;
    // hillAreaChoice carries the direction of the steep pieces in this driver: 0 climbs, 1
    // descends. pieceChoice picks the side of the 10-degree limit, 1 for shallow and 2 for steep.
    s.g.hillAreaChoice = c.heightMode;
    s.g.pieceChoice = c.choice;
    ClsDocPtr doc = ChDoc();
    ASSERT_EQ(s.Pencil(doc.get()), ERR_OK);
    const auto passes = ChCutPasses(doc.get());
    ASSERT_FALSE(passes.empty());
    double along = 0.0;
    for (const auto& p : passes) {
      for (size_t k = 0; k + 1 < p.size(); ++k) {
        const double len = std::hypot(p[k + 1].x - p[k].x, p[k + 1].y - p[k].y);
        if (len < 0.05) continue;  // the pieces' joins
        along += len;
        // One degree of slack on either side of the limit: shallow pieces must stay under 11
        // degrees and steep ones above 9, so segments close to the limit fit both.
        if (c.choice == 1) {
          EXPECT_LT(ChSlope(p[k], p[k + 1]), angle + 1.0) << p[k].x << "," << p[k].y << "," << p[k].z;
        } else {
          EXPECT_GT(ChSlope(p[k], p[k + 1]), angle - 1.0) << p[k].x << "," << p[k].y << "," << p[k].z;
        }
      }
      // Only the end heights tell the direction; a pass that ends as high as it began has none and
      // is left out.
      if (c.choice == 2 && p.back().z - p.front().z != 0.0) {
        if (c.heightMode == 0) {
          EXPECT_GT(p.back().z, p.front().z);
        } else {
          EXPECT_LT(p.back().z, p.front().z);
        }
      }
    }
    // The level stretch of the crease (about 8 less the ball) or the
    // climbing one.
    EXPECT_GT(along, 3.0);
  }
}

// ---- Contact Boundaries -------------------------------------------------------------

TEST(Path3AxisContactBoundaries, RegionsAboutTheVGrooveBandCounterClockwise) {
  ChScene s(VGroove());
  TraceListOwner out;
  ASSERT_EQ(s.Boundaries(&out.list), ERR_OK);
  ASSERT_NE(out.list, nullptr);
  // The band between the ball's contacts on the two flanks: x within
  // +-r sin(slope) of the crease.
  const double band = kChBall * std::sin(kChSlope * M_PI / 180.0);
  // The band may come out as several regions, so their boxes are joined and only the whole is
  // measured. Each region must still run counter-clockwise by itself.
  Box_t all;
  BoxInitEmpty(&all);
  TraceListNode_t* n = out.list;
  do {
    int32_t orientation = 0;
    ASSERT_EQ(TraceOrientation(n->trace, &orientation), ERR_OK);
    EXPECT_EQ(orientation, 1) << "not counter-clockwise";
    Box_t b;
    BoxInitEmpty(&b);
    TraceBox(n->trace, &b);
    for (int k = 0; k < 2; ++k) {
      all.min[k] = std::min(all.min[k], b.min[k]);
      all.max[k] = std::max(all.max[k], b.max[k]);
    }
    n = TraceListNext(n);
  } while (n != out.list);
  EXPECT_NEAR(all.min[0], -band, 0.05);
  EXPECT_NEAR(all.max[0], band, 0.05);
  // Along the groove half a unit of slack is given: the regions must reach at least from y -4.5 to
  // 4.5.
  EXPECT_LE(all.min[1], -kChHalf + kChBall + 0.5);
  EXPECT_GE(all.max[1], kChHalf - kChBall - 0.5);
}

TEST(Path3AxisContactBoundaries, FailuresLeaveTheCallersListAsItWas) {
  struct Case {
    const char* what;
    bool roof;
    double tol;
    double chainLength;
    int cancelAt;  // -1 none
    ErrorKind want;
  };
  const Case cases[] = {
      {"no valleys", true, kChTol, 0.0, -1, ERR_TAF_SCAN_NO_CHAIN},
      {"tolerances 0", false, 0.0, 0.0, -1, ERR_TOL_TOO_SMALL},
      {"cancel at the first poll", false, kChTol, 0.0, 0, ERR_CANCELLED},
      {"cancel late", false, kChTol, 0.0, 40, ERR_CANCELLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChScene s(c.roof ? Roof() : VGroove());
    ProjSetup_t* setup = s.setup.get();
    // This driver is refused over the tolerances of the set-up, not those of the settings block,
    // which keeps kChTol here.
    setup->insideTol = setup->outsideTol = c.tol;
    s.g.chainLength = c.chainLength;
    TraceListOwner out;
    // A trace already in the list makes damage visible: the head must be the same node and the
    // count still 1, so a failed run has neither replaced nor extended the list.
    ASSERT_EQ(TraceListAppend(ClosedRectTrace(0, 0, 1, 1, 0), &out.list), ERR_OK);
    TraceListNode_t* before = out.list;
    // -1 becomes a limit out of reach. The late cancel at 40 relies on the run polling more than
    // 40 times; with fewer polls it would end in ERR_OK and the row would fail.
    testsupport::CancelAfter cancel(c.cancelAt < 0 ? (1 << 30) : c.cancelAt);
    EXPECT_EQ(s.Boundaries(&out.list, nullptr, &cancel), c.want);
    EXPECT_EQ(out.list, before);
    EXPECT_EQ(TraceListCount(out.list), 1);
  }
  ChScene s(VGroove());
  TraceListNode_t* out = nullptr;
  EXPECT_EQ(Path3AxisContactBoundaries(nullptr, 1.0, &s.g, nullptr, nullptr, &out), ERR_BAD_ARG);
  ProjSetup_t* setup = s.setup.get();
  EXPECT_EQ(Path3AxisContactBoundaries(nullptr, 1.0, nullptr, nullptr, &setup, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

TEST(Path3AxisContactBoundaries, TheShortestChainKeptIsTenTolerancesOrTheSettings) {
  // Chains not longer than d are dropped: d is the chain length setting
  // when it exceeds 10 e, else the larger of the steep minimum and 10 e.
  struct Case {
    const char* what;
    double chainLength, minSteep;
    bool found;
  };
  // With e = 0.01, 10 e is 0.1. Row by row d becomes 0.1, 100, 100 and 1; the groove is 16 long,
  // so its chain survives the first and last rows only. In the last row the setting 1.0 exceeds
  // 0.1, and the steep minimum of 100 is ignored.
  const Case cases[] = {
      {"settings below 10 e", 0.01, 0.0, true},
      {"chain length beyond the groove", 100.0, 0.0, false},
      {"steep minimum beyond the groove", 0.0, 100.0, false},
      {"chain length rules the steep minimum", 1.0, 100.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChScene s(VGroove());
    s.g.chainLength = c.chainLength;
    s.g.minSteepLength = c.minSteep;
    TraceListOwner out;
    const ErrorKind rc = s.Boundaries(&out.list);
    if (c.found) {
      EXPECT_EQ(rc, ERR_OK);
      EXPECT_NE(out.list, nullptr);
    } else {
      // Every chain dropped: no region (the scan found chains, so no failure).
      EXPECT_EQ(out.list, nullptr) << rc;
    }
  }
}

}  // namespace
