// Machining feature records through the archive stream: the first byte
// chooses the reader (its value modulo 4: 0 the base record,
// CMachFeature::Read, into a hole; 1 a typed record, MachFeatureReadTyped
// (holes, prismatic and stepped pockets with their boundaries, bosses,
// silhouettes, 3D pockets, planar faces with their stored regions, and
// prismatic, T- and V-slots with their slot records of both versions);
// 2 a 2D pocket boundary; 3 a 3D boundary); the rest of the input is the
// stream.
//
// Whatever reads is written, read back and written again: both writes must
// give the same bytes. A feature read with placements draws a new serial id,
// so every serial id of the tree is set to one value before each write. A 3D
// boundary's mesh of hidden triangles only (alone or in a 3D pocket) is
// written as a face set without triangles, which reads as no mesh: that record
// settles after one more round.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_features
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "features/MachFeature3DBoundary.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachFeatureReadWriteHelper.h"
#include "features/MachHoleFeature.h"
#include "features/MachiningFeature.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

enum Reader { kBase, kTyped, kBoundary, kBoundary3D, kReaders };

// One record of the chosen kind.
struct Record {
  std::unique_ptr<CMachFeature> feature;
  CPocketFeatureBoundary boundary;
  CMachFeature3DBoundary boundary3D;
};

ErrorKind ReadFrom(const uint8_t* data, size_t size, int reader, Record* out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  switch (reader) {
    case kTyped: {
      CMachFeature* f = nullptr;
      const ErrorKind rc = MachFeatureReadTyped(nullptr, &f);
      FUZZ_CHECK(rc == ERR_OK || f == nullptr);
      out->feature.reset(f);
      return rc;
    }
    case kBoundary: return out->boundary.Read(nullptr);
    case kBoundary3D: return out->boundary3D.Read(nullptr);
    default: out->feature.reset(new CMachHoleFeature()); return out->feature->CMachFeature::Read(nullptr);
  }
}

std::string Written(Record& record, int reader) {
  if (record.feature != nullptr) {
    // Every feature the record holds, through the stored sub-feature lists
    // (a stepped pocket's own walk leaves its steps out): reading draws new
    // serial ids, which a round trip must not compare.
    std::vector<CMachFeature*> tree{record.feature.get()};
    for (size_t i = 0; i < tree.size(); ++i) {
      tree.insert(tree.end(), tree[i]->subFeatures.begin(), tree[i]->subFeatures.end());
    }
    for (CMachFeature* f : tree) f->serialId = 1;
  }
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  ErrorKind rc = ERR_OK;
  switch (reader) {
    case kTyped: rc = MachFeatureWriteTyped(nullptr, record.feature.get()); break;
    case kBoundary: rc = record.boundary.Write(nullptr); break;
    case kBoundary3D: rc = record.boundary3D.Write(nullptr); break;
    default: rc = record.feature->CMachFeature::Write(nullptr); break;
  }
  FUZZ_CHECK(rc == ERR_OK);
  return out.written();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % kReaders;
  Record first;
  const ErrorKind rc = ReadFrom(data + 1, size - 1, reader, &first);
  // The mesh reader's own codes pass up through the 3D boundary, alone or in
  // a 3D pocket.
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_EMPTY || rc == ERR_NO_MEMORY || rc == ERR_FAILED ||
             ((reader == kBoundary3D || reader == kTyped) && rc < ERR_OK));
  if (rc != ERR_OK) return 0;

  std::string written = Written(first, reader);
  Record second;
  FUZZ_CHECK(ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(), reader, &second) == ERR_OK);
  std::string again = Written(second, reader);
  if ((reader == kBoundary3D || reader == kTyped) && again != written) {
    // A mesh whose triangles are all hidden writes a face set without
    // triangles, which reads as no mesh: one more round, and it must hold.
    Record third;
    FUZZ_CHECK(ReadFrom(reinterpret_cast<const uint8_t*>(again.data()), again.size(), reader, &third) == ERR_OK);
    written = again;
    again = Written(third, reader);
  }
  FUZZ_CHECK_EQUAL_TEXT(written, again);
  return 0;
}
