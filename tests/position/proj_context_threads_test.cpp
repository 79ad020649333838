// Projection contexts with visit stores of their own over one set-up: two
// of them projecting on two threads at once, along passes that cross each
// other's grid cells, give exactly what each gives alone, on the strip path
// and on the box-model path (a shank wider than the cutter); a context with
// a store gives exactly what one without gives. The part is a jittered
// height field with steep walls, delivered as a shuffled soup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/vec.h"
#include "mesh/GeomRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "tests/support/contact_tools.h"
#include "tests/support/generated_part.h"
#include "tests/support/judge_depth.h"
#include "tests/support/position_owners.h"

namespace {

using Segment = std::pair<Vec3_t, Vec3_t>;

// Cells of about 5 mm hold some tens of triangles each.
constexpr int64_t kPartTriangles = 8000;

// Passes along x and passes along y over the part's middle: every pass of
// one family crosses every pass of the other, in the cells they share.
std::vector<Segment> Passes(bool alongX, int count) {
  std::vector<Segment> out;
  for (int k = 0; k < count; ++k) {
    const double c = 12.0 + 76.0 * k / (count - 1);
    out.push_back(alongX ? Segment{{4, c, 0}, {96, c, 0}} : Segment{{c, 96, 0}, {c, 4, 0}});
  }
  return out;
}

// A context over the set-up sinking into its own array, with a visit store
// when asked for.
struct Projector {
  ResultArrayPtr positions;
  ProjContextPtr context;
  Projector(ProjSetup_t* setup, bool store) {
    Array_t* a = nullptr;
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &a), ERR_OK);
    positions.reset(a);
    ProjContext_t* c = nullptr;
    EXPECT_EQ(ProjContextCreate(setup, nullptr, nullptr, a, nullptr, nullptr, &c), ERR_OK);
    context.reset(c);
    if (store) {
      ProjVisitStore_t* s = nullptr;
      EXPECT_EQ(ProjVisitStoreCreate(&s), ERR_OK);
      EXPECT_EQ(ProjContextSetVisitStore(s, c), ERR_OK);
    }
  }
  // Every pass projected, the positions of all passes in order.
  std::vector<TposResult_t> Project(const std::vector<Segment>& passes, ErrorKind* rc) {
    std::vector<TposResult_t> out;
    *rc = ERR_OK;
    for (Segment s : passes) {
      *rc = ProjContextSetSegment(&s.first, &s.second, context.get());
      if (*rc == ERR_OK) *rc = ProjContextProject(context.get());
      if (*rc != ERR_OK) return out;
      for (int k = 0; k < ArrayCount(positions.get()); ++k)
        out.push_back(*static_cast<const TposResult_t*>(ArrayAt(positions.get(), k)));
    }
    return out;
  }
};

// A ball's set-up over the generated part, with a shank wider than the
// cutter when asked for; null (with a test failure) when it cannot be made.
ProjSetupPtr SetupOverThePart(bool wideShank) {
  Part* part = CachedPart(kPartTriangles);
  if (part == nullptr) return nullptr;
  ProjSetup_t* raw = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, MakeContactTool(TOOL_BALL, wideShank).release(),
                            part->geom, &raw),
            ERR_OK);
  return ProjSetupPtr(raw);
}

// Exactly the same positions: points, heights, contacts, elements, flags.
void ExpectSame(const std::vector<TposResult_t>& a, const std::vector<TposResult_t>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  int differ = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const TposResult_t &p = a[i], &q = b[i];
    const bool same = std::memcmp(&p.pathPoint, &q.pathPoint, sizeof(Vec3_t)) == 0 &&
                      std::memcmp(&p.toolPosition, &q.toolPosition, sizeof(Vec3_t)) == 0 &&
                      std::memcmp(&p.contactPoint, &q.contactPoint, sizeof(Vec3_t)) == 0 &&
                      std::memcmp(&p.contactNormal, &q.contactNormal, sizeof(Vec3_t)) == 0 &&
                      p.contactElement == q.contactElement && p.contactKind == q.contactKind &&
                      p.status == q.status && p.flags == q.flags;
    if (!same && differ++ < 5) ADD_FAILURE() << what << " position " << i << " at " << p.pathPoint.x << ","
                                             << p.pathPoint.y << ": " << p.toolPosition.z << " / " << q.toolPosition.z;
  }
  EXPECT_EQ(differ, 0) << what;
}

class ProjContextThreads : public ::testing::TestWithParam<bool> {};

TEST_P(ProjContextThreads, TwoContextsSideBySideGiveWhatEachGivesAlone) {
  const bool wide = GetParam();
  ProjSetupPtr setup = SetupOverThePart(wide);
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(setup->grid == nullptr, wide);  // the strip path, or the box model's
  // The box-model path builds a triangle grid for every segment: fewer passes.
  const int count = wide ? testsupport::JudgeCases(5, 3) : testsupport::JudgeCases(12, 4);
  const std::vector<Segment> alongX = Passes(true, count), alongY = Passes(false, count);

  // Alone, and without a store as today.
  Projector today(setup.get(), false);
  ErrorKind rc = ERR_OK;
  const std::vector<TposResult_t> xToday = today.Project(alongX, &rc);
  ASSERT_EQ(rc, ERR_OK);
  const std::vector<TposResult_t> yToday = today.Project(alongY, &rc);
  ASSERT_EQ(rc, ERR_OK);
  ASSERT_GT(xToday.size(), static_cast<size_t>(20 * count));
  Projector alone(setup.get(), true);
  ExpectSame(alone.Project(alongX, &rc), xToday, "x with a store");
  ASSERT_EQ(rc, ERR_OK);
  ExpectSame(alone.Project(alongY, &rc), yToday, "y with a store");
  ASSERT_EQ(rc, ERR_OK);

  // Side by side, several rounds each, so that the two walk the shared
  // cells at the same time.
  const int rounds = wide ? 2 : 3;
  Projector first(setup.get(), true), second(setup.get(), true);
  std::vector<std::vector<TposResult_t>> xs(rounds), ys(rounds);
  ErrorKind rcX = ERR_OK, rcY = ERR_OK;
  std::thread tx([&] {
    for (int k = 0; k < rounds && rcX == ERR_OK; ++k) xs[k] = first.Project(alongX, &rcX);
  });
  std::thread ty([&] {
    for (int k = 0; k < rounds && rcY == ERR_OK; ++k) ys[k] = second.Project(alongY, &rcY);
  });
  tx.join();
  ty.join();
  ASSERT_EQ(rcX, ERR_OK);
  ASSERT_EQ(rcY, ERR_OK);
  for (int k = 0; k < rounds; ++k) {
    ExpectSame(xs[k], xToday, "x beside y");
    ExpectSame(ys[k], yToday, "y beside x");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProjContextThreads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("BoxModel") : std::string("Strip");
                         });

TEST(ProjVisitStore, RefusesNullsAndTakesTheContextBackWithoutOne) {
  EXPECT_EQ(ProjVisitStoreCreate(nullptr), ERR_BAD_ARG);
  ProjVisitStore_t* store = nullptr;
  ASSERT_EQ(ProjVisitStoreCreate(&store), ERR_OK);
  EXPECT_EQ(ProjContextSetVisitStore(store, nullptr), ERR_BAD_ARG);
  ProjVisitStoreFree(&store);
  EXPECT_EQ(store, nullptr);
  ProjVisitStoreFree(&store);  // a cleared handle is left alone

  ProjSetupPtr setup = SetupOverThePart(false);
  ASSERT_NE(setup, nullptr);
  Projector p(setup.get(), true);
  ErrorKind rc = ERR_OK;
  const std::vector<TposResult_t> stored = p.Project(Passes(true, 3), &rc);
  ASSERT_EQ(rc, ERR_OK);
  // A null store frees the one held: the context marks the mesh again, as today.
  ASSERT_EQ(ProjContextSetVisitStore(nullptr, p.context.get()), ERR_OK);
  EXPECT_EQ(p.context->visits, nullptr);
  ExpectSame(p.Project(Passes(true, 3), &rc), stored, "back without a store");
  EXPECT_EQ(rc, ERR_OK);
}

}  // namespace
