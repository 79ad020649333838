#include "simulation/MachineToolDraw.h"

#include <atomic>
#include <cstdint>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolHolder.h"
#include "tools/Machine.h"

namespace {

std::atomic<const MachineToolGlHooks_t*> gGlHooks{nullptr};

// Axes of no type leave GetMatrix's output as it was: they are sent as the
// identity.
Xform_t AxisMatrix(const CMachineToolAxis& axis) {
  Xform_t m;
  XformSetIdentity(&m);
  axis.GetMatrix(&m);
  return m;
}

Xform_t FrameMatrix(const CvFrame_t& frame) {
  Xform_t m;
  XformFromFrame(frame.axes.m, &frame.origin, &m);
  return m;
}

// The base transform of a group: the part frame's matrix followed by the
// machine transform, or the machine transform alone.
void OpenGroup(CMachineToolRenderer* renderer, const CMachineToolModel& model, const CvFrame_t* partFrame) {
  if (partFrame != nullptr) {
    const Xform_t frame = FrameMatrix(*partFrame);
    renderer->PushMatrix(&frame);
    renderer->MultMatrix(&model.GetMachineTransform());
  } else {
    renderer->PushMatrix(&model.GetMachineTransform());
  }
}

void DrawOne(CMachineToolRenderer* renderer, const CMachineComponentGeometry& geometry) {
  if (!geometry.GetUseParentColor()) {
    double rgba[4];
    geometry.GetColor(&rgba[0], &rgba[1], &rgba[2]);
    rgba[3] = geometry.GetOpacity();
    renderer->SetColorv(rgba);
  }
  renderer->DrawGeometry(geometry.GetPartGeometry(), 0, true);
}

// Closes one of the groups a push of one kind opened; nothing when none of
// them is open.
void CloseGroup(CMachineToolRenderer* renderer, int32_t* open) {
  if (renderer == nullptr || *open == 0) return;
  --*open;
  renderer->PopMatrix();
}

// MultMatrix with every axis matrix of the chain in order; nothing without
// a chain.
void SendChainMatrices(CMachineToolRenderer* renderer, const MachineToolChain* chain) {
  if (chain == nullptr) return;
  for (const auto& axis : *chain) {
    const Xform_t m = AxisMatrix(*axis);
    renderer->MultMatrix(&m);
  }
}

// Opaque geometries first, then the see-through ones, each pass in list
// order; a geometry whose mesh did not load has nothing to draw.
void DrawList(CMachineToolRenderer* renderer, const MachineGeometryList& list) {
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& geometry : list) {
      if (geometry->GetPartGeometry() == nullptr) continue;
      const bool seeThrough = geometry->GetOpacity() < 1.0;
      if (seeThrough == (pass == 1)) DrawOne(renderer, *geometry);
    }
  }
}

}  // namespace

void MachineToolSetGlHooks(const MachineToolGlHooks_t* hooks) { gGlHooks.store(hooks); }
const MachineToolGlHooks_t* MachineToolGetGlHooks() { return gGlHooks.load(); }

// ---- OpenGL forwarding -----------------------------------------------------------------

void CMachineComponentGeometry::DrawGL() const {
  const MachineToolGlHooks_t* hooks = MachineToolGetGlHooks();
  if (hooks != nullptr && hooks->drawGeometry != nullptr) hooks->drawGeometry(this);
}

void CMachineToolAxis::DrawGL() const {
  const MachineToolGlHooks_t* hooks = MachineToolGetGlHooks();
  if (hooks != nullptr && hooks->drawAxis != nullptr) hooks->drawAxis(this);
}

void CMachineToolAxis::ApplyGL() const {
  const MachineToolGlHooks_t* hooks = MachineToolGetGlHooks();
  if (hooks != nullptr && hooks->applyAxis != nullptr) hooks->applyAxis(this);
}

// ---- The renderer --------------------------------------------------------------------

// A hidden axis is passed over with its transform: the axes after it are
// drawn as if it were not there.
void CMachineToolModel::DrawChain(int side) const {
  const MachineToolChain* chain = GetChain(side);
  if (renderer_ == nullptr || chain == nullptr) return;
  for (const auto& axis : *chain) {
    if (!axis->GetDisplay()) continue;
    if (axis->GetColorOverride()) {
      double rgba[4];
      axis->GetColor(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
      renderer_->SetColorv(rgba);
    }
    const Xform_t m = AxisMatrix(*axis);
    renderer_->MultMatrix(&m);
    DrawList(renderer_, axis->GetGeometries());
  }
}

void CMachineTool::SetRenderer(CMachineToolRenderer* renderer) {
  if (renderer != nullptr && model_ != nullptr) model_->SetRenderer(renderer);
}

CMachineToolRenderer* CMachineTool::GetRenderer() const { return model_ != nullptr ? model_->GetRenderer() : nullptr; }

void CMachineTool::Draw(const CvFrame_t* partFrame) const {
  CMachineToolRenderer* renderer = GetRenderer();
  if (renderer == nullptr) return;
  if (housingDisplay_) {
    const double alpha = holderColor_[3] < kMachineToolAlphaZero ? 1.0 : holderColor_[3];
    renderer->SetColor4(holderColor_[0], holderColor_[1], holderColor_[2], alpha);
  }
  for (int side : {1, 0}) {
    OpenGroup(renderer, *model_, partFrame);
    model_->DrawChain(side);
    renderer->PopMatrix();
  }
  if (model_->GetHousingDisplay()) {
    OpenGroup(renderer, *model_, partFrame);
    DrawList(renderer, model_->GetHousing());
    renderer->PopMatrix();
  }
}

// Every axis of the tool chain, those after the tool mount included.
void CMachineTool::PushToolTransform(const CvFrame_t* partFrame) {
  CMachineToolRenderer* renderer = GetRenderer();
  if (renderer == nullptr) return;
  OpenGroup(renderer, *model_, partFrame);
  SendChainMatrices(renderer, model_->FindToolChain());
  ++toolGroups_;
}

void CMachineTool::PopToolTransform() { CloseGroup(GetRenderer(), &toolGroups_); }

// About the point c: the workpiece chain posed in the machine record's
// frame, then the part frame and the machine transform, all conjugated by
// the translation to c.
void CMachineTool::PushWorkpieceTransform(const CvFrame_t* partFrame, const double c[3]) {
  CMachineToolRenderer* renderer = GetRenderer();
  if (renderer == nullptr) return;
  Xform_t identity;
  XformSetIdentity(&identity);
  renderer->PushMatrix(&identity);
  Xform_t t;
  XformTranslation(c != nullptr ? c[0] : 0.0, c != nullptr ? c[1] : 0.0, c != nullptr ? c[2] : 0.0, &t);
  renderer->MultMatrix(&t);
  Xform_t g;
  if (owner_ != nullptr) {
    g = FrameMatrix(owner_->frame);
    renderer->MultMatrix(&g);
  }
  SendChainMatrices(renderer, model_->FindWorkpieceChain());
  if (owner_ != nullptr) {
    // A singular frame has no inverse; it then contributes nothing here.
    Xform_t inverse;
    XformSetIdentity(&inverse);
    XformInverse(&g, &inverse);
    renderer->MultMatrix(&inverse);
  }
  if (partFrame != nullptr) {
    const Xform_t frame = FrameMatrix(*partFrame);
    renderer->MultMatrix(&frame);
  }
  renderer->MultMatrix(&model_->GetMachineTransform());
  Xform_t back;
  XformTranslation(c != nullptr ? -c[0] : 0.0, c != nullptr ? -c[1] : 0.0, c != nullptr ? -c[2] : 0.0, &back);
  renderer->MultMatrix(&back);
  ++workpieceGroups_;
}

void CMachineTool::PopWorkpieceTransform() { CloseGroup(GetRenderer(), &workpieceGroups_); }
