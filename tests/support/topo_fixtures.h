// Shared fixtures of the B-rep topology tests: straight NURBS curves, plane
// patches, and faces bounded by polygon loops built record by record, the way
// the shell builders link them (trims on edges between vertices).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/box.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "surface/TopoEdit.h"

namespace topotest {

// The degree-1 curve from a to b over [0, 1], in the context (null: default).
inline NurbsCurve_t* Line(const Vec3_t& a, const Vec3_t& b, NlibContext* ctx = nullptr) {
  const double knots[4] = {0, 0, 1, 1};
  const double points[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
  const double weights[2] = {1, 1};
  NurbsCurve_t* c = nullptr;
  EXPECT_EQ(NlibCurveFromArrays(ctx != nullptr ? ctx : NlibDefaultContext(), 1, 4, knots, 2, points, weights, 0, 0,
                                0, &c),
            ERR_OK);
  return c;
}

// The flat patch over the box x0..x1, y0..y1 at height z (u along x, v along y).
inline NurbsSurface_t* Plane(double x0, double y0, double x1, double y1, double z = 0.0, NlibContext* ctx = nullptr) {
  Box_t box{{x0, y0, z}, {x1, y1, z}};
  NurbsSurface_t* s = nullptr;
  EXPECT_EQ(NlibSurfaceRectangle(ctx != nullptr ? ctx : NlibDefaultContext(), &box, &s), ERR_OK);
  return s;
}

inline Ring_t* PointerRing() {
  Ring_t* r = nullptr;
  EXPECT_EQ(RingCreate(sizeof(void*), &r), ERR_OK);
  return r;
}

inline void Push(Ring_t* r, void* p) { EXPECT_EQ(RingAdd(r, &p), ERR_OK); }

// A loop through the model points in order (closed back to the first), with
// the matching (u, v) points as trims. shared: consecutive edges share their
// vertex record; otherwise every edge gets two records of its own.
inline ShellLoop_t* PolygonLoop(const std::vector<Vec3_t>& model, const std::vector<Vec3_t>& param, bool shared,
                                int32_t type = SHELL_LOOP_OUTER) {
  const size_t n = model.size();
  std::vector<ShellVertex_t*> verts(n, nullptr);
  if (shared) {
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(TopoVertexCreate(&model[i], nullptr, &verts[i]), ERR_OK);
  }
  Ring_t* edges = PointerRing();
  Ring_t* trims = PointerRing();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    ShellVertex_t* a = verts[i];
    ShellVertex_t* b = verts[j];
    if (!shared) {
      EXPECT_EQ(TopoVertexCreate(&model[i], nullptr, &a), ERR_OK);
      EXPECT_EQ(TopoVertexCreate(&model[j], nullptr, &b), ERR_OK);
    }
    ShellEdge_t* e = nullptr;
    EXPECT_EQ(TopoEdgeCreate(Line(model[i], model[j]), a, b, &e), ERR_OK);
    ShellTrim_t* t = nullptr;
    EXPECT_EQ(TopoTrimCreate(Line(param[i], param[j]), &t), ERR_OK);
    Push(edges, e);
    Push(trims, t);
  }
  ShellLoop_t* loop = nullptr;
  EXPECT_EQ(TopoLoopCreate(edges, trims, &loop), ERR_OK);
  if (loop != nullptr) loop->type = type;
  return loop;
}

// A face on the plane patch over [x0, x1] x [y0, y1] at z with its boundary
// as a loop of four edges (counter-clockwise seen from +z).
inline ShellFace_t* SquareFace(double x0, double y0, double x1, double y1, bool shared = true, double z = 0.0) {
  ShellFace_t* f = nullptr;
  EXPECT_EQ(TopoFaceCreate(Plane(x0, y0, x1, y1, z), &f), ERR_OK);
  const std::vector<Vec3_t> model = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  const std::vector<Vec3_t> param = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(TopoFaceAddLoop(PolygonLoop(model, param, shared), f), ERR_OK);
  return f;
}

// The records of a shell's list in order.
template <typename T>
std::vector<T*> Items(const Ring_t* list) {
  std::vector<T*> out;
  for (int i = 0; i < RingCount(list); ++i) out.push_back(static_cast<T*>(TopoListAt(list, i)));
  return out;
}

class TopoTest : public ::testing::Test {
 protected:
  void TearDown() override { NlibDefaultContextClose(); }
};

}  // namespace topotest
