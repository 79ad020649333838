// Mesh archive records: winged and face-set forms.
#include "mesh/MeshArchive.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/mopid.h"
#include "base/record.h"
#include "base/stream.h"
#include "base/UStr.h"
#include "mesh/MeshFaceSet.h"

namespace {

const char kSrc[] = "src/MeshArchive";

// Characters of the name in the face-set head, and also the bound when the winged reader copies
// the name from the head into the new mesh.
constexpr int32_t kNameUnits = 129;
constexpr size_t kNarrowNameBytes = 129;
// Serves both directions: the size at which the writer hands its gathered bytes on, and the
// largest single piece the reader asks for.
constexpr size_t kChunkBytes = size_t{1} << 20;
constexpr size_t kFirstPieceBytes = size_t{4} << 10;
constexpr double kVersionWinged = 2.5;
// The dispatchers test the two winged versions with ==. 2.5 is exact in binary but 2.54 is not, so
// a version has to arrive as this very double to match; one that went through a float would miss
// it.
constexpr double kVersionWingedFloat = 2.54;
constexpr double kVersionFaceSetFloat = 3;
constexpr double kVersionFaceSetDouble = 4;
constexpr int32_t kIndexGrowStep = 100;

// ---- Record heads -----------------------------------------------------------
// The heads of the mesh records; the element arrays behind them are written
// and read in large blocks (below), as a million-triangle part needs.

// Winged forms: the 8-bit name, the metric flag and the element counts.
constexpr RecordField_t kWingedHeadFields[] = {
    RECORD_TEXT8(Mesh_t, name, static_cast<int32_t>(kNarrowNameBytes)),
    RECORD_I32(Mesh_t, metric),
    RECORD_I32(Mesh_t, vertexCount),
    RECORD_I32(Mesh_t, edgeCount),
    RECORD_I32(Mesh_t, triangleCount),
};
constexpr RecordDesc_t kWingedHeadDesc = {"Mesh_t winged", kWingedHeadFields, 5, sizeof(Mesh_t)};
static_assert(RecordDescValid(kWingedHeadDesc));

// Face-set forms: the name (UTF-16; bytes in the narrow form) and the
// metric flag, then the counts of vertices and of the triangles written.
constexpr RecordField_t kFaceSetHeadFields[] = {
    RECORD_TEXT16(Mesh_t, name, kNameUnits),
    RECORD_I32(Mesh_t, metric),
};
constexpr RecordDesc_t kFaceSetHeadDesc = {"Mesh_t face set", kFaceSetHeadFields, 2, sizeof(Mesh_t)};
static_assert(RecordDescValid(kFaceSetHeadDesc));
// The writer stores the mesh's whole vertex count here but only the number of triangles it really
// wrote, so the triangle count can be lower than that of the mesh.
struct FaceSetCounts {
  int32_t vertices, triangles;
};
constexpr RecordField_t kFaceSetCountFields[] = {RECORD_I32(FaceSetCounts, vertices),
                                                 RECORD_I32(FaceSetCounts, triangles)};
constexpr RecordDesc_t kFaceSetCountsDesc = {"face set counts", kFaceSetCountFields, 2, sizeof(FaceSetCounts)};
static_assert(RecordDescValid(kFaceSetCountsDesc));

// The heads have one layout in every version.
constexpr double kHeadLayout = 0.0;

// ---- Writing ----------------------------------------------------------------

// Fields gathered in memory and handed to the stream in large pieces; a
// short write of any piece is ERR_WRITE.
class Writer {
 public:
  // The stream is borrowed and no destructor flushes, so the last bytes reach it only if the user
  // of the writer ends with Flush.
  explicit Writer(FILE* f) : file_(f) {}
  // Stores the bytes of T as they lie in memory, so T fixes the width in the record. Callers name
  // it, as in Put<int32_t>, so that a field of another integer type cannot change the layout.
  template <typename T>
  void Put(T v) {
    PutBytes(&v, sizeof v);
  }
  void PutBytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
    // The result is not needed here: a failure stays in ok_ and comes out of the next Flush the
    // caller checks.
    if (buf_.size() >= kChunkBytes) Flush();
  }
  // The float form takes 4 bytes instead of 8 and rounds: 0.1 is read back as about 0.1000000015.
  void PutCoord(double v, bool asFloat) {
    if (asFloat) {
      Put(static_cast<float>(v));
    } else {
      Put(v);
    }
  }
  bool Flush() {
    // After one failed piece ok_ stays false and later pieces are not written. The buffer is still
    // emptied, so a long mesh does not pile up in memory behind a failed stream.
    if (!buf_.empty() && ok_) ok_ = StreamWrite(buf_.data(), 1, buf_.size(), file_) == buf_.size();
    buf_.clear();
    return ok_;
  }
  FILE* file() const { return file_; }

 private:
  FILE* file_;
  std::vector<uint8_t> buf_;
  bool ok_ = true;
};

// Turns a pointer into its index in the array at base, from the distance in bytes: 120 bytes in,
// with elements of 40, gives 3. The pointer must belong to that array. Null becomes -1, which the
// index lookups in ReadWinged turn back into null.
int32_t IndexOf(const void* p, const void* base, size_t size) {
  if (p == nullptr) return -1;
  return static_cast<int32_t>((static_cast<const uint8_t*>(p) - static_cast<const uint8_t*>(base)) /
                              static_cast<ptrdiff_t>(size));
}

// The head goes straight to the stream, so it must be written before the Writer hands over
// anything. After it come vertices, the total of the list lengths, the lists, edges and triangles,
// the order in which ReadWinged takes its blocks.
ErrorKind WriteWinged(FILE* stream, const Mesh_t* mesh, bool asFloat) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RecordWrite(&kWingedHeadDesc, kHeadLayout, stream, mesh) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  Writer w(stream);
  int64_t refTotal = 0;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const MeshVertex_t& v = mesh->vertices[i];
    w.PutCoord(v.x, asFloat);
    w.PutCoord(v.y, asFloat);
    w.PutCoord(v.z, asFloat);
    w.Put<int32_t>(v.edgeListCount);
    w.Put<int32_t>(v.flags);
    refTotal += v.edgeListCount;
  }
  // Stands ahead of the lists so that the reader knows the size of their block before it reads it;
  // the reader also refuses a record whose vertex counts do not add up to it.
  w.Put<int32_t>(static_cast<int32_t>(refTotal));
  // The lists follow in a second pass, which keeps every vertex record the same size: 32 bytes
  // with double coordinates, 20 with floats.
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const MeshVertex_t& v = mesh->vertices[i];
    for (int32_t k = 0; k < v.edgeListCount; ++k) w.Put<int32_t>(IndexOf(v.edgeList[k], mesh->edges, sizeof(MeshEdge_t)));
  }
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    const MeshEdge_t& e = mesh->edges[i];
    w.Put<int32_t>(IndexOf(e.end0, mesh->vertices, sizeof(MeshVertex_t)));
    w.Put<int32_t>(IndexOf(e.end1, mesh->vertices, sizeof(MeshVertex_t)));
    // An edge that has its only triangle in t1 is written as if it were in t0, because the reader
    // takes a count of 1 to mean the first slot. With t0 null and t1 at triangle 7 the record
    // holds 1, 7, -1, and the mesh read back has the triangle in t0.
    const MeshTriangle_t* first = e.t0 != nullptr ? e.t0 : e.t1;
    const MeshTriangle_t* second = e.t0 != nullptr ? e.t1 : nullptr;
    w.Put<int32_t>((first != nullptr ? 1 : 0) + (second != nullptr ? 1 : 0));
    w.Put<int32_t>(IndexOf(first, mesh->triangles, sizeof(MeshTriangle_t)));
    w.Put<int32_t>(IndexOf(second, mesh->triangles, sizeof(MeshTriangle_t)));
    w.Put<int32_t>(e.flags);
  }
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t& t = mesh->triangles[i];
    w.Put<int32_t>(IndexOf(t.e0, mesh->edges, sizeof(MeshEdge_t)));
    w.Put<int32_t>(IndexOf(t.e1, mesh->edges, sizeof(MeshEdge_t)));
    w.Put<int32_t>(IndexOf(t.e2, mesh->edges, sizeof(MeshEdge_t)));
    // Normals stay doubles in the float form too, so a triangle takes 40 bytes in both.
    w.Put<double>(t.normal.x);
    w.Put<double>(t.normal.y);
    w.Put<double>(t.normal.z);
    w.Put<int32_t>(t.flags);
  }
  return w.Flush() ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

// Stores only coordinates and three vertex indices per triangle; edges, normals and flags are left
// out, and ReadFaceSet has the mesh built anew. The stream must allow seeking, since the counts
// are filled in afterwards.
ErrorKind WriteFaceSet(FILE* stream, const Mesh_t* mesh, bool asFloat) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RecordWrite(&kFaceSetHeadDesc, kHeadLayout, stream, mesh) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  // Taken before the counts are written, as the place to come back to.
  const int32_t countsAt = StreamTell(stream);
  if (countsAt < 0) return ErrorFail(ERR_WRITE, kSrc);
  // The counts are written again once the triangles written are known.
  FaceSetCounts counts{0, 0};
  if (RecordWrite(&kFaceSetCountsDesc, kHeadLayout, stream, &counts) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  Writer w(stream);
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const MeshVertex_t& v = mesh->vertices[i];
    w.PutCoord(v.x, asFloat);
    w.PutCoord(v.y, asFloat);
    w.PutCoord(v.z, asFloat);
  }
  int32_t written = 0;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    // Hidden triangles are dropped, while the vertices were all written, so the indices of the
    // remaining triangles still hold. Of 10 triangles with 2 hidden, 8 are written and counted.
    if (t->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* c[3];
    const ErrorKind rc = MeshTriangleVertices(t, c);
    if (rc != ERR_OK) {
      // The counts on the stream are still 0 and 0 when a triangle's vertices cannot be found; the
      // error code tells the caller that the record is incomplete.
      w.Flush();
      return ErrorFail(rc, kSrc);
    }
    for (MeshVertex_t* v : c) w.Put<int32_t>(IndexOf(v, mesh->vertices, sizeof(MeshVertex_t)));
    ++written;
  }
  // Must come before the position is taken and the counts are rewritten: both work on the stream
  // itself, and bytes still gathered would otherwise land behind the wrong place.
  if (!w.Flush()) return ErrorFail(ERR_WRITE, kSrc);
  const int32_t endAt = StreamTell(stream);
  // Overwrites the zeros with a record of the same size, then returns to the end so that whatever
  // the caller writes next follows the triangles.
  counts = FaceSetCounts{mesh->vertexCount, written};
  if (endAt < 0 || StreamSeek(stream, countsAt, SEEK_SET) != 0 ||
      RecordWrite(&kFaceSetCountsDesc, kHeadLayout, stream, &counts) != ERR_OK ||
      StreamSeek(stream, endAt, SEEK_SET) != 0) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

// ---- Reading ----------------------------------------------------------------

class Reader {
 public:
  explicit Reader(FILE* f) : file_(f) {}
  // Zero bytes succeed without touching the stream; a short read counts as failure.
  bool Bytes(void* p, size_t n) { return n == 0 || StreamRead(p, 1, n, file_) == n; }
  template <typename T>
  bool Get(T* v) {
    return Bytes(v, sizeof *v);
  }
  // count elements of size bytes, read in pieces so that what is allocated
  // never runs far ahead of what the stream really holds: the first piece is
  // small, each next one as large as what was read before it, up to
  // kChunkBytes. A count the stream does not hold (a damaged record) then
  // costs about what the stream holds, not a whole piece of zeros.
  bool Block(int64_t count, size_t size, std::vector<uint8_t>* out) {
    out->clear();
    if (count < 0) return false;
    // Multiplied in 64 bits: the largest int32 count of 40-byte triangles is about 86 GB, far
    // beyond 32 bits.
    const uint64_t total = static_cast<uint64_t>(count) * size;
    while (out->size() < total) {
      // For 100000 bytes the pieces are 4096, 4096, 8192, 16384, 32768 and the remaining 34464.
      const size_t next = std::clamp(out->size(), kFirstPieceBytes, kChunkBytes);
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(next, total - out->size()));
      const size_t at = out->size();
      out->resize(at + piece);
      // On failure the vector keeps the part read so far, so callers must not use it.
      if (!Bytes(out->data() + at, piece)) return false;
    }
    return true;
  }

 private:
  FILE* file_;
};

// Copies instead of casting the pointer, because fields in the packed records need not be aligned:
// a triangle's first normal component is a double at offset 12. The whole value must lie inside b.
template <typename T>
T At(const std::vector<uint8_t>& b, size_t offset) {
  T v;
  memcpy(&v, b.data() + offset, sizeof v);
  return v;
}

double Coord(const std::vector<uint8_t>& b, size_t offset, bool asFloat) {
  return asFloat ? static_cast<double>(At<float>(b, offset)) : At<double>(b, offset);
}

bool Finite3(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Frees a half-built mesh on the failure exits of ReadWinged; success sets the pointer to null to
// hand the mesh over.
struct MeshOwner {
  Mesh_t* mesh = nullptr;
  ~MeshOwner() {
    if (mesh != nullptr) MeshFree(&mesh);
  }
};

// Reads every block before allocating the mesh, so the arrays are sized only from counts the
// stream has really backed with data. Indices are then turned into pointers, which needs all three
// arrays in place first. *out is set only on success.
ErrorKind ReadWinged(FILE* stream, bool asFloat, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reader r(stream);
  Mesh_t head{};
  if (RecordRead(&kWingedHeadDesc, kHeadLayout, RECORD_FORM_WIDE, stream, &head) != ERR_OK) {
    return ErrorFail(ERR_READ, kSrc);
  }
  const int32_t nv = head.vertexCount, ne = head.edgeCount, nt = head.triangleCount;
  if (nv < 0 || ne < 0 || nt < 0) return ErrorFail(ERR_READ, kSrc);
  // A winged mesh with no vertices, edges or triangles is refused with its own code, apart from
  // the damaged record above.
  if (nv == 0 || ne == 0 || nt == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const size_t coord = asFloat ? sizeof(float) : sizeof(double);
  const size_t vsize = 3 * coord + 2 * sizeof(int32_t);
  std::vector<uint8_t> vb, lb, eb, tb;
  int32_t refTotal = 0;
  // The order of the tests is the order of the record: the total is read between the vertex block
  // and the lists, whose size depends on it.
  if (!r.Block(nv, vsize, &vb) || !r.Get(&refTotal) || refTotal < 0 ||
      !r.Block(refTotal, sizeof(int32_t), &lb) || !r.Block(ne, 6 * sizeof(int32_t), &eb) ||
      !r.Block(nt, 4 * sizeof(int32_t) + 3 * sizeof(double), &tb)) {
    return ErrorFail(ERR_READ, kSrc);
  }

  MeshOwner own;
  own.mesh = static_cast<Mesh_t*>(calloc(1, sizeof(Mesh_t)));
  if (own.mesh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  Mesh_t* m = own.mesh;
  UStrCopyBounded(m->name, kNameUnits, head.name);
  m->metric = head.metric;
  m->vertices = static_cast<MeshVertex_t*>(calloc(static_cast<size_t>(nv), sizeof(MeshVertex_t)));
  m->edges = static_cast<MeshEdge_t*>(calloc(static_cast<size_t>(ne), sizeof(MeshEdge_t)));
  m->triangles = static_cast<MeshTriangle_t*>(calloc(static_cast<size_t>(nt), sizeof(MeshTriangle_t)));
  // At least one slot is asked for, since calloc may return null for zero bytes and the check
  // below would take that for lack of memory.
  m->edgeRefs = static_cast<MeshEdge_t**>(calloc(refTotal > 0 ? static_cast<size_t>(refTotal) : 1, sizeof(MeshEdge_t*)));
  if (m->vertices == nullptr || m->edges == nullptr || m->triangles == nullptr || m->edgeRefs == nullptr) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  m->vertexCount = m->vertexCapacity = nv;
  m->edgeCount = m->edgeCapacity = ne;
  m->triangleCount = m->triangleCapacity = nt;
  m->edgeRefCapacity = refTotal;
  m->edgeRefsPerVertex = -1;

  Box_t box;
  BoxInitEmpty(&box);
  int64_t listed = 0;
  for (int32_t i = 0; i < nv; ++i) {
    MeshVertex_t& v = m->vertices[i];
    const size_t at = static_cast<size_t>(i) * vsize;
    v.x = Coord(vb, at, asFloat);
    v.y = Coord(vb, at + coord, asFloat);
    v.z = Coord(vb, at + 2 * coord, asFloat);
    v.edgeListCount = At<int32_t>(vb, at + 3 * coord);
    // The lists set below are slices of the mesh's one edgeRefs block, so the writer's own-list
    // flag must not be carried over.
    v.flags = At<int32_t>(vb, at + 3 * coord + 4) & ~MESH_F_OWNLIST;
    if (!Finite3(v.x, v.y, v.z) || v.edgeListCount < 0) return ErrorFail(ERR_READ, kSrc);
    listed += v.edgeListCount;
    // Hidden vertices are loaded but do not widen the box.
    if (!(v.flags & MESH_F_HIDDEN)) {
      const Vec3_t p = MeshVertexPoint(&v);
      BoxAddPoint(&p, &box);
    }
  }
  // Ensures that the walk below uses up exactly the indices read and never runs past edgeRefs. The
  // sum is kept in 64 bits so that large counts cannot wrap round to a matching total.
  if (listed != refTotal) return ErrorFail(ERR_READ, kSrc);

  int32_t slot = 0;
  size_t li = 0;
  for (int32_t i = 0; i < nv; ++i) {
    MeshVertex_t& v = m->vertices[i];
    v.edgeList = m->edgeRefs + slot;
    const int32_t stored = v.edgeListCount;
    v.edgeListCount = 0;
    for (int32_t k = 0; k < stored; ++k, li += sizeof(int32_t)) {
      const int32_t e = At<int32_t>(lb, li);
      // An index outside the edges is left out and the list closes up. With 12 edges, a stored
      // list of 5, -1, 9 becomes two entries; li still moves on by three indices, but slot only by
      // two.
      if (e >= 0 && e < ne) v.edgeList[v.edgeListCount++] = &m->edges[e];
    }
    slot += v.edgeListCount;
  }
  m->edgeRefCount = slot;

  // The reverse of IndexOf: -1, or any other index outside the array, gives null, and each caller
  // decides whether that is an error.
  auto vertexAt = [&](int32_t k) { return k >= 0 && k < nv ? &m->vertices[k] : nullptr; };
  auto triangleAt = [&](int32_t k) { return k >= 0 && k < nt ? &m->triangles[k] : nullptr; };
  auto edgeAt = [&](int32_t k) { return k >= 0 && k < ne ? &m->edges[k] : nullptr; };
  for (int32_t i = 0; i < ne; ++i) {
    MeshEdge_t& e = m->edges[i];
    // An edge takes 24 bytes: ends at 0 and 4, triangle count at 8, triangles at 12 and 16, flags
    // at 20. A triangle slot beyond the count is not looked at and stays null from calloc.
    const size_t at = static_cast<size_t>(i) * 6 * sizeof(int32_t);
    const int32_t n = At<int32_t>(eb, at + 8);
    e.end0 = vertexAt(At<int32_t>(eb, at));
    e.end1 = vertexAt(At<int32_t>(eb, at + 4));
    if (e.end0 == nullptr || e.end1 == nullptr || n < 0 || n > 2) return ErrorFail(ERR_READ, kSrc);
    if (n >= 1 && (e.t0 = triangleAt(At<int32_t>(eb, at + 12))) == nullptr) return ErrorFail(ERR_READ, kSrc);
    if (n >= 2 && (e.t1 = triangleAt(At<int32_t>(eb, at + 16))) == nullptr) return ErrorFail(ERR_READ, kSrc);
    e.flags = At<int32_t>(eb, at + 20);
  }
  const size_t tsize = 4 * sizeof(int32_t) + 3 * sizeof(double);
  for (int32_t i = 0; i < nt; ++i) {
    MeshTriangle_t& t = m->triangles[i];
    // Edge indices at 0, 4 and 8, the normal at 12, 20 and 28, flags at 36. All three edges are
    // required, unlike the triangles of an edge.
    const size_t at = static_cast<size_t>(i) * tsize;
    t.e0 = edgeAt(At<int32_t>(tb, at));
    t.e1 = edgeAt(At<int32_t>(tb, at + 4));
    t.e2 = edgeAt(At<int32_t>(tb, at + 8));
    t.normal = Vec3_t{At<double>(tb, at + 12), At<double>(tb, at + 20), At<double>(tb, at + 28)};
    t.flags = At<int32_t>(tb, at + 36);
    if (t.e0 == nullptr || t.e1 == nullptr || t.e2 == nullptr || !Finite3(t.normal.x, t.normal.y, t.normal.z)) {
      return ErrorFail(ERR_READ, kSrc);
    }
  }
  // Neither box nor stamp is in the record: the box comes from the vertices just read and the
  // stamp is a new one.
  m->box = box;
  m->stamp = MopNextId();
  *out = m;
  own.mesh = nullptr;
  return ERR_OK;
}

// Concerns the name in the head only; the counts are read in the wide form either way, and the
// coordinate width is chosen separately.
enum class NameForm { kWide, kNarrow };

// Checks coordinates and indices itself, then leaves the mesh to MeshFaceSetBuildMesh and
// MeshBuildTopology. Success can come with a null mesh, when the record has no triangles.
ErrorKind ReadFaceSet(FILE* stream, NameForm form, bool asFloat, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reader r(stream);
  Mesh_t head{};
  FaceSetCounts counts{};
  const int32_t headForm = form == NameForm::kWide ? RECORD_FORM_WIDE : RECORD_FORM_NARROW;
  if (RecordRead(&kFaceSetHeadDesc, kHeadLayout, headForm, stream, &head) != ERR_OK ||
      RecordRead(&kFaceSetCountsDesc, kHeadLayout, RECORD_FORM_WIDE, stream, &counts) != ERR_OK) {
    return ErrorFail(ERR_READ, kSrc);
  }
  const char16_t* name = head.name;
  const int32_t metric = head.metric, nv = counts.vertices, nt = counts.triangles;
  if (nv < 0 || nt < 0) return ErrorFail(ERR_READ, kSrc);
  const size_t coord = asFloat ? sizeof(float) : sizeof(double);
  std::vector<uint8_t> vb, tb;
  if (!r.Block(nv, 3 * coord, &vb)) return ErrorFail(ERR_READ, kSrc);
  MeshVertex_t* vertices = nullptr;
  if (nv > 0) {
    vertices = static_cast<MeshVertex_t*>(calloc(static_cast<size_t>(nv), sizeof(MeshVertex_t)));
    if (vertices == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    for (int32_t i = 0; i < nv; ++i) {
      const size_t at = static_cast<size_t>(i) * 3 * coord;
      MeshVertex_t& v = vertices[i];
      v.x = Coord(vb, at, asFloat);
      v.y = Coord(vb, at + coord, asFloat);
      v.z = Coord(vb, at + 2 * coord, asFloat);
      if (!Finite3(v.x, v.y, v.z)) {
        free(vertices);
        return ErrorFail(ERR_READ, kSrc);
      }
    }
  }
  // Assigning an empty vector gives the memory back, which clear() would not do, before the
  // triangle block is read.
  vb = std::vector<uint8_t>();
  // A mesh whose triangles were all hidden is stored this way. The vertices have been read by now,
  // so the stream stands at the end of the record; callers must test *out as well as the code.
  if (nt == 0) {
    free(vertices);
    *out = nullptr;
    return ERR_OK;
  }
  // Keeps 3 * nt within int32 for the array below: the largest count let through is 715827882,
  // giving 2147483646 indices.
  if (nt > INT32_MAX / 3 || !r.Block(nt, 3 * sizeof(int32_t), &tb)) {
    free(vertices);
    return ErrorFail(ERR_READ, kSrc);
  }
  // With no vertices no index could pass, so the check is skipped and the build gives its own
  // error.
  if (nv > 0) {
    for (int64_t k = 0; k < 3 * static_cast<int64_t>(nt); ++k) {
      const int32_t i = At<int32_t>(tb, static_cast<size_t>(k) * sizeof(int32_t));
      if (i < 0 || i >= nv) {
        free(vertices);
        return ErrorFail(ERR_READ, kSrc);
      }
    }
  }
  Array_t* indices = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(int32_t), 3 * nt, kIndexGrowStep, &indices);
  for (int64_t k = 0; rc == ERR_OK && k < 3 * static_cast<int64_t>(nt); ++k) {
    const int32_t i = At<int32_t>(tb, static_cast<size_t>(k) * sizeof(int32_t));
    rc = ArrayAdd(&i, indices);
  }
  tb = std::vector<uint8_t>();
  Mesh_t* mesh = nullptr;
  if (rc == ERR_OK) {
    // With no vertices the build itself refuses the set (ERR_BAD_ARG).
    rc = MeshFaceSetBuildMesh(name, indices, nv, &vertices, &mesh);
  }
  ArrayFree(indices);
  free(vertices);  // null once the build took it over
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The build is not given the unit flag, so it is set here afterwards.
  mesh->metric = metric;
  // With this environment variable set, the mesh is returned without the topology step, and so
  // without the failures that step can report.
  if (UStrGetEnv(kMeshNoDataCheckOnLoad) == nullptr) {
    rc = MeshBuildTopology(mesh);
    if (rc != ERR_OK) {
      MeshFree(&mesh);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = mesh;
  return ERR_OK;
}

// Hands a failure to ErrorFail once more under this file's name as it leaves each public function;
// ERR_OK passes without a call.
ErrorKind Passed(ErrorKind rc) { return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc); }

}  // namespace

ErrorKind MeshArchiveWriteWinged(FILE* stream, const Mesh_t* mesh) { return Passed(WriteWinged(stream, mesh, false)); }
ErrorKind MeshArchiveWriteWingedFloat(FILE* stream, const Mesh_t* mesh) {
  return Passed(WriteWinged(stream, mesh, true));
}
ErrorKind MeshArchiveWriteFaceSetV3(FILE* stream, const Mesh_t* mesh) {
  return Passed(WriteFaceSet(stream, mesh, true));
}
ErrorKind MeshArchiveWriteFaceSetV4(FILE* stream, const Mesh_t* mesh) {
  return Passed(WriteFaceSet(stream, mesh, false));
}
// Narrow refers to the 8-bit name: the coordinates of this form are doubles.
ErrorKind MeshArchiveReadWingedNarrow(FILE* stream, Mesh_t** out) { return Passed(ReadWinged(stream, false, out)); }
ErrorKind MeshArchiveReadWingedFloat(FILE* stream, Mesh_t** out) { return Passed(ReadWinged(stream, true, out)); }
ErrorKind MeshArchiveReadFaceSetV3(FILE* stream, Mesh_t** out) {
  return Passed(ReadFaceSet(stream, NameForm::kWide, true, out));
}
ErrorKind MeshArchiveReadFaceSetV4(FILE* stream, Mesh_t** out) {
  return Passed(ReadFaceSet(stream, NameForm::kWide, false, out));
}
ErrorKind MeshArchiveReadFaceSetNarrow(FILE* stream, Mesh_t** out) {
  return Passed(ReadFaceSet(stream, NameForm::kNarrow, true, out));
}

// The face-set forms take a range of versions, the winged ones a single value each: 3.5 writes
// float face sets, 4 and above double ones. Any other version below 3, such as 2.6, writes nothing
// and returns ERR_OK.
ErrorKind MeshArchiveWrite(FILE* stream, const Mesh_t* mesh, double version) {
  if (version >= kVersionFaceSetDouble) return Passed(MeshArchiveWriteFaceSetV4(stream, mesh));
  if (version >= kVersionFaceSetFloat) return Passed(MeshArchiveWriteFaceSetV3(stream, mesh));
  if (version == kVersionWingedFloat) return Passed(MeshArchiveWriteWingedFloat(stream, mesh));
  if (version == kVersionWinged) return Passed(MeshArchiveWriteWinged(stream, mesh));
  return ERR_OK;
}

// The mesh record does not hold its version, so the caller must pass what it knows from elsewhere.
// In a wide group hasVersion is not looked at and only the version picks double or float
// coordinates. Otherwise no version, or one up to 2.5, means winged doubles, 2.54 winged floats,
// and the rest, such as 2.8 or 3, the face set with a byte name.
ErrorKind MeshArchiveRead(FILE* stream, int32_t wideGroup, int32_t hasVersion, double version, Mesh_t** out) {
  if (wideGroup) {
    return Passed(version >= kVersionFaceSetDouble ? MeshArchiveReadFaceSetV4(stream, out)
                                                   : MeshArchiveReadFaceSetV3(stream, out));
  }
  if (!hasVersion || version <= kVersionWinged) return Passed(MeshArchiveReadWingedNarrow(stream, out));
  if (version == kVersionWingedFloat) return Passed(MeshArchiveReadWingedFloat(stream, out));
  return Passed(MeshArchiveReadFaceSetNarrow(stream, out));
}
