// A box index for entries that carry an XY box (a member `box` of type
// Box_t): the entries sorted by the left edges of their boxes, so that a
// query finds the entries whose boxes come within a slack of a given box, in
// the order given, without looking at every entry. An entry that reaches
// into a query's x range starts at most the widest entry's width before it;
// the few entries far wider than the rest are kept out of the order and
// looked at by every query.
// An index kept for many queries may sort the entries by their lower edges
// too, and each query then reads the order whose window holds fewer entries:
// a long level line spans every segment in x but only a few in y.
//
// In the vocabulary of the spatial indexes: build the constructor (the index
// owns its copy of the entries); query by box Near; release the destructor.
// The segment index of traces (trace/traceSegmentIndex.h) is this index over
// trace segments.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/box.h"

// 1 when the boxes lie further apart than the slack in x or in y (z is not
// compared); a is the box of the entry asked about.
inline bool BoxesApartXY(const Box_t& a, const Box_t& b, double slack) {
  return a.min[0] > b.max[0] + slack || b.min[0] - slack > a.max[0] || a.min[1] > b.max[1] + slack ||
         b.min[1] - slack > a.max[1];
}

template <typename Entry>
class BoxSweepIndex {
 public:
  enum Axes { kX, kXY };

  BoxSweepIndex(std::vector<Entry> entries, double slack, Axes axes = kX) : entries_(std::move(entries)), slack_(slack) {
    Sort(0, &order_[0], &wide_[0], &widest_[0]);
    if (axes == kXY) Sort(1, &order_[1], &wide_[1], &widest_[1]);
    Hull();
  }

  const Entry& At(int i) const { return entries_[static_cast<size_t>(i)]; }
  int Count() const { return static_cast<int>(entries_.size()); }

  // Positions (into the entries as given) of those whose boxes are not
  // apart from the box, in ascending order.
  void Near(const Box_t& box, std::vector<int>* out) const {
    out->clear();
    // A box apart from the hull of every entry is apart from each of them
    // (rounding is monotone): a long trace's segments met with a small
    // trace's index mostly lie away from it.
    if (hullSet_ && BoxesApartXY(box, hull_, slack_)) return;
    int axis = 0;
    Window w = WindowOf(0, box);
    if (sorted_[1]) {
      const Window wy = WindowOf(1, box);
      if (wy.end - wy.begin + Wide(1) < w.end - w.begin + Wide(0)) {
        w = wy;
        axis = 1;
      }
    }
    for (auto it = w.begin; it != w.end; ++it) {
      if (!BoxesApartXY(box, entries_[static_cast<size_t>(*it)].box, slack_)) out->push_back(*it);
    }
    for (int i : wide_[axis]) {
      if (!BoxesApartXY(box, entries_[static_cast<size_t>(i)].box, slack_)) out->push_back(i);
    }
    std::sort(out->begin(), out->end());
  }

 private:
  using Iter = std::vector<int>::const_iterator;
  struct Window {
    Iter begin, end;
  };

  // The entries far wider along the axis than nearly all of them (the
  // stock edge over a region of small steps) are kept apart and met by
  // every query on the axis: left in the order, each would widen every
  // window by its width.
  void Sort(int axis, std::vector<int>* order, std::vector<int>* wide, double* widest) {
    sorted_[axis] = true;
    const double cutoff = WideCutoff(axis);
    order->reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      const double width = entries_[i].box.max[axis] - entries_[i].box.min[axis];
      if (width > cutoff) {
        wide->push_back(static_cast<int>(i));
        continue;
      }
      order->push_back(static_cast<int>(i));
      *widest = std::max(*widest, width);
    }
    std::sort(order->begin(), order->end(),
              [this, axis](int x, int y) { return entries_[x].box.min[axis] < entries_[y].box.min[axis]; });
  }

  // Widths above this are wide: kWideFactor times the width that nine in
  // ten entries do not exceed, and no more than one entry in kWideShare.
  // None is wide among few entries or when a box is not finite.
  double WideCutoff(int axis) const {
    constexpr size_t kFewEntries = 32;
    constexpr size_t kWideShare = 64;
    constexpr double kWideFactor = 4.0;
    if (entries_.size() < kFewEntries) return HUGE_VAL;
    std::vector<double> widths(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Box_t& b = entries_[i].box;
      if (!std::isfinite(b.min[axis]) || !std::isfinite(b.max[axis])) return HUGE_VAL;
      widths[i] = b.max[axis] - b.min[axis];
    }
    // The two ranks without sorting every width: the second lies at or after
    // the first.
    const size_t n = widths.size();
    const size_t tenth = n * 9 / 10, share = n - 1 - n / kWideShare;
    const auto at = [&widths](size_t k) { return widths.begin() + static_cast<std::ptrdiff_t>(k); };
    std::nth_element(widths.begin(), at(tenth), widths.end());
    const double typical = widths[tenth];
    if (share > tenth) std::nth_element(at(tenth + 1), at(share), widths.end());
    return std::max(kWideFactor * typical, widths[share]);
  }

  // The XY hull of the entries' boxes; not set when a coordinate is no
  // number (such a box is apart from no query, a hull's bounds miss it).
  void Hull() {
    hull_.min[0] = hull_.min[1] = HUGE_VAL;
    hull_.max[0] = hull_.max[1] = -HUGE_VAL;
    hull_.min[2] = hull_.max[2] = 0.0;
    for (const Entry& e : entries_) {
      for (int axis = 0; axis < 2; ++axis) {
        if (std::isnan(e.box.min[axis]) || std::isnan(e.box.max[axis])) return;
        hull_.min[axis] = std::min(hull_.min[axis], e.box.min[axis]);
        hull_.max[axis] = std::max(hull_.max[axis], e.box.max[axis]);
      }
    }
    hullSet_ = true;
  }
  int Wide(int axis) const { return static_cast<int>(wide_[axis].size()); }

  // The entries of the order along the axis whose lower edges lie where a
  // box meeting the query's range on that axis can start.
  Window WindowOf(int axis, const Box_t& box) const {
    const std::vector<int>& order = order_[axis];
    // Twice the slack on the lower bound, so that rounding never drops one.
    const double lo = box.min[axis] - 2.0 * slack_ - widest_[axis];
    const double hi = box.max[axis];
    auto below = [this, axis](int i, double v) { return entries_[static_cast<size_t>(i)].box.min[axis] < v; };
    auto above = [this, axis](double v, int i) { return entries_[static_cast<size_t>(i)].box.min[axis] - slack_ > v; };
    const Iter begin = std::lower_bound(order.begin(), order.end(), lo, below);
    return Window{begin, std::upper_bound(begin, order.end(), hi, above)};
  }

  std::vector<Entry> entries_;
  std::vector<int> order_[2];
  std::vector<int> wide_[2];
  bool sorted_[2] = {false, false};
  double slack_;
  double widest_[2] = {0.0, 0.0};
  Box_t hull_{};
  bool hullSet_ = false;
};
