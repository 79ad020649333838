// A judge of a lathe program's rapid moves against the material they pass,
// knowing nothing of the code that made the program: the stock (a
// rectangle from the axis up to its radius between two axial ends) less
// what the feed moves before each rapid have swept, the insert's nose a
// disc about its centre whose cut clears everything above it (the insert
// and its holder stand above the nose). A rapid whose nose dips into the
// material left is a crash. Moves come as read by rs274_canon.h (X radial,
// Z axial), arcs expanded at the chord tolerance.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tests/support/rs274_canon.h"

namespace lathe_judge {

// Axial cells and the samples along a move, in mm (the default cell).
constexpr double kMaterialCell = 0.05;

class LatheMaterial {
 public:
  LatheMaterial(double axialFrom, double axialTo, double radius, double noseRadius)
      : LatheMaterial(axialFrom, axialTo, radius, noseRadius, 0.0, 0.0) {}
  // A nose alone on cells of `cell` mm (finer for a small nose).
  LatheMaterial(double axialFrom, double axialTo, double radius, double noseRadius, double cell)
      : LatheMaterial(axialFrom, axialTo, radius, noseRadius, 0.0, 0.0, cell) {}
  // A grooving insert: its flat bottom runs from `behind` the nose's centre
  // (towards -axial) to `ahead` of it, a corner of the nose radius at each
  // end; the nose centre is the moves' point.
  LatheMaterial(double axialFrom, double axialTo, double radius, double noseRadius, double behind, double ahead,
                double cell = kMaterialCell)
      : from_(axialFrom), nose_(noseRadius), cell_(cell), behind_(behind), ahead_(ahead) {
    const size_t cells = static_cast<size_t>(std::ceil((axialTo - axialFrom) / cell_)) + 1;
    top_.assign(cells, radius);
  }

  // The highest material left between two axial positions (cells whose
  // centres lie between them); -1 when no cell does.
  double Highest(double axialFrom, double axialTo) const {
    double high = -1.0;
    for (size_t i = 0; i < top_.size(); ++i) {
      const double at = Axial(i);
      if (at >= axialFrom && at <= axialTo) high = std::max(high, top_[i]);
    }
    return high;
  }

  // The material the nose clears moving along the move; the most it took
  // off one cell's radius.
  double Cut(const posting_test::CanonMove& move, double chordTolerance) {
    return Cut(move, chordTolerance, [](size_t, double) {});
  }
  // The same, telling lowered(cell, radius before) of every cell the move
  // lowers, each time it does.
  template <typename F>
  double Cut(const posting_test::CanonMove& move, double chordTolerance, F lowered) {
    double most = 0.0;
    Walk(move, chordTolerance, [&](double axial, double radial) {
      ForCells(axial, [&](size_t i, double dz) {
        const double top = std::min(top_[i], std::max(Lowest(radial, dz), 0.0));
        if (top < top_[i]) lowered(i, top_[i]);
        most = std::max(most, top_[i] - top);
        top_[i] = top;
      });
      return true;
    });
    return most;
  }

  // The cells: their count, each one's axial place and the material's radius there.
  size_t Cells() const { return top_.size(); }
  double Axial(size_t i) const { return from_ + static_cast<double>(i) * cell_; }
  double Top(size_t i) const { return top_[i]; }
  double Cell() const { return cell_; }

  // How deep the nose goes into the material left anywhere along the move
  // (0 when it stays clear).
  double Intrusion(const posting_test::CanonMove& move, double chordTolerance) const {
    double worst = 0.0;
    Walk(move, chordTolerance, [&](double axial, double radial) {
      ForCells(axial, [&](size_t i, double dz) { worst = std::max(worst, top_[i] - Lowest(radial, dz)); });
      return true;
    });
    return worst;
  }

 private:
  double from_, nose_, cell_;
  double behind_ = 0.0, ahead_ = 0.0;  // the flat bottom of a grooving insert about the nose centre
  std::vector<double> top_;  // the material's radius at each axial cell

  // The insert's lowest point dz from its nose centre along the axis.
  double Lowest(double radial, double dz) const {
    const double off = dz < -behind_ ? dz + behind_ : dz > ahead_ ? dz - ahead_ : 0.0;
    return radial - std::sqrt(std::max(nose_ * nose_ - off * off, 0.0));
  }

  // The cells under the nose, those on its rim included: a rim cell left out
  // of a cut by the rounding of one end and taken into a rapid from the same
  // end would count the whole nose as intrusion.
  template <typename F>
  void ForCells(double axial, F f) const {
    constexpr double kRim = 1e-9;
    const double lo = std::max(0.0, std::ceil((axial - behind_ - nose_ - from_) / cell_ - kRim));
    const double hi = std::min(static_cast<double>(top_.size()) - 1.0,
                               std::floor((axial + ahead_ + nose_ - from_) / cell_ + kRim));
    for (double c = lo; c <= hi; c += 1.0) f(static_cast<size_t>(c), from_ + c * cell_ - axial);
  }

  template <typename F>
  void Walk(const posting_test::CanonMove& move, double chordTolerance, F f) const {
    posting_test::CanonPoint from = move.start;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(move, chordTolerance)) {
      const posting_test::LathePoint a = posting_test::LatheReading(from), b = posting_test::LatheReading(p);
      const int k = std::max(
          1, static_cast<int>(std::ceil(std::hypot(b.axial - a.axial, b.radial - a.radial) / cell_)));
      for (int j = 0; j <= k; ++j) {
        f(a.axial + (b.axial - a.axial) * j / k, a.radial + (b.radial - a.radial) * j / k);
      }
      from = p;
    }
  }
};

// The deepest intrusion of the program's rapids into the material left by
// the feeds before each, leaving out a first rapid from the interpreter's
// start position (the origin, which a program does not choose), and the
// number of rapids judged.
inline double WorstRapidIntrusion(const std::vector<posting_test::CanonMove>& moves, LatheMaterial material,
                                  double chordTolerance, size_t* judged) {
  double worst = 0.0;
  *judged = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    if (moves[i].feed) {
      material.Cut(moves[i], chordTolerance);
    } else if (i > 0) {
      worst = std::max(worst, material.Intrusion(moves[i], chordTolerance));
      ++*judged;
    }
  }
  return worst;
}

// The material of the turning plane as a raster of square cells between two
// axial ends and from the axis to a radius: a cell holds material while its
// centre has not come within the nose radius of the nose's centre, walked
// along the moves every half cell.
class LatheRaster {
 public:
  LatheRaster(double axialFrom, double axialTo, double radius, double cell)
      : from_(axialFrom), cell_(cell),
        columns_(static_cast<size_t>(std::ceil((axialTo - axialFrom) / cell))),
        rows_(static_cast<size_t>(std::ceil(radius / cell))),
        material_(columns_ * rows_, 1) {}

  double Axial(size_t column) const { return from_ + (static_cast<double>(column) + 0.5) * cell_; }
  double Radial(size_t row) const { return (static_cast<double>(row) + 0.5) * cell_; }
  bool At(size_t column, size_t row) const { return material_[column * rows_ + row] != 0; }
  void Clear(size_t column, size_t row) { material_[column * rows_ + row] = 0; }
  size_t Columns() const { return columns_; }
  size_t Rows() const { return rows_; }

  // Calls f(column, row) for every cell holding material whose centre lies
  // within reach of the point.
  template <typename F>
  void ForMaterialWithin(double axial, double radial, double reach, F f) const {
    const double c0 = std::max(0.0, std::ceil((axial - reach - from_) / cell_ - 0.5));
    const double c1 = std::min(static_cast<double>(columns_) - 1.0, std::floor((axial + reach - from_) / cell_ - 0.5));
    for (double c = c0; c <= c1; c += 1.0) {
      const size_t column = static_cast<size_t>(c);
      const double dz = Axial(column) - axial;
      const double h = std::sqrt(std::max(reach * reach - dz * dz, 0.0));
      const double r0 = std::max(0.0, std::ceil((radial - h) / cell_ - 0.5));
      const double r1 = std::min(static_cast<double>(rows_) - 1.0, std::floor((radial + h) / cell_ - 0.5));
      for (double r = r0; r <= r1; r += 1.0) {
        const size_t row = static_cast<size_t>(r);
        if (At(column, row)) f(column, row);
      }
    }
  }

  // Calls f(column, row) for every cell holding material that the insert
  // cuts with its nose's centre at the point: within the nose radius of it,
  // or above it within the nose's width (the insert's edge and holder
  // stand above the nose).
  template <typename F>
  void ForMaterialCut(double axial, double radial, double nose, F f) const {
    const double c0 = std::max(0.0, std::ceil((axial - nose - from_) / cell_ - 0.5));
    const double c1 = std::min(static_cast<double>(columns_) - 1.0, std::floor((axial + nose - from_) / cell_ - 0.5));
    for (double c = c0; c <= c1; c += 1.0) {
      const size_t column = static_cast<size_t>(c);
      const double dz = Axial(column) - axial;
      const double h = std::sqrt(std::max(nose * nose - dz * dz, 0.0));
      const double r0 = std::max(0.0, std::ceil((radial - h) / cell_ - 0.5));
      for (double r = r0; r < static_cast<double>(rows_); r += 1.0) {
        const size_t row = static_cast<size_t>(r);
        if (At(column, row)) f(column, row);
      }
    }
  }

  // The points of a move every half cell, its start left out.
  template <typename F>
  void Walk(const posting_test::CanonMove& move, double chordTolerance, F f) const {
    posting_test::CanonPoint from = move.start;
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(move, chordTolerance)) {
      const posting_test::LathePoint a = posting_test::LatheReading(from), b = posting_test::LatheReading(p);
      const int k =
          std::max(1, static_cast<int>(std::ceil(std::hypot(b.axial - a.axial, b.radial - a.radial) / (0.5 * cell_))));
      for (int j = 1; j <= k; ++j) f(a.axial + (b.axial - a.axial) * j / k, a.radial + (b.radial - a.radial) * j / k);
      from = p;
    }
  }

 private:
  double from_, cell_;
  size_t columns_, rows_;
  std::vector<unsigned char> material_;
};

}  // namespace lathe_judge
