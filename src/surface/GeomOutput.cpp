// Whole-part STL output, silhouette marks, flat areas, sections and line
// distances of a part geometry.
#include "surface/GeomOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/UStr.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "mesh/MeshEdgeClass.h"
#include "mesh/MeshFlatAreas.h"
#include "mesh/MeshMeasure.h"
#include "mesh/MeshSection.h"
#include "mesh/MeshStl.h"
#include "mesh/Tri.h"
#include "mesh/mesh.h"
#include "trace/traceChain.h"
#include "trace/traceMaintain.h"

namespace {

const char kSrc[] = "src/GeomOutput";

constexpr char kStlHeaderText[] = "Tervane STL File Output";
constexpr size_t kStlHeaderBytes = 80;
// Text gathered before it is handed to the stream.
constexpr size_t kAsciiFlushBytes = size_t{1} << 20;
// Names tried for the new file beside the target.
constexpr int kStagedNameAttempts = 100;

// Reads the mesh pointer out of a ring node. The payload holds the pointer itself as raw bytes,
// and memcpy fetches it without assuming that the payload is aligned or typed as a Mesh_t pointer.
Mesh_t* MeshAt(const RingNode_t* node) {
  Mesh_t* mesh = nullptr;
  memcpy(&mesh, node->payload, sizeof mesh);
  return mesh;
}

// Calls f(mesh) for every non-null mesh of the ring in order while f
// returns ERR_OK; returns the first failure.
template <typename F>
ErrorKind ForEachMesh(const Ring_t* ring, F f) {
  // The ring is circular and its first node also serves as the end mark, hence the early return
  // for a ring without nodes and the test at the bottom of the loop. f must not unlink nodes,
  // because the step to the next one is taken after f has run.
  const RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return ERR_OK;
  const RingNode_t* node = first;
  do {
    Mesh_t* mesh = MeshAt(node);
    if (mesh != nullptr) {
      const ErrorKind rc = f(mesh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = RingNodeNext(node);
  } while (node != first);
  return ERR_OK;
}

// ---- A file written beside its target and renamed over it ------------------

struct StagedFile {
  // Path that the finished file replaces, with a link at its end already resolved by StagedOpen.
  std::string target;
  // Path of the new file. It is the target's name plus a suffix and so lies in the same folder,
  // which keeps the final rename within one file system.
  std::string temp;
  // Open from a successful StagedOpen until StagedFinish, which must be called once for it,
  // whatever the result of the writing.
  FILE* file = nullptr;
};

// Opens a new file beside the target. The target must be a writable regular
// file or not exist; its folder must exist. An existing target lends its
// permission bits to the new file.
ErrorKind StagedOpen(const char16_t* path, const char* mode, StagedFile* staged) {
  if (path == nullptr || path[0] == 0) return ERR_WRITE;
  staged->target = UStrToSystemPath(path);
  // A link is followed, so that its target is replaced, not the link.
  char resolved[PATH_MAX];
  struct stat info {};
  // lstat looks at the link itself where stat would follow it. A link whose target is missing
  // makes realpath fail, and the call then ends with ERR_WRITE.
  if (lstat(staged->target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (realpath(staged->target.c_str(), resolved) == nullptr) return ERR_WRITE;
    staged->target = resolved;
  }
  // Bits for a target that does not exist yet; the process umask narrows them when the file is
  // created.
  mode_t permissions = 0666;
  bool existed = false;
  if (stat(staged->target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode) || access(staged->target.c_str(), W_OK) != 0) return ERR_WRITE;
    permissions = info.st_mode & 07777;
    // ENOENT is the one stat error that means the name is free. Any other error leaves the state
    // of the target unknown, so nothing is created.
    existed = true;
  } else if (errno != ENOENT) {
    return ERR_WRITE;
  }
  // Shared by all calls in the process, so that two exports running at once get different names;
  // the process id in the name separates processes.
  static std::atomic<int> counter{0};
  int fd = -1;
  for (int attempt = 0; attempt < kStagedNameAttempts && fd < 0; ++attempt) {
    staged->temp = staged->target + ".part-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    // O_EXCL makes open fail with EEXIST when the name is taken, so a file already there is not
    // overwritten. That error leads to another attempt with the next counter value; any other ends
    // the call.
    fd = open(staged->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (fd < 0 && errno != EEXIST) return ERR_WRITE;
  }
  if (fd < 0) return ERR_WRITE;
  // The umask has also cut the bits given to open, so they are set again on the descriptor. With
  // umask 022 a target of mode 0664 would otherwise come back as 0644.
  if (existed) fchmod(fd, permissions);
  // From here the stream owns the descriptor and fclose closes it. If fdopen fails, the descriptor
  // still belongs to this function, which closes it and removes the new file.
  staged->file = fdopen(fd, mode);
  if (staged->file == nullptr) {
    close(fd);
    unlink(staged->temp.c_str());
    return ERR_WRITE;
  }
  return ERR_OK;
}

// Closes the new file; on success (rc ERR_OK and a clean close) renames it
// over the target, otherwise removes it. Returns the final result.
ErrorKind StagedFinish(ErrorKind rc, StagedFile* staged) {
  // The close comes first, even after a failure, since it releases the stream and writes out what
  // stdio still buffers. A full disk may show up only here, so its result counts, but it does not
  // replace an earlier error code.
  if (fclose(staged->file) != 0 && rc == ERR_OK) rc = ERR_WRITE;
  staged->file = nullptr;
  if (rc == ERR_OK && rename(staged->temp.c_str(), staged->target.c_str()) != 0) rc = ERR_WRITE;
  // Also reached when the rename itself failed, so no partial file is left beside the target.
  if (rc != ERR_OK) unlink(staged->temp.c_str());
  return rc;
}

// ---- ASCII text ---------------------------------------------------------------

void AppendNumbers(std::string* text, const char* prefix, double a, double b, double c) {
  char buf[32];
  *text += prefix;
  // StlFormatNumber returns the number of characters it wrote, and just that many are appended, so
  // the buffer needs no terminator.
  for (double v : {a, b, c}) {
    *text += ' ';
    text->append(buf, static_cast<size_t>(StlFormatNumber(v, buf)));
  }
  *text += '\n';
}

// Empties the text only after the stream took all of it. An empty text counts as success without a
// write.
ErrorKind FlushText(std::string* text, FILE* file) {
  if (!text->empty() && fwrite(text->data(), 1, text->size(), file) != text->size()) return ERR_WRITE;
  text->clear();
  return ERR_OK;
}

// ---- Silhouettes --------------------------------------------------------------

// The corner of the triangle off the edge: an end of the triangle's first
// edge other than this one that is not on this edge.
const MeshVertex_t* ThirdVertex(const MeshTriangle_t* t, const MeshEdge_t* edge) {
  // For a triangle A, B, C and the edge AB, the other edge may be BC. If its end0 is B, which lies
  // on AB, the answer is end1, C; if its end0 is C, that is returned directly.
  const MeshEdge_t* other = t->e0 != edge ? t->e0 : t->e1;
  if (other == nullptr) return nullptr;
  if (other->end0 != edge->end0 && other->end0 != edge->end1) return other->end0;
  return other->end1;
}

// Computes the normal from the corner positions in the order a, b, third corner, so swapping a and
// b turns it round. A triangle without a usable second edge gives the zero vector, which the
// silhouette test treats like a vertical face.
Vec3_t FaceNormal(const MeshVertex_t* a, const MeshVertex_t* b, const MeshTriangle_t* t, const MeshEdge_t* edge) {
  Vec3_t n{0, 0, 0};
  const MeshVertex_t* c = ThirdVertex(t, edge);
  if (c == nullptr) return n;
  const Vec3_t pa = MeshVertexPoint(a), pb = MeshVertexPoint(b), pc = MeshVertexPoint(c);
  TriNormal(&pa, &pb, &pc, &n);
  return n;
}

}  // namespace

// Rejects by flag, convexity and length first and compares the two face normals last. Both ends of
// the edge must be set, as they are read without a check.
int32_t GeomEdgeIsSilhouette(double tolerance, const MeshEdge_t* edge) {
  if (edge->flags & MESH_F_HIDDEN) return 0;
  if (MeshEdgeIsConvex(edge) == 0) return 0;
  const double dx = edge->end1->x - edge->end0->x, dy = edge->end1->y - edge->end0->y,
               dz = edge->end1->z - edge->end0->z;
  const double xy = std::sqrt(dx * dx + dy * dy);
  if (xy < kGeomSilhouetteMinLength || std::sqrt(xy * xy + dz * dz) < kGeomSilhouetteMinLength) return 0;
  // An edge with a face on one side only bounds the surface, so it counts without any look at
  // normals.
  if (edge->t0 == nullptr || edge->t1 == nullptr) return 1;
  // The two faces of an edge run along it in opposite directions. The ends are therefore swapped
  // for t1, so that both normals point to the same side of the surface.
  const double az = FaceNormal(edge->end0, edge->end1, edge->t0, edge).z;
  const double bz = FaceNormal(edge->end1, edge->end0, edge->t1, edge).z;
  const double e = kGeomSilhouetteFacingTol;
  // Two vertical faces are seen edge-on from above, and the edge between them is not marked.
  if (std::fabs(az) <= e && std::fabs(bz) <= e) return 0;
  const bool bothUp = az >= e && bz >= e;
  const bool bothDown = az <= -e && bz <= -e;
  // Marks the edge when the faces do not both look up or both look down, or when one of them is
  // steep. With tolerance 0.1, normal z values of 0.8 and 0.6 give 0, 0.8 and 0.05 give 1 because
  // of the tolerance, and 0.8 and -0.3 give 1 because the directions differ.
  return ((!bothUp && !bothDown) || tolerance >= std::fabs(az) || tolerance >= std::fabs(bz)) ? 1 : 0;
}

ErrorKind GeomWriteStlAscii(FILE* file, const Geom_t* geom, double xMin, double xMax, double yMin, double yMax) {
  if (file == nullptr || geom == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  std::string text = "SOLID\n";
  ErrorKind rc = ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    for (int32_t i = 0; i < mesh->triangleCount; ++i) {
      const MeshTriangle_t* t = &mesh->triangles[i];
      if (t->flags & MESH_F_HIDDEN) continue;
      MeshVertex_t* c[3];
      int32_t n = 0;
      // A triangle whose corners cannot be found is left out, and the export goes on.
      if (MeshTriangleCorners(t, c, &n) != ERR_OK || n <= 0) continue;
      if (n > 3) n = 3;
      bool inside = true;
      for (int32_t k = 0; k < n && inside; ++k) {
        inside = c[k]->x >= xMin && c[k]->x <= xMax && c[k]->y >= yMin && c[k]->y <= yMax;
      }
      // One corner outside the window drops the whole facet; nothing is clipped at the border.
      if (!inside) continue;
      // The corners in winding order, so that they agree with the normal.
      if (n == 3) MeshTriangleVertices(t, c);
      AppendNumbers(&text, "  FACET NORMAL", t->normal.x, t->normal.y, t->normal.z);
      text += "    OUTER LOOP\n";
      for (int32_t k = 0; k < n; ++k) AppendNumbers(&text, "      VERTEX  ", c[k]->x, c[k]->y, c[k]->z);
      text += "    ENDLOOP\n";
      text += "  ENDFACET\n";
      // Tested after each complete facet, so the text outgrows the limit by one facet at most.
      // Returning ERR_WRITE stops the walk over the remaining meshes as well.
      if (text.size() > kAsciiFlushBytes && FlushText(&text, file) != ERR_OK) return ERR_WRITE;
    }
    return ERR_OK;
  });
  text += "ENDSOLID\n";
  if (rc == ERR_OK) rc = FlushText(&text, file);
  // The stream stays open and belongs to the caller, so it is flushed here to make a late write
  // error part of this result.
  if (rc == ERR_OK && fflush(file) != 0) rc = ERR_WRITE;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomWriteStlAsciiFile(const char16_t* path, const Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  StagedFile staged;
  ErrorKind rc = StagedOpen(path, "w", &staged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    // A mesh without a triangle array contributes no solid and does not end the walk.
    return mesh->triangles == nullptr ? ERR_OK : MeshWriteStlAsciiStream(staged.file, mesh);
  });
  rc = StagedFinish(rc, &staged);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomWriteStlBinaryFile(const char16_t* path, const Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  StagedFile staged;
  ErrorKind rc = StagedOpen(path, "wb", &staged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Summed in 64 bits, because several meshes with 32-bit counts can together exceed what 32 bits
  // hold.
  uint64_t total = 0;
  // The count stands ahead of the facets in a binary STL, so all meshes are walked once for it
  // before the second walk writes them.
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    if (mesh->triangleCount > 0) total += static_cast<uint64_t>(mesh->triangleCount);
    return ERR_OK;
  });
  uint8_t header[kStlHeaderBytes + 4] = {};
  // Copies the text with its terminator, 24 bytes; the rest of the 80 stays zero from the
  // initializer.
  memcpy(header, kStlHeaderText, sizeof kStlHeaderText);
  // The count field is 32 bits wide; more facets cannot be described.
  if (total > UINT32_MAX) rc = ERR_BAD_ARG;
  const uint32_t count = static_cast<uint32_t>(total);
  // Binary STL stores the count with the low byte first, whatever the byte order of the machine.
  // 300 facets, 0x12C, become the bytes 44, 1, 0, 0.
  const uint8_t countBytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                 static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  memcpy(header + kStlHeaderBytes, countBytes, sizeof countBytes);
  if (rc == ERR_OK && fwrite(header, 1, sizeof header, staged.file) != sizeof header) rc = ERR_WRITE;
  if (rc == ERR_OK) {
    // The facets written here must match the count in the header, so MeshWriteStlBinaryFacets has
    // to write hidden triangles too.
    rc = ForEachMesh(geom->meshes, [&](Mesh_t* mesh) { return MeshWriteStlBinaryFacets(staged.file, mesh); });
  }
  rc = StagedFinish(rc, &staged);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void GeomMarkSilhouetteEdges(double tolerance, int32_t enable, Geom_t* geom) {
  if (geom == nullptr || enable == 0) return;
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    for (int32_t i = 0; i < mesh->edgeCount; ++i) {
      MeshEdge_t* edge = &mesh->edges[i];
      // GeomEdgeIsSilhouette reads both ends, so edges lacking one are passed over here.
      if (edge->end0 == nullptr || edge->end1 == nullptr) continue;
      if (GeomEdgeIsSilhouette(tolerance, edge) != 0) edge->flags |= MESH_F_SILHOUETTE;
    }
    return ERR_OK;
  });
  // Set even when no edge qualified or there are no meshes: it records that the marking ran, not
  // that marks exist.
  geom->flags |= GEOM_F_EDGES_MARKED;
}

ErrorKind GeomFlatAreaBoundaries(const Geom_t* geom, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *list = nullptr;
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    TraceListNode_t* traces = nullptr;
    // The traces are appended before the code is looked at, so what a failing mesh had already
    // produced reaches the caller's list.
    const ErrorKind meshRc = MeshFlatAreaBoundaries(nullptr, nullptr, mesh, &traces);
    BsListAppendListTyped(traces, list);
    return meshRc;
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomUpwardFlatAreaBoundaries(const Geom_t* geom, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *list = nullptr;
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Same walk as GeomFlatAreaBoundaries, with the per-mesh query that keeps the upward areas only.
  const ErrorKind rc = ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    TraceListNode_t* traces = nullptr;
    const ErrorKind meshRc = MeshUpwardFlatAreaBoundaries(nullptr, mesh, &traces);
    BsListAppendListTyped(traces, list);
    return meshRc;
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GeomPlaneSection(int32_t chain, const Vec3_t* point, const Vec3_t* normal, const Geom_t* geom,
                           TraceListNode_t** list) {
  if (point == nullptr || normal == nullptr || geom == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Every mesh appends straight to the caller's list, which is not reset here. *list must
  // therefore be null or a valid list on entry, and traces already in it take part in the chaining
  // below.
  const ErrorKind rc = ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    return MeshPlaneSection(point, nullptr, normal, mesh, 0.0, 0, 0, list);
  });
  // After a failure the sections of the earlier meshes stay in the list, unchained.
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The chaining result is not a failure of the section: unchained traces
  // are still the section.
  if (chain != 0 && TraceListCount(*list) > 1) TraceListChain(kSectionJoinGap, list);
  return ERR_OK;
}

void GeomMaxDistanceFromLine(const Geom_t* geom, const Vec3_t* point, const Vec3_t* direction, double* distance) {
  if (distance == nullptr) return;
  *distance = 0;
  if (geom == nullptr || point == nullptr || direction == nullptr) return;
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    double d = 0;
    MeshMaxDistanceFromLine(mesh, point, direction, &d);
    // Each mesh reports into its own variable, and the larger value is kept, so the order of the
    // meshes does not matter.
    if (d > *distance) *distance = d;
    return ERR_OK;
  });
}
