// The whole variable table as text, read through the table's public
// accessors (which compute any pending value first): every entry's name,
// type, texts and numbers, output state and access count. Two ways of
// keeping the variables up to date that give the same trace after the same
// statements are the same to every reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "post/Tab.h"

namespace posting_test {

inline std::string TableTrace(Tab_t* tab) {
  std::string out;
  const int n = TabCount(tab);
  for (int i = 0; i < n; ++i) {
    TabEntry_t* e = nullptr;
    if (TabGetAt(tab, i, &e) != 0 || e == nullptr) continue;
    for (const char16_t* p = e->Keyword; *p != 0; ++p) out += static_cast<char>(*p);
    out += '=';
    for (const char16_t* p = e->ValueText; *p != 0; ++p) out += static_cast<char>(*p);
    uint64_t bits = 0;
    std::memcpy(&bits, &e->DoubleValue, sizeof bits);
    char buf[160];
    std::snprintf(buf, sizeof buf, " t%d i%d d%016llx c%d info%d acc%d\n", e->Type, e->IntValue,
                  static_cast<unsigned long long>(bits), static_cast<int>(e->CharValue), e->Info, e->Access);
    out += buf;
  }
  return out;
}

// The entries whose kept length (TabEntry_t::MemoValid) is not their text's:
// a kept length or "[" mark that differs from what reading the text gives,
// named one a line; empty when every memo is exact. The expansions trust a
// memo instead of reading the text, so a wrong one would change a line.
inline std::string MemoFaults(Tab_t* tab) {
  std::string out;
  const int n = TabCount(tab);
  for (int i = 0; i < n; ++i) {
    TabEntry_t* e = nullptr;
    if (TabGetAt(tab, i, &e) != 0 || e == nullptr || e->MemoValid == TAB_MEMO_NONE) continue;
    size_t length = 0;
    bool bracket = false;
    for (; length < TAB_VALUE_SIZE && e->ValueText[length] != 0; ++length) {
      bracket = bracket || e->ValueText[length] == u'[';
    }
    // A number's mark is its decimal character: "[" may mark a number
    // written without its decimal character; no mark must mean no "[".
    const bool mark = e->MemoDecimalChar == u'[';
    const bool markRight = e->MemoValid == TAB_MEMO_NUMBER ? mark || !bracket : mark == bracket;
    if (e->MemoLength >= 0 && static_cast<size_t>(e->MemoLength) == length && markRight) continue;
    for (const char16_t* p = e->Keyword; *p != 0; ++p) out += static_cast<char>(*p);
    out += " kind " + std::to_string(e->MemoValid) + " keeps " + std::to_string(e->MemoLength) + " for " +
           std::to_string(length) + (bracket ? " with \"[\"\n" : "\n");
  }
  return out;
}

// The first line where two traces differ, both ways, for a failure message;
// empty when they are the same.
inline std::string TraceDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return std::string();
  const size_t start = at == 0 ? 0 : a.rfind('\n', at - 1) + 1;
  auto line = [start](const std::string& t) { return t.substr(start, t.find('\n', start) - start); };
  return line(a) + "  <>  " + line(b);
}

}  // namespace posting_test
