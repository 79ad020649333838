/*
 * Checks the stream functions against a real temporary file and against an in-memory archive
 * installed as an override. The file tests write, seek back and compare bytes or values, covering
 * little-endian layout, truncated input and seeking to the end. The override tests then show that
 * calls go to the installed object whatever file argument is passed, and return to the file once
 * it is removed. The fixture gives each test a fresh file and resets the stream state on both
 * sides of it.
 */
#include "base/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An archive kept in memory, as a host might install it.
class MemoryStream : public CArchiveStream {
 public:
  int Seek(int32_t offset, int32_t origin) override {
    // Origin follows the fseek numbering: 0 is the start, 1 the current position, and any other
    // value counts from the end.
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : static_cast<int64_t>(bytes_.size());
    // A target before the start is refused and the position stays put; a target past the end is
    // accepted, and Write fills the gap.
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return 0;
  }
  int32_t Tell() override { return static_cast<int32_t>(position_); }
  size_t Read(void* buffer, size_t elementSize, size_t count) override {
    ++reads;
    size_t n = 0;
    // Copies whole elements only. A trailing fragment shorter than elementSize is left unread,
    // with the position still in front of it.
    while (n < count && position_ + static_cast<int64_t>(elementSize) <= static_cast<int64_t>(bytes_.size())) {
      std::memcpy(static_cast<char*>(buffer) + n * elementSize, bytes_.data() + position_, elementSize);
      position_ += static_cast<int64_t>(elementSize);
      ++n;
    }
    return n;
  }
  size_t Write(const void* data, size_t elementSize, size_t count) override {
    ++writes;
    // Kept separately, not as a byte total, so a test can see that size and count arrive
    // unchanged.
    lastElementSize = elementSize;
    lastCount = count;
    const auto* p = static_cast<const unsigned char*>(data);
    // After a seek past the end, the gap is filled with zero bytes before the new data is
    // appended.
    if (position_ > static_cast<int64_t>(bytes_.size())) bytes_.resize(static_cast<size_t>(position_));
    for (size_t i = 0; i < elementSize * count; ++i) {
      if (position_ < static_cast<int64_t>(bytes_.size())) {
        bytes_[static_cast<size_t>(position_)] = p[i];
      } else {
        bytes_.push_back(p[i]);
      }
      ++position_;
    }
    return count;
  }
  int reads = 0;
  int writes = 0;
  size_t lastElementSize = 0;
  size_t lastCount = 0;

 private:
  std::vector<unsigned char> bytes_;
  int64_t position_ = 0;
};

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StreamResetForTests();
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    StreamResetForTests();
    std::fclose(file_);
  }
  FILE* file_ = nullptr;
};

TEST_F(StreamTest, FileRoundTripInMachineOrder) {
  const int32_t kind = 5;
  const double values[3] = {1.5, -2.25, 1e300};
  const int16_t shortValue = -3;
  ASSERT_EQ(StreamWrite(&kind, sizeof kind, 1, file_), 1u);
  ASSERT_EQ(StreamWrite(values, sizeof values[0], 3, file_), 3u);
  ASSERT_EQ(StreamWrite(&shortValue, sizeof shortValue, 1, file_), 1u);
  // 4 + 3 * 8 + 2 = 30 bytes, so nothing is padded between fields.
  EXPECT_EQ(StreamTell(file_), 30);

  // C stdio needs a reposition between writing and reading the same FILE.
  ASSERT_EQ(StreamSeek(file_, 0, 0), 0);
  unsigned char raw[4];
  ASSERT_EQ(StreamRead(raw, 1, 4, file_), 4u);
  EXPECT_EQ(raw[0], 5);  // little-endian, no tag before the field
  EXPECT_EQ(raw[3], 0);
  double back[3];
  int16_t shortBack = 0;
  ASSERT_EQ(StreamRead(back, sizeof back[0], 3, file_), 3u);
  ASSERT_EQ(StreamRead(&shortBack, sizeof shortBack, 1, file_), 1u);
  EXPECT_EQ(back[2], 1e300);
  EXPECT_EQ(shortBack, -3);
}

TEST_F(StreamTest, TruncatedStreamReturnsWholeElementsOnly) {
  const unsigned char bytes[20] = {};
  ASSERT_EQ(std::fwrite(bytes, 1, 20, file_), 20u);
  StreamSeek(file_, 0, 0);
  double values[3];
  // 20 bytes hold two 8-byte elements; the 4 left over cannot make a third.
  EXPECT_EQ(StreamRead(values, 8, 3, file_), 2u);
  EXPECT_EQ(StreamRead(values, 8, 1, file_), 0u);
}

TEST_F(StreamTest, FieldsAreLittleEndianAndWholeOrNotAtAll) {
  ASSERT_TRUE(StreamPutI32(file_, -2));
  ASSERT_TRUE(StreamPutF64(file_, -0.5));
  ASSERT_EQ(StreamSeek(file_, 0, 0), 0);
  unsigned char raw[12];
  ASSERT_EQ(StreamRead(raw, 1, 12, file_), 12u);
  // -2 is 0xfffffffe and -0.5 is 0xbfe0000000000000, each stored lowest byte first.
  const unsigned char expected[12] = {0xfe, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0xe0, 0xbf};
  EXPECT_EQ(std::memcmp(raw, expected, 12), 0);

  ASSERT_EQ(StreamSeek(file_, 0, 0), 0);
  int32_t i = 0;
  double d = 0.0;
  ASSERT_TRUE(StreamGetI32(file_, &i));
  ASSERT_TRUE(StreamGetF64(file_, &d));
  EXPECT_EQ(i, -2);
  EXPECT_EQ(d, -0.5);

  // A field cut short leaves the value as it was.
  ASSERT_EQ(StreamSeek(file_, 6, 0), 0);
  // Only 6 of the 12 bytes remain, too few for a double, so this marker value must survive the
  // failed read.
  d = 7.0;
  EXPECT_FALSE(StreamGetF64(file_, &d));
  EXPECT_EQ(d, 7.0);
}

TEST_F(StreamTest, TellAfterSeekToEnd) {
  const unsigned char bytes[100] = {};
  ASSERT_EQ(std::fwrite(bytes, 1, 100, file_), 100u);
  ASSERT_EQ(StreamSeek(file_, 0, 0), 0);
  ASSERT_EQ(StreamSeek(file_, 0, 2), 0);
  EXPECT_EQ(StreamTell(file_), 100);
}

TEST_F(StreamTest, OverrideReplacesTheFileUntilRemoved) {
  MemoryStream memory;
  EXPECT_EQ(StreamGetOverride(), nullptr);
  StreamSetOverride(&memory);
  EXPECT_EQ(StreamGetOverride(), &memory);

  const int32_t values[4] = {1, 2, 3, 4};
  EXPECT_EQ(StreamWrite(values, sizeof(int32_t), 4, nullptr), 4u);
  EXPECT_EQ(memory.lastElementSize, sizeof(int32_t));
  EXPECT_EQ(memory.lastCount, 4u);
  EXPECT_EQ(StreamTell(nullptr), 16);
  EXPECT_EQ(StreamSeek(nullptr, 4, 0), 0);
  int32_t back[3] = {};
  // From byte 4 of 16, 12 bytes remain: three elements, the values 2 to 4.
  EXPECT_EQ(StreamRead(back, sizeof(int32_t), 5, file_), 3u);  // the file is not touched
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(back[2], 4);
  EXPECT_EQ(std::ftell(file_), 0);

  // The override is held by pointer to a local object, so it is removed before that object goes
  // out of scope.
  StreamSetOverride(nullptr);
  EXPECT_EQ(StreamWrite(values, sizeof(int32_t), 1, file_), 1u);
  EXPECT_EQ(std::ftell(file_), 4);
  // Still one: the write after removal reached the file instead.
  EXPECT_EQ(memory.writes, 1);
  EXPECT_EQ(memory.reads, 1);
}

TEST_F(StreamTest, NullFileWithoutOverrideFailsCleanly) {
  int32_t value = 0;
  EXPECT_EQ(StreamRead(&value, 4, 1, nullptr), 0u);
  EXPECT_EQ(StreamWrite(&value, 4, 1, nullptr), 0u);
  EXPECT_EQ(StreamTell(nullptr), -1);
  EXPECT_NE(StreamSeek(nullptr, 0, 0), 0);
}

}  // namespace
