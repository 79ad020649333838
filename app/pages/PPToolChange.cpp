// The "Tool Change" page of the property sheet (dialog 112).
#include "app/pages/PPToolChange.h"

CPPToolChange::CPPToolChange() : CQLWPropertyPage(112, QStringLiteral("Tool Change")) {}
