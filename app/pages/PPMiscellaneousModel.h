// The settings CPPMiscellaneous holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16), and the page binds its controls to it. The compensation codes are
// shown but not edited: the page carries the file's values back unchanged
// (the compensation blocks are edited on the Cutter Compensation page).
#pragma once

#include <string>

#include "app/pages/PageModelLimits.h"

struct PPMiscellaneousModel {
  std::u16string CoolantOff;  // MISCELLANEOUS_CoolantOff
  std::u16string CoolantOn;  // MISCELLANEOUS_CoolantOn
  std::u16string CoolantMist;  // MISCELLANEOUS_CoolantMist
  std::u16string CoolantFlood;  // MISCELLANEOUS_CoolantFlood
  std::u16string CoolantThru;  // MISCELLANEOUS_CoolantThru
  std::u16string CoolantTap;  // MISCELLANEOUS_CoolantTap
  std::u16string CompensationOff;  // MISCELLANEOUS_CompensationOff
  std::u16string CompensationLeft;  // MISCELLANEOUS_CompensationLeft
  std::u16string CompensationRight;  // MISCELLANEOUS_CompensationRight
  std::u16string CompensationLength;  // MISCELLANEOUS_CompensationLength
  std::u16string WorkOffset;  // MISCELLANEOUS_WorkOffset

  static constexpr int kMaxCodeChars = kPageCodeMaxChars;

  // The page's edits in dialog order (top to bottom): control id, member,
  // and whether the user edits it (the compensation codes are shown only).
  struct Field {
    int id;
    std::u16string PPMiscellaneousModel::*member;
    bool editable;
  };
  static constexpr int kFieldCount = 11;
  static const Field kFields[kFieldCount];
};
