/*
 * Writes the 3D boundary of a feature to an archive stream and rebuilds it from there. The
 * boundary puts out a head with version and count, then a type word ahead of each part, and the
 * part writes its own record. Both part classes share one four-word record through WritePart and
 * ReadPart and differ only in the meaning of its last word; a mesh part may add its mesh after it.
 * Reading follows the same order and uses the type word to choose the class to create. Failures
 * pass up through ErrorFail at each level.
 */
#include "features/MachFeature3DBoundary.h"

#include <cstddef>
#include <memory>
#include <new>

#include "base/record.h"
#include "base/stream.h"
#include "mesh/MeshArchive.h"

namespace {

constexpr const char* kSrc = "src/MachFeature3DBoundary";

constexpr int32_t kBoundaryVersion = 1;
constexpr int32_t kPartVersion = 1;

// The version and the part count of the boundary.
struct BoundaryHead {
  int32_t version;
  int32_t count;
};
constexpr RecordField_t kBoundaryFields[] = {
    RECORD_I32(BoundaryHead, version),
    RECORD_I32(BoundaryHead, count),
};
constexpr RecordDesc_t kBoundaryDesc = {"CMachFeature3DBoundary", kBoundaryFields, 2, sizeof(BoundaryHead)};
static_assert(RecordDescValid(kBoundaryDesc));

// Every part's record: the subclass and part versions, the kind, and the
// class's own word (the face index, or the has-mesh flag).
struct PartRecord {
  int32_t subclassVersion;
  int32_t version;
  int32_t kind;
  int32_t own;
};
constexpr RecordField_t kPartFields[] = {
    RECORD_I32(PartRecord, subclassVersion),
    RECORD_I32(PartRecord, version),
    RECORD_I32(PartRecord, kind),
    RECORD_I32(PartRecord, own),
};
constexpr RecordDesc_t kPartDesc = {"CMachFeature3DBoundaryPart", kPartFields, 4, sizeof(PartRecord)};
static_assert(RecordDescValid(kPartDesc));

// One layout each; the version words are fields of it.
constexpr double kLayout = 0.0;

// A null stream is acceptable while a stream override is set, so the entry points test both before
// giving ERR_BAD_ARG.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

ErrorKind WritePart(FILE* stream, int32_t kind, int32_t own) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const PartRecord record{kPartVersion, kPartVersion, kind, own};
  const ErrorKind rc = RecordWrite(&kPartDesc, kLayout, stream, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ReadPart(FILE* stream, PartRecord* record) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RecordRead(&kPartDesc, kLayout, RECORD_FORM_WIDE, stream, record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The versions are checked once all four words are read, so on a mismatch the stream already
  // stands behind the record.
  if (record->subclassVersion != kPartVersion || record->version != kPartVersion) return ErrorFail(ERR_FAILED, kSrc);
  return ERR_OK;
}

}  // namespace

CMachFeatureMeshBoundaryPart::~CMachFeatureMeshBoundaryPart() { MeshFree(&mesh); }

ErrorKind CMachFeatureMeshBoundaryPart::Write(FILE* stream) {
  // The flag has to agree with what follows: a reader that finds it nonzero goes on to read a
  // mesh.
  ErrorKind rc = WritePart(stream, kind, mesh != nullptr ? 1 : 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (mesh != nullptr) {
    rc = MeshArchiveWriteFaceSetV4(stream, mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMachFeatureMeshBoundaryPart::Read(FILE* stream) {
  PartRecord record{};
  ErrorKind rc = ReadPart(stream, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  kind = record.kind;
  if (record.own != 0) {
    // Read into a local first, so that a failed read leaves the mesh held so far in place; kind
    // has changed by then.
    Mesh_t* read = nullptr;
    rc = MeshArchiveReadFaceSetV4(stream, &read);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    MeshFree(&mesh);
    mesh = read;
  }
  return ERR_OK;
}

// Null stands for both no mesh and a failed copy; only the failure goes through ErrorFail.
Mesh_t* CMachFeatureMeshBoundaryPart::CopyMesh() const {
  if (mesh == nullptr) return nullptr;
  Mesh_t* copy = nullptr;
  const ErrorKind rc = MeshCopy(mesh, &copy);
  if (rc != ERR_OK) {
    MeshFree(&copy);
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  return copy;
}

ErrorKind CMachFeatureFaceBoundaryPart::Write(FILE* stream) {
  const ErrorKind rc = WritePart(stream, kind, faceIndex);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachFeatureFaceBoundaryPart::Read(FILE* stream) {
  PartRecord record{};
  const ErrorKind rc = ReadPart(stream, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The fields are set only after the whole record passed, so a failed read leaves the part
  // unchanged. The index is taken without a range check.
  kind = record.kind;
  faceIndex = record.own;
  return ERR_OK;
}

CMachFeature3DBoundary::~CMachFeature3DBoundary() {
  for (CMachFeature3DBoundaryPart* part : parts) delete part;
  parts.clear();
}

// Nulls are dropped here, which lets Write call each part unchecked. A part may be added only
// once, as the destructor deletes each entry.
void CMachFeature3DBoundary::AddPart(CMachFeature3DBoundaryPart* part) {
  if (part != nullptr) parts.push_back(part);
}

// A boundary with one face part of index 7 and kind 1 gives the words 1, 1 (head), 2 (type), then
// 1, 1, 1, 7.
ErrorKind CMachFeature3DBoundary::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const BoundaryHead head{kBoundaryVersion, static_cast<int32_t>(parts.size())};
  ErrorKind rc = RecordWrite(&kBoundaryDesc, kLayout, stream, &head);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (CMachFeature3DBoundaryPart* part : parts) {
    if (!StreamPutI32(stream, part->GetPartType())) return ErrorFail(ERR_WRITE, kSrc);
    rc = part->Write(stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMachFeature3DBoundary::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoundaryHead head{};
  ErrorKind rc = RecordRead(&kBoundaryDesc, kLayout, RECORD_FORM_WIDE, stream, &head);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (head.version != kBoundaryVersion) return ErrorFail(ERR_FAILED, kSrc);
  // Without this test a negative count would skip the loop and pass for an empty boundary.
  if (head.count < 0) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < head.count; ++i) {
    int32_t type = 0;
    if (!StreamGetI32(stream, &type)) return ErrorFail(ERR_READ, kSrc);
    // Holds the part until it is appended, so each early return below destroys a half-read one;
    // parts appended before it stay.
    std::unique_ptr<CMachFeature3DBoundaryPart> part;
    if (type == MACHFEATURE_3DPART_MESH) {
      part.reset(new (std::nothrow) CMachFeatureMeshBoundaryPart());
    } else if (type == MACHFEATURE_3DPART_FACE) {
      part.reset(new (std::nothrow) CMachFeatureFaceBoundaryPart());
    } else {
      // The type word alone tells which record follows, so an unknown one ends the read.
      return ErrorFail(ERR_READ, kSrc);
    }
    if (part == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    rc = part->Read(stream);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    parts.push_back(part.release());
  }
  return ERR_OK;
}
