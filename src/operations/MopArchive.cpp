#include "operations/MopArchive.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/UStr.h"
#include "base/log.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/ClsStream.h"
#include "operations/Mop.h"
#include "operations/MopMachRegions.h"
#include "operations/internal/MopFixups.h"
#include "operations/MopMachSurfaces.h"
#include "base/stream.h"
#include "base/vec.h"
#include "operations/SelectionRules.h"
#include "operations/internal/MopArchiveFeeds.h"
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

// A flag block into the flags: as many values as the count gives, at most
// two; each sets its bit to the value's lowest bit. A flag set before a short
// read stays set.
ErrorKind ReadFlagBlock(FILE* file, int32_t* flags) {
  int32_t count = 0;
  if (!StreamGetI32(file, &count)) return ERR_READ;
  const int32_t bits[2] = {kFlagBitFirst, kFlagBitSecond};
  for (int32_t i = 0; i < 2 && i < count; ++i) {
    int32_t value = 0;
    if (!StreamGetI32(file, &value)) return ERR_READ;
    *flags = (value & 1) != 0 ? *flags | bits[i] : *flags & ~bits[i];
  }
  return ERR_OK;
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

// ---- Operation records -----------------------------------------------------------

namespace {

// Pads of the operation record.
constexpr int kPadBlock = 300;
constexpr int kPadRotate = 288;
constexpr int kPadOrigin = 284;
constexpr int kSurfacesVersion = 7;
// Type codes with sections of their own.
constexpr int32_t kTypeRotate = 101;
constexpr int32_t kTypeOriginA = 151;
constexpr int32_t kTypeOriginB = 152;
// The origin operation's code in the oldest archives.
constexpr int32_t kTypeOriginLegacy = 150;
constexpr int32_t kTypeInstances = 300;
constexpr int32_t kTypeEngraving = 40;
constexpr int32_t kTypeEngravingPattern = 41;

bool CountOnly(int32_t type) { return type == 301 || type == 303 || type == 304; }

bool PutOpPad(FILE* file, int bytes) {
  unsigned char pad[kPadBlock];
  std::memset(pad, kMopArchivePadByte, sizeof pad);
  return StreamWrite(pad, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
}

bool SkipOpPad(FILE* file, int bytes) {
  unsigned char pad[kPadBlock];
  return StreamRead(pad, 1, static_cast<size_t>(bytes), file) == static_cast<size_t>(bytes);
}

template <typename T>
bool PutImage(FILE* file, const T* block) {
  return StreamWrite(block, 1, sizeof(T), file) == sizeof(T);
}

// A zero-filled block of the type read from its image.
template <typename T>
ErrorKind GetImage(FILE* file, T** block) {
  *block = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (*block == nullptr) return ERR_NO_MEMORY;
  return StreamRead(*block, 1, sizeof(T), file) == sizeof(T) ? ERR_OK : ERR_READ;
}

ErrorKind NewMill(MopMillParams_t** mill) {
  if (*mill != nullptr) return ERR_OK;
  *mill = static_cast<MopMillParams_t*>(std::calloc(1, sizeof(MopMillParams_t)));
  return *mill != nullptr ? ERR_OK : ERR_NO_MEMORY;
}

int32_t ChildCount(const Mop_t* mop) { return RingCount(mop->children); }

bool PutFixture(FILE* file, const MopGlobalParams_t& g) {
  return StreamPutI32(file, g.fixtureOn) && StreamPutI32(file, g.fixtureStart) && StreamPutI32(file, g.fixtureStep) &&
         StreamPutI32(file, g.fixtureCount);
}

bool GetFixture(FILE* file, MopGlobalParams_t* g) {
  return StreamGetI32(file, &g->fixtureOn) && StreamGetI32(file, &g->fixtureStart) &&
         StreamGetI32(file, &g->fixtureStep) && StreamGetI32(file, &g->fixtureCount);
}

// The blocks the class section of the type takes are there.
bool HasSectionBlocks(const Mop_t* mop, bool instancing) {
  const int32_t cls = MopTypeGetClass(mop->type);
  // A missing surfaces holder is written as an empty chunk (hole-making
  // operations have none).
  const bool tail = mop->clearance != nullptr && mop->feeds != nullptr && mop->regions != nullptr;
  if (cls == MOP_CLASS_MILLING) return mop->mill != nullptr && tail;
  if (cls == MOP_CLASS_HOLE) return mop->holeParams != nullptr && mop->holeCycle != nullptr && tail;
  if (mop->type == kTypeRotate) return mop->rotate != nullptr;
  if (mop->type == kTypeOriginA || mop->type == kTypeOriginB) return mop->origin != nullptr && mop->mill != nullptr;
  if (mop->type == kTypeInstances && instancing) return mop->mill != nullptr;
  return true;
}

// What tells the record layouts apart.
enum class Toolpath { kV3, kV1, kNarrow };
struct Layout {
  bool narrowTexts;
  size_t globalBytes;
  size_t engageBytes;
  int engagePad;
  size_t clearanceBytes;
  int feedsBytes;  // 632 the current record, 352 or 256 an earlier layout
  double regionsVersion;
  bool surfaces;
  bool instancing;    // the class-4 sections
  bool originOf151;   // the origin section of types 151 and 152
  bool type104To102;
  Toolpath toolpath;
};

constexpr int kFeedsCurrent = static_cast<int>(sizeof(ToolFeedsSpeeds_t));
constexpr int kFeedsNarrow = 256;

constexpr Layout kLayout7{false, sizeof(MopGlobalParams_t), sizeof(MopEngageRetract_t), 2 * kPadBlock,
                          sizeof(MopClearance_t), kFeedsCurrent, kMopRegionsVersion, true, true, true, false,
                          Toolpath::kV3};
constexpr Layout kLayout61{false, sizeof(MopGlobalParams_t), sizeof(MopEngageRetract_t), 2 * kPadBlock,
                           sizeof(MopClearance_t), kMopLegacyFeedsSize, kMopRegionsVersion, false, false, true, true,
                           Toolpath::kV3};
constexpr Layout kLayout6{false, 1192, 912, kPadBlock, 352, kMopLegacyFeedsSize, kMopRegionsVersion6, false, false,
                          false, true, Toolpath::kV1};
constexpr Layout kLayout6Narrow{true, 1192, 912, kPadBlock, 352, kFeedsNarrow, kMopRegionsVersion6, false, false,
                                false, true, Toolpath::kNarrow};

bool PutPads(FILE* file, int bytes) {
  while (bytes > 0) {
    const int n = bytes < kPadBlock ? bytes : kPadBlock;
    if (!PutOpPad(file, n)) return false;
    bytes -= n;
  }
  return true;
}

bool SkipPads(FILE* file, int bytes) {
  while (bytes > 0) {
    const int n = bytes < kPadBlock ? bytes : kPadBlock;
    if (!SkipOpPad(file, n)) return false;
    bytes -= n;
  }
  return true;
}

// An 8-bit text field of `units` bytes into a UTF-16 field of as many units.
bool GetNarrowText(FILE* file, char16_t* text, size_t units) {
  char buffer[kMopNotesCapacity];
  if (StreamRead(buffer, 1, units, file) != units) return false;
  UStrFromAnsiN(buffer, static_cast<int>(units), text, static_cast<int>(units));
  text[units - 1] = 0;
  return true;
}

bool GetField(FILE* file, const Layout& l, char16_t* text, size_t units) {
  return l.narrowTexts ? GetNarrowText(file, text, units) : GetText(file, text, units);
}

ErrorKind WriteHead(FILE* file, const Mop_t* mop) {
  const bool ok = StreamPutI32(file, mop->id) && PutText(file, mop->name, kMopNameCapacity) &&
                  StreamPutI32(file, mop->type) && PutText(file, mop->notes, kMopNotesCapacity) &&
                  PutText(file, mop->partName, kMopNameCapacity) && PutText(file, mop->label, kMopLabelCapacity) &&
                  PutText(file, mop->code, kMopCodeCapacity);
  return ok ? ERR_OK : ERR_WRITE;
}

ErrorKind ReadHead(FILE* file, const Layout& l, Mop_t* mop) {
  bool ok = StreamGetI32(file, &mop->id) && GetField(file, l, mop->name, kMopNameCapacity) &&
            StreamGetI32(file, &mop->type);
  if (ok && l.type104To102 && mop->type == 104) mop->type = 102;
  ok = ok && GetField(file, l, mop->notes, kMopNotesCapacity) && GetField(file, l, mop->partName, kMopNameCapacity) &&
       GetField(file, l, mop->label, kMopLabelCapacity) && GetField(file, l, mop->code, kMopCodeCapacity);
  return ok ? ERR_OK : ERR_READ;
}

// The 352-byte earlier feeds layout of a current record: the inverse of
// MopFeedsFromLegacy (the fields it lacks are not stored).
void FeedsToLegacy(const ToolFeedsSpeeds_t& f, unsigned char* out) {
  std::memset(out, 0, kMopLegacyFeedsSize);
  const auto* b = reinterpret_cast<const unsigned char*>(&f);
  std::memcpy(out + 0, b + 0, 4);
  std::memcpy(out + 8, b + 8, 8);
  std::memcpy(out + 16, b + 16, 64);
  std::memcpy(out + 80, b + 80, 8);
  std::memcpy(out + 88, b + 88, 64);
  std::memcpy(out + 152, b + 152, 8);
  std::memcpy(out + 160, b + 168, 56);
  std::memcpy(out + 216, b + 224, 4);
  std::memcpy(out + 224, b + 248, 32);
  std::memcpy(out + 256, b + 280, 64);
  std::memcpy(out + 320, b + 344, 24);
  std::memcpy(out + 344, b + 368, 4);
}

ErrorKind WriteTail(FILE* file, const Layout& l, const Mop_t* mop) {
  bool ok = PutImage(file, mop->clearance) && PutOpPad(file, kPadBlock);
  if (ok && l.feedsBytes == kFeedsCurrent) {
    ok = PutImage(file, mop->feeds);
  } else if (ok) {
    unsigned char legacy[kMopLegacyFeedsSize];
    FeedsToLegacy(*mop->feeds, legacy);
    ok = StreamWrite(legacy, 1, sizeof legacy, file) == sizeof legacy;
  }
  if (!ok || !PutOpPad(file, kPadBlock)) return ERR_WRITE;
  ErrorKind rc = MopRegionsWrite(file, l.regionsVersion, mop->regions);
  if (rc != ERR_OK || !l.surfaces) return rc;
  return MopSurfacesWrite(file, kSurfacesVersion, mop->surfaces);
}

// A zero-filled block of the type whose first `bytes` bytes are read.
template <typename T>
ErrorKind GetLeading(FILE* file, size_t bytes, T** block) {
  *block = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (*block == nullptr) return ERR_NO_MEMORY;
  return StreamRead(*block, 1, bytes, file) == bytes ? ERR_OK : ERR_READ;
}

ErrorKind ReadFeeds(FILE* file, const Layout& l, Mop_t* mop) {
  if (l.feedsBytes == kFeedsCurrent) return GetImage(file, &mop->feeds);
  unsigned char stored[kMopLegacyFeedsSize];
  const size_t n = static_cast<size_t>(l.feedsBytes);
  if (StreamRead(stored, 1, n, file) != n) return ERR_READ;
  mop->feeds = static_cast<ToolFeedsSpeeds_t*>(std::calloc(1, sizeof(ToolFeedsSpeeds_t)));
  if (mop->feeds == nullptr) return ERR_NO_MEMORY;
  if (l.feedsBytes == kFeedsNarrow) {
    MopFeedsFromNarrow(stored, mop->feeds);
  } else {
    MopFeedsFromLegacy(stored, mop->feeds);
  }
  return ERR_OK;
}

ErrorKind ReadTail(FILE* file, const Layout& l, Mop_t* mop) {
  ErrorKind rc = GetLeading(file, l.clearanceBytes, &mop->clearance);
  if (rc == ERR_OK && !SkipOpPad(file, kPadBlock)) rc = ERR_READ;
  if (rc == ERR_OK) rc = ReadFeeds(file, l, mop);
  if (rc == ERR_OK && !SkipOpPad(file, kPadBlock)) rc = ERR_READ;
  if (rc == ERR_OK) rc = MopRegionsRead(file, l.regionsVersion, &mop->regions);
  if (rc == ERR_OK && l.surfaces) rc = MopSurfacesRead(file, kSurfacesVersion, &mop->surfaces);
  return rc;
}

ErrorKind WriteSection(FILE* file, const Layout& l, const Mop_t* mop, int32_t toolRef) {
  const int32_t cls = MopTypeGetClass(mop->type);
  if (cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE) {
    if (!StreamPutI32(file, toolRef) || !StreamPutI32(file, mop->toolStamp)) return ERR_WRITE;
    const bool ok = cls == MOP_CLASS_MILLING
                        ? PutImage(file, &mop->mill->global) && PutOpPad(file, kPadBlock) &&
                              PutImage(file, &mop->mill->engageRetract) && PutPads(file, l.engagePad)
                        : PutImage(file, mop->holeParams) && PutOpPad(file, kPadBlock) &&
                              PutImage(file, mop->holeCycle) && PutOpPad(file, kPadBlock);
    if (!ok) return ERR_WRITE;
    return WriteTail(file, l, mop);
  }
  if (mop->type == kTypeRotate) {
    const MopRotate_t& r = *mop->rotate;
    const bool ok = StreamPutI32(file, r.stamp) && StreamPutI32(file, r.reverse) && StreamPutF64(file, r.angle) &&
                    StreamPutI32(file, r.mode) && StreamPutI32(file, r.steps) && PutOpPad(file, kPadRotate);
    return ok ? ERR_OK : ERR_WRITE;
  }
  if (mop->type == kTypeOriginA || mop->type == kTypeOriginB) {
    const CvFrame_t& f = mop->origin->frame;
    const double origin[3] = {f.origin.x, f.origin.y, f.origin.z};
    const bool ok = PutDoubles(file, origin, 3) && PutDoubles(file, f.axes.m, 9) &&
                    PutFixture(file, mop->mill->global) && PutOpPad(file, kPadOrigin);
    return ok ? ERR_OK : ERR_WRITE;
  }
  if (!l.instancing) return ERR_OK;
  if (mop->type == kTypeInstances) {
    const bool ok = StreamPutI32(file, mop->id) && PutFixture(file, mop->mill->global) &&
                    PutOpPad(file, kPadBlock) && StreamPutI32(file, ChildCount(mop));
    return ok ? ERR_OK : ERR_WRITE;
  }
  if (CountOnly(mop->type)) return StreamPutI32(file, ChildCount(mop)) ? ERR_OK : ERR_WRITE;
  return ERR_OK;
}

ErrorKind ReadSection(FILE* file, const Layout& l, int32_t* toolRef, Mop_t* mop) {
  const int32_t cls = MopTypeGetClass(mop->type);
  if (cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE) {
    int32_t ref = -1;
    if (!StreamGetI32(file, &ref)) return ERR_READ;
    if (toolRef != nullptr) *toolRef = ref;
    if (!StreamGetI32(file, &mop->toolStamp)) return ERR_READ;
    ErrorKind rc = ERR_OK;
    if (cls == MOP_CLASS_MILLING) {
      if ((rc = NewMill(&mop->mill)) != ERR_OK) return rc;
      const bool ok = StreamRead(&mop->mill->global, 1, l.globalBytes, file) == l.globalBytes &&
                      SkipOpPad(file, kPadBlock) &&
                      StreamRead(&mop->mill->engageRetract, 1, l.engageBytes, file) == l.engageBytes &&
                      SkipPads(file, l.engagePad);
      if (!ok) return ERR_READ;
    } else {
      if ((rc = GetImage(file, &mop->holeParams)) != ERR_OK) return rc;
      if (!SkipOpPad(file, kPadBlock)) return ERR_READ;
      if ((rc = GetImage(file, &mop->holeCycle)) != ERR_OK) return rc;
      if (!SkipOpPad(file, kPadBlock)) return ERR_READ;
    }
    return ReadTail(file, l, mop);
  }
  if (mop->type == kTypeRotate) {
    mop->rotate = static_cast<MopRotate_t*>(std::calloc(1, sizeof(MopRotate_t)));
    if (mop->rotate == nullptr) return ERR_NO_MEMORY;
    MopRotate_t& r = *mop->rotate;
    const bool ok = StreamGetI32(file, &r.stamp) && StreamGetI32(file, &r.reverse) && StreamGetF64(file, &r.angle) &&
                    StreamGetI32(file, &r.mode) && StreamGetI32(file, &r.steps) && SkipOpPad(file, kPadRotate);
    return ok ? ERR_OK : ERR_READ;
  }
  if ((mop->type == kTypeOriginA || mop->type == kTypeOriginB) && l.originOf151) {
    mop->origin = static_cast<MopOrigin_t*>(std::calloc(1, sizeof(MopOrigin_t)));
    if (mop->origin == nullptr || NewMill(&mop->mill) != ERR_OK) return ERR_NO_MEMORY;
    double origin[3] = {0, 0, 0};
    CvFrame_t& f = mop->origin->frame;
    const bool ok = GetDoubles(file, origin, 3) && GetDoubles(file, f.axes.m, 9) &&
                    GetFixture(file, &mop->mill->global) && SkipOpPad(file, kPadOrigin);
    f.origin = Vec3_t{origin[0], origin[1], origin[2]};
    return ok ? ERR_OK : ERR_READ;
  }
  if (!l.instancing) return ERR_OK;
  if (mop->type == kTypeInstances) {
    if (NewMill(&mop->mill) != ERR_OK) return ERR_NO_MEMORY;
    int32_t children = 0;
    const bool ok = StreamGetI32(file, &mop->id) && GetFixture(file, &mop->mill->global) &&
                    SkipOpPad(file, kPadBlock) && StreamGetI32(file, &children);
    return ok ? ERR_OK : ERR_READ;
  }
  if (CountOnly(mop->type)) {
    int32_t children = 0;
    return StreamGetI32(file, &children) ? ERR_OK : ERR_READ;
  }
  return ERR_OK;
}

ErrorKind ReadToolpath(FILE* file, const Layout& l, int32_t keepToolpath, Mop_t* mop) {
  int32_t flag = 0;
  if (!StreamGetI32(file, &flag)) return ERR_READ;
  if (flag == 0) return ERR_OK;
  const ErrorKind rc = l.toolpath == Toolpath::kV3   ? ClsReadStreamV3(file, &mop->cl)
                       : l.toolpath == Toolpath::kV1 ? ClsReadStreamV1(file, &mop->cl)
                                                     : ClsReadStreamNarrow(file, &mop->cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (mop->type == kTypeRotate && mop->rotate != nullptr) ClsSetRotaryDirection(mop->rotate->reverse, mop->cl);
  if (keepToolpath == 0) ClsDestroy(&mop->cl);
  return ERR_OK;
}

// Owns an operation being read until it is handed out.
struct ReadingOp {
  Mop_t* m = nullptr;
  ~ReadingOp() { MopFree(&m); }
};


// What the record holds that no section of the current layouts stores, named
// for the refusal; 0 when it holds nothing of the kind. The turning blocks
// have no section yet: a turning record would be written as its head alone.
bool LostBlocks(const Mop_t* mop, std::u16string* lost) {
  if (MopTypeGetClass(mop->type) != MOP_CLASS_TURNING) return false;
  const struct {
    const void* block;
    const char16_t* name;
  } blocks[] = {{mop->turnParams, u"turning parameters"},
                {mop->turnClearance, u"turning clearance"},
                {mop->feeds, u"feeds and speeds"},
                {mop->regions, u"geometry list"}};
  for (const auto& b : blocks) {
    if (b.block == nullptr) continue;
    if (!lost->empty()) lost->append(u", ");
    lost->append(b.name);
  }
  return !lost->empty();
}

// The refusal, in the log: the operation by name and type, and what saving
// it would lose.
void LogRefusal(const Mop_t* mop, const std::u16string& lost) {
  char16_t type[16];
  UStrFromInt(mop->type, type, 10);
  std::u16string text = u"Operation \"";
  text.append(mop->name).append(u"\" (type ").append(type);
  text.append(u") is not saved: the operation record has no place for its ").append(lost).append(u".");
  LogWrite(text.c_str());
}

// The writer and the reader of every layout.
ErrorKind Write(FILE* file, const Layout& l, int32_t includeToolpath, const Mop_t* mop, int32_t toolRef) {
  if (!MopChunkHasStream(file) || mop == nullptr) return ERR_BAD_ARG;
  std::u16string lost;
  if (LostBlocks(mop, &lost)) {
    LogRefusal(mop, lost);
    return ERR_MOP_NOT_STORED;
  }
  // The legacy origin code is saved as the origin operation it stands for,
  // with its origin block and fixture values (a plain frame when it has no
  // origin block), instead of as a head alone.
  Mop_t asOrigin{};
  MopOrigin_t plainOrigin{};
  if (mop->type == kTypeOriginLegacy && mop->mill != nullptr) {
    asOrigin = *mop;
    asOrigin.type = kTypeOriginA;
    if (asOrigin.origin == nullptr) {
      plainOrigin.frame.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
      asOrigin.origin = &plainOrigin;
    }
    mop = &asOrigin;
  }
  if (!HasSectionBlocks(mop, l.instancing)) return ERR_BAD_ARG;
  ErrorKind rc = WriteHead(file, mop);
  if (rc == ERR_OK) rc = WriteSection(file, l, mop, toolRef);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t flag = includeToolpath != 0 && mop->cl != nullptr ? 1 : 0;
  if (!StreamPutI32(file, flag)) return ERR_WRITE;
  return flag != 0 ? ClsWriteStream(mop->cl, file) : ERR_OK;
}

ErrorKind Read(FILE* file, const Layout& l, int32_t keepToolpath, int32_t* toolRef, Mop_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ERR_BAD_ARG;
  if (toolRef != nullptr) *toolRef = -1;
  ReadingOp r;
  r.m = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (r.m == nullptr) return ERR_NO_MEMORY;
  ErrorKind rc = ReadHead(file, l, r.m);
  if (rc == ERR_OK) rc = ReadSection(file, l, toolRef, r.m);
  if (rc == ERR_OK) rc = ReadToolpath(file, l, keepToolpath, r.m);
  if (rc == ERR_OK) rc = StockTempFileCreate(&r.m->stockTemp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (r.m->type == kTypeEngraving && r.m->mill != nullptr && r.m->mill->global.machineControl != 0) {
    r.m->type = kTypeEngravingPattern;
  }
  *out = r.m;
  r.m = nullptr;
  return ERR_OK;
}

}  // namespace

ErrorKind MopArchiveWrite(FILE* file, int32_t includeToolpath, const Mop_t* mop, int32_t toolRef) {
  const ErrorKind rc = Write(file, kLayout7, includeToolpath, mop, toolRef);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopArchiveWriteV61(FILE* file, int32_t includeToolpath, const Mop_t* mop, int32_t toolRef) {
  const ErrorKind rc = Write(file, kLayout61, includeToolpath, mop, toolRef);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopArchiveRead(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out) {
  const ErrorKind rc = Read(file, kLayout7, keepToolpath, toolRef, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopArchiveReadV61(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out) {
  const ErrorKind rc = Read(file, kLayout61, keepToolpath, toolRef, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopArchiveReadV6(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out) {
  const ErrorKind rc = Read(file, kLayout6, keepToolpath, toolRef, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopArchiveReadV6Narrow(FILE* file, int32_t keepToolpath, int32_t* toolRef, Mop_t** out) {
  const ErrorKind rc = Read(file, kLayout6Narrow, keepToolpath, toolRef, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopArchiveWriteFlags(FILE* file, const Mop_t* mop) {
  if (!MopChunkHasStream(file) || mop == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const bool ok = StreamPutI32(file, kFlagCount) && StreamPutI32(file, (mop->flags & kFlagBitFirst) != 0 ? 1 : 0) &&
                  StreamPutI32(file, (mop->flags & kFlagBitSecond) != 0 ? 1 : 0);
  return ok ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

ErrorKind MopArchiveReadFlags(FILE* file, Mop_t* mop) {
  if (!MopChunkHasStream(file) || mop == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int32_t flags = mop->flags;
  const ErrorKind rc = ReadFlagBlock(file, &flags);
  mop->flags = flags;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopListArchiveWrite(int32_t /*unused*/, FILE* file, int32_t /*unusedToo*/, const Ring_t* operations) {
  if (!MopChunkHasStream(file)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return StreamPutI32(file, RingCount(operations)) ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

// ---- Operation groups -------------------------------------------------------------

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
  const ErrorKind rc = ReadFlagBlock(file, &group->flags);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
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

void MopFeedsFromNarrow(const unsigned char* in, ToolFeedsSpeeds_t* f) {
  auto* b = reinterpret_cast<unsigned char*>(f);
  std::memcpy(b + 0, in + 0, 4);
  std::memcpy(b + 8, in + 8, 8);
  UStrFromAnsiN(reinterpret_cast<const char*>(in + 16), 32, f->auxText1, 32);
  f->auxText1[31] = 0;
  std::memcpy(b + 80, in + 48, 8);
  UStrFromAnsiN(reinterpret_cast<const char*>(in + 56), 32, f->auxText2, 32);
  f->auxText2[31] = 0;
  std::memcpy(b + 152, in + 88, 8);
  std::memcpy(b + 168, in + 96, 48);
  std::memcpy(b + 216, in + 144, 8);
  std::memcpy(b + 224, in + 152, 4);
  std::memcpy(b + 248, in + 160, 32);
  UStrFromAnsiN(reinterpret_cast<const char*>(in + 192), 32, f->auxText3, 32);
  f->auxText3[31] = 0;
  std::memcpy(b + 344, in + 224, 16);
  std::memcpy(b + 360, in + 240, 8);
  std::memcpy(b + 368, in + 248, 4);
}
