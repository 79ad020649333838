// What the lathe, clash and part files need of the engine's records without
// OpenVDB's types: the insert of a turning tool, a tool's cutting mark and
// surface samples, fields a cut reads through their distance alone, and the
// stock's clash check along a list of poses. The functions are the engine's
// own (CsTool, CsCut), named here so that CsLathe compiles no grid header.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/vec.h"

struct CsStock_t;
struct CsTool_t;
struct CsInsert_t;

// An insert: a simple polygon in the (axial, radial) plane, counter-clockwise,
// extruded over [low, high] along the third direction (axial x radial).
struct CsInsertShape_t {
  std::vector<double> a, r;  // the corners
  double low = 0, high = 0;
  double aMin = 0, aMax = 0, rMin = 0, rMax = 0;  // the corners' bounds
};

// ERR_BAD_ARG for fewer than 3 corners, a value not finite or beyond
// kCsCoordLimit, a depth range not above zero, a polygon that crosses itself
// or encloses no area.
ErrorKind CsInsertShapeMake(const CsInsert_t* insert, CsInsertShape_t* out);
// Signed distance (negative inside) of (x, y) from the polygon of n corners.
double CsPolygonDistance(const double* xs, const double* ys, size_t n, double x, double y);

// The insert of a turning tool; null for the other tools.
const CsInsertShape_t* CsToolInsert(const CsTool_t* tool);
// Whether the body cuts (CsBodySetCutting); bodies cut unless marked.
bool CsToolCutting(const CsTool_t* tool);

// Surface samples of the bodies in their own frames, no two neighbours
// farther apart than step: a body of revolution (rings of its profile and of
// its bands' ends), a triangle soup (3 corners a triangle), an insert (its
// sides over the depth range and its two ends). Made by CsClash.
struct CsShape_t;
void CsProfileSamples(const CsShape_t& shape, double step, std::vector<Vec3_t>* out);
void CsSoupSamples(const Vec3_t* corners, size_t triangleCount, double step, std::vector<Vec3_t>* out);
void CsInsertSamples(const CsInsertShape_t& insert, double step, std::vector<Vec3_t>* out);

// A body placed in the world: a point of its own frame (x, y, z) lies at
// origin + x u + y v + z w.
struct CsFrame_t {
  Vec3_t origin, u, v, w;
};

// A body whose signed distance the cut reads: negative inside, changing no
// faster than the point moves, and `cap` or more wherever it is cap or more.
class CsField_t {
 public:
  virtual ~CsField_t() = default;
  virtual void Box(Vec3_t* lo, Vec3_t* hi) const = 0;
  virtual double Distance(const Vec3_t& p, double cap) const = 0;
};

// Takes from the stock what the fields cover together, as CsCutLinear does
// for its tool's sweep; the voxels changed are marked cut.
ErrorKind CsCutFields(CsStock_t* stock, const std::vector<const CsField_t*>& fields);

// The check of a non-cutting body moved through the poses: one clash naming
// the body and the stock when a point of the body's surface samples comes
// deeper into the stock than its clash tolerance at any pose. The stock is
// not changed. The samples are made once per body.
ErrorKind CsClashAlong(CsStock_t* stock, const CsTool_t* body, const std::vector<CsFrame_t>& poses);
// The same check for a body read through a field (an insert revolved by a
// smooth turning move): a clash when a voxel of the stock deeper than the
// tolerance lies inside the field.
ErrorKind CsClashField(CsStock_t* stock, const CsTool_t* body, const CsField_t* field);
