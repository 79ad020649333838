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
    "by less than the tolerance, a sliver a hair wide that the level below takes whole (laps on the star, seed 1: "
    "each level's crossing of the island's wall is read off the line between two positions of the scan's walk "
    "3.5 um apart with the wall's 5.7 mm between them, so the passes along it stand 1.25 um farther out a level; "
    "the middle level misses a node at the wall that the level above and the bottom level, read at the lower "
    "position and by the other family of lines, reach); not all analysed yet)";
inline constexpr char kFaultNeighbour[] =
    "where a part's passes are cut beside neighbours nearer than the tool, its tabs are spaced along the "
    "pieces left, each with the tool's clearance on both sides: pieces too short for the count asked carry "
    "fewer (on seed 1 the first part's two pieces hold 2 of its 4), and the uncut strips between the parts "
    "stand for the rest; the webs counted (tabs and strips) fall short of the 12 asked or one is shorter "
    "than a tab";
inline constexpr char kFaultLoops[] =
    "the passes leave stock where an island's loop meets the other loops farther apart than the tool's "
    "width: uncut spikes up to the pocket's full depth (the offset loops and the laps cut the leftovers "
    "their pass tree finds; among many islands the wave fronts leave 18 nodes on seed 1, the worst 0.235 in "
    "above the floor at (0.71, 0.24), beside an island that falls between the judge's nodes, where the judge "
    "may put the floor a ball reaches too deep: not analysed further)";
inline constexpr char kFaultFlatsLeft[] =
    "part of a flat is left above its allowance: on torus-bumps seed 3 a spot of the plate 4.96 mm in "
    "from the stock's side, where a pass ends beside the next, lies 3.09 mm from every pass at the "
    "plate's level (radius 2.97, flat 2.11) and keeps 0.24 mm over 4 nodes: the rest of the level's "
    "passes gives it no region (not analysed further)";
inline constexpr char kFaultPocketLevelsLeft[] =
    "3Ax Pocket leaves the floor of a channel narrower than the tool (between an island and the outline's "
    "wall) above the judge's floor, which sags there (see the channel floor fault): on seed 1 a bull nose "
    "(radius 0.1246 in, corner 0.0529) centred in the channel 0.2358 in wide rests on both edges with its "
    "tip at -0.0271, the stock is left at -0.0235, the judge's floor -0.0529; on seed 5 (7.70 mm wide, corner "
    "1.41, a channel 5.98 wide) the tool reaches -0.113, the stock -0.107, the judge's floor -0.229; on seed 4 a "
    "ball of radius 0.129 in a channel 0.183 wide reaches -0.038 at its middle and the stock stays at -0.023: "
    "the loops, 0.0763 apart, run along the channel at 2.2597 (tip -0.0238) and 2.1834 (tip -0.0041) either "
    "side of its middle at 2.2428, and the gap's dip (about 0.012 under its lower end at the probe's samples) "
    "stays under the fill passes' allowance of twice the gap's scallop and two tolerances (0.0124)";

inline constexpr char kFaultChannelFloor[] =
    "the judge reads the floor of a channel narrower than the tool too low: it stands the tool on the "
    "map's nodes, and a wall's edge that falls between nodes is met at the next node, beyond the tool's "
    "radius, as if the tool's outer rim touched it (its whole corner height, a ball's whole radius): the "
    "tool sags into the channel by up to that much in the judge's floor only (radial seed 1: a channel "
    "5.24 mm wide between the flush island and the pocket's wall under a bull nose 5.85 wide, corner "
    "0.62: the tool reaches 19.915 there and the stock stands at 19.915, the judge's floor 19.38; "
    "spiral seed 1: a channel 3.43 wide between the step and the round island under a ball of radius "
    "2.37: the tool reaches 10.69, the stock stands at 10.70, the judge's floor 10.37; contour seed 5: "
    "6.04 wide under a bull nose 7.76 wide, corner 1.74: the tool and the stock 19.761, the judge's floor "
    "19.61)";

inline const std::vector<KnownFault>& KnownFaults() {
  static const std::vector<KnownFault> kFaults = {
      {"pocket-3ax", "convex-walls", "left", kFaultPocketLevelsLeft},
      // Faults being mended.
      {"zrough-laps", "star", "bite", kFaultLevel},
      {"zrough-laps", "stepped-floors", "bite", kFaultLevel, 4},
      {"zrough-laps", "stepped-floors", "left", kFaultLevel, 3},
      {"zrough-spiral", "stepped-floors", "bite", kFaultLevel, 9},
      {"zrough-wave", "stepped-floors", "bite", kFaultLevel, 4},
      {"profile-tabs", "close-parts", "holds", kFaultNeighbour},
      // Faults the ground found that are not mended yet.
      {"pocket-wave", "many-islands", "left", kFaultLoops},
      {"contour", "stepped-floors", "left", kFaultChannelFloor, 5},
      {"radial", "stepped-floors", "left", kFaultChannelFloor},
      {"spiral", "stepped-floors", "left", kFaultChannelFloor},
      {"flats-scan", "torus-bumps", "left", kFaultFlatsLeft, 3},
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
