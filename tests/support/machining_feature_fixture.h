// A small machining feature for tests of what refers to features: its type
// and depth are whatever the test gives it. Made with a type alone it keeps
// the base depth (from the base Z range). A test may hand it a body mesh (the
// feature owns it, through the base's bodyMesh cache) and display curves
// (copies are appended by BuildCurves, which can be made to fail).
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "base/error.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

class CTestFeature : public CMachFeature {
 public:
  CTestFeature(MachFeatureType type, double depth) : type_(type), depth_(depth) {}
  explicit CTestFeature(MachFeatureType type)
      : type_(type), depth_(std::numeric_limits<double>::quiet_NaN()) {}
  ~CTestFeature() override {
    for (Trace_t*& t : curveSources_) RingDestroy(&t);
  }

  MachFeatureType GetType() override { return type_; }
  double GetDepth() override { return std::isnan(depth_) ? CMachFeature::GetDepth() : depth_; }
  Mesh_t* GetBodyMesh(double) override { return bodyMesh; }
  ErrorKind BuildCurves(double) override {
    ++buildCurveCalls;
    for (const Trace_t* source : curveSources_) {
      Trace_t* copy = nullptr;
      ErrorKind rc = TraceCopy(source, &copy);
      if (rc == ERR_OK) rc = TraceListAppend(copy, &curves);
      if (rc != ERR_OK) return rc;
    }
    return buildCurvesResult;
  }

  // The body mesh the feature answers with (taken over).
  void SetBodyMesh(Mesh_t* mesh) {
    MeshFree(&bodyMesh);
    bodyMesh = mesh;
  }
  // The traces BuildCurves appends copies of (taken over).
  void AddCurveSource(Trace_t* trace) { curveSources_.push_back(trace); }

  int buildCurveCalls = 0;
  ErrorKind buildCurvesResult = ERR_OK;  // what BuildCurves reports after appending

 private:
  MachFeatureType type_;
  double depth_;
  std::vector<Trace_t*> curveSources_;
};
