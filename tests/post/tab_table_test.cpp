// The variable table: insertion, lookup with its access counts, the index
// kept beside the entries, setters, number formatting and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "post/Tab.h"
#include "tests/support/scratch_dir.h"
#include "variables_util.h"

using namespace vartest;

namespace {

TabEntry_t MakeEntry(const char16_t* name) {
  TabEntry_t e;
  std::memset(&e, 0, sizeof e);
  UStrCopyBounded(e.Keyword, TAB_KEYWORD_SIZE, name);
  return e;
}

// Restores the decimal character after a test that changes it.
struct DecimalChar {
  explicit DecimalChar(const char16_t* c) { EXPECT_EQ(TabSetDecimalChar(c), 1); }
  ~DecimalChar() { TabResetDecimalChar(); }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(TabTable, InsertingAKnownNameUpdatesValueKeepsInfoAndCountsAccess) {
  Table t;
  TabEntry_t e = MakeEntry(u"[NEXT_X]");
  TabSetInt(&e, 5);
  e.Info = TAB_INFO_DUE;
  e.Access = 7;
  ASSERT_EQ(TabInsert(t.tab, &e), 0);
  TabEntry_t* stored = nullptr;
  ASSERT_EQ(TabGetAt(t.tab, 0, &stored), 0);
  // A new entry is a copy of everything the caller set.
  EXPECT_EQ(stored->Info, TAB_INFO_DUE);
  EXPECT_EQ(stored->Access, 7);

  TabEntry_t again = MakeEntry(u"[NEXT_X]");
  TabSetDouble(&again, 1.25);
  again.Info = TAB_INFO_WRITTEN;
  ASSERT_EQ(TabInsert(t.tab, &again), 0);
  EXPECT_EQ(TabCount(t.tab), 1);
  EXPECT_EQ(stored->Type, TAB_DOUBLE);
  EXPECT_EQ(stored->DoubleValue, 1.25);
  EXPECT_EQ(Value(stored), u"1.25");
  EXPECT_EQ(stored->Info, TAB_INFO_DUE);
  EXPECT_EQ(stored->Access, 8);
}

TEST(TabTable, FindCountsAccessAndLeavesOutputAloneWhenMissing) {
  Table t;
  t.Put(u"[NEXT_X]", u"X1");
  TabEntry_t* sentinel = reinterpret_cast<TabEntry_t*>(&t);
  TabEntry_t* out = sentinel;
  EXPECT_EQ(TabFind(t.tab, u"[NEXT_Y]", &out), 0);
  EXPECT_EQ(out, sentinel);
  // Names are compared exactly: case and blanks count.
  EXPECT_EQ(TabFind(t.tab, u"[next_x]", &out), 0);
  EXPECT_EQ(TabFind(t.tab, u"[NEXT_X] ", &out), 0);
  EXPECT_EQ(TabFind(nullptr, u"[NEXT_X]", &out), 0);
  EXPECT_EQ(out, sentinel);

  ASSERT_EQ(TabFind(t.tab, u"[NEXT_X]", &out), 1);
  EXPECT_EQ(out->Access, 1);
  ASSERT_EQ(TabFind(t.tab, u"[NEXT_X]", &out), 1);
  EXPECT_EQ(out->Access, 2);
  EXPECT_EQ(TabResetAccess(t.tab), 1);
  EXPECT_EQ(out->Access, 0);
}

TEST(TabTable, UpdateChangesOnlyKnownNames) {
  Table t;
  t.Put(u"A", u"1");
  TabEntry_t e = MakeEntry(u"B");
  TabSetText(&e, u"2");
  EXPECT_EQ(TabUpdate(t.tab, &e), 0);
  EXPECT_EQ(TabCount(t.tab), 1);
  TabEntry_t a = MakeEntry(u"A");
  TabSetText(&a, u"3");
  EXPECT_EQ(TabUpdate(t.tab, &a), 0);
  EXPECT_EQ(t.Text(u"A"), u"3");
}

TEST(TabTable, ManyEntriesKeepOrderAndStayFindableAcrossIndexGrowthAndClear) {
  Table t;
  std::vector<TabEntry_t*> pointers;
  for (int i = 0; i < 300; ++i) {
    const std::u16string name = u"[V" + std::u16string(UStrFromUtf8(std::to_string(i).c_str())) + u"]";
    t.Put(name.c_str(), name.c_str());
    pointers.push_back(nullptr);
    ASSERT_EQ(TabGetAt(t.tab, i, &pointers.back()), 0);
  }
  EXPECT_EQ(TabCount(t.tab), 300);
  for (int i = 0; i < 300; ++i) {
    const std::u16string name = u"[V" + std::u16string(UStrFromUtf8(std::to_string(i).c_str())) + u"]";
    TabEntry_t* e = nullptr;
    ASSERT_EQ(TabFind(t.tab, name.c_str(), &e), 1) << i;
    // Entries never move: the pointer from insertion time still holds.
    EXPECT_EQ(e, pointers[i]);
    TabEntry_t* at = nullptr;
    ASSERT_EQ(TabGetAt(t.tab, i, &at), 0);
    EXPECT_EQ(at, e);
  }
  TabClear(t.tab);
  EXPECT_EQ(TabCount(t.tab), 0);
  EXPECT_EQ(t.Find(u"[V1]"), nullptr);
  t.Put(u"[V1]", u"again");
  EXPECT_EQ(t.Text(u"[V1]"), u"again");
  EXPECT_EQ(TabCount(t.tab), 1);
}

// A table brought back to another: its entries keep their addresses and
// take the other's names, values, state and counts; entries the other has
// not are gone from lookups as well as from the order, and missing ones come
// (past the index's first size, so that it is rebuilt for them).
TEST(TabTable, AssignMakesATableWhatAnotherIsKeepingItsEntriesInPlace) {
  Table kept;
  for (const char16_t* name : {u"A", u"B", u"C"}) kept.Put(name, name);
  kept.Find(u"B")->Info = TAB_INFO_DUE;
  TabSetDouble(kept.Find(u"C"), 2.5);  // Access of C: 1; of B: 2
  struct Case {
    const char* what;
    std::vector<std::u16string> names;  // of the table before; "" for "N<i>"
  };
  const Case cases[] = {
      {"the same names, other values and a name added", {u"A", u"B", u"C", u"RUN"}},
      {"other names", {u"X", u"Y"}},
      {"empty", {}},
      {"many more names", std::vector<std::u16string>(100, u"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t;
    for (size_t i = 0; i < c.names.size(); ++i) {
      const std::u16string name = c.names[i].empty() ? u"N" + UStrFromUtf8(std::to_string(i).c_str()) : c.names[i];
      t.Put(name.c_str(), u"run value");
    }
    std::vector<TabEntry_t*> before;
    for (int i = 0; i < TabCount(t.tab); ++i) before.push_back(TabEntryAt(t.tab, i));
    ASSERT_EQ(TabAssign(t.tab, kept.tab), 0);
    ASSERT_EQ(TabCount(t.tab), 3);
    for (int i = 0; i < 3 && i < static_cast<int>(before.size()); ++i) EXPECT_EQ(TabEntryAt(t.tab, i), before[i]) << i;
    for (int i = 0; i < 3; ++i) {
      const TabEntry_t* a = TabEntryAt(t.tab, i);
      const TabEntry_t* b = TabEntryAt(kept.tab, i);
      EXPECT_EQ(std::u16string(a->Keyword), std::u16string(b->Keyword));
      EXPECT_EQ(std::u16string(a->ValueText), std::u16string(b->ValueText));
      EXPECT_EQ(a->Type, b->Type);
      EXPECT_EQ(a->Info, b->Info);
      EXPECT_EQ(a->Access, b->Access);
      EXPECT_EQ(a->DoubleValue, b->DoubleValue);
      EXPECT_EQ(a->MemoValid, b->MemoValid);
      EXPECT_EQ(a->MemoLength, b->MemoLength);
    }
    EXPECT_EQ(t.Find(u"C"), TabEntryAt(t.tab, 2));
    EXPECT_EQ(t.Text(u"C"), u"2.5");
    for (const char16_t* gone : {u"RUN", u"X", u"N0", u"N99"}) EXPECT_EQ(t.Find(gone), nullptr);
    t.Put(u"D", u"4");
    EXPECT_EQ(t.Text(u"D"), u"4");
    EXPECT_EQ(TabEntryAt(t.tab, 3), t.Find(u"D"));
  }
  EXPECT_EQ(TabEntryAt(kept.tab, 3), nullptr);
  EXPECT_EQ(TabEntryAt(kept.tab, -1), nullptr);
  EXPECT_EQ(TabEntryAt(nullptr, 0), nullptr);
}

TEST(TabTable, GetAtAnswersNullOutsideTheEntries) {
  Table t;
  t.Put(u"A", u"1");
  TabEntry_t* out = reinterpret_cast<TabEntry_t*>(&t);
  EXPECT_EQ(TabGetAt(nullptr, 0, &out), ERR_EMPTY);
  EXPECT_EQ(out, nullptr);
  for (int index : {-1, 1, 25, 1000}) {
    out = reinterpret_cast<TabEntry_t*>(&t);
    EXPECT_EQ(TabGetAt(t.tab, index, &out), 0);
    EXPECT_EQ(out, nullptr) << index;
  }
  EXPECT_EQ(TabCount(nullptr), 0);
}

TEST(TabTable, BadInsertionsAreRefusedAndTraced) {
  Table t;
  TraceRecorder rec;
  TabEntry_t e = MakeEntry(u"A");
  EXPECT_EQ(TabInsert(nullptr, &e), ERR_BAD_ARG);
  EXPECT_EQ(TabUpdate(nullptr, &e), ERR_BAD_ARG);
  // A name that fills its whole field without a terminator is no name.
  for (char16_t& c : e.Keyword) c = u'K';
  EXPECT_EQ(TabInsert(t.tab, &e), ERR_BAD_ARG);
  EXPECT_EQ(TabCount(t.tab), 0);
  ASSERT_EQ(rec.traces.size(), 3u);
  for (const auto& trace : rec.traces) {
    EXPECT_EQ(trace.code, ERR_BAD_ARG);
    EXPECT_EQ(trace.source, "src/Tab");
  }
  // Destroying twice is harmless.
  Tab_t* tab = nullptr;
  ASSERT_EQ(TabCreate(&tab), 0);
  TabDestroy(&tab);
  EXPECT_EQ(tab, nullptr);
  TabDestroy(&tab);
  TabDestroy(nullptr);
}

// One working entry filled, inserted and cleared for name after name, as the
// registration does: what a cleared entry holds reads as a zero-filled one,
// and a stored entry holds its own name and text, never the longer ones the
// working entry held before (the units after a terminator are not copied).
TEST(TabTable, AClearedWorkingEntryInsertsEachNameAndTextAlone) {
  Table t;
  TabEntry_t work;
  std::memset(&work, 0x5A, sizeof work);
  const std::u16string longName(300, u'N'), longText(1500, u'T');
  const struct {
    std::u16string name, text;
  } rows[] = {{longName, longText}, {u"[B]", u"x"}, {u"C", u""}, {longName.substr(0, 20), longText.substr(0, 3)}};
  for (const auto& row : rows) {
    TabClearEntry(&work);
    EXPECT_EQ(work.Type, 0);
    EXPECT_EQ(work.Info, 0);
    EXPECT_EQ(work.Access, 0);
    EXPECT_EQ(work.IntValue, 0);
    EXPECT_EQ(work.DoubleValue, 0.0);
    EXPECT_EQ(work.CharValue, 0);
    EXPECT_EQ(work.MemoValid, 0);
    EXPECT_EQ(work.MemoLength, 0);
    EXPECT_EQ(work.Settle, nullptr);
    EXPECT_EQ(std::u16string(work.Keyword), u"");
    EXPECT_EQ(Value(&work), u"");
    UStrCopyBounded(work.Keyword, TAB_KEYWORD_SIZE, row.name.c_str());
    TabSetText(&work, row.text.c_str());
    work.Info = TAB_INFO_DUE;
    ASSERT_EQ(TabInsert(t.tab, &work), 0);
  }
  ASSERT_EQ(TabCount(t.tab), 4);
  for (int i = 0; i < 4; ++i) {
    TabEntry_t* e = nullptr;
    ASSERT_EQ(TabGetAt(t.tab, i, &e), 0);
    EXPECT_EQ(std::u16string(e->Keyword), rows[i].name);
    EXPECT_EQ(Value(e), rows[i].text);
    EXPECT_EQ(e->Type, TAB_STRING);
    EXPECT_EQ(e->Info, TAB_INFO_DUE);
    EXPECT_EQ(t.Find(rows[i].name.c_str()), e);
  }
  // Restored into another table, which makes its entries, they are the same.
  Table copy;
  ASSERT_EQ(TabAssign(copy.tab, t.tab), 0);
  for (const auto& row : rows) EXPECT_EQ(copy.Text(row.name.c_str()), row.text);
  TabClearEntry(nullptr);  // a null entry is let be
}

TEST(TabTable, ValueTextWithoutTerminatorIsCutOnInsertion) {
  Table t;
  TabEntry_t e = MakeEntry(u"LONG");
  for (char16_t& c : e.ValueText) c = u'v';
  e.Type = TAB_STRING;
  ASSERT_EQ(TabInsert(t.tab, &e), 0);
  EXPECT_EQ(t.Text(u"LONG").size(), static_cast<size_t>(TAB_VALUE_SIZE - 1));
  ASSERT_EQ(TabInsert(t.tab, &e), 0);
  EXPECT_EQ(t.Text(u"LONG").size(), static_cast<size_t>(TAB_VALUE_SIZE - 1));
}

TEST(TabSetters, IntsCharsAndTexts) {
  TabEntry_t e = MakeEntry(u"V");
  const struct {
    int v;
    const char16_t* text;
  } twoDigits[] = {{10, u"10"}, {9, u"09"}, {7, u"07"}, {0, u"00"}, {-1, u"0-1"}, {123, u"123"}};
  for (const auto& c : twoDigits) {
    TabSetIntTwoDigits(&e, c.v);
    EXPECT_EQ(Value(&e), c.text) << c.v;
    EXPECT_EQ(e.IntValue, c.v);
    EXPECT_EQ(e.Type, TAB_INT);
  }
  TabSetLong(&e, -42);
  EXPECT_EQ(Value(&e), u"-42");
  EXPECT_EQ(e.Type, TAB_LONG);
  TabSetChar(&e, u'%');
  EXPECT_EQ(Value(&e), u"%");
  EXPECT_EQ(e.Type, TAB_TCHAR);

  TabSetDouble(&e, 2.5);
  TabSetInt(&e, 3);
  TabSetText(&e, u"G01");
  EXPECT_EQ(e.Type, TAB_STRING);
  EXPECT_EQ(e.IntValue, 3);
  EXPECT_EQ(e.DoubleValue, 2.5);

  // A text longer than the value field is cut, never written past it.
  const std::u16string longText(5000, u'x');
  TabSetText(&e, longText.c_str());
  EXPECT_EQ(Value(&e).size(), static_cast<size_t>(TAB_VALUE_SIZE - 1));

  TabEntry_t copy = MakeEntry(u"W");
  copy.Info = TAB_INFO_DUE;
  copy.Access = 4;
  TabSetInt(&e, 9);
  TabCopyValue(&copy, &e);
  EXPECT_EQ(Value(&copy), u"9");
  EXPECT_EQ(copy.Type, TAB_INT);
  EXPECT_EQ(std::u16string(copy.Keyword), u"W");
  EXPECT_EQ(copy.Info, TAB_INFO_DUE);
  EXPECT_EQ(copy.Access, 4);
}

// An entry whose memo fields were filled by something other than the
// formatter (a record copied in whole, uncleared) is copied by its text.
TEST(TabCopyValue, AMemoLengthOutOfRangeCopiesTheTextByItself) {
  for (const int32_t length : {int32_t{-1}, int32_t{TAB_VALUE_SIZE}, int32_t{1 << 30}}) {
    TabEntry_t src = MakeEntry(u"S");
    TabSetText(&src, u"12.5");
    src.MemoValid = 1;
    src.MemoLength = length;
    TabEntry_t dst = MakeEntry(u"D");
    TabCopyValue(&dst, &src);
    EXPECT_EQ(Value(&dst), u"12.5") << length;
    EXPECT_EQ(dst.MemoValid, 0) << length;
  }
}

// A text of known length gives the entry what TabSetText gives it for the
// same text terminated: over a formatted number (whose memo must go), over a
// longer and a shorter text, empty, and longer than the value field.
TEST(TabSetters, TextOfKnownLengthIsWhatTheTerminatedTextGives) {
  std::vector<std::u16string> texts = {u"", u"N10 G01 X1.5", u"X", std::u16string(3000, u'y'),
                                       std::u16string(TAB_VALUE_SIZE - 1, u'z')};
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    std::u16string t;
    const size_t n = rng() % 60;
    for (size_t k = 0; k < n; ++k) t.push_back(static_cast<char16_t>(u' ' + rng() % 90));
    texts.push_back(t);
  }
  TabEntry_t byLength = MakeEntry(u"L");
  TabEntry_t terminated = MakeEntry(u"T");
  for (const std::u16string& t : texts) {
    // Something else first: a number with its memo, or the text before.
    if (rng() % 2 == 0) {
      TabSetDoubleFormatted(&byLength, 1.25, 1, 1, 4, 0);
      TabSetDoubleFormatted(&terminated, 1.25, 1, 1, 4, 0);
      ASSERT_EQ(byLength.MemoValid, 1);
    }
    // The known-length source has no terminator after the text.
    std::u16string unterminated = t + u"QQ";
    TabSetTextOfLength(&byLength, unterminated.data(), t.size());
    TabSetText(&terminated, t.c_str());
    ASSERT_EQ(Value(&byLength), Value(&terminated)) << t.size();
    ASSERT_EQ(byLength.Type, TAB_STRING);
    ASSERT_EQ(byLength.MemoValid, 0);
    ASSERT_EQ(byLength.DoubleValue, terminated.DoubleValue);
    ASSERT_EQ(byLength.IntValue, terminated.IntValue);
  }
}

// The literal test of a value text answers what the general comparison
// answers: the literal itself, its prefixes, longer texts that start with
// it, other codes, and a text that once was longer (units left behind its
// terminator).
TEST(TabSetters, ValueIsALiteralAsTheGeneralComparisonSays) {
  const std::u16string texts[] = {u"[LINEAR]", u"[LINEAR", u"[LINEAR]X", u"[RAPID]", u"", u"[", u"[LINEAS]",
                                  u"[CW_ARC]", u"[CCW_ARC]", u"[CW_ARC]]", u"G01"};
  TabEntry_t e = MakeEntry(u"G");
  for (size_t i = 0; i < std::size(texts); ++i) {
    for (size_t k = 0; k < std::size(texts); ++k) {
      SCOPED_TRACE(std::to_string(i) + " then " + std::to_string(k));
      TabSetText(&e, texts[i].c_str());
      TabSetText(&e, texts[k].c_str());
      EXPECT_EQ(TabValueIs(&e, u"[LINEAR]"), UStrCompare(e.ValueText, u"[LINEAR]") == 0);
      EXPECT_EQ(TabValueIs(&e, u"[RAPID]"), UStrCompare(e.ValueText, u"[RAPID]") == 0);
      EXPECT_EQ(TabValueIs(&e, u"[CW_ARC]"), UStrCompare(e.ValueText, u"[CW_ARC]") == 0);
      EXPECT_EQ(TabValueIs(&e, u""), e.ValueText[0] == 0);
    }
  }
}

// Whole numbers are written as the general integer writer writes them in
// decimal: the ends of the range, around zero and generated ones.
TEST(TabSetters, IntTextIsTheDecimalOfTheGeneralWriter) {
  std::vector<int> values = {0, 1, -1, 9, 10, -10, 99999, 100000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  // Either side of every power of ten, both signs.
  for (int p = 10; p <= 1000000000; p *= 10) {
    for (const int v : {p - 1, p, p + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
    if (p == 1000000000) break;
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const int digits = static_cast<int>(rng() % 10);
    int v = static_cast<int>(rng() % 2000000000u);
    for (int d = digits; d < 9; ++d) v /= 10;
    values.push_back(rng() % 3 == 0 ? -v : v);
  }
  for (const int v : values) {
    TabEntry_t e = MakeEntry(u"V");
    TabSetInt(&e, v);
    char16_t expected[40];
    UStrFromInt(v, expected, 10);
    ASSERT_EQ(Value(&e), std::u16string(expected)) << v;
    ASSERT_EQ(e.IntValue, v);
    ASSERT_EQ(e.Type, TAB_INT);
  }
}

TEST(TabSetters, PlainAndTrimmedDoubles) {
  TabEntry_t e = MakeEntry(u"V");
  const struct {
    double x;
    const char16_t* text;
  } plain[] = {{100.0, u"100"}, {0.5, u"0.5"}, {1.23456789, u"1.2345679"}, {0.0, u"0"}, {-2.25, u"-2.25"}};
  for (const auto& c : plain) {
    TabSetDouble(&e, c.x);
    EXPECT_EQ(Value(&e), c.text) << c.x;
    EXPECT_EQ(e.Type, TAB_DOUBLE);
    EXPECT_EQ(e.DoubleValue, c.x);
  }

  const struct {
    double x;
    int trailingZeros, decimals;
    bool noPoint;
    const char16_t* text;
  } trimmed[] = {
      // The budget of seven removes seven zeros and does not look at the point.
      {100.0, 0, 2, false, u"100."},
      {100.5, 0, 2, false, u"100.5"},
      {100.0, 1, 2, false, u"100.00"},
      // Decimals above 7 with trailing zeros kept: the budget never runs out.
      {100.0, 1, 9, false, u"100"},
      {100.0, 0, 0, true, u"100"},
      {1500.5, 0, 0, true, u"1500"},
      {1500.25, 0, 0, true, u"1500."},
      {1500.5, 0, 2, true, u"1500.5"},
  };
  for (const auto& c : trimmed) {
    if (c.noPoint) {
      TabSetDoubleTrimmedNoPoint(&e, c.x, c.trailingZeros, c.decimals);
    } else {
      TabSetDoubleTrimmed(&e, c.x, c.trailingZeros, c.decimals);
    }
    EXPECT_EQ(Value(&e), c.text) << c.x << " " << c.trailingZeros << " " << c.decimals;
  }
}

TEST(TabNumberFormat, OptionsWithPointAndCommaAsDecimalCharacter) {
  const struct {
    double x;
    int decimalPoint, trailingZeros, decimals, plusSign;
    const char16_t* point;
    const char16_t* comma;
  } cases[] = {
      {100.0, 2, 0, 2, 0, u"100.", u"100"},
      {100.0, 2, 1, 2, 0, u"100.00", u"100,00"},
      {100.0, 0, 0, 0, 0, u"100", u"100"},
      {0.5, 2, 0, 2, 0, u"0.5", u"0,5"},
      {0.5, 2, 0, 2, 1, u"+.5", u"+,5"},
      {-0.5, 2, 0, 2, 0, u"-0.5", u"-0,5"},
      {0.0, 1, 1, 1, 0, u"0.0", u"0,0"},
      {0.0, 2, 0, 2, 0, u"0.", u"0"},
      {-1.5, 3, 1, 3, 1, u"-1.500", u"-1,500"},
      {1.0, 4, 1, 4, 1, u"+1.0000", u"+1,0000"},
      {12.3456789, 3, 1, 3, 0, u"12.3456789", u"12,3456789"},
      {1234.5, 2, 1, 2, 0, u"1234.50", u"1234,50"},
      {0.99999999, 2, 0, 2, 0, u"1.", u"1"},
  };
  TabEntry_t e = MakeEntry(u"V");
  for (const auto& c : cases) {
    TabSetDoubleFormatted(&e, c.x, c.decimalPoint, c.trailingZeros, c.decimals, c.plusSign);
    EXPECT_EQ(Value(&e), c.point) << c.x << " (" << c.decimalPoint << c.trailingZeros << c.decimals << c.plusSign << ")";
    EXPECT_EQ(e.DoubleValue, c.x);
    EXPECT_EQ(e.Type, TAB_DOUBLE);
  }
  DecimalChar comma(u",");
  for (const auto& c : cases) {
    TabSetDoubleFormatted(&e, c.x, c.decimalPoint, c.trailingZeros, c.decimals, c.plusSign);
    EXPECT_EQ(Value(&e), c.comma) << c.x << " (" << c.decimalPoint << c.trailingZeros << c.decimals << c.plusSign << ")";
  }
}

TEST(TabNumberFormat, SpindleAndAngleFormatAlwaysWritesPoint) {
  const struct {
    double x;
    int decimalPoint, trailingZeros, decimals, plusSign;
    const char16_t* text;
  } cases[] = {
      {100.0, 0, 0, 0, 0, u"100"},
      {1500.5, 0, 0, 0, 0, u"1500"},
      {100.0, 2, 1, 2, 0, u"100.00"},
      {100.0, 2, 0, 2, 0, u"100."},
      {0.99999999, 1, 0, 2, 0, u"1."},
      {2.5, 1, 0, 1, 0, u"2.5"},
      {0.5, 2, 0, 2, 0, u"0.5"},
      {-0.5, 2, 0, 2, 0, u"-0.5"},
      {1234.57, 2, 0, 2, 0, u"1234.57"},
  };
  DecimalChar comma(u",");
  TabEntry_t e = MakeEntry(u"V");
  for (const auto& c : cases) {
    TabSetDoubleFormattedPoint(&e, c.x, c.decimalPoint, c.trailingZeros, c.decimals, c.plusSign);
    EXPECT_EQ(Value(&e), c.text) << c.x;
  }
}

TEST(TabNumberFormat, ExtremeValuesStayWithinTheValueText) {
  TabEntry_t e = MakeEntry(u"V");
  TabSetDoubleFormatted(&e, 1.7976931348623157e308, 2, 1, 12, 1);
  EXPECT_EQ(e.ValueText[0], u'+');
  EXPECT_LT(Value(&e).size(), static_cast<size_t>(TAB_VALUE_SIZE));
  TabSetDoubleFormattedPoint(&e, -1.7976931348623157e308, 0, 0, 0, 0);
  EXPECT_EQ(e.ValueText[0], u'-');
  TabSetDouble(&e, 1e-300);
  EXPECT_EQ(Value(&e), u"0");
}

TEST(TabDecimalChar, OutsideTextIsValidated) {
  TabResetDecimalChar();
  EXPECT_EQ(TabGetDecimalChar(), u'.');
  const struct {
    const char16_t* text;
    int taken;
  } cases[] = {{nullptr, 0}, {u"", 0},  {u"5", 0},  {u"-", 0},  {u"+", 0},  {u" ", 0},
               {u"\t", 0},   {u"X", 0}, {u"e", 0},  {u",", 1},  {u",;", 1}, {u".", 1}};
  for (const auto& c : cases) {
    TabResetDecimalChar();
    ASSERT_EQ(TabSetDecimalChar(u";"), 1);
    EXPECT_EQ(TabSetDecimalChar(c.text), c.taken);
    // A refused text leaves the character as it was.
    EXPECT_EQ(TabGetDecimalChar(), c.taken ? c.text[0] : u';');
  }
  TabResetDecimalChar();
}

TEST(TabDump, WritesHeaderAndOneLinePerEntry) {
  const testsupport::ScratchDir dir;
  const std::string path = dir.file("tab_dump_test.txt");
  const std::u16string wpath = UStrFromUtf8(path.c_str());
  TabDump(nullptr, u';', wpath.c_str());
  EXPECT_EQ(ReadFile(path), "");

  Table t;
  TabEntry_t untouched = MakeEntry(u"RAW");
  ASSERT_EQ(TabInsert(t.tab, &untouched), 0);
  TabEntry_t e = MakeEntry(u"[NEXT_X]");
  TabSetDoubleFormatted(&e, 1.5, 1, 1, 1, 0);
  e.Info = TAB_INFO_DUE;
  ASSERT_EQ(TabInsert(t.tab, &e), 0);
  TabDump(t.tab, u';', wpath.c_str());
  EXPECT_EQ(ReadFile(path),
            "No ; Keyword ; Type ; int ; double ; _TCHAR ; string ; Info ; Access\r\n"
            "0 ; RAW ; error ; 0 ; 0.000000 ;  ;  ; 0 ; 0\r\n"
            "1 ; [NEXT_X] ; double ; 0 ; 1.500000 ;  ; 1.5 ; 2 ; 0\r\n");
  std::remove(path.c_str());
}

// The number formats of the variable table checked against a second,
// independent rendering of their rules, written from the rules alone and built
// on the C library's "%.7f": many values and every option combination, with
// "." and "," as decimal character.
namespace {

std::string Seven(double x) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.7f", x);
  return buffer;
}

// Trailing-zero trimming with a budget; returns the index of the last
// character looked at, or -1.
int Trim(std::string* s, int trailingZeros, int decimals) {
  if (s->find('.') == std::string::npos) return -1;
  long budget = trailingZeros == 1 ? 7L - decimals : 7L;
  int looked = -1;
  while (budget != 0 && !s->empty()) {
    --budget;
    looked = static_cast<int>(s->size()) - 1;
    const char c = s->back();
    if (c == '0') {
      s->pop_back();
    } else {
      if (c == '.') s->pop_back();
      break;
    }
  }
  return looked;
}

std::string Reference(double x, int decimalPoint, int trailingZeros, int decimals, int plusSign, bool point,
                      char decimalChar) {
  std::string s = Seven(x);
  // A value that prints as zero is written as zero, without a sign.
  if (s == "-0.0000000") {
    s = "0.0000000";
    x = 0.0;
  }
  const int looked = Trim(&s, trailingZeros, decimals);
  if (point && decimals == 0 && looked >= 1) s.resize(std::min<size_t>(s.size(), looked - 1));
  if (decimalPoint != 0) {
    if (s.find('.') == std::string::npos) s += '.';
  } else if (!s.empty() && s.back() == '.') {
    s.pop_back();
    if (s.empty()) s = "0";
  }
  const double small = point ? 1.0 : 0.99999999999999;
  if (decimals != 0 && std::fabs(x) < small && !s.empty()) {
    if (x >= 0) {
      if (s[0] == '0') s.erase(0, 1);
    } else if (s.size() > 1 && s[0] == '-' && s[1] == '0') {
      s.erase(1, 1);
    }
  }
  if (trailingZeros != 0 && s == ".") s += '0';
  if (plusSign != 0 && x > 0) s = "+" + s;
  if (std::fabs(x) < small && !s.empty()) {
    if (s[0] == '.') {
      s = "0" + s;
    } else if (s.size() > 1 && s[0] == '-' && s[1] == '.') {
      s = "-0" + s.substr(1);
    }
  }
  if (!point && decimalChar != '.') {
    for (char& c : s) {
      if (c == '.') c = decimalChar;
    }
    if (!s.empty() && s.back() == ',') {
      s.pop_back();
      if (s.empty()) s = "0";
    }
  }
  return s;
}

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

struct DecimalCharGuard {
  ~DecimalCharGuard() { TabResetDecimalChar(); }
};

}  // namespace

TEST(TabNumberFormat, AgreesWithAnIndependentRenderingOfTheRules) {
  std::setlocale(LC_NUMERIC, "C");
  DecimalCharGuard guard;
  std::mt19937_64 random(20261212);
  std::vector<double> values = {0.0,       -0.0,       0.5,        -0.5,       1.0,        -1.0,
                                100.0,     1500.5,     1500.25,    0.99999999, -0.99999999, 0.999999999999999,
                                12.3456789, 1234.567,  1e-9,       -1e-9,      0.00000005, -0.00000005,
                                1e15,      -2.5e12,    57.29577951308232};
  std::uniform_real_distribution<double> wide(-5000.0, 5000.0);
  std::uniform_int_distribution<int> digits(0, 4);
  for (int i = 0; i < 400; ++i) {
    // Values on short decimal grids meet the trimming's interesting cases.
    const double scale = std::pow(10.0, digits(random));
    values.push_back(std::round(wide(random) * scale) / scale);
  }
  for (const char decimalChar : {'.', ','}) {
    const char16_t dc[2] = {static_cast<char16_t>(decimalChar), 0};
    ASSERT_EQ(TabSetDecimalChar(dc), 1);
    for (const double x : values) {
      for (int decimals = 0; decimals <= 9; ++decimals) {
        for (int decimalPoint : {0, 1, decimals}) {
          for (int trailingZeros = 0; trailingZeros <= 1; ++trailingZeros) {
            for (int plusSign = 0; plusSign <= 1; ++plusSign) {
              TabEntry_t e;
              std::memset(&e, 0, sizeof e);
              TabSetDoubleFormatted(&e, x, decimalPoint, trailingZeros, decimals, plusSign);
              ASSERT_EQ(Narrow(e.ValueText),
                        Reference(x, decimalPoint, trailingZeros, decimals, plusSign, false, decimalChar))
                  << "formatted x=" << Seven(x) << " options " << decimalPoint << trailingZeros << decimals
                  << plusSign << " decimal character " << decimalChar;
              TabSetDoubleFormattedPoint(&e, x, decimalPoint, trailingZeros, decimals, plusSign);
              ASSERT_EQ(Narrow(e.ValueText),
                        Reference(x, decimalPoint, trailingZeros, decimals, plusSign, true, decimalChar))
                  << "point x=" << Seven(x) << " options " << decimalPoint << trailingZeros << decimals
                  << plusSign;
            }
          }
        }
      }
    }
  }
}

// The coordinate format on the values where a format built on whole numbers of
// ten-millionths can go wrong, against the same independent rendering: halves
// of the seventh decimal and the doubles beside them, values rounded to every
// decimal count a definition uses, values just below one (the leading-zero
// bound), below and above each power of ten, values that print as zero from
// either side, the edge of the exact range and beyond, and the option values
// past 0 and 1 that a definition file can hold. Millions of formattings in all.
TEST(TabNumberFormat, CoordinatesNearTiesAndBoundsAgreeWithTheRules) {
  std::setlocale(LC_NUMERIC, "C");
  DecimalCharGuard guard;
  std::mt19937_64 random(20261214);
  std::vector<double> values = {0.0,
                                -0.0,
                                0.99999999999999,
                                std::nextafter(0.99999999999999, 0.0),
                                std::nextafter(0.99999999999999, 1.0),
                                -0.99999999999999,
                                0.99999995,
                                0.9999999499999,
                                -0.99999995,
                                0.00000005,
                                -0.00000005,
                                0.0000000499999,
                                -0.0000000499999,
                                450359962.7370495,
                                450359962.7370496,
                                450359962.7370497,
                                -450359962.7370496,
                                1e300,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::uniform_int_distribution<int64_t> tenMillionths(-20000000000LL, 20000000000LL);
  std::uniform_int_distribution<int> decimalCount(0, 7);
  for (int i = 0; i < 60000; ++i) {
    // A half of the seventh decimal and its neighbours.
    const double half = (static_cast<double>(tenMillionths(random)) + 0.5) / 1e7;
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e300));
    // A coordinate rounded to a decimal count, as the poster hands it over.
    const double scale = std::pow(10.0, decimalCount(random));
    const double rounded = std::round(static_cast<double>(tenMillionths(random)) / 1e7 * scale) / scale;
    values.push_back(rounded);
    values.push_back(std::nextafter(rounded, -1e300));
  }
  for (int k = -8; k <= 9; ++k) {
    const double power = std::pow(10.0, k);
    for (const double v : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e300), power - 5e-8,
                           power - 4.9999e-8, power - 5.0001e-8}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  struct Options {
    int decimalPoint, trailingZeros, decimals, plusSign;
  };
  // Every combination on the first values, the coordinate formats and a
  // random combination on all.
  std::vector<Options> every;
  for (int decimals = -1; decimals <= 9; ++decimals) {
    for (int decimalPoint : {0, 1, 2}) {
      for (int trailingZeros : {0, 1, 2}) {
        for (int plusSign : {0, 1}) every.push_back({decimalPoint, trailingZeros, decimals, plusSign});
      }
    }
  }
  std::uniform_int_distribution<size_t> anyOptions(0, every.size() - 1);
  size_t formatted = 0;
  auto check = [&formatted](double x, const Options& o) {
    TabEntry_t e;
    std::memset(&e, 0, sizeof e);
    TabSetDoubleFormatted(&e, x, o.decimalPoint, o.trailingZeros, o.decimals, o.plusSign);
    ++formatted;
    const std::string expected = Reference(x, o.decimalPoint, o.trailingZeros, o.decimals, o.plusSign, false, '.');
    if (Narrow(e.ValueText) != expected) {
      ADD_FAILURE() << "x=" << Seven(x) << " options " << o.decimalPoint << o.trailingZeros << o.decimals
                    << o.plusSign << ": " << Narrow(e.ValueText) << " instead of " << expected;
      return false;
    }
    // The stored value: the value, or 0 for one printed as zero.
    const double stored = Seven(x) == "-0.0000000" ? 0.0 : x;
    if (std::memcmp(&e.DoubleValue, &stored, sizeof stored) != 0 && !(std::isnan(x) && std::isnan(e.DoubleValue))) {
      ADD_FAILURE() << "x=" << Seven(x) << " stored " << e.DoubleValue;
      return false;
    }
    if (e.MemoLength != static_cast<int32_t>(expected.size())) {
      ADD_FAILURE() << "x=" << Seven(x) << " memo length " << e.MemoLength;
      return false;
    }
    return true;
  };
  for (size_t v = 0; v < values.size(); ++v) {
    const double x = values[v];
    if (v < 200) {
      for (const Options& o : every) ASSERT_TRUE(check(x, o));
    }
    for (const Options& o : {Options{1, 0, 4, 0}, Options{1, 1, 3, 0}, Options{0, 0, 4, 1}, Options{1, 0, 0, 0}}) {
      ASSERT_TRUE(check(x, o));
    }
    ASSERT_TRUE(check(x, every[anyOptions(random)]));
  }
  EXPECT_GT(formatted, 1000000u);
}

namespace {

// The value a pending entry gets when it is settled, and how often.
int g_settled = 0;
void SettleToSeven(TabEntry_t* e) {
  ++g_settled;
  TabSetDoubleFormatted(e, 7.25, 1, 0, 4, 0);
}

}  // namespace

TEST(TabPending, EveryWayToAnEntrySettlesItOnce) {
  struct Way {
    const char* name;
    void (*reach)(Tab_t* tab, TabEntry_t* other);
  };
  const Way ways[] = {
      {"find", [](Tab_t* tab, TabEntry_t*) {
         TabEntry_t* e = nullptr;
         EXPECT_EQ(TabFind(tab, u"[P]", &e), 1);
       }},
      {"get at", [](Tab_t* tab, TabEntry_t*) {
         TabEntry_t* e = nullptr;
         EXPECT_EQ(TabGetAt(tab, 0, &e), 0);
       }},
      {"copy from", [](Tab_t* tab, TabEntry_t* other) {
         TabEntry_t* e = nullptr;
         EXPECT_EQ(TabGetAt(tab, 0, &e), 0);
         TabCopyValue(other, e);
       }},
      {"update by name", [](Tab_t* tab, TabEntry_t*) {
         TabEntry_t u = MakeEntry(u"[P]");
         TabSetInt(&u, 3);
         EXPECT_EQ(TabUpdate(tab, &u), 0);
       }},
      {"dump", [](Tab_t* tab, TabEntry_t*) {
         const testsupport::ScratchDir dir;
         TabDump(tab, u';', UStrFromUtf8(dir.file("dump.txt").c_str()).c_str());
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Table t;
    TabEntry_t e = MakeEntry(u"[P]");
    TabSetInt(&e, 1);
    ASSERT_EQ(TabInsert(t.tab, &e), 0);
    TabEntry_t* stored = nullptr;
    ASSERT_EQ(TabGetAt(t.tab, 0, &stored), 0);
    TabEntry_t other = MakeEntry(u"[Q]");
    g_settled = 0;
    stored->Settle = SettleToSeven;
    way.reach(t.tab, &other);
    EXPECT_EQ(g_settled, 1);
    EXPECT_EQ(stored->Settle, nullptr);
    if (std::string(way.name) == "update by name") {
      EXPECT_EQ(stored->IntValue, 3);  // settled first, then updated
      EXPECT_EQ(std::u16string(stored->ValueText), u"3");
    } else {
      EXPECT_EQ(stored->DoubleValue, 7.25);
      EXPECT_EQ(std::u16string(stored->ValueText), u"7.25");
    }
    if (std::string(way.name) == "copy from") {
      EXPECT_EQ(std::u16string(other.ValueText), u"7.25");
    }
    TabEntry_t* again = nullptr;
    ASSERT_EQ(TabFind(t.tab, u"[P]", &again), 1);
    EXPECT_EQ(g_settled, 1);  // once
  }
}

TEST(TabPending, ASetterSettlesBeforeItWrites) {
  // TabSetText keeps the number: it must be the settled one.
  TabEntry_t e = MakeEntry(u"[P]");
  TabSetInt(&e, 1);
  g_settled = 0;
  e.Settle = SettleToSeven;
  TabSetText(&e, u"text");
  EXPECT_EQ(g_settled, 1);
  EXPECT_EQ(e.DoubleValue, 7.25);
  EXPECT_EQ(std::u16string(e.ValueText), u"text");
  EXPECT_EQ(e.Type, TAB_STRING);
}

TEST(TabPending, FormattedValueIsTheStoredOne) {
  // What TabSetDoubleFormatted stores, for values near zero from both sides.
  const double values[] = {0.0, -0.0, -4e-8, -5e-8, -5.1e-8, -1e-7, -0.5e-7, -1.5e-7, 1e-9, -3.0, 2.5, -1e-300};
  for (double v : values) {
    TabEntry_t e = MakeEntry(u"[V]");
    TabSetDoubleFormatted(&e, v, 1, 0, 4, 0);
    uint64_t stored = 0, computed = 0;
    const double f = TabFormattedValue(v);
    std::memcpy(&stored, &e.DoubleValue, sizeof stored);
    std::memcpy(&computed, &f, sizeof computed);
    EXPECT_EQ(computed, stored) << v;
  }
}

// A copy takes the number's memo along with its text, and skips the text
// when the target was made from the same number the same way. Generated
// runs of formatting, copying, plain texts and decimal-character changes
// over a few entries: every entry's text is always what the independent
// rendering of its last value gives, and a kept length is the text's.
TEST(TabCopyValue, MemoTravelsWithTheTextAndTheTextStaysRight) {
  std::setlocale(LC_NUMERIC, "C");
  DecimalCharGuard guard;
  constexpr int kEntries = 5;
  // Short texts, and texts of 14 to 22 units either side of the length a
  // copy takes in one piece.
  const double kValues[] = {0.0,          -0.0,          12.5,           12.5000001,       -3.25,
                            0.013,        999.9999,      1e6,            57.29577951308232, 123456789.5,
                            1234567890.25, -12345678901.5, 123456789012.125, -1e15,            1e20};
  struct Format {
    int decimalPoint, trailingZeros, decimals, plusSign;
  };
  const Format kFormats[] = {{4, 0, 4, 0}, {4, 1, 4, 0}, {3, 0, 3, 1}, {0, 0, 0, 0}, {4, 0, 4, 1}};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TabEntry_t entries[kEntries];
    std::string model[kEntries];
    for (TabEntry_t& e : entries) std::memset(&e, 0, sizeof e);
    char decimalChar = '.';
    ASSERT_EQ(TabSetDecimalChar(u"."), 1);
    for (int step = 0; step < 600; ++step) {
      const int i = static_cast<int>(rng() % kEntries);
      const int j = static_cast<int>(rng() % kEntries);
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {
          const double x = kValues[rng() % std::size(kValues)];
          const Format& f = kFormats[rng() % std::size(kFormats)];
          TabSetDoubleFormatted(&entries[i], x, f.decimalPoint, f.trailingZeros, f.decimals, f.plusSign);
          model[i] = Reference(x, f.decimalPoint, f.trailingZeros, f.decimals, f.plusSign, false, decimalChar);
          break;
        }
        case 3:
        case 4:
        case 5:
          TabCopyValue(&entries[i], &entries[j]);
          model[i] = model[j];
          break;
        case 6: {
          static const char16_t* const kTexts[] = {u"[LINEAR]", u"", u"12.5", u"G01"};
          const size_t t = rng() % std::size(kTexts);
          TabSetText(&entries[i], kTexts[t]);
          model[i] = Narrow(kTexts[t]);
          break;
        }
        default:
          decimalChar = decimalChar == '.' ? ',' : '.';
          ASSERT_EQ(TabSetDecimalChar(decimalChar == '.' ? u"." : u","), 1);
          break;
      }
      for (int k = 0; k < kEntries; ++k) {
        ASSERT_EQ(Narrow(entries[k].ValueText), model[k]) << "entry " << k << " after step " << step;
        if (entries[k].MemoValid != 0) {
          ASSERT_EQ(static_cast<size_t>(entries[k].MemoLength), model[k].size()) << "entry " << k;
        }
      }
    }
  }
}

namespace {

// What a kept length must say of an entry's text: its length, and a "["
// mark whenever the text holds one (exactly so for a text, whose mark
// nothing else sets). Empty when the memo is right or there is none.
std::string KeptLengthFault(const TabEntry_t& e) {
  if (e.MemoValid == TAB_MEMO_NONE) return std::string();
  size_t length = 0;
  bool bracket = false;
  for (; length < TAB_VALUE_SIZE && e.ValueText[length] != 0; ++length) bracket = bracket || e.ValueText[length] == u'[';
  const bool mark = e.MemoDecimalChar == u'[';
  const bool markRight = e.MemoValid == TAB_MEMO_NUMBER ? mark || !bracket : mark == bracket;
  if (e.MemoLength >= 0 && static_cast<size_t>(e.MemoLength) == length && markRight) return std::string();
  return "kind " + std::to_string(e.MemoValid) + " keeps " + std::to_string(e.MemoLength) + (mark ? " marked" : "") +
         " for " + std::to_string(length) + (bracket ? " with [" : "");
}

}  // namespace

// The expansion reads a value's length from its memo instead of the text.
// Generated runs of every setter, copies, a text set to itself and
// decimal-character changes over a few entries: after every step each kept
// length is its text's, a formatted number's text is the one a fresh entry
// gets for the same value and format (a text's kept length never passes
// for a number's memo), and a copy's text is its source's.
TEST(TabSetters, AKeptLengthIsTheTextsOwnAfterEverySetter) {
  std::setlocale(LC_NUMERIC, "C");
  DecimalCharGuard guard;
  constexpr int kEntries = 4;
  const std::u16string kLong(3000, u'w');
  const char16_t* const kTexts[] = {u"[LINEAR]", u"", u" ", u"G01", u"a[b", u"12.5", u"[", u"N", kLong.c_str()};
  const int kInts[] = {0, 7, -1, 10, 99999, 1000000, -2147483647 - 1, 2147483647};
  const double kValues[] = {0.0, -0.0, 12.5, -3.25, 0.013, 999.9999, 1e6, 123456789.5, -1e15};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TabEntry_t entries[kEntries];
    for (TabEntry_t& e : entries) std::memset(&e, 0, sizeof e);
    ASSERT_EQ(TabSetDecimalChar(u"."), 1);
    for (int step = 0; step < 800; ++step) {
      TabEntry_t& e = entries[rng() % kEntries];
      const TabEntry_t& other = entries[rng() % kEntries];
      const int what = static_cast<int>(rng() % 12);
      switch (what) {
        case 0:
        case 1:
          TabSetText(&e, kTexts[rng() % std::size(kTexts)]);
          break;
        case 2:
          TabSetText(&e, e.ValueText);
          break;
        case 3:
          TabSetLong(&e, kInts[rng() % std::size(kInts)]);
          break;
        case 4:
          TabSetInt(&e, kInts[rng() % std::size(kInts)]);
          break;
        case 5:
          TabSetChar(&e, rng() % 2 == 0 ? u'[' : u'x');
          break;
        case 6:
          TabSetIntTwoDigits(&e, kInts[rng() % std::size(kInts)] % 100);
          break;
        case 7: {
          const char16_t* t = kTexts[rng() % std::size(kTexts)];
          TabSetTextOfLength(&e, t, UStrLength(t));
          break;
        }
        case 8:
        case 9: {
          const double x = kValues[rng() % std::size(kValues)];
          const int decimals = static_cast<int>(rng() % 5);
          const int trailing = static_cast<int>(rng() % 2);
          TabSetDoubleFormatted(&e, x, decimals, trailing, decimals, 0);
          TabEntry_t fresh = MakeEntry(u"F");
          TabSetDoubleFormatted(&fresh, x, decimals, trailing, decimals, 0);
          ASSERT_EQ(Value(&e), Value(&fresh)) << "step " << step;
          break;
        }
        case 10:
          TabCopyValue(&e, &other);
          ASSERT_EQ(Value(&e), Value(&other)) << "step " << step;
          break;
        default:
          ASSERT_EQ(TabSetDecimalChar(rng() % 3 == 0 ? u"[" : rng() % 2 == 0 ? u"," : u"."), 1);
          break;
      }
      for (int k = 0; k < kEntries; ++k) {
        ASSERT_EQ(KeptLengthFault(entries[k]), "") << "entry " << k << " after step " << step << " (" << what << ")";
      }
    }
  }
}

// An index of the entries' addresses and names holds while the layout
// stays: it must change with every entry added, freed or renamed, never with
// a value, and no two tables may share one (a table made where a freed one
// was would otherwise pass for it).
TEST(TabTable, LayoutChangesExactlyWhenEntriesAreAddedFreedOrRenamed) {
  Table kept;
  for (const char16_t* name : {u"A", u"B", u"C"}) kept.Put(name, name);
  Table t;
  uint64_t last = TabLayout(t.tab);
  EXPECT_NE(last, 0u);
  EXPECT_EQ(TabLayout(nullptr), 0u);
  struct Step {
    const char* what;
    std::function<void()> apply;
    bool changes;
  };
  const Step steps[] = {
      {"the names of another table", [&] { ASSERT_EQ(TabAssign(t.tab, kept.tab), 0); }, true},
      {"the same names again", [&] { ASSERT_EQ(TabAssign(t.tab, kept.tab), 0); }, false},
      {"a name that differs only after its terminator", [&] {
         TabEntryAt(kept.tab, 0)->Keyword[3] = u'Q';
         ASSERT_EQ(TabAssign(t.tab, kept.tab), 0);
         EXPECT_EQ(std::u16string(TabEntryAt(t.tab, 0)->Keyword), u"A");
       }, false},
      {"a value set", [&] { TabSetInt(t.Find(u"B"), 7); }, false},
      {"a known name inserted (an update)", [&] { t.Put(u"C", u"9"); }, false},
      {"values restored", [&] { ASSERT_EQ(TabAssign(t.tab, kept.tab), 0); }, false},
      {"a name added", [&] { t.Put(u"RUN", u"1"); }, true},
      {"the added name freed", [&] { ASSERT_EQ(TabAssign(t.tab, kept.tab), 0); }, true},
      {"an entry renamed", [&] {
         std::memcpy(TabEntryAt(kept.tab, 1)->Keyword, u"Z", 2 * sizeof(char16_t));
         ASSERT_EQ(TabAssign(t.tab, kept.tab), 0);
       }, true},
      {"cleared", [&] { TabClear(t.tab); }, true},
  };
  for (const Step& s : steps) {
    s.apply();
    const uint64_t now = TabLayout(t.tab);
    EXPECT_EQ(now != last, s.changes) << s.what;
    last = now;
  }
  std::vector<uint64_t> seen;
  for (int k = 0; k < 8; ++k) {
    Table fresh;  // often where the last one was
    seen.push_back(TabLayout(fresh.tab));
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}
