#include "simulation/StockGrid.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/UStr.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "platform/platform.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"

namespace {

constexpr const char* kSrc = "src/Stock";

static_assert(std::endian::native == std::endian::little, "the grid file is little-endian, written as in memory");
static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4 && sizeof(double) == 8, "grid file widths");

// Texture pairs per node in the triangulation part, and floats per pair.
constexpr int64_t kTexPairsPerNode = 6;
constexpr int64_t kFloatsPerPair = 2;
// Flag words written for a Z-map without them, a chunk at a time.
constexpr int64_t kZeroChunk = 4096;

const Gbuff_t* SessionZmap(const Stock_t* stock) {
  const CutSim_t* s = stock->session;
  if (s == nullptr || s->zmap == nullptr || s->zmap->heights == nullptr) return nullptr;
  if (s->zmap->nx <= 0 || s->zmap->ny <= 0) return nullptr;
  const int64_t n = int64_t{s->zmap->nx} * s->zmap->ny;
  return n <= s->zmap->capacity ? s->zmap : nullptr;
}

int64_t Cells(const Gbuff_t* z) { return int64_t{z->nx} * z->ny; }

// The triangulation record when it covers the grid, else null.
const GbuffTriTexture_t* Triangulation(const Gbuff_t* z) {
  const auto* t = static_cast<const GbuffTriTexture_t*>(z->triangulation);
  if (t == nullptr || t->topCoords == nullptr || t->floorCoords == nullptr || t->capacity < Cells(z)) return nullptr;
  return t;
}

bool Put(FILE* f, const void* data, size_t bytes) { return bytes == 0 || std::fwrite(data, 1, bytes, f) == bytes; }
bool Get(FILE* f, void* data, size_t bytes) { return bytes == 0 || std::fread(data, 1, bytes, f) == bytes; }

// Parts 1-3: stamp, heights, flag words (zeros when the Z-map has none).
bool WriteCells(FILE* f, const Gbuff_t* z) {
  const int64_t n = Cells(z);
  if (!Put(f, &z->stamp, 4) || !Put(f, z->heights, static_cast<size_t>(n) * 4)) return false;
  if (z->cellFlags != nullptr) return Put(f, z->cellFlags, static_cast<size_t>(n) * 4);
  static const int32_t zeros[kZeroChunk] = {};
  for (int64_t done = 0; done < n; done += kZeroChunk) {
    const int64_t k = n - done < kZeroChunk ? n - done : kZeroChunk;
    if (!Put(f, zeros, static_cast<size_t>(k) * 4)) return false;
  }
  return true;
}

bool WriteTriangulation(FILE* f, const Gbuff_t* z) {
  const GbuffTriTexture_t* t = Triangulation(z);
  const int32_t flag = t != nullptr ? 1 : 0;
  if (!Put(f, &flag, 4)) return false;
  if (t == nullptr) return true;
  const size_t coords = static_cast<size_t>(Cells(z) * kTexPairsPerNode * kFloatsPerPair) * 4;
  const int32_t stamp = t->stamp;
  return Put(f, t->topCoords, coords) && Put(f, t->floorCoords, coords) && Put(f, &t->zMin, 8) &&
         Put(f, &t->zMax, 8) && Put(f, &stamp, 4);
}

// Remakes a pair of reader arrays of `count` elements unless they are at
// hand; false (both freed) when memory runs out.
template <typename A, typename B>
bool EnsurePair(A** a, B** b, int64_t* have, int64_t count) {
  if (*a != nullptr && *b != nullptr && *have == count) return true;
  std::free(*a);
  std::free(*b);
  *a = static_cast<A*>(std::calloc(static_cast<size_t>(count), sizeof(A)));
  *b = static_cast<B*>(std::calloc(static_cast<size_t>(count), sizeof(B)));
  *have = count;
  if (*a != nullptr && *b != nullptr) return true;
  std::free(*a);
  std::free(*b);
  *a = nullptr;
  *b = nullptr;
  *have = 0;
  return false;
}

// Parts 1-3 read into the session's reader arrays; the stamp into *stamp.
bool ReadCells(FILE* f, const Gbuff_t* z, CutSimScratch_t* s, int32_t* stamp) {
  if (!EnsurePair(&s->heights, &s->flags, &s->nodes, z->capacity)) return false;
  const size_t bytes = static_cast<size_t>(Cells(z)) * 4;
  return Get(f, stamp, 4) && Get(f, s->heights, bytes) && Get(f, s->flags, bytes);
}

// The arrays change places: the Z-map's old ones are the next read's.
void CommitCells(Gbuff_t* z, CutSimScratch_t* s, int32_t stamp) {
  std::swap(z->heights, s->heights);
  std::swap(z->cellFlags, s->flags);
  z->stamp = stamp;
}

struct TriPart {
  double zMin = 0, zMax = 0;
  int32_t stamp = 0;
};

// The triangulation part after the flag, into the reader's texture arrays
// (of the record's own size, so that they can change places with its own).
bool ReadTriangulation(FILE* f, const Gbuff_t* z, const GbuffTriTexture_t* t, CutSimScratch_t* s, TriPart* out) {
  const int64_t recordFloats = t->capacity * kTexPairsPerNode * kFloatsPerPair;
  if (!EnsurePair(&s->top, &s->floor, &s->texFloats, recordFloats)) return false;
  const size_t bytes = static_cast<size_t>(Cells(z) * kTexPairsPerNode * kFloatsPerPair) * 4;
  return Get(f, s->top, bytes) && Get(f, s->floor, bytes) && Get(f, &out->zMin, 8) && Get(f, &out->zMax, 8) &&
         Get(f, &out->stamp, 4);
}

void CommitTriangulation(GbuffTriTexture_t* t, CutSimScratch_t* s, const TriPart& part) {
  std::swap(t->topCoords, s->top);
  std::swap(t->floorCoords, s->floor);
  t->zMin = part.zMin;
  t->zMax = part.zMax;
  t->stamp = part.stamp;
}

size_t PathUnits(const char16_t* path) {
  size_t n = 0;
  while (path[n] != u'\0' && n <= kStockGridMaxPath) ++n;
  return n;
}

}  // namespace

std::string StockGridFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int64_t StockGridFileBytes(int64_t cells, bool withTriangulation) {
  const int64_t base = 4 + 8 * cells + 4;
  return withTriangulation ? base + 2 * cells * kTexPairsPerNode * kFloatsPerPair * 4 + 8 + 8 + 4 : base;
}

ErrorKind StockGridWriteFile(Stock_t* stock, const char16_t* path) {
  if (stock == nullptr) return ERR_OK;
  const Gbuff_t* z = SessionZmap(stock);
  if (z == nullptr || path == nullptr || path[0] == u'\0') return ErrorFail(ERR_BAD_ARG, kSrc);
  if (PathUnits(path) > kStockGridMaxPath) return ErrorFail(ERR_BAD_ARG, kSrc);
  const std::string target = UStrToSystemPath(path);
  // A folder (or anything but a file) under the target's name is refused
  // before anything is written.
  struct stat info {};
  if (stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return ErrorFail(ERR_WRITE, kSrc);
  const size_t slash = target.rfind('/');
  const std::string prefix = "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  std::string sibling;
  if (!PlatformTempFile(StockGridFolder(target).c_str(), prefix.c_str(), &sibling)) return ErrorFail(ERR_WRITE, kSrc);
  FILE* f = std::fopen(sibling.c_str(), "wb");
  bool ok = f != nullptr && WriteCells(f, z) && WriteTriangulation(f, z);
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(sibling.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(sibling.c_str());
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind StockGridReadFile(Stock_t* stock, const char16_t* path) {
  if (stock == nullptr) return ERR_OK;
  const Gbuff_t* live = SessionZmap(stock);
  if (live == nullptr || path == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CutSim_t* session = stock->session;
  Gbuff_t* z = session->zmap;
  FILE* f = UStrOpenFile(path, u"rb");
  if (f == nullptr) {
    // No such file (a folder is none either) is a missing argument; a file
    // that is there and does not open is a failed read.
    const bool missing = errno == ENOENT || errno == ENOTDIR || errno == EISDIR || errno == ENAMETOOLONG ||
                         path[0] == u'\0';
    return ErrorFail(missing ? ERR_BAD_ARG : ERR_READ, kSrc);
  }
  struct stat info {};
  const int64_t n = Cells(z);
  const int64_t plain = StockGridFileBytes(n, false), full = StockGridFileBytes(n, true);
  bool ok = fstat(fileno(f), &info) == 0 && (info.st_size == plain || info.st_size == full);
  int32_t stamp = 0, flag = -1;
  ok = ok && ReadCells(f, z, &session->scratch, &stamp) && Get(f, &flag, 4);
  // The flag must announce exactly what the length holds.
  ok = ok && ((flag == 0 && info.st_size == plain) || (flag == 1 && info.st_size == full));
  const GbuffTriTexture_t* texture = Triangulation(z);
  const bool takeTri = ok && flag == 1 && texture != nullptr;
  TriPart tri;
  if (takeTri) ok = ReadTriangulation(f, z, texture, &session->scratch, &tri);
  std::fclose(f);
  if (!ok) return ErrorFail(ERR_READ, kSrc);
  CommitCells(z, &session->scratch, stamp);
  if (takeTri) CommitTriangulation(static_cast<GbuffTriTexture_t*>(z->triangulation), &session->scratch, tri);
  return ERR_OK;
}

ErrorKind StockGridWrite(Stock_t* stock, FILE* f) {
  if (stock == nullptr) return ERR_OK;
  const Gbuff_t* z = SessionZmap(stock);
  if (z == nullptr || f == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!WriteCells(f, z)) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind StockGridRead(Stock_t* stock, FILE* f) {
  if (stock == nullptr) return ERR_OK;
  if (SessionZmap(stock) == nullptr || f == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Gbuff_t* z = stock->session->zmap;
  int32_t stamp = 0;
  if (!ReadCells(f, z, &stock->session->scratch, &stamp)) return ErrorFail(ERR_READ, kSrc);
  CommitCells(z, &stock->session->scratch, stamp);
  return ERR_OK;
}
