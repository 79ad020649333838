// The "Cutter Compensation" page of the property sheet (dialog 180).
#include "app/pages/QLWCutterComp.h"

CQLWCutterComp::CQLWCutterComp() : CMacroBlockPage(180, QStringLiteral("Cutter Compensation")) {
  AddBlock(1090, &m_model.CutComLeft, kTabSelectsAll);  // "Werkzeugkompensation Links"
  AddBlock(1092, &m_model.CutComRight, kTabSelectsAll);  // "Werkzeugkompensation Rechts"
  AddBlock(1091, &m_model.CutComOff, kTabSelectsAll);  // "Werkzeugkompensation Aus"
}

#include "moc_QLWCutterComp.cpp"
