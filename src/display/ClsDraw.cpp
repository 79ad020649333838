/*
 * Draws a CL document's motion by walking its circular record list and sending lines to OpenGL, or
 * a drilling cycle's holes to the display hooks. The whole, ranged and between-two-positions
 * drawings share one Walker, which carries the last world position, the move kind in force and the
 * arc buffers from record to record. A move draws a line from the last position, an arc is sampled
 * and drawn whole, and a drilling cycle goes to DrawHoles, which reports how far it read. The
 * remaining entry points choose records by level, index or crossing pair and pass them on.
 * OpenGL's current colour is state too, so the order of colour and line calls matters.
 */
#include "display/ClsDraw.h"

#include <cstdint>

#include "base/UStr.h"
#include "base/array.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "cls/ClsCycles.h"
#include "cls/ClsLinearize.h"
#include "cls/ClsMarker.h"
#include "cls/ClsMeasure.h"
#include "cls/ClsQuery.h"
#include "display/displayGl.h"
#include "trace/displayHooks.h"

namespace {

const char kSrc[] = "src/CLS";

// Room of the sample arrays: arc sampling gives at most this many points.
constexpr int kSamplePointRoom = 101;
// Display-hook colour indices of a drilling cycle's moves.
constexpr int kHookColourOverHoles = 4;
constexpr int kHookColourIntoHoles = 3;

// The payload test belongs here because callers dereference ClsMovePoint as soon as this holds.
bool IsMove(const CLSToolOp_t* r) { return ClsIsLinearType(r->type) && r->payload != nullptr; }

// The frame that maps as the extra frame followed by the MSYS frame.
CvFrame_t Compose(const CvFrame_t& msys, const CvFrame_t* extra) {
  // The result equals msys applied after extra: the extra origin is mapped as a point, the axis
  // rows are only turned. With unit axes, an msys origin of (10, 0, 0) and an extra origin of (0,
  // 5, 0) give the origin (10, 5, 0). Walker::World maps in the same order, so holes and moves
  // agree.
  if (extra == nullptr) return msys;
  CvFrame_t f{geo::FromFrame(msys, extra->origin), {}};
  for (int row = 0; row < 3; ++row) geo::SetRow(&f.axes, row, geo::DirFromFrame(msys, geo::Row(extra->axes, row)));
  return f;
}

void Colour(const Rgb_t& c) { DisplayGlColour(c.r, c.g, c.b); }

// Passes the address of the first coordinate, so it relies on x, y and z lying one after the other
// in Vec3_t.
void Line(const Vec3_t& a, const Vec3_t& b) { DisplayGlLine(&a.x, &b.x); }

// A cycle ends in two forms: a CYCLE record with the off code, or a general command with the words
// CYCLE and OFF. A CYCLE record with a payload is decided by its code alone.
bool IsCycleOff(const CLSToolOp_t* r) {
  if (r->type == CLS_REC_CYCLE && r->payload != nullptr)
    return static_cast<const ClsCycle_t*>(r->payload)->code == CLS_CYCLE_OFF;
  if (r->type != CLS_REC_COMMAND || r->payload == nullptr) return false;
  const ClsCommand_t* c = static_cast<const ClsCommand_t*>(r->payload);
  return UStrCompare(c->major, u"CYCLE") == 0 && UStrCompare(c->minor, u"OFF") == 0;
}

// A CYCLE record without a payload is neither a hole cycle nor an end of one, so DrawHoles reads
// past it.
bool IsHoleCycle(const CLSToolOp_t* r) {
  return r->type == CLS_REC_CYCLE && r->payload != nullptr &&
         static_cast<const ClsCycle_t*>(r->payload)->code != CLS_CYCLE_OFF;
}

bool IsColourPaint(const CLSToolOp_t* r) {
  return r->type == CLS_REC_PAINT && r->payload != nullptr &&
         UStrCompare(static_cast<const ClsPaint_t*>(r->payload)->word, u"COLOR") == 0;
}

// Where the lines of a drilling cycle go: OpenGL in the palette's colours,
// or the display hooks.
struct HolePen {
  const ClsPalette_t* palette;  // null: the display hooks
  void Over(const Vec3_t& a, const Vec3_t& b) const {
    if (palette == nullptr) {
      DisplayHookLineColored(kHookColourOverHoles, &a.x, &b.x);
    } else {
      Colour(palette->transfer);
      Line(a, b);
    }
  }
  // setColour matters only for OpenGL, where the colour stays in force between lines; the hooks
  // take a colour index with each line.
  void Into(const Vec3_t& a, const Vec3_t& b, bool setColour) const {
    if (palette == nullptr) {
      DisplayHookLineColored(kHookColourIntoHoles, &a.x, &b.x);
    } else {
      if (setColour) Colour(palette->cut);
      Line(a, b);
    }
  }
};

// On entry *record must be a hole cycle, otherwise nothing is drawn or changed. The record list is
// a ring, so coming back to doc->records means its end.
void DrawHoles(const HolePen& pen, const ClsDocument_t* doc, const CvFrame_t& msys, Vec3_t* last,
               const Vec3_t** previous, const CLSToolOp_t** record) {
  if (doc == nullptr || doc->records == nullptr || record == nullptr || *record == nullptr || !IsHoleCycle(*record))
    return;
  const ClsCycle_t* cycle = static_cast<const ClsCycle_t*>((*record)->payload);
  double c = cycle->clearance, d = cycle->depth;
  bool have = previous != nullptr && *previous != nullptr;
  // A copy, so the caller's last may be the same storage that *previous points to.
  Vec3_t pen0 = have ? **previous : Vec3_t{0.0, 0.0, 0.0};
  const Vec3_t zAxis = geo::Row(msys.axes, 2);
  const CLSToolOp_t* r = ClsNext(*record);
  // Trails the loop, so a document that ends without a CYCLE/OFF leaves *record at its last record
  // and not at the head.
  const CLSToolOp_t* at = *record;
  for (; r != doc->records; r = ClsNext(r)) {
    at = r;
    if (IsCycleOff(r)) break;
    // A further hole cycle before the off record does not end the run: it replaces clearance and
    // depth for the holes that follow.
    if (IsHoleCycle(r)) {
      const ClsCycle_t* next = static_cast<const ClsCycle_t*>(r->payload);
      c = next->clearance;
      d = next->depth;
    } else if (r->type == CLS_REC_GOTO && r->payload != nullptr) {
      const Vec3_t& p = *ClsMovePoint(r);
      // Both offsets are applied along the frame's Z before mapping, so a tilted frame tilts the
      // hole. With p.z 0, clearance 2 and depth 10, the hole runs from Z 2 to Z -10 in the frame.
      const Vec3_t top = geo::FromFrame(msys, Vec3_t{p.x, p.y, p.z + c});
      const Vec3_t bottom = geo::FromFrame(msys, Vec3_t{p.x, p.y, p.z - d});
      bool setColour = true;
      if (have) {
        // The height of the previous position in the frame, found by projecting its offset from
        // the origin on the Z axis. With upright axes, an origin at Z 5 and the pen at world Z 25,
        // h is 20, and the move over the hole ends at (p.x, p.y, 20) in the frame.
        const double h = geo::Dot(zAxis, geo::Sub(pen0, msys.origin));
        const Vec3_t over = geo::FromFrame(msys, Vec3_t{p.x, p.y, h});
        pen.Over(pen0, over);
        pen.Into(over, top, true);
        setColour = false;
      }
      pen.Into(top, bottom, setColour);
      pen.Into(bottom, top, false);
      // The pen is left at the R plane, so the move to the next hole runs at this hole's top
      // height.
      pen0 = top;
      have = true;
    } else if (r->type == CLS_REC_GOTO_AXIS && r->payload != nullptr) {
      const ClsGotoAxis_t* g = static_cast<const ClsGotoAxis_t*>(r->payload);
      const Vec3_t point = geo::FromFrame(msys, g->point);
      // The bottom lies the depth back along the tool axis, which must have unit length for the
      // distance to be true. From point (0, 0, 0) with axis (0, 0, 1) and depth 10 it is (0, 0,
      // -10).
      const Vec3_t bottom = geo::FromFrame(msys, geo::AddScaled(g->point, g->axis, -d));
      if (have) pen.Into(pen0, bottom, true);
      // Sets the colour just when the line above was not drawn to set it.
      pen.Into(bottom, point, !have);
      pen0 = point;
      have = true;
    }
  }
  *record = at;
  // With no position known, neither output is touched, so a null *previous still tells the caller
  // that there is nothing to go on from.
  if (have && last != nullptr) {
    *last = pen0;
    if (previous != nullptr) *previous = last;
  }
}

// The modes of the record walk: the whole document, and the ranged forms.
enum class Mode { kWhole, kUntil, kFrom, kMove };

// One walk over the records for one drawing. It keeps pointers to the palette, document and extra
// frame, which must outlive it, and does not test palette or document for null; the entry points
// do that first.
class Walker {
 public:
  Walker(const ClsPalette_t* palette, const ClsDocument_t* doc, const CvFrame_t* extra, Mode mode, int32_t kind)
      : palette_(palette), doc_(doc), msys_(ClsWorldFrame(doc)), extra_(extra), mode_(mode), kind_(kind) {}
  ~Walker() {
    ArrayFree(samples_);
    ArrayFree(world_);
  }
  int32_t kind() const { return kind_; }
  Vec3_t World(const Vec3_t& p) const {
    return geo::FromFrame(msys_, extra_ != nullptr ? geo::FromFrame(*extra_, p) : p);
  }
  // Takes world coordinates, as the next line is drawn from here without further mapping.
  void SetPrevious(const Vec3_t& world) {
    prev_ = world;
    havePrev_ = true;
  }
  void SetColour(int32_t kind) const { ClsPaletteSetColour(palette_, kind); }

  // Draws the CIRCLE's arc whole in the arc colour.
  ErrorKind Arc(const CLSToolOp_t* circle) {
    const CLSToolOp_t* before = ClsPrevMove(doc_, circle);
    const CLSToolOp_t* after = ClsNextMove(doc_, circle);
    // Breaks the line chain: the move after the arc then just sets the position, where otherwise a
    // chord would be drawn across the arc. This holds even when the arc is left out for want of a
    // neighbouring move or a payload.
    havePrev_ = false;
    if (before == nullptr || after == nullptr || circle->payload == nullptr) return ERR_OK;
    int32_t n = 0;
    ErrorKind rc = ERR_OK;
    // The buffers are made at the first arc and reused by later ones, so a document without arcs
    // allocates nothing.
    if (samples_ == nullptr)
      rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kSamplePointRoom, kSamplePointRoom, &samples_);
    if (rc == ERR_OK && world_ == nullptr)
      rc = ArrayCreate(static_cast<int>(sizeof(Vec3_t)), kSamplePointRoom, kSamplePointRoom, &world_);
    if (rc == ERR_OK)
      rc = ClsArcSamplePoints(static_cast<const ClsCircle_t*>(circle->payload), ClsMovePoint(before),
                              ClsMovePoint(after), &n, &samples_);
    // ArrayAdd appends, so the points of the arc before must go first.
    if (rc == ERR_OK) rc = ArrayClear(world_);
    for (int32_t i = 0; i < n && rc == ERR_OK; ++i) {
      const Vec3_t w = World(*static_cast<const Vec3_t*>(ArrayAt(samples_, i)));
      rc = ArrayAdd(&w, world_);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Colour(palette_->arc);
    DisplayGlPolyline(world_);
    // The arc colour would otherwise stay in force for the moves after it. The forms from a start
    // record and between two positions go back to the cut colour, the other two to the kind in
    // force.
    if (mode_ == Mode::kFrom || mode_ == Mode::kMove)
      Colour(palette_->cut);
    else
      SetColour(kind_);
    return ERR_OK;
  }

  // Draws one record; *next is the record the walk goes on with (the record
  // itself when nothing is skipped).
  ErrorKind Record(const CLSToolOp_t* r, const CLSToolOp_t** next) {
    *next = r;
    if (IsMove(r)) {
      const Vec3_t p = World(*ClsMovePoint(r));
      // The first move after a start or an arc has no previous position and only sets it.
      if (havePrev_) Line(prev_, p);
      SetPrevious(p);
      return ERR_OK;
    }
    switch (r->type) {
      case CLS_REC_CIRCLE: return Arc(r);
      // Range goes on after *next, so naming the following record here passes over it undrawn. The
      // test against the head matters: stepping on from there would miss the end of the ring and
      // draw the document again.
      case CLS_REC_HELIX:
      case CLS_REC_SPIRAL:
        // The whole drawing goes straight to the end move.
        if (mode_ == Mode::kWhole && ClsNext(r) != doc_->records) *next = ClsNext(r);
        return ERR_OK;
      case CLS_REC_CYCLE: {
        if (!IsHoleCycle(r)) return ERR_OK;
        const CvFrame_t holes = Compose(msys_, extra_);
        // The pointer is how DrawHoles learns whether a position exists; it redirects it to the
        // local last, whose value is copied into the walker below.
        const Vec3_t* previous = havePrev_ ? &prev_ : nullptr;
        Vec3_t last{};
        const CLSToolOp_t* at = r;
        if (mode_ == Mode::kWhole) {
          DrawHoles(HolePen{palette_}, doc_, holes, &last, &previous, &at);
          // The kind is unchanged, but lines after the cycle stay in the transfer colour until a
          // record sets another.
          Colour(palette_->transfer);
        } else {
          DrawHoles(HolePen{nullptr}, doc_, holes, &last, &previous, &at);
        }
        if (previous != nullptr) SetPrevious(last);
        *next = at;
        return ERR_OK;
      }
      case CLS_REC_ROTABL:
        if (mode_ == Mode::kWhole) {
          Colour(palette_->cut);
          SetColour(kind_);
        }
        return ERR_OK;
      case CLS_REC_PAINT:
        if (IsColourPaint(r)) {
          // The kind taken from the colour stays in force until the next marker or COLOR record,
          // and ClsDrawGlUntil hands it back.
          kind_ = ClsMoveKindFromColor(static_cast<const ClsPaint_t*>(r->payload)->value);
          SetColour(kind_);
        }
        return ERR_OK;
      case CLS_REC_MARKER:
        kind_ = ClsMoveKindFromMarker(r->marker);
        // A marker without a kind keeps the colour, except in the drawing up
        // to a record, whose kind -1 is drawn in the cut colour.
        if (kind_ != CLS_MOVE_NONE || mode_ == Mode::kUntil) SetColour(kind_);
        return ERR_OK;
      default: return ERR_OK;
    }
  }

  // From first through last (or the end of the list when last is null); a
  // jump past last (a cycle) ends the walk there.
  ErrorKind Range(const CLSToolOp_t* first, const CLSToolOp_t* last) {
    const CLSToolOp_t* r = first;
    for (;;) {
      const CLSToolOp_t* next = r;
      const ErrorKind rc = Record(r, &next);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // Looks for last among the records that were jumped over. If a cycle at record 3 jumps to
      // its end at record 8 and last is record 5, the walk ends here instead of running on to the
      // end of the list.
      for (const CLSToolOp_t* q = r; q != next; q = ClsNext(q))
        if (q == last) return ERR_OK;
      if (next == last) return ERR_OK;
      r = ClsNext(next);
      // Tested after the step, because a walk may itself begin at the head.
      if (r == doc_->records) return ERR_OK;
    }
  }

 private:
  const ClsPalette_t* palette_;
  const ClsDocument_t* doc_;
  const CvFrame_t msys_;
  const CvFrame_t* extra_;
  const Mode mode_;
  int32_t kind_;
  bool havePrev_ = false;
  Vec3_t prev_{};
  Array_t* samples_ = nullptr;
  Array_t* world_ = nullptr;
};

// Restores the line width in force before a drawing.
class LineWidth {
 public:
  // Setting the width returns the one before, which the destructor puts back. The object must be
  // named: a temporary would restore the width before anything is drawn.
  explicit LineWidth(int32_t width) : before_(DisplayGlSetLineWidth(DisplayLineWidthFor(width))) {}
  ~LineWidth() { DisplayGlSetLineWidth(before_); }

 private:
  float before_;
};

}  // namespace

void ClsPaletteSetColour(const ClsPalette_t* palette, int32_t moveKind) {
  if (palette == nullptr) return;
  switch (moveKind) {
    case CLS_MOVE_RETRACT: Colour(palette->retract); break;
    case CLS_MOVE_ENGAGE: Colour(palette->engage); break;
    case CLS_MOVE_TRANSFER: Colour(palette->transfer); break;
    case CLS_MOVE_APPROACH: Colour(palette->approach); break;
    case CLS_MOVE_PLUNGE: Colour(palette->plunge); break;
    case CLS_MOVE_DEPART: Colour(palette->depart); break;
    default: Colour(palette->cut); break;
  }
}

ErrorKind ClsDrawGl(const ClsPalette_t* palette, const ClsDocument_t* doc, const CvFrame_t* extra) {
  if (doc == nullptr || doc->records == nullptr) return ERR_OK;
  if (palette == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Lives to the end of the function, so the former width also returns when the walk fails.
  const LineWidth width(palette->lineWidth);
  Walker walker(palette, doc, extra, Mode::kWhole, CLS_MOVE_CUT);
  const ErrorKind rc = walker.Range(doc->records, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsDrawGlUntil(const ClsPalette_t* palette, const ClsDocument_t* doc, const CLSToolOp_t* stop,
                         const CvFrame_t* extra, int32_t* moveKind) {
  if (doc == nullptr || doc->records == nullptr) return ERR_OK;
  if (palette == nullptr || moveKind == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Walker walker(palette, doc, extra, Mode::kUntil, *moveKind);
  // The kind is written back before the result is tested, so after a failure it is the one in
  // force where the walk stopped.
  const ErrorKind rc = walker.Range(doc->records, stop);
  *moveKind = walker.kind();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsDrawGlFrom(const ClsPalette_t* palette, const ClsDocument_t* doc, const CLSToolOp_t* start,
                        int32_t moveKind, const CLSToolOp_t* stop) {
  if (doc == nullptr || doc->records == nullptr || start == nullptr) return ERR_OK;
  if (palette == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Set before the walk, since the marker that announced this kind may lie before the start
  // record.
  ClsPaletteSetColour(palette, moveKind);
  Walker walker(palette, doc, nullptr, Mode::kFrom, moveKind);
  const ErrorKind rc = walker.Range(start, stop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void ClsDrawGlSegment(const ClsPalette_t* palette, const ClsDocument_t* doc, int32_t moveKind, const Vec3_t* a,
                      const Vec3_t* b, const CvFrame_t* extra) {
  if (palette == nullptr || doc == nullptr || a == nullptr || b == nullptr) return;
  const CvFrame_t msys = ClsWorldFrame(doc);
  Vec3_t wa = geo::FromFrame(msys, *a), wb = geo::FromFrame(msys, *b);
  if (extra != nullptr) {
    // Here the extra frame is applied the other way round from Walker::World: the world point is
    // expressed in it. With unit axes and an origin of (10, 0, 0), world (12, 0, 0) becomes (2, 0,
    // 0).
    wa = geo::ToFrame(*extra, wa);
    wb = geo::ToFrame(*extra, wb);
  }
  ClsPaletteSetColour(palette, moveKind);
  Line(wa, wb);
}

ErrorKind ClsDrawGlMove(const ClsPalette_t* palette, const ClsDocument_t* doc, int32_t moveKind,
                        const ClsCrossing_t* start, const ClsCrossing_t* end) {
  if (doc == nullptr || doc->records == nullptr || start == nullptr || end == nullptr || start->record == nullptr ||
      end->record == nullptr)
    return ERR_OK;
  if (palette == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsPaletteSetColour(palette, moveKind);
  Walker walker(palette, doc, nullptr, Mode::kMove, moveKind);
  const CLSToolOp_t* s = start->record;
  const CLSToolOp_t* e = end->record;
  ErrorKind rc = ERR_OK;
  if (s == e && s->type == CLS_REC_CIRCLE) {
    const CLSToolOp_t* before = ClsPrevMove(doc, s);
    const CLSToolOp_t* after = ClsNextMove(doc, s);
    // Both positions lie on one arc. Without two neighbouring moves, or when these coincide within
    // the tolerance, nothing is drawn and the call still succeeds.
    const bool endsMeet = before == nullptr || after == nullptr ||
                        VecDistanceWithin(kTolPoint, ClsMovePoint(before), ClsMovePoint(after)) != 0;
    if (!endsMeet) rc = walker.Arc(s);
  } else if (s == e) {
    const Vec3_t a = walker.World(start->point), b = walker.World(end->point);
    // Compared in document coordinates, before the mapping to world.
    if (VecDistanceWithin(kTolPoint, &start->point, &end->point))
      DisplayGlPoint(&a.x);
    else
      Line(a, b);
  } else {
    // The first line starts at the start point; an arc at the start is drawn
    // whole.
    if (s->type == CLS_REC_CIRCLE)
      rc = walker.Arc(s);
    else
      walker.SetPrevious(walker.World(start->point));
    // The end record must come after the start record, or the walk does not meet it and runs to
    // the end of the list. A start at the last record has nothing to walk.
    if (rc == ERR_OK && ClsNext(s) != doc->records) rc = walker.Range(ClsNext(s), e);
    // The last line ends at the end point, on the move that leaves e.
    if (rc == ERR_OK && IsMove(e)) Line(walker.World(*ClsMovePoint(e)), walker.World(end->point));
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsDrawGlLevel(const ClsPalette_t* palette, const ClsDocument_t* doc, const CvFrame_t* extra,
                         int32_t* index, double* z) {
  if (index == nullptr || z == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *z = kClsNoLevelZ;
  if (doc == nullptr || doc->records == nullptr) return ERR_OK;
  if (*index >= 0) {
    CLSToolOp_t* cursor = nullptr;
    CLSToolOp_t* marker = nullptr;
    int32_t flag = 0;
    // Kept apart from *z, so that levels passed over leave *z at the value for no level.
    double levelZ = kClsNoLevelZ;
    // cursor carries the search from call to call, so it must not be reset inside the loop.
    for (int32_t n = 0; ClsNextLevel(-1, nullptr, doc, &marker, &flag, &cursor, &levelZ) != 0;) {
      if (levelZ == kClsNoLevelZ || marker == nullptr) continue;
      // Counts only levels with a cutting Z. For index 2 the first two are passed over with n at 0
      // and 1, and the third is drawn.
      if (n++ < *index) continue;
      // The level ends where the search for the next one resumes.
      const CLSToolOp_t* stop = cursor != nullptr && cursor != doc->records ? cursor : nullptr;
      *z = levelZ;
      const ErrorKind rc = ClsDrawGlFrom(palette, doc, marker, ClsMoveKindAt(doc, marker), stop);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
  }
  *index = -1;
  // Reached for a negative index and for one past the last level alike; the -1 tells the caller
  // that no single level was drawn.
  const ErrorKind rc = ClsDrawGl(palette, doc, extra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void ClsDrawGlCycle(const ClsPalette_t* palette, const ClsDocument_t* doc, const CvFrame_t* msys, Vec3_t* last,
                    const Vec3_t** previous, const CLSToolOp_t** record) {
  // The palette test is needed because HolePen takes a null palette as the choice of the display
  // hooks.
  if (palette == nullptr || msys == nullptr) return;
  DrawHoles(HolePen{palette}, doc, *msys, last, previous, record);
}

void ClsDrawHookCycle(const ClsDocument_t* doc, const CvFrame_t* msys, Vec3_t* last, const Vec3_t** previous,
                      const CLSToolOp_t** record, int32_t) {
  if (msys == nullptr) return;
  DrawHoles(HolePen{nullptr}, doc, *msys, last, previous, record);
}

void ClsDrawRecordRange(const ClsPalette_t* palette, const ClsDocument_t* doc, int32_t first, int32_t count) {
  if (doc == nullptr || doc->records == nullptr || first < 0 || count < 1) return;
  // Computed in 64 bits: first 2147483647 with count 2 gives 2147483648, which would overflow 32
  // bits. For first 3 and count 4 the end is 6, so records 3 to 6 are drawn.
  const int64_t end = static_cast<int64_t>(first) + count - 1;
  const CLSToolOp_t* from = nullptr;
  const CLSToolOp_t* to = nullptr;
  const CLSToolOp_t* r = doc->records;
  int64_t i = 0;
  // The test comes last because the walk starts at the head, which is also the mark of its end.
  do {
    if (i == first) from = r;
    if (i == end) to = r;
    ++i;
    r = ClsNext(r);
  } while (r != doc->records && to == nullptr);
  if (from == nullptr || to == nullptr) return;  // the document is shorter
  // The kind is looked up at the first record, so the range starts in the colour it has within the
  // whole document.
  ClsDrawGlFrom(palette, doc, from, ClsMoveKindAt(doc, from), to);
}

void ClsDrawCrossingPairs(const ClsPalette_t* palette, const ClsDocument_t* doc, const Ring_t* ring) {
  if (doc == nullptr || ring == nullptr) return;
  const int32_t count = RingCount(ring);
  // Events pair up in ring order, 0 with 1, 2 with 3; an odd count would leave the last without a
  // partner.
  if (count % 2 != 0) return;
  RingNode_t* node = RingFirstNode(ring);
  for (int32_t i = 0; i < count; i += 2) {
    const ClsCrossing_t* a = static_cast<const ClsCrossing_t*>(node->payload);
    const ClsCrossing_t* b = static_cast<const ClsCrossing_t*>(RingNodeNext(node)->payload);
    // Advances past the pair before the test below, so that skipping a pair still moves on to the
    // next.
    node = RingNodeNext(RingNodeNext(node));
    if (a->record == nullptr) continue;
    ClsDrawGlMove(palette, doc, ClsMoveKindAt(doc, a->record), a, b);
  }
}
