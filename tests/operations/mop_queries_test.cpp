/*
 * Checks read-only queries on operations, such as tolerance, Z range, type classes and selection
 * rules, and then the small release functions. Most cases create an operation of a given type
 * number, with or without a parameter block, and compare the answer, since type and block together
 * decide it. Rings hold plain pointers to operations that the tests own separately, so the rings
 * are torn down before the owners.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/tol.h"
#include "operations/Mop.h"
#include "operations/SelectionRules.h"

namespace {

// Frees the operation at scope end, also after a fatal assertion; m is null until a create call
// fills it.
struct MopPtr {
  Mop_t* m = nullptr;
  ~MopPtr() { MopFree(&m); }
};

TEST(MopQueries, ToleranceByType) {
  // Tolerance 7 is shared global state, so the old value is kept and put back at the end for later
  // tests.
  double saved = 0;
  TolGet(7, &saved);
  TolSet(7, 0.0005);
  MopGlobalParams_t g{};
  g.intol = 0.02;
  g.outol = 0.05;
  MopPtr curve, surface, hole;
  ASSERT_EQ(MopCreateWithParams(34, nullptr, &g, &curve.m), ERR_OK);
  ASSERT_EQ(MopCreateWithParams(30, nullptr, &g, &surface.m), ERR_OK);
  ASSERT_EQ(MopCreate(100, nullptr, &hole.m), ERR_OK);
  // Type 34 takes intol alone, 0.02. Type 30 takes the mean of both, (0.02 + 0.05) / 2 = 0.035.
  // The hole has no such block, and there the second argument picks the result; -1 gives the
  // 0.0005 set above.
  EXPECT_DOUBLE_EQ(MopGetTolerance(curve.m, 0), 0.02);
  EXPECT_DOUBLE_EQ(MopGetTolerance(surface.m, 0), 0.035);
  EXPECT_DOUBLE_EQ(MopGetTolerance(hole.m, 0), 0.001);
  EXPECT_DOUBLE_EQ(MopGetTolerance(hole.m, 1), 0.01);
  EXPECT_DOUBLE_EQ(MopGetTolerance(hole.m, -1), 0.0005);
  // A surface type without its milling block takes the rule of the others.
  MopPtr bare;
  ASSERT_EQ(MopCreate(30, nullptr, &bare.m), ERR_OK);
  EXPECT_DOUBLE_EQ(MopGetTolerance(bare.m, 0), 0.001);
  TolSet(7, saved);
}

TEST(MopQueries, ZRange) {
  MopGlobalParams_t g{};
  g.featureTop = 10;
  g.featureDepth = 4;
  MopPtr mill, origin, hole;
  ASSERT_EQ(MopCreateWithParams(30, nullptr, &g, &mill.m), ERR_OK);
  double top = 0, bottom = 0;
  ASSERT_EQ(MopGetZRange(mill.m, &top, &bottom), ERR_OK);
  EXPECT_EQ(top, 10);
  // Depth is a positive distance down from the top: 10 - 4 = 6 here, and 5 - 12 = -7 for the hole
  // below.
  EXPECT_EQ(bottom, 6);
  ASSERT_EQ(MopCreateOrigin(151, nullptr, &g, &origin.m), ERR_OK);
  // An origin operation has no Z range, although it was created with the same parameters as the
  // mill.
  EXPECT_EQ(MopGetZRange(origin.m, &top, &bottom), ERR_BAD_ARG);
  MopHoleParams_t hp{};
  MopHoleCycle_t hc{};
  hp.topValue = 5;
  hp.depth = 12;
  ASSERT_EQ(MopCreateHole(100, nullptr, nullptr, &hp, &hc, nullptr, nullptr, nullptr, nullptr, nullptr, &hole.m),
            ERR_OK);
  ASSERT_EQ(MopGetZRange(hole.m, &top, &bottom), ERR_OK);
  EXPECT_EQ(bottom, -7);
}

TEST(MopQueries, TypeTables) {
  // The rows include neighbours where the answer changes: 100 and 101, 302 and 303, 409 and 410. A
  // base class of -1 means none.
  const struct {
    int32_t type, auxiliary, baseClass, highRange, from251;
  } cases[] = {{1, 0, 1, 0, 0},     {30, 0, 1, 0, 0},   {100, 0, 2, 0, 0},  {101, 1, -1, 0, 0}, {102, 0, 1, 1, 0},
               {151, 0, 1, 0, 0},   {152, 0, 5, 0, 0},  {160, 0, 2, 1, 0},  {251, 0, -1, 0, 1}, {253, 0, 1, 0, 1},
               {291, 0, -1, 0, 0},  {300, 1, -1, 0, 0}, {302, 0, -1, 0, 0}, {303, 1, -1, 0, 0}, {404, 0, 5, 0, 0},
               {409, 0, 5, 0, 0},   {410, 0, -1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Only the type is filled in, so these queries must get by without any parameter block.
    Mop_t m{};
    m.type = c.type;
    EXPECT_EQ(MopTypeIsAuxiliary(c.type), c.auxiliary);
    EXPECT_EQ(MopTypeGetBaseClass(c.type), c.baseClass);
    EXPECT_EQ(MopGetBaseClass(&m), c.baseClass);
    EXPECT_EQ(MopIsHighRangeType(&m), c.highRange);
    EXPECT_EQ(MopIsTypeFrom251(&m), c.from251);
  }
  EXPECT_EQ(MopGetBaseClass(nullptr), -1);
  MopGlobalParams_t g{};
  // Both options are on in the shared block, so differing answers come from the type: 61 reports
  // type35Option, 36 doesn't.
  g.type253Option = 1;
  g.type35Option = 1;
  MopPtr a, b, c;
  ASSERT_EQ(MopCreateWithParams(254, nullptr, &g, &a.m), ERR_OK);
  ASSERT_EQ(MopCreateWithParams(61, nullptr, &g, &b.m), ERR_OK);
  ASSERT_EQ(MopCreateWithParams(36, nullptr, &g, &c.m), ERR_OK);
  EXPECT_EQ(MopHasType253Option(a.m), 1);
  EXPECT_EQ(MopHasType35Option(b.m), 1);
  EXPECT_EQ(MopHasType35Option(c.m), 0);
  EXPECT_EQ(MopHasType35Option(nullptr), 0);
  EXPECT_EQ(MopHasFeatureContainer(a.m), 0);
}

TEST(MopQueries, SelectionRulesOfChildrenAndGroups) {
  MopPtr parent, child;
  ASSERT_EQ(MopCreate(300, nullptr, &parent.m), ERR_OK);
  ASSERT_EQ(MopCreate(30, nullptr, &child.m), ERR_OK);
  EXPECT_EQ(MopChildrenHaveRules(parent.m), 0);  // no children: traced, 0
  Ring_t* children = nullptr;
  RingCreate(sizeof(Mop_t*), &children);
  RingAdd(children, &child.m);
  parent.m->children = children;
  EXPECT_EQ(MopChildrenHaveRules(parent.m), 0);
  child.m->selectionRules = new CSelectionRuleSet();
  EXPECT_EQ(MopChildrenHaveRules(parent.m), 0);  // an empty set
  // The set counts only once it contains a rule; its mere presence gave 0 above.
  child.m->selectionRules->GetOrCreateRule(SELECTION_RULE_LAYERS);
  EXPECT_EQ(MopChildrenHaveRules(parent.m), 1);

  Ring_t* groups = nullptr;
  RingCreate(sizeof(MopGroup_t*), &groups);
  // The group lives on the stack, so only its ring of operations needs destroying.
  MopGroup_t group{};
  MopGroup_t* gp = &group;
  RingAdd(groups, &gp);
  EXPECT_EQ(MopGroupsAreEmpty(nullptr), 1);
  EXPECT_EQ(MopGroupsAreEmpty(groups), 1);
  EXPECT_EQ(MopGroupsHaveRules(groups), 0);
  RingCreate(sizeof(Mop_t*), &group.operations);
  RingAdd(group.operations, &parent.m);
  EXPECT_EQ(MopGroupsAreEmpty(groups), 0);
  // The parent has no rules itself, so the search must go down into its children.
  EXPECT_EQ(MopGroupsHaveRules(groups), 1);  // held by a child only
  RingDestroy(&group.operations);
  RingDestroy(&groups);
  // Detaches the child before the MopPtr destructors run, so that each operation is left to its
  // own owner.
  RingDestroy(&parent.m->children);
}

TEST(MopQueries, ReleaseFunctions) {
  auto* holder = static_cast<MopRingHolder_t*>(std::calloc(1, sizeof(MopRingHolder_t)));
  RingCreate(8, &holder->ring);
  // The word points at the holder itself and is merely cleared: the holder is used again right
  // after.
  holder->words[1] = holder;
  MopClearFourWords(holder);
  EXPECT_EQ(holder->ring, nullptr);
  EXPECT_EQ(holder->words[1], nullptr);
  RingCreate(8, &holder->ring);
  // Releases the ring and the holder together and nulls the caller's pointer.
  MopFreeRingHolder(&holder);
  EXPECT_EQ(holder, nullptr);
  Ring_t* ring = nullptr;
  RingCreate(8, &ring);
  MopRingDestroyIfSet(&ring);
  EXPECT_EQ(ring, nullptr);
  // A null address is accepted, just as MopFreeIfSet below accepts a pointer that is already null.
  MopRingDestroyIfSet(nullptr);
  Mop_t* m = nullptr;
  MopCreate(30, nullptr, &m);
  MopFreeIfSet(&m);
  EXPECT_EQ(m, nullptr);
  MopFreeIfSet(&m);
}

}  // namespace
