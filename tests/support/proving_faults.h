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
inline constexpr char kFaultFlatsLeft[] =
    "part of a flat is left above its allowance: on torus-bumps seed 3 a spot of the plate 4.96 mm in "
    "from the stock's side, where a pass ends beside the next, lies 3.09 mm from every pass at the "
    "plate's level (radius 2.97, flat 2.11) and keeps 0.24 mm over 4 nodes: the rest of the level's "
    "passes gives it no region (not analysed further)";
inline constexpr char kFaultTightFit[] =
    "where the tool grown by the allowance fits into a gap between walls or a corner with a little to "
    "spare (a few hundredths to a few tenths of a millimetre), the passes leave it uncut: the tool would "
    "reach the floor there but no pass goes in (zrough-offset on convex-walls seed 1: a bull nose of "
    "radius 3.509 with the allowance 0.494, 4.003 grown, centred at 4.281, 47.558 stands 4.281 from the "
    "pocket's wall and 4.020 from the bar beside it and reaches the floor grown at -5.506; the stock stands "
    "at 0 over 45 nodes; zrough-offset seed 3 and zrough-lines seed 2 on stepped-floors, flat tools 4.299 "
    "and 3.092 grown, between three steps' walls 4.32 to 4.54 and 3.16 to 3.30 away: 2.31 and 3.23 left "
    "above the level the tool reaches. Z-level roughing's patterned region builder never gives a level "
    "these gaps' tool centres, a pocket of them smaller than the part scan's cell p (0.5 mm; 0.469 on "
    "zrough-lines seed 2): on convex-walls seed 1 it lies within one cell, no grid line crosses it and the "
    "part contours of every level have none there (beside the bar's other end the scan finds one, "
    "0.26 x 0.68 mm, 0.09 mm2, and drops it as below); on stepped-floors seed 3 the level at 7.117 has its "
    "contour, 0.19 x 0.50 mm, 0.058 mm2 (0.23 p x p), dropped by the split of self-crossings "
    "(TahScanSplitSelfCrossings drops every closed part contour under p x p once a level has two or more, "
    "though none crossed), and the level's own filter (0.5 p x p) would drop it too; on seed 2 one grid "
    "line alone crosses the gap at 6.369 and 4.367, and its two crossings make a contour of no area, "
    "dropped there; flats-scan on stepped-floors seed 5, 3.799 grown, walls 3.83 to "
    "3.90 away: 1.05 above the flat over 69 nodes; flats-height seed 2, 0.1445 in grown, walls 0.1458 "
    "and 0.1477 away: 0.024 in; in Clear Flats the tool centres that fit (a patch 0.23 by 0.19 mm on seed "
    "5, about 0.004 by 0.003 in on seed 2) lie between the level builders' samples, 0.5 mm apart: one "
    "scan line crosses the patch, in an open chord 0.086 long that the scan builder drops as too short, "
    "and no node of the height grid lies in it; 3Ax Pocket and "
    "Between 2 Curves, which left such gaps too, fill the gaps between their passes)";

inline const std::vector<KnownFault>& KnownFaults() {
  static const std::vector<KnownFault> kFaults = {
      // Faults being mended.
      {"zrough-laps", "stepped-floors", "bite", kFaultLevel, 4},
      {"zrough-laps", "stepped-floors", "left", kFaultLevel, 3},
      {"zrough-spiral", "stepped-floors", "bite", kFaultLevel, 9},
      {"profile-tabs", "close-parts", "holds", kFaultNeighbour, 12},
      // Faults the ground found that are not mended yet.
      {"flats-scan", "torus-bumps", "left", kFaultFlatsLeft, 3},
      // Gaps the tool fits with little to spare.
      {"zrough-offset", "convex-walls", "left", kFaultTightFit},
      {"zrough-offset", "stepped-floors", "left", kFaultTightFit, 3},
      {"zrough-lines", "stepped-floors", "left", kFaultTightFit, 2},
      {"flats-scan", "stepped-floors", "left", kFaultTightFit, 5},
      {"flats-height", "stepped-floors", "left", kFaultTightFit, 2},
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
