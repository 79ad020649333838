// The ModuleWorks back end of the cut-simulation session (kind
// CUTSIM_MODULEWORKS): CModWorksSimObject wraps the simulator object the
// session's creator supplies (simulation/SimulatorInterface.h) and hands it
// the stock and the design part as float meshes, the milling tool as a kit
// cutter (simulation/MwConvert.h), moves as (position, orientation) pairs,
// and exports, state files, precision and colours.
//
// Ownership: the simulator stays the caller's and must outlive the wrapper;
// the session owns the wrapper (CutSimFree deletes it). The stock, target
// and tool the wrapper hands over are shared with the simulator (mwRef).
//
// Failures: every exception of the simulator is caught and reported
// (ReportError: traced, its text dropped); the method then gives its normal
// result, except Move (-1), GetBox (-1), ExportStl (ERR_WRITE), SaveState
// (ERR_WRITE) and LoadState (ERR_READ), whose callers must not take a
// failed transfer for a done one. -9 (ERR_EMPTY) where there is no simulator,
// and from GetBox when the simulator holds no stock. No exception leaves the
// wrapper.
//
// Precision: quality 1..10 (clamped) lowers the simulator's tolerance x (an
// inch stock's divided by 25 first) to x - (precision - 1) x / 18, so 1
// keeps it and 10 halves it; destruction puts the tolerance found at
// creation back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>

#include "base/box.h"
#include "base/error.h"
#include "simulation/MwConvert.h"
#include "simulation/MwKit.h"
#include "simulation/SimulatorInterface.h"

struct Geom_t;
struct SimMotion_t;
struct Stock_t;
struct Tool_t;

// ---- Orientation quaternions (floats, w first) --------------------------------

struct MwQuat {
  float w, x, y, z;
};
// Half an angle in degrees, in radians, as the kit's constant has it.
constexpr float kMwHalfDegree = 0.008726646f;

MwQuat QuatIdentity();
// The Hamilton product a b, normalised.
MwQuat QuatMultiply(const MwQuat& a, const MwQuat& b);
// The turn by degrees about the axis; (1, 0, 0, 0) or (0, 1, 0, 0) for an
// axis shorter than 1e-5, by the cosine's size.
MwQuat QuatFromAxisAngle(float degrees, const float axis[3]);
// The orientation that tilts +Z into the unit axis v, then spins by degrees
// about it; a -Z axis gives (0, 1, 0, 0).
MwQuat QuatFromAxis(const float v[3], float spinDegrees);
// The move record of a tip point and a tool axis: throws mwcadcamException
// (2189) for an axis of exactly zero, else the axis normalised and turned
// into its orientation.
CSimulatorMove MwMoveRecord(const float point[3], const float axis[3]);

// Small helpers of the kit's points and boxes.
struct MwPoint {
  float x, y, z;
  int32_t tag;
};
void PointSet(float x, float y, float z, int32_t tag, MwPoint* out);
void PointCopy(const MwPoint* from, MwPoint* to);
// The distances from the box's first corner to (x1, 0, 0), (0, y1, 0) and
// (0, 0, z1): the largest and the smallest into the outs, the last returned.
double CornerDistances(const double box[6], double* largest, double* smallest);

// ---- The wrapper ------------------------------------------------------------------

class CModWorksSimObject {
 public:
  // mode: the session's axis mode (0 3-axis, 1 multi-axis); metric: the
  // stock's unit mode (1 metric, 0 inch); precision: the quality.
  CModWorksSimObject(CSimulatorInterface* simulator, int32_t mode, Geom_t* partGeometry, Stock_t* stock,
                     int32_t metric, int32_t precision);
  ~CModWorksSimObject();
  CModWorksSimObject(const CModWorksSimObject&) = delete;
  CModWorksSimObject& operator=(const CModWorksSimObject&) = delete;

  ErrorKind Clear();
  ErrorKind SetMode(int32_t mode);
  void ApplyMode();
  void ApplyPrecision();
  ErrorKind SetStock(Stock_t* stock);
  ErrorKind SetTarget(Geom_t* partGeometry);
  void ClearTarget();
  void DropStock();
  ErrorKind ResetStock(Stock_t* stock);
  ErrorKind SetTool(const Tool_t* tool);
  void DeleteTool();
  ErrorKind ToolChange(SimMotion_t* motion);
  ErrorKind Move(SimMotion_t* motion);
  ErrorKind ExportStl(double tolerance, const char16_t* path);
  ErrorKind GetBox(double box[6]);
  ErrorKind LoadState(const char16_t* path);
  ErrorKind SaveState(const char16_t* path);
  ErrorKind ReadArchive(FILE* file);
  ErrorKind WriteArchive(FILE* file);
  // transparency 0..100.
  ErrorKind SetColours(int32_t transparency, const SimRgb& stockColour, const SimRgb& toolColour);
  ErrorKind SetCompare(int32_t on, int32_t a, int32_t b);
  int32_t QueryValue(int32_t a, int32_t b, int32_t c, int32_t d);
  const void* TargetQuery(int32_t a, int32_t b);
  const void* Query(int32_t a, int32_t b);
  void Forward65(int32_t a, int32_t b, int32_t c);
  void Forward189(int32_t a, int32_t b, int32_t c);
  void ReportError(const misc::mwException& error);

  int32_t Mode() const { return mode_; }
  int32_t Precision() const { return precision_; }
  float BaseTolerance() const { return baseTolerance_; }
  const double* StockBox() const { return stockBox_; }
  bool HasTarget() const { return !target_.IsNull(); }
  bool HasTool() const { return !tool_.IsNull(); }

 private:
  // The tolerance for the precision from the simulator's x.
  float ReducedTolerance(float x) const;
  // Reports an exception other than the kit's (memory).
  void ReportOther();
  // Runs one call of the simulator: a kit error or any other exception is
  // reported and false returned, so nothing is thrown past the wrapper.
  template <typename Call>
  bool Guarded(Call&& call) {
    try {
      call();
      return true;
    } catch (const misc::mwException& e) {
      ReportError(e);
    } catch (const std::exception&) {
      ReportOther();
    }
    return false;
  }

  int32_t metric_;
  CSimulatorInterface* simulator_;  // the caller's
  int32_t mode_;
  int32_t precision_;
  mwRef<cadcam::mwTMesh<float>> target_;
  mwRef<cadcam::mwTool> tool_;
  float baseTolerance_ = 0;
  double stockBox_[6] = {0, 0, 0, 0, 0, 0};
  MwMeshLists_t lists_;
};

// The wrapper's Clear for a caller that holds a pointer; 0.
ErrorKind CModWorksSimObjectClear(CModWorksSimObject* object);
