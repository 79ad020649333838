// The feature base: sub-feature tree, placements and serial ids, axis test,
// source ids, display-curve cache, body box and ray hits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/BSPersistentID.h"
#include "base/box.h"
#include "base/error.h"
#include "base/mopid.h"
#include "base/vec.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "tests/support/machining_feature_fixture.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/trace.h"

namespace {

// Drives a feature through CTestFeature and checks the state it leaves in its open fields: the
// sub-feature list and parent pointers, the placement list with its serial id, the cached body
// mesh and curves, and the source ids. Small helpers build the inputs, and many tests run a table
// of cases under SCOPED_TRACE so that a failure names its row. Ownership decides the shape of much
// of the setup. Features made with new are freed by the root of their tree, so a feature on the
// stack has to be taken out of its parent before that parent is destroyed.
constexpr MachFeatureType kTreeType = MACHFEATURE_PRISMATIC_POCKET;

// Features made with new and owned by whichever tree they end in.
CTestFeature* NewTreeFeature() { return new CTestFeature(kTreeType); }

// A root on the stack holding a child holding a grandchild.
struct FeatureChain {
  // Only root is destroyed with the struct; child and grandchild are plain pointers that go with
  // root's tree, so a test must not delete them.
  CTestFeature root{kTreeType};
  CMachFeature* child = NewTreeFeature();
  CMachFeature* grandchild = NewTreeFeature();
  // The links are made with EXPECT because gtest's ASSERT macros return from the function and
  // cannot be used in a constructor. A failed link is reported, but the test carries on.
  FeatureChain() {
    EXPECT_TRUE(root.AddSubFeature(child));
    EXPECT_TRUE(child->AddSubFeature(grandchild));
  }
};

// The feature itself is not part of the result, so a leaf gives an empty list.
std::vector<CMachFeature*> Collected(CMachFeature* f) {
  std::vector<CMachFeature*> list;
  f->CollectSubFeatures(&list);
  return list;
}

TEST(FeatureTree, CollectsDirectSubFeaturesFirstThenEachSubtreeInOrder) {
  CTestFeature a(kTreeType);
  CMachFeature* b = NewTreeFeature();
  CMachFeature* c = NewTreeFeature();
  CMachFeature* d = NewTreeFeature();
  ASSERT_TRUE(a.AddSubFeature(b));
  ASSERT_TRUE(a.AddSubFeature(c));
  ASSERT_TRUE(b->AddSubFeature(d));
  // A plain depth-first walk would give b, d, c. Here both children of a come before anything
  // found below b.
  EXPECT_EQ(Collected(&a), (std::vector<CMachFeature*>{b, c, d}));
  EXPECT_EQ(b->parent, &a);
  EXPECT_EQ(d->parent, b);
  EXPECT_TRUE(Collected(d).empty());
  // Comparing addresses shows that the getter hands out the member itself and not a copy.
  EXPECT_EQ(&a.GetSubFeatures(), &a.subFeatures);
}

TEST(FeatureTree, RefusedAddsLeaveTheTreeAsItWas) {
  FeatureChain chain;
  CTestFeature& root = chain.root;
  CMachFeature* child = chain.child;
  CMachFeature* grandchild = chain.grandchild;
  CTestFeature other(kTreeType);
  const int32_t serial = root.serialId;
  struct Case {
    const char* what;
    CMachFeature* into;
    CMachFeature* feature;
  };
  // In the rows "itself" and "the parent" the feature added is child, which already has root as
  // its parent. Only root has no parent at all, so the last row can be refused only by looking up
  // the chain from grandchild: child, then root.
  const Case cases[] = {
      {"null", &root, nullptr},
      {"itself", child, child},
      {"a feature that has a parent", &other, grandchild},
      {"the parent", grandchild, child},
      {"the root, an ancestor two up", grandchild, &root},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The size is read per row because the receiving feature changes from row to row.
    const size_t before = c.into->subFeatures.size();
    EXPECT_FALSE(c.into->AddSubFeature(c.feature));
    EXPECT_EQ(c.into->subFeatures.size(), before);
  }
  EXPECT_EQ(Collected(&root), (std::vector<CMachFeature*>{child, grandchild}));
  EXPECT_EQ(grandchild->parent, child);
  EXPECT_EQ(root.serialId, serial);  // the tree is no placement change
  EXPECT_TRUE(other.subFeatures.empty());
}

TEST(FeatureTree, AddSubFeaturesReportsWhetherEveryEntryWasAdded) {
  CTestFeature root(kTreeType);
  // An empty list counts as success, since no entry was refused.
  EXPECT_TRUE(root.AddSubFeatures({}));
  CMachFeature* x = NewTreeFeature();
  CMachFeature* y = NewTreeFeature();
  EXPECT_TRUE(root.AddSubFeatures({x, y}));
  CMachFeature* z = NewTreeFeature();
  // x is in the list already; z after it is still added.
  EXPECT_FALSE(root.AddSubFeatures({x, nullptr, z}));
  // A refused entry neither stops the call nor undoes the others: x and null are passed over and z
  // lands third, although the result is false.
  EXPECT_EQ(root.subFeatures, (std::vector<CMachFeature*>{x, y, z}));
}

TEST(FeatureTree, RemoveAndClearLetTheFeaturesGoWithoutParent) {
  CTestFeature root(kTreeType);
  // These live on the stack and are destroyed before root. Both must be out of every sub-feature
  // list by the end of the test, or a parent's destructor would delete memory that did not come
  // from new.
  CTestFeature kept1(kTreeType);
  CTestFeature kept2(kTreeType);
  ASSERT_TRUE(root.AddSubFeature(&kept1));
  ASSERT_TRUE(root.AddSubFeature(&kept2));
  root.RemoveSubFeature(&kept1);
  // Removing null is accepted and leaves the list alone, as the check on kept2 below confirms.
  root.RemoveSubFeature(nullptr);
  EXPECT_EQ(kept1.parent, nullptr);
  EXPECT_EQ(root.subFeatures, (std::vector<CMachFeature*>{&kept2}));
  root.ClearSubFeatures();
  EXPECT_TRUE(root.subFeatures.empty());
  EXPECT_EQ(kept2.parent, nullptr);
  // Taken out, a feature may go under another parent.
  CTestFeature other(kTreeType);
  EXPECT_TRUE(other.AddSubFeature(&kept2));
  other.ClearSubFeatures();  // the stack objects stay out of other's destructor
}

TEST(FeatureTree, DeletingTheRootFreesTheWholeTreeOnce) {
  // AddressSanitizer sees a double free or a leak here. The tree is as deep
  // as a tree may be (the root and the chain below it) and 200 wide.
  auto* root = new CTestFeature(kTreeType);
  CMachFeature* up = root;
  // Counting starts at 1 because root is the first level. With a limit of 4 the loop would add 3
  // features, and the deepest would sit on level 4.
  for (int i = 1; i < kMachFeatureMaxReadDepth; ++i) {
    CMachFeature* next = NewTreeFeature();
    ASSERT_TRUE(up->AddSubFeature(next));
    up = next;
  }
  // These all hang directly under root, so they widen the tree without making it deeper.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(root->AddSubFeature(NewTreeFeature()));
  // Root is not in its own collection, hence the limit minus one for the chain, plus the 200
  // siblings.
  EXPECT_EQ(Collected(root).size(), static_cast<size_t>(kMachFeatureMaxReadDepth - 1 + 200));
  delete root;
}

// ---- Placements and serial ids ----------------------------------------------

MachFeaturePlacement* NewPlacement(double x) {
  auto* p = new MachFeaturePlacement{};
  // The x of the origin doubles as a label: Origins reads it back to tell which records are
  // listed.
  p->frame.origin = Vec3_t{x, 0.0, 0.0};
  // Sets the diagonal of the 3 by 3 axes to one, which makes an unrotated frame; the other entries
  // rely on the braces above.
  p->frame.axes.m[0] = p->frame.axes.m[4] = p->frame.axes.m[8] = 1.0;
  p->owner = nullptr;
  return p;
}

// Returns the labels in list order, so a single vector comparison checks both which placements are
// listed and where.
std::vector<double> Origins(const CMachFeature& f) {
  std::vector<double> xs;
  for (const MachFeaturePlacement* p : f.placements) xs.push_back(p->frame.origin.x);
  return xs;
}

TEST(FeaturePlacements, EveryListChangeDrawsASerialIdAndNothingElseDoes) {
  CTestFeature f(kTreeType);
  MachFeaturePlacement* p1 = NewPlacement(1);
  MachFeaturePlacement* p2 = NewPlacement(2);
  MachFeaturePlacement* p3 = NewPlacement(3);
  MachFeaturePlacement* p4 = NewPlacement(4);
  const Vec3_t at{5, 0, 0};
  // Its origin stays at zero while AddPlacement is also given the point at x = 5. The last step
  // expects 5, so the separate origin is the one that counts.
  CvFrame_t rotated{};
  rotated.axes.m[1] = 1.0;   // X axis = (0, 1, 0)
  rotated.axes.m[3] = -1.0;  // Y axis = (-1, 0, 0)
  rotated.axes.m[8] = 1.0;
  struct Step {
    const char* what;
    // The lambdas capture nothing, which lets them convert to a plain function pointer; whatever a
    // step needs must therefore come in as a parameter.
    bool (*run)(CTestFeature&, MachFeaturePlacement**, const Vec3_t&, const CvFrame_t&);
    // Serves twice: as the expected return value and as whether the serial id has to differ
    // afterwards.
    bool changes;
    std::vector<double> after;
  };
  MachFeaturePlacement* ps[4] = {p1, p2, p3, p4};
  // The steps share one feature and run in order, so each expected list builds on the one before.
  // Moving or removing a row changes what the later rows must expect.
  const Step steps[] = {
      {"append", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         return g.AppendPlacement(p[0]);
       }, true, {1}},
      {"prepend", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         return g.PrependPlacement(p[1]);
       }, true, {2, 1}},
      {"insert before the second", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         // The first argument is the listed record that marks the position and the second is the
         // new one: 3 goes in front of 1, turning {2, 1} into {2, 3, 1}.
         return g.InsertPlacementBefore(p[0], p[2]);
       }, true, {2, 3, 1}},
      {"append a listed record", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         return g.AppendPlacement(p[0]);
       }, false, {2, 3, 1}},
      {"prepend a listed record", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         return g.PrependPlacement(p[2]);
       }, false, {2, 3, 1}},
      {"insert a listed record", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         // Record 1 is listed already, so it is refused and not moved to the front.
         return g.InsertPlacementBefore(p[1], p[0]);
       }, false, {2, 3, 1}},
      {"insert before an unlisted record", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&,
                                              const CvFrame_t&) { return g.InsertPlacementBefore(p[3], p[3]); },
       false, {2, 3, 1}},
      {"append null", [](CTestFeature& g, MachFeaturePlacement**, const Vec3_t&, const CvFrame_t&) {
         return g.AppendPlacement(nullptr);
       }, false, {2, 3, 1}},
      {"remove an unlisted record", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         return g.RemovePlacement(p[3]);
       }, false, {2, 3, 1}},
      {"remove the second", [](CTestFeature& g, MachFeaturePlacement** p, const Vec3_t&, const CvFrame_t&) {
         // Removal only unlinks the record. The test still owns p3 afterwards and deletes it
         // below.
         return g.RemovePlacement(p[2]);
       }, true, {2, 1}},
      {"add at", [](CTestFeature& g, MachFeaturePlacement**, const Vec3_t& o, const CvFrame_t&) {
         return g.AddPlacementAt(&o) == ERR_OK;
       }, true, {2, 1, 5}},
      {"add with a frame", [](CTestFeature& g, MachFeaturePlacement**, const Vec3_t& o, const CvFrame_t& fr) {
         return g.AddPlacement(&fr, &o) == ERR_OK;
       }, true, {2, 1, 5, 5}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int32_t before = f.serialId;
    EXPECT_EQ(s.run(f, ps, at, rotated), s.changes);
    // Only a difference is tested, not its size, so the test does not depend on how serial ids are
    // numbered.
    EXPECT_EQ(f.serialId != before, s.changes);
    EXPECT_EQ(Origins(f), s.after);
  }
  // The placements the feature made are its own, with the frame's axes.
  EXPECT_EQ(f.placements[2]->owner, &f);
  // Index 2 came from AddPlacementAt, which was given no frame, so its axes are unrotated. Index 3
  // came from AddPlacement and must carry the rotated axes.
  EXPECT_EQ(f.placements[2]->frame.axes.m[0], 1.0);
  EXPECT_EQ(f.placements[3]->frame.axes.m[1], 1.0);
  EXPECT_EQ(f.placements[3]->frame.axes.m[3], -1.0);
  EXPECT_EQ(f.GetFirstPlacement(), p2);
  delete p3;  // removed, not freed
  delete p4;  // never listed

  int32_t before = f.serialId;
  // p1 and p2 are still listed here and go together with the two placements the feature made, so
  // the test must not delete them itself.
  f.DeleteAllPlacements();
  EXPECT_NE(f.serialId, before);
  EXPECT_TRUE(f.placements.empty());
  EXPECT_EQ(f.GetFirstPlacement(), nullptr);
  before = f.serialId;
  f.DeleteAllPlacements();  // draws one even on an empty list
  EXPECT_NE(f.serialId, before);
}

// Builds an open trace of two vertices, which the tests hand on to AddCurveSource. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
Trace_t* Segment(double x0, double y0, double x1, double y1) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  TraceVertex_t a{};
  a.x = x0;
  a.y = y0;
  TraceVertex_t b{};
  b.x = x1;
  b.y = y1;
  EXPECT_EQ(TraceAddVertex(t, &a), ERR_OK);
  EXPECT_EQ(TraceAddVertex(t, &b), ERR_OK);
  return t;
}

TEST(FeaturePlacements, DeletePlacementDropsBothCachesOnlyWhenFound) {
  CTestFeature f(kTreeType);
  f.AddCurveSource(Segment(0, 0, 1, 0));
  const Vec3_t zero{0, 0, 0};
  ASSERT_EQ(f.AddPlacementAt(&zero), ERR_OK);
  MachFeaturePlacement* p = f.GetFirstPlacement();
  // release() gives up the smart pointer's hold, so the mesh belongs to the feature from here on.
  f.SetBodyMesh(meshtest::BuiltBox().release());
  // Both caches must be filled before anything is deleted; otherwise the null checks further down
  // would hold without proving anything.
  ASSERT_NE(f.GetDisplayCurves(0.1), nullptr);
  MachFeaturePlacement* stranger = NewPlacement(9);
  f.DeletePlacement(stranger);  // not listed: nothing happens
  EXPECT_NE(f.bodyMesh, nullptr);
  EXPECT_NE(f.curves, nullptr);
  // DeletePlacement left the unlisted record alone, so it is still the test's to free.
  delete stranger;
  const int32_t before = f.serialId;
  // Unlike RemovePlacement, this takes the record for good; p must not be used or deleted
  // afterwards.
  f.DeletePlacement(p);
  EXPECT_NE(f.serialId, before);
  EXPECT_TRUE(f.placements.empty());
  EXPECT_EQ(f.bodyMesh, nullptr);
  EXPECT_EQ(f.curves, nullptr);
  // The curves are built again on the next request.
  EXPECT_NE(f.GetDisplayCurves(0.1), nullptr);
  // One build came from the first request and one from the request after the deletion. The curve
  // sources outlive the cache, or the second build would have nothing to copy.
  EXPECT_EQ(f.buildCurveCalls, 2);
}

TEST(FeatureBase, DefaultsAndTheBaseVirtualOperations) {
  CTestFeature f(kTreeType);
  EXPECT_EQ(f.classVersion, -1);
  EXPECT_EQ(f.tag, 0);
  EXPECT_EQ(f.name[0], 0);
  EXPECT_FALSE(f.HasSourceId());
  EXPECT_EQ(f.GetDepth(), 0.0);  // the base Z range fails
  double bottom = 7;
  double top = 8;
  EXPECT_EQ(f.GetZRange(nullptr, &bottom, &top), kMachFeatureNotProvided);
  Mesh_t* mesh = nullptr;
  EXPECT_EQ(f.BuildMesh(0.1, &mesh), kMachFeatureNotProvided);
  EXPECT_EQ(f.BuildClosedMesh(0.1, &mesh), kMachFeatureNotProvided);
  EXPECT_EQ(mesh, nullptr);
  // Naming the class in the call turns off virtual dispatch, so this and the next line reach the
  // base versions even where CTestFeature has its own.
  EXPECT_EQ(f.CMachFeature::BuildCurves(0.1), kMachFeatureNotProvided);
  EXPECT_EQ(f.CMachFeature::GetBodyMesh(0.1), nullptr);
  EXPECT_EQ(f.GetCategory(), 2);  // the pocket's row
  CTestFeature hole(MACHFEATURE_HOLE);
  EXPECT_EQ(hole.GetCategory(), 1);
  CTestFeature none(MACHFEATURE_NONE);
  EXPECT_EQ(none.GetCategory(), 0);
  // Two features never share a GUID.
  EXPECT_NE(std::memcmp(&f.guid, &hole.guid, sizeof(f.guid)), 0);
}

TEST(FeatureBase, AxisDirectionWithinTheTolerance) {
  CTestFeature f(kTreeType);
  // For small angles 1 - cos(a) is about a * a / 2, so a = sqrt(2 * e) gives a deviation of e.
  // That makes off about 0.00089 radians and far about 0.0011; one must pass and the other fail,
  // which puts the limit between 4e-7 and 6e-7.
  const double off = std::sqrt(2 * 4e-7);  // 1 - cos(off) is about 4e-7
  const double far = std::sqrt(2 * 6e-7);
  struct Case {
    Vec3_t v;
    bool same;
  };
  // The feature's axis here is +Z. The opposite direction is refused, so the sign counts and not
  // just the line, and the two tilted rows lean towards X and towards Y.
  const Case cases[] = {
      {{0, 0, 1}, true},
      {{0, 0, -1}, false},
      {{std::sin(off), 0, std::cos(off)}, true},
      {{0, std::sin(far), std::cos(far)}, false},
      {{1, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(f.HasAxisDirection(&c.v), c.same) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(FeatureBase, DisplayCurvesAreBuiltOnceAtTheFirstTolerance) {
  CTestFeature f(kTreeType);
  f.AddCurveSource(Segment(0, 0, 10, 0));
  f.AddCurveSource(Segment(0, 0, 0, 10));
  TraceListNode_t* first = f.GetDisplayCurves(0.1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(BsListCount(first), 2);
  EXPECT_EQ(f.curveTolerance, 0.1);
  // A finer tolerance does not trigger a rebuild: the caller gets the same list, still made at
  // 0.1. Code that needs finer curves has to have the cache dropped first.
  TraceListNode_t* second = f.GetDisplayCurves(0.01);
  EXPECT_EQ(second, first);
  EXPECT_EQ(f.curveTolerance, 0.1);
  EXPECT_EQ(f.buildCurveCalls, 1);
}

TEST(FeatureBase, AFailedCurveBuildKeepsNothingAndBuildsAgain) {
  CTestFeature f(kTreeType);
  f.AddCurveSource(Segment(0, 0, 10, 0));
  f.buildCurvesResult = ERR_FAILED;  // fails after appending its curve
  // The curve appended before the failure must be neither returned nor cached, or the next request
  // would take the partial list for a finished one.
  EXPECT_EQ(f.GetDisplayCurves(0.1), nullptr);
  EXPECT_EQ(f.curves, nullptr);
  f.buildCurvesResult = ERR_OK;
  TraceListNode_t* curves = f.GetDisplayCurves(0.01);
  ASSERT_NE(curves, nullptr);
  // One curve for one source: a leftover from the failed attempt would make it two.
  EXPECT_EQ(BsListCount(curves), 1);
  EXPECT_EQ(f.curveTolerance, 0.01);
  EXPECT_EQ(f.buildCurveCalls, 2);
}

// ---- Body box and ray ----------------------------------------------------------

TEST(FeatureBody, NoBodyMeshGivesNoBoxAndNoHit) {
  CTestFeature f(kTreeType);
  Box_t box{};
  EXPECT_EQ(f.GetBodyBox(0.1, nullptr, &box), ERR_EMPTY);
  Vec3_t hit{};
  // Starts at a value other than zero so that the check below proves a miss writes the distance.
  double d = 5;
  const Vec3_t from{0, 0, 10};
  const Vec3_t down{0, 0, -1};
  EXPECT_FALSE(f.RayHitsBody(&from, &down, 0.1, &hit, &d));
  EXPECT_EQ(d, 0.0);
}

TEST(FeatureBody, BoxInTheWorldAndInARotatedFrame) {
  CTestFeature f(kTreeType);
  f.SetBodyMesh(meshtest::BuiltBox({1, 2, 3}, {4, 6, 8}).release());
  Box_t box{};
  ASSERT_EQ(f.GetBodyBox(0.1, nullptr, &box), ERR_OK);
  // The first three numbers are the minimum corner and the last three the maximum; the loops here
  // and below index them as i and i + 3.
  const double world[6] = {1, 2, 3, 4, 6, 8};
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(box.min[i], world[i]);
    EXPECT_DOUBLE_EQ(box.max[i], world[i + 3]);
  }
  // A frame turned 90 degrees about Z at (1, 1, 1): local x = world y - 1,
  // local y = -(world x - 1), local z = world z - 1.
  CvFrame_t frame{};
  frame.origin = Vec3_t{1, 1, 1};
  frame.axes.m[1] = 1.0;
  frame.axes.m[3] = -1.0;
  frame.axes.m[8] = 1.0;
  ASSERT_EQ(f.GetBodyBox(0.1, &frame, &box), ERR_OK);
  // World y 2..6 gives local x 1..5, world x 1..4 gives local y -3..0, and world z 3..8 gives
  // local z 2..7. The lowest local y comes from the highest world x, so turning the two world
  // corners without sorting them again would swap minimum and maximum.
  const double local[6] = {1, -3, 2, 5, 0, 7};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(box.min[i], local[i], 1e-12) << i;
    EXPECT_NEAR(box.max[i], local[i + 3], 1e-12) << i;
  }
}

TEST(FeatureBody, RayHitsTheBoxFaceFirstOrMissesIt) {
  CTestFeature f(kTreeType);
  f.SetBodyMesh(meshtest::BuiltBox({0, 0, 0}, {2, 2, 2}).release());
  Vec3_t hit{};
  double d = -1;
  const Vec3_t above{0.5, 0.7, 10};
  const Vec3_t down{0, 0, -1};
  // From z = 10 straight down, the top face at z = 2 is 8 away and the bottom face at z = 0 is 10
  // away; the nearer one must be reported.
  ASSERT_TRUE(f.RayHitsBody(&above, &down, 0.1, &hit, &d));
  EXPECT_NEAR(hit.x, 0.5, 1e-12);
  EXPECT_NEAR(hit.y, 0.7, 1e-12);
  EXPECT_NEAR(hit.z, 2.0, 1e-12);
  EXPECT_NEAR(d, 8.0, 1e-12);
  const Vec3_t side{-5, 1.5, 0.25};
  const Vec3_t east{1, 0, 0};
  // The distance pointer may be null when the caller wants only the point. The ray starts at x =
  // -5 and enters through the face at x = 0, not the one at x = 2.
  EXPECT_TRUE(f.RayHitsBody(&side, &east, 0.1, &hit, nullptr));
  EXPECT_NEAR(hit.x, 0.0, 1e-12);
  // Reset so that the zero expected after the miss cannot be left over from an earlier call.
  d = -1;
  const Vec3_t beside{5, 5, 10};
  EXPECT_FALSE(f.RayHitsBody(&beside, &down, 0.1, &hit, &d));
  EXPECT_EQ(d, 0.0);
}

// ---- Source ids ------------------------------------------------------------------

BsPersistentId_t* IdOfKind(int32_t kind, int seed) {
  // Zeroed memory leaves the blob pointer null for the kinds without a blob, which the tests rely
  // on when they decide whether to compare blob addresses.
  auto* id = static_cast<BsPersistentId_t*>(std::calloc(1, sizeof(BsPersistentId_t)));
  id->kind = kind;
  id->id.data1 = static_cast<uint32_t>(seed);
  // An id of the int-blob kind has the same value whatever the seed, so two of them differ only in
  // data1, ints and the blob bytes.
  id->value = kind == BSPERSISTENTID_INT_BLOB ? 2 : seed;
  for (int i = 0; i < 10; ++i) id->ints[i] = seed + i;
  if (kind == BSPERSISTENTID_BLOB || kind == BSPERSISTENTID_GUID_BLOB || kind == BSPERSISTENTID_INT_BLOB) {
    id->blobSize = 5;
    id->blob = static_cast<uint8_t*>(std::malloc(5));
    // Seed 3 gives the bytes 3 to 7 and seed 11 gives 11 to 15, so bytes left from a replaced id
    // would show up in the comparison.
    for (int i = 0; i < 5; ++i) id->blob[i] = static_cast<uint8_t>(seed + i);
  }
  return id;
}

TEST(FeatureSourceIds, SetCopiesEveryKindIntoTheWholeTree) {
  // Under AddressSanitizer's leak check: every replaced blob is freed.
  for (int32_t kind = 0; kind <= 5; ++kind) {
    SCOPED_TRACE(kind);
    FeatureChain chain;
    CTestFeature& root = chain.root;
    CMachFeature* child = chain.child;
    CMachFeature* grandchild = chain.grandchild;
    // Each new kind is set over every previous kind, 36 pairs in all, which covers going from a
    // blob to none, from none to a blob and from one blob to another.
    for (int32_t previous = 0; previous <= 5; ++previous) {
      BsPersistentId_t* old = IdOfKind(previous, 3);
      ASSERT_EQ(root.SetSourceId(old), ERR_OK);
      // The caller's id is destroyed while the tree still holds its value, so the features must
      // keep copies of their own.
      BsPersistentIdDestroy(&old);
      BsPersistentId_t* id = IdOfKind(kind, 11);
      ASSERT_EQ(root.SetSourceId(id), ERR_OK);
      for (CMachFeature* f : std::vector<CMachFeature*>{&root, child, grandchild}) {
        EXPECT_TRUE(f->HasSourceId());
        EXPECT_EQ(BsPersistentIdEqual(&f->sourceId, id), 1);
        if (id->blob != nullptr) {
          // Equal content at a different address shows a deep copy. A shared block would be freed
          // by both the feature and the test.
          EXPECT_NE(f->sourceId.blob, id->blob);
        }
      }
      BsPersistentIdDestroy(&id);
    }
  }
}

TEST(FeatureSourceIds, SetClearAndCopyTheIdListBelow) {
  FeatureChain chain;
  CTestFeature& root = chain.root;
  CMachFeature* child = chain.child;
  CMachFeature* grandchild = chain.grandchild;
  std::vector<BsPersistentId_t*> ids;
  // The seed grows with the kind, so the entries differ from one another and a swapped order would
  // be noticed.
  for (int32_t kind = 0; kind <= 5; ++kind) ids.push_back(IdOfKind(kind, 20 + kind));
  ASSERT_EQ(root.SetSourceIds(ids), ERR_OK);
  for (CMachFeature* f : std::vector<CMachFeature*>{&root, child, grandchild}) {
    ASSERT_EQ(f->sourceIds.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      EXPECT_NE(f->sourceIds[i], ids[i]);
      EXPECT_EQ(BsPersistentIdEqual(f->sourceIds[i], ids[i]), 1);
    }
  }
  // Setting the feature's own list again replaces it by copies of itself.
  ASSERT_EQ(root.SetSourceIds(root.sourceIds), ERR_OK);
  // The argument was the very list being replaced, so emptying the member before copying from it
  // would have left nothing here.
  ASSERT_EQ(root.sourceIds.size(), ids.size());
  EXPECT_EQ(BsPersistentIdEqual(root.sourceIds[5], ids[5]), 1);
  ASSERT_EQ(root.SetSourceIds({ids[1]}), ERR_OK);
  // The new list replaces the old one instead of being appended, all the way down: six entries
  // become one.
  EXPECT_EQ(grandchild->sourceIds.size(), 1u);
  root.ClearSourceIds();
  EXPECT_TRUE(root.sourceIds.empty());
  EXPECT_EQ(child->sourceIds.size(), 1u);  // clearing is this feature's alone
  // Loops by reference because the destroy call takes the address of the pointer. The ids stayed
  // the test's own throughout, as the setters only copied them.
  for (BsPersistentId_t*& id : ids) BsPersistentIdDestroy(&id);
}

TEST(FeatureTypes, TheTableHoldsEveryCodeAndBuildsTheClassesItHas) {
  // 0 and 13 lie just outside the valid codes 1 to 12, and the negative code guards against use as
  // a plain array index.
  for (int32_t code : {0, 13, -5}) {
    EXPECT_EQ(MachFeatureTypeInfo(code), nullptr) << code;
    EXPECT_EQ(MachFeatureCreateByType(code), nullptr) << code;
  }
  for (int32_t code = 1; code <= 12; ++code) {
    const MachFeatureTypeRow* row = MachFeatureTypeInfo(code);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->type, code);
    // In every row the category and the record version are the same number, so a row changed in
    // only one of them fails here.
    EXPECT_EQ(row->category, row->recordVersion);
    CMachFeature* made = MachFeatureCreateByType(code);
    // A row may have no create function; creating that type then gives null and is not an error.
    // The three types named below must have one.
    EXPECT_EQ(made != nullptr, row->create != nullptr) << code;
    if (code == MACHFEATURE_HOLE || code == MACHFEATURE_PRISMATIC_POCKET || code == MACHFEATURE_PLANAR_FACE) {
      EXPECT_NE(made, nullptr) << code;
    }
    if (made != nullptr) {
      EXPECT_EQ(made->GetType(), code);
      // A feature constructed directly has class version -1, as the defaults test shows; one
      // created by type carries its row's record version.
      EXPECT_EQ(made->classVersion, row->recordVersion);
      EXPECT_EQ(made->GetCategory(), row->category);
      EXPECT_TRUE(made->placements.empty());
      delete made;
    }
  }
}

}  // namespace
