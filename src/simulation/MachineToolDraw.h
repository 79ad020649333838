// Drawing the machine tool. Two ways, neither of which makes a drawing
// context:
//
// Through a host's renderer. The host implements CMachineToolRenderer and
// hands it to the holder (CMachineTool::SetRenderer); the holder's Draw,
// PushToolTransform and PushWorkpieceTransform then send it transform
// groups, colours and part geometries. A group starts with the matrix of
// PushMatrix; each MultMatrix composes on the right, so a point of a
// geometry is carried by the last matrix sent first. Matrices are Xform_t
// (column-major). Opaque geometries of a list are sent before see-through
// ones, so that a renderer drawing in order blends the see-through ones
// over what lies behind them.
//
// With OpenGL. CMachineToolAxis::DrawGL and ApplyGL and
// CMachineComponentGeometry::DrawGL forward to the table below, which the
// display library fills (display/MachineToolGl.h: MachineToolGlInstall);
// this library links no OpenGL. While no table is installed they draw
// nothing. Geometries go in list order there.
//
// The renderer and the table belong to the host; nothing here frees them.
#pragma once

#include <cstdint>

#include "base/vec.h"
#include "base/xform.h"

struct Gbuff_t;
struct Geom_t;
class CMachineToolAxis;
class CMachineComponentGeometry;

class CMachineToolRenderer {
 public:
  virtual ~CMachineToolRenderer() = default;
  virtual void SetColor4(double red, double green, double blue, double alpha) = 0;
  // Red, green, blue, alpha.
  virtual void SetColorv(const double rgba[4]) = 0;
  // Always called with mode 0 and flag true; what they mean is the host's.
  virtual void DrawGeometry(const Geom_t* geometry, int32_t mode, bool flag) = 0;
  // Opens a group whose transform starts as the matrix.
  virtual void PushMatrix(const Xform_t* matrix) = 0;
  // Closes the innermost group.
  virtual void PopMatrix() = 0;
  // Composes the matrix on the right of the current group's transform.
  virtual void MultMatrix(const Xform_t* matrix) = 0;
};

// The OpenGL bodies of the DrawGL members.
struct MachineToolGlHooks_t {
  void (*drawAxis)(const CMachineToolAxis* axis);
  void (*applyAxis)(const CMachineToolAxis* axis);
  void (*drawGeometry)(const CMachineComponentGeometry* geometry);
  // The triangulation of a whole height grid, in one triangle block (the
  // simulated stock of a grid session).
  void (*drawHeightGrid)(Gbuff_t* grid);
};

// The table in use, process-wide; null removes it (and resets it for tests).
// The table itself must outlive its installation.
void MachineToolSetGlHooks(const MachineToolGlHooks_t* hooks);
const MachineToolGlHooks_t* MachineToolGetGlHooks();

// Below this the holder colour's alpha is sent as 1 (an unset alpha would
// make the whole machine invisible).
constexpr double kMachineToolAlphaZero = 1e-6;
