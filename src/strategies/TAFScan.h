// Double contacts: the places where a tool dropped across the part touches
// two surfaces at once (the bottom of a valley, an inner corner, a fillet
// smaller than the tool), their records, the detectors that find them in a
// row of projected tool positions, and the small callbacks through which the
// chain operations reach the part.
//
// A contact point (ContactPoint_t) is a trace vertex read in its own layout:
// the vertex flags are its state, x, y, z its tool point, the two grid
// indices its column and row, the two points its contacts A and B and the
// two directions their normals. Chains are traces (Ring_t) of such vertices;
// the scan points of a scan-line buffer (SbuffPoint_t) begin with the same
// record, so a scan point moves into a chain unchanged. Records of any of
// these rings are read and written through TafScanPointRead and
// TafScanPointWrite (the leading sizeof(ContactPoint_t) bytes of a payload).
//
// Within a chain contacts A and B of consecutive vertices lie on the same
// sides of the valley: every operation here that adds a point to a chain
// first swaps the point's sides when its contact direction (B - A) has a
// negative dot product with that of its neighbour (exactly 0 leaves it).
//
// The probe context (TafScanContext_t) borrows its arrays and projection
// context; the operation that made them frees them. A probe clears the
// position array before projecting and the contact array before detecting,
// and keeps no pointer into either across a projection (both may grow).
//
// Detectors read only usable positions: valid (TPOS_F_VALID) with a finite
// tool point, contact and normal; positions carrying TPOS_F_SHANK are never
// taken as the pair itself. Failures are traced with the module name "TAFScan".
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "tools/mtool.h"
#include "trace/trace.h"

struct Gbuff_t;
struct ProjSetup_t;

struct ContactPoint_t {
  int32_t state;  // contact array: position index, -1 dropped, 0 after detection; valley chains: the vertex mark
  double x, y, z;  // tool tip
  int32_t column, row;  // scan-grid indices of the point
  Vec3_t contactA, contactB;  // the two points touched
  Vec3_t normalA, normalB;    // unit surface normals there (z >= 0)
};

static_assert(offsetof(ContactPoint_t, state) == offsetof(TraceVertex_t, flags));
static_assert(offsetof(ContactPoint_t, x) == offsetof(TraceVertex_t, x));
static_assert(offsetof(ContactPoint_t, y) == offsetof(TraceVertex_t, y));
static_assert(offsetof(ContactPoint_t, z) == offsetof(TraceVertex_t, z));
static_assert(offsetof(ContactPoint_t, column) == offsetof(TraceVertex_t, auxIndex0));
static_assert(offsetof(ContactPoint_t, row) == offsetof(TraceVertex_t, auxIndex1));
static_assert(offsetof(ContactPoint_t, contactA) == offsetof(TraceVertex_t, auxPoint0));
static_assert(offsetof(ContactPoint_t, contactB) == offsetof(TraceVertex_t, auxPoint1));
static_assert(offsetof(ContactPoint_t, normalA) == offsetof(TraceVertex_t, auxDir0));
static_assert(offsetof(ContactPoint_t, normalB) == offsetof(TraceVertex_t, auxDir1));
static_assert(sizeof(ContactPoint_t) == sizeof(TraceVertex_t));
static_assert(sizeof(ContactPoint_t) == 136);

struct TafScanContext_t {
  double tolerance;   // mean tolerance J: (inside + outside) / 2 of the set-up
  double spacing;     // scan spacing (or the cut width of the trace callbacks)
  double angleLimit;  // degrees; 180 where an operation does not set it
  Vec3_t linkStart, linkEnd;  // the segment last tried by the trace link test
  Array_t* positions;         // TposResult_t; borrowed, filled by the projection's sink
  ProjContext_t* projection;  // borrowed
  Array_t* contacts;          // ContactPoint_t (or a longer record that begins with one); borrowed
  Gbuff_t* heights;           // borrowed; only the re-projection through a height buffer
};

// Shorter vectors have no direction (points closer than kTolZero are one).
constexpr double kTafScanMinLength = 1e-6;
// Ball tools: a pair bracketing a contact jump counts when its sample points
// are this many mean tolerances apart in XY, at most.
constexpr double kTafScanBallPairShare = 0.75;
// Corner-radius and flat tools: the pair is looked for within this many mean
// tolerances, and the bend of the tool path must exceed this (a smaller bend
// keeps the contact only across a vertical step higher than the level step).
constexpr double kTafScanCornerPairShare = 3.0;
constexpr double kTafScanBendTol = 1e-6;
constexpr double kTafScanLevelStep = 0.001;
// Filter: the arm along the tool path on each side of a contact, in mean
// tolerances; a contact closer than the straight-line share to the line of
// the arms' ends, with normals whose dot product exceeds the same-surface
// value, lies on one surface.
constexpr double kTafScanArmShare = 2.0;
constexpr double kTafScanStraightShare = 0.1;
constexpr double kTafScanSameSurfaceDot = 0.8;
// Turn tests, degrees.
constexpr double kTafScanContactTurnDeg = 9.5;
constexpr double kTafScanTurnSharpDeg = 170.0;
constexpr double kTafScanTurnSlightDeg = 2.0;

// ---- Records ------------------------------------------------------------------

// The leading record of a payload of a ring whose payload size is at least
// sizeof(ContactPoint_t); a longer payload keeps its tail on write.
void TafScanPointRead(const void* payload, ContactPoint_t* out);
void TafScanPointWrite(const ContactPoint_t* point, void* payload);
// Exchanges contact A with B and normal A with B.
void TafScanSwapSides(ContactPoint_t* point);
// Contact direction B - A.
Vec3_t TafScanContactDirection(const ContactPoint_t* point);
// Swaps the point's sides when it faces the other way than the reference
// (negative dot product of the contact directions); 1 when it swapped.
int32_t TafScanAlignSides(const ContactPoint_t* reference, ContactPoint_t* point);
// 1 when the position is valid and its tool point, contact and normal are finite.
int32_t TafScanPositionUsable(const TposResult_t* position);

// ---- Detection along a probe segment ----------------------------------------------
//
// Each detector reads the context's position array (one row in segment
// order) and appends the double contacts it finds to contacts (an Array_t
// whose element is ContactPoint_t or a longer record beginning with one;
// the tail is zeroed). Records already in the array are kept as they are.
// While a detector runs the state of a new record is the index of its
// position; every kept record leaves with state 0. -2 (untraced) when the
// context has no projection context or that has no set-up, and for a null
// or too short contact array; -7 when the array cannot grow.

ErrorKind TafScanFindContacts(TafScanContext_t* context, Array_t* contacts);
ErrorKind TafScanFindContactsBall(TafScanContext_t* context, Array_t* contacts);
ErrorKind TafScanFindContactsCorner(TafScanContext_t* context, Array_t* contacts);
ErrorKind TafScanFindContactsCornerChecked(TafScanContext_t* context, Array_t* contacts);
ErrorKind TafScanFindContactsFlat(TafScanContext_t* context, Array_t* contacts);

// Drops (state -1) every record whose tool point lies on a straight run of
// the tool path with nearly equal normals, and every record whose arms
// enclose more than limit degrees. A record's state is the index of its
// position; records with a state outside the row are left alone.
void TafScanFilterContacts(double tolerance, double limit, const Array_t* positions, Array_t* contacts);
// Moves the records not dropped to the front in their order and cuts the
// array to them (cleared when none is left).
void TafScanCompactContacts(Array_t* contacts);
// The first usable tool point at least kTafScanMinLength from point, walking
// from index start down to 0 (Back) or up to the last index (Forward):
// direction (not normalised) and distance to it. When none is that far, the
// last direction and distance measured, or zero.
void TafScanBackDirection(const Array_t* positions, const Vec3_t* point, int32_t start, Vec3_t* direction,
                          double* distance);
void TafScanForwardDirection(const Array_t* positions, const Vec3_t* point, int32_t start, Vec3_t* direction,
                             double* distance);

// ---- Probe callbacks and chain-point operations --------------------------------------

// The cost of pairing p with q for the scan buffer's cell walker (data: the
// context): the least XY distance from the line p-q of a contact found on a
// probe across the pair's midpoint, reaching the scan spacing to each side;
// DBL_MAX when none is found, the pair coincides in XY or the projection
// fails. The failure of detection is returned.
ErrorKind TafScanPairCost(void* context, const Vec3_t* p, const Vec3_t* q, double* cost);
// Projects start-end, detects, and copies into out the contact whose tool
// point lies nearest in XY to the line a-b; 1 when any was found.
int32_t TafScanProbeBetween(TafScanContext_t* context, const Vec3_t* a, const Vec3_t* b, const Vec3_t* start,
                            const Vec3_t* end, ContactPoint_t* out);
// Moves the scan point of node out of its line into *chain (created with the
// line's payload size when null), its sides aligned with the chain's last
// vertex: a copy when the line lives in an arena (the node recycled), else
// the node itself.
ErrorKind TafScanChainAppendPoint(void* data, Ring_t* line, RingNode_t* node, Ring_t** chain);
// Aligns the record's sides (in place) with the vertex of node and inserts a
// copy after node.
ErrorKind TafScanChainInsertPoint(void* data, Ring_t* chain, ContactPoint_t* record, RingNode_t* node);
// Appends *first to the end of *second (first consumed, handle cleared),
// every vertex of *second swapped first when its last vertex faces the
// other way than the first vertex of *first. -2 when a chain is missing or empty.
ErrorKind TafScanChainJoin(Ring_t** first, Ring_t** second);
// out 1 when the point's tool point lies farther than distance from the 3D
// segment s-e.
ErrorKind TafScanPointOffSegment(double distance, const Vec3_t* s, const Vec3_t* e, const ContactPoint_t* point,
                                 int32_t* out);
// 1 when both positions are usable and the contact breaks between them.
int32_t TafScanPointsBreak(const TposResult_t* a, const TposResult_t* b);
// Edge handlers of the scan-line fill (the line's payload begins with a
// ContactPoint_t): a record for every neighbouring pair of usable positions
// bracketing a contact jump (statuses STEP_BEFORE and STEP_AFTER in either
// order), and (setup: the ProjSetup_t) for every concave turn of four usable
// positions deeper than the mean tolerance.
ErrorKind TafScanLineContactsByStatus(int32_t column, int32_t row, const Array_t* positions, void* data,
                                      Ring_t* line);
ErrorKind TafScanLineContactsByTurn(int32_t column, int32_t row, const Array_t* positions, void* setup,
                                    Ring_t* line);
// One chain for every run of usable positions (contact B and normal B
// zero), appended to *list.
ErrorKind TafScanRunsFromPositions(const Array_t* positions, TraceListNode_t** list);
// Projects the segment between the tool points of a and b and inserts its
// inner usable positions (tool point, contact A, normal A written into
// record, whose other fields stay) after *cursor in turn, the cursor
// following each insertion.
ErrorKind TafScanInsertProjected(TafScanContext_t* context, const ContactPoint_t* a, const ContactPoint_t* b,
                                 ContactPoint_t* record, RingNode_t** cursor, Ring_t* chain);
// out 1 when the arms from tool point to contact A (testA) or, without
// testA, to contact B (testB) of v and w turn by more than
// kTafScanContactTurnDeg about the up axis, short of a half turn.
void TafScanContactTurn(const ContactPoint_t* v, const ContactPoint_t* w, int32_t testA, int32_t testB,
                        int32_t* out);
// The XY angle at p between a and b: 2 above kTafScanTurnSharpDeg, 1 above
// kTafScanTurnSlightDeg, else 0 (and 0 when either arm is shorter than
// kTafScanMinLength).
void TafScanTurnClass(const Vec3_t* p, const Vec3_t* a, const Vec3_t* b, int32_t* out);

// ---- Whole chains ---------------------------------------------------------------
//
// Chains whose payloads are shorter than a ContactPoint_t are left alone;
// vertices whose tool point or contacts are not finite take no part in a
// measure. A chain is only ever reversed in place (RingReverse): its vertices
// keep their contacts, and the order of the list never changes.

// The steps of the chain on whose right (*right) and left (*left) the chosen
// contact (B with useB set, else A) lies, seen along the travel: for every
// vertex after the first, the travel from the previous tool point and the arm
// from the previous tool point to its contact, both unit in 3D, vote by the
// sign of their XY cross product; a step shorter than kTafScanMinLength
// (squared) or a cross product within kTafScanMinLength votes nowhere.
ErrorKind TafScanChainSide(const Trace_t* chain, int32_t useB, int32_t* right, int32_t* left);
// Turns every chain of the list so that its higher contact (B when the sum of
// B's heights is at least A's) lies to the right of the travel for most of its
// steps; a tie leaves the chain as it is. An empty list gives 0, a null
// address -2.
ErrorKind TafScanOrientChains(TraceListNode_t** chains);
// Greedy reordering: each chain is followed by the remaining chain whose
// start lies nearest in XY to its end (the first of equals, counting on from
// the chain after it in the list's cyclic order). Chains without vertices
// are never chosen by distance. A null address gives -2.
ErrorKind TafScanOrderChains(TraceListNode_t** chains);
// The vertex-removal test of TraceRemoveVertices and TraceListRemoveVertices
// over chains (context: a double, the distance): 1 exactly when the tool
// points, the A contacts and the B contacts of the vertex each lie within the
// distance (3D) of those of both neighbours; 0 when an argument is missing.
int TafScanVertexRemovable(void* distance, const TraceVertex_t* vertex, const TraceVertex_t* previous,
                           const TraceVertex_t* next);

// ---- Densifying and refining chains by probing ------------------------------------
//
// Both operations probe the part through a context of their own over the
// set-up (projection subdividing at a tenth of the mean tolerance J), with
// the probe radius W: the tool's radius, or a tapered tool's top radius.
// Normals of two points agree when A matches A and B matches B, or A
// matches B crosswise both ways, with dot products of at least
// kTafScanProbeNormalDot. Failures of the arrays, the projection context,
// an insertion or a contact recomputed from the tool point are returned at
// once; the changes made to earlier vertices stay.

constexpr double kTafScanProbeNormalDot = 0.985;
// Densifying: a pair whose contact distances differ by more than the limit
// needs a point only when the shorter is less than this share of the longer;
// a probed point is taken only within this many pair lengths of both ends;
// a made point is corrected up to this many times, by J / 20 each; between
// two neighbours of the chain as it came at most this many points are
// inserted (a pair whose contacts keep jumping would never be done).
constexpr double kTafScanDensifyRatio = 0.8;
constexpr double kTafScanDensifyReach = 3.0;
constexpr int32_t kTafScanDensifyCorrections = 20;
constexpr int32_t kTafScanDensifyMaxPoints = 64;
// Refining: the chain turns back where its unit steps meet below this dot
// product; a tangent steeper than this is vertical; contacts jump when they
// move more than these multiples of the tool point's move.
constexpr double kTafScanTurnBackDot = -0.9;
constexpr double kTafScanVerticalTangent = 0.9999;
constexpr double kTafScanJumpSum = 5.0;
constexpr double kTafScanJumpEach = 3.0;

// 1 when the normals of the two points agree (kTafScanProbeNormalDot).
int32_t TafScanProbeNormalsMatch(const ContactPoint_t* p, const ContactPoint_t* q);
// The probe radius W of the tool (0 for a null tool).
double TafScanProbeRadius(const MTool_t* tool);
// Inserts points into every chain of the list (TafScanDensifyChain with the
// ball cut width at depth J); the first failure stops. 0 for an empty list,
// -2 for a null set-up, tool or part.
ErrorKind TafScanDensifyChains(ProjSetup_t* setup, double limit, TraceListNode_t** chains);
// Walks the neighbouring vertices p, q of the chain: a pair whose contact A
// or B moves more than width needs a point when the two moves differ by
// more than limit and their ratio is below kTafScanDensifyRatio, or, when
// they differ less, when the arms turn (TafScanContactTurn). The point is
// the probed contact across the pair's middle, or one made between p and q
// and moved along the probe until its contacts sit between theirs; it is
// inserted after p and the pair (p, point) tested again.
ErrorKind TafScanDensifyChain(double width, TafScanContext_t* context, double limit, Trace_t* chain);
// Re-probes every vertex of every chain across its tangent (2 J each side)
// and takes the probed contacts where the normals agree; removes vertices
// where the chain turns back on itself, where the probe finds nothing and
// where the contacts jump. 0 for an empty list, -2 for a null set-up, tool
// or part. Chains may be left with fewer than two vertices.
ErrorKind TafScanRefineChains(ProjSetup_t* setup, TraceListNode_t** chains);
