/*
 * Keeps the colours of a selection rule as a list without duplicates, in the order they were
 * added, and stores them behind a colour option. Editing, reading and copying all add colours
 * through AddColor, so its duplicate check holds for each of these paths. Reading adds to what the
 * rule already holds, while copying replaces it.
 */
#include "operations/internal/SelectionColorsRule.h"

#include <algorithm>

#include "base/record.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/SelectionColorsRule";

// The record version from which colours are stored.
constexpr int32_t kColorsVersion = 2;

bool Same(const Rgb_t& a, uint8_t r, uint8_t g, uint8_t b) { return a.r == r && a.g == g && a.b == b; }

}  // namespace

ErrorKind CSelectionColorsRule::AddColor(uint8_t red, uint8_t green, uint8_t blue) {
  for (const Rgb_t& c : colors_) {
    // A duplicate is refused with an error and not ignored, and Read passes that on as a failure.
    if (Same(c, red, green, blue)) return ERR_FAILED;
  }
  colors_.push_back(Rgb_t{red, green, blue});
  return ERR_OK;
}

ErrorKind CSelectionColorsRule::DeleteColor(uint8_t red, uint8_t green, uint8_t blue) {
  // Only an empty list counts as a failure; a colour that is not found in a filled list still
  // gives ERR_OK.
  if (colors_.empty()) return ERR_FAILED;
  colors_.erase(std::remove_if(colors_.begin(), colors_.end(),
                               [&](const Rgb_t& c) { return Same(c, red, green, blue); }),
                colors_.end());
  return ERR_OK;
}

namespace {

// The rule's head: the colour option and the count of the colours that
// follow, three bytes each.
struct ColorsHead {
  int32_t colorOption, count;
};
constexpr RecordField_t kHeadFields[] = {RECORD_I32(ColorsHead, colorOption), RECORD_I32(ColorsHead, count)};
constexpr RecordDesc_t kHeadDesc = {"CSelectionColorsRule", kHeadFields, 2, sizeof(ColorsHead)};
static_assert(RecordDescValid(kHeadDesc));
constexpr RecordField_t kColourFields[] = {RECORD_INT(Rgb_t, r, 1), RECORD_INT(Rgb_t, g, 1), RECORD_INT(Rgb_t, b, 1)};
constexpr RecordDesc_t kColourDesc = {"Rgb_t", kColourFields, 3, sizeof(Rgb_t)};
static_assert(RecordDescValid(kColourDesc));
// The head and the colours have one layout in every version.
constexpr double kHeadLayout = 0.0;

}  // namespace

ErrorKind CSelectionColorsRule::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ERR_FAILED;
  const ColorsHead head{colorOption_, static_cast<int32_t>(colors_.size())};
  if (RecordWrite(&kHeadDesc, kHeadLayout, file, &head) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  for (const Rgb_t& c : colors_) {
    if (RecordWrite(&kColourDesc, kHeadLayout, file, &c) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionColorsRule::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ERR_FAILED;
  // Older records hold no colours, so nothing is taken from the stream and the rule stays as it
  // is.
  if (version < kColorsVersion) return ERR_OK;
  ColorsHead head{};
  if (RecordRead(&kHeadDesc, kHeadLayout, RECORD_FORM_WIDE, file, &head) != ERR_OK || head.count < 0) {
    return ErrorFail(ERR_READ, kSrc);
  }
  colorOption_ = head.colorOption;
  for (int32_t i = 0; i < head.count; ++i) {
    Rgb_t c{};
    if (RecordRead(&kColourDesc, kHeadLayout, RECORD_FORM_WIDE, file, &c) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
    // A colour stored twice, or one the rule held before the call, ends the read here. The option
    // and the colours added so far stay.
    if (AddColor(c.r, c.g, c.b) != ERR_OK) return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionColorsRule::CopyFrom(const CSelectionRuleBase* source) {
  // The type check is what makes the static_cast below valid.
  if (source == nullptr || source->GetType() != GetType()) return ERR_FAILED;
  // Without this return a copy onto itself would clear the very list it is about to read.
  if (source == this) return ERR_OK;
  const auto* s = static_cast<const CSelectionColorsRule*>(source);
  colors_.clear();
  colorOption_ = s->colorOption_;
  // The list was just emptied and the source holds no duplicates, so the results need no check.
  for (const Rgb_t& c : s->colors_) AddColor(c.r, c.g, c.b);
  return ERR_OK;
}
