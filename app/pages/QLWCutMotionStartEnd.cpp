// The "Cut Motion Start/End" page of the property sheet (dialog 181).
#include "app/pages/QLWCutMotionStartEnd.h"

CQLWCutMotionStartEnd::CQLWCutMotionStartEnd() : CMacroBlockPage(181, QStringLiteral("Cut Motion Start/End")) {
  AddBlock(1150, &m_model.CutMotionEndCode, kTabKeepsCaret);  // "Ende Code :"
  AddBlock(1145, &m_model.CutMotionStartupCode, kTabKeepsCaret);  // "Start Code :"
}

#include "moc_QLWCutMotionStartEnd.cpp"
