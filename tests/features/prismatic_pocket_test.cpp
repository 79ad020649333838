// The prismatic pocket: traces at a height, island levels, Z range, boundary
// pieces, display curves, records and the typed reference accessor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "base/stream.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MopMachFeature.h"
#include "tests/support/machining_feature_fixture.h"
#include "tests/support/memory_archive.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"

namespace {

struct Q {
  double x, y;
  int32_t flags = 0;
};

// A closed trace at height z through the points (closed by repeating the first).
Trace_t* ClosedAt(const std::vector<Q>& pts, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (size_t i = 0; i <= pts.size(); ++i) {
    const Q& p = pts[i % pts.size()];
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    v.z = z;
    v.flags = p.flags;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

std::vector<Q> Square(double x0, double y0, double size) {
  return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

CPocketFeatureBoundary* Boundary(const std::vector<Q>& pts, double z, double islandHeight = -1.0) {
  return new CPocketFeatureBoundary(1e-6, islandHeight, ClosedAt(pts, z), 1);
}

// A pocket 20 x 20, top at 0, depth 10, axis +Z, with islands of the given
// heights (each a 2 x 2 square on the floor, clockwise as given).
std::unique_ptr<CMachPrismaticPocketFeature> Pocket(const std::vector<double>& islandHeights) {
  std::vector<Q> outer = Square(0, 0, 20);
  std::reverse(outer.begin(), outer.end());  // given clockwise
  auto pocket = std::make_unique<CMachPrismaticPocketFeature>(Boundary(outer, 0.0), 10.0, Vec3_t{0, 0, 1});
  double x = 2;
  for (double h : islandHeights) {
    EXPECT_EQ(pocket->AddIsland(Boundary(Square(x, 2, 2), -10.0, h)), ERR_OK);
    x += 4;
  }
  return pocket;
}

struct ListGuard {
  TraceListNode_t* list = nullptr;
  ~ListGuard() { TraceFreeList(&list); }
};

int32_t Orientation(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

std::vector<const Trace_t*> TracesOf(const TraceListNode_t* list) {
  std::vector<const Trace_t*> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

TEST(PrismaticPocket, TracesAtHeightAndLevels) {
  struct Case {
    const char* what;
    std::vector<double> islands;
    double height;
    bool traces;              // a list at all
    std::vector<double> zs;   // the height of each trace: boundary, then islands
    std::vector<double> levels;
  };
  const Case cases[] = {
      {"the top plus 1e-6 still gives traces", {}, 1e-6, true, {0}, {}},
      {"just above gives none", {}, 1.1e-6, false, {}, {}},
      {"below the floor by more than 1e-6", {}, -10 - 1.1e-6, false, {}, {}},
      {"a NaN height", {}, std::nan(""), false, {}, {}},
      {"island 5 below its top", {5}, -6, true, {0, -5}, {-5}},
      {"island 5 at its top", {5}, -5, true, {0, -5}, {-5}},
      {"island 5 above its top", {5}, -4.5, true, {0}, {-5}},
      {"island of the pocket's depth", {10}, -1, true, {0, 0}, {}},
      {"island taller than the pocket", {12}, -1, true, {0, 0}, {2}},
      {"island to the top (default)", {-1}, -1, true, {0, 0}, {}},
      {"islands 5 and 5.0000005: one level", {5, 5.0000005}, -8, true, {0, -5, -4.9999995}, {-4.9999995}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pocket = Pocket(c.islands);
    ListGuard g;
    ASSERT_EQ(pocket->GetTracesAtHeight(nullptr, c.height, &g.list, false), ERR_OK);
    EXPECT_EQ(g.list != nullptr, c.traces);
    const auto traces = TracesOf(g.list);
    ASSERT_EQ(traces.size(), c.zs.size());
    for (size_t i = 0; i < traces.size(); ++i) {
      EXPECT_NEAR(TraceFirstVertex(traces[i])->z, c.zs[i], 1e-9) << i;
      EXPECT_EQ(Orientation(traces[i]), i == 0 ? 1 : -1) << i;
    }
    const std::vector<double> levels = pocket->GetIslandLevels(nullptr);
    ASSERT_EQ(levels.size(), c.levels.size());
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], c.levels[i], 1e-12);
  }
}

// A pocket whose boundary or island holds a coordinate that is not a number
// answers none of the queries the 2-axis paths are built from: each gives
// -2 and hands nothing out.
TEST(PrismaticPocket, ADamagedBoundaryOrIslandGivesNoTraces) {
  const double nan = std::nan("");
  struct Case {
    const char* what;
    bool island;     // the damage in the island, else in the outline
    int coordinate;  // 0 x, 1 y, 2 z
    double value;
  };
  const Case cases[] = {
      {"outline x NaN", false, 0, nan},
      {"outline y infinite", false, 1, HUGE_VAL},
      {"outline z NaN", false, 2, nan},
      {"island x NaN", true, 0, nan},
      {"island z minus infinity", true, 2, -HUGE_VAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto pocket = Pocket({-1});
    C2DMachFeatureBoundary* damaged = c.island ? pocket->islands[0] : pocket->boundary;
    TraceVertex_t* v = TraceNodeVertex(RingNodeNext(RingFirstNode(damaged->parts[0]->trace)));
    (c.coordinate == 0 ? v->x : c.coordinate == 1 ? v->y : v->z) = c.value;
    TraceListNode_t* list = nullptr;
    EXPECT_EQ(pocket->GetTracesAtHeight(nullptr, -1.0, &list, true), ERR_BAD_ARG);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(pocket->GetTopTraces(nullptr, &list, false), ERR_BAD_ARG);
    EXPECT_EQ(list, nullptr);
    if (c.island) continue;
    EXPECT_EQ(pocket->GetBoundaryPieces(nullptr, &list), ERR_BAD_ARG);
    EXPECT_EQ(list, nullptr);
    Trace_t* outline = nullptr;
    EXPECT_EQ(pocket->GetOrientedBoundary(nullptr, &outline, true), ERR_BAD_ARG);
    EXPECT_EQ(outline, nullptr);
    double bottom = 0, top = 0;
    EXPECT_EQ(pocket->GetZRange(nullptr, &bottom, &top), ERR_BAD_ARG);
  }
}

TEST(PrismaticPocket, RangeAxisQueriesAndCurves) {
  auto pocket = Pocket({5, -1});
  double bottom = 0;
  double top = 0;
  ASSERT_EQ(pocket->GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_EQ(top, 0.0);
  EXPECT_EQ(bottom, -10.0);
  EXPECT_EQ(pocket->GetDepth(), 10.0);
  EXPECT_EQ(pocket->GetType(), MACHFEATURE_PRISMATIC_POCKET);
  EXPECT_EQ(pocket->GetCategory(), 2);
  EXPECT_EQ(pocket->classVersion, 2);
  EXPECT_EQ(pocket->HasPartialIsland(), 1);
  EXPECT_EQ(pocket->BoundaryHasClass1Part(), 1);
  EXPECT_EQ(pocket->BoundaryHasClass2Part(), 0);
  const Vec3_t up{0, 0, 1};
  EXPECT_TRUE(pocket->HasAxisDirection(&up));
  // Display curves: top and floor outlines, islands not drawn.
  TraceListNode_t* curves = pocket->GetDisplayCurves(0.01);
  ASSERT_EQ(BsListCount(curves), 2);
  EXPECT_EQ(TraceFirstVertex(curves->trace)->z, 0.0);
  EXPECT_EQ(TraceFirstVertex(TraceListNext(curves)->trace)->z, -10.0);
  ListGuard top0;
  ASSERT_EQ(pocket->GetTopTraces(nullptr, &top0.list, false), ERR_OK);
  EXPECT_EQ(BsListCount(top0.list), 2);  // the boundary and the island to the top
  EXPECT_EQ(pocket->GetTopTraces(nullptr, nullptr, false), ERR_BAD_ARG);

  CMachPrismaticPocketFeature empty;
  EXPECT_EQ(empty.GetZRange(nullptr, &bottom, &top), ERR_EMPTY);
  Trace_t* t = nullptr;
  EXPECT_EQ(empty.GetOrientedBoundary(nullptr, &t, false), ERR_EMPTY);
  EXPECT_EQ(empty.BoundaryHasClass1Part(), 0);
  EXPECT_EQ(empty.BoundaryHasClass2Part(), 0);
  EXPECT_EQ(empty.HasPartialIsland(), 0);
  EXPECT_TRUE(empty.GetIslandLevels(nullptr).empty());
  EXPECT_EQ(empty.AddIsland(nullptr), ERR_BAD_ARG);
  ListGuard none;
  EXPECT_EQ(empty.GetTracesAtHeight(nullptr, 0, &none.list, false), ERR_EMPTY);
  EXPECT_EQ(none.list, nullptr);
}

// A boundary of a wall part (kind 1) and an open part (kind 4) through the points.
CPocketFeatureBoundary* WallAndOpenBoundary(const std::vector<Q>& wall, const std::vector<Q>& open) {
  auto* b = new CPocketFeatureBoundary();
  for (const auto& [pts, kind] : {std::make_pair(wall, 1), std::make_pair(open, 4)}) {
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    for (const Q& q : pts) {
      TraceVertex_t v{};
      v.x = q.x;
      v.y = q.y;
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    b->AddPart(new MachFeatureBoundaryPart{t, kind});
  }
  return b;
}

TEST(PrismaticPocket, ClassMarksAndVersionOneFlags) {
  // A boundary of a wall part and an open part: marked vertices carry 1 and 2.
  CPocketFeatureBoundary* b = WallAndOpenBoundary({{0, 0}, {10, 0}, {10, 10}}, {{10, 10}, {0, 10}, {0, 0}});
  CMachPrismaticPocketFeature pocket(b, 5.0, Vec3_t{0, 0, 1});
  EXPECT_EQ(pocket.BoundaryHasClass2Part(), 1);
  ListGuard marked;
  ASSERT_EQ(pocket.GetTracesAtHeight(nullptr, 0, &marked.list, true), ERR_OK);
  int walls = 0;
  int opens = 0;
  const RingNode_t* n = marked.list->trace->nodes;
  do {
    const int32_t kind = TraceNodeVertex(n)->flags & (TRACE_VF_KIND1 | TRACE_VF_KIND2);
    walls += kind == TRACE_VF_KIND1;
    opens += kind == TRACE_VF_KIND2;
    n = RingNodeNext(n);
  } while (n != marked.list->trace->nodes);
  EXPECT_GT(walls, 0);
  EXPECT_GT(opens, 0);
  // A version-1 pocket flags every vertex 1.
  pocket.classVersion = 1;
  ListGuard old;
  ASSERT_EQ(pocket.GetTracesAtHeight(nullptr, 0, &old.list, true), ERR_OK);
  n = old.list->trace->nodes;
  do {
    EXPECT_EQ(TraceNodeVertex(n)->flags & ~TRACE_VF_ARC, 1);
    n = RingNodeNext(n);
  } while (n != old.list->trace->nodes);
  // The wall piece runs the way the oriented boundary runs (counter-clockwise).
  ListGuard pieces;
  ASSERT_EQ(pocket.GetBoundaryPieces(nullptr, &pieces.list), ERR_OK);
  ASSERT_EQ(BsListCount(pieces.list), 1);
  Trace_t* oriented = nullptr;
  ASSERT_EQ(pocket.GetOrientedBoundary(nullptr, &oriented, false), ERR_OK);
  EXPECT_EQ(Orientation(oriented), 1);
  RingDestroy(&oriented);
  const TraceVertex_t* first = TraceFirstVertex(pieces.list->trace);
  const TraceVertex_t* second = TraceNodeVertex(RingNodeNext(pieces.list->trace->nodes));
  // Counter-clockwise around (5, 5): the wall runs (0,0) -> (10,0) -> (10,10).
  EXPECT_EQ(first->x, 0.0);
  EXPECT_EQ(second->x, 10.0);
  EXPECT_EQ(second->y, 0.0);
}

TEST(PrismaticPocket, WallPieceOfAClockwiseBoundaryIsTurned) {
  // The same outline given clockwise: the wall piece is reversed to run
  // counter-clockwise like the oriented boundary.
  CPocketFeatureBoundary* b = WallAndOpenBoundary({{10, 10}, {10, 0}, {0, 0}}, {{0, 0}, {0, 10}, {10, 10}});
  CMachPrismaticPocketFeature pocket(b, 5.0, Vec3_t{0, 0, 1});
  ListGuard pieces;
  ASSERT_EQ(pocket.GetBoundaryPieces(nullptr, &pieces.list), ERR_OK);
  ASSERT_EQ(BsListCount(pieces.list), 1);
  const TraceVertex_t* first = TraceFirstVertex(pieces.list->trace);
  EXPECT_EQ(first->x, 0.0);
  EXPECT_EQ(first->y, 0.0);
  EXPECT_EQ(TraceLastVertex(pieces.list->trace)->y, 10.0);
}

// ---- Records ----------------------------------------------------------------------

std::string WrittenPocket(CMachFeature* f) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(MachFeatureWriteTyped(nullptr, f), ERR_OK);
  return archive.bytes();
}

ErrorKind ReadPocket(const std::string& bytes, std::unique_ptr<CMachFeature>* out) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  CMachFeature* f = nullptr;
  const ErrorKind rc = MachFeatureReadTyped(nullptr, &f);
  out->reset(f);
  return rc;
}

TEST(PrismaticPocketRecords, BothVersionsRoundTrip) {
  for (int32_t version : {2, 1}) {
    SCOPED_TRACE(version);
    auto pocket = Pocket({5, -1, 12});
    pocket->classVersion = version;
    const std::string bytes = WrittenPocket(pocket.get());
    std::unique_ptr<CMachFeature> back;
    ASSERT_EQ(ReadPocket(bytes, &back), ERR_OK);
    ASSERT_EQ(back->GetType(), MACHFEATURE_PRISMATIC_POCKET);
    auto* p = static_cast<CMachPrismaticPocketFeature*>(back.get());
    EXPECT_EQ(p->classVersion, version);
    EXPECT_EQ(p->depth, 10.0);
    EXPECT_EQ(p->axis.z, 1.0);
    ASSERT_NE(p->boundary, nullptr);
    ASSERT_EQ(p->islands.size(), 3u);
    // Version 1 keeps traces only: the islands' heights are not stored.
    EXPECT_EQ(p->islands[0]->depth, version == 2 ? 5.0 : -1.0);
    // Written again, the same bytes (version 1 as version 1).
    EXPECT_EQ(WrittenPocket(p), bytes);
    for (size_t cut = 0; cut < bytes.size(); cut += 5) {
      std::unique_ptr<CMachFeature> part;
      ASSERT_NE(ReadPocket(bytes.substr(0, cut), &part), ERR_OK) << cut;
      EXPECT_EQ(part, nullptr);
    }
  }
}

TEST(PrismaticPocketRecords, UnknownClassVersionsAndNegativeCounts) {
  auto pocket = Pocket({5});
  const std::string bytes = WrittenPocket(pocket.get());
  for (int32_t version : {0, 3, -1}) {
    std::string b = bytes;
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((static_cast<uint32_t>(version) >> (8 * i)) & 0xff);
    std::unique_ptr<CMachFeature> f;
    EXPECT_EQ(ReadPocket(b, &f), ERR_FAILED) << version;
    EXPECT_EQ(f, nullptr);
  }
  // The island count stands after the boundary record, 4 + 32 bytes of tail
  // and the island record before the end.
  CPocketFeatureBoundary* island = pocket->islands[0];
  MemoryArchive islandBytes;
  {
    MemoryArchiveInstall installed(&islandBytes);
    ASSERT_EQ(island->Write(nullptr), ERR_OK);
  }
  const size_t at = bytes.size() - 32 - islandBytes.bytes().size() - 4;
  ASSERT_EQ(GetBytesI32(bytes, at), 1);
  std::string b = bytes;
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(0xff);
  std::unique_ptr<CMachFeature> f;
  EXPECT_EQ(ReadPocket(b, &f), ERR_READ);
  EXPECT_EQ(f, nullptr);
}

TEST(PrismaticPocket, TypedReferenceAccessor) {
  auto pocket = Pocket({});
  CMopMachFeature ref;
  EXPECT_EQ(ref.GetPrismaticPocketFeature(), nullptr);
  ref.feature = pocket.get();
  EXPECT_EQ(ref.GetPrismaticPocketFeature(), pocket.get());
  EXPECT_EQ(ref.GetHoleFeature(), nullptr);
  CTestFeature hole(MACHFEATURE_HOLE);
  ref.feature = &hole;
  EXPECT_EQ(ref.GetPrismaticPocketFeature(), nullptr);
}

TEST(PrismaticPocket, AFrameRotatedAboutATiltedAxisMapsTheWorldResults) {
  auto pocket = Pocket({5, -1, 12});
  // Rotation by 0.7 about the unit axis (1, 2, 2) / 3, origin (1, -2, 3).
  const double ux = 1.0 / 3, uy = 2.0 / 3, uz = 2.0 / 3, a = 0.7;
  const double c = std::cos(a), s = std::sin(a), t = 1 - c;
  CvFrame_t frame{};
  frame.origin = Vec3_t{1, -2, 3};
  const double m[9] = {t * ux * ux + c,      t * ux * uy - s * uz, t * ux * uz + s * uy,
                       t * ux * uy + s * uz, t * uy * uy + c,      t * uy * uz - s * ux,
                       t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c};
  for (int i = 0; i < 9; ++i) frame.axes.m[i] = m[i];
  // World to local: rows of the axes dotted with (p - origin).
  const auto local = [&](double x, double y, double z) {
    const double d[3] = {x - frame.origin.x, y - frame.origin.y, z - frame.origin.z};
    return Vec3_t{m[0] * d[0] + m[1] * d[1] + m[2] * d[2], m[3] * d[0] + m[4] * d[1] + m[5] * d[2],
                  m[6] * d[0] + m[7] * d[1] + m[8] * d[2]};
  };
  double bottom = 0, top = 0, bottomW = 0, topW = 0;
  ASSERT_EQ(pocket->GetZRange(&frame, &bottom, &top), ERR_OK);
  ASSERT_EQ(pocket->GetZRange(nullptr, &bottomW, &topW), ERR_OK);
  Trace_t* world = nullptr;
  ASSERT_EQ(pocket->boundary->BuildBoundaryTrace(nullptr, &world, false), ERR_OK);
  const TraceVertex_t* p0 = TraceFirstVertex(world);
  EXPECT_NEAR(top, local(p0->x, p0->y, p0->z).z, 1e-12);
  EXPECT_NEAR(bottom, top - 10.0, 1e-12);
  RingDestroy(&world);
  // Levels: the same heights above the bottom.
  const std::vector<double> levels = pocket->GetIslandLevels(&frame);
  const std::vector<double> levelsW = pocket->GetIslandLevels(nullptr);
  ASSERT_EQ(levels.size(), levelsW.size());
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i] - bottom, levelsW[i] - bottomW, 1e-12);
  // Traces at the top: the world traces mapped into the frame.
  ListGuard inFrame;
  ListGuard inWorld;
  ASSERT_EQ(pocket->GetTracesAtHeight(&frame, top, &inFrame.list, false), ERR_OK);
  ASSERT_EQ(pocket->GetTracesAtHeight(nullptr, topW, &inWorld.list, false), ERR_OK);
  const auto f = TracesOf(inFrame.list);
  const auto w = TracesOf(inWorld.list);
  ASSERT_EQ(f.size(), w.size());
  ASSERT_EQ(f.size(), 3u);  // the boundary and the two islands that reach the top
  for (size_t i = 0; i < f.size(); ++i) {
    ASSERT_EQ(RingCount(f[i]), RingCount(w[i]));
    const RingNode_t* a1 = f[i]->nodes;
    const RingNode_t* b1 = w[i]->nodes;
    do {
      const TraceVertex_t* va = TraceNodeVertex(a1);
      const TraceVertex_t* vb = TraceNodeVertex(b1);
      const Vec3_t q = local(vb->x, vb->y, vb->z);
      EXPECT_NEAR(va->x, q.x, 2e-9);
      EXPECT_NEAR(va->y, q.y, 2e-9);
      EXPECT_NEAR(va->z, q.z, 2e-9);
      a1 = RingNodeNext(a1);
      b1 = RingNodeNext(b1);
    } while (a1 != f[i]->nodes);
  }
}

TEST(PrismaticPocketRecords, AVersionOnePocketOfPointIslandsIsWrittenAgain) {
  // Found by fuzzing: a version-1 pocket whose islands are single points read
  // from the trace list. Such an island gives no boundary trace; the record
  // keeps its trace as it came instead of failing the write.
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/features/fuzz_feature_archive_pocket_of_point_islands",
                   std::ios::binary);
  const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(input.size(), 1u);
  std::unique_ptr<CMachFeature> first;
  ASSERT_EQ(ReadPocket(input.substr(1), &first), ERR_OK);
  MemoryArchive archive;
  {
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(MachFeatureWriteTyped(nullptr, first.get()), ERR_OK);
  }
  std::unique_ptr<CMachFeature> second;
  ASSERT_EQ(ReadPocket(archive.bytes(), &second), ERR_OK);
  const auto* a = static_cast<CMachPrismaticPocketFeature*>(first.get());
  const auto* b = static_cast<CMachPrismaticPocketFeature*>(second.get());
  EXPECT_EQ(a->islands.size(), b->islands.size());
}

}  // namespace
