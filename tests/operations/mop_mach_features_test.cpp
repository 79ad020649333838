/*
 * Exercises the container that holds a mop's references to machining features in two lists, with a
 * presence flag for each list. Written and ReadInto swap in a memory archive for one call, which
 * lets the tests compare exact bytes, feed in hand-built records of versions 1 to 3 and cut a
 * record at any length. Other tests cover queries over both lists, splitting by feature type, and
 * ownership: the container owns its references, while the features are locals of the test,
 * declared before the container so that they outlive it. The last test turns a feature into a
 * region entry.
 */
#include "operations/MopMachFeatures.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>

#include "operations/Mop.h"
#include "operations/MopMachRegions.h"
#include "tests/support/machining_feature_fixture.h"
#include "tests/support/memory_archive.h"

namespace {

// Builds a hole profile from radius and height pairs. The radius goes to x and the height to z,
// while y stays zero from the initializer.
Trace_t* Profile(std::initializer_list<std::pair<double, double>> points) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const auto& [r, z] : points) {
    TraceVertex_t v{};
    v.x = r;
    v.z = z;
    TraceAddVertex(t, &v);
  }
  return t;
}

std::string Written(const CMopMachFeatures& c) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(MopMachFeaturesWrite(&c, nullptr), ERR_OK);
  return archive.bytes();
}

ErrorKind ReadInto(const std::string& bytes, CMopMachFeatures* c, size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  const ErrorKind rc = MopMachFeaturesRead(c, nullptr);
  // The position is reported on failure too, which lets the cut-record test check how far a failed
  // read went.
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

TEST(MopMachFeatures, DefaultContainerIsVersion3WithBothListsPresent) {
  CMopMachFeatures c;
  std::string expected;
  // Version 3 layout: version, stamp, then for each list a presence byte followed by a count. With
  // both lists empty that is 4 + 4 + 1 + 4 + 1 + 4 = 18 bytes.
  PutBytesI32(&expected, 3);
  PutBytesI32(&expected, c.stamp);
  expected.push_back(1);
  PutBytesI32(&expected, 0);
  expected.push_back(1);
  PutBytesI32(&expected, 0);
  EXPECT_EQ(Written(c), expected);
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_EQ(MopHasFeatures(&c), 0);
  EXPECT_EQ(MopHasFeatures(nullptr), 0);
}

TEST(MopMachFeatures, FirstListOffWritesNoFirstList) {
  CTestFeature pocket(MACHFEATURE_PRISMATIC_POCKET, 4);
  // The arguments are the stamp and the two presence flags, as the values read back below confirm.
  CMopMachFeatures c(5, 0, 1);
  c.AddFeature(&pocket, 0);
  const std::string bytes = Written(c);
  // A list that is off takes its flag byte and no count, even though it holds the pocket: 14 bytes
  // in all, with the last five for the empty second list.
  EXPECT_EQ(bytes.size(), 4u + 4 + 1 + 1 + 4);
  CMopMachFeatures back(0, 0);
  back.ClearFirst();
  ASSERT_EQ(ReadInto(bytes, &back), ERR_OK);
  EXPECT_EQ(back.GetCount(), 0);
  EXPECT_EQ(back.stamp, 5);
  EXPECT_EQ(back.firstOn, 0);
  EXPECT_EQ(back.secondOn, 1);
}

TEST(MopMachFeatures, Version3RoundTripWithHoleReferenceAndProfile) {
  CMachHoleFeature hole;
  hole.profile = Profile({{5, 0}, {3, -2}, {3, -12}});
  CTestFeature pocket(MACHFEATURE_PRISMATIC_POCKET, 4);
  CMopMachFeatures c;
  c.AddFeature(&hole, 0);
  c.AddFeature(&pocket, 0);
  c.AddFeature(&pocket, 1);
  const std::string bytes = Written(c);
  // Starts with the first list off, so the stored flag has to turn it on for the two references to
  // come back.
  CMopMachFeatures back(0, 0);
  size_t consumed = 0;
  ASSERT_EQ(ReadInto(bytes, &back, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetCountSecond(), 1);
  // The reader must rebuild the derived type for a hole, since only that type carries a profile;
  // the pocket at index 1 comes back as a plain reference.
  auto* holeRef = dynamic_cast<CMopMachHoleFeature*>(back.firstList[0]);
  ASSERT_NE(holeRef, nullptr);
  ASSERT_NE(holeRef->holeProfile, nullptr);
  EXPECT_EQ(RingCount(holeRef->holeProfile), 3);
  // Only the GUID and id are stored, so a reference read back has no feature pointer until
  // something resolves it.
  EXPECT_EQ(holeRef->feature, nullptr);
  EXPECT_EQ(std::memcmp(&holeRef->featureGuid, &hole.guid, 16), 0);
  EXPECT_EQ(holeRef->id, c.firstList[0]->id);
  EXPECT_EQ(dynamic_cast<CMopMachHoleFeature*>(back.firstList[1]), nullptr);
  // Skips the version and stamp, four bytes each, and compares the lists with their flags.
  EXPECT_EQ(Written(back).substr(8), bytes.substr(8));
}

TEST(MopMachFeatures, Version2And1Records) {
  // Version 2 with both lists empty: firstOn 1, secondOn 0.
  std::string v2;
  // Version 2 has no presence bytes: version, stamp and the two counts. The reader has to derive
  // the flags from the counts.
  PutBytesI32(&v2, 2);
  PutBytesI32(&v2, 44);
  PutBytesI32(&v2, 0);
  PutBytesI32(&v2, 0);
  CMopMachFeatures a(0, 1);
  ASSERT_EQ(ReadInto(v2, &a), ERR_OK);
  EXPECT_EQ(a.firstOn, 1);
  EXPECT_EQ(a.secondOn, 0);
  EXPECT_EQ(a.stamp, 44);
  // Version 2 with only the second list: firstOn 0.
  std::string v2b;
  PutBytesI32(&v2b, 2);
  PutBytesI32(&v2b, 1);
  PutBytesI32(&v2b, 0);
  PutBytesI32(&v2b, 1);
  PutBytesI32(&v2b, -1);
  PutBytesI32(&v2b, 2);
  v2b.append(16, '\x07');
  PutBytesI32(&v2b, 123);
  // A default container has both flags on, so the read must actively switch firstOn off.
  CMopMachFeatures b;
  ASSERT_EQ(ReadInto(v2b, &b), ERR_OK);
  EXPECT_EQ(b.firstOn, 0);
  EXPECT_EQ(b.secondOn, 1);
  ASSERT_EQ(b.GetCountSecond(), 1);
  EXPECT_EQ(b.secondList[0]->id, 123);
  // Version 1: plain references of GUID and id.
  std::string v1;
  PutBytesI32(&v1, 1);
  PutBytesI32(&v1, 9);
  // Two records of 20 bytes follow, 16 for the GUID and 4 for the id, with ids 100 and 101.
  // Version 1 knows one list, so secondOn ends up 0.
  PutBytesI32(&v1, 2);
  for (int i = 0; i < 2; ++i) {
    v1.append(16, static_cast<char>(i + 1));
    PutBytesI32(&v1, 100 + i);
  }
  CMopMachFeatures c(0, 0);
  ASSERT_EQ(ReadInto(v1, &c), ERR_OK);
  ASSERT_EQ(c.GetCount(), 2);
  EXPECT_EQ(c.firstList[1]->id, 101);
  EXPECT_EQ(c.firstOn, 1);
  EXPECT_EQ(c.secondOn, 0);
  // Other versions are refused.
  for (int32_t version : {0, 4, -3}) {
    std::string bad;
    PutBytesI32(&bad, version);
    PutBytesI32(&bad, 0);
    CMopMachFeatures d;
    // An unknown version gives ERR_FAILED, which keeps it apart from the ERR_READ that short data
    // gives.
    EXPECT_EQ(ReadInto(bad, &d), ERR_FAILED) << version;
  }
}

TEST(MopMachFeatures, CutRecordsKeepWhatWasReadAndNeverReadPastTheData) {
  CMachHoleFeature hole;
  hole.profile = Profile({{5, 0}, {5, -10}});
  CTestFeature slot(MACHFEATURE_PRISMATIC_SLOT, 3);
  CMopMachFeatures c;
  c.AddFeature(&hole, 0);
  c.AddFeature(&slot, 0);
  c.AddFeature(&hole, 1);
  const std::string bytes = Written(c);
  // Tries every proper prefix, including the empty one, so a cut falls inside each field of the
  // record once.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    CMopMachFeatures back;
    size_t consumed = 0;
    EXPECT_EQ(ReadInto(bytes.substr(0, cut), &back, &consumed), ERR_READ) << cut;
    EXPECT_LE(consumed, cut);
    // A failed read is not rolled back: references completed before the cut may stay, but never
    // more than the three that were written.
    EXPECT_LE(back.GetCount() + back.GetCountSecond(), 3);
  }
  std::string absurd;
  PutBytesI32(&absurd, 3);
  PutBytesI32(&absurd, 0);
  absurd.push_back(1);
  // One billion records are announced and none follow, so the read has to fail at the first
  // missing one.
  PutBytesI32(&absurd, 1000000000);
  CMopMachFeatures back;
  EXPECT_EQ(ReadInto(absurd, &back), ERR_READ);
  EXPECT_EQ(MopMachFeaturesWrite(&back, nullptr), ERR_BAD_ARG);  // no stream
  EXPECT_EQ(MopMachFeaturesRead(&back, nullptr), ERR_BAD_ARG);
}

TEST(MopMachFeatures, QueriesOverTheLists) {
  CTestFeature a(MACHFEATURE_PRISMATIC_POCKET, 5.0);
  CTestFeature b(MACHFEATURE_PRISMATIC_POCKET, 5.0005);
  CTestFeature negative(MACHFEATURE_PRISMATIC_POCKET, -1.0);
  CMopMachFeatures c;
  c.AddFeature(&negative, 0);
  c.AddFeature(&a, 0);
  c.AddFeature(&b, 1);
  // The two depths differ by 0.0005, inside 0.001 but outside 0.0001. The feature at -1.0 is left
  // out of this comparison, yet GetMinDepth below does count it. Both lists take part.
  EXPECT_TRUE(c.HaveSameDepth(0.001));
  EXPECT_FALSE(c.HaveSameDepth(0.0001));
  EXPECT_DOUBLE_EQ(c.GetMinDepth(), -1.0);
  EXPECT_EQ(c.FindFeature(&b), c.secondList[0]);
  EXPECT_EQ(c.FindFeature(&a), c.firstList[1]);
  EXPECT_EQ(c.GetSingleFeature(), nullptr);
  EXPECT_FALSE(c.HasMixedTypes());
  Vec3_t axis{};
  c.GetAxis(&axis);
  EXPECT_EQ(axis.z, 1.0);
  CMopMachFeatures empty;
  EXPECT_TRUE(empty.HaveSameDepth(0.0));
  // With nothing to compare, the minimum stays at its starting value, so callers must treat
  // DBL_MAX as "no depth".
  EXPECT_EQ(empty.GetMinDepth(), DBL_MAX);
  // axis still holds 1.0 in z from the call above; an empty container has to overwrite it with
  // zero.
  empty.GetAxis(&axis);
  EXPECT_EQ(axis.z, 0.0);

  CMopMachFeatures single;
  single.AddFeature(&a, 0);
  EXPECT_NE(single.GetSingleFeature(), nullptr);
  EXPECT_EQ(single.GetSingleHoleFeature(), nullptr);  // a pocket
  CMachHoleFeature hole;
  CMopMachFeatures oneHole;
  oneHole.AddFeature(&hole, 0);
  EXPECT_EQ(oneHole.GetSingleHoleFeature(), &hole);
}

TEST(MopMachFeatures, SplitByTypeGivesThePocketContainerFirst) {
  CMachHoleFeature h1, h2;
  CTestFeature pocket(MACHFEATURE_PRISMATIC_POCKET, 2);
  CMopMachFeatures c(77, 1, 0);
  c.AddFeature(&h1, 0);
  c.AddFeature(&pocket, 0);
  c.AddFeature(&h2, 0);
  EXPECT_TRUE(c.HasMixedTypes());
  EXPECT_TRUE(MopFeatureListHasType(c.firstList, MACHFEATURE_HOLE));
  EXPECT_FALSE(MopFeatureListHasType(c.firstList, MACHFEATURE_BOSS));
  std::vector<CMachFeature*> holes;
  // The function returns the vector it was given, so the pointer itself is compared.
  ASSERT_EQ(MopFeatureListCollectByType(c.firstList, &holes, MACHFEATURE_HOLE), &holes);
  ASSERT_EQ(holes.size(), 2u);
  EXPECT_EQ(holes[1], &h2);
  std::vector<CMopMachFeatures*> parts;
  c.SplitByType(&parts);
  ASSERT_EQ(parts.size(), 2u);
  // The pocket comes first although h1 was added before it; within the hole part, h1 and h2 keep
  // their order.
  EXPECT_EQ(parts[0]->GetCount(), 1);
  EXPECT_EQ(parts[0]->firstList[0]->feature, &pocket);
  EXPECT_EQ(parts[1]->GetCount(), 2);
  EXPECT_EQ(parts[1]->firstList[0]->feature, &h1);
  EXPECT_EQ(parts[1]->firstList[1]->feature, &h2);
  EXPECT_EQ(parts[1]->secondOn, 0);
  // A part gets a stamp of its own rather than inheriting 77.
  EXPECT_NE(parts[1]->stamp, 77);
  // The parts belong to the caller.
  for (CMopMachFeatures* p : parts) delete p;
  CMopMachFeatures same;
  same.AddFeature(&h1, 0);
  // parts still holds the two deleted pointers, so the call must empty the vector without
  // following them. A container of a single type yields no parts.
  same.SplitByType(&parts);
  EXPECT_TRUE(parts.empty());
}

TEST(MopMachFeatures, EditsOwnTheReferences) {
  CMachHoleFeature hole;
  hole.profile = Profile({{4, 0}, {4, -6}});
  CTestFeature pocket(MACHFEATURE_PRISMATIC_POCKET, 1);
  CMopMachFeatures c;
  c.AddFeature(&hole, 0);
  c.AddFeature(&pocket, 1);
  c.AddReference(new CMopMachFeature(), 2);  // destroyed: no such list
  EXPECT_EQ(c.GetCount() + c.GetCountSecond(), 2);
  // The clone has its own reference objects but the same stamp and ids.
  std::unique_ptr<CMopMachFeatures> clone(c.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->stamp, c.stamp);
  EXPECT_NE(clone->firstList[0], c.firstList[0]);
  EXPECT_EQ(clone->firstList[0]->id, c.firstList[0]->id);
  // The pocket sits in the second list, so removal has to search both; the repeated call finds
  // nothing.
  EXPECT_TRUE(c.RemoveFeature(&pocket));
  EXPECT_FALSE(c.RemoveFeature(&pocket));
  EXPECT_EQ(c.GetCountSecond(), 0);
  CvFrame_t frame{};
  frame.origin.x = 9;
  c.SetPlacement(frame);
  EXPECT_EQ(c.firstList[0]->frame.origin.x, 9);
  // The second list became empty when the pocket was removed, so recomputing the flags turns
  // secondOn off.
  EXPECT_EQ(c.UpdatePresence(), 1);
  EXPECT_EQ(c.secondOn, 0);
  CMopMachFeature* kept = c.firstList[0];
  // Empties the list without destroying its references, which is why kept is still valid and must
  // be deleted here.
  c.ReleaseFirst();
  EXPECT_EQ(c.GetCount(), 0);
  delete kept;
  clone->ClearFirst();
  clone->ClearSecond();
  EXPECT_TRUE(clone->IsEmpty());
  EXPECT_EQ(clone->UpdatePresence(), 1);
}

TEST(MopRegionEntryFromFeature, EntryCarriesStampFeatureGuidAndProfileCopy) {
  CMachHoleFeature hole;
  hole.profile = Profile({{5, 0}, {5, -9}});
  MopRegionEntry_t* entry = nullptr;
  ASSERT_EQ(MopRegionEntryFromFeature(&hole, &entry), ERR_OK);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(MopRegionEntryHasFeature(entry), 1);
  EXPECT_GT(entry->stamp, 0);
  EXPECT_EQ(std::memcmp(&entry->ref.id.id, &hole.guid, 16), 0);
  ASSERT_NE(entry->traces, nullptr);
  // The entry holds its own copy of the profile, so freeing the entry leaves the hole's trace
  // intact.
  EXPECT_NE(entry->traces->trace, hole.profile);
  MopRegionEntry_t* again = nullptr;
  // Makes a fresh entry for the same feature, with a later stamp than the source entry.
  ASSERT_EQ(MopRegionEntryFromFeatureRef(entry, &again), ERR_OK);
  EXPECT_EQ(again->feature, &hole);
  EXPECT_GT(again->stamp, entry->stamp);
  MopRegionEntry_t* copy = nullptr;
  ASSERT_EQ(MopRegionEntryCopy(entry, &copy), ERR_OK);
  EXPECT_EQ(copy->feature, &hole);
  ASSERT_NE(copy->traces, nullptr);
  MopRegionEntry_t* zero = nullptr;
  // A null source is no error: it gives an entry without a feature.
  ASSERT_EQ(MopRegionEntryFromFeatureRef(nullptr, &zero), ERR_OK);
  EXPECT_EQ(MopRegionEntryHasFeature(zero), 0);
  EXPECT_EQ(MopRegionEntryHasFeature(nullptr), 0);
  for (MopRegionEntry_t** e : {&entry, &again, &copy, &zero}) MopRegionEntryFree(e);
}

}  // namespace
