// Axis-aligned boxes (Box_t): growth, joins, overlap and containment tests,
// and the queries that take a box as input: farthest corner from a line,
// crossings of a line with the outline in XY, a ray entering a box, the box of
// a transformed box, splitting, and the separating-axis test of two oriented
// boxes. Bounds are inclusive: touching boxes overlap.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

// min x, y, z then max x, y, z. Empty: minima +DBL_MAX, maxima -DBL_MAX.
struct Box_t {
  double min[3];
  double max[3];
};

// A split point outside the box being split.
enum : ErrorKind { ERR_OUTSIDE_BOX = -42 };

void BoxInitEmpty(Box_t* box);
int32_t BoxIsSet(const Box_t* box);
void BoxCopy(const Box_t* src, Box_t* dst);
void BoxAddPoint(const Vec3_t* p, Box_t* box);
void BoxUnion(const Box_t* a, const Box_t* b, Box_t* out);
void BoxGrow(Box_t* box, const Vec3_t* m);
void BoxGrowBy(Box_t* box, double d);
int32_t BoxEqual(const Box_t* a, const Box_t* b, double tol);

ErrorKind BoxOverlap(const Box_t* a, const Box_t* b, int32_t* out);
ErrorKind BoxOverlap2D(const Box_t* a, const Box_t* b, int32_t* out);
void BoxContainsPoint(const Vec3_t* p, const Box_t* box, int32_t* out);
void BoxContainsPoint2D(const double p[2], const Box_t* box, int32_t* out);
void BoxContainsPointTol(const Vec3_t* p, const Box_t* box, double tol, int32_t* out);
void BoxInsideBox(const Box_t* a, const Box_t* b, int32_t* out);
void BoxInsideBox2D(const Box_t* a, const Box_t* b, int32_t* out);
void BoxInsideBoxTol(const Box_t* a, const Box_t* b, double tol, int32_t* out);

ErrorKind BoxSplit(const double p[3], int32_t axis, const Box_t* box, Box_t* lower, Box_t* upper);
ErrorKind BoxTransform(const Box_t* box, const double m[3][3], const Vec3_t* t, Box_t* out);
void BoxMaxDistanceToLine(const Box_t* box, const Vec3_t* margin, const Vec3_t* linePoint, const Vec3_t* lineDir,
                          double* out);
void BoxRayHit(const Box_t* box, const Vec3_t* origin, const Vec3_t* dir, int32_t* hit, Vec3_t* point);
// Number of the first separating axis (1..15), 0 when the boxes overlap.
int32_t BoxObbDisjoint(const double B[3][3], const Vec3_t* T, const Vec3_t* a, const Vec3_t* b);
int32_t CvPointDirEqual(const double r1[6], const double r2[6]);

// Where the line through a and b crosses the box outline in XY.
void BoxSegmentCross2D(const Box_t* box, const Vec3_t* a, const Vec3_t* b, Vec3_t* x1, double* t1, Vec3_t* x2,
                       double* t2, int32_t* count);
