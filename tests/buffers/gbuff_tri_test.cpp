// The height buffer's block triangulation and ASCII STL export: the block
// decisions, the tiling and winding of blocks and exports of generated rough
// grids, the text and locale of the export, bad regions, heights and
// streams, the texture record and the buffer in hand; admesh reads the
// exported files.
#include "buffers/GbuffTri.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/gbuff_grid.h"
#include "tests/support/scratch_dir.h"

using gbufftest::GridPtr;
using gbufftest::MakeGrid;

namespace {

constexpr double kTol = 1e-3;

// Twice the signed XY area of a node triangle.
double Area2(GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  return static_cast<double>(b.i - a.i) * (c.j - a.j) - static_cast<double>(b.j - a.j) * (c.i - a.i);
}

struct Facet {
  Vec3_t n;
  Vec3_t v[3];
};

// Parses an ASCII STL written by the export; false on anything unexpected.
bool ParseStl(const std::string& text, std::vector<Facet>* out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "SOLID") return false;
  while (std::getline(in, line)) {
    if (line == "ENDSOLID") return !std::getline(in, line);
    Facet f{};
    if (sscanf(line.c_str(), "  FACET NORMAL %lf %lf %lf", &f.n.x, &f.n.y, &f.n.z) != 3) return false;
    if (!std::getline(in, line) || line != "    OUTER LOOP") return false;
    for (Vec3_t& v : f.v) {
      if (!std::getline(in, line) || sscanf(line.c_str(), "      VERTEX   %lf %lf %lf", &v.x, &v.y, &v.z) != 3) {
        return false;
      }
    }
    if (!std::getline(in, line) || line != "    ENDLOOP") return false;
    if (!std::getline(in, line) || line != "  ENDFACET") return false;
    out->push_back(f);
  }
  return false;
}

// One digit, a point, six digits, 'e', a sign and at least two digits.
bool IsPercentE(const std::string& w) {
  size_t k = w[0] == '-' ? 1 : 0;
  auto digits = [&](size_t n) {
    for (size_t e = k + n; k < e; ++k) {
      if (k >= w.size() || !std::isdigit(static_cast<unsigned char>(w[k]))) return false;
    }
    return true;
  };
  if (!digits(1) || k >= w.size() || w[k++] != '.' || !digits(6)) return false;
  if (k + 1 >= w.size() || w[k] != 'e' || (w[k + 1] != '+' && w[k + 1] != '-')) return false;
  k += 2;
  const size_t rest = w.size() - k;
  return rest >= 2 && digits(rest);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Export(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1, ErrorKind* result) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("out.stl");
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return "";
  *result = GbuffTriWriteStlAscii(f, gb, r0, r1, c0, c1);
  fclose(f);
  return ReadAll(path);
}

std::string ExportAll(Gbuff_t* gb) {
  ErrorKind e = ERR_FAILED;
  std::string s = Export(gb, 0, gb->nx - 1, 0, gb->ny - 1, &e);
  EXPECT_EQ(e, ERR_OK);
  return s;
}

Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Every normal unit and along the cross product of its vertex order (the
// values as printed: six digits), and the XY area the facets cover.
double CheckFacets(const std::vector<Facet>& facets) {
  double area = 0;
  for (const Facet& f : facets) {
    const Vec3_t c = Cross(Sub(f.v[1], f.v[0]), Sub(f.v[2], f.v[0]));
    const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    EXPECT_NEAR(std::sqrt(f.n.x * f.n.x + f.n.y * f.n.y + f.n.z * f.n.z), 1.0, 1e-5);
    EXPECT_GT(len, 0);
    EXPECT_NEAR(f.n.x, c.x / len, 1e-5);
    EXPECT_NEAR(f.n.y, c.y / len, 1e-5);
    EXPECT_NEAR(f.n.z, c.z / len, 1e-5);
    EXPECT_GT(f.n.z, 0) << "counter-clockwise seen from +z";
    area += c.z / 2;
  }
  return area;
}

}  // namespace

// ---- Block decisions -------------------------------------------------------------

struct BlockCase {
  const char* what;
  double h[3][3];  // rows t, m, b; columns l, c, r
  int32_t count;
  GbuffNode_t first[3];  // the first triangle in block coordinates (0..2)
};

TEST(GbuffTriBlock, FlatnessCasesOfTheBlockDecision) {
  const BlockCase cases[] = {
      {"flat block: diagonal tr-bl", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 2, {{0, 2}, {2, 0}, {2, 2}}},
      {"flat borders, only tl-br straight", {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, 2, {{0, 0}, {2, 2}, {0, 2}}},
      {"flat borders, both diagonals bent", {{1, 0, -1}, {0, 0, 0}, {-1, 0, 1}}, 8, {{0, 2}, {1, 1}, {1, 2}}},
      {"bent right column, straight middle", {{0, 0, 0}, {0, 0, 1}, {0, 0, 0}}, 6, {{0, 2}, {1, 1}, {1, 2}}},
      {"bent left column, straight middle", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, 6, {{0, 2}, {2, 1}, {2, 2}}},
      {"bent middle column", {{0, 0, 0}, {0, 1, 1}, {0, 0, 0}}, 8, {{0, 2}, {1, 1}, {1, 2}}},
  };
  for (const BlockCase& c : cases) {
    GridPtr gb = MakeGrid(3, 3, 1, -10, kTol, [&](int32_t i, int32_t j) { return c.h[i][j]; });
    GbuffNode_t tris[8][3];
    const int32_t n = GbuffTriBlock(gb.get(), 1, 1, kTol / kGbuffTriFlatDivisor, tris);
    ASSERT_EQ(n, c.count) << c.what;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(tris[0][k].i, c.first[k].i) << c.what;
      EXPECT_EQ(tris[0][k].j, c.first[k].j) << c.what;
    }
    double area = 0;
    for (int32_t t = 0; t < n; ++t) {
      const double a = Area2(tris[t][0], tris[t][1], tris[t][2]);
      EXPECT_GT(a, 0) << c.what;
      area += a / 2;
    }
    EXPECT_EQ(area, 4.0) << c.what;
  }
}

TEST(GbuffTriBlock, BendJustBelowTheLimitIsFlat) {
  const double f = kTol / kGbuffTriFlatDivisor;
  for (const double bend : {0.5 * f, 2 * f}) {
    GridPtr gb = MakeGrid(3, 3, 1, -10, kTol, [&](int32_t i, int32_t j) { return i == 1 && j == 2 ? bend : 0.0; });
    GbuffNode_t tris[8][3];
    EXPECT_EQ(GbuffTriBlock(gb.get(), 1, 1, f, tris), bend < f ? 2 : 6) << bend;
  }
}

// Property: on generated grids of every kind (flat, tilted planes, steps,
// random noise) the blocks of a grid tile it with counter-clockwise triangles
// whose corners are block nodes, and a plane always merges to two per block.
TEST(GbuffTriBlock, BlocksTileGeneratedGridsCounterClockwise) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1, 1);
  for (int round = 0; round < 60; ++round) {
    const int32_t nx = 3 + 2 * (round % 5), ny = 3 + 2 * ((round / 5) % 4);
    const int kind = round % 4;
    const double a = noise(rng), b = noise(rng);
    GridPtr gb = MakeGrid(nx, ny, 0.5, -10, kTol, [&](int32_t i, int32_t j) {
      switch (kind) {
        case 0: return 1.0;
        case 1: return 0.25 * i + 0.125 * j;  // a plane exact in float
        case 2: return i > nx / 2 ? 2.0 : 0.0;
        default: return a * i + b * j + noise(rng);
      }
    });
    const double f = kTol / kGbuffTriFlatDivisor;
    for (int32_t i = 1; i < nx - 1; i += 2) {
      for (int32_t j = 1; j < ny - 1; j += 2) {
        GbuffNode_t tris[8][3];
        const int32_t n = GbuffTriBlock(gb.get(), i, j, f, tris);
        ASSERT_TRUE(n == 2 || n == 4 || n == 6 || n == 8);
        if (kind <= 1) {
          EXPECT_EQ(n, 2);
        }
        double area = 0;
        for (int32_t t = 0; t < n; ++t) {
          for (const GbuffNode_t& v : tris[t]) {
            EXPECT_LE(std::abs(v.i - i), 1);
            EXPECT_LE(std::abs(v.j - j), 1);
          }
          const double a2 = Area2(tris[t][0], tris[t][1], tris[t][2]);
          EXPECT_GT(a2, 0);
          area += a2 / 2;
        }
        EXPECT_EQ(area, 4.0);
      }
    }
  }
}

TEST(GbuffTriRegionValid, RegionsInsideTheGridOnly) {
  GridPtr gb = MakeGrid(4, 3, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  struct Row {
    int32_t r0, r1, c0, c1, valid;
  } rows[] = {{0, 3, 0, 2, 1}, {0, 0, 0, 0, 1}, {0, 4, 0, 2, 0}, {0, 3, 0, 3, 0},
              {2, 1, 0, 2, 0}, {-1, 3, 0, 2, 0}, {0, 3, 2, 1, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(GbuffTriRegionValid(gb.get(), r.r0, r.r1, r.c0, r.c1), r.valid) << r.r0 << " " << r.r1 << " " << r.c0
                                                                               << " " << r.c1;
  }
  EXPECT_EQ(GbuffTriRegionValid(nullptr, 0, 0, 0, 0), 0);
  Gbuff_t empty{};
  EXPECT_EQ(GbuffTriRegionValid(&empty, 0, 0, 0, 0), 0);
}

// ---- ASCII STL export --------------------------------------------------------------

namespace {

GridPtr Pyramid() {
  return MakeGrid(5, 5, 1, -1, kTol, [](int32_t i, int32_t j) { return 2.0 - std::max(std::abs(i - 2), std::abs(j - 2)); });
}

}  // namespace

TEST(GbuffTriWriteStlAscii, PyramidInBlocksWithExactText) {
  GridPtr gb = Pyramid();
  const std::string text = ExportAll(gb.get());
  std::vector<Facet> facets;
  ASSERT_TRUE(ParseStl(text, &facets)) << text;
  // Each quarter is two planes meeting along its diagonal: two facets.
  ASSERT_EQ(facets.size(), 8u);
  EXPECT_DOUBLE_EQ(CheckFacets(facets), 16.0);
  // The first facet: block (1, 1), diagonal tl-mc-br straight: (tl, br, tr).
  const std::string head =
      "SOLID\n"
      "  FACET NORMAL -7.071068e-01 0.000000e+00 7.071068e-01\n"
      "    OUTER LOOP\n"
      "      VERTEX   0.000000e+00 0.000000e+00 0.000000e+00\n"
      "      VERTEX   2.000000e+00 2.000000e+00 2.000000e+00\n"
      "      VERTEX   0.000000e+00 2.000000e+00 0.000000e+00\n"
      "    ENDLOOP\n"
      "  ENDFACET\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - 9), "ENDSOLID\n");
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
      if (std::isdigit(static_cast<unsigned char>(w.back()))) {
        EXPECT_TRUE(IsPercentE(w)) << w;
      }
    }
  }
}

// The whole file of the pyramid against the stored one, in the C locale and
// under a German one (numbers never follow the process locale).
TEST(GbuffTriWriteStlAscii, PyramidMatchesTheGoldenFile) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/buffers/gbuff_pyramid_5x5.stl", std::ios::binary);
  ASSERT_TRUE(in.good());
  const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  GridPtr gb = Pyramid();
  EXPECT_EQ(ExportAll(gb.get()), golden);
  const std::string old = setlocale(LC_ALL, nullptr);
  bool german = false;
  for (const char* n : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) german = german || setlocale(LC_ALL, n) != nullptr;
  if (german) {
    EXPECT_EQ(ExportAll(gb.get()), golden);
  }
  setlocale(LC_ALL, old.c_str());
}

TEST(GbuffTriWriteStlAscii, SameBytesUnderAGermanLocale) {
  GridPtr gb = Pyramid();
  const std::string plain = ExportAll(gb.get());
  const std::string old = setlocale(LC_ALL, nullptr);
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
  bool german = false;
  for (const char* n : names) german = german || setlocale(LC_ALL, n) != nullptr;
  if (!german) GTEST_SKIP() << "no German locale installed";
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");  // the locale is really in effect
  const std::string german_text = ExportAll(gb.get());
  setlocale(LC_ALL, old.c_str());
  EXPECT_EQ(german_text, plain);
}

TEST(GbuffTriWriteStlAscii, FlatBufferTwoFacetsPerBlockAllUp) {
  GridPtr gb = MakeGrid(7, 5, 0.5, 0, kTol, [](int32_t, int32_t) { return 3.0; });
  std::vector<Facet> facets;
  ASSERT_TRUE(ParseStl(ExportAll(gb.get()), &facets));
  ASSERT_EQ(facets.size(), 3u * 2u * 2u);
  for (const Facet& f : facets) {
    EXPECT_EQ(f.n.x, 0);
    EXPECT_EQ(f.n.y, 0);
    EXPECT_EQ(f.n.z, 1);
  }
  EXPECT_DOUBLE_EQ(CheckFacets(facets), 3.0 * 2.0);
}

// The cells the blocks leave on odd sides are exported too, the corner cell
// once: the facets cover the region's rectangle exactly.
TEST(GbuffTriWriteStlAscii, OddRegionsExportTheirTrailingCellsOnce) {
  struct Row {
    int32_t nx, ny, facets;
  } rows[] = {
      {6, 5, 2 * 2 * 2 + 2 * 4},          // odd rows: 4 blocks, strip of 4 cells
      {5, 6, 2 * 2 * 2 + 2 * 4},          // odd columns
      {6, 6, 2 * 2 * 2 + 2 * 5 + 2 * 4},  // both: the corner with the row strip
      {2, 2, 2},                          // a single cell
      {2, 5, 2 * 4},
      {1, 1, 0},
      {1, 4, 0},
  };
  for (const Row& r : rows) {
    GridPtr gb = MakeGrid(r.nx, r.ny, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
    std::vector<Facet> facets;
    ASSERT_TRUE(ParseStl(ExportAll(gb.get()), &facets)) << r.nx << "x" << r.ny;
    EXPECT_EQ(static_cast<int32_t>(facets.size()), r.facets) << r.nx << "x" << r.ny;
    EXPECT_DOUBLE_EQ(CheckFacets(facets), (r.nx - 1) * (r.ny - 1)) << r.nx << "x" << r.ny;
  }
}

// Property: generated rough grids and sub-regions of every parity export
// facets that tile the region exactly, each unit normal along its winding.
TEST(GbuffTriWriteStlAscii, RoughRegionsTileTheirRectangle) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> h(0.5, 3);
  for (int round = 0; round < 24; ++round) {
    const int32_t nx = 4 + round % 5, ny = 3 + round % 7;
    GridPtr gb = MakeGrid(nx, ny, 0.25, 0, kTol, [&](int32_t, int32_t) { return h(rng); });
    const int32_t r0 = round % 2, c0 = (round / 2) % 2, r1 = nx - 1 - (round / 4) % 2, c1 = ny - 1;
    if (r1 <= r0 || c1 <= c0) continue;
    ErrorKind e = ERR_FAILED;
    std::vector<Facet> facets;
    ASSERT_TRUE(ParseStl(Export(gb.get(), r0, r1, c0, c1, &e), &facets));
    EXPECT_EQ(e, ERR_OK);
    EXPECT_NEAR(CheckFacets(facets), (r1 - r0) * (c1 - c0) * 0.0625, 1e-9) << nx << "x" << ny;
    for (const Facet& f : facets) {
      for (const Vec3_t& v : f.v) {
        EXPECT_GE(v.x, r0 * 0.25);
        EXPECT_LE(v.x, r1 * 0.25);
        EXPECT_GE(v.y, c0 * 0.25);
        EXPECT_LE(v.y, c1 * 0.25);
      }
    }
  }
}

TEST(GbuffTriWriteStlAscii, FacetsAtOrBelowTheBaseAreLeftOut) {
  // Heights at the base on one half and above it on the other: only the
  // facets touching the upper half are written, with their heights as they
  // are (not raised).
  GridPtr gb = MakeGrid(5, 5, 1, 0, kTol, [](int32_t i, int32_t) { return i <= 2 ? -0.5 : 1.0; });
  std::vector<Facet> facets;
  ASSERT_TRUE(ParseStl(ExportAll(gb.get()), &facets));
  ASSERT_FALSE(facets.empty());
  bool sawLow = false;
  for (const Facet& f : facets) {
    EXPECT_TRUE(f.v[0].z > 0 || f.v[1].z > 0 || f.v[2].z > 0);
    for (const Vec3_t& v : f.v) sawLow = sawLow || v.z == -0.5;
  }
  EXPECT_TRUE(sawLow);
  GridPtr low = MakeGrid(5, 5, 1, 0, kTol, [](int32_t, int32_t) { return 0.0; });
  EXPECT_EQ(ExportAll(low.get()), "SOLID\nENDSOLID\n");
}

TEST(GbuffTriWriteStlAscii, NanAndHugeHeightsWriteNoNan) {
  GridPtr gb = MakeGrid(5, 5, 1, 0, kTol, [](int32_t i, int32_t j) {
    if (i == 2 && j == 2) return static_cast<double>(NAN);
    if (i == 0 && j == 4) return 3.4e38;
    if (i == 4 && j == 0) return -3.4e38;
    return 1.0;
  });
  const std::string text = ExportAll(gb.get());
  std::vector<Facet> facets;
  ASSERT_TRUE(ParseStl(text, &facets));
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
  EXPECT_FALSE(facets.empty());
}

TEST(GbuffTriWriteStlAscii, BadRegionsAndBuffersWriteNothing) {
  GridPtr gb = MakeGrid(4, 4, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  struct Row {
    int32_t r0, r1, c0, c1;
  } rows[] = {{0, 4, 0, 3}, {0, 3, 0, 4}, {2, 1, 0, 3}, {-1, 3, 0, 3}, {0, 3, -2, 3}};
  for (const Row& r : rows) {
    ErrorKind e = ERR_OK;
    EXPECT_EQ(Export(gb.get(), r.r0, r.r1, r.c0, r.c1, &e), "");
    EXPECT_EQ(e, ERR_BAD_ARG);
  }
  Gbuff_t noHeights{};
  noHeights.nx = noHeights.ny = 3;
  ErrorKind e = ERR_OK;
  EXPECT_EQ(Export(&noHeights, 0, 2, 0, 2, &e), "");
  EXPECT_EQ(e, ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriWriteStlAscii(nullptr, gb.get(), 0, 3, 0, 3), ERR_BAD_ARG);
  EXPECT_EQ(GbuffTriStlFacet(stdout, gb.get(), {0, 0}, {4, 0}, {0, 1}), ERR_BAD_ARG);
}

TEST(GbuffTriWriteStlAscii, FailingStreamStopsWithItsError) {
  FILE* full = fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  setvbuf(full, nullptr, _IONBF, 0);
  GridPtr gb = Pyramid();
  EXPECT_EQ(GbuffTriWriteStlAscii(full, gb.get(), 0, 4, 0, 4), ERR_WRITE);
  EXPECT_NE(ferror(full), 0);
  EXPECT_EQ(GbuffTriStlFacet(full, gb.get(), {0, 0}, {2, 2}, {0, 2}), ERR_WRITE);
  fclose(full);
}

TEST(GbuffTriStlFacet, DegenerateFacetIsNotWritten) {
  GridPtr gb = Pyramid();
  testsupport::ScratchDir dir;
  const std::string path = dir.file("f.stl");
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GbuffTriStlFacet(f, gb.get(), {0, 0}, {1, 1}, {2, 2}), ERR_OK);  // on one line in 3D: (0,0,0) (1,1,1) (2,2,2)
  EXPECT_EQ(GbuffTriStlFacet(f, gb.get(), {1, 1}, {1, 1}, {2, 2}), ERR_OK);
  EXPECT_EQ(GbuffTriStlFacet(f, gb.get(), {0, 0}, {2, 2}, {0, 2}), ERR_OK);
  fclose(f);
  const std::string text = ReadAll(path);
  EXPECT_EQ(text.find("FACET NORMAL"), text.rfind("FACET NORMAL"));
  EXPECT_NE(text.find("FACET NORMAL"), std::string::npos);
}

// ---- admesh reads the exported files ---------------------------------------------

namespace {

struct AdmeshReport {
  long facets = -1, degenerate = -1, normalsFixed = -1, facetsReversed = -1, backwardsEdges = -1;
};

long Count(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return -1;
  const size_t colon = text.find(':', at + label.size());
  if (colon == std::string::npos) return -1;
  return std::strtol(text.c_str() + colon + 1, nullptr, 10);
}

AdmeshReport RunAdmesh(const std::string& path) {
  AdmeshReport r;
  // Exact matching and the normal checks only: the surface is open, and
  // filling its holes would add facets of admesh's own.
  FILE* pipe = popen(("admesh --exact --normal-directions --normal-values '" + path + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  pclose(pipe);
  r.facets = Count(text, "Number of facets");
  r.degenerate = Count(text, "Degenerate facets");
  r.normalsFixed = Count(text, "Normals fixed");
  r.facetsReversed = Count(text, "Facets reversed");
  r.backwardsEdges = Count(text, "Backwards edges");
  return r;
}

}  // namespace

TEST(GbuffTriWriteStlAscii, AdmeshReadsPyramidAndOddStock) {
  if (std::system("admesh --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "admesh is not installed";
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> h(1, 2);
  struct Case {
    const char* what;
    GridPtr gb;
    long facets;
  };
  Case cases[2] = {{"pyramid", Pyramid(), 8},
                   {"odd stock", MakeGrid(7, 6, 0.5, 0, 1e-9, [&](int32_t, int32_t) { return h(rng); }), 0}};
  // Rough heights and a tiny tolerance: no block merges, two per cell.
  cases[1].facets = 2 * 6 * 5;
  testsupport::ScratchDir dir;
  for (Case& c : cases) {
    const std::string path = dir.file(std::string(c.what) + ".stl");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(GbuffTriWriteStlAscii(f, c.gb.get(), 0, c.gb->nx - 1, 0, c.gb->ny - 1), ERR_OK);
    fclose(f);
    const AdmeshReport r = RunAdmesh(path);
    EXPECT_EQ(r.facets, c.facets) << c.what;
    EXPECT_EQ(r.degenerate, 0) << c.what;
    EXPECT_EQ(r.normalsFixed, 0) << c.what;
    EXPECT_EQ(r.facetsReversed, 0) << c.what;
    EXPECT_EQ(r.backwardsEdges, 0) << c.what;
  }
}

// ---- Texture record, buffer in hand, node validity ---------------------------------

TEST(GbuffTriTexture, AllocSizesForTheGridAndFreeClears) {
  GridPtr gb = MakeGrid(4, 3, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  ASSERT_EQ(GbuffTriAllocTexture(gb.get()), ERR_OK);
  auto* t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->capacity, 12);
  ASSERT_NE(t->topCoords, nullptr);
  ASSERT_NE(t->floorCoords, nullptr);
  for (int k = 0; k < 12 * 6 * 2; ++k) EXPECT_EQ(t->topCoords[k] + t->floorCoords[k], 0.0f);  // zero filled, all of it
  // Made again: the earlier record is released (LeakSanitizer watches).
  ASSERT_EQ(GbuffTriAllocTexture(gb.get()), ERR_OK);
  EXPECT_EQ(GbuffTriFree(gb.get()), ERR_OK);
  EXPECT_EQ(gb->triangulation, nullptr);
  EXPECT_EQ(GbuffTriFree(gb.get()), ERR_OK);
  EXPECT_EQ(GbuffTriFree(nullptr), ERR_OK);
  EXPECT_EQ(GbuffTriAllocTexture(nullptr), ERR_OK);
}

TEST(GbuffTriTexture, BufferInHandIsClearedWhenItsBufferGoes) {
  GridPtr gb = Pyramid();
  ExportAll(gb.get());
  EXPECT_EQ(GbuffInHand(), gb.get());
  GbuffTriFree(gb.get());
  EXPECT_EQ(GbuffInHand(), nullptr);
  ExportAll(gb.get());
  GridPtr other = Pyramid();
  GbuffTriFree(other.get());
  EXPECT_EQ(GbuffInHand(), gb.get());  // another buffer leaves it
  Gbuff_t* raw = gb.release();
  GbuffFree(&raw);
  EXPECT_EQ(GbuffInHand(), nullptr);
}

TEST(GbuffTriNodesValid, HeightsAgainstTheFloorValue) {
  GridPtr gb = MakeGrid(3, 1, 1, 0, kTol, [](int32_t, int32_t) { return 1.0; });
  gb->floorValue = 0;
  struct Row {
    double h;
    int32_t valid;
  } rows[] = {{1.0, 1}, {2e-6, 1}, {5e-7, 0}, {0.0, 0}, {-1.0, 0}, {NAN, 0}, {3.4e38, 1}, {-3.4e38, 0}};
  for (const Row& r : rows) {
    gb->heights[1] = static_cast<float>(r.h);
    EXPECT_EQ(GbuffTriNodesValid(gb.get(), {0, 0}, {1, 0}, {2, 0}), r.valid) << r.h;
  }
  EXPECT_EQ(GbuffTriNodesValid(gb.get(), {0, 0}, {1, 0}, {3, 0}), 0);
  EXPECT_EQ(GbuffTriNodesValid(nullptr, {0, 0}, {1, 0}, {2, 0}), 0);
}
