// Slope boundaries on a height buffer of tool positions: the slope test,
// the tracer's classifier and point callback, the crossing search along a
// cell side, the refinement callbacks and the entry operations.
#include "buffers/TAO.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "buffers/GBUFFTrace.h"
#include "trace/traceFilters.h"
#include "trace/traceMaintain.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/TAO";

constexpr double kRightAngle = 1.5707963267948966;

// An invalid position never reaches the slope test. Its class of 1 follows the rule
// TaoClassifyNode applies to nodes, so positions along a cell side and the nodes at its ends are
// judged the same way.
int32_t PositionClass(const TaoSettings_t* s, const TposResult_t* pos) {
  return TposIsValid(pos) != 0 ? TaoSlopeTest(s, &pos->toolPosition, &pos->contactNormal) : 1;
}

// A whole trace vertex carrying the boundary point in front.
TraceVertex_t AsVertex(const TaoPoint_t& p) {
  TraceVertex_t v;
  memset(&v, 0, sizeof v);
  // The bytes go across as they are, so both structs must keep the same leading fields in the same
  // order. The zeroing before it gives the fields behind the point a defined value.
  memcpy(&v, &p, sizeof p);
  return v;
}

const TaoPoint_t* PointOf(const void* element) { return static_cast<const TaoPoint_t*>(element); }

// The tool radius below which small areas are dropped: where a tapered
// tool's corner meets the taper, else the radius.
double AreaRadius(const MTool_t* tool) {
  if (tool == nullptr) return 0.0;
  return tool->taperAngle > 0 ? tool->taperStartRadius : tool->radius;
}

// Both ends are allowed: 0 gives a cosine of 1 and a right angle gives practically 0.
bool AngleUsable(double angle) { return std::isfinite(angle) && angle >= 0 && angle <= kRightAngle; }

void FreeWork(TaoSettings_t* s) {
  // The context goes first because its sink appends to the positions array.
  ProjContextFree(&s->context);
  if (s->positions != nullptr) ArrayFree(s->positions);
  s->positions = nullptr;
}

// Gives a trace whose ends do not meet in XY a copy of its first vertex at the end, so A B C D
// becomes A B C D A. The list is a ring, hence the walk ends on returning to its head.
ErrorKind CloseTraces(TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    Trace_t* t = n->trace;
    if (t != nullptr && RingFirstNode(t) != nullptr && TraceIsClosedXY(t) == 0) {
      TraceVertex_t v;
      TraceVertexLoad(t, RingFirstNode(t), &v);
      const ErrorKind rc = TraceAddVertex(t, &v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind RefineTraces(TaoSettings_t* s, const Gbuff_t* gb, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceVertex_t scratch;
  // TaoCrossingOrMidpoint writes just x, y and z of this record, and TaoInsertPoint copies the
  // whole of it, so the other fields have to start as zero.
  memset(&scratch, 0, sizeof scratch);
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      const ErrorKind rc = GbuffTraceRefine(gb->tolerance, gb->step / 2, s, TaoCrossingOrMidpoint, s, TaoInsertPoint,
                                            s, TaoPairChanges, &scratch, &n->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind Boundaries(bool refined, int32_t mode, double angle, const Vec3_t* direction, ProjSetup_t* setup,
                     Gbuff_t* gb, TraceListNode_t** out) {
  if (out != nullptr) *out = nullptr;
  if (setup == nullptr || gb == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr || !AngleUsable(angle) || gb->normals == nullptr || gb->cellFlags == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TaoSettings_t s{};
  s.mode = mode;
  s.tolerance = gb->tolerance;
  s.cosAngle = std::cos(angle);
  s.angle = angle;
  s.direction = direction != nullptr ? *direction : Vec3_t{0, 0, 0};
  // The widest range of doubles: the height test of the wall modes then excludes no finite height.
  s.zMin = -DBL_MAX;
  s.zMax = DBL_MAX;
  // From here each step runs only while rc is ERR_OK, so a failure at any point falls through to
  // FreeWork and the clean-up of the list. The array must exist before the context, which takes it
  // as its sink's target.
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), kTaoPositionsBlock, kTaoPositionsBlock, &s.positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, s.positions, ProjSinkAppend, nullptr, &s.context);
  TraceListNode_t* list = nullptr;
  if (rc == ERR_OK) rc = GbuffTraceClassBoundary(gb, &s, TaoClassifyNode, &s, TaoAddCrossing, &list);
  if (rc == ERR_OK) rc = CloseTraces(list);
  if (rc == ERR_OK) {
    const double r = AreaRadius(setup->tool);
    // With r = 10 and a step of 0.5 the two terms are (0.1 * 10)^2 = 1 and 5 * 0.25 = 1.25, so the
    // limit is 1.25. The step term keeps the limit above zero when there is no tool and r is 0.
    const double minArea = std::max(std::pow(kTaoAreaRadiusShare * r, 2), kTaoAreaSteps * gb->step * gb->step);
    rc = TraceListFilterArea(minArea, nullptr, &list);
  }
  if (refined) {
    if (rc == ERR_OK) rc = RefineTraces(&s, gb, list);
    // Heights are flattened after refinement, which still projects from them, and before the
    // clean-up, so that vertices differing in height alone count as coincident. The list is tested
    // for null since nothing may have been traced or kept.
    if (rc == ERR_OK && list != nullptr) rc = TraceListSetHeight(0.0, list);
    if (rc == ERR_OK && list != nullptr) rc = TraceListRemoveVertices(kTaoCleanTol, nullptr, nullptr, &list);
  }
  FreeWork(&s);
  if (rc != ERR_OK) {
    // The caller's pointer was cleared at the start and is set on success alone, so a failed call
    // hands out no partial list.
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  *out = list;
  return ERR_OK;
}

}  // namespace

int32_t TaoSlopeTest(const TaoSettings_t* s, const Vec3_t* p, const Vec3_t* n) {
  // The comparisons with cosAngle are strict: a normal exactly at the angle is class 0 in both the
  // steep and the shallow mode. At 60 degrees the cosine is 0.5, so nz = 0.3 is class 1 when steep
  // is asked for and 0 when shallow is.
  const double nz = n->z;
  if (s->mode == TAO_MODE_STEEP) return nz < s->cosAngle ? 1 : 0;
  if (s->mode == TAO_MODE_SHALLOW) return nz > s->cosAngle ? 1 : 0;
  if (s->mode == TAO_MODE_LEVELS) {
    const TahLevel_t* first = s->levels;
    // The levels form a ring, so the walk stops on coming back to the first as well as on null.
    for (const TahLevel_t* l = first; l != nullptr;) {
      if (std::fabs(l->z - p->z) <= kTaoLevelTol) return 1;
      l = TahLevelNext(l);
      if (l == first) break;
    }
    return 0;
  }
  // What remains are the wall modes. Shallow or out-of-range points are class 1 before any
  // direction is looked at.
  if (nz > s->cosAngle || p->z < s->zMin || p->z > s->zMax) return 1;
  // With both wall bits set no wall direction is singled out, and every steep point within the
  // range is class 0.
  if ((s->mode & TAO_MODE_WALL_ALONG) && (s->mode & TAO_MODE_WALL_ACROSS)) return 0;
  const double h = std::sqrt(n->x * n->x + n->y * n->y);
  int32_t w = 0;
  if (h > kTaoFlatNormal) {
    // Dividing by h removes the wall's tilt from the comparison; the direction is not normalised
    // here, so its x and y must form a unit vector for the 45 degrees to hold. For n = (0.8, 0.6,
    // 0) and direction (1, 0) the value is 0.8, so w = 0: class 0 along, 1 across. A normal too
    // flat for a direction also keeps w = 0.
    w = std::fabs(n->x / h * s->direction.x + n->y / h * s->direction.y) <= kTaoWallCos ? 1 : 0;
  }
  if (s->mode == TAO_MODE_WALL_ALONG) return w;
  if (s->mode == TAO_MODE_WALL_ACROSS) return 1 - w;
  return 0;
}

int32_t TaoClassifyPosition(const TaoSettings_t* settings, const TposResult_t* pos) {
  return PositionClass(settings, pos);
}

int32_t TaoClassifyNode(void* settings, Gbuff_t* gb, int32_t row, int32_t col) {
  const int64_t k = GbuffIndex(gb, row, col);
  const int32_t f = gb->cellFlags[k];
  if ((f & GBUFF_CELL_VALID) == 0 || (f & GBUFF_CELL_EDGE) != 0 || gb->normals == nullptr) return 1;
  // Without a height layer the height reads as 0, which matters to the level and range tests but
  // not to the pure slope modes.
  const Vec3_t p{GbuffNodeX(gb, row), GbuffNodeY(gb, col), gb->heights != nullptr ? gb->heights[k] : 0.0};
  const Vec3_t n{gb->normals[k].x, gb->normals[k].y, gb->normals[k].z};
  return TaoSlopeTest(static_cast<const TaoSettings_t*>(settings), &p, &n);
}

// Projects the tool from start to end and compares the classes of neighbouring positions; the
// first change wins and later ones on the same segment are ignored. out is written only when 1 is
// returned, so callers need their own fallback.
int32_t TaoFindCrossing(TaoSettings_t* s, Vec3_t* start, Vec3_t* end, TaoPoint_t* out) {
  if (s->context == nullptr || s->positions == nullptr) return 0;
  // The array is reused by every search, and positions left from the previous one would be taken
  // for part of this segment.
  if (ArrayClear(s->positions) != ERR_OK) return 0;
  if (ProjContextSetSegment(start, end, s->context) != ERR_OK) return 0;
  if (ProjContextProject(s->context) != ERR_OK) return 0;
  const int count = ArrayCount(s->positions);
  if (count == 0) return 0;
  auto at = [&](int i) { return static_cast<const TposResult_t*>(ArrayAt(s->positions, i)); };
  // The heights go back to the caller, whose midpoint fallback averages them. An end without a
  // valid position keeps the z it came with.
  if (TposIsValid(at(0)) != 0) start->z = at(0)->toolPosition.z;
  if (TposIsValid(at(count - 1)) != 0) end->z = at(count - 1)->toolPosition.z;
  for (int i = 1; i < count; ++i) {
    const TposResult_t* prev = at(i - 1);
    const TposResult_t* cur = at(i);
    const int32_t a = PositionClass(s, prev), b = PositionClass(s, cur);
    if (a == b) continue;
    // Mode 0 keeps the point on the shallow side, the others on the class-1
    // side, unless that position has no tool height.
    const TposResult_t* pick = nullptr;
    // Exactly one of the two is class 1, and an invalid position is class 1, so the class-0
    // position is always valid and can stand in for the other.
    if (a == 1) {
      pick = s->mode == TAO_MODE_STEEP || TposIsValid(prev) == 0 ? cur : prev;
    } else {
      pick = s->mode == TAO_MODE_STEEP || TposIsValid(cur) == 0 ? prev : cur;
    }
    out->x = pick->toolPosition.x;
    out->y = pick->toolPosition.y;
    out->z = pick->toolPosition.z;
    return 1;
  }
  return 0;
}

int32_t TaoAddCrossing(void* settings, Gbuff_t* gb, int32_t row, int32_t col, int32_t side, Ring_t** ring) {
  if (side < 1 || side > 4 || ring == nullptr) return 0;
  const double X0 = GbuffNodeX(gb, row), X1 = GbuffNodeX(gb, row + 1);
  const double Y0 = GbuffNodeY(gb, col), Y1 = GbuffNodeY(gb, col + 1);
  // The sides run round the cell in order, rows stepping in x and columns in y: side 1 goes from
  // (X0, Y0) to (X1, Y0), and side 3 comes back from (X1, Y1) to (X0, Y1).
  const Vec3_t corners[4][2] = {{{X0, Y0, 0}, {X1, Y0, 0}},
                                {{X1, Y0, 0}, {X1, Y1, 0}},
                                {{X1, Y1, 0}, {X0, Y1, 0}},
                                {{X0, Y1, 0}, {X0, Y0, 0}}};
  Vec3_t start = corners[side - 1][0], end = corners[side - 1][1];
  TaoPoint_t p{};
  if (TaoFindCrossing(static_cast<TaoSettings_t*>(settings), &start, &end, &p) == 0) {
    // start and end may have received heights from the search: ends at 4 and 6 give a midpoint at
    // 5.
    p.x = (start.x + end.x) / 2;
    p.y = (start.y + end.y) / 2;
    p.z = (start.z + end.z) / 2;
  }
  p.flags = 1;
  p.side = side;
  p.row = row;
  p.col = col;
  // The ring is made on the first point, with room for whole trace vertices rather than
  // TaoPoint_t, because trace operations work on it later.
  if (*ring == nullptr && RingCreate(sizeof(TraceVertex_t), ring) != ERR_OK) return 0;
  const TraceVertex_t v = AsVertex(p);
  return TraceAddVertex(*ring, &v) == ERR_OK ? 1 : 0;
}

ErrorKind TaoPairChanges(void* settings, const void* a, const void* b, int32_t* out) {
  if (settings == nullptr || a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The search may change the z of its ends, so it gets copies and the trace's own vertices stay
  // as they are. The located point is dropped; only whether there is a change counts.
  Vec3_t s{PointOf(a)->x, PointOf(a)->y, PointOf(a)->z}, e{PointOf(b)->x, PointOf(b)->y, PointOf(b)->z};
  TaoPoint_t p{};
  *out = TaoFindCrossing(static_cast<TaoSettings_t*>(settings), &s, &e, &p);
  return ERR_OK;
}

// Succeeds in every case, since the midpoint replaces a missing crossing. The two chord points are
// not used.
int32_t TaoCrossingOrMidpoint(void* settings, const Vec3_t*, const Vec3_t*, const Vec3_t* a, const Vec3_t* b,
                              void* record) {
  Vec3_t s = *a, e = *b;
  TaoPoint_t p{};
  if (TaoFindCrossing(static_cast<TaoSettings_t*>(settings), &s, &e, &p) == 0) {
    p.x = (s.x + e.x) / 2;
    p.y = (s.y + e.y) / 2;
    p.z = (s.z + e.z) / 2;
  }
  TaoPoint_t* rec = static_cast<TaoPoint_t*>(record);
  rec->x = p.x;
  rec->y = p.y;
  rec->z = p.z;
  return 1;
}

ErrorKind TaoInsertPoint(void*, Ring_t** ring, const void* record, RingNode_t* after) {
  if (ring == nullptr || *ring == nullptr || record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The record is a whole trace vertex (the refinement's scratch).
  TraceVertex_t v;
  memcpy(&v, record, sizeof v);
  // The scratch record arrives with flags 0, as the point callback does not write them.
  v.flags = 1;
  const ErrorKind rc = TraceInsertVertexAfter(after, *ring, &v);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TaoBoundaries(int32_t mode, double angle, const Vec3_t* direction, ProjSetup_t* setup, Gbuff_t* gb,
                        TraceListNode_t** out) {
  const ErrorKind rc = Boundaries(false, mode, angle, direction, setup, gb, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TaoBoundariesRefined(int32_t mode, double angle, const Vec3_t* direction, ProjSetup_t* setup, Gbuff_t* gb,
                               TraceListNode_t** out) {
  const ErrorKind rc = Boundaries(true, mode, angle, direction, setup, gb, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TaoClassifyBuffer(int32_t mode, double angle, const Vec3_t* direction, const ProjSetup_t*, Gbuff_t* gb) {
  if (gb == nullptr || gb->cellFlags == nullptr || !AngleUsable(angle)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // No work array or context is needed, as TaoClassifyNode reads just the buffer. Unlike the
  // tracing entries this one accepts a buffer without normals, whose nodes then all come out as
  // class 1.
  TaoSettings_t s{};
  s.mode = mode;
  s.tolerance = gb->tolerance;
  s.cosAngle = std::cos(angle);
  s.angle = angle;
  s.direction = direction != nullptr ? *direction : Vec3_t{0, 0, 0};
  s.zMin = -DBL_MAX;
  s.zMax = DBL_MAX;
  const ErrorKind rc = GbuffClassifyNodes(gb, &s, TaoClassifyNode);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
