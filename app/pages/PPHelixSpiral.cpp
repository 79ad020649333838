// The "Helical/Spiral" page of the property sheet (dialog 174).
#include "app/pages/PPHelixSpiral.h"

CPPHelixSpiral::CPPHelixSpiral() : CQLWPropertyPage(174, QStringLiteral("Helical/Spiral")) {}
