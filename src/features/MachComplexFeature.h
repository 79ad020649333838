// Features made of component features. The complex feature answers its Z
// range from its components; its one class is the stepped pocket.
#pragma once

#include <vector>

#include "features/MachiningFeature.h"

class CMachComplexFeature : public CMachFeature {
 public:
  CMachComplexFeature() = default;

  // The class word (1), then the base record; ERR_FAILED for another word.
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  void CollectSubFeatures(std::vector<CMachFeature*>* list) override = 0;
  // The union of the components' ranges; (+DBL_MAX, -DBL_MAX) without
  // components; a failing component stops with its code.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  int GetCategory() override { return 1; }
  // The component features, in the class's order.
  virtual void GetComponents(std::vector<CMachFeature*>* list) = 0;
};
