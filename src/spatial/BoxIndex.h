// A box index for entries that carry an XY box (a member `box` of type
// Box_t): the entries sorted by the left edges of their boxes, so that a
// query finds the entries whose boxes come within a slack of a given box, in
// the order given, without looking at every entry. An entry that reaches
// into a query's x range starts at most the widest entry's width before it.
// An index kept for many queries may sort the entries by their lower edges
// too, and each query then reads the order whose window holds fewer entries:
// a long level line spans every segment in x but only a few in y.
// Entries far wider on an axis than most (the long edges of a region round
// many short ones) are kept out of that axis's order and looked at by every
// query, so that a few of them do not widen every window to the whole order.
//
// In the vocabulary of the spatial indexes: build the constructor (the index
// owns its copy of the entries); query by box Near; release the destructor.
// The segment index of traces (trace/traceSegmentIndex.h) is this index over
// trace segments.
#pragma once

#include <algorithm>
#include <limits>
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
    Sort(0);
    if (axes == kXY) Sort(1);
  }

  const Entry& At(int i) const { return entries_[static_cast<size_t>(i)]; }
  int Count() const { return static_cast<int>(entries_.size()); }

  // Positions (into the entries as given) of those whose boxes are not
  // apart from the box, in ascending order.
  void Near(const Box_t& box, std::vector<int>* out) const {
    out->clear();
    int axis = 0;
    Window w = WindowOf(0, box);
    if (sorted_[1]) {
      const Window wy = WindowOf(1, box);
      if ((wy.end - wy.begin) + static_cast<long>(wide_[1].size()) <
          (w.end - w.begin) + static_cast<long>(wide_[0].size())) {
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

  // Entries wider on the axis than this many times the width below which
  // nine in ten lie go to the wide list.
  static constexpr double kWideFactor = 4.0;
  // Fewer entries than this are all kept in the order.
  static constexpr size_t kWideMinEntries = 32;

  void Sort(int axis) {
    std::vector<int>& order = order_[axis];
    double& widest = widest_[axis];
    sorted_[axis] = true;
    const size_t n = entries_.size();
    auto width = [this, axis](size_t i) { return entries_[i].box.max[axis] - entries_[i].box.min[axis]; };
    double limit = 0.0;
    bool split = false;
    if (n >= kWideMinEntries) {
      std::vector<double> widths(n);
      for (size_t i = 0; i < n; ++i) widths[i] = width(i);
      const size_t k = n - n / 10 - 1;
      std::nth_element(widths.begin(), widths.begin() + static_cast<long>(k), widths.end(),
                       [](double a, double b) { return a < b || (a == a && b != b); });
      limit = kWideFactor * widths[k];
      split = limit > 0.0 && limit < std::numeric_limits<double>::infinity();
    }
    order.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const double w = width(i);
      if (split && w > limit) {
        wide_[axis].push_back(static_cast<int>(i));
        continue;
      }
      order.push_back(static_cast<int>(i));
      widest = std::max(widest, w);
    }
    std::sort(order.begin(), order.end(),
              [this, axis](int x, int y) { return entries_[x].box.min[axis] < entries_[y].box.min[axis]; });
  }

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
  std::vector<int> wide_[2];  // entries too wide for the order of the axis
  bool sorted_[2] = {false, false};
  double slack_;
  double widest_[2] = {0.0, 0.0};
};
