// Feeds (see PostFeed.h).
#include "post/internal/PostFeed.h"

#include <cmath>
#include <string>
#include <string_view>

#include "base/UStr.h"
#include "base/tol.h"
#include "post/internal/PostCommand.h"
#include "post/internal/PostEmit.h"
#include "post/internal/PostExpr.h"
#include "post/PostMove.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"

namespace {

TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

// Only marks the slot; nothing is written here. A missing slot is ignored.
void Due(int slot) {
  if (TabEntry_t* e = Slot(slot)) e->Info = TAB_INFO_DUE;
}

// "<what> Value %f -> %f\n\n", numbers printed without the process locale.
void ReportClamp(FILE* listing, const char* what, double from, double to) {
  // Without a listing the clamp still takes place, it just goes unreported.
  if (listing == nullptr) return;
  std::u16string a = PostExprFormatFixed(from, 6);
  std::u16string b = PostExprFormatFixed(to, 6);
  // The fixed-point text holds only ASCII characters, so copying each char16_t into a char loses
  // nothing.
  std::fprintf(listing, "%s Value %s -> %s\n\n", what, std::string(a.begin(), a.end()).c_str(),
               std::string(b.begin(), b.end()).c_str());
}

// Clamps v to the definition's feed limits; true when it was clamped.
bool Clamp(double* v, const PostDefinition_t* def, FILE* listing, const char* what) {
  // The limits themselves are allowed: with a HighValue of 5000, 5000 passes unreported and 5000.5
  // becomes 5000. The report comes before the assignment because it prints the old value.
  if (*v > def->Feedrate.HighValue) {
    ReportClamp(listing, what, *v, def->Feedrate.HighValue);
    *v = def->Feedrate.HighValue;
    return true;
  }
  if (*v < def->Feedrate.LowValue) {
    ReportClamp(listing, what, *v, def->Feedrate.LowValue);
    *v = def->Feedrate.LowValue;
    return true;
  }
  return false;
}

void SetUnitsCode(const char16_t* unit, const PostDefinition_t* def) {
  TabEntry_t* code = Slot(TABSLOT_FEEDRATE_UNITS_CODE);
  if (code == nullptr) return;
  // Only these two exact spellings select the per-revolution code; every other unit text gets the
  // per-minute code.
  const bool perRev = UStrCompare(unit, u"MMPR") == 0 || UStrCompare(unit, u"IPR") == 0;
  TabSetText(code, perRev ? def->Feedrate.UnitsPerRevolution : def->Feedrate.UnitsPerMinute);
}

double Units() { return PostSessionSlotDouble(TABSLOT_SCALE_FOR_UNITS, 1.0); }

void SetRotationFeed(TabEntry_t* e, double v, const PostDefinition_t* def) {
  const int nd = def->Feedrate.FeedNumOfDecimalPlaces;
  TabSetDoubleFormatted(e, v, nd, def->Feedrate.FeedShowTrailingZeros, nd, def->General.OutputPlusSign);
}

}  // namespace

int PostSetFeed(const ClsFedrat_t* fedrat, PostDefinition_t* def, FILE* listing) {
  if (fedrat == nullptr || def == nullptr) return 0;
  int due = 0;
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  // A rapid stored the high feed in [FEEDRATE] without writing it: the control
  // still runs at the feed before the rapid, so the first feed after a rapid
  // is written even when it equals the high feed.
  const bool afterRapid = g != nullptr && UStrCompare(g->ValueText, u"[RAPID]") == 0;
  TabEntry_t* ur = Slot(TABSLOT_BEF_URMODE);
  // This overwrites the text afterRapid was read from, so that test has to stay above. A feed
  // value of -1 then puts [RAPID] back in place of the restored mode.
  if (g != nullptr && ur != nullptr) TabSetText(g, ur->ValueText);
  if (g != nullptr && std::fabs(fedrat->value + 1.0) <= kTolZero) TabSetText(g, u"[RAPID]");

  const int nd = def->Feedrate.NumOfDecimalPlaces;
  // A tenth of the last decimal written: 3 places give 0.0001. Two rounded feeds that really
  // differ are at least 0.001 apart, so only floating-point noise falls below it.
  const double threshold = std::pow(10.0, -(nd + 1.0));
  double v = MathRoundDecimals(fedrat->value * def->Feedrate.ScaleFactor * Units(), nd);
  if (TabEntry_t* f = Slot(TABSLOT_FEEDRATE)) {
    // With ModalFeedrate 0 the feed block is due on every call, changed or not.
    if (std::fabs(v - f->DoubleValue) >= threshold || def->General.ModalFeedrate == 0 || afterRapid) {
      Due(TABSLOT_FEEDRATE_BLK);
      due = 1;
    }
    // Only this clamp raises the warning count; the Z and angular clamps below just add a line to
    // the listing.
    if (Clamp(&v, def, listing, "Feedrate")) {
      if (TabEntry_t* w = Slot(TABSLOT_TRANS_WARNING)) TabSetInt(w, w->IntValue + 1);
    }
    PostSetFeedValue(f, v, def);
  }
  if (TabEntry_t* z = Slot(TABSLOT_ZFEEDRATE)) {
    // Starts from v after its clamp, then gets limits of its own: a feed cut to 5000 with a
    // ZScaleFactor of 0.5 gives 2500.
    double zv = MathRoundDecimals(v * def->Feedrate.ZScaleFactor, nd);
    if (std::fabs(zv - z->DoubleValue) >= threshold || def->General.ModalFeedrate == 0 || afterRapid) {
      // Both feeds share one block, so a change in either makes it due and the result 1.
      Due(TABSLOT_FEEDRATE_BLK);
      due = 1;
    }
    Clamp(&zv, def, listing, "ZFeedrate");
    PostSetFeedValue(z, zv, def);
  }
  if (TabEntry_t* r = Slot(TABSLOT_ROTATION_FEEDVALUE)) {
    // Taken from the raw command value, not from v, so neither ScaleFactor nor the clamp above
    // affects it. It has its own scale and number of decimals.
    double rv = MathRoundDecimals(fedrat->value * def->Feedrate.FeedScaleFactor * Units(),
                                  def->Feedrate.FeedNumOfDecimalPlaces);
    // Due on every call without a comparison, and it leaves the return value alone.
    r->Info = TAB_INFO_DUE;
    Clamp(&rv, def, listing, "Angular Feedrate");
    SetRotationFeed(r, rv, def);
  }
  SetUnitsCode(fedrat->unit, def);
  return due;
}

// Stores the feed for one kind of motion without marking any block due; the result is 0 in every
// case.
int PostSetFeedKind(const ClsFedrat_t* fedset, PostDefinition_t* def) {
  if (fedset == nullptr || def == nullptr) return 0;
  double v = fedset->value;
  if (v > def->Feedrate.HighValue) v = def->Feedrate.HighValue;
  if (v < def->Feedrate.LowValue) v = def->Feedrate.LowValue;
  v = MathRoundDecimals(v * Units() * def->Feedrate.ScaleFactor, def->Feedrate.NumOfDecimalPlaces);
  // Indexed by kind - 1, so the order is fixed: kind 1 is TABSLOT_PLUNGE_FEED, kind 4
  // TABSLOT_CUT_FEED, kind 7 TABSLOT_RAPID_FEED.
  static const int kSlots[7] = {TABSLOT_PLUNGE_FEED,  TABSLOT_APPROACH_FEED, TABSLOT_ENGAGE_FEED,
                                TABSLOT_CUT_FEED,     TABSLOT_RETRACT_FEED,  TABSLOT_DEPART_FEED,
                                TABSLOT_RAPID_FEED};
  // A kind outside 1 to 7 stores no feed, but the units code below is still set.
  if (fedset->kind >= 1 && fedset->kind <= 7) PostSetFeedValue(Slot(kSlots[fedset->kind - 1]), v, def);
  SetUnitsCode(fedset->unit, def);
  return 0;
}

void PostEmitFeedBlock(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  // The block is written here only when OutputPlace is 0. The due mark is not tested in this
  // function.
  if (def == nullptr || def->Feedrate.OutputPlace != 0) return;
  PostEmitText(u"[FEEDRATE_BLK]", def, PostKindEob(def), tab, program, listing);
}

// The flag goes from 1, requested, to 2 once PostEmitDueInvTimeOn writes the on code.
void PostInvTimeRequest() {
  if (TabEntry_t* f = Slot(TABSLOT_INV_TIME_FEEDRATE_FLAG)) TabSetInt(f, 1);
}

// Both entries are used without a null check, so the caller must have found them first.
void PostEmitDueInvTimeOn(TabEntry_t* on, TabEntry_t* flag, PostDefinition_t* def, Tab_t** tab, FILE* program,
                          FILE* listing) {
  TabSetInt(flag, 2);
  PostEmitText(on->ValueText, def, PostKindEob(def), tab, program, listing);
}

int PostEmitInvTimeOff(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* off = Slot(TABSLOT_INV_TIME_FEEDRATE_OFF);
  TabEntry_t* flag = Slot(TABSLOT_INV_TIME_FEEDRATE_FLAG);
  // Only a flag of 2 counts: a request still at 1 never put the on code into the program, so there
  // is nothing to switch off.
  if (off != nullptr && flag != nullptr && flag->IntValue == 2) {
    PostEmitText(off->ValueText, def, PostKindEob(def), tab, program, listing);
  }
  return 1;
}

int PostEmitInvTimeCode(const ClsCommand_t* command, PostDefinition_t* def, Tab_t** tab, FILE* program,
                        FILE* listing) {
  if (command == nullptr || def == nullptr) return 0;
  const char16_t* code = nullptr;
  const std::u16string_view minor(command->minor);
  // Only the word before the first comma decides. Without a comma, find returns npos and substr
  // takes the whole text.
  const std::u16string_view word = PostCmdWord(minor.substr(0, minor.find(u',')));
  if (word == u"ON") code = def->Feedrate.InverseTimeFeedRateOn;
  if (word == u"OFF") code = def->Feedrate.InverseTimeFeedRateOff;
  // Any word but ON or OFF leaves code null, and an empty code in the definition is skipped too,
  // so neither writes a block.
  if (code != nullptr && code[0] != 0) PostEmitText(code, def, PostKindEob(def), tab, program, listing);
  return 0;
}

void PostResetRotationFeed(PostDefinition_t* def) {
  if (def == nullptr) return;
  // Goes back to LowValue, the smallest feed Clamp lets through, rather than to zero.
  if (TabEntry_t* r = Slot(TABSLOT_ROTATION_FEEDVALUE)) SetRotationFeed(r, def->Feedrate.LowValue, def);
}
