// The stepped pocket: prismatic pockets nested in each other. Its sub-feature
// tree holds the steps (pockets, type 4); a step's deeper steps are its own
// sub-features; any other feature in the tree is an attached feature (a hole
// at the bottom of a step). The walk takes the sub-features in a queue:
// a step's sub-features join the back, an attached feature is not entered,
// so steps are met breadth first.
//
// Record: int32 class version 1, then the complex feature's record.
#pragma once

#include <vector>

#include "features/MachComplexFeature.h"
#include "features/MachPrismaticPocketFeature.h"

class CMachSteppedPocketFeature : public CMachComplexFeature {
 public:
  CMachSteppedPocketFeature();
  // The first step; taken out of its former parent first.
  explicit CMachSteppedPocketFeature(CMachFeature* firstStep);

  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  // Detaches every attached feature from its parent (not deleted); the steps
  // stay.
  void ClearSubFeatures() override;
  // The attached features, rebuilt by the walk on every call.
  std::vector<CMachFeature*>& GetSubFeatures() override;
  // Each attached feature, then what it collects itself, in walk order.
  void CollectSubFeatures(std::vector<CMachFeature*>* list) override;
  // The first step's axis; (0, 0, 1) without steps.
  void GetAxis(Vec3_t* direction) override;
  MachFeatureType GetType() override { return MACHFEATURE_STEPPED_POCKET; }
  // The display curves of every step.
  ErrorKind BuildCurves(double tolerance) override;
  // The floors and walls of every step (without tops), each step's floor
  // open where its direct pocket sub-features go deeper, merged into one
  // mesh; built once and kept whatever the tolerance. Null on failure.
  Mesh_t* GetBodyMesh(double tolerance) override;
  // Every step (type 4) of the tree, in walk order.
  void GetComponents(std::vector<CMachFeature*>* list) override;

  // The island levels of every step, highest first, one per 1e-6.
  std::vector<double> GetStepLevels(const CvFrame_t* frame);
  // The tops of the steps below the first level of steps, highest first, one
  // per 1e-6.
  std::vector<double> GetNestedTopLevels(const CvFrame_t* frame);
  // The traces of every step whose range holds the height (1e-6 kept at
  // either end), marked. ERR_BAD_ARG for a null out; ERR_FAILED for a step
  // that is not a prismatic pocket.
  ErrorKind GetRegionsAtLevel(const CvFrame_t* frame, double height, TraceListNode_t** out);
  // The first step has an open side.
  bool HasOpenSide();

  std::vector<CMachFeature*> attachedFeatures;  // not owned: a view

 private:
  // The steps and the attached features in walk order.
  void Walk(std::vector<CMachFeature*>* steps, std::vector<CMachFeature*>* attached);
};
