// The settings CPPMiscellaneous holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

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
};
