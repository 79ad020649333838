// Linear and rapid moves: the coordinate variables of a GOTO and the motion
// block chosen by the current motion code.
//
// Coordinate conventions shared by every block builder: a CL length is
// multiplied by its axis scale factor and by SCALE_FOR_UNITS, rounded to
// MOTION_NumOfDecimalPlaces decimals and stored in the coordinate format; a
// coordinate counts as changed when it moved by more than one tenth of the
// last decimal. A coordinate that did not change is marked written and so
// stays out of the next block (the modal rule), unless the session forces
// every coordinate after a work offset or a rotary set-up.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/vec.h"
#include "post/PostDefinition.h"
#include "post/PostEnv.h"
#include "post/Tab.h"

// Sets the coordinate variables of a linear move to `point` (machine
// position) and `wcsPoint` (work-coordinate position; null: the same point).
// Z gets the tool offsets and the run's Z factor. Returns the number of
// changed coordinates; force (the session's ForceCoordinates) may be null.
int PostSetLinearMove(const Vec3_t* point, const Vec3_t* wcsPoint, const PostEnvSettings_t* settings,
                      int notFirstMotion, PostDefinition_t* def, const uint8_t* force);

// Rounds the coordinates of the move that comes after the next one to
// PostSetLinearMove (its `point`, with the same settings), so that the move
// finds them rounded; nothing else changes.
void PostRoundMoveAhead(const Vec3_t* point, const PostEnvSettings_t* settings, const PostDefinition_t* def);

// RAPID record: the motion code becomes "[RAPID]" and the feed the rapid feed.
int PostSetRapid(PostDefinition_t* def);

// Whether a move whose work coordinates are its machine ones keeps the work
// coordinates' copies of the machine values pending (on = 1, the default)
// or copies them at once (on = 0). Both give the same values to every
// reader.
void PostSetPendingWorkTwins(int on);

// Whether a move whose work coordinates are its machine ones keeps the
// machine side's copies of [NEXT_X] ([CURR_X], [NEXT_ABS_X],
// [NEXT_NONMDL_X] and the same for Y and Z) pending (on = 1, the default)
// or copies them at once (on = 0). Both give the same values to every
// reader.
void PostSetPendingMachineTwins(int on);

// Whether an axis whose copies on both sides all still pend as the last
// move left them takes the short way (on = 1, the default): it only sets
// its output state when it stays, and writes [NEXT_X] and the held copies
// when it moves; or takes the steps of any other axis (on = 0). Both give
// the same values to every reader.
void PostSetWholeAxisShortcut(int on);

// Whether the turns of [NEXT_NONMDL_E] are kept for a while and added when
// the value is reached or a number of moves has gathered (on = 1, the
// default), or added on every move (on = 0). Both give the same values to
// every reader.
void PostSetAngleSteps(int on);

// The motion block of "[G_CODE]": the rapid block lines, or the linear block.
// 1 after a rapid block, 0 after the linear block and when no format applies.
int PostEmitMotionBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
// The same; 0 for a rapid written with MOTION_RapidFormat 1.
int PostEmitGotoBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// A two-line block from the due coordinates: Z first in a line of its own,
// then X and Y (each line in MOTION_BlockPrefix and MOTION_BlockPostfix). 1.
int PostEmitZFirstBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// Coordinate format of a value (MOTION decimals, trailing zeros, plus sign).
void PostSetCoordinate(TabEntry_t* e, double value, const PostDefinition_t* def);
// Feed format (FEEDRATE decimals, trailing zeros, plus sign).
void PostSetFeedValue(TabEntry_t* e, double value, const PostDefinition_t* def);
