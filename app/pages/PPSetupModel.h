// The settings CPPSetup holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct PPSetupModel {
  std::u16string Setup0Block;  // SETUP_Setup0Block
  std::u16string Setup1Block;  // SETUP_Setup1Block
};
