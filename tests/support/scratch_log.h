// The diagnostic log sent to a file in a scratch folder for the length of a
// test, and its lines read back with their time stamps taken off.
#pragma once

#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/log.h"
#include "tests/support/file_text.h"
#include "tests/support/scratch_dir.h"

namespace testsupport {

inline std::vector<std::string> LoggedTexts(const std::string& file) {
  std::vector<std::string> out;
  const std::string text = testfiles::ReadFile(file);
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t colon = line.find(": ");
    out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

struct ScratchLog {
  ScratchDir dir;
  std::string file = dir.file("driver.log");
  ScratchLog() { LogSetFile(UStrFromUtf8(file.c_str()).c_str()); }
  ~ScratchLog() { LogResetForTests(); }
  ScratchLog(const ScratchLog&) = delete;
  ScratchLog& operator=(const ScratchLog&) = delete;
  std::vector<std::string> Texts() const { return LoggedTexts(file); }
};

}  // namespace testsupport
