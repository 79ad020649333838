// Geometry group records: sizes of the header forms, round trips at every
// archive version, golden records of an independent script
// (tests/data/surface/make_group_records.py), the count patch, and streams
// cut or lying about their counts.
#include "surface/GeomArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ring.h"
#include "base/stream.h"
#include "base/UStr.h"
#include "mesh/MeshArchive.h"
#include "mesh/MeshFaceSet.h"

namespace {

// GeomFree takes the address of a pointer, so the deleter passes the address of its own by-value
// parameter. The unique_ptr's stored pointer is not touched by that.
struct GeomDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomDeleter>;

// unique_ptr skips its deleter for a null pointer, so a failed open does not end in
// fclose(nullptr).
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// tmpfile opens for update in binary mode, so one stream serves for writing, rewinding and
// reading, and the file vanishes when it is closed.
File Temp() { return File(std::tmpfile()); }

// Takes the current position as the length, so the stream must stand at the end of what was
// written. The rewind is also what the C library requires between writing and reading one stream.
// Afterwards the position is back at the same end.
std::string Contents(FILE* f) {
  const long end = std::ftell(f);
  std::string out(static_cast<size_t>(end), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  return out;
}

// Returns the stream at its start. A reader meets end of file after exactly these bytes, which is
// how the tests imitate cut records.
File FromBytes(const std::string& bytes) {
  File f = Temp();
  std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

// Collects the mesh pointers in ring order. They are borrowed: they stay valid as long as the
// geometry does.
std::vector<const Mesh_t*> Meshes(const Geom_t* g) {
  std::vector<const Mesh_t*> out;
  const RingNode_t* first = RingFirstNode(g->meshes);
  // The ring is circular, so the walk ends on coming back to the first node; without that break it
  // would never stop. An empty ring gives a null first node and an empty result.
  for (const RingNode_t* n = first; n != nullptr;) {
    out.push_back(*static_cast<Mesh_t* const*>(n->payload));
    n = RingNodeNext(n);
    if (n == first) break;
  }
  return out;
}

// A geometry of two meshes: a closed box and an open square, coordinates
// exact in single precision.
GeomHandle TwoMeshes(const char16_t* name) {
  Geom_t* g = nullptr;
  EXPECT_EQ(GeomCreate(1, GEOM_SRC_STL_BINARY, &g), ERR_OK);
  UStrCopyBounded(g->name, 256, name);
  // Vertices 0 to 3 go round the floor at z = 0, and vertex k + 4 lies above vertex k at z = 1.5.
  // The triangles below wind outward: 0, 2, 1 on the floor has its normal pointing down.
  const double box[] = {0, 0, 0, 2, 0, 0, 2, 3, 0, 0, 3, 0, 0, 0, 1.5, 2, 0, 1.5, 2, 3, 1.5, 0, 3, 1.5};
  const int32_t boxTriangles[] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                  1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  // 0.25 and 1.5 are sums of powers of two. A value such as 0.1 would be rounded by a single
  // precision record and fail the exact comparison in ExpectSameMeshes.
  const double square[] = {-1, -1, 0.25, 1, -1, 0.25, 1, 1, 0.25, -1, 1, 0.25};
  const int32_t squareTriangles[] = {0, 1, 2, 0, 2, 3};
  Mesh_t* m = nullptr;
  EXPECT_EQ(MeshFaceSetBuildTemp(box, 8, boxTriangles, 12, &m), ERR_OK);
  // On success the geometry owns the mesh, so m can be reused for the next one without freeing it.
  EXPECT_EQ(GeomAddMesh(m, g), ERR_OK);
  EXPECT_EQ(MeshFaceSetBuildTemp(square, 4, squareTriangles, 2, &m), ERR_OK);
  EXPECT_EQ(GeomAddMesh(m, g), ERR_OK);
  return GeomHandle(g);
}

// Coordinates are compared exactly and in stored order. The ASSERTs on the counts guard the
// indexing below them; they leave this helper, while the calling test goes on.
void ExpectSameMeshes(const Geom_t* a, const Geom_t* b, const std::string& what) {
  EXPECT_EQ(UStrCompare(a->name, b->name), 0) << what;
  EXPECT_EQ(a->metric, b->metric) << what;
  EXPECT_EQ(a->sourceKind, b->sourceKind) << what;
  const auto ma = Meshes(a), mb = Meshes(b);
  ASSERT_EQ(ma.size(), mb.size()) << what;
  for (size_t k = 0; k < ma.size(); ++k) {
    ASSERT_EQ(ma[k]->vertexCount, mb[k]->vertexCount) << what;
    EXPECT_EQ(ma[k]->triangleCount, mb[k]->triangleCount) << what;
    for (int32_t i = 0; i < ma[k]->vertexCount; ++i) {
      EXPECT_EQ(ma[k]->vertices[i].x, mb[k]->vertices[i].x) << what;
      EXPECT_EQ(ma[k]->vertices[i].y, mb[k]->vertices[i].y) << what;
      EXPECT_EQ(ma[k]->vertices[i].z, mb[k]->vertices[i].z) << what;
    }
  }
}

TEST(GeomArchive, EmptyGeometryIsTheCountAloneOrTheWholeWingedHeader) {
  Geom_t* raw = nullptr;
  ASSERT_EQ(GeomCreate(0, 0, &raw), ERR_OK);
  GeomHandle empty(raw);
  File f = Temp();
  ASSERT_EQ(GeomWriteGroup(4, f.get(), empty.get()), ERR_OK);
  EXPECT_EQ(std::ftell(f.get()), 4);
  std::rewind(f.get());
  // A non-null address that is never dereferenced. It tells an output left alone from one set to
  // null, which a null start value could not.
  Geom_t* sentinel = reinterpret_cast<Geom_t*>(&empty);
  Geom_t* out = sentinel;
  EXPECT_EQ(GeomReadGroup(4, f.get(), &out), ERR_OK);
  EXPECT_EQ(out, sentinel);

  File w = Temp();
  ASSERT_EQ(GeomWriteGroupWinged(w.get(), empty.get()), ERR_OK);
  // The header is the count (4 bytes), the name (129 units of 2 bytes, 258), metric (4) and
  // sourceKind (4): 4 + 258 + 4 + 4 = 270.
  EXPECT_EQ(std::ftell(w.get()), 270);
  File h = Temp();
  ASSERT_EQ(GeomWriteGroupHeader(h.get(), empty.get()), ERR_OK);
  EXPECT_EQ(std::ftell(h.get()), 270);
  // The header writer refuses a null geometry, while GeomWriteGroup below takes it as an empty
  // one.
  EXPECT_EQ(GeomWriteGroupHeader(h.get(), nullptr), ERR_BAD_ARG);
  // A null geometry writes a count of 0.
  File n = Temp();
  EXPECT_EQ(GeomWriteGroup(3, n.get(), nullptr), ERR_OK);
  EXPECT_EQ(Contents(n.get()), std::string(4, '\0'));
}

TEST(GeomArchive, NamesKeepTheirFirst129Units) {
  std::u16string longName;
  // The letters run through the alphabet, so a name cut at the wrong place or shifted by a unit
  // would not compare equal. All 200 units fit the bound of 256 in TwoMeshes, which leaves the
  // shortening to the archive.
  for (int i = 0; i < 200; ++i) longName.push_back(static_cast<char16_t>(u'A' + i % 26));
  GeomHandle g = TwoMeshes(longName.c_str());
  File f = Temp();
  ASSERT_EQ(GeomWriteGroup(4, f.get(), g.get()), ERR_OK);
  std::rewind(f.get());
  Geom_t* out = nullptr;
  ASSERT_EQ(GeomReadGroup(4, f.get(), &out), ERR_OK);
  GeomHandle back(out);
  EXPECT_EQ(std::u16string(back->name), longName.substr(0, 129));
}

TEST(GeomArchive, RoundTripsAtEveryVersion) {
  // U+00E4 fits in one byte but U+20AC does not, so the name survives only if whole 16-bit units
  // are stored.
  GeomHandle g = TwoMeshes(u"Teil \u00e4\u20ac");
  for (const double v : {2.4, 2.5, 2.54, 2.6, 3.0, 3.5, 4.0, 5.0}) {
    File f = Temp();
    ASSERT_EQ(GeomWriteGroup(v, f.get(), g.get()), ERR_OK) << v;
    const long end = std::ftell(f.get());
    std::rewind(f.get());
    Geom_t* out = nullptr;
    ASSERT_EQ(GeomReadGroup(v, f.get(), &out), ERR_OK) << v;
    GeomHandle back(out);
    // The reader must stop exactly where the writer did; otherwise whatever follows the group in a
    // larger stream would be read from the wrong place.
    EXPECT_EQ(std::ftell(f.get()), end) << v;
    ExpectSameMeshes(g.get(), back.get(), "version " + std::to_string(v));
    EXPECT_NE(back->changeStamp, 0);
  }
}

// Builds the expected stream from the header and direct calls of one mesh writer, then compares it
// byte for byte with the group writer's output. A wrong choice of record form shows even if it
// could be read back.
TEST(GeomArchive, MeshRecordFormFollowsTheVersion) {
  GeomHandle g = TwoMeshes(u"g");
  const auto meshes = Meshes(g.get());
  struct Case {
    double version;
    ErrorKind (*write)(FILE*, const Mesh_t*);
  };
  // The forms do not follow the version in steps: 2.5 and 2.54 have winged forms of their own,
  // while 2.4 below them and 2.6 above them both use the V3 face set.
  const Case cases[] = {{4, MeshArchiveWriteFaceSetV4},   {3.5, MeshArchiveWriteFaceSetV3},
                        {3, MeshArchiveWriteFaceSetV3},   {2.54, MeshArchiveWriteWingedFloat},
                        {2.5, MeshArchiveWriteWinged},    {2.6, MeshArchiveWriteFaceSetV3},
                        {2.4, MeshArchiveWriteFaceSetV3}};
  for (const Case& c : cases) {
    File group = Temp(), header = Temp(), expected = Temp();
    ASSERT_EQ(GeomWriteGroup(c.version, group.get(), g.get()), ERR_OK);
    ASSERT_EQ(GeomWriteGroupHeader(expected.get(), g.get()), ERR_OK);
    for (const Mesh_t* m : meshes) ASSERT_EQ(c.write(expected.get(), m), ERR_OK);
    EXPECT_EQ(Contents(group.get()), Contents(expected.get())) << c.version;
  }
  // The winged group writes winged float64 records at every version.
  File winged = Temp(), expected = Temp();
  ASSERT_EQ(GeomWriteGroupWinged(winged.get(), g.get()), ERR_OK);
  ASSERT_EQ(GeomWriteGroupHeader(expected.get(), g.get()), ERR_OK);
  for (const Mesh_t* m : meshes) ASSERT_EQ(MeshArchiveWriteWinged(expected.get(), m), ERR_OK);
  EXPECT_EQ(Contents(winged.get()), Contents(expected.get()));
}

std::string ReadData(const std::string& name) {
  FILE* f = std::fopen((std::string(QUENLOW_TEST_DATA) + "/surface/" + name).c_str(), "rb");
  EXPECT_NE(f, nullptr) << name;
  // EXPECT_NE records the failure but does not stop, so this return keeps fread away from a null
  // stream.
  if (f == nullptr) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Checks the fixed content shared by the golden files. A round trip would still pass if writer and
// reader made the same mistake; bytes from elsewhere would not.
void ExpectGoldenSquare(const Geom_t* g, const std::string& what) {
  EXPECT_EQ(std::u16string(g->name), u"Teil \u00e4") << what;
  EXPECT_EQ(g->metric, 1) << what;
  EXPECT_EQ(g->sourceKind, 2) << what;
  const auto meshes = Meshes(g);
  ASSERT_EQ(meshes.size(), 1u) << what;
  const Mesh_t* m = meshes[0];
  EXPECT_EQ(std::u16string(m->name), u"Fl\u00e4che") << what;
  EXPECT_EQ(m->metric, 1) << what;
  ASSERT_EQ(m->vertexCount, 4) << what;
  EXPECT_EQ(m->triangleCount, 2) << what;
  // The last corner is lifted to z = 0.5, so mixed-up coordinates or vertices do not go unnoticed.
  const double expected[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0.5}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->vertices[i].x, expected[i][0]) << what << " " << i;
    EXPECT_EQ(m->vertices[i].y, expected[i][1]) << what << " " << i;
    EXPECT_EQ(m->vertices[i].z, expected[i][2]) << what << " " << i;
  }
}

TEST(GeomArchive, GoldenRecordsOfAnIndependentWriterRead) {
  const std::pair<const char*, double> narrow[] = {{"2.4", 2.4}, {"2.5", 2.5}, {"2.54", 2.54}, {"2.6", 2.6},
                                                   {"3", 3},     {"3.5", 3.5}, {"4", 4}};
  for (const auto& [label, v] : narrow) {
    const std::string name = std::string("group_narrow_") + label + ".bin";
    const std::string bytes = ReadData(name);
    File f = FromBytes(bytes);
    Geom_t* out = nullptr;
    ASSERT_EQ(GeomReadGroupNarrow(v, f.get(), &out), ERR_OK) << name;
    GeomHandle g(out);
    ExpectGoldenSquare(g.get(), name);
    EXPECT_EQ(std::ftell(f.get()), static_cast<long>(bytes.size())) << name;
    if (v <= 2.5) {
      // The version-free winged reader takes the same record.
      File again = FromBytes(bytes);
      // out still holds the pointer that g owns. Should this read fail, the ASSERT leaves before
      // g2 could take that pointer and free it a second time.
      ASSERT_EQ(GeomArchiveReadGroupNarrow(again.get(), &out), ERR_OK) << name;
      GeomHandle g2(out);
      ExpectGoldenSquare(g2.get(), name + " versionless");
    }
  }
  for (const auto& [label, v] : {std::pair{"3", 3.0}, std::pair{"4", 4.0}}) {
    const std::string name = std::string("group_wide_") + label + ".bin";
    File f = FromBytes(ReadData(name));
    Geom_t* out = nullptr;
    ASSERT_EQ(GeomReadGroup(v, f.get(), &out), ERR_OK) << name;
    GeomHandle g(out);
    ExpectGoldenSquare(g.get(), name);
  }
}

TEST(GeomArchive, CutRecordsFailAndHandNothingOut) {
  GeomHandle g = TwoMeshes(u"cut");
  for (const double v : {2.5, 2.54, 3.0, 4.0}) {
    File f = Temp();
    ASSERT_EQ(GeomWriteGroup(v, f.get(), g.get()), ERR_OK);
    const std::string bytes = Contents(f.get());
    // Tries every proper prefix, from the empty stream to one byte short of the full record.
    for (size_t n = 0; n < bytes.size(); ++n) {
      File cut = FromBytes(bytes.substr(0, n));
      Geom_t* sentinel = reinterpret_cast<Geom_t*>(&g);
      Geom_t* out = sentinel;
      const ErrorKind rc = GeomReadGroup(v, cut.get(), &out);
      EXPECT_NE(rc, ERR_OK) << v << " " << n;
      EXPECT_EQ(out, sentinel) << v << " " << n;
      // Inside the header fields every cut is a short read.
      if (n < 270) {
        // Beyond the header the error comes from reading a mesh, so there the test asks only for
        // some failure.
        EXPECT_EQ(rc, ERR_READ) << v << " " << n;
      }
    }
  }
  // The narrow header: a stream ending inside sourceKind.
  const std::string golden = ReadData("group_narrow_3.bin");
  // In the narrow header the name takes 129 bytes: count 0 to 4, name 4 to 133, metric 133 to 137,
  // sourceKind 137 to 141. A cut at 139 leaves two of its four bytes.
  File cut = FromBytes(golden.substr(0, 139));
  Geom_t* out = nullptr;
  EXPECT_EQ(GeomReadGroupNarrow(3, cut.get(), &out), ERR_READ);
  EXPECT_EQ(out, nullptr);
}

TEST(GeomArchive, CountsThatLie) {
  const std::string golden = ReadData("group_wide_4.bin");
  auto withCount = [&](int32_t count) {
    std::string b = golden;
    std::memcpy(b.data(), &count, 4);
    return b;
  };
  // The golden record holds one mesh, so these counts run out of bytes at the second. The mesh
  // already read is not handed out.
  for (const int32_t count : {2, 3, INT32_MAX}) {
    File f = FromBytes(withCount(count));
    Geom_t* out = nullptr;
    EXPECT_EQ(GeomReadGroup(4, f.get(), &out), ERR_READ) << count;
    EXPECT_EQ(out, nullptr);
  }
  // A negative count is not treated like 0: the header is still read and a geometry without meshes
  // comes back, whereas 0 ends the read after the count.
  for (const int32_t count : {-1, INT32_MIN}) {
    File f = FromBytes(withCount(count));
    Geom_t* out = nullptr;
    ASSERT_EQ(GeomReadGroup(4, f.get(), &out), ERR_OK) << count;
    GeomHandle g(out);
    EXPECT_EQ(GeomMeshCount(g.get()), 0);
    EXPECT_EQ(std::u16string(g->name), u"Teil \u00e4");
  }
  // A name without a terminator stays within its 129 units.
  std::string unterminated = golden;
  // Fills bytes 4 to 261 with 129 units, low byte first, leaving no zero unit inside the field.
  // The reader has to end the name itself.
  for (size_t i = 4; i < 4 + 258; i += 2) {
    unterminated[i] = 'x';
    unterminated[i + 1] = 0;
  }
  File f = FromBytes(unterminated);
  Geom_t* out = nullptr;
  ASSERT_EQ(GeomReadGroup(4, f.get(), &out), ERR_OK);
  GeomHandle g(out);
  EXPECT_EQ(std::u16string(g->name), std::u16string(129, u'x'));
}

TEST(GeomArchive, NarrowCountOfZeroIsNothingOrAnEmptyGeometry) {
  // A narrow record of count 0 with its whole header, as old files hold it.
  std::string bytes(141, '\0');
  std::memcpy(bytes.data() + 4, "Leer", 4);
  const int32_t metric = 1, source = 99;
  std::memcpy(bytes.data() + 133, &metric, 4);
  std::memcpy(bytes.data() + 137, &source, 4);
  File winged = FromBytes(bytes);
  Geom_t* out = nullptr;
  ASSERT_EQ(GeomArchiveReadGroupNarrow(winged.get(), &out), ERR_OK);
  GeomHandle g(out);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(GeomMeshCount(g.get()), 0);
  EXPECT_EQ(std::u16string(g->name), u"Leer");
  EXPECT_EQ(g->metric, 1);
  // The source kind comes back as stored, even for an arbitrary 99.
  EXPECT_EQ(g->sourceKind, 99);
  EXPECT_EQ(std::ftell(winged.get()), 141);
  // The versioned narrow reader stops after the count.
  File versioned = FromBytes(bytes);
  Geom_t* sentinel = reinterpret_cast<Geom_t*>(&g);
  Geom_t* none = sentinel;
  ASSERT_EQ(GeomReadGroupNarrow(3, versioned.get(), &none), ERR_OK);
  EXPECT_EQ(none, sentinel);
  EXPECT_EQ(std::ftell(versioned.get()), 4);
  // Cut inside the header: a short read, nothing made.
  for (size_t n = 0; n < bytes.size(); ++n) {
    File cut = FromBytes(bytes.substr(0, n));
    Geom_t* o = nullptr;
    EXPECT_EQ(GeomArchiveReadGroupNarrow(cut.get(), &o), ERR_READ) << n;
    EXPECT_EQ(o, nullptr);
  }
}

TEST(GeomArchive, PatchCountRewritesTheFirstWordAndReturns) {
  GeomHandle g = TwoMeshes(u"p");
  File f = Temp();
  ASSERT_EQ(GeomWriteGroup(4, f.get(), g.get()), ERR_OK);
  const long end = std::ftell(f.get());
  ASSERT_EQ(GeomArchivePatchCount(f.get(), 7), ERR_OK);
  // The position must come back to the end so that a caller can go on writing. Contents below also
  // relies on it for the length.
  EXPECT_EQ(std::ftell(f.get()), end);
  const std::string bytes = Contents(f.get());
  int32_t first = 0;
  std::memcpy(&first, bytes.data(), 4);
  EXPECT_EQ(first, 7);
}

}  // namespace
