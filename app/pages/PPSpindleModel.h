// The settings CPPSpindle holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPSpindleModel {
  std::u16string BlockPrefix;  // SPINDLE_BlockPrefix
  std::u16string Code;  // SPINDLE_Code
  std::u16string BlockPostfix;  // SPINDLE_BlockPostfix
  std::u16string ClockwiseRotationCode;  // SPINDLE_ClockwiseRotationCode
  std::u16string CClockwiseRotationCode;  // SPINDLE_CClockwiseRotationCode
  std::u16string OffCode;  // SPINDLE_OffCode
  std::u16string ConstantRotationSpeed;  // SPINDLE_ConstantRotationSpeed
  std::u16string ConstantSurfaceSpeed;  // SPINDLE_ConstantSurfaceSpeed
  std::u16string Block;  // SPINDLE_Block
  double HighValue = 0.0;  // SPINDLE_HighValue
  double LowValue = 0.0;  // SPINDLE_LowValue
  double ScaleFactor = 0.0;  // SPINDLE_ScaleFactor
  int NumOfDecimalPlaces = 0;  // SPINDLE_NumOfDecimalPlaces
  int ShowSpindleTrailingZeros = 0;  // SPINDLE_ShowSpindleTrailingZeros
};
