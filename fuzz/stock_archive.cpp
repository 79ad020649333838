// Stock archive records through the archive stream. The first byte modulo 8
// chooses the reader (StockArchiveRead, StockArchiveReadBody,
// StockArchiveReadWithResolution, StockArchiveReadBodyNarrow, the V1, V2 and
// V3 readers, the session record's CutSimRead), the second modulo 12 the
// archive version (2.49, 2.5, 3, 3.01, 4, 4.5, 7, 8, 9, 10, 12, 13); the rest
// is the stream. A failed read hands nothing out, except the resolution
// fields of StockArchiveRead and StockArchiveReadWithResolution, which hand
// the stock out with ERR_READ.
//
// A stock read by StockArchiveRead is written at the version, read back and
// written again until the bytes settle: the first read has dropped what the
// writer does not store (a discarded Z-map record, a session record), and the
// geometry group reader may drop a mesh the first write still held; the
// second and third writes must give the same bytes. A session record read is written, read back and written again
// the same way.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_simulation
#include <cstdint>
#include <string>

#include "simulation/CutSim.h"
#include "simulation/Stock.h"
#include "simulation/StockArchive.h"

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

constexpr double kVersions[] = {2.49, 2.5, 3, 3.01, 4, 4.5, 7, 8, 9, 10, 12, 13};
constexpr int kReaders = 8;
constexpr int kSessionReader = 7;

ErrorKind ReadStock(int reader, double v, const uint8_t* data, size_t size, Stock_t** out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  switch (reader) {
    case 0: return StockArchiveRead(v, nullptr, out);
    case 1: return StockArchiveReadBody(v, nullptr, out);
    case 2: return StockArchiveReadWithResolution(v, nullptr, out);
    case 3: return StockArchiveReadBodyNarrow(v, nullptr, out);
    case 4: return StockArchiveReadV1(nullptr, out);
    case 5: return StockArchiveReadV2(nullptr, out);
    default: return StockArchiveReadV3(nullptr, out);
  }
}

std::string WrittenStock(const Stock_t* stock, double v) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(StockArchiveWrite(v, nullptr, stock) == ERR_OK);
  return out.written();
}

ErrorKind ReadSession(const uint8_t* data, size_t size, CutSim_t** out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  return CutSimRead(nullptr, out);
}

std::string WrittenSession(const CutSim_t* session) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(CutSimWrite(session, nullptr) == ERR_OK);
  return out.written();
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void SessionRoundTrip(const uint8_t* data, size_t size) {
  CutSim_t* first = nullptr;
  const ErrorKind rc = ReadSession(data, size, &first);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) {
    FUZZ_CHECK(first == nullptr);
    return;
  }
  const std::string written = WrittenSession(first);
  CutSimFree(&first);
  CutSim_t* second = nullptr;
  FUZZ_CHECK(ReadSession(Bytes(written), written.size(), &second) == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(written, WrittenSession(second));
  CutSimFree(&second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int reader = data[0] % kReaders;
  const double v = kVersions[data[1] % (sizeof(kVersions) / sizeof(kVersions[0]))];
  if (reader == kSessionReader) {
    SessionRoundTrip(data + 2, size - 2);
    return 0;
  }
  Stock_t* first = nullptr;
  const ErrorKind rc = ReadStock(reader, v, data + 2, size - 2, &first);
  // The embedded mesh, group and trace readers fail with their own codes.
  FUZZ_CHECK(rc <= ERR_OK);
  // Only the resolution fields fail with the stock handed out.
  FUZZ_CHECK(rc == ERR_OK || first == nullptr || ((reader == 0 || reader == 2) && rc == ERR_READ));
  if (rc != ERR_OK || reader != 0) {
    StockFree(&first);
    return 0;
  }
  std::string written = WrittenStock(first, v);
  StockFree(&first);
  // The geometry group reader may still drop a mesh the first write kept
  // (one without triangles); what the second write gives is then settled.
  for (int pass = 0; pass < 2; ++pass) {
    Stock_t* again = nullptr;
    FUZZ_CHECK(ReadStock(0, v, Bytes(written), written.size(), &again) == ERR_OK);
    const std::string rewritten = WrittenStock(again, v);
    StockFree(&again);
    if (pass == 1) FUZZ_CHECK_EQUAL_TEXT(written, rewritten);
    written = rewritten;
  }
  return 0;
}
