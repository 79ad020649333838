// The canned-cycle table (see ClsCycles.h).
#include "cls/ClsCycles.h"

#include "base/UStr.h"

namespace {

constexpr int32_t kNone = CLS_CYCLE_MATCH_NONE;
constexpr int32_t kByVariant = CLS_CYCLE_MATCH_VARIANT;
constexpr int32_t kByCode = CLS_CYCLE_MATCH_CODE;
constexpr int8_t kAny = CLS_CYCLE_ANY;
constexpr int8_t kNo = CLS_CYCLE_WITHOUT;
constexpr int8_t kYes = CLS_CYCLE_WITH;
constexpr int32_t kNoVariant = CLS_CYCLE_VARIANT_NONE;

bool FlagHolds(int8_t flag, bool value) { return flag == kAny || (flag == kYes) == value; }

bool FlagsHold(const ClsCycleRow_t& row, double dwell, double orient, int32_t tapKind) {
  return FlagHolds(row.dwell, dwell > 0.0) && FlagHolds(row.orient, orient > 0.0) &&
         FlagHolds(row.peck, tapKind == CLS_TAP_KIND_PECK);
}

}  // namespace

// clang-format off
const ClsCycleRow_t kClsCycles[kClsCycleCount] = {
  // code key, lines key, kind, match, code, variant, dwell, orient, peck, CL word, default code, name id
  {"CycleOff", "CycleOffCode", 0, kNone, CLS_CYCLE_OFF, kNoVariant, kAny, kAny, kAny, nullptr, u"G80", 146},
  {"DrillNoDwell", "DrillNoDwellCode", 2, kByCode, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DRILL, kNo, kAny, kAny, nullptr, u"G81", 130},
  {"DrillDwell", "DrillDwellCode", 1, kByCode, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DRILL, kYes, kAny, kAny, nullptr, u"G82", 129},
  {"Deep", "DeepCode", 3, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_DEEP, kAny, kAny, kAny, u"DEEP", u"G83", 131},
  {"BreakChip", "BreakChipCode", 4, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_BREAK_CHIP, kAny, kAny, kAny, u"BRKCHP", u"G83", 132},
  {"CounterSink", "CounterSinkCode", 5, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_CSINK, kAny, kAny, kAny, u"CSINK", u"G82", 133},
  {"TapClockwise", "TapCWCode", 16, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_RIGHT, kAny, kAny, kNo, u"RIGHT", u"G84", 134},
  {"TapCClockwise", "TapCCWode", 17, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_LEFT, kAny, kAny, kNo, u"LEFT", u"G84", 135},
  {"PeckTapClockwise", "PeckTapCWCode", 38, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_RIGHT, kAny, kAny, kYes, u"RIGHT", u"G84", 678},
  {"PeckTapCClockwise", "PeckTapCCWCode", 39, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_TAP_LEFT, kAny, kAny, kYes, u"LEFT", u"G84", 679},
  {"RigidTapClockwise", "RigidTapClockwiseCode", 0, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"T00", 147},
  {"RigidTapCClockwise", "RigidTapCClockwiseCode", 0, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"T01", 148},
  {"BoreDragNoDwell", "BoreDragNoDwellCode", 7, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_DRAG, kNo, kAny, kAny, u"DRAG", u"G85", 137},
  {"BoreDragDwell", "BoreDragDwellCode", 6, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_DRAG, kYes, kAny, kAny, u"DRAG", u"G89", 136},
  {"BoreNoDragNoDwellOrient", "BoreNoDragNDOCode", 10, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kNo, kYes, kAny, u"NODRAG", u"G76", 140},
  {"BoreNoDragDwellOrient", "BoreNoDragDOCode", 8, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kYes, kYes, kAny, u"NODRAG", u"G76", 138},
  {"BoreNoDragNoDwellNoOrient", "BoreNoDragNDNOCode", 11, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kNo, kNo, kAny, u"NODRAG", u"G86", 141},
  {"BoreNoDragDwellNoOrient", "BoreNoDragDNOCode", 9, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_NO_DRAG, kYes, kNo, kAny, u"NODRAG", u"G86", 139},
  {"BoreManualNoDwell", "BoreManualNoDwellCode", 13, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_MANUAL, kNo, kAny, kAny, u"MANUAL", u"G87", 143},
  {"BoreManualDwell", "BoreManualDwellCode", 12, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_BORE_MANUAL, kYes, kAny, kAny, u"MANUAL", u"G87", 142},
  {"BoreReverseNoDwell", "BoreReverseNoDwellCode", 15, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_BORE_BACK, kNo, kAny, kAny, nullptr, u"G86", 145},
  {"BoreReverseDwell", "BoreReverseDwellCode", 14, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_BORE_BACK, kYes, kAny, kAny, nullptr, u"G86", 144},
  {"UDDrill01", "UDDrill01Code", 18, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL1, kAny, kAny, kAny, u"UD1", u"", 400},
  {"UDDrill02", "UDDrill02Code", 19, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL2, kAny, kAny, kAny, u"UD2", u"", 401},
  {"UDDrill03", "UDDrill03Code", 20, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL3, kAny, kAny, kAny, u"UD3", u"", 669},
  {"UDDrill04", "UDDrill04Code", 21, kByVariant, CLS_CYCLE_DRILL, CLS_CYCLE_VARIANT_UD_DRILL4, kAny, kAny, kAny, u"UD4", u"", 670},
  {"UDTap01", "UDTap01Code", 22, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP1, kAny, kAny, kAny, u"UD1", u"", 402},
  {"UDTap02", "UDTap02Code", 23, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP2, kAny, kAny, kAny, u"UD2", u"", 403},
  {"UDTap03", "UDTap03Code", 24, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP3, kAny, kAny, kAny, u"UD3", u"", 671},
  {"UDTap04", "UDTap04Code", 25, kByVariant, CLS_CYCLE_TAP, CLS_CYCLE_VARIANT_UD_TAP4, kAny, kAny, kAny, u"UD4", u"", 672},
  {"UDBore01", "UDBore01Code", 26, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_UD_BORE1, kAny, kAny, kAny, u"UD1", u"", 404},
  {"UDBore02", "UDBore02Code", 27, kByVariant, CLS_CYCLE_BORE, CLS_CYCLE_VARIANT_UD_BORE2, kAny, kAny, kAny, u"UD2", u"", 405},
  {"UDRBore01", "UDRBore01Code", 28, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_UD_BACK_BORE1, kAny, kAny, kAny, u"UD1", u"", 406},
  {"UDRBore02", "UDRBore02Code", 29, kByVariant, CLS_CYCLE_BACK_BORE, CLS_CYCLE_VARIANT_UD_BACK_BORE2, kAny, kAny, kAny, u"UD2", u"", 407},
  {"TurnCycleThreadAutomatic", "TurnCycleThreadAutomaticCode", 31, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"", 416},
  {"TurnCycleThreadBoxCycle", "TurnCycleThreadBoxCycleCode", 32, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"", 417},
  {"TurnCycleThreadSingleBlock", "TurnCycleThreadSingleBlockCode", 33, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"", 418},
  {"MachineControlCycle1", "MachControlCycle1Code", 34, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"", 419},
  {"MachineControlCycle2", "MachControlCycle2Code", 35, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"", 420},
  {"MachineControlCycle3", "MachControlCycle3Code", 36, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"", 421},
  {"MachineControlCycle4", "MachControlCycle4Code", 37, kNone, 0, kNoVariant, kAny, kAny, kAny, nullptr, u"", 422},
};
// clang-format on

int32_t ClsCycleRowOf(int32_t code, int32_t variant, double dwell, double orient, int32_t tapKind) {
  // A row of the variant comes first, whatever code the record gives; the
  // rows matched by their code take what no variant row takes.
  for (int32_t pass : {kByVariant, kByCode}) {
    for (int32_t i = 0; i < kClsCycleCount; ++i) {
      const ClsCycleRow_t& row = kClsCycles[i];
      if (row.match != pass) continue;
      if (pass == kByVariant ? row.variant != variant : row.code != code) continue;
      if (FlagsHold(row, dwell, orient, tapKind)) return i;
    }
  }
  return -1;
}

int32_t ClsCycleRowOfKind(int32_t kind) {
  if (kind <= 0) return -1;
  for (int32_t i = 0; i < kClsCycleCount; ++i) {
    if (kClsCycles[i].kind == kind) return i;
  }
  return -1;
}

int32_t ClsCycleVariantOfWord(int32_t code, const char16_t* word, int32_t fallback) {
  if (word == nullptr) return fallback;
  for (const ClsCycleRow_t& row : kClsCycles) {
    if (row.code == code && row.word != nullptr && UStrCompare(row.word, word) == 0) return row.variant;
  }
  return fallback;
}
