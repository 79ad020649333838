// Tools of the cutting-simulation engine: bodies of revolution from a closed
// (r, z) profile, and polygon tools from a closed triangle soup.
//
// A profile is given in the tool's frame: r the distance from the tool's axis
// (never negative), z the height along the axis above the tip (the tool's
// lowest point on its axis, z = 0 there). It is one closed loop of spans,
// each running from its start point to the next span's start point, the last
// back to the first: a line, or an arc about a centre turning
// counter-clockwise (arc 1) or clockwise (arc -1) in the (r, z) plane. The
// loop must run along the axis (r = 0) once, from the top of the body to its
// tip, the rest of it rising from the axis at the bottom to the axis at the
// top (a flat end, a ball, a bull nose, a cone, shanks and holders stepping
// out and in); either orientation is taken. Cutters, shanks and holders are
// all such bodies.
//
// A polygon tool (a knife, a formed tool) is a closed triangle soup in the
// tool's frame (the tip at the origin, the axis along +z, x the direction the
// pose's spin angle turns from), voxelised once at the voxel size given.
//
// A pose places a tool: its tip point, its unit axis (from the tip into the
// tool) and a spin angle in radians about the axis.
//
// Failures: ERR_BAD_ARG for a null handle, a count below the minimum, a
// coordinate that is not finite or beyond kCsCoordLimit, a profile that does
// not reach the axis, crosses itself, has no area, or falls back down along
// its outer side (an undercut the bands cannot hold); ERR_NO_MEMORY when the
// tool's voxels exceed the engine's cap or memory runs out. *out stays null on
// a failure. The caller owns a tool and frees it with CsToolFree.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct CsTool_t;

struct CsSpan_t {
  double r, z;    // the span's start
  double cr, cz;  // an arc's centre
  int32_t arc;    // 0 line, 1 counter-clockwise arc, -1 clockwise arc
};

struct CsPose_t {
  Vec3_t tip;
  Vec3_t axis;  // unit
  double spin;  // radians about the axis
};

// The largest coordinate magnitude the engine takes (mm): a voxel index of a
// finer grid still fits in 32 bits.
constexpr double kCsCoordLimit = 1e6;
// Whether a coordinate, or each of a point's, is finite and within
// kCsCoordLimit: the test every entry applies to the numbers it is given.
inline bool CsCoordUsable(double v) { return std::isfinite(v) && std::fabs(v) <= kCsCoordLimit; }
inline bool CsPointUsable(const Vec3_t& p) { return CsCoordUsable(p.x) && CsCoordUsable(p.y) && CsCoordUsable(p.z); }

ErrorKind CsToolFromProfile(const CsSpan_t* spans, int32_t count, CsTool_t** out);
// corners: 3 per triangle. voxelSize: the grid step of the tool's voxels, > 0.
ErrorKind CsToolFromSoup(const Vec3_t* corners, int32_t triangleCount, double voxelSize, CsTool_t** out);
// Nulls the handle; a null tool is nothing to do.
void CsToolFree(CsTool_t** tool);
