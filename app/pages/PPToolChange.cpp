// The "Tool Change" page of the property sheet (dialog 112).
#include "app/pages/PPToolChange.h"

#include <QAbstractButton>

#include "app/pages/PPExchange.h"

namespace {

enum : int { kTwoDigits = 1174, kToolListComments = 1175 };

}  // namespace

CPPToolChange::CPPToolChange() : CMacroBlockPage(112, QStringLiteral("Tool Change")) {
  AddBlock(1088, &m_model.Macro, kTabSelectsAll);  // "Werkzeugwechsel Makro"
  AddBlock(1089, &m_model.FirstMacro, kTabKeepsCaret);  // "Makro für das zuerst geladene Werkzeug"
}

void CPPToolChange::ExchangeValues(bool save) {
  ppx::Check(save, Control(kTwoDigits), m_model.Use2DigitFormat);
  ppx::Check(save, Control(kToolListComments), m_model.OutputToolListAsComments);
}

void CPPToolChange::OnInitDialog() {
  CMacroBlockPage::OnInitDialog();
  for (int id : {kTwoDigits, kToolListComments})
    if (auto* box = ControlAs<QAbstractButton>(id))
      connect(box, &QAbstractButton::clicked, this, [this] { NotifySheetChanged(); });
}

#include "moc_PPToolChange.cpp"
