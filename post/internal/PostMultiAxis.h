// Multi-axis moves and the rotary set-up of the posting engine.
//
// A GOTO with tool axis is wrapped around the document's rotary axis and
// gets a rotary angle from the turn of its tool axis; a multi-axis GOTO
// carries its one or two rotary angles itself; a ROTAXIS record sets the
// machine up for an indexed rotary position. The rotary words are written
// through the definition's GENERALMOTION blocks, filtered word by word so
// that a block carries only the rotary words that apply.
//
// The word filters work on a block template: a kept word keeps the literal
// text before it (some filters keep a word without it), a dropped word goes
// with the text before it, and the text after the last word is dropped.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "post/PostDefinition.h"
#include "post/PostEnv.h"
#include "post/Tab.h"

struct Ring_t;

// Degrees to radians as the rotary words have always been converted (the
// constant, not π/180 to full precision).
inline constexpr double POST_DEG_TO_RAD = 0.017453292519;

// ---- Word filters -------------------------------------------------------------

// What a filter does with one bracketed word.
enum PostWordAction : int32_t {
  POST_WORD_DROP = 0,         // the word and the text before it go
  POST_WORD_KEEP = 1,         // the word stays with the text before it
  POST_WORD_KEEP_BARE = 2,    // the word stays, the text before it goes
};
using PostWordTest = int32_t (*)(const char16_t* word, const void* context);

// Rewrites text (zero-terminated) in place by the test; the result is never
// longer than the text.
void PostFilterWords(char16_t* text, PostWordTest test, const void* context);

// GENERALMOTION blocks of a four-axis move: "[ROTATION_DIR]" always goes; a
// direction of exactly (1, 0, 0) drops "[NEXT_Y]", (0, 1, 0) "[NEXT_X]",
// (0, 0, 1) the rotation words and the rotation feed; with both flags set
// (unchanged angle, modal angles) "[ROTATION_AXIS]" and "[ANGLE]" go.
void PostFilterFourAxisWords(char16_t* text, int angleUnchanged, int angleModal, const Vec3_t* direction);
// Five-axis blocks: the direction words go when ignoreDirection is set, the
// secondary rotary words when secondary is 0.
void PostFilterFiveAxisWords(char16_t* text, int secondary, int ignoreDirection);
// Rotation words only (with the secondary ones when secondary is set).
void PostFilterRotationWords(char16_t* text, int secondary);
// The rotation-only block of a rotary set-up.
void PostFilterRotationBlock(char16_t* text);
// Drops "[NEXT_Y]" for a direction of exactly (1, 0, 0) and "[NEXT_X]" for
// (0, 1, 0).
void PostFilterAxisWords(char16_t* text, const Vec3_t* direction);

// ---- Moves ----------------------------------------------------------------------

// The wrapped position of a point about the rotary axis line (point and
// direction): X kept (direction along X) or Y kept, the other from the axis
// point, Z the distance from the axis plus the axis point's Z.
void PostWrapPoint(const Vec3_t* point, const Vec3_t* axisPoint, const Vec3_t* axisDirection, Vec3_t* out);

// GOTO with tool axis (four-axis move) about the document's rotary axis.
// *angleUnchanged is set to 1, and to 0 when the rotary angle changed.
// Returns the number of changed values (coordinates, work coordinates).
int PostSetFourAxisMove(const ClsGotoAxis_t* move, const ClsDocument_t* doc, int notFirstMotion,
                        PostDefinition_t* def, const Vec3_t* rotaryPoint, const Vec3_t* rotaryDirection,
                        int* angleUnchanged, const uint8_t* force, const PostEnvSettings_t* settings);

// Multi-axis GOTO: coordinates, rotation directions and both angles.
// Returns the number of changed values.
int PostSetMultiAxisMove(const ClsGotoMultiAxis_t* move, int notFirstMotion, PostDefinition_t* def,
                         const uint8_t* force, const PostEnvSettings_t* settings);

// The GENERALMOTION rapid or linear block of a four-axis move, filtered.
// Returns the number of lines written.
int PostEmitFourAxisBlock(int angleUnchanged, int angleModal, const Vec3_t* direction, PostDefinition_t* def,
                          Tab_t** tab, FILE* program, FILE* listing);
// The same for a multi-axis move; secondary = bit 0 of its move flags.
int PostEmitFiveAxisBlock(int secondary, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// ---- Rotary set-up ----------------------------------------------------------------

// ROTAXIS: start position due again, axis letters, directions and angles by
// rotaryMode (0 none, 1 four-axis, 2 five-axis). 1, or 0 for mode 0.
int PostSetRotarySetup(int rotaryMode, const ClsRotAxis_t* rotAxis, PostDefinition_t* def);
// SETUP_Setup0Block (secondary 1) or SETUP_Setup1Block (secondary 0), or the
// rotation words of the four-axis linear block when that list is empty.
// Returns the number of lines written.
int PostEmitRotarySetup(int secondary, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// The rotation words of GENERALMOTION_LinearBlock alone.
int PostEmitRotationBlock(int secondary, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
// As the five-axis set-up, without marking the start position; the angles
// converted with the signed scale factor.
void PostSetRotaryAxesFromRecord(const ClsRotAxis_t* rotAxis, PostDefinition_t* def);
// ROTABL line of a text CL file: axis letter, direction, angle and the
// rotation feed from the record (High: FEEDRATE_HighValue for a feed of 0).
void PostSetRotablText(const ClsRotablText_t* rotabl, PostDefinition_t* def);
void PostSetRotablTextHigh(const ClsRotablText_t* rotabl, PostDefinition_t* def);
// "[ROTATION_AXIS]" from a direction whose X, Y or Z component is exactly 1.
void PostSetRotationAxisFromVector(const Vec3_t* direction, PostDefinition_t* def);
// Points that split a straight move at constant Z so that, wrapped about the
// Z axis, it stays within `tolerance` of the straight line: the intermediate
// points from the first point towards the second (steps 2·sqrt(2·r·t − t²) at
// distance r from the axis, taken from the point nearer the axis), then the
// second point. out is a ring of Vec3_t, emptied first. At most
// POST_SUBDIVIDE_MAX_POINTS points; ERR_BAD_ARG for a missing argument.
inline constexpr int POST_SUBDIVIDE_MAX_POINTS = 100000;
ErrorKind PostSubdivideSegment(double tolerance, const Vec3_t* first, const Vec3_t* second, Ring_t* out);
// Rewrites a document so that every GOTO following another GOTO (FEDRAT
// records between them allowed) is reached through the points of
// PostSubdivideSegment. ERR_EMPTY for a null document.
ErrorKind PostSubdivideLinearMoves(double tolerance, ClsDocument_t** doc);

// 1 when the point lies on the side of the axis the arcs of a wrapped path
// turn the other way (see the module source), else 0.
int PostArcSideFlag(const Vec3_t* axis, const Vec3_t* point);
