// Contact boundaries on a height buffer of tool positions: the break test,
// the tracer's crossing test and point callback, the refiners' callbacks,
// and the orientation and joining of the traced rings.
#include "buffers/TAF.h"

#include <cmath>
#include <cstring>

#include "base/cv.h"
#include "mesh/mesh.h"

namespace {

const char kSrc[] = "src/TAF";

// Visit states of a cell (the tracer's bits 0x1FE0 of the lower-left
// node's word): at or above this the cell is closed or a saddle.
constexpr int32_t kVisitsClosedOrSaddle = 0x60;
constexpr int32_t kVisitsClosed = 0x60;

constexpr int32_t kCrossingSize = static_cast<int32_t>(sizeof(TafCrossing_t));

double Dot3(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TafContact_t ContactOf(const TposResult_t* p) {
  TafContact_t c{};
  c.point = p->contactPoint;
  c.normal = p->contactNormal;
  c.element = p->contactElement;
  c.kind = p->contactKind;
  return c;
}

bool IsStepPair(const TposResult_t* a, const TposResult_t* b) {
  if (TposIsValid(a) == 0 || TposIsValid(b) == 0) return false;
  return (a->status == TPOS_STATUS_STEP_BEFORE && b->status == TPOS_STATUS_STEP_AFTER) ||
         (a->status == TPOS_STATUS_STEP_AFTER && b->status == TPOS_STATUS_STEP_BEFORE);
}

// A change between neighbours along a projected segment: a step pair, or a
// position after a step whose bracket started at the position before it
// (the walk emits that position once, with its own status).
bool IsChangeAlong(const TposResult_t* prev, const TposResult_t* cur) {
  if (IsStepPair(prev, cur)) return true;
  return TposIsValid(prev) != 0 && TposIsValid(cur) != 0 && cur->status == TPOS_STATUS_STEP_AFTER;
}

Vec3_t Orientation(const TafCrossing_t* r) {
  return Vec3_t{r->contactB.point.x - r->contactA.point.x, r->contactB.point.y - r->contactA.point.y,
                r->contactB.point.z - r->contactA.point.z};
}

TafCrossing_t* RecordOf(const RingNode_t* node) { return static_cast<TafCrossing_t*>(node->payload); }

void SwapAll(Ring_t* ring) {
  RingNode_t* first = RingFirstNode(ring);
  for (RingNode_t* n = first; n != nullptr;) {
    TafSwapRecord(RecordOf(n));
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
}

void OrientTrace(Ring_t* ring) {
  RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr || ring->payloadSize < kCrossingSize) return;
  // Side test: which contact lies on the right of the way.
  double sA = 0, sB = 0;
  for (RingNode_t* cur = RingNodeNext(first); cur != first; cur = RingNodeNext(cur)) {
    const TafCrossing_t* p = RecordOf(RingNodePrev(cur));
    const TafCrossing_t* c = RecordOf(cur);
    const double ux = c->x - p->x, uy = c->y - p->y;
    const double len = std::hypot(ux, uy);
    if (!(len >= kTafSamePoint)) continue;
    const double rx = uy / len, ry = -ux / len;
    sA += (c->contactA.point.x - c->x) * rx + (c->contactA.point.y - c->y) * ry;
    sB += (c->contactB.point.x - c->x) * rx + (c->contactB.point.y - c->y) * ry;
  }
  if (sB > sA) RingReverse(ring);
  // Height test on the trace as it now runs.
  first = RingFirstNode(ring);
  double zA = 0, zB = 0, rise = 0;
  int32_t n = 0;
  for (RingNode_t* cur = first; cur != nullptr;) {
    const TafCrossing_t* c = RecordOf(cur);
    zA += c->contactA.point.z;
    zB += c->contactB.point.z;
    if (cur != first) rise += c->z - RecordOf(RingNodePrev(cur))->z;
    ++n;
    cur = RingNodeNext(cur) == first ? nullptr : RingNodeNext(cur);
  }
  // Level contacts (their sums apart by no more than the allowance per
  // step) leave the choice to the way, so that the trace runs upward;
  // otherwise contactA becomes the higher one.
  const bool level = std::fabs(zB - zA) <= kTafLevelPerStep * (n - 1);
  if (level ? rise < 0 : zB > zA) {
    RingReverse(ring);
    SwapAll(ring);
  }
}

}  // namespace

int32_t TafContactBreakTest(const Vec3_t* pA, const Vec3_t* nA, const Vec3_t* pB, const Vec3_t* nB) {
  const Vec3_t d{pB->x - pA->x, pB->y - pA->y, pB->z - pA->z};
  const double len = std::sqrt(Dot3(d, d));
  if (!(len > kTafSamePoint)) return 0;
  if (Dot3(*nA, *nB) > kTafSameSurfaceDot) {
    return nA->z > kTafLevelNormalZ && nB->z > kTafLevelNormalZ && std::fabs(pA->z - pB->z) > kTafLevelStep ? 1 : 0;
  }
  const Vec3_t u{d.x / len, d.y / len, d.z / len};
  // Over a ridge the first normal turns back against the way and the second
  // forward: the contact rolls on.
  if (Dot3(*nB, u) >= kTafTurnTol && Dot3(*nA, u) <= -kTafTurnTol) return 0;
  return 1;
}

int32_t TafNodesCross(void*, Gbuff_t* gb, int32_t rowA, int32_t colA, int32_t rowB, int32_t colB) {
  if (gb == nullptr || gb->cellFlags == nullptr || gb->normals == nullptr) return 0;
  const int64_t a = GbuffIndex(gb, rowA, colA), b = GbuffIndex(gb, rowB, colB);
  const int32_t fa = gb->cellFlags[a], fb = gb->cellFlags[b];
  if ((fa & GBUFF_CELL_MARK) != 0 && (fb & GBUFF_CELL_MARK) != 0) return 0;
  if ((fa & GBUFF_CELL_VALID) == 0 || (fb & GBUFF_CELL_VALID) == 0) return 0;
  const Vec3_t pA{GbuffNodeX(gb, rowA), GbuffNodeY(gb, colA), gb->heights != nullptr ? gb->heights[a] : 0.0};
  const Vec3_t pB{GbuffNodeX(gb, rowB), GbuffNodeY(gb, colB), gb->heights != nullptr ? gb->heights[b] : 0.0};
  const Vec3_t nA{gb->normals[a].x, gb->normals[a].y, gb->normals[a].z};
  const Vec3_t nB{gb->normals[b].x, gb->normals[b].y, gb->normals[b].z};
  return TafContactBreakTest(&pA, &nA, &pB, &nB);
}

int32_t TafFindContactChange(TafSettings_t* s, Vec3_t* start, Vec3_t* end, TafCrossing_t* out) {
  if (s == nullptr || s->context == nullptr || s->positions == nullptr || out == nullptr) return 0;
  if (ArrayClear(s->positions) != ERR_OK) return 0;
  if (ProjContextSetSegment(start, end, s->context) != ERR_OK) return 0;
  if (ProjContextProject(s->context) != ERR_OK) return 0;
  const int count = ArrayCount(s->positions);
  auto at = [&](int i) { return static_cast<const TposResult_t*>(ArrayAt(s->positions, i)); };
  int32_t changes = 0;
  for (int i = 1; i < count; ++i) {
    const TposResult_t* prev = at(i - 1);
    const TposResult_t* cur = at(i);
    if (!IsChangeAlong(prev, cur)) continue;
    const TposResult_t* low = cur->toolPosition.z < prev->toolPosition.z ? cur : prev;
    out->x = low->toolPosition.x;
    out->y = low->toolPosition.y;
    out->z = low->toolPosition.z;
    out->contactA = ContactOf(prev);
    out->contactB = ContactOf(cur);
    ++changes;
  }
  return changes;
}

int32_t TafAddCrossing(void* settings, Gbuff_t* gb, int32_t row, int32_t col, int32_t side, Ring_t** ring) {
  if (gb == nullptr || gb->cellFlags == nullptr || ring == nullptr) return 0;
  int32_t& word = gb->cellFlags[GbuffIndex(gb, row, col)];
  if ((word & GBUFF_CELL_VISITS) >= kVisitsClosedOrSaddle) return 0;
  if (side < 1 || side > 4) return 0;
  const double X0 = GbuffNodeX(gb, row), X1 = GbuffNodeX(gb, row + 1);
  const double Y0 = GbuffNodeY(gb, col), Y1 = GbuffNodeY(gb, col + 1);
  const Vec3_t corners[4][2] = {{{X0, Y0, 0}, {X1, Y0, 0}},
                                {{X1, Y0, 0}, {X1, Y1, 0}},
                                {{X1, Y1, 0}, {X0, Y1, 0}},
                                {{X0, Y1, 0}, {X0, Y0, 0}}};
  Vec3_t start = corners[side - 1][0], end = corners[side - 1][1];
  TafCrossing_t rec;
  memset(&rec, 0, sizeof rec);
  const int32_t k = TafFindContactChange(static_cast<TafSettings_t*>(settings), &start, &end, &rec);
  if (k == 0) return 0;
  if (k >= 2) {
    // Several changes on one side: the walk cannot follow a single
    // boundary through this cell.
    word = (word & ~GBUFF_CELL_VISITS) | kVisitsClosed;
    return 0;
  }
  rec.flags = 0;
  // A ring handed in with a shorter payload (a pooled trace) would cut the
  // contacts off: an empty one is replaced, a filled one ends the walk.
  if (*ring != nullptr && (*ring)->payloadSize != kCrossingSize) {
    if (RingCount(*ring) != 0) return 0;
    RingDestroy(ring);
  }
  if (*ring == nullptr && RingCreate(kCrossingSize, ring) != ERR_OK) return 0;
  RingNode_t* last = RingLastNode(*ring);
  if (last != nullptr && TafRecordsAgree(RecordOf(last), &rec) == 0) TafSwapRecord(&rec);
  return RingAdd(*ring, &rec) == ERR_OK ? 1 : 0;
}

ErrorKind TafChordDistanceTest(void* limit, const void* a, const void* c, const void* b, int32_t* out) {
  if (limit == nullptr || a == nullptr || b == nullptr || c == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const TafCrossing_t* A = static_cast<const TafCrossing_t*>(a);
  const TafCrossing_t* B = static_cast<const TafCrossing_t*>(b);
  const TafCrossing_t* C = static_cast<const TafCrossing_t*>(c);
  const Vec3_t pa{A->x, A->y, A->z}, pb{B->x, B->y, B->z}, pc{C->x, C->y, C->z};
  Vec3_t foot{};
  double t = 0, d = 0;
  const ErrorKind rc = CvProjectOnSegment3D(&pb, &pa, &pc, &foot, &t, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = d > *static_cast<const double*>(limit) ? 1 : 0;
  return ERR_OK;
}

ErrorKind TafInsertPoint(void*, Ring_t** ring, const void* record, RingNode_t* after) {
  if (ring == nullptr || *ring == nullptr || record == nullptr || after == nullptr ||
      (*ring)->payloadSize != kCrossingSize) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TafCrossing_t rec;
  memcpy(&rec, record, sizeof rec);
  if (TafRecordsAgree(RecordOf(after), &rec) == 0) TafSwapRecord(&rec);
  const ErrorKind rc = RingInsertAfter(after, *ring, &rec);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

int32_t TafPairHigher(const TposResult_t* a, const TposResult_t* b) {
  if (a == nullptr || b == nullptr || !IsStepPair(a, b)) return -1;
  return a->toolPosition.z > b->toolPosition.z ? 1 : 0;
}

int32_t TafContactOnFlaggedEdge(const TposResult_t* pos) {
  if (pos == nullptr || pos->contactElement == nullptr) return 0;
  if (pos->contactKind == TPOS_CONTACT_EDGE) {
    const MeshEdge_t* e = static_cast<const MeshEdge_t*>(pos->contactElement);
    return (e->flags & MESH_F_SILHOUETTE) != 0 ? 1 : 0;
  }
  if (pos->contactKind == TPOS_CONTACT_VERTEX) {
    const MeshVertex_t* v = static_cast<const MeshVertex_t*>(pos->contactElement);
    for (int32_t i = 0; i < v->edgeListCount; ++i) {
      const MeshEdge_t* e = v->edgeList[i];
      if (e != nullptr && (e->flags & MESH_F_SILHOUETTE) != 0) return 1;
    }
  }
  return 0;
}

int32_t TafRecordsAgree(const TafCrossing_t* a, const TafCrossing_t* b) {
  return Dot3(Orientation(a), Orientation(b)) >= 0 ? 1 : 0;
}

void TafSwapRecord(TafCrossing_t* record) {
  const TafContact_t t = record->contactA;
  record->contactA = record->contactB;
  record->contactB = t;
}

ErrorKind TafOrientTraces(TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) OrientTrace(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TafJoinTraces(Ring_t** source, Ring_t** destination) {
  if (source == nullptr || destination == nullptr || RingIsEmpty(*source) != 0 ||
      RingIsEmpty(*destination) != 0 || (*source)->payloadSize != kCrossingSize ||
      (*destination)->payloadSize != kCrossingSize) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (TafRecordsAgree(RecordOf(RingLastNode(*destination)), RecordOf(RingFirstNode(*source))) == 0) {
    SwapAll(*destination);
  }
  const ErrorKind rc = RingMoveAll(source, destination);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
