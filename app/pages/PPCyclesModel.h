// The settings CPPCycles holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
// The page shows one of the 41 cycles at a time; the model keeps all of them,
// so switching cycles (or pages) loses nothing.
#pragma once

#include <array>
#include <string>

#include "app/pages/PageModelLimits.h"
#include "cls/ClsCycles.h"

struct PPCyclesModel {
  std::u16string OptCycleCoordBlk;  // CYCLES_OptCycleCoordBlk
  int Optimize = 0;  // CYCLES_Optimize
  int NumOfDecimalPlacesForDwell = 0;  // CYCLES_NumOfDecimalPlacesForDwell
  int NumOfDecimalPlacesForThreadFirstDepth = 0;  // CYCLES_NumOfDecimalPlacesForThreadFirstDepth
  double ScaleFactor = 0.0;  // CYCLES_ScaleFactor
  float ScaleFactorThreadFirstDepth = 10000.0f;  // CYCLES_ScaleFactorThreadFirstDepth

  // The 41 cycles in the order of the page tree: the code and the block of
  // each (blocks with CR LF line ends), the names the tree shows, and the
  // cycle the page shows.
  static constexpr int kCycleCount = kClsCycleCount;
  std::array<std::u16string, kCycleCount> Code;
  std::array<std::u16string, kCycleCount> Block;
  std::array<std::u16string, kCycleCount> CycleNames;
  int CurrentCycle = 0;
  // The code of the shown cycle as its edit holds it ("Zyklus G-Kode:").
  std::u16string CurrentCode;

  static constexpr int kMaxCodeChars = kPageCodeMaxChars;
  static constexpr int kMaxDecimals = 8;
  // The three turning thread cycles, the only ones with a first depth.
  static constexpr int kFirstThreadCycle = 34;
  static constexpr int kLastThreadCycle = 36;
  // The arrows of the two scale factors.
  static constexpr double kScaleFactorStep = 0.1;
  static constexpr double kScaleFactorFloor = 0.1;
  static constexpr float kFirstDepthStep = 0.1f;
  static constexpr float kFirstDepthFloor = 0.1f;

  // Makes the cycle named `name` current (exact comparison; with two equal
  // names the later one wins). An empty name or one that names no cycle
  // leaves the current cycle. Returns the current index. Two names of the
  // string table read alike, so the page tree selects by index instead.
  int SelectCycle(const std::u16string& name);
  // Makes cycle `index` current; an index outside 0 to 40 changes nothing.
  // Returns the current index.
  int SelectCycleIndex(int index);

  // Showing the current cycle: its code becomes the edited code.
  void LoadCurrent() { CurrentCode = Code[CurrentCycle]; }
  // Keeping an edit of the current cycle: its block text and the edited code.
  void StoreCurrent(const std::u16string& blockText);

  // The first-depth fields mean something only for the turning thread cycles.
  bool FirstDepthEnabled() const { return CurrentCycle >= kFirstThreadCycle && CurrentCycle <= kLastThreadCycle; }
  // Switching optimized output off drops the coordinate block.
  void SetOptimize(int on);
  // One step of the arrows: up (delta below zero) raises by the step, down
  // lowers; a result at or below the floor becomes the floor.
  void StepScaleFactor(int delta);
  void StepFirstDepth(int delta);
};
