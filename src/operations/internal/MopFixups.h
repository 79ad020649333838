// Fix-ups of loaded operations: type codes of older releases moved into their
// current meaning, repairs of the feeds record after loading, the feeds
// record of the older 352-byte layout converted into the current one, and
// the normalised pair of lead kinds. The functions change values in place
// and report nothing.
#pragma once

#include <cstdint>

#include "cls/MopRecord.h"
#include "tools/Tool.h"

// Bytes of the feeds and speeds record of the older layout.
constexpr int kMopLegacyFeedsSize = 352;

// Type 102 with a used top or bottom and a step-down type becomes 104; type
// 150 gets a new zero-filled milling block with fixture offsets off, start
// 54, step 1, count 0 (an earlier block is released; without memory the
// operation stays as it was); type 40 with the pattern kind set becomes 41.
// The first argument is not read.
void MopUpgradeType(int32_t unused, Mop_t* mop);
// Type 104 with a milling block becomes 102; the feeds record's two
// percentages below 1 become 100, and its coolant is the tool's. The first
// argument is not read.
void MopUpgradeAfterLoad(int32_t unused, Mop_t* mop);
// The 352 bytes of an older feeds record into the current record: the values
// the layouts share moved to their offsets, the one double the new layout
// adds a copy of the spindle speed, the texts copied up to their terminator
// (a text without one is cut at its field's end), the spindle direction 0,
// the percentages below 1 become 100; the other bytes stay as they were.
void MopFeedsFromLegacy(const void* legacy, ToolFeedsSpeeds_t* out);
void MopFeedsFromLegacyCopy(const void* legacy, ToolFeedsSpeeds_t* out);
// What a feeds record read in the earlier layout lacks: the maximum spindle
// speed a copy of the spindle speed, the spindle direction 0, the
// percentages below 1 raised to 100.
void MopFeedsFinishLegacy(ToolFeedsSpeeds_t* out);
// When the second kind is 4 or more: the two change places when the first is
// 3 or less, else the second becomes 0.
void MopEngageRetractSwapTypes(int32_t* pair);
