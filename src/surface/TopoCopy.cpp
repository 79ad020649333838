/*
 * Duplicates B-rep records at each level, from a single vertex up to a whole shell, and turns a
 * face's orientation round. The shell copy works in stages: geometry first, then zeroed records
 * for trims, edges, vertices, loops and faces, and then the fields, with pointers translated
 * through a Mapping. The other copies build on one another, a face calling the loop copy and that
 * calling the edge and trim copies, and they return records that no shell lists. Reversal descends
 * the same way from face to loop to trim and changes the records in place.
 */
#include "surface/TopoCopy.h"

#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/vec.h"
#include "mesh/MeshCheck.h"
#include "nurbs/NlibXform.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsCurveEdit.h"
#include "surface/NurbsSurface.h"
#include "surface/NurbsSurfaceQuery.h"
#include "surface/TopoEdit.h"
#include "surface/TopoLoops.h"
#include "surface/internal/RingItems.h"

namespace {

constexpr const char* kSrc = "src/TopoCopy";

// A source list and the copy's records at the same positions: a reference is
// mapped through the table built once per list.
template <typename T>
class Mapping {
 public:
  void Build(const Ring_t* source) {
    int32_t i = 0;
    for (T* p : RingItems<T>(source)) {
      // Null entries get no key but still use up a position, so that the copies can be indexed
      // like the source list. For a source of a, null, b the table holds a at 0 and b at 2.
      if (p != nullptr) position_.emplace(p, i);
      ++i;
    }
  }
  // Has to receive one entry per source element, in source order, before the first lookup, because
  // the lookup indexes it without a bounds check.
  std::vector<T*>& Copies() { return copies_; }
  T* operator()(const T* source) const {
    if (source == nullptr) return nullptr;
    auto it = position_.find(source);
    return it == position_.end() ? nullptr : copies_[static_cast<size_t>(it->second)];
  }

 private:
  std::unordered_map<const T*, int32_t> position_;
  std::vector<T*> copies_;
};

// Appends to a copy's list without the membership test of the add family:
// the source lists hold every record once, so the copies are new.
ErrorKind Append(Ring_t** list, void* item) {
  // The ring is made on first use, so a source list without elements leaves the copy's list null.
  if (*list == nullptr) {
    ErrorKind rc = RingCreate(sizeof(void*), list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ErrorKind rc = RingAdd(*list, &item);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Zero-filled records, one per source element, appended to the copy's list.
template <typename T>
ErrorKind MakeBlanks(const Ring_t* source, Ring_t** list, Mapping<T>* map) {
  map->Build(source);
  const int32_t n = RingCount(source);
  // For an empty source *list stays as it was, which is null in a new shell.
  if (n == 0) return ERR_OK;
  ErrorKind rc = RingCreate(sizeof(void*), list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < n; ++i) {
    T* record = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (record == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    rc = RingAdd(*list, &record);
    // The record is in no ring yet, so nothing else would free it. Those made before it are in the
    // copy's list and go when the shell is freed.
    if (rc != ERR_OK) {
      std::free(record);
      return ErrorFail(rc, kSrc);
    }
    map->Copies().push_back(record);
  }
  return ERR_OK;
}

// Mapped elements of a source list, added through one of the add family;
// references outside the shell are left out.
template <typename T, typename C, typename Add>
ErrorKind AddMapped(const Ring_t* source, const Mapping<T>& map, C* container, Add add) {
  for (T* item : RingItems<T>(source)) {
    T* mapped = map(item);
    // A null entry maps to null as well and is dropped here, since the add family would refuse it
    // with ERR_EMPTY.
    if (mapped == nullptr) continue;
    ErrorKind rc = add(mapped, container);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Fills an empty shell whose context is already set. On failure the copy is left half built with
// its finished parts in its lists, and TopoShellCopy frees it through them. All blanks must exist
// before any is filled, because the records refer to each other in circles: an edge names its
// trims and a trim names its edge.
ErrorKind CopyShellInto(const Shell_t* shell, Shell_t* copy) {
  NlibContext* ctx = copy->context;
  Mapping<NurbsSurface_t> surfaces;
  Mapping<NurbsCurve_t> parCurves;
  Mapping<NurbsCurve_t> edgeCurves;
  surfaces.Build(shell->surfaces);
  parCurves.Build(shell->parCurves);
  edgeCurves.Build(shell->edgeCurves);
  for (NurbsSurface_t* s : RingItems<NurbsSurface_t>(shell->surfaces)) {
    NurbsSurface_t* c = nullptr;
    // A null entry in a geometry list ends the copy with ERR_EMPTY, unlike the record lists
    // further down, where it yields a zeroed record.
    ErrorKind rc = s == nullptr ? ERR_EMPTY : NlibSurfaceCopy(ctx, s, &c);
    if (rc == ERR_OK) rc = Append(&copy->surfaces, c);
    if (rc != ERR_OK) {
      // The copy's list does not hold c at this point, so freeing the shell would not reach it.
      NlibSurfaceFree(ctx, c);
      return ErrorFail(rc, kSrc);
    }
    surfaces.Copies().push_back(c);
  }
  // Trim curves in pass 0, edge curves in pass 1. Each copy enters the shell's list and the map in
  // the same step, which keeps their positions equal.
  for (int32_t pass = 0; pass < 2; ++pass) {
    Mapping<NurbsCurve_t>& map = pass == 0 ? parCurves : edgeCurves;
    const Ring_t* source = pass == 0 ? shell->parCurves : shell->edgeCurves;
    for (NurbsCurve_t* s : RingItems<NurbsCurve_t>(source)) {
      NurbsCurve_t* c = nullptr;
      ErrorKind rc = s == nullptr ? ERR_EMPTY : NlibCurveCopy(ctx, s, &c);
      if (rc == ERR_OK) rc = Append(pass == 0 ? &copy->parCurves : &copy->edgeCurves, c);
      if (rc != ERR_OK) {
        NlibCurveFreeIn(ctx, c);
        return ErrorFail(rc, kSrc);
      }
      map.Copies().push_back(c);
    }
  }
  Mapping<ShellTrim_t> trims;
  Mapping<ShellEdge_t> edges;
  Mapping<ShellVertex_t> vertices;
  Mapping<ShellLoop_t> loops;
  Mapping<ShellFace_t> faces;
  // Each call fills its map completely, so after these five lines any map may be consulted in any
  // order, even the edge map while edges are being filled, as partner needs.
  ErrorKind rc = MakeBlanks(shell->trims, &copy->trims, &trims);
  if (rc == ERR_OK) rc = MakeBlanks(shell->edges, &copy->edges, &edges);
  if (rc == ERR_OK) rc = MakeBlanks(shell->vertices, &copy->vertices, &vertices);
  if (rc == ERR_OK) rc = MakeBlanks(shell->loops, &copy->loops, &loops);
  if (rc == ERR_OK) rc = MakeBlanks(shell->faces, &copy->faces, &faces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  const std::vector<ShellTrim_t*> srcTrims = RingItems<ShellTrim_t>(shell->trims);
  for (size_t i = 0; i < srcTrims.size(); ++i) {
    const ShellTrim_t* s = srcTrims[i];
    ShellTrim_t* c = trims.Copies()[i];
    // The blank made for a null entry stays zeroed; it only keeps the positions in step.
    if (s == nullptr) continue;
    c->tag = s->tag;
    c->reversed3D = s->reversed3D;
    c->reserved[0] = s->reserved[0];
    c->reserved[1] = s->reserved[1];
    c->reserved2[0] = s->reserved2[0];
    c->reserved2[1] = s->reserved2[1];
    c->parCurve = parCurves(s->parCurve);
    c->counterpartEdge = edges(s->counterpartEdge);
    c->startVertex = vertices(s->startVertex);
    c->endVertex = vertices(s->endVertex);
    c->parentLoop = loops(s->parentLoop);
  }
  const std::vector<ShellEdge_t*> srcEdges = RingItems<ShellEdge_t>(shell->edges);
  for (size_t i = 0; i < srcEdges.size(); ++i) {
    const ShellEdge_t* s = srcEdges[i];
    ShellEdge_t* c = edges.Copies()[i];
    if (s == nullptr) continue;
    c->tag = s->tag;
    c->reserved[0] = s->reserved[0];
    c->reserved[1] = s->reserved[1];
    c->edgeCurve = edgeCurves(s->edgeCurve);
    c->vertex1 = vertices(s->vertex1);
    c->vertex2 = vertices(s->vertex2);
    c->partner = edges(s->partner);
    // The add function makes the edge's ring on first use and passes over a trim the ring already
    // holds.
    rc = AddMapped(s->trims, trims, c, TopoEdgeAddTrim);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const std::vector<ShellVertex_t*> srcVertices = RingItems<ShellVertex_t>(shell->vertices);
  for (size_t i = 0; i < srcVertices.size(); ++i) {
    const ShellVertex_t* s = srcVertices[i];
    ShellVertex_t* c = vertices.Copies()[i];
    if (s == nullptr) continue;
    c->position = s->position;
    rc = AddMapped(s->incidentEdges, edges, c, TopoVertexAddEdge);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const std::vector<ShellLoop_t*> srcLoops = RingItems<ShellLoop_t>(shell->loops);
  for (size_t i = 0; i < srcLoops.size(); ++i) {
    const ShellLoop_t* s = srcLoops[i];
    ShellLoop_t* c = loops.Copies()[i];
    if (s == nullptr) continue;
    c->type = s->type;
    // TopoLoopAddTrim also sets parentLoop, so for a trim this loop lists, that link replaces the
    // one mapped in the trim pass.
    rc = AddMapped(s->trims, trims, c, TopoLoopAddTrim);
    if (rc == ERR_OK) rc = AddMapped(s->edges, edges, c, TopoLoopAddEdge);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    c->face = faces(s->face);
  }
  const std::vector<ShellFace_t*> srcFaces = RingItems<ShellFace_t>(shell->faces);
  for (size_t i = 0; i < srcFaces.size(); ++i) {
    const ShellFace_t* s = srcFaces[i];
    ShellFace_t* c = faces.Copies()[i];
    // Set ahead of the null test, so that even a zeroed face names its shell.
    c->shell = copy;
    if (s == nullptr) continue;
    c->natural = s->natural;
    TopoFaceAttrCopy(&s->attributes, &c->attributes);
    // A mesh that cannot be copied does not fail the shell; the face goes on without one.
    // TopoFaceCopy returns the same failure as an error.
    if (s->mesh != nullptr && MeshCopy(s->mesh, &c->mesh) != ERR_OK) c->mesh = nullptr;
    c->surface = surfaces(s->surface);
    rc = AddMapped(s->loops, loops, c, TopoFaceAddLoop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// ---- Copies ---------------------------------------------------------------------------

void TopoFaceAttrCopy(const ShellFaceAttr_t* source, ShellFaceAttr_t* target) {
  if (source == nullptr || target == nullptr) return;
  target->red = source->red;
  target->green = source->green;
  target->blue = source->blue;
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t k = 0; k < 4; ++k) target->colours[i][k] = source->colours[i][k];
  }
  target->shininess = source->shininess;
  target->opacity = source->opacity;
}

ErrorKind TopoShellCopy(const Shell_t* shell, Shell_t** copy) {
  if (copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copy = nullptr;
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The copy gets a context of its own, so its geometry is released with it by TopoShellFree and
  // not through the source's context.
  NlibContext* ctx = nullptr;
  ErrorKind rc = NlibContextCreate(&ctx);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Shell_t* out = nullptr;
  rc = TopoShellCreate(&out);
  if (rc != ERR_OK) {
    // No shell holds the context yet, so it is closed and deleted by hand. Once out->context is
    // set, TopoShellFree does both.
    NlibContextClose(ctx);
    delete ctx;
    return ErrorFail(rc, kSrc);
  }
  out->context = ctx;
  rc = CopyShellInto(shell, out);
  if (rc != ERR_OK) {
    TopoShellFree(&out);
    return ErrorFail(rc, kSrc);
  }
  *copy = out;
  return ERR_OK;
}

ErrorKind TopoVertexCopy(const ShellVertex_t* vertex, ShellVertex_t** copy) {
  if (copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copy = nullptr;
  if (vertex == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only the position is carried over. With a null shell the new vertex is registered nowhere, and
  // it starts without incident edges.
  ErrorKind rc = TopoVertexCreate(&vertex->position, nullptr, copy);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoTrimCopy(NlibContext* context, const ShellTrim_t* trim, ShellTrim_t** copy) {
  if (copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copy = nullptr;
  if (trim == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trim->parCurve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  NurbsCurve_t* curve = nullptr;
  ErrorKind rc = NlibCurveCopy(context, trim->parCurve, &curve);
  if (rc == ERR_OK) rc = TopoTrimCreate(curve, copy);
  // TopoTrimCreate keeps nothing when it fails, so the copied curve is still to be freed here.
  // After success it belongs to the trim and goes with it in TopoTrimFree.
  if (rc != ERR_OK) {
    NlibCurveFreeIn(context, curve);
    return ErrorFail(rc, kSrc);
  }
  ShellTrim_t* c = *copy;
  c->tag = trim->tag;
  c->reversed3D = trim->reversed3D;
  c->reserved[0] = trim->reserved[0];
  c->reserved[1] = trim->reserved[1];
  c->reserved2[0] = trim->reserved2[0];
  c->reserved2[1] = trim->reserved2[1];
  return ERR_OK;
}

ErrorKind TopoEdgeCopy(NlibContext* context, const ShellEdge_t* edge, ShellEdge_t** copy) {
  if (copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copy = nullptr;
  if (edge == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (edge->edgeCurve == nullptr || edge->vertex1 == nullptr || edge->vertex2 == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  NurbsCurve_t* curve = nullptr;
  ShellVertex_t* v1 = nullptr;
  ShellVertex_t* v2 = nullptr;
  ErrorKind rc = NlibCurveCopy(context, edge->edgeCurve, &curve);
  if (rc == ERR_OK) rc = TopoVertexCopy(edge->vertex1, &v1);
  if (rc == ERR_OK) rc = TopoVertexCopy(edge->vertex2, &v2);
  if (rc == ERR_OK) rc = TopoEdgeCreate(curve, v1, v2, copy);
  // A failing TopoEdgeCreate takes its edge out of both vertices again and frees only the edge
  // record, so the curve and the vertices are still this function's. A vertex not made yet is
  // null, which TopoVertexFree accepts.
  if (rc != ERR_OK) {
    NlibCurveFreeIn(context, curve);
    TopoVertexFree(&v1);
    TopoVertexFree(&v2);
    return ErrorFail(rc, kSrc);
  }
  ShellEdge_t* c = *copy;
  c->tag = edge->tag;
  c->reserved[0] = edge->reserved[0];
  c->reserved[1] = edge->reserved[1];
  return ERR_OK;
}

namespace {

// Frees an edge made by TopoEdgeCopy with its two vertex records.
void FreeEdgeCopy(ShellEdge_t* edge) {
  // The vertices are read first because TopoEdgeFree releases the record that names them and
  // leaves the vertices themselves alone. One vertex serving both ends is freed once.
  ShellVertex_t* v1 = edge->vertex1;
  ShellVertex_t* v2 = edge->vertex2 == v1 ? nullptr : edge->vertex2;
  // With a null loop this takes the edge out of its vertices' rings; TopoEdgeFree with a null loop
  // would not.
  TopoEdgeDetach(edge, nullptr);
  TopoEdgeFree(&edge, nullptr);
  TopoVertexFree(&v1);
  TopoVertexFree(&v2);
}

}  // namespace

ErrorKind TopoLoopCopy(NlibContext* context, const ShellLoop_t* loop, const NurbsSurface_t* surface,
                       ShellLoop_t** copy) {
  if (copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copy = nullptr;
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (loop->edges == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // An existing but empty trim ring is refused, while a null one passes and gives no trim copies,
  // so the counts below differ.
  if (RingCount(loop->edges) == 0 || (loop->trims != nullptr && RingCount(loop->trims) == 0)) {
    return ErrorFail(ERR_EMPTY_LIST, kSrc);
  }
  std::vector<ShellEdge_t*> edgeCopies;
  std::vector<ShellTrim_t*> trimCopies;
  // May be called only while the copies belong to the two vectors alone, that is before
  // TopoLoopCreate or the rebuild has taken any of them.
  auto dropAll = [&]() {
    for (ShellEdge_t* e : edgeCopies) FreeEdgeCopy(e);
    for (ShellTrim_t* t : trimCopies) TopoTrimFree(&t, nullptr);
  };
  ErrorKind rc = ERR_OK;
  for (ShellEdge_t* e : RingItems<ShellEdge_t>(loop->edges)) {
    ShellEdge_t* c = nullptr;
    rc = TopoEdgeCopy(context, e, &c);
    if (rc != ERR_OK) break;
    edgeCopies.push_back(c);
  }
  for (ShellTrim_t* t : RingItems<ShellTrim_t>(loop->trims)) {
    if (rc != ERR_OK) break;
    ShellTrim_t* c = nullptr;
    rc = TopoTrimCopy(context, t, &c);
    if (rc != ERR_OK) break;
    c->parentLoop = nullptr;
    trimCopies.push_back(c);
  }
  if (rc != ERR_OK) {
    dropAll();
    return ErrorFail(rc, kSrc);
  }
  ShellLoop_t* out = nullptr;
  // Equal counts are taken to mean that edge i and trim i belong together, which is how
  // TopoLoopCreate links them. With 4 edges and 3 trims the other branch runs and passes 3 curves.
  if (edgeCopies.size() == trimCopies.size()) {
    Ring_t* edges = nullptr;
    Ring_t* trims = nullptr;
    rc = RingCreate(sizeof(void*), &edges);
    if (rc == ERR_OK) rc = RingCreate(sizeof(void*), &trims);
    for (size_t i = 0; i < edgeCopies.size() && rc == ERR_OK; ++i) {
      rc = RingAdd(edges, &edgeCopies[i]);
      if (rc == ERR_OK) rc = RingAdd(trims, &trimCopies[i]);
    }
    if (rc != ERR_OK) {
      // Destroying the rings drops only the lists; the records are still reached through the
      // vectors, and dropAll frees them.
      RingDestroy(&edges);
      RingDestroy(&trims);
      dropAll();
      return ErrorFail(rc, kSrc);
    }
    rc = TopoLoopCreate(edges, trims, &out);
    // Paired or freed with the loop by now.
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    // The edges cannot be paired with the trims: the loop is rebuilt on the
    // surface from the trims' curves, and the edge copies are not used.
    for (ShellEdge_t* e : edgeCopies) FreeEdgeCopy(e);
    edgeCopies.clear();
    std::vector<NurbsCurve_t*> curves;
    // The trim copies go on naming the same curves during the call, so the loop after it has to
    // settle one owner for each curve.
    for (ShellTrim_t* t : trimCopies) curves.push_back(t->parCurve);
    rc = TopoLoopFromParCurves(context, curves.data(), static_cast<int32_t>(curves.size()), surface, &out);
    // The curves that passed to the new loop left their slots; the rest are
    // still the trim copies'.
    for (size_t i = 0; i < trimCopies.size(); ++i) {
      if (curves[i] == nullptr) trimCopies[i]->parCurve = nullptr;
      TopoTrimFree(&trimCopies[i], nullptr);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Set after either branch, so that the source's type replaces whatever the new loop was made
  // with.
  out->type = loop->type;
  *copy = out;
  return ERR_OK;
}

ErrorKind TopoFaceCopy(NlibContext* context, const ShellFace_t* face, ShellFace_t** copy) {
  if (copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *copy = nullptr;
  if (face == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (face->surface == nullptr || face->loops == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (RingCount(face->loops) == 0) return ErrorFail(ERR_EMPTY_LIST, kSrc);
  NurbsSurface_t* surface = nullptr;
  ErrorKind rc = NlibSurfaceCopy(context, face->surface, &surface);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ShellFace_t* out = nullptr;
  rc = TopoFaceCreate(surface, &out);
  if (rc != ERR_OK) {
    NlibSurfaceFree(context, surface);
    return ErrorFail(rc, kSrc);
  }
  out->natural = face->natural;
  TopoFaceAttrCopy(&face->attributes, &out->attributes);
  // The ring is filled directly rather than through TopoFaceAddLoop, which would set natural to 0
  // and lose the value copied above.
  rc = RingCreate(sizeof(void*), &out->loops);
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) {
    if (rc != ERR_OK) break;
    ShellLoop_t* c = nullptr;
    rc = TopoLoopCopy(context, loop, face->surface, &c);
    if (rc != ERR_OK) break;
    // TopoFaceFree releases only loops whose face link names the face being freed, so the link
    // must be in place before any later step can fail.
    c->face = out;
    rc = RingAdd(out->loops, &c);
    // This loop is not in the face's ring, so the clean-up below would miss it.
    if (rc != ERR_OK) TopoLoopFree(&c);
  }
  if (rc == ERR_OK && face->mesh != nullptr) rc = MeshCopy(face->mesh, &out->mesh);
  // The new face has no shell, so TopoFaceFree releases its loops and mesh but not the surface,
  // which needs a call of its own.
  if (rc != ERR_OK) {
    TopoFaceFree(&out);
    NlibSurfaceFree(context, surface);
    return ErrorFail(rc, kSrc);
  }
  *copy = out;
  return ERR_OK;
}

// ---- Reversal -------------------------------------------------------------------------

ErrorKind TopoTrimReverse(ShellTrim_t* trim) {
  if (trim == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trim->parentLoop == nullptr || trim->parentLoop->face == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (trim->parCurve != nullptr) {
    // Mirroring in u alone would make a counterclockwise boundary run clockwise. Reversing the
    // curve's direction as well restores the sense in which the loop goes round its region.
    ErrorKind rc = NlibCurveReverse(trim->parCurve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;
    rc = NlibSurfaceRange(trim->parentLoop->face->surface, &umin, &umax, &vmin, &vmax);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Half a turn about the line u = (umin + umax) / 2 in the (u, v) plane
    // maps (u, v) to (umin + umax - u, v).
    const Vec3_t axis{0.0, vmax - vmin, 0.0};
    // For a u range of 2 to 6 the axis stands at u = 4, so a curve point at u = 3 moves to 2 + 6 -
    // 3 = 5 and keeps its v.
    const Vec3_t point{0.5 * (umin + umax), vmin, 0.0};
    rc = NlibCurveRotate(&axis, &point, kPi, trim->parCurve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ShellVertex_t* start = trim->startVertex;
  trim->startVertex = trim->endVertex;
  trim->endVertex = start;
  // The edge curve is left as it is, so the trim now runs the other way relative to it.
  trim->reversed3D = trim->reversed3D == 0 ? 1 : 0;
  return ERR_OK;
}

ErrorKind TopoLoopReverse(ShellLoop_t* loop) {
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
    ErrorKind rc = TopoTrimReverse(trim);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Each trim now runs backwards, so the order is turned too, for the end of one to meet the start
  // of the next: a, b, c becomes c, b, a. The edge ring follows so that edge i stays beside trim
  // i.
  RingReverse(loop->trims);
  if (loop->edges != nullptr) RingReverse(loop->edges);
  return ERR_OK;
}

ErrorKind TopoFaceReverse(ShellFace_t* face) {
  if (face == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The surface is flipped before the loops because TopoTrimReverse reads from it the u range it
  // mirrors about.
  if (face->surface != nullptr) {
    ErrorKind rc = NlibSurfaceReverse(1, face->surface);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) {
    ErrorKind rc = TopoLoopReverse(loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (face->mesh != nullptr) {
    ErrorKind rc = MeshFlipOrientation(face->mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TopoLoopReverseCurves(ShellLoop_t* loop) {
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // In place the library allocates nothing: an unopened work area serves.
  NlibContext work{};
  for (ShellEdge_t* edge : RingItems<ShellEdge_t>(loop->edges)) {
    // Entries without a library curve are passed over, not treated as an error, so a partly filled
    // loop can still be turned.
    if (edge == nullptr || edge->edgeCurve == nullptr || edge->edgeCurve->curve == nullptr) continue;
    const int32_t status = N_currev(edge->edgeCurve->curve, edge->edgeCurve->curve, &work);
    if (status != 0) return ErrorFail(status, kSrc);
  }
  if (loop->edges != nullptr) RingReverse(loop->edges);
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
    if (trim == nullptr || trim->parCurve == nullptr || trim->parCurve->curve == nullptr) continue;
    // Unlike TopoTrimReverse this does not mirror in u: the curve keeps its place in the parameter
    // plane and only its direction changes.
    const int32_t status = N_currev(trim->parCurve->curve, trim->parCurve->curve, &work);
    if (status != 0) return ErrorFail(status, kSrc);
  }
  RingReverse(loop->trims);
  return ERR_OK;
}
