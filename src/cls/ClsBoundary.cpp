#include "cls/ClsBoundary.h"

namespace {

const char kSrc[] = "src/CLS";

}  // namespace

ErrorKind ClsCrossingAdd(CLSToolOp_t* record, const Vec3_t* point, Ring_t* ring) {
  if (ring == nullptr || record == nullptr || point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ClsCrossing_t event{record, *point};
  const ErrorKind rc = RingAdd(ring, &event);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
