// Shared helpers of the CL tests: a document's records, and the spare records
// of its pool, in ring order.
#pragma once

#include <vector>

#include "cls/CLS.h"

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
