// The "Start/End" page of the property sheet (dialog 160).
#include "app/pages/PPStartEnd.h"

CPPStartEnd::CPPStartEnd() : CQLWPropertyPage(160, QStringLiteral("Start/End")) {}
