// The faults the proving ground finds today, one row each: the driver, the
// shape family, the verdict that fails, what the machine would do and the
// seed that shows it (scripts/prove.sh DRIVER/FAMILY SEED 1 reproduces it).
// The ground expects those verdicts to fail; the Release tests run each
// row's seed and say when its verdict holds there, so that a row goes when
// its fault is mended.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace proving {

struct KnownFault {
  const char* driver;
  const char* family;
  const char* verdict;
  const char* fault;
  uint32_t seed = 1;
};

// What each fault makes the machine do.
inline constexpr char kFaultLevel[] =
    "a level leaves part of its region uncut: a level below takes it in one bite, links at a lift height "
    "pass through it, or it stays (where the regions of the levels above keep farther from a wall than a "
    "level's below: a passage between two walls' reaches narrower than the scan's cell is cut at the "
    "cell, a flat level's region (its own builder) is drawn in from the walls and keeps its corners cut, "
    "a tip the level above left cut is restored below it; the levels above stop short of the wall the level "
    "below reaches by 0.005 to 0.035 mm, up to 3.5 tolerances, the most over a flat level on stepped floors; "
    "not all analysed yet)";
inline constexpr char kFaultNeighbour[] =
    "where a part's passes are cut beside neighbours nearer than the tool, a piece shorter than the tabs "
    "asked with the tool's clearance on both sides carries fewer (on seed 12, inch, the boss's one piece "
    "is 2.326 long where 4 spans of 0.590 need 2.359, the hexagon's 2.138: 3 tabs each, 10 of the 12), the "
    "strip between the block and the hexagon, 0.057 wide, is too narrow to stand for them, and tabs of "
    "neighbouring parts facing each other across a gap meet in one web (twice: the block's and the "
    "hexagon's, 0.949 long, 261 nodes; the hexagon's and the boss's, 0.881): 9 webs of a tab's length "
    "where 12 were asked";
inline constexpr char kFaultTightFit[] =
    "where the tool grown by the allowance fits into a gap between walls with a little to spare (a few "
    "hundredths of a millimetre), the passes leave it uncut: the tool would reach the floor there but no "
    "pass goes in (flats-scan on stepped-floors seed 5, 3.799 grown, walls 3.83 to 3.90 away: 1.05 above "
    "the flat over 69 nodes: one scan line crosses the patch of centres that fit (0.23 by 0.19 mm) in an "
    "open chord 0.086 long that the scan builder drops as too short; tracing such patches afresh from the "
    "chords dropped holds it, but Z-level roughing's flat levels, built by the same builder, then take a "
    "patch the regular levels above lack in one bite (zrough-offset on convex-walls seed 1, 5.51); "
    "flats-height on stepped-floors seed 4, 0.60 over 143 nodes at (41.52, 11.98): the bull nose grown "
    "by the allowance (5.975 across) fits between the pocket's wall (y 9.8145) and the square island "
    "(y 15.9303, x 40.56 to 50.56) with 0.140 to spare, its centres a strip 0.14 wide and some 10 long "
    "(y 12.802 to 12.943) joining two open floors, where the height grid's contours (0.5 apart) give no "
    "region; the height builder searches patches narrower than its cells from its nodes "
    "(TahScanAddSmallPockets), but the rays round a centre found reach three cells at most and the chords "
    "between a ray running free along the strip and its neighbour stopped by a wall keep failing down to "
    "the finest turn, so a strip longer than the rays' reach is no polygon (a strip 8 by 0.14 cut in a "
    "block gives no region at four offsets across the grid's rows); 3Ax Pocket and Between 2 Curves fill "
    "the gaps between their passes)";

inline const std::vector<KnownFault>& KnownFaults() {
  static const std::vector<KnownFault> kFaults = {
      // Faults being mended.
      {"zrough-spiral", "stepped-floors", "bite", kFaultLevel, 17},
      {"profile-tabs", "close-parts", "holds", kFaultNeighbour, 12},
      // Gaps the tool fits with little to spare.
      {"flats-scan", "stepped-floors", "left", kFaultTightFit, 5},
      {"flats-height", "stepped-floors", "left", kFaultTightFit, 4},
  };
  return kFaults;
}

// The row of a failing verdict; null when the failure is news.
inline const KnownFault* FindKnownFault(const char* driver, const char* family, const char* verdict) {
  for (const KnownFault& f : KnownFaults()) {
    if (std::strcmp(f.driver, driver) == 0 && std::strcmp(f.family, family) == 0 && std::strcmp(f.verdict, verdict) == 0)
      return &f;
  }
  return nullptr;
}

}  // namespace proving
