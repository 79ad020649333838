/*
 * Saves a stock as a sequential binary record and rebuilds it from the current layout or from
 * several older ones. Writing and reading both follow one fixed order: the field table, the name,
 * the Z-map flag, the geometry, then the turning profile and resolution where the version has
 * them. No item carries a tag, so both sides must make the same decisions from the version and the
 * stock type. The public readers funnel into ReadBody, which picks the name and item readers by
 * layout, owns the half-built stock and frees it on failure. The resolution fields are handled
 * separately, after the body.
 */
#include "simulation/StockArchive.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/UStr.h"
#include "base/record.h"
#include "base/stream.h"
#include "buffers/GBUFF.h"
#include "mesh/MeshArchive.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "surface/GeomArchive.h"
#include "trace/TraceArchive.h"
#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "simulation/ZmapArchive.h"

namespace {

constexpr const char* kSrc = "src/StockArchive";
// The body and resolution tables have one layout each; the archive version
// decides which items follow them, not their fields.
constexpr double kLayout = 1.0;
// The layout version of the embedded geometry group.
constexpr double kGroupLayout = 3.0;
// The versions whose items differ.
constexpr double kLastDoubleZmap = 2.5, kLastFloatZmap = 3.0, kFirstSession = 5.0, kSessionOnly = 4.0;
constexpr double kFirstProfile = 8.0, kFirstResolution = 10.0;
// A resolution value, not a version; it only happens to equal kFirstResolution, so the two must be
// changed independently.
constexpr double kDefaultResolution = 10.0;

// Items 1-7: type, metric, box, margins, offset, stamp, valid.
constexpr RecordField_t kBodyFields[] = {
    RECORD_I32(Stock_t, type),   RECORD_I32(Stock_t, metric), RECORD_F64(Stock_t, box),
    RECORD_F64(Stock_t, margins), RECORD_F64(Stock_t, offset), RECORD_I32(Stock_t, stamp),
    RECORD_I32(Stock_t, valid),
};
constexpr RecordDesc_t kBodyDesc = {"stock record body", kBodyFields, 7, sizeof(Stock_t)};
// Checked at compile time, so a table that RecordDescValid rejects stops the build instead of
// producing bad archives.
static_assert(RecordDescValid(kBodyDesc));

// Items 15-16.
constexpr RecordField_t kResolutionFields[] = {RECORD_I32(Stock_t, fixedResolution), RECORD_F64(Stock_t, resolution)};
constexpr RecordDesc_t kResolutionDesc = {"stock resolution", kResolutionFields, 2, sizeof(Stock_t)};
static_assert(RecordDescValid(kResolutionDesc));

// Version 4 is matched exactly, so 4.5 stores neither a Z-map nor a session, while 5 and
// everything above stores a session.
bool StoresSession(double v) { return v == kSessionOnly || v >= kFirstSession; }
// Exact comparison works because 10, 11 and 12 have exact double values. A new version with
// resolution fields has to be added here, which also makes it readable through ReadableVersion:
// 9.5 is accepted, 10.5 and 13 are not.
bool StoresResolution(double v) { return v == 10.0 || v == 11.0 || v == 12.0; }
// A version a reader takes: finite, and below 10 or one of 10, 11, 12.
bool ReadableVersion(double v) { return std::isfinite(v) && (v < kFirstResolution || StoresResolution(v)); }

// Counts units before the first zero but stops at capacity - 1, so even a name array without a
// zero leaves room for the terminator that WriteName adds.
int32_t NameLength(const Stock_t* stock) {
  int32_t n = 0;
  while (n < kStockNameCapacity - 1 && stock->name[n] != u'\0') ++n;
  return n;
}

ErrorKind WriteName(FILE* stream, const Stock_t* stock) {
  const int32_t len = NameLength(stock);
  // The stored text is the name with one terminating zero.
  char16_t text[kStockNameCapacity] = {};
  for (int32_t i = 0; i < len; ++i) text[i] = stock->name[i];
  // The count on disk includes the terminator: a two-letter name stores 3 followed by three units,
  // and an empty name stores 1 and a single zero.
  const size_t units = static_cast<size_t>(len) + 1;
  if (!StreamPutI32(stream, len + 1)) return ErrorFail(ERR_WRITE, kSrc);
  if (StreamWrite(text, sizeof(char16_t), units, stream) != units) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind ReadName(FILE* stream, Stock_t* stock) {
  int32_t n = 0;
  // The upper bound keeps the read below inside stock->name. A count of 0 is refused because even
  // an empty name is stored with its zero.
  if (!StreamGetI32(stream, &n) || n < 1 || n > kStockNameCapacity) return ErrorFail(ERR_READ, kSrc);
  if (StreamRead(stock->name, sizeof(char16_t), static_cast<size_t>(n), stream) != static_cast<size_t>(n)) {
    return ErrorFail(ERR_READ, kSrc);
  }
  // A stored name of full capacity may lack its zero, so the last unit is forced. A shorter one
  // without a zero still ends, because ReadBody starts from a zero-filled stock.
  stock->name[kStockNameCapacity - 1] = u'\0';
  return ERR_OK;
}

// The 8-bit name of the old layouts: n bytes (1 to twice the capacity) whose
// text up to its first zero must fit the name with its terminator.
ErrorKind ReadNarrowName(FILE* stream, Stock_t* stock) {
  constexpr int32_t kMaxBytes = 2 * kStockNameCapacity;
  int32_t n = 0;
  if (!StreamGetI32(stream, &n) || n < 1 || n > kMaxBytes) return ErrorFail(ERR_READ, kSrc);
  // The buffer is not terminated after the read, so the conversion must be given n and cannot rely
  // on finding a zero.
  char text[kMaxBytes];
  if (StreamRead(text, 1, static_cast<size_t>(n), stream) != static_cast<size_t>(n)) return ErrorFail(ERR_READ, kSrc);
  if (UStrFromAnsiN(text, n, stock->name, kStockNameCapacity) == 0) return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

const Gbuff_t* SessionZmap(const Stock_t* stock) {
  return stock->session != nullptr ? stock->session->zmap : nullptr;
}

ErrorKind WriteZmapItems(double v, FILE* stream, const Stock_t* stock) {
  const Gbuff_t* zmap = SessionZmap(stock);
  // From the session versions on the flag is always 0, since a session is never written here.
  // Without this test a reader would see 1 and try to parse a session record that does not exist.
  const int32_t flag = (!StoresSession(v) && zmap != nullptr) ? 1 : 0;
  if (!StreamPutI32(stream, flag)) return ErrorFail(ERR_WRITE, kSrc);
  if (flag == 0) return ERR_OK;
  ErrorKind rc = ERR_OK;
  // Between 3 and 4, and between 4 and 5, neither branch applies: the flag may be 1 with nothing
  // after it. ReadZmapItems makes the same choice, so the stream stays aligned.
  if (v <= kLastDoubleZmap) {
    rc = StockArchiveWriteGbuffDouble(stream, zmap);
  } else if (v <= kLastFloatZmap) {
    rc = StockArchiveWriteGbuffFloat(stream, zmap);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Item 11 as read: a Z-map record is read and discarded (a stock read back
// has no session to hold it), a session record becomes the stock's session.
ErrorKind ReadZmapItems(double v, FILE* stream, Stock_t* stock) {
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, kSrc);
  // Any flag other than 1 means that no record follows; it is not treated as an error.
  if (flag != 1) return ERR_OK;
  ErrorKind rc = ERR_OK;
  Gbuff_t* zmap = nullptr;
  if (v <= kLastDoubleZmap) {
    rc = StockArchiveReadGbuffDouble(stream, &zmap);
  } else if (v <= kLastFloatZmap) {
    rc = StockArchiveReadGbuffFloat(stream, &zmap);
  } else if (StoresSession(v)) {
    rc = CutSimRead(stream, &stock->session);
  }
  // Runs after success and failure alike, since the map is only read to move the stream past it.
  // In the session branch zmap is still null.
  GbuffFree(&zmap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind WriteProfileItems(double v, FILE* stream, const Stock_t* stock) {
  // Nothing at all is written in these cases, not even a flag, so the reader must reach the same
  // verdict from the type and version alone.
  if (StockTypeIsTurning(stock->type) == 0 || !(v >= kFirstProfile)) return ERR_OK;
  const int32_t flag = stock->profile != nullptr ? 1 : 0;
  if (!StreamPutI32(stream, flag)) return ErrorFail(ERR_WRITE, kSrc);
  if (flag == 0) return ERR_OK;
  const ErrorKind rc = TraceArchiveWrite(v, stream, stock->profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// gate: the version compared with the first that stores the items; v: the
// version of the trace record.
ErrorKind ReadProfileItems(double gate, double v, FILE* stream, Stock_t* stock) {
  // The type comes from the body record, so this must run after RecordRead has filled the stock.
  if (StockTypeIsTurning(stock->type) == 0 || !(gate >= kFirstProfile)) return ERR_OK;
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, kSrc);
  if (flag != 1) return ERR_OK;
  const ErrorKind rc = TraceArchiveRead(v, stream, &stock->profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The layouts a reader takes.
enum class Layout { kCurrent, kNarrow, kV1, kV2, kV3 };

// A double Z-map record read and discarded, as the old layouts hold one.
ErrorKind SkipDoubleZmap(FILE* stream) {
  Gbuff_t* zmap = nullptr;
  const ErrorKind rc = StockArchiveReadGbuffDouble(stream, &zmap);
  GbuffFree(&zmap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The first layout's optional geometry: one winged mesh with an 8-bit name.
ErrorKind ReadV1Geometry(FILE* stream, Stock_t* stock) {
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, kSrc);
  if (flag != 1) return ERR_OK;
  Mesh_t* mesh = nullptr;
  ErrorKind rc = MeshArchiveReadWingedNarrow(stream, &mesh);
  if (rc == ERR_OK) rc = GeomCreate(stock->metric, 0, &stock->geometry);
  if (rc == ERR_OK) rc = GeomAddMesh(mesh, stock->geometry);
  // After a successful add the geometry owns the mesh, so the pointer is cleared to keep MeshFree
  // from releasing it. If an earlier step fails, the mesh is still owned here and is freed; a
  // geometry already created is left to ReadBody's cleanup.
  if (rc == ERR_OK) mesh = nullptr;
  MeshFree(&mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Everything after the name, by layout.
ErrorKind ReadItems(Layout layout, double v, FILE* stream, Stock_t* stock) {
  ErrorKind rc = ERR_OK;
  switch (layout) {
    case Layout::kCurrent:
    case Layout::kNarrow:
      rc = ReadZmapItems(v, stream, stock);
      if (rc == ERR_OK) {
        rc = layout == Layout::kCurrent ? GeomReadGroup(kGroupLayout, stream, &stock->geometry)
                                        : GeomReadGroupNarrow(v, stream, &stock->geometry);
      }
      // The 8-bit files hold the profile items at every version.
      if (rc == ERR_OK) rc = ReadProfileItems(layout == Layout::kNarrow ? kFirstProfile : v, v, stream, stock);
      break;
    case Layout::kV1:
      rc = SkipDoubleZmap(stream);
      if (rc == ERR_OK) rc = ReadV1Geometry(stream, stock);
      break;
    case Layout::kV2:
    case Layout::kV3: {
      // Starting at 1 lets V2 share this path: it has no flag in the stream and its Z-map is
      // always present. V3 overwrites the value with the stored flag.
      int32_t flag = 1;
      if (layout == Layout::kV3 && !StreamGetI32(stream, &flag)) rc = ERR_READ;
      if (rc == ERR_OK && flag == 1) rc = SkipDoubleZmap(stream);
      if (rc == ERR_OK) rc = GeomArchiveReadGroupNarrow(stream, &stock->geometry);
      break;
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Items 1-9 and the rest of the layout into a new stock, then the own
// temp-file record.
ErrorKind ReadBody(Layout layout, double v, FILE* stream, Stock_t** out) {
  // Zero filling matters: members the archive does not store stay null or 0, and StockFree can be
  // called on a stock that was only partly read.
  Stock_t* stock = static_cast<Stock_t*>(std::calloc(1, sizeof(Stock_t)));
  if (stock == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = RecordRead(&kBodyDesc, kLayout, RECORD_FORM_WIDE, stream, stock) == ERR_OK ? ERR_OK : ERR_READ;
  if (rc == ERR_OK) rc = layout == Layout::kNarrow ? ReadNarrowName(stream, stock) : ReadName(stream, stock);
  if (rc == ERR_OK) rc = ReadItems(layout, v, stream, stock);
  // Done last, so that a stream that fails to parse never gets as far as creating a temp-file
  // record.
  if (rc == ERR_OK) rc = StockTempFileCreate(&stock->tempFile);
  if (rc != ERR_OK) {
    StockFree(&stock);
    return ErrorFail(rc, kSrc);
  }
  *out = stock;
  return ERR_OK;
}

ErrorKind ReadOld(Layout layout, FILE* stream, Stock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The version is a placeholder; the V1 to V3 branches of ReadItems do not look at it.
  const ErrorKind rc = ReadBody(layout, 0.0, stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The body and then items 15-16; a failure on those hands the stock out.
ErrorKind ReadWithFields(double v, FILE* stream, Stock_t** out) {
  const ErrorKind rc = StockArchiveReadBody(v, stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // By now *out is set, so on failure the caller owns a stock with a complete body and must free
  // it.
  if (RecordRead(&kResolutionDesc, kLayout, RECORD_FORM_WIDE, stream, *out) != ERR_OK) {
    return ErrorFail(ERR_READ, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind StockArchiveWrite(double v, FILE* stream, const Stock_t* stock) {
  // NaN is refused because every version comparison with it is false, so it would select no
  // layout.
  if (stock == nullptr || std::isnan(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RecordWrite(&kBodyDesc, kLayout, stream, stock) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = WriteName(stream, stock);
  if (rc == ERR_OK) rc = WriteZmapItems(v, stream, stock);
  if (rc == ERR_OK) rc = GeomWriteGroup(kGroupLayout, stream, stock->geometry);
  if (rc == ERR_OK) rc = WriteProfileItems(v, stream, stock);
  if (rc == ERR_OK && StoresResolution(v) && RecordWrite(&kResolutionDesc, kLayout, stream, stock) != ERR_OK) {
    rc = ERR_WRITE;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind StockArchiveReadBody(double v, FILE* stream, Stock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!ReadableVersion(v)) return ErrorFail(ERR_READ, kSrc);
  const ErrorKind rc = ReadBody(Layout::kCurrent, v, stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Below version 10 this sets the defaults. At 10, 11 and 12 the fields are still 0 here until
  // ReadWithFields reads them.
  StockArchiveResolutionDefaults(v, *out);
  return ERR_OK;
}

ErrorKind StockArchiveReadBodyNarrow(double v, FILE* stream, Stock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!ReadableVersion(v)) return ErrorFail(ERR_READ, kSrc);
  const ErrorKind rc = ReadBody(Layout::kNarrow, v, stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  StockArchiveResolutionDefaults(v, *out);
  return ERR_OK;
}

ErrorKind StockArchiveReadV1(FILE* stream, Stock_t** out) { return ReadOld(Layout::kV1, stream, out); }
ErrorKind StockArchiveReadV2(FILE* stream, Stock_t** out) { return ReadOld(Layout::kV2, stream, out); }
ErrorKind StockArchiveReadV3(FILE* stream, Stock_t** out) { return ReadOld(Layout::kV3, stream, out); }

ErrorKind StockArchiveWriteV3(FILE* stream, const Stock_t* stock) {
  if (stock == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RecordWrite(&kBodyDesc, kLayout, stream, stock) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  ErrorKind rc = WriteName(stream, stock);
  // V3 takes no version: the flag depends only on whether the session has a Z-map, and the record
  // is in double form.
  const Gbuff_t* zmap = SessionZmap(stock);
  if (rc == ERR_OK && !StreamPutI32(stream, zmap != nullptr ? 1 : 0)) rc = ERR_WRITE;
  if (rc == ERR_OK) rc = StockArchiveWriteGbuffDouble(stream, zmap);
  if (rc == ERR_OK) rc = GeomWriteGroupWinged(stream, stock->geometry);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind StockArchiveRead(double v, FILE* stream, Stock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!ReadableVersion(v)) return ErrorFail(ERR_READ, kSrc);
  // Outside 10, 11 and 12 the record ends with the body, so reading further would consume bytes
  // belonging to whatever follows it.
  if (!StoresResolution(v)) {
    const ErrorKind rc = StockArchiveReadBody(v, stream, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  const ErrorKind rc = ReadWithFields(v, stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind StockArchiveReadWithResolution(double v, FILE* stream, Stock_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // At version 9, for example, the body reader first sets resolution 10.0 and the stored value
  // then replaces it. The version is still checked, inside StockArchiveReadBody.
  const ErrorKind rc = ReadWithFields(v, stream, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void StockArchiveResolutionDefaults(double v, Stock_t* stock) {
  // Written as a negated comparison so that NaN also leaves the stock untouched.
  if (stock == nullptr || !(v < kFirstResolution)) return;
  StockArchiveClearResolution(stock);
}

void StockArchiveClearResolution(Stock_t* stock) {
  if (stock == nullptr) return;
  stock->fixedResolution = 0;
  stock->resolution = kDefaultResolution;
}
