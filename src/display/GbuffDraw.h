// Drawing of a height buffer (buffers/GbuffTri.h) as a shaded surface with a
// floor under it, coloured by the cut marks of its nodes, and of a value
// buffer in colour bands; OpenGL through the table of display/displayGl.h.
//
// The colours and the opacity are process-wide and keep their last values
// (all black and opaque at start; GbuffDrawResetForTests returns to that).
// Opacity rule: with an opacity percent of 0..100 a colour is set as
// glColor4f (r/255, g/255, b/255, percent/100), otherwise as glColor3ub.
// Cut marks: the visit field of a node's flag word (GBUFF_CELL_VISITS) is
// 0x40 for the first mark and 0x60 for the second; a corner's mark class is
// 2, 1 or 0.
#pragma once

#include <cstdint>

#include "base/colour.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"

// A first-marked triangle takes colour 1 only when its unmarked corners lie
// more than this above its lowest marked corner.
constexpr double kGbuffMarkRise = 0.001;
// Grey of a band triangle without values over valid geometry.
constexpr uint8_t kGbuffBandGrey = 129;

// Draws the region (inclusive node ranges) inside one triangle batch: the
// adaptive block triangles (flat limit tolerance / 10), then the trailing
// strips of cells when r1 - r0 or c1 - c0 is odd (the corner cell by both),
// each as GbuffTriDrawTriangle. A non-null frame maps every point p to
// origin + p.x X + p.y Y + p.z Z. Nothing for a null buffer, a buffer
// without heights or a region outside the grid. The buffer becomes the
// buffer in hand.
void GbuffTriDraw(const CvFrame_t* frame, Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);
// One node triangle inside a batch: nothing when all three heights lie more
// than kGbuffTriBaseTol below the base height (or one is NaN); the surface
// with heights raised to the base through GbuffTriColourFacet; when all three
// lie at most that far below the base, the floor at the base height in the
// order (a, c, b) in the surface colour.
void GbuffTriDrawTriangle(const CvFrame_t* frame, const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c);
// Sets the colour of a surface triangle (the surface colour, then colour 2
// when a corner has class 2, colour 1 when a corner has class 1 and every
// unmarked corner lies more than kGbuffMarkRise above the lowest marked one)
// and sends it, mapped by the frame, inside a batch.
void GbuffTriColourFacet(const CvFrame_t* frame, const Vec3_t* p, const Vec3_t* q, const Vec3_t* r, int32_t markP,
                         int32_t markQ, int32_t markR);

void GbuffTriSetSurfaceColour(int r, int g, int b);
void GbuffTriSetColour1(int r, int g, int b);
void GbuffTriSetColour2(int r, int g, int b);
// Stores the percent when 0 <= percent <= 100, else keeps the current one;
// returns the current one (-1 while opaque).
int32_t GbuffTriSetOpacity(int32_t percent);
// Colour 1 (index 1), colour 2 (index 2) or the surface colour (any other)
// under the opacity rule.
void GbuffTriSetColour(int32_t index);
void GbuffDrawResetForTests();

// A caller's description of a value drawing: band limits increasing, the
// colours of value <= 0, (0, limit1], (limit1, limit2], (limit2, limit3] and
// above limit3, the buffer giving positions (the value buffer when null) and
// the buffer whose heights are the values.
struct GbuffValueBands_t {
  float limit1, limit2, limit3;
  Rgb_t colour1, colour2, colour3, colour4, colour5;
  const Gbuff_t* geometry;
  const Gbuff_t* values;
};

// Draws every cell of the value buffer as two triangles in one batch, each in
// the colour of the band of its value (the largest value of its visited
// corners, at least -1e-6), grey where a value is missing over valid
// geometry, skipped where both are missing. Nothing for a null record or
// value buffer, buffers without heights or grids of different sizes.
void GbuffTriDrawValueBands(const GbuffValueBands_t* bands);

// ---- Block slots (buffers/GbuffTri.h) ------------------------------------------------

// One slot as a facet of its own batch (DisplayGlFacet): nothing for a null
// or empty slot, one with a node outside the grid, or one whose three heights
// lie at or below the base height; the surface colour, or colour 1 when
// corners carry exactly the first cut mark and every other corner lies more
// than kGbuffMarkRise above the lowest marked one.
void GbuffTriDrawSlot(const Gbuff_t* gb, const GbuffTriSlot_t* slot);
// Every non-empty slot. ERR_BAD_ARG for a null buffer. The buffer becomes the
// buffer in hand.
ErrorKind GbuffTriDrawSlots(Gbuff_t* gb);
// The eight slots of each block of the range rounded to whole blocks (start
// down, end to the last block ending inside the grid); validated as
// GbuffTriRebuildRegion, 0 without work for a single node.
ErrorKind GbuffTriDrawSlotsRegion(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);

// ---- Textured drawing -----------------------------------------------------------------

// Draws the cells with rows r0 <= i < r1 and columns c0 <= j < c1 (see
// buffers/GbuffTri.h) in one batch, white under the opacity rule, each
// triangle's unit normal (reversed for floors) and, when a 2D texture is
// bound (level 0 wider and higher than 0), the texture coordinates cached in
// the buffer's texture record, computed again when the record is missing, its
// stamp lies below the buffer's or its grid was smaller. A frame multiplies
// the pushed model-view matrix. Nothing for a null buffer, one without heights
// or a region outside the grid; without a record (no memory) it draws without
// coordinates.
void GbuffTriDrawTextured(const CvFrame_t* frame, Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1);
