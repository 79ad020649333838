// Slot records: every kind written and read back byte for byte (with and
// without curve, boundary and sub-features), cut at every byte, refused class
// and slot record versions, the version-1 slot record whose boundary is a
// bare trace, records laid out by tests/data/features/make_records.py, and
// the typed accessors of operation references.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/ring.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MachSlotFeature.h"
#include "features/MachTSlotFeature.h"
#include "features/MachVSlotFeature.h"
#include "features/MachiningFeature.h"
#include "features/MopMachFeature.h"
#include "tests/support/feature_record_bytes.h"
#include "tests/support/memory_archive.h"
#include "tests/support/slot_shapes.h"
#include "trace/trace.h"

namespace {

using featuretest::FeatureOwner;
using slottest::SlotBoundaryOf;
using slottest::SlotLine;
using slottest::SlotObround;
using slottest::SlotRectangle;

// Unit length, since 0.36 + 0.64 = 1, and perpendicular to the slots along X used below. Y and Z
// differ, so a record that swapped the two components would not go unnoticed as it might with a
// plain Z axis.
constexpr Vec3_t kRecordAxis{0, 0.6, 0.8};

// Starting from ERR_FAILED makes a result that was never set count as a failure. The check is an
// EXPECT because ASSERT cannot be used in a function that returns a value, so the bytes come back
// even after a failed write.
std::string SlotWritten(CMachFeature* f) {
  ErrorKind rc = ERR_FAILED;
  std::string bytes = featuretest::TypedBytes(f, &rc);
  EXPECT_EQ(rc, ERR_OK);
  return bytes;
}

// The serial ids of the feature and its tree set to one value: reading draws
// new ones where placements are read.
void SlotSameSerials(CMachFeature* f) {
  // The value itself does not matter, only that both sides of a comparison get the same one. It
  // has to be set before the original is written and again on the feature read back, or the byte
  // comparison would fail on the ids alone.
  f->serialId = 9;
  for (CMachFeature* s : f->subFeatures) SlotSameSerials(s);
}

std::vector<FeatureOwner> SlotRecordCases() {
  std::vector<FeatureOwner> out;
  const Vec3_t a{1, 2, 3}, b{11, 2, 3};
  out.emplace_back(new CMachVSlotFeature(kRecordAxis, SlotLine(a, b), SlotBoundaryOf(SlotRectangle(a, b, 2, kRecordAxis)),
                                         4, 2, true, false));
  out.emplace_back(new CMachTSlotFeature(kRecordAxis, SlotLine(a, b), SlotBoundaryOf(SlotObround(a, b, 2, kRecordAxis)),
                                         4, 2, 8, 1.5, false, true));
  out.emplace_back(new CMachPrismaticSlotFeature(kRecordAxis, SlotLine(a, b), nullptr, 4, 2, 0.25, true, true));
  // Default-constructed slots cover the records with neither curve nor boundary; the slot above
  // has a curve but no boundary.
  out.emplace_back(new CMachVSlotFeature());
  out.emplace_back(new CMachTSlotFeature());
  out.emplace_back(new CMachPrismaticSlotFeature());
  // A slot with a placement and a sub-feature tree of slots.
  auto* tree = new CMachPrismaticSlotFeature(kRecordAxis, SlotLine(a, b),
                                             SlotBoundaryOf(SlotObround(a, b, 2, kRecordAxis)), 4, 2, -1, true, false);
  const Vec3_t origin{5, 5, 5};
  tree->AddPlacementAt(&origin);
  // The child has a child of its own, so the record nests two levels deep and reading has to
  // recurse rather than handle direct children only.
  auto* child = new CMachTSlotFeature(kRecordAxis, SlotLine(a, b), nullptr, 4, 2, 8, 1, true, true);
  child->AddSubFeature(new CMachVSlotFeature());
  tree->AddSubFeature(child);
  // The tree is handed to its owner only once it is complete; the owner then holds the root, and
  // the nested slots are reached through it.
  out.emplace_back(tree);
  return out;
}

TEST(SlotRecords, EveryKindRoundTripsAndEveryCutFails) {
  for (FeatureOwner& f : SlotRecordCases()) {
    SCOPED_TRACE(f->GetType());
    SlotSameSerials(f.get());
    const std::string bytes = SlotWritten(f.get());
    FeatureOwner back;
    size_t used = 0;
    ASSERT_EQ(featuretest::ReadTypedBytes(bytes, &back, &used), ERR_OK);
    // The reader must stop exactly at the end. Stopping short would leave bytes that a following
    // record in the same stream would trip over.
    EXPECT_EQ(used, bytes.size());
    // This is an ASSERT because the cast to a slot below is unchecked and relies on the type being
    // right.
    ASSERT_EQ(back->GetType(), f->GetType());
    SlotSameSerials(back.get());
    EXPECT_EQ(SlotWritten(back.get()), bytes);
    auto* slot = static_cast<CMachSlotFeature*>(back.get());
    auto* original = static_cast<CMachSlotFeature*>(f.get());
    // Equal bytes alone would also result if a field were dropped by both the writer and the
    // reader, so the values are compared with the original as well.
    EXPECT_EQ(slot->width, original->width);
    EXPECT_EQ(slot->startFlag, original->startFlag);
    EXPECT_EQ(slot->endFlag, original->endFlag);
    EXPECT_EQ(slot->boundary != nullptr, original->boundary != nullptr);
    EXPECT_EQ(slot->subFeatures.size(), original->subFeatures.size());
    // Parent pointers are links in memory that the byte comparison says nothing about; reading has
    // to set them again for the new tree.
    for (CMachFeature* sub : slot->subFeatures) EXPECT_EQ(sub->parent, slot);
    // Runs over each proper prefix, from no bytes at all to one byte short. The full length is
    // left out because it has already been read successfully above.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      FeatureOwner part;
      EXPECT_NE(featuretest::ReadTypedBytes(bytes.substr(0, cut), &part), ERR_OK) << cut;
      // A failed read must leave the owner empty, not holding a half-filled feature.
      EXPECT_EQ(part, nullptr);
    }
  }
}

// Yields the four bytes that the replacements below put over an existing word, so a patched record
// keeps its length and differs in that word only.
std::string SlotWord(int32_t value) {
  std::string w;
  PutBytesI32(&w, value);
  return w;
}

TEST(SlotRecords, ClassAndSlotRecordVersionsOutsideTheirRangeAreRefused) {
  // The feature pointer is borrowed: v, t and p below own the slots and must outlive the table.
  struct VersionCase {
    CMachFeature* feature;
    std::vector<int32_t> refused;
    std::vector<int32_t> read;
  };
  FeatureOwner v(new CMachVSlotFeature(kRecordAxis, SlotLine({0, 0, 0}, {5, 0, 0}), nullptr, 1, 1, true, true));
  FeatureOwner t(new CMachTSlotFeature(kRecordAxis, SlotLine({0, 0, 0}, {5, 0, 0}), nullptr, 1, 1, 2, 1, true, true));
  FeatureOwner p(new CMachPrismaticSlotFeature(kRecordAxis, SlotLine({0, 0, 0}, {5, 0, 0}), nullptr, 1, 1, 0, true,
                                               true));
  const VersionCase cases[] = {
      {v.get(), {0, 2, 3}, {1}},
      {t.get(), {0, 2, 3}, {1}},
      {p.get(), {0, 3}, {1, 2}},
  };
  for (const VersionCase& c : cases) {
    const std::string bytes = SlotWritten(c.feature);
    for (int32_t version : c.refused) {
      std::string other = bytes;
      // The class version is the second word, bytes 4 to 7. The word before it stays as written,
      // so the reader still picks the same class.
      other.replace(4, 4, SlotWord(version));
      FeatureOwner refused;
      size_t at = 0;
      EXPECT_EQ(featuretest::ReadTypedBytes(other, &refused, &at), ERR_FAILED) << version;
      EXPECT_EQ(refused, nullptr);
      // Two words of four bytes have been consumed, 4 + 4 = 8, which shows that the refusal comes
      // straight after the class version and before the slot's data.
      EXPECT_EQ(at, 8u) << version;
    }
    for (int32_t version : c.read) {
      std::string other = bytes;
      other.replace(4, 4, SlotWord(version));
      FeatureOwner read;
      ASSERT_EQ(featuretest::ReadTypedBytes(other, &read), ERR_OK) << version;
      // The feature keeps the version found in the record instead of being raised to the current
      // one.
      EXPECT_EQ(read->classVersion, version);
    }
    // Slot record versions 0 and 3 are refused after the class version.
    for (int32_t slotVersion : {0, 3}) {
      std::string other = bytes;
      other.replace(8, 4, SlotWord(slotVersion));
      FeatureOwner refused;
      size_t at = 0;
      EXPECT_EQ(featuretest::ReadTypedBytes(other, &refused, &at), ERR_FAILED) << slotVersion;
      // The class version is valid here, so reading gets one word further than in the loop above:
      // 4 + 4 + 4 = 12.
      EXPECT_EQ(at, 12u);
    }
  }
}

TEST(SlotRecords, RecordsLaidOutByTheScriptRead) {
  {
    std::string bytes;
    FeatureOwner f;
    ASSERT_TRUE(featuretest::ReadScriptRecord("tslot_typed.bin", &bytes, &f));
    CMopMachFeature ref;
    ref.feature = f.get();
    // A non-null answer also proves the type code, so the fields below can be read through the
    // typed pointer.
    CMachTSlotFeature* t = ref.GetTSlotFeature();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 4.0);
    EXPECT_EQ(t->depth, 2.0);
    EXPECT_EQ(t->footHeight, 1.0);
    EXPECT_EQ(t->footWidth, 8.0);
    EXPECT_FALSE(t->startFlag);
    EXPECT_TRUE(t->endFlag);
    // The id comes from the record itself, which is why the byte comparison at the end of this
    // block needs no SlotSameSerials.
    EXPECT_EQ(t->serialId, 46);
    ASSERT_NE(t->boundary, nullptr);
    ASSERT_EQ(t->boundary->parts.size(), 1u);
    EXPECT_EQ(t->boundary->parts[0]->kind, 1);
    EXPECT_EQ(t->boundary->tolerance, 1e-6);
    Trace_t* section = nullptr;
    ASSERT_EQ(t->GetSideCurves(&section), ERR_OK);
    // A T outline has eight corners: two at the top, two where the neck meets the foot and four
    // around the foot. The trace belongs to the caller, who destroys it.
    EXPECT_EQ(RingCount(section), 8);
    RingDestroy(&section);
    // The writer lays it out the same way, byte for byte.
    EXPECT_EQ(SlotWritten(t), bytes);
  }
  {
    std::string bytes;
    FeatureOwner f;
    ASSERT_TRUE(featuretest::ReadScriptRecord("pslot_v1_typed.bin", &bytes, &f));
    CMopMachFeature ref;
    ref.feature = f.get();
    CMachPrismaticSlotFeature* p = ref.GetPrismaticSlotFeature();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->classVersion, 1);
    EXPECT_EQ(p->slotRecordVersion, 1);
    EXPECT_EQ(p->extraValue, 0.75);
    // The bare trace became a boundary of one part of kind 2.
    ASSERT_NE(p->boundary, nullptr);
    EXPECT_EQ(p->boundary->tolerance, 9.999999999999999e-6);
    // The three checks together pin the constant to the last digit: it equals the literal and
    // stays below 1e-5, so rounding it to 1e-5 would fail.
    EXPECT_EQ(p->boundary->tolerance, kMachSlotV1BoundaryTolerance);
    EXPECT_LT(p->boundary->tolerance, 1e-5);
    EXPECT_EQ(p->boundary->depth, 0.0);
    ASSERT_EQ(p->boundary->parts.size(), 1u);
    EXPECT_EQ(p->boundary->parts[0]->kind, 2);
    EXPECT_EQ(RingCount(p->boundary->parts[0]->trace), 5);
    // Written back in the current slot record, it reads the same.
    const std::string again = SlotWritten(p);
    FeatureOwner back;
    ASSERT_EQ(featuretest::ReadTypedBytes(again, &back), ERR_OK);
    auto* q = static_cast<CMachPrismaticSlotFeature*>(back.get());
    // Not stored by chance in the old layout only: the value has to survive the change from
    // version 1 to the current slot record.
    EXPECT_EQ(q->extraValue, 0.75);
    EXPECT_EQ(q->boundary->tolerance, kMachSlotV1BoundaryTolerance);
  }
}

TEST(SlotRecords, TypedAccessorsAnswerForTheirOwnCodeOnly) {
  for (int32_t code = 1; code <= 12; ++code) {
    FeatureOwner f(MachFeatureCreateByType(code));
    // Codes up to MACHFEATURE_VSLOT must all give a feature. Higher codes may give none and are
    // then skipped, before anything is looked up for them.
    if (code <= MACHFEATURE_VSLOT) {
      ASSERT_NE(f, nullptr) << code;
    }
    if (f == nullptr) continue;
    CMopMachFeature ref;
    ref.feature = f.get();
    // Each check compares two truth values, so it fails both when an accessor misses its own code
    // and when it answers for a foreign one.
    EXPECT_EQ(ref.GetPrismaticSlotFeature() != nullptr, code == MACHFEATURE_PRISMATIC_SLOT) << code;
    EXPECT_EQ(ref.GetTSlotFeature() != nullptr, code == MACHFEATURE_TSLOT) << code;
    EXPECT_EQ(ref.GetVSlotFeature() != nullptr, code == MACHFEATURE_VSLOT) << code;
    EXPECT_EQ(f->classVersion, MachFeatureTypeInfo(code)->recordVersion) << code;
    EXPECT_EQ(f->GetCategory(), MachFeatureTypeInfo(code)->category) << code;
  }
  // With no feature set, the accessors answer null instead of reading a type through a null
  // pointer.
  CMopMachFeature empty;
  EXPECT_EQ(empty.GetPrismaticSlotFeature(), nullptr);
  EXPECT_EQ(empty.GetTSlotFeature(), nullptr);
  EXPECT_EQ(empty.GetVSlotFeature(), nullptr);
}

}  // namespace
