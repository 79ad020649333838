// The ModuleWorks back end against a simulator that records every call: the
// kernel mesh and tool as kit types, the shared reference, the orientation
// quaternions (judged by turning +Z with the rotation they stand for), the
// wrapper's call sequences, precision, colours and moves, a simulator that
// throws from every operation, and the session's kind-2 branches with their
// stored record.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/UStr.h"
#include "base/ring.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/ModWorksSimObject.h"
#include "simulation/MwConvert.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "tests/support/memory_archive.h"
#include "tests/support/recording_simulator.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

using recsim::CRecordingSimulator;

// The kernel's free functions take the address of a pointer. Here that is the address of the
// parameter, a local copy, so the smart pointer itself is not touched.
struct MbMeshDeleter {
  void operator()(Mesh_t* m) const { MeshFree(&m); }
};
using MbMeshPtr = std::unique_ptr<Mesh_t, MbMeshDeleter>;
struct MbToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using MbToolPtr = std::unique_ptr<Tool_t, MbToolDeleter>;
// Freeing a stock also frees the session attached to it, so tests that create a session on a stock
// must not free that session themselves.
struct MbStockDeleter {
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using MbStockPtr = std::unique_ptr<Stock_t, MbStockDeleter>;

// Failures are reported with EXPECT because GoogleTest's fatal assertions cannot be used in a
// function that returns a value. Each triangle is given the normal +Z, whatever its corners say.
MbMeshPtr MbMesh(const std::vector<std::array<Vec3_t, 3>>& triangles) {
  Mesh_t* m = nullptr;
  EXPECT_EQ(MeshCreate(u"mesh", nullptr, &m), ERR_OK);
  const Vec3_t up{0, 0, 1};
  for (const auto& t : triangles) EXPECT_EQ(MeshAddTriangle(t.data(), &up, m), ERR_OK);
  return MbMeshPtr(m);
}

// The kit's face list stores normals as the bit patterns of floats inside integers. Copying the
// bytes reads them back without breaking the aliasing rules.
float MbFloatOf(int32_t bits) {
  float v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// ---- Mesh conversion ------------------------------------------------------------

TEST(MwMeshFromKernel, KeepsTheKitsTrianglesWithTheirFacesAndNormals) {
  // A collinear triangle, one with two corners 1e-7 apart, then a good one.
  MbMeshPtr mesh = MbMesh({{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
                           {{{0, 0, 0}, {1e-7, 0, 0}, {0, 1, 0}}},
                           {{{1, 2, 3}, {3, 2, 3}, {1, 5, 3}}}});
  MwMeshLists_t lists;
  cadcam::mwTMesh<float>* out = nullptr;
  ASSERT_EQ(MwMeshFromKernel(&lists, mesh.get(), 1, &out), ERR_OK);
  // The converted mesh belongs to the caller, so it goes into a smart pointer before any check can
  // leave the test.
  std::unique_ptr<cadcam::mwTMesh<float>> kit(out);
  // Two of three triangles are dropped, and so are their corners, which leaves three points. The
  // second one has a small but non-zero area; it goes because two of its corners count as one
  // point.
  ASSERT_EQ(kit->GetFaceCount(), 1u);
  ASSERT_EQ(kit->GetPoints().size(), 3u);
  EXPECT_EQ(kit->GetUnits(), measures::mwUnitsFactory::METRIC);
  const std::vector<int32_t>& f = kit->GetFaces();
  // A face takes nine integers: three point indices, three entries of -1 and the three components
  // of its normal.
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0], 0);
  EXPECT_EQ(f[1], 1);
  EXPECT_EQ(f[2], 2);
  EXPECT_EQ(f[3], -1);
  EXPECT_EQ(f[4], -1);
  EXPECT_EQ(f[5], -1);
  // (p1 - p0) x (p2 - p0) = (2, 0, 0) x (0, 3, 0), not normalised.
  EXPECT_EQ(MbFloatOf(f[6]), 0.0f);
  EXPECT_EQ(MbFloatOf(f[7]), 0.0f);
  EXPECT_EQ(MbFloatOf(f[8]), 6.0f);
  // Corner 1 of the only face is (3, 2, 3), the second corner of the third input triangle, so the
  // order of the corners is kept.
  EXPECT_EQ(kit->GetCorner(0, 1).x, 3.0f);

  // Inch stocks make inch meshes; the lists are reused.
  ASSERT_EQ(MwMeshFromKernel(&lists, mesh.get(), 0, &out), ERR_OK);
  std::unique_ptr<cadcam::mwTMesh<float>> inch(out);
  EXPECT_EQ(inch->GetUnits(), measures::mwUnitsFactory::INCH);
  EXPECT_EQ(inch->GetFaceCount(), 1u);
}

TEST(MwMeshFromKernel, RefusesWhatTheKitCannotTake) {
  MwMeshLists_t lists;
  // The output starts as a non-null pointer to something else, so the null checks below prove that
  // a refusal clears it. Only its value is compared; it is not followed.
  cadcam::mwTMesh<float>* out = reinterpret_cast<cadcam::mwTMesh<float>*>(&lists);
  // Every triangle degenerate: -1 and no mesh.
  MbMeshPtr flat = MbMesh({{{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, {{{5, 5, 5}, {5, 5, 5}, {6, 5, 5}}}});
  // The first triangle lies on a line and the second has two equal corners, so no face is left to
  // build a mesh from.
  EXPECT_EQ(MwMeshFromKernel(&lists, flat.get(), 1, &out), ERR_FAILED);
  EXPECT_EQ(out, nullptr);
  MbMeshPtr empty = MbMesh({});
  EXPECT_EQ(MwMeshFromKernel(&lists, empty.get(), 1, &out), ERR_FAILED);
  EXPECT_EQ(MwMeshFromKernel(&lists, nullptr, 1, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);

  // Coordinates the kit takes for infinity (or no number): its exception,
  // caught, -1.
  for (double bad : {3.1e38, -1e39, std::numeric_limits<double>::infinity(), std::nan("")}) {
    MbMeshPtr m = MbMesh({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}});
    // One bad coordinate refuses the whole mesh, though the other triangle is sound. 3.1e38 still
    // fits a float, whose largest value is about 3.4e38, so the kit's bound lies lower, while
    // -1e39 does not fit at all.
    m->vertices[4].y = bad;
    EXPECT_EQ(MwMeshFromKernel(&lists, m.get(), 1, &out), ERR_FAILED) << bad;
    EXPECT_EQ(out, nullptr);
  }
  // Just under the kit's bound is a coordinate.
  MbMeshPtr big = MbMesh({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
  big->vertices[0].x = -2.9e38;
  ASSERT_EQ(MwMeshFromKernel(&lists, big.get(), 1, &out), ERR_OK);
  delete out;

  // A triangle without its corners: -9.
  MbMeshPtr broken = MbMesh({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}}});
  // A missing edge pointer gives a result of its own, and the intact first triangle is not
  // delivered as a partial mesh.
  broken->triangles[1].e1 = nullptr;
  EXPECT_EQ(MwMeshFromKernel(&lists, broken.get(), 1, &out), ERR_EMPTY);
  EXPECT_EQ(out, nullptr);
}

// ---- Tool conversion ------------------------------------------------------------

MbToolPtr MbMill(double diameter, double corner, double flute, double total, double taper, double shank,
                 double holderDiameter = 30, double holderLength = 40) {
  // The holder defaults to 30 by 40, the numbers that the conversion and tool-change tests expect
  // back.
  MillSize s;
  s.diameter = diameter;
  s.corner = corner;
  s.flute = flute;
  s.total = total;
  s.taper = taper;
  s.shankDiameter = shank;
  MTool_t* m = nullptr;
  EXPECT_EQ(CreateMill(s, &m), ERR_OK);
  Tool_t* t = nullptr;
  // After this the mill record is reached through the tool, as ToolMillRecord does in the tests,
  // so it is not freed here.
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_MILL, m, holderDiameter, holderLength, &t), ERR_OK);
  return MbToolPtr(t);
}

TEST(MwToolFromKernel, MakesTheKitCutterOfEachMillingKind) {
  struct Case {
    const char* what;
    double diameter, corner, flute, total, taper, shank;
    cadcam::mwTool::Kind kind;
    double kitDiameter, kitCorner;
  };
  // The tapered rows show the rule at work: the taper ball has radius 0 and corner 1, giving 2 (0
  // + 1) = 2, and the taper corner has radius 3 and corner 1, giving 2 (3 + 1) = 8. For the
  // straight kinds the corner does not widen the diameter.
  const Case cases[] = {
      {"ball r3", 6, 3, 20, 60, 0, 6, cadcam::mwTool::SPHERE_MILL, 6, 3},
      {"flat", 8, 0, 25, 70, 0, 8, cadcam::mwTool::END_MILL, 8, 0},
      {"bull", 10, 1.5, 30, 80, 0, 10, cadcam::mwTool::BULL_MILL, 10, 1.5},
      // Tapered kinds: diameter 2 (r + rc) at the tip, no corner.
      {"chamfer", 6, 0, 12, 50, 10, 12, cadcam::mwTool::TAPER_MILL, 6, 0},
      {"vee", 0, 0, 12, 50, 30, 12, cadcam::mwTool::TAPER_MILL, 0, 0},
      {"taper ball", 0, 1, 12, 50, 5, 12, cadcam::mwTool::TAPER_MILL, 2, 0},
      {"taper corner", 6, 1, 12, 50, 5, 12, cadcam::mwTool::TAPER_MILL, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MbToolPtr tool = MbMill(c.diameter, c.corner, c.flute, c.total, c.taper, c.shank);
    ASSERT_NE(tool, nullptr);
    const MTool_t* m = ToolMillRecord(tool.get());
    cadcam::mwTool* out = nullptr;
    const ErrorKind rc = MwToolFromKernel(tool.get(), 1, &out);
    // The pointer is taken over before the result is checked, so a failing assertion does not leak
    // the cutter.
    std::unique_ptr<cadcam::mwTool> kit(out);
    ASSERT_EQ(rc, ERR_OK);
    ASSERT_NE(kit, nullptr);
    EXPECT_EQ(kit->GetKind(), c.kind);
    // The comparison relies on the tapered kinds standing at or after TOOL_TAPER_FLAT in the
    // enumeration. Inserting another kind there would change which formula applies.
    EXPECT_DOUBLE_EQ(kit->GetDiameter(), 2 * (m->kind >= TOOL_TAPER_FLAT ? m->radius + m->cornerRadius : m->radius));
    EXPECT_NEAR(kit->GetDiameter(), c.kitDiameter, 1e-9);
    EXPECT_NEAR(kit->GetCornerRadius(), c.kitCorner, 1e-9);
    EXPECT_EQ(kit->GetFluteLength(), c.flute);
    EXPECT_EQ(kit->GetCuttingLength(), c.flute);
    EXPECT_EQ(kit->GetTaperAngle(), c.taper);
    EXPECT_EQ(kit->GetCornerType(), 0);
    EXPECT_EQ(kit->GetHolder().GetDiameter(), 30);
    EXPECT_EQ(kit->GetHolder().GetLength(), 40);
    // The kit's arbor stands for the part of the tool above the flutes: its diameter is that of
    // the shank and its length is total minus flute, 60 - 20 = 40 for the ball mill.
    EXPECT_EQ(kit->GetArbor().GetDiameter(), c.shank);
    EXPECT_EQ(kit->GetArbor().GetLength(), c.total - c.flute);
    EXPECT_EQ(kit->GetUnits(), measures::mwUnitsFactory::METRIC);
  }
}

TEST(MwToolFromKernel, OtherFamiliesGiveNoToolAndBadSizesAreRefused) {
  cadcam::mwTool* out = nullptr;
  EXPECT_EQ(MwToolFromKernel(nullptr, 1, &out), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);

  MbToolPtr drill(WrapDrill(DrillSize{}));
  ASSERT_NE(drill, nullptr);
  // A tool the kit has no cutter for is no error: the result is ERR_OK with a null cutter. Callers
  // have to test the pointer as well as the result.
  EXPECT_EQ(MwToolFromKernel(drill.get(), 1, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);

  TToolPtr turn = MakeTurn(TurnSize{});
  ASSERT_NE(turn, nullptr);
  Tool_t* wrapped = nullptr;
  // The smart pointer gives up the turning record only after this check. If the creation failed,
  // the test would leave here with the record still owned and freed once.
  ASSERT_EQ(ToolCreate(TOOL_FAMILY_TURN, turn.get(), 0, 0, &wrapped), ERR_OK);
  (void)turn.release();
  MbToolPtr turning(wrapped);
  EXPECT_EQ(MwToolFromKernel(turning.get(), 1, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);

  // A milling kind the kit has no cutter for.
  MbToolPtr form = MbMill(6, 0, 20, 60, 0, 6);
  // The kind is changed in the finished record, because the helper builds only the mills that its
  // sizes describe.
  ToolMillRecord(form.get())->kind = TOOL_LOLLIPOP;
  EXPECT_EQ(MwToolFromKernel(form.get(), 1, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);

  // Radii of 0 and NaN, a negative arbor: the kit refuses, -1.
  for (double radius : {0.0, std::nan(""), -1.0}) {
    MbToolPtr t = MbMill(6, 0, 20, 60, 0, 6);
    ToolMillRecord(t.get())->radius = radius;
    EXPECT_EQ(MwToolFromKernel(t.get(), 1, &out), ERR_FAILED) << radius;
    EXPECT_EQ(out, nullptr);
  }
  MbToolPtr shortTotal = MbMill(6, 0, 20, 60, 0, 6);
  // A total length of 10 under a flute of 20 makes the arbor 10 - 20 = -10 long.
  ToolMillRecord(shortTotal.get())->totalLength = 10;
  EXPECT_EQ(MwToolFromKernel(shortTotal.get(), 1, &out), ERR_FAILED);
  EXPECT_EQ(out, nullptr);
}

// ---- The shared reference --------------------------------------------------------

struct MbCounted {
  // The counter lives outside the object, so it can be read after the deletion, and it is atomic
  // because the threads below may delete concurrently.
  explicit MbCounted(std::atomic<int>* d) : deleted(d) {}
  ~MbCounted() { ++*deleted; }
  std::atomic<int>* deleted;
};

TEST(MwRef, DestroyTakesTheObjectFromEveryHolderAndDeletesItOnce) {
  std::atomic<int> deleted{0};
  {
    mwRef<MbCounted> a = mwRef<MbCounted>::Own(new MbCounted(&deleted));
    EXPECT_EQ(a.HolderCount(), 1);
    EXPECT_TRUE(a.IsOwning());
    mwRef<MbCounted> b = a;
    EXPECT_EQ(a.HolderCount(), 2);
    // Destroy acts on the object and not on one holder: a, which was not called, becomes null too.
    // Whoever holds such a reference must check for null before using it.
    b.Destroy();
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_TRUE(a.IsNull());
    EXPECT_FALSE(a.IsOwning());
    // A release after the destruction must not delete a second time; the count is checked again
    // once both holders have gone.
    b.Release();
  }
  EXPECT_EQ(deleted.load(), 1);

  // Holders destroying at once from many threads: one deletion.
  mwRef<MbCounted> shared = mwRef<MbCounted>::Own(new MbCounted(&deleted));
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k) {
    // Each thread owns its own copy, made before the thread starts. The lambda is mutable because
    // captured copies are const otherwise and Destroy changes its holder.
    threads.emplace_back([copy = shared]() mutable { copy.Destroy(); });
  }
  for (std::thread& t : threads) t.join();
  // The count goes from 1 to 2, so just one of the eight calls deleted the object.
  EXPECT_EQ(deleted.load(), 2);
  shared.Release();
  EXPECT_EQ(deleted.load(), 2);

  // The last holder deletes an owned object.
  { mwRef<MbCounted> last = mwRef<MbCounted>::Own(new MbCounted(&deleted)); }
  EXPECT_EQ(deleted.load(), 3);
}

// ---- Quaternions ----------------------------------------------------------------------

// +Z turned by the rotation of q (w first), by the rotation matrix.
std::array<double, 3> MbTurnZ(const MwQuat& q) {
  // This is the third column of the rotation matrix and holds for quaternions of length 1. For (0,
  // 1, 0, 0) it gives (0, 0, 1 - 2) = (0, 0, -1), a half turn about X.
  return {2.0 * (q.x * q.z + q.w * q.y), 2.0 * (q.y * q.z - q.w * q.x), 1.0 - 2.0 * (q.x * q.x + q.y * q.y)};
}

TEST(MwQuaternions, AxisOrientationsTurnZIntoTheAxis) {
  const float down[3] = {0, 0, -1}, up[3] = {0, 0, 1};
  // Straight down is the case where the turn from +Z has no unique axis, since any horizontal one
  // would do. The result is fixed as a half turn about X and compared exactly.
  const MwQuat d = QuatFromAxis(down, 0);
  EXPECT_EQ(d.w, 0);
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.z, 0);
  const MwQuat u = QuatFromAxis(up, 0);
  EXPECT_EQ(u.w, 1);
  EXPECT_EQ(u.x, 0);

  std::mt19937 rng(198);
  std::normal_distribution<float> n(0, 1);
  for (int k = 0; k < 2000; ++k) {
    float v[3] = {n(rng), n(rng), n(rng)};
    // Every seventh axis is forced to point down or level and every eleventh into the YZ plane, so
    // the loop covers special directions that random numbers would hardly hit.
    if (k % 7 == 0) v[2] = -std::fabs(v[2]);  // axes below the horizon too
    if (k % 11 == 0) v[0] = 0;                // and in the coordinate planes
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (float& c : v) c /= len;
    // The spin turns the tool about its own axis, so the image of +Z must not depend on it.
    // Running it from 0 to 359 shows that the two rotations are combined in the right order.
    const float spin = static_cast<float>(k % 360);
    const MwQuat q = QuatFromAxis(v, spin);
    const std::array<double, 3> z = MbTurnZ(q);
    for (int i = 0; i < 3; ++i) ASSERT_NEAR(z[i], v[i], 2e-5) << k << " " << i;
    // MbTurnZ is a rotation only for unit quaternions, so the length is checked as well; the
    // tolerances allow for float arithmetic.
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1.0, 1e-5);
  }

  // The spin alone: 90 degrees about Z.
  const MwQuat s = QuatFromAxisAngle(90, up);
  // The quaternion holds the half angle: cos 45 and sin 45 are both the square root of 0.5.
  EXPECT_NEAR(s.w, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(s.z, std::sqrt(0.5), 1e-6);
  const float tiny[3] = {1e-6f, 0, 0};
  // At 90 degrees the real part of 0.707 outweighs a vector part of about 7e-7, and the result is
  // the identity.
  const MwQuat none = QuatFromAxisAngle(90, tiny);
  EXPECT_EQ(none.w, 1);
  const MwQuat half = QuatFromAxisAngle(180, tiny);  // the half angle's cosine is 0
  EXPECT_EQ(half.x, 1);
  const MwQuat i = QuatIdentity();
  const MwQuat p = QuatMultiply(i, s);
  EXPECT_NEAR(p.w, s.w, 1e-7);
}

TEST(MwQuaternions, AMoveRecordOfAZeroAxisIsTheKitsError2189) {
  // The last axis has length 2, yet the record below gets the quaternion of plain +Z, so an axis
  // need not be normalised. A length of zero has no direction and raises the exception.
  const float point[3] = {1, 2, 3}, zero[3] = {0, 0, 0}, axis[3] = {0, 0, 2};
  try {
    (void)MwMoveRecord(point, zero);
    // This line is reached only when the call returns normally, so a missing exception fails the
    // test instead of passing unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const mwcadcamException& e) {
    EXPECT_EQ(e.GetErrorCode(), 2189);
    EXPECT_NE(e.GetCompleteErrorMessage().find("2189"), std::string::npos);
  }
  const CSimulatorMove m = MwMoveRecord(point, axis);
  EXPECT_EQ(m.x, 1);
  EXPECT_EQ(m.z, 3);
  EXPECT_EQ(m.qw, 1);

  double largest = 0, smallest = 0;
  // The box runs from (0, 0, 0) to (3, 4, 12). The expected 12 and 3 are its longest and shortest
  // sides; the diagonal would be 13.
  const double box[6] = {0, 0, 0, 3, 4, 12};
  EXPECT_DOUBLE_EQ(CornerDistances(box, &largest, &smallest), 12);
  EXPECT_DOUBLE_EQ(largest, 12);
  EXPECT_DOUBLE_EQ(smallest, 3);
  MwPoint a{}, b{};
  PointSet(1, 2, 3, 4, &a);
  PointCopy(&a, &b);
  EXPECT_EQ(b.tag, 4);
  EXPECT_EQ(b.y, 2);
}

// ---- The wrapper against the recording simulator ---------------------------------------

MbStockPtr MbBoxStock(int32_t metric = 1) {
  // These sizes return throughout the tests: 20, 10 and 5 as the upper corner of the box, and 12
  // as the number of triangles of a block with two on each of six sides.
  const Box_t box{{0, 0, 0}, {20, 10, 5}};
  const Vec3_t margins{0, 0, 0};
  Stock_t* s = nullptr;
  EXPECT_EQ(StockCreate(metric, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &s),
            ERR_OK);
  return MbStockPtr(s);
}

// A motion state over one operation with the tool; its poses set by hand.
struct MbMotion {
  explicit MbMotion(Tool_t* tool) {
    // The ring's elements are pointers to operations, hence the element size and the address of op
    // below. Changing op->tool later is therefore seen through the ring as well.
    EXPECT_EQ(RingCreate(sizeof(Mop_t*), &ring), ERR_OK);
    // The operation starts zeroed, so all of it except the tool is empty. It comes from calloc and
    // has to go back through free.
    op = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
    op->tool = tool;
    EXPECT_EQ(RingAdd(ring, &op), ERR_OK);
    motion = SimMotion_t{};
    // The wrapper reaches the tool of the current operation through this node, so it must be set
    // before a tool change.
    motion.node = RingFirstNode(ring);
    motion.moveKind = SIM_MOVE_NORMAL;
    for (Mat3_t* m : {&motion.previousFrame, &motion.currentFrame}) {
      *m = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    }
  }
  // The ring goes first, while the operation its element points to still exists.
  ~MbMotion() {
    RingDestroy(&ring);
    std::free(op);
  }
  // A copy would free the same ring and operation a second time.
  MbMotion(const MbMotion&) = delete;
  MbMotion& operator=(const MbMotion&) = delete;
  // Elements 6 to 8 of a frame are the tool axis. The rest keeps the identity, so a tilted pose is
  // no true rotation matrix, which is enough for code that reads the axis alone.
  void Pose(const Vec3_t& from, const Vec3_t& to, const Vec3_t& axisFrom, const Vec3_t& axisTo) {
    motion.previousPoint = from;
    motion.currentPoint = to;
    motion.previousFrame.m[6] = axisFrom.x, motion.previousFrame.m[7] = axisFrom.y;
    motion.previousFrame.m[8] = axisFrom.z;
    motion.currentFrame.m[6] = axisTo.x, motion.currentFrame.m[7] = axisTo.y, motion.currentFrame.m[8] = axisTo.z;
  }
  Ring_t* ring = nullptr;
  Mop_t* op = nullptr;
  SimMotion_t motion{};
};

using Names = std::vector<std::string>;

TEST(ModWorksSimObject, CreationAndDestructionCallTheSimulatorInItsOrder) {
  CRecordingSimulator sim;
  MbStockPtr stock = MbBoxStock();
  MbStockPtr part = MbBoxStock();
  {
    CModWorksSimObject object(&sim, 0, part->geometry, stock.get(), 1, 3);
    // The first query keeps the tolerance that the simulator had on arrival; it must come before
    // SetTolerance overwrites it, since the destructor restores it. Stock and target are handed
    // over last.
    EXPECT_EQ(sim.Names(), (Names{"GetTolerance", "Initialise", "SetMode", "GetTolerance", "SetTolerance",
                                  "SetStock", "SetTarget"}));
    // Session mode 0 becomes simulator mode 1, and the 12 in the next two calls is the triangle
    // count of the block.
    EXPECT_EQ(sim.calls[2].args, std::vector<double>{1});
    EXPECT_EQ(sim.calls[5].args, (std::vector<double>{12, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sim.calls[6].args, (std::vector<double>{12, 1}));
    EXPECT_TRUE(object.HasTarget());
    EXPECT_FLOAT_EQ(object.BaseTolerance(), 0.9f);
    EXPECT_EQ(object.StockBox()[3], 20);
    EXPECT_EQ(object.StockBox()[5], 5);
    sim.calls.clear();
  }
  // Destruction puts the tolerance found at creation back.
  ASSERT_EQ(sim.calls.size(), 1u);
  EXPECT_EQ(sim.calls[0].name, "SetTolerance");
  EXPECT_FLOAT_EQ(static_cast<float>(sim.calls[0].args[0]), 0.9f);

  // A multi-axis session asks for mode 3; other modes ask for none; a target
  // the simulator refuses is not kept.
  sim.calls.clear();
  sim.targetAnswer = 1;
  CModWorksSimObject multi(&sim, 1, part->geometry, stock.get(), 1, 3);
  EXPECT_EQ(sim.Last("SetMode")->args, std::vector<double>{3});
  EXPECT_FALSE(multi.HasTarget());
  // A comparison needs a target that was accepted. As the simulator refused it, the wrapper
  // answers ERR_EMPTY.
  EXPECT_EQ(multi.SetCompare(1, 2, 3), ERR_EMPTY);
  sim.calls.clear();
  CModWorksSimObject other(&sim, 2, nullptr, stock.get(), 1, 3);
  EXPECT_EQ(sim.Last("SetMode"), nullptr);
  EXPECT_EQ(sim.Last("SetTarget"), nullptr);
}

TEST(ModWorksSimObject, PrecisionLowersTheToleranceWithinItsBounds) {
  struct Case {
    int32_t precision, metric;
    float tolerance;
    int32_t kept;
  };
  const float x = 0.9f;
  // Each precision step above 1 takes off 1/18 of the start value of 0.9: precision 4 gives 0.9 -
  // 3 * 0.05 = 0.75 and precision 10 gives 0.45. Values are clamped to 1 to 10, so 12 acts as 10
  // and -5 as 1. Inch sessions first divide by 25, which gives 0.036.
  const Case cases[] = {
      {0, 1, x, 1},         {1, 1, x, 1},          {4, 1, x - 3 * x / 18, 4},
      {10, 1, x / 2, 10},   {12, 1, x / 2, 10},    {-5, 1, x, 1},
      {1, 0, x / 25, 1},    {10, 0, x / 25 / 2, 10}, {12, 0, x / 25 / 2, 10},
  };
  MbStockPtr stock = MbBoxStock();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.precision << " metric " << c.metric);
    CRecordingSimulator sim;
    CModWorksSimObject object(&sim, 0, nullptr, stock.get(), c.metric, c.precision);
    EXPECT_NEAR(sim.Last("SetTolerance")->args[0], c.tolerance, 1e-7);
    EXPECT_EQ(object.Precision(), c.kept);
  }
}

TEST(ModWorksSimObject, ToolChangesMovesAndTransfersReachTheSimulator) {
  CRecordingSimulator sim;
  MbStockPtr stock = MbBoxStock();
  MbToolPtr ball = MbMill(6, 3, 20, 60, 0, 6);
  // One motion state serves the whole test; the poses, the move kind and the tool are changed
  // between the calls.
  MbMotion m(ball.get());
  CModWorksSimObject object(&sim, 1, nullptr, stock.get(), 1, 3);

  sim.calls.clear();
  ASSERT_EQ(object.ToolChange(&m.motion), ERR_OK);
  EXPECT_EQ(sim.Names(), (Names{"SetTool", "SetToolChangeSwitches", "Refresh"}));
  // After the kind come diameter, flute and cutting length, corner radius and taper, then holder
  // and arbor as diameter and length. The arbor's 40 is the total of 60 less the flute of 20.
  EXPECT_EQ(sim.calls[0].args,
            (std::vector<double>{cadcam::mwTool::SPHERE_MILL, 6, 20, 20, 3, 0, 30, 40, 6, 40, 1, 0}));
  EXPECT_EQ(sim.calls[1].args, (std::vector<double>{1, 0, 0, 0}));
  EXPECT_EQ(sim.calls[2].args, (std::vector<double>{0}));
  EXPECT_TRUE(object.HasTool());

  // A tool axis (0, 0, -1) gives (0, 1, 0, 0); a tilted one its tilt.
  sim.calls.clear();
  const double s = std::sqrt(0.5);
  m.Pose({1, 2, 3}, {4, 5, 6}, {0, 0, -1}, {s, 0, s});
  ASSERT_EQ(object.Move(&m.motion), ERR_OK);
  EXPECT_EQ(sim.Names(), (Names{"SetTransfer", "SetMoveSwitches", "CutMove"}));
  EXPECT_EQ(sim.calls[0].args, (std::vector<double>{0}));
  EXPECT_EQ(sim.calls[1].args, (std::vector<double>{0, 1, 1, 1}));
  const std::vector<double>& cut = sim.calls[2].args;
  // A cut is recorded as two groups of seven numbers, start and then end, each a point followed by
  // a quaternion with w first. The end point therefore begins at 7 and its quaternion at 10.
  EXPECT_EQ(std::vector<double>(cut.begin(), cut.begin() + 7), (std::vector<double>{1, 2, 3, 0, 1, 0, 0}));
  EXPECT_EQ(cut[7], 4);
  EXPECT_EQ(cut[9], 6);
  // The end orientation is judged by where it turns +Z and not by its components, because a spin
  // about the tool axis would change them without tilting the tool.
  const std::array<double, 3> z = MbTurnZ(MwQuat{float(cut[10]), float(cut[11]), float(cut[12]), float(cut[13])});
  EXPECT_NEAR(z[0], s, 1e-6);
  EXPECT_NEAR(z[2], s, 1e-6);

  // A zero axis in the frame counts as +Z; a transfer says so.
  sim.calls.clear();
  m.motion.moveKind = SIM_MOVE_TRANSFER;
  // Neither an axis of exactly zero nor one of length 1e-15 has a usable direction. Treating them
  // as +Z keeps the move clear of the exception that a zero axis raises in MwMoveRecord.
  m.Pose({0, 0, 9}, {1, 0, 9}, {0, 0, 0}, {0, 0, 1e-15});
  ASSERT_EQ(object.Move(&m.motion), ERR_OK);
  EXPECT_EQ(sim.calls[0].args, (std::vector<double>{1}));
  EXPECT_EQ(sim.calls[1].args, (std::vector<double>{1, 1, 1, 1}));
  EXPECT_EQ(sim.calls[2].args[3], 1);
  EXPECT_EQ(sim.calls[2].args[10], 1);

  // A 3-axis session keeps the axis vertical whatever the frames say.
  CModWorksSimObject three(&sim, 0, nullptr, stock.get(), 1, 3);
  // Creating the wrapper has made calls of its own, so the record is cleared to put the move's
  // calls at index 0 again.
  sim.calls.clear();
  m.Pose({0, 0, 1}, {1, 0, 1}, {0, 0, -1}, {1, 0, 0});
  ASSERT_EQ(three.Move(&m.motion), ERR_OK);
  // Both quaternions are the identity although the frames ask for -Z at the start and +X at the
  // end.
  EXPECT_EQ(sim.calls[2].args[3], 1);
  EXPECT_EQ(sim.calls[2].args[10], 1);

  // A cut the simulator reports failed is -1.
  sim.cutAnswer = false;
  EXPECT_EQ(object.Move(&m.motion), ERR_FAILED);

  // A drill has no kit cutter: the simulator is left without a tool
  // instead of cutting on with the ball; an operation without a tool is -2.
  MbToolPtr drill(WrapDrill(DrillSize{}));
  m.op->tool = drill.get();
  sim.calls.clear();
  // The change succeeds although no cutter results. The recorder notes -1 for a null tool, and
  // HasTool is what tells the caller that nothing will cut.
  ASSERT_EQ(object.ToolChange(&m.motion), ERR_OK);
  EXPECT_EQ(sim.calls[0].args, (std::vector<double>{-1, 0}));
  EXPECT_TRUE(sim.HeldTool().IsNull());
  EXPECT_FALSE(object.HasTool());
  m.op->tool = nullptr;
  EXPECT_EQ(object.ToolChange(&m.motion), ERR_BAD_ARG);
}

TEST(ModWorksSimObject, ColoursStocksFilesAndComparisons) {
  CRecordingSimulator sim;
  MbStockPtr stock = MbBoxStock();
  MbStockPtr part = MbBoxStock();
  CModWorksSimObject object(&sim, 0, part->geometry, stock.get(), 1, 3);

  // Transparency 0 is opacity 1, 100 is 0.01, and beyond stays there.
  const SimRgb stockColour{0.1f, 0.2f, 0.3f}, toolColour{0.4f, 0.5f, 0.6f};
  struct Shade {
    int32_t transparency;
    float opacity;
  };
  // Opacity is 1 - transparency / 100, held between 0.01 and 1: 40 gives 0.6, and 100 stops at
  // 0.01 where the formula would reach 0. Values below 0 or above 100 act like the nearest end.
  for (const auto [transparency, opacity] :
       {Shade{0, 1.0f}, Shade{100, 0.01f}, Shade{40, 0.6f}, Shade{-20, 1.0f}, Shade{250, 0.01f}}) {
    sim.calls.clear();
    ASSERT_EQ(object.SetColours(transparency, stockColour, toolColour), ERR_OK);
    ASSERT_EQ(sim.Names(), (Names{"SetStockColour", "Refresh", "SetToolColour", "SetResultColours"}));
    EXPECT_FLOAT_EQ(static_cast<float>(sim.calls[0].args[3]), opacity) << transparency;
    EXPECT_FLOAT_EQ(static_cast<float>(sim.calls[0].args[0]), 0.1f);
    // The transparency applies to the stock; the tool is handed over fully opaque at each setting.
    EXPECT_EQ(sim.calls[2].args[3], 1);
  }
  // Twelve colour components, four colours of three, are compared as bytes divided by 255, so 128
  // must arrive as about 0.502.
  const std::vector<double>& bands = sim.calls[3].args;
  const int eight[12] = {255, 255, 128, 224, 5, 202, 227, 227, 227, 0, 128, 64};
  for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(static_cast<float>(bands[k]), eight[k] / 255.0f) << k;
  EXPECT_EQ(bands[12], 1);

  // The box of the simulator's stock, as doubles.
  double box[6] = {};
  ASSERT_EQ(object.GetBox(box), ERR_OK);
  EXPECT_EQ(box[3], 20);
  EXPECT_EQ(box[4], 10);

  // Export and state files name their path; archives keep nothing.
  sim.calls.clear();
  EXPECT_EQ(object.ExportStl(0.01, u"/tmp/out.stl"), ERR_OK);
  EXPECT_EQ(object.SaveState(u"/tmp/state"), ERR_OK);
  EXPECT_EQ(object.LoadState(u"/tmp/state"), ERR_OK);
  EXPECT_EQ(sim.Names(), (Names{"GetStock", "SaveState", "LoadState"}));
  EXPECT_EQ(sim.calls[0].text, "/tmp/out.stl");
  EXPECT_EQ(sim.calls[0].args, (std::vector<double>{0, 0}));
  EXPECT_EQ(sim.calls[1].text, "/tmp/state");
  EXPECT_EQ(sim.calls[2].args, std::vector<double>{0});
  // This back end refuses archives in both directions. Its state travels through the files of
  // SaveState and LoadState.
  EXPECT_EQ(object.WriteArchive(nullptr), ERR_FAILED);
  EXPECT_EQ(object.ReadArchive(nullptr), ERR_FAILED);

  // Comparison on and off.
  sim.calls.clear();
  EXPECT_EQ(object.SetCompare(1, 7, 8), ERR_OK);
  EXPECT_EQ(object.SetCompare(0, 7, 8), ERR_OK);
  // Switching off runs in the opposite order to switching on: the display goes first, then the
  // comparison itself. The off call sends zeros and not the 7 and 8 it was given.
  EXPECT_EQ(sim.Names(), (Names{"SetComparison", "ShowComparison", "ShowComparison", "SetComparison"}));
  EXPECT_EQ(sim.calls[0].args, (std::vector<double>{1, 7, 8}));
  EXPECT_EQ(sim.calls[3].args, (std::vector<double>{0, 0, 0}));

  // Queries and the forwarded operations.
  sim.calls.clear();
  EXPECT_EQ(object.QueryValue(1, 2, 3, 4), 10);
  EXPECT_NE(object.TargetQuery(5, 6), nullptr);
  object.Forward65(1, 2, 3);
  object.Forward189(4, 5, 6);
  EXPECT_EQ(sim.Names(), (Names{"Query", "Query", "Forward65", "Forward189"}));
  EXPECT_EQ(sim.calls[0].args, (std::vector<double>{1, 2, 3}));
  // A target query is an ordinary query with 1 in front of its two arguments. Once the target is
  // cleared the wrapper answers null.
  EXPECT_EQ(sim.calls[1].args, (std::vector<double>{1, 5, 6}));
  object.ClearTarget();
  EXPECT_EQ(sim.Last("SetTarget")->args, (std::vector<double>{-1, 1}));
  EXPECT_EQ(object.TargetQuery(5, 6), nullptr);

  // Resetting the stock drops the simulator's one (deleted through the
  // reference) and hands the stock again; with a tool handed over the
  // simulator's stock is emptied first.
  MbToolPtr flat = MbMill(4, 0, 20, 60, 0, 4);
  ASSERT_EQ(object.SetTool(flat.get()), ERR_OK);
  EXPECT_EQ(sim.stocksAlive, 1);
  sim.calls.clear();
  ASSERT_EQ(object.ResetStock(stock.get()), ERR_OK);
  // A tool is held, so the stock is set twice: first to null, recorded as -1, then to the block
  // with its 12 triangles.
  EXPECT_EQ(sim.Names(), (Names{"GetStock", "SetStock", "SetStock"}));
  EXPECT_EQ(sim.calls[1].args[0], -1);
  EXPECT_EQ(sim.calls[2].args[0], 12);
  // Resetting the stock also gives up the tool, so a tool has to be set again before cutting.
  EXPECT_FALSE(object.HasTool());
  // The count of live stocks is unchanged because the old one was deleted when the new one came.
  EXPECT_EQ(sim.stocksAlive, 1);

  // Without a stock in the simulator the box is -9, not the kit's
  // null-reference exception.
  object.DropStock();
  EXPECT_EQ(sim.stocksAlive, 0);
  EXPECT_EQ(object.GetBox(box), ERR_EMPTY);
}

TEST(ModWorksSimObject, ASimulatorThatThrowsEverywhereGivesResultsAndNoException) {
  CRecordingSimulator sim;
  sim.throwEverywhere = true;
  MbStockPtr stock = MbBoxStock();
  MbStockPtr part = MbBoxStock();
  MbToolPtr ball = MbMill(6, 3, 20, 60, 0, 6);
  MbMotion m(ball.get());
  // The pose is a valid move, so the failure expected from Move can come only from the simulator's
  // exception.
  m.Pose({0, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 1});
  double box[6] = {};
  const SimRgb c{1, 1, 1};
  // The wrapper lives inside the lambda, so the check for exceptions covers its constructor and
  // destructor too. An exception leaving a destructor would normally end the program.
  auto run = [&] {
    CModWorksSimObject object(&sim, 1, part->geometry, stock.get(), 1, 5);
    // Creation went on past the first refusal.
    EXPECT_NE(sim.Last("SetStock"), nullptr);
    EXPECT_NE(sim.Last("SetTarget"), nullptr);
    // The calls that set something answer ERR_OK even though the simulator threw, so that result
    // does not prove the simulator took the value. Moves, boxes, files and value queries do report
    // a failure.
    EXPECT_EQ(object.SetMode(0), ERR_OK);
    EXPECT_EQ(object.SetStock(stock.get()), ERR_OK);
    EXPECT_EQ(object.SetTarget(part->geometry), ERR_OK);
    EXPECT_EQ(object.SetTool(ball.get()), ERR_OK);
    EXPECT_EQ(object.ToolChange(&m.motion), ERR_OK);
    EXPECT_EQ(object.Move(&m.motion), ERR_FAILED);
    // Failures keep their direction: export and saving state give ERR_WRITE, loading state gives
    // ERR_READ.
    EXPECT_EQ(object.ExportStl(0.01, u"/tmp/x.stl"), ERR_WRITE);
    EXPECT_EQ(object.GetBox(box), ERR_FAILED);
    EXPECT_EQ(object.SaveState(u"/tmp/x"), ERR_WRITE);
    EXPECT_EQ(object.LoadState(u"/tmp/x"), ERR_READ);
    EXPECT_EQ(object.ResetStock(stock.get()), ERR_OK);
    EXPECT_EQ(object.SetColours(10, c, c), ERR_OK);
    EXPECT_EQ(object.SetCompare(0, 1, 2), ERR_OK);
    EXPECT_EQ(object.QueryValue(1, 2, 3, 4), ERR_FAILED);
    EXPECT_EQ(object.Query(1, 2), nullptr);
    object.ClearTarget();
    object.Forward65(1, 2, 3);
    object.Forward189(1, 2, 3);
    object.DeleteTool();
    EXPECT_EQ(object.Clear(), ERR_OK);
  };
  EXPECT_NO_THROW(run());
  // The stock objects made for the refused calls have been deleted as well; an exception in
  // SetStock leaks nothing.
  EXPECT_EQ(sim.stocksAlive, 0);

  // Without a simulator: -9 where the wrapper needs one.
  CModWorksSimObject none(nullptr, 0, part->geometry, stock.get(), 1, 5);
  EXPECT_EQ(none.SetMode(1), ERR_EMPTY);
  EXPECT_EQ(none.SetStock(stock.get()), ERR_EMPTY);
  EXPECT_EQ(none.SetTool(ball.get()), ERR_EMPTY);
  EXPECT_EQ(none.Move(&m.motion), ERR_EMPTY);
  EXPECT_EQ(none.GetBox(box), ERR_EMPTY);
  EXPECT_EQ(none.ExportStl(0.01, u"/tmp/x.stl"), ERR_EMPTY);
  EXPECT_EQ(none.SetColours(0, c, c), ERR_EMPTY);
  EXPECT_EQ(none.SetCompare(1, 0, 0), ERR_EMPTY);
  // Loading a state without a simulator counts as done, unlike the other calls around it, which
  // report ERR_EMPTY or a failure.
  EXPECT_EQ(none.LoadState(u"/tmp/x"), ERR_OK);
  EXPECT_EQ(none.QueryValue(1, 2, 3, 4), ERR_FAILED);
  EXPECT_EQ(CModWorksSimObjectClear(&none), ERR_OK);
  // Without a simulator the stock is not taken in, so the remembered box stays zero.
  EXPECT_EQ(none.StockBox()[3], 0);
}

// ---- The session's kind-2 branches ----------------------------------------------------

TEST(ModWorksSession, CreationNeedsASimulatorAndEverySessionCallReachesIt) {
  testsupport::ScratchDir dir;
  CRecordingSimulator sim;
  MbStockPtr stock = MbBoxStock();
  EXPECT_EQ(CutSimCreate(nullptr, CUTSIM_MODULEWORKS, 0, nullptr, true, 3, 0.5, 0.01, nullptr, nullptr, stock.get()),
            ERR_BAD_ARG);
  // A refused creation attaches no session, so the same stock can be used for the next attempt.
  EXPECT_EQ(stock->session, nullptr);
  EXPECT_EQ(sim.calls.size(), 0u);

  const std::u16string temp = UStrFromSystemPath(dir.file("initial.state").c_str());
  ASSERT_EQ(CutSimCreate(nullptr, CUTSIM_MODULEWORKS, 1, &sim, true, 3, 0.5, 0.01, temp.c_str(), nullptr,
                         stock.get()),
            ERR_OK);
  CutSim_t* s = stock->session;
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->mwObject, nullptr);
  // The session holds the wrapper in place of a zmap; the pointer tells which back end is in use.
  EXPECT_EQ(s->zmap, nullptr);
  EXPECT_EQ(s->kind, CUTSIM_MODULEWORKS);
  // The initial state was saved into the stock's own temp file.
  EXPECT_EQ(sim.Last("SaveState")->text, dir.file("initial.state"));
  // The stock's own temp file is the current one right after creation and is what a restore of the
  // stock goes back to.
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);

  Box_t box{};
  ASSERT_EQ(CutSimGetBox(s, &box), ERR_OK);
  EXPECT_EQ(box.max[0], 20);

  // The export tolerance is chosen, the simulator writes the file.
  const std::u16string stl = UStrFromSystemPath(dir.file("cut.stl").c_str());
  ASSERT_EQ(CutSimExport(0.05, stock.get(), stl.c_str()), ERR_OK);
  EXPECT_EQ(sim.Last("GetStock")->text, dir.file("cut.stl"));

  // Reset takes the mode; a move of the stock rebuilds it.
  sim.calls.clear();
  ASSERT_EQ(CutSimResetSession(0, s), ERR_OK);
  // The reset reuses the stock already in the simulator and sends the mode alone, translated as at
  // creation from 0 to 1.
  EXPECT_EQ(sim.Names(), (Names{"SetMode"}));
  EXPECT_EQ(sim.calls[0].args, std::vector<double>{1});
  sim.calls.clear();
  const Vec3_t v{1, 0, 0};
  ASSERT_EQ(CutSimTranslate(nullptr, stock.get(), &v), ERR_OK);
  // No tool has been handed over yet, so the stock is set once, without the emptying call that a
  // reset with a tool makes first.
  EXPECT_EQ(sim.Names(), (Names{"GetStock", "SetStock"}));

  // Tool change and cut step through the motion state.
  MbToolPtr flat = MbMill(4, 0, 20, 60, 0, 4);
  MbMotion m(flat.get());
  // The session only borrows the test's motion state. It is taken out again after the last cut,
  // before the session is freed.
  s->motion = &m.motion;
  sim.calls.clear();
  ASSERT_EQ(CutSimToolChange(3, 0.01, stock.get(), s), ERR_OK);
  m.Pose({0, 0, 1}, {5, 0, 1}, {0, 0, 1}, {0, 0, 1});
  ASSERT_EQ(CutSimCutStep(s), ERR_OK);
  // A step too short to be a move reaches nobody.
  m.Pose({5, 0, 1}, {5, 0, 1}, {0, 0, 1}, {0, 0, 1});
  ASSERT_EQ(CutSimCutStep(s), ERR_OK);
  // Six names for three calls: the tool change and the first step make three each, and the step
  // between equal points adds none.
  EXPECT_EQ(sim.Names(), (Names{"SetTool", "SetToolChangeSwitches", "Refresh", "SetTransfer", "SetMoveSwitches",
                                "CutMove"}));
  sim.cutAnswer = false;
  m.Pose({0, 0, 1}, {5, 0, 1}, {0, 0, 1}, {0, 0, 1});
  EXPECT_EQ(CutSimCutStep(s), ERR_FAILED);
  s->motion = nullptr;

  // Temp files: the state goes to the record's path and comes back from it;
  // a load the simulator refuses is a failure that changes nothing.
  StockTempFile_t* op = nullptr;
  ASSERT_EQ(StockTempFileCreate(&op), ERR_OK);
  const std::u16string opPath = UStrFromSystemPath(dir.file("op.state").c_str());
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), opPath.c_str(), op), ERR_OK);
  EXPECT_EQ(sim.Last("SaveState")->text, dir.file("op.state"));
  // Both files exist before the restores, so the ERR_READ expected later comes from the refusing
  // simulator and not from a missing file.
  std::ofstream(dir.file("op.state")) << "state";
  std::ofstream(dir.file("initial.state")) << "state";
  sim.calls.clear();
  ASSERT_EQ(CutSimRestoreStockTempFile(stock.get()), ERR_OK);
  EXPECT_EQ(sim.Names(), (Names{"LoadState"}));
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
  // The stamp is kept to show that failed loads and saves leave it alone. The current temp file
  // and the stamp may change only after the simulator has succeeded.
  const int32_t stamp = s->stamp;
  sim.throwEverywhere = true;
  EXPECT_EQ(CutSimRestoreTempFile(op, stock.get()), ERR_READ);
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
  EXPECT_EQ(s->stamp, stamp);
  // A save the simulator refuses is no saved state.
  StockTempFile_t* other = nullptr;
  ASSERT_EQ(StockTempFileCreate(&other), ERR_OK);
  const std::u16string otherPath = UStrFromSystemPath(dir.file("other.state").c_str());
  EXPECT_EQ(CutSimSaveTempFile(stock.get(), otherPath.c_str(), other), ERR_WRITE);
  EXPECT_EQ(stock->currentTempFile, stock->tempFile);
  EXPECT_EQ(s->stamp, stamp);
  // GetBox of a simulator that throws is a failure too.
  EXPECT_EQ(CutSimGetBox(s, &box), ERR_FAILED);
  sim.throwEverywhere = false;
  // Both records belong to the test. They can go while the stock lives because its current temp
  // file is its own, as checked above, and not one of these.
  StockTempFileFree(&op);
  StockTempFileFree(&other);

  // Freeing the stock frees the session and its wrapper, which puts the
  // simulator's tolerance back.
  sim.calls.clear();
  stock.reset();
  ASSERT_EQ(sim.calls.size(), 1u);
  EXPECT_EQ(sim.calls[0].name, "SetTolerance");
  EXPECT_FLOAT_EQ(static_cast<float>(sim.calls[0].args[0]), 0.9f);
}

// A session read from a record is attached to no stock, so nothing else would free it.
struct MbSessionDeleter {
  void operator()(CutSim_t* s) const { CutSimFree(&s); }
};
using MbSessionPtr = std::unique_ptr<CutSim_t, MbSessionDeleter>;

TEST(ModWorksSession, TheRecordIsTheHeadAloneAndMalformedRecordsAreRefused) {
  CRecordingSimulator sim;
  MbStockPtr stock = MbBoxStock();
  ASSERT_EQ(CutSimCreate(nullptr, CUTSIM_MODULEWORKS, 1, &sim, true, 3, 0.5, 0.01, nullptr, nullptr, stock.get()),
            ERR_OK);
  // The value 7 differs from the axis mode of 1, so a writer or reader that mixed up the two
  // fields would be caught.
  stock->session->builtAxisMode = 7;
  MemoryArchive archive;
  {
    MemoryArchiveInstall install(&archive);
    ASSERT_EQ(CutSimWrite(stock->session, StandInFile()), ERR_OK);
  }
  const std::string bytes = archive.bytes();
  std::string expected;
  // The record is 12 bytes long: kind and axis mode in two bytes each, then the built axis mode
  // and the stamp in four each.
  PutBytesU16(&expected, CUTSIM_MODULEWORKS);
  PutBytesU16(&expected, 1);
  PutBytesI32(&expected, 7);
  PutBytesI32(&expected, stock->session->stamp);
  EXPECT_EQ(bytes, expected);

  // The session pointer is handed out whatever the result was, so the tests can also check that a
  // refused record leaves none behind.
  auto read = [](const std::string& b, MbSessionPtr* out, size_t* consumed) {
    MemoryArchive in(b);
    MemoryArchiveInstall install(&in);
    CutSim_t* s = nullptr;
    const ErrorKind rc = CutSimRead(StandInFile(), &s);
    out->reset(s);
    *consumed = in.position();
    return rc;
  };
  MbSessionPtr back;
  size_t consumed = 0;
  // Text after the record stands for whatever follows in a file. The reader must stop after its
  // own 12 bytes or the next record would be read from the wrong place.
  ASSERT_EQ(read(bytes + "next record", &back, &consumed), ERR_OK);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(back->kind, CUTSIM_MODULEWORKS);
  EXPECT_EQ(back->axisMode, 1);
  EXPECT_EQ(back->builtAxisMode, 7);
  EXPECT_EQ(back->stamp, stock->session->stamp);
  // The record holds no simulator, so a session read back has no wrapper; writing it again has to
  // work without one.
  EXPECT_EQ(back->mwObject, nullptr);
  // Written again, a record read back is the same bytes.
  MemoryArchive again;
  {
    MemoryArchiveInstall install(&again);
    ASSERT_EQ(CutSimWrite(back.get(), StandInFile()), ERR_OK);
  }
  EXPECT_EQ(again.bytes(), bytes);

  // Short heads and kinds no writer makes.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    MbSessionPtr none;
    EXPECT_EQ(read(bytes.substr(0, cut), &none, &consumed), ERR_READ) << cut;
    EXPECT_EQ(none, nullptr);
  }
  // The kind is stored as two bytes, low byte first, so -1 is written as ff ff and the reader
  // meets a value outside the known kinds.
  for (int32_t kind : {3, 7, -1, 0x7fff}) {
    std::string b = bytes;
    b[0] = static_cast<char>(kind & 0xff);
    b[1] = static_cast<char>((kind >> 8) & 0xff);
    MbSessionPtr none;
    EXPECT_EQ(read(b, &none, &consumed), ERR_READ) << kind;
    EXPECT_EQ(none, nullptr);
  }
}

}  // namespace
