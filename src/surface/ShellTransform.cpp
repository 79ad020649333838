/*
 * Applies moves, scalings, turns, reflections and frame changes in place to a shell's vertices,
 * edge curves, surfaces and face meshes. The matrix operations all end in ShellTransform, which
 * checks the shell's lists before it writes anything; rotation and reflection about a point chain
 * it as move to the origin, apply, move back. Frame changes take their own route through
 * ShellTransformFrame, which works from the frame's origin and axes without building a matrix.
 * Reversing and copying are handed to the topology functions.
 */
#include "surface/ShellTransform.h"

#include <cmath>
#include <vector>

#include "base/mopid.h"
#include "mesh/MeshXform.h"
#include "surface/NurbsCurveConvert.h"
#include "surface/TopoCopy.h"
#include "surface/internal/RingItems.h"

namespace {

constexpr const char* kSrc = "src/SHELLTransform";

// A point off the origin by more than this is moved to the origin for a
// rotation and back.
constexpr double kRotateCentreTol = 1e-14;

// Runs before the first write, so a shell refused here is untouched. The null test covers all four
// lists before any is counted: a shell with one missing list and one empty list gives ERR_EMPTY,
// not ERR_EMPTY_LIST.
ErrorKind CheckLists(const Shell_t* shell) {
  if (shell->vertices == nullptr || shell->edgeCurves == nullptr || shell->surfaces == nullptr ||
      shell->faces == nullptr) {
    return ERR_EMPTY;
  }
  if (RingCount(shell->vertices) == 0 || RingCount(shell->edgeCurves) == 0 || RingCount(shell->surfaces) == 0 ||
      RingCount(shell->faces) == 0) {
    return ERR_EMPTY_LIST;
  }
  return ERR_OK;
}

Xform_t Identity() {
  Xform_t x;
  XformSetIdentity(&x);
  return x;
}

// Goes to ShellTransform rather than ShellTranslate, so the moves inside a rotation or reflection
// do not renew changeStamp; the calling operation renews it once, at its end.
ErrorKind TranslateBy(Shell_t* shell, double x, double y, double z) {
  Xform_t m = Identity();
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return ShellTransform(&m, shell);
}

// A curve with children is handled by recursing into them, and the matrix is not applied to the
// parent's own record. Null curves, at the top or among the children, count as done.
ErrorKind CurveTransform(const Xform_t* matrix, NurbsCurve_t* curve) {
  if (curve == nullptr) return ERR_OK;
  if (curve->children != nullptr) {
    for (NurbsCurve_t* child : RingItems<NurbsCurve_t>(curve->children)) {
      ErrorKind rc = CurveTransform(matrix, child);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  ErrorKind rc = NlibCurveTransform(matrix, curve);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind ShellTransform(const Xform_t* matrix, Shell_t* shell) {
  if (shell == nullptr || matrix == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = CheckLists(shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (ShellVertex_t* v : RingItems<ShellVertex_t>(shell->vertices)) {
    if (v != nullptr) Mat4TransformPoint(matrix->m, &v->position);
  }
  for (NurbsCurve_t* c : RingItems<NurbsCurve_t>(shell->edgeCurves)) {
    // No null test is needed here because CurveTransform accepts null; the surfaces below are
    // passed on directly and need their own.
    rc = CurveTransform(matrix, c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (NurbsSurface_t* s : RingItems<NurbsSurface_t>(shell->surfaces)) {
    if (s == nullptr) continue;
    rc = NlibSurfaceTransform(matrix, s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (ShellFace_t* f : RingItems<ShellFace_t>(shell->faces)) {
    if (f != nullptr && f->mesh != nullptr) MeshTransformMat4(matrix->m, f->mesh);
  }
  return ERR_OK;
}

ErrorKind ShellTranslate(Shell_t* shell, const Vec3_t* vector) {
  if (shell == nullptr || vector == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TranslateBy(shell, vector->x, vector->y, vector->z);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Reached only when the whole shell has moved; a failed call keeps the old stamp even if some of
  // the geometry was already changed.
  shell->changeStamp = MopNextId();
  return ERR_OK;
}

ErrorKind ShellScale(Shell_t* shell, double factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (shell == nullptr || !(factor > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (factor == 1.0) return ERR_OK;
  Xform_t m = Identity();
  // Scales about the coordinate origin, not the shell's centre: with factor 2 a vertex at (1, 2,
  // 3) goes to (2, 4, 6), so a shell away from the origin also shifts.
  m.m[0] = m.m[5] = m.m[10] = factor;
  ErrorKind rc = ShellTransform(&m, shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  shell->changeStamp = MopNextId();
  return ERR_OK;
}

ErrorKind ShellScaleXYZ(Shell_t* shell, double fx, double fy, double fz) {
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The negated test turns NaN into 1 as well, so one unusable factor leaves its direction
  // unscaled while the others still apply.
  if (!(fx > 0.0)) fx = 1.0;
  if (!(fy > 0.0)) fy = 1.0;
  if (!(fz > 0.0)) fz = 1.0;
  if (fx == 1.0 && fy == 1.0 && fz == 1.0) return ERR_OK;
  Xform_t m = Identity();
  m.m[0] = fx;
  m.m[5] = fy;
  m.m[10] = fz;
  ErrorKind rc = ShellTransform(&m, shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  shell->changeStamp = MopNextId();
  return ERR_OK;
}

// The angle is in radians. For a quarter turn about z through (1, 0, 0), a vertex at (2, 0, 0) is
// moved to (1, 0, 0), turned to (0, 1, 0) and moved back to (1, 1, 0).
ErrorKind ShellRotate(Shell_t* shell, const Vec3_t* point, const Vec3_t* axis, double angle) {
  if (shell == nullptr || point == nullptr || axis == nullptr || angle == 0.0) return ErrorFail(ERR_BAD_ARG, kSrc);
  const bool moved = std::fabs(point->x) > kRotateCentreTol || std::fabs(point->y) > kRotateCentreTol ||
                     std::fabs(point->z) > kRotateCentreTol;
  ErrorKind rc = ERR_OK;
  if (moved) {
    rc = TranslateBy(shell, -point->x, -point->y, -point->z);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double x = axis->x, y = axis->y, z = axis->z;
  // Rodrigues' rotation formula in the row layout, with a positive angle turning x towards y about
  // +z. The axis is not normalised here, so its length enters the matrix: axis (0, 0, 2) with a
  // half turn gives m[10] = 4 * 2 - 1 = 7, a stretch along z instead of 1.
  Xform_t m = Identity();
  m.m[0] = x * x * (1 - c) + c;
  m.m[1] = x * y * (1 - c) - z * s;
  m.m[2] = x * z * (1 - c) + y * s;
  m.m[4] = x * y * (1 - c) + z * s;
  m.m[5] = y * y * (1 - c) + c;
  m.m[6] = y * z * (1 - c) - x * s;
  m.m[8] = x * z * (1 - c) - y * s;
  m.m[9] = y * z * (1 - c) + x * s;
  m.m[10] = z * z * (1 - c) + c;
  rc = ShellTransform(&m, shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Must use the same condition as the first move, or the shell would end up displaced by the
  // point.
  if (moved) {
    rc = TranslateBy(shell, point->x, point->y, point->z);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  shell->changeStamp = MopNextId();
  return ERR_OK;
}

ErrorKind ShellMirror(Shell_t* shell, int32_t kind, const Vec3_t* point) {
  if (shell == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TranslateBy(shell, -point->x, -point->y, -point->z);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Xform_t m = Identity();
  // With kind 0 and a point at z = 3, a vertex at z = 5 goes to 2, then -2, then 1. For a kind
  // other than 0, 1 or 2 the matrix stays the identity, yet both moves still run and the stamp is
  // renewed.
  if (kind == 0) m.m[10] = -1.0;
  if (kind == 1) m.m[5] = -1.0;
  if (kind == 2) m.m[0] = -1.0;
  rc = ShellTransform(&m, shell);
  if (rc == ERR_OK) rc = TranslateBy(shell, point->x, point->y, point->z);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  shell->changeStamp = MopNextId();
  return ERR_OK;
}

// The two directions undo each other only if the axes are orthonormal, since the way out uses the
// transpose of the axes as their inverse.
ErrorKind ShellTransformFrame(int32_t direction, const CvFrame_t* frame, Shell_t* shell, int32_t withMeshes) {
  if (shell == nullptr || frame == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = CheckLists(shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t& o = frame->origin;
  const double* a = frame->axes.m;  // rows X, Y, Z
  for (ShellVertex_t* v : RingItems<ShellVertex_t>(shell->vertices)) {
    if (v == nullptr) continue;
    const Vec3_t p = v->position;
    if (direction == 0) {
      // Into the frame, the origin is subtracted first and the offset is then projected on each
      // axis. With origin (1, 0, 0), X = (0, 1, 0) and Y = (-1, 0, 0), the point (1, 2, 0) has
      // offset (0, 2, 0) and becomes (2, 0, 0).
      const double dx = p.x - o.x, dy = p.y - o.y, dz = p.z - o.z;
      v->position = {dx * a[0] + dy * a[1] + dz * a[2], dx * a[3] + dy * a[4] + dz * a[5],
                     dx * a[6] + dy * a[7] + dz * a[8]};
    } else {
      // Out of the frame, the coordinates weight the axes and the origin is added last: (2, 0, 0)
      // in the frame of the example above returns to (1, 2, 0).
      v->position = {o.x + p.x * a[0] + p.y * a[3] + p.z * a[6], o.y + p.x * a[1] + p.y * a[4] + p.z * a[7],
                     o.z + p.x * a[2] + p.y * a[5] + p.z * a[8]};
    }
  }
  for (NurbsCurve_t* c : RingItems<NurbsCurve_t>(shell->edgeCurves)) {
    if (c == nullptr) continue;
    rc = NlibCurveTransformFrame(direction, frame, c, true);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (NurbsSurface_t* s : RingItems<NurbsSurface_t>(shell->surfaces)) {
    if (s == nullptr) continue;
    rc = NlibSurfaceTransformFrame(direction, frame, s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // With withMeshes 0 the face meshes keep their old coordinates and no longer match the moved
  // surfaces.
  if (withMeshes != 0) {
    for (ShellFace_t* f : RingItems<ShellFace_t>(shell->faces)) {
      if (f != nullptr && f->mesh != nullptr) MeshTransformFrame(direction, frame, f->mesh);
    }
  }
  return ERR_OK;
}

ErrorKind ShellToFrameWithMeshes(int32_t direction, const CvFrame_t* frame, Shell_t* shell) {
  ErrorKind rc = ShellTransformFrame(direction, frame, shell, 1);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ShellFrameTransformChecked(int32_t direction, Shell_t* shell, const CvFrame_t* frame, int32_t withMeshes) {
  // Stricter than ShellTransformFrame, which takes any non-zero direction as out of the frame: a
  // direction of 2 is refused here but accepted there.
  if ((direction != 0 && direction != 1) || shell == nullptr || frame == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = ShellTransformFrame(direction, frame, shell, withMeshes);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ShellFrameTransform(int32_t direction, Shell_t* shell, const CvFrame_t* frame) {
  ErrorKind rc = ShellFrameTransformChecked(direction, shell, frame, 1);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Faces reversed before a failure stay reversed, so calling again would reverse those a second
// time. The changeStamp is not renewed here.
ErrorKind ShellReverseFaces(Shell_t* shell) {
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (ShellFace_t* f : RingItems<ShellFace_t>(shell->faces)) {
    ErrorKind rc = TopoFaceReverse(f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ShellCopy(const Shell_t* shell, Shell_t** copy) {
  if (shell == nullptr) {
    // Clears the result so that a caller ignoring the error does not go on with an old pointer.
    if (copy != nullptr) *copy = nullptr;
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = TopoShellCopy(shell, copy);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
