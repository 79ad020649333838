// The heights PostEmitCyclePoint keeps up to date on every move.
#pragma once

// The six heights of the current position ([CYCL_Z_PLUS_DEPTH],
// [CYCL_Z_PLUS_CLEAR], [CYCL_Z_MINUS_DEPTH], [CYCL_Z_PLUS_DEPTH_PLUS_CLEAR],
// [CYCL_CLEAR_PLUS_INCR], [CYCL_DEPTH]) are pending values, rounded and
// formatted when something reads them (on = 1, the default), or rounded and
// formatted on every move (on = 0). Both give the same values to every reader.
void PostSetCycleHeightsPending(int on);

// A move whose heights stay as they were, with no cycle selected, returns
// from PostEmitCyclePoint before anything else is read (on = 1, the
// default), or takes the general way (on = 0). Both have the same effects.
void PostSetQuietCyclePoints(int on);
