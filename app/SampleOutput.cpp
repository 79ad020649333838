// The pages' output samples.
#include "app/SampleOutput.h"

#include <algorithm>
#include <vector>

#include "post/PostExpand.h"

std::u16string ExpandTemplateSingle(const std::u16string& tmpl, Tab_t* tab) {
  // The working buffer holds the longest expansion (2055 units and the
  // terminator); a template line longer than that is cut for the sample only.
  std::vector<char16_t> buffer(POST_EXPAND_SIZE, u'\0');
  const size_t n = std::min(tmpl.size(), static_cast<size_t>(POST_EXPAND_SIZE - 1));
  std::copy_n(tmpl.begin(), n, buffer.begin());
  char16_t* text = buffer.data();
  PostExpandVariables(&text, tab);
  return std::u16string(buffer.data());
}

std::u16string ExpandTemplateLines(const std::u16string& tmpl, Tab_t* tab) {
  std::u16string rest;
  rest.reserve(tmpl.size() + 1);
  for (char16_t c : tmpl)
    if (c != u'\r') rest.push_back(c);
  rest.push_back(u'\n');
  std::u16string sample;
  size_t start = 0;
  for (;;) {
    const size_t lf = rest.find(u'\n', start);
    if (lf == std::u16string::npos) break;
    if (lf > start) {
      sample += ExpandTemplateSingle(rest.substr(start, lf - start), tab);
      sample += u"\r\n";
    }
    start = lf + 1;
  }
  return sample;
}
