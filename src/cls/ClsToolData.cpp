#include "cls/ClsToolData.h"

#include <cmath>
#include <string>

#include "base/UStr.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"

namespace {

const char kSrc[] = "src/CLS";

}  // namespace

ErrorKind ClsAddHomeMove(const Machine_t* machine, ClsDocument_t* doc) {
  if (machine == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& home = machine->toolChangePoint;
  if (std::fabs(home.x) <= kTolZero && std::fabs(home.y) <= kTolZero && std::fabs(home.z) <= kTolZero) return ERR_OK;
  CLSToolOp_t* rapid = nullptr;
  ErrorKind rc = ClsNewRecord(CLS_REC_RAPID, doc, &rapid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAppendRecord(doc, rapid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAddGoto(&home, nullptr, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsNameInstances(const ClsDocument_t* base, ArrayPtr_t* instances) {
  if (base == nullptr || instances == nullptr) return ERR_OK;
  for (int i = 0; i < ArrayPtrCount(instances); ++i) {
    ClsDocument_t* d = static_cast<ClsDocument_t*>(ArrayPtrAt(instances, i));
    if (d == nullptr) continue;
    std::u16string name;
    for (int n = 0; n < kClsNameCapacity && base->name[n] != 0; ++n) name += base->name[n];
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    UStrCopyBounded(d->name, kClsNameCapacity, name.c_str());
    d->id = base->id;
    d->stamp = base->stamp;
    d->origin = {0, 0, 0};
    d->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Vec3_t origin;
    Mat3_t axes;
    if (ClsMsysFrame(d, &origin, &axes) != 0) {
      d->origin = origin;
      d->axes = axes;
    }
  }
  return ERR_OK;
}

int32_t ClsSetupTypeFromFrame(const ClsDocument_t* doc) {
  if (doc == nullptr) return CLS_SETUP_TYPE_TILTED;
  const double* z = &doc->axes.m[6];
  const bool up = std::fabs(z[0]) <= kTolZero && std::fabs(z[1]) <= kTolZero && std::fabs(z[2] - 1.0) <= kTolZero;
  return up ? CLS_SETUP_TYPE_VERTICAL : CLS_SETUP_TYPE_TILTED;
}
