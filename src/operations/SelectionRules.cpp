/*
 * Owns a set of selection rules and copies, writes and reads it as a whole. Rules enter through
 * GetOrCreateRule, which looks for the type first, so the set holds at most one rule per type.
 * Each entry is stored as a type code followed by the settings the rule writes itself; the code
 * tells Read which class must take the bytes that follow. Copying and reading merge into the rules
 * present, and a caller wanting an exact replacement calls Clear first.
 */
#include "operations/SelectionRules.h"

#include <new>

#include "operations/internal/SelectionColorsRule.h"
#include "operations/internal/SelectionFeaturesRule.h"
#include "operations/internal/SelectionGeometryPropertiesRule.h"
#include "operations/internal/SelectionGeometrySizesRule.h"
#include "operations/internal/SelectionGeometryTopologyRule.h"
#include "operations/internal/SelectionGeometryTypeRule.h"
#include "operations/internal/SelectionLayersRule.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/SelectionRules";

// A new rule of the type with its defaults; null for a type without a class.
CSelectionRuleBase* NewRule(int32_t type) {
  // The nothrow form makes a lack of memory come back as null as well, so callers meet one failure
  // value for both cases.
  switch (type) {
    case SELECTION_RULE_GEOMETRY_TYPE: return new (std::nothrow) CSelectionGeometryTypeRule();
    case SELECTION_RULE_GEOMETRY_SIZES: return new (std::nothrow) CSelectionGeometrySizesRule();
    case SELECTION_RULE_GEOMETRY_PROPERTIES: return new (std::nothrow) CSelectionGeometryPropertiesRule();
    case SELECTION_RULE_GEOMETRY_TOPOLOGY: return new (std::nothrow) CSelectionGeometryTopologyRule();
    case SELECTION_RULE_LAYERS: return new (std::nothrow) CSelectionLayersRule();
    case SELECTION_RULE_COLORS: return new (std::nothrow) CSelectionColorsRule();
    case SELECTION_RULE_FEATURES: return new (std::nothrow) CSelectionFeaturesRule();
    default: return nullptr;
  }
}

}  // namespace

CSelectionRuleSet::~CSelectionRuleSet() { Clear(); }

CSelectionRuleBase* CSelectionRuleSet::FindRule(int32_t type) const {
  for (CSelectionRuleBase* rule : rules_) {
    if (rule->GetType() == type) return rule;
  }
  return nullptr;
}

CSelectionRuleBase* CSelectionRuleSet::GetOrCreateRule(int32_t type) {
  CSelectionRuleBase* rule = FindRule(type);
  if (rule != nullptr) return rule;
  rule = NewRule(type);
  // From here the set owns the rule, and Clear deletes it.
  if (rule != nullptr) rules_.push_back(rule);
  return rule;
}

void CSelectionRuleSet::Clear() {
  for (CSelectionRuleBase* rule : rules_) delete rule;
  // Emptying the list after the deletes leaves no dangling pointers, so the set can be filled
  // again.
  rules_.clear();
}

ErrorKind CSelectionRuleSet::CopyFrom(const CSelectionRuleSet* source) {
  if (source == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  if (source == this) return ERR_OK;
  // Each rule decides how it merges: switches and sizes are overwritten, layer names are appended.
  // On a failure the rules already copied stay changed.
  for (const CSelectionRuleBase* from : source->rules_) {
    CSelectionRuleBase* rule = GetOrCreateRule(from->GetType());
    if (rule == nullptr || rule->CopyFrom(from) != ERR_OK) return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionRuleSet::Write(FILE* file) const {
  if (!MopChunkHasStream(file)) return ErrorFail(ERR_WRITE, kSrc);
  if (!StreamPutI32(file, static_cast<int32_t>(rules_.size()))) return ErrorFail(ERR_WRITE, kSrc);
  for (const CSelectionRuleBase* rule : rules_) {
    // The rule's own code is dropped here; any failure is reported as ERR_WRITE.
    if (!StreamPutI32(file, rule->GetType()) || rule->Write(file) != ERR_OK) return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind CSelectionRuleSet::Read(int32_t version, FILE* file) {
  if (!MopChunkHasStream(file)) return ErrorFail(ERR_READ, kSrc);
  // Below version 1 not even the count is read.
  if (version < 1) return ERR_OK;
  int32_t count = 0;
  if (!StreamGetI32(file, &count)) return ErrorFail(ERR_READ, kSrc);
  for (int32_t i = 0; i < count; ++i) {
    int32_t type = 0;
    if (!StreamGetI32(file, &type)) return ErrorFail(ERR_READ, kSrc);
    // An entry of type 0 is the code alone, so the next entry follows directly.
    if (type == SELECTION_RULE_BASE) continue;
    // A type that occurs twice, or is already in the set, is read into the same rule: a second
    // layers entry adds its names to the first.
    CSelectionRuleBase* rule = GetOrCreateRule(type);
    // No rule class can take the settings of this entry, so where the next
    // entry starts is unknown.
    if (rule == nullptr) return ErrorFail(ERR_READ, kSrc);
    // The set's version is passed on because the settings carry none.
    const ErrorKind rc = rule->Read(version, file);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
