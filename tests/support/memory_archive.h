// An archive stream over memory for the record readers and writers: writes go
// at the position (overwriting or extending), reads come from the position,
// Seek and Tell move within what it holds. A write limit makes it act like a
// full disk: writes that would reach past that many bytes are refused, while
// bytes already there can still be overwritten (a back-patched count).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "base/stream.h"

class MemoryArchive : public CArchiveStream {
 public:
  MemoryArchive() = default;
  explicit MemoryArchive(std::string bytes) : bytes_(std::move(bytes)) {}

  int Seek(int32_t offset, int32_t origin) override {
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<int64_t>(pos_)
                                                                     : static_cast<int64_t>(bytes_.size());
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(bytes_.size())) return -1;
    pos_ = static_cast<size_t>(target);
    return 0;
  }
  int32_t Tell() override { return static_cast<int32_t>(pos_); }
  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0) return 0;
    const size_t whole = std::min(count, (bytes_.size() - pos_) / size);
    std::memcpy(buffer, bytes_.data() + pos_, whole * size);
    pos_ += whole * size;
    return whole;
  }
  size_t Write(const void* data, size_t size, size_t count) override {
    const size_t n = size * count;
    if (pos_ + n > limit_) return 0;
    if (pos_ + n > bytes_.size()) bytes_.resize(pos_ + n);
    std::memcpy(bytes_.data() + pos_, data, n);
    pos_ += n;
    return count;
  }

  void SetWriteLimit(size_t limit) { limit_ = limit; }
  const std::string& bytes() const { return bytes_; }
  size_t position() const { return pos_; }
  void Rewind() { pos_ = 0; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  size_t limit_ = std::numeric_limits<size_t>::max();
};

// Installs an archive stream for the life of this object.
class MemoryArchiveInstall {
 public:
  explicit MemoryArchiveInstall(CArchiveStream* stream) { StreamSetOverride(stream); }
  ~MemoryArchiveInstall() { StreamSetOverride(nullptr); }
  MemoryArchiveInstall(const MemoryArchiveInstall&) = delete;
  MemoryArchiveInstall& operator=(const MemoryArchiveInstall&) = delete;
};

// Little-endian bytes of values, for building expected records in tests.
inline void PutBytesI32(std::string* out, int32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFFu));
}
inline void PutBytesU16(std::string* out, int32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void PutBytesF64(std::string* out, double v) {
  char b[8];
  std::memcpy(b, &v, 8);
  out->append(b, 8);
}
inline int32_t GetBytesI32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

// A FILE to hand to record readers and writers that refuse a null one while a
// MemoryArchive is installed (the installed stream takes every byte; the file
// is never touched).
inline FILE* StandInFile() {
  static FILE* file = std::fopen("/dev/null", "r+b");
  return file;
}
