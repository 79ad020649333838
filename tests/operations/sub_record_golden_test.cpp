// The sub-records of an operation against reference bytes made field by field
// from their stored layouts by tests/data/operations/make_golden.py: each is
// read into the values the script put there, and written again byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "operations/MopMachFeatures.h"
#include "operations/MopMachRegions.h"
#include "operations/MopMachSurfaces.h"
#include "operations/internal/SelectionColorsRule.h"
#include "operations/internal/SelectionFeaturesRule.h"
#include "operations/internal/SelectionGeometrySizesRule.h"
#include "operations/internal/SelectionLayersRule.h"
#include "operations/SelectionRules.h"
#include "tests/support/memory_archive.h"

namespace {

// Opens in binary mode so that no byte is translated. A missing file is reported by name, but the
// function still returns, and the calling test then fails on the short data.
std::string Golden(const char* name) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/operations/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads eight entries of differing kinds, checks the data particular to some of them, and writes
// them back. Equal output bytes show that nothing in the chunk was lost or reordered.
TEST(SubRecordGolden, RegionsChunkVersion61) {
  const std::string bytes = Golden("regions_v61.bin");
  MemoryArchive in(bytes);
  MopMachRegions_t* regions = nullptr;
  {
    // The inner scope removes the input archive before another one is installed for the write.
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(MopRegionsRead(StandInFile(), kMopRegionsVersion, &regions), ERR_OK);
  }
  EXPECT_EQ(in.position(), bytes.size());
  EXPECT_EQ(regions->stamp, 1234);
  ASSERT_EQ(MopRegionsCount(regions), 8);
  const int32_t kinds[] = {0, 1, 2, 4, 5, 6, 7, 9};
  // 65535 must come back as it is, not as -1.
  const int32_t subKinds[] = {3, 0, 65535, 1, 2, 0, 7, 0};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(MopRegionsGetEntry(i, regions)->kind, kinds[i]);
    EXPECT_EQ(MopRegionsGetEntry(i, regions)->subKind, subKinds[i]);
  }
  // The stored bytes 00 01 02 03 form 0x03020100 when read in little-endian order.
  EXPECT_EQ(MopRegionsGetEntry(0, regions)->ref.id.id.data1, 0x03020100u);
  EXPECT_EQ(MopRegionsGetEntry(1, regions)->point.y, -2.0);
  EXPECT_EQ(RingCount(MopRegionsGetEntry(1, regions)->traces->trace), 3);
  EXPECT_EQ(MopRegionsGetEntry(3, regions)->ref.id.blobSize, 3);
  EXPECT_EQ(MopRegionsGetEntry(4, regions)->ref.id.value, 2);
  // Compares two bytes by length, so the check does not depend on a terminator after the blob.
  EXPECT_EQ(std::memcmp(MopRegionsGetEntry(6, regions)->ref.id.blob, "hi", 2), 0);
  MemoryArchive out;
  {
    MemoryArchiveInstall installed(&out);
    ASSERT_EQ(MopRegionsWrite(StandInFile(), kMopRegionsVersion, regions), ERR_OK);
  }
  EXPECT_EQ(out.bytes(), bytes);
  MopRegionsFree(&regions);
}

// The older version is only read, not written back. The entries must still add up to eight and use
// up the whole file.
TEST(SubRecordGolden, RegionsChunkVersion6) {
  const std::string bytes = Golden("regions_v6.bin");
  MemoryArchive in(bytes);
  MemoryArchiveInstall installed(&in);
  MopMachRegions_t* regions = nullptr;
  ASSERT_EQ(MopRegionsRead(StandInFile(), kMopRegionsVersion6, &regions), ERR_OK);
  EXPECT_EQ(in.position(), bytes.size());
  ASSERT_EQ(MopRegionsCount(regions), 8);
  // Index 3 holds a plain GUID and no blob in this version, while the entry at that index in the
  // version 61 file has a blob of 3 bytes.
  const MopRegionEntry_t* four = MopRegionsGetEntry(3, regions);
  EXPECT_EQ(four->ref.id.kind, BSPERSISTENTID_GUID);
  EXPECT_EQ(four->ref.id.id.data1, 0x13121110u);
  EXPECT_EQ(four->ref.id.blob, nullptr);
  EXPECT_EQ(MopRegionsGetEntry(4, regions)->ref.id.blobSize, 4);
  MopRegionsFree(&regions);
}

// Covers two separate records, the surfaces chunk and the block of surface sets. Both go through
// read, check, write and byte comparison, with their own archives.
TEST(SubRecordGolden, SurfacesChunkAndSurfaceSetRecord) {
  const std::string chunk = Golden("surfaces.bin");
  MemoryArchive in(chunk);
  MopMachSurfaces_t* surfaces = nullptr;
  {
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(MopSurfacesRead(StandInFile(), 0, &surfaces), ERR_OK);
  }
  EXPECT_EQ(surfaces->stamp, 77);
  ASSERT_EQ(MopSurfacesCount(surfaces, -1), 2);
  EXPECT_EQ(MopSurfacesGetEntry(-1, 0, surfaces)->value, -1);
  EXPECT_EQ(MopSurfacesGetEntry(1, 0, surfaces)->ref.id.value, 42);
  MemoryArchive out;
  {
    MemoryArchiveInstall installed(&out);
    ASSERT_EQ(MopSurfacesWrite(StandInFile(), 0, surfaces), ERR_OK);
  }
  EXPECT_EQ(out.bytes(), chunk);
  MopSurfacesFree(&surfaces);

  const std::string record = Golden("surface_sets.bin");
  MemoryArchive setsIn(record);
  // The block is zeroed first, so lists that the record does not contain stay null after the read,
  // as sets 1 and 2 show.
  MopSurfaceSets_t block{};
  {
    MemoryArchiveInstall installed(&setsIn);
    ASSERT_EQ(MopSurfaceSetsRead(StandInFile(), 0, &block), ERR_OK);
  }
  EXPECT_EQ(setsIn.position(), record.size());
  ASSERT_NE(block.sets[0].list, nullptr);
  EXPECT_EQ(block.sets[0].list->value, 5);
  EXPECT_EQ(block.sets[1].list, nullptr);
  EXPECT_EQ(block.sets[2].list, nullptr);
  ASSERT_NE(block.sets[3].list, nullptr);
  ASSERT_EQ(ArrayCount(block.sets[3].list->ids), 2);
  EXPECT_EQ(static_cast<BsPersistentId_t*>(ArrayAt(block.sets[3].list->ids, 0))->ints[9], 9);
  // The test switches on the two sets that have a list before writing, and does not rely on the
  // read to do it.
  block.sets[0].enabled = 1;
  block.sets[3].enabled = 1;
  MemoryArchive setsOut;
  {
    MemoryArchiveInstall installed(&setsOut);
    ASSERT_EQ(MopSurfaceSetsWrite(StandInFile(), 0, &block), ERR_OK);
  }
  EXPECT_EQ(setsOut.bytes(), record);
  // Releases the lists only; the block itself is a local variable.
  MopSurfaceSetsFreeLists(&block);
}

// The container is built with both arguments 0, so firstOn being 1 afterwards must come from the
// record.
TEST(SubRecordGolden, FeatureContainerVersion3) {
  const std::string bytes = Golden("features_v3.bin");
  MemoryArchive in(bytes);
  CMopMachFeatures features(0, 0);
  {
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(MopMachFeaturesRead(&features, nullptr), ERR_OK);
  }
  EXPECT_EQ(in.position(), bytes.size());
  EXPECT_EQ(features.stamp, 500);
  EXPECT_EQ(features.firstOn, 1);
  EXPECT_EQ(features.secondOn, 0);
  ASSERT_EQ(features.GetCount(), 2);
  // The cast proves that the reader created the hole class for this item and not just a base
  // object; the profile checked below belongs to that class.
  auto* hole = dynamic_cast<CMopMachHoleFeature*>(features.firstList[0]);
  ASSERT_NE(hole, nullptr);
  EXPECT_EQ(hole->id, 11);
  // The profile is checked at its end, where z is -12, so a list cut short would show.
  EXPECT_EQ(TraceLastVertex(hole->holeProfile)->z, -12.0);
  EXPECT_EQ(features.firstList[1]->id, 12);
  MemoryArchive out;
  {
    MemoryArchiveInstall installed(&out);
    ASSERT_EQ(MopMachFeaturesWrite(&features, nullptr), ERR_OK);
  }
  EXPECT_EQ(out.bytes(), bytes);
}

TEST(SubRecordGolden, RuleSetWithEveryRule) {
  const std::string bytes = Golden("rules.bin");
  MemoryArchive in(bytes);
  CSelectionRuleSet set;
  {
    MemoryArchiveInstall installed(&in);
    ASSERT_EQ(set.Read(kSelectionRulesVersion, nullptr), ERR_OK);
  }
  EXPECT_EQ(in.position(), bytes.size());
  ASSERT_EQ(set.GetRules().size(), 7u);
  // Colours have type 6 but stand first, so the set keeps the order of the file and does not sort
  // by type.
  EXPECT_EQ(set.GetRules()[0]->GetType(), SELECTION_RULE_COLORS);
  // The lookups below go by type number, not by position, so they do not depend on the order in
  // the file.
  EXPECT_EQ(dynamic_cast<CSelectionColorsRule*>(set.FindRule(6))->GetColors()[1].b, 255);
  EXPECT_EQ(dynamic_cast<CSelectionGeometrySizesRule*>(set.FindRule(2))->GetMaxSideLength(), 99.25);
  EXPECT_EQ(dynamic_cast<CSelectionLayersRule*>(set.FindRule(5))->GetLayers()[1], u"Bohrungen \u00e4\u00f6");
  const auto* features = dynamic_cast<CSelectionFeaturesRule*>(set.FindRule(8));
  ASSERT_EQ(features->GetFeatures().size(), 2u);
  EXPECT_EQ(features->GetFeatures()[0].featureOption, 1);
  MemoryArchive out;
  {
    MemoryArchiveInstall installed(&out);
    ASSERT_EQ(set.Write(nullptr), ERR_OK);
  }
  // Byte equality also covers the rules that are not checked one by one above.
  EXPECT_EQ(out.bytes(), bytes);
}

}  // namespace
