// Readers of the oldest operation record layouts (1 to 5 and the layout with
// old type codes). Each layout is a run of parts (MopArchiveParts.h) over
// field tables: value lists into their offsets in the blocks, images of the
// older, shorter blocks, 8-bit texts and spare runs read and discarded; then
// an id list for the caller and a regions stamp.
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
#include "operations/internal/MopArchiveParts.h"
#include "operations/internal/MopChunk.h"
#include "simulation/Stock.h"

namespace {

// The source name handed to ErrorFail with each failure reported from these readers.
constexpr const char* kSrc = "src/MopArchive";

// The values of a legacy record that the operation does not hold.
struct LegacyValues {
  // Kept outside the operation because it belongs to the caller: the readers copy it to *toolRef
  // only after the tool values were read without error.
  int32_t toolRef;
  int32_t kind;  // layouts 3 and 4: the stored block kind
};

// Layouts 1 to 4 store lists of values, each into its byte offset in the
// block; spare runs (doubles, then int32 values) are read and discarded.
constexpr RecordField_t I(uint32_t at) { return RecordInt("value", at, 4, 4); }
constexpr RecordField_t D(uint32_t at) { return RecordF64("value", at, 8); }
// Eight bytes, the width of the double it stands in for, so that the values after it are still
// read from the right place.
constexpr RecordField_t Discarded() { return RecordReserved("discarded", 8); }

// The run is counted in bytes: 10 doubles and 9 int32 values give 8 * 10 + 4 * 9 = 116, and 25 of
// each give 300.
template <int Doubles, int Ints>
constexpr RecordField_t kSpareFields[] = {RecordReserved("spare", 8 * Doubles + 4 * Ints)};
// Described against LegacyValues so that a part list can name it under B::kValues, without
// reference to a block of the operation.
template <int Doubles, int Ints>
constexpr RecordDesc_t kSpareRun = MopDesc<LegacyValues>("spare run", kSpareFields<Doubles, Ints>);

// clang-format off
constexpr RecordField_t kHead8Fields[] = {
    RECORD_I32(Mop_t, id),
    RECORD_TEXT8(Mop_t, name, kMopNameCapacity),
    RECORD_I32(Mop_t, type),
};
// A table apart from the head because only layout 4 stores notes; in layouts 1 to 3 the tool
// values or class values follow the head directly and the notes stay zero.
constexpr RecordField_t kNotes8Fields[] = {RECORD_TEXT8(Mop_t, notes, kMopNotesCapacity)};
constexpr RecordField_t kToolRefFields[] = {RECORD_I32(LegacyValues, toolRef)};
constexpr RecordField_t kToolStampFields[] = {RECORD_I32(Mop_t, toolStamp)};
constexpr RecordField_t kKindFields[] = {RECORD_I32(LegacyValues, kind)};
// 22 doubles and 7 int32 values, 204 bytes in the file. The offsets 160, 184, 192 to 216, 224 and
// 376 are left out here; layouts 3 and 4 fill some or all of them from the lists kE3Fields,
// kE4Fields and kE4MoreFields.
constexpr RecordField_t kEFields[] = {
    I(0),   I(4),   D(8),   D(16),  D(24),  D(32),  I(72),  D(80),  D(88),  D(96),
    D(104), I(144), D(152), D(168), D(176), I(228), D(232), D(240), D(248), I(296),
    D(304), D(312), I(320), D(328), D(336), D(344), D(352), D(360), D(368)};
// The eight values fill bytes 0 to 55 without a gap (2 * 4 + 6 * 8 = 56). The values at 56 and 256
// come from lists of their own, since the file stores them elsewhere.
constexpr RecordField_t kCFields[] = {I(0), I(4), D(8), D(16), D(24), D(32), D(40), D(48)};
constexpr RecordField_t kHFields[] = {
    I(0), I(4), D(8), I(16), D(24), I(32), I(36), D(40), D(48), I(64), I(68), D(72), I(80)};
constexpr RecordField_t kKFields[] = {I(0), I(4), D(8), D(16)};
// 32 values. The double at 40 is read to keep the place in the file, but ReadLayoutValues replaces
// it afterwards in layouts 1 and 2.
constexpr RecordField_t kG1Fields[] = {
    I(0),   D(8),   D(16),  D(24),  I(32),  D(40),  I(56),  I(60),  I(64),  D(72),  D(80),
    I(96),  D(104), D(176), D(184), I(196), D(200), D(208), D(216), D(256), D(264), D(272),
    I(300), D(304), D(312), I(320), I(328), D(336), I(344), D(352), I(360), I(364)};
// The 32 values of layout 1 and seven more: 168, 172, 192, 280, 288 and 296 in their places by
// offset, and 324 at the very end, after 364. Layout 4 reads this list too and there keeps the
// double at 40 as stored.
constexpr RecordField_t kG2Fields[] = {
    I(0),   D(8),   D(16),  D(24),  I(32),  D(40),  I(56),  I(60),  I(64),  D(72),
    D(80),  I(96),  D(104), I(168), I(172), D(176), D(184), I(192), I(196), D(200),
    D(208), D(216), D(256), D(264), D(272), I(280), D(288), I(296), I(300), D(304),
    D(312), I(320), I(328), D(336), I(344), D(352), I(360), I(364), I(324)};
// Layout 3: the list of layout 2 with its sixth value (the double at 40)
// read and discarded.
constexpr RecordField_t kG3Fields[] = {
    I(0),   D(8),   D(16),  D(24),  I(32),  Discarded(), I(56),  I(60),  I(64),  D(72),
    D(80),  I(96),  D(104), I(168), I(172), D(176), D(184), I(192), I(196), D(200),
    D(208), D(216), D(256), D(264), D(272), I(280), D(288), I(296), I(300), D(304),
    D(312), I(320), I(328), D(336), I(344), D(352), I(360), I(364), I(324)};
constexpr RecordField_t kG3TailFields[] = {I(372)};
// Follows the list of layout 2 directly in the file. The offsets jump back and forth (760, then
// 380; 808, then 88) because they follow the stored order.
constexpr RecordField_t kG4TailFields[] = {
    I(376), D(408), D(384), D(400), D(432), D(440), D(424), D(736), D(744), D(752),
    D(760), I(380), I(416), I(448), D(232), D(240), D(800), D(808), D(88)};
// Separate from the tail list because 20 spare doubles, 160 bytes, lie between the two in the
// file.
constexpr RecordField_t kG4MoreFields[] = {I(224), I(248)};
// The clearance values layouts 1 to 4 store between the engage and retract
// values.
constexpr RecordField_t kC256Fields[] = {I(256)};
// Stored by layout 4 only, between two groups of engage values, which is why it can't be part of
// the clearance list.
constexpr RecordField_t kC56Fields[] = {D(56)};
constexpr RecordField_t kE3Fields[] = {D(184), D(160)};
// Begins with the two doubles of layout 3 and adds the int32 values at 224 and 376.
constexpr RecordField_t kE4Fields[] = {D(184), D(160), I(224), I(376)};
constexpr RecordField_t kE4MoreFields[] = {I(192), D(200), D(208), D(216)};
// F: the feeds list with its three 32-byte texts.
using F = ToolFeedsSpeeds_t;
// The stored order differs from the order in the block: after the second text come the offsets
// 192, 152, 248, 200, 256, 184, 264, 216. These are doubles throughout, so a swapped pair would
// read without an error and only show as wrong feeds.
constexpr RecordField_t kFFields[] = {
    I(0), D(8), RECORD_TEXT8(F, auxText1, 32), D(80), RECORD_TEXT8(F, auxText2, 32), D(192), D(152), D(248),
    D(200), D(256), D(184), D(264), D(216), I(224), D(272), RECORD_TEXT8(F, auxText3, 32), D(344), D(352), D(360)};
// Shared by layouts 3, 4 and 5; they differ only in the length of the spare run that follows.
constexpr RecordField_t kRotate3Fields[] = {
    RECORD_I32(MopRotate_t, stamp), RECORD_I32(MopRotate_t, reverse), RECORD_F64(MopRotate_t, angle)};
constexpr RecordField_t kRegionsStampFields[] = {RECORD_I32(MopMachRegions_t, stamp)};
// clang-format on

constexpr RecordDesc_t kHead8Desc = MopDesc<Mop_t>("operation head, 8-bit", kHead8Fields);
constexpr RecordDesc_t kNotes8Desc = MopDesc<Mop_t>("notes, 8-bit", kNotes8Fields);
constexpr RecordDesc_t kToolRefDesc = MopDesc<LegacyValues>("tool reference", kToolRefFields);
constexpr RecordDesc_t kToolStampDesc = MopDesc<Mop_t>("tool stamp", kToolStampFields);
constexpr RecordDesc_t kKindDesc = MopDesc<LegacyValues>("block kind", kKindFields);
constexpr RecordDesc_t kEDesc = MopDesc<MopEngageRetract_t>("engage and retract values", kEFields);
constexpr RecordDesc_t kCDesc = MopDesc<MopClearance_t>("clearance values", kCFields);
constexpr RecordDesc_t kHDesc = MopDesc<MopHoleParams_t>("hole parameter values", kHFields);
constexpr RecordDesc_t kKDesc = MopDesc<MopHoleCycle_t>("hole cycle values", kKFields);
constexpr RecordDesc_t kG1Desc = MopDesc<MopGlobalParams_t>("global values, layout 1", kG1Fields);
constexpr RecordDesc_t kG2Desc = MopDesc<MopGlobalParams_t>("global values", kG2Fields);
constexpr RecordDesc_t kG3Desc = MopDesc<MopGlobalParams_t>("global values, layout 3", kG3Fields);
constexpr RecordDesc_t kG3TailDesc = MopDesc<MopGlobalParams_t>("global values, layout 3 tail", kG3TailFields);
constexpr RecordDesc_t kG4TailDesc = MopDesc<MopGlobalParams_t>("global values, layout 4 tail", kG4TailFields);
constexpr RecordDesc_t kG4MoreDesc = MopDesc<MopGlobalParams_t>("global values, layout 4 more", kG4MoreFields);
constexpr RecordDesc_t kC256Desc = MopDesc<MopClearance_t>("clearance value at 256", kC256Fields);
constexpr RecordDesc_t kC56Desc = MopDesc<MopClearance_t>("clearance value at 56", kC56Fields);
constexpr RecordDesc_t kE3Desc = MopDesc<MopEngageRetract_t>("engage values, layout 3", kE3Fields);
constexpr RecordDesc_t kE4Desc = MopDesc<MopEngageRetract_t>("engage values, layout 4", kE4Fields);
constexpr RecordDesc_t kE4MoreDesc = MopDesc<MopEngageRetract_t>("engage values, layout 4 more", kE4MoreFields);
constexpr RecordDesc_t kFDesc = MopDesc<ToolFeedsSpeeds_t>("feeds values", kFFields);
constexpr RecordDesc_t kRotate3Desc = MopDesc<MopRotate_t>("table rotation values", kRotate3Fields);
constexpr RecordDesc_t kRegionsStampDesc = MopDesc<MopMachRegions_t>("regions stamp", kRegionsStampFields);
// A table that fails its check stops the build instead of shifting the reads of old files. A new
// descriptor should be added to these assertions.
static_assert(RecordDescValid(kHead8Desc) && RecordDescValid(kNotes8Desc) && RecordDescValid(kToolRefDesc));
static_assert(RecordDescValid(kToolStampDesc) && RecordDescValid(kKindDesc) && RecordDescValid(kEDesc));
static_assert(RecordDescValid(kCDesc) && RecordDescValid(kHDesc) && RecordDescValid(kKDesc));
static_assert(RecordDescValid(kG1Desc) && RecordDescValid(kG2Desc) && RecordDescValid(kG3Desc));
static_assert(RecordDescValid(kG3TailDesc) && RecordDescValid(kG4TailDesc) && RecordDescValid(kG4MoreDesc));
static_assert(RecordDescValid(kC256Desc) && RecordDescValid(kC56Desc) && RecordDescValid(kE3Desc));
static_assert(RecordDescValid(kE4Desc) && RecordDescValid(kE4MoreDesc) && RecordDescValid(kFDesc));
static_assert(RecordDescValid(kRotate3Desc) && RecordDescValid(kRegionsStampDesc));

using B = MopBlock;
// The parts of each layout: the tool values, then the milling, hole-making
// or other values, then the clearance and feeds.
// clang-format off
constexpr MopPart kTool2[] = {{&kToolRefDesc, B::kValues}, {&kToolStampDesc, B::kOperation}};
// The block kind is read with the tool values because it decides which part list comes next.
constexpr MopPart kTool4[] = {{&kToolRefDesc, B::kValues}, {&kToolStampDesc, B::kOperation}, {&kKindDesc, B::kValues}};
constexpr MopPart kMilling1[] = {
    {&kG1Desc, B::kGlobal}, {&kEDesc, B::kEngage}, {&kC256Desc, B::kClearance}};
// The spare runs take 116 bytes after the global values and 120 after the clearance value.
constexpr MopPart kMilling2[] = {
    {&kG2Desc, B::kGlobal}, {&kSpareRun<10, 9>, B::kValues}, {&kEDesc, B::kEngage}, {&kC256Desc, B::kClearance},
    {&kSpareRun<10, 10>, B::kValues}};
// Layout 3 puts new values into room that layout 2 reads as spare: the two doubles of kE3Desc and
// the run of 8 doubles and 10 int32 values together are 120 bytes, as the last run of layout 2.
// The first run is split, 80 bytes before the value at 372 and 36 after it.
constexpr MopPart kMilling3[] = {
    {&kG3Desc, B::kGlobal}, {&kSpareRun<10, 0>, B::kValues}, {&kG3TailDesc, B::kGlobal}, {&kSpareRun<0, 9>, B::kValues},
    {&kEDesc, B::kEngage}, {&kC256Desc, B::kClearance}, {&kE3Desc, B::kEngage}, {&kSpareRun<8, 10>, B::kValues}};
// Engage and clearance values alternate here, so the same two blocks are filled in several steps.
// Each part has to stay in its place: the stream has no marks between them by which a wrong order
// would be noticed.
constexpr MopPart kMilling4[] = {
    {&kG2Desc, B::kGlobal}, {&kG4TailDesc, B::kGlobal}, {&kSpareRun<20, 0>, B::kValues}, {&kG4MoreDesc, B::kGlobal},
    {&kSpareRun<0, 22>, B::kValues}, {&kEDesc, B::kEngage}, {&kC256Desc, B::kClearance}, {&kE4Desc, B::kEngage},
    {&kC56Desc, B::kClearance}, {&kE4MoreDesc, B::kEngage}, {&kSpareRun<21, 24>, B::kValues}};
// The same values as in layout 4, but with spare runs of 116 and 120 bytes where layout 4 has 300
// each.
constexpr MopPart kHole3[] = {
    {&kHDesc, B::kHoleParams}, {&kSpareRun<10, 9>, B::kValues}, {&kKDesc, B::kHoleCycle}, {&kSpareRun<10, 10>, B::kValues}};
constexpr MopPart kHole4[] = {
    {&kHDesc, B::kHoleParams}, {&kSpareRun<25, 25>, B::kValues}, {&kKDesc, B::kHoleCycle}, {&kSpareRun<25, 25>, B::kValues}};
// Layout 1 has no spare runs at all; layouts 2 and 3 share the next list and layout 4 has the long
// runs.
constexpr MopPart kCommon1[] = {{&kCDesc, B::kClearance}, {&kFDesc, B::kFeeds}};
constexpr MopPart kCommon3[] = {
    {&kCDesc, B::kClearance}, {&kSpareRun<5, 5>, B::kValues}, {&kFDesc, B::kFeeds}, {&kSpareRun<10, 10>, B::kValues}};
constexpr MopPart kCommon4[] = {
    {&kCDesc, B::kClearance}, {&kSpareRun<25, 25>, B::kValues}, {&kFDesc, B::kFeeds}, {&kSpareRun<25, 25>, B::kValues}};
constexpr MopPart kRotate3[] = {{&kRotate3Desc, B::kRotate}, {&kSpareRun<5, 5>, B::kValues}};
// Layout 5 uses this list as well for type 101, and kOther4 for the other types of the class.
constexpr MopPart kRotate4[] = {{&kRotate3Desc, B::kRotate}, {&kSpareRun<25, 25>, B::kValues}};
constexpr MopPart kOther3[] = {{&kSpareRun<5, 5>, B::kValues}};
constexpr MopPart kOther4[] = {{&kSpareRun<25, 25>, B::kValues}};
// Read after the id list, so it can't be joined to the common parts.
constexpr MopPart kRegionsStamp[] = {{&kRegionsStampDesc, B::kRegions}};
// clang-format on

constexpr double kSpacingOfOldLayouts = 1.0;
// The legacy tables have no version gates: each layout has parts of its own.
constexpr double kLegacyVersion = 0.0;
// Block kinds of layouts 3 and 4.
constexpr int32_t kKindMilling = 1;
// A stored kind that is neither 1 nor 2 selects no block parts; the clearance, feeds, ids and
// regions stamp are still read.
constexpr int32_t kKindHole = 2;
constexpr int32_t kTypeRotate = 101;
constexpr int32_t kTypeOriginA = 151;
constexpr int32_t kTypeOriginB = 152;
constexpr int32_t kTypeInstances = 300;

enum class Layout { k1, k2, k3, k4 };

// Gives the operation a zero-filled block where it has none. A block already present is kept with
// its contents, so calling this for a block read from the file loses nothing. The new block hangs
// on the operation and is released with it by MopFree when a later step fails.
template <typename T>
ErrorKind Block(T** block) {
  if (*block != nullptr) return ERR_OK;
  *block = static_cast<T*>(std::calloc(1, sizeof(T)));
  return *block != nullptr ? ERR_OK : ERR_NO_MEMORY;
}

// The id list into the caller's array (values of its element size, 4 or
// 16 bytes), then the regions stamp.
ErrorKind GetIdsAndStamp(FILE* file, Array_t* ids, Mop_t* mop) {
  // The count is read before the caller's array is cleared, so a failure here leaves the array as
  // it was.
  int32_t count = 0;
  if (MopReadStoredInt(file, &count) != ERR_OK) return ERR_READ;
  ArrayClear(ids);
  // The width comes from the array itself; the readers have compared it with the width of their
  // layout (4 or 16) before reading anything.
  const size_t width = static_cast<size_t>(ids->elemSize);
  unsigned char id[16];
  // A count of zero or below skips the loop, and reading goes on with the regions stamp.
  for (int32_t k = 0; k < count; ++k) {
    // The width is tested before the read because the buffer holds 16 bytes. A short read ends the
    // list, with the ids added so far left in the caller's array.
    if (width > sizeof id || StreamRead(id, 1, width, file) != width) return ERR_READ;
    const ErrorKind rc = ArrayAdd(id, ids);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Only there because the part reader takes a values argument; the stamp goes into the regions
  // block of the operation.
  LegacyValues values{};
  return MopPartsRead(kRegionsStamp, kLegacyVersion, RECORD_FORM_WIDE, file, mop, &values);
}

// The blocks of the record's class that its layout did not hold, as a new
// operation of its class gets them (the milling block with the metric
// defaults, the feeds of its tool family, the rest zero-filled, an origin
// block with the plain axes), so that a job that was only opened can be saved
// again in the current layout. Blocks the record holds stay as read. The
// defaulted blocks are not the operation's own: they read as changed, so
// that the toolpath is known to need computing again.
ErrorKind DefaultClassBlocks(Mop_t* mop) {
  // The class comes from the type as it stands now, so a reader that converts type codes has to do
  // so before calling this.
  const int32_t cls = MopTypeGetClass(mop->type);
  const bool origin = mop->type == kTypeOriginA || mop->type == kTypeOriginB;
  const bool machining = cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE;
  // Collects the marks of the blocks added below, so that the operation is marked once at the end.
  int32_t changed = 0;
  ErrorKind rc = ERR_OK;
  // Types 151, 152 and 300 are tested by number beside the class, so they get a milling block
  // whatever their class is.
  if ((cls == MOP_CLASS_MILLING || origin || mop->type == kTypeInstances) && mop->mill == nullptr) {
    if ((rc = Block(&mop->mill)) != ERR_OK) return ErrorFail(rc, kSrc);
    // Only the global parameters get metric defaults; the engage and retract part of the new block
    // stays zero.
    MopParamsSetDefaults(1, &mop->mill->global);
    changed |= MOP_CHANGED_PARAMS | MOP_CHANGED_PARAMS2;
  }
  // One absent block is enough to enter; Block then leaves the other as read. This is the path of
  // a hole-making record from layouts 1 and 2, which was read as milling and keeps that milling
  // block beside the new hole blocks.
  if (cls == MOP_CLASS_HOLE && (mop->holeParams == nullptr || mop->holeCycle == nullptr)) {
    if ((rc = Block(&mop->holeParams)) != ERR_OK || (rc = Block(&mop->holeCycle)) != ERR_OK) {
      return ErrorFail(rc, kSrc);
    }
    changed |= MOP_CHANGED_PARAMS | MOP_CHANGED_PARAMS2;
  }
  // Layouts 1 to 5 read clearance and feeds for both machining classes, so this step and the next
  // one serve the milling types of the old-code layout.
  if (machining && mop->clearance == nullptr) {
    if ((rc = Block(&mop->clearance)) != ERR_OK) return ErrorFail(rc, kSrc);
    changed |= MOP_CHANGED_CLEARANCE;
  }
  if (machining && mop->feeds == nullptr) {
    if ((rc = Block(&mop->feeds)) != ERR_OK) return ErrorFail(rc, kSrc);
    // The class decides the tool family whose feeds are used: drill for hole making, mill for
    // milling.
    const int32_t family = cls == MOP_CLASS_HOLE ? TOOL_FAMILY_DRILL : TOOL_FAMILY_MILL;
    if ((rc = ToolFeedsSpeedsDefaults(family, 1, mop->feeds)) != ERR_OK) return ErrorFail(rc, kSrc);
    changed |= MOP_CHANGED_FEEDS;
  }
  // An added regions block sets no change mark, unlike the other blocks.
  if (machining && mop->regions == nullptr && (rc = Block(&mop->regions)) != ERR_OK) return ErrorFail(rc, kSrc);
  // Reached by type 101 in layouts 1 and 2, which read it as a milling record, and in the old-code
  // layout, which reads no values for it.
  if (mop->type == kTypeRotate && mop->rotate == nullptr) {
    if ((rc = Block(&mop->rotate)) != ERR_OK) return ErrorFail(rc, kSrc);
    changed |= MOP_CHANGED_PARAMS;
  }
  if (origin && mop->origin == nullptr) {
    if ((rc = Block(&mop->origin)) != ERR_OK) return ErrorFail(rc, kSrc);
    // Written out because a zero-filled matrix has no axes: the rows become (1, 0, 0), (0, 1, 0)
    // and (0, 0, 1). The origin point stays zero.
    mop->origin->frame.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    changed |= MOP_CHANGED_PARAMS;
  }
  // A record that held its blocks is not marked, so its stored toolpath still counts as current.
  if (changed != 0) MopMarkChanged(changed, mop);
  return ERR_OK;
}

// A part list with its length, so that lists of different lengths can be chosen in one conditional
// expression. It points at the constant tables and owns nothing.
struct Parts {
  const MopPart* parts;
  int count;
};

// Takes the count from the array type, so it can't disagree with the table when parts are added.
template <size_t N>
constexpr Parts PartsOf(const MopPart (&parts)[N]) {
  return Parts{parts, static_cast<int>(N)};
}

// Passes the wide form although the texts of these layouts are 8-bit: the tables ask for 8-bit
// text field by field and do not depend on the form.
ErrorKind ReadParts(FILE* file, Parts p, Mop_t* mop, LegacyValues* values) {
  return MopPartsRead(p.parts, p.count, kLegacyVersion, RECORD_FORM_WIDE, file, mop, values);
}

// Layouts 1 to 4 after the head. Layouts 1 and 2 read every record as a
// milling operation; layouts 3 and 4 go by the class, and in classes 1 and 2
// by the stored block kind. Class 3: the rotate values (layout 3: every
// class-3 type; layout 4: type 101 only), then the spare run.
ErrorKind ReadLayoutValues(FILE* file, Layout layout, int32_t* toolRef, Array_t* ids, Mop_t* mop) {
  // Layouts 3 and 4 choose by class and stored kind; layouts 1 and 2 skip both tests.
  const bool byKind = layout == Layout::k3 || layout == Layout::k4;
  const bool four = layout == Layout::k4;
  const int32_t cls = MopTypeGetClass(mop->type);
  LegacyValues values{};
  // Returns before the tool reference and the id list, so *toolRef and the caller's array stay as
  // they were for these records.
  if (byKind && cls == MOP_CLASS_ROTARY) {
    const bool rotate = !four || mop->type == kTypeRotate;
    const Parts p = rotate ? (four ? PartsOf(kRotate4) : PartsOf(kRotate3)) : (four ? PartsOf(kOther4) : PartsOf(kOther3));
    return ReadParts(file, p, mop, &values);
  }
  // Records of the remaining classes have nothing between the head (and notes) and the toolpath
  // flag.
  if (byKind && cls != MOP_CLASS_MILLING && cls != MOP_CLASS_HOLE) return ERR_OK;
  ErrorKind rc = ReadParts(file, byKind ? PartsOf(kTool4) : PartsOf(kTool2), mop, &values);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *toolRef = values.toolRef;
  // Layouts 1 and 2 store no kind, so values.kind would still be zero here and would select no
  // block.
  const int32_t kind = byKind ? values.kind : kKindMilling;
  // An empty list for a kind that is neither milling nor hole making.
  Parts p{nullptr, 0};
  if (kind == kKindMilling) {
    // The defaults have to be in place before the stored values are read over them. What the lists
    // do not store keeps its default, such as the double at 40, which layout 3 discards.
    if (layout == Layout::k3) {
      // Layout 3 starts the milling block from the metric defaults.
      if ((rc = Block(&mop->mill)) != ERR_OK) return ErrorFail(rc, kSrc);
      MopParamsSetDefaults(1, &mop->mill->global);
    }
    p = layout == Layout::k1   ? PartsOf(kMilling1)
        : layout == Layout::k2 ? PartsOf(kMilling2)
        : layout == Layout::k3 ? PartsOf(kMilling3)
                               : PartsOf(kMilling4);
  } else if (kind == kKindHole) {
    p = four ? PartsOf(kHole4) : PartsOf(kHole3);
  }
  if ((rc = ReadParts(file, p, mop, &values)) != ERR_OK) return rc;
  // Has to come after the parts: they provide the milling block and write the stored double at 40,
  // which this replaces with 1.0.
  if (!byKind) mop->mill->global.spacingFactor = kSpacingOfOldLayouts;
  // Layout 2 takes the list named for layout 3, since only layouts 1 and 4 differ here.
  const Parts common = layout == Layout::k1 ? PartsOf(kCommon1) : four ? PartsOf(kCommon4) : PartsOf(kCommon3);
  if ((rc = ReadParts(file, common, mop, &values)) != ERR_OK) return rc;
  return GetIdsAndStamp(file, ids, mop);
}

// Reads one record of layouts 1 to 4: head, notes (layout 4), class values, then the toolpath flag
// and toolpath. Steps are chained through rc, so the first failure skips the rest and its code is
// returned. *out is set only on success, but *toolRef and the id array may already have changed
// when a later step fails.
ErrorKind ReadLegacy(FILE* file, Layout layout, int32_t keepToolpath, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  // Asks for a stream and not for a file pointer, because the file may be null while a replacement
  // stream is installed. The ids of these layouts are 4 bytes wide, and another element size would
  // read the wrong number of bytes per id.
  if (!MopChunkHasStream(file) || toolRef == nullptr || ids == nullptr || out == nullptr ||
      ids->elemSize != static_cast<int32_t>(sizeof(int32_t))) {
    return ERR_BAD_ARG;
  }
  // Zero-filled, so that fields the layout does not store are zero and blocks not yet read are
  // null, which DefaultClassBlocks tests for.
  Mop_t* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ERR_NO_MEMORY;
  ErrorKind rc = RecordRead(&kHead8Desc, kLegacyVersion, RECORD_FORM_WIDE, file, mop);
  if (rc == ERR_OK && layout == Layout::k4) rc = RecordRead(&kNotes8Desc, kLegacyVersion, RECORD_FORM_WIDE, file, mop);
  if (rc == ERR_OK) rc = ReadLayoutValues(file, layout, toolRef, ids, mop);
  // Needs nothing from the file, but must follow the class values: run earlier, it would take
  // blocks still to be read for absent ones and mark the operation changed.
  if (rc == ERR_OK) rc = DefaultClassBlocks(mop);
  int32_t flag = 0;
  if (rc == ERR_OK) rc = MopReadStoredInt(file, &flag);
  // Any value other than zero announces a toolpath.
  if (rc == ERR_OK && flag != 0) {
    // Layout 2 is the only one of the four whose toolpath is a version-1 stream.
    rc = layout == Layout::k2 ? ClsReadStreamV1(file, &mop->cl) : ClsReadStreamNarrow(file, &mop->cl);
    // The toolpath is read even when it is not wanted: no length is stored with the flag, so
    // reading it is how the stream gets to the end of the record.
    if (rc == ERR_OK && keepToolpath == 0) ClsDestroy(&mop->cl);
  }
  if (rc == ERR_OK) rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) {
    // Frees the operation with whatever blocks and toolpath it has by now; the caller's handle is
    // not touched.
    MopFree(&mop);
    return rc;
  }
  *out = mop;
  return ERR_OK;
}

// ---- Layout 5 and the layout with old type codes ------------------------------------

constexpr int32_t kSpareBytes25 = 25 * 8 + 25 * 4;
// The sizes of the older block forms in the file. They are fixed by the layout and must not be
// replaced by sizeof of the current blocks, which are longer.
constexpr size_t kHoleImage = 112;
constexpr size_t kCycleImage = 24;
constexpr size_t kClearanceImage = 56;
constexpr size_t kEngageImage5 = 392;
constexpr size_t kGlobalImage5 = 1096;
// 256 bytes less than the raw form; with the wrong one of the two, everything after the global
// parameters would be read out of place.
constexpr size_t kGlobalImage5Narrow = 840;
constexpr size_t kIdWide = 16;
constexpr size_t kIdNarrow = 4;
// The limit is inclusive: version 5.0 has ids of 4 bytes, and any version above it has 16.
constexpr double kNarrowIdVersion = 5.0;
constexpr int32_t kTypeOriginLegacy = 150;
constexpr int32_t kFixtureStartDefault = 54;
constexpr int32_t kHoleTopModeOfOldCodes = 1;

constexpr RecordField_t Spare25() { return RecordReserved("spare", kSpareBytes25); }

using G = MopGlobalParams_t;
// One table serves both forms: entries limited by OnlyIn are read in their form alone, the others
// in both.
constexpr int32_t kRaw = RECORD_FORM_WIDE;
constexpr int32_t kNarrow = RECORD_FORM_NARROW;
// clang-format off
// Layout 5 texts: raw bytes in the raw form, 8-bit text in the narrow form
// (and in the layout with old type codes).
constexpr RecordField_t kHead5Fields[] = {
    RECORD_I32(Mop_t, id),
    MopImage("name", offsetof(Mop_t, name), kMopNameCapacity).OnlyIn(kRaw),
    RECORD_TEXT8(Mop_t, name, kMopNameCapacity).OnlyIn(kNarrow),
    RECORD_I32(Mop_t, type),
};
// Each text has two entries, of which one applies in each form. Both name the same capacity, so a
// text takes the same number of bytes in the file either way.
constexpr RecordField_t kTexts5Fields[] = {
    MopImage("notes", offsetof(Mop_t, notes), kMopNotesCapacity).OnlyIn(kRaw),
    RECORD_TEXT8(Mop_t, notes, kMopNotesCapacity).OnlyIn(kNarrow),
    MopImage("partName", offsetof(Mop_t, partName), kMopNameCapacity).OnlyIn(kRaw),
    RECORD_TEXT8(Mop_t, partName, kMopNameCapacity).OnlyIn(kNarrow),
    MopImage("label", offsetof(Mop_t, label), kMopLabelCapacity).OnlyIn(kRaw),
    RECORD_TEXT8(Mop_t, label, kMopLabelCapacity).OnlyIn(kNarrow),
    MopImage("code", offsetof(Mop_t, code), kMopCodeCapacity).OnlyIn(kRaw),
    RECORD_TEXT8(Mop_t, code, kMopCodeCapacity).OnlyIn(kNarrow),
};
// In the file this is 1096 + 300 + 392 + 300 = 2088 bytes in the raw form and 840 + 300 + 392 +
// 300 = 1832 in the narrow form. The images start at the front of their parts, so what lies behind
// the shorter image is not filled from the file.
constexpr RecordField_t kMill5Fields[] = {
    MopImage("global", offsetof(MopMillParams_t, global), kGlobalImage5).OnlyIn(kRaw),
    MopImage("global", offsetof(MopMillParams_t, global), kGlobalImage5Narrow).OnlyIn(kNarrow),
    Spare25(),
    MopImage("engageRetract", offsetof(MopMillParams_t, engageRetract), kEngageImage5),
    Spare25(),
};
constexpr RecordField_t kHole5Fields[] = {MopImage("holeParams", 0, kHoleImage), Spare25()};
constexpr RecordField_t kCycle5Fields[] = {MopImage("holeCycle", 0, kCycleImage), Spare25()};
constexpr RecordField_t kClearance5Fields[] = {MopImage("clearance", 0, kClearanceImage), Spare25()};
// The 352 feeds bytes unconverted (the raw form's callers convert them).
constexpr RecordField_t kFeedsRawFields[] = {MopImage("feeds", 0, kMopLegacyFeedsSize)};
constexpr RecordField_t kSpare25Fields[] = {Spare25()};
// Turning blocks of the old-code layout: the parameters before the lead.
constexpr RecordField_t kTurnParamsFields[] = {
    MopImage("params", kMopTurnLeadSize, kMopTurnParamSize),
    MopImage("lead", 0, kMopTurnLeadSize),
    Spare25(),
};
// Each part is followed by its own spare run of 300 bytes. The image size is sizeof of the part
// structure, so changing that structure would change how many bytes are read from old files.
constexpr RecordField_t kTurnClearanceFields[] = {
    MopImage("part0", offsetof(MopTurnClearance_t, parts), sizeof(MopTurnClearancePart_t)), Spare25(),
    MopImage("part1", offsetof(MopTurnClearance_t, parts) + sizeof(MopTurnClearancePart_t),
          sizeof(MopTurnClearancePart_t)), Spare25(),
    MopImage("part2", offsetof(MopTurnClearance_t, parts) + 2 * sizeof(MopTurnClearancePart_t),
          sizeof(MopTurnClearancePart_t)), Spare25(),
};
// The 560-byte 8-bit feeds layout of the old-code records, around the two
// values only turning records keep.
constexpr RecordField_t kFeeds560Fields[] = {
    RECORD_I32(F, changeStamp),
    RecordReserved("gap0", 4),
    RECORD_F64(F, auxValue1),
    RECORD_TEXT8(F, auxText1, 32),
    RECORD_F64(F, auxValue2),
    RECORD_TEXT8(F, auxText2, 32),
    RECORD_F64(F, spindleSpeed),
    RecordReserved("gap1", 8),
    RecordF64("feeds", offsetof(F, plungeFeed), 7 * sizeof(double), 7),
    RECORD_I32(F, rapidTransfer),
};
// Two int32 values, 8 bytes. Hole-making records skip the same 8 bytes with kSpareRun<1, 0>, so
// the feeds have one length in both classes.
constexpr RecordField_t kFeeds560TurningFields[] = {
    RECORD_I32(F, constantSurfaceSpeed),
    RECORD_I32(F, feedPerRevolution),
};
// 388 bytes. With the 164 before the turning values and the 8 in the middle they make up the 560
// of this layout.
constexpr RecordField_t kFeeds560TailFields[] = {
    RecordReserved("gap2", 12),
    RecordF64("factors", offsetof(F, auxFactor2), 4 * sizeof(double), 4),
    RECORD_TEXT8(F, auxText3, 32),
    RecordF64("values", offsetof(F, auxValue4), 3 * sizeof(double), 3),
    RECORD_I32(F, auxInt),
    RecordReserved("gap3", 284),
};
// The origin of the old-code layout: the stored point moves, as (z, x, y),
// into the milling block's origin point.
constexpr RecordField_t kOldOriginPointFields[] = {
    RecordF64("originPoint.y", offsetof(G, originPoint) + offsetof(Vec3_t, y), sizeof(double)),
    RecordF64("originPoint.z", offsetof(G, originPoint) + offsetof(Vec3_t, z), sizeof(double)),
    RecordF64("originPoint.x", offsetof(G, originPoint) + offsetof(Vec3_t, x), sizeof(double)),
};
// The nine axis values follow the stored point directly and go to the origin block, while the
// point goes to the milling block.
constexpr RecordField_t kOldOriginAxesFields[] = {
    RecordF64("axes", offsetof(MopOrigin_t, frame.axes), sizeof(Mat3_t), 9),
};
// clang-format on

constexpr RecordDesc_t kHead5Desc = MopDesc<Mop_t>("operation head, layout 5", kHead5Fields);
constexpr RecordDesc_t kTexts5Desc = MopDesc<Mop_t>("operation texts, layout 5", kTexts5Fields);
constexpr RecordDesc_t kMill5Desc = MopDesc<MopMillParams_t>("milling block, layout 5", kMill5Fields);
constexpr RecordDesc_t kHole5Desc = MopDesc<MopHoleParams_t>("hole parameters, layout 5", kHole5Fields);
constexpr RecordDesc_t kCycle5Desc = MopDesc<MopHoleCycle_t>("hole cycle, layout 5", kCycle5Fields);
constexpr RecordDesc_t kClearance5Desc = MopDesc<MopClearance_t>("clearance, layout 5", kClearance5Fields);
constexpr RecordDesc_t kFeedsRawDesc = MopDesc<ToolFeedsSpeeds_t>("feeds, raw", kFeedsRawFields);
// The same 300 bytes as kSpareRun<25, 25>, built from the field that the layout 5 tables also use.
constexpr RecordDesc_t kSpare25Desc = MopDesc<LegacyValues>("spare run", kSpare25Fields);
constexpr RecordDesc_t kTurnParamsDesc = MopDesc<MopTurnParams_t>("turning parameters", kTurnParamsFields);
constexpr RecordDesc_t kTurnClearanceDesc = MopDesc<MopTurnClearance_t>("turning clearance", kTurnClearanceFields);
constexpr RecordDesc_t kFeeds560Desc = MopDesc<ToolFeedsSpeeds_t>("feeds, 560 bytes", kFeeds560Fields);
constexpr RecordDesc_t kFeeds560TurningDesc = MopDesc<ToolFeedsSpeeds_t>("feeds, turning values", kFeeds560TurningFields);
constexpr RecordDesc_t kFeeds560TailDesc = MopDesc<ToolFeedsSpeeds_t>("feeds, 560 bytes tail", kFeeds560TailFields);
constexpr RecordDesc_t kOldOriginPointDesc = MopDesc<G>("origin point, old codes", kOldOriginPointFields);
constexpr RecordDesc_t kOldOriginAxesDesc = MopDesc<MopOrigin_t>("origin axes, old codes", kOldOriginAxesFields);
static_assert(RecordDescValid(kHead5Desc) && RecordDescValid(kTexts5Desc) && RecordDescValid(kMill5Desc));
static_assert(RecordDescValid(kHole5Desc) && RecordDescValid(kCycle5Desc) && RecordDescValid(kClearance5Desc));
static_assert(RecordDescValid(kFeedsRawDesc) && RecordDescValid(kSpare25Desc) && RecordDescValid(kTurnParamsDesc));
static_assert(RecordDescValid(kTurnClearanceDesc) && RecordDescValid(kFeeds560Desc));
static_assert(RecordDescValid(kFeeds560TurningDesc) && RecordDescValid(kFeeds560TailDesc));
static_assert(RecordDescValid(kOldOriginPointDesc) && RecordDescValid(kOldOriginAxesDesc));

// clang-format off
constexpr MopPart kMilling5[] = {{&kMill5Desc, B::kMill}};
constexpr MopPart kHole5[] = {{&kHole5Desc, B::kHoleParams}, {&kCycle5Desc, B::kHoleCycle}};
// A list of its own because in layout 5 milling and hole-making records share it after their
// different blocks.
constexpr MopPart kClearance5[] = {{&kClearance5Desc, B::kClearance}};
constexpr MopPart kFeeds5Raw[] = {{&kFeedsRawDesc, B::kFeeds}, {&kSpare25Desc, B::kValues}};
// Reads the feeds through the shared descriptor in the narrow form, which converts them while
// reading; the raw form only copies the bytes.
constexpr MopPart kFeeds5Narrow[] = {{&kMopFeedsDesc, B::kFeeds}, {&kSpare25Desc, B::kValues}};
// The run of one double stands in the place of the two turning values, between the two halves of
// the feeds.
constexpr MopPart kHoleOld[] = {
    {&kHole5Desc, B::kHoleParams}, {&kCycle5Desc, B::kHoleCycle}, {&kClearance5Desc, B::kClearance},
    {&kFeeds560Desc, B::kFeeds}, {&kSpareRun<1, 0>, B::kValues}, {&kFeeds560TailDesc, B::kFeeds}};
constexpr MopPart kTurningOld[] = {
    {&kTurnParamsDesc, B::kTurnParams}, {&kTurnClearanceDesc, B::kTurnClearance},
    {&kFeeds560Desc, B::kFeeds}, {&kFeeds560TurningDesc, B::kFeeds}, {&kFeeds560TailDesc, B::kFeeds}};
// The point is listed under the global parameters, so reading it also provides the milling block
// that ReadOldCodes fills in afterwards.
constexpr MopPart kOriginOld[] = {
    {&kOldOriginPointDesc, B::kGlobal}, {&kOldOriginAxesDesc, B::kOrigin}, {&kSpare25Desc, B::kValues}};
// clang-format on

ErrorKind ReadLayout5(FILE* file, bool narrow, double archiveVersion, int32_t keepToolpath, int32_t* toolRef,
                      Array_t* ids, Mop_t** out) {
  // Worked out before the arguments are checked, because the check compares the array's element
  // size with it. The raw form has ids of 16 bytes whatever the version.
  const size_t idWidth = narrow && archiveVersion <= kNarrowIdVersion ? kIdNarrow : kIdWide;
  if (!MopChunkHasStream(file) || toolRef == nullptr || ids == nullptr || out == nullptr ||
      ids->elemSize != static_cast<int32_t>(idWidth)) {
    return ERR_BAD_ARG;
  }
  Mop_t* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ERR_NO_MEMORY;
  const int32_t form = narrow ? kNarrow : kRaw;
  LegacyValues values{};
  ErrorKind rc = RecordRead(&kHead5Desc, kLegacyVersion, form, file, mop);
  if (rc == ERR_OK) rc = RecordRead(&kTexts5Desc, kLegacyVersion, form, file, mop);
  // After a failed read the type may not be the record's, but each use of the class below also
  // asks for rc to be ERR_OK.
  const int32_t cls = MopTypeGetClass(mop->type);
  // Does nothing once rc holds a failure, so the calls below can follow each other without tests
  // and the first failure is the one returned.
  auto parts = [&](Parts p) {
    if (rc == ERR_OK) rc = MopPartsRead(p.parts, p.count, kLegacyVersion, form, file, mop, &values);
  };
  if (rc == ERR_OK && (cls == MOP_CLASS_MILLING || cls == MOP_CLASS_HOLE)) {
    parts(PartsOf(kTool2));
    // Guarded so that a failed read of the tool values leaves the caller's value alone.
    if (rc == ERR_OK) *toolRef = values.toolRef;
    parts(cls == MOP_CLASS_MILLING ? PartsOf(kMilling5) : PartsOf(kHole5));
    parts(PartsOf(kClearance5));
    parts(narrow ? PartsOf(kFeeds5Narrow) : PartsOf(kFeeds5Raw));
    if (rc == ERR_OK) rc = GetIdsAndStamp(file, ids, mop);
  } else if (rc == ERR_OK && cls == MOP_CLASS_ROTARY) {
    // Both lists end in the same 300 spare bytes; type 101 has its three values before them. Ids
    // and the regions stamp are not stored for this class.
    parts(mop->type == kTypeRotate ? PartsOf(kRotate4) : PartsOf(kOther4));
  }
  if (rc == ERR_OK) rc = DefaultClassBlocks(mop);
  int32_t flag = 0;
  if (rc == ERR_OK) rc = MopReadStoredInt(file, &flag);
  if (rc == ERR_OK && flag != 0) {
    rc = narrow ? ClsReadStreamNarrow(file, &mop->cl) : ClsReadStreamNarrowRaw(file, &mop->cl);
    // Done before the toolpath may be freed below, since it works on the toolpath that was just
    // read.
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

// Maps type codes of the old-code layout to the current ones: 104 becomes 404 and 109 becomes 409,
// 113 becomes 120, 201 becomes 401. Other codes, 110 among them, pass unchanged. It must run once
// per record: 112 becomes 110, and which of the two was stored can't be told afterwards.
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

// Reads a record of the old-code layout in the order of ReadLayout5, always in the narrow form.
// Hole-making, turning and origin records have values of their own; for other types the toolpath
// flag follows the texts directly.
ErrorKind ReadOldCodes(FILE* file, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  if (!MopChunkHasStream(file) || toolRef == nullptr || ids == nullptr || out == nullptr ||
      ids->elemSize != static_cast<int32_t>(kIdNarrow)) {
    return ERR_BAD_ARG;
  }
  *toolRef = -1;
  Mop_t* mop = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (mop == nullptr) return ERR_NO_MEMORY;
  LegacyValues values{};
  ErrorKind rc = RecordRead(&kHead5Desc, kLegacyVersion, kNarrow, file, mop);
  if (rc == ERR_OK) {
    // Converted before the class is taken from it below, since the class decides which parts are
    // read.
    mop->type = MigrateOldCode(mop->type);
    rc = RecordRead(&kTexts5Desc, kLegacyVersion, kNarrow, file, mop);
  }
  const int32_t cls = MopTypeGetClass(mop->type);
  auto parts = [&](Parts p) {
    if (rc == ERR_OK) rc = MopPartsRead(p.parts, p.count, kLegacyVersion, kNarrow, file, mop, &values);
  };
  // Milling types are left out on purpose: the file holds no blocks for them, and
  // DefaultClassBlocks supplies them further down.
  if (rc == ERR_OK && (cls == MOP_CLASS_HOLE || cls == MOP_CLASS_TURNING)) {
    parts(PartsOf(kTool2));
    if (rc == ERR_OK) *toolRef = values.toolRef;
    parts(cls == MOP_CLASS_HOLE ? PartsOf(kHoleOld) : PartsOf(kTurningOld));
    // Byte 116 lies behind the 112-byte image, so the file can't supply this value.
    if (rc == ERR_OK && cls == MOP_CLASS_HOLE) mop->holeParams->topMode = kHoleTopModeOfOldCodes;
    // The first eight bytes of each clearance part are its two int32 codes. They are copied out,
    // normalised as a pair and copied back; the rest of the part is not touched.
    for (int part = 0; rc == ERR_OK && cls == MOP_CLASS_TURNING && part < 3; ++part) {
      MopTurnClearancePart_t& p = mop->turnClearance->parts[part];
      int32_t pair[2];
      std::memcpy(pair, &p, sizeof pair);
      MopEngageRetractSwapTypes(pair);
      std::memcpy(&p, pair, sizeof pair);
    }
    if (rc == ERR_OK) rc = GetIdsAndStamp(file, ids, mop);
  } else if (rc == ERR_OK && (mop->type == kTypeOriginLegacy || mop->type == kTypeOriginA)) {
    parts(PartsOf(kOriginOld));
    if (rc == ERR_OK) {
      // Set after the parts were read, so that a stored 151 becomes 150 as well.
      // DefaultClassBlocks then doesn't treat the record as one of its origin types, and the axes
      // read from the file stand.
      mop->type = kTypeOriginLegacy;
      MopGlobalParams_t& g = mop->mill->global;
      // The file has no fixture values for these records: fixtures are off with a count of 0, and
      // the start of 54 and the step of 1 are ready for when they are turned on.
      g.fixtureOn = 0, g.fixtureStart = kFixtureStartDefault, g.fixtureStep = 1, g.fixtureCount = 0;
    }
  }
  if (rc == ERR_OK) rc = DefaultClassBlocks(mop);
  int32_t flag = 0;
  if (rc == ERR_OK) rc = MopReadStoredInt(file, &flag);
  // There is no argument for dropping the toolpath, so one that is stored stays with the
  // operation.
  if (rc == ERR_OK && flag != 0) rc = ClsReadStreamNarrow(file, &mop->cl);
  if (rc == ERR_OK) rc = StockTempFileCreate(&mop->stockTemp);
  if (rc != ERR_OK) {
    MopFree(&mop);
    return rc;
  }
  *out = mop;
  return ERR_OK;
}

// Passes success through and sends any failure, rejected arguments included, to ErrorFail under
// this module's source name.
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
  // The version is not looked at in the raw form, so 0.0 only fills the argument.
  return Traced(ReadLayout5(file, false, 0.0, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadLegacy5Narrow(FILE* file, double archiveVersion, int32_t keepToolpath, int32_t* toolRef,
                                      Array_t* ids, Mop_t** out) {
  // The version decides the id width alone, so the caller must create the id array to match:
  // 4-byte elements up to 5.0, 16-byte elements above.
  return Traced(ReadLayout5(file, true, archiveVersion, keepToolpath, toolRef, ids, out));
}

ErrorKind MopArchiveReadOldCodes(FILE* file, int32_t* toolRef, Array_t* ids, Mop_t** out) {
  return Traced(ReadOldCodes(file, toolRef, ids, out));
}
