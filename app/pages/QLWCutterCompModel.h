// The settings CQLWCutterComp holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct QLWCutterCompModel {
  std::u16string CutComLeft;  // TOOLCHANGE_CutComLeft
  std::u16string CutComRight;  // TOOLCHANGE_CutComRight
  std::u16string CutComOff;  // TOOLCHANGE_CutComOff
};
