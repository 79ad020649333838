// Definition files (*.spm): the header check and the reader in both modes,
// each input read from a file as the editor and the posting engine read it.
//
// An input that reads in the editor's mode (0) is written again with the
// definition writer at the current version and read back (one input in
// eight while fuzzing, every seed and reproducer in the replay); writing
// that second record must give the same bytes as writing the first. The
// posting engine's mode (1) only reads: it never saves, and its comment
// cutting is not meant to be stable under saving (a "//" that ends the
// file's last line stays, written with a line end it is cut). Comparing
// written files rather than records lets numbers that the file form rounds
// (six decimals, three for the version) compare as the file stores them.
// Extrusion and Temperature, which the writer never writes, drop out of the
// comparison on their own. A line with an embedded CR LF (the upgrades build
// such lines) comes back as two lines, so the first file is compared with
// its CR runs before a line feed taken as one line end.
//
// libFuzzer: -max_len=6144
// Libraries: qlw_post
// Seeds: tests/data/spm/default_v12.spm
#include <cstdint>
#include <cstdlib>
#include <string>

#include "post/qlw.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzSmallQuarantine.h"

namespace {

// One input in this many takes the round trip (FuzzSampled).
constexpr uint32_t kRoundTripShare = 8;

int AppendToString(void* context, const char* bytes, size_t count) {
  static_cast<std::string*>(context)->append(bytes, count);
  return 0;
}

// The writer's bytes for a record, or an empty string when it wrote nothing.
std::string WriteToString(PostDefinition_t* def) {
  std::string out;
  QlwStream_t* stream = static_cast<QlwStream_t*>(std::malloc(sizeof(QlwStream_t)));
  FUZZ_CHECK(stream != nullptr);
  QlwStreamInit(stream, QlwWriteSink_t{AppendToString, &out});
  const int rc = QlwWriteDefinitionToStream(def, stream);
  std::free(stream);
  FUZZ_CHECK(rc == 1);
  return out;
}

// The file as it reads back when lines with embedded CR LF become two lines:
// every run of CR before a line feed is one CR.
std::string OneCrPerLineEnd(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t crs = 0;
  for (char c : text) {
    if (c == '\r') {
      ++crs;
      continue;
    }
    if (crs > 0) {
      out.append(c == '\n' ? 1 : crs, '\r');
      crs = 0;
    }
    out.push_back(c);
  }
  out.append(crs, '\r');
  return out;
}

// Record `slot` (0 or 1) with the defaults applied and the file read into
// it in `mode`. The two records are made once and cleared for every read:
// a new record is fresh memory, whose first touch cost more than the read.
PostDefinition_t* Read(int slot, const std::u16string& path, int32_t mode, int32_t* result) {
  static PostDefinition_t* records[2] = {};
  PostDefinition_t*& def = records[slot];
  if (def == nullptr && QlwCreateDefinition(&def) != 0) return nullptr;
  FUZZ_CHECK(QlwClearDefinition(def) == 0);
  QlwSetDefaults(def);
  *result = QlwReadDefinition(path.c_str(), mode, def);
  return def;
}

void ReadAndRoundTrip(const std::u16string& path, int32_t mode, bool roundTrip) {
  int32_t result = 0;
  PostDefinition_t* first = Read(0, path, mode, &result);
  if (first == nullptr) return;
  FUZZ_CHECK(result == QLW_READ_CURRENT || result == QLW_READ_OLD_VERSION || result == ERR_NO_MEMORY);
  if (roundTrip && result != ERR_NO_MEMORY) {
    // The editor saves every definition at the current version, so the
    // second read neither upgrades nor differs in the version line.
    first->Version = QLW_CURRENT_VERSION;
    const std::string written = WriteToString(first);
    const std::u16string again = FuzzWriteFile("again.spm", reinterpret_cast<const uint8_t*>(written.data()),
                                               written.size());
    FUZZ_CHECK(!again.empty());
    int32_t secondResult = 0;
    PostDefinition_t* second = Read(1, again, mode, &secondResult);
    if (second != nullptr) {
      FUZZ_CHECK(secondResult == QLW_READ_CURRENT || secondResult == ERR_NO_MEMORY);
      if (secondResult == QLW_READ_CURRENT) FUZZ_CHECK_EQUAL_TEXT(OneCrPerLineEnd(written), WriteToString(second));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = FuzzWriteFile("input.spm", data, size);
  if (path.empty()) return 0;

  int32_t cannotOpen = -1, cannotRead = -1, notDefinition = -1;
  FUZZ_CHECK(QlwCheckHeader(path.c_str(), &cannotOpen, &cannotRead, &notDefinition) == 0);
  FUZZ_CHECK(cannotOpen == 0);
  FUZZ_CHECK(cannotRead == (size == 0 ? 1 : 0));
  FUZZ_CHECK(notDefinition == 0 || notDefinition == 1);

  // The round trip writes and reads a whole definition, every setting, for
  // any input: many times the cost of reading the input.
  ReadAndRoundTrip(path, 0, FuzzSampled(data, size, kRoundTripShare));
  ReadAndRoundTrip(path, 1, false);
  return 0;
}
