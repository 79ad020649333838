// The kernel interface's bookkeeping: handles refused when null, freed,
// foreign or of the wrong kind (a freed slot's new tenant never answers to
// the old handle); settings and properties stored and read back, wrong tags
// refused; session families kept apart; the sampled solid's pull through the
// callbacks (a 300 x 120 grid gives 36,000 heights in rows of 300, the box
// the grid's) and its hostile callbacks (failing, short, foreign or NaN
// buffers, a callback calling the kernel); repair of an open triangle solid;
// appearance records; environment file and snapshot round trips; and a
// tear-down that leaves no handle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cutsim/MwKernel.h"
#include "tests/support/mw_kernel_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using mwfix::Block;
using mwfix::KernelTest;
using mwfix::SetInt;
using mwfix::SetReal;
using mwfix::Volume;

// Serves the arguments of type double, such as the tolerance and the triangle corner. The places
// that need a float take their NaN from the float limits instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using HandleTest = KernelTest;

// Calls that return a status give 0 for success, so EXPECT_NE against 0 is how this test states a
// refusal. One material goes through its life here: live, destroyed, then replaced by a second one
// while the old handle is still tried.
TEST_F(HandleTest, NullFreedForeignAndWrongKindHandlesAreRefused) {
  const MwMaterial_t material = MwMaterialCreate(1, 0);
  ASSERT_NE(material, nullptr);
  // Counts the live handles of one kind. Passing MW_KIND_COUNT, as later tests do, gives the total
  // over the kinds.
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_MATERIAL), 1);
  int32_t type = 0;
  // Wrong kind: a material is no session.
  EXPECT_NE(LiSessionGetType(material, &type), 0);
  EXPECT_NE(LiSessionGetType(nullptr, &type), 0);
  // Foreign: an address that never was a handle.
  int local = 0;
  // The address of a local is non-null and points at real memory, so a null check alone would let
  // it through. The call has to know that it never gave out this value.
  EXPECT_NE(MwMaterialSetColour(reinterpret_cast<MwMaterial_t>(&local), 1, 0, 0), 0);
  EXPECT_EQ(MwMaterialDestroy(material), 0);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_MATERIAL), 0);
  // Freed, and its slot taken by a new material: the old handle stays dead.
  const MwMaterial_t next = MwMaterialCreate(1, 0);
  ASSERT_NE(next, nullptr);
  // The two values must differ even when the second material sits in the first one's place. A
  // handle that was just the address or index of its slot would compare equal here.
  EXPECT_NE(next, material);
  EXPECT_NE(MwMaterialSetColour(material, 1, 0, 0), 0);
  EXPECT_NE(MwMaterialDestroy(material), 0);
  // The new material still answers after the old handle was refused twice, once for a colour and
  // once for a destroy. Neither stale call may have reached the new tenant.
  EXPECT_EQ(MwMaterialSetColour(next, 1, 0, 0), 0);
  EXPECT_EQ(MwMaterialDestroy(next), 0);
  ExpectNoHandles();
}

// The kernel is already running when the body begins, so the first start here is a second one and
// must fail. The test then stops it, sees a call refused, and starts it again before it counts
// threads.
TEST_F(HandleTest, KernelStartsOnceAndRefusesCallsWhenStopped) {
  EXPECT_NE(MwSystemStart(0, 0), 0);
  EXPECT_EQ(MwSystemTerminate(), 0);
  // While the kernel is stopped a creating call reports failure by a null handle. The type passed
  // is a good one, so the stopped kernel is the reason for the refusal.
  EXPECT_EQ(LiSessionCreate(MW_SESSION_GRID), nullptr);
  EXPECT_EQ(MwSystemStart(0, 1), 0);
  // Both registrations come from the same thread with the same arguments and yet count as two, so
  // the kernel counts calls and not distinct threads. Each needs its own unregister, and a third
  // unregister is refused because the count is back at zero.
  EXPECT_EQ(MwThreadRegister(1, 0, 0, 0), 0);
  EXPECT_EQ(MwThreadRegister(1, 0, 0, 0), 0);
  EXPECT_EQ(MwKernelThreadCount(), 2);
  EXPECT_EQ(MwThreadUnregister(1, 0, 0, 0), 0);
  EXPECT_EQ(MwThreadUnregister(1, 0, 0, 0), 0);
  EXPECT_NE(MwThreadUnregister(1, 0, 0, 0), 0);
}

// Nothing here is destroyed by hand, so the drop from three handles to none is the work of
// MwSystemTerminate alone.
TEST_F(HandleTest, TerminateFreesWhatIsLeft) {
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 8), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  ASSERT_NE(LiSessionAddPrim(s, Block(0, 4, 0, 4, 0, 2)), nullptr);
  // The three are the session, the block and the session primitive that the add returned. The
  // block's own handle was passed straight in and not kept, so this test could not destroy it
  // itself.
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 3);
  EXPECT_EQ(MwSystemTerminate(), 0);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
  // The restart comes before the last check on purpose. With the kernel still stopped, the old
  // session handle would be refused for that reason, and the check would say nothing about handles
  // that outlive a stop.
  EXPECT_EQ(MwSystemStart(0, 0), 0);
  int32_t type = 0;
  EXPECT_NE(LiSessionGetType(s, &type), 0);
}

// Every call that takes a handle refuses a null one, a freed one and one of
// another kind (a material; for the material calls a session), with the
// failure result or a null handle, and changes nothing.
TEST_F(HandleTest, EveryCallRefusesBadHandles) {
  using Call = std::function<bool(MwHandle_t)>;  // true: refused
  // The lambdas below capture these locals by reference and share them as inputs and outputs.
  // Their contents do not matter to the checks, which look at the returned status or handle.
  double p[3] = {0, 0, 1}, box[6], plane[4], volume;
  float rgb[3], *fbuf = nullptr;
  uint8_t* flags = nullptr;
  int32_t n = 0;
  MwValue_t v = MwValueInt(1);
  MwGridDefinition_t def;
  MwHandle_t out[2];
  const double range[4] = {0, 1, 0, 1}, centre[2] = {0, 0};
  // Each entry turns one call's own way of failing into true: a non-zero status, a null handle, or
  // MwFailed for the calls whose result needs that test. Calls that take two handles get the same
  // bad one in both places. A new kernel call that takes a handle needs an entry here to be
  // covered.
  const Call calls[] = {
      [&](MwHandle_t h) { return LiSessionDestroy(h) != 0; },
      [&](MwHandle_t h) { return LiSessionSleep(h, 0, 0) != 0; },
      [&](MwHandle_t h) { return LiSessionGetType(h, &n) != 0; },
      [&](MwHandle_t h) { return LiSessionSetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return LiSessionGetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return LiSessionAddPrim(h, h) == nullptr; },
      [&](MwHandle_t h) { return LiSessionRemovePrim(h, h) != 0; },
      [&](MwHandle_t h) { return LiSessionGetPrims(h) == nullptr; },
      [&](MwHandle_t h) { return MwPrimitiveReferenceCount(h, &n) != 0; },
      [&](MwHandle_t h) { return MwPrimitiveReferenceGet(h, 0, out) != 0; },
      [&](MwHandle_t h) { return MwPrimitiveReferenceDestroy(h) != 0; },
      [&](MwHandle_t h) { return LiPrimitiveGetSessionPrim(h, h) == nullptr; },
      [&](MwHandle_t h) { return MwFailed(LiSessionPrimSetInteractType(h, 1, 1)); },
      [&](MwHandle_t h) { return LiSessionPrimGetProperty(h, MW_PROP_INTERACTION, &v) != 0; },
      [&](MwHandle_t h) { return LiSessionPrimGetProperty(h, MW_PROP_BOX, box) != 0; },
      [&](MwHandle_t h) { return LiSessionPrimSetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return LiSessionPrimSetVisualProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return LiSessionPrimGetVisualProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiTriangleSolidAddFace(h, box)); },
      [&](MwHandle_t h) { return MwFailed(LiTriangleSolidEnd(h, 0.1, 0)); },
      [&](MwHandle_t h) { return MwFailed(LiProfileAddLine(h, 1, 1)); },
      [&](MwHandle_t h) { return MwFailed(LiProfileAddArc(h, centre, 90, 0)); },
      [&](MwHandle_t h) { return LiProfileDestroy(h) != 0; },
      [&](MwHandle_t h) { return LiPrimitiveCreateRotatedSolid(h, p, p, 0.1, 1) == nullptr; },
      [&](MwHandle_t h) { return LiPrimitiveCreateSpunProfile(h, p, p, 0.1) == nullptr; },
      [&](MwHandle_t h) { return LiBrProfileGetFirstLoop(h) == nullptr; },
      [&](MwHandle_t h) { return LiPrimitiveSolidExtract(h) == nullptr; },
      [&](MwHandle_t h) { return LiPrimitiveGetSolidClosure(h, &n) != 0; },
      [&](MwHandle_t h) { return MwPrimitiveDestroy(h) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViSolidTranslate(h, p)); },
      [&](MwHandle_t h) { return MwFailed(LiSOSolidMakeConsistent(h)); },
      [&](MwHandle_t h) { return LiSOEntityGetProperty(h, MW_PROP_CLOSED, &v) != 0; },
      [&](MwHandle_t h) { return LiSOSolidGetSelfIntersections(h, &n) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiSOSolidFixSelfIntersections(h)); },
      [&](MwHandle_t h) { return MwFailed(LiSOSolidClose(h, 1)); },
      [&](MwHandle_t h) { return MwFailed(LiSOSolidRemoveNoise(h)); },
      [&](MwHandle_t h) { return MwFailed(LiSOSolidStore(h)); },
      [&](MwHandle_t h) { return LiPrimitiveCreateTool(h, 0, 0, 0) == nullptr; },
      [&](MwHandle_t h) { return LiPrimitiveCreateToolHolder(h, 0, 0, 0) == nullptr; },
      [&](MwHandle_t h) { return LiPrimitiveCreatePolygonTool(h, 0, 0, 0) == nullptr; },
      [&](MwHandle_t h) { return LiPrimitiveCreateTurningTool(h, 0, 0, 1, 0, 0, 0) == nullptr; },
      [&](MwHandle_t h) { return LiPrimitiveCreateTurningHolder(h, 0, 0, 1, 0, 0, 0) == nullptr; },
      [&](MwHandle_t h) { return MwFailed(LiRvToolSelect(h, 1)); },
      [&](MwHandle_t h) { return LiRvToolAttachHolder(h, h, 0, 1) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiRvToolSetPosition(h, p)); },
      [&](MwHandle_t h) { return MwFailed(LiRvToolDoLinearCut(h, p)); },
      [&](MwHandle_t h) { return LiRvGridGetDefinition(h, range, &def) != 0; },
      [&](MwHandle_t h) { return LiRvGridQuery(h, range, 1, fbuf, 0, flags) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViSolidSetVisualTolerance(h, 0.1)); },
      [&](MwHandle_t h) { return MwFailed(LiViSolidSetFacetTolerance(h, 0.1)); },
      [&](MwHandle_t h) { return LiViSolidGetFacetTolerance(h, &volume) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViToolSelect(h, 1)); },
      [&](MwHandle_t h) { return MwFailed(LiViToolAttachHolder(h, h, 0, 1)); },
      [&](MwHandle_t h) { return MwFailed(LiViToolSetPosition(h, p)); },
      [&](MwHandle_t h) { return LiViToolGetPosition(h, p) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViToolSetAxis(h, p)); },
      [&](MwHandle_t h) { return LiViSolidGetAxes(h, p, box) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViSolidSetAxes(h, p, box)); },
      [&](MwHandle_t h) { return MwFailed(LiViSolidRotate(h, p, p, 10)); },
      [&](MwHandle_t h) { return MwFailed(LiViToolDoLinearCut(h, p)); },
      [&](MwHandle_t h) { return MwFailed(LiViToolDo5AxisLinearCut(h, p, p)); },
      [&](MwHandle_t h) { return LiViLatheCreate(h) == nullptr; },
      [&](MwHandle_t h) { return LiViLatheDestroy(h) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViLatheAddSolid(h, h)); },
      [&](MwHandle_t h) { return MwFailed(LiViLatheSetAxes(h, p, p, p)); },
      [&](MwHandle_t h) { return MwFailed(LiViLatheStart(h)); },
      [&](MwHandle_t h) { return MwFailed(LiViLatheStop(h)); },
      [&](MwHandle_t h) { return LiViLatheGetStarted(h, &n) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViLatheSetOrientation(h, 0)); },
      [&](MwHandle_t h) { return MwFailed(LiViTurningToolSelect(h, h, 0, 1)); },
      [&](MwHandle_t h) { return MwFailed(LiViTurningToolDoLinearCut(h, p, 90)); },
      [&](MwHandle_t h) { return MwFailed(LiViTurningToolDoSmoothLinearCut(h, p)); },
      [&](MwHandle_t h) { return LiClashListGet(h) == nullptr; },
      [&](MwHandle_t h) { return LiClashListGetFirstClash(h) == nullptr; },
      [&](MwHandle_t h) { return LiClashGetNextClash(h) == nullptr; },
      [&](MwHandle_t h) { return LiClashGetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return LiClashListDestroy(h, 1) != 0; },
      [&](MwHandle_t h) { return MwFileClose(h) != 0; },
      [&](MwHandle_t h) { return LiMWUSolidSaveToSTLFile(h, 1, h, "x") != 0; },
      [&](MwHandle_t h) { return LiViSolidGetNumParts(h, &n) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViSolidSplit(h, out, 2, &n)); },
      [&](MwHandle_t h) { return LiViSolidGetVolume(h, &volume) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiViSolidUnsplit(h)); },
      [&](MwHandle_t h) { return LiViSolidCreateSlice(h, p, p) == nullptr; },
      [&](MwHandle_t h) { return LiBrBodyQueryCreate(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrBodyQueryDestroy(h) != 0; },
      [&](MwHandle_t h) { return LiBrBodyGetFirstFace(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrFaceGetNextFace(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrFaceGetFirstLoop(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrLoopGetNextLoop(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrLoopGetFirstEdge(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrLoopEdgeGetNext(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrLoopEdgeGetStartVertex(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrLoopEdgeGetFinishVertex(h) == nullptr; },
      [&](MwHandle_t h) { return LiBrVertexGetPosition(h, p) != 0; },
      [&](MwHandle_t h) { return LiViFaceGetCutNumber(h, &n) != 0; },
      [&](MwHandle_t h) { return LiBrFaceGetPlaneEquation(h, plane) != 0; },
      [&](MwHandle_t h) { return LiComparisonDestroy(h) != 0; },
      [&](MwHandle_t h) { return LiMWEnvironmentSaveToFile(h, h) != 0; },
      [&](MwHandle_t h) { return LiMWEnvironmentRestoreFromFile(h, h) != 0; },
      [&](MwHandle_t h) { return LiMWEnvironmentSave(h) == nullptr; },
      [&](MwHandle_t h) { return LiMWEnvironmentRestore(h) != 0; },
      [&](MwHandle_t h) { return MwPrimitiveSetMaterial(h, h) != 0; },
      [&](MwHandle_t h) { return MwFailed(LiPrimitiveSetSolidProperty(h, 1, &v)); },
      [&](MwHandle_t h) { return LiPrimitiveGetSolidProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return MwSolidStyleDestroy(h) != 0; },
      [&](MwHandle_t h) { return MwSolidStyleSetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return MwSolidStyleGetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return MwLineStyleDestroy(h) != 0; },
      [&](MwHandle_t h) { return MwLineStyleSetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return MwLineStyleGetProperty(h, 1, &v) != 0; },
  };
  // These stand apart because a material is the right kind for them. In the first table the wrong
  // kind is a material, and here it has to be a session.
  const Call materialCalls[] = {
      [&](MwHandle_t h) { return MwMaterialDestroy(h) != 0; },
      [&](MwHandle_t h) { return MwMaterialSetColour(h, 1, 0, 0) != 0; },
      [&](MwHandle_t h) { return MwMaterialGetColour(h, rgb) != 0; },
      [&](MwHandle_t h) { return MwMaterialSetProperty(h, 1, &v) != 0; },
      [&](MwHandle_t h) { return MwMaterialGetProperty(h, 1, &v) != 0; },
  };
  const MwMaterial_t material = MwMaterialCreate(1, 0);
  const MwSession_t session = LiSessionCreate(MW_SESSION_EXACT);
  // Created last and destroyed at once, with no creation after it, so no new handle is made
  // between the freeing and the calls that try the stale value.
  const MwMaterial_t freed = MwMaterialCreate(1, 0);
  ASSERT_EQ(MwMaterialDestroy(freed), 0);
  // Taken after the freeing, so it stands at two: the material and the session.
  const int32_t live = MwKernelLiveHandles(MW_KIND_COUNT);
  // The index runs on from the first table into the second, so a traced number past the end of the
  // first table means the entry at that number less the first table's size.
  size_t index = 0;
  for (const Call& call : calls) {
    SCOPED_TRACE(index++);
    EXPECT_TRUE(call(nullptr));
    EXPECT_TRUE(call(freed));
    EXPECT_TRUE(call(material));
  }
  for (const Call& call : materialCalls) {
    SCOPED_TRACE(index++);
    EXPECT_TRUE(call(nullptr));
    EXPECT_TRUE(call(freed));
    EXPECT_TRUE(call(session));
  }
  // An equal count shows that no refused call left a new handle behind or took one away. The two
  // destroys that follow must still succeed, so the live material and session came through being
  // passed to calls of the wrong kind.
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), live);
  EXPECT_EQ(MwMaterialDestroy(material), 0);
  EXPECT_EQ(LiSessionDestroy(session), 0);
  ExpectNoHandles();
}

using SettingTest = KernelTest;

// Each case is one attempt to set a value, with the verdict expected. Several ids appear twice or
// more, so that the accepted and the refused attempt differ in the tag or the value and not in the
// id.
TEST_F(SettingTest, ValuesAreStoredAndWrongTagsRefused) {
  struct Case {
    int32_t id;
    MwValue_t value;
    // The expected verdict: true when the set must return 0 and the value must read back.
    bool accepted;
  };
  // The grid cells show both kinds of refusal: integer 300 passes, real 300 has the wrong tag, and
  // integer 0 has the right tag but is out of range. For the display mode 3 passes and 4 does not,
  // which pins the upper end of its range.
  const Case cases[] = {
      {MW_SET_GRID_CELLS, MwValueInt(300), true},
      {MW_SET_GRID_CELLS, MwValueReal(300), false},
      {MW_SET_GRID_CELLS, MwValueInt(0), false},
      {MW_SET_QUALITY, MwValueInt(15), true},
      {MW_SET_QUALITY, MwValueEnum(15), false},
      {MW_SET_TOLERANCE, MwValueReal(0.05), true},
      {MW_SET_TOLERANCE, MwValueReal(kNaN), false},
      {MW_SET_TOLERANCE, MwValueInt(1), false},
      {MW_SET_EXTRACT_TOLERANCE, MwValueReal(0.01), true},
      {MW_SET_DISPLAY_MODE, MwValueEnum(3), true},
      {MW_SET_DISPLAY_MODE, MwValueEnum(4), false},
      {0x970002, MwValueEnum(1), true},
      {0x590007, MwValueSwitch(1), true},
      {0x56000B, MwValueMask(31), true},
      {0x5A0002, MwValueReal(1.7976931348623157e308), true},
      {0x5A0008, MwValueColour(1, 0, 0), true},
      {0x123456, MwValue_t{}, false},  // tag 0 is no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Compares two truth values, so the check fails both when a good value is refused and when a
    // bad one is let in.
    EXPECT_EQ(MwControlSet(c.id, &c.value) == 0, c.accepted);
    // A refused case ends here. What the setting holds after a refusal is not looked at.
    if (!c.accepted) continue;
    MwValue_t back;
    ASSERT_EQ(MwControlGet(c.id, &back), 0);
    // The tag is compared as well as the numbers, so an integer that came back as an enum would
    // show. The comparisons are exact, which means that the largest double in the table must come
    // back unrounded. The NaN case could not pass them, but it was refused earlier and does not
    // get this far.
    EXPECT_EQ(back.tag, c.value.tag);
    EXPECT_EQ(back.i, c.value.i);
    EXPECT_EQ(back.r, c.value.r);
  }
  // A missing value is an error status and not a way to reset the setting.
  EXPECT_NE(MwControlSet(MW_SET_GRID_CELLS, nullptr), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwValue_t on = MwValueSwitch(1);
  EXPECT_EQ(LiSessionSetProperty(s, 0x580034, &on), 0);
  MwValue_t back;
  EXPECT_EQ(LiSessionGetProperty(s, 0x580034, &back), 0);
  EXPECT_EQ(back.i, 1);
  // This id was not set on the session, and reading it fails instead of giving back a default.
  EXPECT_NE(LiSessionGetProperty(s, 0x560003, &back), 0);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  ExpectNoHandles();
}

using SessionTest = KernelTest;

// Places the same stock and tool in a session of each type and tries the calls of all three
// families on them. A call must succeed in its own family and fail in the other two, so each line
// compares its outcome with the session's type.
TEST_F(SessionTest, CallsOfTheWrongFamilyFail) {
  // The grid cells set last: the scratch session voxelises by them.
  ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 16), 0);
  // The moves run at z 3, above the stock's top at z 2, because this test asks whether a call is
  // accepted and not what it cuts.
  const double p[3] = {1, 1, 3}, q[3] = {3, 1, 3}, axis[3] = {0, 0, 1};
  for (int32_t type : {MW_SESSION_GRID, MW_SESSION_EXACT, MW_SESSION_SCRATCH}) {
    SCOPED_TRACE(type);
    const MwSession_t s = LiSessionCreate(type);
    const MwPrimitive_t stock = Block(0, 4, 0, 4, 0, 2), tool = LiPrimitiveCreateFlatEndTool(5, 0.5);
    const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
    ASSERT_NE(ssp, nullptr);
    ASSERT_NE(tsp, nullptr);
    EXPECT_EQ(LiSessionAddPrim(s, tool), nullptr);  // placed once
    // No flag is needed for the scratch session, since only the repair call further down expects
    // it and compares the type itself.
    const bool grid = type == MW_SESSION_GRID, exact = type == MW_SESSION_EXACT;
    EXPECT_EQ(LiRvToolSelect(tsp, 1) == 0, grid);
    EXPECT_EQ(LiRvToolSetPosition(tsp, p) == 0, grid);
    EXPECT_EQ(MwFailed(LiRvToolDoLinearCut(tsp, q)), !grid);
    EXPECT_EQ(LiViToolSelect(tsp, 1) == 0, exact);
    EXPECT_EQ(MwFailed(LiViToolDoLinearCut(tsp, q)), !exact);
    EXPECT_EQ(MwFailed(LiViToolDo5AxisLinearCut(tsp, q, axis)), !exact);
    // The repair call works on the stock's session primitive, whereas the calls above it take the
    // tool's.
    EXPECT_EQ(LiSOSolidMakeConsistent(ssp) == 0, type == MW_SESSION_SCRATCH);
    int32_t got = 0;
    EXPECT_EQ(LiSessionGetType(s, &got), 0);
    EXPECT_EQ(got, type);
    // The loop has no LiSessionDestroy. The session primitives must be gone after this call, and
    // the handle check at the end of the test also needs the session itself to be gone.
    EXPECT_EQ(LiSessionSleep(s, 0, 0), 0);
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_SESSION_PRIM), 0);
    // The primitives do not go with the session. Both destroys must still succeed here, and
    // without them two handles would be left over from each pass.
    EXPECT_EQ(MwPrimitiveDestroy(stock), 0);
    EXPECT_EQ(MwPrimitiveDestroy(tool), 0);
  }
  // A type that is not one of the three gives a null handle, and the check after it shows that
  // nothing was left behind.
  EXPECT_EQ(LiSessionCreate(3), nullptr);
  ExpectNoHandles();
}

// Follows two primitives through one session, from placing to removal, and checks that the look-up
// from primitive to session primitive keeps step at each stage.
TEST_F(SessionTest, PrimitiveListAndSessionPrimLookUp) {
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 8), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  const MwPrimitive_t a = Block(0, 4, 0, 4, 0, 2), t = LiPrimitiveCreateBallEndTool(6, 1);
  const MwSessionPrim_t asp = LiSessionAddPrim(s, a);
  // The tool exists but has not been placed yet, so the look-up has to give null. It must
  // therefore stand before the add on the next line.
  EXPECT_EQ(LiPrimitiveGetSessionPrim(t, s), nullptr);
  const MwSessionPrim_t tsp = LiSessionAddPrim(s, t);
  EXPECT_EQ(LiPrimitiveGetSessionPrim(a, s), asp);
  EXPECT_EQ(LiPrimitiveGetSessionPrim(t, s), tsp);
  // The list is a handle in its own right and has to be destroyed apart from the session. It gives
  // the primitives in the order they were placed, the block at index 0 and the tool at index 1.
  const MwPrimRefList_t list = LiSessionGetPrims(s);
  int32_t n = 0;
  MwPrimitive_t got[2] = {};
  ASSERT_EQ(MwPrimitiveReferenceCount(list, &n), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(MwPrimitiveReferenceGet(list, 0, &got[0]), 0);
  EXPECT_EQ(MwPrimitiveReferenceGet(list, 1, &got[1]), 0);
  // Two entries make index 2 the first one out of range. The output passed is the slot that
  // already holds the tool, and the comparison after it shows that a refused call leaves it
  // unchanged.
  EXPECT_NE(MwPrimitiveReferenceGet(list, 2, &got[1]), 0);
  EXPECT_EQ(got[0], a);
  EXPECT_EQ(got[1], t);
  EXPECT_EQ(MwPrimitiveReferenceDestroy(list), 0);
  // Takes the tool out of the session but does not destroy it. The primitive lives on and is
  // destroyed separately below.
  EXPECT_EQ(LiSessionRemovePrim(s, tsp), 0);
  EXPECT_EQ(LiPrimitiveGetSessionPrim(t, s), nullptr);
  // Destroying a placed primitive takes its session primitive along.
  EXPECT_EQ(MwPrimitiveDestroy(a), 0);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_SESSION_PRIM), 0);
  EXPECT_EQ(MwPrimitiveDestroy(t), 0);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  ExpectNoHandles();
}

// The sampled solid's callbacks over a grid of known heights.
struct SampleSource {
  // Fill records the size it was asked for and counts its calls here. Buffer needs the size again
  // to build the foreign block, and the tests read all three to see what was asked for and how
  // often.
  int32_t columns = 0, rows = 0, fills = 0;
  // Fill allocates this, Buffer hands it out and Release frees it and sets it back to null. A null
  // after a pull therefore tells a test that the block was given back.
  float* buffer = nullptr;
  int32_t mode = 0;  // 0 good, 1 fill fails, 2 short buffer, 3 foreign buffer, 4 NaN height
  std::vector<float> foreign;
  // Steep along y, so that heights read in the wrong order show.
  static double Height(int32_t j, int32_t i) { return 1 + 0.001 * j + 0.2 * i; }
};
// The callbacks have no parameter for a caller's own data, so their state has to be global. Each
// test starts it afresh before it pulls anything, or the counts and the mode of an earlier test
// would carry over.
SampleSource g_source;

// Writes c columns by n rows, row after row, so the height of column j in row i lies at i * c + j.
// With 300 columns the second row starts at index 300. A non-zero return tells the kernel that the
// fill failed.
int32_t Fill(MwPrimitive_t, int32_t, int32_t, int32_t c, double, double, int32_t n) {
  SampleSource& s = g_source;
  // Counted before any failure can return, so attempts count as well as successes.
  ++s.fills;
  s.columns = c, s.rows = n;
  // Leaves before anything is allocated, so in this mode the buffer stays null and there is
  // nothing to release.
  if (s.mode == 1) return 1;
  const size_t count = static_cast<size_t>(c) * static_cast<size_t>(n);
  // Mode 2 allocates one float too few and still reports success. The kernel can only notice by
  // comparing the size of the block with the size it asked for.
  s.buffer = static_cast<float*>(MwAllocate((s.mode == 2 ? count - 1 : count) * sizeof(float)));
  if (s.buffer == nullptr) return 1;
  // In mode 2 the inner loop stops before the last height, so the callback does not write past its
  // own short block.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < c && (s.mode != 2 || static_cast<size_t>(i * c + j) < count - 1); ++j)
      s.buffer[i * c + j] = static_cast<float>(SampleSource::Height(j, i));
  // Index 7 is column 7 of the first row for a grid at least eight columns wide. One bad height
  // among good ones must be enough to refuse the whole grid.
  if (s.mode == 4) s.buffer[7] = std::numeric_limits<float>::quiet_NaN();
  // A hostile callback reaches for the kernel: refused while it runs.
  if (LiSessionCreate(MW_SESSION_GRID) != nullptr) return 1;
  // Getting here in the good mode means that the session above was refused, so each successful
  // pull also tests that rule. MwAllocate is different: it has to work while a callback runs, or
  // no fill could succeed.
  return 0;
}
// Reports success in every mode. What is wrong with the foreign block can only be learned from the
// pointer, not from the status.
int32_t Buffer(MwPrimitive_t, float** out, int32_t* second) {
  SampleSource& s = g_source;
  if (s.mode == 3) {
    // The block has the full size and plain finite heights. Its one defect is that the memory
    // belongs to a vector and did not come from MwAllocate.
    s.foreign.assign(static_cast<size_t>(s.columns) * static_cast<size_t>(s.rows), 1.0f);
    *out = s.foreign.data();
  } else {
    *out = s.buffer;
  }
  *second = 0;
  return 0;
}
// Frees the block that Fill made, even in mode 3 where Buffer handed out a different one. The
// vector keeps its own memory.
int32_t Release(MwPrimitive_t) {
  MwDeallocate(g_source.buffer);
  g_source.buffer = nullptr;
  return 0;
}

using SampledSolidTest = KernelTest;

// ASSERT needs a function returning void, and a failure returns from this helper but not from the
// test that called it.
void InstallCallbacks() {
  ASSERT_EQ(MwCallBackSet(MW_CALLBACK_FILL, &Fill), 0);
  ASSERT_EQ(MwCallBackSet(MW_CALLBACK_BUFFER, &Buffer), 0);
  ASSERT_EQ(MwCallBackSet(MW_CALLBACK_RELEASE, &Release), 0);
}

// The Z-map of 300 x 120 cells of 0.1: 0x590013 at 300 asks for 36,000
// heights in 120 rows of 300, once, when the geometry is first needed.
TEST_F(SampledSolidTest, PullsTheGridInRows) {
  g_source = SampleSource{};
  InstallCallbacks();
  EXPECT_NE(MwCallBackSet(MW_CALLBACK_BUFFER, &Fill), 0);  // an id of another callback
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 300), 0);
  const float box[6] = {0, 30, 0, 12, 0, 2};
  const MwPrimitive_t solid = LiPrimitiveCreateSampledSolid(box, 4, 1);
  ASSERT_NE(solid, nullptr);
  // Creating the solid must not pull anything. The closure query below is the first call that
  // needs the geometry, and it is the one that sets off the fill.
  EXPECT_EQ(g_source.fills, 0);
  int32_t closed = 0;
  ASSERT_EQ(LiPrimitiveGetSolidClosure(solid, &closed), 0);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(g_source.fills, 1);
  EXPECT_EQ(g_source.columns, 300);
  EXPECT_EQ(g_source.rows, 120);
  EXPECT_EQ(g_source.buffer, nullptr);  // released
  ASSERT_EQ(LiPrimitiveGetSolidClosure(solid, &closed), 0);
  // The second query is answered from the heights already held, so the count stays at one.
  EXPECT_EQ(g_source.fills, 1);
  EXPECT_EQ(MwPrimitiveDestroy(solid), 0);
  ExpectNoHandles();
}

// The stock of a sampled solid fills the grid's box and its columns read
// the heights (row y index 0 first: heights taken in the wrong order would
// not rise along y); a second session reuses the heights pulled.
TEST_F(SampledSolidTest, StockKeepsTheGridsBoxAndHeights) {
  g_source = SampleSource{};
  InstallCallbacks();
  // Sets how finely the solid is sampled. A box 30 long in 30 columns gives samples 1 apart, and
  // 12 across then gives 12 rows.
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 30), 0);
  const float box[6] = {0, 30, 0, 12, 0, 4};
  const MwPrimitive_t solid = LiPrimitiveCreateSampledSolid(box, 4, 1);
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  // The session's own value sets its voxel grid to 60 cells, while the solid is still pulled with
  // the kernel setting of 30 columns. Using two different numbers shows that they are not mixed
  // up.
  const MwValue_t cells = MwValueInt(60);
  ASSERT_EQ(LiSessionSetProperty(s, MW_SET_GRID_CELLS, &cells), 0);
  const MwSessionPrim_t sp = LiSessionAddPrim(s, solid);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(g_source.fills, 1);
  ASSERT_EQ(g_source.columns, 30);
  ASSERT_EQ(g_source.rows, 12);
  double got[6];
  ASSERT_EQ(LiSessionPrimGetProperty(sp, MW_PROP_BOX, got), 0);
  // The box is 30 long and the session has 60 cells, so one voxel is 0.5. That is the allowance
  // for the checks below.
  const double voxel = 0.5;
  EXPECT_NEAR(got[0], 0, voxel);
  EXPECT_NEAR(got[1], 30, voxel);
  EXPECT_NEAR(got[2], 0, voxel);
  EXPECT_NEAR(got[3], 12, voxel);
  EXPECT_NEAR(got[4], 0, voxel);
  // The top is the highest sample and not the 4 given for the box: column 29 of row 11 gives 1 +
  // 0.029 + 2.2 = 3.229.
  EXPECT_NEAR(got[5], SampleSource::Height(29, 11), voxel);
  // The nodes span the box: node (j, i) at (j 30 / 29, i 12 / 11); the
  // surface between them is linear in each.
  MwGridDefinition_t def;
  // The box just read doubles as the range asked for, its first four values being the limits in x
  // and y.
  ASSERT_EQ(LiRvGridGetDefinition(sp, got, &def), 0);
  // Sized for one column of ny nodes, since the query below covers a single x.
  float* heights = static_cast<float*>(MwAllocate(sizeof(float) * static_cast<size_t>(def.ny)));
  uint8_t* flags = static_cast<uint8_t*>(MwAllocate(static_cast<size_t>(def.ny)));
  const int32_t column = def.nx / 2;
  // The range reaches a quarter of a cell to each side of the chosen column. It is half a cell
  // wide in all, so the neighbours at a full cell's distance stay out.
  const double x = def.x0 + column * def.cx, range[2] = {x - def.cx / 4, x + def.cx / 4};
  ASSERT_EQ(LiRvGridQuery(sp, range, 1, heights, 0, flags), 0);
  // Leaves out the first and the last node, which lie at the edge of the stock.
  for (int32_t k = 1; k + 1 < def.ny; ++k) {
    const double y = def.y0 + k * def.cy;
    // Turns the position back into sample indices and applies the height formula. At x 15 and y 6
    // these are 14.5 and 5.5, giving 1 + 0.0145 + 1.1 = 2.1145. Along y the height rises by about
    // 2.2, far more than the allowance of 0.5, so swapped rows and columns would fail.
    EXPECT_NEAR(heights[k], 1 + 0.001 * x * 29 / 30 + 0.2 * y * 11 / 12, voxel) << y;
    EXPECT_EQ(flags[k], 0);
  }
  EXPECT_EQ(MwDeallocate(heights), 0);
  EXPECT_EQ(MwDeallocate(flags), 0);
  const MwSession_t again = LiSessionCreate(MW_SESSION_GRID);
  ASSERT_EQ(LiSessionSetProperty(again, MW_SET_GRID_CELLS, &cells), 0);
  ASSERT_NE(LiSessionAddPrim(again, solid), nullptr);
  EXPECT_EQ(g_source.fills, 1);
  EXPECT_EQ(LiSessionDestroy(again), 0);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  EXPECT_EQ(MwPrimitiveDestroy(solid), 0);
  ExpectNoHandles();
}

TEST_F(SampledSolidTest, FailingCallbacksFailTheAddAndLeakNothing) {
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 20), 0);
  const float box[6] = {0, 4, 0, 2, 0, 2};
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  // No callbacks yet.
  const MwPrimitive_t bare = LiPrimitiveCreateSampledSolid(box, 4, 1);
  // This has to come before InstallCallbacks, while there is nothing to pull the heights from. The
  // solid can be created all the same, and the failure shows at the add.
  EXPECT_EQ(LiSessionAddPrim(s, bare), nullptr);
  EXPECT_EQ(MwPrimitiveDestroy(bare), 0);
  InstallCallbacks();
  // The modes share one session, so it goes through five failed adds in all and must still be
  // destroyed normally. Each mode gets a fresh solid, so no pull can lean on an earlier one.
  for (int32_t mode : {1, 2, 3, 4}) {
    SCOPED_TRACE(mode);
    g_source = SampleSource{};
    g_source.mode = mode;
    const MwPrimitive_t solid = LiPrimitiveCreateSampledSolid(box, 4, 1);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(LiSessionAddPrim(s, solid), nullptr);
    EXPECT_EQ(g_source.buffer, nullptr);  // released every time it was filled
    EXPECT_EQ(MwPrimitiveDestroy(solid), 0);
  }
  // Bottom and top both lie at 2, so the box has no height. This is refused at creation, before
  // any callback comes into play.
  const float flat[6] = {0, 4, 0, 4, 2, 2};
  EXPECT_EQ(LiPrimitiveCreateSampledSolid(flat, 4, 1), nullptr);
  const float nan[6] = {0, 4, 0, std::numeric_limits<float>::quiet_NaN(), 0, 2};
  EXPECT_EQ(LiPrimitiveCreateSampledSolid(nan, 4, 1), nullptr);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  ExpectNoHandles();
}

using RepairTest = KernelTest;

// An open box (its top missing) is closed by the repair in a scratch
// session; the stored solid is the whole box.
TEST_F(RepairTest, OpenTriangleSolidIsClosedAndStored) {
  // The scratch session voxelises by this setting. The box is 4 long, so 40 cells make voxels of
  // 0.1.
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 40), 0);
  const MwPrimitive_t solid = LiPrimitiveCreateTriangleSolid(1);
  // Corners 0 to 3 go round the bottom, and 4 to 7 lie above them in the same order at z 2.
  const double c[8][3] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 2}, {4, 0, 2}, {4, 4, 2}, {0, 4, 2}};
  // Two triangles for the bottom and two for each of the four sides, wound so that their normals
  // point outwards. The top would need two more, over corners 4 to 7.
  const int faces[10][3] = {{0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6},
                            {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (const auto& f : faces) {
    double corners[9];
    // Copies one corner of three doubles at a time, since the call takes a triangle as nine
    // doubles in a row.
    for (int k = 0; k < 3; ++k) std::memcpy(corners + 3 * k, c[f[k]], sizeof c[0]);
    ASSERT_EQ(LiTriangleSolidAddFace(solid, corners), 0);
  }
  // One NaN, in the z of the first corner, is enough to refuse the triangle. The ten good faces
  // stay usable, as ending the solid must still succeed.
  const double bad[9] = {0, 0, kNaN, 1, 0, 0, 0, 1, 0};
  EXPECT_NE(LiTriangleSolidAddFace(solid, bad), 0);
  ASSERT_EQ(LiTriangleSolidEnd(solid, 0.01, 0), 0);
  EXPECT_NE(LiTriangleSolidAddFace(solid, c[0]), 0);  // ended
  // Starts at -1 so that a query which wrote nothing could not pass for the expected 0.
  int32_t closed = -1;
  ASSERT_EQ(LiPrimitiveGetSolidClosure(solid, &closed), 0);
  EXPECT_EQ(closed, 0);
  const MwSession_t scratch = LiSessionCreate(MW_SESSION_SCRATCH);
  const MwSessionPrim_t sp = LiSessionAddPrim(scratch, solid);
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(LiSOSolidMakeConsistent(sp), 0);
  MwValue_t v;
  ASSERT_EQ(LiSOEntityGetProperty(sp, MW_PROP_CLOSED, &v), 0);
  // Making the solid consistent does not close it. The opening is still there, so the close below
  // has real work to do.
  EXPECT_EQ(v.i, 0);
  EXPECT_EQ(LiSOSolidClose(sp, 1), 0);
  EXPECT_EQ(LiSOSolidRemoveNoise(sp), 0);
  // Puts the repaired geometry back into the primitive. Without it the repair would end with the
  // scratch session, and the exact session below would be given the open box.
  EXPECT_EQ(LiSOSolidStore(sp), 0);
  EXPECT_EQ(LiSessionDestroy(scratch), 0);
  const MwSession_t exact = LiSessionCreate(MW_SESSION_EXACT);
  const MwSessionPrim_t placed = LiSessionAddPrim(exact, solid);
  // The whole box holds 4 * 4 * 2 = 32, and the check allows 1.6 either way.
  EXPECT_NEAR(Volume(placed), 32, 32 * 0.05);
  EXPECT_EQ(LiSessionDestroy(exact), 0);
  EXPECT_EQ(MwPrimitiveDestroy(solid), 0);
  ExpectNoHandles();
}

using RotatedSolidTest = KernelTest;

// A profile whose last arc comes down to the axis ends there even when the
// arc's centre lies a rounding's width off it (the end's radius a hair below
// zero); a profile that crosses the axis by more is refused.
TEST_F(RotatedSolidTest, ArcDownToTheAxisEndsOnIt) {
  const double origin[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
  // The first offset stands for a rounding error and the second for a real crossing of the axis.
  for (double off : {-1e-12, -1e-3}) {
    SCOPED_TRACE(off);
    // The first coordinate is the distance from the axis and the second the position along it, so
    // the profile starts on the axis at -3.
    const MwProfile_t p = LiProfileCreate(0, -3);
    ASSERT_EQ(LiProfileAddLine(p, 2, -3), 0);
    ASSERT_EQ(LiProfileAddLine(p, 2 + off, 0), 0);
    // The centre moves by the same amount as the start of the arc, so the radius stays 2. A
    // quarter turn from (2 + off, 0) then ends at (off, 2), which puts the end on the far side of
    // the axis by the offset.
    const double centre[2] = {off, 0};
    ASSERT_EQ(LiProfileAddArc(p, centre, 90, 0), 0);
    const MwPrimitive_t solid = LiPrimitiveCreateRotatedSolid(p, origin, axis, 0.01, 3);
    // The limit of -1e-6 belongs to this test and merely lies between the two offsets: -1e-12 must
    // give a solid and -1e-3 must not.
    EXPECT_EQ(solid != nullptr, off > -1e-6);
    if (solid != nullptr) {
      ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
      const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
      // A cylinder of radius 2 and height 3 with half a ball of radius 2 on top: 12 pi is about
      // 37.70 and 16 pi / 3 about 16.76, together about 54.45.
      const double want = M_PI * 4 * 3 + 2.0 / 3 * M_PI * 8;
      EXPECT_NEAR(Volume(LiSessionAddPrim(s, solid)), want, 0.05 * want);
      EXPECT_EQ(LiSessionDestroy(s), 0);
      EXPECT_EQ(MwPrimitiveDestroy(solid), 0);
    }
    // The profile is still the test's to destroy, whether or not a solid was made from it.
    EXPECT_EQ(LiProfileDestroy(p), 0);
  }
  ExpectNoHandles();
}

using AppearanceTest = KernelTest;

TEST_F(AppearanceTest, MaterialsAndStylesKeepTheirValues) {
  const MwMaterial_t m = MwMaterialCreate(1, 0);
  EXPECT_EQ(MwMaterialSetColour(m, 0.5f, 0.25f, 1), 0);
  // A component above 1 is refused, and the colour read back below must still be the earlier one.
  // The values 0.5 and 0.25 have exact binary forms, so they can be compared for equality.
  EXPECT_NE(MwMaterialSetColour(m, 2, 0, 0), 0);
  float rgb[3];
  ASSERT_EQ(MwMaterialGetColour(m, rgb), 0);
  EXPECT_EQ(rgb[0], 0.5f);
  EXPECT_EQ(rgb[1], 0.25f);
  // A handle value holding null is still a proper value with a tag, and this property accepts it.
  const MwValue_t none = MwValueHandle(nullptr);
  EXPECT_EQ(MwMaterialSetProperty(m, 6, &none), 0);
  const MwLineStyle_t line = MwLineStyleCreate();
  const MwValue_t black = MwValueColour(0, 0, 0);
  EXPECT_EQ(MwLineStyleSetProperty(line, 1, &black), 0);
  const MwSolidStyle_t solid = MwSolidStyleCreate();
  const MwValue_t zero = MwValueInt(0), on = MwValueSwitch(1), lineValue = MwValueHandle(line);
  EXPECT_EQ(MwSolidStyleSetProperty(solid, 12, &zero), 0);
  EXPECT_EQ(MwSolidStyleSetProperty(solid, 9, &on), 0);
  EXPECT_EQ(MwSolidStyleSetProperty(solid, 11, &lineValue), 0);
  MwValue_t back;
  ASSERT_EQ(MwSolidStyleGetProperty(solid, 11, &back), 0);
  // The style gives back the same handle it was given, not a handle to a copy.
  EXPECT_EQ(back.handle, line);
  EXPECT_NE(MwLineStyleSetProperty(solid, 1, &black), 0);  // a solid style is no line style
  const MwPrimitive_t tool = LiPrimitiveCreateFlatEndTool(4, 0.5);
  EXPECT_EQ(MwPrimitiveSetMaterial(tool, m), 0);
  const MwValue_t mat = MwValueHandle(m);
  EXPECT_EQ(LiPrimitiveSetSolidProperty(tool, 0x560003, &mat), 0);
  ASSERT_EQ(LiPrimitiveGetSolidProperty(tool, 0x560003, &back), 0);
  EXPECT_EQ(back.handle, m);
  // Four limits cut the range into five bands, from below -0.3 up to above 0.3, so there is one
  // material more than there are limits.
  MwMaterial_t bands[5];
  for (MwMaterial_t& b : bands) b = MwMaterialCreate(1, 0);
  const double limits[4] = {-0.3, -0.1, 0.1, 0.3}, falling[4] = {0.3, 0.1, -0.1, -0.3};
  EXPECT_EQ(LiComparisonCreate(4, falling, bands), nullptr);
  // The first three limits do rise, so it is the count of 3 that is refused here and not the
  // order, as it was in the line above.
  EXPECT_EQ(LiComparisonCreate(3, limits, bands), nullptr);
  const MwComparison_t cmp = LiComparisonCreate(4, limits, bands);
  ASSERT_NE(cmp, nullptr);
  EXPECT_EQ(LiComparisonDestroy(cmp), 0);
  // Destroying the comparison did not take its materials along. Each of these destroys must still
  // succeed.
  for (MwMaterial_t b : bands) EXPECT_EQ(MwMaterialDestroy(b), 0);
  EXPECT_EQ(MwPrimitiveDestroy(tool), 0);
  EXPECT_EQ(MwSolidStyleDestroy(solid), 0);
  EXPECT_EQ(MwLineStyleDestroy(line), 0);
  EXPECT_EQ(MwMaterialDestroy(m), 0);
  ExpectNoHandles();
}

using PersistenceTest = KernelTest;

// A cut stock saved to a file and read back into the stock cut further: box and volume as saved, exactly; the snapshot
// likewise; a file of another program is refused and changes nothing.
TEST_F(PersistenceTest, FileAndSnapshotRoundTripsRestoreTheStock) {
  testsupport::ScratchDir dir;
  ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwPrimitive_t stock = Block(0, 6, 0, 4, 0, 3), tool = LiPrimitiveCreateFlatEndTool(6, 0.5);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
  // The first cut runs from a to b along x at z 2, one below the stock's top. The second, from c
  // to d, crosses it along y at z 1 and goes deeper.
  const double a[3] = {-1, 2, 2}, b[3] = {7, 2, 2}, c[3] = {3, -1, 1}, d[3] = {3, 5, 1};
  ASSERT_EQ(LiViToolSelect(tsp, 1), 0);
  ASSERT_EQ(LiViToolSetPosition(tsp, a), 0);
  ASSERT_EQ(LiViToolDoLinearCut(tsp, b), 0);
  // Measured after the first cut, which is the state that both the file and the snapshot save. The
  // later comparisons go back to these numbers.
  double box[6], volume = Volume(ssp);
  ASSERT_EQ(LiSessionPrimGetProperty(ssp, MW_PROP_BOX, box), 0);

  // The name holds a space and a letter outside ASCII, and it is used for writing as well as for
  // reading.
  const std::string path = dir.file("environment ü.bin");
  // Mode 2 opens for writing and mode 1, used further down, for reading. Mode 3 is refused near
  // the end of the test.
  const MwFile_t out = MwFileOpen(path.c_str(), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(LiMWEnvironmentRestoreFromFile(s, out), 0);  // a write file
  ASSERT_EQ(LiMWEnvironmentSaveToFile(s, out), 0);
  ASSERT_EQ(MwFileClose(out), 0);
  // Has to be taken before the second cut, so that it holds the same state as the file.
  const MwSnapshot_t snap = LiMWEnvironmentSave(s);
  ASSERT_NE(snap, nullptr);

  ASSERT_EQ(LiViToolSetPosition(tsp, c), 0);
  ASSERT_EQ(LiViToolDoLinearCut(tsp, d), 0);
  // Makes sure that the second cut removed a clear amount. If it had missed the stock, a restore
  // that did nothing would pass the checks below.
  ASSERT_LT(Volume(ssp), volume - 1);
  const MwFile_t in = MwFileOpen(path.c_str(), 1);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(LiMWEnvironmentRestoreFromFile(s, in), 0);
  ASSERT_EQ(MwFileClose(in), 0);
  double back[6];
  ASSERT_EQ(LiSessionPrimGetProperty(ssp, MW_PROP_BOX, back), 0);
  // The session primitive's handle from before the restore still works, and the numbers must match
  // to the last bit, so saving may not round them.
  for (int k = 0; k < 6; ++k) EXPECT_EQ(back[k], box[k]) << k;
  EXPECT_EQ(Volume(ssp), volume);

  // Cuts the restored stock once more, so that the snapshot has something to undo. The snapshot
  // must also still be good after the file was restored in between.
  ASSERT_EQ(LiViToolDoLinearCut(tsp, c), 0);
  ASSERT_EQ(LiMWEnvironmentRestore(snap), 0);
  EXPECT_EQ(Volume(ssp), volume);

  // Another program's file, and a truncated block: refused, stock kept.
  const std::string foreign = dir.file("foreign.bin");
  // Written with the C library so that the content does not come from the kernel.
  FILE* raw = fopen(foreign.c_str(), "wb");
  ASSERT_NE(raw, nullptr);
  fputs("solid QJ Simulation Model\nendsolid\n", raw);
  fclose(raw);
  const MwFile_t other = MwFileOpen(foreign.c_str(), 1);
  // Opening does not judge the content. The file is refused only when the restore reads it.
  ASSERT_NE(other, nullptr);
  EXPECT_NE(LiMWEnvironmentRestoreFromFile(s, other), 0);
  EXPECT_EQ(MwFileClose(other), 0);
  EXPECT_EQ(Volume(ssp), volume);
  // The directory does not exist, and the failure is reported by a null handle.
  EXPECT_EQ(MwFileOpen(dir.file("missing/none.bin").c_str(), 1), nullptr);
  EXPECT_EQ(MwFileOpen(path.c_str(), 3), nullptr);
  // A path far beyond the old fixed limits opens.
  const std::string longName = dir.file(std::string(200, 'n') + ".bin");
  const MwFile_t longFile = MwFileOpen(longName.c_str(), 2);
  EXPECT_NE(longFile, nullptr);
  EXPECT_EQ(MwFileClose(longFile), 0);

  EXPECT_EQ(LiSessionDestroy(s), 0);
  EXPECT_NE(LiMWEnvironmentRestore(snap), 0);  // went with its session
  // The stock and the tool outlive the session they were placed in. The snapshot needs no destroy
  // of its own, and the handle check that follows counts it too.
  EXPECT_EQ(MwPrimitiveDestroy(stock), 0);
  EXPECT_EQ(MwPrimitiveDestroy(tool), 0);
  ExpectNoHandles();
}

}  // namespace
