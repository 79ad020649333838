// The stock grid file: a round trip restores heights, flags, stamp and the
// display triangulation; every malformed file (cut short at any byte, one
// byte long, from another grid, a foreign flag, empty, a folder, a path far
// too long), every file with one byte changed anywhere and every file of
// heights no cut leaves (not finite, above the stock's top) is refused with
// the live grid untouched; a file written before the checksum reads as
// before; a write that cannot be completed leaves its target as it was and
// no file beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/mopid.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "simulation/StockGrid.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/scratch_dir.h"

namespace {

using cutsimjob::BoxStock;
using cutsimjob::Flags;
using cutsimjob::Heights;

// A 100 x 80 node grid: 99 and 79 cells of 0.5.
constexpr double kSgCell = 0.5;
const Box_t kSgBox100x80{{0, 0, 0}, {99 * kSgCell, 79 * kSgCell, 10}};
const Box_t kSgBox100x81{{0, 0, 0}, {99 * kSgCell, 80 * kSgCell, 10}};

std::u16string SgPath(const std::string& p) { return UStrFromSystemPath(p.c_str()); }

std::vector<char> SgBytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void SgWriteBytes(const std::string& p, const std::vector<char>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
}

// The trailer after the payload: its mark and the checksum.
constexpr size_t kSgTrailer = 12;

// Every height (below the stock's top, as cuts leave them) and flag word
// made distinct, and a stamp.
void SgScribble(Gbuff_t* z, int seed) {
  const int64_t n = int64_t{z->nx} * z->ny;
  for (int64_t i = 0; i < n; ++i) {
    z->heights[i] = static_cast<float>(z->zMax - 0.1 * seed - 1e-4 * static_cast<double>(i % 9973));
    z->cellFlags[i] = static_cast<int32_t>((i * 7 + seed) & 0x1fff);
  }
  z->stamp = MopNextId();
}

struct SgSnapshot {
  std::vector<float> heights;
  std::vector<int32_t> flags;
  int32_t stamp;
  explicit SgSnapshot(const Gbuff_t* z) : heights(Heights(z)), flags(Flags(z)), stamp(z->stamp) {}
  bool operator==(const SgSnapshot& o) const {
    return heights == o.heights && flags == o.flags && stamp == o.stamp;
  }
};

TEST(StockGridFile, RoundTripRestoresHeightsFlagsAndStamp) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kSgBox100x80, kSgCell);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  ASSERT_EQ(z->nx, 100);
  ASSERT_EQ(z->ny, 80);
  SgScribble(z, 3);
  const SgSnapshot written(z);
  const std::string file = dir.file("a.grid");
  ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), StockGridFileBytes(8000, false));
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), 4 + 8000 * 8 + 4 + kSgTrailer);
  SgScribble(z, 7);
  ASSERT_FALSE(SgSnapshot(z) == written);
  ASSERT_EQ(StockGridReadFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  EXPECT_TRUE(SgSnapshot(z) == written);
  // Written again over itself: the same bytes, nothing left beside it.
  const std::vector<char> first = SgBytes(file);
  ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  EXPECT_EQ(SgBytes(file), first);
  EXPECT_EQ(dir.names().size(), 1u);
  // Cell (ix, iy) is at index ix * ny + iy, the stamp first.
  int32_t stamp = 0;
  float h = 0;
  std::memcpy(&stamp, first.data(), 4);
  std::memcpy(&h, first.data() + 4 + 4 * (37 * 80 + 11), 4);
  EXPECT_EQ(stamp, written.stamp);
  EXPECT_EQ(h, written.heights[37 * 80 + 11]);
}

TEST(StockGridFile, TriangulationTravelsWhenBothHaveOne) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kSgBox100x80, kSgCell);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  ASSERT_EQ(GbuffTriAllocTexture(z), ERR_OK);
  auto* t = static_cast<GbuffTriTexture_t*>(z->triangulation);
  const int64_t floats = 12 * int64_t{z->nx} * z->ny;
  for (int64_t i = 0; i < floats; ++i) {
    t->topCoords[i] = static_cast<float>(i % 1000) / 1000;
    t->floorCoords[i] = static_cast<float>(i % 777) / 777;
  }
  t->zMin = -1.5;
  t->zMax = 9.25;
  t->stamp = 4242;
  SgScribble(z, 1);
  const SgSnapshot written(z);
  const std::vector<float> top(t->topCoords, t->topCoords + floats);
  const std::string file = dir.file("tri.grid");
  ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(file)), StockGridFileBytes(8000, true));

  // Into the same Z-map with its triangulation changed: all of it back.
  SgScribble(z, 2);
  t->topCoords[5] = 77;
  t->zMax = 0;
  t->stamp = 1;
  ASSERT_EQ(StockGridReadFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  EXPECT_TRUE(SgSnapshot(z) == written);
  EXPECT_EQ(std::vector<float>(t->topCoords, t->topCoords + floats), top);
  EXPECT_EQ(t->zMax, 9.25);
  EXPECT_EQ(t->zMin, -1.5);
  EXPECT_EQ(t->stamp, 4242);

  // Into a Z-map without triangulation: the cells come back, the rest of
  // the file is passed over after the flag.
  GbuffTriFree(z);
  SgScribble(z, 5);
  ASSERT_EQ(StockGridReadFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  EXPECT_TRUE(SgSnapshot(z) == written);
  EXPECT_EQ(z->triangulation, nullptr);
}

// A malformed file read into the live grid: the code, and nothing changed.
void SgExpectRefused(Stock_t* stock, const std::string& file, ErrorKind want, const std::string& what) {
  const SgSnapshot before(stock->session->zmap);
  EXPECT_EQ(StockGridReadFile(stock, SgPath(file).c_str()), want) << what;
  EXPECT_TRUE(SgSnapshot(stock->session->zmap) == before) << what;
}

TEST(StockGridFile, MalformedFilesChangeNothing) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kSgBox100x80, kSgCell);
  auto taller = BoxStock(kSgBox100x81, kSgCell);
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(taller, nullptr);
  ASSERT_EQ(taller->session->zmap->ny, 81);
  SgScribble(stock->session->zmap, 4);
  SgScribble(taller->session->zmap, 6);
  const std::string good = dir.file("good.grid"), bad = dir.file("bad.grid");
  ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(good).c_str()), ERR_OK);
  const std::vector<char> bytes = SgBytes(good);
  SgScribble(stock->session->zmap, 9);

  // Cut short at a spread of lengths through every part, and one byte long.
  for (size_t keep : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{4 + 4 * 8000 - 1},
                      size_t{4 + 4 * 8000}, size_t{4 + 8 * 8000}, bytes.size() - 1}) {
    SgWriteBytes(bad, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    SgExpectRefused(stock.get(), bad, ERR_READ, "kept " + std::to_string(keep));
  }
  std::vector<char> longer = bytes;
  longer.push_back('\0');
  SgWriteBytes(bad, longer);
  SgExpectRefused(stock.get(), bad, ERR_READ, "one byte longer");

  // A triangulation flag of 7, and a flag of 1 with no triangulation after
  // it, in files with and without the trailer.
  for (size_t trailer : {kSgTrailer, size_t{0}}) {
    for (int32_t flag : {7, 1, -1}) {
      std::vector<char> b(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(kSgTrailer - trailer));
      std::memcpy(b.data() + b.size() - trailer - 4, &flag, 4);
      SgWriteBytes(bad, b);
      SgExpectRefused(stock.get(), bad, ERR_READ, "flag " + std::to_string(flag));
    }
  }

  // From a 100 x 81 grid into 100 x 80.
  ASSERT_EQ(StockGridWriteFile(taller.get(), SgPath(bad).c_str()), ERR_OK);
  SgExpectRefused(stock.get(), bad, ERR_READ, "100 x 81");

  // A folder, a missing file, a path of 5,000 units.
  std::filesystem::create_directory(dir.file("folder"));
  SgExpectRefused(stock.get(), dir.file("folder"), ERR_BAD_ARG, "folder");
  SgExpectRefused(stock.get(), dir.file("missing"), ERR_BAD_ARG, "missing");
  SgExpectRefused(stock.get(), dir.path() + "/" + std::string(5000, 'g'), ERR_BAD_ARG, "5,000 units");

  // The good file still reads.
  ASSERT_EQ(StockGridReadFile(stock.get(), SgPath(good).c_str()), ERR_OK);
}

TEST(StockGridFile, EveryCutOfASmallGridIsRefused) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(Box_t{{0, 0, 0}, {3, 2, 1}}, 1.0);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  ASSERT_EQ(GbuffTriAllocTexture(z), ERR_OK);
  SgScribble(z, 2);
  const SgSnapshot written(z);
  const std::string good = dir.file("small.grid"), bad = dir.file("cut.grid");
  ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(good).c_str()), ERR_OK);
  const std::vector<char> bytes = SgBytes(good);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), StockGridFileBytes(int64_t{z->nx} * z->ny, true));
  SgScribble(z, 8);
  // Every length but those a file of this grid may have, the file cut
  // shorter and shorter. Cut by its trailer alone it is a whole file as
  // they were written before the checksum, and reads as one.
  const size_t plain = static_cast<size_t>(StockGridFileBytes(int64_t{z->nx} * z->ny, false));
  SgWriteBytes(bad, bytes);
  for (size_t keep = bytes.size(); keep-- > 0;) {
    std::filesystem::resize_file(bad, keep);
    if (keep == plain || keep == plain - kSgTrailer) continue;
    if (keep == bytes.size() - kSgTrailer) {
      ASSERT_EQ(StockGridReadFile(stock.get(), SgPath(bad).c_str()), ERR_OK);
      EXPECT_TRUE(SgSnapshot(z) == written);
      SgScribble(z, 8);
      continue;
    }
    SgExpectRefused(stock.get(), bad, ERR_READ, "kept " + std::to_string(keep));
  }
  // Cut right after the flag: the length of a file without triangulation,
  // with or without the trailer, but the flag announces one.
  for (size_t keep : {plain - kSgTrailer, plain}) {
    SgWriteBytes(bad, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)));
    SgExpectRefused(stock.get(), bad, ERR_READ, "flag 1 without its part, " + std::to_string(keep) + " bytes");
  }
}

// Every single byte of a saved state changed anywhere in the file (payload,
// triangulation, trailer), by one bit or all of them in turn. Each is
// refused, the live grid untouched; a height changed so would once have read
// as a pit never cut.
TEST(StockGridFile, EveryChangedByteOfASmallGridIsRefused) {
  testsupport::ScratchDir dir;
  for (bool withTriangulation : {false, true}) {
    SCOPED_TRACE(withTriangulation ? "with the triangulation" : "without");
    auto stock = BoxStock(Box_t{{0, 0, 0}, {3, 2, 20}}, 1.0);
    ASSERT_NE(stock, nullptr);
    Gbuff_t* z = stock->session->zmap;
    if (withTriangulation) {
      ASSERT_EQ(GbuffTriAllocTexture(z), ERR_OK);
    }
    SgScribble(z, 2);
    const SgSnapshot written(z);
    const std::string good = dir.file("small.grid"), bad = dir.file("changed.grid");
    ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(good).c_str()), ERR_OK);
    const std::vector<char> bytes = SgBytes(good);
    SgScribble(z, 8);
    int refused = 0;
    // The byte is changed in place, and back after the read: no file is
    // truncated and written again, which the file system may flush.
    SgWriteBytes(bad, bytes);
    auto poke = [&](size_t at, char value) {
      FILE* f = std::fopen(bad.c_str(), "r+b");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(std::fseek(f, static_cast<long>(at), SEEK_SET), 0);
      ASSERT_EQ(std::fputc(static_cast<unsigned char>(value), f), static_cast<unsigned char>(value));
      ASSERT_EQ(std::fclose(f), 0);
    };
    for (size_t at = 0; at < bytes.size(); ++at) {
      const int flip = at % 9 == 8 ? 0xff : 1 << (at % 9);
      poke(at, static_cast<char>(bytes[at] ^ flip));
      const SgSnapshot before(z);
      const ErrorKind rc = StockGridReadFile(stock.get(), SgPath(bad).c_str());
      EXPECT_EQ(rc, ERR_READ) << "byte " << at << " ^ " << flip;
      EXPECT_TRUE(SgSnapshot(z) == before) << "byte " << at;
      refused += rc == ERR_READ ? 1 : 0;
      poke(at, bytes[at]);
    }
    EXPECT_EQ(refused, static_cast<int>(bytes.size()));
    ASSERT_EQ(StockGridReadFile(stock.get(), SgPath(good).c_str()), ERR_OK);
    EXPECT_TRUE(SgSnapshot(z) == written);
  }
}

// Heights no cut leaves: not finite, or above the stock's top. Written by
// the writer itself (so the checksum holds), and as a file written before
// the checksum: both refused.
TEST(StockGridFile, HeightsNoCutLeavesAreRefused) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(Box_t{{0, 0, 0}, {5, 4, 10}}, 1.0);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  const std::string file = dir.file("odd.grid");
  const float top = static_cast<float>(z->zMax);
  const float odd[] = {std::nextafter(top, 1e30f), top + 1, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (float h : odd) {
    for (bool trailer : {true, false}) {
      SCOPED_TRACE(std::to_string(h) + (trailer ? " with the trailer" : " without"));
      SgScribble(z, 1);
      z->heights[7] = h;
      ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(file).c_str()), ERR_OK);
      if (!trailer) std::filesystem::resize_file(file, std::filesystem::file_size(file) - kSgTrailer);
      SgScribble(z, 3);
      SgExpectRefused(stock.get(), file, ERR_READ, "height " + std::to_string(h));
    }
  }
  // The top itself and far below it are heights a cut leaves.
  SgScribble(z, 1);
  z->heights[7] = top;
  z->heights[8] = -1e6f;
  const SgSnapshot written(z);
  ASSERT_EQ(StockGridWriteFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  SgScribble(z, 3);
  ASSERT_EQ(StockGridReadFile(stock.get(), SgPath(file).c_str()), ERR_OK);
  EXPECT_TRUE(SgSnapshot(z) == written);
}

TEST(StockGridFile, FailedWritesLeaveTheTargetAndNoSibling) {
  testsupport::ScratchDir dir;
  auto stock = BoxStock(kSgBox100x80, kSgCell);
  ASSERT_NE(stock, nullptr);
  const std::string target = dir.file("keep.grid");
  SgWriteBytes(target, std::vector<char>{'o', 'l', 'd'});
  std::filesystem::create_directory(dir.file("folder"));
  std::ofstream(dir.file("plain")) << "x";
  struct Row {
    std::string path;
    ErrorKind want;
  };
  const Row rows[] = {
      {dir.file("folder"), ERR_WRITE},                       // a folder under the name
      {dir.file("no/such/folder/x.grid"), ERR_WRITE},        // no folder for it
      {dir.file("plain") + "/x.grid", ERR_WRITE},            // a file as the folder
      {"/dev/full", ERR_WRITE},                              // not a file
      {dir.path() + "/" + std::string(5000, 'w'), ERR_BAD_ARG},
      {"", ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(StockGridWriteFile(stock.get(), SgPath(r.path).c_str()), r.want) << r.path.substr(0, 80);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
  EXPECT_EQ(SgBytes(target), (std::vector<char>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.names().size(), 3u);  // keep.grid, folder, plain: nothing beside them

  // Without session, Z-map or stock.
  EXPECT_EQ(StockGridWriteFile(nullptr, SgPath(target).c_str()), ERR_OK);
  EXPECT_EQ(StockGridReadFile(nullptr, SgPath(target).c_str()), ERR_OK);
  Stock_t bare{};
  EXPECT_EQ(StockGridWriteFile(&bare, SgPath(target).c_str()), ERR_BAD_ARG);
  EXPECT_EQ(StockGridReadFile(&bare, SgPath(target).c_str()), ERR_BAD_ARG);
  CutSim_t noZmap{};
  bare.session = &noZmap;
  EXPECT_EQ(StockGridWriteFile(&bare, SgPath(target).c_str()), ERR_BAD_ARG);
  EXPECT_EQ(StockGridReadFile(&bare, SgPath(target).c_str()), ERR_BAD_ARG);
  EXPECT_EQ(SgBytes(target), (std::vector<char>{'o', 'l', 'd'}));
}

TEST(StockGridFile, StreamPartsAlone) {
  auto stock = BoxStock(Box_t{{0, 0, 0}, {9, 7, 2}}, 1.0);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  ASSERT_EQ(GbuffTriAllocTexture(z), ERR_OK);  // not written by the stream form
  SgScribble(z, 1);
  const SgSnapshot written(z);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(StockGridWrite(stock.get(), f), ERR_OK);
  EXPECT_EQ(std::ftell(f), 4 + 8 * z->nx * z->ny);
  SgScribble(z, 2);
  std::rewind(f);
  ASSERT_EQ(StockGridRead(stock.get(), f), ERR_OK);
  EXPECT_TRUE(SgSnapshot(z) == written);
  // A stream that ends early changes nothing.
  SgScribble(z, 3);
  const SgSnapshot before(z);
  std::fseek(f, 9, SEEK_SET);
  EXPECT_EQ(StockGridRead(stock.get(), f), ERR_READ);
  EXPECT_TRUE(SgSnapshot(z) == before);
  std::fclose(f);
  EXPECT_EQ(StockGridWrite(stock.get(), nullptr), ERR_BAD_ARG);
  EXPECT_EQ(StockGridRead(stock.get(), nullptr), ERR_BAD_ARG);
  EXPECT_EQ(StockGridWrite(nullptr, nullptr), ERR_OK);
  EXPECT_EQ(StockGridRead(nullptr, nullptr), ERR_OK);
}

}  // namespace
