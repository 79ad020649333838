// The stored GUID of the feature records and the references to features: its
// uint32 and two uint16 little-endian, then its 8 bytes, whatever the host.
#pragma once

#include <cstddef>

#include "base/record.h"
#include "platform/platform.h"

namespace feature_records {

constexpr RecordField_t kGuidFields[] = {
    RECORD_INT(PlatformGuid_t, data1, 4),
    RECORD_INT(PlatformGuid_t, data2, 2),
    RECORD_INT(PlatformGuid_t, data3, 2),
    RECORD_INT(PlatformGuid_t, data4, 1),
};
constexpr RecordDesc_t kGuidDesc = {"PlatformGuid_t", kGuidFields, 4, sizeof(PlatformGuid_t)};
static_assert(RecordDescValid(kGuidDesc));

}  // namespace feature_records
