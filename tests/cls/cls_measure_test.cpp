/*
 * Checks the measuring functions of a CL document: bounding boxes, point walks, the ratio to the
 * last move, machining time and the status code of a record. The fixture creates an empty document
 * for each test and zeroes a feed table. Helpers append moves, feed statements and paint records
 * in program order, and that order matters, since a feed or marker acts on the moves after it.
 * Time then wraps the feed table in a temporary operation and runs the measurement. Expected
 * values are worked out by hand from round lengths and feeds.
 */
#include "cls/ClsMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "tests/support/cls_records.h"

namespace {

Vec3_t P(double x, double y, double z) { return Vec3_t{x, y, z}; }

// Operation types of two classes.
constexpr int32_t kMillingType = 1;
constexpr int32_t kTurningType = 404;

class ClsMeasure : public ::testing::Test {
 protected:
  // The feed table has no initialiser of its own, so it is zeroed here; a test then sets just the
  // feeds it relies on and the others count as zero.
  void SetUp() override {
    ASSERT_EQ(ClsCreate(&doc_), 0);
    std::memset(&feeds_, 0, sizeof feeds_);
  }
  void TearDown() override { ClsDestroy(&doc_); }
  // A failed ASSERT in this helper leaves the helper and not the test, so the test goes on and may
  // report follow-up failures.
  void Goto(double x, double y, double z) {
    const Vec3_t p = P(x, y, z);
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc_), 0);
  }
  void Circle(double cx, double cy, double cz, double radius) {
    const Vec3_t c = P(cx, cy, cz), axis = P(0, 0, 1);
    ASSERT_EQ(ClsAddCircleCentre(&c, &axis, radius, doc_, nullptr), 0);
  }
  void Fedrat(const char16_t* unit, double value) { ASSERT_EQ(ClsAddFedrat(unit, value, doc_), 0); }
  // Builds the record by hand and appends it. The length plus one copies the terminator too, so
  // the word and its terminator must fit into the payload's field.
  void Paint(const char16_t* word, int32_t value) {
    CLSToolOp_t* r = nullptr;
    ASSERT_EQ(ClsNewRecord(CLS_REC_PAINT, doc_, &r), 0);
    ClsPaint_t* paint = static_cast<ClsPaint_t*>(r->payload);
    std::memcpy(paint->word, word, (std::char_traits<char16_t>::length(word) + 1) * sizeof(char16_t));
    paint->value = value;
    ASSERT_EQ(ClsAppendRecord(doc_, r), 0);
  }
  // The operation is made anew for each call but points at feeds_, so a test may change a feed and
  // measure the same moves again. The start value -1 is no possible time, which exposes an output
  // left unwritten.
  double Time(int32_t metric, int32_t type = kMillingType) {
    Mop_t mop{};
    mop.type = type;
    mop.feeds = &feeds_;
    double t = -1;
    EXPECT_EQ(ClsMachiningTime(metric, &mop, doc_, &t), 0);
    return t;
  }
  ClsDocument_t* doc_ = nullptr;
  ToolFeedsSpeeds_t feeds_;
};

// The minimum starts at the largest double and the maximum at its negative, so the first point
// taken in replaces both. A missing document is no error here and gives the same inverted box.
TEST_F(ClsMeasure, EmptyDocumentLeavesTheBoxInverted) {
  double box[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ClsBox(0, doc_, box), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(box[i], 1.7976931348623157e308);
    EXPECT_EQ(box[i + 3], -1.7976931348623157e308);
  }
  double other[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ClsBox(1, nullptr, other), 0);
  EXPECT_EQ(other[0], kClsBoxEmpty);
}

// The box holds the three minima first, then the three maxima: x runs from -4 to 2, y from -1 to
// 7, z from 0 to 5.
TEST_F(ClsMeasure, BoxOfLinearMoves) {
  Goto(1, 2, 3);
  Goto(-4, 7, 0);
  Goto(2, -1, 5);
  double box[6];
  ASSERT_EQ(ClsBox(0, doc_, box), 0);
  const double expected[6] = {-4, -1, 0, 2, 7, 5};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expected[i]) << i;
}

// The right edge is exactly 10 because the GOTO ends lie there. The other three extremes come from
// samples, which need not hit the outermost point of the circle, hence a band between 9 and 10.
TEST_F(ClsMeasure, FullCircleWidensTheBoxByItsSamplePointsOnly) {
  Goto(10, 0, 0);
  Circle(0, 0, 0, 10);
  Goto(10, 0, 0);
  double box[6];
  ASSERT_EQ(ClsBox(0, doc_, box), 0);
  // Sample points lie on the circle: never beyond it, and spread round it.
  EXPECT_GE(box[0], -10 - 1e-9);
  EXPECT_LT(box[0], -9);
  EXPECT_GE(box[1], -10 - 1e-9);
  EXPECT_LT(box[1], -9);
  EXPECT_LE(box[4], 10 + 1e-9);
  EXPECT_GT(box[4], 9);
  EXPECT_EQ(box[3], 10);
  EXPECT_EQ(box[2], 0);
  EXPECT_EQ(box[5], 0);
}

// The rows of the matrix are the document's axes in world coordinates, so local (1, 0, 0) turns
// into (0, 1, 0) and the origin lifts it to (0, 1, 10). The box in a given frame starts from the
// local points again: 1 + 5 = 6, where a shift on top of the world position would give 5.
TEST_F(ClsMeasure, BoxInTheDocumentsOwnFrame) {
  Goto(1, 0, 0);
  doc_->origin = P(0, 0, 10);
  doc_->axes = Mat3_t{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  double local[6], world[6];
  ASSERT_EQ(ClsBox(0, doc_, local), 0);
  ASSERT_EQ(ClsBox(1, doc_, world), 0);
  EXPECT_EQ(local[0], 1);
  EXPECT_EQ(local[2], 0);
  EXPECT_NEAR(world[0], 0, 1e-15);
  EXPECT_NEAR(world[1], 1, 1e-15);
  EXPECT_NEAR(world[2], 10, 1e-15);
  const CvFrame_t shift{P(5, 0, 0), Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  double shifted[6];
  ASSERT_EQ(ClsBoxInFrame(doc_, &shift, shifted), 0);
  EXPECT_EQ(shifted[0], 6);
}

// The test sets no axes, and the world frame then falls back to the identity matrix. The point (1,
// 2, 3) therefore just moves by the origin to (11, 2, 3).
TEST_F(ClsMeasure, DocumentWithoutAxesMapsToWorldByItsOriginOnly) {
  Goto(1, 2, 3);
  doc_->origin = P(10, 0, 0);
  double world[6];
  ASSERT_EQ(ClsBox(1, doc_, world), 0);
  EXPECT_EQ(world[0], 11);
  EXPECT_EQ(world[1], 2);
  EXPECT_EQ(world[5], 3);
  const CvFrame_t f = ClsWorldFrame(doc_);
  EXPECT_EQ(f.axes.m[0], 1);
  EXPECT_EQ(f.axes.m[4], 1);
  EXPECT_EQ(f.axes.m[8], 1);
  EXPECT_EQ(f.axes.m[1], 0);
}

void SumAndHeight(const Vec3_t* p, double* u, double* v) {
  *u = p->x + p->y;
  *v = p->z;
}

// In world coordinates the points are (1, 2, 103) and (4, -6, 99), which the callback maps to the
// pairs (3, 103) and (-2, 99). The ranges are widened from the values passed in and not reset, so
// the caller must start them sensibly.
TEST_F(ClsMeasure, WalkWorldPointsWidensBothRanges) {
  Goto(1, 2, 3);
  Goto(4, -6, -1);
  doc_->origin = P(0, 0, 100);
  doc_->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  double min1 = 0, min2 = 0, max1 = 0, max2 = 0;
  ASSERT_EQ(ClsWalkWorldPoints(doc_, SumAndHeight, &min1, &min2, &max1, &max2), 0);
  EXPECT_EQ(min1, -2);
  EXPECT_EQ(max1, 3);
  EXPECT_EQ(min2, 0);  // the caller's start value stays below every height
  EXPECT_EQ(max2, 103);
}

// The point lies 5 from the last move, so 10 / 5 = 2. The fallback 7 comes back when there is no
// document or no move, and also when the dividend (1e-7) or the distance (5e-7) is close to zero.
TEST_F(ClsMeasure, RatioToLastMove) {
  const Vec3_t q = P(3, 4, 0);
  EXPECT_EQ(ClsRatioToLastMove(nullptr, &q, 10, 7), 7);
  EXPECT_EQ(ClsRatioToLastMove(doc_, &q, 10, 7), 7);  // no linear move
  Goto(0, 0, 0);
  EXPECT_DOUBLE_EQ(ClsRatioToLastMove(doc_, &q, 10, 7), 2);
  EXPECT_EQ(ClsRatioToLastMove(doc_, &q, 1e-7, 7), 7);
  const Vec3_t near = P(0, 0, 5e-7);
  EXPECT_EQ(ClsRatioToLastMove(doc_, &near, 10, 7), 7);
}

TEST_F(ClsMeasure, MachiningTimeOfAMetricFedrat) {
  Goto(0, 0, 0);
  Fedrat(u"MMPM", 1000);
  Goto(100, 0, 0);
  EXPECT_DOUBLE_EQ(Time(1), 0.1);
  // An inch document takes the same feed as 1000 / 25.4 inch per minute.
  EXPECT_DOUBLE_EQ(Time(0), 100 / (1000 / 25.4));
}

// 1000 inches per minute are 25400 mm per minute, so the same 100 units take about 0.0039 minutes
// in a metric document and 0.1 in an inch one.
TEST_F(ClsMeasure, MachiningTimeOfAnInchFedratInAMetricDocument) {
  Goto(0, 0, 0);
  Fedrat(u"IPM", 1000);
  Goto(100, 0, 0);
  EXPECT_DOUBLE_EQ(Time(1), 100 / (1000 * 25.4));
  EXPECT_DOUBLE_EQ(Time(0), 0.1);
}

// The three moves take 100 / 2540, 100 / 1000 and 100 / 500 minutes. Were the last feed read as
// inches again, its share would be 100 / 12700 and not 0.2.
TEST_F(ClsMeasure, FedratWithoutAUnitKeepsTheUnitBeforeIt) {
  Goto(0, 0, 0);
  Fedrat(u"", 100);  // inch before the first unit
  Goto(100, 0, 0);
  Fedrat(u"MMPM", 1000);
  Goto(200, 0, 0);
  Fedrat(u"", 500);  // still metric
  Goto(300, 0, 0);
  EXPECT_DOUBLE_EQ(Time(1), 100 / (100 * 25.4) + 0.1 + 0.2);
}

// A move at feed zero is left out of the sum, which keeps a division by zero from making the time
// infinite. This holds for the operation's feed as for a feed statement.
TEST_F(ClsMeasure, ZeroFeedAddsNothing) {
  feeds_.cutFeed = 0;
  Goto(0, 0, 0);
  Goto(100, 0, 0);
  EXPECT_EQ(Time(1), 0);
  Fedrat(u"MMPM", 0);
  Goto(200, 0, 0);
  EXPECT_EQ(Time(1), 0);
}

// A marker sets the feed for the moves after it until the next marker. The retract covers 50
// units, from -10 to 40, at feed 50, and the sum is 1 + 1 + 0.1 + 1 + 1.
TEST_F(ClsMeasure, MarkersSelectTheFeedOfTheirMoveKind) {
  feeds_.cutFeed = 100;
  feeds_.plungeFeed = 10;
  feeds_.transferFeed = 1000;
  feeds_.retractFeed = 50;
  Goto(0, 0, 0);
  Goto(100, 0, 0);  // cut feed at the start: 1
  ASSERT_EQ(ClsAddMarker(CLS_MK_PLUNGE, doc_), 0);
  Goto(100, 0, -10);  // 1
  ASSERT_EQ(ClsAddMarker(CLS_MK_TRANSFER, doc_), 0);
  Goto(100, 100, -10);  // 0.1
  ASSERT_EQ(ClsAddMarker(CLS_MK_RETRACT, doc_), 0);
  Goto(100, 100, 40);  // 1
  ASSERT_EQ(ClsAddMarker(CLS_MK_ZLEVEL, doc_), 0);
  Goto(200, 100, 40);  // a marker without a kind: cut feed, 1
  EXPECT_DOUBLE_EQ(Time(1), 4.1);
}

// The three moves of 400 take 2 + 2 + 1 minutes. With rapid transfer the two transfer moves run at
// the highest feed, 400, instead of 200, which gives 1 + 1 + 1.
TEST_F(ClsMeasure, ColorPaintSelectsAFeedAndRapidTransferTheHighest) {
  feeds_.cutFeed = 100;
  feeds_.transferFeed = 200;
  feeds_.retractFeed = 400;
  Goto(0, 0, 0);
  Paint(u"COLOR", 4);  // transfer
  Goto(400, 0, 0);
  Paint(u"OTHER", 7);  // changes nothing
  Goto(800, 0, 0);
  Paint(u"COLOR", 7);  // retract
  Goto(1200, 0, 0);
  EXPECT_DOUBLE_EQ(Time(1), 5);
  feeds_.rapidTransfer = 1;
  EXPECT_DOUBLE_EQ(Time(1), 3);
}

// The sign of the spindle speed gives no negative time: 0.2 per revolution times 500 is 100 per
// minute. A milling operation ignores the setting, and a speed of zero leaves the feed unscaled,
// so both take 100 / 0.2 = 500.
TEST_F(ClsMeasure, TurningFeedsPerRevolutionScaleBySpindleSpeed) {
  feeds_.cutFeed = 0.2;
  feeds_.spindleSpeed = -500;
  feeds_.feedPerRevolution = 1;
  Goto(0, 0, 0);
  Goto(100, 0, 0);
  EXPECT_DOUBLE_EQ(Time(1, kTurningType), 1);
  EXPECT_DOUBLE_EQ(Time(1, kMillingType), 500);
  feeds_.spindleSpeed = 0;
  EXPECT_DOUBLE_EQ(Time(1, kTurningType), 500);
}

// At feed 1 the time equals the length travelled, so the bounds can be stated as lengths: between
// about 31.10 and 31.42.
TEST_F(ClsMeasure, ArcsCountByTheirSampledLength) {
  feeds_.cutFeed = 1;
  Goto(10, 0, 0);
  Circle(0, 0, 0, 10);
  Goto(-10, 0, 0);
  const double t = Time(1);
  // The half circle's polyline: a little shorter than pi r, never longer.
  EXPECT_LE(t, kPi * 10);
  EXPECT_GT(t, kPi * 10 * 0.99);
}

// Each of the three inputs is missing once while the others are present. The last call shows that
// an empty document is valid.
TEST_F(ClsMeasure, MachiningTimeNeedsAnOperationWithFeedsAndADocument) {
  Mop_t mop{};
  mop.type = kMillingType;
  double t = 0;
  EXPECT_EQ(ClsMachiningTime(1, &mop, doc_, &t), ERR_BAD_ARG);
  mop.feeds = &feeds_;
  EXPECT_EQ(ClsMachiningTime(1, nullptr, doc_, &t), ERR_BAD_ARG);
  EXPECT_EQ(ClsMachiningTime(1, &mop, nullptr, &t), ERR_BAD_ARG);
  EXPECT_EQ(ClsMachiningTime(1, &mop, doc_, &t), 0);
}

// One row of the table; none is the expected return value, true when the record yields no code.
struct BitCodeCase {
  int32_t type;
  int32_t status;
  int32_t flags;
  bool none;
};

class ClsRecordBitCodeTable : public ClsMeasure, public ::testing::WithParamInterface<BitCodeCase> {};

// A status counts as a code when exactly one bit is set and that bit is at most 256: 3 has two
// bits, 512 is too high, and 0 and -1 fail as well. CLS_FLAG_NO_STATUS suppresses even a valid
// bit. Without a code the output keeps its start value -1.
TEST_P(ClsRecordBitCodeTable, SingleBitsOnly) {
  const BitCodeCase c = GetParam();
  CLSToolOp_t* r = nullptr;
  ASSERT_EQ(ClsNewRecord(c.type, doc_, &r), 0);
  ASSERT_EQ(ClsAppendRecord(doc_, r), 0);
  r->flags = c.flags;
  // The payload's type depends on the record type, so the status has to be written through the
  // matching struct.
  switch (c.type) {
    case CLS_REC_GOTO: static_cast<ClsGoto_t*>(r->payload)->status = c.status; break;
    case CLS_REC_GOTO_AXIS: static_cast<ClsGotoAxis_t*>(r->payload)->status = c.status; break;
    case CLS_REC_CIRCLE: static_cast<ClsCircle_t*>(r->payload)->status = c.status; break;
    case CLS_REC_CYCLE: static_cast<ClsCycle_t*>(r->payload)->status = c.status; break;
    case CLS_REC_ROTAXIS: static_cast<ClsRotAxis_t*>(r->payload)->status = c.status; break;
    default: break;
  }
  int32_t code = -1;
  EXPECT_EQ(ClsRecordBitCode(r, &code), c.none);
  EXPECT_EQ(code, c.none ? -1 : c.status);
}

INSTANTIATE_TEST_SUITE_P(Codes, ClsRecordBitCodeTable,
                         ::testing::Values(BitCodeCase{CLS_REC_COMMAND, 0, 0, true},
                                           BitCodeCase{CLS_REC_GOTO, 3, 0, true},
                                           BitCodeCase{CLS_REC_GOTO, 256, 0, false},
                                           BitCodeCase{CLS_REC_GOTO, 512, 0, true},
                                           BitCodeCase{CLS_REC_GOTO, 0, 0, true},
                                           BitCodeCase{CLS_REC_GOTO, 1, CLS_FLAG_NO_STATUS, true},
                                           BitCodeCase{CLS_REC_GOTO_AXIS, 8, 0, false},
                                           BitCodeCase{CLS_REC_CIRCLE, 16, 0, false},
                                           BitCodeCase{CLS_REC_CYCLE, 128, 0, false},
                                           BitCodeCase{CLS_REC_ROTAXIS, 2, 0, false},
                                           BitCodeCase{CLS_REC_GOTO, -1, 0, true}));

TEST(ClsRecordBitCodeNull, NoRecordHoldsNoCode) {
  int32_t code = -1;
  EXPECT_TRUE(ClsRecordBitCode(nullptr, &code));
  EXPECT_EQ(code, -1);
}

}  // namespace
