// Canned cycles (see PostCycle.h).
#include "post/PostCycle.h"

#include <array>
#include <cmath>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/tol.h"
#include "cls/ClsCycles.h"
#include "cls/ClsPrint.h"
#include "post/internal/PostEmit.h"
#include "post/internal/PostExpr.h"
#include "post/PostMove.h"
#include "post/internal/PostMultiAxis.h"
#include "post/PostSession.h"
#include "post/internal/QlwCycles.h"
#include "post/QlwTabUtil.h"
#include "post/qlw.h"
#include "post/internal/PostCycleHeights.h"
#include "post/internal/PostRoundMemo.h"

namespace {

constexpr const char* kSrc = "post/PostCycle";
// More steps than this are not a drilling plan but an absurd increment.
constexpr double kMaxSteps = 1e6;

TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

double Units() { return PostSessionSlotDouble(TABSLOT_SCALE_FOR_UNITS, 1.0); }

bool Is(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

std::string Fixed(double v, int decimals) {
  const std::u16string t = PostExprFormatFixed(v, decimals);
  return std::string(t.begin(), t.end());
}

void Count(int slot) {
  if (TabEntry_t* e = Slot(slot)) TabSetInt(e, e->IntValue + 1);
}

void Report(FILE* listing, const char* text) {
  if (listing != nullptr) std::fputs(text, listing);
}

// (decimal point, trailing zeros, decimals) as the cycle table gives them.
void SetFormatted(int slot, double v, int point, int trailing, int decimals, const PostDefinition_t* def) {
  if (TabEntry_t* e = Slot(slot)) TabSetDoubleFormatted(e, v, point, trailing, decimals, def->General.OutputPlusSign);
}

struct CycleKind {
  int32_t type;
  const char16_t* code;
  PostLineList* lines;
};

// The kind of a CYCLE record by its row in the cycle table.
CycleKind KindOf(const ClsCycle_t* c, const PostDefinition_t* def) {
  const int32_t row = ClsCycleRowOf(c->code, c->variant, c->dwell, c->orient, c->tapKind);
  if (row < 0) return {POST_CYCLE_NONE, nullptr, nullptr};
  return {kClsCycles[row].kind, PostCycleCodeText(def, row), PostCycleRowLines(def, row)};
}

// The field of a cycle row's code text or block lines in a definition.
void* RowField(const PostDefinition_t* def, int32_t row, bool lines) {
  if (def == nullptr || row < 0 || row >= kClsCycleCount) return nullptr;
  // The setting indices of the rows' keys, found once.
  struct Indices {
    int32_t code, lines;
  };
  static const std::array<Indices, kClsCycleCount> indices = [] {
    std::array<Indices, kClsCycleCount> r{};
    for (int32_t i = 0; i < kClsCycleCount; ++i) {
      r[i] = {QlwSettingIndex("CYCLES", kQlwCycles[i].codeKey), QlwSettingIndex("CYCLES", kQlwCycles[i].linesKey)};
    }
    return r;
  }();
  const int32_t index = lines ? indices[row].lines : indices[row].code;
  QlwSetting_t setting;
  if (index < 0 || QlwSettingAt(const_cast<PostDefinition_t*>(def), index, &setting) != ERR_OK) return nullptr;
  return setting.field;
}

// Sets the code of a selected cycle; false (after the report) when the
// definition has no code text for it.
bool SetCycleCode(const char16_t* code, int32_t type, FILE* listing) {
  TabEntry_t* cyclType = Slot(TABSLOT_CYCL_TYPE);
  TabEntry_t* cyclCode = Slot(TABSLOT_CYCL_CODE);
  if (cyclType != nullptr) TabSetInt(cyclType, type);
  if (cyclCode != nullptr && (code == nullptr || code[0] == 0)) {
    TabSetText(cyclCode, u"");
    if (cyclType != nullptr) TabSetInt(cyclType, POST_CYCLE_NONE);
    Report(listing, "This cycle operation is not effective.\n\n");
    return false;
  }
  if (cyclCode != nullptr) TabSetText(cyclCode, code);
  if (TabEntry_t* g = Slot(TABSLOT_G_CODE)) TabSetText(g, u"[CYCL_CODE]");
  return true;
}

// The cycle values a CYCLE record gives, as PostSetCycle stores them.
struct CycleValues {
  double clear, depth, feed, dwell, incr;
};

CycleValues ValuesOf(const ClsCycle_t* c, const PostDefinition_t* def) {
  const int m = def->Motion.NumOfDecimalPlaces;
  const int f = def->Feedrate.NumOfDecimalPlaces;
  const double d = Units() * def->Motion.ScaleFactorZ;
  CycleValues v;
  v.clear = MathRoundDecimals(c->clearance * d, m);
  v.depth = MathRoundDecimals(c->depth * d, m);
  v.feed = MathRoundDecimals(c->feed * def->Feedrate.ScaleFactor * Units(), f);
  MathClamp(def->Feedrate.LowValue, def->Feedrate.HighValue, &v.feed);
  v.dwell = MathRoundDecimals(c->dwell, def->Cycles.NumOfDecimalPlacesForDwell);
  v.incr = MathRoundDecimals(c->increment * d, m);
  return v;
}

// Z of a hole position as the moves write it.
double MoveZ(double z, const PostDefinition_t* def, const PostEnvSettings_t* settings) {
  double v = z * def->Motion.ScaleFactorZ * Units();
  double offset = PostSessionSlotDouble(TABSLOT_TOOL_ZOFFSET, 0.0);
  if (settings != nullptr && settings->zOffsetByToolLength) offset += PostSessionSlotDouble(TABSLOT_TOOL_LENGTH, 0.0);
  v = (v + offset) * (settings != nullptr ? settings->zScaleFactor : 1.0);
  return MathRoundDecimals(v, def->Motion.NumOfDecimalPlaces);
}

int32_t CycleRepeatTest(const char16_t* w, const void*) {
  if (Is(w, u"[SEQ_PRECHAR]") || Is(w, u"[SEQNUM]")) return POST_WORD_KEEP_BARE;
  if (Is(w, u"[NEXT_X]") || Is(w, u"[NEXT_Y]") || Is(w, u"[NEXT_NONMDL_X]") || Is(w, u"[NEXT_NONMDL_Y]")) {
    return POST_WORD_KEEP;
  }
  return POST_WORD_DROP;
}

// Emits one line (a copy, filtered when asked) with kind 1; 1 when written.
int EmitCycleLine(const char16_t* line, bool filter, bool stripFeed, PostDefinition_t* def, Tab_t** tab,
                  FILE* program, FILE* listing) {
  if (line == nullptr || line[0] == 0) return 0;
  if (UStrLength(line) >= POST_LINE_SIZE) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    Count(TABSLOT_TRANS_ERROR);
    return 0;
  }
  char16_t buffer[POST_LINE_SIZE];
  UStrCopyBounded(buffer, POST_LINE_SIZE, line);
  if (filter) PostFilterCycleRepeat(buffer);
  if (stripFeed) PostStripFeedWords(buffer);
  return PostEmitBlock(buffer, def, POST_BLOCK_PLAIN, tab, program, listing);
}

int EmitCycleLines(PostLineList* lines, bool filter, bool stripFeed, PostDefinition_t* def, Tab_t** tab,
                   FILE* program, FILE* listing) {
  if (lines == nullptr) return 0;
  int written = 0;
  const int n = ArrayPtrCount(lines);
  for (int i = 0; i < n; ++i) {
    written += EmitCycleLine(static_cast<const char16_t*>(ArrayPtrAt(lines, i)), filter, stripFeed, def, tab,
                             program, listing);
  }
  return written;
}

CLSToolOp_t* PopFirst(ClsDocument_t* doc) {
  if (doc == nullptr || doc->records == nullptr) return nullptr;
  BsListNode_t* head = doc->records;
  BsListNode_t* node = nullptr;
  if (BsListPopFirst(&head, &node) != ERR_OK) return nullptr;
  doc->records = static_cast<CLSToolOp_t*>(head);
  return static_cast<CLSToolOp_t*>(node);
}

// Puts a chain of records back in front of the document's list, in order.
void PutBack(ClsDocument_t* doc, CLSToolOp_t* chain) {
  if (chain == nullptr) return;
  BsListNode_t* head = doc->records;
  if (head == nullptr) {
    doc->records = chain;
    return;
  }
  BsListNode_t* c = chain;
  BsListAppendList(head, &c);  // the document's records follow the chain
  doc->records = static_cast<CLSToolOp_t*>(c);
}

void ReleaseAll(ClsDocument_t* doc, CLSToolOp_t** chain) {
  while (*chain != nullptr) {
    BsListNode_t* head = *chain;
    BsListNode_t* node = nullptr;
    if (BsListPopFirst(&head, &node) != ERR_OK || node == nullptr) break;
    *chain = static_cast<CLSToolOp_t*>(head);
    CLSToolOp_t* r = static_cast<CLSToolOp_t*>(node);
    ClsFreeRecord(doc, &r);
  }
}

bool IsCommand(const CLSToolOp_t* r, const char16_t* major, const char16_t* minor) {
  if (r->type != CLS_REC_COMMAND || r->payload == nullptr) return false;
  const auto* c = static_cast<const ClsCommand_t*>(r->payload);
  return (major == nullptr || Is(c->major, major)) && Is(c->minor, minor);
}

bool IsCycleOff(const CLSToolOp_t* r) {
  return r->type == CLS_REC_CYCLE && r->payload != nullptr &&
         static_cast<const ClsCycle_t*>(r->payload)->onFlag == 0;
}

}  // namespace

int32_t PostCycleType(const ClsCycle_t* cycle, const PostDefinition_t* def, const char16_t** code,
                      PostLineList** lines) {
  if (cycle == nullptr || def == nullptr) return 0;
  const CycleKind k = KindOf(cycle, def);
  if (code != nullptr) *code = k.code;
  if (lines != nullptr) *lines = k.lines;
  return k.type;
}

PostLineList* PostCycleLines(int32_t type, const PostDefinition_t* def) {
  return PostCycleRowLines(def, ClsCycleRowOfKind(type));
}

const char16_t* PostCycleCodeText(const PostDefinition_t* def, int32_t row) {
  return static_cast<const char16_t*>(RowField(def, row, false));
}

char16_t* PostCycleCodeText(PostDefinition_t* def, int32_t row) {
  return static_cast<char16_t*>(RowField(def, row, false));
}

PostLineList* PostCycleRowLines(const PostDefinition_t* def, int32_t row) {
  auto* field = static_cast<PostLineList**>(RowField(def, row, true));
  return field != nullptr ? *field : nullptr;
}

int PostSetCycle(const ClsCycle_t* cycle, PostDefinition_t* def, FILE* listing, int* cycleActive) {
  if (cycle == nullptr || def == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ++g_postCycleQuietChanges;
  TabEntry_t* cyclType = Slot(TABSLOT_CYCL_TYPE);
  if (cyclType == nullptr) {
    ErrorFail(ERR_FAILED, kSrc);
    return -1;
  }
  if (cycle->onFlag == 0) {
    if (cyclType->IntValue != POST_CYCLE_NONE && cyclType->IntValue != POST_CYCLE_OFF_PENDING) {
      TabSetInt(cyclType, POST_CYCLE_OFF_PENDING);
    } else {
      Report(listing, "Previous cycle code was not found\n\n");
    }
    if (cycleActive != nullptr) *cycleActive = 0;
    return 1;
  }
  if (cycleActive != nullptr) *cycleActive = 1;
  const CycleKind kind = KindOf(cycle, def);
  if (kind.type == 0) {
    TabSetInt(cyclType, POST_CYCLE_NONE);
    if (cycleActive != nullptr) *cycleActive = 0;
    // The holes of a cycle nobody can post would pass for plain moves.
    Report(listing, "\t\tError: CYCLE not posted: no cycle of this kind\n\n");
    Count(TABSLOT_TRANS_ERROR);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!SetCycleCode(kind.code, kind.type, listing)) {
    if (cycleActive != nullptr) *cycleActive = 0;
    Count(TABSLOT_TRANS_WARNING);
    return -3;
  }

  const int m = def->Motion.NumOfDecimalPlaces;
  const int f = def->Feedrate.NumOfDecimalPlaces;
  const int n = def->Cycles.NumOfDecimalPlacesForDwell;
  const double units = Units();
  const double d = units * def->Motion.ScaleFactorZ;
  const PostFeedrateSection_t& fr = def->Feedrate;

  SetFormatted(TABSLOT_CYCL_CLEAR, MathRoundDecimals(cycle->clearance * d, m), 1, 1, m, def);
  SetFormatted(TABSLOT_CYCL_DEPTH, MathRoundDecimals(cycle->depth * d, m), 1, 1, m, def);
  SetFormatted(TABSLOT_CYCL_TLANGL, cycle->csinkAngle, 1, 1, m, def);
  SetFormatted(TABSLOT_CYCL_DIA, MathRoundDecimals(cycle->csinkDiameter * d, m), 1, 1, m, def);
  SetFormatted(TABSLOT_CYCL_TPI, MathRoundDecimals(cycle->tpi * d, m), m, m, m, def);
  const bool tpi = std::fabs(cycle->tpi) > kTolZero;
  SetFormatted(TABSLOT_CYCL_1_PER_TPI, tpi ? MathRoundDecimals(d / cycle->tpi, m) : 0.0, m, m, m, def);
  if (TabEntry_t* ipr = Slot(TABSLOT_CYCL_IPR)) {
    double v = 0.0;
    if (tpi) {
      v = MathRoundDecimals(cycle->tpi * d * PostSessionSlotDouble(TABSLOT_SPINDLE_SPD, 0.0) * fr.ScaleFactor, f);
      double limit = v;
      if (v > fr.HighValue) limit = fr.HighValue;
      if (v < fr.LowValue) limit = fr.LowValue;
      if (limit != v) {
        if (listing != nullptr) {
          std::fprintf(listing, "Feed Rate %s -> %s\n\n", Fixed(v, 6).c_str(), Fixed(std::trunc(limit), 0).c_str());
        }
        v = limit;
      }
    }
    TabSetDoubleFormatted(ipr, v, f, f, f, def->General.OutputPlusSign);
  }
  double feed = MathRoundDecimals(cycle->feed * fr.ScaleFactor * units, f);
  MathClamp(fr.LowValue, fr.HighValue, &feed);
  SetFormatted(TABSLOT_CYCL_IPM, feed, f, f, f, def);
  PostSetFeedValue(Slot(TABSLOT_FEEDRATE), feed, def);
  SetFormatted(TABSLOT_CYCL_DWELL, MathRoundDecimals(cycle->dwell, n), n, 1, n, def);
  SetFormatted(TABSLOT_CYCL_SCALED_DWELL, MathRoundDecimals(cycle->dwell * def->Cycles.ScaleFactor, n), n, 1, n,
               def);
  SetFormatted(TABSLOT_CYCL_ORIENT, MathRoundDecimals(cycle->orient, m), m, m, m, def);
  SetFormatted(TABSLOT_CYCL_INCR, MathRoundDecimals(cycle->increment * d, m), m, m, m, def);

  // Step drilling: the number of steps and the depth of the first one. A
  // cycle without an increment has no steps (a count left from an earlier
  // cycle would otherwise stay in force).
  int steps = 0;
  if (cycle->increment > kTolZero) {
    double s = std::ceil(cycle->depth / cycle->increment);
    if (!(s > -kMaxSteps)) s = -kMaxSteps;
    if (!(s < kMaxSteps)) s = kMaxSteps;
    steps = static_cast<int>(s);
  }
  if (TabEntry_t* ns = Slot(TABSLOT_CYCL_NUM_STEPS)) TabSetInt(ns, steps);
  double startDepth = 0.0;
  if (steps > 1) {
    startDepth = cycle->increment;
  } else if (steps == 1 && std::fabs(cycle->depth - cycle->increment) > kTolZero) {
    startDepth = std::fmin(cycle->depth, cycle->increment);
  }
  SetFormatted(TABSLOT_STEP_START_DEPTH, MathRoundDecimals(startDepth * d, m), m, m, m, def);
  SetFormatted(TABSLOT_CYCL_CLEAR_PLUS_DEPTH, MathRoundDecimals((cycle->clearance + cycle->depth) * d, m), m, m, m,
               def);
  SetFormatted(TABSLOT_CYCL_NEG_CLEAR_PLUS_DEPTH, -MathRoundDecimals((cycle->clearance + cycle->depth) * d, m), m,
               m, m, def);
  return 1;
}

namespace {

// Called on every move, cycle or not, mostly with the values of the move
// before: each height keeps its last rounding.
PostRoundMemo g_heightMemo[8];

// The six heights of every move are pending values (TabEntry_t::Settle):
// kept as numbers, rounded and formatted only when something reaches their
// entries, as PostSetCoordinate would have done on the move.
struct PendingHeight {
  TabEntry_t* entry = nullptr;
  double value = 0.0;  // before rounding
  int decimals = 0, trailingZeros = 0, plusSign = 0;
};
constexpr int kPendingHeights = 6;
PendingHeight g_pendingHeights[kPendingHeights];
bool g_heightsPending = true;
// A move that leaves the heights as they are with no cycle selected is told
// first and returns at once (PostCyclePointQuiet).
bool g_quietMoves = true;
// The six pending heights were set together and none of them settled since.
bool g_heightsIntact = false;

void StoreHeight(TabEntry_t* e, double rounded, int decimals, int trailingZeros, int plusSign) {
  // A value rounded to zero from below is -0: it would print as "-0.".
  if (rounded == 0.0) rounded = 0.0;
  TabSetDoubleFormatted(e, rounded, decimals, trailingZeros, decimals, plusSign);
}

void SettleHeight(TabEntry_t* e) {
  g_heightsIntact = false;
  ++g_postCycleQuietChanges;
  for (int i = 0; i < kPendingHeights; ++i) {
    const PendingHeight& p = g_pendingHeights[i];
    if (p.entry == e) {
      StoreHeight(e, g_heightMemo[i].Round(p.value, p.decimals), p.decimals, p.trailingZeros, p.plusSign);
      return;
    }
  }
}

constexpr int kHeightSlots[kPendingHeights] = {TABSLOT_CYCL_Z_PLUS_DEPTH, TABSLOT_CYCL_Z_PLUS_CLEAR,
                                                TABSLOT_CYCL_Z_MINUS_DEPTH, TABSLOT_CYCL_Z_PLUS_DEPTH_PLUS_CLEAR,
                                                TABSLOT_CYCL_CLEAR_PLUS_INCR, TABSLOT_CYCL_DEPTH};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What the six intact pending heights were made from. A move at the same Z,
// with the same clearance and increment, makes the same six when the depth
// they were made from is the one its settling gives (depthKept).
struct HeightsKey {
  double z = 0.0, clear = 0.0, incr = 0.0;
  bool depthKept = false;
};
HeightsKey g_heightsKey;

// The value the pending depth settles to, as a move reads it.
double SettledDepth() {
  const PendingHeight& depth = g_pendingHeights[5];
  double rounded = g_heightMemo[5].Round(depth.value, depth.decimals);
  if (rounded == 0.0) rounded = 0.0;
  return TabFormattedValue(rounded);
}

// Whether the six pending heights are intact, each still pending in its
// entry and kept in the given format.
bool HeightsKept(int decimals, int trailingZeros, int plusSign) {
  if (!g_heightsIntact) return false;
  // The six were set together, in one format: the first tells for all. Its
  // slot is looked at first, as a record of an earlier session names a
  // freed entry.
  const PendingHeight& p = g_pendingHeights[0];
  return PostSessionSlots::Unsettled(kHeightSlots[0]) == p.entry && p.entry->Settle == SettleHeight &&
         p.decimals == decimals && p.trailingZeros == trailingZeros && p.plusSign == plusSign;
}

// Whether the six heights of a move at z are the pending heights of the move
// before, so that they can stay as they are: each still pending in its
// entry, kept in the same format, and made from the same Z, clearance and
// increment and from a depth that its own settling leaves as it is (the
// depth a move reads is the pending depth settled).
bool HeightsStay(double z, int decimals, int trailingZeros, int plusSign) {
  if (!HeightsKept(decimals, trailingZeros, plusSign)) return false;
  const double c = PostSessionSlotDouble(TABSLOT_CYCL_CLEAR, 0.0);
  const double incr = PostSessionSlotDouble(TABSLOT_CYCL_INCR, 0.0);
  const HeightsKey& key = g_heightsKey;
  if (key.depthKept && SameBits(z, key.z) && SameBits(c, key.clear) && SameBits(incr, key.incr)) return true;
  const double dp = SettledDepth();
  if (!SameBits(dp, g_pendingHeights[5].value)) return false;
  return SameBits(g_pendingHeights[0].value, z + dp) && SameBits(g_pendingHeights[1].value, z + c) &&
         SameBits(g_pendingHeights[2].value, z - dp) && SameBits(g_pendingHeights[3].value, z + c + dp) &&
         SameBits(g_pendingHeights[4].value, incr + c);
}

}  // namespace

void PostSetCycleHeightsPending(int on) {
  g_heightsPending = on != 0;
  g_heightsIntact = false;
  ++g_postCycleQuietChanges;
}

void PostSetQuietCyclePoints(int on) {
  g_quietMoves = on != 0;
  ++g_postCycleQuietChanges;
}

// The common move: the six heights stay as they are (HeightsStay) and no
// cycle is selected, so nothing else is read or written. Each value is read
// as PostSessionSlotDouble reads it, settled first; false whenever anything
// differs, for PostEmitDueCyclePoint to decide.
bool PostCyclePointQuiet(const PostDefinition_t* def) {
  if (!g_quietMoves || !g_heightsPending || !g_heightsKey.depthKept ||
      !HeightsKept(def->Motion.NumOfDecimalPlaces, def->Motion.ShowMotionTrailingZeros, def->General.OutputPlusSign)) {
    return false;
  }
  TabEntry_t* const* slots = PostSessionSlots::Table();
  auto same = [slots](int slot, double kept) {
    const TabEntry_t* e = slots[slot];
    TabSettle(e);
    return SameBits(e != nullptr ? e->DoubleValue : 0.0, kept);
  };
  if (!same(TABSLOT_NEXT_Z, g_heightsKey.z) || !same(TABSLOT_CYCL_CLEAR, g_heightsKey.clear) ||
      !same(TABSLOT_CYCL_INCR, g_heightsKey.incr)) {
    return false;
  }
  const TabEntry_t* type = slots[TABSLOT_CYCL_TYPE];
  TabSettle(type);
  return type != nullptr && type->IntValue == POST_CYCLE_NONE;
}

bool PostQuietMovesProve(PostQuietMoves_t* quiet, const PostDefinition_t* def) {
  quiet->changes = ~uint64_t{0};
  if (def == nullptr || !PostCyclePointQuiet(def)) return false;
  quiet->changes = g_postCycleQuietChanges;
  quiet->z = std::bit_cast<uint64_t>(g_heightsKey.z);
  quiet->next = PostSessionSlots::Table()[TABSLOT_NEXT_Z];
  return true;
}

int PostEmitDueCyclePoint(int repeat, PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return -1;
  ++g_postCycleQuietChanges;
  const int m = def->Motion.NumOfDecimalPlaces;
  const double z = PostSessionSlotDouble(TABSLOT_NEXT_Z, 0.0);
  // Most moves, in a cycle or not, leave Z and the cycle's values as they
  // were: the pending heights of the move before stay pending.
  const bool stay = g_heightsPending &&
                    HeightsStay(z, m, def->Motion.ShowMotionTrailingZeros, def->General.OutputPlusSign);
  // Reading a pending height (the depth) settles it first.
  const double dp = stay ? 0.0 : PostSessionSlotDouble(TABSLOT_CYCL_DEPTH, 0.0);
  const double c = PostSessionSlotDouble(TABSLOT_CYCL_CLEAR, 0.0);
  PostRoundMemo* memo = g_heightMemo;
  auto coord = [&](int i, int slot, double v) { PostSetCoordinate(Slot(slot), memo[i].Round(v, m), def); };
  auto height = [&](int i, int slot, double v) {
    if (!g_heightsPending) {
      coord(i, slot, v);
      return;
    }
    TabEntry_t* e = PostSessionSlots::Unsettled(slot);
    if (e == nullptr) return;
    // A value another owner left pending is computed before it is replaced;
    // a height of the move before is simply replaced.
    if (e->Settle != nullptr && e->Settle != SettleHeight) TabSettle(e);
    g_pendingHeights[i] = PendingHeight{e, v, m, def->Motion.ShowMotionTrailingZeros, def->General.OutputPlusSign};
    e->Settle = SettleHeight;
  };
  if (!stay) {
    g_heightsIntact = false;
    height(0, TABSLOT_CYCL_Z_PLUS_DEPTH, z + dp);
    height(1, TABSLOT_CYCL_Z_PLUS_CLEAR, z + c);
    height(2, TABSLOT_CYCL_Z_MINUS_DEPTH, z - dp);
    height(3, TABSLOT_CYCL_Z_PLUS_DEPTH_PLUS_CLEAR, z + c + dp);
    const double incr = PostSessionSlotDouble(TABSLOT_CYCL_INCR, 0.0);
    height(4, TABSLOT_CYCL_CLEAR_PLUS_INCR, incr + c);
    height(5, TABSLOT_CYCL_DEPTH, dp);
    if (g_heightsPending) {
      bool all = true;
      for (int i = 0; i < kPendingHeights; ++i) all = all && PostSessionSlots::Unsettled(kHeightSlots[i]) != nullptr;
      g_heightsIntact = all;
      if (all) g_heightsKey = HeightsKey{z, c, incr, SameBits(SettledDepth(), dp)};
    }
  }

  TabEntry_t* type = Slot(TABSLOT_CYCL_TYPE);
  if (type == nullptr || type->IntValue == POST_CYCLE_NONE || type->IntValue == POST_CYCLE_OFF_PENDING ||
      Slot(TABSLOT_CYCL_Z_PLUS_DEPTH) == nullptr || Slot(TABSLOT_CYCL_TLANGL) == nullptr ||
      Slot(TABSLOT_CYCL_DIA) == nullptr) {
    return -1;
  }
  const double u = std::tan((90.0 - PostSessionSlotDouble(TABSLOT_CYCL_TLANGL, 0.0) / 2.0) / 180.0 * kPi);
  const double half = PostSessionSlotDouble(TABSLOT_CYCL_DIA, 0.0) / 2.0;
  if (std::isfinite(u)) {
    coord(6, TABSLOT_CYCL_CSINK_DEPTH, z - half * u);
    coord(7, TABSLOT_CYCL_CSINK_DEPTH_PLUS_CLEAR, half * u + c);
  }

  PostLineList* lines = PostCycleLines(type->IntValue, def);
  if (!PostLinesHaveText(lines)) {
    // Without a block the hole would pass for drilled.
    Report(listing, "\t\tError: CYCLE not posted: the definition has no block for this cycle\n");
    Count(TABSLOT_TRANS_ERROR);
    ErrorFail(ERR_BAD_ARG, kSrc);
    return -2;
  }
  // A RAPID between holes leaves "[RAPID]" in "[G_CODE]": written into the
  // hole's block it would cancel the cycle and plunge at rapid to the depth.
  // The hole is the cycle's, and so is its motion code.
  if (type->IntValue < POST_CYCLE_OFF_PENDING || type->IntValue > POST_CYCLE_THREAD_SINGLE) {
    TabEntry_t* g = Slot(TABSLOT_G_CODE);
    if (g != nullptr && !Is(g->ValueText, u"[CYCL_CODE]")) TabSetText(g, u"[CYCL_CODE]");
  }
  int written = 0;
  if (repeat != 0 && def->Cycles.OptCycleCoordBlk[0] != 0) {
    written = EmitCycleLine(def->Cycles.OptCycleCoordBlk, false, false, def, tab, program, listing);
  } else {
    written = EmitCycleLines(lines, repeat != 0, false, def, tab, program, listing);
  }
  return -1 + written;
}

int PostCycleLookAhead(PostDefinition_t* def, ClsDocument_t* doc, const PostEnvSettings_t* settings) {
  if (def == nullptr || doc == nullptr) return -1;
  const double t = std::pow(10.0, -static_cast<double>(def->Motion.NumOfDecimalPlaces));
  TabEntry_t* type = Slot(TABSLOT_CYCL_TYPE);
  const CycleValues now = {PostSessionSlotDouble(TABSLOT_CYCL_CLEAR, 0.0),
                           PostSessionSlotDouble(TABSLOT_CYCL_DEPTH, 0.0), PostSessionSlotDouble(TABSLOT_CYCL_IPM, 0.0),
                           PostSessionSlotDouble(TABSLOT_CYCL_DWELL, 0.0),
                           PostSessionSlotDouble(TABSLOT_CYCL_INCR, 0.0)};
  CLSToolOp_t* aside = nullptr;
  bool offSeen = false;
  int result = -2;  // undecided
  while (result == -2) {
    CLSToolOp_t* r = PopFirst(doc);
    if (r == nullptr) {
      result = offSeen ? -1 : 0;
      break;
    }
    switch (r->type) {
      case CLS_REC_RAPID:
      case CLS_REC_MARKER:
        break;
      case CLS_REC_CYCLE: {
        const auto* c = static_cast<const ClsCycle_t*>(r->payload);
        if (c == nullptr) {
          result = -1;
        } else if (c->onFlag == 0) {
          offSeen = true;
        } else {
          // The next hole may only repeat the current cycle point when the
          // new cycle is the same cycle: the shortened block carries only X
          // and Y, so a different kind, feed, dwell or step would be lost.
          const CycleValues v = ValuesOf(c, def);
          const bool same = type != nullptr && PostCycleType(c, def, nullptr, nullptr) == type->IntValue &&
                            std::fabs(v.clear - now.clear) <= t && std::fabs(v.depth - now.depth) <= t &&
                            std::fabs(v.feed - now.feed) <= t && std::fabs(v.dwell - now.dwell) <= t &&
                            std::fabs(v.incr - now.incr) <= t && !(c->code == CLS_CYCLE_TAP && c->tapKind == CLS_TAP_KIND_PECK);
          if (same) {
            offSeen = false;
          } else {
            result = -1;
          }
        }
        break;
      }
      case CLS_REC_GOTO:
        if (offSeen) break;
        if (r->payload != nullptr &&
            std::fabs(MoveZ(static_cast<const ClsGoto_t*>(r->payload)->point.z, def, settings) -
                      PostSessionSlotDouble(TABSLOT_NEXT_Z, 0.0)) <= t) {
          PutBack(doc, r);
          r = nullptr;
          result = 0;
        } else {
          result = -1;
        }
        break;
      default:
        result = -1;
        break;
    }
    if (r != nullptr) {
      BsListNode_t* head = aside;
      BsListAppend(r, &head);
      aside = static_cast<CLSToolOp_t*>(head);
    }
  }
  if (result == 0) {
    ReleaseAll(doc, &aside);
  } else {
    PutBack(doc, aside);
  }
  return result;
}

int PostResetCycle(PostDefinition_t* def, Tab_t** tab) {
  if (def == nullptr) return 0;
  ++g_postCycleQuietChanges;
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  if (g != nullptr) TabSetText(g, def->Cycles.CycleOff);
  if (TabEntry_t* type = Slot(TABSLOT_CYCL_TYPE)) TabSetInt(type, POST_CYCLE_NONE);
  if (g != nullptr) TabSetText(g, u"[LINEAR]");
  if (tab != nullptr && *tab != nullptr) QlwTabUtilUpdateVariables(def, QLW_UPDATE_FEED_AGAIN, tab);
  if (TabEntry_t* ur = Slot(TABSLOT_BEF_URMODE)) TabSetText(ur, u"[LINEAR]");
  // The cycle-off code cancelled the cycle at the control, but it is no
  // motion code and left the cycle's code as the last one written: a next
  // cycle of the same code would leave it out and its hole block would move
  // in the control's G00/G01 to the hole depth. Forget the written code, as at
  // the start, so the next motion or cycle writes its code again.
  if (TabEntry_t* bef = Slot(TABSLOT_BEF_GCODE)) TabSetText(bef, u"BEF_GCODE");
  return 0;
}

int PostEmitCycleOff(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  TabEntry_t* type = Slot(TABSLOT_CYCL_TYPE);
  if (def == nullptr || type == nullptr || type->IntValue != POST_CYCLE_OFF_PENDING) return 0;
  if (TabEntry_t* g = Slot(TABSLOT_G_CODE)) TabSetText(g, def->Cycles.CycleOff);
  const int written = EmitCycleLines(def->Cycles.CycleOffCode, false, false, def, tab, program, listing);
  PostResetCycle(def, tab);
  return written;
}

void PostFilterCycleRepeat(char16_t* text) { PostFilterWords(text, CycleRepeatTest, nullptr); }

void PostStripFeedWords(char16_t* text) {
  if (text == nullptr) return;
  const std::u16string s(text);
  if (s.find(u"[FEEDRATE]") == std::u16string::npos && s.find(u"[FEEDRATE_BLK]") == std::u16string::npos) return;
  std::u16string out;
  size_t p = 0;
  for (;;) {
    const size_t open = s.find(u'[', p);
    if (open == std::u16string::npos) break;
    const size_t close = s.find(u']', open + 1);
    if (close == std::u16string::npos) break;
    const std::u16string word = s.substr(open, close - open + 1);
    if (word != u"[FEEDRATE]" && word != u"[FEEDRATE_BLK]") out += word;
    p = close + 1;
  }
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) text[i] = out[i];
  text[n] = 0;
}

// ---- Thread cycles ----------------------------------------------------------------

int PostSetThreadCycle(const PostThreadContext_t* context, ClsDocument_t* doc, const ClsThread_t* thread,
                       PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (thread == nullptr || def == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ++g_postCycleQuietChanges;
  const PostThreadContext_t none{};
  if (context == nullptr) context = &none;
  const int m = def->Motion.NumOfDecimalPlaces;
  const double units = Units();
  const int plus = def->General.OutputPlusSign;
  auto coord = [&](int slot, double v) { PostSetCoordinate(Slot(slot), MathRoundDecimals(v * units, m), def); };
  coord(TABSLOT_THREAD_DEPTH, thread->depth);
  coord(TABSLOT_THREAD_MIN_DEPTH, thread->minimumDepth);
  coord(TABSLOT_THREAD_MAJOR_DIA, thread->majorDiameter);
  coord(TABSLOT_THREAD_MINOR_DIA, thread->minorDiameter);
  coord(TABSLOT_THREAD_PITCH, thread->pitch);
  coord(TABSLOT_THREAD_LENGTH, thread->length);
  coord(TABSLOT_THREAD_TAPER, thread->taper);
  coord(TABSLOT_THREAD_PULL_OUT_DIST, thread->pullOut);
  coord(TABSLOT_THREAD_FINISH_STOCK, thread->finishStock);
  if (TabEntry_t* e = Slot(TABSLOT_THREAD_FIRST_DEPTH)) {
    const int nd = def->Cycles.NumOfDecimalPlacesForThreadFirstDepth;
    const double v = MathRoundDecimals(thread->firstCutDepth * units, m) * def->Cycles.ScaleFactorThreadFirstDepth;
    TabSetDoubleFormatted(e, v, nd, 0, nd, plus);
  }
  // An angle is no length: the unit factor does not apply to it.
  if (TabEntry_t* e = Slot(TABSLOT_THREAD_ANGLE)) {
    TabSetDoubleFormatted(e, MathRoundDecimals(thread->angle, m), 0, 0, 0, plus);
  }
  {
    double z = thread->finishZ * def->Motion.ScaleFactorZ * units + PostSessionSlotDouble(TABSLOT_TOOL_ZOFFSET, 0.0);
    if (context->settings != nullptr) z *= context->settings->zScaleFactor;
    PostSetCoordinate(Slot(TABSLOT_THREAD_FINISH_Z), MathRoundDecimals(z, m), def);
  }
  if (TabEntry_t* e = Slot(TABSLOT_THREAD_DIR)) TabSetInt(e, thread->hand);
  if (TabEntry_t* e = Slot(TABSLOT_THREAD_FINISH_NUMCUTS)) TabSetInt(e, thread->finishCuts);
  if (TabEntry_t* e = Slot(TABSLOT_THREAD_INFEED_TYPE)) TabSetInt(e, thread->infeedType);

  int32_t type = POST_CYCLE_NONE;
  switch (thread->mode) {
    case 0: type = POST_CYCLE_THREAD_AUTOMATIC; break;
    case 1: type = POST_CYCLE_THREAD_BOX; break;
    case 2: type = POST_CYCLE_THREAD_SINGLE; break;
    default: break;
  }
  const char16_t* code = PostCycleCodeText(def, ClsCycleRowOfKind(type));
  int result = 1;
  if (type == POST_CYCLE_NONE) {
    if (TabEntry_t* t = Slot(TABSLOT_CYCL_TYPE)) TabSetInt(t, POST_CYCLE_NONE);
    Report(listing, "\t\tError: thread CYCLE not posted: the definition has no cycle of this kind\n\n");
    Count(TABSLOT_TRANS_ERROR);
    ErrorFail(ERR_BAD_ARG, kSrc);
    result = ERR_BAD_ARG;
  } else if (!SetCycleCode(code, type, listing)) {
    // Its passes as plain moves would cut without the thread's spindle sync.
    Report(listing, "\t\tError: thread CYCLE not posted\n\n");
    Count(TABSLOT_TRANS_ERROR);
    type = POST_CYCLE_NONE;
    result = -3;
  }
  PostLineList* lines = PostCycleLines(type, def);

  int* line = context->listingLine;
  bool firstGoto = true, passesOn = false, firstPass = true, done = false;
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  while (!done) {
    CLSToolOp_t* r = PopFirst(doc);
    if (r == nullptr) break;
    if (listing != nullptr) {
      std::fprintf(listing, "%d\t", line != nullptr ? *line : 0);
      if (ClsPrintRecord(r, listing) == 0) std::fputc('\n', listing);
    }
    if (line != nullptr) ++*line;
    const bool move = ClsIsLinearType(r->type) && r->payload != nullptr;
    const int notFirst = context->notFirstMotion != nullptr ? *context->notFirstMotion : 1;
    auto setMove = [&]() {
      PostSetLinearMove(ClsMovePoint(r), nullptr, context->settings, notFirst, def, context->force);
      if (context->notFirstMotion != nullptr) *context->notFirstMotion = 1;
    };
    if (type == POST_CYCLE_NONE) {
      done = IsCommand(r, u"THREAD", u"END") || IsCycleOff(r);
    } else if (type == POST_CYCLE_THREAD_AUTOMATIC) {
      if (move && firstGoto) {
        firstGoto = false;
        setMove();
        PostEmitMotionBlock(def, tab, program, listing);
      } else if (IsCommand(r, nullptr, u"ON")) {
        EmitCycleLines(lines, false, false, def, tab, program, listing);
      } else if (IsCycleOff(r)) {
        done = true;
      }
    } else {
      if (IsCommand(r, u"THREAD", u"END")) {
        done = true;
      } else if (IsCommand(r, nullptr, u"ON")) {
        passesOn = true;
      } else if (IsCycleOff(r)) {
        passesOn = false;
      } else if (move && passesOn) {
        setMove();
        if (g != nullptr) TabSetText(g, u"[CYCL_CODE]");
        if (type == POST_CYCLE_THREAD_BOX) {
          if (TabEntry_t* pre = Slot(TABSLOT_PRE_LINE)) TabSetText(pre, u"");
        }
        EmitCycleLines(lines, false, !firstPass, def, tab, program, listing);
        firstPass = false;
      } else if (move) {
        if (g != nullptr) TabSetText(g, u"[RAPID]");
        if (type == POST_CYCLE_THREAD_SINGLE) {
          setMove();
          PostEmitMotionBlock(def, tab, program, listing);
        }
      }
    }
    ClsFreeRecord(doc, &r);
  }
  return result;
}
