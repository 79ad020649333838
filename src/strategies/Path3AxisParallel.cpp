// The parallel-pass engine of 3-axis finishing and the two pass writers that
// split a pass by the levels of a step-down record. The engine keeps one
// call's work in a ParallelRun: ProjectPass drops one pass onto the part and
// cleans it, WritePass links it to the pass before and writes it. What is
// written depends only on the passes written before, so the projection of a
// pass may move elsewhere without changing the document.
//
// With more than one thread the passes are projected and cleaned on worker
// threads (PassWorkers), each through its own projection context with its
// own visit store over the shared set-up, at most kPassWindowPerThread passes
// per worker ahead of the writer. The calling thread alone asks the monitor,
// projects links and writes passes, strictly in pass order, so the document
// is the same for every thread count. Workers are joined before the run
// takes its meshes out of the set-up, on every path.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/geomath.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffFill.h"
#include "cls/CLS.h"
#include "cls/ClsLinearize.h"
#include "mesh/MeshCheck.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisRegionTree.h"
#include "strategies/internal/ParallelTimes.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "surface/Geom.h"
#include "tools/mtoolShape.h"
#include "trace/trace.h"
#include "trace/traceListUtil.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "trace/tracenest.h"

namespace {

constexpr const char* kSrc = "src/Path3Axis";

constexpr int kPassBlock = 500;
constexpr int kLinkBlock = 100;
constexpr double kDegreesToRadians = 3.141592653589793 / 180.0;
// Passes and links are thinned, and passes cleaned, at this share of the tolerance.
constexpr double kCleanShare = 0.1;
// Arcs of the finished document are replaced by chords within this.
constexpr double kLinearizeChord = 1e-6;
constexpr int32_t kCutCode = 101;
constexpr int32_t kLinkCode = 102;
// Passes a worker may be ahead of the writer: the memory of a run stays
// bounded, and a worker never waits for the writer while it has a pass.
constexpr int64_t kPassWindowPerThread = 4;

TposResult_t* PositionAt(Array_t* a, int i) { return static_cast<TposResult_t*>(ArrayAt(a, i)); }

// The work of one engine call.
struct ParallelRun {
  CProgressMonitor* monitor = nullptr;
  ProjSetup_t* setup = nullptr;
  const TraceNestNode_t* nest = nullptr;
  const Gbuff_t* buffer = nullptr;
  ProjContext_t* passContext = nullptr;
  ProjContext_t* linkContext = nullptr;
  Array_t* pass = nullptr;
  Array_t* link = nullptr;
  Array_t* run = nullptr;
  Mesh_t* boxMesh = nullptr;
  Ring_t* holeCaps = nullptr;
  Path3AxisStepDown_t* stepDown = nullptr;
  double e = 0.0;  // the mean tolerance
  double s = 0.0;  // the stepover
  double clearanceZ = 0.0;
  int32_t state = PATH_LINK_NONE;  // the marker state of the position output
  bool haveLast = false;
  TposResult_t last{};  // the last valid position of the last written pass
  bool previousEmpty = false;
  Path3AxisParallelTimes_t* times = nullptr;  // measured only when given
  std::chrono::steady_clock::time_point lap{};
  Path3AxisParallelWorkers_t* workers = nullptr;  // the thread settings; null: the defaults
};

// The threads a run uses.
int32_t RunThreads(const ParallelRun* r) {
  if (r->workers != nullptr && r->workers->threads > 0) return r->workers->threads;
  return Path3AxisParallelThreadCount();
}

// Adds the time since the last lap to the phase; nothing unless measured.
void ParallelLap(ParallelRun* r, double Path3AxisParallelTimes_t::*phase) {
  if (r->times == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  r->times->*phase += std::chrono::duration<double>(now - r->lap).count();
  r->lap = now;
}

void FreeRun(ParallelRun* r) {
  // Both removals renew the part's stamp and release the set-up's search
  // structures: the set-up is rebuilt before its next use.
  ProjSetupRemoveMeshes(&r->holeCaps, r->setup);
  ProjSetupRemoveMesh(&r->boxMesh, r->setup);
  ProjContextFree(&r->passContext);
  ProjContextFree(&r->linkContext);
  ArrayFree(r->pass);
  ArrayFree(r->link);
  ArrayFree(r->run);
  r->pass = r->link = r->run = nullptr;
  Path3AxisStepDownFree(&r->stepDown);
}

// Drops pass a-b onto the part through the context into its sink array.
ErrorKind DropPass(ProjContext_t* context, Vec3_t a, Vec3_t b) {
  ErrorKind rc = ProjContextSetSegment(&a, &b, context);
  if (rc == ERR_OK) rc = ArrayClear(static_cast<Array_t*>(context->sinkData));
  if (rc == ERR_OK) rc = ProjContextProject(context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Cleans a dropped pass (Path3AxisParallelPasses step 11). It reads the run
// and writes only the pass and the context, so workers clean side by side.
ErrorKind CleanPass(const ParallelRun* r, ProjContext_t* context, Array_t* pass) {
  const double length = r->e * kCleanShare;
  ErrorKind rc = ERR_OK;
  if (r->boxMesh != nullptr) {
    Path3AxisDropCheckMeshPositions(r->e, pass);
    // The drop keeps a box-mesh position beside each part edge; the box mesh
    // lies below the part, and no tool position may rest on it.
    const int n = ArrayCount(pass);
    for (int i = 0; i < n; ++i) {
      TposResult_t* p = PositionAt(pass, i);
      if (TposContactOnCheck(p) != 0) p->flags &= ~static_cast<uint32_t>(TPOS_F_VALID);
    }
  } else if (r->nest != nullptr) {
    rc = Path3AxisClipPassToRegion(length, context, r->nest, r->buffer, pass);
  } else {
    rc = Path3AxisTrimPassAtPartEdges(length, context, pass);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisSimplifyPositions(length, pass);
  return ERR_OK;
}

// Drops pass a-b onto the part and cleans it: the positions are left in
// r->pass. The monitor is asked between the two.
ErrorKind ProjectPass(ParallelRun* r, Vec3_t a, Vec3_t b) {
  ErrorKind rc = DropPass(r->passContext, a, b);
  ParallelLap(r, &Path3AxisParallelTimes_t::projection);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ProgressMonitorCancelled(r->monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  rc = CleanPass(r, r->passContext, r->pass);
  ParallelLap(r, &Path3AxisParallelTimes_t::filters);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The projected link from the last written pass to the first valid
// position of the new one (step 12).
ErrorKind WriteLink(ParallelRun* r, const Array_t* pass) {
  TposResult_t first;
  if (Path3AxisFirstValidPositionCopy(pass, &first) == 0) return ERR_OK;
  const double gap = geo::DistXY(r->last.toolPosition, first.toolPosition);
  if (r->previousEmpty && gap > kPath3AxisLinkReachSteps * r->s) return ERR_OK;
  Vec3_t a{r->last.pathPoint.x, r->last.pathPoint.y, 0.0};
  Vec3_t b{first.pathPoint.x, first.pathPoint.y, 0.0};
  ErrorKind rc = ProjContextSetSegment(&a, &b, r->linkContext);
  if (rc == ERR_OK) rc = ArrayClear(r->link);
  if (rc == ERR_OK) rc = ProjContextProject(r->linkContext);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisSimplifyPositions(r->e * kCleanShare, r->link);
  rc = ArrayInsertAt(&r->last, 0, r->link);
  if (rc == ERR_OK) rc = ArrayAdd(&first, r->link);
  if (rc == ERR_OK) rc = Path3AxisOutputPositionPass(kLinkCode, r->e, r->clearanceZ, &r->state, r->link, r->stepDown);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Each run of consecutive valid positions of a clipped pass, thinned and
// written as a cut pass.
ErrorKind WriteRuns(ParallelRun* r, Array_t* pass) {
  const int n = ArrayCount(pass);
  int i = 0;
  while (i < n) {
    while (i < n && TposIsValid(PositionAt(pass, i)) == 0) ++i;
    ErrorKind rc = ArrayClear(r->run);
    while (rc == ERR_OK && i < n && TposIsValid(PositionAt(pass, i)) != 0) rc = ArrayAdd(PositionAt(pass, i++), r->run);
    if (rc == ERR_OK && ArrayCount(r->run) > 0) {
      Path3AxisSimplifyPositions(r->e * kCleanShare, r->run);
      rc = Path3AxisOutputPositionPass(kCutCode, r->e, r->clearanceZ, &r->state, r->run, r->stepDown);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Writes a cleaned pass (steps 12 and 13); *written is set when the pass
// held positions.
ErrorKind WritePass(ParallelRun* r, bool zigzag, Array_t* pass, bool* written) {
  *written = false;
  ErrorKind rc = ERR_OK;
  if (zigzag && r->haveLast) rc = WriteLink(r, pass);
  ParallelLap(r, &Path3AxisParallelTimes_t::links);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ArrayCount(pass) == 0) {
    r->previousEmpty = true;
    return ERR_OK;
  }
  r->haveLast = Path3AxisLastValidPositionCopy(pass, &r->last) != 0;
  rc = r->nest == nullptr
           ? Path3AxisOutputPositionPass(kCutCode, r->e, r->clearanceZ, &r->state, pass, r->stepDown)
           : WriteRuns(r, pass);
  ParallelLap(r, &Path3AxisParallelTimes_t::output);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  r->previousEmpty = false;
  *written = true;
  return ERR_OK;
}

// The scan box of step 4, grown by 2e.
ErrorKind ScanBox(const ParallelRun* r, const Box_t& partBox, Box_t* box) {
  if (r->nest != nullptr && r->buffer != nullptr) {
    *box = partBox;
    box->min[0] = r->buffer->x0;
    box->max[0] = r->buffer->x1;
    box->min[1] = r->buffer->y0;
    box->max[1] = r->buffer->y1;
  } else if (r->nest != nullptr) {
    const ErrorKind rc = TraceNestBox(r->nest, box);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    box->min[2] = partBox.min[2];
    box->max[2] = partBox.max[2];
  } else {
    *box = partBox;
  }
  for (int d = 0; d < 2; ++d) {
    box->min[d] -= 2.0 * r->e;
    box->max[d] += 2.0 * r->e;
  }
  if (!std::isfinite(box->min[0]) || !std::isfinite(box->max[0]) || !std::isfinite(box->min[1]) ||
      !std::isfinite(box->max[1]) || box->min[0] > box->max[0] || box->min[1] > box->max[1])
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

void Grow(double w, Box_t* box) {
  for (int d = 0; d < 2; ++d) {
    box->min[d] -= w;
    box->max[d] += w;
  }
}

// The passes of one run: pass k runs from start(k) to start(k) + along,
// reversed in zigzag when an odd number of passes was written before it.
struct PassPlan {
  Vec3_t p0{}, step{}, along{};
  bool zigzag = false;
  std::vector<double> offsets;  // t of each pass, summed as the sequential loop sums it

  Vec3_t Start(int64_t k) const { return geo::AddScaled(p0, step, offsets[static_cast<size_t>(k)]); }
  Vec3_t End(int64_t k) const { return geo::Add(Start(k), along); }
};

// Pass k projected in the given direction and cleaned, through the context
// into its sink array; r is only read.
ErrorKind ProjectPlannedPass(const ParallelRun* r, const PassPlan& plan, int64_t k, bool reversed,
                             ProjContext_t* context) {
  const Vec3_t a = plan.Start(k), b = plan.End(k);
  ErrorKind rc = reversed ? DropPass(context, b, a) : DropPass(context, a, b);
  if (rc == ERR_OK) rc = CleanPass(r, context, static_cast<Array_t*>(context->sinkData));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The sequential loop: each pass projected, then written.
ErrorKind ScanSequential(ParallelRun* r, const PassPlan& plan) {
  int64_t written = 0;
  const int64_t count = static_cast<int64_t>(plan.offsets.size());
  for (int64_t k = 0; k < count; ++k) {
    const Vec3_t start = plan.Start(k), end = plan.End(k);
    const bool reversed = plan.zigzag && (written % 2) == 1;
    ErrorKind rc = reversed ? ProjectPass(r, end, start) : ProjectPass(r, start, end);
    bool wrote = false;
    if (rc == ERR_OK) rc = WritePass(r, plan.zigzag, r->pass, &wrote);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (wrote) ++written;
  }
  return ERR_OK;
}

// A new projection context with a visit store of its own over the run's
// set-up, sinking into the array.
ErrorKind StoredContext(ProjSetup_t* setup, Array_t* sink, ProjSink_t sinkFunction, ProjContext_t** out) {
  ProjContext_t* context = nullptr;
  ProjVisitStore_t* store = nullptr;
  ErrorKind rc = ProjContextCreate(setup, nullptr, nullptr, sink, sinkFunction, nullptr, &context);
  if (rc == ERR_OK) rc = ProjVisitStoreCreate(&store);
  if (rc == ERR_OK) {
    // The context takes the store, or frees it when it cannot.
    rc = ProjContextSetVisitStore(store, context);
    store = nullptr;
  }
  if (rc != ERR_OK) {
    ProjVisitStoreFree(&store);
    ProjContextFree(&context);
    return ErrorFail(rc, kSrc);
  }
  *out = context;
  return ERR_OK;
}

// A pass a worker has projected and cleaned, waiting for the writer.
struct PassSlot {
  Array_t* positions = nullptr;  // owned
  bool reversed = false;
  bool done = false;
};

// One worker's own projection context and its times.
struct PassWorker {
  ProjContext_t* context = nullptr;
  double projection = 0.0;
  double filters = 0.0;
};

// The workers of one threaded run and what they share with the writer,
// under one lock taken once per pass.
class PassWorkers {
 public:
  PassWorkers(const ParallelRun* r, const PassPlan& plan, int32_t threads)
      : r_(r), plan_(plan), workers_(static_cast<size_t>(threads)),
        window_(kPassWindowPerThread * threads), slots_(static_cast<size_t>(window_)) {
    count_ = static_cast<int64_t>(plan.offsets.size());
    if (r->workers != nullptr) faultPass_ = r->workers->failPass;
  }
  PassWorkers(const PassWorkers&) = delete;
  PassWorkers& operator=(const PassWorkers&) = delete;
  ~PassWorkers() {
    Stop();
    for (PassWorker& w : workers_) ProjContextFree(&w.context);
    for (PassSlot& slot : slots_) ArrayFree(slot.positions);
  }

  // Contexts and slots, made on the calling thread: attaching the visit
  // stores makes the grid's piece copies before any worker reads the grid.
  ErrorKind Prepare() {
    for (PassSlot& slot : slots_) {
      const ErrorKind rc = ArrayCreate(sizeof(TposResult_t), kPassBlock, kPassBlock, &slot.positions);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    for (PassWorker& w : workers_) {
      const ErrorKind rc = StoredContext(r_->setup, nullptr, ProjSinkAppend, &w.context);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }

  ErrorKind Start() {
    try {
      pool_.reserve(workers_.size());
      for (PassWorker& w : workers_) pool_.emplace_back([this, &w] { Work(&w); });
    } catch (...) {
      // No thread to be had: the ones started are stopped by the caller.
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    return ERR_OK;
  }

  // Waits for pass k; its cleaned positions and the direction they were
  // projected in. A worker's failure is handed on.
  ErrorKind Take(int64_t k, Array_t** positions, bool* reversed) {
    std::unique_lock<std::mutex> lock(mutex_);
    PassSlot& slot = slots_[static_cast<size_t>(k % window_)];
    const auto waitStart = std::chrono::steady_clock::now();
    ready_.wait(lock, [&] { return slot.done || failure_ != ERR_OK; });
    waited_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
    if (failure_ != ERR_OK) return ErrorFail(failure_, kSrc);
    *positions = slot.positions;
    *reversed = slot.reversed;
    return ERR_OK;
  }

  // The writer is done with pass k: its slot takes a later pass.
  void Release(int64_t k) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[static_cast<size_t>(k % window_)].done = false;
      written_ = k + 1;
    }
    room_.notify_all();
  }

  // Stops the workers after the pass each is on and joins them.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : pool_) t.join();
    pool_.clear();
  }

  // After Stop: the workers' summed times, the writer's wait and the most
  // passes in flight.
  void Report(Path3AxisParallelTimes_t* times, Path3AxisParallelWorkers_t* settings) const {
    if (times != nullptr) {
      for (const PassWorker& w : workers_) {
        times->projection += w.projection;
        times->filters += w.filters;
      }
      times->wait += waited_;
    }
    if (settings != nullptr) settings->peakInFlight = std::max<int64_t>(settings->peakInFlight, peak_);
  }

 private:
  void Work(PassWorker* w) {
    const bool timed = r_->times != nullptr;
    for (;;) {
      int64_t k = 0;
      PassSlot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < written_ + window_; });
        if (stop_ || next_ >= count_) return;
        k = next_++;
        peak_ = std::max(peak_, next_ - written_);
        slot = &slots_[static_cast<size_t>(k % window_)];
      }
      // The direction the writer needs when every earlier pass is written.
      const bool reversed = plan_.zigzag && (k % 2) == 1;
      w->context->sinkData = slot->positions;
      const Vec3_t a = plan_.Start(k), b = plan_.End(k);
      auto lap = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
      auto addLap = [&](double* phase) {
        if (!timed) return;
        const auto now = std::chrono::steady_clock::now();
        *phase += std::chrono::duration<double>(now - lap).count();
        lap = now;
      };
      ErrorKind rc = k == faultPass_ ? ErrorFail(ERR_NO_MEMORY, kSrc)
                                     : (reversed ? DropPass(w->context, b, a) : DropPass(w->context, a, b));
      addLap(&w->projection);
      if (rc == ERR_OK) rc = CleanPass(r_, w->context, slot->positions);
      addLap(&w->filters);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->reversed = reversed;
        slot->done = true;
        if (rc != ERR_OK && failure_ == ERR_OK) failure_ = rc;
        if (rc != ERR_OK) stop_ = true;
      }
      ready_.notify_all();
      if (rc != ERR_OK) room_.notify_all();
    }
  }

  const ParallelRun* r_;
  const PassPlan& plan_;
  std::vector<PassWorker> workers_;
  int64_t window_;
  std::vector<PassSlot> slots_;
  std::vector<std::thread> pool_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a slot is done, or a worker failed
  std::condition_variable room_;   // the writer moved on, or stop
  int64_t count_ = 0;
  int64_t next_ = 0;     // the next pass a worker takes
  int64_t written_ = 0;  // the passes the writer is done with
  int64_t peak_ = 0;
  int64_t faultPass_ = -1;
  bool stop_ = false;
  ErrorKind failure_ = ERR_OK;
  double waited_ = 0.0;
};

// The threaded loop: workers project and clean, the calling thread asks the
// monitor, re-projects a pass whose direction the written count turned, and
// writes, in pass order.
ErrorKind ScanThreaded(ParallelRun* r, const PassPlan& plan, int32_t threads) {
  PassWorkers workers(r, plan, threads);
  ErrorKind rc = workers.Prepare();
  if (rc == ERR_OK) rc = workers.Start();
  int64_t written = 0;
  const int64_t count = static_cast<int64_t>(plan.offsets.size());
  for (int64_t k = 0; rc == ERR_OK && k < count; ++k) {
    Array_t* pass = nullptr;
    bool projectedReversed = false;
    ParallelLap(r, &Path3AxisParallelTimes_t::output);
    rc = workers.Take(k, &pass, &projectedReversed);
    if (r->times != nullptr) r->lap = std::chrono::steady_clock::now();
    if (rc != ERR_OK) break;  // a worker failed: nothing more is taken
    if (ProgressMonitorCancelled(r->monitor) != 0) rc = ErrorFail(ERR_CANCELLED, kSrc);
    const bool reversed = plan.zigzag && (written % 2) == 1;
    if (rc == ERR_OK && reversed != projectedReversed) {
      // An earlier pass held nothing: this one runs the other way.
      rc = ProjectPlannedPass(r, plan, k, reversed, r->passContext);
      pass = r->pass;
      ParallelLap(r, &Path3AxisParallelTimes_t::projection);
    }
    bool wrote = false;
    if (rc == ERR_OK) rc = WritePass(r, plan.zigzag, pass, &wrote);
    if (wrote) ++written;
    workers.Release(k);
  }
  workers.Stop();
  workers.Report(r->times, r->workers);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The fill pass dropped onto the part segment by segment and cleaned: the
// positions are left in r->pass.
ErrorKind ProjectFillPass(ParallelRun* r, const Trace_t* trace) {
  ErrorKind rc = ArrayClear(r->pass);
  RingNode_t* first = RingFirstNode(trace);
  const RingNode_t* last = RingLastNode(trace);
  for (RingNode_t* a = first; rc == ERR_OK && a != nullptr && a != last; a = RingNodeNext(a)) {
    Vec3_t pa = TraceVertexPos(TraceNodeVertex(a));
    Vec3_t pb = TraceVertexPos(TraceNodeVertex(RingNodeNext(a)));
    rc = ProjContextSetSegment(&pa, &pb, r->passContext);
    if (rc == ERR_OK) rc = ProjContextProject(r->passContext);
  }
  if (rc == ERR_OK) rc = CleanPass(r, r->passContext, r->pass);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Where a wall's edge comes within a tool's radius of the foot of another
// wall between two passes, the tool reaches the floor there only from
// centres in a window narrower than the stepover, which both passes may
// ride over on the walls' edges: the gaps between neighbouring passes (the
// planned lines, in order) are examined, and the passes that fill them are
// projected, cleaned and written one way after the scan.
ErrorKind FillGaps(ParallelRun* r, const PassPlan& plan) {
  const int64_t count = static_cast<int64_t>(plan.offsets.size());
  if (count < 2) return ERR_OK;
  TraceListNode_t* lines = nullptr;
  TraceListNode_t* fill = nullptr;
  ErrorKind rc = ERR_OK;
  for (int64_t k = 0; rc == ERR_OK && k < count; ++k) {
    Trace_t* line = nullptr;
    rc = TraceCreate(&line);
    for (const Vec3_t& p : {plan.Start(k), plan.End(k)}) {
      TraceVertex_t v{};
      TraceVertexSetPos(&v, Vec3_t{p.x, p.y, 0.0});
      if (rc == ERR_OK) rc = TraceAddVertex(line, &v);
    }
    if (rc == ERR_OK) rc = TraceListAppend(line, &lines);
    if (rc != ERR_OK) RingDestroy(&line);
  }
  if (rc == ERR_OK) rc = Path3AxisGapFillOrderedPasses(r->setup, lines, &fill);
  TraceFreeList(&lines);
  ParallelLap(r, &Path3AxisParallelTimes_t::filters);
  const TraceListNode_t* n = fill;
  while (rc == ERR_OK && n != nullptr) {
    if (ProgressMonitorCancelled(r->monitor) != 0) rc = ErrorFail(ERR_CANCELLED, kSrc);
    if (rc == ERR_OK) rc = ProjectFillPass(r, n->trace);
    ParallelLap(r, &Path3AxisParallelTimes_t::projection);
    bool wrote = false;
    if (rc == ERR_OK) rc = WritePass(r, false, r->pass, &wrote);
    n = TraceListNext(n) == fill ? nullptr : TraceListNext(n);
  }
  TraceFreeList(&fill);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The passes of the run after its set-up (steps 9 to 14).
ErrorKind ScanPasses(ParallelRun* r, const MopGlobalParams_t* g, const Box_t& box) {
  const double a = g->cutAngle * kDegreesToRadians;
  const Vec3_t d{std::cos(a), std::sin(a), 0.0};
  const Vec3_t n{-std::sin(a), std::cos(a), 0.0};
  double uMin = DBL_MAX, uMax = -DBL_MAX, vMin = DBL_MAX, vMax = -DBL_MAX;
  for (int c = 0; c < 4; ++c) {
    const Vec3_t corner{(c & 1) != 0 ? box.max[0] : box.min[0], (c & 2) != 0 ? box.max[1] : box.min[1], 0.0};
    const double u = geo::Dot(corner, d), v = geo::Dot(corner, n);
    uMin = std::fmin(uMin, u);
    uMax = std::fmax(uMax, u);
    vMin = std::fmin(vMin, v);
    vMax = std::fmax(vMax, v);
  }
  const double width = vMax - vMin;
  if (!(width >= 0.0)) return ERR_OK;
  if (width / r->s > static_cast<double>(kPath3AxisMaxParallelPasses)) return ErrorFail(ERR_STEPOVER, kSrc);
  const bool towardsMinusU = g->passMode == 0;
  PassPlan plan;
  plan.zigzag = g->passMode != 0 && g->passMode != 1;
  const double v0 = g->cutDirection == 1 ? vMax : vMin;
  plan.p0 = geo::Add(geo::Scale(d, towardsMinusU ? uMax : uMin), geo::Scale(n, v0));
  plan.along = geo::Scale(d, (towardsMinusU ? -1.0 : 1.0) * (uMax - uMin));
  plan.step = g->cutDirection == 1 ? geo::Scale(n, -1.0) : n;
  try {
    double t = 0.0;
    do {
      t += r->s;
      plan.offsets.push_back(t);
    } while (t <= width);
  } catch (...) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  const int32_t threads = RunThreads(r);
  ErrorKind rc = threads <= 1 || plan.offsets.size() < 2 ? ScanSequential(r, plan) : ScanThreaded(r, plan, threads);
  if (rc == ERR_OK) rc = FillGaps(r, plan);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The finished document (step 15).
ErrorKind FinishRun(ParallelRun* r, const Stock_t* stock, const MopGlobalParams_t* g, const MopEngageRetract_t* engage,
                    const MopClearance_t* clearance, ClsDocument_t* cl) {
  ErrorKind rc = Path3AxisStepDownOutput(r->stepDown);
  if (rc == ERR_OK) rc = PathOutputAddLeadMoves(stock, r->setup, engage, r->clearanceZ, cl);
  ClsDocument_t* doc = cl;
  if (rc == ERR_OK) rc = ClsLinearizeAllArcs(kLinearizeChord, &doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (g->cancelCheck != 0 && ProgressMonitorCancelled(r->monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  rc = Path3AxisFinishDocument(stock, r->setup, engage, clearance, r->clearanceZ, cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind RunParallel(ParallelRun* r, const Stock_t* stock, const MopGlobalParams_t* g,
                      const MopEngageRetract_t* engage, const MopClearance_t* clearance, const Box_t& partBox,
                      ClsDocument_t* cl) {
  ProjSetup_t* setup = r->setup;
  ErrorKind rc = Path3AxisCheckTolerance(PATH3AXIS_TOL_GLOBAL, g, setup);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!std::isfinite(g->cutAngle) || (g->cutDirection != 0 && g->cutDirection != 1))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  rc = Path3AxisComputeClearanceZ(nullptr, stock, setup->part, nullptr, nullptr, clearance, &r->clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  r->e = (g->intol + g->outol) / 2.0;
  Box_t box;
  rc = ScanBox(r, partBox, &box);
  if (rc == ERR_OK) rc = Path3AxisComputeStepover(g, setup->tool, &box, 0, &r->s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!std::isfinite(r->s) || !(r->s > 0.0)) return ErrorFail(ERR_STEPOVER, kSrc);
  rc = ArrayCreate(sizeof(TposResult_t), kPassBlock, kPassBlock, &r->pass);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kLinkBlock, kLinkBlock, &r->link);
  if (rc == ERR_OK && r->nest != nullptr) rc = ArrayCreate(sizeof(TposResult_t), kPassBlock, kPassBlock, &r->run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double w = MToolMaxRadius(0.0, setup->tool);
  Grow(w, &box);
  if ((g->parallelOptions & kPath3AxisParallelBoxMesh) != 0) {
    Box_t meshBox = box;
    meshBox.min[2] = partBox.min[2];
    if (g->useBottom != 0 && std::isfinite(g->bottom)) meshBox.min[2] = std::fmin(meshBox.min[2], g->bottom);
    r->boxMesh = ProjSetupAddBoxMesh(&meshBox, w, 2.0 * r->e, setup);
    if (r->boxMesh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    rc = MeshSetCheckFlags(r->boxMesh, 1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Grow(w, &box);
  }
  if ((g->parallelOptions & kPath3AxisParallelHoleCaps) != 0) r->holeCaps = ProjSetupCoverCircularHoles(r->e, setup);
  // The set-up is current again after the meshes it was given (a set-up an
  // earlier run took meshes out of holds no search structure until then),
  // and the contexts are made over it.
  rc = ProjSetupRefresh(setup);
  // With workers the writer's contexts project beside theirs: every context
  // keeps its marks in a visit store of its own.
  const bool stores = RunThreads(r) > 1 || (r->workers != nullptr && r->workers->visitStores != 0);
  if (rc == ERR_OK) {
    rc = stores ? StoredContext(setup, r->pass, ProjSinkAppend, &r->passContext)
                : ProjContextCreate(setup, nullptr, nullptr, r->pass, ProjSinkAppend, nullptr, &r->passContext);
  }
  if (rc == ERR_OK) {
    rc = stores ? StoredContext(setup, r->link, Path3AxisAppendValidPosition, &r->linkContext)
                : ProjContextCreate(setup, nullptr, nullptr, r->link, Path3AxisAppendValidPosition, nullptr,
                                    &r->linkContext);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double rt = GbuffToolCuttingRadius(setup->tool) - setup->tool->allowance;
  rc = Path3AxisStepDownCreate(g, partBox.max[2], partBox.min[2], rt, cl, &r->stepDown);
  ParallelLap(r, &Path3AxisParallelTimes_t::setup);
  if (rc == ERR_OK) rc = ScanPasses(r, g, box);
  if (rc == ERR_OK) rc = FinishRun(r, stock, g, engage, clearance, cl);
  ParallelLap(r, &Path3AxisParallelTimes_t::output);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path3AxisAppendValidPosition(void* array, TposResult_t* position) {
  if (array == nullptr || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (TposIsValid(position) == 0) return ERR_OK;
  const ErrorKind rc = ArrayAdd(position, static_cast<Array_t*>(array));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path3AxisOutputPositionPass(int32_t code, double tolerance, double clearanceZ, int32_t* state,
                                      Array_t* positions, Path3AxisStepDown_t* stepDown) {
  if (positions == nullptr || ArrayCount(positions) == 0 || stepDown == nullptr) return ERR_OK;
  if (state == nullptr || stepDown->operation == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (stepDown->useBottom != 0) rc = Path3AxisRaisePositionsToHeight(stepDown->bottom, positions);
  if (rc == ERR_OK && stepDown->useTop != 0) rc = Path3AxisCutPositionsAboveHeight(stepDown->top, positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int levels = stepDown->levels != nullptr ? ArrayCount(stepDown->levels) : 0;
  if (levels == 0) {
    Path3AxisSimplifyPositions(tolerance * kCleanShare, positions);
    rc = PathOutputPositionArray(tolerance, code, clearanceZ, state, positions, stepDown->operation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  Array_t* copy = nullptr;
  rc = ArrayCreate(sizeof(TposResult_t), ArrayCount(positions), kPassBlock, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double ceiling = DBL_MAX;
  for (int i = 0; i < levels && rc == ERR_OK; ++i) {
    const double z = *static_cast<const double*>(ArrayAt(stepDown->levels, i));
    auto* doc = static_cast<ClsDocument_t*>(ArrayPtrAt(stepDown->documents, i));
    rc = ArrayClear(copy);
    for (int k = 0; rc == ERR_OK && k < ArrayCount(positions); ++k) rc = ArrayAdd(ArrayAt(positions, k), copy);
    if (rc == ERR_OK) rc = Path3AxisRaisePositionsToHeight(z, copy);
    if (rc == ERR_OK) rc = Path3AxisCutPositionsAboveHeight(ceiling, copy);
    int32_t levelState = PATH_LINK_NONE;
    if (rc == ERR_OK) rc = PathOutputPositionArray(tolerance, code, clearanceZ, &levelState, copy, doc);
    ceiling = z;
  }
  ArrayFree(copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path3AxisOutputTracePass(int32_t /*code*/, double tolerance, double clearanceZ,
                                   const Path3AxisPassList_t* /*passList*/, TraceListNode_t** passes,
                                   Path3AxisStepDown_t* stepDown) {
  if (passes == nullptr || *passes == nullptr || stepDown == nullptr) return ERR_OK;
  if (stepDown->operation == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (stepDown->useBottom != 0) rc = TraceListSplitAtHeight(stepDown->bottom, *passes);
  if (rc == ERR_OK && stepDown->useTop != 0) rc = TraceListCutAtHeight(stepDown->top, passes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*passes == nullptr) return ERR_OK;
  const double thin = tolerance * kCleanShare;
  const int levels = stepDown->levels != nullptr ? ArrayCount(stepDown->levels) : 0;
  if (levels == 0) {
    rc = TraceListRemoveVertices(thin, nullptr, nullptr, passes);
    if (rc == ERR_OK && *passes != nullptr) rc = PathOutputTraceRing(clearanceZ, *passes, stepDown->operation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  double ceiling = DBL_MAX;
  for (int i = 0; i < levels; ++i) {
    const double z = *static_cast<const double*>(ArrayAt(stepDown->levels, i));
    auto* doc = static_cast<ClsDocument_t*>(ArrayPtrAt(stepDown->documents, i));
    TraceListNode_t* copy = nullptr;
    rc = TraceListCopy(*passes, &copy);
    if (rc == ERR_OK) rc = TraceListSplitAtHeight(z, copy);
    if (rc == ERR_OK) rc = TraceListCutAtHeight(ceiling, &copy);
    if (rc == ERR_OK && copy != nullptr) rc = TraceListRemoveVertices(thin, nullptr, nullptr, &copy);
    if (rc == ERR_OK && copy != nullptr) rc = PathOutputTraceRing(clearanceZ, copy, doc);
    TraceFreeList(&copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ceiling = z;
  }
  return ERR_OK;
}

int32_t Path3AxisParallelThreadCount() {
  int64_t threads = static_cast<int64_t>(std::thread::hardware_concurrency());
  if (threads < 1) threads = 1;
  threads = std::min<int64_t>(threads, kPath3AxisMaxFinishThreads);
  // The environment may lower the count, never raise it; a value that is not
  // a whole positive number as it stands is ignored.
  const char* text = std::getenv(kPath3AxisThreadsVariable);
  if (text != nullptr && text[0] != '\0') {
    const char* end = text + std::strlen(text);
    int64_t value = 0;
    const auto parsed = std::from_chars(text, end, value);
    if (parsed.ec == std::errc() && parsed.ptr == end && value >= 1) threads = std::min(threads, value);
  }
  return static_cast<int32_t>(threads);
}

ErrorKind Path3AxisParallelPasses(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                  const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                  const MopClearance_t* clearance, const void* checkMeshes,
                                  const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer, ClsDocument_t* cl) {
  return Path3AxisParallelPassesTimed(monitor, stock, setup, globals, engage, clearance, checkMeshes, regionNest,
                                      heightBuffer, cl, nullptr, nullptr);
}

ErrorKind Path3AxisParallelPassesTimed(CProgressMonitor* monitor, const Stock_t* stock, ProjSetup_t* setup,
                                       const MopGlobalParams_t* globals, const MopEngageRetract_t* engage,
                                       const MopClearance_t* clearance, const void* /*checkMeshes*/,
                                       const TraceNestNode_t* regionNest, const Gbuff_t* heightBuffer,
                                       ClsDocument_t* cl, Path3AxisParallelTimes_t* times,
                                       Path3AxisParallelWorkers_t* workers) {
  if (setup == nullptr || globals == nullptr || engage == nullptr || clearance == nullptr || cl == nullptr) {
    if (cl != nullptr) ClsClear(cl);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Path3AxisStartMonitor(monitor);
  ErrorKind rc = ERR_OK;
  Box_t partBox;
  if (setup->tool == nullptr || setup->part == nullptr || GeomGetBox(setup->part, &partBox) != ERR_OK) {
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ParallelRun run;
  if (rc == ERR_OK) {
    run.monitor = monitor;
    run.setup = setup;
    run.nest = regionNest;
    run.buffer = heightBuffer;
    run.times = times;
    run.workers = workers;
    if (times != nullptr) run.lap = std::chrono::steady_clock::now();
    rc = RunParallel(&run, stock, globals, engage, clearance, partBox, cl);
    FreeRun(&run);
    ParallelLap(&run, &Path3AxisParallelTimes_t::setup);
    // The part gets its own box back: the added meshes had grown it.
    setup->part->box = partBox;
  }
  if (ProgressMonitorCancelled(monitor) != 0) rc = ErrorFail(ERR_CANCELLED, kSrc);
  if (rc != ERR_OK) ClsClear(cl);
  return rc;
}
