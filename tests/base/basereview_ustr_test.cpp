// A file name that names a pipe must not stall the program: a plain open of
// a pipe waits for its other end, so the file checks would hang on a name a
// user typed or a definition carried.
#include "base/UStr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace {

class UStrPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("basereview_ustr_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    fifo_ = dir_ / "pipe";
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the check on its own thread; when it blocks, the pipe is opened from
  // the other end so that the thread can finish, and the block is reported.
  template <typename Check>
  void ExpectReturnsPromptly(Check check, int expected, bool reader) {
    auto result = std::async(std::launch::async, check);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Opening and closing the other end at once wakes the waiting open and
      // leaves the pipe at its end, so the check cannot wait again.
      const int fd = open(fifo_.c_str(), (reader ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
      if (fd >= 0) close(fd);
      result.wait();
      ADD_FAILURE() << "the check blocked on a pipe";
      return;
    }
    EXPECT_EQ(result.get(), expected);
  }

  std::filesystem::path dir_;
  std::filesystem::path fifo_;
};

TEST_F(UStrPipeTest, APipeWithoutItsOtherEndNeverStalls) {
  const std::u16string name = UStrFromUtf8(fifo_.c_str());
  // Nobody writes: the pipe reads as an empty file.
  ExpectReturnsPromptly([&] { return FileExists(name.c_str()); }, 1, false);
  ExpectReturnsPromptly(
      [&] {
        FILE* f = UStrOpenFile(name.c_str(), u"r");
        if (f == nullptr) return -1;
        char16_t line[16];
        const bool empty = UStrReadLine(line, 16, f) == nullptr;
        std::fclose(f);
        return empty ? 1 : 0;
      },
      1, false);
  // Nobody reads: writing is refused.
  ExpectReturnsPromptly(
      [&] {
        FILE* f = UStrOpenFile(name.c_str(), u"w");
        if (f != nullptr) std::fclose(f);
        return f == nullptr ? 0 : 1;
      },
      0, true);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo_));  // left alone
}

TEST_F(UStrPipeTest, APipeWithAReaderTakesTheOutput) {
  // As when the program's output is handed to another program.
  const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::u16string name = UStrFromUtf8(fifo_.c_str());
  FILE* f = UStrOpenFile(name.c_str(), u"w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(UStrWriteText(u"G00\n", f), 0);
  std::fclose(f);
  char bytes[8] = {};
  EXPECT_EQ(read(reader, bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "G00\r\n");
  close(reader);
}

}  // namespace
