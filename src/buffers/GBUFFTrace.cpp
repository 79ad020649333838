// Boundary tracing over the cell flags of a height buffer.
#include "buffers/GBUFFTrace.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/progress.h"
#include "base/tol.h"
#include "buffers/GbuffFill.h"

namespace {

const char kSrc[] = "src/GBUFFTrace";

constexpr int32_t kVisitShift = 5;
constexpr int32_t kStateMask = 0x7;
constexpr int32_t kSaddleBit = 0x4;   // state 4 or 5: a saddle passed once
constexpr int32_t kSideBitShift = 3;  // saddle side bits above the state
// Two candidate exits of a saddle are alike when their dot products differ
// by no more than this.
constexpr double kSaddleTie = 1e-14;

int32_t& Word(Gbuff_t* gb, int32_t ix, int32_t iy) { return gb->cellFlags[GbuffIndex(gb, ix, iy)]; }

int32_t State(Gbuff_t* gb, int32_t ix, int32_t iy) { return (Word(gb, ix, iy) & GBUFF_CELL_VISITS) >> kVisitShift; }

void SetState(Gbuff_t* gb, int32_t ix, int32_t iy, int32_t state) {
  int32_t& w = Word(gb, ix, iy);
  w = (w & ~GBUFF_CELL_VISITS) | ((state << kVisitShift) & GBUFF_CELL_VISITS);
}

// The nodes of a side: From then To.
void SideNodes(int32_t ix, int32_t iy, int32_t side, int32_t n[4]) {
  switch (side) {
    case 1: n[0] = ix, n[1] = iy, n[2] = ix + 1, n[3] = iy; break;
    case 2: n[0] = ix + 1, n[1] = iy, n[2] = ix + 1, n[3] = iy + 1; break;
    case 3: n[0] = ix + 1, n[1] = iy + 1, n[2] = ix, n[3] = iy + 1; break;
    default: n[0] = ix, n[1] = iy + 1, n[2] = ix, n[3] = iy; break;
  }
}

bool Crosses(Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side, void* ctx, GbuffCrossFn cross) {
  int32_t n[4];
  SideNodes(ix, iy, side, n);
  return cross(ctx, gb, n[0], n[1], n[2], n[3]) != 0;
}

Vec3_t SideMid(const Gbuff_t* gb, int32_t ix, int32_t iy, int32_t side) {
  const double x = GbuffNodeX(gb, ix), y = GbuffNodeY(gb, iy);
  switch (side) {
    case 1: return {x + gb->dx / 2, y, 0};
    case 2: return {x + gb->dx, y + gb->dy / 2, 0};
    case 3: return {x + gb->dx / 2, y + gb->dy, 0};
    default: return {x, y + gb->dy / 2, 0};
  }
}

// The point of a contour element (laid out as a trace vertex).
Vec3_t ElementPoint(const RingNode_t* node) {
  const TraceVertex_t* v = static_cast<const TraceVertex_t*>(node->payload);
  return Vec3_t{v->x, v->y, v->z};
}

int32_t PopCount4(int32_t bits) { return (bits & 1) + ((bits >> 1) & 1) + ((bits >> 2) & 1) + ((bits >> 3) & 1); }

// The window of the walk: cells rowStart <= ix < rowEnd, colStart <= iy < colEnd.
struct Window {
  int32_t rowStart, rowEnd, colStart, colEnd;
  bool Holds(int32_t ix, int32_t iy) const { return ix >= rowStart && ix < rowEnd && iy >= colStart && iy < colEnd; }
};

Window MakeWindow(const Gbuff_t* gb, const Box_t* box) {
  if (box == nullptr) return Window{0, gb->nx - 1, 0, gb->ny - 1};
  auto lo = [](double v, double origin, double step) {
    const double f = MathRoundNearest((v - origin) / step) - 2;
    return f > 0 ? f : 0.0;
  };
  auto hi = [](double v, double origin, double step, int32_t count) {
    const double f = MathRoundNearest((v - origin) / step) + 2;
    return f < count - 1.0 ? f : count - 1.0;
  };
  Window w{};
  const double r0 = lo(box->min[0], gb->x0, gb->dx), r1 = hi(box->max[0], gb->x0, gb->dx, gb->nx);
  const double c0 = lo(box->min[1], gb->y0, gb->dy), c1 = hi(box->max[1], gb->y0, gb->dy, gb->ny);
  // Not a number or an empty box: an empty window.
  if (!(r0 <= r1) || !(c0 <= c1)) return Window{0, 0, 0, 0};
  w.rowStart = static_cast<int32_t>(r0);
  w.rowEnd = static_cast<int32_t>(r1);
  w.colStart = static_cast<int32_t>(c0);
  w.colEnd = static_cast<int32_t>(c1);
  return w;
}

struct Walk {
  Gbuff_t* gb;
  Window window;
  void* crossCtx;
  GbuffCrossFn cross;
  void* pointCtx;
  GbuffPointFn point;
};

// From a cell entered by side: point, step across, until the walk ends.
void WalkFrom(const Walk& w, int32_t ix, int32_t iy, int32_t side, Ring_t** trace) {
  int32_t entry = side;
  while (GbuffTraceStep(w.gb, ix, iy, *trace, w.crossCtx, w.cross, &entry) == 1) {
    const int32_t exit = entry;
    if (w.point(w.pointCtx, w.gb, ix, iy, exit, trace) == 0) return;
    if (GbuffStepToNeighbour(w.gb, &ix, &iy, &entry) == 0 || !w.window.Holds(ix, iy)) return;
  }
}

// Takes the trace of the pool's first node (the node released), or null.
Ring_t* TakeFromPool(TraceListNode_t** pool) {
  if (*pool == nullptr) return nullptr;
  TraceListNode_t* node = nullptr;
  BsListPopFirstTyped(pool, &node);
  Ring_t* trace = node->trace;
  free(node);
  return trace;
}

// Gives a trace back to the front of the pool; false when no node can be
// had (the trace is then freed).
bool ReturnToPool(Ring_t* trace, TraceListNode_t** pool) {
  if (trace == nullptr) return true;
  RingClear(trace);
  TraceListNode_t* node = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
  if (node == nullptr) {
    RingDestroy(&trace);
    return false;
  }
  node->next = node->prev = node;
  node->trace = trace;
  BsListNode_t* head = *pool;
  BsListPrepend(node, &head);
  *pool = static_cast<TraceListNode_t*>(head);
  return true;
}

}  // namespace

int32_t GbuffCrossClassMark(void*, Gbuff_t* gb, int32_t ixA, int32_t iyA, int32_t ixB, int32_t iyB) {
  const int32_t a = Word(gb, ixA, iyA), b = Word(gb, ixB, iyB);
  const bool validA = (a & GBUFF_CELL_VALID) != 0, validB = (b & GBUFF_CELL_VALID) != 0;
  const bool markA = (a & GBUFF_CELL_MARK) != 0, markB = (b & GBUFF_CELL_MARK) != 0;
  const bool classA = (a & GBUFF_CELL_CLASS) != 0, classB = (b & GBUFF_CELL_CLASS) != 0;
  if ((!validA && !validB) || (markA && markB)) return 0;
  if (classA != classB) return 1;
  if (classA && classB) return 0;
  return (validA != validB || markA != markB) ? 1 : 0;
}

ErrorKind GbuffClassifyNodes(Gbuff_t* gb, void* ctx, GbuffClassifyFn classify) {
  if (gb == nullptr || gb->cellFlags == nullptr || classify == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  GbuffClearClass(gb);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      if (classify(ctx, gb, ix, iy) != 0) Word(gb, ix, iy) |= GBUFF_CELL_CLASS;
    }
  }
  return ERR_OK;
}

ErrorKind GbuffMarkSkipCells(Gbuff_t* gb, int64_t value, GbuffSkipFn skip) {
  if (gb == nullptr || gb->cellFlags == nullptr || skip == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t ix = 0; ix + 1 < gb->nx; ++ix) {
    for (int32_t iy = 0; iy + 1 < gb->ny; ++iy) {
      if (skip(value, gb, ix, iy) != 0) {
        Word(gb, ix, iy) |= GBUFF_CELL_SKIP;
      } else {
        Word(gb, ix, iy) &= ~GBUFF_CELL_SKIP;
      }
    }
  }
  return ERR_OK;
}

int32_t GbuffStepToNeighbour(const Gbuff_t* gb, int32_t* ix, int32_t* iy, int32_t* side) {
  if (*ix < 0 || *ix > gb->nx - 2 || *iy < 0 || *iy > gb->ny - 2 || *side < 1 || *side > 4) return 0;
  switch (*side) {
    case 1: *iy -= 1, *side = 3; break;
    case 2: *ix += 1, *side = 4; break;
    case 3: *iy += 1, *side = 1; break;
    default: *ix -= 1, *side = 2; break;
  }
  return *ix >= 0 && *ix <= gb->nx - 2 && *iy >= 0 && *iy <= gb->ny - 2 ? 1 : 0;
}

int32_t GbuffCellStartSide(Gbuff_t* gb, int32_t ix, int32_t iy, int64_t skipValue, GbuffSkipFn skip, void* crossCtx,
                           GbuffCrossFn cross, int32_t* side) {
  if (State(gb, ix, iy) != 0) return 0;
  if (skip != nullptr) {
    if (Word(gb, ix, iy) & GBUFF_CELL_SKIP) return 0;
    if (skip(skipValue, gb, ix, iy) != 0) {
      Word(gb, ix, iy) |= GBUFF_CELL_SKIP;
      return 0;
    }
  }
  int32_t count = 0;
  for (int32_t s = 1; s <= 4; ++s) {
    if (Crosses(gb, ix, iy, s, crossCtx, cross)) {
      ++count;
      *side = s;
    }
  }
  return count == 2 ? 1 : 0;
}

int32_t GbuffTraceStep(Gbuff_t* gb, int32_t ix, int32_t iy, const Ring_t* trace, void* crossCtx, GbuffCrossFn cross,
                       int32_t* side) {
  const int32_t S = State(gb, ix, iy);
  const int32_t state = S & kStateMask;
  if (state >= GBUFF_WALK_DEAD_END && state <= GBUFF_WALK_CLOSED) return 0;
  const int32_t sideBits = (S >> kSideBitShift) & 0xF;
  const int32_t used = PopCount4(sideBits);
  if ((S & kSaddleBit) && used == 4) return 0;
  bool crosses[5] = {false, false, false, false, false};
  int32_t k = 0;
  for (int32_t s = 1; s <= 4; ++s) {
    crosses[s] = Crosses(gb, ix, iy, s, crossCtx, cross);
    k += crosses[s] ? 1 : 0;
  }
  const int32_t entry = *side;
  bool F = true;
  if (entry >= 1 && entry <= 4) {
    int32_t n[4];
    SideNodes(ix, iy, entry, n);
    F = (Word(gb, n[0], n[1]) & GBUFF_CELL_CLASS) != 0;
  }
  int32_t exit = 0;
  if (k <= 1) {
    SetState(gb, ix, iy, GBUFF_WALK_DEAD_END);
    return 0;
  }
  if (k == 2) {
    SetState(gb, ix, iy, GBUFF_WALK_PASSED);
    static const int32_t order[5][3] = {{1, 2, 3}, {3, 2, 4}, {4, 3, 1}, {1, 2, 4}, {2, 1, 3}};
    const int32_t row = entry >= 1 && entry <= 4 ? entry : 0;
    for (int32_t s : order[row]) {
      if (crosses[s]) {
        exit = s;
        break;
      }
    }
  } else if (k == 3) {
    if (S == 0) SetState(gb, ix, iy, GBUFF_WALK_CLOSED);
    return 0;
  } else if (gb->heights != nullptr) {
    if (S == 0) {
      SetState(gb, ix, iy, GBUFF_WALK_SADDLE_HEIGHTS);
    } else if (used != 2) {
      SetState(gb, ix, iy, GBUFF_WALK_CLOSED);
    }
    switch (entry) {
      case 1: exit = F ? 4 : 2; break;
      case 2: exit = F ? 1 : 3; break;
      case 3: exit = F ? 2 : 4; break;
      case 4: exit = F ? 3 : 1; break;
      default: exit = 0; break;
    }
  } else {
    int32_t bits = sideBits;
    if (S == 0) {
      SetState(gb, ix, iy, GBUFF_WALK_SADDLE_FLAGS);
      bits = 0;
    }
    if (used != 2) {
      // First passage: the candidate the contour is heading for.
      Vec3_t d{0, 0, 0}, last{0, 0, 0};
      const RingNode_t* tail = RingLastNode(trace);
      if (tail != nullptr) {
        last = ElementPoint(tail);
        const RingNode_t* before = RingNodePrev(tail);
        if (before != tail) {
          const Vec3_t p = ElementPoint(before);
          d = Vec3_t{last.x - p.x, last.y - p.y, 0};
        }
      }
      const bool vertical = entry == 1 || entry == 3;
      const int32_t a = vertical ? 2 : 1, b = vertical ? 4 : 3;
      const int32_t tieSide = vertical ? 4 : 3;
      const Vec3_t em = SideMid(gb, ix, iy, entry >= 1 && entry <= 4 ? entry : 1);
      const Vec3_t ma = SideMid(gb, ix, iy, a), mb = SideMid(gb, ix, iy, b);
      const double da = d.x * (ma.x - em.x) + d.y * (ma.y - em.y);
      const double db = d.x * (mb.x - em.x) + d.y * (mb.y - em.y);
      if (std::fabs(da - db) > kSaddleTie) {
        exit = da > db ? a : b;
      } else {
        auto dist = [&](const Vec3_t& m) {
          return std::sqrt((m.x - last.x) * (m.x - last.x) + (m.y - last.y) * (m.y - last.y) + last.z * last.z);
        };
        const double ra = dist(ma), rb = dist(mb);
        exit = ra < rb ? a : (rb < ra ? b : tieSide);
      }
    } else {
      static const int32_t order[5][3] = {{4, 3, 2}, {4, 3, 2}, {4, 3, 1}, {4, 2, 1}, {3, 2, 1}};
      const int32_t row = entry >= 1 && entry <= 4 ? entry : 0;
      exit = 0;
      for (int32_t s : order[row]) {
        if (!(bits & (1 << (s - 1)))) {
          exit = s;
          break;
        }
      }
    }
    if (entry >= 1 && entry <= 4) bits |= 1 << (entry - 1);
    if (exit != 0) bits |= 1 << (exit - 1);
    int32_t& w = Word(gb, ix, iy);
    w |= (bits << (kVisitShift + kSideBitShift)) & GBUFF_CELL_VISITS;
  }
  *side = exit;
  return exit != 0 ? 1 : 0;
}

ErrorKind GbuffTraceBoundary(Gbuff_t* gb, const Box_t* window, void* classifyCtx, GbuffClassifyFn classify,
                             int64_t skipValue, GbuffSkipFn skip, void* crossCtx, GbuffCrossFn cross, void* pointCtx,
                             GbuffPointFn point, TraceListNode_t** list) {
  if (gb == nullptr || gb->cellFlags == nullptr || cross == nullptr || point == nullptr || list == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (classify != nullptr) GbuffClassifyNodes(gb, classifyCtx, classify);
  GbuffClearVisits(gb);
  const Walk w{gb, MakeWindow(gb, window), crossCtx, cross, pointCtx, point};
  // The caller's traces are emptied and serve as the pool.
  TraceListNode_t* pool = *list;
  *list = nullptr;
  for (TraceListNode_t* n = pool; n != nullptr;) {
    if (n->trace != nullptr) RingClear(n->trace);
    n = TraceListNext(n);
    if (n == pool) break;
  }
  TraceListNode_t* found = nullptr;
  ErrorKind rc = ERR_OK;
  bool aborted = false;
  for (int32_t ix = w.window.rowStart; ix < w.window.rowEnd && rc == ERR_OK && !aborted; ++ix) {
    if (ProgressPollAbort() != 0) {
      aborted = true;
      break;
    }
    ProgressStep();
    for (int32_t iy = w.window.colStart; iy < w.window.colEnd && rc == ERR_OK; ++iy) {
      int32_t L = 0;
      if (GbuffCellStartSide(gb, ix, iy, skipValue, skip, crossCtx, cross, &L) != 1) continue;
      Ring_t* forward = TakeFromPool(&pool);
      if (point(pointCtx, gb, ix, iy, L, &forward) == 0) {
        if (!ReturnToPool(forward, &pool)) rc = ERR_NO_MEMORY;
        continue;
      }
      WalkFrom(w, ix, iy, L, &forward);
      Ring_t* backward = TakeFromPool(&pool);
      if (point(pointCtx, gb, ix, iy, L, &backward) != 0) {
        int32_t nx = ix, ny = iy, entry = L;
        if (GbuffStepToNeighbour(gb, &nx, &ny, &entry) == 1 && w.window.Holds(nx, ny)) {
          WalkFrom(w, nx, ny, entry, &backward);
        }
      }
      Ring_t* contour = nullptr;
      const bool hasForward = RingCount(forward) > 0, hasBackward = RingCount(backward) > 0;
      if (hasForward && hasBackward) {
        // The backward trace reversed, then the forward one, kept in the
        // forward ring (the first taken from the pool keeps its identity).
        RingReverse(backward);
        rc = RingAppendRing(forward, backward);
        if (rc == ERR_OK) rc = RingAppendRing(backward, forward);
        RingDestroy(&backward);
        contour = forward;
      } else if (hasForward) {
        RingDestroy(&backward);
        contour = forward;
      } else if (hasBackward) {
        RingDestroy(&forward);
        contour = backward;
      } else {
        RingDestroy(&forward);
        RingDestroy(&backward);
      }
      if (contour != nullptr && rc == ERR_OK) {
        rc = TraceListAppend(contour, &found);
        if (rc != ERR_OK) RingDestroy(&contour);
      } else if (contour != nullptr) {
        RingDestroy(&contour);
      }
    }
  }
  if (aborted || rc != ERR_OK) TraceFreeList(&found);
  BsListAppendListTyped(pool, list);
  BsListAppendListTyped(found, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GbuffTraceBoundaryInWindow(Gbuff_t* gb, const Box_t* window, void* classifyCtx, GbuffClassifyFn classify,
                                     void* crossCtx, GbuffCrossFn cross, void* pointCtx, GbuffPointFn point,
                                     TraceListNode_t** list) {
  const ErrorKind rc =
      GbuffTraceBoundary(gb, window, classifyCtx, classify, 0, nullptr, crossCtx, cross, pointCtx, point, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind GbuffTraceClassBoundary(Gbuff_t* gb, void* classifyCtx, GbuffClassifyFn classify, void* pointCtx,
                                  GbuffPointFn point, TraceListNode_t** list) {
  const ErrorKind rc = GbuffTraceBoundary(gb, nullptr, classifyCtx, classify, 0, nullptr, nullptr,
                                          GbuffCrossClassMark, pointCtx, point, list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Refinement ------------------------------------------------------------------------

namespace {

// Insertions of one refinement at most: every insertion halves a piece, so a
// well-behaved probe never comes near it.
constexpr int64_t kRefineMaxInsertions = 10000000;

Vec3_t RecordPoint(const void* record) {
  const TraceVertex_t* v = static_cast<const TraceVertex_t*>(record);
  return Vec3_t{v->x, v->y, v->z};
}

double DistanceXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// |cos| of the angle between B - P and B - A in XY.
double AbsCos(const Vec3_t& a, const Vec3_t& b, const Vec3_t& p) {
  const double ux = b.x - p.x, uy = b.y - p.y, vx = b.x - a.x, vy = b.y - a.y;
  const double l = std::hypot(ux, uy) * std::hypot(vx, vy);
  return l > 0 ? std::fabs(ux * vx + uy * vy) / l : 0;
}

}  // namespace

int32_t GbuffProbeAcross(double w, const void* a, const void* b, void* probeCtx, GbuffProbeFn probe, void* record) {
  if (a == nullptr || b == nullptr || probe == nullptr) return 0;
  const Vec3_t A = RecordPoint(a), B = RecordPoint(b);
  const Vec3_t d{B.x - A.x, B.y - A.y, B.z - A.z};
  const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (len <= kTolZero) return 0;
  const Vec3_t u{d.x / len, d.y / len, d.z / len};
  const double nl = std::hypot(u.y, u.x);
  if (nl <= kTolZero) return 0;
  const Vec3_t n{u.y / nl, -u.x / nl, 0};
  const Vec3_t m{(A.x + B.x) / 2, (A.y + B.y) / 2, (A.z + B.z) / 2};
  const Vec3_t c0{m.x - w * u.x, m.y - w * u.y, m.z - w * u.z}, c1{m.x + w * u.x, m.y + w * u.y, m.z + w * u.z};
  const Vec3_t x0{m.x + w * n.x, m.y + w * n.y, m.z}, x1{m.x - w * n.x, m.y - w * n.y, m.z};
  return probe(probeCtx, &c0, &c1, &x0, &x1, record);
}

ErrorKind GbuffTraceRefine(double tolerance, double w, void* probeCtx, GbuffProbeFn probe, void* insertCtx,
                           GbuffInsertFn insert, void* testCtx, GbuffPairTestFn test, void* record, Ring_t** ring) {
  if (ring == nullptr || probe == nullptr || insert == nullptr || test == nullptr || record == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  RingNode_t* first = RingFirstNode(*ring);
  if (first == nullptr || RingNodeNext(first) == first) return ERR_OK;
  int64_t insertions = 0;
  for (RingNode_t* a = first; RingNodeNext(a) != first;) {
    RingNode_t* b = RingNodeNext(a);
    const Vec3_t A = RecordPoint(a->payload), B = RecordPoint(b->payload);
    bool inserted = false;
    if (std::fabs(B.x - A.x) >= kGbuffRefineMinStep * tolerance ||
        std::fabs(B.y - A.y) >= kGbuffRefineMinStep * tolerance) {
      int32_t need = 0;
      ErrorKind rc = test(testCtx, a->payload, b->payload, &need);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (need == 1 && GbuffProbeAcross(w, a->payload, b->payload, probeCtx, probe, record) != 0) {
        const Vec3_t P = RecordPoint(record);
        const double gap = kGbuffRefineMinGap * tolerance;
        if (DistanceXY(A, P) >= gap && DistanceXY(A, B) >= gap && DistanceXY(P, B) >= gap &&
            AbsCos(A, B, P) >= kGbuffRefinePairCos && insertions < kRefineMaxInsertions) {
          rc = insert(insertCtx, ring, record, a);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          ++insertions;
          inserted = true;
        }
      }
    }
    if (!inserted) a = b;
  }
  return ERR_OK;
}

ErrorKind GbuffContourRefineTriples(double w, void* probeCtx, GbuffProbeFn probe, void* insertCtx,
                                    GbuffInsertFn insert, void* testCtx, GbuffTripleTestFn test, void* record,
                                    Ring_t** ring) {
  if (ring == nullptr || probe == nullptr || insert == nullptr || test == nullptr || record == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  RingNode_t* first = RingFirstNode(*ring);
  if (first == nullptr || RingNodeNext(first) == first) return ERR_OK;
  int64_t insertions = 0;
  for (RingNode_t* a = first;;) {
    RingNode_t* b = RingNodeNext(a);
    if (b == first) break;
    RingNode_t* c = RingNodeNext(b);
    const bool wraps = c == first;
    int32_t need = 1;
    if (!wraps) {
      const ErrorKind rc = test(testCtx, a->payload, c->payload, b->payload, &need);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    bool inserted = false;
    if (need == 1 && GbuffProbeAcross(w, a->payload, b->payload, probeCtx, probe, record) != 0) {
      const Vec3_t A = RecordPoint(a->payload), B = RecordPoint(b->payload), P = RecordPoint(record);
      if (DistanceXY(A, B) >= kGbuffRefineTripleGap && DistanceXY(P, B) >= kGbuffRefineTripleGap &&
          AbsCos(A, B, P) >= kGbuffRefineTripleCos && insertions < kRefineMaxInsertions) {
        const ErrorKind rc = insert(insertCtx, ring, record, a);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        ++insertions;
        inserted = true;
      }
    }
    if (inserted) continue;
    if (wraps) break;
    a = b;
  }
  return ERR_OK;
}

ErrorKind GbuffTraceCellRefined(const Gbuff_t* gb, int32_t ix, int32_t iy, void* classifyCtx, GbuffClassifyFn classify,
                                void* crossCtx, GbuffCrossFn cross, void* pointCtx, GbuffPointFn point,
                                TraceListNode_t** list) {
  if (gb == nullptr || list == nullptr || ix < 0 || iy < 0 || ix + 1 >= gb->nx || iy + 1 >= gb->ny) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Gbuff_t* fine = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  if (fine == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  GbuffInit(fine);
  const GbuffRange_t cell{GbuffNodeX(gb, ix), GbuffNodeX(gb, ix + 1), GbuffNodeY(gb, iy), GbuffNodeY(gb, iy + 1),
                          gb->zMin, gb->zMax};
  const uint32_t layers = gb->layers & (GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS | GBUFF_LAYER_CELLS2);
  ErrorKind rc = GbuffSetupHighestPoints(layers, gb->grid, gb->tool, &cell, gb->step / kGbuffCellRefineFactor,
                                         gb->tolerance, fine);
  if (rc == ERR_OK) {
    rc = GbuffTraceBoundary(fine, nullptr, classifyCtx, classify, 0, nullptr, crossCtx, cross, pointCtx, point, list);
  }
  GbuffFree(&fine);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
