// Feature type codes, the factory and the typed archive records.
//
// One table gives, for every type code, the class, its category, the record
// version its constructor puts in classVersion and its default constructor.
// A code whose class is not in this build has no constructor: the factory
// gives null for it, as for a code outside 1 to 12.
//
// Typed record: int32 MachFeatureType, then the feature's own record
// (CMachFeature::Write of its class).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "features/MachiningFeature.h"

struct MachFeatureTypeRow {
  MachFeatureType type;
  const char* className;
  int category;
  int32_t recordVersion;
  CMachFeature* (*create)();  // null while the class is not built
};

// The row of the code, null for a code outside 1 to 12.
const MachFeatureTypeRow* MachFeatureTypeInfo(int32_t type);
// A new empty feature of the code's class (the caller owns it); null for a
// code without a constructor or when memory runs out.
CMachFeature* MachFeatureCreateByType(int32_t type);
// The type code, then the feature's record. ERR_BAD_ARG for a null stream or
// feature, ERR_FAILED (nothing written) for a feature of type 0 or a tree
// deeper than kMachFeatureMaxReadDepth levels, ERR_WRITE for a failed write;
// the feature's own failure passes up.
ErrorKind MachFeatureWriteTyped(FILE* stream, CMachFeature* feature);
// Reads a typed record into a new feature handed out in *out (left null on
// every failure: the feature is destroyed). ERR_BAD_ARG for a null stream or
// out, ERR_READ for a short read or records nested deeper than
// kMachFeatureMaxReadDepth, ERR_EMPTY for a code without a class; the
// feature's own failure passes up.
ErrorKind MachFeatureReadTyped(FILE* stream, CMachFeature** out);
