// The "Misc" page of the property sheet (dialog 133).
#include "app/pages/PPMiscellaneous.h"

#include <QLineEdit>

#include "app/pages/PPExchange.h"

CPPMiscellaneous::CPPMiscellaneous() : CQLWPropertyPage(133, QStringLiteral("Misc")) {}

bool CPPMiscellaneous::Exchange(bool save, bool limits) {
  for (const PPMiscellaneousModel::Field& field : PPMiscellaneousModel::kFields) {
    // A code the user cannot edit is carried back as the file gave it; a
    // limit on it would only keep the page from being left.
    const int maxChars = save && limits && field.editable ? PPMiscellaneousModel::kMaxCodeChars : -1;
    if (!ppx::Text(save, Control(field.id), m_model.*field.member, maxChars)) return false;
  }
  return true;
}

bool CPPMiscellaneous::UpdateData(bool saveAndValidate) { return Exchange(saveAndValidate, true); }

void CPPMiscellaneous::OnInitDialog() {
  Exchange(false, false);
  for (const PPMiscellaneousModel::Field& field : PPMiscellaneousModel::kFields) {
    // The compensation length has no change handler of its own.
    if (field.id == 1145) continue;
    if (auto* edit = ControlAs<QLineEdit>(field.id))
      connect(edit, &QLineEdit::textChanged, this, [this] { NotifySheetChanged(); });
  }
  m_bInitialized = 1;
}

void CPPMiscellaneous::NotifySheetChanged() {
  if (!m_bInitialized) return;
  Exchange(true, false);
  CountChange();
}

#include "moc_PPMiscellaneous.cpp"
