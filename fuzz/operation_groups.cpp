// Operation group records through the archive stream: the first byte chooses
// the reader (its value modulo 4: 0 current record, 1 short record, 2 short
// record with an 8-bit name, 3 flag block); the rest of the input is the
// stream.
//
// Whatever reads is written, read back and written again: both writes must
// give the same bytes (the narrow short record is written in the UTF-16 form
// and read back in it).
//
// libFuzzer: -max_len=8192
// Libraries: qlw_operations
#include <cstdint>
#include <string>

#include "operations/MopArchive.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

enum Reader { kCurrent, kShort, kShortNarrow, kFlags, kReaders };

struct Group {
  MopGroup_t* g = nullptr;
  ~Group() { MopGroupFree(&g); }
};

ErrorKind ReadFrom(const uint8_t* data, size_t size, int reader, Group* out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  switch (reader) {
    case kCurrent: return MopGroupArchiveRead(nullptr, &out->g);
    case kShort: return MopGroupArchiveReadShort(nullptr, &out->g);
    case kShortNarrow: return MopGroupArchiveReadShortNarrow(nullptr, &out->g);
    default: {
      const ErrorKind rc = MopGroupCreate(&out->g);
      return rc != ERR_OK ? rc : MopGroupArchiveReadFlags(nullptr, out->g);
    }
  }
}

std::string Written(const Group& group, int reader) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  ErrorKind rc = ERR_OK;
  switch (reader) {
    case kCurrent: rc = MopGroupArchiveWrite(nullptr, group.g); break;
    case kShort:
    case kShortNarrow: rc = MopGroupArchiveWriteShort(nullptr, group.g); break;
    default: rc = MopGroupArchiveWriteFlags(nullptr, group.g); break;
  }
  FUZZ_CHECK(rc == ERR_OK);
  return out.written();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % kReaders;
  Group first;
  const ErrorKind rc = ReadFrom(data + 1, size - 1, reader, &first);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) {
    FUZZ_CHECK(reader == kFlags || first.g == nullptr);
    return 0;
  }
  const int again = reader == kShortNarrow ? kShort : reader;
  const std::string written = Written(first, reader);
  Group second;
  FUZZ_CHECK(ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(), again, &second) == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(written, Written(second, again));
  return 0;
}
