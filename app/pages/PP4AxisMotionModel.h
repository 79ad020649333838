// The settings CPP4AxisMotion holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
// Beside the settings the model knows the page's default templates, the step
// of its scale-factor arrows and how its two samples are built.
#pragma once

#include <string>

struct Tab_t;

struct PP4AxisMotionModel {
  std::u16string ClockwiseRotation;  // GENERALMOTION_ClockwiseRotation
  std::u16string CClockwiseRotation;  // GENERALMOTION_CClockwiseRotation
  std::u16string Aaxis;  // GENERALMOTION_Aaxis
  std::u16string Baxis;  // GENERALMOTION_Baxis
  std::u16string Caxis;  // GENERALMOTION_Caxis
  double ScaleFactor = 0.0;  // GENERALMOTION_ScaleFactor
  int NumOfDecimalPlaces = 0;  // GENERALMOTION_NumOfDecimalPlaces
  int ShowTrailingZeros = 0;  // GENERALMOTION_ShowTrailingZeros
  int IgnoreRotationDirMacro = 1;  // GENERALMOTION_IgnoreRotationDirMacro
  std::u16string LinearBlock;  // GENERALMOTION_LinearBlock
  std::u16string RapidBlock;  // GENERALMOTION_RapidBlock

  std::u16string LinearSample;
  std::u16string RapidSample;

  // "Standard": the motion word, the linear axes, the rotary axis with its
  // direction and angle, then the feed code and the rotary feed value.
  static std::u16string DefaultLinearTemplate();
  static std::u16string DefaultRapidTemplate();

  // Both templates expanded line by line, no variable pinned. The table must
  // have been refreshed from the sheet's settings first.
  void BuildSamples(Tab_t* tab);

  bool TrailingZerosEnabled() const { return NumOfDecimalPlaces != 0; }
};

// One arrow step of the angle scale factor: up adds 1, down takes 1 away; the
// factor never goes below 1.
double AxisMotionStepScaleFactor(double value, bool up);
