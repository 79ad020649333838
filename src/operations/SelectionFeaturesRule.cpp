/*
 * Keeps the features a selection rule accepts, each a type and an option with an optional boundary
 * trace, and stores them in a versioned record. An item owns its trace alone: copying an item
 * copies the trace, and the destructor destroys it, so the rule's vector can copy and drop items
 * freely. Reading goes from the rule's format to the version of the single item, and each item
 * read passes through AddFeature, which drops repeated ones.
 */
#include "operations/internal/SelectionFeaturesRule.h"

#include <algorithm>

#include "base/record.h"
#include "operations/internal/MopChunk.h"
#include "trace/TraceArchive.h"

namespace {

constexpr const char* kSrc = "src/SelectionFeaturesRule";

// The record version from which feature items are stored; format 1 stores
// types alone.
constexpr int32_t kFeaturesVersion = 2;
constexpr int32_t kTypesOnlyFormat = 1;
constexpr int32_t kKeyOnlyItemVersion = 1;

// A stored feature item behind its version: the key, and from the second
// version whether a boundary trace follows.
struct ItemStored {
  int32_t featureType, featureOption, hasBoundary;
};
constexpr RecordField_t kItemFields[] = {
    RECORD_I32(ItemStored, featureType),
    RECORD_I32(ItemStored, featureOption),
    RECORD_I32(ItemStored, hasBoundary).From(kSelectionFeatureItemVersion),
};
constexpr RecordDesc_t kItemDesc = {"SelectionFeatureItem", kItemFields, 3, sizeof(ItemStored)};
static_assert(RecordDescValid(kItemDesc));

// The rule's head: its format and the count of the items that follow.
struct RuleHead {
  int32_t format, count;
};
constexpr RecordField_t kHeadFields[] = {RECORD_I32(RuleHead, format), RECORD_I32(RuleHead, count)};
constexpr RecordDesc_t kHeadDesc = {"CSelectionFeaturesRule", kHeadFields, 2, sizeof(RuleHead)};
static_assert(RecordDescValid(kHeadDesc));
constexpr double kHeadLayout = 0.0;

Trace_t* CopyOf(const Trace_t* trace) {
  if (trace == nullptr) return nullptr;
  Trace_t* copy = nullptr;
  const ErrorKind rc = TraceCopy(trace, &copy);
  // The constructors and the assignment that call this return no error code, so a failed copy is
  // only reported through ErrorFail.
  if (rc != ERR_OK) ErrorFail(rc, kSrc);
  return copy;
}

void Destroy(Trace_t** trace) {
  if (*trace != nullptr) RingDestroy(trace);
}

}  // namespace

SelectionFeatureItem::SelectionFeatureItem(int32_t type, int32_t option, const Trace_t* boundaryIn)
    : featureType(type), featureOption(option), boundary(CopyOf(boundaryIn)) {}

SelectionFeatureItem::SelectionFeatureItem(const SelectionFeatureItem& other)
    : featureType(other.featureType), featureOption(other.featureOption), boundary(CopyOf(other.boundary)) {}

SelectionFeatureItem& SelectionFeatureItem::operator=(const SelectionFeatureItem& other) {
  if (this == &other) return *this;
  featureType = other.featureType;
  featureOption = other.featureOption;
  // The trace is copied and not shared, because two items with the same pointer would both destroy
  // it.
  Trace_t* copy = CopyOf(other.boundary);
  Destroy(&boundary);
  boundary = copy;
  return *this;
}

SelectionFeatureItem::~SelectionFeatureItem() { Destroy(&boundary); }

ErrorKind SelectionFeatureItem::Write(FILE* file) const {
  // An empty trace is stored like a missing one, so it comes back as a null boundary.
  const int32_t flag = boundary != nullptr && RingCount(boundary) > 0 ? 1 : 0;
  if (!StreamPutI32(file, kSelectionFeatureItemVersion)) return ErrorFail(ERR_WRITE, kSrc);
  const ItemStored stored{featureType, featureOption, flag};
  if (RecordWrite(&kItemDesc, kSelectionFeatureItemVersion, file, &stored) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  if (flag != 0) {
    const ErrorKind rc = TraceArchiveWrite(kSelectionFeatureTraceVersion, file, boundary);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind SelectionFeatureItem::ReadKey(FILE* file) {
  ItemStored stored{};
  // Passing version 1 makes the record code leave out hasBoundary, which such items do not store;
  // asking for the current layout would eat into the next item.
  if (RecordRead(&kItemDesc, kKeyOnlyItemVersion, RECORD_FORM_WIDE, file, &stored) != ERR_OK) {
    return ErrorFail(ERR_READ, kSrc);
  }
  featureType = stored.featureType;
  featureOption = stored.featureOption;
  return ERR_OK;
}

ErrorKind SelectionFeatureItem::ReadV2(FILE* file) {
  ItemStored stored{};
  if (RecordRead(&kItemDesc, kSelectionFeatureItemVersion, RECORD_FORM_WIDE, file, &stored) != ERR_OK) {
    return ErrorFail(ERR_READ, kSrc);
  }
  featureType = stored.featureType;
  featureOption = stored.featureOption;
  if (stored.hasBoundary == 0) return ERR_OK;
  Trace_t* trace = nullptr;
  // The trace is read into a local first, so the old boundary is destroyed only once its
  // replacement is there. The type and option have already changed by then, also when this read
  // fails.
  const ErrorKind rc = TraceArchiveRead(kSelectionFeatureTraceVersion, file, &trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Destroy(&boundary);
  boundary = trace;
  return ERR_OK;
}

ErrorKind SelectionFeatureItem::Read(FILE* file) {
  int32_t version = 0;
  if (!StreamGetI32(file, &version)) return ErrorFail(ERR_READ, kSrc);
  // This stays the result for an unknown item version, whose length cannot be known, so the items
  // behind it cannot be reached either.
  ErrorKind rc = ERR_FAILED;
  if (version == kKeyOnlyItemVersion) {
    rc = ReadKey(file);
  } else if (version == kSelectionFeatureItemVersion) {
    rc = ReadV2(file);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

bool CSelectionFeaturesRule::HasKey(const SelectionFeatureItem& item) const {
  return std::find(features_.begin(), features_.end(), item) != features_.end();
}

int32_t CSelectionFeaturesRule::AddFeature(const SelectionFeatureItem& item) {
  if (HasKey(item)) return 0;
  // The vector stores its own copy, boundary included, so the caller's item may be destroyed right
  // after the call.
  features_.push_back(item);
  return 1;
}

void CSelectionFeaturesRule::RemoveFeature(const SelectionFeatureItem& item) {
  // The comparison uses a separate key because item may refer to an element of features_ itself.
  // std::remove assigns later elements over earlier ones, which would change the value being
  // searched for halfway through. The null boundary also saves copying a trace.
  const SelectionFeatureItem key(item.featureType, item.featureOption, nullptr);
  features_.erase(std::remove(features_.begin(), features_.end(), key), features_.end());
}

ErrorKind CSelectionFeaturesRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const RuleHead head{kSelectionFeaturesFormat, static_cast<int32_t>(features_.size())};
  if (RecordWrite(&kHeadDesc, kHeadLayout, file, &head) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  for (const SelectionFeatureItem& item : features_) {
    const ErrorKind rc = item.Write(file);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionFeaturesRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (version < kFeaturesVersion) return ERR_OK;
  int32_t format = 0;
  // The format is read on its own and not through kHeadDesc, because it decides whether a count is
  // read at all. With an unknown format the call gives ERR_OK, leaves the features alone and stops
  // right behind this word.
  if (!StreamGetI32(file, &format)) return ErrorFail(ERR_READ, kSrc);
  if (format != kTypesOnlyFormat && format != kSelectionFeaturesFormat) return ERR_OK;
  int32_t count = 0;
  if (!StreamGetI32(file, &count) || count < 0) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    SelectionFeatureItem item;
    if (format == kTypesOnlyFormat) {
      // Format 1 has no item version and no option: a count of 3 is followed by just 3 int32
      // types, and each gets the default option.
      if (!StreamGetI32(file, &item.featureType)) return ErrorFail(ERR_READ, kSrc);
      item.featureOption = kSelectionFeatureDefaultOption;
    } else {
      const ErrorKind rc = item.Read(file);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // The result is ignored on purpose of the format: a repeated item is dropped and reading goes
    // on. Features the rule held before the call stay in front of the new ones.
    AddFeature(item);
  }
  return ERR_OK;
}

ErrorKind CSelectionFeaturesRule::CopyFrom(const CSelectionRuleBase* source) {
  if (source == nullptr || source->GetType() != GetType()) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionFeaturesRule*>(source);
  // The vector assignment copies item by item, so both rules end up with traces of their own.
  features_ = s->features_;
  return ERR_OK;
}
