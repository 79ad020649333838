// A groove 6 mm wide and 3 mm deep plunged into the 40 mm diameter of the
// stepped shaft (20 x 30, 30 x 20, 40 x 15) with a 3 mm grooving insert,
// pecks of 1 mm and then 0.8 mm, from the centre out: the plunge row laid
// over the region of the insert's reference point (the groove narrowed by
// the insert on the side it reaches from that point, raised by its corner
// radius) against the diameter grown by the corner radius, the pecks
// written move by move as CL text (plunges as cuts, the way back as turning
// retracts, at a feed of their own) with rapids out to the clearance
// between plunges, posted with
// the lathe example definition and run by LinuxCNC's interpreter. On the
// interpreter's moves, within the program's decimals: no peck ends below
// the groove's bottom, the insert stays between the groove's walls, every
// plunge's first peck starts at the diameter and its last ends at the
// bottom, the plunges lie evenly spaced closer than the insert is wide from
// wall to wall, no rapid runs along the axis below the diameter, and no
// rapid enters material the pecks have not yet cut; the groove is left
// clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/lathe_rapid_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turning_job.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnGroove.h"
#include "turning/TurnTool.h"

namespace turned_shaft_groove_post_test {
namespace {

namespace fs = std::filesystem;

// The peck moves of every level in cutting order, copied into one list with
// their run kinds.
void CopyPecks(const TahLevel_t* ring, TraceListNode_t** out) {
  const TahLevel_t* level = ring;
  do {
    if (level->regions != nullptr && level->regions->traceLists != nullptr) {
      const TraceListNode_t* n = level->regions->traceLists->traces;
      const TraceListNode_t* first = n;
      if (n != nullptr) {
        do {
          Trace_t* copy = nullptr;
          ASSERT_EQ(TraceCopy(n->trace, &copy), ERR_OK);
          ASSERT_EQ(TraceListAppend(copy, out), ERR_OK);
          TraceListPrev(*out)->segmentCode = n->segmentCode;
          n = TraceListNext(n);
        } while (n != first);
      }
    }
    level = TahLevelNext(level);
  } while (level != ring);
}

TEST(TurnedShaftGroovePost, PeckedFromTheCentreOutOnTheLathe) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  double t = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  // The groove in the 40 mm diameter (x from 50 to 65, radius 20).
  const double wall0 = 55, wall1 = 61, bottom = 17, diameter = 20;
  // A grooving insert 3 mm wide, corner radius 0.2, its reference point the
  // centre of the corner towards -x.
  const double width = 3, r = 0.2;
  TurnSize size;
  size.kind = TOOL_GROOVE;
  size.noseRadius = r;
  size.insertWidth = width;
  size.cuttingDepth = 5.0;
  size.shankWidth = 4.0;
  size.insertLength = 20.0;
  size.includedAngle = 0.0;
  size.grooveOrientation = 0;
  const TToolPtr insert = MakeTurn(size);
  ASSERT_EQ(TurnToolValuesOf(insert.get()).grooveReference, 0);
  const double behind = r, ahead = width - r;  // the insert's edges from its reference point

  TraceOwner region(PolylineTrace({{wall0 + behind, diameter + 1, 0},
                                   {wall0 + behind, bottom + r, 0},
                                   {wall1 - ahead, bottom + r, 0},
                                   {wall1 - ahead, diameter + 1, 0}}));
  // The shaft's material as the reference point meets it: from the face
  // and the axis up to the 40 mm diameter, grown by the corner radius.
  TraceOwner stock(SquareTrace(0, 0, 65 + r, diameter + r));
  MopTurnParams_t params{};
  params.side = TURN_SIDE_OUTSIDE;
  params.cutDirection = 0;
  params.grooveStepMode = 0;
  params.grooveStepPercent = 25;
  params.firstPeck = 1;
  params.nextPeck = 0.8;
  OwnedTraceList onProfile, onStock;
  ASSERT_EQ(TurnGroovePlunges(&params, insert.get(), region.trace, stock.trace, &onProfile.l, &onStock.l), ERR_OK);
  TahLevel_t* levels = nullptr;
  ASSERT_EQ(TurnGroovePecks(&params, nullptr, region.trace, stock.trace, onProfile.l, onStock.l, &levels), ERR_OK);
  ASSERT_NE(levels, nullptr);
  OwnedTraceList moves;
  CopyPecks(levels, &moves.l);
  TahFreeLevels(&levels);
  ASSERT_NE(moves.l, nullptr);

  testsupport::ScratchDir dir;
  const fs::path folder(dir.path());
  turning_job::TurningJobSettings settings;
  settings.clearance = diameter + 3;
  turning_job::TurningJob job(moves.l, size.Values(), 1, settings, turning_job::TurningJobWriting::kCodedMoves);
  SetWide(job.op.mop.partName, kMopNameCapacity, "TURNED SHAFT");
  SetWide(job.op.mop.name, kMopNameCapacity, "GROOVE");
  // The way back at a feed of its own: the program shows which moves went
  // out as turning retracts.
  const double retractFeed = 250;
  job.op.feeds.retractFeed = retractFeed;
  FILE* cl = std::fopen((folder / "in.cl").c_str(), "wb");
  ASSERT_NE(cl, nullptr);
  EXPECT_EQ(job.WriteText(cl), ERR_OK);
  ASSERT_EQ(std::fclose(cl), 0);
  const fs::path definition = fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_lathe.spm";
  const std::string post = std::string("'") + QUENLOW_POST_PROGRAM + "' '" + definition.string() + "' '" +
                           (folder / "in.cl").string() + "' '" + (folder / "out.nc").string() + "' --listing '" +
                           (folder / "out.lis").string() + "' > /dev/null 2>&1";
  ASSERT_EQ(std::system(post.c_str()), 0) << testfiles::ReadFile(folder / "out.lis");
  testfiles::WriteFile(folder / "tools.tbl", "T1 P1 X0 Z0 D0.4 ;\n");
  const std::string canon = posting_test::Rs274Canon(folder, folder / "tools.tbl");
  const std::string program = testfiles::ReadFile(folder / "out.nc");
  ASSERT_FALSE(program.empty());
  const std::vector<posting_test::CanonMove> read = posting_test::CanonMoves(canon);
  ASSERT_FALSE(read.empty()) << program;

  // The program's decimals: four.
  const double e = 1e-4;
  // Per plunge position: the first peck's start, the deepest end.
  struct Plunge {
    double firstStart = 0, deepest = 1e300;
    bool started = false;
  };
  std::map<long, Plunge> plunges;  // keyed by the position in tenths of a micron
  lathe_judge::LatheMaterial material(50, 65, diameter, r, behind - r, ahead - r);
  size_t feeds = 0, rapids = 0, ins = 0, outs = 0;
  double worstRapid = 0;
  for (size_t i = 0; i < read.size(); ++i) {
    const posting_test::CanonMove& m = read[i];
    const posting_test::LathePoint a = posting_test::LatheReading(m.start), b = posting_test::LatheReading(m.end);
    if (!m.feed) {
      if (i == 0) continue;  // from the interpreter's origin
      ++rapids;
      worstRapid = std::max(worstRapid, material.Intrusion(m, t));
      if (std::fabs(b.axial - a.axial) > e) {
        EXPECT_GE(std::min(a.radial, b.radial) - r, diameter - e) << "a rapid along the axis below the diameter";
      }
      continue;
    }
    ++feeds;
    EXPECT_FALSE(m.arc);
    EXPECT_NEAR(a.axial, b.axial, e) << "a peck runs straight in and out";
    // In at the cutting feed, out at the retract feed.
    if (b.radial < a.radial - e) {
      ++ins;
      EXPECT_NEAR(m.feedRate, settings.feed, 1e-9);
    } else if (b.radial > a.radial + e) {
      ++outs;
      EXPECT_NEAR(m.feedRate, retractFeed, 1e-9);
    }
    EXPECT_GE(b.radial - r, bottom - e) << "a peck below the groove's bottom at " << b.axial;
    EXPECT_GE(b.axial - behind, wall0 - e) << "the insert in the -x wall";
    EXPECT_LE(b.axial + ahead, wall1 + e) << "the insert in the +x wall";
    Plunge& p = plunges[std::lround(b.axial * 1e4)];
    if (!p.started && b.radial < a.radial) {
      p.started = true;
      p.firstStart = a.radial;
    }
    p.deepest = std::min(p.deepest, b.radial);
    material.Cut(m, t);
  }
  EXPECT_LE(worstRapid, e + 1e-3) << "a rapid enters material not yet cut";
  EXPECT_GT(ins, 0u);
  EXPECT_EQ(ins, outs) << "every peck in goes back out";
  EXPECT_GT(rapids, 2 * plunges.size());

  ASSERT_GE(plunges.size(), 3u);
  std::vector<double> at;
  for (const auto& [key, p] : plunges) {
    at.push_back(key * 1e-4);
    EXPECT_NEAR(p.firstStart, diameter + r, e) << "the first peck starts at the diameter at " << at.back();
    EXPECT_NEAR(p.deepest - r, bottom, e) << "the last peck ends at the bottom at " << at.back();
  }
  const double step = (at.back() - at.front()) / static_cast<double>(at.size() - 1);
  EXPECT_LT(step, width);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], step, 2 * e) << "plunges evenly spaced";
  EXPECT_LE(at.front() - behind, wall0 + 2 * t + e) << "the row starts at the -x wall";
  EXPECT_GE(at.back() + ahead, wall1 - 2 * t - e) << "the row ends at the +x wall";
  // Nothing left in the groove but the strips of the row's wall margins
  // and the fillets the insert's corners leave in the groove's corners.
  const double margin = 2 * t + lathe_judge::kMaterialCell;
  EXPECT_LE(material.Highest(wall0 + r + margin, wall1 - r - margin), bottom + e);
  EXPECT_LE(material.Highest(wall0 + margin, wall1 - margin), bottom + r + e);
}

}  // namespace
}  // namespace turned_shaft_groove_post_test
