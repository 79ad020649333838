// The walks that fill every material region of a level's region tree with
// passes, and the nearest region of a point.
#include "regions/TAHCutPattern.h"

#include "regions/TAHOffset.h"
#include "trace/traceNearest.h"

namespace {

const char kSrc[] = "src/TAHCutPattern";

}  // namespace

ErrorKind TahCutPatternNearestRegion(const Vec3_t* point, TraceNestNode_t* node, TraceNestNode_t* others,
                                     TraceNestNode_t** out) {
  if (out == nullptr || point == nullptr || node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = node;
  if (others == nullptr) return ERR_OK;
  Vec3_t nearest{};
  double best = kTraceFarDistance;
  if (node->boundary != nullptr)
    TraceNearestPointXY(point, node->boundary, &nearest, &best, nullptr, nullptr, nullptr, nullptr, nullptr);
  TraceNestNode_t* r = others;
  do {
    if (r->boundary != nullptr) {
      double d = kTraceFarDistance;
      TraceNearestPointXY(point, r->boundary, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (d < best) {
        best = d;
        *out = r;
      }
    }
    r = TraceNestNext(r);
  } while (r != others);
  return ERR_OK;
}

ErrorKind TahCutPatternOffsetTree(int32_t mode, double levelZ, double tolerance, double overlap,
                                  double simplifyTolerance, double allowance, double ignored, const MTool_t* tool,
                                  TraceNestNode_t* ring, double* outDistance, TraceListNode_t** loops) {
  if (ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = ring;
  do {
    ErrorKind e = TahOffsetRegion(mode, levelZ, tolerance, overlap, simplifyTolerance, allowance, ignored, tool, n,
                                  n->children, outDistance, loops);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    if (n->children != nullptr) {
      TraceNestNode_t* island = n->children;
      do {
        e = TahCutPatternOffsetTree(0, levelZ, tolerance, overlap, simplifyTolerance, allowance, 0.0, tool,
                                    island->children, outDistance, loops);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
        island = TraceNestNext(island);
      } while (island != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}
