// Clean-up of the kit's sites on its integer grid.
#include "voronoi/internal/VroniClean.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

const char kSrc[] = "src/voronoi/VroniClean";

// Rounds of splitting before the crossings count as unresolvable. Rounding a
// crossing to the grid moves a piece by at most half a grid step, so a new
// crossing can only appear very close to an old one; real input settles in
// one or two rounds.
const int kMaxRounds = 16;

using Points = std::vector<VroniGridPoint_t>;
using Segments = std::vector<VroniGridSegment_t>;

uint64_t PointKey(int64_t x, int64_t y) { return (static_cast<uint64_t>(x) << 32) | static_cast<uint64_t>(y); }

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// Sign of the turn a -> b -> c: 1 left, -1 right, 0 collinear. Exact for grid
// coordinates.
int Orient(const VroniGridPoint_t& a, const VroniGridPoint_t& b, const VroniGridPoint_t& c) {
  return Sign((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// q, collinear with a and b, lies strictly between them.
bool StrictlyBetween(const VroniGridPoint_t& a, const VroniGridPoint_t& b, const VroniGridPoint_t& q) {
  return (q.x - a.x) * (b.x - a.x) + (q.y - a.y) * (b.y - a.y) > 0 &&
         (q.x - b.x) * (a.x - b.x) + (q.y - b.y) * (a.y - b.y) > 0;
}

struct Cleaner {
  Points* points;
  Segments* segments;
  std::unordered_map<uint64_t, int32_t> index;  // grid position -> representative point
  std::vector<std::pair<int32_t, int32_t>> splits;  // (segment, point)

  // The representative point at (x, y), appended when there is none.
  int32_t PointAt(int64_t x, int64_t y) {
    const auto found = index.find(PointKey(x, y));
    if (found != index.end()) return found->second;
    const int32_t i = static_cast<int32_t>(points->size());
    points->push_back(VroniGridPoint_t{x, y, -1});
    index.emplace(PointKey(x, y), i);
    return i;
  }

  const VroniGridPoint_t& P(int32_t i) const { return (*points)[static_cast<size_t>(i)]; }

  void TestSegments(int32_t s, int32_t t) {
    const VroniGridSegment_t& u = (*segments)[static_cast<size_t>(s)];
    const VroniGridSegment_t& v = (*segments)[static_cast<size_t>(t)];
    const VroniGridPoint_t &a = P(u.p0), &b = P(u.p1), &c = P(v.p0), &d = P(v.p1);
    const int o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    // End points on the other segment's inside: touching and overlapping.
    if (o1 == 0 && StrictlyBetween(a, b, c)) splits.emplace_back(s, v.p0);
    if (o2 == 0 && StrictlyBetween(a, b, d)) splits.emplace_back(s, v.p1);
    if (o3 == 0 && StrictlyBetween(c, d, a)) splits.emplace_back(t, u.p0);
    if (o4 == 0 && StrictlyBetween(c, d, b)) splits.emplace_back(t, u.p1);
    if (o1 * o2 < 0 && o3 * o4 < 0) {
      const long double den = static_cast<long double>((b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x));
      const long double num = static_cast<long double>((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x));
      const long double f = num / den;
      int64_t x = std::llround(static_cast<long double>(a.x) + f * static_cast<long double>(b.x - a.x));
      int64_t y = std::llround(static_cast<long double>(a.y) + f * static_cast<long double>(b.y - a.y));
      x = std::clamp<int64_t>(x, 0, kVroniGridSize);
      y = std::clamp<int64_t>(y, 0, kVroniGridSize);
      const int32_t k = PointAt(x, y);
      splits.emplace_back(s, k);
      splits.emplace_back(t, k);
    }
  }

  void TestSingle(int32_t s, int32_t q) {
    const VroniGridSegment_t& u = (*segments)[static_cast<size_t>(s)];
    if (Orient(P(u.p0), P(u.p1), P(q)) == 0 && StrictlyBetween(P(u.p0), P(u.p1), P(q))) splits.emplace_back(s, q);
  }
};

struct SweepItem {
  int64_t xmin, xmax, ymin, ymax;
  int32_t id;  // segment index, or -1 - point index for a single point
  bool fresh;
};

// Drops zero-length segments and repeats of a segment (either direction),
// keeping the first of each in order.
void DropEmptyAndRepeated(Segments* segments, std::vector<uint8_t>* fresh) {
  std::unordered_set<uint64_t> seen;
  size_t w = 0;
  for (size_t r = 0; r < segments->size(); ++r) {
    const VroniGridSegment_t s = (*segments)[r];
    if (s.p0 == s.p1) continue;
    const uint64_t key = PointKey(std::min(s.p0, s.p1), std::max(s.p0, s.p1));
    if (!seen.insert(key).second) continue;
    (*fresh)[w] = (*fresh)[r];
    (*segments)[w++] = s;
  }
  segments->resize(w);
  fresh->resize(w);
}

}  // namespace

ErrorKind VroniCleanSites(Points* points, Segments* segments, std::vector<int32_t>* singles) {
  if (!points || !segments || !singles) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t pointCount = static_cast<int32_t>(points->size());
  for (const VroniGridPoint_t& p : *points) {
    if (p.x < 0 || p.y < 0 || p.x > kVroniGridSize || p.y > kVroniGridSize) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  for (const VroniGridSegment_t& s : *segments) {
    if (s.p0 < 0 || s.p1 < 0 || s.p0 >= pointCount || s.p1 >= pointCount) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  for (int32_t q : *singles) {
    if (q < 0 || q >= pointCount) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  try {
    Cleaner c{points, segments, {}, {}};
    // Merge coincident points into the first of them; a joint of an arc's
    // chords that meets anything else is no longer that arc's alone.
    std::vector<int32_t> rep(static_cast<size_t>(pointCount));
    c.index.reserve(static_cast<size_t>(pointCount));
    for (int32_t i = 0; i < pointCount; ++i) {
      VroniGridPoint_t& p = (*points)[static_cast<size_t>(i)];
      const auto ins = c.index.emplace(PointKey(p.x, p.y), i);
      rep[static_cast<size_t>(i)] = ins.first->second;
      if (!ins.second) {
        VroniGridPoint_t& keep = (*points)[static_cast<size_t>(ins.first->second)];
        if (keep.arc != p.arc) keep.arc = -1;
      }
    }
    for (VroniGridSegment_t& s : *segments) {
      s.p0 = rep[static_cast<size_t>(s.p0)];
      s.p1 = rep[static_cast<size_t>(s.p1)];
    }
    for (int32_t& q : *singles) q = rep[static_cast<size_t>(q)];
    std::sort(singles->begin(), singles->end());
    singles->erase(std::unique(singles->begin(), singles->end()), singles->end());

    std::vector<uint8_t> fresh(segments->size(), 1);
    DropEmptyAndRepeated(segments, &fresh);
    bool settled = false;
    std::vector<SweepItem> items;
    for (int round = 0; round < kMaxRounds && !settled; ++round) {
      items.clear();
      for (size_t i = 0; i < segments->size(); ++i) {
        const VroniGridSegment_t& s = (*segments)[i];
        const VroniGridPoint_t &a = c.P(s.p0), &b = c.P(s.p1);
        items.push_back(SweepItem{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y),
                                  static_cast<int32_t>(i), fresh[i] != 0});
      }
      // Single points are tested against every segment at first, later only
      // against new pieces: rounding bends a piece slightly off its segment.
      for (int32_t q : *singles) {
        const VroniGridPoint_t& p = c.P(q);
        items.push_back(SweepItem{p.x, p.x, p.y, p.y, -1 - q, round == 0});
      }
      std::sort(items.begin(), items.end(), [](const SweepItem& a, const SweepItem& b) { return a.xmin < b.xmin; });
      c.splits.clear();
      for (size_t i = 0; i < items.size(); ++i) {
        const SweepItem& a = items[i];
        for (size_t j = i + 1; j < items.size() && items[j].xmin <= a.xmax; ++j) {
          const SweepItem& b = items[j];
          if (!a.fresh && !b.fresh) continue;
          if (b.ymin > a.ymax || a.ymin > b.ymax) continue;
          if (a.id >= 0 && b.id >= 0) {
            c.TestSegments(a.id, b.id);
          } else if (a.id >= 0) {
            c.TestSingle(a.id, -1 - b.id);
          } else if (b.id >= 0) {
            c.TestSingle(b.id, -1 - a.id);
          }
        }
      }
      if (c.splits.empty()) {
        settled = true;
        break;
      }
      // Replace every split segment by its pieces in its own direction.
      std::sort(c.splits.begin(), c.splits.end());
      Segments next;
      std::vector<uint8_t> nextFresh;
      next.reserve(segments->size() + c.splits.size());
      size_t k = 0;
      std::vector<int32_t> cuts;
      for (size_t i = 0; i < segments->size(); ++i) {
        const VroniGridSegment_t s = (*segments)[i];
        cuts.clear();
        while (k < c.splits.size() && c.splits[k].first == static_cast<int32_t>(i)) cuts.push_back(c.splits[k++].second);
        if (cuts.empty()) {
          next.push_back(s);
          nextFresh.push_back(0);
          continue;
        }
        const VroniGridPoint_t a = c.P(s.p0), b = c.P(s.p1);
        auto along = [&](int32_t q) {
          const VroniGridPoint_t& p = c.P(q);
          return (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y);
        };
        std::sort(cuts.begin(), cuts.end(), [&](int32_t u, int32_t v) { return along(u) < along(v); });
        int32_t from = s.p0;
        for (int32_t q : cuts) {
          if (q == from || q == s.p1) continue;
          next.push_back(VroniGridSegment_t{from, q, s.arc});
          nextFresh.push_back(1);
          from = q;
        }
        next.push_back(VroniGridSegment_t{from, s.p1, s.arc});
        nextFresh.push_back(1);
      }
      segments->swap(next);
      fresh.swap(nextFresh);
      DropEmptyAndRepeated(segments, &fresh);
    }
    if (!settled) return ErrorFail(ERR_DEGENERATE, kSrc);

    // A single point that became an end point is no site of its own any more.
    std::vector<uint8_t> isEnd(points->size(), 0);
    for (const VroniGridSegment_t& s : *segments) {
      isEnd[static_cast<size_t>(s.p0)] = 1;
      isEnd[static_cast<size_t>(s.p1)] = 1;
    }
    singles->erase(std::remove_if(singles->begin(), singles->end(),
                                  [&](int32_t q) { return isEnd[static_cast<size_t>(q)] != 0; }),
                   singles->end());
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  return ERR_OK;
}
