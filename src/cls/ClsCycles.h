// The canned cycles: what the kernel knows of each, one row per cycle id.
//
// A CYCLE record carries a code (drill, tap, bore, back bore) and a variant
// (the word that follows the cycle word in a CL text file: DEEP, NODRAG,
// UD1, ...). The posting engine tells the cycles of one variant apart by
// their dwell, orientation and peck-tapping flags, and gives each its kind,
// the value of the variable "CYCL_TYPE".
//
// The layers above keep their own facts about a cycle in their own tables,
// indexed by the same id and checked against it when they compile: the
// definition file's keys and default codes in post/QlwCycles.h, the
// editor's string ids in app/CycleNames.h. A new cycle is one new id and
// one row here, and one row in each of those tables.
#pragma once

#include <cstdint>

// ClsCycle_t::code.
enum ClsCycleCode : int32_t {
  CLS_CYCLE_UNKNOWN = -1,  // an unknown cycle word read from a CL text file
  CLS_CYCLE_OFF = 0,       // CYCLE/OFF
  CLS_CYCLE_DRILL = 100,
  CLS_CYCLE_TAP = 110,
  CLS_CYCLE_BORE = 120,
  CLS_CYCLE_BACK_BORE = 130,
};

// ClsCycle_t::variant.
enum ClsCycleVariant : int32_t {
  CLS_CYCLE_VARIANT_NONE = -1,
  CLS_CYCLE_VARIANT_DRILL = 1,
  CLS_CYCLE_VARIANT_DEEP = 2,
  CLS_CYCLE_VARIANT_CSINK = 3,
  CLS_CYCLE_VARIANT_BREAK_CHIP = 4,
  CLS_CYCLE_VARIANT_BORE_DRAG = 5,
  CLS_CYCLE_VARIANT_BORE_NO_DRAG = 6,
  CLS_CYCLE_VARIANT_BORE_MANUAL = 7,
  CLS_CYCLE_VARIANT_BORE_BACK = 8,
  CLS_CYCLE_VARIANT_TAP_RIGHT = 9,
  CLS_CYCLE_VARIANT_TAP_LEFT = 10,
  CLS_CYCLE_VARIANT_UD_DRILL1 = 11,
  CLS_CYCLE_VARIANT_UD_DRILL2 = 12,
  CLS_CYCLE_VARIANT_UD_TAP1 = 14,
  CLS_CYCLE_VARIANT_UD_TAP2 = 15,
  CLS_CYCLE_VARIANT_UD_BACK_BORE1 = 16,
  CLS_CYCLE_VARIANT_UD_BACK_BORE2 = 17,
  CLS_CYCLE_VARIANT_UD_BORE1 = 18,
  CLS_CYCLE_VARIANT_UD_BORE2 = 19,
  CLS_CYCLE_VARIANT_UD_DRILL3 = 20,
  CLS_CYCLE_VARIANT_UD_DRILL4 = 21,
  CLS_CYCLE_VARIANT_UD_TAP3 = 22,
  CLS_CYCLE_VARIANT_UD_TAP4 = 23,
};

// ClsCycle_t::tapKind of a peck-tapping cycle.
inline constexpr int32_t CLS_TAP_KIND_PECK = 24;

// How a CYCLE record finds its row.
enum ClsCycleMatch : int32_t {
  CLS_CYCLE_MATCH_NONE = 0,     // no CYCLE record: cycle end, thread, machine-control, rigid tapping
  CLS_CYCLE_MATCH_VARIANT = 1,  // by the variant and the flags, whatever the code
  CLS_CYCLE_MATCH_CODE = 2,     // by the code and the flags, when no row takes the variant
};

// A flag a row asks of the record: either value, without, with.
enum ClsCycleFlag : int8_t {
  CLS_CYCLE_ANY = -1,
  CLS_CYCLE_WITHOUT = 0,
  CLS_CYCLE_WITH = 1,
};

// The cycles, in the order of the editor's page tree; the index of their
// row in every cycle table.
enum ClsCycleId : int32_t {
  CLS_CYCLE_ID_CYCLE_OFF = 0,
  CLS_CYCLE_ID_DRILL_NO_DWELL,
  CLS_CYCLE_ID_DRILL_DWELL,
  CLS_CYCLE_ID_DEEP,
  CLS_CYCLE_ID_BREAK_CHIP,
  CLS_CYCLE_ID_COUNTER_SINK,
  CLS_CYCLE_ID_TAP_CLOCKWISE,
  CLS_CYCLE_ID_TAP_CCLOCKWISE,
  CLS_CYCLE_ID_PECK_TAP_CLOCKWISE,
  CLS_CYCLE_ID_PECK_TAP_CCLOCKWISE,
  CLS_CYCLE_ID_RIGID_TAP_CLOCKWISE,
  CLS_CYCLE_ID_RIGID_TAP_CCLOCKWISE,
  CLS_CYCLE_ID_BORE_DRAG_NO_DWELL,
  CLS_CYCLE_ID_BORE_DRAG_DWELL,
  CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_ORIENT,
  CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_ORIENT,
  CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_NO_ORIENT,
  CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_NO_ORIENT,
  CLS_CYCLE_ID_BORE_MANUAL_NO_DWELL,
  CLS_CYCLE_ID_BORE_MANUAL_DWELL,
  CLS_CYCLE_ID_BORE_REVERSE_NO_DWELL,
  CLS_CYCLE_ID_BORE_REVERSE_DWELL,
  CLS_CYCLE_ID_UD_DRILL01,
  CLS_CYCLE_ID_UD_DRILL02,
  CLS_CYCLE_ID_UD_DRILL03,
  CLS_CYCLE_ID_UD_DRILL04,
  CLS_CYCLE_ID_UD_TAP01,
  CLS_CYCLE_ID_UD_TAP02,
  CLS_CYCLE_ID_UD_TAP03,
  CLS_CYCLE_ID_UD_TAP04,
  CLS_CYCLE_ID_UD_BORE01,
  CLS_CYCLE_ID_UD_BORE02,
  CLS_CYCLE_ID_UD_RBORE01,
  CLS_CYCLE_ID_UD_RBORE02,
  CLS_CYCLE_ID_TURN_CYCLE_THREAD_AUTOMATIC,
  CLS_CYCLE_ID_TURN_CYCLE_THREAD_BOX_CYCLE,
  CLS_CYCLE_ID_TURN_CYCLE_THREAD_SINGLE_BLOCK,
  CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE1,
  CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE2,
  CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE3,
  CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE4,
  CLS_CYCLE_ID_COUNT,
};

struct ClsCycleRow_t {
  int32_t id;              // ClsCycleId, the row's index
  int32_t kind;            // the posting engine's "CYCL_TYPE"; 0 for the cycle end and rigid tapping
  int32_t match;           // ClsCycleMatch
  int32_t code;            // ClsCycleCode of the record, 0 when no record matches the row
  int32_t variant;         // ClsCycleVariant of the record
  int8_t dwell;            // ClsCycleFlag: a dwell above 0
  int8_t orient;           // ClsCycleFlag: an orientation above 0
  int8_t peck;             // ClsCycleFlag: tapKind CLS_TAP_KIND_PECK
  const char16_t* word;    // the CL text word after the cycle word, or null
};

inline constexpr int32_t kClsCycleCount = CLS_CYCLE_ID_COUNT;

extern const ClsCycleRow_t kClsCycles[kClsCycleCount];

// Index of the row of a CYCLE record (code, variant, dwell, orient and tap
// kind as the record holds them), or -1 when no row takes it.
int32_t ClsCycleRowOf(int32_t code, int32_t variant, double dwell, double orient, int32_t tapKind);
// Index of the row of a kind ("CYCL_TYPE" above 0), or -1.
int32_t ClsCycleRowOfKind(int32_t kind);
// The variant a CL text word gives under a cycle code, or fallback.
int32_t ClsCycleVariantOfWord(int32_t code, const char16_t* word, int32_t fallback);
