// The "Misc" page of the property sheet (dialog 133).
#include "app/pages/PPMiscellaneous.h"

CPPMiscellaneous::CPPMiscellaneous() : CQLWPropertyPage(133, QStringLiteral("Misc")) {}
