// The settings CPPCycles holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <array>
#include <string>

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
  static constexpr int kCycleCount = 41;
  std::array<std::u16string, kCycleCount> Code;
  std::array<std::u16string, kCycleCount> Block;
  std::array<std::u16string, kCycleCount> CycleNames;
  int CurrentCycle = 0;

  // Makes the cycle named `name` current (exact comparison; with two equal
  // names the later one wins). An empty name or one that names no cycle
  // leaves the current cycle. Returns the current index.
  int SelectCycle(const std::u16string& name) {
    if (name.empty()) return CurrentCycle;
    for (int i = 0; i < kCycleCount; ++i)
      if (CycleNames[i] == name) CurrentCycle = i;
    return CurrentCycle;
  }
};
