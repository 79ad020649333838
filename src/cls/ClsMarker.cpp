/*
 * Maps marker codes, move kinds, colours and pass codes onto each other and finds the marker that
 * governs a record. Marker codes are looked up in kMarkers, move kinds index kMoveKinds, and both
 * maps have a fallback for unlisted values. Many markers share one kind, so a round trip loses
 * detail: CLS_MK_HELIXRAMP_ENGAGE becomes ENGAGE and comes back as CLS_MK_ENGAGE. The backward
 * queries share one walk and differ only in the markers they accept. Nothing here keeps state
 * between calls.
 */
#include "cls/ClsMarker.h"

#include "base/UStr.h"
#include "cls/CLS.h"

namespace {

// One marker code with its name and kind. Names and kinds may repeat between rows, while the code
// identifies the row.
struct MarkerRow {
  int32_t code;
  const char16_t* name;  // null: no printable name
  int32_t moveKind;
};

// A name must fit kClsMarkerNameCapacity with its terminator; CUT_TRANSITION_REGION with 21 units
// fills it exactly. Codes must stay unique, as the search returns the first match.
const MarkerRow kMarkers[] = {
    {CLS_MK_PLUNGE, u"PLUNGE", CLS_MOVE_PLUNGE},
    {CLS_MK_APPROACH, u"APPROACH", CLS_MOVE_APPROACH},
    {CLS_MK_ENGAGE, u"ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_DEPART, u"DEPART", CLS_MOVE_DEPART},
    {CLS_MK_TRANSFER, u"TRANSFER", CLS_MOVE_TRANSFER},
    {CLS_MK_CUT, u"CUT", CLS_MOVE_CUT},
    {CLS_MK_CUT_TRANSITION, u"CUT_TRANSITION", CLS_MOVE_CUT},
    {CLS_MK_CUT_TRANSITION_REGION, u"CUT_TRANSITION_REGION", CLS_MOVE_CUT},
    {CLS_MK_APPROACH_2, u"APPROACH", CLS_MOVE_APPROACH},
    {CLS_MK_APPROACH_3, u"APPROACH", CLS_MOVE_APPROACH},
    {CLS_MK_VERTICAL_ENGAGE, u"VERTICAL_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_PATHRAMP_ENGAGE, u"PATHRAMP_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_LINEARRAMP_ENGAGE, u"LINEARRAMP_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_HELIXRAMP_ENGAGE, u"HELIXRAMP_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_HEXTENSION_ENGAGE, u"HEXTENSION_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_HLINEAR_ENGAGE, u"HLINEAR_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_HRADIAL_ENGAGE, u"HRADIAL_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_RAMP_ENGAGE, u"RAMP_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_RADIAL_ENGAGE, u"RADIAL_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_RETRACT, u"RETRACT", CLS_MOVE_RETRACT},
    {CLS_MK_HLINEAR_RETRACT, u"HLINEAR_RETRACT", CLS_MOVE_RETRACT},
    {CLS_MK_HRADIAL_RETRACT, u"HRADIAL_RETRACT", CLS_MOVE_RETRACT},
    {CLS_MK_DEPARTURE, u"DEPARTURE", CLS_MOVE_DEPART},
    {CLS_MK_DEPARTURE_2, u"DEPARTURE", CLS_MOVE_DEPART},
    {CLS_MK_ZLEVEL, u"ZLEVEL", CLS_MOVE_NONE},
    {CLS_MK_FEEDFACTOR_CUT, u"FEEDFACTOR_CUT", CLS_MOVE_FEEDFACTOR_CUT},
    {CLS_MK_CUT_210, nullptr, CLS_MOVE_CUT_13},
    {CLS_MK_CUT_211, nullptr, CLS_MOVE_CUT_14},
    {CLS_MK_TURN_APPROACH, u"TURN_APPROACH", CLS_MOVE_APPROACH},
    {CLS_MK_TURN_ENGAGE, u"TURN_ENGAGE", CLS_MOVE_ENGAGE},
    {CLS_MK_TURN_RETRACT, u"TURN_RETRACT", CLS_MOVE_RETRACT},
    {CLS_MK_TURN_DEPART, u"TURN_DEPART", CLS_MOVE_DEPART},
};

const MarkerRow* FindMarker(int32_t code) {
  for (const MarkerRow& row : kMarkers) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// The properties of one move kind. cutting is 1 for a cut, 0 for a link and -1 for neither.
struct MoveKindRow {
  int32_t marker;
  int32_t cutting;
  int32_t color;
  // Reversing twice need not restore the kind: PLUNGE gives RETRACT, and RETRACT gives ENGAGE.
  int32_t reverse;
};

// Indexed by move kind 1..14.
const MoveKindRow kMoveKinds[15] = {
    {CLS_MK_CUT, -1, 3, 1},                 // 0: not a kind
    {CLS_MK_CUT, 1, 3, 1},                  // 1 CUT
    {CLS_MK_ENGAGE, 0, 5, 3},               // 2 ENGAGE_2
    {CLS_MK_RETRACT, 0, 7, 2},              // 3 RETRACT_3
    {CLS_MK_ENGAGE, 0, 5, 6},               // 4 ENGAGE
    {CLS_MK_TRANSFER, 0, 4, 5},             // 5 TRANSFER
    {CLS_MK_RETRACT, 0, 7, 4},              // 6 RETRACT
    {CLS_MK_APPROACH, 0, 2, 9},             // 7 APPROACH
    {CLS_MK_PLUNGE, 0, 6, 6},               // 8 PLUNGE
    {CLS_MK_DEPART, 0, 8, 7},               // 9 DEPART
    {CLS_MK_FEEDFACTOR_CUT, 1, 3, 10},      // 10 FEEDFACTOR_CUT
    {CLS_MK_CUT, -1, 3, 1},                 // 11
    {CLS_MK_CUT, 1, 3, 1},                  // 12
    {CLS_MK_CUT_210, 1, 3, 1},              // 13
    {CLS_MK_CUT_211, 1, 3, 1},              // 14
};

// The range is tested before indexing, so CLS_MOVE_NONE and values above 14 get row 0, which
// answers with the CUT marker, colour 3 and cutting -1.
const MoveKindRow& MoveKindRowOf(int32_t kind) {
  return kind >= 1 && kind <= 14 ? kMoveKinds[kind] : kMoveKinds[0];
}

// Backward walk from the record to the head of the record list: the first
// MARKER for which accept() holds.
template <typename Accept>
CLSToolOp_t* FindMarkerBackwards(const ClsDocument_t* doc, const CLSToolOp_t* record, Accept accept) {
  // Without a document or a record there is no walk, and the queries built on this report that
  // nothing was found.
  if (doc == nullptr || record == nullptr) return nullptr;
  const CLSToolOp_t* r = record;
  for (;;) {
    if (r->type == CLS_REC_MARKER && accept(r->marker)) return const_cast<CLSToolOp_t*>(r);
    // Tested after the head itself has been examined and before stepping back, because the list is
    // circular and the step would lead to its tail.
    if (r == doc->records) return nullptr;
    r = ClsPrev(r);
    // A record outside the record list would otherwise be walked forever.
    if (r == record) return nullptr;
  }
}

}  // namespace

int32_t ClsMarkerName(int32_t marker, char16_t* out) {
  const MarkerRow* row = FindMarker(marker);
  // CLS_MK_CUT_210 and CLS_MK_CUT_211 are listed for their kind but have no name, so they report
  // UNKNOWN like an unlisted code.
  const bool named = row != nullptr && row->name != nullptr;
  // With a null out the call only tells whether the code has a name.
  if (out != nullptr) UStrCopyBounded(out, kClsMarkerNameCapacity, named ? row->name : u"UNKNOWN");
  return named ? 1 : 0;
}

int32_t ClsMoveKindFromMarker(int32_t marker) {
  const MarkerRow* row = FindMarker(marker);
  return row != nullptr ? row->moveKind : CLS_MOVE_NONE;
}

int32_t ClsMarkerFromMoveKind(int32_t moveKind) { return MoveKindRowOf(moveKind).marker; }

int32_t ClsIsCuttingMoveKind(int32_t moveKind) { return MoveKindRowOf(moveKind).cutting; }

// Colour 3 needs no case, as the default covers it. Kinds that share it are not told apart on the
// way back: FEEDFACTOR_CUT has colour 3 and returns as CUT.
int32_t ClsMoveKindFromColor(int32_t color) {
  switch (color) {
    case 2: return CLS_MOVE_APPROACH;
    case 4: return CLS_MOVE_TRANSFER;
    case 5: return CLS_MOVE_ENGAGE;
    case 6: return CLS_MOVE_PLUNGE;
    case 7: return CLS_MOVE_RETRACT;
    case 8: return CLS_MOVE_DEPART;
    default: return CLS_MOVE_CUT;
  }
}

int32_t ClsColorFromMoveKind(int32_t moveKind) { return MoveKindRowOf(moveKind).color; }

int32_t ClsMarkerFromPathCode(int32_t pathCode, int32_t* marker) {
  int32_t code = CLS_MK_CUT;
  // These pass codes have the same number as their marker.
  if ((pathCode >= 102 && pathCode <= 112) || pathCode == 300 || pathCode == 301 || pathCode == 303) {
    code = pathCode;
  } else {
    switch (pathCode) {
      // From here the numbering differs, so the code must not be passed through: 113 is a retract
      // as a pass code but CLS_MK_RAMP_ENGAGE as a marker. It becomes 115, and 120 becomes 118.
      case 113: code = CLS_MK_RETRACT; break;
      case 114: code = CLS_MK_HLINEAR_RETRACT; break;
      case 115: code = CLS_MK_HRADIAL_RETRACT; break;
      case 120: code = CLS_MK_DEPARTURE; break;
      case 121: code = CLS_MK_DEPARTURE_2; break;
      case 131: code = CLS_MK_FEEDFACTOR_CUT; break;
      case 302:
      case 306: code = CLS_MK_TURN_RETRACT; break;
      // Any other pass code keeps the CUT set at the start.
      default: break;
    }
  }
  if (marker != nullptr) *marker = code;
  return 1;
}

int32_t ClsReverseMoveKind(int32_t moveKind) { return MoveKindRowOf(moveKind).reverse; }

// Works on the codes directly and not through kMoveKinds, so the answers can differ from
// ClsReverseMoveKind: PLUNGE gives TRANSFER here and RETRACT there.
int32_t ClsReverseMarker(int32_t marker) {
  switch (marker) {
    case CLS_MK_PLUNGE:
    case CLS_MK_TRANSFER: return CLS_MK_TRANSFER;
    case CLS_MK_APPROACH: return CLS_MK_DEPART;
    case CLS_MK_ENGAGE:
    case CLS_MK_DEPART: return CLS_MK_RETRACT;
    case CLS_MK_RETRACT: return CLS_MK_ENGAGE;
    case CLS_MK_ZLEVEL: return CLS_MK_ZLEVEL;
    case 10: return 10;
    default: return CLS_MK_CUT;
  }
}

CLSToolOp_t* ClsMoveKindMarkerAt(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  // Markers without a kind, such as ZLEVEL, are passed over, so the kind set before them stays in
  // force.
  return FindMarkerBackwards(doc, record, [](int32_t code) { return ClsMoveKindFromMarker(code) != CLS_MOVE_NONE; });
}

int32_t ClsMoveKindAt(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  const CLSToolOp_t* m = ClsMoveKindMarkerAt(doc, record);
  return m != nullptr ? ClsMoveKindFromMarker(m->marker) : CLS_MOVE_NONE;
}

int32_t ClsMarkerCodeAt(const ClsDocument_t* doc, const CLSToolOp_t* record) {
  // Accepts the nearest marker whatever its code: just after a ZLEVEL this gives 201, while
  // ClsMoveKindAt looks past it.
  const CLSToolOp_t* m = FindMarkerBackwards(doc, record, [](int32_t) { return true; });
  return m != nullptr ? m->marker : -1;
}
