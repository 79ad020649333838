// The shared frame of the 2-axis drivers.
#include "strategies/Path2Axis.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include <vector>

#include "base/bslist.h"
#include "base/log.h"
#include "base/progress.h"
#include "base/tol.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffToolBuild.h"
#include "buffers/LevelRecord.h"
#include "cls/ClsBuild.h"
#include "cls/ClsClean.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsQuery.h"
#include "features/FeatureBasedPathHelper.h"
#include "features/MachHoleFeature.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "regions/TAH.h"
#include "regions/TAHNest.h"
#include "regions/TAvoid.h"
#include "regions/TRACEStartPt.h"
#include "regions/TMREGTrace.h"
#include "regions/TRACEProfile.h"
#include "regions/TRACERound.h"
#include "regions/TRACESort.h"
#include "strategies/Path2AxisProfileBridges.h"
#include "strategies/Path3Axis.h"
#include "strategies/TAHScanNest.h"
#include "strategies/internal/FeedStop.h"
#include "strategies/internal/Path2AxisLevels.h"
#include "strategies/internal/Path2AxisLinks.h"
#include "surface/NlibMesh.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceClosest.h"
#include "trace/traceGraphJoin.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMeasure.h"
#include "trace/traceRestart.h"
#include "mesh/MeshStock.h"
#include "mesh/mesh.h"
#include "trace/tracePolyline.h"
#include "trace/traceFilters.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/Path2Axis";

// ceil(a / b) truncated to an int; 0 for b of 0 or a quotient out of range.
int32_t CeilCount(double a, double b) {
  if (b == 0.0) return 0;
  const double q = std::ceil(a / b);
  if (!std::isfinite(q) || q < 0.0 || q > 2147483647.0) return 0;
  return static_cast<int32_t>(q);
}

// Frees groups whose list nodes borrow their traces, the traces left alone.
void DropBorrowedGroups(TraceListListNode_t** groups) {
  if (*groups == nullptr) return;
  TraceListListNode_t* g = *groups;
  do {
    TraceListNode_t* q = g->traces;
    if (q != nullptr) {
      do {
        q->trace = nullptr;
        q = TraceListNext(q);
      } while (q != g->traces);
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  TraceListListFree(groups);
}

// Frees the pass groups of every node of a pass tree (with the residual
// moves their passes carry).
void FreeTreeGroups(TraceNestNode_t* ring) {
  if (ring == nullptr) return;
  TraceNestNode_t* n = ring;
  do {
    TraceProfileFreeGroups(&n->traceLists);
    FreeTreeGroups(n->children);
    n = TraceNestNext(n);
  } while (n != ring);
}

constexpr int32_t kTypeProfile = 35;
constexpr int32_t kTypeChamferProfile = 52;
constexpr int32_t kTypeRoundProfile = 56;
constexpr int32_t kTypeSecondTrees60 = 60;
constexpr int32_t kTypeProfileCurves = 61;

struct OutputCall {
  int32_t type;
  bool chamfer;
  bool second;
  bool keepSecond;
  bool secondLast;
  double meanTol;
  const MTool_t* tool;
  const MopGlobalParams_t* global;
  const EntryExit_t* record;
  double clearanceZ;
  ClsDocument_t* doc;
  bool feedStop;  // a RAPID before each level stops the output's walk back for the feed in force
};

// The clearance distance of a level's lead moves.
ErrorKind LevelDistance(const OutputCall& c, const TahLevel_t* level, double* distance) {
  *distance = 0.0;
  if (level->traces == nullptr || level->traces->trace == nullptr) return ERR_OK;
  if (c.type == kTypeProfile || c.type == kTypeProfileCurves) {
    const double allowance = c.global->stock - (c.chamfer ? MopChamferOffset(c.global) : 0.0);
    const ErrorKind rc = TraceProfileOffsetDistance(level->traces->trace, c.tool, level->z, allowance,
                                                    MopSideWidth(c.global), distance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else if (c.type == kEntryExitPocket || c.type == kEntryExitFace || c.type == kEntryExitWaveFront) {
    *distance = level->levelValue;
  }
  return ERR_OK;
}

enum LeadWhich { kLeadsBoth, kLeadsEntry, kLeadsExit, kLeadsNone };

ErrorKind LevelLeads(const OutputCall& c, LeadWhich which, int32_t* firstEntry, TahLevel_t* level) {
  if (which == kLeadsNone) return ERR_OK;
  double distance = 0.0;
  ErrorKind rc = LevelDistance(c, level, &distance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The radius the tool sweeps about the passes (the controller's
  // compensation aside), for the last level's exits.
  double sweep = 0.0;
  if (which == kLeadsExit && (c.type == kTypeProfile || c.type == kTypeProfileCurves) && level->traces != nullptr &&
      level->traces->trace != nullptr) {
    rc = TraceProfileOffsetDistance(level->traces->trace, c.tool, level->z, 0.0, 0.0, &sweep);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const int32_t direction = MopDirectionCode(c.global), side = c.global->cutDirection,
                comp = MopCompensationFlag(c.global);
  TraceNestNode_t* n = level->regions;
  if (n == nullptr) return ERR_OK;
  do {
    if (which == kLeadsBoth) {
      rc = PathEntryExitAddMoves(c.meanTol, firstEntry, c.type, direction, side, comp, 1, c.clearanceZ, 0.0,
                                 c.record, level->traces, distance, n);
    } else if (which == kLeadsEntry) {
      rc = PathEntryExitAddEntryMoves(c.meanTol, firstEntry, c.type, direction, side, comp, 1, c.clearanceZ, 0.0,
                                      c.record, level->traces, distance, n);
    } else if (c.type == kTypeProfile || c.type == kTypeProfileCurves) {
      // The last level's exits alone: the levels above cut only the passes.
      rc = PathEntryExitAddExitMovesWithinPasses(c.type, direction, side, comp, 1, c.record, level->traces, distance,
                                                 sweep, n);
    } else {
      rc = PathEntryExitAddExitMoves(firstEntry, c.type, direction, side, comp, 1, c.clearanceZ, 0.0, c.record,
                                     level->traces, distance, n);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != level->regions);
  return ERR_OK;
}

// A tree that is not there writes nothing (not even its marker).
ErrorKind WriteTree(const OutputCall& c, TraceNestNode_t* tree) {
  if (tree == nullptr) return ERR_OK;
  const ErrorKind rc = PathOutputTraceTree(kPath2AxisLevelMarker, tree, c.clearanceZ, 0, 0, 0, c.doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The levels in output order, written: leads, first tree, second tree
// right after it or, with second-trees-last, all second trees at the end.
// `leadOf` tells which lead moves each level gets.
ErrorKind WriteLevels(const OutputCall& c, const std::vector<TahLevel_t*>& levels,
                      const std::vector<LeadWhich>& leadOf) {
  // One first-entry flag for the run of levels, set to 0.
  int32_t firstEntry = 0;
  for (size_t i = 0; i < levels.size(); ++i) {
    const FeedStop stop(c.feedStop, c.doc);
    ErrorKind rc = LevelLeads(c, leadOf[i], &firstEntry, levels[i]);
    if (rc == ERR_OK) rc = WriteTree(c, levels[i]->regions);
    if (rc == ERR_OK && c.second && c.keepSecond && !c.secondLast) rc = WriteTree(c, levels[i]->regionCopies);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (c.second && c.keepSecond && c.secondLast) {
    for (TahLevel_t* level : levels) {
      const FeedStop stop(c.feedStop, c.doc);
      const ErrorKind rc = WriteTree(c, level->regionCopies);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisCopyRegionList(const TraceListNode_t* regions, TraceListNode_t** copy) {
  if (regions == nullptr || copy == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = TahCopyTraceRing(regions, nullptr, copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceListNode_t* from = regions;
  TraceListNode_t* to = *copy;
  do {
    to->regionFlags = from->regionFlags;
    to->segmentCode = from->segmentCode;
    from = TraceListNext(from);
    to = TraceListNext(to);
  } while (from != regions);
  return ERR_OK;
}

void Path2AxisFreeLevel(TahLevel_t** level) {
  if (*level == nullptr) return;
  FreeTreeGroups((*level)->regions);
  FreeTreeGroups((*level)->regionCopies);
  TahFreeLevels(level);
}

void Path2AxisFreeLevelSets(ArrayPtr_t** sets) {
  if (*sets == nullptr) return;
  for (int i = 0; i < ArrayPtrCount(*sets); ++i) {
    auto* ring = static_cast<TahLevel_t*>(ArrayPtrAt(*sets, i));
    while (ring != nullptr) {
      TahLevel_t* level = nullptr;
      BsListPopFirstTyped(&ring, &level);
      Path2AxisFreeLevel(&level);
    }
  }
  ArrayPtrFree(*sets);
  *sets = nullptr;
}

ErrorKind Path2AxisOutputPassLists(int32_t type, int32_t byRegion, const MTool_t* tool,
                                   const MopGlobalParams_t* global, const EntryExit_t* record, int32_t keepSecond,
                                   int32_t secondLast, double clearanceZ, ArrayPtr_t** levelSets,
                                   ClsDocument_t* doc) {
  if (levelSets == nullptr || *levelSets == nullptr || ArrayPtrCount(*levelSets) == 0) {
    if (levelSets != nullptr) Path2AxisFreeLevelSets(levelSets);
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  const bool profileType = type == kTypeProfile || type == kTypeChamferProfile || type == kTypeRoundProfile ||
                           type == kTypeProfileCurves;
  if ((tool == nullptr && profileType) || global == nullptr || record == nullptr || doc == nullptr) {
    Path2AxisFreeLevelSets(levelSets);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  OutputCall c{type, false, false, keepSecond != 0, secondLast != 0, (global->intol + global->outol) * 0.5,
               tool, global, record, clearanceZ, doc, FeedStopAnswersAlike(doc)};
  if (type == kTypeChamferProfile || type == kTypeRoundProfile) {
    c.type = kTypeProfile;
    c.chamfer = true;
  }
  if (type == kTypeSecondTrees60 || type == kTypeProfileCurves) c.second = true;
  // The rings are taken out of the array as they are ordered; what is left
  // in the array or in `taken` is freed on every way out.
  std::vector<TahLevel_t*> rings;
  for (int i = 0; i < ArrayPtrCount(*levelSets); ++i) rings.push_back(static_cast<TahLevel_t*>(ArrayPtrAt(*levelSets, i)));
  ArrayPtrFree(*levelSets);
  *levelSets = nullptr;
  std::vector<TahLevel_t*> taken;
  std::vector<LeadWhich> leadOf;
  ErrorKind rc = ERR_OK;
  if (byRegion != 0) {
    for (TahLevel_t*& ring : rings) {
      std::vector<TahLevel_t*> levels;
      while (ring != nullptr) {
        TahLevel_t* level = nullptr;
        BsListPopFirstTyped(&ring, &level);
        levels.push_back(level);
      }
      // Every level gets both moves, or the first its entry and the last
      // its exit (a single level both).
      std::vector<LeadWhich> which(levels.size(), record->everyLevel != 0 ? kLeadsBoth : kLeadsNone);
      if (record->everyLevel == 0 && !levels.empty()) {
        which.front() = levels.size() == 1 ? kLeadsBoth : kLeadsEntry;
        if (levels.size() > 1) which.back() = kLeadsExit;
      }
      rc = WriteLevels(c, levels, which);
      for (TahLevel_t*& level : levels) Path2AxisFreeLevel(&level);
      if (rc != ERR_OK) break;
    }
  } else {
    std::vector<TahLevel_t*> queue;
    for (TahLevel_t* ring : rings) {
      if (ring != nullptr) queue.push_back(ring);
    }
    rings.clear();
    while (!queue.empty()) {
      size_t best = 0;
      for (size_t i = 1; i < queue.size(); ++i) {
        if (queue[i]->z > queue[best]->z + kPath2AxisLevelTie) best = i;
      }
      TahLevel_t* ring = queue[best];
      queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(best));
      TahLevel_t* level = nullptr;
      BsListPopFirstTyped(&ring, &level);
      taken.push_back(level);
      leadOf.push_back(kLeadsBoth);
      if (ring != nullptr) {
        if (MopDirectionCode(global) == 2) {
          queue.insert(queue.begin(), ring);
        } else {
          queue.push_back(ring);
        }
      }
    }
    rc = WriteLevels(c, taken, leadOf);
  }
  for (TahLevel_t*& level : taken) Path2AxisFreeLevel(&level);
  for (TahLevel_t*& ring : rings) {
    while (ring != nullptr) {
      TahLevel_t* level = nullptr;
      BsListPopFirstTyped(&ring, &level);
      Path2AxisFreeLevel(&level);
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisRefuseSelfCrossing(const TraceListNode_t* list) {
  const TraceListNode_t* n = list;
  if (n == nullptr) return ERR_OK;
  do {
    int32_t crosses = 0;
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      const ErrorKind rc = TraceSelfIntersects(n->trace, &crosses);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (crosses != 0) return ErrorFail(ERR_SELF_INTERSECTING, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind Path2AxisWrapTraceList(int32_t perTrace, TraceListNode_t* list, TraceNestNode_t** out) {
  if (out != nullptr) *out = nullptr;
  if (list == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  auto* node = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  node->next = node;
  node->prev = node;
  if (perTrace == 0) {
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    if (group == nullptr) {
      free(node);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    group->next = group;
    group->prev = group;
    group->traces = list;
    node->traceLists = group;
    *out = node;
    return ERR_OK;
  }
  TraceListNode_t* n = list;
  do {
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    TraceListNode_t* ref = nullptr;
    if (group == nullptr || TraceListNodeCreate(n->trace, &ref) != ERR_OK) {
      free(group);
      DropBorrowedGroups(&node->traceLists);
      free(node);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    ref->segmentCode = n->segmentCode;
    group->next = group;
    group->prev = group;
    group->traces = ref;
    BsListAppendTyped(group, &node->traceLists);
    n = TraceListNext(n);
  } while (n != list);
  *out = node;
  return ERR_OK;
}

void Path2AxisFreeWrap(TraceNestNode_t** node) {
  if (node == nullptr || *node == nullptr) return;
  DropBorrowedGroups(&(*node)->traceLists);
  TraceNestFree(node);
}

ErrorKind Path2AxisRingSink(Ring_t* ring, const void* item) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingAdd(ring, item);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisProfileStepCounts(int32_t combine, int32_t lastLevel, double roughWidth, double roughStep,
                                     double finishWidth, double finishStep, int32_t* roughCount,
                                     double* roughStepOut, int32_t* finishCount, double* finishStepOut) {
  if (roughCount == nullptr || roughStepOut == nullptr || finishCount == nullptr || finishStepOut == nullptr ||
      !std::isfinite(roughWidth) || !std::isfinite(roughStep) || !std::isfinite(finishWidth) ||
      !std::isfinite(finishStep))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *roughCount = 0;
  *roughStepOut = 0.0;
  *finishCount = 0;
  *finishStepOut = 0.0;
  if (combine != 0 && lastLevel == 0) {
    const int32_t n = CeilCount(roughWidth, roughStep);
    if (roughStep == 0.0 || n == 0 || roughWidth / n == 0.0) return ERR_OK;
    const int32_t m = CeilCount(roughWidth + finishWidth, roughWidth / n);
    if (m == 0) return ERR_OK;
    *roughCount = m;
    *roughStepOut = (roughWidth + finishWidth) / m;
  } else {
    if (roughStep != 0.0) {
      *roughCount = CeilCount(roughWidth, roughStep);
      if (*roughCount != 0) *roughStepOut = roughWidth / *roughCount;
    }
    if (finishStep != 0.0) {
      *finishCount = CeilCount(finishWidth, finishStep);
      if (*finishCount != 0) *finishStepOut = finishWidth / *finishCount;
    }
  }
  // A step within kTolZero of 0 makes no pass of its own.
  if (*roughCount != 0 || *finishCount != 0) {
    if (std::fabs(*roughStepOut) > kTolZero) ++*roughCount;
    if (std::fabs(*finishStepOut) > kTolZero) ++*finishCount;
  }
  return ERR_OK;
}

namespace {

// Levels from top down over the depth, both ends also as extra levels.
// Ends at one height (a disc as thick as the slot is high) are one extra
// level: the second would not find the first, already raised by the
// tolerance, and the slot would be cut twice at that height.
ErrorKind FluteLevels(double tolerance, double top, double depth, double bottom, double step, TahLevel_t** levels) {
  Array_t* extra = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(double)), 2, 2, &extra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ArrayAdd(&top, extra);
  if (rc == ERR_OK && std::fabs(top - bottom) > kPath2AxisLevelTie) rc = ArrayAdd(&bottom, extra);
  if (rc == ERR_OK) rc = TahCutLevels(tolerance, top, depth, step, 0.0, 0.0, extra, levels);
  ArrayFree(extra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisFluteLevels(double wallTop, double neckDepth, double tHeight, const MTool_t* tool, double step,
                               TahLevel_t** levels) {
  if (tool == nullptr || levels == nullptr || !std::isfinite(wallTop) || !std::isfinite(neckDepth) ||
      !std::isfinite(tHeight) || !std::isfinite(step))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double f = tool->fluteLength;
  const ErrorKind rc = FluteLevels(kPath2AxisFluteLevelTol, wallTop - neckDepth - f, tHeight - f,
                                   wallTop - neckDepth - tHeight, step, levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisFluteLevelsMargins(double wallTop, double neckDepth, double tHeight, double topAllowance,
                                      double bottomAllowance, const MTool_t* tool, double step, TahLevel_t** levels) {
  if (tool == nullptr || levels == nullptr || !std::isfinite(wallTop) || !std::isfinite(neckDepth) ||
      !std::isfinite(tHeight) || !std::isfinite(topAllowance) || !std::isfinite(bottomAllowance) ||
      !std::isfinite(step))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double f = tool->fluteLength;
  const ErrorKind rc =
      FluteLevels(kPath2AxisLevelTol, wallTop - neckDepth - topAllowance - f, tHeight - topAllowance - bottomAllowance - f,
                  wallTop - neckDepth - tHeight + bottomAllowance, step, levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisGeomFromCurves(const TraceListNode_t* list, Geom_t** geom) {
  if (list == nullptr || geom == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  TraceListNode_t* flat = nullptr;
  ErrorKind rc = TraceListToPolyline(chord, list, &flat);
  if (rc != ERR_OK) {
    TraceFreeList(&flat);
    return ErrorFail(rc, kSrc);
  }
  const Vec3_t down{0.0, 0.0, -1.0};
  TraceListNode_t* n = flat;
  if (n != nullptr) {
    do {
      Mesh_t* mesh = nullptr;
      rc = MeshCreateExtrusion(n->trace, &down, kPath2AxisExtrusionDepth, &mesh);
      if (rc == ERR_OK && mesh != nullptr && *geom == nullptr)
        rc = GeomCreate(kPath2AxisGeomMetric, kPath2AxisGeomSource, geom);
      if (rc == ERR_OK && mesh != nullptr) {
        rc = GeomAddMesh(mesh, *geom);
        if (rc == ERR_OK) mesh = nullptr;
      }
      MeshFree(&mesh);
      n = TraceListNext(n);
    } while (rc == ERR_OK && n != flat);
  }
  TraceFreeList(&flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisProfilePasses(CProgressMonitor* monitor, int32_t type, int32_t secondTree, int32_t offsetSide,
                                 int32_t passMode, int32_t cutSide, int32_t entryOption, double halfTol,
                                 double toolReach, double roughStep, int32_t roughCount, double finishStep,
                                 int32_t finishCount, double firstDistance, double sideWidth, Array_t* crossings,
                                 const MopGlobalParams_t* global, const MTool_t* tool, const EntryExit_t* record,
                                 const TraceListNode_t* contours, double* firstOffset, int32_t levelIndex,
                                 TahLevel_t* level) {
  (void)cutSide;
  (void)entryOption;
  (void)record;
  (void)contours;
  if (level == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (global == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceNestNode_t* tree = secondTree != 0 ? level->regionCopies : level->regions;
  if (tree == nullptr) return ERR_OK;
  double distance = firstDistance;
  if (type == kTypeChamferProfile || type == kTypeRoundProfile) {
    distance -= MopChamferOffset(global);
  } else if (type == kPath2AxisTSlotType) {
    const double beyondShank = tool->radius - tool->shoulderDiameter / 2.0;
    if (beyondShank >= MopChamferOffset(global)) distance += beyondShank - MopChamferOffset(global);
  }
  const double cornerRadius = MopCornerRoundingRadius(global);
  const double* rounding = MopParamsGetRoundCorners(global) != 0 ? &cornerRadius : nullptr;
  ErrorKind rc = TraceProfileFirstPasses(tool, type == kPath2AxisTSlotType ? 1 : 0, level->z, offsetSide, halfTol,
                                         halfTol, distance, sideWidth, MopStartAtMiddle(global), rounding, crossings,
                                         firstOffset, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Corners of the first passes: outside corners from corner kind A, inside
  // ones from kind B; the extension and the loop radius are the chamfer
  // width and offset.
  const TraceProfileCornerParams_t corners{MopParamsGetCornerModeA(global), MopParamsGetCornerModeB(global),
                                           MopParamsGetCornerAMin(global),  MopParamsGetCornerAMax(global),
                                           MopParamsGetCornerBMin(global),  MopParamsGetCornerBMax(global),
                                           MopChamferWidth(global),         MopChamferOffset(global),
                                           distance};
  rc = TraceProfileCornerMoves(&corners, tool, level->z, offsetSide, halfTol, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The further passes of every contour at once (the ring's first passes
  // measured once), then per contour: cancel query, groups, rounding.
  rc = TraceProfileAddPassesAll(tool, level->z, offsetSide, roughStep, roughCount, finishStep, finishCount, halfTol,
                                rounding, 0, toolReach, &halfTol, distance, sideWidth, crossings, tree);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* node = tree;
  do {
    if (node->innerNest != nullptr) {
      if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
      rc = TraceProfileLinkPasses(passMode, levelIndex, roughStep, node);
      if (rc == ERR_OK && MopRoundPassTrees(global) != 0) rc = TraceRoundRegionTree(monitor, 2, roughStep, node);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    node = TraceNestNext(node);
  } while (node != tree);
  return ERR_OK;
}

namespace {

constexpr char16_t kProfileStartBanner[] = u"Starting Profile Machine        ***********************************";
constexpr char16_t kProfileEndBanner[] = u"Ending Profile Machine      ***********************************";
// The inside tolerance the 2-axis drivers work to at the least.
constexpr double kMinTolerance = 1e-6;
// Top modes of the profile contours.
constexpr int32_t kTopFromContour = 1;
constexpr int32_t kTopAbsolute = 2;
// Initial size and growth of the crossing array and of the projection
// contexts' position arrays.
constexpr int kCrossingChunk = 100;
constexpr int kLinkPositionChunk = 500;
// The link check of the clearance block: 1 tests the links against a part.
constexpr int32_t kLinkCheckOn = 1;
// The ordering options of the global block are TraceSort's record as stored.
static_assert(sizeof(TraceSortOptions) == sizeof(MopGlobalParams_t::orderingOptions));

// Everything a profile run builds, freed on every way out.
struct ProfileWork {
  TraceListNode_t* contours = nullptr;
  TraceNestNode_t* wrap = nullptr;
  Array_t* crossings = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  ArrayPtr_t* levelSets = nullptr;
  Array_t* linkPositions = nullptr;
  Array_t* leadPoints = nullptr;
  Array_t* entryLift = nullptr;
  Array_t* exitLift = nullptr;
  Geom_t* linkPart = nullptr;
  ProjSetup_t* linkSetup = nullptr;
  Array_t* linkContextPositions = nullptr;
  ProjContext_t* linkContext = nullptr;
  // The feature profile's: what its boundaries carry back to their
  // features (freed after the contours) and the bridge points handed out
  // with the curve regions.
  FeaturePathAttachments attachments;
  TraceListNode_t* bridgePoints = nullptr;
  ProfileWork() = default;
  ProfileWork(const ProfileWork&) = delete;
  ProfileWork& operator=(const ProfileWork&) = delete;
  ~ProfileWork() {
    ProjContextFree(&linkContext);
    ArrayFree(linkContextPositions);
    ProjSetupFree(&linkSetup);
    GeomFree(&linkPart);
    PathOutputLinkArraysFree(&linkPositions, &leadPoints, &entryLift, &exitLift);
    Path2AxisFreeLevelSets(&levelSets);
    ProjContextFree(&context);
    ArrayFree(positions);
    ArrayFree(crossings);
    Path2AxisFreeWrap(&wrap);
    TraceFreeList(&contours);
    TraceFreeList(&bridgePoints);
    for (FeaturePathAttachment* a : attachments) delete a;
  }
};

// The engage and retract types of the caller's block, -1 while the passes
// are linked and restored on every way out.
class EngageTypesHeld {
 public:
  explicit EngageTypesHeld(MopEngageRetract_t* block)
      : block_(block), engage_(block->engageType), retract_(block->retractType) {
    block_->engageType = -1;
    block_->retractType = -1;
  }
  ~EngageTypesHeld() {
    block_->engageType = engage_;
    block_->retractType = retract_;
  }
  EngageTypesHeld(const EngageTypesHeld&) = delete;
  EngageTypesHeld& operator=(const EngageTypesHeld&) = delete;

 private:
  MopEngageRetract_t* block_;
  int32_t engage_, retract_;
};

// "CUTDIR" "LEFT" (cut side 1) or "RIGHT" just before the MOTION/START
// command: at the front when that command comes first, at the end when the
// document has none.
ErrorKind InsertCutDirection(int32_t cutSide, ClsDocument_t* doc) {
  const char16_t* side = cutSide == 1 ? u"LEFT" : u"RIGHT";
  CLSToolOp_t* start = ClsFindMotionStart(doc);
  ErrorKind rc = ERR_OK;
  if (start == nullptr) {
    rc = ClsAddCommand(u"CUTDIR", side, doc);
  } else if (start == doc->records) {
    CLSToolOp_t* last = ClsPrev(start);
    rc = ClsInsertCommand(u"CUTDIR", side, doc, &last);
    if (rc == ERR_OK) doc->records = last;
  } else {
    CLSToolOp_t* before = ClsFindBeforeMotionStart(doc);
    rc = ClsInsertCommand(u"CUTDIR", side, doc, &before);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The top of a region's contours by the top mode.
ErrorKind RegionTop(const MopGlobalParams_t* global, const TraceListNode_t* regionContours, double* top) {
  Box_t box{};
  const ErrorKind rc = TraceListBox(regionContours, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *top = MopTopMode(global) == kTopAbsolute ? MopAbsoluteTop(global) : box.max[2];
  return ERR_OK;
}

// The cut levels of one region from its top: from the part with the
// projection flag and a set-up, else the rough and finish steps.
ErrorKind RegionCutLevels(const MopGlobalParams_t* global, ProjSetup_t* setup, ProfileWork* work,
                          TraceListNode_t* regionContours, TahLevel_t** ring) {
  double top = 0.0;
  ErrorKind rc = RegionTop(global, regionContours, &top);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (MopProjectionFlag(global) != 0 && setup != nullptr) {
    rc = TahProfileLevels(global->intol * 0.25, top, MopRoughStepDown(global), global->finishDepth,
                          MopFinishStepDown(global), regionContours, setup, work->context, work->positions, ring);
  } else {
    rc = TahCutLevels(kPath2AxisLevelTol, top, global->roughDepth, MopRoughStepDown(global), global->finishDepth,
                      MopFinishStepDown(global), nullptr, ring);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Neighbouring contours --------------------------------------------------------
// Each contour is a region of its own, machined through its levels apart
// from the others; but its passes must keep clear of every part of the
// operation, and the crossing clip of the profile passes sees only the
// contours of one pass tree. So a region's levels carry copies of the
// contours of the other regions that come near it (their boxes within the
// reach of its passes and leads, standing at the level), after its own:
// its passes are clipped against them and its leads checked against them,
// and their own passes are dropped again before the level is written.

// The reach within which another contour can meet a region's passes or
// leads: both clearances (tool radius plus allowance), the widths of the
// pass sets and the longest lead.
double NeighbourReach(const MopGlobalParams_t* global, const EntryExit_t* record, double toolReach,
                      double passWidth) {
  const double lead = std::fmax(std::fmax(record->leadInLength, record->leadOutLength),
                                2.0 * std::fmax(record->leadInRadius, record->leadOutRadius));
  return 2.0 * (std::fabs(toolReach) + std::fabs(global->stock)) + std::fabs(passWidth) + std::fabs(lead) +
         global->intol;
}

// The contours of the list, other than the region's, whose boxes come
// within the reach of the region's box.
ErrorKind NeighbourContours(const TraceListNode_t* all, const TraceListNode_t* region, double reach,
                            std::vector<const Trace_t*>* out) {
  out->clear();
  if (all == nullptr || region == nullptr || !(reach >= 0.0)) return ERR_OK;
  Box_t own{};
  ErrorKind rc = TraceListBox(region, &own);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceListNode_t* n = all;
  do {
    bool mine = false;
    const TraceListNode_t* r = region;
    do {
      mine = mine || r->trace == n->trace;
      r = TraceListNext(r);
    } while (!mine && r != region);
    if (!mine && n->trace != nullptr && n->trace->nodes != nullptr) {
      Box_t box{};
      TraceBox(n->trace, &box);
      const bool apart = box.min[0] > own.max[0] + reach || own.min[0] > box.max[0] + reach ||
                         box.min[1] > own.max[1] + reach || own.min[1] > box.max[1] + reach;
      if (!apart) out->push_back(n->trace);
    }
    n = TraceListNext(n);
  } while (n != all);
  return ERR_OK;
}

// Copies of the neighbours whose tops stand at or above the level appended
// to the level's contours.
ErrorKind AddNeighbours(const std::vector<const Trace_t*>& neighbours, TahLevel_t* level) {
  for (const Trace_t* t : neighbours) {
    Box_t box{};
    TraceBox(t, &box);
    if (box.max[2] < level->z - kPath2AxisLevelTol) continue;
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(t, &copy);
    if (rc == ERR_OK) rc = TraceListAppend(copy, &level->traces);
    if (rc != ERR_OK) {
      RingDestroy(&copy);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// The nodes of a pass tree after the first ownCount dropped with their pass
// groups (and their boundaries, when the tree owns them).
void DropNeighbourNodes(int ownCount, bool owning, TraceNestNode_t** tree) {
  if (*tree == nullptr) return;
  TraceNestNode_t* n = *tree;
  for (int i = 0; i < ownCount; ++i) {
    n = TraceNestNext(n);
    if (n == *tree) return;
  }
  BsListNode_t* head = *tree;
  if (BsListSplitBefore(n, &head) != ERR_OK) return;
  *tree = static_cast<TraceNestNode_t*>(head);
  FreeTreeGroups(n);
  if (owning) {
    TraceNestFreeAll(&n);
  } else {
    TraceNestFree(&n);
  }
}

// The contours of a level's pass tree: every node of the ring and of the
// rings below it.
void TreeContours(TraceNestNode_t* ring, std::vector<const Trace_t*>* out) {
  if (ring == nullptr) return;
  TraceNestNode_t* n = ring;
  do {
    if (n->boundary != nullptr && n->boundary->nodes != nullptr) out->push_back(n->boundary);
    TreeContours(n->children, out);
    n = TraceNestNext(n);
  } while (n != ring);
}

bool LinkTooClose(const Trace_t* link, const std::vector<const Trace_t*>& contours, double clearance) {
  for (const Trace_t* c : contours) {
    double d = DBL_MAX;
    TraceMinDistance(link, c, &d, nullptr, nullptr);
    if (d < clearance) return true;
  }
  return false;
}

// The passes of a contour cut round another one come in pieces, and the
// pass grouping joins two pieces whose ends lie within one and a half steps
// by a straight feed: across the gap where the pieces were clipped round a
// neighbouring contour that line can come nearer the neighbour than the
// tool's clearance. Such a link is dropped and its group split there, so
// that the two pieces are linked through the clearance like any two groups.
ErrorKind SplitLinksTooClose(double clearance, TraceNestNode_t* tree) {
  std::vector<const Trace_t*> contours;
  TreeContours(tree, &contours);
  if (contours.empty()) return ERR_OK;
  TraceNestNode_t* node = tree;
  do {
    TraceListListNode_t* g = node->traceLists;
    while (g != nullptr) {
      TraceListNode_t* bad = nullptr;
      TraceListNode_t* t = g->traces;
      if (t != nullptr) {
        do {
          if (t->segmentCode == PATH_SEG_TRANSITION && t->trace != nullptr && TraceListNext(t) != g->traces &&
              t != g->traces && LinkTooClose(t->trace, contours, clearance)) {
            bad = t;
            break;
          }
          t = TraceListNext(t);
        } while (t != g->traces);
      }
      if (bad == nullptr) {
        g = static_cast<TraceListListNode_t*>(g->next) == node->traceLists ? nullptr
                                                                             : static_cast<TraceListListNode_t*>(g->next);
        continue;
      }
      // The pieces after the link make a new group right after this one.
      TraceListNode_t* rest = TraceListNext(bad);
      ErrorKind rc = BsListSplitBeforeTyped(rest, &g->traces);
      if (rc == ERR_OK) rc = BsListRemoveTyped(bad, &g->traces);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceFreeList(&bad);
      auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
      if (group == nullptr) {
        TraceFreeList(&rest);
        return ErrorFail(ERR_NO_MEMORY, kSrc);
      }
      group->traces = rest;
      BsListNode_t* anchor = g;
      rc = BsListInsertAfter(group, &anchor);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      g = group;
    }
    node = TraceNestNext(node);
  } while (node != tree);
  return ERR_OK;
}

int ListCount(const TraceListNode_t* list) {
  int count = 0;
  const TraceListNode_t* n = list;
  if (n == nullptr) return 0;
  do {
    ++count;
    n = TraceListNext(n);
  } while (n != list);
  return count;
}

// A region's level ring, built with the result `built`, goes into the
// level sets before its passes are made, so that it is freed with them on
// every way out; a failed build, or a ring that cannot be kept, is freed
// here. An empty ring is not kept.
ErrorKind KeepLevelRing(ErrorKind built, TahLevel_t** ring, ProfileWork* work) {
  ErrorKind rc = built;
  if (rc == ERR_OK && *ring != nullptr) rc = ArrayPtrAdd(*ring, work->levelSets);
  if (rc != ERR_OK) {
    TahFreeLevels(ring);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The levels of one region with their contours and passes, added to the
// level sets.
ErrorKind ProfileRegionLevels(CProgressMonitor* monitor, const MopGlobalParams_t* global, const MTool_t* tool,
                              const EntryExit_t* record, double toolReach, ProjSetup_t* setup, ProfileWork* work,
                              TraceListNode_t* regionContours) {
  const double half = global->intol * 0.5;
  TahLevel_t* ring = nullptr;
  ErrorKind rc = KeepLevelRing(RegionCutLevels(global, setup, work, regionContours, &ring), &ring, work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ring == nullptr) return ERR_OK;
  const bool split = MopFinishPassesLast(global) != 0 && MopCombineSteps(global) == 0;
  std::vector<const Trace_t*> neighbours;
  rc = NeighbourContours(work->contours, regionContours,
                         NeighbourReach(global, record, toolReach, MopRoughWidth(global) + MopFinishWidth(global)),
                         &neighbours);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int own = ListCount(regionContours);
  int32_t index = 0;
  TahLevel_t* level = ring;
  do {
    const int32_t last = TahLevelNext(level) == ring ? 1 : 0;
    int32_t roughCount = 0, finishCount = 0;
    double roughStep = 0.0, finishStep = 0.0;
    rc = Path2AxisProfileStepCounts(MopCombineSteps(global), last, MopRoughWidth(global), MopRoughStep(global),
                                    MopFinishWidth(global), MopFinishStep(global), &roughCount, &roughStep,
                                    &finishCount, &finishStep);
    if (rc == ERR_OK) rc = TahCopyTraceRing(regionContours, nullptr, &level->traces);
    if (rc == ERR_OK) rc = AddNeighbours(neighbours, level);
    if (rc == ERR_OK) rc = TahNestWrapLevel(level);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const int32_t link = MopDirectionCode(global);
    const double side = MopSideWidth(global);
    if (split) {
      rc = TahNestCopyLevelTraces(level);
      if (rc == ERR_OK) {
        rc = Path2AxisProfilePasses(monitor, kPath2AxisProfileType, 0, 1, link, 0, 0, half, toolReach, roughStep,
                                    roughCount, 0.0, 0, finishCount * finishStep + global->stock, side,
                                    work->crossings, global, tool, record, nullptr, nullptr, index, level);
      }
      if (rc == ERR_OK) {
        rc = Path2AxisProfilePasses(monitor, kPath2AxisProfileType, 1, 1, link, 0, 0, half, toolReach, finishStep,
                                    finishCount, 0.0, 0, global->stock, side, work->crossings, global, tool, record,
                                    nullptr, nullptr, index, level);
      }
    } else {
      rc = Path2AxisProfilePasses(monitor, kPath2AxisProfileType, 0, 1, link, 0, 0, half, toolReach, roughStep,
                                  roughCount, finishStep, finishCount, global->stock, side, work->crossings, global,
                                  tool, record, nullptr, nullptr, index, level);
    }
    if (rc == ERR_OK && !neighbours.empty()) {
      rc = SplitLinksTooClose(toolReach + global->stock - half, level->regions);
      if (rc == ERR_OK && split) rc = SplitLinksTooClose(toolReach + global->stock - half, level->regionCopies);
    }
    DropNeighbourNodes(own, false, &level->regions);
    DropNeighbourNodes(own, true, &level->regionCopies);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ++index;
    level = TahLevelNext(level);
  } while (level != ring);
  return ERR_OK;
}

// The profile run's link check, kept with the rest of its work.
ErrorKind LinkCheckContext(CProgressMonitor* monitor, const MTool_t* tool, const MopGlobalParams_t* global,
                           Geom_t* part, ProfileWork* work) {
  Path2AxisLinkCheck check;
  const ErrorKind rc = Path2AxisLinkCheckMake(monitor, global->intol, tool, global, part, work->contours, &check);
  work->linkPart = check.part;
  work->linkSetup = check.setup;
  work->linkContextPositions = check.positions;
  work->linkContext = check.context;
  check.part = nullptr;
  check.setup = nullptr;
  check.positions = nullptr;
  check.context = nullptr;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The frame of both profile drivers: the banners, the caller's set-up
// freed and its pointer cleared (ERR_BAD_ARG without the address), the
// document cleared on failure.
template <typename Run>
ErrorKind ProfileFramed(ProjSetup_t** setup, ClsDocument_t* doc, const Run& run) {
  LogWrite(kProfileStartBanner);
  ErrorKind rc = ERR_OK;
  if (setup == nullptr) {
    rc = ErrorFail(ERR_BAD_ARG, kSrc);
  } else {
    rc = run(*setup);
    ProjSetupFree(setup);
  }
  if (rc != ERR_OK && doc != nullptr) ClsClear(doc);
  ProgressReset();
  LogWrite(kProfileEndBanner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind LinkWrittenPasses(const Stock_t* stock, const MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                            const MopClearance_t* clearance, double clearanceZ, ProjContext_t* context,
                            ClsDocument_t* doc) {
  const int32_t one = 1;
  return Path2AxisLinkWrittenPasses(global->intol, &one, stock, engageRetract, clearance, clearanceZ, context, doc);
}

// The contours in the block's trace order; *byRegion the region ordering,
// by region for a single contour.
ErrorKind SortContours(const MopGlobalParams_t* global, ProfileWork* work, int32_t* byRegion) {
  *byRegion = MopRegionOrdering(global);
  if (*byRegion == 0 && TraceListNext(work->contours) == work->contours) *byRegion = 1;
  TraceSortOptions order{};
  __builtin_memcpy(&order, global->orderingOptions, sizeof order);
  const ErrorKind rc = TraceSort(&order, &work->contours);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The tool's reach beside its axis: the top radius of a tapered tool, else
// its radius, less its allowance.
double ToolReach(const MTool_t* tool) {
  return (tool->taperAngle > 0.0 ? tool->topRadius : tool->radius) - tool->allowance;
}

// The clearance plane by the clearance block, raised to the top of the
// contours' box (*contoursTop) where the block asks for it.
ErrorKind ContoursClearance(const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                            const MopClearance_t* clearance, const TraceListNode_t* contours,
                            const ClsDocument_t* doc, double* clearanceZ, double* contoursTop) {
  const CvFrame_t frame{doc->origin, doc->axes};
  ErrorKind rc = Path3AxisComputeClearanceZ(&frame, stock, part, nullptr, curveSet, clearance, clearanceZ);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Box_t box{};
  rc = TraceListBox(contours, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Path3AxisRaiseClearance(clearance, box.max[2], clearanceZ);
  *contoursTop = box.max[2];
  return ERR_OK;
}

// The crossing array and, with the part-orientation or projection flag, a
// projection context on the caller's set-up (ERR_BAD_ARG without one).
ErrorKind CrossingsAndProjection(const MopGlobalParams_t* global, ProjSetup_t* setup, ProfileWork* work) {
  ErrorKind rc =
      ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), kCrossingChunk, kCrossingChunk, &work->crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (MopPartOrientation(global) == 0 && MopProjectionFlag(global) == 0) return ERR_OK;
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kCrossingChunk, kCrossingChunk, &work->positions);
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, work->positions, ProjSinkAppend, nullptr, &work->context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The contours' direction: by the part side test with the part-orientation
// flag, else by the cut side.
ErrorKind OrientContours(const MopGlobalParams_t* global, ProjSetup_t* setup, ProfileWork* work) {
  const ErrorKind rc = Path2AxisOrientContours(global, setup, work->positions, work->context, work->contours);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Profile(CProgressMonitor* monitor, const Stock_t* stock, Geom_t* part, const GeomSet_t* curveSet,
                  const MTool_t* tool, const MopGlobalParams_t* callerGlobal, MopEngageRetract_t* engageRetract,
                  const MopClearance_t* clearance, ProjSetup_t* setup, const TraceListNode_t* regions,
                  const CMopMachFeatures* features, ClsDocument_t* doc) {
  // 1.
  if (tool == nullptr || callerGlobal == nullptr || engageRetract == nullptr || clearance == nullptr ||
      doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CMachHoleFeature* hole = features != nullptr ? features->GetSingleHoleFeature() : nullptr;
  if (regions == nullptr && hole == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The driver reads a copy of the block: a hole feature sets the
  // part-orientation flag there, never in the caller's block.
  MopGlobalParams_t local = *callerGlobal;
  MopGlobalParams_t* global = &local;
  if (monitor != nullptr) monitor->Start();
  // 2.
  EntryExit_t record{};
  ErrorKind rc = PathEntryExitFromParams(kEntryExitProfile, engageRetract, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(global->intol >= kMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  const double quarter = global->intol * 0.25;
  ProfileWork work;
  // 3.
  if (regions != nullptr) {
    rc = Path2AxisRefuseSelfCrossing(regions);
    if (rc == ERR_OK) rc = TmregTraceToTraces(1, quarter, regions, &work.contours);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (work.contours == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  } else {
    const CvFrame_t frame = features->GetSingleFeature()->frame;
    work.contours = hole->GetTracesAtDepth(&frame, MopHoleDepth(global));
    if (work.contours == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    // The hole's side is found by the part side test where a projection
    // set-up can make it; without one it comes from the cut side.
    if (setup != nullptr) global->flatRegionSwitch = 1;
  }
  // 4.
  rc = Path2AxisSetTopHeights(global, setup, kPath2AxisDropContact, work.contours);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5.
  int32_t byRegion = 0;
  rc = SortContours(global, &work, &byRegion);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 6.
  const double toolReach = ToolReach(tool);
  double clearanceZ = 0.0, contoursTop = 0.0;
  rc = ContoursClearance(stock, part, curveSet, clearance, work.contours, doc, &clearanceZ, &contoursTop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (contoursTop > clearanceZ) clearanceZ = contoursTop + toolReach;
  // 7.
  rc = CrossingsAndProjection(global, setup, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 8.
  rc = OrientContours(global, setup, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 9.
  rc = Path2AxisWrapTraceList(1, work.contours, &work.wrap);
  if (rc == ERR_OK) rc = PathOutputLinkArraysCreate(&work.linkPositions, &work.leadPoints, &work.entryLift,
                                                    &work.exitLift);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 10.
  rc = InsertCutDirection(global->cutDirection, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 11.
  rc = ArrayPtrCreate(8, 8, &work.levelSets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListListNode_t* group = work.wrap->traceLists;
  do {
    rc = ProfileRegionLevels(monitor, global, tool, &record, toolReach, setup, &work, group->traces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    group = static_cast<TraceListListNode_t*>(group->next);
  } while (group != work.wrap->traceLists);
  // 12.
  ProjContextFree(&work.context);
  rc = Path2AxisOutputPassLists(kPath2AxisProfileType, byRegion, tool, global, &record, 1,
                                MopFinishPassesLast(global), clearanceZ, &work.levelSets, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 13.
  if (MopCancelAfterOutput(global) != 0 && ProgressMonitorCancelled(monitor) != 0)
    return ErrorFail(ERR_CANCELLED, kSrc);
  // 14.
  if (clearance->relinkFlag == kLinkCheckOn) {
    rc = LinkCheckContext(monitor, tool, global, nullptr, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = LinkWrittenPasses(stock, global, engageRetract, clearance, clearanceZ, work.linkContext, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisSetTopHeights(const MopGlobalParams_t* global, ProjSetup_t* setup, int32_t dropAt,
                                 TraceListNode_t* boundaries) {
  const int32_t mode = MopTopMode(global);
  if (boundaries == nullptr || (mode != kTopFromContour && mode != kTopAbsolute)) return ERR_OK;
  TraceListNode_t* n = boundaries;
  do {
    if (mode == kTopAbsolute) {
      TraceSetZ(MopAbsoluteTop(global), n->trace);
    } else {
      Vec3_t mid{}, tangent{};
      const ErrorKind rc = TraceEndTangent(2, n->trace, &mid, &tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (MopProjectionFlag(global) != 0 && setup != nullptr) {
        TposResult_t at{};
        const Vec3_t down{0.0, 0.0, -1.0};
        const ErrorKind prc = ProjPositionAtPoint(setup, &mid, &down, &at);
        if (prc != ERR_OK) return ErrorFail(prc, kSrc);
        if (TposIsValid(&at) != 0)
          TraceSetZ(dropAt == kPath2AxisDropContact ? at.contactPoint.z : at.toolPosition.z, n->trace);
      } else {
        TraceSetZ(mid.z + MopTopOffset(global), n->trace);
      }
    }
    n = TraceListNext(n);
  } while (n != boundaries);
  return ERR_OK;
}

ErrorKind Path2AxisMakeTopLevel(double z, TraceListNode_t** boundaries, TahLevel_t** top) {
  *top = TahLevelCreate(z);
  if (*top == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  TahLevel_t* level = *top;
  level->traces = *boundaries;
  *boundaries = nullptr;
  ErrorKind rc = TahNestWrapLevel(level);
  // The list's nodes go; their traces now belong to the tree.
  TraceListNode_t* n = level->traces;
  if (n != nullptr) {
    do {
      n->trace = nullptr;
      n = TraceListNext(n);
    } while (n != level->traces);
  }
  TraceFreeList(&level->traces);
  if (rc == ERR_OK) rc = TraceNestBuild(&level->regions);
  if (rc == ERR_OK) rc = TraceNestSplitLevelsDepthFirst(&level->regions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisRegionCutLevels(const MopGlobalParams_t* global, double top, bool projected, ProjSetup_t* setup,
                                   TraceNestNode_t* node, Array_t* extraLevels, Gbuff_t** heights, TahLevel_t** ring) {
  ErrorKind rc = ERR_OK;
  if (projected && setup != nullptr) {
    rc = GbuffCreateForTrace(node->boundary, setup, heights);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Array_t* extra = nullptr;
  if (global->flatLevels != 0) {
    ArrayClear(extraLevels);
    rc = TahRegionTreeLevels(node, extraLevels);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    extra = extraLevels;
  }
  if (projected) {
    rc = TahFaceLevels(kPath2AxisLevelTol, top, MopRoughStepDown(global), global->finishDepth,
                       MopFinishStepDown(global), extra, node, *heights, ring);
  } else {
    rc = TahCutLevels(kPath2AxisLevelTol, top, global->roughDepth, MopRoughStepDown(global), global->finishDepth,
                      MopFinishStepDown(global), extra, ring);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisInsertCutDirection(int32_t cutSide, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = InsertCutDirection(cutSide, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

double Path2AxisToolReach(const MTool_t* tool) { return ToolReach(tool); }

ErrorKind Path2AxisOrientContours(const MopGlobalParams_t* global, ProjSetup_t* setup, Array_t* positions,
                                  ProjContext_t* context, TraceListNode_t* contours) {
  if (global == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (MopPartOrientation(global) != 0 && setup != nullptr) {
    const MTool_t* setupTool = setup->tool;
    const double radius = setupTool->taperAngle > 0.0 ? setupTool->topRadius : setupTool->radius;
    rc = TahScanOrientTraces(0, 5.0 * global->intol + radius, positions, context, contours);
  } else {
    rc = TraceProfileSetDirection(global->cutDirection, contours);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisLinkCheckMake(CProgressMonitor* monitor, double tolerance, const MTool_t* tool,
                                 const MopGlobalParams_t* global, Geom_t* part, const TraceListNode_t* contours,
                                 Path2AxisLinkCheck* check) {
  if (tool == nullptr || global == nullptr || check == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (part == nullptr) {
    if (contours == nullptr || Path2AxisGeomFromCurves(contours, &check->part) != ERR_OK || check->part == nullptr)
      return ERR_OK;
    part = check->part;
  }
  MTool_t* shrunk = nullptr;
  if (MToolOffsetCopy(tool, -tolerance * 0.25, &shrunk) != ERR_OK || shrunk == nullptr) {
    shrunk = static_cast<MTool_t*>(calloc(1, sizeof(MTool_t)));
    if (shrunk == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    const ErrorKind rc = MToolCopy(tool, shrunk);
    if (rc != ERR_OK) {
      MToolFree(&shrunk);
      return ErrorFail(rc, kSrc);
    }
  }
  // The set-up takes the tool, also when it fails after its first step.
  if (ProjSetupCreate(monitor, 0, tolerance, tolerance, global->stock, shrunk, part, &check->setup) != ERR_OK)
    return ERR_OK;
  Path2AxisLinkContextOn(check->setup, check);
  return ERR_OK;
}

void Path2AxisLinkContextOn(ProjSetup_t* setup, Path2AxisLinkCheck* check) {
  if (setup == nullptr || check == nullptr) return;
  if (check->positions == nullptr && ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kLinkPositionChunk,
                                                 kLinkPositionChunk, &check->positions) != ERR_OK)
    return;
  if (ProjContextCreate(setup, nullptr, nullptr, check->positions, ProjSinkAppend, nullptr, &check->context) !=
      ERR_OK)
    check->context = nullptr;
}

ErrorKind Path2AxisLinkWrittenPasses(double tolerance, const int32_t* sideWord, const Stock_t* stock,
                                     MopEngageRetract_t* engageRetract, const MopClearance_t* clearance,
                                     double clearanceZ, ProjContext_t* context, ClsDocument_t* doc) {
  {
    const EngageTypesHeld held(engageRetract);
    ErrorKind rc = PathOutputLinkPasses(tolerance, stock, context, engageRetract, clearance, clearanceZ, 1, doc);
    if (rc == ERR_OK) rc = PathOutputAddEntryMoves(tolerance, nullptr, sideWord, engageRetract, clearanceZ, doc);
    if (rc == ERR_OK) rc = PathOutputAddExitMoves(tolerance, nullptr, sideWord, engageRetract, clearanceZ, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ErrorKind rc = ClsLinearizeArcs(1, tolerance, 2.0 * tolerance, doc);
  if (rc == ERR_OK) rc = ClsRemoveInvalidMoves(doc);
  if (rc == ERR_OK) rc = ClsRemoveRepeats(doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisProfile(CProgressMonitor* monitor, int32_t type, const Stock_t* stock, Geom_t* part,
                           const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* global,
                           MopEngageRetract_t* engageRetract, const MopClearance_t* clearance, ProjSetup_t** setup,
                           const TraceListNode_t* regions, const CMopMachFeatures* features, ClsDocument_t* doc) {
  (void)type;
  const ErrorKind rc = ProfileFramed(setup, doc, [&](ProjSetup_t* given) {
    return Profile(monitor, stock, part, curveSet, tool, global, engageRetract, clearance, given, regions, features,
                   doc);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The chord tolerance of the tolerance table.
double ChordTolerance() {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  return chord;
}

// Adds the mesh to the geometry, made on the first mesh; the mesh is the
// geometry's once added.
ErrorKind AddMeshTo(Mesh_t** mesh, Geom_t** geom) {
  ErrorKind rc = ERR_OK;
  if (*geom == nullptr) rc = GeomCreate(kPath2AxisGeomMetric, kPath2AxisGeomSource, geom);
  if (rc == ERR_OK) rc = GeomAddMesh(*mesh, *geom);
  if (rc == ERR_OK) *mesh = nullptr;
  MeshFree(mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The traces of the list nested and meshed as one planar region at their
// lowest height; the list stays the caller's.
ErrorKind MeshNested(double tolerance, TraceListNode_t* list, Geom_t** geom) {
  if (list == nullptr) return ERR_OK;
  Box_t box{};
  ErrorKind rc = TraceListBox(list, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceNestNode_t* ring = nullptr;
  rc = TraceNestFromList(list, &ring);
  if (rc == ERR_OK) rc = TraceNestBuild(&ring);
  Mesh_t* mesh = nullptr;
  if (rc == ERR_OK) rc = NlibMeshPlanarRegion(tolerance, ring, &box, &mesh);
  TraceNestFree(&ring);
  if (rc == ERR_OK && mesh != nullptr) rc = AddMeshTo(&mesh, geom);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Polylines of the boundaries of the ring's nodes.
ErrorKind RingPolylines(double tolerance, const TraceNestNode_t* ring, TraceListNode_t** out) {
  TraceListNode_t* bounds = nullptr;
  const TraceNestNode_t* n = ring;
  ErrorKind rc = ERR_OK;
  do {
    if (n->boundary != nullptr) {
      rc = TraceListAppend(const_cast<Trace_t*>(n->boundary), &bounds);
      if (rc != ERR_OK) break;
    }
    n = TraceNestNext(n);
  } while (n != ring);
  if (rc == ERR_OK && bounds != nullptr) rc = TraceListToPolyline(tolerance, bounds, out);
  // The list only borrowed the boundaries.
  TraceListNode_t* b = bounds;
  if (b != nullptr) {
    do {
      b->trace = nullptr;
      b = TraceListNext(b);
    } while (b != bounds);
  }
  TraceFreeList(&bounds);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Every boundary of the tree (walked with an explicit stack) as a polyline
// into *flat, and those polylines nested into *nest (the nest refers to the
// traces of *flat). Both are the caller's to free, also on failure.
ErrorKind NestedBoundaryPolylines(double chord, const TraceNestNode_t* tree, TraceListNode_t** flat,
                                  TraceNestNode_t** nest) {
  ErrorKind rc = ERR_OK;
  std::vector<const TraceNestNode_t*> rings{tree};
  while (rc == ERR_OK && !rings.empty()) {
    const TraceNestNode_t* r = rings.back();
    rings.pop_back();
    TraceListNode_t* part = nullptr;
    rc = RingPolylines(chord, r, &part);
    if (rc == ERR_OK && part != nullptr) {
      rc = BsListAppendListTyped(part, flat);
      if (rc == ERR_OK) part = nullptr;
    }
    TraceFreeList(&part);
    const TraceNestNode_t* n = r;
    do {
      if (n->children != nullptr) rings.push_back(n->children);
      n = TraceNestNext(n);
    } while (n != r);
  }
  if (rc == ERR_OK && *flat != nullptr) rc = TraceNestFromList(*flat, nest);
  if (rc == ERR_OK && *nest != nullptr) rc = TraceNestBuild(nest);
  return rc;
}

// A closed rectangle at z over the box grown by gx in X and gy in Y,
// counter-clockwise.
ErrorKind GrownRectangle(const Box_t& box, double gx, double gy, double z, Trace_t** out) {
  const double x0 = box.min[0] - gx, x1 = box.max[0] + gx, y0 = box.min[1] - gy, y1 = box.max[1] + gy;
  const double pts[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  ErrorKind rc = TraceCreate(out);
  for (int i = 0; rc == ERR_OK && i < 5; ++i) {
    TraceVertex_t v{};
    v.x = pts[i][0];
    v.y = pts[i][1];
    v.z = z;
    rc = TraceAddVertex(*out, &v);
  }
  if (rc != ERR_OK) {
    RingDestroy(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceBoxOf(const Trace_t* trace, Box_t* box) {
  TraceListNode_t* one = nullptr;
  ErrorKind rc = TraceListAppend(const_cast<Trace_t*>(trace), &one);
  if (rc == ERR_OK) rc = TraceListBox(one, box);
  if (one != nullptr) one->trace = nullptr;
  TraceFreeList(&one);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisGeomFromNestFaces(double tolerance, const TraceNestNode_t* ring, Geom_t** geom) {
  if (ring == nullptr || geom == nullptr || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Rings of every second depth, walked with an explicit stack.
  std::vector<const TraceNestNode_t*> rings{ring};
  while (!rings.empty()) {
    const TraceNestNode_t* r = rings.back();
    rings.pop_back();
    TraceListNode_t* flat = nullptr;
    ErrorKind rc = RingPolylines(tolerance, r, &flat);
    if (rc == ERR_OK) rc = MeshNested(tolerance, flat, geom);
    TraceFreeList(&flat);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const TraceNestNode_t* n = r;
    do {
      const TraceNestNode_t* child = n->children;
      if (child != nullptr) {
        do {
          if (child->children != nullptr) rings.push_back(child->children);
          child = TraceNestNext(child);
        } while (child != n->children);
      }
      n = TraceNestNext(n);
    } while (n != r);
  }
  return ERR_OK;
}

ErrorKind Path2AxisGeomFromLevelFaces(double tolerance, const TraceListNode_t* list, Geom_t** geom) {
  if (list == nullptr || geom == nullptr || !std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Array_t* levels = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(double)), 8, 8, &levels);
  if (rc == ERR_OK) rc = TahTraceLevels(list, 0.0, levels);
  for (int i = 0; rc == ERR_OK && i < ArrayCount(levels); ++i) {
    const double z = *static_cast<const double*>(ArrayAt(levels, i));
    TraceListNode_t* copies = nullptr;
    const TraceListNode_t* n = list;
    do {
      const TraceVertex_t* first = n->trace != nullptr ? TraceFirstVertex(n->trace) : nullptr;
      if (first != nullptr && first->z >= z - kPath2AxisLevelTie) {
        Trace_t* copy = nullptr;
        rc = TraceToPolyline(tolerance, n->trace, &copy);
        if (rc == ERR_OK) {
          TraceSetZ(z, copy);
          rc = TraceListAppend(copy, &copies);
          if (rc != ERR_OK) RingDestroy(&copy);
        }
      }
      n = TraceListNext(n);
    } while (rc == ERR_OK && n != list);
    if (rc == ERR_OK && copies != nullptr) rc = TraceGraphJoinList(tolerance, &copies);
    if (rc == ERR_OK && copies != nullptr) {
      TraceListCloseGaps(tolerance, copies);
      rc = MeshNested(tolerance * 0.5, copies, geom);
    }
    TraceFreeList(&copies);
  }
  ArrayFree(levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisGeomAroundCurves(double distance, const TraceListNode_t* list, Geom_t** geom) {
  if (list == nullptr || geom == nullptr || !std::isfinite(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double chord = ChordTolerance();
  TraceListNode_t* flat = nullptr;
  ErrorKind rc = TraceListToPolyline(chord, list, &flat);
  TraceListNode_t* n = flat;
  while (rc == ERR_OK && n != nullptr) {
    TraceListNode_t* region = nullptr;
    Box_t box{};
    rc = TraceBoxOf(n->trace, &box);
    const double z = TraceFirstVertex(n->trace) != nullptr ? TraceFirstVertex(n->trace)->z : 0.0;
    int32_t orientation = 0;
    if (rc == ERR_OK && TraceIsClosedXY(n->trace) != 0) rc = TraceOrientation(n->trace, &orientation);
    Trace_t* copy = nullptr;
    if (rc == ERR_OK) rc = TraceCopy(n->trace, &copy);
    if (rc == ERR_OK && TraceIsClosedXY(n->trace) != 0) {
      rc = TraceListAppend(copy, &region);
      if (rc != ERR_OK) RingDestroy(&copy);
      if (rc == ERR_OK && orientation > 0) {
        Trace_t* frame = nullptr;
        rc = GrownRectangle(box, distance, distance, z, &frame);
        if (rc == ERR_OK) rc = TraceListAppend(frame, &region);
        if (rc != ERR_OK) RingDestroy(&frame);
      }
    } else if (rc == ERR_OK) {
      // The longest offset piece, reversed, closes the open contour.
      TraceListNode_t* pieces = nullptr;
      rc = TraceOffsetOpen(0, distance, chord, nullptr, n->trace, &pieces);
      Trace_t* longest = nullptr;
      double best = -1.0;
      TraceListNode_t* p = pieces;
      if (rc == ERR_OK && p != nullptr) {
        do {
          double length = 0.0;
          if (TraceLength(p->trace, &length) == ERR_OK && length > best) {
            best = length;
            longest = p->trace;
          }
          p = TraceListNext(p);
        } while (p != pieces);
      }
      if (rc == ERR_OK && longest != nullptr) {
        Trace_t* back = nullptr;
        rc = TraceToPolyline(chord, longest, &back);
        if (rc == ERR_OK) {
          RingReverse(back);
          rc = TraceAppend(&back, &copy);
          RingDestroy(&back);
        }
        if (rc == ERR_OK && copy != nullptr) rc = TraceClose(copy);
      }
      TraceFreeList(&pieces);
      if (rc == ERR_OK && copy != nullptr) {
        rc = TraceListAppend(copy, &region);
        if (rc != ERR_OK) RingDestroy(&copy);
      } else {
        RingDestroy(&copy);
      }
    }
    if (rc == ERR_OK) rc = MeshNested(chord, region, geom);
    TraceFreeList(&region);
    n = TraceListNext(n);
    if (n == flat) break;
  }
  TraceFreeList(&flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisGeomAroundRegions(double distance, const TraceNestNode_t* tree, Geom_t** geom) {
  if (tree == nullptr || geom == nullptr || !std::isfinite(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double chord = ChordTolerance();
  // Every boundary of the tree, flattened, then nested.
  TraceListNode_t* flat = nullptr;
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = NestedBoundaryPolylines(chord, tree, &flat, &nest);
  // A rectangle around every top region.
  TraceListNode_t* frames = nullptr;
  if (rc == ERR_OK && nest != nullptr) {
    const TraceNestNode_t* n = nest;
    do {
      Box_t box{};
      rc = TraceBoxOf(n->boundary, &box);
      Trace_t* frame = nullptr;
      if (rc == ERR_OK)
        rc = GrownRectangle(box, distance + 2.0 * chord, distance + 3.0 * chord, TraceFirstVertex(n->boundary)->z,
                            &frame);
      if (rc == ERR_OK) rc = TraceListAppend(frame, &frames);
      if (rc != ERR_OK) RingDestroy(&frame);
      n = TraceNestNext(n);
    } while (rc == ERR_OK && n != nest);
  }
  TraceNestFree(&nest);
  if (rc == ERR_OK && frames != nullptr) {
    rc = BsListAppendListTyped(frames, &flat);
    if (rc == ERR_OK) frames = nullptr;
    if (rc == ERR_OK) rc = MeshNested(chord, flat, geom);
  }
  TraceFreeList(&frames);
  TraceFreeList(&flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisFaceLinkGeom(double tolerance, double toolReach, double leadValue, const TraceNestNode_t* ring,
                                Geom_t** geom) {
  (void)tolerance;
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (geom == nullptr || !std::isfinite(toolReach) || !std::isfinite(leadValue)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double chord = ChordTolerance();
  // Every boundary of the tree as a polyline, nested.
  TraceListNode_t* flat = nullptr;
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = NestedBoundaryPolylines(chord, ring, &flat, &nest);
  // Around every top region the lead band (when the lead is more than the
  // tolerance can tell) and the band the tool reaches beyond it, at the top
  // of the region's box.
  TraceListNode_t* frames = nullptr;
  if (rc == ERR_OK && nest != nullptr) {
    const TraceNestNode_t* n = nest;
    do {
      Box_t box{};
      rc = TraceBoxOf(n->boundary, &box);
      Trace_t* inner = nullptr;
      Trace_t* outer = nullptr;
      if (rc == ERR_OK && leadValue > 2.0 * chord) rc = GrownRectangle(box, leadValue, leadValue, box.max[2], &inner);
      if (rc == ERR_OK && inner != nullptr) {
        rc = TraceListAppend(inner, &frames);
        if (rc == ERR_OK) inner = nullptr;
      }
      if (rc == ERR_OK)
        rc = GrownRectangle(box, toolReach + leadValue, toolReach + leadValue, box.max[2], &outer);
      if (rc == ERR_OK) {
        rc = TraceListAppend(outer, &frames);
        if (rc == ERR_OK) outer = nullptr;
      }
      RingDestroy(&inner);
      RingDestroy(&outer);
      n = TraceNestNext(n);
    } while (rc == ERR_OK && n != nest);
  }
  TraceNestFree(&nest);
  // The frames and the boundaries nested again; the regions inside the lead
  // band (the grandchildren of the outer frames) lifted to the top ring.
  if (rc == ERR_OK && frames != nullptr) {
    rc = BsListAppendListTyped(frames, &flat);
    if (rc == ERR_OK) frames = nullptr;
  }
  if (rc == ERR_OK && flat != nullptr) {
    Box_t box{};
    rc = TraceListBox(flat, &box);
    if (rc == ERR_OK) rc = TraceNestFromList(flat, &nest);
    if (rc == ERR_OK) rc = TraceNestBuild(&nest);
    if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
    Mesh_t* mesh = nullptr;
    if (rc == ERR_OK && nest != nullptr) rc = NlibMeshPlanarRegion(chord, nest, &box, &mesh);
    TraceNestFree(&nest);
    if (rc == ERR_OK && mesh != nullptr) rc = AddMeshTo(&mesh, geom);
    MeshFree(&mesh);
  }
  TraceFreeList(&frames);
  TraceFreeList(&flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Path2AxisSplitAvoidAndStartCurves(double tolerance, const TraceListNode_t* list, TraceListNode_t** work,
                                            TraceListNode_t** removed, Geom_t** geom) {
  if (list == nullptr || work == nullptr || removed == nullptr || geom == nullptr || !std::isfinite(tolerance))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* rest = nullptr;
  TraceListNode_t* avoid = nullptr;
  TraceListNode_t* starts = nullptr;
  ErrorKind rc = TraceListCopy(list, &rest);
  if (rc == ERR_OK) rc = TAvoidSplitFlagged(&rest, &avoid);
  if (rc == ERR_OK && rest == nullptr) rc = ERR_NOTHING_TO_CUT;
  if (rc == ERR_OK) rc = TraceStartPtSplitFlagged(&rest, &starts);
  if (rc == ERR_OK && rest == nullptr) rc = ERR_NOTHING_TO_CUT;
  if (rc == ERR_OK) rc = Path2AxisGeomFromLevelFaces(tolerance, rest, geom);
  if (rc != ERR_OK) {
    TraceFreeList(&rest);
    TraceFreeList(&avoid);
    TraceFreeList(&starts);
    return ErrorFail(rc, kSrc);
  }
  if (starts != nullptr && BsListAppendListTyped(starts, &avoid) != ERR_OK) {
    TraceFreeList(&rest);
    TraceFreeList(&avoid);
    TraceFreeList(&starts);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  *work = rest;
  *removed = avoid;
  return ERR_OK;
}

ErrorKind Path2AxisPositionAtPoint(ProjSetup_t* setup, const Vec3_t* point, TposResult_t* out) {
  if (setup == nullptr || point == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  out->flags &= ~static_cast<uint32_t>(TPOS_F_VALID);
  out->pathPoint = *point;
  const double d = (setup->insideTol + setup->outsideTol) * std::sqrt(2.0);
  Vec3_t start{point->x + d, point->y + d, point->z}, end{point->x - d, point->y - d, point->z};
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  constexpr int kPositionChunk = 5;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kPositionChunk, kPositionChunk, &positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context);
  if (rc == ERR_OK) rc = ProjContextSetSegment(&start, &end, context);
  if (rc == ERR_OK) rc = ProjContextPrepare(context);
  if (rc == ERR_OK) rc = ProjContextPositionPoint(context, out);
  ProjContextFree(&context);
  ArrayFree(positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The chamfer rules of the chamfer profile: the drop from the tool's taper
// or the chamfer offset itself.
constexpr int32_t kChamferRuleTaper = 0;
constexpr int32_t kChamferRuleOffset = 1;
// The taper angles (degrees) the taper rule can turn into a drop: at 0 the
// drop would be tan(90 degrees) x offset.
constexpr double kChamferTaperMin = 1e-6;
constexpr double kChamferTaperMax = 90.0;
// A level's contours are cleaned of vertices within this of each other.
constexpr double kContourVertexGap = 1e-6;

bool EdgeType(int32_t type) { return type == kTypeChamferProfile || type == kTypeRoundProfile; }

// The contours of the feature profile: the features' profile boundaries,
// then the curve regions less the avoid regions (taken out of a copy of the
// caller's list), the bridge points handed out with the regions.
ErrorKind FeatureContours(int32_t type, const CMopMachFeatures* features, const TraceListNode_t* regions,
                          MopGlobalParams_t* global, ProfileWork* work) {
  const double quarter = global->intol * 0.25;
  if (features != nullptr && !features->firstList.empty()) {
    const ErrorKind rc = FeaturePathBuildProfileBoundaries(&features->firstList, type, global->intol, global,
                                                           &work->contours, &work->attachments);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (EdgeType(type)) MopSetStartAtMiddle(global, 1);
  }
  if (regions == nullptr) return ERR_OK;
  TraceListNode_t* rest = nullptr;
  TraceListNode_t* avoid = nullptr;
  ErrorKind rc = TraceListCopy(regions, &rest);
  if (rc == ERR_OK) rc = TAvoidSplitFlagged(&rest, &avoid);
  if (rc == ERR_OK && work->contours == nullptr) {
    if (rest == nullptr) {
      rc = ERR_NOTHING_TO_CUT;
    } else {
      rc = Path2AxisRefuseSelfCrossing(rest);
      if (rc == ERR_OK) {
        rc = TmregTraceToTracesWithAttached(TRACE_REGIONS_ACCEPT_OPEN | TRACE_REGIONS_KEEP_HEIGHTS, quarter, rest,
                                            &work->contours, &work->bridgePoints);
      }
    }
  }
  if (rc == ERR_OK && avoid != nullptr) {
    rc = TAvoidTrimTraces(0, quarter, avoid, &work->contours, 0, 0.0);
    if (rc == ERR_OK && work->contours == nullptr) rc = ERR_NOTHING_TO_CUT;
  }
  TraceFreeList(&rest);
  TraceFreeList(&avoid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The chamfer and rounding rules: the drop (the top offset of the contours)
// and the depth the levels reach below their top. The rounding profile cuts
// with the tool's corner radius as its chamfer offset (on the driver's copy
// of the block).
ErrorKind EdgeDepths(int32_t type, const MTool_t* tool, MopGlobalParams_t* global, double* topOffset,
                     double* edgeDepth) {
  *topOffset = MopTopOffset(global);
  *edgeDepth = 0.0;
  if (!EdgeType(type)) return ERR_OK;
  if (!std::isfinite(MopChamferWidth(global)) || !std::isfinite(MopChamferOffset(global)))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double drop = 0.0;
  if (type == kTypeChamferProfile) {
    if (MopChamferRule(global) == kChamferRuleTaper) {
      if (!(tool->taperAngle > kChamferTaperMin && tool->taperAngle < kChamferTaperMax))
        return ErrorFail(ERR_CHAMFER_TAPER, kSrc);
      drop = std::tan((kChamferTaperMax - tool->taperAngle) * M_PI / 180.0) * MopChamferOffset(global);
    } else if (MopChamferRule(global) == kChamferRuleOffset) {
      drop = MopChamferOffset(global);
    }
  } else {
    drop = tool->cornerRadius;
    MopSetChamferOffset(global, drop);
  }
  *topOffset = drop;
  *edgeDepth = MopChamferWidth(global) + drop;
  return ERR_OK;
}

// The side passes: ceil(side width / side step) steps of equal width, one
// pass more than steps; none without a side step.
ErrorKind SidePasses(const MopGlobalParams_t* global, int32_t* count, double* step) {
  *count = 0;
  *step = 0.0;
  if (!(MopSideStep(global) > kTolZero)) return ERR_OK;
  int32_t none = 0;
  double noStep = 0.0;
  const ErrorKind rc = Path2AxisProfileStepCounts(0, 1, MopSideWidth(global), MopSideStep(global), 0.0, 0.0, count,
                                                  step, &none, &noStep);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

struct FeatureRun {
  int32_t type;
  const MTool_t* tool;
  MopGlobalParams_t* global;
  const EntryExit_t* record;
  double toolReach;
  double edgeDepth;
  int32_t offsetSide;
  int32_t passCount;
  double passStep;
  ProjSetup_t* setup;
};

// The levels of one region of the feature profile with their passes, added
// to the level sets: from the region's feature when its contours carry one,
// else by the operation type.
ErrorKind FeatureRegionLevels(CProgressMonitor* monitor, const FeatureRun& run, ProfileWork* work,
                              TraceListNode_t* regionContours) {
  MopGlobalParams_t* global = run.global;
  TahLevel_t profileLevel{};
  profileLevel.traces = regionContours;
  const bool fromFeature = FeaturePathLevelHasFeature(&profileLevel);
  int32_t offsetSide = run.offsetSide;
  TahLevel_t* ring = nullptr;
  ErrorKind rc = ERR_OK;
  if (fromFeature) {
    int32_t flagB = 0;
    double edgeHeight = 0.0, cutDepth = run.edgeDepth, filletHeight = 0.0;
    rc = FeaturePathBuildProfileLevels(run.type, &profileLevel, global, global->intol, run.tool, &offsetSide, &flagB,
                                       &edgeHeight, &cutDepth, &filletHeight, &ring);
  } else if (EdgeType(run.type)) {
    double top = 0.0;
    rc = RegionTop(global, regionContours, &top);
    const double step = MopRoughStepDown(global) == 0.0 ? run.edgeDepth
                                                        : std::min(MopRoughStepDown(global), run.edgeDepth);
    if (rc == ERR_OK) rc = TahCutLevels(kPath2AxisLevelTol, top, run.edgeDepth, step, 0.0, 0.0, nullptr, &ring);
  } else {
    rc = RegionCutLevels(global, run.setup, work, regionContours, &ring);
  }
  rc = KeepLevelRing(rc, &ring, work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ring == nullptr) return ERR_OK;
  // Contours from features carry their own sides and levels; those from
  // curves share one side, and keep clear of each other.
  std::vector<const Trace_t*> neighbours;
  if (!fromFeature) {
    rc = NeighbourContours(work->contours, regionContours,
                           NeighbourReach(global, run.record, run.toolReach, run.passCount * run.passStep),
                           &neighbours);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const int own = ListCount(regionContours);
  int32_t index = 0;
  TahLevel_t* level = ring;
  do {
    if (fromFeature) {
      rc = FeaturePathSteppedRegionsForProfile(&profileLevel, run.type, level);
    } else {
      rc = TahCopyTraceRing(regionContours, nullptr, &level->traces);
      if (rc == ERR_OK) rc = AddNeighbours(neighbours, level);
    }
    if (rc == ERR_OK) rc = TahNestWrapLevel(level);
    if (rc == ERR_OK) {
      rc = Path2AxisProfilePasses(monitor, run.type, 0, offsetSide, MopDirectionCode(global), 0, 0,
                                  global->intol * 0.5, run.toolReach, run.passStep, run.passCount, 0.0, 0,
                                  global->stock, MopSideWidth(global), work->crossings, global, run.tool, run.record,
                                  nullptr, nullptr, index, level);
    }
    if (rc == ERR_OK && !neighbours.empty())
      rc = SplitLinksTooClose(run.toolReach + global->stock - global->intol * 0.5, level->regions);
    if (!neighbours.empty()) DropNeighbourNodes(own, false, &level->regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ++index;
    level = TahLevelNext(level);
  } while (level != ring);
  return ERR_OK;
}

ErrorKind ProfileFeatures(CProgressMonitor* monitor, int32_t type, const Stock_t* stock, Geom_t* part,
                          const GeomSet_t* curveSet, const MTool_t* tool, MopGlobalParams_t* callerGlobal,
                          MopEngageRetract_t* engageRetract, const MopClearance_t* clearance, ProjSetup_t* setup,
                          const TraceListNode_t* regions, const CMopMachFeatures* features, ClsDocument_t* doc) {
  // 1.
  if (tool == nullptr || callerGlobal == nullptr || engageRetract == nullptr || clearance == nullptr ||
      doc == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const bool withFeatures = features != nullptr && !features->firstList.empty();
  if (regions == nullptr && !withFeatures) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The driver works on a copy of the block; only the pass count is
  // written back (a stored operation shows it).
  MopGlobalParams_t local = *callerGlobal;
  MopGlobalParams_t* global = &local;
  if (monitor != nullptr) monitor->Start();
  // 2.
  if (!(global->intol >= kMinTolerance)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  EntryExit_t record{};
  ErrorKind rc = PathEntryExitFromParams(kEntryExitProfile, engageRetract, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 5, before any geometry is built: a taper the chamfer rule cannot use
  // fails here.
  double topOffset = 0.0, edgeDepth = 0.0;
  rc = EdgeDepths(type, tool, global, &topOffset, &edgeDepth);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProfileWork work;
  // 3, 4.
  rc = FeatureContours(type, features, regions, global, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.contours == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // 6.
  if (!withFeatures) {
    MopGlobalParams_t heights = *global;
    heights.depth = topOffset;
    rc = Path2AxisSetTopHeights(&heights, setup, kPath2AxisDropContact, work.contours);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // 7.
  int32_t byRegion = 0;
  rc = SortContours(global, &work, &byRegion);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  FeatureRun run{type, tool, global, &record, ToolReach(tool), edgeDepth, 0, 0, 0.0, setup};
  double clearanceZ = 0.0, contoursTop = 0.0;
  rc = ContoursClearance(stock, part, curveSet, clearance, work.contours, doc, &clearanceZ, &contoursTop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  clearanceZ = std::max(clearanceZ, contoursTop);
  // 8.
  rc = SidePasses(global, &run.passCount, &run.passStep);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  callerGlobal->stepCount = run.passCount;
  // 9.
  rc = CrossingsAndProjection(global, setup, &work);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 10.
  if (MopHasFeatures(features) == 0) {
    rc = OrientContours(global, setup, &work);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    run.offsetSide = 1;
  }
  // 11.
  TraceListDropPointsOnTraces(&work.contours);
  rc = TraceListRemoveVertices(kContourVertexGap, nullptr, nullptr, &work.contours);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (work.contours == nullptr) return ErrorFail(ERR_NOTHING_TO_CUT, kSrc);
  // 12.
  rc = Path2AxisWrapTraceList(1, work.contours, &work.wrap);
  if (rc == ERR_OK)
    rc = PathOutputLinkArraysCreate(&work.linkPositions, &work.leadPoints, &work.entryLift, &work.exitLift);
  if (rc == ERR_OK) rc = InsertCutDirection(global->cutDirection, doc);
  if (rc == ERR_OK) rc = ArrayPtrCreate(8, 8, &work.levelSets);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // 13, 14.
  TraceListListNode_t* group = work.wrap->traceLists;
  do {
    rc = FeatureRegionLevels(monitor, run, &work, group->traces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    group = static_cast<TraceListListNode_t*>(group->next);
  } while (group != work.wrap->traceLists);
  // 15.
  if ((MopBridgeOptions(global) & kBridgeAsk) != 0) {
    for (int i = 0; i < ArrayPtrCount(work.levelSets); ++i) {
      rc = Path2AxisBridgesAdd(global, tool, work.bridgePoints, static_cast<TahLevel_t*>(ArrayPtrAt(work.levelSets, i)));
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  // 16.
  ProjContextFree(&work.context);
  rc = Path2AxisOutputPassLists(type, byRegion, tool, global, &record, 0, 0, clearanceZ, &work.levelSets, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (MopCancelAfterOutput(global) != 0 && ProgressMonitorCancelled(monitor) != 0)
    return ErrorFail(ERR_CANCELLED, kSrc);
  // 17. The caller's set-up checks the links where there is one; else a
  // part that holds a mesh or shell, else the contours extruded.
  ProjContext_t* linkContext = nullptr;
  if (clearance->relinkFlag == kLinkCheckOn) {
    if (setup != nullptr) {
      rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), kLinkPositionChunk, kLinkPositionChunk,
                       &work.linkContextPositions);
      if (rc == ERR_OK &&
          ProjContextCreate(setup, nullptr, nullptr, work.linkContextPositions, ProjSinkAppend, nullptr,
                            &work.linkContext) != ERR_OK)
        work.linkContext = nullptr;
    } else {
      Geom_t* solid = part != nullptr && (GeomMeshCount(part) > 0 || GeomShellCount(part) > 0) ? part : nullptr;
      rc = LinkCheckContext(monitor, tool, global, solid, &work);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    linkContext = work.linkContext;
  }
  rc = LinkWrittenPasses(stock, global, engageRetract, clearance, clearanceZ, linkContext, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisProfileFeatures(CProgressMonitor* monitor, int32_t type, const void* unused, const Stock_t* stock,
                                   Geom_t* part, const GeomSet_t* curveSet, const MTool_t* tool,
                                   MopGlobalParams_t* global, MopEngageRetract_t* engageRetract,
                                   const MopClearance_t* clearance, ProjSetup_t** setup, TraceListNode_t** regions,
                                   const CMopMachFeatures* features, ClsDocument_t* doc) {
  (void)unused;
  const ErrorKind rc = ProfileFramed(setup, doc, [&](ProjSetup_t* given) {
    return ProfileFeatures(monitor, type, stock, part, curveSet, tool, global, engageRetract, clearance, given,
                           regions != nullptr ? *regions : nullptr, features, doc);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
