// The part-geometry record (Geom_t): the meshes (and, later, the B-rep shells
// and loose faces) that make up a part or a stock as the toolpath code sees
// it, with one box, a unit flag, a change stamp and a visit-stamp counter.
//
// The record is declared here because the mesh cell grid walks its mesh ring
// and compares its box and change stamp; the surfaces module, which owns the
// geometries, creates, fills and frees them (surface/Geom.h).
#pragma once

#include <cstdint>

#include "base/box.h"

struct Ring_t;
struct Shell_t;
struct ShellFace_t;
struct NlibContext;

// How a geometry was made; stored and archived, never branched on here.
enum : int32_t {
  GEOM_SRC_BUILT = 0,
  GEOM_SRC_STL_ASCII = 1,
  GEOM_SRC_STL_BINARY = 2,
  GEOM_SRC_GENERATED = 99,
};

// flags: the silhouette edges of the meshes are marked.
constexpr int32_t GEOM_F_EDGES_MARKED = 0x1;
// flags: the meshes belong to another geometry (a sharing geometry); freeing
// this one releases only its record and rings.
constexpr int32_t GEOM_F_SHARES_MESHES = 0x2;

struct Geom_t {
  int32_t visitStamp;         // 0 after creation
  char16_t name[256];
  int32_t sourceKind;
  int32_t metric;             // 0 inch, nonzero millimetre
  Ring_t* meshes;             // Mesh_t pointers, owned, in insertion order
  Ring_t* shells;             // Shell_t pointers, owned; null until the first shell
  Ring_t* faces;              // ShellFace_t pointers, borrowed; null until attached
  NlibContext* nurbsContext;  // null until opened
  Box_t box;                  // covers the stored boxes of the meshes
  int32_t changeStamp;        // MopNextId at creation and at every change
  int32_t flags;
};
