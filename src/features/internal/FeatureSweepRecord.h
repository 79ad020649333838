// The stored record of the features swept along an axis (bosses,
// silhouettes): int32 class version 1, the base record, int32 has-geometry
// flag and the class's geometry when 1, then the height (double) and the axis
// (3 doubles). Another class version is ERR_FAILED before the base record is
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/record.h"
#include "base/stream.h"
#include "base/vec.h"
#include "features/MachiningFeature.h"

namespace feature_records {

constexpr int32_t kSweptRecordVersion = 1;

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

// writeGeometry() writes the geometry; called only when `has`.
template <class WriteGeometry>
ErrorKind SweptRecordWrite(CMachFeature* feature, FILE* stream, bool has, const SweepTail& tail,
                           WriteGeometry writeGeometry, const char* src) {
  if (stream == nullptr && StreamGetOverride() == nullptr) return ErrorFail(ERR_BAD_ARG, src);
  if (!StreamPutI32(stream, kSweptRecordVersion)) return ErrorFail(ERR_WRITE, src);
  ErrorKind rc = feature->CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, src);
  if (!StreamPutI32(stream, has ? 1 : 0)) return ErrorFail(ERR_WRITE, src);
  if (has) {
    rc = writeGeometry();
    if (rc != ERR_OK) return ErrorFail(rc, src);
  }
  rc = RecordWrite(&kSweepTailDesc, kSweepTailLayout, stream, &tail);
  if (rc != ERR_OK) return ErrorFail(rc, src);
  return ERR_OK;
}

// readGeometry() reads the geometry into the feature; called only when the
// flag is not 0. The feature's classVersion becomes the version read.
template <class ReadGeometry>
ErrorKind SweptRecordRead(CMachFeature* feature, FILE* stream, SweepTail* tail, ReadGeometry readGeometry,
                          const char* src) {
  if (stream == nullptr && StreamGetOverride() == nullptr) return ErrorFail(ERR_BAD_ARG, src);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, src);
  // Another class version cannot be read: what follows is unknown.
  if (version != kSweptRecordVersion) return ErrorFail(ERR_FAILED, src);
  feature->classVersion = version;
  ErrorKind rc = feature->CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, src);
  int32_t flag = 0;
  if (!StreamGetI32(stream, &flag)) return ErrorFail(ERR_READ, src);
  if (flag != 0) {
    rc = readGeometry();
    if (rc != ERR_OK) return ErrorFail(rc, src);
  }
  rc = RecordRead(&kSweepTailDesc, kSweepTailLayout, RECORD_FORM_WIDE, stream, tail);
  if (rc != ERR_OK) return ErrorFail(rc, src);
  return ERR_OK;
}

}  // namespace feature_records
