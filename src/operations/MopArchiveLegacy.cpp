// Readers of the oldest operation record layouts (1 to 5 and the layout with
// old type codes): field by field or as images of the older, shorter blocks,
// 8-bit texts, value lists into the named offsets of the blocks, spare runs
// read and discarded, an id list for the caller, and a regions stamp.
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/array.h"
#include "base/stream.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/ClsStream.h"
#include "operations/Mop.h"
#include "operations/MopArchive.h"
#include "operations/internal/MopFixups.h"
#include "operations/MopMachRegions.h"
#include "operations/internal/MopArchiveFeeds.h"
#include "operations/internal/MopChunk.h"
#include "simulation/Stock.h"

namespace {

constexpr const char* kSrc = "src/MopArchive";

// One stored value: its byte offset in the block and whether it is a double.
struct Value {
  uint16_t offset;
  bool isDouble;
};
constexpr Value I(uint16_t at) { return Value{at, false}; }
constexpr Value D(uint16_t at) { return Value{at, true}; }

constexpr Value kE[] = {I(0),   I(4),   D(8),   D(16),  D(24),  D(32),  I(72),  D(80),  D(88),  D(96),
                        D(104), I(144), D(152), D(168), D(176), I(228), D(232), D(240), D(248), I(296),
                        D(304), D(312), I(320), D(328), D(336), D(344), D(352), D(360), D(368)};
constexpr Value kC[] = {I(0), I(4), D(8), D(16), D(24), D(32), D(40), D(48)};
constexpr Value kH[] = {I(0), I(4), D(8), I(16), D(24), I(32), I(36), D(40), D(48), I(64), I(68), D(72), I(80)};
constexpr Value kK[] = {I(0), I(4), D(8), D(16)};
constexpr Value kG1[] = {I(0),   D(8),   D(16),  D(24),  I(32),  D(40),  I(56),  I(60),  I(64),  D(72),  D(80),
                         I(96),  D(104), D(176), D(184), I(196), D(200), D(208), D(216), D(256), D(264), D(272),
                         I(300), D(304), D(312), I(320), I(328), D(336), I(344), D(352), I(360), I(364)};
constexpr Value kG2[] = {I(0),   D(8),   D(16),  D(24),  I(32),  D(40),  I(56),  I(60),  I(64),  D(72),
                         D(80),  I(96),  D(104), I(168), I(172), D(176), D(184), I(192), I(196), D(200),
                         D(208), D(216), D(256), D(264), D(272), I(280), D(288), I(296), I(300), D(304),
                         D(312), I(320), I(328), D(336), I(344), D(352), I(360), I(364), I(324)};
constexpr Value kG4Tail[] = {I(376), D(408), D(384), D(400), D(432), D(440), D(424), D(736), D(744), D(752),
                             D(760), I(380), I(416), I(448), D(232), D(240), D(800), D(808), D(88)};
// The sixth value of G2 (the double at 40), which layout 3 discards.
constexpr size_t kG2Discarded = 5;
constexpr double kSpacingOfOldLayouts = 1.0;
constexpr uint16_t kGlobal384 = 384;
constexpr uint16_t kGlobal392 = 392;
// Bytes of the clearance block that layouts 1 to 4 carry outside its list.
constexpr uint16_t kClearance256 = 256;
constexpr uint16_t kClearance56 = 56;
// Block kinds of layouts 3 and 4.
constexpr int32_t kKindMilling = 1;
constexpr int32_t kKindHole = 2;
constexpr int32_t kTypeRotate = 101;
constexpr int32_t kTypeOriginA = 151;
constexpr int32_t kTypeOriginB = 152;
constexpr int32_t kTypeInstances = 300;

enum class Layout { k1, k2, k3, k4 };

// Reads one value of a list into the block's bytes.
bool GetValue(FILE* file, const Value& v, void* block) {
  auto* at = static_cast<unsigned char*>(block) + v.offset;
  if (v.isDouble) {
    double d = 0;
    if (!StreamGetF64(file, &d)) return false;
    std::memcpy(at, &d, sizeof d);
  } else {
    int32_t i = 0;
    if (!StreamGetI32(file, &i)) return false;
    std::memcpy(at, &i, sizeof i);
  }
  return true;
}

template <size_t N>
bool GetList(FILE* file, const Value (&list)[N], void* block, size_t skip = N) {
  for (size_t k = 0; k < N; ++k) {
    if (k == skip) {
      double discarded = 0;
      if (!StreamGetF64(file, &discarded)) return false;
    } else if (!GetValue(file, list[k], block)) {
      return false;
    }
  }
  return true;
}

// A spare run: doubles, then int32 values, read and discarded.
bool Spare(FILE* file, int doubles, int ints) {
  for (int k = 0; k < doubles; ++k) {
    double d = 0;
    if (!StreamGetF64(file, &d)) return false;
  }
  for (int k = 0; k < ints; ++k) {
    int32_t i = 0;
    if (!StreamGetI32(file, &i)) return false;
  }
  return true;
}

// An 8-bit text of `bytes` bytes into a UTF-16 field of as many units: at
// most the stored bytes, up to the first zero byte, terminated in the field.
bool GetText8(FILE* file, char16_t* field, size_t bytes) {
  char buffer[kMopNotesCapacity];
  if (bytes > sizeof buffer || StreamRead(buffer, 1, bytes, file) != bytes) return false;
  UStrFromAnsiN(buffer, static_cast<int>(bytes), field, static_cast<int>(bytes));
  field[bytes - 1] = 0;
  return true;
}

// F: the feeds list with its three 32-byte texts.
bool GetFeeds(FILE* file, ToolFeedsSpeeds_t* f) {
  auto value = [&](const Value& v) { return GetValue(file, v, f); };
  return value(I(0)) && value(D(8)) && GetText8(file, f->auxText1, 32) && value(D(80)) &&
         GetText8(file, f->auxText2, 32) && value(D(192)) && value(D(152)) && value(D(248)) && value(D(200)) &&
         value(D(256)) && value(D(184)) && value(D(264)) && value(D(216)) && value(I(224)) && value(D(272)) &&
         GetText8(file, f->auxText3, 32) && value(D(344)) && value(D(352)) && value(D(360));
}

template <typename T>
ErrorKind Block(T** block) {
  if (*block != nullptr) return ERR_OK;
  *block = static_cast<T*>(std::calloc(1, sizeof(T)));
  return *block != nullptr ? ERR_OK : ERR_NO_MEMORY;
}

// The id list into the caller's array (values of its element size, 4 or
// 16 bytes), then the regions stamp.
ErrorKind GetIdsAndStamp(FILE* file, Array_t* ids, Mop_t* mop) {
  int32_t count = 0;
  if (!StreamGetI32(file, &count)) return ERR_READ;
  ArrayClear(ids);
  const size_t width = static_cast<size_t>(ids->elemSize);
  unsigned char id[16];
  for (int32_t k = 0; k < count; ++k) {
    if (width > sizeof id || StreamRead(id, 1, width, file) != width) return ERR_READ;
    const ErrorKind rc = ArrayAdd(id, ids);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ErrorKind rc = Block(&mop->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return StreamGetI32(file, &mop->regions->stamp) ? ERR_OK : ERR_READ;
}

ErrorKind GetFeedsBlock(FILE* file, Mop_t* mop) {
  const ErrorKind rc = Block(&mop->feeds);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return GetFeeds(file, mop->feeds) ? ERR_OK : ERR_READ;
}

// The blocks of the record's class that its layout did not hold, as a new
// operation of its class gets them (the milling block with the metric
// defaults, the feeds of its tool family, the rest zero-filled, an origin
// block with the plain axes), so that a job that was only opened can be saved
// again in the current layout. Blocks the record holds stay as read. The
// defaulted blocks are not the operation's own: they read as changed, so
// that the toolpath is known to need computing again.
ErrorKind DefaultClassBlocks(Mop_t* mop) {
  const int32_t cls = MopTypeGetClass(mop->type);
  const bool origin = mop->type == kTypeOriginA || mop->type == kTypeOriginB;
  const bool machining = cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE;
  int32_t changed = 0;
  ErrorKind rc = ERR_OK;
  if ((cls == MOP_CLASS_MILLING || origin || mop->type == kTypeInstances) && mop->mill == nullptr) {
    if ((rc = Block(&mop->mill)) != ERR_OK) return ErrorFail(rc, kSrc);
    MopParamsSetDefaults(1, &mop->mill->global);
    changed |= MOP_CHANGED_PARAMS | MOP_CHANGED_PARAMS2;
  }
  if (cls == MOP_CLASS_HOLE && (mop->holeParams == nullptr || mop->holeCycle == nullptr)) {
    if ((rc = Block(&mop->holeParams)) != ERR_OK || (rc = Block(&mop->holeCycle)) != ERR_OK) {
      return ErrorFail(rc, kSrc);
    }
    changed |= MOP_CHANGED_PARAMS | MOP_CHANGED_PARAMS2;
  }
  if (machining && mop->clearance == nullptr) {
    if ((rc = Block(&mop->clearance)) != ERR_OK) return ErrorFail(rc, kSrc);
    changed |= MOP_CHANGED_CLEARANCE;
  }
  if (machining && mop->feeds == nullptr) {
    if ((rc = Block(&mop->feeds)) != ERR_OK) return ErrorFail(rc, kSrc);
    const int32_t family = cls == MOP_CLASS_HOLE ? TOOL_FAMILY_DRILL : TOOL_FAMILY_MILL;
    if ((rc = ToolFeedsSpeedsDefaults(family, 1, mop->feeds)) != ERR_OK) return ErrorFail(rc, kSrc);
    changed |= MOP_CHANGED_FEEDS;
  }
  if (machining && mop->regions == nullptr && (rc = Block(&mop->regions)) != ERR_OK) return ErrorFail(rc, kSrc);
  if (mop->type == kTypeRotate && mop->rotate == nullptr) {
    if ((rc = Block(&mop->rotate)) != ERR_OK) return ErrorFail(rc, kSrc);
    changed |= MOP_CHANGED_PARAMS;
  }
  if (origin && mop->origin == nullptr) {
    if ((rc = Block(&mop->origin)) != ERR_OK) return ErrorFail(rc, kSrc);
    mop->origin->frame.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    changed |= MOP_CHANGED_PARAMS;
  }
  if (changed != 0) MopMarkChanged(changed, mop);
  return ERR_OK;
}

// Layouts 1 and 2: every record as a milling operation.
ErrorKind ReadMillingOnly(FILE* file, Layout layout, int32_t* toolRef, Array_t* ids, Mop_t* mop) {
  const bool two = layout == Layout::k2;
  if (!StreamGetI32(file, toolRef) || !StreamGetI32(file, &mop->toolStamp)) return ERR_READ;
  ErrorKind rc = Block(&mop->mill);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  MopGlobalParams_t* g = &mop->mill->global;
  const bool globalOk = two ? GetList(file, kG2, g) && Spare(file, 10, 9) : GetList(file, kG1, g);
  if (!globalOk) return ERR_READ;
  g->spacingFactor = kSpacingOfOldLayouts;
  if (!GetList(file, kE, &mop->mill->engageRetract)) return ERR_READ;
  int32_t clearance256 = 0;
  if (!StreamGetI32(file, &clearance256)) return ERR_READ;
  if (two && !Spare(file, 10, 10)) return ERR_READ;
  if ((rc = Block(&mop->clearance)) != ERR_OK) return rc;
  if (!GetList(file, kC, mop->clearance)) return ERR_READ;
  std::memcpy(reinterpret_cast<unsigned char*>(mop->clearance) + kClearance256, &clearance256, sizeof clearance256);
  if (two && !Spare(file, 5, 5)) return ERR_READ;
  if ((rc = GetFeedsBlock(file, mop)) != ERR_OK) return rc;
  if (two && !Spare(file, 10, 10)) return ERR_READ;
  return GetIdsAndStamp(file, ids, mop);
}

// Layouts 3 and 4, classes 1 and 2: items 3 to 6.
ErrorKind ReadByKind(FILE* file, Layout layout, int32_t* toolRef, Array_t* ids, Mop_t* mop) {
  const bool four = layout == Layout::k4;
  const int run = four ? 25 : 10;
  int32_t kind = 0;
  if (!StreamGetI32(file, toolRef) || !StreamGetI32(file, &mop->toolStamp) || !StreamGetI32(file, &kind)) {
    return ERR_READ;
  }
  int32_t clearance256 = 0;
  double clearance56 = 0.0;
  ErrorKind rc = ERR_OK;
  if (kind == kKindMilling) {
    if ((rc = Block(&mop->mill)) != ERR_OK) return rc;
    MopGlobalParams_t* g = &mop->mill->global;
    MopEngageRetract_t* e = &mop->mill->engageRetract;
    if (!four) {
      MopParamsSetDefaults(1, g);
      if (!GetList(file, kG2, g, kG2Discarded) || !Spare(file, 10, 0) || !GetValue(file, I(372), g) ||
          !Spare(file, 0, 9) || !GetList(file, kE, e) || !StreamGetI32(file, &clearance256) ||
          !GetValue(file, D(184), e) || !GetValue(file, D(160), e) || !Spare(file, 8, 10)) {
        return ERR_READ;
      }
    } else {
      if (!GetList(file, kG2, g) || !GetList(file, kG4Tail, g)) return ERR_READ;
      // The double at 392 is not stored once 384 is.
      std::memset(reinterpret_cast<unsigned char*>(g) + kGlobal392, 0, sizeof(double));
      static_assert(kGlobal392 == kGlobal384 + 8);
      if (!Spare(file, 20, 0) || !GetValue(file, I(224), g) || !GetValue(file, I(248), g) || !Spare(file, 0, 22) ||
          !GetList(file, kE, e) || !StreamGetI32(file, &clearance256) || !GetValue(file, D(184), e) ||
          !GetValue(file, D(160), e) || !GetValue(file, I(224), e) || !GetValue(file, I(376), e) ||
          !StreamGetF64(file, &clearance56) || !GetValue(file, I(192), e) || !GetValue(file, D(200), e) ||
          !GetValue(file, D(208), e) || !GetValue(file, D(216), e) || !Spare(file, 21, 24)) {
        return ERR_READ;
      }
    }
  } else if (kind == kKindHole) {
    if ((rc = Block(&mop->holeParams)) != ERR_OK) return rc;
    if (!GetList(file, kH, mop->holeParams) || !Spare(file, run, four ? 25 : 9)) return ERR_READ;
    if ((rc = Block(&mop->holeCycle)) != ERR_OK) return rc;
    if (!GetList(file, kK, mop->holeCycle) || !Spare(file, run, four ? 25 : 10)) return ERR_READ;
  }
  if ((rc = Block(&mop->clearance)) != ERR_OK) return rc;
  if (!GetList(file, kC, mop->clearance)) return ERR_READ;
  auto* c = reinterpret_cast<unsigned char*>(mop->clearance);
  std::memcpy(c + kClearance256, &clearance256, sizeof clearance256);
  if (four) std::memcpy(c + kClearance56, &clearance56, sizeof clearance56);
  if (!Spare(file, four ? 25 : 5, four ? 25 : 5)) return ERR_READ;
  if ((rc = GetFeedsBlock(file, mop)) != ERR_OK) return rc;
  if (!Spare(file, run, run)) return ERR_READ;
  return GetIdsAndStamp(file, ids, mop);
}

// Layouts 3 and 4, class 3: the rotate values (layout 3: every class-3 type;
// layout 4: type 101 only), then the spare run.
ErrorKind ReadClass3(FILE* file, Layout layout, Mop_t* mop) {
  const bool four = layout == Layout::k4;
  if (!four || mop->type == kTypeRotate) {
    const ErrorKind rc = Block(&mop->rotate);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!StreamGetI32(file, &mop->rotate->stamp) || !StreamGetI32(file, &mop->rotate->reverse) ||
        !StreamGetF64(file, &mop->rotate->angle)) {
      return ERR_READ;
    }
  }
  return Spare(file, four ? 25 : 5, four ? 25 : 5) ? ERR_OK : ERR_READ;
}

ErrorKind ReadLegacy(FILE* file, Layout layout, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  if (!MopChunkHasStream(file) || toolRef == nullptr || ids == nullptr || out == nullptr ||
      ids->elemSize != static_cast<int32_t>(sizeof(int32_t))) {
    return ERR_BAD_ARG;
  }
  Mop_t* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ERR_NO_MEMORY;
  ErrorKind rc = StreamGetI32(file, &mop->id) && GetText8(file, mop->name, kMopNameCapacity) &&
                         StreamGetI32(file, &mop->type)
                     ? ERR_OK
                     : ERR_READ;
  if (rc == ERR_OK && layout == Layout::k4 && !GetText8(file, mop->notes, kMopNotesCapacity)) rc = ERR_READ;
  if (rc == ERR_OK) {
    if (layout == Layout::k1 || layout == Layout::k2) {
      rc = ReadMillingOnly(file, layout, toolRef, ids, mop);
    } else {
      const int32_t cls = MopTypeGetClass(mop->type);
      if (cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE) {
        rc = ReadByKind(file, layout, toolRef, ids, mop);
      } else if (cls == MOP_CLASS_ROTARY) {
        rc = ReadClass3(file, layout, mop);
      }
    }
  }
  if (rc == ERR_OK) rc = DefaultClassBlocks(mop);
  int32_t flag = 0;
  if (rc == ERR_OK && !StreamGetI32(file, &flag)) rc = ERR_READ;
  if (rc == ERR_OK && flag != 0) {
    rc = layout == Layout::k2 ? ClsReadStreamV1(file, &mop->cl) : ClsReadStreamNarrow(file, &mop->cl);
    if (rc == ERR_OK && keepToolpath == 0) ClsDestroy(&mop->cl);
  }
  if (rc == ERR_OK) rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) {
    MopFree(&mop);
    return rc;
  }
  *out = mop;
  return ERR_OK;
}

// ---- Layout 5 and the layout with old type codes ------------------------------------

constexpr int kSpare = 25;
constexpr size_t kHoleImage = 112;
constexpr size_t kCycleImage = 24;
constexpr size_t kClearanceImage = 56;
constexpr size_t kEngageImage5 = 392;
constexpr size_t kGlobalImage5 = 1096;
constexpr size_t kGlobalImage5Narrow = 840;
constexpr size_t kFeeds560 = 560;
constexpr size_t kIdWide = 16;
constexpr size_t kIdNarrow = 4;
constexpr double kNarrowIdVersion = 5.0;
constexpr uint16_t kHoleTopMode = 116;
constexpr int32_t kTypeOriginLegacy = 150;
constexpr int32_t kFixtureStartDefault = 54;

bool Spare25(FILE* file) { return Spare(file, kSpare, kSpare); }

template <typename T>
ErrorKind Image(FILE* file, size_t bytes, T** block) {
  const ErrorKind rc = Block(block);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return StreamRead(*block, 1, bytes, file) == bytes && Spare25(file) ? ERR_OK : ERR_READ;
}

// Raw text bytes copied unconverted into the first bytes of the UTF-16 field.
bool GetRawText(FILE* file, char16_t* field, size_t bytes) {
  return StreamRead(field, 1, bytes, file) == bytes;
}

// The 560-byte 8-bit feeds layout of the old-code records.
ErrorKind GetFeeds560(FILE* file, bool turning, Mop_t* mop) {
  unsigned char in[kFeeds560];
  if (StreamRead(in, 1, sizeof in, file) != sizeof in) return ERR_READ;
  const ErrorKind rc = Block(&mop->feeds);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ToolFeedsSpeeds_t* f = mop->feeds;
  auto* b = reinterpret_cast<unsigned char*>(f);
  std::memcpy(b + 0, in + 0, 4);
  std::memcpy(b + 8, in + 8, 8);
  UStrFromAnsiN(reinterpret_cast<const char*>(in + 16), 32, f->auxText1, 32);
  f->auxText1[31] = 0;
  std::memcpy(b + 80, in + 48, 8);
  UStrFromAnsiN(reinterpret_cast<const char*>(in + 56), 32, f->auxText2, 32);
  f->auxText2[31] = 0;
  std::memcpy(b + 152, in + 88, 8);
  std::memcpy(b + 168, in + 104, 56);
  std::memcpy(b + 224, in + 160, 4);
  if (turning) std::memcpy(b + 228, in + 164, 8);
  std::memcpy(b + 248, in + 184, 32);
  UStrFromAnsiN(reinterpret_cast<const char*>(in + 216), 32, f->auxText3, 32);
  f->auxText3[31] = 0;
  std::memcpy(b + 344, in + 248, 24);
  std::memcpy(b + 368, in + 272, 4);
  return ERR_OK;
}

// The 256-byte 8-bit feeds layout (version 6 and layout 5 narrow).
ErrorKind GetFeeds256(FILE* file, Mop_t* mop) {
  const ErrorKind rc = Block(&mop->feeds);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return RecordRead(&kMopFeedsDesc, kMopFeedsEarlierVersion, RECORD_FORM_NARROW, file, mop->feeds);
}

ErrorKind ReadLayout5(FILE* file, bool narrow, double archiveVersion, int32_t keepToolpath, int32_t* toolRef,
                      Array_t* ids, Mop_t** out) {
  const size_t idWidth = narrow && archiveVersion <= kNarrowIdVersion ? kIdNarrow : kIdWide;
  if (!MopChunkHasStream(file) || toolRef == nullptr || ids == nullptr || out == nullptr ||
      ids->elemSize != static_cast<int32_t>(idWidth)) {
    return ERR_BAD_ARG;
  }
  Mop_t* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ERR_NO_MEMORY;
  auto text = [&](char16_t* field, size_t bytes) {
    return narrow ? GetText8(file, field, bytes) : GetRawText(file, field, bytes);
  };
  ErrorKind rc = StreamGetI32(file, &mop->id) && text(mop->name, kMopNameCapacity) && StreamGetI32(file, &mop->type) &&
                         text(mop->notes, kMopNotesCapacity) && text(mop->partName, kMopNameCapacity) &&
                         text(mop->label, kMopLabelCapacity) && text(mop->code, kMopCodeCapacity)
                     ? ERR_OK
                     : ERR_READ;
  const int32_t cls = MopTypeGetClass(mop->type);
  if (rc == ERR_OK && (cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE)) {
    if (!StreamGetI32(file, toolRef) || !StreamGetI32(file, &mop->toolStamp)) rc = ERR_READ;
    if (rc == ERR_OK && cls == MOP_CLASS_MILLING) {
      rc = Block(&mop->mill);
      const size_t global = narrow ? kGlobalImage5Narrow : kGlobalImage5;
      if (rc == ERR_OK && !(StreamRead(&mop->mill->global, 1, global, file) == global && Spare25(file) &&
                            StreamRead(&mop->mill->engageRetract, 1, kEngageImage5, file) == kEngageImage5 &&
                            Spare25(file))) {
        rc = ERR_READ;
      }
    } else if (rc == ERR_OK) {
      rc = Image(file, kHoleImage, &mop->holeParams);
      if (rc == ERR_OK) rc = Image(file, kCycleImage, &mop->holeCycle);
    }
    if (rc == ERR_OK) rc = Image(file, kClearanceImage, &mop->clearance);
    if (rc == ERR_OK && narrow) {
      rc = GetFeeds256(file, mop);
    } else if (rc == ERR_OK) {
      rc = Block(&mop->feeds);
      if (rc == ERR_OK && StreamRead(mop->feeds, 1, kMopLegacyFeedsSize, file) != kMopLegacyFeedsSize) rc = ERR_READ;
    }
    if (rc == ERR_OK && !Spare25(file)) rc = ERR_READ;
    if (rc == ERR_OK) rc = GetIdsAndStamp(file, ids, mop);
  } else if (rc == ERR_OK && cls == MOP_CLASS_ROTARY) {
    if (mop->type == kTypeRotate) {
      rc = Block(&mop->rotate);
      if (rc == ERR_OK && !(StreamGetI32(file, &mop->rotate->stamp) && StreamGetI32(file, &mop->rotate->reverse) &&
                            StreamGetF64(file, &mop->rotate->angle))) {
        rc = ERR_READ;
      }
    }
    if (rc == ERR_OK && !Spare25(file)) rc = ERR_READ;
  }
  if (rc == ERR_OK) rc = DefaultClassBlocks(mop);
  int32_t flag = 0;
  if (rc == ERR_OK && !StreamGetI32(file, &flag)) rc = ERR_READ;
  if (rc == ERR_OK && flag != 0) {
    rc = narrow ? ClsReadStreamNarrow(file, &mop->cl) : ClsReadStreamNarrowRaw(file, &mop->cl);
    if (rc == ERR_OK && mop->type == kTypeRotate && mop->rotate != nullptr) {
      ClsSetRotaryDirection(mop->rotate->reverse, mop->cl);
    }
    if (rc == ERR_OK && keepToolpath == 0) ClsDestroy(&mop->cl);
  }
  if (rc == ERR_OK) rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) {
    MopFree(&mop);
    return rc;
  }
  *out = mop;
  return ERR_OK;
}

int32_t MigrateOldCode(int32_t type) {
  if (type >= 104 && type <= 109) return type + 300;
  switch (type) {
    case 111: return 100;
    case 112: return 110;
    case 113: return 120;
    case 114: return 130;
    case 201: return 401;
    default: return type;
  }
}

ErrorKind ReadOldCodes(FILE* file, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  if (!MopChunkHasStream(file) || toolRef == nullptr || ids == nullptr || out == nullptr ||
      ids->elemSize != static_cast<int32_t>(kIdNarrow)) {
    return ERR_BAD_ARG;
  }
  *toolRef = -1;
  Mop_t* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ERR_NO_MEMORY;
  ErrorKind rc = StreamGetI32(file, &mop->id) && GetText8(file, mop->name, kMopNameCapacity) &&
                         StreamGetI32(file, &mop->type)
                     ? ERR_OK
                     : ERR_READ;
  if (rc == ERR_OK) {
    mop->type = MigrateOldCode(mop->type);
    if (!(GetText8(file, mop->notes, kMopNotesCapacity) && GetText8(file, mop->partName, kMopNameCapacity) &&
          GetText8(file, mop->label, kMopLabelCapacity) && GetText8(file, mop->code, kMopCodeCapacity))) {
      rc = ERR_READ;
    }
  }
  const int32_t cls = MopTypeGetClass(mop->type);
  if (rc == ERR_OK && (cls == MOP_CLASS_HOLE || cls == MOP_CLASS_TURNING)) {
    if (!StreamGetI32(file, toolRef) || !StreamGetI32(file, &mop->toolStamp)) rc = ERR_READ;
    if (rc == ERR_OK && cls == MOP_CLASS_HOLE) {
      rc = Image(file, kHoleImage, &mop->holeParams);
      if (rc == ERR_OK) rc = Image(file, kCycleImage, &mop->holeCycle);
      if (rc == ERR_OK) {
        const int32_t one = 1;
        std::memcpy(reinterpret_cast<unsigned char*>(mop->holeParams) + kHoleTopMode, &one, sizeof one);
        rc = Image(file, kClearanceImage, &mop->clearance);
      }
    } else if (rc == ERR_OK) {
      rc = Block(&mop->turnParams);
      auto* tp = reinterpret_cast<unsigned char*>(mop->turnParams);
      if (rc == ERR_OK && !(StreamRead(tp + kMopTurnLeadSize, 1, kMopTurnParamSize, file) == kMopTurnParamSize &&
                            StreamRead(tp, 1, kMopTurnLeadSize, file) == kMopTurnLeadSize && Spare25(file))) {
        rc = ERR_READ;
      }
      if (rc == ERR_OK) rc = Block(&mop->turnClearance);
      for (int part = 0; rc == ERR_OK && part < 3; ++part) {
        MopTurnClearancePart_t& p = mop->turnClearance->parts[part];
        if (StreamRead(&p, 1, sizeof p, file) != sizeof p || !Spare25(file)) {
          rc = ERR_READ;
          break;
        }
        int32_t pair[2];
        std::memcpy(pair, &p, sizeof pair);
        MopEngageRetractSwapTypes(pair);
        std::memcpy(&p, pair, sizeof pair);
      }
    }
    if (rc == ERR_OK) rc = GetFeeds560(file, cls == MOP_CLASS_TURNING, mop);
    if (rc == ERR_OK) rc = GetIdsAndStamp(file, ids, mop);
  } else if (rc == ERR_OK && (mop->type == kTypeOriginLegacy || mop->type == kTypeOriginA)) {
    rc = Block(&mop->origin);
    double stored[3] = {0, 0, 0};
    CvFrame_t* f = rc == ERR_OK ? &mop->origin->frame : nullptr;
    if (rc == ERR_OK && !(StreamGetF64(file, &stored[0]) && StreamGetF64(file, &stored[1]) &&
                          StreamGetF64(file, &stored[2]))) {
      rc = ERR_READ;
    }
    for (int k = 0; rc == ERR_OK && k < 9; ++k) {
      if (!StreamGetF64(file, &f->axes.m[k])) rc = ERR_READ;
    }
    if (rc == ERR_OK && !Spare25(file)) rc = ERR_READ;
    if (rc == ERR_OK) rc = Block(&mop->mill);
    if (rc == ERR_OK) {
      mop->type = kTypeOriginLegacy;
      MopGlobalParams_t& g = mop->mill->global;
      g.fixtureOn = 0, g.fixtureStart = kFixtureStartDefault, g.fixtureStep = 1, g.fixtureCount = 0;
      g.originPoint = Vec3_t{stored[2], stored[0], stored[1]};
      f->origin = Vec3_t{0, 0, 0};
    }
  }
  if (rc == ERR_OK) rc = DefaultClassBlocks(mop);
  int32_t flag = 0;
  if (rc == ERR_OK && !StreamGetI32(file, &flag)) rc = ERR_READ;
  if (rc == ERR_OK && flag != 0) rc = ClsReadStreamNarrow(file, &mop->cl);
  if (rc == ERR_OK) rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) {
    MopFree(&mop);
    return rc;
  }
  *out = mop;
  return ERR_OK;
}

ErrorKind Traced(ErrorKind rc) { return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc); }

}  // namespace

ErrorKind MopArchiveReadLegacy1(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  return Traced(ReadLegacy(file, Layout::k1, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadLegacy2(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  return Traced(ReadLegacy(file, Layout::k2, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadLegacy3(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  return Traced(ReadLegacy(file, Layout::k3, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadLegacy4(FILE* file, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  return Traced(ReadLegacy(file, Layout::k4, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadLegacy5(FILE* file, int32_t /*unused*/, int32_t keepToolpath, int32_t* toolRef, Array_t* ids,
                                Mop_t** out) {
  return Traced(ReadLayout5(file, false, 0.0, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadLegacy5Narrow(FILE* file, double archiveVersion, int32_t keepToolpath, int32_t* toolRef,
                                      Array_t* ids, Mop_t** out) {
  return Traced(ReadLayout5(file, true, archiveVersion, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadOldCodes(FILE* file, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  return Traced(ReadOldCodes(file, toolRef, ids, out));
}
