// The kernel interface's cuts (grid and exact), lathe, clashes, results
// (STL, parts, slices and their bodies, comparisons) and persistence, over
// the records of internal/MwRecords.h.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/geomath.h"
#include "base/vec.h"
#include "cutsim/CsClash.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsEnvironment.h"
#include "cutsim/CsExtract.h"
#include "cutsim/CsGrid.h"
#include "cutsim/CsLathe.h"
#include "cutsim/CsParts.h"
#include "cutsim/CsSlice.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/MwKernel.h"
#include "cutsim/internal/MwRecords.h"
#include "mesh/MeshStl.h"
#include "mesh/mesh.h"

using namespace mwk;

namespace {

using geo::Add;
using geo::Cross;
using geo::Dot;
using geo::Len;
using geo::Scale;
using geo::Sub;

// Whole-STL header bytes.
constexpr size_t kStlHeader = 80;

// The x direction a tool's spin of 0 points along, as the engine takes it.
double SpinOf(const Vec3_t& w, const Vec3_t& u) {
  // Project whichever world axis is not nearly parallel to w, so that the division by the length
  // below stays well conditioned. For w = (0, 0, 1), x0 is (1, 0, 0) and y0 is (0, 1, 0), so u =
  // (0, 1, 0) gives a spin of pi / 2.
  const Vec3_t e = std::fabs(w.x) < 0.9 ? Vec3_t{1, 0, 0} : Vec3_t{0, 1, 0};
  Vec3_t x0 = Sub(e, Scale(w, Dot(e, w)));
  x0 = Scale(x0, 1 / Len(x0));
  const Vec3_t y0 = Cross(w, x0);
  return std::atan2(Dot(u, y0), Dot(u, x0));
}
// The spin is measured from the tool's stored u, so w has to be the axis that u is square to.
// MillCut works out its own spin when the axis changes.
CsPose_t Pose(const SessionPrim* sp, const Vec3_t& tip, const Vec3_t& w) {
  return CsPose_t{tip, w, SpinOf(w, sp->u)};
}

// A vector turned about a unit direction by an angle (radians).
Vec3_t Turn(const Vec3_t& v, const Vec3_t& d, double a) {
  // This is Rodrigues' formula, which needs d to have unit length. Turning (1, 0, 0) about (0, 0,
  // 1) by 90 degrees has c = 0 and s = 1, which leaves only the cross product, (0, 1, 0).
  const double c = std::cos(a), s = std::sin(a);
  return Add(Add(Scale(v, c), Scale(Cross(d, v), s)), Scale(d, Dot(d, v) * (1 - c)));
}
// Cuts every stock of the session with the tool from its place to `to`
// (axis `toAxis`): a fixed axis takes the linear cut, a changing one the
// sampled cut. The holder moves along and is checked, never cut.
int32_t MillCut(Session* s, SessionPrim* sp, Prim* p, const Vec3_t& to, const Vec3_t& toAxis) {
  // Both axes are unit directions, so the length of their difference is close to the angle between
  // them in radians. A change below 1e-12 counts as none.
  const bool fixed = Len(Sub(toAxis, sp->w)) < 1e-12;
  const CsPose_t from = Pose(sp, sp->tip, sp->w);
  const Vec3_t u1 = fixed ? sp->u : Square(sp->u, toAxis);
  // Starting from a copy keeps the axis and spin of a fixed move bit for bit equal at both ends.
  // They are recomputed only when the axis changes.
  CsPose_t end = from;
  end.tip = to;
  if (!fixed) end = CsPose_t{to, toAxis, SpinOf(toAxis, u1)};
  SessionPrim* hsp = Get<SessionPrim>(sp->holder, MW_KIND_SESSION_PRIM);
  Prim* hp = hsp != nullptr ? PrimOf(hsp) : nullptr;
  for (SessionPrim* stock : Stocks(s)) {
    // The part records number pieces of the shape as it was before this cut, so they are released
    // before the stock changes.
    FreeParts(stock);
    // The flag sits on the primitive's engine tool, while the interaction belongs to the session
    // primitive. It is therefore set again before each cut rather than once when the tool is made.
    CsBodySetCutting(p->tool.get(), sp->interact == MW_INTERACT_CUT && !p->holder);
    ErrorKind rc = fixed ? CsCutLinear(stock->work.get(), p->tool.get(), &from, &end)
                         : CsCutSampled(stock->work.get(), p->tool.get(), &from, &end, nullptr);
    // The holder runs after the tool's own pass over the same stock, so it meets the material that
    // the tool has left. It takes the tool's poses, not its own tip and axes.
    if (rc == ERR_OK && hp != nullptr && hp->tool != nullptr) {
      CsBodySetCutting(hp->tool.get(), false);
      rc = fixed ? CsCutLinear(stock->work.get(), hp->tool.get(), &from, &end)
                 : CsCutSampled(stock->work.get(), hp->tool.get(), &from, &end, nullptr);
    }
    if (rc != ERR_OK) return Fail();
  }
  // The stored pose moves on only once every stock has been cut. After a failure the tool is still
  // recorded at the start of the move, while stocks earlier in the loop keep their cuts.
  sp->tip = to;
  if (!fixed) sp->w = toAxis, sp->u = u1;
  return 0;
}

// An insert posed in the lathe's plane by the tool's frame: its (a, r)
// points at a u + r w, read along the lathe's axial and radial directions;
// the engine's own tool when the frames agree.
CsTool_t* PosedInsert(SessionPrim* sp, Prim* p, const Vec3_t& axial, const Vec3_t& radial) {
  // The insert's (a, r) pairs already are lathe coordinates when u is the axial and w the radial
  // direction, so no second tool is needed.
  if (Len(Sub(sp->u, axial)) < 1e-12 && Len(Sub(sp->w, radial)) < 1e-12) return p->tool.get();
  // The last posed insert is kept with the four directions it was built for, and a difference in
  // any of them forces a rebuild. The session primitive owns the returned tool, so the pointer
  // holds only until the next rebuild.
  if (sp->posed != nullptr && Len(Sub(sp->posedU, sp->u)) < 1e-12 && Len(Sub(sp->posedW, sp->w)) < 1e-12 &&
      Len(Sub(sp->posedAxial, axial)) < 1e-12 && Len(Sub(sp->posedRadial, radial)) < 1e-12)
    return sp->posed.get();
  std::vector<double> pts;
  for (size_t k = 0; k + 1 < p->insert.size(); k += 2) {
    // Each pair is taken out to space and read back along the lathe's directions. With u radial
    // and w axial, the pair (2, 5) becomes 2 radial + 5 axial and is stored as (5, 2).
    const Vec3_t q = Add(Scale(sp->u, p->insert[k]), Scale(sp->w, p->insert[k + 1]));
    pts.push_back(Dot(q, axial)), pts.push_back(Dot(q, radial));
  }
  // The depth runs along u x w; against the lathe's third direction it flips.
  const bool flip = Dot(Cross(sp->u, sp->w), Cross(axial, radial)) < 0;
  // Negating a range also swaps its ends, so low stays below high: a depth of -1 to 4 flips to -4
  // to 1.
  const CsInsert_t ins{pts.data(), static_cast<int32_t>(pts.size() / 2), flip ? -p->high : p->low,
                       flip ? -p->low : p->high};
  CsTool_t* t = nullptr;
  if (CsToolFromInsert(&ins, &t) != ERR_OK) return nullptr;
  // The old posed tool is freed only after the new one has been built, so a failed build leaves
  // the previous tool and its directions in step.
  sp->posed.reset(t);
  sp->posedU = sp->u, sp->posedW = sp->w, sp->posedAxial = axial, sp->posedRadial = radial;
  return t;
}

// The common path of the two turning cuts, which wrap it in Guard. It needs an insert tool and the
// lathe that LiViTurningToolSelect stored on it, already started. A null spindle marks the smooth
// cut and goes through to the engine as null.
int32_t TurnCut(MwHandle_t toolHandle, const double* point, const double* spindle) {
  Prim* p = nullptr;
  SessionPrim* sp = ToolSp(toolHandle, MW_SESSION_EXACT, &p);
  Vec3_t q;
  if (sp == nullptr || p->toolKind != ToolKind::kInsert || !Point(point, &q)) return Fail();
  if (spindle != nullptr && !std::isfinite(*spindle)) return Fail();
  Lathe* l = Get<Lathe>(sp->lathe, MW_KIND_LATHE);
  if (l == nullptr || !l->started) return Fail();
  const LatheAxes& ax = l->axes;
  // The move is reduced to the lathe's plane by projection, which drops anything along the third
  // direction. With the origin at zero, axial z and radial x, a tip at (10, 0, 5) becomes axial 5
  // and radial 10.
  const Vec3_t a = Sub(sp->tip, ax.origin), b = Sub(q, ax.origin);
  const CsTurnMove_t move{Dot(a, ax.axial), Dot(a, ax.radial), Dot(b, ax.axial), Dot(b, ax.radial)};
  CsTool_t* tool = PosedInsert(sp, p, ax.axial, ax.radial);
  SessionPrim* hsp = Get<SessionPrim>(sp->holder, MW_KIND_SESSION_PRIM);
  Prim* hp = hsp != nullptr ? PrimOf(hsp) : nullptr;
  CsTool_t* holder = nullptr;
  // Only a holder that is itself an insert can be posed in the lathe's plane. One of another kind
  // takes no part in the move.
  if (hp != nullptr && hp->toolKind == ToolKind::kInsert) {
    // The holder takes over the tool's frame before it is posed, so that both outlines are turned
    // the same way.
    hsp->u = sp->u, hsp->w = sp->w;
    holder = PosedInsert(hsp, hp, ax.axial, ax.radial);
  }
  // This comes before the loop, so an insert that cannot be posed leaves the stocks untouched.
  if (tool == nullptr) return Fail();
  for (MwHandle_t h : l->solids) {
    SessionPrim* stock = SolidSp(h);
    // The lathe keeps handles, not pointers, so a solid that can no longer be looked up is passed
    // over without failing the cut.
    if (stock == nullptr) continue;
    FreeParts(stock);
    CsBodySetCutting(tool, sp->interact == MW_INTERACT_CUT && !p->holder);
    ErrorKind rc = CsCutTurning(stock->work.get(), l->lathe.get(), tool, &move, spindle);
    if (rc == ERR_OK && holder != nullptr) {
      CsBodySetCutting(holder, false);
      // The spindle has turned with the first cut: the holder is checked
      // over the same move without turning it again.
      rc = CsCutTurning(stock->work.get(), l->lathe.get(), holder, &move, nullptr);
    }
    if (rc != ERR_OK) return Fail();
  }
  // The whole point is stored, including any part outside the lathe's plane, and it is the start
  // of the next move.
  sp->tip = q;
  return 0;
}

// Twice the signed area of a loop seen against the normal (e1, e2 span the
// plane, e1 x e2 = normal).
double LoopArea(const std::vector<Vec3_t>& loop, const Vec3_t& e1, const Vec3_t& e2) {
  // The shoelace sum over the projected points, where the modulo closes the loop from its last
  // point to its first. The unit square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2. A loop
  // running the other way gives -2, and an empty one gives 0.
  double a = 0;
  for (size_t k = 0; k < loop.size(); ++k) {
    const Vec3_t& p = loop[k];
    const Vec3_t& q = loop[(k + 1) % loop.size()];
    a += Dot(p, e1) * Dot(q, e2) - Dot(q, e1) * Dot(p, e2);
  }
  return a;
}
// An even-odd test: it counts the edges crossed by a ray from p towards +e1. For (0.5, 0.5) in the
// unit square, only the edge at x = 1 lies ahead, so the count is odd and the point is inside.
bool Inside(const std::vector<Vec3_t>& loop, const Vec3_t& p, const Vec3_t& e1, const Vec3_t& e2) {
  const double x = Dot(p, e1), y = Dot(p, e2);
  bool in = false;
  // j trails k by one, starting at the last point, so the closing edge is tested first. For an
  // empty loop size() - 1 wraps round, but the body never runs.
  for (size_t k = 0, j = loop.size() - 1; k < loop.size(); j = k++) {
    const double xi = Dot(loop[k], e1), yi = Dot(loop[k], e2), xj = Dot(loop[j], e1), yj = Dot(loop[j], e2);
    // Taking one end as strictly above and the other as not above counts a shared vertex once. It
    // also skips level edges, so yj - yi is never zero in the division.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// Sorts the slice's loops by direction into outer outlines and holes, makes one face for each
// outline, and gives each hole to the outline around it. All faces share the slice's plane.
MwHandle_t SliceBody(const Loops& sl) {
  const Vec3_t n = Scale(sl.normal, 1 / Len(sl.normal));
  // Taking e2 as n x e1 makes e1 x e2 equal n, which LoopArea relies on for its sign. Swapping the
  // factors would turn every outline into a hole.
  const Vec3_t e1 = Square(Vec3_t{1, 0, 0}, n), e2 = Cross(n, e1);
  std::vector<size_t> outer, holes;
  for (size_t k = 0; k < sl.loops.size(); ++k)
    (LoopArea(sl.loops[k], e1, e2) >= 0 ? outer : holes).push_back(k);
  // The faces hold pointers into sl.loops rather than copies of the points, so sl has to stay
  // unchanged until MakeBody returns.
  std::vector<std::vector<const std::vector<Vec3_t>*>> faces(outer.size());
  // With n of unit length, the fourth number is the plane's signed distance from the origin. A
  // normal (0, 0, 1) through (3, 4, 5) gives 0, 0, 1, 5.
  std::vector<std::pair<int32_t, std::array<double, 4>>> facts(outer.size(), {0, {n.x, n.y, n.z, Dot(n, sl.point)}});
  // The outline goes in before any hole, so it is the first loop of its face.
  for (size_t f = 0; f < outer.size(); ++f) faces[f].push_back(&sl.loops[outer[f]]);
  for (size_t hidx : holes) {
    // The hole belongs to the smallest outer loop around it.
    size_t best = outer.size();
    double bestArea = HUGE_VAL;
    for (size_t f = 0; f < outer.size(); ++f) {
      const double a = LoopArea(sl.loops[outer[f]], e1, e2);
      // Outlines can nest, as with an island inside a hole. If outlines with doubled areas 200 and
      // 50 both surround the hole, the 50 wins. One point of the hole is enough for the test as
      // long as loops do not cross, and a hole has points because its area is negative.
      if (a < bestArea && Inside(sl.loops[outer[f]], sl.loops[hidx][0], e1, e2)) best = f, bestArea = a;
    }
    // A hole with no outline around it is left out of the body.
    if (best < outer.size()) faces[best].push_back(&sl.loops[hidx]);
  }
  return MakeBody(faces, facts);
}

// Describes a part by facts about its faces, not by its geometry: one face for each axis direction
// where uncut surface remains, then one closing face. The faces carry no loops, and the body has
// between one and seven of them. A null return sets no failure here; the caller does that.
MwHandle_t PartBody(SessionPrim* part) {
  SessionPrim* stock = SolidSp(part->parent);
  if (stock == nullptr) return nullptr;
  static const Vec3_t kDirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  std::vector<std::vector<const std::vector<Vec3_t>*>> faces;
  std::vector<std::pair<int32_t, std::array<double, 4>>> facts;
  for (const Vec3_t& d : kDirs) {
    bool has = false;
    if (CsPartHasUncutFace(stock->work.get(), part->part, &d, &has) != ERR_OK) return nullptr;
    // Faces and facts grow together, since they are matched by position. The plane carries only
    // the direction, and its offset is left at 0.
    if (has) faces.emplace_back(), facts.push_back({0, {d.x, d.y, d.z, 0}});
  }
  // The closing face is added whatever the six tests found. It is told apart by its 1 where the
  // others have 0, and has no direction.
  faces.emplace_back(), facts.push_back({1, {0, 0, 0, 0}});
  return MakeBody(faces, facts);
}

}  // namespace

// ===========================================================================
// Grid and exact cuts.

namespace {
// A session has one selected tool, so selecting another replaces it. Cut then refuses the earlier
// tool until it is selected again.
int32_t Select(MwHandle_t tool, int32_t type) {
  return Guard([&] {
    Prim* p = nullptr;
    SessionPrim* sp = ToolSp(tool, type, &p);
    if (sp == nullptr || p->holder) return Fail();
    SessionOf(sp)->tool = tool;
    return 0;
  });
}
int32_t Attach(MwHandle_t tool, MwHandle_t holder, int32_t type) {
  return Guard([&] {
    Prim* p = nullptr;
    Prim* hp = nullptr;
    SessionPrim* sp = ToolSp(tool, type, &p);
    SessionPrim* hsp = ToolSp(holder, type, &hp);
    // The two roles cannot be swapped: the tool must not be a holder and the holder must be one.
    // Both must belong to the same session, because MillCut runs them against that session's
    // stocks.
    if (sp == nullptr || hsp == nullptr || p->holder || !hp->holder || sp->session != hsp->session) return Fail();
    sp->holder = holder;
    return 0;
  });
}
// Moves the tip without cutting anything, so this is where the next cut starts from.
int32_t Place(MwHandle_t tool, int32_t type, const double* point) {
  return Guard([&] {
    SessionPrim* sp = ToolSp(tool, type);
    Vec3_t q;
    if (sp == nullptr || !Point(point, &q)) return Fail();
    sp->tip = q;
    return 0;
  });
}
// The selected tool's cut; a holder attached moves along.
int32_t Cut(MwHandle_t tool, int32_t type, const double* point, const double* axis) {
  return Guard([&] {
    Prim* p = nullptr;
    SessionPrim* sp = ToolSp(tool, type, &p);
    Vec3_t q, w;
    // Inserts are refused because they cut in a lathe's plane through TurnCut. A milling tool must
    // also be the one its session has selected.
    if (sp == nullptr || p->toolKind == ToolKind::kInsert || SessionOf(sp)->tool != tool || !Point(point, &q))
      return Fail();
    w = sp->w;
    // A null axis keeps the tool's current one, which later makes MillCut take its fixed-axis
    // path.
    if (axis != nullptr && !Direction(axis, &w)) return Fail();
    // Between nearly opposite axes there is no single plane to swing through, so the path of the
    // tool would be undefined.
    if (Dot(w, sp->w) < kCsOppositeDot) return Fail();
    return MillCut(SessionOf(sp), sp, p, q, w);
  });
}
}  // namespace

int32_t LiRvToolSelect(MwSessionPrim_t tool, int32_t) { return Select(tool, MW_SESSION_GRID); }
int32_t LiRvToolAttachHolder(MwSessionPrim_t tool, MwSessionPrim_t holder, int32_t, int32_t) {
  return Attach(tool, holder, MW_SESSION_GRID);
}
int32_t LiRvToolSetPosition(MwSessionPrim_t tool, const double point[3]) {
  return Place(tool, MW_SESSION_GRID, point);
}
int32_t LiRvToolDoLinearCut(MwSessionPrim_t tool, const double point[3]) {
  return Cut(tool, MW_SESSION_GRID, point, nullptr);
}

int32_t LiRvGridGetDefinition(MwSessionPrim_t stock, const double range[4], MwGridDefinition_t* out) {
  return Guard([&] {
    SessionPrim* sp = SolidSp(stock);
    Session* s = sp != nullptr ? SessionOf(sp) : nullptr;
    if (s == nullptr || s->type != MW_SESSION_GRID || range == nullptr || out == nullptr) return Fail();
    for (int k = 0; k < 4; ++k)
      if (!Usable(range[k])) return Fail();
    if (range[1] < range[0] || range[3] < range[2]) return Fail();
    CsGridDefinition_t d;
    // The layout follows from the stock and the session's cell count alone. LiRvGridQuery derives
    // it the same way, so its columns match this definition while both stay the same.
    if (CsGridDefinition(sp->work.get(), GridCells(s), &d) != ERR_OK) return Fail();
    *out = MwGridDefinition_t{d.x0, d.y0, d.dx, d.dy, d.nx, d.ny};
    return 0;
  });
}

int32_t LiRvGridQuery(MwSessionPrim_t stock, const double xRange[2], int32_t, float* heights, int32_t,
                      uint8_t* flags) {
  return Guard([&] {
    SessionPrim* sp = SolidSp(stock);
    Session* s = sp != nullptr ? SessionOf(sp) : nullptr;
    if (s == nullptr || s->type != MW_SESSION_GRID || xRange == nullptr || !Usable(xRange[0]) ||
        !Usable(xRange[1]) || xRange[1] < xRange[0])
      return Fail();
    CsGridDefinition_t d;
    if (CsGridDefinition(sp->work.get(), GridCells(s), &d) != ERR_OK) return Fail();
    const auto& blocks = K().blocks;
    // The buffers are looked up by address among the kernel's own blocks, and the recorded sizes
    // bound the writes. With ny = 100, heights needs 400 bytes and flags 100; a pointer that is
    // not the key of a block is refused.
    const auto hb = blocks.find(heights), fb = blocks.find(flags);
    const size_t ny = static_cast<size_t>(d.ny);
    if (hb == blocks.end() || fb == blocks.end() || hb->second < ny * sizeof(float) || fb->second < ny) return Fail();
    // Picks the grid column nearest to the middle of the range. With x0 = 0 and dx = 0.5, the
    // range 2 to 3 has its middle at 2.5 and gives column 5.
    const double column = std::round(((xRange[0] + xRange[1]) / 2 - d.x0) / d.dx);
    // The range is checked while the value is still a double, because converting one that does not
    // fit is undefined. The negated form also turns away a NaN.
    if (!(column >= 0 && column < d.nx)) return Fail();
    // The engine fills doubles and the caller's block holds floats, so the column goes through
    // temporaries. The caller's buffers stay untouched if the query fails.
    std::vector<double> h(ny);
    std::vector<uint8_t> f(ny);
    if (CsGridQuery(sp->work.get(), &d, static_cast<int32_t>(column), h.data(), f.data()) != ERR_OK) return Fail();
    for (size_t j = 0; j < ny; ++j) heights[j] = static_cast<float>(h[j]), flags[j] = f[j];
    return 0;
  });
}

int32_t LiViSolidSetVisualTolerance(MwSessionPrim_t sessionPrim, double tolerance) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    if (sp == nullptr || !Usable(tolerance) || tolerance < 0) return Fail();
    sp->visualTol = tolerance;
    return 0;
  });
}
int32_t LiViSolidSetFacetTolerance(MwSessionPrim_t sessionPrim, double tolerance) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    if (sp == nullptr || !Usable(tolerance) || tolerance < 0) return Fail();
    // The global tolerance is a floor: with 0.01 set there, asking for 0.001 stores 0.01.
    // LiViSolidGetFacetTolerance returns this stored value, which may differ from the one asked
    // for.
    sp->facetTol = std::max(tolerance, GlobalReal(MW_SET_TOLERANCE, 0));
    return 0;
  });
}
int32_t LiViSolidGetFacetTolerance(MwSessionPrim_t sessionPrim, double* tolerance) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    if (sp == nullptr || tolerance == nullptr) return Fail();
    *tolerance = sp->facetTol;
    return 0;
  });
}

int32_t LiViToolSelect(MwSessionPrim_t tool, int32_t) { return Select(tool, MW_SESSION_EXACT); }
int32_t LiViToolAttachHolder(MwSessionPrim_t tool, MwSessionPrim_t holder, int32_t, int32_t) {
  return Attach(tool, holder, MW_SESSION_EXACT);
}
int32_t LiViToolSetPosition(MwSessionPrim_t tool, const double point[3]) {
  return Place(tool, MW_SESSION_EXACT, point);
}
int32_t LiViToolGetPosition(MwSessionPrim_t tool, double point[3]) {
  return Guard([&] {
    SessionPrim* sp = ToolSp(tool, MW_SESSION_EXACT);
    if (sp == nullptr || point == nullptr) return Fail();
    Put(sp->tip, point);
    return 0;
  });
}
int32_t LiViToolSetAxis(MwSessionPrim_t tool, const double axis[3]) {
  return Guard([&] {
    SessionPrim* sp = ToolSp(tool, MW_SESSION_EXACT);
    Vec3_t w;
    if (sp == nullptr || !Direction(axis, &w)) return Fail();
    // u is refitted from its old direction, so the tool keeps its spin as far as the new axis
    // allows.
    sp->u = Square(sp->u, w), sp->w = w;
    return 0;
  });
}
int32_t LiViSolidGetAxes(MwSessionPrim_t tool, double u[3], double w[3]) {
  return Guard([&] {
    SessionPrim* sp = ToolSp(tool, MW_SESSION_EXACT);
    if (sp == nullptr || u == nullptr || w == nullptr) return Fail();
    Put(sp->u, u), Put(sp->w, w);
    return 0;
  });
}
int32_t LiViSolidSetAxes(MwSessionPrim_t tool, const double u[3], const double w[3]) {
  return Guard([&] {
    SessionPrim* sp = ToolSp(tool, MW_SESSION_EXACT);
    Vec3_t a, b;
    // The caller gives the whole frame here, so u is not refitted as in LiViToolSetAxis. A pair
    // further than 1e-9 from square is refused, and both directions are stored or neither.
    if (sp == nullptr || !Direction(u, &a) || !Direction(w, &b) || std::fabs(Dot(a, b)) > 1e-9) return Fail();
    sp->u = a, sp->w = b;
    return 0;
  });
}
int32_t LiViSolidRotate(MwSessionPrim_t tool, const double point[3], const double direction[3], double degrees) {
  return Guard([&] {
    SessionPrim* sp = ToolSp(tool, MW_SESSION_EXACT);
    Vec3_t o, d;
    if (sp == nullptr || !Point(point, &o) || !Direction(direction, &d) || !std::isfinite(degrees) ||
        std::fabs(degrees) > 1e6)
      return Fail();
    const double a = degrees * M_PI / 180;
    // The tip turns about the line through o, so the offset from o is turned and then added back.
    // The axes are pure directions and turn without o.
    sp->tip = Add(o, Turn(Sub(sp->tip, o), d, a));
    const Vec3_t w = Turn(sp->w, d, a);
    // Rescaling w and then squaring u to it stops rounding from building up over many small turns.
    // u has to come second because it is fitted to the finished w.
    sp->w = Scale(w, 1 / Len(w));
    sp->u = Square(Turn(sp->u, d, a), sp->w);
    return 0;
  });
}
int32_t LiViToolDoLinearCut(MwSessionPrim_t tool, const double point[3]) {
  return Cut(tool, MW_SESSION_EXACT, point, nullptr);
}
int32_t LiViToolDo5AxisLinearCut(MwSessionPrim_t tool, const double point[3], const double axis[3]) {
  // Cut reads a null axis as "keep the current one", so a missing axis has to be refused before it
  // gets there.
  if (axis == nullptr) return Guard([] { return Fail(); });
  return Cut(tool, MW_SESSION_EXACT, point, axis);
}

// ===========================================================================
// Lathe.

MwLathe_t LiViLatheCreate(MwSession_t session) {
  return GuardMake([&]() -> MwHandle_t {
    Session* s = Get<Session>(session, MW_KIND_SESSION);
    if (s == nullptr || s->type != MW_SESSION_EXACT) return FailNull();
    const LatheAxes ax;
    CsLathe_t* l = nullptr;
    if (CsLatheCreate(&ax.origin, &ax.axial, &ax.radial, &l) != ERR_OK) return FailNull();
    auto rec = std::make_unique<Lathe>();
    rec->session = session;
    rec->lathe.reset(l);
    rec->axes = ax;
    const MwHandle_t h = Register(MW_KIND_LATHE, std::move(rec));
    // The handle is also listed with the session's owned records, and LiViLatheDestroy has to take
    // it off that list again.
    s->owned.push_back(h);
    return h;
  });
}

int32_t LiViLatheDestroy(MwLathe_t lathe) {
  return Guard([&] {
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    if (l == nullptr) return Fail();
    if (Session* s = Get<Session>(l->session, MW_KIND_SESSION))
      s->owned.erase(std::remove(s->owned.begin(), s->owned.end(), lathe), s->owned.end());
    Kernel& k = K();
    for (auto& slot : k.slots)
      if (slot.kind == MW_KIND_SESSION_PRIM) {
        SessionPrim* sp = static_cast<SessionPrim*>(slot.rec.get());
        // Tools remember their lathe by handle, so every session primitive in the kernel is
        // searched and references to this one are cleared. Otherwise TurnCut could look up a lathe
        // that has been released.
        if (sp->lathe == lathe) sp->lathe = nullptr;
      }
    // The release comes last, because l and its session handle are used above.
    Release(lathe);
    return 0;
  });
}

int32_t LiViLatheAddSolid(MwLathe_t lathe, MwSessionPrim_t solid) {
  return Guard([&] {
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    SessionPrim* sp = SolidSp(solid);
    // The solid must come from the lathe's own session, and a part of a split stock is refused,
    // since it has no shape of its own to cut.
    if (l == nullptr || sp == nullptr || sp->session != l->session || sp->parent != nullptr) return Fail();
    // Adding a solid again succeeds and changes nothing. A second entry would make TurnCut run
    // each move over it twice.
    if (std::find(l->solids.begin(), l->solids.end(), solid) == l->solids.end()) l->solids.push_back(solid);
    return 0;
  });
}

int32_t LiViLatheSetAxes(MwLathe_t lathe, const double origin[3], const double axial[3], const double radial[3]) {
  return Guard([&] {
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    LatheAxes ax;
    if (l == nullptr || !Point(origin, &ax.origin) || !Direction(axial, &ax.axial) || !Direction(radial, &ax.radial))
      return Fail();
    CsLathe_t* fresh = nullptr;
    if (CsLatheCreate(&ax.origin, &ax.axial, &ax.radial, &fresh) != ERR_OK) return Fail();
    // The engine's lathe is replaced only after the new one has been made, so a failure keeps the
    // old lathe and axes. The solids and the started flag carry over.
    l->lathe.reset(fresh);
    // The radial direction as the engine squares it.
    ax.radial = Square(ax.radial, ax.axial);
    // These axes must match those in the engine's lathe, because TurnCut projects its moves with
    // them. PosedInsert compares against them too, so a posed insert is rebuilt at its next cut
    // when they change.
    l->axes = ax;
    return 0;
  });
}

int32_t LiViLatheStart(MwLathe_t lathe) {
  return Guard([&] {
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    // The flag is a precondition of TurnCut, which fails while it is off. The comma expression
    // sets it and yields 0 as the result.
    return l != nullptr ? (l->started = true, 0) : Fail();
  });
}
int32_t LiViLatheStop(MwLathe_t lathe) {
  return Guard([&] {
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    return l != nullptr ? (l->started = false, 0) : Fail();
  });
}
int32_t LiViLatheGetStarted(MwLathe_t lathe, int32_t* started) {
  return Guard([&] {
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    if (l == nullptr || started == nullptr) return Fail();
    *started = l->started ? 1 : 0;
    return 0;
  });
}
int32_t LiViLatheSetOrientation(MwLathe_t lathe, int32_t orientation) {
  return Guard([&] {
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    return l != nullptr ? (l->orientation = orientation, 0) : Fail();
  });
}
int32_t LiViTurningToolSelect(MwSessionPrim_t tool, MwLathe_t lathe, int32_t, int32_t) {
  return Guard([&] {
    Prim* p = nullptr;
    SessionPrim* sp = ToolSp(tool, MW_SESSION_EXACT, &p);
    Lathe* l = Get<Lathe>(lathe, MW_KIND_LATHE);
    if (sp == nullptr || l == nullptr || p->toolKind != ToolKind::kInsert || p->holder || l->session != sp->session)
      return Fail();
    // The lathe is stored on the tool, where TurnCut finds it. Selecting here also replaces the
    // session's milling tool, so that one must be selected again before it can cut.
    sp->lathe = lathe;
    SessionOf(sp)->tool = tool;
    return 0;
  });
}
int32_t LiViTurningToolDoLinearCut(MwSessionPrim_t tool, const double point[3], double spindleDegrees) {
  return Guard([&] { return TurnCut(tool, point, &spindleDegrees); });
}
int32_t LiViTurningToolDoSmoothLinearCut(MwSessionPrim_t tool, const double point[3]) {
  return Guard([&] { return TurnCut(tool, point, nullptr); });
}

// ===========================================================================
// Clashes.

MwClashList_t LiClashListGet(MwSession_t session) {
  return GuardMake([&]() -> MwHandle_t {
    Session* s = Get<Session>(session, MW_KIND_SESSION);
    if (s == nullptr) return FailNull();
    // The bodies by the engine's tools, for naming a clash's session
    // primitive.
    std::vector<std::pair<const CsTool_t*, MwHandle_t>> bodies;
    for (MwHandle_t h : s->prims) {
      SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM);
      Prim* p = sp != nullptr ? PrimOf(sp) : nullptr;
      if (p == nullptr || !p->IsTool()) continue;
      bodies.emplace_back(p->tool.get(), h);
      // A turning insert may have cut through its posed copy, so both engine tools lead back to
      // the same session primitive.
      if (sp->posed != nullptr) bodies.emplace_back(sp->posed.get(), h);
    }
    auto list = std::make_unique<ClashList>();
    for (SessionPrim* stock : Stocks(s)) {
      CsClashList_t* taken = nullptr;
      if (CsClashListTake(stock->work.get(), &taken) != ERR_OK) return FailNull();
      // The owner frees the engine's list on every way out of the loop body, including an
      // exception from a registration.
      std::unique_ptr<CsClashList_t, void (*)(CsClashList_t*)> owner(taken,
                                                                   [](CsClashList_t* l) { CsClashListFree(&l); });
      MwHandle_t stockHandle = nullptr;
      // Stocks yields records, but a clash stores a handle, so the handle is found by comparing
      // pointers.
      for (MwHandle_t h : s->prims)
        if (Get<SessionPrim>(h, MW_KIND_SESSION_PRIM) == stock) stockHandle = h;
      for (int32_t k = 0; k < taken->count; ++k) {
        auto c = std::make_unique<Clash>();
        for (const auto& b : bodies)
          if (b.first == taken->clashes[k].body) c->body = b.second;
        c->stock = stockHandle;
        list->clashes.push_back(Register(MW_KIND_CLASH, std::move(c)));
      }
    }
    // The links run across the clashes of all stocks in one chain. Writing the test as k + 1 <
    // size keeps it right for an empty list, where size - 1 would wrap round.
    for (size_t k = 0; k + 1 < list->clashes.size(); ++k)
      Get<Clash>(list->clashes[k], MW_KIND_CLASH)->next = list->clashes[k + 1];
    return Register(MW_KIND_CLASH_LIST, std::move(list));
  });
}

MwClash_t LiClashListGetFirstClash(MwClashList_t list) {
  return GuardMake([&]() -> MwHandle_t {
    ClashList* l = Get<ClashList>(list, MW_KIND_CLASH_LIST);
    if (l == nullptr) return FailNull();
    // An empty list gives a plain null without passing through FailNull, which is kept for a bad
    // handle.
    return l->clashes.empty() ? nullptr : l->clashes.front();
  });
}
MwClash_t LiClashGetNextClash(MwClash_t clash) {
  return GuardMake([&]() -> MwHandle_t {
    Clash* c = Get<Clash>(clash, MW_KIND_CLASH);
    return c != nullptr ? c->next : FailNull();
  });
}
int32_t LiClashGetProperty(MwClash_t clash, int32_t id, MwValue_t* out) {
  return Guard([&] {
    Clash* c = Get<Clash>(clash, MW_KIND_CLASH);
    // Property 1 is the body that clashed and property 2 the stock it ran into.
    if (c == nullptr || out == nullptr || (id != 1 && id != 2)) return Fail();
    *out = MwValueHandle(id == 1 ? c->body : c->stock);
    return 0;
  });
}
int32_t LiClashListDestroy(MwClashList_t list, int32_t) { return Destroy(list, MW_KIND_CLASH_LIST); }

// ===========================================================================
// Results.

MwFile_t MwFileOpen(const char* path, int32_t mode) {
  return GuardMake([&]() -> MwHandle_t {
    if (path == nullptr || path[0] == '\0' || (mode != 1 && mode != 2)) return FailNull();
    // Mode 1 reads and mode 2 writes, which empties an existing file. Both are binary, so that no
    // line-end translation alters the data.
    FILE* f = fopen(path, mode == 1 ? "rb" : "wb");
    if (f == nullptr) return FailNull();
    auto rec = std::make_unique<File>();
    rec->f = f;
    rec->mode = mode;
    return Register(MW_KIND_FILE, std::move(rec));
  });
}

int32_t MwFileClose(MwFile_t file) {
  return Guard([&] {
    File* f = Get<File>(file, MW_KIND_FILE);
    if (f == nullptr) return Fail();
    // Buffered data may only reach the disk at this point, so the result of fclose is part of the
    // answer. The handle is released either way.
    const bool ok = fclose(f->f) == 0;
    // Cleared before the release, so that the record no longer refers to a closed stream.
    f->f = nullptr;
    Release(file);
    return ok ? 0 : Fail();
  });
}

int32_t LiMWUSolidSaveToSTLFile(MwFile_t file, int32_t, MwPrimitive_t solid, const char* name) {
  return Guard([&] {
    File* f = Get<File>(file, MW_KIND_FILE);
    Prim* p = Get<Prim>(solid, MW_KIND_PRIMITIVE);
    if (f == nullptr || f->mode != 2 || p == nullptr) return Fail();
    CsStock_t* s = Voxelised(solid, p, GridCells(nullptr));
    if (s == nullptr) return Fail();
    // The fallback tolerance is half a voxel, so a voxel of 0.2 gives 0.1.
    const double tol = GlobalReal(MW_SET_EXTRACT_TOLERANCE, CsStockVoxel(s) / 2);
    Mesh_t* mesh = nullptr;
    if (CsExtractMesh(s, tol, &mesh) != ERR_OK) return Fail();
    std::unique_ptr<Mesh_t, void (*)(Mesh_t*)> owner(mesh, [](Mesh_t* m) { MeshFree(&m); });
    // A binary STL starts with 80 free bytes and a 32-bit facet count, 84 bytes in all. Zero
    // filling pads a short name, and a longer one is cut at 80 bytes without a terminator.
    uint8_t header[kStlHeader + 4] = {};
    if (name != nullptr) memcpy(header, name, strnlen(name, kStlHeader));
    const uint32_t count = static_cast<uint32_t>(std::max<int32_t>(0, mesh->triangleCount));
    // The count is written byte by byte, lowest first, whatever the machine's own order. A count
    // of 300 becomes 44, 1, 0, 0.
    for (int k = 0; k < 4; ++k) header[kStlHeader + k] = static_cast<uint8_t>(count >> (8 * k));
    if (fwrite(header, 1, sizeof header, f->f) != sizeof header) return Fail();
    // A mesh without triangles still leaves a complete file: the header with a count of zero.
    if (count > 0 && MeshWriteStlBinaryFacets(f->f, mesh) != ERR_OK) return Fail();
    // Flushing here reports a failed write from this call instead of leaving it for MwFileClose.
    return fflush(f->f) == 0 ? 0 : Fail();
  });
}

int32_t LiViSolidGetNumParts(MwSessionPrim_t stock, int32_t* count) {
  return Guard([&] {
    SessionPrim* sp = SolidSp(stock);
    Session* s = sp != nullptr ? SessionOf(sp) : nullptr;
    if (s == nullptr || s->type != MW_SESSION_EXACT || count == nullptr || sp->parent != nullptr) return Fail();
    // A stock that is already split is counted from its part handles, since splitting and
    // unsplitting it here would undo the split those handles stand for.
    if (!sp->parts.empty()) return *count = static_cast<int32_t>(sp->parts.size()), 0;
    int32_t n = 0;
    const ErrorKind rc = CsStockSplit(sp->work.get(), &n);
    // A stock with nothing left counts as zero parts, not as a failure.
    if (rc == ERR_EMPTY) return *count = 0, 0;
    if (rc != ERR_OK) return Fail();
    // The split was made only for counting, so it is undone before returning.
    CsStockUnsplit(sp->work.get());
    *count = n;
    return 0;
  });
}

int32_t LiViSolidSplit(MwSessionPrim_t stock, MwSessionPrim_t* parts, int32_t capacity, int32_t* count) {
  return Guard([&] {
    SessionPrim* sp = SolidSp(stock);
    Session* s = sp != nullptr ? SessionOf(sp) : nullptr;
    if (s == nullptr || s->type != MW_SESSION_EXACT || parts == nullptr || count == nullptr || capacity < 0 ||
        sp->parent != nullptr || !sp->parts.empty())
      return Fail();
    int32_t n = 0;
    if (CsStockSplit(sp->work.get(), &n) != ERR_OK) return Fail();
    // The split is undone when the caller's array is too small, so the stock stays whole and no
    // handles are made. LiViSolidGetNumParts gives the capacity to provide.
    if (n > capacity) return CsStockUnsplit(sp->work.get()), Fail();
    for (int32_t k = 0; k < n; ++k) {
      auto part = std::make_unique<SessionPrim>();
      part->session = sp->session;
      part->parent = stock;
      // A part has no work stock of its own. It is known by its parent's handle and its index in
      // the split, so it is usable only while that split stands.
      part->part = k;
      sp->parts.push_back(Register(MW_KIND_SESSION_PRIM, std::move(part)));
    }
    std::copy(sp->parts.begin(), sp->parts.end(), parts);
    *count = n;
    return 0;
  });
}

int32_t LiViSolidGetVolume(MwSessionPrim_t solid, double* volume) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(solid, MW_KIND_SESSION_PRIM);
    if (sp == nullptr || volume == nullptr) return Fail();
    // A part's volume is asked of its parent by index. Other session primitives need a work stock
    // of their own, so a slice fails below.
    if (sp->parent != nullptr) {
      SessionPrim* stock = SolidSp(sp->parent);
      return stock != nullptr && CsPartVolume(stock->work.get(), sp->part, volume) == ERR_OK ? 0 : Fail();
    }
    return sp->work != nullptr && CsStockVolume(sp->work.get(), volume) == ERR_OK ? 0 : Fail();
  });
}

int32_t LiViSolidUnsplit(MwSessionPrim_t stock) {
  return Guard([&] {
    SessionPrim* sp = SolidSp(stock);
    if (sp == nullptr || sp->parent != nullptr) return Fail();
    // Unsplitting a stock that has no parts is a success that changes nothing.
    if (sp->parts.empty()) return 0;
    FreeParts(sp);
    return CsStockUnsplit(sp->work.get()) == ERR_OK ? 0 : Fail();
  });
}

MwSessionPrim_t LiViSolidCreateSlice(MwSessionPrim_t stock, const double point[3], const double normal[3]) {
  return GuardMake([&]() -> MwHandle_t {
    SessionPrim* sp = SolidSp(stock);
    Session* s = sp != nullptr ? SessionOf(sp) : nullptr;
    auto loops = std::make_unique<Loops>();
    if (s == nullptr || s->type != MW_SESSION_EXACT || !Point(point, &loops->point) ||
        !Direction(normal, &loops->normal))
      return FailNull();
    CsSliceLoops_t* out = nullptr;
    if (CsStockSlice(sp->work.get(), &loops->point, &loops->normal, &out) != ERR_OK) return FailNull();
    std::unique_ptr<CsSliceLoops_t, void (*)(CsSliceLoops_t*)> owner(out,
                                                                   [](CsSliceLoops_t* l) { CsSliceFree(&l); });
    int32_t at = 0;
    // The engine stores all loops' points in one array, with a count for each loop. Counts of 4
    // and 3 mean that points 0 to 3 form the first loop and 4 to 6 the second.
    for (int32_t k = 0; k < out->loopCount; ++k) {
      loops->loops.emplace_back(out->points + at, out->points + at + out->counts[k]);
      at += out->counts[k];
    }
    auto slice = std::make_unique<SessionPrim>();
    slice->session = sp->session;
    // A slice is a session primitive that holds only its outlines. They are copies, so later cuts
    // to the stock do not change them.
    slice->slice = std::move(loops);
    const MwHandle_t h = Register(MW_KIND_SESSION_PRIM, std::move(slice));
    s->prims.push_back(h);
    return h;
  });
}

MwBody_t LiBrBodyQueryCreate(MwSessionPrim_t sessionPrim) {
  return GuardMake([&]() -> MwHandle_t {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    if (sp == nullptr) return FailNull();
    // Only slices and parts have a body. A slice gets real outlines and a part only its face
    // facts; any other session primitive fails.
    if (sp->slice != nullptr) return SliceBody(*sp->slice);
    if (sp->parent != nullptr) {
      const MwHandle_t b = PartBody(sp);
      return b != nullptr ? b : FailNull();
    }
    return FailNull();
  });
}
int32_t LiBrBodyQueryDestroy(MwBody_t body) { return Destroy(body, MW_KIND_BODY); }

// The calls from here to LiBrVertexGetPosition walk the body from face to loop to edge to vertex
// by stored handles. A bad handle goes through FailNull, while a link that is null is handed back
// as it is.
MwFace_t LiBrBodyGetFirstFace(MwBody_t body) {
  return GuardMake([&]() -> MwHandle_t {
    Body* b = Get<Body>(body, MW_KIND_BODY);
    return b != nullptr ? b->first : FailNull();
  });
}
MwFace_t LiBrFaceGetNextFace(MwFace_t face) {
  return GuardMake([&]() -> MwHandle_t {
    Face* f = Get<Face>(face, MW_KIND_FACE);
    return f != nullptr ? f->next : FailNull();
  });
}
MwLoop_t LiBrFaceGetFirstLoop(MwFace_t face) {
  return GuardMake([&]() -> MwHandle_t {
    Face* f = Get<Face>(face, MW_KIND_FACE);
    return f != nullptr ? f->first : FailNull();
  });
}
MwLoop_t LiBrLoopGetNextLoop(MwLoop_t loop) {
  return GuardMake([&]() -> MwHandle_t {
    Loop* l = Get<Loop>(loop, MW_KIND_LOOP);
    return l != nullptr ? l->next : FailNull();
  });
}
MwEdge_t LiBrLoopGetFirstEdge(MwLoop_t loop) {
  return GuardMake([&]() -> MwHandle_t {
    Loop* l = Get<Loop>(loop, MW_KIND_LOOP);
    return l != nullptr ? l->first : FailNull();
  });
}
MwEdge_t LiBrLoopEdgeGetNext(MwEdge_t edge) {
  return GuardMake([&]() -> MwHandle_t {
    Edge* e = Get<Edge>(edge, MW_KIND_EDGE);
    return e != nullptr ? e->next : FailNull();
  });
}
MwVertex_t LiBrLoopEdgeGetStartVertex(MwEdge_t edge) {
  return GuardMake([&]() -> MwHandle_t {
    Edge* e = Get<Edge>(edge, MW_KIND_EDGE);
    return e != nullptr ? e->start : FailNull();
  });
}
MwVertex_t LiBrLoopEdgeGetFinishVertex(MwEdge_t edge) {
  return GuardMake([&]() -> MwHandle_t {
    Edge* e = Get<Edge>(edge, MW_KIND_EDGE);
    return e != nullptr ? e->finish : FailNull();
  });
}
int32_t LiBrVertexGetPosition(MwVertex_t vertex, double point[3]) {
  return Guard([&] {
    Vertex* v = Get<Vertex>(vertex, MW_KIND_VERTEX);
    if (v == nullptr || point == nullptr) return Fail();
    Put(v->p, point);
    return 0;
  });
}
int32_t LiViFaceGetCutNumber(MwFace_t face, int32_t* cut) {
  return Guard([&] {
    Face* f = Get<Face>(face, MW_KIND_FACE);
    if (f == nullptr || cut == nullptr) return Fail();
    *cut = f->cut;
    return 0;
  });
}
int32_t LiBrFaceGetPlaneEquation(MwFace_t face, double plane[4]) {
  return Guard([&] {
    Face* f = Get<Face>(face, MW_KIND_FACE);
    if (f == nullptr || plane == nullptr) return Fail();
    std::copy(f->plane, f->plane + 4, plane);
    return 0;
  });
}

MwComparison_t LiComparisonCreate(int32_t count, const double limits[4], const MwMaterial_t materials[5]) {
  return GuardMake([&]() -> MwHandle_t {
    // Four limits divide the deviations into five bands, which is why there are five materials and
    // why no other count is accepted.
    if (count != 4 || limits == nullptr || materials == nullptr) return FailNull();
    auto c = std::make_unique<Comparison>();
    for (int k = 0; k < 4; ++k) {
      // The limits must not fall, but equal neighbours are allowed: -1, 0, 0, 1 passes and -1, 1,
      // 0, 2 does not.
      if (!Usable(limits[k]) || (k > 0 && limits[k] < limits[k - 1])) return FailNull();
      c->limits[k] = limits[k];
    }
    for (int k = 0; k < 5; ++k) {
      // Each material must exist now, but only its handle is stored. The record is registered at
      // the end, so a refusal at any step leaves nothing behind.
      if (Get<Material>(materials[k], MW_KIND_MATERIAL) == nullptr) return FailNull();
      c->materials[k] = materials[k];
    }
    return Register(MW_KIND_COMPARISON, std::move(c));
  });
}
int32_t LiComparisonDestroy(MwComparison_t comparison) { return Destroy(comparison, MW_KIND_COMPARISON); }

// ===========================================================================
// Persistence.

namespace {
// The stock a session's environment holds: its first solid of kind 1.
SessionPrim* EnvironmentStock(MwHandle_t session, MwHandle_t* handle = nullptr) {
  Session* s = Get<Session>(session, MW_KIND_SESSION);
  if (s == nullptr) return nullptr;
  for (MwHandle_t h : s->prims) {
    SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM);
    Prim* p = sp != nullptr ? PrimOf(sp) : nullptr;
    // Slices are listed among the session's primitives too, but have no work stock, so they are
    // passed over. With several stocks, the order of the list decides which one is saved and
    // restored.
    if (sp != nullptr && sp->work != nullptr && p != nullptr && p->kind == 1) {
      if (handle != nullptr) *handle = h;
      return sp;
    }
  }
  return nullptr;
}
}  // namespace

int32_t LiMWEnvironmentSaveToFile(MwSession_t session, MwFile_t file) {
  return Guard([&] {
    SessionPrim* sp = EnvironmentStock(session);
    File* f = Get<File>(file, MW_KIND_FILE);
    if (sp == nullptr || f == nullptr || f->mode != 2) return Fail();
    CsEnvironment_t env;
    // The environment borrows the stock, which the session primitive still owns.
    env.stock = sp->work.get();
    return CsEnvironmentWrite(&env, f->f) == ERR_OK && fflush(f->f) == 0 ? 0 : Fail();
  });
}
int32_t LiMWEnvironmentRestoreFromFile(MwSession_t session, MwFile_t file) {
  return Guard([&] {
    SessionPrim* sp = EnvironmentStock(session);
    File* f = Get<File>(file, MW_KIND_FILE);
    if (sp == nullptr || f == nullptr || f->mode != 1) return Fail();
    // The session's tools stay its own: a block's tools and lathe are read
    // and checked with the rest, then let go.
    CsEnvironment_t env;
    env.stock = sp->work.get();
    const ErrorKind rc = CsEnvironmentRead(f->f, &env);
    // The tools are let go before the result is checked, so those read ahead of a failure are
    // freed as well.
    CsEnvironmentFreeTools(&env);
    if (rc != ERR_OK) return Fail();
    // A restored stock has a new shape, so the old part handles no longer describe it. They are
    // kept if the read fails.
    FreeParts(sp);
    return 0;
  });
}
MwSnapshot_t LiMWEnvironmentSave(MwSession_t session) {
  return GuardMake([&]() -> MwHandle_t {
    MwHandle_t stock = nullptr;
    SessionPrim* sp = EnvironmentStock(session, &stock);
    CsEnvironmentSnapshot_t* snap = nullptr;
    if (sp == nullptr) return FailNull();
    CsEnvironment_t env;
    env.stock = sp->work.get();
    if (CsEnvironmentSnapshot(&env, &snap) != ERR_OK) return FailNull();
    auto rec = std::make_unique<Snapshot>();
    rec->snap.reset(snap);
    // Remembering the stock's handle sends a restore back to this same stock, without searching
    // the session again.
    rec->stock = stock;
    const MwHandle_t h = Register(MW_KIND_SNAPSHOT, std::move(rec));
    // The session was already found by EnvironmentStock, so this lookup needs no check of its own.
    // The snapshot joins the records the session owns.
    Get<Session>(session, MW_KIND_SESSION)->owned.push_back(h);
    return h;
  });
}
int32_t LiMWEnvironmentRestore(MwSnapshot_t snapshot) {
  return Guard([&] {
    Snapshot* s = Get<Snapshot>(snapshot, MW_KIND_SNAPSHOT);
    // The restore fails if the stock from the time of the snapshot can no longer be looked up. The
    // snapshot's record is not released here, so its handle can be used again.
    SessionPrim* sp = s != nullptr ? SolidSp(s->stock) : nullptr;
    if (sp == nullptr) return Fail();
    CsEnvironment_t env;
    env.stock = sp->work.get();
    const ErrorKind rc = CsEnvironmentRestore(s->snap.get(), &env);
    CsEnvironmentFreeTools(&env);
    if (rc != ERR_OK) return Fail();
    FreeParts(sp);
    return 0;
  });
}

