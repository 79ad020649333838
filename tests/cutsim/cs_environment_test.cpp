// The environment block of a stock: file and memory round trips give the
// bitwise same grid, marks, floor and tolerance; a block inside other bytes
// leaves the stream right after it; every truncation and every single-byte
// change of a small block either fails with ERR_READ leaving the stock as it
// was or reads to a stock whose queries answer; crafted blocks (lengths 0 and
// 2^63, overlapping sections, 10^12 voxels, wrong magic, a future version,
// misaligned or repeated origins, values not finite) are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsClash.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsGrid.h"
#include "cutsim/CsStock.h"
#include "cutsim/internal/CsCheck.h"
#include "cutsim/internal/CsStore.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"
#include "tests/support/memory_archive.h"

namespace {

using csfix::StockPtr;

// A stock of a block nicked by a cut, moved off the origin, with its own
// clash tolerance.
StockPtr CutStock(const Box_t &box, int32_t cells) {
  StockPtr s = csfix::BoxStock(box, cells);
  if (s == nullptr)
    return s;
  csfix::ToolPtr tool = csfix::ProfileTool(csfix::FlatProfile(0.4, 3));
  const Vec3_t a{box.min[0], box.min[1], box.max[2] - 0.3},
      b{box.max[0], box.min[1] + 0.2, box.max[2] - 0.3};
  const Vec3_t shift{0.25, -0.5, 1};
  if (tool == nullptr || csfix::Move(s.get(), tool.get(), a, b) != ERR_OK ||
      CsStockTranslate(s.get(), &shift) != ERR_OK ||
      CsClashSetTolerance(s.get(), 0.125) != ERR_OK) {
    return StockPtr();
  }
  return s;
}

CsEnvironment_t StockOnly(CsStock_t *stock) {
  CsEnvironment_t env;
  env.stock = stock;
  return env;
}

std::string Written(const CsEnvironment_t &env) {
  MemoryArchive out;
  MemoryArchiveInstall installed(&out);
  EXPECT_EQ(CsEnvironmentWrite(&env, nullptr), ERR_OK);
  return out.bytes();
}
std::string Written(CsStock_t *stock) { return Written(StockOnly(stock)); }

ErrorKind ReadBytes(const std::string &bytes, CsEnvironment_t *env,
                    int32_t *end = nullptr) {
  MemoryArchive in(bytes);
  MemoryArchiveInstall installed(&in);
  const ErrorKind rc = CsEnvironmentRead(nullptr, env);
  if (end != nullptr)
    *end = in.Tell();
  return rc;
}
// Into a stock alone: the tools and lathe a block gives are let go.
ErrorKind ReadBytes(const std::string &bytes, CsStock_t *stock) {
  CsEnvironment_t env = StockOnly(stock);
  const ErrorKind rc = ReadBytes(bytes, &env);
  CsEnvironmentFreeTools(&env);
  return rc;
}

// The two stocks' whole state: grid, cut marks, floor and tolerance.
void ExpectSameState(CsStock_t *a, CsStock_t *b) {
  EXPECT_TRUE(CsStockSameGrid(a, b));
  CsStoredStock_t sa, sb;
  ASSERT_EQ(CsStockStore(a, &sa), ERR_OK);
  ASSERT_EQ(CsStockStore(b, &sb), ERR_OK);
  EXPECT_EQ(std::memcmp(&sa.floorZ, &sb.floorZ, sizeof(double)), 0);
  EXPECT_EQ(sa.clashTolerance, sb.clashTolerance);
  ASSERT_EQ(sa.cut.tiles.size(), sb.cut.tiles.size());
  ASSERT_EQ(sa.cut.leaves.size(), sb.cut.leaves.size());
  for (size_t k = 0; k < sa.cut.leaves.size(); ++k) {
    EXPECT_EQ(std::memcmp(sa.cut.leaves[k].origin, sb.cut.leaves[k].origin,
                          sizeof sa.cut.leaves[k].origin),
              0);
    EXPECT_EQ(std::memcmp(sa.cut.leaves[k].mask, sb.cut.leaves[k].mask,
                          sizeof sa.cut.leaves[k].mask),
              0);
  }
}

TEST(Environment, FileRoundTripKeepsTheStateAndStopsRightAfterTheBlock) {
  StockPtr stock = CutStock(Box_t{{0, 0, 0}, {6, 4, 3}}, 12);
  ASSERT_NE(stock, nullptr);
  ASSERT_GT(CsStockActiveVoxels(stock.get()), 0);
  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const char trailer[] = "NEXT RECORD";
  ASSERT_GE(std::fputs("HEAD", f), 0);
  const CsEnvironment_t from = StockOnly(stock.get());
  ASSERT_EQ(CsEnvironmentWrite(&from, f), ERR_OK);
  const long end = std::ftell(f);
  std::fwrite(trailer, 1, sizeof trailer, f);
  std::fseek(f, 4, SEEK_SET);
  // Read into a stock of another size and place: it takes the whole state.
  StockPtr other = csfix::BoxStock(Box_t{{-5, -5, -5}, {1, 2, 3}}, 8);
  ASSERT_NE(other, nullptr);
  CsEnvironment_t into = StockOnly(other.get());
  ASSERT_EQ(CsEnvironmentRead(f, &into), ERR_OK);
  EXPECT_TRUE(into.tools.empty());
  EXPECT_EQ(into.lathe, nullptr);
  EXPECT_EQ(std::ftell(f), end);
  char after[sizeof trailer] = {};
  EXPECT_EQ(std::fread(after, 1, sizeof after, f), sizeof after);
  EXPECT_STREQ(after, trailer);
  std::fclose(f);
  ExpectSameState(stock.get(), other.get());
  EXPECT_EQ(CsStockVoxel(other.get()), CsStockVoxel(stock.get()));
  double z0 = 0, z1 = 0;
  ASSERT_EQ(CsStockTopHeight(stock.get(), 3, 0.2, &z0), ERR_OK);
  ASSERT_EQ(CsStockTopHeight(other.get(), 3, 0.2, &z1), ERR_OK);
  EXPECT_EQ(z0, z1);
  // Written again, the same bytes.
  EXPECT_EQ(Written(other.get()), Written(stock.get()));
}

TEST(Environment, SnapshotRestoresTheStateAfterLaterCuts) {
  StockPtr stock = CutStock(Box_t{{0, 0, 0}, {6, 4, 3}}, 12);
  ASSERT_NE(stock, nullptr);
  CsStock_t *before = nullptr;
  ASSERT_EQ(CsStockCopy(stock.get(), &before), ERR_OK);
  StockPtr kept(before);
  CsEnvironmentSnapshot_t *snap = nullptr;
  CsEnvironment_t env = StockOnly(stock.get());
  ASSERT_EQ(CsEnvironmentSnapshot(&env, &snap), ERR_OK);
  csfix::ToolPtr tool = csfix::ProfileTool(csfix::FlatProfile(1, 5));
  ASSERT_EQ(csfix::Move(stock.get(), tool.get(), {0, 2, 1}, {7, 2, 1}), ERR_OK);
  EXPECT_FALSE(CsStockSameGrid(stock.get(), kept.get()));
  ASSERT_EQ(CsEnvironmentRestore(snap, &env), ERR_OK);
  ExpectSameState(stock.get(), kept.get());
  // Restored twice: the snapshot stays whole.
  ASSERT_EQ(csfix::Move(stock.get(), tool.get(), {0, 2, 1}, {7, 2, 1}), ERR_OK);
  ASSERT_EQ(CsEnvironmentRestore(snap, &env), ERR_OK);
  ExpectSameState(stock.get(), kept.get());
  CsEnvironmentSnapshotFree(&snap);
  EXPECT_EQ(snap, nullptr);
  EXPECT_EQ(CsEnvironmentRestore(nullptr, &env), ERR_BAD_ARG);
}

// A block of a few kilobytes: a small cube near the index origin.
class SmallBlock : public ::testing::Test {
protected:
  void SetUp() override {
    source_ = CutStock(Box_t{{1.5, 1.5, 1.5}, {3, 3, 3}}, 2);
    target_ = csfix::BoxStock(Box_t{{0, 0, 0}, {2, 2, 2}}, 2);
    ASSERT_NE(source_, nullptr);
    ASSERT_NE(target_, nullptr);
    CsStock_t *copy = nullptr;
    ASSERT_EQ(CsStockCopy(target_.get(), &copy), ERR_OK);
    was_.reset(copy);
    bytes_ = Written(source_.get());
    ASSERT_LT(bytes_.size(), 16384u);
  }
  StockPtr source_, target_, was_;
  std::string bytes_;
};

TEST_F(SmallBlock, EveryTruncationFailsAndChangesNothing) {
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  for (size_t n = 0; n < bytes_.size(); n += (n < 64 ? 1 : stride)) {
    ASSERT_EQ(ReadBytes(bytes_.substr(0, n), target_.get()), ERR_READ) << n;
  }
  EXPECT_TRUE(CsStockSameGrid(target_.get(), was_.get()));
  ExpectSameState(target_.get(), was_.get());
  ASSERT_EQ(ReadBytes(bytes_, target_.get()), ERR_OK);
  ExpectSameState(target_.get(), source_.get());
}

// The bytes of the level set's leaf values in a written block: a change of
// one is the same case wherever it falls.
std::vector<bool> LeafValueBytes(const std::string &b) {
  std::vector<bool> value(b.size(), false);
  auto get64 = [&](size_t at) {
    int64_t v = 0;
    std::memcpy(&v, &b[at], 8);
    return v;
  };
  size_t at = 20;
  while (at + 12 <= b.size()) {
    int32_t kind = 0;
    std::memcpy(&kind, &b[at], 4);
    const size_t length = static_cast<size_t>(get64(at + 4)), body = at + 12;
    if (kind == 2) {
      const size_t tiles = static_cast<size_t>(get64(body + 40)),
                   leaves = static_cast<size_t>(get64(body + 48));
      size_t leaf = body + 56 + 24 * tiles;
      for (size_t k = 0; k < leaves; ++k, leaf += 76 + 2048) {
        for (size_t v = leaf + 76; v < leaf + 76 + 2048; ++v)
          value[v] = true;
      }
    }
    at = body + length;
  }
  return value;
}

TEST_F(SmallBlock, EverySingleByteChangeReadsToAUsableStockOrFails) {
  // Every byte of the framing, the fixed fields, tiles and leaf headers;
  // leaf values every 61st byte (a stride that meets each byte of a float).
  const std::vector<bool> values = LeafValueBytes(bytes_);
  std::vector<size_t> places;
  for (size_t at = 0; at < bytes_.size(); ++at) {
    if (!values[at] || at % 61 == 0)
      places.push_back(at);
  }
  ASSERT_LT(places.size(), bytes_.size());
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  int32_t refused = 0, read = 0;
  for (size_t p = 0; p < places.size(); p += stride) {
    const size_t at = places[p];
    for (unsigned flip : {0x01u, 0xFFu}) {
      std::string changed = bytes_;
      changed[at] =
          static_cast<char>(static_cast<unsigned char>(changed[at]) ^ flip);
      const ErrorKind rc = ReadBytes(changed, target_.get());
      ASSERT_TRUE(rc == ERR_OK || rc == ERR_READ) << at << " " << rc;
      if (rc == ERR_READ) {
        ++refused;
        continue;
      }
      ++read;
      // What reads passes the reader's checks again: written back, it
      // reads to the same state.
      const std::string again = Written(target_.get());
      ASSERT_EQ(ReadBytes(again, was_.get()), ERR_OK) << at;
      EXPECT_EQ(Written(was_.get()), again) << at;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(read, 0); // flips of a leaf's values read
}

// A block written by hand: the header, a stock section and the two grids.
struct Builder {
  std::string b;
  template <typename T> void Put(T v) {
    b.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  void Head(int32_t format, int64_t length) {
    b.append("QLWCSENV", 8);
    Put(format);
    Put(length);
  }
  void Section(int32_t kind, int64_t length) {
    Put(kind);
    Put(length);
  }
  void StockSection(int64_t length = 16) {
    Section(1, length);
    Put(0.0);
    Put(-1.0);
  }
  // A grid with the tiles given (origin, level, value, active) and no leaf.
  struct Tile {
    int32_t x, y, z, level;
    float value;
    int32_t active;
  };
  void Grid(int32_t kind, double voxel, double background,
            const std::vector<Tile> &tiles, int64_t tileCount) {
    Section(kind, 56 + 24 * static_cast<int64_t>(tiles.size()));
    Put(voxel);
    Put(0.0), Put(0.0), Put(0.0);
    Put(background);
    Put(tileCount);
    Put(int64_t{0});
    for (const Tile &t : tiles) {
      Put(t.x), Put(t.y), Put(t.z), Put(t.level), Put(t.value), Put(t.active);
    }
  }
  void SetLength() {
    const int64_t n = static_cast<int64_t>(b.size());
    std::memcpy(&b[12], &n, 8);
  }
};

std::string Crafted(const std::vector<Builder::Tile> &tiles, double voxel = 0.5,
                    double background = 1.5) {
  Builder k;
  k.Head(1, 0);
  k.StockSection();
  k.Grid(2, voxel, background, tiles, static_cast<int64_t>(tiles.size()));
  k.Grid(3, 1, 0, {}, 0);
  k.SetLength();
  return k.b;
}

TEST_F(SmallBlock, CraftedBlocksAreRefusedAndChangeNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  // A well-formed crafted block reads: the judge of the cases below.
  ASSERT_EQ(
      ReadBytes(Crafted({{0, 0, 0, 1, -1.5f, 0}, {128, 0, 0, 2, 1.5f, 0}}),
                target_.get()),
      ERR_OK);
  ASSERT_EQ(ReadBytes(bytes_, was_.get()), ERR_OK);
  ASSERT_EQ(ReadBytes(bytes_, target_.get()), ERR_OK);
  std::vector<std::string> bad;
  {
    std::string s = bytes_;
    s[0] = 'X'; // wrong magic
    bad.push_back(s);
  }
  for (int64_t length : {int64_t{0}, int64_t{19},
                         std::numeric_limits<int64_t>::max(), int64_t{-1}}) {
    std::string s = bytes_;
    std::memcpy(&s[12], &length, 8);
    bad.push_back(s);
  }
  {
    std::string s = bytes_;
    const int32_t future = kCsEnvFormat + 1;
    std::memcpy(&s[8], &future, 4);
    bad.push_back(s);
  }
  {
    // The stock section claims bytes that belong to the next one.
    Builder k;
    k.Head(1, 0);
    k.StockSection(40);
    k.Grid(2, 0.5, 1.5, {}, 0);
    k.Grid(3, 1, 0, {}, 0);
    k.SetLength();
    bad.push_back(k.b);
  }
  {
    // A grid claiming 10^12 tiles in a few bytes.
    Builder k;
    k.Head(1, 0);
    k.StockSection();
    k.Grid(2, 0.5, 1.5, {}, 1000000000000);
    k.Grid(3, 1, 0, {}, 0);
    k.SetLength();
    bad.push_back(k.b);
  }
  bad.push_back(
      Crafted({{0, 0, 0, 3, -1.5f, 1}})); // an active root tile: 6.9e10 voxels
  bad.push_back(Crafted({{4, 0, 0, 1, -1.5f, 0}})); // misaligned
  bad.push_back(Crafted({{0, 0, 0, 4, -1.5f, 0}})); // no such level
  bad.push_back(Crafted(
      {{0, 0, 0, 1, -1.5f, 0}, {0, 0, 0, 1, 1.5f, 0}})); // the same place twice
  bad.push_back(Crafted({{8, 0, 0, 1, -1.5f, 0},
                         {0, 0, 0, 2, 1.5f, 0}})); // inside a coarser tile
  bad.push_back(Crafted({{0, 0, 0, 1, inf, 0}}));  // a value not finite
  bad.push_back(
      Crafted({{1 << 30, 0, 0, 1, -1.5f, 0}})); // beyond the index range
  bad.push_back(Crafted({}, 0.0));              // no voxel size
  bad.push_back(Crafted({}, std::nan("")));
  bad.push_back(Crafted({}, 0.5, -1.5)); // a negative band
  {
    // No level set.
    Builder k;
    k.Head(1, 0);
    k.StockSection();
    k.Grid(3, 1, 0, {}, 0);
    k.SetLength();
    bad.push_back(k.b);
  }
  for (size_t k = 0; k < bad.size(); ++k) {
    EXPECT_EQ(ReadBytes(bad[k], target_.get()), ERR_READ) << k;
  }
  ExpectSameState(target_.get(), was_.get());
}

TEST(Environment, NullHandlesAreRefused) {
  StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {1, 1, 1}}, 2);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(CsEnvironmentWrite(nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(CsEnvironmentRead(nullptr, nullptr), ERR_BAD_ARG);
  CsEnvironmentSnapshot_t *snap = nullptr;
  EXPECT_EQ(CsEnvironmentSnapshot(nullptr, &snap), ERR_BAD_ARG);
  EXPECT_EQ(snap, nullptr);
  const CsEnvironment_t env = StockOnly(stock.get());
  EXPECT_EQ(CsEnvironmentSnapshot(&env, nullptr), ERR_BAD_ARG);
  // A record without a stock, or with a null tool.
  const CsEnvironment_t none;
  EXPECT_EQ(CsEnvironmentWrite(&none, nullptr), ERR_BAD_ARG);
  CsEnvironment_t nullTool = StockOnly(stock.get());
  nullTool.tools.push_back(nullptr);
  EXPECT_EQ(CsEnvironmentWrite(&nullTool, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(CsEnvironmentSnapshot(&nullTool, &snap), ERR_BAD_ARG);
}


// ---- A stock as records: the order of its tiles and leaves ----------------

// The place of a tile or leaf origin in a walk over the tree: by the top
// node's origin (4,096 voxels a side), then the place in the top node (128
// a side), then in the node under it (8 a side), each x, y, z.
std::array<int32_t, 9> StoreWalkKey(const int32_t *o) {
  std::array<int32_t, 9> key{};
  for (int level = 0; level < 3; ++level) {
    const int shift = level == 0 ? 12 : level == 1 ? 7 : 3;
    for (int a = 0; a < 3; ++a)
      key[3 * level + a] = o[a] >> shift; // floor for negative origins
  }
  return key;
}

bool StoreTileKept(const CsStoredTile_t &t, float fill) {
  return t.active != 0 || !(t.value == fill);
}

// What a store must give for records a stock was built from: every active
// tile and every inactive one other than the fill, and every leaf, in the
// order of the walk; the same values, bit for bit.
void ExpectStoredAsWalk(const CsStoredGrid_t &given, const CsStoredGrid_t &got,
                        float fill, bool values) {
  std::vector<CsStoredTile_t> tiles;
  for (const CsStoredTile_t &t : given.tiles)
    if (StoreTileKept(t, fill))
      tiles.push_back(t);
  std::vector<CsStoredLeaf_t> leaves = given.leaves;
  auto byTile = [](const CsStoredTile_t &a, const CsStoredTile_t &b) {
    return StoreWalkKey(a.origin) < StoreWalkKey(b.origin);
  };
  auto byLeaf = [](const CsStoredLeaf_t &a, const CsStoredLeaf_t &b) {
    return StoreWalkKey(a.origin) < StoreWalkKey(b.origin);
  };
  std::sort(tiles.begin(), tiles.end(), byTile);
  std::sort(leaves.begin(), leaves.end(), byLeaf);
  ASSERT_EQ(got.tiles.size(), tiles.size());
  for (size_t k = 0; k < tiles.size(); ++k) {
    const CsStoredTile_t &a = tiles[k], &b = got.tiles[k];
    EXPECT_EQ(std::memcmp(a.origin, b.origin, sizeof a.origin), 0) << k;
    EXPECT_EQ(a.level, b.level) << k;
    EXPECT_EQ(std::memcmp(&a.value, &b.value, sizeof a.value), 0) << k;
    EXPECT_EQ(a.active, b.active) << k;
  }
  ASSERT_EQ(got.leaves.size(), leaves.size());
  for (size_t k = 0; k < leaves.size(); ++k) {
    const CsStoredLeaf_t &a = leaves[k], &b = got.leaves[k];
    EXPECT_EQ(std::memcmp(a.origin, b.origin, sizeof a.origin), 0) << k;
    EXPECT_EQ(std::memcmp(a.mask, b.mask, sizeof a.mask), 0) << k;
    if (values) {
      EXPECT_EQ(std::memcmp(a.values, b.values, sizeof a.values), 0) << k;
    }
  }
}

// Random tiles at every level and leaves that do not overlap, around the
// index origin on both sides, so that several top nodes share the tree and
// a node holds tiles before and after its children.
void StoreRandomGrid(std::mt19937 &rng, bool level, float band,
                     CsStoredGrid_t *g) {
  std::uniform_int_distribution<int> count(0, 10), pick(0, 99), coord(-12, 11);
  struct Cube {
    int64_t lo[3];
    int64_t side;
  };
  std::vector<Cube> taken;
  auto fits = [&](const int32_t *o, int32_t side) {
    for (const Cube &c : taken) {
      bool apart = false;
      for (int a = 0; a < 3 && !apart; ++a)
        apart = o[a] + side <= c.lo[a] || c.lo[a] + c.side <= o[a];
      if (!apart)
        return false;
    }
    taken.push_back(Cube{{o[0], o[1], o[2]}, side});
    return true;
  };
  // Origins within a top node of the index origin on either side: a few
  // coarse and fine steps from a top node's corner.
  auto origin = [&](int32_t side, int32_t *o) {
    for (int a = 0; a < 3; ++a) {
      const int64_t v = (coord(rng) % 2) * 4096 + coord(rng) * 128 + coord(rng) * 8;
      o[a] = static_cast<int32_t>(std::floor(static_cast<double>(v) / side) * side);
    }
  };
  g->voxel = 0.125;
  g->background = level ? band : 0.0f;
  const int tiles = count(rng);
  for (int k = 0; k < tiles; ++k) {
    CsStoredTile_t t{};
    t.level = 1 + pick(rng) % 3;
    const int32_t side = kCsTileSide[t.level];
    origin(side, t.origin);
    if (!fits(t.origin, side))
      continue;
    const int kind = pick(rng) % 4;
    if (level) {
      // The fill, the inside, or a value inside the band.
      t.value = kind == 0 ? band : kind == 1 ? -band : band * (pick(rng) - 50) / 50.0f;
    } else {
      t.value = kind < 2 ? 0.0f : 1.0f;
    }
    t.active = pick(rng) % 2;
    g->tiles.push_back(t);
  }
  const int leaves = count(rng);
  for (int k = 0; k < leaves; ++k) {
    CsStoredLeaf_t l{};
    origin(kCsLeafSide, l.origin);
    if (!fits(l.origin, kCsLeafSide))
      continue;
    for (uint64_t &w : l.mask)
      w = (static_cast<uint64_t>(rng()) << 32) ^ rng();
    for (float &v : l.values)
      v = level ? band * (pick(rng) - 50) / 50.0f : 0.0f;
    g->leaves.push_back(l);
  }
}

TEST(StockStore, TilesAndLeavesComeInTheTreeWalksOrderAndRestoreBitForBit) {
  const int cases = testsupport::JudgeCases(48, 12);
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE(c);
    std::mt19937 rng(static_cast<uint32_t>(1000 + c));
    const float band = 0.375f;
    CsStoredStock_t given;
    given.floorZ = -1;
    StoreRandomGrid(rng, true, band, &given.level);
    StoreRandomGrid(rng, false, band, &given.cut);
    CsStock_t *made = nullptr;
    ASSERT_EQ(CsStockFromStored(given, &made), ERR_OK);
    StockPtr stock(made);
    CsStoredStock_t got;
    ASSERT_EQ(CsStockStore(stock.get(), &got), ERR_OK);
    ExpectStoredAsWalk(given.level, got.level, band, true);
    ExpectStoredAsWalk(given.cut, got.cut, 0.0f, false);
  }
}

// Stocks the engine makes: a block large enough for inside tiles, cut
// through, and moved. Stored, restored and stored again, the same records;
// written, the same bytes.
TEST(StockStore, MadeStocksStoreInWalkOrderAndRestoreToTheSameRecords) {
  for (const int32_t cells : {12, 48}) {
    SCOPED_TRACE(cells);
    StockPtr stock = CutStock(Box_t{{0, 0, 0}, {6, 4, 3}}, cells);
    ASSERT_NE(stock, nullptr);
    CsStoredStock_t got;
    ASSERT_EQ(CsStockStore(stock.get(), &got), ERR_OK);
    if (cells == 48) {
      // The inside of the block is held by tiles of minus the band.
      size_t inside = 0;
      for (const CsStoredTile_t &t : got.level.tiles)
        inside += t.active == 0 && t.value < 0;
      EXPECT_GT(inside, 0u);
    }
    ExpectStoredAsWalk(got.level, got.level, got.level.background, true);
    ExpectStoredAsWalk(got.cut, got.cut, 0.0f, false);
    CsStock_t *made = nullptr;
    ASSERT_EQ(CsStockFromStored(got, &made), ERR_OK);
    StockPtr again(made);
    CsStoredStock_t back;
    ASSERT_EQ(CsStockStore(again.get(), &back), ERR_OK);
    ExpectStoredAsWalk(got.level, back.level, got.level.background, true);
    ExpectStoredAsWalk(got.cut, back.cut, 0.0f, false);
    EXPECT_EQ(Written(again.get()), Written(stock.get()));
  }
}

} // namespace
