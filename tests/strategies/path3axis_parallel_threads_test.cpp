// The parallel finishing engine on worker threads: the document of 2 and 8
// threads is the one thread's, byte for byte as CL text and bit for bit in
// its points, over the scene's parts (empty passes without the box mesh,
// zigzag and one way, three step-down levels, a region nest) and generated
// parts (steep walls, islands on a wall, fine teeth); a cancel at every
// poll, and an allocation failure in a worker, leave the codes, an empty
// document, the part as it was and no thread behind; the workers stay
// within their window of passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "cls/CLS.h"
#include "cls/ClsTextWrite.h"
#include "strategies/Path3Axis.h"
#include "strategies/internal/ParallelTimes.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/parallel_scene.h"
#include "tests/support/position_parts.h"
#include "tests/support/scoped_env.h"

namespace {

using namespace parallelscene;

// The threads of this process, from the kernel's own list.
int ProcessThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The document as CL text, and its points exactly.
struct Written {
  std::string text;
  std::vector<Vec3_t> points;
  size_t records = 0;
};

Written WrittenOf(ClsDocument_t* doc) {
  Written w;
  ClsOperationFixture op;
  op.mop.cl = doc;
  ErrorKind rc = ERR_OK;
  w.text = WrittenText([&](FILE* f) { return ClsWriteText(1, 1, 0, nullptr, 0, 0, 0, nullptr, nullptr, &op.mop, f); },
                       &rc);
  EXPECT_EQ(rc, ERR_OK);
  EXPECT_GT(w.text.size(), 1000u);
  const std::vector<const CLSToolOp_t*> records = ParallelRecords(doc);
  w.records = records.size();
  for (const CLSToolOp_t* r : records)
    if (ClsIsLinearType(r->type) != 0) w.points.push_back(*ClsMovePoint(r));
  return w;
}

void ExpectSameDocument(const Written& one, const Written& many, const std::string& what) {
  EXPECT_EQ(one.records, many.records) << what;
  EXPECT_TRUE(one.text == many.text) << what << ": the CL text differs";
  ASSERT_EQ(one.points.size(), many.points.size()) << what;
  for (size_t i = 0; i < one.points.size(); ++i) {
    if (std::memcmp(&one.points[i], &many.points[i], sizeof(Vec3_t)) != 0) {
      ADD_FAILURE() << what << ": point " << i << " " << one.points[i].x << "," << one.points[i].y << ","
                    << one.points[i].z << " / " << many.points[i].z;
      return;
    }
  }
}

Path3AxisParallelWorkers_t Threads(int32_t n) { return Path3AxisParallelWorkers_t{n, 0, -1, 0}; }

// Runs the scene on 1, 2 and 8 threads and compares the documents.
void ExpectSameForEveryThreadCount(ParallelScene& sc, const std::string& what, const TraceNestNode_t* nest = nullptr,
                                   const Gbuff_t* buffer = nullptr) {
  Path3AxisParallelWorkers_t one = Threads(1);
  ASSERT_EQ(sc.Run(nullptr, nest, buffer, &one), ERR_OK) << what;
  const Written reference = WrittenOf(sc.cl.get());
  ASSERT_GT(reference.points.size(), 20u) << what;
  for (int32_t n : {2, 8}) {
    Path3AxisParallelWorkers_t many = Threads(n);
    ASSERT_EQ(sc.Run(nullptr, nest, buffer, &many), ERR_OK) << what << " on " << n;
    ExpectSameDocument(reference, WrittenOf(sc.cl.get()), what + " on " + std::to_string(n) + " threads");
    EXPECT_GT(many.peakInFlight, 0) << what;
  }
}

TEST(Path3AxisParallelThreads, SceneDocumentsAreTheSameForOneTwoAndEightThreads) {
  struct Row {
    const char* name;
    int part;  // 0 plate with boss and pocket, 1 two plates 12 apart
    int32_t options;
    int32_t passMode;
    bool levels;
  } rows[] = {
      {"zigzag with the box mesh", 0, kPath3AxisParallelBoxMesh, 2, false},
      {"one way", 0, kPath3AxisParallelBoxMesh, 1, false},
      {"one way towards -u, trimmed at the part's edges", 0, 0, 0, false},
      {"three levels with limits", 0, kPath3AxisParallelBoxMesh, 2, true},
      // The passes over the gap hold nothing: the passes after it run the
      // other way than the workers projected them.
      {"empty passes without the box mesh", 1, 0, 2, false},
  };
  for (const Row& row : rows) {
    ParallelScene sc(row.part == 0 ? PlateBossPocket() : TwoPlates(12.0), BallOf(row.part == 0 ? 3 : 1));
    sc.globals.parallelOptions = row.options;
    sc.globals.passMode = row.passMode;
    if (row.part == 1) {
      sc.globals.cutAngle = 0.0;
      sc.globals.stepDist = 1.0;
    }
    if (row.levels) SetThreeLevelsWithLimits(&sc.globals);
    ExpectSameForEveryThreadCount(sc, row.name);
  }
  SquareHoleRegion shape;
  ParallelScene sc(parts::Plate(-30, -30, 30, 30, 0), BallOf(2));
  sc.globals.parallelOptions = 0;
  sc.globals.stepDist = 1.5;
  ExpectSameForEveryThreadCount(sc, "region nest", shape.region->nest);
}

// Generated parts of the kinds users finish: a block with steep walls, a
// slope carrying small islands, a row of teeth finer than the tool, each at
// a random place, height and pitch of the seed.
meshtest::GeomPtr GeneratedPart(int kind, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double cx = -5 + 10 * u(rng), cy = -5 + 10 * u(rng), h = 4 + 8 * u(rng);
  const double pitch = 0.8 + 1.2 * u(rng), slope = 0.2 + 0.4 * u(rng);
  switch (kind) {
    case 0:  // steep walls: a block on a plate
      return parts::HeightField(60, -25.0, 25.0, [=](double x, double y) {
        return std::fabs(x - cx) < 10 && std::fabs(y - cy) < 7 ? h : 0.0;
      });
    case 1:  // islands on a wall: bosses standing on a slope
      return parts::HeightField(60, -25.0, 25.0, [=](double x, double y) {
        double z = slope * (x + 25);
        for (int k = 0; k < 3; ++k) {
          const double ix = cx - 10 + 10 * k, iy = cy + 6 * (k - 1);
          if ((x - ix) * (x - ix) + (y - iy) * (y - iy) < 9) z += 2.0 + k;
        }
        return z;
      });
    default:  // fine teeth: ridges of the pitch across the part
      return parts::HeightField(90, -25.0, 25.0, [=](double x, double) {
        const double f = std::fmod(std::fabs(x - cx), pitch) / pitch;
        return 1.5 * (f < 0.5 ? f : 1.0 - f);
      });
  }
}

TEST(Path3AxisParallelThreads, GeneratedPartsGiveTheSameDocumentForOneTwoAndEightThreads) {
  const char* names[] = {"steep walls", "islands on a wall", "fine teeth"};
  const int seeds = testsupport::JudgeCases(3, 1);
  for (int kind = 0; kind < 3; ++kind) {
    for (int s = 0; s < seeds; ++s) {
      const std::string what = std::string(names[kind]) + " seed " + std::to_string(s);
      ParallelScene sc(GeneratedPart(kind, 1000 + 17 * s + kind), BallOf(kind == 2 ? 2 : 3));
      sc.globals.stepDist = 1.0;
      sc.globals.cutAngle = 15.0 + 30.0 * s;
      sc.globals.parallelOptions = s % 2 == 0 ? kPath3AxisParallelBoxMesh : 0;
      ExpectSameForEveryThreadCount(sc, what);
    }
  }
}

TEST(Path3AxisParallelThreads, CancelAtEveryPollWithWorkersInFlightLeavesNothing) {
  ParallelScene sc(PlateBossPocket(), BallOf(3));
  const int threadsBefore = ProcessThreads();
  CountingMonitor counter;
  counter.cancelAt = std::numeric_limits<int>::max();  // counts every poll
  Path3AxisParallelWorkers_t eight = Threads(8);
  ASSERT_EQ(sc.Run(&counter, nullptr, nullptr, &eight), ERR_OK);
  const int polls = counter.polls;
  ASSERT_GT(polls, 10);
  const int stride = testsupport::JudgeStride();
  for (int32_t n : {2, 8}) {
    for (int at = 0; at < polls; at += stride) {
      CountingMonitor monitor;
      monitor.cancelAt = at;
      Path3AxisParallelWorkers_t workers = Threads(n);
      EXPECT_EQ(sc.Run(&monitor, nullptr, nullptr, &workers), ERR_CANCELLED) << n << " threads, poll " << at;
      EXPECT_EQ(monitor.starts, 1);
      EXPECT_EQ(ProcessThreads(), threadsBefore) << n << " threads, poll " << at;
    }
  }
}

TEST(Path3AxisParallelThreads, AllocationFailureInAWorkerLeavesNothing) {
  ParallelScene sc(PlateBossPocket(), BallOf(3));
  const int threadsBefore = ProcessThreads();
  // The first passes, one inside the first window and one far after it
  // (the scan box is over 60 wide at a stepover of 2).
  for (int32_t n : {2, 8}) {
    for (int64_t pass : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{25}}) {
      Path3AxisParallelWorkers_t workers = Threads(n);
      workers.failPass = pass;
      EXPECT_EQ(sc.Run(nullptr, nullptr, nullptr, &workers), ERR_NO_MEMORY) << n << " threads, pass " << pass;
      EXPECT_EQ(ProcessThreads(), threadsBefore) << n << " threads, pass " << pass;
    }
  }
  // The set-up serves the next run as before.
  Path3AxisParallelWorkers_t again = Threads(2);
  EXPECT_EQ(sc.Run(nullptr, nullptr, nullptr, &again), ERR_OK);
}

TEST(Path3AxisParallelThreads, WorkersStayWithinFourPassesPerThreadOfTheWriter) {
  ParallelScene sc(PlateBossPocket(), BallOf(3));
  sc.globals.stepDist = 0.5;  // about 160 passes: many windows' worth
  for (int32_t n : {2, 3, 8}) {
    Path3AxisParallelWorkers_t workers = Threads(n);
    ASSERT_EQ(sc.Run(nullptr, nullptr, nullptr, &workers), ERR_OK) << n;
    EXPECT_GE(workers.peakInFlight, 1) << n;
    EXPECT_LE(workers.peakInFlight, 4 * n) << n;
  }
}

TEST(Path3AxisParallelThreads, ThreadCountComesFromTheHardwareAndTheEnvironmentOnlyLowersIt) {
  const int32_t all = Path3AxisParallelThreadCount();
  ASSERT_GE(all, 1);
  struct Row {
    const char* value;
    int32_t expected;
  } rows[] = {{"1", 1}, {"100000", all}, {"0", all}, {"-3", all}, {"2x", all}, {"", all}};
  for (const Row& row : rows) {
    const testsupport::ScopedEnv lowered(kPath3AxisThreadsVariable, row.value);
    EXPECT_EQ(Path3AxisParallelThreadCount(), row.expected) << "'" << row.value << "'";
  }
}

}  // namespace
