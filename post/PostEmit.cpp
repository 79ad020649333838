// Block emission and variable expansion (see PostEmit.h).
#include "post/internal/PostEmit.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <string_view>
#include <unordered_map>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/UStr.h"
#include "base/array.h"
#include "base/error.h"
#include "base/tol.h"
#include "post/PostExpand.h"
#include "post/internal/PostFormatter.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"

namespace {

constexpr const char* kSrc = "post/PostEmit";
constexpr size_t kLine = POST_LINE_SIZE;      // buffer size, terminator included
constexpr size_t kLineMax = POST_LINE_SIZE - 1;

// What the expansion does with a variable beyond substituting its value.
enum Rule : int {
  RULE_VALUE = 0,
  RULE_TIME_STAMP,
  RULE_SPINDLE_BLK,
  RULE_SPINDLE_VALUE,  // [SPINDLE_SPD], [SPINDLE_ARC]
  RULE_SEQNUM,
  RULE_SEQ_PRECHAR,
  RULE_FEEDRATE_BLK,
  RULE_EXTRUSION_BLK,
  RULE_FEEDRATE,  // [FEEDRATE], [ZFEEDRATE]
  RULE_URMODE_CODE,  // [CYCL_CODE], [LINEAR]
  RULE_MOTION_CODE,  // [RAPID] and the arc codes
  RULE_CIR_PLANE,
  RULE_NEXT_R,
  RULE_NEXT_NONMDL_R,
  RULE_DELIMITER,
  RULE_CLNT_CODE,
  RULE_COOLANT_CODE_INSERT,
  RULE_ANGLE,            // [ANGLE], [ROTATION_AXIS]
  RULE_ANGLE_SECONDARY,  // [ANGLE_SECONDARY], [ROTATION_AXIS_SECONDARY]
  RULE_FEEDRATE_CODE,
  RULE_ROTATION_FEEDVALUE,
  RULE_WORK_OFFSET,
  RULE_AXIS_X, RULE_AXIS_Y, RULE_AXIS_Z,              // [NEXT_X] and [NEXT_X_WCS] ...
  RULE_ARC_I, RULE_ARC_J, RULE_ARC_K,                 // [NEXT_I] ...
  RULE_NONMDL_X, RULE_NONMDL_Y, RULE_NONMDL_Z,        // [NEXT_NONMDL_X] ...
  RULE_NONMDL_I, RULE_NONMDL_J, RULE_NONMDL_K,        // [NEXT_NONMDL_I] ...
};

const std::unordered_map<std::u16string_view, int>& RuleTable() {
  static const std::unordered_map<std::u16string_view, int> table = {
      {u"[TIME_STAMP]", RULE_TIME_STAMP},
      {u"[SPINDLE_BLK]", RULE_SPINDLE_BLK},
      {u"[SPINDLE_SPD]", RULE_SPINDLE_VALUE},
      {u"[SPINDLE_ARC]", RULE_SPINDLE_VALUE},
      {u"[SEQNUM]", RULE_SEQNUM},
      {u"[SEQ_PRECHAR]", RULE_SEQ_PRECHAR},
      {u"[FEEDRATE_BLK]", RULE_FEEDRATE_BLK},
      {u"[EXTRUSION_BLK]", RULE_EXTRUSION_BLK},
      {u"[FEEDRATE]", RULE_FEEDRATE},
      {u"[ZFEEDRATE]", RULE_FEEDRATE},
      {u"[CYCL_CODE]", RULE_URMODE_CODE},
      {u"[LINEAR]", RULE_URMODE_CODE},
      {u"[RAPID]", RULE_MOTION_CODE},
      {u"[CCW_ARC]", RULE_MOTION_CODE},
      {u"[CW_ARC]", RULE_MOTION_CODE},
      {u"[HELIX_CCW_ARC]", RULE_MOTION_CODE},
      {u"[HELIX_CW_ARC]", RULE_MOTION_CODE},
      {u"[SPIRAL_CCW_ARC]", RULE_MOTION_CODE},
      {u"[SPIRAL_CW_ARC]", RULE_MOTION_CODE},
      {u"[CIR_PLANE]", RULE_CIR_PLANE},
      {u"[NEXT_R]", RULE_NEXT_R},
      {u"[NEXT_NONMDL_R]", RULE_NEXT_NONMDL_R},
      {u"[DELIMITER]", RULE_DELIMITER},
      {u"[CLNT_CODE]", RULE_CLNT_CODE},
      {u"[COOLANT_CODE_INSERT]", RULE_COOLANT_CODE_INSERT},
      {u"[ANGLE]", RULE_ANGLE},
      {u"[ROTATION_AXIS]", RULE_ANGLE},
      {u"[ANGLE_SECONDARY]", RULE_ANGLE_SECONDARY},
      {u"[ROTATION_AXIS_SECONDARY]", RULE_ANGLE_SECONDARY},
      {u"[FEEDRATE_CODE]", RULE_FEEDRATE_CODE},
      {u"[ROTATION_FEEDVALUE]", RULE_ROTATION_FEEDVALUE},
      {u"[WORK_OFFSET_PREFIX]", RULE_WORK_OFFSET},
      {u"[WORK_OFFSET_NUM]", RULE_WORK_OFFSET},
      {u"[NEXT_X]", RULE_AXIS_X},
      {u"[NEXT_Y]", RULE_AXIS_Y},
      {u"[NEXT_Z]", RULE_AXIS_Z},
      {u"[NEXT_X_WCS]", RULE_AXIS_X},
      {u"[NEXT_Y_WCS]", RULE_AXIS_Y},
      {u"[NEXT_Z_WCS]", RULE_AXIS_Z},
      {u"[NEXT_I]", RULE_ARC_I},
      {u"[NEXT_J]", RULE_ARC_J},
      {u"[NEXT_K]", RULE_ARC_K},
      {u"[NEXT_NONMDL_X]", RULE_NONMDL_X},
      {u"[NEXT_NONMDL_Y]", RULE_NONMDL_Y},
      {u"[NEXT_NONMDL_Z]", RULE_NONMDL_Z},
      {u"[NEXT_NONMDL_I]", RULE_NONMDL_I},
      {u"[NEXT_NONMDL_J]", RULE_NONMDL_J},
      {u"[NEXT_NONMDL_K]", RULE_NONMDL_K},
  };
  return table;
}

int RuleOf(std::u16string_view name) {
  const auto& table = RuleTable();
  auto it = table.find(name);
  return it == table.end() ? RULE_VALUE : it->second;
}

// Hash of a bracketed name from its length and five of its units (both
// ends and the middle, where names of one family differ). Collisions only
// cost a comparison.
struct NameHash {
  size_t operator()(std::u16string_view name) const noexcept {
    const size_t n = name.size();
    if (n < 4) {
      uint64_t h = n;
      for (char16_t c : name) h = h * 131 + c;
      return static_cast<size_t>(h * 0x9E3779B97F4A7C15ull);
    }
    uint64_t h = static_cast<uint64_t>(name[1]) | static_cast<uint64_t>(name[2]) << 16 |
                 static_cast<uint64_t>(name[n - 3]) << 32 | static_cast<uint64_t>(name[n - 2]) << 48;
    h ^= (static_cast<uint64_t>(name[n / 2]) << 7) ^ (n << 3);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

struct IndexEntry {
  TabEntry_t* entry;
  int rule;
};

// The index of the session's table: open addressing with linear probing,
// keyed by the entries' keywords, which never move while the table lives.
struct Index {
  // A cell keeps a copy of a short name, so that a lookup compares within
  // the index and touches the table entry only on a hit.
  static constexpr size_t kInlineName = 30;
  struct Cell {
    uint64_t hash = 0;
    uint32_t length = 0;
    char16_t name[kInlineName] = {};
    IndexEntry value{nullptr, RULE_VALUE};
  };
  Tab_t* tab = nullptr;     // the table lookups go to; null: none
  // The table the cells were filled from while lookups are off (a session
  // closed), and its layout then: the cells serve it again, unchanged, when
  // it is built for again with that layout.
  Tab_t* parked = nullptr;
  uint64_t layout = 0;
  std::vector<Cell> cells;  // a power of two, at most half full
  size_t mask = 0;
  // Counts the fillings: what was taken from an index (its entries) holds
  // while the count stays.
  uint64_t generation = 0;

  void Clear() {
    cells.clear();
    mask = 0;
    tab = nullptr;
    parked = nullptr;
    layout = 0;
    ++generation;
  }
  // Lookups off; the cells stay for the table they were filled from.
  void Park() {
    if (tab != nullptr) parked = tab;
    tab = nullptr;
    ++generation;
  }
  void Reserve(size_t n) {
    size_t cap = 64;
    while (cap < 2 * n) cap *= 2;
    cells.assign(cap, Cell{});
    mask = cap - 1;
  }
  static bool Same(const Cell& c, uint64_t h, std::u16string_view name) {
    if (c.hash != h || c.length != name.size()) return false;
    const char16_t* stored = name.size() <= kInlineName ? c.name : c.value.entry->Keyword;
    return std::memcmp(stored, name.data(), name.size() * sizeof(char16_t)) == 0;
  }
  // Inserts unless the name is there already (the first entry of a name wins).
  void Insert(std::u16string_view name, IndexEntry value) {
    const uint64_t h = NameHash{}(name);
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Cell& c = cells[i];
      if (c.value.entry == nullptr) {
        c.hash = h;
        c.length = static_cast<uint32_t>(name.size());
        if (name.size() <= kInlineName) name.copy(c.name, name.size());
        c.value = value;
        return;
      }
      if (Same(c, h, name)) return;
    }
  }
  IndexEntry* Lookup(std::u16string_view name) {
    if (cells.empty()) return nullptr;
    const uint64_t h = NameHash{}(name);
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Cell& c = cells[i];
      if (c.value.entry == nullptr) return nullptr;
      if (Same(c, h, name)) return &c.value;
    }
  }
};

Index& TheIndex() {
  static Index index;
  return index;
}

// Finds a variable and its rule. Through the index when it covers the table,
// else by the table's own linear search.
TabEntry_t* Find(Tab_t* tab, std::u16string_view name, int* rule) {
  Index& index = TheIndex();
  if (tab != nullptr && tab == index.tab) {
    IndexEntry* hit = index.Lookup(name);
    if (hit == nullptr) return nullptr;
    TabSettle(hit->entry);
    hit->entry->Access += 1;  // as a TabFind hit would
    if (rule != nullptr) *rule = hit->rule;
    return hit->entry;
  }
  char16_t key[kLine];
  if (name.size() >= kLine) return nullptr;
  std::memcpy(key, name.data(), name.size() * sizeof(char16_t));
  key[name.size()] = 0;
  TabEntry_t* e = nullptr;
  if (TabFind(tab, key, &e) != 1) return nullptr;
  if (rule != nullptr) *rule = RuleOf(name);
  return e;
}

TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

bool TextEq(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

size_t Len(const char16_t* s) { return UStrLength(s); }

// Whether a[0, n) and b[0, n) hold the same units: for the short texts of a
// block (a motion code, its name), four units a word and no call.
inline bool SameUnits(const char16_t* a, const char16_t* b, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t wa;
    uint64_t wb;
    std::memcpy(&wa, a + i, sizeof wa);
    std::memcpy(&wb, b + i, sizeof wb);
    if (wa != wb) return false;
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// SameUnits of texts that can both be read 8 units on: a short one (a
// motion code, the name of one) in one comparison.
inline bool SameShortUnits(const char16_t* a, const char16_t* b, size_t n) {
#if defined(__SSE2__)
  if (n <= 8) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(va, vb)));
    const unsigned want = (1u << (2 * n)) - 1;
    return (same & want) == want;
  }
#endif
  return SameUnits(a, b, n);
}

// Appends src to dst (a kLine buffer holding len units); false when it would
// not fit (dst unchanged).
bool Append(char16_t* dst, size_t* len, const char16_t* src, size_t n) {
  if (*len + n > kLineMax) return false;
  std::memcpy(dst + *len, src, n * sizeof(char16_t));
  *len += n;
  dst[*len] = 0;
  return true;
}

bool AppendZ(char16_t* dst, const char16_t* src) {
  size_t len = Len(dst);
  return Append(dst, &len, src, Len(src));
}

void CountError() {
  TabEntry_t* e = Slot(TABSLOT_TRANS_ERROR);
  if (e != nullptr) TabSetInt(e, e->IntValue + 1);
}

void MarkOutput(int slot) {
  if (TabEntry_t* e = Slot(slot)) e->Info = TAB_INFO_WRITTEN;
}

int32_t Pow10(int32_t digits) {
  int64_t p = 1;
  for (int32_t i = 0; i < digits && p <= INT32_MAX; ++i) p *= 10;
  return p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

// The width the sequence number is padded to with zeros, 0 for none.
int32_t SeqWidth(const PostDefinition_t* def) {
  if (def->General.ShowLeadingZeros == 0) return 0;
  const int32_t width = def->General.LeadingZerosNumOfDigit;
  return width > 64 ? 64 : width > 0 ? width : 0;
}

// The text of the sequence number SetSeqText wrote last, kept to be advanced
// by the increment digit by digit: the number goes up by the same step on
// every block, so most blocks change one or two of its last digits. The
// copy is the poster's own, so whatever else wrote the entry's text since,
// the entry gets the whole text again.
struct SeqText {
  static constexpr int kUnits = 16;  // copied whole: the text, its terminator and what follows
  bool valid = false;
  int32_t value = 0;
  int32_t length = 0;
  char16_t text[kUnits] = {};
  // The numbering it was written with: GENERAL_Increment, one digit
  // followed by zeros (5, 10, 100), GENERAL_ShowLeadingZeros,
  // GENERAL_LeadingZerosNumOfDigit, and the number the zeros' width starts
  // over at.
  int32_t step = 0, zeros = 0, zerosWidth = 0;
  int64_t limit = 0;
  // The digit of the text the step's digit is added to, and that digit.
  int32_t stepAt = 0;
  int32_t stepDigit = 0;
};
SeqText g_seqText;
bool g_seqInPlace = true;

void SetSeqText(const PostDefinition_t* def, TabEntry_t* seq, int32_t n) {
  g_seqText.valid = false;
  TabSetLong(seq, n);
  const int32_t width = SeqWidth(def);
  // TabSetLong keeps the length of the digits it writes.
  size_t len = static_cast<size_t>(seq->MemoLength);
  if (len < static_cast<size_t>(width)) {
    size_t pad = static_cast<size_t>(width) - len;
    std::memmove(seq->ValueText + pad, seq->ValueText, (len + 1) * sizeof(char16_t));
    for (size_t i = 0; i < pad; ++i) seq->ValueText[i] = u'0';
    // Still digits, longer by the zeros.
    seq->MemoValid = TAB_MEMO_TEXT;
    seq->MemoLength = static_cast<int32_t>(len + pad);
    seq->MemoDecimalChar = 0;
    len += pad;
  }
  // A number without a sign, short enough to be copied whole, numbered up
  // by one digit followed by zeros, is kept.
  const PostGeneralSection_t& g = def->General;
  if (n < 0 || len >= static_cast<size_t>(SeqText::kUnits) || g.Increment <= 0) return;
  int32_t stepZeros = 0;
  int32_t digit = g.Increment;
  for (; digit % 10 == 0; digit /= 10) ++stepZeros;
  if (digit > 9 || stepZeros >= static_cast<int32_t>(len)) return;
  SeqText& t = g_seqText;
  t.valid = true;
  t.value = n;
  t.length = static_cast<int32_t>(len);
  std::memcpy(t.text, seq->ValueText, (len + 1) * sizeof(char16_t));
  t.step = g.Increment;
  t.stepAt = t.length - 1 - stepZeros;
  t.stepDigit = digit;
  t.zeros = g.ShowLeadingZeros;
  t.zerosWidth = g.LeadingZerosNumOfDigit;
  t.limit = g.ShowLeadingZeros != 0 ? Pow10(g.LeadingZerosNumOfDigit) : int64_t{INT32_MAX} + 1;
}

// The kept text advanced by its step; false (the text spoilt) when the
// number needs a digit more.
bool AdvanceKeptText(SeqText& t) {
  char16_t* digit = t.text + t.stepAt;
  int d = *digit + t.stepDigit;
  while (d > u'9') {
    *digit = static_cast<char16_t>(d - 10);
    if (digit == t.text) return false;
    --digit;
    d = *digit + 1;
  }
  *digit = static_cast<char16_t>(d);
  return true;
}

// PostSeqAdvance by the kept text: the next number is the number before
// plus the step, as the general way finds it when the step, the zeros and
// the width are those the text was written with, and the sum neither reaches
// the width's limit nor leaves the int range nor is below the first number
// (which the definition may have raised since). Leaves the entry as
// SetSeqText would; false when it cannot.
bool AdvanceInPlace(const PostDefinition_t* def, TabEntry_t* seq, int32_t* next) {
  SeqText& t = g_seqText;
  const PostGeneralSection_t& g = def->General;
  const int64_t n = int64_t{t.value} + t.step;
  if (!g_seqInPlace || !t.valid || seq->IntValue != t.value || g.Increment != t.step ||
      g.ShowLeadingZeros != t.zeros || g.LeadingZerosNumOfDigit != t.zerosWidth || n >= t.limit ||
      n < g.SequenceStartNo) {
    return false;
  }
  if (!AdvanceKeptText(t)) {
    t.valid = false;
    return false;
  }
  t.value = static_cast<int32_t>(n);
  seq->IntValue = t.value;
  std::memcpy(seq->ValueText, t.text, sizeof t.text);
  seq->MemoValid = TAB_MEMO_TEXT;
  seq->MemoLength = t.length;
  seq->MemoDecimalChar = 0;
  seq->Type = TAB_LONG;
  *next = t.value;
  return true;
}

// Whether the text after a delimiter is the end-of-block name "[EOB]" and
// nothing else; the first two units tell most texts apart without the
// comparison.
bool RestIsEob(const char16_t* rest) { return rest[0] == u'[' && rest[1] == u'E' && TextEq(rest, u"[EOB]"); }

// The text before a bracketed name without its trailing blanks: empty, or
// ending with c?
bool BeforeEmptyOrEndsWith(const char16_t* work, size_t beforeEnd, char16_t c) {
  if (beforeEnd == 0) return true;
  return work[beforeEnd - 1] == c && c != 0;
}

// Names whose presence in a block steers the emission. One scan over the
// block's "[" finds them all: a name occurs as text exactly where a "[" starts
// it, so this gives the same answers as searching for each name in turn.
enum NameBit : uint32_t {
  N_NEXT_X = 1u << 0, N_NEXT_Y = 1u << 1, N_NEXT_Z = 1u << 2,
  N_NONMDL_X = 1u << 3, N_NONMDL_Y = 1u << 4, N_NONMDL_Z = 1u << 5,
  N_ANGLE = 1u << 6, N_ABS_ANGLE = 1u << 7, N_ROTATION_AXIS = 1u << 8, N_ROTATION_MODE = 1u << 9,
  N_ROTATION_DIR = 1u << 10, N_ROTATION_FEEDVALUE = 1u << 11,
  N_EXTRUSION_BLK = 1u << 12, N_FEEDRATE = 1u << 13, N_FEEDRATE_BLK = 1u << 14, N_CYCL_IPM = 1u << 15,
  N_CYCL_IPR = 1u << 16, N_SPINDLE_SPD = 1u << 17, N_SPINDLE_BLK = 1u << 18,
  N_COOLANT_CODE_INSERT = 1u << 19, N_STEP_NEXT_X = 1u << 20, N_STEP_NEXT_Y = 1u << 21,
  N_STEP_NEXT_Z = 1u << 22,
};

struct NamedBit {
  std::u16string_view name;
  uint32_t bit;
};

constexpr NamedBit kNamedBits[] = {
    {u"[NEXT_X]", N_NEXT_X}, {u"[NEXT_Y]", N_NEXT_Y}, {u"[NEXT_Z]", N_NEXT_Z},
    {u"[NEXT_NONMDL_X]", N_NONMDL_X}, {u"[NEXT_NONMDL_Y]", N_NONMDL_Y}, {u"[NEXT_NONMDL_Z]", N_NONMDL_Z},
    {u"[ANGLE]", N_ANGLE}, {u"[ABS_ANGLE]", N_ABS_ANGLE}, {u"[ROTATION_AXIS]", N_ROTATION_AXIS},
    {u"[ROTATION_MODE]", N_ROTATION_MODE}, {u"[ROTATION_DIR]", N_ROTATION_DIR},
    {u"[ROTATION_FEEDVALUE]", N_ROTATION_FEEDVALUE}, {u"[EXTRUSION_BLK]", N_EXTRUSION_BLK},
    {u"[FEEDRATE]", N_FEEDRATE}, {u"[FEEDRATE_BLK]", N_FEEDRATE_BLK}, {u"[CYCL_IPM]", N_CYCL_IPM},
    {u"[CYCL_IPR]", N_CYCL_IPR}, {u"[SPINDLE_SPD]", N_SPINDLE_SPD}, {u"[SPINDLE_BLK]", N_SPINDLE_BLK},
    {u"[COOLANT_CODE_INSERT]", N_COOLANT_CODE_INSERT}, {u"[STEP_NEXT_X]", N_STEP_NEXT_X},
    {u"[STEP_NEXT_Y]", N_STEP_NEXT_Y}, {u"[STEP_NEXT_Z]", N_STEP_NEXT_Z},
};

// kNamedBits grouped by name length, so a name is compared only with the
// few of its own length.
struct NamedBitsByLength {
  static constexpr size_t kMaxLength = 24;
  const NamedBit* bucket[kMaxLength + 1][8] = {};
  NamedBitsByLength() {
    for (const NamedBit& nb : kNamedBits) {
      for (const NamedBit*& slot : bucket[nb.name.size()]) {
        if (slot == nullptr) {
          slot = &nb;
          break;
        }
      }
    }
  }
};

uint32_t ScanNamesUncached(const char16_t* text) {
  static const NamedBitsByLength byLength;
  uint32_t found = 0;
  for (const char16_t* p = text; *p != 0; ++p) {
    if (*p != u'[') continue;
    const char16_t* q = p + 1;
    while (*q != 0 && *q != u']') ++q;
    if (*q == 0) break;
    const size_t len = static_cast<size_t>(q - p + 1);
    if (len > NamedBitsByLength::kMaxLength) continue;
    const std::u16string_view name(p, len);
    for (const NamedBit* nb : byLength.bucket[len]) {
      if (nb == nullptr) break;
      if (nb->name == name) {
        found |= nb->bit;
        break;
      }
    }
  }
  return found;
}

// The names of the last few block templates: the builders emit the same
// templates block after block. Kept with the index and dropped with it.
struct ScanMemo {
  static constexpr size_t kTexts = 4;
  static constexpr size_t kMaxText = 160;
  char16_t text[kTexts][kMaxText] = {};
  size_t length[kTexts] = {};
  uint32_t names[kTexts] = {};
  size_t next = 0;
};

ScanMemo& TheScanMemo() {
  static ScanMemo memo;
  return memo;
}

// The names of text, n units long.
uint32_t ScanNames(const char16_t* text, size_t n) {
  if (n == 0 || n >= ScanMemo::kMaxText) return ScanNamesUncached(text);
  ScanMemo& memo = TheScanMemo();
  for (size_t i = 0; i < ScanMemo::kTexts; ++i) {
    if (memo.length[i] == n && std::memcmp(memo.text[i], text, n * sizeof(char16_t)) == 0) return memo.names[i];
  }
  const uint32_t names = ScanNamesUncached(text);
  const size_t slot = memo.next;
  memo.next = (memo.next + 1) % ScanMemo::kTexts;
  std::memcpy(memo.text[slot], text, n * sizeof(char16_t));
  memo.length[slot] = n;
  memo.names[slot] = names;
  return names;
}


// How the one-pass writer (WriteDirectLine) takes a name, told by its rule
// and the template text after it.
enum DirectStep : uint8_t {
  STEP_OTHER,       // a rule it does not take: the block goes another way
  STEP_VALUE,       // the value as it stands, or the motion code it names
  STEP_AXIS,        // the register and the value, once a block
  STEP_DELIMITER,   // a delimiter with more of the template after it
  STEP_DELIMITER_LAST,  // a delimiter with nothing or "[EOB]" alone after it
};

// A name of a one-pass template as WriteDirectLine reads it block after
// block, packed.
struct DirectItem {
  TabEntry_t* entry = nullptr;
  char16_t (PostGeneralSection_t::*reg)[POST_CHAR_SIZE] = nullptr;  // STEP_AXIS: its register
  uint16_t k = 0;     // the name's place among the template's names
  uint16_t open = 0;  // where its "[" stands
  // The template text between the name before (or the start) and this one:
  // `lead` units, the first `leadKept` of them up to the blanks that end it.
  uint16_t lead = 0;
  uint16_t leadKept = 0;
  DirectStep step = STEP_OTHER;
};

// A block template with its names resolved once: for each "[" of the text,
// where the first "]" after it stands, whether the bracket is the control's
// own syntax, and what the index gives for the name. The builders emit the
// same few templates block after block; the expansion reads the resolved
// names instead of searching and looking each one up again. Valid while the
// index is: rebuilt or dropped with it.
struct TemplateName {
  uint16_t open = 0;
  uint16_t close = 0;  // kNoClose: the "]" lies beyond the template
  bool control = false;
  IndexEntry hit{nullptr, RULE_VALUE};  // entry null: a name the index does not hold
  // The last value that was one name ("[LINEAR]") and what the index gave
  // for it, as MotionNameOf admitted them: the same text gives the same name.
  static constexpr size_t kMemoName = 24;
  mutable char16_t memoName[kMemoName] = {};
  mutable size_t memoLength = 0;  // 0: none
  mutable const IndexEntry* memoHit = nullptr;
};

struct CompiledTemplate {
  static constexpr size_t kMaxText = 160;
  static constexpr uint16_t kNoClose = 0xFFFF;
  char16_t text[kMaxText] = {};
  size_t length = 0;  // 0: an empty slot
  // Every "[" opens a name, closed or not: a text of brackets alone has as
  // many names as characters.
  TemplateName names[kMaxText];
  size_t count = 0;
  // Every "[" starts a name the index holds, closed within the template, no
  // two names overlap, none is the control's syntax or one of the
  // motion-code memories, and each has a rule the direct writer handles (see
  // WritesDirectly).
  bool direct = false;
  // Direct, and no name writes a variable another name of the template
  // reads: no sequence number, no axis word named twice (a delimiter or a
// value may be: the one value that can write, a motion code, is taken once a
// block; see WriteDirect).
  bool onePass = false;
  // One-pass: its names as the one-pass writer takes them, in order.
  DirectItem items[kMaxText / 2];
  // One-pass, and nothing but words joined by delimiters: names alone, a
  // name that is no delimiter first and last, and between each two of them
  // one delimiter, always the same variable (`joiner`). While that
  // delimiter is one blank, a block writes each word after the first
  // behind a blank when the line holds something before it, and the
  // delimiters take no step of their own (WriteDirectLine). wordCount 0:
  // not of that shape.
  DirectItem words[kMaxText / 2];  // the names that are no delimiter, in order
  size_t wordCount = 0;
  TabEntry_t* joiner = nullptr;
  size_t tail = 0;  // where the text after the last name starts
  size_t gcodeAt = kNoName;  // the name that is [G_CODE]
  static constexpr size_t kNoName = static_cast<size_t>(-1);
  // Which filling of the slot this is (0: an empty slot): a template found
  // once is still the same while its serial is.
  uint64_t serial = 0;
};

struct TemplateCache {
  static constexpr size_t kTemplates = 8;
  CompiledTemplate slot[kTemplates];
  size_t next = 0;
  uint64_t filled = 0;  // the serial of the last slot filled
  bool enabled = true;
  bool direct = true;  // expand the templates that allow it with ExpandDirect
  bool onePass = true;  // and those that allow it with WriteDirect
};

TemplateCache& TheTemplates() {
  static TemplateCache cache;
  return cache;
}

// Whether lines go straight into the room a stream's buffer has left (see
// PostSetBufferedLines).
bool& LinesIntoBuffer() {
  static bool on = true;
  return on;
}

void ForgetTemplates() {
  TemplateCache& cache = TheTemplates();
  for (CompiledTemplate& t : cache.slot) {
    t.length = 0;
    t.serial = 0;
  }
  cache.next = 0;
}

// Rules whose replacement ExpandDirect takes from Replacing as it stands: the
// value, the delimiter, the axis words and the sequence number with its
// letter. Of these only the sequence number writes a variable (its own).
bool DirectRule(int rule) {
  switch (rule) {
    case RULE_VALUE:
    case RULE_DELIMITER:
    case RULE_AXIS_X:
    case RULE_AXIS_Y:
    case RULE_AXIS_Z:
    case RULE_SEQNUM:
    case RULE_SEQ_PRECHAR:
      return true;
    default:
      return false;
  }
}

// Whether the names of a resolved template allow the direct expansion; what
// depends on the values is tested again in every block.
bool WritesDirectly(const CompiledTemplate& t) {
  if (t.count == 0) return false;
  const TabEntry_t* memories[3] = {Slot(TABSLOT_BEF_GCODE), Slot(TABSLOT_BEF_URMODE), Slot(TABSLOT_BEF_PMODE)};
  size_t end = 0;
  for (size_t i = 0; i < t.count; ++i) {
    const TemplateName& n = t.names[i];
    if (n.close == CompiledTemplate::kNoClose || n.control || n.hit.entry == nullptr || !DirectRule(n.hit.rule)) {
      return false;
    }
    if (i > 0 && n.open <= end) return false;
    end = n.close;
    for (const TabEntry_t* m : memories) {
      if (n.hit.entry == m) return false;
    }
    // A variable a rule writes is named once: a second name would read what
    // the first one's rule wrote. The sequence number writes its own, a
    // motion code of a value "[G_CODE]".
    if (n.hit.rule == RULE_SEQNUM || n.hit.entry == Slot(TABSLOT_G_CODE)) {
      for (size_t j = 0; j < t.count; ++j) {
        if (j != i && t.names[j].hit.entry == n.hit.entry) return false;
      }
    }
  }
  return true;
}

// What the one-pass writer needs of a template's text, found once: each
// name's step, the text in front of it and, for a delimiter, whether the
// template has nothing after it but the end-of-block name (a delimiter
// there is never written when the text expanded is the template alone).
void PlanDirectSteps(CompiledTemplate& t) {
  size_t b = 0;  // where the text after the name before starts
  for (size_t k = 0; k < t.count; ++k) {
    const TemplateName& n = t.names[k];
    DirectItem& d = t.items[k];
    d = DirectItem{};
    d.entry = n.hit.entry;
    d.k = static_cast<uint16_t>(k);
    d.open = n.open;
    d.lead = static_cast<uint16_t>(n.open - b);
    size_t kept = d.lead;
    while (kept > 0 && t.text[b + kept - 1] == u' ') --kept;
    d.leadKept = static_cast<uint16_t>(kept);
    b = static_cast<size_t>(n.close) + 1;
    switch (n.hit.rule) {
      case RULE_VALUE: d.step = STEP_VALUE; break;
      case RULE_AXIS_X: d.step = STEP_AXIS; d.reg = &PostGeneralSection_t::XRegister; break;
      case RULE_AXIS_Y: d.step = STEP_AXIS; d.reg = &PostGeneralSection_t::YRegister; break;
      case RULE_AXIS_Z: d.step = STEP_AXIS; d.reg = &PostGeneralSection_t::ZRegister; break;
      case RULE_DELIMITER: {
        const std::u16string_view rest(t.text + b, t.length - b);
        d.step = rest.empty() || rest == u"[EOB]" ? STEP_DELIMITER_LAST : STEP_DELIMITER;
        break;
      }
      default: d.step = STEP_OTHER; break;
    }
  }
  t.tail = b;
  t.wordCount = 0;
  t.joiner = nullptr;
  if (t.count < 3 || t.count % 2 == 0 || t.count > 64 || b != t.length) return;
  for (size_t k = 0; k < t.count; ++k) {
    const DirectItem& d = t.items[k];
    const bool joiner = k % 2 == 1;
    if (d.lead != 0 || (d.step == STEP_DELIMITER) != joiner || d.step == STEP_DELIMITER_LAST ||
        d.step == STEP_OTHER || (joiner && t.joiner != nullptr && d.entry != t.joiner)) {
      t.joiner = nullptr;
      return;
    }
    if (joiner) t.joiner = d.entry;
  }
  for (size_t k = 0; k < t.count; k += 2) t.words[t.wordCount++] = t.items[k];
}

// The resolved template whose text is text[0, keyLength), or null when the
// names of this table are not resolved through the index.
const CompiledTemplate* CompiledFor(Tab_t* tab, const char16_t* text, size_t keyLength) {
  TemplateCache& cache = TheTemplates();
  Index& index = TheIndex();
  if (!cache.enabled || tab == nullptr || tab != index.tab || keyLength == 0 ||
      keyLength >= CompiledTemplate::kMaxText) {
    return nullptr;
  }
  for (const CompiledTemplate& t : cache.slot) {
    if (t.length == keyLength && std::memcmp(t.text, text, keyLength * sizeof(char16_t)) == 0) return &t;
  }
  CompiledTemplate& t = cache.slot[cache.next];
  cache.next = (cache.next + 1) % TemplateCache::kTemplates;
  std::memcpy(t.text, text, keyLength * sizeof(char16_t));
  t.length = keyLength;
  t.serial = ++cache.filled;
  t.count = 0;
  for (size_t p = 0; p < keyLength; ++p) {
    if (text[p] != u'[') continue;
    TemplateName& n = t.names[t.count++];
    n = TemplateName{};
    n.open = static_cast<uint16_t>(p);
    size_t c = p + 1;
    while (c < keyLength && text[c] != u']') ++c;
    if (c >= keyLength) {
      n.close = CompiledTemplate::kNoClose;
      continue;
    }
    n.close = static_cast<uint16_t>(c);
    n.control = PostIsControlBracket(text + p + 1, c - p - 1) != 0;
    if (n.control) continue;
    if (IndexEntry* hit = index.Lookup(std::u16string_view(text + p, c - p + 1))) n.hit = *hit;
  }
  t.direct = WritesDirectly(t);
  t.gcodeAt = CompiledTemplate::kNoName;
  for (size_t i = 0; i < t.count; ++i) {
    if (t.names[i].hit.entry != nullptr && t.names[i].hit.entry == Slot(TABSLOT_G_CODE)) t.gcodeAt = i;
  }
  t.onePass = t.direct;
  for (size_t i = 0; i < t.count && t.onePass; ++i) {
    const int rule = t.names[i].hit.rule;
    if (rule == RULE_SEQNUM || rule == RULE_SEQ_PRECHAR) t.onePass = false;
    if (rule != RULE_AXIS_X && rule != RULE_AXIS_Y && rule != RULE_AXIS_Z) continue;
    for (size_t j = 0; j < i; ++j) {
      if (t.names[j].hit.entry == t.names[i].hit.entry) t.onePass = false;
    }
  }
  if (t.onePass) PlanDirectSteps(t);
  return &t;
}

}  // namespace

// ---- index -----------------------------------------------------------------

void PostIndexBuild(Tab_t* tab) {
  Index& index = TheIndex();
  ForgetTemplates();
  const int n = TabCount(tab);
  // The same table with the same entries under the same names (a session
  // opened again restores its table in place): the cells hold as they are.
  // What was taken from the index is dropped as after a filling, and the
  // entries are settled as a filling settles them.
  if (tab != nullptr && (tab == index.tab || tab == index.parked) && TabLayout(tab) == index.layout) {
    index.tab = tab;
    index.parked = nullptr;
    ++index.generation;
    for (int i = 0; i < n; ++i) {
      TabEntry_t* e = nullptr;
      TabGetAt(tab, i, &e);
    }
    return;
  }
  index.Clear();
  if (tab == nullptr) return;
  index.Reserve(static_cast<size_t>(n));
  index.tab = tab;
  index.layout = TabLayout(tab);
  for (int i = 0; i < n; ++i) {
    TabEntry_t* e = nullptr;
    if (TabGetAt(tab, i, &e) != 0 || e == nullptr) continue;
    std::u16string_view key(e->Keyword);
    index.Insert(key, IndexEntry{e, RuleOf(key)});
  }
}

void PostIndexClear() {
  TheIndex().Park();
  ForgetTemplates();
  TheScanMemo() = ScanMemo{};
}

void PostSetTemplateResolving(int on) {
  TheTemplates().enabled = on != 0;
  ForgetTemplates();
}

void PostSetDirectWriter(int on) { TheTemplates().onePass = on != 0; }

void PostSetSeqAdvanceInPlace(int on) {
  g_seqInPlace = on != 0;
  g_seqText.valid = false;
}

void PostSetBufferedLines(int on) { LinesIntoBuffer() = on != 0; }

void PostSetDirectExpansion(int on) {
  TheTemplates().direct = on != 0;
  ForgetTemplates();
}

TabEntry_t* PostFindVariable(Tab_t* tab, const char16_t* name) {
  if (name == nullptr) return nullptr;
  return Find(tab, std::u16string_view(name), nullptr);
}

// ---- small operations --------------------------------------------------------

// The C locale, whatever locale the host set.
void PostFormatTimeStamp(char16_t* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return;
  out[0] = 0;
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  if (localtime_r(&now, &tmv) == nullptr) return;
  char buf[256];
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  size_t n = 0;
  if (c != static_cast<locale_t>(0)) {
    n = strftime_l(buf, sizeof buf, "%A, %B %d, %Y, %X %p %Z", &tmv, c);
    freelocale(c);
  }
  size_t i = 0;
  for (; i < n && i + 1 < capacity; ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(buf[i]));
  out[i] = 0;
}

namespace {

// PostSeqAdvance by the number: the general way.
[[gnu::noinline]] int32_t AdvanceByNumber(PostDefinition_t* def, TabEntry_t* seq) {
  int64_t n = static_cast<int64_t>(seq->IntValue) + def->General.Increment;
  if (def->General.ShowLeadingZeros != 0) {
    int32_t limit = Pow10(def->General.LeadingZerosNumOfDigit);
    if (n >= limit) n -= limit;
  }
  if (n < def->General.SequenceStartNo) n = def->General.SequenceStartNo;
  // Numbers beyond the int range start over rather than overflow.
  if (n > INT32_MAX || n < INT32_MIN) n = def->General.SequenceStartNo;
  SetSeqText(def, seq, static_cast<int32_t>(n));
  return static_cast<int32_t>(n);
}

// PostSeqAdvance of the sequence number's entry, settled.
inline int32_t SeqAdvance(PostDefinition_t* def, TabEntry_t* seq) {
  if (int32_t next = 0; AdvanceInPlace(def, seq, &next)) return next;
  return AdvanceByNumber(def, seq);
}

}  // namespace

int32_t PostSeqAdvance(PostDefinition_t* def) {
  TabEntry_t* seq = Slot(TABSLOT_SEQNUM);
  if (def == nullptr || seq == nullptr) return 0;
  return SeqAdvance(def, seq);
}

int32_t PostSeqStepBack(PostDefinition_t* def) {
  TabEntry_t* seq = Slot(TABSLOT_SEQNUM);
  if (def == nullptr || seq == nullptr) return 0;
  int64_t n = static_cast<int64_t>(seq->IntValue) - def->General.Increment;
  if (n < def->General.SequenceStartNo) n = def->General.SequenceStartNo;
  if (n > INT32_MAX || n < INT32_MIN) n = def->General.SequenceStartNo;
  SetSeqText(def, seq, static_cast<int32_t>(n));
  return static_cast<int32_t>(n);
}

void PostStripLeadingZero(const PostDefinition_t* def, char16_t* value) {
  (void)def;
  if (value == nullptr) return;
  const char16_t dot = TabGetDecimalChar();
  if (UStrFindChar(static_cast<const char16_t*>(value), dot) == nullptr || dot == 0) return;
  size_t n = Len(value);
  if (n >= 2 && (value[0] == u'+' || value[0] == u'-') && value[1] == u'0') {
    if (n == 3 && value[2] == dot) {
      // "-0." would become "-.", a sign without a digit: zero is "0".
      value[0] = u'0';
      value[1] = 0;
      return;
    }
    std::memmove(value + 1, value + 2, (n - 1) * sizeof(char16_t));
    return;
  }
  if (n >= 1 && value[0] == u'0') {
    if (n == 2) {
      // "0." keeps its digit: a bare point is no number.
      value[1] = 0;
      return;
    }
    std::memmove(value, value + 1, n * sizeof(char16_t));
  }
}

namespace {

// A block of these names is a motion block, which the due blocks join: it
// names a coordinate and no rotation.
constexpr uint32_t kMotionNames = N_NEXT_X | N_NEXT_Y | N_NEXT_Z | N_NONMDL_X | N_NONMDL_Y | N_NONMDL_Z;
constexpr uint32_t kRotaryNames =
    N_ANGLE | N_ABS_ANGLE | N_ROTATION_AXIS | N_ROTATION_MODE | N_ROTATION_DIR | N_ROTATION_FEEDVALUE;
constexpr uint32_t kFeedNames = N_FEEDRATE | N_FEEDRATE_BLK | N_CYCL_IPM | N_CYCL_IPR;
constexpr uint32_t kSpindleNames = N_SPINDLE_SPD | N_SPINDLE_BLK;

bool JoinsDueBlocks(uint32_t names) { return (names & kMotionNames) != 0 && (names & kRotaryNames) == 0; }

// Whether a block's entry is due and the block names none of `own` (the
// names that write it in the block itself).
bool DueApart(const TabEntry_t* e, uint32_t names, uint32_t own) {
  return e != nullptr && e->Info == TAB_INFO_DUE && (names & own) == 0;
}

// Whether AppendDueBlocks may append something to a motion block of these
// names (a feed block only to a cutting move, which it tests itself).
bool DueBlockWaits(uint32_t names) {
  const TabEntry_t* mode = Slot(TABSLOT_COOLANT_MODE);
  return (mode != nullptr && mode->IntValue == 2) || DueApart(Slot(TABSLOT_EXTRUSION_BLK), names, N_EXTRUSION_BLK) ||
         DueApart(Slot(TABSLOT_FEEDRATE_BLK), names, kFeedNames) ||
         DueApart(Slot(TABSLOT_SPINDLE_BLK), names, kSpindleNames);
}

// PostAppendDueBlocks with the names of the text already scanned; true when
// it appended something.
bool AppendDueBlocks(char16_t* text, uint32_t names) {
  bool appended = false;
  TabEntry_t* mode = Slot(TABSLOT_COOLANT_MODE);
  if (mode != nullptr && mode->IntValue == 2) {
    if (AppendZ(text, u"[CLNT_CODE]")) {
      appended = true;
      TabSetInt(mode, 1);
    } else {
      CountError();
    }
  }
  TabEntry_t* extrusion = Slot(TABSLOT_EXTRUSION_BLK);
  if (DueApart(extrusion, names, N_EXTRUSION_BLK)) {
    if (AppendZ(text, u"[EXTRUSION_BLK]")) {
      appended = true;
    } else {
      CountError();
    }
  }
  TabEntry_t* feed = Slot(TABSLOT_FEEDRATE_BLK);
  if (DueApart(feed, names, kFeedNames)) {
    TabEntry_t* g = Slot(TABSLOT_G_CODE);
    bool cutting = g == nullptr;
    if (!cutting) {
      static const char16_t* const kCodes[] = {u"[LINEAR]",        u"[CCW_ARC]",       u"[CW_ARC]",
                                               u"[HELIX_CCW_ARC]", u"[HELIX_CW_ARC]",  u"[SPIRAL_CCW_ARC]",
                                               u"[SPIRAL_CW_ARC]"};
      for (const char16_t* c : kCodes) cutting = cutting || TextEq(g->ValueText, c);
    }
    if (cutting) {
      if (AppendZ(text, u"[FEEDRATE_BLK]")) {
        appended = true;
      } else {
        CountError();
      }
    }
  }
  TabEntry_t* spindle = Slot(TABSLOT_SPINDLE_BLK);
  if (DueApart(spindle, names, kSpindleNames)) {
    if (AppendZ(text, u"[SPINDLE_BLK]")) {
      appended = true;
      spindle->Info = TAB_INFO_WRITTEN;
    } else {
      CountError();
    }
  }
  return appended;
}

}  // namespace

void PostAppendDueBlocks(char16_t** textp) {
  if (textp == nullptr || *textp == nullptr || (*textp)[0] == 0) return;
  AppendDueBlocks(*textp, ScanNames(*textp, Len(*textp)));
}

void PostInsertCoolantCode(char16_t* text) {
  if (text == nullptr) return;
  TabEntry_t* mode = Slot(TABSLOT_COOLANT_MODE);
  static const char16_t kInsert[] = u"[COOLANT_CODE_INSERT]";
  static const char16_t kCode[] = u"[CLNT_CODE]";
  const char16_t* at = UStrFindText(text, kInsert);
  if (at == nullptr || mode == nullptr || mode->IntValue != 3) return;
  TabSetInt(mode, 0);
  size_t pos = static_cast<size_t>(at - text);
  size_t insertLen = Len(kInsert);
  size_t codeLen = Len(kCode);
  size_t n = Len(text);
  // The code is shorter than the insertion point: the text only shrinks.
  std::memcpy(text + pos, kCode, codeLen * sizeof(char16_t));
  std::memmove(text + pos + codeLen, text + pos + insertLen, (n - pos - insertLen + 1) * sizeof(char16_t));
}

int PostEvaluateExpressions(char16_t* text) {
  PostFormatter_t f;
  PostFormatterInit(&f);
  PostFormatterSetAutoDecimals(&f, 1);
  if (PostHasExpressionMarkers(&f, text)) {
    if (PostFormatExpressions(&f, text, kLine) != 0) {
      // The block carries a 0 in place of the value: count it, so the
      // session's summary does not pass the program as sound.
      ErrorFail(ERR_FAILED, kSrc);
      PostSessionSetRunResult(-1);
      CountError();
    }
  }
  PostFormatterFree(&f);
  return 0;
}

// ---- expansion -------------------------------------------------------------

namespace {

// The state of one expansion that its rules share.
struct Expansion {
  Expansion(PostDefinition_t* d, int32_t k)
      : def(d), kind(k), befG(Slot(TABSLOT_BEF_GCODE)), befU(Slot(TABSLOT_BEF_URMODE)), befP(Slot(TABSLOT_BEF_PMODE)) {}

  PostDefinition_t* def;
  int32_t kind;
  TabEntry_t* befG;  // the last motion code written
  TabEntry_t* befU;  // the name of the last motion code written
  TabEntry_t* befP;  // the last plane code written
  // The motion-code memory as it was before this expansion, copied when the
  // expansion first changes it.
  char16_t savedG[kLine];
  char16_t savedU[kLine];
  bool saved = false;
  int seqCount = 0;       // 1 for each sequence number, 2 for each sequence prefix
  bool rotation = false;  // a rotation angle was expanded

  void SaveMotionMemory() {
    if (saved) return;
    saved = true;
    savedG[0] = savedU[0] = 0;
    if (befG != nullptr) UStrCopyBounded(savedG, kLine, befG->ValueText);
    if (befU != nullptr) UStrCopyBounded(savedU, kLine, befU->ValueText);
  }
  bool EndsBlock() const { return kind == POST_BLOCK_EOB || kind == POST_BLOCK_SEQ_EOB; }
};

// The room for a replacement that joins a register or delimiter to a value.
constexpr size_t kJoined = kLine + 64;

// a followed by b (may be null) in `joined`.
const char16_t* Join(char16_t (&joined)[kJoined], const char16_t* a, const char16_t* b) {
  UStrCopyBounded(joined, kJoined, a);
  if (b != nullptr) {
    const size_t la = Len(joined);
    UStrCopyBounded(joined + la, kJoined - la, b);
  }
  return joined;
}

// The register an axis or arc-centre rule writes in front of its value.
const char16_t* RegisterOf(const PostDefinition_t* def, int rule) {
  switch (rule) {
    case RULE_AXIS_X: return def->General.XRegister;
    case RULE_AXIS_Y: return def->General.YRegister;
    case RULE_AXIS_Z: return def->General.ZRegister;
    case RULE_ARC_I: return def->Circle.IRegister;
    case RULE_ARC_J: return def->Circle.JRegister;
    default: return def->Circle.KRegister;
  }
}

// Where a name stands in the text being expanded.
struct NamePlace {
  const char16_t* work;  // the text
  size_t beforeEnd;      // end of the text before the name, without its trailing blanks
  const char16_t* rest;  // the text after the name
};

// What a known name becomes by its rule: its value (val), a text built in
// `joined`, or nothing; the rule also marks the variables it writes.
const char16_t* Replacement(Expansion& x, TabEntry_t* e, int rule, const char16_t* val, const NamePlace& at,
                            char16_t (&joined)[kJoined]) {
  const PostGeneralSection_t& g = x.def->General;
  switch (rule) {
    case RULE_TIME_STAMP:
      PostFormatTimeStamp(joined, kJoined);
      TabSetText(e, joined);
      return joined;
    case RULE_SPINDLE_BLK:
    case RULE_FEEDRATE_BLK:
    case RULE_EXTRUSION_BLK: {
      const char16_t* r = val;
      if (val[0] == 0) {
        r = u"";
      } else if (g.Delimiter != 0) {
        r = Join(joined, u"[DELIMITER]", val);
      }
      if (rule == RULE_SPINDLE_BLK) e->Info = TAB_INFO_WRITTEN;
      if (rule == RULE_FEEDRATE_BLK && g.ModalFeedrate != 0) e->Info = TAB_INFO_WRITTEN;
      return r;
    }
    case RULE_SPINDLE_VALUE:
      MarkOutput(TABSLOT_SPINDLE_BLK);
      return val;
    case RULE_SEQNUM:
      if (g.UseSequencNo == 0) return u"";
      Join(joined, val, nullptr);  // the number as it was: advancing rewrites the value
      PostSeqAdvance(x.def);
      x.seqCount += 1;
      return joined;
    case RULE_SEQ_PRECHAR:
      if (g.UseSequencNo == 0) return u"";
      x.seqCount += 2;
      return val;
    case RULE_FEEDRATE:
      if (g.ModalFeedrate != 0) MarkOutput(TABSLOT_FEEDRATE_BLK);
      return val;
    case RULE_URMODE_CODE:
    case RULE_MOTION_CODE: {
      const char16_t* r = val;
      if (x.befG != nullptr && TextEq(val, x.befG->ValueText)) {
        if (g.ModalGCode == 1) r = u"";
      } else {
        x.SaveMotionMemory();
        if (rule == RULE_URMODE_CODE && x.befU != nullptr) TabSetText(x.befU, e->Keyword);
        if (x.befG != nullptr) TabSetText(x.befG, val);
      }
      if (rule == RULE_MOTION_CODE && x.EndsBlock()) {
        TabEntry_t* gcode = Slot(TABSLOT_G_CODE);
        if (gcode != nullptr && x.befU != nullptr) TabSetText(gcode, x.befU->ValueText);
      }
      return r;
    }
    case RULE_CIR_PLANE:
      if (x.befP != nullptr && TextEq(val, x.befP->ValueText)) return u"";
      if (x.befP != nullptr) TabSetText(x.befP, val);
      return val;
    case RULE_NEXT_R:
      e->Info = TAB_INFO_WRITTEN;
      return Join(joined, x.def->Circle.RRegister, val);
    case RULE_NEXT_NONMDL_R:
      e->Info = TAB_INFO_WRITTEN;
      return val;
    case RULE_DELIMITER:
      if (val[0] == 0 || BeforeEmptyOrEndsWith(at.work, at.beforeEnd, val[0]) || at.rest[0] == 0 ||
          RestIsEob(at.rest)) {
        return u"";
      }
      return val;
    case RULE_CLNT_CODE:
      return g.Delimiter != 0 ? Join(joined, u"[DELIMITER]", val) : val;
    case RULE_COOLANT_CODE_INSERT:
      return u"";
    case RULE_ANGLE:
    case RULE_ANGLE_SECONDARY: {
      TabEntry_t* angle = Slot(rule == RULE_ANGLE ? TABSLOT_ANGLE : TABSLOT_ANGLE_SECONDARY);
      x.rotation = true;
      return angle != nullptr && angle->Info == TAB_INFO_WRITTEN ? u"" : val;
    }
    case RULE_FEEDRATE_CODE: {
      TabEntry_t* rf = Slot(TABSLOT_ROTATION_FEEDVALUE);
      return rf != nullptr && rf->Info == TAB_INFO_WRITTEN ? u"" : val;
    }
    case RULE_ROTATION_FEEDVALUE: {
      const char16_t* r = e->Info == TAB_INFO_WRITTEN ? u"" : val;
      if (x.rotation && g.ModalFeedrate != 0) e->Info = TAB_INFO_WRITTEN;
      if (TabEntry_t* fb = Slot(TABSLOT_FEEDRATE_BLK)) fb->Info = TAB_INFO_DUE;
      return r;
    }
    case RULE_WORK_OFFSET: {
      TabEntry_t* num = Slot(TABSLOT_WORK_OFFSET_NUM);
      return num != nullptr && num->IntValue == 0 ? u"" : val;
    }
    case RULE_AXIS_X:
    case RULE_AXIS_Y:
    case RULE_AXIS_Z:
    case RULE_ARC_I:
    case RULE_ARC_J:
    case RULE_ARC_K:
      if (e->Info == TAB_INFO_WRITTEN) return u"";
      e->Info = TAB_INFO_WRITTEN;
      return Join(joined, RegisterOf(x.def, rule), val);
    case RULE_NONMDL_X:
      MarkOutput(TABSLOT_NEXT_X);
      MarkOutput(TABSLOT_NEXT_X_WCS);
      return val;
    case RULE_NONMDL_Y:
      MarkOutput(TABSLOT_NEXT_Y);
      MarkOutput(TABSLOT_NEXT_Y_WCS);
      return val;
    case RULE_NONMDL_Z:
      MarkOutput(TABSLOT_NEXT_Z);
      MarkOutput(TABSLOT_NEXT_Z_WCS);
      return val;
    case RULE_NONMDL_I: MarkOutput(TABSLOT_NEXT_I); return val;
    case RULE_NONMDL_J: MarkOutput(TABSLOT_NEXT_J); return val;
    case RULE_NONMDL_K: MarkOutput(TABSLOT_NEXT_K); return val;
    default: return val;
  }
}

// Where the text a name is replaced by is made, when it is not the value
// itself or a constant.
struct ReplacementRoom {
  char16_t value[kLine];    // the value without its leading zero
  char16_t joined[kJoined];  // a register or delimiter joined to the value
};

// The text a name in the table (or not, e == null: the name itself) is
// replaced by: the value, a constant or a text in `room`, as it stands when
// the rule has marked the variables it writes.
std::u16string_view Replacing(Expansion& x, TabEntry_t* e, int rule, std::u16string_view name, const NamePlace& at,
                              ReplacementRoom& room) {
  if (e == nullptr) return name;
  const char16_t* val = e->ValueText;
  if (x.def->General.XYZShowLeadingZeros == 0) {
    UStrCopyBounded(room.value, kLine, e->ValueText);
    PostStripLeadingZero(x.def, room.value);
    val = room.value;
  }
  room.joined[0] = 0;
  const char16_t* r = Replacement(x, e, rule, val, at, room.joined);
  return std::u16string_view(r, Len(r));
}

// Replacing, copied into repl (kLine * 2 units); returns its length.
size_t ReplaceName(Expansion& x, TabEntry_t* e, int rule, std::u16string_view name, const NamePlace& at,
                   char16_t* repl, size_t replCap) {
  ReplacementRoom room;
  const std::u16string_view r = Replacing(x, e, rule, name, at, room);
  size_t replLen = r.size();
  if (replLen >= replCap) replLen = replCap - 1;
  std::memmove(repl, r.data(), replLen * sizeof(char16_t));
  repl[replLen] = 0;
  return replLen;
}

// The length of a settled entry's value text, from its memo when it has one.
inline size_t TextLength(const TabEntry_t* e) {
  if (e->MemoValid != TAB_MEMO_NONE) return static_cast<size_t>(e->MemoLength);
  size_t n = 0;
  while (e->ValueText[n] != 0) ++n;
  return n;
}

// Tidy's first rule: the motion code written last (the value of `befG`) is
// cut from the end of the line when nothing follows it there. Gives the
// line's length after it (len when nothing was cut).
inline size_t CutTrailingCode(const TabEntry_t* befG, char16_t* res, size_t len) {
  const char16_t* g = befG->ValueText;
  const size_t gl = TextLength(befG);
  // The last units tell most lines apart from the code.
  if (gl == 0 || len < gl || res[len - 1] != g[gl - 1] ||
      std::memcmp(res + len - gl, g, gl * sizeof(char16_t)) != 0) {
    return len;
  }
  res[len - gl] = 0;
  return len - gl;
}

// CutTrailingCode with the motion code written last ([BEF_GCODE]), at the
// end of a block that saved no motion-code memory of its own.
inline size_t CutCodeWrittenLast(char16_t* res, size_t len) {
  const TabEntry_t* befG = Slot(TABSLOT_BEF_GCODE);
  return befG != nullptr ? CutTrailingCode(befG, res, len) : len;
}

// The sequence number's length, counted no further than len + 1: a longer
// number answers Tidy's tests against a line of length len as its full
// length does.
inline size_t SeqNumberLength(const TabEntry_t* seq, size_t len) {
  size_t seqLen = 0;
  if (seq != nullptr && seq->MemoValid != TAB_MEMO_NONE) {
    seqLen = static_cast<size_t>(seq->MemoLength);
    return seqLen <= len ? seqLen : len + 1;
  }
  if (seq != nullptr) {
    while (seqLen <= len && seq->ValueText[seqLen] != 0) ++seqLen;
  }
  return seqLen;
}

inline size_t SeqNumberLength(size_t len) { return SeqNumberLength(Slot(TABSLOT_SEQNUM), len); }

// Tidy's first rule: at the end of a block, a motion code with nothing after
// it is cut (and written again next time: the memory this expansion changed
// is put back). Returns the length.
inline size_t TidyMotionCode(Expansion& x, char16_t* res, size_t len) {
  if (x.EndsBlock() && x.befG != nullptr && len > 0) {
    const size_t cut = CutTrailingCode(x.befG, res, len);
    if (cut != len && x.saved) {
      TabSetText(x.befG, x.savedG);
      if (x.befU != nullptr) TabSetText(x.befU, x.savedU);
    }
    len = cut;
  }
  return len;
}

// Tidy's last rule: a line of nothing but the end-of-block text or blanks
// becomes empty. Returns the length.
inline size_t TidyEmptyLine(const PostDefinition_t* def, char16_t* res, size_t len) {
  // A line equal to the end-of-block text starts with its first unit: most
  // lines are told apart without the comparison.
  const char16_t* eob = def->General.EndBlockCharacter;
  if (len > 0 && ((res[0] == eob[0] && TextEq(res, eob)) || (res[0] == u' ' && UStrIsBlank(res)))) {
    len = 0;
    res[0] = 0;
  }
  return len;
}

// The expanded line's last touches: a motion code with nothing after it is
// cut (and written again next time), and a line of nothing but a sequence
// number, an end-of-block character or blanks becomes empty. Returns the
// length.
size_t Tidy(Expansion& x, char16_t* res, size_t len) {
  len = TidyMotionCode(x, res, len);
  if (x.seqCount == 1 && len == 1) {
    len = 0;
    res[0] = 0;
  } else if (x.seqCount == 2 || x.seqCount == 3) {
    const size_t seqLen = SeqNumberLength(len);
    if ((x.seqCount == 2 && len == seqLen) || (x.seqCount == 3 && len <= seqLen + 1)) {
      len = 0;
      res[0] = 0;
    }
  }
  return TidyEmptyLine(x.def, res, len);
}

// The expansion of PostExpandBlock on a text of known length; returns the
// length of the result. It scans the text for the next bracketed name,
// replaces it, and splices the replacement in; names that stay unexpanded go
// with the text before them to `out`, which comes in front at the end.
size_t ExpandPlain(PostDefinition_t* def, int32_t kind, char16_t* text, size_t textLen, Tab_t* tab) {
  Expansion x(def, kind);

  char16_t out[kLine];
  size_t outLen = 0;
  out[0] = 0;
  char16_t* const work = text;
  size_t workLen = textLen;
  if (workLen > kLineMax) {
    workLen = kLineMax;
    work[workLen] = 0;
  }
  bool hadName = false;
  bool overflow = false;
  int substitutions = 0;
  size_t scan = 0;  // the text before scan holds no "[": rescanning it finds nothing
  char16_t repl[kLine * 2];

  for (;;) {
    size_t o = scan;
    while (o < workLen && work[o] != u'[') ++o;
    if (o >= workLen) break;
    size_t c = o + 1;
    while (c < workLen && work[c] != u']') ++c;
    if (c >= workLen) break;
    if (PostIsControlBracket(work + o + 1, c - o - 1) != 0) {
      // The control's own syntax: written as it stands, names inside it expanded.
      scan = o + 1;
      continue;
    }
    hadName = true;
    size_t beforeEnd = o;
    while (beforeEnd > 0 && work[beforeEnd - 1] == u' ') --beforeEnd;
    std::u16string_view name(work + o, c - o + 1);

    if (substitutions >= POST_EXPAND_MAX_SUBSTITUTIONS) {
      // A value leads back to itself: give the rest up unexpanded.
      ErrorFail(ERR_FAILED, kSrc);
      CountError();
      break;
    }

    int rule = RULE_VALUE;
    TabEntry_t* e = Find(tab, name, &rule);
    const size_t replLen =
        ReplaceName(x, e, rule, name, NamePlace{work, beforeEnd, work + c + 1}, repl, sizeof repl / sizeof repl[0]);

    const bool same = replLen == name.size() &&
                      std::memcmp(repl, name.data(), replLen * sizeof(char16_t)) == 0;
    if (!same) {
      // work = before + (held blanks when the replacement is not empty) + replacement + rest
      size_t keep = replLen > 0 ? o : beforeEnd;
      size_t restLen = workLen - (c + 1);
      if (keep + replLen + restLen > kLineMax) {
        // The line would not fit: keep the name unexpanded and count it.
        overflow = true;
      } else {
        std::memmove(work + keep + replLen, work + c + 1, (restLen + 1) * sizeof(char16_t));
        std::memcpy(work + keep, repl, replLen * sizeof(char16_t));
        workLen = keep + replLen + restLen;
        scan = beforeEnd;
        ++substitutions;
        continue;
      }
    }
    // Unknown name, a value equal to its own name, or no room: the name stays.
    CountError();
    if (overflow) ErrorFail(ERR_FAILED, kSrc);
    overflow = false;
    if (!Append(out, &outLen, work, beforeEnd) ||
        !Append(out, &outLen, name.data(), name.size())) {
      ErrorFail(ERR_FAILED, kSrc);
      work[0] = 0;
      workLen = 0;
      break;
    }
    size_t restLen = workLen - (c + 1);
    std::memmove(work, work + c + 1, (restLen + 1) * sizeof(char16_t));
    workLen = restLen;
    scan = 0;
  }
  if (!hadName) return workLen;  // a text without names stays exactly as it was

  if (outLen > 0) {
    // out + the rest of the work text, in the caller's buffer.
    size_t keep = workLen;
    if (outLen + keep > kLineMax) {
      ErrorFail(ERR_FAILED, kSrc);
      CountError();
      keep = kLineMax - outLen;
    }
    std::memmove(text + outLen, work, keep * sizeof(char16_t));
    std::memcpy(text, out, outLen * sizeof(char16_t));
    outLen += keep;
    text[outLen] = 0;
  } else {
    outLen = workLen;
  }
  return Tidy(x, text, outLen);
}

// ExpandResolved's text while it is expanded: the lines it keeps and where it
// stands in the caller's text. The buffers are left as they are made; only
// out starts empty.
struct ResolvedExpansion {
  ResolvedExpansion(char16_t* t, size_t n, const CompiledTemplate& c) : text(t), textLen(n), tpl(c) {
    out[0] = 0;
  }

  char16_t* const text;
  const size_t textLen;
  const CompiledTemplate& tpl;
  char16_t out[kLine];
  size_t outLen = 0;
  char16_t front[kLine];
  size_t f = 0;     // front holds front[0, f)
  size_t b = 0;     // the rest of the text is text[b, textLen)
  size_t scan = 0;  // front[0, scan) holds no "[" that starts a name; scan <= f
  size_t next = 0;  // the first of tpl.names not passed yet
  bool hadName = false;
  bool overflow = false;
  int substitutions = 0;
  ReplacementRoom room;
  char16_t restCopy[kLine];
};

// Where ExpandResolved found its next bracket.
struct ResolvedBracket {
  size_t o = 0;                         // the "[" in front (at front's end when it was in the rest)
  bool inFront = false;                 // the name stands in front, else at text[p]
  size_t p = 0;                         // in the rest: the name's "[" in text
  const TemplateName* known = nullptr;  // the template's name at p, its "]" resolved
  size_t c = 0;                         // its "]": in front when inFront, else in text
  bool control = false;                 // the bracket is the control's own syntax
};

// The next "[" from scan: in front, else in the rest (what lies before it
// moves to front, so that the name starts at front's end). False when there
// is none.
inline bool FindResolvedOpen(ResolvedExpansion& s, ResolvedBracket& k) {
  k.o = s.scan;
  while (k.o < s.f && s.front[k.o] != u'[') ++k.o;
  k.inFront = k.o < s.f;
  k.p = s.b;
  if (!k.inFront) {
    while (k.p < s.textLen && s.text[k.p] != u'[') ++k.p;
    if (k.p >= s.textLen) return false;
    std::memcpy(s.front + s.f, s.text + s.b, (k.p - s.b) * sizeof(char16_t));
    s.f += k.p - s.b;
    s.b = k.p;
    k.o = s.f;
  }
  return true;
}

// The bracket's "]" and whether it is the control's own syntax: from the
// template for a name in the rest it resolved, else searched. False when the
// bracket is not closed.
inline bool FindResolvedClose(ResolvedExpansion& s, ResolvedBracket& k) {
  const CompiledTemplate& tpl = s.tpl;
  k.known = nullptr;
  if (!k.inFront) {
    while (s.next < tpl.count && tpl.names[s.next].open < k.p) ++s.next;
    if (s.next < tpl.count && tpl.names[s.next].open == k.p &&
        tpl.names[s.next].close != CompiledTemplate::kNoClose) {
      k.known = &tpl.names[s.next];
    }
  }
  k.c = 0;
  k.control = false;
  if (k.known != nullptr) {
    k.c = k.known->close;
    k.control = k.known->control;
  } else if (k.inFront) {
    k.c = k.o + 1;
    while (k.c < s.f && s.front[k.c] != u']') ++k.c;
    if (k.c >= s.f) {
      // The name goes on in the rest: bring it into front whole.
      size_t q = s.b;
      while (q < s.textLen && s.text[q] != u']') ++q;
      if (q >= s.textLen) return false;
      std::memcpy(s.front + s.f, s.text + s.b, (q + 1 - s.b) * sizeof(char16_t));
      k.c = s.f + (q - s.b);
      s.f = k.c + 1;
      s.b = q + 1;
    }
    k.control = PostIsControlBracket(s.front + k.o + 1, k.c - k.o - 1) != 0;
  } else {
    k.c = k.p + 1;
    while (k.c < s.textLen && s.text[k.c] != u']') ++k.c;
    if (k.c >= s.textLen) return false;
    k.control = PostIsControlBracket(s.text + k.p + 1, k.c - k.p - 1) != 0;
  }
  return true;
}

// The text after the name, as one string, and its length.
inline const char16_t* ResolvedRest(ResolvedExpansion& s, const ResolvedBracket& k, size_t* restLen) {
  const char16_t* rest = s.text + (k.inFront ? s.b : k.c + 1);
  if (k.inFront && k.c + 1 < s.f) {
    size_t n = s.f - (k.c + 1);
    std::memcpy(s.restCopy, s.front + k.c + 1, n * sizeof(char16_t));
    UStrCopyBounded(s.restCopy + n, kLine - n, s.text + s.b);
    rest = s.restCopy;
  }
  *restLen = k.inFront ? (s.f - (k.c + 1)) + (s.textLen - s.b) : s.textLen - (k.c + 1);
  return rest;
}

// The name's entry and rule: the template's when it resolved the name,
// else looked up.
inline TabEntry_t* ResolvedEntry(Tab_t* tab, const TemplateName* known, std::u16string_view name, int* rule) {
  if (known == nullptr) return Find(tab, name, rule);
  TabEntry_t* e = known->hit.entry;
  if (e != nullptr) {
    // as the index's lookup does
    TabSettle(e);
    e->Access += 1;
    *rule = known->hit.rule;
  }
  return e;
}

// before + (held blanks when the replacement is not empty) + replacement + rest.
// False, with overflow set, when the line would not fit.
inline bool SpliceResolved(ResolvedExpansion& s, const ResolvedBracket& k, size_t beforeEnd, size_t restLen,
                           std::u16string_view repl) {
  const size_t replLen = repl.size();
  const size_t keep = replLen > 0 ? k.o : beforeEnd;
  if (keep + replLen + restLen > kLineMax) {
    // The line would not fit: keep the name unexpanded and count it.
    s.overflow = true;
    return false;
  }
  if (k.inFront) {
    std::memmove(s.front + keep + replLen, s.front + k.c + 1, (s.f - (k.c + 1)) * sizeof(char16_t));
    s.f = keep + replLen + (s.f - (k.c + 1));
  } else {
    s.f = keep + replLen;
    s.b = k.c + 1;
  }
  std::memcpy(s.front + keep, repl.data(), replLen * sizeof(char16_t));
  s.scan = beforeEnd;
  ++s.substitutions;
  return true;
}

// Unknown name, a value equal to its own name, or no room: the name stays,
// written to out with what stands before it. False when out has no room.
inline bool KeepResolvedName(ResolvedExpansion& s, const ResolvedBracket& k, size_t beforeEnd,
                             std::u16string_view name) {
  CountError();
  if (s.overflow) ErrorFail(ERR_FAILED, kSrc);
  s.overflow = false;
  if (!Append(s.out, &s.outLen, s.front, beforeEnd) || !Append(s.out, &s.outLen, name.data(), name.size())) {
    ErrorFail(ERR_FAILED, kSrc);
    s.f = 0;
    s.b = s.textLen;
    return false;
  }
  if (k.inFront) {
    std::memmove(s.front, s.front + k.c + 1, (s.f - (k.c + 1)) * sizeof(char16_t));
    s.f -= k.c + 1;
  } else {
    s.f = 0;
    s.b = k.c + 1;
  }
  s.scan = 0;
  return true;
}

// out + front + the rest, in the caller's buffer; returns its length.
inline size_t JoinResolved(ResolvedExpansion& s) {
  char16_t* const text = s.text;
  size_t keep = s.f + (s.textLen - s.b);
  if (s.outLen > 0 && s.outLen + keep > kLineMax) {
    ErrorFail(ERR_FAILED, kSrc);
    CountError();
    keep = kLineMax - s.outLen;
  }
  const size_t keepFront = keep < s.f ? keep : s.f;
  std::memmove(text + s.outLen + keepFront, text + s.b, (keep - keepFront) * sizeof(char16_t));
  std::memcpy(text + s.outLen, s.front, keepFront * sizeof(char16_t));
  std::memcpy(text, s.out, s.outLen * sizeof(char16_t));
  const size_t len = s.outLen + keep;
  text[len] = 0;
  return len;
}

// ExpandPlain on a text whose first names are resolved in `tpl`, with the same
// result and the same effects on the table. The text being expanded is kept
// in two parts: `front`, which takes the replacements, followed by the rest of
// the caller's text, text[b, textLen), which is read where it stands and never
// written until the end. A name found in that rest stands at its offset in the
// template, where its "]", its control test and its variable are resolved
// already; a name found in `front` (a value holding a name) is searched and
// looked up as ExpandPlain does. Every unit is copied into `front` once
// instead of the rest of the line being moved for every name.
size_t ExpandResolved(PostDefinition_t* def, int32_t kind, char16_t* text, size_t textLen, Tab_t* tab,
                      const CompiledTemplate& tpl) {
  Expansion x(def, kind);
  ResolvedExpansion s(text, textLen, tpl);

  for (;;) {
    ResolvedBracket k;
    if (!FindResolvedOpen(s, k) || !FindResolvedClose(s, k)) break;
    if (k.control) {
      // The control's own syntax: written as it stands, names inside it expanded.
      if (!k.inFront) {
        s.front[s.f++] = u'[';
        ++s.b;
      }
      s.scan = k.o + 1;
      continue;
    }
    s.hadName = true;
    size_t beforeEnd = k.o;
    while (beforeEnd > 0 && s.front[beforeEnd - 1] == u' ') --beforeEnd;
    const std::u16string_view name = k.inFront ? std::u16string_view(s.front + k.o, k.c - k.o + 1)
                                               : std::u16string_view(text + k.p, k.c - k.p + 1);
    size_t restLen = 0;
    const char16_t* rest = ResolvedRest(s, k, &restLen);

    if (s.substitutions >= POST_EXPAND_MAX_SUBSTITUTIONS) {
      // A value leads back to itself: give the rest up unexpanded.
      ErrorFail(ERR_FAILED, kSrc);
      CountError();
      break;
    }

    int rule = RULE_VALUE;
    TabEntry_t* e = ResolvedEntry(tab, k.known, name, &rule);
    // A value, a constant or a text in room: none of them is front or text,
    // and nothing writes them before the replacement is spliced in.
    const std::u16string_view repl = Replacing(x, e, rule, name, NamePlace{s.front, beforeEnd, rest}, s.room);
    if (repl != name && SpliceResolved(s, k, beforeEnd, restLen, repl)) continue;
    if (!KeepResolvedName(s, k, beforeEnd, name)) break;
  }
  if (!s.hadName) return textLen;  // a text without names stays exactly as it was
  return Tidy(x, text, JoinResolved(s));
}

// The length of s, and whether it holds a "[".
size_t LengthAndBracket(const char16_t* s, bool* bracket) {
  size_t n = 0;
  unsigned b = 0;
  for (; s[n] != 0; ++n) b |= s[n] == u'[' ? 1u : 0u;
  *bracket = b != 0;
  return n;
}

// LengthAndBracket of a register field: most hold one character, told at
// once; anything else is measured.
inline size_t RegisterLength(const char16_t* reg, bool* bracket) {
  if (reg[0] != 0 && reg[1] == 0) {
    *bracket = reg[0] == u'[';
    return 1;
  }
  return LengthAndBracket(reg, bracket);
}

// LengthAndBracket of a settled entry's value text, from its memo when it has
// one (a formatted number or a text whose length its setter kept).
inline size_t ValueLength(const TabEntry_t* e, bool* bracket) {
  if (e->MemoValid != TAB_MEMO_NONE) {
    *bracket = e->MemoDecimalChar == u'[';
    return static_cast<size_t>(e->MemoLength);
  }
  return LengthAndBracket(e->ValueText, bracket);
}

// When a value is one name and nothing else ("[LINEAR]": its first "]" ends
// it, no other "[" in it), the name; else empty.
std::u16string_view WholeName(const char16_t* value, size_t n) {
  if (n < 2 || value[0] != u'[' || value[n - 1] != u']') return {};
  for (size_t i = 1; i + 1 < n; ++i) {
    if (value[i] == u'[' || value[i] == u']') return {};
  }
  return std::u16string_view(value, n);
}

// The motion-code name that the value of name k of a template is as a whole
// (val holds a "[", n units), as the direct ways admit it: a linear, rapid
// or arc code the index holds, none of the motion-code memories, and not a
// code that ends a block before a [G_CODE] of the template (it sets
// [G_CODE]: that name would read another value). Null for any other value.
// The name keeps the last one admitted (MotionNameOf reads it first): the
// answer depends on the value, the template and the session's variables,
// which stay while the template does.
const IndexEntry* MotionNameFound(const CompiledTemplate& tpl, size_t k, const char16_t* val, size_t n, Index& index) {
  const TemplateName& name = tpl.names[k];
  const std::u16string_view inner = WholeName(val, n);
  if (inner.empty() || PostIsControlBracket(inner.data() + 1, inner.size() - 2) != 0) return nullptr;
  const IndexEntry* hit = index.Lookup(inner);
  if (hit == nullptr || (hit->rule != RULE_URMODE_CODE && hit->rule != RULE_MOTION_CODE)) return nullptr;
  if (hit->entry == Slot(TABSLOT_BEF_GCODE) || hit->entry == Slot(TABSLOT_BEF_URMODE) ||
      hit->entry == Slot(TABSLOT_BEF_PMODE)) {
    return nullptr;
  }
  if (hit->rule == RULE_MOTION_CODE && tpl.gcodeAt != CompiledTemplate::kNoName && tpl.gcodeAt > k) return nullptr;
  if (n <= TemplateName::kMemoName) {
    std::memcpy(name.memoName, val, n * sizeof(char16_t));
    name.memoLength = n;
    name.memoHit = hit;
  }
  return hit;
}

inline const IndexEntry* MotionNameOf(const CompiledTemplate& tpl, size_t k, const char16_t* val, size_t n,
                                      Index& index) {
  const TemplateName& name = tpl.names[k];
  static_assert(TemplateName::kMemoName >= 8, "a memo read 8 units on");
  if (n == name.memoLength && SameShortUnits(val, name.memoName, n)) return name.memoHit;
  return MotionNameFound(tpl, k, val, n, index);
}

// The value of each name of a template, as the direct expansion found it.
struct DirectValues {
  size_t length[CompiledTemplate::kMaxText / 2];
  // The motion-code name a value is, as the index gives it (for that name
  // only: nothing the expansion writes before it changes the value).
  const IndexEntry* inner[CompiledTemplate::kMaxText / 2];
};

// Whether ExpandDirect gives what ExpandResolved gives for this text and
// these values: the template allows it (CompiledTemplate::direct), the text
// beyond it holds no "[", no value brings a name in except a motion-code
// name that is a whole value (the motion codes write no variable a later
// name of the template reads: the memories are none of them), and no line
// on the way can overflow (the longer of each name and its replacement, all
// added up, fits). Keeps the length of each value. Has no effect on the
// table: settling a pending value is what reading it does anyway.
bool DirectAllowed(const PostDefinition_t* def, const char16_t* text, size_t textLen, const CompiledTemplate& tpl,
                   Index& index, DirectValues& values) {
  if (!tpl.direct || !TheTemplates().direct) return false;
  for (size_t i = tpl.length; i < textLen; ++i) {
    if (text[i] == u'[') return false;
  }
  size_t total = textLen;  // the names counted once as they stand
  for (size_t k = 0; k < tpl.count; ++k) {
    const TemplateName& n = tpl.names[k];
    TabEntry_t* e = n.hit.entry;
    TabSettle(e);
    bool bracket = false;
    const size_t length = ValueLength(e, &bracket);
    values.length[k] = length;
    values.inner[k] = nullptr;
    size_t longest = length;
    if (bracket) {
      if (n.hit.rule != RULE_VALUE) return false;
      const IndexEntry* hit = MotionNameOf(tpl, k, e->ValueText, length, index);
      if (hit == nullptr) return false;
      TabSettle(hit->entry);
      const size_t innerLength = ValueLength(hit->entry, &bracket);
      if (bracket) return false;
      values.inner[k] = hit;
      if (innerLength > longest) longest = innerLength;
    }
    if (n.hit.rule == RULE_AXIS_X || n.hit.rule == RULE_AXIS_Y || n.hit.rule == RULE_AXIS_Z) {
      const size_t reg = RegisterLength(RegisterOf(def, n.hit.rule), &bracket);
      if (bracket) return false;
      longest += reg;
    }
    total += longest;  // the name itself is in textLen already
    if (total > kLineMax) return false;
  }
  return true;
}

// ExpandResolved for a text DirectAllowed admits, with the same result and the
// same effects on the table. Each name in turn is replaced and the
// replacement written once behind the text before it: with no name left
// unexpanded and no replacement holding a "[" (but the motion-code name of a
// value, which is replaced where it stands, as the general expansion does
// next), the general loop's rescans find nothing. Values, axis words and
// delimiters are written here from the lengths DirectAllowed found, by the
// same rules as Replacement's; the other names go through Replacing.
size_t ExpandDirect(PostDefinition_t* def, int32_t kind, char16_t* text, size_t textLen, const CompiledTemplate& tpl,
                    const DirectValues& values) {
  Expansion x(def, kind);
  const bool plainValues = def->General.XYZShowLeadingZeros != 0;  // else a value loses its leading zero
  char16_t front[kLine];
  size_t f = 0;
  size_t b = 0;  // text[b, textLen) is still to be written
  ReplacementRoom room;
  for (size_t k = 0; k < tpl.count; ++k) {
    const TemplateName& n = tpl.names[k];
    for (size_t i = b; i < n.open; ++i) front[f++] = text[i];  // mostly none: names follow names
    b = static_cast<size_t>(n.close) + 1;
    const size_t o = f;
    size_t beforeEnd = o;
    while (beforeEnd > 0 && front[beforeEnd - 1] == u' ') --beforeEnd;
    TabEntry_t* e = n.hit.entry;
    TabSettle(e);
    e->Access += 1;
    const char16_t* val = e->ValueText;
    const size_t valLength = values.length[k];
    const int rule = n.hit.rule;
    if (plainValues && valLength > 0 && val[0] != u'[') {
      // Replacement's own cases, written straight behind the text before.
      if (rule == RULE_VALUE) {
        std::memcpy(front + o, val, valLength * sizeof(char16_t));
        f = o + valLength;
        continue;
      }
      if (rule == RULE_AXIS_X || rule == RULE_AXIS_Y || rule == RULE_AXIS_Z) {
        if (e->Info == TAB_INFO_WRITTEN) {
          f = beforeEnd;
          continue;
        }
        e->Info = TAB_INFO_WRITTEN;
        const char16_t* reg = RegisterOf(def, rule);
        const size_t regLength = Len(reg);
        std::memcpy(front + o, reg, regLength * sizeof(char16_t));
        std::memcpy(front + o + regLength, val, valLength * sizeof(char16_t));
        f = o + regLength + valLength;
        continue;
      }
      if (rule == RULE_SEQNUM || rule == RULE_SEQ_PRECHAR) {
        if (def->General.UseSequencNo == 0) {
          f = beforeEnd;
          continue;
        }
        // The number as it was: advancing rewrites the value.
        std::memcpy(front + o, val, valLength * sizeof(char16_t));
        f = o + valLength;
        if (rule == RULE_SEQNUM) {
          PostSeqAdvance(def);
          x.seqCount += 1;
        } else {
          x.seqCount += 2;
        }
        continue;
      }
      if (rule == RULE_DELIMITER) {
        const char16_t* rest = text + b;
        if (BeforeEmptyOrEndsWith(front, beforeEnd, val[0]) || rest[0] == 0 || RestIsEob(rest)) {
          f = beforeEnd;
        } else {
          std::memcpy(front + o, val, valLength * sizeof(char16_t));
          f = o + valLength;
        }
        continue;
      }
    }
    const NamePlace at{front, beforeEnd, text + b};
    // A value as it stands is what Replacement gives for it (an empty one, or
    // one that is a motion-code name).
    std::u16string_view repl =
        plainValues && rule == RULE_VALUE
            ? std::u16string_view(val, valLength)
            : Replacing(x, e, rule, std::u16string_view(text + n.open, n.close - n.open + 1u), at, room);
    if (!repl.empty() && repl[0] == u'[') {
      // The motion-code name a value holds: it stands where the value went,
      // and is replaced there.
      std::memcpy(front + o, repl.data(), repl.size() * sizeof(char16_t));
      const std::u16string_view inner(front + o, repl.size());
      // As the index's lookup does (DirectAllowed looked it up).
      const IndexEntry* hit = values.inner[k];
      TabSettle(hit->entry);
      hit->entry->Access += 1;
      repl = Replacing(x, hit->entry, hit->rule, inner, at, room);
    }
    if (repl.empty()) {
      f = beforeEnd;
    } else {
      std::memcpy(front + o, repl.data(), repl.size() * sizeof(char16_t));
      f = o + repl.size();
    }
  }
  std::memcpy(front + f, text + b, (textLen - b) * sizeof(char16_t));
  f += textLen - b;
  std::memcpy(text, front, f * sizeof(char16_t));
  text[f] = 0;
  return Tidy(x, text, f);
}

// Copies n units (a short value, mostly) behind `out`.
inline void CopyUnits(char16_t* out, const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = s[i];
}

// CopyUnits of a value text (TAB_VALUE_SIZE units to read from), into
// `room` units: a short one is copied as a whole block of a fixed count,
// the units after it in `out` being no part of the line yet.
constexpr size_t kShortValue = 16;
inline void CopyValue(char16_t* out, const char16_t* value, size_t n, size_t room) {
  static_assert(kShortValue <= TAB_VALUE_SIZE, "a block within any value text");
  if (n <= kShortValue && room >= kShortValue) {
    std::memcpy(out, value, kShortValue * sizeof(char16_t));
  } else {
    CopyUnits(out, value, n);
  }
}

// Whether text[0, len) holds `unit`. Lines are short: eight units at a time
// where the machine compares eight at once, the last eight taken again from
// the end rather than one by one.
inline bool HoldsUnit(const char16_t* text, size_t len, char16_t unit) {
#if defined(__SSE2__)
  if (len >= 8) {
    const __m128i pattern = _mm_set1_epi16(static_cast<short>(unit));
    const auto eightAt = [&](size_t i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      return _mm_movemask_epi8(_mm_cmpeq_epi16(v, pattern)) != 0;
    };
    for (size_t i = 0; i + 8 <= len; i += 8) {
      if (eightAt(i)) return true;
    }
    return eightAt(len - 8);
  }
#endif
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == unit) return true;
  }
  return false;
}

// The end of `front[0, o)` before the blanks that end it.
inline size_t BlankEnd(const char16_t* front, size_t o) {
  while (o > 0 && front[o - 1] == u' ') --o;
  return o;
}

// The line WriteDirectLine wrote, and what committing it changes.
struct DirectLine {
  size_t length = 0;
  uint64_t written = 0;                // bit k: name k is an axis word that is written now
  const IndexEntry* motion = nullptr;  // the motion code a value names
  bool motionChanges = false;          // it differs from the code written last
};

// What DirectAllowed and ExpandDirect do together, in one pass over a
// template CompiledTemplate::onePass admits, with the same result: the line
// is written into `out` while every check DirectAllowed makes is made on the
// way, with nothing written to the table but the names' accesses (a pending
// value is settled, as reading it does); CommitDirectLine then applies the
// other effects. A block refused leaves the accesses as they were. A line longer
// than `limit` units (kLineMax at most; `out` holds limit + 1) is refused.
// Its names read no variable another one writes (onePass), and a block with
// two motion codes is left alone, so the order of the reads and the writes
// does not matter. Returns false when the block is not one it takes; the
// caller then goes on as before.
bool WriteDirectLine(const PostDefinition_t* def, const char16_t* text, size_t textLen, const CompiledTemplate& tpl,
                     Index& index, char16_t* out, size_t limit, DirectLine* line) {
  if (def->General.XYZShowLeadingZeros == 0) return false;  // a value loses its leading zero
  const size_t count = tpl.count;
  if (count > 64 || textLen < tpl.length) return false;
  for (size_t i = tpl.length; i < textLen; ++i) {
    if (text[i] == u'[') return false;
  }
  // Text after the template puts something after every delimiter.
  const bool alone = textLen == tpl.length;
  size_t total = textLen;  // the names as they stand, and each value that goes on the line
  // Words joined by one blank: the delimiters are counted and measured here,
  // and each word puts the blank in front of itself.
  TabEntry_t* joiner = alone ? tpl.joiner : nullptr;
  int32_t joins = 0;
  if (joiner != nullptr) {
    if (joiner->Settle != nullptr) TabSettle(joiner);
    if (joiner->MemoValid != TAB_MEMO_NONE && joiner->MemoLength == 1 && joiner->ValueText[0] == u' ') {
      joins = static_cast<int32_t>(tpl.wordCount) - 1;
      joiner->Access += joins;
      total += static_cast<size_t>(joins);
    } else {
      joiner = nullptr;
    }
  }
  const DirectItem* const first = joiner != nullptr ? tpl.words : tpl.items;
  const DirectItem* const end = first + (joiner != nullptr ? tpl.wordCount : count);
  const bool blank = joiner != nullptr;
  const size_t room = limit + 1;
  size_t f = 0;     // out[0, f) is written
  size_t bare = 0;  // f without the blanks that end out[0, f): where a name that writes nothing leaves the line
  const IndexEntry* motion = nullptr;
  bool motionChanges = false;
  uint64_t written = 0;
  // Each name's access is counted as it is read; a block refused takes the
  // counts back (the names up to `at`, and the delimiters' counted at the
  // start), so that it leaves the table as it found it.
  const auto refuse = [first, joiner, joins](const DirectItem* at) {
    for (const DirectItem* d = first; d <= at; ++d) d->entry->Access -= 1;
    if (joiner != nullptr) joiner->Access -= joins;
    return false;
  };
  for (const DirectItem* d = first; d != end; ++d) {
    if (d->lead != 0) {
      // Mostly none: names follow names.
      CopyUnits(out + f, text + d->open - d->lead, d->lead);
      if (d->leadKept != 0) bare = f + d->leadKept;
      f += d->lead;
    }
    // Where what the name writes goes: a joined word behind its blank when
    // the line holds something before it.
    size_t o = f;
    const size_t join = blank && bare != 0 ? 1 : 0;
    TabEntry_t* e = d->entry;
    if (e->Settle != nullptr) TabSettle(e);
    e->Access += 1;
    const char16_t* val = e->ValueText;
    bool bracket = false;
    if (d->step == STEP_AXIS) {
      // An axis word already written is left out whatever its value holds:
      // every way writes nothing for it, and nothing of it goes on the line.
      if (e->Info == TAB_INFO_WRITTEN) {
        f = bare;
        continue;
      }
      const size_t valLength = ValueLength(e, &bracket);
      if (bracket || valLength == 0) return refuse(d);  // the general replacement's cases
      const char16_t* reg = def->General.*(d->reg);
      const size_t regLength = RegisterLength(reg, &bracket);
      if (bracket) return refuse(d);
      total += valLength + regLength;
      if (total > limit) return refuse(d);
      written |= uint64_t{1} << d->k;
      out[o] = u' ';
      o += join;
      if (regLength == 1) {
        out[o] = reg[0];
      } else {
        CopyUnits(out + o, reg, regLength);
      }
      CopyValue(out + o + regLength, val, valLength, room - o - regLength);
      f = o + regLength + valLength;
      bare = BlankEnd(out, f);
      continue;
    }
    const size_t valLength = ValueLength(e, &bracket);
    if (d->step == STEP_VALUE) {
      if (!bracket) {
        total += valLength;
        if (total > limit) return refuse(d);
        if (valLength > 0) {
          out[o] = u' ';
          o += join;
          CopyValue(out + o, val, valLength, room - o);
          f = o + valLength;
          bare = BlankEnd(out, f);
        } else {
          f = bare;
        }
        continue;
      }
      // A motion-code name as the whole value, as DirectAllowed admits it.
      const IndexEntry* hit = MotionNameOf(tpl, d->k, val, valLength, index);
      if (hit == nullptr) return refuse(d);
      if (motion != nullptr) return refuse(d);  // a second motion code would read what the first one wrote
      motion = hit;
      if (hit->entry->Settle != nullptr) TabSettle(hit->entry);
      const char16_t* code = hit->entry->ValueText;
      const size_t codeLength = ValueLength(hit->entry, &bracket);
      if (bracket) return refuse(d);
      total += valLength > codeLength ? valLength : codeLength;
      if (total > limit) return refuse(d);
      // Replacement's motion code: nothing when it is the code written last
      // and the codes are modal.
      const TabEntry_t* befG = Slot(TABSLOT_BEF_GCODE);
      motionChanges = !(befG != nullptr && TextLength(befG) == codeLength &&
                        SameShortUnits(code, befG->ValueText, codeLength));
      if ((!motionChanges && def->General.ModalGCode == 1) || codeLength == 0) {
        f = bare;
      } else {
        out[o] = u' ';
        o += join;
        CopyValue(out + o, code, codeLength, room - o);
        f = o + codeLength;
        bare = BlankEnd(out, f);
      }
      continue;
    }
    if (bracket || valLength == 0 || d->step == STEP_OTHER) return refuse(d);  // the general replacement's cases
    total += valLength;
    if (total > limit) return refuse(d);
    // A delimiter: not at the start of the line, nor after itself, nor at
    // the end of the text.
    if (bare == 0 || out[bare - 1] == val[0] || (d->step == STEP_DELIMITER_LAST && alone)) {
      f = bare;
    } else {
      CopyValue(out + o, val, valLength, room - o);
      f = o + valLength;
      bare = BlankEnd(out, f);
    }
  }
  const size_t b = tpl.tail;
  if (b < textLen) {
    CopyUnits(out + f, text + b, textLen - b);
    f += textLen - b;
  }
  out[f] = 0;
  *line = DirectLine{f, written, motion, motionChanges};
  return true;
}

// The effects of a line WriteDirectLine wrote into `text`, as ExpandDirect
// has them (the accesses, the axis words' output state, the motion-code
// memory), and the last touches; returns the line's length.
[[gnu::always_inline]] inline size_t CommitDirectLine(PostDefinition_t* def, int32_t kind, const CompiledTemplate& tpl,
                                                      const DirectLine& w, char16_t* text) {
  // The accesses of the names were counted as they were written.
  for (uint64_t bits = w.written; bits != 0; bits &= bits - 1) {
    tpl.names[std::countr_zero(bits)].hit.entry->Info = TAB_INFO_WRITTEN;
  }
  const bool endsBlock = kind == POST_BLOCK_EOB || kind == POST_BLOCK_SEQ_EOB;
  if (w.motion == nullptr || (!w.motionChanges && (w.motion->rule != RULE_MOTION_CODE || !endsBlock))) {
    // No motion-code memory to change, none to put back: Tidy's first rule
    // cuts the code written last.
    if (w.motion != nullptr) w.motion->entry->Access += 1;
    size_t len = w.length;
    if (endsBlock && len > 0) len = CutCodeWrittenLast(text, len);
    return TidyEmptyLine(def, text, len);
  }
  Expansion x(def, kind);
  if (w.motion != nullptr) {
    TabEntry_t* m = w.motion->entry;
    m->Access += 1;
    if (w.motionChanges) {
      x.SaveMotionMemory();
      if (w.motion->rule == RULE_URMODE_CODE && x.befU != nullptr) TabSetText(x.befU, m->Keyword);
      if (x.befG != nullptr) TabSetText(x.befG, m->ValueText);
    }
    if (w.motion->rule == RULE_MOTION_CODE && x.EndsBlock()) {
      TabEntry_t* gcode = Slot(TABSLOT_G_CODE);
      if (gcode != nullptr && x.befU != nullptr) TabSetText(gcode, x.befU->ValueText);
    }
  }
  // Tidy: the names this writer takes hold no sequence number.
  return TidyEmptyLine(def, text, TidyMotionCode(x, text, w.length));
}

// WriteDirectLine and CommitDirectLine on a text in place, when the
// switches let the one-pass writer take its template.
bool WriteDirect(PostDefinition_t* def, int32_t kind, char16_t* text, size_t textLen, const CompiledTemplate& tpl,
                 Index& index, size_t* length) {
  if (!tpl.onePass || !TheTemplates().direct || !TheTemplates().onePass) return false;
  char16_t front[kLine];
  DirectLine w;
  if (!WriteDirectLine(def, text, textLen, tpl, index, front, kLineMax, &w)) return false;
  std::memcpy(text, front, (w.length + 1) * sizeof(char16_t));
  *length = CommitDirectLine(def, kind, tpl, w, text);
  return true;
}

// The resolved template a caller that gives the same key text again found
// for it: the same while its slot holds the same filling and the index is
// the one of the same table.
struct TemplateHint {
  const CompiledTemplate* tpl = nullptr;
  uint64_t serial = 0;
  Tab_t* tab = nullptr;
  size_t length = 0;
};

// CompiledFor(tab, text, keyLength), through the caller's hint when there is
// one: the caller vouches that its key text is the one the hint was found for.
const CompiledTemplate* HintedTemplate(Tab_t* tab, const char16_t* text, size_t keyLength, TemplateHint* hint) {
  if (hint == nullptr) return CompiledFor(tab, text, keyLength);
  if (hint->tpl != nullptr && hint->tpl->serial == hint->serial && tab == hint->tab && keyLength == hint->length &&
      TheTemplates().enabled && tab == TheIndex().tab) {
    return hint->tpl;
  }
  const CompiledTemplate* tpl = CompiledFor(tab, text, keyLength);
  *hint = tpl != nullptr ? TemplateHint{tpl, tpl->serial, tab, keyLength} : TemplateHint{};
  return tpl;
}

// Expands text[0, textLen); its first keyLength units are a template the
// builders give again and again (0: none). `hint`: see HintedTemplate.
size_t Expand(PostDefinition_t* def, int32_t kind, char16_t* text, size_t textLen, Tab_t** tabp,
              size_t keyLength, TemplateHint* hint = nullptr) {
  Tab_t* tab = tabp != nullptr ? *tabp : nullptr;
  if (textLen > kLineMax) {
    textLen = kLineMax;
    text[textLen] = 0;
    hint = nullptr;
  }
  if (keyLength > textLen) keyLength = textLen;
  if (const CompiledTemplate* tpl = HintedTemplate(tab, text, keyLength, hint)) {
    size_t written = 0;
    if (WriteDirect(def, kind, text, textLen, *tpl, TheIndex(), &written)) return written;
    DirectValues values;
    if (DirectAllowed(def, text, textLen, *tpl, TheIndex(), values)) {
      return ExpandDirect(def, kind, text, textLen, *tpl, values);
    }
    return ExpandResolved(def, kind, text, textLen, tab, *tpl);
  }
  return ExpandPlain(def, kind, text, textLen, tab);
}

// The sequence prefix of a numbered block ("[SEQ_PRECHAR][SEQNUM]" and, with
// the delimiter on, "[DELIMITER]") in front of its expanded body, written
// into `out` with the length returned, as expanding the prefix and the body
// together gives it when DirectAllowed admits that text: the body holds no
// "[" and the three values are plain texts. The prefix is resolved as
// Expand resolves it; the names are written as ExpandDirect writes them,
// with the same accesses, the same advance of the number and the same last
// touches. Returns kNoPrefix (nothing done) for every other case, which the
// general way takes.
constexpr size_t kNoPrefix = static_cast<size_t>(-1);

// The sequence prefix resolved once, as every numbered block asks for it:
// the template CompiledFor finds for the constant text and whether its names
// are the prefix's own ("[SEQ_PRECHAR]", "[SEQNUM]", with the delimiter on
// "[DELIMITER]"), one after the other with nothing between them and nothing
// after them. The plan holds while the
// template's slot holds the same filling and the index is the one of the
// same table.
struct PrefixPlan {
  const CompiledTemplate* tpl = nullptr;
  uint64_t serial = 0;
  Tab_t* tab = nullptr;
  const char16_t* text = nullptr;
  size_t length = 0;
  size_t names = 0;  // 0: the prefix is not the plain one
  TabEntry_t* entry[3] = {nullptr, nullptr, nullptr};
};

const PrefixPlan& PlanPrefix(Tab_t* tab, const char16_t* prefix, size_t prefixLen) {
  static PrefixPlan plan;
  if (plan.tpl != nullptr && prefix == plan.text && prefixLen == plan.length && tab == plan.tab &&
      plan.tpl->serial == plan.serial && TheTemplates().enabled && tab == TheIndex().tab) {
    return plan;
  }
  plan = PrefixPlan{};
  const CompiledTemplate* tpl = CompiledFor(tab, prefix, prefixLen);
  if (tpl == nullptr) return plan;
  plan = PrefixPlan{tpl, tpl->serial, tab, prefix, prefixLen, 0, {nullptr, nullptr, nullptr}};
  static const int kRules[3] = {RULE_SEQ_PRECHAR, RULE_SEQNUM, RULE_DELIMITER};
  if (!tpl->direct || tpl->count < 2 || tpl->count > 3) return plan;
  for (size_t k = 0; k < tpl->count; ++k) {
    const TemplateName& n = tpl->names[k];
    const size_t open = k == 0 ? 0 : static_cast<size_t>(tpl->names[k - 1].close) + 1;
    if (n.hit.rule != kRules[k] || n.open != open) return plan;
    if (k + 1 == tpl->count && static_cast<size_t>(n.close) + 1 != prefixLen) return plan;
  }
  for (size_t k = 0; k < tpl->count; ++k) plan.entry[k] = tpl->names[k].hit.entry;
  plan.names = tpl->count;
  return plan;
}

// The values of a sequence prefix as the direct way writes them: the
// letter, the number and, with the delimiter on, the delimiter; `length`
// counts their units, `written` the units of them written in front of the
// body (the delimiter can be left out).
struct PrefixValues {
  TabEntry_t* letter = nullptr;
  TabEntry_t* number = nullptr;
  TabEntry_t* delimiter = nullptr;
  size_t length = 0;
  size_t written = 0;
};

// A short value text (three units at most) as a block of numbered lines
// found it last: the letter and the delimiter of the sequence prefix are
// the same texts block after block, which one comparison of four units
// (the text, its terminator, zeros for the units after it) proves.
struct KeptUnits {
  uint64_t bits = 0;
  uint64_t mask = 0;  // 0: nothing kept
  size_t length = 0;

  // Whether the settled entry's value text is the kept text.
  bool Holds(const TabEntry_t* e) const {
    static_assert(TAB_VALUE_SIZE >= 4, "four units of any value text");
    uint64_t units;
    std::memcpy(&units, e->ValueText, sizeof units);
    return mask != 0 && (units & mask) == bits;
  }
  // Keeps text[0, n), a value text, when it is short enough.
  void Keep(const char16_t* text, size_t n) {
    mask = 0;
    if (n == 0 || n > 3) return;
    char16_t m[4] = {};
    for (size_t i = 0; i <= n; ++i) m[i] = 0xFFFF;
    std::memcpy(&mask, m, sizeof mask);
    std::memcpy(&bits, text, sizeof bits);
    bits &= mask;
    length = n;
  }
};

// The letter and the delimiter of the last numbered block of a field's plan.
struct KeptPrefix {
  KeptUnits letter;
  KeptUnits delimiter;
};

// PrefixValuesText when the letter and the delimiter are the kept texts, not
// pending, and the number is a short text of known length that does not end
// in a blank or the delimiter's character (the delimiter is written behind
// it): the letter and the delimiter are written as kept, the number as
// CopyValue writes it. Returns kNoPrefix, with nothing done, otherwise.
inline size_t KeptPrefixText(const KeptPrefix& kept, TabEntry_t* letter, TabEntry_t* number, TabEntry_t* delimiter,
                             char16_t* out, PrefixValues* v) {
  if (letter->Settle != nullptr || !kept.letter.Holds(letter)) return kNoPrefix;
  if (delimiter != nullptr && (delimiter->Settle != nullptr || !kept.delimiter.Holds(delimiter))) return kNoPrefix;
  TabSettle(number);
  if (number->MemoValid == TAB_MEMO_NONE || number->MemoDecimalChar == u'[') return kNoPrefix;
  const auto numberLength = static_cast<size_t>(number->MemoLength);
  if (numberLength == 0 || numberLength > kShortValue) return kNoPrefix;
  static_assert(3 + kShortValue + 4 <= kLine, "the short prefix within a line");
  std::memcpy(out, &kept.letter.bits, sizeof kept.letter.bits);
  size_t f = kept.letter.length;
  std::memcpy(out + f, number->ValueText, kShortValue * sizeof(char16_t));
  f += numberLength;
  size_t length = f;
  if (delimiter != nullptr) {
    const char16_t last = out[f - 1];
    if (last == u' ' || last == delimiter->ValueText[0]) return kNoPrefix;
    std::memcpy(out + f, &kept.delimiter.bits, sizeof kept.delimiter.bits);
    f += kept.delimiter.length;
    length = f;
  }
  *v = PrefixValues{letter, number, delimiter, length, f};
  return f;
}

// The checks of the direct prefix that read the values alone: the
// definition numbers its blocks, keeps the leading zeros, and the prefix's
// three values are plain texts, not empty; then the values are written into
// `out` (kLine units) as the expansion writes them. Returns the units
// written, or kNoPrefix. Nothing changes in the table (but settling).
// `kept`: where the caller keeps the letter and the delimiter of the block
// before (null: nowhere).
[[gnu::always_inline]] inline size_t PrefixValuesText(const PostDefinition_t* def, const PrefixPlan& plan, char16_t* out,
                                                      PrefixValues* v, KeptPrefix* kept = nullptr) {
  if (def->General.UseSequencNo == 0 || def->General.XYZShowLeadingZeros == 0) return kNoPrefix;
  const size_t names = def->General.Delimiter != 0 ? 3 : 2;
  if (plan.names != names) return kNoPrefix;
  TabEntry_t* const letter = plan.entry[0];
  TabEntry_t* const number = plan.entry[1];
  TabEntry_t* const delimiter = names == 3 ? plan.entry[2] : nullptr;
  if (kept != nullptr) {
    const size_t f = KeptPrefixText(*kept, letter, number, delimiter, out, v);
    if (f != kNoPrefix) return f;
  }
  TabSettle(letter);
  TabSettle(number);
  TabSettle(delimiter);
  bool bracket[3] = {false, false, false};
  const size_t letterLength = ValueLength(letter, &bracket[0]);
  const size_t numberLength = ValueLength(number, &bracket[1]);
  const size_t delimiterLength = delimiter != nullptr ? ValueLength(delimiter, &bracket[2]) : 1;
  if (bracket[0] || bracket[1] || bracket[2] || letterLength == 0 || numberLength == 0 || delimiterLength == 0) {
    return kNoPrefix;
  }
  // The values alone fit a line: the body's bound comes in PrefixTakesBody.
  const size_t length = letterLength + numberLength + (delimiter != nullptr ? delimiterLength : 0);
  if (length > kLineMax) return kNoPrefix;
  CopyValue(out, letter->ValueText, letterLength, kLine);
  size_t f = letterLength;
  CopyValue(out + f, number->ValueText, numberLength, kLine - f);
  f += numberLength;
  if (delimiter != nullptr) {
    // The delimiter: none after a blank end or its own character, and none
    // before an empty rest (the body is not empty).
    const size_t beforeEnd = BlankEnd(out, f);
    if (BeforeEmptyOrEndsWith(out, beforeEnd, delimiter->ValueText[0])) {
      f = beforeEnd;
    } else {
      CopyValue(out + f, delimiter->ValueText, delimiterLength, kLine - f);
      f += delimiterLength;
    }
  }
  if (kept != nullptr) {
    kept->letter.Keep(letter->ValueText, letterLength);
    if (delimiter != nullptr) kept->delimiter.Keep(delimiter->ValueText, delimiterLength);
  }
  *v = PrefixValues{letter, number, delimiter, length, f};
  return f;
}

// Whether a body of bodyLen units that holds no "[" goes behind the prefix
// of `prefixLen` units (the template's) the direct way: not empty, no line
// end at its end, and the bound of the expansion (the template and the
// values with the body) within a line.
bool PrefixFitsBody(size_t prefixLen, const char16_t* body, size_t bodyLen, const PrefixValues& v) {
  if (bodyLen == 0 || prefixLen + bodyLen > kLineMax) return false;
  if (body[bodyLen - 1] == u'\r' || body[bodyLen - 1] == u'\n') return false;
  return prefixLen + bodyLen + v.length <= kLineMax;
}

// PrefixFitsBody of any body.
bool PrefixTakesBody(size_t prefixLen, const char16_t* body, size_t bodyLen, const PrefixValues& v) {
  return PrefixFitsBody(prefixLen, body, bodyLen, v) && !HoldsUnit(body, bodyLen, u'[');
}

// The prefix's effects, as the expansion has them (the accesses, the advance
// of the number), and the line's last touches, on `out` holding the prefix
// and the body, f units. Tidied as Tidy tidies a line of one prefix; returns
// the line's length.
[[gnu::always_inline]] inline size_t PrefixCommit(PostDefinition_t* def, int32_t kind, const PrefixValues& v,
                                                  TabEntry_t* seq, char16_t* out, size_t f) {
  v.letter->Access += 1;
  v.number->Access += 1;
  if (seq != nullptr) {
    TabSettle(seq);
    SeqAdvance(def, seq);
  }
  if (v.delimiter != nullptr) v.delimiter->Access += 1;
  // Tidy's rules for one prefix (its count 3), with no motion-code memory
  // saved by this expansion.
  if (kind == POST_BLOCK_SEQ_EOB) {
    // The end of a block: the motion code written last is cut from its end.
    f = CutCodeWrittenLast(out, f);
  }
  // A line no longer than the letter and the number is dropped.
  if (f <= SeqNumberLength(seq, f) + 1) {
    out[0] = 0;
    return 0;
  }
  // What is left is longer than one unit: it is not the end-of-block text
  // (one character at most). It can still be blank (a letter and a number
  // written blank from outside, what followed them cut as the motion code).
  static_assert(POST_CHAR_SIZE <= 2, "an end-of-block text of one character");
  if (out[0] == u' ' && UStrIsBlank(out)) {
    out[0] = 0;
    return 0;
  }
  return f;
}

// `prefix` is a constant text (PlanPrefix remembers it by its address);
// `kind` is one of the numbered kinds, POST_BLOCK_SEQ or POST_BLOCK_SEQ_EOB;
// `out` holds kLine units.
size_t PrefixDirect(PostDefinition_t* def, int32_t kind, const char16_t* prefix, size_t prefixLen,
                    const char16_t* body, size_t bodyLen, Tab_t** tabp, char16_t* out) {
  Tab_t* tab = tabp != nullptr ? *tabp : nullptr;
  if (bodyLen == 0 || !TheTemplates().direct) return kNoPrefix;
  PrefixValues v;
  const size_t f = PrefixValuesText(def, PlanPrefix(tab, prefix, prefixLen), out, &v);
  if (f == kNoPrefix || !PrefixTakesBody(prefixLen, body, bodyLen, v)) return kNoPrefix;
  std::memcpy(out + f, body, bodyLen * sizeof(char16_t));
  out[f + bodyLen] = 0;
  return PrefixCommit(def, kind, v, Slot(TABSLOT_SEQNUM), out, f + bodyLen);
}

// 1 when the text holds the start marker of an expression.
[[gnu::always_inline]] inline bool MayHoldExpression(const char16_t* text, size_t len) {
  // Most lines hold no "{".
  if (!HoldsUnit(text, len, u'{')) return false;
  for (size_t i = 0; i + 1 < len; ++i) {
    if (text[i] == u'E' && text[i + 1] == u'{') return true;
  }
  return false;
}

}  // namespace

void PostExpandBlock(PostDefinition_t* def, int32_t kind, char16_t** textp, Tab_t** tabp) {
  if (def == nullptr || textp == nullptr || *textp == nullptr || (*textp)[0] == 0) return;
  const size_t len = Len(*textp);
  Expand(def, kind, *textp, len, tabp, len);
}

// ---- output ----------------------------------------------------------------

namespace {

// text[0, len) as bytes: a unit above U+00FF becomes "?". Eight units at a
// time where the machine packs eight at once and none of them is above
// U+00FF (the last eight taken again from the end), else one by one.
inline void NarrowUnits(char* out, const char16_t* text, size_t len) {
  size_t i = 0;
#if defined(__SSE2__)
  if (len >= 8) {
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    const __m128i zero = _mm_setzero_si128();
    // False, with nothing written, when one of the eight is above U+00FF.
    const auto eightAt = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF) return false;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(v, v));
      return true;
    };
    for (; i + 8 <= len && eightAt(i); i += 8) {
    }
    if (i + 8 > len && (i == len || eightAt(len - 8))) return;
  }
#endif
  for (; i < len; ++i) out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
}

// `indent` tabs (at most 4), text[0, len) as bytes and the end of the line
// at `out`; returns the count of bytes.
inline size_t FillLine(char* out, size_t indent, const char16_t* text, size_t len) {
  if (indent > 4) indent = 4;
  for (size_t i = 0; i < indent; ++i) out[i] = '\t';
  NarrowUnits(out + indent, text, len);
  out[indent + len] = '\n';
  return indent + len + 1;
}

// PostWriteLine of a text of known length (less than a line) after a
// prefix of `indent` tabs. The program and the listing belong to the
// posting run alone: where the C library lets a writer see a stream's
// buffer, as its own unlocked putc does, a line that fits in the room left
// is written there, and the stream takes it as if putc had written each
// byte; a line that does not fit, or a stream that keeps no room (unbuffered,
// line buffered, not writing yet), goes through fwrite.
[[gnu::noinline]] void WriteLineThroughFwrite(FILE* file, size_t indent, const char16_t* text, size_t len) {
  char buf[kLine + 8];
  std::fwrite(buf, 1, FillLine(buf, indent, text, len), file);
}

inline void WriteLine(FILE* file, size_t indent, const char16_t* text, size_t len) {
  if (file == nullptr) return;
#if defined(__GLIBC__)
  if (LinesIntoBuffer()) {
    char* at = file->_IO_write_ptr;
    if (at != nullptr && file->_IO_write_end - at > static_cast<ptrdiff_t>(len + 5)) {
      file->_IO_write_ptr = at + FillLine(at, indent, text, len);
      return;
    }
  }
#endif
  WriteLineThroughFwrite(file, indent, text, len);
}

}  // namespace

void PostWriteLine(FILE* file, const char16_t* prefix, const char16_t* text) {
  if (file == nullptr) return;
  char buf[2 * kLine + 8];
  size_t n = 0;
  for (const char16_t* part : {prefix, text}) {
    if (part == nullptr) continue;
    for (const char16_t* p = part; *p != 0 && n < sizeof buf - 2; ++p) {
      buf[n++] = *p <= 0xFF ? static_cast<char>(*p) : '?';
    }
  }
  buf[n++] = '\n';
  std::fwrite(buf, 1, n, file);
}

namespace {

// A "[" after the last "]" starts a name that nothing ends: the expansion
// writes it as it stands.
bool HasUnclosedName(const char16_t* text, size_t len) {
  // The last bracket of either kind decides.
  for (size_t i = len; i > 0; --i) {
    if (text[i - 1] == u']') return false;
    if (text[i - 1] == u'[') return true;
  }
  return false;
}

void ReportUnclosedName(const char16_t* text, FILE* listing) {
  if (listing != nullptr) {
    std::string narrow;
    for (const char16_t* p = text; *p != 0; ++p) narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    std::fprintf(listing, "\t\tWarning: block \"%s\" has a \"[\" that no \"]\" closes: written as it stands\n",
                 narrow.c_str());
  }
  if (TabEntry_t* w = Slot(TABSLOT_TRANS_WARNING)) TabSetInt(w, w->IntValue + 1);
}

}  // namespace

namespace {

// The sequence prefix of a numbered block: "[SEQ_PRECHAR][SEQNUM]", with
// the delimiter on followed by "[DELIMITER]"; the same text for every block,
// resolved once (PlanPrefix remembers it by its address).
constexpr char16_t kSeqDelimiter[] = u"[SEQ_PRECHAR][SEQNUM][DELIMITER]";
constexpr size_t kSeqLength = 21;
static_assert(kSeqDelimiter[kSeqLength - 1] == u']' && kSeqDelimiter[kSeqLength] == u'[', "the number's end");

size_t SeqPrefixLength(const PostDefinition_t* def) {
  return def->General.Delimiter != 0 ? sizeof kSeqDelimiter / sizeof kSeqDelimiter[0] - 1 : kSeqLength;
}

// Whether the line (a kLine buffer of len units) and its terminator are the
// text of `before`, a value field: a value field holds a whole line, so the
// comparison stays within it. A numbered line differs from the one before
// in its number, near its start: the first eight units tell most lines
// apart without the whole comparison.
inline bool RepeatsLine(const char16_t* line, size_t len, const char16_t* before) {
  static_assert(kLine <= TAB_VALUE_SIZE, "a line fits in a value field");
#if defined(__SSE2__)
  if (len + 1 >= 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, b)) != 0xFFFF) return false;
  }
#endif
  return std::memcmp(line, before, (len + 1) * sizeof(char16_t)) == 0;
}

// TabSetTextOfLength of a line (a kLine buffer of len units) into an entry
// the caller settled: a short line is copied as a block of a fixed count of
// units, the units after its terminator being no part of the text.
inline void SetLineText(TabEntry_t* entry, const char16_t* line, size_t len) {
  static_assert(kLine <= TAB_VALUE_SIZE && kShortValue <= kLine, "a line fits in a value field");
  // The units with the terminator, a block of units at a time, the last
  // block taken again from the end.
  char16_t* to = entry->ValueText;
  const size_t n = len + 1;
  constexpr size_t kBlock = kShortValue * sizeof(char16_t);
  if (n <= kShortValue) {
    std::memcpy(to, line, kBlock);
  } else {
    for (size_t i = 0; i + kShortValue < n; i += kShortValue) std::memcpy(to + i, line + i, kBlock);
    std::memcpy(to + n - kShortValue, line + n - kShortValue, kBlock);
  }
  to[len] = 0;
  entry->MemoValid = TAB_MEMO_NONE;
  entry->Type = TAB_STRING;
}

// The last steps of a block whose line is known (a kLine buffer of len
// units): its expressions are evaluated, and it is written unless it repeats
// the line before ([PRE_LINE]); a line not written takes back the sequence
// number the block advanced (seqBefore: the number before the block).
// Returns 1 when a line was written.
[[gnu::always_inline]] inline int WriteBlockLine(char16_t* line, size_t len, PostDefinition_t* def, FILE* program,
                                                FILE* listing, TabEntry_t* seq, int32_t seqBefore) {
  if (len > 0 && MayHoldExpression(line, len)) {
    PostEvaluateExpressions(line);
    len = Len(line);
  }
  TabEntry_t* pre = Slot(TABSLOT_PRE_LINE);
  if (line[0] != 0 && (def->General.Mode != 0 || pre == nullptr || !RepeatsLine(line, len, pre->ValueText))) {
    if (pre != nullptr) SetLineText(pre, line, len);
    WriteLine(program, 0, line, len);
    if (listing != nullptr) WriteLine(listing, 2, line, len);
    return 1;
  }
  if (seq != nullptr && seq->IntValue > seqBefore) PostSeqStepBack(def);
  return 0;
}

// A block whose body is expanded (a kLine buffer of len units): the
// sequence prefix in front of a numbered one, then WriteBlockLine.
int FinishBlock(char16_t* line, size_t len, PostDefinition_t* def, int32_t kind, Tab_t** tab, FILE* program,
                FILE* listing, TabEntry_t* seq, int32_t seqBefore) {
  char16_t numbered[kLine];
  if (len > 0 && (kind == POST_BLOCK_SEQ || kind == POST_BLOCK_SEQ_EOB)) {
    const size_t prefix = SeqPrefixLength(def);
    size_t key = 0;
    const size_t direct = PrefixDirect(def, kind, kSeqDelimiter, prefix, line, len, tab, numbered);
    if (direct != kNoPrefix) {
      line = numbered;
      len = direct;
    } else {
      // The prefix and the body together, expanded the general way.
      std::memcpy(numbered, kSeqDelimiter, prefix * sizeof(char16_t));
      size_t n = prefix;
      if (Append(numbered, &n, line, len)) {
        line = numbered;
        len = n;
        key = prefix;
      } else {
        ErrorFail(ERR_FAILED, kSrc);
        CountError();
      }
      while (len > 0 && (line[len - 1] == u'\r' || line[len - 1] == u'\n')) line[--len] = 0;
      if (len > 0) len = Expand(def, kind, line, len, tab, key < len ? key : len);
    }
  }
  return WriteBlockLine(line, len, def, program, listing, seq, seqBefore);
}

// A value of `names` that stands for "not known yet": EmitBlock scans the text.
constexpr uint64_t kNamesUnknown = ~uint64_t{0};

// PostEmitBlock on a text known to be `given` units long; `known` is what
// ScanNames gives for that text, when the caller knows it already. `hint`:
// where the caller keeps the template found for this text when it is
// expanded as given (the caller gives the same text with the same hint).
int EmitBlock(char16_t* text, size_t given, PostDefinition_t* def, int32_t kind, Tab_t** tab, FILE* program,
              FILE* listing, uint64_t known = kNamesUnknown, TemplateHint* hint = nullptr) {
  if (text == nullptr || text[0] == 0 || def == nullptr) return 0;
  if (HasUnclosedName(text, given)) ReportUnclosedName(text, listing);
  TabEntry_t* seq = Slot(TABSLOT_SEQNUM);
  const int32_t seqBefore = seq != nullptr ? seq->IntValue : 0;

  // Motion block: due blocks go with it. The blocks appended are none of the
  // names tested further down, so one scan serves every test.
  const uint32_t names = known != kNamesUnknown ? static_cast<uint32_t>(known) : ScanNames(text, given);
  bool rewritten = false;  // the text is no longer `given` units long
  if (JoinsDueBlocks(names)) {
    if (AppendDueBlocks(text, names)) rewritten = true;
    if (TabEntry_t* rf = Slot(TABSLOT_ROTATION_FEEDVALUE)) rf->Info = TAB_INFO_DUE;
  }

  if ((names & N_COOLANT_CODE_INSERT) != 0) {
    PostInsertCoolantCode(text);
    rewritten = true;
  }

  // Step drilling: one line per step.
  if ((names & (N_STEP_NEXT_X | N_STEP_NEXT_Y | N_STEP_NEXT_Z)) != 0) {
    rewritten = true;
    static const int kNext[3] = {TABSLOT_NEXT_X, TABSLOT_NEXT_Y, TABSLOT_NEXT_Z};
    static const int kStep[3] = {TABSLOT_STEP_NEXT_X, TABSLOT_STEP_NEXT_Y, TABSLOT_STEP_NEXT_Z};
    double next[3] = {0, 0, 0};
    for (int a = 0; a < 3; ++a) {
      TabEntry_t* n = Slot(kNext[a]);
      TabEntry_t* s = Slot(kStep[a]);
      next[a] = n != nullptr ? n->DoubleValue : 0.0;
      if (s != nullptr) s->DoubleValue = next[a];
    }
    TabEntry_t* steps = Slot(TABSLOT_CYCL_NUM_STEPS);
    TabEntry_t* incr = Slot(TABSLOT_CYCL_INCR);
    TabEntry_t* depth = Slot(TABSLOT_CYCL_DEPTH);
    TabEntry_t* start = Slot(TABSLOT_STEP_START_DEPTH);
    TabEntry_t* scale = Slot(TABSLOT_SCALE_FOR_UNITS);
    const int32_t count = steps != nullptr ? steps->IntValue : 0;
    const double inc = incr != nullptr ? incr->DoubleValue : 0.0;
    if (count != 0 && std::fabs(inc) > kTolZero) {
      char16_t templ[kLine];
      UStrCopyBounded(templ, kLine, text);
      text[0] = 0;
      size_t len = 0;
      const int nd = def->Motion.NumOfDecimalPlaces;
      for (int32_t i = 1; i < count; ++i) {
        double d = i * inc + (start != nullptr ? start->DoubleValue : 0.0);
        if (depth != nullptr && depth->DoubleValue < d) d = depth->DoubleValue;
        for (int a = 0; a < 3; ++a) {
          TabEntry_t* s = Slot(kStep[a]);
          if (s == nullptr) continue;
          double v = (next[a] - d) * (scale != nullptr ? scale->DoubleValue : 1.0) *
                     def->Motion.ScaleFactorZ;
          TabSetDoubleFormatted(s, MathRoundDecimals(v, nd), nd, nd, nd, def->General.OutputPlusSign);
        }
        char16_t line[kLine];
        UStrCopyBounded(line, kLine, templ);
        char16_t* lp = line;
        PostExpandBlock(def, kind, &lp, tab);
        if (!Append(text, &len, line, Len(line)) || !Append(text, &len, u"\n", 1)) {
          ErrorFail(ERR_FAILED, kSrc);
          CountError();
          break;
        }
      }
    } else {
      text[0] = 0;
    }
  }

  // The text buffer is the caller's line buffer: the block is built in it.
  char16_t* line = text;
  size_t len = rewritten ? Len(line) : given;
  if (kind == POST_BLOCK_EOB || kind == POST_BLOCK_SEQ_EOB) {
    const char16_t* eob = def->General.EndBlockCharacter;
    if (eob[0] != 0 && !Append(line, &len, eob, Len(eob))) CountError();
  }
  while (len > 0 && (line[len - 1] == u'\r' || line[len - 1] == u'\n')) line[--len] = 0;
  // Nothing appended that stayed, nothing cut: the text is the one given.
  const bool asGiven = !rewritten && len == given;
  if (len > 0) len = Expand(def, kind, line, len, tab, len, asGiven ? hint : nullptr);
  return FinishBlock(line, len, def, kind, tab, program, listing, seq, seqBefore);
}

}  // namespace

int PostEmitBlock(char16_t* text, PostDefinition_t* def, int32_t kind, Tab_t** tab, FILE* program,
                  FILE* listing) {
  if (text == nullptr || text[0] == 0 || def == nullptr) return 0;
  return EmitBlock(text, Len(text), def, kind, tab, program, listing);
}

namespace {

// The length of a text, at most kLineMax: four units a step, no unit past
// the terminator read.
size_t LineLength(const char16_t* text) {
  size_t n = 0;
  while (n + 4 <= kLineMax && text[n] != 0 && text[n + 1] != 0 && text[n + 2] != 0 && text[n + 3] != 0) n += 4;
  while (n < kLineMax && text[n] != 0) ++n;
  return n;
}

// The field PostEmitFieldText met last, with its length and text, and the
// names ScanNames finds in that text once it has been asked.
struct FieldMemo {
  const char16_t* field = nullptr;
  size_t capacity = 0;
  size_t length = 0;
  uint64_t names = kNamesUnknown;
  TemplateHint hint;  // the template of the text, expanded as it stands
  uint64_t serial = 0;  // counts the fillings: the same while the text is
  char16_t text[kLine];
};

FieldMemo& TheFieldMemo() {
  static FieldMemo memo;
  return memo;
}

// ---- the plan of a field's block ----------------------------------------------

// The block a definition's field gives on every move (the linear block),
// with everything EmitBlock asks of it that does not depend on the values
// found once: the text it expands (the field and the end-of-block text),
// the template the one-pass writer takes for it, the variables of the
// sequence prefix, and whether the due blocks join it. A block then costs
// the checks of its values and the writing of its line, prefix and body in
// one buffer. The plan holds while the field's text, the settings it read,
// the kind, the table and its index and the template's slot stay; a text
// the one-pass writer does not take, a due block, a value the direct ways
// refuse go the general way with nothing done.
struct FieldPlan {
  // What it was made for.
  uint64_t memoSerial = 0;  // 0: nothing
  const PostDefinition_t* def = nullptr;
  int32_t kind = 0;
  Tab_t* tab = nullptr;
  uint64_t indexGeneration = 0;
  int32_t delimiter = 0;
  int32_t useSequence = 0;
  char16_t eob[POST_CHAR_SIZE] = {};
  // What it found; usable false: the block goes the general way.
  bool usable = false;
  bool dueBlocks = false;  // a motion block: the due blocks join it
  uint32_t names = 0;
  TemplateHint tpl;    // the template of `text`
  PrefixPlan prefix;  // the sequence prefix (names 0: an unnumbered block)
  KeptPrefix kept;    // its letter and delimiter as the block before found them
  size_t length = 0;
  char16_t text[CompiledTemplate::kMaxText] = {};

  bool HoldsFor(const FieldMemo& memo, const PostDefinition_t* d, int32_t k, Tab_t* t) const {
    const Index& index = TheIndex();
    const PostGeneralSection_t& g = d->General;
    return memoSerial == memo.serial && def == d && kind == k && tab == t && tab == index.tab &&
           indexGeneration == index.generation && delimiter == g.Delimiter && useSequence == g.UseSequencNo &&
           eob[0] == g.EndBlockCharacter[0] && eob[1] == g.EndBlockCharacter[1] &&
           (!usable || tpl.tpl->serial == tpl.serial);
  }
};

struct FieldPlans {
  bool on = true;
  FieldPlan plan;
};

FieldPlans& ThePlans() {
  static FieldPlans plans;
  return plans;
}

// Makes the plan of the memo's text, emitted with `kind`.
void PlanField(FieldPlan& p, FieldMemo& memo, const PostDefinition_t* def, int32_t kind, Tab_t* tab) {
  const PostGeneralSection_t& g = def->General;
  p.memoSerial = memo.serial;
  p.def = def;
  p.kind = kind;
  p.tab = tab;
  p.indexGeneration = TheIndex().generation;
  p.delimiter = g.Delimiter;
  p.useSequence = g.UseSequencNo;
  p.eob[0] = g.EndBlockCharacter[0];
  p.eob[1] = g.EndBlockCharacter[1];
  p.usable = false;
  if (tab == nullptr || tab != TheIndex().tab) return;
  if (memo.names == kNamesUnknown) memo.names = ScanNames(memo.text, memo.length);
  const auto names = static_cast<uint32_t>(memo.names);
  // The names that rewrite the text; a "[" nothing closes is reported.
  if ((names & (N_COOLANT_CODE_INSERT | N_STEP_NEXT_X | N_STEP_NEXT_Y | N_STEP_NEXT_Z)) != 0) return;
  if (HasUnclosedName(memo.text, memo.length)) return;
  // The text as EmitBlock gives it to the expansion.
  if (p.eob[0] != 0 && p.eob[1] != 0) return;
  size_t len = memo.length;
  if (len + 2 > CompiledTemplate::kMaxText) return;
  std::memcpy(p.text, memo.text, len * sizeof(char16_t));
  if ((kind == POST_BLOCK_EOB || kind == POST_BLOCK_SEQ_EOB) && p.eob[0] != 0) p.text[len++] = p.eob[0];
  while (len > 0 && (p.text[len - 1] == u'\r' || p.text[len - 1] == u'\n')) --len;
  p.text[len] = 0;
  p.length = len;
  if (len == 0) return;
  const CompiledTemplate* tpl = CompiledFor(tab, p.text, len);
  if (tpl == nullptr || !tpl->onePass) return;
  p.tpl = TemplateHint{tpl, tpl->serial, tab, len};
  p.prefix = PrefixPlan{};
  p.kept = KeptPrefix{};
  if (kind == POST_BLOCK_SEQ || kind == POST_BLOCK_SEQ_EOB) {
    if (g.UseSequencNo == 0) return;
    p.prefix = PlanPrefix(tab, kSeqDelimiter, SeqPrefixLength(def));
    if (p.prefix.names != (g.Delimiter != 0 ? 3u : 2u)) return;
    // Planning the prefix may have taken the template's slot.
    if (tpl->serial != p.tpl.serial) return;
  }
  p.names = names;
  p.dueBlocks = JoinsDueBlocks(names);
  p.usable = true;
}

// EmitBlock of the memo's text by its plan; false, with nothing done, when
// the block goes the general way. *result: what EmitBlock returns.
bool EmitPlanned(FieldMemo& memo, PostDefinition_t* def, int32_t kind, Tab_t** tabp, FILE* program, FILE* listing,
                 int* result) {
  if (def == nullptr) return false;
  FieldPlan& p = ThePlans().plan;
  Tab_t* tab = tabp != nullptr ? *tabp : nullptr;
  if (!p.HoldsFor(memo, def, kind, tab)) PlanField(p, memo, def, kind, tab);
  if (!p.usable) return false;
  if (p.dueBlocks && DueBlockWaits(p.names)) return false;
  TabEntry_t* seq = Slot(TABSLOT_SEQNUM);
  const int32_t seqBefore = seq != nullptr ? seq->IntValue : 0;
  char16_t out[kLine];
  PrefixValues prefix;
  size_t at = 0;  // where the body starts
  if (p.prefix.names != 0) {
    at = PrefixValuesText(def, p.prefix, out, &prefix, &p.kept);
    if (at == kNoPrefix) return false;
  }
  const CompiledTemplate& tpl = *p.tpl.tpl;
  DirectLine w;
  if (!WriteDirectLine(def, p.text, p.length, tpl, TheIndex(), out + at, kLineMax - at, &w)) return false;
  // Every check held: the effects, in EmitBlock's order.
  if (p.dueBlocks) {
    if (TabEntry_t* rf = Slot(TABSLOT_ROTATION_FEEDVALUE)) rf->Info = TAB_INFO_DUE;
  }
  char16_t* line = out + at;
  size_t len = CommitDirectLine(def, kind, tpl, w, line);
  if (p.prefix.names != 0 && len > 0) {
    // The body holds no "[": every "[" of the text starts a name, and the
    // one-pass writer puts no value, code or register that holds one in
    // its place.
    if (!PrefixFitsBody(SeqPrefixLength(def), line, len, prefix)) {
      // The body as the expansion left it, numbered the general way.
      char16_t body[kLine];
      std::memcpy(body, line, (len + 1) * sizeof(char16_t));
      *result = FinishBlock(body, len, def, kind, tabp, program, listing, seq, seqBefore);
      return true;
    }
    line = out;
    len = PrefixCommit(def, kind, prefix, seq, out, at + len);
  }
  *result = WriteBlockLine(line, len, def, program, listing, seq, seqBefore);
  return true;
}

}  // namespace

void PostSetLinearPlan(int on) { ThePlans().on = on != 0; }

int PostEmitFieldText(const char16_t* field, size_t capacity, PostDefinition_t* def, int32_t kind, Tab_t** tab,
                      FILE* program, FILE* listing) {
  if (field == nullptr || field[0] == 0) return 0;
  FieldMemo& memo = TheFieldMemo();
  // The comparison reads the length the field had, terminator included: the
  // same field of the same capacity holds that many units.
  if (field == memo.field && capacity == memo.capacity &&
      std::memcmp(field, memo.text, (memo.length + 1) * sizeof(char16_t)) == 0) {
    int written = 0;
    if (ThePlans().on && EmitPlanned(memo, def, kind, tab, program, listing, &written)) return written;
    char16_t line[kLine];
    std::memcpy(line, memo.text, (memo.length + 1) * sizeof(char16_t));
    // The names of a text depend on the text alone.
    if (memo.names == kNamesUnknown) memo.names = ScanNames(memo.text, memo.length);
    return EmitBlock(line, memo.length, def, kind, tab, program, listing, memo.names, &memo.hint);
  }
  const size_t n = LineLength(field);
  if (n < kLineMax && n < capacity && field[n] == 0) {
    memo.field = field;
    memo.capacity = capacity;
    memo.length = n;
    memo.names = kNamesUnknown;
    memo.hint = TemplateHint{};
    memo.serial += 1;
    std::memcpy(memo.text, field, (n + 1) * sizeof(char16_t));
  }
  return PostEmitText(field, def, kind, tab, program, listing);
}

int PostEmitText(const char16_t* text, PostDefinition_t* def, int32_t kind, Tab_t** tab,
                 FILE* program, FILE* listing) {
  if (text == nullptr || text[0] == 0) return 0;
  char16_t line[kLine];
  // The length first, then one copy.
  const size_t n = LineLength(text);
  std::memcpy(line, text, n * sizeof(char16_t));
  line[n] = 0;
  if (n == kLineMax && text[n] != 0) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    CountError();
    return 0;
  }
  return EmitBlock(line, n, def, kind, tab, program, listing);
}

int PostEmitLines(PostLineList* lines, PostDefinition_t* def, int32_t kind, Tab_t** tab,
                  FILE* program, FILE* listing) {
  if (lines == nullptr) return 0;
  int count = 0;
  const int n = ArrayPtrCount(lines);
  for (int i = 0; i < n; ++i) {
    const char16_t* l = static_cast<const char16_t*>(ArrayPtrAt(lines, i));
    if (l == nullptr || l[0] == 0) continue;
    PostEmitText(l, def, kind, tab, program, listing);
    ++count;
  }
  return count;
}

bool PostLinesHaveText(PostLineList* lines) {
  if (lines == nullptr) return false;
  const int n = ArrayPtrCount(lines);
  for (int i = 0; i < n; ++i) {
    const auto* line = static_cast<const char16_t*>(ArrayPtrAt(lines, i));
    if (line != nullptr && line[0] != 0) return true;
  }
  return false;
}
