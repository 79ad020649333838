// Shells and faces built from curves and traces: the four-sided outer loop
// of an untrimmed face, a one-edge loop from a pair of curves, closed solids
// made by extruding planar closed curves (side faces as tabulated cylinders,
// planar caps), planar faces and shells over flat regions, trimmed faces cut
// from a surface by nested boundary traces, the display-attribute defaults of
// a face, and the model-space traces of the trims of a part's loose faces.
//
// Every shell made here owns a new NURBS work context (its `context`), in
// which its curves and surfaces live. On failure a builder frees what it
// made and its output stays null.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "mesh/GeomRecord.h"
#include "surface/TopoRecords.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// The first trace of a planar face must be planar within this.
constexpr double kPlanarFaceFlatTol = 1e-14;
// Chord tolerance of the mesh of a planar face.
constexpr double kPlanarFaceMeshTol = 1e-6;
// The top cap of an extrusion is sewn at this multiple of the tolerance.
constexpr double kTopCapSewFactor = 10.0;
// Default face colour and material.
constexpr uint8_t kFaceDefaultRed = 255;
constexpr int32_t kFaceDefaultShininess = 128;
constexpr double kFaceDefaultOpacity = 1.0;

// The outer loop of the whole parameter rectangle of the surface: four sides
// counter-clockwise from (umin, vmin), each a degree-1 parameter curve with
// the edge through its image on the surface (stroked at the working chord
// tolerance); corners reuse shell vertices within SHELL_VERTEX_MERGE_DIST2,
// new ones are added to the shell. ERR_BAD_ARG for a null record, surface,
// shell, context or output.
ErrorKind NlibFaceNaturalLoop(NlibContext* context, const NurbsSurface_t* surface, Shell_t* shell,
                              ShellLoop_t** out);
// One trim on parCurve and one edge on edgeCurve between two new vertices of
// the shell at the edge curve's end points; the loop takes both curves.
// ERR_BAD_ARG when either record lacks a library curve.
ErrorKind NlibLoopFromCurves(NurbsCurve_t* parCurve, NurbsCurve_t* edgeCurve, Shell_t* shell, ShellLoop_t** out);
// The closed shell of one region extruded along the vector: curves (a ring of
// NurbsCurve_t pointers) the outer boundary first, then its holes; the outer
// one is turned counter-clockwise and the holes clockwise seen against the
// vector. Each curve gets its trace (stroked at the tolerance) when it has
// none. ERR_BAD_ARG for null arguments or no curves, ERR_DEGENERATE for a
// vector of zero length.
ErrorKind NlibShellExtrude(double tolerance, Ring_t* curves, const Vec3_t* vector, Shell_t** out);
// The curves grouped into regions (an outermost curve with every curve it
// contains) and each region extruded; *out a new ring of the shells in the
// order of the groups' outer curves.
ErrorKind NlibShellsExtrude(double tolerance, Ring_t* curves, const Vec3_t* vector, Ring_t** out);
// The planar face over the regions of a closed planar trace list, meshed and
// moved out of the frame (world = frame applied to local). The face is not in
// a shell and lives in the default context. ERR_BAD_ARG unless the first
// trace is closed and planar within kPlanarFaceFlatTol.
ErrorKind NlibPlanarFace(double tolerance, const CvFrame_t* frame, const TraceListNode_t* traces, ShellFace_t** out);
// One trimmed face per outer boundary of the nest of the traces (a copy of
// the surface for every face after the first), holes as further loops; the
// faces are appended to the ring. ERR_NURBS for a surface that cannot be
// copied.
ErrorKind NlibFacesFromNest(double tolerance, const TraceListNode_t* traces, NlibSurface_t* surface, Ring_t* faces,
                            NlibContext* context);
// One trimmed face on the surface itself with every boundary of the nest as
// a loop.
ErrorKind NlibFaceFromNest(double tolerance, const TraceListNode_t* traces, NlibSurface_t* surface, Ring_t* faces,
                           NlibContext* context);
// Every trim of the geometry's loose faces gets the model-space trace of its
// parameter curve on the face's surface. ERR_EMPTY without a face ring.
ErrorKind NlibFacesStrokeTrims(double tolerance, Geom_t* geom);
// Called with (1, previous point, point) for consecutive vertices.
using NlibTrimSegmentFn = void (*)(int32_t kind, const Vec3_t* previous, const Vec3_t* point);
// The segments of every trim trace of the geometry's loose faces.
void NlibFacesWalkTrimTraces(const Geom_t* geom, NlibTrimSegmentFn callback);
// A zero-filled face with the default attributes.
ErrorKind NlibFaceAllocate(ShellFace_t** out);
// Red 255, green 0, blue 0; four colours (1, 1, 1, 1); shininess 128;
// opacity 1.
void NlibFaceAttrDefaults(ShellFaceAttr_t* attributes);
void NlibFaceAttrSetColour(const uint8_t rgb[3], ShellFaceAttr_t* attributes);
// One shell per top-level node of the region (read only), each with one
// planar face on the plane over the box: an outer loop turned
// counter-clockwise and one clockwise inner loop per hole, each loop one edge
// (the boundary as a degree-1 curve) and one trim. *out a new ring of shell
// pointers.
ErrorKind NlibShellsFromPlanarRegion(const TraceNestNode_t* region, const Box_t* box, Ring_t** out);
