// Selection rules: which geometry of the part model an operation machines
// (kinds of geometry, sizes, open or closed shapes, outermost boundaries,
// layers, colours, machining features). The kernel keeps, copies, reads and
// writes them; applying them to a model is the caller's business.
//
// Rule-set record (little-endian): int32 count, then per entry an int32 rule
// type (0: an entry without settings) and that rule's settings record. The
// settings records carry no version of their own; the reader is given the
// version of the record they stand in, and the writers produce the newest
// layout (version 2).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/error.h"

// The record version the writers produce.
constexpr int32_t kSelectionRulesVersion = 2;

enum SelectionRuleType : int32_t {
  SELECTION_RULE_BASE = 0,
  SELECTION_RULE_GEOMETRY_TYPE = 1,
  SELECTION_RULE_GEOMETRY_SIZES = 2,
  SELECTION_RULE_GEOMETRY_PROPERTIES = 3,
  SELECTION_RULE_GEOMETRY_TOPOLOGY = 4,
  SELECTION_RULE_LAYERS = 5,
  SELECTION_RULE_COLORS = 6,
  SELECTION_RULE_FEATURES = 8,
};

class CSelectionRuleBase {
 public:
  virtual ~CSelectionRuleBase() = default;
  virtual SelectionRuleType GetType() const { return SELECTION_RULE_BASE; }
  virtual ErrorKind Write(FILE*) const { return ERR_OK; }
  virtual ErrorKind Read(int32_t, FILE*) { return ERR_OK; }
  virtual ErrorKind CopyFrom(const CSelectionRuleBase* source) { return source == nullptr ? ERR_FAILED : ERR_OK; }
};

class CSelectionRuleSet {
 public:
  CSelectionRuleSet() = default;
  ~CSelectionRuleSet();
  CSelectionRuleSet(const CSelectionRuleSet&) = delete;
  CSelectionRuleSet& operator=(const CSelectionRuleSet&) = delete;

  // The rule of the type, made with its defaults and appended when the set
  // has none; null for a type without a rule class.
  CSelectionRuleBase* GetOrCreateRule(int32_t type);
  void Clear();
  // Takes over the source's rules; rules of types the source lacks stay.
  ErrorKind CopyFrom(const CSelectionRuleSet* source);
  CSelectionRuleBase* FindRule(int32_t type) const;
  bool HasRule(int32_t type) const { return FindRule(type) != nullptr; }
  bool IsEmpty() const { return rules_.empty(); }
  const std::vector<CSelectionRuleBase*>& GetRules() const { return rules_; }

  // A failing read keeps every rule and setting read before it; an entry
  // whose type has no rule class ends the read with -18.
  ErrorKind Read(int32_t version, FILE* file);
  ErrorKind Write(FILE* file) const;

 private:
  std::vector<CSelectionRuleBase*> rules_;  // owned, in insertion order
};
