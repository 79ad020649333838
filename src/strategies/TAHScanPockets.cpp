#include "strategies/TAHScanPockets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <new>

#include "base/bslist.h"
#include "base/geomath.h"
#include "position/Tpos.h"
#include "tools/mtoolShape.h"
#include "trace/traceListUtil.h"
#include "trace/traceListWalk.h"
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
  return TraceListAnyVertex(list, [&](const TraceVertex_t& v) { return InsidePolygon(poly, Pt{v.x, v.y}); });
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

Pt Sample(const Pt& lo, double cell, int32_t a, int32_t b) {
  return Pt{lo.x + cell * a / (kTahPocketSamples - 1), lo.y + cell * b / (kTahPocketSamples - 1)};
}

// The sample of the cell farthest outside every disc, and that distance;
// the samples `taken` marks (row a, column b at a * kTahPocketSamples + b)
// are passed over.
double BestSample(const std::vector<Disc>& discs, const std::vector<bool>& taken, const Pt& lo, double cell,
                  Pt* best) {
  double most = -std::numeric_limits<double>::infinity();
  for (int32_t a = 0; a < kTahPocketSamples; ++a)
    for (int32_t b = 0; b < kTahPocketSamples; ++b) {
      if (taken[static_cast<size_t>(a * kTahPocketSamples + b)]) continue;
      const Pt q = Sample(lo, cell, a, b);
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

// One station of a slot followed along its length: the centre between the
// walls and the walls' edges on its left and right of the way followed.
struct Station {
  Pt c, l, r;
};

Pt Unit(const Pt& v) {
  const double d = std::hypot(v.x, v.y);
  return d > 0 ? Pt{v.x / d, v.y / d} : Pt{0, 0};
}

// The walls across the way u at c; *open when a side reaches no wall
// within the rays' reach.
bool WallsAcross(const Prober& p, const Pt& c, const Pt& u, double step, Station* s, bool* open) {
  const Pt n{-u.y, u.x};
  if (!RayEdge(p, c, n, step, &s->l) || !RayEdge(p, c, Pt{-n.x, -n.y}, step, &s->r)) return false;
  *open = std::hypot(s->l.x - c.x, s->l.y - c.y) > p.reach - step ||
          std::hypot(s->r.x - c.x, s->r.y - c.y) > p.reach - step;
  s->c = Pt{(s->l.x + s->r.x) / 2, (s->l.y + s->r.y) / 2};
  return true;
}

// Whether any of the station's points lies in the level's regions.
ErrorKind InRegions(const TraceListNode_t* regions, const Station& s, bool* in) {
  *in = false;
  for (const Pt& q : {s.c, s.l, s.r}) {
    const ErrorKind rc = InsideList(regions, q, in);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*in) return ERR_OK;
  }
  return ERR_OK;
}

// The distance from q to the nearest edge of the list's closed traces.
double DistanceToList(const TraceListNode_t* list, const Pt& q) {
  double best = std::numeric_limits<double>::infinity();
  const TraceListNode_t* n = list;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr && TraceIsClosedXY(t) != 0) {
      const RingNode_t* v = t->nodes;
      do {
        const TraceVertex_t* a = TraceNodeVertex(v);
        const TraceVertex_t* b = TraceNodeVertex(RingNodeNext(v));
        const double dx = b->x - a->x, dy = b->y - a->y, l2 = dx * dx + dy * dy;
        const double u = l2 > 0 ? std::clamp(((q.x - a->x) * dx + (q.y - a->y) * dy) / l2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(q.x - a->x - u * dx, q.y - a->y - u * dy));
        v = RingNodeNext(v);
      } while (v != t->nodes);
    }
    n = TraceListNext(n);
  } while (n != list);
  return best;
}

// Whether every one of the points lies within the level above's regions or
// within `reach` of their edges (the tolerances the two levels' edges are
// found to); true when there is no level above.
template <typename Points>
ErrorKind WithinAbove(const TraceListNode_t* above, double reach, const Points& points, bool* within) {
  *within = true;
  if (above == nullptr) return ERR_OK;
  for (const Pt& q : points) {
    const ErrorKind rc = InsideList(above, q, within);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (!*within) *within = DistanceToList(above, q) <= reach;
    if (!*within) return ERR_OK;
  }
  return ERR_OK;
}

// What bounds a slot followed: the level's regions and the level above's
// (null for none).
struct SlotBounds {
  const TraceListNode_t* regions;
  const TraceListNode_t* above;
};

enum class SlotEnd { kClosed, kCut, kNone };

// The stations from `from` along u, a step apart, each centred between its
// walls and taking its way from the last two centres; *end says how the
// slot ends: closed (*cap the last centre reaching the level along the way,
// bisected), cut (the last station clear of the level's regions and
// within the level above's ends it: a level reaches no farther than the
// one above, whose column over the rest it would take in one feed) or
// neither (it opens out, or runs past the stations allowed). *ok false
// when a drop fails.
ErrorKind FollowSlot(const Prober& p, const Station& from, Pt u, double step, const SlotBounds& bounds,
                     std::vector<Station>* out, Pt* cap, SlotEnd* end, bool* ok) {
  *end = SlotEnd::kNone;
  *ok = true;
  Station at = from;
  TposResult_t r{};
  for (size_t k = 0; k < kTahPocketMaxVertices / 4; ++k) {
    const Pt next{at.c.x + u.x * step, at.c.y + u.y * step};
    if (!DropAlone(p, next, &r, ok)) {
      if (!*ok) return ERR_OK;
      double free = 0, blocked = step;
      while (blocked - free > kTahPocketEdgeTols * p.tol) {
        const double t = (free + blocked) / 2;
        const Pt q{at.c.x + u.x * t, at.c.y + u.y * t};
        if (DropAlone(p, q, &r, ok))
          free = t;
        else if (!*ok)
          return ERR_OK;
        else
          blocked = t;
      }
      *cap = Pt{at.c.x + u.x * free, at.c.y + u.y * free};
      bool within = true;
      const ErrorKind rc = WithinAbove(bounds.above, kTahPocketAboveTols * p.tol, std::initializer_list<Pt>{*cap}, &within);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *end = within ? SlotEnd::kClosed : SlotEnd::kCut;
      return ERR_OK;
    }
    Station s{};
    bool open = false;
    if (!WallsAcross(p, next, u, step, &s, &open)) {
      *ok = false;
      return ERR_OK;
    }
    bool in = false, within = true;
    ErrorKind rc = InRegions(bounds.regions, s, &in);
    if (rc == ERR_OK && !in) rc = WithinAbove(bounds.above, kTahPocketAboveTols * p.tol, std::initializer_list<Pt>{s.c, s.l, s.r}, &within);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (in || !within) {
      *end = SlotEnd::kCut;
      return ERR_OK;
    }
    if (open || !DropAlone(p, s.c, &r, ok)) return ERR_OK;
    const Pt way = Unit(Pt{s.c.x - at.c.x, s.c.y - at.c.y});
    if (way.x * u.x + way.y * u.y > 0.5) u = way;
    out->push_back(s);
    at = s;
  }
  return ERR_OK;
}

// The pocket round f as a slot too narrow for the rays round a centre to
// see along: its walls are bisected across the slot at stations a step
// apart, followed both ways from f along the longest of the first rays,
// each way to where the slot closes, meets the level's regions or leaves
// the level above's. The outline runs along the right walls, round the far
// end and back along the left walls, counter-clockwise; false when the
// pocket is no such slot (it opens out), its first station lies outside
// the level above's regions or a drop fails.
ErrorKind SlotAround(const Prober& p, const Pt& f, double step, const SlotBounds& bounds, std::vector<Pt>* poly,
                     bool* found) {
  *found = false;
  Pt u{1, 0};
  double most = -1;
  for (int32_t k = 0; k < kTahPocketRays; ++k) {
    const double a = 2 * M_PI * k / kTahPocketRays;
    Pt e{};
    if (!RayEdge(p, f, Pt{std::cos(a), std::sin(a)}, step, &e)) return ERR_OK;
    const double d = std::hypot(e.x - f.x, e.y - f.y);
    if (d > most) most = d, u = Pt{std::cos(a), std::sin(a)};
  }
  Station first{};
  bool open = false;
  TposResult_t r{};
  bool ok = true;
  if (!WallsAcross(p, f, u, step, &first, &open) || open || !DropAlone(p, first.c, &r, &ok)) return ERR_OK;
  bool within = true;
  ErrorKind rc = WithinAbove(bounds.above, kTahPocketAboveTols * p.tol, std::initializer_list<Pt>{f, first.c, first.l, first.r}, &within);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!within) return ERR_OK;
  std::vector<Station> ahead, behind;
  Pt capAhead{}, capBehind{};
  SlotEnd endAhead = SlotEnd::kNone, endBehind = SlotEnd::kNone;
  rc = FollowSlot(p, first, u, step, bounds, &ahead, &capAhead, &endAhead, &ok);
  if (rc == ERR_OK && ok) rc = FollowSlot(p, first, Pt{-u.x, -u.y}, step, bounds, &behind, &capBehind, &endBehind, &ok);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!ok || endAhead == SlotEnd::kNone || endBehind == SlotEnd::kNone) return ERR_OK;
  // The stations in the way ahead: those behind reversed, their sides
  // swapped.
  std::vector<Station> all;
  for (size_t k = behind.size(); k-- > 0;) all.push_back(Station{behind[k].c, behind[k].r, behind[k].l});
  all.push_back(first);
  all.insert(all.end(), ahead.begin(), ahead.end());
  poly->clear();
  if (endBehind == SlotEnd::kClosed) poly->push_back(capBehind);
  for (const Station& s : all) poly->push_back(s.r);
  if (endAhead == SlotEnd::kClosed) poly->push_back(capAhead);
  for (size_t k = all.size(); k-- > 0;) poly->push_back(all[k].l);
  // Each chord's middle reaches the level.
  for (size_t k = 0; k < poly->size(); ++k) {
    const Pt& a = (*poly)[k];
    const Pt& b = (*poly)[(k + 1) % poly->size()];
    if (!DropAlone(p, Pt{(a.x + b.x) / 2, (a.y + b.y) / 2}, &r, &ok)) return ERR_OK;
  }
  double area2 = 0, length = 0;
  Pt centroid{};
  Measure(*poly, &area2, &length, &centroid);
  *found = area2 > 0 && area2 / 2 >= kTahPocketWidthTols * p.tol * length;
  return ERR_OK;
}

// Whether a vertex of the polygon lies inside one of the pockets found or a
// vertex of theirs inside it.
bool MeetsFound(const std::vector<std::vector<Pt>>& found, const std::vector<Pt>& poly) {
  for (const std::vector<Pt>& g : found)
    if (PolygonsMeet(g, poly)) return true;
  return false;
}

// Whether the polygon lies inside the stock and clear of the level's
// regions.
ErrorKind Kept(const TraceListNode_t* stock, const TraceListNode_t* regions, const std::vector<Pt>& poly, bool* keep) {
  *keep = true;
  for (size_t k = 0; *keep && k < poly.size(); ++k) {
    bool inStock = stock == nullptr, inRegion = false;
    ErrorKind rc = stock == nullptr ? ERR_OK : InsideList(stock, poly[k], &inStock);
    if (rc == ERR_OK && inStock) rc = InsideList(regions, poly[k], &inRegion);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *keep = inStock && !inRegion;
  }
  if (*keep) *keep = !ListMeetsPolygon(regions, poly);
  return ERR_OK;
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
                                 const TraceListNode_t* stock, const TraceListNode_t* above, ProjContext_t* context,
                                 TraceListNode_t** regions, int32_t* added) {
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
  // The pocket round centre f (one reaching the level), kept when f lies in
  // no pocket found and no region, inside the stock, clear of the level's
  // regions and of the pockets found before. A pocket whose rays run into
  // the level's regions (a slot's tail past a region's end the rays see
  // along), or out of the level above's, is followed as a slot when the
  // band asks.
  auto take = [&](const Pt& f) -> ErrorKind {
    bool inside = false;
    for (const std::vector<Pt>& g : found) inside = inside || InsidePolygon(g, f);
    ErrorKind rc = inside ? ERR_OK : InsideList(*regions, f, &inside);
    if (rc != ERR_OK || inside) return rc;
    const bool rays = PocketAround(p, f, step, &poly);
    bool keep = false;
    if (rays) {
      rc = Kept(stock, *regions, poly, &keep);
      if (rc == ERR_OK && keep) rc = WithinAbove(above, kTahPocketAboveTols * p.tol, poly, &keep);
    }
    // (The caller traces a failure.)
    if (rc != ERR_OK || (!keep && band.followSlots == 0)) return rc;
    if (!keep) {
      bool slot = false;
      rc = SlotAround(p, f, step, SlotBounds{*regions, above}, &poly, &slot);
      if (rc == ERR_OK && slot) rc = Kept(stock, *regions, poly, &keep);
      if (rc != ERR_OK || !slot || !keep) return rc;
    }
    // Clear of the pockets found before: a slot's stations from a centre
    // beside one found differ from its own by a step, and a centre found
    // from a neighbouring cell may lie in the same pocket just outside the
    // first polygon, whose edge is found on its inner side.
    if (!MeetsFound(found, poly)) found.push_back(poly);
    return ERR_OK;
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
    std::vector<bool> taken(static_cast<size_t>(kTahPocketSamples * kTahPocketSamples));
    for (int32_t i = 0; i + 1 < grid.nx; ++i)
      for (int32_t j = 0; j + 1 < grid.ny; ++j) {
        if (!OpposedCell(grid, i, j, p, &discs)) continue;
        const Pt lo{grid.x0 + i * grid.spacing, grid.y0 + j * grid.spacing};
        const Pt mid{lo.x + grid.spacing / 2, lo.y + grid.spacing / 2};
        bool seen = false;
        for (const std::vector<Pt>& f : found) seen = seen || InsidePolygon(f, mid);
        if (seen) continue;
        // The drops look for a centre outside the level's regions: where a
        // region's contour stops short of a narrow tail of the pocket, a
        // centre inside the region would leave the tail unseen. (Not
        // outside the pockets found: a piece of a long narrow pocket past
        // one found, taken on one level and not on the one above, gave the
        // level the column over it in one feed.)
        for (int32_t a = 0; a < kTahPocketSamples; ++a)
          for (int32_t b = 0; b < kTahPocketSamples; ++b) {
            const Pt q = Sample(lo, grid.spacing, a, b);
            bool in = false;
            const ErrorKind rc = InsideList(*regions, q, &in);
            if (rc != ERR_OK) return ErrorFail(rc, kSrc);
            taken[static_cast<size_t>(a * kTahPocketSamples + b)] = in;
          }
        Pt f{};
        bool reached = false;
        for (int32_t k = 0; k < kTahPocketDrops && !reached; ++k) {
          Pt q{};
          if (!(BestSample(discs, taken, lo, grid.spacing, &q) > 0)) break;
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
