// The text trace file and the points file. Part of the trace module: failures
// are traced under its name.
#include "trace/traceTextFile.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string.h>
#include <vector>

#include "base/UStr.h"
#include "base/log.h"

namespace {

const char kSrc[] = "src/trace";

const char kVersionLine[] = "VERSION 2.0\n";
const char kVersion[] = "2.0";

// One line of a file: at most kTraceTextLineMax bytes, without its LF or
// CR LF, zero-terminated.
struct Line {
  char text[kTraceTextLineMax + 1];
};

// Reads the next line. 0 at end of file before any byte. The bytes past
// kTraceTextLineMax are read and dropped, so a long line stays one line.
int ReadLine(FILE* file, Line* line) {
  int n = 0;
  int ch = getc_unlocked(file);
  if (ch == EOF) return 0;
  while (ch != EOF && ch != '\n') {
    if (n < kTraceTextLineMax) line->text[n++] = static_cast<char>(ch);
    ch = getc_unlocked(file);
  }
  if (n > 0 && line->text[n - 1] == '\r') --n;
  line->text[n] = 0;
  return 1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Scans the decimal number at the start of the text, blanks skipped, into
// *value; returns the text after it, or null (with *value 0) when the text
// does not begin with a number. A value beyond the range of a double reads
// as 0, so no file makes an infinite or undefined coordinate.
const char* ScanNumber(const char* text, double* value) {
  *value = 0.0;
  const char* p = text;
  while (IsBlank(*p) || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const char* start = p;
  int digits = 0;
  for (; IsDigit(*p); ++p) ++digits;
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p); ++p) ++digits;
  }
  if (digits == 0) return nullptr;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  double v = 0.0;
  const std::from_chars_result r = std::from_chars(start, p, v, std::chars_format::general);
  if (r.ec == std::errc() && std::isfinite(v)) *value = negative ? -v : v;
  return p;
}

double ParseNumber(const char* text) {
  double value = 0.0;
  ScanNumber(text, &value);
  return value;
}

// The integer at the start of the text, blanks skipped; 0 when there is none.
// Clamped to the int range.
int ParseInt(const char* text) {
  const char* p = text;
  while (IsBlank(*p) || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  long long value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// How the first line of a file sets up the rest.
enum class FileKind { Region, RegionNoArcs, Polyline, BadVersion };

bool Is(const char* token, const char* upper, const char* lower) {
  return token != nullptr && (std::strcmp(token, upper) == 0 || std::strcmp(token, lower) == 0);
}

// Classifies the first line; *consumed tells whether the line is used up.
FileKind ClassifyFirstLine(const Line& first, bool* consumed) {
  Line copy = first;
  char* save = nullptr;
  const char* token = strtok_r(copy.text, " ,\n", &save);
  *consumed = false;
  if (Is(token, "VERSION", "version")) {
    const char* version = strtok_r(nullptr, " \n", &save);
    *consumed = true;
    return version != nullptr && std::strcmp(version, kVersion) == 0 ? FileKind::Region : FileKind::BadVersion;
  }
  if (Is(token, "REGION", "region")) return FileKind::RegionNoArcs;
  return FileKind::Polyline;
}

// The block being read: its trace and a copy of its positions for the
// duplicate test.
struct OpenBlock {
  Trace_t* trace = nullptr;
  std::vector<Vec3_t> points;
  ~OpenBlock() { Discard(); }
  void Discard() {
    RingDestroy(&trace);
    points.clear();
  }
};

// 1 when the trace's positions are the points, one by one in order.
int SamePositions(const Trace_t* trace, const std::vector<Vec3_t>& points) {
  if (trace == nullptr) return 0;
  const RingNode_t* node = trace->nodes;
  size_t i = 0;
  if (node != nullptr) {
    do {
      if (i == points.size()) return 0;
      const TraceVertex_t* v = TraceNodeVertex(node);
      if (std::fabs(v->x - points[i].x) > kTraceSamePoint || std::fabs(v->y - points[i].y) > kTraceSamePoint ||
          std::fabs(v->z - points[i].z) > kTraceSamePoint) {
        return 0;
      }
      ++i;
      node = RingNodeNext(node);
    } while (node != trace->nodes);
  }
  return i == points.size() ? 1 : 0;
}

int ListHolds(const TraceListNode_t* list, const std::vector<Vec3_t>& points) {
  if (list == nullptr) return 0;
  const TraceListNode_t* n = list;
  do {
    if (SamePositions(n->trace, points)) return 1;
    n = TraceListNext(n);
  } while (n != list);
  return 0;
}

// Reads the lines after the first; `pending` is the first line when it is
// still to be read as an ordinary line.
ErrorKind ReadBlocks(FILE* file, const Line* pending, const char* upper, const char* lower, bool arcs,
                     TraceListNode_t** list, int32_t* dropped) {
  OpenBlock block;
  bool open = false;
  Line line;
  bool havePending = pending != nullptr;
  for (;;) {
    if (havePending) {
      line = *pending;
      havePending = false;
    } else if (!ReadLine(file, &line)) {
      break;
    }
    char* save = nullptr;
    char* token = strtok_r(line.text, " ,\n", &save);
    if (token == nullptr) continue;
    if (Is(token, upper, lower)) {
      const char* word = strtok_r(nullptr, " \n", &save);
      if (Is(word, "START", "start")) {
        block.Discard();
        const ErrorKind rc = RingCreate(static_cast<int>(sizeof(TraceVertex_t)), &block.trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        open = true;
      } else if (Is(word, "END", "end") && open) {
        open = false;
        if (ListHolds(*list, block.points)) {
          ++*dropped;
          block.Discard();
          continue;
        }
        const ErrorKind rc = TraceListAppend(block.trace, list);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        block.trace = nullptr;
        block.points.clear();
      }
      continue;
    }
    if (!open) continue;
    const char* y = strtok_r(nullptr, ",", &save);
    const char* z = y != nullptr ? strtok_r(nullptr, ",\n", &save) : nullptr;
    if (z == nullptr) continue;
    const char* marker = strtok_r(nullptr, "\n", &save);
    TraceVertex_t v{};
    v.x = ParseNumber(token);
    v.y = ParseNumber(y);
    v.z = ParseNumber(z);
    if (arcs && marker != nullptr && ParseInt(marker) == 1) v.flags = TRACE_VF_ARC;
    block.points.push_back(TraceVertexPos(&v));
    const ErrorKind rc = RingAdd(block.trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Closes the file on every path out.
struct OpenFile {
  FILE* file = nullptr;
  ~OpenFile() {
    if (file != nullptr) std::fclose(file);
  }
  // Closes now; 0 when everything buffered reached the file.
  int Close() {
    const int rc = std::fclose(file);
    file = nullptr;
    return rc;
  }
};

// "%.6f" without the process locale.
char* FormatFixed6(double value, char* out, char* end) {
  const std::to_chars_result r = std::to_chars(out, end, value, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? r.ptr : nullptr;
}

int Put(FILE* stream, const char* text, size_t n) { return std::fwrite(text, 1, n, stream) == n ? 0 : -1; }

// Tells the log how many lines of a points file held no point.
void LogSkippedLines(int32_t count) {
  char text[96];
  const int n = std::snprintf(text, sizeof text, "Points file: %d lines without a point skipped", count);
  char16_t wide[96];
  size_t k = 0;
  for (; n > 0 && k < static_cast<size_t>(n) && k + 1 < sizeof wide / sizeof wide[0]; ++k) {
    wide[k] = static_cast<char16_t>(text[k]);
  }
  wide[k] = 0;
  LogWrite(wide);
}

}  // namespace

ErrorKind TraceReadTextFile(const char16_t* fileName, TraceListNode_t** list, int32_t* droppedCount) {
  if (list == nullptr || droppedCount == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  OpenFile f;
  if (fileName != nullptr) f.file = UStrOpenFile(fileName, u"rt");
  if (f.file == nullptr) return ErrorFail(ERR_TEXT_OPEN, kSrc);
  Line first;
  int32_t dropped = 0;
  if (ReadLine(f.file, &first)) {
    bool consumed = false;
    const FileKind kind = ClassifyFirstLine(first, &consumed);
    if (kind == FileKind::BadVersion) return ErrorFail(ERR_READ, kSrc);
    const bool region = kind != FileKind::Polyline;
    const ErrorKind rc = ReadBlocks(f.file, consumed ? nullptr : &first, region ? "REGION" : "POLYLINE",
                                    region ? "region" : "polyline", kind == FileKind::Region, list, &dropped);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  *droppedCount = dropped;
  return ERR_OK;
}

ErrorKind TraceReadPointsFile(const char16_t* fileName, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  OpenFile f;
  if (fileName != nullptr) f.file = UStrOpenFile(fileName, u"rt");
  if (f.file == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceListNode_t* read = nullptr;
  Line line;
  int32_t skipped = 0;
  while (ReadLine(f.file, &line)) {
    const char* p = line.text;
    while (IsBlank(*p)) ++p;
    if (*p == 0) continue;
    // A line that does not start with a number holds no point (a block word,
    // a version line): it is skipped, never read as the origin.
    double probe = 0.0;
    if (ScanNumber(line.text, &probe) == nullptr) {
      ++skipped;
      continue;
    }
    // Fields as "%lf,%lf,%lf" takes them: the first that does not parse, or
    // is not followed by a comma, ends the line; the rest stay 0.
    double xyz[3] = {0.0, 0.0, 0.0};
    const char* field = line.text;
    for (int i = 0; i < 3 && field != nullptr; ++i) {
      const char* after = ScanNumber(field, &xyz[i]);
      field = after != nullptr && *after == ',' ? after + 1 : nullptr;
    }
    const Vec3_t point{xyz[0], xyz[1], xyz[2]};
    Trace_t* trace = nullptr;
    ErrorKind rc = TraceAddPoint(&point, &trace);
    if (rc == ERR_OK) {
      rc = TraceListAppend(trace, &read);
      if (rc != ERR_OK) RingDestroy(&trace);
    }
    if (rc != ERR_OK) {
      TraceFreeList(&read);
      return ErrorFail(rc, kSrc);
    }
  }
  if (read != nullptr) BsListAppendListTyped(read, list);
  if (skipped > 0) LogSkippedLines(skipped);
  return ERR_OK;
}

ErrorKind TraceWriteTextTrace(FILE* stream, const Trace_t* trace) {
  if (trace == nullptr) return ERR_OK;
  if (stream == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  static const char kStart[] = "REGION START\n";
  static const char kEnd[] = "REGION END\n";
  if (Put(stream, kStart, sizeof kStart - 1) != 0) return ErrorFail(ERR_TEXT_WRITE, kSrc);
  const RingNode_t* node = trace->nodes;
  if (node != nullptr) {
    do {
      TraceVertex_t v;
      TraceVertexLoad(trace, node, &v);
      // Three numbers of at most 309 integer digits, six decimals and a sign
      // each, the commas and the marker.
      char text[1024];
      char* const end = text + sizeof text;
      char* p = FormatFixed6(v.x, text, end);
      if (p != nullptr) *p++ = ',';
      if (p != nullptr) p = FormatFixed6(v.y, p, end);
      if (p != nullptr) *p++ = ',';
      if (p != nullptr) p = FormatFixed6(v.z, p, end);
      if (p == nullptr) return ErrorFail(ERR_TEXT_WRITE, kSrc);
      if (TraceVertexIsArc(&v)) {
        std::memcpy(p, ", 1", 3);
        p += 3;
      }
      *p++ = '\n';
      if (Put(stream, text, static_cast<size_t>(p - text)) != 0) return ErrorFail(ERR_TEXT_WRITE, kSrc);
      node = RingNodeNext(node);
    } while (node != trace->nodes);
  }
  if (Put(stream, kEnd, sizeof kEnd - 1) != 0) return ErrorFail(ERR_TEXT_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind TraceWriteTextFile(const char16_t* fileName, const TraceListNode_t* list) {
  OpenFile f;
  if (fileName != nullptr) f.file = UStrOpenFile(fileName, u"wt");
  if (f.file == nullptr) return ErrorFail(ERR_TEXT_OPEN, kSrc);
  if (Put(f.file, kVersionLine, sizeof kVersionLine - 1) != 0) return ErrorFail(ERR_TEXT_WRITE, kSrc);
  if (list != nullptr) {
    const TraceListNode_t* n = list;
    do {
      if (n->trace != nullptr && n->trace->nodes != nullptr) {
        const ErrorKind rc = TraceWriteTextTrace(f.file, n->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      n = TraceListNext(n);
    } while (n != list);
  }
  // Buffered lines reach the file only here; a short write must not pass as
  // success.
  if (f.Close() != 0) return ErrorFail(ERR_TEXT_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind TraceAppendTextFile(const char16_t* fileName, const Trace_t* trace) {
  if (trace == nullptr) return ERR_OK;
  OpenFile f;
  if (fileName != nullptr) f.file = UStrOpenFile(fileName, u"at");
  if (f.file == nullptr) return ErrorFail(ERR_TEXT_OPEN, kSrc);
  const ErrorKind rc = TraceWriteTextTrace(f.file, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (f.Close() != 0) return ErrorFail(ERR_TEXT_WRITE, kSrc);
  return ERR_OK;
}
