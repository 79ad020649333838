// A whole operation through the output, checked by LinuxCNC's interpreter:
// a raster of passes projected over a plate with a boss, written with
// placeholder links and cut transitions, finished by PathOutputAddLeadMoves
// and PathOutputOperation with projected links, written as CL text, posted
// by the command-line poster with the LinuxCNC example definition and run
// through rs274. The program must run without error and reach every linear
// move of the CL data, in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsMarker.h"
#include "cls/ClsTextWrite.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/ProjContext.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_parts.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"

namespace {

namespace fs = std::filesystem;

// The example definition writes four decimals.
constexpr double kReach = 0.6e-3;

// Passes along X over the plate with its boss, every second one joined to
// the next by a CUT_TRANSITION, the others by a placeholder link.
void WriteRaster(ProjSetup_t* setup, ClsDocument_t* doc) {
  // One array serves the whole raster: the context fills it through its sink, each pass empties it
  // first and copies out what it needs. The context is freed before the array it writes into.
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &positions), ERR_OK);
  ProjContext_t* ctx = nullptr;
  ASSERT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &ctx), ERR_OK);
  int pass = 0;
  Vec3_t last{};
  // Six passes, y = -6, -2, 2, 6, 10, 14. Directions run forward, back, back, forward, forward,
  // back. Pass 0 therefore ends at x = 20 where pass 1 starts, 4 mm away, while pass 1 ends at x =
  // -10 and pass 2 starts at x = 20, so that link has to cross the part.
  for (double y = -6; y <= 16.5; y += 4, ++pass) {
    const bool forward = pass % 4 == 0 || pass % 4 == 3;
    Vec3_t a{forward ? -10.0 : 20.0, y, 0}, b{forward ? 20.0 : -10.0, y, 0};
    // The loop below reads from index 0, so positions left from the previous pass would be written
    // again in this one.
    ASSERT_EQ(ArrayClear(positions), ERR_OK);
    ASSERT_EQ(ProjContextSetSegment(&a, &b, ctx), ERR_OK);
    ASSERT_EQ(ProjContextProject(ctx), ERR_OK);
    std::vector<Vec3_t> pts;
    for (int i = 0; i < positions->count; ++i) {
      const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, i));
      // Invalid positions are dropped without a break in the pass: the points on either side of a
      // gap become consecutive cut moves.
      if (TposIsValid(r)) pts.push_back(r->toolPosition);
    }
    if (pass > 0 && pass % 2 == 1) {
      ASSERT_EQ(ClsAddMarker(CLS_MK_CUT_TRANSITION, doc), ERR_OK);
    } else if (pass > 0) {
      // Both points stand 3 above the end of the last pass, whatever the height of the next start.
      // They make a plain lift and a level crossing, with the descent left to the first cut point.
      const Vec3_t up{last.x, last.y, last.z + 3}, over{pts.front().x, pts.front().y, last.z + 3};
      ASSERT_EQ(ClsAddMoveKindMarker(CLS_MOVE_RETRACT, doc), ERR_OK);
      ASSERT_EQ(ClsAddGoto(&up, &TOOL_AXIS, doc), ERR_OK);
      ASSERT_EQ(ClsAddMoveKindMarker(CLS_MOVE_ENGAGE, doc), ERR_OK);
      ASSERT_EQ(ClsAddGoto(&over, &TOOL_AXIS, doc), ERR_OK);
    }
    ASSERT_EQ(ClsAddMarker(CLS_MK_CUT, doc), ERR_OK);
    for (const Vec3_t& p : pts) ASSERT_EQ(ClsAddGoto(&p, &TOOL_AXIS, doc), ERR_OK);
    // The next placeholder link lifts from here, so this has to be the last point written, not the
    // nominal end of the segment.
    last = pts.back();
  }
  ProjContextFree(&ctx);
  ArrayFree(positions);
}

TEST(OperationOutputPost, FinishedRasterRunsThroughTheInterpreter) {
  // The process id keeps parallel runs apart. Removing the directory first matters because
  // copy_file fails when its target already exists.
  const fs::path dir = fs::temp_directory_path() / ("quenlow_operation_output_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm", dir / "mill.spm");

  meshtest::GeomPtr part = parts::PlateWithBoss();
  MillSize s;
  s.diameter = 6;
  s.corner = 3;
  s.total = 50;
  ProjSetup_t* setup = nullptr;
  // The mill is released to the setup, but the part stays owned by this test and has to outlive
  // the setup.
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, MakeMill(s).release(), part.get(), &setup),
            ERR_OK);

  ClsOperationFixture op;
  op.feeds.spindleSpeed = 3000;
  op.feeds.cutFeed = 400;
  op.feeds.plungeFeed = 150;
  op.feeds.engageFeed = 150;
  op.feeds.retractFeed = 800;
  op.feeds.transferFeed = 1000;
  ClsDocument_t* doc = op.doc.get();
  // Targets are compared with the interpreter's coordinates without any transform, hence identity
  // axes.
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  WriteRaster(setup, doc);

  MopEngageRetract_t er{};
  er.engageType = er.retractType = 3;
  er.engageRadius = er.retractRadius = 2;
  er.transitionLeadKind = 1;
  er.transitionLeadAngle = 45;
  er.transitionLeadLength = 1;
  MopClearance_t clearance{};
  clearance.projectedLinks = 1;
  // Lead moves go in before the operation is finished. Both calls project with the setup, so it is
  // freed only after the second.
  ASSERT_EQ(PathOutputAddLeadMoves(nullptr, setup, &er, 15.0, doc), ERR_OK);
  ASSERT_EQ(PathOutputOperation(nullptr, setup, &er, &clearance, 15.0, doc), ERR_OK);
  ProjSetupFree(&setup);
  // Collected after both finishing calls, so the leads and links now in the document have to be
  // reached as well as the cuts.
  std::vector<Vec3_t> targets;
  for (CLSToolOp_t* r : Records(doc))
    if (ClsIsLinearType(r->type)) targets.push_back(*ClsMovePoint(r));
  // With no targets the final comparison would hold trivially, 0 == 0.
  ASSERT_GT(targets.size(), 50u);

  // The same 6 mm ball the raster was projected with.
  MillSize dims;
  dims.diameter = 6;
  dims.corner = 3;
  dims.total = 50;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
  ASSERT_NE(tool, nullptr);

  const fs::path clPath = dir / "in.cl";
  ASSERT_TRUE(WriteOperationClText(op, clPath));
  // Running inside the directory lets the file names stay relative, and the empty standard input
  // keeps the poster from waiting for a reply.
  const std::string post = "cd '" + dir.string() + "' && '" + QUENLOW_POST_PROGRAM +
                           "' mill.spm in.cl out.nc > post.out 2> post.err < /dev/null";
  ASSERT_EQ(std::system(post.c_str()), 0) << testfiles::ReadFile(dir / "post.err");
  ASSERT_FALSE(testfiles::ReadFile(dir / "out.nc").empty());
  // Without the interpreter the posting above has still been checked. GTEST_SKIP returns at once,
  // so the directory is removed first.
  if (!posting_test::Rs274Installed()) {
    fs::remove_all(dir);
    GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  }
  const std::string canon =
      posting_test::Rs274Canon(dir, fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  EXPECT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
  const std::vector<posting_test::Motion> got = posting_test::CanonMotions(canon);
  // Index of the first target not yet reached. It only moves forward, which enforces the order;
  // motions that match nothing are passed over.
  size_t next = 0;
  for (const posting_test::Motion& m : got) {
    // Rounding to four decimals shifts a coordinate by at most 0.00005, well inside kReach.
    // Targets at x = 10.00001 and 10.00003 with equal y and z both post as 10.0000, and a single
    // motion there advances the index by two.
    if (next < targets.size() && std::fabs(m.x - targets[next].x) <= kReach &&
        std::fabs(m.y - targets[next].y) <= kReach && std::fabs(m.z - targets[next].z) <= kReach)
      ++next;
    // Consecutive CL points that round to the same output are one move.
    while (next < targets.size() && std::fabs(m.x - targets[next].x) <= kReach &&
           std::fabs(m.y - targets[next].y) <= kReach && std::fabs(m.z - targets[next].z) <= kReach)
      ++next;
  }
  // The directory is deleted even when this fails, so the message carries the program text itself.
  EXPECT_EQ(next, targets.size()) << "first CL point not reached: " << next << " of " << targets.size() << " ("
                                  << (next < targets.size() ? targets[next].x : 0) << ", "
                                  << (next < targets.size() ? targets[next].y : 0) << ", "
                                  << (next < targets.size() ? targets[next].z : 0) << ")\nprogram:\n"
                                  << testfiles::ReadFile(dir / "out.nc");
  fs::remove_all(dir);
}

}  // namespace
