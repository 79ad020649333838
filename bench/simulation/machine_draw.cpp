// Drawing a six-axis machine with 40 component geometries (a head with X,
// Y, Z and B on the tool side, a table with A and C; see-through guards and
// one highlighted axis among them) through a recording renderer, at a new
// pose each time (CMachineTool::Draw). Beside it, in the same run, a plain
// loop making the same renderer calls with the same values from flat
// arrays: the axis matrices built with XformTranslation and XformRotation,
// the geometries already sorted opaque first. Counters: draws per second of
// both by this thread's CPU time and the model's time over the plain loop's
// ("ratio"). Two shapes: every geometry loaded, and a quarter of them
// missing their mesh files (passed over by both).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "simulation/MachineToolHolder.h"
#include "tests/support/machine_meshes.h"
#include "tests/support/machine_plain_pose.h"
#include "tests/support/machine_tool_models.h"
#include "tests/support/recording_machine_renderer.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kGeometries = 40;

struct Machine {
  machine_model::MeshFolder meshes;
  CMachineTool holder;
};

std::unique_ptr<Machine> SixAxisMachine(bool someMissing) {
  auto m = std::make_unique<Machine>();
  const std::string tool = "XYZB+", table = "AC*";
  for (int side = 0; side <= 1; ++side) {
    for (char c : side == 0 ? tool : table) {
      std::shared_ptr<CMachineToolAxis> axis;
      switch (c) {
        case 'X': axis = machine_model::LinearAxis('X', 1, 0, 0); break;
        case 'Y': axis = machine_model::LinearAxis('Y', 0, 1, 0); break;
        case 'Z': axis = machine_model::LinearAxis('Z', 0, 0, 1); break;
        case '+': axis = machine_model::Mount(true, machine_model::Translation(0, 0, 250)); break;
        case '*': axis = machine_model::Mount(false, machine_model::Translation(0, 0, 0)); break;
        default: axis = machine_model::RotaryAxis(c, c == 'A', c == 'B', c == 'C', machine_model::PivotOf(c)); break;
      }
      m->holder.AddAxis(axis, side);
    }
  }
  m->meshes.Geometry("box", machine_model::BoxFacets(0, 0, 0, 10, 20, 30));
  // 40 geometries: four on the housing, six on each moving axis.
  for (int i = 0; i < kGeometries; ++i) {
    const double opacity = i % 5 == 2 ? 0.5 : 1.0;
    auto g = someMissing && i % 4 == 1 ? m->meshes.Missing("none" + std::to_string(i), opacity)
                                       : m->meshes.Geometry("box", {}, opacity, 0.01 * i, 0.5, 1 - 0.01 * i);
    if (i < 4) {
      m->holder.AddHousingGeometry(g);
    } else {
      m->holder.GetAxis("XYZBAC"[(i - 4) / 6])->AddGeometry(g);
    }
  }
  m->holder.HighlightAxis('B');
  return m;
}

std::vector<const CMachineComponentGeometry*> Sorted(const MachineGeometryList& list) {
  std::vector<const CMachineComponentGeometry*> out;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& g : list) {
      if (g->GetPartGeometry() != nullptr && (g->GetOpacity() < 1.0) == (pass == 1)) out.push_back(g.get());
    }
  }
  return out;
}

// What the plain loop needs of one axis and of its geometries.
struct PlainDrawAxis {
  machine_model::PlainAxis pose;
  bool shown;
  bool override;
  double colour[4];
  std::vector<const CMachineComponentGeometry*> sorted;  // opaque first, loaded only
};

std::vector<PlainDrawAxis> PlainChain(const MachineToolChain& chain) {
  std::vector<PlainDrawAxis> out;
  for (const auto& axis : chain) {
    PlainDrawAxis p{};
    p.pose = machine_model::PlainAxisOf(*axis);
    p.shown = axis->GetDisplay();
    p.override = axis->GetColorOverride();
    axis->GetColor(&p.colour[0], &p.colour[1], &p.colour[2], &p.colour[3]);
    p.sorted = Sorted(axis->GetGeometries());
    out.push_back(p);
  }
  return out;
}

void PlainGeometries(CMachineToolRenderer* r, const std::vector<const CMachineComponentGeometry*>& sorted) {
  for (const CMachineComponentGeometry* g : sorted) {
    if (!g->GetUseParentColor()) {
      double rgba[4];
      g->GetColor(&rgba[0], &rgba[1], &rgba[2]);
      rgba[3] = g->GetOpacity();
      r->SetColorv(rgba);
    }
    r->DrawGeometry(g->GetPartGeometry(), 0, true);
  }
}

void PlainChainDraw(CMachineToolRenderer* r, const Xform_t& base, const std::vector<PlainDrawAxis>& chain,
                    const double* values) {
  r->PushMatrix(&base);
  Xform_t m;
  for (size_t i = 0; i < chain.size(); ++i) {
    const PlainDrawAxis& p = chain[i];
    if (!p.shown) continue;
    if (p.override) r->SetColorv(p.colour);
    if (!machine_model::PlainAxisMatrix(p.pose, values[i], &m)) XformSetIdentity(&m);
    r->MultMatrix(&m);
    PlainGeometries(r, p.sorted);
  }
  r->PopMatrix();
}

// A sum over the calls, the same for both sides when they send the same.
double Checksum(const testsupport::RecordingMachineRenderer& r) {
  double sum = 0;
  for (const testsupport::RendererCall& c : r.calls) {
    sum += c.kind + c.colour[0] + c.colour[3] + c.matrix.m[12] + c.matrix.m[1] + c.matrix.m[14];
    sum += static_cast<double>(reinterpret_cast<uintptr_t>(c.geometry) % 977);
  }
  return sum;
}

void BM_DrawSixAxisMachine(benchmark::State& state) {
  const std::unique_ptr<Machine> m = SixAxisMachine(state.range(0) != 0);
  CMachineTool& holder = m->holder;
  testsupport::RecordingMachineRenderer renderer;
  renderer.calls.reserve(256);
  holder.SetRenderer(&renderer);
  const CMachineToolModel& model = *holder.GetModel();
  const std::vector<PlainDrawAxis> plain[2] = {PlainChain(*model.GetChain(0)), PlainChain(*model.GetChain(1))};
  const std::vector<const CMachineComponentGeometry*> housing = Sorted(model.GetHousing());

  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> length(-400, 400), angle(-360, 360);
  std::vector<double> values[2];
  for (int side = 0; side <= 1; ++side) {
    for (int d = 0; d < kDraws; ++d) {
      for (const auto& axis : *model.GetChain(side)) {
        values[side].push_back(axis->GetType() == MACHINETOOL_AXIS_LINEAR   ? length(rng)
                               : axis->GetType() == MACHINETOOL_AXIS_ROTARY ? angle(rng)
                                                                            : 0.0);
      }
    }
  }
  const size_t n[2] = {model.GetChain(0)->size(), model.GetChain(1)->size()};
  double modelSeconds = 0, plainSeconds = 0, checksum = 0;
  int64_t calls = 0;
  for (auto _ : state) {
    double start = testsupport::ThreadCpuSeconds();
    for (int d = 0; d < kDraws; ++d) {
      for (int side = 0; side <= 1; ++side) {
        for (size_t i = 0; i < n[side]; ++i) (*model.GetChain(side))[i]->SetCurrentValue(values[side][d * n[side] + i]);
      }
      renderer.calls.clear();
      holder.Draw(nullptr);
      checksum += Checksum(renderer);
      calls += static_cast<int64_t>(renderer.calls.size());
    }
    modelSeconds += testsupport::ThreadCpuSeconds() - start;

    start = testsupport::ThreadCpuSeconds();
    double r = 0, g = 0, b = 0, alpha = 0;
    holder.GetHolderColor(&r, &g, &b, &alpha);
    for (int d = 0; d < kDraws; ++d) {
      renderer.calls.clear();
      renderer.SetColor4(r, g, b, alpha);
      for (int side : {1, 0}) {
        PlainChainDraw(&renderer, model.GetMachineTransform(), plain[side], &values[side][d * n[side]]);
      }
      renderer.PushMatrix(&model.GetMachineTransform());
      PlainGeometries(&renderer, housing);
      renderer.PopMatrix();
      checksum -= Checksum(renderer);
    }
    plainSeconds += testsupport::ThreadCpuSeconds() - start;
  }
  if (!(std::fabs(checksum) <= 1e-6 * static_cast<double>(calls + 1))) {
    state.SkipWithError("the model and the plain loop sent different calls");
  }
  const double draws = static_cast<double>(kDraws) * static_cast<double>(state.iterations());
  state.counters["calls_per_draw"] = static_cast<double>(calls) / draws;
  state.counters["model_draws_per_s"] = modelSeconds > 0 ? draws / modelSeconds : 0;
  state.counters["plain_draws_per_s"] = plainSeconds > 0 ? draws / plainSeconds : 0;
  state.counters["ratio"] = plainSeconds > 0 ? modelSeconds / plainSeconds : 0;
}

BENCHMARK(BM_DrawSixAxisMachine)->Arg(0)->Arg(1)->ArgName("missing")->Unit(benchmark::kMillisecond);

}  // namespace
