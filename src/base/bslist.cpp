/*
 * Edits rings of records in place, without allocating. The linking functions rest on SpliceAfter,
 * which joins two rings: a single record is first linked to itself, while a chain goes in as it
 * stands. Since a ring has no start of its own, the handle alone says which record is first, and
 * an operation that changes the first record must move it. Sorting, freeing and filtering pop
 * records one by one until their source list is null, so the part not yet handled is a valid list
 * throughout.
 */
#include "base/bslist.h"

#include <cstdlib>

namespace {

const char kSrc[] = "src/bslist";

using bslist_links::LinkSelf;
using bslist_links::SpliceAfter;
using bslist_links::Unlink;

}  // namespace

// Gives the inline functions of the header a way to report ERR_EMPTY with kSrc, which is private
// to this file.
ErrorKind BsListFailEmpty() { return ErrorFail(ERR_EMPTY, kSrc); }

ErrorKind BsListPrepend(BsListNode_t* record, BsListNode_t** handle) {
  if (handle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (record == nullptr) return ERR_OK;
  LinkSelf(record);
  // Before the head and after the last record are the same place in the ring; moving the handle
  // afterwards is what makes this a prepend.
  if (*handle != nullptr) SpliceAfter((*handle)->prev, record);
  *handle = record;
  return ERR_OK;
}

ErrorKind BsListAppendList(BsListNode_t* chain, BsListNode_t** handle) {
  if (handle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (chain == nullptr) return ERR_OK;
  if (*handle == nullptr) {
    *handle = chain;
  } else {
    // The chain must not be linked to itself here, as that would cut off all but its first record.
    SpliceAfter((*handle)->prev, chain);
  }
  return ERR_OK;
}

// The anchor pointer stays put when it is not null, so inserting B and then C after A gives A, C,
// B.
ErrorKind BsListInsertAfter(BsListNode_t* record, BsListNode_t** anchor) {
  if (anchor == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (record == nullptr) return ERR_OK;
  LinkSelf(record);
  if (*anchor == nullptr) {
    *anchor = record;
  } else {
    SpliceAfter(*anchor, record);
  }
  return ERR_OK;
}

ErrorKind BsListInsertListAfter(BsListNode_t* chain, BsListNode_t** anchor) {
  if (anchor == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (chain == nullptr) return ERR_OK;
  if (*anchor == nullptr) {
    *anchor = chain;
  } else {
    SpliceAfter(*anchor, chain);
  }
  return ERR_OK;
}

ErrorKind BsListRemove(BsListNode_t* record, BsListNode_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (record == nullptr) return ERR_OK;
  // The handle has to move before Unlink, which points record->next back at the record and so
  // loses the way to the rest of the list.
  if (record == *handle) *handle = record->next == record ? nullptr : record->next;
  Unlink(record);
  return ERR_OK;
}

ErrorKind BsListSplitBefore(BsListNode_t* record, BsListNode_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (record == nullptr) return ERR_OK;
  BsListNode_t* head = *handle;
  // The whole ring is already the chain that starts at record, so only the handle changes.
  if (record == head) {
    *handle = nullptr;
    return ERR_OK;
  }
  // Both ends are read before any link is written, because head->prev and record->prev are
  // overwritten below. Cutting A B C D before C closes A B through B and C D through D.
  BsListNode_t* last = head->prev;
  BsListNode_t* before = record->prev;
  before->next = head;
  head->prev = before;
  record->prev = last;
  last->next = record;
  return ERR_OK;
}

ErrorKind BsListReverse(BsListNode_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ERR_OK;
  BsListNode_t* head = *handle;
  BsListNode_t* r = head;
  do {
    // The old next is kept because the exchange makes r->next point backwards.
    BsListNode_t* next = r->next;
    r->next = r->prev;
    r->prev = next;
    r = next;
  } while (r != head);
  // After the exchange head->next is the old last record.
  *handle = head->next;
  return ERR_OK;
}

ErrorKind BsListSort(BsListCompare compare, BsListNode_t** handle) {
  if (handle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (compare == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BsListNode_t* remaining = *handle;
  BsListNode_t* sorted = nullptr;
  // For 3, 1, 2 the first pass takes 1 and leaves 2, 3; the next passes take 2 and then 3.
  // Appending each one builds the ascending order.
  while (remaining != nullptr) {
    BsListNode_t* best = remaining;
    BsListNode_t* r = remaining;
    do {
      if (compare(best, r) >= 1) best = r;
      r = r->next;
    } while (r != remaining);
    // Taking best out leaves the record after it as the next scan's start.
    remaining = best;
    BsListNode_t* taken = nullptr;
    ErrorKind rc = BsListPopFirst(&remaining, &taken);
    if (rc == ERR_OK) rc = BsListAppend(taken, &sorted);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *handle = sorted;
  return ERR_OK;
}

ErrorKind BsListFreeAll(BsListNode_t** handle) {
  if (handle == nullptr) return ERR_OK;
  // Each record leaves the ring before it is freed, so no remaining link points at freed memory,
  // and the handle ends null.
  while (*handle != nullptr) {
    BsListNode_t* r = nullptr;
    const ErrorKind rc = BsListPopFirst(handle, &r);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    free(r);
  }
  return ERR_OK;
}

ErrorKind BsListRemoveIf(BsListKeepTest test, BsListRelease release, BsListNode_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ERR_OK;
  BsListNode_t* kept = nullptr;
  while (*handle != nullptr) {
    BsListNode_t* r = nullptr;
    ErrorKind rc = BsListPopFirst(handle, &r);
    if (rc == ERR_OK) {
      // The record is already detached and linked to itself here, so test cannot reach its former
      // neighbours through it.
      if (test != nullptr && test(r) == 0) {
        rc = BsListAppend(r, &kept);
      } else if (release != nullptr) {
        release(&r);
      } else {
        free(r);
      }
    }
    if (rc != ERR_OK) {
      // Nothing is lost: the kept records go back in front of the rest.
      BsListNode_t* rest = *handle;
      *handle = kept;
      BsListAppendList(rest, handle);
      return ErrorFail(rc, kSrc);
    }
  }
  *handle = kept;
  return ERR_OK;
}

int BsListCount(const BsListNode_t* head) {
  if (head == nullptr) return 0;
  int n = 0;
  const BsListNode_t* r = head;
  // The end condition equals the start, so the test comes after the step. Each count is a full
  // walk.
  do {
    ++n;
    r = r->next;
  } while (r != head);
  return n;
}

void BsListFirst(BsListNode_t* head, BsListNode_t** out) {
  if (out != nullptr) *out = head;
}

void BsListLast(BsListNode_t* head, BsListNode_t** out) {
  if (out != nullptr) *out = head == nullptr ? nullptr : head->prev;
}

void BsListNodeAt(BsListNode_t* head, int index, BsListNode_t** out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (head == nullptr || index < 0) return;
  BsListNode_t* r = head;
  for (int i = 0; i < index; ++i) {
    r = r->next;
    // Coming back to the head means the index is past the end: with three records, index 3 returns
    // here on its third step.
    if (r == head) return;
  }
  *out = r;
}
