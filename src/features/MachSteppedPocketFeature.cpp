/*
 * Presents a tree of nested prismatic pockets as one stepped pocket. Walk splits the tree into
 * steps, which are the pockets at any depth, and attached features, which are whatever else hangs
 * on them. The level, region, curve and mesh methods run Walk afresh and combine what the single
 * steps deliver, so they follow changes in the tree, except that a body mesh once built is kept.
 * The axis and the open-side test look at the first direct sub-feature alone.
 */
#include "features/MachSteppedPocketFeature.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>

#include "base/stream.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"

namespace {

constexpr const char* kSrc = "src/MachSteppedPocketFeature";
constexpr int32_t kSteppedVersion = 1;

// A null stream is acceptable while a stream override is set.
bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

// Highest first; a value within the level tolerance of the last kept goes.
std::vector<double> SortedLevels(std::vector<double> values) {
  std::sort(values.begin(), values.end(), std::greater<double>());
  std::vector<double> kept;
  for (double v : values) {
    // Each value is compared with the last one kept, not with its neighbour, so a run of close
    // values cannot collapse into one. With tolerance t, the values 0, -0.6t and -1.2t leave 0 and
    // -1.2t.
    if (kept.empty() || !(std::fabs(kept.back() - v) <= kMachPocketLevelTolerance)) kept.push_back(v);
  }
  return kept;
}

}  // namespace

CMachSteppedPocketFeature::CMachSteppedPocketFeature() { classVersion = kSteppedVersion; }

// The step is detached from its old parent before it is added here, so that two parents never list
// it. A refused step is reported through ErrorFail only, since a constructor has no status to
// return.
CMachSteppedPocketFeature::CMachSteppedPocketFeature(CMachFeature* firstStep) {
  classVersion = kSteppedVersion;
  if (firstStep == nullptr) return;
  if (firstStep->parent != nullptr) firstStep->parent->RemoveSubFeature(firstStep);
  if (!AddSubFeature(firstStep)) ErrorFail(ERR_FAILED, kSrc);
}

// Breadth first, and only pockets are descended into. If pocket A holds pocket B and hole H, and B
// holds hole K, the steps are A, B and the attached features H, K. Either output may be null. The
// walk starts from the subFeatures field because this class's GetSubFeatures itself calls Walk.
void CMachSteppedPocketFeature::Walk(std::vector<CMachFeature*>* steps, std::vector<CMachFeature*>* attached) {
  // Part one refuses a sub-feature that would close a cycle: the walk ends.
  std::deque<CMachFeature*> queue(subFeatures.begin(), subFeatures.end());
  while (!queue.empty()) {
    CMachFeature* f = queue.front();
    queue.pop_front();
    if (f->GetType() == MACHFEATURE_PRISMATIC_POCKET) {
      if (steps != nullptr) steps->push_back(f);
      const std::vector<CMachFeature*>& below = f->GetSubFeatures();
      queue.insert(queue.end(), below.begin(), below.end());
    } else if (attached != nullptr) {
      attached->push_back(f);
    }
  }
}

ErrorKind CMachSteppedPocketFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, classVersion)) return ErrorFail(ERR_WRITE, kSrc);
  if (classVersion != kSteppedVersion) return ERR_OK;
  const ErrorKind rc = CMachComplexFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachSteppedPocketFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  // Checked before classVersion is assigned, so a refused record leaves the feature's version as
  // it was.
  if (version != kSteppedVersion) return ErrorFail(ERR_FAILED, kSrc);
  classVersion = version;
  const ErrorKind rc = CMachComplexFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes the attached features off the pockets that hold them; the steps stay. They are gathered
// first so that the walk does not run over lists that are being changed.
void CMachSteppedPocketFeature::ClearSubFeatures() {
  std::vector<CMachFeature*> attached;
  Walk(nullptr, &attached);
  for (CMachFeature* f : attached) {
    if (f->parent != nullptr) f->parent->RemoveSubFeature(f);
  }
  attachedFeatures.clear();
}

// The returned list is a member rebuilt on each call: a later call invalidates iterators into it,
// and editing it does not change the tree.
std::vector<CMachFeature*>& CMachSteppedPocketFeature::GetSubFeatures() {
  attachedFeatures.clear();
  Walk(nullptr, &attachedFeatures);
  return attachedFeatures;
}

void CMachSteppedPocketFeature::CollectSubFeatures(std::vector<CMachFeature*>* list) {
  if (list == nullptr) return;
  std::vector<CMachFeature*> attached;
  Walk(nullptr, &attached);
  for (CMachFeature* f : attached) {
    list->push_back(f);
    f->CollectSubFeatures(list);
  }
}

void CMachSteppedPocketFeature::GetComponents(std::vector<CMachFeature*>* list) {
  if (list != nullptr) Walk(list, nullptr);
}

void CMachSteppedPocketFeature::GetAxis(Vec3_t* direction) {
  if (direction == nullptr) return;
  if (subFeatures.empty()) {
    *direction = Vec3_t{0.0, 0.0, 1.0};
    return;
  }
  subFeatures.front()->GetAxis(direction);
}

ErrorKind CMachSteppedPocketFeature::BuildCurves(double) {
  std::vector<CMachFeature*> steps;
  Walk(&steps, nullptr);
  for (CMachFeature* step : steps) {
    if (dynamic_cast<CMachPrismaticPocketFeature*>(step) == nullptr) continue;
    TraceListNode_t* copy = nullptr;
    ErrorKind rc = TraceListCopy(step->GetDisplayCurves(curveTolerance), &copy);
    if (rc == ERR_OK && copy != nullptr) {
      // Once appended, the copied nodes belong to `curves`; a copy that could not be appended is
      // still ours to free.
      rc = BsListAppendList(copy, reinterpret_cast<BsListNode_t**>(&curves));
      if (rc != ERR_OK) TraceFreeList(&copy);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

std::vector<double> CMachSteppedPocketFeature::GetStepLevels(const CvFrame_t* frame) {
  std::vector<CMachFeature*> steps;
  Walk(&steps, nullptr);
  std::vector<double> levels;
  for (CMachFeature* step : steps) {
    auto* pocket = dynamic_cast<CMachPrismaticPocketFeature*>(step);
    if (pocket == nullptr) continue;
    const std::vector<double> own = pocket->GetIslandLevels(frame);
    levels.insert(levels.end(), own.begin(), own.end());
  }
  return SortedLevels(levels);
}

std::vector<double> CMachSteppedPocketFeature::GetNestedTopLevels(const CvFrame_t* frame) {
  std::vector<CMachFeature*> steps;
  Walk(&steps, nullptr);
  std::vector<double> tops;
  for (CMachFeature* step : steps) {
    // Direct children are the outermost pockets, whose tops are not nested. With an outer top at 0
    // and nested tops at -5 and -12, the result is -5, -12.
    if (step->parent == this) continue;
    double bottom = 0.0;
    double top = 0.0;
    if (step->GetZRange(frame, &bottom, &top) == ERR_OK) tops.push_back(top);
  }
  return SortedLevels(tops);
}

ErrorKind CMachSteppedPocketFeature::GetRegionsAtLevel(const CvFrame_t* frame, double height, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<CMachFeature*> steps;
  Walk(&steps, nullptr);
  TraceListNode_t* list = nullptr;
  for (CMachFeature* step : steps) {
    auto* pocket = dynamic_cast<CMachPrismaticPocketFeature*>(step);
    if (pocket == nullptr) {
      TraceFreeList(&list);
      return ErrorFail(ERR_FAILED, kSrc);
    }
    double bottom = 0.0;
    double top = 0.0;
    ErrorKind rc = pocket->GetZRange(frame, &bottom, &top);
    // The range is widened by the tolerance at both ends, so a height on a shared level finds both
    // pockets: at -5, one from 0 to -5 and one from -5 to -12. A step without a Z range is
    // skipped.
    if (rc != ERR_OK || !(bottom - kMachPocketLevelTolerance < height && height < top + kMachPocketLevelTolerance)) {
      continue;
    }
    TraceListNode_t* traces = nullptr;
    rc = pocket->GetTracesAtHeight(frame, height, &traces, true);
    if (rc == ERR_OK && traces != nullptr) rc = BsListAppendList(traces, reinterpret_cast<BsListNode_t**>(&list));
    if (rc != ERR_OK) {
      TraceFreeList(&traces);
      TraceFreeList(&list);
      return ErrorFail(rc, kSrc);
    }
  }
  // The caller's old list is freed only on success, so *out must be null or a valid list on entry.
  TraceFreeList(out);
  *out = list;
  return ERR_OK;
}

bool CMachSteppedPocketFeature::HasOpenSide() {
  if (subFeatures.empty()) return false;
  auto* first = dynamic_cast<CMachPrismaticPocketFeature*>(subFeatures.front());
  return first != nullptr && first->BoundaryHasClass2Part() != 0;
}

Mesh_t* CMachSteppedPocketFeature::GetBodyMesh(double tolerance) {
  // While a mesh is kept, the tolerance passed in has no effect.
  if (bodyMesh != nullptr) return bodyMesh;
  std::vector<CMachFeature*> steps;
  Walk(&steps, nullptr);
  Geom_t* geom = nullptr;
  ErrorKind rc = GeomCreate(0, 0, &geom);
  for (size_t s = 0; s < steps.size() && rc == ERR_OK; ++s) {
    auto* pocket = dynamic_cast<CMachPrismaticPocketFeature*>(steps[s]);
    if (pocket == nullptr) {
      rc = ERR_FAILED;
      break;
    }
    TraceListNode_t* extra = nullptr;
    // Only directly nested pockets add outlines here. For A holding B holding C, A is built with
    // B's outline, B with C's and C with none.
    for (CMachFeature* sub : pocket->subFeatures) {
      auto* nested = dynamic_cast<CMachPrismaticPocketFeature*>(sub);
      if (nested == nullptr) continue;
      Trace_t* outline = nullptr;
      rc = nested->GetOrientedBoundary(nullptr, &outline, false);
      if (rc == ERR_OK) rc = TraceListAppend(outline, &extra);
      if (rc != ERR_OK) {
        RingDestroy(&outline);
        // Leaves the inner loop only; rc then skips the mesh build and ends the outer loop.
        break;
      }
    }
    Mesh_t* mesh = nullptr;
    if (rc == ERR_OK) rc = pocket->BuildPocketMesh(tolerance, false, true, true, extra, &mesh);
    TraceFreeList(&extra);
    if (rc == ERR_OK) rc = GeomAddMesh(mesh, geom);
    // A mesh that did not get into geom is freed here; the others are left to geom.
    if (rc != ERR_OK) MeshFree(&mesh);
  }
  Mesh_t* merged = nullptr;
  if (rc == ERR_OK) rc = GeomMergeMeshes(geom, &merged);
  GeomFree(&geom);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  bodyMesh = merged;
  bodyMeshTolerance = tolerance;
  return bodyMesh;
}
