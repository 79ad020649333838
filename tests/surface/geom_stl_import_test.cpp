// STL import: the binary and ASCII readers, their weld, the facet size
// estimate and the kind test, on files written by the part geometry's own
// writers and by the independent writer of tests/support/stl_fixture.h, and
// malformed files that must fail cleanly.
#include "surface/GeomStlImport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/ring.h"
#include "base/UStr.h"
#include "mesh/MeshMeasure.h"
#include "surface/GeomBuild.h"
#include "surface/GeomOutput.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/stl_fixture.h"

namespace {

using testsupport::MakeFacet;
using testsupport::StlAsciiText;
using testsupport::StlBinaryBytes;
using testsupport::StlFacet;
using testsupport::WriteFileBytes;

// The pointer arrives by value, so GeomFree gets the address of a local copy to clear.
struct GeomDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomDeleter>;

// The result is a temporary where callers pass Wide(...).c_str(), so that pointer lasts only until
// the end of the full expression.
std::u16string Wide(const std::string& s) { return UStrFromUtf8(s.c_str()); }

// Returns a pointer still owned by the geometry, or null when its mesh ring is empty.
const Mesh_t* FirstMesh(const Geom_t* g) {
  const RingNode_t* n = RingFirstNode(g->meshes);
  return n == nullptr ? nullptr : *static_cast<Mesh_t* const*>(n->payload);
}

// Result of one import. It owns the geometry, so a pointer from mesh() is good only while this
// object lives; after a failed import mesh() is null.
struct Imported {
  ErrorKind rc = ERR_OK;
  GeomHandle geom;
  const Mesh_t* mesh() const { return geom ? FirstMesh(geom.get()) : nullptr; }
};

Imported ImportFile(const std::string& path, bool binary) {
  Imported r;
  Geom_t* g = reinterpret_cast<Geom_t*>(&r);  // must be replaced by null or a geometry
  r.rc = binary ? StlImportBinary(Wide(path).c_str(), &g) : StlImportAscii(Wide(path).c_str(), &g);
  // A failed import must have overwritten the junk pointer with null. It is checked here once, so
  // the tests of malformed files need to compare only the code.
  if (r.rc != ERR_OK) {
    EXPECT_EQ(g, nullptr) << path;
  } else {
    r.geom.reset(g);
  }
  return r;
}

// Writes the bytes and imports them. Loops pass the same name repeatedly, so each write has to
// replace the previous content. The check is an EXPECT because ASSERT macros need a function
// returning void.
Imported ImportBytes(const testsupport::ScratchDir& dir, const std::string& name, const std::string& bytes,
                     bool binary) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(WriteFileBytes(path, bytes));
  return ImportFile(path, binary);
}

// Copies the points in index order, so comparing two results also compares the order in which the
// welds numbered their vertices.
std::vector<Vec3_t> Vertices(const Mesh_t* m) {
  std::vector<Vec3_t> out;
  for (int32_t i = 0; i < m->vertexCount; ++i) out.push_back(MeshVertexPoint(&m->vertices[i]));
  return out;
}

// Two facets sharing the edge (0,0,0)-(1,0,0) in the first and, moved by d,
// in the second.
std::vector<StlFacet> TwoFacets(double dx, double dy, double dz) {
  // Unmoved, the six corners lie on four points. The shared edge runs the opposite way in the
  // second facet, as between neighbours of one orientation. The corner (1,-1,0) does not move, so
  // d changes only whether the two edge ends weld.
  return {MakeFacet(0, 0, 0, 1, 0, 0, 0, 1, 0), MakeFacet(1 + dx, dy, dz, dx, dy, dz, 1, -1, 0)};
}

// A flat lattice of 2 x cols x rows facets over integer points.
std::vector<StlFacet> Lattice(int cols, int rows) {
  // The facets touch (cols + 1) x (rows + 1) distinct points: Lattice(4, 3) gives 24 facets on 20
  // points. Integer coordinates of this size are exact in single precision, so the tests can
  // compare them with ==.
  std::vector<StlFacet> out;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      out.push_back(MakeFacet(i, j, 0, i + 1, j, 0, i + 1, j + 1, 0));
      out.push_back(MakeFacet(i, j, 0, i + 1, j + 1, 0, i, j + 1, 0));
    }
  }
  return out;
}

// ---- Binary ------------------------------------------------------------------------

TEST(StlImportBinary, CubeFromThePartGeometryWeldsToEightVertices) {
  testsupport::ScratchDir dir;
  const Box_t box{{0, 0, 0}, {1, 2, 3}};
  // Zero margins leave the block equal to the box, so its volume is 1 * 2 * 3 = 6.
  const Vec3_t margins{0, 0, 0};
  Geom_t* raw = nullptr;
  ASSERT_EQ(GeomCreateStockBox(&box, &margins, &raw), ERR_OK);
  GeomHandle cube(raw);
  for (const bool binary : {true, false}) {
    const std::string path = dir.file(binary ? "cube.stl" : "cube.txt.stl");
    ASSERT_EQ(binary ? GeomWriteStlBinaryFile(Wide(path).c_str(), cube.get())
                     : GeomWriteStlAsciiFile(Wide(path).c_str(), cube.get()),
              ERR_OK);
    const Imported r = ImportFile(path, binary);
    ASSERT_EQ(r.rc, ERR_OK);
    ASSERT_EQ(GeomMeshCount(r.geom.get()), 1);
    // Twelve triangles bring 36 corners; a weld that failed at any corner would leave more than 8
    // vertices.
    EXPECT_EQ(r.mesh()->vertexCount, 8);
    EXPECT_EQ(r.mesh()->triangleCount, 12);
    EXPECT_EQ(r.geom->sourceKind, binary ? GEOM_SRC_STL_BINARY : GEOM_SRC_STL_ASCII);
    // STL records no unit, and both readers are expected to leave metric at 0.
    EXPECT_EQ(r.geom->metric, 0);
    EXPECT_EQ(UStrToUtf8(r.geom->name), binary ? "cube.stl" : "cube.txt.stl");
    double volume = 0;
    ASSERT_EQ(MeshVolume(r.mesh(), &volume), ERR_OK);
    EXPECT_NEAR(volume, 6, 1e-9);
  }
}

// A binary STL is an 80-byte header, a 4-byte count and 50 bytes a facet. Nine facets take 84 +
// 450 = 534 bytes, while a stored count of 10 would need 584. The second argument of
// StlBinaryBytes sets the stored count apart from the facets supplied.
TEST(StlImportBinary, MalformedFilesFailWithNothingHandedOut) {
  testsupport::ScratchDir dir;
  const std::vector<StlFacet> nine(9, MakeFacet(0, 0, 0, 1, 0, 0, 0, 1, 0));
  const std::string two = StlBinaryBytes(TwoFacets(0, 0, 0));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The 82-byte case ends inside the count. Counts -1 and 2^31 have the top bit set, so they are
  // negative as signed 32-bit values; 2^31-1 stays positive, but multiplied by 50 it no longer
  // fits 32 bits.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"header only", std::string(80, 'x')},
      {"count cut", std::string(82, 'x')},
      {"count 0", StlBinaryBytes({}, 0)},
      {"count -1", StlBinaryBytes(nine, -1 & 0xFFFFFFFFLL)},
      {"count 10, 9 present", StlBinaryBytes(nine, 10)},
      {"count 2^31-1", StlBinaryBytes(nine, INT32_MAX)},
      {"count 2^31", StlBinaryBytes(nine, 0x80000000LL)},
      {"count one more than the bytes", StlBinaryBytes(nine, 10)},
      {"last facet one byte short", two.substr(0, two.size() - 1)},
  };
  for (const Case& c : cases) {
    const Imported r = ImportBytes(dir, "bad.stl", c.bytes, true);
    EXPECT_EQ(r.rc, ERR_BAD_ARG) << c.what;
  }
  // Cut at every byte: only the whole file reads.
  for (size_t n = 0; n < two.size(); ++n) {
    // The full file has 84 + 2 * 50 = 184 bytes. A cut at 134 leaves one whole facet, yet it is
    // refused too: the binary reader hands out no partial mesh, whereas the ASCII reader keeps the
    // facets that are complete.
    EXPECT_EQ(ImportBytes(dir, "cut.stl", two.substr(0, n), true).rc, ERR_BAD_ARG) << n;
  }
  EXPECT_EQ(ImportBytes(dir, "whole.stl", two, true).rc, ERR_OK);
  // Bytes after the last facet are not read.
  const Imported extra = ImportBytes(dir, "extra.stl", two + "trailing bytes", true);
  ASSERT_EQ(extra.rc, ERR_OK);
  EXPECT_EQ(extra.mesh()->triangleCount, 2);
}

// A path that cannot be opened, a null argument and a null stream give three different codes, and
// callers can tell them apart.
TEST(StlImportBinary, MissingFilesAndFoldersDoNotOpen) {
  testsupport::ScratchDir dir;
  for (const bool binary : {true, false}) {
    // A folder must give the same code as an absent file, although on Linux fopen in read mode
    // succeeds on a folder.
    EXPECT_EQ(ImportFile(dir.path(), binary).rc, kGeomErrFileOpen);
    EXPECT_EQ(ImportFile(dir.file("absent.stl"), binary).rc, kGeomErrFileOpen);
  }
  Geom_t* g = nullptr;
  EXPECT_EQ(StlImportBinary(nullptr, &g), ERR_BAD_ARG);
  EXPECT_EQ(StlImportBinary(u"x.stl", nullptr), ERR_BAD_ARG);
  Mesh_t* m = nullptr;
  // Here the path is already behind us: the first argument is the mesh name and the null is the
  // stream.
  EXPECT_EQ(StlReadBinaryMesh(u"x", nullptr, &m), ERR_EMPTY);
  EXPECT_EQ(StlReadAsciiMesh(u"x", nullptr, &m), ERR_EMPTY);
  EXPECT_EQ(m, nullptr);
}

TEST(StlImportBinary, LinearAndBucketWeldsKeepTheSameVertices) {
  testsupport::ScratchDir dir;
  // 2500 facets: a 50 x 25 lattice; the 2501st repeats the first facet, so
  // both files hold the same points and the second goes through the hash.
  std::vector<StlFacet> facets = Lattice(50, 25);
  ASSERT_EQ(facets.size(), 2500u);
  const Imported linear = ImportBytes(dir, "a.stl", StlBinaryBytes(facets), true);
  // A repeat of an existing facet moves the count past 2500 without adding a point, so any
  // difference between the vertex lists comes from the weld.
  facets.push_back(facets.front());
  const Imported bucket = ImportBytes(dir, "b.stl", StlBinaryBytes(facets), true);
  ASSERT_EQ(linear.rc, ERR_OK);
  ASSERT_EQ(bucket.rc, ERR_OK);
  // 50 x 25 cells have 51 * 26 = 1326 lattice points.
  EXPECT_EQ(linear.mesh()->vertexCount, 51 * 26);
  const std::vector<Vec3_t> a = Vertices(linear.mesh()), b = Vertices(bucket.mesh());
  ASSERT_EQ(a.size(), b.size());
  // Exact equality at each index: the hashed weld has to keep the same representative point and
  // the same numbering as the linear one, not just the same set.
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].x, b[i].x) << i;
    EXPECT_EQ(a[i].y, b[i].y) << i;
    EXPECT_EQ(a[i].z, b[i].z) << i;
  }
  // The repeated facet shares every vertex.
  EXPECT_EQ(bucket.mesh()->triangleCount, linear.mesh()->triangleCount + 1);
}

// An offset of 5e-7 on all three axes still welds to 4 vertices, while 2e-6 on a single axis
// separates both moved corners and gives 6. Single precision steps by about 1.2e-7 just above 1,
// so both offsets survive in a binary file.
TEST(StlImportBinary, WeldToleranceIsPerAxis) {
  testsupport::ScratchDir dir;
  struct Case {
    double dx, dy, dz;
    int32_t vertices;
  };
  const Case cases[] = {
      {0, 0, 0, 4},        {5e-7, 5e-7, 5e-7, 4}, {-5e-7, 5e-7, -5e-7, 4},
      {2e-6, 0, 0, 6},     {0, 2e-6, 0, 6},       {0, 0, 2e-6, 6},
  };
  for (const Case& c : cases) {
    for (const bool binary : {true, false}) {
      const std::vector<StlFacet> facets = TwoFacets(c.dx, c.dy, c.dz);
      // Both formats run against the same expected counts, so a tolerance changed in one reader
      // alone shows up here.
      const Imported r = ImportBytes(dir, "w.stl", binary ? StlBinaryBytes(facets) : StlAsciiText(facets, true),
                                     binary);
      ASSERT_EQ(r.rc, ERR_OK);
      EXPECT_EQ(r.mesh()->vertexCount, c.vertices) << c.dx << " " << c.dy << " " << c.dz;
    }
  }
}

// The name has two dots, so cutting it at either one would fail the comparison.
TEST(StlImportBinary, GeometryIsNamedAfterTheFileWithItsExtension) {
  testsupport::ScratchDir dir;
  const std::string bytes = StlBinaryBytes(TwoFacets(0, 0, 0));
  ASSERT_TRUE(WriteFileBytes(dir.file("bracket.v2.stl"), bytes));
  const Imported slash = ImportFile(dir.file("bracket.v2.stl"), true);
  ASSERT_EQ(slash.rc, ERR_OK);
  EXPECT_EQ(UStrToUtf8(slash.geom->name), "bracket.v2.stl");
  // A backslash separates folders as well.
  const std::string backslashed = dir.path() + "\\bracket.v2.stl";
  // The file was written under the ordinary path. Where a backslash is a plain name character, as
  // on Linux, the import has to treat it as a separator both to open the file and to cut the name.
  const Imported back = ImportFile(backslashed, true);
  ASSERT_EQ(back.rc, ERR_OK);
  EXPECT_EQ(UStrToUtf8(back.geom->name), "bracket.v2.stl");
}

// A NaN or infinite coordinate refuses the file, binary or ASCII, with
// nothing handed out.
TEST(StlImportBinary, NonFiniteCoordinatesAreRefused) {
  testsupport::ScratchDir dir;
  const struct {
    // Indices into facets and into v. The four cases touch both facets, all three corners and all
    // three axes, so a check made on part of a facet would let one through.
    int facet, corner, axis;
    double value;
  } cases[] = {{1, 2, 0, NAN}, {1, 2, 1, INFINITY}, {0, 0, 2, -INFINITY}, {1, 1, 1, -NAN}};
  for (const auto& c : cases) {
    std::vector<StlFacet> facets = TwoFacets(0, 0, 0);
    facets[size_t(c.facet)].v[c.corner][c.axis] = float(c.value);
    for (const bool binary : {true, false}) {
      const std::string bytes = binary ? StlBinaryBytes(facets) : StlAsciiText(facets, true, "\n");
      const Imported r = ImportBytes(dir, binary ? "nan.stl" : "nan.txt.stl", bytes, binary);
      EXPECT_EQ(r.rc, ERR_BAD_ARG) << c.facet << " " << c.corner << " " << c.axis << " " << binary;
      EXPECT_EQ(r.mesh(), nullptr);
    }
  }
}

// ---- ASCII --------------------------------------------------------------------------

TEST(StlImportAscii, UpperLowerCrLfAndLfFilesGiveOneMesh) {
  testsupport::ScratchDir dir;
  const std::vector<StlFacet> facets = Lattice(4, 3);
  // The binary import of the same facets is the yardstick: 24 triangles on 20 points.
  const Imported reference = ImportBytes(dir, "ref.stl", StlBinaryBytes(facets), true);
  ASSERT_EQ(reference.rc, ERR_OK);
  for (const bool upper : {true, false}) {
    // A bare carriage return counts as a line end too, so a reader that waits for a newline
    // character would fail the third case.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
      const Imported r = ImportBytes(dir, "t.stl", StlAsciiText(facets, upper, eol), false);
      ASSERT_EQ(r.rc, ERR_OK) << upper << " " << eol.size();
      const std::vector<Vec3_t> a = Vertices(reference.mesh()), b = Vertices(r.mesh());
      ASSERT_EQ(a.size(), b.size());
      // z is left out because the lattice lies flat at z = 0.
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].y, b[i].y);
      }
      EXPECT_EQ(r.mesh()->triangleCount, reference.mesh()->triangleCount);
    }
  }
}

TEST(StlImportAscii, KeywordsAreUpperOrLowerCaseOnly) {
  testsupport::ScratchDir dir;
  // Apart from the capitals this is a complete facet, so the refusal can come only from the case
  // of the keywords.
  const std::string mixed =
      "solid m\nFacet Normal 0 0 1\nOuter Loop\nVertex 0 0 0\nVertex 1 0 0\nVertex 0 1 0\nEndLoop\nEndFacet\n"
      "endsolid m\n";
  EXPECT_EQ(ImportBytes(dir, "m.stl", mixed, false).rc, ERR_BAD_ARG);
}

// The text also separates two numbers by a tab and ends without a newline, so the last word has to
// be taken at end of file.
TEST(StlImportAscii, NumbersTakeALeadingPlusAndExponents) {
  testsupport::ScratchDir dir;
  const std::string text =
      "solid s\nfacet normal 0 0 1\nouter loop\nvertex +1.5 -2 3e-1\nvertex 1 0 0\nvertex 0\t1 0\nendloop\n"
      "endfacet\nendsolid s";  // no final newline
  const Imported r = ImportBytes(dir, "n.stl", text, false);
  ASSERT_EQ(r.rc, ERR_OK);
  ASSERT_EQ(r.mesh()->vertexCount, 3);
  // The first corner read must be vertex 0.
  const Vec3_t p = MeshVertexPoint(&r.mesh()->vertices[0]);
  EXPECT_DOUBLE_EQ(p.x, 1.5);
  EXPECT_DOUBLE_EQ(p.y, -2);
  // 0.3 stored in single precision is off by about 1e-8, far more than this comparison allows, so
  // the value has to stay in double precision from the text to the vertex.
  EXPECT_DOUBLE_EQ(p.z, 0.3);
}

TEST(StlImportAscii, TrailingIncompleteFacetIsDropped) {
  testsupport::ScratchDir dir;
  std::string text = StlAsciiText(TwoFacets(0, 0, 0), false);
  // The third vertex stops before its z and no endfacet follows.
  text += "facet normal 0 0 1\nouter loop\nvertex 5 5 5\nvertex 6 5 5\nvertex 6 6";
  const Imported r = ImportBytes(dir, "t.stl", text, false);
  ASSERT_EQ(r.rc, ERR_OK);
  EXPECT_EQ(r.mesh()->triangleCount, 2);
  // The two full corners read before the cut, (5,5,5) and (6,5,5), must not remain as unused
  // vertices; the four belong to the two whole facets.
  EXPECT_EQ(r.mesh()->vertexCount, 4);
}

TEST(StlImportAscii, FileWithMoreVerticesThanTheEstimateReadsWhole) {
  testsupport::ScratchDir dir;
  // A long first facet (comment words inside it) makes the per-facet size
  // estimate large; the short facets after it far outnumber the estimate.
  std::string text = "solid big\nfacet normal 0 0 1\n";
  // 4000 words of 8 characters make 32000 characters inside the first facet, which is where the
  // bound checked below comes from.
  for (int i = 0; i < 4000; ++i) text += "comment ";
  text += "\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
  const std::vector<StlFacet> lattice = Lattice(30, 30);
  const std::string rest = StlAsciiText(lattice, false);
  // Drops the lattice text's own solid line, so its facets continue the solid opened above.
  text += rest.substr(rest.find('\n') + 1);
  // The stream reads straight from text, so text must stay alive and unchanged until fclose.
  FILE* f = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  const int32_t t = StlAsciiFacetTextSize(f);
  EXPECT_GT(t, 32000);
  // The estimate must put the stream back at the start, because the reader is given the same
  // stream next.
  EXPECT_EQ(ftell(f), 0);
  Mesh_t* m = nullptr;
  ASSERT_EQ(StlReadAsciiMesh(u"big", f, &m), ERR_OK);
  fclose(f);
  EXPECT_EQ(m->triangleCount, 1 + 2 * 30 * 30);
  // The long facet's corners are lattice points as well, so the 1801 triangles use just the 31 *
  // 31 = 961 lattice points.
  EXPECT_EQ(m->vertexCount, 31 * 31);
  EXPECT_EQ(UStrToUtf8(m->name), "big");
  // A mesh read directly from a stream has no geometry to own it, so the test frees it.
  MeshFree(&m);
}

TEST(StlImportAscii, FacetTextSizeCountsUpToTheFirstEndfacet) {
  const std::string text = "solid a\nfacet normal 0 0 1\nendfacet\nfacet normal 1 1 1\nendfacet\n";
  // fmemopen takes a non-const buffer, but mode "r" does not write to it. The second facet is
  // there to show that counting stops at the first endfacet.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_NE(f, nullptr);
  // "solid a\nfacet normal 0 0 1\nendfacet" is 35 characters.
  EXPECT_EQ(StlAsciiFacetTextSize(f), 35 + 36);
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
  // A null stream gives size 0 rather than an error code.
  EXPECT_EQ(StlAsciiFacetTextSize(nullptr), 0);
}

TEST(StlImportAscii, MalformedTextFailsCleanly) {
  testsupport::ScratchDir dir;
  std::string garbage;
  // A fixed start value makes the garbage the same on each run. Unsigned arithmetic wraps by
  // definition, and the top byte of each step is used.
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(x >> 24));
  }
  const std::string longWord(100000, 'v');
  const std::string good = StlAsciiText(TwoFacets(0, 0, 0), true);
  struct Case {
    const char* what;
    std::string text;
    ErrorKind rc;
    // Compared only when rc is ERR_OK, since a failed import has no mesh to count.
    int32_t triangles;
  };
  // The reader looks for words, not strict structure: an overlong leading word is skipped, and
  // facets without outer loop and endloop still read. Words in place of numbers are accepted, but
  // a facet closed after two vertices is not. The 300 ones are about 1.1e299, finite in double
  // precision though beyond single.
  const std::vector<Case> cases = {
      {"empty", "", ERR_BAD_ARG, 0},
      {"blanks", "   \n\r\n\t ", ERR_BAD_ARG, 0},
      {"solid only", "solid x\nendsolid x\n", ERR_BAD_ARG, 0},
      {"binary garbage", garbage, ERR_BAD_ARG, 0},
      {"word of 100000 characters", "solid " + longWord + "\n", ERR_BAD_ARG, 0},
      {"long word before good facets", longWord + "\n" + good, ERR_OK, 2},
      {"long number", "solid s\nfacet normal 0 0 1\nvertex " + std::string(300, '1') + " 0 0\nvertex 1 0 0\n"
                      "vertex 0 1 0\nendfacet\n", ERR_OK, 1},
      {"two vertices", "solid s\nfacet normal 0 0 1\nvertex 0 0 0\nvertex 1 0 0\nendfacet\n", ERR_BAD_ARG, 0},
      {"text numbers", "solid s\nfacet normal 0 0 1\nvertex a b c\nvertex 1 0 0\nvertex 0 1 0\nendfacet\n", ERR_OK,
       1},
  };
  for (const Case& c : cases) {
    const Imported r = ImportBytes(dir, "bad.stl", c.text, false);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    if (r.rc == ERR_OK) {
      EXPECT_EQ(r.mesh()->triangleCount, c.triangles) << c.what;
    }
  }
  // Cut at every byte: a whole facet or -2, never anything else.
  for (size_t n = 0; n < good.size(); ++n) {
    const Imported r = ImportBytes(dir, "cut.stl", good.substr(0, n), false);
    // Both outcomes are legal because the result depends on where the cut falls: before the first
    // facet is complete nothing is handed out, after it the whole facets are kept.
    if (r.rc == ERR_OK) {
      EXPECT_GE(r.mesh()->triangleCount, 1) << n;
    } else {
      EXPECT_EQ(r.rc, ERR_BAD_ARG) << n;
    }
  }
}

// ---- Kind --------------------------------------------------------------------------

TEST(StlDetectKind, BinaryAsciiShortAndOtherText) {
  testsupport::ScratchDir dir;
  const std::vector<StlFacet> facets = Lattice(3, 3);
  // Grows to 19 lines of 33 characters, 627 in all, long enough not to be classed as a short file.
  // It contains "facets", so the expected answer also shows that the keyword must not match as
  // part of a longer word.
  std::string plain;
  while (plain.size() < 600) plain += "this text holds no facets at all\n";
  struct Case {
    const char* what;
    std::string bytes;
    int32_t kind;
  };
  // Short input counts as binary even when it holds a facet line, as the 27-byte case shows. The
  // solid header case overwrites the first 11 bytes, as long as "solid facet", so the 80-byte
  // header keeps its length and the count and facets stay in place.
  const std::vector<Case> cases = {
      {"binary", StlBinaryBytes(facets), STL_KIND_BINARY},
      {"binary with a solid header", "solid facet" + StlBinaryBytes(facets).substr(11), STL_KIND_BINARY},
      {"upper-case ascii", StlAsciiText(facets, true), STL_KIND_ASCII},
      {"lower-case ascii CR LF", StlAsciiText(facets, false, "\r\n"), STL_KIND_ASCII},
      {"short ascii", "solid s\nfacet normal 0 0 1\n", STL_KIND_BINARY},
      {"empty", "", STL_KIND_BINARY},
      {"text without facet", plain, STL_KIND_NEITHER},
      {"mixed-case facet", "Facet " + plain, STL_KIND_NEITHER},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(dir.file("k.stl"), c.bytes));
    // Starts at a value none of the cases expects, so a call that returned ERR_OK without setting
    // the kind would be noticed.
    int32_t kind = 99;
    EXPECT_EQ(StlDetectKind(Wide(dir.file("k.stl")).c_str(), &kind), ERR_OK) << c.what;
    EXPECT_EQ(kind, c.kind) << c.what;
  }
  int32_t kind = 99;
  EXPECT_EQ(StlDetectKind(Wide(dir.path()).c_str(), &kind), kGeomErrFileOpen);
  // The output is set on failure as well: the 99 from above must be gone although the folder did
  // not open.
  EXPECT_EQ(kind, STL_KIND_NEITHER);
  EXPECT_EQ(StlDetectKind(Wide(dir.file("absent")).c_str(), &kind), kGeomErrFileOpen);
}

}  // namespace
