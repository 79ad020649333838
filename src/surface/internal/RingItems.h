// The pointers a ring of pointers holds, in ring order, copied out so that a
// walk over them may change the ring.
#pragma once

#include <vector>

#include "base/ring.h"

template <typename T>
std::vector<T*> RingItems(const Ring_t* list) {
  std::vector<T*> out;
  RingNode_t* first = RingFirstNode(list);
  for (RingNode_t* node = first; node != nullptr;) {
    out.push_back(*static_cast<T**>(node->payload));
    node = RingNodeNext(node);
    if (node == first) break;
  }
  return out;
}
