/*
 * Links an operation to the feature it machines, through a borrowed pointer for use in memory and
 * a GUID for storage. A reference starts from a live feature through CreateForFeature, as a
 * duplicate through Clone, or from a stream through Read. Only the GUID and id go into the base
 * record, so the pointer and frame are not restored by reading. The hole variant wraps that base
 * record in its own and adds a profile it owns, which is why it has its own destructor, Clone,
 * Write and Read. The typed getters check the feature's type code before they cast.
 */
#include "features/MopMachFeature.h"

#include <cstring>
#include <new>

#include "base/mopid.h"
#include "base/record.h"
#include "base/stream.h"
#include "features/internal/FeatureGuidRecord.h"
#include "trace/TraceArchive.h"

namespace {

constexpr const char* kSrc = "src/MopMachFeature";

// Zeroing the whole frame clears the origin too; entries 0, 4 and 8 are the diagonal of the 3x3
// axes.
void IdentityFrame(CvFrame_t* frame) {
  std::memset(frame, 0, sizeof(*frame));
  frame->axes.m[0] = frame->axes.m[4] = frame->axes.m[8] = 1.0;
}

// The stored reference to a feature: its GUID field by field, then the id.
struct FeatureRef {
  PlatformGuid_t guid;
  int32_t id;
};
using G = PlatformGuid_t;
// The order of the entries is the order in the stream, so moving one changes the stored format. A
// new field also needs the count in kRefDesc raised.
constexpr RecordField_t kRefFields[] = {
    RecordNested("guid", offsetof(FeatureRef, guid), sizeof(G), &feature_records::kGuidDesc),
    RECORD_I32(FeatureRef, id),
};
constexpr RecordDesc_t kRefDesc = {"feature reference", kRefFields, 2, sizeof(FeatureRef)};
static_assert(RecordDescValid(kRefDesc));
// The reference has one layout; the record's own version number stands ahead of it.
constexpr double kRefLayout = 0.0;

}  // namespace

CMopMachFeature::CMopMachFeature() : feature(nullptr), frame{}, featureGuid{}, id(MopNextId()) {
  IdentityFrame(&frame);
}

// Takes the id as given and draws none from MopNextId, which lets Clone keep the original's id.
CMopMachFeature::CMopMachFeature(const PlatformGuid_t& guid, int32_t idIn)
    : feature(nullptr), frame{}, featureGuid(guid), id(idIn) {
  IdentityFrame(&frame);
}

ErrorKind CMopMachFeature::Write(FILE* stream) {
  // A null stream is accepted as long as a stream override is set.
  if (stream == nullptr && StreamGetOverride() == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMopMachFeatureVersion)) return ErrorFail(ERR_WRITE, kSrc);
  const FeatureRef ref{featureGuid, id};
  const ErrorKind rc = RecordWrite(&kRefDesc, kRefLayout, stream, &ref);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Only version 2 is accepted. After its version word the body has the same layout as a version-1
// body, so ReadV1 does the rest; whatever error that returns is reported as ERR_READ.
ErrorKind CMopMachFeature::Read(FILE* stream) {
  if (stream == nullptr && StreamGetOverride() == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version) || version != kMopMachFeatureVersion) return ErrorFail(ERR_READ, kSrc);
  return ReadV1(stream) == ERR_OK ? ERR_OK : ErrorFail(ERR_READ, kSrc);
}

ErrorKind CMopMachFeature::ReadV1(FILE* stream) {
  if (stream == nullptr && StreamGetOverride() == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Reading into a local keeps the GUID and id unchanged when the record is cut short.
  FeatureRef ref{};
  if (RecordRead(&kRefDesc, kRefLayout, RECORD_FORM_WIDE, stream, &ref) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
  featureGuid = ref.guid;
  id = ref.id;
  return ERR_OK;
}

// The copy borrows the same feature and has the same id, so an id does not tell a clone from its
// original.
CMopMachFeature* CMopMachFeature::Clone() const {
  auto* copy = new (std::nothrow) CMopMachFeature(featureGuid, id);
  if (copy == nullptr) {
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  copy->feature = feature;
  copy->frame = frame;
  return copy;
}

CMopMachFeature* CMopMachFeature::CreateForFeature(CMachFeature* feature) {
  if (feature == nullptr) return nullptr;
  CMopMachFeature* ref = nullptr;
  // The hole class must be chosen here, because only its constructor copies the profile. Both
  // branches reach the default base constructor, which gives the new id and the identity frame.
  if (feature->GetType() == MACHFEATURE_HOLE) {
    ref = new (std::nothrow) CMopMachHoleFeature(static_cast<CMachHoleFeature*>(feature));
  } else {
    ref = new (std::nothrow) CMopMachFeature();
    if (ref != nullptr) {
      ref->feature = feature;
      ref->featureGuid = feature->guid;
    }
  }
  if (ref == nullptr) ErrorFail(ERR_NO_MEMORY, kSrc);
  return ref;
}

// The static_cast has no check of its own: it relies on each class returning its own type code
// from GetType. A feature of type 7 passes here and gives null from the other getters that compare
// a type code.
CMachHoleFeature* CMopMachFeature::GetHoleFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_HOLE) return nullptr;
  return static_cast<CMachHoleFeature*>(feature);
}

CMachPrismaticPocketFeature* CMopMachFeature::GetPrismaticPocketFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_PRISMATIC_POCKET) return nullptr;
  return static_cast<CMachPrismaticPocketFeature*>(feature);
}

CMachSteppedPocketFeature* CMopMachFeature::GetSteppedPocketFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_STEPPED_POCKET) return nullptr;
  return static_cast<CMachSteppedPocketFeature*>(feature);
}

CMachBossFeature* CMopMachFeature::GetBossFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_BOSS) return nullptr;
  return static_cast<CMachBossFeature*>(feature);
}

CMach3DPocketFeature* CMopMachFeature::Get3DPocketFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_3D_POCKET) return nullptr;
  return static_cast<CMach3DPocketFeature*>(feature);
}

CMachPlanarFaceFeature* CMopMachFeature::GetPlanarFaceFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_PLANAR_FACE) return nullptr;
  return static_cast<CMachPlanarFaceFeature*>(feature);
}

CMachSilhouetteFeature* CMopMachFeature::GetSilhouetteFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_SILHOUETTE) return nullptr;
  return static_cast<CMachSilhouetteFeature*>(feature);
}

CMachPrismaticSlotFeature* CMopMachFeature::GetPrismaticSlotFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_PRISMATIC_SLOT) return nullptr;
  return static_cast<CMachPrismaticSlotFeature*>(feature);
}

CMachTSlotFeature* CMopMachFeature::GetTSlotFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_TSLOT) return nullptr;
  return static_cast<CMachTSlotFeature*>(feature);
}

CMachVSlotFeature* CMopMachFeature::GetVSlotFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_VSLOT) return nullptr;
  return static_cast<CMachVSlotFeature*>(feature);
}

CMachFilletFeature* CMopMachFeature::GetFilletFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_FILLET) return nullptr;
  return static_cast<CMachFilletFeature*>(feature);
}

CMachChamferFeature* CMopMachFeature::GetChamferFeature() const {
  if (feature == nullptr || feature->GetType() != MACHFEATURE_CHAMFER) return nullptr;
  return static_cast<CMachChamferFeature*>(feature);
}

// Fillets (9) and chamfers (10) share this base class, so no single type code fits and the cast
// goes by class. A null feature gives null.
CMachCornerFeature* CMopMachFeature::GetCornerFeature() const { return dynamic_cast<CMachCornerFeature*>(feature); }

CMopMachHoleFeature::CMopMachHoleFeature() : holeProfile(nullptr) {}

CMopMachHoleFeature::CMopMachHoleFeature(Trace_t* profile, const PlatformGuid_t& guid, int32_t idIn)
    : CMopMachFeature(guid, idIn), holeProfile(profile) {}

// A failed profile copy is reported but does not stop construction: the reference keeps its
// feature and GUID, with a null holeProfile.
CMopMachHoleFeature::CMopMachHoleFeature(CMachHoleFeature* hole) : holeProfile(nullptr) {
  feature = hole;
  if (hole == nullptr) return;
  featureGuid = hole->guid;
  if (hole->profile != nullptr) {
    const ErrorKind rc = TraceCopy(hole->profile, &holeProfile);
    if (rc != ERR_OK) ErrorFail(rc, kSrc);
  }
}

// The base destructor is virtual, so deleting through a CMopMachFeature pointer also frees the
// profile.
CMopMachHoleFeature::~CMopMachHoleFeature() {
  if (holeProfile != nullptr) RingDestroy(&holeProfile);
}

// Two version words stand in a row, the hole's and then the base record's. Without a profile the
// record is 1, 2, GUID, id, 0: 4 + 4 + 16 + 4 + 4 = 32 bytes.
ErrorKind CMopMachHoleFeature::Write(FILE* stream) {
  if (stream == nullptr && StreamGetOverride() == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kMopMachHoleFeatureVersion)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = CMopMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A profile ring without elements is stored as no profile, so it comes back as null rather than
  // as an empty ring.
  const int32_t hasProfile = holeProfile != nullptr && RingCount(holeProfile) > 0 ? 1 : 0;
  if (!StreamPutI32(stream, hasProfile)) return ErrorFail(ERR_WRITE, kSrc);
  if (hasProfile != 0) {
    rc = TraceArchiveWrite(kMopMachHoleProfileTraceVersion, stream, holeProfile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMopMachHoleFeature::Read(FILE* stream) {
  if (stream == nullptr && StreamGetOverride() == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version) || version != kMopMachHoleFeatureVersion) return ErrorFail(ERR_READ, kSrc);
  ErrorKind rc = CMopMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t hasProfile = 0;
  if (!StreamGetI32(stream, &hasProfile)) return ErrorFail(ERR_READ, kSrc);
  if (hasProfile != 0) {
    Trace_t* profile = nullptr;
    rc = TraceArchiveRead(kMopMachHoleProfileTraceVersion, stream, &profile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The old profile is freed only once the new one has been read, so a failed profile read
    // leaves it in place. The GUID and id have been replaced by then.
    if (holeProfile != nullptr) RingDestroy(&holeProfile);
    holeProfile = profile;
  }
  return ERR_OK;
}

CMopMachFeature* CMopMachHoleFeature::Clone() const {
  Trace_t* profile = nullptr;
  // The profile is copied before the object is made, so a failed copy leaves nothing to undo.
  // Sharing the pointer instead would make both destructors free the same ring.
  if (holeProfile != nullptr && TraceCopy(holeProfile, &profile) != ERR_OK) {
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  auto* copy = new (std::nothrow) CMopMachHoleFeature(profile, featureGuid, id);
  if (copy == nullptr) {
    // The constructor never ran, so nothing has taken over the copied profile and it must be freed
    // here.
    if (profile != nullptr) RingDestroy(&profile);
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return nullptr;
  }
  copy->feature = feature;
  copy->frame = frame;
  return copy;
}
