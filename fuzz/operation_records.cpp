// The sub-records of a machining operation through the archive stream: the
// first byte chooses the reader (its value modulo 8: 0 regions chunk 6.1,
// 1 regions chunk 6, 2 surfaces chunk, 3 surface-set record, 4 feature
// container, 5 selection rules version 2, 6 selection rules version 1,
// 7 colour record); the rest of the input is the stream.
//
// Whatever reads is written, read back and written again: both writes must
// give the same bytes. Writers produce the current layout, so what was read
// in an older one (regions 6, rules 1, feature containers 1 and 2) is read
// back in the current one.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_operations
#include <cstdint>
#include <string>

#include "operations/MopMachFeatures.h"
#include "operations/MopMachRegions.h"
#include "operations/MopMachSurfaces.h"
#include "operations/MopVisualSettings.h"
#include "operations/SelectionRules.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

enum Reader { kRegions61, kRegions6, kSurfaces, kSurfaceSets, kFeatures, kRules2, kRules1, kColour, kReaders };

// One record of the chosen kind, read or to be written.
struct Record {
  MopMachRegions_t* regions = nullptr;
  MopMachSurfaces_t* surfaces = nullptr;
  MopSurfaceSets_t sets{};
  CMopMachFeatures features{0, 0, 0};
  CSelectionRuleSet rules;
  MopVisualSettings_t colour;
  ~Record() {
    MopRegionsFree(&regions);
    MopSurfacesFree(&surfaces);
    MopSurfaceSetsFreeLists(&sets);
  }
};

ErrorKind ReadFrom(const uint8_t* data, size_t size, int reader, Record* out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  switch (reader) {
    case kRegions61: return MopRegionsRead(nullptr, kMopRegionsVersion, &out->regions);
    case kRegions6: return MopRegionsRead(nullptr, kMopRegionsVersion6, &out->regions);
    case kSurfaces: return MopSurfacesRead(nullptr, 0, &out->surfaces);
    case kSurfaceSets: {
      const ErrorKind rc = MopSurfaceSetsRead(nullptr, 0, &out->sets);
      for (MopSurfaceSet_t& set : out->sets.sets) set.enabled = set.list != nullptr ? 1 : 0;
      return rc;
    }
    case kFeatures: return MopMachFeaturesRead(&out->features, nullptr);
    case kRules2: return out->rules.Read(kSelectionRulesVersion, nullptr);
    case kRules1: return out->rules.Read(1, nullptr);
    default: return MopVisualSettingsRead(&out->colour, nullptr);
  }
}

std::string Written(Record& record, int reader) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  ErrorKind rc = ERR_OK;
  switch (reader) {
    case kRegions61:
    case kRegions6: rc = MopRegionsWrite(nullptr, kMopRegionsVersion, record.regions); break;
    case kSurfaces: rc = MopSurfacesWrite(nullptr, 0, record.surfaces); break;
    case kSurfaceSets: rc = MopSurfaceSetsWrite(nullptr, 0, &record.sets); break;
    case kFeatures: rc = MopMachFeaturesWrite(&record.features, nullptr); break;
    case kRules2:
    case kRules1: rc = record.rules.Write(nullptr); break;
    default: rc = MopVisualSettingsWrite(&record.colour, nullptr); break;
  }
  FUZZ_CHECK(rc == ERR_OK);
  return out.written();
}

// The reader that takes back what a writer of the kind produced.
int CurrentReader(int reader) {
  if (reader == kRegions6) return kRegions61;
  if (reader == kRules1) return kRules2;
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % kReaders;
  Record first;
  const ErrorKind rc = ReadFrom(data + 1, size - 1, reader, &first);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_FAILED || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) return 0;

  const std::string written = Written(first, reader);
  Record second;
  FUZZ_CHECK(ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(), CurrentReader(reader),
                      &second) == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(written, Written(second, CurrentReader(reader)));
  return 0;
}
