// The MachineWorks back end's tool changes, moves and clash check, driven by
// the session's motion state, and the colour record of a tool change
// (declared in MWInterface.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/Sim.h"
#include "tools/DTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

// Turns a motion state into MachineWorks calls: a tool change builds the tool, adds its colour
// record and poses it at the previous point, a move cuts from there to the current point, and a
// completed move ends with a reading of the clash list. The stages share the MwState_t of the
// session, above all its toolSessionPrim, so a tool change has to come before the moves that use
// the tool. The session's axisMode chooses the kernel calls for milling, while the lathe pair has
// its own. Where the motion lacks an operation, tool, session, document or state, changes and
// moves return ERR_OK and do nothing.
constexpr const char* kSrc = "src/MWInterface";

// Frames closer than this are one frame.
constexpr double kFrameTol = 1e-6;
// A spin below this (degrees) is none.
constexpr double kSpinTol = 1e-9;
// The clamp of a tool change's quality.
constexpr int32_t kQualityLow = 1;
constexpr int32_t kQualityHigh = 10;
// The creation values of a tool change's colour material.
constexpr int32_t kColourFirst = 1;
constexpr int32_t kColourSecond = 0;
// The side codes of a turning operation and the grooving kinds whose axes
// follow the side alone.
constexpr int32_t kSideOutside = 0;
constexpr int32_t kSideInside = 1;
constexpr int32_t kSideFace = 2;
constexpr int32_t kGrooveKindLow = 41;
constexpr int32_t kGrooveKindHigh = 47;
constexpr int32_t kKindAxesFixed = 48;

// What a tool change or move works on; null members mean "nothing to do".
struct MoveScope {
  Mop_t* operation;
  Tool_t* tool;
  CutSim_t* session;
  ClsDocument_t* document;
  MwState_t* state;
};

MoveScope ScopeOf(const SimMotion_t* m) {
  MoveScope sc{nullptr, nullptr, nullptr, nullptr, nullptr};
  if (m == nullptr) return sc;
  // The node's payload holds the address of the operation, not the operation itself, so the
  // pointer's bytes are copied out. The operation stays owned elsewhere, and nothing in the scope
  // is freed here.
  if (m->node != nullptr) std::memcpy(&sc.operation, m->node->payload, sizeof sc.operation);
  sc.tool = sc.operation != nullptr ? sc.operation->tool : nullptr;
  sc.session = m->session;
  sc.document = m->document;
  sc.state = m->session != nullptr ? m->session->mwState : nullptr;
  return sc;
}

bool Complete(const MoveScope& sc) {
  return sc.operation != nullptr && sc.tool != nullptr && sc.session != nullptr && sc.document != nullptr &&
         sc.state != nullptr;
}

Vec3_t Row(const Mat3_t& m, int32_t r) { return Vec3_t{m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
double Dot3(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A point (withOrigin) or direction of the document's frame in the session's
// frame; unchanged when the frames agree.
Vec3_t ToSession(const ClsDocument_t* doc, const CutSim_t* cs, const Vec3_t& p, bool withOrigin) {
  // Both frames keep their axes as rows. The point is first expanded along the document's rows
  // into common coordinates, then projected on the session's rows by dot products, which undoes
  // the session's rotation only while those rows are orthonormal. With identity axes, a document
  // origin of (10, 0, 0) and a session origin of zero, the point (1, 2, 3) becomes (11, 2, 3),
  // while the direction (1, 2, 3) stays as it is.
  const CvFrame_t docFrame{doc->origin, doc->axes};
  if (FrameEqualTol(kFrameTol, &docFrame, &cs->frame) != 0) return p;
  const Vec3_t dx = Row(doc->axes, 0), dy = Row(doc->axes, 1), dz = Row(doc->axes, 2);
  Vec3_t w{p.x * dx.x + p.y * dy.x + p.z * dz.x, p.x * dx.y + p.y * dy.y + p.z * dz.y,
           p.x * dx.z + p.y * dy.z + p.z * dz.z};
  if (withOrigin) {
    w = Vec3_t{w.x + doc->origin.x - cs->frame.origin.x, w.y + doc->origin.y - cs->frame.origin.y,
               w.z + doc->origin.z - cs->frame.origin.z};
  }
  return Vec3_t{Dot3(w, Row(cs->frame.axes, 0)), Dot3(w, Row(cs->frame.axes, 1)), Dot3(w, Row(cs->frame.axes, 2))};
}

// The spin of a frame: the angle from (1, 0, 0) to its X row signed about
// its Z row, degrees in [0, 360).
double SpinOf(const Mat3_t& frame) {
  const Vec3_t x0{1, 0, 0}, x = Row(frame, 0), z = Row(frame, 2);
  double a = 0;
  // A frame whose angle cannot be computed counts as having no spin, so callers need no error path
  // for it.
  if (VecAngleBetween(&x0, &x, &z, &a) != ERR_OK) return 0;
  return AngleRadToDeg(a);
}

bool Finite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Put(const Vec3_t& v, double out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The size a tool change's facet tolerance is kept below a tenth of.
double ToolSize(const Tool_t* tool) {
  // A tapered mill is measured by its largest radius, since the plain radius does not describe its
  // full width. A tool with none of the three records has size 0.
  if (const MTool_t* m = ToolMillRecord(tool)) return m->taperAngle > 0 ? MToolMaxRadius(0, m) : m->radius;
  if (const DTool_t* d = ToolDrillRecord(tool)) return d->radius;
  if (const TTool_t* t = ToolTurnRecord(tool)) return t->noseRadius;
  return 0;
}

// A new colour record for the tool change, appended to the state's ring.
ErrorKind AddToolColour(Mop_t* operation, MwState_t* s) {
  SimToolColour_t* c = static_cast<SimToolColour_t*>(std::calloc(1, sizeof(SimToolColour_t)));
  if (c == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The record is zeroed and SimToolColourInit clears its fields before creating the material, so
  // the shared failure path below can run after a failure at any step.
  ErrorKind rc = SimToolColourInit(c, kColourFirst, kColourSecond);
  if (rc == ERR_OK) {
    SimToolColourSetOwner(c, operation);
    // The primitive is taken from the state as it stands now, so the tool's solid must be in place
    // before this function is called; otherwise the record would carry the previous tool's
    // primitive.
    SimToolColourSetPrim(c, s->toolSessionPrim);
    // The ring stores pointers to records, hence the pointer-sized element and the address of c
    // passed to RingAdd. It is created with the first tool change and stays in the state even when
    // the add fails.
    if (s->toolColours == nullptr) rc = RingCreate(static_cast<int>(sizeof(SimToolColour_t*)), &s->toolColours);
    if (rc == ERR_OK) rc = RingAdd(s->toolColours, &c);
  }
  if (rc != ERR_OK) {
    // SimToolColourFree gives back only the material; the record's own memory came from calloc and
    // needs the separate free.
    SimToolColourFree(c);
    std::free(c);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Whether the turning operation's positions are shifted by the tool-tip
// offset, and that offset (a turning operation whose tip reference is 0 and
// whose tool is a turning tool). ERR_BAD_ARG for a turning operation without
// turning block.
ErrorKind TipOffset(const Mop_t* op, Vec3_t* offset) {
  *offset = Vec3_t{0, 0, 0};
  if (MopTypeGetClass(op->type) != MOP_CLASS_TURNING) return ERR_OK;
  if (op->turnParams == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TTool_t* t = ToolTurnRecord(op->tool);
  if (op->turnOption == 0 && t != nullptr) TToolTipOffset(op->turnParams->side, t, offset);
  return ERR_OK;
}

Vec3_t Less(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The advance per spindle revolution of the operation's feeds: the cutting
// feed per revolution, or per minute over the spindle's revolutions per
// minute. False when there is none (no feeds block, a surface-speed spindle
// with a per-minute feed, or a value that is not finite and positive).
bool AdvancePerRevolution(const Mop_t* op, double* v) {
  const ToolFeedsSpeeds_t* f = op->feeds;
  if (f == nullptr) return false;
  // Both branches yield a length per revolution: a cutting feed of 0.2 per revolution is taken as
  // it is, and 100 per minute at 500 revolutions per minute also gives 0.2. The absolute value
  // lets a spindle turning the other way give the same advance. A speed of zero divides to
  // infinity or NaN, which the final test rejects.
  if (f->feedPerRevolution != 0) {
    *v = f->cutFeed;
  } else if (f->constantSurfaceSpeed == 0) {
    *v = f->cutFeed / std::fabs(f->spindleSpeed);
  } else {
    return false;
  }
  return std::isfinite(*v) && *v > 0;
}

// The insert axes (u, w) of a tool on the lathe by kind, side and insert
// orientation; false for the combinations that keep the axes.
bool LatheAxes(const Tool_t* tool, int32_t side, double u[3], double w[3]) {
  static constexpr double kA[3] = {1, 0, 0}, kB[3] = {0, 0, 1}, kC[3] = {0, 0, -1}, kD[3] = {-1, 0, 0};
  const TTool_t* t = ToolTurnRecord(tool);
  const int32_t kind = t != nullptr ? t->kind : 0;
  const int32_t insert = t != nullptr ? t->orientationCode : 0;
  const double* first = nullptr;
  const double* second = nullptr;
  // The kind decides first: 48 ignores the side, 41 to 47 look at the side alone, and every other
  // kind, including 0 for a tool without turning record, needs side and usually insert code. Kind
  // 43 on the face side gives u = (0, 0, 1) and w = (-1, 0, 0).
  if (kind == kKindAxesFixed) {
    first = kA, second = kB;
  } else if (kind >= kGrooveKindLow && kind <= kGrooveKindHigh) {
    if (side == kSideOutside) first = kA, second = kB;
    if (side == kSideFace) first = kB, second = kD;
    if (side == kSideInside) first = kD, second = kC;
  } else if (side == kSideOutside) {
    if (insert == 0) first = kA, second = kB;
    if (insert == 1) first = kA, second = kC;
  } else if (side == kSideFace) {
    first = kA, second = kB;
  } else if (side == kSideInside) {
    if (insert == 2) first = kD, second = kB;
    if (insert == 3) first = kD, second = kC;
  }
  // A combination that matched nothing, such as insert code 2 on the outside, leaves u and w
  // unwritten, so the caller may read them only after true.
  if (first == nullptr) return false;
  std::memcpy(u, first, 3 * sizeof(double));
  std::memcpy(w, second, 3 * sizeof(double));
  return true;
}

// Interaction types of a move: the tool non-cutting on transfers, the holder
// always.
bool SetInteractions(const SimMotion_t* m, const MwState_t* s) {
  // Every move kind but a transfer is set to cutting. The type stays on the primitive between
  // moves, so it has to be set again before each cut, or a transfer would inherit the type of the
  // cut before it.
  const int32_t toolType = m->moveKind == SIM_MOVE_TRANSFER ? MW_INTERACT_NONCUTTING : MW_INTERACT_CUT;
  if (MwFailed(LiSessionPrimSetInteractType(s->toolSessionPrim, 1, toolType))) return false;
  if (s->holderSessionPrim != nullptr &&
      MwFailed(LiSessionPrimSetInteractType(s->holderSessionPrim, 1, MW_INTERACT_NONCUTTING))) {
    return false;
  }
  return true;
}

// Whether a clash's body (property 1 or 2) is a non-cutting one.
bool Reportable(MwClash_t clash, int32_t id) {
  MwValue_t body;
  // The property must be a non-null handle before it is used as a session primitive. A failed
  // query at either step makes the body not reportable instead of raising an error.
  if (LiClashGetProperty(clash, id, &body) != 0 || body.tag != MW_TAG_HANDLE || body.handle == nullptr) return false;
  MwValue_t code;
  return LiSessionPrimGetProperty(body.handle, MW_PROP_INTERACTION, &code) == 0 && code.i == kSimClashReportable;
}

}  // namespace

// ---- Tool colours -------------------------------------------------------------------

ErrorKind SimToolColourInit(SimToolColour_t* colour, int32_t first, int32_t second) {
  if (colour == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  colour->owner = nullptr;
  colour->red = colour->green = colour->blue = 0.5f;
  colour->toolSessionPrim = nullptr;
  // Created last, so that a failure leaves the other fields set and a null material, a state
  // SimToolColourFree accepts.
  colour->material = MwMaterialCreate(first, second);
  if (colour->material == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  return ERR_OK;
}

void SimToolColourFree(SimToolColour_t* colour) {
  if (colour == nullptr) return;
  if (colour->material != nullptr) MwMaterialDestroy(colour->material);
  // Clearing the pointer makes a second call harmless. The record's memory, owner and primitive
  // are left to the caller.
  colour->material = nullptr;
}

MwSessionPrim_t SimToolColourPrim(const SimToolColour_t* colour) {
  return colour != nullptr ? colour->toolSessionPrim : nullptr;
}

void SimToolColourSetPrim(SimToolColour_t* colour, MwSessionPrim_t prim) {
  if (colour != nullptr) colour->toolSessionPrim = prim;
}

Mop_t* SimToolColourOwner(const SimToolColour_t* colour) { return colour != nullptr ? colour->owner : nullptr; }

void SimToolColourSetOwner(SimToolColour_t* colour, Mop_t* owner) {
  if (colour != nullptr) colour->owner = owner;
}

void SimToolColourSetRgb(SimToolColour_t* colour, float red, float green, float blue) {
  if (colour == nullptr) return;
  colour->red = red;
  colour->green = green;
  colour->blue = blue;
}

// ---- Tool changes ---------------------------------------------------------------------

ErrorKind SimMillToolChange(int32_t quality, double tolerance, SimMotion_t* motion) {
  const MoveScope sc = ScopeOf(motion);
  if (!Complete(sc)) return ERR_OK;
  CutSim_t* cs = sc.session;
  MwState_t* s = sc.state;
  const Vec3_t p = ToSession(sc.document, cs, motion->previousPoint, true);
  if (!Finite(p)) return ErrorFail(ERR_BAD_ARG, kSrc);
  double spin = SpinOf(motion->currentFrame);
  // Brings the spin from [0, 360) to (-180, 180], so the tool turns the short way: 270 becomes
  // -90, while 180 stays.
  if (spin > 180) spin -= 360;

  // A session already built with a nonzero mode does not go back to mode 0, so a request for 0 is
  // raised to 1. A session built with mode 0 that now needs another mode is switched to an exact
  // one first, and builtAxisMode is updated so that the next tool change does not switch again.
  if (cs->builtAxisMode != 0) {
    if (cs->axisMode == 0) cs->axisMode = 1;
  } else if (cs->axisMode != 0) {
    const ErrorKind rc = SimSwitchToExactSession(s, tolerance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    cs->builtAxisMode = cs->axisMode;
  }
  // Comes after the switch, because the tool belongs in the session that will cut, and before
  // AddToolColour, which records the state's tool primitive.
  ErrorKind rc = SimToolSolid(cs, sc.tool, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t started = 0;
  // A lathe still turning from an earlier lathe tool change is stopped before milling; the lathe
  // object itself stays in the state for later use.
  if (s->lathe != nullptr && LiViLatheGetStarted(s->lathe, &started) == 0 && started != 0) LiViLatheStop(s->lathe);
  rc = AddToolColour(sc.operation, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Higher quality means a finer tolerance, and 10 gives the given tolerance itself. With a
  // tolerance of 0.01, quality 5 gives 0.02 and quality 1 gives 0.1; a quality of 0 is clamped to
  // 1 and so cannot divide by zero.
  double t = tolerance * 10 / std::clamp(quality, kQualityLow, kQualityHigh);
  const MwSessionPrim_t tool = s->toolSessionPrim;
  double at[3];
  Put(p, at);
  if (cs->axisMode == 0) {
    if (MwFailed(LiRvToolSelect(tool, 1))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
    if (s->holderSessionPrim != nullptr && LiRvToolAttachHolder(tool, s->holderSessionPrim, 0, 1) != 0) {
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
    if (MwFailed(LiRvToolSetPosition(tool, at))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
    return ERR_OK;
  }
  // Keeps the facets fine on small tools: with t = 0.02 and a radius of 0.1 the result is 0.01.
  // The grid path above returns before this, so it does not use t.
  t = static_cast<float>(std::min(t, ToolSize(sc.tool) / 10));
  if (MwFailed(LiViSolidSetVisualTolerance(tool, t)) || MwFailed(LiViSolidSetFacetTolerance(tool, t)) ||
      MwFailed(LiViToolSelect(tool, 1))) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  double axis[3];
  if (cs->axisMode == 1) {
    if (s->holderSessionPrim != nullptr && MwFailed(LiViToolAttachHolder(tool, s->holderSessionPrim, 0, 1))) {
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
    // In mode 1 the tool axis is the document's Z row for the whole operation, and the motion's
    // frame contributes only the spin about it. It is a direction, so the origins are left out.
    Put(ToSession(sc.document, cs, Row(sc.document->axes, 2), false), axis);
    if (MwFailed(LiViToolSetPosition(tool, at)) || MwFailed(LiViToolSetAxis(tool, axis))) {
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
    if (std::fabs(spin) > kSpinTol && MwFailed(LiViSolidRotate(tool, at, axis, spin))) {
      return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
    return ERR_OK;
  }
  // In the remaining modes the axis comes from the motion's own frame, because SimCutMove may tilt
  // it with each move.
  Put(ToSession(sc.document, cs, Row(motion->currentFrame, 2), false), axis);
  if (MwFailed(LiViToolSetPosition(tool, at)) || MwFailed(LiViToolSetAxis(tool, axis))) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

ErrorKind SimLatheToolChange(const void*, SimMotion_t* motion) {
  const MoveScope sc = ScopeOf(motion);
  if (!Complete(sc) || sc.session->builtAxisMode != 2) return ERR_OK;
  CutSim_t* cs = sc.session;
  MwState_t* s = sc.state;
  const Mop_t* op = sc.operation;
  Vec3_t tip{0, 0, 0};
  ErrorKind rc = TipOffset(op, &tip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The tip offset is subtracted after the conversion, so it is measured along the session's axes.
  // SimLatheMove does the same, which keeps the start position and the cut targets consistent.
  const Vec3_t p = Less(ToSession(sc.document, cs, motion->previousPoint, true), tip);
  if (!Finite(p)) return ErrorFail(ERR_BAD_ARG, kSrc);

  const int32_t opClass = MopTypeGetClass(op->type);
  if (opClass == MOP_CLASS_TURNING) {
    if (ToolTurnRecord(sc.tool) == nullptr) return ErrorFail(ERR_SIM_KERNEL, kSrc);
    rc = SimTurningToolEntry(cs, op, sc.tool, s);
  } else if (opClass == MOP_CLASS_MILLING || opClass == MOP_CLASS_HOLE) {
    rc = SimToolSolid(cs, sc.tool, s);
  } else {
    return ERR_OK;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = AddToolColour(sc.operation, s);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  static constexpr double kOrigin[3] = {0, 0, 0}, kAxial[3] = {1, 0, 0}, kRadial[3] = {0, 0, 1};
  const MwSessionPrim_t tool = s->toolSessionPrim;
  double at[3];
  Put(p, at);
  // The order matters: the axes define the lathe before it starts, and the tool is selected
  // against that lathe before it is placed.
  if (MwFailed(LiViLatheSetAxes(s->lathe, kOrigin, kAxial, kRadial)) || MwFailed(LiViLatheStart(s->lathe)) ||
      MwFailed(LiViTurningToolSelect(tool, s->lathe, 0, 1)) || MwFailed(LiViToolSetPosition(tool, at))) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  // Milling and hole operations may have no turning block and are then treated as outside. A
  // turning operation without one has already been refused by TipOffset.
  const int32_t side = op->turnParams != nullptr ? op->turnParams->side : kSideOutside;
  double u[3], w[3];
  if (LatheAxes(sc.tool, side, u, w) && MwFailed(LiViSolidSetAxes(tool, u, w))) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  if (s->holderSessionPrim != nullptr && motion->holderOff == 0 &&
      MwFailed(LiViToolAttachHolder(tool, s->holderSessionPrim, 0, 1))) {
    return ErrorFail(ERR_SIM_KERNEL, kSrc);
  }
  return ERR_OK;
}

// ---- Moves and clashes -------------------------------------------------------------------

ErrorKind SimCutMove(SimMotion_t* motion) {
  const MoveScope sc = ScopeOf(motion);
  if (!Complete(sc)) return ERR_OK;
  const CutSim_t* cs = sc.session;
  MwState_t* s = sc.state;
  const Vec3_t q = ToSession(sc.document, cs, motion->currentPoint, true);
  if (!Finite(q)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double spin = SpinOf(motion->currentFrame);
  // Set only after the target point has passed its check, and before the cut, since the kernel
  // judges clashes of this move by these types.
  if (!SetInteractions(motion, s)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const MwSessionPrim_t tool = s->toolSessionPrim;
  double to[3];
  Put(q, to);
  int32_t cut = 0;
  if (cs->axisMode == 0) {
    cut = LiRvToolDoLinearCut(tool, to);
  } else if (cs->axisMode == 1) {
    // The tool may already be turned by the tool change or an earlier move, so its present spin is
    // measured from the kernel's axes and only the difference is applied.
    if (std::fabs(spin) > kSpinTol) {
      double at[3], u[3], w[3];
      if (MwFailed(LiViToolGetPosition(tool, at)) || MwFailed(LiViSolidGetAxes(tool, u, w))) {
        return ErrorFail(ERR_SIM_KERNEL, kSrc);
      }
      const Vec3_t x0{1, 0, 0}, uu{u[0], u[1], u[2]}, ww{w[0], w[1], w[2]};
      double now = 0;
      if (VecAngleBetween(&x0, &uu, &ww, &now) != ERR_OK) now = 0;
      double delta = spin - AngleRadToDeg(now);
      // Takes the short way round. A target of 350 with the tool at 10 gives 340 and becomes -20;
      // a target of 10 with the tool at 350 gives -340 and becomes 20.
      if (delta > 180) delta -= 360;
      if (delta < -180) delta += 360;
      if (MwFailed(LiViSolidRotate(tool, at, w, delta))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
    }
    cut = LiViToolDoLinearCut(tool, to);
  } else {
    double axis[3];
    const Vec3_t a = ToSession(sc.document, cs, Row(motion->currentFrame, 2), false);
    if (!Finite(a)) return ErrorFail(ERR_BAD_ARG, kSrc);
    Put(a, axis);
    cut = LiViToolDo5AxisLinearCut(tool, to, axis);
  }
  // A failed cut leaves the stock as it was: reported, and no clash check
  // on a move that did not happen.
  if (MwFailed(cut)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  // The check returns nothing, so a move that collides still succeeds; the collision shows only as
  // a mark on the motion's record.
  SimClashCheck(motion, s);
  return ERR_OK;
}

ErrorKind SimLatheMove(SimMotion_t* motion) {
  const MoveScope sc = ScopeOf(motion);
  if (!Complete(sc)) return ERR_OK;
  const CutSim_t* cs = sc.session;
  MwState_t* s = sc.state;
  const Mop_t* op = sc.operation;
  Vec3_t tip{0, 0, 0};
  ErrorKind rc = TipOffset(op, &tip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t q = Less(ToSession(sc.document, cs, motion->currentPoint, true), tip);
  if (!Finite(q)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!SetInteractions(motion, s)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  const MwSessionPrim_t tool = s->toolSessionPrim;
  double to[3];
  Put(q, to);
  int32_t cut = 0;
  // Only this operation type on a normal move needs the spindle angle tied to the feed. All other
  // lathe moves, transfers of the same operation included, take the smooth cut below.
  if (op->type == kSimTurnSpindlePass && motion->moveKind == SIM_MOVE_NORMAL) {
    double advance = 0;
    if (!AdvancePerRevolution(op, &advance)) return ErrorFail(ERR_BAD_ARG, kSrc);
    const Vec3_t from = Less(ToSession(sc.document, cs, motion->previousPoint, true), tip);
    const Vec3_t d = Less(q, from);
    // Path length over advance gives revolutions, times 360 gives degrees: a length of 10 at 0.2
    // per revolution is 50 revolutions, or 18000 degrees. The tip offset is taken from both ends
    // and so does not change the length.
    const double degrees = std::sqrt(Dot3(d, d)) / advance * 360;
    if (!std::isfinite(degrees)) return ErrorFail(ERR_BAD_ARG, kSrc);
    // Puts the spindle back to angle 0 before the cut, so the pass starts from the same angle
    // whatever the lathe did before.
    if (MwFailed(LiViLatheSetOrientation(s->lathe, 0))) return ErrorFail(ERR_SIM_KERNEL, kSrc);
    cut = LiViTurningToolDoLinearCut(tool, to, degrees);
  } else {
    cut = LiViTurningToolDoSmoothLinearCut(tool, to);
  }
  if (MwFailed(cut)) return ErrorFail(ERR_SIM_KERNEL, kSrc);
  SimClashCheck(motion, s);
  return ERR_OK;
}

void SimClashCheck(SimMotion_t* motion, MwState_t* state) {
  if (motion == nullptr || state == nullptr || state->session == nullptr || motion->document == nullptr) return;
  const MwClashList_t list = LiClashListGet(state->session);
  if (list == nullptr) return;
  for (MwClash_t c = LiClashListGetFirstClash(list); c != nullptr; c = LiClashGetNextClash(c)) {
    // One reportable body of the two is enough. Several clashes in one move mark the same record
    // again, and without a record the walk goes on but marks nothing.
    if ((Reportable(c, 1) || Reportable(c, 2)) && motion->record != nullptr) {
      ClsMarkCollision(&motion->document->id, motion->record);
    }
  }
  // Released only after the walk, because the clashes are reached through the list.
  LiClashListDestroy(list, 1);
}
