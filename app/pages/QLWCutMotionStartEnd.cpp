// The "Cut Motion Start/End" page of the property sheet (dialog 181).
#include "app/pages/QLWCutMotionStartEnd.h"

CQLWCutMotionStartEnd::CQLWCutMotionStartEnd() : CQLWPropertyPage(181, QStringLiteral("Cut Motion Start/End")) {}
