#include "simulation/StockGrid.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// The trailer's mark ("QZC1" in the file) and its length with the sum.
constexpr uint32_t kTrailerMark = 0x31435a51u;
constexpr int64_t kTrailerBytes = 4 + 8;
// Bytes of a triangulation part in a file read into a Z-map without one,
// summed a piece at a time.
constexpr size_t kSkipChunk = 1 << 16;

// The checksum of a file's payload, Fletcher's: four lanes over its 32-bit
// words (lane k takes words k, k + 4, ...), each summing the words (a) and
// those sums (b) in 64 bits, the last words zero-padded; the lanes and the
// byte count then folded by steps h = (h ^ v) * kMix. A change confined to
// one word moves its lane's sum a (a 64-bit sum of the words of a file under
// 16 GB never wraps), and every fold is one-to-one in h and in v, so any one
// byte changed always changes the checksum; b catches words moved about.
// The sums are additions four lanes wide, one pass over what is read.
class Checksum {
 public:
  void Take(const void* data, size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    count_ += bytes;
    if (pending_ > 0) {
      const size_t k = std::min(bytes, kBlock - pending_);
      std::memcpy(block_ + pending_, p, k);
      pending_ += k, p += k, bytes -= k;
      if (pending_ < kBlock) return;
      Blocks(block_, 1);
      pending_ = 0;
    }
    const size_t whole = bytes / kBlock;
    Blocks(p, whole);
    p += whole * kBlock, bytes -= whole * kBlock;
    std::memcpy(block_, p, bytes);
    pending_ = bytes;
  }
  uint64_t Sum() const {
    Checksum last = *this;
    if (last.pending_ > 0) {
      std::memset(last.block_ + last.pending_, 0, kBlock - last.pending_);
      last.Blocks(last.block_, 1);
    }
    uint64_t h = count_ * kMix;
    for (int k = 0; k < 4; ++k) {
      h = (h ^ last.a_[k]) * kMix;
      h = (h ^ last.b_[k]) * kMix;
    }
    return h ^ (h >> 32);
  }

 private:
  static constexpr size_t kBlock = 16;
  static constexpr uint64_t kMix = 0x9e3779b97f4a7c15ull;  // odd: multiplying by it is one-to-one
  void Blocks(const unsigned char* p, size_t n) {
#if defined(__SSE2__)
    // The four lanes two to a register, each word widened to 64 bits.
    __m128i a01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_));
    __m128i a23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a_ + 2));
    __m128i b01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_));
    __m128i b23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + 2));
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < n; ++i, p += kBlock) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      a01 = _mm_add_epi64(a01, _mm_unpacklo_epi32(w, zero));
      a23 = _mm_add_epi64(a23, _mm_unpackhi_epi32(w, zero));
      b01 = _mm_add_epi64(b01, a01);
      b23 = _mm_add_epi64(b23, a23);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a_), a01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a_ + 2), a23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b_), b01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b_ + 2), b23);
#else
    uint64_t a0 = a_[0], a1 = a_[1], a2 = a_[2], a3 = a_[3];
    uint64_t b0 = b_[0], b1 = b_[1], b2 = b_[2], b3 = b_[3];
    for (size_t i = 0; i < n; ++i, p += kBlock) {
      uint32_t w[4];
      std::memcpy(w, p, sizeof w);
      a0 += w[0], a1 += w[1], a2 += w[2], a3 += w[3];
      b0 += a0, b1 += a1, b2 += a2, b3 += a3;
    }
    a_[0] = a0, a_[1] = a1, a_[2] = a2, a_[3] = a3;
    b_[0] = b0, b_[1] = b1, b_[2] = b2, b_[3] = b3;
#endif
  }
  uint64_t a_[4] = {}, b_[4] = {};
  uint64_t count_ = 0;
  unsigned char block_[kBlock] = {};
  size_t pending_ = 0;
};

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

// A stream written or read with the payload's checksum taken as it goes
// (sum null: none).
struct Stream {
  FILE* f;
  Checksum* sum;
};

bool Put(const Stream& s, const void* data, size_t bytes) {
  if (bytes == 0) return true;
  if (s.sum != nullptr) s.sum->Take(data, bytes);
  return std::fwrite(data, 1, bytes, s.f) == bytes;
}
bool Get(const Stream& s, void* data, size_t bytes) {
  if (bytes == 0) return true;
  if (std::fread(data, 1, bytes, s.f) != bytes) return false;
  if (s.sum != nullptr) s.sum->Take(data, bytes);
  return true;
}

// Parts 1-3: stamp, heights, flag words (zeros when the Z-map has none).
bool WriteCells(const Stream& s, const Gbuff_t* z) {
  const int64_t n = Cells(z);
  if (!Put(s, &z->stamp, 4) || !Put(s, z->heights, static_cast<size_t>(n) * 4)) return false;
  if (z->cellFlags != nullptr) return Put(s, z->cellFlags, static_cast<size_t>(n) * 4);
  static const int32_t zeros[kZeroChunk] = {};
  for (int64_t done = 0; done < n; done += kZeroChunk) {
    const int64_t k = n - done < kZeroChunk ? n - done : kZeroChunk;
    if (!Put(s, zeros, static_cast<size_t>(k) * 4)) return false;
  }
  return true;
}

bool WriteTriangulation(const Stream& s, const Gbuff_t* z) {
  const GbuffTriTexture_t* t = Triangulation(z);
  const int32_t flag = t != nullptr ? 1 : 0;
  if (!Put(s, &flag, 4)) return false;
  if (t == nullptr) return true;
  const size_t coords = static_cast<size_t>(Cells(z) * kTexPairsPerNode * kFloatsPerPair) * 4;
  const int32_t stamp = t->stamp;
  return Put(s, t->topCoords, coords) && Put(s, t->floorCoords, coords) && Put(s, &t->zMin, 8) &&
         Put(s, &t->zMax, 8) && Put(s, &stamp, 4);
}

bool WriteTrailer(FILE* f, const Checksum& sum) {
  const uint64_t value = sum.Sum();
  const Stream plain{f, nullptr};
  return Put(plain, &kTrailerMark, 4) && Put(plain, &value, 8);
}

// Heights a saved state may hold: finite and not above the stock's top (a
// cut never raises a cell). Written as comparisons a NaN fails, or-ed
// without branches, so that the loop vectorises.
bool HeightsInRange(const float* h, int64_t n, double top) {
  const float highest = GbuffToFloat(top), lowest = -std::numeric_limits<float>::max();
  int32_t bad = 0;
  for (int64_t i = 0; i < n; ++i) {
    bad |= static_cast<int32_t>(!(h[i] <= highest)) | static_cast<int32_t>(!(h[i] >= lowest));
  }
  return bad == 0;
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
// False also for heights out of range.
bool ReadCells(const Stream& f, const Gbuff_t* z, CutSimScratch_t* s, int32_t* stamp) {
  if (!EnsurePair(&s->heights, &s->flags, &s->nodes, z->capacity)) return false;
  const size_t bytes = static_cast<size_t>(Cells(z)) * 4;
  return Get(f, stamp, 4) && Get(f, s->heights, bytes) && Get(f, s->flags, bytes) &&
         HeightsInRange(s->heights, Cells(z), z->zMax);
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
bool ReadTriangulation(const Stream& f, const Gbuff_t* z, const GbuffTriTexture_t* t, CutSimScratch_t* s,
                       TriPart* out) {
  const int64_t recordFloats = t->capacity * kTexPairsPerNode * kFloatsPerPair;
  if (!EnsurePair(&s->top, &s->floor, &s->texFloats, recordFloats)) return false;
  const size_t bytes = static_cast<size_t>(Cells(z) * kTexPairsPerNode * kFloatsPerPair) * 4;
  return Get(f, s->top, bytes) && Get(f, s->floor, bytes) && Get(f, &out->zMin, 8) && Get(f, &out->zMax, 8) &&
         Get(f, &out->stamp, 4);
}

// Bytes before the trailer.
int64_t PayloadBytes(int64_t cells, bool withTriangulation) {
  const int64_t base = 4 + 8 * cells + 4;
  return withTriangulation ? base + 2 * cells * kTexPairsPerNode * kFloatsPerPair * 4 + 8 + 8 + 4 : base;
}

// A triangulation part that the Z-map has no record for: read and summed,
// not kept.
bool SkipTriangulation(const Stream& f, const Gbuff_t* z) {
  std::vector<unsigned char> chunk(kSkipChunk);
  size_t left = static_cast<size_t>(PayloadBytes(Cells(z), true) - PayloadBytes(Cells(z), false));
  while (left > 0) {
    const size_t k = std::min(left, kSkipChunk);
    if (!Get(f, chunk.data(), k)) return false;
    left -= k;
  }
  return true;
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
  return PayloadBytes(cells, withTriangulation) + kTrailerBytes;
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
  Checksum sum;
  const Stream out{f, &sum};
  bool ok = f != nullptr && WriteCells(out, z) && WriteTriangulation(out, z) && WriteTrailer(f, sum);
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
  const int64_t plain = PayloadBytes(n, false), full = PayloadBytes(n, true);
  bool ok = fstat(fileno(f), &info) == 0;
  // A file with the trailer, or one written before there was one.
  const bool checked = ok && (info.st_size == plain + kTrailerBytes || info.st_size == full + kTrailerBytes);
  const int64_t payload = checked ? info.st_size - kTrailerBytes : info.st_size;
  ok = ok && (payload == plain || payload == full);
  Checksum sum;
  const Stream in{f, checked ? &sum : nullptr};
  int32_t stamp = 0, flag = -1;
  ok = ok && ReadCells(in, z, &session->scratch, &stamp) && Get(in, &flag, 4);
  // The flag must announce exactly what the length holds.
  ok = ok && ((flag == 0 && payload == plain) || (flag == 1 && payload == full));
  const GbuffTriTexture_t* texture = Triangulation(z);
  const bool takeTri = ok && flag == 1 && texture != nullptr;
  TriPart tri;
  if (takeTri) ok = ReadTriangulation(in, z, texture, &session->scratch, &tri);
  if (ok && checked && flag == 1 && !takeTri) ok = SkipTriangulation(in, z);
  if (ok && checked) {
    uint32_t mark = 0;
    uint64_t value = 0;
    const Stream trailer{f, nullptr};
    ok = Get(trailer, &mark, 4) && Get(trailer, &value, 8) && mark == kTrailerMark && value == sum.Sum();
  }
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
  if (!WriteCells(Stream{f, nullptr}, z)) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind StockGridRead(Stock_t* stock, FILE* f) {
  if (stock == nullptr) return ERR_OK;
  if (SessionZmap(stock) == nullptr || f == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Gbuff_t* z = stock->session->zmap;
  int32_t stamp = 0;
  if (!ReadCells(Stream{f, nullptr}, z, &stock->session->scratch, &stamp)) return ErrorFail(ERR_READ, kSrc);
  CommitCells(z, &stock->session->scratch, stamp);
  return ERR_OK;
}
