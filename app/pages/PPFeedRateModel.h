// The settings CPPFeedRate holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPFeedRateModel {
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
};
