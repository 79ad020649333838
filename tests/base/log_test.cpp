/*
 * Tests a log that appends time-stamped UTF-8 lines to a named file. The current file name is
 * global state, so the fixture resets the log before and after a test and gives it a folder of its
 * own. Tests name the file, write through the log and read the bytes back; ParseStamp separates
 * the varying time from the text that can be compared.
 */
#include "base/log.h"

#include "base/UStr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

namespace {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogResetForTests();
    // Process id and test name keep test processes running at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("log_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "kernel.log";
    name_ = UStrFromUtf8(file_.c_str());
  }
  void TearDown() override {
    LogResetForTests();
    std::filesystem::remove_all(dir_);
  }
  // Reads the raw bytes; a file that cannot be opened gives an empty string.
  std::string Content() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_, file_;
  std::u16string name_;
};

// Splits "m/d/y-h:m:s:ms" into its seven numbers; false unless the text has
// exactly that form with plain numbers (no leading zeros). The rest after the
// stamp is left in *rest.
bool ParseStamp(const std::string& text, std::vector<int>* numbers, std::string* rest) {
  // The closing 0 means no separator follows the milliseconds. "1/2/2024-3:4:5:67: End" gives the
  // seven numbers and leaves ": End" as the rest.
  const char separators[7] = {'/', '/', '-', ':', ':', ':', 0};
  numbers->clear();
  size_t i = 0;
  for (int field = 0; field < 7; ++field) {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // At most five digits keeps std::stoi in range. A single "0" passes, "05" does not.
    if (i == start || i - start > 5 || (i - start > 1 && text[start] == '0')) return false;
    numbers->push_back(std::stoi(text.substr(start, i - start)));
    if (separators[field] != 0) {
      if (i >= text.size() || text[i] != separators[field]) return false;
      ++i;
    }
  }
  *rest = text.substr(i);
  return true;
}

TEST(LogStamp, Form) {
  char16_t stamp[1024];
  LogTimestamp(stamp);
  const std::string text = UStrToUtf8(stamp);
  std::vector<int> n;
  std::string rest;
  ASSERT_TRUE(ParseStamp(text, &n, &rest)) << text;
  EXPECT_EQ(rest, "");
  EXPECT_GE(n[0], 1);  // month
  EXPECT_LE(n[0], 12);
  EXPECT_GE(n[2], 2020);  // year
  EXPECT_LE(n[6], 999);  // milliseconds
  char16_t small[5];
  LogTimestamp(small, 5);  // cut, never past the end
  // Four characters and the terminator fill the buffer of five.
  EXPECT_EQ(UStrLength(small), 4u);
}

TEST_F(LogTest, SilentUntilAFileIsNamed) {
  EXPECT_EQ(LogWrite(u"nothing"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(LogTest, SetFileStartsEmptyAndLinesAppendInOrder) {
  {
    std::ofstream old(file_);
    old << "old content\n";
  }
  EXPECT_EQ(LogSetFile(name_.c_str()), 0);  // deleted
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(LogWrite(u"Start Schlichten \u00E4"), 0);
  EXPECT_EQ(LogWrite(u"End"), 0);
  const std::string content = Content();
  const size_t split = content.find('\n');
  ASSERT_NE(split, std::string::npos);
  const std::string first = content.substr(0, split);
  // Keeps its line end, which is why the second comparison below includes "\n" and the first does
  // not.
  const std::string second = content.substr(split + 1);
  std::vector<int> n;
  std::string rest;
  ASSERT_TRUE(ParseStamp(first, &n, &rest)) << first;
  EXPECT_EQ(rest, ": Start Schlichten \xC3\xA4");
  ASSERT_TRUE(ParseStamp(second, &n, &rest)) << second;
  EXPECT_EQ(rest, ": End\n");

  // Naming the file again starts it anew; a missing file gives -1.
  EXPECT_EQ(LogSetFile(name_.c_str()), 0);
  EXPECT_EQ(LogSetFile(name_.c_str()), -1);
}

TEST_F(LogTest, EmptyNameSwitchesOffAndDeletesNothing) {
  // The -1 only says there was no file to delete; the name is still taken, and the next write
  // creates the file.
  ASSERT_EQ(LogSetFile(name_.c_str()), -1);
  LogWrite(u"one");
  EXPECT_EQ(LogSetFile(u""), 0);
  EXPECT_TRUE(std::filesystem::exists(file_));
  LogWrite(u"two");
  EXPECT_EQ(Content().find("two"), std::string::npos);
}

TEST_F(LogTest, OverlongNameIsRefused) {
  // A valid name is set first, so the test shows that the refused name also switches off the
  // earlier one.
  LogSetFile(name_.c_str());
  std::u16string longName = UStrFromUtf8(dir_.c_str()) + u"/" + std::u16string(1100, u'n');
  EXPECT_EQ(LogSetFile(longName.c_str()), -1);
  EXPECT_EQ(LogWrite(u"lost"), 0);  // the log is off
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(LogTest, WriteToNamedFileAndFolders) {
  // Works without LogSetFile, as the name is passed directly.
  LogWriteTo(name_.c_str(), u"direct");
  EXPECT_NE(Content().find(": direct\n"), std::string::npos);
  LogWriteTo(u"", u"x");
  // A folder is neither written nor deleted.
  const std::u16string folder = UStrFromUtf8(dir_.c_str());
  EXPECT_EQ(LogSetFile(folder.c_str()), -1);
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
  // The write still returns 0 although a folder cannot take the line.
  EXPECT_EQ(LogWrite(u"into a folder"), 0);
}

}  // namespace
