// The shared frame of the 2-axis drivers.
#include "strategies/Path2Axis.h"

#include <cmath>
#include <cstdlib>

#include <vector>

#include "base/bslist.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "position/PathOutput.h"
#include "regions/TAH.h"
#include "regions/TRACEProfile.h"
#include "mesh/MeshStock.h"
#include "mesh/mesh.h"
#include "trace/tracePolyline.h"

namespace {

const char kSrc[] = "src/Path2Axis";

// Steps within this of 0 make no pass of their own.
constexpr double kStepZero = 1e-14;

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

void FreeLevel(TahLevel_t** level) {
  if (*level == nullptr) return;
  FreeTreeGroups((*level)->regions);
  FreeTreeGroups((*level)->regionCopies);
  TahFreeLevels(level);
}

void FreeLevelSets(ArrayPtr_t** sets) {
  if (*sets == nullptr) return;
  for (int i = 0; i < ArrayPtrCount(*sets); ++i) {
    auto* ring = static_cast<TahLevel_t*>(ArrayPtrAt(*sets, i));
    while (ring != nullptr) {
      TahLevel_t* level = nullptr;
      BsListPopFirstTyped(&ring, &level);
      FreeLevel(&level);
    }
  }
  ArrayPtrFree(*sets);
  *sets = nullptr;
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
    } else {
      rc = PathEntryExitAddExitMoves(firstEntry, c.type, direction, side, comp, 1, c.clearanceZ, 0.0, c.record,
                                     level->traces, distance, n);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != level->regions);
  return ERR_OK;
}

ErrorKind WriteTree(const OutputCall& c, TraceNestNode_t* tree) {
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
    ErrorKind rc = LevelLeads(c, leadOf[i], &firstEntry, levels[i]);
    if (rc == ERR_OK) rc = WriteTree(c, levels[i]->regions);
    if (rc == ERR_OK && c.second && c.keepSecond && !c.secondLast) rc = WriteTree(c, levels[i]->regionCopies);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (c.second && c.keepSecond && c.secondLast) {
    for (TahLevel_t* level : levels) {
      const ErrorKind rc = WriteTree(c, level->regionCopies);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisOutputPassLists(int32_t type, int32_t byRegion, const MTool_t* tool,
                                   const MopGlobalParams_t* global, const EntryExit_t* record, int32_t keepSecond,
                                   int32_t secondLast, double clearanceZ, ArrayPtr_t** levelSets,
                                   ClsDocument_t* doc) {
  if (levelSets == nullptr || *levelSets == nullptr || ArrayPtrCount(*levelSets) == 0) {
    if (levelSets != nullptr) FreeLevelSets(levelSets);
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (tool == nullptr || global == nullptr || record == nullptr || doc == nullptr) {
    FreeLevelSets(levelSets);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  OutputCall c{type, false, false, keepSecond != 0, secondLast != 0, (global->intol + global->outol) * 0.5,
               tool, global, record, clearanceZ, doc};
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
      for (TahLevel_t*& level : levels) FreeLevel(&level);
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
  for (TahLevel_t*& level : taken) FreeLevel(&level);
  for (TahLevel_t*& ring : rings) {
    while (ring != nullptr) {
      TahLevel_t* level = nullptr;
      BsListPopFirstTyped(&ring, &level);
      FreeLevel(&level);
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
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
  if (*roughCount != 0 || *finishCount != 0) {
    if (std::fabs(*roughStepOut) > kStepZero) ++*roughCount;
    if (std::fabs(*finishStepOut) > kStepZero) ++*finishCount;
  }
  return ERR_OK;
}

namespace {

// Levels from top down over the depth, both ends also as extra levels.
ErrorKind FluteLevels(double tolerance, double top, double depth, double bottom, double step, TahLevel_t** levels) {
  Array_t* extra = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(double)), 2, 2, &extra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ArrayAdd(&top, extra);
  if (rc == ERR_OK) rc = ArrayAdd(&bottom, extra);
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
