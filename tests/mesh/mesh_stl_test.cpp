// STL writers: the ASCII solid line by line, the window limits, the number
// format, the binary layout, and the corner order against the normal.
#include "mesh/MeshStl.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace meshtest;

namespace {

std::string Capture(const std::function<void(FILE*)>& write) {
  FILE* f = tmpfile();
  write(f);
  fflush(f);
  std::string text;
  // A stream that was written must be flushed or repositioned before it is read; tmpfile opens for
  // both and the file disappears on fclose.
  rewind(f);
  char buf[4096];
  // The byte count from fread is used for appending, so zero bytes in binary output are kept.
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  // "SOLID\nENDSOLID\n" gives two entries: at reaches the size after the last newline, so no empty
  // line is added.
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

MeshPtr OneTriangle(Vec3_t p, Vec3_t q, Vec3_t r) {
  MeshPtr m = NewMesh(4);
  AddTri(m.get(), p, q, r);
  MeshBuildTopology(m.get());
  return m;
}

TEST(MeshStl, NumbersPrintAsPercentE) {
  struct Case {
    double v;
    const char* text;
  };
  // Six decimals are kept with rounding, so 1.23456789 becomes 1.234568. The exponent has at least
  // two digits and grows to three for 1e-100.
  for (const Case& c : {Case{1, "1.000000e+00"}, Case{-0.5, "-5.000000e-01"}, Case{0, "0.000000e+00"},
                        Case{123456789, "1.234568e+08"}, Case{1e-100, "1.000000e-100"}}) {
    char buf[32];
    StlFormatNumber(c.v, buf);
    EXPECT_STREQ(buf, c.text);
  }
}

TEST(MeshStl, NumbersIgnoreTheProcessLocale) {
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  const std::string old = setlocale(LC_NUMERIC, nullptr);
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
  MeshPtr m = NewMesh(4);
  AddTri(m.get(), {0.5, 0, 0}, {1, 0, 0}, {0, 1, 0});
  MeshBuildTopology(m.get());
  const std::string text = Capture([&](FILE* f) { MeshWriteStlAsciiStream(f, m.get()); });
  // Restored before the checks, so neither they nor later tests run with a decimal comma.
  setlocale(LC_NUMERIC, old.c_str());
  EXPECT_NE(text.find("      VERTEX   5.000000e-01 0.000000e+00 0.000000e+00\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(','), std::string::npos);
}

TEST(MeshStl, OneTriangleGivesSevenLines) {
  MeshPtr m = OneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  // Set to exact values so that the whole text can be compared.
  m->triangles[0].normal = Vec3_t{0, 0, 1};
  // Capture returns only the text, so the writer's code comes out through this captured variable.
  ErrorKind rc = -99;
  const std::string text = Capture([&](FILE* f) { rc = MeshWriteStlAsciiStream(f, m.get()); });
  EXPECT_EQ(rc, ERR_OK);
  EXPECT_EQ(text,
            "SOLID\n"
            "  FACET NORMAL 0.000000e+00 0.000000e+00 1.000000e+00\n"
            "    OUTER LOOP\n"
            "      VERTEX   0.000000e+00 0.000000e+00 0.000000e+00\n"
            "      VERTEX   1.000000e+00 0.000000e+00 0.000000e+00\n"
            "      VERTEX   0.000000e+00 1.000000e+00 0.000000e+00\n"
            "    ENDLOOP\n"
            "  ENDFACET\n"
            "ENDSOLID\n");
  // The five kinds of facet line make seven lines (three VERTEX lines), nine
  // with the solid's own two.
  EXPECT_EQ(Lines(text).size(), 9u);
}

TEST(MeshStl, EmptyMeshesAndNullArguments) {
  MeshPtr m = NewMesh(4);
  // With no triangles at all the stream writer leaves the file empty, whereas the window writer
  // still writes the opening and closing lines.
  EXPECT_EQ(Capture([&](FILE* f) { EXPECT_EQ(MeshWriteStlAsciiStream(f, m.get()), ERR_OK); }), "");
  EXPECT_EQ(Capture([&](FILE* f) { EXPECT_EQ(MeshWriteStlAsciiWindow(f, m.get(), 0, 1, 0, 1), ERR_OK); }),
            "SOLID\nENDSOLID\n");
  // A mesh whose only triangle is hidden is not treated as empty: the solid is written with no
  // facets in it.
  MeshPtr hidden = OneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  hidden->triangles[0].flags |= MESH_F_HIDDEN;
  EXPECT_EQ(Capture([&](FILE* f) { MeshWriteStlAsciiStream(f, hidden.get()); }), "SOLID\nENDSOLID\n");
  EXPECT_EQ(MeshWriteStlAsciiStream(nullptr, m.get()), ERR_EMPTY);
  EXPECT_EQ(MeshWriteStlAsciiStream(stdout, nullptr), ERR_EMPTY);
  EXPECT_EQ(MeshWriteStlAscii(nullptr), ERR_EMPTY);
  EXPECT_EQ(StlWriteTrianglesAscii(stdout, nullptr, 0), ERR_EMPTY);
  EXPECT_EQ(MeshWriteStlBinary(nullptr, m.get()), ERR_EMPTY);
  EXPECT_EQ(MeshWriteStlBinaryFacets(stdout, nullptr), ERR_EMPTY);
}

TEST(MeshStl, WindowLimitsAreInclusive) {
  struct Case {
    double xMax;
    bool written;
  };
  // The largest x is 2, so a limit of exactly 2 keeps the triangle and 2 - 1e-9 drops it whole,
  // though its other corners are inside. The corner at z = 5 has no effect.
  MeshPtr m = OneTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 5});
  for (const Case& c : {Case{2, true}, Case{2 - 1e-9, false}, Case{3, true}}) {
    const std::string text = Capture([&](FILE* f) { MeshWriteStlAsciiWindow(f, m.get(), 0, c.xMax, 0, 2); });
    EXPECT_EQ(text.find("FACET") != std::string::npos, c.written) << c.xMax;
  }
  // z is not tested; y is.
  EXPECT_EQ(Capture([&](FILE* f) { MeshWriteStlAsciiWindow(f, m.get(), 0, 2, 0, 1.9); }), "SOLID\nENDSOLID\n");
}

TEST(MeshStl, PlainTrianglesCarryTheirCrossProduct) {
  // Nine coordinates per triangle. The sides (2, 0, 0) and (0, 3, 0) have the cross product (0, 0,
  // 6), which is written as it is, not scaled to unit length.
  const double tri[9] = {0, 0, 0, 2, 0, 0, 0, 3, 0};
  const std::string text = Capture([&](FILE* f) { EXPECT_EQ(StlWriteTrianglesAscii(f, tri, 1), ERR_OK); });
  EXPECT_EQ(Lines(text).at(1), "  FACET NORMAL 0.000000e+00 0.000000e+00 6.000000e+00");
  EXPECT_EQ(Lines(text).size(), 9u);
}

// Corners in winding order agree with the stored normal, also for triangles
// whose first edge was welded onto a neighbour's edge stored the other way.
TEST(MeshStl, AsciiCornersFollowTheNormal) {
  MeshPtr m = BuiltBox({0, 0, 0}, {1, 2, 3});
  ASSERT_TRUE(m);
  const std::vector<std::string> lines =
      Lines(Capture([&](FILE* f) { ASSERT_EQ(MeshWriteStlAsciiStream(f, m.get()), ERR_OK); }));
  ASSERT_EQ(lines.size(), 2u + 7u * 12u);
  for (size_t b = 1; b + 7 < lines.size(); b += 7) {
    double n[3], p[3][3];
    ASSERT_EQ(sscanf(lines[b].c_str(), "  FACET NORMAL %le %le %le", &n[0], &n[1], &n[2]), 3);
    for (int k = 0; k < 3; ++k) {
      // The corners come after the FACET and OUTER LOOP lines, hence the offset of 2.
      ASSERT_EQ(sscanf(lines[b + 2 + k].c_str(), "      VERTEX %le %le %le", &p[k][0], &p[k][1], &p[k][2]), 3);
    }
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // Only the sign matters: the cross product of the printed corners has a different length from
    // the normal but must point to the same side.
    EXPECT_GT(c[0] * n[0] + c[1] * n[1] + c[2] * n[2], 0) << lines[b];
  }
}

TEST(MeshStl, BinaryLayout) {
  MeshPtr m = BuiltBox({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(m);
  m->triangles[5].flags |= MESH_F_HIDDEN;  // hidden facets are written too
  const std::string bytes = Capture([&](FILE* f) { ASSERT_EQ(MeshWriteStlBinary(f, m.get()), ERR_OK); });
  // An 80-byte header, a 4-byte count and 50 bytes for each of the 12 facets: 684 bytes.
  ASSERT_EQ(bytes.size(), 84u + 50u * 12u);
  // The title has 23 characters, so the 24th byte is its terminating zero.
  EXPECT_EQ(bytes.substr(0, 24), std::string("Tervane STL File Output") + '\0');
  uint32_t count = 0;
  memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(count, 12u);
  for (int i = 0; i < 12; ++i) {
    // Facet 5, the hidden one, therefore starts at byte 334. Its 48 bytes of floats hold the
    // normal and three corners, and two more bytes follow.
    const char* f = bytes.data() + 84 + 50 * i;
    EXPECT_EQ(f[48], 0x30);
    EXPECT_EQ(f[49], 0x30);
    float n[3], p[3][3];
    memcpy(n, f, 12);
    memcpy(p, f + 12, 36);
    EXPECT_FLOAT_EQ(n[0], static_cast<float>(m->triangles[i].normal.x));
    EXPECT_FLOAT_EQ(n[2], static_cast<float>(m->triangles[i].normal.z));
    MeshVertex_t* c[3];
    ASSERT_EQ(MeshTriangleVertices(&m->triangles[i], c), ERR_OK);
    // The corners must come in the order MeshTriangleVertices gives, narrowed from double to
    // float.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k][1], static_cast<float>(c[k]->y));
  }
}

TEST(MeshStl, FileWriterReplacesAndReportsOpenFailure) {
  MeshPtr m = OneTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const testsupport::ScratchDir dir;
  const std::string path = dir.file("mesh_stl_test.stl");
  const std::u16string wide = UStrFromUtf8(path.c_str());
  ASSERT_EQ(MeshWriteStlAsciiFile(wide.c_str(), m.get()), ERR_OK);
  // The second write goes to the same path; had it appended, the file would hold the solid twice
  // and differ from the captured text below.
  ASSERT_EQ(MeshWriteStlAsciiFile(wide.c_str(), m.get()), ERR_OK);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string text(4096, '\0');
  // The buffer is larger than a one-triangle solid and is cut down to the bytes actually read.
  text.resize(fread(text.data(), 1, text.size(), f));
  fclose(f);
  EXPECT_EQ(text, Capture([&](FILE* g) { MeshWriteStlAsciiStream(g, m.get()); }));
  remove(path.c_str());
  EXPECT_EQ(MeshWriteStlAsciiFile(u"/nonexistent-folder/x.stl", m.get()), kStlOpenFailed);
}

TEST(MeshStl, FullDeviceIsAWriteFailure) {
  FILE* f = fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  MeshPtr m = BuiltBox();
  // Opening this device works, but writes to it fail for lack of space. stdio may hold the text in
  // its buffer, so the writer must push it out before returning to be able to report ERR_WRITE.
  EXPECT_EQ(MeshWriteStlAsciiStream(f, m.get()), ERR_WRITE);
  fclose(f);
}

}  // namespace
