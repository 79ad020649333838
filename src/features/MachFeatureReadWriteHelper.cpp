/*
 * Maps feature type codes to classes and moves features to and from an archive as a type code
 * followed by the feature's own record. One constant table, looked up by position, serves both the
 * factory and the typed reader. The typed calls can nest when a record holds further typed
 * records, and per-thread counters hold that nesting to the same limit in both directions.
 */
#include "features/MachFeatureReadWriteHelper.h"

#include <new>

#include "base/stream.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachBossFeature.h"
#include "features/MachChamferFeature.h"
#include "features/MachFilletFeature.h"
#include "features/MachHoleFeature.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachPrismaticSlotFeature.h"
#include "features/MachSilhouetteFeature.h"
#include "features/MachSteppedPocketFeature.h"
#include "features/MachTSlotFeature.h"
#include "features/MachVSlotFeature.h"

namespace {

constexpr const char* kSrc = "src/MachFeatureReadWriteHelper";

// Gives the classes plain functions of one signature, so the table can hold them as pointers;
// nothrow turns exhausted memory into null, which callers must check.
template <class T>
CMachFeature* Create() {
  return new (std::nothrow) T();
}

// Code, class, category, record version, default constructor.
constexpr MachFeatureTypeRow kTypes[] = {
    {MACHFEATURE_PRISMATIC_SLOT, "CMachPrismaticSlotFeature", 2, 2, &Create<CMachPrismaticSlotFeature>},
    {MACHFEATURE_TSLOT, "CMachTSlotFeature", 1, 1, &Create<CMachTSlotFeature>},
    {MACHFEATURE_VSLOT, "CMachVSlotFeature", 1, 1, &Create<CMachVSlotFeature>},
    {MACHFEATURE_PRISMATIC_POCKET, "CMachPrismaticPocketFeature", 2, 2, &Create<CMachPrismaticPocketFeature>},
    {MACHFEATURE_BOSS, "CMachBossFeature", 1, 1, &Create<CMachBossFeature>},
    {MACHFEATURE_PLANAR_FACE, "CMachPlanarFaceFeature", 3, 3, &Create<CMachPlanarFaceFeature>},
    {MACHFEATURE_HOLE, "CMachHoleFeature", 1, 1, &Create<CMachHoleFeature>},
    {MACHFEATURE_3D_POCKET, "CMach3DPocketFeature", 2, 2, &Create<CMach3DPocketFeature>},
    {MACHFEATURE_FILLET, "CMachFilletFeature", 2, 2, &Create<CMachFilletFeature>},
    {MACHFEATURE_CHAMFER, "CMachChamferFeature", 2, 2, &Create<CMachChamferFeature>},
    {MACHFEATURE_STEPPED_POCKET, "CMachSteppedPocketFeature", 1, 1, &Create<CMachSteppedPocketFeature>},
    {MACHFEATURE_SILHOUETTE, "CMachSilhouetteFeature", 1, 1, &Create<CMachSilhouetteFeature>},
};
constexpr int32_t kTypeCount = static_cast<int32_t>(sizeof(kTypes) / sizeof(kTypes[0]));

// Checked at compile time because lookup goes by position: index 0 must carry code 1 and index 11
// code 12, or a code would create the wrong class.
constexpr bool TableInCodeOrder() {
  for (int32_t i = 0; i < kTypeCount; ++i) {
    if (kTypes[i].type != i + 1 || kTypes[i].category != kTypes[i].recordVersion) return false;
  }
  return true;
}
static_assert(TableInCodeOrder(), "the type table is indexed by code; category equals record version");

// A null stream is accepted while a stream override is set.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// How deep the typed reads and writes of this thread are nested.
thread_local int32_t readDepth = 0;
thread_local int32_t writeDepth = 0;

// Counts one level up for its scope and down again on whichever return leaves it, so a failed
// record cannot leave the thread's count too high.
struct DepthGuard {
  explicit DepthGuard(int32_t* depth) : depth_(depth) { ++*depth_; }
  ~DepthGuard() { --*depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int32_t* depth_;
};

}  // namespace

const MachFeatureTypeRow* MachFeatureTypeInfo(int32_t type) {
  // Code 12 gives index 11; codes 0 and 13 are refused before the table is touched.
  if (type < 1 || type > kTypeCount) return nullptr;
  return &kTypes[type - 1];
}

CMachFeature* MachFeatureCreateByType(int32_t type) {
  const MachFeatureTypeRow* row = MachFeatureTypeInfo(type);
  if (row == nullptr || row->create == nullptr) return nullptr;
  return row->create();
}

ErrorKind MachFeatureWriteTyped(FILE* stream, CMachFeature* feature) {
  if (NoStream(stream) || feature == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t type = feature->GetType();
  if (type == MACHFEATURE_NONE) return ErrorFail(ERR_FAILED, kSrc);
  // The outermost record measures the whole tree once: one the reader would
  // refuse is not written at all (a tree filled through its sub-feature
  // list, past AddSubFeature).
  if (writeDepth == 0 && MachFeatureTreeLevels(feature, kMachFeatureMaxReadDepth + 1) > kMachFeatureMaxReadDepth) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  // Raised after the measurement, so nested calls see a count above zero and do not measure their
  // subtrees again.
  const DepthGuard nested(&writeDepth);
  if (!StreamPutI32(stream, type)) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc = feature->Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MachFeatureReadTyped(FILE* stream, CMachFeature** out) {
  if (NoStream(stream) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // The count holds the records already open: with a limit of N the outermost enters at 0, the
  // innermost at N - 1, and one more is refused before its type code is read.
  if (readDepth >= kMachFeatureMaxReadDepth) return ErrorFail(ERR_READ, kSrc);
  const DepthGuard nested(&readDepth);
  int32_t type = 0;
  if (!StreamGetI32(stream, &type)) return ErrorFail(ERR_READ, kSrc);
  const MachFeatureTypeRow* row = MachFeatureTypeInfo(type);
  if (row == nullptr || row->create == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  CMachFeature* feature = row->create();
  if (feature == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = feature->Read(stream);
  if (rc != ERR_OK) {
    // Frees whatever was read so far; the stream is not set back to the start of the record.
    delete feature;
    return ErrorFail(rc, kSrc);
  }
  *out = feature;
  return ERR_OK;
}
