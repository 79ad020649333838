// Z-level contours written as toolpath: over a buffer of ball tool heights
// on a hemisphere, every level's contour read back from the CL document lies
// on the circle where the tool's tip height equals the level.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

#include "base/bslist.h"
#include "buffers/GbuffFill.h"
#include "cls/CLS.h"
#include "regions/TAH.h"
#include "tests/support/tool_height_part.h"
#include "trace/tracenest.h"

namespace {

constexpr double kRs = 5, kR = 1, kStep = 0.1;

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;
struct DocDeleter {
  void operator()(ClsDocument_t* d) const { ClsDestroy(&d); }
};
using DocPtr = std::unique_ptr<ClsDocument_t, DocDeleter>;

// The tip height of a ball of radius R over a sphere of radius Rs equals z
// at this XY distance from the centre.
double ContourRadius(double z) { return std::sqrt((kRs + kR) * (kRs + kR) - (z + kR) * (z + kR)); }

struct Dome {
  meshtest::GeomPtr geom = toolpart::HemisphereCap(kRs, 48);
  SetupPtr setup;
  toolpart::GbuffPtr gb = toolpart::NewBuffer();
  DocPtr doc;
  Dome() {
    ProjSetup_t* raw = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.005, 0.005, 0.0, toolpart::Ball(2 * kR).release(),
                              geom.get(), &raw),
              ERR_OK);
    setup.reset(raw);
    const GbuffRange_t rect{-7, 7, -7, 7, 0, 0};
    EXPECT_EQ(GbuffSetupForPart(GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS, setup->grid, setup->tool, &rect, -100,
                                kStep, 0.002, nullptr, gb.get()),
              ERR_OK);
    ClsDocument_t* d = nullptr;
    EXPECT_EQ(ClsCreate(&d), ERR_OK);
    doc.reset(d);
  }
};

struct Levels {
  TahLevel_t* list = nullptr;
  explicit Levels(std::initializer_list<double> zs) {
    for (double z : zs) EXPECT_EQ(BsListAppendTyped(TahLevelCreate(z), &list), ERR_OK);
  }
  ~Levels() { TahFreeLevels(&list); }
};

// The document read back: runs of moves under the cut marker (contours) and
// the moves between them (links).
struct Readback {
  std::vector<std::vector<Vec3_t>> contours;
  std::vector<std::vector<Vec3_t>> links;  // links[i] lies before contours[i]
};

Readback Read(const ClsDocument_t* doc) {
  Readback out;
  bool inCut = false;
  std::vector<Vec3_t> link;
  const CLSToolOp_t* first = doc->records;
  for (const CLSToolOp_t* r = first; r != nullptr;) {
    if (r->type == CLS_REC_MARKER) {
      // A pass's own marker may follow the output's cut marker: one run.
      const bool again = inCut && r->marker == 101 && out.contours.back().empty();
      inCut = r->marker == 101;
      if (inCut && !again) {
        out.links.push_back(link);
        link.clear();
        out.contours.emplace_back();
      }
    } else if (ClsIsLinearType(r->type) != 0) {
      (inCut ? out.contours.back() : link).push_back(*ClsMovePoint(r));
    }
    r = ClsNext(r);
    if (r == first) break;
  }
  return out;
}

double SignedArea(const std::vector<Vec3_t>& p) {
  double a = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
  return a / 2;
}

int CountSkipFlags(const Gbuff_t* gb) {
  int n = 0;
  for (int64_t k = 0; k < static_cast<int64_t>(gb->nx) * gb->ny; ++k) n += (gb->cellFlags[k] & GBUFF_CELL_SKIP) != 0;
  return n;
}

TEST(TahLevelContours, HemisphereGivesOneCircleEachLevel) {
  Dome d;
  Levels levels({4.5, 4, 3, 2, 1, 0.5});
  const double clearance = 20;
  ASSERT_EQ(TahLevelContours(0, nullptr, 2, clearance, d.setup.get(), d.gb.get(), levels.list, d.doc.get()), ERR_OK);
  const Readback rb = Read(d.doc.get());
  const std::vector<double> zs{4.5, 4, 3, 2, 1, 0.5};
  ASSERT_EQ(rb.contours.size(), zs.size());
  // Chord error of the faceted cap under the contour, and half a cell
  // diagonal for the side midpoints.
  const double band = kStep * std::sqrt(2.0) + 0.05;
  double prevAngle = 0;
  for (size_t i = 0; i < zs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "level " << zs[i]);
    const std::vector<Vec3_t>& c = rb.contours[i];
    ASSERT_GE(c.size(), 8u);
    EXPECT_NEAR(c.front().x, c.back().x, 1e-9);
    EXPECT_NEAR(c.front().y, c.back().y, 1e-9);
    const double want = ContourRadius(zs[i]);
    for (const Vec3_t& p : c) {
      EXPECT_EQ(p.z, zs[i]);
      EXPECT_NEAR(std::hypot(p.x, p.y), want, band);
    }
    // Mode 2: the first level reversed (clockwise), then alternating.
    const double area = SignedArea(c);
    EXPECT_NEAR(std::fabs(area), 3.141592653589793 * want * want, 2 * 3.141592653589793 * want * band);
    EXPECT_EQ(area < 0, i % 2 == 0);
    // Each start lies on the ray of the previous level's start: the plane
    // through it normal to its tangent passes through the centre.
    const double angle = std::atan2(c.front().y, c.front().x);
    if (i > 0) {
      EXPECT_NEAR(std::remainder(angle - prevAngle, 2 * 3.141592653589793), 0, 2 * band / want);
    }
    prevAngle = angle;
    // Between contours the tool retracts to the clearance.
    if (i > 0) {
      bool retracted = false;
      for (const Vec3_t& p : rb.links[i]) retracted |= p.z == clearance;
      EXPECT_TRUE(retracted);
    }
  }
  EXPECT_EQ(CountSkipFlags(d.gb.get()), 0);
}

TEST(TahLevelContours, OrientationModesRangeAndEmptyLevels) {
  const struct {
    const char* what;
    std::initializer_list<double> levels;
    int32_t mode;
    bool withRange;
    double zLow, zHigh;
    std::vector<double> want;  // the levels written
    bool clockwise;            // of the first written contour
  } cases[] = {
      {"mode 0 reverses", {4, 3}, 0, false, 0, 0, {4, 3}, true},
      {"mode 1 keeps", {4, 3}, 1, false, 0, 0, {4, 3}, false},
      {"range keeps to its heights", {4, 3, 2, 1}, 1, true, 1.5, 3.5, {3, 2}, false},
      {"range of one height is no limit", {4, 3}, 1, true, 2, 2, {4, 3}, false},
      {"empty levels before the first are passed over", {8, 6, 4, 3}, 1, false, 0, 0, {4, 3}, false},
      {"the first empty level after one ends the call", {4, 6, 3}, 1, false, 0, 0, {4}, false},
      {"a level that is not a number gives nothing", {std::nan(""), 4, 3}, 1, false, 0, 0, {4, 3}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Dome d;
    Levels levels(c.levels);
    Box_t range{};
    range.min[0] = range.min[1] = -10;
    range.max[0] = range.max[1] = 10;
    range.min[2] = c.zHigh;  // either order
    range.max[2] = c.zLow;
    ASSERT_EQ(TahLevelContours(0, c.withRange ? &range : nullptr, c.mode, 20, d.setup.get(), d.gb.get(),
                               levels.list, d.doc.get()),
              ERR_OK);
    const Readback rb = Read(d.doc.get());
    ASSERT_EQ(rb.contours.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(rb.contours[i].front().z, c.want[i]);
    EXPECT_EQ(SignedArea(rb.contours[0]) < 0, c.clockwise);
    EXPECT_EQ(CountSkipFlags(d.gb.get()), 0);
  }
}

TEST(TahLevelContours, RegionVariantStaysInsideItsWindow) {
  Dome d;
  Levels levels({4, 3, 2});
  // A quarter of the dome: the square [0, 6] x [0, 6].
  Trace_t* t = nullptr;
  ASSERT_EQ(TraceCreate(&t), ERR_OK);
  for (Vec3_t q : {Vec3_t{0, 0, 0}, Vec3_t{6, 0, 0}, Vec3_t{6, 6, 0}, Vec3_t{0, 6, 0}, Vec3_t{0, 0, 0}}) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, q);
    ASSERT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  TraceListNode_t* traces = nullptr;
  ASSERT_EQ(TraceListAppend(t, &traces), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(traces, &ring), ERR_OK);
  ASSERT_EQ(TahLevelContoursInRegion(0, ring, 1, 20, d.setup.get(), d.gb.get(), levels.list, d.doc.get()), ERR_OK);
  const Readback rb = Read(d.doc.get());
  ASSERT_EQ(rb.contours.size(), 3u);
  const double band = kStep * std::sqrt(2.0) + 0.05;
  const double zs[] = {4, 3, 2};
  for (size_t i = 0; i < 3; ++i) {
    const double want = ContourRadius(zs[i]);
    bool spans = false;
    for (const Vec3_t& p : rb.contours[i]) {
      EXPECT_GE(p.x, -kStep - 1e-9);
      EXPECT_GE(p.y, -kStep - 1e-9);
      EXPECT_LE(p.x, 6 + kStep + 1e-9);
      EXPECT_LE(p.y, 6 + kStep + 1e-9);
      EXPECT_NEAR(std::hypot(p.x, p.y), want, band);
      spans |= p.x > want * 0.9 || p.y > want * 0.9;
    }
    EXPECT_TRUE(spans);
  }
  // The marks are cleared afterwards.
  int marked = 0;
  for (int64_t k = 0; k < static_cast<int64_t>(d.gb->nx) * d.gb->ny; ++k) {
    marked += (d.gb->cellFlags[k] & GBUFF_CELL_MARK) != 0;
  }
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(CountSkipFlags(d.gb.get()), 0);
  TraceNestFree(&ring);
  TraceFreeList(&traces);
}

TEST(TahLevelContours, MissingPieces) {
  Dome d;
  Levels levels({3});
  ProjSetup_t bare = *d.setup;
  bare.part = nullptr;
  EXPECT_EQ(TahLevelContours(0, nullptr, 0, 20, &bare, d.gb.get(), levels.list, d.doc.get()), ERR_EMPTY);
  EXPECT_EQ(TahLevelContours(0, nullptr, 0, 20, nullptr, d.gb.get(), levels.list, d.doc.get()), ERR_EMPTY);
  EXPECT_EQ(TahLevelContours(0, nullptr, 0, 20, d.setup.get(), nullptr, levels.list, d.doc.get()), ERR_EMPTY);
  EXPECT_EQ(TahLevelContours(0, nullptr, 0, 20, d.setup.get(), d.gb.get(), nullptr, d.doc.get()), ERR_BAD_ARG);
  EXPECT_EQ(TahLevelContoursInRegion(0, nullptr, 0, 20, d.setup.get(), d.gb.get(), levels.list, d.doc.get()),
            ERR_EMPTY);
  EXPECT_EQ(d.doc->records, nullptr);
}

}  // namespace
