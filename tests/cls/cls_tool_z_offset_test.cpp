/*
 * Checks how a tool's Z offset is applied to the records of a CL document. The fixture fills a
 * document with one record of each kind that matters, a test wraps a tool record of some family
 * and applies it, and the described points and the circle centres show what moved. Offsets are
 * added to the document in place, so repeated calls build on each other.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cls/ClsBuild.h"
#include "cls/ClsTransform.h"
#include "tests/support/cls_describe.h"
#include "tests/support/tool_fixtures.h"
#include "tools/KnifeTool.h"
#include "tools/Tool.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

ToolPtr Wrap(int32_t family, void* record) {
  Tool_t* tool = nullptr;
  EXPECT_EQ(ToolCreate(family, record, 0, 0, &tool), 0);
  return ToolPtr(tool);
}

class ClsToolZOffset : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    const Vec3_t g = P(1, 2, 3), c = P(4, 5, 6), z = P(0, 0, 1), ga = P(7, 8, 9), a = P(0, 1, 0);
    ASSERT_EQ(ClsAddGoto(&g, nullptr, doc_), 0);
    ASSERT_EQ(ClsAddCircleCentre(&c, &z, 2, doc_, nullptr), 0);
    ASSERT_EQ(ClsAddHelixParams(&c, &z, 2, doc_), 0);
    ASSERT_EQ(ClsAddGotoAxis(&ga, &a, doc_), 0);
    ASSERT_EQ(ClsAddGotoMultiAxis(&ga, &a, &ga, &a, 0, 0, 0, 0, doc_), 0);
    ASSERT_EQ(ClsAddCycle(100, 0, 0, 5, 0, 10, 2, 0, 0, 0, doc_), 0);
  }
  void TearDown() override { ClsDestroy(&doc_); }
  // The cast holds only for records whose payload is laid out as a circle; the tests ask for index
  // 1, the circle, and index 2, the helix.
  double CentreZ(size_t i) { return static_cast<ClsCircle_t*>(Records(doc_)[i]->payload)->centre.z; }
  ClsDocument_t* doc_ = nullptr;
};

// With an offset of 5 the plain point goes from z 3 to 8 and the centres from 6 to 11. The point
// with tool axis Y moves along that axis, from y 8 to 13, while the multi-axis point stays at
// (7,8,9).
TEST_F(ClsToolZOffset, MillOffsetRaisesPointsAndCentresAndMovesAlongToolAxes) {
  MToolPtr mill = MakeMill(MillSize{});
  mill->zOffset = 5;
  ToolPtr tool = Wrap(TOOL_FAMILY_MILL, mill.release());
  ClsApplyToolZOffset(tool.get(), doc_);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,2,8) C T13 G(7,13,9) G(7,8,9) CY");
  EXPECT_EQ(CentreZ(1), 11);
  EXPECT_EQ(CentreZ(2), 11);
}

// The three offsets add up on the same document: z goes 3, 2, 4, 4.5 and y along the tool axis 8,
// 7, 9, 9.5.
TEST_F(ClsToolZOffset, OffsetsOfEveryFamily) {
  DToolPtr drill = MakeDrill(DrillSize{});
  drill->zOffset = -1;
  ToolPtr d = Wrap(TOOL_FAMILY_DRILL, drill.release());
  ClsApplyToolZOffset(d.get(), doc_);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,2,2) C T13 G(7,7,9) G(7,8,9) CY");
  TToolPtr turn = MakeTurn(TurnSize{});
  turn->zOffset = 2;
  ToolPtr t = Wrap(TOOL_FAMILY_TURN, turn.release());
  ClsApplyToolZOffset(t.get(), doc_);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,2,4) C T13 G(7,9,9) G(7,8,9) CY");
  auto knife = std::make_unique<CKnifeTool>();
  knife->SetZOffset(0.5);
  ToolPtr k = Wrap(TOOL_FAMILY_SPECIFIC, knife.release());
  ClsApplyToolZOffset(k.get(), doc_);
  EXPECT_EQ(ClsDescribe(doc_), "G(1,2,4.5) C T13 G(7,9.5,9) G(7,8,9) CY");
}

// An offset of 5e-15 counts as zero, and a null tool or document is ignored without harm to the
// records.
TEST_F(ClsToolZOffset, TinyOffsetChangesNothing) {
  MToolPtr mill = MakeMill(MillSize{});
  mill->zOffset = 5e-15;
  ToolPtr tool = Wrap(TOOL_FAMILY_MILL, mill.release());
  const std::string before = ClsDescribe(doc_);
  ClsApplyToolZOffset(tool.get(), doc_);
  EXPECT_EQ(ClsDescribe(doc_), before);
  EXPECT_EQ(CentreZ(1), 6);
  ClsApplyToolZOffset(nullptr, doc_);
  ClsApplyToolZOffset(tool.get(), nullptr);
  EXPECT_EQ(ClsDescribe(doc_), before);
}

}  // namespace
