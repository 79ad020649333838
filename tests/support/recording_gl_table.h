// An OpenGL function table (display/displayGl.h) that records the calls of
// the drawing code, for the display tests and benchmarks. Keeping on, each
// call is stored with its arguments; keeping off, the calls are only
// counted and their arguments summed, so that a benchmark pays little for
// the recording. The table is process-wide like the drawing's own; a
// GlRecorder installs it for its life.
#pragma once

#include <cstdint>
#include <vector>

#include "display/displayGl.h"

namespace testsupport {

struct GlCall {
  // What was called; kOther for the entry points the machine drawing does
  // not use.
  enum Op : uint8_t { kBegin, kEnd, kVertex3f, kNormal3f, kVertex3dv, kNormal3dv, kColor3d, kColor4d, kMultMatrixd,
                      kPushMatrix, kPopMatrix, kOther };
  Op op = kOther;
  unsigned int mode = 0;  // of kBegin
  double v[16] = {};      // the arguments in order
};

struct GlRecording {
  bool keep = true;
  std::vector<GlCall> calls;
  int64_t count = 0;
  double sum = 0;  // of every argument, while not keeping
};

inline GlRecording*& CurrentGlRecording() {
  static GlRecording* current = nullptr;
  return current;
}

inline void RecordGl(GlCall::Op op, const double* v, int n, unsigned int mode = 0) {
  GlRecording* r = CurrentGlRecording();
  if (r == nullptr) return;
  ++r->count;
  if (!r->keep) {
    for (int i = 0; i < n; ++i) r->sum += v[i];
    return;
  }
  GlCall c;
  c.op = op;
  c.mode = mode;
  for (int i = 0; i < n; ++i) c.v[i] = v[i];
  r->calls.push_back(c);
}

inline void RecordGl3(GlCall::Op op, double a, double b, double c) {
  const double v[3] = {a, b, c};
  RecordGl(op, v, 3);
}

inline const DisplayGlTable_t& RecordingGlTable() {
  static const DisplayGlTable_t table = {
      [](unsigned int mode) { RecordGl(GlCall::kBegin, nullptr, 0, mode); },
      [] { RecordGl(GlCall::kEnd, nullptr, 0); },
      [](const double* v) { RecordGl(GlCall::kVertex3dv, v, 3); },
      [](float x, float y, float z) { RecordGl3(GlCall::kVertex3f, x, y, z); },
      [](float x, float y, float z) { RecordGl3(GlCall::kNormal3f, x, y, z); },
      [](const double* v) { RecordGl(GlCall::kNormal3dv, v, 3); },
      [](float, float, float) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](double r, double g, double b) { RecordGl3(GlCall::kColor3d, r, g, b); },
      [](double r, double g, double b, double a) {
        const double v[4] = {r, g, b, a};
        RecordGl(GlCall::kColor4d, v, 4);
      },
      [](unsigned char, unsigned char, unsigned char) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](float) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](float) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](unsigned int, float* v) { v[0] = 1; },
      [](unsigned int, int* v) { v[0] = 0; },
      [](double, double, double) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](int, int, int, int) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](unsigned int, int) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](float, float) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](int, int, unsigned int, unsigned int, const void*) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](float, float, float, float) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](float, float) { RecordGl(GlCall::kOther, nullptr, 0); },
      [](unsigned int, int, unsigned int, float* v) { v[0] = 0; },
      [](unsigned int) { RecordGl(GlCall::kOther, nullptr, 0); },
      [] { RecordGl(GlCall::kPushMatrix, nullptr, 0); },
      [](const double* m) { RecordGl(GlCall::kMultMatrixd, m, 16); },
      [] { RecordGl(GlCall::kPopMatrix, nullptr, 0); },
  };
  return table;
}

// Installs the recording table over the recording for its life.
class GlRecorder {
 public:
  explicit GlRecorder(GlRecording* recording) {
    CurrentGlRecording() = recording;
    DisplayGlSetTable(&RecordingGlTable());
  }
  ~GlRecorder() {
    DisplayGlSetTable(nullptr);
    CurrentGlRecording() = nullptr;
  }
  GlRecorder(const GlRecorder&) = delete;
  GlRecorder& operator=(const GlRecorder&) = delete;
};

}  // namespace testsupport
