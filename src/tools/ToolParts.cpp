// Small pieces every tool family builds its records from: the bounded text
// fields and the half-rectangle outline of shanks and holders. Below the
// families (DTool, mtool, TTool, OtherTool, KnifeTool) and the tool wrapper
// (Tool.cpp) that dispatches to them.
#include <cstring>

#include "base/UStr.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"

namespace {

const char kSrc[] = "src/ToolParts";

}  // namespace

void ToolTextCopy(char16_t* field, size_t capacity, const char16_t* source) {
  if (field == nullptr || capacity == 0) return;
  // The refills pass the record's own texts back in: the field is then its
  // own source and is only cut and cleared behind its text.
  if (source == field) {
    size_t n = 0;
    while (n + 1 < capacity && field[n] != 0) ++n;
    std::memset(field + n, 0, (capacity - n) * sizeof(char16_t));
    return;
  }
  std::memset(field, 0, capacity * sizeof(char16_t));
  if (source != nullptr) UStrCopyBounded(field, capacity, source);
}

ErrorKind ToolHalfRectOutline(double bottom, double top, double radius, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  struct Row {
    double x, z, nx, nz;
  };
  const Row rows[] = {{0.0, top, 0.0, 1.0},       {-radius, top, 0.0, 1.0},     {-radius, top, -1.0, 0.0},
                      {-radius, bottom, -1.0, 0.0}, {-radius, bottom, 0.0, -1.0}, {0.0, bottom, 0.0, -1.0}};
  TraceOwner outline;
  ErrorKind rc = TraceCreate(&outline.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const Row& row : rows) {
    TraceVertex_t v{};
    v.x = row.x;
    v.z = row.z;
    v.auxDir0 = Vec3_t{row.nx, 0.0, row.nz};
    rc = TraceAddVertex(outline.trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *out = outline.Release();
  return ERR_OK;
}
