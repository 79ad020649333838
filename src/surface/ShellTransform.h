// Rigid and scaling transforms of a whole shell: moving, rotating, scaling
// and mirroring by a 4x4 matrix, and moving into or out of a local frame.
//
// A transform moves the 3D geometry only: vertex positions, edge curves,
// surfaces and face meshes. Parameter curves live in the (u, v) planes of the
// surfaces and stay as they are, so every trim still fits its moved surface.
// Matrices use the row layout of Mat4TransformPoint (x' = m0 x + m1 y + m2 z
// + m12, ...). The operations that change geometry through a matrix renew the
// shell's changeStamp on success. A null shell is ERR_BAD_ARG everywhere; a
// shell without vertices, edge curves, surfaces or faces is ERR_EMPTY (no
// list) or ERR_EMPTY_LIST (an empty one) and stays unchanged. A failure
// partway leaves what was transformed before it transformed.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "base/xform.h"
#include "surface/TopoRecords.h"

// The matrix core; no change stamp.
ErrorKind ShellTransform(const Xform_t* matrix, Shell_t* shell);
ErrorKind ShellTranslate(Shell_t* shell, const Vec3_t* vector);
// factor <= 0: ERR_BAD_ARG; exactly 1: nothing changes.
ErrorKind ShellScale(Shell_t* shell, double factor);
// Factors <= 0 count as 1; all three 1: nothing changes.
ErrorKind ShellScaleXYZ(Shell_t* shell, double fx, double fy, double fz);
// About the (unit) axis through the point; an angle of exactly 0 is
// ERR_BAD_ARG.
ErrorKind ShellRotate(Shell_t* shell, const Vec3_t* point, const Vec3_t* axis, double angle);
// In the plane through the point: kind 0 negates z, 1 y, 2 x; other kinds
// change nothing. The faces are left as they are (a caller reverses or
// reorients them).
ErrorKind ShellMirror(Shell_t* shell, int32_t kind, const Vec3_t* point);
// Into the frame (direction 0) or out of it (not 0); no change stamp.
ErrorKind ShellTransformFrame(int32_t direction, const CvFrame_t* frame, Shell_t* shell, int32_t withMeshes);
ErrorKind ShellToFrameWithMeshes(int32_t direction, const CvFrame_t* frame, Shell_t* shell);
// ERR_BAD_ARG unless direction is 0 or 1 and shell and frame are given.
ErrorKind ShellFrameTransformChecked(int32_t direction, Shell_t* shell, const CvFrame_t* frame, int32_t withMeshes);
ErrorKind ShellFrameTransform(int32_t direction, Shell_t* shell, const CvFrame_t* frame);
// TopoFaceReverse on every face in order; the first failure is returned.
ErrorKind ShellReverseFaces(Shell_t* shell);
ErrorKind ShellCopy(const Shell_t* shell, Shell_t** copy);
