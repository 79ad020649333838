// Whole-shell services on the topology records (surface/TopoRecords.h): the
// validity check a part geometry runs on every shell it holds, which frees
// broken faces, loops, trims and edges and purges what is left unreferenced;
// the degenerate-edge and duplicate-loop clean-ups it uses; boxes and line
// measures from the face meshes; the face count; freeing; and a text dump of
// the topology for diagnosis.
//
// Two points coincide when their squared distance is below
// SHELL_VERTEX_MERGE_DIST2. A curve is usable when its record holds a library
// curve or a list of children, a surface when its record holds a library
// surface. Freeing what fails a check is the normal outcome, not an error.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "surface/TopoRecords.h"

// ---- Validation and clean-up ---------------------------------------------------

// ERR_EMPTY for a null shell, one without any list, or when no face
// survives; 0 otherwise. Rewrites the shell in place.
ErrorKind ShellValidate(Shell_t* shell);
// 0 when valid, ERR_EMPTY when not (invalid loops, edges and trims found on
// the way are freed).
ErrorKind ShellFaceValidate(ShellFace_t* face);
ErrorKind ShellFaceLoopsValidate(Ring_t* loops);
ErrorKind ShellLoopValidate(ShellLoop_t* loop);
ErrorKind ShellEdgeCheck(const ShellEdge_t* edge);
ErrorKind ShellTrimCheck(const ShellTrim_t* trim);
// Removes degenerate and doubled-back edges with their trims.
void ShellLoopRemoveDegenerate(ShellLoop_t* loop);
// Removes the non-outer loops that repeat an earlier loop's edges.
void ShellRemoveDuplicateLoops(Ring_t* loops);
// Frees faces without a shell, loops without a face, trims without a loop,
// edges without trims and vertices without edges, in that order.
void ShellPurgeOrphans(Shell_t* shell);
int32_t ShellEdgeIsDegenerate(const ShellEdge_t* edge);
int32_t ShellEdgesEqual(const ShellEdge_t* a, const ShellEdge_t* b);
int32_t ShellLoopCovers(const ShellLoop_t* a, const ShellLoop_t* b);
int32_t ShellLoopIsDegenerate(const ShellLoop_t* loop);

// ---- Measures from the face meshes ------------------------------------------

// The union of the face meshes' stored boxes (empty first); ERR_FAILED when
// no face has a mesh.
ErrorKind ShellBoundingBox(const Shell_t* shell, Box_t* box);
// In the frame when one is given (MeshBoundingBox), else the stored boxes;
// the box is written only on success.
ErrorKind ShellBoundingBoxInFrame(const CvFrame_t* frame, const Shell_t* shell, Box_t* box);
ErrorKind ShellMaxDistanceFromLine(const Shell_t* shell, const Vec3_t* point, const Vec3_t* direction,
                                   double* distance);
ErrorKind ShellExtentAlongLine(const Shell_t* shell, const Vec3_t* point, const Vec3_t* direction, double* distance,
                               double* tMin, double* tMax);
int32_t ShellFaceCount(const Shell_t* shell);

// ---- Freeing and dump ----------------------------------------------------------

void ShellFree(Shell_t** shell);
// Every shell of a ring of shell pointers, then the ring.
void ShellListFree(Ring_t** list);
void NlibShellRelease(Shell_t* shell);
// Releases every shell of the ring, clears each slot, destroys the ring.
void NlibShellListRelease(Ring_t** list);
// The topology as text (LF line ends, numbers independent of the locale),
// written whole or not at all; nothing for null arguments or a path that
// cannot be written.
void ShellDump(const Shell_t* shell, const char16_t* path);
