/*
 * Gives mills, drills, turning tools and specific tools one wrapper, Tool_t, made of a family
 * code, an untyped record, feeds and speeds and a holder. Functions here switch on the family to
 * cast the record to its real type, so the code and the record must always agree. The wrapper owns
 * its record and holder outline; ToolCreate takes the record over on success and ToolFree releases
 * both. The holder outline is derived from the holder sizes and the tool length and has to be
 * rebuilt when these change. Tool lists are circular, and reading and writing them goes through
 * the archive functions of the single families. Name tables and default feeds complete the set.
 */
#include "tools/Tool.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/UStr.h"
#include "base/stream.h"
#include "base/tol.h"
#include "tools/DTool.h"
#include "tools/KnifeTool.h"
#include "tools/TTool.h"
#include "tools/ToolArchive.h"
#include "tools/mtool.h"
#include "trace/traceHandle.h"

namespace {

struct KindName {
  int32_t kind;
  const char16_t* name;
};

// Searched in both directions, from text to code and back, with the first match winning. A code or
// a name entered twice would make the later entry unreachable in that direction.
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

// A name here does not mean that an outline can be built: TToolBuildProfile has no builder for
// PENTAGON, HEXAGON and OCTAGON and keeps the outline such a record already holds.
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
  // Missing and unknown text give the same fallback, so a caller can't tell a misspelt name from
  // the default kind.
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
  // Unlike the lookup by name, an unknown code has no default, so callers of the kind name
  // functions must expect null.
  return nullptr;
}

}  // namespace

// Text that is not in the table becomes a ball mill; the drill, turning and coolant lookups below
// fall back to DRILL, CIRCLE and NONE in the same way.
int32_t ToolMillKindFromName(const char16_t* text) { return KindFromName(kMillKinds, text, TOOL_BALL); }
const char16_t* ToolMillKindName(int32_t kind) { return NameOfKind(kMillKinds, kind); }
int32_t ToolDrillKindFromName(const char16_t* text) { return KindFromName(kDrillKinds, text, TOOL_DRILL); }
const char16_t* ToolDrillKindName(int32_t kind) { return NameOfKind(kDrillKinds, kind); }
int32_t ToolTurnKindFromName(const char16_t* text) { return KindFromName(kTurnKinds, text, TOOL_CIRCLE); }
const char16_t* ToolTurnKindName(int32_t kind) { return NameOfKind(kTurnKinds, kind); }
int32_t ToolCoolantFromName(const char16_t* text) { return KindFromName(kCoolants, text, COOLANT_NONE); }

const char16_t* ToolCoolantName(int32_t coolant) {
  const char16_t* name = NameOfKind(kCoolants, coolant);
  // A coolant name is never null: an unknown code reads as NONE, which matches the fallback of
  // ToolCoolantFromName.
  return name != nullptr ? name : u"NONE";
}

// ---- Feeds and speeds ------------------------------------------------------

namespace {

const char kSrc[] = "src/Tool";

constexpr double kBaseFeedInch = 50.0;
constexpr double kBaseFeedMetric = 1000.0;

}  // namespace

ErrorKind ToolFeedsSpeedsDefaults(int32_t family, int32_t unitFlag, ToolFeedsSpeeds_t* out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Everything is zeroed first, so a field not set below, such as the spindle direction, is 0. A
  // family outside the known range gets a record of zeros and still ERR_OK.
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
    // The other feeds are shares of this base. In inches it is 50, giving 37.5 for engage and
    // retract and 100 for plunge and transfer; in metric units it is 1000, giving 750 and 2000.
    const double f = unitFlag != 0 ? kBaseFeedInch : kBaseFeedMetric;
    out->cutFeed = f;
    out->approachFeed = f;
    out->departFeed = f;
    out->engageFeed = 0.75 * f;
    out->retractFeed = 0.75 * f;
    out->plungeFeed = 2.0 * f;
    out->transferFeed = 2.0 * f;
  }
  // Comes last because it copies the cut feed just chosen, or the zero of an unknown family.
  out->defaultCutFeed = out->cutFeed;
  return ERR_OK;
}

int ToolFeedsSpeedsEqualNoFactors(const ToolFeedsSpeeds_t* a, const ToolFeedsSpeeds_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  // Values are compared exactly, without a tolerance. The percentages, the four auxiliary factors,
  // the maximum spindle speed and the default cut feed are not looked at, so records that differ
  // only there count as equal.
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
  // This call also turns away null arguments, which is why the next line can read both records
  // without a test.
  if (ToolFeedsSpeedsEqualNoFactors(a, b) == 0) return 0;
  return a->feedFactorPercent == b->feedFactorPercent && a->firstCutPercent == b->firstCutPercent ? 1 : 0;
}

// ---- Tool wrapper ----------------------------------------------------------

namespace {

// Characters of a name that a description shows.
constexpr size_t kDescribeNameUnits = 15;
// Archive version of the milling-only tool lists.
constexpr double kMillingListVersion = 2.0;

Tool_t* NewWrapper(int32_t family) {
  // Zeroed memory gives a null record and a null holder outline, so a wrapper can go to ToolFree
  // at any stage of being filled.
  Tool_t* t = static_cast<Tool_t*>(std::calloc(1, sizeof(Tool_t)));
  if (t != nullptr) t->family = family;
  return t;
}

bool HasHolder(int32_t family) {
  // Turning tools are left out: their holder outline comes from TToolHolderProfile and is not kept
  // through this wrapper's diameter and length.
  return family == TOOL_FAMILY_MILL || family == TOOL_FAMILY_DRILL || family == TOOL_FAMILY_SPECIFIC;
}

// The height the holder starts at: the tool's total length.
double HolderBase(const Tool_t* t) {
  if (t->record == nullptr) return 0.0;
  switch (t->family) {
    case TOOL_FAMILY_MILL: return static_cast<const MTool_t*>(t->record)->totalLength;
    case TOOL_FAMILY_DRILL: return static_cast<const DTool_t*>(t->record)->totalLength;
    case TOOL_FAMILY_SPECIFIC: return static_cast<const CSpecificTool*>(t->record)->GetLength();
    default: return 0.0;
  }
}

// The family decides which release function runs, so it must not be changed while a record is
// attached. The caller's pointer is cleared afterwards.
void FreeRecord(int32_t family, void** record) {
  if (*record == nullptr) return;
  switch (family) {
    case TOOL_FAMILY_MILL: {
      MTool_t* m = static_cast<MTool_t*>(*record);
      MToolFree(&m);
      break;
    }
    case TOOL_FAMILY_DRILL: {
      DTool_t* d = static_cast<DTool_t*>(*record);
      DToolFree(&d);
      break;
    }
    case TOOL_FAMILY_TURN: {
      TTool_t* tt = static_cast<TTool_t*>(*record);
      TToolFree(&tt);
      break;
    }
    case TOOL_FAMILY_SPECIFIC: delete static_cast<CSpecificTool*>(*record); break;
    default: break;
  }
  *record = nullptr;
}

// A copy of a family record in a new record of its own.
ErrorKind CopyRecord(int32_t family, const void* source, void** out) {
  *out = nullptr;
  // A wrapper without a record is copied as one without a record, which is not an error.
  if (source == nullptr) return ERR_OK;
  switch (family) {
    case TOOL_FAMILY_MILL: {
      // The new record starts zeroed and belongs to the smart pointer until the copy has
      // succeeded, so a failing copy is released on return. The drill and turning cases work the
      // same way.
      MToolPtr m(static_cast<MTool_t*>(std::calloc(1, sizeof(MTool_t))));
      if (m == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      const ErrorKind rc = MToolCopy(static_cast<const MTool_t*>(source), m.get());
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *out = m.release();
      return ERR_OK;
    }
    case TOOL_FAMILY_DRILL: {
      DToolPtr d(static_cast<DTool_t*>(std::calloc(1, sizeof(DTool_t))));
      if (d == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      const ErrorKind rc = DToolCopy(static_cast<const DTool_t*>(source), d.get());
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *out = d.release();
      return ERR_OK;
    }
    case TOOL_FAMILY_TURN: {
      TToolPtr tt(static_cast<TTool_t*>(std::calloc(1, sizeof(TTool_t))));
      if (tt == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      const ErrorKind rc = TToolCopy(static_cast<const TTool_t*>(source), tt.get());
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *out = tt.release();
      return ERR_OK;
    }
    case TOOL_FAMILY_SPECIFIC: {
      // Only the knife is known: a copy of anything else would be a
      // wrapper without a record.
      const CKnifeTool* knife = dynamic_cast<const CKnifeTool*>(static_cast<const CSpecificTool*>(source));
      if (knife == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
      // The pointer is converted to the base class before it becomes void*, because the rest of
      // this code casts the record back to CSpecificTool*. Storing the CKnifeTool pointer itself
      // would rely on both having the same address.
      CKnifeTool* copy = new (std::nothrow) CKnifeTool(*knife);
      if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      *out = static_cast<CSpecificTool*>(copy);
      return ERR_OK;
    }
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
}

int32_t RecordKind(const Tool_t* t) {
  if (t->record == nullptr) return 0;
  switch (t->family) {
    case TOOL_FAMILY_MILL: return static_cast<const MTool_t*>(t->record)->kind;
    case TOOL_FAMILY_DRILL: return static_cast<const DTool_t*>(t->record)->kind;
    case TOOL_FAMILY_TURN: return static_cast<const TTool_t*>(t->record)->kind;
    case TOOL_FAMILY_SPECIFIC: return static_cast<const CSpecificTool*>(t->record)->GetKind();
    default: return 0;
  }
}

int32_t RecordStamp(const Tool_t* t) {
  // -1 lies below the stamps that count from zero, so a missing record doesn't win in
  // ToolListMaxStamp.
  if (t->record == nullptr) return -1;
  switch (t->family) {
    case TOOL_FAMILY_MILL: return static_cast<const MTool_t*>(t->record)->changeStamp;
    case TOOL_FAMILY_DRILL: return static_cast<const DTool_t*>(t->record)->changeStamp;
    case TOOL_FAMILY_TURN: return static_cast<const TTool_t*>(t->record)->changeStamp;
    case TOOL_FAMILY_SPECIFIC: return static_cast<const CSpecificTool*>(t->record)->GetChangeStamp();
    default: return -1;
  }
}

// "%.<precision>g" in the C locale.
std::u16string FormatG(double value, int precision) {
  // Large enough for the 2 and 3 significant digits used here. With 3 digits 12.345 becomes 12.3,
  // and with 2 digits 1000 becomes 1e+03.
  char buffer[64];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  return std::u16string(buffer, r.ptr);
}

std::u16string FormatInt(long long value) {
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::u16string(buffer, r.ptr);
}

// RPM as the description shows it: truncated toward zero, held in the int
// range.
int32_t Rpm(double speed) {
  // The order matters: a value that is not a number fails both comparisons below and would reach
  // the cast, whose result is undefined for it as for values outside the int range. 8000.9 gives
  // 8000.
  if (std::isnan(speed)) return 0;
  if (speed >= 2147483647.0) return INT32_MAX;
  if (speed <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(speed);
}

std::u16string ShortName(const char16_t* name) {
  std::u16string s;
  // Stops at the terminating zero or after 15 units, whichever comes first, so a long name is cut
  // without a mark.
  for (size_t i = 0; i < kDescribeNameUnits && name[i] != 0; ++i) s.push_back(name[i]);
  return s;
}

bool KindKept(int32_t kind, const int32_t* kinds, int32_t kindCount) {
  // A null array means no filter and keeps everything, whereas an array with a count of 0 keeps
  // nothing.
  if (kinds == nullptr) return true;
  for (int32_t i = 0; i < kindCount; ++i) {
    if (kinds[i] == kind) return true;
  }
  return false;
}

// Wraps the record in a new bare wrapper and appends it; the record is
// freed when that fails.
ErrorKind AppendWrapped(int32_t family, void* record, ToolListNode_t** list) {
  // The record belongs to this function from the call on, whether it succeeds or not, so callers
  // must not free it after an error. The new wrapper has no holder and zero feeds.
  Tool_t* tool = NewWrapper(family);
  ToolListNode_t* node = static_cast<ToolListNode_t*>(std::calloc(1, sizeof(ToolListNode_t)));
  if (tool == nullptr || node == nullptr) {
    // The wrapper holds no record yet, so plain free is enough for it, and the record is released
    // on its own. Either pointer may be null, which free accepts.
    std::free(tool);
    std::free(node);
    FreeRecord(family, &record);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  tool->record = record;
  // A node linked to itself is a list of one, the form a circular list needs before it is
  // appended.
  node->next = node;
  node->prev = node;
  node->tool = tool;
  BsListAppendTyped(node, list);
  return ERR_OK;
}

}  // namespace

MTool_t* ToolMillRecord(const Tool_t* tool) {
  // The four accessors give null for another family as well as for a missing wrapper or record, so
  // callers can try them in turn in an if chain, as ToolDescribe does.
  return tool != nullptr && tool->family == TOOL_FAMILY_MILL ? static_cast<MTool_t*>(tool->record) : nullptr;
}

DTool_t* ToolDrillRecord(const Tool_t* tool) {
  return tool != nullptr && tool->family == TOOL_FAMILY_DRILL ? static_cast<DTool_t*>(tool->record) : nullptr;
}

TTool_t* ToolTurnRecord(const Tool_t* tool) {
  return tool != nullptr && tool->family == TOOL_FAMILY_TURN ? static_cast<TTool_t*>(tool->record) : nullptr;
}

CSpecificTool* ToolSpecificRecord(const Tool_t* tool) {
  return tool != nullptr && tool->family == TOOL_FAMILY_SPECIFIC ? static_cast<CSpecificTool*>(tool->record)
                                                                  : nullptr;
}

ErrorKind ToolHolderProfile(double base, double radius, double length, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A holder without length or radius is simply no holder: null and ERR_OK. The negated
  // comparisons send values that are not numbers the same way. What the output pointer held before
  // is not freed.
  if (!(length >= kTolZero) || !(radius >= kTolZero)) {
    *out = nullptr;
    return ERR_OK;
  }
  // The outline covers the stretch from base to base + length. A tool 100 long with a holder 40
  // wide and 60 long gives a half rectangle from 100 to 160 with radius 20.
  const ErrorKind rc = ToolHalfRectOutline(base, base + length, radius, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolRebuildHolderProfile(Tool_t* tool) {
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!HasHolder(tool->family)) return ERR_OK;
  // The old outline has to go first, since ToolHolderProfile overwrites the pointer. If building
  // then fails, the tool is left without the old outline.
  RingDestroy(&tool->holderProfile);
  const ErrorKind rc =
      ToolHolderProfile(HolderBase(tool), tool->holderDiameter / 2.0, tool->holderLength, &tool->holderProfile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolCreate(int32_t family, void* record, double holderDiameter, double holderLength, Tool_t** out) {
  if (out == nullptr || family < TOOL_FAMILY_MILL || family > TOOL_FAMILY_SPECIFIC) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The record must really be of the given family, which nothing here can check through a void
  // pointer. A specific tool has to be passed as CSpecificTool*.
  if (record == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Tool_t* tool = NewWrapper(family);
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  tool->record = record;
  // For a turning tool the two holder sizes are ignored and stay 0.
  if (HasHolder(family)) {
    tool->holderDiameter = holderDiameter;
    tool->holderLength = holderLength;
    const ErrorKind rc = ToolRebuildHolderProfile(tool);
    if (rc != ERR_OK) {
      // The record stays the caller's.
      tool->record = nullptr;
      ToolFree(&tool);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = tool;
  return ERR_OK;
}

ErrorKind ToolCopy(const Tool_t* source, Tool_t** out) {
  if (source == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The smart pointer frees the copy if the record can't be copied; the output is untouched in
  // that case.
  ToolPtr copy(NewWrapper(source->family));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = CopyRecord(source->family, source->record, &copy->record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::memcpy(&copy->feedsSpeeds, &source->feedsSpeeds, sizeof copy->feedsSpeeds);
  rc = ERR_OK;
  if (HasHolder(source->family)) {
    copy->holderDiameter = source->holderDiameter;
    copy->holderLength = source->holderLength;
    // The outline is copied as it stands and not rebuilt from the sizes. If this step fails, the
    // error is returned after the copy has been handed out, so the caller owns the copy even then.
    if (source->holderProfile != nullptr) rc = TraceCopy(source->holderProfile, &copy->holderProfile);
  }
  *out = copy.release();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ToolFree(Tool_t** tool) {
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*tool == nullptr) return ERR_OK;
  // The record goes before the wrapper because its family code is read from there. The pointer is
  // cleared at the end, so a second call does nothing.
  FreeRecord((*tool)->family, &(*tool)->record);
  RingDestroy(&(*tool)->holderProfile);
  std::free(*tool);
  *tool = nullptr;
  return ERR_OK;
}

int ToolEqual(const Tool_t* a, const Tool_t* b) {
  if (a == nullptr || b == nullptr || a->family != b->family) return 0;
  // Two tools are equal when family and record are; feeds, speeds and holder sizes play no part.
  // Specific tools without a record are never equal, not even to each other.
  switch (a->family) {
    case TOOL_FAMILY_MILL:
      return MToolEqual(static_cast<const MTool_t*>(a->record), static_cast<const MTool_t*>(b->record));
    case TOOL_FAMILY_DRILL:
      return DToolEqual(static_cast<const DTool_t*>(a->record), static_cast<const DTool_t*>(b->record));
    case TOOL_FAMILY_TURN:
      return TToolEqual(static_cast<const TTool_t*>(a->record), static_cast<const TTool_t*>(b->record));
    case TOOL_FAMILY_SPECIFIC: {
      const CSpecificTool* sa = static_cast<const CSpecificTool*>(a->record);
      const CSpecificTool* sb = static_cast<const CSpecificTool*>(b->record);
      return sa != nullptr && sb != nullptr && sa->IsEqual(sb) ? 1 : 0;
    }
    default: return 0;
  }
}

int ToolIsFormKind(const Tool_t* tool) {
  if (tool == nullptr) return 0;
  // Works on the kind code alone, without asking for the family. A tool without a record has kind
  // 0.
  const int32_t k = RecordKind(tool);
  return k == TOOL_FACE || k == TOOL_DOVETAIL || k == TOOL_LOLLIPOP || k == TOOL_USER_DEFINED || k == TOOL_FILLET
             ? 1
             : 0;
}

int32_t ToolGetCoolant(const Tool_t* tool) {
  if (tool == nullptr || tool->record == nullptr) return COOLANT_NONE;
  switch (tool->family) {
    case TOOL_FAMILY_MILL: return static_cast<const MTool_t*>(tool->record)->coolant;
    case TOOL_FAMILY_DRILL: return static_cast<const DTool_t*>(tool->record)->coolant;
    case TOOL_FAMILY_TURN: return static_cast<const TTool_t*>(tool->record)->coolant;
    case TOOL_FAMILY_SPECIFIC: return static_cast<const CSpecificTool*>(tool->record)->GetCoolant();
    default: return COOLANT_NONE;
  }
}

ErrorKind ToolApplyLegacyDefaults(Tool_t* tool) {
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double radius = 0.0;
  if (MTool_t* m = ToolMillRecord(tool)) {
    MToolLegacyUpgrade(m);
    // Read after the upgrade, so the holder is sized from the record as it now stands.
    radius = m->radius;
  } else if (DTool_t* d = ToolDrillRecord(tool)) {
    DToolLegacyUpgrade(d);
    radius = d->radius;
  } else {
    return tool->family;
  }
  // Replaces whatever holder the tool had. A radius of 5 gives a holder 15 wide and 20 long, and
  // the outline must be rebuilt to follow the new sizes.
  tool->holderDiameter = 3.0 * radius;
  tool->holderLength = 4.0 * radius;
  const ErrorKind rc = ToolRebuildHolderProfile(tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void ToolDescribe(const Tool_t* tool, char16_t* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  // The text is emptied first, so a missing tool, a missing record or a specific tool gives an
  // empty string.
  buffer[0] = 0;
  if (tool == nullptr || tool->record == nullptr) return;
  const std::u16string rpm = FormatInt(Rpm(tool->feedsSpeeds.spindleSpeed));
  const std::u16string feed = FormatG(tool->feedsSpeeds.cutFeed, 2);
  std::u16string line;
  // Starts the line afresh with the short name and the tool number. A mill's full text then reads
  // like: EM | #3 | Dia:10, CRad:1, Taper:0 deg | RPM: 8000 | F: 1e+03.
  auto head = [&](const char16_t* name, int32_t number) {
    line = ShortName(name) + u" | #" + FormatInt(number) + u" | ";
  };
  if (const MTool_t* m = ToolMillRecord(tool)) {
    head(m->name, m->toolNumber);
    line += u"Dia:" + FormatG(2.0 * m->radius, 3) + u", CRad:" + FormatG(m->cornerRadius, 3) + u", Taper:" +
            FormatG(m->taperAngle, 3) + u" deg";
  } else if (const DTool_t* d = ToolDrillRecord(tool)) {
    head(d->name, d->toolNumber);
    line += u"Dia:" + FormatG(2.0 * d->radius, 3) + u", Tip Angle:" + FormatG(d->tipAngle, 3) + u" deg";
  } else if (const TTool_t* t = ToolTurnRecord(tool)) {
    head(t->name, t->toolNumber);
    line += u"Rad:" + FormatG(t->noseRadius, 3) + u", Tip Angle:" + FormatG(t->includedAngle, 3) + u" deg";
  } else {
    return;
  }
  line += u" | RPM: " + rpm + u" | F: " + feed;
  UStrCopyBounded(buffer, capacity, line.c_str());
}

ErrorKind ToolListFree(ToolListNode_t** list) {
  if (list == nullptr) return ERR_OK;
  ToolListNode_t* node = nullptr;
  // Each node is taken out of the ring before it is freed, so the list head doesn't point at freed
  // memory while the loop runs.
  while (*list != nullptr && BsListPopFirstTyped(list, &node) == ERR_OK) {
    ToolFree(&node->tool);
    std::free(node);
  }
  *list = nullptr;
  return ERR_OK;
}

int32_t ToolListMaxStamp(const ToolListNode_t* list) {
  int32_t best = -1;
  if (list == nullptr) return best;
  const ToolListNode_t* n = list;
  // The list is circular, so the walk ends on meeting its head again and not at null; that is why
  // an empty list returns earlier. Without a stamp above it the result stays -1.
  do {
    if (n->tool != nullptr) {
      const int32_t s = RecordStamp(n->tool);
      if (s > best) best = s;
    }
    n = static_cast<const ToolListNode_t*>(n->next);
  } while (n != list);
  return best;
}

ErrorKind ToolListWrite(FILE* file, const ToolListNode_t* list) {
  // Decides what goes into the file: tools with a record from the mill, drill and turning
  // families. The count and the entries both use this test; if they differed, a reader would stop
  // too early or run past the end.
  auto stored = [](const Tool_t* t) {
    return t != nullptr && t->record != nullptr && t->family >= TOOL_FAMILY_MILL && t->family <= TOOL_FAMILY_TURN;
  };
  int32_t count = 0;
  if (list != nullptr) {
    const ToolListNode_t* n = list;
    do {
      if (stored(n->tool)) ++count;
      n = static_cast<const ToolListNode_t*>(n->next);
    } while (n != list);
  }
  if (!StreamPutI32(file, count)) return ErrorFail(ERR_WRITE, kSrc);
  if (list == nullptr) return ERR_OK;
  const ToolListNode_t* n = list;
  do {
    const Tool_t* t = n->tool;
    if (stored(t)) {
      // The family code comes before each record because ToolListRead chooses its reader by it.
      // Holder sizes and the wrapper's feeds are not written by this function.
      if (!StreamPutI32(file, t->family)) return ErrorFail(ERR_WRITE, kSrc);
      ErrorKind rc = ERR_OK;
      switch (t->family) {
        case TOOL_FAMILY_MILL: rc = MToolArchiveWrite(file, static_cast<const MTool_t*>(t->record)); break;
        case TOOL_FAMILY_DRILL: rc = DToolArchiveWrite(file, static_cast<const DTool_t*>(t->record)); break;
        // Here this can only be a turning tool, since the test above lets three families through.
        default: rc = TToolWrite(file, static_cast<const TTool_t*>(t->record)); break;
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = static_cast<const ToolListNode_t*>(n->next);
  } while (n != list);
  return ERR_OK;
}

ErrorKind ToolListRead(double version, FILE* file, const int32_t* kinds, int32_t kindCount, ToolListNode_t** out) {
  if (file == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t count = 0;
  if (!StreamGetI32(file, &count)) return ErrorFail(ERR_READ, kSrc);
  // An empty list is a success that leaves the output as it was, so the caller should set it to
  // null beforehand.
  if (count < 1) return ERR_OK;
  ToolListPtr list;
  // Entries are read one at a time: a count larger than the data ends in a
  // short read, never in an allocation ahead of it.
  for (int32_t i = 0; i < count; ++i) {
    int32_t tag = -1;
    if (!StreamGetI32(file, &tag)) return ErrorFail(ERR_READ, kSrc);
    void* record = nullptr;
    ErrorKind rc = ERR_OK;
    bool kept = true;
    switch (tag) {
      case TOOL_FAMILY_MILL: {
        MTool_t* m = nullptr;
        rc = MToolArchiveRead(version, file, &m);
        // The filter can only be applied after reading, because the kind is inside the record and
        // the stream must move past the entry anyway.
        if (rc == ERR_OK && m != nullptr && !KindKept(m->kind, kinds, kindCount)) {
          MToolFree(&m);
          kept = false;
        }
        record = m;
        break;
      }
      case TOOL_FAMILY_DRILL: {
        // The reader itself upgrades the records of the older versions.
        DTool_t* d = nullptr;
        rc = DToolArchiveRead(version, file, &d);
        if (rc == ERR_OK && d != nullptr && !KindKept(d->kind, kinds, kindCount)) {
          DToolFree(&d);
          kept = false;
        }
        record = d;
        break;
      }
      case TOOL_FAMILY_TURN: {
        TTool_t* t = nullptr;
        // Turning tools are not filtered: they are kept whatever kinds the caller asked for.
        rc = TToolRead(version, file, &t);
        record = t;
        break;
      }
      default:
        // The entry's length is unknown: nothing after it can be found.
        return ErrorFail(ERR_READ, kSrc);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Must come before the null test, so that a record dropped by the filter is not reported as a
    // read error.
    if (!kept) continue;
    if (record == nullptr) return ErrorFail(ERR_READ, kSrc);
    // AppendWrapped may change the head, so it works on a plain pointer, which is given back to
    // the owner before the result is checked. On an error the tools read so far are then freed
    // with the list.
    ToolListNode_t* head = list.release();
    rc = AppendWrapped(tag, record, &head);
    list.reset(head);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = list.release();
  return ERR_OK;
}

ErrorKind ToolListReadMilling(FILE* file, const int32_t* kinds, int32_t kindCount, ToolListNode_t** out) {
  if (file == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MToolListNode_t* mills = nullptr;
  ErrorKind rc = MToolListArchiveReadNarrow(kMillingListVersion, file, &mills);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ToolListPtr list;
  MToolListNode_t* node = nullptr;
  while (mills != nullptr && BsListPopFirstTyped(&mills, &node) == ERR_OK) {
    // The record leaves the mill list here and belongs to this loop until it is freed by the
    // filter or passed to AppendWrapped. The node is only the shell around it.
    MTool_t* m = node->tool;
    std::free(node);
    if (m == nullptr) continue;
    if (!KindKept(m->kind, kinds, kindCount)) {
      MToolFree(&m);
      continue;
    }
    ToolListNode_t* head = list.release();
    rc = AppendWrapped(TOOL_FAMILY_MILL, m, &head);
    list.reset(head);
    if (rc != ERR_OK) {
      // Frees the mills not yet moved over. The one in hand was already released by AppendWrapped,
      // and those already wrapped go with the list owner.
      MToolListFree(&mills);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = list.release();
  return ERR_OK;
}
