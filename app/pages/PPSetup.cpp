// The "Setup" page of the property sheet (dialog 175).
#include "app/pages/PPSetup.h"

CPPSetup::CPPSetup() : CMacroBlockPage(175, QStringLiteral("Setup")) {
  AddBlock(1219, &m_model.Setup1Block, kTabKeepsCaret);  // "Konfiguration 1 (Drehtisch) Makro:"
  AddBlock(1218, &m_model.Setup0Block, kTabKeepsCaret);  // "Konfiguration 0 (Koordinatensystem Änderung) Makro:"
}

#include "moc_PPSetup.cpp"
