// The settings CPPMotion holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
// Beside the settings the model knows the page's default templates, the
// steps of its scale-factor arrows and how its two samples are built.
#pragma once

#include <string>

#include "app/pages/PageModelLimits.h"

struct Tab_t;

struct PPMotionModel {
  // The most characters of a code on the page.
  static constexpr int kMaxCodeChars = kPageCodeMaxChars;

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

  // Samples of the two templates as the page shows them.
  std::u16string LinearSample;
  std::u16string RapidSample;

  // "Standard" of the linear template: prefix, "[G_CODE]", the coordinates in
  // the order MOTION_Order selects, postfix, without separators.
  std::u16string DefaultLinearTemplate() const;
  // "Standard" of the rapid template: the Z move, then X and Y, the second
  // line with its own G code only when G codes are not modal.
  static std::u16string DefaultRapidTemplate(int modalGCode);

  // "[G_CODE]" takes the motion code of each template while it is expanded.
  // The table must have been refreshed from the sheet's settings first.
  void BuildSamples(Tab_t* tab);

  // "Nachkommanullen anzeigen" only matters with decimal places.
  bool TrailingZerosEnabled() const { return NumOfDecimalPlaces != 0; }
};

// The coordinate variables in the order MOTION_Order selects: 0 X Y Z, 1 X Z Y,
// 2 Y X Z, 3 Y Z X, 4 Z X Y, 5 Z Y X; no coordinates for any other value.
std::u16string MotionCoordinateOrder(int order);

// One arrow step of a motion scale factor: up adds 0.0001, down takes it
// away; the factor never goes below 0.1.
double MotionStepScaleFactor(double value, bool up);

// Sets the value text of a variable the table has; a name it lacks changes
// nothing. Shared by the pages whose samples pin a variable.
void PageSetVariableText(Tab_t* tab, const char16_t* name, const std::u16string& text);
