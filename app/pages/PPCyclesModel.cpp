// The rules of the Cycles page.
#include "app/pages/PPCyclesModel.h"

// Selecting a cycle only moves CurrentCycle; CurrentCode keeps the previous cycle's code until
// LoadCurrent runs, so a StoreCurrent in between would write that code into the newly chosen
// cycle.
int PPCyclesModel::SelectCycle(const std::u16string& name) {
  if (name.empty()) return CurrentCycle;
  for (int i = 0; i < kCycleCount; ++i)
    if (CycleNames[i] == name) CurrentCycle = i;
  return CurrentCycle;
}

int PPCyclesModel::SelectCycleIndex(int index) {
  if (index >= 0 && index < kCycleCount) CurrentCycle = index;
  return CurrentCycle;
}

void PPCyclesModel::StoreCurrent(const std::u16string& blockText) {
  Block[CurrentCycle] = blockText;
  Code[CurrentCycle] = CurrentCode;
}

void PPCyclesModel::SetOptimize(int on) {
  Optimize = on ? 1 : 0;
  // The dropped text is not kept anywhere in the model, so switching on again starts from an empty
  // block.
  if (!Optimize) OptCycleCoordBlk.clear();
}

void PPCyclesModel::StepScaleFactor(int delta) {
  ScaleFactor += delta < 0 ? kScaleFactorStep : -kScaleFactorStep;
  // A negative factor jumps to the floor on either arrow: -5 stepped up gives -4.9, which becomes
  // 0.1.
  if (ScaleFactor <= kScaleFactorFloor) ScaleFactor = kScaleFactorFloor;
}

void PPCyclesModel::StepFirstDepth(int delta) {
  // Only the sign of delta counts, and 0 lowers like a positive one.
  ScaleFactorThreadFirstDepth += delta < 0 ? kFirstDepthStep : -kFirstDepthStep;
  if (ScaleFactorThreadFirstDepth <= kFirstDepthFloor) ScaleFactorThreadFirstDepth = kFirstDepthFloor;
}
