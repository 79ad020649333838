// Ways of handing one fuzzer input to a reader.
//
// libFuzzer calls a target with a byte buffer. Readers of a FILE* get it
// through fmemopen, archive record readers through the foundation's
// installable archive stream, readers of a path through one file in a
// private folder that is made once per process and removed when the process
// ends. Both the
// libFuzzer programs and the plain replay programs of the test build use
// these helpers, so a reproducer takes the same path through the reader in
// both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/stream.h"

// A read-only stream over the bytes; an empty input gives a stream that is at
// its end at once. Null only when the C library cannot make the stream.
FILE* FuzzOpenMemory(const uint8_t* data, size_t size);

// Writes the bytes to `name` inside the process's private folder and returns
// the file's full path as UTF-16 (empty when the folder or file cannot be
// made). The file is replaced on every call.
std::u16string FuzzWriteFile(const char* name, const uint8_t* data, size_t size);

// The full path of `name` inside the private folder, for files a reader
// writes (a posting run's program file).
std::u16string FuzzFilePath(const char* name);

// The source tree's root, for fixed inputs such as the example definitions.
std::string FuzzSourceDir();

// Whether this input takes a target's costly check (a round trip through a
// whole file, an outside program as judge): one input in `share`, chosen by
// the input's bytes, so that an input that failed the check takes it again
// when it is run alone. While fuzzing, the cheap checks then run on many
// more inputs in the same time. After FuzzSampleEveryInput (the replay
// programs call it before their first input) every input takes every check.
bool FuzzSampled(const uint8_t* data, size_t size, uint32_t share);
void FuzzSampleEveryInput();

// An archive stream over memory: reads come from the given bytes; an archive
// made without bytes takes writes at its position (Seek and Tell move within
// what it holds) and gives them by written(). While one is installed (FuzzArchiveInstall) every archive
// record reader and writer uses it in place of its FILE*.
class FuzzArchive : public CArchiveStream {
 public:
  FuzzArchive(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Seek(int32_t offset, int32_t origin) override;
  int32_t Tell() override { return static_cast<int32_t>(pos_); }
  size_t Read(void* buffer, size_t elementSize, size_t count) override;
  size_t Write(const void* data, size_t elementSize, size_t count) override;
  const std::string& written() const { return written_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string written_;
};

// Installs an archive stream for the life of this object.
class FuzzArchiveInstall {
 public:
  explicit FuzzArchiveInstall(FuzzArchive* stream) { StreamSetOverride(stream); }
  ~FuzzArchiveInstall() { StreamSetOverride(nullptr); }
  FuzzArchiveInstall(const FuzzArchiveInstall&) = delete;
  FuzzArchiveInstall& operator=(const FuzzArchiveInstall&) = delete;
};
