// The settings CPPMotion holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPMotionModel {
  std::u16string BlockPrefix;  // MOTION_BlockPrefix
  std::u16string LinearMotionCode;  // MOTION_LinearMotionCode
  std::u16string RapidMotionCode;  // MOTION_RapidMotionCode
  std::u16string BlockPostfix;  // MOTION_BlockPostfix
  std::u16string LinearBlock;  // MOTION_LinearBlock
  int Order = 0;  // MOTION_Order
  int NumOfDecimalPlaces = 0;  // MOTION_NumOfDecimalPlaces
  int ShowMotionTrailingZeros = 0;  // MOTION_ShowMotionTrailingZeros
  int OutputCutMacroBeforePlunge = 0;  // MOTION_OutputCutMacroBeforePlunge
  double ScaleFactorX = 0.0;  // MOTION_ScaleFactorX
  double ScaleFactorY = 0.0;  // MOTION_ScaleFactorY
  double ScaleFactorZ = 0.0;  // MOTION_ScaleFactorZ
  std::u16string RapidBlock;  // MOTION_RapidBlock
};
