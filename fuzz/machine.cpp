// Machine records: both archive forms, read through the archive stream.
// Bit 0 of the first byte chooses the reader (clear: the current form,
// MachineRead; set: the older form, MachineReadOld); the rest of the input is
// the stream.
//
// Every record that reads is written in the current form, read back with
// MachineRead and written again: both writes must give the same bytes. The
// written form holds exactly the archived fields, so the comparison leaves
// out what the archive does not carry (frame, travel limits, last angles),
// and compares NaN values bit for bit.
//
// libFuzzer: -max_len=1024
// Libraries: qlw_tools
#include <cstdint>
#include <string>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "tools/Machine.h"

namespace {

// The current archive form of a record.
std::string Written(const Machine_t* m) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(MachineWrite(nullptr, m) == ERR_OK);
  FUZZ_CHECK(out.written().size() == static_cast<size_t>(MACHINE_ARCHIVE_RECORD_SIZE));
  return out.written();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool old = (data[0] & 1) != 0;
  Machine_t* m = nullptr;
  ErrorKind rc = 0;
  {
    FuzzArchive in(data + 1, size - 1);
    FuzzArchiveInstall installed(&in);
    rc = old ? MachineReadOld(nullptr, &m) : MachineRead(nullptr, &m);
  }
  const size_t recordSize = old ? MACHINE_ARCHIVE_RECORD_OLD_SIZE : MACHINE_ARCHIVE_RECORD_SIZE;
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ);
  FUZZ_CHECK((rc == ERR_OK) == (size - 1 >= recordSize));
  if (rc != ERR_OK) {
    MachineFree(&m);
    return 0;
  }
  FUZZ_CHECK(m != nullptr);
  FUZZ_CHECK(m->kind >= MACHINE_3AXIS && m->kind <= MACHINE_KIND_3);

  const std::string first = Written(m);
  Machine_t* back = nullptr;
  {
    FuzzArchive again(reinterpret_cast<const uint8_t*>(first.data()), first.size());
    FuzzArchiveInstall installed(&again);
    FUZZ_CHECK(MachineRead(nullptr, &back) == ERR_OK);
  }
  FUZZ_CHECK_EQUAL_TEXT(first, Written(back));
  MachineFree(&back);
  MachineFree(&m);
  return 0;
}
