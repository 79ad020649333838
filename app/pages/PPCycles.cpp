// The "Cycles" page of the property sheet (dialog 135).
#include "app/pages/PPCycles.h"
#include "app/Resources.h"
#include "app/SheetTransfer.h"

CPPCycles::CPPCycles() : CQLWPropertyPage(135, QStringLiteral("Cycles")) {
  // The names come from the resources in force now, so a satellite library
  // gives them in its language.
  for (int i = 0; i < PPCyclesModel::kCycleCount; ++i)
    m_model.CycleNames[i] = QlwString(SheetCycleNameId(i)).toStdU16String();
}

QStringList CPPCycles::CycleNames() const {
  QStringList names;
  for (const std::u16string& name : m_model.CycleNames) names.append(QString::fromStdU16String(name));
  return names;
}

void CPPCycles::SelectCycle(const QString& name) {
  if (name.isEmpty()) return;
  m_model.SelectCycle(name.toStdU16String());
  ShowCycle();
}

void CPPCycles::ShowCycle() {}
