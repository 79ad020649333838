// Motion kinds and MARKER codes of CL documents.
//
// A MARKER record sets the motion kind (cut, engage, retract, ...) of the
// moves that follow it up to the next marker. This module owns the three
// vocabularies that meet there: the marker code stored in a MARKER record
// (ClsMarkerKind), the small move kind that drivers, builders and the posting
// engine work with (ClsMoveKind), and the outside codes mapped into them (the
// pass codes of the toolpath output and the PAINT/COLOR numbers of older CL
// data). Every map is a pure function; the three "...At" queries walk a
// document backwards from a record.
#pragma once

#include <cstdint>

struct ClsDocument_t;
struct CLSToolOp_t;

enum ClsMarkerKind : int32_t {
  CLS_MK_PLUNGE = 96,
  CLS_MK_APPROACH = 97,
  CLS_MK_ENGAGE = 98,
  CLS_MK_DEPART = 99,
  CLS_MK_TRANSFER = 100,
  CLS_MK_CUT = 101,
  CLS_MK_CUT_TRANSITION = 102,
  CLS_MK_CUT_TRANSITION_REGION = 103,
  CLS_MK_APPROACH_2 = 104,
  CLS_MK_APPROACH_3 = 105,
  CLS_MK_VERTICAL_ENGAGE = 106,
  CLS_MK_PATHRAMP_ENGAGE = 107,
  CLS_MK_LINEARRAMP_ENGAGE = 108,
  CLS_MK_HELIXRAMP_ENGAGE = 109,
  CLS_MK_HEXTENSION_ENGAGE = 110,
  CLS_MK_HLINEAR_ENGAGE = 111,
  CLS_MK_HRADIAL_ENGAGE = 112,
  CLS_MK_RAMP_ENGAGE = 113,
  CLS_MK_RADIAL_ENGAGE = 114,
  CLS_MK_RETRACT = 115,
  CLS_MK_HLINEAR_RETRACT = 116,
  CLS_MK_HRADIAL_RETRACT = 117,
  CLS_MK_DEPARTURE = 118,
  CLS_MK_DEPARTURE_2 = 119,
  CLS_MK_ZLEVEL = 201,
  CLS_MK_FEEDFACTOR_CUT = 202,
  CLS_MK_CUT_210 = 210,
  CLS_MK_CUT_211 = 211,
  CLS_MK_TURN_APPROACH = 300,
  CLS_MK_TURN_ENGAGE = 301,
  CLS_MK_TURN_RETRACT = 302,
  CLS_MK_TURN_DEPART = 303,
};

enum ClsMoveKind : int32_t {
  CLS_MOVE_NONE = -1,
  CLS_MOVE_CUT = 1,
  CLS_MOVE_ENGAGE_2 = 2,
  CLS_MOVE_RETRACT_3 = 3,
  CLS_MOVE_ENGAGE = 4,
  CLS_MOVE_TRANSFER = 5,
  CLS_MOVE_RETRACT = 6,
  CLS_MOVE_APPROACH = 7,
  CLS_MOVE_PLUNGE = 8,
  CLS_MOVE_DEPART = 9,
  CLS_MOVE_FEEDFACTOR_CUT = 10,
  CLS_MOVE_KIND_11 = 11,
  CLS_MOVE_CUT_12 = 12,
  CLS_MOVE_CUT_13 = 13,
  CLS_MOVE_CUT_14 = 14,
};

// Units ClsMarkerName may write, terminator included.
constexpr int kClsMarkerNameCapacity = 22;

// Writes the marker's printable name into out (at least 22 units); returns 1,
// or 0 after writing "UNKNOWN" for a code without a name.
int32_t ClsMarkerName(int32_t marker, char16_t* out);
// Move kind of a marker code; -1 for ZLEVEL and unlisted codes.
int32_t ClsMoveKindFromMarker(int32_t marker);
// Marker code that starts moves of a kind; CUT (101) for unlisted kinds.
int32_t ClsMarkerFromMoveKind(int32_t moveKind);
// 1 for the cutting kinds (1, 10, 12, 13, 14), 0 for links (2 to 9), -1 else.
int32_t ClsIsCuttingMoveKind(int32_t moveKind);
// PAINT/COLOR number to move kind (CUT for unlisted numbers) and back (3).
int32_t ClsMoveKindFromColor(int32_t color);
int32_t ClsColorFromMoveKind(int32_t moveKind);
// Pass code of the toolpath output to marker code; always returns 1.
int32_t ClsMarkerFromPathCode(int32_t pathCode, int32_t* marker);
// Kind and marker of the same move travelled backwards.
int32_t ClsReverseMoveKind(int32_t moveKind);
int32_t ClsReverseMarker(int32_t marker);

// Walking backwards from the record (included) to the head of the record
// list (included): the kind of the first move-kind marker (-1 when there is
// none or the document is null), that marker record itself (or null), and the
// code of the first marker of any code (-1 when there is none).
int32_t ClsMoveKindAt(const ClsDocument_t* doc, const CLSToolOp_t* record);
CLSToolOp_t* ClsMoveKindMarkerAt(const ClsDocument_t* doc, const CLSToolOp_t* record);
int32_t ClsMarkerCodeAt(const ClsDocument_t* doc, const CLSToolOp_t* record);
