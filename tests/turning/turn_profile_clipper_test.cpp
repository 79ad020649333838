// The profile clips judged by Clipper: random profiles of the kinds users
// draw (over the top from the face to the axis and straying a hair across
// them, fine steps, arcs, loops crossing the axes several times), clipped by
// TurnClipToBox, TurnClipListToQuadrant and TurnClipProfile and by Clipper's
// open-path intersection with the same rectangle. The kept pieces must cover
// the same stretches within the tolerance, and the single-piece rule must
// agree with Clipper's piece count. A profile closed by TurnCloseProfile
// (1, 1) must have the signed area of the polygon of the profile and the
// origin.
//
// Inputs keep every flattened point off the rectangle's edges and every
// corner of the rectangle off the input, and Clipper's pieces apart at their
// ends, where the clips snap, nudge or join on purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/traceHandle.h"
#include "trace/tracePolyline.h"
#include "turning/TurnProfile.h"

namespace {

// Chord of the flattening on both sides, and the distance within which two
// flattened stretches count as the same.
constexpr double kChord = 1e-3;
constexpr double kCover = 2.5e-3;
// Points of the input stay this far off the rectangle's edge lines, corners
// this far off the input, and Clipper's piece ends this far apart.
constexpr double kEdgeMargin = 1e-3;
constexpr double kEndsApart = 0.05;

struct Pt {
  double x, y;
};
using PolyRun = std::vector<Pt>;

PolyRun Flatten(const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(kChord, t, &pts), ERR_OK);
  PolyRun out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

double SegDistanceSq(const Pt& p, const Pt& a, const Pt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double ex = p.x - a.x - t * dx, ey = p.y - a.y - t * dy;
  return ex * ex + ey * ey;
}

double RunDistance(const Pt& p, const PolyRun& r) {
  if (r.size() == 1) return std::hypot(p.x - r[0].x, p.y - r[0].y);
  double best = 1e300;
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    const double d = SegDistanceSq(p, r[i], r[i + 1]);
    if (d < best) best = d;
  }
  return std::sqrt(best);
}

// Points along the run, its vertices and the middles of its segments.
PolyRun Samples(const PolyRun& r) {
  PolyRun s;
  for (size_t i = 0; i < r.size(); ++i) {
    s.push_back(r[i]);
    if (i + 1 < r.size()) s.push_back({(r[i].x + r[i + 1].x) / 2, (r[i].y + r[i + 1].y) / 2});
  }
  return s;
}

// The largest distance of a sample of one set of runs from the other set,
// where it exceeds kCover; kCover or less when every sample lies within it.
// Samples follow their runs, so the search for each starts at the segment
// that served the sample before.
double OneWay(const std::vector<PolyRun>& from, const std::vector<PolyRun>& to) {
  double worst = 0.0;
  size_t hintRun = 0, hintSeg = 0;
  for (const PolyRun& r : from) {
    for (const Pt& p : Samples(r)) {
      bool near = false;
      for (size_t k = 0; k < to.size() && !near; ++k) {
        const size_t ri = (hintRun + k) % to.size();
        const PolyRun& q = to[ri];
        const size_t segs = q.size() > 1 ? q.size() - 1 : 1;
        for (size_t j = 0; j < segs; ++j) {
          const size_t si = ((ri == hintRun ? hintSeg : 0) + j) % segs;
          const Pt& b = q.size() > 1 ? q[si + 1] : q[si];
          if (SegDistanceSq(p, q[si], b) <= kCover * kCover) {
            near = true;
            hintRun = ri;
            hintSeg = si;
            break;
          }
        }
      }
      if (near) continue;
      double best = 1e300;
      for (const PolyRun& q : to) best = std::fmin(best, RunDistance(p, q));
      worst = std::fmax(worst, best);
    }
  }
  return worst;
}

struct Rect {
  double x0, y0, x1, y1;
};

// Clipper's pieces of the open run inside the rectangle.
std::vector<PolyRun> ClipperPieces(const PolyRun& run, const Rect& r) {
  ClipperLib::Path open;
  for (const Pt& p : run) open.push_back(ClipperPoint(p.x, p.y));
  ClipperLib::Path rect{ClipperPoint(r.x0, r.y0), ClipperPoint(r.x1, r.y0), ClipperPoint(r.x1, r.y1),
                        ClipperPoint(r.x0, r.y1)};
  ClipperLib::Clipper c;
  c.AddPath(open, ClipperLib::ptSubject, false);
  c.AddPath(rect, ClipperLib::ptClip, true);
  ClipperLib::PolyTree tree;
  c.Execute(ClipperLib::ctIntersection, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ClipperLib::Paths paths;
  ClipperLib::OpenPathsFromPolyTree(tree, paths);
  std::vector<PolyRun> out;
  for (const ClipperLib::Path& p : paths) {
    PolyRun r;
    for (const ClipperLib::IntPoint& q : p) r.push_back({q.X / kClipperScale, q.Y / kClipperScale});
    out.push_back(r);
  }
  return out;
}

// The input is one the clips can be judged on: no flattened point near an
// edge line of the rectangle, no corner near the input, Clipper's piece ends
// apart.
bool Judgeable(const PolyRun& run, const Rect& r, const std::vector<PolyRun>& pieces) {
  for (const Pt& p : run) {
    if (std::fabs(p.x - r.x0) < kEdgeMargin || std::fabs(p.x - r.x1) < kEdgeMargin ||
        std::fabs(p.y - r.y0) < kEdgeMargin || std::fabs(p.y - r.y1) < kEdgeMargin) {
      return false;
    }
  }
  for (const Pt& c : {Pt{r.x0, r.y0}, Pt{r.x1, r.y0}, Pt{r.x1, r.y1}, Pt{r.x0, r.y1}}) {
    if (RunDistance(c, run) < kEdgeMargin) return false;
  }
  std::vector<Pt> ends;
  for (const PolyRun& p : pieces) {
    ends.push_back(p.front());
    ends.push_back(p.back());
  }
  for (size_t i = 0; i < ends.size(); ++i) {
    for (size_t j = i + 1; j < ends.size(); ++j) {
      // The two ends of one closed piece may meet.
      if (i / 2 == j / 2) continue;
      if (std::hypot(ends[i].x - ends[j].x, ends[i].y - ends[j].y) < kEndsApart) return false;
    }
  }
  return true;
}

// ---- Profiles of the kinds users draw ------------------------------------------------

enum Shape { kOverTheTop, kFineSteps, kArcs, kWander, kShapeCount };

const char* ShapeName(int s) {
  static const char* names[] = {"over the top", "fine steps", "arcs", "wander"};
  return names[s];
}

// Appends an arc from the trace's last vertex to (x, y) bulging by the share
// of its chord.
void AddArc(Trace_t* t, double x, double y, double bulge) {
  const TraceVertex_t* last = TraceLastVertex(t);
  const double mx = (last->x + x) / 2, my = (last->y + y) / 2;
  const double dx = x - last->x, dy = y - last->y;
  TraceVertex_t mid{}, end{};
  mid.x = mx - bulge * dy;
  mid.y = my + bulge * dx;
  mid.flags = TRACE_VF_ARC;
  end.x = x;
  end.y = y;
  EXPECT_EQ(TraceAddVertex(t, &mid), ERR_OK);
  EXPECT_EQ(TraceAddVertex(t, &end), ERR_OK);
}

Trace_t* RandomProfile(std::mt19937& rng, int shape) {
  std::uniform_real_distribution<double> u(0, 1);
  auto in = [&](double a, double b) { return a + (b - a) * u(rng); };
  Trace_t* t = nullptr;
  auto add = [&](double x, double y) {
    const Vec3_t p{x, y, 0};
    EXPECT_EQ(TraceAddPoint(&p, &t), ERR_OK);
  };
  switch (shape) {
    case kOverTheTop: {
      // From near the face over the top down to near the axis, each end a
      // little inside or a little across.
      const double top = in(10, 40), length = in(30, 120);
      const int n = 3 + static_cast<int>(in(0, 20));
      add(in(-2, 2), top);
      for (int i = 1; i < n; ++i) {
        const double f = static_cast<double>(i) / n;
        add(length * f, top * (1 - f * f) + in(-1, 1));
      }
      add(length, in(-2, 2));
      break;
    }
    case kFineSteps: {
      // A turned contour of many short steps, shoulders and grooves.
      double x = in(-1, 1), y = in(5, 30);
      add(x, y);
      const int n = 50 + static_cast<int>(in(0, 400));
      for (int i = 0; i < n; ++i) {
        x += in(0.01, 0.3);
        y = std::fmax(y + in(-0.3, 0.3), in(-0.5, 0.5));
        add(x, y);
      }
      break;
    }
    case kArcs: {
      // Lines and arcs, the arcs bulging either way.
      double x = in(-3, 3), y = in(5, 30);
      add(x, y);
      const int n = 3 + static_cast<int>(in(0, 12));
      for (int i = 0; i < n; ++i) {
        x += in(1, 8);
        y = std::fmax(y + in(-8, 6), in(-3, 1));
        if (u(rng) < 0.6) {
          AddArc(t, x, y, in(-0.4, 0.4));
        } else {
          add(x, y);
        }
      }
      break;
    }
    default: {
      // A walk that crosses the axis and the face back and forth.
      double x = in(-10, 30), y = in(-10, 30);
      add(x, y);
      const int n = 4 + static_cast<int>(in(0, 30));
      for (int i = 0; i < n; ++i) {
        x += in(-8, 8);
        y += in(-8, 8);
        add(x, y);
      }
      break;
    }
  }
  return t;
}

std::vector<PolyRun> OneRun(const Trace_t* t) { return {Flatten(t)}; }

// ---- The judges -----------------------------------------------------------------------

TEST(TurnClipClipper, ClipToBoxKeepsWhatClipperKeeps) {
  std::mt19937 rng(10101);
  std::uniform_real_distribution<double> u(0, 1);
  const int cases = testsupport::JudgeCases(1200, 40);
  int judged = 0, single = 0, refused = 0;
  for (int c = 0; c < cases; ++c) {
    const int shape = c % kShapeCount;
    SCOPED_TRACE(std::string(ShapeName(shape)) + " case " + std::to_string(c));
    TraceOwner profile(RandomProfile(rng, shape));
    Box_t own;
    TraceBox(profile.trace, &own);
    // A rectangle overlapping the profile's box, a side or two cutting it.
    const Rect r{own.min[0] + (own.max[0] - own.min[0]) * (u(rng) * 0.6 - 0.2),
                 own.min[1] + (own.max[1] - own.min[1]) * (u(rng) * 0.6 - 0.2),
                 own.max[0] - (own.max[0] - own.min[0]) * (u(rng) * 0.6 - 0.2),
                 own.max[1] - (own.max[1] - own.min[1]) * (u(rng) * 0.6 - 0.2)};
    const PolyRun run = Flatten(profile.trace);
    const std::vector<PolyRun> want = ClipperPieces(run, r);
    if (!Judgeable(run, r, want)) continue;
    ++judged;
    const Box_t box{{r.x0, r.y0, -1}, {r.x1, r.y1, 1}};
    const PolyRun before = run;
    const ErrorKind rc = TurnClipToBox(&box, &profile.trace);
    if (want.size() == 1) {
      ++single;
      ASSERT_EQ(rc, ERR_OK);
      const std::vector<PolyRun> got = OneRun(profile.trace);
      EXPECT_LE(OneWay(got, want), kCover);
      EXPECT_LE(OneWay(want, got), kCover);
    } else {
      ++refused;
      EXPECT_EQ(rc, TURN_ERR_PROFILE) << want.size() << " pieces";
      const PolyRun after = Flatten(profile.trace);
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].x, before[i].x);
    }
  }
  EXPECT_GT(judged, cases / 2);
  EXPECT_GT(single, judged / 10);
  EXPECT_GT(refused, judged / 10);
}

// The quadrant as a rectangle reaching past every input.
constexpr Rect kQuadrant{0, 0, 1e4, 1e4};

TEST(TurnClipClipper, QuadrantClipOfAListKeepsWhatClipperKeeps) {
  std::mt19937 rng(10111);
  std::uniform_int_distribution<int> traces(1, 3);
  // At least 200 under the sanitizers: enough lists that one clips to nothing.
  const int cases = testsupport::JudgeCases(800, 200);
  int judged = 0, several = 0, none = 0;
  for (int c = 0; c < cases; ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    OwnedTraceList list;
    std::vector<PolyRun> want;
    bool ok = true;
    const int n = traces(rng);
    for (int i = 0; i < n; ++i) {
      Trace_t* t = RandomProfile(rng, (c + i) % kShapeCount);
      const PolyRun run = Flatten(t);
      const std::vector<PolyRun> pieces = ClipperPieces(run, kQuadrant);
      ok = ok && Judgeable(run, kQuadrant, pieces);
      want.insert(want.end(), pieces.begin(), pieces.end());
      ASSERT_EQ(TraceListAppend(t, &list.l), ERR_OK);
    }
    // Pieces of different traces apart at their ends as well.
    if (!ok || !Judgeable({}, kQuadrant, want)) continue;
    ++judged;
    ASSERT_EQ(TurnClipListToQuadrant(&list.l), ERR_OK);
    std::vector<PolyRun> got;
    if (list.l != nullptr) {
      const TraceListNode_t* node = list.l;
      do {
        got.push_back(Flatten(node->trace));
        node = TraceListNext(node);
      } while (node != list.l);
    }
    EXPECT_EQ(got.size(), want.size());
    several += want.size() > 1 ? 1 : 0;
    none += want.empty() ? 1 : 0;
    if (!got.empty() && !want.empty()) {
      EXPECT_LE(OneWay(got, want), kCover);
      EXPECT_LE(OneWay(want, got), kCover);
    }
  }
  EXPECT_GT(judged, cases / 2);
  EXPECT_GT(several, 0);
  EXPECT_GT(none, 0);
}

// Signed area of a closed run by the shoelace sum.
double ShoelaceArea(const PolyRun& r) {
  double s = 0.0;
  for (size_t i = 0; i + 1 < r.size(); ++i) s += r[i].x * r[i + 1].y - r[i + 1].x * r[i].y;
  s += r.back().x * r.front().y - r.front().x * r.back().y;
  return s / 2.0;
}

TEST(TurnClipClipper, ClipProfileAgreesAndTheClosedProfileHasTheAreaOfProfileAndOrigin) {
  std::mt19937 rng(10121);
  const int cases = testsupport::JudgeCases(1200, 40);
  int judged = 0, closed = 0;
  for (int c = 0; c < cases; ++c) {
    const int shape = c % kShapeCount;
    SCOPED_TRACE(std::string(ShapeName(shape)) + " case " + std::to_string(c));
    TraceOwner profile(RandomProfile(rng, shape));
    const PolyRun run = Flatten(profile.trace);
    const std::vector<PolyRun> want = ClipperPieces(run, kQuadrant);
    if (!Judgeable(run, kQuadrant, want)) continue;
    ++judged;
    const ErrorKind rc = TurnClipProfile(&profile.trace);
    if (want.size() != 1) {
      EXPECT_EQ(rc, TURN_ERR_PROFILE) << want.size() << " pieces";
      continue;
    }
    ASSERT_EQ(rc, ERR_OK);
    const std::vector<PolyRun> got = OneRun(profile.trace);
    EXPECT_LE(OneWay(got, want), kCover);
    EXPECT_LE(OneWay(want, got), kCover);

    // The polygon Clipper builds from the clipped profile and the origin.
    ClipperLib::Path polygon;
    for (const Pt& p : got[0]) polygon.push_back(ClipperPoint(p.x, p.y));
    polygon.push_back(ClipperPoint(0, 0));
    const double expected = ClipperLib::Area(polygon) / (kClipperScale * kClipperScale);
    if (TraceIsClosedXY(profile.trace) || std::fabs(expected) < 1e-3) continue;
    ASSERT_EQ(TurnCloseProfile(1, 1, &profile.trace), ERR_OK);
    EXPECT_TRUE(TraceIsClosedXY(profile.trace));
    const PolyRun ring = Flatten(profile.trace);
    double perimeter = 0.0;
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
      perimeter += std::hypot(ring[i + 1].x - ring[i].x, ring[i + 1].y - ring[i].y);
    }
    EXPECT_NEAR(ShoelaceArea(ring), expected, 1e-5 * perimeter + 1e-9);
    ++closed;
  }
  EXPECT_GT(judged, cases / 2);
  EXPECT_GT(closed, judged / 10);
}

}  // namespace
