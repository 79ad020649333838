#include "simulation/ZmapArchive.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/record.h"
#include "base/stream.h"
#include "buffers/GBUFF.h"
#include "simulation/Stock.h"

namespace {

constexpr const char* kSrc = "src/StockArchive";
// The record has one layout; the table is read and written at this version.
constexpr double kLayout = 1.0;
// Heights are converted in blocks of this many so that a large grid needs
// no second full-size array.
constexpr int64_t kHeightBlock = 65536;

constexpr RecordField_t kZmapHeadFields[] = {
    RECORD_I32(Gbuff_t, stamp),      RECORD_I32(Gbuff_t, source),     RECORD_INT(Gbuff_t, layers, 4),
    RECORD_F64(Gbuff_t, x0),         RECORD_F64(Gbuff_t, x1),         RECORD_F64(Gbuff_t, y0),
    RECORD_F64(Gbuff_t, y1),         RECORD_F64(Gbuff_t, zMin),       RECORD_F64(Gbuff_t, zMax),
    RECORD_F64(Gbuff_t, step),       RECORD_F64(Gbuff_t, dx),         RECORD_F64(Gbuff_t, dy),
    RECORD_I32(Gbuff_t, nx),         RECORD_I32(Gbuff_t, ny),         RECORD_F64(Gbuff_t, tolerance),
    RECORD_F64(Gbuff_t, baseHeight), RECORD_F64(Gbuff_t, floorValue),
};
constexpr RecordDesc_t kZmapHeadDesc = {"Z-map record head", kZmapHeadFields,
                                        static_cast<int32_t>(sizeof(kZmapHeadFields) / sizeof(kZmapHeadFields[0])),
                                        sizeof(Gbuff_t)};
static_assert(RecordDescValid(kZmapHeadDesc));

int64_t Nodes(const Gbuff_t* gb) { return static_cast<int64_t>(gb->nx) * gb->ny; }

// The node count along one side that a range and cell size give, as the
// grid builder counts it; the stored count may differ from it by one node
// (rounding of the range end).
bool CountFits(double lo, double hi, double step, int32_t count) {
  const double expected = std::trunc((hi - lo) / step) + 1.0;
  return std::fabs(expected - static_cast<double>(count)) <= 1.0;
}

// A header a grid can be allocated for: counts above 0 within the cap,
// finite ordered ranges, a cell size above the least step that matches
// the ranges and counts within a cell.
bool HeadSound(const Gbuff_t* gb) {
  if (gb->nx <= 0 || gb->ny <= 0 || Nodes(gb) > kZmapMaxCells) return false;
  const double v[] = {gb->x0, gb->x1, gb->y0, gb->y1, gb->step};
  for (double d : v) {
    if (!std::isfinite(d)) return false;
  }
  if (!(gb->x0 <= gb->x1) || !(gb->y0 <= gb->y1) || !(gb->step > kGbuffMinStep)) return false;
  return CountFits(gb->x0, gb->x1, gb->step, gb->nx) && CountFits(gb->y0, gb->y1, gb->step, gb->ny);
}

template <typename Stored>
ErrorKind WriteZmap(FILE* stream, const Gbuff_t* zmap) {
  if (zmap == nullptr) return ERR_OK;
  if (RecordWrite(&kZmapHeadDesc, kLayout, stream, zmap) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  const int64_t n = Nodes(zmap);
  if (n <= 0) return ERR_OK;
  if (zmap->heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<Stored> block(static_cast<size_t>(std::min(n, kHeightBlock)));
  for (int64_t i = 0; i < n; i += kHeightBlock) {
    const int64_t m = std::min(kHeightBlock, n - i);
    for (int64_t k = 0; k < m; ++k) block[static_cast<size_t>(k)] = static_cast<Stored>(zmap->heights[i + k]);
    if (StreamWrite(block.data(), sizeof(Stored), static_cast<size_t>(m), stream) != static_cast<size_t>(m)) {
      return ErrorFail(ERR_WRITE, kSrc);
    }
  }
  if (zmap->cellFlags != nullptr) {
    if (StreamWrite(zmap->cellFlags, sizeof(int32_t), static_cast<size_t>(n), stream) != static_cast<size_t>(n)) {
      return ErrorFail(ERR_WRITE, kSrc);
    }
    return ERR_OK;
  }
  // A grid without flag words stores them as zero.
  const std::vector<int32_t> zeros(static_cast<size_t>(std::min(n, kHeightBlock)), 0);
  for (int64_t i = 0; i < n; i += kHeightBlock) {
    const size_t m = static_cast<size_t>(std::min(kHeightBlock, n - i));
    if (StreamWrite(zeros.data(), sizeof(int32_t), m, stream) != m) return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

template <typename Stored>
ErrorKind ReadZmap(FILE* stream, Gbuff_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Gbuff_t* gb = static_cast<Gbuff_t*>(std::calloc(1, sizeof(Gbuff_t)));
  if (gb == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  GbuffInit(gb);
  ErrorKind rc = ERR_OK;
  if (RecordRead(&kZmapHeadDesc, kLayout, RECORD_FORM_WIDE, stream, gb) != ERR_OK || !HeadSound(gb)) {
    // The stored counts are not kept: they describe no arrays.
    gb->nx = 0;
    gb->ny = 0;
    rc = ERR_READ;
  }
  const int64_t n = Nodes(gb);
  if (rc == ERR_OK) {
    gb->capacity = static_cast<int32_t>(n);
    gb->heights = static_cast<float*>(std::malloc(static_cast<size_t>(n) * sizeof(float)));
    if (gb->heights == nullptr) rc = ERR_NO_MEMORY;
  }
  if (rc == ERR_OK) {
    // Read block by block: a record cut short stops at the first missing
    // block, and the stored form is converted on the way.
    std::vector<Stored> block(static_cast<size_t>(std::min(n, kHeightBlock)));
    for (int64_t i = 0; i < n && rc == ERR_OK; i += kHeightBlock) {
      const int64_t m = std::min(kHeightBlock, n - i);
      if (StreamRead(block.data(), sizeof(Stored), static_cast<size_t>(m), stream) != static_cast<size_t>(m)) {
        rc = ERR_READ;
        break;
      }
      for (int64_t k = 0; k < m; ++k) gb->heights[i + k] = static_cast<float>(block[static_cast<size_t>(k)]);
    }
  }
  if (rc == ERR_OK) rc = GbuffAllocFlags(gb);
  if (rc == ERR_OK &&
      StreamRead(gb->cellFlags, sizeof(int32_t), static_cast<size_t>(n), stream) != static_cast<size_t>(n)) {
    rc = ERR_READ;
  }
  if (rc != ERR_OK) {
    GbuffFree(&gb);
    return ErrorFail(rc, kSrc);
  }
  *out = gb;
  return ERR_OK;
}

}  // namespace

ErrorKind StockArchiveWriteGbuffDouble(FILE* stream, const Gbuff_t* zmap) { return WriteZmap<double>(stream, zmap); }
ErrorKind StockArchiveWriteGbuffFloat(FILE* stream, const Gbuff_t* zmap) { return WriteZmap<float>(stream, zmap); }
ErrorKind StockArchiveReadGbuffDouble(FILE* stream, Gbuff_t** out) { return ReadZmap<double>(stream, out); }
ErrorKind StockArchiveReadGbuffFloat(FILE* stream, Gbuff_t** out) { return ReadZmap<float>(stream, out); }
