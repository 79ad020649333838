// The proving ground: every landed driver run over every shape family it
// takes, posted with the example definitions, read by LinuxCNC's
// interpreter and judged on the machine's moves (tests/support/
// proving_ground.h). One test per driver and family, each over the seeds
// of the run: seed 1 in the test command; scripts/prove.sh sets the first
// seed, the count and a folder for the programs of the failures through
// QUENLOW_PROVE_SEED, QUENLOW_PROVE_COUNT and QUENLOW_PROVE_OUT, and with
// QUENLOW_PROVE_REPORT set every verdict is printed as a line beginning
// "prove "; with QUENLOW_PROVE_KEEP_ALL set the programs of every case are
// kept, not only the failures' (to compare two builds' output). Under the sanitizers each driver meets a share of its families
// (JudgeCases), none of hundreds of walls or a fine relief; a driver whose
// families cost most there meets only those proving_ground.h's
// CommandFamilies names (the share drawn from them). The Release tests and
// scripts/prove.sh run every family.
//
// A verdict that fails where tests/support/proving_faults.h names the fault
// is expected; the Release tests also run each named fault's seed and
// report a verdict that holds there, so that the row goes when the fault is
// mended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/judge_depth.h"
#include "tests/support/proving_faults.h"
#include "tests/support/proving_ground.h"
#include "tests/support/proving_shapes.h"
#include "tests/support/rs274_interpreter.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct GroundPair {
  const proving::MillDriver* mill = nullptr;
  const proving::MillFamily* millFamily = nullptr;
  const proving::TurnDriver* turn = nullptr;
  const proving::TurnFamily* turnFamily = nullptr;
  // The family's place among the driver's light families (-1 for a heavy
  // one or one outside the command's share), their count, and the
  // driver's place.
  int familyIndex = 0, families = 1, driverIndex = 0;
  // A family of the driver that only scripts/prove.sh runs.
  bool outsideCommand = false;
  std::string driver, family;
};

void PrintTo(const GroundPair& p, std::ostream* os) { *os << p.driver << " on " << p.family; }

// The families of hundreds of walls or a fine relief: their drivers and
// judges take minutes under the sanitizers, so the sanitizer build's share
// is drawn from the others (the Release tests run them all).
bool HeavyFamily(const std::string& name) { return name == "many-islands" || name == "torus-bumps"; }

std::vector<GroundPair> GroundPairs() {
  std::vector<GroundPair> out;
  int d = 0;
  for (const proving::MillDriver& drv : proving::MillDrivers()) {
    const std::vector<const char*>& share = proving::CommandFamilies(drv.name);
    auto outside = [&share](const char* name) {
      return !share.empty() &&
             std::none_of(share.begin(), share.end(), [name](const char* s) { return std::string(s) == name; });
    };
    int f = 0, light = 0;
    for (const char* name : drv.families) light += HeavyFamily(name) || outside(name) ? 0 : 1;
    for (const char* name : drv.families) {
      const bool skipped = HeavyFamily(name) || outside(name);
      for (const proving::MillFamily& fam : proving::MillFamilies()) {
        if (std::string(fam.name) != name) continue;
        GroundPair p;
        p.mill = &drv;
        p.millFamily = &fam;
        p.familyIndex = skipped ? -1 : f;
        p.families = light;
        p.driverIndex = d;
        p.driver = drv.name;
        p.family = fam.name;
        p.outsideCommand = outside(name);
        out.push_back(p);
      }
      if (!skipped) ++f;
    }
    ++d;
  }
  for (const proving::TurnDriver& drv : proving::TurnDrivers()) {
    int f = 0;
    for (const proving::TurnFamily& fam : proving::TurnFamilies()) {
      GroundPair p;
      p.turn = &drv;
      p.turnFamily = &fam;
      p.familyIndex = f;
      p.families = static_cast<int>(proving::TurnFamilies().size());
      p.driverIndex = d;
      p.driver = drv.name;
      p.family = fam.name;
      out.push_back(p);
      ++f;
    }
    ++d;
  }
  return out;
}

std::string TestName(const ::testing::TestParamInfo<GroundPair>& info) {
  std::string name = info.param.driver + "__" + info.param.family;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::strtol(v, nullptr, 10) : fallback;
}

std::string VerdictLine(const proving::CaseResult& r, const proving::Verdict& v, const proving::KnownFault* known) {
  char head[512];
  std::snprintf(head, sizeof head, "prove %s %s seed %u %s %s (%s) %s %s worst %.6g limit %.6g", r.driver.c_str(),
                r.family.c_str(), r.seed, r.shape.c_str(), r.inches ? "inch" : "metric", r.tool.c_str(),
                v.name.c_str(), v.holds ? "holds" : known != nullptr ? "fails (known)" : "FAILS", v.worst, v.limit);
  return std::string(head) + " at " + v.where;
}

class ProvingGround : public ::testing::TestWithParam<GroundPair> {};

TEST_P(ProvingGround, EveryVerdictHolds) {
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const GroundPair& p = GetParam();
  const long first = EnvNumber("QUENLOW_PROVE_SEED", 1), count = EnvNumber("QUENLOW_PROVE_COUNT", 1);
  const bool commandSeeds = first == 1 && count == 1;
  if (p.outsideCommand && !testsupport::FullJudges() && std::getenv("QUENLOW_PROVE_SEED") == nullptr)
    GTEST_SKIP() << "the Release tests and scripts/prove.sh run this family of the driver";
  // Under the sanitizers each driver meets a share of its families, a
  // different one for each driver.
  if (!testsupport::FullJudges()) {
    const int turn = p.familyIndex < 0 ? p.families
                                       : ((p.familyIndex - p.driverIndex) % p.families + p.families) % p.families;
    if (turn >= testsupport::JudgeCases(p.families, 1))
      GTEST_SKIP() << "other families of this driver run under the sanitizers";
  }
  const char* keep = std::getenv("QUENLOW_PROVE_OUT");
  const bool report = std::getenv("QUENLOW_PROVE_REPORT") != nullptr;
  const bool keepAll = std::getenv("QUENLOW_PROVE_KEEP_ALL") != nullptr;
  // The seeds of the run; in the Release tests also each known fault's own.
  std::vector<long> seeds;
  for (long seed = first; seed < first + count; ++seed) seeds.push_back(seed);
  const bool witnesses = commandSeeds && testsupport::FullJudges();
  if (witnesses)
    for (const proving::KnownFault& f : proving::KnownFaults())
      if (p.driver == f.driver && p.family == f.family && std::find(seeds.begin(), seeds.end(), f.seed) == seeds.end())
        seeds.push_back(f.seed);
  std::vector<std::pair<std::string, long>> seen;  // the known faults' verdicts that failed, with their seeds
  for (const long seed : seeds) {
    testsupport::ScratchDir dir;
    const proving::CaseResult r =
        p.mill != nullptr ? proving::RunMillCase(*p.mill, *p.millFamily, static_cast<uint32_t>(seed), dir.path())
                          : proving::RunTurnCase(*p.turn, *p.turnFamily, static_cast<uint32_t>(seed), dir.path());
    bool failed = false;
    for (const proving::Verdict& v : r.verdicts) {
      const proving::KnownFault* known = v.holds ? nullptr : proving::FindKnownFault(p.driver.c_str(), p.family.c_str(), v.name.c_str());
      const std::string line = VerdictLine(r, v, known);
      if (report) std::printf("%s\n", line.c_str());
      if (v.holds) continue;
      failed = true;
      if (known != nullptr) {
        seen.emplace_back(v.name, seed);
        continue;
      }
      ADD_FAILURE() << line << "\nreproduce: scripts/prove.sh " << p.driver << "/" << p.family << " " << seed << " 1";
    }
    if ((failed || keepAll) && keep != nullptr && *keep != 0) {
      const std::string stem = p.driver + "-" + p.family + "-" + std::to_string(seed);
      std::error_code ec;
      fs::create_directories(keep, ec);
      if (!r.cl.empty()) fs::copy_file(r.cl, fs::path(keep) / (stem + ".cl"), fs::copy_options::overwrite_existing, ec);
      if (!r.program.empty())
        fs::copy_file(r.program, fs::path(keep) / (stem + ".ngc"), fs::copy_options::overwrite_existing, ec);
      for (size_t i = 0; i < r.earlier.size(); ++i)
        fs::copy_file(r.earlier[i], fs::path(keep) / (stem + ".before" + std::to_string(i + 1) + ".ngc"),
                      fs::copy_options::overwrite_existing, ec);
      if (!r.description.empty()) testfiles::WriteFile(fs::path(keep) / (stem + ".shape.txt"), r.description);
      if (!r.picture.empty() && fs::exists(r.picture))
        fs::copy_file(r.picture, fs::path(keep) / (stem + ".ppm"), fs::copy_options::overwrite_existing, ec);
    }
  }
  if (!witnesses) return;
  for (const proving::KnownFault& f : proving::KnownFaults()) {
    if (p.driver != f.driver || p.family != f.family) continue;
    if (std::find(seen.begin(), seen.end(), std::make_pair(std::string(f.verdict), static_cast<long>(f.seed))) == seen.end())
      ADD_FAILURE() << "the known fault of " << f.driver << " on " << f.family << " (" << f.verdict << ": " << f.fault
                    << ") is no longer seen at seed " << f.seed
                    << ": when it is mended, remove its row from tests/support/proving_faults.h; else give the row "
                       "a seed that shows it";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDriver, ProvingGround, ::testing::ValuesIn(GroundPairs()), TestName);

// The close parts stand free: no two outlines cross or hold one another
// (overlapping parts make one outline the drivers never see), and the block
// and the hexagon above it are nearer than the tool's diameter, as the
// family promises.
TEST(ProvingShapes, ClosePartsStandApartNearerThanTheTool) {
  const proving::ShapeInput in;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    proving::Draw d(seed);
    const proving::MillShape s = proving::CloseParts(d, in);
    ASSERT_EQ(s.islands.size(), 3u);
    std::vector<proving::Poly> parts;
    for (const proving::Loop& l : s.islands) parts.push_back(proving::Flatten(l, 1e-3));
    for (size_t i = 0; i < parts.size(); ++i) {
      for (size_t j = i + 1; j < parts.size(); ++j) {
        double gap = INFINITY;
        for (size_t a = 0; a < parts[i].size(); ++a) {
          const proving::Pt& a0 = parts[i][a];
          const proving::Pt& a1 = parts[i][(a + 1) % parts[i].size()];
          for (size_t b = 0; b < parts[j].size(); ++b)
            gap = std::min(gap, proving::SegmentSegmentDistance(a0, a1, parts[j][b], parts[j][(b + 1) % parts[j].size()]));
        }
        EXPECT_GT(gap, 0.0) << "parts " << i << " and " << j << " meet";
        EXPECT_FALSE(proving::Inside(parts[i], parts[j][0].x, parts[j][0].y)) << j << " in " << i;
        EXPECT_FALSE(proving::Inside(parts[j], parts[i][0].x, parts[i][0].y)) << i << " in " << j;
        if (i == 0 && j == 2) {
          EXPECT_LT(gap, 2 * in.toolRadius);
        }
      }
    }
  }
}

}  // namespace
