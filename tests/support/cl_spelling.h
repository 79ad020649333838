// CL statements as users' files spell them, for the generators that judge
// the poster (the posting property test and the posting_rs274 fuzz target):
// blanks or tabs before and after a statement, around the "/" after its major
// word and after the commas of its fields (not of a comment's text, where
// they are text), and CR LF line ends. The CL reader takes every such
// spelling as the plain one.
#pragma once

#include <string>
#include <string_view>

// `line` (one statement, no line end) respelled with its line end, appended
// to `out`. choose(lo, hi) gives a whole number from lo to hi, the
// generator's choice; the choices are made in the order of the text they
// spell (blanks before the statement, around its "/", after each comma,
// after the statement, then the line end).
template <typename Choose>
void ClRespellInto(std::string* out, std::string_view line, Choose&& choose) {
  static constexpr std::string_view kBlanks[] = {"", " ", "  ", "\t", " \t"};
  const auto blanks = [&] { out->append(kBlanks[choose(0, 4)]); };
  blanks();
  const size_t slash = line.find('/');
  const bool comment = line.substr(0, 7) == "PPRINT/" || line.substr(0, 7) == "PARTNO/";
  for (size_t i = 0; i < line.size(); ++i) {
    if (i == slash) {
      blanks();
      out->push_back('/');
      blanks();
    } else if (line[i] == ',' && !comment && i > slash) {
      out->push_back(',');
      blanks();
    } else {
      out->push_back(line[i]);
    }
  }
  blanks();
  out->append(choose(0, 2) == 0 ? "\r\n" : "\n");
}

// Each line of `lines` (separated by "\n", no final line end) respelled and
// appended to `out`.
template <typename Choose>
void ClRespellLinesInto(std::string* out, std::string_view lines, Choose&& choose) {
  size_t at = 0;
  while (at <= lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string_view::npos) end = lines.size();
    ClRespellInto(out, lines.substr(at, end - at), choose);
    at = end + 1;
  }
}

// The same, as a text of its own.
template <typename Choose>
std::string ClRespelledLines(const std::string& lines, Choose&& choose) {
  std::string out;
  ClRespellLinesInto(&out, lines, choose);
  return out;
}
