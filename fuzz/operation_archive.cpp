// Operation and operation group records through the archive stream: the
// first byte chooses the reader (its value modulo 10: 0 current group
// record, 1 short group record, 2 short group record with an 8-bit name,
// 3 group flag block, 4 operation record of version 7 with its toolpath, 5 the
// same with the toolpath read over, 6 operation flag block, 7 operation record
// of version 6.1, 8 of version 6, 9 of version 6 with 8-bit texts, 10 to 13
// the legacy layouts 1 to 4, 14 layout 5 with raw texts, 15 and 16 layout 5
// with 8-bit texts at archive versions 5.0 and 5.5, 17 the layout with old
// type codes); the rest of the input is the stream. Records of the earlier versions are written
// back in the version-6.1 layout (a version-6 origin record, which has no
// origin block, is not written); legacy records in the version-7 layout when
// they hold the blocks it takes.
//
// Whatever reads is written, read back and written again: both writes must
// give the same bytes (the narrow short record is written in the UTF-16 form
// and read back in it).
//
// libFuzzer: -max_len=65536
// Libraries: qlw_operations
#include <cstdint>
#include <string>

#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

constexpr int32_t kEngraving = 40;
constexpr int32_t kEngravingPattern = 41;

enum Reader {
  kCurrent,
  kShort,
  kShortNarrow,
  kFlags,
  kOperation,
  kOperationNoPath,
  kOperationFlags,
  kOperation61,
  kOperation6,
  kOperation6Narrow,
  kLegacy1,
  kLegacy2,
  kLegacy3,
  kLegacy4,
  kLegacy5,
  kLegacy5Narrow50,
  kLegacy5Narrow55,
  kOldCodes,
  kReaders
};

struct Group {
  MopGroup_t* g = nullptr;
  Mop_t* op = nullptr;
  int32_t toolRef = 0;
  Array_t* ids = nullptr;
  ~Group() {
    ArrayFree(ids);
    MopGroupFree(&g);
    MopFree(&op);
  }
};

ErrorKind ReadFrom(const uint8_t* data, size_t size, int reader, Group* out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  switch (reader) {
    case kCurrent: return MopGroupArchiveRead(nullptr, &out->g);
    case kShort: return MopGroupArchiveReadShort(nullptr, &out->g);
    case kShortNarrow: return MopGroupArchiveReadShortNarrow(nullptr, &out->g);
    case kOperation:
    case kOperationNoPath:
      return MopArchiveRead(nullptr, reader == kOperation ? 1 : 0, &out->toolRef, &out->op);
    case kOperation61: return MopArchiveReadV61(nullptr, 1, &out->toolRef, &out->op);
    case kOperation6: return MopArchiveReadV6(nullptr, 1, &out->toolRef, &out->op);
    case kOperation6Narrow: return MopArchiveReadV6Narrow(nullptr, 1, &out->toolRef, &out->op);
    case kLegacy1:
    case kLegacy2:
    case kLegacy3:
    case kLegacy4: {
      const ErrorKind made = ArrayCreate(sizeof(int32_t), 4, 16, &out->ids);
      if (made != ERR_OK) return made;
      ErrorKind (*const legacy[])(FILE*, int32_t, int32_t*, Array_t*, Mop_t**) = {
          MopArchiveReadLegacy1, MopArchiveReadLegacy2, MopArchiveReadLegacy3, MopArchiveReadLegacy4};
      return legacy[reader - kLegacy1](nullptr, 1, &out->toolRef, out->ids, &out->op);
    }
    case kLegacy5:
    case kLegacy5Narrow50:
    case kLegacy5Narrow55:
    case kOldCodes: {
      const int width = reader == kLegacy5 || reader == kLegacy5Narrow55 ? 16 : 4;
      const ErrorKind made = ArrayCreate(width, 4, 16, &out->ids);
      if (made != ERR_OK) return made;
      if (reader == kLegacy5) return MopArchiveReadLegacy5(nullptr, 0, 1, &out->toolRef, out->ids, &out->op);
      if (reader == kOldCodes) return MopArchiveReadOldCodes(nullptr, &out->toolRef, out->ids, &out->op);
      return MopArchiveReadLegacy5Narrow(nullptr, reader == kLegacy5Narrow50 ? 5.0 : 5.5, 1, &out->toolRef, out->ids,
                                         &out->op);
    }
    case kOperationFlags: {
      const ErrorKind rc = MopCreate(30, u"Fuzz", &out->op);
      return rc != ERR_OK ? rc : MopArchiveReadFlags(nullptr, out->op);
    }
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
    case kOperation:
    case kOperationNoPath:
    case kLegacy1:
    case kLegacy2:
    case kLegacy3:
    case kLegacy4:
    case kLegacy5:
    case kLegacy5Narrow50:
    case kLegacy5Narrow55:
    case kOldCodes: rc = MopArchiveWrite(nullptr, 1, group.op, group.toolRef); break;
    case kOperationFlags: rc = MopArchiveWriteFlags(nullptr, group.op); break;
    case kOperation61:
    case kOperation6:
    case kOperation6Narrow: rc = MopArchiveWriteV61(nullptr, 1, group.op, group.toolRef); break;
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
  // The toolpath reader also refuses records it cannot take (ERR_FAILED).
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_NO_MEMORY || rc == ERR_FAILED || rc == ERR_BAD_ARG);
  if (rc != ERR_OK) {
    FUZZ_CHECK(reader == kFlags || reader == kOperationFlags || (first.g == nullptr && first.op == nullptr));
    return 0;
  }
  if ((reader == kOperation6 || reader == kOperation6Narrow) && (first.op->type == 151 || first.op->type == 152)) {
    FUZZ_CHECK(first.op->origin == nullptr);
    return 0;
  }
  if (reader >= kLegacy1) {
    // A record without the blocks its class takes cannot be saved as it is,
    // nor one with blocks the current record has no place for (turning).
    FuzzArchive probe(nullptr, 0);
    FuzzArchiveInstall installed(&probe);
    const ErrorKind saved = MopArchiveWrite(nullptr, 1, first.op, first.toolRef);
    if (saved == ERR_BAD_ARG) return 0;
    if (saved == ERR_MOP_NOT_STORED) {
      FUZZ_CHECK(probe.written().empty());
      return 0;
    }
  }
  // The legacy layouts keep type 40 whatever its global option says; the
  // current reader turns a type-40 record with the option set into type 41.
  // Make that change up front so that both writes describe the same record.
  if (reader >= kLegacy1 && first.op->type == kEngraving && first.op->mill != nullptr &&
      first.op->mill->global.machineControl != 0) {
    first.op->type = kEngravingPattern;
  }
  int again = reader == kShortNarrow ? kShort : reader;
  if (reader >= kLegacy1) again = kOperation;
  if (reader == kOperation6 || reader == kOperation6Narrow) again = kOperation61;
  const std::string written = Written(first, reader);
  Group second;
  FUZZ_CHECK(ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(), again, &second) == ERR_OK);
  const std::string rewritten = Written(second, again);
  FUZZ_CHECK_EQUAL_TEXT(written, rewritten);
  return 0;
}
