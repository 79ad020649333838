// Block emission and variable expansion (see PostEmit.h).
#include "post/PostEmit.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <string_view>
#include <unordered_map>

#include "base/UStr.h"
#include "base/array.h"
#include "base/error.h"
#include "base/tol.h"
#include "post/PostFormatter.h"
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

struct IndexEntry {
  TabEntry_t* entry;
  int rule;
};

// The index of the session's table; entries never move while the table
// lives, so their keywords can serve as keys.
struct Index {
  Tab_t* tab = nullptr;
  std::unordered_map<std::u16string_view, IndexEntry> map;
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
    auto it = index.map.find(name);
    if (it == index.map.end()) return nullptr;
    it->second.entry->Access += 1;  // as a TabFind hit would
    if (rule != nullptr) *rule = it->second.rule;
    return it->second.entry;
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

bool Contains(const char16_t* text, const char16_t* pattern) {
  return UStrFindText(text, pattern) != nullptr;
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

void CutTrailingNewlines(char16_t* text) {
  size_t n = Len(text);
  while (n > 0 && (text[n - 1] == u'\r' || text[n - 1] == u'\n')) text[--n] = 0;
}

void CountError() {
  TabEntry_t* e = Slot(TABSLOT_TRANS_ERROR);
  if (e != nullptr) TabSetInt(e, e->IntValue + 1);
}

void MarkOutput(int slot) {
  if (TabEntry_t* e = Slot(slot)) e->Info = 1;
}

// Local time as "%A, %B %d, %Y, %X %p %Z" in the C locale, whatever locale
// the host set.
void FormatTimeStamp(char16_t* out, size_t capacity) {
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

int32_t Pow10(int32_t digits) {
  int64_t p = 1;
  for (int32_t i = 0; i < digits && p <= INT32_MAX; ++i) p *= 10;
  return p > INT32_MAX ? INT32_MAX : static_cast<int32_t>(p);
}

void SetSeqText(const PostDefinition_t* def, TabEntry_t* seq, int32_t n) {
  TabSetLong(seq, n);
  if (def->General.ShowLeadingZeros == 0) return;
  int32_t width = def->General.LeadingZerosNumOfDigit;
  if (width > 64) width = 64;
  size_t len = Len(seq->ValueText);
  if (width <= 0 || len >= static_cast<size_t>(width)) return;
  size_t pad = static_cast<size_t>(width) - len;
  std::memmove(seq->ValueText + pad, seq->ValueText, (len + 1) * sizeof(char16_t));
  for (size_t i = 0; i < pad; ++i) seq->ValueText[i] = u'0';
}

// The text before a bracketed name without its trailing blanks: empty, or
// ending with c?
bool BeforeEmptyOrEndsWith(const char16_t* work, size_t beforeEnd, char16_t c) {
  if (beforeEnd == 0) return true;
  return work[beforeEnd - 1] == c && c != 0;
}

}  // namespace

// ---- index -----------------------------------------------------------------

void PostIndexBuild(Tab_t* tab) {
  Index& index = TheIndex();
  index.map.clear();
  index.tab = tab;
  if (tab == nullptr) return;
  int n = TabCount(tab);
  index.map.reserve(static_cast<size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    TabEntry_t* e = nullptr;
    if (TabGetAt(tab, i, &e) != 0 || e == nullptr) continue;
    std::u16string_view key(e->Keyword);
    // The first entry of a name wins, as in the linear search.
    index.map.emplace(key, IndexEntry{e, RuleOf(key)});
  }
}

void PostIndexClear() {
  Index& index = TheIndex();
  index.map.clear();
  index.tab = nullptr;
}

TabEntry_t* PostFindVariable(Tab_t* tab, const char16_t* name) {
  if (name == nullptr) return nullptr;
  return Find(tab, std::u16string_view(name), nullptr);
}

// ---- small operations --------------------------------------------------------

int32_t PostKindEob(const PostDefinition_t* def) {
  return def != nullptr && def->General.UseSequencNo != 0 ? POST_BLOCK_SEQ_EOB : POST_BLOCK_EOB;
}

int32_t PostKindSeq(const PostDefinition_t* def) {
  return def != nullptr && def->General.UseSequencNo != 0 ? POST_BLOCK_SEQ : POST_BLOCK_PLAIN;
}

int32_t PostSeqAdvance(PostDefinition_t* def) {
  TabEntry_t* seq = Slot(TABSLOT_SEQNUM);
  if (def == nullptr || seq == nullptr) return 0;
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

void PostAppendDueBlocks(char16_t** textp) {
  if (textp == nullptr || *textp == nullptr || (*textp)[0] == 0) return;
  char16_t* text = *textp;
  TabEntry_t* mode = Slot(TABSLOT_COOLANT_MODE);
  if (mode != nullptr && mode->IntValue == 2) {
    if (AppendZ(text, u"[CLNT_CODE]")) {
      TabSetInt(mode, 1);
    } else {
      CountError();
    }
  }
  TabEntry_t* extrusion = Slot(TABSLOT_EXTRUSION_BLK);
  if (extrusion != nullptr && extrusion->Info == 2 && !Contains(text, u"[EXTRUSION_BLK]")) {
    if (!AppendZ(text, u"[EXTRUSION_BLK]")) CountError();
  }
  TabEntry_t* feed = Slot(TABSLOT_FEEDRATE_BLK);
  if (feed != nullptr && feed->Info == 2 && !Contains(text, u"[FEEDRATE]") &&
      !Contains(text, u"[FEEDRATE_BLK]") && !Contains(text, u"[CYCL_IPM]") &&
      !Contains(text, u"[CYCL_IPR]")) {
    TabEntry_t* g = Slot(TABSLOT_G_CODE);
    bool cutting = g == nullptr;
    if (!cutting) {
      static const char16_t* const kCodes[] = {u"[LINEAR]",        u"[CCW_ARC]",       u"[CW_ARC]",
                                               u"[HELIX_CCW_ARC]", u"[HELIX_CW_ARC]",  u"[SPIRAL_CCW_ARC]",
                                               u"[SPIRAL_CW_ARC]"};
      for (const char16_t* c : kCodes) cutting = cutting || TextEq(g->ValueText, c);
    }
    if (cutting && !AppendZ(text, u"[FEEDRATE_BLK]")) CountError();
  }
  TabEntry_t* spindle = Slot(TABSLOT_SPINDLE_BLK);
  if (spindle != nullptr && spindle->Info == 2 && !Contains(text, u"[SPINDLE_SPD]") &&
      !Contains(text, u"[SPINDLE_BLK]")) {
    if (AppendZ(text, u"[SPINDLE_BLK]")) {
      spindle->Info = 1;
    } else {
      CountError();
    }
  }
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
      ErrorTrace(ERR_FAILED, kSrc, __LINE__);
      PostSessionSetRunResult(-1);
      CountError();
    }
  }
  PostFormatterFree(&f);
  return 0;
}

// ---- expansion -------------------------------------------------------------

void PostExpandBlock(PostDefinition_t* def, int32_t kind, char16_t** textp, Tab_t** tabp) {
  if (def == nullptr || textp == nullptr || *textp == nullptr || (*textp)[0] == 0) return;
  Tab_t* tab = tabp != nullptr ? *tabp : nullptr;
  char16_t* text = *textp;
  const PostGeneralSection_t& g = def->General;

  TabEntry_t* befG = Slot(TABSLOT_BEF_GCODE);
  TabEntry_t* befU = Slot(TABSLOT_BEF_URMODE);
  TabEntry_t* befP = Slot(TABSLOT_BEF_PMODE);
  char16_t savedG[kLine];
  char16_t savedU[kLine];
  savedG[0] = savedU[0] = 0;
  if (befG != nullptr) UStrCopyBounded(savedG, kLine, befG->ValueText);
  if (befU != nullptr) UStrCopyBounded(savedU, kLine, befU->ValueText);

  char16_t out[kLine];
  size_t outLen = 0;
  out[0] = 0;
  char16_t work[kLine];
  UStrCopyBounded(work, kLine, text);
  size_t workLen = Len(work);
  int seqCount = 0;
  bool hadName = false;
  bool rotation = false;
  bool overflow = false;
  int substitutions = 0;
  size_t scan = 0;  // the text before scan holds no "[": rescanning it finds nothing
  char16_t repl[kLine * 2];
  char16_t value[kLine];

  for (;;) {
    const char16_t* open = UStrFindChar(static_cast<const char16_t*>(work + scan), u'[');
    if (open == nullptr || *open == 0) break;
    size_t o = static_cast<size_t>(open - work);
    const char16_t* close = UStrFindChar(static_cast<const char16_t*>(work + o), u']');
    if (close == nullptr || *close == 0) break;
    size_t c = static_cast<size_t>(close - work);
    hadName = true;
    size_t beforeEnd = o;  // end of the text before, without its trailing blanks
    while (beforeEnd > 0 && work[beforeEnd - 1] == u' ') --beforeEnd;
    std::u16string_view name(work + o, c - o + 1);
    const char16_t* rest = work + c + 1;

    if (substitutions >= POST_EXPAND_MAX_SUBSTITUTIONS) {
      // A value leads back to itself: give the rest up unexpanded.
      ErrorTrace(ERR_FAILED, kSrc, __LINE__);
      CountError();
      break;
    }

    int rule = RULE_VALUE;
    TabEntry_t* e = Find(tab, name, &rule);
    size_t replLen = 0;
    if (e == nullptr) {
      replLen = name.size();
      std::memcpy(repl, name.data(), replLen * sizeof(char16_t));
      repl[replLen] = 0;
    } else {
      UStrCopyBounded(value, kLine, e->ValueText);
      if (g.XYZShowLeadingZeros == 0) PostStripLeadingZero(def, value);
      const char16_t* r = value;
      char16_t local[kLine + 64];
      local[0] = 0;
      auto set = [&](const char16_t* a, const char16_t* b) {
        UStrCopyBounded(local, sizeof local / sizeof local[0], a);
        if (b != nullptr) {
          size_t la = Len(local);
          UStrCopyBounded(local + la, sizeof local / sizeof local[0] - la, b);
        }
        r = local;
      };
      switch (rule) {
        case RULE_TIME_STAMP:
          FormatTimeStamp(local, 256);
          TabSetText(e, local);
          r = local;
          break;
        case RULE_SPINDLE_BLK:
        case RULE_FEEDRATE_BLK:
        case RULE_EXTRUSION_BLK:
          if (value[0] == 0) {
            r = u"";
          } else if (g.Delimiter != 0) {
            set(u"[DELIMITER]", value);
          }
          if (rule == RULE_SPINDLE_BLK) e->Info = 1;
          if (rule == RULE_FEEDRATE_BLK && g.ModalFeedrate != 0) e->Info = 1;
          break;
        case RULE_SPINDLE_VALUE:
          MarkOutput(TABSLOT_SPINDLE_BLK);
          break;
        case RULE_SEQNUM:
          if (g.UseSequencNo == 0) {
            r = u"";
          } else {
            PostSeqAdvance(def);
            seqCount += 1;
          }
          break;
        case RULE_SEQ_PRECHAR:
          if (g.UseSequencNo == 0) {
            r = u"";
          } else {
            seqCount += 2;
          }
          break;
        case RULE_FEEDRATE:
          if (g.ModalFeedrate != 0) MarkOutput(TABSLOT_FEEDRATE_BLK);
          break;
        case RULE_URMODE_CODE:
        case RULE_MOTION_CODE:
          if (befG != nullptr && TextEq(value, befG->ValueText)) {
            if (g.ModalGCode == 1) r = u"";
          } else {
            if (rule == RULE_URMODE_CODE && befU != nullptr) TabSetText(befU, e->Keyword);
            if (befG != nullptr) TabSetText(befG, value);
          }
          if (rule == RULE_MOTION_CODE && (kind == POST_BLOCK_EOB || kind == POST_BLOCK_SEQ_EOB)) {
            TabEntry_t* gcode = Slot(TABSLOT_G_CODE);
            if (gcode != nullptr && befU != nullptr) TabSetText(gcode, befU->ValueText);
          }
          break;
        case RULE_CIR_PLANE:
          if (befP != nullptr && TextEq(value, befP->ValueText)) {
            r = u"";
          } else if (befP != nullptr) {
            TabSetText(befP, value);
          }
          break;
        case RULE_NEXT_R:
          set(def->Circle.RRegister, value);
          e->Info = 1;
          break;
        case RULE_NEXT_NONMDL_R:
          e->Info = 1;
          break;
        case RULE_DELIMITER:
          if (value[0] == 0 || BeforeEmptyOrEndsWith(work, beforeEnd, value[0]) || rest[0] == 0 ||
              TextEq(rest, u"[EOB]")) {
            r = u"";
          }
          break;
        case RULE_CLNT_CODE:
          if (g.Delimiter != 0) set(u"[DELIMITER]", value);
          break;
        case RULE_COOLANT_CODE_INSERT:
          r = u"";
          break;
        case RULE_ANGLE:
        case RULE_ANGLE_SECONDARY: {
          TabEntry_t* angle = Slot(rule == RULE_ANGLE ? TABSLOT_ANGLE : TABSLOT_ANGLE_SECONDARY);
          if (angle != nullptr && angle->Info == 1) r = u"";
          rotation = true;
          break;
        }
        case RULE_FEEDRATE_CODE: {
          TabEntry_t* rf = Slot(TABSLOT_ROTATION_FEEDVALUE);
          if (rf != nullptr && rf->Info == 1) r = u"";
          break;
        }
        case RULE_ROTATION_FEEDVALUE:
          if (e->Info == 1) r = u"";
          if (rotation && g.ModalFeedrate != 0) e->Info = 1;
          if (TabEntry_t* fb = Slot(TABSLOT_FEEDRATE_BLK)) fb->Info = 2;
          break;
        case RULE_WORK_OFFSET: {
          TabEntry_t* num = Slot(TABSLOT_WORK_OFFSET_NUM);
          if (num != nullptr && num->IntValue == 0) r = u"";
          break;
        }
        case RULE_AXIS_X:
        case RULE_AXIS_Y:
        case RULE_AXIS_Z:
        case RULE_ARC_I:
        case RULE_ARC_J:
        case RULE_ARC_K:
          if (e->Info == 1) {
            r = u"";
          } else {
            e->Info = 1;
            const char16_t* reg = u"";
            switch (rule) {
              case RULE_AXIS_X: reg = g.XRegister; break;
              case RULE_AXIS_Y: reg = g.YRegister; break;
              case RULE_AXIS_Z: reg = g.ZRegister; break;
              case RULE_ARC_I: reg = def->Circle.IRegister; break;
              case RULE_ARC_J: reg = def->Circle.JRegister; break;
              default: reg = def->Circle.KRegister; break;
            }
            set(reg, value);
          }
          break;
        case RULE_NONMDL_X:
          MarkOutput(TABSLOT_NEXT_X);
          MarkOutput(TABSLOT_NEXT_X_WCS);
          break;
        case RULE_NONMDL_Y:
          MarkOutput(TABSLOT_NEXT_Y);
          MarkOutput(TABSLOT_NEXT_Y_WCS);
          break;
        case RULE_NONMDL_Z:
          MarkOutput(TABSLOT_NEXT_Z);
          MarkOutput(TABSLOT_NEXT_Z_WCS);
          break;
        case RULE_NONMDL_I: MarkOutput(TABSLOT_NEXT_I); break;
        case RULE_NONMDL_J: MarkOutput(TABSLOT_NEXT_J); break;
        case RULE_NONMDL_K: MarkOutput(TABSLOT_NEXT_K); break;
        default:
          break;
      }
      replLen = Len(r);
      if (replLen >= sizeof repl / sizeof repl[0]) replLen = sizeof repl / sizeof repl[0] - 1;
      std::memmove(repl, r, replLen * sizeof(char16_t));
      repl[replLen] = 0;
    }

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
    if (overflow) ErrorTrace(ERR_FAILED, kSrc, __LINE__);
    overflow = false;
    if (!Append(out, &outLen, work, beforeEnd) ||
        !Append(out, &outLen, name.data(), name.size())) {
      ErrorTrace(ERR_FAILED, kSrc, __LINE__);
      work[0] = 0;
      workLen = 0;
      break;
    }
    size_t restLen = workLen - (c + 1);
    std::memmove(work, work + c + 1, (restLen + 1) * sizeof(char16_t));
    workLen = restLen;
    scan = 0;
  }
  if (!Append(out, &outLen, work, workLen)) {
    ErrorTrace(ERR_FAILED, kSrc, __LINE__);
    CountError();
  }

  if (!hadName) return;  // a text without names stays exactly as it was

  if ((kind == POST_BLOCK_EOB || kind == POST_BLOCK_SEQ_EOB) && befG != nullptr) {
    size_t gl = Len(befG->ValueText);
    if (gl > 0 && outLen >= gl &&
        std::memcmp(out + outLen - gl, befG->ValueText, gl * sizeof(char16_t)) == 0) {
      // The motion code with nothing after it: cut it and write it again next time.
      outLen -= gl;
      out[outLen] = 0;
      TabSetText(befG, savedG);
      if (befU != nullptr) TabSetText(befU, savedU);
    }
  }

  TabEntry_t* seq = Slot(TABSLOT_SEQNUM);
  size_t seqLen = seq != nullptr ? Len(seq->ValueText) : 0;
  if ((seqCount == 1 && outLen == 1) || (seqCount == 2 && outLen == seqLen) ||
      (seqCount == 3 && outLen <= seqLen + 1)) {
    outLen = 0;
    out[0] = 0;
  }
  if (outLen > 0 && (TextEq(out, g.EndBlockCharacter) || UStrIsBlank(out))) {
    outLen = 0;
    out[0] = 0;
  }
  std::memcpy(text, out, (outLen + 1) * sizeof(char16_t));
}

// ---- output ----------------------------------------------------------------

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

int PostEmitBlock(char16_t* text, PostDefinition_t* def, int32_t kind, Tab_t** tab, FILE* program,
                  FILE* listing) {
  if (text == nullptr || text[0] == 0 || def == nullptr) return 0;
  TabEntry_t* seq = Slot(TABSLOT_SEQNUM);
  const int32_t seqBefore = seq != nullptr ? seq->IntValue : 0;

  // Motion block: due blocks go with it.
  if ((Contains(text, u"[NEXT_X]") || Contains(text, u"[NEXT_Y]") || Contains(text, u"[NEXT_Z]") ||
       Contains(text, u"[NEXT_NONMDL_X]") || Contains(text, u"[NEXT_NONMDL_Y]") ||
       Contains(text, u"[NEXT_NONMDL_Z]")) &&
      !Contains(text, u"[ANGLE]") && !Contains(text, u"[ABS_ANGLE]") &&
      !Contains(text, u"[ROTATION_AXIS]") && !Contains(text, u"[ROTATION_MODE]") &&
      !Contains(text, u"[ROTATION_DIR]") && !Contains(text, u"[ROTATION_FEEDVALUE]")) {
    PostAppendDueBlocks(&text);
    if (TabEntry_t* rf = Slot(TABSLOT_ROTATION_FEEDVALUE)) rf->Info = 2;
  }

  PostInsertCoolantCode(text);

  // Step drilling: one line per step.
  if (Contains(text, u"[STEP_NEXT_X]") || Contains(text, u"[STEP_NEXT_Y]") ||
      Contains(text, u"[STEP_NEXT_Z]")) {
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
    if (count != 0 && std::fabs(inc) > 1e-14) {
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
          ErrorTrace(ERR_FAILED, kSrc, __LINE__);
          CountError();
          break;
        }
      }
    } else {
      text[0] = 0;
    }
  }

  char16_t line[kLine];
  UStrCopyBounded(line, kLine, text);
  if (kind == POST_BLOCK_EOB || kind == POST_BLOCK_SEQ_EOB) {
    if (!AppendZ(line, def->General.EndBlockCharacter)) CountError();
  }
  CutTrailingNewlines(line);
  char16_t* lp = line;
  PostExpandBlock(def, kind, &lp, tab);

  if (line[0] != 0) {
    if (kind == POST_BLOCK_SEQ || kind == POST_BLOCK_SEQ_EOB) {
      char16_t numbered[kLine];
      UStrCopyBounded(numbered, kLine, u"[SEQ_PRECHAR][SEQNUM]");
      if (def->General.Delimiter != 0) AppendZ(numbered, u"[DELIMITER]");
      if (AppendZ(numbered, line)) {
        UStrCopyBounded(line, kLine, numbered);
      } else {
        ErrorTrace(ERR_FAILED, kSrc, __LINE__);
        CountError();
      }
      CutTrailingNewlines(line);
      PostExpandBlock(def, kind, &lp, tab);
    }
    PostEvaluateExpressions(line);
  }

  TabEntry_t* pre = Slot(TABSLOT_PRE_LINE);
  if (line[0] != 0 && (def->General.Mode != 0 || pre == nullptr || !TextEq(line, pre->ValueText))) {
    if (pre != nullptr) TabSetText(pre, line);
    PostWriteLine(program, nullptr, line);
    PostWriteLine(listing, u"\t\t", line);
    return 1;
  }
  if (seq != nullptr && seq->IntValue > seqBefore) PostSeqStepBack(def);
  return 0;
}

int PostEmitText(const char16_t* text, PostDefinition_t* def, int32_t kind, Tab_t** tab,
                 FILE* program, FILE* listing) {
  if (text == nullptr || text[0] == 0) return 0;
  char16_t line[kLine];
  if (Len(text) > kLineMax) {
    ErrorTrace(ERR_BAD_ARG, kSrc, __LINE__);
    CountError();
    return 0;
  }
  UStrCopyBounded(line, kLine, text);
  return PostEmitBlock(line, def, kind, tab, program, listing);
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
