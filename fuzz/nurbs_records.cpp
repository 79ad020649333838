// Curve and surface records. The first byte modulo 3 chooses the reader
// (curve record, curve list, surface record); the rest is the stream. A
// failed read hands nothing out. A record read is written, read back and
// written again: both writes must give the same bytes.
//
// libFuzzer: -max_len=8192
// Libraries: qlw_surface
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "surface/NurbsArchive.h"
#include "surface/NurbsContext.h"

namespace {

// The record readers and writers want a stream; while the archive is
// installed it is not used.
FILE* Placeholder() {
  static FILE* f = FuzzOpenMemory(nullptr, 0);
  return f;
}

struct Read {
  ErrorKind rc;
  NurbsCurve_t* curve = nullptr;
  NurbsSurface_t* surface = nullptr;
};

Read ReadFrom(int kind, const uint8_t* data, size_t size) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  Read r;
  if (kind == 0) {
    r.rc = NlibCurveRecordRead(Placeholder(), &r.curve);
  } else if (kind == 1) {
    r.rc = NlibCurveRecordListRead(Placeholder(), &r.curve);
  } else {
    r.rc = NlibSurfaceRecordRead(Placeholder(), &r.surface);
  }
  return r;
}

std::string Written(int kind, const Read& r) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  ErrorKind rc;
  if (kind == 0) {
    rc = NlibCurveRecordWrite(r.curve, Placeholder());
  } else if (kind == 1) {
    rc = NlibCurveWrite(r.curve, Placeholder());
  } else {
    rc = NlibSurfaceWrite(r.surface, Placeholder());
  }
  FUZZ_CHECK(rc == ERR_OK);
  return out.written();
}

void Free(Read* r) {
  NlibCurveFree(r->curve);
  NlibSurfaceFree(nullptr, r->surface);
  r->curve = nullptr;
  r->surface = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || Placeholder() == nullptr) return 0;
  const int kind = data[0] % 3;
  Read r = ReadFrom(kind, data + 1, size - 1);
  FUZZ_CHECK(r.rc <= ERR_OK);
  if (r.rc != ERR_OK) {
    FUZZ_CHECK(r.curve == nullptr && r.surface == nullptr);
  } else {
    FUZZ_CHECK(r.curve != nullptr || r.surface != nullptr);
    const std::string first = Written(kind, r);
    Read again = ReadFrom(kind, reinterpret_cast<const uint8_t*>(first.data()), first.size());
    FUZZ_CHECK(again.rc == ERR_OK);
    FUZZ_CHECK_EQUAL_TEXT(first, Written(kind, again));
    Free(&again);
  }
  Free(&r);
  // The default context's lists are emptied so that nothing is left for the
  // leak check between inputs.
  NlibDefaultContextClose();
  return 0;
}
