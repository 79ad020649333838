// Machining features: named, identified pieces of part geometry that
// operations machine (slots, pockets, holes ...). CMachFeature holds what
// every feature has (identity, placements, sub-features, the persistent ids of
// the part entities it was made from, a body mesh and display curves as
// caches); CMachHoleFeature is the hole, a profile curve in the hole's own
// frame placed at one or more positions.
//
// The hole profile lies in the hole's local XZ plane: x is the distance from
// the axis, z the height along it, y 0; it runs from the top downwards and its
// depth is the height of its box. A placement's origin o and axis rows M map a
// local point q to the part as M^T (o + q).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/BSPersistentID.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "platform/platform.h"
#include "trace/trace.h"

constexpr int kMachFeatureNameCapacity = 259;

// The type codes of the feature classes.
enum MachFeatureType : int32_t {
  MACHFEATURE_PRISMATIC_SLOT = 1,
  MACHFEATURE_TSLOT = 2,
  MACHFEATURE_VSLOT = 3,
  MACHFEATURE_PRISMATIC_POCKET = 4,
  MACHFEATURE_BOSS = 5,
  MACHFEATURE_PLANAR_FACE = 6,
  MACHFEATURE_HOLE = 7,
  MACHFEATURE_3D_POCKET = 8,
  MACHFEATURE_FILLET = 9,
  MACHFEATURE_CHAMFER = 10,
  MACHFEATURE_STEPPED_POCKET = 11,
  MACHFEATURE_SILHOUETTE = 12,
};

class CMachFeature;

// Where a feature stands in the part: a frame and the feature that made it.
struct MachFeaturePlacement {
  CvFrame_t frame;
  CMachFeature* owner;  // not owned; unset when the record was made elsewhere
};

// What a feature returns when a class does not provide an operation.
constexpr ErrorKind kMachFeatureNotProvided = -100;

class CMachFeature {
 public:
  CMachFeature();
  virtual ~CMachFeature();
  CMachFeature(const CMachFeature&) = delete;
  CMachFeature& operator=(const CMachFeature&) = delete;

  // Top minus bottom of GetZRange without a frame; 0 when that fails.
  virtual double GetDepth();
  // The feature's extent along its axis; -100 in the base.
  virtual ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top);
  // The feature's axis; (0, 0, 1) in the base.
  virtual void GetAxis(Vec3_t* direction);
  virtual MachFeatureType GetType() = 0;

  // A new placement with the frame's axes and the given origin, owned by this
  // feature; a new serialId.
  ErrorKind AddPlacement(const CvFrame_t* frame, const Vec3_t* origin);
  // The first placement, null when there is none.
  MachFeaturePlacement* GetFirstPlacement() const;

  char16_t name[kMachFeatureNameCapacity];
  int32_t tag;
  int32_t serialId;  // change stamp: renewed with every change of the placements
  PlatformGuid_t guid;
  BsPersistentId_t sourceId;                 // kind -1: none
  std::vector<BsPersistentId_t*> sourceIds;  // owned
  Mesh_t* bodyMesh;                          // owned cache, may be null
  double bodyMeshTolerance;
  TraceListNode_t* curves;  // owned cache, may be empty
  double curveTolerance;
  std::vector<CMachFeature*> subFeatures;  // owned
  CMachFeature* parent;                    // not owned
  int32_t classVersion;                    // -1 in the base
  std::vector<MachFeaturePlacement*> placements;  // owned
};

// The no-radius values of CMachHoleFeature::GetRadiusAtDepth: where the
// smallest (largest) radius was asked and none was found.
constexpr double kMachHoleNoRadiusSmallest = 3.4e38;
constexpr double kMachHoleNoRadiusLargest = -3.4e38;

class CMachHoleFeature : public CMachFeature {
 public:
  CMachHoleFeature();
  // Takes the profile over, moves it by -origin and places the hole once with
  // the frame's axes at the origin.
  CMachHoleFeature(Trace_t* profile, const CvFrame_t* frame, const Vec3_t* origin);
  ~CMachHoleFeature() override;

  MachFeatureType GetType() override { return MACHFEATURE_HOLE; }
  // zmax - zmin of the profile's box; 0 without a profile.
  double GetDepth() override;
  // The profile's radius at height z (clamped into the profile's height
  // range): the smallest (largest = 0) or largest (largest = 1) distance of
  // the profile from the axis there; the no-radius value when none is found.
  double GetRadiusAtDepth(int32_t largest, double z);
  // True when the profile's first segment changes radius by more than the
  // tolerance.
  bool HasRadius(double tolerance);
  double GetTopRadius();
  double GetBottomRadius();

  Trace_t* profile;  // owned, may be null
  // The revolved wall mesh per placement; filled on request by the meshing
  // of holes, which is not built yet, so it stays empty here.
  std::map<const MachFeaturePlacement*, Mesh_t*> placementMeshes;
};
