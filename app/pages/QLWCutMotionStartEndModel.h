// The settings CQLWCutMotionStartEnd holds, without any toolkit: the sheet's transfer
// moves them between the definition record and this model (text members are
// UTF-16, blocks carry CR LF line ends), and the page binds its controls to it.
#pragma once

#include <string>

struct QLWCutMotionStartEndModel {
  std::u16string CutMotionStartupCode;  // CUTMOTIONSTARTUP_CutMotionCode
  std::u16string CutMotionEndCode;  // CUTMOTIONEND_CutMotionCode
};
