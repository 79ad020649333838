/*
 * Checks the small OpenGL drawing helpers by the exact calls they make, in order. The fixture
 * installs a table whose functions append a line of text to the current record and keep the line
 * width and point size, so a helper that queries, changes and restores them sees consistent
 * values. Tests clear the calls between steps, but the kept state stays until it is set again. The
 * modes in the expected "begin" lines are OpenGL's own numbers, 1 for lines and 4 for triangles.
 */
#include "display/displayGl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/trace_list_fixtures.h"
#include "tests/trace/trace_test_util.h"

namespace {

// The OpenGL calls of a test, as text, with the state the operations read.
struct GlRecord {
  std::vector<std::string> calls;
  float lineWidth = 1.0f;
  float pointSize = 1.0f;
  // Counted apart from the texts, so that a test can count bands or edges and start again from 0
  // without parsing the calls.
  int begins = 0;
};
GlRecord* gRecord = nullptr;

void Add(const std::string& s) { gRecord->calls.push_back(s); }
std::string F(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g", v == 0.0 ? 0.0 : v);  // no "-0"
  return buf;
}

// Positional, like any such table: an entry must stand where DisplayGlTable_t has its member.
// Queries aren't recorded, so the expected lists hold only calls that draw or change state. The
// empty entries at the end are calls no test here checks.
const DisplayGlTable_t kRecording = {
    [](unsigned int mode) {
      ++gRecord->begins;
      Add("begin " + std::to_string(mode));
    },
    [] { Add("end"); },
    [](const double* v) { Add("vertex " + F(v[0]) + "," + F(v[1]) + "," + F(v[2])); },
    [](float x, float y, float z) { Add("vertexf " + F(x) + "," + F(y) + "," + F(z)); },
    [](float x, float y, float z) { Add("normalf " + F(x) + "," + F(y) + "," + F(z)); },
    [](const double* v) { Add("normal " + F(v[0]) + "," + F(v[1]) + "," + F(v[2])); },
    [](float r, float g, float b) { Add("color3f " + F(r) + "," + F(g) + "," + F(b)); },
    [](double r, double g, double b) { Add("color3d " + F(r) + "," + F(g) + "," + F(b)); },
    [](double r, double g, double b, double a) { Add("color4d " + F(r) + "," + F(g) + "," + F(b) + "," + F(a)); },
    [](unsigned char r, unsigned char g, unsigned char b) {
      Add("color3ub " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
    },
    [](float s) {
      gRecord->pointSize = s;
      Add("pointSize " + F(s));
    },
    [](float w) {
      gRecord->lineWidth = w;
      Add("lineWidth " + F(w));
    },
    [](unsigned int name, float* v) {
      // The zoom of 2 and the raster position 7,8,0,1 differ from OpenGL's defaults, so a helper
      // that restores defaults instead of what it read is caught.
      if (name == GL_LINE_WIDTH) v[0] = gRecord->lineWidth;
      if (name == GL_POINT_SIZE) v[0] = gRecord->pointSize;
      if (name == GL_POINT_SIZE_RANGE) v[0] = 1.0f, v[1] = 64.0f;
      if (name == GL_POINT_SIZE_GRANULARITY) v[0] = 0.125f;
      if (name == GL_ZOOM_X || name == GL_ZOOM_Y) v[0] = 2.0f;
      if (name == GL_CURRENT_RASTER_POSITION) v[0] = 7, v[1] = 8, v[2] = 0, v[3] = 1;
    },
    [](unsigned int name, int* v) {
      if (name == GL_UNPACK_ALIGNMENT) v[0] = 4;
    },
    [](double x, double y, double z) { Add("rasterPos3d " + F(x) + "," + F(y) + "," + F(z)); },
    [](int x, int y, int z, int w) {
      Add("rasterPos4i " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "," +
          std::to_string(w));
    },
    [](unsigned int name, int value) { Add("pixelStore " + std::to_string(name) + "=" + std::to_string(value)); },
    [](float x, float y) { Add("pixelZoom " + F(x) + "," + F(y)); },
    [](int w, int h, unsigned int, unsigned int, const void*) {
      // Only the size is kept; the formats and the pixels themselves go unchecked.
      Add("drawPixels " + std::to_string(w) + "x" + std::to_string(h));
    },
    [](float r, float g, float b, float a) { Add("color4f " + F(r) + "," + F(g) + "," + F(b) + "," + F(a)); },
    [](float, float) {},
    [](unsigned int, int, unsigned int, float*) {},
    [](unsigned int) {},
    [] {},
    [](const double*) {},
    [] {},
};

class DisplayGl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set first, because the table's functions write through this pointer without a check. The
    // reset then clears what an earlier test left before the recording table goes in.
    gRecord = &record;
    DisplayGlResetForTests();
    DisplayGlSetTable(&kRecording);
  }
  void TearDown() override {
    // The reset runs while gRecord is still valid, so a call through the table at this point would
    // do no harm.
    DisplayGlResetForTests();
    gRecord = nullptr;
  }
  GlRecord record;
};

TEST_F(DisplayGl, ThickLineWidthIsClampedAndRestored) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  struct Case {
    double width;
    const char* drawn;
  };
  for (const Case& c : {Case{20, "lineWidth 10"}, Case{0.1, "lineWidth 0.5"}, Case{3, "lineWidth 3"}}) {
    record.calls.clear();
    // Set afresh for each case; 1.5 lies inside the limits of 0.5 and 10, so the restoring call
    // isn't itself changed by the clamp.
    record.lineWidth = 1.5f;
    DisplayGlThickLine(c.width, a, b);
    EXPECT_EQ(record.calls, (std::vector<std::string>{c.drawn, "begin 1", "vertex 0,0,0", "vertex 1,0,0", "end",
                                                      "lineWidth 1.5"}));
  }
  // The return value is the width before the call, here the 1.5 that the last case restored, while
  // the new width of 0 is raised to 0.5.
  EXPECT_FLOAT_EQ(DisplayGlSetLineWidth(0.0), 1.5f);
  EXPECT_FLOAT_EQ(record.lineWidth, 0.5f);
}

TEST_F(DisplayGl, LineWidthForAWeight) {
  EXPECT_EQ(DisplayLineWidthFor(0), 0.5);
  EXPECT_EQ(DisplayLineWidthFor(4), 4.0);
  EXPECT_EQ(DisplayLineWidthFor(40), 10.0);
  // Only the clamped number is worked out; the OpenGL state stays as it was.
  EXPECT_TRUE(record.calls.empty());
}

TEST_F(DisplayGl, BeginCodesChooseTheMode) {
  // The codes aren't OpenGL's mode numbers: code 1 means points, whose OpenGL value is 0. The
  // unlisted code 42 falls back to lines, as 0 does.
  const std::pair<int, unsigned int> codes[] = {{1, GL_POINTS},         {3, GL_LINE_STRIP}, {4, GL_TRIANGLES},
                                                {5, GL_TRIANGLE_STRIP}, {6, GL_TRIANGLE_FAN}, {7, GL_QUADS},
                                                {8, GL_QUAD_STRIP},     {0, GL_LINES},       {42, GL_LINES}};
  for (auto [code, mode] : codes) {
    record.calls.clear();
    DisplayBegin(code);
    EXPECT_EQ(record.calls.at(0), "begin " + std::to_string(mode)) << code;
  }
}

TEST_F(DisplayGl, EnlargedPointSizeIsQueriedOnceAndRestored) {
  const double p[3] = {1, 2, 3};
  record.pointSize = 2.0f;
  DisplayGlPoint(p);
  // Smallest size 1 plus 25 granularity steps of 0.125.
  EXPECT_EQ(record.calls.front(), "pointSize 4.125");
  // The size of 2 is what the record held before the call. DisplayGlIndexedPoint below does not
  // put the size back: its list ends with "end", so 4.125 stays in force.
  EXPECT_EQ(record.calls.back(), "pointSize 2");
  record.calls.clear();
  DisplayGlIndexedPoint(2, p);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"color3f 0,1,0", "pointSize 4.125", "begin 0", "vertex 1,2,3",
                                                    "end"}));
}

TEST_F(DisplayGl, ColoursByIndexAndByBytes) {
  Rgb_t rgb{};
  DisplayColourByIndex(3, &rgb);
  EXPECT_EQ(rgb.r, 0);
  EXPECT_EQ(rgb.g, 255);
  EXPECT_EQ(rgb.b, 255);
  // An index below the table gives red, whereas DisplayGlIndexColour further down gives white for
  // 99, above it.
  DisplayColourByIndex(-1, &rgb);
  EXPECT_EQ(rgb.r, 255);
  EXPECT_EQ(rgb.g, 0);
  DisplayGlIndexColour(5);
  DisplayGlIndexColour(99);
  // Bytes are divided by 255, so 51 becomes 0.2.
  DisplayGlColour(255, 0, 51);
  DisplayGlColourAlpha(0.5, 0.5, 0.5, 0.25);
  // With an alpha of 0 the call without alpha is used, so the colour is drawn opaque rather than
  // invisible.
  DisplayGlColourAlpha(0.5, 0.5, 0.5, 0.0);
  // Only stores the colour: the next call, with 1, is the one that sends it. A number with no
  // stored colour, such as 9, gives black. That is why the expected list has one entry fewer than
  // there are calls.
  DisplaySetColour1(1, 2, 3);
  DisplayGlSetColour(1);
  DisplayGlSetColour(9);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"color3f 1,0,1", "color3f 1,1,1", "color3f 1,0,0.2",
                                                    "color4d 0.5,0.5,0.5,0.25", "color3d 0.5,0.5,0.5",
                                                    "color3ub 1,2,3", "color3ub 0,0,0"}));
}

TEST_F(DisplayGl, FacetTakesTheNormalOfItsCorners) {
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
  // The normal is the cross product of the edges from the first corner: (1,0,0) x (0,1,0) =
  // (0,0,1). Swapping two corners would turn it round.
  DisplayGlFacet(p0, p1, p2);
  EXPECT_EQ(record.calls, (std::vector<std::string>{"begin 4", "normalf 0,0,1", "vertexf 0,0,0", "vertexf 1,0,0",
                                                    "vertexf 0,1,0", "end"}));
  record.calls.clear();
  // One missing corner drops the whole facet, before even a begin is sent.
  DisplayGlFacet(p0, nullptr, p2);
  EXPECT_TRUE(record.calls.empty());
}

TEST_F(DisplayGl, MarkerDrawsFourQuadrantsAndRestoresTheState) {
  const double p[3] = {1, 2, 3};
  DisplayGlMarker(255, 0, 0, p);
  int draws = 0;
  for (const std::string& c : record.calls) draws += c == "drawPixels 3x3" ? 1 : 0;
  EXPECT_EQ(draws, 4);
  const size_t n = record.calls.size();
  // Without this check a shorter list would make n - 3 wrap round, size_t being unsigned, and the
  // reads below would go out of range.
  ASSERT_GE(n, 3u);
  // The last three calls put back the zoom, the unpack alignment and the raster position, with the
  // values the queries above returned.
  EXPECT_EQ(record.calls[n - 3], "pixelZoom 2,2");
  EXPECT_EQ(record.calls[n - 2], "pixelStore " + std::to_string(GL_UNPACK_ALIGNMENT) + "=4");
  EXPECT_EQ(record.calls[n - 1], "rasterPos4i 7,8,0,1");
}

TEST_F(DisplayGl, RevolvedProfileWithOneStepDrawsTwentyBands) {
  TraceHandle profile(PolylineTrace({{0, 0, 10}, {-3, 0, 10}, {-3, 0, 0}, {0, 0, 0}}));
  const Vec3_t base{0, 0, 0};
  const Rgb_t a{255, 0, 0}, b{0, 0, 255};
  // The first argument chooses filled bands (1) or wire (0), and the last is the number of steps.
  // One step is too few for a body, and twenty bands are drawn instead; the wire drawing takes its
  // 4 steps as given, with two begins for each.
  ASSERT_EQ(DisplayRevolvedProfile(1, profile.get(), &base, nullptr, nullptr, &a, &b, 1), ERR_OK);
  EXPECT_EQ(record.begins, 20);
  record.begins = 0;
  ASSERT_EQ(DisplayRevolvedProfile(0, profile.get(), &base, nullptr, nullptr, &a, &b, 4), ERR_OK);
  // Wire drawing: the copy's edges and the links, per step.
  EXPECT_EQ(record.begins, 8);
}

TEST_F(DisplayGl, RevolvedProfileSwitchesColourAfterTheFluteTop) {
  TraceHandle profile(MakeTrace({{0, 0, 10}, {-3, 0, 10, TRACE_VF_FLUTE_TOP}, {-3, 0, 0}, {0, 0, 0}}));
  const Vec3_t base{5, 0, 0};
  const Rgb_t a{255, 0, 0}, b{0, 0, 255};
  // Each of the two bands runs from the profile's top: the edge up to the flagged vertex is in the
  // second colour, blue, and the edges after it in the first, red. The pair therefore appears
  // twice.
  ASSERT_EQ(DisplayRevolvedProfile(1, profile.get(), &base, nullptr, nullptr, &a, &b, 2), ERR_OK);
  std::vector<std::string> colours;
  for (const std::string& c : record.calls) {
    if (c.rfind("color3ub", 0) == 0) colours.push_back(c);
  }
  EXPECT_EQ(colours, (std::vector<std::string>{"color3ub 0,0,255", "color3ub 255,0,0", "color3ub 0,0,255",
                                               "color3ub 255,0,0"}));
  // The copies sit about the base point: the first band's first corner is
  // the profile's top at the base.
  EXPECT_EQ(record.calls.at(3), "vertex 5,0,10");
}

}  // namespace
