// Deep copies of shells and single faces, and the reversal of a face's
// orientation.
//
// The shell copy duplicates a whole B-rep into a new work context and maps
// every cross reference onto the copy by list position (a reference to a
// record outside the shell's lists becomes null). The face copy produces a
// private, unregistered face with loops, trims, edges and vertices of its
// own, so that parallel meshing workers never share a shell; the caller frees
// it with TopoFaceFree, which takes its loops and leaves the surface copy
// to the caller. Face reversal flips the surface in u, mirrors the trims to
// match and reverses the loops, and flips the face mesh.
#pragma once

#include "base/error.h"
#include "nurbs/NlibTypes.h"
#include "surface/TopoRecords.h"

ErrorKind TopoShellCopy(const Shell_t* shell, Shell_t** copy);
// ERR_EMPTY without a surface or loop list, ERR_EMPTY_LIST for an empty loop
// list.
ErrorKind TopoFaceCopy(NlibContext* context, const ShellFace_t* face, ShellFace_t** copy);
// Pairs the edge and trim copies by position when their counts agree,
// otherwise rebuilds the loop from the trims' curves on the surface (the
// edge copies are then freed). ERR_EMPTY without an edge list,
// ERR_EMPTY_LIST for an empty edge or trim list.
ErrorKind TopoLoopCopy(NlibContext* context, const ShellLoop_t* loop, const NurbsSurface_t* surface,
                       ShellLoop_t** copy);
// Two new vertex records, also for a closed edge; partner and trims are not
// copied. ERR_EMPTY without the curve or a vertex.
ErrorKind TopoEdgeCopy(NlibContext* context, const ShellEdge_t* edge, ShellEdge_t** copy);
// Edge, vertices and loop are not copied. ERR_EMPTY without a curve.
ErrorKind TopoTrimCopy(NlibContext* context, const ShellTrim_t* trim, ShellTrim_t** copy);
ErrorKind TopoVertexCopy(const ShellVertex_t* vertex, ShellVertex_t** copy);
void TopoFaceAttrCopy(const ShellFaceAttr_t* source, ShellFaceAttr_t* target);

// The first failure is returned; what was reversed before it stays.
ErrorKind TopoFaceReverse(ShellFace_t* face);
ErrorKind TopoLoopReverse(ShellLoop_t* loop);
// The trim's curve reversed and mirrored in u about the middle of its face
// surface's u range; its vertices swapped and reversed3D toggled only on
// success. ERR_EMPTY when the trim has no loop or the loop no face.
ErrorKind TopoTrimReverse(ShellTrim_t* trim);
// Every edge curve and trim curve of the loop reversed in place, and the
// order of both lists; vertices and reversed3D untouched. A library status
// is returned as it is.
ErrorKind TopoLoopReverseCurves(ShellLoop_t* loop);
