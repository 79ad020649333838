// Shared helpers of the cutting-tool tests: milling, hole-making and turning
// records made from a table row of parameters, the vertices of an outline,
// and temporary files for archive records.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/DTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// The parameters of MToolCreate and MToolUpdate, with the defaults of a flat
// end mill of diameter 10.
struct MillSize {
  const char16_t* name = u"Mill";
  int32_t clockwise = 1;
  double diameter = 10.0;
  double corner = 0.0;
  double flute = 20.0;
  double total = 50.0;
  double taper = 0.0;
  double tip = 0.0;
  int32_t inserts = 0;
  double insertWidth = 0.0;
  int32_t kind = -1;
  double shoulderDiameter = 0.0;
  double shankDiameter = 0.0;
  double shoulderHeight = 0.0;
  double threadPitch = 0.0;
  const Trace_t* outline = nullptr;
};

inline ErrorKind CreateMill(const MillSize& s, MTool_t** out) {
  return MToolCreate(s.name, s.clockwise, s.diameter, s.corner, s.flute, s.total, s.taper, s.tip, s.inserts,
                     s.insertWidth, s.kind, s.shoulderDiameter, s.shankDiameter, s.shoulderHeight, s.threadPitch,
                     s.outline, out);
}

inline ErrorKind UpdateMill(const MillSize& s, MTool_t* tool) {
  return MToolUpdate(s.kind, s.name, s.clockwise, s.diameter, s.corner, s.flute, s.total, s.taper, s.tip,
                     s.inserts, s.insertWidth, s.shoulderDiameter, s.shankDiameter, s.shoulderHeight, s.threadPitch,
                     s.outline, tool);
}

// A mill that must be created; null (with a test failure) otherwise.
inline MToolPtr MakeMill(const MillSize& s) {
  MTool_t* t = nullptr;
  const ErrorKind rc = CreateMill(s, &t);
  EXPECT_EQ(rc, ERR_OK);
  return MToolPtr(t);
}

// A mill in a tool wrapper (no holder), the caller's to free with
// ToolFree; null when either cannot be made.
inline Tool_t* WrapMill(const MillSize& s) {
  MTool_t* m = nullptr;
  if (CreateMill(s, &m) != ERR_OK) return nullptr;
  Tool_t* t = nullptr;
  if (ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &t) != ERR_OK) {
    MToolFree(&m);
    return nullptr;
  }
  return t;
}

// The parameters of DToolCreate and DToolUpdate: a 118-degree drill of
// diameter 10.
struct DrillSize {
  const char16_t* name = u"Drill";
  int32_t clockwise = 1;
  double diameter = 10.0;
  double flute = 30.0;
  double total = 60.0;
  double tipAngle = 118.0;
  double pitch = 0.0;
  double tipDiameter = 0.0;
  double shoulderDiameter = 0.0;
  double shankDiameter = 0.0;
  double shoulderHeight = 0.0;
  double taper = 0.0;
  double tipLength = 0.0;
};

inline ErrorKind CreateDrill(const DrillSize& s, DTool_t** out) {
  return DToolCreate(s.name, s.clockwise, s.diameter, s.flute, s.total, s.tipAngle, s.pitch, s.tipDiameter,
                     s.shoulderDiameter, s.shankDiameter, s.shoulderHeight, s.taper, s.tipLength, out);
}

inline ErrorKind UpdateDrill(const DrillSize& s, DTool_t* tool) {
  return DToolUpdate(s.name, s.clockwise, s.diameter, s.flute, s.total, s.tipAngle, s.pitch, s.tipDiameter,
                     s.shoulderDiameter, s.shankDiameter, s.shoulderHeight, s.taper, s.tipLength, tool);
}

inline DToolPtr MakeDrill(const DrillSize& s) {
  DTool_t* t = nullptr;
  const ErrorKind rc = CreateDrill(s, &t);
  EXPECT_EQ(rc, ERR_OK);
  return DToolPtr(t);
}

// A hole-making tool in a tool wrapper, the caller's to free with ToolFree;
// null when either cannot be made.
inline Tool_t* WrapDrill(const DrillSize& s) {
  DTool_t* d = nullptr;
  if (CreateDrill(s, &d) != ERR_OK) return nullptr;
  Tool_t* t = nullptr;
  if (ToolCreate(TOOL_FAMILY_DRILL, d, 0, 0, &t) != ERR_OK) {
    DToolFree(&d);
    return nullptr;
  }
  return t;
}

// The values of TToolCreate: a DIAMOND insert of 80 degrees, inscribed
// diameter 12.7, nose radius 0.4.
struct TurnSize {
  const char16_t* name = u"Turn";
  double noseRadius = 0.4;
  double inscribedDiameter = 12.7;
  double thickness = 4.76;
  double cuttingDepth = 0.0;
  double insertWidth = 0.0;
  double insertLength = 0.0;
  double shankWidth = 0.0;
  double pointDepth = 0.0;
  double chamferAngle = 0.0;
  double includedAngle = 80.0;
  double orientationAngle = 0.0;
  double holderAngle = 0.0;
  int32_t orientationCode = 0;
  int32_t grooveOrientation = 0;
  int32_t kind = TOOL_DIAMOND;

  TToolValues_t Values() const {
    return TToolValues_t{name,         noseRadius,   inscribedDiameter, thickness,        cuttingDepth, insertWidth,
                         insertLength, shankWidth,   pointDepth,        chamferAngle,     includedAngle,
                         orientationAngle, holderAngle, orientationCode, grooveOrientation, kind};
  }
};

inline ErrorKind CreateTurn(const TurnSize& s, TTool_t** out) {
  const TToolValues_t v = s.Values();
  return TToolCreate(&v, out);
}

inline TToolPtr MakeTurn(const TurnSize& s) {
  TTool_t* t = nullptr;
  const ErrorKind rc = CreateTurn(s, &t);
  EXPECT_EQ(rc, ERR_OK);
  return TToolPtr(t);
}

inline std::vector<TraceVertex_t> OutlineVertices(const Trace_t* trace) {
  std::vector<TraceVertex_t> out;
  if (trace == nullptr || trace->nodes == nullptr) return out;
  const RingNode_t* n = trace->nodes;
  do {
    TraceVertex_t v;
    TraceVertexLoad(trace, n, &v);
    out.push_back(v);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return out;
}

// One expected outline vertex: position (x, z), normal (nx, nz), flags.
struct OutlineRow {
  double x, z, nx, nz;
  int32_t flags;
};

inline void ExpectOutline(const Trace_t* trace, const std::vector<OutlineRow>& rows, double eps = 1e-12) {
  const std::vector<TraceVertex_t> v = OutlineVertices(trace);
  ASSERT_EQ(v.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i + 1));
    EXPECT_NEAR(v[i].x, rows[i].x, eps);
    EXPECT_EQ(v[i].y, 0.0);
    EXPECT_NEAR(v[i].z, rows[i].z, eps);
    EXPECT_NEAR(v[i].auxDir0.x, rows[i].nx, eps);
    EXPECT_EQ(v[i].auxDir0.y, 0.0);
    EXPECT_NEAR(v[i].auxDir0.z, rows[i].nz, eps);
    EXPECT_EQ(v[i].flags, rows[i].flags);
  }
}

// A temporary file holding the bytes, positioned at its start.
inline FILE* TempFileWith(const std::vector<unsigned char>& bytes) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

inline std::vector<unsigned char> TempFileBytes(FILE* f) {
  std::vector<unsigned char> bytes;
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

inline std::vector<unsigned char> ReadToolDataFile(const std::string& name) {
  const std::string path = std::string(QUENLOW_TEST_DATA) + "/tools/" + name;
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return bytes;
  }
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return bytes;
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
