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
    "below reaches by 0.005 to 0.035 mm, up to 3.5 tolerances, the most over a flat level on stepped floors, or "
    "by less than the tolerance, a sliver a hair wide that the level below takes whole (laps on the star, seed 1: the "
    "passes along an island's wall drift 1.25 um outward a level, and the middle level misses a node at the wall "
    "by 1.3 um); not all analysed yet)";
inline constexpr char kFaultTurnUndercut[] =
    "the roughing lines, a depth of cut apart from the stock's top, stop where they meet the lip's tip "
    "grown by the nose and the allowance, and no line falls between the region's bottom and that "
    "circle's bottom (7.91 to 7.97 mm on seed 8, the lowest line at 8.47 mm; on seed 17 the circle "
    "reaches below the region's bottom, so no line can enter the groove): the column in front of the "
    "tip keeps the stock down to the line above, and the finishing pass along the small diameter takes "
    "it in one axial feed, 1.96 mm on seed 8 (at 7.19 mm) and 1.77 mm on seed 17 (at 5.58 mm) where "
    "the allowance and a depth of cut, 1.38 and 1.48 mm, may be, then the groove under the lip (up to "
    "the lip's height over the diameter, 1.61 and 1.87 mm); the lathe material, one radius a cell, "
    "reads the lip over the groove as taken with it, which widens the deep run the judge reads (1.75 "
    "and 1.65 mm), though the deepest cells stand in front of the tip with no part over them";
inline constexpr char kFaultNeighbour[] =
    "where a part's passes are cut beside neighbours nearer than the tool, its tabs are spaced along the "
    "pieces left, each with the tool's clearance on both sides: pieces too short for the count asked carry "
    "fewer (on seed 1 the first part's two pieces hold 2 of its 4), and the uncut strips between the parts "
    "stand for the rest; the webs counted (tabs and strips) fall short of the 12 asked or one is shorter "
    "than a tab";
inline constexpr char kFaultLoops[] =
    "the passes leave stock where an island's loop meets the other loops farther apart than the tool's "
    "width: uncut spikes up to the pocket's full depth (the offset loops and the laps cut the leftovers "
    "their pass tree finds; the wave fronts not analysed yet)";
inline constexpr char kFaultFlatsLeft[] =
    "part of a flat is left above its allowance: on torus-bumps seed 3 a spot of the plate 4.96 mm in "
    "from the stock's side, where a pass ends beside the next, lies 3.09 mm from every pass at the "
    "plate's level (radius 2.97, flat 2.11) and keeps 0.24 mm over 4 nodes: the rest of the level's "
    "passes gives it no region (not analysed further)";
inline constexpr char kFaultPocketLevelsLeft[] =
    "3Ax Pocket in step-down levels leaves a band of the surface above the floor the tool reaches beside "
    "steps and convex walls: the offset loops are laid from the region's boundary, not from the part's "
    "walls, and the projected loops fall on either side of the window of centres that reach the wall's "
    "foot (seed 1 of the stepped floors, a ball of radius 0.1395 in, loops 0.0755 in apart: the last loop "
    "on the floor runs 0.0729 in beyond the radius from the hole's wall, the next 0.0026 in inside it rides "
    "on the wall's edge 0.53 in above the floor, and the strip between stays up to that height; read on the "
    "floor the tool reaches from the prisms' exact outlines, that strip is narrower than the slack, and the "
    "stepped floors' seeds 1 to 5 hold)";

inline constexpr char kFaultTightFit[] =
    "where the tool grown by the allowance fits into a gap between walls or a corner with a little to "
    "spare (a few hundredths to a few tenths of a millimetre), the passes leave it uncut: the tool would "
    "reach the floor there but no pass goes in (zrough-offset on convex-walls seed 1: a bull nose of "
    "radius 3.509 with the allowance 0.494, 4.003 grown, centred at 4.281, 47.558 stands 4.281 from the "
    "pocket's wall and 4.020 from the bar beside it and reaches the floor grown at -5.506; the stock stands "
    "at 0 over 45 nodes; zrough-offset seed 3 and zrough-lines seed 2 on stepped-floors, flat tools 4.299 "
    "and 3.092 grown, between three steps' walls 4.32 to 4.54 and 3.16 to 3.30 away: 2.31 and 3.23 left "
    "above the level the tool reaches; flats-scan on stepped-floors seed 5, 3.799 grown, walls 3.83 to "
    "3.90 away: 1.05 above the flat over 69 nodes; flats-height seed 2, 0.1445 in grown, walls 0.1458 "
    "and 0.1477 away: 0.024 in; 3Ax Pocket on the star seed 1, a ball of 2.189 centred 2.292 from an "
    "arm's wall reaches the floor at -6: 0.84 left a cell from the wall over 6 nodes; Between 2 Curves on "
    "islands-on-wall seed 5, a ball of 2.213 centred 2.301 from an island and 3.486 from the wall: 1.40 "
    "left over 19 nodes; not analysed in the drivers yet)";

inline constexpr char kFaultBetweenLeft[] =
    "Between 2 Curves leaves parts of the free-form bumps' slopes above the scallop of its stepover (up to "
    "1.5 mm with a ball; not analysed yet)";

inline const std::vector<KnownFault>& KnownFaults() {
  static const std::vector<KnownFault> kFaults = {
      {"pocket-3ax", "convex-walls", "left", kFaultPocketLevelsLeft},
      // Faults being mended.
      {"zrough-laps", "star", "bite", kFaultLevel},
      {"zrough-laps", "stepped-floors", "bite", kFaultLevel, 4},
      {"zrough-laps", "stepped-floors", "left", kFaultLevel},
      {"zrough-offset", "stepped-floors", "bite", kFaultLevel, 6},
      {"zrough-spiral", "stepped-floors", "bite", kFaultLevel, 2},
      {"zrough-spiral", "stepped-floors", "left", kFaultLevel, 2},
      {"zrough-wave", "stepped-floors", "bite", kFaultLevel, 4},
      {"zrough-wave", "stepped-floors", "left", kFaultLevel, 2},
      {"turn-finish", "undercut", "bite", kFaultTurnUndercut, 8},
      {"profile-tabs", "close-parts", "holds", kFaultNeighbour},
      // Faults the ground found that are not mended yet.
      {"pocket-wave", "islands-on-wall", "left", kFaultLoops},
      {"pocket-wave", "fine-teeth", "left", kFaultLoops},
      {"flats-scan", "torus-bumps", "left", kFaultFlatsLeft, 3},
      // Gaps the tool fits with little to spare.
      {"zrough-offset", "convex-walls", "left", kFaultTightFit},
      {"zrough-offset", "stepped-floors", "left", kFaultTightFit, 3},
      {"zrough-lines", "stepped-floors", "left", kFaultTightFit, 2},
      {"flats-scan", "stepped-floors", "left", kFaultTightFit, 5},
      {"flats-height", "stepped-floors", "left", kFaultTightFit, 2},
      {"pocket-3ax", "star", "left", kFaultTightFit},
      {"between-curves", "islands-on-wall", "left", kFaultTightFit, 5},
      // Between 2 Curves and Toolpath Project.
      {"between-curves", "torus-bumps", "left", kFaultBetweenLeft, 4},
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
