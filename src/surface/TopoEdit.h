// Operations on the topology records of surface/TopoRecords.h: creation, the
// idempotent add family that links one record into another's list, lookups
// and vertex merging, detaching, freeing, the edits of a face's loop list,
// and the registration of a whole face with a shell (without sewing).
//
// Every operation returns an ErrorKind (0 success) unless said otherwise;
// outputs go through pointer arguments that are cleared first. Adds take the
// item first and the container second: a null item is ERR_EMPTY, a null
// container ERR_BAD_ARG; an item already in the list changes nothing. Free
// operations take the address of the owning pointer, clear it, and never
// fail. Nothing here locks: a shell is used by one thread at a time.
#pragma once

#include "base/error.h"
#include "base/vec.h"
#include "surface/TopoRecords.h"

// ---- Creation ------------------------------------------------------------------

ErrorKind TopoShellCreate(Shell_t** out);
// natural = 1; ERR_BAD_ARG for a null surface.
ErrorKind TopoFaceCreate(NurbsSurface_t* surface, ShellFace_t** out);
ErrorKind TopoTrimCreate(NurbsCurve_t* parCurve, ShellTrim_t** out);
// A vertex at a copy of the point, added to the shell's vertices when a shell
// is given.
ErrorKind TopoVertexCreate(const Vec3_t* point, Shell_t* shell, ShellVertex_t** out);
// The edge enters the incident edges of vertex1 and then of vertex2 (once
// when they are one vertex).
ErrorKind TopoEdgeCreate(NurbsCurve_t* edgeCurve, ShellVertex_t* vertex1, ShellVertex_t* vertex2, ShellEdge_t** out);
// The loop takes both lists themselves (equal, non-zero lengths) and pairs
// the i-th trim with the i-th edge. On a failure while pairing the partly made
// loop is freed and the two lists with it.
ErrorKind TopoLoopCreate(Ring_t* edgeList, Ring_t* trimList, ShellLoop_t** out);

// ---- The add family ------------------------------------------------------------

ErrorKind TopoShellAddSurface(NurbsSurface_t* surface, Shell_t* shell);
ErrorKind TopoShellAddParCurve(NurbsCurve_t* curve, Shell_t* shell);
ErrorKind TopoShellAddEdgeCurve(NurbsCurve_t* curve, Shell_t* shell);
ErrorKind TopoShellAddTrim(ShellTrim_t* trim, Shell_t* shell);
ErrorKind TopoShellAddEdge(ShellEdge_t* edge, Shell_t* shell);
ErrorKind TopoShellAddVertex(ShellVertex_t* vertex, Shell_t* shell);
ErrorKind TopoShellAddLoop(ShellLoop_t* loop, Shell_t* shell);
// When the shell already has a vertex at the point, that vertex comes out
// through out and the item is not added; out stays null otherwise.
ErrorKind TopoShellMergeVertex(ShellVertex_t* vertex, Shell_t* shell, ShellVertex_t** out);
// Sets loop.face and face.natural = 0 when newly added.
ErrorKind TopoFaceAddLoop(ShellLoop_t* loop, ShellFace_t* face);
// Sets trim.parentLoop when newly added.
ErrorKind TopoLoopAddTrim(ShellTrim_t* trim, ShellLoop_t* loop);
ErrorKind TopoLoopAddEdge(ShellEdge_t* edge, ShellLoop_t* loop);
ErrorKind TopoEdgeAddTrim(ShellTrim_t* trim, ShellEdge_t* edge);
ErrorKind TopoVertexAddEdge(ShellEdge_t* edge, ShellVertex_t* vertex);

// ---- Lookups and vertex merging ------------------------------------------------

// The first vertex of the shell's list closer than SHELL_VERTEX_MERGE_DIST2.
ErrorKind TopoShellFindVertex(const Vec3_t* point, const Shell_t* shell, ShellVertex_t** out);
// The first edge of a's incident edges that is also b's.
ErrorKind TopoVertexCommonEdge(const ShellVertex_t* a, const ShellVertex_t* b, ShellEdge_t** out);
// Every reference to oldVertex from its incident edges and their trims moves
// to newVertex; the incident edges move to the end of newVertex's list. The
// old vertex is not freed.
ErrorKind TopoVertexReplace(ShellVertex_t* oldVertex, ShellVertex_t* newVertex, Shell_t* shell);

// ---- Detaching (only list nodes are released) -----------------------------------

ErrorKind TopoVertexDropEdge(ShellEdge_t* edge, ShellVertex_t* vertex);
// Out of the loop, its vertices and its trims; with the loop's face in a
// shell, out of every loop of the shell, the shell's edges and edgeCurves,
// and every partner field naming it.
ErrorKind TopoEdgeDetach(ShellEdge_t* edge, ShellLoop_t* loop);
// Out of the loop, its edge, every loop of the face, and with a shell the
// shell's trims and parCurves.
ErrorKind TopoTrimDetach(ShellTrim_t* trim, ShellLoop_t* loop);

// ---- Freeing -------------------------------------------------------------------

void TopoVertexFree(ShellVertex_t** vertex);
void TopoTrimFree(ShellTrim_t** trim, ShellLoop_t* owningLoop);
void TopoEdgeFree(ShellEdge_t** edge, ShellLoop_t* owningLoop);
void TopoLoopFree(ShellLoop_t** loop);
void TopoLoopListFree(Ring_t** list);
// For records that have lost their link to the shell (a loop without its
// face, an edge or trim found orphaned): they leave every list of the given
// shell as they are freed, as TopoLoopFree, TopoEdgeFree and TopoTrimFree do
// through a loop's face.
void TopoLoopFreeInShell(ShellLoop_t** loop, Shell_t* shell);
void TopoEdgeFreeInShell(ShellEdge_t** edge, Shell_t* shell);
void TopoTrimFreeInShell(ShellTrim_t** trim, Shell_t* shell);
void TopoFaceFree(ShellFace_t** face);
// Everything the shell owns, then its context (closed and freed).
void TopoShellFree(Shell_t** shell);
// The same but the context stays open and allocated; ERR_BAD_ARG for a null
// shell.
ErrorKind TopoShellDestroy(Shell_t** shell);
void TopoFreeBlock(void** block);

// ---- A face's loop list --------------------------------------------------------

// The loop becomes the outer loop, first in the list; the previous outer loop
// is freed.
ErrorKind TopoFaceSetOuterLoop(ShellLoop_t* loop, ShellFace_t* face);
// The old loop's record alone is freed and the new loop appended with type
// unknown. An old loop registered with the face's shell is refused with
// ERR_BAD_ARG and nothing changes (the shell's loops list would name it).
ErrorKind TopoFaceReplaceLoop(ShellLoop_t* newLoop, ShellFace_t* face, ShellLoop_t** oldLoop);
ErrorKind TopoShellRemoveVertex(ShellVertex_t* vertex, Shell_t* shell);

// ---- Registering a face --------------------------------------------------------

// Adds the face to the shell's faces (face.shell set when new), then
// registers it.
ErrorKind TopoShellAddFace(ShellFace_t* face, Shell_t* shell);
// Enters every surface, loop, edge, edge curve, vertex, trim and parameter
// curve the face reaches into the shell's lists; a vertex at the point of a
// shell vertex is replaced by it and freed. The first failure is returned;
// what was registered stays.
ErrorKind TopoShellRegisterFace(ShellFace_t* face, Shell_t* shell);

// ---- Sewing --------------------------------------------------------------------

// As TopoShellAddFace, ending with TopoShellRegisterFaceSewn.
ErrorKind TopoShellSewFace(ShellFace_t* face, Shell_t* shell, double tolerance);
// Registration in which every edge of the face that coincides with a shell
// edge (TopoShellFindMatchingEdge) is replaced by it: the loop's slot holds
// the shell edge, the face's trims move onto it and take its vertices
// (swapped, with reversed3D toggled, when the two run in opposite
// directions), and the dropped edge is freed with the vertex records nothing
// refers to any more. ERR_BAD_ARG for a negative or non-finite tolerance.
ErrorKind TopoShellRegisterFaceSewn(ShellFace_t* face, Shell_t* shell, double tolerance);
// TopoShellSewFace on each of the faces in turn, with the same result; the
// shell's lists are indexed once for the call (membership sets, a grid of the
// vertices and one of the edges' curve boxes), so that sewing n faces takes
// about n log n rather than n^2. The first failure is returned and the faces
// after it are left alone. ERR_BAD_ARG for a negative or non-finite tolerance,
// a negative count, no face array, or a null shell.
ErrorKind TopoShellSewFaces(ShellFace_t* const* faces, int32_t count, Shell_t* shell, double tolerance);
// 1 and the first shell edge, in list order, whose curve box equals the
// edge's within 20 x tolerance and whose ends lie within the tolerance of the
// edge's ends in the same (sameDirection 1) or the opposite direction (0);
// else 0. The edge itself never matches; a failure is traced and gives 0.
int32_t TopoShellFindMatchingEdge(ShellEdge_t* edge, const Shell_t* shell, ShellEdge_t** match,
                                  int32_t* sameDirection, double tolerance);

// ---- List helpers shared by the shell modules ----------------------------------

// The i-th pointer of a pointer ring, null outside it.
void* TopoListAt(const Ring_t* list, int32_t index);
// Removes the element holding the pointer (the first one); 1 when found.
int32_t TopoListRemove(const void* item, Ring_t* list);
