#include "tools/ToolArchive.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/stream.h"
#include "tools/ToolFields.h"
#include "trace/TraceArchive.h"

namespace {

const char kSrc[] = "src/ToolArchive";

constexpr double kDegToRad = M_PI / 180.0;

// Versions at which fields were added.
constexpr double kVersionRegisters = 2.5;
constexpr double kVersionComment = 4.0;
constexpr double kVersionShank = 5.0;
constexpr double kVersionV6 = 6.0;
constexpr double kVersionV7 = 7.0;

constexpr int32_t kMToolReservedDoubles = 22;
constexpr int32_t kDToolReservedDoubles = 23;
constexpr int32_t kReservedInts = 25;

// A version that is not a number reads the oldest layout.
double LayoutVersion(double version) { return std::isnan(version) ? 0.0 : version; }

// The record fields, with the text fields of an 8-bit archive read as
// Windows-1252 bytes, one a unit.
struct FieldReader : ToolFieldReader {
  bool narrow = false;

  void Text(char16_t* field, int32_t units) {
    if (narrow) {
      Ansi(field, units, units);
    } else {
      ToolFieldReader::Text(field, units);
    }
  }
};

// The clockwise flag that stores the record's direction back unchanged.
int32_t ClockwiseFlag(int32_t direction) { return direction == 1 ? 1 : 0; }

ErrorKind ReadMTool(double version, FILE* stream, bool narrow, MTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stream == nullptr) return ERR_OK;
  const double v = LayoutVersion(version);
  MToolPtr tool(static_cast<MTool_t*>(std::calloc(1, sizeof(MTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MTool_t* t = tool.get();
  FieldReader r{{stream}, narrow};
  r.I32(&t->changeStamp);
  r.Text(t->name, TOOL_NAME_UNITS);
  r.I32(&t->kind);
  r.F64(&t->radius);
  r.F64(&t->cornerRadius);
  r.F64(&t->fluteLength);
  r.F64(&t->totalLength);
  r.F64(&t->taperAngle);
  r.F64(&t->tipAngle);
  r.I32(&t->toolNumber);
  r.I32(&t->fluteCount);
  r.I32(&t->spareInt);
  r.Text(t->material, TOOL_MATERIAL_UNITS);
  if (v >= kVersionRegisters) {
    r.I32(&t->direction);
    r.I32(&t->adjustRegister);
    r.I32(&t->cutcomRegister);
    r.F64(&t->zOffset);
  }
  if (v >= kVersionComment) {
    r.I32(&t->inserts);
    r.F64(&t->insertWidth);
    r.Text(t->comment, TOOL_TEXT_UNITS);
  }
  if (v >= kVersionShank) {
    r.F64(&t->shoulderDiameter);
    r.I32(&t->coolant);
    r.F64(&t->threadPitch);
    r.F64(&t->shankDiameter);
    r.F64(&t->shoulderHeight);
    r.Skip(kMToolReservedDoubles, 8);
    r.Skip(kReservedInts, 4);
    if (r.ok && t->kind == TOOL_USER_DEFINED) {
      r.Text(t->profileName, TOOL_TEXT_UNITS);
      if (r.ok) {
        const ErrorKind rc = TraceArchiveRead(v, stream, &t->exactProfile);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  if (!r.ok) return ErrorFail(ERR_READ, kSrc);

  if (narrow) {
    if (v <= kVersionComment) {
      MToolLegacyUpgrade(t);
      MToolArchiveUpgradeV6(t);
    } else if (v < kVersionV7) {
      MToolArchiveUpgradeV6(t);
    }
  } else if (v >= kVersionV6 && v < kVersionV7) {
    MToolArchiveUpgradeV6(t);
  }
  const int32_t stamp = t->changeStamp;
  const ErrorKind rc =
      MToolUpdate(t->kind, t->name, ClockwiseFlag(t->direction), 2.0 * t->radius, t->cornerRadius, t->fluteLength,
                  t->totalLength, t->taperAngle, t->tipAngle, t->inserts, t->insertWidth, t->shoulderDiameter,
                  t->shankDiameter, t->shoulderHeight, t->threadPitch, t->exactProfile, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->changeStamp = stamp;
  *out = tool.release();
  return ERR_OK;
}

ErrorKind ReadDTool(double version, FILE* stream, bool narrow, DTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stream == nullptr) return ERR_OK;
  const double v = LayoutVersion(version);
  DToolPtr tool(static_cast<DTool_t*>(std::calloc(1, sizeof(DTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  DTool_t* t = tool.get();
  FieldReader r{{stream}, narrow};
  r.I32(&t->changeStamp);
  r.Text(t->name, TOOL_NAME_UNITS);
  r.I32(&t->kind);
  r.F64(&t->radius);
  r.F64(&t->cornerRadius);
  r.F64(&t->fluteLength);
  r.F64(&t->totalLength);
  r.F64(&t->taperAngle);
  r.F64(&t->tipAngle);
  r.F64(&t->threadPitch);
  r.I32(&t->direction);
  r.I32(&t->fluteCount);
  r.I32(&t->spareInt);
  r.Text(t->material, TOOL_MATERIAL_UNITS);
  r.I32(&t->toolNumber);
  r.I32(&t->adjustRegister);
  r.I32(&t->cutcomRegister);
  r.F64(&t->zOffset);
  if (v >= kVersionComment) r.Text(t->comment, TOOL_TEXT_UNITS);
  if (v >= kVersionShank) {
    r.I32(&t->direction);
    r.F64(&t->shoulderDiameter);
    r.I32(&t->coolant);
    r.F64(&t->tipDiameter);
    r.F64(&t->tipLength);
    r.F64(&t->shankDiameter);
    r.F64(&t->shoulderHeight);
    r.Skip(kDToolReservedDoubles, 8);
    r.Skip(kReservedInts, 4);
  }
  if (!r.ok) return ErrorFail(ERR_READ, kSrc);

  if (!narrow) {
    if (v <= kVersionComment) DToolLegacyUpgrade(t);
    if (v < kVersionV7) DToolClearShank(t);
  }
  const int32_t stamp = t->changeStamp;
  const int32_t kind = t->kind;
  const ErrorKind rc = DToolUpdate(t->name, ClockwiseFlag(t->direction), 2.0 * t->radius, t->fluteLength,
                                   t->totalLength, t->tipAngle, t->threadPitch, t->tipDiameter,
                                   t->shoulderDiameter, t->shankDiameter, t->shoulderHeight, t->taperAngle,
                                   t->tipLength, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->kind = kind;
  t->changeStamp = stamp;
  if (narrow && v <= kVersionComment) DToolLegacyUpgrade(t);
  *out = tool.release();
  return ERR_OK;
}

void FreeTool(MTool_t** tool) { MToolFree(tool); }
void FreeTool(DTool_t** tool) { DToolFree(tool); }

ErrorKind ReadCount(FILE* stream, int32_t* count) {
  FieldReader r{{stream}, false};
  r.I32(count);
  if (!r.ok) return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

template <typename Node, typename Tool, typename ReadFn, typename FreeListFn>
ErrorKind ReadList(double version, FILE* stream, bool narrow, Node** out, ReadFn readRecord, FreeListFn freeList) {
  if (stream == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t count = 0;
  ErrorKind rc = ReadCount(stream, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (count < 1) return ERR_OK;
  Node* list = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    Tool* tool = nullptr;
    rc = readRecord(version, stream, narrow, &tool);
    if (rc == ERR_OK && tool == nullptr) rc = ERR_READ;
    if (rc != ERR_OK) {
      freeList(&list);
      return ErrorFail(rc, kSrc);
    }
    Node* node = static_cast<Node*>(std::calloc(1, sizeof(Node)));
    if (node == nullptr) {
      FreeTool(&tool);
      freeList(&list);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    node->next = node;
    node->prev = node;
    node->tool = tool;
    BsListAppendTyped(node, &list);
  }
  *out = list;
  return ERR_OK;
}

template <typename Node, typename WriteFn>
ErrorKind WriteList(FILE* stream, const Node* list, WriteFn writeRecord) {
  int32_t count = 0;
  if (list != nullptr) {
    const Node* node = list;
    do {
      if (node->tool != nullptr) ++count;
      node = static_cast<const Node*>(node->next);
    } while (node != list);
  }
  ToolFieldWriter w{stream};
  w.I32(count);
  if (!w.ok) return ErrorFail(ERR_WRITE, kSrc);
  if (list == nullptr) return ERR_OK;
  const Node* node = list;
  do {
    if (node->tool != nullptr) {
      const ErrorKind rc = writeRecord(stream, node->tool);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = static_cast<const Node*>(node->next);
  } while (node != list);
  return ERR_OK;
}

}  // namespace

void MToolArchiveUpgradeV6(MTool_t* tool) {
  if (tool == nullptr) return;
  tool->shankDiameter = 0.0;
  tool->shoulderHeight = 0.0;
  switch (tool->kind) {
    case TOOL_TAPER_BALL:
    case TOOL_VEE: tool->radius = 0.0; break;
    case TOOL_TAPER_CRAD:
      // Version 6 stored the radius at the end of the corner arc.
      tool->radius -= std::cos(tool->taperAngle * kDegToRad) * tool->cornerRadius;
      break;
    case TOOL_DOVETAIL:
      tool->radius -= tool->cornerRadius;
      tool->taperAngle = 90.0 - tool->taperAngle;
      break;
    default: break;
  }
}

ErrorKind MToolArchiveWrite(FILE* stream, const MTool_t* tool) {
  if (tool == nullptr) return ERR_OK;
  ToolFieldWriter w{stream};
  w.I32(tool->changeStamp);
  w.Text(tool->name, TOOL_NAME_UNITS);
  w.I32(tool->kind);
  w.F64(tool->radius);
  w.F64(tool->cornerRadius);
  w.F64(tool->fluteLength);
  w.F64(tool->totalLength);
  w.F64(tool->taperAngle);
  w.F64(tool->tipAngle);
  w.I32(tool->toolNumber);
  w.I32(tool->fluteCount);
  w.I32(tool->spareInt);
  w.Text(tool->material, TOOL_MATERIAL_UNITS);
  w.I32(tool->direction);
  w.I32(tool->adjustRegister);
  w.I32(tool->cutcomRegister);
  w.F64(tool->zOffset);
  w.I32(tool->inserts);
  w.F64(tool->insertWidth);
  w.Text(tool->comment, TOOL_TEXT_UNITS);
  w.F64(tool->shoulderDiameter);
  w.I32(tool->coolant);
  w.F64(tool->threadPitch);
  w.F64(tool->shankDiameter);
  w.F64(tool->shoulderHeight);
  w.Zeros(kMToolReservedDoubles, sizeof(double));
  w.Zeros(kReservedInts, sizeof(int32_t));
  if (tool->kind == TOOL_USER_DEFINED) w.Text(tool->profileName, TOOL_TEXT_UNITS);
  if (!w.ok) return ErrorFail(ERR_WRITE, kSrc);
  if (tool->kind == TOOL_USER_DEFINED) {
    const ErrorKind rc = TraceArchiveWrite(kMToolOutlineTraceVersion, stream, tool->exactProfile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind MToolArchiveRead(double version, FILE* stream, MTool_t** out) {
  const ErrorKind rc = ReadMTool(version, stream, false, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MToolArchiveReadNarrow(double version, FILE* stream, MTool_t** out) {
  const ErrorKind rc = ReadMTool(version, stream, true, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind DToolArchiveWrite(FILE* stream, const DTool_t* tool) {
  if (tool == nullptr) return ERR_OK;
  ToolFieldWriter w{stream};
  w.I32(tool->changeStamp);
  w.Text(tool->name, TOOL_NAME_UNITS);
  w.I32(tool->kind);
  w.F64(tool->radius);
  w.F64(tool->cornerRadius);
  w.F64(tool->fluteLength);
  w.F64(tool->totalLength);
  w.F64(tool->taperAngle);
  w.F64(tool->tipAngle);
  w.F64(tool->threadPitch);
  w.I32(tool->direction);
  w.I32(tool->fluteCount);
  w.I32(tool->spareInt);
  w.Text(tool->material, TOOL_MATERIAL_UNITS);
  w.I32(tool->toolNumber);
  w.I32(tool->adjustRegister);
  w.I32(tool->cutcomRegister);
  w.F64(tool->zOffset);
  w.Text(tool->comment, TOOL_TEXT_UNITS);
  w.I32(tool->direction);
  w.F64(tool->shoulderDiameter);
  w.I32(tool->coolant);
  w.F64(tool->tipDiameter);
  w.F64(tool->tipLength);
  w.F64(tool->shankDiameter);
  w.F64(tool->shoulderHeight);
  w.Zeros(kDToolReservedDoubles, sizeof(double));
  w.Zeros(kReservedInts, sizeof(int32_t));
  if (!w.ok) return ErrorFail(ERR_WRITE, kSrc);
  return ERR_OK;
}

ErrorKind DToolArchiveRead(double version, FILE* stream, DTool_t** out) {
  const ErrorKind rc = ReadDTool(version, stream, false, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind DToolArchiveReadNarrow(double version, FILE* stream, DTool_t** out) {
  const ErrorKind rc = ReadDTool(version, stream, true, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MToolListArchiveWrite(FILE* stream, const MToolListNode_t* list) {
  const ErrorKind rc = WriteList(stream, list, MToolArchiveWrite);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MToolListArchiveRead(double version, FILE* stream, MToolListNode_t** out) {
  const ErrorKind rc = ReadList<MToolListNode_t, MTool_t>(version, stream, false, out, ReadMTool, MToolListFree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MToolListArchiveReadNarrow(double version, FILE* stream, MToolListNode_t** out) {
  const ErrorKind rc = ReadList<MToolListNode_t, MTool_t>(version, stream, true, out, ReadMTool, MToolListFree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind DToolListArchiveWrite(FILE* stream, const DToolListNode_t* list) {
  const ErrorKind rc = WriteList(stream, list, DToolArchiveWrite);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind DToolListArchiveRead(double version, FILE* stream, DToolListNode_t** out) {
  const ErrorKind rc = ReadList<DToolListNode_t, DTool_t>(version, stream, false, out, ReadDTool, DToolListFree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
