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
class TraceSegmentIndex {
 public:
  TraceSegmentIndex(std::vector<TraceBoxedSegment> segments, double slack)
      : segs_(std::move(segments)), slack_(slack) {
    order_.resize(segs_.size());
    for (size_t i = 0; i < segs_.size(); ++i) {
      order_[i] = static_cast<int>(i);
      widest_ = std::max(widest_, segs_[i].box.max[0] - segs_[i].box.min[0]);
    }
    std::sort(order_.begin(), order_.end(),
              [this](int x, int y) { return segs_[x].box.min[0] < segs_[y].box.min[0]; });
  }

  const TraceBoxedSegment& At(int i) const { return segs_[static_cast<size_t>(i)]; }
  int Count() const { return static_cast<int>(segs_.size()); }

  // Positions (into the segments as given) of those whose boxes are not
  // apart from the box, in ascending order.
  void Near(const Box_t& box, std::vector<int>* out) const {
    out->clear();
    // Twice the slack on the lower bound, so that rounding never drops one.
    const double lo = box.min[0] - 2.0 * slack_ - widest_;
    auto it = std::lower_bound(order_.begin(), order_.end(), lo,
                               [this](int i, double v) { return segs_[static_cast<size_t>(i)].box.min[0] < v; });
    for (; it != order_.end(); ++it) {
      const TraceBoxedSegment& g = segs_[static_cast<size_t>(*it)];
      if (g.box.min[0] - slack_ > box.max[0]) break;
      if (!TraceBoxesApartXY(box, g.box, slack_)) out->push_back(*it);
    }
    std::sort(out->begin(), out->end());
  }

 private:
  std::vector<TraceBoxedSegment> segs_;
  std::vector<int> order_;
  double slack_;
  double widest_ = 0.0;
};
