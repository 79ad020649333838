// The feeds and speeds record as the operation records store it, shared by
// the readers of the current and the older layouts.
#pragma once

#include "base/record.h"
#include "tools/Tool.h"

// The whole current record from archive version 7; before it the 352-byte
// earlier layout, 256 bytes with 8-bit texts in the narrow form (the
// version-6 records with 8-bit texts and the narrow layout-5 records). A
// record read in the wide earlier layout takes MopFeedsFinishLegacy.
extern const RecordDesc_t kMopFeedsDesc;
// A version that stores the earlier layout.
constexpr double kMopFeedsEarlierVersion = 6.0;
