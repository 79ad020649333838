#include "cls/MopRecord.h"

namespace {

const char kSrc[] = "src/Mop";

}  // namespace

int32_t MopGetCoolant(const Mop_t* mop) {
  if (mop == nullptr || mop->feeds == nullptr) return 0;
  return mop->feeds->coolant;
}

int32_t MopGetFixtureOffset(const Mop_t* mop, int32_t instance, int32_t* number, int32_t* last) {
  if (number != nullptr) *number = -1;
  if (last != nullptr) *last = 0;
  if (mop == nullptr || mop->mill == nullptr || number == nullptr || last == nullptr) return 0;
  const MopGlobalParams_t& g = mop->mill->global;
  if (mop->type == 300 && g.fixtureOn != 0 && g.fixtureCount != 0) {
    // Wrapping arithmetic: absurd stored values give an absurd number, not
    // undefined behaviour.
    *number = static_cast<int32_t>(static_cast<uint32_t>(instance) * static_cast<uint32_t>(g.fixtureStep) +
                                   static_cast<uint32_t>(g.fixtureStart));
    *last = static_cast<int64_t>(g.fixtureCount) == static_cast<int64_t>(instance) + 1 ? 1 : 0;
    return 1;
  }
  if ((mop->type == 151 || mop->type == 152) && g.fixtureOn != 0) {
    *number = g.fixtureStart;
    *last = 1;
    return 1;
  }
  return 0;
}

ErrorKind MopGetOriginPoint(const Mop_t* mop, Vec3_t* out) {
  if (mop == nullptr || out == nullptr || (mop->type != 151 && mop->type != 152) || mop->mill == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = mop->mill->global.originPoint;
  return ERR_OK;
}
