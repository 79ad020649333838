// Valley traces rebuilt for a smaller tool: side traces of a reference
// tool's contact chains (strategies/TAFTraceSides.h) carry a vertex mark
// where they turn about a valley end; the stretches between neighbouring
// marked vertices are rebuilt with positions of the new tool touching both
// sides of the valley, found by probing from a construction point, or
// filled by projecting straight between them.
//
// The set-up's tool is the new tool: every projection runs with it. The
// reference tool turns contacts into tips (TposContTipFromContact), the new
// tool tips into contacts (TposContContactFromTip). The vertex mark is
// read from the record's state field; a vertex inserted between two marked
// vertices carries the mark too, so the rebuilt stretch is examined again
// from its start. Failures are traced once with the module name
// "TAFScanValley".
#pragma once

#include <cstdint>

#include "base/error.h"
#include "position/Proj.h"
#include "strategies/TAFScan.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// The projection's subdivision: this share of the mean tolerance.
constexpr double kTafValleySubdivision = 0.1;
// Marked stretches: the radius grows by this factor from pair to pair.
constexpr double kTafValleyRadiusGrowth = 1.5;
// A valley end: the direction on makes this dot product with the entry
// direction, at most.
constexpr double kTafValleyTurnBack = -0.95;
// The angle at the construction point (degrees) above which a probe runs,
// and above which it runs along the entry direction.
constexpr double kTafValleyProbeAngle = 2.0;
constexpr double kTafValleyEntryAngle = 170.0;
// The probe starts this many probe radii behind the construction point and
// reaches this many beyond its start.
constexpr double kTafValleyProbeBack = 0.12;
constexpr double kTafValleyProbeReach = 2.0;
// The level probe rules where the next tip climbs more steeply than this.
constexpr double kTafValleySteepClimb = 0.8;
// A found point is taken within this many pair lengths of the pair's middle.
constexpr double kTafValleyTakeShare = 2.5;
// At most this many points are inserted into one trace (a guard: each
// insertion is examined again).
constexpr int32_t kTafValleyMaxInsertions = 10000;

// Every trace of the list rebuilt (TafScanValleyChain) with one probe
// context: the set-up's mean tolerance J, a position array (500, growth
// 500), a projection over the set-up subdividing at J x
// kTafValleySubdivision. ERR_OK for an empty list; -2 for a missing set-up,
// tool or a distance limit that is not finite and above 0. The first
// failure ends the walk; changes made stay.
ErrorKind TafScanValleyChains(ProjSetup_t* setup, const MTool_t* reference, const MTool_t* tool, int32_t mark,
                              double limit, TraceListNode_t* traces);
// One trace: its pairs of neighbouring vertices walked from the first (a
// closed trace once round). A pair without both marks remembers the
// reference tip of its first vertex; the first marked pair after it sets up
// the construction point P (the mean of the pair's reference tips, or the
// valley end's sphere construction) and the probe radius; later marked
// pairs grow it. A pair whose tool points lie more than limit / 2 apart
// gets a probed point (the angle at P above kTafValleyProbeAngle) or, at
// least 2 x limit apart, the projected positions between them.
ErrorKind TafScanValleyChain(TafScanContext_t* context, const MTool_t* reference, const MTool_t* tool, int32_t mark,
                             double limit, Trace_t* trace);
// The probe start - end projected; the level b is the mean tool height of
// s and t. With *flag set, b outside the row's valid heights (by 1e-6)
// clears it and moves b one unit further out. The first valid position of
// a run is taken when b lies below the row's lowest height; otherwise the
// places where the tool path crosses b or leaves the sphere of the radius
// about the centre are candidates (height crossings not counted when s and
// t are level within 2e-6 and within 1e-4 of the centre's height), the one
// nearest s and t together wins. 1 with out's tool point, contact A and
// normal A set.
int32_t TafScanValleyProbeLevel(TafScanContext_t* context, int32_t* flag, const ContactPoint_t* s,
                                const ContactPoint_t* t, const Vec3_t* start, const Vec3_t* end, const Vec3_t* centre,
                                double radius, const MTool_t* tool, ContactPoint_t* out);
// The probe projected; the closest approach between the segment s - t and
// the first run of valid positions; 1 when it lies within that run's
// segment, with out interpolated there.
int32_t TafScanValleyProbeNearest(TafScanContext_t* context, const ContactPoint_t* s, const ContactPoint_t* t,
                                  const Vec3_t* start, const Vec3_t* end, const MTool_t* tool, ContactPoint_t* out);
