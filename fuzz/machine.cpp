// Machine records: both archive forms. Bit 0 of the first byte chooses the
// reader (clear: the current form, MachineRead; set: the older form,
// MachineReadOld); the rest of the input is the stream.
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
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "tools/Machine.h"

namespace {

// The current archive form of a record.
std::string Written(const Machine_t* m) {
  char* bytes = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&bytes, &size);
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(MachineWrite(out, m) == ERR_OK);
  FUZZ_CHECK(std::fclose(out) == 0);
  std::string text(bytes, size);
  std::free(bytes);
  FUZZ_CHECK(text.size() == static_cast<size_t>(MACHINE_ARCHIVE_RECORD_SIZE));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool old = (data[0] & 1) != 0;
  FILE* in = FuzzOpenMemory(data + 1, size - 1);
  if (in == nullptr) return 0;
  Machine_t* m = nullptr;
  const ErrorKind rc = old ? MachineReadOld(in, &m) : MachineRead(in, &m);
  std::fclose(in);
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
  FILE* again = FuzzOpenMemory(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  FUZZ_CHECK(again != nullptr);
  Machine_t* back = nullptr;
  FUZZ_CHECK(MachineRead(again, &back) == ERR_OK);
  std::fclose(again);
  FUZZ_CHECK_EQUAL_TEXT(first, Written(back));
  MachineFree(&back);
  MachineFree(&m);
  return 0;
}
