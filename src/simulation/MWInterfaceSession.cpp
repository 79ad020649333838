// The MachineWorks back end's session set-ups (milling and turning) and the
// rebuilds of a kernel session around the cut stock (declared in
// MWInterface.h).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "base/box.h"
#include "base/mopid.h"
#include "base/tol.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/Stock.h"
#include "tools/TTool.h"

namespace {

constexpr const char* kSrc = "src/MWInterface";

// The set-ups' dummy milling tool and holder.
constexpr double kDummyToolLength = 4.0;
constexpr double kDummyToolRadius = 0.5;
constexpr double kDummyHolderDiameter = 0.75;
constexpr double kDummyHolderLength = 1.0;
// The cell limit of a multi-axis milling stock, and the quality its mesh
// solid is built with.
constexpr int32_t kCutLimit = 5000;
constexpr int32_t kMeshStockQuality = 10;
// The lathe set-up's two settings.
constexpr int32_t kLatheA = 36;
constexpr double kLatheB = DBL_MAX;
// The dummy turning insert: kind, then the twelve values in TToolCreate
// order, metric and inch.
constexpr int32_t kDummyInsertKind = 32;
constexpr double kDummyInsertMetric[12] = {4.0, 12.0, 3.0, 6.0, 6.0, 12.0, 12.0, 4.0, 30.0, 55.0, 20.0, 15.0};
constexpr double kDummyInsertInch[12] = {0.2, 0.5, 0.125, 0.25, 0.25, 0.5, 0.5, 0.2, 30.0, 55.0, 20.0, 15.0};

bool SetGlobal(int32_t id, const MwValue_t& v) { return !MwFailed(MwControlSet(id, &v)); }
bool SetOnSession(MwSession_t session, int32_t id, const MwValue_t& v) {
  return !MwFailed(LiSessionSetProperty(session, id, &v));
}

// A new kernel session of the type holding stock, tool and holder (those
// set); exact sessions get their switch, every session the new-session one.
bool OpenSession(int32_t type, MwState_t* s) {
  s->session = LiSessionCreate(type);
  if (s->session == nullptr) return false;
  s->stockSessionPrim = LiSessionAddPrim(s->session, s->stockPrim);
  if (s->stockSessionPrim == nullptr) return false;
  if (s->toolPrim != nullptr) {
    s->toolSessionPrim = LiSessionAddPrim(s->session, s->toolPrim);
    if (s->toolSessionPrim == nullptr) return false;
  }
  if (s->holderPrim != nullptr) {
    s->holderSessionPrim = LiSessionAddPrim(s->session, s->holderPrim);
    if (s->holderSessionPrim == nullptr) return false;
  }
  if (type == MW_SESSION_EXACT && !SetOnSession(s->session, kSimPropExactSession, MwValueSwitch(1))) return false;
  return SetOnSession(s->session, kSimPropNewSession, MwValueSwitch(1));
}

// A new zeroed state, initialised. ERR_NO_MEMORY or the init's code.
ErrorKind NewState(MwState_t** out) {
  MwState_t* s = static_cast<MwState_t*>(std::calloc(1, sizeof(MwState_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const ErrorKind rc = SimStateInit(s);
  if (rc != ERR_OK) {
    SimToolColourListFree(&s->toolColours);
    std::free(s);
    return ErrorFail(rc, kSrc);
  }
  *out = s;
  return ERR_OK;
}

// A set-up that failed: the state with its session, then the dummy tool and
// holder (out of every session once the session is gone).
void DropSetup(MwState_t** state, MwPrimitive_t tool, MwPrimitive_t holder) {
  SimStateFree(state);
  if (tool != nullptr) MwPrimitiveDestroy(tool);
  if (holder != nullptr) MwPrimitiveDestroy(holder);
}

// The dummy pair becomes the first entry of the session's tool list, which
// keeps it until the session ends.
ErrorKind AddDummyEntry(CutSim_t* session, MwPrimitive_t tool, MwPrimitive_t holder) {
  const ErrorKind rc = SimToolEntryAdd(&session->toolEntries, MopNextId(), tool, holder, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The dummy turning tool's primitives into the state's tool and holder.
ErrorKind DummyTurningTool(int32_t metric, MwState_t* s) {
  const double* v = metric != 0 ? kDummyInsertMetric : kDummyInsertInch;
  TToolValues_t values{};
  values.name = u"Dummy";
  values.noseRadius = v[0];
  values.inscribedDiameter = v[1];
  values.thickness = v[2];
  values.cuttingDepth = v[3];
  values.insertWidth = v[4];
  values.insertLength = v[5];
  values.shankWidth = v[6];
  values.pointDepth = v[7];
  values.chamferAngle = v[8];
  values.includedAngle = v[9];
  values.orientationAngle = v[10];
  values.holderAngle = v[11];
  values.orientationCode = 0;
  values.grooveOrientation = 0;
  values.kind = kDummyInsertKind;
  TTool_t* dummy = nullptr;
  ErrorKind rc = TToolCreate(&values, &dummy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  s->toolPrim = SimTurningToolPrim(nullptr, dummy, dummy->insertProfile);
  s->holderPrim = SimTurningHolderPrim(0, dummy, dummy->insertProfile);
  TToolFree(&dummy);
  if (s->toolPrim == nullptr || s->holderPrim == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  return ERR_OK;
}

// The rebuild shared by SimResetSession and SimSwitchToExactSession.
ErrorKind Rebuild(bool exact, bool toExact, double extractTolerance, MwState_t* s) {
  if (exact) {
    const MwValue_t tol = MwValueReal(extractTolerance), level = MwValueInt(kSimExtractLevel);
    bool set = SetGlobal(MW_SET_EXTRACT_TOLERANCE, tol) && SetGlobal(MW_SET_EXTRACT_LEVEL, level);
    if (set && s->session != nullptr) {
      set = SetOnSession(s->session, MW_SET_EXTRACT_TOLERANCE, tol) &&
            SetOnSession(s->session, MW_SET_EXTRACT_LEVEL, level);
    }
    if (!set) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  // The copies first: a failed extraction leaves the session as it was.
  const MwPrimitive_t stock = LiPrimitiveSolidExtract(s->stockSessionPrim);
  if (stock == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  MwPrimitive_t design = nullptr;
  if (s->comparePrim != nullptr && s->compareSessionPrim != nullptr) {
    design = LiPrimitiveSolidExtract(s->compareSessionPrim);
    if (design == nullptr) {
      MwPrimitiveDestroy(stock);
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
  } else if (s->comparePrim != nullptr) {
    design = s->comparePrim;  // never placed: the primitive itself is the solid
  }
  // The session ends with its session primitives, lathe and snapshot.
  if (s->session != nullptr) LiSessionDestroy(s->session);
  s->session = nullptr;
  s->stockSessionPrim = s->toolSessionPrim = s->holderSessionPrim = s->compareSessionPrim = nullptr;
  s->lathe = nullptr;
  s->snapshot = nullptr;
  s->snapshotHeld = 0;
  bool set = SetGlobal(kSimSetRebuildKeep, MwValueSwitch(1)) && SetGlobal(kSimSetRebuildB, MwValueSwitch(0));
  if (toExact) set = set && SetGlobal(kSimSetRebuildC, MwValueSwitch(0));
  if (s->stockPrim != nullptr) MwPrimitiveDestroy(s->stockPrim);
  s->stockPrim = stock;
  if (s->comparePrim != nullptr && s->comparePrim != design) MwPrimitiveDestroy(s->comparePrim);
  s->comparePrim = design;
  // The holder stays with its tool-list entry; it is placed again at the
  // next tool change.
  s->holderPrim = nullptr;
  if (!set || !OpenSession(exact ? MW_SESSION_EXACT : MW_SESSION_GRID, s)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  if (s->comparePrim != nullptr) {
    s->compareSessionPrim = LiSessionAddPrim(s->session, s->comparePrim);
    if (s->compareSessionPrim == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

}  // namespace

int32_t SimQualitySetting(int32_t quality) { return static_cast<int32_t>(15.0 - (10 - quality) * 0.5); }

ErrorKind SimMillSetup(const CvFrame_t* frame, int32_t metric, int32_t fixedResolution, int32_t quality,
                       double resolution, double extractTolerance, Geom_t* partGeometry, Stock_t* stock,
                       CutSim_t* session) {
  if (stock == nullptr || session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (session->mwState != nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MwState_t* s = nullptr;
  ErrorKind rc = NewState(&s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t mode = session->axisMode;
  const bool offset = stock->type == kStockTypeOffset;
  Gbuff_t* zmap = nullptr;
  if (mode != 0 && !offset) {
    const bool set = SetGlobal(MW_SET_QUALITY, MwValueInt(SimQualitySetting(quality))) &&
                     SetGlobal(MW_SET_TOLERANCE, MwValueReal((metric != 0 ? 0.5 : 0.05) / 10)) &&
                     SetGlobal(kSimSetCutLimit, MwValueInt(kCutLimit));
    rc = set ? SimStockSolid(frame, 1, fixedResolution, kMeshStockQuality, resolution, partGeometry, stock, &zmap, s)
             : ERR_SIM_KERNEL;
  } else {
    Box_t box{};
    BoxInitEmpty(&box);
    StockCurrentBox(stock, &box);
    if (BoxIsSet(&box) == 0) box = stock->box;  // not placed yet: the record's box
    double r = resolution;
    if (fixedResolution == 0) StockZmapResolution(metric, quality, &box, &r);
    if (BoxIsSet(&box) == 0 || !(r > 0) || !std::isfinite(r)) rc = ERR_BAD_ARG;
    if (rc == ERR_OK) rc = SimStockSolid(frame, 0, fixedResolution, quality, resolution, partGeometry, stock, &zmap, s);
    // The cells of the box at the cell size, set once the sampled solid (whose
    // own count is its node count) is made and before it takes its heights:
    // the kernel's nodes then fall on the Z-map's.
    if (rc == ERR_OK) {
      const double cells = std::max((box.max[0] - box.min[0]) / r, (box.max[1] - box.min[1]) / r);
      if (!SetGlobal(MW_SET_GRID_CELLS, MwValueInt(static_cast<int32_t>(cells)))) rc = ERR_SIM_KERNEL;
    }
  }
  MwPrimitive_t dummyTool = nullptr, dummyHolder = nullptr;
  if (rc == ERR_OK) {
    dummyTool = s->toolPrim = LiPrimitiveCreateFlatEndTool(kDummyToolLength, kDummyToolRadius);
    dummyHolder = s->holderPrim = SimHolderPrim(kDummyHolderDiameter, kDummyToolLength, kDummyHolderLength);
    if (dummyTool == nullptr || dummyHolder == nullptr) rc = ERR_SIM_KERNEL;
  }
  if (rc == ERR_OK) {
    SimRepairSolid(s->stockPrim);
    rc = SimCreateStyles(s);
  }
  if (rc == ERR_OK) {
    if (mode != 0 && offset) {
      rc = OpenSession(MW_SESSION_GRID, s) ? SimSwitchToExactSession(s, extractTolerance) : ERR_SIM_KERNEL;
    } else {
      rc = OpenSession(mode != 0 ? MW_SESSION_EXACT : MW_SESSION_GRID, s) ? ERR_OK : ERR_SIM_KERNEL;
    }
  }
  if (rc == ERR_OK) rc = AddDummyEntry(session, dummyTool, dummyHolder);
  if (rc != ERR_OK) {
    SimStockZmapFree(&zmap);
    DropSetup(&s, dummyTool, dummyHolder);
    return ErrorFail(rc, kSrc);
  }
  session->builtAxisMode = mode;
  session->mwState = s;
  if (offset && session->zmap == nullptr) {
    session->zmap = zmap;
  } else {
    SimStockZmapFree(&zmap);
  }
  return ERR_OK;
}

ErrorKind SimLatheSetup(const CvFrame_t* frame, int32_t metric, int32_t fixedResolution, int32_t quality,
                        double resolution, Geom_t* partGeometry, Stock_t* stock, CutSim_t* session) {
  if (stock == nullptr || session == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (session->mwState != nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MwState_t* s = nullptr;
  ErrorKind rc = NewState(&s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t mode = session->axisMode;
  if (mode == 0) rc = ERR_SIM_KERNEL;
  double chord = 0;
  if (rc == ERR_OK) rc = TolGet(TOL_SLOT_CHORD, &chord);
  Gbuff_t* zmap = nullptr;
  if (rc == ERR_OK) {
    const bool set = SetGlobal(MW_SET_QUALITY, MwValueInt(SimQualitySetting(quality))) &&
                     SetGlobal(MW_SET_TOLERANCE, MwValueReal(chord));
    rc = set ? SimStockSolid(frame, mode, fixedResolution, quality, resolution, partGeometry, stock, &zmap, s)
             : ERR_SIM_KERNEL;
  }
  if (rc == ERR_OK) rc = DummyTurningTool(metric, s);
  if (rc == ERR_OK) {
    SimRepairSolid(s->stockPrim);
    rc = SimCreateStyles(s);
  }
  if (rc == ERR_OK && !(SetGlobal(kSimSetLatheA, MwValueInt(kLatheA)) &&
                        SetGlobal(kSimSetLatheB, MwValueReal(kLatheB)))) {
    rc = ERR_SIM_KERNEL;
  }
  if (rc == ERR_OK && !OpenSession(MW_SESSION_EXACT, s)) rc = ERR_SIM_KERNEL;
  if (rc == ERR_OK) {
    s->lathe = LiViLatheCreate(s->session);
    if (s->lathe == nullptr || MwFailed(LiViLatheAddSolid(s->lathe, s->stockSessionPrim))) rc = ERR_SIM_KERNEL;
  }
  if (rc == ERR_OK) {
    s->latheMaterial = MwMaterialCreate(1, 0);
    if (s->latheMaterial == nullptr || MwFailed(MwMaterialSetColour(s->latheMaterial, 1, 0, 0)) ||
        !SetOnSession(s->session, kSimPropLatheMaterial, MwValueHandle(s->latheMaterial)) ||
        !SetGlobal(MW_SET_DISPLAY_MODE, MwValueEnum(0)) ||
        !SetOnSession(s->session, MW_SET_DISPLAY_MODE, MwValueEnum(0))) {
      rc = ERR_SIM_KERNEL;
    }
  }
  if (rc == ERR_OK) rc = AddDummyEntry(session, s->toolPrim, s->holderPrim);
  SimStockZmapFree(&zmap);
  if (rc != ERR_OK) {
    DropSetup(&s, s != nullptr ? s->toolPrim : nullptr, s != nullptr ? s->holderPrim : nullptr);
    return ErrorFail(rc, kSrc);
  }
  session->builtAxisMode = mode;
  session->mwState = s;
  return ERR_OK;
}

ErrorKind SimResetSession(int32_t exact, CutSim_t* session) {
  if (session == nullptr || session->mwState == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = Rebuild(exact != 0, false, kSimResetExtractTolerance, session->mwState);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SimSwitchToExactSession(MwState_t* state, double extractTolerance) {
  if (state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = Rebuild(true, true, extractTolerance, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
