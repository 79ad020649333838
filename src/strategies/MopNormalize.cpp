/*
 * Rewrites an operation's milling parameters in place, choosing the rules by operation type. Three
 * steps run in order: the global block (depths, step-downs, cut direction), then the pocket entry
 * and lead codes, then the lift leads. A type may match more than one step, as 34 gets both depths
 * and pocket entry codes. The toolpath's colour commands are handled last and do not depend on the
 * milling block.
 */
#include "strategies/MopNormalize.h"

#include "cls/ClsClean.h"
#include "strategies/Path3Axis.h"
#include "tools/DTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

// Type 102's step-down: half the tool's diameter, 2.5 mm or 0.25 in.
constexpr double kStepDownPercent102 = 50.0;
constexpr double kStepDownMetric102 = 2.5;
constexpr double kStepDownInch102 = 0.25;
// Counts and lengths below this are not set.
constexpr double kTiny = 1e-14;
// Lead angle of the profile fix-up, degrees.
constexpr double kProfileLeadAngle = 45.0;

// The cutting radius of the tool's family record (0 for a specific tool).
double CuttingRadius(const Tool_t* tool) {
  // Without a tool record the radius is 0, which makes a step-down given as a percentage of the
  // diameter 0 as well.
  if (tool == nullptr || tool->record == nullptr) return 0.0;
  switch (tool->family) {
    case TOOL_FAMILY_MILL: return static_cast<const MTool_t*>(tool->record)->radius;
    case TOOL_FAMILY_DRILL: return static_cast<const DTool_t*>(tool->record)->radius;
    case TOOL_FAMILY_TURN: return static_cast<const TTool_t*>(tool->record)->noseRadius;
    default: return 0.0;
  }
}

// The four-valued cut direction of older records: direction and zig flag.
void SplitCutDirection(MopGlobalParams_t* g) {
  // Read before the switch, which overwrites cutType. Codes 0 and 1 become direction 0, codes 2
  // and 3 direction 1; without the flag cutType becomes 2. So code 3 with cutType 1 gives 1 and 1,
  // with cutType 0 it gives 1 and 2.
  const bool zig = g->cutType == 1;
  switch (g->cutDirection) {
    case 0: g->cutDirection = 0, g->cutType = zig ? 0 : 2; break;
    case 1: g->cutDirection = 0, g->cutType = zig ? 1 : 2; break;
    case 2: g->cutDirection = 1, g->cutType = zig ? 0 : 2; break;
    case 3: g->cutDirection = 1, g->cutType = zig ? 1 : 2; break;
    default: break;
  }
}

// Needs both top and bottom in use, else the depths and the step-down become 0. Top 10, bottom 4
// and 3 levels give depth 6 and step-down 2; by percentage, a radius of 5 at 50 gives a step-down
// of 5. With another step-down type the stored distance stays.
void TwoAxisDepths(const Mop_t* mop, MopGlobalParams_t* g) {
  if (g->useTop != 0 && g->useBottom != 0) {
    g->depth = g->roughDepth = g->top - g->bottom;
    g->finishDepth = 0.0;
    if (g->stepDownType == TVTAX_STEPDOWNNUM && g->stepDownCount != 0) {
      g->stepDownDist = g->depth / g->stepDownCount;
    } else if (g->stepDownType == TVTAX_STEPDOWNPERCENTDIA) {
      g->stepDownDist = 2.0 * CuttingRadius(mop->tool) * g->stepDownPercentDia * 0.01;
    }
  } else {
    g->depth = g->roughDepth = g->finishDepth = g->stepDownDist = 0.0;
  }
  if (g->machineControl != 0) g->lineMode = 0;
  if (mop->type == 35 && g->stepCount > 1 && g->stepType != 0) {
    const MTool_t* mill = ToolMillRecord(mop->tool);
    double stepover = 0.0;
    // Spacing and width change together, and keep their values when there is no mill record or the
    // stepover cannot be computed.
    if (mill != nullptr && Path3AxisComputeStepover(g, mill, nullptr, 0, &stepover) == ERR_OK) {
      g->profilePassSpacing = stepover;
      g->profileWidth = g->stepCount * stepover;
    }
  }
}

// On entry stepDownDist holds the whole rough depth and stepDist the finish depth. The rough depth
// must be saved before stepDownDist is overwritten: 0.6 and 0.2 with 3 levels give depth 0.8 and a
// step-down of 0.2.
void EngravingDepths(MopGlobalParams_t* g) {
  g->depth = g->stepDownDist + g->stepDist;
  g->roughDepth = g->stepDownDist;
  g->finishDepth = g->stepDist;
  if (g->stepDownCount > kTiny) {
    g->stepDownDist = g->roughDepth / g->stepDownCount;
  } else if (g->stepCount > kTiny) {
    g->stepDownDist = g->finishDepth / g->stepCount;
  }
}

// One switch moves a code a single step per call; separate tests in this order would carry 0
// through 1 to 2. Codes not listed stay.
void UpgradePocketEntry(MopEngageRetract_t* e) {
  switch (e->pocketEntryType) {
    case 0: e->pocketEntryType = 1; break;
    case 1: e->pocketEntryType = 2; break;
    case 6: e->pocketEntryType = 7; break;
    case 7: e->pocketEntryType = 8; break;
    default: break;
  }
}

void UpgradeEngage(MopEngageRetract_t* e) {
  switch (e->engageType) {
    case 0: e->engageType = 1; break;
    case 3: e->engageType = 4; break;
    case 4: e->engageType = 5; break;
    default: break;
  }
}

// Sets engage and retract alike from the engage code. Going by the code, profileEngageValue is the
// lead length at both ends and profileRetractValue the lead radius at both. Code 0 stays 0 here,
// unlike in UpgradeEngage.
void ProfileLeads(MopEngageRetract_t* e) {
  switch (e->engageType) {
    case 0:
      e->engageLiftFlag = 0, e->engageType = 0, e->retractLiftFlag = 0, e->retractType = 0;
      break;
    case 3:
      e->engageLiftFlag = 0, e->engageType = 4;
      e->engageLength = e->profileEngageValue, e->engageAngle = kProfileLeadAngle;
      e->retractLiftFlag = 0, e->retractType = 4;
      e->retractLength = e->profileEngageValue, e->retractAngle = kProfileLeadAngle;
      break;
    case 4:
      e->engageLiftFlag = 0, e->engageType = 5, e->engageRadius = e->profileRetractValue;
      e->retractLiftFlag = 0, e->retractType = 5, e->retractRadius = e->profileRetractValue;
      break;
    default: break;
  }
}

// Code 0 becomes a lift of engageDistance at both ends. Codes 1 and 2 move up by one without a
// lift, and the retract takes the engage's new code, so 2 gives 3 and 3.
void LiftLeads(MopEngageRetract_t* e) {
  switch (e->engageType) {
    case 0:
      e->engageLiftFlag = 1, e->engageLiftHeight = e->engageDistance, e->engageType = 0;
      e->retractLiftFlag = 1, e->retractLiftHeight = e->engageDistance, e->retractType = 0;
      break;
    case 1:
    case 2:
      e->engageLiftFlag = 0, e->engageLiftHeight = 0.0;
      e->retractLiftFlag = 0, e->retractLiftHeight = 0.0;
      e->engageType = e->retractType = e->engageType + 1;
      break;
    default: break;
  }
}

bool OneOf(int32_t type, std::initializer_list<int32_t> types) {
  for (int32_t t : types) {
    if (t == type) return true;
  }
  return false;
}

void Normalize(int32_t metric, Mop_t* mop) {
  MopMillParams_t* mill = mop->mill;
  if (mill == nullptr) return;
  MopGlobalParams_t* g = &mill->global;
  MopEngageRetract_t* e = &mill->engageRetract;
  const int32_t type = mop->type;
  if (type == 102) {
    g->useBottom = 0, g->bottom = 0.0, g->useTop = 0, g->top = 0.0;
    g->stepDownType = TVTAX_STEPDOWNPERCENTDIA;
    g->stepDownPercentDia = kStepDownPercent102;
    g->stepDownDist = metric != 0 ? kStepDownMetric102 : kStepDownInch102;
  } else if (type == 103) {
    g->stepDownSwitch = 0;
  } else if (OneOf(type, {3, 10, 21, 46})) {
    SplitCutDirection(g);
  } else if (OneOf(type, {34, 35, 36, 62})) {
    TwoAxisDepths(mop, g);
  } else if (type == 40 || type == 41) {
    EngravingDepths(g);
  }
  if (OneOf(type, {1, 34, 36, 45, 62})) {
    UpgradePocketEntry(e);
  } else if (type == 11) {
    UpgradeEngage(e);
    if (g->radialWord != 0) UpgradePocketEntry(e);
  } else if (type == 23) {
    UpgradeEngage(e);
  } else if (type == 35) {
    ProfileLeads(e);
  }
  // None of these types is in the chain above, so engageType is remapped at most once per call.
  // Keep the lists apart when adding a type.
  if (OneOf(type, {2, 10, 20, 21, 22, 30, 31, 32, 33, 37, 40, 41, 80})) LiftLeads(e);
}

}  // namespace

// An operation without a milling block still gets its toolpath's colour commands converted, since
// Normalize just returns early for it.
void MopNormalizeParams(int32_t metric, Mop_t* mop) {
  if (mop == nullptr) return;
  Normalize(metric, mop);
  if (mop->cl != nullptr) ClsColorFeedsToMarkers(mop->cl);
}
