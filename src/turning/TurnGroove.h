// Grooving: where a grooving insert plunges across a groove and the pecks
// that break each plunge by depth level.
//
// TurnGroovePlunges lays a row of plunge positions from wall to wall of the
// groove profile it is given (the region the insert's reference point may
// reach) and casts a ray at each, along the plunge, at the profile and at
// the stock (TurnRayFirstCrossing: the crossing nearest along the ray).
// TurnGroovePecks turns those hits into peck moves grouped by depth level.
//
// Hit lists: one trace per sweep of plunges, one vertex per plunge in
// plunge order; the profile-hit list and the stock-hit list have the same
// structure. A vertex whose ray met nothing has flags kTurnGrooveMiss and a
// position of no meaning (its ray's start); a hit has flags 0.
//
// Peck levels: a ring of TahLevel_t (buffers/LevelRecord.h, freed with
// TahFreeLevels of regions/TAH.h) in cutting order, the level coordinate in
// z (y on sides 0 and 1, x on side 2). A level's regions field holds one
// zeroed region node, made when the level gets its first move, whose one
// pass group holds the level's moves in order: per plunge a line from the
// depth reached before to the level (kTurnPeckPlunge) and back
// (kTurnPeckRetract). Levels without a move have no node.
#pragma once

#include <cstdint>

#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "turning/TurnCodes.h"

// Flags of a hit vertex whose ray met nothing (all bits set).
constexpr int32_t kTurnGrooveMiss = -1;

// Run kinds of the peck moves: the plunge to the level is written out as a
// cut, the way back as a turning retract (cls/ClsMarker.h).
constexpr int32_t kTurnPeckPlunge = 305;
constexpr int32_t kTurnPeckRetract = 306;

// Steps and pecks at or below this make no progress.
constexpr double kTurnGrooveMinStep = 1e-6;
// The most plunges of a row and the most depth levels of a groove: more is
// taken for a mistyped step, count or peck and refused with TURN_ERR_STEP.
constexpr int32_t kTurnMaxGroovePlunges = 100000;
constexpr int32_t kTurnMaxPeckLevels = 100000;
// The most pecks (plunge and level pairs) one call hands out: more is
// refused with TURN_ERR_MANY before anything is made.
constexpr int64_t kTurnMaxPecks = 1000000;

// The plunge row of the block's side and step over the groove profile.
// Side 0 plunges towards -y, 1 towards +y, 2 towards -x; positions run
// between the walls of the profile's box (2 x chord tolerance inside them),
// the rays start 10 x chord tolerance beyond both boxes.
// The step: grooveStepMode 2 grooveCount plunges (one or two asked give two,
// one at each wall); 0 grooveStepPercent of the tool's width; any other
// grooveStepDistance. With a step that divides the width within the chord
// tolerance the plunges keep it, else one more plunge evenly spaced; a
// groove narrower than two steps gets its walls and its centre (in one sweep
// the walls alone when they lie within a step of each other). cutDirection
// 0 with three or more plunges plunges from the
// centre out, one sweep to each wall (the centre in both); otherwise one
// sweep from the wall at the profile's start side (its start x, y on side 2,
// below its end). The lists are written only on success, owned by the
// caller. TURN_ERR_NOTHING for a null or empty profile or stock; ERR_BAD_ARG
// for a null block or out, another side, or a trace holding a coordinate
// that is not finite; TURN_ERR_STEP for a grooveCount below 1 or above
// kTurnMaxGroovePlunges, a step that is not finite or below
// kTurnGrooveMinStep (also the one a groove narrower than its margins
// leaves), or more than kTurnMaxGroovePlunges plunges; ERR_TOL_TOO_SMALL
// for a chord tolerance below 1e-6.
ErrorKind TurnGroovePlunges(const MopTurnParams_t* params, const TTool_t* tool, Trace_t* profile, Trace_t* stock,
                            TraceListNode_t** profileHits, TraceListNode_t** stockHits);

// The peck levels of the hits (profile hits first, as TurnGroovePlunges made
// them) in *levels. The levels run across the box of the hits (misses left
// out): side 0 from its top down, 1 from its bottom up, 2 from its +x side
// towards -x, the first firstPeck deep, every further one nextPeck, the last
// shortened to end at the far side. The traces of the two lists are taken
// in pairs and their vertices in pairs, as far as the shorter reaches. A
// plunge whose two hits are valid takes part in every level between its
// hits (within 1e-6) and in the first level past its deeper hit, which
// takes it to that hit; its moves stand at its profile hit, from the depth
// of the level before (the box's start for the first) to the level. unused
// is not read; the profile and the stock are only tested for presence. A
// null hit list gives 0 with nothing written; no valid hit gives an empty
// ring. ERR_BAD_ARG for a null profile, stock, block or out or another
// side; TURN_ERR_STEP for a firstPeck or nextPeck that is not finite or not
// above kTurnGrooveMinStep, or more than kTurnMaxPeckLevels levels (range
// over the smaller peck); TURN_ERR_MANY for more than kTurnMaxPecks pecks.
// On failure the levels made are freed and *levels is not written.
ErrorKind TurnGroovePecks(const MopTurnParams_t* params, const void* unused, const Trace_t* profile,
                          const Trace_t* stock, const TraceListNode_t* profileHits, const TraceListNode_t* stockHits,
                          TahLevel_t** levels);
