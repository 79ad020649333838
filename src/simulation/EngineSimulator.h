// A simulator for the ModuleWorks back end over our cutting-simulation
// engine (src/cutsim/): the stock and the target from the kit's float
// meshes, the kit's cutters as bodies of revolution (the cutting part only:
// holder and arbor take no part in cutting), each move as one cut from the
// two (position, orientation) records: a fixed axis a linear cut, a changing
// axis a sampled cut. The stock's voxel size follows the engine's rule: the
// longer XY side of the stock over the cell count given at construction.
//
// The tolerance is the facet tolerance of the stock written by GetStock
// (binary STL); state files are the engine's environment blocks, written
// beside their target and renamed over it, and read back only whole: a
// file that is short, altered or not an environment block is refused and
// the stock stays as it was.
//
// Failures are thrown as the kit throws them (misc::mwException): a mesh or
// tool the engine refuses, a tolerance that is not a positive number, a state
// file or STL that cannot be read or written, and "Accessing MW_NULL
// pointer" for a stock file or state asked of a simulator without a stock.
// A move without a stock or a tool cuts nothing and succeeds; a move the
// engine refuses answers false.
#pragma once

#include <cstdint>

#include "simulation/SimulatorInterface.h"

struct CsStock_t;
struct CsTool_t;

// The stock the engine simulator holds and hands out.
class CEngineStock : public CSimulatorStock {
 public:
  explicit CEngineStock(CsStock_t* stock) : stock_(stock) {}
  ~CEngineStock() override;
  CEngineStock(const CEngineStock&) = delete;
  CEngineStock& operator=(const CEngineStock&) = delete;
  void GetBox(float box[6]) const override;
  CsStock_t* Engine() const { return stock_; }

 private:
  CsStock_t* stock_;  // owned
};

class CEngineSimulator : public CSimulatorInterface {
 public:
  static constexpr float kDefaultTolerance = 0.01f;
  // cells: the stock's cells along its longer XY side.
  explicit CEngineSimulator(int32_t cells);
  ~CEngineSimulator() override;
  CEngineSimulator(const CEngineSimulator&) = delete;
  CEngineSimulator& operator=(const CEngineSimulator&) = delete;

  void SetMode(int32_t code) override;
  void SetTolerance(float tolerance) override;
  float GetTolerance() override;
  void SetStock(const mwRef<cadcam::mwTMesh<float>>& mesh, double offset, const cadcam::mwTPoint3d<float>& a,
                const cadcam::mwTPoint3d<float>& b) override;
  void GetStock(mwRef<CSimulatorStock>* out, const misc::mwString* file, double offset, bool flag) override;
  void SetTool(const mwRef<cadcam::mwTool>& tool, bool flag) override;
  void SetResultColours(const SimRgb colours[4], float alpha) override;
  void SetToolColour(float r, float g, float b, float alpha) override;
  void Refresh(int32_t what) override;
  int32_t SetTarget(const mwRef<cadcam::mwTMesh<float>>& mesh, bool flag) override;
  void Forward65(int32_t a, int32_t b, int32_t c) override;
  void ShowComparison(int32_t on) override;
  bool CutMove(const CSimulatorMove& start, const CSimulatorMove& end) override;
  void SetMoveSwitches(bool transfer, int32_t a, int32_t b, int32_t c) override;
  void SetToolChangeSwitches(int32_t a, int32_t b, int32_t c, int32_t d) override;
  void SetTransfer(bool transfer) override;
  void Initialise() override;
  void Forward189(int32_t a, int32_t b, int32_t c) override;
  void SetComparison(int32_t on, int32_t a, int32_t b) override;
  void SetStockColour(float r, float g, float b, float opacity) override;
  CSimulatorQuery* Query(int32_t kind, int32_t a, int32_t b) override;
  void LoadState(const misc::mwString& file, int32_t flags) override;
  void SaveState(const misc::mwString& file, int32_t flags) override;

  // The engine's stock (borrowed), null without one; the cutter, null
  // without one; the target mesh, null without one.
  CsStock_t* EngineStock() const;
  const CsTool_t* EngineTool() const { return tool_; }
  const cadcam::mwTMesh<float>* Target() const { return target_.Get(); }
  int32_t ModeCode() const { return mode_; }

 private:
  int32_t cells_;
  int32_t mode_ = 1;
  float tolerance_ = kDefaultTolerance;
  mwRef<CSimulatorStock> stock_;  // a CEngineStock
  mwRef<cadcam::mwTMesh<float>> target_;
  CsTool_t* tool_ = nullptr;  // owned
};
