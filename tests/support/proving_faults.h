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
inline constexpr char kFaultHoleWallSliver[] =
    "the helix down a hole's wall is a polygon whose chords lie inside its circle by up to the tolerance; "
    "the exact full circle at the bottom takes the sliver between them (at most the tolerance wide) down "
    "the hole's whole depth in one feed";
inline constexpr char kFaultCorners[] =
    "the level regions round convex corners and curved walls are chords inside the arc: the tool comes "
    "inside the allowance by more than the tolerance";
inline constexpr char kFaultLevel[] =
    "a level leaves part of its region uncut: a level below takes it in one bite, links at a lift height "
    "pass through it, or it stays (where the regions of the levels above keep farther from a wall than a "
    "level's below: a star's sharp tips cut short by the scan's chords, a few hundredths along walls and "
    "where walls close in; not all analysed yet)";
inline constexpr char kFaultTurnEnd[] =
    "the roughing lines keep the allowance off a shoulder at every level: the finishing pass takes that "
    "column, the wall's height of it, as it comes into the corner (and, in front of an overhung face, the "
    "stock down to the face's corner), more than the allowance and a depth of cut, in one feed";
inline constexpr char kFaultFinishIsland[] =
    "finishing passes keep the pieces that run over an island on or near the wall (a retract then starts "
    "inside it)";
inline constexpr char kFaultNeighbour[] =
    "each contour's passes are built alone: they run through the neighbouring contours (and cut the webs "
    "of their tabs)";
inline constexpr char kFaultTabsLevel[] =
    "between parts closer than the tool a stretch of a level is left uncut: the feed of the level below "
    "takes two step-downs at once";
inline constexpr char kFaultCleanupIsland[] =
    "corner clean-up passes take the tool into an island";
inline constexpr char kFaultLoops[] =
    "the passes leave stock where an island's loop meets the other loops farther apart than the tool's "
    "width: uncut spikes up to the pocket's full depth";
inline constexpr char kFaultLeadLast[] =
    "the lead-out of the last level alone runs out through stock the levels above left: it takes more "
    "than a step-down";
inline constexpr char kFaultFlatsLeft[] =
    "part of a flat is left above its allowance: the flat regions' passes do not cover them, and a "
    "plateau a hair above a level height is not cleared";
inline constexpr char kFaultContourLeft[] =
    "beside a wall running along the passes, the ball reaches a strip of the floor below it only from a "
    "window of centres narrower than the stepover (the wall's edge holds it up on one side, its reach "
    "ends on the other): when no pass falls in the window the strip stays up to the wall's height (the "
    "parallel engine's passes, laid from another start, fall in it on this seed)";
inline constexpr char kFaultFlatsIsland[] =
    "the height-buffer regions take an island's inside for a flat: the tool cuts the island down to the "
    "floor and leaves the floor";

inline constexpr char kFaultSlotCorners[] =
    "wave fronts keep the tool's centre within the half width less its radius of the centre curve, whose "
    "ends stop a half width short of a square end: the end is cut round to the slot's half width and the "
    "corners the tool reaches beyond that (out to a round of its own radius) stay at full depth; the "
    "slot passes have no corner clean-up";
inline constexpr char kFaultSlotWallScallops[] =
    "the fronts touch the wall they end on only at their contacts, one stepover apart, and leave scallops "
    "between; where the direction changes from level to level (zigzag, or one way with cut side 1) the "
    "next level's links run along that wall and take the scallops of the level above with their own "
    "step, two step-downs on a sliver (a ring's closing pass, when asked for, follows one of its two walls)";

inline constexpr char kFaultPocketLevelsLeft[] =
    "3Ax Pocket in step-down levels leaves a band of the surface above the floor the tool reaches beside "
    "steps and convex walls: the offset loops projected onto the part do not cover it at any level";
inline constexpr char kFaultOffsetFloor[] =
    "beyond the part's edge the surface offsets ride the box mesh laid under the scan box, twice the "
    "tool's radius and the tolerance under the part's bottom: round a part smaller than its stock the "
    "tool takes the stock's whole height and that much more in one feed";

inline constexpr char kFaultPatternWallLeft[] =
    "radial rays and spiral turns meet the walls at every angle: a few nodes of the floor beside a wall "
    "that a ray or a turn runs along at a glancing angle are reached only from a window of centres "
    "narrower than the step, and stay above the surface the tool reaches (as beside Contour Finish's "
    "passes)";
inline constexpr char kFaultCliffDrop[] =
    "where the tool's side leaves a torus's overhanging belly at its own radius the drop jumps down by up "
    "to the belly's height; the walk brackets the jump with two positions closer than the tolerance, the "
    "lower anywhere between them, often within a rounding of the jump itself: the program's decimals put "
    "it over the higher side, under the drop there by nearly the whole jump (1 mm on radial seed 2). A "
    "lower position moved a tenth of the tolerance clear of the jump mends these, but took Valley "
    "Remachine into a step's wall (stepped-floors seed 4, inch) and is not taken yet";

inline constexpr char kFaultWaterlineCusp[] =
    "where two islands closer than the tool meet, a waterline ends in the cusp between their two curves: "
    "its end point, where the scan lines cross the level, stands inside the other island by a little more "
    "than the tolerance (0.0114 mm on seed 1), and the feed to it (or the retract from it) starts there; "
    "not analysed yet";
inline constexpr char kFaultWaterlineTip[] =
    "in a star's sharp concave point the waterline turns back past where the two walls' curves meet: the "
    "tool comes into the point by a little more than the tolerance (0.0123 mm on seed 1); not analysed yet";
inline constexpr char kFaultWaterlineStepLink[] =
    "the step link down a wall from one level's waterline to the next, beside an overhang's convex corner, "
    "runs into the corner by 0.0102 mm (the tolerance 0.01, the ground's slack 0.0001); not analysed yet";
inline constexpr char kFaultWaterlineRelief[] =
    "over the free-form bumps a flat tool's finishing position (a waterline, a pencil pass) stands inside "
    "a bump (1.5-1.6 mm on the metric seeds, 0.08 in on the inch one) and the links beside it pass "
    "through it; not analysed yet (the bull-nose drop at a relief's edge is a neighbour)";
inline constexpr char kFaultPencilWall[] =
    "a pencil pass along a wall's foot on the islands-on-wall shapes comes into the wall by 0.026 mm "
    "(the tolerance 0.01); not analysed yet";

inline constexpr char kFaultValleyGouge[] =
    "Valley Remachine's passes come into the part by more than the tolerance (a few hundredths of a "
    "millimetre beside walls and islands, up to 0.007 in on the inch seeds) and, with a flat tool, over "
    "the free-form bumps by up to 1.6 mm; not analysed yet";
inline constexpr char kFaultValleyRapid[] =
    "a rapid link of Valley Remachine between its passes takes stock off or comes into the part (up to "
    "0.016 mm, 0.0007 in); not analysed yet";

inline constexpr char kFaultPencilOffsetLift[] =
    "Pencil Trace's offset passes are linked by rapids a clearance above the part's top, not the stock's: "
    "over a stock taller than the part the links run through what roughing left above the part's flat top "
    "(0.3 mm on the seed)";
inline constexpr char kFaultBetweenIsland[] =
    "Between 2 Curves' passes, dropped onto the part, come a hair past the tolerance into a wall with a "
    "flat or bull-nose tool (an island on the wall, an overhanging slab: at most 0.004 mm past it on seeds 1 "
    "to 12); not analysed yet";
inline constexpr char kFaultBetweenLeft[] =
    "Between 2 Curves leaves a strip of a stepped floor above the scallop of its stepover (0.5 mm on the "
    "inch seed with a flat tool) and parts of the free-form bumps' slopes (up to 1.5 mm with a ball); not "
    "analysed yet";
inline constexpr char kFaultProjectSlabEdge[] =
    "a level feed along the floor passes an overhanging slab's corner 0.034 mm nearer than the tool's "
    "radius: its side comes into the slab by 0.02 mm past the tolerance. The drops are right: the feed's "
    "two positions, 55 mm apart, both rest on the floor, and the walk's samples between them miss the "
    "0.9 mm of it where the tool would rest on the slab";

inline const std::vector<KnownFault>& KnownFaults() {
  static const std::vector<KnownFault> kFaults = {
      {"pencil", "islands-on-wall", "gouge", kFaultPencilWall},
      {"pencil", "torus-bumps", "gouge", kFaultWaterlineRelief},
      {"pencil", "torus-bumps", "rapid", kFaultWaterlineRelief},
      {"hfinish-height", "torus-bumps", "gouge", kFaultWaterlineRelief},
      {"hfinish-height", "torus-bumps", "rapid", kFaultWaterlineRelief, 3},
      {"hfinish-hill", "overhang", "gouge", kFaultWaterlineStepLink, 2},
      {"hfinish-hill", "star", "gouge", kFaultWaterlineTip},
      {"hfinish-hill", "torus-bumps", "gouge", kFaultWaterlineRelief},
      {"hfinish-hill", "torus-bumps", "rapid", kFaultWaterlineRelief},
      {"hfinish-scan", "islands-on-wall", "gouge", kFaultWaterlineCusp},
      {"hfinish-scan", "islands-on-wall", "rapid", kFaultWaterlineCusp},
      {"hfinish-scan", "torus-bumps", "gouge", kFaultWaterlineRelief},
      {"hfinish-scan", "torus-bumps", "rapid", kFaultWaterlineRelief},
      {"pocket-3ax", "convex-walls", "left", kFaultPocketLevelsLeft},
      {"pocket-3ax", "stepped-floors", "left", kFaultPocketLevelsLeft},
      {"pocket-3d-offsets", "stock-variants", "bite", kFaultOffsetFloor},
      {"zrough-laps", "convex-walls", "bite", kFaultLevel},
      // Faults being mended.
      {"zrough-laps", "islands-on-wall", "gouge", kFaultCorners},
      {"zrough-laps", "star", "gouge", kFaultCorners},
      {"zrough-laps", "stepped-floors", "gouge", kFaultCorners},
      {"zrough-offset", "star", "gouge", kFaultCorners},
      {"zrough-laps", "islands-on-wall", "bite", kFaultLevel},
      {"zrough-laps", "level-flats", "bite", kFaultLevel},
      {"zrough-laps", "level-flats", "rapid", kFaultLevel},
      {"zrough-laps", "star", "bite", kFaultLevel},
      {"zrough-laps", "stepped-floors", "bite", kFaultLevel},
      {"zrough-laps", "stepped-floors", "left", kFaultLevel},
      {"zrough-laps", "torus-bumps", "bite", kFaultLevel},
      {"zrough-lines", "level-flats", "bite", kFaultLevel},
      {"zrough-offset", "islands-on-wall", "bite", kFaultLevel},
      {"zrough-offset", "level-flats", "rapid", kFaultLevel},
      {"zrough-offset", "overhang", "bite", kFaultLevel, 2},
      {"zrough-offset", "stepped-floors", "bite", kFaultLevel},
      {"zrough-radial", "convex-walls", "bite", kFaultLevel, 2},
      {"zrough-radial", "islands-on-wall", "bite", kFaultLevel},
      {"zrough-spiral", "convex-walls", "bite", kFaultLevel, 2},
      {"zrough-spiral", "islands-on-wall", "bite", kFaultLevel},
      {"zrough-spiral", "overhang", "bite", kFaultLevel, 3},
      {"zrough-spiral", "stepped-floors", "bite", kFaultLevel, 2},
      {"zrough-spiral", "stepped-floors", "left", kFaultLevel, 2},
      {"zrough-spiral", "torus-bumps", "rapid", kFaultLevel},
      {"zrough-wave", "islands-on-wall", "bite", kFaultLevel},
      {"zrough-wave", "stepped-floors", "bite", kFaultLevel},
      {"zrough-wave", "stepped-floors", "left", kFaultLevel},
      {"zrough-wave", "torus-bumps", "left", kFaultLevel},
      {"turn-finish", "flush-face", "bite", kFaultTurnEnd},
      {"turn-finish", "narrow-groove", "bite", kFaultTurnEnd, 3},
      {"turn-finish", "near-face", "bite", kFaultTurnEnd, 3},
      {"turn-finish", "overhang-ends", "bite", kFaultTurnEnd},
      {"turn-finish", "small-arcs", "bite", kFaultTurnEnd, 2},
      {"turn-finish", "undercut", "bite", kFaultTurnEnd, 2},
      {"pocket-finish", "close-parts", "gouge", kFaultFinishIsland, 78},
      {"profile-tabs", "close-parts", "holds", kFaultNeighbour},
      {"pocket-cleanup", "many-islands", "gouge", kFaultCleanupIsland},
      // Faults the ground found that are not mended yet.
      {"pocket-cleanup", "close-parts", "left", kFaultLoops},
      {"pocket-finish", "convex-walls", "left", kFaultLoops},
      {"pocket-finish", "many-islands", "left", kFaultLoops},
      {"pocket-laps", "islands-on-wall", "left", kFaultLoops},
      {"pocket-offset", "many-islands", "left", kFaultLoops},
      {"pocket-wave", "islands-on-wall", "left", kFaultLoops},
      {"pocket-wave", "fine-teeth", "left", kFaultLoops},
      {"pocket-wave", "many-islands", "left", kFaultLoops},
      {"profile", "close-parts", "bite", kFaultLeadLast, 4},
      {"profile-tabs", "close-parts", "bite", kFaultTabsLevel},
      {"flats-scan", "level-flats", "left", kFaultFlatsLeft},
      {"flats-scan", "star", "left", kFaultFlatsLeft},
      {"flats-scan", "stepped-floors", "left", kFaultFlatsLeft},
      {"contour", "stepped-floors", "left", kFaultContourLeft},
      {"radial", "stepped-floors", "left", kFaultPatternWallLeft},
      {"radial", "torus-bumps", "gouge", kFaultCliffDrop, 2},
      {"spiral", "islands-on-wall", "left", kFaultPatternWallLeft},
      {"spiral", "convex-walls", "left", kFaultPatternWallLeft},
      {"spiral", "stepped-floors", "left", kFaultPatternWallLeft},
      {"flats-scan", "torus-bumps", "left", kFaultFlatsLeft},
      {"flats-height", "star", "bite", kFaultFlatsIsland},
      {"flats-height", "star", "gouge", kFaultFlatsIsland},
      {"flats-height", "star", "left", kFaultFlatsIsland},
      // Hole profiling.
      {"hole-profile", "holes", "bite", kFaultHoleWallSliver, 2},
      // Slot machining.
      {"slot", "slots", "left", kFaultSlotCorners, 2},
      {"slot", "open-slots", "left", kFaultSlotCorners, 3},
      {"slot", "slots", "bite", kFaultSlotWallScallops, 7},
      {"slot", "ring-slots", "bite", kFaultSlotWallScallops, 2},
      // Valley Remachine.
      {"valley-remachine", "islands-on-wall", "gouge", kFaultValleyGouge, 5},
      {"valley-remachine", "star", "gouge", kFaultValleyGouge, 1},
      {"valley-remachine", "convex-walls", "gouge", kFaultValleyGouge, 11},
      {"valley-remachine", "torus-bumps", "gouge", kFaultValleyGouge, 1},
      {"valley-remachine", "torus-bumps", "rapid", kFaultValleyRapid, 7},
      // Pencil Trace's offsets.
      {"pencil-offsets", "torus-bumps", "gouge", kFaultWaterlineRelief, 2},
      {"pencil-offsets", "stock-variants", "rapid", kFaultPencilOffsetLift, 4},
      // Between 2 Curves and Toolpath Project.
      {"between-curves", "islands-on-wall", "gouge", kFaultBetweenIsland, 1},
      {"between-curves", "overhang", "gouge", kFaultBetweenIsland, 4},
      {"between-curves", "stepped-floors", "left", kFaultBetweenLeft, 4},
      {"between-curves", "torus-bumps", "gouge", kFaultCliffDrop, 3},
      {"between-curves", "torus-bumps", "left", kFaultBetweenLeft, 4},
      {"toolpath-project", "overhang", "gouge", kFaultProjectSlabEdge, 9},
      {"toolpath-project", "torus-bumps", "gouge", kFaultCliffDrop, 1},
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
