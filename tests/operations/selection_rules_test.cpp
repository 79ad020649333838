/*
 * Checks the selection rule set: its stored form, the limits of each reader and the editing and
 * copying of rules. Most tests build a set or a hand-made byte string, pass it through Written or
 * ReadInto, and compare both the rules and the number of bytes consumed. An archive must be
 * installed around such a call, because the file argument is null; the helpers do this and remove
 * it on return. Hand-made records start with the rule count, and a type code precedes the data of
 * each rule.
 */
#include "operations/SelectionRules.h"

#include <gtest/gtest.h>

#include <string>

#include "operations/internal/SelectionColorsRule.h"
#include "operations/internal/SelectionFeaturesRule.h"
#include "operations/internal/SelectionGeometryPropertiesRule.h"
#include "operations/internal/SelectionGeometrySizesRule.h"
#include "operations/internal/SelectionGeometryTopologyRule.h"
#include "operations/internal/SelectionGeometryTypeRule.h"
#include "operations/internal/SelectionLayersRule.h"
#include "tests/support/memory_archive.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

// The set keeps ownership and returns the same rule on later calls. The result is null if the
// rule's class is not T, and callers use it unchecked, so type and T must match.
template <typename T>
T* Rule(CSelectionRuleSet& set, int32_t type) {
  return dynamic_cast<T*>(set.GetOrCreateRule(type));
}

// A set with every rule, in an order other than the type order.
void FillEveryRule(CSelectionRuleSet& set) {
  auto* colors = Rule<CSelectionColorsRule>(set, SELECTION_RULE_COLORS);
  colors->SetColorOption(3);
  EXPECT_EQ(colors->AddColor(255, 0, 0), ERR_OK);
  EXPECT_EQ(colors->AddColor(0, 128, 255), ERR_OK);
  auto* type = Rule<CSelectionGeometryTypeRule>(set, SELECTION_RULE_GEOMETRY_TYPE);
  type->SetPoints(true);
  type->SetCircles(true);
  type->SetCurves(true);
  auto* sizes = Rule<CSelectionGeometrySizesRule>(set, SELECTION_RULE_GEOMETRY_SIZES);
  // Only the diameter range is switched on; the box side range keeps its default so that the round
  // trip can tell the two flags apart.
  sizes->SetUseDiameterRange(true);
  sizes->SetMinDiameter(2.5);
  sizes->SetMaxDiameter(12.0);
  sizes->SetMinSideLength(0.5);
  sizes->SetMaxSideLength(99.25);
  Rule<CSelectionGeometryPropertiesRule>(set, SELECTION_RULE_GEOMETRY_PROPERTIES)->SetClosed(true);
  Rule<CSelectionGeometryTopologyRule>(set, SELECTION_RULE_GEOMETRY_TOPOLOGY)->SetIgnoreOutermost(true);
  auto* layers = Rule<CSelectionLayersRule>(set, SELECTION_RULE_LAYERS);
  // Layer names may repeat, unlike colours and features: Holes is added twice and the list ends
  // with three names.
  layers->AddLayer(u"Holes");
  layers->AddLayer(u"Bohrungen \u00e4\u00f6");
  layers->AddLayer(u"Holes");
  auto* features = Rule<CSelectionFeaturesRule>(set, SELECTION_RULE_FEATURES);
  // The boundary is destroyed at the end of this function while the set lives on, so the stored
  // item must have its own copy.
  Trace_t* boundary = PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 5, 0}});
  EXPECT_EQ(features->AddFeature(SelectionFeatureItem(7, 1, boundary)), 1);
  EXPECT_EQ(features->AddFeature(SelectionFeatureItem(4, 3, nullptr)), 1);
  // Type and option form the key and the boundary does not count, so this item is refused although
  // its boundary differs from that of the first.
  EXPECT_EQ(features->AddFeature(SelectionFeatureItem(7, 1, nullptr)), 0);  // same key
  RingDestroy(&boundary);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed write
// therefore still returns the bytes produced so far.
std::string Written(const CSelectionRuleSet& set) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(set.Write(nullptr), ERR_OK);
  return archive.bytes();
}

// consumed is the archive position after the read, and it is set on failure too. Tests use it to
// show that a reader took exactly its own bytes.
ErrorKind ReadInto(const std::string& bytes, int32_t version, CSelectionRuleSet* set, size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  const ErrorKind rc = set->Read(version, nullptr);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

TEST(SelectionRules, EveryRuleRoundTripsInSetOrder) {
  CSelectionRuleSet set;
  FillEveryRule(set);
  const std::string bytes = Written(set);
  CSelectionRuleSet back;
  size_t consumed = 0;
  ASSERT_EQ(ReadInto(bytes, kSelectionRulesVersion, &back, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(back.GetRules().size(), 7u);
  // Position matters here, not just presence: the rules must come back in the order in which they
  // were created.
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(back.GetRules()[i]->GetType(), set.GetRules()[i]->GetType());
  const auto* colors = dynamic_cast<CSelectionColorsRule*>(back.FindRule(SELECTION_RULE_COLORS));
  ASSERT_EQ(colors->GetColors().size(), 2u);
  EXPECT_EQ(colors->GetColors()[1].g, 128);
  EXPECT_EQ(colors->GetColorOption(), 3);
  const auto* sizes = dynamic_cast<CSelectionGeometrySizesRule*>(back.FindRule(SELECTION_RULE_GEOMETRY_SIZES));
  EXPECT_EQ(sizes->GetMaxSideLength(), 99.25);
  EXPECT_TRUE(sizes->GetUseDiameterRange());
  EXPECT_FALSE(sizes->GetUseBoxSideRange());
  const auto* layers = dynamic_cast<CSelectionLayersRule*>(back.FindRule(SELECTION_RULE_LAYERS));
  ASSERT_EQ(layers->GetLayers().size(), 3u);
  EXPECT_EQ(layers->GetLayers()[1], u"Bohrungen \u00e4\u00f6");
  const auto* features = dynamic_cast<CSelectionFeaturesRule*>(back.FindRule(SELECTION_RULE_FEATURES));
  ASSERT_EQ(features->GetFeatures().size(), 2u);
  ASSERT_NE(features->GetFeatures()[0].boundary, nullptr);
  EXPECT_EQ(RingCount(features->GetFeatures()[0].boundary), 3);
  EXPECT_EQ(features->GetFeatures()[1].boundary, nullptr);
  EXPECT_TRUE(dynamic_cast<CSelectionGeometryTypeRule*>(back.FindRule(1))->GetCurves());
  EXPECT_FALSE(dynamic_cast<CSelectionGeometryTypeRule*>(back.FindRule(1))->GetLines());
  EXPECT_TRUE(dynamic_cast<CSelectionGeometryTopologyRule*>(back.FindRule(4))->GetIgnoreOutermost());
  // Writing the set that was read must give the same bytes, which also covers fields not checked
  // above.
  EXPECT_EQ(Written(back), bytes);
}

TEST(SelectionRules, Version1SizesAndSkippedRecords) {
  // Sizes at version 1: 26 bytes, maxSideLength as it was.
  std::string v1;
  PutBytesI32(&v1, 3);
  PutBytesI32(&v1, SELECTION_RULE_GEOMETRY_SIZES);
  // Two flag bytes and three doubles make up the 26 bytes. The third double, 3.0, is the minimum
  // side length; no maximum is stored, so it stays at 0.0.
  v1.push_back(1);
  v1.push_back(0);
  PutBytesF64(&v1, 1.0);
  PutBytesF64(&v1, 2.0);
  PutBytesF64(&v1, 3.0);
  PutBytesI32(&v1, SELECTION_RULE_COLORS);   // nothing consumed below version 2
  PutBytesI32(&v1, SELECTION_RULE_FEATURES);  // nor here
  CSelectionRuleSet set;
  size_t consumed = 0;
  ASSERT_EQ(ReadInto(v1, 1, &set, &consumed), ERR_OK);
  EXPECT_EQ(consumed, v1.size());
  const auto* sizes = dynamic_cast<CSelectionGeometrySizesRule*>(set.FindRule(SELECTION_RULE_GEOMETRY_SIZES));
  EXPECT_EQ(sizes->GetMinSideLength(), 3.0);
  EXPECT_EQ(sizes->GetMaxSideLength(), 0.0);
  // The rule is created although its record holds nothing but the type code.
  EXPECT_TRUE(set.HasRule(SELECTION_RULE_COLORS));
  // Version 0 reads nothing at all.
  CSelectionRuleSet none;
  ASSERT_EQ(ReadInto(v1, 0, &none, &consumed), ERR_OK);
  EXPECT_EQ(consumed, 0u);
}

TEST(SelectionRules, TypeZeroFormat1AndEmptyBoundaries) {
  std::string bytes;
  // The count includes the entry of type 0, which adds no rule, so the set ends with one rule from
  // two entries.
  PutBytesI32(&bytes, 2);
  PutBytesI32(&bytes, 0);  // an entry without settings: 4 bytes
  PutBytesI32(&bytes, SELECTION_RULE_FEATURES);
  PutBytesI32(&bytes, 1);  // format 1
  // Format 1 stores just a type for each item. Two items of type 5 both get option 3, so they
  // share a key and the second is dropped without failing the read.
  PutBytesI32(&bytes, 2);
  PutBytesI32(&bytes, 5);
  PutBytesI32(&bytes, 5);
  CSelectionRuleSet set;
  size_t consumed = 0;
  ASSERT_EQ(ReadInto(bytes, 2, &set, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  const auto* features = dynamic_cast<CSelectionFeaturesRule*>(set.FindRule(SELECTION_RULE_FEATURES));
  ASSERT_EQ(features->GetFeatures().size(), 1u);
  EXPECT_EQ(features->GetFeatures()[0].featureType, 5);
  EXPECT_EQ(features->GetFeatures()[0].featureOption, 3);
  EXPECT_EQ(features->GetFeatures()[0].boundary, nullptr);
  EXPECT_EQ(set.GetRules().size(), 1u);

  // An item whose boundary has no vertex is written with flag 0.
  CSelectionRuleSet withEmpty;
  Trace_t* empty = nullptr;
  TraceCreate(&empty);
  Rule<CSelectionFeaturesRule>(withEmpty, SELECTION_RULE_FEATURES)->AddFeature(SelectionFeatureItem(1, 2, empty));
  RingDestroy(&empty);
  const std::string written = Written(withEmpty);
  // With no boundary data after it, the flag is the last 4 bytes of the record.
  EXPECT_EQ(GetBytesI32(written, written.size() - 4), 0);
  CSelectionRuleSet back;
  ASSERT_EQ(ReadInto(written, 2, &back), ERR_OK);
  EXPECT_EQ(dynamic_cast<CSelectionFeaturesRule*>(back.FindRule(8))->GetFeatures()[0].boundary, nullptr);
}

TEST(SelectionRules, UnknownTypesAndBadItemVersionsStopTheReadKeepingEarlierRules) {
  for (int32_t bad : {7, 9, -1}) {
    std::string bytes;
    PutBytesI32(&bytes, 3);
    PutBytesI32(&bytes, SELECTION_RULE_GEOMETRY_PROPERTIES);
    bytes.push_back(1);
    bytes.push_back(1);
    PutBytesI32(&bytes, bad);
    // This record is well formed, so its absence from the set shows that reading stopped at the
    // bad type instead of skipping it.
    PutBytesI32(&bytes, SELECTION_RULE_GEOMETRY_TOPOLOGY);
    bytes.append(2, '\1');
    CSelectionRuleSet set;
    EXPECT_EQ(ReadInto(bytes, 2, &set), ERR_READ) << bad;
    EXPECT_TRUE(set.HasRule(SELECTION_RULE_GEOMETRY_PROPERTIES));
    EXPECT_FALSE(set.HasRule(SELECTION_RULE_GEOMETRY_TOPOLOGY));
  }
  // 0 and 3 lie on either side of the accepted item versions used here. They give ERR_FAILED,
  // whereas an unknown rule type gives ERR_READ.
  for (int32_t itemVersion : {0, 3}) {
    std::string bytes;
    PutBytesI32(&bytes, 1);
    PutBytesI32(&bytes, SELECTION_RULE_FEATURES);
    PutBytesI32(&bytes, 2);
    PutBytesI32(&bytes, 1);
    PutBytesI32(&bytes, itemVersion);
    PutBytesI32(&bytes, 1);
    PutBytesI32(&bytes, 1);
    CSelectionRuleSet set;
    EXPECT_EQ(ReadInto(bytes, 2, &set), ERR_FAILED) << itemVersion;
  }
  // A colour given twice fails the read.
  std::string twice;
  PutBytesI32(&twice, 1);
  PutBytesI32(&twice, SELECTION_RULE_COLORS);
  PutBytesI32(&twice, 0);
  // Two colours follow, both 1, 2, 3. Repeated features are dropped quietly, but a repeated colour
  // is an error.
  PutBytesI32(&twice, 2);
  twice.append("\x01\x02\x03\x01\x02\x03", 6);
  CSelectionRuleSet set;
  EXPECT_EQ(ReadInto(twice, 2, &set), ERR_FAILED);
}

TEST(SelectionRules, CutRecordsNeverReadPastTheData) {
  CSelectionRuleSet set;
  FillEveryRule(set);
  const std::string bytes = Written(set);
  // Tries each possible cut, from no bytes to one byte short. The read must fail, and the position
  // may not pass the cut.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    CSelectionRuleSet back;
    size_t consumed = 0;
    EXPECT_NE(ReadInto(bytes.substr(0, cut), 2, &back, &consumed), ERR_OK) << cut;
    EXPECT_LE(consumed, cut);
  }
  // Samples write limits in steps of 9 bytes, all below the full size, so the write must fail
  // wherever the space runs out.
  for (size_t limit = 0; limit < bytes.size(); limit += 9) {
    MemoryArchive archive;
    archive.SetWriteLimit(limit);
    MemoryArchiveInstall installed(&archive);
    EXPECT_EQ(set.Write(nullptr), ERR_WRITE) << limit;
  }
}

TEST(SelectionRules, LayerNamesAreCutTo128UnitsAndZeroFilled) {
  CSelectionRuleSet set;
  auto* layers = Rule<CSelectionLayersRule>(set, SELECTION_RULE_LAYERS);
  layers->AddLayer(std::u16string(300, u'L'));
  layers->AddLayer(u"ab");
  EXPECT_EQ(layers->GetLayers()[0].size(), 128u);
  const std::string bytes = Written(set);
  // The first 12 bytes are rule count, type and layer count. A name takes 129 units of 2 bytes,
  // that is 258, so the total is 12 + 516 = 528.
  EXPECT_EQ(bytes.size(), 12u + 2 * 258);
  // The cut name fills 128 units, or 256 bytes, and the last unit of its field is the terminator.
  EXPECT_EQ(bytes.substr(12 + 256, 2), std::string(2, '\0'));
  // The second field starts at 12 + 258 = 270. Its two letters take 4 bytes, which leaves 254 zero
  // bytes up to the end.
  EXPECT_EQ(bytes.substr(12 + 258 + 4), std::string(254, '\0'));
  // A stored field without a terminator is cut at 128 units.
  std::string full;
  PutBytesI32(&full, 1);
  PutBytesI32(&full, SELECTION_RULE_LAYERS);
  PutBytesI32(&full, 1);
  for (int i = 0; i < 129; ++i) full.append("Z\0", 2);
  CSelectionRuleSet back;
  ASSERT_EQ(ReadInto(full, 2, &back), ERR_OK);
  EXPECT_EQ(dynamic_cast<CSelectionLayersRule*>(back.FindRule(5))->GetLayers()[0].size(), 128u);
}

TEST(SelectionRules, RuleOperationsAndCopies) {
  CSelectionRuleSet set;
  // 7 is not a known rule type, so nothing is created and the set stays empty.
  EXPECT_EQ(set.GetOrCreateRule(7), nullptr);
  EXPECT_TRUE(set.IsEmpty());
  CSelectionRuleBase* sizes = set.GetOrCreateRule(2);
  EXPECT_EQ(set.GetOrCreateRule(2), sizes);
  EXPECT_EQ(set.GetRules().size(), 1u);

  CSelectionColorsRule colors;
  // Deleting fails on an empty list, yet deleting an absent colour from a list with entries
  // returns ERR_OK and changes nothing.
  EXPECT_EQ(colors.DeleteColor(1, 2, 3), ERR_FAILED);
  EXPECT_EQ(colors.AddColor(1, 2, 3), ERR_OK);
  EXPECT_EQ(colors.AddColor(1, 2, 3), ERR_FAILED);
  EXPECT_EQ(colors.DeleteColor(9, 9, 9), ERR_OK);
  EXPECT_EQ(colors.GetColors().size(), 1u);
  EXPECT_EQ(colors.DeleteColor(1, 2, 3), ERR_OK);
  EXPECT_TRUE(colors.GetColors().empty());

  CSelectionFeaturesRule features;
  EXPECT_EQ(features.AddFeature(SelectionFeatureItem(3, 3, nullptr)), 1);
  // The option is part of the key, so the same type with another option is a new item, and
  // removing (3, 3) leaves (3, 4).
  EXPECT_EQ(features.AddFeature(SelectionFeatureItem(3, 4, nullptr)), 1);
  features.RemoveFeature(SelectionFeatureItem(3, 3, nullptr));
  EXPECT_EQ(features.GetFeatures().size(), 1u);
  EXPECT_EQ(features.CopyFrom(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(features.CopyFrom(&features), ERR_OK);
  EXPECT_EQ(features.GetFeatures().size(), 1u);

  CSelectionLayersRule layers;
  layers.AddLayer(u"A");
  EXPECT_EQ(layers.CopyFrom(&layers), ERR_OK);  // never appends a list to itself
  EXPECT_EQ(layers.GetLayers().size(), 1u);
  CSelectionGeometryTypeRule type;
  // A rule copies only from its own class. For a null source the error code depends on the class:
  // ERR_FAILED here, ERR_BAD_ARG for features.
  EXPECT_EQ(type.CopyFrom(&layers), ERR_FAILED);
  EXPECT_EQ(type.CopyFrom(nullptr), ERR_FAILED);
  // No archive is installed, so these calls have nowhere to read or write. The code returned again
  // differs between the rule classes.
  EXPECT_EQ(type.Read(1, nullptr), ERR_READ);
  EXPECT_EQ(type.Write(nullptr), ERR_WRITE);
  EXPECT_EQ(colors.Read(2, nullptr), ERR_FAILED);
  EXPECT_EQ(features.Write(nullptr), ERR_BAD_ARG);

  // CopyFrom keeps a rule the source lacks and takes over the others.
  CSelectionRuleSet source;
  FillEveryRule(source);
  CSelectionRuleSet destination;
  Rule<CSelectionGeometryTopologyRule>(destination, 4)->SetOnlyOutermost(true);
  CSelectionRuleSet partial;
  Rule<CSelectionLayersRule>(partial, 5)->AddLayer(u"Top");
  ASSERT_EQ(destination.CopyFrom(&partial), ERR_OK);
  EXPECT_TRUE(dynamic_cast<CSelectionGeometryTopologyRule*>(destination.FindRule(4))->GetOnlyOutermost());
  ASSERT_EQ(destination.CopyFrom(&source), ERR_OK);
  EXPECT_EQ(destination.GetRules().size(), 7u);
  // Layers are appended to those already there: Top from the partial set plus the three from
  // source make 4.
  EXPECT_EQ(dynamic_cast<CSelectionLayersRule*>(destination.FindRule(5))->GetLayers().size(), 4u);
  // Copying a set onto itself is accepted, while a null source is refused.
  EXPECT_EQ(destination.CopyFrom(&destination), ERR_OK);
  EXPECT_EQ(destination.CopyFrom(nullptr), ERR_FAILED);
  destination.Clear();
  EXPECT_TRUE(destination.IsEmpty());
}

}  // namespace
