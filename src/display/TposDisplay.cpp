/*
 * Draws a tool path through the debug hooks, either as tool positions joined by lines or as links
 * between contact points. Both functions check the array and the hooks first, then compare
 * neighbouring records, so an invalid record breaks the path.
 */
#include "display/TposDisplay.h"

#include "trace/displayHooks.h"

namespace {

const TposResult_t* At(const Array_t* a, int i) { return static_cast<const TposResult_t*>(ArrayAt(a, i)); }

bool Usable(const Array_t* positions) {
  // The element size is the only check that the untyped array really holds these records before At
  // casts them.
  return positions != nullptr && positions->elemSize == static_cast<int32_t>(sizeof(TposResult_t)) &&
         DisplayHooksGet() != nullptr;
}

}  // namespace

void DisplayPathPoints(const Array_t* positions) {
  if (!Usable(positions)) return;
  const uint32_t marked = TPOS_F_VALID | TPOS_F_SHANK;
  for (int i = 0; i < ArrayCount(positions); ++i) {
    const TposResult_t* r = At(positions, i);
    // Both bits must be set; testing for a nonzero result would accept either.
    if ((r->flags & marked) == marked) DisplayPointColored(kTposDisplayColour, &r->toolPosition.x);
    if (i > 0 && TposIsValid(r) && TposIsValid(At(positions, i - 1))) {
      DisplayLine(&At(positions, i - 1)->toolPosition.x, &r->toolPosition.x);
    }
  }
}

void DisplayPathLinks(const Array_t* positions) {
  if (!Usable(positions)) return;
  for (int i = 1; i < ArrayCount(positions); ++i) {
    const TposResult_t* a = At(positions, i - 1);
    const TposResult_t* b = At(positions, i);
    if (TposIsValid(a) && TposIsValid(b)) DisplayLineColored(kTposDisplayColour, &a->contactPoint.x, &b->contactPoint.x);
  }
}
