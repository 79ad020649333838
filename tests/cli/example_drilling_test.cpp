// quenlow-example-drilling, run as a user runs it: its three files are the
// committed examples byte for byte; the CL file reads back with the driver's
// cycles and holes; the LinuxCNC program runs through LinuxCNC's own
// interpreter and drills every hole to its bottom in the driver's order,
// never crossing the part below the clearance plane; and a folder it cannot
// use leaves no file behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "cli/ExampleDrilling.h"
#include "cls/CLS.h"
#include "cls/ClsCycles.h"
#include "cls/ClsTextRead.h"
#include "tests/support/file_text.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"
#include "tools/DTool.h"

namespace {

namespace fs = std::filesystem;
using testfiles::ReadFile;

const fs::path kExamples = fs::path(QUENLOW_SOURCE_DIR) / "examples";
const char* const kOutputs[] = {"drilled_plate.cl", "drilled_plate_linuxcnc.ngc", "drilled_plate_fanuc.nc"};
constexpr double kPi = 3.141592653589793;
// The programs' decimals: four for LinuxCNC.
constexpr double kProgramTol = 0.5e-4;

struct Result {
  int status = -1;
  int signal = 0;
  std::string err;
};

// Runs a program with its standard error kept; `limitBytes` > 0 caps the size
// of the files it writes, as a full disk does.
Result RunProgram(const std::vector<std::string>& args, const std::string& errFile, rlim_t limitBytes = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDWR);
    if (err < 0 || null < 0 || dup2(err, 2) < 0 || dup2(null, 1) < 0 || dup2(null, 0) < 0) _exit(127);
    if (limitBytes > 0) {
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit {limitBytes, limitBytes};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Result r;
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid) {
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  }
  r.err = ReadFile(errFile);
  fs::remove(errFile);
  return r;
}

Result RunExample(const std::vector<std::string>& args, const std::string& errFile, rlim_t limitBytes = 0) {
  std::vector<std::string> all{QUENLOW_EXAMPLE_DRILLING};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all, errFile, limitBytes);
}

// One hole of a document: where the cycle's GOTO puts it, and its cycle.
struct Hole {
  Vec3_t top;
  int32_t code;
  int32_t variant;
  double depth;
  double increment;
};

std::vector<Hole> HolesOf(const ClsDocument_t* doc) {
  std::vector<Hole> out;
  const ClsCycle_t* cycle = nullptr;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  do {
    if (r->type == CLS_REC_CYCLE) {
      const auto* c = static_cast<const ClsCycle_t*>(r->payload);
      cycle = c->code != CLS_CYCLE_OFF ? c : nullptr;
    } else if (r->type == CLS_REC_COMMAND) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      if (UStrCompare(c->major, u"CYCLE") == 0 && UStrCompare(c->minor, u"OFF") == 0) cycle = nullptr;
    } else if (r->type == CLS_REC_GOTO && cycle != nullptr) {
      out.push_back({static_cast<const ClsGoto_t*>(r->payload)->point, cycle->code, cycle->variant, cycle->depth,
                     cycle->increment});
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

// The job's holes in the driver's order, from the documents it computed.
std::vector<std::vector<Hole>> DriverHoles(const quenlow_examples::DrillingJob& job) {
  std::vector<std::vector<Hole>> out;
  for (const auto& op : job.operations) out.push_back(HolesOf(op->cl));
  return out;
}

struct Built {
  quenlow_examples::DrillingJob job;
  Built() {
    const char* step = nullptr;
    const ErrorKind rc = quenlow_examples::BuildDrillingJob(&job, &step);
    EXPECT_EQ(rc, ERR_OK) << (step != nullptr ? step : "");
  }
};

bool OnBoss(double x, double y) {
  using quenlow_examples::kBoss;
  return x > kBoss[0] && x < kBoss[3] && y > kBoss[1] && y < kBoss[4];
}

TEST(ExampleDrilling, WritesTheCommittedFilesAndNothingElse) {
  testsupport::ScratchDir dir;
  const Result r = RunExample({dir.path()}, dir.path() + ".err");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.names().size(), 3u);
  for (const char* name : kOutputs) {
    const std::string made = ReadFile(dir.file(name));
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_TRUE(made == ReadFile(kExamples / name)) << name << " differs from examples/; make it again with "
                                                    << "quenlow-example-drilling examples";
  }
  // A second run over the files gives them again, unchanged.
  ASSERT_EQ(RunExample({dir.path() + "/"}, dir.path() + ".err").status, 0);
  EXPECT_EQ(dir.names().size(), 3u);
  for (const char* name : kOutputs) EXPECT_TRUE(ReadFile(dir.file(name)) == ReadFile(kExamples / name)) << name;
}

TEST(ExampleDrilling, ArgumentsAndFoldersItCannotUse) {
  testsupport::ScratchDir dir;
  const std::string err = dir.path() + ".err";
  EXPECT_EQ(RunExample({}, err).status, 2);
  EXPECT_EQ(RunExample({dir.path(), dir.path()}, err).status, 2);
  EXPECT_EQ(RunExample({""}, err).status, 2);
  // The help options print the usage and write nothing, not even into a
  // folder of that name in the working folder.
  for (const char* help : {"--help", "-h"}) {
    const Result r = RunExample({help}, err);
    EXPECT_EQ(r.status, 0) << help << r.err;
    EXPECT_EQ(r.err, "") << help;
    EXPECT_FALSE(fs::exists(help)) << help;
  }
  const Result usage = RunExample({}, err);
  EXPECT_NE(usage.err.find("usage: quenlow-example-drilling FOLDER"), std::string::npos) << usage.err;
  const Result missing = RunExample({dir.file("nowhere")}, err);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;
  testfiles::WriteFile(dir.file("plain"), "x");
  const Result file = RunExample({dir.file("plain")}, err);
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.err.find("not a folder"), std::string::npos) << file.err;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"plain"});
}

TEST(ExampleDrilling, AWriteThatFailsPartWayLeavesNoFile) {
  // Every limit below the CL file's size fails one of the writes: the step is
  // named, and no file is left, under its final name or a temporary one.
  const size_t clSize = ReadFile(kExamples / "drilled_plate.cl").size();
  ASSERT_GT(clSize, 1000u);
  for (rlim_t limit : {rlim_t{1}, rlim_t{100}, rlim_t{1000}, static_cast<rlim_t>(clSize - 1)}) {
    testsupport::ScratchDir dir;
    const Result r = RunExample({dir.path()}, dir.path() + ".err", limit);
    EXPECT_EQ(r.signal, 0) << limit;
    EXPECT_EQ(r.status, 1) << limit << r.err;
    // The limit holds for the message too: it is whole from 100 bytes on.
    if (limit >= 100) {
      EXPECT_NE(r.err.find("quenlow-example-drilling: "), std::string::npos) << r.err;
    }
    EXPECT_TRUE(dir.names().empty()) << limit << ": " << dir.names().front();
  }
}

TEST(ExampleDrilling, TheJobIsBuiltAsDescribed) {
  Built b;
  using namespace quenlow_examples;
  const auto holes = DriverHoles(b.job);
  ASSERT_EQ(holes.size(), 3u);
  ASSERT_EQ(holes[0].size(), 12u);
  ASSERT_EQ(holes[1].size(), 4u);
  ASSERT_EQ(holes[2].size(), 4u);
  const double tip = kDrillDiameter / 2 / std::tan(kDrillPointAngle / 2 * kPi / 180);
  for (const Hole& h : holes[0]) {
    // Tops from the part: on the boss 10 higher than on the plate.
    EXPECT_DOUBLE_EQ(h.top.z, OnBoss(h.top.x, h.top.y) ? kBoss[5] : kPlate[5]) << h.top.x << "," << h.top.y;
    EXPECT_EQ(h.code, CLS_CYCLE_DRILL);
    EXPECT_NEAR(h.depth, kGridDepth + tip, 1e-9);
  }
  // Rows at angle 0, the second one backwards.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(holes[0][i].top.x, kGridX[i]);
    EXPECT_EQ(holes[0][i].top.y, kGridY[0]);
    EXPECT_EQ(holes[0][4 + i].top.x, kGridX[3 - i]);
    EXPECT_EQ(holes[0][4 + i].top.y, kGridY[1]);
    EXPECT_EQ(holes[0][8 + i].top.x, kGridX[i]);
  }
  for (int op = 1; op <= 2; ++op) {
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(holes[op][i].top.z, kPlate[5]);
      EXPECT_EQ(holes[op][i].top.x, holes[1][i].top.x);
      EXPECT_EQ(holes[op][i].top.y, holes[1][i].top.y);
    }
  }
  EXPECT_EQ(holes[1][0].variant, 2);  // peck
  EXPECT_EQ(holes[1][0].increment, kPeckIncrement);
  EXPECT_NEAR(holes[1][0].depth, kPeckDepth + tip, 1e-9);
  EXPECT_EQ(holes[2][0].code, CLS_CYCLE_TAP);
  EXPECT_EQ(holes[2][0].depth, kTapDepth);
  // Nearest neighbour from start corner 1, the holes' corner of largest x
  // and smallest y: the first hole is the one nearest to it, each next one
  // the nearest not yet drilled.
  double cornerX = -1e300, cornerY = 1e300;
  for (const Hole& h : holes[1]) cornerX = std::max(cornerX, h.top.x), cornerY = std::min(cornerY, h.top.y);
  for (size_t j = 1; j < 4; ++j) {
    EXPECT_LE(std::hypot(holes[1][0].top.x - cornerX, holes[1][0].top.y - cornerY),
              std::hypot(holes[1][j].top.x - cornerX, holes[1][j].top.y - cornerY));
  }
  for (size_t i = 0; i + 1 < 4; ++i) {
    const Vec3_t& at = holes[1][i].top;
    const double next = std::hypot(holes[1][i + 1].top.x - at.x, holes[1][i + 1].top.y - at.y);
    for (size_t j = i + 2; j < 4; ++j) {
      EXPECT_LE(next, std::hypot(holes[1][j].top.x - at.x, holes[1][j].top.y - at.y) + 1e-12) << i;
    }
  }
}

TEST(ExampleDrilling, TheClFileReadsBackWithTheDriversCyclesAndHoles) {
  Built b;
  const auto expected = DriverHoles(b.job);
  ClsDocument_t* read = ClsOpenText(UStrFromUtf8((kExamples / "drilled_plate.cl").c_str()).c_str());
  ASSERT_NE(read, nullptr);
  const std::vector<Hole> got = HolesOf(read);
  size_t k = 0;
  for (const auto& op : expected) {
    for (const Hole& h : op) {
      ASSERT_LT(k, got.size());
      EXPECT_NEAR(got[k].top.x, h.top.x, 0.5e-6) << k;
      EXPECT_NEAR(got[k].top.y, h.top.y, 0.5e-6) << k;
      EXPECT_NEAR(got[k].top.z, h.top.z, 0.5e-6) << k;
      EXPECT_EQ(got[k].code, h.code) << k;
      EXPECT_NEAR(got[k].depth, h.depth, 0.5e-6) << k;
      EXPECT_NEAR(got[k].increment, h.code == CLS_CYCLE_DRILL && h.variant == 2 ? h.increment : got[k].increment,
                  0.5e-6);
      ++k;
    }
  }
  EXPECT_EQ(k, got.size());
  ClsDestroy(&read);
}

TEST(ExampleDrilling, TheLinuxCncProgramDrillsEveryHoleInTheDriversOrder) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  using namespace quenlow_examples;
  Built b;
  const auto holes = DriverHoles(b.job);
  testsupport::ScratchDir dir;
  fs::copy_file(kExamples / "drilled_plate_linuxcnc.ngc", fs::path(dir.path()) / "out.nc");
  const std::string canon =
      posting_test::Rs274Canon(dir.path(), fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;

  // Bottoms computed here from the tools: the drill's point adds r / tan(a/2).
  const double tip = kDrillDiameter / 2 / std::tan(kDrillPointAngle / 2 * kPi / 180);
  const double depth[3] = {kGridDepth + tip, kPeckDepth + tip, kTapDepth};
  struct Bottom {
    double x, y, z;
    int op;
  };
  std::vector<Bottom> bottoms;
  for (int op = 0; op < 3; ++op) {
    for (const Hole& h : holes[op]) {
      const double top = op == 0 && OnBoss(h.top.x, h.top.y) ? kBoss[5] : kPlate[5];
      bottoms.push_back({h.top.x, h.top.y, top - depth[op], op});
    }
  }
  ASSERT_EQ(bottoms.size(), 20u);

  // Walk the interpreter's motions line by line, with its tool changes.
  const double clearance = kBoss[5] + kPartOffset;
  ASSERT_GT(clearance, kBoss[5]);
  size_t next = 0;
  std::vector<size_t> toolChangesAt;  // bottoms reached before each change
  std::vector<int> tools;
  double x = 0, y = 0, z = 0;
  bool started = false;
  for (const std::string& line : posting_test::Lines(canon)) {
    const size_t change = line.find("CHANGE_TOOL(");
    if (change != std::string::npos) {
      toolChangesAt.push_back(next);
      tools.push_back(std::atoi(line.c_str() + change + 12));
    }
    for (const posting_test::Motion& m : posting_test::CanonMotions(line)) {
      ASSERT_FALSE(m.arc) << line;
      // Between holes no move crosses the part below the clearance plane.
      if (started && (std::fabs(m.x - x) > kProgramTol || std::fabs(m.y - y) > kProgramTol)) {
        EXPECT_GE(z, clearance - kProgramTol) << line;
        EXPECT_GE(m.z, clearance - kProgramTol) << line;
      }
      if (m.feed && next < bottoms.size() && std::fabs(m.x - bottoms[next].x) <= kProgramTol &&
          std::fabs(m.y - bottoms[next].y) <= kProgramTol && std::fabs(m.z - bottoms[next].z) <= kProgramTol) {
        ++next;
      }
      // No hole goes through the plate.
      EXPECT_GT(m.z, kPlate[2]) << line;
      x = m.x, y = m.y, z = m.z;
      started = true;
    }
  }
  EXPECT_EQ(next, bottoms.size()) << "first hole not reached: " << next << "\ncanon:\n" << canon;
  // The drill once at the start; the peck drilling keeps it; the tap comes
  // after the last peck-drilled hole and before the first tapped one.
  ASSERT_EQ(tools.size(), 2u) << canon;
  EXPECT_EQ(tools[0], ToolDrillRecord(b.job.drill.get())->toolNumber);
  EXPECT_EQ(toolChangesAt[0], 0u);
  EXPECT_EQ(tools[1], ToolDrillRecord(b.job.tap.get())->toolNumber);
  EXPECT_EQ(toolChangesAt[1], holes[0].size() + holes[1].size());
}

TEST(ExampleDrilling, TheCommandLinePosterGivesTheSamePrograms) {
  // The command-line poster with the committed definitions gives the
  // committed programs from the committed CL file, and counts no error.
  const struct {
    const char* definition;
    const char* program;
  } cases[] = {{"fanuc_mill.spm", "drilled_plate_fanuc.nc"}, {"linuxcnc_mill.spm", "drilled_plate_linuxcnc.ngc"}};
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    const std::string out = dir.file("out");
    const Result r = RunProgram({QUENLOW_POST_PROGRAM, (kExamples / c.definition).string(),
                                 (kExamples / "drilled_plate.cl").string(), out, "--listing", dir.file("out.lis")},
                                dir.path() + ".err");
    EXPECT_EQ(r.status, 0) << c.definition << r.err;
    EXPECT_TRUE(ReadFile(out) == ReadFile(kExamples / c.program)) << c.program;
    const std::string listing = ReadFile(dir.file("out.lis"));
    EXPECT_EQ(listing.find("Error"), std::string::npos) << listing;
  }
}

}  // namespace
