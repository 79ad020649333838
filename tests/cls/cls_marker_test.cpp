/*
 * Pins down the tables that translate marker codes into names and move kinds, and move kinds into
 * markers, colours and their reverse, then checks the walk that finds the marker in force at a
 * record. The mappings are not one to one: several markers share a kind and several kinds share a
 * marker, so a round trip can end at another value than it began with. Unknown input gets a fixed
 * fallback, such as the CUT marker 101 or -1.
 */
#include "cls/ClsMarker.h"

#include <gtest/gtest.h>

#include <string>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"

namespace {

// Returns the text up to the first null and passes on through result whether the code has a name;
// an unknown code still yields the text UNKNOWN.
std::u16string Name(int32_t code, int32_t* result) {
  char16_t out[kClsMarkerNameCapacity] = {};
  *result = ClsMarkerName(code, out);
  return out;
}

TEST(ClsMarker, NamesAndMoveKindsOfEveryMarker) {
  struct Row {
    int32_t code;
    const char16_t* name;
    // Name and kind are looked up independently: 201 has a name but no move kind, while 210 and
    // 211 have a kind but no name.
    int32_t named;
    int32_t kind;
  };
  const Row rows[] = {
      {96, u"PLUNGE", 1, 8},
      {97, u"APPROACH", 1, 7},
      {98, u"ENGAGE", 1, 4},
      {99, u"DEPART", 1, 9},
      {100, u"TRANSFER", 1, 5},
      {101, u"CUT", 1, 1},
      {102, u"CUT_TRANSITION", 1, 1},
      {103, u"CUT_TRANSITION_REGION", 1, 1},
      {104, u"APPROACH", 1, 7},
      {105, u"APPROACH", 1, 7},
      {106, u"VERTICAL_ENGAGE", 1, 4},
      {107, u"PATHRAMP_ENGAGE", 1, 4},
      {108, u"LINEARRAMP_ENGAGE", 1, 4},
      {109, u"HELIXRAMP_ENGAGE", 1, 4},
      {110, u"HEXTENSION_ENGAGE", 1, 4},
      {111, u"HLINEAR_ENGAGE", 1, 4},
      {112, u"HRADIAL_ENGAGE", 1, 4},
      {113, u"RAMP_ENGAGE", 1, 4},
      {114, u"RADIAL_ENGAGE", 1, 4},
      {115, u"RETRACT", 1, 6},
      {116, u"HLINEAR_RETRACT", 1, 6},
      {117, u"HRADIAL_RETRACT", 1, 6},
      {118, u"DEPARTURE", 1, 9},
      {119, u"DEPARTURE", 1, 9},
      {201, u"ZLEVEL", 1, -1},
      {202, u"FEEDFACTOR_CUT", 1, 10},
      {210, u"UNKNOWN", 0, 13},
      {211, u"UNKNOWN", 0, 14},
      {300, u"TURN_APPROACH", 1, 7},
      {301, u"TURN_ENGAGE", 1, 4},
      {302, u"TURN_RETRACT", 1, 6},
      {303, u"TURN_DEPART", 1, 9},
      {95, u"UNKNOWN", 0, -1},
      {0, u"UNKNOWN", 0, -1},
      {-5, u"UNKNOWN", 0, -1},
      {304, u"UNKNOWN", 0, -1},
  };
  for (const Row& r : rows) {
    int32_t named = -1;
    EXPECT_EQ(Name(r.code, &named), r.name) << r.code;
    EXPECT_EQ(named, r.named) << r.code;
    EXPECT_EQ(ClsMoveKindFromMarker(r.code), r.kind) << r.code;
  }
}

TEST(ClsMarker, MoveKindTable) {
  struct Row {
    // Kinds outside the table fall back to marker 101, colour 3 and reverse 1, but cutting reports
    // them as -1. Reversing twice need not lead back: 8 gives 6, and 6 gives 4.
    int32_t kind, marker, cutting, color, reverse;
  };
  const Row rows[] = {
      {1, 101, 1, 3, 1},   {2, 98, 0, 5, 3},    {3, 115, 0, 7, 2},   {4, 98, 0, 5, 6},   {5, 100, 0, 4, 5},
      {6, 115, 0, 7, 4},   {7, 97, 0, 2, 9},    {8, 96, 0, 6, 6},    {9, 99, 0, 8, 7},   {10, 202, 1, 3, 10},
      {11, 101, -1, 3, 1}, {12, 101, 1, 3, 1},  {13, 210, 1, 3, 1},  {14, 211, 1, 3, 1}, {0, 101, -1, 3, 1},
      {15, 101, -1, 3, 1}, {-1, 101, -1, 3, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ClsMarkerFromMoveKind(r.kind), r.marker) << r.kind;
    EXPECT_EQ(ClsIsCuttingMoveKind(r.kind), r.cutting) << r.kind;
    EXPECT_EQ(ClsColorFromMoveKind(r.kind), r.color) << r.kind;
    EXPECT_EQ(ClsReverseMoveKind(r.kind), r.reverse) << r.kind;
  }
}

TEST(ClsMarker, RoundTripsThroughMarkerAndColour) {
  for (int32_t kind = 1; kind <= 14; ++kind) {
    // Kinds 2 and 3 share markers 98 and 115 with 4 and 6, and 11 and 12 share 101 with 1; the way
    // back from a marker yields the latter kind of each.
    int32_t expected = kind;
    if (kind == 2) expected = 4;
    if (kind == 3) expected = 6;
    if (kind == 11 || kind == 12) expected = 1;
    EXPECT_EQ(ClsMoveKindFromMarker(ClsMarkerFromMoveKind(kind)), expected) << kind;
  }
  // Colours 2 to 8 each belong to a kind. The values just outside, 1 and 9, come back as 3, the
  // colour of a cut.
  for (int32_t color = 2; color <= 8; ++color) EXPECT_EQ(ClsColorFromMoveKind(ClsMoveKindFromColor(color)), color);
  EXPECT_EQ(ClsColorFromMoveKind(ClsMoveKindFromColor(1)), 3);
  EXPECT_EQ(ClsColorFromMoveKind(ClsMoveKindFromColor(9)), 3);
}

TEST(ClsMarker, PathCodesAndReverseMarkers) {
  // Path codes and markers are separate numberings that overlap: path code 113 means marker 115,
  // and 116 falls back to 101.
  const int32_t pathCodes[][2] = {{100, 101}, {101, 101}, {102, 102}, {107, 107}, {112, 112}, {113, 115},
                                  {114, 116}, {115, 117}, {116, 101}, {119, 101}, {120, 118}, {121, 119},
                                  {122, 101}, {130, 101}, {131, 202}, {132, 101}, {299, 101}, {300, 300},
                                  {301, 301}, {302, 302}, {303, 303}, {304, 101}, {305, 101}, {306, 302},
                                  {307, 101}, {-1, 101}};
  for (const auto& p : pathCodes) {
    int32_t marker = -7;
    // The result is 1 even for a code that falls back, so it does not tell a caller that the code
    // was unknown.
    EXPECT_EQ(ClsMarkerFromPathCode(p[0], &marker), 1);
    EXPECT_EQ(marker, p[1]) << p[0];
  }
  // This is no mirror image either: 97 gives 99, 99 gives 115, and 115 gives 98. Codes such as 201
  // and 10 come back unchanged, whereas 104 and 300 become 101.
  const int32_t reverse[][2] = {{96, 100}, {100, 100}, {97, 99}, {98, 115}, {99, 115}, {115, 98},
                                {201, 201}, {10, 10},  {101, 101}, {104, 101}, {300, 101}};
  for (const auto& r : reverse) EXPECT_EQ(ClsReverseMarker(r[0]), r[1]) << r[0];
}

TEST(ClsMarker, KindInForceWalksBackToTheHead) {
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), 0);
  const Vec3_t p{0, 0, 0};
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), 0);  // before any marker
  ASSERT_EQ(ClsAddMarker(CLS_MK_ENGAGE, doc), 0);
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), 0);
  ASSERT_EQ(ClsAddMarker(CLS_MK_ZLEVEL, doc), 0);
  ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), 0);
  CLSToolOp_t* first = doc->records;
  CLSToolOp_t* engage = ClsNext(first);
  // The records form a ring, so the one before the first is the last. A walk back has to stop at
  // the head, or the first point would pick up the markers behind it.
  CLSToolOp_t* last = ClsPrev(first);

  EXPECT_EQ(ClsMoveKindAt(doc, first), -1);
  EXPECT_EQ(ClsMoveKindMarkerAt(doc, first), nullptr);
  EXPECT_EQ(ClsMarkerCodeAt(doc, first), -1);
  // ZLEVEL is no move kind: the walk goes on to the ENGAGE marker.
  EXPECT_EQ(ClsMoveKindAt(doc, last), CLS_MOVE_ENGAGE);
  EXPECT_EQ(ClsMoveKindMarkerAt(doc, last), engage);
  // The plain marker lookup takes the nearest marker of whatever sort, so here it stops at ZLEVEL.
  EXPECT_EQ(ClsMarkerCodeAt(doc, last), CLS_MK_ZLEVEL);
  EXPECT_EQ(ClsMoveKindAt(doc, engage), CLS_MOVE_ENGAGE);
  EXPECT_EQ(ClsMoveKindAt(nullptr, last), -1);
  ClsDestroy(&doc);
}

}  // namespace
