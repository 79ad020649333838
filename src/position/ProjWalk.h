// The adaptive segment walk: one straight segment turned into an ordered
// sequence of tool positions that follows the part within a chordal
// tolerance. It steps along the segment, drops the tool at every step
// through a position callback, subdivides where the tool path bends, where
// the tool starts or stops touching the part and where the contact jumps
// from one surface to another, and brackets each contact jump with two
// positions (TPOS_STATUS_STEP_BEFORE, TPOS_STATUS_STEP_AFTER) closer than the
// tolerance. Every decision goes through callbacks; ProjNeedsSubdivision and
// ProjContactChanged are the defaults of drops from above.
//
// Positions are emitted to the sink strictly in order along the segment. A
// failing callback ends the walk with its code; what was emitted stays.
#pragma once

#include <cstdint>

#include "base/bsstack.h"
#include "base/error.h"
#include "position/Tpos.h"
#include "tools/mtool.h"

// Fills the position at its path point (and direction); must set or clear TPOS_F_VALID.
typedef ErrorKind (*ProjPosition_t)(void* data, TposResult_t* position);
// A bracketed contact change is accepted only when this answers non-zero.
typedef int32_t (*ProjFilter_t)(void* data, const TposResult_t* a, const TposResult_t* b);
// Sets split (subdivide P-N at M) and emitMid (M is emitted when not split).
typedef ErrorKind (*ProjSubdivisionTest_t)(void* data, double tolerance, double step, const TposResult_t* P,
                                           const TposResult_t* M, const TposResult_t* N, double t, int32_t* split,
                                           int32_t* emitMid);
// Non-zero when the contact changed between a and b.
typedef int32_t (*ProjContactChanged_t)(const TposResult_t* a, const TposResult_t* b);
// Receives every emitted position.
typedef ErrorKind (*ProjSink_t)(void* data, TposResult_t* position);

// The smallest tolerance a walk accepts: subdivision ends at half-intervals
// shorter than a tenth of it.
constexpr double kProjWalkMinTolerance = 1e-6;
// Subdivision: half-intervals shorter than this share of the tolerance are
// not halved; a chord may lie this share of it off the drops.
constexpr double kProjWalkMinSpacingShare = 0.1;
constexpr double kProjWalkDeviationShare = 0.25;
// Halvings of the contact-change bracketing.
constexpr int32_t kProjBracketHalvings = 30;

// Walks start -> end (their path points and directions define the segment).
// stack: a BsStack_t of TposResult_t, emptied first and reused by the caller.
// maximumStep counts only above 0. ERR_BAD_ARG (traced, nothing emitted) for
// a tolerance below kProjWalkMinTolerance or not finite and for missing
// arguments (the filter may be null).
ErrorKind ProjWalkSegment(double tolerance, const TposResult_t* start, const TposResult_t* end, double maximumStep,
                          const MTool_t* tool, BsStack_t* stack, void* positionData, ProjPosition_t position,
                          void* filterData, ProjFilter_t filter, ProjSubdivisionTest_t subdivisionTest,
                          ProjContactChanged_t contactChanged, void* sinkData, ProjSink_t sink);
// ProjWalkSegment from a start that position() has already placed at its
// path point over the same prepared part (its own record, unchanged since):
// a valid start is emitted as it stands rather than dropped again (the drop
// gives the same record); an invalid one is dropped as in ProjWalkSegment.
ErrorKind ProjWalkSegmentFromPlaced(double tolerance, const TposResult_t* start, const TposResult_t* end,
                                    double maximumStep, const MTool_t* tool, BsStack_t* stack, void* positionData,
                                    ProjPosition_t position, void* filterData, ProjFilter_t filter,
                                    ProjSubdivisionTest_t subdivisionTest, ProjContactChanged_t contactChanged,
                                    void* sinkData, ProjSink_t sink);
// Positions every step along the segment in XY and at its end. ERR_BAD_ARG
// for a step that is not a positive finite number.
ErrorKind ProjWalkFixedStep(double step, const TposResult_t* start, const TposResult_t* end, void* positionData,
                            ProjPosition_t position, void* sinkData, ProjSink_t sink);
// Writes the path point and direction of the point one step after previous
// into next; 0 when there is none (previous at or beyond the end).
int32_t ProjNextAlongSegment(const TposResult_t* segmentStart, const TposResult_t* segmentEnd,
                             const Vec3_t* direction, double length, double step, const TposResult_t* previous,
                             TposResult_t* next);
// Path point and direction of out at t between a and b (the direction
// renormalised); 0 (out untouched) unless -1e-14 < t < 1 + 1e-14.
int32_t ProjInterpolatePositions(const TposResult_t* a, const TposResult_t* b, double t, TposResult_t* out);
// kind 0: no bracket; 1: P and N already bracket a change; 2: M and X
// bracket it (M STEP_BEFORE, X STEP_AFTER, both valid, closer than the
// tolerance).
ErrorKind ProjBracketContactChange(double tolerance, const MTool_t* tool, const TposResult_t* P, TposResult_t* M,
                                   TposResult_t* X, const TposResult_t* N, void* positionData,
                                   ProjPosition_t position, void* filterData, ProjFilter_t filter,
                                   ProjContactChanged_t contactChanged, int32_t* kind);
ErrorKind ProjNeedsSubdivision(void* data, double tolerance, double step, const TposResult_t* P, const TposResult_t* M,
                               const TposResult_t* N, double t, int32_t* split, int32_t* emitMid);
int32_t ProjContactChanged(const TposResult_t* a, const TposResult_t* b);
