// The "Variables" page of the property sheet (dialog 136).
#include "app/pages/PPVariable.h"

CPPVariable::CPPVariable() : CQLWPropertyPage(136, QStringLiteral("Variables")) {}
