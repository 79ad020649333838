// The judge of the machine's moves of the proving ground, knowing nothing
// of the code that made them: a driver's CL file posted by the command-line
// poster with an example definition, read by LinuxCNC's interpreter (arcs
// and helices at chord points, the program's units turned back into the
// CL's), and the moves walked in order over the shape's material.
//
// Milling: the stock is a Z-map swept by the brute-force cutter of
// zmap_reference.h (a level move in closed form: its lowest point over a
// node is the tool's surface at the node's distance from the move); the
// part is the shape's prisms, to which the exact closest approach of the
// tool is measured (a level chord's least horizontal distance to a prism,
// then the tool's profile against the prism's height range; a sloped chord
// in pieces of a quarter tolerance of height), and its reliefs, against which
// the tool grown by the allowance less the tolerance (or shrunk by the
// tolerance less the allowance) is dropped along the moves by the surface
// judge's brute-force drop. Turning: the part is the profile's polygon, to
// which the nose centre's distance is measured exactly, and the stock a
// raster of the turning plane swept by the nose's disc.
//
// Verdicts: returns (the driver's answer, within its time bound), units
// (the program moves the sizes the CL names), gouge (no tool position nearer
// the part than the allowance less the inside tolerance and the program's
// rounding), bite (no feed takes more off the stock than the step allows:
// the height a node loses above the part, or for a finishing pass the
// thickness it engages, so that a pass down a wall takes the allowance
// across the wall's height),
// left (nothing the operation promises to remove is left beyond the
// scallop its steps imply), rapid (no rapid removes stock or touches the
// part) and, for tabs, holds (the webs stand).
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "tests/support/file_text.h"
#include "tests/support/lathe_rapid_judge.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/zmap_reference.h"

namespace proving {

namespace fs = std::filesystem;
using posting_test::CanonMove;
using posting_test::CanonPoint;

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Verdicts ----------------------------------------------------------------

struct Verdict {
  std::string name;
  bool holds = true;
  double worst = 0;  // the worst figure met
  double limit = 0;  // what it may reach
  std::string where;
};

// The verdict of that name among a judge's, or null.
inline const Verdict* VerdictNamed(const std::vector<Verdict>& verdicts, const char* name) {
  for (const Verdict& v : verdicts)
    if (v.name == name) return &v;
  return nullptr;
}

inline std::string At3(double x, double y, double z) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.4f, %.4f, %.4f)", x, y, z);
  return buf;
}

// A verdict whose figure must stay at or above the limit (margins).
inline Verdict AtLeast(const char* name, double worst, double limit, const std::string& where) {
  return {name, !(worst < limit), worst, limit, where};
}
// A verdict whose figure must stay at or below the limit (excesses).
inline Verdict AtMost(const char* name, double worst, double limit, const std::string& where) {
  return {name, !(worst > limit), worst, limit, where};
}

// ---- The posted program as the machine reads it ----------------------------

struct MachineRead {
  int postExit = -1;
  bool interpreted = false;
  std::vector<CanonMove> moves;  // in the CL's units
  int programInches = -1;        // the units the interpreter was told: 1 inches, 0 millimetres
  double toCl = 1;               // a program length in the CL's units
  std::string listing;
};

// The units the interpreter reads the program in: the last USE_LENGTH_UNITS
// before the first move (1 inches, 0 millimetres).
inline int CanonInches(const std::string& canon) {
  int inches = 0;
  for (const std::string& line : posting_test::Lines(canon)) {
    if (line.find("USE_LENGTH_UNITS(CANON_UNITS_INCHES)") != std::string::npos) inches = 1;
    if (line.find("USE_LENGTH_UNITS(CANON_UNITS_MM)") != std::string::npos) inches = 0;
    if (line.find("STRAIGHT_") != std::string::npos || line.find("ARC_FEED") != std::string::npos) break;
  }
  return inches;
}

// Posts the CL file with the definition in `dir` (out.nc, out.lis), runs
// the interpreter with the tool table and reads its moves, turned into the
// CL's units.
inline MachineRead PostAndRead(const fs::path& definition, const fs::path& cl, const fs::path& tools,
                               const fs::path& dir, bool clInches) {
  MachineRead r;
  r.postExit = toolpathjudge::PostClFile(definition, cl, dir / "out.nc", dir / "out.lis");
  r.listing = testfiles::ReadFile(dir / "out.lis");
  if (r.postExit != 0 || !posting_test::Rs274Installed()) return r;
  const std::string canon = posting_test::Rs274Canon(dir, tools);
  r.interpreted = canon.find("PROGRAM_END()") != std::string::npos;
  r.programInches = CanonInches(canon);
  r.toCl = (r.programInches == 1 ? kMmPerInch : 1.0) / (clInches ? kMmPerInch : 1.0);
  r.moves = posting_test::CanonMoves(canon);
  for (CanonMove& m : r.moves) {
    for (CanonPoint* p : {&m.start, &m.end, &m.centre}) p->x *= r.toCl, p->y *= r.toCl, p->z *= r.toCl;
  }
  return r;
}

// The positions of the CL file's GOTO statements (x, y, z as written).
inline std::vector<CanonPoint> ClGotos(const fs::path& cl) {
  std::vector<CanonPoint> out;
  for (const std::string& line : posting_test::Lines(testfiles::ReadFile(cl))) {
    CanonPoint p;
    if (line.rfind("GOTO/", 0) == 0 && std::sscanf(line.c_str() + 5, "%lf,%lf,%lf", &p.x, &p.y, &p.z) == 3)
      out.push_back(p);
  }
  return out;
}

// Units: the machine's moves span the extent the CL's positions span, in
// the two axes of the plane they work in (XY on a mill, XZ on a lathe:
// cycles and retracts move the third), within `tol` CL units.
inline Verdict JudgeUnits(const fs::path& cl, const MachineRead& m, bool lathe, double tol) {
  const std::vector<CanonPoint> gotos = ClGotos(cl);
  if (gotos.empty() || m.moves.size() < 2) return {"units", true, 0, tol, "no moves"};
  auto second = [lathe](const CanonPoint& p) { return lathe ? p.z : p.y; };
  double cl0 = kInf, cl1 = -kInf, cl2 = kInf, cl3 = -kInf, mc0 = kInf, mc1 = -kInf, mc2 = kInf, mc3 = -kInf;
  for (const CanonPoint& p : gotos) {
    cl0 = std::min(cl0, p.x), cl1 = std::max(cl1, p.x), cl2 = std::min(cl2, second(p)), cl3 = std::max(cl3, second(p));
  }
  // The first move starts at the interpreter's origin, which the program does not choose.
  for (size_t i = 1; i < m.moves.size(); ++i) {
    const CanonPoint& p = m.moves[i].end;
    mc0 = std::min(mc0, p.x), mc1 = std::max(mc1, p.x), mc2 = std::min(mc2, second(p)), mc3 = std::max(mc3, second(p));
  }
  const double worst = std::max({std::fabs(cl0 - mc0), std::fabs(cl1 - mc1), std::fabs(cl2 - mc2), std::fabs(cl3 - mc3)});
  char where[160];
  std::snprintf(where, sizeof where, "CL spans %.4f..%.4f, the machine %.4f..%.4f (program in %s)", cl0, cl1, mc0, mc1,
                m.programInches == 1 ? "inches" : "millimetres");
  return AtMost("units", worst, tol, where);
}

// ---- The tool -------------------------------------------------------------------

// A tool's shape as the judges see it: radius, corner radius (equal to the
// radius for a ball) or a drill's point (radius gained per unit of height).
struct ToolShape {
  double R = 3, rc = 0;
  double coneTan = 0;  // a drill: tan of half the point angle; 0 for mills
  double pointAngle = 0;

  // The height of the tool's lower surface above its tip at radius rho <= R.
  double Lower(double rho) const {
    if (coneTan > 0) return rho / coneTan;
    const double flat = R - rc;
    if (rho <= flat) return 0;
    const double e = std::min(rho - flat, rc);
    return rc - std::sqrt(std::max(0.0, rc * rc - e * e));
  }
  double SideStart() const { return Lower(R); }

  // The tool's radius at height h above its tip (0 below it).
  double RadiusAt(double h) const {
    if (h <= 0) return coneTan > 0 ? 0.0 : R - rc;
    if (coneTan > 0) return std::min(R, h * coneTan);
    if (h >= rc) return R;
    return (R - rc) + std::sqrt(std::max(0.0, rc * rc - (rc - h) * (rc - h)));
  }

  // The horizontal gap to a wall standing at distance d up to h above the
  // tip: the least, over the wall's heights, of the distance less the
  // tool's radius there (a wall's stock is measured across it); a wall
  // wholly below the tip, the gap of Gap.
  double WallGap(double d, double h) const {
    if (h < 0) return Gap(d, h);
    return std::max(d, 0.0) - RadiusAt(std::min(h, SideStart()));
  }

  // The signed distance of the point (d from the axis, h above the tip) to
  // the tool's solid (the tool and its shank above it): negative inside.
  double Gap(double d, double h) const {
    d = std::max(d, 0.0);
    const double g = d <= R ? Lower(d) : 0;
    const double side = SideStart();
    if (d <= R && h >= g) {
      // Inside: the depth is the distance to the nearest point of the
      // tool's outline (its side, or its lower surface across the slope of
      // a corner or a point), not the nearer of a horizontal and a vertical
      // way out, which overstates it where the lower surface is steep.
      double depth = std::hypot(R - d, std::max(0.0, side - h));
      if (coneTan > 0) {
        const double L = std::hypot(R, side), ux = R / L, uy = side / L;
        const double t = std::clamp(d * ux + h * uy, 0.0, L);
        depth = std::min(depth, std::hypot(d - t * ux, h - t * uy));
      } else {
        const double flat = R - rc;
        depth = std::min(depth, std::hypot(std::max(0.0, d - flat), h));
        if (rc > 0 && d >= flat && h <= rc) depth = std::min(depth, rc - std::hypot(d - flat, h - rc));
      }
      return -std::max(depth, 0.0);
    }
    if (h >= side) return d - R;
    // Below the side's start: the nearest point of the lower surface.
    double best = std::hypot(d - R, h - side);
    if (coneTan > 0) {
      const double L = std::hypot(R, side), ux = R / L, uy = side / L;
      const double t = std::clamp(d * ux + h * uy, 0.0, L);
      best = std::min(best, std::hypot(d - t * ux, h - t * uy));
    } else {
      const double flat = R - rc;
      best = std::min(best, std::hypot(d - std::clamp(d, 0.0, flat), h));
      if (rc > 0) {
        const double cx = flat, cz = rc, a = std::atan2(h - cz, d - cx);
        if (a >= -kPi / 2 && a <= 0) best = std::min(best, std::fabs(std::hypot(d - cx, h - cz) - rc));
      }
    }
    return best;
  }
};

// The brute-force cutter's tool of the same shape.
inline zmapref::RefTool RefToolFor(const ToolShape& t) {
  if (t.coneTan > 0) {
    DrillSize d;
    d.diameter = 2 * t.R;
    d.tipAngle = t.pointAngle;
    Tool_t* tool = WrapDrill(d);
    const zmapref::RefTool r = zmapref::RefToolOf(tool);
    ToolFree(&tool);
    return r;
  }
  MillSize m;
  m.diameter = 2 * t.R;
  m.corner = t.rc;
  m.flute = 10 * t.R + 20;
  m.total = 3 * m.flute;
  Tool_t* tool = WrapMill(m);
  const zmapref::RefTool r = zmapref::RefToolOf(tool);
  ToolFree(&tool);
  return r;
}

// ---- The part's prisms, filed for nearness queries ------------------------------

class PrismIndex {
 public:
  explicit PrismIndex(const std::vector<Prism>& prisms) : prisms_(prisms) {
    double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
    for (size_t i = 0; i < prisms.size(); ++i) {
      Box b{kInf, kInf, -kInf, -kInf};
      auto add = [&](const Poly& poly) {
        for (size_t k = 0; k < poly.size(); ++k) {
          const Pt& a = poly[k];
          const Pt& c = poly[(k + 1) % poly.size()];
          edges_.push_back({a, c, static_cast<int>(i)});
          b.x0 = std::min(b.x0, a.x), b.y0 = std::min(b.y0, a.y), b.x1 = std::max(b.x1, a.x), b.y1 = std::max(b.y1, a.y);
        }
      };
      add(prisms[i].outline);
      for (const Poly& h : prisms[i].holes) add(h);
      boxes_.push_back(b);
      x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
    }
    x0_ = x0, y0_ = y0;
    cell_ = std::max({(x1 - x0) / 256, (y1 - y0) / 256, 1e-9});
    nx_ = static_cast<int>((x1 - x0) / cell_) + 1;
    ny_ = static_cast<int>((y1 - y0) / cell_) + 1;
    cells_.assign(static_cast<size_t>(nx_) * ny_, {});
    for (size_t e = 0; e < edges_.size(); ++e) {
      const Edge& E = edges_[e];
      const int i0 = Cx(std::min(E.a.x, E.b.x)), i1 = Cx(std::max(E.a.x, E.b.x));
      const int j0 = Cy(std::min(E.a.y, E.b.y)), j1 = Cy(std::max(E.a.y, E.b.y));
      for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) cells_[static_cast<size_t>(i) * ny_ + j].push_back(static_cast<int>(e));
    }
    // The prisms filed by their boxes in the same cells, so that a query
    // meets only the prisms near it (a plate of hundreds of islands).
    boxCells_.assign(static_cast<size_t>(nx_) * ny_, {});
    for (size_t p = 0; p < boxes_.size(); ++p) {
      const Box& B = boxes_[p];
      for (int i = Cx(B.x0); i <= Cx(B.x1); ++i)
        for (int j = Cy(B.y0); j <= Cy(B.y1); ++j) boxCells_[static_cast<size_t>(i) * ny_ + j].push_back(static_cast<int>(p));
    }
    seen_.assign(edges_.size(), 0);
    prismSeen_.assign(prisms.size(), 0);
    dist_.assign(prisms.size(), kInf);
  }

  // For every prism within `reach` (XY) of the segment ab: fn(prism, least
  // horizontal distance), 0 when the segment meets the prism's material.
  template <class F>
  void Near(const Pt& a, const Pt& b, double reach, F fn) const {
    ++stamp_;
    const double qx0 = std::min(a.x, b.x) - reach, qx1 = std::max(a.x, b.x) + reach;
    const double qy0 = std::min(a.y, b.y) - reach, qy1 = std::max(a.y, b.y) + reach;
    candidates_.clear();
    const int i0 = Cx(qx0), i1 = Cx(qx1), j0 = Cy(qy0), j1 = Cy(qy1);
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        for (int p : boxCells_[static_cast<size_t>(i) * ny_ + j]) {
          if (prismSeen_[static_cast<size_t>(p)] == stamp_) continue;
          prismSeen_[static_cast<size_t>(p)] = stamp_;
          const Box& B = boxes_[static_cast<size_t>(p)];
          if (B.x1 < qx0 || B.x0 > qx1 || B.y1 < qy0 || B.y0 > qy1) continue;
          candidates_.push_back(p);
          dist_[static_cast<size_t>(p)] = kInf;
        }
      }
    }
    if (candidates_.empty()) return;
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        for (int e : cells_[static_cast<size_t>(i) * ny_ + j]) {
          if (seen_[static_cast<size_t>(e)] == stamp_) continue;
          seen_[static_cast<size_t>(e)] = stamp_;
          const Edge& E = edges_[static_cast<size_t>(e)];
          if (prismSeen_[static_cast<size_t>(E.prism)] != stamp_) continue;
          if (std::max(E.a.x, E.b.x) < qx0 || std::min(E.a.x, E.b.x) > qx1 || std::max(E.a.y, E.b.y) < qy0 ||
              std::min(E.a.y, E.b.y) > qy1)
            continue;
          double& d = dist_[static_cast<size_t>(E.prism)];
          d = std::min(d, SegmentSegmentDistance(a, b, E.a, E.b));
        }
      }
    }
    for (int p : candidates_) {
      const Box& B = boxes_[static_cast<size_t>(p)];
      double d = dist_[static_cast<size_t>(p)];
      if (d > 0 && a.x >= B.x0 && a.x <= B.x1 && a.y >= B.y0 && a.y <= B.y1 && InsidePrism(prisms_[p], a.x, a.y)) d = 0;
      if (d <= reach) fn(p, d);
    }
  }

  const std::vector<Prism>& prisms() const { return prisms_; }

 private:
  struct Edge {
    Pt a, b;
    int prism;
  };
  struct Box {
    double x0, y0, x1, y1;
  };
  int Cx(double x) const { return std::clamp(static_cast<int>(std::floor((x - x0_) / cell_)), 0, nx_ - 1); }
  int Cy(double y) const { return std::clamp(static_cast<int>(std::floor((y - y0_) / cell_)), 0, ny_ - 1); }

  const std::vector<Prism>& prisms_;
  std::vector<Edge> edges_;
  std::vector<Box> boxes_;
  double x0_ = 0, y0_ = 0, cell_ = 1;
  int nx_ = 1, ny_ = 1;
  std::vector<std::vector<int>> cells_;
  std::vector<std::vector<int>> boxCells_;
  mutable std::vector<int> seen_;
  mutable std::vector<int> prismSeen_;
  mutable int stamp_ = 0;
  mutable std::vector<double> dist_;
  mutable std::vector<int> candidates_;
};

// ---- Milling ------------------------------------------------------------------

// What a milling operation promises to remove, and how finely.
enum class Promise {
  kNone,
  kPocket,     // the pocket's floor wherever the tool fits, stripes narrower than the slack aside
  kWallBand,   // the band a pass beside the walls and parts sweeps, down to the floor
  kHoles,      // the holes' floors wherever the tool fits
  kSlots,      // the slots' floors wherever the tool fits
  kLevels,     // everything the tool reaches, to within the bound (a step-down)
  kFlatTops,   // the part's flat tops, to the allowance
  kSurface,    // every surface of a slope of at most 45 degrees, to within the scallop
};

struct MillJudging {
  ToolShape tool;
  double tolerance = 0.01;     // the operation's inside tolerance
  double wallAllowance = 0;    // on walls, islands and every surface of a 3-axis job
  double floorAllowance = 0;   // on the floors of a 2-axis job
  double biteLimit = 0;        // most a feed may take off a node
  // A finishing pass's bite read as the thickness of material it engages
  // (0: the height a node loses, as for roughing). A pass along a wall that
  // roughing left at the allowance takes a band the allowance wide down the
  // wall's whole height: the nodes of a Z-map beside the wall each lose a
  // tall column, yet the tool engages only the band's width. Where a pass
  // (the feeds between two rapids) lowers nodes by more than biteLimit, the
  // figure is the width across those nodes, which may be at most this.
  double acrossLimit = 0;
  Promise promise = Promise::kNone;
  double bound = 0;            // what may be left where it promises (besides the tolerance)
  double slack = 0;            // what is left narrower than this is no fault
  double stepover = 0;         // of the scallop of kSurface
  // A 2-axis job's tool stands as a cylinder of its radius: it reaches no
  // deeper between walls than its whole width fits (the drivers offset by
  // the radius), whatever its tip's shape; and a wall's allowance is
  // measured across the wall, at every height of it.
  bool cylinder = false;
  bool preRoughed = false;     // the stock as roughing leaves it: levels a step-down apart down to the grown part
  double roughAllowance = 0, roughStep = 0;
  // The engraved curves (kNone otherwise) and their depth below the top.
  std::vector<Poly> curves;
  double curveDepth = 0;
  // Drilled holes: their bottoms.
  std::vector<CanonPoint> holeBottoms;
  // Tabs: their count, length and the height of their webs above the floor.
  int tabCount = 0;
  double tabLength = 0, tabHeight = 0;
  // Where to draw the stock as the moves left it (a grey map of heights,
  // the nodes left too high in red); empty for none.
  fs::path picture;
};

// The lowest height of a flat bottom of radius R moving from a to b over
// (x, y): the lower end of the stretch of the move whose disc covers the
// point; +inf when none does.
inline double FlatLowest(double R, const Vec3_t& a, const Vec3_t& b, double x, double y) {
  const double ex = b.x - a.x, ey = b.y - a.y, wx = a.x - x, wy = a.y - y;
  const double qa = ex * ex + ey * ey, qb = 2 * (ex * wx + ey * wy), qc = wx * wx + wy * wy - R * R;
  double u0 = 0, u1 = 1;
  if (qa < 1e-18) {
    if (qc > 0) return kInf;
  } else {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return kInf;
    const double sq = std::sqrt(disc);
    u0 = std::max(0.0, (-qb - sq) / (2 * qa));
    u1 = std::min(1.0, (-qb + sq) / (2 * qa));
    if (u0 > u1) return kInf;
  }
  return std::min(a.z + u0 * (b.z - a.z), a.z + u1 * (b.z - a.z));
}

// The distance from p to a level arc round centre from the angle a0 through
// sweep (radians, in the sense turn), its radius running from rs to re, its
// ends ps and pe: across the arc where p lies in its sweep, else to the
// nearer end.
inline double LevelArcDistance(const Pt& centre, double rs, double re, double a0, double sweep, int turn, const Pt& ps,
                               const Pt& pe, const Pt& p) {
  const double dx = p.x - centre.x, dy = p.y - centre.y;
  double phi = (std::atan2(dy, dx) - a0) * turn;
  phi = std::fmod(phi, 2 * kPi);
  if (phi < 0) phi += 2 * kPi;
  if (phi <= sweep || sweep >= 2 * kPi) {
    const double radius = rs + (re - rs) * std::min(1.0, phi / std::max(sweep, 1e-300));
    return std::fabs(std::hypot(dx, dy) - radius);
  }
  return std::min(std::hypot(p.x - ps.x, p.y - ps.y), std::hypot(p.x - pe.x, p.y - pe.y));
}

// The stock as a Z-map: heights at nodes (ix * ny + iy), -inf where there is
// no stock.
struct StockMap {
  double x0 = 0, y0 = 0, c = 1;
  int nx = 0, ny = 0;
  std::vector<double> h;
  // The part's top over each node (-inf where none stands; empty for none
  // at all): what a move takes off a node counts down to it alone. Below
  // it the material is the part's, not stock, and a tool that comes into
  // the part is the gouge's to measure (a chord within the tolerance of
  // a round wall grazes nodes inside it, whole heights of the part).
  std::vector<double> part;

  // The height a node's loss counts down to.
  double Kept(size_t k, double low) const { return part.empty() ? low : std::max(low, part[k]); }

  double X(int i) const { return x0 + i * c; }
  double Y(int j) const { return y0 + j * c; }
  size_t At(int i, int j) const { return static_cast<size_t>(i) * ny + j; }

  // Lowers the nodes by the tool moving from a to b: the most it lowered a
  // node (0 for none; down to the part's top at most), whose index goes to
  // *at; lowering(node, height before) is told of every node it lowers.
  // Lowers the nodes by the tool on a level arc in the XY plane at z round
  // centre from the angle a0 through sweep (radians, in the sense turn, +1
  // counter-clockwise), its radius running from rs to re: each node by its
  // true distance to the arc, as Sweep's level moves. Chords inside the arc
  // alone lose a sliver at the outer edge of its reach that a polyline on
  // the same circle (its vertices on the arc) takes, the whole depth
  // between them.
  template <class F>
  double SweepArc(const zmapref::RefTool& t, const Pt& centre, double rs, double re, double a0, double sweep, int turn,
                  double z, size_t* at, F&& lowering) {
    const double r = std::max(rs, re), reach = r + t.R + c;
    const int i0 = std::max(0, static_cast<int>(std::floor((centre.x - reach - x0) / c)));
    const int i1 = std::min(nx - 1, static_cast<int>(std::ceil((centre.x + reach - x0) / c)));
    const int j0 = std::max(0, static_cast<int>(std::floor((centre.y - reach - y0) / c)));
    const int j1 = std::min(ny - 1, static_cast<int>(std::ceil((centre.y + reach - y0) / c)));
    const Pt ps{centre.x + rs * std::cos(a0), centre.y + rs * std::sin(a0)};
    const double a1 = a0 + turn * sweep;
    const Pt pe{centre.x + re * std::cos(a1), centre.y + re * std::sin(a1)};
    double most = 0;
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        double& cell = h[At(i, j)];
        if (cell == -kInf) continue;
        const double d = LevelArcDistance(centre, rs, re, a0, sweep, turn, ps, pe, {X(i), Y(j)});
        if (d > t.R) continue;
        const double s = zmapref::Surface(t, z, d * d);
        const double low = s == zmapref::kNone ? kInf : s;
        if (low < cell) {
          const double loss = cell - Kept(At(i, j), low);
          if (loss > most) most = loss, *at = At(i, j);
          lowering(At(i, j), cell);
          cell = low;
        }
      }
    }
    return most;
  }

  template <class F>
  double Sweep(const zmapref::RefTool& t, const Vec3_t& a, const Vec3_t& b, size_t* at, F&& lowering) {
    const double reach = t.R + c;
    const int i0 = std::max(0, static_cast<int>(std::floor((std::min(a.x, b.x) - reach - x0) / c)));
    const int i1 = std::min(nx - 1, static_cast<int>(std::ceil((std::max(a.x, b.x) + reach - x0) / c)));
    const int j0 = std::max(0, static_cast<int>(std::floor((std::min(a.y, b.y) - reach - y0) / c)));
    const int j1 = std::min(ny - 1, static_cast<int>(std::ceil((std::max(a.y, b.y) + reach - y0) / c)));
    const bool level = std::fabs(a.z - b.z) <= 1e-12;
    const bool flat = t.family == TOOL_FAMILY_MILL && t.kind == TOOL_FLAT;
    const Pt pa{a.x, a.y}, pb{b.x, b.y};
    double most = 0;
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        double& cell = h[At(i, j)];
        if (cell == -kInf) continue;
        double low;
        if (level) {
          const double d = SegmentDistance({X(i), Y(j)}, pa, pb);
          if (d > t.R) continue;
          const double s = zmapref::Surface(t, a.z, d * d);
          low = s == zmapref::kNone ? kInf : s;
        } else if (flat) {
          // A flat bottom's lowest point over the node is the move's height
          // where the node enters or leaves the disc (the height is linear).
          low = FlatLowest(t.R, a, b, X(i), Y(j));
        } else {
          // A node at or below the least the move can reach keeps its height.
          if (cell <= zmapref::LowestBound(t, a, b, X(i), Y(j))) continue;
          low = zmapref::LowestOver(t, a, b, c, X(i), Y(j));
        }
        if (low < cell) {
          const double loss = cell - Kept(At(i, j), low);
          if (loss > most) most = loss, *at = At(i, j);
          lowering(At(i, j), cell);
          cell = low;
        }
      }
    }
    return most;
  }
};

// The part's heights and its heights grown by the allowances, on the
// stock map's nodes.
struct PartHeights {
  std::vector<double> top;    // the topmost material
  std::vector<double> grown;  // a ball of the allowance rolled over it: the lowest its centre less... its bottom may go
  std::vector<double> wall;   // horizontal distance to the nearest wall or part that is not a floor (up to a reach)
  std::vector<double> relief;  // grown as the reliefs alone grow it (-inf where there is none)
};

inline PartHeights PartOnNodes(const MillShape& s, const PrismIndex& index, const StockMap& map, double wallAllowance,
                               double floorAllowance, double wallReach) {
  PartHeights out;
  const size_t n = map.h.size();
  out.top.assign(n, -kInf);
  // Where no part stands the tool goes down to the stock's bottom.
  out.grown.assign(n, s.stock.z0);
  out.wall.assign(n, kInf);
  out.relief.assign(n, -kInf);
  const double reach = std::max({wallAllowance, floorAllowance, wallReach});
  for (int i = 0; i < map.nx; ++i) {
    for (int j = 0; j < map.ny; ++j) {
      const size_t k = map.At(i, j);
      const Pt p{map.X(i), map.Y(j)};
      index.Near(p, p, reach, [&](int q, double d) {
        const Prism& P = index.prisms()[static_cast<size_t>(q)];
        const double a = P.floor ? floorAllowance : wallAllowance;
        if (d == 0) out.top[k] = std::max(out.top[k], P.top);
        if (d <= a) out.grown[k] = std::max(out.grown[k], P.top + std::sqrt(std::max(0.0, a * a - d * d)));
        if (!P.floor) out.wall[k] = std::min(out.wall[k], d);
      });
      for (const Relief& r : s.reliefs) {
        const double hr = r.height(p.x, p.y);
        out.top[k] = std::max(out.top[k], hr);
        // The ball of the allowance on the relief, at the centre and two rings.
        const double a = wallAllowance;
        out.relief[k] = std::max(out.relief[k], hr + a);
        if (a > 0) {
          for (const double f : {0.5, 1.0}) {
            for (int q = 0; q < 12; ++q) {
              const double x = p.x + f * a * std::cos(2 * kPi * q / 12), y = p.y + f * a * std::sin(2 * kPi * q / 12);
              out.relief[k] = std::max(out.relief[k], r.height(x, y) + a * std::sqrt(1 - f * f));
            }
          }
        }
      }
      out.grown[k] = std::max(out.grown[k], out.relief[k]);
    }
  }
  return out;
}

// The stock as roughing leaves it: cut in levels a step-down apart from
// its top, over each node the lowest level not below the part grown by what
// roughing keeps. Roughing, as every pass, may come `inside` (the tolerance
// and the program's rounding) within its allowance, so it may take a level
// over a node that lies within the allowance of the part but no nearer than
// that: a finishing pass at the same allowance that reaches such a node
// beside a wall takes a sliver roughing could have taken, not the column
// above the level. An allowance within `inside` leaves the part itself.
inline void CutRoughedLevels(const MillShape& s, const PrismIndex& index, double roughAllowance, double roughStep,
                             double inside, StockMap* map) {
  const double kept = std::max(0.0, roughAllowance - inside);
  const PartHeights rough = PartOnNodes(s, index, *map, kept, kept, 0);
  for (size_t k = 0; k < map->h.size(); ++k) {
    if (map->h[k] == -kInf) continue;
    const double steps = std::floor((s.stock.z1 - rough.grown[k]) / roughStep + 1e-9);
    map->h[k] = std::min(map->h[k], std::max(s.stock.z1 - std::max(steps, 0.0) * roughStep, s.stock.z0));
  }
}

// The least height the tool's tip may stand at over (x, y) on the prisms,
// each grown by its allowance, from their exact outlines: -inf where none
// lies within the tool's reach. The tool grown by a ball of the allowance
// is a tool of radius and corner radius that much larger, its tip that much
// lower (a 2-axis job's cylinder one of a flat bottom); it may keep the
// tolerance farther from the grown part than that, as a driver may, so it
// stands as the tool grown the tolerance sideways. In a channel narrower
// than the tool it rests on both edges, wherever they fall between the
// map's nodes.
inline double PrismStand(const PrismIndex& index, const ToolShape& tool, double wallAllowance, double floorAllowance,
                         bool cylinder, double tolerance, double x, double y) {
  double s = -kInf;
  const double reach = tool.R + std::max({wallAllowance, floorAllowance, 0.0}) + tolerance;
  index.Near({x, y}, {x, y}, reach, [&](int q, double d) {
    const Prism& P = index.prisms()[static_cast<size_t>(q)];
    const double a = std::max(0.0, P.floor ? floorAllowance : wallAllowance);
    ToolShape g = tool;
    if (cylinder) g.rc = 0, g.coneTan = 0;
    double e = std::max(0.0, d - tolerance);
    if (g.coneTan > 0) {
      // A point grown by a ball: read as the point moved out by the
      // allowance and down by it, which stands it no lower than the grown
      // point does.
      g.R += a;
      if (!(e < g.R)) return;
      e = std::max(0.0, e - a);
    } else {
      g.R += a, g.rc += a;
      if (!(e < g.R)) return;
    }
    s = std::max(s, P.top + a - g.Lower(std::min(e, g.R)));
  });
  return s;
}

// The least height the tool's tip may stand at over each node: on the
// prisms' exact outlines (PrismStand), on the reliefs as the nodes grown by
// the allowance carry them (the nodes within its radius, a little more so
// that no peak between nodes is missed), and no lower than `bottom`, the
// stock's bottom.
inline std::vector<double> ToolStand(const StockMap& map, const ToolShape& tool, const PrismIndex& index,
                                     const std::vector<double>& relief, double bottom, double wallAllowance,
                                     double floorAllowance, bool cylinder, double tolerance) {
  const int reach = static_cast<int>(std::ceil((tool.R + 0.75 * map.c) / map.c));
  const double standR = tool.R + 0.75 * map.c;
  bool anyRelief = false;
  for (const double r : relief) anyRelief = anyRelief || r > -kInf;
  std::vector<double> stand(map.h.size(), bottom);
  for (int i = 0; i < map.nx; ++i) {
    for (int j = 0; j < map.ny; ++j) {
      double s = std::max(bottom, PrismStand(index, tool, wallAllowance, floorAllowance, cylinder, tolerance, map.X(i), map.Y(j)));
      for (int di = -reach; di <= reach && anyRelief; ++di) {
        for (int dj = -reach; dj <= reach; ++dj) {
          const int a = i + di, b = j + dj;
          if (a < 0 || b < 0 || a >= map.nx || b >= map.ny) continue;
          const double r = std::hypot(di, dj) * map.c;
          if (r > standR || relief[map.At(a, b)] == -kInf) continue;
          s = std::max(s, relief[map.At(a, b)] - (cylinder ? 0.0 : tool.Lower(std::min(r, tool.R))));
        }
      }
      stand[map.At(i, j)] = s;
    }
  }
  return stand;
}

// The lowest the tool can reach over each node above the grown part: the
// tool set down on every node at its stand (ToolStand), and each node given
// the least height of the tool's surface over it among the tools covering
// it (a tolerance inside their radius).
inline std::vector<double> ToolFloor(const StockMap& map, const ToolShape& tool, const std::vector<double>& stand,
                                     const std::vector<double>& grown, double tolerance) {
  const int reach = static_cast<int>(std::ceil(tool.R / map.c));
  const double coverR = std::max(0.0, tool.R - tolerance);
  std::vector<double> floor(grown.size(), kInf);
  for (int i = 0; i < map.nx; ++i) {
    for (int j = 0; j < map.ny; ++j) {
      double f = kInf;
      for (int di = -reach; di <= reach; ++di) {
        for (int dj = -reach; dj <= reach; ++dj) {
          const int a = i + di, b = j + dj;
          if (a < 0 || b < 0 || a >= map.nx || b >= map.ny) continue;
          const double r = std::hypot(di, dj) * map.c;
          if (r > coverR) continue;
          f = std::min(f, stand[map.At(a, b)] + tool.Lower(r));
        }
      }
      floor[map.At(i, j)] = std::max(f, grown[map.At(i, j)]);
    }
  }
  return floor;
}

// The vertical scallop a tool of corner radius rc leaves between passes s
// apart on a slope of angle a (radians): the cusp of two corner circles,
// seen along the slope; where the flat bottom spans the step, none.
inline double Scallop(const ToolShape& t, double s, double a) {
  const double flat = t.R - t.rc;
  if (a < 1e-3 && s <= 2 * flat + 1e-12) return 0;
  const double r = t.rc > 0 ? t.rc : 1e-9;
  const double half = (a < 1e-3 ? s - 2 * flat : s) / (2 * std::cos(a));
  if (half >= r) return kInf;
  return (r - std::sqrt(r * r - half * half)) / std::cos(a);
}

// The bite of a finishing pass as the thickness of material it engages.
// Over a pass (the feeds between two rapids) each node's loss is its height
// before the pass less its height after. A node that lost no more than the
// deep limit reads its loss; the nodes that lost more (a wall's band taken
// at the wall's foot, or a slot through stock roughing left) read the width
// across them instead: twice the distance from the node to the nearest
// node that did not lose as much, less a cell (the nodes stand a cell
// apart: a band k nodes across is between k - 1 and k + 1 cells wide, and
// reads k cells for k odd, k - 1 for k even).
class PassBite {
 public:
  PassBite(const StockMap& map, double deep, double widest)
      : map_(map), deep_(deep), reach_(static_cast<int>(std::ceil((widest + 2 * map.c) / (2 * map.c))) + 2),
        stamp_(map.h.size(), 0), deepStamp_(map.h.size(), 0), before_(map.h.size(), 0), move_(map.h.size(), 0) {}

  // The pass lowers `node` from `before` by the move `move`.
  void Lowered(size_t node, double before, size_t move) {
    if (stamp_[node] != pass_) stamp_[node] = pass_, before_[node] = before, touched_.push_back(node);
    move_[node] = move;
  }

  struct Figure {
    double loss = 0;     // the height the node lost
    double across = -1;  // the width across the deep nodes there (-1: not deep)
    size_t node = 0, move = 0;
    bool any = false;  // whether the pass lowered a node
  };

  // Ends the pass: its worst node, read by `worse(a, b)` (whether a is
  // worse than b); the pass's loss and widths are then forgotten.
  template <class F>
  Figure End(F&& worse) {
    Figure worst;
    for (size_t k : touched_)
      if (before_[k] - map_.h[k] > deep_) deepStamp_[k] = pass_;
    for (size_t k : touched_) {
      Figure f;
      f.node = k, f.move = move_[k], f.loss = before_[k] - map_.h[k], f.any = true;
      if (deepStamp_[k] == pass_) f.across = 2 * DistanceOut(k) - map_.c;
      if (!worst.any || worse(f, worst)) worst = f;
    }
    touched_.clear();
    ++pass_;
    return worst;
  }

 private:
  // The distance from the deep node k to the nearest node of the map that
  // is not deep (off the map counts as not deep), up to the reach.
  double DistanceOut(size_t k) const {
    const int i = static_cast<int>(k / map_.ny), j = static_cast<int>(k % map_.ny);
    double best = (reach_ + 1) * map_.c;
    for (int r = 1; r <= reach_ && r * map_.c < best; ++r) {
      for (int di = -r; di <= r; ++di) {
        for (int dj = -r; dj <= r; ++dj) {
          if (std::abs(di) != r && std::abs(dj) != r) continue;
          const int a = i + di, b = j + dj;
          const bool out = a < 0 || b < 0 || a >= map_.nx || b >= map_.ny || deepStamp_[map_.At(a, b)] != pass_;
          if (out) best = std::min(best, std::hypot(di, dj) * map_.c);
        }
      }
    }
    return best;
  }

  const StockMap& map_;
  double deep_;
  int reach_;
  int pass_ = 1;
  std::vector<int> stamp_, deepStamp_;
  std::vector<double> before_;
  std::vector<size_t> move_;
  std::vector<size_t> touched_;
};

// The rims of the levels cut before: over each node, the lowest height of
// the tool of an earlier level feed grown sideways by a margin (the driver's
// tolerance and the program's rounding), +inf where none came that near.
// A level's passes may stop short of where the level below reaches by less
// than that margin; the node in the sliver between them keeps its whole
// column on the map, though the material there is no wider than the margin
// and the level below takes it whole. A node's bite is read from the lower
// of its height and this rim: the column above the rim lies within the
// margin of space the earlier levels cut. A band the level below reaches
// more than the margin and a cell beyond the rim takes nodes outside it,
// whose loss reads in full. The level being cut stands apart until a feed
// at another height begins (a level's or a ramp's down to it), so that the
// moves of one level, each a hair beyond the one before, never excuse each
// other.
class LevelRims {
 public:
  LevelRims(const StockMap& map, const zmapref::RefTool& tool, double margin)
      : map_(map), tool_(tool), margin_(margin), done_(map.h.size(), kInf), pending_(map.h.size(), kInf) {}

  // The rim over node k.
  double At(size_t k) const { return done_[k]; }

  // A feed at z begins: the level held apart joins the rims when z is
  // another.
  void Level(double z) {
    if (!touched_.empty() && std::fabs(z - z_) <= 1e-12) return;
    for (size_t k : touched_) done_[k] = std::min(done_[k], pending_[k]), pending_[k] = kInf;
    touched_.clear();
    z_ = z;
  }

  // A level feed from a to b.
  void Line(const Vec3_t& a, const Vec3_t& b) {
    Level(a.z);
    const Pt pa{a.x, a.y}, pb{b.x, b.y};
    Cover(std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), a.z,
          [&](const Pt& p) { return SegmentDistance(p, pa, pb); });
  }

  // A level arc in the XY plane at z (as StockMap::SweepArc reads it).
  void Arc(const Pt& centre, double rs, double re, double a0, double sweep, int turn, double z) {
    Level(z);
    const double r = std::max(rs, re);
    const Pt ps{centre.x + rs * std::cos(a0), centre.y + rs * std::sin(a0)};
    const double a1 = a0 + turn * sweep;
    const Pt pe{centre.x + re * std::cos(a1), centre.y + re * std::sin(a1)};
    Cover(centre.x - r, centre.x + r, centre.y - r, centre.y + r, z,
          [&](const Pt& p) { return LevelArcDistance(centre, rs, re, a0, sweep, turn, ps, pe, p); });
  }

 private:
  // The grown tool at z over the nodes of the box (the path's, grown by the
  // reach), `distance` a node's from the path.
  template <class D>
  void Cover(double xlo, double xhi, double ylo, double yhi, double z, D&& distance) {
    const double reach = tool_.R + margin_ + map_.c, c = map_.c;
    const int i0 = std::max(0, static_cast<int>(std::floor((xlo - reach - map_.x0) / c)));
    const int i1 = std::min(map_.nx - 1, static_cast<int>(std::ceil((xhi + reach - map_.x0) / c)));
    const int j0 = std::max(0, static_cast<int>(std::floor((ylo - reach - map_.y0) / c)));
    const int j1 = std::min(map_.ny - 1, static_cast<int>(std::ceil((yhi + reach - map_.y0) / c)));
    for (int i = i0; i <= i1; ++i) {
      for (int j = j0; j <= j1; ++j) {
        const double d = distance(Pt{map_.X(i), map_.Y(j)});
        if (d > tool_.R + margin_) continue;
        const double e = std::min(tool_.R, std::max(0.0, d - margin_));
        const double s = zmapref::Surface(tool_, z, e * e);
        if (s == zmapref::kNone) continue;
        const size_t k = map_.At(i, j);
        if (pending_[k] == kInf) touched_.push_back(k);
        pending_[k] = std::min(pending_[k], s);
      }
    }
  }

  const StockMap& map_;
  const zmapref::RefTool& tool_;
  double margin_;
  std::vector<double> done_, pending_;
  std::vector<size_t> touched_;
  double z_ = 0;
};

// The moves swept in order over the stock and measured against the part:
// every verdict but returns and units.
struct MillJudge {
  const MillShape& shape;
  const MillJudging& job;
  PrismIndex index;
  StockMap map;
  zmapref::RefTool cutter;
  std::unique_ptr<surfacejudge::SurfaceJudge> relief;  // the grown tool over the reliefs
  meshtest::GeomPtr reliefGeom;
  double topmost = -kInf;   // the highest prism top
  double reliefGrowth = 0;  // how much the relief judge's tool is grown (below 0: shrunk)
  double decimal;  // the program's rounding in the CL's units

  MillJudge(const MillShape& s, const MillJudging& j, double decimalCl)
      : shape(s), job(j), index(s.prisms), cutter(RefToolFor(j.tool)), decimal(decimalCl) {
    const double extent = std::max(s.stock.x1 - s.stock.x0, s.stock.y1 - s.stock.y0);
    map.c = std::max(j.tool.R / 6, extent / 240);
    for (const Prism& p : s.prisms) topmost = std::max(topmost, p.top);
    const double margin = j.tool.R + 2 * map.c;
    map.x0 = std::min(s.stock.x0, s.stock.x0) - margin;
    map.y0 = s.stock.y0 - margin;
    map.nx = static_cast<int>(std::ceil((s.stock.x1 + margin - map.x0) / map.c)) + 1;
    map.ny = static_cast<int>(std::ceil((s.stock.y1 + margin - map.y0) / map.c)) + 1;
    map.h.assign(static_cast<size_t>(map.nx) * map.ny, -kInf);
    for (int i = 0; i < map.nx; ++i)
      for (int k = 0; k < map.ny; ++k) {
        const double x = map.X(i), y = map.Y(k);
        if (x >= s.stock.x0 && x <= s.stock.x1 && y >= s.stock.y0 && y <= s.stock.y1)
          map.h[map.At(i, k)] = s.stockTop ? std::min(s.stock.z1, s.stockTop(x, y)) : s.stock.z1;
      }
    if (!s.reliefs.empty()) {
      meshtest::MeshPtr m = meshtest::NewMesh(4096);
      for (const Relief& r : s.reliefs) r.mesh(m.get());
      MeshBuildTopology(m.get());
      reliefGeom = meshtest::GeomOf(std::move(m));
      // The tool grown by the allowance less the tolerance and the program's
      // rounding, or shrunk by what that leaves below the allowance (its
      // surface moved in by as much all round, the corner no less than
      // sharp): where it stands clear of the reliefs, the tool keeps the
      // allowance within them less the tolerance, measured along the
      // surface's normal; a vertical drop of it decides that exactly, also
      // beside steep slopes and at an overhang's widest, where a vertical
      // depth would overstate a sideways one by up to the wall's height
      // (a flat tool's side a hundredth inside a torus's belly at its
      // plate).
      MillSize grown;
      reliefGrowth = j.wallAllowance - j.tolerance - decimal;
      const double a = reliefGrowth;
      grown.diameter = 2 * (j.tool.R + a);
      grown.corner = std::max(0.0, j.tool.rc + a);
      grown.flute = 10 * grown.diameter + 20;
      grown.total = 3 * grown.flute;
      MToolPtr g = MakeMill(grown);
      if (g) relief = std::make_unique<surfacejudge::SurfaceJudge>(*g, reliefGeom.get());
    }
  }

  // The least margin (gap less allowance) of the tool along the chord a-b to
  // the prisms; *where gets its place.
  double PrismMargin(const CanonPoint& a, const CanonPoint& b, bool rapid, CanonPoint* where) const {
    // Beyond this the margin is more than a tenth of a millimetre: no verdict
    // turns on its figure.
    const double reach = job.tool.R + std::max(job.wallAllowance, job.floorAllowance) + 0.1 * shape.unit;
    // A chord measured at its lowest height over its whole length (the
    // figure can only be lower than the truth); a sloped chord whose figure
    // fails by less than its rise is measured again in halves, down to a
    // hundredth of the tolerance of height.
    const double limit = -(job.tolerance + decimal);
    std::function<double(const CanonPoint&, const CanonPoint&, CanonPoint*)> measure =
        [&](const CanonPoint& p, const CanonPoint& q, CanonPoint* at) {
          double worst = kInf;
          const double zlo = std::min(p.z, q.z);
          index.Near({p.x, p.y}, {q.x, q.y}, reach, [&](int k, double d) {
            const Prism& P = index.prisms()[static_cast<size_t>(k)];
            const double allowance = rapid ? 0.0 : P.floor ? job.floorAllowance : job.wallAllowance;
            const double gap = job.cylinder && !P.floor ? job.tool.WallGap(d, P.top - zlo) : job.tool.Gap(d, P.top - zlo);
            const double m = gap - allowance;
            if (m < worst) worst = m, *at = p;
          });
          // The figure lies below the truth by at most the chord's rise: a
          // chord that fails by more fails anyway.
          const double rise = std::fabs(q.z - p.z);
          if (worst >= limit || worst + rise < limit || rise <= job.tolerance / 100) return worst;
          const CanonPoint mid{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2};
          CanonPoint a1, a2;
          const double w1 = measure(p, mid, &a1), w2 = measure(mid, q, &a2);
          *at = w1 <= w2 ? a1 : a2;
          return std::min(w1, w2);
        };
    // Far above every prism nothing can come near.
    if (std::min(a.z, b.z) > topmost + std::max(job.wallAllowance, job.floorAllowance) + 0.1 * shape.unit) return kInf;
    // A long chord in pieces, so that each query's box stays small.
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const int pieces = std::max(1, static_cast<int>(std::ceil(len / (4 * reach))));
    double worst = kInf;
    CanonPoint p = a;
    for (int k = 1; k <= pieces; ++k) {
      const double t = static_cast<double>(k) / pieces;
      const CanonPoint q{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
      CanonPoint at;
      const double w = measure(p, q, &at);
      if (w < worst) worst = w, *where = at;
      p = q;
    }
    return worst;
  }

  // The least vertical clearance of the grown tool over the reliefs along
  // the move (+inf where it stands over none), *at its place. The drop of a
  // tool beside an overhang jumps where its disc first reaches the shadow,
  // so the move is sampled finely (half a cell) wherever the tool
  // can reach an overhang's ring (a stretch that comes a tolerance inside
  // the allowance round a curved wall is longer than that), and every
  // quarter of the radius over the
  // smooth surfaces elsewhere.
  double ReliefClearance(const CanonMove& m, double chord, CanonPoint* at) const {
    double worst = kInf;
    const double reach = job.tool.R + reliefGrowth + map.c;
    CanonPoint from = m.start;
    for (const CanonPoint& to : posting_test::CanonChordPoints(m, chord)) {
      bool near = false;
      for (const Relief& r : shape.reliefs) {
        if (r.overhangTo <= 0) continue;
        const Pt c{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2};
        const double lo = SegmentDistance(c, {from.x, from.y}, {to.x, to.y});
        const double hi = std::max(std::hypot(from.x - c.x, from.y - c.y), std::hypot(to.x - c.x, to.y - c.y));
        near = near || (lo <= r.overhangTo + reach && hi >= r.overhangFrom - reach);
      }
      const double step = near ? map.c / 2 : job.tool.R / 4;
      const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(to.x - from.x, to.y - from.y) / step)));
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const CanonPoint p{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y), from.z + t * (to.z - from.z)};
        const ref::Drop d = relief->Drop(p.x, p.y);
        if (!d.found) continue;
        const double c = p.z - reliefGrowth - d.tip;
        if (c < worst) worst = c, *at = p;
      }
      from = to;
    }
    return worst;
  }

  std::vector<Verdict> Judge(const std::vector<CanonMove>& moves) {
    const double tol = job.tolerance;
    const double chord = std::min(map.c / 10, tol / 10);
    // The distances to the walls only where a verdict reads them.
    const bool walls = job.promise == Promise::kPocket || job.promise == Promise::kSlots ||
                       job.promise == Promise::kWallBand || job.tabCount > 0;
    PartHeights part = PartOnNodes(shape, index, map, job.wallAllowance, job.floorAllowance,
                                   walls ? job.tool.R * 2 + job.wallAllowance + map.c : 0.0);
    map.part = part.top;
    // Finishing after roughing: the stock as roughing leaves it.
    if (job.preRoughed) CutRoughedLevels(shape, index, job.roughAllowance, job.roughStep, tol + decimal, &map);
    double gouge = kInf, bite = 0, rapidCut = 0, rapidGap = kInf;
    std::string gougeAt, biteAt, rapidCutAt, rapidGapAt;
    // A finishing pass's bite: the loss of a node, or the width across the
    // nodes that lost more than the limit, at most the across limit (read
    // against the bite limit, the cell the width may be out by allowed).
    const bool across = job.acrossLimit > 0;
    const double biteTop = job.biteLimit + tol + decimal;
    const double acrossShift = job.biteLimit - job.acrossLimit - map.c;
    PassBite passBite(map, biteTop, job.acrossLimit + tol + decimal + map.c);
    LevelRims rims(map, cutter, tol + decimal);
    std::vector<std::pair<size_t, double>> lost;
    auto figure = [&](const PassBite::Figure& f) { return f.across < 0 ? f.loss : std::min(f.loss, f.across + acrossShift); };
    auto endPass = [&]() {
      const PassBite::Figure f = passBite.End([&](const PassBite::Figure& a, const PassBite::Figure& b) { return figure(a) > figure(b); });
      // A band's figure, its width less the cell it may be out by, may
      // fall below 0: the verdict reads 0 for it.
      const double v = std::max(0.0, figure(f));
      if (!f.any || (!biteAt.empty() && v <= bite)) return;
      bite = v;
      const int fi = static_cast<int>(f.node / map.ny), fj = static_cast<int>(f.node % map.ny);
      const CanonMove& by = moves[f.move];
      char buf[160];
      if (f.across < 0)
        std::snprintf(buf, sizeof buf, " lost %.4f", f.loss);
      else
        std::snprintf(buf, sizeof buf, " lost %.4f in a band %.4f across (at most %.4f)", f.loss, f.across,
                      job.acrossLimit + tol + decimal + map.c);
      biteAt = At3(map.X(fi), map.Y(fj), map.h[f.node]) + buf + " by the pass's feed to " + At3(by.end.x, by.end.y, by.end.z);
    };
    // The first move starts at the interpreter's origin.
    for (size_t i = 1; i < moves.size(); ++i) {
      const CanonMove& m = moves[i];
      if (across && !m.feed) endPass();
      CanonPoint from = m.start;
      double moveBite = 0;
      size_t biteNode = 0;
      // A feed's loss of a node, read from the rim of the levels before
      // where that lies below the node (a roughing level's bite), down to
      // the part's top there.
      lost.clear();
      auto lowering = [&](size_t k, double before) {
        if (across && m.feed) passBite.Lowered(k, before, i);
        if (!across && m.feed) lost.emplace_back(k, before);
      };
      auto readLoss = [&](double lowered, size_t node) {
        if (!m.feed || across) {
          if (lowered > moveBite) moveBite = lowered, biteNode = node;
          return;
        }
        for (const auto& [k, before] : lost) {
          const double loss = std::min(before, rims.At(k)) - map.Kept(k, map.h[k]);
          if (loss > moveBite) moveBite = loss, biteNode = k;
        }
        lost.clear();
      };
      // A level arc in the XY plane lowers the stock by its chords and by
      // its true circle: a polyline on the circle reaches as far as the
      // circle on the arc's outer side and as far as chords on its inner.
      const bool levelArc = m.arc && m.plane == 0 && std::fabs(m.start.z - m.end.z) <= 1e-12;
      // A level feed at another height, or a feed that leaves the level's
      // height (a ramp down to the next), ends the level being cut.
      if (!across && m.feed) rims.Level(std::fabs(m.start.z - m.end.z) <= 1e-12 ? m.start.z : m.end.z);
      for (const CanonPoint& to : posting_test::CanonChordPoints(m, chord)) {
        CanonPoint w;
        const double margin = PrismMargin(from, to, !m.feed, &w);
        if (m.feed && margin < gouge) gouge = margin, gougeAt = At3(w.x, w.y, w.z);
        if (!m.feed && margin < rapidGap) rapidGap = margin, rapidGapAt = At3(w.x, w.y, w.z);
        size_t node = 0;
        const double lowered = map.Sweep(cutter, {from.x, from.y, from.z}, {to.x, to.y, to.z}, &node, lowering);
        readLoss(lowered, node);
        if (!across && m.feed && std::fabs(from.z - to.z) <= 1e-12) rims.Line({from.x, from.y, from.z}, {to.x, to.y, to.z});
        from = to;
      }
      if (levelArc) {
        const Pt centre{m.centre.x, m.centre.y};
        const double rs = std::hypot(m.start.x - centre.x, m.start.y - centre.y);
        const double re = std::hypot(m.end.x - centre.x, m.end.y - centre.y);
        const double a0 = std::atan2(m.start.y - centre.y, m.start.x - centre.x);
        // The sweep in the arc's sense, as the interpreter's: start and end
        // on one angle make a full turn.
        double sweep = (std::atan2(m.end.y - centre.y, m.end.x - centre.x) - a0) * m.turn;
        while (sweep <= 1e-12) sweep += 2 * kPi;
        while (sweep > 2 * kPi + 1e-12) sweep -= 2 * kPi;
        sweep += 2 * kPi * std::max(m.turns - 1, 0);
        size_t node = 0;
        const double lowered = map.SweepArc(cutter, centre, rs, re, a0, sweep, m.turn, m.start.z, &node, lowering);
        readLoss(lowered, node);
        if (!across && m.feed) rims.Arc(centre, rs, re, a0, sweep, m.turn, m.start.z);
      }
      if (!across && m.feed && moveBite > bite) {
        bite = moveBite;
        biteAt = At3(map.X(static_cast<int>(biteNode / map.ny)), map.Y(static_cast<int>(biteNode % map.ny)), map.h[biteNode]) +
                 " by the feed to " + At3(m.end.x, m.end.y, m.end.z);
      }
      if (!m.feed && moveBite > rapidCut) rapidCut = moveBite, rapidCutAt = "the rapid to " + At3(m.end.x, m.end.y, m.end.z);
      if (relief != nullptr && (m.feed || m.end.z < shape.stock.z1 + job.tool.R)) {
        CanonPoint at;
        const double clearance = ReliefClearance(m, chord, &at);
        // The grown (or shrunk) tool's clearance, read as a margin against
        // the same limit as the prisms' (it fails where the clearance is
        // below 0).
        const double margin = clearance - tol - decimal;
        if (m.feed && margin < gouge) gouge = margin, gougeAt = At3(at.x, at.y, at.z) + " over a relief";
        if (!m.feed && clearance + reliefGrowth < rapidGap)
          rapidGap = clearance + reliefGrowth, rapidGapAt = At3(at.x, at.y, at.z) + " over a relief";
      }
    }
    if (across) endPass();
    std::vector<Verdict> out;
    out.push_back(AtLeast("gouge", gouge, -(tol + decimal), gougeAt));
    out.push_back(AtMost("bite", bite, job.biteLimit + tol + decimal, biteAt));
    // A rapid may not take stock off, nor come into the part by more than
    // the tolerance (a link along a finished surface lies within it).
    const double into = rapidGap < 0 ? -rapidGap : 0.0;
    const double rapidWorst = std::max(rapidCut, into > tol + decimal ? into : 0.0);
    out.push_back(AtMost("rapid", rapidWorst, decimal, rapidCut >= into ? rapidCutAt : rapidGapAt));
    if (job.promise != Promise::kNone) out.push_back(Left(part));
    if (!job.curves.empty()) out.push_back(CurvesReached(moves));
    if (!job.holeBottoms.empty()) out.push_back(HolesReached(moves));
    if (job.tabCount > 0) out.push_back(Holds(part));
    return out;
  }

  // Left: over the nodes the operation promises, the height above the
  // lowest the tool reaches there, beyond the bound; a region narrower than
  // the slack is no fault.
  Verdict Left(const PartHeights& part) const {
    const double tol = job.tolerance;
    const std::vector<double> stand = ToolStand(map, job.tool, index, part.relief, shape.stock.z0, job.wallAllowance,
                                                job.floorAllowance, job.cylinder, tol);
    const std::vector<double> floor = ToolFloor(map, job.tool, stand, part.grown, tol);
    std::vector<uint8_t> promised(map.h.size(), 0);
    std::vector<double> allowed(map.h.size(), job.bound + tol + decimal);
    const Poly outline = shape.outline.empty() ? Poly() : Flatten(shape.outline, shape.sagitta);
    std::vector<Poly> slotAreas;
    for (const Loop& l : shape.slots) slotAreas.push_back(SlotArea(l, shape.sagitta));
    for (int i = 0; i < map.nx; ++i) {
      for (int j = 0; j < map.ny; ++j) {
        const size_t k = map.At(i, j);
        if (map.h[k] == -kInf || floor[k] == kInf) continue;
        const double x = map.X(i), y = map.Y(j);
        bool p = false;
        switch (job.promise) {
          case Promise::kPocket: p = !outline.empty() && Inside(outline, x, y) && part.wall[k] > 0; break;
          case Promise::kWallBand:
            p = part.wall[k] > job.wallAllowance + map.c && part.wall[k] < job.wallAllowance + 2 * job.tool.R - map.c;
            break;
          case Promise::kSlots:
            for (const Poly& a : slotAreas) p = p || Inside(a, x, y);
            p = p && part.wall[k] > 0;
            break;
          case Promise::kHoles:
            for (const MillShape::Hole& h : shape.holes) p = p || std::hypot(x - h.x, y - h.y) < h.radius - map.c;
            break;
          case Promise::kLevels: p = true; break;
          case Promise::kFlatTops: {
            // A flat top: the part's height the same a cell around, reached by the tool.
            const double t = part.top[k];
            p = t > -kInf && floor[k] <= part.grown[k] + tol && shape.stock.z1 >= t;
            for (int di = -1; di <= 1 && p; ++di)
              for (int dj = -1; dj <= 1 && p; ++dj) {
                const int a = i + di, b = j + dj;
                p = a >= 0 && b >= 0 && a < map.nx && b < map.ny && std::fabs(part.top[map.At(a, b)] - t) < 1e-9;
              }
            // Only the prisms' tops: reliefs have no flats.
            for (const Relief& r : shape.reliefs) p = p && r.height(x, y) < t - 1e-9;
            break;
          }
          case Promise::kSurface: {
            if (i == 0 || j == 0 || i + 1 >= map.nx || j + 1 >= map.ny) break;
            const double gx = (part.top[map.At(i + 1, j)] - part.top[map.At(i - 1, j)]) / (2 * map.c);
            const double gy = (part.top[map.At(i, j + 1)] - part.top[map.At(i, j - 1)]) / (2 * map.c);
            const double slope = std::atan(std::hypot(gx, gy));
            if (!std::isfinite(slope) || slope > kPi / 4) break;
            const double sc = Scallop(job.tool, job.stepover, slope);
            if (!std::isfinite(sc)) break;
            p = true;
            allowed[k] = sc + tol + decimal + 2 * map.c * std::tan(slope);
            break;
          }
          case Promise::kNone: break;
        }
        promised[k] = p ? 1 : 0;
      }
    }
    // The floor is known at the nodes: where it changes from node to node
    // (beside walls, under round tools), what lies within a cell of where
    // the tool reaches is no fault.
    for (int i = 0; i < map.nx; ++i)
      for (int j = 0; j < map.ny; ++j) {
        const size_t k = map.At(i, j);
        if (promised[k] == 0) continue;
        double step = 0;
        for (int di = -1; di <= 1; ++di)
          for (int dj = -1; dj <= 1; ++dj) {
            const int a = i + di, b = j + dj;
            if (a < 0 || b < 0 || a >= map.nx || b >= map.ny) continue;
            const double f = floor[map.At(a, b)];
            if (std::isfinite(f)) step = std::max(step, std::fabs(f - floor[k]));
          }
        allowed[k] += step;
      }
    // The nodes left too high; kept only where every promised node within
    // the slack is left too.
    std::vector<uint8_t> high(map.h.size(), 0);
    for (size_t k = 0; k < map.h.size(); ++k) high[k] = promised[k] != 0 && map.h[k] - floor[k] > allowed[k];
    if (!job.picture.empty()) Draw(high);
    // A node alone is below what the map can tell: a piece counts when it
    // is at least three nodes across.
    const int s = std::max(1, static_cast<int>(std::floor(job.slack / map.c)));
    double worst = -kInf;
    size_t worstAt = 0, count = 0;
    for (int i = 0; i < map.nx; ++i) {
      for (int j = 0; j < map.ny; ++j) {
        const size_t k = map.At(i, j);
        if (promised[k] == 0) continue;
        bool wide = high[k] != 0;
        for (int di = -s; di <= s && wide; ++di)
          for (int dj = -s; dj <= s && wide; ++dj) {
            const int a = i + di, b = j + dj;
            if (di * di + dj * dj > s * s || a < 0 || b < 0 || a >= map.nx || b >= map.ny) continue;
            const size_t q = map.At(a, b);
            wide = promised[q] == 0 || high[q] != 0;
          }
        const double excess = map.h[k] - floor[k] - allowed[k];
        if (!wide) {
          if (high[k] == 0 && excess > worst) worst = excess, worstAt = k;
          continue;
        }
        ++count;
        if (worst <= 0 || excess > worst) worst = excess, worstAt = k;
      }
    }
    if (worst == -kInf) return {"left", true, 0, 0, "nothing promised"};
    char buf[200];
    std::snprintf(buf, sizeof buf, "%zu nodes, the worst %.4f above the floor %.4f the tool reaches at %s", count,
                  map.h[worstAt] - floor[worstAt], floor[worstAt],
                  At3(map.X(static_cast<int>(worstAt / map.ny)), map.Y(static_cast<int>(worstAt % map.ny)), map.h[worstAt]).c_str());
    return AtMost("left", count > 0 ? worst : std::min(worst, 0.0), 0.0, buf);
  }

  // The stock's heights as a picture, y up, the nodes left too high red.
  void Draw(const std::vector<uint8_t>& high) const {
    double lo = kInf, hi = -kInf;
    for (double v : map.h)
      if (v != -kInf) lo = std::min(lo, v), hi = std::max(hi, v);
    FILE* f = std::fopen(job.picture.c_str(), "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6 %d %d 255\n", map.nx, map.ny);
    for (int j = map.ny - 1; j >= 0; --j)
      for (int i = 0; i < map.nx; ++i) {
        const size_t k = map.At(i, j);
        const double v = map.h[k];
        const int g = v == -kInf ? 0 : static_cast<int>(40 + 215 * (v - lo) / std::max(hi - lo, 1e-9));
        const unsigned char px[3] = {static_cast<unsigned char>(high[k] ? 255 : g),
                                     static_cast<unsigned char>(high[k] ? 0 : g), static_cast<unsigned char>(high[k] ? 0 : g)};
        std::fwrite(px, 1, 3, f);
      }
    std::fclose(f);
  }

  // Engraving: every point of the curves passed over by the tool's centre
  // at the depth.
  Verdict CurvesReached(const std::vector<CanonMove>& moves) const {
    const double tol = job.tolerance;
    std::vector<std::pair<CanonPoint, CanonPoint>> cuts;
    const double depthZ = shape.top - job.curveDepth;
    for (size_t i = 1; i < moves.size(); ++i) {
      const CanonMove& m = moves[i];
      if (!m.feed) continue;
      CanonPoint from = m.start;
      for (const CanonPoint& to : posting_test::CanonChordPoints(m, tol / 10)) {
        if (std::max(from.z, to.z) <= depthZ + tol + decimal) cuts.push_back({from, to});
        from = to;
      }
    }
    double worst = 0;
    std::string where = "every point reached";
    for (const Poly& c : job.curves) {
      for (size_t k = 0; k < c.size(); ++k) {
        const Pt& a = c[k];
        const Pt& b = c[(k + 1) % c.size()];
        const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / (job.tool.R / 2))));
        for (int q = 0; q < n; ++q) {
          const Pt p{a.x + (b.x - a.x) * q / n, a.y + (b.y - a.y) * q / n};
          double d = kInf;
          for (const auto& [u, v] : cuts) d = std::min(d, SegmentDistance(p, {u.x, u.y}, {v.x, v.y}));
          if (d > worst) worst = d, where = At3(p.x, p.y, depthZ) + " not passed at the depth";
        }
      }
    }
    return AtMost("left", worst, tol + decimal, where);
  }

  // Drilling: every hole's bottom reached.
  Verdict HolesReached(const std::vector<CanonMove>& moves) const {
    double worst = 0;
    std::string where = "every hole reached";
    for (const CanonPoint& h : job.holeBottoms) {
      double deepest = kInf;
      for (size_t i = 1; i < moves.size(); ++i) {
        const CanonMove& m = moves[i];
        if (m.feed && std::hypot(m.end.x - h.x, m.end.y - h.y) <= 1e-3 + decimal) deepest = std::min(deepest, m.end.z);
      }
      const double short_ = deepest - h.z;
      if (short_ > worst) worst = short_, where = "the hole at " + At3(h.x, h.y, h.z) + " reached to " + std::to_string(deepest);
    }
    return AtMost("left", worst, job.tolerance + decimal, where);
  }

  // Tabs: the webs the passes leave standing in the band a pass beside the
  // part sweeps, each at least the tab's length along the pass.
  Verdict Holds(const PartHeights& part) const {
    const double webTop = shape.floor + job.tabHeight - job.tolerance - decimal;
    std::vector<int> label(map.h.size(), -1);
    std::vector<double> lengths;
    std::string where;
    for (int i = 0; i < map.nx; ++i) {
      for (int j = 0; j < map.ny; ++j) {
        const size_t k = map.At(i, j);
        auto web = [&](size_t q) {
          return part.top[q] <= shape.floor + 1e-9 && part.wall[q] > map.c && part.wall[q] < 2 * job.tool.R - map.c &&
                 map.h[q] >= webTop;
        };
        if (label[k] >= 0 || !web(k)) continue;
        // The web's nodes, and its extent along its longer direction.
        std::vector<size_t> stack{k}, nodes;
        label[k] = static_cast<int>(lengths.size());
        while (!stack.empty()) {
          const size_t q = stack.back();
          stack.pop_back();
          nodes.push_back(q);
          const int a = static_cast<int>(q / map.ny), b = static_cast<int>(q % map.ny);
          for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) {
              const int x = a + di, y = b + dj;
              if (x < 0 || y < 0 || x >= map.nx || y >= map.ny) continue;
              const size_t r = map.At(x, y);
              if (label[r] < 0 && web(r)) label[r] = label[k], stack.push_back(r);
            }
        }
        double longest = 0;
        for (size_t u = 0; u < nodes.size(); u += std::max<size_t>(1, nodes.size() / 64))
          for (size_t v = 0; v < nodes.size(); ++v) {
            const double d = std::hypot(map.X(static_cast<int>(nodes[u] / map.ny)) - map.X(static_cast<int>(nodes[v] / map.ny)),
                                        map.Y(static_cast<int>(nodes[u] % map.ny)) - map.Y(static_cast<int>(nodes[v] % map.ny)));
            longest = std::max(longest, d);
          }
        // The web across the band is at most the band's width: what is
        // longer than it runs along the pass.
        lengths.push_back(longest);
      }
    }
    std::sort(lengths.rbegin(), lengths.rend());
    const double need = job.tabLength - 2 * map.c - job.tolerance;
    const double shortest = lengths.size() >= static_cast<size_t>(job.tabCount) ? lengths[static_cast<size_t>(job.tabCount) - 1] : 0.0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%zu webs; the %d-th longest %.4f (a tab is %.4f)", lengths.size(), job.tabCount, shortest,
                  job.tabLength);
    return AtLeast("holds", shortest, need, buf);
  }
};

// ---- Turning -------------------------------------------------------------------

struct TurnJudging {
  double nose = 0.8;
  double tolerance = 0.01;
  double allowance = 0;      // of this operation
  double lineAllowance = 0;  // what the axial lines keep (roughing)
  double depthOfCut = 2;
  double biteLimit = 0;
  // A finishing pass's bite read as the thickness of material it engages
  // (0: the radius a cell loses, as for roughing). Roughing keeps the
  // allowance off the part across its faces, so beside a steep face it
  // leaves a strip the allowance wide and as tall as the face: the pass
  // down the face takes each of the strip's cells down the face's height,
  // yet engages only the strip's width. Where a pass (the feeds between
  // two rapids) lowers cells by more than biteLimit, the figure is the
  // axial width of the run of those cells, which may be at most this.
  double acrossLimit = 0;
  bool finishing = false;
  double roughAllowance = 0;  // what roughing left, for the finishing pass's promise
};

// The bite of a finishing pass on the lathe as the thickness of material it
// engages, read as PassBite reads a milling pass. Over a pass (the feeds
// between two rapids) each axial cell's loss is its radius before the pass
// less its radius after. A cell that lost no more than the deep limit reads
// its loss; the cells that lost more (the strip along a face, stock a pass
// takes from its radius down) read the axial width of the run of such cells
// they stand in instead: the cells stand a cell apart, so a run of k cells
// spans between k - 1 and k + 1 cells of material, and reads k cells.
class LathePassBite {
 public:
  LathePassBite(size_t cells, double cell, double deep)
      : cell_(cell), deep_(deep), stamp_(cells, 0), before_(cells, 0), move_(cells, 0) {}

  // The pass lowers `cell` from the radius `before` by the move `move`.
  void Lowered(size_t cell, double before, size_t move) {
    if (stamp_[cell] != pass_) stamp_[cell] = pass_, before_[cell] = before, touched_.push_back(cell);
    move_[cell] = move;
  }

  struct Figure {
    double loss = 0;     // the radius the cell lost
    double across = -1;  // the axial width of the deep cells' run there (-1: not deep)
    size_t cell = 0, move = 0;
    bool any = false;  // whether the pass lowered a cell
  };

  // Ends the pass, the material's radii after it given by top(cell): its
  // worst cell, read by `worse(a, b)` (whether a is worse than b); the
  // pass's losses are then forgotten.
  template <class Top, class F>
  Figure End(Top&& top, F&& worse) {
    Figure worst;
    std::sort(touched_.begin(), touched_.end());
    std::vector<double> loss(touched_.size());
    for (size_t t = 0; t < touched_.size(); ++t) loss[t] = before_[touched_[t]] - top(touched_[t]);
    // The runs of deep cells: consecutive cells of the pass that each lost
    // more than the limit (a cell the pass did not lower lost nothing).
    std::vector<double> across(touched_.size(), -1);
    for (size_t t = 0; t < touched_.size();) {
      if (!(loss[t] > deep_)) {
        ++t;
        continue;
      }
      size_t e = t + 1;
      while (e < touched_.size() && touched_[e] == touched_[e - 1] + 1 && loss[e] > deep_) ++e;
      for (size_t q = t; q < e; ++q) across[q] = static_cast<double>(e - t) * cell_;
      t = e;
    }
    for (size_t t = 0; t < touched_.size(); ++t) {
      Figure f;
      f.cell = touched_[t], f.move = move_[touched_[t]], f.loss = loss[t], f.any = true;
      f.across = across[t];
      if (!worst.any || worse(f, worst)) worst = f;
    }
    touched_.clear();
    ++pass_;
    return worst;
  }

 private:
  double cell_, deep_;
  int pass_ = 1;
  std::vector<int> stamp_;
  std::vector<double> before_;
  std::vector<size_t> move_;
  std::vector<size_t> touched_;
};

// The least distance from the chord to the part's polygon, negative (the
// depth) when it enters it.
inline double TurnDistance(const Poly& part, const Pt& a, const Pt& b) {
  double d = kInf;
  for (size_t k = 0; k < part.size(); ++k) d = std::min(d, SegmentSegmentDistance(a, b, part[k], part[(k + 1) % part.size()]));
  if (d == 0 || Inside(part, a.x, a.y)) {
    double depth = 0;
    for (const Pt& p : {a, b, Pt{(a.x + b.x) / 2, (a.y + b.y) / 2}}) {
      if (!Inside(part, p.x, p.y)) continue;
      double e = kInf;
      for (size_t k = 0; k < part.size(); ++k) e = std::min(e, SegmentDistance(p, part[k], part[(k + 1) % part.size()]));
      depth = std::max(depth, e);
    }
    return -depth;
  }
  return d;
}

// The chords of a lathe move in the turning plane (x axial, y radial).
inline std::vector<std::pair<Pt, Pt>> LatheChords(const CanonMove& m, double chord) {
  std::vector<std::pair<Pt, Pt>> out;
  Pt from{m.start.z, m.start.x};
  for (const CanonPoint& p : posting_test::CanonChordPoints(m, chord)) {
    const Pt to{p.z, p.x};
    out.push_back({from, to});
    from = to;
  }
  return out;
}

// The turning verdicts of one operation's moves, the stock's material as
// the operations before it left it (lathe_rapid_judge.h: the material's
// radius over cells along the axis, every move of the nose clearing what
// lies above it).
struct TurnJudge {
  const TurnShape& shape;
  const TurnJudging& job;
  Poly part;
  lathe_judge::LatheMaterial material;
  double decimal;

  TurnJudge(const TurnShape& s, const TurnJudging& j, double decimalCl)
      : shape(s), job(j), part(TurnPartPolygon(s)),
        material(s.stock0, s.stock1, s.stockRadius, j.nose, std::min(0.05 * s.unit, j.nose / 8)), decimal(decimalCl) {}

  // The moves of an operation before the judged one.
  void Cut(const std::vector<CanonMove>& moves) {
    for (size_t i = 1; i < moves.size(); ++i) material.Cut(moves[i], job.tolerance / 10);
  }

  std::vector<Verdict> Judge(const std::vector<CanonMove>& moves) {
    const double tol = job.tolerance, r = job.nose, cell = material.Cell();
    double gouge = kInf, bite = 0, rapidCut = 0, rapidGap = kInf;
    std::string gougeAt, biteAt, rapidAt, rapidGapAt;
    // A finishing pass's bite: the loss of a cell, or the axial width of
    // the run of cells that lost more than the limit, at most the across
    // limit (read against the bite limit, the cell the width may be out by
    // allowed).
    const bool across = job.acrossLimit > 0;
    const double biteTop = job.biteLimit + tol + 2 * cell;
    const double acrossTop = job.acrossLimit + tol + decimal + cell;
    LathePassBite passBite(material.Cells(), cell, biteTop);
    auto figure = [&](const LathePassBite::Figure& f) {
      return f.across < 0 ? f.loss : std::min(f.loss, f.across + biteTop - acrossTop);
    };
    auto endPass = [&]() {
      const LathePassBite::Figure f =
          passBite.End([&](size_t c) { return material.Top(c); },
                       [&](const LathePassBite::Figure& a, const LathePassBite::Figure& b) { return figure(a) > figure(b); });
      // A run's figure, its width read against the bite limit, may fall
      // below 0: the verdict reads 0 for it.
      const double v = std::max(0.0, figure(f));
      if (!f.any || (!biteAt.empty() && v <= bite)) return;
      bite = v;
      const CanonMove& by = moves[f.move];
      char buf[160];
      if (f.across < 0)
        std::snprintf(buf, sizeof buf, " lost %.4f", f.loss);
      else
        std::snprintf(buf, sizeof buf, " lost %.4f in a run %.4f along the axis (at most %.4f)", f.loss, f.across, acrossTop);
      biteAt = "the cell at " + At3(material.Top(f.cell), 0, material.Axial(f.cell)) + buf + " by the pass's feed to " +
               At3(by.end.x, by.end.y, by.end.z);
    };
    for (size_t i = 1; i < moves.size(); ++i) {
      const CanonMove& m = moves[i];
      if (across && !m.feed) endPass();
      // An axial feed of roughing is a line, which keeps the allowance;
      // every other feed keeps the part.
      const bool line = m.feed && !m.arc && std::fabs(m.end.x - m.start.x) <= decimal && std::fabs(m.end.z - m.start.z) > decimal;
      const double keep = line ? job.lineAllowance : job.allowance;
      for (const auto& [a, b] : LatheChords(m, tol / 10)) {
        const double margin = TurnDistance(part, a, b) - r - (m.feed ? keep : 0.0);
        if (m.feed && margin < gouge) gouge = margin, gougeAt = At3(a.y, 0, a.x) + (line ? " on a line" : "");
        if (!m.feed && margin < rapidGap) rapidGap = margin, rapidGapAt = "the rapid to " + At3(m.end.x, m.end.y, m.end.z);
      }
      const double cut = material.Cut(m, tol / 10, [&](size_t c, double before) {
        if (across && m.feed) passBite.Lowered(c, before, i);
      });
      if (!across && m.feed && cut > bite) bite = cut, biteAt = "the feed to " + At3(m.end.x, m.end.y, m.end.z);
      if (!m.feed && cut > rapidCut) rapidCut = cut, rapidAt = "the rapid to " + At3(m.end.x, m.end.y, m.end.z);
    }
    if (across) endPass();
    std::vector<Verdict> out;
    out.push_back(AtLeast("gouge", gouge, -(tol + decimal), gougeAt));
    out.push_back(AtMost("bite", bite, biteTop, biteAt));
    // A rapid may not take stock off (beyond the cells' rounding) nor come
    // into the part by more than the tolerance.
    const double into = rapidGap < 0 ? -rapidGap : 0.0;
    const double rapidWorst = std::max(rapidCut > cell + decimal ? rapidCut : 0.0, into > tol + decimal ? into : 0.0);
    out.push_back(AtMost("rapid", rapidWorst, 0.0, rapidCut >= into ? rapidAt : rapidGapAt));
    out.push_back(job.finishing ? FinishLeft(moves) : RoughLeft());
    return out;
  }

  // Whether the nose's centre at c stands clear of the part and can be
  // reached from above it (the insert and its holder stand over the nose).
  bool Reachable(const Pt& c) const {
    const double r = job.nose * (1 - 1e-6);
    for (double y = c.y; y <= shape.stockRadius + 2 * job.nose; y += job.nose / 2) {
      const Pt q{c.x, y};
      for (size_t k = 0; k < part.size(); ++k)
        if (SegmentDistance(q, part[k], part[(k + 1) % part.size()]) < r) return false;
      if (Inside(part, q.x, q.y)) return false;
    }
    return true;
  }

  // Roughing: between the part's ends, no material left farther than the
  // allowance and a depth of cut from the part where the nose can reach it.
  Verdict RoughLeft() const {
    const double limit = job.lineAllowance + job.depthOfCut + job.tolerance + 2 * material.Cell();
    const double L = shape.profile.back().x;
    double worst = 0;
    std::string where = "nothing left";
    for (size_t i = 0; i < material.Cells(); ++i) {
      const Pt p{material.Axial(i), material.Top(i)};
      if (p.x < 0 || p.x > L || p.y <= 0) continue;
      double d = kInf;
      for (size_t k = 0; k < part.size(); ++k) d = std::min(d, SegmentDistance(p, part[k], part[(k + 1) % part.size()]));
      if (Inside(part, p.x, p.y) || d <= limit || !Reachable({p.x, p.y + job.nose})) continue;
      if (d - limit > worst) worst = d - limit, where = At3(p.y, 0, p.x) + " left " + std::to_string(d) + " from the part";
    }
    return AtMost("left", worst, 0.0, where);
  }

  // Finishing: every point of the profile the nose can touch, where there
  // was stock over it, passed within the tolerance by the nose.
  Verdict FinishLeft(const std::vector<CanonMove>& moves) const {
    std::vector<std::pair<Pt, Pt>> path;
    for (size_t i = 1; i < moves.size(); ++i)
      if (moves[i].feed)
        for (const auto& c : LatheChords(moves[i], job.tolerance / 10)) path.push_back(c);
    const double ccw = SignedArea(part) > 0 ? 1 : -1;
    const double L = shape.profile.back().x;
    double worst = 0;
    std::string where = "every reachable point finished";
    for (size_t k = 0; k < part.size(); ++k) {
      const Pt& a = part[k];
      const Pt& b = part[(k + 1) % part.size()];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      if (len <= 0) continue;
      const Pt n{ccw * (b.y - a.y) / len, -ccw * (b.x - a.x) / len};  // outward
      // Not the axis, nor the faces at the part's ends (facing's work, and
      // the end the part is held by).
      if (std::fabs(a.y) < 1e-9 && std::fabs(b.y) < 1e-9) continue;
      if (std::fabs(a.x - L) < 1e-9 && std::fabs(b.x - L) < 1e-9) continue;
      if (std::fabs(a.x) < 1e-9 && std::fabs(b.x) < 1e-9) continue;
      const int steps = std::max(1, static_cast<int>(std::ceil(len / (0.05 * shape.unit))));
      for (int q = 0; q <= steps; ++q) {
        const Pt p{a.x + (b.x - a.x) * q / steps, a.y + (b.y - a.y) * q / steps};
        const Pt out{p.x + 2 * job.tolerance * n.x, p.y + 2 * job.tolerance * n.y};
        const bool stock = out.x >= shape.stock0 && out.x <= shape.stock1 && out.y <= shape.stockRadius;
        if (!stock || !Reachable({p.x + job.nose * n.x, p.y + job.nose * n.y})) continue;
        double d = kInf;
        for (const auto& [u, v] : path) d = std::min(d, SegmentDistance(p, u, v));
        const double left = d - job.nose - job.allowance;
        if (left > worst) worst = left, where = At3(p.y, 0, p.x) + " left " + std::to_string(left);
      }
    }
    return AtMost("left", worst, job.tolerance + decimal + 1e-9, where);
  }
};

}  // namespace proving
