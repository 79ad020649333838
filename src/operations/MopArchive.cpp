/*
 * Writes operations and operation groups to a binary archive and reads them back, using tables of
 * field descriptors for the several record versions. An operation record is a head, a section
 * chosen by the operation's type, a toolpath flag and, when that flag is set, the toolpath stream.
 * The public functions pick a layout and pass it to one shared writer or reader, which gives the
 * descriptor walk its version and text form. Readers build a zeroed object inside an owning guard
 * and hand it out as their last step, so a failed read frees what it had built. Groups take a
 * simpler path with one full and one short record, and the selection rules are spread over
 * operations in memory without touching a file.
 */
#include "operations/MopArchive.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "base/UStr.h"
#include "base/log.h"
#include "base/record.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/ClsStream.h"
#include "operations/Mop.h"
#include "operations/MopMachRegions.h"
#include "operations/internal/MopFixups.h"
#include "operations/MopMachSurfaces.h"
#include "base/vec.h"
#include "operations/SelectionRules.h"
#include "operations/internal/MopArchiveFeeds.h"
#include "operations/internal/MopArchiveParts.h"
#include "operations/internal/MopChunk.h"
#include "simulation/Stock.h"

namespace {

constexpr const char* kSrc = "src/MopArchive";

// Values of the flag block.
constexpr int32_t kFlagCount = 2;
// The order in the file is not the order of the bits: the value for 0x4 comes first and the one
// for 0x2 second. The writer and the reader must keep the same order.
constexpr int32_t kFlagBitFirst = 0x4;
constexpr int32_t kFlagBitSecond = 0x2;

// Zero origin and unit axes. The nine matrix values are cleared first and then entries 0, 4 and 8,
// the diagonal, are set to 1. New groups start with this frame, and a group read with an unusable
// frame falls back to it.
void SetIdentityFrame(MopGroup_t* g) {
  g->frameOrigin = Vec3_t{0, 0, 0};
  std::memset(&g->axes, 0, sizeof g->axes);
  g->axes.m[0] = g->axes.m[4] = g->axes.m[8] = 1.0;
}

using G = MopGroup_t;
// clang-format off
constexpr RecordField_t kGroupFields[] = {
    RECORD_I32(G, id),
    RECORD_TEXT16(G, name, kMopNameCapacity),
    RECORD_I32(G, setupType),
    RECORD_TEXT16(G, notes, kMopNotesCapacity),
    RECORD_F64(G, axes),
    RECORD_F64(G, frameOrigin),
    RECORD_I32(G, rotaryDirection),
    RECORD_F64(G, angle),
    RECORD_I32(G, autoAngle),
    RECORD_I32(G, extraSetting),
    RECORD_I32(G, changeMark),
    RecordReserved("pad", kMopGroupPadBytes).Fill(kMopArchivePadByte),
};
// The short layout of older archives; its name is 8-bit text in the narrow form.
constexpr RecordField_t kGroupShortFields[] = {
    RECORD_I32(G, id),
    RECORD_TEXT16(G, name, kMopNameCapacity),
    RECORD_I32(G, setupType),
    RecordReserved("pad", kMopGroupShortPadBytes).Fill(kMopArchivePadByte),
};
// clang-format on
constexpr RecordDesc_t kGroupDesc = {"operation group", kGroupFields,
                                     static_cast<int32_t>(sizeof kGroupFields / sizeof kGroupFields[0]), sizeof(G)};
// Both descriptors describe the same struct. What the short table leaves out, such as the notes,
// the frame and the angle, keeps the value NewRecord gave it when a short record is read.
constexpr RecordDesc_t kGroupShortDesc = {
    "operation group, short", kGroupShortFields,
    static_cast<int32_t>(sizeof kGroupShortFields / sizeof kGroupShortFields[0]), sizeof(G)};
// Checked while compiling, so a table that does not fit its struct stops the build instead of
// producing a bad archive.
static_assert(RecordDescValid(kGroupDesc) && RecordDescValid(kGroupShortDesc));
// The group records have one layout each.
constexpr double kGroupVersion = 0.0;

// The flag block as written: the count, then the two bits as 0 or 1.
struct FlagBlock {
  int32_t count;
  int32_t values[2];
};
constexpr RecordField_t kFlagBlockFields[] = {RECORD_I32(FlagBlock, count), RECORD_INT(FlagBlock, values, 4)};
constexpr RecordDesc_t kFlagBlockDesc = {"flag block", kFlagBlockFields, 2, sizeof(FlagBlock)};
static_assert(RecordDescValid(kFlagBlockDesc));

// Turns each bit into a whole integer: flags 0x6 are stored as 2, 1, 1 and flags 0x4 as 2, 1, 0.
// Other bits of the flags are not stored.
ErrorKind WriteFlagBlock(FILE* file, int32_t flags) {
  const FlagBlock b{kFlagCount, {(flags & kFlagBitFirst) != 0 ? 1 : 0, (flags & kFlagBitSecond) != 0 ? 1 : 0}};
  return RecordWrite(&kFlagBlockDesc, kGroupVersion, file, &b) == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

// A flag block into the flags (the stored count decides how many values
// follow, so it is read value by value): as many values as the count gives, at most
// two; each sets its bit to the value's lowest bit. A flag set before a short
// read stays set.
ErrorKind ReadFlagBlock(FILE* file, int32_t* flags) {
  int32_t count = 0;
  if (MopReadStoredInt(file, &count) != ERR_OK) return ERR_READ;
  const int32_t bits[2] = {kFlagBitFirst, kFlagBitSecond};
  // A count of zero or below reads no values and leaves the flags as they were. With a count of 1
  // and a value of 3, the lowest bit is set, so 0x4 is switched on and 0x2 keeps the caller's
  // state.
  for (int32_t i = 0; i < 2 && i < count; ++i) {
    int32_t value = 0;
    if (MopReadStoredInt(file, &value) != ERR_OK) return ERR_READ;
    *flags = (value & 1) != 0 ? *flags | bits[i] : *flags & ~bits[i];
  }
  return ERR_OK;
}

// The change mark as stored: id + 1 for a group marked changed.
int32_t StoredChangeMark(const MopGroup_t* g) { return g->changeMark > g->id ? g->id + 1 : g->changeMark; }

// Shared by both short writers. The cause of a failed write is not passed on: the caller gets
// ERR_WRITE for each of them.
ErrorKind WriteShort(FILE* file, const MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RecordWrite(&kGroupShortDesc, kGroupVersion, file, group);
  return rc == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

// Owns a group being read until it is handed out.
struct Reading {
  // Null once Finish has handed the group out; MopGroupFree then returns at once, so the
  // destructor can run on each way out of a reader.
  MopGroup_t* g = nullptr;
  ~Reading() { MopGroupFree(&g); }
};

// The record without its temporary-file record, which comes last.
ErrorKind NewRecord(MopGroup_t** out) {
  // Zeroed memory matters here: pointers start null and fields a record does not store read as
  // zero. It must come from the C allocator because MopGroupFree releases it with std::free.
  auto* g = static_cast<MopGroup_t*>(std::calloc(1, sizeof(MopGroup_t)));
  if (g == nullptr) return ERR_NO_MEMORY;
  SetIdentityFrame(g);
  *out = g;
  return ERR_OK;
}

// Last step of creating or reading a group. The temporary-file record is made only after the other
// work has succeeded; if making it fails, the guard still owns the group and the caller's pointer
// is not written.
ErrorKind Finish(Reading* r, MopGroup_t** out) {
  const ErrorKind rc = StockTempFileCreate(&r->g->stockTemp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = r->g;
  // Ownership passes to the caller here. Without this the guard's destructor would free the group
  // just handed out.
  r->g = nullptr;
  return ERR_OK;
}

// Shared by the three short readers; the form tells whether texts are stored as 8-bit or 16-bit
// characters. Frame and remaining fields come from NewRecord, so the group has an identity frame.
ErrorKind ReadShort(FILE* file, bool narrow, MopGroup_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reading r;
  if (NewRecord(&r.g) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const int32_t form = narrow ? RECORD_FORM_NARROW : RECORD_FORM_WIDE;
  const ErrorKind rc = RecordRead(&kGroupShortDesc, kGroupVersion, form, file, r.g);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return Finish(&r, out);
}

// Calls f for each operation pointer held in a ring. The count taken at the start bounds the walk,
// and the next node is looked up after f returns, so f must not remove nodes from the ring.
template <typename F>
void ForEachOperation(const Ring_t* ring, F f) {
  const int count = RingCount(ring);
  const RingNode_t* node = RingFirstNode(ring);
  for (int i = 0; i < count; ++i, node = RingNodeNext(node)) {
    Mop_t* mop = nullptr;
    // The payload is raw bytes holding a pointer, so it is copied out rather than read through a
    // cast, which could break alignment or aliasing rules.
    std::memcpy(&mop, node->payload, sizeof mop);
    if (mop != nullptr) f(mop);
  }
}

// Replaces the operation's rule set with one of its own, filled from the given rules. The old set
// is deleted first, so the source must not be the set this operation already holds. If the
// allocation fails, the operation is left with a null set.
ErrorKind GiveRules(const CSelectionRuleSet* rules, Mop_t* mop) {
  delete mop->selectionRules;
  mop->selectionRules = new (std::nothrow) CSelectionRuleSet();
  if (mop->selectionRules == nullptr) return ERR_NO_MEMORY;
  return mop->selectionRules->CopyFrom(rules);
}

}  // namespace

// ---- Operation records -----------------------------------------------------------

namespace {

// Archive versions of the operation record.
constexpr double kVersion6 = 6.0;
// The layouts carry this same constant, so comparing versions for equality or order is exact even
// though 6.1 has no exact binary value.
constexpr double kVersion61 = 6.1;
constexpr double kVersion7 = 7.0;
constexpr int kSurfacesVersion = 7;
// Pads of the operation record.
constexpr int32_t kPadBlock = 300;
constexpr int32_t kPadRotate = 288;
// Shorter than the common pad by the four fixture values stored just before it: 16 bytes and 284
// bytes make 300.
constexpr int32_t kPadOrigin = 284;
// Bytes of the blocks that the version-6 record stores shorter (the rest of
// each block reads zero).
constexpr size_t kGlobalBytes6 = 1192;
constexpr size_t kEngageBytes6 = 912;
// These three sizes are part of the file format. They must not follow the structs when those grow,
// or version 6 archives would be read out of step.
constexpr size_t kClearanceBytes6 = 352;
// Type codes with sections of their own.
constexpr int32_t kTypeRotate = 101;
constexpr int32_t kTypeOriginA = 151;
constexpr int32_t kTypeOriginB = 152;
// The origin operation's code in the oldest archives.
constexpr int32_t kTypeOriginLegacy = 150;
constexpr int32_t kTypeInstances = 300;
constexpr int32_t kTypeEngraving = 40;
constexpr int32_t kTypeEngravingPattern = 41;
// A code the records before version 7 read as another.
constexpr int32_t kTypeReadAsEarlier = 104;
constexpr int32_t kTypeEarlier = 102;

// Types whose section is nothing but the number of children.
bool CountOnly(int32_t type) { return type == 301 || type == 303 || type == 304; }

// Values of the record that the operation does not hold: the caller's tool
// reference, the number of children (written from the ring, read and not
// kept: the children are records of their own) and the toolpath flag.
struct RecordValues {
  int32_t toolRef;
  int32_t children;
  int32_t toolpath;
};

// A reserved stretch that belongs to no struct member and is written with the archive's pad byte.
constexpr RecordField_t Pad(const char* name, int32_t bytes) {
  return RecordReserved(name, bytes).Fill(kMopArchivePadByte);
}

// clang-format off
constexpr RecordField_t kHeadFields[] = {
    RECORD_I32(Mop_t, id),
    RECORD_TEXT16(Mop_t, name, kMopNameCapacity),
    RECORD_I32(Mop_t, type),
    RECORD_TEXT16(Mop_t, notes, kMopNotesCapacity),
    RECORD_TEXT16(Mop_t, partName, kMopNameCapacity),
    RECORD_TEXT16(Mop_t, label, kMopLabelCapacity),
    RECORD_TEXT16(Mop_t, code, kMopCodeCapacity),
};
// The tool reference has a descriptor of its own so that ReadSection can read it and hand it to
// the caller before the rest of the section.
constexpr RecordField_t kToolRefFields[] = {RECORD_I32(RecordValues, toolRef)};
constexpr RecordField_t kToolStampFields[] = {RECORD_I32(Mop_t, toolStamp)};
// Entries with the same name are pairs split at version 6.1, of which one applies to a given
// record. Version 6 takes 1192 bytes of the global block and a single pad after the engage block;
// from 6.1 the whole struct is stored and two pads follow, 600 bytes in all.
constexpr RecordField_t kMillFields[] = {
    MopImage("global", offsetof(MopMillParams_t, global), sizeof(MopGlobalParams_t)).From(kVersion61),
    MopImage("global", offsetof(MopMillParams_t, global), kGlobalBytes6).Until(kVersion61),
    Pad("globalPad", kPadBlock),
    MopImage("engageRetract", offsetof(MopMillParams_t, engageRetract), sizeof(MopEngageRetract_t)).From(kVersion61),
    MopImage("engageRetract", offsetof(MopMillParams_t, engageRetract), kEngageBytes6).Until(kVersion61),
    Pad("engageRetractPad", kPadBlock),
    Pad("engageRetractPad2", kPadBlock).From(kVersion61),
};
// The block is described by its offset and the size of the whole struct, so adding or resizing a
// member of the struct changes the archive format.
constexpr RecordField_t kHoleParamsFields[] = {
    MopImage("holeParams", 0, sizeof(MopHoleParams_t)),
    Pad("holeParamsPad", kPadBlock),
};
constexpr RecordField_t kHoleCycleFields[] = {
    MopImage("holeCycle", 0, sizeof(MopHoleCycle_t)),
    Pad("holeCyclePad", kPadBlock),
};
constexpr RecordField_t kClearanceFields[] = {
    MopImage("clearance", 0, sizeof(MopClearance_t)).From(kVersion61),
    MopImage("clearance", 0, kClearanceBytes6).Until(kVersion61),
    Pad("clearancePad", kPadBlock),
};
// The feeds: the whole record from version 7; before, the 352-byte earlier
// layout (256 bytes with 8-bit texts in the narrow form), which stores
// neither the maximum spindle speed, the spindle direction, the surface-speed
// and per-revolution flags, the first factor nor the two percentages.
using F = ToolFeedsSpeeds_t;
// The three texts of 32 characters take 64 bytes each in the wide form and 32 in the narrow one,
// which is the whole difference between 352 and 256 bytes. Each gap of 4 bytes follows a lone
// 32-bit value and brings the offset back to a multiple of eight.
constexpr RecordField_t kFeedsFields[] = {
    MopImage("feeds", 0, sizeof(F)).From(kVersion7),
    RECORD_I32(F, changeStamp).Until(kVersion7),
    RecordReserved("gap0", 4).Until(kVersion7),
    RECORD_F64(F, auxValue1).Until(kVersion7),
    RECORD_TEXT16(F, auxText1, 32).Until(kVersion7),
    RECORD_F64(F, auxValue2).Until(kVersion7),
    RECORD_TEXT16(F, auxText2, 32).Until(kVersion7),
    RECORD_F64(F, spindleSpeed).Until(kVersion7),
    RECORD_F64(F, plungeFeed).Until(kVersion7),
    RECORD_F64(F, approachFeed).Until(kVersion7),
    RECORD_F64(F, engageFeed).Until(kVersion7),
    RECORD_F64(F, cutFeed).Until(kVersion7),
    RECORD_F64(F, retractFeed).Until(kVersion7),
    RECORD_F64(F, departFeed).Until(kVersion7),
    RECORD_F64(F, transferFeed).Until(kVersion7),
    RECORD_I32(F, rapidTransfer).Until(kVersion7),
    RecordReserved("gap1", 4).Until(kVersion7),
    RECORD_F64(F, auxFactor2).Until(kVersion7),
    RECORD_F64(F, auxFactor3).Until(kVersion7),
    RECORD_F64(F, auxFactor4).Until(kVersion7),
    RECORD_F64(F, auxValue3).Until(kVersion7),
    RECORD_TEXT16(F, auxText3, 32).Until(kVersion7),
    RECORD_F64(F, auxValue4).Until(kVersion7),
    RECORD_F64(F, auxValue5).Until(kVersion7),
    RECORD_F64(F, auxValue6).Until(kVersion7),
    RECORD_I32(F, auxInt).Until(kVersion7),
    RecordReserved("gap2", 4).Until(kVersion7),
};
constexpr RecordField_t kBlockPadFields[] = {Pad("pad", kPadBlock)};
constexpr RecordField_t kRotateFields[] = {
    RECORD_I32(MopRotate_t, stamp),
    RECORD_I32(MopRotate_t, reverse),
    RECORD_F64(MopRotate_t, angle),
    RECORD_I32(MopRotate_t, mode),
    RECORD_I32(MopRotate_t, steps),
    Pad("rotatePad", kPadRotate),
};
// The frame is stored as plain doubles, three for the origin and nine for the axes, 96 bytes
// together.
constexpr RecordField_t kOriginFields[] = {
    RecordF64("origin", offsetof(MopOrigin_t, frame.origin), sizeof(Vec3_t), 3),
    RecordF64("axes", offsetof(MopOrigin_t, frame.axes), sizeof(Mat3_t), 9),
};
// These values live in the global part of the milling block. A type that stores them therefore
// needs a milling block even when it is not a milling operation.
constexpr RecordField_t kFixtureFields[] = {
    RECORD_I32(MopGlobalParams_t, fixtureOn),
    RECORD_I32(MopGlobalParams_t, fixtureStart),
    RECORD_I32(MopGlobalParams_t, fixtureStep),
    RECORD_I32(MopGlobalParams_t, fixtureCount),
};
constexpr RecordField_t kOriginPadFields[] = {Pad("originPad", kPadOrigin)};
// Stores the id a second time, after the one in the head. On reading, both go into the same
// member, so this later one is what remains.
constexpr RecordField_t kInstanceIdFields[] = {RECORD_I32(Mop_t, id)};
constexpr RecordField_t kChildrenFields[] = {RECORD_I32(RecordValues, children)};
constexpr RecordField_t kToolpathFlagFields[] = {RECORD_I32(RecordValues, toolpath)};
// clang-format on

constexpr RecordDesc_t kHeadDesc = MopDesc<Mop_t>("operation head", kHeadFields);
constexpr RecordDesc_t kToolRefDesc = MopDesc<RecordValues>("tool reference", kToolRefFields);
constexpr RecordDesc_t kToolStampDesc = MopDesc<Mop_t>("tool stamp", kToolStampFields);
constexpr RecordDesc_t kMillDesc = MopDesc<MopMillParams_t>("milling block", kMillFields);
constexpr RecordDesc_t kHoleParamsDesc = MopDesc<MopHoleParams_t>("hole parameters", kHoleParamsFields);
constexpr RecordDesc_t kHoleCycleDesc = MopDesc<MopHoleCycle_t>("hole cycle", kHoleCycleFields);
constexpr RecordDesc_t kClearanceDesc = MopDesc<MopClearance_t>("clearance", kClearanceFields);
// The pad touches no member; the record values merely give the descriptor a block that exists for
// each operation.
constexpr RecordDesc_t kBlockPadDesc = MopDesc<RecordValues>("pad", kBlockPadFields);
constexpr RecordDesc_t kRotateDesc = MopDesc<MopRotate_t>("table rotation", kRotateFields);
constexpr RecordDesc_t kOriginDesc = MopDesc<MopOrigin_t>("origin block", kOriginFields);
constexpr RecordDesc_t kFixtureDesc = MopDesc<MopGlobalParams_t>("fixture values", kFixtureFields);
constexpr RecordDesc_t kOriginPadDesc = MopDesc<RecordValues>("origin pad", kOriginPadFields);
constexpr RecordDesc_t kInstanceIdDesc = MopDesc<Mop_t>("instancing id", kInstanceIdFields);
constexpr RecordDesc_t kChildrenDesc = MopDesc<RecordValues>("child count", kChildrenFields);
constexpr RecordDesc_t kToolpathFlagDesc = MopDesc<RecordValues>("toolpath flag", kToolpathFlagFields);
}  // namespace

constexpr RecordDesc_t kMopFeedsDesc = {"feeds and speeds", kFeedsFields,
                                        static_cast<int32_t>(sizeof kFeedsFields / sizeof kFeedsFields[0]),
                                        sizeof(ToolFeedsSpeeds_t)};

namespace {

// A descriptor added above belongs in these checks too, so that a wrong offset or size is found
// while compiling.
static_assert(RecordDescValid(kHeadDesc) && RecordDescValid(kToolRefDesc) && RecordDescValid(kToolStampDesc));
static_assert(RecordDescValid(kMillDesc) && RecordDescValid(kHoleParamsDesc) && RecordDescValid(kHoleCycleDesc));
static_assert(RecordDescValid(kClearanceDesc) && RecordDescValid(kMopFeedsDesc) && RecordDescValid(kBlockPadDesc));
static_assert(RecordDescValid(kRotateDesc) && RecordDescValid(kOriginDesc) && RecordDescValid(kFixtureDesc));
static_assert(RecordDescValid(kOriginPadDesc) && RecordDescValid(kInstanceIdDesc) && RecordDescValid(kChildrenDesc));
static_assert(RecordDescValid(kToolpathFlagDesc));

using Block = MopBlock;
using Part = MopPart;

// clang-format off
constexpr Part kMillingParts[] = {
    {&kToolRefDesc, Block::kValues}, {&kToolStampDesc, Block::kOperation}, {&kMillDesc, Block::kMill},
    {&kClearanceDesc, Block::kClearance}, {&kMopFeedsDesc, Block::kFeeds}, {&kBlockPadDesc, Block::kValues},
};
// The order of the parts is their order in the file. The tool reference must stay first, since
// ReadSection recognises it by that place.
constexpr Part kHoleParts[] = {
    {&kToolRefDesc, Block::kValues}, {&kToolStampDesc, Block::kOperation},
    {&kHoleParamsDesc, Block::kHoleParams}, {&kHoleCycleDesc, Block::kHoleCycle},
    {&kClearanceDesc, Block::kClearance}, {&kMopFeedsDesc, Block::kFeeds}, {&kBlockPadDesc, Block::kValues},
};
constexpr Part kRotateParts[] = {{&kRotateDesc, Block::kRotate}};
// The fixture values stand between the frame and its pad, and they come from another block, so the
// section is split into three parts.
constexpr Part kOriginParts[] = {
    {&kOriginDesc, Block::kOrigin}, {&kFixtureDesc, Block::kGlobal}, {&kOriginPadDesc, Block::kValues},
};
constexpr Part kInstanceParts[] = {
    {&kInstanceIdDesc, Block::kOperation}, {&kFixtureDesc, Block::kGlobal}, {&kBlockPadDesc, Block::kValues},
    {&kChildrenDesc, Block::kValues},
};
constexpr Part kCountParts[] = {{&kChildrenDesc, Block::kValues}};
// clang-format on

// The class section of a type: its parts, whether the regions and surfaces
// chunks follow them, and the first version that stores it.
struct Section {
  const Part* parts;
  int count;
  bool chunks;
  // Below this version the section is absent altogether. The check of the blocks, the writer and
  // the reader test it in the same way, which keeps them in step.
  double since;
};

// Takes the number of parts from the array itself, so a table can grow without a count to update.
// The section keeps a pointer to the table, which must outlive it.
template <size_t N>
constexpr Section SectionOf(const Part (&parts)[N], bool chunks, double since) {
  return Section{parts, static_cast<int>(N), chunks, since};
}

// The class is tested before the single type codes. A type that matches nothing gets an empty
// section, so its record is the head, the toolpath flag and perhaps the stream.
Section SectionFor(int32_t type) {
  const int32_t cls = MopTypeGetClass(type);
  if (cls == MOP_CLASS_MILLING) return SectionOf(kMillingParts, true, kVersion6);
  if (cls == MOP_CLASS_HOLE) return SectionOf(kHoleParts, true, kVersion6);
  if (type == kTypeRotate) return SectionOf(kRotateParts, false, kVersion6);
  if (type == kTypeOriginA || type == kTypeOriginB) return SectionOf(kOriginParts, false, kVersion61);
  if (type == kTypeInstances) return SectionOf(kInstanceParts, false, kVersion7);
  if (CountOnly(type)) return SectionOf(kCountParts, false, kVersion7);
  return Section{nullptr, 0, false, kVersion6};
}

// What tells the record layouts apart beyond the field tables: the version
// they are walked at, the form, the chunk versions and the toolpath reader.
enum class Toolpath { kV3, kV1, kNarrow };
// One value of this type stands for one archive format. The shared reader and writer take their
// version differences from it, so the public functions differ only in the layout they pass.
struct Layout {
  double version;
  int32_t form;
  double regionsVersion;
  Toolpath toolpath;
};

constexpr Layout kLayout7{kVersion7, RECORD_FORM_WIDE, kMopRegionsVersion, Toolpath::kV3};
constexpr Layout kLayout61{kVersion61, RECORD_FORM_WIDE, kMopRegionsVersion, Toolpath::kV3};
// Version 6 differs from 6.1 in more than block sizes: its regions chunk has an earlier version
// and its toolpath stream is read by another reader.
constexpr Layout kLayout6{kVersion6, RECORD_FORM_WIDE, kMopRegionsVersion6, Toolpath::kV1};
constexpr Layout kLayout6Narrow{kVersion6, RECORD_FORM_NARROW, kMopRegionsVersion6, Toolpath::kNarrow};

// The blocks the class section of the type takes are there (a missing
// surfaces holder is written as an empty chunk; hole-making operations have
// none).
bool HasSectionBlocks(const Mop_t* mop, const Layout& l, const Section& s) {
  if (l.version < s.since) return true;
  // Needed only for its address: parts kept in the record values must give a pointer that is not
  // null.
  const RecordValues values{};
  for (int i = 0; i < s.count; ++i) {
    if (MopPartBlock(mop, &values, s.parts[i].block) == nullptr) return false;
  }
  return !s.chunks || mop->regions != nullptr;
}

// Writes the parts in table order, then the chunks. HasSectionBlocks must have passed before,
// because the block pointers are used here without a test.
ErrorKind WriteSection(FILE* file, const Layout& l, const Section& s, const Mop_t* mop, const RecordValues& values) {
  if (l.version < s.since) return ERR_OK;
  for (int i = 0; i < s.count; ++i) {
    const ErrorKind rc = RecordWrite(s.parts[i].desc, l.version, file, MopPartBlock(mop, &values, s.parts[i].block));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (!s.chunks) return ERR_OK;
  const ErrorKind rc = MopRegionsWrite(file, l.regionsVersion, mop->regions);
  // The surfaces chunk exists from version 7 on, so a 6.1 record ends its section after the
  // regions.
  if (rc != ERR_OK || l.version < kVersion7) return rc;
  return MopSurfacesWrite(file, kSurfacesVersion, mop->surfaces);
}

// Depends on the type already read with the head, including its change from 104 to 102. A section
// that the version does not store consumes nothing from the file.
ErrorKind ReadSection(FILE* file, const Layout& l, int32_t* toolRef, Mop_t* mop) {
  const Section s = SectionFor(mop->type);
  if (l.version < s.since) return ERR_OK;
  RecordValues values{};
  // The tool reference comes first: it is handed out even when a later part
  // fails.
  const int first = s.count > 0 && s.parts[0].desc == &kToolRefDesc ? 1 : 0;
  // Reads the tool reference alone when there is one. Of the six milling parts, this call reads
  // one and the next call five; for a table rotation it reads none and the next call reads its
  // single part.
  ErrorKind rc = MopPartsRead(s.parts, first, l.version, l.form, file, mop, &values);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (first == 1 && toolRef != nullptr) *toolRef = values.toolRef;
  rc = MopPartsRead(s.parts + first, s.count - first, l.version, l.form, file, mop, &values);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The earlier feeds layout lacks values the current record has.
  if (mop->feeds != nullptr && l.version < kVersion7 && l.form == RECORD_FORM_WIDE) MopFeedsFinishLegacy(mop->feeds);
  if (!s.chunks) return ERR_OK;
  rc = MopRegionsRead(file, l.regionsVersion, &mop->regions);
  // The chunks follow one another without a gap, so the surfaces are read only when the regions
  // were read in full.
  if (rc == ERR_OK && l.version >= kVersion7) rc = MopSurfacesRead(file, kSurfacesVersion, &mop->surfaces);
  return rc;
}

// Reads the flag and, if it is not zero, the stream after it. A zero flag ends the record and
// leaves the operation without a toolpath.
ErrorKind ReadToolpath(FILE* file, const Layout& l, int32_t keepToolpath, Mop_t* mop) {
  RecordValues values{};
  ErrorKind rc = RecordRead(&kToolpathFlagDesc, l.version, l.form, file, &values);
  if (rc != ERR_OK || values.toolpath == 0) return rc;
  rc = l.toolpath == Toolpath::kV3   ? ClsReadStreamV3(file, &mop->cl)
       : l.toolpath == Toolpath::kV1 ? ClsReadStreamV1(file, &mop->cl)
                                     : ClsReadStreamNarrow(file, &mop->cl);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The rotation's direction is passed on to the toolpath, which is possible here because the
  // section was read before the stream.
  if (mop->type == kTypeRotate && mop->rotate != nullptr) ClsSetRotaryDirection(mop->rotate->reverse, mop->cl);
  // An unwanted toolpath is still read in full and then dropped, so that the file stands at the
  // end of the record and the next read starts in the right place.
  if (keepToolpath == 0) ClsDestroy(&mop->cl);
  return ERR_OK;
}
// Owns an operation being read until it is handed out.
struct ReadingOp {
  // The reader clears this when it hands the operation out; until then a failure frees the
  // operation along with the blocks read into it.
  Mop_t* m = nullptr;
  ~ReadingOp() { MopFree(&m); }
};


// What the record holds that no section of the current layouts stores, named
// for the refusal; 0 when it holds nothing of the kind. The turning blocks
// have no section yet: a turning record would be written as its head alone.
bool LostBlocks(const Mop_t* mop, std::u16string* lost) {
  // Only the turning class can be refused. For it, each block that is present is named, joined as
  // in "turning parameters, feeds and speeds"; a turning operation with none of them can be
  // written as a head.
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
  // Sixteen units are enough: the longest 32-bit decimal number has eleven characters, sign
  // included, and needs one more for the terminator.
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
  // The refusal comes before the first byte is written, so the file keeps its state.
  if (LostBlocks(mop, &lost)) {
    LogRefusal(mop, lost);
    return ERR_MOP_NOT_STORED;
  }
  // The legacy origin code is saved as the origin operation it stands for,
  // with its origin block and fixture values (a plain frame when it has no
  // origin block), instead of as a head alone.
  Mop_t asOrigin{};
  MopOrigin_t plainOrigin{};
  // The milling block is required because the origin section takes the fixture values from it.
  // Without one, the operation keeps its legacy code.
  if (mop->type == kTypeOriginLegacy && mop->mill != nullptr) {
    // A shallow copy: its block pointers still belong to the caller's operation, so the copy must
    // not be given to MopFree. The type is changed on the copy, leaving the caller's operation
    // untouched.
    asOrigin = *mop;
    asOrigin.type = kTypeOriginA;
    if (asOrigin.origin == nullptr) {
      plainOrigin.frame.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
      asOrigin.origin = &plainOrigin;
    }
    // The copy and the plain origin are declared at function level because the rest of the writer
    // works through this pointer.
    mop = &asOrigin;
  }
  const Section section = SectionFor(mop->type);
  // Checked before the head goes out, so a missing block gives an error instead of half a record.
  if (!HasSectionBlocks(mop, l, section)) return ERR_BAD_ARG;
  RecordValues values{};
  values.toolRef = toolRef;
  values.children = RingCount(mop->children);
  // Set only when the caller wants the toolpath and there is one. The same value decides at the
  // end whether the stream is written, so the flag and the stream agree.
  values.toolpath = includeToolpath != 0 && mop->cl != nullptr ? 1 : 0;
  ErrorKind rc = RecordWrite(&kHeadDesc, l.version, file, mop);
  if (rc == ERR_OK) rc = WriteSection(file, l, section, mop, values);
  if (rc == ERR_OK) rc = RecordWrite(&kToolpathFlagDesc, l.version, file, &values);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return values.toolpath != 0 ? ClsWriteStream(mop->cl, file) : ERR_OK;
}

// Shared by the four public readers. The steps follow the order of the record, and each runs only
// if those before it succeeded. The tool reference may already be set when a later step fails,
// while the operation is handed out on success alone.
ErrorKind Read(FILE* file, const Layout& l, int32_t keepToolpath, int32_t* toolRef, Mop_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ERR_BAD_ARG;
  // Stays at -1 for a type or version whose record holds no tool reference.
  if (toolRef != nullptr) *toolRef = -1;
  ReadingOp r;
  // Members and blocks that the record does not store must read as zero or null, which the cleared
  // memory provides.
  r.m = static_cast<Mop_t*>(std::calloc(1, sizeof(Mop_t)));
  if (r.m == nullptr) return ERR_NO_MEMORY;
  ErrorKind rc = RecordRead(&kHeadDesc, l.version, l.form, file, r.m);
  // Before version 7 the code 104 is read as 102.
  if (rc == ERR_OK && l.version < kVersion7 && r.m->type == kTypeReadAsEarlier) r.m->type = kTypeEarlier;
  if (rc == ERR_OK) rc = ReadSection(file, l, toolRef, r.m);
  if (rc == ERR_OK) rc = ReadToolpath(file, l, keepToolpath, r.m);
  // Made after the whole record has been read, so a damaged record does not leave a temporary-file
  // record to undo.
  if (rc == ERR_OK) rc = StockTempFileCreate(&r.m->stockTemp);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An engraving of type 40 whose machine control value is not zero becomes type 41. This must
  // wait until the section has been read, since the value lies in the milling block, and it
  // applies to each layout.
  if (r.m->type == kTypeEngraving && r.m->mill != nullptr && r.m->mill->global.machineControl != 0) {
    r.m->type = kTypeEngravingPattern;
  }
  *out = r.m;
  r.m = nullptr;
  return ERR_OK;
}

}  // namespace

// Writes the current layout, version 7. A refused turning operation comes back as
// ERR_MOP_NOT_STORED, which the caller can tell from a failed write.
ErrorKind MopArchiveWrite(FILE* file, int32_t includeToolpath, const Mop_t* mop, int32_t toolRef) {
  const ErrorKind rc = Write(file, kLayout7, includeToolpath, mop, toolRef);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Writes the 6.1 layout: no surfaces chunk and the shorter feeds. The instancing and count-only
// types have no section before version 7, so they are stored as a head and a toolpath flag with an
// optional stream.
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

// In version 6 the origin types 151 and 152 have no section, as theirs starts with 6.1.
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
  return WriteFlagBlock(file, mop->flags);
}

ErrorKind MopArchiveReadFlags(FILE* file, Mop_t* mop) {
  if (!MopChunkHasStream(file) || mop == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Starting from the current flags keeps the bits that the block does not hold. The result is
  // stored back even when the read fails, so a value read before the failure takes effect.
  int32_t flags = mop->flags;
  const ErrorKind rc = ReadFlagBlock(file, &flags);
  mop->flags = flags;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MopListArchiveWrite(int32_t /*unused*/, FILE* file, int32_t /*unusedToo*/, const Ring_t* operations) {
  if (!MopChunkHasStream(file)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only the number of operations is written. The operations are records of their own and must be
  // written separately.
  const MopStoredInt count{RingCount(operations)};
  return RecordWrite(&kMopStoredIntDesc, 0.0, file, &count) == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

// ---- Operation groups -------------------------------------------------------------

ErrorKind MopGroupCreate(MopGroup_t** out) {
  // Creating a group goes through the same steps as reading one, without the record: cleared
  // memory, an identity frame and then the temporary-file record.
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reading r;
  if (NewRecord(&r.g) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return Finish(&r, out);
}

// Accepts a null argument and a null group, and clears the caller's pointer, so a second call does
// nothing. What the group holds is released before the group itself.
void MopGroupFree(MopGroup_t** group) {
  if (group == nullptr || *group == nullptr) return;
  StockTempFileFree(&(*group)->stockTemp);
  RingDestroy(&(*group)->operations);
  std::free(*group);
  *group = nullptr;
}

ErrorKind MopGroupArchiveWrite(FILE* file, const MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MopGroup_t stored = *group;
  // The mark is limited on a copy, so the group in memory does not change. With id 5, a mark of 40
  // is stored as 6, while a mark of 5 stays 5. The sum cannot overflow, as a mark above the id
  // means the id is below the largest integer.
  stored.changeMark = StoredChangeMark(group);
  const ErrorKind rc = RecordWrite(&kGroupDesc, kGroupVersion, file, &stored);
  return rc == ERR_OK ? ERR_OK : ErrorFail(ERR_WRITE, kSrc);
}

ErrorKind MopGroupArchiveRead(FILE* file, MopGroup_t** out) {
  if (!MopChunkHasStream(file) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Reading r;
  if (NewRecord(&r.g) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  MopGroup_t* g = r.g;
  const ErrorKind rc = RecordRead(&kGroupDesc, kGroupVersion, RECORD_FORM_WIDE, file, g);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CvFrame_t frame{g->frameOrigin, g->axes};
  // A stored frame that is not right-handed is replaced as a whole, origin included, rather than
  // making the read fail.
  if (FrameIsRightHanded(&frame) == 0) SetIdentityFrame(g);
  // A mark above id + 1 is no mark this code stores: the group is unchanged.
  // The comparison is made in 64 bits, so that an id at the top of the range
  // does not wrap.
  if (static_cast<int64_t>(g->changeMark) > static_cast<int64_t>(g->id) + 1) g->changeMark = g->id;
  // The frame and the mark have been put in order by now, so a group that reaches the caller
  // satisfies both rules.
  return Finish(&r, out);
}

ErrorKind MopGroupArchiveWriteShort(FILE* file, const MopGroup_t* group) { return WriteShort(file, group); }

// Produces the same bytes as the function above, since both go through WriteShort.
ErrorKind MopGroupArchiveWriteShortCopy(FILE* file, const MopGroup_t* group) { return WriteShort(file, group); }

ErrorKind MopGroupArchiveReadShort(FILE* file, MopGroup_t** out) { return ReadShort(file, false, out); }

ErrorKind MopGroupArchiveReadShortCopy(FILE* file, MopGroup_t** out) { return ReadShort(file, false, out); }

// Differs from the other short readers only in the form: the name is stored as 8-bit text.
ErrorKind MopGroupArchiveReadShortNarrow(FILE* file, MopGroup_t** out) { return ReadShort(file, true, out); }

ErrorKind MopGroupArchiveWriteFlags(FILE* file, const MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  return WriteFlagBlock(file, group->flags);
}

ErrorKind MopGroupArchiveReadFlags(FILE* file, MopGroup_t* group) {
  if (!MopChunkHasStream(file) || group == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Works on the group's flags directly, so after a short read the first flag may be new and the
  // second still old.
  const ErrorKind rc = ReadFlagBlock(file, &group->flags);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

int32_t MopGroupIsChanged(const MopGroup_t* group) {
  // Agrees with the stored mark: id 7 with mark 8 counts as changed, both before saving and after
  // reading back, and mark 7 does not. A null group counts as unchanged.
  return group != nullptr && group->changeMark > group->id ? 1 : 0;
}

// Gives each operation in the groups, and each of its direct children, a rule set of its own.
// Children of children are not visited. An empty rule set is refused, so this cannot be used to
// clear rules.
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
      // The walk over a ring cannot be stopped early, so after the first failure the remaining
      // calls do nothing and the first error is kept. Operations already handled keep their new
      // rules.
      if (rc == ERR_OK) rc = GiveRules(rules, mop);
      ForEachOperation(mop->children, [&](Mop_t* child) {
        if (rc == ERR_OK) rc = GiveRules(rules, child);
      });
    });
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// ---- Parts of operation records ---------------------------------------------------

namespace {

// A block that is already there is kept, since several parts may fill the same one. A new block is
// cleared, so what an older and shorter record does not store reads as zero.
template <typename T>
ErrorKind NewBlock(T** block) {
  if (*block != nullptr) return ERR_OK;
  *block = static_cast<T*>(std::calloc(1, sizeof(T)));
  return *block != nullptr ? ERR_OK : ERR_NO_MEMORY;
}

// Makes sure that the block a part is read into exists. The global and engage parts lie inside the
// milling block, so asking for either creates the whole of it. The operation and the record values
// exist already.
ErrorKind MakeBlock(Mop_t* mop, MopBlock b) {
  switch (b) {
    case MopBlock::kOperation:
    case MopBlock::kValues: return ERR_OK;
    case MopBlock::kMill:
    case MopBlock::kGlobal:
    case MopBlock::kEngage: return NewBlock(&mop->mill);
    case MopBlock::kHoleParams: return NewBlock(&mop->holeParams);
    case MopBlock::kHoleCycle: return NewBlock(&mop->holeCycle);
    case MopBlock::kClearance: return NewBlock(&mop->clearance);
    case MopBlock::kFeeds: return NewBlock(&mop->feeds);
    case MopBlock::kRotate: return NewBlock(&mop->rotate);
    case MopBlock::kOrigin: return NewBlock(&mop->origin);
    case MopBlock::kRegions: return NewBlock(&mop->regions);
    case MopBlock::kTurnParams: return NewBlock(&mop->turnParams);
    case MopBlock::kTurnClearance: return NewBlock(&mop->turnClearance);
  }
  // Reached only for a value outside the enumeration. With no default case, compilers can warn
  // when a new block kind is not handled.
  return ERR_BAD_ARG;
}

}  // namespace

// Finds the address that a part's descriptor is applied to, for writing as well as reading. Null
// means that the operation lacks the block, and HasSectionBlocks relies on this.
const void* MopPartBlock(const Mop_t* mop, const void* values, MopBlock b) {
  switch (b) {
    case MopBlock::kOperation: return mop;
    case MopBlock::kValues: return values;
    case MopBlock::kMill: return mop->mill;
    // The test is needed because the address of a member inside a null block would not itself be a
    // null result to rely on.
    case MopBlock::kGlobal: return mop->mill != nullptr ? &mop->mill->global : nullptr;
    case MopBlock::kEngage: return mop->mill != nullptr ? &mop->mill->engageRetract : nullptr;
    case MopBlock::kHoleParams: return mop->holeParams;
    case MopBlock::kHoleCycle: return mop->holeCycle;
    case MopBlock::kClearance: return mop->clearance;
    case MopBlock::kFeeds: return mop->feeds;
    case MopBlock::kRotate: return mop->rotate;
    case MopBlock::kOrigin: return mop->origin;
    case MopBlock::kRegions: return mop->regions;
    case MopBlock::kTurnParams: return mop->turnParams;
    case MopBlock::kTurnClearance: return mop->turnClearance;
  }
  return nullptr;
}

// Reads parts in order, making each block before its fields are read into it. On failure the
// blocks made so far stay with the operation, whose owner frees them.
ErrorKind MopPartsRead(const MopPart* parts, int count, double version, int32_t form, FILE* file, Mop_t* mop,
                       void* values) {
  for (int i = 0; i < count; ++i) {
    ErrorKind rc = MakeBlock(mop, parts[i].block);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Casting const away is valid here because both the operation and the values came in as
    // modifiable; the lookup is const so that the writer can share it.
    void* block = const_cast<void*>(MopPartBlock(mop, values, parts[i].block));
    rc = RecordRead(parts[i].desc, version, form, file, block);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
