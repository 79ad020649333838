// CL motion stepping: the motion state (SimMotion_t) walks the CL data of a
// ring of operations and turns it into tool poses, the tool tip point and
// the tool frame (rows X, Y, Z; Z the tool axis), keeping the pose before the
// step beside the current one. Arcs and canned cycles are first expanded into
// straight moves in a scratch CL document; the walk then runs over those. An
// arc after a HELIX or SPIRAL record makes the turns its posted block asks
// of the control (ClsHelixTurns). A hole cycle as CL text gives it (a CYCLE
// without moves of its own, its holes the linear moves after it) is drilled
// at each of those moves: the move is walked as the cycle's moves there.
// Two modes: record by record (every straight move's end) and fixed length
// (points a step length apart along the path, plus every move end).
//
// The state owns its scratch document and point array; the operations, the
// session and the peer are borrowed. A missing list, node, document or
// record ends the walk (*end = 1); failures of the CL services are traced and
// returned, the walk keeping the state it had reached. So are a hole cycle
// the walk cannot drill (of a kind the reader did not know, or with numbers
// no cycle is drilled with) and a line of CL text the reader could not read
// (kClsUnreadableLine): ERR_BAD_ARG, the walk staying before that line, so
// that it never runs on as if the program were whole.
//
// The CL stepper (ClsStepper_t) wraps a motion state over one CL document as
// a source of points.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"

struct CutSim_t;
struct Mop_t;
struct Stock_t;
struct SimMotion_t;

// Move kinds of a motion record.
constexpr int32_t SIM_MOVE_NORMAL = 1;
constexpr int32_t SIM_MOVE_TRANSFER = 5;

// A second record a motion state may be attached to: its stamp and its
// motion-state slot.
struct SimPeer_t {
  int32_t stamp;
  SimMotion_t* motion;
};

struct SimMotion_t {
  int32_t stamp;            // stamp of the session (or peer) when attached
  Ring_t* operations;       // Mop_t pointers; borrowed
  RingNode_t* node;         // the current operation's node
  CutSim_t* session;        // borrowed
  SimPeer_t* peer;          // borrowed
  ClsDocument_t* document;  // CL data of the current operation
  CLSToolOp_t* record;      // current record of document
  int32_t moveCount;
  ClsDocument_t* scratch;       // expansion of the current record; owned
  CLSToolOp_t* scratchRecord;   // current straight move of scratch
  Vec3_t previousPoint;
  Mat3_t previousFrame;
  Vec3_t currentPoint;
  Mat3_t currentFrame;
  Array_t* points;  // Vec3_t, arc expansion; owned
  int32_t subSteps;
  int32_t stepCount;
  int32_t started;
  int32_t moveKind;
  double travelled;
  double stepLength;
  int32_t fixedLength;
  int32_t holderOff;
  // The CYCLE record of `document` whose holes the linear moves after it
  // are, as CL text gives hole cycles (ClsCycleOpensHoles); null when the
  // moves are plain moves.
  const CLSToolOp_t* holeCycle;
};

// The smallest step length of the fixed-length mode.
constexpr double kSimMinStepLength = 1e-9;

ErrorKind SimMotionAlloc(SimMotion_t** out);
// Allocates the state when *motion is null, else resets it; attaches the
// stock's session (its stamp reset) and the peer when given.
ErrorKind SimMotionCreate(Ring_t* operations, Stock_t* stock, SimPeer_t* peer, int32_t subSteps,
                          SimMotion_t** motion);
void SimMotionFree(SimMotion_t** motion);
void SimMotionReset(SimMotion_t* motion);
ErrorKind SimAttachSession(SimMotion_t* motion, CutSim_t* session);
ErrorKind SimAttachPeer(SimMotion_t* motion, SimPeer_t* peer);
// ERR_BAD_ARG, the mode unchanged, for a step length that is not finite or
// not above kSimMinStepLength.
ErrorKind SimStepModeOn(SimMotion_t* motion, double stepLength);
void SimStepModeOff(SimMotion_t* motion);
// One step; *end 1 when the walk is over (started drops to 0).
ErrorKind ClSimStep(SimMotion_t* motion, int32_t* end);
// Draws the current tool's outline turned about the current tool axis at
// the current point (both mapped from the document frame to world) in
// kSimToolDrawSteps copies, as the copies' edges and the links between
// neighbouring copies, through the display hooks' lines. *drawn is 1 when
// the walk is started and on a record (also with no hooks or no outline to
// draw), else 0. a, b and c are kept for the host and not read.
constexpr int kSimToolDrawSteps = 20;
ErrorKind SimDrawTool(SimMotion_t* motion, int32_t a, int32_t b, int32_t c, int32_t* drawn);
// 1 when the current operation's type is 291.
int32_t SimIsOperationType291(const SimMotion_t* motion);
// The single-bit code of the current record; in record mode, when it has
// none, that of the next motion record. 0 (code 0) when there is none.
ErrorKind SimCurrentBitCode(const SimMotion_t* motion, int32_t* code);
// *found 1 when, with no straight move left in the scratch document, a ZLEVEL
// marker comes before the next motion record (it becomes the record).
ErrorKind SimNextZlevelMarker(SimMotion_t* motion, int32_t* found);
// The start the walk would take from the current node (node, document,
// move kind and move count set, poses and started kept): 1 when found.
int32_t SimFindStartOperation(SimMotion_t* motion, CLSToolOp_t** record, int32_t* kind);
// 1 when the operation is given and is not the current one (or there is no
// current node); else whether the session's Z-map changed.
int32_t SimOperationChanged(const Mop_t* operation, CutSim_t* session, const SimMotion_t* motion);

// ---- Records ---------------------------------------------------------------------------

// 1 for an active linear move (moveFlags bit 2 clear), a CIRCLE or a CYCLE.
int32_t SimIsMotionRecord(const CLSToolOp_t* record);
// Searches that also give the move kind (SIM_MOVE_TRANSFER right after a
// TRANSFER marker); null at the end of the list.
CLSToolOp_t* SimFindFirstMotion(const ClsDocument_t* doc, int32_t* kind);
CLSToolOp_t* SimNextMotion(const ClsDocument_t* doc, const CLSToolOp_t* record, int32_t* kind);
CLSToolOp_t* SimFirstLinearMove(const ClsDocument_t* doc, int32_t* kind);
CLSToolOp_t* SimNextLinearMove(const ClsDocument_t* doc, const CLSToolOp_t* record, int32_t* kind);
CLSToolOp_t* SimFindRotabl(const ClsDocument_t* doc);

// ---- The CL stepper -----------------------------------------------------------------------

struct ClsStepper_t;

ErrorKind ClsStepperCreate(ClsDocument_t* cl, ClsStepper_t** out);
void ClsStepperDestroy(ClsStepper_t** stepper);
// 1 while the walk goes on (point = the current point), 0 at its end and for
// a null stepper; *flag is 0.
int32_t ClsStepperStep(ClsStepper_t* stepper, Vec3_t* point, int32_t* flag);
int32_t ClsStepperAdvance(ClsStepper_t* stepper);
void ClsStepperReset(ClsStepper_t* stepper);
// The stepper's motion state.
SimMotion_t* ClsStepperMotion(ClsStepper_t* stepper);
