// STL writers.
#include "mesh/MeshStl.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/UStr.h"

namespace {

// Writes meshes and plain triangle lists as STL, in text or binary form. The text writers append
// facets to a Solid, which goes to the stream in pieces of about a mebibyte and once more after
// the closing line. Mesh text goes through WriteSolid, where a per-triangle test decides what is
// kept; a raw list has its normals computed here. The binary writers fill fixed-size records
// straight from the triangle array and keep hidden triangles, so that the count in the header
// matches the records that follow.
const char kSrc[] = "src/MeshStl";

constexpr char kHeaderText[] = "Tervane STL File Output";
constexpr size_t kHeaderBytes = 80;
// Twelve 4-byte floats (normal and three corners) make 48 bytes; the two attribute bytes bring it
// to 50.
constexpr size_t kFacetBytes = 50;
constexpr uint8_t kAttribute = 0x30;

// A text solid assembled in memory and written in one piece.
struct Solid {
  std::string text;
  void Line(const char* s) { text += s; }
  void Numbers(const char* prefix, double a, double b, double c) {
    char buf[32];
    text += prefix;
    for (double v : {a, b, c}) {
      text += ' ';
      text.append(buf, static_cast<size_t>(StlFormatNumber(v, buf)));
    }
    text += '\n';
  }
  void Facet(const Vec3_t& n, const Vec3_t* corners, int32_t count) {
    Numbers("  FACET NORMAL", n.x, n.y, n.z);
    Line("    OUTER LOOP\n");
    for (int32_t i = 0; i < count; ++i) Numbers("      VERTEX  ", corners[i].x, corners[i].y, corners[i].z);
    Line("    ENDLOOP\n");
    Line("  ENDFACET\n");
  }
  // The text is dropped only after a complete write. The fflush brings out errors still held back
  // by the stream's buffer, so that the caller's result covers them.
  ErrorKind Flush(FILE* file) {
    if (!text.empty() && fwrite(text.data(), 1, text.size(), file) != text.size()) return ERR_WRITE;
    text.clear();
    return fflush(file) == 0 ? ERR_OK : ERR_WRITE;
  }
};

// The corners of a visible triangle in winding order (or, for a collapsed
// one, its distinct corners); 0 when there are none.
int32_t FacetCorners(const MeshTriangle_t* t, Vec3_t out[3]) {
  MeshVertex_t* c[3];
  int32_t n = 0;
  if (MeshTriangleCorners(t, c, &n) != ERR_OK || n <= 0) return 0;
  // With three distinct corners the array is filled again in winding order, which is what gives
  // the written facet its facing.
  if (n == 3) MeshTriangleVertices(t, c);
  if (n > 3) n = 3;
  for (int32_t i = 0; i < n; ++i) out[i] = MeshVertexPoint(c[i]);
  return n;
}

// Solid of the visible triangles the test accepts.
template <typename Accept>
ErrorKind WriteSolid(FILE* file, const Mesh_t* mesh, bool always, Accept accept) {
  Solid s;
  if (!always && mesh->triangleCount <= 0) return ERR_OK;
  s.Line("SOLID\n");
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & MESH_F_HIDDEN) continue;
    Vec3_t c[3];
    const int32_t n = FacetCorners(t, c);
    if (n == 0 || !accept(c, n)) continue;
    s.Facet(t->normal, c, n);
    // Keeps memory bounded on large meshes. The size is tested after a whole facet, so a piece can
    // pass 1048576 characters by up to one facet.
    if (s.text.size() > (1u << 20) && s.Flush(file) != ERR_OK) return ERR_WRITE;
  }
  s.Line("ENDSOLID\n");
  return s.Flush(file);
}

// Copied bytewise because records lie 50 bytes apart: the second one starts at offset 50, which is
// not a multiple of 4.
void PutFloat(uint8_t* at, double v) {
  const float f = static_cast<float>(v);
  memcpy(at, &f, sizeof f);
}

}  // namespace

// The end passed is out + 31, which leaves a place for the terminating zero. The longest finite
// result, such as -1.797693e+308, has 14 characters, so the conversion fits; 1234.5 gives
// 1.234500e+03.
int StlFormatNumber(double value, char* out) {
  // to_chars is locale-independent and writes the sign and at least two
  // exponent digits as "%e" does.
  const std::to_chars_result r = std::to_chars(out, out + 31, value, std::chars_format::scientific, 6);
  *r.ptr = '\0';
  return static_cast<int>(r.ptr - out);
}

ErrorKind MeshWriteStlAsciiStream(FILE* file, const Mesh_t* mesh) {
  if (file == nullptr || mesh == nullptr || mesh->triangles == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = WriteSolid(file, mesh, false, [](const Vec3_t*, int32_t) { return true; });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshWriteStlAscii(const Mesh_t* mesh) {
  if (mesh == nullptr || mesh->triangles == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = MeshWriteStlAsciiStream(stdout, mesh);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshWriteStlAsciiWindow(FILE* file, const Mesh_t* mesh, double xMin, double xMax, double yMin,
                                  double yMax) {
  if (file == nullptr || mesh == nullptr || mesh->triangles == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = WriteSolid(file, mesh, true, [&](const Vec3_t* c, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      // Written as a negated conjunction so that a NaN coordinate, for which the comparisons are
      // false, drops the triangle.
      if (!(c[i].x >= xMin && c[i].x <= xMax && c[i].y >= yMin && c[i].y <= yMax)) return false;
    }
    return true;
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind StlWriteTrianglesAscii(FILE* file, const double* triangles, int32_t count) {
  if (file == nullptr || triangles == nullptr || count <= 0) return ErrorFail(ERR_EMPTY, kSrc);
  Solid s;
  s.Line("SOLID\n");
  for (int32_t i = 0; i < count; ++i) {
    // The 64-bit index matters from i = 238609295 on, where 9 * i no longer fits in an int32_t.
    const double* p = triangles + 9 * static_cast<int64_t>(i);
    const Vec3_t c[3] = {{p[0], p[1], p[2]}, {p[3], p[4], p[5]}, {p[6], p[7], p[8]}};
    const Vec3_t u{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
    const Vec3_t v{c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
    // For corners (0,0,0), (2,0,0), (0,3,0) this is (0,0,6): its length is twice the area, and
    // zero for a collapsed triangle.
    const Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    s.Facet(n, c, 3);
    if (s.text.size() > (1u << 20) && s.Flush(file) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  }
  s.Line("ENDSOLID\n");
  return s.Flush(file) == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

ErrorKind MeshWriteStlAsciiFile(const char16_t* path, const Mesh_t* mesh) {
  FILE* file = path == nullptr ? nullptr : UStrOpenFile(path, u"w");
  if (file == nullptr) return ErrorFail(kStlOpenFailed, kSrc);
  ErrorKind rc = MeshWriteStlAsciiStream(file, mesh);
  // Closing can be the first step to report a full disk, so its failure counts, but it does not
  // replace an earlier error.
  if (fclose(file) != 0 && rc == ERR_OK) rc = ERR_WRITE;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshWriteStlBinaryFacets(FILE* file, const Mesh_t* mesh) {
  if (file == nullptr || mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  constexpr int32_t kBatch = 4096;
  uint8_t buffer[kBatch * kFacetBytes];
  int32_t inBuffer = 0;
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    uint8_t* f = buffer + static_cast<size_t>(inBuffer) * kFacetBytes;
    memset(f, 0, kFacetBytes);
    PutFloat(f, t->normal.x);
    PutFloat(f + 4, t->normal.y);
    PutFloat(f + 8, t->normal.z);
    MeshVertex_t* c[3];
    // When the corners cannot be had they stay zero from the memset; the record is written all the
    // same, so that the header's count still holds.
    if (MeshTriangleVertices(t, c) == ERR_OK) {
      for (int k = 0; k < 3; ++k) {
        PutFloat(f + 12 + 12 * k, c[k]->x);
        PutFloat(f + 16 + 12 * k, c[k]->y);
        PutFloat(f + 20 + 12 * k, c[k]->z);
      }
    }
    f[48] = f[49] = kAttribute;
    // The last triangle also empties the buffer, so nothing is left over after the loop.
    if (++inBuffer == kBatch || i + 1 == mesh->triangleCount) {
      if (fwrite(buffer, kFacetBytes, static_cast<size_t>(inBuffer), file) != static_cast<size_t>(inBuffer)) {
        return ErrorFail(ERR_WRITE, kSrc);
      }
      inBuffer = 0;
    }
  }
  return ERR_OK;
}

ErrorKind MeshWriteStlBinary(FILE* file, const Mesh_t* mesh) {
  if (file == nullptr || mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  uint8_t header[kHeaderBytes] = {};
  memcpy(header, kHeaderText, sizeof kHeaderText);
  const uint32_t count = mesh->triangleCount > 0 ? static_cast<uint32_t>(mesh->triangleCount) : 0;
  if (fwrite(header, 1, kHeaderBytes, file) != kHeaderBytes || fwrite(&count, sizeof count, 1, file) != 1) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  const ErrorKind rc = MeshWriteStlBinaryFacets(file, mesh);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
