// Tool kinds, coolant codes and their keywords, the bounded text copy of the
// tool records, and the feeds-and-speeds block: its stored layout, defaults
// and comparisons.
#include "tools/Tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/UStr.h"

namespace {

// A null pointer becomes the text "<null>", because building a string from a null pointer is
// undefined. The wrapper also makes EXPECT_EQ compare characters instead of addresses.
std::u16string Name(const char16_t* s) { return s == nullptr ? u"<null>" : std::u16string(s); }

// Pairs a code with its keyword. The coolant test uses the same struct for its own codes.
struct KindRow {
  int32_t kind;
  const char16_t* keyword;
};

// The tables are written out by hand, not taken from the functions under test. A new milling kind
// is tested here only once it has a row.
const KindRow kMillRows[] = {
    {TOOL_FLAT, u"FLAT"},          {TOOL_BALL, u"BALL"},         {TOOL_CRAD, u"CRAD"},
    {TOOL_TAPER_FLAT, u"TAPER FLAT"}, {TOOL_TAPER_BALL, u"TAPER BALL"}, {TOOL_TAPER_CRAD, u"TAPER CRAD"},
    {TOOL_THREAD, u"THREAD"},      {TOOL_FACE, u"FACE"},         {TOOL_DOVETAIL, u"DOVETAIL"},
    {TOOL_LOLLIPOP, u"LOLLIPOP"},  {TOOL_USER_DEFINED, u"USER DEFINED"}, {TOOL_VEE, u"VEE"},
    {TOOL_CHAMFER, u"CHAMFER"},    {TOOL_FILLET, u"FILLET"},
};

const KindRow kDrillRows[] = {
    {TOOL_DRILL, u"DRILL"}, {TOOL_TAP, u"TAP"},   {TOOL_BORE, u"BORE"},
    {TOOL_RBORE, u"RBORE"}, {TOOL_CENTER_DRILL, u"CENTER DRILL"}, {TOOL_REAMER, u"REAMER"},
};

const KindRow kTurnRows[] = {
    {TOOL_CIRCLE, u"CIRCLE"},       {TOOL_DIAMOND, u"DIAMOND"},     {TOOL_TRIANGLE, u"TRIANGLE"},
    {TOOL_TRIGON, u"TRIGON"},       {TOOL_SQUARE, u"SQUARE"},       {TOOL_RECTANGLE, u"RECTANGLE"},
    {TOOL_PARALLELOGRAM, u"PARALLELOGRAM"}, {TOOL_PENTAGON, u"PENTAGON"}, {TOOL_HEXAGON, u"HEXAGON"},
    {TOOL_OCTAGON, u"OCTAGON"},     {TOOL_LT, u"LT"},               {TOOL_K, u"K"},
    {TOOL_GROOVE, u"GROOVE"},       {TOOL_GROOVE_C, u"GROOVE_C"},   {TOOL_GROOVE_DEG, u"GROOVE_DEG"},
    {TOOL_GROOVE_RA, u"GROOVE_RA"}, {TOOL_GROOVE_RD, u"GROOVE_RD"}, {TOOL_CUTOFF, u"CUTOFF"},
};

// One row drives both directions, so a keyword that reads as one code and is written from another
// fails here. The same pattern serves the two tests that follow.
TEST(ToolKinds, MillingKeywordsMapBothWays) {
  for (const KindRow& row : kMillRows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(ToolMillKindFromName(row.keyword), row.kind);
    EXPECT_EQ(Name(ToolMillKindName(row.kind)), Name(row.keyword));
  }
}

TEST(ToolKinds, HoleMakingKeywordsMapBothWays) {
  for (const KindRow& row : kDrillRows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(ToolDrillKindFromName(row.keyword), row.kind);
    EXPECT_EQ(Name(ToolDrillKindName(row.kind)), Name(row.keyword));
  }
}

TEST(ToolKinds, TurningKeywordsMapBothWays) {
  for (const KindRow& row : kTurnRows) {
    SCOPED_TRACE(row.kind);
    EXPECT_EQ(ToolTurnKindFromName(row.keyword), row.kind);
    EXPECT_EQ(Name(ToolTurnKindName(row.kind)), Name(row.keyword));
  }
}

// An unknown keyword is not reported as an error. It gives the fallback of the function asked:
// ball for milling, circle for turning, drill for hole making, none for coolant. A caller
// therefore can't tell the text "BALL" from a misspelt one by the result.
TEST(ToolKinds, UnknownKeywordsGiveTheirDefaults) {
  EXPECT_EQ(ToolMillKindFromName(u"SPHERE"), TOOL_BALL);
  EXPECT_EQ(ToolMillKindFromName(u"FLAT "), TOOL_BALL);  // whole text compared
  EXPECT_EQ(ToolMillKindFromName(nullptr), TOOL_BALL);
  EXPECT_EQ(ToolTurnKindFromName(u""), TOOL_CIRCLE);
  EXPECT_EQ(ToolDrillKindFromName(u"tap"), TOOL_DRILL);  // case matters
  EXPECT_EQ(ToolDrillKindFromName(u"CENTER"), TOOL_DRILL);
  EXPECT_EQ(ToolCoolantFromName(u"flood"), COOLANT_NONE);
}

// The reverse lookup has no fallback: a code without a keyword in that family gives null. This
// includes valid codes of another family, such as TOOL_DRILL asked of the milling function, so
// callers must be ready for null.
TEST(ToolKinds, CodesWithoutKeywords) {
  EXPECT_EQ(ToolMillKindName(4), nullptr);
  EXPECT_EQ(ToolMillKindName(0), nullptr);
  EXPECT_EQ(ToolMillKindName(TOOL_DRILL), nullptr);
  EXPECT_EQ(ToolDrillKindName(TOOL_FLAT), nullptr);
  EXPECT_EQ(ToolDrillKindName(26), nullptr);
  EXPECT_EQ(ToolTurnKindName(49), nullptr);
  EXPECT_EQ(ToolTurnKindName(TOOL_KNIFE), nullptr);
}

TEST(ToolKinds, CoolantNames) {
  const KindRow rows[] = {{COOLANT_NONE, u"NONE"}, {COOLANT_FLOOD, u"FLOOD"}, {COOLANT_MIST, u"MIST"},
                          {COOLANT_THRU, u"THRU"}};
  for (const KindRow& row : rows) {
    EXPECT_EQ(ToolCoolantFromName(row.keyword), row.kind);
    EXPECT_EQ(Name(ToolCoolantName(row.kind)), Name(row.keyword));
  }
  // Coolant differs from the tool kinds here, since codes outside the table, even negative ones,
  // give the text "NONE" and not null.
  EXPECT_EQ(Name(ToolCoolantName(7)), u"NONE");
  EXPECT_EQ(Name(ToolCoolantName(-1)), u"NONE");
}

TEST(ToolText, CopiesAreCutAtTheFieldAndZeroPastTheTerminator) {
  char16_t field[6];
  // The field starts full of a non-zero character, so a zero found later must have been written by
  // the copy.
  for (char16_t& c : field) c = u'#';
  ToolTextCopy(field, 6, u"AB");
  EXPECT_EQ(std::u16string(field), u"AB");
  // "AB" takes units 0 and 1, the terminator unit 2, and units 3 to 5 must be cleared as well.
  for (int i = 2; i < 6; ++i) EXPECT_EQ(field[i], 0) << i;

  ToolTextCopy(field, 6, u"ABCDEFGH");
  // The size counts the terminator: of 6 units, 5 hold text, so "ABCDEFGH" is cut to "ABCDE".
  EXPECT_EQ(std::u16string(field), u"ABCDE");
  EXPECT_EQ(field[5], 0);

  // A field given as its own source keeps its text and loses what follows.
  field[2] = 0;
  // Puts a leftover behind the new terminator. It would survive if the copy stopped at the end of
  // the text when source and destination are the same.
  field[3] = u'#';
  ToolTextCopy(field, 6, field);
  EXPECT_EQ(std::u16string(field), u"AB");
  for (int i = 2; i < 6; ++i) EXPECT_EQ(field[i], 0) << i;

  // A null source counts as empty text and clears the whole field.
  ToolTextCopy(field, 6, nullptr);
  for (char16_t c : field) EXPECT_EQ(c, 0);
}

// ---- Feeds and speeds ----

template <typename T>
T At(const ToolFeedsSpeeds_t& b, size_t offset) {
  T v;
  // Reads by byte offset, not by member name, so a member that moves in the struct makes the test
  // fail. Copying with memcpy avoids alignment and aliasing trouble. The offset plus the size of T
  // must stay inside the block.
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&b) + offset, sizeof v);
  return v;
}

TEST(ToolFeedsSpeeds, DefaultsSitAtTheStoredOffsets) {
  ToolFeedsSpeeds_t b;
  // The non-zero pattern exposes bytes that the defaults function leaves untouched.
  std::memset(&b, 0xA5, sizeof b);
  ASSERT_EQ(ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, &b), ERR_OK);
  struct Row {
    size_t offset;
    double value;
  };
  const Row doubles[] = {{152, 8000}, {160, 10000}, {168, 2000}, {176, 1000}, {184, 750},  {192, 1000},
                         {200, 750},  {208, 1000},  {216, 2000}, {240, 1.25}, {248, 0.75}, {256, 0.75},
                         {264, 2.0},  {376, 100},   {384, 100},  {624, 1000}};
  for (const Row& r : doubles) EXPECT_EQ(At<double>(b, r.offset), r.value) << "offset " << r.offset;
  EXPECT_EQ(At<int32_t>(b, 224), 1);  // rapid transfer
  EXPECT_EQ(At<int32_t>(b, 228), 0);
  EXPECT_EQ(At<int32_t>(b, 232), 0);
  // Every byte not named above is zero: the gaps and the carried values.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 396; i < 624; ++i) ASSERT_EQ(bytes[i], 0) << i;
  for (size_t i = 0; i < 152; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // The int32 at 232 ends at 236 and the next double starts at 240, so these four bytes are a gap
  // that must still be written as zero.
  for (size_t i = 236; i < 240; ++i) ASSERT_EQ(bytes[i], 0) << i;
  for (size_t i = 272; i < 376; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(ToolFeedsSpeeds, DefaultsByFamilyAndUnit) {
  struct Row {
    int32_t family;
    int32_t unit;
    int32_t perRevolution;
    double cut, plunge, engage;
  };
  // Unit 0 gives a cutting feed of 1000 and unit 1 gives 50; the 7 in the last row shows that
  // another non-zero unit acts like 1. In each row plunge is twice the cutting feed and engage
  // three quarters of it: 50 gives 100 and 37.5. Turning alone is set to feed per revolution.
  const Row rows[] = {
      {TOOL_FAMILY_TURN, 0, 1, 1000, 2000, 750},   {TOOL_FAMILY_TURN, 1, 1, 50, 100, 37.5},
      {TOOL_FAMILY_MILL, 1, 0, 50, 100, 37.5},     {TOOL_FAMILY_DRILL, 0, 0, 1000, 2000, 750},
      {TOOL_FAMILY_SPECIFIC, 7, 0, 50, 100, 37.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.family);
    ToolFeedsSpeeds_t b;
    ASSERT_EQ(ToolFeedsSpeedsDefaults(r.family, r.unit, &b), ERR_OK);
    EXPECT_EQ(b.feedPerRevolution, r.perRevolution);
    EXPECT_EQ(b.cutFeed, r.cut);
    EXPECT_EQ(b.plungeFeed, r.plunge);
    EXPECT_EQ(b.transferFeed, r.plunge);
    EXPECT_EQ(b.engageFeed, r.engage);
    EXPECT_EQ(b.retractFeed, r.engage);
    EXPECT_EQ(b.defaultCutFeed, r.cut);
    EXPECT_EQ(b.constantSurfaceSpeed, 0);
  }
}

TEST(ToolFeedsSpeeds, UnknownFamilyGivesAZeroBlock) {
  ToolFeedsSpeeds_t b;
  std::memset(&b, 0x5A, sizeof b);
  // A family the function doesn't know is no error: it returns ERR_OK and clears the block. A null
  // block is what it refuses.
  ASSERT_EQ(ToolFeedsSpeedsDefaults(7, 0, &b), ERR_OK);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 0; i < sizeof b; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, nullptr), ERR_BAD_ARG);
}

TEST(ToolFeedsSpeeds, EqualityComparesTheOutputValuesOnly) {
  ToolFeedsSpeeds_t a, b;
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, &a);
  ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 0, &b);
  EXPECT_EQ(ToolFeedsSpeedsEqual(&a, &b), 1);
  // Not compared: the maximum speed, coolant, stamp and carried values.
  b.maxSpindleSpeed = 1;
  b.coolant = COOLANT_MIST;
  b.changeStamp = 99;
  b.auxValue1 = 3;
  b.auxFactor1 = 9;
  EXPECT_EQ(ToolFeedsSpeedsEqual(&a, &b), 1);

  using Mutator = void (*)(ToolFeedsSpeeds_t*);
  // Each entry changes one value from the milling defaults. The failure message gives the index,
  // so "mutation 7" is the spindle speed going from 8000 to -8000. The last entry uses NaN, which
  // must count as different too.
  const Mutator compared[] = {
      [](ToolFeedsSpeeds_t* x) { x->plungeFeed += 1; },   [](ToolFeedsSpeeds_t* x) { x->approachFeed += 1; },
      [](ToolFeedsSpeeds_t* x) { x->engageFeed += 1; },   [](ToolFeedsSpeeds_t* x) { x->cutFeed += 1; },
      [](ToolFeedsSpeeds_t* x) { x->retractFeed += 1; },  [](ToolFeedsSpeeds_t* x) { x->departFeed += 1; },
      [](ToolFeedsSpeeds_t* x) { x->transferFeed += 1; }, [](ToolFeedsSpeeds_t* x) { x->spindleSpeed = -8000; },
      [](ToolFeedsSpeeds_t* x) { x->rapidTransfer = 0; }, [](ToolFeedsSpeeds_t* x) { x->spindleDirection = 1; },
      [](ToolFeedsSpeeds_t* x) { x->constantSurfaceSpeed = 1; },
      [](ToolFeedsSpeeds_t* x) { x->feedPerRevolution = 1; },
      [](ToolFeedsSpeeds_t* x) { x->cutFeed = std::nan(""); },
  };
  for (size_t i = 0; i < std::size(compared); ++i) {
    // A fresh copy for each entry keeps an earlier change from hiding that a later field isn't
    // compared.
    ToolFeedsSpeeds_t c = a;
    compared[i](&c);
    EXPECT_EQ(ToolFeedsSpeedsEqual(&a, &c), 0) << "mutation " << i;
    EXPECT_EQ(ToolFeedsSpeedsEqualNoFactors(&a, &c), 0) << "mutation " << i;
  }
  ToolFeedsSpeeds_t c = a;
  // The two percentages default to 100. Changing either one matters to the full comparison but not
  // to the one without factors.
  c.feedFactorPercent = 50;
  EXPECT_EQ(ToolFeedsSpeedsEqual(&a, &c), 0);
  EXPECT_EQ(ToolFeedsSpeedsEqualNoFactors(&a, &c), 1);
  // Restores the feed factor first; otherwise its 50 would already make the blocks differ and
  // firstCutPercent would go untested.
  c = a;
  c.firstCutPercent = 50;
  EXPECT_EQ(ToolFeedsSpeedsEqual(&a, &c), 0);
  EXPECT_EQ(ToolFeedsSpeedsEqualNoFactors(&a, &c), 1);
  // Null on one side compares as different, whichever side it is.
  EXPECT_EQ(ToolFeedsSpeedsEqual(&a, nullptr), 0);
  EXPECT_EQ(ToolFeedsSpeedsEqualNoFactors(nullptr, &a), 0);
}

}  // namespace
