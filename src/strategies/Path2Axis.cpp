// The shared frame of the 2-axis drivers.
#include "strategies/Path2Axis.h"

#include <cmath>
#include <cstdlib>

#include "base/bslist.h"
#include "base/tol.h"
#include "mesh/MeshStock.h"
#include "mesh/mesh.h"
#include "trace/tracePolyline.h"

namespace {

const char kSrc[] = "src/Path2Axis";

// Steps within this of 0 make no pass of their own.
constexpr double kStepZero = 1e-14;

// ceil(a / b) truncated to an int; 0 for b of 0 or a quotient out of range.
int32_t CeilCount(double a, double b) {
  if (b == 0.0) return 0;
  const double q = std::ceil(a / b);
  if (!std::isfinite(q) || q < 0.0 || q > 2147483647.0) return 0;
  return static_cast<int32_t>(q);
}

// Frees groups whose list nodes borrow their traces, the traces left alone.
void DropBorrowedGroups(TraceListListNode_t** groups) {
  if (*groups == nullptr) return;
  TraceListListNode_t* g = *groups;
  do {
    TraceListNode_t* q = g->traces;
    if (q != nullptr) {
      do {
        q->trace = nullptr;
        q = TraceListNext(q);
      } while (q != g->traces);
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  TraceListListFree(groups);
}

}  // namespace

ErrorKind Path2AxisWrapTraceList(int32_t perTrace, TraceListNode_t* list, TraceNestNode_t** out) {
  if (out != nullptr) *out = nullptr;
  if (list == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  auto* node = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  node->next = node;
  node->prev = node;
  if (perTrace == 0) {
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    if (group == nullptr) {
      free(node);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    group->next = group;
    group->prev = group;
    group->traces = list;
    node->traceLists = group;
    *out = node;
    return ERR_OK;
  }
  TraceListNode_t* n = list;
  do {
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    TraceListNode_t* ref = nullptr;
    if (group == nullptr || TraceListNodeCreate(n->trace, &ref) != ERR_OK) {
      free(group);
      DropBorrowedGroups(&node->traceLists);
      free(node);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    ref->segmentCode = n->segmentCode;
    group->next = group;
    group->prev = group;
    group->traces = ref;
    BsListAppendTyped(group, &node->traceLists);
    n = TraceListNext(n);
  } while (n != list);
  *out = node;
  return ERR_OK;
}

void Path2AxisFreeWrap(TraceNestNode_t** node) {
  if (node == nullptr || *node == nullptr) return;
  DropBorrowedGroups(&(*node)->traceLists);
  TraceNestFree(node);
}

ErrorKind Path2AxisRingSink(Ring_t* ring, const void* item) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingAdd(ring, item);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisProfileStepCounts(int32_t combine, int32_t lastLevel, double roughWidth, double roughStep,
                                     double finishWidth, double finishStep, int32_t* roughCount,
                                     double* roughStepOut, int32_t* finishCount, double* finishStepOut) {
  if (roughCount == nullptr || roughStepOut == nullptr || finishCount == nullptr || finishStepOut == nullptr ||
      !std::isfinite(roughWidth) || !std::isfinite(roughStep) || !std::isfinite(finishWidth) ||
      !std::isfinite(finishStep))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *roughCount = 0;
  *roughStepOut = 0.0;
  *finishCount = 0;
  *finishStepOut = 0.0;
  if (combine != 0 && lastLevel == 0) {
    const int32_t n = CeilCount(roughWidth, roughStep);
    if (roughStep == 0.0 || n == 0 || roughWidth / n == 0.0) return ERR_OK;
    const int32_t m = CeilCount(roughWidth + finishWidth, roughWidth / n);
    if (m == 0) return ERR_OK;
    *roughCount = m;
    *roughStepOut = (roughWidth + finishWidth) / m;
  } else {
    if (roughStep != 0.0) {
      *roughCount = CeilCount(roughWidth, roughStep);
      if (*roughCount != 0) *roughStepOut = roughWidth / *roughCount;
    }
    if (finishStep != 0.0) {
      *finishCount = CeilCount(finishWidth, finishStep);
      if (*finishCount != 0) *finishStepOut = finishWidth / *finishCount;
    }
  }
  if (*roughCount != 0 || *finishCount != 0) {
    if (std::fabs(*roughStepOut) > kStepZero) ++*roughCount;
    if (std::fabs(*finishStepOut) > kStepZero) ++*finishCount;
  }
  return ERR_OK;
}

ErrorKind Path2AxisGeomFromCurves(const TraceListNode_t* list, Geom_t** geom) {
  if (list == nullptr || geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  TraceListNode_t* flat = nullptr;
  ErrorKind rc = TraceListToPolyline(chord, list, &flat);
  if (rc != ERR_OK) {
    TraceFreeList(&flat);
    return ErrorFail(rc, kSrc);
  }
  const Vec3_t down{0.0, 0.0, -1.0};
  TraceListNode_t* n = flat;
  if (n != nullptr) {
    do {
      Mesh_t* mesh = nullptr;
      rc = MeshCreateExtrusion(n->trace, &down, kPath2AxisExtrusionDepth, &mesh);
      if (rc == ERR_OK && mesh != nullptr && *geom == nullptr)
        rc = GeomCreate(kPath2AxisGeomMetric, kPath2AxisGeomSource, geom);
      if (rc == ERR_OK && mesh != nullptr) {
        rc = GeomAddMesh(mesh, *geom);
        if (rc == ERR_OK) mesh = nullptr;
      }
      MeshFree(&mesh);
      n = TraceListNext(n);
    } while (rc == ERR_OK && n != flat);
  }
  TraceFreeList(&flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
