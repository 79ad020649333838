// Reference records of the older operation record layouts (1 to 4, both
// forms of layout 5 and the layout with old type codes), made by
// tests/data/operations/make_legacy_golden.py from the layouts' value lists
// and images (not from the kernel's tables). Each record is read with its reader from a
// file and every block it gives is compared byte for byte with the blocks the
// script wrote beside it; then every cut of the record must fail with -18 and
// leave the result untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/array.h"
#include "cls/CLS.h"
#include "cls/ClsOpType.h"
#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "operations/MopMachRegions.h"
#include "tools/Tool.h"

namespace {

// A file that cannot be opened gives an empty text, which the tests catch by asserting that the
// record is not empty and that HEAD is present.
std::string Slurp(const std::string& name) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/operations/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes in the byte order of the machine. Past the end it gives 0, so a short section
// reads as zeros and not as an error.
int32_t I32At(const std::string& bytes, size_t at) {
  int32_t v = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The sections of a .blocks file by tag.
std::map<std::string, std::string> Sections(const std::string& bytes) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  // Each section is a 4 byte tag, a 4 byte length and that many bytes. A first section of length 4
  // has its data at 8 to 11 and the next tag at 12.
  while (at + 8 <= bytes.size()) {
    const std::string tag = bytes.substr(at, 4);
    const int32_t n = I32At(bytes, at + 4);
    at += 8;
    // A negative length or one beyond the end stops the parsing; the sections found before it are
    // kept.
    if (n < 0 || at + static_cast<size_t>(n) > bytes.size()) break;
    out[tag] = bytes.substr(at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
  }
  return out;
}

// A FILE holding the given bytes, positioned at the start.
FILE* FileOf(const std::string& bytes) {
  // The caller closes the file. Real files are used here, so the readers run on stdio, and ftell
  // can tell how far they got.
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Every reader with the toolpath kept: file, tool reference, ids, result.
using Reader = ErrorKind (*)(FILE*, int32_t*, Array_t*, Mop_t**);

// These wrappers fix the extra arguments of the readers, so that all of them fit the one Reader
// type and can stand in the table below.
ErrorKind Read1(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) { return MopArchiveReadLegacy1(f, 1, t, ids, out); }
ErrorKind Read2(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) { return MopArchiveReadLegacy2(f, 1, t, ids, out); }
ErrorKind Read3(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) { return MopArchiveReadLegacy3(f, 1, t, ids, out); }
ErrorKind Read4(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) { return MopArchiveReadLegacy4(f, 1, t, ids, out); }
ErrorKind Read5(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) { return MopArchiveReadLegacy5(f, 0, 1, t, ids, out); }
// The narrow reader takes a number as its second argument, and the size of the ids differs with
// it: the table pairs 5.0 with ids of 4 bytes and 5.5 with ids of 16.
ErrorKind Read5Narrow50(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) {
  return MopArchiveReadLegacy5Narrow(f, 5.0, 1, t, ids, out);
}
ErrorKind Read5Narrow55(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) {
  return MopArchiveReadLegacy5Narrow(f, 5.5, 1, t, ids, out);
}
ErrorKind ReadOld(FILE* f, int32_t* t, Array_t* ids, Mop_t** out) { return MopArchiveReadOldCodes(f, t, ids, out); }

// One reference record. The stem names two files, the record in .bin and the expected blocks in
// .blocks, and is also the name of the test. The idSize has to suit the reader, since the id array
// is created with it before the call.
struct Golden {
  const char* stem;
  Reader reader;
  int idSize;  // element size of the caller's id array
};

// GoogleTest finds this function by its name and argument type and prints the stem where it would
// otherwise dump the bytes of the struct.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.stem; }

const Golden kGolden[] = {
    {"legacy1_100", Read1, 4},
    {"legacy2_30", Read2, 4},
    {"legacy3_30_kind1", Read3, 4},
    {"legacy3_100_kind2", Read3, 4},
    {"legacy3_30_kind2", Read3, 4},
    {"legacy3_30_kind7", Read3, 4},
    {"legacy3_151", Read3, 4},
    {"legacy3_101", Read3, 4},
    {"legacy4_30_kind1", Read4, 4},
    {"legacy4_100_kind2", Read4, 4},
    {"legacy4_30_kind2", Read4, 4},
    {"legacy4_30_kind7", Read4, 4},
    {"legacy4_151", Read4, 4},
    {"legacy4_101", Read4, 4},
    {"legacy5_30", Read5, 16},
    {"legacy5_100", Read5, 16},
    {"legacy5_101", Read5, 16},
    {"legacy5_151", Read5, 16},
    {"legacy5_101_path", Read5, 16},
    {"legacy5n_30", Read5Narrow50, 4},
    {"legacy5n_100", Read5Narrow55, 16},
    {"legacy5n_101", Read5Narrow55, 16},
    {"legacy5n_151", Read5Narrow55, 16},
    {"legacy5n_101_path", Read5Narrow55, 16},
    {"oldcodes_112", ReadOld, 4},
    {"oldcodes_201", ReadOld, 4},
    {"oldcodes_151", ReadOld, 4},
    {"oldcodes_30", ReadOld, 4},
};

// Put into the caller's variable before the read. If it is still there afterwards, the reader
// stored no tool reference.
constexpr int32_t kToolRefUnset = -424242;
constexpr int32_t kStaleId = 99;

// Runs one reader over a record and keeps everything it gave back. The operation and the id array
// belong to it and are freed in the destructor, so it must not be copied.
struct Result {
  Mop_t* m = nullptr;
  Array_t* ids = nullptr;
  int32_t toolRef = kToolRefUnset;
  ErrorKind rc = -1;
  long consumed = 0;
  Result(const Golden& g, const std::string& bytes) {
    ArrayCreate(g.idSize, 4, 4, &ids);
    // The array starts with one old element of the right size, 99 in its first four bytes and
    // zeros behind. A reader that does not clear the array gives one id too many.
    std::string stale(static_cast<size_t>(g.idSize), '\0');
    std::memcpy(stale.data(), &kStaleId, sizeof kStaleId);
    ArrayAdd(stale.data(), ids);
    FILE* f = FileOf(bytes);
    rc = g.reader(f, &toolRef, ids, &m);
    if (f != nullptr) {
      // Has to be asked before the file is closed. It counts the bytes the reader took, not those
      // stdio has buffered ahead.
      consumed = std::ftell(f);
      std::fclose(f);
    }
  }
  ~Result() {
    MopFree(&m);
    ArrayFree(ids);
  }
  // The ids as stored bytes, one element after the other.
  std::string IdBytes() const {
    std::string out;
    for (int i = 0; i < ArrayCount(ids); ++i) out.append(static_cast<const char*>(ArrayAt(ids, i)), ids->elemSize);
    return out;
  }
};

// A null pointer gives an empty text, the same form in which ExpectBlock is told that a block must
// be absent.
std::string BytesOf(const void* p, size_t n) {
  return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), n);
}

// A block the record does not store but its class has: the reader gives it
// as a new operation of the class has it (the metric milling defaults, an
// origin block with the plain axes, the others zero), its stamp marked
// changed, just above the record's id. Empty for a block of another class.
std::string ClassDefault(const std::string& tag, const Mop_t* m) {
  const int32_t cls = MopTypeGetClass(m->type);
  // These two types get milling blocks as well as an origin block, though they are not of the
  // milling class.
  const bool origin = m->type == 151 || m->type == 152;
  // One above the id: a record with id 10 gives blocks with stamp 11.
  const int32_t stamp = m->id + 1;
  if (tag == "GLOB" && (cls == MOP_CLASS_MILLING || origin)) {
    MopGlobalParams_t g;
    // Zeroed first, because the blocks are compared as raw bytes and whatever the defaults do not
    // set, padding included, must not be left to chance.
    std::memset(&g, 0, sizeof g);
    MopParamsSetDefaults(1, &g);
    if (!origin) g.stamp = stamp;  // the origin operations keep no stamps of their blocks
    return BytesOf(&g, sizeof g);
  }
  if (tag == "ENGR" && (cls == MOP_CLASS_MILLING || origin)) {
    MopEngageRetract_t e;
    std::memset(&e, 0, sizeof e);
    if (!origin) e.stamp = stamp;
    return BytesOf(&e, sizeof e);
  }
  if (tag == "HOLE" && cls == MOP_CLASS_HOLE) {
    MopHoleParams_t h;
    std::memset(&h, 0, sizeof h);
    h.stamp = stamp;
    return BytesOf(&h, sizeof h);
  }
  if (tag == "CYCL" && cls == MOP_CLASS_HOLE) {
    MopHoleCycle_t c;
    std::memset(&c, 0, sizeof c);
    c.stamp = stamp;
    return BytesOf(&c, sizeof c);
  }
  if (tag == "ORIG" && origin) {
    MopOrigin_t o;
    std::memset(&o, 0, sizeof o);
    // The identity matrix, so the axes are those of the plain coordinate system.
    o.frame.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    return BytesOf(&o, sizeof o);
  }
  // Empty for a block the class does not have, which makes ExpectBlock demand a null pointer.
  return {};
}

// The expected block or, when the script stores none, an empty text that
// requires the block to be absent.
void ExpectBlock(const std::string& stem, const char* tag, const std::string& expected, const void* got,
                 size_t size) {
  if (expected.empty()) {
    EXPECT_EQ(got, nullptr) << stem << " " << tag << " must be absent";
    return;
  }
  // The size is checked first, so a blocks file made for another struct size is reported as such
  // and the loop below cannot run past the expected text.
  ASSERT_EQ(expected.size(), size) << stem << " " << tag;
  ASSERT_NE(got, nullptr) << stem << " " << tag << " missing";
  const std::string actual = BytesOf(got, size);
  for (size_t k = 0; k < size; ++k) {
    if (actual[k] != expected[k]) {
      // Only the first difference is reported. Its byte offset points to the field, while one
      // shifted value would otherwise fill the log.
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

  Result r(g, record);
  ASSERT_EQ(r.rc, ERR_OK) << g.stem;
  ASSERT_NE(r.m, nullptr);
  EXPECT_EQ(r.consumed, static_cast<long>(record.size())) << g.stem;

  // HEAD holds integers at fixed offsets: id at 0, type at 4, a flag and the tool reference at 8
  // and 12, the tool stamp at 16, a flag and the stamp of the regions at 20 and 24, the id count
  // at 28, the id size at 32 and the ids themselves from 36.
  const std::string& head = sections["HEAD"];
  EXPECT_EQ(r.m->id, I32At(head, 0)) << g.stem;
  EXPECT_EQ(r.m->type, I32At(head, 4)) << g.stem;
  // With the flag at 8 clear the record has no tool reference, and the caller's variable must
  // still hold the marker.
  EXPECT_EQ(r.toolRef, I32At(head, 8) != 0 ? I32At(head, 12) : kToolRefUnset) << g.stem;
  EXPECT_EQ(r.m->toolStamp, I32At(head, 16)) << g.stem;
  if (I32At(head, 20) != 0) {
    ASSERT_NE(r.m->regions, nullptr) << g.stem;
    EXPECT_EQ(r.m->regions->stamp, I32At(head, 24)) << g.stem;
  } else {
    EXPECT_EQ(r.m->regions, nullptr) << g.stem;
  }
  const int32_t count = I32At(head, 28);
  // With a negative count the blocks file makes no statement on the ids, and they are not checked.
  // A count of 0 is checked and requires that the old element is gone.
  if (count >= 0) {
    EXPECT_EQ(I32At(head, 32), g.idSize) << g.stem;
    EXPECT_EQ(ArrayCount(r.ids), count) << g.stem;
    EXPECT_EQ(r.IdBytes(), head.substr(36)) << g.stem;
  }
  EXPECT_NE(r.m->stockTemp, nullptr) << g.stem;
  if (sections.count("ROTB") == 0) {
    EXPECT_EQ(r.m->cl, nullptr) << g.stem;
  } else {
    // The toolpath's ROTABL records, the first turned by the rotate block's
    // reverse flag.
    const std::string& rotb = sections["ROTB"];
    ASSERT_NE(r.m->cl, nullptr) << g.stem;
    std::vector<const ClsRotabl_t*> got;
    // The records form a closed ring, so the loop ends on coming back to the first one and not at
    // a null. A null start is an empty toolpath and is left out, since the do loop would use it at
    // once.
    const CLSToolOp_t* rec = r.m->cl->records;
    if (rec != nullptr) {
      do {
        if (rec->type == CLS_REC_ROTABL) got.push_back(static_cast<const ClsRotabl_t*>(rec->payload));
        rec = ClsNext(rec);
      } while (rec != r.m->cl->records);
    }
    ASSERT_EQ(static_cast<int32_t>(got.size()), I32At(rotb, 0)) << g.stem;
    // Three integers (axis, absolute, clockwise) and four doubles (point and angle) make 44 bytes.
    // After the leading count the entry k = 1 starts at 4 + 44 = 48 and its doubles at 60.
    constexpr size_t kEach = 3 * 4 + 4 * 8;
    for (size_t k = 0; k < got.size(); ++k) {
      const size_t at = 4 + k * kEach;
      double v[4];
      // Copied out because the text gives no alignment for doubles.
      std::memcpy(v, rotb.data() + at + 12, sizeof v);
      EXPECT_EQ(got[k]->axis, I32At(rotb, at)) << g.stem << " ROTABL " << k;
      EXPECT_EQ(got[k]->absolute, I32At(rotb, at + 4)) << g.stem << " ROTABL " << k;
      EXPECT_EQ(got[k]->clockwise, I32At(rotb, at + 8)) << g.stem << " ROTABL " << k;
      EXPECT_EQ(got[k]->point.x, v[0]) << g.stem << " ROTABL " << k;
      EXPECT_EQ(got[k]->point.y, v[1]) << g.stem << " ROTABL " << k;
      EXPECT_EQ(got[k]->point.z, v[2]) << g.stem << " ROTABL " << k;
      EXPECT_EQ(got[k]->angle, v[3]) << g.stem << " ROTABL " << k;
    }
  }

  ExpectBlock(g.stem, "NAME", sections["NAME"], r.m->name, sizeof r.m->name);
  // These texts are compared only if the blocks file has them. The count has to come before the
  // indexing, which would add an empty section under the missing tag. NAME has no such test, so a
  // blocks file without it fails.
  if (sections.count("NOTE") != 0) ExpectBlock(g.stem, "NOTE", sections["NOTE"], r.m->notes, sizeof r.m->notes);
  if (sections.count("PART") != 0) ExpectBlock(g.stem, "PART", sections["PART"], r.m->partName, sizeof r.m->partName);
  if (sections.count("LABL") != 0) ExpectBlock(g.stem, "LABL", sections["LABL"], r.m->label, sizeof r.m->label);
  if (sections.count("CODE") != 0) ExpectBlock(g.stem, "CODE", sections["CODE"], r.m->code, sizeof r.m->code);

  if (sections.count("DFLT") != 0) {
    // A record that stores no milling blocks: the reader gives it the metric
    // default blocks, marked changed, so that it can be saved again.
    Mop_t* ref = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
    ASSERT_NE(ref, nullptr);
    ref->id = r.m->id;
    ref->mill = static_cast<MopMillParams_t*>(std::calloc(1, sizeof(MopMillParams_t)));
    ref->clearance = static_cast<MopClearance_t*>(std::calloc(1, sizeof(MopClearance_t)));
    ref->feeds = static_cast<ToolFeedsSpeeds_t*>(std::calloc(1, sizeof(ToolFeedsSpeeds_t)));
    ASSERT_TRUE(ref->mill != nullptr && ref->clearance != nullptr && ref->feeds != nullptr);
    MopParamsSetDefaults(1, &ref->mill->global);
    ASSERT_EQ(ToolFeedsSpeedsDefaults(TOOL_FAMILY_MILL, 1, ref->feeds), ERR_OK);
    // Marked changed: each block's stamp lies just above the record's id.
    ref->mill->global.stamp = r.m->id + 1;
    // The stamps are set after the defaults have been filled in, so that those calls cannot
    // overwrite them.
    ref->mill->engageRetract.stamp = r.m->id + 1;
    ref->clearance->stamp = r.m->id + 1;
    ref->feeds->changeStamp = r.m->id + 1;
    ASSERT_NE(r.m->mill, nullptr) << g.stem;
    ExpectBlock(g.stem, "GLOB", BytesOf(&ref->mill->global, sizeof(MopGlobalParams_t)), &r.m->mill->global,
                sizeof(MopGlobalParams_t));
    ExpectBlock(g.stem, "ENGR", BytesOf(&ref->mill->engageRetract, sizeof(MopEngageRetract_t)),
                &r.m->mill->engageRetract, sizeof(MopEngageRetract_t));
    ExpectBlock(g.stem, "CLRN", BytesOf(ref->clearance, sizeof(MopClearance_t)), r.m->clearance,
                sizeof(MopClearance_t));
    ExpectBlock(g.stem, "FEED", BytesOf(ref->feeds, sizeof(ToolFeedsSpeeds_t)), r.m->feeds,
                sizeof(ToolFeedsSpeeds_t));
    MopFree(&ref);
  } else {
    // Global block: the bytes the record decides from GLOB, the others the
    // metric defaults of the block.
    std::string global = sections["GLOB"];
    // One mask byte for each byte of GLOB: zero means the record does not decide that byte, and
    // the default takes its place. This way the blocks file need not know the defaults of the
    // program.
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
    } else {
      // No GLOB at all means that the record stores no global block. Its class then decides
      // between a default block and none.
      global = ClassDefault("GLOB", r.m);
    }
    std::string engage = sections["ENGR"];
    if (engage.empty()) engage = ClassDefault("ENGR", r.m);
    ExpectBlock(g.stem, "GLOB", global, r.m->mill ? &r.m->mill->global : nullptr, sizeof(MopGlobalParams_t));
    ExpectBlock(g.stem, "ENGR", engage, r.m->mill ? &r.m->mill->engageRetract : nullptr,
                sizeof(MopEngageRetract_t));
    // Clearance and feeds have no class default here: without a section of their own they must be
    // absent.
    ExpectBlock(g.stem, "CLRN", sections["CLRN"], r.m->clearance, sizeof(MopClearance_t));
    ExpectBlock(g.stem, "FEED", sections["FEED"], r.m->feeds, sizeof(ToolFeedsSpeeds_t));
  }
  // Takes the stored section or, failing that, what the class gives. If both are empty the block
  // must be absent.
  auto stored = [&](const char* tag) { return sections[tag].empty() ? ClassDefault(tag, r.m) : sections[tag]; };
  ExpectBlock(g.stem, "HOLE", stored("HOLE"), r.m->holeParams, sizeof(MopHoleParams_t));
  ExpectBlock(g.stem, "CYCL", stored("CYCL"), r.m->holeCycle, sizeof(MopHoleCycle_t));
  ExpectBlock(g.stem, "ROTA", sections["ROTA"], r.m->rotate, sizeof(MopRotate_t));
  ExpectBlock(g.stem, "TURN", sections["TURN"], r.m->turnParams, sizeof(MopTurnParams_t));
  ExpectBlock(g.stem, "TCLR", sections["TCLR"], r.m->turnClearance, sizeof(MopTurnClearance_t));
  ExpectBlock(g.stem, "ORIG", stored("ORIG"), r.m->origin, sizeof(MopOrigin_t));
}

TEST_P(MopArchiveLegacyGolden, EveryCutFailsAndLeavesTheResultAlone) {
  const Golden g = GetParam();
  const std::string record = Slurp(std::string(g.stem) + ".bin");
  ASSERT_FALSE(record.empty()) << g.stem;
  // Neither null nor a real operation, so a reader that clears the result on failure is caught
  // just like one that sets it. The address is only compared, and it must not reach MopFree.
  Mop_t* const untouched = reinterpret_cast<Mop_t*>(static_cast<uintptr_t>(0x5a5a5a50));
  // Goes from the empty file to the record less its last byte. The full length is left out,
  // because that read succeeds.
  for (size_t cut = 0; cut < record.size(); ++cut) {
    FILE* f = FileOf(record.substr(0, cut));
    ASSERT_NE(f, nullptr);
    Mop_t* out = untouched;
    int32_t toolRef = kToolRefUnset;
    // Each cut gets a new array, so ids read before one failure cannot reach the next attempt.
    Array_t* ids = nullptr;
    ArrayCreate(g.idSize, 4, 4, &ids);
    const ErrorKind rc = g.reader(f, &toolRef, ids, &out);
    std::fclose(f);
    ArrayFree(ids);
    EXPECT_EQ(rc, -18) << g.stem << " cut at " << cut;
    EXPECT_EQ(out, untouched) << g.stem << " cut at " << cut;
    // Stops at the first bad cut, because the following ones would mostly repeat the same failure.
    if (rc != -18 || out != untouched) break;
  }
}

// The stems become the test names, so each must be unique and made of letters, digits and
// underscores only; GoogleTest accepts nothing else.
INSTANTIATE_TEST_SUITE_P(Records, MopArchiveLegacyGolden, testing::ValuesIn(kGolden),
                         [](const testing::TestParamInfo<Golden>& info) { return std::string(info.param.stem); });

}  // namespace
