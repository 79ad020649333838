// The height-buffer drawing rendered for real: an offscreen OSMesa context,
// the drawing table filled from OSMesaGetProcAddress, an orthographic view
// from above with lighting off, and the pixels read back. A flat buffer
// fills its rectangle in the surface colour, nodes with the second cut mark
// show colour 2, opacity 50 writes alpha 0.5, a frame translating by 10
// shifts the picture by 10 units, and the textured drawing samples a bound
// texture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "display/GbuffDraw.h"
#include "display/displayGl.h"
#include "tests/support/gbuff_grid.h"

#if defined(QUENLOW_HAVE_OSMESA)
#include "tests/support/osmesa_context.h"

// Mesa keeps a few records of the first context made current for the life
// of the process (its dispatch set-up); they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa\n"; }
#endif

namespace {

#if defined(QUENLOW_HAVE_OSMESA)

using osmesa::OffscreenGl;
using gbufftest::GridPtr;
using gbufftest::MakeGrid;
using gbufftest::SetFlags;

using Rgba = std::tuple<int, int, int, int>;

// An 11 x 11 buffer over [0, 10]^2 at height 1 above the base 0.
GridPtr Flat() {
  return MakeGrid(11, 11, 1.0, 0.0, 1e-3, [](int32_t, int32_t) { return 1.0; });
}

class GbuffDrawOsMesa : public ::testing::Test {
 protected:
  void SetUp() override {
    DisplayGlResetForTests();
    GbuffDrawResetForTests();
    GbuffTriSetSurfaceColour(200, 50, 20);
    GbuffTriSetColour1(20, 200, 50);
    GbuffTriSetColour2(30, 60, 220);
  }
  void TearDown() override {
    GbuffDrawResetForTests();
    DisplayGlResetForTests();
  }
};

TEST_F(GbuffDrawOsMesa, FlatBufferFillsItsRectangleInTheSurfaceColour) {
  OffscreenGl gl(200, 200);
  ASSERT_TRUE(gl.ok());
  gl.View(-5, 15, -5, 15);
  GridPtr gb = Flat();
  GbuffTriDraw(nullptr, gb.get(), 0, 10, 0, 10);
  // Inside, sampled on a grid away from the border: the surface colour,
  // opaque (glColor3ub).
  for (double x = 0.25; x < 10; x += 0.5) {
    for (double y = 0.25; y < 10; y += 0.5) ASSERT_EQ(gl.At(x, y), (Rgba{200, 50, 20, 255})) << x << " " << y;
  }
  // Outside: the clear colour.
  for (double v : {-2.0, 12.0}) {
    EXPECT_EQ(gl.At(v, 5), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(gl.At(5, v), (Rgba{0, 0, 0, 0}));
  }
}

TEST_F(GbuffDrawOsMesa, SecondCutMarkShowsColourTwo) {
  OffscreenGl gl(200, 200);
  ASSERT_TRUE(gl.ok());
  gl.View(-5, 15, -5, 15);
  GridPtr gb = Flat();
  for (int32_t i = 2; i <= 4; ++i)
    for (int32_t j = 2; j <= 4; ++j) SetFlags(gb.get(), i, j, kGbuffMarkSecond);
  GbuffTriDraw(nullptr, gb.get(), 0, 10, 0, 10);
  EXPECT_EQ(gl.At(3.0, 3.0), (Rgba{30, 60, 220, 255}));
  EXPECT_EQ(gl.At(8.5, 8.5), (Rgba{200, 50, 20, 255}));
}

TEST_F(GbuffDrawOsMesa, OpacityFiftyWritesHalfAlpha) {
  OffscreenGl gl(200, 200);
  ASSERT_TRUE(gl.ok());
  gl.View(-5, 15, -5, 15);
  GridPtr gb = Flat();
  GbuffTriSetOpacity(50);
  GbuffTriDraw(nullptr, gb.get(), 0, 10, 0, 10);
  const auto [r, g, b, a] = gl.At(5.25, 5.25);
  EXPECT_NEAR(r, 200, 1);
  EXPECT_NEAR(g, 50, 1);
  EXPECT_NEAR(a, 127.5, 1);
  (void)b;
}

TEST_F(GbuffDrawOsMesa, TranslatedFrameShiftsThePicture) {
  OffscreenGl gl(300, 200);
  ASSERT_TRUE(gl.ok());
  GridPtr gb = Flat();
  gl.View(-5, 25, -5, 15);
  GbuffTriDraw(nullptr, gb.get(), 0, 10, 0, 10);
  const std::vector<uint8_t> plain = gl.Frame();
  gl.View(-5, 25, -5, 15);
  const CvFrame_t frame{{10, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  GbuffTriDraw(&frame, gb.get(), 0, 10, 0, 10);
  const std::vector<uint8_t> moved = gl.Frame();
  // 10 units are 100 pixels: the moved picture is the plain one 100 columns
  // to the right.
  int32_t compared = 0, differ = 0;
  for (int y = 0; y < gl.height(); ++y) {
    for (int x = 0; x + 100 < gl.width(); ++x) {
      const size_t a = (static_cast<size_t>(y) * gl.width() + x) * 4;
      const size_t b = (static_cast<size_t>(y) * gl.width() + x + 100) * 4;
      ++compared;
      if (std::memcmp(&plain[a], &moved[b], 4) != 0) ++differ;
    }
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(gl.At(15, 5), (Rgba{200, 50, 20, 255}));
  EXPECT_EQ(gl.At(3, 5), (Rgba{0, 0, 0, 0}));
}

TEST_F(GbuffDrawOsMesa, TexturedDrawingSamplesTheBoundTexture) {
  OffscreenGl gl(200, 200);
  ASSERT_TRUE(gl.ok());
  gl.View(-5, 15, -5, 15);
  const uint8_t texels[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  unsigned int name = 0;
  gl.gl().genTextures(1, &name);
  gl.gl().bindTexture(GL_TEXTURE_2D, name);
  gl.gl().texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.gl().texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.gl().texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  gl.gl().texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl.gl().enable(GL_TEXTURE_2D);
  GridPtr gb = MakeGrid(11, 11, 1.0, 0.0, 1e-3, [](int32_t i, int32_t j) { return 1.0 + 0.3 * i + 0.1 * j; });
  GbuffTriDrawTextured(nullptr, gb.get(), 0, 10, 0, 10);
  std::set<Rgba> seen;
  for (double x = 0.25; x < 10; x += 0.5)
    for (double y = 0.25; y < 10; y += 0.5) seen.insert(gl.At(x, y));
  const std::set<Rgba> texture{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  // Every pixel of the surface is a texel (not the white the drawing sets),
  // and the mapping spreads over more than one texel.
  for (const Rgba& c : seen) EXPECT_TRUE(texture.count(c) == 1) << std::get<0>(c) << " " << std::get<1>(c);
  EXPECT_GE(seen.size(), 2u);
  gl.gl().disable(GL_TEXTURE_2D);
  gl.gl().deleteTextures(1, &name);
}

#else

TEST(GbuffDrawOsMesa, NeedsOsMesa) { GTEST_SKIP() << "libosmesa6-dev is not installed (scripts/setup.sh installs it)"; }

#endif

}  // namespace
