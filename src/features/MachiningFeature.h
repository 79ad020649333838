// Machining features: named, identified pieces of part geometry that
// operations machine (slots, pockets, holes ...). CMachFeature holds what
// every feature has (identity, placements, sub-features, the persistent ids of
// the part entities it was made from, a body mesh and display curves as
// caches) and the archive record every feature record contains.
//
// Base record (little-endian, through the archive stream wrappers), version 3:
//   int32 version, name (259 UTF-16 units), int32 tag, int32 serialId,
//   16-byte GUID (uint32, two uint16, 8 bytes), int32 placement count and per
//   placement 12 doubles (origin, X, Y, Z axis), int32 has-source flag, the
//   source id (persistent-id record), int32 id count and the ids, int32
//   sub-feature count and each sub-feature as a typed record.
// Version 2 has no id list; version 1 ends after the placements with a count
// of obsolete entries (int32, int32, persistent id each) read and dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/BSPersistentID.h"
#include "base/box.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "platform/platform.h"
#include "trace/trace.h"

constexpr int kMachFeatureNameCapacity = 259;

// The type codes of the feature classes; 0 is no type.
enum MachFeatureType : int32_t {
  MACHFEATURE_NONE = 0,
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

// Base record versions: the one written, and the oldest read.
constexpr int32_t kMachFeatureRecordVersion = 3;
constexpr int32_t kMachFeatureOldestRecordVersion = 1;
// Typed records nest sub-feature records at most this deep when read. A tree
// deeper than this (the root one level) could be written but never read back,
// so AddSubFeature refuses to build one and MachFeatureWriteTyped to write one.
constexpr int32_t kMachFeatureMaxReadDepth = 64;
// Axes whose dot product is within this of 1 are the same direction.
constexpr double kMachFeatureAxisTolerance = 5e-7;

class CMachFeature;

// The levels of the feature's tree: 1 for a feature without sub-features, 1
// more than its deepest sub-feature's otherwise; 0 for null. The walk goes
// no deeper than `cap` levels: a tree at least that deep gives cap.
int32_t MachFeatureTreeLevels(const CMachFeature* feature, int32_t cap);

class CMachFeature {
 public:
  CMachFeature();
  virtual ~CMachFeature();
  CMachFeature(const CMachFeature&) = delete;
  CMachFeature& operator=(const CMachFeature&) = delete;

  // The base record (see the header comment). Read takes versions 1 to 3;
  // another version, a short read or a negative count is ERR_READ, and what
  // was read before the failure stays in the feature.
  virtual ErrorKind Write(FILE* stream);
  virtual ErrorKind Read(FILE* stream);
  // The box of GetBodyMesh at the tolerance, in the frame when one is given;
  // ERR_EMPTY without a body mesh.
  virtual ErrorKind GetBodyBox(double tolerance, const CvFrame_t* frame, Box_t* box);
  // Empties the sub-feature list; the features are not deleted and their
  // parent becomes null.
  virtual void ClearSubFeatures();
  virtual std::vector<CMachFeature*>& GetSubFeatures();
  // Appends every direct sub-feature in order, then those of each of them.
  virtual void CollectSubFeatures(std::vector<CMachFeature*>* list);
  // Top minus bottom of GetZRange without a frame; 0 when that fails.
  virtual double GetDepth();
  // The wall mesh (borrowed, cached by the class); none in the base.
  virtual Mesh_t* GetBodyMesh(double tolerance);
  // The display curves as polylines, built once at the tolerance of the first
  // request and kept whatever the tolerance; a failed build leaves the cache
  // empty (null), so the next request builds again.
  virtual TraceListNode_t* GetDisplayCurves(double tolerance);
  // The top face, and the closed body (top, walls, floor); -100 in the base.
  virtual ErrorKind BuildMesh(double tolerance, Mesh_t** mesh);
  virtual ErrorKind BuildClosedMesh(double tolerance, Mesh_t** mesh);
  // The feature's extent along its axis; -100 in the base.
  virtual ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top);
  // The feature's axis; (0, 0, 1) in the base.
  virtual void GetAxis(Vec3_t* direction);
  virtual MachFeatureType GetType() = 0;
  // The category of the class's type (the type table); 0 for a type without
  // a row.
  virtual int GetCategory();
  // Appends the display curves to `curves`; -100 in the base.
  virtual ErrorKind BuildCurves(double tolerance);

  // Sub-features. AddSubFeature refuses null, this feature, a feature that
  // has a parent, an ancestor of this feature and a feature whose tree would
  // make this feature's tree deeper than kMachFeatureMaxReadDepth levels; the
  // serial id stays.
  bool AddSubFeature(CMachFeature* feature);
  // AddSubFeature for each in order; true when every one was added.
  bool AddSubFeatures(const std::vector<CMachFeature*>& features);
  // Takes every entry equal to it out of the list (not deleted); its parent
  // becomes null.
  void RemoveSubFeature(CMachFeature* feature);

  // Placements. Every change of the list draws a new serialId. A record is
  // listed once at most: the operations below refuse a second entry.
  // A new placement with the frame's axes (identity without a frame) and the
  // given origin, owned by this feature.
  ErrorKind AddPlacement(const CvFrame_t* frame, const Vec3_t* origin);
  ErrorKind AddPlacementAt(const Vec3_t* origin);
  // The feature takes the record over; false for null or a record already
  // in the list.
  bool AppendPlacement(MachFeaturePlacement* placement);
  bool PrependPlacement(MachFeaturePlacement* placement);
  // False when either is null, `before` is not in the list or `placement` is.
  bool InsertPlacementBefore(MachFeaturePlacement* before, MachFeaturePlacement* placement);
  // Takes the record out without freeing it; true when found.
  bool RemovePlacement(MachFeaturePlacement* placement);
  // Takes the record out and frees it, and drops both caches; nothing when
  // the record is not in the list.
  void DeletePlacement(MachFeaturePlacement* placement);
  // Frees every placement; a new serialId always.
  void DeleteAllPlacements();
  // The first placement, null when there is none.
  MachFeaturePlacement* GetFirstPlacement() const;

  // True when the axis is the unit vector's direction (opposite is not).
  bool HasAxisDirection(const Vec3_t* direction);

  // Source ids. SetSourceId and SetSourceIds give this feature and every
  // collected sub-feature a copy.
  bool HasSourceId() const;
  ErrorKind SetSourceId(const BsPersistentId_t* id);
  ErrorKind SetSourceIds(const std::vector<BsPersistentId_t*>& ids);
  void ClearSourceIds();

  // The first triangle of the body mesh at the tolerance that the ray meets:
  // true and the point when one is hit; the distance (optional) is the hit's,
  // 0 when nothing is hit. Without a body mesh ERR_EMPTY is traced and the
  // result is false.
  bool RayHitsBody(const Vec3_t* origin, const Vec3_t* direction, double tolerance, Vec3_t* hit,
                   double* distance = nullptr);

  char16_t name[kMachFeatureNameCapacity];
  int32_t tag;
  int32_t serialId;  // change stamp: renewed with every change of the placements
  PlatformGuid_t guid;
  BsPersistentId_t sourceId;                 // kind -1: none; owns its blob
  std::vector<BsPersistentId_t*> sourceIds;  // owned
  Mesh_t* bodyMesh;                          // owned cache, may be null
  double bodyMeshTolerance;
  TraceListNode_t* curves;  // owned cache, may be empty
  double curveTolerance;
  std::vector<CMachFeature*> subFeatures;  // owned
  CMachFeature* parent;                    // not owned
  int32_t classVersion;                    // -1 in the base
  std::vector<MachFeaturePlacement*> placements;  // owned

 private:
  ErrorKind ReadBody(FILE* stream, int32_t version);
  bool TakePlacement(MachFeaturePlacement* placement, size_t at);
};
