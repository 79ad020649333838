// The stored end of the features swept along an axis (bosses, silhouettes):
// the height (double), then the axis (3 doubles).
#pragma once

#include <cstddef>

#include "base/record.h"
#include "base/vec.h"

namespace feature_records {

struct SweepTail {
  double height;
  Vec3_t axis;
};
constexpr RecordField_t kSweepTailFields[] = {
    RECORD_F64(SweepTail, height),
    RecordF64("axis", offsetof(SweepTail, axis), sizeof(Vec3_t), 3),
};
constexpr RecordDesc_t kSweepTailDesc = {"swept feature height and axis", kSweepTailFields, 2, sizeof(SweepTail)};
static_assert(RecordDescValid(kSweepTailDesc));
// One layout.
constexpr double kSweepTailLayout = 0.0;

}  // namespace feature_records
