// The "Setup" page of the property sheet (dialog 175).
#include "app/pages/PPSetup.h"

CPPSetup::CPPSetup() : CQLWPropertyPage(175, QStringLiteral("Setup")) {}
