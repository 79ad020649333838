// Geometry group records: writers and readers of the wide and narrow forms.
#include "surface/GeomArchive.h"

#include <cstring>

#include "base/mopid.h"
#include "base/record.h"
#include "base/ring.h"
#include "base/stream.h"
#include "base/UStr.h"
#include "mesh/MeshArchive.h"
#include "mesh/mesh.h"

namespace {

// Writes and reads geometry groups on an archive stream: a mesh count, a header with name, metric
// and source kind, then the mesh records. The writers put the count themselves and share
// WriteHeaderFields and WriteMeshes; the readers run through ReadGroup and differ in the name
// form, the mesh reader and the treatment of a count of 0. The version becomes one function
// pointer per call, so a group has a single mesh format. Nothing in the stream names that format,
// so the reader must be told the version.
const char kSrc[] = "src/GeomArchive";

constexpr double kVersionFaceSetDouble = 4;
constexpr double kVersionFaceSetFloat = 3;
// Matched with ==, so the caller must pass the double nearest to 2.54; a value that went through a
// float differs from it and falls to the face set branch.
constexpr double kVersionWingedFloat = 2.54;
constexpr double kVersionWinged = 2.5;

using MeshWriter = ErrorKind (*)(FILE*, const Mesh_t*);
using MeshReader = ErrorKind (*)(FILE*, Mesh_t**);

MeshWriter WriterFor(double version) {
  if (version >= kVersionFaceSetDouble) return MeshArchiveWriteFaceSetV4;
  if (version >= kVersionFaceSetFloat) return MeshArchiveWriteFaceSetV3;
  if (version == kVersionWingedFloat) return MeshArchiveWriteWingedFloat;
  if (version == kVersionWinged) return MeshArchiveWriteWinged;
  // Older versions had no mesh record of their own; the face set of version
  // 3 keeps the count honest.
  return MeshArchiveWriteFaceSetV3;
}

MeshReader ReaderFor(double version) {
  if (version >= kVersionFaceSetDouble) return MeshArchiveReadFaceSetV4;
  if (version >= kVersionFaceSetFloat) return MeshArchiveReadFaceSetV3;
  if (version == kVersionWingedFloat) return MeshArchiveReadWingedFloat;
  if (version == kVersionWinged) return MeshArchiveReadWingedNarrow;
  return MeshArchiveReadFaceSetV3;
}

// Unlike in ReaderFor, everything at or below 2.5 is winged here, so 2.0 gives the winged reader
// and not a face set. The last line serves versions between 2.5 and 3 other than 2.54, such as
// 2.6.
MeshReader NarrowReaderFor(double version) {
  if (version >= kVersionFaceSetFloat) return MeshArchiveReadFaceSetNarrow;
  if (version == kVersionWingedFloat) return MeshArchiveReadWingedFloat;
  if (version <= kVersionWinged) return MeshArchiveReadWingedNarrow;
  return MeshArchiveReadFaceSetNarrow;
}

ErrorKind Passed(ErrorKind rc) { return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc); }

// Walks the circular ring from its first node until it comes round again, skips null entries and
// stops at the first failure of f.
template <typename F>
ErrorKind ForEachMesh(const Geom_t* geom, F f) {
  const RingNode_t* first = RingFirstNode(geom->meshes);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  do {
    const Mesh_t* mesh = *static_cast<Mesh_t* const*>(node->payload);
    if (mesh != nullptr) {
      const ErrorKind rc = f(mesh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = RingNodeNext(node);
  } while (node != first);
  return ERR_OK;
}

// The header behind the mesh count: the name, then metric and sourceKind.
// The narrow form (older 8-bit archives) stores the name as bytes.
using G = Geom_t;
constexpr RecordField_t kHeaderFields[] = {
    RECORD_TEXT16(G, name, kGeomArchiveNameUnits),
    RECORD_I32(G, metric),
    RECORD_I32(G, sourceKind),
};
constexpr RecordDesc_t kHeaderDesc = {"Geom_t header", kHeaderFields, 3, sizeof(G)};
static_assert(RecordDescValid(kHeaderDesc));

// The header has one layout in every version.
constexpr double kHeaderVersion = 0.0;

ErrorKind WriteHeaderFields(FILE* stream, const Geom_t* geom) {
  return Passed(RecordWrite(&kHeaderDesc, kHeaderVersion, stream, geom));
}

ErrorKind WriteMeshes(FILE* stream, const Geom_t* geom, MeshWriter write) {
  return Passed(ForEachMesh(geom, [&](const Mesh_t* mesh) { return Passed(write(stream, mesh)); }));
}

enum class NameForm { kWide, kNarrow };

// The header after the count, and a new geometry carrying it.
ErrorKind ReadHeader(FILE* stream, NameForm form, Geom_t** out) {
  // Read into a local record first, so a short header fails before any geometry exists.
  Geom_t header{};
  const int32_t recordForm = form == NameForm::kWide ? RECORD_FORM_WIDE : RECORD_FORM_NARROW;
  ErrorKind rc = RecordRead(&kHeaderDesc, kHeaderVersion, recordForm, stream, &header);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Geom_t* geom = nullptr;
  rc = GeomCreate(header.metric, header.sourceKind, &geom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  UStrCopyBounded(geom->name, sizeof geom->name / sizeof geom->name[0], header.name);
  *out = geom;
  return ERR_OK;
}

// count mesh records appended to the geometry; a record that yields no mesh
// is skipped.
ErrorKind ReadMeshes(FILE* stream, int32_t count, MeshReader read, Geom_t* geom) {
  for (int32_t k = 0; k < count; ++k) {
    Mesh_t* mesh = nullptr;
    ErrorKind rc = read(stream, &mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (mesh == nullptr) continue;
    rc = GeomAddMesh(mesh, geom);
    if (rc != ERR_OK) {
      // A failed append leaves the mesh with this function, so it is freed here; the meshes
      // appended before it go with the geometry that ReadGroup frees.
      MeshFree(&mesh);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// The whole record: count, header, meshes. keepEmpty: a count of 0 still has
// its header and gives an empty geometry.
ErrorKind ReadGroup(FILE* stream, NameForm form, MeshReader read, bool keepEmpty, Geom_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t count = 0;
  if (!StreamGetI32(stream, &count)) return ErrorFail(ERR_READ, kSrc);
  // Success without a geometry: *out is not written, so the caller has to set it beforehand to
  // tell this case apart.
  if (count == 0 && !keepEmpty) return ERR_OK;
  Geom_t* geom = nullptr;
  ErrorKind rc = ReadHeader(stream, form, &geom);
  if (rc == ERR_OK) rc = ReadMeshes(stream, count, read, geom);
  if (rc != ERR_OK) {
    GeomFree(&geom);
    return ErrorFail(rc, kSrc);
  }
  geom->changeStamp = MopNextId();
  *out = geom;
  return ERR_OK;
}

}  // namespace

ErrorKind GeomWriteGroup(double version, FILE* stream, const Geom_t* geom) {
  const int32_t count = GeomMeshCount(geom);
  if (!StreamPutI32(stream, count)) return ErrorFail(ERR_WRITE, kSrc);
  // A null geometry also counts 0 and ends here, before the header would read its fields.
  if (count == 0) return ERR_OK;
  ErrorKind rc = WriteHeaderFields(stream, geom);
  if (rc == ERR_OK) rc = WriteMeshes(stream, geom, WriterFor(version));
  return Passed(rc);
}

ErrorKind GeomWriteGroupWinged(FILE* stream, const Geom_t* geom) {
  if (!StreamPutI32(stream, GeomMeshCount(geom))) return ErrorFail(ERR_WRITE, kSrc);
  // Tests the ring and not the count: a geometry with an empty ring still gets its header.
  if (geom == nullptr || geom->meshes == nullptr) return ERR_OK;
  ErrorKind rc = WriteHeaderFields(stream, geom);
  if (rc == ERR_OK) rc = WriteMeshes(stream, geom, MeshArchiveWriteWinged);
  return Passed(rc);
}

ErrorKind GeomWriteGroupHeader(FILE* stream, const Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, GeomMeshCount(geom))) return ErrorFail(ERR_WRITE, kSrc);
  return Passed(WriteHeaderFields(stream, geom));
}

ErrorKind GeomReadGroup(double version, FILE* stream, Geom_t** out) {
  return Passed(ReadGroup(stream, NameForm::kWide, ReaderFor(version), false, out));
}

ErrorKind GeomReadGroupNarrow(double version, FILE* stream, Geom_t** out) {
  return Passed(ReadGroup(stream, NameForm::kNarrow, NarrowReaderFor(version), false, out));
}

ErrorKind GeomArchiveReadGroupNarrow(FILE* stream, Geom_t** out) {
  return Passed(ReadGroup(stream, NameForm::kNarrow, MeshArchiveReadWingedNarrow, true, out));
}

ErrorKind GeomArchivePatchCount(FILE* stream, int32_t value) {
  const int32_t at = StreamTell(stream);
  if (at < 0 || StreamSeek(stream, 0, SEEK_SET) != 0) return ErrorFail(ERR_WRITE, kSrc);
  const bool written = StreamPutI32(stream, value);
  // The seek back runs even when the write failed, so the caller's position is restored before the
  // error is reported.
  if (StreamSeek(stream, at, SEEK_SET) != 0 || !written) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}
