#include "operations/MopArchive.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/UStr.h"
#include "base/stream.h"
#include "base/vec.h"
#include "operations/SelectionRules.h"
#include "operations/internal/MopChunk.h"
#include "simulation/Stock.h"

namespace {

constexpr const char* kSrc = "src/MopArchive";

// Values of the flag block.
constexpr int32_t kFlagCount = 2;
constexpr int32_t kFlagBitFirst = 0x4;
constexpr int32_t kFlagBitSecond = 0x2;

void SetIdentityFrame(MopGroup_t* g) {
  g->frameOrigin = Vec3_t{0, 0, 0};
  std::memset(&g->axes, 0, sizeof g->axes);
  g->axes.m[0] = g->axes.m[4] = g->axes.m[8] = 1.0;
}

bool PutText(FILE* file, const char16_t* text, size_t units) {
  // Whole buffers, two bytes per unit in the machine's (little-endian) order.
  return StreamWrite(text, sizeof(char16_t), units, file) == units;
}

bool GetText(FILE* file, char16_t* text, size_t units) {
  if (StreamRead(text, sizeof(char16_t), units, file) != units) return false;
  text[units - 1] = 0;
  return true;
}

bool PutPad(FILE* file, int bytes) {
  unsigned char pad[kMopGroupShortPadBytes];
  std::memset(pad, kMopArchivePadByte, sizeof pad);
  return StreamWrite(pad, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
}

bool SkipPad(FILE* file, int bytes) {
  unsigned char pad[kMopGroupShortPadBytes];
  return StreamRead(pad, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
}

bool PutDoubles(FILE* file, const double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!StreamPutF64(file, v[i])) return false;
  }
  return true;
}

bool GetDoubles(FILE* file, double* v, int n) {
  for (int i = 0; i < n; ++i) {
    if (!StreamGetF64(file, &v[i])) return false;
  }
  return true;
}

// The change mark as stored: id + 1 for a group marked changed.
int32_t StoredChangeMark(const MopGroup_t* g) { return g->changeMark > g->id ? g->id + 1 : g->changeMark; }

ErrorKind WriteShort(FILE* file, const MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(file, group->id) || !PutText(file, group->name, kMopNameCapacity) ||
      !StreamPutI32(file, group->setupType) || !PutPad(file, kMopGroupShortPadBytes)) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

// Owns a group being read until it is handed out.
struct Reading {
  MopGroup_t* g = nullptr;
  ~Reading() { MopGroupFree(&g); }
};

// The record without its temporary-file record, which comes last.
ErrorKind NewRecord(MopGroup_t** out) {
  auto* g = static_cast<MopGroup_t*>(std::calloc(1, sizeof(MopGroup_t)));
  if (g == nullptr) return ERR_NO_MEMORY;
  SetIdentityFrame(g);
  *out = g;
  return ERR_OK;
}

ErrorKind Finish(Reading* r, MopGroup_t** out) {
  const ErrorKind rc = StockTempFileCreate(&r->g->stockTemp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = r->g;
  r->g = nullptr;
  return ERR_OK;
}

ErrorKind ReadShort(FILE* file, bool narrow, MopGroup_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reading r;
  if (NewRecord(&r.g) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  bool ok = StreamGetI32(file, &r.g->id);
  if (ok && narrow) {
    char name[kMopNameCapacity];
    ok = StreamRead(name, 1, sizeof name, file) == sizeof name;
    if (ok) UStrFromAnsiN(name, static_cast<int>(sizeof name), r.g->name, kMopNameCapacity);
  } else if (ok) {
    ok = GetText(file, r.g->name, kMopNameCapacity);
  }
  ok = ok && StreamGetI32(file, &r.g->setupType) && SkipPad(file, kMopGroupShortPadBytes);
  if (!ok) return ErrorFail(ERR_READ, kSrc);
  return Finish(&r, out);
}

template <typename F>
void ForEachOperation(const Ring_t* ring, F f) {
  const int count = RingCount(ring);
  const RingNode_t* node = RingFirstNode(ring);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    Mop_t* mop = nullptr;
    std::memcpy(&mop, node->payload, sizeof mop);
    if (mop != nullptr) f(mop);
  }
}

ErrorKind GiveRules(const CSelectionRuleSet* rules, Mop_t* mop) {
  delete mop->selectionRules;
  mop->selectionRules = new (std::nothrow) CSelectionRuleSet();
  if (mop->selectionRules == nullptr) return ERR_NO_MEMORY;
  return mop->selectionRules->CopyFrom(rules);
}

}  // namespace

ErrorKind MopGroupCreate(MopGroup_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reading r;
  if (NewRecord(&r.g) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return Finish(&r, out);
}

void MopGroupFree(MopGroup_t** group) {
  if (group == nullptr || *group == nullptr) return;
  StockTempFileFree(&(*group)->stockTemp);
  RingDestroy(&(*group)->operations);
  std::free(*group);
  *group = nullptr;
}

ErrorKind MopGroupArchiveWrite(FILE* file, const MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double origin[3] = {group->frameOrigin.x, group->frameOrigin.y, group->frameOrigin.z};
  const bool ok = StreamPutI32(file, group->id) && PutText(file, group->name, kMopNameCapacity) &&
                  StreamPutI32(file, group->setupType) && PutText(file, group->notes, kMopNotesCapacity) &&
                  PutDoubles(file, group->axes.m, 9) && PutDoubles(file, origin, 3) &&
                  StreamPutI32(file, group->rotaryDirection) && StreamPutF64(file, group->angle) &&
                  StreamPutI32(file, group->autoAngle) && StreamPutI32(file, group->extraSetting) &&
                  StreamPutI32(file, StoredChangeMark(group)) && PutPad(file, kMopGroupPadBytes);
  return ok ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

ErrorKind MopGroupArchiveRead(FILE* file, MopGroup_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reading r;
  if (NewRecord(&r.g) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MopGroup_t* g = r.g;
  double origin[3] = {0, 0, 0};
  bool ok = StreamGetI32(file, &g->id) && GetText(file, g->name, kMopNameCapacity) &&
            StreamGetI32(file, &g->setupType) && GetText(file, g->notes, kMopNotesCapacity) &&
            GetDoubles(file, g->axes.m, 9) && GetDoubles(file, origin, 3);
  if (!ok) return ErrorFail(ERR_READ, kSrc);
  g->frameOrigin = Vec3_t{origin[0], origin[1], origin[2]};
  const CvFrame_t frame{g->frameOrigin, g->axes};
  if (FrameIsRightHanded(&frame) == 0) SetIdentityFrame(g);
  int32_t mark = 0;
  ok = StreamGetI32(file, &g->rotaryDirection) && StreamGetF64(file, &g->angle) && StreamGetI32(file, &g->autoAngle) &&
       StreamGetI32(file, &g->extraSetting) && StreamGetI32(file, &mark) && SkipPad(file, kMopGroupPadBytes);
  if (!ok) return ErrorFail(ERR_READ, kSrc);
  // A mark above id + 1 is no mark this code stores: the group is unchanged.
  // The comparison is made in 64 bits, so that an id at the top of the range
  // does not wrap.
  g->changeMark = static_cast<int64_t>(mark) > static_cast<int64_t>(g->id) + 1 ? g->id : mark;
  return Finish(&r, out);
}

ErrorKind MopGroupArchiveWriteShort(FILE* file, const MopGroup_t* group) { return WriteShort(file, group); }

ErrorKind MopGroupArchiveWriteShortCopy(FILE* file, const MopGroup_t* group) { return WriteShort(file, group); }

ErrorKind MopGroupArchiveReadShort(FILE* file, MopGroup_t** out) { return ReadShort(file, false, out); }

ErrorKind MopGroupArchiveReadShortCopy(FILE* file, MopGroup_t** out) { return ReadShort(file, false, out); }

ErrorKind MopGroupArchiveReadShortNarrow(FILE* file, MopGroup_t** out) { return ReadShort(file, true, out); }

ErrorKind MopGroupArchiveWriteFlags(FILE* file, const MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const bool ok = StreamPutI32(file, kFlagCount) && StreamPutI32(file, (group->flags & kFlagBitFirst) != 0 ? 1 : 0) &&
                  StreamPutI32(file, (group->flags & kFlagBitSecond) != 0 ? 1 : 0);
  return ok ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

ErrorKind MopGroupArchiveReadFlags(FILE* file, MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t count = 0;
  if (!StreamGetI32(file, &count)) return ErrorFail(ERR_READ, kSrc);
  const int32_t bits[2] = {kFlagBitFirst, kFlagBitSecond};
  for (int32_t i = 0; i < 2 && i < count; ++i) {
    int32_t value = 0;
    if (!StreamGetI32(file, &value)) return ErrorFail(ERR_READ, kSrc);
    group->flags = (value & 1) != 0 ? group->flags | bits[i] : group->flags & ~bits[i];
  }
  return ERR_OK;
}

int32_t MopGroupIsChanged(const MopGroup_t* group) {
  return group != nullptr && group->changeMark > group->id ? 1 : 0;
}

ErrorKind MopGroupsSetSelectionRules(const Ring_t* groups, const CSelectionRuleSet* rules) {
  if (groups == nullptr || rules == nullptr || rules->IsEmpty()) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  const int count = RingCount(groups);
  const RingNode_t* node = RingFirstNode(groups);
  for (int i = 0; i < count && rc == ERR_OK; ++i, node = RingNodeNext(node)) {
    MopGroup_t* group = nullptr;
    std::memcpy(&group, node->payload, sizeof group);
    if (group == nullptr) continue;
    ForEachOperation(group->operations, [&](Mop_t* mop) {
      if (rc == ERR_OK) rc = GiveRules(rules, mop);
      ForEachOperation(mop->children, [&](Mop_t* child) {
        if (rc == ERR_OK) rc = GiveRules(rules, child);
      });
    });
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
