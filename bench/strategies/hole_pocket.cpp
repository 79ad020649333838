// Hole pocketing over 1,000 to 10,000 holes without a part (no link
// checks): holes given as centre points with the diameter field, and as
// circles whose diameters vary. Beside each, the driver's own output
// written record for record into a new CL document (its commands, the
// HELIX and SPIRAL records and every move): the counter `vs_writing` is the
// driver's time over that writing's, which the driver keeps within 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "strategies/Path2Axis.h"
#include "tests/support/cls_records.h"
#include "tools/mtool.h"
#include "trace/trace.h"

namespace {

// The document written again, record for record, into a new one; its
// record count.
int WriteAgain(const ClsDocument_t* from) {
  // Creating this document and destroying it below both fall inside the caller's clock, so the
  // writing time holds a document's whole life and not just the appends.
  ClsDocument_t* to = nullptr;
  ClsCreate(&to);
  const Vec3_t up{0, 0, 1};
  int count = 0;
  for (const CLSToolOp_t* r : Records(from)) {
    // Counted before the switch, so a record of a type that nothing below writes still adds to the
    // result.
    ++count;
    switch (r->type) {
      case CLS_REC_COMMAND: {
        const auto* c = static_cast<const ClsCommand_t*>(r->payload);
        ClsAddCommand(c->major, c->minor, to);
        break;
      }
      case CLS_REC_HELIX:
      // Both types carry the same payload struct, so only the record type tells which call writes
      // it back; the parameter records below work the same way with a circle.
      case CLS_REC_SPIRAL: {
        const auto* h = static_cast<const ClsHelix_t*>(r->payload);
        if (r->type == CLS_REC_HELIX) {
          ClsAddHelix(h->lead, h->total, to);
        } else {
          ClsAddSpiral(h->lead, h->total, to);
        }
        break;
      }
      case CLS_REC_HPARMS:
      case CLS_REC_SPARMS: {
        const auto* c = static_cast<const ClsCircle_t*>(r->payload);
        if (r->type == CLS_REC_HPARMS) {
          ClsAddHelixParams(&c->centre, &c->axis, c->radius, to);
        } else {
          ClsAddSpiralParams(&c->centre, &c->axis, c->radius, to);
        }
        break;
      }
      case CLS_REC_MARKER: ClsAddMarker(r->marker, to); break;
      default:
        // Other types are written only when they are linear moves, each with the fixed up axis and
        // not one read from the record.
        if (ClsIsLinearType(r->type) != 0) ClsAddGoto(ClsMovePoint(r), &up, to);
        break;
    }
  }
  ClsDestroy(&to);
  return count;
}

void BM_Path2AxisHolePocket(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool circles = state.range(1) != 0;
  // The fixed seed gives the same radii each time the function is entered, so repeated runs cut
  // the same holes.
  std::mt19937 rng(181);
  std::uniform_real_distribution<double> radius(6.0, 12.0);
  // Side of the smallest square grid that holds n holes: 1,000 gives 32, with the last row part
  // filled, and 10,000 gives 100. Centres are 30 apart and radii stay below 12, so neighbouring
  // circles keep more than 6 between them.
  const int side = static_cast<int>(std::ceil(std::sqrt(n)));
  TraceListNode_t* curves = nullptr;
  for (int i = 0; i < n; ++i) {
    const double x = 30.0 * (i % side), y = 30.0 * (i / side);
    Trace_t* t = nullptr;
    if (circles) {
      const Vec3_t c{x, y, 0.0}, xAxis{1, 0, 0}, normal{0, 0, 1};
      TraceCircleCreate(&c, radius(rng), &xAxis, &normal, &t);
    } else {
      const Vec3_t p{x, y, 0.0};
      TraceAddPoint(&p, &t);
    }
    TraceListAppend(t, &curves);
  }
  MTool_t* tool = nullptr;
  MToolCreate(u"Mill", 1, 6.0, 0.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &tool);
  MopGlobalParams_t global{};
  global.intol = global.outol = 0.01;
  global.stepType = 2;
  global.stepPercentDia = 40.0;
  global.stepDownType = 1;
  global.stepDownDist = 2.0;
  global.flatRegionSwitch = circles ? 1 : 0;
  global.lineMode = 1;
  MopSetHoleOperationDepth(&global, 6.0);
  MopSetEdgeWidth(&global, 16.0);
  MopEngageRetract_t engage{};
  const int32_t given = 1;
  const double pitch = 1.0;
  // These two values are written at byte offsets into the record; memcpy does this without asking
  // for alignment or a member of that type there.
  std::memcpy(reinterpret_cast<uint8_t*>(&engage) + kMopHelixPitchGivenAt, &given, sizeof given);
  std::memcpy(reinterpret_cast<uint8_t*>(&engage) + kMopHelixPitchAt, &pitch, sizeof pitch);
  MopSetHelixDiameter(&engage, 4.0);
  MopClearance_t clearance{};
  clearance.mode = 3;
  clearance.absoluteZ = 20.0;
  // Holds the newest successful output for the writing rounds after the loop. It stays null if the
  // first run fails; those rounds are then skipped and vs_writing is 0.
  ClsDocument_t* last = nullptr;
  double driverSeconds = 0.0;
  for (auto _ : state) {
    ClsDocument_t* doc = nullptr;
    ClsCreate(&doc);
    ClsAddCommand(u"MOTION", u"START", doc);
    ProjSetup_t* setup = nullptr;
    // This clock covers the driver call alone, while the benchmark's own time also includes
    // creating the document and adding its first command.
    const auto t0 = std::chrono::steady_clock::now();
    const ErrorKind rc = Path2AxisHolePocket(nullptr, nullptr, nullptr, nullptr, tool, &global, &engage, &clearance,
                                             &setup, curves, nullptr, doc);
    driverSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != ERR_OK) {
      state.SkipWithError(("hole pocketing failed: " + std::to_string(rc)).c_str());
      ClsDestroy(&doc);
      break;
    }
    state.PauseTiming();
    ClsDestroy(&last);
    last = doc;
    state.ResumeTiming();
  }
  int records = 0;
  double writeSeconds = 0.0;
  const int rounds = 3;
  for (int i = 0; last != nullptr && i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    records = WriteAgain(last);
    writeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double perRun = driverSeconds / static_cast<double>(state.iterations());
  state.counters["records"] = records;
  // A plain counter, as the division by seconds is done here; a rate flag would divide by time
  // again.
  state.counters["records_per_s"] = benchmark::Counter(records / perRun);
  state.counters["us_per_hole"] = 1e6 * perRun / n;
  // Driver time per run over the mean of the writing rounds: 0.25 s against 0.3 s for three rounds
  // gives 0.25 / 0.1 = 2.5.
  state.counters["vs_writing"] = writeSeconds > 0.0 ? perRun / (writeSeconds / rounds) : 0.0;
  ClsDestroy(&last);
  MToolFree(&tool);
  // Frees the traces along with the list nodes, so it must come after the last driver run, as all
  // runs share these curves.
  TraceFreeList(&curves);
}
// {holes, 0 centre points with the diameter field / 1 circles of varied diameters}
BENCHMARK(BM_Path2AxisHolePocket)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
