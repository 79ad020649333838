// What a driver wrote into a CL document, for the benchmarks' counters: the
// records, and the lengths of the moves under CUT (and CUT_TRANSITION)
// markers and under TRANSFER markers, arcs taken by their chords.
#pragma once

#include <cmath>

#include "cls/CLS.h"
#include "cls/ClsMarker.h"

namespace testsupport {

struct ClsWritten {
  int records = 0;
  double cut = 0, rapid = 0;
};

inline ClsWritten ClsWrittenOf(const ClsDocument_t* doc) {
  ClsWritten out;
  if (doc == nullptr || doc->records == nullptr) return out;
  const CLSToolOp_t* r = doc->records;
  int32_t marker = 0;
  const Vec3_t* last = nullptr;
  do {
    ++out.records;
    if (r->type == CLS_REC_MARKER) marker = r->marker;
    if (ClsIsLinearType(r->type) != 0) {
      const Vec3_t* p = ClsMovePoint(r);
      if (last != nullptr) {
        const double d = std::sqrt((p->x - last->x) * (p->x - last->x) + (p->y - last->y) * (p->y - last->y) +
                                   (p->z - last->z) * (p->z - last->z));
        if (marker == CLS_MK_TRANSFER) out.rapid += d;
        if (marker == CLS_MK_CUT || marker == CLS_MK_CUT_TRANSITION) out.cut += d;
      }
      last = p;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

}  // namespace testsupport
