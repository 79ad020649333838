// Which mesh elements one tool drop has examined, so that an element filed
// in several cells or bins is examined once: either the elements' 16-bit
// visit stamps with the drop's key (GeomNextVisitStamp; drops on one part
// then run one at a time), or a visit set of the caller's (mesh/MeshVisit.h,
// cleared before each drop), which leaves the mesh untouched so that drops
// with sets of their own run on several threads at once.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "mesh/MeshVisit.h"
#include "position/Tpos.h"
#include "tools/mtool.h"

struct TposStrip_t;

struct TposMarks {
  uint16_t key;
  MeshVisitSet_t* set;  // borrowed; null: the stamps

  // true when the element was examined before in this drop; marks it.
  bool Seen(uint16_t* visit, const void* element) {
    if (set != nullptr) return MeshVisitSetAdd(set, element) != 0;
    if (*visit == key) return true;
    *visit = key;
    return false;
  }
  void Mark(uint16_t* visit, const void* element) {
    if (set != nullptr) MeshVisitSetAdd(set, element);
    else *visit = key;
  }
  // ERR_NO_MEMORY when the set could not grow during the drop.
  ErrorKind Status() const { return set != nullptr && set->failed != 0 ? ERR_NO_MEMORY : ERR_OK; }
};

inline TposMarks TposStampMarks(int32_t key) { return TposMarks{static_cast<uint16_t>(key), nullptr}; }

// TposDropOnStrip (position/TposStrip.h) with the given marks.
ErrorKind TposDropOnStripMarked(TposMarks& marks, const MTool_t* tool, const double query[2], TposStrip_t* strip,
                                TposResult_t* result, int32_t* found);
