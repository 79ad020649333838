// Shared helpers of the scan-line buffer tests: an owning handle, a
// projection set-up record holding only what the set-ups read (a ball mill,
// a plate part, the tolerances), and hand-built records on lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_fixtures.h"
#include "trace/trace.h"

namespace sbufftest {

struct SbuffDeleter {
  void operator()(Sbuff_t* b) const { SbuffFree(&b); }
};
using SbuffPtr = std::unique_ptr<Sbuff_t, SbuffDeleter>;

inline SbuffPtr NewSbuff() { return SbuffPtr(static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)))); }

struct TraceListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using TraceListPtr = std::unique_ptr<TraceListNode_t, TraceListDeleter>;

// A set-up record with a ball mill of the radius over a plate; the set-ups
// of the buffer read only the tool, the part and the tolerances.
struct FakeSetup {
  meshtest::GeomPtr part;
  MToolPtr tool;
  ProjSetup_t setup{};
  explicit FakeSetup(double radius = 5.0, double tol = 0.1) {
    meshtest::MeshPtr m = meshtest::NewMesh();
    meshtest::AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {1, 1, 0});
    part = meshtest::GeomOf(std::move(m));
    MillSize s;
    s.diameter = 2 * radius;
    s.corner = radius;
    tool = MakeMill(s);
    setup.tool = tool.get();
    setup.part = part.get();
    setup.insideTol = tol;
    setup.outsideTol = tol;
  }
};

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

// A real grid-mode set-up of a ball mill of the radius over the part (the
// part must outlive it).
inline SetupPtr MakeSetup(Geom_t* part, double radius, double tol) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = radius;
  MTool_t* tool = nullptr;
  EXPECT_EQ(CreateMill(s, &tool), ERR_OK);
  ProjSetup_t* out = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, tool, part, &out), ERR_OK);
  return SetupPtr(out);
}

// A level plate of two triangles.
inline meshtest::GeomPtr Plate(double x0, double y0, double x1, double y1, double z) {
  meshtest::MeshPtr m = meshtest::NewMesh();
  meshtest::AddTri(m.get(), {x0, y0, z}, {x1, y0, z}, {x1, y1, z});
  meshtest::AddTri(m.get(), {x0, y0, z}, {x1, y1, z}, {x0, y1, z});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

inline Box_t MakeBox(double x0, double y0, double x1, double y1, double z0 = 0, double z1 = 0) {
  Box_t b{};
  b.min[0] = x0;
  b.min[1] = y0;
  b.min[2] = z0;
  b.max[0] = x1;
  b.max[1] = y1;
  b.max[2] = z1;
  return b;
}

inline SbuffPoint_t Record(double x, double y, double z, int32_t ix, int32_t iy) {
  SbuffPoint_t p{};
  p.v.x = x;
  p.v.y = y;
  p.v.z = z;
  SbuffIx(&p) = ix;
  SbuffIy(&p) = iy;
  return p;
}

// A record on column line i at y (cell row from y) or row line j at x.
inline void AddOnColumn(Sbuff_t* b, int32_t i, double y, double z = 0) {
  const double x = SbuffNodeX(b, i);
  const int32_t iy = static_cast<int32_t>((y - b->box.min[1]) / b->spacingY);
  const SbuffPoint_t p = Record(x, y, z, i, iy);
  ASSERT_EQ(SbuffLineAdd(SbuffColLine(b, i), &p), ERR_OK);
}
inline void AddOnRow(Sbuff_t* b, int32_t j, double x, double z = 0) {
  const double y = SbuffNodeY(b, j);
  const int32_t ix = static_cast<int32_t>((x - b->box.min[0]) / b->spacingX);
  const SbuffPoint_t p = Record(x, y, z, ix, j);
  ASSERT_EQ(SbuffLineAdd(SbuffRowLine(b, j), &p), ERR_OK);
}

inline int32_t TotalRecords(const ArrayPtr_t* lines) {
  int32_t n = 0;
  for (int32_t i = 0; lines != nullptr && i < lines->count; ++i) n += RingCount(SbuffLine(lines, i));
  return n;
}

inline std::vector<SbuffPoint_t> Records(const Ring_t* ring) {
  std::vector<SbuffPoint_t> out;
  if (ring == nullptr || ring->nodes == nullptr) return out;
  const RingNode_t* n = ring->nodes;
  do {
    out.push_back(*SbuffNodePoint(n));
    n = RingNodeNext(n);
  } while (n != ring->nodes);
  return out;
}

inline std::vector<const Trace_t*> Traces(const TraceListNode_t* list) {
  std::vector<const Trace_t*> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

}  // namespace sbufftest
