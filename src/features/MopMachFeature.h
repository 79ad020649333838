// References from an operation to the machining features it machines. A
// reference names its feature by pointer (not owned; null after reading, until
// the owner links it again through the GUID) and by the feature's GUID, and
// carries the frame the strategies work on the feature in and an id of its
// own. A hole reference also keeps a copy of the hole's profile.
//
// Stored records (little-endian, through the archive stream wrappers):
//   reference:       int32 2, 16-byte GUID, int32 id
//   hole reference:  int32 1, the reference record, int32 has-profile,
//                    the profile as a trace record of version 8 when 1
//   version-1 body:  16-byte GUID, int32 id (no version word)
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/vec.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachBossFeature.h"
#include "features/MachChamferFeature.h"
#include "features/MachCornerFeature.h"
#include "features/MachFilletFeature.h"
#include "features/MachHoleFeature.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MachSilhouetteFeature.h"
#include "features/MachSteppedPocketFeature.h"
#include "features/MachTSlotFeature.h"
#include "features/MachVSlotFeature.h"
#include "features/MachiningFeature.h"
#include "platform/platform.h"
#include "trace/trace.h"

// Record versions of the references, and the trace version of the profile.
constexpr int32_t kMopMachFeatureVersion = 2;
constexpr int32_t kMopMachHoleFeatureVersion = 1;
constexpr double kMopMachHoleProfileTraceVersion = 8.0;

class CMopMachFeature {
 public:
  // No feature, identity frame, zero GUID, a new id.
  CMopMachFeature();
  CMopMachFeature(const PlatformGuid_t& guid, int32_t id);
  virtual ~CMopMachFeature() = default;
  CMopMachFeature(const CMopMachFeature&) = delete;
  CMopMachFeature& operator=(const CMopMachFeature&) = delete;

  virtual ErrorKind Write(FILE* stream);
  virtual ErrorKind Read(FILE* stream);
  // A new object of the same class with the same feature, GUID, frame and id;
  // null when memory runs out.
  virtual CMopMachFeature* Clone() const;
  // The version-1 body (GUID and id) into this reference.
  ErrorKind ReadV1(FILE* stream);

  // A new reference to the feature (a hole reference with a copy of the
  // profile for a hole), with the feature's GUID and a new id; null for a null
  // feature or when memory runs out.
  static CMopMachFeature* CreateForFeature(CMachFeature* feature);
  // The feature as a hole when its type is 7, else null.
  CMachHoleFeature* GetHoleFeature() const;
  // The feature as a prismatic pocket when its type is 4, else null.
  CMachPrismaticPocketFeature* GetPrismaticPocketFeature() const;
  // The feature as a stepped pocket when its type is 11, else null.
  CMachSteppedPocketFeature* GetSteppedPocketFeature() const;
  // The feature as a boss when its type is 5, else null.
  CMachBossFeature* GetBossFeature() const;
  // The feature as a 3D pocket when its type is 8, else null.
  CMach3DPocketFeature* Get3DPocketFeature() const;
  // The feature as a planar face when its type is 6, else null.
  CMachPlanarFaceFeature* GetPlanarFaceFeature() const;
  // The feature as a silhouette when its type is 12, else null.
  CMachSilhouetteFeature* GetSilhouetteFeature() const;
  // The feature as a prismatic slot when its type is 1, else null.
  CMachPrismaticSlotFeature* GetPrismaticSlotFeature() const;
  // The feature as a T-slot when its type is 2, else null.
  CMachTSlotFeature* GetTSlotFeature() const;
  // The feature as a V-slot when its type is 3, else null.
  CMachVSlotFeature* GetVSlotFeature() const;
  // The feature as a fillet when its type is 9, else null.
  CMachFilletFeature* GetFilletFeature() const;
  // The feature as a chamfer when its type is 10, else null.
  CMachChamferFeature* GetChamferFeature() const;
  // The feature as a corner (fillet or chamfer) by its class, else null.
  CMachCornerFeature* GetCornerFeature() const;

  CMachFeature* feature;  // not owned
  CvFrame_t frame;
  PlatformGuid_t featureGuid;
  int32_t id;
};

class CMopMachHoleFeature : public CMopMachFeature {
 public:
  CMopMachHoleFeature();
  // Takes the profile over.
  CMopMachHoleFeature(Trace_t* profile, const PlatformGuid_t& guid, int32_t id);
  // A reference to the hole with a copy of its profile (none when the copy
  // cannot be made: check profile against the hole's).
  explicit CMopMachHoleFeature(CMachHoleFeature* hole);
  ~CMopMachHoleFeature() override;

  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  CMopMachFeature* Clone() const override;

  Trace_t* holeProfile;  // owned, may be null
};
