// Shared helpers of the CL tests: a document's records, and the spare records
// of its pool, in ring order.
#pragma once

#include <vector>

#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsMarker.h"

inline std::vector<CLSToolOp_t*> ClsRingRecords(CLSToolOp_t* first) {
  std::vector<CLSToolOp_t*> out;
  CLSToolOp_t* r = first;
  if (r != nullptr) {
    do {
      out.push_back(r);
      r = ClsNext(r);
    } while (r != first);
  }
  return out;
}

inline std::vector<CLSToolOp_t*> Records(const ClsDocument_t* doc) { return ClsRingRecords(doc->records); }

inline std::vector<CLSToolOp_t*> Pool(const ClsDocument_t* doc) { return ClsRingRecords(doc->pool); }

// The cut points of a 2-axis driver's document by level: the linear moves
// after a CUT marker until the next marker, grouped by the ZLEVEL marker
// they follow.
inline std::vector<std::vector<Vec3_t>> ClsCutPointsByLevel(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  bool cutting = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER) {
      if (r->marker == CLS_MK_ZLEVEL) out.emplace_back();
      cutting = r->marker == CLS_MK_CUT;
    } else if (cutting && !out.empty() && ClsIsLinearType(r->type) != 0) {
      out.back().push_back(*ClsMovePoint(r));
    }
  }
  return out;
}
