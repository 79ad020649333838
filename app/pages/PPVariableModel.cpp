// What the Variables page shows.
#include "app/pages/PPVariableModel.h"

#include <algorithm>

#include "post/Tab.h"

namespace {

// Turns a variable table into sorted display rows: FillRows reads each entry, bounds its two text
// buffers, passes the value through DisplayValue and sorts last. Only A to Z are folded, so other
// letters compare by their code unit.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool NameBefore(const PPVariableRow& a, const PPVariableRow& b) {
  return std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(),
                                      [](char16_t x, char16_t y) { return Lower(x) < Lower(y); });
}

// A fixed buffer's text up to its terminator or its end.
std::u16string BoundedText(const char16_t* text, size_t size) {
  size_t n = 0;
  while (n < size && text[n] != 0) ++n;
  // A buffer filled to its last character has no terminator; n then equals size.
  return std::u16string(text, n);
}

}  // namespace

std::u16string PPVariableModel::DisplayValue(const std::u16string& valueText) {
  if (valueText == u"\t") return u"\"    \"";
  if (valueText == u" ") return u"\" \"";
  return valueText;
}

void PPVariableModel::FillRows(const Tab_t* tab) {
  Rows.clear();
  if (!tab) return;
  const int count = TabCount(tab);
  Rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TabEntry_t* entry = nullptr;
    // Entries that cannot be read are skipped, so there may be fewer rows than count.
    if (TabGetAt(tab, i, &entry) != ERR_OK || !entry) continue;
    Rows.push_back({BoundedText(entry->Keyword, TAB_KEYWORD_SIZE),
                    DisplayValue(BoundedText(entry->ValueText, TAB_VALUE_SIZE))});
  }
  // Stable, so names differing only in case keep their table order.
  std::stable_sort(Rows.begin(), Rows.end(), NameBefore);
}
