// STL import: binary and ASCII readers, the vertex weld, the facet size
// estimate and the kind test.
#include "surface/GeomStlImport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/log.h"
#include "base/mopid.h"
#include "base/tol.h"
#include "base/UStr.h"
#include "base/vec.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/MeshFaceSet.h"
#include "mesh/MeshMeasure.h"
#include "surface/GeomBuild.h"

namespace {

const char kSrc[] = "src/GeomStlImport";

constexpr size_t kBinaryHeaderBytes = 80;
constexpr size_t kBinaryFacetBytes = 50;
constexpr size_t kBinaryVertexAt = 12;  // the normal's three floats come first
constexpr int64_t kFacetsPerRead = 8192;
constexpr int32_t kIndexGrowStep = 100;
// A mesh counts its vertices in int32.
constexpr int64_t kMaxFacets = INT32_MAX / 3;

constexpr size_t kDetectBytes = 512;
constexpr size_t kDetectTextFrom = 160;

// The size estimate's allowance and its smallest plausible value.
constexpr int32_t kFacetTextExtra = 36;
constexpr int32_t kFacetTextMin = 55;
// "vertex 0 0 0" and a separator: no vertex takes fewer bytes of a file.
constexpr int64_t kMinVertexBytes = 13;
constexpr int64_t kFirstBlockVertices = 3 * 64;

static_assert(kStlWeldTol == kTolPoint, "MeshFindOrAddPoint and the bucket weld use the point tolerance");

// ---- The vertex buffer ------------------------------------------------------------

// Three records per facet in file order (x, y, z set, the rest zero), grown
// as vertices arrive; handed to the mesh builder after the weld.
struct VertexBuffer {
  MeshVertex_t* v = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;
  ~VertexBuffer() { free(v); }

  bool Reserve(int64_t need) {
    if (need <= capacity) return true;
    int64_t grown = capacity > 0 ? capacity : need;
    while (grown < need) grown = grown > INT64_MAX / 2 ? need : 2 * grown;
    void* p = realloc(v, static_cast<size_t>(grown) * sizeof(MeshVertex_t));
    if (p == nullptr) return false;
    v = static_cast<MeshVertex_t*>(p);
    capacity = grown;
    return true;
  }
  // Room must have been reserved.
  void Append(double x, double y, double z) {
    MeshVertex_t& r = v[count++];
    r = MeshVertex_t{};
    r.x = x;
    r.y = y;
    r.z = z;
  }
};

// Bytes from the stream's position to its end; -1 when the stream cannot
// tell (a pipe). The position is kept.
int64_t BytesLeft(FILE* file) {
  const long at = ftell(file);
  if (at < 0 || fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = ftell(file);
  if (fseek(file, at, SEEK_SET) != 0 || end < at) return -1;
  return static_cast<int64_t>(end) - at;
}

// ---- Welding ------------------------------------------------------------------------

// The first `facets` x 3 vertices of the buffer welded in file order: the
// index of each in `indices`, the kept vertices compacted to the buffer's
// front and the buffer shrunk to them.
ErrorKind Weld(int64_t facets, VertexBuffer* buffer, Array_t** indices, int32_t* kept) {
  const int32_t n = static_cast<int32_t>(3 * facets);
  ErrorKind rc = ArrayCreate(sizeof(int32_t), n, kIndexGrowStep, indices);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  MeshVertex_t* v = buffer->v;
  int32_t count = 0;
  if (facets > kStlLinearWeldFacets) {
    MeshGrid_t* grid = nullptr;
    rc = GridCreateBuckets(kGridWeldBuckets, &grid);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Kept vertices are written at count <= i, behind the one being read.
    for (int32_t i = 0; i < n && rc == ERR_OK; ++i) {
      const Vec3_t p = {v[i].x, v[i].y, v[i].z};
      MeshVertex_t* at = nullptr;
      rc = GridFindOrAddPoint(grid, kGridWeldBuckets, v, &count, &p, &at);
      if (rc == ERR_OK) {
        const int32_t index = static_cast<int32_t>(at - v);
        rc = ArrayAdd(&index, *indices);
      }
    }
    GridFree(&grid);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    std::vector<Vec3_t> points(static_cast<size_t>(n));
    for (int32_t i = 0; i < n && rc == ERR_OK; ++i) {
      const Vec3_t p = {v[i].x, v[i].y, v[i].z};
      Vec3_t* at = nullptr;
      rc = MeshFindOrAddPoint(points.data(), &count, &p, &at);
      if (rc == ERR_OK) {
        const int32_t index = static_cast<int32_t>(at - points.data());
        rc = ArrayAdd(&index, *indices);
      }
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (int32_t k = 0; k < count; ++k) {
      v[k] = MeshVertex_t{};
      v[k].x = points[static_cast<size_t>(k)].x;
      v[k].y = points[static_cast<size_t>(k)].y;
      v[k].z = points[static_cast<size_t>(k)].z;
    }
  }
  void* shrunk = realloc(buffer->v, static_cast<size_t>(count) * sizeof(MeshVertex_t));
  if (shrunk != nullptr) buffer->v = static_cast<MeshVertex_t*>(shrunk);
  buffer->count = buffer->capacity = count;
  *kept = count;
  return ERR_OK;
}

// The first facet (counted from 1 in file order) with a coordinate that is
// not finite, 0 when there is none.
int64_t FirstNonFiniteFacet(int64_t facets, const VertexBuffer& buffer) {
  for (int64_t i = 0; i < 3 * facets; ++i) {
    const MeshVertex_t& v = buffer.v[i];
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return i / 3 + 1;
  }
  return 0;
}

// Weld the buffer's whole facets and build the mesh from them. A coordinate
// that is NaN or infinite refuses the file (ERR_BAD_ARG), its facet named in
// the log: no tolerance, box or drop holds such a point.
ErrorKind BuildMesh(const char16_t* name, int64_t facets, VertexBuffer* buffer, Mesh_t** out) {
  if (const int64_t bad = FirstNonFiniteFacet(facets, *buffer); bad != 0) {
    const std::string text = "STL import: facet " + std::to_string(bad) + " has a coordinate that is not a number";
    LogWrite(UStrFromUtf8(text.c_str()).c_str());
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Array_t* indices = nullptr;
  int32_t kept = 0;
  ErrorKind rc = Weld(facets, buffer, &indices, &kept);
  Mesh_t* mesh = nullptr;
  if (rc == ERR_OK) rc = MeshFaceSetBuildMesh(name, indices, kept, &buffer->v, &mesh);
  ArrayFree(indices);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  mesh->stamp = MopNextId();
  *out = mesh;
  return ERR_OK;
}

// ---- ASCII words ------------------------------------------------------------------------

bool IsSeparator(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The words of a text stream, each kept up to kStlMaxWord characters.
class WordReader {
 public:
  explicit WordReader(FILE* file) : file_(file) {}
  // The next word; false at the end of the file.
  bool Next() {
    int c = getc(file_);
    while (c != EOF && IsSeparator(c)) c = getc(file_);
    if (c == EOF) return false;
    length_ = 0;
    tooLong_ = false;
    while (c != EOF && !IsSeparator(c)) {
      if (length_ < kStlMaxWord) {
        word_[length_++] = static_cast<char>(c);
      } else {
        tooLong_ = true;
      }
      c = getc(file_);
    }
    word_[length_] = '\0';
    return true;
  }
  // The word is exactly one of the two spellings.
  bool Is(const char* upper, const char* lower) const {
    return !tooLong_ && (std::strcmp(word_, upper) == 0 || std::strcmp(word_, lower) == 0);
  }
  // Decimal text after an optional "+"; text that is no number (or a word
  // beyond the limit) gives 0, a magnitude beyond double's range infinity
  // or 0 as its exponent's sign says.
  double Number() const {
    if (tooLong_) return 0;
    const char* s = word_;
    const char* end = word_ + length_;
    if (s < end && *s == '+') ++s;
    double value = 0;
    const std::from_chars_result r = std::from_chars(s, end, value);
    if (r.ec == std::errc::result_out_of_range) {
      const char* e = static_cast<const char*>(std::memchr(s, 'e', static_cast<size_t>(end - s)));
      if (e == nullptr) e = static_cast<const char*>(std::memchr(s, 'E', static_cast<size_t>(end - s)));
      if (e != nullptr && e + 1 < end && e[1] == '-') return 0;
      return *s == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return r.ec == std::errc() ? value : 0;
  }

 private:
  FILE* file_;
  char word_[kStlMaxWord + 1] = {};
  int32_t length_ = 0;
  bool tooLong_ = false;
};

bool WordIs(const char* word, int32_t length, const char* upper, const char* lower) {
  const size_t n = std::strlen(upper);
  return static_cast<size_t>(length) == n && (std::memcmp(word, upper, n) == 0 || std::memcmp(word, lower, n) == 0);
}

ErrorKind Passed(ErrorKind rc) { return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc); }

// The file's name and extension after its last '/' or '\'.
const char16_t* FileNamePart(const char16_t* path) {
  const char16_t* name = path;
  for (const char16_t* p = path; *p != u'\0'; ++p) {
    if (*p == u'/' || *p == u'\\') name = p + 1;
  }
  return name;
}

using MeshReader = ErrorKind (*)(const char16_t*, FILE*, Mesh_t**);

ErrorKind Import(const char16_t* path, const char16_t* mode, MeshReader read, int32_t sourceKind, Geom_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (path == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  FILE* file = UStrOpenFile(path, mode);
  if (file == nullptr) return ErrorFail(kGeomErrFileOpen, kSrc);
  Mesh_t* mesh = nullptr;
  ErrorKind rc = read(path, file, &mesh);
  fclose(file);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Geom_t* geom = nullptr;
  rc = GeomCreate(0, sourceKind, &geom);
  if (rc == ERR_OK) rc = GeomAddMesh(mesh, geom);
  if (rc != ERR_OK) {
    if (GeomMeshCount(geom) == 0) MeshFree(&mesh);
    GeomFree(&geom);
    return ErrorFail(rc, kSrc);
  }
  UStrCopyBounded(geom->name, sizeof geom->name / sizeof geom->name[0], FileNamePart(path));
  *out = geom;
  return ERR_OK;
}

}  // namespace

// ---- Binary ----------------------------------------------------------------------------

ErrorKind StlReadBinaryMesh(const char16_t* name, FILE* file, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (file == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  uint8_t header[kBinaryHeaderBytes];
  uint8_t countBytes[4];
  if (fread(header, 1, sizeof header, file) != sizeof header ||
      fread(countBytes, 1, sizeof countBytes, file) != sizeof countBytes) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(countBytes[0]) |
                                             static_cast<uint32_t>(countBytes[1]) << 8 |
                                             static_cast<uint32_t>(countBytes[2]) << 16 |
                                             static_cast<uint32_t>(countBytes[3]) << 24);
  if (count <= 0 || count > kMaxFacets) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A count the file cannot hold is refused before anything is allocated.
  const int64_t left = BytesLeft(file);
  if (left >= 0 && static_cast<int64_t>(count) > left / static_cast<int64_t>(kBinaryFacetBytes)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }

  VertexBuffer buffer;
  // A count the file was seen to hold sizes the buffer at once; otherwise it
  // grows with the facets read.
  if (left >= 0 && !buffer.Reserve(3 * static_cast<int64_t>(count))) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::vector<uint8_t> block;
  for (int64_t done = 0; done < count;) {
    const int64_t n = std::min<int64_t>(kFacetsPerRead, count - done);
    block.resize(static_cast<size_t>(n) * kBinaryFacetBytes);
    if (fread(block.data(), 1, block.size(), file) != block.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
    if (!buffer.Reserve(3 * (done + n))) return ErrorFail(ERR_NO_MEMORY, kSrc);
    for (int64_t f = 0; f < n; ++f) {
      const uint8_t* at = block.data() + static_cast<size_t>(f) * kBinaryFacetBytes + kBinaryVertexAt;
      for (int k = 0; k < 3; ++k) {
        float xyz[3];
        static_assert(sizeof xyz == 12);
        std::memcpy(xyz, at + 12 * k, sizeof xyz);  // little-endian, as the machine
        buffer.Append(xyz[0], xyz[1], xyz[2]);
      }
    }
    done += n;
  }
  return Passed(BuildMesh(name, count, &buffer, out));
}

ErrorKind StlImportBinary(const char16_t* path, Geom_t** out) {
  return Passed(Import(path, u"rb", StlReadBinaryMesh, GEOM_SRC_STL_BINARY, out));
}

// ---- ASCII ------------------------------------------------------------------------------

int32_t StlAsciiFacetTextSize(FILE* file) {
  if (file == nullptr) return 0;
  rewind(file);
  int64_t count = 0;
  bool inFacet = false;
  char word[kStlMaxWord];
  int32_t length = 0;
  bool tooLong = false;
  for (int c = getc(file); c != EOF; c = getc(file)) {
    ++count;
    if (IsSeparator(c)) {
      if (!inFacet && !tooLong && WordIs(word, length, "FACET", "facet")) inFacet = true;
      length = 0;
      tooLong = false;
      continue;
    }
    if (length < kStlMaxWord) {
      word[length++] = static_cast<char>(c);
    } else {
      tooLong = true;
    }
    if (inFacet && !tooLong && WordIs(word, length, "ENDFACET", "endfacet")) break;
  }
  rewind(file);
  return static_cast<int32_t>(std::min<int64_t>(count + kFacetTextExtra, INT32_MAX));
}

ErrorKind StlReadAsciiMesh(const char16_t* name, FILE* file, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (file == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  rewind(file);
  const int64_t size = BytesLeft(file);
  const int32_t facetText = StlAsciiFacetTextSize(file);
  if (facetText <= kFacetTextMin) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The estimate sizes the first block only, and never above what the file
  // can hold; the buffer grows past it.
  int64_t first = kFirstBlockVertices;
  if (size >= 0) first = std::min((size / facetText + 10) * 3, size / kMinVertexBytes + 3);
  VertexBuffer buffer;
  if (!buffer.Reserve(std::max<int64_t>(first, 3))) return ErrorFail(ERR_NO_MEMORY, kSrc);

  WordReader words(file);
  bool more = words.Next();
  while (more) {
    if (words.Is("FACET", "facet")) {
      more = words.Next();
      if (more && words.Is("NORMAL", "normal")) {
        for (int k = 0; k < 3 && more; ++k) more = words.Next();
      }
      if (more) more = words.Next();
      continue;
    }
    if (words.Is("VERTEX", "vertex")) {
      double xyz[3];
      int k = 0;
      for (; k < 3 && (more = words.Next()); ++k) xyz[k] = words.Number();
      if (k < 3) break;
      if (buffer.count >= 3 * kMaxFacets) return ErrorFail(ERR_BAD_ARG, kSrc);
      if (!buffer.Reserve(buffer.count + 1)) return ErrorFail(ERR_NO_MEMORY, kSrc);
      buffer.Append(xyz[0], xyz[1], xyz[2]);
    }
    more = words.Next();
  }
  if (ferror(file)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int64_t facets = buffer.count / 3;
  if (facets == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  return Passed(BuildMesh(name, facets, &buffer, out));
}

ErrorKind StlImportAscii(const char16_t* path, Geom_t** out) {
  return Passed(Import(path, u"r", StlReadAsciiMesh, GEOM_SRC_STL_ASCII, out));
}

// ---- Kind -------------------------------------------------------------------------------

ErrorKind StlDetectKind(const char16_t* path, int32_t* kind) {
  if (kind == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *kind = STL_KIND_NEITHER;
  if (path == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  FILE* file = UStrOpenFile(path, u"r");
  if (file == nullptr) return ErrorFail(kGeomErrFileOpen, kSrc);
  unsigned char bytes[kDetectBytes];
  const size_t got = fread(bytes, 1, sizeof bytes, file);
  const bool atEnd = feof(file) != 0;
  fclose(file);
  if (got < sizeof bytes) {
    if (!atEnd) return ErrorFail(ERR_BAD_ARG, kSrc);
    *kind = STL_KIND_BINARY;
    return ERR_OK;
  }
  for (size_t i = kDetectTextFrom; i < sizeof bytes; ++i) {
    const unsigned char c = bytes[i];
    const bool printable = c >= 0x20 && c != 0x7F;
    if (!printable && c != '\t' && c != '\r' && c != '\n') {
      *kind = STL_KIND_BINARY;
      return ERR_OK;
    }
  }
  for (size_t i = 0; i < sizeof bytes;) {
    while (i < sizeof bytes && IsSeparator(bytes[i])) ++i;
    const size_t from = i;
    while (i < sizeof bytes && !IsSeparator(bytes[i])) ++i;
    if (WordIs(reinterpret_cast<const char*>(bytes + from), static_cast<int32_t>(i - from), "FACET", "facet")) {
      *kind = STL_KIND_ASCII;
      return ERR_OK;
    }
  }
  return ERR_OK;
}
