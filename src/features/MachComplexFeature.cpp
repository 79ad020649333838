/*
 * Stores and measures a feature that is built from other features. Write puts a class word in
 * front of the base record, and Read demands that same word before it hands the stream to the base
 * class. GetZRange asks the derived class for its components and merges their ranges.
 */
#include "features/MachComplexFeature.h"

#include <algorithm>
#include <cfloat>

#include "base/stream.h"

namespace {

constexpr const char* kSrc = "src/MachComplexFeature";
constexpr int32_t kComplexVersion = 1;

bool NoStream(FILE* stream) { return stream == nullptr && StreamGetOverride() == nullptr; }

}  // namespace

ErrorKind CMachComplexFeature::Write(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!StreamPutI32(stream, kComplexVersion)) return ErrorFail(ERR_WRITE, kSrc);
  const ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachComplexFeature::Read(FILE* stream) {
  if (NoStream(stream)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != kComplexVersion) return ErrorFail(ERR_FAILED, kSrc);
  const ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachComplexFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *bottom = DBL_MAX;
  *top = -DBL_MAX;
  std::vector<CMachFeature*> components;
  GetComponents(&components);
  for (CMachFeature* c : components) {
    // Fresh limits for each component, so one that leaves them alone adds nothing to the union:
    // ranges 0 to 5 and 3 to 9 give 0 to 9.
    double b = DBL_MAX;
    double t = -DBL_MAX;
    const ErrorKind rc = c->GetZRange(frame, &b, &t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *bottom = std::min(*bottom, b);
    *top = std::max(*top, t);
  }
  return ERR_OK;
}
