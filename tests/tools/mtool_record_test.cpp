// The milling tool record: the kind a creation derives from the geometry,
// the checks of both fills, defaults of shank and shoulder, inserts, the
// change stamp across updates, copies, enlarged and tapered copies, and the
// small utilities.
#include "tools/mtool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/mopid.h"
#include "tests/support/tool_fixtures.h"

namespace {

const double kDeg = M_PI / 180.0;

// One request and the record expected from it. Rows that expect an error fill the result columns
// with zeros, which are not read.
struct ShapeRow {
  const char* what;
  int32_t kind;  // requested
  double diameter, corner, taper;
  ErrorKind rc;
  int32_t resultKind;
  double radius, cornerRadius, taperStartRadius;
};

TEST(MToolCreate, ShapeKindsFollowTheGeometry) {
  // A requested kind is only a hint here: flat with corner 5 on radius 5 is stored as a ball.
  // Corners within the tolerance snap to the exact value, 5.0000005 and 4.9999995 to 5 and 1e-6 to
  // 0. With a taper the radius stays half the diameter and the corner adds its cosine share, for
  // example 2 + cos 10 = 2.985 for the taper's start radius.
  const ShapeRow rows[] = {
      {"ball", -1, 10, 5, 0, ERR_OK, TOOL_BALL, 5, 5, 5},
      {"ball within the point tolerance", -1, 10, 5.0000005, 0, ERR_OK, TOOL_BALL, 5, 5, 5},
      {"ball just inside", TOOL_FLAT, 10, 4.9999995, 0, ERR_OK, TOOL_BALL, 5, 5, 5},
      {"corner larger than the radius", -1, 10, 6, 0, ERR_BAD_ARG, 0, 0, 0, 0},
      {"flat", TOOL_BALL, 10, 0, 0, ERR_OK, TOOL_FLAT, 5, 0, 5},
      {"tiny corner is flat", -1, 10, 1e-6, 0, ERR_OK, TOOL_FLAT, 5, 0, 5},
      {"corner radius", -1, 10, 1, 0, ERR_OK, TOOL_CRAD, 5, 1, 5},
      {"no radius", -1, 0, 0, 0, ERR_BAD_ARG, 0, 0, 0, 0},
      {"taper flat becomes a chamfer", TOOL_TAPER_FLAT, 6, 0, 10, ERR_OK, TOOL_CHAMFER, 3, 0, 3},
      {"pointed taper flat becomes a vee", TOOL_TAPER_FLAT, 0, 0, 10, ERR_OK, TOOL_VEE, 0, 0, 0},
      {"vee keeps its kind with a flat tip", TOOL_VEE, 2, 0, 10, ERR_OK, TOOL_VEE, 1, 0, 1},
      {"chamfer keeps its kind with a pointed tip", TOOL_CHAMFER, 0, 0, 10, ERR_OK, TOOL_CHAMFER, 0, 0, 0},
      {"tapered ball", -1, 0, 2, 10, ERR_OK, TOOL_TAPER_BALL, 0, 2, 2 * std::cos(10 * kDeg)},
      {"tapered corner radius", -1, 4, 1, 10, ERR_OK, TOOL_TAPER_CRAD, 2, 1, 2 + std::cos(10 * kDeg)},
      {"negative taper counts as tapered", -1, 6, 0, -5, ERR_OK, TOOL_CHAMFER, 3, 0, 3},
  };
  for (const ShapeRow& row : rows) {
    SCOPED_TRACE(row.what);
    MillSize s;
    s.kind = row.kind;
    s.diameter = row.diameter;
    s.corner = row.corner;
    s.taper = row.taper;
    MTool_t* t = nullptr;
    ASSERT_EQ(CreateMill(s, &t), row.rc);
    MToolPtr held(t);
    // A refused creation must leave the null handle as it was, and there is no record to compare.
    if (row.rc != ERR_OK) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    EXPECT_EQ(t->kind, row.resultKind);
    EXPECT_NEAR(t->radius, row.radius, 1e-15);
    EXPECT_NEAR(t->cornerRadius, row.cornerRadius, 1e-15);
    EXPECT_NEAR(t->taperStartRadius, row.taperStartRadius, 1e-14);
    EXPECT_NE(t->profile, nullptr);
    EXPECT_NE(t->exactProfile, nullptr);
  }
}

// The first tool has no corner, so its taper starts at height 0 and spans the full flute length: 3
// + 20 tan 10 = 6.527 at the top. The second starts its taper where the flank touches the corner
// arc.
TEST(MToolCreate, TaperedValues) {
  MillSize s;
  s.kind = TOOL_TAPER_FLAT;
  s.diameter = 6;
  s.taper = 10;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(t->topRadius, 3 + 20 * std::tan(10 * kDeg), 1e-13);
  EXPECT_NEAR(t->taperTan, std::tan(10 * kDeg), 1e-15);
  EXPECT_EQ(t->taperStartHeight, 0.0);
  EXPECT_EQ(t->taperLength, 20.0);
  // Shank and shoulder default to the top of the flutes.
  EXPECT_NEAR(t->shankDiameter, 2 * t->topRadius, 1e-13);
  EXPECT_NEAR(t->shoulderDiameter, 2 * t->topRadius, 1e-13);

  s.kind = -1;
  s.diameter = 4;  // corner centre at radius 2
  s.corner = 1;
  s.taper = 30;
  t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, TOOL_TAPER_CRAD);
  // The tangent point lies at 1 - sin 30 = 0.5 above the tip. That leaves 19.5 of the 20 flute
  // length for the cone, and the top radius is 11.258 + 2 + 0.866 = 14.124.
  EXPECT_NEAR(t->taperStartHeight, 0.5, 1e-15);
  EXPECT_NEAR(t->cornerOuterRadius, 3.0, 1e-15);
  EXPECT_NEAR(t->taperLength, 19.5, 1e-15);
  EXPECT_NEAR(t->topRadius, 19.5 * std::tan(30 * kDeg) + 2 + std::cos(30 * kDeg), 1e-13);
}

// Without a taper the angle terms are those of 0 degrees and the outer corner radius stays 0,
// although the tool has a corner. Shank, shoulder diameter and shoulder height are not given and
// follow the cutter: 10, 10 and 20.
TEST(MToolCreate, UntaperedDerivedValues) {
  MillSize s;
  s.corner = 1;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->topRadius, 5.0);
  EXPECT_EQ(t->taperCos, 1.0);
  EXPECT_EQ(t->taperSin, 0.0);
  EXPECT_EQ(t->taperTan, 0.0);
  EXPECT_EQ(t->cornerOuterRadius, 0.0);
  EXPECT_EQ(t->shankDiameter, 10.0);
  EXPECT_EQ(t->shoulderDiameter, 10.0);
  EXPECT_EQ(t->shoulderHeight, 20.0);
  EXPECT_EQ(t->direction, 1);
  EXPECT_EQ(t->threadPitch, 0.0);
  EXPECT_EQ(std::u16string(t->name), u"Mill");
}

TEST(MToolCreate, TaperLimitOfTheShapeFill) {
  struct Row {
    int32_t kind;
    double taper;
    ErrorKind rc;
  };
  // The limit of 89 degrees is inclusive and applies to kinds derived from the geometry. A face
  // mill is a given kind and takes a steeper angle.
  const Row rows[] = {{-1, 89.0, ERR_OK}, {-1, 89.0001, ERR_BAD_ARG}, {TOOL_FACE, 89.0001, ERR_OK}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.taper);
    MillSize s;
    s.kind = r.kind;
    s.taper = r.taper;
    s.flute = 0.01;  // keeps the steep cone inside a sane width
    s.shoulderDiameter = 12;
    MTool_t* t = nullptr;
    EXPECT_EQ(CreateMill(s, &t), r.rc);
    MToolPtr held(t);
  }
}

// The flutes must be strictly shorter than the tool, so 50 of 50 is refused, while a flute length
// of 0 is accepted. A user-defined tool with an outline is exempt from the strict limit, as its
// own tests show.
TEST(MToolCreate, LengthChecks) {
  struct Row {
    const char* what;
    double flute, total;
    ErrorKind rc;
  };
  const Row rows[] = {
      {"flutes as long as the tool", 50, 50, ERR_BAD_ARG},
      {"no total length", 0, 0, ERR_BAD_ARG},
      {"negative flutes", -1, 50, ERR_BAD_ARG},
      {"no flutes", 0, 50, ERR_OK},
      {"not a number", std::nan(""), 50, ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MillSize s;
    s.flute = r.flute;
    s.total = r.total;
    MTool_t* t = nullptr;
    EXPECT_EQ(CreateMill(s, &t), r.rc);
    MToolPtr held(t);
  }
}

TEST(MToolCreate, SizesThatAreNotNumbersAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Spoils one size per pass and leaves the others at their defaults, so a refusal can be traced
  // to that field. Both NaN and infinity have to be caught.
  for (int field = 0; field < 6; ++field) {
    SCOPED_TRACE(field);
    MillSize s;
    switch (field) {
      case 0: s.diameter = nan; break;
      case 1: s.corner = nan; break;
      case 2: s.taper = nan; break;
      case 3: s.shankDiameter = inf; break;
      case 4: s.shoulderHeight = nan; break;
      default: s.total = inf; break;
    }
    // The address of s merely serves as a recognisable non-null value and is never dereferenced.
    // It shows that a refused call does not even write null to the handle, which a null start
    // value could not reveal.
    MTool_t* t = reinterpret_cast<MTool_t*>(&s);  // must stay untouched
    EXPECT_EQ(CreateMill(s, &t), ERR_BAD_ARG);
    EXPECT_EQ(t, reinterpret_cast<MTool_t*>(&s));
  }
}

TEST(MToolCreate, GivenKindChecksDifferAtCreationAndUpdate) {
  // Creation refuses only a non-positive diameter together with a negative
  // angle; the update refuses either.
  MillSize s;
  s.kind = TOOL_FACE;
  s.diameter = 0;
  s.taper = 0;
  s.shoulderDiameter = 12;
  MTool_t* t = nullptr;
  ASSERT_EQ(CreateMill(s, &t), ERR_OK);
  MToolPtr held(t);
  // The same sizes that were just accepted are refused on refill, because the zero diameter alone
  // is enough here.
  EXPECT_EQ(UpdateMill(s, t), ERR_BAD_ARG);
  s.diameter = 10;
  s.taper = -1;
  MTool_t* u = nullptr;
  ASSERT_EQ(CreateMill(s, &u), ERR_OK);
  MToolPtr heldU(u);
  EXPECT_EQ(UpdateMill(s, u), ERR_BAD_ARG);
  // The taper is still -1, so now both conditions hold and the creation refuses as well.
  s.diameter = 0;
  MTool_t* v = nullptr;
  EXPECT_EQ(CreateMill(s, &v), ERR_BAD_ARG);
  EXPECT_EQ(v, nullptr);
}

// Flag and width are stored as a pair: if either is missing, both become 0 and the tool counts as
// having no inserts. The width may reach the radius 5 but not exceed it.
TEST(MToolCreate, InsertRules) {
  struct Row {
    const char* what;
    int32_t inserts;
    double width;
    ErrorKind rc;
    int32_t storedInserts;
    double storedWidth;
  };
  const Row rows[] = {
      {"width equal to the radius", 1, 5, ERR_OK, 1, 5},
      {"width beyond the radius", 1, 5.0001, ERR_BAD_ARG, 0, 0},
      {"width without the flag", 0, 2, ERR_OK, 0, 0},
      {"flag without a width", 1, 0, ERR_OK, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MillSize s;
    s.inserts = r.inserts;
    s.insertWidth = r.width;
    MTool_t* t = nullptr;
    ASSERT_EQ(CreateMill(s, &t), r.rc);
    MToolPtr held(t);
    // The refused row produced no record, so its stored columns have no meaning.
    if (t == nullptr) continue;
    EXPECT_EQ(t->inserts, r.storedInserts);
    EXPECT_EQ(t->insertWidth, r.storedWidth);
  }
}

TEST(MToolCreate, ShoulderHeightIsNeverBelowTheFlutes) {
  struct Row {
    double given, stored;
  };
  // The default flute length is 20. A height missing or within 1e-6 of it is stored as exactly 20,
  // while 20 + 2e-6 is already a height of its own and kept unrounded.
  const Row rows[] = {{0, 20}, {20 + 1e-6, 20}, {20 + 2e-6, 20 + 2e-6}, {30, 30}};
  for (const Row& r : rows) {
    MillSize s;
    s.shoulderHeight = r.given;
    MToolPtr t = MakeMill(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->shoulderHeight, r.stored) << r.given;
  }
}

// Given kinds keep the requested kind and fill the derived fields by their own rules. For the
// dovetail the neck is 10 - 5 tan 45 = 5, and the cosine field stays 0 although the tangent is
// set, so code reading these fields has to look at the kind first.
TEST(MToolCreate, GivenKinds) {
  MillSize s;
  s.kind = TOOL_DOVETAIL;
  s.diameter = 20;
  s.flute = 5;
  s.taper = 45;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, TOOL_DOVETAIL);
  EXPECT_NEAR(t->shoulderDiameter, 5.0, 1e-12);  // the neck radius
  EXPECT_NEAR(t->taperTan, 1.0, 1e-15);
  EXPECT_EQ(t->taperLength, 5.0);
  EXPECT_EQ(t->taperCos, 0.0);

  s.corner = 1;
  t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  // A corner of 1 widens the neck by (1 + cos 45) / sin 45 = 2.414, to 7.414.
  EXPECT_NEAR(t->shoulderDiameter, 10 - 5 + (1 + std::cos(45 * kDeg)) / std::sin(45 * kDeg), 1e-12);

  MillSize l;
  l.kind = TOOL_LOLLIPOP;
  l.corner = 2;
  l.shoulderDiameter = 4;
  t = MakeMill(l);
  ASSERT_NE(t, nullptr);
  // The corner passed in, 2, is replaced by the tool radius, because the cutting end is a full
  // sphere.
  EXPECT_EQ(t->cornerRadius, 5.0);

  // Kinds 0 and 4 are stored as given and get no outline.
  for (int32_t kind : {0, 4, 99}) {
    MillSize g;
    g.kind = kind;
    MToolPtr k = MakeMill(g);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->kind, kind);
    EXPECT_EQ(k->profile, nullptr);
    EXPECT_EQ(k->exactProfile, nullptr);
  }
}

// The stamp tells holders of a tool whether its geometry moved. An identical refill and a new name
// leave it alone, although the name is stored; a new diameter or direction of rotation raises it.
TEST(MToolUpdate, StampIsRenewedOnlyWhenSomethingChanged) {
  MillSize s;
  s.corner = 1;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  const int32_t stamp = t->changeStamp;
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  EXPECT_EQ(t->changeStamp, stamp);
  s.name = u"Renamed";
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  EXPECT_EQ(t->changeStamp, stamp);
  EXPECT_EQ(std::u16string(t->name), u"Renamed");
  s.diameter = 12;
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  EXPECT_GT(t->changeStamp, stamp);
  const int32_t second = t->changeStamp;
  // Rotation is stored as 1 for clockwise and 2 for the other direction, so the flag 0 becomes 2.
  s.clockwise = 0;
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  EXPECT_GT(t->changeStamp, second);
  EXPECT_EQ(t->direction, 2);
}

// Unlike the kinds derived from the geometry, a given kind can get a new stamp from a refill with
// unchanged input. Callers that want the stamp preserved must pass the resolved values back.
TEST(MToolUpdate, GivenKindStamp) {
  MillSize s;
  s.kind = TOOL_FACE;
  s.shoulderDiameter = 14;
  s.shoulderHeight = 25;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  const int32_t stamp = t->changeStamp;
  // The given-kind refill compares the values passed with the stored ones,
  // so a shank left to its default counts as changed...
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  EXPECT_GT(t->changeStamp, stamp);
  // ...and the record's own values, as the archive readers pass them, do not.
  const int32_t refilled = t->changeStamp;
  s.shankDiameter = t->shankDiameter;
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  EXPECT_EQ(t->changeStamp, refilled);
  // The thread pitch is part of the comparison too, so this single difference renews the stamp.
  s.threadPitch = 1.5;
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  EXPECT_GT(t->changeStamp, refilled);
  EXPECT_EQ(t->threadPitch, 1.5);
}

// An update must not leave the outlines of the earlier size in place. Index 7 follows the seven
// head vertices and carries the flute top, so it moves from -5 to 8 / 2 = 4 on the negative side.
TEST(MToolUpdate, RefillBuildsNewOutlines) {
  MillSize s;
  MToolPtr t = MakeMill(s);
  ASSERT_NE(t, nullptr);
  s.diameter = 8;
  ASSERT_EQ(UpdateMill(s, t.get()), ERR_OK);
  const std::vector<TraceVertex_t> v = OutlineVertices(t->profile);
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(v[7].x, -4.0);  // the flute top follows the new radius
  EXPECT_EQ(UpdateMill(s, nullptr), ERR_BAD_ARG);
}

// The target is a complete tool before the copy. Different pointers with equal vertex counts show
// a deep copy, which both holders can release on their own.
TEST(MToolCopy, CopyOwnsItsOutlinesAndReleasesTheOldOnes) {
  MillSize s;
  s.corner = 2;
  MToolPtr a = MakeMill(s);
  MillSize other;
  MToolPtr b = MakeMill(other);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // b's outlines must be released by the copy (the leak checker watches).
  ASSERT_EQ(MToolCopy(a.get(), b.get()), ERR_OK);
  EXPECT_NE(b->profile, a->profile);
  EXPECT_NE(b->exactProfile, a->exactProfile);
  EXPECT_EQ(RingCount(b->profile), RingCount(a->profile));
  // The copy takes a new stamp instead of its source's, yet both compare equal, so equality does
  // not look at stamps or outline addresses.
  EXPECT_GT(b->changeStamp, a->changeStamp);
  EXPECT_EQ(MToolEqual(a.get(), b.get()), 1);
  EXPECT_EQ(MToolCopy(nullptr, b.get()), ERR_BAD_ARG);
  EXPECT_EQ(MToolCopy(a.get(), nullptr), ERR_BAD_ARG);
}

TEST(MToolEqual, ComparesGeometryNotNames) {
  MillSize s;
  MToolPtr a = MakeMill(s);
  s.name = u"Other";
  MToolPtr b = MakeMill(s);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Name, tool number and coolant differ from here on and must not affect the result.
  b->toolNumber = 7;
  b->coolant = COOLANT_MIST;
  EXPECT_EQ(MToolEqual(a.get(), b.get()), 1);
  using Mutator = void (*)(MTool_t*);
  // Each entry changes a single compared field, so a field dropped from the comparison shows up as
  // the index of its mutation.
  const Mutator compared[] = {
      [](MTool_t* t) { t->direction = 2; },         [](MTool_t* t) { t->kind = TOOL_CRAD; },
      [](MTool_t* t) { t->radius += 1; },           [](MTool_t* t) { t->cornerRadius += 1; },
      [](MTool_t* t) { t->fluteLength += 1; },      [](MTool_t* t) { t->totalLength += 1; },
      [](MTool_t* t) { t->taperAngle += 1; },       [](MTool_t* t) { t->tipAngle += 1; },
      [](MTool_t* t) { t->threadPitch += 1; },      [](MTool_t* t) { t->fluteCount += 1; },
      [](MTool_t* t) { t->shoulderDiameter += 1; }, [](MTool_t* t) { t->shoulderHeight += 1; },
      [](MTool_t* t) { t->shankDiameter += 1; },
  };
  for (size_t i = 0; i < std::size(compared); ++i) {
    // A plain struct copy shares the outline pointers with b. That works because the mutations
    // touch scalars only: assigning it back restores the record and no outline is released or
    // replaced in between. A mutation that rebuilt an outline could not be undone this way.
    MTool_t copy = *b;
    compared[i](b.get());
    EXPECT_EQ(MToolEqual(a.get(), b.get()), 0) << "mutation " << i;
    *b = copy;
  }
  EXPECT_EQ(MToolEqual(a.get(), nullptr), 0);
}

// Growing a flat tool rounds its sharp edge by the allowance, so it becomes a corner radius tool
// with radius 5.5 and corner 0.5. Its flutes then run the whole length, 50 + 0.5, while the
// shoulder only rises from 20 to 20.5 and the shank keeps its diameter.
TEST(MToolOffsetCopy, UntaperedTools) {
  MillSize s;
  s.total = 50;
  s.shankDiameter = 10;
  MToolPtr flat = MakeMill(s);
  ASSERT_NE(flat, nullptr);
  MTool_t* grown = nullptr;
  ASSERT_EQ(MToolOffsetCopy(flat.get(), 0.5, &grown), ERR_OK);
  MToolPtr heldGrown(grown);
  EXPECT_EQ(grown->kind, TOOL_CRAD);
  EXPECT_EQ(grown->cornerRadius, 0.5);
  EXPECT_EQ(grown->radius, 5.5);
  EXPECT_EQ(grown->fluteLength, 50.5);
  EXPECT_EQ(grown->totalLength, 50.5);
  EXPECT_EQ(grown->shoulderHeight, 20.5);
  EXPECT_EQ(grown->shankDiameter, 10.0);
  EXPECT_EQ(grown->allowance, 0.5);
  EXPECT_GT(grown->changeStamp, flat->changeStamp);
  EXPECT_NE(grown->profile, flat->profile);

  MTool_t* shrunk = nullptr;
  // Shrinking cannot make the corner negative, so the tool stays flat. Shank and shoulder lose the
  // allowance on both sides, 10 - 2 * 0.2 = 9.6, and the flute length does not change.
  ASSERT_EQ(MToolOffsetCopy(flat.get(), -0.2, &shrunk), ERR_OK);
  MToolPtr heldShrunk(shrunk);
  EXPECT_EQ(shrunk->kind, TOOL_FLAT);
  EXPECT_EQ(shrunk->cornerRadius, 0.0);
  EXPECT_NEAR(shrunk->radius, 4.8, 1e-15);
  EXPECT_NEAR(shrunk->shankDiameter, 9.6, 1e-15);
  EXPECT_NEAR(shrunk->shoulderDiameter, 9.6, 1e-15);
  EXPECT_EQ(shrunk->fluteLength, 20.0);
  EXPECT_EQ(shrunk->allowance, -0.2);

  // An allowance of -5 uses up the radius 5 completely. The handle starts as a non-null marker to
  // show that the failing call leaves it unwritten.
  MTool_t* gone = reinterpret_cast<MTool_t*>(&s);
  EXPECT_EQ(MToolOffsetCopy(flat.get(), -5, &gone), ERR_TOOL_NO_RADIUS);
  EXPECT_EQ(gone, reinterpret_cast<MTool_t*>(&s));
}

// The corner follows the allowance and the kind follows the corner: 1 - 1 = 0 turns the tool flat,
// 1 + 0.25 keeps its kind. In a ball, radius and corner grow together to 5.5, so it remains a
// ball.
TEST(MToolOffsetCopy, CornerAndBallTools) {
  MillSize s;
  s.corner = 1;
  MToolPtr crad = MakeMill(s);
  ASSERT_NE(crad, nullptr);
  MTool_t* out = nullptr;
  ASSERT_EQ(MToolOffsetCopy(crad.get(), -1, &out), ERR_OK);
  MToolPtr held(out);
  EXPECT_EQ(out->kind, TOOL_FLAT);
  EXPECT_EQ(out->cornerRadius, 0.0);
  MTool_t* out2 = nullptr;
  ASSERT_EQ(MToolOffsetCopy(crad.get(), 0.25, &out2), ERR_OK);
  MToolPtr held2(out2);
  EXPECT_EQ(out2->kind, TOOL_CRAD);
  EXPECT_EQ(out2->cornerRadius, 1.25);

  s.corner = 5;
  MToolPtr ball = MakeMill(s);
  MTool_t* out3 = nullptr;
  ASSERT_EQ(MToolOffsetCopy(ball.get(), 0.5, &out3), ERR_OK);
  MToolPtr held3(out3);
  EXPECT_EQ(out3->kind, TOOL_BALL);
  EXPECT_EQ(out3->cornerRadius, 5.5);
  EXPECT_EQ(out3->radius, 5.5);
}

// An allowance rounds the tip edge of a tapered tool as well. Unlike the untapered case the flutes
// grow only by the allowance, from 20 to 20.5.
TEST(MToolOffsetCopy, TaperedTools) {
  MillSize s;
  s.kind = TOOL_CHAMFER;
  s.diameter = 6;
  s.taper = 10;
  MToolPtr chamfer = MakeMill(s);
  ASSERT_NE(chamfer, nullptr);
  MTool_t* out = nullptr;
  ASSERT_EQ(MToolOffsetCopy(chamfer.get(), 0.5, &out), ERR_OK);
  MToolPtr held(out);
  const double c = std::cos(10 * kDeg);
  EXPECT_EQ(out->kind, TOOL_TAPER_CRAD);
  EXPECT_EQ(out->cornerRadius, 0.5);
  EXPECT_EQ(out->fluteLength, 20.5);
  // The rounded edge keeps its centre at radius 3. The flank leaves the arc at 3 + 0.5 cos 10 =
  // 3.492, at the height 0.5 (1 - sin 10) = 0.413.
  EXPECT_NEAR(out->taperStartRadius, 3 + 0.5 * c, 1e-14);
  EXPECT_NEAR(out->taperStartHeight, 0.5 * (1 - std::sin(10 * kDeg)), 1e-15);
  EXPECT_NEAR(out->topRadius, std::tan(10 * kDeg) * out->taperLength + out->taperStartRadius, 1e-14);
  EXPECT_EQ(out->totalLength, 50.5);

  s.kind = TOOL_VEE;
  s.diameter = 0;
  MToolPtr vee = MakeMill(s);
  ASSERT_NE(vee, nullptr);
  MTool_t* ball = nullptr;
  ASSERT_EQ(MToolOffsetCopy(vee.get(), 0.3, &ball), ERR_OK);
  MToolPtr held2(ball);
  // With no tip radius there is no flat between the rounded edges, so the pointed tool becomes a
  // tapered ball whose corner radius is the allowance.
  EXPECT_EQ(ball->kind, TOOL_TAPER_BALL);
  EXPECT_EQ(ball->cornerRadius, 0.3);
  EXPECT_EQ(ball->radius, 0.0);
  EXPECT_NEAR(ball->taperStartRadius, 0.3 * c, 1e-15);
}

// A tapered tool measures its radius to the corner's centre, an untapered one to its wall. The
// copy therefore subtracts the corner: 5 - 5 = 0 for the ball, 5 - 1 = 4 for the corner radius
// tool and 5 - 0 for the flat one.
TEST(MToolTaperedCopy, KeepsTheTip) {
  struct Row {
    const char* what;
    double corner;
    int32_t kind;
    double radius;
  };
  const Row rows[] = {
      {"flat becomes a chamfer", 0, TOOL_CHAMFER, 5},
      {"ball becomes a tapered ball", 5, TOOL_TAPER_BALL, 0},
      {"corner radius becomes a tapered corner radius", 1, TOOL_TAPER_CRAD, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MillSize s;
    s.corner = r.corner;
    MToolPtr t = MakeMill(s);
    ASSERT_NE(t, nullptr);
    MTool_t* out = nullptr;
    ASSERT_EQ(MToolTaperedCopy(5, t.get(), &out), ERR_OK);
    MToolPtr held(out);
    EXPECT_EQ(out->kind, r.kind);
    EXPECT_EQ(out->radius, r.radius);
    EXPECT_EQ(out->cornerRadius, r.corner);
    EXPECT_EQ(out->taperAngle, 5.0);
    // The copy does not take over its source's name or rotation: it gets a fixed name and
    // direction 2, although the source was made with the default direction 1.
    EXPECT_EQ(std::u16string(out->name), u"Temporary");
    EXPECT_EQ(out->direction, 2);
  }
}

// The angle must be positive and the source untapered, since the conversion starts from a
// cylindrical wall. The shared handle must still be null after the failing calls.
TEST(MToolTaperedCopy, Preconditions) {
  MillSize s;
  MToolPtr flat = MakeMill(s);
  s.taper = 3;
  s.kind = TOOL_CHAMFER;
  MToolPtr tapered = MakeMill(s);
  MTool_t* out = nullptr;
  EXPECT_EQ(MToolTaperedCopy(0, flat.get(), &out), ERR_BAD_ARG);
  EXPECT_EQ(MToolTaperedCopy(-2, flat.get(), &out), ERR_BAD_ARG);
  EXPECT_EQ(MToolTaperedCopy(5, tapered.get(), &out), ERR_BAD_ARG);
  EXPECT_EQ(MToolTaperedCopy(5, nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(MToolTaperedCopy(5, flat.get(), nullptr), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
}

// Shaped kinds are those whose final kind is derived from diameter, corner and taper. The value
// -1, a request without a kind, belongs to them; face, dovetail and the other given kinds do not.
TEST(MToolUtilities, ShapedKinds) {
  for (int32_t k : {-1, 1, 2, 3, 5, 6, 7, 13, 14}) EXPECT_EQ(MToolIsShapedKind(k), 1) << k;
  for (int32_t k : {0, 4, 8, 9, 10, 11, 12, 15, 20, -2}) EXPECT_EQ(MToolIsShapedKind(k), 0) << k;
}

// The upgrade overwrites both fields regardless of what they hold. Cutter and shank are both 10
// wide here, so the test does not show from which the shoulder diameter is taken.
TEST(MToolUtilities, LegacyUpgrade) {
  MillSize s;
  MToolPtr t = MakeMill(s);
  t->coolant = COOLANT_FLOOD;
  t->shoulderDiameter = 3;
  MToolLegacyUpgrade(t.get());
  EXPECT_EQ(t->coolant, COOLANT_NONE);
  EXPECT_EQ(t->shoulderDiameter, 10.0);
}

TEST(MToolUtilities, ShankCone) {
  MillSize s;
  s.shankDiameter = 20;  // S = 10 over r = 5, shoulder at 20
  MToolPtr flat = MakeMill(s);
  MToolShankCone(flat.get());
  // The cone spans 10 - 5 = 5 across and 20 in height, so the stored value is 20 / 20.616 = 0.970,
  // the cosine of its angle to the axis and not the angle itself.
  EXPECT_NEAR(flat->shankCone, 20 / std::hypot(5.0, 20.0), 1e-15);

  s.corner = 5;
  MToolPtr ball = MakeMill(s);
  MToolShankCone(ball.get());
  // The cone from the shank edge (10, 15 above the ball centre) touching the
  // ball: its slope is the tangent line's.
  const double px = 10, py = 15, len = std::hypot(px, py), turn = std::asin(5 / len);
  const double qx = px * std::cos(turn) - py * std::sin(turn), qy = px * std::sin(turn) + py * std::cos(turn);
  EXPECT_NEAR(ball->shankCone, std::fabs(py - qy) / std::hypot(px - qx, py - qy), 1e-15);
  EXPECT_GT(ball->shankCone, 0.0);

  s.shankDiameter = 8;  // narrower than the cutter: no cone
  MToolPtr narrow = MakeMill(s);
  // Plants a stale value, because a field that was 0 from the start could not show that the
  // function resets it when there is no cone.
  narrow->shankCone = 7;
  MToolShankCone(narrow.get());
  EXPECT_EQ(narrow->shankCone, 0.0);
  MToolShankCone(nullptr);
}

// An empty list yields -1. The middle node is left without a tool, so both the search and the
// release must step over a null tool.
TEST(MToolUtilities, ListMaxStampAndListFree) {
  EXPECT_EQ(MToolListMaxStamp(nullptr), -1);
  MToolListNode_t* list = nullptr;
  int32_t best = -1;
  for (int i = 0; i < 3; ++i) {
    auto* node = static_cast<MToolListNode_t*>(std::calloc(1, sizeof(MToolListNode_t)));
    // A node has to form a ring of its own before it is appended, since the zeroed links from
    // calloc are null.
    node->next = node->prev = node;
    if (i != 1) {
      MillSize s;
      ASSERT_EQ(CreateMill(s, &node->tool), ERR_OK);
      // Stamps rise with each creation, so the last tool made holds the maximum and overwriting
      // best is enough.
      best = node->tool->changeStamp;
    }
    BsListAppendTyped(node, &list);
  }
  EXPECT_EQ(MToolListMaxStamp(list), best);
  EXPECT_EQ(MToolListFree(&list), ERR_OK);
  EXPECT_EQ(list, nullptr);
}

TEST(MToolUtilities, FreeClearsTheHandle) {
  MillSize s;
  MTool_t* t = nullptr;
  ASSERT_EQ(CreateMill(s, &t), ERR_OK);
  EXPECT_EQ(MToolFree(&t), ERR_OK);
  EXPECT_EQ(t, nullptr);
  // The first release cleared the handle, so a second one is refused with an error instead of
  // freeing the same memory twice.
  EXPECT_EQ(MToolFree(&t), ERR_BAD_ARG);
  EXPECT_EQ(MToolFree(nullptr), ERR_BAD_ARG);
}

}  // namespace
