// Machining feature records through the archive stream: bit 0 of the first
// byte chooses the reader (clear: the base record, CMachFeature::Read, into a
// hole; set: a typed record, MachFeatureReadTyped); the rest of the input is
// the stream.
//
// Whatever reads is written, read back and written again: both writes must
// give the same bytes. A feature read with placements draws a new serial id,
// so every serial id of the tree is set to one value before each write.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_features
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachHoleFeature.h"
#include "features/MachiningFeature.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

ErrorKind ReadFrom(const uint8_t* data, size_t size, bool typed, std::unique_ptr<CMachFeature>* out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  if (typed) {
    CMachFeature* f = nullptr;
    const ErrorKind rc = MachFeatureReadTyped(nullptr, &f);
    FUZZ_CHECK(rc == ERR_OK || f == nullptr);
    out->reset(f);
    return rc;
  }
  out->reset(new CMachHoleFeature());
  return (*out)->CMachFeature::Read(nullptr);
}

std::string Written(CMachFeature* feature, bool typed) {
  std::vector<CMachFeature*> tree{feature};
  feature->CollectSubFeatures(&tree);
  for (CMachFeature* f : tree) f->serialId = 1;
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  const ErrorKind rc = typed ? MachFeatureWriteTyped(nullptr, feature) : feature->CMachFeature::Write(nullptr);
  FUZZ_CHECK(rc == ERR_OK);
  return out.written();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool typed = (data[0] & 1) != 0;
  std::unique_ptr<CMachFeature> first;
  const ErrorKind rc = ReadFrom(data + 1, size - 1, typed, &first);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_EMPTY || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) return 0;

  const std::string written = Written(first.get(), typed);
  std::unique_ptr<CMachFeature> second;
  FUZZ_CHECK(ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(), typed, &second) == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(written, Written(second.get(), typed));
  return 0;
}
