// The cycles' definition keys and default codes (see QlwCycles.h).
#include "post/internal/QlwCycles.h"

namespace {

// Holds one row per cycle id: the definition key of the cycle's code, the key of its lines and its
// default code. The id can serve as the index into kQlwCycles, because RowsInIdOrder compares the
// id in each row with the row's position and the static_assert after the table stops the build
// when they differ. The check runs in the compiler and costs nothing at run time. A new cycle
// needs its row at the place of its id, and kClsCycleCount has to grow with it.
constexpr bool RowsInIdOrder(const QlwCycleRow_t (&rows)[kClsCycleCount]) {
  // Swapping two rows, say those with ids 3 and 4, makes rows[3].id 4 and fails here. A row left
  // out at the end is caught too: the language fills it with zeros, so its id reads 0 instead of
  // its position.
  for (int32_t i = 0; i < kClsCycleCount; ++i)
    if (rows[i].id != i) return false;
  // Reached only when the ids equal their positions, which also rules out a repeated id, since two
  // rows cannot both stand at the same place. Surplus rows do not get this far, because the
  // array's fixed size already refuses them.
  return true;
}

}  // namespace

// clang-format off
constexpr QlwCycleRow_t kQlwCycles[kClsCycleCount] = {
  // id, code key, lines key, default code
  {CLS_CYCLE_ID_CYCLE_OFF, "CycleOff", "CycleOffCode", u"G80"},
  {CLS_CYCLE_ID_DRILL_NO_DWELL, "DrillNoDwell", "DrillNoDwellCode", u"G81"},
  {CLS_CYCLE_ID_DRILL_DWELL, "DrillDwell", "DrillDwellCode", u"G82"},
  {CLS_CYCLE_ID_DEEP, "Deep", "DeepCode", u"G83"},
  {CLS_CYCLE_ID_BREAK_CHIP, "BreakChip", "BreakChipCode", u"G83"},
  {CLS_CYCLE_ID_COUNTER_SINK, "CounterSink", "CounterSinkCode", u"G82"},
  {CLS_CYCLE_ID_TAP_CLOCKWISE, "TapClockwise", "TapCWCode", u"G84"},
  {CLS_CYCLE_ID_TAP_CCLOCKWISE, "TapCClockwise", "TapCCWode", u"G84"},
  {CLS_CYCLE_ID_PECK_TAP_CLOCKWISE, "PeckTapClockwise", "PeckTapCWCode", u"G84"},
  {CLS_CYCLE_ID_PECK_TAP_CCLOCKWISE, "PeckTapCClockwise", "PeckTapCCWCode", u"G84"},
  {CLS_CYCLE_ID_RIGID_TAP_CLOCKWISE, "RigidTapClockwise", "RigidTapClockwiseCode", u"T00"},
  {CLS_CYCLE_ID_RIGID_TAP_CCLOCKWISE, "RigidTapCClockwise", "RigidTapCClockwiseCode", u"T01"},
  {CLS_CYCLE_ID_BORE_DRAG_NO_DWELL, "BoreDragNoDwell", "BoreDragNoDwellCode", u"G85"},
  {CLS_CYCLE_ID_BORE_DRAG_DWELL, "BoreDragDwell", "BoreDragDwellCode", u"G89"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_ORIENT, "BoreNoDragNoDwellOrient", "BoreNoDragNDOCode", u"G76"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_ORIENT, "BoreNoDragDwellOrient", "BoreNoDragDOCode", u"G76"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_NO_DWELL_NO_ORIENT, "BoreNoDragNoDwellNoOrient", "BoreNoDragNDNOCode", u"G86"},
  {CLS_CYCLE_ID_BORE_NO_DRAG_DWELL_NO_ORIENT, "BoreNoDragDwellNoOrient", "BoreNoDragDNOCode", u"G86"},
  {CLS_CYCLE_ID_BORE_MANUAL_NO_DWELL, "BoreManualNoDwell", "BoreManualNoDwellCode", u"G87"},
  {CLS_CYCLE_ID_BORE_MANUAL_DWELL, "BoreManualDwell", "BoreManualDwellCode", u"G87"},
  {CLS_CYCLE_ID_BORE_REVERSE_NO_DWELL, "BoreReverseNoDwell", "BoreReverseNoDwellCode", u"G86"},
  {CLS_CYCLE_ID_BORE_REVERSE_DWELL, "BoreReverseDwell", "BoreReverseDwellCode", u"G86"},
  {CLS_CYCLE_ID_UD_DRILL01, "UDDrill01", "UDDrill01Code", u""},
  {CLS_CYCLE_ID_UD_DRILL02, "UDDrill02", "UDDrill02Code", u""},
  {CLS_CYCLE_ID_UD_DRILL03, "UDDrill03", "UDDrill03Code", u""},
  {CLS_CYCLE_ID_UD_DRILL04, "UDDrill04", "UDDrill04Code", u""},
  {CLS_CYCLE_ID_UD_TAP01, "UDTap01", "UDTap01Code", u""},
  {CLS_CYCLE_ID_UD_TAP02, "UDTap02", "UDTap02Code", u""},
  {CLS_CYCLE_ID_UD_TAP03, "UDTap03", "UDTap03Code", u""},
  {CLS_CYCLE_ID_UD_TAP04, "UDTap04", "UDTap04Code", u""},
  {CLS_CYCLE_ID_UD_BORE01, "UDBore01", "UDBore01Code", u""},
  {CLS_CYCLE_ID_UD_BORE02, "UDBore02", "UDBore02Code", u""},
  {CLS_CYCLE_ID_UD_RBORE01, "UDRBore01", "UDRBore01Code", u""},
  {CLS_CYCLE_ID_UD_RBORE02, "UDRBore02", "UDRBore02Code", u""},
  {CLS_CYCLE_ID_TURN_CYCLE_THREAD_AUTOMATIC, "TurnCycleThreadAutomatic", "TurnCycleThreadAutomaticCode", u""},
  {CLS_CYCLE_ID_TURN_CYCLE_THREAD_BOX_CYCLE, "TurnCycleThreadBoxCycle", "TurnCycleThreadBoxCycleCode", u""},
  {CLS_CYCLE_ID_TURN_CYCLE_THREAD_SINGLE_BLOCK, "TurnCycleThreadSingleBlock", "TurnCycleThreadSingleBlockCode", u""},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE1, "MachineControlCycle1", "MachControlCycle1Code", u""},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE2, "MachineControlCycle2", "MachControlCycle2Code", u""},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE3, "MachineControlCycle3", "MachControlCycle3Code", u""},
  {CLS_CYCLE_ID_MACHINE_CONTROL_CYCLE4, "MachineControlCycle4", "MachControlCycle4Code", u""},
};
// clang-format on
static_assert(RowsInIdOrder(kQlwCycles), "one row per cycle id, in the order of the ids");
