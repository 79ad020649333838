/*
 * Classifies operation type codes by looking them up in constant tables of inclusive ranges. The
 * questions have their own tables, apart from the hole codes, which serve both class lookups; a
 * code can therefore be in one class and in another base class, and a new code has to be entered
 * in each table that concerns it. Nothing is stored between calls.
 */
#include "cls/ClsOpType.h"

namespace {

// Both ends belong to the range, so a single code is written with equal ends, as in {80, 80}.
struct CodeRange {
  int32_t first;
  int32_t last;
};

template <int N>
bool InRanges(const CodeRange (&ranges)[N], int32_t type) {
  for (const CodeRange& r : ranges)
    if (type >= r.first && type <= r.last) return true;
  return false;
}

const CodeRange kMilling[] = {{1, 4},     {10, 11},   {20, 23},   {30, 38},   {40, 42},   {45, 46},
                              {50, 56},   {60, 63},   {80, 80},   {85, 86},   {102, 103}, {105, 109},
                              {111, 111}, {121, 123}, {252, 257}, {291, 291}};
const CodeRange kHole[] = {{100, 100}, {110, 110}, {120, 120}, {130, 130}, {140, 140},
                           {160, 160}, {170, 170}, {180, 180}, {190, 190}, {200, 200}};
const CodeRange kRotary[] = {{101, 101}, {151, 152}, {302, 302}};
const CodeRange kMultiAxis[] = {{300, 301}, {303, 304}};
const CodeRange kTurning[] = {{401, 401}, {404, 409}};

// Differs from kMilling in two places: it has 151 and lacks 291.
const CodeRange kBaseMilling[] = {{1, 4},     {10, 11},   {20, 23},   {30, 38},   {40, 42},   {45, 46},
                                  {50, 56},   {60, 63},   {80, 80},   {85, 86},   {102, 103}, {105, 109},
                                  {111, 111}, {121, 123}, {151, 151}, {252, 257}};
const CodeRange kBaseTurning[] = {{152, 152}, {401, 401}, {404, 409}};

const CodeRange kGroup0[] = {{1, 4},     {10, 11},   {20, 23},   {30, 38},   {40, 42},   {45, 46},
                             {50, 56},   {60, 63},   {80, 80},   {85, 86},   {100, 101}, {110, 110},
                             {120, 120}, {130, 130}, {140, 140}, {151, 152}, {291, 291}};
const CodeRange kGroup1[] = {{102, 103}, {105, 109}, {111, 111}, {121, 123}, {160, 160},
                             {170, 170}, {180, 180}, {190, 190}, {200, 200}, {252, 257}};

// Each of these codes is also in kMilling.
const CodeRange kSurface[] = {{1, 4},   {10, 11},   {20, 23},   {30, 33},   {37, 37},   {45, 46},
                              {85, 86}, {102, 103}, {108, 109}, {111, 111}, {121, 123}};

// Together these are exactly the codes of kRotary and kMultiAxis, so a change there concerns this
// table too.
const CodeRange kNoToolpath[] = {{101, 101}, {151, 152}, {300, 304}};

}  // namespace

// The five tables do not overlap, so the order of the tests does not affect the result.
int32_t MopTypeGetClass(int32_t type) {
  if (InRanges(kMilling, type)) return MOP_CLASS_MILLING;
  if (InRanges(kHole, type)) return MOP_CLASS_HOLE;
  if (InRanges(kRotary, type)) return MOP_CLASS_ROTARY;
  if (InRanges(kMultiAxis, type)) return MOP_CLASS_MULTIAXIS;
  if (InRanges(kTurning, type)) return MOP_CLASS_TURNING;
  return MOP_CLASS_NONE;
}

// Codes such as 101 and 300 to 304 have a class but no base class.
int32_t MopTypeGetBaseClass(int32_t type) {
  if (InRanges(kBaseMilling, type)) return MOP_CLASS_MILLING;
  if (InRanges(kHole, type)) return MOP_CLASS_HOLE;
  if (InRanges(kBaseTurning, type)) return MOP_CLASS_TURNING;
  return MOP_CLASS_NONE;
}

int32_t MopTypeGroupOfType(int32_t type) {
  if (InRanges(kGroup0, type)) return 0;
  if (InRanges(kGroup1, type)) return 1;
  return -1;
}

int32_t MopTypeIsSurface(int32_t type) { return InRanges(kSurface, type) ? 1 : 0; }

// The table lists the exceptions, so a code found in no table, such as 999, also gives 1.
int32_t MopTypeHasToolpath(int32_t type) { return InRanges(kNoToolpath, type) ? 0 : 1; }
