// Plain expansion of bracketed variable names.
#include "post/PostExpand.h"

#include <cstring>

#include "post/Tab.h"

namespace {

// An output text that drops what goes beyond its limit.
struct Output {
  char16_t* t;
  int len;
  int limit;

  void Append(const char16_t* s, int n) {
    if (n > limit - len) n = limit - len;
    if (n <= 0) return;
    std::memcpy(t + len, s, sizeof(char16_t) * static_cast<size_t>(n));
    len += n;
  }
};

int Length(const char16_t* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

}  // namespace

int PostIsControlBracket(const char16_t* inside, size_t length) {
  if (inside == nullptr || length == 0) return 0;
  for (size_t i = 0; i < length; ++i) {
    if (inside[i] == u'[') return 1;
  }
  const char16_t first = inside[0];
  return (first >= u'0' && first <= u'9') || first == u'.' || first == u'+' || first == u'-' || first == u'#' ||
                 first == u'('
             ? 1
             : 0;
}

int PostExpandVariablesInBuffer(char16_t* text, int capacity, Tab_t* tab) {
  if (text == nullptr || tab == nullptr || capacity < 1 || text[0] == 0) return 0;
  int limit = POST_EXPAND_SIZE - 1;
  if (capacity - 1 < limit) limit = capacity - 1;

  char16_t result[POST_EXPAND_SIZE];
  char16_t key[TAB_KEYWORD_SIZE];
  Output out{result, 0, limit};

  // The source is read where it stands; only the result needs a buffer.
  const char16_t* rest = text;
  int replaced = 0;
  for (;;) {
    const char16_t* open = rest;
    while (*open != 0 && *open != u'[') ++open;
    if (*open == 0) break;
    const char16_t* close = open + 1;
    while (*close != 0 && *close != u']') ++close;
    if (*close == 0) break;
    if (close == open + 1) break;  // "[]"
    if (PostIsControlBracket(open + 1, static_cast<size_t>(close - open - 1)) != 0) {
      out.Append(rest, static_cast<int>(open - rest) + 1);
      rest = open + 1;
      ++replaced;  // the text is rebuilt from the output
      continue;
    }

    const int keyLength = static_cast<int>(close - open) + 1;
    const char16_t* value = open;  // an unknown name stays as written
    int valueLength = keyLength;
    // A key longer than any name the table can hold is not looked up.
    if (keyLength < TAB_KEYWORD_SIZE) {
      std::memcpy(key, open, sizeof(char16_t) * static_cast<size_t>(keyLength));
      key[keyLength] = 0;
      TabEntry_t* entry = nullptr;
      if (TabFind(tab, key, &entry) == 1) {
        value = entry->ValueText;
        valueLength = 0;
        while (valueLength < TAB_VALUE_SIZE - 1 && value[valueLength] != 0) ++valueLength;
      }
    }
    out.Append(rest, static_cast<int>(open - rest));
    out.Append(value, valueLength);
    rest = close + 1;
    ++replaced;
  }
  if (replaced == 0) return 0;
  out.Append(rest, Length(rest));
  std::memcpy(text, result, sizeof(char16_t) * static_cast<size_t>(out.len));
  text[out.len] = 0;
  return replaced;
}

int PostExpandVariables(char16_t** text, Tab_t* tab) {
  if (text == nullptr) return 0;
  return PostExpandVariablesInBuffer(*text, POST_EXPAND_SIZE, tab);
}
