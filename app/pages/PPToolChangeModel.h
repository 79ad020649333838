// The settings CPPToolChange holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPToolChangeModel {
  int Use2DigitFormat = 0;  // TOOLCHANGE_Use2DigitFormat
  int OutputToolListAsComments = 0;  // TOOLCHANGE_OutputToolListAsComments
  std::u16string FirstMacro;  // TOOLCHANGE_FirstMacro
  std::u16string Macro;  // TOOLCHANGE_Macro
};
