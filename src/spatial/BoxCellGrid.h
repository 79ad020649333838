// A grid of square XY cells over a set of boxed entries (entries with a
// member `box` of type Box_t), listing in each cell the entries whose boxes
// reach it. The lists are kept flat: one array of entry positions, cell by
// cell, and the offset of each cell's first one. Made once for many
// questions about the same entries (the distance from many points to one
// loop's segments); a point's question reads the cells about the point's
// cell ring by ring, nearest first, and stops where the next ring lies
// beyond what it is looking for.
//
// The grid is not made (Empty) for fewer than Limits::fewest entries, for a
// flat or non-finite extent, or when the boxes would fill more than
// Limits::entriesPerBox cells each on average: the caller then asks its
// entries another way.
//
// In the vocabulary of the spatial indexes: build Build; query by box the
// cells of a ring (ForRing) and a cell's entries (CellBegin, CellEnd);
// nearest CellOf (the cell that holds a point); release Release or the
// destructor. The entries stay the caller's: the grid keeps their positions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "base/box.h"

class BoxCellGrid {
 public:
  struct Limits {
    double cellsPerEntry = 1.0;  // cells aimed at per entry
    int maxCellsPerSide = 1024;
    size_t entriesPerBox = 16;  // give up past this many cell entries per entry
    size_t fewest = 8;          // no grid for fewer entries
  };

  // Files the entries; false (and an empty grid) where no grid is made.
  template <typename Entry>
  bool Build(const std::vector<Entry>& entries, const Limits& limits) {
    Release();
    const size_t n = entries.size();
    Box_t all;
    BoxInitEmpty(&all);
    for (const Entry& e : entries) BoxUnion(&all, &e.box, &all);
    extent_ = all;
    const double w = all.max[0] - all.min[0], h = all.max[1] - all.min[1];
    if (n < limits.fewest || !(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) return false;
    double cell = std::sqrt(w * h / (limits.cellsPerEntry * static_cast<double>(n)));
    cell = std::max({cell, w / limits.maxCellsPerSide, h / limits.maxCellsPerSide});
    const int nx = static_cast<int>(std::ceil(w / cell)), ny = static_cast<int>(std::ceil(h / cell));
    if (nx < 1 || ny < 1 || nx > limits.maxCellsPerSide + 1 || ny > limits.maxCellsPerSide + 1) return false;
    // Count each cell's entries, then fill them in.
    std::vector<int> first(static_cast<size_t>(nx) * static_cast<size_t>(ny) + 1, 0);
    size_t total = 0;
    for (const Entry& e : entries) {
      const int x0 = Cell(e.box.min[0], all.min[0], cell, nx), x1 = Cell(e.box.max[0], all.min[0], cell, nx);
      const int y0 = Cell(e.box.min[1], all.min[1], cell, ny), y1 = Cell(e.box.max[1], all.min[1], cell, ny);
      total += static_cast<size_t>(x1 - x0 + 1) * static_cast<size_t>(y1 - y0 + 1);
      if (total > limits.entriesPerBox * n) return false;
      for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) ++first[static_cast<size_t>(j) * static_cast<size_t>(nx) + i + 1];
    }
    for (size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
    std::vector<int> fill(first.begin(), first.end() - 1);
    std::vector<int> entry(total, 0);
    for (size_t s = 0; s < n; ++s) {
      const Box_t& box = entries[s].box;
      const int x0 = Cell(box.min[0], all.min[0], cell, nx), x1 = Cell(box.max[0], all.min[0], cell, nx);
      const int y0 = Cell(box.min[1], all.min[1], cell, ny), y1 = Cell(box.max[1], all.min[1], cell, ny);
      for (int j = y0; j <= y1; ++j) {
        for (int i = x0; i <= x1; ++i) {
          int& at = fill[static_cast<size_t>(j) * static_cast<size_t>(nx) + static_cast<size_t>(i)];
          entry[static_cast<size_t>(at++)] = static_cast<int>(s);
        }
      }
    }
    first_.swap(first);
    entry_.swap(entry);
    cell_ = cell;
    nx_ = nx;
    ny_ = ny;
    return true;
  }

  void Release() {
    first_.clear();
    entry_.clear();
    cell_ = 0.0;
    nx_ = ny_ = 0;
  }

  bool Empty() const { return nx_ == 0; }
  // The union of the entries' boxes (also when no grid was made).
  const Box_t& Extent() const { return extent_; }
  double CellSize() const { return cell_; }
  int CellsX() const { return nx_; }
  int CellsY() const { return ny_; }
  // Whether the point lies within the extent (and so within the cells).
  bool Holds(double x, double y) const {
    return x >= extent_.min[0] && x <= extent_.max[0] && y >= extent_.min[1] && y <= extent_.max[1];
  }
  // The cell of a point, clamped to the grid.
  void CellOf(double x, double y, int* i, int* j) const {
    *i = Cell(x, extent_.min[0], cell_, nx_);
    *j = Cell(y, extent_.min[1], cell_, ny_);
  }
  // The entries (positions in the entries built from) listed in cell (i, j).
  const int* CellBegin(int i, int j) const { return entry_.data() + first_[Index(i, j)]; }
  const int* CellEnd(int i, int j) const { return entry_.data() + first_[Index(i, j) + 1]; }

  // Calls visit(i, j) for each cell of the grid at ring k about cell (i0, j0)
  // (the cells k steps away in x or y, the nearer axis no further): the
  // ring's bottom and top rows whole, its other rows at both ends, row by
  // row upwards.
  template <typename Visit>
  void ForRing(int i0, int j0, int k, Visit&& visit) const {
    for (int j = std::max(0, j0 - k); j <= std::min(ny_ - 1, j0 + k); ++j) {
      const bool edgeRow = j == j0 - k || j == j0 + k;
      const int step = edgeRow || k == 0 ? 1 : 2 * k;
      for (int i = i0 - k; i <= i0 + k; i += step) {
        if (i < 0 || i >= nx_) continue;
        visit(i, j);
      }
    }
  }

 private:
  static int Cell(double x, double low, double cell, int count) {
    const double f = std::floor((x - low) / cell);
    if (!(f >= 0.0)) return 0;
    if (f >= count - 1) return count - 1;
    return static_cast<int>(f);
  }
  size_t Index(int i, int j) const { return static_cast<size_t>(j) * static_cast<size_t>(nx_) + static_cast<size_t>(i); }

  Box_t extent_{};
  double cell_ = 0.0;
  int nx_ = 0, ny_ = 0;
  std::vector<int> first_;  // nx * ny + 1 offsets into entry_
  std::vector<int> entry_;
};
