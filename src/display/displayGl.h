// Drawing with OpenGL 1.x immediate mode into a context the caller has made
// current; nothing here creates a context. Lines, points, facets, markers
// and revolved profiles for the drawing code of the kernel's modules.
//
// The OpenGL entry points are reached through a function table, libGL's by
// default; a test installs a table of its own to see the calls. The
// enlarged point size (queried once), the three set colours and the two
// traces the revolved drawing reuses are process-wide, as the drawing code
// expects; DisplayGlResetForTests returns all of it to the start.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/colour.h"
#include "base/vec.h"
#include "trace/trace.h"

// The OpenGL entry points used, with OpenGL's argument types spelled out.
struct DisplayGlTable_t {
  void (*begin)(unsigned int mode);
  void (*end)();
  void (*vertex3dv)(const double* v);
  void (*vertex3f)(float x, float y, float z);
  void (*normal3f)(float x, float y, float z);
  void (*normal3dv)(const double* v);
  void (*color3f)(float r, float g, float b);
  void (*color3d)(double r, double g, double b);
  void (*color4d)(double r, double g, double b, double a);
  void (*color3ub)(unsigned char r, unsigned char g, unsigned char b);
  void (*pointSize)(float size);
  void (*lineWidth)(float width);
  void (*getFloatv)(unsigned int name, float* values);
  void (*getIntegerv)(unsigned int name, int* values);
  void (*rasterPos3d)(double x, double y, double z);
  void (*rasterPos4i)(int x, int y, int z, int w);
  void (*pixelStorei)(unsigned int name, int value);
  void (*pixelZoom)(float x, float y);
  void (*drawPixels)(int width, int height, unsigned int format, unsigned int type, const void* pixels);
  void (*color4f)(float r, float g, float b, float a);
  void (*texCoord2f)(float s, float t);
  void (*getTexLevelParameterfv)(unsigned int target, int level, unsigned int name, float* values);
  void (*matrixMode)(unsigned int mode);
  void (*pushMatrix)();
  void (*multMatrixd)(const double* m);
  void (*popMatrix)();
};

// The table in use; null restores libGL's.
void DisplayGlSetTable(const DisplayGlTable_t* table);
void DisplayGlResetForTests();

// Line widths are clamped into this range.
constexpr float kDisplayMinLineWidth = 0.5f;
constexpr float kDisplayMaxLineWidth = 10.0f;

// 1 points, 3 line strip, 4 triangles, 5 triangle strip, 6 triangle fan,
// 7 quads, 8 quad strip, any other code lines.
void DisplayBegin(int code);
void DisplayGlBeginLines();
void DisplayGlEnd();
void DisplayGlVertex(const double* p);
void DisplayGlVertexPair(const double* a, const double* b);
void DisplayGlLine(const double* from, const double* to);
void DisplayGlIndexedLine(int colour, const double* from, const double* to);
// The width clamped, one line, the previous width restored.
void DisplayGlThickLine(double width, const double* from, const double* to);
void DisplayGlIndexedThickLine(int colour, double width, const double* from, const double* to);
// Sets the clamped width; returns the previous one.
float DisplayGlSetLineWidth(double width);
// 0.5 for weight 0, else the smaller of weight and 10.
double DisplayLineWidthFor(double weight);
// One enlarged point, the previous point size restored.
void DisplayGlPoint(const double* p);
// Colour by index and one enlarged point; the size stays set.
void DisplayGlIndexedPoint(int colour, const double* p);
// A line strip through the first three doubles of each element.
void DisplayGlPolyline(const Array_t* points);
// The same at width 1.325, the width restored.
void DisplayGlPolylineWide(const Array_t* points);
void DisplayGlColour(uint8_t r, uint8_t g, uint8_t b);
void DisplayGlIndexColour(int colour);
// The colour table's bytes (255 or 0) into the record.
void DisplayColourByIndex(int colour, Rgb_t* out);
// With alpha when it is at least 1e-6.
void DisplayGlColourAlpha(double r, double g, double b, double a);
void DisplaySetColour0(uint8_t r, uint8_t g, uint8_t b);
void DisplaySetColour1(uint8_t r, uint8_t g, uint8_t b);
void DisplaySetColour2(uint8_t r, uint8_t g, uint8_t b);
// Colour 1 or 2, or colour 0 for any other value.
void DisplayGlSetColour(int which);
// One triangle with the normal of its corners; nothing when a point is null.
void DisplayGlFacet(const double* p0, const double* p1, const double* p2);
void DisplayGlFacetNormal(const double* p0, const double* p1, const double* p2, const double* normal);
// The normal of the vertex order and the three vertices of one triangle,
// inside a triangle batch the caller began (DisplayBegin(4)); nothing when a
// point is null.
void DisplayGlBatchFacet(const double* p0, const double* p1, const double* p2);
// The same with the given normal.
void DisplayGlBatchFacetNormal(const double* p0, const double* p1, const double* p2, const double* normal);
// Byte colour.
void DisplayGlColourBytes(uint8_t r, uint8_t g, uint8_t b);
// Float colour with alpha, whatever the alpha.
void DisplayGlColour4f(float r, float g, float b, float a);
void DisplayGlNormal3f(float x, float y, float z);
void DisplayGlVertex3f(float x, float y, float z);
void DisplayGlTexCoord2f(float s, float t);
// Width and height of level 0 of the bound 2D texture (0 when none).
void DisplayGlBoundTextureSize(float* width, float* height);
// The model-view matrix pushed and multiplied by m (column-major 4 x 4);
// DisplayGlPopModelView restores it.
void DisplayGlPushModelView(const double* m);
void DisplayGlPopModelView();
// The current matrix multiplied by m (column-major 4 x 4), nothing saved;
// nothing for null.
void DisplayGlMultMatrix(const double* m);
void DisplayGlShadedTriangle(const double* p0, const double* n0, const double* p1, const double* n1,
                             const double* p2, const double* n2);
// A 5x5-pixel square at the point's raster position: border in the colour,
// inside white; pixel zoom, unpack alignment and raster position restored.
void DisplayGlMarker(uint8_t r, uint8_t g, uint8_t b, const double* p);
// The profile (a trace in the XZ plane of the frame) turned about the
// frame's Z axis in steps (below 2: 20), placed at the base point. solid
// fills each band between neighbouring copies with triangles in colour b up
// to the first vertex flagged TRACE_VF_FLUTE_TOP and in colour a after it;
// otherwise the copies' edges and the links between them are drawn. A given
// axis turns the frame's axes by the frame whose Z axis it is.
ErrorKind DisplayRevolvedProfile(int solid, const Trace_t* profile, const Vec3_t* base, const Vec3_t* axis,
                                 const CvFrame_t* frame, const Rgb_t* a, const Rgb_t* b, int steps);
