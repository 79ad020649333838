// Region trees of cut levels: the level's traces wrapped as region-tree
// nodes. The nodes borrow the traces; the level's trace list keeps owning
// them, so the tree is released with TraceNestFree.
#pragma once

#include "base/error.h"
#include "buffers/LevelRecord.h"

// One region-tree node per trace of the level's list, in order, appended to
// the level's region tree without nesting (a flat list). ERR_EMPTY for a
// null level; nodes made before a failure stay.
ErrorKind TahNestWrapLevel(TahLevel_t* level);
