// The 256-byte feeds and speeds layout with 8-bit texts (version-6 records
// with 8-bit texts and the narrow layout-5 records), shared by the readers.
#pragma once

#include "tools/Tool.h"

constexpr int kMopNarrowFeedsSize = 256;

// Converts the stored bytes into a zero-filled current record.
void MopFeedsFromNarrow(const unsigned char* stored, ToolFeedsSpeeds_t* out);
