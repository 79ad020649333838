// Feeds: FEDRAT and FEDSET records and inverse-time feed.
//
// A feed is scaled, rounded, clamped to the definition's limits (each clamp of
// the main feed is reported in the listing and counted as a warning) and
// stored in the feed format; "[FEEDRATE_BLK]" becomes due when the feed
// changed, and is written in a block of its own or with the next motion.
#pragma once

#include <cstdio>

#include "cls/CLS.h"
#include "post/PostDefinition.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"
#include "post/Tab.h"

// FEDRAT: 1 when the feed block became due, else 0. listing may be null.
int PostSetFeed(const ClsFedrat_t* fedrat, PostDefinition_t* def, FILE* listing);
// FEDSET: the feed of one kind of move. 0.
int PostSetFeedKind(const ClsFedrat_t* fedset, PostDefinition_t* def);
// "[FEEDRATE_BLK]" in a block of its own when FEEDRATE_OutputPlace is 0.
void PostEmitFeedBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);

// Inverse time feed: INVTFEED/ON requests the on code for the next motion.
void PostInvTimeRequest();
// The on code before the next motion when it was requested (flag 1; the flag
// becomes 2). 1. Offered before every move, so the test is inline; the
// flag's entry may be found once (PostInvTimeOnFlag: null without the on
// code's entry) for many moves.
void PostEmitDueInvTimeOn(TabEntry_t* on, TabEntry_t* flag, PostDefinition_t* def, Tab_t** tab, FILE* program,
                          FILE* listing);
inline const TabEntry_t* PostInvTimeOnFlag() {
  return PostSessionSlot(TABSLOT_INV_TIME_FEEDRATE_ON) != nullptr ? PostSessionSlot(TABSLOT_INV_TIME_FEEDRATE_FLAG)
                                                                  : nullptr;
}
inline bool PostInvTimeOnDue(const TabEntry_t* flag) { return flag != nullptr && flag->IntValue == 1; }
inline int PostEmitInvTimeOn(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* on = PostSessionSlot(TABSLOT_INV_TIME_FEEDRATE_ON);
  TabEntry_t* flag = PostSessionSlot(TABSLOT_INV_TIME_FEEDRATE_FLAG);
  if (on != nullptr && PostInvTimeOnDue(flag)) PostEmitDueInvTimeOn(on, flag, def, tab, program, listing);
  return 1;
}
int PostEmitInvTimeOff(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing);
int PostEmitInvTimeCode(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                        FILE* listing);
// "[ROTATION_FEEDVALUE]" = FEEDRATE_LowValue in the rotation-feed format.
void PostResetRotationFeed(PostDefinition_t* def);
