#include "surface/internal/NlibMeshShell.h"

#include <vector>

#include <omp.h>

#include "base/ring.h"
#include "mesh/mesh.h"
#include "mesh/MeshStitch.h"
#include "surface/internal/FaceBoundary.h"
#include "surface/internal/NlibTessellate.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsSurface.h"
#include "surface/Qtree.h"
#include "surface/SurfaceMesh.h"
#include "surface/TopoCopy.h"
#include "surface/TopoEdit.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/NlibMeshShell";

// Faces meshed one by one sample the edges they share each in its own way;
// their border vertices are joined where they lie within kStitchWeld
// tolerances of each other, and inserted into the other face's border edge
// where they lie within kStitchReach tolerances of it. Both chords of a
// common edge lie within the tolerance of the edge, so their vertices lie
// within twice the tolerance of each other's chords.
constexpr double kStitchWeld = 0.01;
constexpr double kStitchReach = 2.0;

ShellFace_t* FaceAt(const Ring_t* faces, int32_t i) { return *static_cast<ShellFace_t**>(RingDataAt(faces, i)); }

// The face's parameter loops, oriented as a nest (outer boundaries counter-
// clockwise, holes clockwise; the traces are reversed in place and stay in
// the list).
ErrorKind OrientedBoundaries(double tolerance, const ShellFace_t* face, TraceListNode_t** loops) {
  ErrorKind rc = NlibFaceParamBoundaries(tolerance, face, loops);
  if (rc != ERR_OK || *loops == nullptr) return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  TraceNestNode_t* nest = nullptr;
  rc = TraceNestFromList(*loops, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
  if (rc == ERR_OK) rc = TraceNestOrient(nest);
  TraceNestFree(&nest);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NaturalMesh(double tolerance, const char16_t* name, const ShellFace_t* face, Mesh_t** out) {
  QTree_t* root = nullptr;
  ErrorKind rc = SurfaceQtreeCreate(tolerance, face->surface, &root);
  if (rc == ERR_OK) rc = SurfaceMeshQtree(name, face->surface, root, out);
  QtreeFree(&root);
  if (rc != ERR_OK) {
    MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The quadtree and the trimmed mesh over the loops.
ErrorKind TrimmedMesh(double tolerance, const char16_t* name, const ShellFace_t* face, const TraceListNode_t* loops,
                      bool* treeFailed, Mesh_t** out) {
  QTree_t* root = nullptr;
  ErrorKind rc = SurfaceQtreeCreateTrimmed(tolerance, face->surface, loops, &root);
  *treeFailed = rc != ERR_OK;
  if (rc == ERR_OK) rc = SurfaceMeshTrimmed(name, face->surface, loops, root, out);
  QtreeFree(&root);
  if (rc != ERR_OK) {
    MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The library's mesh of a copy of the face made in the face's context; the
// copy (with its surface record) is freed again.
ErrorKind LibraryMesh(double tolerance, const ShellFace_t* face, NlibContext* context, Mesh_t** out) {
  ShellFace_t* copy = nullptr;
  ErrorKind rc = TopoFaceCopy(context, face, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NlibTessellateFace(tolerance, copy, out);
  NurbsSurface_t* surface = copy->surface;
  TopoFaceFree(&copy);
  NlibSurfaceFree(context, surface);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void Attach(ShellFace_t* face, Mesh_t* mesh) {
  if (face->mesh != mesh) MeshFree(&face->mesh);
  face->mesh = mesh;
  mesh->ownerFace = face;
}

// One face as a parallel worker meshes it.
ErrorKind WorkerFace(double tolerance, ShellFace_t* face, NlibContext* context, Mesh_t** out) {
  *out = nullptr;
  if (face == nullptr || face->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (face->natural != 0) return NaturalMesh(tolerance, u"FaceMesh", face, out);
  TraceListNode_t* loops = nullptr;
  ErrorKind rc = OrientedBoundaries(tolerance, face, &loops);
  if (rc == ERR_OK && loops == nullptr) {
    rc = NaturalMesh(tolerance, u"FaceMesh", face, out);
  } else if (rc == ERR_OK) {
    bool treeFailed = false;
    if (TrimmedMesh(tolerance, u"FaceMesh", face, loops, &treeFailed, out) != ERR_OK) {
      rc = LibraryMesh(tolerance, face, context, out);
    }
  }
  TraceFreeList(&loops);
  if (rc != ERR_OK) {
    MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// One face as the serial loop meshes it: the library first for a trimmed
// face, the trimmed mesher where the library fails.
ErrorKind SerialFace(double tolerance, ShellFace_t* face, NlibContext* context, Mesh_t** out) {
  *out = nullptr;
  if (face == nullptr || face->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (face->natural != 0) return NaturalMesh(tolerance, u"TestMesh", face, out);
  TraceListNode_t* loops = nullptr;
  ErrorKind rc = OrientedBoundaries(tolerance, face, &loops);
  if (rc == ERR_OK && loops == nullptr) {
    rc = NaturalMesh(tolerance, u"TestMesh", face, out);
  } else if (rc == ERR_OK && LibraryMesh(tolerance, face, context, out) != ERR_OK) {
    bool treeFailed = false;
    // The trimmed mesher's own failure leaves the face without a mesh; only
    // a tree that cannot be built ends the loop.
    const ErrorKind trimmed = TrimmedMesh(tolerance, u"TestMesh", face, loops, &treeFailed, out);
    if (trimmed != ERR_OK && treeFailed) rc = trimmed;
  }
  TraceFreeList(&loops);
  if (rc != ERR_OK) {
    MeshFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The meshes of the ring's faces share the points of their common edges, so
// that the shell's mesh is closed wherever its faces are sewn. Run after
// every face is meshed, on the calling thread, in ring order: the parallel
// and the serial loop stitch the same way.
ErrorKind StitchFaces(double tolerance, const Ring_t* faces) {
  std::vector<Mesh_t*> meshes;
  for (int32_t i = 0; i < RingCount(faces); ++i) {
    ShellFace_t* face = FaceAt(faces, i);
    if (face != nullptr && face->mesh != nullptr) meshes.push_back(face->mesh);
  }
  const ErrorKind rc =
      MeshStitchBorders(kStitchWeld * tolerance, kStitchReach * tolerance, meshes.data(), int32_t(meshes.size()));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind NlibMeshShellFaces(double tolerance, Shell_t* shell, CProgressMonitor*, CProgressMonitor*) {
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = omp_in_parallel() ? NlibMeshFacesSerial(tolerance, shell->faces, nullptr, nullptr)
                                   : NlibMeshFacesParallel(tolerance, shell->faces, shell->context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibMeshFacesParallel(double tolerance, Ring_t* faces, NlibContext*) {
  if (faces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t count = RingCount(faces);
  if (count < 1) return ErrorFail(ERR_EMPTY_LIST, kSrc);
  if (!omp_in_parallel() && omp_get_num_threads() < omp_get_max_threads()) {
    omp_set_num_threads(omp_get_max_threads());
  }
  // Each worker takes one contiguous block of faces; a face is read and
  // written by its worker only. The face copy for the library is made in the
  // worker's context for the face, not in the shell's (shared) context.
  // Each face's result, written by its worker only; the first failure in
  // ring order is the answer, as the serial loop gives it.
  std::vector<ErrorKind> results(size_t(count), ERR_OK);
#pragma omp parallel for schedule(static) shared(faces, count, tolerance, results)
  for (int32_t i = 0; i < count; ++i) {
    NlibContext* context = nullptr;
    if (NlibContextCreate(&context) != ERR_OK) {
      ErrorTrace(ERR_NO_MEMORY, kSrc, __LINE__);
      results[size_t(i)] = ERR_NO_MEMORY;
      continue;
    }
    ShellFace_t* face = FaceAt(faces, i);
    Mesh_t* mesh = nullptr;
    // A failing face stays without a mesh; WorkerFace has traced why.
    results[size_t(i)] = WorkerFace(tolerance, face, context, &mesh);
    if (results[size_t(i)] == ERR_OK && mesh != nullptr) Attach(face, mesh);
    NlibContextClose(context);
    delete context;
  }
  for (ErrorKind rc : results) {
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = StitchFaces(tolerance, faces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibMeshFacesSerial(double tolerance, Ring_t* faces, CProgressMonitor* cancel, CProgressMonitor* progress) {
  if (faces == nullptr) return ERR_OK;
  const int32_t count = RingCount(faces);
  if (count < 1) return ERR_OK;
  if (progress != nullptr) {
    progress->SetRange(0, count, 1);
    progress->SetPosition(0);
  }
  for (int32_t i = 0; i < count; ++i) {
    NlibContext* context = nullptr;
    ErrorKind rc = NlibContextCreate(&context);
    if (progress != nullptr) progress->StepIt();
    if (rc == ERR_OK && ProgressMonitorCancelled(cancel)) rc = ERR_CANCELLED;
    ShellFace_t* face = FaceAt(faces, i);
    Mesh_t* mesh = nullptr;
    if (rc == ERR_OK) rc = SerialFace(tolerance, face, context, &mesh);
    if (rc == ERR_OK && mesh != nullptr) Attach(face, mesh);
    if (context != nullptr) {
      NlibContextClose(context);
      delete context;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = StitchFaces(tolerance, faces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GeomMeshShells(double tolerance, Geom_t* geom, CProgressMonitor* cancel, CProgressMonitor* progress) {
  if (geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (geom->shells == nullptr) return ERR_OK;
  const int32_t count = RingCount(geom->shells);
  for (int32_t i = 0; i < count; ++i) {
    Shell_t* shell = *static_cast<Shell_t**>(RingDataAt(geom->shells, i));
    const ErrorKind rc = NlibMeshShellFaces(tolerance, shell, cancel, progress);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
