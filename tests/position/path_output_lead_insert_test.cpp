// Side leads, the insertion of entries and exits into a CL document, the
// entry and exit by lead kind, and leads that the part blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "position/PathOutput.h"
#include "position/PathOutputClearance.h"
#include "position/PathOutputLead.h"
#include "tests/support/cls_writer.h"
#include "tests/support/contact_tools.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/position_parts.h"

namespace {

using namespace path_output_test;

// Owns one Array_t for a scope: created in the constructor, freed in the destructor. Points()
// reads each element as a Vec3_t, so it is only for arrays made with the default element size, not
// for the TposResult_t array in Insertion.
struct OwnedArray {
  Array_t* a = nullptr;
  explicit OwnedArray(int elem = sizeof(Vec3_t)) { EXPECT_EQ(ArrayCreate(elem, 20, 20, &a), ERR_OK); }
  ~OwnedArray() { ArrayFree(a); }
  std::vector<Vec3_t> Points() const {
    std::vector<Vec3_t> out;
    for (int i = 0; i < ArrayCount(a); ++i) out.push_back(*static_cast<const Vec3_t*>(ArrayAt(a, i)));
    return out;
  }
};

// Compares each axis with an absolute tolerance. A NaN coordinate fails as well, which the cases
// with NaN input need to show that NaN does not reach the result.
void ExpectNear(const Vec3_t& got, const Vec3_t& want, double eps = 1e-12) {
  EXPECT_NEAR(got.x, want.x, eps);
  EXPECT_NEAR(got.y, want.y, eps);
  EXPECT_NEAR(got.z, want.z, eps);
}

// Sine and cosine of 45 degrees: a diagonal lead of length 2 moves 2 * 0.7071 = 1.4142 along the
// pass and as much across it.
const double kS = std::sqrt(0.5);

// ---- Side leads ----------------------------------------------------------------

TEST(PathOutputLeadDiagonal, SidesDirectionsAndReductions) {
  const Vec3_t P{1, 2, 3};
  struct Case {
    const char* name;
    int32_t atExit;
    Vec3_t D;
    const int32_t* side;
    double length;
    Vec3_t want;
  };
  const int32_t left = 0, right = 1;
  // Left and right are taken looking along D, also for an entry, whose lead runs against D. For
  // the entry along +Y with left the lead goes towards -Y and -X and ends at (1 - 1.4142, 2 -
  // 1.4142, 3). A vertical or NaN direction, or a length that is not positive, is no error: the
  // end falls on P.
  const Case cases[] = {
      {"exit, no side word: right", 1, {1, 0, 0}, nullptr, 2, {1 + 2 * kS, 2 - 2 * kS, 3}},
      {"exit, left", 1, {1, 0, 0}, &left, 2, {1 + 2 * kS, 2 + 2 * kS, 3}},
      {"exit, right", 1, {1, 0, 0}, &right, 2, {1 + 2 * kS, 2 - 2 * kS, 3}},
      {"entry, right", 0, {1, 0, 0}, nullptr, 2, {1 - 2 * kS, 2 - 2 * kS, 3}},
      {"entry along y, left", 0, {0, 1, 0}, &left, 2, {1 - 2 * kS, 2 - 2 * kS, 3}},
      {"vertical", 1, {0, 0, 1}, nullptr, 2, P},
      {"zero length", 1, {1, 0, 0}, nullptr, 0, P},
      {"negative length", 1, {1, 0, 0}, nullptr, -2, P},
      {"NaN length", 1, {1, 0, 0}, nullptr, std::nan(""), P},
      {"NaN direction", 1, {std::nan(""), 0, 0}, nullptr, 2, P},
  };
  for (const Case& c : cases) {
    Vec3_t above{}, end{};
    ASSERT_EQ(PathOutputLeadDiagonal(c.atExit, nullptr, &P, &c.D, nullptr, c.side, nullptr, 10.0, c.length, &above,
                                     &end),
              ERR_OK)
        << c.name;
    ExpectNear(end, c.want);
    // The point above takes x and y from the lead's outer end, not from P, and z from the height
    // of 10 passed in.
    ExpectNear(above, Vec3_t{c.want.x, c.want.y, 10.0});
  }
}

TEST(PathOutputLeadSideArc, QuarterCircleInThePlaneTangentAtThePassPoint) {
  const double tol = 0.001;
  const Vec3_t P{1, 2, 3};
  const int32_t left = 0;
  struct Case {
    const char* name;
    int32_t atExit;
    Vec3_t D;
    const int32_t* side;
    Vec3_t centre, far;
  };
  const double r = 4;
  const Case cases[] = {
      {"exit right", 1, {1, 0, 0}, nullptr, {1, 2 - r, 3}, {1 + r, 2 - r, 3}},
      {"exit left", 1, {1, 0, 0}, &left, {1, 2 + r, 3}, {1 + r, 2 + r, 3}},
      {"entry right", 0, {1, 0, 0}, nullptr, {1, 2 - r, 3}, {1 - r, 2 - r, 3}},
      {"entry left along -y", 0, {0, -1, 0}, &left, {1 + r, 2, 3}, {1 + r, 2 + r, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedArray pts;
    Vec3_t above{};
    ASSERT_EQ(PathOutputLeadSideArc(c.atExit, tol, nullptr, &P, &c.D, nullptr, c.side, nullptr, 10.0, r, &above,
                                    pts.a),
              ERR_OK);
    const std::vector<Vec3_t> p = pts.Points();
    ASSERT_GE(p.size(), 3u);
    ExpectNear(p.front(), P);
    ExpectNear(p.back(), c.far);
    ExpectNear(above, Vec3_t{c.far.x, c.far.y, 10.0});
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(std::hypot(p[i].x - c.centre.x, p[i].y - c.centre.y), r, 1e-12) << i;
      EXPECT_EQ(p[i].z, 3.0);
      if (i == 0) continue;
      // The chord's sagitta within the tolerance.
      const double chord = std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
      // A chord c has the sagitta r - sqrt(r^2 - c^2 / 4). With r = 4 and a tolerance of 0.001 a
      // chord must stay under about 0.1789, an angle of 0.0447, so the quarter circle needs at
      // least 36 chords.
      EXPECT_LT(r - std::sqrt(r * r - chord * chord / 4), tol) << i;
    }
    // Tangent to the pass at P: the first chord runs along the lead's way out.
    const Vec3_t t = c.atExit ? c.D : Vec3_t{-c.D.x, -c.D.y, -c.D.z};
    const double dx = p[1].x - p[0].x, dy = p[1].y - p[0].y;
    // A chord leaves the tangent by half the angle it spans, here 0.0224 at most. The limit sqrt(8
    // * tol / r) = sqrt(0.002) = 0.0447 is twice that, yet still fails a lead that starts sideways
    // or backwards.
    EXPECT_GT((dx * t.x + dy * t.y) / std::hypot(dx, dy), std::cos(std::sqrt(8 * tol / r)));
  }
  // Reductions: no points, above over P.
  OwnedArray pts;
  for (double radius : {0.0, -1.0, std::nan("")}) {
    Vec3_t above{};
    const Vec3_t D{1, 0, 0};
    ASSERT_EQ(PathOutputLeadSideArc(1, tol, nullptr, &P, &D, nullptr, nullptr, nullptr, 10.0, radius, &above, pts.a),
              ERR_OK);
    EXPECT_EQ(ArrayCount(pts.a), 0);
    ExpectNear(above, Vec3_t{1, 2, 10});
  }
  const Vec3_t up{0, 0, -1};
  Vec3_t above{};
  ASSERT_EQ(PathOutputLeadSideArc(1, tol, nullptr, &P, &up, nullptr, nullptr, nullptr, 10.0, 4, &above, pts.a), ERR_OK);
  EXPECT_EQ(ArrayCount(pts.a), 0);
  const Vec3_t D{1, 0, 0};
  // Unlike a bad radius, which just gives no arc, a tolerance of zero is refused: no finite number
  // of chords can follow an arc that closely.
  EXPECT_EQ(PathOutputLeadSideArc(1, 0.0, nullptr, &P, &D, nullptr, nullptr, nullptr, 10.0, 4, &above, pts.a),
            ERR_BAD_ARG);
}

// ---- Insertion by lead kind -------------------------------------------------------

MopEngageRetract_t Settings(int32_t engage, int32_t retract) {
  MopEngageRetract_t er{};
  er.engageType = engage;
  er.retractType = retract;
  er.engageLength = er.retractLength = 2;
  er.engageAngle = er.retractAngle = 0;
  er.engageRadius = er.retractRadius = 2;
  // 2 / kS = 2.8284 along the diagonal is 2 along the pass and 2 across it, which keeps the
  // expected records in whole numbers such as G(2,-2,0).
  er.engageDiagonalLength = er.retractDiagonalLength = 2 / kS;
  er.retractSideArcRadius = 2;
  return er;
}

// The state that one insertion call works on: a document that already holds one GOTO, the work
// arrays and the cursor. The calls leave the lead's points in the lead array, so a test can
// compare them with the records written.
struct Insertion {
  ClsDocPtr doc = NewDoc();
  OwnedArray positions{sizeof(TposResult_t)};
  OwnedArray lead, lift;
  PathOutputLeadArrays_t arrays{positions.a, lead.a, lift.a};
  CLSToolOp_t* cursor = nullptr;
  Insertion() {
    const Vec3_t start{9, 9, 9};
    EXPECT_EQ(ClsAddGoto(&start, &TOOL_AXIS, doc.get()), ERR_OK);
    // New records go in behind the start GOTO, which is why each expected text begins with
    // G(9,9,9), a point that no lead here touches.
    cursor = ClsPrev(doc->records);
  }
};

// The pass leaves the origin along +X. Kinds 0, 1 and 7 write no lead; kinds 2 and 4 write P, the
// outer end and the point above that end. A lift rises by 1 from where the lead stops, (2,0,0) to
// (2,0,1), but kinds 1 and 4 show no lift point although the flag is set.
TEST(PathOutputExitByKind, RecordSequencesPerLeadKind) {
  struct Case {
    const char* name;
    MopEngageRetract_t er;
    int32_t lift;
    std::string want;
  };
  const Case cases[] = {
      {"none", Settings(0, 0), 0, "G(9,9,9) M100 G(0,0,10)"},
      {"none with lift", Settings(0, 0), 1, "G(9,9,9) M99 G(0,0,0) G(0,0,1) M100 G(0,0,10)"},
      {"kind 1 never lifts", Settings(0, 1), 1, "G(9,9,9) M100 G(0,0,10)"},
      {"other", Settings(0, 7), 0, "G(9,9,9) M100 G(0,0,10)"},
      {"angled line", Settings(0, 2), 0, "G(9,9,9) M115 M115 G(0,0,0) G(2,0,0) M100 G(2,0,10)"},
      {"angled line with lift", Settings(0, 2), 1,
       "G(9,9,9) M115 M115 G(0,0,0) G(2,0,0) M99 G(2,0,1) M100 G(2,0,10)"},
      {"diagonal, right", Settings(0, 4), 1, "G(9,9,9) M115 M115 G(0,0,0) G(2,-2,0) M100 G(2,-2,10)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MopEngageRetract_t er = c.er;
    er.retractLiftFlag = c.lift;
    er.retractLiftHeight = 1;
    Insertion ins;
    const Vec3_t P{0, 0, 0}, D{1, 0, 0};
    double h = 10;
    ASSERT_EQ(PathOutputExitByKind(&er, &P, &D, &h, nullptr, nullptr, &ins.arrays, &ins.cursor, ins.doc.get()), ERR_OK);
    EXPECT_EQ(Describe(ins.doc.get()), c.want);
    // The height goes in by pointer because an exit lift may raise it. The highest lift top here
    // is 1, under 10, so it has to come back unchanged.
    EXPECT_EQ(h, 10.0);
  }
}

// The exit in reverse: from the point above down to the lead's outer end, then to P, with the lead
// lying behind P. With a lift the descent reaches a point 1 higher first, (-2,0,1) before (-2,0,0)
// for the angled line. The last move into P is marked M113 after an angled line and M114 after a
// diagonal or a lift without lead.
TEST(PathOutputEntryByKind, RecordSequencesPerLeadKind) {
  struct Case {
    const char* name;
    MopEngageRetract_t er;
    int32_t lift;
    std::string want;
  };
  const Case cases[] = {
      {"none", Settings(0, 0), 0, "G(9,9,9) M100 G(0,0,10) M96 G(0,0,0)"},
      {"none with lift", Settings(0, 0), 1, "G(9,9,9) M100 G(0,0,10) M96 G(0,0,1) M98 M114 G(0,0,0)"},
      {"kind 1 never lifts", Settings(1, 0), 1, "G(9,9,9) M100 G(0,0,10) M96 G(0,0,0)"},
      {"other", Settings(9, 0), 0, "G(9,9,9) M100 G(0,0,10) M96 G(0,0,0)"},
      {"angled line: ramp", Settings(2, 0), 0, "G(9,9,9) M100 G(-2,0,10) M96 G(-2,0,0) M98 M113 G(0,0,0)"},
      {"angled line with lift", Settings(2, 0), 1,
       "G(9,9,9) M100 G(-2,0,10) M96 G(-2,0,1) M97 G(-2,0,0) M98 M113 G(0,0,0)"},
      {"diagonal, right", Settings(4, 0), 1, "G(9,9,9) M100 G(-2,-2,10) M96 G(-2,-2,0) M98 M114 G(0,0,0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MopEngageRetract_t er = c.er;
    er.engageLiftFlag = c.lift;
    er.engageLiftHeight = 1;
    Insertion ins;
    const Vec3_t P{0, 0, 0}, D{1, 0, 0};
    double h = 10;
    ASSERT_EQ(PathOutputEntryByKind(&er, &P, &D, &h, nullptr, nullptr, &ins.arrays, &ins.cursor, ins.doc.get()),
              ERR_OK);
    EXPECT_EQ(Describe(ins.doc.get()), c.want);
  }
}

// The arc kinds: markers in order and every GOTO of the lead on its arc.
TEST(PathOutputLeadByKind, ArcLeadsAreWrittenWholeInTheirOrder) {
  for (int32_t kind : {3, 5}) {
    for (bool exit : {true, false}) {
      SCOPED_TRACE(std::to_string(kind) + (exit ? " exit" : " entry"));
      MopEngageRetract_t er = Settings(kind, kind);
      Insertion ins;
      const Vec3_t P{0, 0, 0}, D{1, 0, 0};
      double h = 10;
      ASSERT_EQ(exit ? PathOutputExitByKind(&er, &P, &D, &h, nullptr, nullptr, &ins.arrays, &ins.cursor, ins.doc.get())
                     : PathOutputEntryByKind(&er, &P, &D, &h, nullptr, nullptr, &ins.arrays, &ins.cursor,
                                             ins.doc.get()),
                ERR_OK);
      const std::string got = Describe(ins.doc.get());
      const std::string head = exit ? "G(9,9,9) M115 M115 G(0,0,0)" : "G(9,9,9) M100";
      EXPECT_EQ(got.rfind(head, 0), 0u) << got;
      // The lead's points, in the document's order.
      std::vector<Vec3_t> gotos;
      for (const CLSToolOp_t* r : Records(ins.doc.get()))
        if (ClsIsLinearType(r->type) != 0) gotos.push_back(*ClsMovePoint(r));
      // The array runs from P outwards for entries and exits alike, so it gives the expected order
      // for both: forwards for an exit, backwards for an entry.
      const std::vector<Vec3_t> lead = ins.lead.Points();
      ASSERT_GE(lead.size(), 3u);
      // Vertical arc: centre above P by the radius; side arc: to the right of the pass.
      const Vec3_t centre = kind == 3 ? Vec3_t{0, 0, 2} : Vec3_t{0, -2, 0};
      for (const Vec3_t& q : lead)
        EXPECT_NEAR(std::sqrt((q.x - centre.x) * (q.x - centre.x) + (q.y - centre.y) * (q.y - centre.y) +
                              (q.z - centre.z) * (q.z - centre.z)),
                    2.0, 1e-12);
      if (exit) {
        // After the start, the lead's points in order, then the point above the outer end.
        ASSERT_EQ(gotos.size(), lead.size() + 2);
        // gotos[0] is the start GOTO, hence the shift by one; the two extra points in the count
        // are that start and the point above.
        for (size_t i = 0; i < lead.size(); ++i) ExpectNear(gotos[i + 1], lead[i]);
        ExpectNear(gotos.back(), Vec3_t{lead.back().x, lead.back().y, 10.0});
      } else {
        // Above, down to the outer end, then the lead backwards to P.
        ASSERT_EQ(gotos.size(), lead.size() + 2);
        ExpectNear(gotos[1], Vec3_t{lead.back().x, lead.back().y, 10.0});
        for (size_t i = 0; i < lead.size(); ++i) ExpectNear(gotos[i + 2], lead[lead.size() - 1 - i]);
        EXPECT_NE(got.find(kind == 2 ? "M113" : "M114"), std::string::npos);
      }
    }
  }
}

TEST(PathOutputExitByKind, AnExitLiftAboveTheLinkHeightRaisesIt) {
  MopEngageRetract_t er = Settings(0, 2);
  er.retractLiftFlag = 1;
  er.retractLiftHeight = 5;
  Insertion ins;
  const Vec3_t P{0, 0, 3}, D{1, 0, 0};
  double h = 4;
  ASSERT_EQ(PathOutputExitByKind(&er, &P, &D, &h, nullptr, nullptr, &ins.arrays, &ins.cursor, ins.doc.get()), ERR_OK);
  // The lift starts at the lead's outer end at z 3 and goes up 5, to 8. That is over the link
  // height of 4, so the exit writes 8 back.
  EXPECT_EQ(h, 8.0);
  // The point above is the lift's top: its GOTO is not repeated.
  EXPECT_EQ(Describe(ins.doc.get()), "G(9,9,9) M115 M115 G(0,0,3) G(2,0,3) M99 G(2,0,8) M100");
  // The entry of the same link comes down from the raised height.
  Insertion entry;
  // The raised h is passed on, so both ends of the link travel at one height; with 4 the entry
  // would start below the top of the exit.
  MopEngageRetract_t in = Settings(0, 0);
  ASSERT_EQ(PathOutputEntryByKind(&in, &P, &D, &h, nullptr, nullptr, &entry.arrays, &entry.cursor, entry.doc.get()),
            ERR_OK);
  EXPECT_EQ(Describe(entry.doc.get()), "G(9,9,9) M100 G(0,0,8) M96 G(0,0,3)");
}

TEST(PathOutputInsertExit, EmptyListsGiveThePlainMoves) {
  Insertion ins;
  const Vec3_t P{1, 2, 3};
  // Only the height of this point is used: with no lead and no lift, its x and y of 7 give way to
  // those of P in the record.
  Vec3_t above{7, 7, 10};
  ASSERT_EQ(PathOutputInsertExit(1, nullptr, nullptr, &P, &above, nullptr, nullptr, &ins.cursor, ins.doc.get()), ERR_OK);
  EXPECT_EQ(Describe(ins.doc.get()), "G(9,9,9) M100 M115 G(1,2,10)");
  Insertion entry;
  above = Vec3_t{7, 7, 10};
  ASSERT_EQ(PathOutputInsertEntry(1, nullptr, nullptr, &P, &above, nullptr, nullptr, &entry.cursor, entry.doc.get()),
            ERR_OK);
  EXPECT_EQ(Describe(entry.doc.get()), "G(9,9,9) M100 G(1,2,10) M96 G(1,2,3)");
}

// ---- Blocked leads ----------------------------------------------------------------

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
struct ContextDeleter {
  void operator()(ProjContext_t* c) const { ProjContextFree(&c); }
};

// A plate at z 0 with a post 5 high over [8, 9] x [y0, y1], a ball of
// radius 0.3 and a context over them.
struct Walled {
  // Declared before setup and context so that it is destroyed after them: the setup is built on a
  // raw pointer to the geometry, and the context on the setup.
  meshtest::GeomPtr geom;
  std::unique_ptr<ProjSetup_t, SetupDeleter> setup;
  std::unique_ptr<ProjContext_t, ContextDeleter> context;
  Insertion ins;
  Walled(double y0, double y1) {
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    meshtest::AddQuad(m.get(), {-30, -30, 0}, {60, 0, 0}, {0, 60, 0});
    meshtest::AddBox(m.get(), {8, y0, 0}, {9, y1, 5});
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MillSize s;
    // A corner radius of half the diameter makes the mill a ball.
    s.diameter = 0.6;
    s.corner = 0.3;
    MToolPtr tool = MakeMill(s);
    ProjSetup_t* su = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, tool.release(), geom.get(), &su), ERR_OK);
    setup.reset(su);
    ProjContext_t* c = nullptr;
    // Results go to ins.positions, the same array that ins.arrays hands to the insertion calls.
    EXPECT_EQ(ProjContextCreate(su, nullptr, nullptr, ins.positions.a, ProjSinkAppend, nullptr, &c), ERR_OK);
    context.reset(c);
  }
};

// The lead of 10 runs along y = 0 past the post at x 8 to 9, and the ball reaches 0.3 to each
// side. A post ending at y = -1 leaves it clear and unturned. One ending at y = 0 blocks it, but
// turned by 5 degrees it passes the corner (8, 0) at 8 * sin 5 = 0.697, more than 0.3. A post from
// -2.5 to 2.5 blocks both turns, and the exit becomes the plain move that empty lists give.
TEST(PathOutputExitByKind, BlockedLeadTurnedFreeOrReplacedByThePlainMove) {
  const double c5 = std::cos(kPathOutputRetryAngle), s5 = std::sin(kPathOutputRetryAngle);
  struct Case {
    const char* name;
    double y0, y1;
    std::string want;
  };
  char freed[160];
  // %g has to match the way Describe prints numbers, with six significant digits:
  // G(9.96195,0.871557,0).
  std::snprintf(freed, sizeof freed, "G(9,9,9) M115 M115 G(0,0,0) G(%g,%g,0) M100 G(%g,%g,10)", 10 * c5, 10 * s5,
                10 * c5, 10 * s5);
  const Case cases[] = {
      {"clear", -2.5, -1.0, "G(9,9,9) M115 M115 G(0,0,0) G(10,0,0) M100 G(10,0,10)"},
      {"freed by +5 degrees", -2.5, 0.0, freed},
      {"freed by neither", -2.5, 2.5, "G(9,9,9) M100 M115 G(0,0,10)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walled w(c.y0, c.y1);
    MopEngageRetract_t er = Settings(0, 2);
    // The 2 from Settings would end well short of the post, so the lead is made long enough to
    // cross it.
    er.retractLength = 10;
    const Vec3_t P{0, 0, 0}, D{1, 0, 0};
    double h = 10;
    ASSERT_EQ(PathOutputExitByKind(&er, &P, &D, &h, w.context.get(), nullptr, &w.ins.arrays, &w.ins.cursor,
                                   w.ins.doc.get()),
              ERR_OK);
    EXPECT_EQ(Describe(w.ins.doc.get()), c.want);
  }
}

TEST(PathOutputEntryByKind, BlockedLeadTurnedFreeOrReplacedByThePlainMove) {
  // The entry's lead runs against D: a pass along -X enters from +X.
  const double c5 = std::cos(kPathOutputRetryAngle), s5 = std::sin(kPathOutputRetryAngle);
  char freed[200];
  // The turn goes the same way round as for the exit: the freed entry ends at y = +0.8716 although
  // the pass runs along -X, so the sign does not follow the pass direction.
  std::snprintf(freed, sizeof freed, "G(9,9,9) M100 G(%g,%g,10) M96 G(%g,%g,0) M98 M113 G(0,0,0)", 10 * c5, 10 * s5,
                10 * c5, 10 * s5);
  struct Case {
    const char* name;
    double y0, y1;
    std::string want;
  };
  const Case cases[] = {
      {"freed by +5 degrees", -2.5, 0.0, freed},
      {"freed by neither", -2.5, 2.5, "G(9,9,9) M100 G(0,0,10) M96 G(0,0,0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walled w(c.y0, c.y1);
    MopEngageRetract_t er = Settings(2, 0);
    er.engageLength = 10;
    const Vec3_t P{0, 0, 0}, D{-1, 0, 0};
    double h = 10;
    ASSERT_EQ(PathOutputEntryByKind(&er, &P, &D, &h, w.context.get(), nullptr, &w.ins.arrays, &w.ins.cursor,
                                    w.ins.doc.get()),
              ERR_OK);
    EXPECT_EQ(Describe(w.ins.doc.get()), c.want);
  }
}

TEST(PathOutputExitByKind, SideLeadsProbeTheSideWithAContext) {
  // On the plate beside the post's left face (0.01 beyond the ball's
  // reach), passing along +Y: the right probe climbs the post, the diagonal
  // goes left (-X); passing along -Y it goes right, which is -X again.
  Walled w(-20, 20);
  MopEngageRetract_t er = Settings(0, 4);
  const Vec3_t P{7.69, 0, 0}, D{0, 1, 0};
  double h = 10;
  // No side word is given. Without a context that means right; here the probe made through the
  // context decides.
  ASSERT_EQ(PathOutputExitByKind(&er, &P, &D, &h, w.context.get(), nullptr, &w.ins.arrays, &w.ins.cursor,
                                 w.ins.doc.get()),
            ERR_OK);
  const std::vector<Vec3_t> lead = w.ins.lead.Points();
  ASSERT_EQ(lead.size(), 2u);
  EXPECT_NEAR(lead[1].x, 7.69 - 2, 1e-9);
  EXPECT_NEAR(lead[1].y, 2, 1e-9);
  Walled back(-20, 20);
  const Vec3_t down{0, -1, 0};
  h = 10;
  ASSERT_EQ(PathOutputExitByKind(&er, &P, &down, &h, back.context.get(), nullptr, &back.ins.arrays, &back.ins.cursor,
                                 back.ins.doc.get()),
            ERR_OK);
  const std::vector<Vec3_t> other = back.ins.lead.Points();
  ASSERT_EQ(other.size(), 2u);
  EXPECT_NEAR(other[1].x, 7.69 - 2, 1e-9);
  EXPECT_NEAR(other[1].y, -2, 1e-9);
}

}  // namespace
