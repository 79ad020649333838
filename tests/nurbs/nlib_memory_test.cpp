#include "nurbs/NlibMemory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "nurbs/NlibRecord.h"
#include "nurbs/internal/NlibBlock.h"
#include "tests/support/nurbs_judge.h"

namespace {

using nurbs_judge::Context;

// The payloads listed in a context, by walking the lists as the kernel sees
// them: 37 heads, each node's second word the link to the next. The library's
// list markers carry no payload and are left out.
std::multiset<const void*> Listed(const NlibContext* ctx) {
  std::multiset<const void*> out;
  for (void* head : ctx->heads) {
    for (void* node = head; node != nullptr; node = static_cast<void**>(node)[1]) {
      auto* block = static_cast<NlibBlock_t*>(node);
      if (block->magic == kNlibBlockLive) out.insert(block + 1);
    }
  }
  return out;
}

// The kernel's move of every list of one context onto the end of the
// other's, by the links alone.
void MoveLists(NlibContext* source, NlibContext* target) {
  void* heads[kNlibListCount];
  std::memcpy(heads, target->heads, sizeof heads);
  for (int32_t i = 0; i < kNlibListCount; ++i) {
    if (heads[i] == nullptr) {
      target->heads[i] = source->heads[i];
    } else {
      void* node = heads[i];
      while (static_cast<void**>(node)[1] != nullptr) node = static_cast<void**>(node)[1];
      static_cast<void**>(node)[1] = source->heads[i];
    }
    source->heads[i] = nullptr;
  }
}

TEST(Allocators, EveryBlockIsListedOnceAndZeroFilled) {
  Context ctx;
  std::vector<const void*> blocks = {
      S_getcus(ctx.get()),         S_getsus(ctx.get()),         S_getpol(3, ctx.get()),
      S_getknt(7, ctx.get()),      S_getnet(2, 3, ctx.get()),   S_getc1d(4, ctx.get()),
      S_getc2d(2, 5, ctx.get()),   S_getp1d(0, ctx.get()),      S_getp2d(1, 1, ctx.get()),
      S_getr1d(9, ctx.get()),      S_geti1d(2, ctx.get()),      S_geti1p(2, ctx.get()),
      S_getcua(3, ctx.get()),      S_getcub(1, ctx.get()),      S_getcuc(2, ctx.get()),
  };
  std::multiset<const void*> listed = Listed(ctx.get());
  for (const void* b : blocks) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(listed.count(b), 1u);
  }
  // The records bring their arrays: polygon poles, knot values, net rows.
  EXPECT_EQ(listed.size(), blocks.size() + 3);
  const double* reals = static_cast<const double*>(blocks[9]);
  for (int32_t i = 0; i <= 9; ++i) EXPECT_EQ(reals[i], 0.0);
  const auto* net = static_cast<const NlibNet_t*>(blocks[4]);
  EXPECT_EQ(net->lastU, 2);
  EXPECT_EQ(net->lastV, 3);
  net->rows[2][3].w = 1.0;  // inside its rows
  auto** rows = static_cast<NlibPoint_t**>(const_cast<void*>(blocks[6]));
  EXPECT_EQ(rows[1] - rows[0], 6);
  rows[2][5].x = 1.0;
}

TEST(Allocators, SizedRecordsComeWithTheirArrays) {
  Context ctx;
  NlibCurve_t* c = S_getcur(4, 3, 8, ctx.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->degree, 3);
  EXPECT_EQ(c->polygon->last, 4);
  EXPECT_EQ(c->knots->last, 8);
  c->polygon->poles[4].w = 1.0;
  c->knots->values[8] = 1.0;
  NlibSurface_t* s = S_getsur(2, 3, 1, 2, 4, 6, ctx.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->net->lastU, 2);
  EXPECT_EQ(s->net->lastV, 3);
  EXPECT_EQ(s->knotsU->last, 4);
  EXPECT_EQ(s->knotsV->last, 6);
  EXPECT_EQ(s->degreeV, 2);
  s->net->rows[2][3].w = 1.0;
}

// Negative, overflowing and absurd sizes give NULL, never a short block.
TEST(Allocators, BadSizesGiveNull) {
  Context ctx;
  EXPECT_EQ(S_getr1d(-1, ctx.get()), nullptr);
  EXPECT_EQ(S_getc1d(-7, ctx.get()), nullptr);
  EXPECT_EQ(S_getpol(-1, ctx.get()), nullptr);
  EXPECT_EQ(S_getc1d(INT32_MAX, ctx.get()), nullptr);  // 64 GiB
  EXPECT_EQ(S_getc2d(INT32_MAX, INT32_MAX, ctx.get()), nullptr);
  EXPECT_EQ(S_getp2d(1 << 20, 1 << 20, ctx.get()), nullptr);
  EXPECT_EQ(S_getnet(-1, 2, ctx.get()), nullptr);
  EXPECT_EQ(S_getcur(3, 0, 4, ctx.get()), nullptr);
  EXPECT_EQ(S_getcur(3, kNlibMaxDegree + 1, 30, ctx.get()), nullptr);
  EXPECT_EQ(S_getcur(-1, 1, 2, ctx.get()), nullptr);
  EXPECT_EQ(S_getsur(1, 1, 1, 0, 3, 3, ctx.get()), nullptr);
  EXPECT_EQ(S_getr1d(3, nullptr), nullptr);
  EXPECT_EQ(S_getcus(nullptr), nullptr);
  // Nothing of the failed requests stays listed.
  EXPECT_TRUE(Listed(ctx.get()).empty());
}

TEST(Contexts, ClosingFreesEveryBlockAndTheContextOpensAgain) {
  NlibContext ctx{};
  ASSERT_EQ(N_inurbs(&ctx), 0);
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_NE(S_getcur(5, 2, 8, &ctx), nullptr);
    ASSERT_NE(S_getr1d(i, &ctx), nullptr);
  }
  EXPECT_EQ(N_enurbs(&ctx), 0);
  for (void* head : ctx.heads) EXPECT_EQ(head, nullptr);
  ASSERT_EQ(N_inurbs(&ctx), 0);
  ASSERT_NE(S_getsur(3, 3, 3, 3, 7, 7, &ctx), nullptr);
  EXPECT_EQ(N_enurbs(&ctx), 0);
  EXPECT_EQ(N_enurbs(nullptr), NLIB_INVALID);
  EXPECT_EQ(N_inurbs(nullptr), NLIB_INVALID);
}

TEST(Contexts, ReleasingUnlinksExactlyTheRecordAndItsArrays) {
  Context ctx;
  NlibCurve_t* keep = S_getcur(2, 1, 4, ctx.get());
  NlibCurve_t* drop = S_getcur(3, 2, 6, ctx.get());
  NlibSurface_t* surface = S_getsur(1, 1, 1, 1, 3, 3, ctx.get());
  std::multiset<const void*> before = Listed(ctx.get());
  ASSERT_EQ(U_kilcur(drop, ctx.get()), 0);
  ASSERT_EQ(U_kilsur(surface, ctx.get()), 0);
  std::multiset<const void*> after = Listed(ctx.get());
  // The curve: record, polygon, poles, knot record, values; the surface:
  // record, net, rows, two knot records and their values.
  EXPECT_EQ(before.size() - after.size(), 5u + 7u);
  for (const void* b : {static_cast<const void*>(keep), static_cast<const void*>(keep->polygon),
                        static_cast<const void*>(keep->polygon->poles), static_cast<const void*>(keep->knots)}) {
    EXPECT_EQ(after.count(b), 1u);
  }
}

TEST(Contexts, ARecordIsReleasedThroughAnyContext) {
  Context made, other;
  NlibCurve_t* c = S_getcur(3, 2, 6, made.get());
  NlibSurface_t* s = S_getsur(2, 2, 2, 2, 5, 5, made.get());
  ASSERT_EQ(U_kilcur(c, other.get()), 0);
  ASSERT_EQ(U_kilsur(s, nullptr), 0);
  EXPECT_TRUE(Listed(made.get()).empty());
}

// A record the kernel allocates itself gets its arrays from the context;
// releasing it empties it and leaves the record to the kernel.
TEST(Contexts, KernelOwnedRecordsKeepTheirBlockToTheKernel) {
  Context ctx;
  NlibCurve_t own{};
  ASSERT_EQ(U_inicur(&own), 0);
  const NlibPoint_t poles[2] = {{0, 0, 0, 1}, {1, 1, 1, 1}};
  const double knots[4] = {0, 0, 1, 1};
  ASSERT_EQ(U_makcu2(&own, poles, 1, 1, knots, 3, ctx.get()), 0);
  EXPECT_EQ(Listed(ctx.get()).size(), 4u);
  ASSERT_EQ(U_kilcur(&own, ctx.get()), 0);
  EXPECT_EQ(own.polygon, nullptr);
  EXPECT_TRUE(Listed(ctx.get()).empty());
}

// After the kernel has moved one context's lists onto another's, closing the
// source frees nothing that moved, the moved records still evaluate and are
// released through the target, and closing the target frees the rest.
TEST(Contexts, MovedListsSurviveTheSourceAndReleaseThroughTheTarget) {
  auto* source = new NlibContext{};
  auto* target = new NlibContext{};
  N_inurbs(source);
  N_inurbs(target);
  NlibCurve_t* t1 = S_getcur(1, 1, 3, target);
  NlibCurve_t* s1 = S_getcur(2, 1, 4, source);
  NlibCurve_t* s2 = S_getcur(3, 2, 6, source);
  NlibSurface_t* s3 = S_getsur(1, 1, 1, 1, 3, 3, source);
  std::multiset<const void*> moved = Listed(source);
  std::multiset<const void*> kept = Listed(target);
  MoveLists(source, target);
  EXPECT_TRUE(Listed(source).empty());
  N_enurbs(source);
  delete source;  // the block the moved nodes once hung from is gone
  std::multiset<const void*> all = Listed(target);
  EXPECT_EQ(all.size(), moved.size() + kept.size());
  // Release in an order that unlinks the first moved node of each list.
  ASSERT_EQ(U_kilcur(s2, target), 0);
  ASSERT_EQ(U_kilsur(s3, target), 0);
  ASSERT_EQ(U_kilcur(s1, nullptr), 0);
  EXPECT_EQ(Listed(target), kept);
  ASSERT_EQ(U_kilcur(t1, target), 0);
  EXPECT_TRUE(Listed(target).empty());
  NlibCurve_t* again = S_getcur(1, 1, 3, target);
  ASSERT_NE(again, nullptr);
  N_enurbs(target);
  delete target;
}

TEST(Contexts, MovingIntoAnEmptyTargetHandsOverTheHeads) {
  NlibContext source{}, target{};
  S_getcur(2, 1, 4, &source);
  S_getr1d(5, &source);
  void* heads[kNlibListCount];
  std::memcpy(heads, source.heads, sizeof heads);
  MoveLists(&source, &target);
  EXPECT_EQ(std::memcmp(heads, target.heads, sizeof heads), 0);
  N_enurbs(&source);
  EXPECT_EQ(Listed(&target).size(), 6u);
  N_enurbs(&target);
}

}  // namespace
