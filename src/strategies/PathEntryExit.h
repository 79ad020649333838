// Lead moves of 2-axis toolpaths: the lead-move record of an operation,
// filled from its engage and retract block by operation type, and the
// builders that put an approach line and an entry move (a ramp or a
// horizontal lead-in) in front of every pass group of a region node, and an
// exit move and a departure line behind it.
//
// Each move is a new trace-list node of the group; its segmentCode says
// which move it is (PathSegmentCode), its entryKind carries the
// cutter-compensation request (ENTRY_CUTCOM_LEAD_LEFT ... RAMP_RIGHT). After
// PathEntryExitAddMoves a group reads: approach, entry move (ramp and link,
// or lead-in), passes and links, exit move, departure; each only when built.
// With the clearance check a lead move that comes nearer a boundary than the
// clearance distance (TraceProfileIsAboveTrace, and anywhere along it) is
// built again at half and a quarter of its length or radius, then turned
// (a horizontal lead as a line of its length along the wall's normal), and
// dropped, silently, when none of them keeps the clearance.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "cls/MopRecord.h"
#include "trace/trace.h"
#include "tools/mtool.h"
#include "trace/tracenest.h"

// The lead-move record of a 2-axis operation; zero-filled by its owner.
// Lengths in model units, angles in degrees.
struct EntryExit_t {
  int32_t entryKind;  // 0 none, 2 ramp along the path, 3 linear ramp, 4 helix ramp, 5 line lead-in, 6 arc lead-in
  double plungeHeight;  // pocket approach height (pocket types; not read here)
  double rampLength;
  double rampAngle;
  double rampHeight;
  double helixRadius;
  double leadInRadius;
  double leadInLength;
  double leadInAngle;
  int32_t approachKind;  // 0 none, 1 vertical, 2 angled
  double approachHeight;
  double approachAngle;
  double approachLength;
  int32_t exitKind;  // 0 none, 2 line lead-out, 3 arc lead-out, 4 rising line, 5 vertical arc
  double leadOutLength;
  double leadOutAngle;
  double leadOutRadius;
  int32_t departKind;  // 0 none, 1 vertical, 2 angled
  double departAngle;
  double departLength;
  double departHeight;
  int32_t everyLevel;  // nonzero: lead moves on every level; else entry on the first, exit on the last
  double overlap;  // length a closed last pass is extended over its start (type 35)
  double leadInLift;
  double leadOutLift;
};

// Operation types the record is mapped for.
enum : int32_t {
  kEntryExitPocket = 34,
  kEntryExitProfile = 35,
  kEntryExitFace = 36,
  kEntryExitEngrave = 40,
  kEntryExitEngrave2 = 41,
  kEntryExitChamferProfile = 52,
  kEntryExitSlot = 55,
  kEntryExitRoundProfile = 56,
  kEntryExitProfileCurves = 61,
  kEntryExitWaveFront = 62,
};

// *out zero-filled, then filled from the block by operation type (a type
// it does not map leaves it all zero). The caller's block is only read and
// nothing points into it afterwards. ERR_EMPTY without the block or the
// record.
ErrorKind PathEntryExitFromParams(int32_t type, const MopEngageRetract_t* params, EntryExit_t* out);

// For every pass group of the node: entry, approach, exit, departure.
// tolerance: the mean of the operation's tolerances (ramps). *firstEntry
// nonzero allows the compensated first ramp once and is then cleared.
// direction, side (1 cutting on the left) and compensation: the operation's
// direction code, cut side and compensation flag. check nonzero tests every
// lead move against the boundaries (those without open-side vertices) with
// the clearance distance. Ramps are not built above top. ERR_BAD_ARG for a
// value of the record, the tolerance, top or the clearance that is not
// finite, before anything is built. Nothing without the node or its groups.
ErrorKind PathEntryExitAddMoves(double tolerance, int32_t* firstEntry, int32_t type, int32_t direction, int32_t side,
                                int32_t compensation, int32_t check, double top, double unused,
                                const EntryExit_t* record, const TraceListNode_t* boundaries, double clearance,
                                TraceNestNode_t* node);
// Only the entry and the approach of every group.
ErrorKind PathEntryExitAddEntryMoves(double tolerance, int32_t* firstEntry, int32_t type, int32_t direction,
                                     int32_t side, int32_t compensation, int32_t check, double top, double unused,
                                     const EntryExit_t* record, const TraceListNode_t* boundaries, double clearance,
                                     TraceNestNode_t* node);
// Only the exit and the departure of every group.
ErrorKind PathEntryExitAddExitMoves(int32_t* firstEntry, int32_t type, int32_t direction, int32_t side,
                                    int32_t compensation, int32_t check, double unused1, double unused2,
                                    const EntryExit_t* record, const TraceListNode_t* boundaries, double clearance,
                                    TraceNestNode_t* node);
// The exits of the last level when the levels above had none: as
// PathEntryExitAddExitMoves, except that a lead-out (or departure) whose
// tool centre goes farther from the walls than the node's passes keep, or
// whose tool (toolRadius about its centre; 0 for no such test) reaches
// anywhere farther than that radius from every pass of the node, is
// shortened, turned or left out as one that does not keep the clearance:
// the levels above swept only what the tool took about the passes (a band,
// ending in a cusp of stock between the ends of a piece's passes), and
// beyond it the lead would take the whole depth down to this level at once.
// ERR_BAD_ARG for a radius that is not finite.
ErrorKind PathEntryExitAddExitMovesWithinPasses(int32_t type, int32_t direction, int32_t side, int32_t compensation,
                                                int32_t check, const EntryExit_t* record,
                                                const TraceListNode_t* boundaries, double clearance,
                                                double toolRadius, TraceNestNode_t* node);
// PathEntryExitAddMoves for every node of the ring and each direct child of
// each, the first-entry flag starting at 1.
ErrorKind PathEntryExitAddMovesTree(double tolerance, int32_t type, int32_t direction, int32_t side,
                                    int32_t compensation, int32_t check, double top, const EntryExit_t* record,
                                    const TraceListNode_t* boundaries, double clearance, TraceNestNode_t* ring);

// The T-slot cutter against its slot: the tool kind must be TOOL_FACE
// (ERR_TSLOT_TOOL_KIND); the flute length must not exceed the slot height
// less the top and bottom allowances (ERR_TSLOT_TOO_HIGH); the slot depth
// less the stock allowance must not exceed the tool radius less half the
// shoulder diameter (ERR_TSLOT_TOO_DEEP). Checked in that order; 0 when the
// cutter fits. ERR_BAD_ARG for a missing record or a value read that is not
// finite (a NaN would pass every comparison).
constexpr ErrorKind ERR_TSLOT_TOOL_KIND = -1013;
constexpr ErrorKind ERR_TSLOT_TOO_HIGH = -1200;
constexpr ErrorKind ERR_TSLOT_TOO_DEEP = -1201;
ErrorKind Path2AxisTSlotToolCheck(const MTool_t* tool, const MopGlobalParams_t* global);
