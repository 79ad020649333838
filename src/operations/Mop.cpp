#include "operations/Mop.h"

int32_t MopGetClass(const Mop_t* mop) { return MopTypeGetClass(mop->type); }

int32_t MopTypeGroup(const Mop_t* mop) { return MopTypeGroupOfType(mop->type); }

int32_t MopIsSurfaceType(const Mop_t* mop) { return MopTypeIsSurface(mop->type); }
