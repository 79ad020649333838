// Ways of handing one fuzzer input to a reader.
//
// libFuzzer calls a target with a byte buffer. Readers of a FILE* get it
// through fmemopen, readers of a path through one file in a private folder
// that is made once per process and removed when the process ends. Both the
// libFuzzer programs and the plain replay programs of the test build use
// these helpers, so a reproducer takes the same path through the reader in
// both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
