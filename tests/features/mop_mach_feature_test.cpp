/*
 * Checks the references that tie an operation to a feature by guid and id: how they are created,
 * cloned, written and read back. Write and Read are given null and work on the archive that is
 * installed at the time, so a MemoryArchiveInstall must be alive around them, and the archive is
 * rewound between writing and reading. The hole variant also carries its own copy of the hole's
 * profile.
 */
#include "features/MopMachFeature.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/machining_feature_fixture.h"
#include "tests/support/memory_archive.h"

namespace {

Trace_t* Line(double r0, double z0, double r1, double z1) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  TraceVertex_t a{}, b{};
  a.x = r0;
  a.z = z0;
  b.x = r1;
  b.z = z1;
  TraceAddVertex(t, &a);
  TraceAddVertex(t, &b);
  return t;
}

// The seed goes into data1 and all of data4, so different seeds give different guids; Guid(3) ends
// in the bytes 3 to 10.
PlatformGuid_t Guid(uint8_t seed) {
  PlatformGuid_t g{};
  g.data1 = 0x01020304u + seed;
  g.data2 = 0x0506;
  g.data3 = 0x0708;
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(seed + i);
  return g;
}

TEST(MopMachFeature, CreateForFeatureChoosesTheHoleReference) {
  CMachHoleFeature hole;
  hole.profile = Line(5, 0, 5, -10);
  std::unique_ptr<CMopMachFeature> ref(CMopMachFeature::CreateForFeature(&hole));
  ASSERT_NE(ref, nullptr);
  // The cast tells which class the factory chose: it succeeds for the hole here and gives null for
  // the pocket below.
  auto* holeRef = dynamic_cast<CMopMachHoleFeature*>(ref.get());
  ASSERT_NE(holeRef, nullptr);
  ASSERT_NE(holeRef->holeProfile, nullptr);
  EXPECT_NE(holeRef->holeProfile, hole.profile);  // a copy
  EXPECT_EQ(RingCount(holeRef->holeProfile), 2);
  EXPECT_EQ(std::memcmp(&ref->featureGuid, &hole.guid, 16), 0);
  EXPECT_EQ(ref->GetHoleFeature(), &hole);
  EXPECT_EQ(ref->frame.axes.m[0], 1.0);
  EXPECT_EQ(ref->frame.axes.m[4], 1.0);

  CTestFeature pocket(MACHFEATURE_PRISMATIC_POCKET, 4.0);
  std::unique_ptr<CMopMachFeature> plain(CMopMachFeature::CreateForFeature(&pocket));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(dynamic_cast<CMopMachHoleFeature*>(plain.get()), nullptr);
  EXPECT_EQ(plain->GetHoleFeature(), nullptr);
  // The pocket's reference was made second, so its id must be the larger one.
  EXPECT_GT(plain->id, ref->id);
  CMopMachFeature none;
  EXPECT_EQ(none.GetHoleFeature(), nullptr);
  EXPECT_EQ(CMopMachFeature::CreateForFeature(nullptr), nullptr);
}

TEST(MopMachFeature, ReferenceRoundTripKeepsGuidAndIdAndHasNoFeature) {
  CTestFeature pocket(MACHFEATURE_PRISMATIC_POCKET, 4.0);
  CMopMachFeature ref(Guid(3), 1234);
  // Set so that the writer has a pointer it could store; the null checked after reading shows that
  // the record does not bring it back.
  ref.feature = &pocket;
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  ASSERT_EQ(ref.Write(nullptr), ERR_OK);
  // The 24 bytes are a 4-byte version, the 16-byte guid and the 4-byte id.
  EXPECT_EQ(archive.bytes().size(), 24u);
  EXPECT_EQ(GetBytesI32(archive.bytes(), 0), 2);
  archive.Rewind();
  CMopMachFeature back;
  ASSERT_EQ(back.Read(nullptr), ERR_OK);
  EXPECT_EQ(back.id, 1234);
  EXPECT_EQ(std::memcmp(&back.featureGuid, &ref.featureGuid, 16), 0);
  EXPECT_EQ(back.feature, nullptr);
}

TEST(MopMachFeature, HoleReferenceWithAndWithoutProfile) {
  for (bool withProfile : {true, false}) {
    SCOPED_TRACE(withProfile);
    Trace_t* profile = nullptr;
    if (withProfile) {
      profile = Line(5, 0, 3, -2);
    } else {
      TraceCreate(&profile);  // empty: written as no profile
    }
    CMopMachHoleFeature ref(profile, Guid(9), 77);
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(ref.Write(nullptr), ERR_OK);
    EXPECT_EQ(GetBytesI32(archive.bytes(), 0), 1);
    // The profile flag follows the hole record's own version (4 bytes) and the nested base record
    // (24 bytes), hence offset 28.
    EXPECT_EQ(GetBytesI32(archive.bytes(), 28), withProfile ? 1 : 0);
    archive.Rewind();
    CMopMachHoleFeature back;
    ASSERT_EQ(back.Read(nullptr), ERR_OK);
    EXPECT_EQ(back.id, 77);
    if (withProfile) {
      ASSERT_NE(back.holeProfile, nullptr);
      EXPECT_EQ(RingCount(back.holeProfile), 2);
      EXPECT_DOUBLE_EQ(TraceLastVertex(back.holeProfile)->z, -2.0);
    } else {
      EXPECT_EQ(back.holeProfile, nullptr);
    }
    // Reading must end exactly at the end of the record, with or without a profile, or whatever
    // followed it in a stream would be read from the wrong place.
    EXPECT_EQ(archive.position(), archive.bytes().size());
  }
}

TEST(MopMachFeature, CloneKeepsIdFeatureFrameAndCopiesTheProfile) {
  CMachHoleFeature hole;
  CMopMachHoleFeature ref(Line(5, 0, 5, -8), Guid(1), 55);
  ref.feature = &hole;
  // An origin other than the default, so that a clone which left the frame behind would be
  // noticed.
  ref.frame.origin = Vec3_t{1, 2, 3};
  std::unique_ptr<CMopMachFeature> copy(ref.Clone());
  ASSERT_NE(copy, nullptr);
  auto* holeCopy = dynamic_cast<CMopMachHoleFeature*>(copy.get());
  ASSERT_NE(holeCopy, nullptr);
  EXPECT_EQ(copy->id, 55);
  EXPECT_EQ(copy->feature, &hole);
  EXPECT_EQ(copy->frame.origin.z, 3.0);
  ASSERT_NE(holeCopy->holeProfile, nullptr);
  // The clone must hold a separate trace, not share the pointer.
  EXPECT_NE(holeCopy->holeProfile, ref.holeProfile);
}

TEST(MopMachFeature, CutRecordsAndWrongVersionsAreShortReads) {
  CMopMachHoleFeature ref(Line(5, 0, 3, -2), Guid(2), 8);
  std::string bytes;
  {
    // The inner scope ends this installation before the loops below install archives of their own;
    // only the bytes are kept.
    MemoryArchive archive;
    MemoryArchiveInstall installed(&archive);
    ASSERT_EQ(ref.Write(nullptr), ERR_OK);
    bytes = archive.bytes();
  }
  // Tries every proper prefix, from no bytes to one short of the whole, so a cut inside any field
  // has to be reported.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    MemoryArchive archive(bytes.substr(0, cut));
    MemoryArchiveInstall installed(&archive);
    CMopMachHoleFeature back;
    EXPECT_EQ(back.Read(nullptr), ERR_READ) << cut;
  }
  for (int32_t version : {0, 3, -1}) {
    std::string changed = bytes;
    // Bytes 4 to 7 hold the version of the nested base record, which is written as 2; the hole
    // record's own version at 0 stays intact.
    changed.replace(4, 4, std::string(reinterpret_cast<const char*>(&version), 4));
    MemoryArchive archive(changed);
    MemoryArchiveInstall installed(&archive);
    CMopMachHoleFeature back;
    EXPECT_EQ(back.Read(nullptr), ERR_READ) << version;
  }
  // Relies on the archives above having gone out of scope, so that none is installed here.
  EXPECT_EQ(ref.Write(nullptr), ERR_BAD_ARG);  // no stream at all
  CMopMachFeature v1;
  // ReadV1 takes a body without a version in front: 16 guid bytes, then the id. Equal guid bytes
  // make the check independent of byte order.
  std::string body(16, '\x11');
  PutBytesI32(&body, 42);
  MemoryArchive archive(body);
  MemoryArchiveInstall installed(&archive);
  ASSERT_EQ(v1.ReadV1(nullptr), ERR_OK);
  EXPECT_EQ(v1.id, 42);
  EXPECT_EQ(v1.featureGuid.data4[7], 0x11);
}

}  // namespace
