// The kernel's triangle mesh and milling tool as the 5-axis kit's types,
// for the ModuleWorks back end to hand to its simulator.
//
// MwMeshFromKernel: every triangle of the mesh (hidden ones too), its
// corners in winding order as floats, three new points per triangle and a
// face of nine ints (the three indices, three -1, the unnormalised face
// normal's float bits). The kit's triangle test drops a triangle with two
// corners within 1e-6 in every coordinate or a normal whose every component
// is below the square root of the smallest normal float; a coordinate beyond
// 3e38 (or not a number) is the kit's infinity exception. Results: 0, -1
// (no triangle kept, or the kit refused the mesh), -2 (null mesh), -9 (a
// triangle without its three corners). Units: 1 metric (unit mode 1), 2
// inch.
//
// MwToolFromKernel: a milling tool as the kit cutter of its kind with a
// cylinder holder (the tool's holder sizes) and arbor (shank diameter,
// overall length less the cutting length): kinds 1, 2, 3 end, sphere and
// bull mills; 5, 6, 7, 13, 14 taper mills of diameter 2 (r + rc) without
// corner. Results: 0, -1 (the kit refused the tool), -2 (null tool). Other
// families and kinds give 0 and no tool.
//
// *out is a new object the caller owns, or null; on a failure it is null.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "simulation/MwKit.h"

struct Mesh_t;
struct Tool_t;

// The point and face lists a conversion fills; kept by the caller between
// conversions so that their room is reused.
struct MwMeshLists_t {
  std::vector<cadcam::mwTPoint3d<float>> points;
  std::vector<int32_t> faces;
};

// The kit's unit of a unit mode (1 metric, else inch).
measures::mwUnitsFactory::Units MwUnitsOf(int32_t metric);

ErrorKind MwMeshFromKernel(MwMeshLists_t* lists, const Mesh_t* mesh, int32_t metric,
                           cadcam::mwTMesh<float>** out);
ErrorKind MwToolFromKernel(const Tool_t* tool, int32_t metric, cadcam::mwTool** out);
