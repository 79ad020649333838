// Posting run (see PostRun.h).
#include "post/PostRun.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/UStr.h"
#include "base/array.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/tol.h"
#include "cls/ClsMarker.h"
#include "cls/ClsPrint.h"
#include "cls/ClsTextRead.h"
#include "post/internal/PostArc.h"
#include "post/internal/PostCommand.h"
#include "post/PostCycle.h"
#include "post/internal/PostEmit.h"
#include "post/PostEnv.h"
#include "post/internal/PostExpr.h"
#include "post/internal/PostFeed.h"
#include "post/internal/PostMachine.h"
#include "post/PostMove.h"
#include "post/internal/PostMultiAxis.h"
#include "post/QlwTabUtil.h"

namespace {

constexpr const char* kSrc = "post/PostRun";
constexpr int kFirstPassFedsets = 7;

TabEntry_t* Slot(int slot) { return PostSessionSlot(slot); }

bool Is(const char16_t* a, const char16_t* b) { return UStrCompare(a, b) == 0; }

// State of one run.
struct Run {
  PostSession_t* session;
  PostDefinition_t* def;
  Tab_t** tab;
  FILE* program;
  FILE* listing;
  Array_t* toolNumbers;
  int toolChanges;
  int notFirstMotion;
  int moveKind;
  int helixFlags;  // bit 2 after HELIX, bit 4 after SPIRAL, until the next motion
  double helix[2];
  double spiral[2];
  int rotaryMode;
  int radiusUnscaled;
  int listingLine;
  PostEnvSettings_t env;
  ClsDocument_t* doc;   // the document being posted
  int pendingSetup;     // secondary flag of the last ROTAXIS, -1 when none is pending
  int cycleActive;      // a canned cycle is on
  int cycleRepeat;      // the next hole repeats the current cycle point
  int cycleStart;       // a cycle was switched on and has not had its first hole yet
  int cycleRefused;     // the cycle on was not posted: its holes are not moves
  int rapidNoted;       // the listing said how long RAPID holds
  ClsCircle_t arc;      // the last CIRCLE, for the arc-limit split of its end point
  int arcPending;       // the next GOTO ends the arc of `arc`
  Vec3_t lastPoint;     // CL point of the last move
  int haveLastPoint;
  int clUnits;          // units a UNITS statement gave the CL's numbers: 1 inches, 0 millimetres, -1 none
  int unitsDue;         // the next move judges clUnits against the units the posting writes
  // The entries that say whether a block is due before a move
  // (post/internal/PostMachine.h, PostFeed.h), found once for the run.
  const TabEntry_t* toolDue;
  const TabEntry_t* spindleDue;
  const TabEntry_t* coolantDue;
  const TabEntry_t* invTimeDue;
};

// Plain moves take the short way of PlainMoves (on by default).
bool g_plainMoves = true;

// Reports a record that this engine does not post.
void NotPosted(Run& run, const char* what, bool error, const char* reason = nullptr) {
  PostReportNotPosted(run.listing, what, error, reason);
}

void Echo(Run& run, const CLSToolOp_t* r) {
  if (run.listing == nullptr) return;
  if (ClsPrintRecord(r, run.listing) == 0) std::fputc('\n', run.listing);
}

// Writes a pending rotary set-up block.
void EmitPendingSetup(Run& run) {
  if (run.pendingSetup < 0) return;
  PostEmitRotarySetup(run.pendingSetup, run.def, run.tab, run.program, run.listing);
  run.pendingSetup = -1;
}

// An arc whose end move never comes, or cannot be posted as its end: the
// motion code goes back to the straight mode before the arc.
void DropPendingArc(Run& run, const char* reason, bool error) {
  NotPosted(run, "CIRCLE", error, reason);
  TabEntry_t* g = Slot(TABSLOT_G_CODE);
  TabEntry_t* ur = Slot(TABSLOT_BEF_URMODE);
  if (g != nullptr && ur != nullptr) TabSetText(g, ur->ValueText);
  run.arcPending = false;
  run.helixFlags = 0;
}

// The motion block of a move by its record type.
void EmitMoveBlock(Run& run, const CLSToolOp_t* r, int angleUnchanged) {
  PostDefinition_t* def = run.def;
  if (r->type == CLS_REC_GOTO_AXIS || r->type == CLS_REC_GOTO_MULTIAXIS) {
    TabEntry_t* g = Slot(TABSLOT_G_CODE);
    const bool rapid = g != nullptr && Is(g->ValueText, u"[RAPID]");
    if (!PostLinesHaveText(rapid ? def->AxisMotion.RapidBlock : def->AxisMotion.LinearBlock)) {
      // A move the definition has no block for would silently be missing.
      NotPosted(run, r->type == CLS_REC_GOTO_AXIS ? "GOTO with tool axis" : "multi-axis GOTO", true,
                "the definition has no multi-axis block");
      return;
    }
  }
  if (r->type == CLS_REC_GOTO_AXIS) {
    PostEmitFourAxisBlock(angleUnchanged, run.env.angleModal, &run.doc->rotaryAxis, def, run.tab, run.program,
                          run.listing);
  } else if (r->type == CLS_REC_GOTO_MULTIAXIS) {
    const int secondary = static_cast<const ClsGotoMultiAxis_t*>(r->payload)->moveFlags & 1;
    PostEmitFiveAxisBlock(secondary, def, run.tab, run.program, run.listing);
  } else {
    PostEmitGotoBlock(def, run.tab, run.program, run.listing);
  }
}

// Rotary axes a move needs: a multi-axis GOTO one or two, a GOTO with tool
// axis the one it is wrapped about, a plain GOTO none.
int RotaryAxesNeeded(const CLSToolOp_t* r) {
  if (r->type == CLS_REC_GOTO_MULTIAXIS) {
    return (static_cast<const ClsGotoMultiAxis_t*>(r->payload)->moveFlags & 1) != 0 ? 2 : 1;
  }
  return r->type == CLS_REC_GOTO_AXIS ? 1 : 0;
}

// Rotary axes of a rotary mode of PostRun.
int RotaryAxesOfMode(int rotaryMode) { return rotaryMode == 2 ? 2 : rotaryMode == 1 ? 1 : 0; }

// Why a move cannot be posted at all, or null when it can.
const char* MoveRefusal(const Run& run, const CLSToolOp_t* r) {
  if (r->type == CLS_REC_GOTO_AXIS) {
    const Vec3_t& axis = run.doc->rotaryAxis;
    // Wrapping needs the document's rotary axis; a text CL file gives none.
    if (!(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z > kTolProduct)) {
      return "the CL document has no rotary axis (a text CL file gives none: write tool-axis moves as GOTO4AX or "
             "GOTO5AX under a ROT4AXIS or ROT5AXIS set-up)";
    }
  }
  if (RotaryAxesNeeded(r) > RotaryAxesOfMode(run.rotaryMode)) {
    // A block without the axis word the move needs would cut elsewhere.
    return run.rotaryMode == 0 ? "the rotary mode has no rotary axis"
                               : "the move needs two rotary axes, the rotary mode has one";
  }
  if (run.cycleRefused && r->type == CLS_REC_GOTO) return "a hole of a cycle that was not posted";
  return nullptr;
}

const char* MoveName(const CLSToolOp_t* r) {
  return r->type == CLS_REC_GOTO_AXIS ? "GOTO with tool axis" : r->type == CLS_REC_GOTO_MULTIAXIS ? "multi-axis GOTO" : "GOTO";
}

// The units of the CL's numbers a UNITS statement gave, against those the
// posting takes them in at this move: the definition's, or the other ones
// when MODE/UNIT scales them.
void JudgeUnits(Run& run) {
  run.unitsDue = 0;
  const double scale = PostSessionSlotDouble(TABSLOT_SCALE_FOR_UNITS, 1.0);
  int taken = run.def->General.Units == 0 ? 1 : 0;
  if (std::fabs(scale - 25.4) <= kTolZero) taken = 1;
  if (std::fabs(scale - 1.0 / 25.4) <= kTolZero) taken = 0;
  if (taken == run.clUnits) return;
  NotPosted(run, run.clUnits != 0 ? "UNITS/INCHES" : "UNITS/MM", true,
            taken != 0 ? "the CL's numbers are millimetres, the moves take them as inches (MODE/UNIT or the "
                         "definition's units)"
                       : "the CL's numbers are inches, the moves take them as millimetres (MODE/UNIT or the "
                         "definition's units)");
}

// A move that is not posted: what is due before any move (tool change,
// spindle, coolant) is still written, the move is named and counted, and the
// position stays where the last posted move left it.
void RefuseMove(Run& run, const CLSToolOp_t* r, const char* reason) {
  PostDefinition_t* def = run.def;
  if (run.arcPending) DropPendingArc(run, "its end move is not posted", true);
  PostEmitToolChange(def, run.tab, run.program, run.listing);
  PostEmitSpindleBlock(def, run.tab, run.program, run.listing);
  PostEmitCoolantBlock(def, run.tab, run.program, run.listing);
  NotPosted(run, MoveName(r), true, reason);
}

// What the run keeps of a move once its coordinates are set.
void MoveMade(Run& run, const Vec3_t* point) {
  run.lastPoint = *point;
  run.haveLastPoint = true;
  run.arcPending = false;
  run.notFirstMotion = 1;
  run.helixFlags = 0;
}

// The blocks of a move whose coordinates are set (changes of them changed):
// a tool change, spindle, coolant, inverse time and a rotary set-up that are
// due, then the cycle point or the motion block. cyclePointDue: the cycle
// point is known not to be quiet (PostCyclePointQuiet) with nothing else
// written before it.
void MoveBlocks(Run& run, const CLSToolOp_t* r, int changes, int angleUnchanged, bool cyclePointDue) {
  PostDefinition_t* def = run.def;
  if (run.env.setupBeforeToolChange) EmitPendingSetup(run);
  const int toolLines = PostEmitToolChange(def, run.tab, run.program, run.listing);
  bool repeat = false;
  if (toolLines > 0 || changes > 0) {
    PostEmitSpindleBlock(def, run.tab, run.program, run.listing);
    PostEmitCoolantBlock(def, run.tab, run.program, run.listing);
    PostEmitInvTimeOn(def, run.tab, run.program, run.listing);
    if (!run.env.setupBeforeToolChange) EmitPendingSetup(run);
    // A cycle point is drilled also when it is the first move after a tool change.
    const int cycleLines = cyclePointDue ? PostEmitDueCyclePoint(run.cycleRepeat, def, run.tab, run.program, run.listing)
                                         : PostEmitCyclePoint(run.cycleRepeat, def, run.tab, run.program, run.listing);
    if (cycleLines < 1) EmitMoveBlock(run, r, angleUnchanged);
    run.cycleRepeat = 0;
    if (toolLines == 0 && def->Cycles.Optimize != 0 && run.cycleActive != 0) {
      run.cycleRepeat = PostCycleLookAhead(def, run.doc, &run.env) == 0 ? 1 : 0;
      repeat = run.cycleRepeat != 0;
    }
  }
  if (!repeat) run.session->ForceCoordinates = 0;
}

// The record after a linear move (null: none): a plain GOTO has its
// coordinates rounded beside the move's block (PostRoundMoveAhead).
void RoundAhead(const Run& run, const CLSToolOp_t* next) {
  if (next != nullptr && next->type == CLS_REC_GOTO && next->payload != nullptr) {
    PostRoundMoveAhead(ClsMovePoint(next), &run.env, run.def);
  }
}

// GOTO, GOTO with tool axis and multi-axis GOTO.
void MotionSequence(Run& run, const CLSToolOp_t* r) {
  if (r->payload == nullptr) return;
  PostDefinition_t* def = run.def;
  uint8_t* force = &run.session->ForceCoordinates;
  const Vec3_t* point = ClsMovePoint(r);
  int changes = 0;
  int angleUnchanged = 1;
  if (run.unitsDue) JudgeUnits(run);
  if (const char* refusal = MoveRefusal(run, r)) {
    RefuseMove(run, r, refusal);
    return;
  }
  if (run.arcPending && r->type == CLS_REC_GOTO) {
    // An end off the circle gives a block the control refuses (the radii
    // to start and end differ), a radius of 0 one it cannot cut.
    char why[160];
    if (const char* refusal = PostArcRefusal(&run.arc, run.haveLastPoint ? &run.lastPoint : nullptr, point,
                                             run.helixFlags, run.def, why, sizeof why)) {
      DropPendingArc(run, refusal, true);
    }
  }
  if (run.arcPending && r->type != CLS_REC_GOTO) {
    // The arc blocks hold no rotary words and the multi-axis blocks no centre:
    // the move is posted straight, and the arc it should end is missing.
    DropPendingArc(run, "a multi-axis move cannot end an arc", true);
  }
  if (r->type == CLS_REC_GOTO_AXIS) {
    changes = PostSetFourAxisMove(static_cast<const ClsGotoAxis_t*>(r->payload), run.doc, run.notFirstMotion, def,
                                  &run.doc->rotaryPoint, &run.doc->rotaryAxis, &angleUnchanged, force, &run.env);
  } else if (r->type == CLS_REC_GOTO_MULTIAXIS) {
    changes = PostSetMultiAxisMove(static_cast<const ClsGotoMultiAxis_t*>(r->payload), run.notFirstMotion, def,
                                   force, &run.env);
  } else {
    // An arc beyond the definition's arc limit: every piece but the last.
    if (run.arcPending && run.haveLastPoint) {
      PostEmitArcPieces(&run.arc, &run.lastPoint, point, run.helixFlags, run.radiusUnscaled, &run.env,
                        run.notFirstMotion, def, force, run.tab, run.program, run.listing);
    }
    changes = PostSetLinearMove(point, nullptr, &run.env, run.notFirstMotion, def, force);
    RoundAhead(run, run.doc != nullptr ? run.doc->records : nullptr);
    // The end of a full circle is where it started, yet the circle is a move.
    if (run.arcPending && changes == 0) changes = 1;
  }
  // The first hole of a cycle is drilled even where the tool already is (a
  // second cycle at the same hole).
  if (run.cycleStart && run.cycleActive && changes == 0) changes = 1;
  run.cycleStart = 0;
  MoveMade(run, point);
  MoveBlocks(run, r, changes, angleUnchanged, false);
}

// The units a UNITS statement names: 1 inches, 0 millimetres, -1 others.
int UnitsOfStatement(const ClsCommand_t* c) {
  const std::u16string_view minor(c->minor);
  const std::u16string_view word = PostCmdWord(minor.substr(0, minor.find(u',')));
  for (const char16_t* inch : {u"INCHES", u"INCH", u"IN"}) {
    if (word == inch) return 1;
  }
  for (const char16_t* mm : {u"MM", u"MILLIM", u"MILLIMETERS", u"MILLIMETRES", u"METRIC"}) {
    if (word == mm) return 0;
  }
  return -1;
}

// UNITS names the units of the CL's numbers; the posting takes them in the
// definition's units (GENERAL_Units 0 inches, else millimetres) unless
// MODE/UNIT scales them (SCALE_FOR_UNITS). Whether the numbers come out in
// the wrong units is known only at a move, with both statements read in
// either order: the next move judges (JudgeUnits).
void UnitsStatement(Run& run, const ClsCommand_t* c) {
  const int units = UnitsOfStatement(c);
  if (units < 0) {
    NotPosted(run, "UNITS", true, "it names no units this poster knows (INCHES or MM)");
    return;
  }
  run.clUnits = units;
  run.unitsDue = 1;
}

void HandleCommand(Run& run, const ClsCommand_t* c) {
  PostDefinition_t* def = run.def;
  if (Is(c->major, u"UNITS")) {
    UnitsStatement(run, c);
  } else if (Is(c->major, u"CUTCOM")) {
    PostEmitCutterComp(c, def, run.tab, run.program, run.listing);
  } else if (Is(c->major, u"FOFFSET")) {
    PostHandleWorkOffset(c, def, run.tab, run.program, run.listing, &run.session->ForceCoordinates);
  } else if (Is(c->major, u"MACHCTRL")) {
    PostEmitMachineControl(c, def, run.tab, run.program, run.listing);
  } else if (Is(c->major, u"INVTFEED")) {
    // The first word decides, as for CUTCOM: "INVTFEED/ON,XYPLAN" is ON.
    const std::u16string_view minor(c->minor);
    const std::u16string_view word = PostCmdWord(minor.substr(0, minor.find(u',')));
    if (word == u"ON") {
      PostInvTimeRequest();
    } else if (word == u"OFF") {
      PostEmitInvTimeOff(def, run.tab, run.program, run.listing);
    }
  } else {
    // MODE/UNIT changes the units the CL's numbers are taken in.
    if (Is(c->major, u"MODE") && run.clUnits >= 0) run.unitsDue = 1;
    PostHandleCommand(run.toolNumbers, &run.toolChanges, c, def, run.tab, run.program, run.listing,
                      &run.session->ForceCoordinates);
    PostEmitComment(def, run.tab, run.program, run.listing);
    if (Is(c->major, u"TEMPRE")) PostEmitTemperatureBlocks(def, run.tab, run.program, run.listing);
  }
}

// CYCLE record, or the cycle end of a CYCLE/OFF command.
void HandleCycle(Run& run, const ClsCycle_t* cycle) {
  const int set = PostSetCycle(cycle, run.def, run.listing, &run.cycleActive);
  // The holes of a cycle on that was not posted would pass for moves to the
  // hole tops, at rapid; they are named instead, up to the cycle's end.
  run.cycleRefused = cycle->onFlag != 0 && set < 0 ? 1 : 0;
  run.cycleRepeat = 0;
  run.cycleStart = run.cycleActive;
  PostEmitCycleOff(run.def, run.tab, run.program, run.listing);  // only when the cycle ends
}

// The command CYCLE/OFF (first word of the minor text).
bool IsCycleOffCommand(const ClsCommand_t* c) {
  if (!Is(c->major, u"CYCLE")) return false;
  const std::u16string_view minor(c->minor);
  return PostCmdWord(minor.substr(0, minor.find(u','))) == u"OFF";
}

void FeedRecord(Run& run, const CLSToolOp_t* r) {
  PostDefinition_t* def = run.def;
  const auto* fedrat = static_cast<const ClsFedrat_t*>(r->payload);
  if (fedrat == nullptr) return;
  // A feed of 0 or below is no feed a control runs at; clamped to the
  // definition's lowest feed it would cut at a feed the CL never gave. The
  // feed stays as it was. -1 is the CL's rapid (PostSetFeed).
  if (!(fedrat->value > 0.0) && std::fabs(fedrat->value + 1.0) > kTolZero) {
    NotPosted(run, "FEDRAT", true, "a feed must be above 0");
    return;
  }
  const int due = PostSetFeed(fedrat, def, run.listing);
  if ((due != 0 || def->General.ModalFeedrate == 0) && def->Feedrate.OutputPlace == 0) {
    PostEmitFeedBlock(def, run.tab, run.program, run.listing);
  }
}

// A CL line the reader could not take as a statement; true when r is one.
bool UnreadableLineRecord(Run& run, const CLSToolOp_t* r) {
  if (r->payload == nullptr) return false;
  const auto* c = static_cast<const ClsCommand_t*>(r->payload);
  if (!Is(c->major, kClsUnreadableLine)) return false;
  // "<line>,<why>", as the reader makes it.
  std::string line, why;
  const char16_t* p = c->minor;
  for (; *p >= u'0' && *p <= u'9' && line.size() < 20; ++p) line.push_back(static_cast<char>(*p));
  if (*p == u',') ++p;
  for (; *p != 0 && why.size() < 200; ++p) why.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  if (run.listing != nullptr) std::fprintf(run.listing, "CL line %s: unreadable\n", line.c_str());
  const std::string what = "CL line " + line;
  NotPosted(run, what.c_str(), true, why.c_str());
  return true;
}

void CommandRecord(Run& run, const CLSToolOp_t* r) {
  if (r->payload == nullptr) return;
  const auto* c = static_cast<const ClsCommand_t*>(r->payload);
  if (IsCycleOffCommand(c)) {
    // The drilling driver ends each hole's cycle with this command; a text CL
    // file holds it as the CYCLE/OFF record. Left running, the cycle would
    // drill at the move to the next hole's retract point.
    ClsCycle_t off{};
    HandleCycle(run, &off);
  } else {
    HandleCommand(run, c);
  }
}

void MarkerRecord(Run& run, const CLSToolOp_t* r) {
  if (run.listing != nullptr) {
    char16_t name[64] = {};
    ClsMarkerName(r->marker, name);
    std::string narrow;
    for (const char16_t* p = name; *p != 0; ++p) narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    std::fprintf(run.listing, "MARKER/%s\n", narrow.c_str());
  }
  PostHandleMoveKind(r, &run.moveKind, run.def, run.tab, run.program, run.listing);
}

// HELIX or SPIRAL: the lead and total of the arc that follows.
void HelixRecord(Run& run, const CLSToolOp_t* r) {
  const auto* h = static_cast<const ClsHelix_t*>(r->payload);
  if (h == nullptr) return;
  const bool helix = r->type == CLS_REC_HELIX;
  double* v = helix ? run.helix : run.spiral;
  v[0] = h->lead;
  v[1] = h->total;
  run.helixFlags |= helix ? POST_ARC_HELIX : POST_ARC_SPIRAL;
  if (helix) {
    PostSetHelixValues(h, run.def);
  } else {
    PostSetSpiralValues(h, run.def);
  }
}

void CircleRecord(Run& run, const CLSToolOp_t* r) {
  if (r->payload == nullptr) return;
  const auto* c = static_cast<const ClsCircle_t*>(r->payload);
  PostHandleCircle(run.helixFlags, run.helix, run.spiral, c, run.def, run.radiusUnscaled, &run.env);
  run.arc = *c;
  run.arcPending = true;
}

void ThreadRecord(Run& run, const CLSToolOp_t* r) {
  if (r->payload == nullptr) return;
  PostThreadContext_t context{&run.listingLine, &run.notFirstMotion, &run.session->ForceCoordinates, &run.env};
  PostSetThreadCycle(&context, run.doc, static_cast<const ClsThread_t*>(r->payload), run.def, run.tab, run.program,
                     run.listing);
  PostResetCycle(run.def, run.tab);
  run.cycleActive = 0;
  run.cycleRepeat = 0;
}

// ROTAXIS: a rotary set-up, posted only in a rotary mode.
void RotaryAxisRecord(Run& run, const CLSToolOp_t* r) {
  if (run.rotaryMode == 0) {
    if (run.listing != nullptr) std::fputc('\n', run.listing);
    return;
  }
  const auto* a = static_cast<const ClsRotAxis_t*>(r->payload);
  Echo(run, r);
  if (a != nullptr && a->secondary == 1 && RotaryAxesOfMode(run.rotaryMode) < 2) {
    // Its block would turn an axis the machine does not have.
    NotPosted(run, "ROT5AXIS", true, "the set-up needs two rotary axes, the rotary mode has one");
    return;
  }
  if (a != nullptr) {
    run.pendingSetup = a->secondary == 1 ? 1 : 0;
    run.session->ForceCoordinates = 1;
    PostSetRotarySetup(run.rotaryMode, a, run.def);
  }
}

void DwellRecord(Run& run, const CLSToolOp_t* r) {
  const auto* d = static_cast<const ClsDwell_t*>(r->payload);
  if (run.listing != nullptr) {
    char buf[64];
    std::u16string t = PostExprFormatFixed(d != nullptr ? d->time : 0.0, 6);
    std::snprintf(buf, sizeof buf, "DWELL/%s\n", std::string(t.begin(), t.end()).c_str());
    std::fputs(buf, run.listing);
  }
  NotPosted(run, "DWELL", false);
}

// Echoes a record to the listing (those that print themselves do so in
// their handlers) and posts it.
void HandleRecord(Run& run, CLSToolOp_t* r) {
  PostDefinition_t* def = run.def;
  switch (r->type) {
    case CLS_REC_RAPID:
      Echo(run, r);
      if (run.listing != nullptr && !run.rapidNoted) {
        // CL from systems where RAPID holds for one move only would plunge
        // at rapid here: say how this poster reads it.
        std::fputs("\t\tNote: RAPID stays in force until the next FEDRAT\n", run.listing);
      }
      run.rapidNoted = 1;
      PostSetRapid(def);
      break;
    case CLS_REC_FEDRAT:
      Echo(run, r);
      FeedRecord(run, r);
      break;
    case CLS_REC_GOTO:
    case CLS_REC_GOTO_AXIS:
    case CLS_REC_GOTO_MULTIAXIS:
      Echo(run, r);
      MotionSequence(run, r);
      break;
    case CLS_REC_PAINT:
      Echo(run, r);
      break;
    case CLS_REC_COMMAND:
      if (UnreadableLineRecord(run, r)) break;
      Echo(run, r);
      CommandRecord(run, r);
      break;
    case CLS_REC_MARKER:
      MarkerRecord(run, r);
      break;
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL:
      Echo(run, r);
      HelixRecord(run, r);
      break;
    case CLS_REC_FEDSET:
      Echo(run, r);
      PostSetFeedKind(static_cast<const ClsFedrat_t*>(r->payload), def);
      break;
    case CLS_REC_EXTRUSION:
      Echo(run, r);
      PostSetExtrusion(static_cast<const ClsExtrusion_t*>(r->payload), def);
      break;
    case CLS_REC_CIRCLE:
      Echo(run, r);
      CircleRecord(run, r);
      break;
    case CLS_REC_CYCLE:
      Echo(run, r);
      if (run.listing != nullptr) std::fputc('\n', run.listing);
      if (r->payload != nullptr) HandleCycle(run, static_cast<const ClsCycle_t*>(r->payload));
      break;
    case CLS_REC_THREAD:
      Echo(run, r);
      if (run.listing != nullptr) std::fputc('\n', run.listing);
      ThreadRecord(run, r);
      break;
    case CLS_REC_ROTAXIS:
      RotaryAxisRecord(run, r);
      break;
    // Records no definition setting can express.
    case CLS_REC_ROTABL:
    case CLS_REC_ROTABL_TEXT:
      Echo(run, r);
      NotPosted(run, "ROTABL", false);
      break;
    case CLS_REC_DWELL:
      DwellRecord(run, r);
      break;
    case CLS_REC_FEED_CHANGE:
      if (run.listing != nullptr) std::fputs("FEED CHANGE\n", run.listing);
      NotPosted(run, "FEED CHANGE", false);
      break;
    default:
      if (run.listing != nullptr) std::fputc('\n', run.listing);
      break;
  }
}

// Whether a write to the stream failed (a full disk). Only the run writes
// its streams, from this thread: the flag is read without taking the
// stream's lock.
bool WriteFailed(FILE* stream) { return stream != nullptr && ferror_unlocked(stream) != 0; }

// The running number of the next record, in front of its echo.
void WriteListingNumber(const Run& run) {
  char number[16];
  char* end = std::to_chars(number, number + sizeof number - 1, run.listingLine).ptr;
  *end++ = '\t';
  std::fwrite(number, 1, static_cast<size_t>(end - number), run.listing);
}
void NumberListingLine(Run& run) {
  if (run.listing != nullptr) WriteListingNumber(run);
  ++run.listingLine;
}

// Nothing of the run waits for a move: no arc to end, no cycle on, starting,
// repeating or refused, no rotary set-up, no units to judge. A GOTO then is a plain move, and
// leaves nothing waiting.
bool NothingPending(const Run& run) {
  return !run.arcPending && run.cycleActive == 0 && run.cycleStart == 0 && run.cycleRefused == 0 &&
         run.cycleRepeat == 0 && run.pendingSetup < 0 && run.unitsDue == 0;
}

// The GOTO records at the head of the document while nothing of the run is
// pending, posted the short way: MotionSequence of a plain move, with the
// blocks due before a move told by the entries found for the run, and the
// cycle point by what the moves before it proved (PostQuietMovesAgain); a
// move with something due takes MoveBlocks. Stops before any other record,
// or when a write failed, for the run's loop to take over. Nothing a plain
// move calls reads the document's records (only a cycle's look-ahead does),
// so the moves are walked where they stand and leave the document together.
void PlainMoves(Run& run, CLSToolOp_t** posted) {
  ClsDocument_t* doc = run.doc;
  PostDefinition_t* def = run.def;
  uint8_t* force = &run.session->ForceCoordinates;
  PostQuietMoves_t quiet;
  CLSToolOp_t* const first = doc->records;
  CLSToolOp_t* r = first;  // the next record; null past the last
  while (r != nullptr && r->type == CLS_REC_GOTO && r->payload != nullptr) {
    if (WriteFailed(run.program) || WriteFailed(run.listing)) break;
    NumberListingLine(run);
    Echo(run, r);
    const Vec3_t* point = ClsMovePoint(r);
    const int changes = PostSetLinearMove(point, nullptr, &run.env, run.notFirstMotion, def, force);
    const CLSToolOp_t* next = ClsNext(r);
    RoundAhead(run, next != first ? next : nullptr);
    MoveMade(run, point);
    if (PostToolChangeDue(run.toolDue) ||
        (changes > 0 && (PostSpindleBlockDue(run.spindleDue) || PostCoolantBlockDue(run.coolantDue) ||
                         PostInvTimeOnDue(run.invTimeDue)))) {
      MoveBlocks(run, r, changes, 1, false);
      quiet = PostQuietMoves_t{};
    } else if (changes > 0 && !PostQuietMovesAgain(&quiet, def)) {
      MoveBlocks(run, r, changes, 1, true);
    } else {
      if (changes > 0) PostEmitGotoBlock(def, run.tab, run.program, run.listing);
      *force = 0;
    }
    r = ClsNext(r);
    if (r == first) r = nullptr;
  }
  if (r == first) return;
  // The records before r leave the document and join the posted ones.
  CLSToolOp_t* done = first;
  if (r != nullptr) BsListSplitBeforeTyped(r, &done);
  doc->records = r;
  BsListAppendListTyped(done, posted);
}

void FirstPass(Run& run, ArrayPtr_t* documents) {
  PostDefinition_t* def = run.def;
  int fedsets = 0;
  bool partNo = false, mopName = false, firstTool = false, cutter = false, offset = false;
  const int n = ArrayPtrCount(documents);
  for (int d = 0; d < n; ++d) {
    auto* doc = static_cast<ClsDocument_t*>(ArrayPtrAt(documents, d));
    if (doc == nullptr || doc->records == nullptr) continue;
    CLSToolOp_t* r = doc->records;
    do {
      if (r->type == CLS_REC_FEDSET && r->payload != nullptr && fedsets < kFirstPassFedsets) {
        ++fedsets;
        ClsPrintFedset(static_cast<const ClsFedrat_t*>(r->payload), run.listing);
        PostSetFeedKind(static_cast<const ClsFedrat_t*>(r->payload), def);
      } else if (r->type == CLS_REC_COMMAND && r->payload != nullptr) {
        const auto* c = static_cast<const ClsCommand_t*>(r->payload);
        Tab_t* tab = *run.tab;
        if (Is(c->major, u"PARTNO") && !partNo) {
          partNo = true;
          PostNamesCmd_t names;
          PostCmdInitNames(&names);
          PostCmdSetPartNumber(c->minor, &names);
          QlwTabUtilSetPartNumber(names.PartNumber, tab);
        } else if (Is(c->major, u"MOPNM") && !mopName) {
          mopName = true;
          PostNamesCmd_t names;
          PostCmdInitNames(&names);
          PostCmdSetMopName(c->minor, &names);
          QlwTabUtilSetMopName(&names, tab);
        } else if (Is(c->major, u"LOADTL")) {
          PostLoadToolCmd_t cmd;
          PostCmdInitLoadTool(&cmd);
          PostCmdParseLoadTool(c->minor, &cmd);
          // A tool number no control has is refused when the record is
          // posted: it takes no place in the tool list.
          if (cmd.NumberRefused != 0) {
            r = ClsNext(r);
            continue;
          }
          QlwTabUtilUpdateVariables(def, QLW_UPDATE_TOOL_CHANGE, run.tab);
          if (!firstTool) {
            firstTool = true;
            QlwTabUtilSetFirstToolNumber(&cmd.ToolNumber, tab);
          }
          int32_t number = cmd.ToolNumber;
          if (ArrayAdd(&number, run.toolNumbers) != ERR_OK) ErrorFail(ERR_NO_MEMORY, kSrc);
        } else if (Is(c->major, u"CUTTER") && !cutter) {
          cutter = true;
          PostCutterCmd_t cmd;
          PostCmdInitCutter(&cmd);
          PostCmdParseCutter(c->minor, &cmd);
          QlwTabUtilSetToolSize(&cmd, tab);
        } else if (Is(c->major, u"FOFFSET") && !offset) {
          offset = true;
          PostSetWorkOffset(c, def, run.tab);
        }
      } else if (r->type == CLS_REC_TLCHPT && r->payload != nullptr) {
        PostSetToolChangePoint(&static_cast<const ClsToolChangePoint_t*>(r->payload)->point, def, run.listing);
      }
      r = ClsNext(r);
    } while (r != doc->records);
  }
}

}  // namespace

int PostEmitProgramStart(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return 0;
  return PostEmitLines(def->StartupProgramCode, def, POST_BLOCK_PLAIN, tab, program, listing);
}

void PostEmitProgramEnd(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def == nullptr) return;
  PostEmitLines(def->EndProgramCode, def, POST_BLOCK_PLAIN, tab, program, listing);
}

void PostEmitToolList(PostSession_t* session, PostDefinition_t* def, Tab_t** tab, FILE* program,
                      FILE* listing) {
  if (def == nullptr) return;
  const char16_t* open = def->General.CommentStartChar;
  const char16_t* close = def->General.CommentEndChar;
  char16_t line[POST_LINE_SIZE];
  auto emit = [&](const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* sep) {
    line[0] = 0;
    size_t cap = POST_LINE_SIZE;
    size_t n = UStrCopyBounded(line, cap, a);
    n += UStrCopyBounded(line + n, cap - n, sep);
    n += UStrCopyBounded(line + n, cap - n, b);
    n += UStrCopyBounded(line + n, cap - n, sep);
    UStrCopyBounded(line + n, cap - n, c);
    PostEmitBlock(line, def, POST_BLOCK_PLAIN, tab, program, listing);
  };
  emit(open, u" BEGIN TOOL LIST ", close, u"");
  if (session != nullptr && session->ToolNames != nullptr) {
    const int n = ArrayPtrCount(session->ToolNames);
    for (int i = 0; i < n; ++i) {
      const auto* name = static_cast<const char16_t*>(ArrayPtrAt(session->ToolNames, i));
      if (name != nullptr && name[0] != 0) emit(open, name, close, u" ");
    }
  }
  emit(open, u" ENDOF TOOL LIST ", close, u"");
}

void PostCoolantLookAhead(PostDefinition_t* def, Tab_t** tab, CLSToolOp_t* records) {
  if (def == nullptr || tab == nullptr || *tab == nullptr || records == nullptr) return;
  CLSToolOp_t* r = records;
  do {
    if (r->type == CLS_REC_COMMAND && r->payload != nullptr) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      if (Is(c->major, u"COOLNT")) {
        PostCoolantCmd_t cmd;
        PostCmdInitCoolant(&cmd);
        PostCmdParseCoolant(c->minor, &cmd);
        QlwTabUtilSetCoolantCode(def, &cmd, *tab);
        return;
      }
    }
    r = ClsNext(r);
  } while (r != records);
}

ClsDocument_t* PostOpenClFile(const char16_t* fileName) {
  ClsDocument_t* doc = ClsOpenText(fileName);
  if (doc == nullptr) ErrorFail(ERR_READ, kSrc);
  return doc;
}

void PostEmitCutMotionStart(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def != nullptr) PostEmitLines(def->CutMotionStartupCode, def, POST_BLOCK_PLAIN, tab, program, listing);
}

void PostEmitCutMotionEnd(PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (def != nullptr) PostEmitLines(def->CutMotionEndCode, def, POST_BLOCK_PLAIN, tab, program, listing);
}

void PostSetPlainMoves(int on) { g_plainMoves = on != 0; }

void PostHandleMoveKind(const CLSToolOp_t* marker, int* moveKind, PostDefinition_t* def, Tab_t** tab,
                        FILE* program, FILE* listing) {
  if (marker == nullptr || moveKind == nullptr || def == nullptr) return;
  const int kind = ClsMoveKindFromMarker(marker->marker);
  const int previous = *moveKind;
  if (def->Motion.OutputCutMacroBeforePlunge != 0) {
    if (kind == CLS_MOVE_TRANSFER) {
      if (previous != -1 && previous != CLS_MOVE_TRANSFER) PostEmitCutMotionEnd(def, tab, program, listing);
      *moveKind = CLS_MOVE_TRANSFER;
    } else if (previous == -1 || previous == CLS_MOVE_TRANSFER) {
      PostEmitCutMotionStart(def, tab, program, listing);
      *moveKind = kind;
    }
    return;
  }
  const int cutting = ClsIsCuttingMoveKind(kind);
  if (cutting == -1) return;
  const int before = previous == -1 ? -1 : ClsIsCuttingMoveKind(previous);
  if (cutting == 1 && before != 1) {
    PostEmitCutMotionStart(def, tab, program, listing);
  } else if (cutting == 0 && before == 1) {
    PostEmitCutMotionEnd(def, tab, program, listing);
  }
  *moveKind = kind;
}

int PostRun(PostSession_t* session, ArrayPtr_t* documents, int rotaryMode, int radiusUnscaled,
            PostDefinition_t* def, Tab_t** tab, FILE* program, FILE* listing) {
  if (documents == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (session == nullptr || def == nullptr || tab == nullptr || *tab == nullptr || !PostSessionIsOpen()) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  PostSessionSetRunResult(0);
  Run run{};
  run.session = session;
  run.def = def;
  run.tab = tab;
  run.program = program;
  run.listing = listing;
  run.rotaryMode = rotaryMode;
  run.radiusUnscaled = radiusUnscaled;
  run.pendingSetup = -1;
  run.moveKind = -1;
  run.clUnits = -1;
  PostEnvReadSettings(&run.env);
  run.toolDue = PostToolChangeEntry();
  run.spindleDue = PostSessionSlot(TABSLOT_SPINDLE_BLK);
  run.coolantDue = PostSessionSlot(TABSLOT_COOLANT_MODE);
  run.invTimeDue = PostInvTimeOnFlag();
  if (ArrayCreate(sizeof(int32_t), 25, 25, &run.toolNumbers) != ERR_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);

  FirstPass(run, documents);
  PostEmitProgramStart(def, tab, program, nullptr);
  if (def->ToolChange.OutputToolListAsComments != 0) PostEmitToolList(session, def, tab, program, nullptr);
  PostResetRotationFeed(def);

  const int n = ArrayPtrCount(documents);
  for (int d = 0; d < n; ++d) {
    auto* doc = static_cast<ClsDocument_t*>(ArrayPtrAt(documents, d));
    if (doc == nullptr) continue;
    if (TabEntry_t* axis = Slot(TABSLOT_ROTATION_AXIS)) {
      if (doc->rotaryAxis.x == 1.0) {
        TabSetText(axis, def->AxisMotion.Aaxis);
      } else if (doc->rotaryAxis.y == 1.0) {
        TabSetText(axis, def->AxisMotion.Baxis);
      } else if (doc->rotaryAxis.z == 1.0) {
        TabSetText(axis, def->AxisMotion.Caxis);
      }
    }
    PostSetToolName(doc->toolName);
    const ClsDocument_t* nextDoc = nullptr;
    for (int k = d + 1; k < n && nextDoc == nullptr; ++k) {
      nextDoc = static_cast<const ClsDocument_t*>(ArrayPtrAt(documents, k));
    }
    PostSetNextToolName(nextDoc != nullptr ? nextDoc->toolName : u"");
    PostCoolantLookAhead(def, tab, doc->records);
    run.doc = doc;
    run.haveLastPoint = 0;
    run.arcPending = 0;
    run.moveKind = -1;
    // Each record leaves the document before it is posted (the look-aheads
    // see only what is still to come) and joins the posted ones; these go to
    // the pool together when the document is done, payloads kept, as
    // ClsNewRecord releases a pooled node's payload when it takes it.
    CLSToolOp_t* posted = nullptr;
    while (doc->records != nullptr) {
      if (g_plainMoves && NothingPending(run)) {
        PlainMoves(run, &posted);
        if (doc->records == nullptr) break;
      }
      // A write that failed (a full disk) fails the run: posting on would
      // only produce more of a program that is not written.
      if (WriteFailed(program) || WriteFailed(listing)) break;
      CLSToolOp_t* r = nullptr;
      if (BsListPopFirstTyped(&doc->records, &r) != ERR_OK || r == nullptr) break;
      NumberListingLine(run);
      HandleRecord(run, r);
      BsListAppendTyped(r, &posted);
    }
    BsListAppendListTyped(posted, &doc->pool);
    if (run.arcPending) DropPendingArc(run, "no move ends the arc", false);
  }
  // What waits for a move is written when none comes: a CL file of tool
  // changes, spindle and coolant alone still posts them.
  if (!WriteFailed(program) && !WriteFailed(listing)) {
    PostEmitToolChange(def, tab, program, listing);
    PostEmitSpindleBlock(def, tab, program, listing);
    PostEmitCoolantBlock(def, tab, program, listing);
  }
  ArrayFree(run.toolNumbers);
  return PostSessionGetRunResult();
}
