// Arcs, helices and spirals: plane and direction codes, arc-centre words,
// radius, modal arc words, helix and spiral values, and the arc-limit split.
#include <cmath>

#include "post/internal/PostArc.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingArc = MillFixture;

struct PlaneCase {
  Vec3_t axis;
  double scaleX;
  int flags;
  int plane;
  const char* planeCode;
  const char* gcode;
};

TEST_F(PostingArc, PlaneAndDirectionFromTheAxis) {
  const PlaneCase cases[] = {
      {{0, 0, 1}, 1, 0, POST_PLANE_XY, "G17", "[CCW_ARC]"},
      {{0, 0, -1}, 1, 0, POST_PLANE_XY, "G17", "[CW_ARC]"},
      {{0, 0, 1}, -1, 0, POST_PLANE_XY, "G17", "[CW_ARC]"},  // mirrored in X
      {{0, 0, -1}, -1, 0, POST_PLANE_XY, "G17", "[CCW_ARC]"},
      {{0, 1, 0}, 1, 0, POST_PLANE_ZX, "G18", "[CCW_ARC]"},
      {{0, -1, 0}, 1, 0, POST_PLANE_ZX, "G18", "[CW_ARC]"},
      {{1, 0, 0}, 1, 0, POST_PLANE_YZ, "G19", "[CCW_ARC]"},
      {{-1, 0, 0}, 1, 0, POST_PLANE_YZ, "G19", "[CW_ARC]"},
      {{0.7, 0, 0.7}, 1, 0, POST_PLANE_YZ, "G19", "[CCW_ARC]"},  // neither pure plane
      {{0, 0, 1}, 1, POST_ARC_HELIX, POST_PLANE_XY, "G17", "[HELIX_CCW_ARC]"},
      {{0, 0, -1}, 1, POST_ARC_HELIX, POST_PLANE_XY, "G17", "[HELIX_CW_ARC]"},
      {{0, 0, -1}, 1, POST_ARC_SPIRAL, POST_PLANE_XY, "G17", "[SPIRAL_CW_ARC]"},
  };
  OpenMill();
  for (const PlaneCase& c : cases) {
    SCOPED_TRACE(std::string(c.gcode) + " " + c.planeCode);
    Def()->Motion.ScaleFactorX = c.scaleX;
    const ClsCircle_t circle = Circle({0, 0, 0}, c.axis, 5);
    EXPECT_EQ(PostSetArc(c.flags, &circle, Def(), 0), 1);
    EXPECT_EQ(Def()->Circle.ArcPlane, c.plane);
    EXPECT_EQ(Text(TABSLOT_CIR_PLANE), c.planeCode);
    EXPECT_EQ(Text(TABSLOT_G_CODE), c.gcode);
  }
}

TEST_F(PostingArc, ArcCentreWordsByTheCentreSetting) {
  struct Case {
    int mode;
    const char* i;
  } cases[] = {{0, "5."}, {1, "-5."}, {2, "5."}, {3, "5."}};
  OpenMill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Def()->Circle.ArcCenterCoordinate = c.mode;
    Move(10, 0, 0, 0);
    const ClsCircle_t circle = Circle({5, 0, 0}, {0, 0, 1}, 5);
    PostSetArc(0, &circle, Def(), 0);
    EXPECT_EQ(Text(TABSLOT_NEXT_I), c.i);
    EXPECT_EQ(Var(TABSLOT_NEXT_I)->Info, TAB_INFO_DUE);
    EXPECT_EQ(Text(TABSLOT_CENTER_X), "5.");
  }
  // Any other setting leaves the arc words alone.
  Def()->Circle.ArcCenterCoordinate = 7;
  Var(TABSLOT_NEXT_I)->Info = TAB_INFO_WRITTEN;
  const ClsCircle_t circle = Circle({2, 0, 0}, {0, 0, 1}, 8);
  PostSetArc(0, &circle, Def(), 0);
  EXPECT_EQ(Text(TABSLOT_NEXT_I), "5.");
  EXPECT_EQ(Var(TABSLOT_NEXT_I)->Info, TAB_INFO_WRITTEN);
}

TEST_F(PostingArc, RadiusOnlyInRadiusFormatsAndSignedByTheAxis) {
  OpenMill();
  Move(10, 0, 0, 0);
  const ClsCircle_t ccw = Circle({5, 0, 0}, {0, 0, 1}, 5);
  const ClsCircle_t cw = Circle({5, 0, 0}, {0, 0, -1}, 2.5);
  Def()->Circle.Format = 1;  // centre words only: the radius keeps its value
  TabSetDouble(Var(TABSLOT_NEXT_R), 7.0);
  PostSetArc(0, &ccw, Def(), 0);
  EXPECT_DOUBLE_EQ(Var(TABSLOT_NEXT_R)->DoubleValue, 7.0);
  Def()->Circle.Format = 0;
  Def()->Motion.ScaleFactorX = 2;
  PostSetArc(0, &ccw, Def(), 0);
  EXPECT_EQ(Text(TABSLOT_NEXT_R), "10.");
  PostSetArc(0, &ccw, Def(), 1);  // radii unscaled
  EXPECT_EQ(Text(TABSLOT_NEXT_R), "5.");
  Def()->Motion.ScaleFactorX = 1;
  Def()->Circle.SignedRadius = 1;
  PostSetArc(0, &cw, Def(), 0);
  EXPECT_EQ(Text(TABSLOT_NEXT_R), "-2.5");
  EXPECT_EQ(Text(TABSLOT_NEXT_NONMDL_R), "-2.5");
  // A helix sets the radius whatever the format.
  Def()->Circle.Format = 1;
  PostSetArc(POST_ARC_HELIX, &ccw, Def(), 0);
  EXPECT_EQ(Text(TABSLOT_NEXT_R), "5.");
  EXPECT_EQ(Text(TABSLOT_HELIX_RADIUS), "5.");
}

TEST_F(PostingArc, CircleBlocksInEachPlaneWithModalArcWords) {
  OpenMill([](PostDefinition_t* d) { d->Circle.Modal = 1; });
  Emit([&](FILE* program, FILE* listing) {
    Move(10, 0, 0, 0);
    PostEmitMotionBlock(Def(), &session_.Variables, program, listing);  // G01 X10. Y0. Z0.
    // Quarter circle in XY about (0, 0), counter-clockwise to (0, 10).
    ClsCircle_t c = Circle({0, 0, 0}, {0, 0, 1}, 10);
    PostSetArc(0, &c, Def(), 0);
    Move(0, 10, 0);
    EXPECT_EQ(PostEmitArcBlock(Def(), &session_.Variables, program, listing), 1);
    c = Circle({0, 0, 0}, {0, 0, 1}, 10);
    PostSetArc(0, &c, Def(), 0);
    Move(-10, 0, 0);
    PostEmitArcBlock(Def(), &session_.Variables, program, listing);
    c = Circle({-20, 0, 0}, {0, 0, -1}, 10);
    PostSetArc(0, &c, Def(), 0);
    Move(-30, 0, 0);
    PostEmitArcBlock(Def(), &session_.Variables, program, listing);
    // ZX plane: half circle about the Y axis from (-30, 0, 0) to (-10, 0, 0).
    c = Circle({-20, 0, 0}, {0, 1, 0}, 10);
    PostSetArc(0, &c, Def(), 0);
    Move(-10, 0, 0);
    PostEmitArcBlock(Def(), &session_.Variables, program, listing);
    // YZ plane.
    c = Circle({-10, 0, 5}, {1, 0, 0}, 5);
    PostSetArc(0, &c, Def(), 0);
    Move(-10, 0, 10);
    PostEmitArcBlock(Def(), &session_.Variables, program, listing);
    // A straight move after the arc writes the linear code again.
    Move(0, 0, 10);
    PostEmitMotionBlock(Def(), &session_.Variables, program, listing);
    Move(0, 5, 10);
    PostEmitMotionBlock(Def(), &session_.Variables, program, listing);
  });
  // Unchanged plane and motion codes and unchanged arc words stay out.
  const std::vector<std::string> expected = {
      "G01 X10. Y0. Z0.",
      // An arc word that keeps its registered value keeps its text too.
      "G17 G03 X0. Y10. I-10. J0",
      "X-10. Y0. I0. J-10.",
      "G02 X-30. I-10. J0.",
      "G18 G03 X-10. I10. K0",
      "G19 Z10. K5.",
      "G01 X0.",
      "Y5.",
  };
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingArc, PlaneWithoutABlockIsReportedNotDropped) {
  OpenMill([](PostDefinition_t* d) { quenlow_examples::SetLines(d->Circle.BlockYZ, {u""}); });
  Emit([&](FILE* program, FILE* listing) {
    Move(0, 10, 0, 0);
    const ClsCircle_t c = Circle({0, 5, 0}, {1, 0, 0}, 5);
    PostSetArc(0, &c, Def(), 0);
    Move(0, 0, 0);
    EXPECT_EQ(PostEmitArcBlock(Def(), &session_.Variables, program, listing), 1);
  });
  EXPECT_EQ(Program(), "");
  EXPECT_EQ(Errors(), 1);
  EXPECT_NE(Listing().find("Error: CIRCLE not posted"), std::string::npos);
}

TEST_F(PostingArc, HelixAndSpiralValues) {
  OpenMill();
  const ClsHelix_t helix = {2.0, 6.0};
  PostSetHelixValues(&helix, Def());
  EXPECT_EQ(Text(TABSLOT_HELIX_LEAD), "2.");
  EXPECT_EQ(Text(TABSLOT_HELIX_TOTAL_DEPTH), "6.");
  EXPECT_EQ(Text(TABSLOT_HELIX_NUM_REV), "3");
  double kept[2] = {2.0, 6.0};
  double spiralKept[2] = {0.0, 0.0};
  const ClsCircle_t c = Circle({0, 0, 0}, {0, 0, 1}, 5);
  EXPECT_EQ(PostHandleCircle(POST_ARC_HELIX, kept, spiralKept, &c, Def(), 0, nullptr), 1);
  EXPECT_EQ(Text(TABSLOT_HELIX_ANGLE), "1080.");
  EXPECT_EQ(kept[0], 0.0);
  EXPECT_EQ(kept[1], 0.0);
  EXPECT_EQ(Text(TABSLOT_G_CODE), "[HELIX_CCW_ARC]");
  // Without a lead the helix makes no turn.
  PostSetHelixAngle(kept, 5.0, Def());
  EXPECT_EQ(Text(TABSLOT_HELIX_ANGLE), "0.");

  const ClsHelix_t spiral = {2.0, 5.0};
  PostSetSpiralValues(&spiral, Def());
  EXPECT_EQ(Text(TABSLOT_SPIRAL_NUM_REV), "2.5");
  EXPECT_EQ(Text(TABSLOT_SPIRAL_TOTAL_LENGTH), "5.");
  spiralKept[0] = 2.0;
  PostHandleCircle(POST_ARC_SPIRAL, kept, spiralKept, &c, Def(), 0, nullptr);
  EXPECT_EQ(Text(TABSLOT_SPIRAL_START_RADIUS), "3.");
  EXPECT_EQ(Text(TABSLOT_SPIRAL_END_RADIUS), "5.");
  EXPECT_EQ(spiralKept[0], 0.0);
  // A lead larger than the radius starts at the centre; a spiral without a
  // lead writes no infinite number of turns.
  PostSetSpiralStartRadius(9.0, 5.0, Def());
  EXPECT_EQ(Text(TABSLOT_SPIRAL_START_RADIUS), "0.");
  const ClsHelix_t flat = {0.0, 5.0};
  PostSetSpiralValues(&flat, Def());
  EXPECT_EQ(Text(TABSLOT_SPIRAL_NUM_REV), "0.");
  EXPECT_EQ(Text(TABSLOT_SPIRAL_ANGLE), "0.");
}

TEST_F(PostingArc, ArcCentreFollowsTheToolLengthOptionOfTheMoves) {
  OpenMill();
  TabSetDouble(Var(TABSLOT_TOOL_LENGTH), 100.0);
  PostEnvSettings_t env{1.0, 0, 1, 0};
  const Vec3_t start = {0, 0, 10};
  PostSetLinearMove(&start, nullptr, &env, 0, Def(), nullptr);
  EXPECT_EQ(Text(TABSLOT_NEXT_Z), "110.");
  // ZX arc whose centre lies 5 below the start: K must be -5 in machine Z too.
  const ClsCircle_t c = Circle({0, 0, 5}, {0, 1, 0}, 5);
  PostSetArc(0, &c, Def(), 0, &env);
  EXPECT_EQ(Text(TABSLOT_CENTER_Z), "105.");
  EXPECT_EQ(Text(TABSLOT_NEXT_K), "-5.");
}

struct SplitCase {
  int limitArcs;
  double limitAngle;
  Vec3_t end;
  Vec3_t axis;
  int pieces;
};

TEST_F(PostingArc, ArcLimitSplitCountsPieces) {
  const SplitCase cases[] = {
      {0, 180, {10, 0, 0}, {0, 0, 1}, 1},    // not limited: a full circle stays whole
      {1, 180, {10, 0, 0}, {0, 0, 1}, 2},    // full circle
      {1, 180, {0, 10, 0}, {0, 0, 1}, 1},    // quarter
      {1, 180, {0, -10, 0}, {0, 0, 1}, 2},   // three quarters counter-clockwise
      {1, 180, {0, -10, 0}, {0, 0, -1}, 1},  // one quarter clockwise
      {1, 90, {10, 0, 0}, {0, 0, 1}, 4},
      {1, 0, {10, 0, 0}, {0, 0, 1}, 1},      // a limit no split can meet
      {1, 0.0001, {10, 0, 0}, {0, 0, 1}, POST_ARC_MAX_PIECES},
  };
  OpenMill();
  const Vec3_t start = {10, 0, 0};
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.limitAngle) + " " + std::to_string(c.pieces));
    Def()->Circle.LimitArcs = c.limitArcs;
    Def()->Circle.LimitAngle = c.limitAngle;
    const ClsCircle_t circle = Circle({0, 0, 0}, c.axis, 10);
    EXPECT_EQ(PostArcPieceCount(&circle, &start, &c.end, Def()), c.pieces);
  }
}

TEST_F(PostingArc, FullCircleUnderTheArcLimitIsWrittenAsTwoHalves) {
  OpenMill([](PostDefinition_t* d) {
    d->Circle.LimitArcs = 1;
    d->Circle.LimitAngle = 180;
  });
  Emit([&](FILE* program, FILE* listing) {
    Move(10, 0, -1, 0);
    PostEmitMotionBlock(Def(), &session_.Variables, program, listing);
    const ClsCircle_t c = Circle({0, 0, -1}, {0, 0, -1}, 10);
    PostSetArc(0, &c, Def(), 0);
    const Vec3_t start = {10, 0, -1}, end = {10, 0, -1};
    EXPECT_EQ(PostEmitArcPieces(&c, &start, &end, 0, 0, nullptr, 1, Def(), nullptr, &session_.Variables, program,
                                listing),
              1);
    Move(10, 0, -1);
    PostEmitArcBlock(Def(), &session_.Variables, program, listing);
  });
  const std::vector<std::string> got = Blocks();
  ASSERT_EQ(got.size(), 3u) << Program();
  EXPECT_EQ(got[1], "G17 G02 X-10. I-10. J0.");
  EXPECT_EQ(got[2], "X10. I10. J0.");
}

}  // namespace
}  // namespace posting_test

// Arcs in a run: helix and spiral flags before one CIRCLE.
namespace posting_test {
namespace {

// The run keeps the helix and spiral flags as bits: a SPIRAL after a HELIX
// adds its flag to the helix's instead of replacing it, so the arc is the
// helix (its codes and block) and the spiral values are set as well.
TEST_F(PostingArc, HelixAndSpiralFlagsAddUp) {
  OpenMill();
  ASSERT_EQ(Post("GOTO/35,30,5\nHELIX/2,2\nSPIRAL/1,4\nCIRCLE/30,30,5,0,0,1,5\nGOTO/35,30,3\n"), 0);
  const std::vector<std::string> expected = {"G01 X35. Y30. Z5.", "G17 G03 Z3. I-5. J0."};
  EXPECT_EQ(Blocks(), expected);
  EXPECT_EQ(Text(TABSLOT_HELIX_ANGLE), "360.");
  EXPECT_EQ(Text(TABSLOT_SPIRAL_START_RADIUS), "4.");
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
}  // namespace posting_test
