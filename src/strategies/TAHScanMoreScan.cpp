// Further level and contour operations on scan-line buffers and the contours
// traced from them: grid-index joins of open contours, lines padded at the
// buffer's border, crossings two buffers share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/ring.h"
#include "buffers/Sbuff.h"
#include "strategies/TAHScanMore.h"

namespace {

// Works on records and vertices that carry the index of a grid node, and uses that index instead
// of distances to decide what belongs together. Open contours are lengthened by a copy of a nearby
// vertex, found through a hash of grid indices. Scan lines get a record at each end of the grid
// where none stands yet, and crossings that two buffers hold on the same line and node are taken
// out of both. The join and the removal share GridKey, and both gather what they need before they
// change a ring.
const char kSrc[] = "src/TAHScanMore";

// A line's first or last record this close (along the line) to the line's
// end node is at it.
constexpr double kPadReach = 1e-9;

// Each index is cut to 32 bits before packing, otherwise the sign bits of a negative iy would
// overwrite ix. The pair 1, -1 becomes 0x00000001FFFFFFFF. Indices that differ by a multiple of
// 2^32 share a key.
uint64_t GridKey(int64_t ix, int64_t iy) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(ix)) << 32) | static_cast<uint32_t>(iy);
}

// A snapshot of one contour: the nodes in ring order as they were before any join. The trace stays
// the property of the list, and a contour without vertices counts as not open.
struct JoinContour {
  Trace_t* trace;
  std::vector<const RingNode_t*> vertices;
  bool open;
};

// The vertex picked for one end of a contour, as positions in the snapshot. A contour of -1 means
// that nothing was in reach, and the distance counts grid steps.
struct JoinPick {
  int32_t contour = -1;
  int32_t vertex = -1;
  int32_t distance = 0;
};

// A copy of the source node's payload laid out for the target ring (the
// common prefix copied, the rest zero).
std::vector<unsigned char> PayloadFor(const Trace_t* target, const Trace_t* source, const RingNode_t* node) {
  std::vector<unsigned char> bytes(static_cast<size_t>(target->payloadSize), 0);
  // The smaller of both sizes is taken, because a longer copy would read past the source's payload
  // or write past the buffer.
  const size_t common = static_cast<size_t>(std::min(target->payloadSize, source->payloadSize));
  std::memcpy(bytes.data(), node->payload, common);
  return bytes;
}

}  // namespace

// Runs in three passes: snapshot and hash, picks for both ends of each open contour, then the
// growing of the rings. A failure in the last pass leaves the ends already grown, and the count
// includes them.
ErrorKind TahScanJoinByGridIndex(TraceListNode_t** list, int32_t* joined) {
  if (joined != nullptr) *joined = 0;
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  std::vector<JoinContour> contours;
  TraceListNode_t* ln = *list;
  do {
    JoinContour c{ln->trace, {}, false};
    if (c.trace != nullptr && c.trace->nodes != nullptr) {
      const RingNode_t* n = c.trace->nodes;
      do {
        c.vertices.push_back(n);
        n = RingNodeNext(n);
      } while (n != c.trace->nodes);
      c.open = TraceIsClosedXY(c.trace) == 0;
    }
    contours.push_back(std::move(c));
    ln = TraceListNext(ln);
  } while (ln != *list);
  // Every vertex under its grid index, in list and ring order.
  std::unordered_map<uint64_t, std::vector<std::pair<int32_t, int32_t>>> grid;
  for (size_t c = 0; c < contours.size(); ++c) {
    for (size_t v = 0; v < contours[c].vertices.size(); ++v) {
      const TraceVertex_t* p = TraceNodeVertex(contours[c].vertices[v]);
      grid[GridKey(p->auxIndex0, p->auxIndex1)].emplace_back(static_cast<int32_t>(c), static_cast<int32_t>(v));
    }
  }
  // The picks first, the ends grown after: a join never sees another's vertex.
  std::vector<JoinPick> picks(2 * contours.size());
  for (size_t c = 0; c < contours.size(); ++c) {
    const JoinContour& own = contours[c];
    if (!own.open || own.vertices.size() < 2) continue;
    const int32_t count = static_cast<int32_t>(own.vertices.size());
    for (int end = 0; end < 2; ++end) {
      const TraceVertex_t* e = TraceNodeVertex(own.vertices[end == 0 ? 0 : own.vertices.size() - 1]);
      JoinPick& best = picks[2 * c + static_cast<size_t>(end)];
      for (int64_t dx = -kTahMoreJoinReach; dx <= kTahMoreJoinReach; ++dx) {
        // The search covers a diamond, with dx and dy together at most the reach. With a reach of
        // 2, a dx of -1 leaves dy from -1 to 1.
        const int64_t reachY = kTahMoreJoinReach - (dx < 0 ? -dx : dx);
        for (int64_t dy = -reachY; dy <= reachY; ++dy) {
          const auto found = grid.find(GridKey(e->auxIndex0 + dx, e->auxIndex1 + dy));
          if (found == grid.end()) continue;
          const TraceVertex_t* any = TraceNodeVertex(contours[static_cast<size_t>(found->second.front().first)]
                                                         .vertices[static_cast<size_t>(found->second.front().second)]);
          // Keys wrap at 32 bits: the bucket must hold the index itself.
          if (static_cast<int64_t>(any->auxIndex0) != e->auxIndex0 + dx ||
              static_cast<int64_t>(any->auxIndex1) != e->auxIndex1 + dy)
            continue;
          const int32_t d = static_cast<int32_t>((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
          for (const auto& [oc, ov] : found->second) {
            // An end may join its own contour, but not near either end, where it would find itself
            // or its neighbours. With 6 vertices and kTahMoreJoinOwnEnds at 1, indices 0, 1, 4 and
            // 5 are barred and 2 and 3 allowed.
            if (static_cast<size_t>(oc) == c && (ov <= kTahMoreJoinOwnEnds || ov >= count - 1 - kTahMoreJoinOwnEnds))
              continue;
            // Ties go to the earlier contour and then to the earlier vertex, so the order in which
            // the grid cells are visited does not affect the pick.
            const bool better = best.contour < 0 || d < best.distance ||
                                (d == best.distance && (oc < best.contour || (oc == best.contour && ov < best.vertex)));
            if (better) best = JoinPick{oc, ov, d};
            break;  // the bucket is in list order: its first allowed entry is its best
          }
        }
      }
    }
  }
  for (size_t c = 0; c < contours.size(); ++c) {
    for (int end = 0; end < 2; ++end) {
      const JoinPick& pick = picks[2 * c + static_cast<size_t>(end)];
      if (pick.contour < 0) continue;
      const JoinContour& other = contours[static_cast<size_t>(pick.contour)];
      // The pick refers to the snapshot and not to a position in the ring, so vertices already put
      // in front of the other contour do not shift it.
      const std::vector<unsigned char> payload =
          PayloadFor(contours[c].trace, other.trace, other.vertices[static_cast<size_t>(pick.vertex)]);
      const ErrorKind rc =
          end == 0 ? RingAddFirst(contours[c].trace, payload.data()) : RingAdd(contours[c].trace, payload.data());
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (joined != nullptr) ++*joined;
    }
  }
  return ERR_OK;
}

namespace {

// The position of a record along its line: y on a column line, x on a row.
double AlongLine(bool column, const SbuffPoint_t* p) { return column ? p->v.y : p->v.x; }

// One routine serves both directions. On column lines k is the x index and the records run along
// y; on row lines the roles are swapped.
ErrorKind PadLines(double z, bool column, const Sbuff_t* sbuff, const ArrayPtr_t* lines) {
  const int32_t count = column ? sbuff->nodesX : sbuff->nodesY;
  const int32_t along = column ? sbuff->nodesY : sbuff->nodesX;
  // With fewer than two nodes along the line, start and end would be the same place.
  if (lines == nullptr || along < 2) return ERR_OK;
  const double start = column ? SbuffNodeY(sbuff, 0) : SbuffNodeX(sbuff, 0);
  const double end = column ? SbuffNodeY(sbuff, along - 1) : SbuffNodeX(sbuff, along - 1);
  for (int32_t k = 0; k < count; ++k) {
    Ring_t* line = SbuffLine(lines, k);
    if (line == nullptr) continue;
    // The records carry the grid index of the node they stand on: 0 and the
    // last node of the line.
    for (int atEnd = 0; atEnd < 2; ++atEnd) {
      // This is read anew for each end. On an empty line the first turn adds the start record, and
      // the second finds it as the last one and adds the end record behind it.
      const RingNode_t* extreme = line->nodes == nullptr ? nullptr : (atEnd == 0 ? line->nodes : RingNodePrev(line->nodes));
      if (extreme != nullptr) {
        const double s = AlongLine(column, SbuffNodePoint(extreme));
        // A record at or beyond the end node also counts as being there. With nodes from 0 to 10
        // and records from 0.5 to 10, only the start is padded.
        if (atEnd == 0 ? s <= start + kPadReach : s >= end - kPadReach) continue;
      }
      SbuffPoint_t record{};
      const int32_t cell = atEnd == 0 ? 0 : along - 1;
      const double s = atEnd == 0 ? start : end;
      record.v.x = column ? SbuffNodeX(sbuff, k) : s;
      record.v.y = column ? s : SbuffNodeY(sbuff, k);
      record.v.z = z;
      SbuffIx(&record) = column ? k : cell;
      SbuffIy(&record) = column ? cell : k;
      // The start record goes to the front and the end record to the back, which keeps the line in
      // order along its axis.
      const ErrorKind rc = atEnd == 0 ? RingAddFirst(line, &record) : SbuffLineAdd(line, &record);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanPadScanLines(double z, Sbuff_t* sbuff) {
  if (sbuff == nullptr || sbuff->colLines == nullptr || sbuff->rowLines == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  if (!std::isfinite(z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Columns come before rows, so a failure among the rows leaves the columns padded.
  ErrorKind rc = PadLines(z, true, sbuff, sbuff->colLines);
  if (rc == ERR_OK) rc = PadLines(z, false, sbuff, sbuff->rowLines);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

std::unordered_multiset<uint64_t> LineKeys(const Ring_t* line) {
  std::unordered_multiset<uint64_t> keys;
  if (line == nullptr || line->nodes == nullptr) return keys;
  const RingNode_t* n = line->nodes;
  do {
    const SbuffPoint_t* p = SbuffNodePoint(n);
    keys.insert(GridKey(SbuffIx(p), SbuffIy(p)));
    n = RingNodeNext(n);
  } while (n != line->nodes);
  return keys;
}

ErrorKind DropKeys(const std::unordered_multiset<uint64_t>& keys, Ring_t* line) {
  if (line == nullptr || line->nodes == nullptr || keys.empty()) return ERR_OK;
  std::vector<RingNode_t*> drop;
  RingNode_t* n = line->nodes;
  do {
    const SbuffPoint_t* p = SbuffNodePoint(n);
    if (keys.count(GridKey(SbuffIx(p), SbuffIy(p))) != 0) drop.push_back(n);
    n = RingNodeNext(n);
  } while (n != line->nodes);
  // The nodes are collected first and removed afterwards, because removal during the walk would
  // break the step to the next node and the test for the ring's first one.
  for (RingNode_t* d : drop) {
    const ErrorKind rc = RingRecycleNodeUnchecked(d, line);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanRemoveSharedCrossings(Sbuff_t* a, Sbuff_t* b) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Lines are paired by number and records by grid index, which only makes sense on grids with the
  // same node counts.
  if (a->nodesX != b->nodesX || a->nodesY != b->nodesY || a->colLines2 == nullptr || a->rowLines2 == nullptr ||
      b->colLines2 == nullptr || b->rowLines2 == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t count = pass == 0 ? a->nodesX : a->nodesY;
    const ArrayPtr_t* la = pass == 0 ? a->colLines2 : a->rowLines2;
    const ArrayPtr_t* lb = pass == 0 ? b->colLines2 : b->rowLines2;
    for (int32_t k = 0; k < count; ++k) {
      Ring_t* ra = SbuffLine(la, k);
      Ring_t* rb = SbuffLine(lb, k);
      if (ra == nullptr || rb == nullptr) continue;
      // Both key sets first: a crossing shared is removed from both lines.
      std::unordered_multiset<uint64_t> ka = LineKeys(ra), kb = LineKeys(rb);
      // Leaves in ka only the keys that kb holds too. With keys 1, 2, 2 on one line and 2, 3 on
      // the other, both records at 2 leave the first line and the one at 2 leaves the second.
      for (auto it = ka.begin(); it != ka.end();) it = kb.count(*it) != 0 ? std::next(it) : ka.erase(it);
      ErrorKind rc = DropKeys(ka, ra);
      if (rc == ERR_OK) rc = DropKeys(ka, rb);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}
