// The settings CPPFeedRate holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
// Beside the settings the model knows the page's enabling rules, its default
// template, the step of its scale-factor arrows, its sample, and the unit
// conversion of the feed limits that the General page asks for.
#pragma once

#include <string>

#include "app/pages/PageModelLimits.h"

struct Tab_t;

struct PPFeedRateModel {
  // The most characters of a code on the page.
  static constexpr int kMaxCodeChars = kPageCodeMaxChars;

  std::u16string BlockPrefix;  // FEEDRATE_BlockPrefix
  std::u16string Code;  // FEEDRATE_Code
  std::u16string BlockPostfix;  // FEEDRATE_BlockPostfix
  std::u16string UnitsPerRevolution;  // FEEDRATE_UnitsPerRevolution
  std::u16string UnitsPerMinute;  // FEEDRATE_UnitsPerMinute
  std::u16string InverseTimeFeedRateOn;  // FEEDRATE_InverseTimeFeedRateOn
  std::u16string InverseTimeFeedRateOff;  // FEEDRATE_InverseTimeFeedRateOff
  std::u16string Block;  // FEEDRATE_Block
  double HighValue = 0.0;  // FEEDRATE_HighValue
  double LowValue = 0.0;  // FEEDRATE_LowValue
  double ScaleFactor = 0.0;  // FEEDRATE_ScaleFactor
  double FeedScaleFactor = 0.0;  // FEEDRATE_FeedScaleFactor
  double ZScaleFactor = 0.0;  // FEEDRATE_ZScaleFactor
  int OutputPlace = 0;  // FEEDRATE_OutputPlace
  int NumOfDecimalPlaces = 0;  // FEEDRATE_NumOfDecimalPlaces
  int ShowTrailingZeros = 0;  // FEEDRATE_ShowTrailingZeros
  int FeedNumOfDecimalPlaces = 0;  // FEEDRATE_FeedNumOfDecimalPlaces
  int FeedShowTrailingZeros = 0;  // FEEDRATE_FeedShowTrailingZeros
  int DoInverseTimeFeedRates = 0;  // FEEDRATE_DoInverseTimeFeedRates

  std::u16string Sample;

  // "Standard": prefix, "[FEEDRATE_CODE]", "[FEEDRATE]", postfix.
  std::u16string DefaultTemplate() const;

  // The template expanded as a whole, no variable pinned. The table must
  // have been refreshed from the sheet's settings first.
  void BuildSample(Tab_t* tab);

  // Converts the feed limits when the units change to `newUnits`
  // (0 "Zoll", 1 "Metrisch"); nothing else in the definition is converted.
  // Switching back gives each limit that was not changed in between the
  // value it had before the switch, not the product of two conversions
  // (1 would come back as 0.9999999999999999).
  void ConvertFeedLimits(int newUnits);

  // A limit before the last unit switch and what the switch made of it.
  struct ConvertedLimit {
    bool valid = false;
    int units = 0;  // the units the limit was in before the switch
    double before = 0.0;
    double after = 0.0;
  };
  ConvertedLimit ConvertedHigh;
  ConvertedLimit ConvertedLow;

  bool TrailingZerosEnabled() const { return NumOfDecimalPlaces != 0; }
  bool FeedTrailingZerosEnabled() const { return FeedNumOfDecimalPlaces != 0; }
  bool InverseTimeCodesEnabled() const { return DoInverseTimeFeedRates == 1; }
};

// One arrow step of a feed scale factor: up adds 0.1, down takes it away; the
// factor never goes below 0.1.
double FeedStepScaleFactor(double value, bool up);

// The validation ranges of the page's real-number fields.
inline constexpr double kFeedHighValueMax = 1000000.0;
inline constexpr double kFeedLowValueMax = 100000.0;
inline constexpr double kFeedScaleFactorMax = 10000000.0;
