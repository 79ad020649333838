// The environment block: the stock's records (internal/CsStore.h) framed
// with the record facility, checked whole before a new stock is built from
// them and swapped in.
#include "cutsim/CsEnvironment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "base/stream.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsStore.h"

static_assert(std::endian::native == std::endian::little,
              "leaf values are stored in the machine's order");

struct CsEnvironmentSnapshot_t {
  CsStock_t *stock = nullptr;
};

namespace {

const char kSrc[] = "src/CsEnvironment";

constexpr double kLayout = 1.0;

enum : int32_t { kSectionStock = 1, kSectionLevel = 2, kSectionCut = 3 };

// The engine's cap on active voxels (internal/CsGrid.h holds it with
// OpenVDB's types).
constexpr double kVoxelCap = 2e8;
// The finest voxel a block may give (mm): OpenVDB refuses a transform
// near singular.
constexpr double kVoxelMin = 1e-6;
// Origins stay this far inside OpenVDB's 32-bit coordinates.
constexpr int64_t kIndexRange = int64_t{1} << 30;

constexpr int64_t kHeadBytes = kCsEnvHeaderBytes;

struct SectionHead {
  int32_t kind;
  int64_t length;
};
constexpr RecordField_t kSectionHeadFields[] = {
    RECORD_I32(SectionHead, kind), RECORD_INT(SectionHead, length, 8)};
constexpr RecordDesc_t kSectionHeadDesc = {
    "environment section head", kSectionHeadFields, 2, sizeof(SectionHead)};
static_assert(RecordDescValid(kSectionHeadDesc));
constexpr int64_t kSectionHeadBytes = 4 + 8;

struct StockFields {
  double floorZ;
  double clashTolerance;
};
constexpr RecordField_t kStockFields[] = {
    RECORD_F64(StockFields, floorZ), RECORD_F64(StockFields, clashTolerance)};
constexpr RecordDesc_t kStockDesc = {"environment stock", kStockFields, 2,
                                     sizeof(StockFields)};
static_assert(RecordDescValid(kStockDesc));
constexpr int64_t kStockBytes = 16;

struct GridFields {
  double voxel;
  double origin[3];
  double background;
  int64_t tileCount;
  int64_t leafCount;
};
constexpr RecordField_t kGridFields[] = {
    RECORD_F64(GridFields, voxel), RECORD_F64(GridFields, origin),
    RECORD_F64(GridFields, background), RECORD_INT(GridFields, tileCount, 8),
    RECORD_INT(GridFields, leafCount, 8)};
constexpr RecordDesc_t kGridDesc = {"environment grid", kGridFields, 5,
                                    sizeof(GridFields)};
static_assert(RecordDescValid(kGridDesc));
constexpr int64_t kGridBytes = 5 * 8 + 2 * 8;

struct TileFields {
  int32_t origin[3];
  int32_t level;
  int32_t valueBits; // the float value's bits
  int32_t active;
};
constexpr RecordField_t kTileFields[] = {
    RECORD_INT(TileFields, origin, 4), RECORD_I32(TileFields, level),
    RECORD_I32(TileFields, valueBits), RECORD_I32(TileFields, active)};
constexpr RecordDesc_t kTileDesc = {"environment tile", kTileFields, 4,
                                    sizeof(TileFields)};
static_assert(RecordDescValid(kTileDesc));
constexpr int64_t kTileBytes = 6 * 4;

struct LeafFields {
  int32_t origin[3];
  int64_t mask[8];
};
constexpr RecordField_t kLeafFields[] = {RECORD_INT(LeafFields, origin, 4),
                                         RECORD_INT(LeafFields, mask, 8)};
constexpr RecordDesc_t kLeafDesc = {"environment leaf", kLeafFields, 2,
                                    sizeof(LeafFields)};
static_assert(RecordDescValid(kLeafDesc));
constexpr int64_t kLeafBytes = 3 * 4 + 8 * 8;
constexpr int64_t kLeafValueBytes = kCsLeafVoxels * 4;

bool Usable(double v) {
  return std::isfinite(v) && std::fabs(v) <= kCsCoordLimit;
}

int64_t GridSectionBytes(const CsStoredGrid_t &g, bool values) {
  return kGridBytes + kTileBytes * static_cast<int64_t>(g.tiles.size()) +
         (kLeafBytes + (values ? kLeafValueBytes : 0)) *
             static_cast<int64_t>(g.leaves.size());
}

bool WriteSectionHead(FILE *stream, int32_t kind, int64_t length) {
  const SectionHead head{kind, length};
  return RecordWrite(&kSectionHeadDesc, kLayout, stream, &head) == ERR_OK;
}

bool WriteGrid(FILE *stream, int32_t kind, const CsStoredGrid_t &g,
               bool values) {
  if (!WriteSectionHead(stream, kind, GridSectionBytes(g, values)))
    return false;
  GridFields f{};
  f.voxel = g.voxel;
  for (int a = 0; a < 3; ++a)
    f.origin[a] = g.origin[a];
  f.background = g.background;
  f.tileCount = static_cast<int64_t>(g.tiles.size());
  f.leafCount = static_cast<int64_t>(g.leaves.size());
  if (RecordWrite(&kGridDesc, kLayout, stream, &f) != ERR_OK)
    return false;
  for (const CsStoredTile_t &t : g.tiles) {
    TileFields r{};
    for (int a = 0; a < 3; ++a)
      r.origin[a] = t.origin[a];
    r.level = t.level;
    std::memcpy(&r.valueBits, &t.value, 4);
    r.active = t.active;
    if (RecordWrite(&kTileDesc, kLayout, stream, &r) != ERR_OK)
      return false;
  }
  for (const CsStoredLeaf_t &l : g.leaves) {
    LeafFields r{};
    for (int a = 0; a < 3; ++a)
      r.origin[a] = l.origin[a];
    std::memcpy(r.mask, l.mask, sizeof r.mask);
    if (RecordWrite(&kLeafDesc, kLayout, stream, &r) != ERR_OK)
      return false;
    if (values && StreamWrite(l.values, 4, kCsLeafVoxels, stream) !=
                      static_cast<size_t>(kCsLeafVoxels)) {
      return false;
    }
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------

// A place given by a tile or leaf: its level (0 a leaf) and origin.
struct Place {
  int32_t level;
  int32_t x, y, z;
  bool operator<(const Place &o) const {
    return std::tie(level, x, y, z) < std::tie(o.level, o.x, o.y, o.z);
  }
  bool operator==(const Place &o) const {
    return level == o.level && x == o.x && y == o.y && z == o.z;
  }
};

int32_t AlignDown(int32_t v, int32_t side) {
  return static_cast<int32_t>(
      static_cast<int64_t>(std::floor(static_cast<double>(v) / side)) * side);
}

bool OriginUsable(const int32_t *origin, int32_t side) {
  for (int a = 0; a < 3; ++a) {
    const int64_t v = origin[a];
    if (v % side != 0 || v < -kIndexRange || v + side > kIndexRange)
      return false;
  }
  return true;
}

// Every place once, and none inside a tile of a coarser level.
bool PlacesDistinct(std::vector<Place> *places) {
  std::sort(places->begin(), places->end());
  if (std::adjacent_find(places->begin(), places->end()) != places->end())
    return false;
  for (const Place &p : *places) {
    for (int32_t up = std::max(1, p.level + 1); up <= kCsTileLevelMax; ++up) {
      const int32_t side = kCsTileSide[up];
      const Place parent{up, AlignDown(p.x, side), AlignDown(p.y, side),
                         AlignDown(p.z, side)};
      if (std::binary_search(places->begin(), places->end(), parent))
        return false;
    }
  }
  return true;
}

// Reads one grid section of `length` bytes; false for anything corrupt.
ErrorKind ReadGrid(FILE *stream, int64_t length, bool values,
                   CsStoredGrid_t *g) {
  if (length < kGridBytes)
    return ErrorFail(ERR_READ, kSrc);
  GridFields f{};
  if (RecordRead(&kGridDesc, kLayout, RECORD_FORM_WIDE, stream, &f) != ERR_OK)
    return ErrorFail(ERR_READ, kSrc);
  const int64_t leafBytes = kLeafBytes + (values ? kLeafValueBytes : 0);
  const int64_t rest = length - kGridBytes;
  if (f.tileCount < 0 || f.leafCount < 0 || f.tileCount > rest / kTileBytes ||
      f.leafCount > rest / leafBytes ||
      f.tileCount * kTileBytes + f.leafCount * leafBytes != rest) {
    return ErrorFail(ERR_READ, kSrc);
  }
  if (!std::isfinite(f.voxel) || !(f.voxel >= kVoxelMin) ||
      f.voxel > kCsCoordLimit)
    return ErrorFail(ERR_READ, kSrc);
  for (double o : f.origin) {
    if (!Usable(o))
      return ErrorFail(ERR_READ, kSrc);
  }
  // The level set's background is its band's half width; the cut marks
  // have none.
  if (values ? !(std::isfinite(f.background) && f.background > 0 &&
                 f.background <= kCsCoordLimit)
             : f.background != 0) {
    return ErrorFail(ERR_READ, kSrc);
  }
  g->voxel = f.voxel;
  for (int a = 0; a < 3; ++a)
    g->origin[a] = f.origin[a];
  g->background = static_cast<float>(f.background);
  if (static_cast<double>(g->background) != f.background && values)
    return ErrorFail(ERR_READ, kSrc);
  double active = 0;
  std::vector<Place> places;
  g->tiles.clear();
  g->leaves.clear();
  for (int64_t k = 0; k < f.tileCount; ++k) {
    TileFields r{};
    if (RecordRead(&kTileDesc, kLayout, RECORD_FORM_WIDE, stream, &r) != ERR_OK)
      return ErrorFail(ERR_READ, kSrc);
    CsStoredTile_t t{};
    float value = 0;
    std::memcpy(&value, &r.valueBits, 4);
    if (r.level < kCsTileLevelMin || r.level > kCsTileLevelMax ||
        !std::isfinite(value) || (r.active != 0 && r.active != 1)) {
      return ErrorFail(ERR_READ, kSrc);
    }
    const int32_t side = kCsTileSide[r.level];
    if (!OriginUsable(r.origin, side))
      return ErrorFail(ERR_READ, kSrc);
    if (r.active)
      active += static_cast<double>(side) * side * side;
    if (active > kVoxelCap)
      return ErrorFail(ERR_READ, kSrc);
    for (int a = 0; a < 3; ++a)
      t.origin[a] = r.origin[a];
    t.level = r.level;
    t.value = values ? value : 0.0f;
    if (!values && value != 0)
      return ErrorFail(ERR_READ, kSrc);
    t.active = r.active;
    g->tiles.push_back(t);
    places.push_back(Place{r.level, r.origin[0], r.origin[1], r.origin[2]});
  }
  for (int64_t k = 0; k < f.leafCount; ++k) {
    LeafFields r{};
    if (RecordRead(&kLeafDesc, kLayout, RECORD_FORM_WIDE, stream, &r) != ERR_OK)
      return ErrorFail(ERR_READ, kSrc);
    if (!OriginUsable(r.origin, kCsLeafSide))
      return ErrorFail(ERR_READ, kSrc);
    g->leaves.emplace_back();
    CsStoredLeaf_t &l = g->leaves.back();
    for (int a = 0; a < 3; ++a)
      l.origin[a] = r.origin[a];
    std::memcpy(l.mask, r.mask, sizeof l.mask);
    for (uint64_t w : l.mask)
      active += std::popcount(w);
    if (active > kVoxelCap)
      return ErrorFail(ERR_READ, kSrc);
    if (values) {
      if (StreamRead(l.values, 4, kCsLeafVoxels, stream) !=
          static_cast<size_t>(kCsLeafVoxels))
        return ErrorFail(ERR_READ, kSrc);
      for (float v : l.values) {
        if (!std::isfinite(v))
          return ErrorFail(ERR_READ, kSrc);
      }
    }
    places.push_back(Place{0, r.origin[0], r.origin[1], r.origin[2]});
  }
  return PlacesDistinct(&places) ? ERR_OK : ErrorFail(ERR_READ, kSrc);
}

ErrorKind ReadBlock(FILE *stream, CsStoredStock_t *out) {
  char magic[8];
  if (StreamRead(magic, 1, sizeof magic, stream) != sizeof magic)
    return ErrorFail(ERR_READ, kSrc);
  if (std::memcmp(magic, kCsEnvMagic, sizeof magic) != 0)
    return ErrorFail(ERR_READ, kSrc);
  CsEnvHead_t head{};
  if (RecordRead(&kCsEnvHeadDesc, kLayout, RECORD_FORM_WIDE, stream, &head) !=
      ERR_OK)
    return ErrorFail(ERR_READ, kSrc);
  if (head.format != kCsEnvFormat || head.length < kHeadBytes)
    return ErrorFail(ERR_READ, kSrc);
  int64_t left = head.length - kHeadBytes;
  bool seen[4] = {false, false, false, false};
  while (left > 0) {
    SectionHead s{};
    if (left < kSectionHeadBytes)
      return ErrorFail(ERR_READ, kSrc);
    if (RecordRead(&kSectionHeadDesc, kLayout, RECORD_FORM_WIDE, stream, &s) !=
        ERR_OK)
      return ErrorFail(ERR_READ, kSrc);
    left -= kSectionHeadBytes;
    if (s.kind < kSectionStock || s.kind > kSectionCut || seen[s.kind] ||
        s.length < 0 || s.length > left) {
      return ErrorFail(ERR_READ, kSrc);
    }
    seen[s.kind] = true;
    ErrorKind rc = ERR_OK;
    if (s.kind == kSectionStock) {
      StockFields f{};
      if (s.length != kStockBytes ||
          RecordRead(&kStockDesc, kLayout, RECORD_FORM_WIDE, stream, &f) !=
              ERR_OK ||
          !Usable(f.floorZ) || !Usable(f.clashTolerance)) {
        return ErrorFail(ERR_READ, kSrc);
      }
      out->floorZ = f.floorZ;
      out->clashTolerance = f.clashTolerance < 0 ? -1 : f.clashTolerance;
    } else {
      rc = ReadGrid(stream, s.length, s.kind == kSectionLevel,
                    s.kind == kSectionLevel ? &out->level : &out->cut);
    }
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    left -= s.length;
  }
  if (!seen[kSectionStock] || !seen[kSectionLevel] || !seen[kSectionCut])
    return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

// Swaps in a new stock built from checked records.
ErrorKind Adopt(const CsStoredStock_t &stored, CsStock_t *stock) {
  CsStock_t *fresh = nullptr;
  ErrorKind rc = CsStockFromStored(stored, &fresh);
  // Anything OpenVDB still refuses in a checked block is a corrupt block.
  if (rc == ERR_FAILED)
    return ErrorFail(ERR_READ, kSrc);
  if (rc != ERR_OK)
    return ErrorFail(rc, kSrc);
  CsStockSwapState(stock, fresh);
  CsStockFree(&fresh);
  return ERR_OK;
}

} // namespace

ErrorKind CsEnvironmentWrite(CsStock_t *stock, FILE *stream) {
  if (stock == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CsStoredStock_t stored;
  try {
    ErrorKind rc = CsStockStore(stock, &stored);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
  } catch (const std::bad_alloc &) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  const int64_t length = kHeadBytes + 3 * kSectionHeadBytes + kStockBytes +
                         GridSectionBytes(stored.level, true) +
                         GridSectionBytes(stored.cut, false);
  const CsEnvHead_t head{kCsEnvFormat, length};
  const StockFields fields{stored.floorZ, stored.clashTolerance};
  const bool ok =
      StreamWrite(kCsEnvMagic, 1, 8, stream) == 8 &&
      RecordWrite(&kCsEnvHeadDesc, kLayout, stream, &head) == ERR_OK &&
      WriteSectionHead(stream, kSectionStock, kStockBytes) &&
      RecordWrite(&kStockDesc, kLayout, stream, &fields) == ERR_OK &&
      WriteGrid(stream, kSectionLevel, stored.level, true) &&
      WriteGrid(stream, kSectionCut, stored.cut, false);
  return ok ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

ErrorKind CsEnvironmentRead(FILE *stream, CsStock_t *stock) {
  if (stock == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  try {
    CsStoredStock_t stored;
    ErrorKind rc = ReadBlock(stream, &stored);
    if (rc == ERR_OK)
      rc = Adopt(stored, stock);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  } catch (const std::bad_alloc &) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
}

ErrorKind CsEnvironmentSnapshot(CsStock_t *stock,
                                CsEnvironmentSnapshot_t **out) {
  if (out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stock == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CsEnvironmentSnapshot_t *snap = new (std::nothrow) CsEnvironmentSnapshot_t;
  if (snap == nullptr)
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = CsStockCopy(stock, &snap->stock);
  if (rc != ERR_OK) {
    delete snap;
    return ErrorFail(rc, kSrc);
  }
  *out = snap;
  return ERR_OK;
}

ErrorKind CsEnvironmentRestore(const CsEnvironmentSnapshot_t *snapshot,
                               CsStock_t *stock) {
  if (snapshot == nullptr || stock == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CsStock_t *fresh = nullptr;
  ErrorKind rc = CsStockCopy(snapshot->stock, &fresh);
  if (rc != ERR_OK)
    return ErrorFail(rc, kSrc);
  CsStockSwapState(stock, fresh);
  CsStockFree(&fresh);
  return ERR_OK;
}

void CsEnvironmentSnapshotFree(CsEnvironmentSnapshot_t **snapshot) {
  if (snapshot == nullptr || *snapshot == nullptr)
    return;
  CsStockFree(&(*snapshot)->stock);
  delete *snapshot;
  *snapshot = nullptr;
}
