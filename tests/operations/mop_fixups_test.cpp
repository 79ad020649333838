// Fix-ups of loaded operations: type upgrades, the after-load repairs, the
// older feeds record byte by byte and the pair of lead kinds.
#include "operations/internal/MopFixups.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "operations/Mop.h"
#include "tests/support/memory_archive.h"
#include "tests/support/tool_fixtures.h"

namespace {

// Owns one operation for the length of a scope. The constructor doesn't check the result of
// MopCreateMilling, so a test asserts on m before using it when creation may fail. Don't copy a
// MopPtr: both copies would free the same operation.
struct MopPtr {
  Mop_t* m = nullptr;
  explicit MopPtr(int32_t type) {
    MopCreateMilling(type, u"Op", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, &m);
  }
  ~MopPtr() { MopFree(&m); }
};

// In the rows, 102 becomes 104 where exactly one of useTop and useBottom is set and stepDownType
// is not 0, so {1, 0, 2} changes and {0, 0, 2} does not. 40 becomes 41 with machineControl 1, and
// 34 stays 34 with every field set.
TEST(MopFixups, UpgradeType) {
  const struct {
    int32_t type;
    int32_t useTop, useBottom, stepDownType, machineControl;
    int32_t upgraded;
  } cases[] = {
      {102, 1, 0, 2, 0, 104}, {102, 0, 1, 1, 0, 104}, {102, 0, 0, 2, 0, 102}, {102, 1, 1, 0, 0, 102},
      {40, 0, 0, 0, 1, 41},   {40, 0, 0, 0, 0, 40},   {41, 0, 0, 0, 1, 41},   {34, 1, 1, 2, 1, 34},
  };
  for (const auto& c : cases) {
    MopPtr op(c.type);
    ASSERT_NE(op.m, nullptr);
    ASSERT_NE(op.m->mill, nullptr) << c.type;
    MopGlobalParams_t& g = op.m->mill->global;
    g.useTop = c.useTop, g.useBottom = c.useBottom, g.stepDownType = c.stepDownType;
    g.machineControl = c.machineControl;
    MopUpgradeType(0, op.m);
    EXPECT_EQ(op.m->type, c.upgraded) << c.type << " " << c.useTop << c.useBottom << c.stepDownType;
  }
  // Type 150: a new milling block with the fixture settings; the old one is
  // released (the sanitizer build sees a leak otherwise), the type stays.
  MopPtr origin(150);
  ASSERT_NE(origin.m, nullptr);
  if (origin.m->mill == nullptr) origin.m->mill = static_cast<MopMillParams_t*>(std::calloc(1, sizeof(MopMillParams_t)));
  // The 7 marks the old block: reading depth as 0 after the upgrade shows that the old settings
  // were not carried over.
  origin.m->mill->global.depth = 7;
  MopUpgradeType(0, origin.m);
  EXPECT_EQ(origin.m->type, 150);
  ASSERT_NE(origin.m->mill, nullptr);
  EXPECT_EQ(origin.m->mill->global.depth, 0);
  EXPECT_EQ(origin.m->mill->global.fixtureOn, 0);
  EXPECT_EQ(origin.m->mill->global.fixtureStart, 54);
  EXPECT_EQ(origin.m->mill->global.fixtureStep, 1);
  EXPECT_EQ(origin.m->mill->global.fixtureCount, 0);
  // A null operation has to be accepted; the check is that the call returns.
  MopUpgradeType(0, nullptr);
}

// The type goes from 104 back to 102 here, the reverse of the first row in UpgradeType. The 0.5 in
// feedFactorPercent is replaced by 100, while the 60 in firstCutPercent is kept. The coolant comes
// from the tool's record: mist replaces the flood set on the operation.
TEST(MopFixups, UpgradeAfterLoad) {
  DTool_t* record = nullptr;
  ASSERT_EQ(CreateDrill(DrillSize{}, &record), ERR_OK);
  record->coolant = COOLANT_MIST;
  Tool_t* tool = nullptr;
  ASSERT_EQ(ToolCreate(TOOL_FAMILY_DRILL, record, 0, 0, &tool), ERR_OK);
  MopPtr op(104);
  ASSERT_NE(op.m->feeds, nullptr);
  op.m->tool = tool;
  op.m->feeds->feedFactorPercent = 0.5;
  op.m->feeds->firstCutPercent = 60;
  op.m->feeds->coolant = COOLANT_FLOOD;
  MopUpgradeAfterLoad(0, op.m);
  EXPECT_EQ(op.m->type, 102);
  EXPECT_EQ(op.m->feeds->feedFactorPercent, 100);
  EXPECT_EQ(op.m->feeds->firstCutPercent, 60);
  EXPECT_EQ(op.m->feeds->coolant, COOLANT_MIST);
  // Without a tool the coolant is none.
  op.m->tool = nullptr;
  MopUpgradeAfterLoad(0, op.m);
  EXPECT_EQ(op.m->feeds->coolant, COOLANT_NONE);
  // The operation lives until the end of the scope, after the tool is freed. Its tool pointer was
  // set to null above, so it holds no dangling pointer by then.
  ToolFree(&tool);
}

// Writes a field of fixed width: a shorter text is filled up with zero units, a longer one is cut.
// "FIRST" in 32 units gives 5 letters and 27 zeros, 64 bytes. A text of exactly 32 units gets no
// terminator.
void PutText(std::string* b, const std::u16string& text, size_t units) {
  for (size_t i = 0; i < units; ++i) PutBytesU16(b, i < text.size() ? text[i] : 0);
}

// Reads by byte offset and not by field name, so a field that moves inside the struct fails the
// test. memcpy avoids a misaligned or wrongly typed access.
double DoubleAt(const ToolFeedsSpeeds_t& f, size_t at) {
  double v = 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&f) + at, sizeof v);
  return v;
}

int32_t IntAt(const ToolFeedsSpeeds_t& f, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&f) + at, sizeof v);
  return v;
}

TEST(MopFixups, FeedsFromTheOlderLayoutByteOffsets) {
  // The older record built here from its layout: every value distinct.
  std::string b;
  PutBytesI32(&b, 77);
  // Fills bytes 4 to 7 so that the next double starts at offset 8.
  PutBytesI32(&b, 0);
  PutBytesF64(&b, 8.5);                            // 8
  PutText(&b, u"FIRST", 32);                       // 16
  PutBytesF64(&b, 80.5);                           // 80
  PutText(&b, std::u16string(32, u'W'), 32);       // 88: no terminator
  PutBytesF64(&b, 1500);                           // 152 spindle
  for (int i = 0; i < 7; ++i) PutBytesF64(&b, 160 + i);  // 160-208 feeds
  PutBytesI32(&b, 1);                              // 216 rapid transfer
  PutBytesI32(&b, 0);
  for (int i = 0; i < 4; ++i) PutBytesF64(&b, 224 + i);  // 224-248
  PutText(&b, u"THIRD", 32);                       // 256
  PutBytesF64(&b, 320.5);
  PutBytesF64(&b, 328.5);
  PutBytesF64(&b, 336);
  PutBytesI32(&b, 344);
  PutBytesI32(&b, 0);
  // Checks the builder above before the conversion reads from it: the last int ends at 352, so the
  // constant must be 352 too.
  ASSERT_EQ(b.size(), static_cast<size_t>(kMopLegacyFeedsSize));

  ToolFeedsSpeeds_t f;
  std::memset(&f, 0x5A, sizeof f);  // bytes the conversion leaves alone stay
  f.feedFactorPercent = 0.25;
  f.firstCutPercent = 40;
  MopFeedsFromLegacy(b.data(), &f);
  EXPECT_EQ(f.changeStamp, 77);
  EXPECT_EQ(DoubleAt(f, 8), 8.5);
  EXPECT_EQ(std::u16string(f.auxText1), u"FIRST");
  EXPECT_EQ(DoubleAt(f, 80), 80.5);
  EXPECT_EQ(std::u16string(f.auxText2), std::u16string(31, u'W'));  // cut at its field's end
  EXPECT_EQ(DoubleAt(f, 152), 1500);
  EXPECT_EQ(DoubleAt(f, 160), 1500);  // the added double starts as a copy
  // The added double at 160 pushes these seven up by 8: the old 160 is now at 168 and the old 208
  // at 216.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(DoubleAt(f, 168 + 8 * i), 160 + i) << i;
  EXPECT_EQ(IntAt(f, 224), 1);
  // From here on the shift is 24 bytes, the added double plus the gap: the old 224 is read at 248
  // and the old 320 at 344.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DoubleAt(f, 248 + 8 * i), 224 + i) << i;
  EXPECT_EQ(std::u16string(f.auxText3), u"THIRD");
  EXPECT_EQ(DoubleAt(f, 344), 320.5);
  EXPECT_EQ(DoubleAt(f, 352), 328.5);
  EXPECT_EQ(DoubleAt(f, 360), 336);
  EXPECT_EQ(IntAt(f, 368), 344);
  EXPECT_EQ(IntAt(f, 372), 0);
  EXPECT_EQ(DoubleAt(f, 376), 100);
  EXPECT_EQ(DoubleAt(f, 384), 40);
  // Untouched: the gap at 228-240 and the tail.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&f);
  for (size_t at : {size_t{228}, size_t{232}, size_t{239}, size_t{396}, size_t{623}}) EXPECT_EQ(bytes[at], 0x5A) << at;
  // The copy is the same function.
  ToolFeedsSpeeds_t g;
  // memcmp also compares the bytes that the conversion leaves alone, so g needs the same filler as
  // f before its own conversion.
  std::memcpy(&g, &f, sizeof g);
  MopFeedsFromLegacyCopy(b.data(), &g);
  EXPECT_EQ(std::memcmp(&f, &g, sizeof f), 0);
  MopFeedsFromLegacy(nullptr, &g);
  MopFeedsFromLegacy(b.data(), nullptr);
}

// In these rows a second value of 4 or more moves to the front if the first is below 4, as {3, 4}
// gives {4, 3}. If both are 4 or more, the first stays and the second becomes 0. With a second
// value below 4 the pair is unchanged.
TEST(MopFixups, EngageRetractSwapTypes) {
  const struct {
    int32_t in[2];
    int32_t out[2];
  } cases[] = {{{2, 5}, {5, 2}}, {{4, 5}, {4, 0}}, {{2, 3}, {2, 3}}, {{3, 4}, {4, 3}}, {{7, 9}, {7, 0}}, {{-1, 4}, {4, -1}}};
  for (const auto& c : cases) {
    // The function edits the pair in place, so it gets a copy and the messages can still print the
    // input.
    int32_t pair[2] = {c.in[0], c.in[1]};
    MopEngageRetractSwapTypes(pair);
    EXPECT_EQ(pair[0], c.out[0]) << c.in[0] << "," << c.in[1];
    EXPECT_EQ(pair[1], c.out[1]) << c.in[0] << "," << c.in[1];
  }
  MopEngageRetractSwapTypes(nullptr);
}

}  // namespace
