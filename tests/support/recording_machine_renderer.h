// A CMachineToolRenderer that records every call with its colour, matrix
// and geometry, for the machine drawing tests and benchmarks, and the
// composition a renderer makes of the groups it receives: Composed gives
// the product of the matrices of each group as they were sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/xform.h"
#include "simulation/MachineToolDraw.h"

namespace testsupport {

struct RendererCall {
  // 'c' SetColor4, 'v' SetColorv, 'g' DrawGeometry, 'P' PushMatrix,
  // 'p' PopMatrix, 'M' MultMatrix.
  char kind = 0;
  double colour[4] = {0, 0, 0, 0};
  Xform_t matrix{};
  const Geom_t* geometry = nullptr;
  int32_t mode = -1;
  bool flag = false;

  void SetColour(const double rgba[4]) {
    for (int i = 0; i < 4; ++i) colour[i] = rgba[i];
  }
};

class RecordingMachineRenderer : public CMachineToolRenderer {
 public:
  void SetColor4(double red, double green, double blue, double alpha) override {
    const double rgba[4] = {red, green, blue, alpha};
    Add('c').SetColour(rgba);
  }
  void SetColorv(const double rgba[4]) override { Add('v').SetColour(rgba); }
  void DrawGeometry(const Geom_t* geometry, int32_t mode, bool flag) override {
    RendererCall& c = Add('g');
    c.geometry = geometry;
    c.mode = mode;
    c.flag = flag;
  }
  void PushMatrix(const Xform_t* matrix) override { Add('P').matrix = *matrix; }
  void PopMatrix() override { Add('p'); }
  void MultMatrix(const Xform_t* matrix) override { Add('M').matrix = *matrix; }

  // The kinds of the calls in order, one letter each.
  std::string Kinds() const {
    std::string out;
    for (const RendererCall& c : calls) out += c.kind;
    return out;
  }

  std::vector<RendererCall> calls;

 private:
  RendererCall& Add(char kind) {
    calls.emplace_back();
    calls.back().kind = kind;
    return calls.back();
  }
};

// Column-major product a * b, worked out here (b applies first).
inline Xform_t Product(const Xform_t& a, const Xform_t& b) {
  Xform_t out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * k + r] * b.m[4 * c + k];
      out.m[4 * c + r] = sum;
    }
  }
  return out;
}

// The transform of the innermost group still open after the calls from
// `from` on, as a renderer keeping a stack of groups composes it:
// PushMatrix starts a group with its matrix, MultMatrix composes on the
// right, PopMatrix ends the group. The identity when none is open.
inline Xform_t Composed(const std::vector<RendererCall>& calls, size_t from = 0) {
  std::vector<Xform_t> stack;
  for (size_t i = from; i < calls.size(); ++i) {
    const RendererCall& c = calls[i];
    if (c.kind == 'P') stack.push_back(c.matrix);
    if (c.kind == 'M' && !stack.empty()) stack.back() = Product(stack.back(), c.matrix);
    if (c.kind == 'p' && !stack.empty()) stack.pop_back();
  }
  if (stack.empty()) {
    Xform_t identity{};
    identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1;
    return identity;
  }
  return stack.back();
}

}  // namespace testsupport
