// The settings CPP4AxisMotion holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PP4AxisMotionModel {
  std::u16string ClockwiseRotation;  // GENERALMOTION_ClockwiseRotation
  std::u16string CClockwiseRotation;  // GENERALMOTION_CClockwiseRotation
  std::u16string Aaxis;  // GENERALMOTION_Aaxis
  std::u16string Baxis;  // GENERALMOTION_Baxis
  std::u16string Caxis;  // GENERALMOTION_Caxis
  double ScaleFactor = 0.0;  // GENERALMOTION_ScaleFactor
  int NumOfDecimalPlaces = 0;  // GENERALMOTION_NumOfDecimalPlaces
  int ShowTrailingZeros = 0;  // GENERALMOTION_ShowTrailingZeros
  int IgnoreRotationDirMacro = 0;  // GENERALMOTION_IgnoreRotationDirMacro
  std::u16string LinearBlock;  // GENERALMOTION_LinearBlock
  std::u16string RapidBlock;  // GENERALMOTION_RapidBlock
};
