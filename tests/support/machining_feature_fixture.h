// A small machining feature for tests of what refers to features: its type
// and depth are whatever the test gives it.
#pragma once

#include "features/MachiningFeature.h"

class CTestFeature : public CMachFeature {
 public:
  CTestFeature(MachFeatureType type, double depth) : type_(type), depth_(depth) {}
  MachFeatureType GetType() override { return type_; }
  double GetDepth() override { return depth_; }

 private:
  MachFeatureType type_;
  double depth_;
};
