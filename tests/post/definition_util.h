// Shared helpers of the definition tests: a scratch folder, byte-exact file
// access and an owning record handle.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/array.h"
#include "post/qlw.h"
#include "tests/support/scratch_dir.h"

namespace deftest {

using testsupport::ScratchDir;

inline std::u16string Wide(const std::string& utf8) { return UStrFromUtf8(utf8.c_str()); }

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines joined with CR LF, each line ended, as files of the definition form.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// Owns a record created with its defaults.
class Record {
 public:
  Record() {
    EXPECT_EQ(QlwCreateDefinition(&def_), 0);
    QlwSetDefaults(def_);
  }
  ~Record() { QlwDestroyDefinition(&def_); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  PostDefinition_t* operator->() const { return def_; }
  PostDefinition_t* get() const { return def_; }

 private:
  PostDefinition_t* def_ = nullptr;
};

inline std::vector<std::u16string> Lines(const PostLineList* list) {
  std::vector<std::u16string> out;
  for (int i = 0; i < ArrayPtrCount(list); ++i) out.emplace_back(static_cast<const char16_t*>(ArrayPtrAt(list, i)));
  return out;
}

inline void AddLine(PostLineList* list, const std::u16string& text) {
  auto* line = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
  ASSERT_NE(line, nullptr);
  std::copy(text.begin(), text.end(), line);
  ASSERT_EQ(ArrayPtrAdd(line, list), 0);
}

inline void SetField(char16_t* field, const std::u16string& text) {
  ASSERT_LT(text.size(), static_cast<size_t>(POST_TEXT_SIZE));
  std::fill(field, field + POST_TEXT_SIZE, u'\0');
  std::copy(text.begin(), text.end(), field);
}

// Reads path into a fresh record with defaults; returns the reader's result.
inline int32_t ReadInto(const std::string& path, int32_t mode, const Record& record) {
  return QlwReadDefinition(Wide(path).c_str(), mode, record.get());
}

inline std::string GoldenPath() { return std::string(QUENLOW_TEST_DATA) + "/spm/default_v12.spm"; }

}  // namespace deftest
