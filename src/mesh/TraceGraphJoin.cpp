/*
 * Binds the trace joins to the hashed graph builder: each function passes TraceGraphBuildHashed
 * and its own arguments to the matching BuiltBy function. The joining itself happens there. A
 * failure code goes through ErrorFail with this module's kSrc before it is returned, so the
 * failure trace also names this layer.
 */
#include "mesh/TraceGraphJoin.h"

#include "mesh/TraceGraphHash.h"

namespace {

const char kSrc[] = "src/TraceGraphJoin";

}  // namespace

ErrorKind TraceGraphJoinList(double tolerance, TraceListNode_t** list) {
  // Passing null for both callbacks makes this the same as TraceGraphJoinListWith with null start
  // and next.
  const ErrorKind rc = TraceGraphJoinListBuiltBy(TraceGraphBuildHashed, tolerance, nullptr, nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinListWith(double tolerance, TraceGraphJoinStart start, TraceGraphJoinNext next,
                                 TraceListNode_t** list) {
  const ErrorKind rc = TraceGraphJoinListBuiltBy(TraceGraphBuildHashed, tolerance, start, next, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinListDropShort(double tolerance, TraceListNode_t** list, TraceListNode_t** out) {
  const ErrorKind rc = TraceGraphJoinListDropShortBuiltBy(TraceGraphBuildHashed, tolerance, list, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceGraphJoinFromTrace(double tolerance, const Trace_t* trace, TraceListNode_t** list,
                                  TraceListNode_t** joined, TraceListNode_t** pieces) {
  const ErrorKind rc = TraceGraphJoinFromTraceBuiltBy(TraceGraphBuildHashed, tolerance, trace, list, joined, pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
