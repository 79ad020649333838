#include "surface/GeomSet.h"

#include <cstdlib>

#include "base/mopid.h"
#include "trace/traceMeasure.h"

namespace {

constexpr const char* kSrc = "src/GeomSet";

void WidenBy(const Trace_t* trace, Box_t* box) {
  Box_t b;
  TraceBox(trace, &b);
  if (BoxIsSet(&b) != 0) BoxUnion(box, &b, box);
}

}  // namespace

ErrorKind GeomSetCreate(int32_t metric, int32_t sourceKind, GeomSet_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* set = static_cast<GeomSet_t*>(std::calloc(1, sizeof(GeomSet_t)));
  if (set == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  set->metric = metric;
  set->sourceKind = sourceKind;
  BoxInitEmpty(&set->box);
  set->changeStamp = MopNextId();
  *out = set;
  return ERR_OK;
}

void GeomSetFree(GeomSet_t** set) {
  if (set == nullptr || *set == nullptr) return;
  TraceFreeList(&(*set)->traces);
  // The curves are made and freed with the NURBS library's context; none is
  // added before that library is there.
  if ((*set)->curves != nullptr) RingDestroy(&(*set)->curves);
  std::free(*set);
  *set = nullptr;
}

ErrorKind GeomSetAddTrace(Trace_t* trace, GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr) return ERR_OK;
  WidenBy(trace, &set->box);
  TraceListNode_t* node = nullptr;
  ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  node->changeStamp = MopNextId();
  rc = BsListAppendTyped(node, &set->traces);
  if (rc != ERR_OK) {
    TraceFreeList(&node);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

int32_t GeomSetCount(const GeomSet_t* set) {
  if (set == nullptr) return 0;
  return BsListCount(set->traces) + RingCount(set->curves);
}

ErrorKind GeomSetGetBox(const GeomSet_t* set, Box_t* out) {
  if (set == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = set->box;
  return ERR_OK;
}

ErrorKind GeomSetUpdateBox(GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoxInitEmpty(&set->box);
  const TraceListNode_t* node = set->traces;
  if (node == nullptr) return ERR_OK;
  do {
    if (node->trace != nullptr) WidenBy(node->trace, &set->box);
    node = TraceListNext(node);
  } while (node != set->traces);
  return ERR_OK;
}
