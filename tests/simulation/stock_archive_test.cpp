// The stock record of the part archive: golden records laid out by an
// independent script (tests/data/simulation/make_records.py) read back field
// for field and written again byte for byte, the version rules, the old
// layouts, the session record, and damaged records of every kind.
#include "simulation/StockArchive.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "buffers/GBUFF.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "simulation/ZmapArchive.h"
#include "surface/Geom.h"
#include "trace/trace.h"
#include "tests/support/memory_archive.h"

namespace {

// Opens in binary mode so that bytes of a record which look like line ends arrive unchanged. A
// missing file is reported without stopping the test, and the caller then goes on with an empty
// string.
std::string ReadData(const std::string& name) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/simulation/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The values the script stores.
constexpr Box_t kBox{{-5, -4, -3}, {15, 24, 13}};
constexpr int32_t kStamp = 42;
constexpr double kOffset = 5.0;
// All of these are exact in binary floating point, so they survive the double record of v 2.5 and
// the float record of v 3 and can be compared with ==. The smallest, -0.25, and the largest, 4.0,
// are the zMin and zMax that MakeZmap sets.
const float kHeights[] = {1.5f, 2.0f, -0.25f, 3.0f, 0.5f, 4.0f};
const int32_t kFlags[] = {0, 1, 2, 0, 8, 0};
// Byte positions in the records of the script: the name length, and the
// Z-map record's x0 and counts in the v 2.5 and v 3 files.
constexpr size_t kNameLengthAt = 96, kZmapAt = 116, kZmapX0At = kZmapAt + 12, kZmapNxAt = kZmapAt + 84;

// The script's 3 x 2 Z-map.
Gbuff_t* MakeZmap() {
  // Zeroed memory from the C heap, because the Z-map ends up owned by a session and is released by
  // the library's own free functions, not by delete.
  Gbuff_t* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  GbuffInit(gb);
  gb->stamp = 7;
  gb->source = 1;
  gb->layers = 3;
  gb->x0 = 0;
  gb->x1 = 2;
  gb->y0 = 0;
  gb->y1 = 1;
  gb->zMin = -0.25;
  gb->zMax = 4.0;
  // With a cell size of 1, x from 0 to 2 gives 3 columns and y from 0 to 1 gives 2 rows, hence the
  // 6 cells. The damaged-record test breaks exactly this agreement.
  gb->step = gb->dx = gb->dy = 1.0;
  gb->nx = 3;
  gb->ny = 2;
  gb->capacity = 6;
  gb->tolerance = 0.01;
  gb->baseHeight = 0.0;
  gb->floorValue = -1.0;
  gb->heights = static_cast<float*>(std::malloc(sizeof(kHeights)));
  std::memcpy(gb->heights, kHeights, sizeof(kHeights));
  // The call receives nothing but the Z-map, so the counts and capacity have to be filled in
  // before it. The copy that follows needs room for six flags.
  EXPECT_EQ(GbuffAllocFlags(gb), ERR_OK);
  std::memcpy(gb->cellFlags, kFlags, sizeof(kFlags));
  return gb;
}

// Builds a Z-map session that owns a fresh MakeZmap. Fields not set here, such as builtAxisMode
// and the environment block, stay zero from calloc.
CutSim_t* MakeSession(int32_t axisMode = 1) {
  CutSim_t* s = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
  s->kind = CUTSIM_ZMAP;
  s->axisMode = axisMode;
  s->stamp = 9;
  s->zmap = MakeZmap();
  return s;
}

// The stock the script describes: an offset stock (no geometry) named
// "Block", with the script's Z-map in a session when asked.
Stock_t* MakeStock(int32_t type, bool withZmap) {
  Stock_t* stock = static_cast<Stock_t*>(std::calloc(1, sizeof(Stock_t)));
  stock->type = type;
  stock->metric = 1;
  stock->box = kBox;
  stock->offset = kOffset;
  stock->stamp = kStamp;
  stock->valid = 1;
  // sizeof covers the terminating zero too: 6 units of 2 bytes, 12 bytes in all.
  std::memcpy(stock->name, u"Block", sizeof(u"Block"));
  if (withZmap) stock->session = MakeSession();
  return stock;
}

struct StockDeleter {
  // StockFree wants the address of a pointer. It gets the address of this by-value parameter, so
  // the unique_ptr's own pointer is not touched.
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using StockPtr = std::unique_ptr<Stock_t, StockDeleter>;

// Runs a writer against an in-memory stream and returns what it stored. The stream is installed
// only until this function returns, and it is declared before the installer so that it outlives
// it. The bytes come back even when the result code is not the expected one.
std::string Written(const std::function<ErrorKind(FILE*)>& write, ErrorKind expected = ERR_OK) {
  MemoryArchive archive;
  MemoryArchiveInstall install(&archive);
  EXPECT_EQ(write(StandInFile()), expected);
  return archive.bytes();
}

using StockReader = std::function<ErrorKind(FILE*, Stock_t**)>;

// Reads the bytes through an installed archive stream; the bytes the reader
// took in *consumed.
ErrorKind ReadStock(const StockReader& read, const std::string& bytes, StockPtr* out, size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall install(&archive);
  // Starts as null, so a reader that fails without setting its output shows up as a null stock.
  Stock_t* stock = nullptr;
  const ErrorKind rc = read(StandInFile(), &stock);
  // Takes over whatever the reader handed out, whatever the result code, since some failures do
  // hand out a stock. The stock held from an earlier call is freed here, which lets tests reuse
  // one StockPtr.
  out->reset(stock);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

// This and the three functions below bind a version to one reader entry point, giving all of them
// the signature ReadStock expects. The V1 to V3 readers take no version and are passed directly.
StockReader Body(double v) {
  return [v](FILE* f, Stock_t** out) { return StockArchiveReadBody(v, f, out); };
}
StockReader Current(double v) {
  return [v](FILE* f, Stock_t** out) { return StockArchiveRead(v, f, out); };
}
StockReader WithResolution(double v) {
  return [v](FILE* f, Stock_t** out) { return StockArchiveReadWithResolution(v, f, out); };
}
StockReader Narrow(double v) {
  return [v](FILE* f, Stock_t** out) { return StockArchiveReadBodyNarrow(v, f, out); };
}

// The ASSERT here leaves only this helper, not the calling test. A caller that goes on to
// dereference the stock depends on having checked the result code first.
void ExpectScriptStock(const Stock_t* s, int32_t type = kStockTypeOffset) {
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, type);
  EXPECT_EQ(s->metric, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s->box.min[i], kBox.min[i]);
    EXPECT_EQ(s->box.max[i], kBox.max[i]);
  }
  EXPECT_EQ(s->margins.x, 0.0);
  EXPECT_EQ(s->offset, kOffset);
  EXPECT_EQ(s->stamp, kStamp);
  EXPECT_EQ(s->valid, 1);
  EXPECT_EQ(std::u16string(s->name), u"Block");
  // MakeStock leaves this field null, so a non-null value here has to come from the reader.
  EXPECT_NE(s->tempFile, nullptr);
}

void ExpectScriptZmap(const Gbuff_t* gb) {
  ASSERT_NE(gb, nullptr);
  EXPECT_EQ(gb->stamp, 7);
  EXPECT_EQ(gb->source, 1);
  EXPECT_EQ(gb->layers, 3u);
  EXPECT_EQ(gb->x1, 2.0);
  EXPECT_EQ(gb->y1, 1.0);
  EXPECT_EQ(gb->zMin, -0.25);
  EXPECT_EQ(gb->zMax, 4.0);
  EXPECT_EQ(gb->step, 1.0);
  // Fatal on purpose: the loop below indexes six cells, which is only valid once both counts are
  // confirmed. Capacity is merely a lower bound, so a reader may allocate more than it needs.
  ASSERT_EQ(gb->nx, 3);
  ASSERT_EQ(gb->ny, 2);
  EXPECT_GE(gb->capacity, 6);
  EXPECT_EQ(gb->tolerance, 0.01);
  EXPECT_EQ(gb->floorValue, -1.0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(gb->heights[i], kHeights[i]) << i;
    EXPECT_EQ(gb->cellFlags[i], kFlags[i]) << i;
  }
}

// ---- Golden records --------------------------------------------------------------

struct GoldenCase {
  const char* file;
  double version;
  int32_t type;
  bool session;        // the record holds a session record
  int32_t fixed;       // expected fixedResolution
  double resolution;   // expected resolution
};

// Only the v 12 file carries the resolution pair, 1 and 2.5. For the other versions 0 and 10.0 are
// the defaults the reader fills in.
const GoldenCase kGolden[] = {
    {"stock_v2.5.bin", 2.5, kStockTypeOffset, false, 0, 10.0},
    {"stock_v3.bin", 3.0, kStockTypeOffset, false, 0, 10.0},
    {"stock_v4_session.bin", 4.0, kStockTypeOffset, true, 0, 10.0},
    {"stock_v7_session.bin", 7.0, kStockTypeOffset, true, 0, 10.0},
    {"stock_v4.bin", 4.0, kStockTypeOffset, false, 0, 10.0},
    {"stock_v7.bin", 7.0, kStockTypeOffset, false, 0, 10.0},
    {"stock_turning_v7.bin", 7.0, 10, false, 0, 10.0},
    {"stock_turning_v8.bin", 8.0, 10, false, 0, 10.0},
    {"stock_v9.bin", 9.0, kStockTypeOffset, false, 0, 10.0},
    {"stock_v12.bin", 12.0, kStockTypeOffset, false, 1, 2.5},
};

TEST(StockArchiveGolden, EveryVersionReadsFieldForFieldAndToItsEnd) {
  for (const GoldenCase& c : kGolden) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadData(c.file);
    StockPtr stock;
    size_t consumed = 0;
    ASSERT_EQ(ReadStock(Current(c.version), bytes, &stock, &consumed), ERR_OK);
    // Field checks alone would miss a reader that stops early or runs on. In an archive the next
    // record starts right here, so the position has to match exactly.
    EXPECT_EQ(consumed, bytes.size());
    ExpectScriptStock(stock.get(), c.type);
    EXPECT_EQ(stock->geometry, nullptr);
    EXPECT_EQ(stock->profile, nullptr);
    EXPECT_EQ(stock->fixedResolution, c.fixed);
    EXPECT_EQ(stock->resolution, c.resolution);
    if (c.session) {
      ASSERT_NE(stock->session, nullptr);
      EXPECT_EQ(stock->session->kind, CUTSIM_ZMAP);
      EXPECT_EQ(stock->session->axisMode, 1);
      EXPECT_EQ(stock->session->stamp, 9);
      ExpectScriptZmap(stock->session->zmap);
    } else {
      // A Z-map record of v 2.5 and 3 is consumed and discarded.
      EXPECT_EQ(stock->session, nullptr);
    }
  }
}

// The two session files are absent from the table because the writer never produces them: given a
// Z-map session at 4 or 7 it must match the files without one.
TEST(StockArchiveGolden, WriterMakesTheScriptBytes) {
  struct WriteCase {
    const char* file;
    double version;
    int32_t type;
    bool zmap;
  };
  // At 4 and 7 the writer stores flag 0 even with a Z-map session.
  const WriteCase cases[] = {
      {"stock_v2.5.bin", 2.5, kStockTypeOffset, true}, {"stock_v3.bin", 3.0, kStockTypeOffset, true},
      {"stock_v4.bin", 4.0, kStockTypeOffset, true},   {"stock_v7.bin", 7.0, kStockTypeOffset, true},
      {"stock_turning_v7.bin", 7.0, 10, false},        {"stock_turning_v8.bin", 8.0, 10, false},
      {"stock_v9.bin", 9.0, kStockTypeOffset, false},  {"stock_v12.bin", 12.0, kStockTypeOffset, false},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.file);
    StockPtr stock(MakeStock(c.type, c.zmap));
    // Set for all versions, although only the v 12 file contains them. In the other cases the
    // comparison proves that the writer leaves the pair out.
    stock->fixedResolution = 1;
    stock->resolution = 2.5;
    const std::string bytes = Written([&](FILE* f) { return StockArchiveWrite(c.version, f, stock.get()); });
    EXPECT_EQ(bytes, ReadData(c.file));
  }
}

TEST(StockArchiveGolden, FiveCharacterNameIsStoredAsSixUnits) {
  const std::string bytes = ReadData("stock_v9.bin");
  // The count includes the terminating zero. Name length at 96, plus 4 bytes of count and 12 of
  // text, puts the Z-map flag at 112 and the item after it at 116, which is kZmapAt.
  EXPECT_EQ(GetBytesI32(bytes, kNameLengthAt), 6);
  // The explicit length 12 is needed because the literal is full of zero bytes; without it the
  // string would end after the B.
  EXPECT_EQ(bytes.substr(kNameLengthAt + 4, 12), std::string("B\0l\0o\0c\0k\0\0\0", 12));
}

// No memory stream is installed in this test, so the same functions run on a real FILE. The
// position must be rewound between writing and reading, and again before the stock is read back.
TEST(StockArchiveGolden, PlainFileGivesTheSameBytesAsTheArchiveStream) {
  StockPtr stock(MakeStock(kStockTypeOffset, true));
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(StockArchiveWrite(3.0, f, stock.get()), ERR_OK);
  std::rewind(f);
  std::string plain;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) plain.push_back(static_cast<char>(c));
  EXPECT_EQ(plain, ReadData("stock_v3.bin"));
  std::rewind(f);
  Stock_t* back = nullptr;
  EXPECT_EQ(StockArchiveRead(3.0, f, &back), ERR_OK);
  StockPtr owned(back);
  ExpectScriptStock(back);
  std::fclose(f);
}

// ---- Version rules ----------------------------------------------------------------

TEST(StockArchiveVersions, ResolutionFieldsByReader) {
  const std::string v9 = ReadData("stock_v9.bin");
  StockPtr stock;
  ASSERT_EQ(ReadStock(Current(9.0), v9, &stock), ERR_OK);
  EXPECT_EQ(stock->fixedResolution, 0);
  EXPECT_EQ(stock->resolution, 10.0);

  // A v 9 record written with the resolution fields needs the reader that
  // takes them at every version.
  StockPtr source(MakeStock(kStockTypeOffset, false));
  source->fixedResolution = 1;
  source->resolution = 2.5;
  std::string withFields = v9;
  PutBytesI32(&withFields, 1);
  PutBytesF64(&withFields, 2.5);
  size_t consumed = 0;
  // The pair is an int32 and a double, 12 bytes. The reader bound by Current leaves it alone at v
  // 9, while this one expects it at any accepted version.
  ASSERT_EQ(ReadStock(WithResolution(9.0), withFields, &stock, &consumed), ERR_OK);
  EXPECT_EQ(consumed, withFields.size());
  EXPECT_EQ(stock->fixedResolution, 1);
  EXPECT_EQ(stock->resolution, 2.5);

  // The fields cut short: -18 with the stock handed out.
  ASSERT_EQ(ReadStock(WithResolution(9.0), v9 + std::string(6, '\0'), &stock), ERR_READ);
  // The six extra bytes held the whole int32 but only two of the double's eight. The body before
  // them was complete, so the stock is still handed out and the caller must free it despite the
  // error.
  ASSERT_NE(stock, nullptr);
  ExpectScriptStock(stock.get());
  const std::string v12 = ReadData("stock_v12.bin");
  ASSERT_EQ(ReadStock(Current(12.0), v12.substr(0, v12.size() - 1), &stock), ERR_READ);
  EXPECT_NE(stock, nullptr);
}

TEST(StockArchiveVersions, RefusedVersionsReadNothing) {
  const std::string v12 = ReadData("stock_v12.bin");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 10.5 lies between two accepted versions, so a plain range check would let it through. NaN
  // compares false with everything and would slip past a test written as "v > 12".
  for (double v : {13.0, 10.5, 14.0, nan, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(v);
    for (const StockReader& read : {Current(v), Body(v), Narrow(v), WithResolution(v)}) {
      StockPtr stock;
      // Starts at 1 so that the zero expected below is known to be the stream's position and not
      // the initial value.
      size_t consumed = 1;
      EXPECT_EQ(ReadStock(read, v12, &stock, &consumed), ERR_READ);
      EXPECT_EQ(stock, nullptr);
      EXPECT_EQ(consumed, 0u);
    }
  }
  StockPtr stock(MakeStock(kStockTypeOffset, false));
  Written([&](FILE* f) { return StockArchiveWrite(nan, f, stock.get()); }, ERR_BAD_ARG);
}

TEST(StockArchiveVersions, ZmapItemByVersion) {
  // The writer's Z-map item for each version: the double record up to 2.5,
  // the float record up to 3, the flag 0 at 4 and from 5 on; the reader
  // takes back what the writer wrote at each of them.
  const double versions[] = {0.0, 2.49, 2.5, 3.0, 3.01, 4.0, 4.5, 5.0, 7.9, 8.0, 9.0, 10.0, 11.0, 12.0};
  for (double v : versions) {
    SCOPED_TRACE(v);
    StockPtr stock(MakeStock(kStockTypeOffset, true));
    const std::string bytes = Written([&](FILE* f) { return StockArchiveWrite(v, f, stock.get()); });
    ASSERT_GE(bytes.size(), kZmapAt);
    const int32_t flag = GetBytesI32(bytes, kZmapAt - 4);
    // The flag alone does not say whether a record follows: at 3.01 and 4.5 it is 1, yet no Z-map
    // bytes are written. The reader has to decide by version as well, or it would take the
    // geometry group for a Z-map.
    EXPECT_EQ(flag, (v == 4.0 || v >= 5.0) ? 0 : 1);
    size_t zmapBytes = 0;
    // 116 bytes of header, then six heights and six 4-byte flags: 188 bytes with double heights,
    // 164 with the float heights of the next branch.
    if (v <= 2.5) zmapBytes = 116 + 6 * 8 + 6 * 4;
    else if (v <= 3.0) zmapBytes = 116 + 6 * 4 + 6 * 4;
    const size_t resolution = (v == 10.0 || v == 11.0 || v == 12.0) ? 12 : 0;
    // The 4 is the mesh count of the empty geometry group. The totals are 308 bytes at 2.5, 284 at
    // 3.0, 120 at 4.0 and 132 at 12.0.
    EXPECT_EQ(bytes.size(), kZmapAt + zmapBytes + 4 + resolution);
    StockPtr back;
    size_t consumed = 0;
    ASSERT_EQ(ReadStock(Current(v), bytes, &back, &consumed), ERR_OK);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(back->session, nullptr);
  }
}

TEST(StockArchiveVersions, TurningProfileItemsFromVersionEight) {
  Trace_t* t = nullptr;
  ASSERT_EQ(TraceCreate(&t), ERR_OK);
  // Three corners of a bar of radius 40 and length 8 would be a natural reading, but the test only
  // needs some open profile; what matters is that its segment count survives the round trip.
  for (const auto& p : {std::array<double, 2>{40, 0}, {40, 8}, {0, 8}}) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    ASSERT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  TraceListNode_t* curves = nullptr;
  ASSERT_EQ(TraceListAppend(t, &curves), ERR_OK);
  Stock_t* made = nullptr;
  ASSERT_EQ(StockCreate(1, 10, nullptr, nullptr, nullptr, nullptr, curves, nullptr, u"bar", &made), ERR_OK);
  // The stock's profile is still used after this, so the test also depends on the stock not
  // borrowing from the list.
  TraceFreeList(&curves);
  StockPtr stock(made);
  const int32_t vertices = TraceSegmentCount(stock->profile);
  const std::string v7 = Written([&](FILE* f) { return StockArchiveWrite(7.0, f, stock.get()); });
  const std::string v8 = Written([&](FILE* f) { return StockArchiveWrite(8.0, f, stock.get()); });
  // v 7 ends with the geometry group; v 8 adds the flag and the trace.
  EXPECT_GT(v8.size(), v7.size() + 4);
  // The new items are purely appended: everything v 7 stores sits unchanged at the front of v 8,
  // and the profile flag comes straight after it.
  EXPECT_EQ(v8.substr(0, v7.size()), v7);
  EXPECT_EQ(GetBytesI32(v8, v7.size()), 1);
  for (double v : {7.0, 8.0}) {
    SCOPED_TRACE(v);
    StockPtr back;
    size_t consumed = 0;
    ASSERT_EQ(ReadStock(Current(v), v == 7.0 ? v7 : v8, &back, &consumed), ERR_OK);
    EXPECT_EQ(consumed, (v == 7.0 ? v7 : v8).size());
    EXPECT_EQ(GeomMeshCount(back->geometry), GeomMeshCount(stock->geometry));
    // A v 7 record has no place for the profile, so it is lost on the way, while the meshes made
    // from it are kept.
    if (v == 7.0) {
      EXPECT_EQ(back->profile, nullptr);
    } else {
      ASSERT_NE(back->profile, nullptr);
      EXPECT_EQ(TraceSegmentCount(back->profile), vertices);
    }
  }
}

// ---- Old layouts ----------------------------------------------------------------

TEST(StockArchiveOldLayouts, ScriptRecordsReadWhole) {
  struct OldCase {
    const char* file;
    StockReader read;
    bool geometry;
    // The three unversioned readers leave the resolution at 0, whereas the narrow reader fills in
    // the same 10.0 default as the current one.
    double resolution;
  };
  const OldCase cases[] = {
      {"stock_old_v1.bin", StockArchiveReadV1, true, 0.0},
      {"stock_old_v2.bin", StockArchiveReadV2, true, 0.0},
      {"stock_old_v3.bin", StockArchiveReadV3, true, 0.0},
      {"stock_narrow_v3.bin", Narrow(3.0), false, 10.0},
  };
  for (const OldCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadData(c.file);
    StockPtr stock;
    size_t consumed = 0;
    ASSERT_EQ(ReadStock(c.read, bytes, &stock, &consumed), ERR_OK);
    EXPECT_EQ(consumed, bytes.size());
    ExpectScriptStock(stock.get());
    EXPECT_EQ(stock->session, nullptr);
    EXPECT_EQ(stock->resolution, c.resolution);
    if (c.geometry) {
      ASSERT_NE(stock->geometry, nullptr);
      EXPECT_EQ(GeomMeshCount(stock->geometry), 1);
    } else {
      EXPECT_EQ(stock->geometry, nullptr);
    }
  }
}

TEST(StockArchiveOldLayouts, NarrowNameLengths) {
  const std::string bytes = ReadData("stock_narrow_v3.bin");
  // In the narrow layout a character takes one byte and "Block" is stored in five, so the rest of
  // the record begins 9 bytes after the length. Fixed fields before the name sit where they do in
  // the wide layout.
  const std::string tail = bytes.substr(kNameLengthAt + 4 + 5);
  const std::string head = bytes.substr(0, kNameLengthAt);
  // Splices a new length and text between head and tail. The two are independent, so a length can
  // be stored that does not match the text.
  auto withName = [&](int32_t n, const std::string& text) {
    std::string b = head;
    PutBytesI32(&b, n);
    return b + text + tail;
  };
  StockPtr stock;
  // 1023 characters and a zero fit the name; 2048 characters do not.
  std::string fits(1023, 'x');
  fits.push_back('\0');
  ASSERT_EQ(ReadStock(Narrow(3.0), withName(1024, fits), &stock), ERR_OK);
  EXPECT_EQ(std::u16string(stock->name).size(), 1023u);
  EXPECT_EQ(ReadStock(Narrow(3.0), withName(2048, std::string(2048, 'x')), &stock), ERR_READ);
  EXPECT_EQ(stock, nullptr);
  // Lengths that must be refused whatever bytes follow: zero, negative, one above 2048, and the
  // largest int32.
  for (int32_t n : {0, -1, 2049, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ReadStock(Narrow(3.0), withName(n, "Block"), &stock), ERR_READ);
    EXPECT_EQ(stock, nullptr);
  }
}

// ---- Damaged records --------------------------------------------------------------

TEST(StockArchiveDamage, EveryTruncationFailsAndHandsNothingOut) {
  struct Case {
    const char* file;
    StockReader read;
    // SIZE_MAX means never, since no tested length reaches it. For v 12 the record is 132 bytes,
    // so prefixes of 120 to 131 bytes contain a full body and hand the stock out with the error.
    size_t handedOutFrom;  // from this length on a failure hands the stock out
  };
  const std::string v12 = ReadData("stock_v12.bin");
  const Case cases[] = {
      {"stock_v2.5.bin", Current(2.5), SIZE_MAX},
      {"stock_v3.bin", Current(3.0), SIZE_MAX},
      {"stock_v7_session.bin", Current(7.0), SIZE_MAX},
      {"stock_turning_v8.bin", Current(8.0), SIZE_MAX},
      {"stock_v12.bin", Current(12.0), v12.size() - 12},
      {"stock_old_v1.bin", StockArchiveReadV1, SIZE_MAX},
      {"stock_old_v2.bin", StockArchiveReadV2, SIZE_MAX},
      {"stock_old_v3.bin", StockArchiveReadV3, SIZE_MAX},
      {"stock_narrow_v3.bin", Narrow(3.0), SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ReadData(c.file);
    // Covers each proper prefix, the empty one included, so a cut in the middle of a field and a
    // cut between two fields are both tried.
    for (size_t k = 0; k < bytes.size(); ++k) {
      StockPtr stock;
      size_t consumed = 0;
      ASSERT_EQ(ReadStock(c.read, bytes.substr(0, k), &stock, &consumed), ERR_READ) << k;
      EXPECT_EQ(stock != nullptr, k >= c.handedOutFrom) << k;
      EXPECT_LE(consumed, k);
    }
  }
}

std::string Patched(std::string bytes, size_t at, int32_t value) {
  // Stores the value low byte first, as the records do. The cast to unsigned makes the shifts well
  // defined for negative values: -1 becomes four 0xFF bytes.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFFu);
  return bytes;
}

std::string PatchedF64(std::string bytes, size_t at, double value) {
  std::memcpy(&bytes[at], &value, 8);
  return bytes;
}

TEST(StockArchiveDamage, StoredCountsAreCheckedBeforeAllocating) {
  const std::string v3 = ReadData("stock_v3.bin");
  const int32_t big = std::numeric_limits<int32_t>::max();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::string> damaged;
  for (int32_t n : {0, -1, 1025, big}) damaged.push_back(Patched(v3, kNameLengthAt, n));
  // 65536 x 65536 is 2^32, which wraps to 0 in 32-bit arithmetic and would look like an empty map.
  // 4 x 2 is a harmless size, but x from 0 to 2 at cell size 1 gives 3 columns, not 4.
  const int32_t counts[][2] = {{0, 2}, {3, 0}, {-1, 2}, {65536, 65536}, {1, big}, {big, 1}, {4, 2}};
  for (const auto& nxy : counts) damaged.push_back(Patched(Patched(v3, kZmapNxAt, nxy[0]), kZmapNxAt + 4, nxy[1]));
  // Ranges: NaN, infinite, reversed; a cell size that does not fit them.
  damaged.push_back(PatchedF64(v3, kZmapX0At, nan));
  damaged.push_back(PatchedF64(v3, kZmapX0At + 8, std::numeric_limits<double>::infinity()));
  damaged.push_back(PatchedF64(v3, kZmapX0At, 5.0));
  // The cell size lies 48 bytes after x0, behind the six range values. Zero would divide by zero,
  // 1e-300 gives a column count beyond any integer, and 0.1 would need 21 columns where 3 are
  // stored.
  damaged.push_back(PatchedF64(v3, kZmapX0At + 48, 0.0));
  damaged.push_back(PatchedF64(v3, kZmapX0At + 48, 1e-300));
  damaged.push_back(PatchedF64(v3, kZmapX0At + 48, 0.1));
  for (size_t i = 0; i < damaged.size(); ++i) {
    StockPtr stock;
    size_t consumed = 0;
    EXPECT_EQ(ReadStock(Current(3.0), damaged[i], &stock, &consumed), ERR_READ) << i;
    EXPECT_EQ(stock, nullptr) << i;
  }
  // Geometry groups that claim more meshes than the record holds.
  const std::string v9 = ReadData("stock_v9.bin");
  for (int32_t count : {1, 1000, big}) {
    StockPtr stock;
    // The v 9 file has no Z-map, so its mesh count is at kZmapAt and the file ends right after it;
    // a claim of one mesh is already too many. Which error comes back is left open.
    EXPECT_NE(ReadStock(Current(9.0), Patched(v9, kZmapAt, count), &stock), ERR_OK) << count;
    EXPECT_EQ(stock, nullptr) << count;
  }
  // A NaN height is data: it is kept, not refused.
  std::string nanHeight = v3;
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  // The heights start after the 116-byte header, so this replaces the first one.
  std::memcpy(&nanHeight[kZmapAt + 116], &fnan, 4);
  Gbuff_t* gb = nullptr;
  {
    // Reads the Z-map record by itself, because the stock reader discards it at v 3 and the height
    // could not be inspected.
    MemoryArchive archive(nanHeight.substr(kZmapAt));
    MemoryArchiveInstall install(&archive);
    ASSERT_EQ(StockArchiveReadGbuffFloat(StandInFile(), &gb), ERR_OK);
  }
  EXPECT_TRUE(std::isnan(gb->heights[0]));
  GbuffFree(&gb);
}

// ---- Session record ---------------------------------------------------------------

struct SessionDeleter {
  void operator()(CutSim_t* s) const { CutSimFree(&s); }
};
using SessionPtr = std::unique_ptr<CutSim_t, SessionDeleter>;

// The session counterpart of ReadStock: the output is replaced on failure too, so a test can check
// that nothing was handed out.
ErrorKind ReadSession(const std::string& bytes, SessionPtr* out, size_t* consumed = nullptr) {
  MemoryArchive archive(bytes);
  MemoryArchiveInstall install(&archive);
  CutSim_t* s = nullptr;
  const ErrorKind rc = CutSimRead(StandInFile(), &s);
  out->reset(s);
  if (consumed != nullptr) *consumed = archive.position();
  return rc;
}

TEST(CutSimRecord, ZmapSessionRoundTripsAndMatchesTheScript) {
  // The axis mode takes only 16 bits in the record, so -2 checks that the sign is restored on
  // reading.
  for (int32_t axisMode : {1, -2, 2}) {
    SCOPED_TRACE(axisMode);
    SessionPtr session(MakeSession(axisMode));
    session->builtAxisMode = 0;
    const std::string bytes = Written([&](FILE* f) { return CutSimWrite(session.get(), f); });
    if (axisMode == 1) {
      // The script's v 7 file holds this record between the Z-map flag and
      // the (empty) geometry group.
      const std::string golden = ReadData("stock_v7_session.bin");
      // Cuts off the stock fields in front and the last 4 bytes, the empty geometry group's count.
      EXPECT_EQ(bytes, golden.substr(kZmapAt, golden.size() - kZmapAt - 4));
    }
    SessionPtr back;
    size_t consumed = 0;
    ASSERT_EQ(ReadSession(bytes, &back, &consumed), ERR_OK);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(back->kind, CUTSIM_ZMAP);
    EXPECT_EQ(back->axisMode, axisMode);
    EXPECT_EQ(back->stamp, 9);
    ExpectScriptZmap(back->zmap);
    for (size_t k = 0; k < bytes.size(); ++k) {
      EXPECT_EQ(ReadSession(bytes.substr(0, k), &back), ERR_READ) << k;
      EXPECT_EQ(back, nullptr);
    }
  }
}

// Lays out a 12-byte head, then the block: 8 bytes of magic, an int32 and a 64-bit length, 20
// bytes before the payload. The length is a parameter so that tests can store a wrong one.
std::string EnvironmentRecord(const std::string& payload, int64_t storedLength) {
  std::string b;
  PutBytesU16(&b, CUTSIM_MACHINEWORKS);
  PutBytesU16(&b, -1);
  PutBytesI32(&b, 2);
  PutBytesI32(&b, 31);
  b += std::string(kCutSimEnvMagic, 8);
  PutBytesI32(&b, 1);
  char len[8];
  std::memcpy(len, &storedLength, 8);
  b.append(len, 8);
  return b + payload;
}

TEST(CutSimRecord, EnvironmentBlockIsKeptWholeAndTheNextRecordReads) {
  const std::string payload = "kernel state\x01\x02";
  // The stored length counts the block's own 20 header bytes as well as the payload: 20 + 14 = 34.
  const std::string record = EnvironmentRecord(payload, static_cast<int64_t>(20 + payload.size()));
  const std::string next = "NEXT";
  SessionPtr back;
  size_t consumed = 0;
  // The trailing bytes stand for a following record. A reader that took everything up to the end
  // of the stream would fail the position check.
  ASSERT_EQ(ReadSession(record + next, &back, &consumed), ERR_OK);
  EXPECT_EQ(consumed, record.size());
  EXPECT_EQ(back->kind, CUTSIM_MACHINEWORKS);
  EXPECT_EQ(back->axisMode, -1);
  EXPECT_EQ(back->builtAxisMode, 2);
  ASSERT_EQ(back->envByteCount, 20 + payload.size());
  // The kept block starts at byte 12, so it includes magic and length. That is why the writer can
  // store it back without rebuilding a header.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->envBytes), back->envByteCount), record.substr(12));
  // Written again, the block is stored as it was read.
  EXPECT_EQ(Written([&](FILE* f) { return CutSimWrite(back.get(), f); }), record);

  // A length past the file, below the header, a wrong magic: -18.
  const int64_t lengths[] = {21 + static_cast<int64_t>(payload.size()), int64_t{1} << 40, 19, -1};
  for (int64_t length : lengths) {
    EXPECT_EQ(ReadSession(EnvironmentRecord(payload, length), &back), ERR_READ) << length;
    EXPECT_EQ(back, nullptr);
  }
  std::string badMagic = record;
  // Byte 12 is the first of the magic, right after the head.
  badMagic[12] = 'X';
  EXPECT_EQ(ReadSession(badMagic, &back), ERR_READ);
}

TEST(CutSimRecord, ModuleWorksRecordIsTheHeadAlone) {
  std::string b;
  PutBytesU16(&b, CUTSIM_MODULEWORKS);
  PutBytesU16(&b, 0);
  PutBytesI32(&b, 0);
  PutBytesI32(&b, 5);
  SessionPtr back;
  size_t consumed = 0;
  // For this kind nothing follows the 12-byte head, so the four extra bytes must be left unread.
  ASSERT_EQ(ReadSession(b + "rest", &back, &consumed), ERR_OK);
  EXPECT_EQ(consumed, b.size());
  EXPECT_EQ(back->kind, CUTSIM_MODULEWORKS);
  EXPECT_EQ(back->stamp, 5);
}

}  // namespace
