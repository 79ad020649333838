// Drilling output judged as a machinist would: between holes no tool
// position lies below the highest part point within the tool's radius of
// it. The judge knows nothing of the driver: it walks every move of the CL
// text (a cycle's hole ends at its R plane, the lower of the two levels a
// controller may return to), of the machine commands, and of LinuxCNC's own
// reading (rs274) of the program posted with a definition that returns to
// the initial level (G98) and with one that returns to R (G99), and compares
// each point of every move with a brute-force drop of a flat disc of the
// tool's radius over all triangles of the part. Only the moves along a
// hole's own axis go into the part, as the hole does.
//
// The plates: the committed drilled-plate job, the plate of a boss beside
// two holes taken nearest-neighbour, and generated plates with bosses and
// pockets of random sizes, holes in grids, circles and scatters, every order
// the driver offers, with the clearance plane and with the link check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "cli/ExampleDrilling.h"
#include "cls/CLS.h"
#include "cls/ClsCycles.h"
#include "strategies/DPath.h"
#include "tests/support/drop_reference.h"
#include "tests/support/file_text.h"
#include "tests/support/judge_depth.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace qe = quenlow_examples;

constexpr int32_t kCycleDrill = 100;
constexpr int32_t kDrillPlain = 1;
constexpr int32_t kDrillPeck = 2;
constexpr int32_t kTopFromPart = 2;
constexpr int32_t kClearanceAbovePart = 1;
// Machine commands in thousandths, so that their rounding stays below the
// judge's tolerance.
constexpr double kCommandScale = 1000.0;
// How far a written position may lie below the part: the output's decimals.
constexpr double kClTol = 1e-5;
constexpr double kCommandTol = 1e-3;
constexpr double kProgramTol = 1e-4;
// Points judged along a move, at most this far apart.
constexpr double kSampleStep = 0.5;
// A hole's axis: XY within this of a hole centre.
constexpr double kAxisTol = 1e-3;
constexpr double kPi = 3.141592653589793;

struct P3 {
  double x, y, z;
};

// The part and its tool, for the judge.
struct Plate {
  qe::GeomPtr part;
  qe::ToolPtr drill;
  std::vector<qe::MopPtr> operations;
  qe::RingPtr ring;
  Box_t box{};
  double toolRadius = 0;
  std::string name;
};

// The highest part point within the tool's radius of (x, y): a flat disc
// dropped on every triangle of the part.
double HighestWithin(const Plate& plate, double x, double y) {
  ref::Profile disc;
  disc.pieces.push_back({ref::kFlat, 0.0, plate.toolRadius, 0.0, 0, 0, 0, 0, 5e-7});
  const ref::Drop d = ref::BruteDrop(disc, plate.part.get(), x, y);
  return d.found ? d.tip : -1e300;
}

bool OnAxis(const std::vector<P3>& holes, double x, double y) {
  for (const P3& h : holes) {
    if (std::fabs(h.x - x) <= kAxisTol && std::fabs(h.y - y) <= kAxisTol) return true;
  }
  return false;
}

// The first move of a path (from wherever the machine stands) is not judged.
void JudgePath(const Plate& plate, const std::vector<P3>& path, const std::vector<P3>& holes, double tol,
               const std::string& what) {
  ASSERT_GT(path.size(), 2u) << what;
  const double top = plate.box.max[2];
  int faults = 0;
  for (size_t i = 1; i + 1 < path.size() && faults < 3; ++i) {
    const P3& a = path[i];
    const P3& b = path[i + 1];
    if (std::min(a.z, b.z) >= top - tol) continue;  // above the whole part
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (length <= kAxisTol && OnAxis(holes, a.x, a.y)) continue;  // into a hole along its axis
    const int steps = std::max(1, static_cast<int>(std::ceil(length / kSampleStep)));
    for (int k = 0; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      const double x = a.x + t * dx, y = a.y + t * dy, z = a.z + t * (b.z - a.z);
      const double h = HighestWithin(plate, x, y);
      if (z < h - tol) {
        ADD_FAILURE() << what << ": the move from (" << a.x << ", " << a.y << ", " << a.z << ") to (" << b.x
                      << ", " << b.y << ", " << b.z << ") passes (" << x << ", " << y << ", " << z << "), "
                      << h - z << " below the part (" << h << ")";
        ++faults;
        break;
      }
    }
  }
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string token;
  while (std::getline(in, token, ',')) {
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end != token.c_str() && *end == 0) out.push_back(v);
  }
  return out;
}

std::string ValueAfter(const std::string& text, const std::string& word) {
  const size_t at = text.find("," + word + ",");
  if (at == std::string::npos) return {};
  const size_t from = at + word.size() + 2;
  return text.substr(from, text.find(',', from) - from);
}

// The CL text as tool positions: GOTO points, and per hole of a cycle the
// move over the hole at the current height, down to R, to the bottom and
// back to R, where the tool stays. The holes' tops and bottoms go to `holes`
// and `bottoms`.
std::vector<P3> ClTextPath(const std::string& text, std::vector<P3>* holes, std::vector<P3>* bottoms) {
  std::vector<P3> path;
  bool inCycle = false;
  double depth = 0, clear = 0;
  for (const std::string& line : posting_test::Lines(text)) {
    if (line.rfind("CYCLE/OFF", 0) == 0) {
      inCycle = false;
    } else if (line.rfind("CYCLE/", 0) == 0) {
      const std::string args = line.substr(6);
      const std::vector<double> numbers = Numbers(args);
      inCycle = !numbers.empty();
      depth = inCycle ? numbers.front() : 0;
      clear = std::strtod(ValueAfter(args, "CLEAR").c_str(), nullptr);
    } else if (line.rfind("GOTO/", 0) == 0) {
      const std::vector<double> v = Numbers(line.substr(5));
      if (v.size() < 3) continue;
      const P3 p{v[0], v[1], v[2]};
      if (!inCycle) {
        path.push_back(p);
        continue;
      }
      holes->push_back(p);
      bottoms->push_back({p.x, p.y, p.z - depth});
      const double z = path.empty() ? p.z + clear : path.back().z;
      path.push_back({p.x, p.y, z});
      path.push_back({p.x, p.y, p.z + clear});
      path.push_back({p.x, p.y, p.z - depth});
      path.push_back({p.x, p.y, p.z + clear});
    }
  }
  return path;
}

// The machine commands' moves ("Zx,y,z", with or without ";").
std::vector<P3> CommandPath(const std::string& text) {
  std::vector<P3> path;
  for (const std::string& line : posting_test::Lines(text)) {
    long x = 0, y = 0, z = 0;
    if (line.size() > 1 && line[0] == 'Z' && std::sscanf(line.c_str() + 1, "%ld,%ld,%ld", &x, &y, &z) == 3) {
      path.push_back({x / kCommandScale, y / kCommandScale, z / kCommandScale});
    }
  }
  return path;
}

std::string WriteWith(const std::function<ErrorKind(FILE*)>& write, const fs::path& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return {};
  EXPECT_EQ(write(f), ERR_OK) << file;
  std::fclose(f);
  return testfiles::ReadFile(file);
}

// The example definition for LinuxCNC, as committed (G98) or returning to R.
fs::path Definition(const testsupport::ScratchDir& dir, bool toR) {
  const fs::path committed = fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm";
  if (!toR) return committed;
  std::string text = testfiles::ReadFile(committed);
  size_t replaced = 0;
  for (size_t at = text.find(" G98 "); at != std::string::npos; at = text.find(" G98 ", at)) {
    text.replace(at, 5, " G99 ");
    ++replaced;
  }
  EXPECT_GT(replaced, 0u);
  const fs::path out = fs::path(dir.path()) / "linuxcnc_g99.spm";
  testfiles::WriteFile(out, text);
  return out;
}

// Every output of the plate's job, judged.
void JudgeOutputs(const Plate& plate) {
  testsupport::ScratchDir dir;
  const fs::path cl = fs::path(dir.path()) / "job.cl";
  const std::string text = WriteWith(
      [&](FILE* f) {
        return MopListWriteClText(f, "PLATE", &plate.box, 1, 1, 0, nullptr, 0, plate.ring.get());
      },
      cl);
  std::vector<P3> holes, bottoms;
  const std::vector<P3> clPath = ClTextPath(text, &holes, &bottoms);
  ASSERT_FALSE(holes.empty()) << plate.name << "\n" << text;
  JudgePath(plate, clPath, holes, kClTol, plate.name + ", CL text");

  const std::string commands = WriteWith(
      [&](FILE* f) { return MopListWriteCommands(f, 1, kCommandScale, nullptr, plate.ring.get()); },
      fs::path(dir.path()) / "job.cmd");
  JudgePath(plate, CommandPath(commands), holes, kCommandTol, plate.name + ", machine commands");

  if (!posting_test::Rs274Installed()) return;
  for (bool toR : {false, true}) {
    const std::string what = plate.name + (toR ? ", posted with G99" : ", posted with G98");
    const fs::path program = fs::path(dir.path()) / "out.nc";
    const std::string post = "'" + std::string(QUENLOW_POST_PROGRAM) + "' '" + Definition(dir, toR).string() +
                             "' '" + cl.string() + "' '" + program.string() + "' > /dev/null 2>&1 < /dev/null";
    ASSERT_EQ(std::system(post.c_str()), 0) << what;
    const std::string canon =
        posting_test::Rs274Canon(dir.path(), fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
    ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << what << "\n" << canon;
    std::vector<P3> path;
    for (const posting_test::Motion& m : posting_test::CanonMotions(canon)) {
      ASSERT_FALSE(m.arc) << what;
      path.push_back({m.x, m.y, m.z});
    }
    // Every hole bottom is reached too: the program still drills.
    for (const P3& b : bottoms) {
      bool reached = false;
      for (const P3& p : path) {
        reached = reached || (std::fabs(p.x - b.x) <= kProgramTol && std::fabs(p.y - b.y) <= kProgramTol &&
                              std::fabs(p.z - b.z) <= 2 * kProgramTol);
      }
      EXPECT_TRUE(reached) << what << ": the bottom (" << b.x << ", " << b.y << ", " << b.z << ") is not reached";
    }
    JudgePath(plate, path, holes, kProgramTol, what);
  }
}

// ---- Plates --------------------------------------------------------------------

void AddBlock(Plate* plate, double x0, double y0, double z0, double x1, double y1, double z1) {
  const double box[6] = {x0, y0, z0, x1, y1, z1};
  ASSERT_EQ(qe::AddPartBlock(box, plate->part.get()), ERR_OK);
}

void NewPlate(Plate* plate, const std::string& name) {
  plate->name = name;
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(1, 0, &geom), ERR_OK);
  plate->part.reset(geom);
  ASSERT_EQ(qe::MakeDrillTool(u"DRILL 8.5", qe::kDrillDiameter, 45, 100, qe::kDrillPointAngle, 0, 1, 1800, 220,
                              &plate->drill),
            ERR_OK);
  plate->toolRadius = qe::kDrillDiameter / 2;
}

void FinishPlate(Plate* plate, const std::vector<P3>& holes, const MopHoleParams_t& params,
                 const MopClearance_t& clearance) {
  ASSERT_EQ(GeomUpdateBox(plate->part.get()), ERR_OK);
  ASSERT_EQ(GeomGetBox(plate->part.get(), &plate->box), ERR_OK);
  TraceListNode_t* points = nullptr;
  for (const P3& h : holes) {
    const Vec3_t p{h.x, h.y, 0};
    int32_t flag = 0;
    TraceListNode_t* one = nullptr;
    ASSERT_EQ(TraceListPointCreate(&p, &one, &flag), ERR_OK);
    ASSERT_EQ(BsListAppendListTyped(one, &points), ERR_OK);
  }
  qe::MopPtr op;
  const char* step = nullptr;
  const ErrorKind rc = qe::MakeHoleOperation(kCycleDrill, u"DRILL", plate->drill.get(), params, clearance, points,
                                         plate->part.get(), &step, &op);
  TraceFreeList(&points);
  ASSERT_EQ(rc, ERR_OK) << plate->name << ": " << (step != nullptr ? step : "");
  plate->operations.push_back(std::move(op));
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Mop_t*), &ring), ERR_OK);
  plate->ring.reset(ring);
  for (const qe::MopPtr& m : plate->operations) {
    const Mop_t* mop = m.get();
    ASSERT_EQ(RingAdd(ring, &mop), ERR_OK);
  }
}

MopHoleParams_t DrillParams(int32_t kind) {
  MopHoleParams_t p{};
  p.cycleType = kCycleDrill;
  p.drillKind = kind;
  p.depth = 8;
  p.peckIncrement = kind == kDrillPeck ? 2.5 : 0;
  p.tipCorrection = 1;
  p.topMode = kTopFromPart;
  return p;
}

MopClearance_t AbovePart(double offset) {
  MopClearance_t c{};
  c.mode = kClearanceAbovePart;
  c.partOffset = offset;
  return c;
}

TEST(DrillingClearance, TheCommittedJobNeverCrossesThePart) {
  qe::DrillingJob job;
  const char* step = nullptr;
  ASSERT_EQ(qe::BuildDrillingJob(&job, &step), ERR_OK) << (step != nullptr ? step : "");
  const qe::ToolPtr tap = std::move(job.tap);  // outlives the operations that use it
  Plate plate;
  plate.name = "drilled plate";
  plate.part = std::move(job.part);
  plate.drill = std::move(job.drill);
  plate.box = job.stockBox;
  // Judged with the wider tool, the tap: what it clears the drill clears.
  plate.toolRadius = 5;
  for (qe::MopPtr& op : job.operations) plate.operations.push_back(std::move(op));
  plate.ring = std::move(job.ring);
  JudgeOutputs(plate);
  // At scale 1 the peck hole at (93, 30), computed as 92.99999..., is
  // written at 93.
  testsupport::ScratchDir dir;
  const std::string commands = WriteWith(
      [&](FILE* f) { return MopListWriteCommands(f, 1, 1.0, nullptr, plate.ring.get()); },
      fs::path(dir.path()) / "job.cmd");
  EXPECT_NE(commands.find("Z93,30,22"), std::string::npos) << commands;
  EXPECT_EQ(commands.find("Z92,"), std::string::npos) << commands;
}

TEST(DrillingClearance, AHoleBesideABossTakenNearestNeighbour) {
  // A plate with a boss at x 40-80, top 35, holes at (82, 40) on the plate
  // and (50, 40) on the boss: from the first hole's R plane the straight
  // way to the second one's transfer point runs into the boss wall; with
  // the link check the tool must clear the boss between them.
  for (int relink : {0, 1}) {
    Plate plate;
    NewPlate(&plate, relink != 0 ? "boss beside a hole, link check" : "boss beside a hole");
    AddBlock(&plate, 0, 0, 0, 100, 60, 20);
    AddBlock(&plate, 40, 20, 20, 80, 60, 35);
    MopHoleParams_t params = DrillParams(kDrillPlain);
    params.order.orderKind = kDPathOrderNearest;
    params.order.startCorner = 1;
    MopClearance_t clearance = AbovePart(10);
    clearance.relinkFlag = relink;
    clearance.retractMargin = 1;
    FinishPlate(&plate, {{82, 40, 0}, {50, 40, 0}}, params, clearance);
    JudgeOutputs(plate);
  }
}

// A generated plate: bosses on it or a pocket in it, holes in a grid, on a
// circle or scattered, in one of the driver's orders.
void GeneratedPlate(std::mt19937* rng, int index, Plate* plate) {
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(*rng); };
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(*rng); };
  const double w = uniform(80, 160), h = uniform(60, 120), t = uniform(10, 25);
  NewPlate(plate, "generated plate " + std::to_string(index));
  const bool pocket = pick(3) == 0;
  if (pocket) {
    // A pocket of random size and depth: a floor and the four walls round it.
    const double depth = uniform(3, t - 2);
    const double x0 = uniform(10, w / 3), x1 = uniform(2 * w / 3, w - 10);
    const double y0 = uniform(10, h / 3), y1 = uniform(2 * h / 3, h - 10);
    AddBlock(plate, 0, 0, 0, w, h, t - depth);
    AddBlock(plate, 0, 0, t - depth, x0, h, t);
    AddBlock(plate, x1, 0, t - depth, w, h, t);
    AddBlock(plate, x0, 0, t - depth, x1, y0, t);
    AddBlock(plate, x0, y1, t - depth, x1, h, t);
  } else {
    AddBlock(plate, 0, 0, 0, w, h, t);
    const int bosses = 1 + pick(3);
    for (int b = 0; b < bosses; ++b) {
      const double bw = uniform(8, w / 2.5), bh = uniform(8, h / 2.5);
      const double bx = uniform(0, w - bw), by = uniform(0, h - bh);
      AddBlock(plate, bx, by, t, bx + bw, by + bh, t + uniform(2, 25));
    }
  }
  std::vector<P3> holes;
  const double margin = 6;
  switch (index % 3) {
    case 0: {  // a grid
      const int nx = 2 + pick(5), ny = 2 + pick(4);
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
          holes.push_back({margin + i * (w - 2 * margin) / (nx - 1), margin + j * (h - 2 * margin) / (ny - 1), 0});
        }
      }
      break;
    }
    case 1: {  // a bolt circle
      const int n = 3 + pick(8);
      const double r = uniform(10, std::min(w, h) / 2 - margin);
      const double start = uniform(0, 2 * kPi);
      for (int k = 0; k < n; ++k) {
        const double a = start + 2 * kPi * k / n;
        holes.push_back({w / 2 + r * std::cos(a), h / 2 + r * std::sin(a), 0});
      }
      break;
    }
    default: {  // a scatter
      const int n = 4 + pick(12);
      for (int k = 0; k < n; ++k) holes.push_back({uniform(margin, w - margin), uniform(margin, h - margin), 0});
      break;
    }
  }
  MopHoleParams_t params = DrillParams(pick(2) == 0 ? kDrillPlain : kDrillPeck);
  params.depth = uniform(2, t - 1);
  switch (pick(3)) {
    case 0:
      params.order.orderKind = kDPathOrderRows;
      params.order.rowAngle = std::vector<double>{0, 90, 30, 135, 270}[static_cast<size_t>(pick(5))];
      params.order.oneWay = pick(2);
      params.order.rowStartSide = pick(2);
      break;
    case 1:
      params.order.orderKind = kDPathOrderNearest;
      params.order.startCorner = pick(4);
      break;
    default: params.order.orderKind = 0; break;
  }
  MopClearance_t clearance = AbovePart(uniform(2, 12));
  clearance.relinkFlag = index % 2;
  clearance.retractMargin = std::vector<double>{0, 1, 2.5}[static_cast<size_t>(pick(3))];
  FinishPlate(plate, holes, params, clearance);
}

TEST(DrillingClearance, GeneratedPlatesNeverCrossThePart) {
  std::mt19937 rng(9701);
  const int cases = testsupport::JudgeCases(24, 6);
  for (int index = 0; index < cases; ++index) {
    Plate plate;
    GeneratedPlate(&rng, index, &plate);
    if (HasFatalFailure()) return;
    JudgeOutputs(plate);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
