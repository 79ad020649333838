// Drawing the motion of a CL document as coloured lines with OpenGL
// immediate-mode calls into the context the calling host has made current
// (through the functions of display/displayGl.h); nothing here creates a
// context. The colour follows the move kind that markers and PAINT/COLOR
// records announce, so links, engages and retracts stand out from the cut.
//
// Points are drawn in world coordinates: the document's MSYS frame maps
// them, after the caller's extra frame where one is given. The whole-document
// drawing sets the palette's line width and restores the former one; the
// ranged forms leave the width alone and hand drilling cycles to the display
// hooks. None of them keeps state between calls.
#pragma once

#include <cstdint>

#include "base/colour.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBoundary.h"

// The colours of a drawing.
struct ClsPalette_t {
  Rgb_t retract;   // move kind 6
  Rgb_t cut;       // move kinds 1 to 3 and kinds without a colour; ROTABL; after an arc
  Rgb_t arc;       // the sample polylines of CIRCLE records
  Rgb_t engage;    // move kind 4
  Rgb_t transfer;  // move kind 5; the moves of a drilling cycle towards a hole
  Rgb_t approach;  // move kind 7
  Rgb_t plunge;    // move kind 8
  Rgb_t depart;    // move kind 9
  int32_t lineWidth;  // 0 draws 0.5 wide, otherwise up to 10
};

// Sets the OpenGL colour of the move kind.
void ClsPaletteSetColour(const ClsPalette_t* palette, int32_t moveKind);

// The whole document; extra may be null. 0 or the failure of arc sampling
// (the drawing stops there); nothing for a null document.
ErrorKind ClsDrawGl(const ClsPalette_t* palette, const ClsDocument_t* doc, const CvFrame_t* extra);
// From the head of the list through the stop record. *moveKind follows the
// markers and COLOR records (-1 after a marker without a kind, drawn in the
// cut colour) and on return is the kind in force at the stop record.
ErrorKind ClsDrawGlUntil(const ClsPalette_t* palette, const ClsDocument_t* doc, const CLSToolOp_t* stop,
                         const CvFrame_t* extra, int32_t* moveKind);
// In the colour of the kind, from the start record through the stop record
// (to the end of the list when stop is null).
ErrorKind ClsDrawGlFrom(const ClsPalette_t* palette, const ClsDocument_t* doc, const CLSToolOp_t* start,
                        int32_t moveKind, const CLSToolOp_t* stop);
// One line in the kind's colour between two points in document coordinates,
// taken to world and then into the extra frame when one is given.
void ClsDrawGlSegment(const ClsPalette_t* palette, const ClsDocument_t* doc, int32_t moveKind, const Vec3_t* a,
                      const Vec3_t* b, const CvFrame_t* extra);
// The path between two positions on the document (a record and a point on
// the move that starts there) in the kind's colour: a line, an enlarged point
// for two equal positions on one move, an arc drawn whole, or the records in
// between with the first line starting at the start point and the last one
// ending at the end point.
ErrorKind ClsDrawGlMove(const ClsPalette_t* palette, const ClsDocument_t* doc, int32_t moveKind,
                        const ClsCrossing_t* start, const ClsCrossing_t* end);
// The Z level *index (from 0, counting the levels that have a cutting Z),
// with its Z in *z; index -1, or a level that does not exist, draws the whole
// document and sets *index to -1 (*z then stays at -1.7976931348623157e308).
ErrorKind ClsDrawGlLevel(const ClsPalette_t* palette, const ClsDocument_t* doc, const CvFrame_t* extra,
                         int32_t* index, double* z);

// The holes of the drilling cycle at *record, up to its CYCLE/OFF (a CYCLE
// of code 0 or the command "CYCLE"/"OFF") or the end of the document: over
// each hole at the height of the previous position, down from the R plane
// to the depth and back (a hole with a tool axis: down along it to the depth
// and back). *previous is the position drawn last (world coordinates; pass
// null for none) and *last receives it; *record is left at the CYCLE/OFF.
void ClsDrawGlCycle(const ClsPalette_t* palette, const ClsDocument_t* doc, const CvFrame_t* msys, Vec3_t* last,
                    const Vec3_t** previous, const CLSToolOp_t** record);
// The same holes through the display hooks, colour index 4 for the moves
// over the holes and 3 for the moves into and out of them. flag is kept for
// callers and not read.
void ClsDrawHookCycle(const ClsDocument_t* doc, const CvFrame_t* msys, Vec3_t* last, const Vec3_t** previous,
                      const CLSToolOp_t** record, int32_t flag);

// The records with index first to first + count - 1 by the ranged drawing;
// nothing when the range does not lie inside the document.
void ClsDrawRecordRange(const ClsPalette_t* palette, const ClsDocument_t* doc, int32_t first, int32_t count);
// The path between the events of each pair of the ring; nothing for an odd
// number of events.
void ClsDrawCrossingPairs(const ClsPalette_t* palette, const ClsDocument_t* doc, const Ring_t* ring);
