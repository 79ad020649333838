// The regions a Z-level roughing or clear-flats engine machines at each cut
// level, written into the levels' trace lists as closed traces at the
// level's height, cleaned and, with a containment, clipped to it:
//
//   - TahScanRegionsFromHeightBuffer: where the tool sits exactly on the
//     level, from a flat-area tool-position grid, with the patches of
//     centres narrower than its cells searched from its nodes
//     (TahScanAddSmallPockets);
//   - TahScanRegionsFromScanBuffer: from scan-line contours just above and
//     just below each level, thin rings along walls removed, every vertex
//     marked wall (1) or free edge (2);
//   - TahScanRoughLevelsPatterned: the stock's contours less the part's,
//     from one scan over the stock and one over the part; with a
//     containment, TahScanRoughLevelsContained.
//
// Levels are rings of TahLevel_t, highest first, borrowed: a level's traces
// receive its regions (appended), its auxTraces hold the stock contours
// between the two passes of the patterned builders and are empty again
// afterwards. A level whose processing fails keeps no half-cleaned traces:
// its list holds its finished regions or nothing; levels done before keep
// theirs. Vertices copied from a containment carry flag 8.
//
// Every buffer, probe level, work array, projection context, temporary nest
// and the box mesh added to a set-up's part live for one call: the part
// holds the same meshes after any call as before it. The scan-line buffers,
// set-ups, containment and levels are the caller's. All answer
// ERR_CANCELLED when the monitor reports cancel.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/progressMonitor.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "trace/tracenest.h"

// The containment lies too far from the stock for the tool to cut anything.
enum : ErrorKind { ERR_REGION_MISSED = -34 };

// The scan box's margin in tool radii beyond twice the maximum spacing.
constexpr double kTahRegionScanRadii = 1.123456789;
// Probe levels lie this far above and below each level, at most this share
// of the mean tolerance.
constexpr double kTahRegionProbeOffset = 0.0005;
constexpr double kTahRegionProbeShare = 0.25;
// An outer boundary with holes is drawn in by this many mean tolerances.
constexpr double kTahRegionInsetTols = 2.5;
// The wall marks probe this many mean tolerances to each side: a tolerance
// past an outer drawn in from its wall.
constexpr double kTahRegionWallReachTols = kTahRegionInsetTols + 1.0;
// A ring (an outer with one hole) whose two areas differ by at most this
// many mean tolerances lies along a wall and is dropped.
constexpr double kTahRegionThinRingTols = 5.0;
// Closed traces of area at most this many squared mean tolerances are
// dropped after a containment clip.
constexpr double kTahRegionClipMinAreaTols = 10.0;
// Gaps of up to this many tolerances (and gap lengths) are closed.
constexpr double kTahRegionGapFactor = 1.5;

// Regions of the flat areas at each level. cellSize is the requested grid
// cell (positive and finite); the three `unused` arguments are not read.
// With patches 0 the patches of centres between the grid's nodes are not
// searched: levels under regular levels already roughed, which may lack
// such a patch, would take its whole column in one feed.
// ERR_EMPTY for null levels, a null set-up or one without tool or part,
// ERR_BAD_ARG for a bad cell size, ERR_TOL_TOO_SMALL for a mean tolerance
// below 1e-6.
ErrorKind TahScanRegionsFromHeightBuffer(CProgressMonitor* progress, TraceNestNode_t* containment, double cellSize,
                                         const void* unused1, const void* unused2, ProjSetup_t* setup,
                                         const void* unused3, TahLevel_t* levels, int32_t patches = 1);
// Regions at each level from scan-line contours. maxSpacing positive and
// finite, spacingFactor finite and not negative (0 means 1). ERR_EMPTY
// without levels, set-up, tool, part or buffer; ERR_BAD_ARG for a bad
// spacing or factor.
ErrorKind TahScanRegionsFromScanBuffer(CProgressMonitor* progress, const void* unused, double maxSpacing,
                                       double spacingFactor, ProjSetup_t* setup, Sbuff_t* sbuff,
                                       TraceNestNode_t* containment, TahLevel_t* levels);
// Stock less part at each level: of the stock record only its box is read.
// ERR_EMPTY without levels or stock, when removeVertices is set without a
// stock set-up with a tool, and unless the part set-up (tool, part,
// partSbuff) or the stock set-up (tool, stockSbuff) is complete; the
// arguments as TahScanRegionsFromScanBuffer. passThrough is not read.
ErrorKind TahScanRoughLevelsPatterned(CProgressMonitor* progress, int32_t removeVertices, const Stock_t* stock,
                                      int32_t passThrough, double maxSpacing, double spacingFactor,
                                      ProjSetup_t* partSetup, Sbuff_t* partSbuff, ProjSetup_t* stockSetup,
                                      Sbuff_t* stockSbuff, TraceNestNode_t* containment, TahLevel_t* levels);
// The same clipped to the containment (oriented in place). ERR_EMPTY when
// the containment, the part set-up (tool and part), partSbuff or stockSbuff
// is missing, for a stock set-up without tool or part, or removeVertices
// without a stock tool; ERR_REGION_MISSED when the containment's box does
// not meet the stock's (both grown by the scan margin). `unused` is not read.
ErrorKind TahScanRoughLevelsContained(CProgressMonitor* progress, TraceNestNode_t* containment,
                                      int32_t removeVertices, const Stock_t* stock, int32_t unused,
                                      double maxSpacing, double spacingFactor, ProjSetup_t* partSetup,
                                      Sbuff_t* partSbuff, ProjSetup_t* stockSetup, Sbuff_t* stockSbuff,
                                      TahLevel_t* levels);
