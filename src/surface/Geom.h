// Part geometry (Geom_t): the container of the meshes (and, later, the B-rep
// shells and loose faces) that make up a part or a stock as the toolpath code
// sees it, with one box, a unit flag, a change stamp and a visit-stamp
// counter shared by the queries that walk its meshes.
//
// The geometry owns its meshes and its rings; GeomFree releases them.
#pragma once

#include <cstdint>

#include "base/error.h"

struct Mesh_t;

// The record itself is declared with the meshes, whose cell grid reads it.
#include "mesh/GeomRecord.h"

// New empty geometry with its mesh ring; *out is written only on success.
ErrorKind GeomCreate(int32_t metric, int32_t sourceKind, Geom_t** out);
// Hands the mesh to the geometry (appended to the ring), widens the box by
// the mesh's stored box and renews the change stamp. A null mesh changes
// nothing; a null geometry is ERR_BAD_ARG. A failed append changes nothing.
ErrorKind GeomAddMesh(Mesh_t* mesh, Geom_t* geom);
// Frees the meshes, the rings and the record; clears the caller's pointer.
// A null handle or geometry is nothing to do.
ErrorKind GeomFree(Geom_t** geom);
