// The kernel interface's table, kernel, settings, sessions, solids, repair,
// tools and appearance (the cuts, lathe, clashes, results and persistence
// are in MwKernelCuts.cpp; the records both use in internal/MwRecords.h).
#include "cutsim/MwKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/geomath.h"
#include "base/vec.h"
#include "cutsim/CsClash.h"
#include "cutsim/CsExtract.h"
#include "cutsim/CsGrid.h"
#include "cutsim/CsParts.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/MwRecords.h"
#include "mesh/mesh.h"

namespace mwk {

using geo::Add;
using geo::AddScaled;
using geo::Cross;
using geo::Dot;
using geo::Len;
using geo::Scale;
using geo::Sub;

// Cell counts when a session has no setting: a grid session's cells along the
// longer side, an exact session's quality (50 cells each).
constexpr int32_t kDefaultGridCells = 256;
// With no quality set an exact session gets 5 x 50 = 250 cells, close to the 256 a grid session
// gets.
constexpr int32_t kDefaultQuality = 5;
// ValueFits divides the engine's cell limit by this to bound the quality, and ExactCells
// multiplies by it, so the two must use the same constant for the product to stay within the
// limit.
constexpr int32_t kCellsPerQuality = 50;
// The most heights a sampled solid pulls (a 4096 x 4096 grid).
constexpr int64_t kSampleCap = int64_t{1} << 24;
// Parts below this share of the volume are noise to a repair.
constexpr double kNoiseShare = 1e-3;
// A polygon tool's voxels: its longer side over this many.
constexpr double kPolygonToolCells = 64;
// Arcs of profiles become chords no farther than this share of their radius
// from the arc when no tolerance is given.
constexpr double kArcChordShare = 1e-3;
// Corners of a triangle solid closer than this are one point.
constexpr double kWeld = 1e-6;
// Direction refuses vectors shorter than this, because it divides by the length to make them unit.
constexpr double kDirectionTol = 1e-12;


// Takes over the record and returns the handle that names it. The kind must be that of the
// record's real type, as lookups are made by handle and kind. Adding a slot can relocate the slot
// table, so a Slot pointer or reference must not be kept across this call. Pointers to the records
// themselves stay good, since a slot holds its record through a unique_ptr.
MwHandle_t Register(int32_t kind, std::unique_ptr<Rec> rec) {
  Kernel& k = K();
  uint32_t index;
  // The slot freed last is used first, and the table grows just when no free slot is left.
  if (!k.freeSlots.empty()) {
    index = k.freeSlots.back();
    k.freeSlots.pop_back();
  } else {
    k.slots.emplace_back();
    index = static_cast<uint32_t>(k.slots.size() - 1);
  }
  // The reference is taken after the table has grown; taken earlier it could point into the old
  // storage.
  Slot& s = k.slots[index];
  s.kind = kind;
  s.rec = std::move(rec);
  ++k.live[kind];
  // The handle carries the slot's generation. Release raises that number, so a handle to the
  // former occupant does not match the slot's new one.
  return Encode(index, s.generation);
}

// Freeing a record can free the records it owns (a body its faces), so the
// slot is cleared before the record goes.
void Release(MwHandle_t h) {
  // A handle that no longer resolves is passed over, so owners can release their lists without
  // checking whether an entry has gone already.
  Slot* s = Find(h);
  if (s == nullptr) return;
  Kernel& k = K();
  // The record is taken out of the slot but not yet destroyed. Its destructor may call Release
  // again, and by then this slot, the live count and the free list must be in order.
  std::unique_ptr<Rec> rec = std::move(s->rec);
  --k.live[s->kind];
  s->kind = 0;
  // Raising the generation makes the handles given out so far stale. When the counter wraps to 0
  // it goes on at 1, so a released slot is not left with generation 0.
  ++s->generation;
  if (s->generation == 0) s->generation = 1;
  // The index comes from the slot's distance to the start of the table, which relies on the slots
  // lying in one contiguous block.
  k.freeSlots.push_back(static_cast<uint32_t>(s - k.slots.data()));
  // The destructor runs here, last, and can come back into Release for the records this one owns.
  rec.reset();
}

// The body belongs to the profile, so loop handles got through LiBrProfileGetFirstLoop stop
// resolving when the profile goes.
Profile::~Profile() { Release(body); }
// The clashes listed are owned by the list, and their handles end with it.
ClashList::~ClashList() {
  for (MwHandle_t c : clashes) Release(c);
}
// `owned` is the flat list of the faces, loops, vertices and edges that MakeBody registered. The
// first and next links between them are plain handles and free nothing.
Body::~Body() {
  for (MwHandle_t h : owned) Release(h);
}



// Traces the error under the given line and returns the failure code, so a check can report and
// leave in one return statement.
int32_t Fail(int32_t line) {
  ErrorTrace(ERR_SIM_KERNEL, kMwSrc, line);
  return kMwFailed;
}
// The counterpart of Fail for functions that make or find a record: there a null handle is the
// failure value.
MwHandle_t FailNull(int32_t line) {
  ErrorTrace(ERR_SIM_KERNEL, kMwSrc, line);
  return nullptr;
}

// Infinities and NaN are refused, and the limit itself is still allowed on both sides of zero.
bool Usable(double v) { return std::isfinite(v) && std::fabs(v) <= kCsCoordLimit; }
// Reads three doubles. A null pointer or one bad coordinate fails the whole point and leaves *out
// as it was.
bool Point(const double* p, Vec3_t* out) {
  if (p == nullptr || !Usable(p[0]) || !Usable(p[1]) || !Usable(p[2])) return false;
  *out = Vec3_t{p[0], p[1], p[2]};
  return true;
}
// Gives the unit vector: (0, 0, 2) becomes (0, 0, 1). On failure *out is not written, and later
// code such as Square and the swept solid relies on the unit length.
bool Direction(const double* p, Vec3_t* out) {
  Vec3_t d;
  if (!Point(p, &d) || Len(d) < kDirectionTol) return false;
  *out = Scale(d, 1 / Len(d));
  return true;
}
void Put(const Vec3_t& v, double* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// Which tags a stored id takes: the ids the engine reads need their own tag;
// every other id takes any known tag.
bool TagKnown(int32_t tag) {
  // The list of tags a value may carry; a new tag has to be added here, or ValueFits refuses it
  // for whatever id it is stored under.
  switch (tag) {
    case MW_TAG_INT: case MW_TAG_REAL: case MW_TAG_ENUM: case MW_TAG_SWITCH:
    case MW_TAG_COLOUR: case MW_TAG_HANDLE: case MW_TAG_MASK:
      return true;
    default:
      return false;
  }
}
bool ValueFits(int32_t id, const MwValue_t* v) {
  if (v == nullptr || !TagKnown(v->tag)) return false;
  // Non-finite reals and colours are refused for ids the engine does not read as well, before the
  // id is looked at.
  if (v->tag == MW_TAG_REAL && !std::isfinite(v->r)) return false;
  if (v->tag == MW_TAG_COLOUR)
    for (float c : v->colour)
      if (!std::isfinite(c)) return false;
  switch (id) {
    case MW_SET_GRID_CELLS:
      return v->tag == MW_TAG_INT && v->i >= 1 && v->i <= kCsGridCellsMax;
    case MW_SET_QUALITY:
      // The bound is the cell limit divided by the cells per quality step, so ExactCells cannot go
      // over the limit.
      return v->tag == MW_TAG_INT && v->i >= 1 && v->i <= kCsGridCellsMax / kCellsPerQuality;
    case MW_SET_TOLERANCE:
    case MW_SET_EXTRACT_TOLERANCE:
      return v->tag == MW_TAG_REAL && v->r > 0 && v->r <= kCsCoordLimit;
    case MW_SET_DISPLAY_MODE:
      return v->tag == MW_TAG_ENUM && v->i >= 0 && v->i <= 3;
    default:
      return true;
  }
}

// A setting of the session when set there, else the global one.
bool Setting(const Session* s, int32_t id, MwValue_t* out) {
  // A null session goes straight to the global settings; PullHeights and the spun profile ask that
  // way. When neither place has the id the result is false and the caller uses its default.
  return (s != nullptr && s->props.Get(id, out)) || K().settings.Get(id, out);
}
// With 128 set on the session and 512 set globally this gives 128; with neither it gives 256.
int32_t GridCells(const Session* s) {
  MwValue_t v;
  return Setting(s, MW_SET_GRID_CELLS, &v) ? v.i : kDefaultGridCells;
}
// The setting is a quality, not a count: 8 gives 50 x 8 = 400 cells, and no setting gives 250.
int32_t ExactCells(const Session* s) {
  MwValue_t v;
  return kCellsPerQuality * (Setting(s, MW_SET_QUALITY, &v) ? v.i : kDefaultQuality);
}
// A scratch session repairs at the rule of the session the solid is being
// made for: the resolution setting set last.
int32_t SessionCells(const Session* s) {
  // Grid and exact sessions have a fixed rule. A scratch session follows lastResolution, which
  // MwControlSet writes for the global settings; setting a property on a session does not change
  // it. Before either id has been set the grid rule applies.
  if (s->type == MW_SESSION_GRID) return GridCells(s);
  if (s->type == MW_SESSION_EXACT) return ExactCells(s);
  return K().lastResolution == MW_SET_QUALITY ? ExactCells(s) : GridCells(s);
}
// Reads v.r without checking the tag, so the id should be one that ValueFits holds to a real
// value.
double GlobalReal(int32_t id, double fallback) {
  MwValue_t v;
  return K().settings.Get(id, &v) ? v.r : fallback;
}

// ---------------------------------------------------------------------------
// Solids.

// Pulls a sampled solid's heights through the callbacks: a grid of nodes
// spanning the box, the cell count along the longer side.
bool PullHeights(MwHandle_t h, Prim* p) {
  // Runs the caller's three functions in a fixed order: fill computes the heights, buffer hands
  // over the memory, release gives it back. The heights are checked and copied in between, and the
  // primitive is changed only after the three have succeeded, so a failed pull can be tried again.
  Kernel& k = K();
  if (k.fill == nullptr || k.buffer == nullptr || k.release == nullptr) return false;
  const float* b = p->sampledBox;
  const double dx = double{b[1]} - b[0], dy = double{b[3]} - b[2];
  // The box was checked to have positive width and depth when the solid was made, so this divisor
  // is above zero.
  const double longer = std::max(dx, dy);
  const int32_t cells = GridCells(nullptr);
  // The longer side gets the full count and the other its share: 200 x 100 at 256 cells gives 256
  // columns and 128 rows. A very thin box would round to none, as 1000 x 1 gives 0.256, so two is
  // the least either way.
  const int64_t c = std::max<int64_t>(2, std::llround(cells * dx / longer));
  const int64_t n = std::max<int64_t>(2, std::llround(cells * dy / longer));
  // Checked in 64 bits and before the callbacks run, so a grid that is too large costs nothing and
  // the narrowing below cannot overflow.
  if (c * n > kSampleCap) return false;
  const int32_t columns = static_cast<int32_t>(c), rows = static_cast<int32_t>(n);
  float* buffer = nullptr;
  int32_t second = 0;
  // The counter is above zero just while the caller's own functions run. They may call MwAllocate
  // from here on the same thread, as the mutex is recursive.
  ++k.inCallback;
  const int32_t filled = k.fill(h, 0, 0, columns, dx / columns, dy / rows, rows);
  // The buffer is asked for only after a successful fill; the 1 stands for "not handed over".
  const int32_t handed = filled == 0 ? k.buffer(h, &buffer, &second) : 1;
  --k.inCallback;
  bool ok = filled == 0 && handed == 0 && buffer != nullptr;
  if (ok) {
    // The pointer must be the start of a block from MwAllocate, whose recorded size shows whether
    // the read stays inside it. 256 x 128 heights need 32,768 floats, that is 131,072 bytes.
    const auto it = k.blocks.find(buffer);
    ok = it != k.blocks.end() && it->second >= static_cast<size_t>(c * n) * sizeof(float);
  }
  std::vector<double> heights;
  if (ok) {
    heights.resize(static_cast<size_t>(c * n));
    // The buffer lies row by row and the stored heights column by column. With 3 columns and 2
    // rows, the sample of row 1, column 0 is read at 1 * 3 + 0 = 3 and stored at 0 * 2 + 1 = 1.
    for (int64_t i = 0; i < n && ok; ++i)
      for (int64_t j = 0; j < c; ++j) {
        const double z = buffer[i * c + j];
        // One bad height fails the whole solid; the values copied so far sit in the local vector
        // and are dropped.
        if (!Usable(z)) {
          ok = false;
          break;
        }
        // A height under the floor of the box is raised to the floor.
        heights[static_cast<size_t>(j * n + i)] = std::max(z, double{b[4]});
      }
  }
  ++k.inCallback;
  // Release is called whether or not the fill and the buffer succeeded, so the caller can free
  // what it set up. A failure reported here fails the pull even when the heights were read.
  if (k.release(h) != 0) ok = false;
  --k.inCallback;
  if (!ok) return false;
  p->heights = std::move(heights);
  p->nx = columns, p->ny = rows;
  // From now on the primitive builds from its own copy of the heights, and the callbacks are not
  // run for it again.
  p->source = Source::kHeights;
  return true;
}

// The primitive's solid at a cell count: built from its source (a cached one
// of that count is reused); a stored or extracted solid as it is.
CsStock_t* Voxelised(MwHandle_t h, Prim* p, int32_t cells) {
  // Returns a pointer that the primitive still owns. It is good until the solid is replaced by a
  // build at another count or moved into a session primitive.
  if (p->IsTool()) return nullptr;
  // A successful pull changes the source to kHeights, which is the case the switch below then
  // takes.
  if (p->source == Source::kSampled && !PullHeights(h, p)) return nullptr;
  // A stored or extracted solid has nothing to be rebuilt from, so it is returned whatever count
  // is asked. For the other sources the count must match: a box cached at 256 cells is built again
  // when 250 are asked for.
  if (p->source == Source::kNone || (p->solid != nullptr && p->solidCells == cells)) return p->solid.get();
  CsStock_t* s = nullptr;
  // Starts as an error, so a source without a case below fails instead of returning an empty
  // solid.
  ErrorKind rc = ERR_BAD_ARG;
  switch (p->source) {
    case Source::kBox:
      rc = CsStockFromBox(&p->box, cells, &s);
      break;
    case Source::kSoup:
      // A soup still being filled is refused. Its cached solid would otherwise miss the faces
      // added later, as the cache is matched by cell count alone.
      if (!p->ended) return nullptr;
      rc = CsStockFromSoup(p->soup.data(), static_cast<int32_t>(p->soup.size() / 3), cells, &s);
      break;
    case Source::kHeights: {
      const float* b = p->sampledBox;
      // Only points at the primitive's heights; they must stay in place until the call below
      // returns.
      const CsHeights_t hs{b[0], b[1], b[2], b[3], b[4], p->nx, p->ny, p->heights.data()};
      rc = CsStockFromHeights(&hs, cells, &s);
      break;
    }
    default:
      break;
  }
  if (rc != ERR_OK) return nullptr;
  // The former solid is freed only once the new one exists, so a failed build leaves the cached
  // one usable.
  p->solid.reset(s);
  p->solidCells = cells;
  return s;
}

// The closure of a soup: every edge (welded corners) used by two faces.
int32_t SoupClosed(const std::vector<Vec3_t>& soup) {
  // Maps a corner, rounded to whole steps of kWeld, to a small number, so that edges can be
  // compared by number and not by coordinates.
  std::map<std::tuple<int64_t, int64_t, int64_t>, int32_t> ids;
  auto id = [&](const Vec3_t& p) {
    // 1.0000002 and 1.0000004 both round to 1,000,000 steps and so become the same corner.
    const auto key = std::make_tuple(std::llround(p.x / kWeld), std::llround(p.y / kWeld), std::llround(p.z / kWeld));
    // The map's size is read before the insertion, so a new corner gets the next free number,
    // while a known corner keeps the one it has.
    return ids.emplace(key, static_cast<int32_t>(ids.size())).first->second;
  };
  std::map<std::pair<int32_t, int32_t>, int32_t> edges;
  for (size_t t = 0; t + 2 < soup.size(); t += 3) {
    const int32_t a = id(soup[t]), b = id(soup[t + 1]), c = id(soup[t + 2]);
    // A triangle with two corners welded together has no area. Left in, it would count its
    // remaining edge twice and upset the test below.
    if (a == b || b == c || a == c) continue;
    // The two numbers are put in order before counting, so an edge is the same in both directions
    // and the winding of the faces has no effect.
    for (auto e : {std::make_pair(a, b), std::make_pair(b, c), std::make_pair(c, a)})
      ++edges[std::minmax(e.first, e.second)];
  }
  // A soup with no usable face would pass the loop below with nothing to check, so it is called
  // open here.
  if (edges.empty()) return 0;
  // A count of one is the rim of a hole, and three or more is an edge where sheets meet. A
  // tetrahedron has four faces and six edges, each used twice, and is closed.
  for (const auto& e : edges)
    if (e.second != 2) return 0;
  return 1;
}

// The profile as a polyline: arcs become chords within tolerance.
std::vector<std::pair<double, double>> ProfilePoints(const Profile& pr, double tolerance) {
  // Each span gives its own start point, and an arc adds the points inside it. The end of a side
  // is the start of the next span, taken cyclically, so the last span runs to the first point.
  std::vector<std::pair<double, double>> out;
  const size_t n = pr.spans.size();
  for (size_t k = 0; k < n; ++k) {
    const CsSpan_t& s = pr.spans[k];
    out.emplace_back(s.r, s.z);
    if (s.arc == 0) continue;
    const CsSpan_t& e = pr.spans[(k + 1) % n];
    // The radius is measured from the start alone; the end point gives only the angle at which the
    // arc stops.
    const double radius = std::hypot(s.r - s.cr, s.z - s.cz);
    const double a0 = std::atan2(s.z - s.cz, s.r - s.cr);
    double a1 = std::atan2(e.z - s.cz, e.r - s.cr);
    double sweep = a1 - a0;
    // The angles come from atan2 and may lie on either side of the jump at 180 degrees. From 170
    // to -170 the difference is -340: a positive arc turns that into +20, a negative one keeps
    // -340. Equal angles give a full turn.
    if (s.arc > 0 && sweep <= 0) sweep += 2 * M_PI;
    if (s.arc < 0 && sweep >= 0) sweep -= 2 * M_PI;
    const double tol = tolerance > 0 ? tolerance : radius * kArcChordShare;
    // The chord of an angle s lies radius * (1 - cos(s / 2)) from its arc, solved here for s.
    // Radius 10 with tolerance 0.01 gives about 0.0895 radians, so a quarter turn takes 18 chords.
    // An arc no larger than its tolerance takes quarter turns, which also avoids dividing by a
    // zero radius.
    const double step = radius > tol ? 2 * std::acos(std::max(-1.0, 1 - tol / radius)) : M_PI / 2;
    // One chord means just the two end points; the upper bound keeps a tiny tolerance from making
    // an endless list.
    const int32_t count = std::clamp<int32_t>(static_cast<int32_t>(std::ceil(std::fabs(sweep) / step)), 1, 4096);
    // Starts at 1 and stops short of the count, since the end points come from the spans
    // themselves.
    for (int32_t i = 1; i < count; ++i) {
      const double a = a0 + sweep * i / count;
      out.emplace_back(s.cr + radius * std::cos(a), s.cz + radius * std::sin(a));
    }
  }
  // A profile drawn back to its first point is closed already.
  if (out.size() > 1 && out.back() == out.front()) out.pop_back();
  return out;
}

// A tool's (r, z) outline closed along the axis, for the engine's profile.
std::vector<CsSpan_t> ClosedOutline(const Profile& pr) {
  // Works on a copy, so the caller's profile stays as drawn. The points (5, 0), (5, 20) come out
  // as (0, 0), (5, 0), (5, 20), (0, 20).
  std::vector<CsSpan_t> spans = pr.spans;
  // A repeated first point is dropped before the axis points are added; kept, it would be taken
  // for the top of the outline.
  if (spans.size() > 1 && spans.back().r == spans.front().r && spans.back().z == spans.front().z) spans.pop_back();
  // An empty outline goes back as it is, and ProfileTool refuses it for having fewer than three
  // points.
  if (spans.empty()) return spans;
  if (std::fabs(spans.back().r) > 0) {
    spans.push_back(CsSpan_t{0, spans.back().z, 0, 0, 0});
  }
  // The mirror of the step above: a first point off the axis gets a point on the axis at its own
  // height in front of it.
  if (std::fabs(spans.front().r) > 0) spans.insert(spans.begin(), CsSpan_t{0, spans.front().z, 0, 0, 0});
  // The side from the last point back to the first is the axis itself and must be straight, even
  // if dropping the repeated point left an arc there.
  spans.back().arc = 0;
  return spans;
}

// ---------------------------------------------------------------------------
// Sessions and session primitives.

Session* SessionOf(const SessionPrim* sp) { return Get<Session>(sp->session, MW_KIND_SESSION); }
// Links between records are handles looked up at each use, so the result is null when the
// primitive has gone and callers have to test it.
Prim* PrimOf(const SessionPrim* sp) { return Get<Prim>(sp->prim, MW_KIND_PRIMITIVE); }

// The handles are released and the list emptied together, so no stale part stays listed.
void FreeParts(SessionPrim* sp) {
  for (MwHandle_t h : sp->parts) Release(h);
  sp->parts.clear();
}

// Removes a session primitive from its session's lists and frees it.
void DropSessionPrim(MwHandle_t h) {
  // Clears the places in the session that name this session primitive before the record goes: its
  // parts, the session's list, the current tool, the holder of other tools and the solids of
  // lathes. A new field holding such a handle needs its line here.
  SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM);
  if (sp == nullptr) return;
  FreeParts(sp);
  // Without a session to tidy, the record is still freed.
  if (Session* s = SessionOf(sp)) {
    s->prims.erase(std::remove(s->prims.begin(), s->prims.end(), h), s->prims.end());
    if (s->tool == h) s->tool = nullptr;
    for (MwHandle_t o : s->prims)
      if (SessionPrim* other = Get<SessionPrim>(o, MW_KIND_SESSION_PRIM); other != nullptr && other->holder == h)
        other->holder = nullptr;
    // Lathes are kept among the session's owned records, so they are found by trying each one as a
    // lathe.
    for (MwHandle_t o : s->owned)
      if (Lathe* l = Get<Lathe>(o, MW_KIND_LATHE))
        l->solids.erase(std::remove(l->solids.begin(), l->solids.end(), h), l->solids.end());
  }
  Release(h);
}

void DropSession(MwHandle_t h) {
  Session* s = Get<Session>(h, MW_KIND_SESSION);
  if (s == nullptr) return;
  // Both lists are copied, because DropSessionPrim erases from the session's own list while the
  // loop below runs.
  const std::vector<MwHandle_t> prims = s->prims, owned = s->owned;
  // The session primitives go before the owned records, as dropping one still looks through the
  // lathes among those; the session goes last because both steps look it up.
  for (MwHandle_t p : prims) DropSessionPrim(p);
  for (MwHandle_t o : owned) Release(o);
  Release(h);
}

// Narrows a handle to a session primitive with a working solid. Tools fail here, as
// LiSessionAddPrim gives them none.
SessionPrim* SolidSp(MwHandle_t h) {
  SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM);
  return sp != nullptr && sp->work != nullptr ? sp : nullptr;
}
// A session primitive of a tool, in a session of the type.
SessionPrim* ToolSp(MwHandle_t h, int32_t type, Prim** prim) {
  // The primitive is handed out through `prim` on success only, and callers without a use for it
  // pass null.
  SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM);
  if (sp == nullptr) return nullptr;
  Prim* p = PrimOf(sp);
  Session* s = SessionOf(sp);
  if (p == nullptr || !p->IsTool() || s == nullptr || s->type != type) return nullptr;
  if (prim != nullptr) *prim = p;
  return sp;
}

// The stocks a session's cuts take: its solids of kind 1 placed whole.
std::vector<SessionPrim*> Stocks(Session* s) {
  // The stocks come in the order they were added. The pointers are borrowed and end when a session
  // primitive is dropped.
  std::vector<SessionPrim*> out;
  for (MwHandle_t h : s->prims) {
    SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM);
    Prim* p = sp != nullptr ? PrimOf(sp) : nullptr;
    if (sp != nullptr && sp->work != nullptr && p != nullptr && p->kind == 1) out.push_back(sp);
  }
  return out;
}

// u made square to w (kept when it already is), unit.
Vec3_t Square(const Vec3_t& u, const Vec3_t& w) {
  // Takes away the part of u that lies along w, so w must be unit. With u = (1, 0, 1) and w = (0,
  // 0, 1) the result is (1, 0, 0).
  Vec3_t v = Sub(u, Scale(w, Dot(u, w)));
  // When u runs along w nothing is left to scale. An axis well away from w takes its place: x, or
  // y when w lies mostly along x. The 0.9 keeps at least about 0.43 of its length after the same
  // step.
  if (Len(v) < 1e-9) {
    const Vec3_t e = std::fabs(w.x) < 0.9 ? Vec3_t{1, 0, 0} : Vec3_t{0, 1, 0};
    v = Sub(e, Scale(w, Dot(e, w)));
  }
  return Scale(v, 1 / Len(v));
}

// A body of loops: one face per entry of `faces`, each the loops listed.
MwHandle_t MakeBody(const std::vector<std::vector<const std::vector<Vec3_t>*>>& faces,
                    const std::vector<std::pair<int32_t, std::array<double, 4>>>& facts) {
  // `facts` must have an entry for each face, holding its cut number and plane. The points are
  // copied into vertex records, so the caller's loops may go once this returns.
  auto body = std::make_unique<Body>();
  Body* b = body.get();
  const MwHandle_t bh = Register(MW_KIND_BODY, std::move(body));
  MwHandle_t prevFace = nullptr;
  for (size_t f = 0; f < faces.size(); ++f) {
    auto face = std::make_unique<Face>();
    face->cut = facts[f].first;
    std::copy(facts[f].second.begin(), facts[f].second.end(), face->plane);
    Face* fr = face.get();
    const MwHandle_t fh = Register(MW_KIND_FACE, std::move(face));
    // The body notes each child as soon as it is registered, since this list is what frees them.
    b->owned.push_back(fh);
    // Children form a chain: the parent names the first one and each names the next. The same
    // pattern links the loops of a face and the edges of a loop.
    if (prevFace == nullptr) b->first = fh;
    else Get<Face>(prevFace, MW_KIND_FACE)->next = fh;
    prevFace = fh;
    MwHandle_t prevLoop = nullptr;
    for (const std::vector<Vec3_t>* pts : faces[f]) {
      auto loop = std::make_unique<Loop>();
      Loop* lr = loop.get();
      const MwHandle_t lh = Register(MW_KIND_LOOP, std::move(loop));
      b->owned.push_back(lh);
      if (prevLoop == nullptr) fr->first = lh;
      else Get<Loop>(prevLoop, MW_KIND_LOOP)->next = lh;
      prevLoop = lh;
      std::vector<MwHandle_t> verts;
      // The vertices are registered before the edges, because the last edge needs the handle of
      // the first vertex.
      for (const Vec3_t& p : *pts) {
        auto v = std::make_unique<Vertex>();
        v->p = p;
        verts.push_back(Register(MW_KIND_VERTEX, std::move(v)));
        b->owned.push_back(verts.back());
      }
      MwHandle_t prevEdge = nullptr;
      for (size_t k = 0; k < verts.size(); ++k) {
        auto e = std::make_unique<Edge>();
        // The modulus closes the loop: with four vertices the last edge runs from vertex 3 to
        // vertex 0.
        e->start = verts[k], e->finish = verts[(k + 1) % verts.size()];
        const MwHandle_t eh = Register(MW_KIND_EDGE, std::move(e));
        b->owned.push_back(eh);
        if (prevEdge == nullptr) lr->first = eh;
        else Get<Edge>(prevEdge, MW_KIND_EDGE)->next = eh;
        prevEdge = eh;
      }
    }
  }
  return bh;
}

// Tools from (r, z) spans; a holder is marked non-cutting.
MwHandle_t ProfileTool(const std::vector<CsSpan_t>& spans, bool holder) {
  // Fewer than three points enclose no area, so they are refused before the engine is asked.
  CsTool_t* t = nullptr;
  if (spans.size() < 3 || CsToolFromProfile(spans.data(), static_cast<int32_t>(spans.size()), &t) != ERR_OK)
    return FailNull();
  auto p = std::make_unique<Prim>();
  p->tool.reset(t);
  p->toolKind = ToolKind::kProfile;
  p->holder = holder;
  // The mark is put on the primitive and on the engine's tool. LiSessionAddPrim and the
  // interaction calls read the first, so the two must agree.
  if (holder) CsBodySetCutting(t, false);
  return Register(MW_KIND_PRIMITIVE, std::move(p));
}

MwHandle_t InsertTool(MwProfile_t profile, double low, double high, bool holder) {
  Profile* pr = Get<Profile>(profile, MW_KIND_PROFILE);
  if (pr == nullptr || !Usable(low) || !Usable(high)) return FailNull();
  std::vector<double> pts;
  // Unlike the round tools, an insert is handed over as plain points, so its arcs are cut into
  // chords here. A tolerance of 0 selects the default share of the radius.
  for (const auto& q : ProfilePoints(*pr, 0)) pts.push_back(q.first), pts.push_back(q.second);
  const CsInsert_t ins{pts.data(), static_cast<int32_t>(pts.size() / 2), low, high};
  CsTool_t* t = nullptr;
  if (CsToolFromInsert(&ins, &t) != ERR_OK) return FailNull();
  auto p = std::make_unique<Prim>();
  p->tool.reset(t);
  p->toolKind = ToolKind::kInsert;
  p->holder = holder;
  // The points are kept with the primitive, and moved only after the engine call that reads them
  // through `ins`.
  p->insert = std::move(pts);
  p->low = low, p->high = high;
  if (holder) CsBodySetCutting(t, false);
  return Register(MW_KIND_PRIMITIVE, std::move(p));
}

// Stored properties of the appearance records.
template <class T>
int32_t SetProp(MwHandle_t h, int32_t kind, int32_t id, const MwValue_t* v) {
  // T and kind must describe the same record, as the lookup is given both. The value is checked
  // before it is stored, so a refused one leaves the old value in place.
  return Guard([&] {
    T* r = Get<T>(h, kind);
    if (r == nullptr || !ValueFits(id, v)) return Fail();
    r->props.Set(id, *v);
    return 0;
  });
}
template <class T>
int32_t GetProp(MwHandle_t h, int32_t kind, int32_t id, MwValue_t* out) {
  return Guard([&] {
    // An id that was not set is a failure; no default is made up here.
    T* r = Get<T>(h, kind);
    if (r == nullptr || out == nullptr || !r->props.Get(id, out)) return Fail();
    return 0;
  });
}
int32_t Destroy(MwHandle_t h, int32_t kind) {
  // The kind is compared first, so a live handle of another kind is refused and its record left
  // alone.
  return Guard([&] {
    if (Get<Rec>(h, kind) == nullptr) return Fail();
    Release(h);
    return 0;
  });
}

}  // namespace mwk

using namespace mwk;

// ===========================================================================
// Values and test hooks.

MwValue_t MwValueInt(int32_t v) { MwValue_t x; x.tag = MW_TAG_INT, x.i = v; return x; }
MwValue_t MwValueReal(double v) { MwValue_t x; x.tag = MW_TAG_REAL, x.r = v; return x; }
// Integers, enums, switches and masks share the field i; only the tag tells them apart, and
// ValueFits compares that tag for the ids the engine reads.
MwValue_t MwValueEnum(int32_t v) { MwValue_t x; x.tag = MW_TAG_ENUM, x.i = v; return x; }
MwValue_t MwValueSwitch(int32_t v) { MwValue_t x; x.tag = MW_TAG_SWITCH, x.i = v; return x; }
// The parts are not checked here. ValueFits asks that they be finite, not that they lie between 0
// and 1.
MwValue_t MwValueColour(float r, float g, float b) {
  MwValue_t x;
  x.tag = MW_TAG_COLOUR, x.colour[0] = r, x.colour[1] = g, x.colour[2] = b;
  return x;
}
MwValue_t MwValueHandle(MwHandle_t h) { MwValue_t x; x.tag = MW_TAG_HANDLE, x.handle = h; return x; }
MwValue_t MwValueMask(int32_t v) { MwValue_t x; x.tag = MW_TAG_MASK, x.i = v; return x; }

// Passing MW_KIND_COUNT asks for the sum. Kinds start at 1, because 0 marks a freed slot, and a
// number outside the range gives 0.
int32_t MwKernelLiveHandles(int32_t kind) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  if (kind == MW_KIND_COUNT) {
    int32_t n = 0;
    for (int32_t k = 1; k < MW_KIND_COUNT; ++k) n += K().live[k];
    return n;
  }
  return kind >= 1 && kind < MW_KIND_COUNT ? K().live[kind] : 0;
}
int32_t MwKernelThreadCount() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  return K().threads;
}

// ===========================================================================
// Kernel.

int32_t MwSystemStart(int32_t first, int32_t second) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  Kernel& k = K();
  // A second start fails until MwSystemTerminate has run, and leaves the first call's arguments in
  // place.
  if (k.started) return Fail();
  k.started = true;
  k.startArgs[0] = first, k.startArgs[1] = second;
  return 0;
}

// Frees the records and blocks still held and resets the settings. The slot table itself stays
// with its generations, so handles from before do not match records made after the next start.
int32_t MwSystemTerminate() {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  Kernel& k = K();
  if (!k.started) return Fail();
  // Sessions first (they free their session primitives), then the rest.
  for (size_t i = 0; i < k.slots.size(); ++i)
    if (k.slots[i].kind == MW_KIND_SESSION) DropSession(Encode(static_cast<uint32_t>(i), k.slots[i].generation));
  // Each slot is tested as it comes up, since releasing an earlier record, such as a body, may
  // have emptied it already.
  for (size_t i = 0; i < k.slots.size(); ++i)
    if (k.slots[i].rec != nullptr) Release(Encode(static_cast<uint32_t>(i), k.slots[i].generation));
  // Blocks the caller did not give back are freed here, and its pointers to them end with this
  // call.
  for (auto& b : k.blocks) ::operator delete(b.first);
  k.blocks.clear();
  // The next start begins at the default cell counts, and with the callbacks cleared below a
  // sampled solid is refused until they are set again.
  k.settings.items.clear();
  k.lastResolution = 0;
  k.fill = nullptr, k.buffer = nullptr, k.release = nullptr;
  k.threads = 0;
  k.started = false;
  return 0;
}

int32_t MwThreadRegister(int32_t, intptr_t, intptr_t, intptr_t) {
  return Guard([&] { return ++K().threads, 0; });
}
int32_t MwThreadUnregister(int32_t, intptr_t, intptr_t, intptr_t) {
  return Guard([&] {
    // The count does not go below zero; an unregister without a matching register fails.
    if (K().threads == 0) return Fail();
    return --K().threads, 0;
  });
}

void* MwAllocate(size_t bytes) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Zero bytes and anything above 2^36 (64 GiB) give null, without an error being traced.
  if (bytes == 0 || bytes > (size_t{1} << 36)) return nullptr;
  void* b = ::operator new(bytes, std::nothrow);
  if (b == nullptr) return nullptr;
  // The size is noted because PullHeights measures a handed-over buffer against it. If noting it
  // fails the block is freed again, so no block is out that MwDeallocate would refuse.
  try {
    K().blocks.emplace(b, bytes);
  } catch (...) {
    ::operator delete(b);
    return nullptr;
  }
  return b;
}
int32_t MwDeallocate(void* block) {
  std::lock_guard<std::recursive_mutex> lock(Mutex());
  // Only the start of a block from MwAllocate is accepted. Another pointer, or one freed before,
  // fails without its memory being touched.
  const auto it = K().blocks.find(block);
  if (it == K().blocks.end()) return Fail();
  K().blocks.erase(it);
  ::operator delete(block);
  return 0;
}

// The three overloads differ by the callback's type, and the id must name the same one. A null
// function is stored like another, and PullHeights then refuses to run.
int32_t MwCallBackSet(int32_t id, MwSampleFill_t fill) {
  return Guard([&] { return id == MW_CALLBACK_FILL ? (K().fill = fill, 0) : Fail(); });
}
int32_t MwCallBackSet(int32_t id, MwSampleBuffer_t buffer) {
  return Guard([&] { return id == MW_CALLBACK_BUFFER ? (K().buffer = buffer, 0) : Fail(); });
}
int32_t MwCallBackSet(int32_t id, MwSampleRelease_t release) {
  return Guard([&] { return id == MW_CALLBACK_RELEASE ? (K().release = release, 0) : Fail(); });
}

int32_t MwControlSet(int32_t id, const MwValue_t* value) {
  return Guard([&] {
    if (!ValueFits(id, value)) return Fail();
    K().settings.Set(id, *value);
    // Remembers which of the two was set last, for scratch sessions. Solids already in a session
    // keep the resolution they were built at.
    if (id == MW_SET_GRID_CELLS || id == MW_SET_QUALITY) K().lastResolution = id;
    return 0;
  });
}
int32_t MwControlGet(int32_t id, MwValue_t* out) {
  return Guard([&] { return out != nullptr && K().settings.Get(id, out) ? 0 : Fail(); });
}

// ===========================================================================
// Sessions.

MwSession_t LiSessionCreate(int32_t type) {
  // The type decides which resolution rule the session's solids follow and which operations take
  // them: translation asks for an exact session, the repairs for a scratch one.
  return GuardMake([&]() -> MwHandle_t {
    if (type != MW_SESSION_EXACT && type != MW_SESSION_GRID && type != MW_SESSION_SCRATCH) return FailNull();
    auto s = std::make_unique<Session>();
    s->type = type;
    return Register(MW_KIND_SESSION, std::move(s));
  });
}

int32_t LiSessionDestroy(MwSession_t session) {
  return Guard([&] {
    if (Get<Session>(session, MW_KIND_SESSION) == nullptr) return Fail();
    DropSession(session);
    return 0;
  });
}
// Does what LiSessionDestroy does: the session and its contents are freed and the handle stops
// resolving. The two numbers are not read.
int32_t LiSessionSleep(MwSession_t session, int32_t, int32_t) { return LiSessionDestroy(session); }

int32_t LiSessionGetType(MwSession_t session, int32_t* type) {
  return Guard([&] {
    Session* s = Get<Session>(session, MW_KIND_SESSION);
    if (s == nullptr || type == nullptr) return Fail();
    *type = s->type;
    return 0;
  });
}

// Resolution ids set here take precedence over the global ones, for solids added afterwards.
int32_t LiSessionSetProperty(MwSession_t session, int32_t id, const MwValue_t* value) {
  return SetProp<Session>(session, MW_KIND_SESSION, id, value);
}
int32_t LiSessionGetProperty(MwSession_t session, int32_t id, MwValue_t* out) {
  return GetProp<Session>(session, MW_KIND_SESSION, id, out);
}

MwSessionPrim_t LiSessionAddPrim(MwSession_t session, MwPrimitive_t primitive) {
  return GuardMake([&]() -> MwHandle_t {
    Session* s = Get<Session>(session, MW_KIND_SESSION);
    Prim* p = Get<Prim>(primitive, MW_KIND_PRIMITIVE);
    if (s == nullptr || p == nullptr) return FailNull();
    // A primitive can be in a session once; a second add fails. Other sessions may still take it.
    for (MwHandle_t h : s->prims)
      if (SessionPrim* o = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM); o != nullptr && o->prim == primitive)
        return FailNull();
    auto sp = std::make_unique<SessionPrim>();
    sp->session = session, sp->prim = primitive;
    if (p->holder) sp->interact = MW_INTERACT_NONCUTTING;
    // Tools are used straight from their primitive and get no working solid. A solid gets its own,
    // so cuts in one session do not reach the primitive or other sessions.
    if (!p->IsTool()) {
      const int32_t cells = SessionCells(s);
      CsStock_t* solid = Voxelised(primitive, p, cells);
      if (solid == nullptr) return FailNull();
      // Asked after Voxelised, which may have turned a sampled solid into stored heights; those
      // too can be built from again.
      if (p->source != Source::kNone) {
        // A solid its source can build again is handed over, not copied:
        // the next add builds it anew.
        sp->work = std::move(p->solid);
        // The count goes to 0 along with the solid, leaving the cache plainly empty.
        p->solidCells = 0;
      } else {
        // A stored or extracted solid exists just once, so the primitive keeps it and the session
        // gets a copy.
        CsStock_t* copy = nullptr;
        if (CsStockCopy(solid, &copy) != ERR_OK) return FailNull();
        sp->work.reset(copy);
      }
      sp->cells = cells;
      MwValue_t tol;
      // The clash tolerance is taken from the global settings, not the session's, and at the
      // moment of adding; a later change does not reach this solid.
      if (K().settings.Get(MW_SET_TOLERANCE, &tol) && CsClashSetTolerance(sp->work.get(), tol.r) != ERR_OK)
        return FailNull();
    }
    // Registered and listed only when complete, so the failures above leave the session's list as
    // it was.
    const MwHandle_t h = Register(MW_KIND_SESSION_PRIM, std::move(sp));
    s->prims.push_back(h);
    return h;
  });
}

int32_t LiSessionRemovePrim(MwSession_t session, MwSessionPrim_t sessionPrim) {
  return Guard([&] {
    Session* s = Get<Session>(session, MW_KIND_SESSION);
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    // The handle must belong to the session named, not just be live.
    if (s == nullptr || sp == nullptr || sp->session != session) return Fail();
    if (sp->parent != nullptr) {
      // A part of a split stock: its material leaves the stock.
      SessionPrim* stock = SolidSp(sp->parent);
      // The engine removes the material first. If that fails the part stays listed and its handle
      // stays good.
      if (stock == nullptr || CsStockRemovePart(stock->work.get(), sp->part) != ERR_OK) return Fail();
      stock->parts.erase(std::remove(stock->parts.begin(), stock->parts.end(), sessionPrim), stock->parts.end());
      Release(sessionPrim);
      return 0;
    }
    DropSessionPrim(sessionPrim);
    return 0;
  });
}

MwPrimRefList_t LiSessionGetPrims(MwSession_t session) {
  return GuardMake([&]() -> MwHandle_t {
    Session* s = Get<Session>(session, MW_KIND_SESSION);
    if (s == nullptr) return FailNull();
    // A snapshot of primitive handles: later adds and removals do not show in it, and a listed
    // primitive may have gone by the time it is read.
    auto list = std::make_unique<PrimRefs>();
    for (MwHandle_t h : s->prims)
      if (SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM); sp != nullptr && sp->prim != nullptr)
        list->prims.push_back(sp->prim);
    return Register(MW_KIND_PRIM_REF_LIST, std::move(list));
  });
}
int32_t MwPrimitiveReferenceCount(MwPrimRefList_t list, int32_t* count) {
  return Guard([&] {
    PrimRefs* l = Get<PrimRefs>(list, MW_KIND_PRIM_REF_LIST);
    if (l == nullptr || count == nullptr) return Fail();
    *count = static_cast<int32_t>(l->prims.size());
    return 0;
  });
}
int32_t MwPrimitiveReferenceGet(MwPrimRefList_t list, int32_t index, MwPrimitive_t* out) {
  return Guard([&] {
    PrimRefs* l = Get<PrimRefs>(list, MW_KIND_PRIM_REF_LIST);
    // Indices start at 0, and the sign is tested before the conversion to an unsigned type.
    if (l == nullptr || out == nullptr || index < 0 || static_cast<size_t>(index) >= l->prims.size()) return Fail();
    *out = l->prims[static_cast<size_t>(index)];
    return 0;
  });
}
int32_t MwPrimitiveReferenceDestroy(MwPrimRefList_t list) { return Destroy(list, MW_KIND_PRIM_REF_LIST); }

MwSessionPrim_t LiPrimitiveGetSessionPrim(MwPrimitive_t primitive, MwSession_t session) {
  return GuardMake([&]() -> MwHandle_t {
    Session* s = Get<Session>(session, MW_KIND_SESSION);
    if (s == nullptr || Get<Prim>(primitive, MW_KIND_PRIMITIVE) == nullptr) return FailNull();
    for (MwHandle_t h : s->prims)
      if (SessionPrim* sp = Get<SessionPrim>(h, MW_KIND_SESSION_PRIM); sp != nullptr && sp->prim == primitive)
        return h;
    // Not being in the session is an ordinary answer, so it returns null without tracing an error,
    // unlike the bad handles above.
    return nullptr;
  });
}

// Changes the mark of this session primitive alone, so one tool can cut in one session and not in
// another. The middle argument is not read.
int32_t LiSessionPrimSetInteractType(MwSessionPrim_t sessionPrim, int32_t, int32_t type) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    if (sp == nullptr || (type != MW_INTERACT_CUT && type != MW_INTERACT_NONCUTTING)) return Fail();
    Prim* p = PrimOf(sp);
    // A holder never cuts.
    if (p != nullptr && p->holder && type == MW_INTERACT_CUT) return Fail();
    sp->interact = type;
    return 0;
  });
}

int32_t LiSessionPrimGetProperty(MwSessionPrim_t sessionPrim, int32_t id, MwValue_t* out) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    if (sp == nullptr || out == nullptr) return Fail();
    // The interaction is worked out from the current mark and the holder flag, not looked up among
    // the stored properties.
    if (id == MW_PROP_INTERACTION) {
      Prim* p = PrimOf(sp);
      const bool nonCutting = sp->interact == MW_INTERACT_NONCUTTING || (p != nullptr && p->holder);
      *out = MwValueMask(nonCutting ? 5 : 0);
      return 0;
    }
    return sp->props.Get(id, out) ? 0 : Fail();
  });
}

int32_t LiSessionPrimGetProperty(MwSessionPrim_t sessionPrim, int32_t id, double box[6]) {
  return Guard([&] {
    SessionPrim* sp = SolidSp(sessionPrim);
    Box_t b;
    if (sp == nullptr || box == nullptr || id != MW_PROP_BOX || CsStockBox(sp->work.get(), &b) != ERR_OK)
      return Fail();
    // The engine keeps the two corners and the interface wants pairs by axis: (0, 0, 0) to (100,
    // 50, 20) becomes 0, 100, 0, 50, 0, 20, the order LiPrimitiveCreateBoxSolid takes.
    const double v[6] = {b.min[0], b.max[0], b.min[1], b.max[1], b.min[2], b.max[2]};
    std::copy(v, v + 6, box);
    return 0;
  });
}

int32_t LiSessionPrimSetProperty(MwSessionPrim_t sessionPrim, int32_t id, const MwValue_t* value) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    // The interaction and the box are the engine's to answer.
    if (sp == nullptr || id == MW_PROP_INTERACTION || id == MW_PROP_BOX || !ValueFits(id, value)) return Fail();
    sp->props.Set(id, *value);
    return 0;
  });
}
int32_t LiSessionPrimSetVisualProperty(MwSessionPrim_t sessionPrim, int32_t id, const MwValue_t* value) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    if (sp == nullptr || !ValueFits(id, value)) return Fail();
    // Visual properties have a store of their own, so the same id can hold another value among the
    // ordinary properties.
    sp->visual.Set(id, *value);
    return 0;
  });
}
int32_t LiSessionPrimGetVisualProperty(MwSessionPrim_t sessionPrim, int32_t id, MwValue_t* out) {
  return Guard([&] {
    SessionPrim* sp = Get<SessionPrim>(sessionPrim, MW_KIND_SESSION_PRIM);
    return sp != nullptr && out != nullptr && sp->visual.Get(id, out) ? 0 : Fail();
  });
}

// ===========================================================================
// Solids.

MwPrimitive_t LiPrimitiveCreateSampledSolid(const float box[6], int32_t, int32_t) {
  // Only checks and keeps the box. The callbacks run when the solid or its closure is first
  // needed, so they may be set after this call.
  return GuardMake([&]() -> MwHandle_t {
    if (box == nullptr) return FailNull();
    for (int k = 0; k < 6; ++k)
      if (!Usable(box[k])) return FailNull();
    // The pairs are lowest and highest along x, y and z. A flat box is refused, and PullHeights
    // divides by the longer side on the strength of that.
    if (!(box[1] > box[0] && box[3] > box[2] && box[5] > box[4])) return FailNull();
    auto p = std::make_unique<Prim>();
    std::copy(box, box + 6, p->sampledBox);
    p->source = Source::kSampled;
    return Register(MW_KIND_PRIMITIVE, std::move(p));
  });
}

MwPrimitive_t LiPrimitiveCreateTriangleSolid(int32_t kind) {
  return GuardMake([&]() -> MwHandle_t {
    // Stocks picks out kind 1 for the cuts; the other two are accepted here and passed over there.
    if (kind != 1 && kind != 3 && kind != 9) return FailNull();
    auto p = std::make_unique<Prim>();
    p->kind = kind;
    p->source = Source::kSoup;
    return Register(MW_KIND_PRIMITIVE, std::move(p));
  });
}

int32_t LiTriangleSolidAddFace(MwPrimitive_t solid, const double corners[9]) {
  return Guard([&] {
    Prim* p = Get<Prim>(solid, MW_KIND_PRIMITIVE);
    Vec3_t c[3];
    if (p == nullptr || p->source != Source::kSoup || p->ended || corners == nullptr) return Fail();
    // The three corners are checked before one is stored, so a refused face leaves the soup in
    // whole triangles.
    for (int k = 0; k < 3; ++k)
      if (!Point(corners + 3 * k, &c[k])) return Fail();
    // The face count is later handed to the engine as a 32-bit number and must fit one.
    if (p->soup.size() / 3 >= static_cast<size_t>(INT32_MAX)) return Fail();
    p->soup.insert(p->soup.end(), c, c + 3);
    return 0;
  });
}

int32_t LiTriangleSolidEnd(MwPrimitive_t solid, double tolerance, int32_t) {
  return Guard([&] {
    Prim* p = Get<Prim>(solid, MW_KIND_PRIMITIVE);
    // The tolerance must be finite but has no other effect; corners are welded at kWeld.
    if (p == nullptr || p->source != Source::kSoup || p->ended || !std::isfinite(tolerance) || p->soup.empty())
      return Fail();
    // Freezes the soup, which keeps the closure found here and a solid built later in step with
    // it. An open soup is no failure: it is recorded as 0 and can still be voxelised.
    p->ended = true;
    p->closed = SoupClosed(p->soup);
    return 0;
  });
}

MwPrimitive_t LiPrimitiveCreateBoxSolid(const double box[6], int32_t kind) {
  return GuardMake([&]() -> MwHandle_t {
    if (box == nullptr || (kind != 1 && kind != 3 && kind != 9)) return FailNull();
    for (int k = 0; k < 6; ++k)
      if (!Usable(box[k])) return FailNull();
    if (!(box[1] > box[0] && box[3] > box[2] && box[5] > box[4])) return FailNull();
    auto p = std::make_unique<Prim>();
    p->kind = kind;
    // The argument goes by axis and Box_t by corner: 0, 100, 0, 50, 0, 20 gives the corners (0, 0,
    // 0) and (100, 50, 20).
    p->box = Box_t{{box[0], box[2], box[4]}, {box[1], box[3], box[5]}};
    p->source = Source::kBox;
    return Register(MW_KIND_PRIMITIVE, std::move(p));
  });
}

MwProfile_t LiProfileCreate(double a, double b) {
  return GuardMake([&]() -> MwHandle_t {
    if (!Usable(a) || !Usable(b)) return FailNull();
    auto p = std::make_unique<Profile>();
    // A span is a point and the side that leaves it, straight while arc is 0. The first point
    // alone has no side yet.
    p->spans.push_back(CsSpan_t{a, b, 0, 0, 0});
    return Register(MW_KIND_PROFILE, std::move(p));
  });
}

int32_t LiProfileAddLine(MwProfile_t profile, double a, double b) {
  return Guard([&] {
    Profile* p = Get<Profile>(profile, MW_KIND_PROFILE);
    if (p == nullptr || p->spans.empty() || !Usable(a) || !Usable(b)) return Fail();
    // Adds the end point of the side. The span before it keeps arc 0 and so becomes the straight
    // line to it.
    p->spans.push_back(CsSpan_t{a, b, 0, 0, 0});
    return 0;
  });
}

int32_t LiProfileAddArc(MwProfile_t profile, const double centre[2], double sweep, int32_t) {
  return Guard([&] {
    Profile* p = Get<Profile>(profile, MW_KIND_PROFILE);
    if (p == nullptr || p->spans.empty() || centre == nullptr || !Usable(centre[0]) || !Usable(centre[1]) ||
        !std::isfinite(sweep) || sweep == 0 || std::fabs(sweep) > 360)
      return Fail();
    // This reference is used up before the push_back below, which may move the spans.
    CsSpan_t& last = p->spans.back();
    const double a = sweep * M_PI / 180;
    const double dr = last.r - centre[0], dz = last.z - centre[1];
    // A start point on the centre has no radius to turn.
    if (std::hypot(dr, dz) == 0) return Fail();
    const double c = std::cos(a), s = std::sin(a);
    last.cr = centre[0], last.cz = centre[1], last.arc = sweep > 0 ? 1 : -1;
    // The end is the start turned about the centre by the sweep: from (10, 0) about (0, 0), 90
    // degrees lead to (0, 10), within rounding. The span before it has just been made the arc,
    // with the sign of the sweep as its direction.
    p->spans.push_back(CsSpan_t{centre[0] + dr * c - dz * s, centre[1] + dr * s + dz * c, 0, 0, 0});
    return 0;
  });
}

int32_t LiProfileDestroy(MwProfile_t profile) { return Destroy(profile, MW_KIND_PROFILE); }

MwPrimitive_t LiPrimitiveCreateRotatedSolid(MwProfile_t profile, const double origin[3], const double axis[3],
                                            double tolerance, int32_t kind) {
  return GuardMake([&]() -> MwHandle_t {
    Profile* pr = Get<Profile>(profile, MW_KIND_PROFILE);
    Vec3_t o, d;
    if (pr == nullptr || !Point(origin, &o) || !Direction(axis, &d) || !std::isfinite(tolerance) ||
        (kind != 1 && kind != 3 && kind != 9))
      return FailNull();
    // A tolerance of zero or less selects the default share of each arc's radius.
    auto pts = ProfilePoints(*pr, tolerance > 0 ? tolerance : 0);
    if (pts.size() < 3) return FailNull();
    double rmax = 0;
    for (auto& q : pts) {
      // An arc drawn down to the axis ends there give or take its rounding.
      if (q.first < 0 && q.first >= -kWeld) q.first = 0;
      // A point on the far side of the axis would sweep the outline through itself, so the solid
      // is refused.
      if (q.first < 0) return FailNull();
      rmax = std::max(rmax, q.first);
    }
    // With the whole outline on the axis there is nothing to sweep, and the next lines would
    // divide by zero.
    if (rmax == 0) return FailNull();
    const double tol = tolerance > 0 ? tolerance : rmax * kArcChordShare;
    // The same chord rule as in ProfilePoints, at the widest radius, where chords stray farthest.
    // Radius 10 with tolerance 0.01 gives 70.2, so 71 steps round; the result is kept between 8
    // and 720.
    const int32_t steps = std::clamp<int32_t>(
        static_cast<int32_t>(std::ceil(M_PI / std::acos(std::max(-1.0, 1 - std::min(tol, rmax) / rmax)))), 8, 720);
    // e1, e2 and the axis are unit and square to each other, which keeps the swept points at their
    // true radius.
    const Vec3_t e1 = Square(Vec3_t{1, 0, 0}, d), e2 = Cross(d, e1);
    // The point of the outline after k steps round. Step `steps` lands on step 0 but for the
    // rounding of the sine, and welding the corners joins the two.
    auto at = [&](const std::pair<double, double>& q, int32_t k) {
      const double a = 2 * M_PI * k / steps;
      return Add(Add(o, Scale(d, q.second)), Scale(Add(Scale(e1, std::cos(a)), Scale(e2, std::sin(a))), q.first));
    };
    // Each profile side swept round makes a band of quads; sides along the
    // axis make nothing, and the closed profile makes a closed soup.
    auto p = std::make_unique<Prim>();
    for (size_t k = 0; k < pts.size(); ++k) {
      const auto& a = pts[k];
      const auto& b = pts[(k + 1) % pts.size()];
      // A side lying on the axis sweeps no surface.
      if (a.first == 0 && b.first == 0) continue;
      for (int32_t s = 0; s < steps; ++s) {
        const Vec3_t a0 = at(a, s), a1 = at(a, s + 1), b0 = at(b, s), b1 = at(b, s + 1);
        // A point on the axis stays put as it turns, so the triangle using it twice is left out. A
        // cylinder drawn as (0, 0), (5, 0), (5, 10), (0, 10) gets one triangle for each cap and
        // two for the wall at each step: 284 for 71 steps.
        if (a.first > 0) p->soup.insert(p->soup.end(), {a0, b0, a1});
        if (b.first > 0) p->soup.insert(p->soup.end(), {a1, b0, b1});
      }
    }
    p->kind = kind;
    p->source = Source::kSoup;
    // Already ended, so LiTriangleSolidAddFace refuses to add to it.
    p->ended = true;
    p->closed = SoupClosed(p->soup);
    return Register(MW_KIND_PRIMITIVE, std::move(p));
  });
}

MwProfile_t LiPrimitiveCreateSpunProfile(MwPrimitive_t solid, const double axisDirection[3],
                                         const double axisPoint[3], double tolerance) {
  return GuardMake([&]() -> MwHandle_t {
    Prim* p = Get<Prim>(solid, MW_KIND_PRIMITIVE);
    Vec3_t d, o;
    if (p == nullptr || !Direction(axisDirection, &d) || !Point(axisPoint, &o) || !Usable(tolerance) ||
        tolerance <= 0)
      return FailNull();
    // Built at the global grid count, as no session is involved, and left in the primitive's
    // cache. A tool has no solid and fails here.
    CsStock_t* s = Voxelised(solid, p, GridCells(nullptr));
    Mesh_t* mesh = nullptr;
    if (s == nullptr || CsExtractMesh(s, std::max(tolerance, CsStockVoxel(s) / 10), &mesh) != ERR_OK)
      return FailNull();
    // Frees the mesh on each way out below.
    std::unique_ptr<Mesh_t, void (*)(Mesh_t*)> owner(mesh, [](Mesh_t* m) { MeshFree(&m); });
    if (mesh->vertexCount == 0) return FailNull();
    // The first pass finds how far the solid reaches along the axis, from t0 to t1; the second
    // needs both to place its bands.
    double t0 = HUGE_VAL, t1 = -HUGE_VAL;
    for (int32_t k = 0; k < mesh->vertexCount; ++k) {
      const MeshVertex_t& v = mesh->vertices[k];
      const double t = Dot(Sub(Vec3_t{v.x, v.y, v.z}, o), d);
      t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
    // Bands are no narrower than a voxel; thinner ones could fall between the mesh's vertices and
    // stay empty.
    const double width = std::max(tolerance, CsStockVoxel(s));
    // A length of 20 in bands of 0.5 gives 41: the extra one takes the vertices lying exactly at
    // the top.
    const int64_t bins = std::min<int64_t>(100000, static_cast<int64_t>((t1 - t0) / width) + 1);
    // -1 marks a band that no vertex fell into, as opposed to one whose radius is 0.
    std::vector<double> rmax(static_cast<size_t>(bins), -1);
    for (int32_t k = 0; k < mesh->vertexCount; ++k) {
      const MeshVertex_t& v = mesh->vertices[k];
      const Vec3_t q = Sub(Vec3_t{v.x, v.y, v.z}, o);
      const double t = Dot(q, d);
      // The clamp puts vertices beyond the last band into it, which matters when the number of
      // bands was capped.
      const size_t b = static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>((t - t0) / width), 0, bins - 1));
      // What is left of q without its part along the axis is the distance from the axis.
      rmax[b] = std::max(rmax[b], Len(Sub(q, Scale(d, t))));
    }
    // The outline from the axis at the bottom up the largest radii to the
    // axis at the top; the axis closes it.
    auto loop = std::make_unique<std::vector<Vec3_t>>();
    loop->push_back(Vec3_t{0, t0, 0});
    // Empty bands are skipped and the outline runs straight across them. A radius is placed at the
    // middle of its band but not above the top: the last of the 41 bands would lie at 20.25 and is
    // put at 20.
    for (int64_t b = 0; b < bins; ++b)
      if (rmax[static_cast<size_t>(b)] >= 0)
        loop->push_back(Vec3_t{rmax[static_cast<size_t>(b)], std::min(t1, t0 + (b + 0.5) * width), 0});
    loop->push_back(Vec3_t{0, t1, 0});
    auto pr = std::make_unique<Profile>();
    // The outline is kept twice: as spans, so the profile can be used like a drawn one, and as a
    // body whose loop can be walked. The points have a third coordinate of 0, which is the plane
    // given to the face.
    for (const Vec3_t& q : *loop) pr->spans.push_back(CsSpan_t{q.x, q.y, 0, 0, 0});
    pr->body = MakeBody({{loop.get()}}, {{1, {0, 0, 1, 0}}});
    return Register(MW_KIND_PROFILE, std::move(pr));
  });
}

MwLoop_t LiBrProfileGetFirstLoop(MwProfile_t profile) {
  return GuardMake([&]() -> MwHandle_t {
    Profile* p = Get<Profile>(profile, MW_KIND_PROFILE);
    Body* b = p != nullptr ? Get<Body>(p->body, MW_KIND_BODY) : nullptr;
    Face* f = b != nullptr ? Get<Face>(b->first, MW_KIND_FACE) : nullptr;
    // The loop still belongs to the profile's body and is not the caller's to free. A profile
    // without a body fails.
    return f != nullptr ? f->first : FailNull();
  });
}

MwPrimitive_t LiPrimitiveSolidExtract(MwSessionPrim_t sessionPrim) {
  return GuardMake([&]() -> MwHandle_t {
    SessionPrim* sp = SolidSp(sessionPrim);
    Prim* src = sp != nullptr ? PrimOf(sp) : nullptr;
    CsStock_t* copy = nullptr;
    // A part of a split stock is refused; only a whole working solid can be extracted.
    if (sp == nullptr || sp->parent != nullptr || CsStockCopy(sp->work.get(), &copy) != ERR_OK) return FailNull();
    auto p = std::make_unique<Prim>();
    // The copy is the new primitive's own, so later cuts in the session do not change it.
    // Voxelised hands it out as it is, whatever count is asked.
    p->solid.reset(copy);
    p->solidCells = sp->cells;
    // The kind follows the primitive the solid came from, with 1 when that can no longer be found.
    p->kind = src != nullptr ? src->kind : 1;
    return Register(MW_KIND_PRIMITIVE, std::move(p));
  });
}

int32_t LiPrimitiveGetSolidClosure(MwPrimitive_t primitive, int32_t* closed) {
  return Guard([&] {
    Prim* p = Get<Prim>(primitive, MW_KIND_PRIMITIVE);
    if (p == nullptr || closed == nullptr || p->IsTool()) return Fail();
    // A sampled solid's closure is its heights': they are pulled now.
    if (p->source == Source::kSampled && !PullHeights(primitive, p)) return Fail();
    *closed = p->closed;
    return 0;
  });
}

int32_t MwPrimitiveDestroy(MwPrimitive_t primitive) {
  return Guard([&] {
    if (Get<Prim>(primitive, MW_KIND_PRIMITIVE) == nullptr) return Fail();
    // Its session primitives go with it.
    Kernel& k = K();
    // Goes through the slot table because a primitive keeps no list of the sessions it is in.
    // Walking by index holds up while DropSessionPrim empties further slots.
    for (size_t i = 0; i < k.slots.size(); ++i)
      if (k.slots[i].kind == MW_KIND_SESSION_PRIM &&
          static_cast<SessionPrim*>(k.slots[i].rec.get())->prim == primitive)
        DropSessionPrim(Encode(static_cast<uint32_t>(i), k.slots[i].generation));
    Release(primitive);
    return 0;
  });
}

int32_t LiViSolidTranslate(MwSessionPrim_t sessionPrim, const double offset[3]) {
  return Guard([&] {
    SessionPrim* sp = SolidSp(sessionPrim);
    Session* s = sp != nullptr ? SessionOf(sp) : nullptr;
    Vec3_t d;
    if (s == nullptr || s->type != MW_SESSION_EXACT || !Point(offset, &d)) return Fail();
    // The parts are released before the move, so their handles stop resolving even if the move
    // then fails.
    FreeParts(sp);
    return CsStockTranslate(sp->work.get(), &d) == ERR_OK ? 0 : Fail();
  });
}

// ===========================================================================
// Repair.

namespace {
// The repair calls work on solids in scratch sessions; one in a grid or exact session is refused,
// so a stock being cut cannot be changed through them.
SessionPrim* ScratchSp(MwHandle_t h) {
  SessionPrim* sp = SolidSp(h);
  Session* s = sp != nullptr ? SessionOf(sp) : nullptr;
  return s != nullptr && s->type == MW_SESSION_SCRATCH ? sp : nullptr;
}
}  // namespace

int32_t LiSOSolidMakeConsistent(MwSessionPrim_t solid) {
  return Guard([&] {
    SessionPrim* sp = ScratchSp(solid);
    if (sp == nullptr) return Fail();
    // The voxels have one inside and one outside whatever the soup's
    // winding: the working solid is consistent once made.
    sp->consistent = true;
    return 0;
  });
}

// Answers for the triangles the primitive was made from, not for the working solid, so repairs do
// not change the answer.
int32_t LiSOEntityGetProperty(MwSessionPrim_t solid, int32_t id, MwValue_t* out) {
  return Guard([&] {
    SessionPrim* sp = ScratchSp(solid);
    Prim* p = sp != nullptr ? PrimOf(sp) : nullptr;
    if (p == nullptr || out == nullptr || id != MW_PROP_CLOSED) return Fail();
    *out = MwValueInt(p->closed);
    return 0;
  });
}

int32_t LiSOSolidGetSelfIntersections(MwSessionPrim_t solid, int32_t* count) {
  return Guard([&] {
    SessionPrim* sp = ScratchSp(solid);
    if (sp == nullptr || count == nullptr) return Fail();
    *count = 0;  // a level set cannot cross itself
    return 0;
  });
}
// There is nothing to do for a level set; the call just checks that the handle could be repaired.
int32_t LiSOSolidFixSelfIntersections(MwSessionPrim_t solid) {
  return Guard([&] { return ScratchSp(solid) != nullptr ? 0 : Fail(); });
}
int32_t LiSOSolidClose(MwSessionPrim_t solid, int32_t) {
  return Guard([&] {
    // The voxelisation of the soup closed its holes (fans over each loop of
    // boundary edges).
    SessionPrim* sp = ScratchSp(solid);
    // LiSOSolidMakeConsistent has to come first: it sets the flag tested here.
    return sp != nullptr && sp->consistent ? 0 : Fail();
  });
}

int32_t LiSOSolidRemoveNoise(MwSessionPrim_t solid) {
  return Guard([&] {
    SessionPrim* sp = ScratchSp(solid);
    if (sp == nullptr) return Fail();
    CsStock_t* s = sp->work.get();
    int32_t n = 0;
    // The solid is split into its separate pieces only for the length of this call; the ways out
    // below join it again.
    if (CsStockSplit(s, &n) != ERR_OK) return Fail();
    std::vector<double> volumes(static_cast<size_t>(n));
    double total = 0;
    // The volumes are all measured before a piece is removed, since the limit is a share of their
    // sum. Pieces of 1000 and 0.5 add up to 1000.5, the limit is 1.0005, and the small one goes.
    for (int32_t k = 0; k < n; ++k) {
      if (CsPartVolume(s, k, &volumes[static_cast<size_t>(k)]) != ERR_OK) return CsStockUnsplit(s), Fail();
      total += volumes[static_cast<size_t>(k)];
    }
    for (int32_t k = 0; k < n; ++k)
      if (volumes[static_cast<size_t>(k)] < kNoiseShare * total && CsStockRemovePart(s, k) != ERR_OK)
        return CsStockUnsplit(s), Fail();
    return CsStockUnsplit(s) == ERR_OK ? 0 : Fail();
  });
}

int32_t LiSOSolidStore(MwSessionPrim_t solid) {
  return Guard([&] {
    SessionPrim* sp = ScratchSp(solid);
    Prim* p = sp != nullptr ? PrimOf(sp) : nullptr;
    CsStock_t* copy = nullptr;
    if (p == nullptr || CsStockCopy(sp->work.get(), &copy) != ERR_OK) return Fail();
    // A copy is stored, so repairs made after this do not reach the primitive until it is stored
    // again.
    p->solid.reset(copy);
    p->solidCells = sp->cells;
    // From here on the primitive is its stored solid and is not built from its source again. The
    // soup stays in place, and LiPrimitiveCreatePolygonTool still reads it, not the repaired
    // solid.
    p->source = Source::kNone;
    return 0;
  });
}

// ===========================================================================
// Tools.

MwPrimitive_t LiPrimitiveCreateFlatEndTool(double length, double radius) {
  return GuardMake([&]() -> MwHandle_t {
    if (!Usable(length) || !Usable(radius) || length <= 0 || radius <= 0) return FailNull();
    // The outline runs from the middle of the tip at (0, 0) out, up the side and back to the axis,
    // which closes it.
    return ProfileTool({{0, 0, 0, 0, 0}, {radius, 0, 0, 0, 0}, {radius, length, 0, 0, 0}, {0, length, 0, 0, 0}},
                       false);
  });
}
MwPrimitive_t LiPrimitiveCreateBallEndTool(double length, double radius) {
  return GuardMake([&]() -> MwHandle_t {
    // The ball takes up the first `radius` of the length. At equal length the straight side would
    // shrink to a point.
    if (!Usable(length) || !Usable(radius) || radius <= 0 || length <= radius) return FailNull();
    // The first span is the quarter arc from the tip to (radius, radius), about a centre on the
    // axis at height `radius`.
    return ProfileTool(
        {{0, 0, 0, radius, 1}, {radius, radius, 0, 0, 0}, {radius, length, 0, 0, 0}, {0, length, 0, 0, 0}}, false);
  });
}
MwPrimitive_t LiPrimitiveCreateBullNoseTool(double length, double radius, double corner) {
  return GuardMake([&]() -> MwHandle_t {
    // A corner as large as the radius would leave no flat bottom, and the length must reach past
    // the corner for the side to exist.
    if (!Usable(length) || !Usable(radius) || !Usable(corner) || corner <= 0 || corner >= radius ||
        length <= corner)
      return FailNull();
    const double r = radius, c = corner;
    // Radius 10 with corner 2 gives a flat out to (8, 0), an arc about (8, 2) up to (10, 2), then
    // the straight side.
    return ProfileTool(
        {{0, 0, 0, 0, 0}, {r - c, 0, r - c, c, 1}, {r, c, 0, 0, 0}, {r, length, 0, 0, 0}, {0, length, 0, 0, 0}},
        false);
  });
}
MwPrimitive_t LiPrimitiveCreateTool(MwProfile_t profile, int32_t, int32_t, int32_t) {
  return GuardMake([&]() -> MwHandle_t {
    Profile* p = Get<Profile>(profile, MW_KIND_PROFILE);
    // The arcs go to the engine as arcs; this path does not cut them into chords.
    return p != nullptr ? ProfileTool(ClosedOutline(*p), false) : FailNull();
  });
}
MwPrimitive_t LiPrimitiveCreateToolHolder(MwProfile_t profile, int32_t, int32_t, int32_t) {
  return GuardMake([&]() -> MwHandle_t {
    Profile* p = Get<Profile>(profile, MW_KIND_PROFILE);
    // The same outline as a cutting tool. The holder mark makes it start as non-cutting in a
    // session, and it cannot be switched to cutting there.
    return p != nullptr ? ProfileTool(ClosedOutline(*p), true) : FailNull();
  });
}

MwPrimitive_t LiPrimitiveCreatePolygonTool(MwPrimitive_t triangleSolid, int32_t, int32_t, int32_t) {
  return GuardMake([&]() -> MwHandle_t {
    Prim* s = Get<Prim>(triangleSolid, MW_KIND_PRIMITIVE);
    // Needs a finished soup: an ended triangle solid or a rotated one. Box and sampled solids have
    // no triangles to take.
    if (s == nullptr || s->soup.empty() || !s->ended) return FailNull();
    Box_t box;
    BoxInitEmpty(&box);
    for (const Vec3_t& c : s->soup) BoxAddPoint(&c, &box);
    // The voxel is the longest side over 64, so a tool 32 long gets voxels of 0.5 along every
    // axis.
    const double side = std::max({box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]});
    CsTool_t* t = nullptr;
    // Triangles that span no length at all are refused before the division could give a voxel of
    // 0.
    if (!(side > 0) ||
        CsToolFromSoup(s->soup.data(), static_cast<int32_t>(s->soup.size() / 3), side / kPolygonToolCells, &t) !=
            ERR_OK)
      return FailNull();
    auto p = std::make_unique<Prim>();
    p->tool.reset(t);
    p->toolKind = ToolKind::kPolygon;
    return Register(MW_KIND_PRIMITIVE, std::move(p));
  });
}

MwPrimitive_t LiPrimitiveCreateTurningTool(MwProfile_t profile, int32_t, double low, double high, int32_t, int32_t,
                                           int32_t) {
  // Only the profile and the two limits are used; InsertTool checks them. The holder below differs
  // from this just by its non-cutting mark.
  return GuardMake([&]() -> MwHandle_t { return InsertTool(profile, low, high, false); });
}
MwPrimitive_t LiPrimitiveCreateTurningHolder(MwProfile_t profile, int32_t, double low, double high, int32_t,
                                             int32_t, int32_t) {
  return GuardMake([&]() -> MwHandle_t { return InsertTool(profile, low, high, true); });
}

// ===========================================================================
// Appearance.

MwMaterial_t MwMaterialCreate(int32_t, int32_t) {
  // The two arguments are not read; the material starts with the defaults of its record.
  return GuardMake([&]() -> MwHandle_t { return Register(MW_KIND_MATERIAL, std::make_unique<Material>()); });
}
int32_t MwMaterialDestroy(MwMaterial_t material) { return Destroy(material, MW_KIND_MATERIAL); }
int32_t MwMaterialSetColour(MwMaterial_t material, float r, float g, float b) {
  return Guard([&] {
    Material* m = Get<Material>(material, MW_KIND_MATERIAL);
    const float c[3] = {r, g, b};
    if (m == nullptr) return Fail();
    // The three values are checked before one is stored, so a bad colour leaves the old one whole.
    // Written this way round the test also refuses NaN.
    for (float v : c)
      if (!(v >= 0 && v <= 1)) return Fail();
    std::copy(c, c + 3, m->rgb);
    return 0;
  });
}
int32_t MwMaterialGetColour(MwMaterial_t material, float rgb[3]) {
  return Guard([&] {
    Material* m = Get<Material>(material, MW_KIND_MATERIAL);
    if (m == nullptr || rgb == nullptr) return Fail();
    std::copy(m->rgb, m->rgb + 3, rgb);
    return 0;
  });
}
int32_t MwMaterialSetProperty(MwMaterial_t material, int32_t id, const MwValue_t* value) {
  return SetProp<Material>(material, MW_KIND_MATERIAL, id, value);
}
int32_t MwMaterialGetProperty(MwMaterial_t material, int32_t id, MwValue_t* out) {
  return GetProp<Material>(material, MW_KIND_MATERIAL, id, out);
}
int32_t MwPrimitiveSetMaterial(MwPrimitive_t primitive, MwMaterial_t material) {
  return Guard([&] {
    Prim* p = Get<Prim>(primitive, MW_KIND_PRIMITIVE);
    if (p == nullptr || Get<Material>(material, MW_KIND_MATERIAL) == nullptr) return Fail();
    // The primitive keeps the handle, not the material. Destroying the material later leaves a
    // handle here that does not resolve, so readers must look it up and test the result.
    p->material = material;
    return 0;
  });
}
int32_t LiPrimitiveSetSolidProperty(MwPrimitive_t primitive, int32_t id, const MwValue_t* value) {
  return Guard([&] {
    Prim* p = Get<Prim>(primitive, MW_KIND_PRIMITIVE);
    if (p == nullptr || !ValueFits(id, value)) return Fail();
    // Kept on the primitive and so shared by the sessions it is in, unlike the properties of a
    // session primitive.
    p->solidProps.Set(id, *value);
    return 0;
  });
}
int32_t LiPrimitiveGetSolidProperty(MwPrimitive_t primitive, int32_t id, MwValue_t* out) {
  return Guard([&] {
    Prim* p = Get<Prim>(primitive, MW_KIND_PRIMITIVE);
    return p != nullptr && out != nullptr && p->solidProps.Get(id, out) ? 0 : Fail();
  });
}
MwSolidStyle_t MwSolidStyleCreate() {
  // Solid and line styles are the same record type. The kind given at registration keeps them
  // apart, so a line style passed to a solid style call is refused.
  return GuardMake([&]() -> MwHandle_t { return Register(MW_KIND_SOLID_STYLE, std::make_unique<Style>()); });
}
int32_t MwSolidStyleDestroy(MwSolidStyle_t style) { return Destroy(style, MW_KIND_SOLID_STYLE); }
int32_t MwSolidStyleSetProperty(MwSolidStyle_t style, int32_t id, const MwValue_t* value) {
  return SetProp<Style>(style, MW_KIND_SOLID_STYLE, id, value);
}
int32_t MwSolidStyleGetProperty(MwSolidStyle_t style, int32_t id, MwValue_t* out) {
  return GetProp<Style>(style, MW_KIND_SOLID_STYLE, id, out);
}
MwLineStyle_t MwLineStyleCreate() {
  return GuardMake([&]() -> MwHandle_t { return Register(MW_KIND_LINE_STYLE, std::make_unique<Style>()); });
}
int32_t MwLineStyleDestroy(MwLineStyle_t style) { return Destroy(style, MW_KIND_LINE_STYLE); }
int32_t MwLineStyleSetProperty(MwLineStyle_t style, int32_t id, const MwValue_t* value) {
  return SetProp<Style>(style, MW_KIND_LINE_STYLE, id, value);
}
int32_t MwLineStyleGetProperty(MwLineStyle_t style, int32_t id, MwValue_t* out) {
  // An id not set on the style fails, so callers have to supply their own default.
  return GetProp<Style>(style, MW_KIND_LINE_STYLE, id, out);
}
