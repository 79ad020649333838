// The Voronoi kit: the Voronoi diagram of points, line segments and circular
// arcs in the plane, with the offset curves, the weighted medial axis and the
// maximum inscribed circle read from it.
//
// A caller creates a kit, adds its sites in its own coordinates, computes the
// diagram and then reads the diagram's tables or asks for offsets, the medial
// axis mark and the inscribed circle. The kit owns everything it holds; a
// reset or a new site makes the diagram out of date.
//
// Coordinates. At the computation the sites are mapped onto a 32-bit integer
// grid: kit = (site - shift) x scale with scale = 2^30 / the larger side of the
// sites' box and the shifts the box's minimum, so the box fills 0 to 2^30 (a
// little less when the builder's diagram on the first grid fails the kit's
// checks and a second grid is tried, see ComputeDiagram). All
// positions and lengths in the tables are kit coordinates (doubles); a kit
// point k is k / scale + shift in the caller's coordinates, a kit length l is
// l / scale. Distances and bound values passed in are in the caller's units.
//
// The build. Sites are snapped to the grid, coincident points merged,
// zero-length segments dropped and crossing or touching segments split at
// their meeting points (VroniClean.h). An arc enters as chords whose sagitta is
// at most a share of the computation's approximation value (a quarter for the
// offset engines, a tenth for every other use, see ComputeDiagram); each chord and
// each point where two of its chords meet remembers its arc. The diagram of
// the resulting points and segments comes from Boost.Polygon's sweep-line
// builder with exact predicates (the events at corners computed by the kit
// to the same bits, internal/VroniCircleEvents.h).
//
// Tables. Node and edge indices 0 to 3 are deleted dummies, so every real node
// and edge has index 4 or more and node 0 never names a real node. An edge
// reports its two sites as (index, kind) with kind VRONI_SITE_SEGMENT (index
// into the segment table), VRONI_SITE_POINT (point table) or VRONI_SITE_ARC
// (arc table): a chord, or a point where two chords of one arc meet, is
// reported as its arc. Node clearances are measured from the sites of the
// cells meeting there, the chords standing for their arcs.
//
// Failures never escape: degenerate, empty or non-finite input leaves the
// diagram invalid (IsDiagramValid answers 0) and sets the kit's last error;
// the kit writes nothing to the standard streams and no files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"

// Site kinds of an edge's defining sites.
enum : int32_t {
  VRONI_SITE_SEGMENT = 0,
  VRONI_SITE_POINT = 2,
  VRONI_SITE_ARC = 6,
};

// Element kinds of offset vertex records: what starts at the vertex and runs
// to the next record of the curve.
enum : int32_t {
  VRONI_ELEMENT_LINE = 0,          // straight, along the segment site
  VRONI_ELEMENT_POINT_ARC_CW = 2,  // clockwise arc about the point site
  VRONI_ELEMENT_ARC_CCW = 6,       // counter-clockwise arc about the arc site's centre
  VRONI_ELEMENT_ARC_CW = 7,        // clockwise arc about the arc site's centre
};

// First index of a real node or edge.
constexpr int32_t kVroniFirstIndex = 4;

// The chord error of arcs as a share of the computation's approximation
// value, for the offset engines and for every other use (see ComputeDiagram).
constexpr double kVroniOffsetChordShare = 0.25;
constexpr double kVroniGeneralChordShare = 0.1;

struct VroniPointSite_t {
  double x, y;
  int32_t arc;  // arc whose chords meet here, else -1
};

// n . p + offset is the signed distance of p from the segment's line, positive
// on the left of its direction.
struct VroniSegmentSite_t {
  int32_t point0, point1;  // end points in the point table
  double nx, ny, offset;
  int32_t arc;  // arc this segment is a chord of, else -1
};

struct VroniArcSite_t {
  int32_t point0, point1;  // start and end in the point table
  double cx, cy, radius;
  int32_t orientation;  // +1 counter-clockwise, -1 clockwise
};

struct VroniNode_t {
  double x, y;
  double clearance;
  int32_t deleted;
};

struct VroniEdge_t {
  int32_t node0, node1;  // start and end node, -1 where the edge runs to infinity
  int32_t site0, kind0;  // the site on the edge's left (from node0 to node1)
  int32_t site1, kind1;  // the site on its right
  int32_t deleted;
  int32_t medial;  // set by API_ComputeWMAT
};

struct VroniOffsetVertex_t {
  double x, y;
  int32_t kind;  // VRONI_ELEMENT_*
  int32_t site;  // segment, point or arc index by the kind
};

// Records first to last of one closed curve; the last element runs back to
// the first record.
struct VroniOffsetCurve_t {
  int32_t first, last;
};

// The diagram's half-edges, as the offset tracing walks them: every edge is a
// pair of half-edges 2 (e - 4) and 2 (e - 4) + 1, each running along its cell
// with the cell on its left, linked counter-clockwise around the cell.
struct VroniHalfEdge_t {
  int32_t node0, node1;  // -1 at infinity
  int32_t twin, next;
  int32_t cell;
  uint8_t linear;   // else a parabola between a point and a segment
  uint8_t primary;  // else between a segment and its own end point
};

// A cell of the diagram: the region nearer to its site than to any other.
struct VroniCell_t {
  int32_t site;      // index into the point or segment table
  int32_t kind;      // VRONI_SITE_POINT or VRONI_SITE_SEGMENT
  int32_t halfEdge;  // one half-edge of its boundary, -1 for a cell without edges
};

// Everything the diagram computation produces; rebuilt by each computation.
struct VroniDiagram_t {
  std::vector<VroniPointSite_t> points;
  std::vector<VroniSegmentSite_t> segments;
  std::vector<VroniArcSite_t> arcs;
  std::vector<VroniNode_t> nodes;
  std::vector<VroniEdge_t> edges;
  std::vector<VroniHalfEdge_t> halfEdges;
  std::vector<VroniCell_t> cells;
  // For every point, the segments ending there: pointSegments[pointFirst[p]]
  // to pointSegments[pointFirst[p + 1] - 1].
  std::vector<int32_t> pointFirst;
  std::vector<int32_t> pointSegments;
  // Side of every node (NodeSide), filled with the tables.
  std::vector<int8_t> nodeSides;
  double boxMinX, boxMinY, boxMaxX, boxMaxY;  // of the sites, kit coordinates
  double chordError;  // largest distance of a chord from its arc, kit units
};

// Corner angle (radians) above which the medial axis drops the branch running
// into the corner: about 170 degrees, where a corner is nearly a straight run.
constexpr double kVroniMedialCornerAngle = 170.0 * 3.141592653589793 / 180.0;

struct VroniOffsetPlan_t;

class CVroniKit {
 public:
  // A new kit without sites; nullptr when memory is short.
  static CVroniKit* Create();
  // Destroys the kit and clears the caller's pointer; nothing for null.
  static void Destroy(CVroniKit** kit);

  // Removes sites, diagram and offset output.
  void Reset();

  // Sites in the caller's coordinates. A segment brings its own end points; a
  // point given several times, by several sites, is one point. An arc runs
  // from its start to its end about the centre in the orientation's sense
  // (+1 counter-clockwise, -1 clockwise); its radius is the start's distance
  // from the centre. An arc whose radius is zero or not finite, whose end is
  // not on its circle within a thousandth of the radius enters as the segment
  // from its start to its end. A start equal to the end makes a full circle.
  void AddPointSite(double x, double y);
  void AddSegmentSite(double x1, double y1, double x2, double y2);
  void AddArcSite(double xs, double ys, double xe, double ye, double xc, double yc, int32_t orientation);

  // Builds the diagram. `approximation` bounds the arcs' chord error (1e-5 of
  // the box side when not positive): the option flag 0 (the offset engines)
  // takes kVroniOffsetChordShare of it, any other flag (medial axis, inscribed
  // circles, bisector edges, whose clearances become depths and radii)
  // kVroniGeneralChordShare. The chords stand within that much of their arcs,
  // so a clearance lies within it of the exact one and an offset curve within
  // twice it of the exact offset (offsetting moves no point farther than the
  // two shapes differ; a run folded into an arc keeps its radius within twice
  // the chord error, see API_ComputeOff). The data file is accepted for the callers' sake and not used:
  // the kit writes no file.
  //
  // The builder is known to miss circle events in rare configurations of
  // points and segments, leaving a diagram that does not close. The kit
  // checks the result (only edges between two points or between a segment
  // and its own end point may run to infinity; the cells meeting at a node
  // agree on its clearance) and builds again on a slightly smaller grid,
  // which moves every site by rounding; when no grid passes, the diagram is
  // invalid.
  void ComputeDiagram(double approximation, const char* dataFile, int32_t generalUse);
  // 1 when a diagram of the current sites is known.
  int32_t IsDiagramValid() const;
  // The failure of the last computation or query, ERR_OK after a success.
  ErrorKind LastError() const;

  // Bound values: how far from the sites the caller will look. The kit builds
  // the whole diagram and keeps the values only for the caller.
  void SetBoundValues(double bound0, double bound1);
  double BoundValue(int32_t which) const;
  // Sampling length (kit units) the caller uses along curved edges.
  void SetSamplingLength(double length);
  double SamplingLength() const;

  // Offset curves at `distance` (the caller's units) on the left and/or the
  // right of the sites, appended to the offset output.
  //
  // An offset curve is the curve at that distance from the nearest site. It is
  // traced cell by cell: in a segment's cell it is the parallel line, in a
  // point's cell the circle about the point, and a run of pieces in the cells
  // of one arc's chords and joints becomes one arc about the arc's centre
  // (kind 7 outside the arc's circle, 6 inside) where the run keeps the arc's
  // radius plus or minus the distance within twice the chord error; a run
  // that does not (beyond the centre of a small arc) keeps its pieces, lines
  // along chords and arcs about their joints. Every curve is closed and runs
  // with the sites on its right, so arcs about points are clockwise. A curve is
  // on the left when each of its straight pieces lies on the left of its
  // segment, on the right when each lies on the right; a curve with pieces on
  // both sides (the outline of an open chain) is given only when both sides
  // are asked for, a curve with no straight piece (about point sites alone)
  // whenever either side is. Nothing is added without a valid diagram.
  void API_ComputeOff(double distance, int32_t left, int32_t right);
  void ClearOffsetOutput();
  int32_t OffsetCurveCount() const;
  const VroniOffsetCurve_t* OffsetCurves() const;
  int32_t OffsetVertexCount() const;
  const VroniOffsetVertex_t* OffsetVertices() const;

  // Marks the edges of the weighted medial axis on the requested side (left
  // and/or right of the sites) and clears the mark of all others. An edge is
  // marked when
  //  - both its nodes are known and it is not the edge between a segment and
  //    its own end point;
  //  - its two sites are not parts of one arc (chords and their joints);
  //  - its node of larger clearance lies on a requested side (a node whose
  //    sites give no side, as among point sites alone, counts for both);
  //  - where one of its nodes touches the sites (clearance zero), that node
  //    is a corner of two segments whose angle on the edge's side is at most
  //    the corner angle, so branches into nearly straight corners and into
  //    the joints of chords are pruned;
  //  - its larger node clearance is at least the distance threshold.
  // With `automatic` non-zero the kit uses kVroniMedialCornerAngle and no
  // distance threshold; otherwise `angle` (radians, when positive, else the
  // default) and `distance` (the caller's units) are the thresholds.
  void API_ComputeWMAT(int32_t automatic, double angle, double distance, int32_t left, int32_t right);

  // The maximum inscribed circle: the node of largest clearance among those
  // on the left of the sites (or of no side); centre and radius in the
  // caller's coordinates. Answers 0 with zeros when there is no diagram or no
  // such node. The radius is kept (kit units) as MaxInscribedRadius.
  int32_t API_ComputeOutputMIC(double* centreX, double* centreY, double* radius);
  double MaxInscribedRadius() const;

  // Mapping between kit and caller coordinates (see the header comment).
  double Scale() const;
  double ShiftX() const;
  double ShiftY() const;

  // The diagram's tables; valid while IsDiagramValid answers 1.
  const VroniDiagram_t& Diagram() const;

  // Side of a node relative to the sites: 1 left, -1 right, 0 on a site or
  // undecided (point sites alone).
  int32_t NodeSide(int32_t node) const;

 private:
  CVroniKit();
  struct InputArc {
    double xs, ys, xe, ye, xc, yc;
    int32_t orientation;
  };
  std::vector<double> inputPoints_;    // x, y pairs
  std::vector<double> inputSegments_;  // x1, y1, x2, y2 quadruples
  std::vector<InputArc> inputArcs_;
  VroniDiagram_t diagram_;
  // Made for the second offset of one diagram, kept for the rest.
  std::shared_ptr<VroniOffsetPlan_t> offsetPlan_;
  int32_t offsetCalls_ = 0;
  std::vector<VroniOffsetVertex_t> offsetVertices_;
  std::vector<VroniOffsetCurve_t> offsetCurves_;
  double scale_ = 1.0, shiftX_ = 0.0, shiftY_ = 0.0;
  double bound_[2] = {0.0, 0.0};
  double samplingLength_ = 0.0;
  double micRadius_ = 0.0;
  int32_t valid_ = 0;
  ErrorKind lastError_ = ERR_OK;
  bool inputFailed_ = false;  // a site could not be stored

  // The build's steps (VroniKit.cpp): the input checked, the sites' box and
  // arcs' sweeps, the sites snapped to the grid with arcs as chords.
  struct ArcSweep;
  struct GridSites;
  ErrorKind Build(double approximation, double chordShare, double gridShare);
  ErrorKind CheckInput(double approximation) const;
  void SiteBox(GridSites* sites, std::vector<ArcSweep>* sweeps, std::vector<size_t>* arcsAsSegments) const;
  ErrorKind SnapSites(double approximation, double chordShare, double gridShare, GridSites* sites);
};
