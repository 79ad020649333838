// Traces hung on a trace as its own (TraceAttachOwnedTrace): they go where
// the host goes. A lost release leaks the attached trace's vertices, which
// the sanitized run reports; the checks below see copies and detaching.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trace/trace.h"
#include "trace/traceMaintain.h"
#include "trace_test_util.h"

namespace {

constexpr int32_t kOwnedKind = 0;

const Trace_t* OwnedAt(const Trace_t* host, int index) {
  if (host->items == nullptr) return nullptr;
  const RingItem_t* it = host->items;
  for (int i = 0; i < index; ++i) it = static_cast<const RingItem_t*>(it->next);
  return static_cast<const Trace_t*>(it->object);
}

Trace_t* HostWithTwoOwned() {
  Trace_t* host = MakeTrace({{0, 0, 0}, {10, 0, 0}});
  EXPECT_EQ(TraceAttachOwnedTrace(host, kOwnedKind, MakeTrace({{1, 1, 0}, {2, 2, 0}, {3, 1, 0}})), ERR_OK);
  EXPECT_EQ(TraceAttachOwnedTrace(host, kOwnedKind, MakeTrace({{5, 5, 5}})), ERR_OK);
  return host;
}

TEST(TraceOwnedItem, CopiesCarryTheirOwnCopies) {
  TraceHandle host(HostWithTwoOwned());
  // A plain owned block and a borrowed object stay behind on a copy.
  static int borrowed = 0;
  ASSERT_EQ(TraceAttachItem(host.get(), kTraceItemList, nullptr), ERR_OK);
  ASSERT_EQ(TraceAttachItem(host.get(), kRingItemBorrowed, &borrowed), ERR_OK);
  Trace_t* copy = nullptr;
  ASSERT_EQ(TraceCopy(host.get(), &copy), ERR_OK);
  TraceHandle copied(copy);
  ASSERT_EQ(BsListCount(copy->items), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(OwnedAt(copy, i), nullptr);
    EXPECT_NE(OwnedAt(copy, i), OwnedAt(host.get(), i));
    const auto a = Vertices(OwnedAt(copy, i));
    const auto b = Vertices(OwnedAt(host.get(), i));
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) ExpectVertex(a[k], b[k].x, b[k].y, b[k].z, b[k].flags);
  }
  // The original goes first; the copy's traces are its own.
  RingDestroy(host.addr());
  EXPECT_EQ(Vertices(OwnedAt(copy, 0)).size(), 3u);
  // A list copy copies the traces' owned items as well.
  TraceListHandle list;
  ASSERT_EQ(TraceListAppend(HostWithTwoOwned(), list.addr()), ERR_OK);
  TraceListNode_t* listCopy = nullptr;
  ASSERT_EQ(TraceListCopy(list.l, &listCopy), ERR_OK);
  TraceListHandle copiedList;
  *copiedList.addr() = listCopy;
  EXPECT_EQ(BsListCount(listCopy->trace->items), 2);
}

TEST(TraceOwnedItem, DetachingReleasesOrHandsOver) {
  // Freed by kind.
  TraceHandle host(HostWithTwoOwned());
  ASSERT_EQ(TraceFreeItemsOfKind(host.get(), kOwnedKind), ERR_OK);
  EXPECT_EQ(host.get()->items, nullptr);
  // Taken: the caller owns the trace afterwards.
  TraceHandle other(HostWithTwoOwned());
  void* taken = nullptr;
  ASSERT_EQ(RingDetachItem(other.get(), other.get()->items, &taken), ERR_OK);
  TraceHandle owned(static_cast<Trace_t*>(taken));
  EXPECT_EQ(Vertices(owned.get()).size(), 3u);
  EXPECT_EQ(BsListCount(other.get()->items), 1);
}

TEST(TraceOwnedItem, AttachTakesTheTraceOverInEveryCase) {
  TraceHandle host(MakeTrace({{0, 0, 0}}));
  // A null object hangs an empty item.
  ASSERT_EQ(TraceAttachOwnedTrace(host.get(), kOwnedKind, nullptr), ERR_OK);
  ASSERT_NE(host.get()->items, nullptr);
  EXPECT_EQ(host.get()->items->object, nullptr);
  EXPECT_EQ(host.get()->items->hooks, nullptr);
  // Refused attachments free the trace (no leak in the sanitized run).
  EXPECT_EQ(TraceAttachOwnedTrace(nullptr, kOwnedKind, MakeTrace({{1, 1, 1}})), ERR_BAD_ARG);
  EXPECT_EQ(TraceAttachOwnedTrace(host.get(), kRingItemBorrowed, MakeTrace({{1, 1, 1}})), ERR_BAD_ARG);
  EXPECT_EQ(BsListCount(host.get()->items), 1);
}

}  // namespace
