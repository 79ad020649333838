// Part geometry records: life cycle, contents, box upkeep, visit stamps,
// merging and the statistics lines of the log.
#include "surface/Geom.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/UStr.h"
#include "base/log.h"
#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/MeshCheck.h"
#include "mesh/MeshMeasure.h"
#include "mesh/mesh.h"
#include "surface/NurbsContext.h"
#include "surface/Shell.h"

namespace {

const char kSrc[] = "src/Geom";

// Visit keys are 16-bit element stamps: the counter restarts below this.
constexpr int32_t kVisitStampLimit = 0xFFFF;

// The memory estimate of the statistics line, per mesh record and element.
constexpr int64_t kStatMeshBytes = 432;
// The element sizes are 64-bit so that the products with the 32-bit counts of a mesh are formed in
// 64 bits.
constexpr int64_t kStatVertexBytes = 48;
constexpr int64_t kStatEdgeBytes = 40;
constexpr int64_t kStatTriangleBytes = 72;
constexpr int64_t kStatEdgeRefBytes = 8;

// The ring's payload is a pointer to the mesh, not the mesh itself. It is copied out as bytes,
// which asks nothing of the payload's alignment or declared type.
Mesh_t* MeshAt(const RingNode_t* node) {
  Mesh_t* mesh = nullptr;
  memcpy(&mesh, node->payload, sizeof mesh);
  return mesh;
}

// Calls f(mesh) for every non-null mesh of the ring in order.
template <typename F>
void ForEachMesh(const Ring_t* ring, F f) {
  // The ring is circular, so the walk ends on coming back to the first node. The next node is read
  // after f returns; f must therefore not remove the current node from the ring.
  const RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return;
  const RingNode_t* node = first;
  do {
    Mesh_t* mesh = MeshAt(node);
    if (mesh != nullptr) f(mesh);
    node = RingNodeNext(node);
  } while (node != first);
}

}  // namespace

ErrorKind GeomCreate(int32_t metric, int32_t sourceKind, Geom_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The zeroed record starts without shells, faces, context or flags, and with a visit stamp of 0,
  // which makes the first GeomNextVisitStamp reset the elements.
  Geom_t* geom = static_cast<Geom_t*>(calloc(1, sizeof(Geom_t)));
  if (geom == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = RingCreate(sizeof(Mesh_t*), &geom->meshes);
  if (rc != ERR_OK) {
    free(geom);
    return ErrorFail(rc, kSrc);
  }
  geom->metric = metric;
  geom->sourceKind = sourceKind;
  // An empty box is not an all-zero one: zeros would describe a point at the origin, and later
  // unions would stretch to include it.
  BoxInitEmpty(&geom->box);
  geom->changeStamp = MopNextId();
  *out = geom;
  return ERR_OK;
}

// On success the geometry holds the pointer and frees the mesh later, unless it is marked as
// sharing its meshes. On a failure the mesh stays with the caller. A null mesh is accepted and
// changes nothing.
ErrorKind GeomAddMesh(Mesh_t* mesh, Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (mesh == nullptr) return ERR_OK;
  if (geom->meshes == nullptr) {
    const ErrorKind rc = RingCreate(sizeof(Mesh_t*), &geom->meshes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = RingAdd(geom->meshes, &mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Extends the stored box by the mesh's own box, so a mesh's box must be up to date before it is
  // added.
  BoxUnion(&geom->box, &mesh->box, &geom->box);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

// Frees the record and what it owns, then clears the handle. The order matters: the shells are
// released while the NURBS context that can hold their records is still open.
ErrorKind GeomFree(Geom_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ERR_OK;
  Geom_t* geom = *handle;
  // A sharing geometry destroys just the ring of pointers; the meshes belong to the geometry they
  // were taken from.
  if (geom->flags & GEOM_F_SHARES_MESHES) {
    RingDestroy(&geom->meshes);
  } else {
    MeshFreeRing(&geom->meshes);
  }
  if (geom->shells != nullptr) NlibShellListRelease(&geom->shells);
  RingDestroy(&geom->faces);  // the faces are only referred to
  if (geom->nurbsContext != nullptr) {
    NlibContextClose(geom->nurbsContext);
    delete geom->nurbsContext;
    geom->nurbsContext = nullptr;
  }
  free(geom);
  *handle = nullptr;
  return ERR_OK;
}

// Takes out the first entry that matches the pointer. If the geometry owns its meshes, the mesh is
// freed too and the caller's pointer must not be used again. A mesh that is not in the ring is
// left alone.
ErrorKind GeomRemoveMesh(Mesh_t* mesh, Geom_t* geom) {
  if (geom == nullptr) return ERR_OK;
  RingNode_t* first = RingFirstNode(geom->meshes);
  if (first != nullptr) {
    RingNode_t* node = first;
    do {
      if (MeshAt(node) == mesh) {
        RingRecycleNodeUnchecked(node, geom->meshes);
        if (!(geom->flags & GEOM_F_SHARES_MESHES)) MeshFree(&mesh);
        break;
      }
      node = RingNodeNext(node);
    } while (node != first);
  }
  // A union can only grow, so after a removal the box has to be built anew from the remaining
  // meshes.
  GeomUpdateBox(geom);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

// The new geometry refers to the source's meshes and takes over its metric and source kind;
// shells, faces and context are not carried over. The source must keep its meshes alive for as
// long as the new geometry is used.
ErrorKind GeomCreateSharing(const Geom_t* src, Geom_t** out) {
  if (src == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Geom_t* geom = nullptr;
  ErrorKind rc = GeomCreate(src->metric, src->sourceKind, &geom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Marked before the first mesh, so that a failure below releases the
  // record and rings without touching the source's meshes.
  geom->flags |= GEOM_F_SHARES_MESHES;
  ForEachMesh(src->meshes, [&](Mesh_t* mesh) {
    // ForEachMesh cannot be stopped early, so after a failure the remaining meshes are passed over
    // by this test.
    if (rc == ERR_OK) rc = GeomAddMesh(mesh, geom);
  });
  if (rc != ERR_OK) {
    GeomFree(&geom);
    return ErrorFail(rc, kSrc);
  }
  *out = geom;
  return ERR_OK;
}

int32_t GeomMeshCount(const Geom_t* geom) { return geom == nullptr ? 0 : RingCount(geom->meshes); }

int32_t GeomShellCount(const Geom_t* geom) { return geom == nullptr ? 0 : RingCount(geom->shells); }

// Loose faces do not count as content here.
int32_t GeomHasContent(const Geom_t* geom) { return GeomMeshCount(geom) > 0 || GeomShellCount(geom) > 0 ? 1 : 0; }

ErrorKind GeomGetBox(const Geom_t* geom, Box_t* out) {
  if (geom == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = geom->box;
  return ERR_OK;
}

// Rebuilds the box from the meshes' stored boxes without visiting their vertices. A geometry with
// no mesh ring keeps its box; one with an empty ring gets the empty box.
ErrorKind GeomUpdateBox(Geom_t* geom) {
  if (geom == nullptr || geom->meshes == nullptr) return ERR_OK;
  Box_t box;
  BoxInitEmpty(&box);
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) { BoxUnion(&box, &mesh->box, &box); });
  geom->box = box;
  return ERR_OK;
}

// Measures the geometry in the given frame instead of using the stored box. With no geometry, or
// neither a mesh ring nor a shell ring, *box is left untouched and the call succeeds.
ErrorKind GeomBoxInFrame(const CvFrame_t* frame, const Geom_t* geom, Box_t* box) {
  if (geom == nullptr || (geom->meshes == nullptr && geom->shells == nullptr)) return ERR_OK;
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t result;
  BoxInitEmpty(&result);
  ErrorKind rc = ERR_OK;
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    if (rc != ERR_OK) return;
    Box_t meshBox;
    // A failing mesh ends the measuring and its code is returned, whereas a shell whose box cannot
    // be found is simply left out of the union.
    rc = MeshBoundingBox(frame, mesh, &meshBox);
    if (rc == ERR_OK) BoxUnion(&result, &meshBox, &result);
  });
  // Shells add the boxes of their face meshes; one without meshes adds
  // nothing.
  for (int32_t i = 0; rc == ERR_OK && i < RingCount(geom->shells); ++i) {
    const auto* shell = *static_cast<Shell_t* const*>(RingDataAt(geom->shells, i));
    Box_t shellBox;
    if (shell != nullptr && ShellBoundingBoxInFrame(frame, shell, &shellBox) == ERR_OK) {
      BoxUnion(&result, &shellBox, &result);
    }
  }
  // The box is written in one piece, so that callers may pass the
  // geometry's own box, which the walk above does not read.
  *box = result;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Takes the centre of the stored box and half its space diagonal, which encloses the box but need
// not be the tightest sphere around the part. A box of 3 x 4 x 12 from the origin gives centre
// (1.5, 2, 6) and radius 13 / 2 = 6.5. Without a set box the centre is the origin and the radius
// infinite. Either output may be null.
double GeomBoundingSphere(const Geom_t* geom, Vec3_t* centre, double* radius) {
  Vec3_t c{0, 0, 0};
  double r = std::numeric_limits<double>::infinity();
  if (geom != nullptr && BoxIsSet(&geom->box)) {
    const Box_t& b = geom->box;
    c = Vec3_t{(b.min[0] + b.max[0]) / 2, (b.min[1] + b.max[1]) / 2, (b.min[2] + b.max[2]) / 2};
    const double dx = b.max[0] - b.min[0], dy = b.max[1] - b.min[1], dz = b.max[2] - b.min[2];
    r = std::sqrt(dx * dx + dy * dy + dz * dz) / 2;
  }
  if (centre != nullptr) *centre = c;
  if (radius != nullptr) *radius = r;
  return r;
}

ErrorKind GeomTriangleCounts(const Geom_t* geom, int32_t* total, int32_t* downFacing, int32_t* hidden) {
  int32_t t = 0, d = 0, h = 0;
  if (geom != nullptr) {
    ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
      int32_t mt = 0, md = 0, mh = 0;
      // A mesh whose counts cannot be had adds nothing to any of the three sums, and the call
      // still succeeds.
      if (MeshTriangleStats(mesh, &mt, &md, &mh) != ERR_OK) return;
      t += mt;
      d += md;
      h += mh;
    });
  }
  if (total != nullptr) *total = t;
  if (downFacing != nullptr) *downFacing = d;
  if (hidden != nullptr) *hidden = h;
  return ERR_OK;
}

// Clears the element stamps and the counter together; resetting the counter alone would let old
// stamps match keys handed out again.
ErrorKind GeomResetVisitStamps(Geom_t* geom) {
  if (geom == nullptr) return ERR_OK;
  ForEachMesh(geom->meshes, [](Mesh_t* mesh) { MeshResetVisitStamps(mesh); });
  geom->visitStamp = 1;
  return ERR_OK;
}

// Hands out a key that the elements do not yet carry, so a walk can mark what it has visited
// without clearing the marks first. A new geometry goes from 0 through the reset to 1 and returns
// 2. From 65534 it returns 65535, and the call after that resets and returns 2 again. The result 0
// stands for a null geometry.
int32_t GeomNextVisitStamp(Geom_t* geom) {
  if (geom == nullptr) return 0;
  if (geom->visitStamp <= 0 || geom->visitStamp >= kVisitStampLimit) GeomResetVisitStamps(geom);
  return ++geom->visitStamp;
}

// Copies the visible triangles of the meshes into one new mesh, which the caller owns; the source
// meshes are not changed. A geometry with no meshes or no triangles is refused with ERR_BAD_ARG.
ErrorKind GeomMergeMeshes(const Geom_t* geom, Mesh_t** out) {
  if (geom == nullptr || out == nullptr || RingCount(geom->meshes) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  int64_t capacity = 0;
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    // Hidden triangles are counted too, so the capacity is an upper bound. The sum is 64-bit so
    // that it can be checked against the 32-bit limit before it is narrowed.
    if (mesh->triangleCount > 0) capacity += mesh->triangleCount;
  });
  if (capacity == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (capacity > std::numeric_limits<int32_t>::max()) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const int32_t capacity32 = static_cast<int32_t>(capacity);
  Mesh_t* merged = nullptr;
  ErrorKind rc = MeshCreate(u"Merged Mesh", &capacity32, &merged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t zero{0, 0, 0};
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    for (int32_t i = 0; i < mesh->triangleCount && rc == ERR_OK; ++i) {
      const MeshTriangle_t* t = &mesh->triangles[i];
      if (t->flags & MESH_F_HIDDEN) continue;
      MeshVertex_t* v[3];
      // The triangles are copied by corner position, not by vertex pointer, so the merged mesh
      // does not refer to vertices of the source.
      rc = MeshTriangleVertices(t, v);
      if (rc != ERR_OK) break;
      const Vec3_t corners[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
      rc = MeshAddTriangle(corners, &zero, merged);
    }
  });
  // The topology is built once, after the last triangle, so that it covers neighbours that came
  // from different meshes.
  if (rc == ERR_OK) rc = MeshBuildTopology(merged);
  if (rc != ERR_OK) {
    MeshFree(&merged);
    return ErrorFail(rc, kSrc);
  }
  *out = merged;
  return ERR_OK;
}

void GeomLogStatistics(const Geom_t* geom) {
  if (geom == nullptr) return;
  std::u16string line = u"Part Geometry Statistics: ";
  size_t nameLength = 0;
  // The name is measured within its array, because a name that fills it completely may have no
  // terminator.
  const size_t nameCapacity = sizeof geom->name / sizeof geom->name[0];
  while (nameLength < nameCapacity && geom->name[nameLength] != 0) ++nameLength;
  line.append(geom->name, nameLength);
  LogWrite(line.c_str());
  int64_t bytes = 0;
  ForEachMesh(geom->meshes, [&](Mesh_t* mesh) {
    // For one mesh with 1000 vertices, 3000 edges, 2000 triangles and room for 6000 edge
    // references this gives 432 + 48000 + 120000 + 144000 + 48000 = 360432 bytes, logged as 351 Kb
    // since the division cuts off the rest.
    bytes += kStatMeshBytes + kStatVertexBytes * mesh->vertexCount + kStatEdgeBytes * mesh->edgeCount +
             kStatTriangleBytes * mesh->triangleCount + kStatEdgeRefBytes * mesh->edgeRefCapacity;
  });
  const std::string text = "Total Memory for " + std::to_string(RingCount(geom->meshes)) + " meshes:  " +
                           std::to_string(bytes / 1024) + " Kb";
  LogWrite(UStrFromUtf8(text.c_str()).c_str());
}

// ---- Shells and loose faces -------------------------------------------------------

namespace {

// Drops the node at the position (the ring holds it).
void DropAt(Ring_t* ring, int32_t index) { RingRecycleNodeUnchecked(RingNodeAt(ring, index), ring); }

// Creates the ring on first use and leaves an existing one as it is, so callers can add to it
// right away.
ErrorKind PointerRing(Ring_t** ring) {
  if (*ring != nullptr) return ERR_OK;
  const ErrorKind rc = RingCreate(sizeof(void*), ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The given ring taken over, or its elements appended and the ring
// destroyed.
ErrorKind TakeRing(Ring_t** given, Ring_t** own) {
  if (*given == nullptr) return ERR_OK;
  const ErrorKind rc = RingMoveAll(given, own);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *given = nullptr;
  return ERR_OK;
}

}  // namespace

// The context belongs to the geometry from here on: GeomFree closes and deletes it, and GeomAbsorb
// can pass it on to another geometry.
ErrorKind GeomOpenNurbsContext(Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A second context would orphan the records held in the first.
  if (geom->nurbsContext != nullptr) return ERR_OK;
  const ErrorKind rc = NlibContextCreate(&geom->nurbsContext);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The geometry takes the shell over on success, but its box is not extended; GeomAddShellWithBox
// does that as well.
ErrorKind GeomAddShell(Shell_t* shell, Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (shell == nullptr) return ERR_OK;
  ErrorKind rc = PointerRing(&geom->shells);
  if (rc == ERR_OK) rc = RingAdd(geom->shells, &shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

ErrorKind GeomAddShellWithBox(Shell_t* shell, Geom_t* geom) {
  const ErrorKind rc = GeomAddShell(shell, geom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box;
  BoxInitEmpty(&box);
  // A shell whose box cannot be determined stays in the geometry and just leaves the box
  // unchanged. By this point a null geometry has already been refused by GeomAddShell.
  if (shell != nullptr && ShellBoundingBox(shell, &box) == ERR_OK) BoxUnion(&geom->box, &box, &geom->box);
  return ERR_OK;
}

// On success the ring is used up: it becomes the geometry's own or is emptied into it and
// destroyed. The caller's variable is not cleared, as only the local copy is, so it must not be
// used afterwards. The faces themselves remain the property of others.
ErrorKind GeomAttachFaces(Ring_t* faces, Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (faces == nullptr) return ERR_OK;
  const ErrorKind rc = TakeRing(&faces, &geom->faces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

// Takes the ring over in the same way as GeomAttachFaces, but here the shells become the
// geometry's to release. The box is not extended.
ErrorKind GeomAttachShells(Ring_t* shells, Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (shells == nullptr) return ERR_OK;
  const ErrorKind rc = TakeRing(&shells, &geom->shells);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

ErrorKind GeomAttachShellsAndFaces(Ring_t* shells, Ring_t* faces, Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Both rings must be given; if one is null, the other is not taken and stays with the caller.
  if (shells == nullptr || faces == nullptr) return ERR_OK;
  ErrorKind rc = TakeRing(&shells, &geom->shells);
  if (rc == ERR_OK) rc = TakeRing(&faces, &geom->faces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

// The index is applied to the mesh ring and the shell ring separately. With 3 meshes and 1 shell,
// index 0 drops the first of both, while index 2 drops a mesh alone. An index outside both rings
// removes nothing.
ErrorKind GeomRemoveAt(int32_t index, Geom_t* geom) {
  if (geom == nullptr) return ERR_OK;
  if (index >= 0 && index < RingCount(geom->meshes)) {
    // The pointer is read before its node is recycled, since the node's payload is no longer ours
    // afterwards.
    Mesh_t* mesh = *static_cast<Mesh_t**>(RingDataAt(geom->meshes, index));
    DropAt(geom->meshes, index);
    if (!(geom->flags & GEOM_F_SHARES_MESHES)) MeshFree(&mesh);
  }
  if (index >= 0 && index < RingCount(geom->shells)) {
    Shell_t* shell = *static_cast<Shell_t**>(RingDataAt(geom->shells, index));
    DropAt(geom->shells, index);
    NlibShellRelease(shell);
  }
  geom->changeStamp = MopNextId();
  return ERR_OK;
}

// Moves the meshes held by the shells' faces into the geometry's mesh ring, in shell and face
// order. As the faces are left without a mesh, a second call finds nothing to add. If adding
// fails, the meshes moved so far stay with the geometry and the others with their faces.
ErrorKind GeomCollectShellMeshes(Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t i = 0; i < RingCount(geom->shells); ++i) {
    const auto* shell = *static_cast<Shell_t* const*>(RingDataAt(geom->shells, i));
    if (shell == nullptr) continue;
    for (int32_t k = 0; k < RingCount(shell->faces); ++k) {
      auto* face = *static_cast<ShellFace_t**>(RingDataAt(shell->faces, k));
      if (face == nullptr || face->mesh == nullptr) continue;
      ErrorKind rc = PointerRing(&geom->meshes);
      if (rc == ERR_OK) rc = RingAdd(geom->meshes, &face->mesh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      face->mesh = nullptr;  // the geometry's now
    }
  }
  return ERR_OK;
}

// Moves the contents of *src into *dst and frees the emptied source. When *dst is null the source
// record itself is handed over, with its stamp and name unchanged. In both cases *src is null
// after success.
ErrorKind GeomAbsorb(Geom_t** src, Geom_t** dst) {
  if (src == nullptr || *src == nullptr || dst == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*dst == nullptr) {
    *dst = *src;
    *src = nullptr;
    return ERR_OK;
  }
  Geom_t* from = *src;
  Geom_t* to = *dst;
  // TakeRing clears each handle in the source as it goes, so GeomFree below finds no ring left to
  // release. After a failure the source still exists and holds what was not yet moved.
  ErrorKind rc = TakeRing(&from->shells, &to->shells);
  if (rc == ERR_OK) rc = TakeRing(&from->meshes, &to->meshes);
  if (rc == ERR_OK) rc = TakeRing(&from->faces, &to->faces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (from->nurbsContext != nullptr) {
    if (to->nurbsContext == nullptr) {
      // Handed over: closing it would free the absorbed shells' records.
      to->nurbsContext = from->nurbsContext;
    } else {
      NlibContextMerge(from->nurbsContext, to->nurbsContext);
      delete from->nurbsContext;  // emptied by the merge, not closed
    }
    // Has to be cleared before GeomFree, which would otherwise close and delete a context that is
    // now the target's or already deleted.
    from->nurbsContext = nullptr;
  }
  BoxUnion(&to->box, &from->box, &to->box);
  GeomFree(src);
  to->changeStamp = MopNextId();
  return ERR_OK;
}

// Validates the shells in turn and frees those that fail, keeping the others in their order.
ErrorKind GeomCheckShells(Geom_t* geom) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (geom->shells == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const int32_t count = RingCount(geom->shells);
  ErrorKind last = ERR_OK;
  for (int32_t i = 0; i < count; ++i) {
    // The front shell is taken out each time and put back at the end if it passes, so one round
    // per shell restores the order. With A, B, C and B failing, the ring goes B C A, then C A,
    // then A C.
    Shell_t* shell = *static_cast<Shell_t**>(RingDataAt(geom->shells, 0));
    DropAt(geom->shells, 0);
    last = ShellValidate(shell);
    if (last != ERR_OK) {
      ShellFree(&shell);
      continue;
    }
    const ErrorKind rc = RingAdd(geom->shells, &shell);
    if (rc != ERR_OK) {
      // The shell is already out of the ring here, so nobody else would free it.
      ShellFree(&shell);
      return ErrorFail(rc, kSrc);
    }
  }
  return last;
}

