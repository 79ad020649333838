// The settings CPPGeneral holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
// Beside the settings the model knows the page's enabling rules.
#pragma once

#include <string>

#include "app/pages/PageModelLimits.h"

struct PPGeneralModel {
  std::u16string StartReadingChar;  // GENERAL_StartReadingChar
  std::u16string StopReadingChar;  // GENERAL_StopReadingChar
  std::u16string UserDefinedDelimiter;  // GENERAL_UserDefinedDelimiter
  std::u16string EndBlockCharacter;  // GENERAL_EndBlockCharacter
  std::u16string PrefixLetter;  // GENERAL_PrefixLetter
  std::u16string AbsCode;  // GENERAL_AbsCode
  std::u16string IncCode;  // GENERAL_IncCode
  std::u16string AbsCenterCode;  // GENERAL_AbsCenterCode
  std::u16string InchCode;  // GENERAL_InchCode
  std::u16string MetricCode;  // GENERAL_MetricCode
  std::u16string CommentStartChar;  // GENERAL_CommentStartChar
  std::u16string CommentEndChar;  // GENERAL_CommentEndChar
  int UseSequencNo = 0;  // GENERAL_UseSequencNo
  int Increment = 0;  // GENERAL_Increment
  int SequenceStartNo = 0;  // GENERAL_SequenceStartNo
  int ShowLeadingZeros = 0;  // GENERAL_ShowLeadingZeros
  int LeadingZerosNumOfDigit = 0;  // GENERAL_LeadingZerosNumOfDigit
  int Mode = 0;  // GENERAL_Mode
  int Units = 0;  // GENERAL_Units
  int ModalGCode = 0;  // GENERAL_ModalGCode
  int ModalXYZ = 0;  // GENERAL_ModalXYZ
  int ModalFeedrate = 0;  // GENERAL_ModalFeedrate
  int ModalSpindle = 0;  // GENERAL_ModalSpindle
  int Delimiter = 0;  // GENERAL_Delimiter
  int OutputPlusSign = 0;  // GENERAL_OutputPlusSign
  int CommentOutput = 0;  // GENERAL_CommentOutput
  int CommentSequenceMode = 0;  // GENERAL_CommentSequenceMode
  int XYZShowLeadingZeros = 1;  // GENERAL_XYZShowLeadingZeros

  // Which controls the settings enable: the sequence group hangs on
  // "Benutze Sequenz #", its digit count also on "Führende Nullen anzeigen";
  // each code edit on its own radio button; the user-defined delimiter on
  // "Benutzerdefiniert"; the comment controls on "Ausgabe Kommentar".
  bool SequenceEnabled() const { return UseSequencNo == 1; }
  bool LeadingZeroDigitsEnabled() const { return UseSequencNo == 1 && ShowLeadingZeros == 1; }
  bool AbsCodeEnabled() const { return Mode == 0; }
  bool IncCodeEnabled() const { return Mode == 1; }
  bool InchCodeEnabled() const { return Units == 0; }
  bool MetricCodeEnabled() const { return Units == 1; }
  bool UserDelimiterEnabled() const { return Delimiter == 3; }
  bool CommentEnabled() const { return CommentOutput == 1; }
};

// Validation limits of the page's whole-number and text fields.
inline constexpr int kGeneralDigitsMax = 32767;
inline constexpr int kGeneralCharsMax = 10;
inline constexpr int kGeneralCodeMax = kPageCodeMaxChars;
