// The post variable table: entries, name index, setters, number formatting.
#include "post/Tab.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/array.h"

namespace {

const char kSrc[] = "src/Tab";

// Name index: open addressing with linear probing over a power-of-two table
// kept at most half full. Entries are never removed one by one, so no
// tombstones are needed.
struct IndexSlot {
  uint32_t hash;
  TabEntry_t* entry;  // null for a free slot
};

constexpr int kInitialIndexCapacity = 64;

// Holds ".0" and "-" and a double's longest fixed text (309 digits and seven
// decimals) with room to spare.
constexpr int kNumberSize = 400;

char16_t g_decimalChar = u'.';

// The last layout handed out (TabLayout): process-wide, so that a table made
// where a freed one was never takes over its layout.
std::atomic<uint64_t> g_lastLayout{0};

uint64_t NewLayout() { return g_lastLayout.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t HashName(const char16_t* name) {
  uint32_t h = 2166136261u;
  for (const char16_t* p = name; *p != 0; ++p) {
    h ^= static_cast<uint32_t>(*p);
    h *= 16777619u;
  }
  return h;
}

// Length of a text in a fixed field, or -1 when the field holds no terminator.
int BoundedLength(const char16_t* text, int size) {
  for (int i = 0; i < size; ++i) {
    if (text[i] == 0) return i;
  }
  return -1;
}

}  // namespace

struct Tab_t {
  ArrayPtr_t* entries;
  IndexSlot* index;  // null: lookups scan the entries
  int indexCapacity;
  uint64_t layout;  // TabLayout
};

namespace {

TabEntry_t* EntryAt(const Tab_t* tab, int i) { return static_cast<TabEntry_t*>(ArrayPtrAt(tab->entries, i)); }

void DropIndex(Tab_t* tab) {
  std::free(tab->index);
  tab->index = nullptr;
  tab->indexCapacity = 0;
}

void IndexPut(IndexSlot* index, int capacity, uint32_t hash, TabEntry_t* entry) {
  const uint32_t mask = static_cast<uint32_t>(capacity) - 1;
  uint32_t i = hash & mask;
  while (index[i].entry != nullptr) i = (i + 1) & mask;
  index[i].hash = hash;
  index[i].entry = entry;
}

// Rebuilds the index for `capacity` slots from the entries. On allocation
// failure the table goes on without an index (lookups scan).
void RebuildIndex(Tab_t* tab, int capacity) {
  auto* fresh = static_cast<IndexSlot*>(std::calloc(static_cast<size_t>(capacity), sizeof(IndexSlot)));
  DropIndex(tab);
  if (fresh == nullptr) return;
  const int n = ArrayPtrCount(tab->entries);
  for (int i = 0; i < n; ++i) {
    TabEntry_t* e = EntryAt(tab, i);
    IndexPut(fresh, capacity, HashName(e->Keyword), e);
  }
  tab->index = fresh;
  tab->indexCapacity = capacity;
}

// The entry named `name`, as a scan from the first entry would find it.
TabEntry_t* Lookup(const Tab_t* tab, const char16_t* name) {
  if (tab->index != nullptr) {
    const uint32_t hash = HashName(name);
    const uint32_t mask = static_cast<uint32_t>(tab->indexCapacity) - 1;
    for (uint32_t i = hash & mask; tab->index[i].entry != nullptr; i = (i + 1) & mask) {
      if (tab->index[i].hash == hash && UStrCompare(tab->index[i].entry->Keyword, name) == 0) {
        return tab->index[i].entry;
      }
    }
    return nullptr;
  }
  const int n = ArrayPtrCount(tab->entries);
  for (int i = 0; i < n; ++i) {
    TabEntry_t* e = EntryAt(tab, i);
    if (e != nullptr && UStrCompare(e->Keyword, name) == 0) return e;
  }
  return nullptr;
}

// The text copied into the entry's value text, bounded (the source may be a
// field without a terminator), with a text memo of what the copy learnt: its
// length and whether it holds a "[".
void CopyValueTextKept(TabEntry_t* dst, const char16_t* text) {
  int i = 0;
  char16_t bracket = 0;
  for (; i < TAB_VALUE_SIZE - 1 && text[i] != 0; ++i) {
    dst->ValueText[i] = text[i];
    if (text[i] == u'[') bracket = u'[';
  }
  dst->ValueText[i] = 0;
  dst->MemoValid = TAB_MEMO_TEXT;
  dst->MemoLength = i;
  dst->MemoDecimalChar = bracket;
}

// The same without a memo.
void CopyValueText(TabEntry_t* dst, const char16_t* text) {
  CopyValueTextKept(dst, text);
  dst->MemoValid = 0;
}

void UpdateFound(TabEntry_t* found, const TabEntry_t* entry) {
  TabSettle(found);
  TabSettle(entry);
  found->Access += 1;
  found->CharValue = entry->CharValue;
  found->DoubleValue = entry->DoubleValue;
  found->IntValue = entry->IntValue;
  if (found != entry) CopyValueText(found, entry->ValueText);
  found->Type = entry->Type;
}

void FreeEntries(Tab_t* tab) {
  const int n = ArrayPtrCount(tab->entries);
  for (int i = 0; i < n; ++i) std::free(EntryAt(tab, i));
}

}  // namespace

// ---- Table operations -------------------------------------------------------

ErrorKind TabCreate(Tab_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* tab = static_cast<Tab_t*>(std::calloc(1, sizeof(Tab_t)));
  if (tab == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = ArrayPtrCreate(25, 25, &tab->entries);
  if (rc != 0) {
    ErrorFail(rc, kSrc);
    std::free(tab);
    return rc;
  }
  RebuildIndex(tab, kInitialIndexCapacity);
  tab->layout = NewLayout();
  *out = tab;
  return 0;
}

void TabDestroy(Tab_t** tab) {
  if (tab == nullptr || *tab == nullptr) return;
  FreeEntries(*tab);
  ArrayPtrFree((*tab)->entries);
  DropIndex(*tab);
  std::free(*tab);
  *tab = nullptr;
}

void TabClear(Tab_t* tab) {
  if (tab == nullptr) return;
  FreeEntries(tab);
  ArrayPtrClear(tab->entries);
  tab->layout = NewLayout();
  if (tab->index != nullptr) {
    std::memset(tab->index, 0, sizeof(IndexSlot) * static_cast<size_t>(tab->indexCapacity));
  } else {
    RebuildIndex(tab, kInitialIndexCapacity);
  }
}

namespace {

// The units of a text field up to its terminator and the terminator (the
// units after it are no part of the text); the whole field when it holds
// none.
size_t TextUnits(const char16_t* text, int size) {
  const int length = BoundedLength(text, size);
  return length < 0 ? static_cast<size_t>(size) : static_cast<size_t>(length) + 1;
}

// Entry `dst` made what `src` is but for its name; only the value text's
// units up to its terminator are copied.
void AssignEntry(TabEntry_t* dst, const TabEntry_t* src) {
  dst->Type = src->Type;
  dst->Info = src->Info;
  dst->Access = src->Access;
  dst->IntValue = src->IntValue;
  dst->DoubleValue = src->DoubleValue;
  dst->CharValue = src->CharValue;
  std::memcpy(dst->ValueText, src->ValueText, TextUnits(src->ValueText, TAB_VALUE_SIZE) * sizeof(char16_t));
  // The memo and the pending settling: every field after the value text.
  constexpr size_t kMemo = offsetof(TabEntry_t, MemoValid);
  std::memcpy(reinterpret_cast<char*>(dst) + kMemo, reinterpret_cast<const char*>(src) + kMemo,
              sizeof(TabEntry_t) - kMemo);
}

// A fresh entry made what `src` is, its name included (of the two texts
// the units up to their terminators).
void CopyEntry(TabEntry_t* fresh, const TabEntry_t* src) {
  std::memcpy(fresh->Keyword, src->Keyword, TextUnits(src->Keyword, TAB_KEYWORD_SIZE) * sizeof(char16_t));
  AssignEntry(fresh, src);
}

}  // namespace

ErrorKind TabInsert(Tab_t* tab, const TabEntry_t* entry) {
  if (tab == nullptr || entry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (BoundedLength(entry->Keyword, TAB_KEYWORD_SIZE) < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  TabEntry_t* found = Lookup(tab, entry->Keyword);
  if (found != nullptr) {
    UpdateFound(found, entry);
    return 0;
  }
  // Not zeroed: every field is copied, of the two texts (8 KB of an entry)
  // the units up to their terminators.
  auto* fresh = static_cast<TabEntry_t*>(std::malloc(sizeof(TabEntry_t)));
  if (fresh == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TabSettle(entry);
  CopyEntry(fresh, entry);
  fresh->Settle = nullptr;
  fresh->ValueText[TAB_VALUE_SIZE - 1] = 0;
  const ErrorKind rc = ArrayPtrAdd(fresh, tab->entries);
  if (rc != 0) {
    ErrorFail(rc, kSrc);
    std::free(fresh);
    return rc;
  }
  tab->layout = NewLayout();
  const int count = ArrayPtrCount(tab->entries);
  if (tab->index != nullptr && count * 2 <= tab->indexCapacity) {
    IndexPut(tab->index, tab->indexCapacity, HashName(fresh->Keyword), fresh);
  } else {
    int capacity = tab->indexCapacity > 0 ? tab->indexCapacity : kInitialIndexCapacity;
    while (count * 2 > capacity) capacity *= 2;
    RebuildIndex(tab, capacity);
  }
  return 0;
}


ErrorKind TabAssign(Tab_t* tab, const Tab_t* from) {
  if (tab == nullptr || from == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (tab == from) return 0;
  const int n = ArrayPtrCount(from->entries);
  int kept = ArrayPtrCount(tab->entries);
  bool renamed = false;  // the index no longer matches the names
  if (kept > n) {
    for (int i = n; i < kept; ++i) std::free(EntryAt(tab, i));
    ArrayPtrTruncate(tab->entries, n);
    kept = n;
    renamed = true;
  }
  for (int i = 0; i < kept; ++i) {
    TabEntry_t* dst = EntryAt(tab, i);
    const TabEntry_t* src = EntryAt(from, i);
    // The name up to its terminator, where a restore compares every entry:
    // the units after it are no part of the name (a name read from a field
    // without one is compared whole).
    if (std::memcmp(dst->Keyword, src->Keyword, TextUnits(src->Keyword, TAB_KEYWORD_SIZE) * sizeof(char16_t)) != 0) {
      std::memcpy(dst->Keyword, src->Keyword, sizeof src->Keyword);
      renamed = true;
    }
    AssignEntry(dst, src);
  }
  ErrorKind rc = 0;
  for (int i = kept; i < n && rc == 0; ++i) {
    auto* fresh = static_cast<TabEntry_t*>(std::malloc(sizeof(TabEntry_t)));
    if (fresh == nullptr) {
      rc = ERR_NO_MEMORY;
      break;
    }
    CopyEntry(fresh, EntryAt(from, i));
    rc = ArrayPtrAdd(fresh, tab->entries);
    if (rc != 0) std::free(fresh);
    renamed = true;
  }
  if (renamed) {
    tab->layout = NewLayout();
    int capacity = kInitialIndexCapacity;
    while (ArrayPtrCount(tab->entries) * 2 > capacity) capacity *= 2;
    RebuildIndex(tab, capacity);
  }
  return rc != 0 ? ErrorFail(rc, kSrc) : 0;
}

ErrorKind TabUpdate(Tab_t* tab, const TabEntry_t* entry) {
  if (tab == nullptr || entry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A name without a terminator within its field cannot be in the table.
  if (BoundedLength(entry->Keyword, TAB_KEYWORD_SIZE) < 0) return 0;
  TabEntry_t* found = Lookup(tab, entry->Keyword);
  if (found != nullptr) UpdateFound(found, entry);
  return 0;
}

int TabFind(Tab_t* tab, const char16_t* name, TabEntry_t** out) {
  if (tab == nullptr || name == nullptr || out == nullptr) return 0;
  TabEntry_t* found = Lookup(tab, name);
  if (found == nullptr) return 0;
  TabSettle(found);
  found->Access += 1;
  *out = found;
  return 1;
}

int TabCount(const Tab_t* tab) { return tab == nullptr ? 0 : ArrayPtrCount(tab->entries); }

uint64_t TabLayout(const Tab_t* tab) { return tab == nullptr ? 0 : tab->layout; }

ErrorKind TabGetAt(const Tab_t* tab, int index, TabEntry_t** out) {
  if (out != nullptr) *out = nullptr;
  if (tab == nullptr) return ERR_EMPTY;
  if (out == nullptr) return 0;
  if (index >= 0) {
    *out = EntryAt(tab, index);
    TabSettle(*out);
  }
  return 0;
}

TabEntry_t* TabEntryAt(const Tab_t* tab, int index) {
  if (tab == nullptr || index < 0 || index >= ArrayPtrCount(tab->entries)) return nullptr;
  return EntryAt(tab, index);
}

int TabResetAccess(Tab_t* tab) {
  const int n = TabCount(tab);
  for (int i = 0; i < n; ++i) EntryAt(tab, i)->Access = 0;
  return n;
}

void TabCopyValue(TabEntry_t* dst, const TabEntry_t* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  TabSettle(dst);
  TabSettle(src);
  dst->CharValue = src->CharValue;
  dst->DoubleValue = src->DoubleValue;
  dst->IntValue = src->IntValue;
  if (src->MemoValid != TAB_MEMO_NUMBER || src->MemoLength < 0 || src->MemoLength >= TAB_VALUE_SIZE) {
    // No number memo (or an entry filled without clearing one): the text by itself.
    CopyValueText(dst, src->ValueText);
  } else {
    // A formatted number: the memo speaks of the text alone, so it goes with
    // the text; a text made from the same number the same way is the same.
    const bool same = dst->MemoValid == TAB_MEMO_NUMBER && dst->MemoInput == src->MemoInput &&
                      dst->MemoDecimalChar == src->MemoDecimalChar &&
                      std::memcmp(dst->MemoFormat, src->MemoFormat, sizeof src->MemoFormat) == 0;
    if (!same) {
      // A number's text is short: a copy of a fixed count of units (its
      // terminator among them) is a few moves where a call of a length was
      // one call. The units after the terminator are no part of the text.
      constexpr int kShortText = 16;
      if (src->MemoLength < kShortText) {
        std::memcpy(dst->ValueText, src->ValueText, kShortText * sizeof(char16_t));
      } else {
        std::memcpy(dst->ValueText, src->ValueText, (static_cast<size_t>(src->MemoLength) + 1) * sizeof(char16_t));
      }
      // The same memo needs no copy of what it is made from.
      dst->MemoValid = TAB_MEMO_NUMBER;
      std::memcpy(dst->MemoFormat, src->MemoFormat, sizeof src->MemoFormat);
      dst->MemoDecimalChar = src->MemoDecimalChar;
      dst->MemoInput = src->MemoInput;
    }
    dst->MemoStored = src->MemoStored;
    dst->MemoLength = src->MemoLength;
  }
  dst->Type = src->Type;
}

void TabClearEntry(TabEntry_t* entry) {
  if (entry == nullptr) return;
  // Every field but the two texts, whose first unit ends them.
  constexpr size_t kKeyword = offsetof(TabEntry_t, Keyword);
  constexpr size_t kValues = offsetof(TabEntry_t, IntValue);
  constexpr size_t kValueText = offsetof(TabEntry_t, ValueText);
  constexpr size_t kMemo = offsetof(TabEntry_t, MemoValid);
  auto* bytes = reinterpret_cast<char*>(entry);
  std::memset(bytes, 0, kKeyword);
  std::memset(bytes + kValues, 0, kValueText - kValues);
  std::memset(bytes + kMemo, 0, sizeof(TabEntry_t) - kMemo);
  entry->Keyword[0] = 0;
  entry->ValueText[0] = 0;
}

namespace {

const char16_t* TypeName(int32_t type) {
  switch (type) {
    case TAB_INT: return u"int";
    case TAB_DOUBLE: return u"double";
    case TAB_TCHAR: return u"_TCHAR";
    case TAB_STRING: return u"_TCHAR[2056]";
    case TAB_LONG: return u"long";
    default: return u"error";
  }
}

}  // namespace

void TabDump(const Tab_t* tab, char16_t separator, const char16_t* path) {
  if (path == nullptr) return;
  FILE* file = UStrOpenFile(path, u"w");
  if (file == nullptr) return;
  if (tab != nullptr) {
    // One separator text; a zero separator or character writes nothing.
    const char16_t sep[2] = {separator, 0};
    const char16_t* head[] = {u"No ", u" Keyword ", u" Type ", u" int ", u" double ", u" _TCHAR ", u" string ",
                              u" Info ", u" Access\n"};
    for (int i = 0; i < 9; ++i) {
      UStrWriteText(head[i], file);
      if (i < 8) UStrWriteText(sep, file);
    }
    const int n = TabCount(tab);
    for (int i = 0; i < n; ++i) {
      const TabEntry_t* e = EntryAt(tab, i);
      TabSettle(e);
      char16_t number[kNumberSize];
      // A zero character writes nothing rather than a NUL byte into a text file.
      const char16_t ch[2] = {e->CharValue, 0};
      const auto column = [&](const char16_t* text, bool last) {
        UStrWriteText(text, file);
        if (last) {
          UStrWriteText(u"\n", file);
        } else {
          UStrWriteText(u" ", file);
          UStrWriteText(sep, file);
          UStrWriteText(u" ", file);
        }
      };
      column(UStrFromInt(i, number, 10), false);
      column(e->Keyword, false);
      column(TypeName(e->Type), false);
      column(UStrFromInt(e->IntValue, number, 10), false);
      UStrFromDouble(e->DoubleValue, 6, number, kNumberSize);
      column(number, false);
      column(ch, false);
      column(e->ValueText, false);
      column(UStrFromInt(e->Info, number, 10), false);
      column(UStrFromInt(e->Access, number, 10), true);
    }
  }
  std::fclose(file);
}

// ---- Setters ----------------------------------------------------------------

void TabSetText(TabEntry_t* entry, const char16_t* text) {
  TabSettle(entry);
  if (text == nullptr) {
    entry->ValueText[0] = 0;
    entry->MemoValid = 0;
  } else if (text != entry->ValueText) {
    CopyValueTextKept(entry, text);
  }
  entry->Type = TAB_STRING;
}

void TabSetTextOfLength(TabEntry_t* entry, const char16_t* text, size_t n) {
  TabSettle(entry);
  if (n > TAB_VALUE_SIZE - 1) n = TAB_VALUE_SIZE - 1;
  if (text != entry->ValueText) std::memmove(entry->ValueText, text, n * sizeof(char16_t));
  entry->ValueText[n] = 0;
  entry->MemoValid = 0;
  entry->Type = TAB_STRING;
}

void TabSetInt(TabEntry_t* entry, int v) {
  TabSettle(entry);
  entry->IntValue = v;
  // Decimal digits, as UStrFromInt(v, text, 10) writes them (the sequence
  // number takes this way once a block); no "[" among them. They are
  // written two at a time from the end into a buffer whose fixed count of
  // units is copied whole: what follows the terminator is no part of the
  // text.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  constexpr size_t kEnd = 12;  // a sign and ten digits fit before it
  char16_t digits[2 * kEnd] = {};
  size_t t = kEnd;
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  while (u >= 100) {
    const uint32_t pair = (u % 100) * 2;
    u /= 100;
    digits[--t] = static_cast<char16_t>(kPairs[pair + 1]);
    digits[--t] = static_cast<char16_t>(kPairs[pair]);
  }
  if (u >= 10) {
    digits[--t] = static_cast<char16_t>(kPairs[u * 2 + 1]);
    digits[--t] = static_cast<char16_t>(kPairs[u * 2]);
  } else {
    digits[--t] = static_cast<char16_t>(u'0' + u);
  }
  if (v < 0) digits[--t] = u'-';
  const size_t n = kEnd - t;
  std::memcpy(entry->ValueText, digits + t, kEnd * sizeof(char16_t));
  entry->ValueText[n] = 0;
  entry->MemoValid = TAB_MEMO_TEXT;
  entry->MemoLength = static_cast<int32_t>(n);
  entry->MemoDecimalChar = 0;
  entry->Type = TAB_INT;
}

void TabSetLong(TabEntry_t* entry, int v) {
  TabSetInt(entry, v);
  entry->Type = TAB_LONG;
}

void TabSetIntTwoDigits(TabEntry_t* entry, int v) {
  TabSettle(entry);
  entry->MemoValid = 0;
  entry->IntValue = v;
  if (v > 9) {
    UStrFromInt(v, entry->ValueText, 10);
  } else {
    entry->ValueText[0] = u'0';
    UStrFromInt(v, entry->ValueText + 1, 10);
  }
  entry->Type = TAB_INT;
}

void TabSetChar(TabEntry_t* entry, char16_t c) {
  TabSettle(entry);
  entry->MemoValid = 0;
  entry->CharValue = c;
  entry->ValueText[0] = c;
  entry->ValueText[1] = 0;
  entry->Type = TAB_TCHAR;
}

namespace {

// A number text being formatted: at most kNumberSize - 1 units.
struct NumberText {
  char16_t t[kNumberSize];
  int len;

  bool HasPoint() const {
    for (int i = 0; i < len; ++i) {
      if (t[i] == u'.') return true;
    }
    return false;
  }
  void Cut(int n) {
    len = n;
    t[len] = 0;
  }
  void Prepend(const char16_t* s) {
    const int n = static_cast<int>(UStrLength(s));
    if (len + n >= kNumberSize) return;
    std::memmove(t + n, t, sizeof(char16_t) * static_cast<size_t>(len + 1));
    std::memcpy(t, s, sizeof(char16_t) * static_cast<size_t>(n));
    len += n;
  }
  void RemoveAt(int i) {
    std::memmove(t + i, t + i + 1, sizeof(char16_t) * static_cast<size_t>(len - i));
    --len;
  }
  void Append(char16_t c) {
    if (len + 1 >= kNumberSize) return;
    t[len++] = c;
    t[len] = 0;
  }
};

// "%.7f" of x.
void PrintSeven(NumberText* n, double x) {
  n->len = UStrFromDouble(x, 7, n->t, kNumberSize);
  if (n->len < 0) n->Cut(0);
}

// A value that prints as zero is zero: "-0.0000000" loses its sign, so that
// "-0." never reaches a block. Returns the value to format with.
double DropNegativeZero(NumberText* n, double x) {
  if (n->len < 2 || n->t[0] != u'-') return x;
  for (int i = 1; i < n->len; ++i) {
    if (n->t[i] != u'0' && n->t[i] != u'.') return x;
  }
  n->RemoveAt(0);
  return 0.0;
}

// Trailing-zero trimming with a budget. Returns the index the last looked-at
// character had, or -1 when the text has no point (nothing looked at).
int TrimZeros(NumberText* n, int trailingZeros, int decimals) {
  if (!n->HasPoint()) return -1;
  // A negative budget (decimals above 7 with trailing zeros kept) never runs
  // out; the point stops the loop in any case.
  long budget = trailingZeros == 1 ? 7L - decimals : 7L;
  int looked = -1;
  while (budget != 0 && n->len > 0) {
    --budget;
    looked = n->len - 1;
    const char16_t c = n->t[looked];
    if (c == u'0') {
      n->Cut(looked);
    } else {
      if (c == u'.') n->Cut(looked);
      break;
    }
  }
  return looked;
}

// With 0 decimals: the text ends one position before the last character the
// trimming looked at (for an integral value, the point goes).
void CutForNoDecimals(NumberText* n, int looked) {
  if (looked >= 1 && looked - 1 < n->len) n->Cut(looked - 1);
}

void Store(TabEntry_t* entry, const NumberText& n, double x) {
  entry->MemoValid = 0;
  entry->DoubleValue = x;
  std::memcpy(entry->ValueText, n.t, sizeof(char16_t) * static_cast<size_t>(n.len + 1));
  entry->Type = TAB_DOUBLE;
}

// Steps 2 to 6 of the number format; `small` is the leading-zero bound.
void FormatOptions(NumberText* n, double x, int decimalPoint, int trailingZeros, int decimals, int plusSign,
                   double small) {
  if (decimalPoint != 0) {
    if (!n->HasPoint()) n->Append(u'.');
  } else if (n->len > 0 && n->t[n->len - 1] == u'.') {
    n->Cut(n->len - 1);
    if (n->len == 0) n->Append(u'0');
  }
  const double ax = x < 0 ? -x : x;
  if (decimals != 0 && ax < small && n->len > 0) {
    if (x >= 0) {
      if (n->t[0] == u'0') n->RemoveAt(0);
    } else if (n->len > 1 && n->t[0] == u'-' && n->t[1] == u'0') {
      n->RemoveAt(1);
    }
  }
  if (trailingZeros != 0 && n->len == 1 && n->t[0] == u'.') n->Append(u'0');
  if (plusSign != 0 && x > 0) n->Prepend(u"+");
  if (ax < small && n->len > 0) {
    if (n->t[0] == u'.') {
      n->Prepend(u"0");
    } else if (n->len > 1 && n->t[0] == u'-' && n->t[1] == u'.') {
      n->Prepend(u"-");
      n->t[1] = u'0';
    }
  }
}

// The two digits of 0 to 99.
struct DigitPairs {
  char16_t d[100][2];
};
constexpr DigitPairs kDigitPairs = [] {
  DigitPairs p{};
  for (int i = 0; i < 100; ++i) {
    p.d[i][0] = static_cast<char16_t>(u'0' + i / 10);
    p.d[i][1] = static_cast<char16_t>(u'0' + i % 10);
  }
  return p;
}();

// The coordinate format (steps 1 to 6 with the leading-zero bound of
// TabSetDoubleFormatted) written in one pass from the value's whole number
// of ten-millionths, for a value "%.7f" would write from that number, with
// "." as decimal character and 0 to 7 decimals (a trimming budget of 0 to 7,
// which never reaches the point), into t (room for 32 units, the terminator
// included), its length into *len. *x becomes the value to store. False,
// with nothing written, for every other case, which the general steps take.
bool FormatScaled(char16_t* t, int* len_, double* x, int decimalPoint, int trailingZeros, int decimals,
                  int plusSign) {
  constexpr double kScale = 1e7;                     // seven decimals
  constexpr double kExactLimit = 4503599627370496.0;  // 2^52: whole numbers below are exact
  // A product this close to a whole number rounds the same way whatever its
  // last bit: nearer ones, ties among them, go the general way.
  constexpr double kMargin = 0.4999;
  constexpr double kSmall = 0.99999999999999;  // TabSetDoubleFormatted's leading-zero bound
  if (g_decimalChar != u'.' || decimals < 0 || decimals > 7) return false;
  double v = *x;
  const double magnitude = std::fabs(v);
  const double scaled = magnitude * kScale;
  if (!(scaled < kExactLimit)) return false;  // also NaN
  // The nearest whole number, ties to even: below 2^52, adding 2^52 leaves no
  // fraction bit.
  const double nearest = (scaled + kExactLimit) - kExactLimit;
  // The product's own rounding moves it by at most half its last bit, under
  // 2^-14 below 2^40: a product there within kPlainMargin of the whole number
  // is one whose exact value is within kMargin of it, and the fused product
  // would say so too.
  constexpr double kPlainLimit = 1099511627776.0;  // 2^40
  constexpr double kPlainMargin = 0.499;
  if (!(scaled < kPlainLimit && std::fabs(scaled - nearest) < kPlainMargin) &&
      !(std::fabs(std::fma(magnitude, kScale, -nearest)) < kMargin)) {
    return false;
  }
  const auto digits = static_cast<uint64_t>(nearest);
  bool negative = std::signbit(v);
  if (negative && digits == 0) {
    // "-0.0000000" is written as zero, without a sign.
    negative = false;
    v = 0.0;
  }
  uint64_t whole = digits / 10000000u;
  uint64_t fraction = digits % 10000000u;
  // The trimming: at most `budget` trailing zeros of the seven decimals go,
  // four and two at a time first where the budget allows.
  const int budget = trailingZeros == 1 ? 7 - decimals : 7;
  const int least = 7 - budget;
  int kept = 7;
  if (kept - 4 >= least && fraction % 10000 == 0) {
    fraction /= 10000;
    kept -= 4;
  }
  if (kept - 2 >= least && fraction % 100 == 0) {
    fraction /= 100;
    kept -= 2;
  }
  while (kept > least && fraction % 10 == 0) {
    fraction /= 10;
    --kept;
  }
  const bool point = kept > 0 || decimalPoint != 0;
  const double ax = std::fabs(v);
  const bool plus = plusSign != 0 && v > 0;
  // A zero whole part goes below one (with decimals); it comes back in front
  // of a point unless a "+" stands there.
  const bool dropWhole = decimals != 0 && ax < kSmall && whole == 0;
  int len = 0;
  if (plus) t[len++] = u'+';
  if (negative) t[len++] = u'-';
  if (!dropWhole && whole < 100) {
    // One or two digits, as most coordinates have.
    if (whole < 10) {
      t[len++] = static_cast<char16_t>(u'0' + whole);
    } else {
      std::memcpy(t + len, kDigitPairs.d[whole], sizeof kDigitPairs.d[0]);
      len += 2;
    }
  } else if (!dropWhole) {
    // The digit count first, then the digits from the right in place.
    int count = 1;
    for (uint64_t rest = whole / 10; rest != 0; rest /= 10) ++count;
    for (int i = len + count - 1; i >= len; --i) {
      t[i] = static_cast<char16_t>(u'0' + whole % 10);
      whole /= 10;
    }
    len += count;
  } else if (point && !plus) {
    t[len++] = u'0';
  }
  if (point) {
    t[len++] = u'.';
    // A lone point gets a zero behind it with trailing zeros on.
    if (kept == 0 && dropWhole && trailingZeros != 0) {
      t[len++] = u'0';
    }
    // Two digits at a time from the right.
    int i = kept - 1;
    for (; i >= 1; i -= 2) {
      std::memcpy(t + len + i - 1, kDigitPairs.d[fraction % 100], sizeof kDigitPairs.d[0]);
      fraction /= 100;
    }
    if (i == 0) t[len] = static_cast<char16_t>(u'0' + fraction % 10);
    len += kept;
  }
  *len_ = len;
  t[len] = 0;
  *x = v;
  return true;
}

// The number format's general steps, for what FormatScaled does not take:
// the text and value stored into entry. *x becomes the value stored; returns
// the text's length.
int FormatGeneral(TabEntry_t* entry, double* x, int decimalPoint, int trailingZeros, int decimals, int plusSign) {
  NumberText n;
  PrintSeven(&n, *x);
  *x = DropNegativeZero(&n, *x);
  TrimZeros(&n, trailingZeros, decimals);
  FormatOptions(&n, *x, decimalPoint, trailingZeros, decimals, plusSign, 0.99999999999999);
  const char16_t dc = g_decimalChar;
  if (dc != u'.') {
    for (int i = 0; i < n.len; ++i) {
      if (n.t[i] == u'.') n.t[i] = dc;
    }
    if (n.len > 0 && n.t[n.len - 1] == u',') {
      n.Cut(n.len - 1);
      if (n.len == 0) n.Append(u'0');
    }
  }
  Store(entry, n, *x);
  return n.len;
}

}  // namespace

void TabSetDouble(TabEntry_t* entry, double x) {
  TabSettle(entry);
  NumberText n;
  PrintSeven(&n, x);
  if (n.HasPoint()) {
    while (n.len > 0 && n.t[n.len - 1] == u'0') n.Cut(n.len - 1);
    if (n.len > 0 && n.t[n.len - 1] == u'.') n.Cut(n.len - 1);
  }
  Store(entry, n, x);
}

void TabSetDoubleTrimmed(TabEntry_t* entry, double x, int trailingZeros, int decimals) {
  TabSettle(entry);
  NumberText n;
  PrintSeven(&n, x);
  TrimZeros(&n, trailingZeros, decimals);
  Store(entry, n, x);
}

void TabSetDoubleTrimmedNoPoint(TabEntry_t* entry, double x, int trailingZeros, int decimals) {
  TabSettle(entry);
  NumberText n;
  PrintSeven(&n, x);
  const int looked = TrimZeros(&n, trailingZeros, decimals);
  if (decimals == 0) CutForNoDecimals(&n, looked);
  Store(entry, n, x);
}

void TabSetDoubleFormatted(TabEntry_t* entry, double x, int decimalPoint, int trailingZeros, int decimals,
                           int plusSign) {
  TabSettle(entry);
  // The text depends on nothing but these: the same value formatted the
  // same way again keeps the text it has.
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const int32_t format[4] = {decimalPoint, trailingZeros, decimals, plusSign};
  if (entry->MemoValid == TAB_MEMO_NUMBER && entry->MemoInput == bits && entry->MemoDecimalChar == g_decimalChar &&
      std::memcmp(entry->MemoFormat, format, sizeof format) == 0) {
    entry->DoubleValue = entry->MemoStored;
    entry->Type = TAB_DOUBLE;
    return;
  }
  const double given = x;
  int len = 0;
  if (FormatScaled(entry->ValueText, &len, &x, decimalPoint, trailingZeros, decimals, plusSign)) {
    entry->DoubleValue = x;
    entry->Type = TAB_DOUBLE;
  } else {
    len = FormatGeneral(entry, &x, decimalPoint, trailingZeros, decimals, plusSign);
  }
  entry->MemoValid = TAB_MEMO_NUMBER;
  entry->MemoLength = len;
  std::memcpy(&entry->MemoInput, &given, sizeof given);
  std::memcpy(entry->MemoFormat, format, sizeof format);
  entry->MemoDecimalChar = g_decimalChar;
  entry->MemoStored = x;
}

void TabSetDoubleFormattedPoint(TabEntry_t* entry, double x, int decimalPoint, int trailingZeros, int decimals,
                                int plusSign) {
  TabSettle(entry);
  NumberText n;
  PrintSeven(&n, x);
  x = DropNegativeZero(&n, x);
  const int looked = TrimZeros(&n, trailingZeros, decimals);
  if (decimals == 0) CutForNoDecimals(&n, looked);
  FormatOptions(&n, x, decimalPoint, trailingZeros, decimals, plusSign, 1.0);
  Store(entry, n, x);
}

double TabFormattedValue(double x) {
  // Only a negative value above -1e-7 (or -0) can print as "-0.0000000";
  // either zero prints as zero.
  if (!(x <= 0.0 && x > -1e-7)) return x;
  if (x == 0.0) return 0.0;
  NumberText n;
  PrintSeven(&n, x);
  return DropNegativeZero(&n, x);
}

// ---- Decimal character ------------------------------------------------------

char16_t TabGetDecimalChar() { return g_decimalChar; }

int TabSetDecimalChar(const char16_t* text) {
  if (text == nullptr) return 0;
  const char16_t c = text[0];
  const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  // Letters are address words and blanks separate words: either would split
  // a number into two words.
  if (c < 0x20 || c == 0x7F || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u' ' || letter) {
    return 0;
  }
  g_decimalChar = c;
  return 1;
}

void TabResetDecimalChar() { g_decimalChar = u'.'; }
