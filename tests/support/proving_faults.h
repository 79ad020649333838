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
    "by less than the tolerance, a sliver a hair wide that the level below takes whole; not all analysed yet)";
inline constexpr char kFaultTurnUndercut[] =
    "the roughing lines stop short of the lip over an undercut, and the finishing pass along the small "
    "diameter takes the groove under the lip (up to the lip's height over the diameter, 1.6 mm on seed "
    "8) across its width in one feed, more than the allowance and a depth of cut (1.38 mm); the lathe "
    "material, one radius a cell, reads the lip over the groove as taken with it: a run 1.75 mm long "
    "where 1.44 mm may be (on seed 17 1.65 mm where 1.55 mm may be)";
inline constexpr char kFaultNeighbour[] =
    "the tabs are spaced along each part's whole boundary: a span that lies on or runs past the end of a "
    "pass clipped beside a neighbour nearer than the tool carries no tab (the split at its ends gives no "
    "three pieces); on seed 1 each of the three parts keeps 2 of its 4, and the webs are the 6 tabs and "
    "the 3 uncut strips between the parts where 12 tabs were asked";
inline constexpr char kFaultLoops[] =
    "the passes leave stock where an island's loop meets the other loops farther apart than the tool's "
    "width: uncut spikes up to the pocket's full depth (the leftover passes take them on seed 1 of the "
    "offset loops and the laps; the rows' seeds, with a ball, and the wave fronts not analysed yet)";
inline constexpr char kFaultLoopsBall[] =
    "a ball (or a bull nose's torus) leaves a ridge between two passes farther apart than the stepover "
    "and nearer than the tool's width, where an island's loop meets the other loops: the leftover passes "
    "are measured with the tool's radius, which a ball reaches only at its centre (seed 1 of the cleanup "
    "on close-parts: passes 3.3 mm apart, radius 2.13 mm, a ridge 0.82 mm high, the stepover's scallop "
    "lower)";
inline constexpr char kFaultFlatsLeft[] =
    "part of a flat is left above its allowance: the flat regions' passes do not cover them, and a "
    "plateau a hair above a level height is not cleared; where offset loops from two fronts meet farther "
    "apart than a bull-nose's flat, the rest of the passes is measured with the tool's whole radius and "
    "the corner leaves its height (level-flats seed 1: a node 2.64 mm from the nearest pass, radius 3.05, "
    "flat 1.60, corner 1.46, left 0.44 mm)";
inline constexpr char kFaultContourLeft[] =
    "beside a wall running along the passes, the ball reaches a strip of the floor below it only from a "
    "window of centres narrower than the stepover (the wall's edge holds it up on one side, its reach "
    "ends on the other): when no pass falls in the window the strip stays up to the wall's height (the "
    "parallel engine's passes, laid from another start, fall in it on this seed)";

inline constexpr char kFaultPocketLevelsLeft[] =
    "3Ax Pocket in step-down levels leaves a band of the surface above the floor the tool reaches beside "
    "steps and convex walls: the offset loops are laid from the region's boundary, not from the part's "
    "walls, and the projected loops fall on either side of the window of centres that reach the wall's "
    "foot (seed 1 of the stepped floors, a ball of radius 0.1395 in, loops 0.0755 in apart: the last loop "
    "on the floor runs 0.0729 in beyond the radius from the hole's wall, the next 0.0026 in inside it rides "
    "on the wall's edge 0.53 in above the floor, and the strip between stays up to that height)";
inline constexpr char kFaultOffsetFloor[] =
    "beyond the part's edge the surface offsets ride the box mesh laid under the scan box, twice the "
    "tool's radius and the tolerance under the part's bottom: round a part smaller than its stock the "
    "tool takes the stock's whole height and that much more in one feed";

inline constexpr char kFaultPatternWallLeft[] =
    "radial rays and spiral turns meet the walls at every angle: a few nodes of the floor beside a wall "
    "that a ray or a turn runs along at a glancing angle are reached only from a window of centres "
    "narrower than the step, and stay above the surface the tool reaches (as beside Contour Finish's "
    "passes)";

inline constexpr char kFaultBetweenLeft[] =
    "Between 2 Curves leaves a strip of a stepped floor above the scallop of its stepover (0.5 mm on the "
    "inch seed with a flat tool) and parts of the free-form bumps' slopes (up to 1.5 mm with a ball): on "
    "the stepped floors a disc of the tool's size, 0.02 in up, in the gap between a tall prism's corner and "
    "the hole's wall (1.996, 0.367 in on seed 4): the two passes beside it, 0.069 in apart, stay at the "
    "prism's top from the stock's edge past it, so the centres that reach its floor lie between them "
    "(likely a window narrower than the stepover, as beside Contour Finish's passes); the bumps not "
    "analysed yet";

inline const std::vector<KnownFault>& KnownFaults() {
  static const std::vector<KnownFault> kFaults = {
      {"pocket-3ax", "convex-walls", "left", kFaultPocketLevelsLeft},
      {"pocket-3ax", "stepped-floors", "left", kFaultPocketLevelsLeft},
      {"pocket-3d-offsets", "stock-variants", "bite", kFaultOffsetFloor},
      {"zrough-laps", "convex-walls", "bite", kFaultLevel},
      // Faults being mended.
      {"zrough-laps", "level-flats", "bite", kFaultLevel},
      {"zrough-laps", "star", "bite", kFaultLevel},
      {"zrough-laps", "stepped-floors", "bite", kFaultLevel, 4},
      {"zrough-laps", "stepped-floors", "left", kFaultLevel},
      {"zrough-laps", "torus-bumps", "bite", kFaultLevel},
      {"zrough-offset", "stepped-floors", "bite", kFaultLevel},
      {"zrough-radial", "islands-on-wall", "bite", kFaultLevel, 2},
      {"zrough-spiral", "convex-walls", "bite", kFaultLevel, 2},
      {"zrough-spiral", "stepped-floors", "bite", kFaultLevel, 2},
      {"zrough-spiral", "stepped-floors", "left", kFaultLevel, 2},
      {"zrough-wave", "stepped-floors", "bite", kFaultLevel, 4},
      {"zrough-wave", "stepped-floors", "left", kFaultLevel, 2},
      {"zrough-wave", "torus-bumps", "left", kFaultLevel},
      {"turn-finish", "undercut", "bite", kFaultTurnUndercut, 8},
      {"profile-tabs", "close-parts", "holds", kFaultNeighbour},
      // Faults the ground found that are not mended yet.
      {"pocket-cleanup", "close-parts", "left", kFaultLoopsBall},
      {"pocket-finish", "convex-walls", "left", kFaultLoopsBall},
      {"pocket-finish", "many-islands", "left", kFaultLoops, 2},
      {"pocket-laps", "islands-on-wall", "left", kFaultLoops, 4},
      {"pocket-offset", "many-islands", "left", kFaultLoopsBall},
      {"pocket-wave", "islands-on-wall", "left", kFaultLoops},
      {"pocket-wave", "fine-teeth", "left", kFaultLoops},
      {"pocket-wave", "many-islands", "left", kFaultLoops},
      {"flats-scan", "level-flats", "left", kFaultFlatsLeft},
      {"flats-scan", "star", "left", kFaultFlatsLeft, 4},
      {"flats-scan", "stepped-floors", "left", kFaultFlatsLeft},
      {"contour", "stepped-floors", "left", kFaultContourLeft},
      {"radial", "stepped-floors", "left", kFaultPatternWallLeft},
      {"spiral", "islands-on-wall", "left", kFaultPatternWallLeft},
      {"spiral", "convex-walls", "left", kFaultPatternWallLeft},
      {"spiral", "stepped-floors", "left", kFaultPatternWallLeft},
      {"flats-scan", "torus-bumps", "left", kFaultFlatsLeft},
      // Between 2 Curves and Toolpath Project.
      {"between-curves", "stepped-floors", "left", kFaultBetweenLeft, 4},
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
