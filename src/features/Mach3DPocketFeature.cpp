/*
 * Stores a pocket and meshes its opening. Write and Read go through the same sequence of fields
 * and both branch on the version, so a change to one needs its match in the other. Read puts the
 * version it finds into the object, and Write lays the record out by that value. BuildMesh checks
 * the opening and the axis, then hands a copy to the shared flat-mesh helper.
 */
#include "features/Mach3DPocketFeature.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "base/error.h"
#include "base/record.h"
#include "base/stream.h"
#include "features/internal/FeatureFaceMesh.h"
#include "trace/TraceArchive.h"

namespace {

constexpr const char* kSrc = "src/Mach3DPocketFeature";
constexpr double kTraceVersion = 8.0;

// A plain struct for the stored axis, because offsetof is not guaranteed for a class with virtual
// methods.
struct PocketAxis {
  Vec3_t axis;
};
constexpr RecordField_t kPocketAxisFields[] = {
    RecordF64("axis", offsetof(PocketAxis, axis), sizeof(Vec3_t), 3),
};
constexpr RecordDesc_t kPocketAxisDesc = {"CMach3DPocketFeature", kPocketAxisFields, 1, sizeof(PocketAxis)};
static_assert(RecordDescValid(kPocketAxisDesc));
constexpr double kPocketLayout = 0.0;

// A null stream is accepted while an override is set.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

}  // namespace

CMach3DPocketFeature::CMach3DPocketFeature()
    : axis{0.0, 0.0, 0.0}, boundary(nullptr), widensFace(false), openingTrace(nullptr) {
  classVersion = kMach3DPocketRecordVersion;
}

// A null axis becomes the zero vector, which BuildMesh refuses later.
CMach3DPocketFeature::CMach3DPocketFeature(Trace_t* opening, CMachFeature3DBoundary* boundaryIn, const Vec3_t* axisIn,
                                           bool widens)
    : axis(axisIn != nullptr ? *axisIn : Vec3_t{0.0, 0.0, 0.0}),
      boundary(boundaryIn),
      widensFace(widens),
      openingTrace(opening) {
  classVersion = kMach3DPocketRecordVersion;
}

CMach3DPocketFeature::~CMach3DPocketFeature() {
  delete boundary;
  if (openingTrace != nullptr) RingDestroy(&openingTrace);
}

void CMach3DPocketFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = axis;
}

ErrorKind CMach3DPocketFeature::GetZRange(const CvFrame_t*, double*, double*) {
  return ErrorFail(ERR_FAILED, kSrc);
}

ErrorKind CMach3DPocketFeature::BuildMesh(double tolerance, Mesh_t** mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (openingTrace == nullptr || RingCount(openingTrace) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  // The squared length is enough here: (0,0,2) gives 4 and passes, so unit length is not required.
  // A component such as 1e200 overflows to infinity and is refused, and so is NaN.
  const double len2 = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
  if (!std::isfinite(len2) || len2 <= 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An opening that is not closed bounds no region.
  if (TraceIsClosed(openingTrace) == 0) return ErrorFail(ERR_FAILED, kSrc);
  // The helper takes its trace over even when it fails, so it gets a copy; openingTrace would
  // otherwise be left pointing at freed memory.
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(openingTrace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = FeatureFlatMeshOfTrace(copy, axis, tolerance, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMach3DPocketFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, classVersion)) return ErrorFail(ERR_WRITE, kSrc);
  if (classVersion != 1 && classVersion != 2) return ErrorFail(ERR_FAILED, kSrc);
  ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!StreamPutI32(stream, boundary != nullptr ? 1 : 0)) return ErrorFail(ERR_WRITE, kSrc);
  if (boundary != nullptr) {
    rc = boundary->Write(stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (!StreamPutI32(stream, openingTrace != nullptr ? 1 : 0)) return ErrorFail(ERR_WRITE, kSrc);
  if (openingTrace != nullptr) {
    rc = TraceArchiveWrite(kTraceVersion, stream, openingTrace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const PocketAxis tail{axis};
  rc = RecordWrite(&kPocketAxisDesc, kPocketLayout, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A version 1 record ends with the axis, so widensFace is not stored there.
  if (classVersion == 2 && !StreamPutI32(stream, widensFace ? 1 : 0)) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind CMach3DPocketFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != 1 && version != 2) return ErrorFail(ERR_FAILED, kSrc);
  // Fields are replaced as reading goes on, so a failure further down does not undo this.
  classVersion = version;
  ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, kSrc);
  if (flag == 1) {
    auto* read = new (std::nothrow) CMachFeature3DBoundary();
    if (read == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    rc = read->Read(stream);
    if (rc != ERR_OK) {
      delete read;
      return ErrorFail(rc, kSrc);
    }
    // The old boundary goes after the new one has been read in full, so a failed boundary read
    // keeps it.
    delete boundary;
    boundary = read;
  }
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, kSrc);
  if (flag != 0) {
    Trace_t* read = nullptr;
    rc = TraceArchiveRead(kTraceVersion, stream, &read);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (openingTrace != nullptr) RingDestroy(&openingTrace);
    openingTrace = read;
  }
  PocketAxis tail{};
  rc = RecordRead(&kPocketAxisDesc, kPocketLayout, RECORD_FORM_WIDE, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  axis = tail.axis;
  // Version 1 has no such word, and widensFace keeps the value it had, which is false in a pocket
  // made by the default constructor.
  if (version == 2) {
    int32_t widens = 0;
    if (!StreamGetI32(stream, &widens)) return ErrorFail(ERR_READ, kSrc);
    widensFace = widens != 0;
  }
  return ERR_OK;
}
