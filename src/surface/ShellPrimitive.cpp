/*
 * Builds shells for boxes, cones, cylinders, spheres, tori, four-corner patches and existing
 * surfaces. The public functions check their arguments, make an empty shell, create surface
 * records in the shell's context and pass them to AddNaturalFace, which bounds each by its natural
 * loop and adds or sews it in. Flat round ends are made by AddCap in a separate shell and copied
 * over. Shells get a new context except in NlibShellFromSurface, which works in the caller's. A
 * failure after the shell exists frees it together with the faces it already holds.
 */
#include "surface/ShellPrimitive.h"

#include <cmath>
#include <vector>

#include "nurbs/NlibEval.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsSurface.h"
#include "surface/Shell.h"
#include "surface/ShellBuild.h"
#include "surface/ShellTransform.h"
#include "surface/TopoCopy.h"
#include "surface/TopoEdit.h"
#include "trace/tracePolyline.h"
#include "trace/traceRegions.h"
#include "trace/tracenest.h"

namespace {

constexpr const char* kSrc = "src/NlibPrimitive";

// A null pointer counts as not finite, so callers can pass their arguments here without a null
// check of their own.
bool FiniteVec(const Vec3_t* v) {
  return v != nullptr && std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
}

// The finite test is needed beside the minimum because infinity would pass the comparison.
bool Size(double v) { return std::isfinite(v) && v >= kPrimitiveMinSize; }

// On failure the context is untouched and remains the caller's to close or keep.
ErrorKind NewShellIn(NlibContext* context, Shell_t** out) {
  *out = nullptr;
  ErrorKind rc = TopoShellCreate(out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  (*out)->context = context;
  return ERR_OK;
}

ErrorKind NewShell(Shell_t** out) {
  *out = nullptr;
  NlibContext* context = nullptr;
  ErrorKind rc = NlibContextCreate(&context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NewShellIn(context, out);
  if (rc != ERR_OK) {
    // No shell took the context, so it is closed and deleted here; once a shell holds it, freeing
    // the shell is the cleanup path.
    NlibContextClose(context);
    delete context;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The surface record as a natural face of the shell, added (sewn at the
// tolerance when it is positive). The record is the shell's afterwards,
// also on failure.
ErrorKind AddNaturalFace(NurbsSurface_t* surface, Shell_t* shell, double sewTolerance) {
  ShellFace_t* face = nullptr;
  ErrorKind rc = TopoFaceCreate(surface, &face);
  if (rc != ERR_OK) {
    // No face refers to the record yet, but this function has already taken it over, so it must be
    // freed here.
    NlibSurfaceFree(shell->context, surface);
    return ErrorFail(rc, kSrc);
  }
  ShellLoop_t* loop = nullptr;
  rc = NlibFaceNaturalLoop(shell->context, surface, shell, &loop);
  if (rc == ERR_OK) {
    rc = TopoFaceAddLoop(loop, face);
    // The loop's vertices are the shell's and stay with it.
    if (rc != ERR_OK) TopoLoopFreeInShell(&loop, shell);
  }
  // Bounded by its natural loop only, the face stays natural.
  if (rc == ERR_OK) face->natural = 1;
  // The loop has to be on the face before this step, since sewing works on the face's edges. A
  // tolerance of 0.0 selects the plain add, used when there is no neighbour to join.
  if (rc == ERR_OK) rc = sewTolerance > 0.0 ? TopoShellSewFace(face, shell, sewTolerance) : TopoShellAddFace(face, shell);
  if (rc != ERR_OK) {
    // A face in the shell's list goes with the shell.
    if (face->shell == nullptr) {
      // The loops are gathered into a vector first, so that freeing them does not disturb the ring
      // being read.
      std::vector<ShellLoop_t*> loops;
      for (int32_t i = 0; i < RingCount(face->loops); ++i) {
        loops.push_back(static_cast<ShellLoop_t*>(TopoListAt(face->loops, i)));
      }
      for (ShellLoop_t* l : loops) TopoLoopFreeInShell(&l, shell);
      TopoFaceFree(&face);
      // Freeing the face does not free its surface record, so the record is released separately,
      // after the face that points to it.
      NlibSurfaceFree(shell->context, surface);
    }
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Adds the bilinear patch through four corners, given in order round its rim. The patch is made in
// the shell's own context so that surface and shell live and die together.
ErrorKind AddCornerFace(const Vec3_t p[4], Shell_t* shell, double sewTolerance) {
  // The corners are flattened to x, y, z triples: corner 2, for example, fills entries 6 to 8.
  const double c[12] = {p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z,
                        p[2].x, p[2].y, p[2].z, p[3].x, p[3].y, p[3].z};
  NlibSurface_t* lib = nullptr;
  ErrorKind rc = NlibBilinearFromCorners(c, &lib, shell->context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NurbsSurface_t* surface = nullptr;
  rc = NlibSurfaceRecordNew(lib, &surface);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = AddNaturalFace(surface, shell, sewTolerance);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The frame of a cone or cylinder: Z along the axis, X along xDirection
// where it makes a frame with it.
ErrorKind AxisFrame(const Vec3_t* origin, const Vec3_t* xDirection, const Vec3_t* axis, CvFrame_t* frame) {
  frame->origin = *origin;
  // An xDirection parallel to the axis spans no frame with it. The fallback lets Mat3FromZAxis
  // choose X, which for a round cap only moves the point where the circle starts.
  if (Mat3FromXZAxes(xDirection, axis, &frame->axes) == ERR_OK) return ERR_OK;
  ErrorKind rc = Mat3FromZAxis(axis, &frame->axes);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A circular cap at the given height of the frame, built flat in the frame
// and moved into place, copied into the shell (reversed for the base) and
// sewn at 10 x the tolerance.
ErrorKind AddCap(double tolerance, const CvFrame_t& frame, double radius, double height, bool reverse,
                 Shell_t* shell) {
  // The circle is given in frame coordinates, where the axis is Z: the base lies at z = 0 and a
  // top cap at z = height.
  const Vec3_t centre{0.0, 0.0, height};
  const Vec3_t xAxis{1.0, 0.0, 0.0};
  const Vec3_t normal{0.0, 0.0, 1.0};
  Trace_t* circle = nullptr;
  ErrorKind rc = TraceCircleCreate(&centre, radius, &xAxis, &normal, &circle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* list = nullptr;
  rc = TraceListAppend(circle, &list);
  // The circle is in no list when the append fails, so it is destroyed by itself; after a
  // successful append it goes with the list.
  if (rc != ERR_OK) {
    RingDestroy(&circle);
    return ErrorFail(rc, kSrc);
  }
  TraceListNode_t* regions = nullptr;
  TraceListNode_t* polylines = nullptr;
  TraceNestNode_t* nest = nullptr;
  Box_t box{};
  Ring_t* planar = nullptr;
  // Each step consumes the result of the one before and is skipped once rc holds an error:
  // regions, polylines within the tolerance, nest, box, then the planar shells. The cleanup at the
  // end therefore sees null for whatever was not reached.
  rc = TraceListMakeRegions(0, tolerance, list, &regions);
  if (rc == ERR_OK) rc = TraceListToPolyline(tolerance, regions, &polylines);
  if (rc == ERR_OK && polylines == nullptr) rc = ERR_EMPTY;
  if (rc == ERR_OK) rc = TraceNestFromList(polylines, &nest);
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK) rc = TraceNestBox(nest, &box);
  if (rc == ERR_OK) rc = NlibShellsFromPlanarRegion(nest, &box, &planar);
  // A single circle bounds a single region, so the first shell and its first face are the cap.
  Shell_t* source = rc == ERR_OK ? static_cast<Shell_t*>(TopoListAt(planar, 0)) : nullptr;
  if (rc == ERR_OK && source == nullptr) rc = ERR_EMPTY;
  // Moves the flat cap from frame coordinates to the world. This precedes the copy, so the copy is
  // already in place when it is sewn.
  if (rc == ERR_OK) rc = ShellFrameTransform(1, source, &frame);
  ShellFace_t* face = rc == ERR_OK ? static_cast<ShellFace_t*>(TopoListAt(source->faces, 0)) : nullptr;
  if (rc == ERR_OK && face == nullptr) rc = ERR_EMPTY;
  ShellFace_t* copy = nullptr;
  // The source shell has its own context and is released below, so the face is copied into the
  // target's context to outlive it.
  if (rc == ERR_OK) rc = TopoFaceCopy(shell->context, face, &copy);
  // The cap is built facing along +Z. At the base the body lies on that side, so the copy is
  // turned to face away from it.
  if (rc == ERR_OK && reverse) rc = TopoFaceReverse(copy);
  // Sewn more loosely than the rim was approximated: with a tolerance of 0.001 the cap joins at
  // 0.01.
  if (rc == ERR_OK) rc = TopoShellSewFace(copy, shell, kTopCapSewFactor * tolerance);
  // A copy that already names a shell is freed with that shell. Otherwise it is still ours, and
  // its surface pointer is saved because the face is gone by the time the surface is freed.
  if (rc != ERR_OK && copy != nullptr && copy->shell == nullptr) {
    NurbsSurface_t* surface = copy->surface;
    TopoFaceFree(&copy);
    NlibSurfaceFree(shell->context, surface);
  }
  NlibShellListRelease(&planar);
  if (nest != nullptr) TraceNestFree(&nest);
  if (polylines != nullptr) TraceFreeList(&polylines);
  if (regions != nullptr) TraceFreeList(&regions);
  TraceFreeList(&list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ConeOrCylinder(double tolerance, const Vec3_t* origin, const Vec3_t* xDirection, const Vec3_t* axis,
                         double radius, double height, double halfAngle, bool cylinder, Shell_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // Writing the tolerance test as a negated comparison makes NaN fail along with zero and negative
  // values.
  if (!Size(radius) || !Size(height) || !std::isfinite(halfAngle) || !(tolerance > 0.0) ||
      !std::isfinite(tolerance) || !FiniteVec(origin) || !FiniteVec(xDirection) || !FiniteVec(axis)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The axis is scaled to unit length so that its length plays no part: with axis (0, 0, 5) and
  // height 2 the top cap belongs at 2, not 10. An axis that cannot be normalised is a bad
  // argument.
  Vec3_t unitAxis = *axis;
  if (VecNormalize(&unitAxis) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  CvFrame_t frame{};
  ErrorKind rc = AxisFrame(origin, xDirection, &unitAxis, &frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Shell_t* shell = nullptr;
  rc = NewShell(&shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NurbsSurface_t* side = nullptr;
  rc = cylinder ? NlibSurfaceCylinder(shell->context, origin, &unitAxis, xDirection, radius, height, &side)
                : NlibSurfaceCone(shell->context, origin, &unitAxis, xDirection, radius, height, halfAngle, &side);
  // The side goes in first, unsewn, because the caps need its edges to be sewn to.
  if (rc == ERR_OK) rc = AddNaturalFace(side, shell, 0.0);
  if (rc == ERR_OK) rc = AddCap(tolerance, frame, radius, 0.0, true, shell);
  // Only the cylinder gets a second cap, at the far end and facing along the axis; a cone gets the
  // base cap alone.
  if (rc == ERR_OK && cylinder) rc = AddCap(tolerance, frame, radius, height, false, shell);
  if (rc != ERR_OK) {
    TopoShellFree(&shell);
    return ErrorFail(rc, kSrc);
  }
  *out = shell;
  return ERR_OK;
}

// A shell of one natural face on the record made by `make` in a new context.
template <typename F>
ErrorKind SurfaceShell(F make, Shell_t** out) {
  Shell_t* shell = nullptr;
  ErrorKind rc = NewShell(&shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NurbsSurface_t* surface = nullptr;
  // The shell exists before the surface because the surface must be created in the shell's
  // context.
  rc = make(shell->context, &surface);
  if (rc == ERR_OK) rc = AddNaturalFace(surface, shell, 0.0);
  if (rc != ERR_OK) {
    TopoShellFree(&shell);
    return ErrorFail(rc, kSrc);
  }
  *out = shell;
  return ERR_OK;
}

}  // namespace

ErrorKind NlibShellBox(const Box_t* box, const Vec3_t* margins, Shell_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (box == nullptr || !FiniteVec(margins)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The x and y margins widen both sides, while the z margin raises only the top. A box from 0 to
  // 10 on each axis with margins (1, 2, 3) becomes x -1 to 11, y -2 to 12, z 0 to 13.
  const double x0 = box->min[0] - margins->x, x1 = box->max[0] + margins->x;
  const double y0 = box->min[1] - margins->y, y1 = box->max[1] + margins->y;
  const double z0 = box->min[2], z1 = box->max[2] + margins->z;
  // The negated comparisons reject NaN as well as sides that are too short. An infinite limit
  // could pass them, but it makes the sum infinite or NaN and is caught there.
  if (!(x1 - x0 >= kPrimitiveMinSize) || !(y1 - y0 >= kPrimitiveMinSize) || !(z1 - z0 >= kPrimitiveMinSize) ||
      !std::isfinite(x0 + x1 + y0 + y1 + z0 + z1)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Each row runs counter-clockwise as seen from outside the box. For the top, the first side is
  // +x and the second +y, whose cross product is +z. A row in the other order would turn its face
  // inward.
  const Vec3_t faces[6][4] = {
      {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // top
      {{x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}},  // bottom
      {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // front
      {{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}},  // back
      {{x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}},  // left
      {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // right
  };
  Shell_t* shell = nullptr;
  ErrorKind rc = NewShell(&shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const auto& corners : faces) {
    // Each face is sewn to those already in the shell, so that neighbours share their edges and
    // the six faces close up.
    rc = AddCornerFace(corners, shell, kBoxSewTol);
    if (rc != ERR_OK) {
      TopoShellFree(&shell);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = shell;
  return ERR_OK;
}

ErrorKind NlibShellCone(double tolerance, const Vec3_t* origin, const Vec3_t* xDirection, const Vec3_t* axis,
                        double radius, double height, double halfAngle, Shell_t** out) {
  ErrorKind rc = ConeOrCylinder(tolerance, origin, xDirection, axis, radius, height, halfAngle, false, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The half angle passed as 0.0 is not used for a cylinder; it only has to pass the shared finite
// check.
ErrorKind NlibShellCylinder(double tolerance, const Vec3_t* origin, const Vec3_t* xDirection, const Vec3_t* axis,
                            double radius, double height, Shell_t** out) {
  ErrorKind rc = ConeOrCylinder(tolerance, origin, xDirection, axis, radius, height, 0.0, true, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind NlibShellSphere(const Vec3_t* centre, double radius, Shell_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!Size(radius) || !FiniteVec(centre)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = SurfaceShell(
      [&](NlibContext* ctx, NurbsSurface_t** s) { return NlibSurfaceSphere(ctx, centre, radius, s); }, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The library's sphere turns u direction x v direction into the ball: its
  // face is reversed where it does, so that the shell faces out.
  auto* face = static_cast<ShellFace_t*>(TopoListAt((*out)->faces, 0));
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  double point[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
  // One sample is enough, since a sphere's normal stays on the same side throughout. The middle of
  // the range keeps away from the ends, where the parameter lines can shrink to a pole.
  if (U_surpar(face->surface->surface, &u0, &u1, &v0, &v1) != NLIB_OK ||
      N_surnor(face->surface->surface, 0.5 * (u0 + u1), 0.5 * (v0 + v1), 1, 1, point, normal) != NLIB_OK) {
    // SurfaceShell has already stored the shell in the output, so later failures free it through
    // out.
    TopoShellFree(out);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  // The dot product of the radius vector and the normal. With centre (0, 0, 0), point (2, 0, 0)
  // and normal (-1, 0, 0) it is -2, so the face is reversed.
  const double outward = (point[0] - centre->x) * normal[0] + (point[1] - centre->y) * normal[1] +
                         (point[2] - centre->z) * normal[2];
  if (outward < 0.0) rc = TopoFaceReverse(face);
  if (rc != ERR_OK) {
    TopoShellFree(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind NlibShellTorus(const Vec3_t* centre, const Vec3_t* axis, double majorRadius, double minorRadius,
                         Shell_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!Size(majorRadius) || !Size(minorRadius) || !FiniteVec(centre) || !FiniteVec(axis)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The torus closes on itself, so one natural face is the whole shell and no caps are needed.
  ErrorKind rc = SurfaceShell(
      [&](NlibContext* ctx, NurbsSurface_t** s) {
        return NlibSurfaceTorus(ctx, centre, axis, majorRadius, minorRadius, s);
      },
      out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Makes an open shell of one face. The corners go round the rim and need not lie in one plane,
// because the patch between them is bilinear.
ErrorKind NlibShellFromCorners(const Vec3_t corners[4], Shell_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (corners == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int i = 0; i < 4; ++i) {
    if (!FiniteVec(&corners[i])) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Shell_t* shell = nullptr;
  ErrorKind rc = NewShell(&shell);
  if (rc == ERR_OK) rc = AddCornerFace(corners, shell, 0.0);
  if (rc != ERR_OK) {
    TopoShellFree(&shell);
    return ErrorFail(rc, kSrc);
  }
  *out = shell;
  return ERR_OK;
}

// Wraps a surface the caller already has; the context should be the one the surface lives in, as
// the loop's curves are made there too. Until the new shell exists a failure leaves the record
// with the caller; after that the record is taken and the caller's pointer is null, whether or not
// the face can be added.
ErrorKind NlibShellFromSurface(NlibContext* context, NurbsSurface_t** surface, Shell_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || surface == nullptr || *surface == nullptr || (*surface)->surface == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Shell_t* shell = nullptr;
  ErrorKind rc = NewShellIn(context, &shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The pointer is kept locally before the caller's copy is cleared, because AddNaturalFace may
  // free the record and the caller must not be left holding it.
  NurbsSurface_t* record = *surface;
  *surface = nullptr;
  rc = AddNaturalFace(record, shell, 0.0);
  if (rc != ERR_OK) {
    // The record is gone; the context stays the caller's.
    shell->context = nullptr;
    TopoShellFree(&shell);
    return ErrorFail(rc, kSrc);
  }
  *out = shell;
  return ERR_OK;
}
