// The "Multi Axis Motion" page of the property sheet (dialog 172).
#include "app/pages/PP4AxisMotion.h"

CPP4AxisMotion::CPP4AxisMotion() : CQLWPropertyPage(172, QStringLiteral("Multi Axis Motion")) {}
