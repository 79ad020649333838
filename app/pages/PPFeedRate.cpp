// The "Feed Rate" page of the property sheet (dialog 110).
#include "app/pages/PPFeedRate.h"

CPPFeedRate::CPPFeedRate() : CQLWPropertyPage(110, QStringLiteral("Feed Rate")) {}
