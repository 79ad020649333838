// A CL document's records as one line of short tokens, for comparing record
// sequences in tests: "G(x,y,z)" for the linear moves, "M<code>" for a
// MARKER, "C" for CIRCLE, "P<value>" for PAINT, "CMD" for COMMAND, "CY" for
// CYCLE, "T<type>" for every other type.
#pragma once

#include <cstdio>
#include <string>

#include "cls/CLS.h"
#include "tests/support/cls_records.h"

inline std::string ClsDescribe(const ClsDocument_t* doc) {
  std::string s;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (!s.empty()) s += ' ';
    char buf[128];
    switch (r->type) {
      case CLS_REC_GOTO:
      case CLS_REC_GOTO_AXIS:
      case CLS_REC_GOTO_MULTIAXIS: {
        const Vec3_t* p = ClsMovePoint(r);
        std::snprintf(buf, sizeof buf, "G(%g,%g,%g)", p->x, p->y, p->z);
        break;
      }
      case CLS_REC_MARKER: std::snprintf(buf, sizeof buf, "M%d", r->marker); break;
      case CLS_REC_CIRCLE: std::snprintf(buf, sizeof buf, "C"); break;
      case CLS_REC_PAINT:
        std::snprintf(buf, sizeof buf, "P%d", static_cast<const ClsPaint_t*>(r->payload)->value);
        break;
      case CLS_REC_COMMAND: std::snprintf(buf, sizeof buf, "CMD"); break;
      case CLS_REC_CYCLE: std::snprintf(buf, sizeof buf, "CY"); break;
      default: std::snprintf(buf, sizeof buf, "T%d", r->type); break;
    }
    s += buf;
  }
  return s;
}
