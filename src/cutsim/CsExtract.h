// Results of the cutting-simulation engine read back as a mesh: the cut
// solid's surface as a Mesh_t and as a binary STL file.
//
// CsExtractMesh meshes the stock's zero crossing, quads split into two
// triangles, each wound outward, the corners welded into one topology. The
// tolerance (mm, > 0) sets how far flat stretches may be merged: the
// mesher's adaptivity is the tolerance over the voxel size, at most 1; a
// tolerance of a tenth of a voxel or less keeps nearly every voxel's
// polygon. An empty stock gives an empty mesh and ERR_OK.
//
// CsWriteStl writes a binary STL: an 80-byte header holding the solid name
// (cut at 80 bytes, padded with zeros), the facet count, then the facets of
// MeshWriteStlBinaryFacets.
//
// Failures: ERR_BAD_ARG for a null handle, a tolerance that is not finite or
// not above zero; ERR_NO_MEMORY when memory runs out or the mesh would hold
// more triangles than a mesh can; ERR_WRITE (-17) when the STL file cannot
// be opened or written, and then no half-written file is left. *out stays
// null on a failure; the caller owns the mesh and frees it with MeshFree.
#pragma once

#include "base/error.h"
#include "mesh/mesh.h"

struct CsStock_t;

ErrorKind CsExtractMesh(CsStock_t* stock, double tolerance, Mesh_t** out);
ErrorKind CsWriteStl(const Mesh_t* mesh, const char16_t* path, const char* solidName);
