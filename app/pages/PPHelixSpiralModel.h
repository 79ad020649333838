// The settings CPPHelixSpiral holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPHelixSpiralModel {
  std::u16string ClockwiseArcCodeHelix;  // HELIXSPIRAL_ClockwiseArcCodeHelix
  std::u16string CClockwiseArcCodeHelix;  // HELIXSPIRAL_CClockwiseArcCodeHelix
  std::u16string ClockwiseArcCodeSpiral;  // HELIXSPIRAL_ClockwiseArcCodeSpiral
  std::u16string CClockwiseArcCodeSpiral;  // HELIXSPIRAL_CClockwiseArcCodeSpiral
  std::u16string BlockXYHelix;  // HELIXSPIRAL_BlockXYHelix
  std::u16string BlockZXHelix;  // HELIXSPIRAL_BlockZXHelix
  std::u16string BlockYZHelix;  // HELIXSPIRAL_BlockYZHelix
  std::u16string BlockXYSpiral;  // HELIXSPIRAL_BlockXYSpiral
  std::u16string BlockZXSpiral;  // HELIXSPIRAL_BlockZXSpiral
  std::u16string BlockYZSpiral;  // HELIXSPIRAL_BlockYZSpiral
};
