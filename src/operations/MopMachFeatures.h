// The machining features an operation is tied to (features of Mop_t): two
// owned lists of feature references (the drivers use the first), a change
// stamp and two presence bytes that say which lists are stored.
//
// Stored record, version 3 (little-endian, through the archive stream
// wrappers): int32 3, int32 stamp, byte firstOn, the first list when firstOn
// is nonzero, byte secondOn, the second list when secondOn is nonzero. A list
// is an int32 count and per reference an int32 kind (7 a hole reference, -1
// any other) and the reference's record. Versions 1 (one list of version-1
// bodies) and 2 (both lists, presence derived) are read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "features/MachiningFeature.h"
#include "features/MopMachFeature.h"

constexpr int32_t kMopMachFeaturesVersion = 3;
// The kind word of a hole reference in a stored list; every other reference
// is stored with kMopMachFeatureKindPlain.
constexpr int32_t kMopMachFeatureKindHole = 7;
constexpr int32_t kMopMachFeatureKindPlain = -1;

class CMopMachFeatures {
 public:
  // Empty lists, a new stamp, both presence bytes 1.
  CMopMachFeatures();
  CMopMachFeatures(int32_t stamp, uint8_t firstOn, uint8_t secondOn);
  CMopMachFeatures(uint8_t firstOn, uint8_t secondOn);
  ~CMopMachFeatures();
  CMopMachFeatures(const CMopMachFeatures&) = delete;
  CMopMachFeatures& operator=(const CMopMachFeatures&) = delete;

  // A new container with clones of every reference; null when memory runs
  // out.
  CMopMachFeatures* Clone() const;

  // A new reference to the feature, added to list 0 or 1.
  void AddFeature(CMachFeature* feature, int32_t list);
  // The container takes the reference over; for a list other than 0 and 1 it
  // is destroyed.
  void AddReference(CMopMachFeature* reference, int32_t list);
  // Removes and destroys the references to the feature in the first list, or
  // else in the second; true when one was found.
  bool RemoveFeature(const CMachFeature* feature);
  void ClearFirst();
  void ClearSecond();
  // Empty a list without destroying its references (the caller owns them).
  void ReleaseFirst();
  void ReleaseSecond();
  void SetPlacement(const CvFrame_t& frame);
  uint8_t UpdatePresence();

  int32_t GetCount() const;
  int32_t GetCountSecond() const;
  bool IsEmpty() const;
  CMopMachFeature* GetSingleFeature() const;
  CMachHoleFeature* GetSingleHoleFeature() const;
  CMopMachFeature* FindFeature(const CMachFeature* feature) const;
  void GetAxis(Vec3_t* axis) const;
  double GetMinDepth() const;
  bool HaveSameDepth(double tolerance) const;
  bool HasMixedTypes() const;
  // One new container per type (ascending) when the first list mixes types;
  // the caller owns them.
  void SplitByType(std::vector<CMopMachFeatures*>* out) const;

  std::vector<CMopMachFeature*> firstList;   // owned
  std::vector<CMopMachFeature*> secondList;  // owned
  int32_t stamp;
  uint8_t firstOn;
  uint8_t secondOn;
};

// 1 when the container holds a reference.
int32_t MopHasFeatures(const CMopMachFeatures* container);
bool MopFeatureListHasType(const std::vector<CMopMachFeature*>& list, int32_t type);
std::vector<CMachFeature*>* MopFeatureListCollectByType(const std::vector<CMopMachFeature*>& list,
                                                        std::vector<CMachFeature*>* out, int32_t type);

ErrorKind MopMachFeaturesWrite(const CMopMachFeatures* container, FILE* stream);
// Read references are appended to the container's lists; a failure leaves
// those read so far.
ErrorKind MopMachFeaturesRead(CMopMachFeatures* container, FILE* stream);
