#include "features/MachFeatureBoundary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <set>
#include <unordered_map>

#include "base/record.h"
#include "base/ring.h"
#include "base/stream.h"
#include "trace/TraceArchive.h"
#include "trace/traceAppend.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceFinite.h"
#include "trace/traceGraphJoin.h"
#include "trace/traceListTransform.h"
#include "trace/traceTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/tracePredicates.h"

namespace {

constexpr const char* kSrc = "src/MachFeatureBoundary";

constexpr int32_t kSubclassVersion = 1;
constexpr int32_t kPartVersion = 1;
constexpr double kProfileTraceVersion = 8.0;
// The distance the walk starts its search from.
constexpr double kNoNearEnds = 1e21;

// The class tables (see the header comment).
constexpr MachFeatureBoundaryKinds kPocketKinds = {
    {1, 1, 1, 1, 2}, {true, true, true, true, false}, {false, false, false, false, true}};
constexpr MachFeatureBoundaryKinds kSlotKinds = kPocketKinds;
constexpr MachFeatureBoundaryKinds kFaceKinds = {
    {2, 2, 1, 2, 2}, {false, false, true, false, false}, {false, true, false, true, false}};

int KindIndex(int32_t kind) { return kind >= 1 && kind <= 4 ? kind : 0; }

// The subclass and boundary versions ahead of the part count.
struct BoundaryHead {
  int32_t subclassVersion;
  int32_t version;
};
constexpr RecordField_t kHeadFields[] = {
    RECORD_I32(BoundaryHead, subclassVersion),
    RECORD_I32(BoundaryHead, version),
};
constexpr RecordDesc_t kHeadDesc = {"C2DMachFeatureBoundary", kHeadFields, 2, sizeof(BoundaryHead)};
static_assert(RecordDescValid(kHeadDesc));

struct PartHead {
  int32_t version;
  int32_t kind;
  int32_t hasTrace;
};
constexpr RecordField_t kPartFields[] = {
    RECORD_I32(PartHead, version),
    RECORD_I32(PartHead, kind),
    RECORD_I32(PartHead, hasTrace),
};
constexpr RecordDesc_t kPartDesc = {"MachFeatureBoundaryPart", kPartFields, 3, sizeof(PartHead)};
static_assert(RecordDescValid(kPartDesc));

// After the parts: the tolerance from version 2, the depth from version 3.
struct BoundaryTail {
  double tolerance;
  double depth;
};
constexpr RecordField_t kTailFields[] = {
    RECORD_F64(BoundaryTail, tolerance).From(2),
    RECORD_F64(BoundaryTail, depth).From(3),
};
constexpr RecordDesc_t kTailDesc = {"C2DMachFeatureBoundary tail", kTailFields, 2, sizeof(BoundaryTail)};
static_assert(RecordDescValid(kTailDesc));

// The part layout has one version; its version word is its first field.
constexpr double kPartLayout = 0.0;

bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

void DestroyPart(MachFeatureBoundaryPart* part) {
  if (part == nullptr) return;
  if (part->trace != nullptr) RingDestroy(&part->trace);
  delete part;
}

// A part whose trace holds a coordinate that is not a number is damaged (a
// record broken in storage or an upstream fault): every measure of it
// answers quietly wrong, so no trace is built from such a boundary.
bool PartsFinite(const std::vector<MachFeatureBoundaryPart*>& parts) {
  return std::all_of(parts.begin(), parts.end(),
                     [](const MachFeatureBoundaryPart* p) { return TraceVerticesFinite(p->trace); });
}

// Without counting: a count walks the whole ring.
bool HasVertices(const Trace_t* trace) { return trace != nullptr && trace->nodes != nullptr; }

// True when the trace has at least `count` vertices; walks no further.
bool HasAtLeastVertices(const Trace_t* trace, int count) {
  if (!HasVertices(trace)) return count <= 0;
  const RingNode_t* n = trace->nodes;
  int seen = 0;
  do {
    if (++seen >= count) return true;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return false;
}

double Distance(const Vec3_t& a, const Vec3_t& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

Vec3_t VertexPoint(const TraceVertex_t* v) { return Vec3_t{v->x, v->y, v->z}; }

// True when the trace has no two distinct ends to join: empty, closed or a
// point (ends within kMachFeatureBoundaryClosedGap).
bool PassedOver(const Trace_t* trace) {
  if (!HasVertices(trace)) return true;
  const double d = Distance(VertexPoint(TraceFirstVertex(trace)), VertexPoint(TraceLastVertex(trace)));
  return d <= kMachFeatureBoundaryClosedGap;
}

// The traces of a list, taken out of its nodes; the nodes are freed.
std::vector<Trace_t*> TakeTraces(TraceListNode_t** list) {
  std::vector<Trace_t*> traces;
  if (*list == nullptr) return traces;
  TraceListNode_t* n = *list;
  do {
    if (n->trace != nullptr) traces.push_back(n->trace);
    n->trace = nullptr;
    n = TraceListNext(n);
  } while (n != *list);
  TraceFreeList(list);
  return traces;
}

// A list of the traces (taken over); on a failure the traces not yet listed
// are destroyed.
ErrorKind ListOf(std::vector<Trace_t*>* traces, TraceListNode_t** out) {
  *out = nullptr;
  for (size_t i = 0; i < traces->size(); ++i) {
    const ErrorKind rc = TraceListAppend((*traces)[i], out);
    if (rc != ERR_OK) {
      for (size_t j = i; j < traces->size(); ++j) RingDestroy(&(*traces)[j]);
      traces->clear();
      return ErrorFail(rc, kSrc);
    }
  }
  traces->clear();
  return ERR_OK;
}

// Joins b onto a by the pairing of TraceNearestEnds; the joined trace is
// handed back (it took a's place).
ErrorKind JoinPair(Trace_t* a, Trace_t* b, int32_t pairing, Trace_t** joined) {
  ErrorKind rc = ERR_OK;
  switch (pairing) {
    case 0: rc = TraceJoin(&b, &a); break;
    case 1:
      RingReverse(b);
      rc = TraceJoin(&b, &a);
      break;
    case 2:
      RingReverse(b);
      rc = TraceJoin(&a, &b);
      break;
    default: rc = TraceJoin(&a, &b); break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *joined = pairing <= 1 ? a : b;
  return ERR_OK;
}

// The joining walk over a vector of traces as the walk is specified: every
// later trace scanned for each trace (see JoinPartsByNearestEnds).
ErrorKind JoinWalkScan(std::vector<Trace_t*>* traces, double gap) {
  std::vector<Trace_t*>& t = *traces;
  size_t i = 0;
  while (t.size() > 1 && i + 1 < t.size()) {
    if (PassedOver(t[i])) {
      ++i;
      continue;
    }
    double best = kNoNearEnds;
    size_t bestIndex = 0;
    int32_t bestPairing = -1;
    for (size_t j = i + 1; j < t.size(); ++j) {
      if (PassedOver(t[j])) continue;
      int32_t pairing = -1;
      double d = kNoNearEnds;
      const ErrorKind rc = TraceNearestEnds(t[i], t[j], &pairing, &d);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // A NaN distance is never below the best.
      if (pairing >= 0 && d < best) {
        best = d;
        bestIndex = j;
        bestPairing = pairing;
      }
    }
    if (bestPairing < 0 || !(best < gap)) {
      ++i;
      continue;
    }
    Trace_t* joined = nullptr;
    const ErrorKind rc = JoinPair(t[i], t[bestIndex], bestPairing, &joined);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The joined trace takes A's place; B's place goes.
    t[i] = joined;
    t.erase(t.begin() + static_cast<std::ptrdiff_t>(bestIndex));
    if (bestPairing >= 2) i = 0;
  }
  return ERR_OK;
}

// The same walk with the trace ends in a grid of cells of the gap's size:
// only traces with an end closer than the gap to one of A's can be joined to
// it, so those are the only ones measured, and the nearest of them (the first
// in list order on equal distances) is the walk's choice. A trace examined
// without a join stays done: a join makes a trace whose ends are ends of two
// traces after it in the list, which it measured already, so when the walk
// starts again it would find nothing for it again. The walk starts again
// from the first trace still to examine.
class EndGrid {
 public:
  explicit EndGrid(double cell) : cell_(cell) {}
  // False for a point that is not finite or too far out for the grid.
  bool Cell(const Vec3_t& p, int64_t c[3]) const {
    const double v[3] = {p.x / cell_, p.y / cell_, p.z / cell_};
    for (int k = 0; k < 3; ++k) {
      if (!(std::fabs(v[k]) < kGridReach)) return false;
      c[k] = static_cast<int64_t>(std::floor(v[k]));
    }
    return true;
  }
  void Insert(int32_t slot, const Vec3_t& p) {
    int64_t c[3];
    if (Cell(p, c)) cells_[Key(c)].push_back(slot);
  }
  void Remove(int32_t slot, const Vec3_t& p) {
    int64_t c[3];
    if (!Cell(p, c)) return;
    const auto it = cells_.find(Key(c));
    if (it == cells_.end()) return;
    auto& v = it->second;
    const auto at = std::find(v.begin(), v.end(), slot);
    if (at != v.end()) v.erase(at);
  }
  // Every slot with an end in the 27 cells around p (a slot may come twice).
  template <class Visit>
  void Near(const Vec3_t& p, Visit visit) const {
    int64_t c[3];
    if (!Cell(p, c)) return;
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const int64_t n[3] = {c[0] + dx, c[1] + dy, c[2] + dz};
          const auto it = cells_.find(Key(n));
          if (it == cells_.end()) continue;
          for (int32_t slot : it->second) visit(slot);
        }
      }
    }
  }
  // Cells this far out still have exact integer indices.
  static constexpr double kGridReach = 1e15;

 private:
  static uint64_t Key(const int64_t c[3]) {
    return static_cast<uint64_t>(c[0]) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(c[1]) * 0xC2B2AE3D27D4EB4Full ^
           static_cast<uint64_t>(c[2]) * 0x165667B19E3779F9ull;
  }
  double cell_;
  std::unordered_map<uint64_t, std::vector<int32_t>> cells_;
};

Vec3_t StartOf(const Trace_t* t) { return VertexPoint(TraceFirstVertex(t)); }
Vec3_t EndOf(const Trace_t* t) { return VertexPoint(TraceLastVertex(t)); }

ErrorKind JoinWalkIndexed(std::vector<Trace_t*>* traces, double gap) {
  std::vector<Trace_t*>& t = *traces;
  const int32_t n = static_cast<int32_t>(t.size());
  EndGrid grid(gap);
  // A trace is in the grid while it can be joined to (open, in the list).
  std::vector<bool> indexed(static_cast<size_t>(n), false);
  const auto index = [&](int32_t s) {
    if (PassedOver(t[s])) return;
    grid.Insert(s, StartOf(t[s]));
    grid.Insert(s, EndOf(t[s]));
    indexed[s] = true;
  };
  const auto unindex = [&](int32_t s) {
    if (!indexed[s]) return;
    grid.Remove(s, StartOf(t[s]));
    grid.Remove(s, EndOf(t[s]));
    indexed[s] = false;
  };
  for (int32_t s = 0; s < n; ++s) index(s);
  // The traces the walk still has to examine, by list place.
  std::set<int32_t> pending;
  for (int32_t s = 0; s < n; ++s) pending.insert(s);
  std::vector<int32_t> seen(static_cast<size_t>(n), -1);
  int32_t query = 0;
  int32_t count = n;
  auto current = pending.begin();
  while (count > 1 && current != pending.end()) {
    const int32_t a = *current;
    if (PassedOver(t[a])) {
      current = pending.erase(current);
      continue;
    }
    double best = kNoNearEnds;
    int32_t bestSlot = -1;
    int32_t bestPairing = -1;
    ErrorKind rc = ERR_OK;
    ++query;
    const auto measure = [&](int32_t b) {
      if (b <= a || seen[b] == query || rc != ERR_OK) return;
      seen[b] = query;
      int32_t pairing = -1;
      double d = kNoNearEnds;
      rc = TraceNearestEnds(t[a], t[b], &pairing, &d);
      if (pairing >= 0 && (d < best || (d == best && b < bestSlot))) {
        best = d;
        bestSlot = b;
        bestPairing = pairing;
      }
    };
    grid.Near(StartOf(t[a]), measure);
    grid.Near(EndOf(t[a]), measure);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (bestSlot < 0 || !(best < gap)) {
      current = pending.erase(current);
      continue;
    }
    unindex(a);
    unindex(bestSlot);
    Trace_t* joined = nullptr;
    rc = JoinPair(t[a], t[bestSlot], bestPairing, &joined);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    t[a] = joined;
    t[bestSlot] = nullptr;
    pending.erase(bestSlot);
    --count;
    index(a);
    current = bestPairing <= 1 ? pending.find(a) : pending.begin();
  }
  // Left in list order.
  t.erase(std::remove(t.begin(), t.end(), nullptr), t.end());
  return ERR_OK;
}

// The walk: through the grid of ends where the gap makes one, else scanning.
ErrorKind JoinWalk(std::vector<Trace_t*>* traces, double gap) {
  // No distance is below a gap that is not above 0 (or NaN): nothing joins.
  if (!(gap > 0)) return ERR_OK;
  double reach = 0;
  for (const Trace_t* trace : *traces) {
    if (!HasVertices(trace)) continue;
    for (const Vec3_t& p : {StartOf(trace), EndOf(trace)}) {
      for (double v : {p.x, p.y, p.z}) {
        if (std::isfinite(v)) reach = std::max(reach, std::fabs(v));
      }
    }
  }
  if (!std::isfinite(gap) || reach / gap >= EndGrid::kGridReach) return JoinWalkScan(traces, gap);
  return JoinWalkIndexed(traces, gap);
}

}  // namespace

// ---- Construction -----------------------------------------------------------------

C2DMachFeatureBoundary::C2DMachFeatureBoundary()
    : tolerance(kMachFeatureBoundaryTolerance), depth(kMachFeatureBoundaryDepth) {}

C2DMachFeatureBoundary::C2DMachFeatureBoundary(double toleranceIn, double depthIn)
    : tolerance(toleranceIn), depth(depthIn) {}

C2DMachFeatureBoundary::C2DMachFeatureBoundary(double toleranceIn, double depthIn, Trace_t* trace, int32_t kind)
    : tolerance(toleranceIn), depth(depthIn) {
  auto* part = new (std::nothrow) MachFeatureBoundaryPart{trace, kind};
  if (part == nullptr) {
    if (trace != nullptr) RingDestroy(&trace);
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return;
  }
  parts.push_back(part);
}

C2DMachFeatureBoundary::~C2DMachFeatureBoundary() {
  for (MachFeatureBoundaryPart* part : parts) DestroyPart(part);
  parts.clear();
}

void C2DMachFeatureBoundary::AddPart(MachFeatureBoundaryPart* part) {
  if (part != nullptr) parts.push_back(part);
}

// ---- Classes ------------------------------------------------------------------------

int C2DMachFeatureBoundary::ClassifyBy(const MachFeatureBoundaryKinds& kinds, const MachFeatureBoundaryPart* part) {
  if (part == nullptr) return -1;
  return kinds.classOf[KindIndex(part->kind)];
}

bool C2DMachFeatureBoundary::AnyPartCounts(const bool (&counts)[5]) const {
  return std::any_of(parts.begin(), parts.end(),
                     [&](const MachFeatureBoundaryPart* p) { return counts[KindIndex(p->kind)]; });
}

int CPocketFeatureBoundary::ClassifyPart(const MachFeatureBoundaryPart* part) { return ClassifyBy(kPocketKinds, part); }
bool CPocketFeatureBoundary::HasClass2Part() { return AnyPartCounts(kPocketKinds.countsForClass2); }
bool CPocketFeatureBoundary::HasClass1Part() { return AnyPartCounts(kPocketKinds.countsForClass1); }

int CSlotFeatureBoundary::ClassifyPart(const MachFeatureBoundaryPart* part) { return ClassifyBy(kSlotKinds, part); }
bool CSlotFeatureBoundary::HasClass2Part() { return AnyPartCounts(kSlotKinds.countsForClass2); }
bool CSlotFeatureBoundary::HasClass1Part() { return AnyPartCounts(kSlotKinds.countsForClass1); }

int CPlanarFaceFeatureBoundary::ClassifyPart(const MachFeatureBoundaryPart* part) {
  return ClassifyBy(kFaceKinds, part);
}
bool CPlanarFaceFeatureBoundary::HasClass2Part() { return AnyPartCounts(kFaceKinds.countsForClass2); }
bool CPlanarFaceFeatureBoundary::HasClass1Part() { return AnyPartCounts(kFaceKinds.countsForClass1); }

// ---- The machining boundary ----------------------------------------------------------

ErrorKind C2DMachFeatureBoundary::BuildBoundaryTrace(const CvFrame_t* frame, Trace_t** out, bool mark) {
  if (out == nullptr || !PartsFinite(parts)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A closed part is the boundary: the first closed one in part order. A
  // point (fewer than three vertices, closed by the trace kernel's measure)
  // bounds nothing and is not taken for one.
  for (MachFeatureBoundaryPart* part : parts) {
    if (part->trace == nullptr || TraceIsClosed(part->trace) == 0 || !HasAtLeastVertices(part->trace, 3)) continue;
    Trace_t* copy = nullptr;
    const ErrorKind rc = TraceCopy(part->trace, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (mark) TraceSetVertexFlags(ClassifyPart(part), copy);
    if (frame != nullptr) TraceTransform(0, frame, copy);
    *out = copy;
    return ERR_OK;
  }

  std::vector<Trace_t*> work;
  ErrorKind rc = ERR_OK;
  for (MachFeatureBoundaryPart* part : parts) {
    if (part->trace == nullptr) continue;
    Trace_t* copy = nullptr;
    rc = TraceCopy(part->trace, &copy);
    if (rc != ERR_OK) break;
    work.push_back(copy);
    if (!mark) continue;
    const int cls = ClassifyPart(part);
    Vec3_t start{};
    Vec3_t end{};
    if (cls == 1 && HasVertices(copy) && TraceAsLine(copy, tolerance, &start, &end) != 0) {
      // A straight wall gets an inner vertex: the last vertex moves to the
      // midpoint and a copy of it follows.
      TraceVertex_t* last = TraceLastVertex(copy);
      const TraceVertex_t kept = *last;
      last->x = 0.5 * (start.x + end.x);
      last->y = 0.5 * (start.y + end.y);
      last->z = 0.5 * (start.z + end.z);
      rc = TraceAddVertex(copy, &kept);
      if (rc != ERR_OK) break;
    }
    TraceSetVertexFlags(cls, copy);
  }
  TraceListNode_t* list = nullptr;
  if (rc == ERR_OK) {
    rc = ListOf(&work, &list);
  }
  for (Trace_t*& t : work) RingDestroy(&t);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  if (mark) {
    rc = JoinPartsByNearestEnds(&list, tolerance);
  } else {
    rc = TraceGraphJoinList(tolerance, &list);
    if (rc == ERR_OK) rc = TraceListChain(tolerance, &list);
  }
  if (rc == ERR_OK && BsListCount(list) != 1) rc = ERR_FAILED;
  if (rc == ERR_OK) rc = TraceListClean(&list);
  // Cleaning may remove the one trace: then there is no boundary.
  if (rc == ERR_OK && (list == nullptr || list->trace == nullptr)) rc = ERR_FAILED;
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  Trace_t* trace = list->trace;
  list->trace = nullptr;
  TraceFreeList(&list);
  TraceCloseGap(std::max(tolerance, kMachFeatureBoundaryTolerance), trace);
  if (frame != nullptr) TraceTransform(0, frame, trace);
  *out = trace;
  return ERR_OK;
}

ErrorKind C2DMachFeatureBoundary::GetClass1Traces(const CvFrame_t* frame, TraceListNode_t** out) {
  if (out == nullptr || !PartsFinite(parts)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* list = nullptr;
  ErrorKind rc = ERR_OK;
  for (MachFeatureBoundaryPart* part : parts) {
    if (part->trace == nullptr || ClassifyPart(part) != 1) continue;
    Trace_t* copy = nullptr;
    rc = TraceCopy(part->trace, &copy);
    if (rc == ERR_OK) {
      rc = TraceListAppend(copy, &list);
      if (rc != ERR_OK) RingDestroy(&copy);
    }
    if (rc != ERR_OK) break;
  }
  if (rc == ERR_OK && list != nullptr) rc = TraceGraphJoinList(tolerance, &list);
  if (rc == ERR_OK && list != nullptr) rc = TraceListChain(tolerance, &list);
  if (rc != ERR_OK) {
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  if (frame != nullptr && list != nullptr) TraceListTransform(0, frame, list);
  TraceFreeList(out);
  *out = list;
  return ERR_OK;
}

ErrorKind C2DMachFeatureBoundary::JoinPartsByNearestEnds(TraceListNode_t** list, double gap) {
  if (list == nullptr || *list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (BsListCount(*list) == 1) return ERR_OK;
  std::vector<Trace_t*> traces = TakeTraces(list);
  const ErrorKind walked = JoinWalk(&traces, gap);
  // What was joined stays joined, on a failure too.
  const ErrorKind listed = ListOf(&traces, list);
  if (walked != ERR_OK) return ErrorFail(walked, kSrc);
  if (listed != ERR_OK) return ErrorFail(listed, kSrc);
  return ERR_OK;
}

ErrorKind C2DMachFeatureBoundary::JoinListOntoList(TraceListNode_t** first, TraceListNode_t** second, double gap) {
  if (first == nullptr || second == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*second != nullptr) {
    const ErrorKind rc = BsListAppendList(*second, reinterpret_cast<BsListNode_t**>(first));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *second = nullptr;
  }
  const ErrorKind rc = JoinPartsByNearestEnds(first, gap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (BsListCount(*first) != 1) return ErrorFail(ERR_FAILED, kSrc);
  return ERR_OK;
}

ErrorKind C2DMachFeatureBoundary::OrderParts(double gap) {
  if (parts.size() < 2) return ERR_OK;
  for (const MachFeatureBoundaryPart* part : parts) {
    if (!HasVertices(part->trace)) return ErrorFail(ERR_EMPTY, kSrc);
  }
  struct Link {
    size_t index;
    bool reversed;
  };
  const auto startOf = [&](size_t i) { return VertexPoint(TraceFirstVertex(parts[i]->trace)); };
  const auto endOf = [&](size_t i) { return VertexPoint(TraceLastVertex(parts[i]->trace)); };
  const auto near = [&](const Vec3_t& a, const Vec3_t& b) { return Distance(a, b) < gap; };

  std::vector<Link> chain{{0, false}};
  std::vector<bool> taken(parts.size(), false);
  taken[0] = true;
  Vec3_t chainStart = startOf(0);
  Vec3_t chainEnd = endOf(0);
  for (size_t round = 1; round < parts.size(); ++round) {
    bool found = false;
    for (size_t i = 0; i < parts.size() && !found; ++i) {
      if (taken[i]) continue;
      const Vec3_t s = startOf(i);
      const Vec3_t e = endOf(i);
      if (near(s, chainEnd)) {
        chain.push_back({i, false});
        chainEnd = e;
      } else if (near(e, chainEnd)) {
        chain.push_back({i, true});
        chainEnd = s;
      } else if (near(e, chainStart)) {
        chain.insert(chain.begin(), {i, false});
        chainStart = s;
      } else if (near(s, chainStart)) {
        chain.insert(chain.begin(), {i, true});
        chainStart = e;
      } else {
        continue;
      }
      taken[i] = true;
      found = true;
    }
    if (!found) return ErrorFail(ERR_FAILED, kSrc);
  }
  std::vector<MachFeatureBoundaryPart*> ordered;
  ordered.reserve(parts.size());
  for (const Link& link : chain) {
    if (link.reversed) RingReverse(parts[link.index]->trace);
    ordered.push_back(parts[link.index]);
  }
  parts = std::move(ordered);
  return ERR_OK;
}

// ---- Part queries and edits -------------------------------------------------------------

bool C2DMachFeatureBoundary::HasClosedPart() const {
  return std::any_of(parts.begin(), parts.end(), [](const MachFeatureBoundaryPart* p) {
    return p->trace != nullptr && TraceIsClosed(p->trace) != 0;
  });
}

bool C2DMachFeatureBoundary::HasClass1PartByClassify() {
  return std::any_of(parts.begin(), parts.end(), [this](const MachFeatureBoundaryPart* p) { return ClassifyPart(p) == 1; });
}

bool C2DMachFeatureBoundary::HasKind2Part() const {
  return std::any_of(parts.begin(), parts.end(), [](const MachFeatureBoundaryPart* p) { return p->kind == 2; });
}

void C2DMachFeatureBoundary::Translate(const Vec3_t* vector) {
  for (MachFeatureBoundaryPart* part : parts) Translate(part, vector);
}

void C2DMachFeatureBoundary::Translate(MachFeatureBoundaryPart* part, const Vec3_t* vector) {
  if (part != nullptr && part->trace != nullptr && vector != nullptr) TraceTranslate(part->trace, vector);
}

void C2DMachFeatureBoundary::ReversePart(MachFeatureBoundaryPart* part) {
  if (part != nullptr && part->trace != nullptr) RingReverse(part->trace);
}

ErrorKind C2DMachFeatureBoundary::GetPartStartPoint(const MachFeatureBoundaryPart* part, Vec3_t* point) const {
  if (part == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertices(part->trace)) return ErrorFail(ERR_EMPTY, kSrc);
  *point = VertexPoint(TraceFirstVertex(part->trace));
  return ERR_OK;
}

ErrorKind C2DMachFeatureBoundary::GetPartEndPoint(const MachFeatureBoundaryPart* part, Vec3_t* point) const {
  if (part == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasVertices(part->trace)) return ErrorFail(ERR_EMPTY, kSrc);
  *point = VertexPoint(TraceLastVertex(part->trace));
  return ERR_OK;
}

void C2DMachFeatureBoundary::ResetTolerance() { tolerance = kMachFeatureBoundaryTolerance; }

// ---- Record ------------------------------------------------------------------------------

ErrorKind C2DMachFeatureBoundary::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const BoundaryHead head{kSubclassVersion, kMachFeatureBoundaryVersion};
  ErrorKind rc = RecordWrite(&kHeadDesc, kPartLayout, stream, &head);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!StreamPutI32(stream, static_cast<int32_t>(parts.size()))) return ErrorFail(ERR_WRITE, kSrc);
  for (const MachFeatureBoundaryPart* part : parts) {
    const PartHead p{kPartVersion, part->kind, HasVertices(part->trace) ? 1 : 0};
    rc = RecordWrite(&kPartDesc, kPartLayout, stream, &p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (p.hasTrace != 0) {
      rc = TraceArchiveWrite(kProfileTraceVersion, stream, part->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  const BoundaryTail tail{tolerance, depth};
  rc = RecordWrite(&kTailDesc, kMachFeatureBoundaryVersion, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind C2DMachFeatureBoundary::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoundaryHead head{};
  ErrorKind rc = RecordRead(&kHeadDesc, kPartLayout, RECORD_FORM_WIDE, stream, &head);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (head.subclassVersion != kSubclassVersion) return ErrorFail(ERR_FAILED, kSrc);
  if (head.version < 1 || head.version > kMachFeatureBoundaryVersion) return ErrorFail(ERR_FAILED, kSrc);
  int32_t count = 0;
  if (!StreamGetI32(stream, &count) || count < 0) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    PartHead p{};
    rc = RecordRead(&kPartDesc, kPartLayout, RECORD_FORM_WIDE, stream, &p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (p.version != kPartVersion) return ErrorFail(ERR_FAILED, kSrc);
    Trace_t* trace = nullptr;
    if (p.hasTrace != 0) {
      rc = TraceArchiveRead(kProfileTraceVersion, stream, &trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    auto* part = new (std::nothrow) MachFeatureBoundaryPart{trace, p.kind};
    if (part == nullptr) {
      if (trace != nullptr) RingDestroy(&trace);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    parts.push_back(part);
  }
  BoundaryTail tail{tolerance, depth};
  rc = RecordRead(&kTailDesc, head.version, RECORD_FORM_WIDE, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  tolerance = head.version == 1 ? kMachFeatureBoundaryTolerance : tail.tolerance;
  depth = tail.depth;
  return ERR_OK;
}
