// The "Motion" page of the property sheet (dialog 108).
#include "app/pages/PPMotion.h"

CPPMotion::CPPMotion() : CQLWPropertyPage(108, QStringLiteral("Motion")) {}
