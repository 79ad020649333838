/*
 * Describes a pocket by a boundary trace at its top, a depth and an axis that points from the
 * floor to the opening, with islands whose own traces start at floor level. The queries build
 * fresh traces from the boundary objects on each call, orient them about the axis and hand them
 * over as lists. The heights come from GetZRange, which GetTracesAtHeight, GetTopTraces and
 * GetIslandLevels share. The mesh builders all go through BuildPocketMesh and differ in which of
 * top, walls and floor they ask for; the body mesh is kept after its first build. An island depth
 * of zero or less, or not below the pocket's, counts as full height in the traces and the mesh.
 */
#include "features/MachPrismaticPocketFeature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "base/geomath.h"
#include "base/record.h"
#include "base/ring.h"
#include "base/stream.h"
#include "features/internal/FeatureBoundaryRecords.h"
#include "features/internal/FeatureFaceMesh.h"
#include "features/internal/FeatureOrientation.h"
#include "mesh/mesh.h"
#include "trace/TraceArchive.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"
#include "trace/traceTransform.h"

namespace {

constexpr const char* kSrc = "src/MachPrismaticPocketFeature";

// Points of a piece and of the reference boundary that match.
constexpr double kPieceMatchTolerance = 9.999999999999999e-6;

// After the boundary and the islands: the depth and the axis.
struct PocketTail {
  double depth;
  Vec3_t axis;
};
constexpr RecordField_t kTailFields[] = {
    RECORD_F64(PocketTail, depth),
    RecordF64("axis", offsetof(PocketTail, axis), sizeof(Vec3_t), 3),
};
// The 2 is the number of entries in kTailFields and has to change with them. Write and Read share
// this description, so any change to it alters the record of both class versions.
constexpr RecordDesc_t kTailDesc = {"CMachPrismaticPocketFeature", kTailFields, 2, sizeof(PocketTail)};
static_assert(RecordDescValid(kTailDesc));
constexpr double kTailLayout = 0.0;

// A null stream is still usable while a stream override is set, so only the lack of both is
// refused.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// Frees its trace on every early return. Release has to follow once a list has taken the trace, or
// the ring would be destroyed twice; for the same reason the holder must not be copied.
struct OwnedTrace {
  Trace_t* t = nullptr;
  ~OwnedTrace() {
    if (t != nullptr) RingDestroy(&t);
  }
  Trace_t* Release() {
    Trace_t* r = t;
    t = nullptr;
    return r;
  }
};

// The same for a whole list: it is freed with its traces unless Release hands it to the caller.
struct OwnedList {
  TraceListNode_t* list = nullptr;
  ~OwnedList() { TraceFreeList(&list); }
  TraceListNode_t* Release() {
    TraceListNode_t* r = list;
    list = nullptr;
    return r;
  }
};

ErrorKind OrientationAbout(const Mat3_t& axes, const Vec3_t& origin, const Trace_t* trace, int32_t* orientation) {
  const ErrorKind rc = feature_orient::OrientationAbout(axes, origin, trace, orientation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

Vec3_t PointOf(const TraceVertex_t* v) { return Vec3_t{v->x, v->y, v->z}; }


}  // namespace

CMachPrismaticPocketFeature::CMachPrismaticPocketFeature() : axis{0.0, 0.0, 0.0}, depth(0.0), boundary(nullptr) {
  classVersion = kMachPrismaticPocketVersion;
}

// Takes the boundary over: the destructor deletes it, so the caller must not.
CMachPrismaticPocketFeature::CMachPrismaticPocketFeature(CPocketFeatureBoundary* boundaryIn, double depthIn,
                                                         const Vec3_t& axisIn)
    : axis(axisIn), depth(depthIn), boundary(boundaryIn) {
  classVersion = kMachPrismaticPocketVersion;
}

CMachPrismaticPocketFeature::~CMachPrismaticPocketFeature() {
  delete boundary;
  for (CPocketFeatureBoundary* island : islands) delete island;
  islands.clear();
}

Vec3_t CMachPrismaticPocketFeature::AxisIn(const CvFrame_t* frame) const {
  return feature_orient::AxisInFrame(axis, frame);
}

void CMachPrismaticPocketFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = axis;
}

// The island is owned from here on and deleted with the feature. Adding the same pointer twice
// would delete it twice.
ErrorKind CMachPrismaticPocketFeature::AddIsland(CPocketFeatureBoundary* island) {
  if (island == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  islands.push_back(island);
  return ERR_OK;
}

// Null entries are skipped without an error, whereas AddIsland refuses them.
ErrorKind CMachPrismaticPocketFeature::AddIslands(const std::vector<CPocketFeatureBoundary*>& list) {
  for (CPocketFeatureBoundary* island : list) {
    if (island != nullptr) islands.push_back(island);
  }
  return ERR_OK;
}

// The top is the Z of the boundary trace's start in the frame and the bottom lies one depth below:
// start Z 0 and depth 10 give 0 and -10. This holds only for a frame whose Z runs along the axis
// and a boundary normal to it, since one vertex stands for the whole trace. The outputs stay
// untouched on failure.
ErrorKind CMachPrismaticPocketFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  OwnedTrace trace;
  const ErrorKind rc = boundary->BuildBoundaryTrace(frame, &trace.t, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *top = TraceStartZ(trace.t);
  *bottom = *top - depth;
  return ERR_OK;
}

ErrorKind CMachPrismaticPocketFeature::GetOrientedBoundary(const CvFrame_t* frame, Trace_t** out, bool markClasses) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = feature_orient::OrientedBoundary(boundary, axis, frame, markClasses, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The height only selects which islands take part; it does not place the traces. The outer
// boundary stays at the pocket's top and each island's trace is moved to the island's own top. A
// height outside the pocket gives ERR_OK with a null list, so callers have to test *out as well as
// the result.
ErrorKind CMachPrismaticPocketFeature::GetTracesAtHeight(const CvFrame_t* frame, double height,
                                                         TraceListNode_t** out, bool markClasses) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  double bottom = 0.0;
  double top = 0.0;
  ErrorKind rc = GetZRange(frame, &bottom, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A height that is not a number lies nowhere in the pocket.
  if (!(height <= top + kMachPocketLevelTolerance && height >= bottom - kMachPocketLevelTolerance)) return ERR_OK;

  OwnedTrace outer;
  rc = GetOrientedBoundary(frame, &outer.t, markClasses);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t a = AxisIn(frame);
  Mat3_t axes{};
  rc = Mat3FromZAxis(&a, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The start point is copied before the trace goes to the rounder, so the islands are measured
  // from unrounded coordinates.
  const Vec3_t origin = PointOf(TraceFirstVertex(outer.t));
  // Every trace goes to the rounder as soon as it is oriented, while its
  // vertices are still in the cache; the orientation reads the coordinates
  // before rounding. Everything handed in is rounded when the list is whole.
  TraceRounder rounder;
  rounder.Add(outer.t);
  OwnedList list;
  rc = TraceListAppend(outer.t, &list.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The list owns the trace now; without this the holder would free it as well.
  outer.Release();

  for (CPocketFeatureBoundary* island : islands) {
    const double h = island->depth;
    // An island that ends below the height is left out. With bottom -10 and an island depth of 4
    // its top is -6: it takes part at -6 and is gone at -5. Depths of zero or less never drop out.
    if (h > 0 && height > bottom + h) continue;
    OwnedTrace trace;
    rc = island->BuildBoundaryTrace(frame, &trace.t, markClasses);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Island traces are built at the floor, so they rise by the island's depth when it is partial
    // and by the full pocket depth otherwise. In a pocket 10 deep, depth 4 lifts by 4, while 0 and
    // 12 both lift by 10. The shift runs along the axis as seen in the frame, to match the traces.
    const double lift = h > 0 && h < depth ? h : depth;
    const Vec3_t by{a.x * lift, a.y * lift, a.z * lift};
    TraceTranslate(trace.t, &by);
    int32_t orientation = 0;
    rc = OrientationAbout(axes, origin, trace.t, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // No island may enter the list with orientation 1, so such a trace is turned round first.
    if (orientation == 1) RingReverse(trace.t);
    rounder.Add(trace.t);
    rc = TraceListAppend(trace.t, &list.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    trace.Release();
  }
  rounder.Flush();
  // Class version 1 sets the flag on the whole list, whatever markClasses asked for.
  if (classVersion == 1) TraceListSetVertexFlags(1, list.list);
  *out = list.Release();
  return ERR_OK;
}

// Asks for the traces at the pocket's own top, where islands that end clearly lower drop out. If
// GetZRange fails here, *out keeps its old value, because GetTracesAtHeight, which clears it, is
// not reached.
ErrorKind CMachPrismaticPocketFeature::GetTopTraces(const CvFrame_t* frame, TraceListNode_t** out, bool markClasses) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double bottom = 0.0;
  double top = 0.0;
  ErrorKind rc = GetZRange(frame, &bottom, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = GetTracesAtHeight(frame, top, out, markClasses);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Lists the heights of island tops that differ from the pocket's top, highest first and without
// repeats. With bottom -10, depth 10 and island depths 4, 6, 4 and 10 the result is -4, -6. A
// failing GetZRange also gives an empty list, so the caller cannot tell it from a pocket without
// such islands.
std::vector<double> CMachPrismaticPocketFeature::GetIslandLevels(const CvFrame_t* frame) {
  std::vector<double> levels;
  double bottom = 0.0;
  double top = 0.0;
  if (islands.empty() || GetZRange(frame, &bottom, &top) != ERR_OK) return levels;
  for (const CPocketFeatureBoundary* island : islands) {
    const double h = island->depth;
    if (h > 0 && std::fabs(h - depth) > kMachPocketLevelTolerance) levels.push_back(bottom + h);
  }
  std::sort(levels.begin(), levels.end(), std::greater<double>());
  std::vector<double> kept;
  for (double level : levels) {
    // Each level is compared with the last one kept, not with its neighbour, so a chain of close
    // levels does not collapse into one. With tolerance t, the levels 0, -0.8t and -1.6t keep 0
    // and -1.6t. The sort above is needed for this to find all repeats.
    if (kept.empty() || !(std::fabs(kept.back() - level) <= kMachPocketLevelTolerance)) kept.push_back(level);
  }
  return kept;
}

// Returns the class-1 stretches of the boundary, each turned to run the same way as the oriented
// boundary. The first segment of a piece decides for the whole piece: it is looked up in the
// oriented boundary by kind and end points. A piece without a match, or one that starts with
// neither a line nor an arc, keeps its direction.
ErrorKind CMachPrismaticPocketFeature::GetBoundaryPieces(const CvFrame_t* frame, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  OwnedList pieces;
  ErrorKind rc = boundary->GetClass1Traces(frame, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  OwnedTrace reference;
  rc = GetOrientedBoundary(frame, &reference.t, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (pieces.list != nullptr) {
    TraceListNode_t* node = pieces.list;
    do {
      RingNode_t* cursor = nullptr;
      TraceSegment_t first{};
      if (node->trace != nullptr && TraceNextSegment(node->trace, &cursor, &first) != 0 &&
          (first.kind == TRACE_SEG_LINE || first.kind == TRACE_SEG_ARC)) {
        const Vec3_t s = PointOf(first.vertex[0]);
        const Vec3_t e = PointOf(TraceSegmentEnd(&first));
        RingNode_t* refCursor = nullptr;
        TraceSegment_t seg{};
        while (TraceNextSegment(reference.t, &refCursor, &seg) != 0) {
          if (seg.kind != first.kind) continue;
          const Vec3_t rs = PointOf(seg.vertex[0]);
          const Vec3_t re = PointOf(TraceSegmentEnd(&seg));
          // The forward test comes first, so a segment whose start and end coincide, which would
          // pass both tests, is left as it is.
          if (VecEqualTol(&s, &rs, kPieceMatchTolerance) != 0 && VecEqualTol(&e, &re, kPieceMatchTolerance) != 0) break;
          if (VecEqualTol(&s, &re, kPieceMatchTolerance) != 0 && VecEqualTol(&e, &rs, kPieceMatchTolerance) != 0) {
            RingReverse(node->trace);
            break;
          }
        }
      }
      node = TraceListNext(node);
    } while (node != pieces.list);
  }
  // Whatever list *out held is freed, so it must be null or a valid list on entry.
  // GetTracesAtHeight, in contrast, overwrites the pointer without freeing. On failure *out is
  // unchanged.
  TraceFreeList(out);
  *out = pieces.Release();
  return ERR_OK;
}

// Partial means strictly between zero and the pocket's depth, without a tolerance: for a depth of
// 10, an island of 4 counts, one of 0 or 10 does not.
int CMachPrismaticPocketFeature::HasPartialIsland() const {
  return std::any_of(islands.begin(), islands.end(),
                     [this](const CPocketFeatureBoundary* i) { return i->depth > 0 && i->depth < depth; })
             ? 1
             : 0;
}

int CMachPrismaticPocketFeature::BoundaryHasClass1Part() {
  return boundary != nullptr && boundary->HasClass1PartByClassify() ? 1 : 0;
}

int CMachPrismaticPocketFeature::BoundaryHasClass2Part() {
  return boundary != nullptr && boundary->HasClass2Part() ? 1 : 0;
}

// Appends the top outline and a copy at the floor to `curves`, after anything already there;
// islands are not included and the tolerance is ignored. The copy is made before the list takes
// the top trace. The axis is used as stored, so it must have unit length for the floor to lie
// exactly one depth down.
ErrorKind CMachPrismaticPocketFeature::BuildCurves(double) {
  OwnedTrace top;
  ErrorKind rc = GetOrientedBoundary(nullptr, &top.t, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  OwnedTrace floor;
  rc = TraceCopy(top.t, &floor.t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t down{-depth * axis.x, -depth * axis.y, -depth * axis.z};
  TraceTranslate(floor.t, &down);
  rc = TraceListAppend(top.t, &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  top.Release();
  rc = TraceListAppend(floor.t, &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  floor.Release();
  return ERR_OK;
}

// ---- Record ------------------------------------------------------------------------

ErrorKind CMachPrismaticPocketFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The version word goes out before it is checked, so any version other than 1 or 2 leaves just
  // this word and reports success. Read answers such a record with ERR_FAILED.
  if (!StreamPutI32(stream, classVersion)) return ErrorFail(ERR_WRITE, kSrc);
  if (classVersion != 1 && classVersion != 2) return ERR_OK;
  ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Version 1 keeps traces instead of boundary records.
  rc = classVersion == 1 ? feature_records::WriteTraces(stream, boundary, islands, kSrc)
                         : feature_records::WriteRecords(stream, boundary, islands, kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const PocketTail tail{depth, axis};
  rc = RecordWrite(&kTailDesc, kTailLayout, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Reads in the order Write uses: version, base record, boundary and islands, then depth and axis.
// A failure part way leaves the parts already read in place, the class version among them, so the
// feature should not be used after an error.
ErrorKind CMachPrismaticPocketFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != 1 && version != 2) return ErrorFail(ERR_FAILED, kSrc);
  classVersion = version;
  ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = version == 1 ? feature_records::ReadTraces(stream, &boundary, &islands, kSrc)
                    : feature_records::ReadRecords(stream, &boundary, &islands, kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  PocketTail tail{};
  rc = RecordRead(&kTailDesc, kTailLayout, RECORD_FORM_WIDE, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  depth = tail.depth;
  axis = tail.axis;
  return ERR_OK;
}

// Builds the requested faces from loops measured from the floor: level 0 is the floor and level
// `depth` the top. Slot 0 of `loops` is the outer boundary, then come the islands up to islandEnd,
// then the extra floor traces. For a depth of 10 with islands of 4 and 10, the floor takes all
// three loops, one more face covers the lower island at 4, and the top at 10 takes the outer loop
// and the full-height island.
ErrorKind CMachPrismaticPocketFeature::BuildPocketMesh(double tolerance, bool withTop, bool withWalls, bool withFloor,
                                                       const TraceListNode_t* extraFloorTraces, Mesh_t** mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double axisLength = std::sqrt(geo::Dot(axis, axis));
  // The comparisons are written negated so that a NaN fails them too.
  if (!(tolerance > 0) || !std::isfinite(tolerance) || !(depth > 0) || !std::isfinite(depth) ||
      !std::isfinite(axisLength) || !(axisLength > 0)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The axis is scaled to unit length here, so the depth is a true distance whatever length was
  // stored.
  const Vec3_t u{axis.x / axisLength, axis.y / axisLength, axis.z / axisLength};
  Mat3_t axes{};
  ErrorKind rc = Mat3FromZAxis(&u, &axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  OwnedTrace outer;
  rc = GetOrientedBoundary(nullptr, &outer.t, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Height of the floor along the axis: a boundary starting at 5 with depth 10 gives -5.
  const double floorLevel = geo::Dot(PointOf(TraceFirstVertex(outer.t)), u) - depth;
  std::vector<FeatureMeshLoop> loops(1);
  rc = FeatureMeshLoopOf(outer.t, tolerance, axes, floorLevel, true, &loops[0]);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  loops[0].lift = depth;
  for (CPocketFeatureBoundary* island : islands) {
    OwnedTrace trace;
    rc = island->BuildBoundaryTrace(nullptr, &trace.t, false);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    FeatureMeshLoop loop;
    rc = FeatureMeshLoopOf(trace.t, tolerance, axes, floorLevel, false, &loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Every island that is not partial gets exactly `depth`, which is why the exact comparisons
    // with `depth` further down can be relied on.
    loop.lift = island->depth > 0 && island->depth < depth ? island->depth : depth;
    loops.push_back(std::move(loop));
  }
  const size_t islandEnd = loops.size();
  // The list is a ring, so the walk ends on coming back to its head; a null list is skipped. These
  // loops bound the floor only and get neither walls nor a place in the top face.
  for (const TraceListNode_t* node = extraFloorTraces; node != nullptr;) {
    if (node->trace != nullptr) {
      FeatureMeshLoop loop;
      rc = FeatureMeshLoopOf(node->trace, tolerance, axes, floorLevel, false, &loop);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      loops.push_back(std::move(loop));
    }
    node = TraceListNext(node);
    if (node == extraFloorTraces) break;
  }

  std::vector<FeatureMeshTriangle> triangles;
  if (withTop) {
    std::vector<const FeatureMeshLoop*> rings{&loops[0]};
    for (size_t i = 1; i < islandEnd; ++i) {
      // Partial islands end below the top face and so must not bound it.
      if (loops[i].lift == depth) rings.push_back(&loops[i]);
    }
    rc = FeatureMeshAddFace(axes, rings, depth, true, &triangles);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (withFloor) {
    std::vector<const FeatureMeshLoop*> rings;
    for (const FeatureMeshLoop& loop : loops) rings.push_back(&loop);
    rc = FeatureMeshAddFace(axes, rings, 0, false, &triangles);
    for (size_t i = 1; i < islandEnd && rc == ERR_OK; ++i) {
      // Each partial island is closed by a face of its own at its lift; the loop condition stops
      // at the first failure.
      if (loops[i].lift < depth) rc = FeatureMeshAddFace(axes, {&loops[i]}, loops[i].lift, false, &triangles);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (withWalls) {
    for (size_t i = 0; i < islandEnd; ++i) {
      FeatureMeshAddWalls(u, loops[i], &triangles);
    }
  }
  rc = FeatureMeshFromTriangles(u"PocketMesh", triangles, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Walls and floor without the top. The first mesh built is returned for every later call, even one
// with a finer tolerance, and stays with the feature, so callers must not free it. A failed build
// gives null and stores nothing, so the next call tries again.
Mesh_t* CMachPrismaticPocketFeature::GetBodyMesh(double tolerance) {
  if (bodyMesh != nullptr) return bodyMesh;
  Mesh_t* built = nullptr;
  if (BuildPocketMesh(tolerance, false, true, true, nullptr, &built) != ERR_OK) return nullptr;
  bodyMesh = built;
  bodyMeshTolerance = tolerance;
  return bodyMesh;
}

// Only the face across the opening, built anew on each call and not kept.
ErrorKind CMachPrismaticPocketFeature::BuildMesh(double tolerance, Mesh_t** mesh) {
  const ErrorKind rc = BuildPocketMesh(tolerance, true, false, false, nullptr, mesh);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Top, walls and floor together, also built anew on each call and independent of the stored body
// mesh.
ErrorKind CMachPrismaticPocketFeature::BuildClosedMesh(double tolerance, Mesh_t** mesh) {
  const ErrorKind rc = BuildPocketMesh(tolerance, true, true, true, nullptr, mesh);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
