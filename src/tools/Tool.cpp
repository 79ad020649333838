#include "tools/Tool.h"

#include <cstring>

#include "base/UStr.h"

namespace {

struct KindName {
  int32_t kind;
  const char16_t* name;
};

constexpr KindName kMillKinds[] = {
    {TOOL_FLAT, u"FLAT"},
    {TOOL_BALL, u"BALL"},
    {TOOL_CRAD, u"CRAD"},
    {TOOL_TAPER_FLAT, u"TAPER FLAT"},
    {TOOL_TAPER_BALL, u"TAPER BALL"},
    {TOOL_TAPER_CRAD, u"TAPER CRAD"},
    {TOOL_THREAD, u"THREAD"},
    {TOOL_FACE, u"FACE"},
    {TOOL_DOVETAIL, u"DOVETAIL"},
    {TOOL_LOLLIPOP, u"LOLLIPOP"},
    {TOOL_USER_DEFINED, u"USER DEFINED"},
    {TOOL_VEE, u"VEE"},
    {TOOL_CHAMFER, u"CHAMFER"},
    {TOOL_FILLET, u"FILLET"},
};

constexpr KindName kDrillKinds[] = {
    {TOOL_DRILL, u"DRILL"},   {TOOL_TAP, u"TAP"},     {TOOL_BORE, u"BORE"},
    {TOOL_RBORE, u"RBORE"},   {TOOL_CENTER_DRILL, u"CENTER DRILL"}, {TOOL_REAMER, u"REAMER"},
};

constexpr KindName kTurnKinds[] = {
    {TOOL_CIRCLE, u"CIRCLE"},
    {TOOL_DIAMOND, u"DIAMOND"},
    {TOOL_TRIANGLE, u"TRIANGLE"},
    {TOOL_TRIGON, u"TRIGON"},
    {TOOL_SQUARE, u"SQUARE"},
    {TOOL_RECTANGLE, u"RECTANGLE"},
    {TOOL_PARALLELOGRAM, u"PARALLELOGRAM"},
    {TOOL_PENTAGON, u"PENTAGON"},
    {TOOL_HEXAGON, u"HEXAGON"},
    {TOOL_OCTAGON, u"OCTAGON"},
    {TOOL_LT, u"LT"},
    {TOOL_K, u"K"},
    {TOOL_GROOVE, u"GROOVE"},
    {TOOL_GROOVE_C, u"GROOVE_C"},
    {TOOL_GROOVE_DEG, u"GROOVE_DEG"},
    {TOOL_GROOVE_RA, u"GROOVE_RA"},
    {TOOL_GROOVE_RD, u"GROOVE_RD"},
    {TOOL_CUTOFF, u"CUTOFF"},
};

constexpr KindName kCoolants[] = {
    {COOLANT_NONE, u"NONE"},
    {COOLANT_FLOOD, u"FLOOD"},
    {COOLANT_MIST, u"MIST"},
    {COOLANT_THRU, u"THRU"},
};

template <size_t N>
int32_t KindFromName(const KindName (&table)[N], const char16_t* text, int32_t fallback) {
  if (text == nullptr) return fallback;
  for (const KindName& k : table) {
    if (UStrCompare(k.name, text) == 0) return k.kind;
  }
  return fallback;
}

template <size_t N>
const char16_t* NameOfKind(const KindName (&table)[N], int32_t kind) {
  for (const KindName& k : table) {
    if (k.kind == kind) return k.name;
  }
  return nullptr;
}

}  // namespace

int32_t ToolMillKindFromName(const char16_t* text) { return KindFromName(kMillKinds, text, TOOL_BALL); }
const char16_t* ToolMillKindName(int32_t kind) { return NameOfKind(kMillKinds, kind); }
int32_t ToolDrillKindFromName(const char16_t* text) { return KindFromName(kDrillKinds, text, TOOL_DRILL); }
const char16_t* ToolDrillKindName(int32_t kind) { return NameOfKind(kDrillKinds, kind); }
int32_t ToolTurnKindFromName(const char16_t* text) { return KindFromName(kTurnKinds, text, TOOL_CIRCLE); }
const char16_t* ToolTurnKindName(int32_t kind) { return NameOfKind(kTurnKinds, kind); }
int32_t ToolCoolantFromName(const char16_t* text) { return KindFromName(kCoolants, text, COOLANT_NONE); }

const char16_t* ToolCoolantName(int32_t coolant) {
  const char16_t* name = NameOfKind(kCoolants, coolant);
  return name != nullptr ? name : u"NONE";
}

void ToolTextCopy(char16_t* field, size_t capacity, const char16_t* source) {
  if (field == nullptr || capacity == 0) return;
  // The refills pass the record's own texts back in: the field is then its
  // own source and is only cut and cleared behind its text.
  if (source == field) {
    size_t n = 0;
    while (n + 1 < capacity && field[n] != 0) ++n;
    std::memset(field + n, 0, (capacity - n) * sizeof(char16_t));
    return;
  }
  std::memset(field, 0, capacity * sizeof(char16_t));
  if (source != nullptr) UStrCopyBounded(field, capacity, source);
}

// ---- Feeds and speeds ------------------------------------------------------

namespace {

const char kSrc[] = "src/Tool";

constexpr double kBaseFeedInch = 50.0;
constexpr double kBaseFeedMetric = 1000.0;

}  // namespace

ErrorKind ToolFeedsSpeedsDefaults(int32_t family, int32_t unitFlag, ToolFeedsSpeeds_t* out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::memset(out, 0, sizeof *out);
  if (family >= TOOL_FAMILY_MILL && family <= TOOL_FAMILY_SPECIFIC) {
    out->constantSurfaceSpeed = 0;
    out->feedPerRevolution = family == TOOL_FAMILY_TURN ? 1 : 0;
    out->rapidTransfer = 1;
    out->spindleSpeed = 8000.0;
    out->maxSpindleSpeed = 10000.0;
    out->auxFactor1 = 1.25;
    out->auxFactor2 = 0.75;
    out->auxFactor3 = 0.75;
    out->auxFactor4 = 2.0;
    out->feedFactorPercent = 100.0;
    out->firstCutPercent = 100.0;
    const double f = unitFlag != 0 ? kBaseFeedInch : kBaseFeedMetric;
    out->cutFeed = f;
    out->approachFeed = f;
    out->departFeed = f;
    out->engageFeed = 0.75 * f;
    out->retractFeed = 0.75 * f;
    out->plungeFeed = 2.0 * f;
    out->transferFeed = 2.0 * f;
  }
  out->defaultCutFeed = out->cutFeed;
  return ERR_OK;
}

int ToolFeedsSpeedsEqualNoFactors(const ToolFeedsSpeeds_t* a, const ToolFeedsSpeeds_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  return a->plungeFeed == b->plungeFeed && a->approachFeed == b->approachFeed && a->engageFeed == b->engageFeed &&
                 a->cutFeed == b->cutFeed && a->retractFeed == b->retractFeed && a->departFeed == b->departFeed &&
                 a->transferFeed == b->transferFeed && a->spindleSpeed == b->spindleSpeed &&
                 a->rapidTransfer == b->rapidTransfer && a->spindleDirection == b->spindleDirection &&
                 a->constantSurfaceSpeed == b->constantSurfaceSpeed &&
                 a->feedPerRevolution == b->feedPerRevolution
             ? 1
             : 0;
}

int ToolFeedsSpeedsEqual(const ToolFeedsSpeeds_t* a, const ToolFeedsSpeeds_t* b) {
  if (ToolFeedsSpeedsEqualNoFactors(a, b) == 0) return 0;
  return a->feedFactorPercent == b->feedFactorPercent && a->firstCutPercent == b->firstCutPercent ? 1 : 0;
}
