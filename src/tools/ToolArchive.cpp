/*
 * Reads and writes milling and hole-making tool records, singly or as counted lists, from field
 * tables that state the version at which each field joined the layout. Writing uses the newest
 * layout; reading accepts a version and either a wide or a narrow record form. A read fills a
 * zeroed record, converts values whose meaning changed between versions, then passes the fields
 * through the tool's own update function while keeping the stored change stamp. The list functions
 * put a count in front and call the single-record functions per tool. Results are handed out only
 * after the whole read has succeeded.
 */
#include "tools/ToolArchive.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/record.h"
#include "base/stream.h"
#include "trace/TraceArchive.h"

namespace {

const char kSrc[] = "src/ToolArchive";

constexpr double kDegToRad = M_PI / 180.0;

// Versions at which fields were added.
constexpr double kVersionRegisters = 2.5;
// Also the upper bound of the legacy range: the readers test v <= 4.0, so a 4.0 record has a
// comment field and still goes through the legacy upgrade.
constexpr double kVersionComment = 4.0;
constexpr double kVersionShank = 5.0;
constexpr double kVersionV6 = 6.0;
// From this version on the readers apply no value conversion, and the writers stamp their layout
// with it. A later layout change needs a new constant here and a new value for kNewestLayout.
constexpr double kVersionV7 = 7.0;

// These counts are part of the stored layout: a milling record ends in 22 * 8 = 176 plus 25 * 4 =
// 100 reserved bytes, a hole-making one in 23 * 8 = 184 plus 100. Changing a count shifts whatever
// follows the record in existing files.
constexpr int32_t kMToolReservedDoubles = 22;
constexpr int32_t kDToolReservedDoubles = 23;
constexpr int32_t kReservedInts = 25;

// A version that is not a number reads the oldest layout.
double LayoutVersion(double version) { return std::isnan(version) ? 0.0 : version; }

// Writers always write the newest layout.
constexpr double kNewestLayout = kVersionV7;

using M = MTool_t;
// clang-format off
constexpr RecordField_t kMToolFields[] = {
    RECORD_I32(M, changeStamp),
    RECORD_TEXT16(M, name, TOOL_NAME_UNITS),
    RECORD_I32(M, kind),
    RECORD_F64(M, radius),
    RECORD_F64(M, cornerRadius),
    RECORD_F64(M, fluteLength),
    RECORD_F64(M, totalLength),
    RECORD_F64(M, taperAngle),
    RECORD_F64(M, tipAngle),
    RECORD_I32(M, toolNumber),
    RECORD_I32(M, fluteCount),
    RECORD_I32(M, spareInt),
    RECORD_TEXT16(M, material, TOOL_MATERIAL_UNITS),
    RECORD_I32(M, direction).From(kVersionRegisters),
    RECORD_I32(M, adjustRegister).From(kVersionRegisters),
    RECORD_I32(M, cutcomRegister).From(kVersionRegisters),
    RECORD_F64(M, zOffset).From(kVersionRegisters),
    RECORD_I32(M, inserts).From(kVersionComment),
    RECORD_F64(M, insertWidth).From(kVersionComment),
    RECORD_TEXT16(M, comment, TOOL_TEXT_UNITS).From(kVersionComment),
    RECORD_F64(M, shoulderDiameter).From(kVersionShank),
    RECORD_I32(M, coolant).From(kVersionShank),
    RECORD_F64(M, threadPitch).From(kVersionShank),
    RECORD_F64(M, shankDiameter).From(kVersionShank),
    RECORD_F64(M, shoulderHeight).From(kVersionShank),
    RecordReserved("reservedDoubles", kMToolReservedDoubles * 8).From(kVersionShank),
    RecordReserved("reservedInts", kReservedInts * 4).From(kVersionShank),
};
// clang-format on
constexpr RecordDesc_t kMToolDesc = {"MTool_t", kMToolFields, sizeof(kMToolFields) / sizeof(kMToolFields[0]),
                                     sizeof(MTool_t)};
static_assert(RecordDescValid(kMToolDesc));

// The name of a user-defined outline, stored behind the record of that kind.
constexpr RecordField_t kProfileNameFields[] = {RECORD_TEXT16(M, profileName, TOOL_TEXT_UNITS)};
// The record size is that of the whole MTool_t because the name's offset counts from the start of
// the tool, so this table reads into the same object as the main one.
constexpr RecordDesc_t kProfileNameDesc = {"MTool_t profile", kProfileNameFields, 1, sizeof(MTool_t)};
static_assert(RecordDescValid(kProfileNameDesc));

using D = DTool_t;
// clang-format off
constexpr RecordField_t kDToolFields[] = {
    RECORD_I32(D, changeStamp),
    RECORD_TEXT16(D, name, TOOL_NAME_UNITS),
    RECORD_I32(D, kind),
    RECORD_F64(D, radius),
    RECORD_F64(D, cornerRadius),
    RECORD_F64(D, fluteLength),
    RECORD_F64(D, totalLength),
    RECORD_F64(D, taperAngle),
    RECORD_F64(D, tipAngle),
    RECORD_F64(D, threadPitch),
    RECORD_I32(D, direction),
    RECORD_I32(D, fluteCount),
    RECORD_I32(D, spareInt),
    RECORD_TEXT16(D, material, TOOL_MATERIAL_UNITS),
    RECORD_I32(D, toolNumber),
    RECORD_I32(D, adjustRegister),
    RECORD_I32(D, cutcomRegister),
    RECORD_F64(D, zOffset),
    RECORD_TEXT16(D, comment, TOOL_TEXT_UNITS).From(kVersionComment),
    // Version 5 stores the direction a second time; that value is the one read.
    RECORD_I32(D, direction).From(kVersionShank).Again(),
    RECORD_F64(D, shoulderDiameter).From(kVersionShank),
    RECORD_I32(D, coolant).From(kVersionShank),
    RECORD_F64(D, tipDiameter).From(kVersionShank),
    RECORD_F64(D, tipLength).From(kVersionShank),
    RECORD_F64(D, shankDiameter).From(kVersionShank),
    RECORD_F64(D, shoulderHeight).From(kVersionShank),
    RecordReserved("reservedDoubles", kDToolReservedDoubles * 8).From(kVersionShank),
    RecordReserved("reservedInts", kReservedInts * 4).From(kVersionShank),
};
// clang-format on
constexpr RecordDesc_t kDToolDesc = {"DTool_t", kDToolFields, sizeof(kDToolFields) / sizeof(kDToolFields[0]),
                                     sizeof(DTool_t)};
static_assert(RecordDescValid(kDToolDesc));

int32_t FormOf(bool narrow) { return narrow ? RECORD_FORM_NARROW : RECORD_FORM_WIDE; }

// The clockwise flag that stores the record's direction back unchanged.
int32_t ClockwiseFlag(int32_t direction) { return direction == 1 ? 1 : 0; }

// Success does not guarantee a tool: a null stream returns ERR_OK with *out untouched, so callers
// should set *out to null beforehand. On failure *out is untouched too, and the partly read record
// is released by its owning pointer.
ErrorKind ReadMTool(double version, FILE* stream, bool narrow, MTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stream == nullptr) return ERR_OK;
  // Comparisons with NaN are all false and would skip the upgrades below, so only the cleaned
  // version is used from here on.
  const double v = LayoutVersion(version);
  // Zeroed memory gives fields absent from an older layout a defined value and lets exactProfile
  // start as null.
  MToolPtr tool(static_cast<MTool_t*>(std::calloc(1, sizeof(MTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MTool_t* t = tool.get();
  ErrorKind rc = RecordRead(&kMToolDesc, v, FormOf(narrow), stream, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The kind must already be read, since it decides whether a name and an outline follow. Their
  // order, name then outline, mirrors MToolArchiveWrite.
  if (v >= kVersionShank && t->kind == TOOL_USER_DEFINED) {
    rc = RecordRead(&kProfileNameDesc, v, FormOf(narrow), stream, t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceArchiveRead(v, stream, &t->exactProfile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }

  // The form decides which versions are converted. Narrow 4.0 gets both upgrades and narrow 5.0
  // only the second; wide 5.0 gets none, and 6.5 gets the second in either form. The conversion
  // has to come before the update, which works from the converted dimensions.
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
  // The stamp from the file is saved and put back after the update, so loading a tool does not
  // make it look changed.
  const int32_t stamp = t->changeStamp;
  // The update takes a diameter, hence the doubling: a stored radius of 5 is passed as 10.
  rc = MToolUpdate(t->kind, t->name, ClockwiseFlag(t->direction), 2.0 * t->radius, t->cornerRadius, t->fluteLength,
                  t->totalLength, t->taperAngle, t->tipAngle, t->inserts, t->insertWidth, t->shoulderDiameter,
                  t->shankDiameter, t->shoulderHeight, t->threadPitch, t->exactProfile, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->changeStamp = stamp;
  *out = tool.release();
  return ERR_OK;
}

// Follows the same contract as ReadMTool, including ERR_OK with *out untouched for a null stream.
ErrorKind ReadDTool(double version, FILE* stream, bool narrow, DTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stream == nullptr) return ERR_OK;
  const double v = LayoutVersion(version);
  DToolPtr tool(static_cast<DTool_t*>(std::calloc(1, sizeof(DTool_t))));
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  DTool_t* t = tool.get();
  ErrorKind rc = RecordRead(&kDToolDesc, v, FormOf(narrow), stream, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Wide 4.0 runs both steps, wide 6.0 only clears the shank, and 7.0 runs neither.
  if (!narrow) {
    if (v <= kVersionComment) DToolLegacyUpgrade(t);
    if (v < kVersionV7) DToolClearShank(t);
  }
  const int32_t stamp = t->changeStamp;
  // The update is not given the kind, so the stored one is kept aside and restored together with
  // the stamp.
  const int32_t kind = t->kind;
  rc = DToolUpdate(t->name, ClockwiseFlag(t->direction), 2.0 * t->radius, t->fluteLength,
                                   t->totalLength, t->tipAngle, t->threadPitch, t->tipDiameter,
                                   t->shoulderDiameter, t->shankDiameter, t->shoulderHeight, t->taperAngle,
                                   t->tipLength, t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  t->kind = kind;
  t->changeStamp = stamp;
  // In the narrow form the legacy upgrade runs after the update and the restored kind, so it sees
  // the updated values; in the wide form it runs before.
  if (narrow && v <= kVersionComment) DToolLegacyUpgrade(t);
  *out = tool.release();
  return ERR_OK;
}

// The overloads let ReadList free a single tool of either type by the same name.
void FreeTool(MTool_t** tool) { MToolFree(tool); }
void FreeTool(DTool_t** tool) { DToolFree(tool); }

ErrorKind ReadCount(FILE* stream, int32_t* count) {
  if (!StreamGetI32(stream, count)) return ErrorFail(ERR_READ, kSrc);
  return ERR_OK;
}

// Builds a ring of nodes, each owning one tool, from a count and that many records. It is all or
// nothing: a failure at any record frees the nodes built so far and leaves *out alone.
template <typename Node, typename Tool, typename ReadFn, typename FreeListFn>
ErrorKind ReadList(double version, FILE* stream, bool narrow, Node** out, ReadFn readRecord, FreeListFn freeList) {
  if (stream == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t count = 0;
  ErrorKind rc = ReadCount(stream, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An empty list is a success that does not write *out, so the caller's initial value stands.
  if (count < 1) return ERR_OK;
  Node* list = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    Tool* tool = nullptr;
    rc = readRecord(version, stream, narrow, &tool);
    // A reader may report success without a tool; counting that as a read error ensures that no
    // node is built without one.
    if (rc == ERR_OK && tool == nullptr) rc = ERR_READ;
    if (rc != ERR_OK) {
      freeList(&list);
      return ErrorFail(rc, kSrc);
    }
    Node* node = static_cast<Node*>(std::calloc(1, sizeof(Node)));
    if (node == nullptr) {
      // The tool is not in a node yet, so freeing the list would miss it.
      FreeTool(&tool);
      freeList(&list);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    // A node starts as a ring of one, the circular form that the list walks rely on to end.
    node->next = node;
    node->prev = node;
    node->tool = tool;
    BsListAppendTyped(node, &list);
  }
  *out = list;
  return ERR_OK;
}

// Walks the ring twice, because the count precedes the records and has to match them exactly.
// Nodes without a tool are skipped in both passes: three nodes with one empty store a count of 2
// and two records. A null list stores a count of 0.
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
  if (!StreamPutI32(stream, count)) return ErrorFail(ERR_WRITE, kSrc);
  if (list == nullptr) return ERR_OK;
  const Node* node = list;
  // The list is circular, so the walk ends on returning to its first node, not at a null link.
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

// Converts the dimensions in place and must run only once per record: a second run would subtract
// the corner radius again and turn a dovetail angle back.
void MToolArchiveUpgradeV6(MTool_t* tool) {
  if (tool == nullptr) return;
  tool->shankDiameter = 0.0;
  tool->shoulderHeight = 0.0;
  switch (tool->kind) {
    case TOOL_TAPER_BALL:
    // ReadMTool then passes a diameter of 0 to the update for these two kinds.
    case TOOL_VEE: tool->radius = 0.0; break;
    case TOOL_TAPER_CRAD:
      // Version 6 stored the radius at the end of the corner arc.
      tool->radius -= std::cos(tool->taperAngle * kDegToRad) * tool->cornerRadius;
      break;
    case TOOL_DOVETAIL:
      // Radius 10, corner radius 1 and angle 60 become radius 9 and angle 30, the angle's
      // complement to 90.
      tool->radius -= tool->cornerRadius;
      tool->taperAngle = 90.0 - tool->taperAngle;
      break;
    default: break;
  }
}

ErrorKind MToolArchiveWrite(FILE* stream, const MTool_t* tool) {
  // A null tool writes nothing at all and still succeeds, which is why WriteList leaves such nodes
  // out of its count.
  if (tool == nullptr) return ERR_OK;
  ErrorKind rc = RecordWrite(&kMToolDesc, kNewestLayout, stream, tool);
  if (rc == ERR_OK && tool->kind == TOOL_USER_DEFINED) rc = RecordWrite(&kProfileNameDesc, kNewestLayout, stream, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The outline goes last, behind the name, and only for the kind for which ReadMTool expects it.
  if (tool->kind == TOOL_USER_DEFINED) {
    rc = TraceArchiveWrite(kMToolOutlineTraceVersion, stream, tool->exactProfile);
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
  const ErrorKind rc = RecordWrite(&kDToolDesc, kNewestLayout, stream, tool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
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

// A stored count below 1 returns ERR_OK without touching *out, so initialise it to null before the
// call.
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

// The null stream is not checked here but left to the stream and record functions, whereas the
// list readers reject it with ERR_BAD_ARG.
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
