// Orientation of the loops and faces of a shell: loops as traces (in the
// parameter plane of the face's surface or in model space), the outer and
// inner loops of a face found by nesting those traces, loops turned so that
// outer loops run counter-clockwise and inner loops clockwise in the
// parameter plane, and faces turned to point out of a closed shell, decided by
// counting the crossings of a ray with the face meshes.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "surface/TopoRecords.h"
#include "trace/trace.h"

// Hits of one ray closer together than this along the ray are one crossing
// (a ray through a shared mesh edge or vertex).
constexpr double kShellRayHitSame = 1e-14;
// A face whose outward normal and triangle normal have a dot product within
// this of -1 points into the shell.
constexpr double kShellInwardDot = 5e-7;
// Loop traces whose ends lie at most this far apart are closed before
// nesting.
constexpr double kShellLoopGap = 1e-6;

// The loop as one trace, trims in loop order, curves stroked at the
// tolerance: in the parameter plane when every trim has a parameter curve,
// else in model space from the edges' curves (reversed where the trim runs
// against its edge). *trace is null for a loop without trims. ERR_BAD_ARG for
// a null loop or output; ERR_EMPTY when a model-space piece is needed and a
// trim has no edge or the edge no curve.
ErrorKind ShellLoopTrace(double tolerance, const ShellLoop_t* loop, Trace_t** trace);
// The parameter-plane trace only; ERR_EMPTY when a trim has no parameter
// curve.
ErrorKind ShellLoopParTrace(double tolerance, const ShellLoop_t* loop, Trace_t** trace);
// 1 when every trim has a parameter curve or the loop has no trim list; 0
// for a null loop.
int32_t ShellLoopHasParCurves(const ShellLoop_t* loop);
// Every parameter curve reversed, reversed3D toggled and the trim's vertices
// swapped; then the order of the trims and edges lists reversed. Edge curves
// (shared with the neighbouring face) are left alone. ERR_BAD_ARG for null,
// ERR_EMPTY without trims.
ErrorKind ShellLoopReverse(ShellLoop_t* loop);
// One loop: outer. Several: the loops' traces nested; the boundary of each
// top-level region is outer, its direct holes inner; a loop without a trace
// keeps its type. ERR_BAD_ARG for null, ERR_EMPTY without loops.
ErrorKind ShellFaceClassifyLoops(double tolerance, ShellFace_t* face);
// Outer loops running clockwise and inner loops running counter-clockwise in
// the parameter plane are reversed; loops missing a parameter curve, of
// unknown type or of no area are left alone.
ErrorKind ShellFaceOrientLoops(double tolerance, ShellFace_t* face);
// The triangle's normal, negated when a ray from its centroid along the
// normal crosses the face meshes of the shell an odd number of times.
// ERR_BAD_ARG for a null face, triangle or output; ERR_EMPTY when the face
// has no shell or a face of the shell has no mesh.
ErrorKind ShellTriangleOutwardNormal(const ShellFace_t* face, const MeshTriangle_t* triangle, Vec3_t* normal);
// Every meshed face whose largest triangle points into the shell is reversed
// (TopoFaceReverse). The first failure ends the walk and is returned.
ErrorKind ShellOrientFaces(Shell_t* shell);
