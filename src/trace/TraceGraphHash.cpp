/*
 * Builds a graph from a list of traces, with welded end points as nodes and an edge for each
 * trace. Both ends of a trace are looked up in a hash grid, which yields a node already there or
 * takes a new one, and the two nodes are then linked. The grid serves only the lookup and goes
 * when the build returns; the nodes live on in the graph handed to the caller.
 */
#include "trace/internal/TraceGraphHash.h"

#include <cmath>

#include "base/darray.h"
#include "base/tol.h"
#include "spatial/Grid.h"

namespace {

const char kSrc[] = "src/tracegraph";

// Points nearer than this weld when the caller's tolerance is smaller.
constexpr double kMinWeld = 1e-6;
// Node pointers per block of a bucket.
constexpr int kBucketBlock = 10;

struct Table {
  MeshGrid_t* grid = nullptr;
  ~Table() { GridFree(&grid); }
};

ErrorKind FindOrAdd(MeshGrid_t* grid, double tolerance, const Vec3_t& p, TraceGraphNode_t** graph,
                    TraceGraphNode_t** out) {
  const bool byTolerance = tolerance > kMinWeld;
  const double weld = byTolerance ? tolerance : kMinWeld;
  // Lookup and insert share this one choice of hash, so a stored node is found again under the
  // same tolerance.
  const int32_t bucket = byTolerance ? TraceGraphHashPoint(kTraceGraphBuckets, tolerance, &p)
                                     : GridHashPoint(kTraceGraphBuckets, &p);
  DArrayPtr_t*& nodes = grid->cells[bucket].vertices;
  if (nodes != nullptr) {
    for (int i = 0; i < nodes->count; ++i) {
      auto* n = static_cast<TraceGraphNode_t*>(DArrayPtrGet(nodes, i));
      const double dx = n->x - p.x, dy = n->y - p.y, dz = n->z - p.z;
      // The first node within reach wins, not the nearest, and it keeps the position it was
      // created with.
      if (std::sqrt(dx * dx + dy * dy + dz * dz) <= weld) {
        *out = n;
        return ERR_OK;
      }
    }
  } else {
    const ErrorKind rc = DArrayPtrCreate(kBucketBlock, &nodes);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceGraphNode_t* node = nullptr;
  ErrorKind rc = TraceGraphNodeCreate(&p, 0, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The bucket append can fail, so it comes before the graph append: the node is then in no graph
  // and is freed alone.
  rc = DArrayPtrAppend(node, nodes);
  if (rc != ERR_OK) {
    TraceGraphFree(&node);
    return ErrorFail(rc, kSrc);
  }
  BsListAppendTyped(node, graph);
  *out = node;
  return ERR_OK;
}

}  // namespace

int32_t TraceGraphHashPoint(int32_t n, double tolerance, const Vec3_t* point) {
  if (point == nullptr) return 0;
  // Counts the tenfold steps that bring the tolerance to 1 or more: 0.05 passes 0.5 and reaches 5,
  // giving 2 decimals. From 1 up the count is 0 and coordinates are only narrowed to float.
  int32_t decimals = 0;
  // Bounded: a tolerance below the smallest double's decade needs no more.
  for (double t = tolerance; t > 0.0 && t < 1.0 && decimals < 400; t *= 10.0) ++decimals;
  double c[3] = {static_cast<float>(point->x), static_cast<float>(point->y), static_cast<float>(point->z)};
  if (decimals > 0) {
    for (double& v : c) {
      v = static_cast<float>(MathRoundDecimals(v, decimals));
      if (std::fabs(v) <= kTolZero) v = 0.0;  // hash -0 and near-zero as +0
    }
  }
  const Vec3_t rounded{c[0], c[1], c[2]};
  return GridHashPoint(n, &rounded);
}

// A null list succeeds with a null graph; on failure *out stays unwritten.
ErrorKind TraceGraphBuildHashed(double tolerance, const TraceListNode_t* list, TraceGraphNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Table table;
  ErrorKind rc = GridCreateBuckets(kTraceGraphBuckets, &table.grid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceGraphNode_t* graph = nullptr;
  if (list != nullptr) {
    const TraceListNode_t* n = list;
    do {
      if (n->trace != nullptr) {
        Vec3_t a, b;
        int32_t attrA = 0, attrB = 0;
        TraceGraphNode_t* start = nullptr;
        TraceGraphNode_t* end = nullptr;
        rc = TraceGraphEndPoint(0, n->trace, &a, &attrA);
        if (rc == ERR_OK) rc = TraceGraphEndPoint(1, n->trace, &b, &attrB);
        if (rc == ERR_OK) rc = FindOrAdd(table.grid, tolerance, a, &graph, &start);
        if (rc == ERR_OK) rc = FindOrAdd(table.grid, tolerance, b, &graph, &end);
        if (rc == ERR_OK) {
          // A shared node keeps the attribute of the last trace end that reached it.
          start->attribute = attrA;
          end->attribute = attrB;
          rc = TraceGraphAddEdge(start, end, n->trace, 0);
        }
        if (rc != ERR_OK) {
          TraceGraphFree(&graph);
          return ErrorFail(rc, kSrc);
        }
      }
      n = TraceListNext(n);
    } while (n != list);
  }
  *out = graph;
  return ERR_OK;
}
