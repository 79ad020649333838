// The polar values of the XY position, [NEXT_NONMDL_L] (distance from the
// origin) and [NEXT_NONMDL_E] (the angle, summed move by move), on generated
// paths: every value written agrees with an independent computation from
// the positions, and a value reached only now and then (a comment naming it,
// the table after the run) is the one a block naming it on every move gets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/tol.h"
#include "post/internal/PostAtan.h"
#include "post/internal/PostRoundMemo.h"
#include "post/internal/PostTurn.h"
#include "tests/support/judge_depth.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingPolar = PostingFixture;

struct Point {
  double x, y;
};

// Moves of the kinds finishing paths have: a wandering walk, moves along the
// X axis and along rays through the origin (no angle), moves across the
// negative X axis (the angle wraps) and fine steps.
std::vector<Point> GeneratePath(unsigned seed, int n, int decimals) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> step(-6.0, 6.0);
  std::uniform_int_distribution<int> kind(0, 9);
  std::vector<Point> path;
  Point p{3.0, 1.0};
  for (int i = 0; i < n; ++i) {
    const int k = kind(rng);
    if (k == 0) {
      p = {p.x + step(rng), 0.0};  // on the X axis
    } else if (k == 1) {
      const double s = 1.0 + std::fabs(step(rng)) / 4.0;  // along the ray through the origin
      p = {p.x * s, p.y * s};
    } else if (k == 2) {
      p = {-std::fabs(step(rng)) - 1.0, (i % 2 == 0 ? 1 : -1) * 0.5 * std::fabs(step(rng))};  // across -X
    } else if (k == 3) {
      p = {p.x + 0.0013, p.y - 0.0007};  // a fine step
    } else {
      p = {p.x + step(rng), p.y + step(rng)};
    }
    // A move to the position it starts from writes no block.
    if (!path.empty() &&
        std::fabs(MathRoundDecimals(p.x, decimals) - MathRoundDecimals(path.back().x, decimals)) < 1e-9 &&
        std::fabs(MathRoundDecimals(p.y, decimals) - MathRoundDecimals(path.back().y, decimals)) < 1e-9) {
      p.x += 0.5;
    }
    path.push_back(p);
  }
  return path;
}

std::string PathCl(const std::vector<Point>& path, int commentEvery) {
  std::string cl = "FEDRAT/MMPM,500\n";
  char line[128];
  for (size_t i = 0; i < path.size(); ++i) {
    std::snprintf(line, sizeof line, "GOTO/%.6f,%.6f,-1.000000\n", path[i].x, path[i].y);
    cl += line;
    if (commentEvery > 0 && (i + 1) % static_cast<size_t>(commentEvery) == 0) {
      std::snprintf(line, sizeof line, "PPRINT/AT %zu E=[NEXT_NONMDL_E] L=[NEXT_NONMDL_L]\n", i);
      cl += line;
    }
  }
  return cl;
}

// The number after `key` in a line, or NaN.
double NumberAfter(const std::string& line, const std::string& key) {
  const std::string padded = " " + line;  // a word at the start of the line
  const size_t at = padded.find(key);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(padded.c_str() + at + key.size(), nullptr);
}

struct Case {
  int decimals;
  double angleScale;  // GENERALMOTION_ScaleFactor: degrees per radian, or another factor
  unsigned seed;
};

void PolarDefinition(PostDefinition_t* d, const Case& c, bool inBlock) {
  d->General.UseSequencNo = 0;
  d->Motion.NumOfDecimalPlaces = c.decimals;
  d->AxisMotion.ScaleFactor = c.angleScale;
  quenlow_examples::SetText(d->Motion.LinearBlock, inBlock
                                                       ? u"[G_CODE] [NEXT_X] [NEXT_Y] L[NEXT_NONMDL_L] E[NEXT_NONMDL_E]"
                                                       : u"[G_CODE] [NEXT_X] [NEXT_Y]");
}

const Case kCases[] = {
    {4, 57.295779513082, 1u}, {4, 57.295779513082, 2u}, {3, 57.295779513082, 3u},
    {4, 1.0, 4u},             {4, -2.5, 5u},            {2, 57.295779513082, 6u},
};

TEST_F(PostingPolar, ValuesWrittenOnEveryMoveAgreeWithTheGeometry) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "decimals " << c.decimals << " scale " << c.angleScale << " seed " << c.seed);
    const std::vector<Point> path = GeneratePath(c.seed, 400, c.decimals);
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) { PolarDefinition(d, c, true); })), 0);
    ASSERT_EQ(Post(PathCl(path, 0)), 0);
    const std::vector<std::string> lines = Lines(Program());
    std::vector<std::string> blocks;
    for (const std::string& l : lines) {
      if (l.find(" E") != std::string::npos && l.find("L") != std::string::npos) blocks.push_back(l);
    }
    ASSERT_EQ(blocks.size(), path.size()) << Program();
    const double unit = std::pow(10.0, -c.decimals);
    Point prev{1.0, 0.0};  // the reference direction of the first move
    Point now{0.0, 0.0};   // the position the blocks have written (X and Y are modal)
    double e = 0.0;
    for (size_t i = 0; i < path.size(); ++i) {
      const double x = NumberAfter(blocks[i], " X");
      const double y = NumberAfter(blocks[i], " Y");
      if (!std::isnan(x)) now.x = x;
      if (!std::isnan(y)) now.y = y;
      EXPECT_NEAR(now.x, path[i].x, unit) << blocks[i];
      EXPECT_NEAR(now.y, path[i].y, unit) << blocks[i];
      const double l = NumberAfter(blocks[i], " L");
      const double written = NumberAfter(blocks[i], " E");
      EXPECT_NEAR(l, std::hypot(now.x, now.y), unit * 0.5 + 1e-9) << blocks[i];
      const double cross = prev.x * now.y - prev.y * now.x;
      const double turn = std::fabs(cross) > kTolZero ? std::atan2(cross, prev.x * now.x + prev.y * now.y) : 0.0;
      const double expected = std::fabs(c.angleScale) > kTolZero ? e + turn * c.angleScale : e + turn;
      // One unit of the last decimal: the rounding, and the angle function's
      // own precision for turns near a half circle.
      EXPECT_NEAR(written, expected, unit) << "move " << i << ": " << blocks[i];
      e = written;  // the chain goes on from the rounded value
      prev = now;
    }
    ASSERT_EQ(Close(), 0);
    std::filesystem::remove(dir_ / "out.nc");
  }
}

TEST_F(PostingPolar, ValuesReachedNowAndThenAreTheOnesOfEveryMove) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "decimals " << c.decimals << " scale " << c.angleScale << " seed " << c.seed);
    const std::vector<Point> path = GeneratePath(c.seed, 300, c.decimals);
    // Every move: the block names both values.
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) { PolarDefinition(d, c, true); }, "every.spm")), 0);
    ASSERT_EQ(Post(PathCl(path, 0)), 0);
    std::vector<std::string> everyL, everyE;
    for (const std::string& l : Lines(Program())) {
      const size_t lAt = l.find(" L");
      const size_t eAt = l.find(" E");
      if (lAt == std::string::npos || eAt == std::string::npos) continue;
      everyL.push_back(l.substr(lAt + 2, eAt - lAt - 2));
      const size_t eEnd = l.find(' ', eAt + 2);
      everyE.push_back(l.substr(eAt + 2, eEnd == std::string::npos ? std::string::npos : eEnd - eAt - 2));
    }
    ASSERT_EQ(everyE.size(), path.size());
    ASSERT_EQ(Close(), 0);
    std::filesystem::remove(dir_ / "out.nc");

    // Now and then: only comments name them, after irregular stretches of moves.
    for (int every : {1, 7, 64}) {
      SCOPED_TRACE(testing::Message() << "a comment every " << every << " moves");
      ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) { PolarDefinition(d, c, false); }, "seldom.spm")), 0);
      ASSERT_EQ(Post(PathCl(path, every)), 0);
      int comments = 0;
      for (const std::string& l : Lines(Program())) {
        size_t move = 0;
        char e[64] = {}, len[64] = {};
        if (std::sscanf(l.c_str(), "(AT %zu E=%63s L=%63[^)])", &move, e, len) != 3) continue;
        ASSERT_LT(move, everyE.size());
        EXPECT_EQ(e, everyE[move]) << l;
        EXPECT_EQ(len, everyL[move]) << l;
        ++comments;
      }
      EXPECT_EQ(comments, static_cast<int>(path.size()) / every);
      // The table after the run, each value first reached by another way:
      // the last move's values.
      TabEntry_t* foundL = nullptr;
      ASSERT_EQ(TabFind(session_.Variables, u"[NEXT_NONMDL_L]", &foundL), 1);
      EXPECT_EQ(std::u16string(foundL->ValueText), Wide(everyL.back()));
      TabEntry_t* slotE = Var(TABSLOT_NEXT_NONMDL_E);
      ASSERT_NE(slotE, nullptr);
      EXPECT_EQ(std::u16string(slotE->ValueText), Wide(everyE.back()));
      EXPECT_NEAR(slotE->DoubleValue, std::strtod(everyE.back().c_str(), nullptr), 1e-9);
      ASSERT_EQ(Close(), 0);
      std::filesystem::remove(dir_ / "out.nc");
    }
  }
}

// Turns of E that nothing reached before their session closed stay there:
// the next session's angles start from its own first move.
TEST_F(PostingPolar, TurnsLeftAtTheCloseOfASessionDoNotReachTheNext) {
  const Case& c = kCases[0];
  const std::vector<Point> first = GeneratePath(7u, 45, c.decimals);
  const std::vector<Point> second = GeneratePath(8u, 90, c.decimals);
  const auto post = [&](const char* name, const std::vector<Point>& path, int every) {
    EXPECT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) { PolarDefinition(d, c, false); }, name)), 0);
    EXPECT_EQ(Post(PathCl(path, every)), 0);
    const std::string program = Program();
    EXPECT_EQ(Close(), 0);
    std::filesystem::remove(dir_ / "out.nc");
    return program;
  };
  const std::string alone = post("alone.spm", second, 10);
  EXPECT_EQ(std::count(alone.begin(), alone.end(), 'E'), 9) << alone;
  post("first.spm", first, 0);
  EXPECT_EQ(post("second.spm", second, 10), alone);
}

// Angles reached only now and then, over many moves, at every count of
// decimals the near way takes and scales of either sign or none: the values
// are those of the library's turn on every move (the kept turns are added
// in runs, each step started from the cell of the sum before it).
TEST_F(PostingPolar, TurnsGatheredOverManyMovesAreTheLibraryOnes) {
  const Case cases[] = {{0, 57.295779513082, 21u}, {1, 57.295779513082, 22u}, {2, -2.5, 23u},
                        {5, 57.295779513082, 24u}, {6, 1.0, 25u},           {7, 57.295779513082, 26u},
                        {4, 0.0, 27u},             {3, 1e-3, 28u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "decimals " << c.decimals << " scale " << c.angleScale);
    const std::string cl = PathCl(GeneratePath(c.seed, 700, c.decimals), 97);
    std::string programs[2];
    std::u16string tables[2];
    for (int fast = 0; fast < 2; ++fast) {
      PostSetFastTurn(fast);
      ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) { PolarDefinition(d, c, false); }, "gathered.spm")), 0);
      ASSERT_EQ(Post(cl), 0);
      programs[fast] = Program();
      TabEntry_t* e = Var(TABSLOT_NEXT_NONMDL_E);
      ASSERT_NE(e, nullptr);
      tables[fast] = e->ValueText;
      ASSERT_EQ(Close(), 0);
      std::filesystem::remove(dir_ / "out.nc");
    }
    PostSetFastTurn(1);
    EXPECT_EQ(programs[1], programs[0]);
    EXPECT_EQ(tables[1], tables[0]);
    EXPECT_EQ(std::count(programs[0].begin(), programs[0].end(), '='), 2 * 7) << programs[0];
  }
}

uint64_t Bits(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The turn of E without the Z terms is the one of the general steps, bit for
// bit, on pairs of positions of every kind the two could part on: random
// ones, the same ray (both ways), opposite rays, rays a few ulps apart, at
// and around the origin tolerance, tiny, huge and not finite coordinates,
// signed zeros, on a line and on an arc, with signed zero and other sums.
TEST(PostingPolarTurn, StepsWithoutZTermsGiveTheGeneralTurn) {
  std::mt19937 rng(11u);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-320, 320);
  std::uniform_int_distribution<int> kind(0, 9);
  const double specials[] = {0.0, -0.0, kTolPoint, -kTolPoint, std::nextafter(kTolPoint, 1.0), 1e-7, 1e-160,
                             1e150, -1e150, 9.9e149, 1e200, HUGE_VAL, -HUGE_VAL, std::nan(""), 5e-324, 1.0};
  const double sums[] = {0.0, -0.0, 1.5, -3.25, 1e300};
  auto any = [&] {
    const int k = kind(rng);
    if (k < 5) return unit(rng) * 100.0;
    if (k < 8) return std::ldexp(unit(rng), exponent(rng));
    return specials[rng() % (sizeof specials / sizeof specials[0])];
  };
  for (int i = 0; i < 400000; ++i) {
    double px = any(), py = any(), nx = 0.0, ny = 0.0;
    switch (i % 6) {
      case 0: nx = any(), ny = any(); break;
      case 1: {  // the same ray, or the opposite one
        const double f = (i % 12 == 1 ? -1.0 : 1.0) * std::fabs(any());
        nx = px * f, ny = py * f;
        break;
      }
      case 2: nx = std::nextafter(px, 1e300), ny = std::nextafter(py, -1e300); break;  // ulps apart
      case 3: nx = -px, ny = -py; break;
      case 4: nx = px + unit(rng) * 1e-9, ny = py + unit(rng) * 1e-9; break;  // a fine step
      default: nx = unit(rng) * 1e-6, ny = unit(rng) * 1e-6; break;  // around the origin tolerance
    }
    for (const bool downAxis : {false, true}) {
      const double e = sums[(i / 6) % (sizeof sums / sizeof sums[0])];
      const double general = PostAddTurnGeneral(e, {px, py, 0.0}, {nx, ny, 0.0}, downAxis);
      const double fast = PostAddTurn(e, px, py, nx, ny, downAxis);
      ASSERT_EQ(Bits(general), Bits(fast)) << "from (" << px << ", " << py << ") to (" << nx << ", " << ny
                                           << ") down " << downAxis << " sum " << e;
    }
  }
}

// The near arctangent keeps its bound in every octant and quadrant: at and
// around the axes and the diagonals, around the switch of its argument at
// tan(pi/8), with signed zeros, over lengths from tiny to huge.
TEST(PostingPolarTurn, NearArctangentStaysWithinItsBound) {
  std::mt19937_64 rng(5u);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  const double kTanEighthPi = std::tan(kPi / 8.0);
  double worst = 0.0;
  const int cases = testsupport::JudgeCases(4000000);
  for (int i = 0; i < cases; ++i) {
    double y = 0.0, x = 0.0;
    const double length = std::ldexp(1.0 + std::fabs(unit(rng)), exponent(rng) % (i % 4 == 0 ? 300 : 8));
    switch (i % 5) {
      case 0:
      case 1: {
        const double a = angle(rng);
        y = length * std::sin(a), x = length * std::cos(a);
        break;
      }
      case 2: {  // near an axis or a diagonal
        const double a = (static_cast<int>(rng() % 8) - 4) * kPi / 4.0 + unit(rng) * 1e-9;
        y = length * std::sin(a), x = length * std::cos(a);
        break;
      }
      case 3: {  // around the switch at tan(pi/8), in each octant
        const double t = kTanEighthPi + unit(rng) * 1e-12;
        const bool steep = rng() % 2 == 0;
        y = (steep ? 1.0 : t) * length, x = (steep ? t : 1.0) * length;
        if (rng() % 2 == 0) y = -y;
        if (rng() % 2 == 0) x = -x;
        break;
      }
      default: {  // on the axes, zeros of either sign
        const double zeros[] = {0.0, -0.0};
        y = rng() % 2 == 0 ? zeros[rng() % 2] : (rng() % 2 == 0 ? length : -length);
        x = y == 0.0 ? (rng() % 2 == 0 ? length : -length) : zeros[rng() % 2];
        break;
      }
    }
    const double near = PostAtan2Near(y, x);
    const double library = std::atan2(y, x);
    const double distance = std::fabs(near - library);
    worst = std::max(worst, distance);
    ASSERT_LE(distance, kPostAtan2Bound) << "atan2(" << y << ", " << x << ") " << library << ", near " << near;
  }
  // The bound is the one of the approximation, not a loose one: the worst
  // case found lies within a factor of its accounting.
  EXPECT_GT(worst, kPostAtan2Bound / 10.0);
  EXPECT_TRUE(std::isnan(PostAtan2Near(0.0, 0.0)));
}

// Where the rounding of two values agrees, every value between rounds as they
// do, and the agreement is the one PostRoundDecimals gives: at and around the
// ties of every decimal count, at whole values, around zero, above 2^52 and
// for counts it does not take; a single value is decided unless it rounds to
// zero or lies above 2^52 scaled.
TEST(PostingPolarTurn, RoundingsOfTwoEndsAgreeOnlyWhenAllBetweenDo) {
  std::mt19937_64 rng(6u);
  std::uniform_int_distribution<int> decimalCount(-1, 9);
  std::uniform_int_distribution<int> steps(0, 4);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const int cases = testsupport::JudgeCases(2000000);
  for (int i = 0; i < cases; ++i) {
    const int n = decimalCount(rng);
    const double cell = std::pow(10.0, -std::max(n, 0));
    double mid = 0.0;
    switch (i % 4) {
      case 0: mid = (std::floor(unit(rng) * 1e4) + 0.5) * cell; break;  // a tie
      case 1: mid = std::floor(unit(rng) * 1e6) * cell; break;           // a whole count of the last decimal
      case 2: mid = unit(rng) * cell; break;                             // around zero
      default: mid = std::ldexp(unit(rng), static_cast<int>(rng() % 70)); break;
    }
    double lo = mid, hi = mid;
    for (int s = steps(rng); s > 0; --s) lo = std::nextafter(lo, -HUGE_VAL);
    for (int s = steps(rng); s > 0; --s) hi = std::nextafter(hi, HUGE_VAL);
    if (i % 3 == 0 && lo == 0.0) lo = -0.0;
    if (rng() % 2 == 0) std::swap(lo, hi);
    double rounded = 0.0;
    const bool alike = PostRoundedAlike(lo, hi, n, &rounded);
    const double a = PostRoundDecimals(lo, n);
    const double b = PostRoundDecimals(hi, n);
    if (alike) {
      ASSERT_EQ(Bits(rounded), Bits(a)) << lo << " to " << hi << ", " << n << " decimals";
      ASSERT_EQ(Bits(rounded), Bits(b)) << lo << " to " << hi << ", " << n << " decimals";
      // Every double between, one by one.
      for (double v = std::min(lo, hi); v < std::max(lo, hi); v = std::nextafter(v, HUGE_VAL)) {
        ASSERT_EQ(Bits(PostRoundDecimals(v, n)), Bits(rounded)) << v << ", " << n << " decimals";
      }
    } else if (lo == hi && n >= 0 && n <= 7 && std::fabs(lo) / cell < 4e15 && a != 0.0) {  // below 2^52 scaled
      ADD_FAILURE() << "one value " << lo << " left open at " << n << " decimals";
    }
  }
  double rounded = 0.0;
  EXPECT_TRUE(PostRoundedAlike(0.12336, 0.12344, 4, &rounded));
  EXPECT_EQ(rounded, PostRoundDecimals(0.1234, 4));
  EXPECT_FALSE(PostRoundedAlike(0.12336, 0.12344, 5, &rounded));
  EXPECT_FALSE(PostRoundedAlike(-1e-9, -1e-9, 4, &rounded));  // zeros are left to the rounding
  EXPECT_FALSE(PostRoundedAlike(-1e-9, 1e-9, 4, &rounded));
  EXPECT_FALSE(PostRoundedAlike(1.0, 1.0, 8, &rounded));
  g_postRoundByMath = true;
  EXPECT_FALSE(PostRoundedAlike(1.0, 1.0, 4, &rounded));
  g_postRoundByMath = false;
}

// The rounded angle after a turn is the one of the library's arctangent, bit
// for bit, and the near way decides it for nearly every ordinary move: moves
// in every quadrant, on one ray and on opposite rays, fine steps, moves from
// and to around the origin tolerance, tiny and huge positions, turns around
// the zero angle snap and around the half turn, about an up and a down axis,
// with sums placed at and around the rounding's ties, for every decimal
// count and angle scales of either sign or none.
TEST(PostingPolarTurn, RoundedTurnIsTheLibraryOneBitForBit) {
  std::mt19937_64 rng(7u);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> angle(-kPi, kPi);
  std::uniform_int_distribution<int> exponent(-200, 200);
  const double scales[] = {57.295779513082323, 57.295779513082, 1.0, -2.5, 0.0, 1e-15, 400.0};
  const int cases = testsupport::JudgeCases(6000000);
  int ordinary = 0;
  int decided = 0;
  for (int i = 0; i < cases; ++i) {
    const double length = i % 7 == 0 ? std::ldexp(1.0 + std::fabs(unit(rng)), exponent(rng)) : 1.0 + 50.0 * std::fabs(unit(rng));
    const double a = angle(rng);
    const double px = length * std::cos(a), py = length * std::sin(a);
    double turn = angle(rng);
    bool isOrdinary = i % 7 != 0;
    switch (i % 9) {
      case 0: turn = 0.0; break;                                               // one ray
      case 1: turn = kPi + unit(rng) * (rng() % 2 == 0 ? 1e-15 : 1e-9); break;  // around the half turn
      case 2: turn = (rng() % 2 == 0 ? 1.0 : -1.0) * (kPostZeroAngle + unit(rng) * 1e-12); break;  // the snap
      case 3: turn = unit(rng) * 1e-9; break;                                  // a fine step
      default: break;
    }
    if (i % 9 < 4) isOrdinary = false;
    const double reach = (i % 11 == 0 ? 1e-6 * (1.0 + unit(rng) * 1e-3) : length * (0.2 + std::fabs(unit(rng))));
    double nx = reach * std::cos(a + turn), ny = reach * std::sin(a + turn);
    if (i % 13 == 0) nx = std::nextafter(px, HUGE_VAL), ny = std::nextafter(py, -HUGE_VAL), isOrdinary = false;
    if (i % 11 == 0) isOrdinary = false;
    const bool downAxis = rng() % 2 == 0;
    const double scale = scales[rng() % (sizeof scales / sizeof scales[0])];
    const bool scaled = std::fabs(scale) > kTolZero;
    const int decimals = static_cast<int>(rng() % 9);
    // The sum before: any, or one that puts the library's sum at or around a tie.
    double e = unit(rng) * 720.0;
    if (i % 3 == 0) {
      const double before = PostAddTurn(0.0, px, py, nx, ny, downAxis);
      const double cell = std::pow(10.0, -decimals);
      const double tie = (std::floor(unit(rng) * 1e3) + 0.5) * cell + unit(rng) * cell * 1e-10 * (rng() % 2);
      e = (scaled ? tie / scale : tie) - before;
    }
    const double library = PostRoundedTurnByLibrary(e, scale, scaled, decimals, px, py, nx, ny, downAxis);
    double near = 0.0;
    const double lb = std::sqrt(nx * nx + ny * ny);
    const bool decides = PostRoundedTurnNear(e, scale, scaled, decimals, px, py, nx, ny, lb, downAxis, &near);
    if (decides) {
      ASSERT_EQ(Bits(near), Bits(library)) << "from (" << px << ", " << py << ") to (" << nx << ", " << ny
                                           << ") down " << downAxis << " sum " << e << " scale " << scale << " "
                                           << decimals << " decimals";
    }
    ASSERT_EQ(Bits(PostRoundedTurn(e, scale, scaled, decimals, px, py, nx, ny, lb, downAxis)), Bits(library));
    if (isOrdinary && decimals <= 7 && i % 3 != 0) {
      ++ordinary;
      decided += decides ? 1 : 0;
    }
  }
  // The library is asked only where a rounding lies within the bound.
  EXPECT_GT(decided, ordinary - ordinary / 1000);
}

}  // namespace
}  // namespace posting_test
