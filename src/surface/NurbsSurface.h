// The kernel's NURBS surface record: one library surface with its flags, and
// its plain operations (allocation, copy, release, construction from arrays
// and over boxes, knot information), with the perpendicular axes of a
// direction that the primitive constructors share.
//
// Directions: u is the row index of the library net, v the index within a
// row. A record owns its library surface; constructors set their output to
// NULL first and free what they built on failure.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "nurbs/NlibTypes.h"

struct NurbsSurface_t {
  int32_t reserved;   // 0 in every record made here; copied
  int32_t rational;   // U_issurr, or as given
  int32_t closedU;    // U_issurc in direction 1, or as given
  int32_t closedV;    // U_issurc in direction 2, or as given
  int32_t periodicU;  // 0 for primitives, or as given
  int32_t periodicV;
  NlibSurface_t* surface;  // owned
};
static_assert(sizeof(NurbsSurface_t) == 32);

// No perpendicular direction could be normalised.
enum : ErrorKind { ERR_NO_PERPENDICULAR = -13 };

// A direction shorter than this has no perpendicular axes.
constexpr double kNurbsAxisTol = 1e-14;
// A component above this picks the auxiliary axis of NlibPerpendicularAxes.
constexpr double kNurbsAxisComponentTol = 1e-10;

// An empty library surface of the context (S_getsus, U_inisur).
ErrorKind NlibSurfaceAllocate(NlibContext* context, NlibSurface_t** out);
ErrorKind NlibSurfaceRecordNew(NlibSurface_t* surface, NurbsSurface_t** out);
// A new record with the flags of `source` and a deep copy of its surface in
// the default context.
ErrorKind NlibSurfaceCopy(NlibContext* context, const NurbsSurface_t* source, NurbsSurface_t** out);
// Releases the library surface through the context (NULL: default) and the
// record; NULL is ignored.
void NlibSurfaceFree(NlibContext* context, NurbsSurface_t* record);

// points: countU x countV points (x, y, z) with u running fastest: point
// k = v countU + u is pole (row u, position v) with weight weights[k];
// coordinates are stored as given, not multiplied by the weight.
ErrorKind NlibSurfaceFromArrays(NlibContext* context, int32_t degreeU, int32_t degreeV, int32_t knotCountU,
                                const double* knotsU, int32_t knotCountV, const double* knotsV, int32_t countU,
                                int32_t countV, const double* points, const double* weights, const int32_t* closed,
                                const int32_t* periodic, int32_t rational, NurbsSurface_t** out);
// Degree 1 x 1 patch over a box: row 0 (xmin, ymin, zmin), (xmin, ymax,
// zmin); row 1 (xmax, ymin, zmin), (xmax, ymax, zmax).
ErrorKind NlibSurfaceRectangle(NlibContext* context, const Box_t* box, NurbsSurface_t** out);
// The u knot array, the knot counts in u and v and the orders (degree + 1);
// the arguments a and b are accepted for the callers and not used.
ErrorKind NlibSurfaceKnotInfo(const NlibSurface_t* surface, int32_t a, int32_t* countU, int32_t b, int32_t* countV,
                              double** knots, int32_t* orderU, int32_t* orderV);
// Length of the diagonal of the parameter rectangle.
ErrorKind NlibSurfaceParamDiagonal(const NlibSurface_t* surface, double* out);
// Unit axes A, B with A, B and the direction right-handed.
ErrorKind NlibPerpendicularAxes(const Vec3_t* direction, Vec3_t* a, Vec3_t* b);
// A plane surface over the mesh's box, in the default context.
ErrorKind NlibPlaneRecordOverMeshBox(const Mesh_t* mesh, NurbsSurface_t** out);
