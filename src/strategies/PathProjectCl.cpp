// Passes projected onto the part for the drivers: region trees through a
// pass list into traces, and CL documents through the CL stepper.
#include "strategies/PathProjectCl.h"

#include <cstring>

#include "base/ring.h"
#include "position/PathOutput.h"
#include "simulation/Sim.h"
#include "trace/traceFilters.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"

namespace {

// Region trees and CL motions take separate routes to the document here. For a tree,
// PathProjectWalkTree calls WriteNode, which collects one node through PathProjectCollectNode and
// CollectPass and writes it before the next node. The projector and the pass list are shared by
// the whole walk, so the list has to be emptied between nodes. For a CL motion, StepperSource
// feeds a projector made for the call, whose positions gather in a ring and are written in one go.
const char kSrc[] = "src/PathProjectCl";

// Carries the arguments of PathProjectOutputRegionTree through the void pointer of the tree walk
// to WriteNode. It owns nothing, and outputDone may be null.
struct TreeWalk {
  CProgressMonitor* monitor;
  int32_t lift;
  double floorZ;
  ProjPolyline_t* projector;
  double clearanceZ;
  int32_t* outputDone;
  Path3AxisPassList_t* passList;
  ClsDocument_t* cl;
};

// The same kind of carrier for the pass walk of a single node. A null codeOf leaves the list's
// segment code as the caller set it.
struct NodeCollect {
  CProgressMonitor* monitor;
  ProjPolyline_t* projector;
  Path3AxisPassList_t* passList;
  int32_t (*codeOf)(int32_t);
};

ErrorKind CollectPass(void* data, const TraceListNode_t* pass, Trace_t* trace) {
  NodeCollect* c = static_cast<NodeCollect*>(data);
  // The code has to be in the list before the projector runs, because the points arrive in the
  // list during the run.
  if (c->codeOf != nullptr) c->passList->segmentCode = c->codeOf(pass->segmentCode);
  ErrorKind rc = PathProjectPassIntoList(trace, c->projector, c->passList);
  if (rc == ERR_OK && ProgressMonitorCancelled(c->monitor) != 0) rc = ERR_CANCELLED;
  return rc;
}

// A node's passes collected, split when asked and written.
ErrorKind WriteNode(void* data, TraceNestNode_t* node) {
  TreeWalk* w = static_cast<TreeWalk*>(data);
  ErrorKind rc = PathProjectCollectNode(w->monitor, node, w->projector, w->passList, nullptr);
  // The address of the list head is kept, not its value, so the tests below read the head as the
  // collecting and splitting left it.
  TraceListNode_t** passes = &w->passList->passes;
  if (rc == ERR_OK && *passes != nullptr && w->lift != 0) rc = TraceListSplitAtHeight(w->floorZ, *passes);
  if (rc == ERR_OK && *passes != nullptr) {
    rc = PathOutputTraceRing(w->clearanceZ, *passes, w->cl);
    if (rc == ERR_OK && w->outputDone != nullptr) *w->outputDone = 1;
  }
  if (rc == ERR_OK && ProgressMonitorCancelled(w->monitor) != 0) rc = ERR_CANCELLED;
  // Reached after a failure or a cancel too, so traces of this node cannot be written again with a
  // later one.
  Path3AxisClearPassList(w->passList);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The CL stepper as the projector's point source. The stepper tells the end
// of the motion only by a step that gives no point, while the projector
// wants the last point with the answer 0: one point is read ahead.
struct StepperSource {
  ClsStepper_t* stepper = nullptr;
  Vec3_t next{0, 0, 0};
  bool haveNext = false;
  void Prime() { haveNext = ClsStepperStep(stepper, &next, nullptr) != 0; }
  // Hands out the point read ahead and then reads the next, so the answer already tells whether
  // more follows. For three points the answers are 1, 1 and 0, the 0 coming with the third point.
  // A motion without points answers 0 at once and leaves *point alone.
  static int Step(void* data, Vec3_t* point, int32_t* flag) {
    StepperSource* s = static_cast<StepperSource*>(data);
    if (flag != nullptr) *flag = 0;
    if (!s->haveNext) return 0;
    *point = s->next;
    s->Prime();
    return s->haveNext ? 1 : 0;
  }
};

}  // namespace

ErrorKind PathProjectPassListSink(void* passList, TposResult_t* position) {
  const ErrorKind rc = Path3AxisPassListAddPoint(static_cast<Path3AxisPassList_t*>(passList), position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectPassIntoList(Trace_t* trace, ProjPolyline_t* projector, Path3AxisPassList_t* passList) {
  if (passList == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Cleared before the run so the first point starts a new trace, and again after it so that
  // whatever is added next does not continue this pass, even when the run failed.
  passList->open = 0;
  ErrorKind rc = PathProjectRunTrace(trace, projector);
  passList->open = 0;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectCollectNode(CProgressMonitor* monitor, const TraceNestNode_t* node, ProjPolyline_t* projector,
                                 Path3AxisPassList_t* passList, int32_t (*codeOf)(int32_t)) {
  // The set-up is tested along with the projector because the thinning tolerance is read through
  // projector->context->setup.
  if (projector == nullptr || projector->context == nullptr || projector->context->setup == nullptr ||
      passList == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Path3AxisClearPassList(passList);
  NodeCollect collect{monitor, projector, passList, codeOf};
  ErrorKind rc = PathProjectNodePasses(node, CollectPass, &collect);
  TraceListNode_t** passes = &passList->passes;
  // Both filters work on the list head in place and may leave nothing, so the head is tested again
  // before the second.
  if (rc == ERR_OK && *passes != nullptr) {
    rc = TraceListRemoveVerticesInHeight(PathProjectThinTolerance(projector->context->setup), passes);
  }
  if (rc == ERR_OK && *passes != nullptr) rc = TraceListClean(passes);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectOutputRegionTree(CProgressMonitor* monitor, int32_t lift, double floorZ, TraceNestNode_t* tree,
                                      ProjPolyline_t* projector, double clearanceZ, const void* /*reserved1*/,
                                      int32_t* outputDone, const void* /*reserved2*/, Path3AxisPassList_t* passList,
                                      ClsDocument_t* cl) {
  if (projector == nullptr || projector->context == nullptr || projector->context->setup == nullptr ||
      passList == nullptr || cl == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Path3AxisClearPassList(passList);
  TreeWalk walk{monitor, lift, floorZ, projector, clearanceZ, outputDone, passList, cl};
  const ErrorKind rc = PathProjectWalkTree(tree, WriteNode, &walk);
  Path3AxisClearPassList(passList);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathProjectToolpath(CProgressMonitor* monitor, ClsDocument_t* source, ProjSetup_t* setup, double clearanceZ,
                              const void* /*reserved*/, TposResult_t* lastPosition, int32_t* newPass,
                              ClsDocument_t* cl) {
  if (source == nullptr || setup == nullptr || lastPosition == nullptr || newPass == nullptr || cl == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (monitor != nullptr) monitor->Start();
  Ring_t* positions = nullptr;
  ProjPolyline_t* projector = nullptr;
  // The projector keeps the address of this object as its source data, so it has to live until the
  // run is over.
  StepperSource steps;
  ErrorKind rc = RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &positions);
  // Created without a source: the stepper does not exist yet, and the source is set once it has
  // been made and primed.
  if (rc == ERR_OK) rc = ProjPolylineCreate(setup, nullptr, nullptr, positions, PathProjectAppendPoint, &projector);
  if (rc == ERR_OK) rc = ClsStepperCreate(source, &steps.stepper);
  if (rc == ERR_OK) {
    // Without this first read haveNext would still be false and the run would end before its first
    // point.
    steps.Prime();
    rc = ProjPolylineSetSource(&steps, StepperSource::Step, projector);
  }
  if (rc == ERR_OK) rc = ProjPolylineRun(projector);
  // Asked before the output, so a cancel during the projection leaves the document without any
  // part of this pass.
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) {
    PathProjectFillGaps(positions);
    PathProjectSimplify(PathProjectThinTolerance(setup), positions);
    *newPass = 1;
    Vec3_t direction{0, 0, 0};
    rc = PathOutputPositionRing(clearanceZ, lastPosition, newPass, &direction, positions, cl);
  }
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  // Failures above fall through to here, so the pointers may still be null. The projector goes
  // before the ring it fills.
  ProjPolylineFree(&projector);
  RingDestroy(&positions);
  ClsStepperDestroy(&steps.stepper);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
