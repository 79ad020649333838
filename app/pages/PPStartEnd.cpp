// The "Start/End" page of the property sheet (dialog 160).
#include "app/pages/PPStartEnd.h"

CPPStartEnd::CPPStartEnd() : CMacroBlockPage(160, QStringLiteral("Start/End")) {
  AddBlock(1002, &m_model.EndProgramCode, kTabKeepsCaret);  // "Ende Code :"
  AddBlock(1132, &m_model.StartupProgramCode, kTabKeepsCaret);  // "Start Code :"
}

#include "moc_PPStartEnd.cpp"
