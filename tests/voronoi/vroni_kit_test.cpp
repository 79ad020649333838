// The kit's object, its diagram tables and its handling of bad input.
#include "voronoi/VroniKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "tests/voronoi/vroni_test_util.h"

namespace {

// Drives a kit through its whole life: sites are added, ComputeDiagram builds the tables, and
// IsDiagramValid must be 1 before Diagram() is read. The tables hold grid units, so the tests
// divide lengths by Scale() and map points back with ToTrace before comparing them with the input.
// Other tests check how arcs become chords, which inputs leave the diagram invalid, and that
// adding a site or resetting makes an earlier diagram out of date.
TestSites Rectangle(double w, double h) {
  TestSites s;
  s.AddPolygon({{0, 0}, {w, 0}, {w, h}, {0, h}});
  return s;
}

TEST(VroniKit, FreshKitHasNoValidDiagram) {
  KitPtr kit = MakeKit();
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->IsDiagramValid(), 0);
  EXPECT_EQ(kit->OffsetCurveCount(), 0);
}

TEST(VroniKit, DestroyClearsThePointerAndAcceptsNull) {
  CVroniKit* kit = CVroniKit::Create();
  ASSERT_NE(kit, nullptr);
  CVroniKit::Destroy(&kit);
  EXPECT_EQ(kit, nullptr);
  // The pointer is null by now, so this tries a pointer to null, and the next call a null address.
  CVroniKit::Destroy(&kit);
  CVroniKit::Destroy(nullptr);
}

TEST(VroniKit, ScaleAndShiftsMapTheBoxOntoTheGrid) {
  KitPtr kit = MakeKit();
  Rectangle(10, 2).LoadInto(kit.get());
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  // The longer side of the box, 10, is stretched to 2^30 grid units. The same scale serves both
  // axes, so the height of 2 becomes a fifth of that.
  EXPECT_DOUBLE_EQ(kit->Scale(), std::ldexp(1.0, 30) / 10.0);
  EXPECT_DOUBLE_EQ(kit->ShiftX(), 0.0);
  EXPECT_DOUBLE_EQ(kit->ShiftY(), 0.0);
  const VroniDiagram_t& d = kit->Diagram();
  EXPECT_DOUBLE_EQ(d.boxMaxX, std::ldexp(1.0, 30));
  EXPECT_DOUBLE_EQ(d.boxMaxY, std::ldexp(1.0, 30) / 5.0);
  // Every corner comes back where it was given, within half a grid step.
  ASSERT_EQ(d.points.size(), 4u);
  const double step = 1.0 / kit->Scale();
  for (const VroniPointSite_t& p : d.points) {
    const XY t = ToTrace(*kit, p.x, p.y);
    // Each coordinate may match either side of the rectangle, since the order of the points in the
    // table is not assumed.
    EXPECT_TRUE(std::fabs(t.x) <= step / 2 || std::fabs(t.x - 10.0) <= step / 2) << t.x;
    EXPECT_TRUE(std::fabs(t.y) <= step / 2 || std::fabs(t.y - 2.0) <= step / 2) << t.y;
  }
}

TEST(VroniKit, ShiftsFollowTheBoxMinimum) {
  KitPtr kit = MakeKit();
  kit->AddSegmentSite(-3, 5, 7, 5);
  // This point raises the box to y = 9. The height of 4 stays below the width of 10, so the width
  // still sets the scale.
  kit->AddPointSite(2, 9);
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  EXPECT_DOUBLE_EQ(kit->ShiftX(), -3.0);
  EXPECT_DOUBLE_EQ(kit->ShiftY(), 5.0);
  EXPECT_DOUBLE_EQ(kit->Scale(), std::ldexp(1.0, 30) / 10.0);
}

TEST(VroniKit, NoRealNodeOrEdgeBelowIndexFour) {
  KitPtr kit = MakeKit();
  TestSites s = Rectangle(10, 2);
  s.AddCircle(5, 1, 0.5, -1);
  s.LoadInto(kit.get());
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  ASSERT_GT(d.nodes.size(), 4u);
  ASSERT_GT(d.edges.size(), 4u);
  // The first four slots of both tables are placeholders marked deleted, so loops over real
  // entries start at kVroniFirstIndex.
  for (int i = 0; i < kVroniFirstIndex; ++i) {
    EXPECT_NE(d.nodes[i].deleted, 0) << i;
    EXPECT_NE(d.edges[i].deleted, 0) << i;
  }
  for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
    const VroniEdge_t& edge = d.edges[e];
    EXPECT_EQ(edge.deleted, 0);
    for (int32_t n : {edge.node0, edge.node1}) {
      // An edge end may be -1, meaning no node. Code that looks up a node through an edge has to
      // test for it first.
      EXPECT_TRUE(n == -1 || (n >= kVroniFirstIndex && static_cast<size_t>(n) < d.nodes.size())) << n;
    }
  }
  for (size_t n = kVroniFirstIndex; n < d.nodes.size(); ++n) EXPECT_EQ(d.nodes[n].deleted, 0);
}

TEST(VroniKit, HalfEdgesPairAndCircleTheirCells) {
  KitPtr kit = MakeKit();
  TestSites s = Rectangle(4, 3);
  s.points.push_back({1, 1});
  s.LoadInto(kit.get());
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  ASSERT_EQ(d.halfEdges.size() % 2, 0u);
  // Each pair of half-edges is one edge, and the placeholder edges have no half-edges: 20
  // half-edges would give 14 edges.
  EXPECT_EQ(d.edges.size(), kVroniFirstIndex + d.halfEdges.size() / 2);
  for (size_t h = 0; h < d.halfEdges.size(); ++h) {
    const VroniHalfEdge_t& e = d.halfEdges[h];
    // Twins sit side by side, 6 with 7 for example, so flipping the lowest bit finds the other
    // half.
    EXPECT_EQ(static_cast<size_t>(e.twin), h ^ 1u);
    EXPECT_EQ(d.halfEdges[static_cast<size_t>(e.next)].cell, e.cell);
    // The next half-edge starts where this one ends.
    EXPECT_EQ(d.halfEdges[static_cast<size_t>(e.next)].node0, e.node1);
    EXPECT_EQ(e.node0, d.halfEdges[h ^ 1u].node1);
  }
}

TEST(VroniKit, NodeClearanceIsTheDistanceToTheNearestSite) {
  KitPtr kit = MakeKit();
  TestSites s = Rectangle(6, 4);
  s.points.push_back({2, 2});
  s.LoadInto(kit.get());
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  for (size_t n = kVroniFirstIndex; n < d.nodes.size(); ++n) {
    // The clearance is stored in grid units, while s.Distance measures to the sites as given,
    // before rounding. Both sides are therefore compared in input units.
    const XY p = ToTrace(*kit, d.nodes[n].x, d.nodes[n].y);
    // Within the rounding of the corners onto the grid.
    EXPECT_NEAR(d.nodes[n].clearance / kit->Scale(), s.Distance(p), 2.0 / kit->Scale()) << p.x << " " << p.y;
  }
}

TEST(VroniKit, SegmentSiteLineGivesTheSignedDistance) {
  KitPtr kit = MakeKit();
  kit->AddSegmentSite(1, 1, 4, 5);
  // Stretches the box to run from (0, 0) to (4, 5), so the shifts are zero and the height sets the
  // scale.
  kit->AddPointSite(0, 0);
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  ASSERT_EQ(d.segments.size(), 1u);
  const VroniSegmentSite_t& g = d.segments[0];
  // With a unit normal, nx * x + ny * y + offset is directly a distance in grid units, positive on
  // the left of the segment.
  EXPECT_NEAR(std::hypot(g.nx, g.ny), 1.0, 1e-15);
  // (1, 1) + 5 * left normal (-0.8, 0.6) lies 5 to the left.
  const double px = (1 - 4.0 - kit->ShiftX()) * kit->Scale(), py = (1 + 3.0 - kit->ShiftY()) * kit->Scale();
  EXPECT_NEAR((g.nx * px + g.ny * py + g.offset) / kit->Scale(), 5.0, 1e-8);
}

TEST(VroniKit, ChordsAndTheirJointsReportTheirArc) {
  // The offset engines' flag (0) takes a quarter of the approximation as the
  // chords' sagitta, every other use a tenth: the fewest chords within it.
  for (auto [flag, share] : {std::pair{0, kVroniOffsetChordShare}, std::pair{1, kVroniGeneralChordShare}}) {
    SCOPED_TRACE(flag);
    KitPtr kit = MakeKit();
    TestSites s;
    s.segments.push_back({{0, 0}, {10, 0}});
    s.arcs.push_back({10, 0, 0, 0, 5, 0, 1});  // upper half circle back to the start
    s.LoadInto(kit.get());
    kit->ComputeDiagram(0.01, "test1.dat", flag);
    ASSERT_EQ(kit->IsDiagramValid(), 1);
    const VroniDiagram_t& d = kit->Diagram();
    // Asserted because arcs[0] is read next.
    ASSERT_EQ(d.arcs.size(), 1u);
    EXPECT_NEAR(d.arcs[0].radius / kit->Scale(), 5.0, 1e-12);
    EXPECT_EQ(d.arcs[0].orientation, 1);
    const double chordError = share * 0.01;
    int chords = 0;
    for (const VroniSegmentSite_t& g : d.segments) {
      // Chords carry their arc's index, here 0; the straight segment carries -1 and is left out of
      // the count.
      if (g.arc != 0) continue;
      ++chords;
      const VroniPointSite_t &a = d.points[g.point0], &b = d.points[g.point1];
      // Half the chord in input units. With radius 5 the sagitta is 5 - sqrt(25 - half^2), which
      // must stay within the chord error.
      const double half = 0.5 * std::hypot(b.x - a.x, b.y - a.y) / kit->Scale();
      EXPECT_LE(5.0 - std::sqrt(25.0 - half * half), chordError + 1e-9);
    }
    // Half a circle in equal chords, each turning by at most the angle whose
    // sagitta is the chord error.
    EXPECT_EQ(chords, static_cast<int>(std::ceil(kTestPi / (2.0 * std::acos(1.0 - chordError / 5.0)))));
    int arcEdges = 0, segmentEdges = 0;
    for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
      const VroniEdge_t& edge = d.edges[e];
      // The kind decides which table the site number indexes: arcs, segments or points. Both sides
      // of the edge are looked at.
      for (auto [site, kind] : {std::pair{edge.site0, edge.kind0}, std::pair{edge.site1, edge.kind1}}) {
        if (kind == VRONI_SITE_ARC) {
          EXPECT_EQ(site, 0);
          ++arcEdges;
        } else if (kind == VRONI_SITE_SEGMENT) {
          EXPECT_EQ(d.segments[static_cast<size_t>(site)].arc, -1);
          ++segmentEdges;
        } else {
          ASSERT_EQ(kind, VRONI_SITE_POINT);
          // A joint between two chords is reported as its arc, so a site of kind point must be one
          // that lies on no arc's inside.
          EXPECT_EQ(d.points[static_cast<size_t>(site)].arc, -1);
        }
      }
    }
    EXPECT_GT(arcEdges, 0);
    EXPECT_GT(segmentEdges, 0);
  }
}

TEST(VroniKit, CollinearOrMalformedArcEntersAsItsChord) {
  KitPtr kit = MakeKit();
  // Radius 0, and an end far off the start's circle.
  kit->AddArcSite(0, 0, 4, 0, 0, 0, 1);
  // The start is 1 from the centre (0, 4) but the end is about 4.1 away, so no circle about that
  // centre passes through both.
  kit->AddArcSite(0, 3, 4, 3, 0, 4, -1);
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  const VroniDiagram_t& d = kit->Diagram();
  EXPECT_TRUE(d.arcs.empty());
  ASSERT_EQ(d.segments.size(), 2u);
  for (const VroniSegmentSite_t& g : d.segments) EXPECT_EQ(g.arc, -1);
}

struct BadInputCase {
  const char* name;
  // A plain function pointer is enough because the loaders below capture nothing.
  void (*load)(CVroniKit*);
};

// The first four inputs come down to fewer than two distinct places. The others hold a coordinate
// that is not finite, or a box too large for a double.
const BadInputCase kBadInputs[] = {
    {"empty", [](CVroniKit*) {}},
    {"one point", [](CVroniKit* k) { k->AddPointSite(1, 2); }},
    {"coincident points",
     [](CVroniKit* k) {
       k->AddPointSite(1, 2);
       k->AddPointSite(1, 2);
       k->AddPointSite(1, 2);
     }},
    {"zero-length segment", [](CVroniKit* k) { k->AddSegmentSite(3, 3, 3, 3); }},
    {"NaN point",
     [](CVroniKit* k) {
       k->AddPointSite(0, 0);
       k->AddPointSite(std::nan(""), 1);
     }},
    {"NaN segment",
     [](CVroniKit* k) {
       k->AddSegmentSite(0, 0, 1, 1);
       // One bad coordinate makes the whole diagram invalid; the good segment before it does not
       // rescue it.
       k->AddSegmentSite(2, 2, 3, std::nan(""));
     }},
    {"infinite arc",
     [](CVroniKit* k) {
       k->AddSegmentSite(0, 0, 1, 1);
       // Both ends are finite and just the centre is not. Unlike a malformed arc with finite
       // numbers, this one does not fall back to its chord.
       k->AddArcSite(0, 0, 1, 0, std::numeric_limits<double>::infinity(), 0, 1);
     }},
    {"overflowing box",
     [](CVroniKit* k) {
       k->AddPointSite(-1e308, 0);
       // The width would be 2e308, beyond the largest double of about 1.8e308, although each
       // coordinate is finite.
       k->AddPointSite(1e308, 0);
     }},
};

TEST(VroniKit, DegenerateInputLeavesTheDiagramInvalid) {
  for (const BadInputCase& c : kBadInputs) {
    SCOPED_TRACE(c.name);
    KitPtr kit = MakeKit();
    c.load(kit.get());
    kit->ComputeDiagram(0.01, "test1.dat", 0);
    EXPECT_EQ(kit->IsDiagramValid(), 0);
    EXPECT_NE(kit->LastError(), ERR_OK);
    // Queries on the invalid diagram answer nothing and do not fail hard.
    kit->API_ComputeOff(1.0, 1, 1);
    EXPECT_EQ(kit->OffsetCurveCount(), 0);
    // Starting at 7 shows that the failing call really writes 0 to the radius.
    double x = 7, y = 7, r = 7;
    EXPECT_EQ(kit->API_ComputeOutputMIC(&x, &y, &r), 0);
    EXPECT_EQ(r, 0.0);
    kit->API_ComputeWMAT(1, 0, 0, 1, 0);
  }
}

TEST(VroniKit, NewSiteOrResetMakesTheDiagramOutOfDate) {
  KitPtr kit = MakeKit();
  Rectangle(3, 2).LoadInto(kit.get());
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  kit->AddPointSite(1, 1);
  EXPECT_EQ(kit->IsDiagramValid(), 0);
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  // A lone point gives no valid diagram, as the bad inputs show, so success here means the
  // rectangle's sites were kept for the second build.
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  kit->API_ComputeOff(0.2, 1, 0);
  EXPECT_GT(kit->OffsetCurveCount(), 0);
  kit->Reset();
  EXPECT_EQ(kit->IsDiagramValid(), 0);
  EXPECT_EQ(kit->OffsetCurveCount(), 0);
  EXPECT_TRUE(kit->Diagram().nodes.empty());
  // Computing again after the reset stays invalid because the sites are gone too, not just the
  // tables and curves.
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  EXPECT_EQ(kit->IsDiagramValid(), 0);
}

TEST(VroniKit, DataFileArgumentWritesNoFile) {
  const std::filesystem::path here = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vroni_kit_data_file";
  std::filesystem::create_directories(dir);
  // A relative file name resolves against the working directory, so an empty place of its own
  // makes a written file easy to spot.
  std::filesystem::current_path(dir);
  KitPtr kit = MakeKit();
  Rectangle(3, 2).LoadInto(kit.get());
  kit->ComputeDiagram(0.01, "test1.dat", 0);
  // An expectation rather than an assertion, so that a failure still reaches the lines that
  // restore the working directory and remove the folder.
  EXPECT_EQ(kit->IsDiagramValid(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "test1.dat"));
  // The working directory belongs to the whole process, so it is put back before the folder is
  // deleted and before later tests run.
  std::filesystem::current_path(here);
  std::filesystem::remove_all(dir);
}

TEST(VroniKit, BoundValuesAndSamplingLengthAreKept) {
  KitPtr kit = MakeKit();
  kit->SetBoundValues(2.5, 2.5);
  kit->SetSamplingLength(0.125);
  EXPECT_EQ(kit->BoundValue(0), 2.5);
  EXPECT_EQ(kit->BoundValue(1), 2.5);
  // There are two bound values; an index past them reads as 0.
  EXPECT_EQ(kit->BoundValue(2), 0.0);
  EXPECT_EQ(kit->SamplingLength(), 0.125);
}

TEST(VroniKit, CrossingSegmentsStillGiveADiagram) {
  KitPtr kit = MakeKit();
  kit->AddSegmentSite(0, 0, 10, 10);
  kit->AddSegmentSite(0, 10, 10, 0);
  kit->AddSegmentSite(0, 5, 10, 5);
  // Lies exactly where the three segments cross, so it must merge with that point instead of
  // becoming another site.
  kit->AddPointSite(5, 5);
  kit->ComputeDiagram(0.01, "test1.dat", 1);
  ASSERT_EQ(kit->IsDiagramValid(), 1);
  // Six pieces meet at the centre, which is one point.
  const VroniDiagram_t& d = kit->Diagram();
  // Each of the three segments is cut once at (5, 5), giving two pieces apiece.
  EXPECT_EQ(d.segments.size(), 6u);
}

}  // namespace
