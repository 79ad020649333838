#include "position/Tpos.h"

void TposReset(TposResult_t* r) {
  if (r == nullptr) return;
  *r = TposResult_t{};
  r->toolPosition.z = kTposNoContact;
}
