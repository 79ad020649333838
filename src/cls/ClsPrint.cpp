/*
 * Turns single CL records into listing lines. A Line collects the whole statement in memory and
 * hands it to the stream with one fwrite, so the exported printers check their pointers, chain
 * appends onto a Line and end with Write. ClsPrintRecord chooses the printer by record type and
 * casts the untyped payload to that type's struct, so type and payload have to agree. Hole cycles
 * pass through one helper per cycle code, which appends to the Line that ClsPrintCycle owns and
 * later writes. Nothing is kept from one call to the next.
 */
#include "cls/ClsPrint.h"

#include <charconv>
#include <cstring>
#include <string>

#include "base/UStr.h"
#include "cls/ClsCycles.h"

namespace {

// One listing line, assembled and written in one piece. A line of ordinary
// length is built in the object itself; a longer one moves to the heap.
class Line {
 public:
  // Takes a terminated string, since the length comes from strlen; record fields go through Wide
  // instead. The append methods return the Line itself so that a statement can be built in one
  // chain.
  Line& Text(const char* s) {
    Append(s, std::strlen(s));
    return *this;
  }
  // A record's wide text, one byte per unit as the CL files hold it (a unit
  // above U+00FF becomes "?"). Control characters but the tab, which no
  // text of a CL file means, are shown as "\xNN", so that a file of binary
  // bytes lists readably. A field is read up to its terminator or its
  // capacity: a record filled from outside need not be terminated.
  Line& Wide(const char16_t* s, int capacity) {
    // The capacity is tested before the unit is read, so a field filled to its last unit is not
    // read past its end.
    for (int n = 0; n < capacity && s[n] != 0; ++n) {
      const char16_t c = s[n];
      // Tested first, so that below this point c fits one byte and c >> 4 stays within the 16
      // digits of kHex.
      if (c > 0xFF) {
        Put('?');
      } else if ((c < 0x20 && c != u'\t') || (c >= 0x7F && c < 0xA0)) {
        static const char kHex[] = "0123456789ABCDEF";
        // Four characters without a terminator, so sizeof is exactly the length to append. 0x1B
        // gives kHex[1] and kHex[11], shown as \x1B.
        const char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
        Append(escaped, sizeof escaped);
      } else {
        Put(static_cast<char>(c));
      }
    }
    return *this;
  }
  // "%f"
  Line& Num(double v) {
    // The largest finite double has 309 digits before the point; with sign, point and six decimals
    // that is 317 characters, so 400 leaves room.
    char16_t wide[400];
    const int n = UStrFromDouble(v, 6, wide, 400);
    // A count of zero or less appends nothing.
    for (int i = 0; i < n; ++i) Put(static_cast<char>(wide[i]));
    return *this;
  }
  // "%d"
  Line& Int(int32_t v) {
    // The longest int32_t, -2147483648, takes 11 characters, so to_chars cannot run out of room.
    // It writes no terminator, which is why the length is taken from r.ptr.
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    Append(digits, static_cast<size_t>(r.ptr - digits));
    return *this;
  }
  // Adds no line end of its own; the caller has to append it before writing, or leave it out as
  // the thread cycle does.
  void Write(FILE* file) const {
    if (onHeap_) {
      std::fwrite(heap_.data(), 1, heap_.size(), file);
    } else {
      std::fwrite(local_, 1, used_, file);
    }
  }

 private:
  void Put(char c) { Append(&c, 1); }
  void Append(const char* s, size_t n) {
    // With 250 bytes used, a piece of 6 still fits the 256 of local_, while a piece of 7 moves the
    // line to the heap. After the move even short pieces go to heap_, which keeps them in order.
    if (!onHeap_ && used_ + n <= sizeof local_) {
      std::memcpy(local_ + used_, s, n);
      used_ += n;
      return;
    }
    if (!onHeap_) {
      // The bytes collected so far are copied first; without this the start of a long line would
      // be lost.
      heap_.assign(local_, used_);
      onHeap_ = true;
    }
    heap_.append(s, n);
  }

  // Left uninitialised: only the first used_ bytes hold text, and only while onHeap_ is false.
  char local_[256];
  size_t used_ = 0;
  bool onHeap_ = false;
  std::string heap_;
};

// Each word brings its own trailing comma and the default is an empty string, so Drill can append
// the result directly after "DRILL," without testing for a missing word.
const char* AxisWordOfCycle(int32_t variant) {
  switch (variant) {
    case 2: return "DEEP,";
    case 3: return "CSINK,";
    case 4: return "BRKCHP,";
    case 11: return "UD1,";
    case 12: return "UD2,";
    case 20: return "UD3,";
    case 21: return "UD4,";
    default: return "";
  }
}

// Appends without a line end, which ClsPrintCycle adds. Variant 2 with depth 5 begins
// "DRILL,DEEP,5.000000,IPM," and goes on with feed, clearance, increment and dwell.
void Drill(const ClsCycle_t* c, Line& l) {
  l.Text("DRILL,").Text(AxisWordOfCycle(c->variant));
  if (c->variant == 3) {
    // The reader takes no keyword pairs after a countersink's two values.
    l.Num(c->csinkAngle).Text(",").Num(c->depth);
    return;
  }
  // These variants print a depth. The next keyword carries its own leading comma, so the depth is
  // appended without one.
  const bool withDepth = (c->variant >= 1 && c->variant <= 4) || c->variant == 11 || c->variant == 12 ||
                         c->variant == 20 || c->variant == 21;
  if (withDepth) l.Num(c->depth);
  l.Text(",IPM,").Num(c->feed).Text(",CLEAR,").Num(c->clearance);
  // Only DEEP and BRKCHP have an increment, and it has to stand between the clearance and the
  // dwell.
  if (c->variant == 2 || c->variant == 4) l.Text(",INCR,").Num(c->increment);
  l.Text(",DWELL,").Num(c->dwell);
}

void Tap(const ClsCycle_t* c, Line& l) {
  // Records read from a CL file keep the user-defined tap kind in variant.
  const int32_t kind = c->tapKind != 0 ? c->tapKind : c->variant;
  // tapKind wins over variant when it is not zero: tapKind 0 with variant 14 gives "TAP,UD1,", and
  // tapKind 24 gives "PECK TAPPING," whatever the variant is.
  switch (kind) {
    case 14: l.Text("TAP,UD1,"); break;
    case 15: l.Text("TAP,UD2,"); break;
    case 22: l.Text("TAP,UD3,"); break;
    case 23: l.Text("TAP,UD4,"); break;
    case 24: l.Text("PECK TAPPING,"); break;
    default: l.Text("TAP,"); break;
  }
  // The hand is taken from variant even when tapKind chose the words above: tapKind 24 with
  // variant 10 gives "PECK TAPPING,LEFT,". Values other than 10 print RIGHT.
  l.Text(c->variant == 10 ? "LEFT," : "RIGHT,");
  l.Num(c->depth).Text(",TPI,").Num(c->tpi).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
}

void Bore(const ClsCycle_t* c, Line& l) {
  switch (c->variant) {
    case 6: l.Text("BORE,NODRAG,"); break;
    case 7: l.Text("BORE,MANUAL,"); break;
    case 8: l.Text("BORE,BACK,"); break;
    case 18: l.Text("BORE,UD1,"); break;
    case 19: l.Text("BORE,UD2,"); break;
    // No kind named: the depth follows the word, as it was read.
    case CLS_CYCLE_VARIANT_NONE: l.Text("BORE,"); break;
    // A variant without a case of its own prints as DRAG; only CLS_CYCLE_VARIANT_NONE prints the
    // bare word.
    default: l.Text("BORE,DRAG,"); break;
  }
  l.Num(c->depth).Text(",IPM,").Num(c->feed).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
  // Only the NODRAG form carries the orient value.
  if (c->variant == 6) l.Text(",ORIENT,").Num(c->orient);
}

// Without variant 16 or 17 the opening words equal those of Bore's variant 8; the ORIENT pair at
// the end, which Bore leaves out there, tells the two lines apart.
void BackBore(const ClsCycle_t* c, Line& l) {
  l.Text(c->variant == 16 ? "BORE,BACK,UD1," : c->variant == 17 ? "BORE,BACK,UD2," : "BORE,BACK,");
  l.Num(c->depth).Text(",IPM,").Num(c->feed).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
  l.Text(",ORIENT,").Num(c->orient);
}

// The keyword has to include its slash. Neither r nor file is tested here, so the callers check
// both.
void RotablFields(const char* keyword, const ClsRotablText_t* r, FILE* file) {
  Line l;
  l.Text(keyword).Wide(r->axisWord, kClsShortWordCapacity).Text(",");
  l.Wide(r->secondWord, kClsShortWordCapacity).Text(",").Num(r->angle).Text(",");
  l.Wide(r->directionWord, kClsShortWordCapacity).Text(",").Num(r->feed).Text("\n");
  l.Write(file);
}

}  // namespace

// Takes bare coordinates instead of a record; ClsPrintRecord unpacks the point from the payload
// for it.
void ClsPrintToolChangePoint(double x, double y, double z, FILE* file) {
  if (file == nullptr) return;
  Line().Text("TLCHPT/").Num(x).Text(",").Num(y).Text(",").Num(z).Text("\n").Write(file);
}

void ClsPrintThreadCycle(const ClsThread_t* t, FILE* file) {
  if (file == nullptr || t == nullptr) return;
  Line l;
  l.Text("CYCLE/THREAD,");
  // An unknown mode adds neither a word nor a comma, so the side word then follows "THREAD,"
  // directly.
  switch (t->mode) {
    case 0: l.Text("AUTOMATIC,"); break;
    case 1: l.Text("BOXCYCLE,"); break;
    case 2: l.Text("SINGLE,"); break;
    default: break;
  }
  l.Text(t->side != 0 ? "ID," : "OD,");
  // x1, x2, x3, x5, x6, x7, x8, x9; x4 (finish Z) is not part of the line.
  const double numbers[8] = {t->majorDiameter, t->minorDiameter, t->length, t->angle,
                             t->pitch,         t->taper,         t->depth,  t->firstCutDepth};
  // Each number is followed by its comma, the last one too, so the hand word below needs no
  // separator in front.
  for (double v : numbers) l.Num(v).Text(",");
  // Hand is RIGHT only for exactly 1, while any direction other than 0 prints CLW.
  l.Text(t->hand == 1 ? "RIGHT," : "LEFT,");
  l.Text(t->direction != 0 ? "CLW," : "CCLW,");
  l.Int(t->finishCuts).Text(",").Num(t->minimumDepth).Text(",").Num(t->finishStock).Text(",").Int(t->infeedType);
  l.Write(file);
}

void ClsPrintRapid(FILE* file) {
  if (file != nullptr) Line().Text("RAPID\n").Write(file);
}

void ClsPrintFedrat(const ClsFedrat_t* f, FILE* file) {
  if (file == nullptr || f == nullptr) return;
  Line l;
  l.Text("FEDRAT/");
  // A record without a unit gives "FEDRAT/250.000000", with no empty field before the value.
  if (f->unit[0] != 0) l.Wide(f->unit, kClsUnitCapacity).Text(",");
  l.Num(f->value).Text("\n").Write(file);
}

void ClsPrintFedset(const ClsFedrat_t* f, FILE* file) {
  if (file == nullptr || f == nullptr) return;
  // The approach word keeps the leading blank the listing has always shown.
  static const char* const kKinds[] = {"PLUNGE,", " APPROACH,", "ENGAGE,", "CUT,", "RETRACT,", "DEPART,", "TRANSFER,"};
  Line l;
  l.Text("FEDSET/");
  // Kinds count from 1 and the table from 0, so kind 4 takes kKinds[3], "CUT,". A kind outside 1
  // to 7 prints no word and never indexes the table.
  if (f->kind >= 1 && f->kind <= 7) l.Text(kKinds[f->kind - 1]);
  // The comma stays even when no unit follows: "FEDSET/CUT,250.000000,".
  l.Num(f->value).Text(",");
  if (f->unit[0] != 0) l.Wide(f->unit, kClsUnitCapacity);
  // Ended also without a unit word, so that the next listing line stays its own.
  l.Text("\n").Write(file);
}

void ClsPrintGoto(const ClsGoto_t* g, FILE* file) {
  if (file == nullptr || g == nullptr) return;
  Line().Text("GOTO/").Num(g->point.x).Text(",").Num(g->point.y).Text(",").Num(g->point.z).Text("\n").Write(file);
}

void ClsPrintGotoAxis(const ClsGotoAxis_t* g, FILE* file) {
  if (file == nullptr || g == nullptr) return;
  Line l;
  l.Text("GOTO/").Num(g->point.x).Text(",").Num(g->point.y).Text(",").Num(g->point.z).Text(",");
  l.Num(g->axis.x).Text(",").Num(g->axis.y).Text(",").Num(g->axis.z).Text("\n").Write(file);
}

void ClsPrintCircle(const ClsCircle_t* c, FILE* file) {
  if (file == nullptr || c == nullptr) return;
  Line l;
  l.Text("CIRCLE/").Num(c->centre.x).Text(",").Num(c->centre.y).Text(",").Num(c->centre.z).Text(",");
  l.Num(c->axis.x).Text(",").Num(c->axis.y).Text(",").Num(c->axis.z).Text(",").Num(c->radius).Text("\n");
  l.Write(file);
}

void ClsPrintHelix(const ClsHelix_t* h, FILE* file) {
  if (file == nullptr || h == nullptr) return;
  // Ended here although the values keep their commas: the next record's
  // number would otherwise run into this line.
  Line().Text("HELIX/").Num(h->lead).Text(",").Num(h->total).Text(",\n").Write(file);
}

void ClsPrintSpiral(const ClsHelix_t* h, FILE* file) {
  if (file == nullptr || h == nullptr) return;
  Line().Text("SPIRAL/").Num(h->lead).Text(",").Num(h->total).Text(",\n").Write(file);
}

void ClsPrintCommand(const ClsCommand_t* c, FILE* file) {
  if (file == nullptr || c == nullptr) return;
  // The slash is written also when the minor text is empty. Each part has its own capacity, so the
  // two limits must not be swapped.
  Line().Wide(c->major, kClsWordCapacity).Text("/").Wide(c->minor, kClsMinorCapacity).Text("\n").Write(file);
}

void ClsPrintGotoMultiAxis(const ClsGotoMultiAxis_t* g, FILE* file) {
  if (file == nullptr || g == nullptr) return;
  Line l;
  l.Text("GOTO5AX/").Num(g->point.x).Text(",").Num(g->point.y).Text(",").Num(g->point.z).Text(",");
  l.Num(g->angle1).Text(",").Int(g->direction1).Text(",").Num(g->angle2).Text(",").Int(g->direction2).Text("\n");
  l.Write(file);
}

void ClsPrintRotAxis(const ClsRotAxis_t* a, FILE* file) {
  if (file == nullptr || a == nullptr) return;
  Line l;
  if (a->secondary == 0) {
    l.Text("ROT4AXIS/").Num(a->primaryAngle).Text(",").Wide(a->primaryDirection, kClsShortWordCapacity);
  } else {
    l.Text("ROT5AXIS/").Num(a->primaryAngle).Text(",").Wide(a->primaryDirection, kClsShortWordCapacity).Text(",");
    l.Num(a->secondaryAngle).Text(",").Wide(a->secondaryDirection, kClsShortWordCapacity);
  }
  l.Text("\n").Write(file);
}

void ClsPrintRotAxisForMachine(const ClsRotAxis_t* a, int32_t machineKind, FILE* file) {
  if (file == nullptr || a == nullptr) return;
  // Kind 1 prints only the primary pair, even for a record whose secondary flag is set. Kind 2
  // leaves the choice to that flag.
  if (machineKind == 1) {
    Line().Text("ROT4AXIS/").Num(a->primaryAngle).Text(",").Wide(a->primaryDirection, kClsShortWordCapacity)
        .Text("\n").Write(file);
  } else if (machineKind == 2) {
    ClsPrintRotAxis(a, file);
  }
}

void ClsPrintStkbox(const ClsStkbox_t* b, FILE* file) {
  if (file == nullptr || b == nullptr) return;
  Line l;
  l.Text("STKBOX/");
  // The separator is chosen by position: five commas, then the line end after the sixth value.
  for (int i = 0; i < 6; ++i) l.Num(b->values[i]).Text(i < 5 ? "," : "\n");
  l.Write(file);
}

void ClsPrintRotablText(const ClsRotablText_t* r, FILE* file) {
  if (file != nullptr && r != nullptr) RotablFields("ROTABL/", r, file);
}

void ClsPrintRothed(const ClsRotablText_t* r, FILE* file) {
  if (file != nullptr && r != nullptr) RotablFields("ROTHED/", r, file);
}

// The payload is not read, so a direct call prints the line for a null one too; ClsPrintRecord
// returns 0 for a null payload before it gets here.
void ClsPrintPaint(const ClsPaint_t*, FILE* file) {
  if (file != nullptr) Line().Text("\n").Write(file);
}

void ClsPrintCycle(const ClsCycle_t* c, FILE* file) {
  if (file == nullptr || c == nullptr) return;
  Line l;
  l.Text("CYCLE/");
  switch (c->code) {
    // "CYCLE/" alone would not read back as the end of a run of cycles.
    case CLS_CYCLE_OFF: l.Text("OFF"); break;
    case CLS_CYCLE_DRILL: Drill(c, l); break;
    case CLS_CYCLE_TAP: Tap(c, l); break;
    case CLS_CYCLE_BORE: Bore(c, l); break;
    case CLS_CYCLE_BACK_BORE: BackBore(c, l); break;
    // An unknown code adds nothing, so the line is then just "CYCLE/" and its end.
    default: break;
  }
  l.Text("\n").Write(file);
}

int32_t ClsPrintRecord(const CLSToolOp_t* r, FILE* file) {
  if (r == nullptr) return 0;
  const void* p = r->payload;
  // RAPID carries no data and is the one type printed without a payload; for the others a null
  // payload counts as nothing written.
  if (r->type != CLS_REC_RAPID && p == nullptr) return 0;
  // The 1 returned tells that the type has a printer. With a null file the printer writes nothing
  // and the result is still 1.
  switch (r->type) {
    case CLS_REC_RAPID: ClsPrintRapid(file); return 1;
    case CLS_REC_FEDRAT: ClsPrintFedrat(static_cast<const ClsFedrat_t*>(p), file); return 1;
    case CLS_REC_FEDSET: ClsPrintFedset(static_cast<const ClsFedrat_t*>(p), file); return 1;
    case CLS_REC_GOTO: ClsPrintGoto(static_cast<const ClsGoto_t*>(p), file); return 1;
    case CLS_REC_GOTO_AXIS: ClsPrintGotoAxis(static_cast<const ClsGotoAxis_t*>(p), file); return 1;
    case CLS_REC_CIRCLE: ClsPrintCircle(static_cast<const ClsCircle_t*>(p), file); return 1;
    case CLS_REC_HELIX: ClsPrintHelix(static_cast<const ClsHelix_t*>(p), file); return 1;
    case CLS_REC_SPIRAL: ClsPrintSpiral(static_cast<const ClsHelix_t*>(p), file); return 1;
    case CLS_REC_COMMAND: ClsPrintCommand(static_cast<const ClsCommand_t*>(p), file); return 1;
    case CLS_REC_GOTO_MULTIAXIS: ClsPrintGotoMultiAxis(static_cast<const ClsGotoMultiAxis_t*>(p), file); return 1;
    case CLS_REC_ROTAXIS: ClsPrintRotAxis(static_cast<const ClsRotAxis_t*>(p), file); return 1;
    case CLS_REC_STKBOX: ClsPrintStkbox(static_cast<const ClsStkbox_t*>(p), file); return 1;
    case CLS_REC_ROTABL_TEXT: ClsPrintRotablText(static_cast<const ClsRotablText_t*>(p), file); return 1;
    case CLS_REC_PAINT: ClsPrintPaint(static_cast<const ClsPaint_t*>(p), file); return 1;
    case CLS_REC_CYCLE: ClsPrintCycle(static_cast<const ClsCycle_t*>(p), file); return 1;
    case CLS_REC_THREAD: ClsPrintThreadCycle(static_cast<const ClsThread_t*>(p), file); return 1;
    case CLS_REC_TLCHPT: {
      const Vec3_t& q = static_cast<const ClsToolChangePoint_t*>(p)->point;
      ClsPrintToolChangePoint(q.x, q.y, q.z, file);
      return 1;
    }
    default: return 0;
  }
}
