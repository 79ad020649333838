/*
 * Keeps a stack as two rings of nodes, one in use and one spare. A push takes the first spare
 * node, or allocates one, fills its payload and appends it to the used ring; a pop copies the
 * payload out and moves the node back to the spare ring. The top pointer must match the last used
 * node, so each change to the used ring is followed or accompanied by an update of it.
 */
#include "base/bsstack.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kSrc[] = "src/bsstack";

// The list functions need the address of a BsListNode_t pointer, so the typed head is copied out,
// passed to fn and written back, whatever fn returns.
template <typename Fn>
ErrorKind OnList(BsStackNode_t** head, Fn fn) {
  BsListNode_t* h = *head;
  const ErrorKind rc = fn(&h);
  *head = static_cast<BsStackNode_t*>(h);
  return rc;
}

void FreeNodes(BsStackNode_t* head) {
  if (head == nullptr) return;
  BsStackNode_t* n = head;
  do {
    // Read before the node is freed, as the link lives inside it.
    BsStackNode_t* next = static_cast<BsStackNode_t*>(n->next);
    free(n->payload);
    free(n);
    n = next;
  } while (n != head);
}

// Returns a node that is a complete one-record ring, so it can be appended or passed to FreeNodes
// directly. If the payload cannot be allocated the node is released too, and the result is null.
BsStackNode_t* NewNode(int32_t elemSize) {
  BsStackNode_t* node = static_cast<BsStackNode_t*>(calloc(1, sizeof(BsStackNode_t)));
  if (node == nullptr) return nullptr;
  node->payload = calloc(1, static_cast<size_t>(elemSize));
  if (node->payload == nullptr) {
    free(node);
    return nullptr;
  }
  node->next = node;
  node->prev = node;
  return node;
}

}  // namespace

ErrorKind BsStackCreate(int elemSize, BsStack_t** out) {
  if (elemSize < 1 || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The zeroed memory is what makes used, spare and top start out null.
  BsStack_t* stack = static_cast<BsStack_t*>(calloc(1, sizeof(BsStack_t)));
  if (stack == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  stack->elemSize = elemSize;
  *out = stack;
  return ERR_OK;
}

ErrorKind BsStackPush(BsStack_t* stack, const void* element) {
  if (stack == nullptr || element == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BsStackNode_t* node = nullptr;
  if (stack->spare != nullptr) {
    const ErrorKind rc = OnList(&stack->spare, [&](BsListNode_t** h) {
      BsListNode_t* n = nullptr;
      const ErrorKind r = BsListPopFirst(h, &n);
      node = static_cast<BsStackNode_t*>(n);
      return r;
    });
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    node = NewNode(stack->elemSize);
    if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  memmove(node->payload, element, static_cast<size_t>(stack->elemSize));
  const ErrorKind rc = OnList(&stack->used, [&](BsListNode_t** h) { return BsListAppend(node, h); });
  if (rc != ERR_OK) {
    FreeNodes(node);
    return ErrorFail(rc, kSrc);
  }
  // Set only once the node is linked, so a failed push leaves the old top.
  stack->top = node;
  return ERR_OK;
}

int BsStackPop(BsStack_t* stack, void* destination) {
  if (stack == nullptr || stack->top == nullptr) return 0;
  BsStackNode_t* node = stack->top;
  if (destination != nullptr) memmove(destination, node->payload, static_cast<size_t>(stack->elemSize));
  // The node must leave the used ring before the append, which relinks it to itself and would
  // leave its old neighbours pointing at it.
  OnList(&stack->used, [&](BsListNode_t** h) { return BsListRemove(node, h); });
  OnList(&stack->spare, [&](BsListNode_t** h) { return BsListAppend(node, h); });
  stack->top = stack->used == nullptr ? nullptr : static_cast<BsStackNode_t*>(stack->used->prev);
  return 1;
}

int BsStackCount(const BsStack_t* stack) { return stack == nullptr ? 0 : BsListCount(stack->used); }

void BsStackClear(BsStack_t* stack) {
  if (stack == nullptr || stack->used == nullptr) return;
  BsStackNode_t* chain = stack->used;
  stack->used = nullptr;
  stack->top = nullptr;
  // The whole ring moves in one splice, so clearing takes the same time for any number of
  // elements.
  OnList(&stack->spare, [&](BsListNode_t** h) { return BsListAppendList(chain, h); });
}

void BsStackFree(BsStack_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  FreeNodes((*handle)->used);
  FreeNodes((*handle)->spare);
  free(*handle);
  *handle = nullptr;
}
