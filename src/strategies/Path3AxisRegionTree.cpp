// The passes of a region tree projected onto the part through a pass list
// and written by the step-down record's pass writer or into a CL document.
#include "strategies/Path3AxisRegionTree.h"

#include "position/PathProject.h"
#include "strategies/PathProjectCl.h"
#include "trace/traceFilters.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/Path3AxisRegionTree";

int32_t WrittenCode(int32_t sourceCode) {
  return sourceCode == kPath3AxisRegionLinkCode || sourceCode == kPath3AxisRegionLinkCodeAlt
             ? kPath3AxisRegionLinkCode
             : kPath3AxisRegionCutCode;
}

struct NodeWalk {
  CProgressMonitor* monitor;
  ProjPolyline_t* projector;
  Path3AxisPassList_t* passList;
  int32_t code;  // the written code of the node's last pass
};

ErrorKind CollectPass(void* data, const TraceListNode_t* pass, Trace_t* trace) {
  NodeWalk* w = static_cast<NodeWalk*>(data);
  // The code goes on the pass nodes the list makes: it is the marker the
  // writer puts before the pass.
  w->code = WrittenCode(pass->segmentCode);
  w->passList->segmentCode = w->code;
  ErrorKind rc = PathProjectPassIntoList(trace, w->projector, w->passList);
  if (rc == ERR_OK && ProgressMonitorCancelled(w->monitor) != 0) rc = ERR_CANCELLED;
  return rc;
}

// Owns the projector over a set-up feeding a pass list of its own.
struct PassListProjection {
  Path3AxisPassList_t passList{};
  ProjPolyline_t* projector = nullptr;
  ~PassListProjection() {
    Path3AxisClearPassList(&passList);
    ProjPolylineFree(&projector);
  }
  ErrorKind Create(ProjSetup_t* setup) {
    return ProjPolylineCreate(setup, nullptr, nullptr, &passList, PathProjectPassListSink, &projector);
  }
};

}  // namespace

ErrorKind Path3AxisProjectRegionTree(CProgressMonitor* monitor, TraceNestNode_t* node, ProjPolyline_t* projector,
                                     double clearanceZ, const void* reserved1, int32_t* outputDone,
                                     const void* reserved2, Path3AxisPassList_t* passList,
                                     Path3AxisStepDown_t* stepDown) {
  if (projector == nullptr || projector->context == nullptr || projector->context->setup == nullptr ||
      passList == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ProjSetup_t* setup = projector->context->setup;
  const double tol = 0.5 * (setup->insideTol + setup->outsideTol);
  ErrorKind rc = ERR_OK;
  for (TraceNestNode_t* n = node; rc == ERR_OK && n != nullptr;) {
    Path3AxisClearPassList(passList);
    NodeWalk walk{monitor, projector, passList, kPath3AxisRegionCutCode};
    rc = PathProjectNodePasses(n, CollectPass, &walk);
    TraceListNode_t** passes = &passList->passes;
    if (rc == ERR_OK && *passes != nullptr) {
      rc = TraceListRemoveVertices(PathProjectThinTolerance(setup), nullptr, nullptr, passes);
    }
    if (rc == ERR_OK && *passes != nullptr) rc = TraceListClean(passes);
    if (rc == ERR_OK && *passes != nullptr) {
      rc = Path3AxisOutputTracePass(walk.code, tol, clearanceZ, passList, passes, stepDown);
      if (rc == ERR_OK && outputDone != nullptr && stepDown != nullptr) *outputDone = 1;
    }
    Path3AxisClearPassList(passList);
    if (rc == ERR_OK && n->children != nullptr) {
      rc = Path3AxisProjectRegionTree(monitor, n->children, projector, clearanceZ, reserved1, outputDone, reserved2,
                                      passList, stepDown);
    }
    n = TraceNestNext(n) == node ? nullptr : TraceNestNext(n);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Path3AxisProjectRegionPasses(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                       const void* reserved1, TraceNestNode_t* tree, const void* reserved2,
                                       int32_t* outputDone, Path3AxisStepDown_t* stepDown) {
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  PassListProjection work;
  ErrorKind rc = work.Create(setup);
  if (rc == ERR_OK) {
    rc = Path3AxisProjectRegionTree(monitor, tree, work.projector, clearanceZ, reserved1, outputDone, reserved2,
                                    &work.passList, stepDown);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Path3AxisOutputRegionTree(CProgressMonitor* monitor, int32_t lift, double floorZ, ProjSetup_t* setup,
                                    double clearanceZ, const void* reserved1, TraceNestNode_t* tree,
                                    const void* reserved2, int32_t* outputDone, ClsDocument_t* cl) {
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  PassListProjection work;
  ErrorKind rc = work.Create(setup);
  if (rc == ERR_OK) {
    rc = PathProjectOutputRegionTree(monitor, lift, floorZ, tree, work.projector, clearanceZ, reserved1, outputDone,
                                     reserved2, &work.passList, cl);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
