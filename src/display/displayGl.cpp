/*
 * Issues immediate-mode OpenGL calls for points, lines, facets, markers and revolved profiles, all
 * through one replaceable function table. Some functions open and close their own batch, while the
 * vertex and batch-facet functions need the caller to have called DisplayBegin first and
 * DisplayGlEnd afterwards. Colours, widths and matrices are OpenGL state that persists between
 * calls, and several functions save and restore what they change. Two scratch traces are kept
 * between calls for the revolved profiles, so the code is not reentrant.
 */
#include "display/displayGl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

const char kSrc[] = "src/displayGl";

// Alpha below this draws without alpha.
constexpr double kAlphaZero = 1e-6;
// The enlarged point is this many granularity steps above the smallest size.
constexpr float kPointSteps = 25.0f;
// Width of the wide polyline.
constexpr float kWideLineWidth = 1.325f;
// Steps of a revolved profile when the caller gives fewer than two.
constexpr int kRevolvedSteps = 20;
// The marker's image is this many pixels square, drawn into each quadrant.
constexpr int kMarkerImage = 3;

// The entries are matched by position, so their order must follow the members of DisplayGlTable_t.
const DisplayGlTable_t kLibGl = {
    glBegin,     glEnd,        glVertex3dv, glVertex3f,    glNormal3f,  glNormal3dv, glColor3f,
    glColor3d,   glColor4d,    glColor3ub,  glPointSize,   glLineWidth, glGetFloatv, glGetIntegerv,
    glRasterPos3d, glRasterPos4i, glPixelStorei, glPixelZoom, glDrawPixels, glColor4f,
    glTexCoord2f, glGetTexLevelParameterfv, glMatrixMode, glPushMatrix, glMultMatrixd, glPopMatrix,
};

// The table is borrowed, so one passed to DisplayGlSetTable must outlive its use.
const DisplayGlTable_t* gGl = &kLibGl;
// A negative size means it has not been asked for yet. Once found it is kept for the process, even
// if the context or table changes.
float gEnlargedPointSize = -1.0f;
Rgb_t gColours[3] = {};
// Working copies of the profile at the two edges of the current angular step, created on first use
// and then refilled.
Trace_t* gRevolved[2] = {nullptr, nullptr};

const DisplayGlTable_t& Gl() { return *gGl; }

float EnlargedPointSize() {
  if (gEnlargedPointSize < 0.0f) {
    // These defaults stand if the query writes nothing. A smallest size of 1 with granularity
    // 0.125 gives 1 + 25 x 0.125 = 4.125.
    float range[2] = {1.0f, 1.0f};
    float granularity = 0.0f;
    Gl().getFloatv(GL_POINT_SIZE_RANGE, range);
    Gl().getFloatv(GL_POINT_SIZE_GRANULARITY, &granularity);
    gEnlargedPointSize = range[0] + kPointSteps * granularity;
  }
  return gEnlargedPointSize;
}

float ClampWidth(double width) {
  return static_cast<float>(std::clamp(width, static_cast<double>(kDisplayMinLineWidth),
                                       static_cast<double>(kDisplayMaxLineWidth)));
}

// The colour table: components 0 or 1.
void IndexRgb(int colour, int rgb[3]) {
  // Colours 0, 4 and -1 share red, and every index not listed gives white.
  switch (colour) {
    case 0:
    case 4:
    case -1: rgb[0] = 1, rgb[1] = 0, rgb[2] = 0; break;
    case 1: rgb[0] = 0, rgb[1] = 0, rgb[2] = 1; break;
    case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = 0; break;
    case 3: rgb[0] = 0, rgb[1] = 1, rgb[2] = 1; break;
    case 5: rgb[0] = 1, rgb[1] = 0, rgb[2] = 1; break;
    case 6: rgb[0] = 1, rgb[1] = 1, rgb[2] = 0; break;
    default: rgb[0] = 1, rgb[1] = 1, rgb[2] = 1; break;
  }
}

void PolylineStrip(const Array_t* points) {
  // Each element must begin with three doubles, since its address is passed straight to
  // glVertex3dv; larger elements are accepted and the rest is ignored.
  if (points == nullptr || points->elemSize < static_cast<int32_t>(3 * sizeof(double))) return;
  Gl().begin(GL_LINE_STRIP);
  for (int i = 0; i < ArrayCount(points); ++i) Gl().vertex3dv(static_cast<const double*>(ArrayAt(points, i)));
  Gl().end();
}

// Turns counter-clockwise about Z and keeps z: (1, 0, 0) at 90 degrees becomes (0, 1, 0).
Vec3_t Turned(const Vec3_t& p, double c, double s) { return Vec3_t{p.x * c - p.y * s, p.x * s + p.y * c, p.z}; }

// The matrix stores the X axis in m[0..2], Y in m[3..5] and Z in m[6..8], so the result is p.x X +
// p.y Y + p.z Z. Directions pass translate as false, because adding the origin would change them.
Vec3_t Placed(const CvFrame_t& f, const Vec3_t& p, bool translate) {
  const double* m = f.axes.m;
  Vec3_t w{p.x * m[0] + p.y * m[3] + p.z * m[6], p.x * m[1] + p.y * m[4] + p.z * m[7],
           p.x * m[2] + p.y * m[5] + p.z * m[8]};
  if (translate) w = Vec3_t{w.x + f.origin.x, w.y + f.origin.y, w.z + f.origin.z};
  return w;
}

// The profile turned about the frame's Z axis by the angle and placed.
ErrorKind FillCopy(const Trace_t* profile, const CvFrame_t& f, double angle, Trace_t* copy) {
  // Emptying the copy first lets the same trace serve every step without growing.
  RingClear(copy);
  const double c = std::cos(angle), s = std::sin(angle);
  // The loop body runs before its test, so the profile must have at least one node;
  // DisplayRevolvedProfile returns early for an empty one.
  const RingNode_t* n = profile->nodes;
  do {
    TraceVertex_t v;
    TraceVertexLoad(profile, n, &v);
    TraceVertexSetPos(&v, Placed(f, Turned(TraceVertexPos(&v), c, s), true));
    // The auxiliary direction is turned with the vertex but not moved by the origin.
    v.auxDir0 = Placed(f, Turned(v.auxDir0, c, s), false);
    const ErrorKind rc = TraceAddVertex(copy, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = RingNodeNext(n);
  } while (n != profile->nodes);
  return ERR_OK;
}

void Triangle(const TraceVertex_t* p0, const TraceVertex_t* p1, const TraceVertex_t* p2) {
  const Vec3_t a = TraceVertexPos(p0), b = TraceVertexPos(p1), c = TraceVertexPos(p2);
  Vec3_t n{};
  VecNormalFrom3Points(&a, &b, &c, &n);
  Gl().normal3dv(&n.x);
  // Passing the address of x relies on x, y and z lying next to each other as doubles.
  Gl().vertex3dv(&p0->x);
  Gl().vertex3dv(&p1->x);
  Gl().vertex3dv(&p2->x);
}

// Joins two copies of a profile with two triangles per segment. Both rings are walked in step, so
// they must have the same number of nodes.
void SolidBand(const Trace_t* from, const Trace_t* to, const Rgb_t* a, const Rgb_t* b) {
  Gl().begin(GL_TRIANGLES);
  const Rgb_t* colour = b;
  if (colour != nullptr) Gl().color3ub(colour->r, colour->g, colour->b);
  const RingNode_t* p = from->nodes;
  const RingNode_t* q = to->nodes;
  // The loop stops before the ring closes, so the last node is not joined to the first: four nodes
  // give three segments and six triangles.
  for (const RingNode_t* pn = RingNodeNext(p); pn != from->nodes; pn = RingNodeNext(pn)) {
    const RingNode_t* qn = RingNodeNext(q);
    Triangle(TraceNodeVertex(p), TraceNodeVertex(pn), TraceNodeVertex(qn));
    Triangle(TraceNodeVertex(p), TraceNodeVertex(qn), TraceNodeVertex(q));
    // The test comes after the segment has been sent, so the segment ending at the flagged vertex
    // keeps the old colour and a starts with the next one. The colour does not change back to b
    // afterwards, and a null a disables the change.
    if ((TraceNodeVertex(pn)->flags & TRACE_VF_FLUTE_TOP) != 0 && colour != a && a != nullptr) {
      colour = a;
      Gl().color3ub(colour->r, colour->g, colour->b);
    }
    p = pn;
    q = qn;
  }
  Gl().end();
}

void WireBand(const Trace_t* from, const Trace_t* to) {
  Gl().begin(GL_LINE_STRIP);
  const RingNode_t* p = from->nodes;
  do {
    Gl().vertex3dv(&TraceNodeVertex(p)->x);
    p = RingNodeNext(p);
  } while (p != from->nodes);
  Gl().end();
  Gl().begin(GL_LINES);
  // The first loop ended with p back at the start of its ring, so it can be reused here together
  // with q. Each pass draws one line between matching vertices of the two copies.
  const RingNode_t* q = to->nodes;
  do {
    Gl().vertex3dv(&TraceNodeVertex(p)->x);
    Gl().vertex3dv(&TraceNodeVertex(q)->x);
    p = RingNodeNext(p);
    q = RingNodeNext(q);
  } while (p != from->nodes);
  Gl().end();
}

}  // namespace

// Null returns to the linked OpenGL functions, so gGl is never null and callers of Gl() need no
// check.
void DisplayGlSetTable(const DisplayGlTable_t* table) { gGl = table != nullptr ? table : &kLibGl; }

void DisplayGlResetForTests() {
  gGl = &kLibGl;
  gEnlargedPointSize = -1.0f;
  for (Rgb_t& c : gColours) c = Rgb_t{0, 0, 0};
  // The loop variable is a reference, so RingDestroy works on the stored pointer and not on a copy
  // of it.
  for (Trace_t*& t : gRevolved) RingDestroy(&t);
}

void DisplayBegin(int code) {
  // Lines are the default, so code 2 and any unknown code open a batch of separate lines.
  unsigned int mode = GL_LINES;
  switch (code) {
    case 1: mode = GL_POINTS; break;
    case 3: mode = GL_LINE_STRIP; break;
    case 4: mode = GL_TRIANGLES; break;
    case 5: mode = GL_TRIANGLE_STRIP; break;
    case 6: mode = GL_TRIANGLE_FAN; break;
    case 7: mode = GL_QUADS; break;
    case 8: mode = GL_QUAD_STRIP; break;
    default: break;
  }
  Gl().begin(mode);
}

void DisplayGlBeginLines() { Gl().begin(GL_LINES); }
void DisplayGlEnd() { Gl().end(); }
void DisplayGlVertex(const double* p) {
  if (p != nullptr) Gl().vertex3dv(p);
}
void DisplayGlVertexPair(const double* a, const double* b) {
  DisplayGlVertex(a);
  DisplayGlVertex(b);
}

void DisplayGlLine(const double* from, const double* to) {
  if (from == nullptr || to == nullptr) return;
  Gl().begin(GL_LINES);
  Gl().vertex3dv(from);
  Gl().vertex3dv(to);
  Gl().end();
}

void DisplayGlIndexedLine(int colour, const double* from, const double* to) {
  DisplayGlIndexColour(colour);
  DisplayGlLine(from, to);
}

// Returns the width in force before the change so that the caller can restore it. OpenGL accepts
// neither the query nor the change inside a batch, so this must be called outside one.
float DisplayGlSetLineWidth(double width) {
  float previous = 1.0f;
  Gl().getFloatv(GL_LINE_WIDTH, &previous);
  Gl().lineWidth(ClampWidth(width));
  return previous;
}

void DisplayGlThickLine(double width, const double* from, const double* to) {
  const float previous = DisplayGlSetLineWidth(width);
  DisplayGlLine(from, to);
  Gl().lineWidth(previous);
}

void DisplayGlIndexedThickLine(int colour, double width, const double* from, const double* to) {
  DisplayGlIndexColour(colour);
  DisplayGlThickLine(width, from, to);
}

double DisplayLineWidthFor(double weight) {
  // A weight of zero stands for the thinnest line. Other small weights pass unchanged, and
  // DisplayGlSetLineWidth clamps them when they are used.
  if (weight == 0.0) return kDisplayMinLineWidth;
  return std::min(weight, static_cast<double>(kDisplayMaxLineWidth));
}

void DisplayGlPoint(const double* p) {
  if (p == nullptr) return;
  float previous = 1.0f;
  // The old size is read before the enlarged one is set, so points drawn later by others are
  // unaffected.
  Gl().getFloatv(GL_POINT_SIZE, &previous);
  Gl().pointSize(EnlargedPointSize());
  Gl().begin(GL_POINTS);
  Gl().vertex3dv(p);
  Gl().end();
  Gl().pointSize(previous);
}

void DisplayGlIndexedPoint(int colour, const double* p) {
  if (p == nullptr) return;
  DisplayGlIndexColour(colour);
  // The enlarged size stays current after this call, whereas DisplayGlPoint puts the previous one
  // back.
  Gl().pointSize(EnlargedPointSize());
  Gl().begin(GL_POINTS);
  Gl().vertex3dv(p);
  Gl().end();
}

void DisplayGlPolyline(const Array_t* points) { PolylineStrip(points); }

void DisplayGlPolylineWide(const Array_t* points) {
  const float previous = DisplayGlSetLineWidth(kWideLineWidth);
  PolylineStrip(points);
  Gl().lineWidth(previous);
}

void DisplayGlColour(uint8_t r, uint8_t g, uint8_t b) { Gl().color3f(r / 255.0f, g / 255.0f, b / 255.0f); }

void DisplayGlIndexColour(int colour) {
  int rgb[3];
  IndexRgb(colour, rgb);
  Gl().color3f(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]));
}

void DisplayColourByIndex(int colour, Rgb_t* out) {
  if (out == nullptr) return;
  int rgb[3];
  IndexRgb(colour, rgb);
  // The table holds 0 or 1 per component, so multiplying by 255 gives the full byte range: yellow
  // becomes 255, 255, 0.
  RgbSet(rgb[0] * 255, rgb[1] * 255, rgb[2] * 255, out);
}

void DisplayGlColourAlpha(double r, double g, double b, double a) {
  // A colour sent without alpha gets alpha 1 in OpenGL, so an alpha of 0 draws opaque and not
  // invisible. A NaN alpha takes the same path.
  if (a >= kAlphaZero) {
    Gl().color4d(r, g, b, a);
  } else {
    Gl().color3d(r, g, b);
  }
}

void DisplaySetColour0(uint8_t r, uint8_t g, uint8_t b) { gColours[0] = Rgb_t{r, g, b}; }
void DisplaySetColour1(uint8_t r, uint8_t g, uint8_t b) { gColours[1] = Rgb_t{r, g, b}; }
void DisplaySetColour2(uint8_t r, uint8_t g, uint8_t b) { gColours[2] = Rgb_t{r, g, b}; }

void DisplayGlSetColour(int which) {
  // Any selector other than 1 or 2 falls back to entry 0, which keeps the index inside the table.
  const Rgb_t& c = gColours[which == 1 || which == 2 ? which : 0];
  Gl().color3ub(c.r, c.g, c.b);
}

void DisplayGlFacet(const double* p0, const double* p1, const double* p2) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr) return;
  const Vec3_t a{p0[0], p0[1], p0[2]}, b{p1[0], p1[1], p1[2]}, c{p2[0], p2[1], p2[2]};
  Vec3_t n{};
  // The normal is computed in double precision from the full coordinates and narrowed to float
  // only when sent.
  VecNormalFrom3Points(&a, &b, &c, &n);
  Gl().begin(GL_TRIANGLES);
  Gl().normal3f(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
  for (const double* p : {p0, p1, p2}) {
    Gl().vertex3f(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
  }
  Gl().end();
}

// Takes the caller's normal as given and sends everything in double precision. Like DisplayGlFacet
// it opens its own batch, so it must not be called inside another.
void DisplayGlFacetNormal(const double* p0, const double* p1, const double* p2, const double* normal) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || normal == nullptr) return;
  Gl().begin(GL_TRIANGLES);
  Gl().normal3dv(normal);
  Gl().vertex3dv(p0);
  Gl().vertex3dv(p1);
  Gl().vertex3dv(p2);
  Gl().end();
}

// Sends the same data as DisplayGlFacet but opens no batch, so many facets can share one
// DisplayBegin(4). A null corner skips the whole facet, which keeps the batch in groups of three
// vertices.
void DisplayGlBatchFacet(const double* p0, const double* p1, const double* p2) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr) return;
  const Vec3_t a{p0[0], p0[1], p0[2]}, b{p1[0], p1[1], p1[2]}, c{p2[0], p2[1], p2[2]};
  Vec3_t n{};
  VecNormalFrom3Points(&a, &b, &c, &n);
  Gl().normal3f(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
  for (const double* p : {p0, p1, p2}) {
    Gl().vertex3f(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
  }
}

// The counterpart of DisplayGlFacetNormal for use inside an open triangle batch.
void DisplayGlBatchFacetNormal(const double* p0, const double* p1, const double* p2, const double* normal) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || normal == nullptr) return;
  Gl().normal3dv(normal);
  Gl().vertex3dv(p0);
  Gl().vertex3dv(p1);
  Gl().vertex3dv(p2);
}

void DisplayGlColourBytes(uint8_t r, uint8_t g, uint8_t b) { Gl().color3ub(r, g, b); }
void DisplayGlColour4f(float r, float g, float b, float a) { Gl().color4f(r, g, b, a); }
void DisplayGlNormal3f(float x, float y, float z) { Gl().normal3f(x, y, z); }
void DisplayGlVertex3f(float x, float y, float z) { Gl().vertex3f(x, y, z); }
void DisplayGlTexCoord2f(float s, float t) { Gl().texCoord2f(s, t); }

void DisplayGlBoundTextureSize(float* width, float* height) {
  // Starting from zero makes a query that writes nothing look like no texture, which is how
  // GbuffTriDrawTextured reads it.
  float w = 0, h = 0;
  Gl().getTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  Gl().getTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

// The push happens even for a null matrix, so each call must be matched by one
// DisplayGlPopModelView. The matrix mode is left at model-view.
void DisplayGlPushModelView(const double* m) {
  Gl().matrixMode(GL_MODELVIEW);
  Gl().pushMatrix();
  if (m != nullptr) Gl().multMatrixd(m);
}

void DisplayGlPopModelView() {
  // The mode is selected again because the pop acts on whichever stack is current, and the caller
  // may have changed it since the push.
  Gl().matrixMode(GL_MODELVIEW);
  Gl().popMatrix();
}

// Acts on whichever matrix stack is current, without selecting model-view first.
void DisplayGlMultMatrix(const double* m) {
  if (m != nullptr) Gl().multMatrixd(m);
}

// Each vertex is preceded by its own normal, so lighting can vary across the triangle, unlike the
// facet functions with one normal for all three corners.
void DisplayGlShadedTriangle(const double* p0, const double* n0, const double* p1, const double* n1,
                             const double* p2, const double* n2) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || n0 == nullptr || n1 == nullptr || n2 == nullptr) return;
  Gl().begin(GL_TRIANGLES);
  Gl().normal3dv(n0);
  Gl().vertex3dv(p0);
  Gl().normal3dv(n1);
  Gl().vertex3dv(p1);
  Gl().normal3dv(n2);
  Gl().vertex3dv(p2);
  Gl().end();
}

void DisplayGlMarker(uint8_t r, uint8_t g, uint8_t b, const double* p) {
  if (p == nullptr) return;
  float zoomX = 1.0f, zoomY = 1.0f;
  int alignment = 4;
  float raster[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The pixel state is read before it is changed so that the zoom and alignment can be put back at
  // the end.
  Gl().getFloatv(GL_ZOOM_X, &zoomX);
  Gl().getFloatv(GL_ZOOM_Y, &zoomY);
  Gl().getIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  Gl().getFloatv(GL_CURRENT_RASTER_POSITION, raster);
  // One quadrant of the square: the outer row and column in the colour.
  uint8_t image[kMarkerImage][kMarkerImage][3];
  for (int row = 0; row < kMarkerImage; ++row) {
    for (int col = 0; col < kMarkerImage; ++col) {
      // Row 2 and column 2 take the colour and the inner 2 x 2 pixels stay white.
      const bool border = row == kMarkerImage - 1 || col == kMarkerImage - 1;
      image[row][col][0] = border ? r : 255;
      image[row][col][1] = border ? g : 255;
      image[row][col][2] = border ? b : 255;
    }
  }
  // Each image row is 3 x 3 = 9 bytes with no padding. With an alignment of 4 OpenGL would step 12
  // bytes per row and read the wrong pixels.
  Gl().pixelStorei(GL_UNPACK_ALIGNMENT, 1);
  Gl().rasterPos3d(p[0], p[1], p[2]);
  // Negative zooms mirror the image about the raster position, so the four copies form a 6 x 6
  // square, white inside with a coloured border. glDrawPixels does not move the raster position,
  // so it is set once for all four.
  const float zooms[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (const auto& z : zooms) {
    Gl().pixelZoom(z[0], z[1]);
    Gl().drawPixels(kMarkerImage, kMarkerImage, GL_RGB, GL_UNSIGNED_BYTE, image);
  }
  Gl().pixelZoom(zoomX, zoomY);
  Gl().pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  Gl().rasterPos4i(static_cast<int>(raster[0]), static_cast<int>(raster[1]), static_cast<int>(raster[2]),
                   static_cast<int>(raster[3]));
}

// Sweeps the profile through a full turn about the Z axis of the placed frame, drawing one band
// per step between two turned copies. Each band opens its own batches, so the call must be made
// outside one.
ErrorKind DisplayRevolvedProfile(int solid, const Trace_t* profile, const Vec3_t* base, const Vec3_t* axis,
                                 const CvFrame_t* frame, const Rgb_t* a, const Rgb_t* b, int steps) {
  if (profile == nullptr || base == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (profile->nodes == nullptr) return ERR_OK;
  // The fallback of 20 steps gives 18 degrees per band.
  if (steps < 2) steps = kRevolvedSteps;
  const double step = kTwoPi / steps;
  CvFrame_t f{};
  if (frame != nullptr) {
    f = *frame;
  } else {
    f.axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  }
  // The origin is always the base point; a given frame contributes its axes and its own origin is
  // replaced.
  f.origin = *base;
  if (axis != nullptr) {
    Mat3_t turn{};
    ErrorKind rc = Mat3FromZAxis(axis, &turn);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The product goes into a separate matrix because f.axes is also one of the inputs.
    Mat3_t axes{};
    Mat3Multiply(&turn, &f.axes, &axes);
    f.axes = axes;
  }
  for (Trace_t*& t : gRevolved) {
    // A trace left from an earlier call is reused. If creating the second one fails, the first is
    // kept for the next call.
    if (t != nullptr) continue;
    const ErrorKind rc = TraceCreate(&t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (int i = 0; i < steps; ++i) {
    ErrorKind rc = FillCopy(profile, f, i * step, gRevolved[0]);
    // The far edge of one band and the near edge of the next come from the same product of index
    // and step, so their vertices agree exactly and no gap opens between bands.
    if (rc == ERR_OK) rc = FillCopy(profile, f, (i + 1) * step, gRevolved[1]);
    // A failure stops the sweep, but bands already sent stay drawn.
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (solid != 0) {
      SolidBand(gRevolved[0], gRevolved[1], a, b);
    } else {
      WireBand(gRevolved[0], gRevolved[1]);
    }
  }
  return ERR_OK;
}
