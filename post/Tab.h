// The post variable table.
//
// A post-processor definition writes its blocks as templates that name
// variables in brackets ("[NEXT_X]"). This module keeps those variables: a
// table of named entries in insertion order, each holding one typed value and
// the text a template gets in place of the name. The table owns its entries;
// an entry pointer stays valid until the table is cleared or destroyed, which
// is what lets the well-known slots of QlwTabUtil hold entry pointers.
//
// The module also owns the number formatting that turns a double into the
// text of a coordinate, feed, spindle speed or angle with the definition's
// number options, and the process-wide decimal character it uses.
//
// Beside the ordered entry array the table keeps a hash index of the names,
// so that the posting engine's many lookups stay cheap; a lookup behaves
// exactly like a scan from the first entry (names are unique in a table).
// An entry's Keyword belongs to the table: callers must not change it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/error.h"

enum : int32_t {
  TAB_KEYWORD_SIZE = 2056,  // a variable name, terminator included
  TAB_VALUE_SIZE = 2059,    // a value text, terminator included
};

// Kind of value an entry holds; 0 in an entry no setter has touched.
enum TabValueType : int32_t {
  TAB_INT = 1,
  TAB_DOUBLE = 2,
  TAB_TCHAR = 3,
  TAB_STRING = 4,
  TAB_LONG = 5,
};

// What TabEntry_t::MemoValid says of the value text.
enum TabMemoKind : int32_t {
  TAB_MEMO_NONE = 0,    // nothing: the text is read to know it
  TAB_MEMO_NUMBER = 1,  // a formatted number, with what it was formatted from
  TAB_MEMO_TEXT = 2,    // a text of known length
};

// Output state kept for the posting engine.
enum : int32_t {
  TAB_INFO_NONE = 0,
  TAB_INFO_WRITTEN = 1,  // a modal variable stays out of the next block until it changes
  TAB_INFO_DUE = 2,      // changed and due for output
};

struct TabEntry_t {
  int32_t Type;    // TabValueType of the current value
  int32_t Info;    // TAB_INFO_*
  int32_t Access;  // finds, repeated insertions and updates by name
  char16_t Keyword[TAB_KEYWORD_SIZE];
  int32_t IntValue;     // TAB_INT and TAB_LONG
  double DoubleValue;   // TAB_DOUBLE
  char16_t CharValue;   // TAB_TCHAR
  char16_t ValueText[TAB_VALUE_SIZE];
  // What is known of ValueText without reading it (TabMemoKind). With
  // TAB_MEMO_NUMBER, what TabSetDoubleFormatted last formatted ValueText
  // from, so that the same value formatted the same way is not formatted
  // again (a coordinate that stays, from block to block). With
  // TAB_MEMO_TEXT, only MemoLength and MemoDecimalChar speak: a text set
  // by TabSetText or the integer setters, whose length the expansion reads
  // on every block (a delimiter, a motion code, the sequence number).
  // Every other writer of ValueText clears MemoValid; code outside this
  // module that writes ValueText must too, or leave an exact text memo.
  int32_t MemoValid;
  int32_t MemoFormat[4];  // decimal point, trailing zeros, decimals, plus sign
  // The decimal character of a number; of a text, "[" when the text holds
  // one and 0 otherwise. Either way "[" whenever ValueText holds a "[" (a
  // number holds none unless it is its decimal character).
  char16_t MemoDecimalChar;
  uint64_t MemoInput;  // bits of the value given
  double MemoStored;   // the value stored
  int32_t MemoLength;  // the length of ValueText
  // Set while the entry's value is still to be computed by its owner (a
  // value most programs never name, kept up to date only when it is read).
  // Every way to an entry's value settles it first: the table's lookups,
  // getters, copies and setters here, and the posting engine's slots and
  // index. The function is cleared before it is called.
  void (*Settle)(TabEntry_t* entry);
};

// Computes a pending entry's value (see TabEntry_t::Settle); nothing for an
// entry that is up to date or null.
inline void TabSettle(const TabEntry_t* entry) {
  if (entry != nullptr && entry->Settle != nullptr) {
    auto* e = const_cast<TabEntry_t*>(entry);
    void (*settle)(TabEntry_t*) = e->Settle;
    e->Settle = nullptr;
    settle(e);
  }
}

// Whether the entry's value text is exactly `literal`, a string literal:
// one comparison of the literal's units with its terminator (the value field
// always has room for them, whatever text it holds).
template <size_t N>
inline bool TabValueIs(const TabEntry_t* entry, const char16_t (&literal)[N]) {
  static_assert(N <= TAB_VALUE_SIZE, "a literal longer than any value text");
  return std::memcmp(entry->ValueText, literal, N * sizeof(char16_t)) == 0;
}

// The table: an ArrayPtr_t of owned TabEntry_t pointers in insertion order
// (capacity 25, growth step 25) with its name index. Reached only through the
// functions below.
struct Tab_t;

// ---- Table operations -------------------------------------------------------

ErrorKind TabCreate(Tab_t** out);
void TabDestroy(Tab_t** tab);
// Frees every entry; the table stays, empty.
void TabClear(Tab_t* tab);
// Makes `tab` hold what `from` holds: the same entries in the same order,
// each with its name, value, value text, memo, output state, access count and
// pending settling. An entry `tab` has at a position keeps its address (a
// pointer to it stays valid and names the entry at that position); missing
// entries are made and entries beyond `from`'s count freed. For a caller that
// brings one table back to a state it kept, again and again: the entries are
// not allocated anew. 0; ERR_BAD_ARG for a null table; ERR_NO_MEMORY when an
// entry cannot be made (`tab` then holds a prefix of `from`).
ErrorKind TabAssign(Tab_t* tab, const Tab_t* from);
// Inserts a copy of entry, or updates the entry of the same Keyword (value,
// value text and type; Info stays; Access + 1). A new entry keeps Info and
// Access as the caller set them. A Keyword without a terminator within its
// TAB_KEYWORD_SIZE units is refused with ERR_BAD_ARG; a value text without
// one is cut to TAB_VALUE_SIZE - 1 units.
ErrorKind TabInsert(Tab_t* tab, const TabEntry_t* entry);
// As TabInsert for a known name; an unknown name adds nothing and returns 0.
ErrorKind TabUpdate(Tab_t* tab, const TabEntry_t* entry);
// 1 and *out = the entry named `name` (its Access + 1); 0 when there is none
// or tab is null, *out untouched. Exact, case-sensitive comparison.
int TabFind(Tab_t* tab, const char16_t* name, TabEntry_t** out);
int TabCount(const Tab_t* tab);
// The layout of the table's entries: a number that changes whenever an entry
// is added, freed or renamed (and that no other layout, of any table, has
// had), so that an index made of the entries' addresses and names holds as
// long as it stays. 0 for a null table.
uint64_t TabLayout(const Tab_t* tab);
// *out = the entry at index, null beyond the count or for a negative index;
// ERR_EMPTY (untraced) for a null table.
ErrorKind TabGetAt(const Tab_t* tab, int index, TabEntry_t** out);
// The entry at index as it stands, pending or not (it is not settled): for
// code that keeps the positions of entries. Null beyond the count, for a
// negative index or a null table.
TabEntry_t* TabEntryAt(const Tab_t* tab, int index);
// Access of every entry = 0; returns the number of entries.
int TabResetAccess(Tab_t* tab);
// Copies CharValue, DoubleValue, IntValue, ValueText and Type.
void TabCopyValue(TabEntry_t* dst, const TabEntry_t* src);
// An entry as a zero-filled one reads: every field 0 or null, the name and
// the value text empty. Only the first unit of each text is written, not
// the 8 KB of the two fields: the units after a terminator are no part of a
// text, and TabInsert copies none of them.
void TabClearEntry(TabEntry_t* entry);
// Writes the table as a text file with `separator` between the columns; a
// failed open is silent, a null table gives an empty file.
void TabDump(const Tab_t* tab, char16_t separator, const char16_t* path);

// ---- Setters ----------------------------------------------------------------
// Each sets the value, the value text and Type of a valid entry and leaves
// Keyword, Info and Access alone.

// Type TAB_STRING; the other value fields keep what they held. The text is
// cut to TAB_VALUE_SIZE - 1 units.
void TabSetText(TabEntry_t* entry, const char16_t* text);
// TabSetText of the first n units of text, which hold no terminator (a
// line whose length the caller knows); n is cut to TAB_VALUE_SIZE - 1.
void TabSetTextOfLength(TabEntry_t* entry, const char16_t* text, size_t n);
void TabSetInt(TabEntry_t* entry, int v);
void TabSetLong(TabEntry_t* entry, int v);
// "%d" for v > 9, else "0%d" (7 gives 07, -1 gives 0-1).
void TabSetIntTwoDigits(TabEntry_t* entry, int v);
void TabSetChar(TabEntry_t* entry, char16_t c);
// Seven decimals, then trailing zeros and a bare point removed.
void TabSetDouble(TabEntry_t* entry, double x);
// Seven decimals with the trailing-zero rule of the number options only.
void TabSetDoubleTrimmed(TabEntry_t* entry, double x, int trailingZeros, int decimals);
// As TabSetDoubleTrimmed; with 0 decimals the text also loses its point.
void TabSetDoubleTrimmedNoPoint(TabEntry_t* entry, double x, int trailingZeros, int decimals);
// The full number format: decimal point, trailing zeros, decimals, plus sign
// and the process-wide decimal character.
void TabSetDoubleFormatted(TabEntry_t* entry, double x, int decimalPoint, int trailingZeros, int decimals,
                           int plusSign);
// The value TabSetDoubleFormatted stores for x (whatever the format): x, or
// 0 for a negative value that prints as zero.
double TabFormattedValue(double x);
// The format of spindle speeds and rotary angles; always writes ".".
void TabSetDoubleFormattedPoint(TabEntry_t* entry, double x, int decimalPoint, int trailingZeros,
                                int decimals, int plusSign);

// ---- Decimal character ------------------------------------------------------

char16_t TabGetDecimalChar();
// Sets the decimal character to the first character of text. The text comes
// from outside (QJPOST_DOT_CHAR), so a null or empty text, a control
// character, a blank, a digit, a sign or an ASCII letter is refused: any of
// them would turn numbers into other numbers or into other words. Returns 1
// when the character was taken, else 0 (the character stays as it was).
int TabSetDecimalChar(const char16_t* text);
// Back to ".", for tests and for a new posting session.
void TabResetDecimalChar();
