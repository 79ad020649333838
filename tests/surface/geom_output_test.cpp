// Whole-part output and mesh queries: STL text and files, silhouette marks,
// flat areas, plane sections and the largest distance from a line.
#include "surface/GeomOutput.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/ring.h"
#include "mesh/MeshOrient.h"
#include "mesh/MeshSection.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/file_text.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/scratch_dir.h"

using namespace meshtest;

namespace {

// Lets a unique_ptr own a geometry. GeomFree takes the address of a pointer, so the deleter passes
// the address of its own by-value copy. unique_ptr skips the deleter for null, so an empty handle
// frees nothing.
struct GeomHandleDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomHandleDeleter>;

// Builds a geometry that owns the given meshes, added in vector order; several tests rely on that
// order. An empty vector gives a geometry without meshes, and a failed create gives an empty
// handle.
GeomHandle GeomWith(std::vector<MeshPtr> meshes) {
  Geom_t* g = nullptr;
  if (GeomCreate(0, GEOM_SRC_BUILT, &g) != ERR_OK) return GeomHandle();
  GeomHandle owner(g);
  for (MeshPtr& m : meshes) {
    // Ownership passes to the geometry once the add succeeds, so the unique_ptr must let go then
    // or the mesh would be freed twice. After a failed add the pointer keeps the mesh and frees it
    // with the vector.
    if (GeomAddMesh(m.get(), g) == ERR_OK) m.release();
  }
  return owner;
}

// Frees a whole trace list through one of its nodes. A null list, which the queries return when
// they find nothing, never reaches TraceFreeList.
struct ListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using ListPtr = std::unique_ptr<TraceListNode_t, ListDeleter>;

// What a FILE* stream received, through a temporary file.
class Capture {
 public:
  Capture() : file_(tmpfile()) {}
  ~Capture() {
    if (file_ != nullptr) fclose(file_);
  }
  FILE* file() const { return file_; }
  // Returns what has been written so far. The current position serves as the size, so the stream
  // must still stand at its end when this is called. A short read gives an empty string, which
  // then fails the caller's comparison.
  std::string Text() const {
    // The buffered output has to be flushed before the same stream is read; the rewind below then
    // moves it from writing to reading.
    fflush(file_);
    const long size = ftell(file_);
    std::string out(static_cast<size_t>(size), '\0');
    rewind(file_);
    if (size > 0 && fread(out.data(), 1, out.size(), file_) != out.size()) out.clear();
    return out;
  }

 private:
  FILE* file_;
};

// Corners are a vector and not an array of three, so a facet with too few or too many VERTEX lines
// can be noticed by the test.
struct Facet {
  Vec3_t normal;
  std::vector<Vec3_t> corners;
};

// Reads the facets of ASCII STL text as our writers write it; solids counts
// the SOLID lines.
std::vector<Facet> ParseFacets(const std::string& text, int* solids = nullptr) {
  std::vector<Facet> out;
  std::istringstream in(text);
  std::string word;
  int s = 0;
  // Words are compared whole and in upper case, so ENDSOLID does not count as SOLID and ENDFACET
  // starts nothing. NORMAL opens a facet, and later VERTEX words add to the one opened last.
  while (in >> word) {
    if (word == "SOLID") ++s;
    if (word == "NORMAL") {
      Facet f{};
      in >> f.normal.x >> f.normal.y >> f.normal.z;
      out.push_back(f);
    }
    if (word == "VERTEX" && !out.empty()) {
      Vec3_t p{};
      in >> p.x >> p.y >> p.z;
      out.back().corners.push_back(p);
    }
  }
  if (solids != nullptr) *solids = s;
  return out;
}

MeshPtr BoxMesh(Vec3_t lo, Vec3_t hi) { return BuiltBox(lo, hi); }

// MeshPtr can't be copied, so a braced vector initialiser would not compile; the meshes are moved
// in one by one. A missing second mesh is dropped, not stored as null.
std::vector<MeshPtr> Meshes(MeshPtr a, MeshPtr b = MeshPtr()) {
  std::vector<MeshPtr> v;
  v.push_back(std::move(a));
  if (b) v.push_back(std::move(b));
  return v;
}

// Turns a UTF-8 path into the UTF-16 text the file writers take. The result is a temporary, so its
// c_str() is valid just until the end of the calling statement.
std::u16string U16(const std::string& s) { return UStrFromUtf8(s.c_str()); }

// ---- ASCII into a stream ----------------------------------------------------

TEST(GeomWriteStlAscii, EmptyGeometryWritesAnEmptySolid) {
  GeomHandle g = GeomWith({});
  Capture out;
  ASSERT_EQ(GeomWriteStlAscii(out.file(), g.get(), -1e9, 1e9, -1e9, 1e9), ERR_OK);
  EXPECT_EQ(out.Text(), "SOLID\nENDSOLID\n");
  // A missing stream and a missing geometry are both ERR_EMPTY, while a geometry without meshes,
  // as above, is a success with an empty solid.
  EXPECT_EQ(GeomWriteStlAscii(nullptr, g.get(), 0, 1, 0, 1), ERR_EMPTY);
  EXPECT_EQ(GeomWriteStlAscii(out.file(), nullptr, 0, 1, 0, 1), ERR_EMPTY);
}

TEST(GeomWriteStlAscii, TheWindowBoundsAreInclusive) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});  // a corner on x = 1
  AddTri(m.get(), {2, 2, 0}, {3, 2, 0}, {2, 3, 0});  // outside in x and y
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomHandle g = GeomWith(Meshes(std::move(m)));
  struct Case {
    double xMin, xMax, yMin, yMax;
    size_t facets;
  };
  // A facet is written when its three corners lie inside the window. With xMax = 1 - 1e-9 the
  // corner at x = 1 falls outside and the first triangle disappears, though its other two corners
  // at x = 0 are inside.
  const Case cases[] = {
      {0, 1, 0, 1, 1},            // corners exactly on the bounds
      {0, 1 - 1e-9, 0, 1, 0},     // one corner 1e-9 beyond xMax
      {1e-9, 1, 0, 1, 0},         // one corner 1e-9 before xMin
      {0, 1, 0, 1 - 1e-9, 0},     // beyond yMax
      {0, 3, 0, 3, 2},            // both
      {2, 3, 2, 3, 1},            // the second alone
      {5, 4, 0, 3, 0},            // a reversed window holds nothing
  };
  for (const Case& c : cases) {
    Capture out;
    ASSERT_EQ(GeomWriteStlAscii(out.file(), g.get(), c.xMin, c.xMax, c.yMin, c.yMax), ERR_OK);
    const std::string text = out.Text();
    EXPECT_EQ(ParseFacets(text).size(), c.facets) << c.xMin << " " << c.xMax << " " << c.yMin << " " << c.yMax;
    // rfind with start 0 can match nowhere but at the front, so this is a starts-with test. The
    // next line takes the last nine characters, the length of ENDSOLID and its line break.
    EXPECT_EQ(text.rfind("SOLID\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 9), "ENDSOLID\n");
  }
}

TEST(GeomWriteStlAscii, LinesAsTheFormatGivesThem) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {2, 0, 0}, {0, 0.5, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  // A negative zero would print as -0.000000e+00 and break the exact text comparison below.
  m->triangles[0].normal = Vec3_t{0, 0, 1};  // the build may leave a signed zero
  GeomHandle g = GeomWith(Meshes(std::move(m)));
  Capture out;
  ASSERT_EQ(GeomWriteStlAscii(out.file(), g.get(), -10, 10, -10, 10), ERR_OK);
  EXPECT_EQ(out.Text(),
            "SOLID\n"
            "  FACET NORMAL 0.000000e+00 0.000000e+00 1.000000e+00\n"
            "    OUTER LOOP\n"
            "      VERTEX   0.000000e+00 0.000000e+00 0.000000e+00\n"
            "      VERTEX   2.000000e+00 0.000000e+00 0.000000e+00\n"
            "      VERTEX   0.000000e+00 5.000000e-01 0.000000e+00\n"
            "    ENDLOOP\n"
            "  ENDFACET\n"
            "ENDSOLID\n");
}

// Every facet's corners turn about its stored normal (right-hand rule), on
// oriented closed parts of many triangles, hidden triangles left out.
TEST(GeomWriteStlAscii, CornersAgreeWithTheStoredNormals) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    MeshPtr sphere = NewMesh(4096);
    AddSphereSoup(sphere.get(), 5.0, 10 + static_cast<int>(seed), 20, 0.05, 0, seed);
    ASSERT_EQ(MeshBuildTopology(sphere.get()), ERR_OK);
    ASSERT_EQ(MeshOrientConsistent(sphere.get()), ERR_OK);
    MeshPtr torus = NewMesh(4096);
    AddTorus(torus.get(), 20, 3, 24, 12);
    ASSERT_EQ(MeshBuildTopology(torus.get()), ERR_OK);
    ASSERT_EQ(MeshOrientConsistent(torus.get()), ERR_OK);
    // One triangle is hidden after the topology and orientation are done, so the closed torus is
    // still oriented as a whole and just the output has to skip it.
    torus->triangles[5].flags |= MESH_F_HIDDEN;
    // The count must be taken before the meshes are moved into the geometry, since the two
    // pointers are null afterwards.
    int32_t visible = VisibleCount(sphere->triangles, sphere->triangleCount) +
                      VisibleCount(torus->triangles, torus->triangleCount);
    GeomHandle g = GeomWith(Meshes(std::move(sphere), std::move(torus)));
    Capture out;
    // The window is wide enough for both parts, so hidden triangles are the one reason left for a
    // facet to be missing from the count.
    ASSERT_EQ(GeomWriteStlAscii(out.file(), g.get(), -100, 100, -100, 100), ERR_OK);
    int solids = 0;
    const std::vector<Facet> facets = ParseFacets(out.Text(), &solids);
    // The stream writer puts both meshes into a single solid, unlike the file writer, which starts
    // one per mesh.
    EXPECT_EQ(solids, 1);
    ASSERT_EQ(static_cast<int32_t>(facets.size()), visible);
    for (const Facet& f : facets) {
      ASSERT_EQ(f.corners.size(), 3u);
      const Vec3_t& a = f.corners[0];
      const Vec3_t& b = f.corners[1];
      const Vec3_t& c = f.corners[2];
      const Vec3_t u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
      // The cross product of the edges from the first corner points to the side from which the
      // corners run counterclockwise. Only the sign of its product with the stored normal matters,
      // so it isn't normalised. Corners (0,0), (1,0), (0,1) give (0,0,1).
      const Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
      EXPECT_GT(n.x * f.normal.x + n.y * f.normal.y + n.z * f.normal.z, 0);
    }
  }
}

TEST(GeomWriteStlAscii, AFailingStreamIsAWriteError) {
  // Writes to /dev/full fail for lack of space. A small text may sit in the stdio buffer until a
  // flush, so the writer has to notice a failure there as well as in its print calls.
  FILE* f = fopen("/dev/full", "w");
  if (f == nullptr) GTEST_SKIP() << "no /dev/full";
  GeomHandle g = GeomWith(Meshes(BoxMesh({0, 0, 0}, {1, 1, 1})));
  EXPECT_EQ(GeomWriteStlAscii(f, g.get(), -1, 2, -1, 2), ERR_WRITE);
  fclose(f);
}

// ---- Files ---------------------------------------------------------------------

// Two meshes of 10 and 5 triangles, two of the second hidden.
GeomHandle TenAndFive() {
  MeshPtr a = NewMesh();
  MeshPtr b = NewMesh();
  // Triangle i has its first corner at x = i, which lets a reader of the file tell which facet it
  // is looking at. The second mesh lies at z = 1 and the first at z = 0, which tells the meshes
  // apart.
  for (int i = 0; i < 10; ++i) AddTri(a.get(), {1.0 * i, 0, 0}, {i + 1.0, 0, 0}, {1.0 * i, 1, 0});
  for (int i = 0; i < 5; ++i) AddTri(b.get(), {1.0 * i, 5, 1}, {i + 1.0, 5, 1}, {1.0 * i, 6, 1});
  MeshBuildTopology(a.get());
  MeshBuildTopology(b.get());
  b->triangles[1].flags |= MESH_F_HIDDEN;
  b->triangles[3].flags |= MESH_F_HIDDEN;
  return GeomWith(Meshes(std::move(a), std::move(b)));
}

TEST(GeomWriteStlBinaryFile, HeaderCountAndEveryFacet) {
  testsupport::ScratchDir dir;
  GeomHandle g = TenAndFive();
  const std::string path = dir.file("part.stl");
  ASSERT_EQ(GeomWriteStlBinaryFile(U16(path).c_str(), g.get()), ERR_OK);
  const std::string bytes = testfiles::ReadFile(path);
  // 80 header bytes, 4 for the count and 15 facets of 50 bytes make 834. The two hidden triangles
  // are included, unlike in the ASCII file.
  ASSERT_EQ(bytes.size(), 834u);
  EXPECT_EQ(std::string(bytes.data()), "Tervane STL File Output");
  // sizeof counts the terminating zero that the comparison above already relied on, so the check
  // starts right after it and runs to the end of the 80-byte header.
  for (size_t i = sizeof "Tervane STL File Output"; i < 80; ++i) EXPECT_EQ(bytes[i], 0) << i;
  uint32_t count = 0;
  memcpy(&count, bytes.data() + 80, 4);
  EXPECT_EQ(count, 15u);
  // The facets in ring and array order: the corners of facet k of the first
  // mesh start at x = k.
  for (int k = 0; k < 10; ++k) {
    float x0 = 0;
    // A facet starts with 12 bytes of normal, so x of its first corner is at offset 12; for k = 3
    // that is 84 + 150 + 12 = 246. memcpy is used because such offsets need not be aligned for a
    // float.
    memcpy(&x0, bytes.data() + 84 + 50 * k + 12, 4);
    EXPECT_EQ(x0, static_cast<float>(k));
    EXPECT_EQ(bytes[84 + 50 * k + 48], 0x30);
    EXPECT_EQ(bytes[84 + 50 * k + 49], 0x30);
  }
  float z = 0;
  // Facet 14 is the last of the second mesh. Offset 20 is z of its first corner, 12 bytes of
  // normal plus x and y, and the value 1 shows that the second mesh follows the first.
  memcpy(&z, bytes.data() + 84 + 50 * 14 + 20, 4);
  EXPECT_EQ(z, 1.0f);
  // No file is left beside the target.
  EXPECT_EQ(dir.names().size(), 1u);
}

TEST(GeomWriteStlAsciiFile, OneSolidPerMesh) {
  testsupport::ScratchDir dir;
  GeomHandle g = TenAndFive();
  const std::string path = dir.file("part.stl");
  ASSERT_EQ(GeomWriteStlAsciiFile(U16(path).c_str(), g.get()), ERR_OK);
  const std::string text = testfiles::ReadFile(path);
  int solids = 0;
  // Ten triangles of the first mesh and three visible ones of the second.
  EXPECT_EQ(ParseFacets(text, &solids).size(), 13u);  // hidden ones left out
  EXPECT_EQ(solids, 2);
  size_t ends = 0;
  for (size_t at = text.find("ENDSOLID\n"); at != std::string::npos; at = text.find("ENDSOLID\n", at + 1)) ++ends;
  EXPECT_EQ(ends, 2u);
  // A geometry without meshes writes an empty file.
  GeomHandle empty = GeomWith({});
  // The same path is used again, so the 13 facets written before must be gone and not merely left
  // untouched.
  ASSERT_EQ(GeomWriteStlAsciiFile(U16(path).c_str(), empty.get()), ERR_OK);
  EXPECT_EQ(testfiles::ReadFile(path), "");
  EXPECT_EQ(dir.names().size(), 1u);
}

TEST(GeomWriteStlFiles, ReplaceAnEarlierFileAndKeepItsPermissions) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("part.stl");
  testfiles::WriteFile(path, "earlier content");
  // 0640 differs from the 0644 a plain create gives under umask 022 and from the 0600 of mkstemp,
  // so a mode that was not carried over shows up below.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  GeomHandle g = TenAndFive();
  ASSERT_EQ(GeomWriteStlBinaryFile(U16(path).c_str(), g.get()), ERR_OK);
  EXPECT_EQ(testfiles::ReadFile(path).size(), 834u);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Through a link: the file it names is replaced, the link stays.
  const std::string link = dir.file("link.stl");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_EQ(GeomWriteStlAsciiFile(U16(link).c_str(), g.get()), ERR_OK);
  struct stat linkInfo {};
  // lstat looks at the link itself, where stat would follow it and report the file behind it.
  ASSERT_EQ(lstat(link.c_str(), &linkInfo), 0);
  EXPECT_TRUE(S_ISLNK(linkInfo.st_mode));
  // The path held the binary file until now, so a leading SOLID line proves that the write went
  // through the link. The two names counted next are the file and its link.
  EXPECT_EQ(testfiles::ReadFile(path).rfind("SOLID\n", 0), 0u);
  EXPECT_EQ(dir.names().size(), 2u);
}

// Targets that cannot be written: nothing is created or changed.
TEST(GeomWriteStlFiles, UnwritableTargetsAreWriteErrors) {
  testsupport::ScratchDir dir;
  GeomHandle g = TenAndFive();
  const std::string folder = dir.file("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // The list includes a directory, a path whose parent folder does not exist and a device in place
  // of a regular file.
  const std::string targets[] = {folder, dir.file("missing/part.stl"), "/dev/full", ""};
  for (const std::string& t : targets) {
    EXPECT_EQ(GeomWriteStlBinaryFile(U16(t).c_str(), g.get()), ERR_WRITE) << t;
    EXPECT_EQ(GeomWriteStlAsciiFile(U16(t).c_str(), g.get()), ERR_WRITE) << t;
  }
  // A null path counts as a target that can't be written, while a null geometry gives ERR_EMPTY.
  // For the latter the path is valid, and the directory listing below shows that none.stl was not
  // created.
  EXPECT_EQ(GeomWriteStlBinaryFile(nullptr, g.get()), ERR_WRITE);
  const std::string none = dir.file("none.stl");
  EXPECT_EQ(GeomWriteStlBinaryFile(U16(none).c_str(), nullptr), ERR_EMPTY);
  EXPECT_EQ(GeomWriteStlAsciiFile(U16(none).c_str(), nullptr), ERR_EMPTY);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(GeomWriteStlFiles, AWriteThatFailsLeavesTheEarlierFileByteForByte) {
  testsupport::ScratchDir dir;
  const std::string path = dir.file("part.stl");
  const std::string earlier = "solid earlier\nendsolid earlier\n";
  testfiles::WriteFile(path, earlier);
  std::vector<MeshPtr> meshes;
  meshes.push_back(NewMesh(4096));
  AddSphereSoup(meshes[0].get(), 5.0, 20, 40);
  ASSERT_EQ(MeshBuildTopology(meshes[0].get()), ERR_OK);
  GeomHandle g = GeomWith(std::move(meshes));
  // The results are kept and checked after the block, so the size limit covers the two writes and
  // not the reading and reporting that follow.
  ErrorKind binary = ERR_OK, ascii = ERR_OK;
  {
    // Far less than either file needs, more than the earlier file holds.
    testsupport::FileSizeLimit limit(4096);
    if (!limit.active()) GTEST_SKIP() << "file size limit not available";
    binary = GeomWriteStlBinaryFile(U16(path).c_str(), g.get());
    ascii = GeomWriteStlAsciiFile(U16(path).c_str(), g.get());
  }
  EXPECT_EQ(binary, ERR_WRITE);
  EXPECT_EQ(ascii, ERR_WRITE);
  EXPECT_EQ(testfiles::ReadFile(path), earlier);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.stl"});
  // The same target without the limit is written.
  ASSERT_EQ(GeomWriteStlBinaryFile(U16(path).c_str(), g.get()), ERR_OK);
  EXPECT_NE(testfiles::ReadFile(path), earlier);
}

// ---- Silhouettes -----------------------------------------------------------------

enum class EdgeKind { Vertical, TopRim, TopDiagonal, Other };

// Sorts a box edge by its end points; exact comparison works because box corners share their
// coordinates. With top = 1, (0,0,1)-(2,0,1) is a rim and (0,0,1)-(2,3,1) a diagonal. Bottom edges
// and the diagonals of the side faces end up as Other.
EdgeKind Classify(const MeshEdge_t& e, double top) {
  const bool vertical = e.end0->x == e.end1->x && e.end0->y == e.end1->y;
  if (vertical) return EdgeKind::Vertical;
  if (e.end0->z != top || e.end1->z != top) return EdgeKind::Other;
  const bool diagonal = e.end0->x != e.end1->x && e.end0->y != e.end1->y;
  return diagonal ? EdgeKind::TopDiagonal : EdgeKind::TopRim;
}

TEST(GeomMarkSilhouetteEdges, ClosedBoxAsTheRuleSays) {
  struct Case {
    double tolerance;
    bool diagonalMarked;
  };
  // The top diagonal lies between two triangles with the same normal, and the cases place its
  // switch at a tolerance of exactly 1, inclusive. 0.999 still leaves it unmarked.
  for (const Case c : {Case{0.0, false}, Case{0.5, false}, Case{0.999, false}, Case{1.0, true}, Case{2.0, true}}) {
    // A new box for every tolerance, because marks are not cleared by a later call and would carry
    // over from one case to the next.
    GeomHandle g = GeomWith(Meshes(BoxMesh({0, 0, 0}, {2, 3, 1})));
    GeomMarkSilhouetteEdges(c.tolerance, 1, g.get());
    EXPECT_NE(g->flags & GEOM_F_EDGES_MARKED, 0);
    const Mesh_t* m = FirstMesh(g.get());
    int rims = 0, diagonals = 0;
    for (int32_t i = 0; i < m->edgeCount; ++i) {
      const MeshEdge_t& e = m->edges[i];
      if (e.flags & MESH_F_HIDDEN) continue;
      const bool marked = (e.flags & MESH_F_SILHOUETTE) != 0;
      switch (Classify(e, 1.0)) {
        case EdgeKind::Vertical:
          EXPECT_FALSE(marked) << "vertical edge " << i;
          break;
        case EdgeKind::TopRim:
          ++rims;
          EXPECT_TRUE(marked) << "top rim edge " << i;
          break;
        case EdgeKind::TopDiagonal:
          ++diagonals;
          EXPECT_EQ(marked, c.diagonalMarked) << "tolerance " << c.tolerance;
          break;
        case EdgeKind::Other:
          break;
      }
    }
    // Without these counts the loop would also pass if no edge had been classified as a rim or a
    // diagonal. The top rectangle has four sides and one diagonal.
    EXPECT_EQ(rims, 4);
    EXPECT_EQ(diagonals, 1);
  }
}

TEST(GeomMarkSilhouetteEdges, OpenEdgesAreMarkedAndNoMarkIsCleared) {
  // A single square: its four border edges have one triangle each.
  MeshPtr m = NewMesh();
  AddQuad(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  GeomHandle g = GeomWith(Meshes(std::move(m)));
  Mesh_t* mesh = FirstMesh(g.get());
  int diagonal = -1;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    // The square is two triangles, so the diagonal is the one edge with a triangle on both sides.
    if (mesh->edges[i].t0 != nullptr && mesh->edges[i].t1 != nullptr) diagonal = i;
  }
  ASSERT_GE(diagonal, 0);
  // At tolerance 0 a flat diagonal gets no mark of its own, as the box test shows, so a mark found
  // there afterwards must be this one.
  mesh->edges[diagonal].flags |= MESH_F_SILHOUETTE;  // set before: stays
  GeomMarkSilhouetteEdges(0.0, 1, g.get());
  int marked = 0;
  for (int32_t i = 0; i < mesh->edgeCount; ++i) {
    if (mesh->edges[i].flags & MESH_F_HIDDEN) continue;
    marked += (mesh->edges[i].flags & MESH_F_SILHOUETTE) ? 1 : 0;
  }
  // Four border edges marked by the call and the diagonal marked beforehand.
  EXPECT_EQ(marked, 5);
}

TEST(GeomMarkSilhouetteEdges, DisabledOrEmpty) {
  GeomHandle g = GeomWith(Meshes(BoxMesh({0, 0, 0}, {1, 1, 1})));
  // A zero second argument turns the call off: neither the edges nor the geometry's own flag may
  // change.
  GeomMarkSilhouetteEdges(1.0, 0, g.get());
  EXPECT_EQ(g->flags & GEOM_F_EDGES_MARKED, 0);
  const Mesh_t* m = FirstMesh(g.get());
  for (int32_t i = 0; i < m->edgeCount; ++i) EXPECT_EQ(m->edges[i].flags & MESH_F_SILHOUETTE, 0);
  GeomHandle empty = GeomWith({});
  GeomMarkSilhouetteEdges(1.0, 1, empty.get());
  EXPECT_EQ(empty->flags, GEOM_F_EDGES_MARKED);
  // Goes from an empty ring to a destroyed one. The flag is reset as well, so the next call has to
  // set it again for the check to pass.
  RingDestroy(&empty->meshes);
  empty->flags = 0;
  GeomMarkSilhouetteEdges(1.0, 1, empty.get());
  EXPECT_EQ(empty->flags, GEOM_F_EDGES_MARKED);
  // There is no result to compare; returning at all is the check.
  GeomMarkSilhouetteEdges(1.0, 1, nullptr);
}

// ---- Flat areas, sections, distances ------------------------------------------------

TEST(GeomFlatAreaBoundaries, EveryMeshInOrder) {
  GeomHandle g = GeomWith(Meshes(BoxMesh({0, 0, 0}, {1, 1, 1}), BoxMesh({5, 0, 2}, {6, 1, 4})));
  // An impossible pointer as a marker: the call must overwrite it, with null when there is nothing
  // to report. The list takes ownership after ERR_OK is asserted, so the marker is never freed.
  TraceListNode_t* raw = reinterpret_cast<TraceListNode_t*>(0x1);
  ASSERT_EQ(GeomFlatAreaBoundaries(g.get(), &raw), ERR_OK);
  ListPtr list(raw);
  ASSERT_EQ(TraceListCount(raw), 4);  // top and bottom of each box
  std::vector<double> heights;
  const TraceListNode_t* node = raw;
  // The list is a ring without a null end, so the walk stops when it is back at the first node.
  do {
    ASSERT_NE(node->trace, nullptr);
    EXPECT_TRUE(TraceIsClosed(node->trace));
    Box_t box;
    TraceBox(node->trace, &box);
    heights.push_back(box.min[2]);
    EXPECT_EQ(box.min[2], box.max[2]);
    node = TraceListNext(node);
  } while (node != raw);
  // The first box's areas come before the second's.
  EXPECT_LE(std::max(heights[0], heights[1]), 1.0);
  EXPECT_GE(std::min(heights[2], heights[3]), 2.0);
  GeomHandle empty = GeomWith({});
  // Reusing raw loses nothing, since the first list is owned by the ListPtr above.
  raw = reinterpret_cast<TraceListNode_t*>(0x1);
  ASSERT_EQ(GeomFlatAreaBoundaries(empty.get(), &raw), ERR_OK);
  EXPECT_EQ(raw, nullptr);
}

TEST(GeomUpwardFlatAreaBoundaries, TheTopOfEveryMeshInOrder) {
  GeomHandle g = GeomWith(Meshes(BoxMesh({0, 0, 0}, {1, 1, 1}), BoxMesh({5, 0, 2}, {6, 1, 4})));
  TraceListNode_t* raw = reinterpret_cast<TraceListNode_t*>(0x1);
  ASSERT_EQ(GeomUpwardFlatAreaBoundaries(g.get(), &raw), ERR_OK);
  ListPtr list(raw);
  ASSERT_EQ(TraceListCount(raw), 2);
  // Heights of the two tops in mesh order; the bottoms at 0 and 2 must not appear.
  const double tops[] = {1, 4};
  const TraceListNode_t* node = raw;
  for (double top : tops) {
    Box_t box;
    TraceBox(node->trace, &box);
    EXPECT_TRUE(TraceIsClosed(node->trace));
    EXPECT_EQ(box.min[2], top);
    EXPECT_EQ(box.max[2], top);
    node = TraceListNext(node);
  }
  GeomHandle empty = GeomWith({});
  raw = reinterpret_cast<TraceListNode_t*>(0x1);
  ASSERT_EQ(GeomUpwardFlatAreaBoundaries(empty.get(), &raw), ERR_OK);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(GeomUpwardFlatAreaBoundaries(nullptr, &raw), ERR_BAD_ARG);
}

TEST(GeomPlaneSection, BoxAtMidHeightGivesOneClosedSection) {
  GeomHandle g = GeomWith(Meshes(BoxMesh({0, 0, 0}, {2, 3, 4})));
  const Vec3_t point{0, 0, 2}, normal{0, 0, 1};
  TraceListNode_t* raw = nullptr;
  ASSERT_EQ(GeomPlaneSection(1, &point, &normal, g.get(), &raw), ERR_OK);
  ListPtr list(raw);
  ASSERT_EQ(TraceListCount(raw), 1);
  EXPECT_TRUE(TraceIsClosed(raw->trace));
  double length = 0;
  TraceLength(raw->trace, &length);
  // The outline of the 2 by 3 box is 2 * (2 + 3) = 10 long, at any height between bottom and top.
  EXPECT_NEAR(length, 10.0, 1e-9);
  // A plane above the part gives nothing.
  const Vec3_t above{0, 0, 9};
  TraceListNode_t* none = nullptr;
  ASSERT_EQ(GeomPlaneSection(1, &above, &normal, g.get(), &none), ERR_OK);
  EXPECT_EQ(none, nullptr);
}

// Two open halves of a square tube, one mesh each: unchained two open
// traces, chained one closed loop.
TEST(GeomPlaneSection, ChainingJoinsTheSectionsOfSeveralMeshes) {
  // Quads are given as a corner and two edge vectors, whose cross product points outwards: (2,0,0)
  // x (0,0,2) = (0,-4,0) for the front. The meshes touch along two upright edges but share no
  // topology.
  auto halves = [] {
    MeshPtr a = NewMesh();
    MeshPtr b = NewMesh();
    AddQuad(a.get(), {0, 0, 0}, {2, 0, 0}, {0, 0, 2});  // front, -y
    AddQuad(a.get(), {2, 0, 0}, {0, 2, 0}, {0, 0, 2});  // right, +x
    AddQuad(b.get(), {2, 2, 0}, {-2, 0, 0}, {0, 0, 2});  // back, +y
    AddQuad(b.get(), {0, 2, 0}, {0, -2, 0}, {0, 0, 2});  // left, -x
    MeshBuildTopology(a.get());
    MeshBuildTopology(b.get());
    return GeomWith(Meshes(std::move(a), std::move(b)));
  };
  const Vec3_t point{0, 0, 1}, normal{0, 0, 1};
  GeomHandle g = halves();
  TraceListNode_t* raw = nullptr;
  ASSERT_EQ(GeomPlaneSection(0, &point, &normal, g.get(), &raw), ERR_OK);
  ListPtr unchained(raw);
  ASSERT_EQ(TraceListCount(raw), 2);
  EXPECT_FALSE(TraceIsClosed(raw->trace));
  TraceListNode_t* joined = nullptr;
  // The same geometry is cut again with chaining switched on. Each list has its own ListPtr,
  // because both results are live at once.
  ASSERT_EQ(GeomPlaneSection(1, &point, &normal, g.get(), &joined), ERR_OK);
  ListPtr chained(joined);
  ASSERT_EQ(TraceListCount(joined), 1);
  EXPECT_TRUE(TraceIsClosed(joined->trace));
  double length = 0;
  TraceLength(joined->trace, &length);
  // Four sides of length 2, of which each mesh contributes two.
  EXPECT_NEAR(length, 8.0, 1e-9);
  EXPECT_EQ(GeomPlaneSection(1, nullptr, &normal, g.get(), &joined), ERR_BAD_ARG);
}

TEST(GeomMaxDistanceFromLine, LargestOverTheMeshesAgainstBruteForce) {
  // A fixed seed, so a failing round can be repeated.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-5, 5);
  for (int round = 0; round < 20; ++round) {
    const Vec3_t lo1{u(rng), u(rng), u(rng)}, lo2{u(rng), u(rng), u(rng)};
    GeomHandle g = GeomWith(Meshes(BoxMesh(lo1, {lo1.x + 1, lo1.y + 2, lo1.z + 3}),
                                   BoxMesh(lo2, {lo2.x + 2, lo2.y + 1, lo2.z + 0.5})));
    Vec3_t dir{u(rng), u(rng), u(rng)};
    const double len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // The reference below projects onto dir without dividing by its length, which is right only
    // for a unit vector.
    dir = Vec3_t{dir.x / len, dir.y / len, dir.z / len};
    const Vec3_t p{u(rng), u(rng), u(rng)};
    double expected = 0;
    const RingNode_t* node = RingFirstNode(g->meshes);
    do {
      Mesh_t* m = nullptr;
      // The ring node stores the mesh pointer as raw payload bytes, so it is copied out and not
      // cast.
      memcpy(&m, node->payload, sizeof m);
      // Looking at vertices is enough: the distance from a line is a convex function, so over a
      // triangle it is largest at a corner.
      for (int32_t i = 0; i < m->vertexCount; ++i) {
        const MeshVertex_t& v = m->vertices[i];
        if (v.flags & MESH_F_HIDDEN) continue;
        const Vec3_t d{v.x - p.x, v.y - p.y, v.z - p.z};
        // t is the position along the line and r what remains at right angles to it. For d =
        // (3,4,5) and dir = (0,0,1), t = 5, r = (3,4,0) and the distance is 5.
        const double t = d.x * dir.x + d.y * dir.y + d.z * dir.z;
        const Vec3_t r{d.x - t * dir.x, d.y - t * dir.y, d.z - t * dir.z};
        expected = std::max(expected, std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z));
      }
      node = RingNodeNext(node);
    } while (node != RingFirstNode(g->meshes));
    double distance = -1;
    GeomMaxDistanceFromLine(g.get(), &p, &dir, &distance);
    EXPECT_NEAR(distance, expected, 1e-9);
  }
  // Starts at -1, which no distance can be, so the 0 expected for a null geometry must have been
  // written by the call.
  double distance = -1;
  const Vec3_t o{0, 0, 0}, z{0, 0, 1};
  GeomMaxDistanceFromLine(nullptr, &o, &z, &distance);
  EXPECT_EQ(distance, 0);
}

}  // namespace
