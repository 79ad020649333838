// Intrusive circular doubly linked lists.
//
// A listed record begins with the two links of BsListNode_t (records derive
// from it). A list is a pointer to its first record, null when empty; the last
// record is head->prev, so appending needs no walk. A record taken out of a
// list is left linked to itself, never with dangling links. A chain is a
// detached circular list given by any of its records, which is then its first.
// The list owns nothing; only BsListFreeAll and BsListRemoveIf free records,
// with free(), so lists handed to them hold records malloc'ed one by one.
//
// Functions that may change the first record take a handle: the address of
// the list's head pointer. The record comes first, the handle last.
#pragma once

#include "base/error.h"

struct BsListNode_t {
  BsListNode_t* next;  // the last record's next is the first
  BsListNode_t* prev;  // the first record's prev is the last
};

// Orders two records: a positive result sorts a after b.
using BsListCompare = int (*)(const BsListNode_t* a, const BsListNode_t* b);
// Returns 0 for a record to keep.
using BsListKeepTest = int (*)(const BsListNode_t* record);
// Takes over a record that BsListRemoveIf drops; given the address of the
// variable holding it.
using BsListRelease = void (*)(BsListNode_t** record);

// The links under the list operations.
namespace bslist_links {
inline void LinkSelf(BsListNode_t* r) {
  r->next = r;
  r->prev = r;
}
// Links chain (first..first->prev) between a and a->next.
inline void SpliceAfter(BsListNode_t* a, BsListNode_t* first) {
  BsListNode_t* last = first->prev;
  BsListNode_t* after = a->next;
  a->next = first;
  first->prev = a;
  last->next = after;
  after->prev = last;
}
// Unlinks a record from whatever ring holds it and leaves it linked to itself.
inline void Unlink(BsListNode_t* r) {
  r->prev->next = r->next;
  r->next->prev = r->prev;
  LinkSelf(r);
}
}  // namespace bslist_links

// The trace of a null handle or an empty list; ERR_EMPTY.
ErrorKind BsListFailEmpty();

// A null record (or chain) is ignored by the linking functions. Appending
// and taking the first record are what a loop over a list does per record:
// they are inline.
inline ErrorKind BsListAppend(BsListNode_t* record, BsListNode_t** handle) {
  if (handle == nullptr) return BsListFailEmpty();
  if (record == nullptr) return ERR_OK;
  bslist_links::LinkSelf(record);
  if (*handle == nullptr) {
    *handle = record;
  } else {
    bslist_links::SpliceAfter((*handle)->prev, record);
  }
  return ERR_OK;
}
ErrorKind BsListPrepend(BsListNode_t* record, BsListNode_t** handle);
ErrorKind BsListAppendList(BsListNode_t* chain, BsListNode_t** handle);
// Links right after the record *anchor; an empty anchor takes the record.
ErrorKind BsListInsertAfter(BsListNode_t* record, BsListNode_t** anchor);
ErrorKind BsListInsertListAfter(BsListNode_t* chain, BsListNode_t** anchor);

// ERR_EMPTY for a null handle or an empty list.
inline ErrorKind BsListPopFirst(BsListNode_t** handle, BsListNode_t** out) {
  if (handle == nullptr || *handle == nullptr || out == nullptr) return BsListFailEmpty();
  BsListNode_t* head = *handle;
  *handle = head->next == head ? nullptr : head->next;
  bslist_links::Unlink(head);
  *out = head;
  return ERR_OK;
}
// The record must belong to the list; it is left linked to itself.
ErrorKind BsListRemove(BsListNode_t* record, BsListNode_t** handle);
// Cuts the list before the record: the records from it to the end become a
// chain starting at it. Splitting before the head empties the list.
ErrorKind BsListSplitBefore(BsListNode_t* record, BsListNode_t** handle);

// The old last record becomes the head.
ErrorKind BsListReverse(BsListNode_t** handle);
// Selection sort, n(n+1)/2 compares, no allocation. Every pass scans the
// remaining records once around starting after the record taken last, and
// takes the first record that no later one beats (the first compare of a pass
// is the start record with itself). Not stable.
ErrorKind BsListSort(BsListCompare compare, BsListNode_t** handle);
ErrorKind BsListFreeAll(BsListNode_t** handle);
// Keeps, in order, the records for which test returns 0; hands every other
// record (all of them when test is null) to release, or frees it when release
// is null.
ErrorKind BsListRemoveIf(BsListKeepTest test, BsListRelease release, BsListNode_t** handle);

int BsListCount(const BsListNode_t* head);
void BsListFirst(BsListNode_t* head, BsListNode_t** out);
void BsListLast(BsListNode_t* head, BsListNode_t** out);
// Null when index is negative or not below the count.
void BsListNodeAt(BsListNode_t* head, int index, BsListNode_t** out);

// Typed forms of the list operations for records that begin with their
// BsListNode_t (ring nodes, CL records, ...): they keep their heads typed, the
// list operations above work on BsListNode_t heads.
template <typename T>
ErrorKind BsListAppendTyped(T* record, T** head) {
  BsListNode_t* h = *head;
  const ErrorKind rc = BsListAppend(record, &h);
  *head = static_cast<T*>(h);
  return rc;
}

template <typename T>
ErrorKind BsListAppendListTyped(T* chain, T** head) {
  BsListNode_t* h = *head;
  const ErrorKind rc = BsListAppendList(chain, &h);
  *head = static_cast<T*>(h);
  return rc;
}

template <typename T>
ErrorKind BsListPopFirstTyped(T** head, T** out) {
  BsListNode_t* h = *head;
  BsListNode_t* n = nullptr;
  const ErrorKind rc = BsListPopFirst(&h, &n);
  *head = static_cast<T*>(h);
  *out = static_cast<T*>(n);
  return rc;
}

template <typename T>
ErrorKind BsListSplitBeforeTyped(T* record, T** head) {
  BsListNode_t* h = *head;
  const ErrorKind rc = BsListSplitBefore(record, &h);
  *head = static_cast<T*>(h);
  return rc;
}

template <typename T>
ErrorKind BsListRemoveTyped(T* record, T** head) {
  BsListNode_t* h = *head;
  const ErrorKind rc = BsListRemove(record, &h);
  *head = static_cast<T*>(h);
  return rc;
}
