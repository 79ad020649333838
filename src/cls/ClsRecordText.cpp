/*
 * Turns the records of a CL document into text in two independent ways. ClsRecordText describes
 * one record as a keyword and a parameter string in wide buffers of the caller, using the
 * operation for spindle and feed values; ClsDumpText walks the whole record list and writes
 * slash-separated lines to a file. Each has its own switch over the record types, and the two
 * differ in coverage, wording, field order and angle units, so a new record type has to be
 * considered in both. They share only the small helpers for points and ROTABL and the ClsTextOut
 * writer, which collects text when given no file.
 */
#include "cls/ClsRecordText.h"

#include <cmath>
#include <string>

#include "base/tol.h"
#include "base/vec.h"
#include "cls/ClsCycles.h"
#include "cls/ClsMarker.h"
#include "cls/ClsOpType.h"
#include "cls/ClsTextOut.h"

namespace {

const char kSrc[] = "src/ClsRecordText";

// Applied only in the record text of multi-axis moves, where a stored angle of pi/2 is written as
// 90. The dump writes the same angles unscaled.
constexpr double kRadToDeg = 180.0 / kPi;

// The tap kind of a plain tapping cycle.
constexpr int32_t kTapKindPlain = 13;

// Exact match, not a prefix test: both strings must end together, so "STARTS" does not match
// "START". A shorter wide text stops the loop at its terminator, which differs from the next
// letter of the word.
bool Is(const char16_t* text, const char* word) {
  while (*word != 0 && *text == static_cast<unsigned char>(*word)) ++text, ++word;
  return *word == 0 && *text == 0;
}

// Rejects NaN only; infinite coordinates pass.
bool IsNumber(const Vec3_t& p) { return !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z); }

// Writes no comma before or after the three numbers. Callers add the separator themselves, often
// by passing o.Char(',') as the writer.
void Values(ClsTextOut& o, const Vec3_t& p) { o.Num(p.x).Char(',').Num(p.y).Char(',').Num(p.z); }

// The comma belongs to the word, so an axis outside 0 to 2 drops the whole field instead of
// leaving an empty one.
const char* AxisWord(int32_t axis) {
  switch (axis) {
    case 0: return "AAXIS,";
    case 1: return "BAXIS,";
    case 2: return "CAXIS,";
    default: return "";
  }
}

// Axis 1, absolute 1, angle 90 and clockwise 0 give BAXIS, ABS, the angle and CCLW. Only the value
// 1 counts as absolute, while any nonzero clockwise flag gives CLW.
void Rotabl(ClsTextOut& o, const ClsRotabl_t* r) {
  o.Text(AxisWord(r->axis)).Text(r->absolute == 1 ? "ABS," : "INC,").Num(r->angle).Char(',');
  o.Text(r->clockwise != 0 ? "CLW" : "CCLW");
}

// Integer part of a speed, 0 for values an int cannot hold.
int64_t Whole(double v) { return std::fabs(v) < 2147483647.0 ? static_cast<int64_t>(v) : 0; }

// Needs a non-null mop->feeds, which the caller has checked. Constant surface speed is tested
// first, so it decides the form for turning and other classes alike; the MAXRPM limit is left out
// only for plain RPM outside turning. Speeds lose their fraction: 1200.7 outside turning gives
// RPM,1200,CLW.
void Spindle(ClsTextOut& o, const Mop_t* mop) {
  const ToolFeedsSpeeds_t* f = mop->feeds;
  if (f->constantSurfaceSpeed != 0)
    o.Text("CSS,").Int(Whole(f->spindleSpeed)).Text(",CLW,MAXRPM,").Int(Whole(f->maxSpindleSpeed));
  else if (MopTypeGetClass(mop->type) != MOP_CLASS_TURNING)
    o.Text("RPM,").Int(Whole(f->spindleSpeed)).Text(",CLW");
  else
    o.Text("RPM,").Int(Whole(f->spindleSpeed)).Text(",CLW,MAXRPM,").Int(Whole(f->maxSpindleSpeed));
}

// The feed is passed in because the cycle record is not its source here; it is written as given,
// including the caller's -1 for a missing operation. A code without a case writes nothing, which
// leaves a CYCLE keyword with empty parameters.
void Cycle(ClsTextOut& o, const ClsCycle_t* c, double feed) {
  switch (c->code) {
    case CLS_CYCLE_DRILL: {
      o.Text("DRILL,");
      switch (c->variant) {
        case CLS_CYCLE_VARIANT_DRILL: o.Num(c->depth); break;
        case CLS_CYCLE_VARIANT_DEEP: o.Text("DEEP,").Num(c->depth); break;
        case CLS_CYCLE_VARIANT_CSINK: o.Text("CSINK,").Num(c->depth); break;
        case CLS_CYCLE_VARIANT_BREAK_CHIP: o.Text("BRKCHP,").Num(c->depth); break;
        case CLS_CYCLE_VARIANT_UD_DRILL1: o.Text("UD1,").Num(c->depth); break;
        case CLS_CYCLE_VARIANT_UD_DRILL2: o.Text("UD2,").Num(c->depth); break;
        case CLS_CYCLE_VARIANT_UD_DRILL3: o.Text("UD3,").Num(c->depth); break;
        case CLS_CYCLE_VARIANT_UD_DRILL4: o.Text("UD4,").Num(c->depth); break;
        default: break;
      }
      o.Text(",IPM,").Num(feed).Text(",CLEAR,").Num(c->clearance);
      // The increment is written only for the two variants that use it, so the fields after CLEAR
      // shift for the others.
      if (c->variant == CLS_CYCLE_VARIANT_DEEP || c->variant == CLS_CYCLE_VARIANT_BREAK_CHIP)
        o.Text(",INCR,").Num(c->increment);
      o.Text(",DWELL,").Num(c->dwell);
      break;
    }
    case CLS_CYCLE_TAP: {
      // A record read from a CL file keeps its tapping kind in the variant.
      switch (c->tapKind != 0 ? c->tapKind : c->variant) {
        case kTapKindPlain: o.Text("TAP,"); break;
        case CLS_TAP_KIND_PECK: o.Text("PECK TAPPING,"); break;
        case CLS_CYCLE_VARIANT_UD_TAP1: o.Text("TAP,UD1,"); break;
        case CLS_CYCLE_VARIANT_UD_TAP2: o.Text("TAP,UD2,"); break;
        case CLS_CYCLE_VARIANT_UD_TAP3: o.Text("TAP,UD3,"); break;
        case CLS_CYCLE_VARIANT_UD_TAP4: o.Text("TAP,UD4,"); break;
        default: break;
      }
      // The variant has two roles: it names the hand here, and above it also selects the kind when
      // tapKind is 0. With tapKind 13 and the right-hand variant the text starts TAP,RIGHT,.
      if (c->variant == CLS_CYCLE_VARIANT_TAP_RIGHT) o.Text("RIGHT,");
      if (c->variant == CLS_CYCLE_VARIANT_TAP_LEFT) o.Text("LEFT,");
      o.Num(c->depth).Text(",TPI,").Num(c->tpi).Text(",CLEAR,").Num(c->clearance);
      break;
    }
    case CLS_CYCLE_BORE:
      o.Text("BORE,");
      switch (c->variant) {
        case CLS_CYCLE_VARIANT_BORE_DRAG: o.Text("DRAG,"); break;
        case CLS_CYCLE_VARIANT_BORE_NO_DRAG: o.Text("NODRAG,"); break;
        case CLS_CYCLE_VARIANT_BORE_MANUAL: o.Text("MANUAL,"); break;
        case CLS_CYCLE_VARIANT_BORE_BACK: o.Text("BACK,"); break;
        case CLS_CYCLE_VARIANT_UD_BORE1: o.Text("UD1,"); break;
        case CLS_CYCLE_VARIANT_UD_BORE2: o.Text("UD2,"); break;
        default: break;
      }
      o.Num(c->depth).Text(",IPM,").Num(feed).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
      if (c->variant == CLS_CYCLE_VARIANT_BORE_NO_DRAG) o.Text(",ORIENT,").Num(c->orient);
      break;
    case CLS_CYCLE_BACK_BORE:
      if (c->variant == CLS_CYCLE_VARIANT_BORE_BACK) o.Text("BORE,BACK,");
      if (c->variant == CLS_CYCLE_VARIANT_UD_BACK_BORE1) o.Text("BORE,BACK,UD1,");
      if (c->variant == CLS_CYCLE_VARIANT_UD_BACK_BORE2) o.Text("BORE,BACK,UD2,");
      o.Num(c->depth).Text(",IPM,").Num(feed).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
      o.Text(",ORIENT,").Num(c->orient);
      break;
    default: break;
  }
}

// The keyword and parameters of a record; false when it has no text form.
bool RecordText(const Mop_t* mop, const CLSToolOp_t* r, std::string* keyword, ClsTextOut& o) {
  // Payloads are cast without a test, relying on the null check in ClsRecordText. A new type that
  // has no payload must be exempted there as well.
  switch (r->type) {
    case CLS_REC_RAPID: *keyword = "RAPID"; return true;
    case CLS_REC_FEDRAT: {
      const auto* f = static_cast<const ClsFedrat_t*>(r->payload);
      *keyword = "FEDRAT";
      if (f->unit[0] != 0)
        o.Wide(f->unit, kClsUnitCapacity).Text(", ").Num(f->value, 2);
      else
        o.Num(f->value);
      return true;
    }
    case CLS_REC_GOTO: {
      const Vec3_t& p = static_cast<const ClsGoto_t*>(r->payload)->point;
      // A NaN point makes the record count as having no text, so the caller gets 0 and two empty
      // strings. The dump makes no such test.
      if (!IsNumber(p)) return false;
      *keyword = "GOTO";
      Values(o, p);
      return true;
    }
    // The three types share one payload layout and all come out as CIRCLE, so the text alone does
    // not tell them apart.
    case CLS_REC_CIRCLE:
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS: {
      const auto* c = static_cast<const ClsCircle_t*>(r->payload);
      *keyword = "CIRCLE";
      Values(o, c->centre);
      Values(o.Char(','), c->axis);
      o.Char(',').Num(c->radius);
      return true;
    }
    case CLS_REC_PAINT:
      *keyword = "FEDRAT";
      o.Wide(static_cast<const ClsPaint_t*>(r->payload)->text, kClsPaintTextCapacity);
      return true;
    case CLS_REC_COMMAND: {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      // The spindle line replaces the motion start only when operation, tool and feeds are all
      // present. Otherwise the record falls through to the general form, keyword MOTION with
      // parameter START.
      if (Is(c->major, "MOTION") && Is(c->minor, "START") && mop != nullptr && mop->tool != nullptr &&
          mop->feeds != nullptr) {
        *keyword = "SPINDL";
        Spindle(o, mop);
        return true;
      }
      // A writer without a file serves as a converter from the wide command word to the narrow
      // keyword; the parameters still go to o.
      ClsTextOut major(nullptr);
      major.Wide(c->major);
      *keyword = major.Buffer();
      o.Wide(c->minor);
      return true;
    }
    case CLS_REC_CYCLE:
      *keyword = "CYCLE";
      Cycle(o, static_cast<const ClsCycle_t*>(r->payload),
            mop != nullptr && mop->feeds != nullptr ? mop->feeds->cutFeed : -1.0);
      return true;
    case CLS_REC_MARKER: {
      char16_t name[kClsMarkerNameCapacity];
      // The marker code sits in the record itself, which is why markers may have a null payload.
      ClsMarkerName(r->marker, name);
      *keyword = "MARKER";
      o.Wide(name, kClsMarkerNameCapacity);
      return true;
    }
    case CLS_REC_ROTABL:
      *keyword = "ROTABL";
      Rotabl(o, static_cast<const ClsRotabl_t*>(r->payload));
      return true;
    case CLS_REC_GOTO_AXIS: {
      const auto* g = static_cast<const ClsGotoAxis_t*>(r->payload);
      if (!IsNumber(g->point)) return false;
      *keyword = "GOTO";
      Values(o, g->point);
      Values(o.Char(','), g->axis);
      return true;
    }
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL: {
      const auto* h = static_cast<const ClsHelix_t*>(r->payload);
      *keyword = r->type == CLS_REC_HELIX ? "HELIX" : "SPIRAL";
      o.Num(h->lead).Char(',').Num(h->total);
      return true;
    }
    case CLS_REC_ROTAXIS: {
      const auto* a = static_cast<const ClsRotAxis_t*>(r->payload);
      *keyword = "ROTAXIS";
      // A value other than 0 or 1 writes neither axis, yet the record still counts as having text.
      if (a->secondary == 0) {
        o.Text("PAXIS,").Num(a->primaryAngle).Char(',').Wide(a->primaryDirection, kClsShortWordCapacity);
      } else if (a->secondary == 1) {
        o.Text("PAXIS,").Num(a->primaryAngle).Char(',').Wide(a->primaryDirection, kClsShortWordCapacity);
        o.Text(",SAXIS,").Num(a->secondaryAngle).Char(',').Wide(a->secondaryDirection, kClsShortWordCapacity);
      }
      return true;
    }
    case CLS_REC_GOTO_MULTIAXIS: {
      const auto* g = static_cast<const ClsGotoMultiAxis_t*>(r->payload);
      if (!IsNumber(g->point)) return false;
      *keyword = "GOTO";
      Values(o, g->solvedPoint);
      o.Char(',').Num(g->angle1 * kRadToDeg, 3).Char(',').Num(g->angle2 * kRadToDeg, 3);
      return true;
    }
    case CLS_REC_FEED_CHANGE: {
      const double f = static_cast<const ClsFeedChange_t*>(r->payload)->factor;
      *keyword = "FEED CHANGE";
      // A factor within kTolZero of 1 means the normal feed is back, so the word replaces the
      // number.
      if (std::fabs(f - 1.0) <= kTolZero)
        o.Text("RESTORE");
      else
        o.Num(f);
      return true;
    }
    // DWELL ends up here: it has a line in the dump but no record text.
    default: return false;
  }
}

// A narrow text into a wide buffer, cut to its capacity.
void Store(const std::string& text, char16_t* out, int capacity) {
  // One place is kept for the terminator, so a capacity of 4 turns DRILL into DRI. The cast to
  // unsigned char keeps bytes above 127 from being sign-extended into other wide characters.
  int n = 0;
  for (; n < capacity - 1 && n < static_cast<int>(text.size()); ++n) out[n] = static_cast<unsigned char>(text[n]);
  out[n] = 0;
}

}  // namespace

// The buffers must hold kClsRecordKeywordCapacity and kClsRecordParamsCapacity characters. Both
// are emptied before any check, so a return of 0 leaves empty strings; text that is too long is
// cut and still returns 1.
int32_t ClsRecordText(const Mop_t* mop, const CLSToolOp_t* record, char16_t* keyword, char16_t* params) {
  if (keyword != nullptr) keyword[0] = 0;
  if (params != nullptr) params[0] = 0;
  if (record == nullptr || keyword == nullptr || params == nullptr) return 0;
  // RAPID and MARKER are let through because their cases never read the payload.
  if (record->type != CLS_REC_MARKER && record->type != CLS_REC_RAPID && record->payload == nullptr) return 0;
  std::string word;
  ClsTextOut text(nullptr);
  if (!RecordText(mop, record, &word, text)) return 0;
  Store(word, keyword, kClsRecordKeywordCapacity);
  Store(text.Buffer(), params, kClsRecordParamsCapacity);
  return 1;
}

// A null document or file is not an error: nothing is written and the result is ERR_OK.
ErrorKind ClsDumpText(const ClsDocument_t* doc, FILE* file) {
  if (doc == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut o(file);
  const CLSToolOp_t* r = doc->records;
  // The list is circular, so the test for being back at the head must come after the step; tested
  // first, it would end the walk before the first record. A failed write also ends the walk early.
  if (r != nullptr) do {
      switch (r->type) {
        case CLS_REC_RAPID: o.Text("RAPID\n"); break;
        case CLS_REC_FEDRAT: {
          const auto* f = static_cast<const ClsFedrat_t*>(r->payload);
          o.Text("FEDRAT/");
          if (f->unit[0] != 0) o.Wide(f->unit, kClsUnitCapacity).Char(',');
          o.Num(f->value).Char('\n');
          break;
        }
        case CLS_REC_GOTO:
          Values(o.Text("GOTO/"), static_cast<const ClsGoto_t*>(r->payload)->point);
          o.Char('\n');
          break;
        case CLS_REC_CIRCLE:
        case CLS_REC_HPARMS:
        case CLS_REC_SPARMS: {
          const auto* c = static_cast<const ClsCircle_t*>(r->payload);
          Values(o.Text("CIRCLE/"), c->centre);
          Values(o.Char(','), c->axis);
          o.Char(',').Num(c->radius).Char('\n');
          break;
        }
        // Writes the numeric value, whereas the record text shows the paint's text field.
        case CLS_REC_PAINT:
          o.Text("PAINT/COLOR,").Int(static_cast<const ClsPaint_t*>(r->payload)->value).Char('\n');
          break;
        case CLS_REC_COMMAND: {
          const auto* c = static_cast<const ClsCommand_t*>(r->payload);
          o.Wide(c->major).Char('/').Wide(c->minor).Char('\n');
          break;
        }
        case CLS_REC_ROTABL:
          Rotabl(o.Text("ROTABL/"), static_cast<const ClsRotabl_t*>(r->payload));
          o.Char('\n');
          break;
        case CLS_REC_GOTO_AXIS: {
          const auto* g = static_cast<const ClsGotoAxis_t*>(r->payload);
          Values(o.Text("GOTO/"), g->point);
          Values(o.Char(','), g->axis);
          o.Char('\n');
          break;
        }
        case CLS_REC_HELIX:
        case CLS_REC_SPIRAL: {
          const auto* h = static_cast<const ClsHelix_t*>(r->payload);
          o.Text(r->type == CLS_REC_HELIX ? "HELIX/" : "SPIRAL/").Num(h->lead).Char(',').Num(h->total).Char('\n');
          break;
        }
        case CLS_REC_DWELL: o.Text("DWELL/").Num(static_cast<const ClsDwell_t*>(r->payload)->time).Char('\n'); break;
        case CLS_REC_GOTO_MULTIAXIS: {
          const auto* g = static_cast<const ClsGotoMultiAxis_t*>(r->payload);
          Values(o.Text("GOTO5AX/"), g->point);
          // The second angle and its direction come before the first, the reverse of the record
          // text.
          o.Char(',').Num(g->angle2).Char(',').Int(g->direction2).Char(',').Num(g->angle1).Char(',');
          o.Int(g->direction1).Char('\n');
          break;
        }
        // Cycles, markers, ROTAXIS and feed changes are among the types that leave no line in the
        // dump.
        default: break;
      }
      r = ClsNext(r);
    } while (r != doc->records && !o.Failed());
  // Finish is called even after a walk cut short, and its result is what reports a write failure
  // to the caller.
  const ErrorKind rc = o.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
