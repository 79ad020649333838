// Stack of fixed-size values with node reuse.
//
// Elements live in nodes of an intrusive list (oldest first, the top last),
// each node owning a payload buffer of elemSize bytes. Popped and cleared
// nodes move, with their buffers, to a spare list and serve later pushes in
// the order they were given back, so a push after a pop or a clear allocates
// nothing. The stack owns all nodes and payloads.
#pragma once

#include <cstdint>

#include "base/bslist.h"
#include "base/error.h"

struct BsStackNode_t : BsListNode_t {
  void* payload;  // elemSize bytes, owned
};

struct BsStack_t {
  BsStackNode_t* used;   // nodes holding elements, oldest first
  BsStackNode_t* spare;  // nodes kept for reuse
  int32_t elemSize;
  BsStackNode_t* top;    // last node of used, null when empty
};

ErrorKind BsStackCreate(int elemSize, BsStack_t** out);
// Nothing changes when no node can be had.
ErrorKind BsStackPush(BsStack_t* stack, const void* element);
// Copies the top element into destination (when not null) and returns 1;
// returns 0 on an empty stack, destination untouched.
int BsStackPop(BsStack_t* stack, void* destination);
int BsStackCount(const BsStack_t* stack);
// Every element node becomes a spare node, in order.
void BsStackClear(BsStack_t* stack);
// Frees everything and sets *handle to null; a null handle or pointer is ignored.
void BsStackFree(BsStack_t** handle);
