// Finishing stacks: ordering, merging, step links, wall runs and ramps.
#include "strategies/TAHScanStacks.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "base/ring.h"
#include "base/vec.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "regions/RegionNodes.h"
#include "regions/TAH.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEPocketing.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphChain.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"

namespace {

const char kSrc[] = "src/TAHScanStacks";

// The node starts as a ring of one, so it can be appended to or merged with other rings at once.
// On null the boundary has not been taken over and stays with the caller.
TraceNestNode_t* NewNode(Trace_t* boundary) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (n == nullptr) return nullptr;
  bslist_links::LinkSelf(n);
  n->boundary = boundary;
  return n;
}

TraceListListNode_t* NewPassList() {
  auto* p = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  if (p != nullptr) bslist_links::LinkSelf(p);
  return p;
}

// Appends the trace (taken over, freed on failure) with the code.
ErrorKind AppendPass(Trace_t* trace, int32_t code, TraceListNode_t** list) {
  TraceListNode_t* ln = nullptr;
  const ErrorKind rc = TraceListNodeCreate(trace, &ln);
  if (rc != ERR_OK) {
    RingDestroy(&trace);
    return rc;
  }
  ln->segmentCode = code;
  BsListAppendTyped(ln, list);
  return ERR_OK;
}

// The first vertex stands for the height of the whole contour, so every comparison built on this
// treats contours as level. A trace without vertices answers 0.0, which looks like a real height;
// a caller that must tell the two apart tests for a first vertex beforehand.
double StartZ(const Trace_t* t) {
  const TraceVertex_t* v = TraceFirstVertex(t);
  return v == nullptr ? 0.0 : v->z;
}

TraceNestNode_t* FirstChild(const TraceNestNode_t* n) { return n == nullptr ? nullptr : n->children; }

int ChildCount(const TraceNestNode_t* n) {
  return n == nullptr || n->children == nullptr ? 0 : BsListCount(n->children);
}

// Every node of the ring and of the rings below, parents before children.
std::vector<TraceNestNode_t*> AllNodes(TraceNestNode_t* ring) {
  // An explicit stack filled in reverse gives ring order on popping. With roots A and B, where A
  // has children A1 and A2, the result is A, A1, A2, B. The result is a snapshot, so callers may
  // add pass lists to the nodes while they walk it.
  std::vector<TraceNestNode_t*> out;
  std::vector<TraceNestNode_t*> todo;
  std::vector<TraceNestNode_t*> roots = RegionRingNodes(ring);
  for (auto r = roots.rbegin(); r != roots.rend(); ++r) todo.push_back(*r);
  while (!todo.empty()) {
    TraceNestNode_t* n = todo.back();
    todo.pop_back();
    out.push_back(n);
    std::vector<TraceNestNode_t*> kids = RegionRingNodes(n->children);
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back(*k);
  }
  return out;
}

// The node and its descendants.
std::vector<TraceNestNode_t*> Subtree(const TraceNestNode_t* node) {
  // The vector is both the result and the queue: children are appended behind the node being
  // expanded, level by level. It is walked by index because push_back may move the storage and
  // would invalidate an iterator.
  std::vector<TraceNestNode_t*> out{const_cast<TraceNestNode_t*>(node)};
  for (size_t i = 0; i < out.size(); ++i)
    for (TraceNestNode_t* k : RegionRingNodes(out[i]->children)) out.push_back(k);
  return out;
}

// Follows first children only, so in a branching stack this is the end of the first branch and not
// necessarily the greatest depth. The node must not be null.
TraceNestNode_t* Deepest(TraceNestNode_t* n) {
  while (n->children != nullptr) n = n->children;
  return n;
}

// The box of the node's and its descendants' boundaries; false when none
// has one.
bool StackBox(const TraceNestNode_t* node, Box_t* box) {
  bool any = false;
  for (const TraceNestNode_t* n : Subtree(node)) {
    if (TraceFirstVertex(n->boundary) == nullptr) continue;
    Box_t b{};
    TraceBox(n->boundary, &b);
    if (!any) *box = b;
    // The first box is taken whole and this loop is skipped for it through the `any` condition;
    // only later boxes widen it. The caller's box therefore needs no starting value, and it is
    // left untouched when the answer is false.
    for (int k = 0; k < 3 && any; ++k) {
      box->min[k] = std::fmin(box->min[k], b.min[k]);
      box->max[k] = std::fmax(box->max[k], b.max[k]);
    }
    any = true;
  }
  return any;
}

// Counts the node itself and its first children downwards. Siblings are not counted, so a node
// with three children that have none of their own has length 2.
int ChainLength(const TraceNestNode_t* n) {
  int count = 0;
  for (; n != nullptr; n = n->children) ++count;
  return count;
}

// A null trace, one open in XY and one whose area cannot be measured all count as area 0, so
// comparisons by area need no error path.
double AreaOf(const Trace_t* t) {
  double area = 0.0;
  if (t == nullptr || TraceIsClosedXY(t) == 0 || TraceArea(t, &area) != ERR_OK) return 0.0;
  return area;
}

// A null trace or a failed measurement answers 0, the same as a trace that is not clockwise.
int IsClockwise(const Trace_t* t) {
  int32_t o = 0;
  if (t == nullptr || TraceOrientation(t, &o) != ERR_OK) return 0;
  return o < 0 ? 1 : 0;
}

// 1 when a lies inside b; a failing test answers 0 through *rc.
int Inside(const Trace_t* a, const Trace_t* b, ErrorKind* rc) {
  // *rc is written on failure only and never reset to ERR_OK. A caller can thus run several tests
  // with the same rc and check it once afterwards without a later success hiding an earlier
  // failure.
  if (a == nullptr || b == nullptr) return 0;
  int32_t state = 0;
  const ErrorKind r = TraceNestTraceInTrace(a, b, &state);
  if (r != ERR_OK) {
    if (rc != nullptr) *rc = r;
    return 0;
  }
  return state == TRACE_NEST_INSIDE ? 1 : 0;
}

// The radius a step may reach across: the tool's, or for a tapered tool the
// radius where its flank begins.
double StepReachRadius(const ProjContext_t* context) {
  // Without a context, setup or tool the radius is 0, and then a step of any XY length above zero
  // is out of reach in StepLinkWith.
  if (context == nullptr || context->setup == nullptr || context->setup->tool == nullptr) return 0.0;
  const MTool_t* tool = context->setup->tool;
  const bool tapered = tool->kind == TOOL_TAPER_FLAT || tool->kind == TOOL_TAPER_BALL || tool->kind == TOOL_TAPER_CRAD;
  if (tapered && tool->taperStartRadius > tool->radius) return tool->taperStartRadius;
  return tool->radius;
}

ErrorKind AddPoint(Trace_t* t, const Vec3_t& p) {
  // The vertex starts zeroed, so link points carry no vertex flags and do not count as wall or
  // free-edge points in the flag tests on traces.
  TraceVertex_t v{};
  TraceVertexSetPos(&v, p);
  return TraceAddVertex(t, &v);
}

ErrorKind StraightLink(const Vec3_t& a, const Vec3_t& b, Trace_t** out) {
  Trace_t* t = nullptr;
  ErrorKind rc = TraceCreate(&t);
  if (rc == ERR_OK) rc = AddPoint(t, a);
  if (rc == ERR_OK) rc = AddPoint(t, b);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return rc;
  }
  *out = t;
  return ERR_OK;
}

// The ends of a step link are contour points, placed within the tolerance
// of the wall and so perhaps that much inside it, and the tool dropped over
// an end may stand far above it (on a wall's top edge, beside a convex
// corner). A straight line from the neighbouring position on the wall down
// to such an end passes under that drop, where the tool reaches farther
// than at the end: into the corner by the end's own depth and as much
// again. So the link comes over the end first and goes straight down to
// it: at every height above the end the tool stands no deeper than at the
// end. *over is that point, the drop of the position `index` at the end's
// XY (raised to floorZ), no higher than the neighbouring point of the link
// (the link only ever stands higher than the straight line would); false
// where it would not stand above the end.
bool OverEnd(const Array_t* positions, int index, const Vec3_t& end, const Vec3_t& neighbour, double floorZ,
             Vec3_t* over) {
  const auto* p = static_cast<const TposResult_t*>(ArrayAt(positions, index));
  if (p == nullptr || TposIsValid(p) == 0) return false;
  // Position `index` is used only if it really lies over the end in XY. The negated comparison
  // also turns away a distance that is not a number.
  if (!(std::hypot(p->toolPosition.x - end.x, p->toolPosition.y - end.y) <= kTahScanLinkEndMatch)) return false;
  // The drop is first raised to floorZ and then cut to the neighbour's height. With floorZ 0, a
  // drop of 5 and a neighbour at 3 the point stands at 3; a drop of -1 would give 0.
  const double z = std::fmin(std::fmax(p->toolPosition.z, floorZ), neighbour.z);
  // A point at practically the end's own height would only double the end, so it is reported as
  // not needed.
  if (!(z > end.z + kTahScanStackSameHeight)) return false;
  *over = Vec3_t{end.x, end.y, z};
  return true;
}

// wallOnly: the wall-stack rule, a straight line whenever the ends are
// closer than tol in XY.
ErrorKind StepLinkWith(bool wallOnly, double tol, Array_t* positions, ProjContext_t* context, Trace_t* upper,
                       const Trace_t* lower, Trace_t** out) {
  *out = nullptr;
  // Success with *out still null is a normal result: a trace has no vertices, the ends already
  // meet, the step is too wide, or there is nothing to project with. Callers must test the link as
  // well as the return code.
  const TraceVertex_t* ue = TraceLastVertex(upper);
  const TraceVertex_t* ls = TraceFirstVertex(lower);
  if (ue == nullptr || ls == nullptr) return ERR_OK;
  const Vec3_t a = TraceVertexPos(ue), b = TraceVertexPos(ls);
  const double d = std::hypot(b.x - a.x, b.y - a.y);
  ErrorKind rc = ERR_OK;
  // Ends this close in XY need no projection. Because the comparison is strict, a tol of 0 never
  // takes this branch, even for ends exactly above each other.
  if (d < tol) {
    if (wallOnly) {
      // A wall link is stored from its higher end to its lower one whichever contour comes first:
      // with a at height 2 and b at height 5 it runs from 5 to 2.
      rc = b.z > a.z ? StraightLink(b, a, out) : StraightLink(a, b, out);
    } else if (std::fabs(b.z - a.z) <= tol) {
      // The ends meet in height too, so no link is made. Instead the upper contour gets its last
      // vertex a second time, which is why `upper` is not const and may change although *out stays
      // null.
      TraceVertex_t copy = *ue;
      rc = TraceAddVertex(upper, &copy);
    } else {
      rc = StraightLink(a, b, out);
    }
    return rc;
  }
  if (context == nullptr || positions == nullptr) return ERR_OK;
  // The reach grows with the tool: with a radius of 3, a step is linked up to 3 times
  // kTahScanStepReachRadii in XY, and anything longer is left without a link.
  if (d > kTahScanStepReachRadii * StepReachRadius(context)) return ERR_OK;
  Vec3_t s{a.x, a.y, 0.0}, e{b.x, b.y, 0.0};
  rc = ProjContextSetSegment(&s, &e, context);
  if (rc == ERR_OK) rc = ProjContextProject(context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // No inner position may fall below the lower of the two ends. Where the tool would drop deeper
  // between them, as into a gap, the link stays at this height.
  const double floorZ = std::fmin(a.z, b.z);
  const int count = ArrayCount(positions);
  // An invalid position leaves *p as it was. The search for the first neighbour depends on this,
  // since `next` must keep its starting value b when no inner position is valid.
  auto inner = [&](int i, Vec3_t* p) {
    const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, i));
    if (TposIsValid(r) == 0) return false;
    *p = Vec3_t{r->toolPosition.x, r->toolPosition.y, std::fmax(r->toolPosition.z, floorZ)};
    return true;
  };
  Trace_t* link = nullptr;
  rc = TraceCreate(&link);
  if (rc == ERR_OK) rc = AddPoint(link, a);
  // The first inner position (or the other end) neighbours the upper end.
  Vec3_t next = b, over{};
  // The first and last positions belong to the ends and are excluded here; they are looked at only
  // through OverEnd. The loop stops at the first valid one and leaves it in `next`.
  for (int i = 1; i + 1 < count; ++i)
    if (inner(i, &next)) break;
  if (rc == ERR_OK && OverEnd(positions, 0, a, next, floorZ, &over)) rc = AddPoint(link, over);
  for (int i = 1; rc == ERR_OK && i + 1 < count; ++i) {
    Vec3_t p{};
    if (inner(i, &p)) rc = AddPoint(link, p);
  }
  // With a single position, index 0 and index count - 1 are the same, and it has already been
  // tried for the upper end.
  if (rc == ERR_OK && count > 1) {
    // Read from the link as built so far, so the neighbour of the lower end is whatever point was
    // really added last, which may be the one over the upper end or that end itself.
    const Vec3_t previous = TraceVertexPos(TraceLastVertex(link));
    if (OverEnd(positions, count - 1, b, previous, floorZ, &over)) rc = AddPoint(link, over);
  }
  // The link ends on the lower start itself: a last position within tol of
  // it moves there, so that the contour follows without a link of its own.
  if (rc == ERR_OK) {
    TraceVertex_t* last = TraceLastVertex(link);
    const Vec3_t p = TraceVertexPos(last);
    // The count keeps the upper end in place: when it is the only point so far it must not be
    // moved onto b. With tol 0.01, a last point 0.004 away from b is moved there, while one 0.02
    // away stays and b is added behind it.
    if (RingCount(link) > 1 && std::hypot(std::hypot(p.x - b.x, p.y - b.y), p.z - b.z) <= tol)
      TraceVertexSetPos(last, b);
    else
      rc = AddPoint(link, b);
  }
  if (rc == ERR_OK && b.z > a.z) RingReverse(link);
  // Simplifying waits until both ends are final. Its tolerance is a share of tol, so the thinning
  // scales with the accuracy asked for the link.
  if (rc == ERR_OK) rc = TraceRemoveVertices(kTahScanStepSimplifyShare * tol, nullptr, nullptr, link);
  if (rc != ERR_OK) {
    RingDestroy(&link);
    return rc;
  }
  *out = link;
  return ERR_OK;
}

// A new pass list holding the link, appended to the node's pass lists.
ErrorKind AddLinkPassList(Trace_t* link, TraceNestNode_t* node) {
  TraceListListNode_t* pl = NewPassList();
  if (pl == nullptr) {
    // The link is taken over by this function, so it is released on every failing path and the
    // caller must not touch it after the call.
    RingDestroy(&link);
    return ERR_NO_MEMORY;
  }
  const ErrorKind rc = AppendPass(link, PATH_SEG_TRANSITION, &pl->traces);
  // AppendPass has already freed the link here, so only the empty pass list is left to release.
  if (rc != ERR_OK) {
    free(pl);
    return rc;
  }
  BsListAppendTyped(pl, &node->traceLists);
  return ERR_OK;
}

ErrorKind LinkStacksWith(bool wallOnly, int32_t allContours, double tol, Array_t* positions, ProjContext_t* context,
                         TraceNestNode_t* nodes) {
  for (TraceNestNode_t* n : AllNodes(nodes)) {
    TraceNestNode_t* child = FirstChild(n);
    // Only a node with exactly one child is linked. Where a contour splits into several there is
    // no single next contour to step to, and a leaf has none at all.
    if (n->boundary == nullptr || ChildCount(n) != 1 || child->boundary == nullptr) continue;
    if (wallOnly) {
      // The wall rule looks at the child alone. The other rule tests both contours and passes over
      // the pair when either has a free edge, unless allContours asks for every pair.
      if (TahScanTraceAllWall(child->boundary) == 0) continue;
    } else if (allContours == 0 &&
               (TahScanTraceHasFreeEdge(n->boundary) != 0 || TahScanTraceHasFreeEdge(child->boundary) != 0)) {
      continue;
    }
    Trace_t* link = nullptr;
    ErrorKind rc = StepLinkWith(wallOnly, tol, positions, context, n->boundary, child->boundary, &link);
    // The link is stored with the contour the step leaves, in a pass list of its own, so the
    // node's existing pass lists are not changed.
    if (rc == ERR_OK && link != nullptr) rc = AddLinkPassList(link, n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}


// A trace list freed with its traces when it leaves scope.
struct OwnedList {
  // Copying is disabled because two owners would free the same list. To hand the list on, copy the
  // pointer and set `l` to null before the scope ends.
  TraceListNode_t* l = nullptr;
  OwnedList() = default;
  OwnedList(const OwnedList&) = delete;
  OwnedList& operator=(const OwnedList&) = delete;
  ~OwnedList() { TraceFreeList(&l); }
};

// The start tangent of the first and the end tangent of the last segment
// that has one (XY, unit); false when no segment has a direction.
bool EndTangents(const Trace_t* t, Vec3_t* startTangent, Vec3_t* endTangent) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  bool any = false;
  while (TraceNextSegment(t, &cursor, &seg) != 0) {
    Vec3_t n0{}, n1{}, t0{}, t1{};
    TraceSegmentTangents(&seg, &n0, &n1, &t0, &t1);
    // A segment without XY direction, such as a vertical one, is skipped, so a trace that starts
    // or ends with one takes its tangent from the nearest segment that has a direction.
    if (t0.x == 0.0 && t0.y == 0.0) continue;
    if (!any) *startTangent = t0;
    *endTangent = t1;
    any = true;
  }
  return any;
}

// A copy of the open trace with one vertex `length` before its start and one
// after its end along the end tangents, those two flagged as extensions.
ErrorKind ExtendedCopy(double length, const Trace_t* t, Trace_t** out) {
  // The trace must have at least one vertex. Vertices are only ever appended, hence the order:
  // extension, original points, extension. A line from (0,0) to (10,0) with length 3 becomes
  // (-3,0), (0,0), (10,0), (13,0). Without any direction the result is a plain copy.
  Vec3_t t0{}, t1{};
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCreateLike(t, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const bool extend = EndTangents(t, &t0, &t1);
  TraceVertex_t v{};
  if (extend) {
    TraceVertexLoad(t, t->nodes, &v);
    const Vec3_t p = TraceVertexPos(&v);
    // The flags are replaced and not added to. The new vertex would otherwise inherit the marks of
    // the end it was loaded from and could pass for a contour point.
    v.flags = kTahScanExtensionVertex;
    TraceVertexSetPos(&v, Vec3_t{p.x - length * t0.x, p.y - length * t0.y, p.z});
    rc = TraceAddVertex(copy, &v);
  }
  RingNode_t* n = t->nodes;
  do {
    if (rc != ERR_OK) break;
    TraceVertexLoad(t, n, &v);
    rc = TraceAddVertex(copy, &v);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  if (extend && rc == ERR_OK) {
    TraceVertexLoad(t, RingLastNode(t), &v);
    const Vec3_t p = TraceVertexPos(&v);
    v.flags = kTahScanExtensionVertex;
    TraceVertexSetPos(&v, Vec3_t{p.x + length * t1.x, p.y + length * t1.y, p.z});
    rc = TraceAddVertex(copy, &v);
  }
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return rc;
  }
  *out = copy;
  return ERR_OK;
}

bool EveryVertexHas(const Trace_t* t, int32_t flag) {
  RingNode_t* n = t->nodes;
  // An empty trace answers false, although it has no vertex that lacks the flag.
  if (n == nullptr) return false;
  do {
    if ((TraceNodeVertex(n)->flags & flag) == 0) return false;
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return true;
}

// Frees and unlinks the nodes of the list the test selects.
template <typename Test>
void DropTraces(TraceListNode_t** list, Test drop) {
  // The nodes are gathered before the first removal, so unlinking and freeing one does not disturb
  // the walk. The test may be handed a null trace and must cope with it.
  for (TraceListNode_t* n : RegionListNodes(*list)) {
    if (!drop(n->trace)) continue;
    BsListRemoveTyped(n, list);
    RingDestroy(&n->trace);
    free(n);
  }
}

double LengthOf(const Trace_t* t) {
  double length = 0.0;
  // A length that cannot be measured counts as 0. In CloseLevelAlongContainment such a piece is
  // therefore treated as too short wherever length decides.
  if (TraceLength(t, &length) != ERR_OK) return 0.0;
  return length;
}

// The closed regions the level's open contours make with the containment, in
// *out; the level is not changed.
ErrorKind CloseLevelAlongContainment(double gap, const TraceNestNode_t* containment, const TahLevel_t* level,
                                     TraceListNode_t** out) {
  // The steps depend on each other: copy and extend the open contours, cut them against the
  // outlines, drop the stubs, chain contour and outline pieces, then close small gaps. Everything
  // works on copies, and both lists free themselves on an early return.
  OwnedList open, bounds;
  for (TraceListNode_t* n : RegionListNodes(level->traces)) {
    const Trace_t* t = n->trace;
    if (t == nullptr || t->nodes == nullptr || TraceIsClosed(t) != 0) continue;
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(t, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Marked before extending, so that the extension vertices do not carry the contour mark.
    TraceSetVertexFlags(kTahScanCloseContourVertex, copy);
    Trace_t* extended = nullptr;
    // A contour may stop a little short of the outline and would then never cross it. With gap 2
    // each end grows by 3, so an end 1 short of the outline crosses it and leaves a stub of about
    // 2 beyond.
    rc = ExtendedCopy(1.5 * gap, copy, &extended);
    RingDestroy(&copy);
    if (rc == ERR_OK) rc = TraceListAppend(extended, &open.l);
    if (rc != ERR_OK) {
      RingDestroy(&extended);
      return rc;
    }
  }
  if (open.l == nullptr) return ERR_OK;
  // Only the containment's boundary and its direct children serve as outlines; rings nested deeper
  // are not used.
  std::vector<const Trace_t*> outlines{containment->boundary};
  for (TraceNestNode_t* k : RegionRingNodes(containment->children)) outlines.push_back(k->boundary);
  for (const Trace_t* b : outlines) {
    if (b == nullptr || b->nodes == nullptr) continue;
    // The pieces are chained with the contours: the containment's copies
    // take the contours' vertex records (the scan builder's are wider).
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopyLike(open.l->trace, b, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The outlines are brought to the level's height so that they meet the contours in the same
    // plane when they are cut and chained.
    TraceSetHeight(level->z, copy);
    TraceSetVertexFlags(kTahScanCloseContainmentVertex, copy);
    rc = TraceListAppend(copy, &bounds.l);
    if (rc != ERR_OK) {
      RingDestroy(&copy);
      return rc;
    }
  }
  if (bounds.l != nullptr) {
    // Cutting must come before the stubs are dropped: until then a stub is still part of its
    // contour and cannot be told apart by length.
    const ErrorKind rc = TraceListSplitByList(&open.l, &bounds.l);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The stubs beyond the containment that the extension made.
  DropTraces(&open.l, [gap](const Trace_t* t) {
    if (t == nullptr || t->nodes == nullptr) return true;
    // A piece must both end in an extension vertex and be short to go. With gap 2 the limit is 6,
    // twice the extension of 3. A longer piece that still has its extension never met the outline
    // there and is kept.
    const bool extensionEnd = ((TraceFirstVertex(t)->flags | TraceLastVertex(t)->flags) & kTahScanExtensionVertex) != 0;
    return extensionEnd && LengthOf(t) <= 3.0 * gap;
  });
  if (bounds.l != nullptr) BsListAppendListTyped(bounds.l, &open.l);
  // The nodes now belong to `open`. Leaving the pointer set would free them twice.
  bounds.l = nullptr;
  if (open.l == nullptr) return ERR_OK;
  ErrorKind rc = TraceGraphChain(1e-6, 1, &open.l);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A chain made of outline vertices alone is a stretch of the containment that no contour took
  // part in, so it is not a region of this level.
  DropTraces(&open.l, [](const Trace_t* t) {
    return t == nullptr || t->nodes == nullptr || EveryVertexHas(t, kTahScanCloseContainmentVertex);
  });
  TraceListCloseGaps(3.5 * gap, open.l);
  // What is still open after the gaps were closed bounds no region, and a closed loop shorter than
  // gap is too small to count.
  DropTraces(&open.l, [gap](const Trace_t* t) { return TraceIsClosed(t) == 0 || LengthOf(t) < gap; });
  *out = open.l;
  open.l = nullptr;
  return ERR_OK;
}

}  // namespace

// Empties the levels in order and moves their traces into sibling nodes appended to *out. Each
// trace's start is set near the trace before it, also across levels, so only the first keeps its
// own start. A null trace still gives a node, but without a boundary, and the next trace is
// aligned with the last real one.
ErrorKind TahScanLevelTracesToNodes(TahLevel_t* levels, TraceNestNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (levels == nullptr) return ERR_OK;
  const Trace_t* previous = nullptr;
  TahLevel_t* level = levels;
  do {
    while (level->traces != nullptr) {
      TraceListNode_t* ln = level->traces;
      if (ln->trace != nullptr && previous != nullptr) {
        const ErrorKind rc = TraceSetStartNearTrace(1, previous, ln->trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      TraceNestNode_t* node = NewNode(ln->trace);
      if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
      BsListPopFirstTyped(&level->traces, &ln);
      // The trace belongs to the new node now. Clearing the pointer first keeps TraceFreeList from
      // freeing it along with the list node.
      ln->trace = nullptr;
      TraceFreeList(&ln);
      if (node->boundary != nullptr) previous = node->boundary;
      BsListAppendTyped(node, out);
    }
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

// Widens the range passed in and does not reset it, so the caller must start it, for example with
// DBL_MAX and -DBL_MAX, or use it to gather several stacks. Contours without vertices do not
// count.
ErrorKind TahScanStackExtent(const TraceNestNode_t* node, double* minZ, double* maxZ) {
  if (node == nullptr || minZ == nullptr || maxZ == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (const TraceNestNode_t* n : Subtree(node)) {
    if (TraceFirstVertex(n->boundary) == nullptr) continue;
    const double z = StartZ(n->boundary);
    *minZ = std::fmin(*minZ, z);
    *maxZ = std::fmax(*maxZ, z);
  }
  return ERR_OK;
}

// Highest top first; among tops of the same height, the higher bottom first. Stacks as top/bottom
// 10/2, 5/0 and 10/4 come out as 10/4, 10/2, 5/0. A stack without any contour keeps the top
// -DBL_MAX and goes last.
ErrorKind TahScanSortByStackTop(TraceNestNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  struct Entry {
    TraceNestNode_t* node;
    double bottom, top;
    bool taken;
  };
  std::vector<Entry> entries;
  for (TraceNestNode_t* n : RegionRingNodes(*list)) {
    Entry e{n, DBL_MAX, -DBL_MAX, false};
    const ErrorKind rc = TahScanStackExtent(n, &e.bottom, &e.top);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    entries.push_back(e);
  }
  TraceNestNode_t* sorted = nullptr;
  // Picks one stack per round. Equality within a tolerance is not transitive, so the comparison
  // would not meet what std::sort requires; this selection ends after a fixed number of rounds
  // regardless.
  for (size_t round = 0; round < entries.size(); ++round) {
    Entry* best = nullptr;
    for (Entry& e : entries) {
      if (e.taken) continue;
      if (best == nullptr || e.top > best->top + kTahScanStackSameHeight ||
          (std::fabs(e.top - best->top) <= kTahScanStackSameHeight && e.bottom > best->bottom))
        best = &e;
    }
    best->taken = true;
    BsListRemoveTyped(best->node, list);
    BsListAppendTyped(best->node, &sorted);
  }
  *list = sorted;
  return ERR_OK;
}

// Hands the stacks on unchanged and gathers all loose level contours as cutting passes in one
// holder node. That node ends up with pass lists but no boundary, which is how
// TahScanLinkHolderSteps recognises it.
ErrorKind TahScanCollectLevelNodes(CProgressMonitor* progress, TraceNestNode_t** stacks,
                                   TraceNestNode_t** levelNodes, TraceNestNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (stacks != nullptr && *stacks != nullptr) {
    // Done before the cancel check, so the finished stacks are already in *out when the run is
    // cancelled.
    BsListAppendListTyped(*stacks, out);
    *stacks = nullptr;
  }
  if (ProgressMonitorCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  if (levelNodes == nullptr || *levelNodes == nullptr) return ERR_OK;
  ErrorKind rc = TahScanSortByStackTop(levelNodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListListNode_t* pl = NewPassList();
  if (pl == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TraceNestNode_t* holder = nullptr;
  BsListPopFirstTyped(levelNodes, &holder);
  BsListAppendTyped(pl, &holder->traceLists);
  // The holder's own trace first, then every further node's; those nodes go.
  for (TraceNestNode_t* n = holder; n != nullptr;) {
    if (n->boundary != nullptr) {
      rc = AppendPass(n->boundary, PATH_SEG_CUT, &pl->traces);
      // AppendPass has either stored the trace or freed it, so the node must let go of it in both
      // cases, before the error check. It also keeps the passes alive when the emptied node is
      // freed below.
      n->boundary = nullptr;
      if (rc != ERR_OK) break;
    }
    if (n != holder) TraceNestFreeAll(&n);
    if (*levelNodes == nullptr) break;
    BsListPopFirstTyped(levelNodes, &n);
  }
  // Reached after a failure too, so that the holder and the passes gathered so far remain owned
  // through *out.
  BsListAppendTyped(holder, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Compares only the two ends of the first-child chain, by their XY boxes; contours in between are
// not looked at. If either end has no boundary the top is returned, so the result may be a node
// without one.
TraceNestNode_t* TahScanStackWidest(TraceNestNode_t* node) {
  if (node == nullptr) return nullptr;
  TraceNestNode_t* bottom = Deepest(node);
  if (bottom == node || node->boundary == nullptr || bottom->boundary == nullptr) return node;
  Box_t top{}, low{};
  TraceBox(node->boundary, &top);
  TraceBox(bottom->boundary, &low);
  int32_t inside = 0;
  BoxInsideBox2D(&top, &low, &inside);
  return inside != 0 ? bottom : node;
}

int TahScanCompareStacksByBox(const BsListNode_t* a, const BsListNode_t* b) {
  auto* na = static_cast<TraceNestNode_t*>(const_cast<BsListNode_t*>(a));
  auto* nb = static_cast<TraceNestNode_t*>(const_cast<BsListNode_t*>(b));
  Box_t ba{}, bb{};
  if (!StackBox(na, &ba) || !StackBox(nb, &bb)) return 0;
  // Height decides first, and a higher top for b answers 1. Only for tops of the same height does
  // nesting matter: stacks outside each other go by chain length, nested ones by area, where the
  // larger a answers 1.
  if (std::fabs(ba.max[2] - bb.max[2]) > kTahScanStackSameHeight) return bb.max[2] > ba.max[2] ? 1 : -1;
  const TraceNestNode_t* wa = TahScanStackWidest(na);
  const TraceNestNode_t* wb = TahScanStackWidest(nb);
  const int aInB = Inside(wa->boundary, wb->boundary, nullptr);
  const int bInA = Inside(wb->boundary, wa->boundary, nullptr);
  if (aInB == 0 && bInA == 0) return ChainLength(na) < ChainLength(nb) ? 1 : -1;
  return AreaOf(wa->boundary) > AreaOf(wb->boundary) ? 1 : -1;
}

int TahScanCompareStacksByOrientation(const BsListNode_t* a, const BsListNode_t* b) {
  // Without this a stack compared with itself would fall through to an answer of 1 or -1.
  if (a == b) return 0;
  auto* na = static_cast<TraceNestNode_t*>(const_cast<BsListNode_t*>(a));
  auto* nb = static_cast<TraceNestNode_t*>(const_cast<BsListNode_t*>(b));
  TraceNestNode_t* wa = TahScanStackWidest(na);
  TraceNestNode_t* wb = TahScanStackWidest(nb);
  const TraceNestNode_t* sa = wa == na ? Deepest(na) : na;  // the narrowest
  const TraceNestNode_t* sb = wb == nb ? Deepest(nb) : nb;
  // The test is whether one stack's narrowest contour fits in the other's widest. With both
  // counterclockwise the inner stack gives 1 as a and -1 as b, so both argument orders agree; with
  // both clockwise the signs are turned round.
  if (Inside(sa->boundary, wb->boundary, nullptr) != 0)
    return IsClockwise(sa->boundary) == 0 && IsClockwise(wb->boundary) == 0 ? 1 : -1;
  if (Inside(sb->boundary, wa->boundary, nullptr) != 0)
    return IsClockwise(sb->boundary) != 0 && IsClockwise(wa->boundary) != 0 ? 1 : -1;
  // Stacks outside each other go by height, taken as the higher of each stack's two end contours,
  // so it does not matter whether the widest is at the top or the bottom.
  const double ha = std::fmax(StartZ(wa->boundary), StartZ(sa->boundary));
  const double hb = std::fmax(StartZ(wb->boundary), StartZ(sb->boundary));
  return ha < hb ? 1 : -1;
}

ErrorKind TahScanMergeStacks(TraceNestNode_t** stacks) {
  if (stacks == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*stacks == nullptr || BsListCount(*stacks) < 2) return ERR_OK;
  // Each stack's widest contour with its box and area, measured once: a
  // host's box must hold the stack's, which leaves the containment test to
  // the few stacks that may nest.
  struct Widest {
    TraceNestNode_t* node;
    Box_t box;
    double area;
  };
  auto measure = [](TraceNestNode_t* root) {
    Widest w{TahScanStackWidest(root), {}, 0.0};
    if (w.node->boundary != nullptr) TraceBox(w.node->boundary, &w.box);
    w.area = AreaOf(w.node->boundary);
    return w;
  };
  std::vector<TraceNestNode_t*> roots = RegionRingNodes(*stacks);
  std::vector<Widest> widest;
  for (TraceNestNode_t* r : roots) widest.push_back(measure(r));
  // Only stacks that are still roots may be hosts. A stack that was merged moves along with its
  // host, and no stack can be hung below its own descendant.
  std::vector<bool> isRoot(roots.size(), true);
  for (size_t si = 0; si < roots.size(); ++si) {
    TraceNestNode_t* s = roots[si];
    const TraceNestNode_t* w = widest[si].node;
    if (w->boundary == nullptr || s->boundary == nullptr) continue;
    const double c = StartZ(s->boundary);
    ErrorKind rc = ERR_OK;
    size_t hostIndex = roots.size();
    double hostArea = DBL_MAX;
    for (size_t hi = 0; hi < roots.size(); ++hi) {
      if (hi == si || !isRoot[hi] || widest[hi].node->boundary == nullptr) continue;
      int32_t boxInside = 0;
      BoxInsideBox2D(&widest[si].box, &widest[hi].box, &boxInside);
      // The smallest host wins: of two containing contours with areas 400 and 100, the one with
      // 100 is chosen. The cheap box and area tests come first, so the containment test runs only
      // for a candidate that could improve the choice.
      if (boxInside == 0 || widest[hi].area >= hostArea) continue;
      if (Inside(w->boundary, widest[hi].node->boundary, &rc) == 0) continue;
      hostArea = widest[hi].area;
      hostIndex = hi;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (hostIndex == roots.size()) continue;
    TraceNestNode_t* under = nullptr;
    // Walks down the host's first-child chain looking for the level at the stack's top height c.
    // With host levels 10, 8, 6 and c = 8, the contours at 8, 10 and 6 are tried in that order; c
    // = 10 tries 10, then 8. A c of 9 lies between two levels and leaves the stack unmerged.
    for (TraceNestNode_t* h = roots[hostIndex]; h != nullptr && h->boundary != nullptr && under == nullptr;) {
      TraceNestNode_t* f = FirstChild(h);
      const bool fHas = f != nullptr && f->boundary != nullptr;
      const double fz = fHas ? StartZ(f->boundary) : -DBL_MAX;
      if (std::fabs(StartZ(h->boundary) - c) <= kTahScanStackSameHeight && c > fz) {
        if (Inside(w->boundary, h->boundary, &rc) != 0) under = h;
        else if (fHas && Inside(w->boundary, f->boundary, &rc) != 0) under = f;
        break;
      }
      if (!fHas) break;
      if (std::fabs(fz - c) <= kTahScanStackSameHeight) {
        TraceNestNode_t* g = FirstChild(f);
        if (Inside(w->boundary, f->boundary, &rc) != 0) under = f;
        else if (Inside(w->boundary, h->boundary, &rc) != 0) under = h;
        else if (g != nullptr && Inside(w->boundary, g->boundary, &rc) != 0) under = g;
        break;
      }
      if (c > fz) break;
      h = f;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (under == nullptr) continue;
    // The stack must leave the root ring before it joins the children, because both rings use the
    // same links in the node.
    BsListRemoveTyped(s, stacks);
    BsListAppendTyped(s, &under->children);
    isRoot[si] = false;
    widest[hostIndex] = measure(roots[hostIndex]);  // S may continue the host's chain
  }
  return ERR_OK;
}

// A single vertex without TRACE_VF_KIND1 answers 0, and so does an empty trace, so an empty
// contour never counts as wall.
int TahScanTraceAllWall(const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return 0;
  const RingNode_t* n = trace->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & TRACE_VF_KIND1) == 0) return 0;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return 1;
}

// One vertex with TRACE_VF_KIND2 is enough; an empty trace has none and answers 0.
int TahScanTraceHasFreeEdge(const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return 0;
  const RingNode_t* n = trace->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & TRACE_VF_KIND2) != 0) return 1;
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return 0;
}

// Replaces the open contours of each level by the closed regions they form with the containment.
// The containment is oriented in place, so the caller's nodes may change. Contours already closed
// stay.
ErrorKind TahScanCloseAlongContainment(const void*, double gap, TraceNestNode_t* containment, TahLevel_t* levels) {
  if (levels == nullptr || containment == nullptr || containment->boundary == nullptr) return ERR_OK;
  // Written as a negated comparison so that a gap that is not a number is refused together with
  // zero and negative ones.
  if (!(gap > 0.0) || !std::isfinite(gap)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TraceNestNodeOrient(containment);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TahLevel_t* level = levels;
  do {
    TraceListNode_t* closed = nullptr;
    rc = CloseLevelAlongContainment(gap, containment, level, &closed);
    if (rc != ERR_OK) {
      TraceFreeList(&closed);
      return ErrorFail(rc, kSrc);
    }
    // Must follow the building of the regions, which reads these open contours. They go even when
    // no region came of them.
    DropTraces(&level->traces, [](const Trace_t* t) {
      return t != nullptr && t->nodes != nullptr && TraceIsClosed(t) == 0;
    });
    if (closed != nullptr) BsListAppendListTyped(closed, &level->traces);
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

// Checks the arguments for StepLinkWith. A null contour gives no link and no error. The upper
// contour may gain a repeated last vertex when the two ends already meet within tol.
ErrorKind TahScanStepLink(double tol, Array_t* positions, ProjContext_t* context, Trace_t* upper,
                          const Trace_t* lower, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (upper == nullptr || lower == nullptr) return ERR_OK;
  if (!(tol >= 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = StepLinkWith(false, tol, positions, context, upper, lower, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanLinkStacks(int32_t allContours, double tol, Array_t* positions, ProjContext_t* context,
                            TraceNestNode_t* nodes) {
  if (nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(tol >= 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  return LinkStacksWith(false, allContours, tol, positions, context, nodes);
}

ErrorKind TahScanLinkWallStacks(double tol, Array_t* positions, ProjContext_t* context, TraceNestNode_t* nodes) {
  if (nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(tol >= 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The 1 for allContours has no effect here, since the wall rule never reads it.
  return LinkStacksWith(true, 1, tol, positions, context, nodes);
}

ErrorKind TahScanSplitFreeEdges(double tol, Array_t* positions, ProjContext_t* context, TraceNestNode_t* parent,
                                TraceNestNode_t* nodes) {
  if (nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(tol >= 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The parent travels with each node because the first run of a node has to be joined to the last
  // pass of the node above. Roots use the parent passed in.
  struct Frame {
    TraceNestNode_t* node;
    TraceNestNode_t* parent;
  };
  std::vector<Frame> todo;
  std::vector<TraceNestNode_t*> roots = RegionRingNodes(nodes);
  for (auto r = roots.rbegin(); r != roots.rend(); ++r) todo.push_back(Frame{*r, parent});
  while (!todo.empty()) {
    const Frame f = todo.back();
    todo.pop_back();
    TraceNestNode_t* n = f.node;
    std::vector<TraceNestNode_t*> kids = RegionRingNodes(n->children);
    // Queued before the node is examined, so the children of a node without free edges are still
    // visited.
    for (auto k = kids.rbegin(); k != kids.rend(); ++k) todo.push_back(Frame{*k, n});
    if (n->boundary == nullptr || TahScanTraceHasFreeEdge(n->boundary) == 0) continue;
    TraceListNode_t* runs = nullptr;
    int32_t whole = 0;
    ErrorKind rc = TahSplitBoundaryByKind(n->boundary, &runs, &whole);
    if (rc != ERR_OK) {
      TraceFreeList(&runs);
      return ErrorFail(rc, kSrc);
    }
    TraceListListNode_t* pl = NewPassList();
    if (pl == nullptr) {
      TraceFreeList(&runs);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    // The runs in order, a step link between each two.
    while (rc == ERR_OK && runs != nullptr) {
      TraceListNode_t* run = nullptr;
      BsListPopFirstTyped(&runs, &run);
      run->segmentCode = PATH_SEG_CUT;
      if (pl->traces != nullptr) {
        Trace_t* link = nullptr;
        // The list is a ring, so the node before its head is the last pass added. That is always a
        // cutting run here, because every link is followed by its run.
        rc = StepLinkWith(false, tol, positions, context, TraceListPrev(pl->traces)->trace, run->trace, &link);
        if (rc == ERR_OK && link != nullptr) rc = AppendPass(link, PATH_SEG_TRANSITION, &pl->traces);
      }
      // Appended even if the link failed, so the run already taken from the list stays owned by
      // the pass list.
      BsListAppendTyped(run, &pl->traces);
    }
    TraceFreeList(&runs);
    // The parent's last pass runs on into the first run.
    TraceNestNode_t* p = f.parent;
    if (rc == ERR_OK && p != nullptr && p->traceLists != nullptr && pl->traces != nullptr) {
      // The connecting link goes to the end of the parent's last pass list, not into this node's
      // list. Parents are handled before their children, so the parent's own runs are already in
      // place.
      auto* last = static_cast<TraceListListNode_t*>(p->traceLists->prev);
      if (last->traces != nullptr && TraceListPrev(last->traces)->trace != nullptr) {
        Trace_t* link = nullptr;
        rc = StepLinkWith(false, tol, positions, context, TraceListPrev(last->traces)->trace, pl->traces->trace,
                          &link);
        if (rc == ERR_OK && link != nullptr) rc = AppendPass(link, PATH_SEG_TRANSITION, &last->traces);
      }
    }
    BsListNode_t* head = n->traceLists;
    // The node's runs go ahead of the pass lists it already had, such as a link to its child. They
    // are attached before the error check so that they are owned in either case.
    BsListPrepend(pl, &head);
    n->traceLists = static_cast<TraceListListNode_t*>(head);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TahScanLinkHolderSteps(double tol, Array_t*, ProjContext_t*, TraceNestNode_t* nodes) {
  if (nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(tol >= 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* n : AllNodes(nodes)) {
    // Only holders are treated: nodes with pass lists but no boundary, as TahScanCollectLevelNodes
    // makes them.
    if (n->boundary != nullptr || n->traceLists == nullptr) continue;
    for (TraceListListNode_t* pl : RegionCircleNodes(n->traceLists)) {
      // The nodes are collected before any link goes in, so inserted links are not visited
      // themselves.
      for (TraceListNode_t* ln : RegionListNodes(pl->traces)) {
        TraceListNode_t* next = TraceListNext(ln);
        // The list is a ring, and the last pass has the first as its successor. Stopping here
        // avoids a link from the end back to the beginning.
        if (next == pl->traces) break;
        const TraceVertex_t* e = TraceLastVertex(ln->trace);
        const TraceVertex_t* s = TraceFirstVertex(next->trace);
        if (e == nullptr || s == nullptr) continue;
        // Links only a step straight up or down. With tol 0.01, a pass ending at (5,5,10) and the
        // next starting at (5,5,8) get one; a start at (6,5,8) does not, nor does one at the same
        // height.
        if (std::hypot(s->x - e->x, s->y - e->y) >= tol || std::fabs(s->z - e->z) <= tol) continue;
        Trace_t* link = nullptr;
        ErrorKind rc = StraightLink(TraceVertexPos(e), TraceVertexPos(s), &link);
        TraceListNode_t* node = nullptr;
        if (rc == ERR_OK) rc = TraceListNodeCreate(link, &node);
        if (rc != ERR_OK) {
          RingDestroy(&link);
          return ErrorFail(rc, kSrc);
        }
        node->segmentCode = PATH_SEG_TRANSITION;
        BsListNode_t* anchor = ln;
        BsListInsertAfter(node, &anchor);
      }
    }
  }
  return ERR_OK;
}

ErrorKind TahScanAlignStackStarts(TraceNestNode_t* stacks) {
  if (stacks == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // One walk per run of nodes that share the flag: a walk aligns the whole
  // subtree, so walking again below with the same flag changes nothing.
  struct Frame {
    TraceNestNode_t* node;
    int32_t parentFlag;  // -1: no walk covers the node yet
  };
  std::vector<Frame> todo;
  for (TraceNestNode_t* r : RegionRingNodes(stacks)) todo.push_back(Frame{r, -1});
  while (!todo.empty()) {
    const Frame f = todo.back();
    todo.pop_back();
    TraceNestNode_t* n = f.node;
    TraceNestNode_t* child = FirstChild(n);
    int32_t flag = -1;
    if (n->boundary != nullptr && child != nullptr && child->boundary != nullptr) {
      // The flag is 1 when the contour lies above its first child. For heights 10, 8, 6 the root
      // walks with 1, the node at 8 has the same flag and is skipped, and the leaf has no child to
      // compare with.
      flag = StartZ(n->boundary) > StartZ(child->boundary) ? 1 : 0;
      if (flag != f.parentFlag) {
        const ErrorKind rc = TracePocketingSetStarts(1, flag, nullptr, nullptr, n);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    // A node without a comparable child passes on -1, so a walk starts afresh below it. Parents
    // come before children, so a walk with another flag lower down has the last word for its
    // subtree.
    for (TraceNestNode_t* k : RegionRingNodes(n->children)) todo.push_back(Frame{k, flag});
  }
  return ERR_OK;
}

ErrorKind TahScanRampEntries(double tol, int32_t passMode, double clearanceZ, double stepover, int32_t entryType,
                             double legLength, double rampAngleDegrees, double rampHeight, double helixRadius,
                             TraceNestNode_t* nodes) {
  if (nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* n : AllNodes(nodes)) {
    // Nodes without passes have no entry to ramp. For the others the stepover is passed on as half
    // its value and the angle in radians instead of degrees.
    if (n->traceLists == nullptr) continue;
    const ErrorKind rc = TahOffsetRampEntries(tol, passMode, clearanceZ, stepover / 2.0, entryType, legLength,
                                              AngleDegToRad(rampAngleDegrees), rampHeight, helixRadius, n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TahScanClearVisitMarks(const void*, TraceNestNode_t* nodes) {
  // Only the bits in kTahScanVisitMarks are cleared; other marks in the same field survive.
  for (TraceNestNode_t* n : AllNodes(nodes)) n->visitMarks &= ~kTahScanVisitMarks;
  return ERR_OK;
}

// The input must have at least one vertex and is not changed. A distance of 0 is allowed and still
// adds a flagged vertex on top of each end, provided the trace has a direction.
ErrorKind TahScanExtendEnds(double distance, const Trace_t* trace, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr || trace->nodes == nullptr || !std::isfinite(distance) || distance < 0.0)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = ExtendedCopy(distance, trace, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
