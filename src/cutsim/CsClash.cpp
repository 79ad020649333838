// Clashes: the surface samples of non-cutting bodies and the clash list the
// caller takes. The check itself reads the stock's grid (CsCut); marking a
// body and the stock's list live with their records (CsTool, CsStock).
#include "cutsim/CsClash.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "cutsim/internal/CsBody.h"
#include "cutsim/internal/CsShape.h"

namespace {

// Rounds up, so the intervals are never longer than step: length 2.5 at step 1 gives 3 intervals
// of about 0.83. The floor of 1 covers a zero length and keeps the callers' divisions by the count
// valid; step must be positive.
int Steps(double length, double step) { return std::max(1, static_cast<int>(std::ceil(length / step))); }

// A ring of the point (r, z) about the body's axis.
void Ring(double r, double z, double step, std::vector<Vec3_t>* out) {
  // On the axis the ring collapses to a single point; elsewhere it has at least three. With r = 1
  // and step = 1 the circumference 6.28 gives 7 points.
  const int n = r > 0 ? std::max(3, Steps(2 * M_PI * r, step)) : 1;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * M_PI * k / n;
    out->push_back(Vec3_t{r * std::cos(a), r * std::sin(a), z});
  }
}

// Rings along the segment from (r0, z0) to (r1, z1).
void RingsAlong(double r0, double z0, double r1, double z1, double step, std::vector<Vec3_t>* out) {
  const int n = Steps(std::hypot(r1 - r0, z1 - z0), step);
  // Both ends are included, so neighbouring segments repeat their shared ring; a repeated sample
  // costs time but does not change a clash result.
  for (int k = 0; k <= n; ++k) Ring(r0 + (r1 - r0) * k / n, z0 + (z1 - z0) * k / n, step, out);
}

}  // namespace

// Each band is closed by a flat disc at z0 and at z1, reaching from the axis to where its pieces
// start and end. A band without pieces would make front() and back() undefined.
void CsProfileSamples(const CsShape_t& shape, double step, std::vector<Vec3_t>* out) {
  for (const CsBand_t& band : shape.bands) {
    RingsAlong(0, band.z0, band.pieces.front().r0, band.z0, step, out);
    RingsAlong(0, band.z1, band.pieces.back().r1, band.z1, step, out);
    for (const CsPiece_t& p : band.pieces) {
      if (p.rad == 0) {
        RingsAlong(p.r0, p.z0, p.r1, p.z1, step, out);
        continue;
      }
      const double a0 = std::atan2(p.z0 - p.cz, p.r0 - p.cr);
      // The difference of two atan2 results can be negative: from 170 to -170 degrees it is -340,
      // and one added turn gives the true sweep of 20.
      double sweep = std::atan2(p.z1 - p.cz, p.r1 - p.cr) - a0;
      while (sweep < 0) sweep += 2 * M_PI;  // a convex piece turns counter-clockwise
      const int n = Steps(p.rad * sweep, step);
      for (int k = 0; k <= n; ++k) {
        const double a = a0 + sweep * k / n;
        // Rounding can take an arc that ends on the axis slightly below zero radius; the clamp
        // keeps that sample on the axis.
        Ring(std::max(0.0, p.cr + p.rad * std::cos(a)), p.cz + p.rad * std::sin(a), step, out);
      }
    }
  }
}

void CsSoupSamples(const Vec3_t* corners, size_t triangleCount, double step, std::vector<Vec3_t>* out) {
  for (size_t t = 0; t < triangleCount; ++t) {
    const Vec3_t* c = corners + 3 * t;
    const Vec3_t e1{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
    const Vec3_t e2{c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
    auto len = [](const Vec3_t& e) { return std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z); };
    const double longest = std::max({len(e1), len(e2), std::hypot(std::hypot(e2.x - e1.x, e2.y - e1.y), e2.z - e1.z)});
    // Dividing by the longest edge keeps neighbours along all three edge directions within step.
    // The i + j <= n grid then holds (n + 1)(n + 2) / 2 points: for n = 2, the corners and edge
    // midpoints.
    const int n = Steps(longest, step);
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; i + j <= n; ++j) {
        const double s = static_cast<double>(i) / n, u = static_cast<double>(j) / n;
        out->push_back(Vec3_t{c[0].x + e1.x * s + e2.x * u, c[0].y + e1.y * s + e2.y * u, c[0].z + e1.z * s + e2.z * u});
      }
    }
  }
}

void CsInsertSamples(const CsInsertShape_t& insert, double step, std::vector<Vec3_t>* out) {
  const size_t n = insert.a.size();
  const int layers = Steps(insert.high - insert.low, step);
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const int m = Steps(std::hypot(insert.a[j] - insert.a[i], insert.r[j] - insert.r[i]), step);
    // Stops before m because the next edge starts at that corner.
    for (int k = 0; k < m; ++k) {
      const double a = insert.a[i] + (insert.a[j] - insert.a[i]) * k / m;
      const double r = insert.r[i] + (insert.r[j] - insert.r[i]) * k / m;
      for (int l = 0; l <= layers; ++l) out->push_back(Vec3_t{a, r, insert.low + (insert.high - insert.low) * l / layers});
    }
  }
  // The two ends: a grid over the corners' bounds, the points inside.
  const int na = Steps(insert.aMax - insert.aMin, step), nr = Steps(insert.rMax - insert.rMin, step);
  for (int i = 0; i <= na; ++i) {
    for (int k = 0; k <= nr; ++k) {
      const double a = insert.aMin + (insert.aMax - insert.aMin) * i / na;
      const double r = insert.rMin + (insert.rMax - insert.rMin) * k / nr;
      // Points on the outline, at distance zero, are kept.
      if (CsPolygonDistance(insert.a.data(), insert.r.data(), n, a, r) > 0) continue;
      out->push_back(Vec3_t{a, r, insert.low});
      out->push_back(Vec3_t{a, r, insert.high});
    }
  }
}

void CsClashListFree(CsClashList_t** list) {
  if (list == nullptr || *list == nullptr) return;
  // The array goes first, since its pointer is read from the list.
  std::free((*list)->clashes);
  std::free(*list);
  *list = nullptr;
}
