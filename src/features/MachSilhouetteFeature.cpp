/*
 * Finds the outer outline of a set of closed traces and builds curves, a wall mesh and a record
 * from it. GetOutline does the main work on copies: it turns them into a frame along the axis,
 * drops open traces, nests the rest and takes the outer one back out to world coordinates.
 * BuildCurves and GetBodyMesh both start from that outline and use the height to reach the lower
 * end. GetZRange reads the stored traces directly and needs no nest.
 */
#include "features/MachSilhouetteFeature.h"

#include <cmath>

#include "base/error.h"
#include "features/internal/FeatureFaceMesh.h"
#include "features/internal/FeatureSweepRecord.h"
#include "mesh/MeshStock.h"
#include "trace/TraceArchive.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"
#include "trace/traceTransform.h"
#include "trace/tracenest.h"

namespace {

constexpr const char* kSrc = "src/MachSilhouetteFeature";
constexpr double kTraceVersion = 8.0;

// One test covers the three components, since a NaN or infinity in any of them makes the sum of
// squares non-finite. Unit length is not required: (0,0,2) gives 4 and passes, (0,0,0) fails.
bool AxisValid(const Vec3_t& axis) {
  const double len2 = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
  return std::isfinite(len2) && len2 > 0.0;
}

// Frees the nest together with its traces, so it may hold a nest only once no list still owns the
// same traces.
struct NestOwner {
  TraceNestNode_t* nest = nullptr;
  NestOwner() = default;
  NestOwner(const NestOwner&) = delete;
  NestOwner& operator=(const NestOwner&) = delete;
  ~NestOwner() { TraceNestFreeAll(&nest); }
};

}  // namespace

CMachSilhouetteFeature::CMachSilhouetteFeature() : traces(nullptr), axis{0.0, 0.0, 0.0}, height(0.0) {
  classVersion = 1;
}

// A null axis becomes (0,0,0), which GetOutline later refuses with ERR_BAD_ARG.
CMachSilhouetteFeature::CMachSilhouetteFeature(TraceListNode_t* tracesIn, double heightIn, const Vec3_t* axisIn)
    : traces(tracesIn), axis(axisIn != nullptr ? *axisIn : Vec3_t{0.0, 0.0, 0.0}), height(heightIn) {
  classVersion = 1;
}

CMachSilhouetteFeature::~CMachSilhouetteFeature() { TraceFreeList(&traces); }

void CMachSilhouetteFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = axis;
}

ErrorKind CMachSilhouetteFeature::GetOutline(const CvFrame_t* frame, Trace_t** out) {
  if (out == nullptr || !AxisValid(axis)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (traces == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceListOwner copies;
  ErrorKind rc = TraceListCopy(traces, &copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CvFrame_t local{};
  // Nesting and orientation are worked out in this frame along the axis; the frame is kept in
  // local to bring the result back.
  rc = TraceListToLocalFrame(copies.list, &axis, &local);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Only closed traces bound the shape: an open one would come out as an
  // outline that is no boundary.
  TraceListOwner closed;
  TraceListNode_t* c = copies.list;
  do {
    if (c->trace != nullptr && TraceIsClosed(c->trace) != 0) {
      rc = TraceListAppend(c->trace, &closed.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The closed list owns this trace now; clearing the pointer keeps the list of copies from
      // freeing it too.
      c->trace = nullptr;
    }
    c = TraceListNext(c);
  } while (c != copies.list);
  TraceFreeList(&copies.list);
  if (closed.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);

  NestOwner nest;
  rc = TraceNestFromList(closed.list, &nest.nest);
  if (rc != ERR_OK) {
    // The nodes made so far share the copies: they go without them.
    TraceNestFree(&nest.nest);
    return ErrorFail(rc, kSrc);
  }
  // The nest owns the copies from here: the list's nodes go without them.
  TraceListNode_t* n = closed.list;
  do {
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != closed.list);
  TraceFreeList(&closed.list);

  rc = TraceNestBuild(&nest.nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (nest.nest == nullptr || nest.nest->boundary == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  rc = TraceNestOrient(nest.nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Taken out of the nest before the nest is freed, which would otherwise free the outline with
  // it.
  TraceOwner outline(nest.nest->boundary);
  nest.nest->boundary = nullptr;
  // Back to world coordinates first, then into the caller's frame, which is given relative to the
  // world.
  TraceTransform(1, &local, outline.trace);
  if (frame != nullptr) TraceTransform(0, frame, outline.trace);
  *out = outline.Release();
  return ERR_OK;
}

// The first vertex of the first trace stands for the whole list. A start at z 12 with height 5
// gives top 12 and bottom 7.
ErrorKind CMachSilhouetteFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (traces == nullptr || traces->trace == nullptr || RingCount(traces->trace) == 0) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  Vec3_t start = TraceVertexPos(TraceFirstVertex(traces->trace));
  if (frame != nullptr) {
    const Vec3_t world = start;
    FrameToLocal(&world, frame, &start);
  }
  *top = start.z;
  *bottom = start.z - height;
  return ERR_OK;
}

ErrorKind CMachSilhouetteFeature::BuildCurves(double) {
  TraceFreeList(&curves);
  if (!std::isfinite(height)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* top = nullptr;
  ErrorKind rc = GetOutline(nullptr, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // For axis (0,0,1) and height 5 the move is (0,0,-5).
  const Vec3_t down{-height * axis.x, -height * axis.y, -height * axis.z};
  rc = FeatureAppendOutlineAndMoved(top, down, &curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

Mesh_t* CMachSilhouetteFeature::GetBodyMesh(double tolerance) {
  if (bodyMesh != nullptr) return bodyMesh;
  if (!std::isfinite(height)) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  TraceOwner outline;
  ErrorKind rc = GetOutline(nullptr, &outline.trace);
  if (rc == ERR_OK) rc = TraceRemoveVertices(tolerance, nullptr, nullptr, outline.trace);
  TraceOwner polyline;
  if (rc == ERR_OK) {
    const Vec3_t down{-height * axis.x, -height * axis.y, -height * axis.z};
    // The outline goes down before the sweep, so that sweeping up by the height ends at the level
    // where the traces lie.
    TraceTranslate(outline.trace, &down);
    rc = TraceToPolyline(tolerance, outline.trace, &polyline.trace);
  }
  Mesh_t* built = nullptr;
  if (rc == ERR_OK) rc = MeshCreateExtrusion(polyline.trace, &axis, height, &built);
  // The steps above run only while rc is ERR_OK, so the first failure arrives here; nothing is
  // cached and a later call builds afresh.
  if (rc != ERR_OK) {
    MeshFree(&built);
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  bodyMesh = built;
  bodyMeshTolerance = tolerance;
  return bodyMesh;
}

ErrorKind CMachSilhouetteFeature::Write(FILE* stream) {
  // The has-traces flag and the list writer test the same pointer, so the flag matches what
  // follows it in the record.
  const ErrorKind rc = feature_records::SweptRecordWrite(
      this, stream, traces != nullptr, {height, axis},
      [&] { return TraceArchiveWriteList(kTraceVersion, stream, traces); }, kSrc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind CMachSilhouetteFeature::Read(FILE* stream) {
  // Height and axis are taken over only after the whole record has been read. The old traces are
  // freed earlier, as soon as the new list is complete.
  feature_records::SweepTail tail{height, axis};
  const ErrorKind rc = feature_records::SweptRecordRead(
      this, stream, &tail,
      [&]() -> ErrorKind {
        TraceListNode_t* read = nullptr;
        const ErrorKind listRc = TraceArchiveReadList(kTraceVersion, stream, &read);
        if (listRc != ERR_OK) return ErrorFail(listRc, kSrc);
        TraceFreeList(&traces);
        traces = read;
        return ERR_OK;
      },
      kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  height = tail.height;
  axis = tail.axis;
  return ERR_OK;
}
