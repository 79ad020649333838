// Region trees of cut levels.
#include "regions/TAHNest.h"

#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/TAHNest";

}  // namespace

ErrorKind TahNestWrapLevel(TahLevel_t* level) {
  if (level == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (level->traces == nullptr) return ERR_OK;
  const ErrorKind rc = TraceNestFromList(level->traces, &level->regions);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
