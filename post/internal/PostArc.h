// Arcs, helices and spirals of the posting engine.
//
// A circular move arrives as a CIRCLE record (centre, axis, radius) followed
// by the GOTO of the arc's end point; a HELIX or SPIRAL record before the
// CIRCLE turns the arc into a helical or spiral move. PostHandleCircle sets
// the plane code, the centre and arc-centre words, the radius and the
// direction code; the GOTO that follows sets the end point and writes the
// circle, helix or spiral block of the current plane (PostEmitArcBlock).
//
// When the definition limits arcs (CIRCLE_LimitArcs), an arc whose sweep
// exceeds CIRCLE_LimitAngle is written as several equal arcs
// (PostEmitArcPieces), so that a control that cannot take a full circle or
// an arc beyond the limit in one block still gets the whole arc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/vec.h"
#include "cls/CLS.h"
#include "post/PostDefinition.h"
#include "post/PostEnv.h"
#include "post/Tab.h"

// Flags the run keeps between a HELIX or SPIRAL record and the arc's end.
enum : int32_t {
  POST_ARC_HELIX = 2,
  POST_ARC_SPIRAL = 4,
};

// Planes of the definition's Circle.ArcPlane.
enum : int32_t {
  POST_PLANE_XY = 0,
  POST_PLANE_ZX = 1,
  POST_PLANE_YZ = 2,
};

// Sets the arc variables of a CIRCLE: plane, centre, arc-centre words,
// radius and the direction code in "[G_CODE]". flags: POST_ARC_HELIX and
// POST_ARC_SPIRAL. radiusUnscaled nonzero keeps radii free of
// MOTION_ScaleFactorX. settings (may be null) gives the Z conventions of the
// moves (tool length, Z factor), so that centres and end points agree.
// Returns 1 (0 for a null circle or definition).
int PostSetArc(int flags, const ClsCircle_t* circle, PostDefinition_t* def, int radiusUnscaled,
               const PostEnvSettings_t* settings = nullptr);

// The block lines of the current plane, each emitted with kind 4 or 3.
// Return the number of lines written. A plane without a block line is
// reported in the listing and counted as an error.
int PostEmitCircleBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
int PostEmitHelixBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
int PostEmitSpiralBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// The arc block chosen by the code in "[G_CODE]" (circle, helix or spiral).
// 1 when "[G_CODE]" holds an arc code (its block was written, or the plane
// has no lines), 0 when it holds another code and nothing was written.
int PostEmitArcBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// HELIX record: lead, total depth and revolutions. SPIRAL record: lead,
// total length, angle and revolutions.
void PostSetHelixValues(const ClsHelix_t* helix, PostDefinition_t* def);
void PostSetSpiralValues(const ClsHelix_t* spiral, PostDefinition_t* def);
// "[HELIX_ANGLE]" from the kept helix values (lead, depth) and the radius of
// the CIRCLE that follows them.
void PostSetHelixAngle(const double helix[2], double radius, PostDefinition_t* def);
// "[SPIRAL_START_RADIUS]" = max(0, radius - lead), scaled.
void PostSetSpiralStartRadius(double spiralLead, double radius, PostDefinition_t* def);

// The run's CIRCLE handling: helix angle (kept helix values cleared), the arc
// itself, then the spiral start radius (kept spiral lead cleared). helix and
// spiral are the run's kept values {lead, total}. Returns PostSetArc's result.
int PostHandleCircle(int flags, double helix[2], double spiral[2], const ClsCircle_t* circle,
                     PostDefinition_t* def, int radiusUnscaled, const PostEnvSettings_t* settings);

// How far an arc's start or end may lie off its circle (distance to the
// axis against the radius), in the program's units: within it the end is
// taken and the centre kept. Far below what LinuxCNC accepts (0.02 mm or
// 0.002 in between the radii to start and end), with room for the rounding
// of centre and end to the program's decimals.
inline constexpr double POST_ARC_END_TOL_MM = 0.01;
inline constexpr double POST_ARC_END_TOL_INCH = 0.0004;

// Why the arc of circle from start (null: not known) to end cannot be
// posted, written into why: a radius not above the tolerance, or a start or
// end off the circle by more. Null when it can, and for a spiral (its end
// leaves the circle by design) or an axis without direction.
const char* PostArcRefusal(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, int flags,
                           const PostDefinition_t* def, char* why, size_t whySize);

// Arc-limit split. The number of equal pieces the arc from start to end
// (CL coordinates) about the circle needs under CIRCLE_LimitArcs: 1 when
// arcs are not limited, when the arc is a helix or spiral, or when the sweep
// does not exceed the limit; at most POST_ARC_MAX_PIECES.
inline constexpr int POST_ARC_MAX_PIECES = 360;
int PostArcPieceCount(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end,
                      const PostDefinition_t* def);

// Sweep of the arc from start to end about the circle's axis, in radians,
// in (0, 2π]: an end that meets the start is a full circle.
double PostArcSweep(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end);

// Writes every piece but the last of an arc that PostArcPieceCount splits:
// for each intermediate point the end point is set as a linear move, the arc
// words are set again from it and the arc block is written. The caller then
// sets and writes the arc's real end point as usual; the arc words of the
// last piece are already in place. Returns the number of pieces written.
int PostEmitArcPieces(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, int flags,
                      int radiusUnscaled, const PostEnvSettings_t* settings, int notFirstMotion,
                      PostDefinition_t* def, const uint8_t* force, Tab_t** tab, FILE* program,
                      FILE* listing);
