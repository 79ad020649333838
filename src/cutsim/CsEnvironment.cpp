// The environment block: the stock's, tools' and lathe's records
// (internal/CsStore.h) framed with the record facility, checked whole before
// new objects are made from them and swapped in.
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
#include "cutsim/CsLathe.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsStore.h"

// Turns a live environment into a flat block of sections and back, and keeps in-memory snapshots
// of one. Writing first converts the stock, tools and lathe to stored records, adds up the block's
// length from the section sizes, then streams the head and sections in order. Reading runs the
// other way: ReadBlock checks the bytes into a StoredBlock, MakeFromStored builds objects into a
// Made, and HandOver puts them in the environment. Snapshot and restore skip the stream and fill a
// Made through CopyAll. In both read and restore the caller's environment is first touched in
// HandOver.
static_assert(std::endian::native == std::endian::little,
              "leaf values are stored in the machine's order");

// Owns its own copies of the stock, tools and lathe, apart from the environment it was taken from.
// lathe stays null when that environment had none. CsEnvironmentSnapshotFree releases it.
struct CsEnvironmentSnapshot_t {
  CsStock_t *stock = nullptr;
  std::vector<CsTool_t *> tools;
  CsLathe_t *lathe = nullptr;
};

namespace {

const char kSrc[] = "src/CsEnvironment";

// Passed to each record read and write here, so both sides agree on the layout. The block's own
// version is separate: it is the format number in the head.
constexpr double kLayout = 1.0;

// These numbers are stored in the block, so changing one makes existing blocks unreadable.
// ReadBlock also uses them as indexes into its seen array and accepts a run from kSectionStock up
// to a last kind, so the kinds added by the later format must stay above kSectionCut.
enum : int32_t {
  kSectionStock = 1,
  kSectionLevel = 2,
  kSectionCut = 3,
  kSectionTool = 4,
  kSectionLathe = 5
};
// The first format with tool and lathe sections.
constexpr int32_t kFormatTools = 2;

// The engine's cap on active voxels (internal/CsGrid.h holds it with
// OpenVDB's types).
constexpr double kVoxelCap = 2e8;
// The finest voxel a block may give (mm): OpenVDB refuses a transform
// near singular.
constexpr double kVoxelMin = 1e-6;
// Origins stay this far inside OpenVDB's 32-bit coordinates.
constexpr int64_t kIndexRange = int64_t{1} << 30;

// The head's length field counts these bytes too: the writer starts its sum with them and the
// reader takes them off to find how many bytes of sections follow.
constexpr int64_t kHeadBytes = kCsEnvHeaderBytes;

// Stands before each section. length counts the body that follows, not this head.
struct SectionHead {
  int32_t kind;
  int64_t length;
};
constexpr RecordField_t kSectionHeadFields[] = {
    RECORD_I32(SectionHead, kind), RECORD_INT(SectionHead, length, 8)};
constexpr RecordDesc_t kSectionHeadDesc = {
    "environment section head", kSectionHeadFields, 2, sizeof(SectionHead)};
static_assert(RecordDescValid(kSectionHeadDesc));
// Stored size, 12 bytes. sizeof(SectionHead) can be larger because of padding before the 64-bit
// field, so byte sums must use this constant and not sizeof. The same holds for the other stored
// sizes below.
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

// Leads a grid section. The counts say how many tile records and then leaf records follow, and
// ReadGrid checks them against the section's length before reading any.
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
// Five doubles (voxel, three of origin, background) and two 64-bit counts: 56 bytes.
constexpr int64_t kGridBytes = 5 * 8 + 2 * 8;

// One uniform cube of the grid. level picks its side from kCsTileSide and origin is its lowest
// corner in voxel indexes.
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

// One leaf's origin and its active mask: 8 words of 64 bits, one bit for each of 8 x 8 x 8 voxels.
// In the level grid the leaf's float values follow the record directly; in the cut grid nothing
// does.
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
// Four bytes for each voxel of a leaf, active or not; counted for the level grid alone.
constexpr int64_t kLeafValueBytes = kCsLeafVoxels * 4;

struct ToolFields {
  int32_t kind;
  int32_t cutting;
  int64_t count; // spans, triangles or insert corners
  double voxel;  // a soup's; 0 for the others
  double low;    // an insert's depth range; 0 for the others
  double high;
};
constexpr RecordField_t kToolFields[] = {
    RECORD_I32(ToolFields, kind), RECORD_I32(ToolFields, cutting),
    RECORD_INT(ToolFields, count, 8), RECORD_F64(ToolFields, voxel),
    RECORD_F64(ToolFields, low), RECORD_F64(ToolFields, high)};
constexpr RecordDesc_t kToolDesc = {"environment tool", kToolFields, 6,
                                    sizeof(ToolFields)};
static_assert(RecordDescValid(kToolDesc));
constexpr int64_t kToolBytes = 4 + 4 + 8 + 3 * 8;

// Describes the engine's CsSpan_t itself, with no struct in between, so WriteTool can pass its
// spans straight to RecordWrite. A change to CsSpan_t's fields therefore changes what is stored
// unless this table is kept in step.
constexpr RecordField_t kSpanFields[] = {
    RECORD_F64(CsSpan_t, r), RECORD_F64(CsSpan_t, z), RECORD_F64(CsSpan_t, cr),
    RECORD_F64(CsSpan_t, cz), RECORD_I32(CsSpan_t, arc)};
constexpr RecordDesc_t kSpanDesc = {"environment span", kSpanFields, 5,
                                    sizeof(CsSpan_t)};
static_assert(RecordDescValid(kSpanDesc));
// 36 bytes: four doubles and the 32-bit arc, without any padding CsSpan_t has at its end.
constexpr int64_t kSpanBytes = 4 * 8 + 4;

// Three corners one after another, each as x, y, z.
struct TriangleFields {
  double corners[9];
};
constexpr RecordField_t kTriangleFields[] = {
    RECORD_F64(TriangleFields, corners)};
constexpr RecordDesc_t kTriangleDesc = {"environment triangle", kTriangleFields,
                                        1, sizeof(TriangleFields)};
static_assert(RecordDescValid(kTriangleDesc));
constexpr int64_t kTriangleBytes = 9 * 8;

struct CornerFields {
  double at[2]; // axial, radial
};
constexpr RecordField_t kCornerFields[] = {RECORD_F64(CornerFields, at)};
constexpr RecordDesc_t kCornerDesc = {"environment insert corner",
                                      kCornerFields, 1, sizeof(CornerFields)};
static_assert(RecordDescValid(kCornerDesc));
constexpr int64_t kCornerBytes = 2 * 8;

// The fewest items a tool's maker takes, by tool kind (profile, soup,
// insert), and the most insert corners (the maker's crossing check is
// quadratic in them).
constexpr int64_t kToolItemsMin[4] = {0, 2, 1, 3};
constexpr int64_t kInsertCornersMax = 4096;

struct LatheFields {
  double origin[3];
  double axial[3];
  double radial[3];
  double degrees;
};
constexpr RecordField_t kLatheFields[] = {
    RECORD_F64(LatheFields, origin), RECORD_F64(LatheFields, axial),
    RECORD_F64(LatheFields, radial), RECORD_F64(LatheFields, degrees)};
constexpr RecordDesc_t kLatheDesc = {"environment lathe", kLatheFields, 4,
                                     sizeof(LatheFields)};
static_assert(RecordDescValid(kLatheDesc));
constexpr int64_t kLatheBytes = 10 * 8;

// Body size of a grid section, which must equal what WriteGrid puts out after the head, since
// ReadGrid refuses a length that is off by even a byte. A cut grid with 2 tiles and 1 leaf takes
// 56 + 2 * 24 + 76 = 180 bytes.
int64_t GridSectionBytes(const CsStoredGrid_t &g, bool values) {
  return kGridBytes + kTileBytes * static_cast<int64_t>(g.tiles.size()) +
         (kLeafBytes + (values ? kLeafValueBytes : 0)) *
             static_cast<int64_t>(g.leaves.size());
}

bool WriteSectionHead(FILE *stream, int32_t kind, int64_t length) {
  const SectionHead head{kind, length};
  return RecordWrite(&kSectionHeadDesc, kLayout, stream, &head) == ERR_OK;
}

// Writes head, grid fields, tiles, then leaves, each leaf's values right behind its record. values
// is true for the level grid and false for the cut marks, and must be the same here as in the
// caller's length sum. Returns false at the first write that fails, leaving the stream part
// written.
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
    // Copies the float's bits into the integer field, so the value comes back bit for bit; a plain
    // assignment would convert it and drop the fraction.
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
    // The values go out as raw memory, not through a record, which is why the byte order is
    // asserted at the top.
    if (values && StreamWrite(l.values, 4, kCsLeafVoxels, stream) !=
                      static_cast<size_t>(kCsLeafVoxels)) {
      return false;
    }
  }
  return true;
}

// Any kind other than profile or soup is sized as insert corners, so a kind read from a stream has
// to be range-checked before it gets here, as ReadTool does.
int64_t ToolItemBytes(int32_t kind) {
  return kind == kCsStoredProfile ? kSpanBytes
         : kind == kCsStoredSoup  ? kTriangleBytes
                                  : kCornerBytes;
}

// Number of records a tool needs. A soup holds three points per triangle and an insert two numbers
// per corner, so 12 soup points give 4 triangles and 8 insert numbers give 4 corners.
int64_t ToolItems(const CsStoredTool_t &t) {
  return static_cast<int64_t>(t.kind == kCsStoredProfile ? t.spans.size()
                              : t.kind == kCsStoredSoup  ? t.corners.size() / 3
                                                         : t.points.size() / 2);
}

// A profile of 5 spans takes 40 + 5 * 36 = 220 bytes.
int64_t ToolSectionBytes(const CsStoredTool_t &t) {
  return kToolBytes + ToolItems(t) * ToolItemBytes(t.kind);
}

// The count stored in the tool's fields also drives the loop below, so the items written agree
// with both the count and the section length.
bool WriteTool(FILE *stream, const CsStoredTool_t &t) {
  if (!WriteSectionHead(stream, kSectionTool, ToolSectionBytes(t)))
    return false;
  const ToolFields f{t.kind, t.cutting, ToolItems(t), t.voxel, t.low, t.high};
  if (RecordWrite(&kToolDesc, kLayout, stream, &f) != ERR_OK)
    return false;
  for (int64_t k = 0; k < f.count; ++k) {
    ErrorKind rc = ERR_OK;
    if (t.kind == kCsStoredProfile) {
      rc = RecordWrite(&kSpanDesc, kLayout, stream, &t.spans[k]);
    } else if (t.kind == kCsStoredSoup) {
      TriangleFields r{};
      for (int c = 0; c < 3; ++c) {
        // Triangle k owns points 3k to 3k + 2: triangle 1 takes points 3, 4 and 5.
        const Vec3_t &p = t.corners[3 * k + c];
        r.corners[3 * c] = p.x, r.corners[3 * c + 1] = p.y,
                  r.corners[3 * c + 2] = p.z;
      }
      rc = RecordWrite(&kTriangleDesc, kLayout, stream, &r);
    } else {
      const CornerFields r{{t.points[2 * k], t.points[2 * k + 1]}};
      rc = RecordWrite(&kCornerDesc, kLayout, stream, &r);
    }
    if (rc != ERR_OK)
      return false;
  }
  return true;
}

bool WriteLathe(FILE *stream, const CsStoredLathe_t &l) {
  if (!WriteSectionHead(stream, kSectionLathe, kLatheBytes))
    return false;
  const LatheFields f{{l.origin.x, l.origin.y, l.origin.z},
                      {l.axial.x, l.axial.y, l.axial.z},
                      {l.radial.x, l.radial.y, l.radial.z},
                      l.degrees};
  return RecordWrite(&kLatheDesc, kLayout, stream, &f) == ERR_OK;
}

// ---- Reading ----------------------------------------------------------------

// A place given by a tile or leaf: its level (0 a leaf) and origin.
struct Place {
  int32_t level;
  int32_t x, y, z;
  // Orders by level first, then by x, y and z. PlacesDistinct sorts and searches with this order,
  // and it must agree with operator== so that equal places end up side by side.
  bool operator<(const Place &o) const {
    return std::tie(level, x, y, z) < std::tie(o.level, o.x, o.y, o.z);
  }
  bool operator==(const Place &o) const {
    return level == o.level && x == o.x && y == o.y && z == o.z;
  }
};

// Rounds v down to a multiple of side, also below zero: -5 with side 8 gives floor(-0.625) = -1
// and so -8, where integer division would give 0 and name the wrong parent. A double holds each
// 32-bit value exactly.
int32_t AlignDown(int32_t v, int32_t side) {
  return static_cast<int32_t>(
      static_cast<int64_t>(std::floor(static_cast<double>(v) / side)) * side);
}

// Accepts an origin that is a multiple of the side on each axis and whose whole cube lies within
// plus or minus kIndexRange. The 64-bit copy keeps v + side from overflowing for origins near the
// 32-bit limit.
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
  // One sort serves both tests: duplicates become neighbours for adjacent_find, and the parent
  // lookup below can use a binary search.
  std::sort(places->begin(), places->end());
  if (std::adjacent_find(places->begin(), places->end()) != places->end())
    return false;
  for (const Place &p : *places) {
    // For each coarser level, works out the one aligned tile that would contain this place and
    // looks for it. A leaf starts at level 1, a tile at the level above its own. Places of the
    // same level need no overlap test: with aligned origins, two different ones cannot overlap.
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
  // Each count is held to what the remaining bytes could carry before it is multiplied, so neither
  // product can overflow. The records must then fill the section exactly: a cut grid of 180 bytes
  // has 124 left after its fields, which 2 tiles and 1 leaf use up as 48 + 76.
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
    if (!CsCoordUsable(o))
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
  // The writer widened a float, so narrowing must lose nothing. 1.5 passes; the double nearest 0.1
  // does not and marks the block as corrupt.
  if (static_cast<double>(g->background) != f.background && values)
    return ErrorFail(ERR_READ, kSrc);
  // Running count of active voxels over tiles and leaves, compared with kVoxelCap after each item
  // so that reading stops as soon as it is passed. It is a double because a coarse tile's side
  // cubed can exceed 32 bits.
  double active = 0;
  std::vector<Place> places;
  g->tiles.clear();
  g->leaves.clear();
  // The lists grow as records arrive instead of being sized from the count, so a block that claims
  // more than it holds fails at a read, not at a huge allocation.
  for (int64_t k = 0; k < f.tileCount; ++k) {
    TileFields r{};
    if (RecordRead(&kTileDesc, kLayout, RECORD_FORM_WIDE, stream, &r) != ERR_OK)
      return ErrorFail(ERR_READ, kSrc);
    CsStoredTile_t t{};
    float value = 0;
    std::memcpy(&value, &r.valueBits, 4);
    // The level has to pass here before it is used as an index into kCsTileSide.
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
    // The cut grid must carry zeros. Negative zero passes the test below but is kept as plain
    // zero.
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
    // The leaf is added first and filled in place, which spares a copy of its value array. A
    // failure part way leaves it half filled; the caller then drops the whole block.
    g->leaves.emplace_back();
    CsStoredLeaf_t &l = g->leaves.back();
    for (int a = 0; a < 3; ++a)
      l.origin[a] = r.origin[a];
    std::memcpy(l.mask, r.mask, sizeof l.mask);
    // A leaf counts for the bits set in its mask, not for its full volume as an active tile does.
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
    // Leaves join the same list as the tiles, at level 0, so a leaf lying inside a tile is found
    // as well.
    places.push_back(Place{0, r.origin[0], r.origin[1], r.origin[2]});
  }
  return PlacesDistinct(&places) ? ERR_OK : ErrorFail(ERR_READ, kSrc);
}

// Reads one tool section of `length` bytes: every field a tool's kind does
// not use is zero, every value finite and within the engine's coordinates.
ErrorKind ReadTool(FILE *stream, int64_t length, CsStoredTool_t *t) {
  ToolFields f{};
  if (length < kToolBytes ||
      RecordRead(&kToolDesc, kLayout, RECORD_FORM_WIDE, stream, &f) != ERR_OK)
    return ErrorFail(ERR_READ, kSrc);
  // The kind is settled first because it selects the item size and indexes kToolItemsMin below.
  if (f.kind < kCsStoredProfile || f.kind > kCsStoredInsert ||
      (f.cutting != 0 && f.cutting != 1))
    return ErrorFail(ERR_READ, kSrc);
  const int64_t item = ToolItemBytes(f.kind);
  const int64_t rest = length - kToolBytes;
  // As for grids, the count is bounded by division and then has to fill the section exactly. A
  // profile section of 112 bytes has 72 left after its fields, which is 2 spans of 36 bytes, the
  // fewest a profile may have.
  if (f.count < kToolItemsMin[f.kind] || f.count > rest / item ||
      f.count * item != rest ||
      (f.kind == kCsStoredInsert && f.count > kInsertCornersMax))
    return ErrorFail(ERR_READ, kSrc);
  const bool soup = f.kind == kCsStoredSoup, insert = f.kind == kCsStoredInsert;
  if (soup ? !(std::isfinite(f.voxel) && f.voxel >= kVoxelMin &&
               f.voxel <= kCsCoordLimit)
           : f.voxel != 0)
    return ErrorFail(ERR_READ, kSrc);
  if (insert ? !(CsCoordUsable(f.low) && CsCoordUsable(f.high) && f.high > f.low)
             : (f.low != 0 || f.high != 0))
    return ErrorFail(ERR_READ, kSrc);
  t->kind = f.kind;
  t->cutting = f.cutting;
  t->voxel = f.voxel;
  t->low = f.low, t->high = f.high;
  for (int64_t k = 0; k < f.count; ++k) {
    if (f.kind == kCsStoredProfile) {
      CsSpan_t r{};
      if (RecordRead(&kSpanDesc, kLayout, RECORD_FORM_WIDE, stream, &r) !=
              ERR_OK ||
          !CsCoordUsable(r.r) || !CsCoordUsable(r.z) || !CsCoordUsable(r.cr) || !CsCoordUsable(r.cz) ||
          r.arc < -1 || r.arc > 1)
        return ErrorFail(ERR_READ, kSrc);
      // A line's centre says nothing: it is stored as zero.
      if (r.arc == 0 && (r.cr != 0 || r.cz != 0))
        return ErrorFail(ERR_READ, kSrc);
      t->spans.push_back(r);
    } else if (soup) {
      TriangleFields r{};
      if (RecordRead(&kTriangleDesc, kLayout, RECORD_FORM_WIDE, stream, &r) !=
          ERR_OK)
        return ErrorFail(ERR_READ, kSrc);
      for (int c = 0; c < 3; ++c) {
        const Vec3_t p{r.corners[3 * c], r.corners[3 * c + 1],
                       r.corners[3 * c + 2]};
        if (!CsCoordUsable(p.x) || !CsCoordUsable(p.y) || !CsCoordUsable(p.z))
          return ErrorFail(ERR_READ, kSrc);
        t->corners.push_back(p);
      }
    } else {
      CornerFields r{};
      if (RecordRead(&kCornerDesc, kLayout, RECORD_FORM_WIDE, stream, &r) !=
              ERR_OK ||
          !CsCoordUsable(r.at[0]) || !CsCoordUsable(r.at[1]))
        return ErrorFail(ERR_READ, kSrc);
      t->points.push_back(r.at[0]);
      t->points.push_back(r.at[1]);
    }
  }
  return ERR_OK;
}

// The section has a fixed size, so any other length is refused before a byte of it is read.
ErrorKind ReadLathe(FILE *stream, int64_t length, CsStoredLathe_t *l) {
  LatheFields f{};
  if (length != kLatheBytes ||
      RecordRead(&kLatheDesc, kLayout, RECORD_FORM_WIDE, stream, &f) != ERR_OK)
    return ErrorFail(ERR_READ, kSrc);
  for (const double *v : {f.origin, f.axial, f.radial}) {
    if (!CsCoordUsable(v[0]) || !CsCoordUsable(v[1]) || !CsCoordUsable(v[2]))
      return ErrorFail(ERR_READ, kSrc);
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. 0 is
  // allowed and 360 is not.
  if (!(f.degrees >= 0 && f.degrees < 360))
    return ErrorFail(ERR_READ, kSrc);
  l->origin = {f.origin[0], f.origin[1], f.origin[2]};
  l->axial = {f.axial[0], f.axial[1], f.axial[2]};
  l->radial = {f.radial[0], f.radial[1], f.radial[2]};
  l->degrees = f.degrees;
  return ERR_OK;
}

// What one block holds, read and checked.
struct StoredBlock {
  CsStoredStock_t stock;
  std::vector<CsStoredTool_t> tools;
  // lathe below holds something read from the block only when this is true.
  bool hasLathe = false;
  CsStoredLathe_t lathe;
};

// Reads one block and leaves the stream just behind its last section, so other data may follow it.
// On failure the stream stays wherever reading stopped and the block may be part filled, so the
// caller must not use it.
ErrorKind ReadBlock(FILE *stream, StoredBlock *block) {
  CsStoredStock_t *out = &block->stock;
  char magic[8];
  if (StreamRead(magic, 1, sizeof magic, stream) != sizeof magic)
    return ErrorFail(ERR_READ, kSrc);
  if (std::memcmp(magic, kCsEnvMagic, sizeof magic) != 0)
    return ErrorFail(ERR_READ, kSrc);
  CsEnvHead_t head{};
  if (RecordRead(&kCsEnvHeadDesc, kLayout, RECORD_FORM_WIDE, stream, &head) !=
      ERR_OK)
    return ErrorFail(ERR_READ, kSrc);
  if (head.format < 1 || head.format > kCsEnvFormat ||
      head.length < kHeadBytes)
    return ErrorFail(ERR_READ, kSrc);
  // A format 1 block may hold nothing beyond the cut section; a tool or lathe section in one is
  // refused as an unknown kind.
  const int32_t lastKind =
      head.format >= kFormatTools ? kSectionLathe : kSectionCut;
  int64_t left = head.length - kHeadBytes;
  // Indexed by section kind, with slot 0 unused. A new kind needs this array made longer.
  bool seen[6] = {false, false, false, false, false, false};
  while (left > 0) {
    SectionHead s{};
    if (left < kSectionHeadBytes)
      return ErrorFail(ERR_READ, kSrc);
    if (RecordRead(&kSectionHeadDesc, kLayout, RECORD_FORM_WIDE, stream, &s) !=
        ERR_OK)
      return ErrorFail(ERR_READ, kSrc);
    // The head comes off before the body's length is checked: with 100 bytes left, 12 go to the
    // head and a body of 89 is refused.
    left -= kSectionHeadBytes;
    // Tools come in any number; every other section once.
    if (s.kind < kSectionStock || s.kind > lastKind ||
        (seen[s.kind] && s.kind != kSectionTool) || s.length < 0 ||
        s.length > left) {
      return ErrorFail(ERR_READ, kSrc);
    }
    seen[s.kind] = true;
    ErrorKind rc = ERR_OK;
    if (s.kind == kSectionStock) {
      StockFields f{};
      if (s.length != kStockBytes ||
          RecordRead(&kStockDesc, kLayout, RECORD_FORM_WIDE, stream, &f) !=
              ERR_OK ||
          !CsCoordUsable(f.floorZ) || !CsCoordUsable(f.clashTolerance)) {
        return ErrorFail(ERR_READ, kSrc);
      }
      out->floorZ = f.floorZ;
      // Any negative tolerance becomes exactly -1, so -0.3 and -7 read back the same.
      out->clashTolerance = f.clashTolerance < 0 ? -1 : f.clashTolerance;
    } else if (s.kind == kSectionTool) {
      block->tools.emplace_back();
      rc = ReadTool(stream, s.length, &block->tools.back());
    } else if (s.kind == kSectionLathe) {
      block->hasLathe = true;
      rc = ReadLathe(stream, s.length, &block->lathe);
    } else {
      rc = ReadGrid(stream, s.length, s.kind == kSectionLevel,
                    s.kind == kSectionLevel ? &out->level : &out->cut);
    }
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    // Relies on each section reader having consumed exactly s.length bytes, which their length
    // checks enforce. A reader that took fewer would leave the next section head misread.
    left -= s.length;
  }
  // Stock, level and cut are required, in whatever order they came. A block without tools or a
  // lathe is complete.
  if (!seen[kSectionStock] || !seen[kSectionLevel] || !seen[kSectionCut])
    return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

// Walks the handles by reference so that CsToolFree gets the address of the vector's own slot,
// then empties the vector so no freed handle stays in it.
void FreeAll(std::vector<CsTool_t *> *tools, CsLathe_t **lathe) {
  for (CsTool_t *&t : *tools)
    CsToolFree(&t);
  tools->clear();
  CsLatheFree(lathe);
}

// The objects a read or a restore hands over, made whole before any is
// handed: the stock's new state and the new tools and lathe.
struct Made {
  CsStock_t *stock = nullptr;
  std::vector<CsTool_t *> tools;
  CsLathe_t *lathe = nullptr;
  // Frees whatever was not handed over, so an early return or an exception while objects are being
  // made needs no clean-up of its own. After a hand-over it frees the environment's former stock
  // state.
  ~Made() {
    CsStockFree(&stock);
    FreeAll(&tools, &lathe);
  }
  // The stock's state is swapped instead of its pointer, so env->stock remains the handle the
  // caller already holds.
  void HandOver(CsEnvironment_t *env) {
    CsStockSwapState(env->stock, stock);
    env->tools = tools;
    env->lathe = lathe;
    // The environment now owns these handles; without clearing them the destructor would free them
    // as well.
    tools.clear();
    lathe = nullptr;
  }
};

// Makes the objects of checked records; anything a maker (or OpenVDB) still
// refuses is a corrupt block.
ErrorKind MakeFromStored(const StoredBlock &block, Made *made) {
  // Other errors, such as ERR_NO_MEMORY, pass through unchanged, so a caller can tell a bad block
  // from a shortage of memory.
  auto corrupt = [](ErrorKind rc) {
    return rc == ERR_FAILED || rc == ERR_BAD_ARG ? ERR_READ : rc;
  };
  ErrorKind rc = CsStockFromStored(block.stock, &made->stock);
  if (rc != ERR_OK)
    return ErrorFail(corrupt(rc), kSrc);
  // With the room set aside, push_back below cannot throw and lose a tool that has been made but
  // is not yet held by anything.
  made->tools.reserve(block.tools.size());
  for (const CsStoredTool_t &t : block.tools) {
    CsTool_t *tool = nullptr;
    rc = CsToolFromStored(t, &tool);
    if (rc != ERR_OK)
      return ErrorFail(corrupt(rc), kSrc);
    made->tools.push_back(tool);
  }
  if (block.hasLathe) {
    rc = CsLatheFromStored(block.lathe, &made->lathe);
    if (rc != ERR_OK)
      return ErrorFail(corrupt(rc), kSrc);
  }
  return ERR_OK;
}

// Needs a stock and no null among the tools; a null lathe is fine. Read and restore need the stock
// as well, since they swap the new state into it.
bool Usable(const CsEnvironment_t *env) {
  if (env == nullptr || env->stock == nullptr)
    return false;
  return std::find(env->tools.begin(), env->tools.end(), nullptr) ==
         env->tools.end();
}

} // namespace

// Converts everything to records before the first byte goes out, so an object that cannot be
// stored, or a lack of memory at that stage, leaves the stream untouched. A later write failure
// leaves a partial block and gives ERR_WRITE.
ErrorKind CsEnvironmentWrite(const CsEnvironment_t *env, FILE *stream) {
  if (!Usable(env))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CsStoredStock_t stored;
  std::vector<CsStoredTool_t> tools(env->tools.size());
  CsStoredLathe_t lathe;
  try {
    ErrorKind rc = CsStockStore(env->stock, &stored);
    for (size_t k = 0; k < tools.size() && rc == ERR_OK; ++k)
      rc = CsToolStore(env->tools[k], &tools[k]);
    if (rc == ERR_OK && env->lathe != nullptr)
      rc = CsLatheStore(env->lathe, &lathe);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
  } catch (const std::bad_alloc &) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  // The three heads are those of stock, level and cut. This sum has to match the bytes written
  // below, because the reader walks the sections by it; a lathe, for instance, adds 12 + 80 = 92.
  int64_t length = kHeadBytes + 3 * kSectionHeadBytes + kStockBytes +
                   GridSectionBytes(stored.level, true) +
                   GridSectionBytes(stored.cut, false);
  for (const CsStoredTool_t &t : tools)
    length += kSectionHeadBytes + ToolSectionBytes(t);
  if (env->lathe != nullptr)
    length += kSectionHeadBytes + kLatheBytes;
  const CsEnvHead_t head{kCsEnvFormat, length};
  const StockFields fields{stored.floorZ, stored.clashTolerance};
  // The chain stops at the first failed write, and ok then also keeps the tools and lathe from
  // being written.
  bool ok =
      StreamWrite(kCsEnvMagic, 1, 8, stream) == 8 &&
      RecordWrite(&kCsEnvHeadDesc, kLayout, stream, &head) == ERR_OK &&
      WriteSectionHead(stream, kSectionStock, kStockBytes) &&
      RecordWrite(&kStockDesc, kLayout, stream, &fields) == ERR_OK &&
      WriteGrid(stream, kSectionLevel, stored.level, true) &&
      WriteGrid(stream, kSectionCut, stored.cut, false);
  for (size_t k = 0; k < tools.size() && ok; ++k)
    ok = WriteTool(stream, tools[k]);
  if (ok && env->lathe != nullptr)
    ok = WriteLathe(stream, lathe);
  return ok ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

// Bytes become checked records, records become objects, and the environment changes at the
// hand-over alone. A corrupt block therefore gives ERR_READ with the environment as it was.
ErrorKind CsEnvironmentRead(FILE *stream, CsEnvironment_t *env) {
  if (!Usable(env))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  try {
    StoredBlock block;
    ErrorKind rc = ReadBlock(stream, &block);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    Made made;
    rc = MakeFromStored(block, &made);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    made.HandOver(env);
    return ERR_OK;
  } catch (const std::bad_alloc &) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
}

namespace {

// Copies of the stock, tools and lathe, all made or none.
ErrorKind CopyAll(CsStock_t *stock, const std::vector<CsTool_t *> &tools,
                  const CsLathe_t *lathe, Made *made) {
  ErrorKind rc = CsStockCopy(stock, &made->stock);
  if (rc != ERR_OK)
    return ErrorFail(rc, kSrc);
  // Reserved for the same reason as in MakeFromStored: a fresh copy must not be lost to a failing
  // push_back.
  made->tools.reserve(tools.size());
  for (const CsTool_t *t : tools) {
    CsTool_t *copy = nullptr;
    rc = CsToolCopy(t, &copy);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    made->tools.push_back(copy);
  }
  if (lathe != nullptr) {
    // The lathe is copied by way of its stored record, the same form a block uses, whereas the
    // stock and tools have copy functions of their own.
    CsStoredLathe_t stored;
    rc = CsLatheStore(lathe, &stored);
    if (rc == ERR_OK)
      rc = CsLatheFromStored(stored, &made->lathe);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

} // namespace

// Sets the result to null before anything else can fail, so after an error the caller holds null
// and not an old pointer. On success the caller owns the snapshot.
ErrorKind CsEnvironmentSnapshot(const CsEnvironment_t *env,
                                CsEnvironmentSnapshot_t **out) {
  if (out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!Usable(env))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  try {
    Made made;
    ErrorKind rc = CopyAll(env->stock, env->tools, env->lathe, &made);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    // Allocated while made still owns the copies: if new throws, they are freed with it. The swaps
    // after it cannot throw and leave made with nulls and an empty list.
    CsEnvironmentSnapshot_t *snap = new CsEnvironmentSnapshot_t;
    std::swap(snap->stock, made.stock);
    std::swap(snap->tools, made.tools);
    std::swap(snap->lathe, made.lathe);
    *out = snap;
    return ERR_OK;
  } catch (const std::bad_alloc &) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
}

// Copies the snapshot's objects instead of giving them away, so one snapshot can be restored many
// times and still has to be freed by its owner.
ErrorKind CsEnvironmentRestore(const CsEnvironmentSnapshot_t *snapshot,
                               CsEnvironment_t *env) {
  if (snapshot == nullptr || !Usable(env))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  try {
    Made made;
    ErrorKind rc =
        CopyAll(snapshot->stock, snapshot->tools, snapshot->lathe, &made);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
    made.HandOver(env);
    return ERR_OK;
  } catch (const std::bad_alloc &) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
}

// Takes the address of the caller's pointer and sets it to null, so a second call does nothing.
void CsEnvironmentSnapshotFree(CsEnvironmentSnapshot_t **snapshot) {
  if (snapshot == nullptr || *snapshot == nullptr)
    return;
  CsStockFree(&(*snapshot)->stock);
  FreeAll(&(*snapshot)->tools, &(*snapshot)->lathe);
  delete *snapshot;
  *snapshot = nullptr;
}

// Releases the tools and lathe but leaves the stock alone; its handle stays with the caller. A
// null env is ignored.
void CsEnvironmentFreeTools(CsEnvironment_t *env) {
  if (env != nullptr)
    FreeAll(&env->tools, &env->lathe);
}
