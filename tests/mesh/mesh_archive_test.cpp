// Mesh archive records: golden records of every form laid out by an
// independent script, round trips, the version dispatch, the environment
// switch of the face-set reader, and damaged records of every kind.
#include "mesh/MeshArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mesh/MeshCheck.h"
#include "mesh/MeshMeasure.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/scoped_env.h"

using namespace meshtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Reads a golden record whole, in binary mode so no byte is translated. A file that can't be
// opened records a failure but still returns an empty buffer, so the calling test carries on and
// fails again at its own checks.
Bytes ReadData(const std::string& name) {
  std::ifstream in(std::string(QUENLOW_TEST_DATA) + "/mesh/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes a write produces, through a seekable temporary file.
Bytes Written(const std::function<ErrorKind(FILE*)>& write, ErrorKind expected = ERR_OK) {
  // The return code is checked here against `expected`, and the bytes are returned whatever it
  // was, so a caller can also look at what a write that stored nothing left behind.
  FILE* f = tmpfile();
  EXPECT_EQ(write(f), expected);
  fflush(f);
  Bytes out;
  rewind(f);
  // An int, not a char: fgetc gives 0 to 255 or EOF, and in a char a data byte of 0xff could be
  // taken for the end of the file.
  int c = 0;
  while ((c = fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
  fclose(f);
  return out;
}

using ReadFn = ErrorKind (*)(FILE*, Mesh_t**);

// Reads the first `size` bytes (all when size is -1); the stream position
// after the read in *consumed.
ErrorKind ReadBytes(ReadFn read, const Bytes& bytes, Mesh_t** out, long size = -1, long* consumed = nullptr) {
  // Works on a copy, so the caller's bytes stay as they are. `size` must not exceed the record's
  // length, since it is added to begin() unchecked.
  Bytes data(bytes.begin(), size < 0 ? bytes.end() : bytes.begin() + size);
  data.push_back(0);  // fmemopen refuses an empty buffer; the spare byte is never read
  // The real length, without the spare byte. The stream opens over just these n bytes, so a reader
  // that wants more meets the end of file as it would in a file cut short.
  const size_t n = data.size() - 1;
  FILE* f = fmemopen(data.data(), n == 0 ? 1 : n, "rb");
  // For an empty record the stream holds one byte, and taking it here leaves the reader at the end
  // of the data. In that case *consumed counts this byte too.
  if (n == 0) fgetc(f);
  const ErrorKind rc = read(f, out);
  if (consumed != nullptr) *consumed = ftell(f);
  fclose(f);
  return rc;
}

// Sets the variable that controls the face-set reader for the length of a scope. Tests that need
// the weld pass null; NoDataCheckSkipsTheWeld passes a string to turn the weld off. Declare it
// before the read it is meant to affect.
class EnvGuard : public testsupport::ScopedEnv {
 public:
  explicit EnvGuard(const char* value) : ScopedEnv("HOSK2014_NODATACHECKONLOAD", value) {}
};

// Checks the one mesh that the golden records share: a unit-wide square at z = 0.5, cut by a
// diagonal into triangles 0-1-2 and 0-2-3. Four sides and the diagonal make the 5 edges. It
// returns void because the ASSERT macros need that, and a failed ASSERT leaves only this helper,
// not the test that called it.
void ExpectSquare(const Mesh_t* m) {
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::u16string(m->name), u"Square");
  EXPECT_EQ(m->metric, 1);
  EXPECT_EQ(m->vertexCount, 4);
  EXPECT_EQ(m->edgeCount, 5);
  EXPECT_EQ(m->triangleCount, 2);
  EXPECT_DOUBLE_EQ(m->box.min[2], 0.5);
  EXPECT_DOUBLE_EQ(m->box.max[0], 1);
  // The diagonal is the one edge with two triangles, so it shows whether both sides were linked,
  // and in the order of the triangles.
  const MeshEdge_t* diag = m->triangles[0].e2;
  EXPECT_EQ(diag->t0, &m->triangles[0]);
  EXPECT_EQ(diag->t1, &m->triangles[1]);
  for (int t = 0; t < 2; ++t) {
    EXPECT_DOUBLE_EQ(m->triangles[t].normal.z, 1);
    MeshVertex_t* c[3];
    ASSERT_EQ(MeshTriangleVertices(&m->triangles[t], c), ERR_OK);
    EXPECT_EQ(c[0], &m->vertices[0]);
    EXPECT_EQ(c[1], &m->vertices[t == 0 ? 1 : 2]);
    // Triangle 0 has corners 0, 1, 2 and triangle 1 has 0, 2, 3. Both turn the same way, which
    // fits the normals of +1 in z checked above.
    EXPECT_EQ(c[2], &m->vertices[t == 0 ? 2 : 3]);
  }
}

// Ties a golden file to the functions for its form, so that the golden, truncation and random
// damage tests run over the same table. A new form added to kForms is covered by those three at
// once.
struct Form {
  const char* golden;
  ReadFn read;
  ErrorKind (*write)(FILE*, const Mesh_t*);  // null: no writer of this form
};

const Form kForms[] = {
    {"faceset_v3.bin", MeshArchiveReadFaceSetV3, MeshArchiveWriteFaceSetV3},
    {"faceset_v4.bin", MeshArchiveReadFaceSetV4, MeshArchiveWriteFaceSetV4},
    {"faceset_narrow.bin", MeshArchiveReadFaceSetNarrow, nullptr},
    {"winged_v2.5.bin", MeshArchiveReadWingedNarrow, MeshArchiveWriteWinged},
    {"winged_v2.54.bin", MeshArchiveReadWingedFloat, MeshArchiveWriteWingedFloat},
};

TEST(MeshArchive, GoldenRecordsReadAndWriteBack) {
  // The face-set forms are read with the variable cleared, so the outcome doesn't hang on the
  // environment the tests are started in.
  EnvGuard env(nullptr);
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.golden);
    const Bytes golden = ReadData(f.golden);
    Mesh_t* m = nullptr;
    long consumed = 0;
    ASSERT_EQ(ReadBytes(f.read, golden, &m, -1, &consumed), ERR_OK);
    // Takes ownership straight after the read, so the mesh is freed even if a later ASSERT leaves
    // the test.
    MeshPtr owner(m);
    ExpectSquare(m);
    // The reader must stop exactly at the record's end. In a larger stream, one byte too many or
    // too few would put whatever follows out of step.
    EXPECT_EQ(consumed, static_cast<long>(golden.size()));
    if (f.write != nullptr) {
      EXPECT_EQ(Written([&](FILE* s) { return f.write(s, m); }), golden);
    }
  }
}

TEST(MeshArchive, WingedRecordKeepsTopologyAsStored) {
  const Bytes golden = ReadData("winged_v2.5.bin");
  Mesh_t* m = nullptr;
  ASSERT_EQ(ReadBytes(MeshArchiveReadWingedNarrow, golden, &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(m->edgeRefsPerVertex, -1);
  // Five edges, each listed at both of its ends, give 10 entries: 3 + 2 + 3 + 2 over vertices 0 to
  // 3, as the diagonal adds one at vertices 0 and 2.
  EXPECT_EQ(m->edgeRefCapacity, 10);
  EXPECT_EQ(m->vertices[0].edgeListCount, 3);
  EXPECT_EQ(m->vertices[0].edgeList[2], &m->edges[4]);
  EXPECT_EQ(m->vertices[1].edgeList, m->vertices[0].edgeList + 3);  // packed back to back
  EXPECT_EQ(m->visitCounter, 0);
  EXPECT_EQ(m->edges[0].t1, nullptr);
  // MeshCheck is judged by its output as well as its return code: a sound mesh must print nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(MeshCheck(m), ERR_OK);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A wrong entry in a vertex's edge list does not refuse the record. The reader leaves it out,
// shortens the count and keeps the order of the others, here edges 3 and 4 at vertex 3.
TEST(MeshArchive, StrayIncidentEntryIsDropped) {
  Mesh_t* m = nullptr;
  ASSERT_EQ(ReadBytes(MeshArchiveReadWingedNarrow, ReadData("winged_v2.5_stray_entry.bin"), &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(m->vertices[3].edgeListCount, 2);
  EXPECT_EQ(m->vertices[3].edgeList[0], &m->edges[3]);
  EXPECT_EQ(m->vertices[3].edgeList[1], &m->edges[4]);
}

TEST(MeshArchive, RoundTripsOfABuiltBox) {
  EnvGuard env(nullptr);
  MeshPtr box = BuiltBox({0.1, 0.2, 0.3}, {1.5, 2.5, 3.5});
  ASSERT_TRUE(box);
  box->triangles[0].normal.x = 0.123456789012345;  // a normal no float keeps
  // Pairs a writer with the reader of the same form. `keepsNormal` is true for the winged forms,
  // which store normals in double precision even where coordinates are floats; a face set stores
  // none, so the altered normal is lost.
  struct Case {
    ErrorKind (*write)(FILE*, const Mesh_t*);
    ReadFn read;
    bool floatCoords;
    bool keepsNormal;
  };
  for (const Case& c : {Case{MeshArchiveWriteWinged, MeshArchiveReadWingedNarrow, false, true},
                        Case{MeshArchiveWriteWingedFloat, MeshArchiveReadWingedFloat, true, true},
                        Case{MeshArchiveWriteFaceSetV3, MeshArchiveReadFaceSetV3, true, false},
                        Case{MeshArchiveWriteFaceSetV4, MeshArchiveReadFaceSetV4, false, false}}) {
    const Bytes bytes = Written([&](FILE* s) { return c.write(s, box.get()); });
    Mesh_t* m = nullptr;
    ASSERT_EQ(ReadBytes(c.read, bytes, &m), ERR_OK);
    MeshPtr owner(m);
    EXPECT_EQ(std::u16string(m->name), u"test");
    EXPECT_EQ(m->metric, box->metric);
    double volume = 0;
    ASSERT_EQ(MeshVolume(m, &volume), ERR_OK);
    // The sides are 1.5 - 0.1, 2.5 - 0.2 and 3.5 - 0.3. The tolerance covers corners that were
    // rounded to single precision when the box was built.
    EXPECT_NEAR(volume, 1.4 * 2.3 * 3.2, 1e-5);
    // Compares two truth values, so it fails in both directions: when a winged form loses the
    // normal, and when a face set somehow brings it back.
    EXPECT_EQ(m->triangles[0].normal.x == 0.123456789012345, c.keepsNormal);
    // Coordinates stored by MeshAddTriangle are already single precision:
    // both forms give them back exactly.
    EXPECT_EQ(m->vertices[0].x, box->vertices[0].x);
    (void)c.floatCoords;
  }
}

TEST(MeshArchive, DoubleCoordinatesSurviveOnlyInTheDoubleForms) {
  EnvGuard env(nullptr);
  const Bytes golden = ReadData("faceset_v4.bin");
  Mesh_t* m = nullptr;
  ASSERT_EQ(ReadBytes(MeshArchiveReadFaceSetV4, golden, &m), ERR_OK);
  MeshPtr owner(m);
  // Floats just above 1 are about 1.2e-7 apart, so this 1e-10 step rounds away to exactly 1 in a
  // float form and survives only where doubles are stored.
  m->vertices[1].x = 1.0000000001;
  struct Case {
    ErrorKind (*write)(FILE*, const Mesh_t*);
    ReadFn read;
    bool exact;
  };
  for (const Case& c : {Case{MeshArchiveWriteWinged, MeshArchiveReadWingedNarrow, true},
                        Case{MeshArchiveWriteWingedFloat, MeshArchiveReadWingedFloat, false},
                        Case{MeshArchiveWriteFaceSetV4, MeshArchiveReadFaceSetV4, true},
                        Case{MeshArchiveWriteFaceSetV3, MeshArchiveReadFaceSetV3, false}}) {
    const auto write = c.write;
    const auto read = c.read;
    const bool exact = c.exact;
    Mesh_t* back = nullptr;
    ASSERT_EQ(ReadBytes(read, Written([&](FILE* s) { return write(s, m); }), &back), ERR_OK);
    MeshPtr backOwner(back);
    EXPECT_EQ(back->vertices[1].x == 1.0000000001, exact);
    // Triangle 1 has corners 0, 2 and 3, so moving vertex 1 must leave its normal alone in the
    // four forms.
    EXPECT_DOUBLE_EQ(back->triangles[1].normal.z, 1);
  }
}

TEST(MeshArchive, FaceSetWritesOnlyVisibleTriangles) {
  MeshPtr box = BuiltBox();
  ASSERT_TRUE(box);
  // Hides one of the box's 12 triangles, so 11 are expected in the record. The vertices are still
  // written in full, which keeps the stored indices valid without renumbering.
  box->triangles[2].flags |= MESH_F_HIDDEN;
  const Bytes bytes = Written([&](FILE* s) { return MeshArchiveWriteFaceSetV4(s, box.get()); });
  int32_t nv = 0, nt = 0;
  // The counts follow 258 bytes of name and one 4-byte integer: vertices at 262, triangles at 266,
  // data from 270. A vertex takes three doubles (24 bytes), a triangle three indices (12 bytes).
  memcpy(&nv, bytes.data() + 262, 4);
  memcpy(&nt, bytes.data() + 266, 4);
  EXPECT_EQ(nv, box->vertexCount);
  EXPECT_EQ(nt, 11);
  EXPECT_EQ(bytes.size(), 270u + 24u * static_cast<size_t>(nv) + 12u * 11u);
}

TEST(MeshArchive, VersionDecidesTheForm) {
  EnvGuard env(nullptr);
  Mesh_t* m = nullptr;
  // The winged record keeps the normals exactly as the golden records hold them.
  ASSERT_EQ(ReadBytes(MeshArchiveReadWingedNarrow, ReadData("winged_v2.5.bin"), &m), ERR_OK);
  MeshPtr owner(m);
  // Versions from 4 up give the wide double form and those from 3 up to 4 the float one. Below 3
  // only 2.54 and 2.5 are written: 2.53 and 2.0 put out no bytes and still return ERR_OK, which
  // Written checks.
  struct Case {
    double version;
    const char* golden;  // null: nothing written
  };
  for (const Case& c : {Case{4, "faceset_v4.bin"}, Case{7.5, "faceset_v4.bin"}, Case{3.5, "faceset_v3.bin"},
                        Case{3, "faceset_v3.bin"}, Case{2.54, "winged_v2.54.bin"}, Case{2.5, "winged_v2.5.bin"},
                        Case{2.53, nullptr}, Case{2.0, nullptr}}) {
    SCOPED_TRACE(c.version);
    const Bytes bytes = Written([&](FILE* s) { return MeshArchiveWrite(s, m, c.version); });
    const Bytes want = c.golden == nullptr ? Bytes() : ReadData(c.golden);
    EXPECT_EQ(bytes.size(), want.size());
    // Finds the first differing byte, which says more on failure than comparing whole vectors. It
    // reaches want.size() only if the whole golden record matched.
    size_t diff = 0;
    while (diff < bytes.size() && diff < want.size() && bytes[diff] == want[diff]) ++diff;
    EXPECT_EQ(diff, want.size()) << "first difference at byte " << diff;
  }
  // Reading is more lenient than writing: 2.0 is read as the 2.5 form, though nothing is written
  // for it. With hasVersion 0 the number is ignored, so 9 also gives the 2.5 form. `wide`
  // separates the face sets: version 3 with wide 0 is the narrow one.
  struct ReadCase {
    int32_t wide, hasVersion;
    double version;
    const char* golden;
  };
  for (const ReadCase& c : {ReadCase{1, 1, 4, "faceset_v4.bin"}, ReadCase{1, 1, 3.2, "faceset_v3.bin"},
                            ReadCase{0, 1, 2.5, "winged_v2.5.bin"}, ReadCase{0, 1, 2.0, "winged_v2.5.bin"},
                            ReadCase{0, 0, 9, "winged_v2.5.bin"}, ReadCase{0, 1, 2.54, "winged_v2.54.bin"},
                            ReadCase{0, 1, 3, "faceset_narrow.bin"}}) {
    SCOPED_TRACE(c.golden);
    const Bytes golden = ReadData(c.golden);
    // The cast is harmless because the stream is opened for reading only and never writes to the
    // buffer.
    FILE* f = fmemopen(const_cast<unsigned char*>(golden.data()), golden.size(), "rb");
    Mesh_t* back = nullptr;
    EXPECT_EQ(MeshArchiveRead(f, c.wide, c.hasVersion, c.version, &back), ERR_OK);
    fclose(f);
    MeshPtr backOwner(back);
    ExpectSquare(back);
  }
}

TEST(MeshArchive, NoDataCheckSkipsTheWeld) {
  // Two triangles sharing an edge by position only: the weld joins them.
  Bytes rec(258, 0);
  // Appends raw memory, so the record gets this machine's byte order and sizes, which must match
  // the file layout.
  auto put = [&](const void* p, size_t n) { rec.insert(rec.end(), static_cast<const unsigned char*>(p),
                                                       static_cast<const unsigned char*>(p) + n); };
  const int32_t head[3] = {0, 6, 2};
  put(head, sizeof head);
  // Points 0 and 3 coincide, and so do 2 and 4. They are the ends of the edge the two triangles
  // share.
  const double pts[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  put(pts, sizeof pts);
  const int32_t tri[6] = {0, 1, 2, 3, 4, 5};
  put(tri, sizeof tri);
  for (const char* value : {"", "1"}) {
    EnvGuard env(value);
    Mesh_t* m = nullptr;
    ASSERT_EQ(ReadBytes(MeshArchiveReadFaceSetV4, rec, &m), ERR_OK);
    MeshPtr owner(m);
    EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 6) << value;
    // Unwelded, the triangles share nothing: 3 + 3 vertices and 3 + 3 edges.
    EXPECT_EQ(m->edgeCount, 6);
  }
  EnvGuard env(nullptr);
  Mesh_t* m = nullptr;
  ASSERT_EQ(ReadBytes(MeshArchiveReadFaceSetV4, rec, &m), ERR_OK);
  MeshPtr owner(m);
  // With the weld, 6 vertices less 2 doubles leave 4, and 6 edges less the shared one leave 5.
  EXPECT_EQ(VisibleCount(m->vertices, m->vertexCount), 4);
  EXPECT_EQ(VisibleCount(m->edges, m->edgeCount), 5);
}

// No triangles is a valid record, not an error: the read returns ERR_OK with a null mesh. Callers
// must therefore test the pointer as well as the return code.
TEST(MeshArchive, EmptyFaceSetReadsAsNoMesh) {
  Bytes rec(258, 0);
  const int32_t head[3] = {1, 2, 0};
  rec.insert(rec.end(), reinterpret_cast<const unsigned char*>(head), reinterpret_cast<const unsigned char*>(head) + 12);
  rec.resize(rec.size() + 2 * 24, 0);
  Mesh_t* m = reinterpret_cast<Mesh_t*>(&rec);  // must be overwritten with null
  ASSERT_EQ(ReadBytes(MeshArchiveReadFaceSetV4, rec, &m), ERR_OK);
  EXPECT_EQ(m, nullptr);
}

// Every prefix of every golden record is a clean ERR_READ with no mesh.
TEST(MeshArchive, TruncatedRecordsFailCleanly) {
  for (const Form& f : kForms) {
    const Bytes golden = ReadData(f.golden);
    // Starts at 0, the empty record, and stops one byte short of the full length, so a cut inside
    // any field or between two is tried.
    for (long size = 0; size < static_cast<long>(golden.size()); ++size) {
      Mesh_t* m = nullptr;
      ASSERT_EQ(ReadBytes(f.read, golden, &m, size), ERR_READ) << f.golden << " " << size;
      EXPECT_EQ(m, nullptr);
    }
  }
}

// Overwrites bytes in place. memcpy is needed because offsets such as 133 are not aligned for the
// type; nothing checks that the value fits inside the buffer.
void Patch(Bytes* b, size_t offset, int32_t v) { memcpy(b->data() + offset, &v, 4); }
void PatchF64(Bytes* b, size_t offset, double v) { memcpy(b->data() + offset, &v, 8); }

// The offsets follow from the counts: 145 + 4 * 32 = 273, 277 + 10 * 4 = 317 and 317 + 5 * 24 =
// 437. A change to the golden file's shape moves them all.
TEST(MeshArchive, DamagedRecordsAreRefused) {
  // Offsets in winged_v2.5.bin: counts at 133, 137, 141; vertices from 145
  // (32 bytes each); edgeRefTotal at 273; lists from 277 (10 entries);
  // edges from 317 (24 bytes each); triangles from 437 (40 bytes each).
  struct Case {
    const char* what;
    const char* golden;
    ReadFn read;
    std::function<void(Bytes*)> damage;
    // Zero counts are expected to give ERR_BAD_ARG; the other damage gives ERR_READ. Index cases
    // use the first value out of range, such as vertex 4 of 4 or edge 5 of 5, to catch a limit
    // that is off by one.
    ErrorKind rc;
  };
  const ReadFn wing = MeshArchiveReadWingedNarrow;
  const ReadFn fs4 = MeshArchiveReadFaceSetV4;
  const Case cases[] = {
      {"zero vertices", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 133, 0); }, ERR_BAD_ARG},
      {"zero edges", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 137, 0); }, ERR_BAD_ARG},
      {"zero triangles", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 141, 0); }, ERR_BAD_ARG},
      {"negative vertices", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 133, -4); }, ERR_READ},
      {"absurd vertices", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 133, 0x7fffffff); }, ERR_READ},
      {"absurd edges", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 137, 0x40000000); }, ERR_READ},
      {"negative incident count", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 145 + 24, -1); }, ERR_READ},
      {"lists longer than their total", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 273, 9); }, ERR_READ},
      {"negative list total", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 273, -10); }, ERR_READ},
      {"NaN coordinate", "winged_v2.5.bin", wing,
       [](Bytes* b) { PatchF64(b, 145 + 8, std::numeric_limits<double>::quiet_NaN()); }, ERR_READ},
      {"edge end past the vertices", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 317 + 4, 4); }, ERR_READ},
      {"negative edge end", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 317, -1); }, ERR_READ},
      {"three triangles on an edge", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 317 + 8, 3); }, ERR_READ},
      {"triangle past the triangles", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 317 + 12, 2); }, ERR_READ},
      {"absent triangle counted", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 317 + 8, 2); }, ERR_READ},
      {"edge past the edges", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 437 + 4, 5); }, ERR_READ},
      {"negative triangle edge", "winged_v2.5.bin", wing, [](Bytes* b) { Patch(b, 437 + 40, -1); }, ERR_READ},
      {"NaN normal", "winged_v2.5.bin", wing,
       [](Bytes* b) { PatchF64(b, 437 + 12, std::numeric_limits<double>::infinity()); }, ERR_READ},
      {"face-set index past the vertices", "faceset_v4.bin", fs4, [](Bytes* b) { Patch(b, 270 + 96 + 4, 4); },
       ERR_READ},
      {"negative face-set index", "faceset_v4.bin", fs4, [](Bytes* b) { Patch(b, 270 + 96, -1); }, ERR_READ},
      {"negative face-set count", "faceset_v4.bin", fs4, [](Bytes* b) { Patch(b, 266, -2); }, ERR_READ},
      {"absurd face-set count", "faceset_v4.bin", fs4, [](Bytes* b) { Patch(b, 266, 0x7fffffff); }, ERR_READ},
      {"absurd vertex count", "faceset_v4.bin", fs4, [](Bytes* b) { Patch(b, 262, 0x7ffffff0); }, ERR_READ},
      {"NaN face-set coordinate", "faceset_v4.bin", fs4,
       [](Bytes* b) { PatchF64(b, 270 + 16, std::numeric_limits<double>::quiet_NaN()); }, ERR_READ},
      {"triangles without vertices", "faceset_v4.bin", fs4,
       [](Bytes* b) {
         // Takes out the 4 * 24 bytes of coordinates along with the count. Otherwise the reader
         // would take coordinates for triangle indices, and the case would test something else.
         Patch(b, 262, 0);
         b->erase(b->begin() + 270, b->begin() + 270 + 96);
       },
       ERR_BAD_ARG},
  };
  for (const Case& c : cases) {
    Bytes b = ReadData(c.golden);
    c.damage(&b);
    Mesh_t* m = nullptr;
    EXPECT_EQ(ReadBytes(c.read, b, &m), c.rc) << c.what;
    EXPECT_EQ(m, nullptr) << c.what;
    // Frees the mesh if a damaged record was read after all. Normally m is null here.
    MeshFree(&m);
  }
}

// Records with random bytes changed read whole or not at all; the sanitizers
// see that no read strays outside an array.
TEST(MeshArchive, RandomlyDamagedRecordsReadWholeOrNotAtAll) {
  EnvGuard env(nullptr);
  // The fixed seed repeats the same damage on each run, so a failure can be found again by form
  // and round. Distributions differ between standard libraries, so the bytes may too.
  std::mt19937 rng(28);
  for (const Form& f : kForms) {
    const Bytes golden = ReadData(f.golden);
    std::uniform_int_distribution<size_t> at(0, golden.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), flips(1, 4);
    for (int round = 0; round < 500; ++round) {
      Bytes b = golden;
      // Changes 1 to 4 bytes. A byte may be hit twice or get its old value, so a round can leave
      // the record intact, and success is as acceptable as refusal.
      for (int k = flips(rng); k > 0; --k) b[at(rng)] = static_cast<unsigned char>(byte(rng));
      Mesh_t* m = nullptr;
      const ErrorKind rc = ReadBytes(f.read, b, &m);
      if (rc != ERR_OK) {
        EXPECT_EQ(m, nullptr) << f.golden << " round " << round;
      } else if (m != nullptr) {
        for (int32_t i = 0; i < m->triangleCount; ++i) {
          const MeshTriangle_t& t = m->triangles[i];
          for (const MeshEdge_t* e : {t.e0, t.e1, t.e2}) {
            // A triangle's edge must point into this mesh's own edge array, so an index that
            // slipped through the reader's checks shows up here.
            EXPECT_TRUE(e >= m->edges && e < m->edges + m->edgeCount) << f.golden << " round " << round;
          }
        }
      }
      MeshFree(&m);
    }
  }
}

TEST(MeshArchive, NameWithoutTerminatorIsCut) {
  Bytes b = ReadData("winged_v2.5.bin");
  // Fills the whole 129-byte name field, leaving no terminator. The reader keeps 128 characters,
  // as the last place is needed for the terminating zero.
  memset(b.data(), 'A', 129);
  Mesh_t* m = nullptr;
  ASSERT_EQ(ReadBytes(MeshArchiveReadWingedNarrow, b, &m), ERR_OK);
  MeshPtr owner(m);
  EXPECT_EQ(std::u16string(m->name), std::u16string(128, u'A'));
  Bytes f = ReadData("faceset_v4.bin");
  // The face-set name is 129 two-byte units, low byte first, so 'B' followed by 0 is one
  // character.
  for (size_t i = 0; i < 258; i += 2) {
    f[i] = 'B';
    f[i + 1] = 0;
  }
  // Reuses m for a second mesh; the first is still held by `owner`, so neither leaks.
  ASSERT_EQ(ReadBytes(MeshArchiveReadFaceSetV4, f, &m), ERR_OK);
  MeshPtr owner2(m);
  EXPECT_EQ(std::u16string(m->name), std::u16string(128, u'B'));
}

TEST(MeshArchive, WritersReportShortWrites) {
  MeshPtr box = BuiltBox();
  FILE* full = fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  // Without a buffer a write to the full device fails at once. With one, small writes would seem
  // to succeed and the error would only come at a flush or at fclose. It must be set before
  // anything is written.
  setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(MeshArchiveWriteWinged(full, box.get()), ERR_WRITE);
  EXPECT_NE(MeshArchiveWriteFaceSetV4(full, box.get()), ERR_OK);
  fclose(full);
  // The null mesh and null result pointer must be refused before the stream is used, or these
  // calls would write to the test's output or wait for input.
  EXPECT_EQ(MeshArchiveWriteWinged(stdout, nullptr), ERR_BAD_ARG);
  Mesh_t* m = nullptr;
  EXPECT_EQ(MeshArchiveReadWingedNarrow(stdin, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(m, nullptr);
}

}  // namespace
