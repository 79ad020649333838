/*
 * Exercises the life of a library context: the default one that opens on first use, separate ones
 * that are created and closed by hand, and the hand-over of records from one to another by a
 * merge. The checks mostly compare node counts or a saved copy of the list heads from before and
 * after a call. Closing a context releases its nodes but not the struct itself, so a created
 * context is closed first and deleted afterwards.
 */
#include "surface/NurbsContext.h"

#include <gtest/gtest.h>

#include <cstring>

#include "nurbs/Nlib.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsCurve.h"
#include "tests/support/nurbs_records.h"

namespace {

using nurbstest::NodeCount;

class NurbsContextTest : public nurbstest::DefaultContextTest {};

TEST_F(NurbsContextTest, EdgeCases) {
  // The default context opens once; closing it without an open does nothing.
  NlibDefaultContextClose();
  NlibContext* a = NlibDefaultContext();
  // An allocation is needed here, because the later check for a count above zero needs at least
  // one node in the context.
  ASSERT_NE(S_getr1d(4, a), nullptr);
  NlibContext* b = NlibDefaultContext();
  EXPECT_EQ(a, b);
  EXPECT_GT(NodeCount(b), 0);
  NlibDefaultContextClose();
  // The pointer is still read after the close, so this relies on the default context's struct
  // staying in place while its nodes go.
  EXPECT_EQ(NodeCount(a), 0);
  NlibDefaultContextClose();
  NlibContextClose(nullptr);
  // A merge with a missing side does nothing.
  NlibContext* c = nullptr;
  ASSERT_EQ(NlibContextCreate(&c), ERR_OK);
  ASSERT_NE(S_getr1d(1, c), nullptr);
  void* heads[kNlibListCount];
  // The heads are saved byte for byte, so any relinking by the three calls below would show, even
  // if the number of nodes stayed the same.
  std::memcpy(heads, c->heads, sizeof heads);
  NlibContextMerge(nullptr, c);
  NlibContextMerge(c, nullptr);
  NlibContextMoveLists(c, c);
  EXPECT_EQ(std::memcmp(heads, c->heads, sizeof heads), 0);
  NlibContextClose(c);
  delete c;
  EXPECT_EQ(NlibContextCreate(nullptr), ERR_BAD_ARG);
}

TEST_F(NurbsContextTest, MergingAnEmptySourceChangesNothing) {
  NlibContext *source = nullptr, *target = nullptr;
  ASSERT_EQ(NlibContextCreate(&source), ERR_OK);
  ASSERT_EQ(NlibContextCreate(&target), ERR_OK);
  ASSERT_NE(S_getcur(3, 2, 6, target), nullptr);
  void* heads[kNlibListCount];
  std::memcpy(heads, target->heads, sizeof heads);
  int32_t nodes = NodeCount(target);
  NlibContextMerge(source, target);
  EXPECT_EQ(std::memcmp(heads, target->heads, sizeof heads), 0);
  EXPECT_EQ(NodeCount(target), nodes);
  EXPECT_EQ(NodeCount(source), 0);
  NlibContextClose(source);
  NlibContextClose(target);
  delete source;
  delete target;
}

TEST_F(NurbsContextTest, MergingIntoAnEmptyTargetHandsOverTheHeads) {
  NlibContext *source = nullptr, *target = nullptr;
  ASSERT_EQ(NlibContextCreate(&source), ERR_OK);
  ASSERT_EQ(NlibContextCreate(&target), ERR_OK);
  ASSERT_NE(S_getsur(2, 2, 2, 2, 5, 5, source), nullptr);
  void* heads[kNlibListCount];
  std::memcpy(heads, source->heads, sizeof heads);
  NlibContextMerge(source, target);
  EXPECT_EQ(std::memcmp(heads, target->heads, sizeof heads), 0);
  // The source must lose its heads, since otherwise the close below would release nodes that the
  // target now holds.
  for (void* h : source->heads) EXPECT_EQ(h, nullptr);
  NlibContextClose(source);
  delete source;
  NlibContextClose(target);
  delete target;
}

// After the merge the source is closed and freed: nothing that moved is
// released, the moved surface still evaluates, a moved curve record is freed
// through the target, and closing the target releases the rest.
TEST_F(NurbsContextTest, MovedRecordsOutliveTheSource) {
  NlibContext *source = nullptr, *target = nullptr;
  ASSERT_EQ(NlibContextCreate(&source), ERR_OK);
  ASSERT_EQ(NlibContextCreate(&target), ERR_OK);
  // The target gets a record of its own first, so the merge has to join filled lists and not just
  // hand over the heads.
  ASSERT_NE(S_getcur(1, 1, 3, target), nullptr);
  Box_t box{{0, 0, 0}, {2, 3, 1}};
  NlibSurface_t* plane = nullptr;
  ASSERT_EQ(NlibPlaneOverBox(&box, &plane, source), ERR_OK);
  Trace_t* t = nurbstest::TraceOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  NlibCurve_t* lib = nullptr;
  ASSERT_EQ(NlibPolylineFromTrace(t, source, &lib), ERR_OK);
  RingDestroy(&t);
  NurbsCurve_t* record = nullptr;
  ASSERT_EQ(NlibCurveWrap(lib, source, &record), ERR_OK);
  int32_t moved = NodeCount(source) + NodeCount(target);
  NlibContextMerge(source, target);
  NlibContextClose(source);
  delete source;
  EXPECT_EQ(NodeCount(target), moved);
  double p[3];
  // The plane's corner at (1, 1) is the box's upper corner, (2, 3, 1), which gives x 2 and z 1.
  ASSERT_EQ(N_surevn(plane, 1.0, 1.0, 1, 1, p), 0);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[2], 1.0);
  NlibCurveFreeIn(target, record);
  EXPECT_LT(NodeCount(target), moved);
  NlibContextClose(target);
  EXPECT_EQ(NodeCount(target), 0);
  delete target;
}

TEST_F(NurbsContextTest, ARecordMadeInOneContextIsReleasedThroughAnother) {
  NlibContext *made = nullptr, *other = nullptr;
  ASSERT_EQ(NlibContextCreate(&made), ERR_OK);
  ASSERT_EQ(NlibContextCreate(&other), ERR_OK);
  Trace_t* t = nurbstest::TraceOf({{0, 0, 0}, {1, 2, 3}});
  NlibCurve_t* lib = nullptr;
  ASSERT_EQ(NlibPolylineFromTrace(t, made, &lib), ERR_OK);
  RingDestroy(&t);
  // Counted before the wrap, so the drop of five below also shows that wrapping leaves no extra
  // node in the context.
  int32_t before = NodeCount(made);
  NurbsCurve_t* record = nullptr;
  ASSERT_EQ(NlibCurveWrap(lib, made, &record), ERR_OK);
  NlibCurveFreeIn(other, record);
  EXPECT_EQ(NodeCount(made), before - 5);  // record, polygon, poles, knot record, values
  NlibContextClose(made);
  NlibContextClose(other);
  delete made;
  delete other;
}

}  // namespace
