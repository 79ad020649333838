// The feature-to-path functions: boundaries that carry their feature
// reference, cut levels from a feature's depth (with island and step tops on
// flat levels), the regions at a level for the face, pocket and profile
// drivers, the chamfer levels of a countersunk hole, the edge curves and
// levels of fillets and chamfers, the boundaries of slots and the links back
// from nodes and levels to the reference.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "features/FeatureBasedPathHelper.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachBossFeature.h"
#include "features/MachChamferFeature.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachFilletFeature.h"
#include "features/MachHoleFeature.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MachSilhouetteFeature.h"
#include "features/MachSteppedPocketFeature.h"
#include "features/MopMachFeature.h"
#include "regions/TAH.h"
#include "tests/support/arc_point_trace.h"
#include "tests/support/hole_profile.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/tracePredicates.h"
#include "trace/tracenest.h"

namespace {

// A counter-clockwise rectangle at height z.
Trace_t* PathRect(double x0, double y0, double w, double h, double z) {
  // The first corner is given again as the last point, which closes the outline.
  return ArcPointTrace({{x0, y0, 0}, {x0 + w, y0, 0}, {x0 + w, y0 + h, 0}, {x0, y0 + h, 0}, {x0, y0, 0}}, z);
}

// A 40 x 30 pocket, top at 0, depth `depth`, with a full-height island and,
// when partialHeight > 0, an island of that height.
CMachPrismaticPocketFeature* PathPocket(double depth, double partialHeight) {
  auto* p = new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, PathRect(0, 0, 40, 30, 0), 1), depth,
                                            Vec3_t{0, 0, 1});
  // Island outlines lie on the pocket's floor, at -depth. The -1 in place of a height makes this
  // island reach up to the pocket's top.
  EXPECT_EQ(p->AddIsland(new CPocketFeatureBoundary(1e-6, -1, PathRect(5, 5, 5, 5, -depth), 1)), ERR_OK);
  if (partialHeight > 0) {
    // The height counts upwards from the floor: with depth 12 and partialHeight 5 the island's top
    // is at -12 + 5 = -7, with depth 10 and 8 it is at -2.
    EXPECT_EQ(p->AddIsland(new CPocketFeatureBoundary(1e-6, partialHeight, PathRect(25, 10, 6, 6, -depth), 1)),
              ERR_OK);
  }
  return p;
}

// Two steps: 40 x 40 from 0 down 6, then 20 x 20 from -6 down 4.
CMachSteppedPocketFeature* PathStepped() {
  auto* upper = new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, PathRect(0, 0, 40, 40, 0), 1),
                                                6.0, Vec3_t{0, 0, 1});
  auto* lower = new CMachPrismaticPocketFeature(
      new CPocketFeatureBoundary(1e-6, -1, PathRect(10, 10, 20, 20, -6), 1), 4.0, Vec3_t{0, 0, 1});
  // Only the upper step is handed to the stepped pocket; the lower one is reached through it as a
  // sub-feature. Together they are 6 + 4 = 10 deep.
  EXPECT_TRUE(upper->AddSubFeature(lower));
  return new CMachSteppedPocketFeature(upper);
}

CMachPlanarFaceFeature* PathFace() {
  return new CMachPlanarFaceFeature(new CPlanarFaceFeatureBoundary(1e-6, -1, PathRect(0, 0, 20, 20, 3), 2),
                                    Vec3_t{0, 0, 1});
}

CMachBossFeature* PathBoss() {
  const Vec3_t up{0, 0, 1};
  return new CMachBossFeature(PathRect(0, 0, 8, 8, -10), 7.0, &up);
}

CMachSilhouetteFeature* PathSilhouette() {
  const Vec3_t up{0, 0, 1};
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(PathRect(0, 0, 9, 9, 0), &list), ERR_OK);
  return new CMachSilhouetteFeature(list, 4.0, &up);
}

// A countersunk hole: radius 6 at the top narrowing to 3 at 3 below, then
// straight down to 10; placed at three points.
CMachHoleFeature* PathCountersunk() {
  const Vec3_t origin{50, 0, 0};
  // The profile is given where the hole stands and moved to its own frame.
  auto* hole = new CMachHoleFeature(featuretest::HoleProfileTrace({{56, 0}, {53, -3}, {53, -10}}), nullptr, &origin);
  const Vec3_t more[2] = {{60, 0, 0}, {70, 5, 0}};
  // With the origin this makes three placements, so one cut through the hole gives three circles.
  for (const Vec3_t& at : more) EXPECT_EQ(hole->AddPlacementAt(&at), ERR_OK);
  return hole;
}

// A plain cylinder, without the sloped first segment that the chamfer and rounding operations look
// for in a hole. The tests use it as the hole that must give neither curves nor levels.
CMachHoleFeature* PathStraightHole() {
  const Vec3_t centre{80, 0, 0}, axis{0, 0, 1};
  return new CMachHoleFeature(&centre, &axis, 4.0, 12.0);
}

// A prismatic slot 3 deep along y = 15 from x 0 to 30, 4 wide, its
// boundary the 34 x 4 rectangle around it, with the end flags asked for.
CMachPrismaticSlotFeature* PathSlot(bool startFlag, bool endFlag) {
  // The rectangle reaches half the width past each end of the centre line: x from -2 to 32 and y
  // from 13 to 17, an area of 34 * 4 = 136.
  return new CMachPrismaticSlotFeature(Vec3_t{0, 0, 1}, ArcPointTrace({{0, 15, 0}, {30, 15, 0}}, 0),
                                       new CSlotFeatureBoundary(1e-6, -1, PathRect(-2, 13, 34, 4, 0), 2), 4.0, 3.0,
                                       0.0, startFlag, endFlag);
}

// The rounded or bevelled top edge of a 12 x 12 block at (100, 0): the upper
// edge loop on the top (z 0) 1 inside the block's side, the lower one on the
// side, 2 (fillet) or 1.5 (chamfer) down. One part, 1 wide; the fillet 2
// high, the chamfer 1.5.
CMachCornerFeature* PathCorner(bool fillet) {
  // The lower loop is the wider one, 12 x 12 against 10 x 10 for the upper, so the tests can tell
  // by the area (144 or 100) which edge a curve came from.
  const double drop = fillet ? 2.0 : 1.5;
  Trace_t* lower = PathRect(100, 0, 12, 12, -drop);
  Trace_t* upper = PathRect(101, 1, 10, 10, 0);
  const Vec3_t top{101, 6, 0}, side{100, 6, -drop};
  std::vector<CMachCornerFeaturePart*> parts;
  if (fillet) {
    parts.push_back(new CMachFilletFeaturePart(lower, false, upper, false, nullptr, nullptr, {}, top,
                                               Vec3_t{100.3, 6, -0.6}, side));
    return new CMachFilletFeature(1, &parts, Vec3_t{0, 0, 1}, kMachCornerDefaultChainGap);
  }
  parts.push_back(new CMachChamferFeaturePart(lower, false, upper, false, nullptr, nullptr, {}, top, side));
  return new CMachChamferFeature(&parts, Vec3_t{0, 0, 1}, kMachCornerDefaultChainGap);
}

// Turned by 0.5 radians about Z and moved, so plan coordinates change in full but heights only
// shift: a point at world z 0 has z -2 in this frame. A tilt about another axis would make the
// outlines no longer level.
CvFrame_t PathRotatedFrame() {
  CvFrame_t frame{};
  frame.origin = Vec3_t{7, -3, 2};
  const double c = std::cos(0.5), s = std::sin(0.5);
  frame.axes = Mat3_t{{c, s, 0, -s, c, 0, 0, 0, 1}};
  return frame;
}

// Features and their references, freed together; the attachments made
// for them are freed after the traces by the test.
struct PathScene {
  // Members are destroyed in reverse order, so the references go before the features they point
  // to.
  std::vector<std::unique_ptr<CMachFeature>> features;
  std::vector<std::unique_ptr<CMopMachFeature>> owned;
  std::vector<CMopMachFeature*> refs;
  // Takes over the feature. The returned pointer stays good while more are added, because the
  // vectors hold pointers to separately allocated objects. Without a frame the reference keeps the
  // one it was constructed with.
  CMopMachFeature* Add(CMachFeature* f, const CvFrame_t* frame = nullptr) {
    features.emplace_back(f);
    owned.emplace_back(new CMopMachFeature());
    CMopMachFeature* ref = owned.back().get();
    ref->feature = f;
    if (frame != nullptr) ref->frame = *frame;
    refs.push_back(ref);
    return ref;
  }
};

struct PathOutput {
  TraceListNode_t* traces = nullptr;
  FeaturePathAttachments attachments;
  // The traces go first: their items borrow the attachments, which must therefore outlive them.
  // Declare a PathOutput before any nest built over its traces, so that the nest is destroyed
  // earlier.
  ~PathOutput() {
    TraceFreeList(&traces);
    for (FeaturePathAttachment* a : attachments) delete a;
  }
};

// Frees the ring at the end of the scope, also when a failed ASSERT leaves the test early. A null
// ring stands for no levels.
struct LevelsOwner {
  TahLevel_t* ring = nullptr;
  ~LevelsOwner() { TahFreeLevels(&ring); }
};

// The levels form a closed ring, so the walk ends on coming back to the first one. A null ring
// gives an empty vector. Heights are returned in ring order and not sorted, which lets the tests
// check the order as well as the values.
std::vector<double> HeightsOf(const TahLevel_t* ring) {
  std::vector<double> out;
  for (const TahLevel_t* l = ring; l != nullptr;) {
    out.push_back(l->z);
    l = TahLevelNext(l);
    if (l == ring) break;
  }
  return out;
}

// The pointers are borrowed from the list and are good only as long as it is. They keep the list's
// order, on which the comparisons by index depend.
std::vector<Trace_t*> TracesOf(const TraceListNode_t* list) {
  std::vector<Trace_t*> out;
  for (const TraceListNode_t* n = list; n != nullptr;) {
    out.push_back(n->trace);
    n = TraceListNext(n);
    if (n == list) break;
  }
  return out;
}

// A trace without items has a null pointer here and counts 0; otherwise the items form a ring and
// are counted once round.
int ItemCount(const Trace_t* t) {
  int n = 0;
  for (const RingItem_t* i = t->items; i != nullptr;) {
    ++n;
    i = static_cast<const RingItem_t*>(i->next);
    if (i == t->items) break;
  }
  return n;
}

// Compares pairwise in order, so the same traces in another order count as different. An error
// from the comparison also counts as a difference.
bool SameTraces(const std::vector<Trace_t*>& a, const std::vector<Trace_t*>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    int32_t equal = 0;
    if (TraceEqualTol(a[i], b[i], 1e-12, &equal) != ERR_OK || equal != 1) return false;
  }
  return true;
}

// Each trace of the range carries exactly one borrowed item leading to the
// reference.
void ExpectCarries(const std::vector<Trace_t*>& traces, size_t from, size_t count, const CMopMachFeature* ref) {
  // Checked first so that the loop cannot read past the end. A failed ASSERT leaves this helper
  // only, not the test that called it.
  ASSERT_LE(from + count, traces.size());
  for (size_t i = from; i < from + count; ++i) {
    // Exactly one item also means that items is not null, which the next two checks need. A second
    // attachment on the same trace would fail here.
    ASSERT_EQ(ItemCount(traces[i]), 1) << i;
    EXPECT_EQ(traces[i]->items->kind, kRingItemBorrowed);
    EXPECT_EQ(static_cast<FeaturePathAttachment*>(traces[i]->items->object)->reference, ref) << i;
  }
}

// The traces the feature's own calls give, appended to `out` and kept; the
// caller's pointer is cleared for the next call.
void Append(TraceListNode_t** list, std::vector<Trace_t*>* out, std::deque<TraceListOwner>* keep) {
  // The owner keeps the list alive after the caller's pointer is cleared, so the bare pointers in
  // `out` stay good until `keep` is destroyed. A deque adds at its end without moving the owners
  // already in it.
  keep->emplace_back(*list);
  for (Trace_t* t : TracesOf(*list)) out->push_back(t);
  *list = nullptr;
}

void Append(Trace_t** t, std::vector<Trace_t*>* out, std::deque<TraceListOwner>* keep) {
  // A single trace is wrapped in a list of one, so that it gets its owner in the same way as a
  // whole list.
  TraceListNode_t* list = nullptr;
  EXPECT_EQ(TraceListAppend(*t, &list), ERR_OK);
  *t = nullptr;
  Append(&list, out, keep);
}

MopGlobalParams_t PathParams(double stepDown, double finishDepth, double finishStep, int32_t flat) {
  // Parameters not set below start at zero; tests that need a hole depth, an edge width or a
  // chamfer width set it afterwards.
  MopGlobalParams_t g{};
  g.intol = 0.01;
  g.stepDownDist = stepDown;
  g.finishDepth = finishDepth;
  MopSetFinishStepDown(&g, finishStep);
  g.flatLevels = flat;
  return g;
}

// A node over the first trace of the list (borrowed).
struct NodeOf {
  TraceNestNode_t* ring = nullptr;
  // Both calls may change the ring, hence its address. The traces stay with the list, so the list
  // must outlive this object; the tests declare the node after the list's owner for that reason.
  explicit NodeOf(TraceListNode_t* list) {
    EXPECT_EQ(TraceNestFromList(list, &ring), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&ring), ERR_OK);
  }
  ~NodeOf() { TraceNestFree(&ring); }
};

// ---- Boundaries ----

TEST(FeaturePathBoundaries, PocketKindsInOrderInARotatedFrameEachWithItsReference) {
  const CvFrame_t frame = PathRotatedFrame();
  PathScene scene;
  // The order of these calls is the order in which the traces are expected. The hole and the boss
  // are among them to show that they add nothing: five references, three attachments.
  CMopMachFeature* pocket = scene.Add(PathPocket(12, 5), &frame);
  CMopMachFeature* hole = scene.Add(PathCountersunk(), &frame);
  CMopMachFeature* face = scene.Add(PathFace(), &frame);
  CMopMachFeature* stepped = scene.Add(PathStepped(), &frame);
  scene.Add(PathBoss(), &frame);
  PathOutput out;
  // The pocket boundaries can be built without global parameters, which are null here.
  ASSERT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0.01, nullptr, &out.traces, &out.attachments), ERR_OK);
  EXPECT_EQ(out.attachments.size(), 3u);

  std::vector<Trace_t*> expected;
  std::deque<TraceListOwner> keep;
  TraceListNode_t* list = nullptr;
  // The expected traces come from the features' own calls, in the same frame and order, so the
  // test fixes which call each kind uses and not the geometry itself.
  ASSERT_EQ(pocket->GetPrismaticPocketFeature()->GetTopTraces(&frame, &list, true), ERR_OK);
  Append(&list, &expected, &keep);
  const size_t pocketCount = expected.size();
  ASSERT_EQ(face->GetPlanarFaceFeature()->GetRegionTraces(&frame, &list), ERR_OK);
  Append(&list, &expected, &keep);
  const size_t faceCount = expected.size() - pocketCount;
  double bottom = 0, top = 0;
  ASSERT_EQ(stepped->feature->GetZRange(&frame, &bottom, &top), ERR_OK);
  // The stepped pocket is asked for its regions at the top of its Z range as seen in the frame, so
  // the height has to come from GetZRange with that same frame and not from the world height 0.
  ASSERT_EQ(stepped->GetSteppedPocketFeature()->GetRegionsAtLevel(&frame, top, &list), ERR_OK);
  Append(&list, &expected, &keep);
  const std::vector<Trace_t*> got = TracesOf(out.traces);
  EXPECT_TRUE(SameTraces(got, expected));
  ExpectCarries(got, 0, pocketCount, pocket);
  ExpectCarries(got, pocketCount, faceCount, face);
  // All traces after those of the pocket and the face must belong to the stepped pocket.
  ExpectCarries(got, pocketCount + faceCount, got.size() - pocketCount - faceCount, stepped);
  for (FeaturePathAttachment* a : out.attachments) EXPECT_NE(a->reference, hole);

  // The forwarder appends the same again.
  ASSERT_EQ(FeaturePathGetPocketBoundaries(&scene.refs, 0.01, nullptr, &out.traces, &out.attachments), ERR_OK);
  // A second call adds to the list and to the attachments without clearing them: twice the traces,
  // and 3 + 3 = 6 attachments.
  EXPECT_EQ(TracesOf(out.traces).size(), 2 * expected.size());
  EXPECT_EQ(out.attachments.size(), 6u);
}

TEST(FeaturePathBoundaries, ProfileKindsInOrderAndHolesOnlyForChamferAndRounding) {
  const CvFrame_t frame = PathRotatedFrame();
  PathScene scene;
  CMopMachFeature* pocket = scene.Add(PathPocket(12, 5), &frame);
  CMopMachFeature* boss = scene.Add(PathBoss(), &frame);
  CMopMachFeature* face = scene.Add(PathFace(), &frame);
  CMopMachFeature* stepped = scene.Add(PathStepped(), &frame);
  CMopMachFeature* silhouette = scene.Add(PathSilhouette(), &frame);
  CMopMachFeature* sunk = scene.Add(PathCountersunk(), &frame);
  scene.Add(PathStraightHole(), &frame);
  MopGlobalParams_t g = PathParams(3, 0.5, 0.5, 0);
  MopSetHoleOperationDepth(&g, 2.0);

  std::vector<Trace_t*> expected;
  std::deque<TraceListOwner> keep;
  std::vector<std::pair<CMopMachFeature*, size_t>> spans;
  // Notes how many traces a reference has added since `before`. The check below walks these spans
  // in order to find where the traces of each reference begin.
  auto mark = [&](CMopMachFeature* ref, size_t before) { spans.emplace_back(ref, expected.size() - before); };
  TraceListNode_t* list = nullptr;
  Trace_t* one = nullptr;
  size_t before = expected.size();
  // For a profile the pocket gives its boundary pieces, where the pocket operation takes its top
  // traces.
  ASSERT_EQ(pocket->GetPrismaticPocketFeature()->GetBoundaryPieces(&frame, &list), ERR_OK);
  Append(&list, &expected, &keep);
  mark(pocket, before);
  before = expected.size();
  ASSERT_EQ(boss->GetBossFeature()->GetTopBoundary(&frame, &one), ERR_OK);
  Append(&one, &expected, &keep);
  mark(boss, before);
  before = expected.size();
  ASSERT_EQ(face->GetPlanarFaceFeature()->GetOrientedBoundary(&frame, &one, true), ERR_OK);
  Append(&one, &expected, &keep);
  mark(face, before);
  before = expected.size();
  double bottom = 0, top = 0;
  // As for the pocket boundaries, the stepped pocket is cut at the top of its range in the frame.
  ASSERT_EQ(stepped->feature->GetZRange(&frame, &bottom, &top), ERR_OK);
  ASSERT_EQ(stepped->GetSteppedPocketFeature()->GetRegionsAtLevel(&frame, top, &list), ERR_OK);
  Append(&list, &expected, &keep);
  mark(stepped, before);
  before = expected.size();
  ASSERT_EQ(silhouette->GetSilhouetteFeature()->GetOutline(&frame, &one), ERR_OK);
  Append(&one, &expected, &keep);
  mark(silhouette, before);
  // The traces up to here are the same for all three operation types; whatever the countersunk
  // hole adds comes after them.
  const size_t profileCount = expected.size();

  // Type 35: no hole gives a curve.
  {
    PathOutput out;
    ASSERT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, kFeaturePathProfileOperation, 0.01, &g, &out.traces,
                                                &out.attachments),
              ERR_OK);
    const std::vector<Trace_t*> got = TracesOf(out.traces);
    EXPECT_TRUE(SameTraces(got, expected));
    // One attachment for each of the pocket, boss, face, stepped pocket and silhouette. Neither
    // hole gets one.
    EXPECT_EQ(out.attachments.size(), 5u);
    size_t at = 0;
    // `at` moves on by the span's count, so each range starts where the one before it ended.
    for (const auto& [ref, count] : spans) {
      ExpectCarries(got, at, count, ref);
      at += count;
    }
  }
  // Type 52: the countersunk hole's circles at min(lower z -3, hole depth 2);
  // the straight hole has no sloped first segment and gives nothing.
  TraceListNode_t* circles = sunk->GetHoleFeature()->GetTracesAtDepth(&frame, -3.0);
  // Guards the comparison below: with no circles expected, a builder that left the hole out would
  // pass it.
  ASSERT_NE(circles, nullptr);
  Append(&circles, &expected, &keep);
  for (int32_t type : {kFeaturePathChamferOperation, kFeaturePathRoundingOperation}) {
    SCOPED_TRACE(type);
    PathOutput out;
    ASSERT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, type, 0.01, &g, &out.traces, &out.attachments), ERR_OK);
    const std::vector<Trace_t*> got = TracesOf(out.traces);
    EXPECT_TRUE(SameTraces(got, expected));
    EXPECT_EQ(got.size(), profileCount + 3);
    // The three circles of the hole share one attachment, so there are 5 + 1 = 6 and not 8.
    EXPECT_EQ(out.attachments.size(), 6u);
    ExpectCarries(got, profileCount, 3, sunk);
  }
  // A hole depth above the segment's lower z takes the circles there.
  MopSetHoleOperationDepth(&g, -5.0);
  PathOutput deeper;
  ASSERT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, kFeaturePathChamferOperation, 0.01, &g, &deeper.traces,
                                              &deeper.attachments),
            ERR_OK);
  const std::vector<Trace_t*> got = TracesOf(deeper.traces);
  ASSERT_EQ(got.size(), profileCount + 3);
  // The lower of -3 and -5 is -5, so the circles are now taken on the straight part of the hole.
  // There are still three, one for each placement.
  TraceListOwner atFive(sunk->GetHoleFeature()->GetTracesAtDepth(&frame, -5.0));
  EXPECT_TRUE(SameTraces({got.begin() + static_cast<std::ptrdiff_t>(profileCount), got.end()}, TracesOf(atFive.list)));
}

TEST(FeaturePathBoundaries, SlotsGiveTheirMarkedBoundaryWhateverTheirEndFlags) {
  const CvFrame_t frame = PathRotatedFrame();
  PathScene scene;
  const bool flags[][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
  // The references keep the order of the flags, so index i below stands for the same slot in the
  // output and in the scene.
  for (const auto& f : flags) scene.Add(PathSlot(f[0], f[1]), &frame);
  scene.Add(PathCorner(true), &frame);  // no pocket boundary
  PathOutput out;
  ASSERT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0.01, nullptr, &out.traces, &out.attachments), ERR_OK);
  const std::vector<Trace_t*> got = TracesOf(out.traces);
  // Four slots, four traces: the corner added last gives neither a trace nor an attachment.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(out.attachments.size(), 4u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectCarries(got, i, 1, scene.refs[i]);
    TraceOwner expected;
    // The boundary is asked for again from the slot itself and compared. The end flags differ
    // between the four slots, but the area and height checks that follow are the same for all of
    // them.
    ASSERT_EQ(scene.refs[i]->GetPrismaticSlotFeature()->GetBoundaryTrace(&frame, &expected.trace, true), ERR_OK);
    EXPECT_TRUE(SameTraces({got[i]}, {expected.trace}));
    // The 34 x 4 rectangle, closed, in the frame (a turn about Z keeps the
    // area; the frame's origin lies 2 above the slot's top).
    EXPECT_TRUE(TraceIsClosed(got[i]));
    double area = 0;
    ASSERT_EQ(TraceArea(got[i], &area), ERR_OK);
    EXPECT_NEAR(area, 136.0, 1e-9);
    EXPECT_NEAR(TraceStartZ(got[i]), -2.0, 1e-12);
  }
}

TEST(FeaturePathBoundaries, CornersGiveTheirRaisedLowerEdgeReversedOnlyForChamferAndRounding) {
  MopGlobalParams_t g = PathParams(1, 0, 0, 0);
  // In the world: the 12 x 12 lower loop raised to the top (z 0), clockwise.
  for (bool fillet : {true, false}) {
    SCOPED_TRACE(fillet ? "fillet" : "chamfer");
    PathScene scene;
    CMopMachFeature* corner = scene.Add(PathCorner(fillet));
    for (int32_t type : {kFeaturePathProfileOperation, kFeaturePathChamferOperation, kFeaturePathRoundingOperation}) {
      SCOPED_TRACE(type);
      PathOutput out;
      ASSERT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, type, 0.01, &g, &out.traces, &out.attachments),
                ERR_OK);
      // A plain profile operation leaves the list null and the attachments empty for a corner;
      // this is a success and not an error.
      if (type == kFeaturePathProfileOperation) {
        EXPECT_EQ(out.traces, nullptr);
        EXPECT_TRUE(out.attachments.empty());
        continue;
      }
      const std::vector<Trace_t*> got = TracesOf(out.traces);
      ASSERT_EQ(got.size(), 1u);
      ExpectCarries(got, 0, 1, corner);
      EXPECT_TRUE(TraceIsClosed(got[0]));
      int32_t orientation = 0;
      ASSERT_EQ(TraceOrientation(got[0], &orientation), ERR_OK);
      // PathRect runs counter-clockwise, so -1 shows that the edge was reversed.
      EXPECT_EQ(orientation, -1);
      double area = 0;
      ASSERT_EQ(TraceArea(got[0], &area), ERR_OK);
      // 12 * 12 = 144 is the lower edge; the upper one would give 100.
      EXPECT_NEAR(area, 144.0, 1e-9);
      // Every vertex on the block's top edge.
      const RingNode_t* n = RingFirstNode(got[0]);
      // Steps by the vertex count instead of waiting for the first node to come round, so the
      // number of checks is fixed beforehand.
      for (int32_t i = 0; i < RingCount(got[0]); ++i, n = RingNodeNext(n)) {
        const TraceVertex_t* v = TraceNodeVertex(n);
        EXPECT_NEAR(v->z, 0.0, 1e-12);
        // Each vertex must lie on one of the four lines x = 100, x = 112, y = 0 or y = 12. The
        // lower edge started 2 or 1.5 further down, so z 0 above shows that it was raised.
        EXPECT_TRUE(std::fabs(v->x - 100) < 1e-12 || std::fabs(v->x - 112) < 1e-12 || std::fabs(v->y) < 1e-12 ||
                    std::fabs(v->y - 12) < 1e-12);
      }
    }
  }
  // In a rotated frame: the corner's own edge curves in that frame.
  const CvFrame_t frame = PathRotatedFrame();
  PathScene scene;
  CMopMachFeature* fillet = scene.Add(PathCorner(true), &frame);
  CMopMachFeature* chamfer = scene.Add(PathCorner(false), &frame);
  PathOutput out;
  ASSERT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, kFeaturePathChamferOperation, 0.01, &g, &out.traces,
                                              &out.attachments),
            ERR_OK);
  const std::vector<Trace_t*> got = TracesOf(out.traces);
  ASSERT_EQ(got.size(), 2u);
  std::vector<Trace_t*> expected;
  std::deque<TraceListOwner> keep;
  for (CMopMachFeature* ref : {fillet, chamfer}) {
    Trace_t* lower = nullptr;
    TraceOwner upper;
    // Both edges are fetched, but only the lower one is compared. The upper one is released by its
    // owner, while the lower one passes to `keep` after it has been reversed.
    ASSERT_EQ(ref->GetCornerFeature()->GetEdgeCurves(&frame, &lower, &upper.trace, true), ERR_OK);
    RingReverse(lower);
    Append(&lower, &expected, &keep);
  }
  EXPECT_TRUE(SameTraces(got, expected));
  ExpectCarries(got, 0, 1, fillet);
  ExpectCarries(got, 1, 1, chamfer);
}

// ---- The Part's edge cases ----

TEST(FeaturePathEdgeCases, Table) {
  // An operation of holes only: no pocket boundaries, and profile curves only
  // for the chamfer and rounding types.
  {
    PathScene scene;
    scene.Add(PathCountersunk());
    scene.Add(PathStraightHole());
    MopGlobalParams_t g = PathParams(1, 0, 0, 0);
    MopSetHoleOperationDepth(&g, 2.0);
    PathOutput pocket;
    ASSERT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0.01, &g, &pocket.traces, &pocket.attachments), ERR_OK);
    EXPECT_EQ(pocket.traces, nullptr);
    EXPECT_TRUE(pocket.attachments.empty());
    // The remaining type, 36, is neither chamfer nor rounding and must behave like the profile
    // type here.
    for (int32_t type : {kFeaturePathPocketOperation, kFeaturePathProfileOperation, 36}) {
      PathOutput profile;
      ASSERT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, type, 0.01, &g, &profile.traces, &profile.attachments),
                ERR_OK);
      EXPECT_EQ(profile.traces, nullptr) << type;
      EXPECT_TRUE(profile.attachments.empty());
    }
  }
  // A hole without a sloped first segment: no curve and no levels.
  {
    PathScene scene;
    CMopMachFeature* straight = scene.Add(PathStraightHole());
    MopGlobalParams_t g = PathParams(1, 0, 0, 0);
    MopSetHoleOperationDepth(&g, 2.0);
    MopSetEdgeWidth(&g, 0.25);
    PathOutput profile;
    ASSERT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, kFeaturePathChamferOperation, 0.01, &g, &profile.traces,
                                                &profile.attachments),
              ERR_OK);
    EXPECT_EQ(profile.traces, nullptr);
    // A level whose first trace leads to the straight hole.
    FeaturePathAttachment attachment{straight};
    // The level is built by hand, with one small trace whose item leads to the hole. The item only
    // borrows the local attachment, so the level has to be freed before this block ends.
    TahLevel_t* level = TahLevelCreate(0);
    ASSERT_EQ(TraceListAppend(PathRect(0, 0, 1, 1, 0), &level->traces), ERR_OK);
    ASSERT_EQ(TraceListAttachItem(level->traces, kRingItemBorrowed, &attachment), ERR_OK);
    MTool_t tool{};
    int32_t a = -1, b = -1;
    double edge = 0, cut = 1.5, fillet = 0;
    LevelsOwner levels;
    // No sloped segment is not an error: the call succeeds with a null ring. The cut depth of 1.5
    // would have allowed levels, so their absence is due to the hole.
    EXPECT_EQ(FeaturePathBuildProfileLevels(kFeaturePathChamferOperation, level, &g, 0.01, &tool, &a, &b, &edge, &cut,
                                            &fillet, &levels.ring),
              ERR_OK);
    EXPECT_EQ(levels.ring, nullptr);
    EXPECT_EQ(MopEdgeWidth(&g), 0.25);  // untouched
    TahFreeLevels(&level);
  }
  // Flat levels: a pocket 10 deep with an island whose top is 2 below the
  // pocket's top gives a level 1e-6 above the island's top.
  {
    PathScene scene;
    // The partial island is 8 high on a floor at -10, so its top is at -2.
    CMopMachFeature* ref = scene.Add(PathPocket(10, 8));
    PathOutput out;
    ASSERT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0, nullptr, &out.traces, &out.attachments), ERR_OK);
    // Declared after `out`, so the node is freed before the traces it refers to.
    NodeOf node(out.traces);
    ASSERT_TRUE(FeaturePathNodeHasFeature(node.ring));
    EXPECT_EQ(FeaturePathNodeFeature(node.ring), ref);
    // The same node is used with and without flat levels, so the extra level can only come from
    // that flag.
    for (int32_t flat : {0, 1}) {
      const MopGlobalParams_t g = PathParams(3, 0, 0, flat);
      LevelsOwner levels;
      ASSERT_EQ(FeaturePathBuildLevels(node.ring, &g, &levels.ring), ERR_OK);
      const std::vector<double> z = HeightsOf(levels.ring);
      bool atIsland = false;
      // A depth of 10 with a step-down of 3 gives four steps of 2.5, at -2.5, -5, -7.5 and -10.
      // None of them is near -2, so a match there is the island's level.
      for (double h : z) atIsland |= std::fabs(h - (-2 + 1e-6)) < 1e-12;
      EXPECT_EQ(atIsland, flat == 1) << flat;
      // Strictly falling heights mean that the island's level was put in its place between the
      // others and that no height occurs twice.
      for (size_t i = 1; i < z.size(); ++i) EXPECT_LT(z[i], z[i - 1]);
    }
  }
  // Profile levels of a type other than 52 and 56: flags 0 for a boss, a
  // planar face and a silhouette, 1 for a pocket.
  {
    PathScene scene;
    scene.Add(PathBoss());
    scene.Add(PathFace());
    scene.Add(PathSilhouette());
    scene.Add(PathPocket(10, 0));
    // Indexed like the references above: boss, face, silhouette, pocket. A new kind in the scene
    // needs its value at the same place here.
    const int32_t expected[] = {0, 0, 0, 1};
    MopGlobalParams_t g = PathParams(2, 0, 0, 0);
    MTool_t tool{};
    for (size_t i = 0; i < scene.refs.size(); ++i) {
      SCOPED_TRACE(i);
      // Lives for one round of the loop, and the level that borrows it is freed at the end of the
      // same round.
      FeaturePathAttachment attachment{scene.refs[i]};
      TahLevel_t* level = TahLevelCreate(0);
      ASSERT_EQ(TraceListAppend(PathRect(0, 0, 1, 1, 0), &level->traces), ERR_OK);
      ASSERT_EQ(TraceListAttachItem(level->traces, kRingItemBorrowed, &attachment), ERR_OK);
      EXPECT_TRUE(FeaturePathLevelHasFeature(level));
      EXPECT_EQ(FeaturePathLevelFeature(level), scene.refs[i]);
      // -1 is neither of the expected values, so a flag that was left unwritten shows up.
      int32_t a = -1, b = -1;
      double edge = 0, cut = 0, fillet = 0;
      LevelsOwner levels;
      ASSERT_EQ(FeaturePathBuildProfileLevels(kFeaturePathProfileOperation, level, &g, 0.01, &tool, &a, &b, &edge,
                                              &cut, &fillet, &levels.ring),
                ERR_OK);
      EXPECT_EQ(a, expected[i]);
      EXPECT_EQ(b, expected[i]);
      EXPECT_NE(levels.ring, nullptr);
      TahFreeLevels(&level);
    }
  }
}

// ---- Levels ----

TEST(FeaturePathLevels, PocketLevelsFollowTheStepRules) {
  // The finish depth is taken off first and the rest is cut in equal steps no deeper than the
  // step-down. With 12 deep, step-down 4 and finish 1, the rough part is 11 in 3 steps of 11/3,
  // then two finish steps of 0.5 lead to -12. A finish depth of 0 leaves only rough steps, and a
  // step-down larger than the depth gives one.
  struct LevelCase {
    const char* name;
    double depth, partial, stepDown, finishDepth, finishStep;
    int32_t flat;
    std::vector<double> expected;
  };
  // Depth 12, finish 0.5: rough over 11.5 in 4 equal steps of 2.875, then
  // one finish step of 0.5; the partial island's top (-12 + 5) 1e-6 higher.
  const LevelCase cases[] = {
      {"rough and finish", 12, 5, 3, 0.5, 0.5, 0, {-2.875, -5.75, -8.625, -11.5, -12}},
      {"with the island top", 12, 5, 3, 0.5, 0.5, 1, {-2.875, -5.75, -7 + 1e-6, -8.625, -11.5, -12}},
      {"no partial island", 12, 0, 3, 0.5, 0.5, 1, {-2.875, -5.75, -8.625, -11.5, -12}},
      {"two finish steps", 12, 0, 4, 1, 0.5, 0, {-11.0 / 3, -22.0 / 3, -11, -11.5, -12}},
      {"one rough step", 6, 0, 10, 0, 0, 0, {-6}},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    PathScene scene;
    // PathPocket always adds the full-height island too. The case without a partial island asks
    // for flat levels and still expects none extra, so a full-height island's top adds no level.
    scene.Add(PathPocket(c.depth, c.partial));
    PathOutput out;
    ASSERT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0, nullptr, &out.traces, &out.attachments), ERR_OK);
    NodeOf node(out.traces);
    const MopGlobalParams_t g = PathParams(c.stepDown, c.finishDepth, c.finishStep, c.flat);
    LevelsOwner levels;
    ASSERT_EQ(FeaturePathGetLevels(node.ring, &g, &levels.ring), ERR_OK);
    const std::vector<double> z = HeightsOf(levels.ring);
    // Has to hold before the loop indexes both vectors by the same i.
    ASSERT_EQ(z.size(), c.expected.size());
    for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], c.expected[i], 1e-9) << i;
  }
}

TEST(FeaturePathLevels, SteppedPocketLevelsAddTheInnerStepTop) {
  PathScene scene;
  scene.Add(PathStepped());
  PathOutput out;
  ASSERT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0, nullptr, &out.traces, &out.attachments), ERR_OK);
  NodeOf node(out.traces);
  // A step-down of 4 over a depth of 10 needs three steps. Flat levels are on, which brings in the
  // top of the inner step; the top of the outer step, where the cut begins, adds no level.
  const MopGlobalParams_t g = PathParams(4, 0, 0, 1);
  LevelsOwner levels;
  ASSERT_EQ(FeaturePathBuildLevels(node.ring, &g, &levels.ring), ERR_OK);
  // Depth 10 in 3 steps of 10/3, and the inner step's top -6 raised by 1e-6.
  const std::vector<double> expected{-10.0 / 3, -6 + 1e-6, -20.0 / 3, -10};
  const std::vector<double> z = HeightsOf(levels.ring);
  ASSERT_EQ(z.size(), expected.size());
  for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], expected[i], 1e-9) << i;
}

TEST(FeaturePathLevels, ChamferLevelsOfACountersunkHole) {
  PathScene scene;
  CMopMachFeature* ref = scene.Add(PathCountersunk());
  FeaturePathAttachment attachment{ref};
  TahLevel_t* level = TahLevelCreate(0);
  ASSERT_EQ(TraceListAppend(PathRect(0, 0, 1, 1, 0), &level->traces), ERR_OK);
  ASSERT_EQ(TraceListAttachItem(level->traces, kRingItemBorrowed, &attachment), ERR_OK);
  double bottom = 0, top = 0;
  // The range is taken in the reference's own frame, and the expected heights below are measured
  // down from its top.
  ASSERT_EQ(ref->feature->GetZRange(&ref->frame, &bottom, &top), ERR_OK);
  struct StepCase {
    double stepDown;
    // The hole depth of 2 is where cutting starts, so with the top at 0 and a step-down of 1 the
    // levels are -2 - 0.833, -2 - 1.667 and -2 - 2.5, that is -2.833, -3.667 and -4.5.
    std::vector<double> drops;  // below top - |hole depth|
  };
  // Cut depth 2.5: a step-down of 0 or within 1e-14 of it is one step of the
  // cut depth; a step-down of 1 is three equal steps; one above the cut
  // depth is one step.
  const StepCase cases[] = {{0, {2.5}}, {1e-15, {2.5}}, {-1e-15, {2.5}}, {1, {2.5 / 3, 5.0 / 3, 2.5}}, {4, {2.5}}};
  for (int32_t type : {kFeaturePathChamferOperation, kFeaturePathRoundingOperation}) {
    for (const StepCase& c : cases) {
      SCOPED_TRACE(c.stepDown);
      // Finish depth, finish step and flat levels are set on purpose: the expected heights contain
      // no finish step and no flat level, so chamfer levels do not depend on them.
      MopGlobalParams_t g = PathParams(c.stepDown, 0.5, 0.5, 1);
      MopSetHoleOperationDepth(&g, 2.0);
      MTool_t tool{};
      int32_t a = -1, b = -1;
      // For a hole the cut depth is an input. It is checked to be unchanged afterwards, unlike for
      // fillets and chamfers, where the call works it out.
      double edge = 0, cut = 2.5, fillet = 0;
      LevelsOwner levels;
      ASSERT_EQ(
          FeaturePathBuildProfileLevels(type, level, &g, 0.01, &tool, &a, &b, &edge, &cut, &fillet, &levels.ring),
          ERR_OK);
      // The call writes the edge width into the parameters: the radius at the top less the radius
      // below the sloped part, 3 here.
      EXPECT_EQ(MopEdgeWidth(&g), 6.0 - 3.0);
      EXPECT_EQ(cut, 2.5);
      const std::vector<double> z = HeightsOf(levels.ring);
      ASSERT_EQ(z.size(), c.drops.size());
      for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], top - 2.0 - c.drops[i], 1e-9) << i;
    }
  }
  TahFreeLevels(&level);
}

// A level whose first trace leads to the reference through the attachment.
struct LevelLeadingTo {
  FeaturePathAttachment attachment;
  TahLevel_t* level = TahLevelCreate(0);
  // The trace's item holds the address of this object's own attachment, so the object must stay
  // where it is and must not be copied; a copy would also free the same level twice.
  explicit LevelLeadingTo(CMopMachFeature* ref) : attachment{ref} {
    EXPECT_EQ(TraceListAppend(PathRect(0, 0, 1, 1, 0), &level->traces), ERR_OK);
    EXPECT_EQ(TraceListAttachItem(level->traces, kRingItemBorrowed, &attachment), ERR_OK);
  }
  // The destructor's body runs before the members are destroyed, so the level and its traces are
  // gone before the attachment they borrow.
  ~LevelLeadingTo() { TahFreeLevels(&level); }
};

TEST(FeaturePathLevels, ChamferAndFilletEdgeLevels) {
  // The number of steps follows from the height plus the extra depth. At 45 degrees 1 + 0.25 =
  // 1.25 with a step-down of 0.5 needs 3; the fillet's 2 + 0.25 = 2.25 with 1 also needs 3. The
  // square flank has height tan(0) = 0, so only the extra 0.4 is cut, in 3 steps of at most 0.15.
  // A step-down of 0 or 1e-15 means a single step.
  struct EdgeCase {
    const char* name;
    bool fillet;
    double taper, extra, stepDown;
    double height;  // expected edge height
    int steps;
  };
  const double root3 = std::sqrt(3.0);
  // Both corners are 1 wide. The 45-degree tool's bevel is as high as the
  // edge is wide; a 30-degree one's tan(60) times as high. The fillet is 2
  // high whatever the tool.
  const EdgeCase cases[] = {
      {"chamfer, 45 degrees", false, 45, 0.25, 0.5, 1.0, 3},
      {"chamfer, 30 degrees", false, 30, 0.25, 0, root3, 1},
      {"chamfer, square flank", false, 90, 0.4, 0.15, 0.0, 3},
      {"fillet", true, 45, 0.25, 1, 2.0, 3},
      {"fillet, no step-down", true, 10, 0.5, 1e-15, 2.0, 1},
  };
  for (const EdgeCase& c : cases) {
    for (int32_t type : {kFeaturePathChamferOperation, kFeaturePathRoundingOperation}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(type);
      PathScene scene;
      CMopMachFeature* ref = scene.Add(PathCorner(c.fillet));
      // Declared after the scene, so it is destroyed before the reference it leads to.
      LevelLeadingTo lead(ref);
      MopGlobalParams_t g = PathParams(c.stepDown, 0.5, 0.5, 1);
      // The chamfer width parameter serves as the extra depth below the edge, for fillets as well
      // as chamfers.
      MopSetChamferWidth(&g, c.extra);
      // A value no edge can have, so the check for 1.0 further down proves that the call has
      // overwritten it.
      MopSetEdgeWidth(&g, -7);
      MTool_t tool{};
      tool.taperAngle = c.taper;
      int32_t a = -1, b = -1;
      // Starting values of -1 tell an output that was written from one that was left alone; the
      // fillet height of a chamfer has to stay at -1.
      double edge = -1, cut = -1, filletHeight = -1;
      LevelsOwner levels;
      ASSERT_EQ(FeaturePathBuildProfileLevels(type, lead.level, &g, 0.01, &tool, &a, &b, &edge, &cut, &filletHeight,
                                              &levels.ring),
                ERR_OK);
      // Both flags are 1 for a corner, as they are for a pocket in the table of edge cases.
      EXPECT_EQ(a, 1);
      EXPECT_EQ(b, 1);
      EXPECT_NEAR(MopEdgeWidth(&g), 1.0, 1e-12);
      EXPECT_NEAR(edge, c.height, 1e-12);
      EXPECT_NEAR(cut, c.height + c.extra, 1e-12);
      if (c.fillet) {
        // Compared exactly: the fillet height and the edge height must be the same value, and the
        // cut depth their plain sum with the extra, without the rounding that a chamfer's gets.
        EXPECT_EQ(filletHeight, edge);
        EXPECT_EQ(cut, c.extra + edge);
      } else {
        EXPECT_EQ(filletHeight, -1);  // a chamfer has none
        // The chamfer's cut depth keeps 12 decimals.
        const double scaled = cut * 1e12;
        // Scaled by 1e12 a value of 12 decimals is nearly a whole number. At 30 degrees the
        // unrounded depth 1.73205080756888 + 0.25 becomes 1.982050807569. The tolerance of 1e-3
        // leaves room for the error of the multiplication at this size.
        EXPECT_NEAR(scaled, std::round(scaled), 1e-3);
        if (c.taper == 45) {
          // At 45 degrees height and width must agree far more closely than the general check of
          // 1e-12 asks, so an error from computing the tangent must not remain in the result.
          EXPECT_NEAR(edge, MopEdgeWidth(&g), 1e-15);
          EXPECT_NEAR(cut, 1.25, 1e-15);
        }
      }
      // From the top (z 0) over the cut depth in equal steps no deeper than
      // the step-down.
      const std::vector<double> z = HeightsOf(levels.ring);
      ASSERT_EQ(z.size(), static_cast<size_t>(c.steps));
      for (size_t i = 0; i < z.size(); ++i) {
        // For the first case this gives -1.25 / 3 = -0.417, then -0.833 and -1.25. The last level
        // lies at the full cut depth.
        EXPECT_NEAR(z[i], -cut * static_cast<double>(i + 1) / c.steps, 1e-9) << i;
      }
    }
  }
}

TEST(FeaturePathLevels, EdgeLevelsRefuseWhatCannotBeCut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Refusal {
    const char* name;
    // A function instead of a finished feature, so each case builds its own when it runs and the
    // scene takes it over. Lambdas without captures convert to this pointer type.
    CMachFeature* (*make)();
    double taper, extra;
    ErrorKind rc;
  };
  // The taper counts only for the chamfer, whose height depends on it. The fillet cases use a
  // valid 45 degrees, so their errors come from the extra depth and from the missing parts.
  const Refusal cases[] = {
      // An untapered tool would make the bevel tan(90) high.
      {"untapered tool on a chamfer", []() -> CMachFeature* { return PathCorner(false); }, 0, 0.25, ERR_BAD_ARG},
      {"taper past square", []() -> CMachFeature* { return PathCorner(false); }, 95, 0.25, ERR_BAD_ARG},
      {"taper not a number", []() -> CMachFeature* { return PathCorner(false); }, nan, 0.25, ERR_BAD_ARG},
      {"extra depth not a number", []() -> CMachFeature* { return PathCorner(true); }, 45, nan, ERR_BAD_ARG},
      {"fillet without parts", []() -> CMachFeature* { return new CMachFilletFeature(); }, 45, 0.25, ERR_EMPTY},
      {"pocket", []() -> CMachFeature* { return PathPocket(5, 0); }, 45, 0.25, ERR_FAILED},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    PathScene scene;
    CMopMachFeature* ref = scene.Add(c.make());
    LevelLeadingTo lead(ref);
    MopGlobalParams_t g = PathParams(1, 0, 0, 0);
    MopSetChamferWidth(&g, c.extra);
    MTool_t tool{};
    tool.taperAngle = c.taper;
    int32_t a = -1, b = -1;
    double edge = -1, cut = -1, filletHeight = -1;
    // An address that is not null and is only compared, not followed. It shows whether the call
    // has written to the pointer.
    TahLevel_t* sentinel = reinterpret_cast<TahLevel_t*>(&g);
    TahLevel_t* levels = sentinel;
    EXPECT_EQ(FeaturePathBuildProfileLevels(kFeaturePathChamferOperation, lead.level, &g, 0.01, &tool, &a, &b, &edge,
                                            &cut, &filletHeight, &levels),
              c.rc);
    // On failure the ring pointer is cleared, while the edge height, the cut depth and the first
    // flag keep the caller's values.
    EXPECT_EQ(levels, nullptr);
    EXPECT_EQ(edge, -1);
    EXPECT_EQ(cut, -1);
    EXPECT_EQ(a, -1);
  }
}

// ---- Regions at a level ----

TEST(FeaturePathRegions, FacePocketAndProfileRegionsAtALevel) {
  const CvFrame_t frame = PathRotatedFrame();
  PathScene scene;
  CMopMachFeature* stepped = scene.Add(PathStepped(), &frame);
  CMopMachFeature* partial = scene.Add(PathPocket(12, 5), &frame);
  CMopMachFeature* plain = scene.Add(PathPocket(12, 0), &frame);
  // Each feature's boundaries nested apart (the pockets overlap in plan).
  PathOutput outs[3];
  auto nodeOf = [&](CMopMachFeature* ref, TraceNestNode_t** nest) {
    // Each feature has its own output slot, which lives until the end of the test. The nests refer
    // to the traces in it, so they are freed inside their blocks, before the slots.
    PathOutput& out = outs[ref == stepped ? 0 : ref == partial ? 1 : 2];
    const std::vector<CMopMachFeature*> one{ref};
    ASSERT_EQ(FeaturePathBuildPocketBoundaries(&one, 0, nullptr, &out.traces, &out.attachments), ERR_OK);
    ASSERT_EQ(TraceNestFromList(out.traces, nest), ERR_OK);
    ASSERT_EQ(TraceNestBuild(nest), ERR_OK);
  };
  double bottom = 0, top = 0;
  ASSERT_EQ(stepped->feature->GetZRange(&frame, &bottom, &top), ERR_OK);

  // The face driver on a stepped pocket: its regions at the level height,
  // every vertex at the pocket's top.
  {
    TraceNestNode_t* nest = nullptr;
    nodeOf(stepped, &nest);
    // 8 below the top lies inside the lower step, which reaches from 6 to 10 below it. At this
    // height the upper step gives no region.
    TahLevel_t* level = TahLevelCreate(top - 8);
    ASSERT_EQ(FeaturePathSteppedRegionsForFace(nest, level), ERR_OK);
    TraceListOwner expected;
    ASSERT_EQ(stepped->GetSteppedPocketFeature()->GetRegionsAtLevel(&frame, top - 8, &expected.list), ERR_OK);
    // The steps give the region at their own height, so the expected list is moved to the pocket's
    // top before it is compared with what the face driver gives.
    ASSERT_EQ(TraceListSetZ(top, expected.list), ERR_OK);
    EXPECT_TRUE(SameTraces(TracesOf(level->traces), TracesOf(expected.list)));
    EXPECT_EQ(TracesOf(level->traces).size(), 1u);  // the lower step alone at that height
    // The pocket driver takes the regions as the steps give them (at the
    // lower step's top).
    TahLevel_t* pocketLevel = TahLevelCreate(top - 8);
    ASSERT_EQ(FeaturePathPocketLevelRegions(nest, pocketLevel), ERR_OK);
    TraceListOwner asGiven;
    ASSERT_EQ(stepped->GetSteppedPocketFeature()->GetRegionsAtLevel(&frame, top - 8, &asGiven.list), ERR_OK);
    EXPECT_TRUE(SameTraces(TracesOf(pocketLevel->traces), TracesOf(asGiven.list)));
    // Left where the step has it: the lower step begins 6 below the top, although the level itself
    // is 8 below.
    for (Trace_t* t : TracesOf(pocketLevel->traces)) EXPECT_NEAR(TraceStartZ(t), top - 6, 1e-9);
    // The profile driver (type 35) replaces the level's list by copies.
    TahLevel_t* profile = TahLevelCreate(top - 8);
    ASSERT_EQ(TraceListCopy(level->traces, &profile->traces), ERR_OK);
    // The profile driver finds the feature through the first trace of the level it reads. This
    // attachment has to outlive that level, which is freed at the end of the block.
    FeaturePathAttachment attachment{stepped};
    ASSERT_EQ(TraceListAttachItem(profile->traces, kRingItemBorrowed, &attachment), ERR_OK);
    TahLevel_t* target = TahLevelCreate(top - 8);
    // The target starts with a small rectangle that must be gone afterwards, which shows that the
    // list is replaced and not added to.
    ASSERT_EQ(TraceListAppend(PathRect(0, 0, 1, 1, 0), &target->traces), ERR_OK);
    ASSERT_EQ(FeaturePathSteppedRegionsForProfile(profile, kFeaturePathProfileOperation, target), ERR_OK);
    // `expected` has been moved to the pocket's top, so the profile driver raises the regions as
    // the face driver does.
    EXPECT_TRUE(SameTraces(TracesOf(target->traces), TracesOf(expected.list)));
    // Another type copies the profile level's traces.
    ASSERT_EQ(FeaturePathSteppedRegionsForProfile(profile, 36, target), ERR_OK);
    EXPECT_TRUE(SameTraces(TracesOf(target->traces), TracesOf(profile->traces)));
    // Equal in shape but not the same object: each level owns its traces, and both can be freed on
    // their own.
    EXPECT_NE(TracesOf(target->traces)[0], TracesOf(profile->traces)[0]);
    TahFreeLevels(&target);
    TahFreeLevels(&profile);
    TahFreeLevels(&pocketLevel);
    TahFreeLevels(&level);
    TraceNestFree(&nest);
  }
  // The pocket driver on a pocket with a partial island: the traces at the
  // height, the island present only below its top.
  {
    TraceNestNode_t* nest = nullptr;
    nodeOf(partial, &nest);
    // One height for each outcome: at -3 the partial island is left out, at -9 it is present.
    for (double z : {-3.0, -9.0}) {
      TahLevel_t* level = TahLevelCreate(z);
      ASSERT_EQ(FeaturePathPocketLevelRegions(nest, level), ERR_OK);
      TraceListOwner expected;
      ASSERT_EQ(partial->GetPrismaticPocketFeature()->GetTracesAtHeight(&frame, z, &expected.list, true), ERR_OK);
      EXPECT_TRUE(SameTraces(TracesOf(level->traces), TracesOf(expected.list)));
      // The outline and the full-height island make two traces; the partial island is the third.
      EXPECT_EQ(TracesOf(level->traces).size(), z < -7 ? 3u : 2u);
      TahFreeLevels(&level);
    }
    TraceNestFree(&nest);
  }
  // Without a partial island, and for the face driver on a pocket: the
  // node's region flattened at the level height.
  {
    TraceNestNode_t* nest = nullptr;
    nodeOf(plain, &nest);
    // Round 0 takes the pocket driver and round 1 the face driver. Both must come to the same
    // region, so they share the expected list and the checks.
    for (int driver = 0; driver < 2; ++driver) {
      TahLevel_t* level = TahLevelCreate(-4);
      ASSERT_EQ(driver == 0 ? FeaturePathPocketLevelRegions(nest, level) : FeaturePathSteppedRegionsForFace(nest, level),
                ERR_OK);
      TraceListNode_t* expected = nullptr;
      // The level height goes in directly, so both drivers must leave their traces at -4 and not
      // at the pocket's top.
      ASSERT_EQ(TahFlattenRegion(-4, nest, &expected), ERR_OK);
      EXPECT_TRUE(SameTraces(TracesOf(level->traces), TracesOf(expected)));
      EXPECT_EQ(TracesOf(level->traces).size(), 2u);
      TraceFreeList(&expected);
      TahFreeLevels(&level);
    }
    TraceNestFree(&nest);
  }
}

// ---- Bad input ----

TEST(FeaturePathBadInput, CodesAndNothingHandedOut) {
  PathScene scene;
  CMopMachFeature* pocket = scene.Add(PathPocket(12, 5));
  PathOutput out;
  // The valid reference comes first, so the builder has already made traces when it reaches the
  // null one.
  std::vector<CMopMachFeature*> withNull{pocket, nullptr};
  EXPECT_EQ(FeaturePathBuildPocketBoundaries(nullptr, 0, nullptr, &out.traces, &out.attachments), ERR_BAD_ARG);
  EXPECT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0, nullptr, nullptr, &out.attachments), ERR_BAD_ARG);
  EXPECT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0, nullptr, &out.traces, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(FeaturePathBuildPocketBoundaries(&withNull, 0, nullptr, &out.traces, &out.attachments), ERR_BAD_ARG);
  // The traces made before the failure stay with their attachment.
  EXPECT_NE(out.traces, nullptr);
  // One attachment in all: the three calls with a null argument added nothing, and the fourth got
  // as far as the first reference. `out` releases both traces and attachment.
  EXPECT_EQ(out.attachments.size(), 1u);
  TraceListNode_t* profile = reinterpret_cast<TraceListNode_t*>(&out);  // must stay as it is
  EXPECT_EQ(FeaturePathBuildProfileBoundaries(nullptr, 35, 0, nullptr, &profile, &out.attachments), ERR_BAD_ARG);
  // Unlike the pocket builder, the profile builder hands out no part of its list when a reference
  // is null: the pointer keeps its marker value.
  EXPECT_EQ(FeaturePathBuildProfileBoundaries(&withNull, 35, 0, nullptr, &profile, &out.attachments), ERR_BAD_ARG);
  EXPECT_EQ(profile, reinterpret_cast<TraceListNode_t*>(&out));
  // A chamfer operation needs the global parameters, so null is refused here even though the scene
  // holds no hole. The plain profile type below accepts null.
  EXPECT_EQ(FeaturePathBuildProfileBoundaries(&scene.refs, 52, 0, nullptr, &profile, &out.attachments), ERR_BAD_ARG);
  std::vector<CMopMachFeature*> none;
  // No references is valid input: the call succeeds and overwrites the marker with null.
  ASSERT_EQ(FeaturePathBuildProfileBoundaries(&none, 35, 0, nullptr, &profile, &out.attachments), ERR_OK);
  EXPECT_EQ(profile, nullptr);

  // Levels: null arguments, nodes without reference or feature, empty and
  // missing Z ranges, values that are not numbers.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  MopGlobalParams_t g = PathParams(3, 0.5, 0.5, 1);
  TahLevel_t* sentinel = reinterpret_cast<TahLevel_t*>(&g);
  TahLevel_t* levels = sentinel;
  // A list whose trace carries no item, for the node that has no reference. It is declared before
  // the node and so outlives it.
  TraceListOwner bare(nullptr);
  ASSERT_EQ(TraceListAppend(PathRect(0, 0, 5, 5, 0), &bare.list), ERR_OK);
  NodeOf plainNode(bare.list);
  EXPECT_EQ(FeaturePathBuildLevels(nullptr, &g, &levels), ERR_BAD_ARG);
  EXPECT_EQ(FeaturePathBuildLevels(plainNode.ring, nullptr, &levels), ERR_BAD_ARG);
  EXPECT_EQ(FeaturePathBuildLevels(plainNode.ring, &g, nullptr), ERR_BAD_ARG);
  // A trace that leads nowhere is reported as a failure, whereas the null arguments above are bad
  // arguments. The two query functions below answer false and null instead.
  EXPECT_EQ(FeaturePathBuildLevels(plainNode.ring, &g, &levels), ERR_FAILED);  // no item
  EXPECT_FALSE(FeaturePathNodeHasFeature(plainNode.ring));
  EXPECT_FALSE(FeaturePathNodeHasFeature(nullptr));
  EXPECT_EQ(FeaturePathNodeFeature(plainNode.ring), nullptr);
  EXPECT_EQ(FeaturePathNodeFeature(nullptr), nullptr);
  EXPECT_FALSE(FeaturePathLevelHasFeature(nullptr));
  EXPECT_EQ(FeaturePathLevelFeature(nullptr), nullptr);
  TahLevel_t* emptyLevel = TahLevelCreate(0);
  EXPECT_FALSE(FeaturePathLevelHasFeature(emptyLevel));
  EXPECT_EQ(FeaturePathLevelFeature(emptyLevel), nullptr);
  EXPECT_EQ(FeaturePathSteppedRegionsForFace(plainNode.ring, emptyLevel), ERR_FAILED);
  EXPECT_EQ(FeaturePathPocketLevelRegions(plainNode.ring, nullptr), ERR_BAD_ARG);
  // The profile type needs a feature to cut, and a level without traces leads to none, so it
  // fails. A null level is a bad argument for any type, as the next line shows with 36.
  EXPECT_EQ(FeaturePathSteppedRegionsForProfile(emptyLevel, kFeaturePathProfileOperation, emptyLevel), ERR_FAILED);
  EXPECT_EQ(FeaturePathSteppedRegionsForProfile(nullptr, 36, emptyLevel), ERR_BAD_ARG);
  MTool_t tool{};
  int32_t a = 0, b = 0;
  double edge = 0, cut = 0, fillet = 0;
  EXPECT_EQ(FeaturePathBuildProfileLevels(35, emptyLevel, &g, 0.01, nullptr, &a, &b, &edge, &cut, &fillet, &levels),
            ERR_BAD_ARG);
  // Set again so that the null found afterwards must come from the next call and not from the
  // refused one.
  levels = sentinel;
  EXPECT_EQ(FeaturePathBuildProfileLevels(35, emptyLevel, &g, 0.01, &tool, &a, &b, &edge, &cut, &fillet, &levels),
            ERR_OK);  // no trace: no levels
  EXPECT_EQ(levels, nullptr);
  levels = sentinel;

  struct LevelFailure {
    const char* name;
    // Serves only to find the matching reference in `other`; null selects the unlinked one.
    CMachFeature* feature;  // the scene owns it
    MopGlobalParams_t params;
    ErrorKind rc;
  };
  // Owns the features of the failure cases. It is declared outside the loop because the table and
  // every round refer to them.
  PathScene other;
  auto* emptyStepped = new CMachSteppedPocketFeature();
  const Vec3_t up{0, 0, 1};
  auto* free3d = new CMach3DPocketFeature(PathRect(0, 0, 5, 5, 0), nullptr, &up, false);
  other.Add(emptyStepped);
  other.Add(free3d);
  other.Add(PathPocket(12, 5));
  CMopMachFeature unlinked;  // read from an archive, not linked yet
  unlinked.feature = nullptr;
  // Each of these three spoils one parameter and leaves the others valid, so the code returned can
  // be put down to that one value.
  MopGlobalParams_t nanStep = PathParams(nan, 0.5, 0.5, 1);
  MopGlobalParams_t infFinish = PathParams(3, INFINITY, 0.5, 1);
  MopGlobalParams_t nanFinishStep = PathParams(3, 0.5, nan, 1);
  const LevelFailure failures[] = {
      {"empty stepped pocket", emptyStepped, g, ERR_EMPTY},
      {"3D pocket without Z range", free3d, g, ERR_FAILED},
      {"unlinked reference", nullptr, g, ERR_FAILED},
      {"step-down not a number", other.refs[2]->feature, nanStep, ERR_BAD_ARG},
      {"infinite finish depth", other.refs[2]->feature, infFinish, ERR_BAD_ARG},
      {"finish step not a number", other.refs[2]->feature, nanFinishStep, ERR_BAD_ARG},
  };
  for (const LevelFailure& f : failures) {
    SCOPED_TRACE(f.name);
    // The unlinked reference is the default, kept when the case names no feature. Otherwise the
    // loop picks the reference in `other` that points to that feature.
    CMopMachFeature* ref = &unlinked;
    for (CMopMachFeature* r : other.refs) {
      if (f.feature != nullptr && r->feature == f.feature) ref = r;
    }
    FeaturePathAttachment attachment{ref};
    TraceListOwner list(nullptr);
    ASSERT_EQ(TraceListAppend(PathRect(0, 0, 5, 5, 0), &list.list), ERR_OK);
    ASSERT_EQ(TraceListAttachItem(list.list, kRingItemBorrowed, &attachment), ERR_OK);
    // Freed at the end of the round before `list`, and `list` before the attachment its item
    // borrows, because locals are destroyed in reverse order.
    NodeOf node(list.list);
    levels = sentinel;
    EXPECT_EQ(FeaturePathBuildLevels(node.ring, &f.params, &levels), f.rc);
    // On failure this function leaves the caller's pointer as it was, while the profile function
    // further down sets it to null. Callers of the two must not expect the same.
    EXPECT_EQ(levels, sentinel);
    TahLevel_t* level = TahLevelCreate(0);
    ASSERT_EQ(TraceListCopy(list.list, &level->traces), ERR_OK);
    ASSERT_EQ(TraceListAttachItem(level->traces, kRingItemBorrowed, &attachment), ERR_OK);
    // A copy, because the call takes the parameters by non-const pointer and may write the edge
    // width into them, while the table is const.
    MopGlobalParams_t params = f.params;
    EXPECT_EQ(FeaturePathBuildProfileLevels(35, level, &params, 0.01, &tool, &a, &b, &edge, &cut, &fillet, &levels),
              f.rc);
    EXPECT_EQ(levels, nullptr);
    // Before the round ends, since the level's item borrows the attachment declared in it.
    TahFreeLevels(&level);
  }
  TahFreeLevels(&emptyLevel);
}

TEST(FeaturePathBoundaries, AThousandReferencesEachWithItsAttachment) {
  PathScene scene;
  // 250 references of each kind. Every second pocket has a partial island, so the number of traces
  // differs between references and the walk below cannot rely on a fixed count.
  for (int i = 0; i < 1000; ++i) {
    switch (i % 4) {
      case 0: scene.Add(PathPocket(12, i % 8 == 0 ? 5 : 0)); break;
      case 1: scene.Add(PathStepped()); break;
      case 2: scene.Add(PathFace()); break;
      default: scene.Add(PathStraightHole()); break;
    }
  }
  PathOutput out;
  ASSERT_EQ(FeaturePathBuildPocketBoundaries(&scene.refs, 0, nullptr, &out.traces, &out.attachments), ERR_OK);
  // Pockets, stepped pockets and faces give 3 * 250 = 750 attachments; the 250 straight holes give
  // none.
  EXPECT_EQ(out.attachments.size(), 750u);
  size_t at = 0;
  const std::vector<Trace_t*> traces = TracesOf(out.traces);
  for (const FeaturePathAttachment* a : out.attachments) {
    // Stops the walk from reading past the end, and fails if attachments are left over once all
    // traces have been used.
    ASSERT_LT(at, traces.size());
    // Every trace of this reference leads to it, then the next one's begin.
    while (at < traces.size() && static_cast<FeaturePathAttachment*>(traces[at]->items->object) == a) {
      EXPECT_EQ(ItemCount(traces[at]), 1);
      ++at;
    }
  }
  // The walk goes once through both lists, so traces have to come in the order of the attachments.
  // One out of place, or leading to an attachment that is not in the list, would stop `at` short
  // of the end.
  EXPECT_EQ(at, traces.size());
}

}  // namespace
