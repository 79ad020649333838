// The settings CPPStartEnd holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPStartEndModel {
  std::u16string StartupProgramCode;  // STARTUP_ProgramCode
  std::u16string EndProgramCode;  // END_ProgramCode
};
