// Contact chains as traces: walking, normals, clamping, untangling, contact
// regions and slope pieces.
#include "strategies/TAFTrace.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/bslist.h"
#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "base/vec.h"
#include "position/TposCont.h"
#include "strategies/TAFScan.h"
#include "trace/traceChain.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceSelfCross.h"

namespace {

const char kSrc[] = "src/TAFTrace";

// A vertex counts as finite only if the tool point and both contacts are finite in all three
// coordinates. Normals are left out here because the callers that recompute them can start from a
// vertex whose old normals are unusable.
bool ChainPointFinite(const ContactPoint_t& p) {
  auto finite = [](const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && finite(p.contactA) &&
         finite(p.contactB);
}

bool ChainNormalsFinite(const ContactPoint_t& p) {
  return std::isfinite(p.normalA.x) && std::isfinite(p.normalA.y) && std::isfinite(p.normalA.z) &&
         std::isfinite(p.normalB.x) && std::isfinite(p.normalB.y) && std::isfinite(p.normalB.z);
}

// Guards each later cast of a node's payload to a contact point: a chain with a smaller payload
// would be read past its end. The test is a minimum, so payloads with extra bytes behind the
// record are accepted.
bool ChainLayout(const Trace_t* chain) {
  return chain != nullptr && chain->payloadSize >= static_cast<int32_t>(sizeof(ContactPoint_t));
}

// Two vertices at least.
bool ChainHasSegment(const Trace_t* chain) {
  // The nodes form a ring, so a lone vertex is its own successor, and that is what the last
  // comparison detects.
  return chain != nullptr && chain->nodes != nullptr && RingNodeNext(chain->nodes) != chain->nodes;
}

// Returns a copy of the record. Changing it leaves the chain untouched until TafScanPointWrite
// puts it back into the payload.
ContactPoint_t ChainPointAt(const RingNode_t* node) {
  ContactPoint_t p;
  TafScanPointRead(node->payload, &p);
  return p;
}

Vec3_t ChainTip(const ContactPoint_t& p) { return Vec3_t{p.x, p.y, p.z}; }

Vec3_t ChainLerp(const Vec3_t& a, const Vec3_t& b, double t) { return geo::AddScaled(a, geo::Sub(b, a), t); }

// The vertex at parameter t from a to b: flags and grid indices of a, tool
// point and contacts interpolated, normals recomputed.
ErrorKind ChainInterpolate(const MTool_t* tool, const ContactPoint_t& a, const ContactPoint_t& b, double t,
                           ContactPoint_t* out) {
  *out = a;
  // With t = 0 the result lies on a and with t = 1 on b, but the words copied from a stay a's in
  // both cases. The normals cannot be blended like the points, so they are derived from the tool
  // at the new tip and contacts.
  const Vec3_t tip = ChainLerp(ChainTip(a), ChainTip(b), t);
  out->x = tip.x;
  out->y = tip.y;
  out->z = tip.z;
  out->contactA = ChainLerp(a.contactA, b.contactA, t);
  out->contactB = ChainLerp(a.contactB, b.contactB, t);
  ErrorKind rc = TposContNormal(tool, &tip, &out->contactA, &out->normalA);
  if (rc == ERR_OK) rc = TposContNormal(tool, &tip, &out->contactB, &out->normalB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Compares exactly, without a tolerance: the step walk uses it to learn whether an interpolation
// moved by even one bit in the tool point or a contact.
bool ChainSamePoints(const ContactPoint_t& a, const ContactPoint_t& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.contactA.x == b.contactA.x && a.contactA.y == b.contactA.y &&
         a.contactA.z == b.contactA.z && a.contactB.x == b.contactB.x && a.contactB.y == b.contactB.y &&
         a.contactB.z == b.contactB.z;
}

// ---- Untangling ------------------------------------------------------------------

// Whether cur's sides must be exchanged to continue prev's.
bool ChainSidesCross(const ContactPoint_t& prev, const ContactPoint_t& cur, double tol) {
  // Without finite points and normals nothing can be decided, and the sides are left as they are.
  // The same holds below for two vertices with practically the same tool point.
  if (!ChainPointFinite(prev) || !ChainPointFinite(cur) || !ChainNormalsFinite(prev) || !ChainNormalsFinite(cur))
    return false;
  const Vec3_t step = geo::Sub(ChainTip(cur), ChainTip(prev));
  const double length = geo::Len(step);
  if (length < kTolZero) return false;
  const double uz = step.z / length;
  // The contacts are flattened to z = 0 so that the crossing test is made in plan view, where the
  // lines joining A to A and B to B must not intersect.
  const Vec3_t ca{cur.contactA.x, cur.contactA.y, 0.0}, pa{prev.contactA.x, prev.contactA.y, 0.0};
  const Vec3_t cb{cur.contactB.x, cur.contactB.y, 0.0}, pb{prev.contactB.x, prev.contactB.y, 0.0};
  Vec3_t x{}, x2{};
  double t = 0.0, u = 0.0, t2 = 0.0, u2 = 0.0;
  int32_t state = CVX_NONE;
  // A meeting at t close to 0 or 1 is only a touch at a vertex, for example where both contacts
  // coincide, and does not count as a crossing.
  if (CvXLineLine(&ca, &pa, &cb, &pb, &x, &t, &u, &x2, &t2, &u2, &state) == ERR_OK && state == CVX_MEET &&
      std::fabs(t) > tol && std::fabs(t - 1.0) > tol)
    return true;
  // On a nearly vertical step the contacts hardly move in plan view, so the lines are too short to
  // cross usefully. Here the sides are exchanged if each contact lands on the other side's
  // previous position.
  if (std::fabs(uz) > kTafTraceVerticalSwap && geo::DistXY(ca, pb) <= tol && geo::DistXY(cb, pa) <= tol) return true;
  // Last resort, the normals: a swap needs one cross pairing to agree better than both same-side
  // pairings and to exceed the threshold. With previous normals A = (1,0,0), B = (-1,0,0) and
  // current ones exchanged, same is -1 while ba and ab are both 1.
  const double same = std::fmax(geo::Dot(cur.normalA, prev.normalA), geo::Dot(cur.normalB, prev.normalB));
  const double ba = geo::Dot(cur.normalB, prev.normalA), ab = geo::Dot(cur.normalA, prev.normalB);
  return (ba > same && ba > kTafTraceNormalSwap) || (ab > same && ab > kTafTraceNormalSwap);
}

// One pass: a swap at a vertex exchanges the sides of every later vertex as
// well, so the parity of the swaps so far says whether a vertex is read
// exchanged before it is compared with its (final) predecessor.
void ChainUntangle(Trace_t* chain, double tol) {
  if (!ChainLayout(chain) || chain->nodes == nullptr) return;
  RingNode_t* const first = chain->nodes;
  RingNode_t* n = first;
  ContactPoint_t prev;
  // On a closed chain the first vertex has a predecessor too, the start of the last segment, so it
  // is also checked. On an open chain the first vertex sets the sides for the rest, and the loop
  // begins at the second.
  if (TraceIsClosed(chain) != 0) {
    TraceSegment_t last{};
    if (TraceLastSegment(tol, chain, &last) != ERR_OK) return;
    TafScanPointRead(last.vertex[0], &prev);
  } else {
    prev = ChainPointAt(first);
    n = RingNodeNext(first);
    if (n == first) return;
  }
  bool flipped = false;
  do {
    // Say the sides cross at vertices 1 and 3. Vertex 1 is swapped and flipped becomes true;
    // vertex 2 is read swapped, agrees and is written swapped; vertex 3 is read swapped, crosses
    // and is swapped back, so changed is false again and its payload stays untouched.
    ContactPoint_t cur = ChainPointAt(n);
    bool changed = false;
    if (flipped) {
      TafScanSwapSides(&cur);
      changed = true;
    }
    if (ChainSidesCross(prev, cur, tol)) {
      TafScanSwapSides(&cur);
      flipped = !flipped;
      changed = !changed;
    }
    if (changed) TafScanPointWrite(&cur, n->payload);
    // The predecessor must be the corrected record. Comparing with the raw one would report the
    // same swap again at the next vertex.
    prev = cur;
    n = RingNodeNext(n);
  } while (n != first);
}

// ---- Pieces ----------------------------------------------------------------------

// A payload of the trace's size holding the record, its tail zero.
std::vector<unsigned char> PiecePayload(const Trace_t* trace, const ContactPoint_t& p) {
  std::vector<unsigned char> payload(static_cast<size_t>(trace->payloadSize), 0);
  TafScanPointWrite(&p, payload.data());
  return payload;
}

// Extends the piece from the chain's node `from` along the chain (forward
// or back) by the extension measured on the tool points: whole vertices
// while the distance stays below it, then one vertex at exactly the
// extension (flags of the vertex before it, other words zero), or up to the
// chain's end.
ErrorKind PieceExtend(const MTool_t* tool, double extension, const Trace_t* chain, const RingNode_t* from,
                      bool forward, Trace_t* piece) {
  // Needs a positive extension. The sum then stays below it at every turn, so a step that is not
  // taken whole has a length above zero and the division below is defined.
  const RingNode_t* const stop = forward ? RingLastNode(chain) : RingFirstNode(chain);
  double sum = 0.0;
  const RingNode_t* p = from;
  while (p != stop) {
    const RingNode_t* q = forward ? RingNodeNext(p) : RingNodePrev(p);
    const ContactPoint_t a = ChainPointAt(p), b = ChainPointAt(q);
    const double step = geo::Dist(ChainTip(a), ChainTip(b));
    if (!std::isfinite(step)) break;
    ErrorKind rc = ERR_OK;
    // With an extension of 5 and steps of 2, the first two vertices are copied whole (sums 2 and
    // 4). The third step would reach 6, so a vertex is interpolated at (5 - 4) / 2 = 0.5 of it and
    // the walk ends.
    const bool whole = sum + step < extension;
    std::vector<unsigned char> payload;
    if (whole) {
      // A whole vertex is copied byte for byte, including payload bytes behind the contact record.
      // This relies on the piece having the chain's payload size, as TraceCreateLike provides in
      // TafTraceCopyPiece.
      payload.assign(static_cast<unsigned char*>(q->payload),
                     static_cast<unsigned char*>(q->payload) + chain->payloadSize);
    } else {
      ContactPoint_t v{};
      // Interpolation copies every word of its first argument, so it gets a zeroed record with
      // only the state and the points filled in. Passing the vertex itself would carry its other
      // words into the new one.
      ContactPoint_t start{};
      start.state = a.state;
      start.x = a.x;
      start.y = a.y;
      start.z = a.z;
      start.contactA = a.contactA;
      start.contactB = a.contactB;
      rc = ChainInterpolate(tool, start, b, (extension - sum) / step, &v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      payload = PiecePayload(piece, v);
    }
    // Walking back, each vertex is put in front of the former one, so the piece keeps the
    // direction of the chain.
    rc = forward ? RingAdd(piece, payload.data()) : RingAddFirst(piece, payload.data());
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!whole) break;
    sum += step;
    p = q;
  }
  return ERR_OK;
}

// A missing piece or one that cannot be measured counts as length 0, so callers need no error path
// of their own.
double PieceLength(const Trace_t* piece) {
  double length = 0.0;
  if (piece == nullptr || TraceLength(piece, &length) != ERR_OK) return 0.0;
  return length;
}

// The slope of a segment in degrees: 90 when it has no horizontal length.
double PieceSlopeDeg(const Vec3_t& a, const Vec3_t& b) {
  // The height difference is taken absolute, so rising and falling segments give the same angle
  // between 0 and 90. A rise of 1 over a run of 1 gives 45 either way.
  const double xy = geo::DistXY(a, b);
  if (xy < kTolZero) return 90.0;
  return std::atan2(std::fabs(b.z - a.z), xy) * 180.0 / M_PI;
}

// Puts a node back at the head of the list it was popped from. The local head is needed because
// the base function works on the untyped node pointer.
void PiecePrepend(TraceListNode_t* node, TraceListNode_t** list) {
  BsListNode_t* head = *list;
  BsListPrepend(node, &head);
  *list = static_cast<TraceListNode_t*>(head);
}

// Moves the pieces whose length lies strictly between low and high from
// *pieces to *out, both in order.
void PieceTakeShort(double low, double high, TraceListNode_t** pieces, TraceListNode_t** out) {
  // Each piece is popped and appended to one of two lists, which preserves the order in both. A
  // piece of length low or less stays where it was, as does one of exactly high.
  TraceListNode_t* keep = nullptr;
  while (*pieces != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(pieces, &node);
    const double length = PieceLength(node->trace);
    BsListAppendTyped(node, length > low && length < high ? out : &keep);
  }
  *pieces = keep;
}

// The pieces of one kind in their order, with their starts and ends in a
// grid of cells larger than the gap, so that a short piece finds the few
// pieces it may meet without walking them all. A slot is null once its
// piece is gone (joined into another).
struct PieceEnds {
  // The cell must stay larger than the joining gap. Near looks only one cell to each side, so a
  // larger gap would let partners lie outside the cells it searches.
  static constexpr double kCell = 1e-3;
  struct Key {
    int64_t x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return static_cast<size_t>(k.x * 73856093LL ^ k.y * 19349663LL ^ k.z * 83492791LL);
    }
  };
  std::vector<TraceListNode_t*> slots;
  std::unordered_map<Key, std::vector<size_t>, KeyHash> starts, ends;

  static bool KeyOf(const Vec3_t& p, Key* k) {
    // Floor rather than truncation keeps all cells equally wide: -0.0004 falls into cell -1 and
    // 0.0004 into cell 0, where truncation would put both into 0.
    const double x = std::floor(p.x / kCell), y = std::floor(p.y / kCell), z = std::floor(p.z / kCell);
    // Written as a negated condition so that NaN fails too. The bound also keeps the conversion to
    // int64_t within range; an end that fails is simply not indexed.
    if (!(std::fabs(x) < 1e15 && std::fabs(y) < 1e15 && std::fabs(z) < 1e15)) return false;
    *k = Key{static_cast<int64_t>(x), static_cast<int64_t>(y), static_cast<int64_t>(z)};
    return true;
  }
  // Files the slot under its start and its end separately. A piece without vertices keeps its slot
  // but is not found by any search.
  void Add(size_t slot) {
    Vec3_t s{}, e{};
    Key k{};
    if (!PieceEndsOf(slots[slot], &s, &e)) return;
    if (KeyOf(s, &k)) starts[k].push_back(slot);
    if (KeyOf(e, &k)) ends[k].push_back(slot);
  }
  // Needs the end positions the piece had when it was added, since the cells are computed from
  // them. Current positions of a piece changed by a join would lead to the wrong cells and leave
  // stale entries behind.
  void Drop(size_t slot, const Vec3_t& s, const Vec3_t& e) {
    Key k{};
    auto erase = [slot](std::vector<size_t>* v) {
      for (size_t i = 0; i < v->size(); ++i) {
        if ((*v)[i] == slot) {
          (*v)[i] = v->back();
          v->pop_back();
          return;
        }
      }
    };
    if (KeyOf(s, &k) && starts.count(k) != 0) erase(&starts[k]);
    if (KeyOf(e, &k) && ends.count(k) != 0) erase(&ends[k]);
  }
  // The slots with an end in the cells around p (a superset of those within
  // the gap of it).
  void Near(const std::unordered_map<Key, std::vector<size_t>, KeyHash>& map, const Vec3_t& p,
            std::vector<size_t>* out) const {
    // Searches 27 cells. A point in cell 2 along an axis covers cells 1 to 3, so a partner just
    // across a cell border is still found. Results are appended, which lets one vector collect
    // several searches.
    Key k{};
    if (!KeyOf(p, &k)) return;
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto it = map.find(Key{k.x + dx, k.y + dy, k.z + dz});
          if (it != map.end()) out->insert(out->end(), it->second.begin(), it->second.end());
        }
      }
    }
  }
  // Returns false and leaves both points alone if there is nothing to measure. This lets it be
  // called on null slots.
  static bool PieceEndsOf(const TraceListNode_t* node, Vec3_t* s, Vec3_t* e) {
    if (node == nullptr || node->trace == nullptr || node->trace->nodes == nullptr) return false;
    *s = TraceVertexPos(TraceFirstVertex(node->trace));
    *e = TraceVertexPos(TraceLastVertex(node->trace));
    return true;
  }
};

// Offers every short piece to the pieces of the other kind (TraceListAttach
// within kTafTracePieceGap); the ones no piece took are appended to *left.
// TraceListAttach is handed only the pieces with an end near the short
// piece's, in their order in the list, which is all it could join: the
// result is that of offering each short piece to the whole list, without
// walking the list for every short piece.
ErrorKind PieceOffer(TraceListNode_t** loose, TraceListNode_t** others, TraceListNode_t** left) {
  PieceEnds index;
  // The list is emptied into slots whose indices follow the list order. It is rebuilt from them at
  // the end, also after a failure, so the remaining pieces go back to the caller.
  while (*others != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(others, &node);
    index.slots.push_back(node);
  }
  for (size_t k = 0; k < index.slots.size(); ++k) index.Add(k);
  ErrorKind failure = ERR_OK;
  std::vector<size_t> near;
  while (*loose != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(loose, &node);
    Vec3_t s{}, e{};
    near.clear();
    // After a failure no further candidates are sought, so each remaining short piece finds near
    // empty and goes to *left instead of being lost.
    if (failure == ERR_OK && PieceEnds::PieceEndsOf(node, &s, &e)) {
      // Joins run end onto start, so the short piece's end is looked up among the starts and its
      // start among the ends.
      index.Near(index.starts, e, &near);
      index.Near(index.ends, s, &near);
    }
    // Sorting the slot numbers restores the list order that the grid does not keep. Removing
    // duplicates matters because a piece that matches at both ends is found twice, and one node
    // must not be appended to a list twice.
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    if (near.empty()) {
      BsListAppendTyped(node, left);
      continue;
    }
    // The candidates as a list of their own, in list order, their ends
    // noted before the join changes them.
    TraceListNode_t* small = nullptr;
    std::vector<std::pair<Vec3_t, Vec3_t>> before(near.size());
    for (size_t i = 0; i < near.size(); ++i) {
      PieceEnds::PieceEndsOf(index.slots[near[i]], &before[i].first, &before[i].second);
      BsListAppendTyped(index.slots[near[i]], &small);
    }
    const ErrorKind rc = TraceListAttach(kTafTracePieceGap, &node, &small);
    // Which candidates survived is known only from what is left in the list, so it is emptied into
    // kept and each slot is looked up there by pointer.
    std::vector<TraceListNode_t*> kept;
    while (small != nullptr) {
      TraceListNode_t* n = nullptr;
      BsListPopFirstTyped(&small, &n);
      kept.push_back(n);
    }
    for (size_t i = 0; i < near.size(); ++i) {
      const size_t slot = near[i];
      // Each candidate leaves the grid under its old ends and survivors are entered again under
      // their present ones. A piece extended by this join can thus take the next short piece at
      // its new end.
      index.Drop(slot, before[i].first, before[i].second);
      if (std::find(kept.begin(), kept.end(), index.slots[slot]) == kept.end()) {
        index.slots[slot] = nullptr;
      } else {
        index.Add(slot);
      }
    }
    if (rc != ERR_OK) {
      TraceFreeList(&node);
      failure = ErrorFail(rc, kSrc);
    }
    // A node that is still set here was not taken by any candidate.
    if (node != nullptr) BsListAppendTyped(node, left);
  }
  for (TraceListNode_t* n : index.slots) {
    if (n != nullptr) BsListAppendTyped(n, others);
  }
  return failure;
}

// TraceListJoin (end onto start, within kTafTracePieceGap in XY) on the
// short pieces, run on each group of pieces whose ends reach one another's
// starts: a piece never joins one outside its group, and within a group the
// joins are those of the whole list, so the pieces left and their order are
// the same, without the whole list walked for every join.
ErrorKind PieceJoinShort(TraceListNode_t** pieces) {
  std::vector<TraceListNode_t*> nodes;
  while (*pieces != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(pieces, &node);
    nodes.push_back(node);
  }
  // Disjoint sets over the piece numbers: each piece starts as its own parent, and pieces with the
  // same root form a group. The root lookup shortens the path as it climbs, so long chains of
  // links stay cheap.
  std::vector<size_t> parent(nodes.size());
  for (size_t k = 0; k < parent.size(); ++k) parent[k] = k;
  auto root = [&parent](size_t k) {
    while (parent[k] != k) k = parent[k] = parent[parent[k]];
    return k;
  };
  PieceEnds starts;
  starts.slots = nodes;
  for (size_t k = 0; k < nodes.size(); ++k) {
    Vec3_t s{}, e{};
    PieceEnds::Key key{};
    // The height is set to 0 both here and in the search, because the join measures in XY only.
    // Pieces far apart in z but close in plan view must still land in one group.
    if (PieceEnds::PieceEndsOf(nodes[k], &s, &e) && PieceEnds::KeyOf(Vec3_t{s.x, s.y, 0.0}, &key))
      starts.starts[key].push_back(k);
  }
  std::vector<size_t> near;
  for (size_t k = 0; k < nodes.size(); ++k) {
    Vec3_t s{}, e{};
    if (!PieceEnds::PieceEndsOf(nodes[k], &s, &e)) continue;
    near.clear();
    starts.Near(starts.starts, Vec3_t{e.x, e.y, 0.0}, &near);
    // If piece 0 ends at the start of 1 and piece 1 at the start of 2, then k = 0 makes 0 the
    // parent of 1, and k = 1 makes 0 the parent of 2, giving one group. A piece that finds its own
    // start links its root to itself, which changes nothing.
    for (size_t j : near) parent[root(j)] = root(k);
  }
  std::unordered_map<size_t, TraceListNode_t*> groups;
  std::vector<size_t> order;  // the groups by their first piece
  for (size_t k = 0; k < nodes.size(); ++k) {
    const size_t g = root(k);
    if (groups.count(g) == 0) order.push_back(g);
    // Appending in the order of nodes keeps the list order inside each group, on which the outcome
    // of the joins depends.
    BsListAppendTyped(nodes[k], &groups[g]);
  }
  ErrorKind failure = ERR_OK;
  std::unordered_map<const TraceListNode_t*, size_t> place;
  // Records the original index of each node so that the groups, which are handled one after
  // another, can be merged back into the original order.
  for (size_t k = 0; k < nodes.size(); ++k) place[nodes[k]] = k;
  std::vector<TraceListNode_t*> kept(nodes.size(), nullptr);
  for (size_t g : order) {
    TraceListNode_t* group = groups[g];
    // A group of one is skipped, as it has no partner. After a failure the remaining groups are
    // passed on unjoined, so their pieces still return to the list.
    if (failure == ERR_OK && group != nullptr && TraceListNext(group) != group) {
      const ErrorKind rc = TraceListJoin(kTafTracePieceGap, &group);
      if (rc != ERR_OK) failure = ErrorFail(rc, kSrc);
    }
    while (group != nullptr) {
      TraceListNode_t* node = nullptr;
      BsListPopFirstTyped(&group, &node);
      kept[place[node]] = node;
    }
  }
  for (TraceListNode_t* node : kept) {
    if (node != nullptr) BsListAppendTyped(node, pieces);
  }
  return failure;
}

// Reverse mode 1 turns every piece round after the common orientation. The order matters, because
// orienting last could undo the reversal.
ErrorKind PieceOrientSides(int32_t reverseMode, TraceListNode_t* pieces) {
  if (pieces == nullptr) return ERR_OK;
  TraceListNode_t* list = pieces;
  const ErrorKind rc = TafScanOrientChains(&list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (reverseMode == 1) {
    TraceListNode_t* n = pieces;
    do {
      if (n->trace != nullptr) RingReverse(n->trace);
      n = TraceListNext(n);
    } while (n != pieces);
  }
  return ERR_OK;
}

// ---- Regions ---------------------------------------------------------------------

// A region worth handing out: three points apart in XY and some area.
bool RegionHasArea(const Trace_t* piece) {
  if (piece == nullptr || piece->nodes == nullptr) return false;
  // Collects at most three points, so the inner search stays short however long the piece is. A
  // point within kTraceSamePoint of a known one adds nothing: a there-and-back line between two
  // points stops at two and is rejected.
  std::vector<Vec3_t> distinct;
  const RingNode_t* n = piece->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    bool known = false;
    for (const Vec3_t& q : distinct) known = known || geo::DistXY(p, q) <= kTraceSamePoint;
    if (!known) distinct.push_back(p);
    n = RingNodeNext(n);
  } while (n != piece->nodes && distinct.size() < 3);
  if (distinct.size() < 3) return false;
  double area = 0.0;
  return TraceArea(piece, &area) == ERR_OK && area > kTolProduct;
}

// The regions of one chain appended to *regions.
ErrorKind RegionsOfChain(const Trace_t* chain, TraceListNode_t** regions) {
  // The outline goes through three stages: spikes are removed, it is split where it crosses
  // itself, and the resulting loops are filtered and turned to one orientation. Regions appended
  // before a failure stay in *regions for the caller to free.
  Trace_t* raw = nullptr;
  ErrorKind rc = TafTraceContactOutline(chain, &raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner outline(raw);
  // No outline means the chain had no finite vertex, which is not an error.
  if (outline.trace == nullptr) return ERR_OK;
  double limit = kTafTraceSpikeCos;
  rc = TraceRemoveVertices(DBL_MAX, &limit, TafTraceSpikeVertex, outline.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* split = nullptr;
  rc = TraceSplitAtSelfCrossings(outline.trace, &split);
  // The owner takes the list before the result is checked, so pieces made before a failure are
  // freed as well.
  TraceListOwner pieces(split);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An empty split list means there was nothing to cut, and the outline itself becomes the single
  // piece. It is released only after the node holds it; if creating the node fails, the owner
  // still frees it.
  if (pieces.list == nullptr) {
    rc = TraceListNodeCreate(outline.trace, &pieces.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    outline.Release();
  }
  while (pieces.list != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(&pieces.list, &node);
    if (!RegionHasArea(node->trace)) {
      TraceFreeList(&node);
      continue;
    }
    int32_t orientation = 0;
    rc = TraceOrientation(node->trace, &orientation);
    if (rc != ERR_OK) {
      TraceFreeList(&node);
      return ErrorFail(rc, kSrc);
    }
    // Every region handed out has orientation 1, whichever way its loop ran in the outline.
    if (orientation != 1) RingReverse(node->trace);
    BsListAppendTyped(node, regions);
  }
  return ERR_OK;
}

}  // namespace

// ---- Walking and whole-chain clean-up --------------------------------------------

int32_t TafTraceStepAlong(Trace_t* chain, const MTool_t* tool, double flatStep, double steepStep,
                          int32_t keepVertices, RingNode_t** cursor, TraceVertex_t* out) {
  // Returns 1 with a vertex in *out, or 0 when the walk is over or cannot go on. Between calls the
  // caller must leave *cursor and *out alone: the cursor is the last chain vertex passed, while
  // *out is the exact position, often between two vertices, from which the next step is measured.
  if (chain == nullptr || tool == nullptr || cursor == nullptr || out == nullptr || !ChainLayout(chain) ||
      chain->nodes == nullptr)
    return 0;
  if (!(std::isfinite(flatStep) && flatStep > kTafTraceMinStep) ||
      !(std::isfinite(steepStep) && steepStep > kTafTraceMinStep))
    return 0;
  // Keeps the ratio below at 1 or less, so steeper moves can only use up the step faster, not
  // slower.
  if (steepStep > flatStep) steepStep = flatStep;
  RingNode_t* const first = chain->nodes;
  if (*cursor == nullptr) {
    // The walk starts at the first vertex it can measure from.
    RingNode_t* n = first;
    do {
      if (ChainPointFinite(ChainPointAt(n))) {
        *cursor = n;
        TraceVertexLoad(chain, n, out);
        return 1;
      }
      n = RingNodeNext(n);
    } while (n != first);
    return 0;
  }
  ContactPoint_t dst;
  TafScanPointRead(out, &dst);
  const double ratio = steepStep / flatStep;
  double f = 0.0, e = 0.0;
  RingNode_t* dstNode = *cursor;
  const RingNode_t* reached = nullptr;
  for (RingNode_t* s = RingNodeNext(*cursor); s != first; s = RingNodeNext(s)) {
    const ContactPoint_t sv = ChainPointAt(s);
    // A vertex with unusable points is passed over, and the next move is measured straight from
    // dst to the following finite vertex.
    if (!ChainPointFinite(sv)) continue;
    reached = s;
    // The largest of the three moves governs; ties go to the tool point,
    // then to contact B.
    Vec3_t dir = geo::Sub(ChainTip(sv), ChainTip(dst));
    e = geo::Len(dir);
    const Vec3_t db = geo::Sub(sv.contactB, dst.contactB), da = geo::Sub(sv.contactA, dst.contactA);
    if (geo::Len(db) > e) {
      dir = db;
      e = geo::Len(db);
    }
    if (geo::Len(da) > e) {
      dir = da;
      e = geo::Len(da);
    }
    double uz = dir.z;
    if (e > kTolZero) uz /= e;
    // The divisor is 1 for a horizontal move and ratio for a vertical one, with a linear change
    // between. With steps 10 and 5 the ratio is 0.5, and a move with |uz| = 0.6 gives 0.5 * 0.4 +
    // 0.5 = 0.7, so a length of 7 already uses the full 10.
    const double d = (1.0 - ratio) * (1.0 - std::fabs(uz)) + ratio;
    // A move this close to vertical costs nothing: the walk passes through it without using up any
    // of the step.
    if (std::fabs(uz) >= kTafTraceVerticalStep) e = 0.0;
    const double F = e / d + f;
    // f is below flatStep here, so reaching it requires e > 0 and the quotient is defined. With
    // flatStep = 10, f = 4 and a move that costs 12, the new vertex lies at (10 - 4) / 12 = 0.5 of
    // the move.
    if (flatStep <= F) {
      ContactPoint_t v;
      if (ChainInterpolate(tool, dst, sv, (flatStep - f) / (e / d), &v) != ERR_OK) return 0;
      // A step below the rounding of far coordinates would not move: the
      // walk then takes the whole step, so it always gets on.
      if (ChainSamePoints(v, dst) && ChainInterpolate(tool, dst, sv, 1.0, &v) != ERR_OK) return 0;
      TafScanPointWrite(&v, out);
      *cursor = dstNode;
      return 1;
    }
    f = F;
    // With keepVertices each finite chain vertex on the way is returned as well, and the next call
    // starts counting again from zero there.
    if (keepVertices != 0) {
      *cursor = s;
      TraceVertexLoad(chain, s, out);
      return 1;
    }
    dst = sv;
    dstNode = s;
  }
  // The chain ran out before a full step. If nothing but vertical or empty moves remained, the
  // walk ends; otherwise the last finite vertex is returned once. With the cursor on the last node
  // the next call finds no vertex to visit and ends here.
  if (f == 0.0 && e == 0.0) return 0;
  *cursor = RingLastNode(chain);
  TraceVertexLoad(chain, reached, out);
  return 1;
}

// Recomputes both normals from the stored tool point and contacts, and leaves vertices with
// non-finite points as they are. An empty chain is no error. On a failure the vertices already
// passed keep their new normals.
ErrorKind TafTraceUpdateNormals(const MTool_t* tool, Trace_t* chain) {
  if (chain == nullptr || chain->nodes == nullptr) return ERR_OK;
  if (tool == nullptr || !ChainLayout(chain)) return ErrorFail(ERR_BAD_ARG, kSrc);
  RingNode_t* n = chain->nodes;
  do {
    ContactPoint_t p = ChainPointAt(n);
    if (ChainPointFinite(p)) {
      const Vec3_t tip = ChainTip(p);
      ErrorKind rc = TposContNormal(tool, &tip, &p.contactA, &p.normalA);
      if (rc == ERR_OK) rc = TposContNormal(tool, &tip, &p.contactB, &p.normalB);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TafScanPointWrite(&p, n->payload);
    }
    n = RingNodeNext(n);
  } while (n != chain->nodes);
  return ERR_OK;
}

// Limits each contact to the given height above the tool point. Sides are handled independently
// and a vertex is written back only if one of them changed; chains with too small a payload are
// passed over.
ErrorKind TafTraceClampContacts(double, const MTool_t* tool, double height, TraceListNode_t* chains) {
  if (chains == nullptr) return ERR_OK;
  TraceListNode_t* c = chains;
  do {
    Trace_t* chain = c->trace;
    if (ChainLayout(chain) && chain->nodes != nullptr) {
      RingNode_t* n = chain->nodes;
      do {
        ContactPoint_t p = ChainPointAt(n);
        const Vec3_t tip = ChainTip(p);
        bool changed = false;
        auto clamp = [&](Vec3_t* contact, Vec3_t* normal) {
          const bool finite = std::isfinite(tip.x) && std::isfinite(tip.y) && std::isfinite(tip.z) &&
                              std::isfinite(contact->x) && std::isfinite(contact->y) && std::isfinite(normal->x) &&
                              std::isfinite(normal->y) && std::isfinite(normal->z);
          // The negated comparison also leaves a contact alone when its height is NaN.
          if (!finite || !(contact->z - tip.z >= height)) return;
          // With the tip at z = 2 and a height of 5, a contact at z = 9 comes down to 7. A normal
          // (0.6, 0, 0.8) becomes (1, 0, 0), and the contact is then recomputed for that
          // horizontal normal.
          contact->z = tip.z + height;
          const double h = std::hypot(normal->x, normal->y);
          if (h > kTolZero) *normal = Vec3_t{normal->x / h, normal->y / h, 0.0};
          Vec3_t moved;
          // The lowered contact with its old x and y stands if there is no tool or the computation
          // fails.
          if (tool != nullptr && TposContContactFromTip(tool, &tip, normal, &moved) == ERR_OK) *contact = moved;
          changed = true;
        };
        clamp(&p.contactA, &p.normalA);
        clamp(&p.contactB, &p.normalB);
        if (changed) TafScanPointWrite(&p, n->payload);
        n = RingNodeNext(n);
      } while (n != chain->nodes);
    }
    c = TraceListNext(c);
  } while (c != chains);
  return ERR_OK;
}

// Each chain is untangled on its own; sides are not compared from one chain to the next. The chord
// tolerance is read once and used for all of them.
ErrorKind TafTraceUntangleSides(TraceListNode_t* chains) {
  if (chains == nullptr) return ERR_OK;
  double tol = 0.0;
  TolGet(TOL_SLOT_CHORD, &tol);
  TraceListNode_t* c = chains;
  do {
    ChainUntangle(c->trace, tol);
    c = TraceListNext(c);
  } while (c != chains);
  return ERR_OK;
}

// ---- Contact regions -------------------------------------------------------------

ErrorKind TafTraceContactOutline(const Trace_t* chain, Trace_t** outline) {
  if (outline == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *outline = nullptr;
  if (chain == nullptr || chain->nodes == nullptr) return ERR_OK;
  if (!ChainLayout(chain)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* raw = nullptr;
  ErrorKind rc = TraceCreate(&raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner made(raw);
  // Only positions go into the outline; flags and other words of its vertices start at zero.
  auto add = [&](const Vec3_t& p) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, p);
    return TraceAddVertex(made.trace, &v);
  };
  const RingNode_t* const first = chain->nodes;
  const RingNode_t* n = first;
  // Contacts A are added from first to last and contacts B from last to first, so the two sides
  // enclose the band between them. Three vertices give A0 A1 A2 B2 B1 B0, and A0 is added again to
  // close the loop.
  do {
    const ContactPoint_t p = ChainPointAt(n);
    if (ChainPointFinite(p) && rc == ERR_OK) rc = add(p.contactA);
    n = RingNodeNext(n);
  } while (n != first);
  n = RingLastNode(chain);
  do {
    const ContactPoint_t p = ChainPointAt(n);
    if (ChainPointFinite(p) && rc == ERR_OK) rc = add(p.contactB);
    n = RingNodePrev(n);
  } while (n != RingLastNode(chain));
  if (rc == ERR_OK && made.trace->nodes != nullptr) rc = add(TraceVertexPos(TraceFirstVertex(made.trace)));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // If no vertex was finite, *outline stays null and the result is still ERR_OK, which
  // RegionsOfChain relies on.
  if (made.trace->nodes != nullptr) *outline = made.Release();
  return ERR_OK;
}

// Callback for TraceRemoveVertices, where 1 marks the vertex for removal; limit points to a double
// holding a cosine. The test is the XY dot product of the directions to both neighbours: -1 where
// the path runs straight on, 1 where it turns back on itself. From (0,0) to (10,0) and back to
// (1,0) gives 1 at the middle vertex.
int TafTraceSpikeVertex(void* limit, const TraceVertex_t* vertex, const TraceVertex_t* previous,
                        const TraceVertex_t* next) {
  if (limit == nullptr || vertex == nullptr || previous == nullptr || next == nullptr) return 0;
  if (vertex->flags == kTafTraceKeepFlags) return 0;
  auto arm = [vertex](const TraceVertex_t* to) {
    Vec3_t d{to->x - vertex->x, to->y - vertex->y, 0.0};
    const double length = geo::LenXY(d);
    // An arm too short to give a direction is not scaled, so its dot product stays near 0 and
    // nothing is divided by a tiny length.
    if (length >= kTolPoint) d = geo::Scale(d, 1.0 / length);
    return d;
  };
  return geo::Dot(arm(previous), arm(next)) > *static_cast<const double*>(limit) ? 1 : 0;
}

// All chains contribute to one list. It is handed over only when every chain succeeded; on a
// failure *regions stays null and the regions made so far are freed with their owner.
ErrorKind TafTraceContactRegions(TraceListNode_t* chains, TraceListNode_t** regions) {
  if (regions == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *regions = nullptr;
  if (chains == nullptr) return ERR_OK;
  TraceListOwner made;
  TraceListNode_t* c = chains;
  do {
    if (c->trace != nullptr && ChainLayout(c->trace)) {
      const ErrorKind rc = RegionsOfChain(c->trace, &made.list);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    c = TraceListNext(c);
  } while (c != chains);
  *regions = made.Release();
  return ERR_OK;
}

// ---- Slope pieces ------------------------------------------------------------------

ErrorKind TafTraceCopyPiece(const MTool_t* tool, double extension, double minLength, Trace_t* chain,
                            RingNode_t* startNode, RingNode_t* endNode, TraceListNode_t** pieces) {
  if (pieces == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!ChainHasSegment(chain) || startNode == nullptr) return ERR_OK;
  if (!ChainLayout(chain)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Without a usable minimum, a piece must be longer than twice the extension to be extended: with
  // an extension of 3, a piece of length 5 is copied as it is.
  if (minLength < kTolPoint) minLength = 2.0 * extension;
  Trace_t* raw = nullptr;
  ErrorKind rc = TraceCreateLike(chain, &raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner piece(raw);
  RingNode_t* const last = RingLastNode(chain);
  RingNode_t* n = startNode;
  for (;;) {
    rc = RingAdd(piece.trace, n->payload);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Both end vertices are included. Stopping at the last node as well keeps the copy from
    // running round the ring when endNode is null or lies before startNode.
    if (n == endNode || n == last) break;
    n = RingNodeNext(n);
  }
  // The length is taken before either extension, so one decision covers both ends. An end that
  // coincides with the chain's own end has nothing to follow and is left alone.
  if (extension > kTolPoint && PieceLength(piece.trace) > minLength) {
    if (n != last) {
      rc = PieceExtend(tool, extension, chain, n, true, piece.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (startNode != chain->nodes) {
      rc = PieceExtend(tool, extension, chain, startNode, false, piece.trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(piece.trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The node holds the trace from here on, so the owner must let go of it, or it would be freed
  // twice.
  piece.Release();
  BsListAppendTyped(node, pieces);
  return ERR_OK;
}

// Walks the segments with one open run, either steep or shallow, marked by its start node. When
// the class changes, a run that is long enough is copied out and the next one starts at the same
// vertex, so neighbouring pieces share it. The chain is only read, except that one with fewer than
// two vertices is destroyed; the node stays the caller's in every case.
ErrorKind TafTraceSplitBySlope(double angle, const MTool_t* tool, double extension, double minSteep,
                               double minShallow, TraceListNode_t* chainNode, TraceListNode_t** steep,
                               TraceListNode_t** shallow) {
  if (chainNode == nullptr || steep == nullptr || shallow == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* chain = chainNode->trace;
  if (chain == nullptr) return ERR_OK;
  if (!ChainHasSegment(chain)) {
    RingDestroy(&chainNode->trace);
    return ERR_OK;
  }
  RingNode_t* steepStart = nullptr;
  RingNode_t* shallowStart = nullptr;
  double sum = 0.0, uz0 = 0.0;
  RingNode_t* cursor = nullptr;
  TraceSegment_t segment{};
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK && TraceNextSegment(chain, &cursor, &segment) != 0) {
    // Segments that are not lines, or have no length, neither change the class nor add to the
    // run's length; they are copied along with the run around them.
    if (segment.kind != TRACE_SEG_LINE) continue;
    const Vec3_t a = TraceVertexPos(segment.vertex[0]), b = TraceVertexPos(segment.vertex[1]);
    const double length = geo::Dist(a, b);
    if (!(length > kTolZero)) continue;
    const double uz = (b.z - a.z) / length;
    RingNode_t* const n = segment.startNode;
    sum += length;
    // A slope of exactly the limit angle counts as steep.
    if (PieceSlopeDeg(a, b) >= angle) {
      if (steepStart != nullptr) {
        // A steep run is also cut where it changes between rising and falling, provided it is long
        // enough. Otherwise it goes on, and uz0 keeps the direction recorded for the run.
        if (uz * uz0 < 0.0 && sum > minSteep) {
          rc = TafTraceCopyPiece(tool, extension, minSteep, chain, steepStart, n, steep);
          steepStart = n;
          uz0 = uz;
          sum = 0.0;
        }
      } else if (shallowStart != nullptr) {
        if (sum > minShallow) {
          rc = TafTraceCopyPiece(tool, extension, minShallow, chain, shallowStart, n, shallow);
          steepStart = n;
          sum = 0.0;
        } else {
          // A shallow run that is too short is not copied but becomes the beginning of the steep
          // one, and sum keeps counting. With minShallow = 5, a shallow start of 2 followed by a
          // steep segment of 1 gives 3, so the steep run begins at the first vertex.
          steepStart = shallowStart;
        }
        uz0 = uz;
        shallowStart = nullptr;
      } else {
        steepStart = n;
        uz0 = uz;
      }
    } else if (shallowStart == nullptr) {
      if (steepStart != nullptr) {
        if (sum > minSteep) {
          rc = TafTraceCopyPiece(tool, extension, minSteep, chain, steepStart, n, steep);
          shallowStart = n;
          sum = 0.0;
        } else {
          // The same in the other direction: the short steep run is absorbed by the shallow one
          // that follows.
          shallowStart = steepStart;
        }
        uz0 = uz;
        steepStart = nullptr;
      } else {
        shallowStart = n;
        uz0 = uz;
      }
    }
  }
  // At most one of the two starts is set here. The open run is copied to the end of the chain
  // whatever its length; short ones are sorted out later by TafTraceSortSlopePieces.
  if (rc == ERR_OK && steepStart != nullptr)
    rc = TafTraceCopyPiece(tool, extension, minSteep, chain, steepStart, RingLastNode(chain), steep);
  if (rc == ERR_OK && shallowStart != nullptr)
    rc = TafTraceCopyPiece(tool, extension, minShallow, chain, shallowStart, RingLastNode(chain), shallow);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Replaces the list by its shallow pieces. With all lengths 0, every change of class cuts and
// nothing is extended; the steep pieces are freed at the end of each turn. On a failure the chain
// at hand goes back to the front of *chains, while those already split are gone.
ErrorKind TafTraceKeepShallow(double angle, const MTool_t* tool, TraceListNode_t** chains) {
  if (chains == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner kept;
  while (*chains != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(chains, &node);
    TraceListOwner steep, shallow;
    const ErrorKind rc = TafTraceSplitBySlope(angle, tool, 0.0, 0.0, 0.0, node, &steep.list, &shallow.list);
    if (rc != ERR_OK) {
      PiecePrepend(node, chains);
      return ErrorFail(rc, kSrc);
    }
    TraceFreeList(&node);
    BsListAppendListTyped(shallow.Release(), &kept.list);
  }
  *chains = kept.Release();
  return ERR_OK;
}

// Splits all chains, then tries to hide short pieces inside pieces of the other kind, and finally
// joins the ones nobody took among themselves. *chains is consumed; if a split fails, the failing
// chain is put back at its head.
ErrorKind TafTraceSortSlopePieces(double tolerance, const MTool_t* tool, double angle, double minSteep,
                                  double minShallow, double extension, TraceListNode_t** chains,
                                  TraceListNode_t** steep, TraceListNode_t** shallow, TraceListNode_t** shortPieces) {
  // The results are cleared before the arguments are checked, so a rejected call leaves no stale
  // lists behind.
  if (steep != nullptr) *steep = nullptr;
  if (shallow != nullptr) *shallow = nullptr;
  if (shortPieces != nullptr) *shortPieces = nullptr;
  if (chains == nullptr || steep == nullptr || shallow == nullptr || shortPieces == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Pieces no longer than this are not treated as short pieces and stay in the list they were
  // sorted into.
  const double sliver = kTafTraceShortShare * tolerance;
  if (!std::isfinite(sliver) || !std::isfinite(minSteep) || !std::isfinite(minShallow))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  while (*chains != nullptr) {
    TraceListNode_t* node = nullptr;
    BsListPopFirstTyped(chains, &node);
    const ErrorKind rc = TafTraceSplitBySlope(angle, tool, extension, minSteep, minShallow, node, steep, shallow);
    if (rc != ERR_OK) {
      PiecePrepend(node, chains);
      return ErrorFail(rc, kSrc);
    }
    TraceFreeList(&node);
  }
  TraceListOwner shortSteep, shortShallow, leftSteep, leftShallow;
  // Both lists give up their short pieces before either is offered any, so a short steep piece
  // meets only shallow pieces that are not short themselves, and the other way round.
  PieceTakeShort(sliver, minSteep, steep, &shortSteep.list);
  PieceTakeShort(sliver, minShallow, shallow, &shortShallow.list);
  ErrorKind rc = PieceOffer(&shortSteep.list, shallow, &leftSteep.list);
  if (rc == ERR_OK) rc = PieceOffer(&shortShallow.list, steep, &leftShallow.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(leftSteep.Release(), shortPieces);
  BsListAppendListTyped(leftShallow.Release(), shortPieces);
  if (*shortPieces != nullptr) {
    rc = PieceJoinShort(shortPieces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Steep pieces are directed by height and the others by TafScanOrientChains. Height mode 0 makes
// steep pieces climb, 1 makes them descend, and other values leave them as they are.
ErrorKind TafTraceOrientPieces(double, int32_t heightMode, int32_t reverseMode, TraceListNode_t* steep,
                               TraceListNode_t* shallow, TraceListNode_t* shortPieces) {
  if (steep != nullptr && (heightMode == 0 || heightMode == 1)) {
    TraceListNode_t* n = steep;
    do {
      Vec3_t start{}, end{}, tangent{};
      if (n->trace != nullptr && n->trace->nodes != nullptr &&
          TraceEndTangent(0, n->trace, &start, &tangent) == ERR_OK &&
          TraceEndTangent(1, n->trace, &end, &tangent) == ERR_OK) {
        // In mode 0 a piece from z = 5 to z = 2 gives 3 and is reversed to climb from 2 to 5; in
        // mode 1 it gives -3 and stays. Ends within kTafTracePieceGap in height count as level,
        // and the piece keeps its direction.
        const double rise = heightMode == 0 ? start.z - end.z : end.z - start.z;
        if (rise > kTafTracePieceGap) RingReverse(n->trace);
      }
      n = TraceListNext(n);
    } while (n != steep);
  }
  ErrorKind rc = PieceOrientSides(reverseMode, shallow);
  if (rc == ERR_OK) rc = PieceOrientSides(reverseMode, shortPieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
