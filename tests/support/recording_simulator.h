// A simulator for the ModuleWorks back end's tests that logs every call
// with its arguments and answers from settings the test chooses: the
// tolerance, whether it holds a stock (and its box), what SetTarget and
// CutMove answer, and whether every operation throws the kit's exception.
//
// Each call is logged as its operation's name and its arguments as numbers
// (a mesh as its face count, or -1 for an empty reference; a tool as its
// kind, diameter, flute and cutting lengths, corner radius, taper angle,
// holder and arbor sizes, or -1 for none; a move record as its seven
// floats), a file name as text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "simulation/SimulatorInterface.h"

namespace recsim {

struct Call {
  std::string name;
  std::vector<double> args;
  std::string text;
};

class RecordedStock : public CSimulatorStock {
 public:
  explicit RecordedStock(const float box[6], int* alive) : alive_(alive) {
    for (int k = 0; k < 6; ++k) box_[k] = box[k];
    if (alive_ != nullptr) ++*alive_;
  }
  ~RecordedStock() override {
    if (alive_ != nullptr) --*alive_;
  }
  RecordedStock(const RecordedStock&) = delete;
  RecordedStock& operator=(const RecordedStock&) = delete;
  void GetBox(float box[6]) const override {
    for (int k = 0; k < 6; ++k) box[k] = box_[k];
  }

 private:
  float box_[6];
  int* alive_;
};

class CRecordingSimulator : public CSimulatorInterface {
 public:
  // Settings.
  float tolerance = 0.9f;
  int32_t targetAnswer = 0;
  bool cutAnswer = true;
  bool throwEverywhere = false;
  // The stocks alive (made by SetStock, not yet deleted).
  int stocksAlive = 0;
  std::vector<Call> calls;

  CRecordingSimulator() = default;
  CRecordingSimulator(const CRecordingSimulator&) = delete;
  CRecordingSimulator& operator=(const CRecordingSimulator&) = delete;

  // The names of the calls in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.name);
    return out;
  }
  // The last call of that name, or null.
  const Call* Last(const std::string& name) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }
  const mwRef<CSimulatorStock>& HeldStock() const { return stock_; }
  const mwRef<cadcam::mwTool>& HeldTool() const { return tool_; }
  const mwRef<cadcam::mwTMesh<float>>& HeldTarget() const { return target_; }

  void SetMode(int32_t code) override { Log("SetMode", {double(code)}); }
  void SetTolerance(float t) override {
    Log("SetTolerance", {t});
    tolerance = t;
  }
  float GetTolerance() override {
    Log("GetTolerance", {});
    return tolerance;
  }
  void SetStock(const mwRef<cadcam::mwTMesh<float>>& mesh, double offset, const cadcam::mwTPoint3d<float>& a,
                const cadcam::mwTPoint3d<float>& b) override {
    Log("SetStock", {MeshArg(mesh), offset, a.x, a.y, a.z, b.x, b.y, b.z});
    if (mesh.IsNull()) {
      stock_.Release();
      return;
    }
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const auto& p : mesh->GetPoints()) {
      const float v[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) box[k] = std::min(box[k], v[k]), box[k + 3] = std::max(box[k + 3], v[k]);
    }
    stock_ = mwRef<CSimulatorStock>::Own(new RecordedStock(box, &stocksAlive));
  }
  void GetStock(mwRef<CSimulatorStock>* out, const misc::mwString* file, double offset, bool flag) override {
    Log("GetStock", {offset, flag ? 1.0 : 0.0}, file != nullptr ? Utf8(*file) : std::string("-"));
    *out = stock_;
  }
  void SetTool(const mwRef<cadcam::mwTool>& tool, bool flag) override {
    std::vector<double> a;
    if (tool.IsNull()) {
      a = {-1};
    } else {
      const cadcam::mwTool& t = *tool.Get();
      a = {double(t.GetKind()),           t.GetDiameter(),         t.GetFluteLength(),
           t.GetCuttingLength(),          t.GetCornerRadius(),     t.GetTaperAngle(),
           t.GetHolder().GetDiameter(),   t.GetHolder().GetLength(), t.GetArbor().GetDiameter(),
           t.GetArbor().GetLength(),      double(t.GetUnits())};
    }
    a.push_back(flag ? 1 : 0);
    Log("SetTool", a);
    tool_ = tool;
  }
  void SetResultColours(const SimRgb colours[4], float alpha) override {
    std::vector<double> a;
    for (int k = 0; k < 4; ++k) a.insert(a.end(), {colours[k].r, colours[k].g, colours[k].b});
    a.push_back(alpha);
    Log("SetResultColours", a);
  }
  void SetToolColour(float r, float g, float b, float alpha) override { Log("SetToolColour", {r, g, b, alpha}); }
  void Refresh(int32_t what) override { Log("Refresh", {double(what)}); }
  int32_t SetTarget(const mwRef<cadcam::mwTMesh<float>>& mesh, bool flag) override {
    Log("SetTarget", {MeshArg(mesh), flag ? 1.0 : 0.0});
    if (targetAnswer == 0) target_ = mesh;
    return targetAnswer;
  }
  void Forward65(int32_t a, int32_t b, int32_t c) override { Log("Forward65", {double(a), double(b), double(c)}); }
  void ShowComparison(int32_t on) override { Log("ShowComparison", {double(on)}); }
  bool CutMove(const CSimulatorMove& s, const CSimulatorMove& e) override {
    Log("CutMove", {s.x, s.y, s.z, s.qw, s.qx, s.qy, s.qz, e.x, e.y, e.z, e.qw, e.qx, e.qy, e.qz});
    return cutAnswer;
  }
  void SetMoveSwitches(bool transfer, int32_t a, int32_t b, int32_t c) override {
    Log("SetMoveSwitches", {transfer ? 1.0 : 0.0, double(a), double(b), double(c)});
  }
  void SetToolChangeSwitches(int32_t a, int32_t b, int32_t c, int32_t d) override {
    Log("SetToolChangeSwitches", {double(a), double(b), double(c), double(d)});
  }
  void SetTransfer(bool transfer) override { Log("SetTransfer", {transfer ? 1.0 : 0.0}); }
  void Initialise() override { Log("Initialise", {}); }
  void Forward189(int32_t a, int32_t b, int32_t c) override { Log("Forward189", {double(a), double(b), double(c)}); }
  void SetComparison(int32_t on, int32_t a, int32_t b) override {
    Log("SetComparison", {double(on), double(a), double(b)});
  }
  void SetStockColour(float r, float g, float b, float opacity) override {
    Log("SetStockColour", {r, g, b, opacity});
  }
  CSimulatorQuery* Query(int32_t kind, int32_t a, int32_t b) override {
    Log("Query", {double(kind), double(a), double(b)});
    return &query_;
  }
  void LoadState(const misc::mwString& file, int32_t flags) override {
    Log("LoadState", {double(flags)}, Utf8(file));
  }
  void SaveState(const misc::mwString& file, int32_t flags) override {
    Log("SaveState", {double(flags)}, Utf8(file));
  }

  // The query object: Value answers a + b + c + d, Result the address of
  // its own last value.
  class RecordedQuery : public CSimulatorQuery {
   public:
    int32_t Value(int32_t a, int32_t b, int32_t c, int32_t d) override { return last = a + b + c + d; }
    const void* Result() override { return &last; }
    int32_t last = 0;
  };

 private:
  static double MeshArg(const mwRef<cadcam::mwTMesh<float>>& mesh) {
    return mesh.IsNull() ? -1.0 : static_cast<double>(mesh->GetFaceCount());
  }
  static std::string Utf8(const misc::mwString& s) { return UStrToSystemPath(s.c_str()); }
  void Log(const char* name, std::vector<double> args, std::string text = std::string()) {
    calls.push_back(Call{name, std::move(args), std::move(text)});
    if (throwEverywhere) throw misc::mwException(99, std::string("refused: ") + name);
  }

  mwRef<CSimulatorStock> stock_;
  mwRef<cadcam::mwTool> tool_;
  mwRef<cadcam::mwTMesh<float>> target_;
  RecordedQuery query_;
};

}  // namespace recsim
