// Selection rule 8: the machining features that are selected, as items keyed
// by (featureType, featureOption), each with an optional boundary trace.
// Settings record (from version 2): int32 format (written 2), int32 count,
// then per item one int32 type (format 1) or an item record (format 2):
// int32 item version (written 2), type, option, and from item version 2 a
// boundary flag and the boundary as a trace record of version 8.
#pragma once

#include <vector>

#include "operations/SelectionRules.h"
#include "trace/trace.h"

constexpr int32_t kSelectionFeatureDefaultType = 6;
constexpr int32_t kSelectionFeatureDefaultOption = 3;
constexpr int32_t kSelectionFeaturesFormat = 2;
constexpr int32_t kSelectionFeatureItemVersion = 2;
constexpr double kSelectionFeatureTraceVersion = 8.0;

class SelectionFeatureItem {
 public:
  SelectionFeatureItem() = default;
  // Keeps a copy of the boundary.
  SelectionFeatureItem(int32_t type, int32_t option, const Trace_t* boundary);
  SelectionFeatureItem(const SelectionFeatureItem& other);
  SelectionFeatureItem& operator=(const SelectionFeatureItem& other);
  ~SelectionFeatureItem();

  // Same key, whatever the boundaries.
  bool operator==(const SelectionFeatureItem& other) const {
    return featureType == other.featureType && featureOption == other.featureOption;
  }

  ErrorKind Write(FILE* file) const;
  // An item record of version 1 or 2; -1 for another version.
  ErrorKind Read(FILE* file);
  ErrorKind ReadKey(FILE* file);
  ErrorKind ReadV2(FILE* file);

  int32_t featureType = kSelectionFeatureDefaultType;
  int32_t featureOption = kSelectionFeatureDefaultOption;
  Trace_t* boundary = nullptr;  // owned, may be null
};

class CSelectionFeaturesRule : public CSelectionRuleBase {
 public:
  SelectionRuleType GetType() const override { return SELECTION_RULE_FEATURES; }
  ErrorKind Write(FILE* file) const override;
  ErrorKind Read(int32_t version, FILE* file) override;
  ErrorKind CopyFrom(const CSelectionRuleBase* source) override;

  // 1 after appending a copy; 0 when an item with the key is present.
  int32_t AddFeature(const SelectionFeatureItem& item);
  void RemoveFeature(const SelectionFeatureItem& item);
  void ClearFeatures() { features_.clear(); }
  const std::vector<SelectionFeatureItem>& GetFeatures() const { return features_; }

 private:
  bool HasKey(const SelectionFeatureItem& item) const;

  std::vector<SelectionFeatureItem> features_;
};
