// Drawing of height buffers through a recording OpenGL table: the stream of
// a flat buffer with its floor, trailing strips, the base-height rules,
// colours of cut marks, opacity, frames, value bands and bad input.
#include "display/GbuffDraw.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "display/displayGl.h"
#include "tests/support/gbuff_grid.h"

using gbufftest::GridPtr;
using gbufftest::MakeGrid;
using gbufftest::SetFlags;

namespace {

// Passed to MakeGrid as the tolerance in these grids. The cut mark rows depend on its size: a
// marked node 0.0005 below its neighbours is within it, one 0.002 below is beyond it.
constexpr double kTol = 1e-3;

// One recorded call. What the four numbers mean depends on the kind: position or normal in the
// first three, colour with alpha in the fourth, and zero where the call has fewer arguments.
struct Call {
  std::string what;  // "begin", "end", "normal", "vertex", "colour"
  double v[4];
};

// The table entries are lambdas without captures, so they reach the running test's list through
// this global. It is null between tests, and a table call made then would dereference null.
std::vector<Call>* gCalls = nullptr;
// Width and height the recording table reports for the bound texture.
float gTextureSize = 0;

void Add(const char* what, double a = 0, double b = 0, double c = 0, double d = 0) {
  gCalls->push_back(Call{what, {a, b, c, d}});
}

// Filled by position, so the entries must keep the field order of DisplayGlTable_t. Two entries
// can share a signature, and swapping those would still compile but record the wrong kind. Entries
// with an empty body leave no trace in the list.
const DisplayGlTable_t kRecording = {
    [](unsigned int mode) { Add("begin", mode); },
    [] { Add("end"); },
    [](const double* v) { Add("vertex", v[0], v[1], v[2]); },
    [](float x, float y, float z) { Add("vertex", x, y, z); },
    [](float x, float y, float z) { Add("normal", x, y, z); },
    [](const double* v) { Add("normal", v[0], v[1], v[2]); },
    [](float r, float g, float b) {
      // Rounds float components back to bytes, so 200/255 is recorded as 200 and compares equal to
      // the byte form of the same colour. The -1 stands for a colour sent without alpha.
      Add("colour", std::floor(r * 255.0 + 0.5), std::floor(g * 255.0 + 0.5), std::floor(b * 255.0 + 0.5), -1);
    },
    [](double, double, double) { Add("color3d"); },
    [](double, double, double, double) { Add("color4d"); },
    [](unsigned char r, unsigned char g, unsigned char b) { Add("colour", r, g, b, -1); },
    [](float) { Add("pointSize"); },
    [](float) { Add("lineWidth"); },
    [](unsigned int, float*) {},
    [](unsigned int, int*) {},
    [](double, double, double) {},
    [](int, int, int, int) {},
    [](unsigned int, int) {},
    [](float, float) {},
    [](int, int, unsigned int, unsigned int, const void*) {},
    [](float r, float g, float b, float a) { Add("colour4f", r, g, b, a); },
    [](float s, float t) { Add("texCoord", s, t); },
    [](unsigned int, int level, unsigned int name, float* v) {
      // Only the first float is written. The size is the same for width and height, and 0 plays
      // the part of no texture bound.
      Add("texSize", level, name);
      v[0] = gTextureSize;
    },
    [](unsigned int mode) { Add("matrixMode", mode); },
    [] { Add("push"); },
    [](const double* m) { Add("multMatrix", m[12], m[13], m[14], m[0]); },
    [] { Add("pop"); },
};

// A triangle put together again from the flat call list, with the colour in force when its normal
// was sent.
struct Tri {
  double colour[4];  // the colour last set before it; alpha -1 when opaque
  Vec3_t normal;
  Vec3_t v[3];
};

class GbuffDrawTest : public ::testing::Test {
 protected:
  // The list is hooked up before the table is installed, because each recording entry writes
  // through gCalls. The colours are set after the reset and differ from each other, so a
  // triangle's colour tells which rule chose it.
  void SetUp() override {
    gCalls = &calls;
    DisplayGlSetTable(&kRecording);
    GbuffDrawResetForTests();
    GbuffTriSetSurfaceColour(200, 200, 200);
    GbuffTriSetColour1(0, 0, 255);
    GbuffTriSetColour2(255, 0, 0);
  }
  // Runs in the opposite order: the table goes first, then the pointer, so that no recording entry
  // is still installed when gCalls becomes null.
  void TearDown() override {
    DisplayGlResetForTests();
    GbuffDrawResetForTests();
    gCalls = nullptr;
  }

  // The triangles of the recorded stream; checks that they come inside
  // begin(GL_TRIANGLES) .. end pairs, as whole normal + three vertices.
  std::vector<Tri> Triangles() const {
    // Walks the list once as a small state machine. The current colour carries over from triangle
    // to triangle, as it does in OpenGL, and stays at -1 until the first colour call. A normal
    // starts a triangle and consumes the three calls after it.
    std::vector<Tri> out;
    bool inBatch = false;
    double colour[4] = {-1, -1, -1, -1};
    for (size_t k = 0; k < calls.size(); ++k) {
      const Call& c = calls[k];
      if (c.what == "begin") {
        EXPECT_FALSE(inBatch) << "nested batch";
        EXPECT_EQ(c.v[0], GL_TRIANGLES);
        inBatch = true;
      } else if (c.what == "end") {
        EXPECT_TRUE(inBatch);
        inBatch = false;
      } else if (c.what == "colour" || c.what == "colour4f") {
        for (int i = 0; i < 4; ++i) colour[i] = c.v[i];
      } else if (c.what == "normal") {
        EXPECT_TRUE(inBatch);
        // This check does not stop the walk, so the loop below has its own bound and a stream cut
        // off after a normal is reported without reading past the end.
        EXPECT_LE(k + 3, calls.size() - 1);
        Tri t{};
        for (int i = 0; i < 4; ++i) t.colour[i] = colour[i];
        t.normal = Vec3_t{c.v[0], c.v[1], c.v[2]};
        for (int i = 0; i < 3 && k + 1 < calls.size(); ++i) {
          const Call& v = calls[++k];
          EXPECT_EQ(v.what, "vertex");
          t.v[i] = Vec3_t{v.v[0], v.v[1], v.v[2]};
        }
        out.push_back(t);
      } else {
        // Texture coordinates, matrix calls and the double colour forms also end up here, so a
        // textured stream cannot be taken apart with this method.
        ADD_FAILURE() << "unexpected call " << c.what;
      }
    }
    EXPECT_FALSE(inBatch);
    return out;
  }

  std::vector<Call> calls;
};

// Twice the signed area of the triangle seen from above, positive when the corners run
// counter-clockwise. For (0,2), (2,0), (2,2) it is 2 * 0 - (-2) * 2 = 4, an area of 2.
double Cz(const Tri& t) {
  return (t.v[1].x - t.v[0].x) * (t.v[2].y - t.v[0].y) - (t.v[1].y - t.v[0].y) * (t.v[2].x - t.v[0].x);
}

// Compares exactly and ignores alpha. That works for colours recorded as whole bytes; those sent
// with alpha are recorded as fractions and would not match.
bool SameColour(const Tri& t, double r, double g, double b) {
  return t.colour[0] == r && t.colour[1] == g && t.colour[2] == b;
}

}  // namespace

TEST_F(GbuffDrawTest, FlatBufferStreamWithFloor) {
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t, int32_t) { return 2.0; });
  GbuffTriDraw(nullptr, gb.get(), 0, 2, 0, 2);
  // One batch: surface (tr, bl, br) then its floor (tr, br, bl), then the
  // second triangle (tr, tl, bl) and its floor.
  const double s = 200;
  // One row per expected call: begin, four triangles of five calls each, and end, 22 in all. Only
  // the numbers listed in a row are compared, so the empty last row checks nothing but the kind.
  const std::vector<std::vector<double>> expect = {
      {GL_TRIANGLES},
      {s, s, s, -1}, {0, 0, 1}, {0, 2, 2}, {2, 0, 2}, {2, 2, 2},
      {s, s, s, -1}, {0, 0, -1}, {0, 2, 0}, {2, 2, 0}, {2, 0, 0},
      {s, s, s, -1}, {0, 0, 1}, {0, 2, 2}, {0, 0, 2}, {2, 0, 2},
      {s, s, s, -1}, {0, 0, -1}, {0, 2, 0}, {2, 0, 0}, {0, 0, 0},
      {},
  };
  const char* kinds[] = {"begin", "colour", "normal", "vertex", "vertex", "vertex"};
  ASSERT_EQ(calls.size(), expect.size());
  for (size_t k = 0; k < calls.size(); ++k) {
    // Between begin and end the kinds repeat every five calls: k = 1 gives colour, k = 2 normal, k
    // = 3 to 5 vertices, and k = 6 is colour again.
    const char* kind = k == 0 ? "begin" : (k + 1 == calls.size() ? "end" : kinds[1 + (k - 1) % 5]);
    EXPECT_EQ(calls[k].what, kind) << k;
    for (size_t i = 0; i < expect[k].size(); ++i) EXPECT_EQ(calls[k].v[i], expect[k][i]) << k << " " << i;
  }
  // Drawing also leaves the buffer as the one in hand.
  EXPECT_EQ(GbuffInHand(), gb.get());
}

TEST_F(GbuffDrawTest, FlatBlocksTwoTrianglesEachAndFloorsReversed) {
  // 5 x 7 nodes make 4 x 6 cells, which are 2 x 3 blocks of two cells a side. The base is 1 here,
  // not 0, so the floor check below would notice a floor drawn at zero.
  GridPtr gb = MakeGrid(5, 7, 0.5, 1, kTol, [](int32_t, int32_t) { return 1.5; });
  GbuffTriDraw(nullptr, gb.get(), 0, 4, 0, 6);
  const std::vector<Tri> tris = Triangles();
  ASSERT_EQ(tris.size(), 2u * 2u * 3u * 2u);  // blocks x 2, each with a floor
  // Each surface triangle is followed directly by its floor, so the list is read in pairs. The
  // floor has the opposite winding to match its downward normal.
  for (size_t k = 0; k < tris.size(); k += 2) {
    EXPECT_EQ(tris[k].normal.z, 1);
    EXPECT_GT(Cz(tris[k]), 0);
    EXPECT_EQ(tris[k + 1].normal.z, -1);
    EXPECT_LT(Cz(tris[k + 1]), 0);
    EXPECT_EQ(tris[k + 1].v[0].z, 1);
  }
}

TEST_F(GbuffDrawTest, OddRegionDrawsOneBlockRowAndTheStrip) {
  // 4 x 3 nodes give 3 x 2 cells. Three cells in x cannot be divided into two-cell blocks, which
  // leaves the strip.
  GridPtr gb = MakeGrid(4, 3, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  GbuffTriDraw(nullptr, gb.get(), 0, 3, 0, 2);
  const std::vector<Tri> tris = Triangles();
  // One block (two triangles) and the strip of two cells between rows 2 and
  // 3 (four), each with its floor.
  ASSERT_EQ(tris.size(), 12u);
  // The surface areas must add up to the 3 x 2 rectangle. A gap would make the sum smaller and an
  // overlap larger, which the triangle count alone would not show.
  double area = 0;
  for (size_t k = 0; k < tris.size(); k += 2) {
    EXPECT_GT(Cz(tris[k]), 0);
    area += Cz(tris[k]) / 2;
  }
  EXPECT_EQ(area, 6.0);
  for (size_t k = 4; k < tris.size(); ++k) {
    for (const Vec3_t& v : tris[k].v) EXPECT_GE(v.x, 2);
  }
  // Both odd: the corner cell comes in both strips.
  calls.clear();
  // Three cells each way: one block gives 2 triangles and each strip of three cells gives 6,
  // doubled by the floors to 28.
  GridPtr both = MakeGrid(4, 4, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  GbuffTriDraw(nullptr, both.get(), 0, 3, 0, 3);
  EXPECT_EQ(Triangles().size(), 2u * (2 + 6 + 6));
}

TEST_F(GbuffDrawTest, BaseHeightRules) {
  // One cell drawn through GbuffTriDrawTriangle: heights of a, b, c.
  struct Row {
    const char* what;
    double h[3];
    size_t triangles;  // surface and floor
    double z;          // the drawn height of every surface corner
  } rows[] = {
      {"one at the base, two more than 1e-6 below", {0, -2e-6, -1}, 1, 0},
      {"all three 1e-7 below", {-1e-7, -1e-7, -1e-7}, 2, 0},
      {"all far below", {-1, -1, -2e-6}, 0, 0},
      {"all above", {1, 1, 1}, 2, 1},
  };
  for (const Row& r : rows) {
    calls.clear();
    // Nodes (1, 0) and (0, 1) both get h[1] here, and the next line replaces the second. Index 1
    // is node (0, 1) because y runs fastest in the height array. Node (1, 1) is not part of the
    // triangle.
    GridPtr gb = MakeGrid(2, 2, 1, 0, kTol, [&](int32_t i, int32_t j) { return i + j < 2 ? r.h[i + j] : 5.0; });
    gb->heights[1] = static_cast<float>(r.h[2]);  // node (0, 1): corners a, b, c hold h0, h1, h2
    // GbuffTriDrawTriangle opens no batch of its own, so the test does. Mode 4 is GL_TRIANGLES,
    // which Triangles() insists on.
    DisplayBegin(4);
    GbuffTriDrawTriangle(nullptr, gb.get(), {0, 0}, {1, 0}, {0, 1});
    DisplayGlEnd();
    const std::vector<Tri> tris = Triangles();
    ASSERT_EQ(tris.size(), r.triangles) << r.what;
    if (tris.empty()) continue;
    // Heights within the tolerance or below the base are drawn raised to the base, so each corner
    // has the same z even in the first row, where the inputs differ.
    for (const Vec3_t& v : tris[0].v) EXPECT_EQ(v.z, static_cast<double>(static_cast<float>(r.z))) << r.what;
    if (tris.size() == 2) {
      EXPECT_EQ(tris[1].normal.z, -1) << r.what;
      EXPECT_EQ(tris[1].v[1].x, 0) << r.what;  // (a, c, b)
      EXPECT_EQ(tris[1].v[1].y, 1) << r.what;
    }
  }
}

TEST_F(GbuffDrawTest, OpacityRule) {
  // The setter returns the opacity in force after the call, and -1 means none has been set yet.
  // Values outside the range leave the earlier one alone, so after 50 the calls with 101, -1 and a
  // thousand million all return 50.
  EXPECT_EQ(GbuffTriSetOpacity(101), -1);
  EXPECT_EQ(GbuffTriSetOpacity(50), 50);
  EXPECT_EQ(GbuffTriSetOpacity(101), 50);
  EXPECT_EQ(GbuffTriSetOpacity(-1), 50);
  EXPECT_EQ(GbuffTriSetOpacity(1000000000), 50);
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  GbuffTriDraw(nullptr, gb.get(), 0, 2, 0, 2);
  const std::vector<Tri> tris = Triangles();
  ASSERT_EQ(tris.size(), 4u);
  for (const Tri& t : tris) {
    // With an opacity set, colours go out as four floats, so they are compared as fractions of 255
    // and not as bytes.
    EXPECT_FLOAT_EQ(t.colour[0], 200 / 255.0f);
    EXPECT_FLOAT_EQ(t.colour[3], 0.5f);
  }
  calls.clear();
  // Choosing a colour sends it at once, while changing the opacity sends nothing, hence two calls
  // for these three lines. An opacity of 0 is a real setting: colour 1 goes out with alpha 0, not
  // in the opaque form.
  GbuffTriSetColour(2);
  GbuffTriSetOpacity(0);
  GbuffTriSetColour(1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].what, "colour4f");
  EXPECT_EQ(calls[0].v[0], 1.0);
  EXPECT_EQ(calls[1].v[2], 1.0);
  EXPECT_EQ(calls[1].v[3], 0.0);
}

TEST_F(GbuffDrawTest, ColoursOfCutMarks) {
  struct Row {
    const char* what;
    // The values 0x40 and 0x60 are the first and second mark. The field is compared as a whole,
    // since 0x1FE0 contains the 0x40 bit and still counts as no mark, while lower bits such as
    // 0x10 and 0x2 are disregarded.
    int32_t marks[3];  // visit fields of corners a, b, c
    // Heights decide only for first marks that are not on all three corners: the marked corner
    // must lie more than the tolerance below both others. With 1 against 1.002 and 1, one
    // neighbour is level, so the surface colour stays.
    double h[3];
    int colour;  // 0 surface, 1, 2
  } rows[] = {
      {"second mark on one corner", {0x60, 0, 0}, {1, 5, 5}, 2},
      {"second mark beside first marks", {0x40, 0x60, 0x40}, {1, 1, 1}, 2},
      {"single first mark 0.0005 below both others", {0x40, 0, 0}, {1, 1.0005, 1.0005}, 0},
      {"single first mark 0.002 below both others", {0x40, 0, 0}, {1, 1.002, 1.002}, 1},
      {"first mark, one other level with it", {0x40, 0, 0}, {1, 1.002, 1}, 0},
      {"all three first marked", {0x40, 0x40, 0x40}, {1, 1, 1}, 1},
      {"other visit values are no mark", {0x20, 0x80, 0x1FE0}, {1, 2, 3}, 0},
      {"mark with other flag bits", {0x40 | 0x10, 0x40 | 0x2, 0x40}, {1, 1, 1}, 1},
  };
  for (const Row& r : rows) {
    calls.clear();
    // Corners a, b, c read h[0], h[1], h[2] through i + 2 * j. The fourth node would index past
    // the array, so it gets its own value.
    GridPtr gb = MakeGrid(2, 2, 1, 0, kTol, [&](int32_t i, int32_t j) { return i == 1 && j == 1 ? 9 : r.h[i + 2 * j]; });
    SetFlags(gb.get(), 0, 0, r.marks[0]);
    SetFlags(gb.get(), 1, 0, r.marks[1]);
    SetFlags(gb.get(), 0, 1, r.marks[2]);
    DisplayBegin(4);
    GbuffTriDrawTriangle(nullptr, gb.get(), {0, 0}, {1, 0}, {0, 1});
    DisplayGlEnd();
    const std::vector<Tri> tris = Triangles();
    ASSERT_EQ(tris.size(), 2u) << r.what;
    const double expect[3][3] = {{200, 200, 200}, {0, 0, 255}, {255, 0, 0}};
    EXPECT_TRUE(SameColour(tris[0], expect[r.colour][0], expect[r.colour][1], expect[r.colour][2])) << r.what;
    EXPECT_TRUE(SameColour(tris[1], 200, 200, 200)) << r.what << ": the floor in the surface colour";
  }
}

TEST_F(GbuffDrawTest, FrameMapsEveryPoint) {
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  GbuffTriDraw(nullptr, gb.get(), 0, 2, 0, 2);
  const std::vector<Tri> plain = Triangles();
  calls.clear();
  // Translated by (10, 0, 0) and turned a quarter about z: X -> Y, Y -> -X.
  CvFrame_t frame{{10, 0, 0}, {{0, 1, 0, -1, 0, 0, 0, 0, 1}}};
  // The nine numbers are the images of the x, y and z axes, three at a time, so a point (x, y, z)
  // goes to (10 - y, x, z). For example (0, 2, 1) becomes (8, 0, 1).
  GbuffTriDraw(&frame, gb.get(), 0, 2, 0, 2);
  const std::vector<Tri> mapped = Triangles();
  ASSERT_EQ(mapped.size(), plain.size());
  for (size_t k = 0; k < plain.size(); ++k) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(mapped[k].v[i].x, 10 - plain[k].v[i].y, 1e-12);
      EXPECT_NEAR(mapped[k].v[i].y, plain[k].v[i].x, 1e-12);
      EXPECT_NEAR(mapped[k].v[i].z, plain[k].v[i].z, 1e-12);
    }
    EXPECT_NEAR(mapped[k].normal.z, plain[k].normal.z, 1e-6);
  }
}

TEST_F(GbuffDrawTest, BadInputDrawsNothingOutsideTheGrid) {
  // One node is not a number and two are near the limits of float, so the full draw further down
  // meets them inside a region that is valid.
  GridPtr gb = MakeGrid(4, 4, 1, 0, kTol, [](int32_t i, int32_t j) {
    if (i == 1 && j == 1) return static_cast<double>(NAN);
    if (i == 2 && j == 2) return 3.4e38;
    if (i == 3 && j == 0) return -3.4e38;
    return 1.0;
  });
  // Node indices run from 0 to 3 and region ends are inclusive. The four calls have an end of 4, a
  // reversed range, a negative start and no buffer; each is turned down before a batch is opened.
  GbuffTriDraw(nullptr, gb.get(), 0, 4, 0, 3);
  GbuffTriDraw(nullptr, gb.get(), 2, 1, 0, 3);
  GbuffTriDraw(nullptr, gb.get(), 0, 3, -1, 3);
  GbuffTriDraw(nullptr, nullptr, 0, 0, 0, 0);
  EXPECT_TRUE(calls.empty());
  DisplayBegin(4);
  GbuffTriDrawTriangle(nullptr, gb.get(), {0, 0}, {4, 0}, {0, 1});
  GbuffTriDrawTriangle(nullptr, nullptr, {0, 0}, {1, 0}, {0, 1});
  DisplayGlEnd();
  // Just the begin and end sent by the test itself: a triangle with a node outside the grid, or
  // without a buffer, adds nothing.
  EXPECT_EQ(calls.size(), 2u);
  calls.clear();
  GbuffTriDraw(nullptr, gb.get(), 0, 3, 0, 3);
  for (const Tri& t : Triangles()) {
    for (const Vec3_t& v : t.v) {
      EXPECT_FALSE(std::isnan(v.z));
      EXPECT_GE(v.x, 0);
      EXPECT_LE(v.x, 3);
    }
  }
  calls.clear();
  Gbuff_t empty{};
  GbuffTriDraw(nullptr, &empty, 0, 0, 0, 0);
  GridPtr one = MakeGrid(1, 1, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  GbuffTriDraw(nullptr, one.get(), 0, 0, 0, 0);
  EXPECT_EQ(calls.size(), 2u);  // the one-node grid: an empty batch
}

TEST_F(GbuffDrawTest, ValueBands) {
  // Values over a 2 x 2 grid; band limits 1, 2, 3.
  GridPtr values = MakeGrid(2, 2, 1, 0, kTol, [](int32_t, int32_t) { return 0.0; });
  const Rgb_t c[5] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
  // Each band colour is its own number, so a triangle of band 3 is recorded as (3, 3, 3). There is
  // no geometry buffer yet.
  GbuffValueBands_t bands{1, 2, 3, c[0], c[1], c[2], c[3], c[4], nullptr, values.get()};
  struct Row {
    double value;
    int visited;
    // A value on a limit belongs to the lower band: 1 gives band 2 and 3 gives band 4, while 0 and
    // below give band 1. A node that was not visited counts as band 1 whatever its value, as 7
    // does here.
    int band;  // 1..5, 0 grey, -1 skipped
  } rows[] = {{-0.5, 1, 1}, {0, 1, 1}, {0.5, 1, 2}, {1, 1, 2}, {1.5, 1, 3}, {2.5, 1, 4}, {3, 1, 4},
              {7, 1, 5},    {7, 0, 1}, {-2e6, 1, -1}};
  for (const Row& r : rows) {
    calls.clear();
    // All four nodes get the same value and flag, so both triangles of the cell must fall in one
    // band.
    for (int32_t k = 0; k < 4; ++k) {
      values->heights[k] = static_cast<float>(r.value);
      values->cellFlags[k] = r.visited ? 0x40 : 0;
    }
    GbuffTriDrawValueBands(&bands);
    const std::vector<Tri> tris = Triangles();
    if (r.band < 0) {
      EXPECT_TRUE(tris.empty()) << r.value;
      continue;
    }
    ASSERT_EQ(tris.size(), 2u) << r.value;
    for (const Tri& t : tris) EXPECT_TRUE(SameColour(t, r.band, r.band, r.band)) << r.value << " band " << r.band;
    EXPECT_EQ(tris[0].normal.z, 1);
    EXPECT_EQ(tris[0].v[1].x, 1);  // (i, j), (i+1, j), (i+1, j+1)
    EXPECT_EQ(tris[0].v[1].y, 0);
  }
  // Missing values over valid geometry are grey; over missing geometry skipped.
  GridPtr geometry = MakeGrid(2, 2, 1, 0, kTol, [](int32_t, int32_t) { return 4.0; });
  // With a geometry buffer the values only choose the colour and the heights come from the
  // geometry, here 4. The last row of the loop has left the values at -2e6, so the cell is drawn
  // grey.
  bands.geometry = geometry.get();
  values->heights[0] = -2e6;
  calls.clear();
  GbuffTriDrawValueBands(&bands);
  std::vector<Tri> tris = Triangles();
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_TRUE(SameColour(tris[0], 129, 129, 129));
  EXPECT_EQ(tris[0].v[0].z, 4);
  // One missing geometry node is enough to drop both triangles of the cell.
  geometry->heights[0] = -2e6;
  calls.clear();
  GbuffTriDrawValueBands(&bands);
  EXPECT_TRUE(Triangles().empty());
  // Null records, a grid of another size: nothing.
  calls.clear();
  GbuffTriDrawValueBands(nullptr);
  bands.values = nullptr;
  GbuffTriDrawValueBands(&bands);
  // The geometry is still 2 x 2, so a 3 x 2 value grid does not match it.
  GridPtr other = MakeGrid(3, 2, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  bands.values = other.get();
  GbuffTriDrawValueBands(&bands);
  EXPECT_TRUE(calls.empty());
}

TEST_F(GbuffDrawTest, SlotsDrawnAsFacetsWithTheirColours) {
  GridPtr gb = MakeGrid(5, 5, 1, 0, kTol, [](int32_t i, int32_t) { return i <= 2 ? 0.0 : 1.0; });
  // The slots must be built before they are drawn. The marks are set after the build and still
  // show up as colour 1, so the colours follow the flags at drawing time.
  ASSERT_EQ(GbuffTriBuildSlots(gb.get()), ERR_OK);
  // First-marked nodes along row 2 (the foot of the step) lie below the rest.
  for (int32_t j = 0; j < 5; ++j) SetFlags(gb.get(), 2, j, kGbuffMarkFirst);
  ASSERT_EQ(GbuffTriDrawSlots(gb.get()), ERR_OK);
  const std::vector<Tri> tris = Triangles();
  // Blocks in rows 0..2 lie at the base: nothing; the two blocks of rows
  // 2..4 are not flat (the step): each side towards the centre.
  ASSERT_FALSE(tris.empty());
  int colour1 = 0;
  for (const Tri& t : tris) {
    // Each triangle faces up, so slots are drawn without floor triangles, unlike GbuffTriDraw.
    EXPECT_GT(Cz(t), 0);
    bool onRow2 = false;
    for (const Vec3_t& v : t.v) {
      EXPECT_GE(v.x, 2);
      onRow2 = onRow2 || v.x == 2;
    }
    if (SameColour(t, 0, 0, 255)) {
      ++colour1;
      EXPECT_TRUE(onRow2);
    }
  }
  EXPECT_GT(colour1, 0);
  calls.clear();
  // The region ends at column 1, inside the block, yet the whole block is drawn, so y reaches 2.
  EXPECT_EQ(GbuffTriDrawSlotsRegion(gb.get(), 2, 4, 0, 1), ERR_OK);  // block (1, 0) only
  const std::vector<Tri> part = Triangles();
  ASSERT_FALSE(part.empty());
  for (const Tri& t : part) {
    for (const Vec3_t& v : t.v) EXPECT_LE(v.y, 2);
  }
  calls.clear();
  EXPECT_EQ(GbuffTriDrawSlotsRegion(gb.get(), 0, 5, 0, 4), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriDrawSlotsRegion(gb.get(), 3, 2, 0, 4), ERR_BAD_ARG);
  // A region without extent is valid and draws nothing, while ends outside the grid or in reverse
  // order are errors.
  EXPECT_EQ(GbuffTriDrawSlotsRegion(gb.get(), 2, 2, 3, 3), ERR_OK);
  EXPECT_EQ(GbuffTriDrawSlots(nullptr), ERR_BAD_ARG);
  GbuffTriDrawSlot(gb.get(), nullptr);
  // Holds the index 9, beyond the 5 x 5 grid, so the slot is skipped without reading the buffer
  // there.
  const GbuffTriSlot_t outside{{0, 0, 9, 0, 0, 1}};
  GbuffTriDrawSlot(gb.get(), &outside);
  EXPECT_TRUE(calls.empty());
}

// ---- Textured drawing ---------------------------------------------------------------

namespace {

// The textured tests count calls by kind because Triangles() fails on texture coordinates.
int CountOf(const std::vector<Call>& calls, const char* what) {
  int n = 0;
  for (const Call& c : calls) n += c.what == what ? 1 : 0;
  return n;
}

// Sets the reported texture size for one scope. The destructor also runs when an ASSERT leaves the
// test early, so the next test starts with no texture again.
struct TextureSize {
  explicit TextureSize(float s) { gTextureSize = s; }
  ~TextureSize() { gTextureSize = 0; }
};

}  // namespace

TEST_F(GbuffDrawTest, TexturedWithoutTextureSendsNoCoordinates) {
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  GbuffTriDrawTextured(nullptr, gb.get(), 0, 2, 0, 2);
  EXPECT_EQ(CountOf(calls, "texCoord"), 0);
  EXPECT_EQ(gb->triangulation, nullptr);
  // Width and height are asked for once each. As both are 0, no coordinates are computed and no
  // record is attached to the buffer.
  EXPECT_EQ(CountOf(calls, "texSize"), 2);
  EXPECT_EQ(CountOf(calls, "begin"), 1);
  EXPECT_EQ(CountOf(calls, "vertex"), 4 * 4 * 3);  // 4 cells, 2 surface and 2 floor triangles each
  EXPECT_EQ(CountOf(calls, "push"), 0);
  // White, opaque.
  ASSERT_EQ(CountOf(calls, "colour4f"), 1);
}

TEST_F(GbuffDrawTest, TexturedCoordinatesCachedByStamp) {
  const TextureSize bound(64);
  GridPtr gb = MakeGrid(3, 3, 1, 0, kTol, [](int32_t i, int32_t j) { return 1.0 + 0.5 * i + 0.25 * j; });
  GbuffTriDrawTextured(nullptr, gb.get(), 0, 2, 0, 2);
  auto* t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->stamp, gb->stamp);
  EXPECT_EQ(CountOf(calls, "texCoord"), 4 * 4 * 3);  // one pair a vertex
  // An unchanged buffer reuses the record: a marked pair comes out as it is.
  t->topCoords[0] = 0.125f;
  calls.clear();
  GbuffTriDrawTextured(nullptr, gb.get(), 0, 2, 0, 2);
  ASSERT_GE(calls.size(), 5u);
  bool sawMark = false;
  // 0.125 is exact in float and in double, so the planted value can be looked for with plain
  // equality. Finding it shows that the record was reused.
  for (const Call& c : calls) sawMark = sawMark || (c.what == "texCoord" && c.v[0] == 0.125);
  EXPECT_TRUE(sawMark);
  // A renewed stamp computes them again.
  gb->stamp += 1;
  calls.clear();
  GbuffTriDrawTextured(nullptr, gb.get(), 0, 2, 0, 2);
  EXPECT_NE(t->topCoords[0], 0.125f);
  EXPECT_EQ(t->stamp, gb->stamp);
  // A grown grid makes the record again, larger (the old one would be
  // written past).
  GridPtr big = MakeGrid(9, 9, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  ASSERT_EQ(GbuffTriAllocTexture(big.get()), ERR_OK);
  static_cast<GbuffTriTexture_t*>(big->triangulation)->capacity = 4;  // as if made for a 2 x 2 grid
  // With the stamp made current, only the lowered capacity can cause the record to be made again.
  static_cast<GbuffTriTexture_t*>(big->triangulation)->stamp = big->stamp;
  calls.clear();
  GbuffTriDrawTextured(nullptr, big.get(), 0, 8, 0, 8);
  // The record is fetched again from the buffer, because remaking it may have put a new one in
  // place of the old.
  auto* bt = static_cast<GbuffTriTexture_t*>(big->triangulation);
  ASSERT_NE(bt, nullptr);
  EXPECT_EQ(bt->capacity, 81);
  EXPECT_EQ(CountOf(calls, "texCoord"), 64 * 4 * 3);
}

TEST_F(GbuffDrawTest, TexturedCellsAtTheBaseAndFrames) {
  const TextureSize bound(16);
  // Nodes with i = 0 and 1 lie on the base 0 and those with i = 2 at 1, so cell 1 rises from the
  // base and must be drawn whole: 4 triangles of 3 corners, 12 vertices.
  GridPtr gb = MakeGrid(3, 2, 1, 0, kTol, [](int32_t i, int32_t) { return i == 2 ? 1.0 : 0.0; });
  CvFrame_t frame{{10, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  GbuffTriSetOpacity(50);
  GbuffTriDrawTextured(&frame, gb.get(), 0, 2, 0, 1);
  // Cell 0 lies at the base: nothing; cell 1 draws all four triangles.
  EXPECT_EQ(CountOf(calls, "vertex"), 12);
  EXPECT_EQ(CountOf(calls, "texCoord"), 12);
  auto* t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->topCount, 6);
  EXPECT_EQ(t->floorCount, 6);
  // The frame's matrix around the batch: translation in column 3.
  ASSERT_GE(calls.size(), 4u);
  // Texture queries and colours may come before the matrix calls, so the first matrixMode is
  // searched for and the order is checked from there.
  size_t k = 0;
  while (k < calls.size() && calls[k].what != "matrixMode") ++k;
  ASSERT_LT(k + 2, calls.size());
  EXPECT_EQ(calls[k].v[0], GL_MODELVIEW);
  EXPECT_EQ(calls[k + 1].what, "push");
  EXPECT_EQ(calls[k + 2].what, "multMatrix");
  // The recorder puts m[12], the x translation of the column-major matrix, in the first place. The
  // closing pop is the last call, so the caller's matrix is restored.
  EXPECT_EQ(calls[k + 2].v[0], 10);
  EXPECT_EQ(calls.back().what, "pop");
  for (const Call& c : calls) {
    if (c.what == "colour4f") {
      EXPECT_FLOAT_EQ(c.v[3], 0.5f);
    }
  }
  // A region outside the grid draws nothing.
  calls.clear();
  // With three nodes in x the last valid index is 2.
  GbuffTriDrawTextured(nullptr, gb.get(), 0, 3, 0, 1);
  GbuffTriDrawTextured(nullptr, nullptr, 0, 1, 0, 1);
  EXPECT_TRUE(calls.empty());
}
