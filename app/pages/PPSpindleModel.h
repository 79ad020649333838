// The settings CPPSpindle holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16), and the page binds its controls to it. The model also owns the
// page's rules: the "Standard" spindle block, the enabling of the trailing
// zeros switch, the scale factor arrows and the spindle sample.
#pragma once

#include <string>

#include "app/pages/PageModelLimits.h"

struct Tab_t;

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

  // The expanded spindle block the page shows ("Ausgabebeispiel").
  std::u16string Sample;

  // Limits the page's validation applies.
  static constexpr int kMaxCodeChars = kPageCodeMaxChars;
  static constexpr double kHighValueMax = 10000000.0;
  static constexpr double kLowValueMax = 1000000.0;
  static constexpr double kScaleFactorMax = 10000000.0;
  static constexpr int kMaxDecimals = 8;
  // The scale factor arrows.
  static constexpr double kScaleFactorStep = 0.0001;
  static constexpr double kScaleFactorFloor = 0.1;

  // The default spindle block: prefix, code, speed and direction variables,
  // postfix.
  std::u16string StandardTemplate() const;
  // "Nachkommanullen anzeigen" means something only with decimals.
  bool TrailingZerosEnabled() const { return NumOfDecimalPlaces != 0; }
  // One step of the scale factor arrows: up (delta below zero) raises by the
  // step, down lowers; the result never goes below the floor.
  void StepScaleFactor(int delta);
  // Expands the template against `tab` into Sample (an empty template gives
  // an empty sample). The caller has refreshed the table from the record.
  const std::u16string& BuildSample(Tab_t* tab);
};
