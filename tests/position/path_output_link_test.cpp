// Linking passes, the first entry and last exit, transition leads, the
// relinking of record pairs and the whole operation output.
#include "position/PathOutputLink.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/ClsQuery.h"
#include "position/PathOutput.h"
#include "position/PathOutputLead.h"
#include "tests/support/cls_writer.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_fixtures.h"

namespace {

using namespace path_output_test;

using SetupPtr = ProjSetupPtr;
using ContextPtr = ProjContextPtr;
using ArrayPtr = ResultArrayPtr;

// The rows of ProjectedLinkHeights lean on this radius: a gap of 1.9 * 5 = 9.5 between passes may
// be linked directly, while 10.5, just over the diameter of 10, may not. Changing it moves the
// limit those rows sit on either side of.
constexpr double kBallRadius = 5.0;

// The corner radius equals half the diameter, so the mill has a full ball end and its tip touches
// a flat plate at the plate's own height. The expected link heights rely on that.
MToolPtr Ball() {
  MillSize s;
  s.diameter = 2 * kBallRadius;
  s.corner = kBallRadius;
  return MakeMill(s);
}

// release() hands the mill over to the setup, while the part stays with the caller. Tests declare
// the part before the setup so that it is destroyed after it. A failed creation is reported and
// yields a null SetupPtr.
SetupPtr SetupOver(Geom_t* part, double inside = 0.01, double outside = 0.01) {
  ProjSetup_t* s = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, inside, outside, 0.0, Ball().release(), part, &s), ERR_OK);
  return SetupPtr(s);
}

// The context is given the raw array pointer, so the member order matters: members are destroyed
// in reverse, which frees the context before the array it was created with.
struct Context {
  ArrayPtr positions;
  ContextPtr context;
  explicit Context(ProjSetup_t* setup) {
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &a), ERR_OK);
    positions.reset(a);
    ProjContext_t* c = nullptr;
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, a, ProjSinkAppend, nullptr, &c), ERR_OK);
    context.reset(c);
  }
};

// A document written as tokens: "M<code>" a marker, "G x y z" a GOTO,
// "S" the MOTION/START command.
ClsDocPtr Doc(const std::vector<std::string>& tokens) {
  ClsDocPtr doc = NewDoc();
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "S") {
      EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", doc.get()), ERR_OK);
    } else if (t[0] == 'M') {
      EXPECT_EQ(ClsAddMarker(std::stoi(t.substr(1)), doc.get()), ERR_OK);
    } else {
      // sscanf returns the number of values it read, so anything other than 3 means a malformed
      // token, and the failure message prints that token.
      double x, y, z;
      EXPECT_EQ(std::sscanf(t.c_str(), "G %lf %lf %lf", &x, &y, &z), 3) << t;
      const Vec3_t p{x, y, z};
      EXPECT_EQ(ClsAddGoto(&p, &TOOL_AXIS, doc.get()), ERR_OK);
    }
  }
  return doc;
}

// Zero initialisation leaves the lead kinds, lengths and lift flags at 0, so a test sets just the
// fields it is about and the rest add no lead geometry.
MopEngageRetract_t Plain() {
  MopEngageRetract_t er{};
  return er;
}

// An offset of 0 does not mean a link lying on the part: with projected links on, the larger setup
// tolerance takes its place, as the last row of ProjectedLinkHeights shows.
MopClearance_t Clearance(int32_t projected, double offset = 0.0) {
  MopClearance_t c{};
  c.projectedLinks = projected;
  c.linkOffset = offset;
  return c;
}

// ---- Linking passes -------------------------------------------------------------

TEST(PathOutputLinkPasses, ScanTable) {
  // A placeholder here is RETRACT, then TRANSFER markers, then ENGAGE, then CUT. A CUT or a second
  // RETRACT in between leaves the document as it was. In the row that matches, the old link points
  // such as (4,4,5) vanish and the new link is built from the cut end (10,0,0) and the next start
  // (10,5,0), crossing at the clearance of 20.
  const MopEngageRetract_t er = Plain();
  const MopClearance_t cl = Clearance(0);
  struct Row {
    const char* name;
    std::vector<std::string> doc;
    std::string want;  // empty: unchanged
  } rows[] = {
      {"no retract", {"M101", "G 0 0 0", "G 10 0 0", "M101", "G 10 5 0", "G 0 5 0"}, ""},
      {"retract transfer transfer engage cut",
       {"M101", "G 0 0 0", "G 10 0 0", "M115", "G 10 0 5", "M100", "G 4 4 5", "M100", "G 10 5 5", "M98", "M101",
        "G 10 5 0", "G 0 5 0"},
       "M101 G(0,0,0) G(10,0,0) M115 M100 G(10,0,20) M100 G(10,5,20) M96 G(10,5,0) M101 G(10,5,0) G(0,5,0)"},
      {"retract cut engage cut", {"M101", "G 0 0 0", "G 10 0 0", "M115", "G 10 0 5", "M101", "G 10 3 5", "M98",
                                  "M101", "G 10 5 0"},
       ""},
      {"retract retract engage cut", {"M101", "G 0 0 0", "G 10 0 0", "M115", "G 10 0 5", "M115", "G 10 3 5", "M98",
                                      "M101", "G 10 5 0"},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClsDocPtr doc = Doc(row.doc);
    // The call edits the document in place, so the text has to be taken beforehand for the rows
    // that expect no change.
    const std::string before = Describe(doc.get());
    ASSERT_EQ(PathOutputLinkPasses(0.01, nullptr, nullptr, &er, &cl, 20.0, 1, doc.get()), ERR_OK);
    EXPECT_EQ(Describe(doc.get()), row.want.empty() ? before : row.want);
  }
}

// An empty document is an error, whereas one with moves but no placeholder succeeds unchanged, as
// the first row of ScanTable shows.
TEST(PathOutputLinkPasses, RefusesNullAndEmptyInput) {
  const MopEngageRetract_t er = Plain();
  const MopClearance_t cl = Clearance(0);
  ClsDocPtr empty = NewDoc();
  EXPECT_EQ(PathOutputLinkPasses(0.01, nullptr, nullptr, &er, &cl, 20, 1, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(PathOutputLinkPasses(0.01, nullptr, nullptr, &er, &cl, 20, 1, empty.get()), ERR_BAD_ARG);
  ClsDocPtr doc = Doc({"M101", "G 0 0 0"});
  EXPECT_EQ(PathOutputLinkPasses(0.01, nullptr, nullptr, nullptr, &cl, 20, 1, doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(PathOutputLinkPasses(0.01, nullptr, nullptr, &er, nullptr, 20, 1, doc.get()), ERR_BAD_ARG);
}

// Two passes over a plate at plateZ, the first ending at E, the second
// starting at G, with a placeholder link between them.
ClsDocPtr TwoPasses(const Vec3_t& E, const Vec3_t& G) {
  // 17 significant digits carry a double through text and back exactly, so a height such as
  // 0.499999 reaches the document unaltered. Three such numbers take at most 72 characters, which
  // fits the buffer.
  auto g = [](const Vec3_t& p) {
    char b[96];
    std::snprintf(b, sizeof b, "G %.17g %.17g %.17g", p.x, p.y, p.z);
    return std::string(b);
  };
  // The passes run in opposite directions, the first towards +X into E and the second towards -X
  // away from G. The placeholder runs at z 30, a height the finished links do not take over.
  return Doc({"S", "M101", g(Vec3_t{E.x - 10, E.y, E.z}), g(E), "M115", g(Vec3_t{E.x, E.y, 30}), "M100",
              g(Vec3_t{G.x, G.y, 30}), "M98", "M101", g(G), g(Vec3_t{G.x - 10, G.y, G.z})});
}

// A direct link crosses at the higher of the two ends: with E at 1 and G at -1 it crosses at 1 and
// plunges, with E at -1 and G at 1 it first rises at E. Other links run at the projected ground
// plus the offset. In the 1e-6 row the ground is 0.5 and the ends 0.499999, so direct is refused
// and the link runs at 0.5 + 0.25 = 0.75, measured from the ground and not from the ends.
TEST(PathOutputLinkPasses, ProjectedLinkHeights) {
  const MopEngageRetract_t er = Plain();
  struct Row {
    const char* name;
    double plate;
    Vec3_t E, G;
    // Passed on as the permission for direct links. At 1 the link may still be refused for its
    // distance or for ground above its ends.
    int32_t direct;
    double offset, inside, outside;
    std::string wantLink;  // the records from the RETRACT marker to the later pass's start
  } rows[] = {
      {"direct, equal heights", 0, {0, 0, 0}, {0, 1.9 * kBallRadius, 0}, 1, 0.5, 0.01, 0.01,
       "M115 M100 G(0,9.5,0) M96"},
      {"direct, later pass lower", -1, {0, 0, 1}, {0, 9.5, -1}, 1, 0.5, 0.01, 0.01,
       "M115 M100 G(0,9.5,1) M96 G(0,9.5,-1)"},
      {"direct, later pass higher", -1, {0, 0, -1}, {0, 9.5, 1}, 1, 0.5, 0.01, 0.01, "M115 M100 G(0,0,1)"},
      {"not allowed", 0, {0, 0, 0}, {0, 9.5, 0}, 0, 0.5, 0.01, 0.01,
       "M115 M100 G(0,0,0.5) M100 G(0,9.5,0.5) M96 G(0,9.5,0)"},
      {"too far for direct", 0, {0, 0, 0}, {0, 10.5, 0}, 1, 0.5, 0.01, 0.01,
       "M115 M100 G(0,0,0.5) M100 G(0,10.5,0.5) M96 G(0,10.5,0)"},
      {"ground rising to an end + 1e-6", 0.5, {0, 0, 0.499999}, {0, 9.5, 0.499999}, 1, 0.25, 0.01, 0.01,
       "M115 M100 G(0,0,0.75) M100 G(0,9.5,0.75) M96 G(0,9.5,0.499999)"},
      {"offset 0 takes the larger tolerance", 0, {0, 0, 0}, {0, 12, 0}, 1, 0.0, 0.02, 0.01,
       "M115 M100 G(0,0,0.02) M100 G(0,12,0.02) M96 G(0,12,0)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    meshtest::GeomPtr part = parts::Plate(-30, -30, 30, 30, row.plate);
    SetupPtr setup = SetupOver(part.get(), row.inside, row.outside);
    Context ctx(setup.get());
    const MopClearance_t cl = Clearance(1, row.offset);
    ClsDocPtr doc = TwoPasses(row.E, row.G);
    ASSERT_EQ(PathOutputLinkPasses(0.01, nullptr, ctx.context.get(), &er, &cl, 20.0, row.direct, doc.get()), ERR_OK);
    const std::string all = Describe(doc.get());
    const size_t from = all.find("M115");
    // Stops the test here because substr with npos as its start would throw.
    ASSERT_NE(from, std::string::npos) << all;
    // The search starts at the RETRACT marker to skip the CUT marker of the first pass. The
    // leading blank in the pattern keeps a trailing space out of the compared text.
    const size_t to = all.find(" M101", from);
    EXPECT_EQ(all.substr(from, to - from), row.wantLink) << all;
  }
}

// Projection needs both the setting and a context. With a null context, projected = 1 gives the
// same link as 0, and even ends 5 apart with direct links allowed are joined at the clearance.
TEST(PathOutputLinkPasses, WithoutContextOrProjectionAtTheClearance) {
  const MopEngageRetract_t er = Plain();
  for (int32_t projected : {0, 1}) {
    SCOPED_TRACE(projected);
    const MopClearance_t cl = Clearance(projected);
    ClsDocPtr doc = TwoPasses(Vec3_t{0, 0, 0}, Vec3_t{0, 5, 0});
    ASSERT_EQ(PathOutputLinkPasses(0.01, nullptr, nullptr, &er, &cl, 20.0, 1, doc.get()), ERR_OK);
    EXPECT_NE(Describe(doc.get()).find("M115 M100 G(0,0,20) M100 G(0,5,20) M96 G(0,5,0)"), std::string::npos)
        << Describe(doc.get());
  }
}

TEST(PathOutputLinkPasses, ALinkThatCannotBeProjectedCountsAsBlocked) {
  // The walk refuses a mean tolerance of 0: the link is not direct although
  // its ends are close, and it runs at the clearance height.
  meshtest::GeomPtr part = parts::Plate(-30, -30, 30, 30, 0);
  SetupPtr setup = SetupOver(part.get());
  Context ctx(setup.get());
  // Changed after the setup and context were created with ordinary tolerances, so the linking call
  // is what meets the mean of (-0.01 + 0.01) / 2 = 0. It still returns ERR_OK, because a failed
  // projection alters the link and is not passed on as an error.
  setup->insideTol = -0.01;
  setup->outsideTol = 0.01;
  const MopEngageRetract_t er = Plain();
  const MopClearance_t cl = Clearance(1, 0.5);
  ClsDocPtr doc = TwoPasses(Vec3_t{0, 0, 0}, Vec3_t{0, 5, 0});
  ASSERT_EQ(PathOutputLinkPasses(0.01, nullptr, ctx.context.get(), &er, &cl, 20.0, 1, doc.get()), ERR_OK);
  EXPECT_NE(Describe(doc.get()).find("M115 M100 G(0,0,20) M100 G(0,5,20) M96 G(0,5,0)"), std::string::npos)
      << Describe(doc.get());
}

TEST(PathOutputLinkPasses, AnExitLiftRaisesTheCarriedHeight) {
  MopEngageRetract_t er = Plain();
  er.retractLiftFlag = 1;
  // The 30 in the expected text comes from this lift, not from the placeholder's z of 30: the same
  // two passes without a lift give 20 in WithoutContextOrProjectionAtTheClearance.
  er.retractLiftHeight = 30;
  const MopClearance_t cl = Clearance(0);
  ClsDocPtr doc = TwoPasses(Vec3_t{0, 0, 0}, Vec3_t{0, 5, 0});
  ASSERT_EQ(PathOutputLinkPasses(0.01, nullptr, nullptr, &er, &cl, 20.0, 1, doc.get()), ERR_OK);
  // The lift reaches 30, above the clearance of 20: the entry comes from 30.
  EXPECT_NE(Describe(doc.get()).find("M100 G(0,5,30) M96 G(0,5,0)"), std::string::npos) << Describe(doc.get());
}

// ---- First entry and last exit ------------------------------------------------------

TEST(PathOutputAddEntryMoves, ClampsThenEntersAfterTheMotionStart) {
  // The point at z 25 is lowered to the clearance of 20. The entry goes between the MOTION/START
  // command and the CUT marker, and the pass keeps its own first point, so (0,0,0) appears once as
  // the plunge end and once as the start of the cut.
  MopEngageRetract_t er = Plain();
  ClsDocPtr doc = Doc({"S", "M101", "G 0 0 0", "G 5 0 25", "G 10 0 0"});
  ASSERT_EQ(PathOutputAddEntryMoves(0.01, nullptr, nullptr, &er, 20.0, doc.get()), ERR_OK);
  EXPECT_EQ(Describe(doc.get()), "MOTION:START M100 G(0,0,20) M96 G(0,0,0) M101 G(0,0,0) G(5,0,20) G(10,0,0)");
}

TEST(PathOutputAddEntryMoves, WithoutMotionStartNothingChanges) {
  MopEngageRetract_t er = Plain();
  ClsDocPtr doc = Doc({"M101", "G 0 0 0", "G 5 0 25"});
  // Shows that the missing command is detected before the clamp: the point at 25 would otherwise
  // have become 20 although the call failed.
  const std::string before = Describe(doc.get());
  EXPECT_EQ(PathOutputAddEntryMoves(0.01, nullptr, nullptr, &er, 20.0, doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(Describe(doc.get()), before);  // not even clamped
  // Here the command is present but there is no GOTO to enter at, which gives a different error.
  ClsDocPtr markers = Doc({"S", "M101"});
  EXPECT_EQ(PathOutputAddEntryMoves(0.01, nullptr, nullptr, &er, 20.0, markers.get()), kClsErrNoMove);
}

TEST(PathOutputAddExitMoves, Table) {
  struct Row {
    const char* name;
    // A lift is made for flag value 1; a value of 2 counts as no lift.
    int32_t type, liftFlag;
    // A lift of 1 gets a move of its own to z 1 before the rise to 20. A lift of 0.0005 is too
    // small for one, and the exit goes straight to 20.
    double liftHeight;
    std::string wantTail;
  } rows[] = {
      {"kind 0, no lift", 0, 0, 1.0, "G(10,0,0) M100 G(10,0,20)"},
      {"kind 0, lift 0.0005", 0, 1, 0.0005, "G(10,0,0) M100 M115 G(10,0,20)"},
      {"kind 0, lift 1", 0, 1, 1.0, "G(10,0,0) M99 G(10,0,1) M100 G(10,0,20)"},
      {"kind 0, flag 2 is no lift", 0, 2, 1.0, "G(10,0,0) M100 G(10,0,20)"},
      {"angled line", 2, 0, 0.0, "G(10,0,0) M115 M115 G(12,0,0) M100 G(12,0,20)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MopEngageRetract_t er = Plain();
    er.retractType = row.type;
    // Set for each row but used by the angled line: the cut ends towards +X, so at angle 0 the
    // exit runs from x 10 to 12 before rising. Kind 0 ignores the length.
    er.retractLength = 2;
    er.retractLiftFlag = row.liftFlag;
    er.retractLiftHeight = row.liftHeight;
    ClsDocPtr doc = Doc({"S", "M101", "G 0 0 0", "G 10 0 0"});
    ASSERT_EQ(PathOutputAddExitMoves(0.01, nullptr, nullptr, &er, 20.0, doc.get()), ERR_OK);
    const std::string all = Describe(doc.get());
    // Guards the unsigned subtraction below, which would wrap around if the output were shorter
    // than the expected tail.
    ASSERT_GE(all.size(), row.wantTail.size());
    EXPECT_EQ(all.substr(all.size() - row.wantTail.size()), row.wantTail) << all;
  }
}

// ---- Transition leads ----------------------------------------------------------------

ClsDocPtr TwoCutsWithTransition() {
  // The cuts run in opposite directions and end and start at the same x, 2 apart in y. The point
  // (10,1,0) is the plain transition that a lead replaces when it succeeds.
  return Doc({"S", "M101", "G 0 0 0", "G 10 0 0", "M102", "G 10 1 0", "M101", "G 10 2 0", "G 0 2 0"});
}

// At 90 degrees a lead of length 3 goes straight up, so the run becomes (10,0,3), (10,2,3),
// (10,2,0) and the old middle point is gone. The plate at -20 is far too low to block it.
TEST(PathOutputAddLeadMoves, LinesBetweenParallelPasses) {
  meshtest::GeomPtr part = parts::Plate(-30, -30, 30, 30, -20);
  SetupPtr setup = SetupOver(part.get());
  MopEngageRetract_t er = Plain();
  er.transitionLeadKind = 1;
  er.transitionLeadAngle = 90;
  er.transitionLeadLength = 3;
  ClsDocPtr doc = TwoCutsWithTransition();
  ASSERT_EQ(PathOutputAddLeadMoves(nullptr, setup.get(), &er, 20.0, doc.get()), ERR_OK);
  EXPECT_EQ(Describe(doc.get()),
            "MOTION:START M101 G(0,0,0) G(10,0,0) M102 M102 G(10,0,3) G(10,2,3) G(10,2,0) M101 G(10,2,0) G(0,2,0)");
}

TEST(PathOutputAddLeadMoves, ArcsJoinedByAConnector) {
  meshtest::GeomPtr part = parts::Plate(-30, -30, 30, 30, -20);
  SetupPtr setup = SetupOver(part.get());
  MopEngageRetract_t er = Plain();
  er.transitionLeadKind = 2;
  er.transitionLeadRadius = 2;
  er.transitionConnect = 1;
  ClsDocPtr doc = TwoCutsWithTransition();
  ASSERT_EQ(PathOutputAddLeadMoves(nullptr, setup.get(), &er, 20.0, doc.get()), ERR_OK);
  // One CUT_TRANSITION run from E to G; the arcs rise to their radius, the
  // connector between their tops by at most half the gap between them.
  std::vector<Vec3_t> run;
  // Each marker switches collecting on or off, so points of two transition markers in a row still
  // end up in one run.
  bool in = false;
  for (CLSToolOp_t* r : Records(doc.get())) {
    if (r->type == CLS_REC_MARKER) in = r->marker == CLS_MK_CUT_TRANSITION;
    else if (in && ClsIsLinearType(r->type)) run.push_back(*ClsMovePoint(r));
  }
  // Plain lead lines would give three points; more than 6 shows that the arcs were really sampled.
  ASSERT_GT(run.size(), 6u);
  EXPECT_NEAR(run.back().x, 10, 1e-12);
  EXPECT_NEAR(run.back().y, 2, 1e-12);
  for (const Vec3_t& p : run) {
    EXPECT_GE(p.z, -1e-12);
    // Radius 2 plus half the gap of 2 between the passes, with a little room for rounding.
    EXPECT_LE(p.z, 2 + 1 + 1e-9);
    EXPECT_GE(p.x, 10 - 1e-9);  // leads run on along the cut, away from the part already cut
  }
}

// Blocked leads and other kinds are not errors: the call returns ERR_OK and the original
// transition stays. In the wall row the crossing at z 3 from y 0 to 2 meets the box at y 0.8 to
// 1.2, whose top is at 5.
TEST(PathOutputAddLeadMoves, BlockedOrOtherKindsLeaveTheRun) {
  struct Row {
    const char* name;
    int32_t kind;
    double plate;
    bool wall;
  } rows[] = {{"kind 3", 3, -20, false}, {"lead dips into the part", 1, -20, true}, {"kind 0", 0, -20, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    meshtest::AddQuad(m.get(), {-30, -30, row.plate}, {60, 0, 0}, {0, 60, 0});
    // A wall between the passes, above the 3 the lead lines rise to.
    if (row.wall) meshtest::AddBox(m.get(), {8, 0.8, row.plate}, {14, 1.2, 5});
    // The topology is built once the plate and the optional wall are both in the mesh, and before
    // the mesh is moved into the geometry.
    ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
    SetupPtr setup = SetupOver(part.get());
    MopEngageRetract_t er = Plain();
    er.transitionLeadKind = row.kind;
    er.transitionLeadAngle = 90;
    er.transitionLeadLength = 3;
    ClsDocPtr doc = TwoCutsWithTransition();
    const std::string before = Describe(doc.get());
    ASSERT_EQ(PathOutputAddLeadMoves(nullptr, setup.get(), &er, 20.0, doc.get()), ERR_OK);
    EXPECT_EQ(Describe(doc.get()), before);
  }
  MopEngageRetract_t er = Plain();
  er.transitionLeadKind = 1;
  ClsDocPtr doc = TwoCutsWithTransition();
  // The same kind that works with a setup is refused without one.
  EXPECT_EQ(PathOutputAddLeadMoves(nullptr, nullptr, &er, 20.0, doc.get()), ERR_BAD_ARG);
}

TEST(PathOutputInsertTransition, DropsARepeatedStart) {
  ClsDocPtr doc = Doc({"M101", "G 0 0 0", "G 1 0 0"});
  Array_t* pts = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 4, 4, &pts), ERR_OK);
  ArrayPtr owned(pts);
  // The cursor stands on the last record, and the new marker and points go in behind it. Its point
  // (1,0,0) equals the first point of the list, so that one is left out rather than written twice.
  CLSToolOp_t* cursor = ClsPrev(doc->records);
  // An empty list is refused, and the same cursor is then used again for the call that succeeds.
  EXPECT_EQ(PathOutputInsertTransition(pts, &cursor, doc.get()), ERR_BAD_ARG);
  for (const Vec3_t& p : {Vec3_t{1, 0, 0}, Vec3_t{1, 0, 2}, Vec3_t{1, 1, 2}}) ASSERT_EQ(ArrayAdd(&p, pts), ERR_OK);
  ASSERT_EQ(PathOutputInsertTransition(pts, &cursor, doc.get()), ERR_OK);
  EXPECT_EQ(Describe(doc.get()), "M101 G(0,0,0) G(1,0,0) M102 G(1,0,2) G(1,1,2)");
}

// ---- Relinking pairs ------------------------------------------------------------------

TEST(PathOutputRelinkPairs, StraightUpAndDownBetweenStretches) {
  ClsDocPtr doc = Doc({"S", "M101", "G 0 0 0", "G 10 0 0", "M100", "G 10 5 3", "M104", "G 10 5 0", "G 0 5 0"});
  const std::vector<CLSToolOp_t*> r = Records(doc.get());
  Array_t* pairs = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(ClsPairEntry_t), 4, 4, &pairs), ERR_OK);
  ArrayPtr owned(pairs);
  // Counting from 0 with the command and markers included, r[3] is the GOTO (10,0,0) that ends the
  // earlier stretch and r[7] is (10,5,0) that starts the later one. The entries must go in as
  // exit, then entry; the records between them are replaced.
  const ClsPairEntry_t a{r[3], *ClsMovePoint(r[3])}, b{r[7], *ClsMovePoint(r[7])};
  ASSERT_EQ(ArrayAdd(&a, pairs), ERR_OK);
  ASSERT_EQ(ArrayAdd(&b, pairs), ERR_OK);
  MopEngageRetract_t er = Plain();
  er.retractDistance = 2;
  er.engageDistance = 1;
  int32_t changed = 0;
  ASSERT_EQ(PathOutputRelinkPairs(nullptr, &er, 20.0, pairs, doc.get(), &changed), ERR_OK);
  EXPECT_EQ(changed, 1);
  // Up 2 along the exit lead and on to 20, across, down to 1 above the
  // entry and on down under ENGAGE; then the kind of the first marker after
  // the earlier stretch's end (here the TRANSFER the pair replaced).
  EXPECT_EQ(Describe(doc.get()),
            "MOTION:START M101 G(0,0,0) G(10,0,0) M115 M115 G(10,0,2) M100 G(10,0,20) M100 G(10,5,20) M96 G(10,5,1) "
            "M98 M114 G(10,5,0) M100 G(10,5,0) G(0,5,0)");
  // Starts at a value the call would not leave by chance, to prove that the count is reset to 0
  // even when the document is refused.
  int32_t none = 7;
  ClsDocPtr empty = NewDoc();
  EXPECT_EQ(PathOutputRelinkPairs(nullptr, &er, 20.0, pairs, empty.get(), &none), ERR_BAD_ARG);
  EXPECT_EQ(none, 0);
}

// ---- The operation -----------------------------------------------------------------------

TEST(PathOutputOperation, CommandsOnlyAndRefusals) {
  meshtest::GeomPtr part = parts::Plate(-30, -30, 30, 30, 0);
  SetupPtr setup = SetupOver(part.get());
  const MopEngageRetract_t er = Plain();
  const MopClearance_t cl = Clearance(1);
  ClsDocPtr doc = Doc({"S", "M101", "M115"});
  const std::string before = Describe(doc.get());
  EXPECT_EQ(PathOutputOperation(nullptr, setup.get(), &er, &cl, 20.0, doc.get()), -1301);
  EXPECT_EQ(Describe(doc.get()), before);
  ClsDocPtr empty = NewDoc();
  EXPECT_EQ(PathOutputOperation(nullptr, setup.get(), &er, &cl, 20.0, empty.get()), ERR_PATH_OUTPUT_NO_MOTION);
  EXPECT_EQ(PathOutputOperation(nullptr, nullptr, &er, &cl, 20.0, doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(PathOutputOperation(nullptr, setup.get(), &er, &cl, 20.0, nullptr), ERR_BAD_ARG);
}

TEST(PathOutputOperation, ClearanceKeptAtTheTopRaisedAbove) {
  meshtest::GeomPtr part = parts::Plate(-30, -30, 30, 30, -5);
  SetupPtr setup = SetupOver(part.get());
  const MopEngageRetract_t er = Plain();
  const MopClearance_t cl = Clearance(1);
  struct Row {
    const char* name;
    // A pass reaching exactly the clearance leaves it at 20. At 20.001 the clearance rises to
    // 20.001 + 0.2 = 20.201, where 0.02 equals the two default tolerances added together. The pass
    // then keeps its top, unlike in PathOutputAddEntryMoves called alone with a point above the
    // clearance.
    double top, wantClearance;
  } rows[] = {{"at the top", 20.0, 20.0}, {"0.001 above", 20.001, 20.001 + 10 * 0.02}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char g[64];
    std::snprintf(g, sizeof g, "G 5 0 %.17g", row.top);
    ClsDocPtr doc = Doc({"S", "M101", "G 0 0 0", g, "G 10 0 0"});
    ASSERT_EQ(PathOutputOperation(nullptr, setup.get(), &er, &cl, 20.0, doc.get()), ERR_OK);
    // One pass, no placeholder: only an entry before and an exit after it.
    const std::vector<CLSToolOp_t*> r = Records(doc.get());
    // The 11 records are the command, four for the entry (marker, point above, marker, start), the
    // CUT marker with its three points, and two for the exit. Hence r[2] is the point above the
    // start, r[7] the top of the pass and r.back() the exit end.
    ASSERT_EQ(r.size(), 11u) << Describe(doc.get());
    EXPECT_NEAR(ClsMovePoint(r[2])->z, row.wantClearance, 1e-9);    // entry from above
    EXPECT_NEAR(ClsMovePoint(r.back())->z, row.wantClearance, 1e-9);  // exit up to it
    EXPECT_NEAR(ClsMovePoint(r[7])->z, row.top, 1e-12);             // the pass kept
  }
}

TEST(PathOutputOperation, ArcLeadsAtFourTimesTheMeanTolerance) {
  meshtest::GeomPtr part = parts::Plate(-30, -30, 30, 30, -5);
  SetupPtr setup = SetupOver(part.get());
  MopEngageRetract_t er = Plain();
  er.engageType = 3;
  er.engageRadius = 4;
  const MopClearance_t cl = Clearance(1);
  ClsDocPtr doc = Doc({"S", "M101", "G 0 0 0", "G 10 0 0"});
  ASSERT_EQ(PathOutputOperation(nullptr, setup.get(), &er, &cl, 20.0, doc.get()), ERR_OK);
  Array_t* arc = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 20, 20, &arc), ERR_OK);
  ArrayPtr owned(arc);
  // The first pass starts at P and cuts along D, so this rebuilds the entry arc of the operation
  // on its own.
  const Vec3_t P{0, 0, 0}, D{1, 0, 0};
  Vec3_t above{};
  // The mean of the tolerances 0.01 and 0.01 is 0.01, and four times that is the 0.04 given here.
  // The number of arc points depends on this value, so equal counts show that the operation
  // sampled its arc with it.
  ASSERT_EQ(PathOutputLeadVerticalArc(0, 0.04, &P, &D, 20.0, 4, &above, arc), ERR_OK);
  int engagePoints = 0;
  bool in = false;
  for (CLSToolOp_t* r : Records(doc.get())) {
    // The outer end under PLUNGE, the rest under ENGAGE and RADIAL_ENGAGE.
    if (r->type == CLS_REC_MARKER) in = r->marker == 96 || r->marker == CLS_MK_ENGAGE || r->marker == 114;
    else if (in && ClsIsLinearType(r->type)) ++engagePoints;
  }
  EXPECT_EQ(engagePoints, arc->count) << Describe(doc.get());
}

}  // namespace
