// The records of a B-rep shell: a Shell_t owns lists of faces, loops, trims,
// edges and vertices and the NURBS geometry they refer to, and its own NURBS
// work context.
//
// A face lies on a surface and is bounded by loops; a loop is a closed chain
// of trims (curves in the (u, v) plane of the face's surface, x = u, y = v)
// paired with edges (3D curves shared by the faces that meet there); edges end
// at vertices. Every list is a ring of single pointers (base/ring.h); a null
// list and an empty one both mean no elements, and lists are made on first
// use. All records are allocated zero-filled.
//
// Ownership: the shell owns everything in its eight lists and its context; a
// face owns its mesh; a loop, an edge and a vertex own only their list
// headers. Records not yet registered with a shell are owned by whoever holds
// them, and an unregistered edge or trim owns its curve. The operations live
// in surface/TopoEdit.h (records, registration, loops, copies) and
// surface/Shell.h (checks, measures, dump).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "nurbs/NlibTypes.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"

struct ShellLoop_t;
struct ShellEdge_t;
struct ShellTrim_t;
struct ShellVertex_t;

// A list that must hold elements is empty (a shell without faces to
// transform or mesh, a face or loop without elements to copy).
enum : ErrorKind { ERR_EMPTY_LIST = -19 };

enum : int32_t {
  SHELL_LOOP_UNKNOWN = 0,  // any value other than the two below counts as unknown
  SHELL_LOOP_OUTER = 1,
  SHELL_LOOP_INNER = 2,
};

// Two vertices closer than this squared distance are one point (a distance of
// 1e-6).
constexpr double SHELL_VERTEX_MERGE_DIST2 = 1e-12;

struct Shell_t {
  Ring_t* surfaces;       // NurbsSurface_t pointers, owned
  Ring_t* parCurves;      // NurbsCurve_t pointers in parameter space (the trims' curves), owned
  Ring_t* edgeCurves;     // 3D NurbsCurve_t pointers (the edges' curves), owned
  Ring_t* trims;          // ShellTrim_t pointers, owned
  Ring_t* edges;          // ShellEdge_t pointers, owned
  Ring_t* vertices;       // ShellVertex_t pointers, owned
  Ring_t* loops;          // ShellLoop_t pointers, owned
  Ring_t* faces;          // ShellFace_t pointers, owned
  int32_t changeStamp;    // MopNextId at the last transform; 0 after creation and copy
  NlibContext* context;   // owned; null until a builder sets it
};

// Display attributes carried with a face and copied member by member.
struct ShellFaceAttr_t {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  double colours[4][4];  // four RGBA colours
  int32_t shininess;
  double opacity;
};

struct ShellFace_t {
  int32_t natural;          // 1 at creation (bounded by the surface's box), 0 once a loop is attached
  NurbsSurface_t* surface;  // owned by the shell's surfaces list once registered
  Ring_t* loops;            // ShellLoop_t pointers, referred to (owned by the shell's loops list)
  Shell_t* shell;           // the shell that holds the face, or null
  ShellFaceAttr_t attributes;
  Mesh_t* mesh;             // the face's tessellation, owned; null until meshed
};

struct ShellLoop_t {
  int32_t type;          // SHELL_LOOP_OUTER, SHELL_LOOP_INNER or unknown
  Ring_t* trims;         // ShellTrim_t pointers in loop order
  Ring_t* edges;         // ShellEdge_t pointers; the i-th is the i-th trim's edge after TopoLoopCreate
  ShellFace_t* face;     // the face that holds the loop, or null
};

struct ShellEdge_t {
  int32_t tag;               // carried and copied, not interpreted
  NurbsCurve_t* edgeCurve;   // owned by the shell's edgeCurves once registered, else by the edge
  double reserved[2];        // carried and copied
  ShellVertex_t* vertex1;    // at the start of the edge curve
  ShellVertex_t* vertex2;    // at its end; vertex1 again on a closed edge
  ShellEdge_t* partner;      // optional edge of the same shell; cleared when that edge is detached
  Ring_t* trims;             // ShellTrim_t pointers lying on the edge (one per face side)
};

struct ShellTrim_t {
  int32_t tag;                    // carried and copied
  NurbsCurve_t* parCurve;         // owned by the shell's parCurves once registered, else by the trim
  int32_t reversed3D;             // 1 when the trim runs against its edge curve
  double reserved[2];             // carried and copied
  ShellEdge_t* counterpartEdge;   // the edge the trim lies on, or null
  ShellVertex_t* startVertex;
  ShellVertex_t* endVertex;
  double reserved2[2];            // carried and copied
  ShellLoop_t* parentLoop;        // the loop that holds the trim, or null
};

struct ShellVertex_t {
  Vec3_t position;
  Ring_t* incidentEdges;  // ShellEdge_t pointers that start or end here
};
