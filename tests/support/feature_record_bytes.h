// Typed feature records through a memory archive for the feature tests: the
// bytes a feature writes, and a feature read back from bytes with how many
// were consumed.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/error.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachiningFeature.h"
#include "tests/support/memory_archive.h"

namespace featuretest {

using FeatureOwner = std::unique_ptr<CMachFeature>;

// MachFeatureWriteTyped's bytes; its code in *rc when asked.
inline std::string TypedBytes(CMachFeature* f, ErrorKind* rc = nullptr) {
  MemoryArchive archive;
  MemoryArchiveInstall installed(&archive);
  const ErrorKind r = MachFeatureWriteTyped(nullptr, f);
  if (rc != nullptr) *rc = r;
  return archive.bytes();
}

// MachFeatureReadTyped of the bytes: its code, the feature (null on failure)
// and, when asked, how many bytes it read.
inline ErrorKind ReadTypedBytes(const std::string& bytes, FeatureOwner* out, size_t* used = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall installed(&archive);
  CMachFeature* f = nullptr;
  const ErrorKind rc = MachFeatureReadTyped(nullptr, &f);
  out->reset(f);
  if (used != nullptr) *used = archive.position();
  return rc;
}

// The typed record of a file of tests/data/features/ (laid out by its
// make_records.py), read whole into *out; false when it does not read or
// leaves bytes over.
inline bool ReadScriptRecord(const std::string& file, std::string* bytes, FeatureOwner* out) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/features/" + file, std::ios::binary);
  if (!in.good()) return false;
  *bytes = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  size_t used = 0;
  return ReadTypedBytes(*bytes, out, &used) == ERR_OK && used == bytes->size();
}

}  // namespace featuretest
