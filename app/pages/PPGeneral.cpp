// The "General" page of the property sheet (dialog 107).
#include "app/pages/PPGeneral.h"

CPPGeneral::CPPGeneral() : CQLWPropertyPage(107, QStringLiteral("General")) {}
