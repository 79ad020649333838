/*
 * Keeps what machining features have in common: the archive record, the tree of sub-features, the
 * list of placements, the source ids and the cached mesh and display curves. The feature owns all
 * of these and its destructor frees them. Reading builds the tree and the placement list through
 * the same AddSubFeature and AppendPlacement that other callers use, so loaded data meets the same
 * checks. A change to the placement list draws a new serialId. The geometry methods here are
 * defaults that report nothing provided, and the box, depth, axis and ray queries work through
 * whatever a derived class overrides.
 */
#include "features/MachiningFeature.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/mopid.h"
#include "base/record.h"
#include "base/stream.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/internal/FeatureGuidRecord.h"
#include "mesh/MeshMeasure.h"
#include "mesh/MeshSection.h"
#include "trace/traceClipRegion.h"

namespace {

constexpr const char* kSrc = "src/MachiningFeature";

// The fixed head of the base record, the same in every version.
struct FeatureHead {
  char16_t name[kMachFeatureNameCapacity];
  int32_t tag;
  int32_t serialId;
  PlatformGuid_t guid;
};
// The rows set the order in the record, so moving one changes the format. The count 4 in the
// description below goes with them.
constexpr RecordField_t kHeadFields[] = {
    RECORD_TEXT16(FeatureHead, name, kMachFeatureNameCapacity),
    RECORD_I32(FeatureHead, tag),
    RECORD_I32(FeatureHead, serialId),
    RecordNested("guid", offsetof(FeatureHead, guid), sizeof(PlatformGuid_t), &feature_records::kGuidDesc),
};
constexpr RecordDesc_t kHeadDesc = {"machining feature", kHeadFields, 4, sizeof(FeatureHead)};
static_assert(RecordDescValid(kHeadDesc));

// A placement's frame: origin, then the X, Y and Z axes.
constexpr RecordField_t kFrameFields[] = {
    RECORD_F64(CvFrame_t, origin),
    RecordF64("axes", offsetof(CvFrame_t, axes), sizeof(Mat3_t), 9),
};
constexpr RecordDesc_t kFrameDesc = {"MachFeaturePlacement", kFrameFields, 2, sizeof(CvFrame_t)};
static_assert(RecordDescValid(kFrameDesc));

// The two integers ahead of the persistent id of an obsolete version-1 entry.
struct ObsoleteEntry {
  int32_t first;
  int32_t second;
};
constexpr RecordField_t kObsoleteFields[] = {
    RECORD_I32(ObsoleteEntry, first),
    RECORD_I32(ObsoleteEntry, second),
};
constexpr RecordDesc_t kObsoleteDesc = {"obsolete feature entry", kObsoleteFields, 2, sizeof(ObsoleteEntry)};
static_assert(RecordDescValid(kObsoleteDesc));

// The head and the frames have one layout; the record's version word stands
// ahead of them.
constexpr double kLayout = 0.0;

// A null stream is acceptable while a stream override is set, so null alone is not an error.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

void IdentityAxes(Mat3_t* axes) {
  std::memset(axes, 0, sizeof(*axes));
  axes->m[0] = axes->m[4] = axes->m[8] = 1.0;
}

// A count read from the stream: ERR_READ when short or negative.
ErrorKind ReadCount(FILE* stream, int32_t* count) {
  // A negative count must be refused here: the loops that use it would simply not run, and the
  // damage would pass unnoticed.
  if (!StreamGetI32(stream, count) || *count < 0) return ERR_READ;
  return ERR_OK;
}

// Kind -1 is the mark for no source that HasSourceId looks for. It is set after the clear so that
// the clear cannot overwrite it.
void NoSource(BsPersistentId_t* id) {
  BsPersistentIdClear(id);
  id->kind = -1;
}

}  // namespace

CMachFeature::CMachFeature()
    : name{},
      tag(0),
      serialId(MopNextId()),
      guid{},
      sourceId{},
      bodyMesh(nullptr),
      bodyMeshTolerance(0.0),
      curves(nullptr),
      curveTolerance(0.0),
      parent(nullptr),
      classVersion(-1) {
  PlatformNewGuid(&guid);
  // The zeroed id has kind 0, which HasSourceId would take for a real source.
  sourceId.kind = -1;
}

// Deletes the whole subtree, since each sub-feature deletes its own in turn. It does not take this
// feature out of its parent's list: call RemoveSubFeature before deleting a sub-feature on its
// own, or the parent would delete it again.
CMachFeature::~CMachFeature() {
  MeshFree(&bodyMesh);
  TraceFreeList(&curves);
  for (CMachFeature* sub : subFeatures) delete sub;
  subFeatures.clear();
  BsPersistentIdClear(&sourceId);
  // Destroy gets the loop's copy of the pointer, so the vector keeps stale entries until the
  // clear.
  for (BsPersistentId_t* id : sourceIds) BsPersistentIdDestroy(&id);
  sourceIds.clear();
  for (MachFeaturePlacement* p : placements) delete p;
  placements.clear();
  serialId = MopNextId();
}

// ---- Archive record -----------------------------------------------------------

ErrorKind CMachFeature::Write(FILE* stream) {
  // The order below is the format: version word, head, placement frames, source flag and id,
  // further source ids, then the sub-features, with a count ahead of each list. ReadBody must take
  // the parts in the same order. An error part way leaves an incomplete record in the stream.
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  FeatureHead head{};
  // The name up to its terminator (the last unit always is one), zeros after.
  for (int i = 0; i < kMachFeatureNameCapacity - 1 && name[i] != 0; ++i) head.name[i] = name[i];
  head.tag = tag;
  head.serialId = serialId;
  head.guid = guid;
  if (!StreamPutI32(stream, kMachFeatureRecordVersion)) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = RecordWrite(&kHeadDesc, kLayout, stream, &head);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  if (!StreamPutI32(stream, static_cast<int32_t>(placements.size()))) return ErrorFail(ERR_WRITE, kSrc);
  // Only the frame is stored; the reader sets the owner to the feature it is filling.
  for (const MachFeaturePlacement* p : placements) {
    rc = RecordWrite(&kFrameDesc, kLayout, stream, &p->frame);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  if (!StreamPutI32(stream, HasSourceId() ? 1 : 0)) return ErrorFail(ERR_WRITE, kSrc);
  rc = BsPersistentIdWrite(stream, &sourceId);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!StreamPutI32(stream, static_cast<int32_t>(sourceIds.size()))) return ErrorFail(ERR_WRITE, kSrc);
  for (const BsPersistentId_t* id : sourceIds) {
    rc = BsPersistentIdWrite(stream, id);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  if (!StreamPutI32(stream, static_cast<int32_t>(subFeatures.size()))) return ErrorFail(ERR_WRITE, kSrc);
  for (CMachFeature* sub : subFeatures) {
    // The typed writer is used so that MachFeatureReadTyped can create the sub-feature again when
    // reading. Its sub-features follow from its own record, so the tree is written depth first.
    rc = MachFeatureWriteTyped(stream, sub);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMachFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  // Nothing after the version word of an unknown record can be skipped.
  if (version < kMachFeatureOldestRecordVersion || version > kMachFeatureRecordVersion) {
    return ErrorFail(ERR_READ, kSrc);
  }
  const ErrorKind rc = ReadBody(stream, version);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Version 1 ends after its obsolete entries, version 3 has the list of further source ids, and any
// other accepted version goes from the source id straight to the sub-features. Placements and
// sub-features are added to those already present, so the feature should be a new one. An error
// keeps what was read up to then.
ErrorKind CMachFeature::ReadBody(FILE* stream, int32_t version) {
  FeatureHead head{};
  ErrorKind rc = RecordRead(&kHeadDesc, kLayout, RECORD_FORM_WIDE, stream, &head);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The reader ends the text inside the field and zeroes what follows it.
  std::memcpy(name, head.name, sizeof(name));
  name[kMachFeatureNameCapacity - 1] = 0;
  tag = head.tag;
  serialId = head.serialId;
  guid = head.guid;

  int32_t count = 0;
  if (ReadCount(stream, &count) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    CvFrame_t frame{};
    rc = RecordRead(&kFrameDesc, kLayout, RECORD_FORM_WIDE, stream, &frame);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    auto* placement = new (std::nothrow) MachFeaturePlacement{frame, this};
    if (placement == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    // The list owns the placement only once this succeeds; until then it must be deleted here.
    if (!AppendPlacement(placement)) {
      delete placement;
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
  }

  if (version == 1) {
    // Obsolete entries: read and dropped; no source ids, no sub-features.
    if (ReadCount(stream, &count) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
    for (int32_t i = 0; i < count; ++i) {
      ObsoleteEntry entry{};
      rc = RecordRead(&kObsoleteDesc, kLayout, RECORD_FORM_WIDE, stream, &entry);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // Even a dropped id has to be read in full, to bring the stream to the next entry. It is
      // cleared before the result is tested, so a failed read does not leak what it had allocated.
      BsPersistentId_t dropped{};
      rc = BsPersistentIdRead(stream, &dropped);
      BsPersistentIdClear(&dropped);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }

  int32_t hasSource = 0;  // read and not used: the id's kind says it
  if (!StreamGetI32(stream, &hasSource)) return ErrorFail(ERR_READ, kSrc);
  BsPersistentIdClear(&sourceId);
  rc = BsPersistentIdRead(stream, &sourceId);
  if (rc != ERR_OK) {
    // A half-read id must not pass for a source: it goes back to kind -1.
    NoSource(&sourceId);
    return ErrorFail(rc, kSrc);
  }

  if (version == 3) {
    ClearSourceIds();
    if (ReadCount(stream, &count) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
    for (int32_t i = 0; i < count; ++i) {
      // The entry starts as zeros, so that Destroy after a failed read does not meet stray
      // pointers.
      auto* id = static_cast<BsPersistentId_t*>(std::calloc(1, sizeof(BsPersistentId_t)));
      if (id == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      rc = BsPersistentIdRead(stream, id);
      if (rc != ERR_OK) {
        BsPersistentIdDestroy(&id);
        return ErrorFail(rc, kSrc);
      }
      sourceIds.push_back(id);
    }
  }

  if (ReadCount(stream, &count) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    CMachFeature* sub = nullptr;
    rc = MachFeatureReadTyped(stream, &sub);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Refused when the tree would go deeper than the read limit. The sub-feature then still
    // belongs to this method, which deletes it.
    if (!AddSubFeature(sub)) {
      delete sub;
      return ErrorFail(ERR_FAILED, kSrc);
    }
  }
  return ERR_OK;
}

// ---- Geometry and caches --------------------------------------------------------

ErrorKind CMachFeature::GetBodyBox(double tolerance, const CvFrame_t* frame, Box_t* box) {
  if (box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Mesh_t* mesh = GetBodyMesh(tolerance);
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = MeshBoundingBox(frame, mesh, box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A range from -7 to 5 gives 12. A feature without a range gives 0, which the caller cannot tell
// from a flat one.
double CMachFeature::GetDepth() {
  double bottom = 0.0;
  double top = 0.0;
  if (GetZRange(nullptr, &bottom, &top) != ERR_OK) return 0.0;
  return top - bottom;
}

Mesh_t* CMachFeature::GetBodyMesh(double) { return nullptr; }

// Built on the first request and kept: later calls get the same list whatever tolerance they pass,
// and curveTolerance records the one it was built with. The list stays owned by the feature.
// BuildCurves fills the member itself, and the result is then turned into polylines in place.
TraceListNode_t* CMachFeature::GetDisplayCurves(double tolerance) {
  if (curves != nullptr) return curves;
  curveTolerance = tolerance;
  ErrorKind rc = BuildCurves(tolerance);
  if (rc == ERR_OK) rc = TraceListToPolylineInPlace(curveTolerance, &curves);
  if (rc != ERR_OK) {
    // Nothing half built is kept: the next request builds again.
    TraceFreeList(&curves);
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  return curves;
}

ErrorKind CMachFeature::BuildMesh(double, Mesh_t**) { return kMachFeatureNotProvided; }

ErrorKind CMachFeature::BuildClosedMesh(double, Mesh_t**) { return kMachFeatureNotProvided; }

ErrorKind CMachFeature::GetZRange(const CvFrame_t*, double*, double*) { return kMachFeatureNotProvided; }

void CMachFeature::GetAxis(Vec3_t* direction) {
  if (direction != nullptr) *direction = Vec3_t{0.0, 0.0, 1.0};
}

// Taken from the type table, with 0 for a type that has no row. A derived class can answer
// directly instead, as the slots do.
int CMachFeature::GetCategory() {
  const MachFeatureTypeRow* row = MachFeatureTypeInfo(GetType());
  return row != nullptr ? row->category : 0;
}

ErrorKind CMachFeature::BuildCurves(double) { return kMachFeatureNotProvided; }

bool CMachFeature::HasAxisDirection(const Vec3_t* direction) {
  if (direction == nullptr) return false;
  Vec3_t axis{0.0, 0.0, 1.0};
  GetAxis(&axis);
  // Both vectors must have unit length. The value compared is 1 minus the cosine of the angle:
  // 0.01 radians counts as about 0.00005, and the opposite direction as 2. An unscaled (0, 0, 2)
  // against the axis (0, 0, 1) gives 1 although it is parallel.
  const double dot = axis.x * direction->x + axis.y * direction->y + axis.z * direction->z;
  return std::fabs(1.0 - dot) <= kMachFeatureAxisTolerance;
}

bool CMachFeature::RayHitsBody(const Vec3_t* origin, const Vec3_t* direction, double tolerance, Vec3_t* hit,
                               double* distance) {
  // Set ahead of every exit, so it is 0 whenever the result is false. The hit point, in contrast,
  // is written only on a hit.
  if (distance != nullptr) *distance = 0.0;
  const Mesh_t* mesh = GetBodyMesh(tolerance);
  if (mesh == nullptr) {
    ErrorFail(ERR_EMPTY, kSrc);
    return false;
  }
  Vec3_t point{};
  MeshTriangle_t* triangle = nullptr;
  double d = 0.0;
  const ErrorKind rc = MeshRayFirstHit(mesh, origin, direction, &point, &triangle, &d);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return false;
  }
  // A miss is no error: the search succeeds without a triangle.
  if (triangle == nullptr) return false;
  if (hit != nullptr) *hit = point;
  if (distance != nullptr) *distance = d;
  return true;
}

// ---- Sub-features ---------------------------------------------------------------

void CMachFeature::ClearSubFeatures() {
  for (CMachFeature* sub : subFeatures) {
    if (sub->parent == this) sub->parent = nullptr;
  }
  subFeatures.clear();
}

std::vector<CMachFeature*>& CMachFeature::GetSubFeatures() { return subFeatures; }

// Appends to the list without clearing it: first the direct sub-features, then the subtree of
// each. If B and C are here, D is below B, F below D and E below C, the order is B, C, D, F, E,
// which is not strictly level by level.
void CMachFeature::CollectSubFeatures(std::vector<CMachFeature*>* list) {
  if (list == nullptr) return;
  list->insert(list->end(), subFeatures.begin(), subFeatures.end());
  for (CMachFeature* sub : subFeatures) sub->CollectSubFeatures(list);
}

// Counts the levels of the tree, 1 for a feature without sub-features, and stops at cap. A chain
// of five with cap 3 gives 3, so a result equal to cap means that many or more. The cap also
// bounds the recursion.
int32_t MachFeatureTreeLevels(const CMachFeature* feature, int32_t cap) {
  if (feature == nullptr || cap <= 0) return 0;
  int32_t below = 0;
  for (const CMachFeature* sub : feature->subFeatures) {
    below = std::max(below, MachFeatureTreeLevels(sub, cap - 1));
    if (below >= cap - 1) break;
  }
  return below + 1;
}

// On success this feature owns the sub-feature. After false nothing has changed and it stays with
// the caller. One that still has a parent is refused, as two owners would both delete it.
bool CMachFeature::AddSubFeature(CMachFeature* feature) {
  if (feature == nullptr || feature->parent != nullptr) return false;
  // Neither this feature nor one above it: a feature in its own subtree
  // would be deleted twice and walked for ever.
  int32_t levelsDown = 0;  // from the root to this feature, both counted
  for (const CMachFeature* up = this; up != nullptr; up = up->parent) {
    if (up == feature) return false;
    ++levelsDown;
  }
  // A tree the reader would refuse is never built: the job would save and
  // never open again.
  const int32_t room = kMachFeatureMaxReadDepth - levelsDown;
  // Asking for one level more than there is room is enough to see that the subtree is too deep.
  // With a limit of 4 and this feature on level 3, room is 1: a single feature fits, while one
  // with a sub-feature counts 2 and is refused.
  if (room <= 0 || MachFeatureTreeLevels(feature, room + 1) > room) return false;
  subFeatures.push_back(feature);
  feature->parent = this;
  return true;
}

bool CMachFeature::AddSubFeatures(const std::vector<CMachFeature*>& features) {
  bool all = true;
  // The call stands before the && so that it is made for every feature, even after one was
  // refused.
  for (CMachFeature* feature : features) all = AddSubFeature(feature) && all;
  return all;
}

// Hands the feature back to the caller undeleted. One that is not in the list keeps its parent
// link.
void CMachFeature::RemoveSubFeature(CMachFeature* feature) {
  if (feature == nullptr) return;
  const auto end = std::remove(subFeatures.begin(), subFeatures.end(), feature);
  if (end == subFeatures.end()) return;
  subFeatures.erase(end, subFeatures.end());
  feature->parent = nullptr;
}

// ---- Placements ------------------------------------------------------------------

ErrorKind CMachFeature::AddPlacement(const CvFrame_t* frame, const Vec3_t* origin) {
  if (origin == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* placement = new (std::nothrow) MachFeaturePlacement{};
  if (placement == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (frame != nullptr) {
    placement->frame.axes = frame->axes;
  } else {
    IdentityAxes(&placement->frame.axes);
  }
  placement->frame.origin = *origin;
  placement->owner = this;
  if (!TakePlacement(placement, placements.size())) {
    delete placement;
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMachFeature::AddPlacementAt(const Vec3_t* origin) {
  const ErrorKind rc = AddPlacement(nullptr, origin);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The one way into the list for all the methods that add. On true the list owns the placement, on
// false the caller still does. The index must lie between 0 and the current size, and the owner
// field is left as given.
bool CMachFeature::TakePlacement(MachFeaturePlacement* placement, size_t at) {
  if (placement == nullptr) return false;
  // Listed twice, a record would be freed twice.
  if (std::find(placements.begin(), placements.end(), placement) != placements.end()) return false;
  placements.insert(placements.begin() + static_cast<std::ptrdiff_t>(at), placement);
  serialId = MopNextId();
  return true;
}

bool CMachFeature::AppendPlacement(MachFeaturePlacement* placement) {
  return TakePlacement(placement, placements.size());
}

bool CMachFeature::PrependPlacement(MachFeaturePlacement* placement) { return TakePlacement(placement, 0); }

// Inserting C before B in A, B uses index 1 and gives A, C, B. A placement that is already listed
// is refused and not moved: remove it first.
bool CMachFeature::InsertPlacementBefore(MachFeaturePlacement* before, MachFeaturePlacement* placement) {
  if (before == nullptr) return false;
  const auto it = std::find(placements.begin(), placements.end(), before);
  if (it == placements.end()) return false;
  return TakePlacement(placement, static_cast<size_t>(it - placements.begin()));
}

// Ownership goes back to the caller, who can insert the placement again elsewhere or delete it.
bool CMachFeature::RemovePlacement(MachFeaturePlacement* placement) {
  if (placement == nullptr) return false;
  // Listed once at most (TakePlacement refuses a second entry): the scan
  // ends where it is found. A list reordered record by record so costs half
  // the compares of a scan to the end.
  const auto at = std::find(placements.begin(), placements.end(), placement);
  if (at == placements.end()) return false;
  placements.erase(at);
  serialId = MopNextId();
  return true;
}

void CMachFeature::DeletePlacement(MachFeaturePlacement* placement) {
  // A placement that is not in this list is not deleted either, as it may belong to another
  // feature.
  if (!RemovePlacement(placement)) return;
  delete placement;
  MeshFree(&bodyMesh);
  // With the caches gone, the next request for curves builds them from the remaining placements.
  TraceFreeList(&curves);
}

void CMachFeature::DeleteAllPlacements() {
  for (MachFeaturePlacement* p : placements) delete p;
  placements.clear();
  serialId = MopNextId();
}

MachFeaturePlacement* CMachFeature::GetFirstPlacement() const {
  return placements.empty() ? nullptr : placements.front();
}

// ---- Source ids --------------------------------------------------------------------

bool CMachFeature::HasSourceId() const { return sourceId.kind != -1; }

// Gives this feature and all that CollectSubFeatures reports a copy of their own. An error part
// way leaves the features before it already changed.
ErrorKind CMachFeature::SetSourceId(const BsPersistentId_t* id) {
  if (id == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<CMachFeature*> all{this};
  CollectSubFeatures(&all);
  for (CMachFeature* f : all) {
    // The id passed in may be the one stored in a feature of this tree. Copying it onto itself
    // would free the blob being copied.
    if (&f->sourceId == id) continue;
    // The copy frees the blob of the id it replaces, whatever its kind.
    const ErrorKind rc = BsPersistentIdCopy(id, &f->sourceId);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Replaces the list here and in every collected sub-feature, each with its own clones, as each
// feature destroys its own ids. An error while cloning for this feature changes nothing, while a
// later one leaves part of the tree updated.
ErrorKind CMachFeature::SetSourceIds(const std::vector<BsPersistentId_t*>& ids) {
  // The entries may be this feature's own: clone them before clearing.
  std::vector<BsPersistentId_t*> copies;
  ErrorKind rc = ERR_OK;
  for (const BsPersistentId_t* id : ids) {
    BsPersistentId_t* copy = nullptr;
    rc = BsPersistentIdClone(id, &copy);
    if (rc != ERR_OK) break;
    if (copy != nullptr) copies.push_back(copy);
  }
  if (rc != ERR_OK) {
    for (BsPersistentId_t* copy : copies) BsPersistentIdDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  // From here on ids is not read again: it may be the very vector that this empties. The loop
  // below copies from the new sourceIds.
  ClearSourceIds();
  sourceIds = std::move(copies);
  std::vector<CMachFeature*> below;
  CollectSubFeatures(&below);
  for (CMachFeature* f : below) {
    f->ClearSourceIds();
    for (const BsPersistentId_t* id : sourceIds) {
      BsPersistentId_t* copy = nullptr;
      rc = BsPersistentIdClone(id, &copy);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      f->sourceIds.push_back(copy);
    }
  }
  return ERR_OK;
}

void CMachFeature::ClearSourceIds() {
  for (BsPersistentId_t* id : sourceIds) BsPersistentIdDestroy(&id);
  sourceIds.clear();
}
