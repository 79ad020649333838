// Double-contact records, detection on rows of positions written in the
// test, and the chain-point operations that keep contact sides consistent.
#include "strategies/TAFScan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "base/arena.h"
#include "base/array.h"
#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "tests/support/tool_fixtures.h"
#include "tools/Tool.h"
#include "trace/trace.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct ArrayOwner {
  Array_t* a = nullptr;
  explicit ArrayOwner(int elemSize) { EXPECT_EQ(ArrayCreate(elemSize, 16, 16, &a), ERR_OK); }
  ~ArrayOwner() { ArrayFree(a); }
};

struct RingOwner {
  Ring_t* r = nullptr;
  ~RingOwner() { RingDestroy(&r); }
};

// A probe context over a set-up that holds only its tool and tolerances:
// the detectors read no part, only the row of positions the test writes.
struct Row {
  MToolPtr tool;
  ProjSetup_t setup{};
  ProjContext_t projection{};
  ArrayOwner positions{sizeof(TposResult_t)};
  ArrayOwner contacts{sizeof(ContactPoint_t)};
  TafScanContext_t context{};
  explicit Row(int32_t kind, double radius = 3.0, double corner = -1.0, double tol = 0.01) {
    MillSize s;
    s.diameter = 2 * radius;
    s.corner = corner >= 0 ? corner : (kind == TOOL_BALL ? radius : kind == TOOL_CRAD ? 1.0 : 0.0);
    tool = MakeMill(s);
    if (tool) tool->kind = kind;
    setup.insideTol = tol;
    setup.outsideTol = tol;
    setup.tool = tool.get();
    projection.setup = &setup;
    context.tolerance = tol;
    context.angleLimit = 180.0;
    context.positions = positions.a;
    context.projection = &projection;
    context.contacts = contacts.a;
  }
  void Add(const TposResult_t& p) { EXPECT_EQ(ArrayAdd(&p, positions.a), ERR_OK); }
  std::vector<ContactPoint_t> Contacts() const {
    std::vector<ContactPoint_t> out(ArrayCount(contacts.a));
    for (size_t k = 0; k < out.size(); ++k) TafScanPointRead(ArrayAt(contacts.a, static_cast<int>(k)), &out[k]);
    return out;
  }
  ErrorKind Find() { return TafScanFindContacts(&context, contacts.a); }
};

TposResult_t Position(Vec3_t path, Vec3_t tip, Vec3_t contact, Vec3_t normal, int32_t status = TPOS_STATUS_POINT) {
  TposResult_t r;
  TposReset(&r);
  r.pathPoint = path;
  r.direction = Vec3_t{0, 0, 1};
  r.toolPosition = tip;
  r.contactPoint = contact;
  r.contactNormal = normal;
  r.status = status;
  r.flags = TPOS_F_VALID;
  return r;
}

// A ball of radius r over a V-groove along Y whose flanks rise at 45
// degrees: the exact position at x, on the flank the tool rests on.
TposResult_t BallInGroove(double x, double r, int32_t status = TPOS_STATUS_POINT) {
  const double s = std::sqrt(0.5);
  const double side = x >= 0 ? 1.0 : -1.0;  // the flank the ball rests on
  const double centreZ = std::fabs(x) + r / s;
  const Vec3_t normal{-side * s, 0, s};
  const Vec3_t centre{x, 0, centreZ};
  return Position({x, 0, 0}, {x, 0, centreZ - r}, {centre.x - r * normal.x, 0, centre.z - r * normal.z}, normal,
                  status);
}

// The row of a ball crossing the groove: steps h, and the two positions
// bracketing the jump of contact at the crease d apart.
void BallRow(Row* row, double h, double d, int32_t before = TPOS_STATUS_STEP_BEFORE,
             int32_t after = TPOS_STATUS_STEP_AFTER) {
  for (double x = -10 * h; x < -d; x += h) row->Add(BallInGroove(x, 3.0));
  row->Add(BallInGroove(-d / 2, 3.0, before));
  row->Add(BallInGroove(d / 2, 3.0, after));
  for (double x = d + h; x <= 10 * h; x += h) row->Add(BallInGroove(x, 3.0));
}

// A flat tool on a level floor at height 0 meeting a wall at x = 0 whose
// top lies at height hi, then running on: the adaptive walk takes long
// steps over level ground, so the far neighbour sits at x = far.
void StepRow(Row* row, double hi, double far) {
  const Vec3_t up{0, 0, 1}, wall{0.6, 0, 0.8};
  row->Add(Position({-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, up));
  row->Add(Position({-5e-4, 0, 0}, {-5e-4, 0, 0}, {-5e-4, 0, 0}, up, TPOS_STATUS_STEP_BEFORE));
  row->Add(Position({5e-4, 0, 0}, {5e-4, 0, hi}, {0, 0, hi}, wall, TPOS_STATUS_STEP_AFTER));
  row->Add(Position({far, 0, 0}, {far, 0, hi}, {far, 0, hi}, wall));
  row->Add(Position({far + 1, 0, 0}, {far + 1, 0, hi}, {far + 1, 0, hi}, wall));
}

// ---- Records ------------------------------------------------------------------

TEST(TafScanRecords, ContactPointIsTheVertexAndTheScanPointHead) {
  SbuffPoint_t scan{};
  scan.mark = 77;
  ContactPoint_t c{};
  c.state = 5;
  c.x = 1;
  c.y = 2;
  c.z = 3;
  c.column = 11;
  c.row = 12;
  c.contactA = {4, 5, 6};
  c.contactB = {7, 8, 9};
  c.normalA = {0, 0, 1};
  c.normalB = {1, 0, 0};
  TafScanPointWrite(&c, &scan);
  EXPECT_EQ(scan.v.flags, 5);
  EXPECT_EQ(SbuffIx(&scan), 11);
  EXPECT_EQ(SbuffIy(&scan), 12);
  EXPECT_EQ(SbuffPos(&scan).z, 3.0);
  EXPECT_EQ(SbuffContact(&scan).y, 5.0);
  EXPECT_EQ(SbuffNormal(&scan).z, 1.0);
  EXPECT_EQ(scan.v.auxPoint1.x, 7.0);
  EXPECT_EQ(scan.v.auxDir1.x, 1.0);
  EXPECT_EQ(scan.mark, 77);  // the scan point's own tail stays
  ContactPoint_t back;
  TafScanPointRead(&scan, &back);
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
}

// ---- Detection on written rows ------------------------------------------------------

TEST(TafScanFindContacts, BallPairAcrossTheCrease) {
  Row row(TOOL_BALL);
  BallRow(&row, 0.005, 0.004);
  ASSERT_EQ(row.Find(), ERR_OK);
  const std::vector<ContactPoint_t> found = row.Contacts();
  ASSERT_EQ(found.size(), 1u);
  const ContactPoint_t& c = found[0];
  EXPECT_EQ(c.state, 0);
  EXPECT_NEAR(c.x, 0.0, 0.0021);
  EXPECT_NEAR(c.z, 3.0 / std::sqrt(0.5) - 3.0, 0.0021);
  EXPECT_LT(c.contactA.x, 0.0);  // A on the flank left of the crease, B right
  EXPECT_GT(c.contactB.x, 0.0);
  EXPECT_GT(c.normalA.x, 0.0);
  EXPECT_LT(c.normalB.x, 0.0);
}

TEST(TafScanFindContacts, BallPairNearIn3DButFarInXY) {
  const double J = 0.01;
  struct Case {
    int32_t before, after;
    size_t expected;
  } cases[] = {{TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_AFTER, 1},
               {TPOS_STATUS_STEP_AFTER, TPOS_STATUS_STEP_BEFORE, 1},
               {TPOS_STATUS_POINT, TPOS_STATUS_POINT, 0},
               {TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_POINT, 0}};
  for (const Case& k : cases) {
    Row row(TOOL_BALL);
    BallRow(&row, 0.005, 0.9 * J, k.before, k.after);
    ASSERT_EQ(row.Find(), ERR_OK);
    EXPECT_EQ(row.Contacts().size(), k.expected) << k.before << " " << k.after;
  }
  Row close(TOOL_BALL);
  BallRow(&close, 0.005, 0.7 * J, TPOS_STATUS_POINT, TPOS_STATUS_POINT);  // within 0.75 J in XY
  ASSERT_EQ(close.Find(), ERR_OK);
  EXPECT_EQ(close.Contacts().size(), 1u);
}

TEST(TafScanFindContacts, CornerKeepsInnerCornerAndDropsRidge) {
  for (int32_t kind : {TOOL_FLAT, TOOL_CRAD, TOOL_TAPER_FLAT, TOOL_TAPER_CRAD}) {
    Row valley(kind);
    BallRow(&valley, 0.005, 0.004);  // a V-shaped tool path with a contact jump at its bottom
    ASSERT_EQ(valley.Find(), ERR_OK);
    const std::vector<ContactPoint_t> kept = valley.Contacts();
    ASSERT_EQ(kept.size(), 1u) << kind;
    EXPECT_EQ(kept[0].state, 0);
    EXPECT_LT(kept[0].contactA.x, 0.0);
    EXPECT_GT(kept[0].contactB.x, 0.0);
    // The contacts carried to the middle position lie on the flanks under it.
    // The contacts carried to the middle position lie on the flanks under
    // it, within the step between the pair.
    EXPECT_NEAR(kept[0].contactA.z, -kept[0].contactA.x, 0.005);
    EXPECT_NEAR(kept[0].contactB.z, kept[0].contactB.x, 0.005);

    Row ridge(kind);  // the same row upside down: the path bends convexly
    for (int i = 0; i < ArrayCount(valley.positions.a); ++i) {
      TposResult_t p = *static_cast<const TposResult_t*>(ArrayAt(valley.positions.a, i));
      p.toolPosition.z = -p.toolPosition.z;
      p.contactPoint.z = -p.contactPoint.z;
      p.contactNormal.x = -p.contactNormal.x;
      ridge.Add(p);
    }
    ASSERT_EQ(ridge.Find(), ERR_OK);
    EXPECT_TRUE(ridge.Contacts().empty()) << kind;
  }
}

TEST(TafScanFindContacts, CornerAcrossAVerticalStep) {
  // Near the step the path rises steeply: a concave bend whatever its height.
  // Far from it both arms are level within the bend tolerance and only a
  // height step above the level step keeps the contact.
  const struct {
    double hi, far;
    size_t expected;
  } cases[] = {{0.5, 0.01, 1}, {0.0011, 0.01, 1}, {0.0011, 3000, 1}, {0.002, 3000, 1},
               {0.001, 3000, 0}, {0.0005, 3000, 0}, {-0.5, 0.01, 1} /* a step down: the wall seen from its foot */};
  for (const auto& k : cases) {
    for (int32_t kind : {TOOL_FLAT, TOOL_CRAD}) {
      Row row(kind);
      StepRow(&row, k.hi, k.far);
      ASSERT_EQ(row.Find(), ERR_OK);
      EXPECT_EQ(row.Contacts().size(), k.expected) << k.hi << " " << k.far << " kind " << kind;
    }
  }
}

TEST(TafScanFindContacts, ShortAndBrokenRows) {
  for (int32_t kind : std::initializer_list<int32_t>{TOOL_FLAT, TOOL_BALL, TOOL_CRAD, TOOL_TAPER_FLAT, TOOL_TAPER_BALL,
                                                       TOOL_TAPER_CRAD, 4, 8, 13}) {
    for (int n = 0; n <= 4; ++n) {
      Row row(kind);
      for (int i = 0; i < n; ++i) row.Add(BallInGroove(-0.01 + 0.005 * i, 3.0, i == 1 ? 2 : i == 2 ? 3 : 1));
      ASSERT_EQ(row.Find(), ERR_OK);
      // Four positions make the first window of every detector.
      const bool detects = kind != 4 && kind != 8 && kind != 13;
      EXPECT_EQ(row.Contacts().size(), n == 4 && detects ? 1u : 0u) << kind << " " << n;
    }
    // All invalid, every other one invalid, NaN coordinates, every position on the shank.
    for (int variant = 0; variant < 5; ++variant) {
      Row row(kind);
      BallRow(&row, 0.005, 0.004);
      for (int i = 0; i < ArrayCount(row.positions.a); ++i) {
        TposResult_t* p = static_cast<TposResult_t*>(ArrayAt(row.positions.a, i));
        if (variant == 0 || (variant == 1 && i % 2 == 1)) p->flags = 0;
        if (variant == 2) p->toolPosition.z = kNaN;
        if (variant == 3) p->contactNormal.x = kNaN;
        if (variant == 4) p->flags |= TPOS_F_SHANK;
      }
      ASSERT_EQ(row.Find(), ERR_OK);
      EXPECT_TRUE(row.Contacts().empty()) << kind << " variant " << variant;
    }
  }
}

TEST(TafScanFindContacts, MissingContextOrSetupAndLegacyRecordsKept) {
  Row row(TOOL_BALL);
  BallRow(&row, 0.005, 0.004);
  TafScanContext_t bare = row.context;
  bare.projection = nullptr;
  EXPECT_EQ(TafScanFindContacts(&bare, row.contacts.a), ERR_BAD_ARG);
  EXPECT_EQ(TafScanFindContactsBall(&bare, row.contacts.a), ERR_BAD_ARG);
  EXPECT_EQ(TafScanFindContactsCorner(&bare, row.contacts.a), ERR_BAD_ARG);
  EXPECT_EQ(TafScanFindContactsCornerChecked(&bare, row.contacts.a), ERR_BAD_ARG);
  EXPECT_EQ(TafScanFindContactsFlat(&bare, row.contacts.a), ERR_BAD_ARG);
  ProjContext_t noSetup{};
  bare.projection = &noSetup;
  EXPECT_EQ(TafScanFindContacts(&bare, row.contacts.a), ERR_BAD_ARG);
  EXPECT_EQ(TafScanFindContacts(nullptr, row.contacts.a), ERR_BAD_ARG);
  EXPECT_EQ(TafScanFindContacts(&row.context, nullptr), ERR_BAD_ARG);
  ArrayOwner small(sizeof(double));
  EXPECT_EQ(TafScanFindContacts(&row.context, small.a), ERR_BAD_ARG);
  EXPECT_EQ(ArrayCount(row.contacts.a), 0);

  // A record already in the array stays, whatever the row finds.
  ContactPoint_t earlier{};
  earlier.state = 0;
  earlier.x = 99;
  ASSERT_EQ(ArrayAdd(&earlier, row.contacts.a), ERR_OK);
  ASSERT_EQ(row.Find(), ERR_OK);
  std::vector<ContactPoint_t> found = row.Contacts();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].x, 99.0);
  row.context.angleLimit = 0.0;  // drops every new record
  ASSERT_EQ(row.Find(), ERR_OK);
  found = row.Contacts();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].x, 99.0);
}

TEST(TafScanFindContacts, LongerRecordsGetZeroedTails) {
  Row row(TOOL_BALL);
  BallRow(&row, 0.005, 0.004);
  ArrayOwner scan(sizeof(SbuffPoint_t));
  ASSERT_EQ(TafScanFindContacts(&row.context, scan.a), ERR_OK);
  ASSERT_EQ(ArrayCount(scan.a), 1);
  const SbuffPoint_t* p = static_cast<const SbuffPoint_t*>(ArrayAt(scan.a, 0));
  EXPECT_EQ(p->mark, 0);
  EXPECT_EQ(p->trace, nullptr);
  EXPECT_NEAR(p->v.x, 0.0, 0.0021);
}

TEST(TafScanFindContacts, AngleLimits) {
  // The ball's path bends by 90 degrees at the crease; the record sits on
  // the lower of the pair 0.002 beside it, where arms of 2 J enclose 99.3.
  const struct {
    double limit;
    size_t expected;
  } cases[] = {{180.0, 1}, {100.0, 1}, {98.0, 0}, {0.0, 0}, {kNaN, 1}};
  for (const auto& k : cases) {
    Row row(TOOL_BALL);
    row.context.angleLimit = k.limit;
    BallRow(&row, 0.005, 0.004);
    ASSERT_EQ(row.Find(), ERR_OK);
    EXPECT_EQ(row.Contacts().size(), k.expected) << k.limit;
  }
}

TEST(TafScanFindContacts, FirstAndLastSampleTogetherFindNothing) {
  for (int32_t kind : {TOOL_FLAT, TOOL_CRAD}) {
    Row row(kind);
    BallRow(&row, 0.005, 0.004);
    TposResult_t* last = static_cast<TposResult_t*>(ArrayAt(row.positions.a, ArrayCount(row.positions.a) - 1));
    last->pathPoint = static_cast<const TposResult_t*>(ArrayAt(row.positions.a, 0))->pathPoint;
    ASSERT_EQ(row.Find(), ERR_OK);
    EXPECT_TRUE(row.Contacts().empty());
  }
}

// ---- The filter and compaction ------------------------------------------------------

TEST(TafScanFilterContacts, StraightRunsAndShallowBends) {
  const double J = 0.01;
  // Tool points on a straight slope, then the same with a bend at index 5.
  auto slope = [](Row* row, double bendDeg) {
    const double a = bendDeg * M_PI / 180.0;
    for (int i = 0; i <= 10; ++i) {
      const double t = (i - 5) * 0.004;
      const Vec3_t tip = i <= 5 ? Vec3_t{t, 0, 0} : Vec3_t{t * std::cos(a), 0, t * std::sin(a)};
      row->Add(Position({tip.x, 0, 0}, tip, tip, {0, 0, 1}));
    }
  };
  struct Case {
    double bendDeg, dotAB, limit;
    bool kept;
  } cases[] = {
      {0, 0.95, 180, false},  // straight, normals nearly equal
      {0, 0.5, 180, true},    // straight, but the normals differ: a crease under a straight path
      {0, 0.5, 170, false},   // ... whose arms enclose 180 degrees
      {60, 0.95, 180, true},  // a sharp bend
      {60, 0.95, 119, false}, // arms enclosing 120 degrees
      {60, 0.95, 121, true},
  };
  for (const Case& k : cases) {
    Row row(TOOL_BALL);
    slope(&row, k.bendDeg);
    ContactPoint_t c{};
    c.state = 5;
    const TposResult_t* p = static_cast<const TposResult_t*>(ArrayAt(row.positions.a, 5));
    c.x = p->toolPosition.x;
    c.y = p->toolPosition.y;
    c.z = p->toolPosition.z;
    c.normalA = {0, 0, 1};
    c.normalB = {std::sqrt(1 - k.dotAB * k.dotAB), 0, k.dotAB};
    ASSERT_EQ(ArrayAdd(&c, row.contacts.a), ERR_OK);
    TafScanFilterContacts(J, k.limit, row.positions.a, row.contacts.a);
    ContactPoint_t out;
    TafScanPointRead(ArrayAt(row.contacts.a, 0), &out);
    EXPECT_EQ(out.state != -1, k.kept) << k.bendDeg << " " << k.dotAB << " " << k.limit;
  }
}

TEST(TafScanFilterContacts, ArmsStopAtTheRowEnds) {
  // A record at either end of a row of two positions: the walks stop at
  // index 0 and at the last index.
  Row row(TOOL_BALL);
  row.Add(Position({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 1}));
  row.Add(Position({0.001, 0, 0}, {0.001, 0, 0}, {0.001, 0, 0}, {1, 0, 0}));
  for (int s : {0, 1, 7, -3}) {
    ContactPoint_t c{};
    c.state = s;
    c.normalA = {0, 0, 1};
    c.normalB = {1, 0, 0};
    ASSERT_EQ(ArrayAdd(&c, row.contacts.a), ERR_OK);
  }
  TafScanFilterContacts(0.01, 90.0, row.positions.a, row.contacts.a);
  EXPECT_EQ(ArrayCount(row.contacts.a), 4);
}

TEST(TafScanCompactContacts, KeepsOrderAndClearsWhenAllDropped) {
  ArrayOwner contacts(sizeof(ContactPoint_t));
  for (int k = 0; k < 6; ++k) {
    ContactPoint_t c{};
    c.state = k % 2 == 0 ? -1 : k;
    c.x = k;
    ASSERT_EQ(ArrayAdd(&c, contacts.a), ERR_OK);
  }
  TafScanCompactContacts(contacts.a);
  ASSERT_EQ(ArrayCount(contacts.a), 3);
  for (int k = 0; k < 3; ++k) {
    ContactPoint_t c;
    TafScanPointRead(ArrayAt(contacts.a, k), &c);
    EXPECT_EQ(c.x, 2.0 * k + 1);
    EXPECT_EQ(c.state, 2 * k + 1);  // compaction alone keeps the states
  }
  for (int k = 0; k < 3; ++k) static_cast<ContactPoint_t*>(ArrayAt(contacts.a, k))->state = -1;
  TafScanCompactContacts(contacts.a);
  EXPECT_EQ(ArrayCount(contacts.a), 0);
}

TEST(TafScanDirections, FirstToolPointFarEnoughEachWay) {
  Row row(TOOL_FLAT);
  const double xs[] = {0.0, 0.5e-6, 1.0, 2.0, 2.0 + 0.2e-6};
  for (double x : xs) row.Add(Position({x, 0, 0}, {x, 0, 0}, {x, 0, 0}, {0, 0, 1}));
  Vec3_t d;
  double l = -1;
  const Vec3_t at{2.0, 0, 0};
  TafScanBackDirection(row.positions.a, &at, 4, &d, &l);
  EXPECT_DOUBLE_EQ(l, 1.0);
  EXPECT_DOUBLE_EQ(d.x, -1.0);
  TafScanForwardDirection(row.positions.a, &at, 3, &d, &l);
  EXPECT_NEAR(l, 0.2e-6, 1e-12);  // none far enough: the last measured
  TafScanForwardDirection(row.positions.a, &at, 5, &d, &l);
  EXPECT_EQ(l, 0.0);
  static_cast<TposResult_t*>(ArrayAt(row.positions.a, 2))->flags = 0;  // an invalid position is passed over
  TafScanBackDirection(row.positions.a, &at, 4, &d, &l);
  EXPECT_DOUBLE_EQ(l, 2.0 - 0.5e-6);
}

// ---- Chain-point operations ----------------------------------------------------------

ContactPoint_t Contact(Vec3_t tool, Vec3_t a, Vec3_t b) {
  ContactPoint_t c{};
  c.x = tool.x;
  c.y = tool.y;
  c.z = tool.z;
  c.contactA = a;
  c.contactB = b;
  c.normalA = {0.6, 0, 0.8};
  c.normalB = {-0.6, 0, 0.8};
  return c;
}

std::vector<ContactPoint_t> Points(const Ring_t* ring) {
  std::vector<ContactPoint_t> out;
  const RingNode_t* n = RingFirstNode(ring);
  if (n == nullptr) return out;
  do {
    ContactPoint_t c;
    TafScanPointRead(n->payload, &c);
    out.push_back(c);
    n = RingNodeNext(n);
  } while (n != RingFirstNode(ring));
  return out;
}

TEST(TafScanChain, EdgeCases) {
  // Appending a point mirrored against the chain's last swaps it; a dot
  // product of exactly 0 leaves it.
  const struct {
    Vec3_t a, b;
    bool swapped;
  } cases[] = {{{1, 0, 0}, {-1, 0, 0}, true}, {{0, 1, 0}, {0, -1, 0}, false}, {{-1, 0, 0}, {1, 0, 0}, false}};
  for (const auto& k : cases) {
    RingOwner line, chain;
    ASSERT_EQ(RingCreate(sizeof(SbuffPoint_t), &line.r), ERR_OK);
    ASSERT_EQ(RingCreate(sizeof(SbuffPoint_t), &chain.r), ERR_OK);
    SbuffPoint_t first{}, next{};
    ContactPoint_t c0 = Contact({0, 0, 0}, {-1, 0, 0}, {1, 0, 0});
    ContactPoint_t c1 = Contact({0, 1, 0}, k.a, k.b);
    TafScanPointWrite(&c0, &first);
    TafScanPointWrite(&c1, &next);
    ASSERT_EQ(RingAdd(chain.r, &first), ERR_OK);
    ASSERT_EQ(RingAdd(line.r, &next), ERR_OK);
    ASSERT_EQ(TafScanChainAppendPoint(nullptr, line.r, RingFirstNode(line.r), &chain.r), ERR_OK);
    const std::vector<ContactPoint_t> got = Points(chain.r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].contactA.x, k.swapped ? k.b.x : k.a.x);
    EXPECT_EQ(got[1].normalA.x, k.swapped ? -0.6 : 0.6);
    EXPECT_EQ(RingCount(line.r), 0);
  }
  // Joining a one-vertex first chain puts that vertex at the second's end.
  RingOwner first, second;
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &first.r), ERR_OK);
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &second.r), ERR_OK);
  const ContactPoint_t lone = Contact({5, 0, 0}, {4, 0, 0}, {6, 0, 0});
  ASSERT_EQ(RingAdd(first.r, &lone), ERR_OK);
  for (int k = 0; k < 3; ++k) {
    const ContactPoint_t c = Contact({double(k), 0, 0}, {double(k) - 1, 0, 0}, {double(k) + 1, 0, 0});
    ASSERT_EQ(RingAdd(second.r, &c), ERR_OK);
  }
  ASSERT_EQ(TafScanChainJoin(&first.r, &second.r), ERR_OK);
  EXPECT_EQ(first.r, nullptr);
  const std::vector<ContactPoint_t> joined = Points(second.r);
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[3].x, 5.0);
  // Runs from an all-invalid row: nothing appended.
  ArrayOwner positions(sizeof(TposResult_t));
  TposResult_t none;
  TposReset(&none);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(ArrayAdd(&none, positions.a), ERR_OK);
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TafScanRunsFromPositions(positions.a, &list), ERR_OK);
  EXPECT_EQ(list, nullptr);
  // Turn class at 2 degrees is 0 (tested beside its neighbours below); the
  // pair cost of coincident points is 0 with cost DBL_MAX (in the probe tests).
}

TEST(TafScanChain, AppendFromArenaAndHeapLines) {
  for (bool arena : {true, false}) {
    Arena_t* pool = arena ? ArenaCreate("test lines", 1 << 16, 1 << 16) : nullptr;
    Ring_t* line = nullptr;
    if (arena) {
      ASSERT_EQ(RingCreateInArena(sizeof(SbuffPoint_t), pool, &line), ERR_OK);
    } else {
      ASSERT_EQ(RingCreate(sizeof(SbuffPoint_t), &line), ERR_OK);
    }
    for (int k = 0; k < 3; ++k) {
      SbuffPoint_t p{};
      ContactPoint_t c = Contact({double(k), 0, 0}, {double(k), -1, 0}, {double(k), 1, 0});
      if (k == 1) TafScanSwapSides(&c);
      TafScanPointWrite(&c, &p);
      p.mark = 40 + k;
      ASSERT_EQ(RingAdd(line, &p), ERR_OK);
    }
    Ring_t* chain = nullptr;
    while (RingFirstNode(line) != nullptr)
      ASSERT_EQ(TafScanChainAppendPoint(nullptr, line, RingFirstNode(line), &chain), ERR_OK);
    EXPECT_EQ(RingCount(line), 0);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->arena, nullptr);  // a heap chain either way
    EXPECT_EQ(chain->payloadSize, static_cast<int32_t>(sizeof(SbuffPoint_t)));
    const std::vector<ContactPoint_t> got = Points(chain);
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(got[k].x, double(k));
      EXPECT_EQ(got[k].contactA.y, -1.0) << "the middle point was swapped back";
      EXPECT_EQ(static_cast<const SbuffPoint_t*>(RingNodeAt(chain, k)->payload)->mark, 40 + k);
    }
    if (arena) {
      RingDestroy(&chain);
      RingDestroy(&line);
      ArenaDestroy(&pool);
    } else {
      RingDestroy(&chain);
      RingDestroy(&line);
    }
  }
  RingOwner line;
  ASSERT_EQ(RingCreate(sizeof(double), &line.r), ERR_OK);
  double d = 1;
  ASSERT_EQ(RingAdd(line.r, &d), ERR_OK);
  Ring_t* chain = nullptr;
  EXPECT_EQ(TafScanChainAppendPoint(nullptr, line.r, RingFirstNode(line.r), &chain), ERR_BAD_ARG);
  EXPECT_EQ(chain, nullptr);
}

TEST(TafScanChain, JoinSwapsTheSecondWhenTheEndsFaceApart) {
  for (bool opposite : {true, false}) {
    RingOwner first, second;
    ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &first.r), ERR_OK);
    ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &second.r), ERR_OK);
    for (int k = 0; k < 2; ++k) {
      const ContactPoint_t c = Contact({10.0 + k, 0, 0}, {10.0 + k, -1, 0}, {10.0 + k, 1, 0});
      ASSERT_EQ(RingAdd(first.r, &c), ERR_OK);
      ContactPoint_t s = Contact({double(k), 0, 0}, {double(k), -1, 0}, {double(k), 1, 0});
      if (opposite) TafScanSwapSides(&s);
      ASSERT_EQ(RingAdd(second.r, &s), ERR_OK);
    }
    ASSERT_EQ(TafScanChainJoin(&first.r, &second.r), ERR_OK);
    const std::vector<ContactPoint_t> got = Points(second.r);
    ASSERT_EQ(got.size(), 4u);
    for (const ContactPoint_t& c : got) {
      EXPECT_EQ(c.contactA.y, -1.0);
      EXPECT_EQ(c.normalA.x, 0.6);  // the swapped second chain turned back
    }
    EXPECT_EQ(got[2].x, 10.0);
  }
  RingOwner empty, one;
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &empty.r), ERR_OK);
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &one.r), ERR_OK);
  const ContactPoint_t c{};
  ASSERT_EQ(RingAdd(one.r, &c), ERR_OK);
  Ring_t* missing = nullptr;
  EXPECT_EQ(TafScanChainJoin(&empty.r, &one.r), ERR_BAD_ARG);
  EXPECT_EQ(TafScanChainJoin(&one.r, &empty.r), ERR_BAD_ARG);
  EXPECT_EQ(TafScanChainJoin(&missing, &one.r), ERR_BAD_ARG);
  EXPECT_EQ(TafScanChainJoin(&one.r, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(RingCount(one.r), 1);
}

// ---- Edge handlers and small tests ------------------------------------------------------

TEST(TafScanLineContacts, ByStatusInBothOrders) {
  for (bool reversed : {false, true}) {
    Row row(TOOL_BALL);
    BallRow(&row, 0.005, 0.004, reversed ? TPOS_STATUS_STEP_AFTER : TPOS_STATUS_STEP_BEFORE,
            reversed ? TPOS_STATUS_STEP_BEFORE : TPOS_STATUS_STEP_AFTER);
    // A bracket with an invalid side adds nothing.
    TposResult_t lone = BallInGroove(0.2, 3.0, TPOS_STATUS_STEP_BEFORE);
    row.Add(lone);
    lone = BallInGroove(0.21, 3.0, TPOS_STATUS_STEP_AFTER);
    lone.flags = 0;
    row.Add(lone);
    RingOwner line;
    ASSERT_EQ(RingCreate(sizeof(SbuffPoint_t), &line.r), ERR_OK);
    ASSERT_EQ(TafScanLineContactsByStatus(7, 9, row.positions.a, nullptr, line.r), ERR_OK);
    const std::vector<ContactPoint_t> got = Points(line.r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].column, 7);
    EXPECT_EQ(got[0].row, 9);
    EXPECT_EQ(got[0].state, 0);
    EXPECT_GT(got[0].contactA.x, 0.0);  // A from the later position, B from the earlier
    EXPECT_LT(got[0].contactB.x, 0.0);
    EXPECT_NEAR(got[0].x, 0.0, 0.0021);
    EXPECT_EQ(static_cast<const SbuffPoint_t*>(RingFirstNode(line.r)->payload)->mark, 0);
  }
}

TEST(TafScanLineContacts, ByTurnAtTheToleranceAndBothWays) {
  ProjSetup_t setup{};
  setup.insideTol = 0.5;
  setup.outsideTol = 1.0;  // J = 0.75
  const struct {
    double s, p;  // heights of the outer points; Q and R lie at 0
    bool dirX, reversed;
    size_t expected;
  } cases[] = {{0.375, 0.375, true, false, 1},  {0.375, 0.375, true, true, 1},   {0.375, 0.37, true, false, 0},
               {0.375, 0.375, false, false, 1}, {0.375, 0.375, false, true, 1},  {0.375, 0.37, false, true, 0},
               {-0.5, -0.5, true, false, 0},    {-0.5, -0.5, false, true, 0},    {2.0, 0.0, true, true, 1}};
  for (const auto& k : cases) {
    // S, R, Q, P at -0.75, -0.25, 0.25, 0.75 along the run: u = -(s + p),
    // exactly -J at the first case.
    Row row(TOOL_BALL);
    const double t[] = {-0.75, -0.25, 0.25, 0.75};
    const double z[] = {k.s, 0, 0, k.p};
    for (int i = 0; i < 4; ++i) {
      const double a = k.reversed ? -t[i] : t[i];
      const Vec3_t at = k.dirX ? Vec3_t{a, 0.1 * a, z[i]} : Vec3_t{0.1 * a, a, z[i]};
      row.Add(Position({at.x, at.y, 0}, at, {at.x, at.y, z[i] - 1}, {0, 0, 1}));
    }
    RingOwner line;
    ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &line.r), ERR_OK);
    ASSERT_EQ(TafScanLineContactsByTurn(1, 2, row.positions.a, &setup, line.r), ERR_OK);
    const std::vector<ContactPoint_t> got = Points(line.r);
    ASSERT_EQ(got.size(), k.expected) << k.s << " " << k.p << " " << k.dirX << " " << k.reversed;
    if (!got.empty()) {
      EXPECT_EQ(got[0].contactA.z, k.s - 1);  // A from S, B from P
      EXPECT_EQ(got[0].contactB.z, k.p - 1);
      EXPECT_EQ(got[0].z, 0.0);
    }
  }
  // Q and R farther apart in XY than J: no turn is looked for.
  Row row(TOOL_BALL);
  const double t[] = {-2, -0.5, 0.5, 2};
  for (int i = 0; i < 4; ++i) {
    const double z = i == 0 || i == 3 ? 5 : 0;
    row.Add(Position({t[i], 0, 0}, {t[i], 0, z}, {t[i], 0, z}, {0, 0, 1}));
  }
  RingOwner line;
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &line.r), ERR_OK);
  ASSERT_EQ(TafScanLineContactsByTurn(1, 2, row.positions.a, &setup, line.r), ERR_OK);
  EXPECT_EQ(RingCount(line.r), 0);
}

TEST(TafScanRuns, OneChainPerRunOfUsablePositions) {
  Row row(TOOL_BALL);
  const bool usable[] = {true, true, false, false, true, false, true, true, true};
  for (int i = 0; i < 9; ++i) {
    TposResult_t p = Position({double(i), 0, 0}, {double(i), 0, 1}, {double(i), 0, 0}, {0, 0, 1});
    if (!usable[i]) p.flags = 0;
    if (i == 5) p.flags = TPOS_F_VALID, p.toolPosition.z = kNaN;
    row.Add(p);
  }
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TafScanRunsFromPositions(row.positions.a, &list), ERR_OK);
  std::vector<std::vector<double>> runs;
  if (list != nullptr) {
    const TraceListNode_t* n = list;
    do {
      runs.emplace_back();
      for (const ContactPoint_t& c : Points(n->trace)) {
        runs.back().push_back(c.x);
        EXPECT_EQ(c.contactB.x, 0.0);
        EXPECT_EQ(c.normalB.z, 0.0);
        EXPECT_EQ(c.normalA.z, 1.0);
        EXPECT_EQ(c.contactA.x, c.x);
      }
      n = TraceListNext(n);
    } while (n != list);
  }
  TraceFreeList(&list);
  const std::vector<std::vector<double>> expected{{0, 1}, {4}, {6, 7, 8}};
  EXPECT_EQ(runs, expected);
}

TEST(TafScanTurns, ContactTurnAndTurnClass) {
  auto at = [](double deg) { return Vec3_t{std::cos(deg * M_PI / 180), std::sin(deg * M_PI / 180), 0.5}; };
  const struct {
    double deg;
    int32_t expected;
  } turns[] = {{0, 0}, {9.4, 0}, {9.6, 1}, {90, 1}, {-90, 1}, {179.9, 1}, {180, 0}};
  for (const auto& k : turns) {
    ContactPoint_t v = Contact({0, 0, 0}, at(0), {0, 0, 0});
    ContactPoint_t w = Contact({5, 5, 1}, {5 + at(k.deg).x, 5 + at(k.deg).y, 1.5}, {5, 5, 1});
    int32_t out = -1;
    TafScanContactTurn(&v, &w, 1, 1, &out);
    EXPECT_EQ(out, k.expected) << k.deg;
    TafScanContactTurn(&v, &w, 0, 1, &out);  // contact B lies on the tool point: no direction
    EXPECT_EQ(out, 0);
    TafScanSwapSides(&v);
    TafScanSwapSides(&w);
    TafScanContactTurn(&v, &w, 0, 1, &out);
    EXPECT_EQ(out, k.expected) << k.deg;
    TafScanContactTurn(&v, &w, 0, 0, &out);
    EXPECT_EQ(out, 0);
  }
  const struct {
    double deg;
    int32_t expected;
  } classes[] = {{0, 0}, {1.99, 0}, {2.01, 1}, {90, 1}, {169.99, 1}, {170.01, 2}, {180, 2}};
  for (const auto& k : classes) {
    const Vec3_t p{1, 1, 0}, a{1 + 2 * std::cos(0.3), 1 + 2 * std::sin(0.3), 4};
    const double r = 0.3 + k.deg * M_PI / 180;
    const Vec3_t b{1 + 3 * std::cos(r), 1 + 3 * std::sin(r), -2};
    int32_t out = -1;
    TafScanTurnClass(&p, &a, &b, &out);
    EXPECT_EQ(out, k.expected) << k.deg;
  }
  const Vec3_t p{0, 0, 0}, a{1, 0, 0}, same{0, 0, 5};
  const Vec3_t two{std::cos(2 * M_PI / 180), std::sin(2 * M_PI / 180), 0};
  int32_t out = -1;
  TafScanTurnClass(&p, &a, &same, &out);  // an arm without length in XY
  EXPECT_EQ(out, 0);
  TafScanTurnClass(&p, &a, &two, &out);  // 2 degrees, to rounding, is not above 2
  EXPECT_EQ(out, std::atan2(two.y, two.x) * 180 / M_PI > 2.0 ? 1 : 0);
}

TEST(TafScanSmallTests, OffSegmentAndBreak) {
  const Vec3_t s{0, 0, 0}, e{10, 0, 0};
  const struct {
    Vec3_t tool;
    double d;
    int32_t expected;
  } cases[] = {{{5, 1, 0}, 0.9, 1}, {{5, 1, 0}, 1.1, 0}, {{-1, 0, 0}, 0.9, 1}, {{11, 0, 0.5}, 1.2, 0}};
  for (const auto& k : cases) {
    ContactPoint_t c = Contact(k.tool, {0, 0, 0}, {0, 0, 0});
    int32_t out = -1;
    ASSERT_EQ(TafScanPointOffSegment(k.d, &s, &e, &c, &out), ERR_OK);
    EXPECT_EQ(out, k.expected);
  }
  int32_t out = 0;
  EXPECT_EQ(TafScanPointOffSegment(1, &s, &e, nullptr, &out), ERR_BAD_ARG);
  const TposResult_t left = BallInGroove(-0.001, 3.0), right = BallInGroove(0.001, 3.0);
  EXPECT_EQ(TafScanPointsBreak(&left, &right), 1);
  const TposResult_t further = BallInGroove(0.002, 3.0);
  EXPECT_EQ(TafScanPointsBreak(&right, &further), 0);  // one flank
  TposResult_t invalid = right;
  invalid.flags = 0;
  EXPECT_EQ(TafScanPointsBreak(&left, &invalid), 0);
  invalid = right;
  invalid.contactNormal.z = kNaN;
  EXPECT_EQ(TafScanPointsBreak(&left, &invalid), 0);
}

// The property every chain operation relies on: however the points of a
// valley arrive (appended at the chain's end or inserted between its
// vertices, their sides in random order), consecutive vertices never face
// opposite ways, and so every vertex faces the side the first one faces.
// The valley winds in XY; each record's contact direction lies within 40
// degrees of the valley's across direction, one way or the other.
TEST(TafScanChain, SidesStayConsistentUnderRandomAppendsAndInserts) {
  std::mt19937 rng(165);
  std::uniform_real_distribution<double> along(0.0, 1000.0), turn(-40.0, 40.0);
  auto across = [](double x) {  // unit normal of y = 10 sin(x / 50)
    const double slope = 0.2 * std::cos(x / 50.0), l = std::sqrt(1 + slope * slope);
    return Vec3_t{-slope / l, 1 / l, 0};
  };
  auto record = [&](double x) {
    const double a = turn(rng) * M_PI / 180.0;
    const Vec3_t d = across(x);
    Vec3_t w{d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a), 0.3};
    if (rng() % 2 == 0) w = Vec3_t{-w.x, -w.y, w.z};
    const Vec3_t t{x, 10 * std::sin(x / 50.0), 0};
    return Contact(t, {t.x - w.x, t.y - w.y, t.z - w.z}, {t.x + w.x, t.y + w.y, t.z + w.z});
  };
  RingOwner chain, line;
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &chain.r), ERR_OK);
  ASSERT_EQ(RingCreate(sizeof(ContactPoint_t), &line.r), ERR_OK);
  const ContactPoint_t start = record(0.0);
  ASSERT_EQ(RingAdd(chain.r, &start), ERR_OK);
  int inserted = 0;
  for (int k = 0; k < 1000; ++k) {
    ContactPoint_t c = record(along(rng));
    RingNode_t* last = RingLastNode(chain.r);
    if (c.x > static_cast<const ContactPoint_t*>(last->payload)->x) {
      ASSERT_EQ(RingAdd(line.r, &c), ERR_OK);
      Ring_t* target = chain.r;
      ASSERT_EQ(TafScanChainAppendPoint(nullptr, line.r, RingFirstNode(line.r), &target), ERR_OK);
      ASSERT_EQ(target, chain.r);
      continue;
    }
    RingNode_t* at = RingFirstNode(chain.r);  // the last vertex before x
    while (RingNodeNext(at) != RingFirstNode(chain.r) && static_cast<const ContactPoint_t*>(RingNodeNext(at)->payload)->x < c.x)
      at = RingNodeNext(at);
    ContactPoint_t anchor;
    TafScanPointRead(at->payload, &anchor);
    const ContactPoint_t given = c;
    ASSERT_EQ(TafScanChainInsertPoint(nullptr, chain.r, &c, at), ERR_OK);
    EXPECT_TRUE(c.contactA.x == given.contactA.x || c.contactA.x == given.contactB.x);  // the record aligned in place
    ++inserted;
  }
  EXPECT_GT(inserted, 100);
  const std::vector<ContactPoint_t> got = Points(chain.r);
  ASSERT_EQ(got.size(), 1001u);
  auto dot = [](const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const double side = dot(TafScanContactDirection(&got[0]), across(got[0].x)) > 0 ? 1.0 : -1.0;
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_GT(side * dot(TafScanContactDirection(&got[k]), across(got[k].x)), 0.0) << k;
    if (k > 0) {
      EXPECT_LE(got[k - 1].x, got[k].x);
      EXPECT_GE(dot(TafScanContactDirection(&got[k - 1]), TafScanContactDirection(&got[k])), 0.0) << k;
    }
  }
}

}  // namespace
