// Check of a definition file's numeric settings (see QlwCheck.h).
#include "post/QlwCheck.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

#include "base/UStr.h"
#include "base/error.h"
#include "post/PostOwners.h"
#include "post/qlw.h"

namespace {

// Walks a definition file line by line and stops at the first catalogued numeric setting whose
// text does not stand for a usable number. QlwFindBadNumber first asks SettingKinds for the kinds
// of the settings, then splits a line at its first underscore and the equals sign after it, looks
// the name up and hands the value to QlwNumberProblem. Macro blocks are passed over from their
// Start line to their End line, since lines inside them can look like settings. A problem comes
// back as a constant text, which goes into the result with the line number.
const char kSrc[] = "post/QlwCheck";

// A setting line is read up to this many bytes, as the reader keeps it.
constexpr size_t kLineKept = 4095;
// Longest value text a message quotes.
constexpr size_t kValueShown = 40;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view v) {
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsBlank(v.back())) v.remove_suffix(1);
  return v;
}

// Kind of every catalogued setting by "PREFIX_Key".
std::map<std::string, int32_t, std::less<>> SettingKinds() {
  // The map stays empty when the definition record cannot be made, and QlwFindBadNumber reports an
  // empty map as lack of memory.
  std::map<std::string, int32_t, std::less<>> kinds;
  PostDefinition_t* made = nullptr;
  if (QlwCreateDefinition(&made) != 0) return kinds;
  const PostDefinitionPtr def(made);
  const int32_t n = QlwSettingCount();
  for (int32_t i = 0; i < n; ++i) {
    QlwSetting_t s{};
    if (QlwSettingAt(def.get(), i, &s) == 0) kinds[std::string(s.section) + "_" + s.key] = s.kind;
  }
  return kinds;
}

bool Contains(const char* text, const char* part) { return std::string_view(text).find(part) != std::string_view::npos; }

}  // namespace

const char* QlwNumberProblem(const char* key, int32_t kind, const std::string& text) {
  if (kind != QLW_SETTING_INT && kind != QLW_SETTING_DOUBLE) return nullptr;
  std::string_view v = Trimmed(text);
  if (v.empty()) return "is empty, not a number";
  // A sign is written by people, not only by the writer.
  if (v.front() == '+') v.remove_prefix(1);
  const char* begin = v.data();
  const char* end = v.data() + v.size();
  if (kind == QLW_SETTING_INT) {
    int32_t value = 0;
    const auto [last, error] = std::from_chars(begin, end, value);
    if (error == std::errc::result_out_of_range) return "is beyond the range of a whole number";
    // The parse must reach the end of the text: "12abc" stops after 12 and is refused, and so is
    // "3.5" for a whole number.
    if (error != std::errc() || last != end) return "is not a whole number";
    if (value < 0 && Contains(key, "Decimal")) return "is negative, and a count of decimal places cannot be";
    return nullptr;
  }
  double value = 0.0;
  const auto [last, error] = std::from_chars(begin, end, value);
  if (error == std::errc::result_out_of_range) return "is beyond the range of a number";
  if (error != std::errc() || last != end) return "is not a number";
  // from_chars accepts "inf" and "nan" as numbers, so both get this far.
  if (!std::isfinite(value)) return "is not a finite number";
  if (value == 0.0 && Contains(key, "ScaleFactor")) return "is 0, and a scale factor of 0 puts every value at 0";
  return nullptr;
}

int32_t QlwFindBadNumber(const char16_t* path, QlwBadNumber_t* out) {
  if (path == nullptr || out == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return -1;
  }
  *out = QlwBadNumber_t{};
  FILE* f = UStrOpenFile(path, u"rb");
  if (f == nullptr) return -1;
  const auto kinds = SettingKinds();
  if (kinds.empty()) {
    std::fclose(f);
    ErrorFail(ERR_NO_MEMORY, kSrc);
    return -1;
  }
  std::string line;
  std::string blockEnd;  // while in a macro block: the line that ends it
  int32_t number = 0;
  int32_t found = 0;
  bool more = true;
  while (more && found == 0) {
    line.clear();
    int ch = 0;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
      if (line.size() < kLineKept) line.push_back(static_cast<char>(ch));
    }
    more = ch != EOF;
    // A last line without a line feed still counts, while the end of the file right after a line
    // feed adds no line.
    if (!more && line.empty()) break;
    // Counted before anything is skipped, so the lines of macro blocks and comments are in the
    // reported number.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!blockEnd.empty()) {
      // The end line is matched by its beginning, so whatever follows the name on it does not
      // matter.
      if (line.compare(0, blockEnd.size(), blockEnd) == 0) blockEnd.clear();
      continue;
    }
    const size_t underscore = line.find('_');
    if (underscore == std::string::npos || underscore == 0 || line.compare(0, 2, "//") == 0) continue;
    // The equals sign is looked for from the underscore on, so "A=B_C" has none and is not taken
    // for a setting.
    const size_t eq = line.find('=', underscore);
    const std::string_view keyPart =
        Trimmed(std::string_view(line).substr(0, eq == std::string::npos ? line.size() : eq));
    const std::string name(keyPart);
    if (eq == std::string::npos) {
      // "PREFIX_KeyStart" opens the macro block of PREFIX_Key.
      constexpr std::string_view kStart = "Start";
      if (name.size() > kStart.size() && name.compare(name.size() - kStart.size(), kStart.size(), kStart) == 0) {
        const std::string list = name.substr(0, name.size() - kStart.size());
        const auto it = kinds.find(list);
        if (it != kinds.end() && it->second == QLW_SETTING_LINES) blockEnd = list + "End";
      }
      continue;
    }
    const auto it = kinds.find(name);
    if (it == kinds.end()) continue;
    const std::string value(Trimmed(std::string_view(line).substr(eq + 1)));
    // For "MOTION_ScaleFactorX" the key is "ScaleFactorX", the part in which QlwNumberProblem
    // looks for "ScaleFactor" and "Decimal".
    const char* key = name.c_str() + name.find('_') + 1;
    if (const char* problem = QlwNumberProblem(key, it->second, value)) {
      out->line = number;
      out->setting = name;
      out->value = value.size() > kValueShown ? value.substr(0, kValueShown) + "..." : value;
      out->problem = problem;
      found = 1;
    }
  }
  std::fclose(f);
  return found;
}
