// The cut-level record (TahLevel_t) and the codes that the region and
// cut-level operations write into pass lists, with the function type by which
// a buffer's owner hands a region clip down to the buffers.
//
// The record is declared here, below the region module that makes, fills and
// frees level lists (regions/TAH.h), because the slope boundaries and the
// flat-area grid of the buffers read the heights of a borrowed level list.
// Nothing in the buffers creates or frees a level.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bslist.h"
#include "base/error.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// One cut level; a level list is a ring of them (pointer to the first, null
// when empty), always ordered from the highest z to the lowest. A new level is
// zero-filled except its links (to itself) and z.
struct TahLevel_t : BsListNode_t {  // next, prev: the ring links
  double z;
  TraceListNode_t* traces;        // the level's region traces, owned
  TraceNestNode_t* regions;       // region tree over traces (nodes owned, traces borrowed)
  TraceNestNode_t* regionCopies;  // nest nodes holding owned copies of the level's traces
  TraceListNode_t* auxTraces;     // further traces released with the level, owned
  TraceListNode_t* sourceTraces;  // former traces of a refilled level, owned
  double levelValue;              // set by the 2-axis drivers after the level's passes
  int32_t flatLevel;              // 1 for a level at a flat area of the part, set by the Z-level makers
};
// Appended fields keep the offsets of those before them. The links come from
// a base record, so the layout is not "standard" to the compilers; both place
// a single non-virtual base first and answer offsetof for it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TahLevel_t, levelValue) == 64);
static_assert(offsetof(TahLevel_t, flatLevel) == 72);
#pragma GCC diagnostic pop

inline TahLevel_t* TahLevelNext(const TahLevel_t* level) { return static_cast<TahLevel_t*>(level->next); }

// Run kinds (PathSegmentCode) written into the run-kind field of pass-list
// nodes, and what the toolpath output makes of them.
enum PathSegmentCode : int32_t {
  PATH_SEG_CUT = 101,                // cutting pass: "CUT"
  PATH_SEG_TRANSITION = 102,         // link at cutting height: "CUT_TRANSITION"
  PATH_SEG_TRANSITION_REGION = 103,  // boundary piece linking two cut lines: "CUT_TRANSITION_REGION"
  PATH_SEG_APPROACH_ANGLED = 104,    // angled approach line: "APPROACH"
  PATH_SEG_APPROACH = 105,           // vertical approach line: "APPROACH"
  PATH_SEG_RAMP_CONTOUR = 107,       // ramp along a contour: "PATHRAMP_ENGAGE"
  PATH_SEG_RAMP_LINEAR = 108,        // zig-zag ramp: "LINEARRAMP_ENGAGE"
  PATH_SEG_RAMP_HELIX = 109,         // helical ramp: "HELIXRAMP_ENGAGE"
  PATH_SEG_LEADIN = 111,             // straight horizontal lead-in: "HLINEAR_ENGAGE"
  PATH_SEG_LEADIN_ARC = 112,         // horizontal arc lead-in: "HRADIAL_ENGAGE"
  PATH_SEG_LEADOUT = 114,            // line lead-out, horizontal or rising: "HLINEAR_RETRACT"
  PATH_SEG_LEADOUT_ARC = 115,        // arc lead-out, horizontal or vertical: "HRADIAL_RETRACT"
  PATH_SEG_CUT_RAMPED = 119,         // cut carrying the contour to ramp along: "CUT"
  PATH_SEG_DEPART_ANGLED = 120,      // angled departure line: "DEPARTURE"
  PATH_SEG_DEPART = 121,             // vertical departure line: "DEPARTURE"
  PATH_SEG_TAB_CUT = 130,            // cutting piece of a trace cut by tabs: "CUT"
  PATH_SEG_TAB = 131,                // tab piece over a bridge: "FEEDFACTOR_CUT"
  PATH_SEG_LEFTOVER = 201,           // leftover pass around islands: "CUT"
};

// Entry kinds on the link before a contour cut with cutter compensation.
enum : int32_t {
  ENTRY_CUTCOM_LEFT = 203,
  ENTRY_CUTCOM_RIGHT = 204,
  // Cutter-compensation requests on lead moves: "CUTCOM" LEFT, RIGHT, OFF.
  ENTRY_CUTCOM_LEAD_LEFT = 205,
  ENTRY_CUTCOM_LEAD_RIGHT = 206,
  ENTRY_CUTCOM_OFF = 207,
  ENTRY_CUTCOM_RAMP_LEFT = 208,
  ENTRY_CUTCOM_RAMP_RIGHT = 209,
};

// Clips a pass list to a region node at height z (passes oriented, clipped
// and joined with pieces of the node's boundary). The tool-position grid of
// the buffers clips through it; its owner passes the region module's
// containment clip.
using GBufferRegionClip_t = ErrorKind (*)(double z, TraceNestNode_t* region, TraceListNode_t** passes);
