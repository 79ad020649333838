/*
 * Draws machine axes, their component geometries and a height grid in the current OpenGL context,
 * and registers these functions in a table so that the simulation can call them without linking
 * OpenGL. Drawing an axis sends its colour, multiplies its matrix onto the current one and then
 * draws its geometries, which send their meshes triangle by triangle. Colour and matrix are OpenGL
 * state that later calls inherit, so the order of these steps matters.
 */
#include "display/MachineToolGl.h"

#include "base/ring.h"
#include "base/vec.h"
#include "base/xform.h"
#include "buffers/GBUFF.h"
#include "display/GbuffDraw.h"
#include "display/displayGl.h"
#include "display/meshdisplay.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolDraw.h"

namespace {

// One triangle of the batch: its stored normal and its corners, as floats.
void Facet(const MeshVertex_t* p0, const MeshVertex_t* p1, const MeshVertex_t* p2, const Vec3_t* normal) {
  DisplayGlNormal3f(static_cast<float>(normal->x), static_cast<float>(normal->y), static_cast<float>(normal->z));
  for (const MeshVertex_t* p : {p0, p1, p2}) {
    DisplayGlVertex3f(static_cast<float>(p->x), static_cast<float>(p->y), static_cast<float>(p->z));
  }
}

const MachineToolGlHooks_t kHooks = {MachineToolGlDrawAxis, MachineToolGlApplyAxis, MachineToolGlDrawGeometry,
                                     MachineToolGlDrawHeightGrid};

}  // namespace

void MachineToolGlInstall() { MachineToolSetGlHooks(&kHooks); }

void MachineToolGlApplyAxis(const CMachineToolAxis* axis) {
  if (axis == nullptr) return;
  Xform_t m;
  // The identity is set first so that the matrix is defined even if GetMatrix leaves it untouched.
  XformSetIdentity(&m);
  axis->GetMatrix(&m);
  DisplayGlMultMatrix(m.m);
}

void MachineToolGlDrawAxis(const CMachineToolAxis* axis) {
  if (axis == nullptr || !axis->GetDisplay()) return;
  if (axis->GetColorOverride()) {
    double r = 0, g = 0, b = 0, a = 0;
    axis->GetColor(&r, &g, &b, &a);
    DisplayGlColourAlpha(r, g, b, a);
  }
  // The matrix must be applied before the geometries are drawn, and it also affects whatever is
  // drawn next until the caller restores the stack.
  MachineToolGlApplyAxis(axis);
  for (const auto& geometry : axis->GetGeometries()) MachineToolGlDrawGeometry(geometry.get());
}

void MachineToolGlDrawGeometry(const CMachineComponentGeometry* geometry) {
  const Geom_t* part = geometry != nullptr ? geometry->GetPartGeometry() : nullptr;
  if (part == nullptr) return;
  double r = 0, g = 0, b = 0;
  geometry->GetColor(&r, &g, &b);
  const RingNode_t* first = RingFirstNode(part->meshes);
  for (const RingNode_t* node = first; node != nullptr;) {
    const Mesh_t* mesh = *static_cast<const Mesh_t* const*>(node->payload);
    if (mesh != nullptr) {
      // The colour is sent again for each mesh. When the parent's colour is used nothing is sent,
      // so the colour already current applies.
      if (!geometry->GetUseParentColor()) DisplayGlColourAlpha(r, g, b, geometry->GetOpacity());
      DisplayBegin(4);
      MeshForEachTriangle(mesh, Facet);
      DisplayGlEnd();
    }
    node = RingNodeNext(node);
    // The meshes form a closed ring, so the walk ends on returning to the first node; the null
    // test covers an empty ring.
    if (node == first) break;
  }
}

void MachineToolGlDrawHeightGrid(Gbuff_t* grid) {
  if (grid == nullptr || grid->nx < 1 || grid->ny < 1) return;
  // The ranges are inclusive node indices, hence nx - 1 and ny - 1.
  GbuffTriDraw(nullptr, grid, 0, grid->nx - 1, 0, grid->ny - 1);
}
