// A three-level finishing run staged by the step-down record, written level
// by level with the position writer, appended behind ZLEVEL markers, posted
// by the command-line poster with the LinuxCNC example definition and run
// through LinuxCNC's interpreter. The CL document must hold the three
// markers in order, each followed by its level's motion; the machine must
// cut the levels top first, and between entering one level and entering the
// next never feed below the level it is on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/array.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsMarker.h"
#include "cls/ClsTextWrite.h"
#include "position/PathOutput.h"
#include "strategies/Path3Axis.h"
#include "tests/support/cls_writer.h"
#include "tests/support/file_text.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"

namespace {

namespace fs = std::filesystem;

// The example definition writes four decimals: half a unit of the last.
constexpr double kHalfUnit = 0.5e-4;
constexpr double kClearance = 20.0;

// The GOTO heights after each ZLEVEL marker of the document, marker by marker.
std::vector<std::vector<double>> LevelHeights(const ClsDocument_t* doc) {
  std::vector<std::vector<double>> out;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  do {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) out.emplace_back();
    if (ClsIsLinearType(r->type) != 0 && !out.empty()) out.back().push_back(ClsMovePoint(r)->z);
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

TEST(StepDownLevelsPost, ThreeLevelsArePostedTopFirstAndNoLevelIsCutBelowItself) {
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  SetWide(op.mop.partName, kMopNameCapacity, "STEP-DOWN");
  SetWide(op.mop.name, kMopNameCapacity, "LEVELS");
  op.feeds.spindleSpeed = 3000;
  op.feeds.cutFeed = 400;
  ClsDocument_t* doc = op.doc.get();
  doc->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  CLSToolOp_t* rapid = nullptr;
  ASSERT_EQ(ClsNewRecord(CLS_REC_RAPID, doc, &rapid), ERR_OK);
  ASSERT_EQ(ClsAppendRecord(doc, rapid), ERR_OK);
  const Vec3_t above{0, 0, kClearance};
  ASSERT_EQ(ClsAddGoto(&above, &TOOL_AXIS, doc), ERR_OK);

  MopGlobalParams_t g{};
  g.stepDownSwitch = 1;
  g.stepDownType = 1;  // by distance
  g.stepDownDist = 2.5;
  Path3AxisStepDown_t* sd = nullptr;
  ASSERT_EQ(Path3AxisStepDownCreate(&g, 7.5, 0.0, 3.0, doc, &sd), ERR_OK);
  ASSERT_EQ(sd->documents->count, 3);
  std::vector<double> heights;
  for (int l = 0; l < 3; ++l) {
    const double z = *static_cast<const double*>(ArrayAt(sd->levels, l));
    heights.push_back(z);
    // A zigzag of two rows with a gap in the second, as a projected pass
    // with an unreachable stretch.
    Array_t* positions = nullptr;
    ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 32, 32, &positions), ERR_OK);
    for (int i = 0; i <= 10; ++i) {
      const TposResult_t p = path_output_test::Position(2.0 * i, 0.0, z);
      ASSERT_EQ(ArrayAdd(&p, positions), ERR_OK);
    }
    for (int i = 10; i >= 0; --i) {
      const TposResult_t p = path_output_test::Position(2.0 * i, 3.0, z, i != 5 && i != 6);
      ASSERT_EQ(ArrayAdd(&p, positions), ERR_OK);
    }
    int32_t markerState = -1;
    auto* levelDoc = static_cast<ClsDocument_t*>(ArrayPtrAt(sd->documents, l));
    ASSERT_EQ(PathOutputPositionArray(4.0, CLS_MK_CUT, z + 2.0, &markerState, positions, levelDoc), ERR_OK);
    ArrayFree(positions);
  }
  EXPECT_EQ(heights, (std::vector<double>{5.0, 2.5, 0.0}));
  ASSERT_EQ(Path3AxisStepDownOutput(sd), ERR_OK);
  Path3AxisStepDownFree(&sd);
  const Vec3_t lifted{0, 3, kClearance};
  ASSERT_EQ(ClsAddGoto(&lifted, &TOOL_AXIS, doc), ERR_OK);

  // Each marker is followed by its own level's motion: the cuts at its
  // height, links at or above it.
  const std::vector<std::vector<double>> perMarker = LevelHeights(doc);
  ASSERT_EQ(perMarker.size(), 3u);
  for (int l = 0; l < 3; ++l) {
    int atLevel = 0;
    for (size_t i = 0; i + (l == 2 ? 1 : 0) < perMarker[l].size(); ++i) {
      const double z = perMarker[l][i];
      EXPECT_GE(z, heights[l] - 1e-12) << "level " << l;
      atLevel += std::fabs(z - heights[l]) <= 1e-12 ? 1 : 0;
    }
    EXPECT_GE(atLevel, 20) << "level " << l;
  }

  MillSize dims;
  dims.diameter = 6;
  dims.total = 50;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
  ASSERT_NE(tool, nullptr);
  const fs::path clPath = fs::path(dir.path()) / "levels.cl";
  ASSERT_TRUE(WriteOperationClText(op, clPath));
  const std::string clText = testfiles::ReadFile(clPath);
  const fs::path definition = fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm";
  const fs::path program = fs::path(dir.path()) / "out.nc";
  const std::string post = "'" + std::string(QUENLOW_POST_PROGRAM) + "' '" + definition.string() + "' '" +
                           clPath.string() + "' '" + program.string() + "' > /dev/null 2>&1 < /dev/null";
  ASSERT_EQ(std::system(post.c_str()), 0) << clText;
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::string canon =
      posting_test::Rs274Canon(dir.path(), fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
  const std::vector<posting_test::Motion> motions = posting_test::CanonMotions(canon);

  // Where the machine enters each level: its first feed move at the level's
  // height, and the descent towards it (the moves since the last move at or
  // above the level before).
  std::vector<size_t> enter;
  for (double h : heights) {
    size_t at = motions.size();
    for (size_t i = 0; i < motions.size() && at == motions.size(); ++i) {
      if (motions[i].feed && std::fabs(motions[i].z - h) <= kHalfUnit) at = i;
    }
    ASSERT_LT(at, motions.size()) << "no feed move at " << h << "\n" << canon;
    enter.push_back(at);
  }
  EXPECT_LT(enter[0], enter[1]);
  EXPECT_LT(enter[1], enter[2]);
  for (int l = 0; l < 3; ++l) {
    // The descent into the next level counts with it: the window of level l
    // ends where the machine starts down, over the next level's entry
    // point, below level l.
    size_t end = motions.size();
    if (l < 2) {
      end = enter[l + 1];
      const posting_test::Motion& entry = motions[enter[l + 1]];
      while (end > enter[l] && motions[end - 1].z < heights[l] - kHalfUnit &&
             std::fabs(motions[end - 1].x - entry.x) <= kHalfUnit &&
             std::fabs(motions[end - 1].y - entry.y) <= kHalfUnit) {
        --end;
      }
    }
    for (size_t i = enter[l]; i < end; ++i) {
      if (!motions[i].feed) continue;
      EXPECT_GE(motions[i].z, heights[l] - kHalfUnit)
          << "level " << l << ", move " << i << " feeds below the level\n"
          << canon;
    }
    // No feed at this level's height once the next level has begun.
    for (size_t i = l < 2 ? enter[l + 1] : motions.size(); i < motions.size(); ++i) {
      EXPECT_FALSE(motions[i].feed && std::fabs(motions[i].z - heights[l]) <= kHalfUnit && heights[l] > 0.0)
          << "level " << l << " cut again after the next level began, move " << i;
    }
  }
}

}  // namespace
