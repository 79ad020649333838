/*
 * Cuts the contours of many z levels out of one set of tool drops. The box is worked tile by tile:
 * the shared buffer is set up and filled, its primary lines are flattened into an index, and then
 * level after level writes its crossings into the secondary lines, which are traced and chained
 * into that level's list. All levels use the same secondary lines, so a level must be traced
 * before the next one's crossings are cut. The index points into the buffer's own points and has
 * to be rebuilt after each fill. Joining across the whole box, simplifying and orienting wait
 * until the last tile is done.
 */
#include "strategies/TAHScanContours.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "base/tol.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffScan.h"
#include "buffers/SbuffTrace.h"
#include "position/Tpos.h"
#include "surface/Geom.h"
#include "trace/traceFilters.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/TAHScanContours";

// The z of the last level of the list, else the floor below the part.
double LowestLevel(const TahScanFillContext* c) {
  // The list is a ring with the highest level first, so the node before its head is the lowest.
  if (c->levels != nullptr) return static_cast<const TahLevel_t*>(c->levels->prev)->z;
  return c->floorZ;
}

// Whether the level z between heights a and b (each with its validity)
// needs a finer position.
int32_t LevelWantsRefine(double z, int32_t aValid, double a, int32_t bValid, double b) {
  // A position without a height counts as below the level, so beside one only a height at or above
  // the band asks for refinement. With z = 10, heights 12 and 8 give 1, and so do 10 and 12,
  // because one end merely touches the level; 12 and 11 give 0.
  const double e = kTahScanLevelBand;
  if (aValid != 0 && bValid == 0) return a >= z + e ? 1 : 0;
  if (aValid == 0 && bValid != 0) return b >= z + e ? 1 : 0;
  if (aValid == 0) return 0;
  if (a > z + e && b > z + e) return 0;
  if (a < z - e && b < z - e) return 0;
  if (std::fabs(a - z) <= e && std::fabs(b - z) <= e) return 0;
  return 1;
}

// Casting a double outside the int32_t range is undefined, so such values become -1; the negated
// test catches NaN as well. Inside the range the fraction is cut off: 2.9 gives 2.
int32_t TruncIndex(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return -1;
  return static_cast<int32_t>(v);
}

int32_t RoundIndex(double v) {
  const double k = MathRoundNearest(v);
  if (!(k > -2147483648.0 && k < 2147483647.0)) return -1;
  return static_cast<int32_t>(k);
}

// The primary lines of a filled tile laid out flat: every line's points and
// their heights side by side, column lines first, so that each level's
// crossing scan reads a run of doubles instead of walking the rings.
struct LineIndex {
  // Line i owns the entries from start[i] up to start[i + 1]; row line j is entry nodesX + j.
  std::vector<int64_t> start;  // nodesX + nodesY + 1 offsets
  // Borrowed from the buffer's line rings: they hold only until those lines change.
  std::vector<const SbuffPoint_t*> points;
  std::vector<double> z;
};

// Clearing first lets one index be reused from tile to tile. If memory runs out, the index is left
// partly built and must not be read.
ErrorKind BuildLineIndex(const Sbuff_t* buf, LineIndex* index) {
  try {
    index->start.clear();
    index->points.clear();
    index->z.clear();
    for (const ArrayPtr_t* lines : {buf->colLines, buf->rowLines}) {
      const int32_t count = lines == buf->colLines ? buf->nodesX : buf->nodesY;
      for (int32_t i = 0; i < count; ++i) {
        // The offset is pushed before the line is looked at, so a missing or empty line still gets
        // its entry, with an empty range. Columns of 3, 0 and 2 points give the offsets 0, 3, 3,
        // 5.
        index->start.push_back(static_cast<int64_t>(index->points.size()));
        const Ring_t* line = SbuffLine(lines, i);
        if (line == nullptr || line->nodes == nullptr) continue;
        const RingNode_t* n = line->nodes;
        do {
          const SbuffPoint_t* p = SbuffNodePoint(n);
          index->points.push_back(p);
          index->z.push_back(p->v.z);
          n = RingNodeNext(n);
        } while (n != line->nodes);
      }
    }
    // The closing offset lets the last line's end be read like that of the others.
    index->start.push_back(static_cast<int64_t>(index->points.size()));
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  return ERR_OK;
}

// The crossings of level z along one primary line (points [from, to) of
// the index) into its secondary line. alongY: a column line (the
// along-line coordinate is y).
ErrorKind LineCrossings(double z, const Sbuff_t* buf, int32_t alongY, const LineIndex& index, int64_t from,
                        int64_t to, Ring_t* out) {
  // The secondary line still holds the previous level's crossings, which must not mix with this
  // level's.
  ErrorKind rc = RingClear(out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double e = kTahScanLevelBand;
  const double* zs = index.z.data();
  // Testing k + 1 against the end keeps a line of no points or one point out of the loop.
  for (int64_t k = from; k + 1 < to; ++k) {
    const double za = zs[k];
    const double zb = zs[k + 1];
    // Most pairs lie wholly above or below the level.
    if (std::fmax(za, zb) < z + e || std::fmin(za, zb) > z + e) continue;
    const SbuffPoint_t* p = index.points[static_cast<size_t>(k)];
    const SbuffPoint_t* q = index.points[static_cast<size_t>(k + 1)];
    const SbuffPoint_t* lo = p->v.z <= q->v.z ? p : q;
    const SbuffPoint_t* hi = lo == p ? q : p;
    // The lower end may stand on the level, but the upper must rise above it. At z = 5 the heights
    // 5 and 8 give t = 0, a crossing at the lower point itself. A NaN height fails the test, so
    // its pair is skipped.
    if (!(hi->v.z >= z + e && (lo->v.z < z - e || std::fabs(lo->v.z - z) <= e))) continue;
    // The share of the way from the lower to the upper point: at z = 5, heights 2 and 8 give 0.5.
    // The position and the contact are both interpolated with it.
    const double t = (z - lo->v.z) / (hi->v.z - lo->v.z);
    SbuffPoint_t c{};
    c.v.flags = lo->v.flags;
    c.v.x = lo->v.x + t * (hi->v.x - lo->v.x);
    c.v.y = lo->v.y + t * (hi->v.y - lo->v.y);
    c.v.z = z;
    const Vec3_t& a = lo->v.auxPoint0;
    const Vec3_t& b = hi->v.auxPoint0;
    c.v.auxPoint0 = Vec3_t{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    if (alongY != 0) {
      // The index across the line is the line's own and is copied; the one along it follows from
      // the crossing's place. A crossing 2.7 spacings above the box's lower side gets row 2.
      c.v.auxIndex0 = lo->v.auxIndex0;
      c.v.auxIndex1 = TruncIndex((c.v.y - buf->box.min[1]) / buf->spacingY);
    } else {
      c.v.auxIndex0 = TruncIndex((c.v.x - buf->box.min[0]) / buf->spacingX);
      c.v.auxIndex1 = lo->v.auxIndex1;
    }
    // Crossings come in line order: a repeat can only be the last one.
    if (out->nodes != nullptr) {
      // A valley point standing on the level is found from both sides: at z = 5 the heights 8, 5,
      // 8 yield the same crossing twice, and the second is dropped here.
      const SbuffPoint_t* last = SbuffNodePoint(RingLastNode(out));
      const double d = alongY != 0 ? last->v.y - c.v.y : last->v.x - c.v.x;
      if (std::fabs(d) <= e) continue;
    }
    rc = SbuffLineAdd(out, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Must pass before the lines are indexed, since BuildLineIndex and IndexedCrossings read both
// families without testing them.
ErrorKind CheckCrossingBuffer(const Sbuff_t* sbuff) {
  if (sbuff == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (sbuff->colLines2 == nullptr || sbuff->rowLines2 == nullptr || sbuff->colLines == nullptr ||
      sbuff->rowLines == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// TahScanLevelCrossings over an index of the buffer's current lines.
ErrorKind IndexedCrossings(double z, Sbuff_t* sbuff, const LineIndex& index) {
  // The index must have been built from the lines as they stand now: its offsets are looked up by
  // nodesX and nodesY.
  for (int32_t i = 0; i < sbuff->nodesX; ++i) {
    const ErrorKind rc = LineCrossings(z, sbuff, 1, index, index.start[static_cast<size_t>(i)],
                                       index.start[static_cast<size_t>(i) + 1], SbuffLine(sbuff->colLines2, i));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (int32_t j = 0; j < sbuff->nodesY; ++j) {
    const size_t k = static_cast<size_t>(sbuff->nodesX) + static_cast<size_t>(j);
    const ErrorKind rc =
        LineCrossings(z, sbuff, 0, index, index.start[k], index.start[k + 1], SbuffLine(sbuff->rowLines2, j));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Frees whatever list it still holds when the scope ends, so early returns need no cleanup. Code
// that hands the list on must null the pointer, or the traces would be freed under their new
// owner.
struct ListOwner {
  TraceListNode_t* list = nullptr;
  ~ListOwner() { TraceFreeList(&list); }
};

// Moves the traces of length <= kTahScanShortTrace from *list to *aside.
ErrorKind SetShortAside(TraceListNode_t** list, TraceListNode_t** aside) {
  TraceListNode_t* keep = nullptr;
  while (*list != nullptr) {
    TraceListNode_t* n = *list;
    // The node is unlinked before it is appended elsewhere, because both lists use the same links.
    // Taking the head each time keeps the order within both lists.
    BsListRemoveTyped(n, list);
    double len = 0.0;
    const ErrorKind rc = n->trace != nullptr ? TraceLength(n->trace, &len) : ERR_OK;
    // A node without a trace has length 0 and goes aside. A trace whose length cannot be measured
    // stays with the long ones, and its error is not passed on.
    TraceListNode_t** to = rc == ERR_OK && len <= kTahScanShortTrace ? aside : &keep;
    BsListAppendTyped(n, to);
  }
  *list = keep;
  return ERR_OK;
}

// Short traces set aside, the others chained at the distance, the short
// ones put back and everything chained again; *aside is empty afterwards,
// also on a failure.
ErrorKind ChainAroundShort(double distance, TraceListNode_t** list) {
  ListOwner aside;
  ErrorKind rc = SetShortAside(list, &aside.list);
  // The longer pieces are joined among themselves first, so a tiny one cannot take the place of a
  // proper partner. If this fails, the short traces still set aside are freed by their owner.
  if (rc == ERR_OK && *list != nullptr) rc = SbuffScanChainTraces(distance, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (aside.list != nullptr) {
    BsListAppendListTyped(aside.list, list);
    aside.list = nullptr;
  }
  if (*list != nullptr) rc = SbuffScanChainTraces(distance, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The level's contours of the current tile: crossings, tracing, chaining.
ErrorKind TileLevel(CProgressMonitor* progress, double spacing, double tol, Sbuff_t* buf, const LineIndex& index,
                    TahLevel_t* level) {
  // Overwrites the secondary lines of the previous level, so the tracing has to follow at once.
  ErrorKind rc = IndexedCrossings(level->z, buf, index);
  if (rc == ERR_OK)
    rc = SbuffTraceContours(1, buf, buf->colLines2, buf->rowLines2, nullptr, nullptr, nullptr, &level->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ProgressMonitorCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  if (level->traces == nullptr) return ERR_OK;
  // The list also holds the pieces from earlier tiles, so contours cut by a tile border can be
  // joined here already. The reach is two spacings: 1.0 at a spacing of 0.5.
  rc = ChainAroundShort(2.0 * spacing, &level->traces);
  if (rc == ERR_OK && level->traces != nullptr)
    rc = TraceListRemoveVertices(kTahScanTileVertexShare * tol, nullptr, nullptr, &level->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// After all tiles: indices over the whole box, open pieces chained and
// closed in passes of growing reach, the list cleaned and simplified.
ErrorKind FinishLevel(const Box_t* box, double spacing, double tol, TahLevel_t* level) {
  if (level->traces == nullptr) return ERR_OK;
  TraceListNode_t* n = level->traces;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr && TraceHasField(t, offsetof(TraceVertex_t, auxPoint0)) != 0) {
      RingNode_t* node = t->nodes;
      do {
        TraceVertex_t* v = TraceNodeVertex(node);
        // The crossings' indices were counted from the buffer's box, not from the whole scan's, so
        // they are computed anew from the place. At spacing 0.5 an x lying 3.1 past the box's side
        // gives 6.2, rounded to 6.
        v->auxIndex0 = RoundIndex((v->x - box->min[0]) / spacing);
        v->auxIndex1 = RoundIndex((v->y - box->min[1]) / spacing);
        node = RingNodeNext(node);
      } while (node != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != level->traces);
  ListOwner closed;
  // Closed contours are taken out so that the passes below join open pieces only to open pieces.
  ErrorKind rc = TraceListMoveClosed(&level->traces, &closed.list);
  // With three passes the reach is 2, 4 and 6 spacings. Near ends are joined before farther ones
  // are considered, and what closes in a pass leaves the list before the next, wider one.
  for (int32_t k = 1; rc == ERR_OK && k <= kTahScanClosePasses && level->traces != nullptr; ++k) {
    rc = ChainAroundShort(k * 2.0 * spacing, &level->traces);
    if (rc == ERR_OK && level->traces != nullptr) rc = SbuffScanCloseContours(level->traces);
    if (rc == ERR_OK) rc = TraceListMoveClosed(&level->traces, &closed.list);
  }
  // Runs before the error is looked at, so the closed contours return to the level even when a
  // pass failed.
  if (closed.list != nullptr) {
    BsListAppendListTyped(closed.list, &level->traces);
    closed.list = nullptr;
  }
  if (rc == ERR_OK && level->traces != nullptr) rc = TraceListClean(&level->traces);
  if (rc == ERR_OK && level->traces != nullptr)
    rc = TraceListRemoveVertices(kTahScanFinalVertexShare * tol, nullptr, nullptr, &level->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Closed contours run counter-clockwise whatever way the tracer went, so
  // that the corners a pocket's floor has are left turns.
  if (level->traces != nullptr) {
    // Reversing comes last, after all joining and simplifying. A trace that is open, or whose
    // orientation cannot be measured, keeps its direction.
    TraceListNode_t* t = level->traces;
    do {
      int32_t orientation = 0;
      if (t->trace != nullptr && TraceIsClosedXY(t->trace) != 0 && TraceOrientation(t->trace, &orientation) == ERR_OK &&
          orientation < 0)
        RingReverse(t->trace);
      t = TraceListNext(t);
    } while (t != level->traces);
  }
  return ERR_OK;
}

// The edge test of a fill keeping its nodes: each node position it sees
// is kept, and TahScanRefineFilter answers.
struct NodeKeeper {
  // The fill hands its edge test a single data pointer, so the context and the grid travel
  // together. Both are borrowed.
  TahScanFillContext* fill;
  TahScanNodeGrid* grid;
};

void KeepNode(TahScanNodeGrid* g, const TposResult_t* r) {
  // The place in units of the spacing from the grid's origin. With origin 0 and spacing 0.5, x =
  // 1.5 gives 3, a node; x = 1.7 gives 3.4, a position between nodes, which is not kept.
  const double s = (r->toolPosition.x - g->x0) / g->spacing;
  const double t = (r->toolPosition.y - g->y0) / g->spacing;
  const double i = std::round(s), j = std::round(t);
  if (std::fabs(s - i) > kTahScanNodeShare || std::fabs(t - j) > kTahScanNodeShare || i < 0 || j < 0 || i >= g->nx ||
      j >= g->ny)
    return;
  // Columns lie one after the other: with ny = 3, node (2, 1) is entry 7. A node seen from several
  // edges is written again, and the last position stands.
  TahScanNode& n = g->nodes[static_cast<size_t>(i) * static_cast<size_t>(g->ny) + static_cast<size_t>(j)];
  if (TposIsValid(r) != 0) {
    n.z = r->toolPosition.z;
    n.contact = r->contactPoint;
  } else {
    n.z = -std::numeric_limits<double>::infinity();
  }
}

// The answer is the plain filter's, so keeping the nodes does not change where the fill refines.
int32_t KeepNodesFilter(const TposResult_t* previous, const TposResult_t* current, void* data) {
  NodeKeeper* k = static_cast<NodeKeeper*>(data);
  if (previous != nullptr) KeepNode(k->grid, previous);
  if (current != nullptr) KeepNode(k->grid, current);
  return TahScanRefineFilter(previous, current, k->fill);
}

// Only x and y are tested; a z range that is not finite passes.
bool BoxFinite(const Box_t* b) {
  for (int k = 0; k < 2; ++k)
    if (!std::isfinite(b->min[k]) || !std::isfinite(b->max[k])) return false;
  return true;
}

}  // namespace

int32_t TahScanRefineFilter(const TposResult_t* previous, const TposResult_t* current, void* fillContext) {
  const TahScanFillContext* c = static_cast<const TahScanFillContext*>(fillContext);
  // Without levels nothing asks for a finer position, and the ring walk below needs at least one
  // node.
  if (c == nullptr || c->levels == nullptr || previous == nullptr || current == nullptr) return 0;
  const int32_t pv = TposIsValid(previous);
  const int32_t cv = TposIsValid(current);
  const TahLevel_t* level = c->levels;
  do {
    if (LevelWantsRefine(level->z, pv, previous->toolPosition.z, cv, current->toolPosition.z) != 0) return 1;
    level = TahLevelNext(level);
  } while (level != c->levels);
  return 0;
}

ErrorKind TahScanLineSink(int32_t ix, int32_t iy, const Array_t* positions, void* fillContext, Ring_t* line) {
  const TahScanFillContext* c = static_cast<const TahScanFillContext*>(fillContext);
  if (c == nullptr || positions == nullptr || line == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double invalidZ = LowestLevel(c) - kTahScanInvalidDrop;
  for (int32_t k = 0; k < ArrayCount(positions); ++k) {
    const TposResult_t* r = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    const double qx = r->toolPosition.x;
    const double qy = r->toolPosition.y;
    // Only an edge's first position can repeat the end of the edge before it. Adding it again
    // would leave two points in one place on the line.
    if (k == 0 && line->nodes != nullptr) {
      SbuffPoint_t* last = SbuffNodePoint(RingLastNode(line));
      if (std::hypot(last->v.x - qx, last->v.y - qy) <= kTahScanLevelBand) {
        SbuffIx(last) = ix;
        SbuffIy(last) = iy;
        continue;
      }
    }
    SbuffPoint_t p{};
    p.v.flags = c->mode;
    if (TposIsValid(r) != 0) {
      p.v.x = r->toolPosition.x;
      p.v.y = r->toolPosition.y;
      p.v.z = r->toolPosition.z;
      SbuffContact(&p) = r->contactPoint;
    } else {
      p.v.x = qx;
      p.v.y = qy;
      p.v.z = invalidZ;
      SbuffContact(&p) = Vec3_t{qx, qy, invalidZ};
    }
    SbuffIx(&p) = ix;
    SbuffIy(&p) = iy;
    const ErrorKind rc = SbuffLineAdd(line, &p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Builds an index for this one call; the tiled scan builds one per tile and shares it among all
// levels.
ErrorKind TahScanLevelCrossings(double z, Sbuff_t* sbuff) {
  ErrorKind rc = CheckCrossingBuffer(sbuff);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  LineIndex index;
  rc = BuildLineIndex(sbuff, &index);
  if (rc == ERR_OK) rc = IndexedCrossings(z, sbuff, index);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TahScanLevelContours(CProgressMonitor* progress, double maxSpacing, double spacingFactor, const Box_t* box,
                               ProjSetup_t* setup, Sbuff_t* sbuff, TahScanFillContext* fillContext,
                               TahLevel_t* levels) {
  return TahScanLevelContoursKeepingNodes(progress, maxSpacing, spacingFactor, box, setup, sbuff, fillContext, levels,
                                          nullptr);
}

ErrorKind TahScanLevelContoursKeepingNodes(CProgressMonitor* progress, double maxSpacing, double spacingFactor,
                                           const Box_t* box, ProjSetup_t* setup, Sbuff_t* sbuff,
                                           TahScanFillContext* fillContext, TahLevel_t* levels,
                                           TahScanNodeGrid* nodes) {
  if (setup == nullptr || sbuff == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr || fillContext == nullptr || setup->tool == nullptr || setup->part == nullptr ||
      !BoxFinite(box) || !std::isfinite(spacingFactor))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double h = 0.0;
  ErrorKind rc = SbuffScanSpacing(setup, maxSpacing, spacingFactor, box, &h);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double sx = box->max[0] - box->min[0];
  const double sy = box->max[1] - box->min[1];
  // The tile loop would run for days on a tiny spacing over a large box.
  if (!(sx / h <= kTahScanMaxSpacings) || !(sy / h <= kTahScanMaxSpacings)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t nx = 1;
  int32_t ny = 1;
  double wx = 0.0;
  double wy = 0.0;
  rc = SbuffScanTiles(box, h, &nx, &ny, &wx, &wy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The edge test and the sink read both fields during the fill, so they must be set before the
  // first tile.
  fillContext->levels = levels;
  fillContext->floorZ = setup->part->box.min[2];
  const double tol = (setup->insideTol + setup->outsideTol) / 2.0;
  NodeKeeper keeper{fillContext, nodes};
  if (nodes != nullptr) {
    nodes->x0 = box->min[0];
    nodes->y0 = box->min[1];
    nodes->spacing = h;
    // One more node than spacings, as both ends carry one: a side of 10 at 0.5 has 21.
    nodes->nx = static_cast<int32_t>(std::round(sx / h)) + 1;
    nodes->ny = static_cast<int32_t>(std::round(sy / h)) + 1;
    try {
      nodes->nodes.assign(static_cast<size_t>(nodes->nx) * static_cast<size_t>(nodes->ny),
                          TahScanNode{-std::numeric_limits<double>::infinity(), Vec3_t{}});
    } catch (const std::bad_alloc&) {
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
  }
  LineIndex index;
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      Box_t tile{};
      // Each corner is computed from the box, not from the tile before, so rounding does not add
      // up along the row.
      tile.min[0] = box->min[0] + i * wx;
      tile.max[0] = tile.min[0] + wx;
      tile.min[1] = box->min[1] + j * wy;
      tile.max[1] = tile.min[1] + wy;
      // The same buffer serves every tile, so all levels must be cut from it before the loop moves
      // on.
      rc = SbuffSetup(kSbuffSetupSecondary, setup, h, &tile, sbuff);
      if (rc == ERR_OK && nodes != nullptr)
        rc = SbuffFill(progress, setup, sbuff, KeepNodesFilter, &keeper, TahScanLineSink, fillContext);
      else if (rc == ERR_OK)
        rc = SbuffFill(progress, setup, sbuff, TahScanRefineFilter, fillContext, TahScanLineSink, fillContext);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (levels == nullptr) continue;
      rc = CheckCrossingBuffer(sbuff);
      // One index per tile is enough, because cutting a level writes only to the secondary lines
      // and leaves the primary ones as filled.
      if (rc == ERR_OK) rc = BuildLineIndex(sbuff, &index);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TahLevel_t* level = levels;
      do {
        rc = TileLevel(progress, h, tol, sbuff, index, level);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        level = TahLevelNext(level);
      } while (level != levels);
    }
  }
  if (levels == nullptr) return ERR_OK;
  TahLevel_t* level = levels;
  // Only now are all pieces present: an end left open in one tile may continue in a tile scanned
  // later.
  do {
    if (ProgressMonitorCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    rc = FinishLevel(box, h, tol, level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}
