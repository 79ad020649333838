// Segments of a trace with their boxes, and an index that finds the segments
// whose boxes come within a slack of a given box, in trace order: the
// crossing searches use it to find the same segment pairs as a loop over all
// pairs, without looking at every pair.
#pragma once

#include <algorithm>
#include <vector>

#include "base/box.h"
#include "trace/trace.h"

struct TraceBoxedSegment {
  TraceSegment_t s;
  Box_t box;
};

// 1 when the boxes lie further apart than the slack in x or in y (z is not
// compared); a is the box of the segment asked about.
inline bool TraceBoxesApartXY(const Box_t& a, const Box_t& b, double slack) {
  return a.min[0] > b.max[0] + slack || b.min[0] - slack > a.max[0] || a.min[1] > b.max[1] + slack ||
         b.min[1] - slack > a.max[1];
}

// Segments sorted by the left edges of their boxes: a segment that reaches
// into a query's x range starts at most the widest segment's width before it.
// An index kept for many queries may sort them by their lower edges too, and
// each query then reads the order whose window holds fewer segments: a long
// level line spans every segment in x but only a few in y.
class TraceSegmentIndex {
 public:
  enum Axes { kX, kXY };

  TraceSegmentIndex(std::vector<TraceBoxedSegment> segments, double slack, Axes axes = kX)
      : segs_(std::move(segments)), slack_(slack) {
    Sort(0, &order_[0], &widest_[0]);
    if (axes == kXY) Sort(1, &order_[1], &widest_[1]);
  }

  const TraceBoxedSegment& At(int i) const { return segs_[static_cast<size_t>(i)]; }
  int Count() const { return static_cast<int>(segs_.size()); }

  // Positions (into the segments as given) of those whose boxes are not
  // apart from the box, in ascending order.
  void Near(const Box_t& box, std::vector<int>* out) const {
    out->clear();
    Window w = WindowOf(0, box);
    if (!order_[1].empty()) {
      const Window wy = WindowOf(1, box);
      if (wy.end - wy.begin < w.end - w.begin) w = wy;
    }
    for (auto it = w.begin; it != w.end; ++it) {
      if (!TraceBoxesApartXY(box, segs_[static_cast<size_t>(*it)].box, slack_)) out->push_back(*it);
    }
    std::sort(out->begin(), out->end());
  }

 private:
  using Iter = std::vector<int>::const_iterator;
  struct Window {
    Iter begin, end;
  };

  void Sort(int axis, std::vector<int>* order, double* widest) {
    order->resize(segs_.size());
    for (size_t i = 0; i < segs_.size(); ++i) {
      (*order)[i] = static_cast<int>(i);
      *widest = std::max(*widest, segs_[i].box.max[axis] - segs_[i].box.min[axis]);
    }
    std::sort(order->begin(), order->end(),
              [this, axis](int x, int y) { return segs_[x].box.min[axis] < segs_[y].box.min[axis]; });
  }

  // The segments of the order along the axis whose lower edges lie where a
  // box meeting the query's range on that axis can start.
  Window WindowOf(int axis, const Box_t& box) const {
    const std::vector<int>& order = order_[axis];
    // Twice the slack on the lower bound, so that rounding never drops one.
    const double lo = box.min[axis] - 2.0 * slack_ - widest_[axis];
    const double hi = box.max[axis];
    auto below = [this, axis](int i, double v) { return segs_[static_cast<size_t>(i)].box.min[axis] < v; };
    auto above = [this, axis](double v, int i) { return segs_[static_cast<size_t>(i)].box.min[axis] - slack_ > v; };
    const Iter begin = std::lower_bound(order.begin(), order.end(), lo, below);
    return Window{begin, std::upper_bound(begin, order.end(), hi, above)};
  }

  std::vector<TraceBoxedSegment> segs_;
  std::vector<int> order_[2];
  double slack_;
  double widest_[2] = {0.0, 0.0};
};
