// The "Spindle" page of the property sheet (dialog 109).
#include "app/pages/PPSpindle.h"

CPPSpindle::CPPSpindle() : CQLWPropertyPage(109, QStringLiteral("Spindle")) {}
