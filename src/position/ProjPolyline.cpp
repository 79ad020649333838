/*
 * Turns a stream of points into segments and runs them one after another through a projection
 * context whose sink is the projector's own output array. The run holds the start point A and its
 * flag, pulls B, has the context fill the array, lifts the positions where both flags ask for it,
 * draws them and passes them to the caller's sink; B then becomes A. The array holds one segment
 * at a time. A source must be set, at creation or later, before the run.
 */
#include "position/ProjPolyline.h"

#include <cmath>
#include <cstdlib>

#include "position/Tpos.h"
#include "trace/displayHooks.h"

namespace {

constexpr const char* kSrc = "Proj";

bool Finite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Raises every position of the segment A -> B to the straight line between
// the points' heights where it lies below it.
void ApplyFloor(const Vec3_t& A, const Vec3_t& B, Array_t* output) {
  const double L = std::hypot(B.x - A.x, B.y - A.y);
  if (!(L > 0.0)) return;
  for (int k = 0; k < ArrayCount(output); ++k) {
    auto* r = static_cast<TposResult_t*>(ArrayAt(output, k));
    const double d = std::hypot(r->toolPosition.x - A.x, r->toolPosition.y - A.y);
    // With A.z 0, B.z 10 and L 20, a position 5 away from A gets h = 2.5: a tool at z 1 is raised
    // to 2.5, one at z 4 stays.
    const double h = A.z + d / L * (B.z - A.z);
    if (h > r->toolPosition.z) r->toolPosition.z = h;
  }
}

}  // namespace

ErrorKind ProjPolylineCreate(ProjSetup_t* setup, void* sourceData, ProjPointSource_t source, void* sinkData,
                             ProjSink_t sink, ProjPolyline_t** out) {
  if (out == nullptr || sink == nullptr || setup == nullptr || setup->part == nullptr || setup->tool == nullptr ||
      (setup->grid == nullptr && setup->boxModel == nullptr))
    return ERR_BAD_ARG;
  // Zeroed, so that the failure path below can hand a half-built projector to ProjPolylineFree,
  // which skips an output array that was not made.
  ProjPolyline_t* p = static_cast<ProjPolyline_t*>(calloc(1, sizeof(ProjPolyline_t)));
  if (p == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  p->sourceData = sourceData;
  p->source = source;
  p->sinkData = sinkData;
  p->sink = sink;
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), kProjPolylineBlock, kProjPolylineBlock, &p->output);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, p->output, ProjSinkAppend, nullptr, &p->context);
  if (rc != ERR_OK) {
    ProjPolylineFree(&p);
    return ErrorFail(rc, kSrc);
  }
  *out = p;
  return ERR_OK;
}

void ProjPolylineFree(ProjPolyline_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  ProjPolyline_t* p = *handle;
  // The context goes first, as it still holds the output array as its sink data.
  ProjContextFree(&p->context);
  if (p->output != nullptr) ArrayFree(p->output);
  free(p);
  *handle = nullptr;
}

ErrorKind ProjPolylineSetSource(void* sourceData, ProjPointSource_t source, ProjPolyline_t* polyline) {
  if (polyline == nullptr || polyline->context == nullptr || polyline->context->setup == nullptr) return ERR_BAD_ARG;
  polyline->sourceData = sourceData;
  polyline->source = source;
  return ERR_OK;
}

ErrorKind ProjPolylineRun(ProjPolyline_t* polyline) {
  if (polyline == nullptr || polyline->context == nullptr || polyline->context->setup == nullptr) return ERR_BAD_ARG;
  // A null source is accepted at creation and by ProjPolylineSetSource, and is refused here.
  if (polyline->source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t A{0, 0, 0};
  int32_t fA = 0;
  // A source with a single point has no segment, so the run succeeds without a call to the sink.
  if (polyline->source(polyline->sourceData, &A, &fA) == 0) return ERR_OK;
  for (;;) {
    Vec3_t B{0, 0, 0};
    int32_t fB = 0;
    // The source returns 0 together with its last point, so B is still worked on before the loop
    // ends.
    const bool more = polyline->source(polyline->sourceData, &B, &fB) != 0;
    const double d = std::hypot(B.x - A.x, B.y - A.y);
    // A stays while B is dropped, so short moves add up: from x 0, points at 4e-7 and 8e-7 are
    // dropped and one at 1.2e-6 makes a segment from 0.
    if (!(d > kProjPolylineMinSegment)) {
      fA = fB;  // B is dropped
    } else if (Finite(A) && Finite(B)) {
      // Checked before the segment is set: the context refuses such points,
      // and the segment is skipped with A kept.
      ErrorKind rc = ArrayClear(polyline->output);
      // Rounds A and B in place; the floor below and the next segment, which starts at this B,
      // work with the rounded points.
      if (rc == ERR_OK) rc = ProjContextSetSegment(&A, &B, polyline->context);
      if (rc == ERR_OK) rc = ProjContextProject(polyline->context);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (fA != 0 && fB != 0 && ArrayCount(polyline->output) >= 2) ApplyFloor(A, B, polyline->output);
      fA = fB;
      ProjDrawPositions(polyline->output);
      // The sink gets pointers into the output array, which is cleared for the next segment, so it
      // must copy what it wants to keep.
      for (int k = 0; k < ArrayCount(polyline->output); ++k) {
        rc = polyline->sink(polyline->sinkData, static_cast<TposResult_t*>(ArrayAt(polyline->output, k)));
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      A = B;
    }
    if (!more) return ERR_OK;
  }
}

void ProjDrawPositions(const Array_t* array) {
  if (array == nullptr) return;
  for (int k = 0; k + 1 < ArrayCount(array); ++k) {
    const auto* a = static_cast<const TposResult_t*>(ArrayAt(array, k));
    const auto* b = static_cast<const TposResult_t*>(ArrayAt(array, k + 1));
    // A position without contact breaks the line: valid, invalid, valid draws nothing.
    if (!TposIsValid(a) || !TposIsValid(b)) continue;
    const double from[3] = {a->toolPosition.x, a->toolPosition.y, a->toolPosition.z};
    const double to[3] = {b->toolPosition.x, b->toolPosition.y, b->toolPosition.z};
    DisplayLine(from, to);
  }
}
