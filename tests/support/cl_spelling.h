// CL statements as users' files spell them, for the generators that judge
// the poster (the posting property test and the posting_rs274 fuzz target):
// blanks or tabs before and after a statement, around the "/" after its major
// word and after the commas of its fields (not of a comment's text, where
// they are text), and CR LF line ends. The CL reader takes every such
// spelling as the plain one.
#pragma once

#include <string>

// `line` (one statement, no line end) respelled with its line end. choose(lo,
// hi) gives a whole number from lo to hi, the generator's choice.
template <typename Choose>
std::string ClRespelled(const std::string& line, Choose&& choose) {
  static const char* const kBlanks[] = {"", " ", "  ", "\t", " \t"};
  auto blanks = [&choose] { return std::string(kBlanks[choose(0, 4)]); };
  std::string out = blanks();
  const size_t slash = line.find('/');
  const bool comment = line.rfind("PPRINT/", 0) == 0 || line.rfind("PARTNO/", 0) == 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (i == slash) {
      out += blanks() + "/" + blanks();
    } else if (line[i] == ',' && !comment && i > slash) {
      out += "," + blanks();
    } else {
      out.push_back(line[i]);
    }
  }
  return out + blanks() + (choose(0, 2) == 0 ? "\r\n" : "\n");
}

// Each line of `lines` (separated by "\n", no final line end) respelled.
template <typename Choose>
std::string ClRespelledLines(const std::string& lines, Choose&& choose) {
  std::string out;
  size_t at = 0;
  while (at <= lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    out += ClRespelled(lines.substr(at, end - at), choose);
    at = end + 1;
  }
  return out;
}
