/*
 * Answers small queries about one machining operation: its tolerance, coolant mode, fixture offset
 * and origin point. Apart from coolant, the type code decides which stored settings count, and a
 * missing block gives a neutral result or an error. The queries only read the operation and keep
 * nothing between calls, so their order is free; the tolerance query also depends on the tolerance
 * table.
 */
#include "cls/MopRecord.h"

#include <algorithm>

#include "base/tol.h"

namespace {

const char kSrc[] = "src/Mop";

// The floors of the tolerance of operations without their own tolerances.
constexpr double kToleranceFloorInch = 0.01;
constexpr double kToleranceFloorMetric = 0.001;
// The working chord tolerance's slot of the tolerance table.
constexpr int32_t kChordToleranceSlot = 7;

// Operation types whose tolerance is the mean of the inner and outer ones,
// and those whose tolerance is the inner one.
constexpr MopTypeRange_t kToleranceSurface[] = {{1, 4},     {10, 11},   {20, 23},   {30, 33},
                                                {37, 37},   {45, 46},   {85, 86},   {102, 103},
                                                {108, 109}, {111, 111}, {121, 123}, {250, 251}};
// No code lies in both this list and the surface list, so the order in which they are tested does
// not matter; keep them disjoint when adding types.
constexpr MopTypeRange_t kToleranceCurve[] = {{34, 36}, {38, 38}, {40, 42}, {50, 56},
                                              {60, 63}, {105, 107}, {252, 257}};

// N is deduced from the table, so adding a range needs no separate count to update.
template <size_t N>
bool InList(const MopTypeRange_t (&ranges)[N], int32_t type) {
  return MopTypeInRanges(ranges, static_cast<int32_t>(N), type) != 0;
}

}  // namespace

int32_t MopTypeInRanges(const MopTypeRange_t* ranges, int32_t count, int32_t type) {
  // The null test sits in the loop condition, so a null table, like a count of zero or less,
  // matches nothing.
  for (int32_t i = 0; ranges != nullptr && i < count; ++i) {
    if (type >= ranges[i].first && type <= ranges[i].last) return 1;
  }
  return 0;
}

double MopGetTolerance(const Mop_t* mop, int32_t unitFlag) {
  double chord = 0.0;
  TolGet(kChordToleranceSlot, &chord);
  if (mop != nullptr && mop->mill != nullptr) {
    // Inner 0.01 and outer 0.03 give 0.02; neither the chord tolerance nor unitFlag affects this
    // result.
    if (InList(kToleranceSurface, mop->type)) return 0.5 * (mop->mill->global.intol + mop->mill->global.outol);
    if (InList(kToleranceCurve, mop->type)) return mop->mill->global.intol;
  }
  // With -1 the floor is the chord itself, so the maximum below leaves it unchanged. A chord of
  // 0.004 stays 0.004 in metric but becomes 0.01 in inch.
  const double floor = unitFlag == -1 ? chord : unitFlag != 0 ? kToleranceFloorInch : kToleranceFloorMetric;
  return std::max(chord, floor);
}

int32_t MopGetCoolant(const Mop_t* mop) {
  if (mop == nullptr || mop->feeds == nullptr) return 0;
  return mop->feeds->coolant;
}

int32_t MopGetFixtureOffset(const Mop_t* mop, int32_t instance, int32_t* number, int32_t* last) {
  // Each output is reset on its own before the joint null check, so a caller passing just one
  // still gets its default.
  if (number != nullptr) *number = -1;
  if (last != nullptr) *last = 0;
  if (mop == nullptr || mop->mill == nullptr || number == nullptr || last == nullptr) return 0;
  const MopGlobalParams_t& g = mop->mill->global;
  // Start 54, step 1, count 3 and instance 2 give number 56 and last 1. The comparison is widened
  // to 64 bits so that instance + 1 cannot overflow.
  if (mop->type == 300 && g.fixtureOn != 0 && g.fixtureCount != 0) {
    // Wrapping arithmetic: absurd stored values give an absurd number, not
    // undefined behaviour.
    *number = static_cast<int32_t>(static_cast<uint32_t>(instance) * static_cast<uint32_t>(g.fixtureStep) +
                                   static_cast<uint32_t>(g.fixtureStart));
    *last = static_cast<int64_t>(g.fixtureCount) == static_cast<int64_t>(instance) + 1 ? 1 : 0;
    return 1;
  }
  // These types have a single offset: instance, step and count play no part.
  if ((mop->type == 151 || mop->type == 152) && g.fixtureOn != 0) {
    *number = g.fixtureStart;
    *last = 1;
    return 1;
  }
  return 0;
}

ErrorKind MopGetOriginPoint(const Mop_t* mop, Vec3_t* out) {
  // On failure the output point is left untouched.
  if (mop == nullptr || out == nullptr || (mop->type != 151 && mop->type != 152) || mop->mill == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = mop->mill->global.originPoint;
  return ERR_OK;
}
