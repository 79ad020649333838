// Moving and marking machining-region list nodes by their role bits.
#include "regions/internal/RegionFlags.h"

#include "base/bslist.h"

ErrorKind RegionListSplitByFlag(int32_t flag, TraceListNode_t** source, TraceListNode_t** dest) {
  if (dest == nullptr) return ERR_BAD_ARG;
  *dest = nullptr;
  if (source == nullptr || *source == nullptr) return ERR_OK;
  // The nodes are taken off one by one and each goes to the end of the list
  // it belongs to, so both keep the source's order.
  TraceListNode_t* kept = nullptr;
  ErrorKind last = ERR_OK;
  TraceListNode_t* node = nullptr;
  while (*source != nullptr && BsListPopFirstTyped(source, &node) == ERR_OK && node != nullptr) {
    last = BsListAppendTyped(node, (node->regionFlags & flag) != 0 ? dest : &kept);
  }
  *source = kept;
  return last;
}

void RegionListMarkAll(int32_t flag, TraceListNode_t* list) {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    n->regionFlags |= flag;
    n = TraceListNext(n);
  } while (n != list);
}
