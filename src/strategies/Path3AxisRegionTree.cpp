// The passes of a region tree projected onto the part through a pass list
// and written by the step-down record's pass writer or into a CL document.
#include "strategies/Path3AxisRegionTree.h"

#include "position/PathProject.h"
#include "strategies/PathProjectCl.h"

namespace {

const char kSrc[] = "src/Path3AxisRegionTree";

int32_t WrittenCode(int32_t sourceCode) {
  return sourceCode == kPath3AxisRegionLinkCode || sourceCode == kPath3AxisRegionLinkCodeAlt
             ? kPath3AxisRegionLinkCode
             : kPath3AxisRegionCutCode;
}

struct TreeWalk {
  ProjPolyline_t* projector;
  CProgressMonitor* monitor;
  double clearanceZ;
  int32_t* outputDone;
  Path3AxisPassList_t* passList;
  Path3AxisStepDown_t* stepDown;
};

// A node's passes collected under their written codes and handed to the
// step-down record's pass writer.
ErrorKind ProjectNode(void* data, TraceNestNode_t* node) {
  TreeWalk* w = static_cast<TreeWalk*>(data);
  const ProjSetup_t* setup = w->projector->context->setup;
  // The code goes on the pass nodes the list makes: it is the marker the
  // writer puts before each pass.
  ErrorKind rc = PathProjectCollectNode(w->monitor, node, w->projector, w->passList, WrittenCode);
  TraceListNode_t** passes = &w->passList->passes;
  if (rc == ERR_OK && *passes != nullptr) {
    const double tol = 0.5 * (setup->insideTol + setup->outsideTol);
    rc = Path3AxisOutputTracePass(w->passList->segmentCode, tol, w->clearanceZ, w->passList, passes, w->stepDown);
    if (rc == ERR_OK && w->outputDone != nullptr && w->stepDown != nullptr) *w->outputDone = 1;
  }
  Path3AxisClearPassList(w->passList);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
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
                                     double clearanceZ, const void* /*reserved1*/, int32_t* outputDone,
                                     const void* /*reserved2*/, Path3AxisPassList_t* passList,
                                     Path3AxisStepDown_t* stepDown) {
  if (projector == nullptr || projector->context == nullptr || projector->context->setup == nullptr ||
      passList == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TreeWalk walk{projector, monitor, clearanceZ, outputDone, passList, stepDown};
  const ErrorKind rc = PathProjectWalkTree(node, ProjectNode, &walk);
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
