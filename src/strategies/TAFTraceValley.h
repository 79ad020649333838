// Cross passes over valleys: at steps along a valley's contact chain the
// tool positions touching each flank (the tips of contacts A and B) are
// joined by a short segment, projected onto the part, and the stretch of the
// projected row between the two tips becomes a pass. One way steps evenly
// and may link its passes in zig-zag with links refined against the part;
// the other steps by slope and inserts middle passes wherever neighbouring
// passes differ too much in spacing, height or length.
//
// Chains are contact chains (strategies/TAFTrace.h, records of
// strategies/TAFScan.h). A pass is a trace of whole vertices with flags 0 and
// only x, y, z set (the valley passes also carry the chain vertex's normal A
// in the auxDir0 words of their first vertex and its normal B in the auxDir1
// words of their last). A pass group is a TraceListListNode_t holding the
// passes of one chain in order along it; the group list holds one group per
// chain that produced a pass, in chain order, and is the caller's
// (TraceListListFree). On a failure or a cancel nothing is handed out.
//
// The set-up's mean tolerance t = (inside + outside) / 2 is the working
// tolerance; tips are the set-up tool's (TposContTipFromContact), stepping
// and normals use the tool argument. Failures are traced once with the
// module name "TAFTraceValley".
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "position/Proj.h"
#include "strategies/TAFScan.h"
#include "tools/mtool.h"
#include "trace/trace.h"

// Steps, widths, spacings and tolerances not above this (or not finite) are
// refused: a walk with no step never ends.
constexpr double kTafValleyMinLength = 1e-9;
// A pass point, a tip and a row record coincide within this.
constexpr double kTafValleySame = 1e-14;
// Pass points closer than this (3D) to the one before are not appended.
constexpr double kTafValleyPointGap = 1e-6;
// The projected segment reaches this share of the cut width beyond each tip.
constexpr double kTafValleyOverreach = 0.1;
// Middle passes: at most this many since the last accepted pass, and this
// many in a row towards the same far pass.
constexpr int32_t kTafValleyMaxMiddles = 20;
// Densifying a segment adds at most this many points; a finer spacing is refused.
constexpr int64_t kTafValleyMaxAdded = 10000;
// Link vertices carry these flags.
constexpr int32_t kTafValleyLinkFlags = 8;

// ---- Cutting a pass from a projected row ------------------------------------------

// The pass from tip A to tip B (x, y, z each) cut from the row (Array_t of
// TposResult_t in the order of the projected segment). Records without a
// contact are first filled in place: each gap takes the height of the valid
// record before it, or of the first lower valid record after it. The tips
// are then found on the row (a record on the tip, else the pair bracketing
// it in XY whose interpolated height lies nearest the tip's) and snapped:
// a point within 0.1 t of the tip's height takes it; one within 2 t gets the
// tip as an extra point; farther, the row point at the tip's height nearest
// the tip is taken when it lies within 5 t (or the found point lies above
// the tip), else the tip becomes an extra point. A tip the row never
// brackets starts (ends) the pass at the row's first (last) record, with the
// tip before (after) it when their heights are within 2 t. The pass loses a
// second (or next-to-last) point lying behind the first (last). *pass is
// null for a null row and for a row with no record holding a finite height
// (result 0); -2 for an empty row, a single record without contact, a tip
// or tolerance that is not finite. The row is changed by the filling even
// when the cut fails.
ErrorKind TafTraceCutRow(double tolerance, const double* tipA, const double* tipB, Array_t* row, Trace_t** pass);
// The same with the near snap at t (0.5 t taking the height), the far search
// taken only within 5 t, and the end point the first pair from the row's end
// that brackets tip B, used as found (tip B is added only where the row
// never brackets it).
ErrorKind TafTraceCutRowAlt(double tolerance, const double* tipA, const double* tipB, Array_t* row, Trace_t** pass);

// ---- Cross passes with refined links ----------------------------------------------

// Every chain walked at the step (TafTraceStepAlong, flat and steep step
// alike); each vertex whose contacts lie at least 2 t apart in XY gives the
// pass cut from the segment between its tips, reaching a tenth of the width
// beyond each but no farther than the part's box reaches (its XY diagonal
// and the tool's width), between its contacts when the tips coincide in XY. mode 1
// reverses every pass; mode 2 reverses every second one and links each pass
// to the next: a link from the end of one to the start of the next, refined
// with GbuffTraceRefine (cell size t, probe width 2 x width, held to the
// part's reach as well) where the part
// stands above it, its heights ramped from end to start, flags
// kTafValleyLinkFlags, appended to the earlier pass. -2 for a missing
// set-up (or part), tool or row, and for a width, step or tolerance not above
// kTafValleyMinLength; -20 when the monitor cancels (asked once per chain).
// The second double is not read.
ErrorKind TafTraceValleyCrossPasses(CProgressMonitor* monitor, const MTool_t* tool, int32_t mode, double width,
                                    double unused, TraceListNode_t* chains, ProjSetup_t* setup, Array_t* positions,
                                    double step, TraceListListNode_t** groups);
// The refinement's pair test (context: the TafScanContext_t): the segment
// between the two link vertices projected; *blocked 1 when, on a link longer
// than t in XY, a projected tool height stands more than 2 t above the
// straight link. The segment is remembered as the last tested.
ErrorKind TafTraceLinkBlocked(void* context, const void* first, const void* second, int32_t* blocked);
// The refinement's probe: the level crossing on the cross segment first -
// second, or its midpoint. Always 1.
int32_t TafTraceLinkMidpoint(void* context, const Vec3_t* chordStart, const Vec3_t* chordEnd, const Vec3_t* first,
                             const Vec3_t* second, void* point);
// The refinement's insert: a copy of the vertex after the node.
ErrorKind TafTraceLinkInsert(void* unused, Ring_t** link, const void* vertex, RingNode_t* node);
// Projects first - second and finds where the projected heights meet the
// level of the last tested link (the mean height of its ends): 1 with
// point's x, y and z (the level) set; 0 when they never do or the
// projection fails.
int32_t TafTraceLevelCrossing(TafScanContext_t* context, const Vec3_t* first, const Vec3_t* second,
                              TraceVertex_t* point);

// ---- Valley passes with middle passes --------------------------------------------

// Every chain of more than two vertices walked by slope (flat step g =
// max(r / 2, width), steep step g / 2, keeping the chain's vertices; r the
// set-up tool's cutting radius), its vertices with contacts at least 2 t
// apart densified to the spacing (width, or maxStep when that is smaller
// and above 0), and a pass cut across the valley at each. Between
// neighbouring passes that TafTraceNeedMiddlePass finds too different a
// middle pass is inserted (from the middle chain vertex and the midpoints of
// their ends), recursively, at most kTafValleyMaxMiddles since the last
// accepted pass and in a row towards one far pass. Accepted passes get
// points every maxStep (more where they climb; none with maxStep 0); a
// closed valley's last pass, ending within 4 t of the first, becomes a copy
// of it. thin non-zero thins each group (TafTraceThinPasses). -2 as for the
// cross passes, and for a maxStep that is negative or not finite or asks
// for more than kTafValleyMaxAdded points on one segment; -20 when
// cancelled. The fourth argument is not read.
ErrorKind TafTraceValleyPasses(CProgressMonitor* monitor, const MTool_t* tool, double width, double unused,
                               TraceListNode_t* chains, ProjSetup_t* setup, Array_t* positions, double maxStep,
                               int32_t thin, TraceListListNode_t** groups);
// *need 1 when the passes' start and end gaps differ by 8 t or more in XY
// and their 3D start and end gaps differ by more than radius / 4, their
// highest points by more than 4 maxStep / 2.25, their lowest by more than
// maxStep / 2.25, or their lengths by more than 8 t and radius / 10. The
// measures (length, lowest and highest z) are read from the caches when not
// negative and written back when computed. Always 0.
ErrorKind TafTraceNeedMiddlePass(double tol, double maxStep, double radius, const Trace_t* first, double* firstLength,
                                 double* firstLow, double* firstHigh, const Trace_t* second, double* secondLength,
                                 double* secondLow, double* secondHigh, int32_t* need);
// The chain replaced by one whose contacts A and B each move at most the
// spacing in XY between neighbours: vertices interpolated (tool point and
// contacts; flags, grid words and normals zero) where they move farther. A
// null chain gives 0; -2 for a spacing not above kTafValleyMinLength or a
// segment needing more than kTafValleyMaxAdded points (the chain unchanged).
// The first argument is not read.
ErrorKind TafTraceDensifyChain(const MTool_t* unused, double spacing, Trace_t** chain);
// Drops, from a group of five passes or more, the passes from the third to
// the (n - 2)-th that lie regularly between the kept pass before and the pass
// after them: lengths within 2 t of both, start and end gaps within 2 t of
// each other and not longer than the pass. The kept passes keep their order.
ErrorKind TafTraceThinPasses(double tol, TraceListListNode_t* group);
