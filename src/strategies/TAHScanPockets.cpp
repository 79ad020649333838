#include "strategies/TAHScanPockets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "base/bslist.h"
#include "base/geomath.h"
#include "position/Tpos.h"
#include "tools/mtoolShape.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/TAHScanPockets";

struct Pt {
  double x, y;
};

// Material a centre may not come nearer than r to.
struct Disc {
  double x, y, r;
};

struct Prober {
  ProjContext_t* context;
  double z, tol, reach;
  const MTool_t* tool;
  TahPocketBand band;
};

// The tool's radius at the height of the contact over the level; 0 where
// the tool's outline gives none.
double RadiusOver(const Prober& p, const Vec3_t& contact) {
  const double h = contact.z - p.z;
  if (!(h > 0)) return 0;
  double r = 0;
  if (MToolRadiusAtHeight(p.tool, h, &r, 0) != ERR_OK || !std::isfinite(r)) return 0;
  return std::max(0.0, r);
}

// The tool dropped at q through the context's prepared segment; false
// when the drop fails.
bool Drop(ProjContext_t* context, const Pt& q, TposResult_t* out) {
  TposReset(out);
  out->pathPoint = Vec3_t{q.x, q.y, 0};
  out->direction = Vec3_t{0, 0, 1};
  return ProjContextPositionPoint(context, out) == ERR_OK;
}

bool Prepare(ProjContext_t* context, const Pt& a, const Pt& b) {
  Vec3_t s{a.x, a.y, 0};
  Vec3_t e{b.x, b.y, 0};
  return ProjContextSetSegment(&s, &e, context) == ERR_OK && ProjContextPrepare(context) == ERR_OK;
}

// Whether the tool at r reaches the level: its tip within the band, or no
// contact when the band has no lower end.
bool Reaches(const Prober& p, const TposResult_t& r) {
  if (TposIsValid(&r) == 0) return std::isinf(p.band.below);
  const double h = r.toolPosition.z - p.z;
  return h <= p.band.above && h >= -p.band.below;
}

// A single drop at q through a short segment of its own; *ok false when the
// drop fails.
bool DropAlone(const Prober& p, const Pt& q, TposResult_t* out, bool* ok) {
  const double e = p.tol;
  *ok = Prepare(p.context, Pt{q.x - e, q.y}, Pt{q.x + e, q.y}) && Drop(p.context, q, out);
  return *ok && Reaches(p, *out);
}

bool InsidePolygon(const std::vector<Pt>& poly, const Pt& q) {
  return !poly.empty() && geo::InsidePolygonXY(poly.data(), poly.size(), q.x, q.y);
}

// Inside an odd number of the list's closed traces.
ErrorKind InsideList(const TraceListNode_t* list, const Pt& q, bool* inside) {
  *inside = false;
  if (list == nullptr) return ERR_OK;
  const Vec3_t v{q.x, q.y, 0};
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr && TraceIsClosedXY(n->trace) != 0) {
      int32_t state = TRACE_NEST_OUTSIDE;
      const ErrorKind rc = TraceContainsPoint(&v, n->trace, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (state != TRACE_NEST_OUTSIDE) *inside = !*inside;
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// Whether a vertex of the list's traces lies inside the polygon.
bool ListMeetsPolygon(const TraceListNode_t* list, const std::vector<Pt>& poly) {
  if (list == nullptr) return false;
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      const RingNode_t* v = t->nodes;
      do {
        const TraceVertex_t* tv = TraceNodeVertex(v);
        if (InsidePolygon(poly, Pt{tv->x, tv->y})) return true;
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
  return false;
}

// Whether a vertex of either polygon lies inside the other.
bool PolygonsMeet(const std::vector<Pt>& a, const std::vector<Pt>& b) {
  for (const Pt& q : a)
    if (InsidePolygon(b, q)) return true;
  for (const Pt& q : b)
    if (InsidePolygon(a, q)) return true;
  return false;
}

// The cell's corners' contacts, when two of them hold the tool off
// opposite sides; false otherwise.
bool OpposedCell(const TahScanNodeGrid& g, int32_t i, int32_t j, const Prober& p, std::vector<Disc>* discs) {
  const int32_t ci[4] = {i, i + 1, i, i + 1};
  const int32_t cj[4] = {j, j, j + 1, j + 1};
  Pt hold[4];
  bool holds[4];
  const double near = kTahPocketHoldShare * g.spacing;
  discs->clear();
  for (int k = 0; k < 4; ++k) {
    const TahScanNode& n = g.nodes[static_cast<size_t>(ci[k]) * static_cast<size_t>(g.ny) + static_cast<size_t>(cj[k])];
    if (!(n.z > p.z + p.band.above)) return false;
    const double x = g.x0 + ci[k] * g.spacing, y = g.y0 + cj[k] * g.spacing;
    const double hx = n.contact.x - x, hy = n.contact.y - y, d = std::hypot(hx, hy);
    holds[k] = d > near;
    hold[k] = holds[k] ? Pt{hx / d, hy / d} : Pt{0, 0};
  }
  bool opposed = false;
  for (int a = 0; a < 4 && !opposed; ++a)
    for (int b = a + 1; b < 4 && !opposed; ++b)
      opposed = holds[a] && holds[b] && hold[a].x * hold[b].x + hold[a].y * hold[b].y < kTahPocketOpposedCos;
  if (!opposed) return false;
  for (int k = 0; k < 4; ++k) {
    const TahScanNode& n = g.nodes[static_cast<size_t>(ci[k]) * static_cast<size_t>(g.ny) + static_cast<size_t>(cj[k])];
    discs->push_back(Disc{n.contact.x, n.contact.y, RadiusOver(p, n.contact)});
  }
  return true;
}

// The sample of the cell farthest outside every disc, and that distance.
double BestSample(const std::vector<Disc>& discs, const Pt& lo, double cell, Pt* best) {
  double most = -std::numeric_limits<double>::infinity();
  for (int32_t a = 0; a < kTahPocketSamples; ++a)
    for (int32_t b = 0; b < kTahPocketSamples; ++b) {
      const Pt q{lo.x + cell * a / (kTahPocketSamples - 1), lo.y + cell * b / (kTahPocketSamples - 1)};
      double m = std::numeric_limits<double>::infinity();
      for (const Disc& d : discs) m = std::min(m, std::hypot(q.x - d.x, q.y - d.y) - d.r);
      if (m > most) {
        most = m;
        *best = q;
      }
    }
  return most;
}

// The pocket's edge along the ray from f in direction u: the last point
// found reaching the level (the ray's end when it reaches the level all the
// way out); false when a drop fails.
bool RayEdge(const Prober& p, const Pt& f, const Pt& u, double step, Pt* edge) {
  const Pt end{f.x + u.x * p.reach, f.y + u.y * p.reach};
  if (!Prepare(p.context, f, end)) return false;
  double free = 0, blocked = -1;
  TposResult_t r{};
  for (double t = step; t <= p.reach + 1e-12; t += step) {
    if (!Drop(p.context, Pt{f.x + u.x * t, f.y + u.y * t}, &r)) return false;
    if (!Reaches(p, r)) {
      blocked = t;
      break;
    }
    free = t;
  }
  if (blocked < 0) {
    *edge = Pt{f.x + u.x * free, f.y + u.y * free};
    return true;
  }
  const double close = kTahPocketEdgeTols * p.tol;
  while (blocked - free > close) {
    const double t = (free + blocked) / 2;
    if (!Drop(p.context, Pt{f.x + u.x * t, f.y + u.y * t}, &r)) return false;
    if (Reaches(p, r))
      free = t;
    else
      blocked = t;
  }
  *edge = Pt{f.x + u.x * free, f.y + u.y * free};
  return true;
}

// The polygon round f from rays at the angles, each chord no longer than
// two steps and its middle reaching the level: a chord that fails takes a
// ray at the middle angle between its ends, down to kTahPocketMinTurn.
// False when a chord keeps failing (f does not see the whole pocket) or a
// drop fails.
bool RaysAround(const Prober& p, const Pt& f, double step, std::vector<Pt>* poly) {
  std::vector<double> angles;
  poly->clear();
  for (int32_t k = 0; k < kTahPocketRays; ++k) {
    const double a = 2 * M_PI * k / kTahPocketRays;
    Pt e{};
    if (!RayEdge(p, f, Pt{std::cos(a), std::sin(a)}, step, &e)) return false;
    angles.push_back(a);
    poly->push_back(e);
  }
  TposResult_t r{};
  for (size_t k = 0; k < poly->size();) {
    const size_t m = (k + 1) % poly->size();
    const Pt a = (*poly)[k];
    const Pt b = (*poly)[m];
    bool ok = true;
    const bool fine = std::hypot(b.x - a.x, b.y - a.y) <= 2 * step &&
                      DropAlone(p, Pt{(a.x + b.x) / 2, (a.y + b.y) / 2}, &r, &ok);
    if (!ok) return false;
    if (fine) {
      ++k;
      continue;
    }
    const double from = angles[k], to = m == 0 ? angles[0] + 2 * M_PI : angles[m];
    if (to - from < kTahPocketMinTurn || poly->size() >= kTahPocketMaxVertices) return false;
    const double mid = (from + to) / 2;
    Pt e{};
    if (!RayEdge(p, f, Pt{std::cos(mid), std::sin(mid)}, step, &e)) return false;
    angles.insert(angles.begin() + static_cast<std::ptrdiff_t>(k + 1), mid);
    poly->insert(poly->begin() + static_cast<std::ptrdiff_t>(k + 1), e);
  }
  return true;
}

// Twice the signed area and the length of the polygon, and its centroid.
void Measure(const std::vector<Pt>& poly, double* area2, double* length, Pt* centroid) {
  double a2 = 0, l = 0, cx = 0, cy = 0;
  for (size_t k = 0; k < poly.size(); ++k) {
    const Pt& a = poly[k];
    const Pt& b = poly[(k + 1) % poly.size()];
    const double c = a.x * b.y - b.x * a.y;
    a2 += c;
    cx += (a.x + b.x) * c;
    cy += (a.y + b.y) * c;
    l += std::hypot(b.x - a.x, b.y - a.y);
  }
  *area2 = a2;
  *length = l;
  *centroid = a2 != 0 ? Pt{cx / (3 * a2), cy / (3 * a2)} : Pt{0, 0};
}

// The pocket round f, counter-clockwise; false when it is not a pocket a
// polygon can stand for. The rays start again from the first polygon's
// centroid where it reaches the level: a centre found near one end of a
// long narrow pocket sees little of it.
bool PocketAround(const Prober& p, const Pt& f, double step, std::vector<Pt>* poly) {
  double area2 = 0, length = 0;
  Pt centre = f, centroid{};
  bool have = false;
  for (int32_t pass = 0; pass < 2; ++pass) {
    std::vector<Pt> trial;
    if (RaysAround(p, centre, step, &trial)) {
      *poly = trial;
      have = true;
    } else if (pass == 0) {
      // Rays round the first centre may fail where it sees little; their
      // first edges still give a centroid.
      trial.clear();
      for (int32_t k = 0; k < kTahPocketRays; ++k) {
        const double a = 2 * M_PI * k / kTahPocketRays;
        Pt e{};
        if (!RayEdge(p, centre, Pt{std::cos(a), std::sin(a)}, step, &e)) return false;
        trial.push_back(e);
      }
      *poly = trial;
    }
    if (pass == 1) break;
    Measure(*poly, &area2, &length, &centroid);
    TposResult_t r{};
    bool ok = true;
    if (!(area2 > 0) || std::hypot(centroid.x - centre.x, centroid.y - centre.y) < step / 4 ||
        !DropAlone(p, centroid, &r, &ok))
      break;
    centre = centroid;
  }
  if (!have) return false;
  Measure(*poly, &area2, &length, &centroid);
  return area2 > 0 && area2 / 2 >= kTahPocketWidthTols * p.tol * length;
}

ErrorKind AppendPocket(const std::vector<Pt>& poly, double z, TraceListNode_t** regions) {
  Trace_t* t = nullptr;
  ErrorKind rc = TraceCreate(&t);
  for (size_t k = 0; rc == ERR_OK && k <= poly.size(); ++k) {
    const Pt& q = poly[k % poly.size()];
    TraceVertex_t v{};
    v.x = q.x;
    v.y = q.y;
    v.z = z;
    rc = TraceAddVertex(t, &v);
  }
  if (rc == ERR_OK) rc = TraceListAppend(t, regions);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanAddSmallPockets(const TahScanNodeGrid& grid, double z, const TahPocketBand& band,
                                 const TraceListNode_t* stock, ProjContext_t* context, TraceListNode_t** regions,
                                 int32_t* added) {
  *added = 0;
  if (context == nullptr || context->setup == nullptr || context->setup->tool == nullptr || grid.nx < 2 ||
      grid.ny < 2 || grid.nodes.size() < static_cast<size_t>(grid.nx) * static_cast<size_t>(grid.ny))
    return ERR_OK;
  const ProjSetup_t* s = context->setup;
  const double cell = grid.spacing;
  const Prober p{context, z, (s->insideTol + s->outsideTol) / 2, kTahPocketReachCells * grid.spacing, s->tool, band};
  const double step = kTahPocketStepCells * cell;
  std::vector<std::vector<Pt>> found;
  std::vector<Disc> discs;
  std::vector<Pt> poly;
  // The pocket round centre f (one reaching the level) kept when it is new,
  // inside the stock and clear of the level's regions.
  auto take = [&](const Pt& f) -> ErrorKind {
    bool inside = false;
    for (const std::vector<Pt>& g : found) inside = inside || InsidePolygon(g, f);
    ErrorKind rc = inside ? ERR_OK : InsideList(*regions, f, &inside);
    bool keep = rc == ERR_OK && !inside && PocketAround(p, f, step, &poly);
    for (size_t k = 0; keep && k < poly.size(); ++k) {
      bool inStock = stock == nullptr, inRegion = false;
      if (stock != nullptr) rc = InsideList(stock, poly[k], &inStock);
      if (rc == ERR_OK && inStock) rc = InsideList(*regions, poly[k], &inRegion);
      keep = rc == ERR_OK && inStock && !inRegion;
    }
    if (!keep || ListMeetsPolygon(*regions, poly)) return rc;
    // A centre found from a neighbouring cell may lie in the same pocket
    // just outside its polygon, whose edge is found on the inner side
    // (skipped only when the band asks).
    bool again = false;
    for (const std::vector<Pt>& g : found) again = again || (band.oncePerPocket != 0 && PolygonsMeet(g, poly));
    if (!again) found.push_back(poly);
    return rc;
  };
  auto height = [&](int32_t i, int32_t j) {
    return grid.nodes[static_cast<size_t>(i) * static_cast<size_t>(grid.ny) + static_cast<size_t>(j)].z;
  };
  auto blocked = [&](int32_t i, int32_t j) { return height(i, j) > z + band.above; };
  try {
    // A node reaching the level whose four neighbours stand above it: the
    // contours enclose it in four crossings, less than the pocket (a corner
    // of it cut off by every chord) and possibly less than the area the
    // contours' noise is dropped by.
    for (int32_t i = 1; i + 1 < grid.nx; ++i)
      for (int32_t j = 1; j + 1 < grid.ny; ++j) {
        if (blocked(i, j) || !blocked(i - 1, j) || !blocked(i + 1, j) || !blocked(i, j - 1) || !blocked(i, j + 1))
          continue;
        if (!std::isfinite(height(i, j)) || height(i, j) < z - band.below) continue;
        const ErrorKind rc = take(Pt{grid.x0 + i * grid.spacing, grid.y0 + j * grid.spacing});
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    for (int32_t i = 0; i + 1 < grid.nx; ++i)
      for (int32_t j = 0; j + 1 < grid.ny; ++j) {
        if (!OpposedCell(grid, i, j, p, &discs)) continue;
        const Pt lo{grid.x0 + i * grid.spacing, grid.y0 + j * grid.spacing};
        const Pt mid{lo.x + grid.spacing / 2, lo.y + grid.spacing / 2};
        bool seen = false;
        for (const std::vector<Pt>& f : found) seen = seen || InsidePolygon(f, mid);
        if (seen) continue;
        Pt f{};
        bool reached = false;
        for (int32_t k = 0; k < kTahPocketDrops && !reached; ++k) {
          Pt q{};
          if (!(BestSample(discs, lo, grid.spacing, &q) > 0)) break;
          TposResult_t r{};
          bool ok = true;
          reached = DropAlone(p, q, &r, &ok);
          if (!ok) break;
          if (reached)
            f = q;
          else
            discs.push_back(Disc{r.contactPoint.x, r.contactPoint.y, RadiusOver(p, r.contactPoint)});
        }
        if (!reached) continue;
        const ErrorKind rc = take(f);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  for (const std::vector<Pt>& f : found) {
    const ErrorKind rc = AppendPocket(f, z, regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ++*added;
  }
  return ERR_OK;
}
