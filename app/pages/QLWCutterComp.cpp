// The "Cutter Compensation" page of the property sheet (dialog 180).
#include "app/pages/QLWCutterComp.h"

CQLWCutterComp::CQLWCutterComp() : CQLWPropertyPage(180, QStringLiteral("Cutter Compensation")) {}
