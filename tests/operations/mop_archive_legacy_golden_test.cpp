// Reference records of the oldest operation record layouts, made by
// tests/data/operations/make_legacy_golden.py from the layouts' value lists
// (not from the kernel's tables). Each record is read with its reader from a
// file and every block it gives is compared byte for byte with the blocks the
// script wrote beside it; then every cut of the record must fail with -18 and
// leave the result untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/array.h"
#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "operations/MopMachRegions.h"

namespace {

std::string Slurp(const std::string& name) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/operations/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int32_t I32At(const std::string& bytes, size_t at) {
  int32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The sections of a .blocks file by tag.
std::map<std::string, std::string> Sections(const std::string& bytes) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    const std::string tag = bytes.substr(at, 4);
    const int32_t n = I32At(bytes, at + 4);
    at += 8;
    if (n < 0 || at + static_cast<size_t>(n) > bytes.size()) break;
    out[tag] = bytes.substr(at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  }
  return out;
}

// A FILE holding the given bytes, positioned at the start.
FILE* FileOf(const std::string& bytes) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

using Reader = ErrorKind (*)(FILE*, int32_t, int32_t*, Array_t*, Mop_t**);

struct Golden {
  const char* stem;
  Reader reader;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.stem; }

const Golden kGolden[] = {
    {"legacy1_100", MopArchiveReadLegacy1},       {"legacy2_30", MopArchiveReadLegacy2},
    {"legacy3_30_kind1", MopArchiveReadLegacy3},  {"legacy3_100_kind2", MopArchiveReadLegacy3},
    {"legacy3_30_kind2", MopArchiveReadLegacy3},  {"legacy3_30_kind7", MopArchiveReadLegacy3},
    {"legacy3_151", MopArchiveReadLegacy3},       {"legacy3_101", MopArchiveReadLegacy3},
    {"legacy4_30_kind1", MopArchiveReadLegacy4},  {"legacy4_100_kind2", MopArchiveReadLegacy4},
    {"legacy4_30_kind2", MopArchiveReadLegacy4},  {"legacy4_30_kind7", MopArchiveReadLegacy4},
    {"legacy4_151", MopArchiveReadLegacy4},       {"legacy4_101", MopArchiveReadLegacy4},
};

constexpr int32_t kToolRefUnset = -424242;
constexpr int32_t kStaleId = 99;

struct Result {
  Mop_t* m = nullptr;
  Array_t* ids = nullptr;
  int32_t toolRef = kToolRefUnset;
  ErrorKind rc = -1;
  long consumed = 0;
  Result(Reader reader, const std::string& bytes) {
    ArrayCreate(sizeof(int32_t), 4, 4, &ids);
    const int32_t stale = kStaleId;
    ArrayAdd(&stale, ids);
    FILE* f = FileOf(bytes);
    rc = reader(f, 1, &toolRef, ids, &m);
    if (f != nullptr) {
      consumed = std::ftell(f);
      std::fclose(f);
    }
  }
  ~Result() {
    MopFree(&m);
    ArrayFree(ids);
  }
  std::vector<int32_t> Ids() const {
    std::vector<int32_t> out;
    for (int i = 0; i < ArrayCount(ids); ++i) out.push_back(*static_cast<int32_t*>(ArrayAt(ids, i)));
    return out;
  }
};

std::string BytesOf(const void* p, size_t n) {
  return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

// The expected block or, when the script stores none, an empty text that
// requires the block to be absent.
void ExpectBlock(const std::string& stem, const char* tag, const std::string& expected, const void* got,
                 size_t size) {
  if (expected.empty()) {
    EXPECT_EQ(got, nullptr) << stem << " " << tag << " must be absent";
    return;
  }
  ASSERT_EQ(expected.size(), size) << stem << " " << tag;
  ASSERT_NE(got, nullptr) << stem << " " << tag << " missing";
  const std::string actual = BytesOf(got, size);
  for (size_t k = 0; k < size; ++k) {
    if (actual[k] != expected[k]) {
      ADD_FAILURE() << stem << " " << tag << " first differs at byte " << k;
      return;
    }
  }
}

class MopArchiveLegacyGolden : public testing::TestWithParam<Golden> {};

TEST_P(MopArchiveLegacyGolden, BlocksAreThoseOfTheRecord) {
  const Golden g = GetParam();
  const std::string record = Slurp(std::string(g.stem) + ".bin");
  auto sections = Sections(Slurp(std::string(g.stem) + ".blocks"));
  ASSERT_FALSE(record.empty()) << g.stem;
  ASSERT_EQ(sections.count("HEAD"), 1u) << g.stem;

  Result r(g.reader, record);
  ASSERT_EQ(r.rc, ERR_OK) << g.stem;
  ASSERT_NE(r.m, nullptr);
  EXPECT_EQ(r.consumed, static_cast<long>(record.size())) << g.stem;

  const std::string& head = sections["HEAD"];
  EXPECT_EQ(r.m->id, I32At(head, 0)) << g.stem;
  EXPECT_EQ(r.m->type, I32At(head, 4)) << g.stem;
  EXPECT_EQ(r.toolRef, I32At(head, 8) != 0 ? I32At(head, 12) : kToolRefUnset) << g.stem;
  EXPECT_EQ(r.m->toolStamp, I32At(head, 16)) << g.stem;
  if (I32At(head, 20) != 0) {
    ASSERT_NE(r.m->regions, nullptr) << g.stem;
    EXPECT_EQ(r.m->regions->stamp, I32At(head, 24)) << g.stem;
  } else {
    EXPECT_EQ(r.m->regions, nullptr) << g.stem;
  }
  const int32_t count = I32At(head, 28);
  if (count >= 0) {
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < count; ++k) ids.push_back(I32At(head, 32 + 4 * static_cast<size_t>(k)));
    EXPECT_EQ(r.Ids(), ids) << g.stem;
  }
  EXPECT_NE(r.m->stockTemp, nullptr) << g.stem;
  EXPECT_EQ(r.m->cl, nullptr) << g.stem;

  ExpectBlock(g.stem, "NAME", sections["NAME"], r.m->name, sizeof r.m->name);
  if (sections.count("NOTE") != 0) ExpectBlock(g.stem, "NOTE", sections["NOTE"], r.m->notes, sizeof r.m->notes);

  // Global block: the bytes the record decides from GLOB, the others the
  // metric defaults of the block.
  std::string global = sections["GLOB"];
  const std::string& mask = sections["GMSK"];
  if (!global.empty()) {
    ASSERT_EQ(mask.size(), global.size());
    MopGlobalParams_t defaults;
    MopParamsSetDefaults(1, &defaults);
    const std::string d = BytesOf(&defaults, sizeof defaults);
    ASSERT_EQ(d.size(), global.size());
    for (size_t k = 0; k < global.size(); ++k) {
      if (mask[k] == 0) global[k] = d[k];
    }
    ASSERT_NE(r.m->mill, nullptr) << g.stem;
  }
  ExpectBlock(g.stem, "GLOB", global, r.m->mill ? &r.m->mill->global : nullptr, sizeof(MopGlobalParams_t));
  ExpectBlock(g.stem, "ENGR", sections["ENGR"], r.m->mill ? &r.m->mill->engageRetract : nullptr,
              sizeof(MopEngageRetract_t));
  ExpectBlock(g.stem, "CLRN", sections["CLRN"], r.m->clearance, sizeof(MopClearance_t));
  ExpectBlock(g.stem, "FEED", sections["FEED"], r.m->feeds, sizeof(ToolFeedsSpeeds_t));
  ExpectBlock(g.stem, "HOLE", sections["HOLE"], r.m->holeParams, sizeof(MopHoleParams_t));
  ExpectBlock(g.stem, "CYCL", sections["CYCL"], r.m->holeCycle, sizeof(MopHoleCycle_t));
  ExpectBlock(g.stem, "ROTA", sections["ROTA"], r.m->rotate, sizeof(MopRotate_t));
}

TEST_P(MopArchiveLegacyGolden, EveryCutFailsAndLeavesTheResultAlone) {
  const Golden g = GetParam();
  const std::string record = Slurp(std::string(g.stem) + ".bin");
  ASSERT_FALSE(record.empty()) << g.stem;
  Mop_t* const untouched = reinterpret_cast<Mop_t*>(static_cast<uintptr_t>(0x5a5a5a50));
  for (size_t cut = 0; cut < record.size(); ++cut) {
    FILE* f = FileOf(record.substr(0, cut));
    ASSERT_NE(f, nullptr);
    Mop_t* out = untouched;
    int32_t toolRef = kToolRefUnset;
    Array_t* ids = nullptr;
    ArrayCreate(sizeof(int32_t), 4, 4, &ids);
    const ErrorKind rc = g.reader(f, 1, &toolRef, ids, &out);
    std::fclose(f);
    ArrayFree(ids);
    EXPECT_EQ(rc, -18) << g.stem << " cut at " << cut;
    EXPECT_EQ(out, untouched) << g.stem << " cut at " << cut;
    if (rc != -18 || out != untouched) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Records, MopArchiveLegacyGolden, testing::ValuesIn(kGolden),
                         [](const testing::TestParamInfo<Golden>& info) { return std::string(info.param.stem); });

}  // namespace
