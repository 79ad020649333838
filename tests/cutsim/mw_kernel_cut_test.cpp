// Cuts through the kernel interface judged against the engine called
// directly and against exact answers: a 3-axis job as the back end makes it
// (stock, tool, holder, 100 moves, extraction, STL) gives the engine's own
// grid and file byte for byte; grid columns of generated slots read the
// exact top; a holder is reported in a clash and cuts nothing; an extraction
// is a copy later cuts leave alone; slices walk as closed loops, one face
// per outer loop with its hole; a severed block splits into its two parts;
// a lathe turns a cylinder to the insert's radius; the tool frame turns as
// asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsExtract.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/MwKernel.h"
#include "base/UStr.h"
#include "mesh/mesh.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mw_kernel_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using mwfix::Block;
using mwfix::KernelTest;
using mwfix::SetInt;
using mwfix::SetReal;
using mwfix::Volume;

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using InterfaceCutTest = KernelTest;

// The back end's 3-axis job: identical grid and identical STL to the engine
// driven directly with the same stock, cutter and moves.
TEST_F(InterfaceCutTest, ThreeAxisJobMatchesTheEngine) {
  testsupport::ScratchDir dir;
  constexpr int32_t kCells = 40;
  constexpr double kTol = 0.05;
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, kCells), 0);
  ASSERT_EQ(SetReal(MW_SET_EXTRACT_TOLERANCE, kTol), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  const MwPrimitive_t stock = Block(0, 20, 0, 10, 0, 5);
  const MwPrimitive_t tool = LiPrimitiveCreateFlatEndTool(8, 1), holder = mwfix::Holder(3, 8, 4);
  ASSERT_NE(holder, nullptr);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool),
                        hsp = LiSessionAddPrim(s, holder);
  ASSERT_EQ(LiRvToolSelect(tsp, 1), 0);
  ASSERT_EQ(LiRvToolAttachHolder(tsp, hsp, 0, 1), 0);
  EXPECT_NE(LiRvToolAttachHolder(hsp, tsp, 0, 1), 0);  // a tool is no holder

  const Box_t box{{0, 0, 0}, {20, 10, 5}};
  csfix::StockPtr direct = csfix::BoxStock(box, kCells);
  csfix::ToolPtr cutter = csfix::ProfileTool(csfix::FlatProfile(1, 8));
  ASSERT_NE(direct, nullptr);
  ASSERT_NE(cutter, nullptr);

  // A zigzag of 100 moves stepping down.
  std::vector<Vec3_t> path{{-2, 0.5, 4.2}};
  for (int k = 1; k <= 100; ++k) {
    const Vec3_t& p = path.back();
    path.push_back(k % 2 == 1 ? Vec3_t{p.x < 10 ? 22.0 : -2.0, p.y, p.z}
                              : Vec3_t{p.x, p.y + 0.45 > 9.5 ? 0.5 : p.y + 0.45, p.z - 0.03});
  }
  const double start[3] = {path[0].x, path[0].y, path[0].z};
  ASSERT_EQ(LiRvToolSetPosition(tsp, start), 0);
  for (size_t k = 1; k < path.size(); ++k) {
    const double q[3] = {path[k].x, path[k].y, path[k].z};
    ASSERT_EQ(LiSessionPrimSetInteractType(tsp, 1, MW_INTERACT_CUT), 0);
    ASSERT_EQ(LiRvToolDoLinearCut(tsp, q), 0) << k;
    ASSERT_EQ(csfix::Move(direct.get(), cutter.get(), path[k - 1], path[k]), ERR_OK);
  }
  // The holder never came near: no clash.
  const MwClashList_t clashes = LiClashListGet(s);
  EXPECT_EQ(LiClashListGetFirstClash(clashes), nullptr);
  EXPECT_EQ(LiClashListDestroy(clashes, 1), 0);

  const std::string mine = dir.file("interface.env"), theirs = dir.file("engine.env");
  const MwFile_t env = MwFileOpen(mine.c_str(), 2);
  ASSERT_EQ(LiMWEnvironmentSaveToFile(s, env), 0);
  ASSERT_EQ(MwFileClose(env), 0);
  FILE* raw = fopen(theirs.c_str(), "wb");
  ASSERT_NE(raw, nullptr);
  CsEnvironment_t directEnv;
  directEnv.stock = direct.get();
  ASSERT_EQ(CsEnvironmentWrite(&directEnv, raw), ERR_OK);
  fclose(raw);
  EXPECT_EQ(Bytes(mine), Bytes(theirs));

  const MwPrimitive_t extracted = LiPrimitiveSolidExtract(ssp);
  ASSERT_NE(extracted, nullptr);
  const std::string stl = dir.file("interface.stl"), engineStl = dir.file("engine.stl");
  const MwFile_t file = MwFileOpen(stl.c_str(), 2);
  ASSERT_EQ(LiMWUSolidSaveToSTLFile(file, 1, extracted, "QJ Simulation Model"), 0);
  ASSERT_EQ(MwFileClose(file), 0);
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(CsExtractMesh(direct.get(), kTol, &mesh), ERR_OK);
  EXPECT_EQ(CsWriteStl(mesh, UStrFromUtf8(engineStl.c_str()).c_str(), "QJ Simulation Model"), ERR_OK);
  MeshFree(&mesh);
  const std::string got = Bytes(stl);
  EXPECT_GT(got.size(), 84u);
  EXPECT_EQ(got.compare(0, 19, "QJ Simulation Model"), 0);
  EXPECT_EQ(got, Bytes(engineStl));

  EXPECT_EQ(LiSessionSleep(s, 0, 0), 0);
  for (MwPrimitive_t p : {stock, tool, holder, extracted}) EXPECT_EQ(MwPrimitiveDestroy(p), 0);
  ExpectNoHandles();
}

// Generated slots cut into a block, three to a block at their own depths,
// read back through the grid calls: each column sample away from a slot's
// wall reads the exact top (the deepest floor of the slots over it, the
// block's top elsewhere) and carries the cut flag exactly where a tool
// passed.
TEST_F(InterfaceCutTest, GridColumnsReadTheExactTopOfGeneratedSlots) {
  constexpr double kTop = 5, kRadius = 1;
  struct Slot {
    Vec3_t a, b;
    double floor;
  };
  std::mt19937 rng(194);
  std::uniform_real_distribution<double> xy(1, 9), depth(1, 4);
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 40), 0);
  const MwPrimitive_t tool = LiPrimitiveCreateFlatEndTool(8, kRadius);
  const int cases = testsupport::JudgeCases(4, 1);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
    const MwPrimitive_t stock = Block(0, 10, 0, 10, 0, kTop);
    const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
    ASSERT_EQ(LiRvToolSelect(tsp, 1), 0);
    std::vector<Slot> slots;
    for (int k = 0; k < 3; ++k) {
      slots.push_back(Slot{{xy(rng), xy(rng), 0}, {xy(rng), xy(rng), 0}, depth(rng)});
      const Slot& sl = slots.back();
      const double p0[3] = {sl.a.x, sl.a.y, sl.floor}, p1[3] = {sl.b.x, sl.b.y, sl.floor};
      ASSERT_EQ(LiRvToolSetPosition(tsp, p0), 0);
      ASSERT_EQ(LiRvToolDoLinearCut(tsp, p1), 0);
    }
    double sbox[6];
    ASSERT_EQ(LiSessionPrimGetProperty(ssp, MW_PROP_BOX, sbox), 0);
    MwGridDefinition_t def;
    ASSERT_EQ(LiRvGridGetDefinition(ssp, sbox, &def), 0);
    ASSERT_GT(def.nx, 0);
    float* heights = static_cast<float*>(MwAllocate(sizeof(float) * static_cast<size_t>(def.ny)));
    uint8_t* flags = static_cast<uint8_t*>(MwAllocate(static_cast<size_t>(def.ny)));
    const double voxel = 10.0 / 40;
    for (int32_t i = 0; i < def.nx; ++i) {
      const double x = def.x0 + i * def.cx, range[2] = {x - def.cx / 2, x + def.cx / 2};
      ASSERT_EQ(LiRvGridQuery(ssp, range, 1, heights, 0, flags), 0);
      for (int32_t j = 0; j < def.ny; ++j) {
        const double y = def.y0 + j * def.cy;
        double top = kTop;
        bool onWall = false;
        for (const Slot& sl : slots) {
          const double dx = sl.b.x - sl.a.x, dy = sl.b.y - sl.a.y, len2 = dx * dx + dy * dy;
          const double t = len2 > 0 ? std::clamp(((x - sl.a.x) * dx + (y - sl.a.y) * dy) / len2, 0.0, 1.0) : 0;
          const double d = std::hypot(x - sl.a.x - t * dx, y - sl.a.y - t * dy);
          onWall = onWall || std::fabs(d - kRadius) < 2 * voxel;
          if (d < kRadius) top = std::min(top, sl.floor);
        }
        if (onWall) continue;
        EXPECT_NEAR(heights[j], top, voxel) << x << " " << y;
        EXPECT_EQ(flags[j] != 0, top < kTop) << x << " " << y;
      }
    }
    // A buffer the kernel did not hand out is refused.
    std::vector<float> own(static_cast<size_t>(def.ny));
    const double range[2] = {def.x0 - def.cx / 2, def.x0 + def.cx / 2};
    EXPECT_NE(LiRvGridQuery(ssp, range, 1, own.data(), 0, flags), 0);
    EXPECT_EQ(MwDeallocate(heights), 0);
    EXPECT_EQ(MwDeallocate(flags), 0);
    EXPECT_EQ(LiSessionDestroy(s), 0);
    EXPECT_EQ(MwPrimitiveDestroy(stock), 0);
  }
  EXPECT_EQ(MwPrimitiveDestroy(tool), 0);
  ExpectNoHandles();
}

// A holder dipping into the stock behind its tool is reported (property
// 0x56000B 5) and takes nothing: the stock is the tool's cut alone. A tool on
// a transfer move (interaction 4) is reported likewise and cuts nothing.
TEST_F(InterfaceCutTest, HolderClashesAndCutsNothing) {
  ASSERT_EQ(SetInt(MW_SET_GRID_CELLS, 32), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_GRID);
  const MwPrimitive_t stock = Block(0, 8, 0, 8, 0, 5);
  const MwPrimitive_t tool = LiPrimitiveCreateFlatEndTool(3, 0.5), holder = mwfix::Holder(2, 3, 3);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool),
                        hsp = LiSessionAddPrim(s, holder);
  ASSERT_EQ(LiRvToolSelect(tsp, 1), 0);
  ASSERT_EQ(LiRvToolAttachHolder(tsp, hsp, 0, 1), 0);
  EXPECT_NE(LiSessionPrimSetInteractType(hsp, 1, MW_INTERACT_CUT), 0);  // a holder never cuts
  const double a[3] = {-1, 4, 1.5}, b[3] = {9, 4, 1.5};
  ASSERT_EQ(LiRvToolSetPosition(tsp, a), 0);
  ASSERT_EQ(LiRvToolDoLinearCut(tsp, b), 0);

  const Box_t box{{0, 0, 0}, {8, 8, 5}};
  csfix::StockPtr direct = csfix::BoxStock(box, 32);
  csfix::ToolPtr cutter = csfix::ProfileTool(csfix::FlatProfile(0.5, 3));
  ASSERT_EQ(csfix::Move(direct.get(), cutter.get(), {-1, 4, 1.5}, {9, 4, 1.5}), ERR_OK);
  EXPECT_EQ(Volume(ssp), csfix::Volume(direct.get()));

  const MwClashList_t list = LiClashListGet(s);
  const MwClash_t first = LiClashListGetFirstClash(list);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LiClashGetNextClash(first), nullptr);
  MwValue_t body, met, mark;
  ASSERT_EQ(LiClashGetProperty(first, 1, &body), 0);
  ASSERT_EQ(LiClashGetProperty(first, 2, &met), 0);
  EXPECT_NE(LiClashGetProperty(first, 3, &met), 0);
  EXPECT_EQ(body.handle, hsp);
  EXPECT_EQ(met.handle, ssp);
  ASSERT_EQ(LiSessionPrimGetProperty(hsp, MW_PROP_INTERACTION, &mark), 0);
  EXPECT_EQ(mark.i, 5);
  ASSERT_EQ(LiSessionPrimGetProperty(tsp, MW_PROP_INTERACTION, &mark), 0);
  EXPECT_EQ(mark.i, 0);
  EXPECT_EQ(LiClashListDestroy(list, 1), 0);
  const MwClashList_t none = LiClashListGet(s);  // only the clashes since the last call
  EXPECT_EQ(LiClashListGetFirstClash(none), nullptr);
  EXPECT_EQ(LiClashListDestroy(none, 1), 0);

  // A transfer move through the stock.
  const double volume = Volume(ssp);
  const double c[3] = {4, -1, 3}, d[3] = {4, 9, 3};
  ASSERT_EQ(LiSessionPrimSetInteractType(tsp, 1, MW_INTERACT_NONCUTTING), 0);
  ASSERT_EQ(LiRvToolSetPosition(tsp, c), 0);
  ASSERT_EQ(LiRvToolDoLinearCut(tsp, d), 0);
  EXPECT_EQ(Volume(ssp), volume);
  ASSERT_EQ(LiSessionPrimGetProperty(tsp, MW_PROP_INTERACTION, &mark), 0);
  EXPECT_EQ(mark.i, 5);
  const MwClashList_t transfer = LiClashListGet(s);
  bool toolSeen = false;
  for (MwClash_t k = LiClashListGetFirstClash(transfer); k != nullptr; k = LiClashGetNextClash(k)) {
    ASSERT_EQ(LiClashGetProperty(k, 1, &body), 0);
    toolSeen = toolSeen || body.handle == tsp;
  }
  EXPECT_TRUE(toolSeen);
  EXPECT_EQ(LiClashListDestroy(transfer, 1), 0);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  for (MwPrimitive_t p : {stock, tool, holder}) EXPECT_EQ(MwPrimitiveDestroy(p), 0);
  ExpectNoHandles();
}

// An extraction keeps the solid of its moment; cuts after it change the
// session's stock only.
TEST_F(InterfaceCutTest, ExtractionIsACopyLaterCutsLeave) {
  ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwPrimitive_t stock = Block(0, 6, 0, 6, 0, 3), tool = LiPrimitiveCreateBallEndTool(6, 1);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
  ASSERT_EQ(LiViToolSelect(tsp, 1), 0);
  const double a[3] = {-2, 3, 2}, b[3] = {8, 3, 2}, c[3] = {3, -2, 1.5}, d[3] = {3, 8, 1.5};
  ASSERT_EQ(LiViToolSetPosition(tsp, a), 0);
  ASSERT_EQ(LiViToolDoLinearCut(tsp, b), 0);
  const double volume = Volume(ssp);
  const MwPrimitive_t copy = LiPrimitiveSolidExtract(ssp);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(LiPrimitiveSolidExtract(tsp), nullptr);  // a tool has no solid
  ASSERT_EQ(LiViToolSetPosition(tsp, c), 0);
  ASSERT_EQ(LiViToolDoLinearCut(tsp, d), 0);
  EXPECT_LT(Volume(ssp), volume - 1);
  const MwSession_t other = LiSessionCreate(MW_SESSION_EXACT);
  EXPECT_EQ(Volume(LiSessionAddPrim(other, copy)), volume);
  EXPECT_EQ(LiSessionDestroy(other), 0);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  for (MwPrimitive_t p : {stock, tool, copy}) EXPECT_EQ(MwPrimitiveDestroy(p), 0);
  ExpectNoHandles();
}

struct Walked {
  std::vector<std::vector<std::vector<Vec3_t>>> faces;  // loops of points
  bool closed = true;
};

// The back end's walk: each face, each loop, each edge's start vertex; an
// edge's finish is the next edge's start and the last one's the first's.
Walked Walk(MwBody_t body) {
  Walked w;
  for (MwFace_t f = LiBrBodyGetFirstFace(body); f != nullptr; f = LiBrFaceGetNextFace(f)) {
    w.faces.emplace_back();
    for (MwLoop_t l = LiBrFaceGetFirstLoop(f); l != nullptr; l = LiBrLoopGetNextLoop(l)) {
      std::vector<Vec3_t> pts;
      MwVertex_t firstStart = nullptr, lastFinish = nullptr;
      for (MwEdge_t e = LiBrLoopGetFirstEdge(l); e != nullptr; e = LiBrLoopEdgeGetNext(e)) {
        const MwVertex_t start = LiBrLoopEdgeGetStartVertex(e);
        if (firstStart == nullptr) firstStart = start;
        if (lastFinish != nullptr && lastFinish != start) w.closed = false;
        lastFinish = LiBrLoopEdgeGetFinishVertex(e);
        double p[3];
        if (LiBrVertexGetPosition(start, p) != 0) w.closed = false;
        pts.push_back(Vec3_t{p[0], p[1], p[2]});
      }
      if (lastFinish != firstStart) w.closed = false;
      w.faces.back().push_back(pts);
    }
  }
  return w;
}

double Area(const std::vector<Vec3_t>& loop) {
  double a = 0;
  for (size_t k = 0; k < loop.size(); ++k) {
    const Vec3_t& p = loop[k];
    const Vec3_t& q = loop[(k + 1) % loop.size()];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// A block with a hole drilled through, sliced across: one face, its outer
// loop the block's outline counter-clockwise and its hole the drill's circle
// clockwise, every loop closed.
TEST_F(InterfaceCutTest, SliceWalksClosedLoopsOneFacePerOutline) {
  ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwPrimitive_t stock = Block(0, 6, 0, 4, 0, 3), tool = LiPrimitiveCreateFlatEndTool(8, 1);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
  ASSERT_EQ(LiViToolSelect(tsp, 1), 0);
  const double top[3] = {3, 2, 4}, bottom[3] = {3, 2, -1};
  ASSERT_EQ(LiViToolSetPosition(tsp, top), 0);
  ASSERT_EQ(LiViToolDoLinearCut(tsp, bottom), 0);
  const double point[3] = {0, 0, 1.5}, normal[3] = {0, 0, 1};
  const MwSessionPrim_t slice = LiViSolidCreateSlice(ssp, point, normal);
  ASSERT_NE(slice, nullptr);
  const MwBody_t body = LiBrBodyQueryCreate(slice);
  ASSERT_NE(body, nullptr);
  const Walked w = Walk(body);
  EXPECT_TRUE(w.closed);
  ASSERT_EQ(w.faces.size(), 1u);
  ASSERT_EQ(w.faces[0].size(), 2u);
  const double voxel = 6.0 / 50;
  EXPECT_NEAR(Area(w.faces[0][0]), 24, 24 * voxel);
  EXPECT_NEAR(Area(w.faces[0][1]), -M_PI, M_PI * 4 * voxel);
  for (const auto& loop : w.faces[0])
    for (const Vec3_t& p : loop) EXPECT_NEAR(p.z, 1.5, 1e-9);
  MwFace_t face = LiBrBodyGetFirstFace(body);
  double plane[4];
  ASSERT_EQ(LiBrFaceGetPlaneEquation(face, plane), 0);
  EXPECT_EQ(plane[2], 1);
  EXPECT_NEAR(plane[3], 1.5, 1e-12);
  EXPECT_EQ(LiBrBodyQueryDestroy(body), 0);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_VERTEX), 0);
  EXPECT_EQ(LiSessionRemovePrim(s, slice), 0);
  const double zero[3] = {0, 0, 0};
  EXPECT_EQ(LiViSolidCreateSlice(ssp, point, zero), nullptr);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  for (MwPrimitive_t p : {stock, tool}) EXPECT_EQ(MwPrimitiveDestroy(p), 0);
  ExpectNoHandles();
}

// A bar parted through: two parts whose volumes are the two pieces, each
// keeping uncut faces square to the parting direction; removing the smaller
// leaves the larger.
TEST_F(InterfaceCutTest, SeveredBlockSplitsIntoItsParts) {
  ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwPrimitive_t stock = Block(0, 10, 0, 2, 0, 2), tool = LiPrimitiveCreateFlatEndTool(6, 0.5);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
  ASSERT_EQ(LiViToolSelect(tsp, 1), 0);
  const double a[3] = {3, -1, -1}, b[3] = {3, 3, -1};
  ASSERT_EQ(LiViToolSetPosition(tsp, a), 0);
  ASSERT_EQ(LiViToolDoLinearCut(tsp, b), 0);
  int32_t n = 0;
  ASSERT_EQ(LiViSolidGetNumParts(ssp, &n), 0);
  ASSERT_EQ(n, 2);
  MwSessionPrim_t parts[4] = {};
  int32_t count = 0;
  EXPECT_NE(LiViSolidSplit(ssp, parts, 1, &count), 0);  // no room
  ASSERT_EQ(LiViSolidSplit(ssp, parts, 4, &count), 0);
  ASSERT_EQ(count, 2);
  double v[2];
  for (int k = 0; k < 2; ++k) {
    v[k] = Volume(parts[k]);
    const MwBody_t body = LiBrBodyQueryCreate(parts[k]);
    bool uncutSquare = false;
    for (MwFace_t f = LiBrBodyGetFirstFace(body); f != nullptr; f = LiBrFaceGetNextFace(f)) {
      int32_t cut = -1;
      double plane[4];
      ASSERT_EQ(LiViFaceGetCutNumber(f, &cut), 0);
      ASSERT_EQ(LiBrFaceGetPlaneEquation(f, plane), 0);
      uncutSquare = uncutSquare || (cut == 0 && std::fabs(plane[0]) < 1e-14);
    }
    EXPECT_TRUE(uncutSquare);
    EXPECT_EQ(LiBrBodyQueryDestroy(body), 0);
  }
  const int small = v[0] < v[1] ? 0 : 1;
  EXPECT_NEAR(v[small], 2.5 * 4, 0.6);
  EXPECT_NEAR(v[1 - small], 6.5 * 4, 0.6);
  ASSERT_EQ(LiSessionRemovePrim(s, parts[small]), 0);
  ASSERT_EQ(LiViSolidUnsplit(ssp), 0);
  EXPECT_NEAR(Volume(ssp), v[1 - small], 1e-6 * v[1 - small]);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  for (MwPrimitive_t p : {stock, tool}) EXPECT_EQ(MwPrimitiveDestroy(p), 0);
  ExpectNoHandles();
}

// A cylinder of radius 5 turned along its length by an insert reaching to
// radius 4: a cylinder of radius 4 is left.
TEST_F(InterfaceCutTest, LatheTurnsACylinderDownToTheInsert) {
  ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwProfile_t outline = LiProfileCreate(0, 0);
  LiProfileAddLine(outline, 5, 0);
  LiProfileAddLine(outline, 5, 20);
  LiProfileAddLine(outline, 0, 20);
  const double origin[3] = {0, 0, 0}, xAxis[3] = {1, 0, 0};
  const MwPrimitive_t bar = LiPrimitiveCreateRotatedSolid(outline, origin, xAxis, 0.01, 1);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(LiProfileDestroy(outline), 0);
  const MwProfile_t square = LiProfileCreate(0, 0);
  LiProfileAddLine(square, 1, 0);
  LiProfileAddLine(square, 1, 3);
  LiProfileAddLine(square, 0, 3);
  const MwPrimitive_t insert = LiPrimitiveCreateTurningTool(square, 0, -0.5, 0.5, 0, 0, 0);
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(LiProfileDestroy(square), 0);
  const MwSessionPrim_t bsp = LiSessionAddPrim(s, bar), isp = LiSessionAddPrim(s, insert);
  const double volume = Volume(bsp);
  EXPECT_NEAR(volume, M_PI * 25 * 20, M_PI * 25 * 20 * 0.03);
  const MwLathe_t lathe = LiViLatheCreate(s);
  ASSERT_NE(lathe, nullptr);
  ASSERT_EQ(LiViLatheAddSolid(lathe, bsp), 0);
  const double radial[3] = {0, 0, 1};
  ASSERT_EQ(LiViLatheSetAxes(lathe, origin, xAxis, radial), 0);
  ASSERT_EQ(LiViTurningToolSelect(isp, lathe, 0, 1), 0);
  const double from[3] = {21, 0, 4}, to[3] = {-1, 0, 4};
  ASSERT_EQ(LiViToolSetPosition(isp, from), 0);
  EXPECT_TRUE(MwFailed(LiViTurningToolDoSmoothLinearCut(isp, to)));  // not started
  ASSERT_EQ(LiViLatheStart(lathe), 0);
  int32_t started = 0;
  ASSERT_EQ(LiViLatheGetStarted(lathe, &started), 0);
  EXPECT_EQ(started, 1);
  ASSERT_EQ(LiViTurningToolDoSmoothLinearCut(isp, to), 0);
  EXPECT_NEAR(Volume(bsp), M_PI * 16 * 20, M_PI * 16 * 20 * 0.03);
  EXPECT_TRUE(MwFailed(LiViToolDoLinearCut(isp, from)));  // an insert turns only
  ASSERT_EQ(LiViLatheStop(lathe), 0);
  EXPECT_EQ(LiViLatheDestroy(lathe), 0);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  for (MwPrimitive_t p : {bar, insert}) EXPECT_EQ(MwPrimitiveDestroy(p), 0);
  ExpectNoHandles();
}

// A 5-axis move whose axis tilts along the way, through the interface and
// through the engine's sampled cut from the same poses: the same volume to
// the last bit, and the tool left at the move's end and axis.
TEST_F(InterfaceCutTest, FiveAxisMoveMatchesTheEngine) {
  ASSERT_EQ(SetInt(MW_SET_QUALITY, 1), 0);
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwPrimitive_t stock = Block(0, 6, 0, 4, 0, 3), tool = LiPrimitiveCreateBallEndTool(6, 1);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
  const double a[3] = {-1, 2, 2.2}, b[3] = {7, 2, 2.2}, up[3] = {0, 0, 1};
  const double tilted[3] = {0.5, 0, std::sqrt(0.75)};
  ASSERT_EQ(LiViToolSelect(tsp, 1), 0);
  ASSERT_EQ(LiViToolSetPosition(tsp, a), 0);
  ASSERT_EQ(LiViToolSetAxis(tsp, up), 0);
  ASSERT_EQ(LiViToolDo5AxisLinearCut(tsp, b, tilted), 0);
  const double opposite[3] = {-0.5, 0, -std::sqrt(0.75)};
  EXPECT_TRUE(MwFailed(LiViToolDo5AxisLinearCut(tsp, a, opposite)));

  csfix::StockPtr direct = csfix::BoxStock(Box_t{{0, 0, 0}, {6, 4, 3}}, 50);
  csfix::ToolPtr ball = csfix::ProfileTool(csfix::BallProfile(1, 6));
  const CsPose_t from{{-1, 2, 2.2}, {0, 0, 1}, 0}, to{{7, 2, 2.2}, {0.5, 0, std::sqrt(0.75)}, 0};
  ASSERT_EQ(CsCutSampled(direct.get(), ball.get(), &from, &to, nullptr), ERR_OK);
  EXPECT_EQ(Volume(ssp), csfix::Volume(direct.get()));
  EXPECT_LT(Volume(ssp), 6 * 4 * 3 - 1);
  double p[3], u[3], w[3];
  ASSERT_EQ(LiViToolGetPosition(tsp, p), 0);
  ASSERT_EQ(LiViSolidGetAxes(tsp, u, w), 0);
  EXPECT_EQ(p[0], 7);
  EXPECT_NEAR(w[0], 0.5, 1e-15);
  EXPECT_NEAR(u[0] * w[0] + u[1] * w[1] + u[2] * w[2], 0, 1e-12);
  EXPECT_EQ(LiSessionDestroy(s), 0);
  for (MwPrimitive_t t : {stock, tool}) EXPECT_EQ(MwPrimitiveDestroy(t), 0);
  ExpectNoHandles();
}

// The tool frame: a turn about the vertical line through the tip by 90
// degrees brings u from x to y and keeps the tip; about a horizontal line it
// tilts the axis and moves the tip.
TEST_F(InterfaceCutTest, RotatingTheToolTurnsItsFrame) {
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const MwPrimitive_t tool = LiPrimitiveCreateBullNoseTool(6, 1, 0.25);
  ASSERT_NE(tool, nullptr);
  const MwSessionPrim_t tsp = LiSessionAddPrim(s, tool);
  const double tip[3] = {2, 0, 0}, up[3] = {0, 0, 1}, along[3] = {1, 0, 0}, origin[3] = {0, 0, 0};
  ASSERT_EQ(LiViToolSetPosition(tsp, tip), 0);
  ASSERT_EQ(LiViSolidRotate(tsp, tip, up, 90), 0);
  double u[3], w[3], p[3];
  ASSERT_EQ(LiViSolidGetAxes(tsp, u, w), 0);
  ASSERT_EQ(LiViToolGetPosition(tsp, p), 0);
  EXPECT_NEAR(u[0], 0, 1e-12);
  EXPECT_NEAR(u[1], 1, 1e-12);
  EXPECT_NEAR(w[2], 1, 1e-12);
  EXPECT_NEAR(p[0], 2, 1e-12);
  ASSERT_EQ(LiViSolidRotate(tsp, origin, along, 90), 0);
  ASSERT_EQ(LiViSolidGetAxes(tsp, u, w), 0);
  EXPECT_NEAR(w[1], -1, 1e-12);
  EXPECT_NEAR(u[2], 1, 1e-12);
  const double nan[3] = {NAN, 0, 0};
  EXPECT_TRUE(MwFailed(LiViSolidRotate(tsp, origin, along, NAN)));
  EXPECT_TRUE(MwFailed(LiViSolidRotate(tsp, nan, along, 10)));
  EXPECT_TRUE(MwFailed(LiViToolSetAxis(tsp, origin)));
  EXPECT_EQ(LiSessionDestroy(s), 0);
  EXPECT_EQ(MwPrimitiveDestroy(tool), 0);
  ExpectNoHandles();
}

}  // namespace
