// The "Circle" page of the property sheet (dialog 159).
#include "app/pages/PPCircle.h"

CPPCircle::CPPCircle() : CQLWPropertyPage(159, QStringLiteral("Circle")) {}
