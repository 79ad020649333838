// Limits and clearance of turning passes: the clearance of every mode on
// every side against hand-computed values, the named fields of the turning
// blocks over a byte image, the profile cut at a limit, the limit line and
// pass, the ends carried out to a height, the height under the tool and the
// pieces outside a region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "cls/MopRecord.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "turning/TurnStock.h"

namespace turn_stock_test {
namespace {

MopTurnParams_t ParamsOfSide(int32_t side) {
  MopTurnParams_t p{};
  p.side = side;
  return p;
}

void ExpectPoints(const Trace_t* t, const PointRun& expected) {
  const PointRun got = TracePoints(t);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-12) << i;
    EXPECT_NEAR(got[i].z, expected[i].z, 1e-12) << i;
  }
}

TEST(TurnClearance, EveryModeOnEverySideAsATable) {
  // The part's profile: box x 0..30, y 8..20, smallest radius 8. The stock
  // outline: box x -2..35, y 5..25, smallest radius 5. The stock's current
  // box: x -3..36, y 0..26.
  OwnedTraceList part, stock;
  AppendPolyline({{0, 8, 0}, {10, 8, 0}, {10, 12, 0}, {30, 12, 0}, {30, 20, 0}}, &part.l);
  AppendPolyline({{-2, 5, 0}, {35, 5, 0}, {35, 25, 0}, {-2, 25, 0}, {-2, 5, 0}}, &stock.l);
  Box_t box;
  BoxInitEmpty(&box);
  for (const Vec3_t& p : {Vec3_t{-3, 0, 0}, Vec3_t{36, 26, 0}}) BoxAddPoint(&p, &box);
  struct Row {
    int32_t side, mode;
    bool withBox, withStockList;
    double expected;
  };
  const Row rows[] = {
      // outside: the part's top 20, the stock box's 26, the stock list's 25
      {0, 0, false, false, 22}, {0, 0, true, false, 28}, {0, 0, true, true, 28},
      {0, 1, false, false, 21}, {0, 1, true, true, 21},
      {0, 2, false, false, 22}, {0, 2, false, true, 27}, {0, 2, true, true, 27},
      {0, 3, true, true, 7},
      // inside: the larger offset itself; the part's radius 8, the stock's 5
      {1, 0, false, false, 2}, {1, 0, true, true, 2},
      {1, 1, false, false, 7}, {1, 1, true, true, 7},
      {1, 2, false, false, 6}, {1, 2, true, true, 3},
      // the stock list without the stock box: its radius is not read, 0 - 2
      // is below the floor
      {1, 2, false, true, 0},
      {1, 3, false, false, 7},
      // face: the part's right end 30, the stock box's 36, the list's 35
      {2, 0, false, false, 32}, {2, 0, true, false, 38},
      {2, 1, false, false, 31}, {2, 1, true, true, 31},
      {2, 2, false, false, 32}, {2, 2, false, true, 37},
      {2, 3, false, false, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " mode " << r.mode << " box " << r.withBox << " list "
                                    << r.withStockList);
    MopTurnClearancePart_t records[3] = {};
    for (MopTurnClearancePart_t& c : records) {
      c.mode = r.mode;
      c.partOffset = 1;
      c.stockOffset = 2;
      c.absoluteZ = 7;
    }
    const MopTurnParams_t params = ParamsOfSide(r.side);
    double out = -1;
    ASSERT_EQ(TurnClearance(&params, nullptr, &records[0], &records[1], &records[2], r.withBox ? &box : nullptr,
                            part.l, r.withStockList ? stock.l : nullptr, nullptr, &out),
              ERR_OK);
    EXPECT_DOUBLE_EQ(out, r.expected);
  }
}

TEST(TurnClearance, FloorModesAndBadRecords) {
  OwnedTraceList part;
  AppendPolyline({{0, 8, 0}, {30, 8, 0}}, &part.l);
  MopTurnClearancePart_t record{};
  record.mode = 3;
  record.absoluteZ = -5;
  MopTurnParams_t params = ParamsOfSide(TURN_SIDE_OUTSIDE);
  double out = -1;
  ASSERT_EQ(TurnClearance(&params, nullptr, &record, &record, &record, nullptr, part.l, nullptr, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, 0.0);
  for (const int32_t mode : {-1, 4, 1000}) {
    record.mode = mode;
    out = -1;
    EXPECT_EQ(TurnClearance(&params, nullptr, &record, &record, &record, nullptr, part.l, nullptr, nullptr, &out),
              TURN_ERR_CLEARANCE_MODE)
        << mode;
    EXPECT_EQ(out, -1);
  }
  record.mode = 3;
  record.absoluteZ = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(TurnClearance(&params, nullptr, &record, &record, &record, nullptr, part.l, nullptr, nullptr, &out),
            ERR_BAD_ARG);
  record.absoluteZ = 4;
  // A null part list writes nothing; another side is refused.
  out = -1;
  EXPECT_EQ(TurnClearance(&params, nullptr, &record, &record, &record, nullptr, nullptr, nullptr, nullptr, &out),
            ERR_OK);
  EXPECT_EQ(out, -1);
  params.side = 3;
  EXPECT_EQ(TurnClearance(&params, nullptr, &record, &record, &record, nullptr, part.l, nullptr, nullptr, &out),
            ERR_BAD_ARG);
  // A part list whose first node has no trace.
  params.side = TURN_SIDE_INSIDE;
  Trace_t* held = part.l->trace;
  part.l->trace = nullptr;
  EXPECT_EQ(TurnClearance(&params, nullptr, &record, &record, &record, nullptr, part.l, nullptr, nullptr, &out),
            ERR_EMPTY);
  part.l->trace = held;
}

TEST(TurnParamsBlock, NamedFieldsReadTheBytesAtTheirOffsets) {
  // A byte image with every byte distinct, read through the block and
  // written back unchanged; each named field is the image's bytes at its
  // offset.
  unsigned char image[sizeof(MopTurnParams_t)];
  for (size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<unsigned char>(i * 7 + 3);
  MopTurnParams_t block;
  std::memcpy(&block, image, sizeof image);
  auto at = [&](size_t offset, auto field) {
    decltype(field) v;
    std::memcpy(&v, image + offset, sizeof v);
    return v;
  };
  EXPECT_EQ(block.side, at(332, int32_t{}));
  EXPECT_EQ(block.limitMode, at(340, int32_t{}));
  EXPECT_EQ(std::memcmp(&block.limitValue, image + 344, 8), 0);
  EXPECT_EQ(block.limitCurveMode, at(352, int32_t{}));
  EXPECT_EQ(std::memcmp(&block.limitInset, image + 360, 8), 0);
  EXPECT_EQ(block.stepCount, at(372, int32_t{}));
  EXPECT_EQ(block.lineModeA, at(388, int32_t{}));
  EXPECT_EQ(block.grooveCount, at(404, int32_t{}));
  EXPECT_EQ(block.infeedType, at(444, int32_t{}));
  EXPECT_EQ(std::memcmp(&block.pullOut, image + 480, 8), 0);
  // Setting the named fields leaves every other byte as it was.
  block.side = 2;
  block.limitValue = 12.5;
  block.pullOut = -1.25;
  unsigned char back[sizeof(MopTurnParams_t)];
  std::memcpy(back, &block, sizeof back);
  for (size_t i = 0; i < sizeof back; ++i) {
    const bool named = (i >= 332 && i < 336) || (i >= 344 && i < 352) || (i >= 480 && i < 488);
    if (!named) {
      EXPECT_EQ(back[i], image[i]) << i;
    }
  }
  // The clearance parts share the milling clearance's first offsets.
  unsigned char part[sizeof(MopTurnClearancePart_t)];
  for (size_t i = 0; i < sizeof part; ++i) part[i] = static_cast<unsigned char>(i + 1);
  MopTurnClearancePart_t c;
  std::memcpy(&c, part, sizeof part);
  EXPECT_EQ(std::memcmp(&c.mode, part + 4, 4), 0);
  EXPECT_EQ(std::memcmp(&c.partOffset, part + 24, 8), 0);
  EXPECT_EQ(std::memcmp(&c.stockOffset, part + 32, 8), 0);
  EXPECT_EQ(std::memcmp(&c.absoluteZ, part + 16, 8), 0);
}

TEST(TurnCutAtLimit, KeepsTheWorkingSideOrFailsLeavingTheProfile) {
  struct Row {
    int32_t side;
    double limit;
    PointRun kept;
  };
  // A step up: (0,10) (10,10) (10,20) (20,20).
  const PointRun step = {{0, 10, 0}, {10, 10, 0}, {10, 20, 0}, {20, 20, 0}};
  const Row rows[] = {
      {TURN_SIDE_OUTSIDE, 15, {{0, 10, 0}, {10, 10, 0}, {10, 15, 0}}},
      {TURN_SIDE_INSIDE, 15, {{10, 15, 0}, {10, 20, 0}, {20, 20, 0}}},
      {TURN_SIDE_FACE, 5, {{0, 10, 0}, {5, 10, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.side);
    Trace_t* profile = PolylineTrace(step);
    ASSERT_EQ(TurnCutAtLimit(r.side, r.limit, &profile), ERR_OK);
    ExpectPoints(profile, r.kept);
    RingDestroy(&profile);
  }
  // At or beyond the box's edge.
  TraceOwner p(PolylineTrace(step));
  EXPECT_EQ(TurnCutAtLimit(TURN_SIDE_OUTSIDE, 10, &p.trace), ERR_OUTSIDE_BOX);
  EXPECT_EQ(TurnCutAtLimit(TURN_SIDE_INSIDE, 20, &p.trace), ERR_OUTSIDE_BOX);
  EXPECT_EQ(TurnCutAtLimit(TURN_SIDE_FACE, 0, &p.trace), ERR_OUTSIDE_BOX);
  EXPECT_EQ(TurnCutAtLimit(TURN_SIDE_OUTSIDE, std::numeric_limits<double>::quiet_NaN(), &p.trace), ERR_OUTSIDE_BOX);
  EXPECT_EQ(TurnCutAtLimit(3, 15, &p.trace), ERR_OUTSIDE_BOX);
  ExpectPoints(p.trace, step);
  // Nothing on the working side (the limit line, drawn from the face, never
  // reaches a profile left of it): the profile stays as it was.
  const PointRun left = {{-20, 10, 0}, {-10, 20, 0}};
  TraceOwner q(PolylineTrace(left));
  EXPECT_EQ(TurnCutAtLimit(TURN_SIDE_OUTSIDE, 12, &q.trace), TURN_ERR_NOTHING);
  ExpectPoints(q.trace, left);
}

TEST(TurnLimitLine, TheCurveOrALineAcrossTheBox) {
  TraceOwner reference(PolylineTrace({{0, 5, 0}, {20, 5, 0}, {20, 15, 0}}));
  TraceOwner curve(PolylineTrace({{1, 2, 0}, {3, 4, 0}, {5, 1, 0}}));
  struct Row {
    int32_t side, curveMode;
    PointRun expected;
  };
  const Row rows[] = {
      {TURN_SIDE_OUTSIDE, 1, {{1, 2, 0}, {3, 4, 0}, {5, 1, 0}}},
      {TURN_SIDE_FACE, 1, {{1, 2, 0}, {3, 4, 0}, {5, 1, 0}}},
      {TURN_SIDE_OUTSIDE, 0, {{0, 13, 0}, {20, 13, 0}}},
      {TURN_SIDE_INSIDE, 0, {{0, 7, 0}, {20, 7, 0}}},
      {TURN_SIDE_FACE, 0, {{18, 5, 0}, {18, 15, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " curve mode " << r.curveMode);
    MopTurnParams_t params = ParamsOfSide(r.side);
    params.limitCurveMode = r.curveMode;
    params.limitInset = 2;
    TraceOwner out;
    ASSERT_EQ(TurnLimitLine(nullptr, &params, curve.trace, reference.trace, &out.trace), ERR_OK);
    ASSERT_NE(out.trace, nullptr);
    ExpectPoints(out.trace, r.expected);
  }
  MopTurnParams_t params = ParamsOfSide(5);
  TraceOwner out;
  ASSERT_EQ(TurnLimitLine(nullptr, &params, curve.trace, reference.trace, &out.trace), ERR_OK);
  EXPECT_EQ(out.trace, nullptr);
  params.side = TURN_SIDE_OUTSIDE;
  ASSERT_EQ(TurnLimitLine(nullptr, &params, nullptr, reference.trace, &out.trace), ERR_OK);
  EXPECT_EQ(out.trace, nullptr);
}

TEST(TurnLimitPass, OneLineBetweenTheEndsOrNone) {
  TurnSize size;
  size.noseRadius = 0.5;
  const TToolPtr tool = MakeTurn(size);
  TraceOwner profile(PolylineTrace({{2, 10, 0}, {12, 10, 0}, {12, 15, 0}, {20, 15, 0}}));
  struct Row {
    int32_t side;
    double limit;
    PointRun expected;
  };
  const Row rows[] = {
      // The limit above the box: it holds; below the top: the box's top.
      {TURN_SIDE_OUTSIDE, 18, {{2, 18.5, 0}, {20, 18.5, 0}}},
      {TURN_SIDE_OUTSIDE, 12, {{2, 15.5, 0}, {20, 15.5, 0}}},
      {TURN_SIDE_INSIDE, 4, {{2, 3.5, 0}, {20, 3.5, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "side " << r.side << " limit " << r.limit);
    MopTurnParams_t params = ParamsOfSide(r.side);
    params.limitValue = r.limit;
    TraceOwner out;
    ASSERT_EQ(TurnLimitPass(&params, tool.get(), profile.trace, &out.trace), ERR_OK);
    const PointRun got = TracePoints(out.trace);
    ASSERT_GE(got.size(), 2u);
    // Either way along the line.
    const bool forward = got.front().x < got.back().x;
    EXPECT_NEAR(forward ? got.front().x : got.back().x, r.expected.front().x, 1e-9);
    EXPECT_NEAR(forward ? got.back().x : got.front().x, r.expected.back().x, 1e-9);
    for (const Vec3_t& p : got) EXPECT_NEAR(p.y, r.expected.front().y, 1e-12);
  }
  // The face: a line across y from the limit's x.
  MopTurnParams_t face = ParamsOfSide(TURN_SIDE_FACE);
  face.limitValue = 25;
  TraceOwner down(PolylineTrace({{20, 15, 0}, {20, 2, 0}}));
  TraceOwner out;
  ASSERT_EQ(TurnLimitPass(&face, tool.get(), down.trace, &out.trace), ERR_OK);
  for (const Vec3_t& p : TracePoints(out.trace)) EXPECT_NEAR(p.x, 25.5, 1e-12);
  // Ends at one x leave no piece; a missing profile is no pass.
  TraceOwner upright(PolylineTrace({{5, 10, 0}, {5, 15, 0}}));
  MopTurnParams_t params = ParamsOfSide(TURN_SIDE_OUTSIDE);
  EXPECT_EQ(TurnLimitPass(&params, tool.get(), upright.trace, &out.trace), TURN_ERR_NOTHING);
  EXPECT_EQ(TurnLimitPass(&params, tool.get(), nullptr, &out.trace), TURN_ERR_NOTHING);
}

TEST(TurnExtendToHeight, EndsCarriedOutOnEverySideKeepingTheirZ) {
  const PointRun profile = {{0, 10, 1}, {10, 12, 1}, {20, 8, 2}};
  TraceOwner p(PolylineTrace(profile));
  Box_t box;
  TraceBox(p.trace, &box);
  struct Row {
    int32_t side;
    PointRun open, closed;
  };
  const Row rows[] = {
      {TURN_SIDE_OUTSIDE,
       {{0, 14, 1}, {0, 10, 1}, {10, 12, 1}, {20, 8, 2}, {20, 14, 2}},
       {{0, 10, 1}, {10, 12, 1}, {20, 8, 2}, {20, 14, 2}, {0, 14, 1}, {0, 10, 1}}},
      {TURN_SIDE_INSIDE,
       {{0, -2, 1}, {0, 10, 1}, {10, 12, 1}, {20, 8, 2}, {20, -2, 2}},
       {{0, 10, 1}, {10, 12, 1}, {20, 8, 2}, {20, -2, 2}, {0, -2, 1}, {0, 10, 1}}},
      {TURN_SIDE_FACE,
       {{22, 10, 1}, {0, 10, 1}, {10, 12, 1}, {20, 8, 2}, {22, 8, 2}},
       {{0, 10, 1}, {10, 12, 1}, {20, 8, 2}, {22, 8, 2}, {22, 10, 1}, {0, 10, 1}}},
      {7, profile, {{0, 10, 1}, {10, 12, 1}, {20, 8, 2}, {0, 10, 1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.side);
    TraceOwner open, closed;
    ASSERT_EQ(TurnExtendToHeight(r.side, 1.0, p.trace, &box, &open.trace), ERR_OK);
    ExpectPoints(open.trace, r.open);
    ASSERT_EQ(TurnCloseToHeight(r.side, 1.0, p.trace, &box, &closed.trace), ERR_OK);
    ExpectPoints(closed.trace, r.closed);
    EXPECT_NE(TraceIsClosedXY(closed.trace), 0);
  }
  ExpectPoints(p.trace, profile);
  TraceOwner loop(PolylineTrace({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}));
  TraceOwner out;
  EXPECT_EQ(TurnExtendToHeight(TURN_SIDE_OUTSIDE, 1.0, loop.trace, &box, &out.trace), ERR_BAD_ARG);
  EXPECT_EQ(TurnCloseToHeight(TURN_SIDE_OUTSIDE, 1.0, loop.trace, &box, &out.trace), ERR_BAD_ARG);
  EXPECT_EQ(TurnExtendToHeight(TURN_SIDE_OUTSIDE, 1.0, nullptr, &box, &out.trace), ERR_BAD_ARG);
  EXPECT_EQ(out.trace, nullptr);
}

TEST(TurnHeightUnderTool, HighestCrossingUnderTheFootprint) {
  TurnSize size;
  size.insertLength = 8;
  const TToolPtr tool = MakeTurn(size);
  // A step from radius 10 up to 15 at x = 10, and an overhang whose
  // vertical line at x = 7 crosses the profile three times.
  TraceOwner step(PolylineTrace({{0, 10, 0}, {10, 10, 0}, {10, 15, 0}, {20, 15, 0}, {20, 0, 0}}));
  TraceOwner overhang(PolylineTrace({{0, 10, 0}, {10, 10, 0}, {10, 20, 0}, {5, 20, 0}, {5, 25, 0}, {15, 25, 0}}));
  struct Row {
    const Trace_t* profile;
    double x, expected;
  };
  const Row rows[] = {
      {step.trace, -30, 0},  // left of the profile
      {step.trace, 2, 10},   // lines at 2, 4, 6 over the low diameter
      {step.trace, 7, 15},   // the line at 11 under the step
      {step.trace, 12, 15},
      {overhang.trace, 5.5, 25},  // at 5.5, 7.5, 9.5: 10, 20 and 25 each
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    double out = -1;
    ASSERT_EQ(TurnHeightUnderTool(tool.get(), r.profile, r.x, &out), ERR_OK);
    EXPECT_NEAR(out, r.expected, 1e-12);
  }
  double out = -1;
  EXPECT_EQ(TurnHeightUnderTool(tool.get(), nullptr, 0, &out), ERR_BAD_ARG);
}

TEST(TurnTraceOutside, PiecesOutsideTheRegionOrTheWholeTrace) {
  TraceOwner square(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  // Across the square: the two ends outside it are kept.
  TraceOwner across(PolylineTrace({{-5, 5, 0}, {15, 5, 0}}));
  OwnedTraceList out;
  ASSERT_EQ(TurnTraceOutside(square.trace, across.trace, &out.l), ERR_OK);
  const std::vector<PointRun> pieces = ListPoints(out.l);
  ASSERT_EQ(pieces.size(), 2u);
  double length = 0;
  for (const PointRun& piece : pieces) {
    for (const Vec3_t& p : piece) EXPECT_TRUE(p.x <= 1e-9 || p.x >= 10 - 1e-9) << p.x;
    length += std::fabs(piece.back().x - piece.front().x);
  }
  EXPECT_NEAR(length, 10, 1e-9);
  // Apart from the square: a copy of the whole trace.
  TraceOwner apart(PolylineTrace({{20, 0, 0}, {30, 5, 0}}));
  ASSERT_EQ(TurnTraceOutside(square.trace, apart.trace, &out.l), ERR_OK);
  ASSERT_EQ(ListPoints(out.l).size(), 1u);
  EXPECT_EQ(ListPoints(out.l)[0].size(), 2u);
  // Inside it: nothing.
  TraceOwner inside(PolylineTrace({{2, 2, 0}, {8, 8, 0}}));
  ASSERT_EQ(TurnTraceOutside(square.trace, inside.trace, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
  ASSERT_EQ(TurnTraceOutside(nullptr, inside.trace, &out.l), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

}  // namespace
}  // namespace turn_stock_test
