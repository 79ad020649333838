// Corner records: fillets and chamfers with mesh and face boundary parts
// written and read back byte for byte, cut at every byte, refused class,
// corner and part versions, kind words, boundary-part types and absurd
// counts; the version-1 fillet and part records; the record laid out by
// tests/data/features/make_records.py; and the accessors of operation
// references.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "features/MachChamferFeature.h"
#include "features/MachCornerFeature.h"
#include "features/MachFeature3DBoundary.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachFilletFeature.h"
#include "features/MachiningFeature.h"
#include "features/MopMachFeature.h"
#include "mesh/mesh.h"
#include "tests/support/feature_record_bytes.h"
#include "tests/support/memory_archive.h"
#include "trace/trace.h"

namespace {

using featuretest::FeatureOwner;

Trace_t* RecordLine(double x0, double x1, double y, double z) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (double x : {x0, x1}) {
    TraceVertex_t v{};
    v.x = x;
    v.y = y;
    v.z = z;
    TraceAddVertex(t, &v);
  }
  return t;
}

Mesh_t* RecordTriangleMesh() {
  Mesh_t* mesh = nullptr;
  MeshCreate(u"face", nullptr, &mesh);
  const Vec3_t corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Vec3_t up{0, 0, 1};
  MeshAddTriangle(corners, &up, mesh);
  return mesh;
}

std::vector<CMachFeature3DBoundaryPart*> RecordBoundary() {
  return {new CMachFeatureMeshBoundaryPart(RecordTriangleMesh(), 3), new CMachFeatureFaceBoundaryPart(17, 1)};
}

std::vector<FeatureOwner> CornerRecordCases() {
  std::vector<FeatureOwner> out;
  const Vec3_t up{0, 0, 1};
  std::vector<CMachCornerFeaturePart*> fillets = {
      new CMachFilletFeaturePart(RecordLine(0, 5, 0, 0), true, RecordLine(0, 5, 2, 2), false, RecordLine(0, 0, 0, 1),
                                 nullptr, RecordBoundary(), {0, 2, 2}, {0, 0.6, 0.6}, {0, 0, 0}),
      new CMachFilletFeaturePart(RecordLine(5, 9, 0, 0), false, RecordLine(5, 9, 2, 2), true, nullptr,
                                 RecordLine(9, 9, 0, 2), {}, {5, 2, 2}, {5, 0.6, 0.6}, {5, 0, 0})};
  out.emplace_back(new CMachFilletFeature(0, &fillets, up, 1e-5));
  std::vector<CMachCornerFeaturePart*> chamfers = {new CMachChamferFeaturePart(
      RecordLine(0, 5, 0, 0), false, RecordLine(0, 5, 1, 1), true, nullptr, nullptr, RecordBoundary(), {0, 1, 1},
      {0, 0, 0})};
  out.emplace_back(new CMachChamferFeature(&chamfers, Vec3_t{0, 0.6, 0.8}, 2e-6));
  out.emplace_back(new CMachFilletFeature());
  out.emplace_back(new CMachChamferFeature());
  // An empty curve is written with flag 0 and comes back as none.
  std::vector<CMachCornerFeaturePart*> empty = {new CMachChamferFeaturePart(
      RecordLine(0, 1, 0, 0), false, nullptr, false, nullptr, nullptr, {}, {0, 0, 1}, {0, 0, 0})};
  Trace_t* vertexless = nullptr;
  TraceCreate(&vertexless);
  empty[0]->upperCurve = vertexless;
  out.emplace_back(new CMachChamferFeature(&empty, up, 1e-6));
  return out;
}

std::string CornerWritten(CMachFeature* f) {
  ErrorKind rc = ERR_FAILED;
  std::string bytes = featuretest::TypedBytes(f, &rc);
  EXPECT_EQ(rc, ERR_OK);
  return bytes;
}

TEST(CornerRecords, FilletsAndChamfersRoundTripAndEveryCutFails) {
  for (FeatureOwner& f : CornerRecordCases()) {
    SCOPED_TRACE(f->GetType());
    const std::string bytes = CornerWritten(f.get());
    FeatureOwner back;
    size_t used = 0;
    ASSERT_EQ(featuretest::ReadTypedBytes(bytes, &back, &used), ERR_OK);
    EXPECT_EQ(used, bytes.size());
    back->serialId = f->serialId;
    EXPECT_EQ(CornerWritten(back.get()), bytes);
    auto* corner = static_cast<CMachCornerFeature*>(back.get());
    auto* original = static_cast<CMachCornerFeature*>(f.get());
    ASSERT_EQ(corner->parts.size(), original->parts.size());
    EXPECT_EQ(corner->chainGap, original->chainGap);
    for (size_t i = 0; i < corner->parts.size(); ++i) {
      EXPECT_EQ(corner->parts[i]->boundaryParts.size(), original->parts[i]->boundaryParts.size());
      EXPECT_EQ(corner->parts[i]->upperSideFlag, original->parts[i]->upperSideFlag);
      EXPECT_EQ(corner->parts[i]->lowerSideFlag, original->parts[i]->lowerSideFlag);
      if (original->parts[i]->upperCurve != nullptr && RingCount(original->parts[i]->upperCurve) == 0) {
        EXPECT_EQ(corner->parts[i]->upperCurve, nullptr);
      }
    }
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      FeatureOwner part;
      EXPECT_EQ(featuretest::ReadTypedBytes(bytes.substr(0, cut), &part), ERR_READ) << cut;
      EXPECT_EQ(part, nullptr);
    }
  }
}

// The offset of the first part record (its kind word) in a typed corner
// record: type, class version, corner version and the base record, then
// the 8-byte count.
size_t FirstPartAt(CMachFeature* f) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  EXPECT_EQ(f->CMachFeature::Write(nullptr), ERR_OK);
  return 4 + 4 + 4 + archive.bytes().size() + 8;
}

std::string CornerWord(int32_t v) {
  std::string w;
  PutBytesI32(&w, v);
  return w;
}

TEST(CornerRecords, RefusedVersionsKindsTypesAndCounts) {
  auto cases = CornerRecordCases();
  CMachFeature* fillet = cases[0].get();
  const std::string bytes = CornerWritten(fillet);
  const size_t part = FirstPartAt(fillet);
  // The part count is 8 bytes wide: the kind word 1 follows it.
  ASSERT_EQ(bytes.substr(part - 8, 8), std::string("\x02\0\0\0\0\0\0\0", 8));
  ASSERT_EQ(bytes.substr(part, 4), CornerWord(1));
  struct Damage {
    const char* name;
    size_t at;
    std::string word;
    ErrorKind code = ERR_READ;
  };
  // Corner part record: kind word, fillet part version, corner part version,
  // upper curve flag and trace (int32 count 2, two vertices of 28 bytes),
  // lower, start (each flag and trace), end flag 0, the 4-byte count.
  const size_t curves = part + 12;
  const size_t trace = 4 + 2 * 28;
  const size_t count = curves + 3 * (4 + trace) + 4;
  const Damage damages[] = {
      {"class version 3", 4, CornerWord(3)},
      {"class version 0", 4, CornerWord(0)},
      {"corner version 2", 8, CornerWord(2)},
      {"kind word 2", part, CornerWord(2)},
      {"fillet part version 3", part + 4, CornerWord(3)},
      {"part version 0", part + 8, CornerWord(0)},
      {"part version 4", part + 8, CornerWord(4)},
      {"boundary type 0", count + 4, CornerWord(0)},
      {"boundary type 3", count + 4, CornerWord(3)},
      // The side flags (1, 0) that follow read as a mesh part of version 0.
      {"boundary count absurd", count, CornerWord(0x7fffffff), ERR_FAILED},
      {"boundary count negative", count, CornerWord(-1)},
      {"part count absurd", part - 8, std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8)},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::string damaged = bytes;
    damaged.replace(d.at, d.word.size(), d.word);
    FeatureOwner refused;
    EXPECT_EQ(featuretest::ReadTypedBytes(damaged, &refused), d.code);
    EXPECT_EQ(refused, nullptr);
  }
  // The boundary count sits where the test put it: type 1 (mesh) follows.
  EXPECT_EQ(bytes.substr(count, 8), CornerWord(2) + CornerWord(1));
}

TEST(CornerRecords, VersionOneFilletAndPartRecordsRead) {
  // A fillet of class version 1 writes no flag word and reads back as it was.
  auto cases = CornerRecordCases();
  auto* fillet = static_cast<CMachFilletFeature*>(cases[0].get());
  fillet->classVersion = 1;
  const std::string v1 = CornerWritten(fillet);
  fillet->classVersion = 2;
  const std::string v2 = CornerWritten(fillet);
  EXPECT_EQ(v1.size() + 4, v2.size());
  FeatureOwner back;
  ASSERT_EQ(featuretest::ReadTypedBytes(v1, &back), ERR_OK);
  EXPECT_EQ(back->classVersion, 1);
  EXPECT_EQ(static_cast<CMachFilletFeature*>(back.get())->filletFlag, 1);  // the constructor's
  back->serialId = fillet->serialId;
  EXPECT_EQ(CornerWritten(back.get()), v1);

  // A version-1 part: the lower curve and one boundary part, flags clear,
  // then the fillet's two discarded doubles.
  std::string part;
  PutBytesI32(&part, 1);  // fillet part version 1
  PutBytesI32(&part, 1);  // corner part version 1
  PutBytesI32(&part, 1);  // lower curve
  PutBytesI32(&part, 2);
  for (double x : {0.0, 4.0}) {
    PutBytesF64(&part, x);
    PutBytesF64(&part, 0);
    PutBytesF64(&part, 0);
    PutBytesI32(&part, 0);
  }
  PutBytesI32(&part, 2);  // a face part
  for (int32_t w : {1, 1, 3, 12}) PutBytesI32(&part, w);
  PutBytesF64(&part, 1.5);
  PutBytesF64(&part, 2.5);
  MemoryArchive archive(part);
  MemoryArchiveInstall installed(&archive);
  CMachFilletFeaturePart read;
  ASSERT_EQ(read.Read(nullptr), ERR_OK);
  EXPECT_EQ(archive.position(), part.size());
  ASSERT_NE(read.lowerCurve, nullptr);
  EXPECT_EQ(RingCount(read.lowerCurve), 2);
  EXPECT_EQ(read.upperCurve, nullptr);
  ASSERT_EQ(read.boundaryParts.size(), 1u);
  EXPECT_EQ(static_cast<CMachFeatureFaceBoundaryPart*>(read.boundaryParts[0])->faceIndex, 12);
  EXPECT_FALSE(read.upperSideFlag);
  EXPECT_EQ(read.arcEnd.x, 0.0);
}

TEST(CornerRecords, FilletLaidOutByTheScriptReadsAndWritesBack) {
  std::string bytes;
  FeatureOwner f;
  ASSERT_TRUE(featuretest::ReadScriptRecord("fillet_typed.bin", &bytes, &f));
  CMopMachFeature ref;
  ref.feature = f.get();
  CMachFilletFeature* fillet = ref.GetFilletFeature();
  ASSERT_NE(fillet, nullptr);
  EXPECT_EQ(ref.GetCornerFeature(), fillet);
  ASSERT_EQ(fillet->parts.size(), 2u);
  EXPECT_EQ(fillet->chainGap, 1e-6);
  EXPECT_EQ(fillet->filletFlag, 1);
  EXPECT_TRUE(fillet->parts[0]->upperSideFlag);
  EXPECT_TRUE(fillet->parts[1]->lowerSideFlag);
  EXPECT_EQ(fillet->parts[1]->boundaryParts.size(), 2u);
  EXPECT_EQ(fillet->GetMaxHeight(), 2.0);
  EXPECT_EQ(fillet->GetMaxWidth(), 2.0);
  double bottom = 0, top = 0;
  ASSERT_EQ(fillet->GetZRange(nullptr, &bottom, &top), ERR_OK);
  EXPECT_EQ(bottom, 0.0);
  EXPECT_EQ(top, 2.0);
  Trace_t* lower = nullptr;
  ASSERT_EQ(fillet->GetLowerCurve(nullptr, &lower), ERR_OK);
  EXPECT_EQ(RingCount(lower), 3);
  RingDestroy(&lower);
  EXPECT_EQ(CornerWritten(fillet), bytes);
}

TEST(CornerRecords, AccessorsAnswerForTheirOwnCodeOrClass) {
  for (int32_t code = 1; code <= 12; ++code) {
    FeatureOwner f(MachFeatureCreateByType(code));
    if (f == nullptr) continue;
    CMopMachFeature ref;
    ref.feature = f.get();
    EXPECT_EQ(ref.GetFilletFeature() != nullptr, code == MACHFEATURE_FILLET) << code;
    EXPECT_EQ(ref.GetChamferFeature() != nullptr, code == MACHFEATURE_CHAMFER) << code;
    EXPECT_EQ(ref.GetCornerFeature() != nullptr, code == MACHFEATURE_FILLET || code == MACHFEATURE_CHAMFER) << code;
    EXPECT_EQ(f->classVersion, MachFeatureTypeInfo(code)->recordVersion) << code;
    EXPECT_EQ(f->GetCategory(), MachFeatureTypeInfo(code)->category) << code;
  }
  FeatureOwner fillet(MachFeatureCreateByType(MACHFEATURE_FILLET));
  FeatureOwner chamfer(MachFeatureCreateByType(MACHFEATURE_CHAMFER));
  ASSERT_NE(fillet, nullptr);
  ASSERT_NE(chamfer, nullptr);
  CMopMachFeature empty;
  EXPECT_EQ(empty.GetCornerFeature(), nullptr);
  EXPECT_EQ(empty.GetFilletFeature(), nullptr);
  EXPECT_EQ(empty.GetChamferFeature(), nullptr);
}

}  // namespace
