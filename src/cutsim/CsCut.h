// Cuts of the cutting-simulation engine: the stock loses what a tool sweeps.
//
// CsCutLinear moves the tool in a straight line from one pose to the other
// with the axis (and a polygon tool's spin) held: any fixed axis, vertical for
// 3-axis work. Each voxel of the stock's band within the sweep's box takes
// max(stock, -sweep), the sweep's signed distance being the least over the
// move of the posed tool's distance (a bracketing search per convex band of a
// profile tool, samples half a voxel apart for a polygon tool). Whole 8^3
// tiles the sweep's distance bound puts far outside are skipped, those it puts
// deep inside become empty; interior tiles the cut reaches become voxels. A
// zero-length move stamps the tool. The result does not depend on the thread
// count.
//
// CsCutLinearTilted is the same cut named for 5-axis work: a tilted axis held
// along the move takes the linear swept path.
//
// CsCutSampled moves the tool while its axis changes or it turns: the tip
// runs linearly, the axis is interpolated linearly and normalised, a polygon
// tool's spin linearly; with a turn, each pose is then turned about the
// turn's line by the share of its angle reached (a 4-axis move: the rotary
// axis spins the tool round the stock, the stock stays). Poses are sampled
// so that no tool point travels more than kCsSampleTravel voxels between two,
// and each posed tool is stamped: the stock takes max(stock, -least distance
// over the samples).
//
// Failures: ERR_BAD_ARG for a null handle, a point that is not finite or
// beyond kCsCoordLimit, a zero axis, or an axis or spin that changes along
// the move (CsCutLinear), opposite axes at the two ends, a turn with a zero
// direction or an angle not finite, or a sampled move that would need
// kCsSampleCap samples or more; ERR_NO_MEMORY when memory runs out (the
// stock is then only part cut). Nothing changes on ERR_BAD_ARG.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cutsim/CsTool.h"

struct CsStock_t;

// A turn about a line over a move: the line through point along direction
// (any length but zero), degrees by the right-hand rule.
struct CsTurn_t {
  Vec3_t point;
  Vec3_t direction;
  double degrees;
};

// The most a tool point travels between two samples of a sampled cut, in
// voxels.
constexpr double kCsSampleTravel = 0.5;
// The most samples one move may take.
constexpr int32_t kCsSampleCap = 1000000;
// Axes whose dot product is below this are taken as opposite.
constexpr double kCsOppositeDot = -1 + 1e-12;

ErrorKind CsCutLinear(CsStock_t* stock, const CsTool_t* tool, const CsPose_t* from, const CsPose_t* to);
ErrorKind CsCutLinearTilted(CsStock_t* stock, const CsTool_t* tool, const CsPose_t* from, const CsPose_t* to);
// turn: null for none.
ErrorKind CsCutSampled(CsStock_t* stock, const CsTool_t* tool, const CsPose_t* from, const CsPose_t* to,
                       const CsTurn_t* turn);
