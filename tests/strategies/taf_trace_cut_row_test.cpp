// Cutting a valley pass from a row of projected tool positions, and the
// small operations of the valley passes that need no part: the middle-pass
// decision, densifying a contact chain and thinning regular passes. Rows
// are written by hand (query point, tool point, contact flag), so every
// expected pass point follows from the row's own numbers.
#include "strategies/TAFTraceValley.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/array.h"
#include "base/geomath.h"
#include "position/Tpos.h"
#include "strategies/TAFScan.h"
#include "tests/support/contact_chains.h"
#include "tests/support/position_owners.h"
#include "trace/traceHandle.h"

namespace {

constexpr double kT = 0.01;  // the cut tolerance t

struct RowRecord {
  double x, y, z;
  bool valid;
};

ResultArrayPtr MakeRow(const std::vector<RowRecord>& records) {
  Array_t* a = nullptr;
  EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 16, 16, &a), ERR_OK);
  for (const RowRecord& r : records) {
    TposResult_t p{};
    p.pathPoint = Vec3_t{r.x, r.y, 0};
    p.toolPosition = Vec3_t{r.x, r.y, r.valid ? r.z : -1e300};
    p.flags = r.valid ? static_cast<uint32_t>(TPOS_F_VALID) : 0u;
    EXPECT_EQ(ArrayAdd(&p, a), ERR_OK);
  }
  return ResultArrayPtr(a);
}

TposResult_t RowAt(const Array_t* row, int i) { return *static_cast<const TposResult_t*>(ArrayAt(row, i)); }

std::vector<Vec3_t> Points(const Trace_t* t) {
  std::vector<Vec3_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    EXPECT_EQ(TraceNodeVertex(n)->flags, 0);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

using CutFn = ErrorKind (*)(double, const double*, const double*, Array_t*, Trace_t**);

std::vector<Vec3_t> Cut(CutFn cut, const Vec3_t& a, const Vec3_t& b, Array_t* row, ErrorKind expect = ERR_OK) {
  const double ta[3] = {a.x, a.y, a.z}, tb[3] = {b.x, b.y, b.z};
  Trace_t* pass = nullptr;
  EXPECT_EQ(cut(kT, ta, tb, row, &pass), expect);
  TraceOwner owner(pass);
  return Points(pass);
}

void ExpectPoint(const Vec3_t& got, const Vec3_t& want, const char* what) {
  EXPECT_LT(geo::Dist(got, want), 1e-9) << what << ": got " << got.x << " " << got.y << " " << got.z << ", want "
                                        << want.x << " " << want.y << " " << want.z;
}

// ---- Gap filling -------------------------------------------------------------------------

TEST(TafTraceCutRow, GapsAreFilledAtTheLowerNeighbourHeight) {
  struct Case {
    const char* name;
    std::vector<RowRecord> row;
    std::vector<double> filled;  // heights after the cut, every record then valid
  };
  const Case cases[] = {
      {"all valid: unchanged", {{0, 0, 1, true}, {1, 0, 2, true}, {2, 0, 1.5, true}}, {1, 2, 1.5}},
      {"gap between 5 and 3", {{0, 0, 5, true}, {1, 0, 0, false}, {2, 0, 3, true}}, {5, 3, 3}},
      {"gap between 3 and 5: the rest of the row at 3",
       {{0, 0, 3, true}, {1, 0, 0, false}, {2, 0, 5, true}, {3, 0, 4, true}},
       {3, 3, 3, 3}},
      {"higher, then lower after the gap",
       {{0, 0, 5, true}, {1, 0, 0, false}, {2, 0, 7, true}, {3, 0, 3, true}},
       {5, 3, 3, 3}},
      {"only later records valid", {{0, 0, 0, false}, {1, 0, 0, false}, {2, 0, 4, true}, {3, 0, 6, true}}, {4, 4, 4, 6}},
      {"gap at the end", {{0, 0, 2, true}, {1, 0, 1, true}, {2, 0, 0, false}}, {2, 1, 1}},
  };
  for (const CutFn cut : {TafTraceCutRow, TafTraceCutRowAlt}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ResultArrayPtr row = MakeRow(c.row);
      const double last = static_cast<double>(c.row.size()) - 1;
      const std::vector<Vec3_t> pass = Cut(cut, {0, 0, c.filled.front()}, {last, 0, c.filled.back()}, row.get());
      EXPECT_FALSE(pass.empty());
      for (size_t i = 0; i < c.row.size(); ++i) {
        const TposResult_t r = RowAt(row.get(), static_cast<int>(i));
        EXPECT_TRUE(TposIsValid(&r)) << i;
        EXPECT_EQ(r.toolPosition.z, c.filled[i]) << i;
        EXPECT_EQ(r.toolPosition.x, c.row[i].x) << i;
      }
      // The pass runs along the filled row.
      for (const Vec3_t& p : pass) EXPECT_LT(p.z, 1e30);
    }
  }
}

TEST(TafTraceCutRow, RowsWithoutHeightsGiveNoPassOrFail) {
  for (const CutFn cut : {TafTraceCutRow, TafTraceCutRowAlt}) {
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    Trace_t* pass = reinterpret_cast<Trace_t*>(&pass);
    // A null row: no pass, no failure.
    EXPECT_EQ(cut(kT, a, b, nullptr, &pass), ERR_OK);
    EXPECT_EQ(pass, nullptr);
    ResultArrayPtr empty = MakeRow({});
    EXPECT_EQ(cut(kT, a, b, empty.get(), &pass), ERR_BAD_ARG);
    EXPECT_EQ(pass, nullptr);
    ResultArrayPtr one = MakeRow({{0, 0, 0, false}});
    EXPECT_EQ(cut(kT, a, b, one.get(), &pass), ERR_BAD_ARG);
    EXPECT_EQ(pass, nullptr);
    // Several records, none with contact: no pass at all rather than one at
    // the height that stands for no contact; the row is left as it was.
    ResultArrayPtr none = MakeRow({{0, 0, 0, false}, {0.5, 0, 0, false}, {1, 0, 0, false}});
    EXPECT_EQ(cut(kT, a, b, none.get(), &pass), ERR_OK);
    EXPECT_EQ(pass, nullptr);
    for (int i = 0; i < 3; ++i) {
      const TposResult_t r = RowAt(none.get(), i);
      EXPECT_FALSE(TposIsValid(&r));
    }
    // Tips and tolerances that are not numbers.
    ResultArrayPtr row = MakeRow({{0, 0, 0, true}, {1, 0, 0, true}});
    const double bad[3] = {NAN, 0, 0};
    EXPECT_EQ(cut(kT, bad, b, row.get(), &pass), ERR_BAD_ARG);
    EXPECT_EQ(cut(kT, a, bad, row.get(), &pass), ERR_BAD_ARG);
    EXPECT_EQ(cut(NAN, a, b, row.get(), &pass), ERR_BAD_ARG);
    EXPECT_EQ(cut(kT, nullptr, b, row.get(), &pass), ERR_BAD_ARG);
    EXPECT_EQ(pass, nullptr);
  }
}

// ---- Snapping the tips ------------------------------------------------------------------

// A valley row: z = |x| every t from x = -3 to 3, the tips over x = -2 and
// x = 2 at 2 + d.
ResultArrayPtr ValleyRow() {
  std::vector<RowRecord> r;
  for (int i = 0; i <= 600; ++i) {
    const double x = -3 + i * kT;
    r.push_back({x, 0, std::fabs(x), true});
  }
  return MakeRow(r);
}

TEST(TafTraceCutRow, TipsAreSnappedOrAddedByTheirHeightAboveTheRow) {
  struct Ends {
    std::vector<Vec3_t> first;  // the pass's first points, in order
    std::vector<Vec3_t> last;   // its last points, in order
  };
  struct Case {
    double d;  // tip height above the row at the tip, in t
    Ends main, alt;
  };
  auto tipA = [](double d) { return Vec3_t{-2, 0, 2 + d * kT}; };
  auto tipB = [](double d) { return Vec3_t{2, 0, 2 + d * kT}; };
  const Vec3_t onA{-2, 0, 2}, onB{2, 0, 2};
  const Case cases[] = {
      // Within 0.1 t: the row point takes the tip's height (both variants).
      {0.05, {{tipA(0.05)}, {tipB(0.05)}}, {{tipA(0.05)}, {onB}}},
      // Between 0.1 t and 2 t: the tip is added; the other variant takes
      // the height up to 0.5 t.
      {0.3, {{tipA(0.3), onA}, {onB, tipB(0.3)}}, {{tipA(0.3)}, {onB}}},
      // Above t the other variant looks for the row at the tip's height.
      {1.5, {{tipA(1.5), onA}, {onB, tipB(1.5)}}, {{{-2.015, 0, 2.015}}, {onB}}},
      // Above 2 t: the row point at the tip's height, 0.03 from the tip.
      {3, {{{-2.03, 0, 2.03}}, {{2.03, 0, 2.03}}}, {{{-2.03, 0, 2.03}}, {onB}}},
      // Nothing at the tip's height within 5 t: the tip is added.
      {10, {{tipA(10), onA}, {onB, tipB(10)}}, {{tipA(10), onA}, {onB}}},
      // The row above the tip: the main variant takes the row at the tip's
      // height however far; the other adds the tip.
      {-10, {{{-1.9, 0, 1.9}}, {{1.9, 0, 1.9}}}, {{tipA(-10), onA}, {onB}}},
  };
  for (const Case& c : cases) {
    for (const bool alt : {false, true}) {
      SCOPED_TRACE(testing::Message() << "d " << c.d << (alt ? " alt" : " main"));
      ResultArrayPtr row = ValleyRow();
      const std::vector<Vec3_t> pass = Cut(alt ? TafTraceCutRowAlt : TafTraceCutRow, tipA(c.d), tipB(c.d), row.get());
      const Ends& e = alt ? c.alt : c.main;
      ASSERT_GT(pass.size(), e.first.size() + e.last.size());
      for (size_t i = 0; i < e.first.size(); ++i) ExpectPoint(pass[i], e.first[i], "start");
      for (size_t i = 0; i < e.last.size(); ++i)
        ExpectPoint(pass[pass.size() - e.last.size() + i], e.last[i], "end");
      // Between the ends the pass is the row: every point on z = |x|.
      for (size_t i = e.first.size(); i + e.last.size() < pass.size(); ++i)
        EXPECT_NEAR(pass[i].z, std::fabs(pass[i].x), 1e-12) << i;
      // And it runs through the bottom.
      double low = DBL_MAX;
      for (const Vec3_t& p : pass) low = std::fmin(low, p.z);
      EXPECT_LT(low, 1e-12);
    }
  }
}

TEST(TafTraceCutRow, TipsTheRowNeverReachesStartOrEndAtItsEnds) {
  // A row over x in [-1, 1]; the tips lie beyond it, near its heights or far above.
  ResultArrayPtr row = MakeRow({{-1, 0, 1, true}, {0, 0, 0, true}, {1, 0, 1, true}});
  for (const CutFn cut : {TafTraceCutRow, TafTraceCutRowAlt}) {
    const std::vector<Vec3_t> near = Cut(cut, {-2, 0, 1 + 0.5 * kT}, {2, 0, 1 + kT}, row.get());
    ASSERT_EQ(near.size(), 5u);
    ExpectPoint(near.front(), {-2, 0, 1 + 0.5 * kT}, "tip A added");
    ExpectPoint(near[1], {-1, 0, 1}, "first record");
    ExpectPoint(near.back(), {2, 0, 1 + kT}, "tip B added");
    const std::vector<Vec3_t> far = Cut(cut, {-2, 0, 5}, {2, 0, 5}, row.get());
    ASSERT_EQ(far.size(), 3u);
    ExpectPoint(far.front(), {-1, 0, 1}, "starts at the first record");
    ExpectPoint(far.back(), {1, 0, 1}, "ends at the last record");
  }
}

TEST(TafTraceCutRow, PointsTurningBackAtTheEndsAreDropped) {
  // The row steps back behind tip A before it goes on; and forward past tip
  // B before it comes back to it.
  ResultArrayPtr row =
      MakeRow({{0, 0, 0, true}, {-0.2, 0, 0, true}, {1, 0, 0, true}, {2.3, 0, 0, true}, {2, 0, 0, true}});
  const std::vector<Vec3_t> pass = Cut(TafTraceCutRow, {0, 0, 0}, {2, 0, 0}, row.get());
  ASSERT_EQ(pass.size(), 3u);
  ExpectPoint(pass[0], {0, 0, 0}, "start");
  ExpectPoint(pass[1], {1, 0, 0}, "behind the start dropped");
  ExpectPoint(pass[2], {2, 0, 0}, "past the end dropped");
}

TEST(TafTraceCutRow, TipsOverOnePointGiveAVerticalPass) {
  // Both tips over the bottom of the valley row (a vertical wall): the pass
  // runs from the row up to the higher tip.
  ResultArrayPtr row = ValleyRow();
  const std::vector<Vec3_t> pass = Cut(TafTraceCutRow, {0, 0, 0}, {0, 0, 1}, row.get());
  ASSERT_EQ(pass.size(), 2u);
  ExpectPoint(pass[0], {0, 0, 0}, "on the row");
  ExpectPoint(pass[1], {0, 0, 1}, "the upper tip");
}

// ---- Middle passes, densifying, thinning -------------------------------------------------------

Trace_t* Line(const std::vector<Vec3_t>& points) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& p : points) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

int Need(const Trace_t* a, const Trace_t* b, double maxStep, double radius = 1.0) {
  double la = -1, loa = -1, ha = -1, lb = -1, lob = -1, hb = -1;
  int32_t need = -1;
  EXPECT_EQ(TafTraceNeedMiddlePass(kT, maxStep, radius, a, &la, &loa, &ha, b, &lb, &lob, &hb, &need), ERR_OK);
  return need;
}

TEST(TafTraceNeedMiddlePass, EachConditionAlone) {
  // The first pass runs across x at y 0; the second one starts 1 away, its
  // end gap 1.1 (start and end gaps differ by more than 8 t).
  TraceOwner first(Line({{-1, 0, 0}, {1, 0, 0}}));
  struct Case {
    const char* name;
    std::vector<Vec3_t> second;
    int needWithStep, needWithoutStep;  // maxStep 0.1, maxStep 0
  };
  const double l = std::sqrt(3.0) - 1;  // a second pass as long as the first, end gap 2
  const Case cases[] = {
      {"parallel, equal, level", {{-1, 1, 0}, {1, 1, 0}}, 0, 0},
      {"end gap differs by less than 8 t: never", {{-1, 1, 5}, {1, 1.07, -5}}, 0, 0},
      {"3D gaps differ by more than radius / 4", {{-1, 1, 0}, {l, 2, 0}}, 1, 1},
      {"highest points differ", {{-1, 1, 0}, {0, 1.05, 0.3}, {1, 1.1, 0}}, 1, 1},
      {"highest points differ a little: only without a step", {{-1, 1, 0}, {0, 1.05, 1e-3}, {1, 1.1, 0}}, 0, 1},
      {"lowest points differ", {{-1, 1, 0}, {0, 1.05, -0.1}, {1, 1.1, 0}}, 1, 1},
      {"lowest points differ a little: only without a step", {{-1, 1, 0}, {0, 1.05, -1e-3}, {1, 1.1, 0}}, 0, 1},
      {"lengths differ by more than radius / 10", {{-1, 1, 0}, {0, 1.8, 0}, {1, 1.1, 0}}, 1, 1},
      {"lengths differ by less than radius / 10", {{-1, 1, 0}, {0, 1.3, 0}, {1, 1.1, 0}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceOwner second(Line(c.second));
    EXPECT_EQ(Need(first.trace, second.trace, 0.1), c.needWithStep);
    EXPECT_EQ(Need(first.trace, second.trace, 0.0), c.needWithoutStep);
  }
  EXPECT_EQ(Need(first.trace, nullptr, 0.1), 0);
}

TEST(TafTraceNeedMiddlePass, MeasuresComeFromTheCaches) {
  TraceOwner first(Line({{-1, 0, 0}, {1, 0, 0}})), second(Line({{-1, 1, 0}, {1, 1.1, 0}}));
  // Computed and written back where they were missing.
  double la = -1, loa = -1, ha = -1, lb = -1, lob = -1, hb = -1;
  int32_t need = -1;
  EXPECT_EQ(TafTraceNeedMiddlePass(kT, 0.1, 1.0, first.trace, &la, &loa, &ha, second.trace, &lb, &lob, &hb, &need),
            ERR_OK);
  EXPECT_EQ(need, 0);
  EXPECT_NEAR(la, 2.0, 1e-12);
  EXPECT_NEAR(lb, std::sqrt(4.01), 1e-12);
  EXPECT_EQ(ha, 0.0);
  EXPECT_EQ(hb, 0.0);
  // A length given is used as it is.
  la = 5.0;
  EXPECT_EQ(TafTraceNeedMiddlePass(kT, 0.1, 1.0, first.trace, &la, &loa, &ha, second.trace, &lb, &lob, &hb, &need),
            ERR_OK);
  EXPECT_EQ(need, 1);
}

std::vector<ContactPoint_t> FanChain(const std::vector<double>& bx) {
  std::vector<ContactPoint_t> c;
  for (size_t i = 0; i < bx.size(); ++i)
    c.push_back(chains::Point({0, static_cast<double>(i), 0}, {0, static_cast<double>(i), 1}, {bx[i], 1, 1}));
  return c;
}

TEST(TafTraceDensifyChain, InterpolatesWhereAContactMovesFartherThanTheSpacing) {
  struct Case {
    double spacing;
    std::vector<double> bx;  // contact B's x at each vertex (contact A moves 1 each step)
    int count;
  };
  const Case cases[] = {
      {2.0, {0, 0.25, 1.0}, 3},     // nothing moves farther than 2
      {1.0, {0, 0.25, 1.0}, 3},     // A moves exactly the spacing
      {0.5, {0, 0.25, 1.0}, 3 + 2 * 2},  // A: 1 / 0.5 -> 2 parts more per step
      {0.1, {0, 0.25, 4.0}, 3 + 10 + 37},  // A: 10 per step; B: 3.75 / 0.1 -> 38 parts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spacing " << c.spacing);
    const std::vector<ContactPoint_t> source = FanChain(c.bx);
    Trace_t* chain = chains::Make(source);
    ASSERT_EQ(TafTraceDensifyChain(nullptr, c.spacing, &chain), ERR_OK);
    TraceOwner owner(chain);
    const std::vector<ContactPoint_t> out = chains::Read(chain);
    ASSERT_EQ(static_cast<int>(out.size()), c.count);
    // The source vertices are there whole, in order; the new ones lie on
    // the straight lines between them with nothing but positions set.
    size_t k = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (k < source.size() && std::memcmp(&out[i], &source[k], sizeof(ContactPoint_t)) == 0) {
        ++k;
        continue;
      }
      ASSERT_GT(k, 0u);
      const ContactPoint_t& a = source[k - 1];
      EXPECT_GT(out[i].y, a.y);
      EXPECT_NEAR(out[i].contactA.y, out[i].y, 1e-12);
      EXPECT_NEAR(out[i].contactB.x, a.contactB.x + (out[i].y - a.y) * (source[k].contactB.x - a.contactB.x), 1e-12);
      EXPECT_LE(geo::DistXY(out[i].contactB, out[i - 1].contactB), c.spacing + 1e-12);
      EXPECT_EQ(out[i].state, 0);
      EXPECT_EQ(out[i].normalA.z, 0.0);
    }
    EXPECT_EQ(k, source.size());
  }
  // Refused: no spacing, and one that would ask for millions of points.
  for (const double spacing : {0.0, -1.0, std::nan(""), 1e-12, 1e-8}) {
    Trace_t* chain = chains::Make(FanChain({0, 0.5, 1}));
    Trace_t* const before = chain;
    EXPECT_EQ(TafTraceDensifyChain(nullptr, spacing, &chain), ERR_BAD_ARG) << spacing;
    EXPECT_EQ(chain, before);
    EXPECT_EQ(RingCount(chain), 3);
    RingDestroy(&chain);
  }
  Trace_t* none = nullptr;
  EXPECT_EQ(TafTraceDensifyChain(nullptr, 1.0, &none), ERR_OK);
}

struct Groups {
  TraceListListNode_t* groups = nullptr;
  ~Groups() { TraceListListFree(&groups); }
};

// Passes of length 2.2 across x at the given y in order, the one at index
// skewed ending that much farther along y.
TraceListListNode_t* Group(const std::vector<double>& ys, int skewed = -1, double skew = 0.0) {
  TraceListNode_t* list = nullptr;
  for (size_t i = 0; i < ys.size(); ++i) {
    const double y = ys[i], e = static_cast<int>(i) == skewed ? skew : 0.0;
    EXPECT_EQ(TraceListAppend(Line({{-1.1, y, 0}, {1.1, y + e, 0}}), &list), ERR_OK);
  }
  TraceListListNode_t* g = nullptr;
  EXPECT_EQ(TraceListGroupAppend(&list, &g), ERR_OK);
  return g;
}

std::vector<double> GroupYs(const TraceListListNode_t* g) {
  std::vector<double> ys;
  for (Trace_t* t : chains::Traces(g->traces)) ys.push_back(TraceFirstVertex(t)->y);
  return ys;
}

TEST(TafTraceThinPasses, DropsRegularPassesUntilTheGapExceedsAPassLength) {
  struct Case {
    const char* name;
    std::vector<double> ys, kept;
    int skewed;
  };
  const Case cases[] = {
      {"four passes: never thinned", {0, 0.5, 1.0, 1.5}, {0, 0.5, 1.0, 1.5}, -1},
      {"ten regular passes", {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5}, {0, 0.5, 3, 4, 4.5}, -1},
      // Start and end gaps differ by 0.1 on both sides of the skewed pass.
      {"a skewed pass and the one after it are kept", {0, 0.5, 1, 1.5, 2, 2.5, 3}, {0, 0.5, 1, 1.5, 2.5, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Groups g;
    g.groups = Group(c.ys, c.skewed, 0.1);
    EXPECT_EQ(TafTraceThinPasses(kT, g.groups), ERR_OK);
    EXPECT_EQ(GroupYs(g.groups), c.kept);
  }
  EXPECT_EQ(TafTraceThinPasses(kT, nullptr), ERR_OK);
}

}  // namespace
