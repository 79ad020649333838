// Curve and surface records of the part archive: the byte counts of the
// record parts, lists of simple and composite curves, round trips of
// rational and plane curves and of surfaces, golden records of an
// independent script (tests/data/surface/make_curve_records.py), and cut or
// lying streams that must fail with nothing handed out.
#include "surface/NurbsArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/ring.h"
#include "surface/internal/NurbsConvert.h"
#include "tests/support/nurbs_records.h"

namespace {

using nurbstest::TraceOf;

class NurbsArchiveTest : public nurbstest::DefaultContextTest {};

// Deleter for File. unique_ptr calls it only for a non-null pointer, so a failed tmpfile() never
// reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// tmpfile() opens for update in binary mode, so one handle can be written, rewound and read back.
// The file disappears when File closes it.
File Temp() { return File(std::tmpfile()); }

// Takes the current position as the length, so call it right after writing, while the position is
// still at the end; after a rewind it would return an empty string. The rewind also supplies the
// repositioning that C requires between writing and reading one stream. The read leaves the
// position at the end again.
std::string Contents(FILE* f) {
  const long end = std::ftell(f);
  std::string out(static_cast<size_t>(end), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  return out;
}

// Returns the file positioned at its first byte, ready for a reader. An empty string gives an
// empty file, which is what the cut tests use for length 0.
File FromBytes(const std::string& bytes) {
  File f = Temp();
  std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::rewind(f.get());
  return f;
}

// A failed open records a test failure and returns an empty string. EXPECT is used because ASSERT
// needs a function that returns void.
std::string ReadData(const std::string& name) {
  FILE* f = std::fopen((std::string(QUENLOW_TEST_DATA) + "/surface/" + name).c_str(), "rb");
  EXPECT_NE(f, nullptr) << name;
  if (f == nullptr) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Builds a curve from its poles. Giving weights makes it rational: the third argument becomes 1
// and w is non-null, and the two must change together. The pole and weight arrays are freed here;
// the caller frees the curve with NlibCurveFree.
NurbsCurve_t* Curve(const std::vector<Vec3_t>& pts, int32_t degree, const std::vector<double>& weights = {}) {
  Array_t* p = nullptr;
  ArrayCreate(sizeof(Vec3_t), 8, 8, &p);
  for (const Vec3_t& v : pts) ArrayAdd(&v, p);
  Array_t* w = nullptr;
  if (!weights.empty()) {
    ArrayCreate(sizeof(double), 8, 8, &w);
    for (double x : weights) ArrayAdd(&x, w);
  }
  NurbsCurve_t* c = nullptr;
  EXPECT_EQ(NlibCurveFromPoles(degree, 0, weights.empty() ? 0 : 1, p, w, &c), ERR_OK);
  ArrayFree(p);
  ArrayFree(w);
  return c;
}

// The bytes of the inner curve alone, without flags, count or trace. Tests splice them into
// expected records and so check the framing without spelling out the payload.
std::string Payload(const NurbsCurve_t* c) {
  File f = Temp();
  EXPECT_EQ(NlibWriteCurve(c->curve, f.get()), ERR_OK);
  return Contents(f.get());
}

// The four bytes of v as they lie in memory, so expected strings are in the byte order of the
// host.
std::string I32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Compares with exact equality, since stored doubles must come back unchanged. Trace and children
// are not compared, so tests check those themselves. A failing ASSERT leaves only this helper, not
// the test that called it.
void ExpectSameCurve(const NurbsCurve_t* a, const NurbsCurve_t* b) {
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->rational, b->rational);
  EXPECT_EQ(a->closed, b->closed);
  EXPECT_EQ(a->periodic, b->periodic);
  EXPECT_EQ(a->dimension, b->dimension);
  ASSERT_NE(b->curve, nullptr);
  EXPECT_EQ(a->curve->degree, b->curve->degree);
  // `last` is the highest index, not a count, hence the inclusive loop. It must match before the
  // loop, which indexes both polygons by a's bound; the knots below follow the same pattern.
  ASSERT_EQ(a->curve->polygon->last, b->curve->polygon->last);
  for (int32_t i = 0; i <= a->curve->polygon->last; ++i) {
    const NlibPoint_t &p = a->curve->polygon->poles[i], &q = b->curve->polygon->poles[i];
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
    EXPECT_EQ(p.z, q.z);
    EXPECT_EQ(p.w, q.w);
  }
  ASSERT_EQ(a->curve->knots->last, b->curve->knots->last);
  for (int32_t i = 0; i <= a->curve->knots->last; ++i) EXPECT_EQ(a->curve->knots->values[i], b->curve->knots->values[i]);
}

TEST_F(NurbsArchiveTest, RecordWithoutTraceIsFlagsPayloadAndZero) {
  NurbsCurve_t* c = Curve({{0, 0, 0}, {1, 2, 3}, {4, 0, 1}}, 2);
  c->closed = 5;  // flags are stored as they stand
  File f = Temp();
  ASSERT_EQ(NlibCurveRecordWrite(c, f.get()), ERR_OK);
  const std::string bytes = Contents(f.get());
  // Three flags of four bytes, the payload, then a trace marker of 0.
  EXPECT_EQ(bytes, I32(c->rational) + I32(5) + I32(c->periodic) + Payload(c) + I32(0));
  File in = FromBytes(bytes);
  NurbsCurve_t* back = nullptr;
  ASSERT_EQ(NlibCurveRecordRead(in.get(), &back), ERR_OK);
  ExpectSameCurve(c, back);
  EXPECT_EQ(back->trace, nullptr);
  EXPECT_EQ(back->children, nullptr);
  // The reader must stop exactly at the end of the record, because in a composite list the next
  // record starts there.
  EXPECT_EQ(std::ftell(in.get()), static_cast<long>(bytes.size()));
  NlibCurveFree(back);
  NlibCurveFree(c);
}

TEST_F(NurbsArchiveTest, TraceOfTwoVerticesAddsItsCountAndSixDoubles) {
  NurbsCurve_t* c = Curve({{0, 0, 0}, {1, 2, 3}}, 1);
  // Written before the trace is attached, so the two files differ only by the trace.
  File plain = Temp();
  ASSERT_EQ(NlibCurveRecordWrite(c, plain.get()), ERR_OK);
  c->trace = TraceOf({{0, 0, 0}, {1, 2, 3}});
  File traced = Temp();
  ASSERT_EQ(NlibCurveRecordWrite(c, traced.get()), ERR_OK);
  const std::string a = Contents(plain.get()), b = Contents(traced.get());
  // The marker is there in both files, so the growth is the vertex count (4 bytes) plus two
  // vertices of three doubles (2 * 24 = 48).
  ASSERT_EQ(b.size(), a.size() + 4 + 48);
  const double xyz[6] = {0, 0, 0, 1, 2, 3};
  // The marker sits four bytes before the end of the plain record. From that offset the traced
  // record holds marker 1, count 2 and the coordinates.
  EXPECT_EQ(b.substr(a.size() - 4), I32(1) + I32(2) + std::string(reinterpret_cast<const char*>(xyz), 48));
  File in = FromBytes(b);
  NurbsCurve_t* back = nullptr;
  ASSERT_EQ(NlibCurveRecordRead(in.get(), &back), ERR_OK);
  ASSERT_NE(back->trace, nullptr);
  EXPECT_EQ(RingCount(back->trace), 2);
  NlibCurveFree(back);
  NlibCurveFree(c);
}

// The record has no field for the dimension, so the reader has to work it out again;
// ExpectSameCurve checks that it does. The plane curve has z = 0 in each pole and gets dimension
// 2.
TEST_F(NurbsArchiveTest, RationalAndPlaneCurvesRoundTrip) {
  NurbsCurve_t* rational = Curve({{1, 0, 0}, {1, 1, 0.5}, {0, 1, 1}}, 2, {1, 0.5, 1});
  NurbsCurve_t* plane = Curve({{0, 0, 0}, {1, 3, 0}, {2, -1, 0}, {5, 0, 0}}, 3);
  EXPECT_EQ(rational->rational, 1);
  EXPECT_EQ(plane->dimension, 2);
  for (NurbsCurve_t* c : {rational, plane}) {
    File f = Temp();
    ASSERT_EQ(NlibCurveWrite(c, f.get()), ERR_OK);
    std::rewind(f.get());
    NurbsCurve_t* back = nullptr;
    ASSERT_EQ(NlibCurveRecordListRead(f.get(), &back), ERR_OK);
    ExpectSameCurve(c, back);
    NlibCurveFree(back);
  }
  NlibCurveFree(rational);
  NlibCurveFree(plane);
}

// A list starts with a count: 0 announces one simple curve record, and a number above 0 announces
// that many child records.
TEST_F(NurbsArchiveTest, ListsOfSimpleAndCompositeCurves) {
  NurbsCurve_t* simple = Curve({{0, 0, 0}, {1, 1, 1}}, 1);
  File f = Temp();
  ASSERT_EQ(NlibCurveWrite(simple, f.get()), ERR_OK);
  const std::string simpleBytes = Contents(f.get());
  EXPECT_EQ(simpleBytes.substr(0, 4), I32(0));

  NurbsCurve_t* composite = new NurbsCurve_t{};
  // The ring stores pointers, so RingAdd is given the address of a pointer, and a node's payload
  // must be read as a pointer to a NurbsCurve_t pointer.
  ASSERT_EQ(RingCreate(sizeof(NurbsCurve_t*), &composite->children), ERR_OK);
  std::vector<NurbsCurve_t*> children = {Curve({{0, 0, 0}, {1, 0, 0}}, 1), Curve({{1, 0, 0}, {1, 1, 0}}, 1),
                                         Curve({{1, 1, 0}, {0, 1, 2}, {0, 0, 0}}, 2)};
  for (NurbsCurve_t* c : children) ASSERT_EQ(RingAdd(composite->children, &c), ERR_OK);
  File g = Temp();
  ASSERT_EQ(NlibCurveWrite(composite, g.get()), ERR_OK);
  // The children follow the count as plain records, with no count of their own.
  std::string expected = I32(3);
  for (NurbsCurve_t* c : children) {
    File one = Temp();
    ASSERT_EQ(NlibCurveRecordWrite(c, one.get()), ERR_OK);
    expected += Contents(one.get());
  }
  const std::string compositeBytes = Contents(g.get());
  EXPECT_EQ(compositeBytes, expected);

  File in = FromBytes(compositeBytes);
  NurbsCurve_t* back = nullptr;
  ASSERT_EQ(NlibCurveRecordListRead(in.get(), &back), ERR_OK);
  ASSERT_NE(back->children, nullptr);
  EXPECT_EQ(back->curve, nullptr);
  EXPECT_EQ(back->dimension, 0);
  ASSERT_EQ(RingCount(back->children), 3);
  // Walks the ring in step with the vector, so the order of the children is checked too. The count
  // of 3 asserted above keeps the node valid.
  const RingNode_t* node = RingFirstNode(back->children);
  for (NurbsCurve_t* c : children) {
    ExpectSameCurve(c, *static_cast<NurbsCurve_t* const*>(node->payload));
    node = RingNodeNext(node);
  }
  NlibCurveFree(back);

  // Nothing to write.
  NurbsCurve_t nothing{};
  EXPECT_EQ(NlibCurveWrite(&nothing, g.get()), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveWrite(nullptr, g.get()), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveWrite(simple, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(NlibCurveRecordWrite(&nothing, g.get()), ERR_BAD_ARG);
  NlibCurveFree(composite);
  NlibCurveFree(simple);
}

TEST_F(NurbsArchiveTest, SurfaceRoundTripKeepsTheFiveFlags) {
  const Box_t box{{0, 0, 0}, {2, 3, 1}};
  NurbsSurface_t* s = nullptr;
  ASSERT_EQ(NlibSurfaceRectangle(NlibDefaultContext(), &box, &s), ERR_OK);
  // Five different values, so two flags swapped by the writer or the reader would show up.
  s->rational = 1;
  s->closedU = 2;
  s->closedV = 3;
  s->periodicU = 4;
  s->periodicV = 5;
  s->reserved = 9;
  File f = Temp();
  ASSERT_EQ(NlibSurfaceWrite(s, f.get()), ERR_OK);
  const std::string bytes = Contents(f.get());
  EXPECT_EQ(bytes.substr(0, 20), I32(1) + I32(2) + I32(3) + I32(4) + I32(5));
  File in = FromBytes(bytes);
  NurbsSurface_t* back = nullptr;
  ASSERT_EQ(NlibSurfaceRecordRead(in.get(), &back), ERR_OK);
  // reserved is not part of the record: the 9 set above comes back as 0.
  EXPECT_EQ(back->reserved, 0);
  EXPECT_EQ(back->rational, 1);
  EXPECT_EQ(back->closedU, 2);
  EXPECT_EQ(back->closedV, 3);
  EXPECT_EQ(back->periodicU, 4);
  EXPECT_EQ(back->periodicV, 5);
  File again = Temp();
  // Restores the one field the record drops, so that the second write starts from the same values
  // and must give identical bytes.
  back->reserved = 9;
  ASSERT_EQ(NlibSurfaceWrite(back, again.get()), ERR_OK);
  EXPECT_EQ(Contents(again.get()), bytes);
  NurbsSurface_t empty{};
  EXPECT_EQ(NlibSurfaceWrite(&empty, again.get()), ERR_BAD_ARG);
  EXPECT_EQ(NlibSurfaceWrite(nullptr, again.get()), ERR_BAD_ARG);
  NlibSurfaceFree(nullptr, back);
  NlibSurfaceFree(nullptr, s);
}

// Round trips cannot reveal a layout mistake that writer and reader share; bytes from another
// writer can.
TEST_F(NurbsArchiveTest, GoldenRecordsOfAnIndependentWriterRead) {
  {
    File f = FromBytes(ReadData("curve_list.bin"));
    NurbsCurve_t* list = nullptr;
    ASSERT_EQ(NlibCurveRecordListRead(f.get(), &list), ERR_OK);
    ASSERT_EQ(RingCount(list->children), 2);
    const RingNode_t* node = RingFirstNode(list->children);
    const NurbsCurve_t* line = *static_cast<NurbsCurve_t* const*>(node->payload);
    const NurbsCurve_t* arc = *static_cast<NurbsCurve_t* const*>(RingNodeNext(node)->payload);
    EXPECT_EQ(line->dimension, 2);
    EXPECT_EQ(line->rational, 0);
    EXPECT_EQ(line->curve->degree, 1);
    EXPECT_EQ(line->curve->polygon->poles[1].x, 2);
    ASSERT_NE(line->trace, nullptr);
    EXPECT_EQ(RingCount(line->trace), 2);
    EXPECT_EQ(arc->dimension, 3);
    EXPECT_EQ(arc->rational, 1);
    EXPECT_EQ(arc->curve->degree, 2);
    EXPECT_EQ(arc->curve->polygon->poles[1].w, 0.5);
    EXPECT_EQ(arc->curve->polygon->poles[1].z, 0.25);
    // Index 5 means six knots, as degree 2 needs for three poles (3 + 2 + 1).
    EXPECT_EQ(arc->curve->knots->last, 5);
    EXPECT_EQ(arc->trace, nullptr);
    NlibCurveFree(list);
  }
  {
    File f = FromBytes(ReadData("curve_simple.bin"));
    NurbsCurve_t* simple = nullptr;
    ASSERT_EQ(NlibCurveRecordListRead(f.get(), &simple), ERR_OK);
    EXPECT_EQ(simple->children, nullptr);
    EXPECT_EQ(simple->curve->degree, 2);
    NlibCurveFree(simple);
  }
  {
    File f = FromBytes(ReadData("surface.bin"));
    NurbsSurface_t* s = nullptr;
    ASSERT_EQ(NlibSurfaceRecordRead(f.get(), &s), ERR_OK);
    EXPECT_EQ(s->closedU, 1);
    EXPECT_EQ(s->periodicV, 1);
    EXPECT_EQ(s->surface->degreeU, 1);
    EXPECT_EQ(s->surface->net->lastU, 1);
    NlibSurfaceFree(nullptr, s);
  }
}

// Tries each length short of the full file, from 0 up. `out` starts as a non-null address that is
// never followed, so finding null afterwards proves that the reader cleared it.
TEST_F(NurbsArchiveTest, CutAndLyingRecordsFailWithNothingHandedOut) {
  for (const char* name : {"curve_list.bin", "curve_simple.bin"}) {
    const std::string bytes = ReadData(name);
    for (size_t n = 0; n < bytes.size(); ++n) {
      File f = FromBytes(bytes.substr(0, n));
      NurbsCurve_t* out = reinterpret_cast<NurbsCurve_t*>(&f);
      EXPECT_NE(NlibCurveRecordListRead(f.get(), &out), ERR_OK) << name << " " << n;
      EXPECT_EQ(out, nullptr) << name << " " << n;
    }
  }
  const std::string surface = ReadData("surface.bin");
  for (size_t n = 0; n < surface.size(); ++n) {
    File f = FromBytes(surface.substr(0, n));
    NurbsSurface_t* out = reinterpret_cast<NurbsSurface_t*>(&f);
    EXPECT_NE(NlibSurfaceRecordRead(f.get(), &out), ERR_OK) << n;
    EXPECT_EQ(out, nullptr) << n;
  }
  const std::string list = ReadData("curve_list.bin");
  // The list really holds two records. Counts 3, 6 and INT32_MAX run past the end of the file, and
  // the other two are negative. With 3, two children are read before the failure, and still
  // nothing may be handed out.
  for (const int32_t count : {-1, 3, 6, INT32_MAX, INT32_MIN}) {
    std::string b = list;
    std::memcpy(b.data(), &count, 4);
    File f = FromBytes(b);
    NurbsCurve_t* out = nullptr;
    EXPECT_EQ(NlibCurveRecordListRead(f.get(), &out), ERR_READ) << count;
    EXPECT_EQ(out, nullptr);
  }
  // A trace count beyond the record.
  std::string traced = ReadData("curve_simple.bin");
  // Replaces the last four bytes with marker 1 and a count of 1000000. That promises 24000000
  // bytes of coordinates, but the file ends right after the count.
  traced.replace(traced.size() - 4, 4, I32(1) + I32(1000000));
  File f = FromBytes(traced);
  NurbsCurve_t* out = nullptr;
  EXPECT_EQ(NlibCurveRecordListRead(f.get(), &out), ERR_READ);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(NlibCurveRecordRead(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(NlibSurfaceRecordRead(nullptr, nullptr), ERR_BAD_ARG);
}

// The eight bytes of v in host order, the counterpart of I32 for doubles.
std::string F64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// A curve record whose payload holds the given counts, degree and knots;
// the poles are (i, 0, 0) of weight 1 for every pole the count announces.
std::string CurveRecordBytes(int32_t lastPole, int16_t degree, int32_t lastKnot, const std::vector<double>& knots) {
  // lastPole and lastKnot are last indexes: 1 announces two poles, and -1 none, so the loop below
  // adds nothing. lastKnot is written as given, whatever the size of `knots`, which lets a case
  // lie about it. The degree takes two bytes; a wider type would shift everything after it.
  std::string b = I32(0) + I32(0) + I32(0) + I32(lastPole);
  for (int32_t i = 0; i <= lastPole; ++i) b += F64(i) + F64(0) + F64(0) + F64(1);
  b += std::string(reinterpret_cast<const char*>(&degree), 2) + I32(lastKnot);
  for (double k : knots) b += F64(k);
  return b + I32(0);
}

TEST_F(NurbsArchiveTest, PayloadsWithNegativeCountsOrOverfullKnotsAreReadErrors) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // In the last case the counts agree, with 7 poles, degree 2 and 10 knots (7 + 2 + 1), so only
  // the multiplicity can cause the refusal.
  const Case cases[] = {
      {"polygon count -1", CurveRecordBytes(-1, 1, 3, {0, 0, 1, 1})},
      {"knot count -1", CurveRecordBytes(1, 1, -1, {})},
      {"knot count -2", CurveRecordBytes(1, 1, -2, {})},
      // Degree 2 with the interior knot 1 four times (degree + 2).
      {"interior multiplicity degree + 2", CurveRecordBytes(6, 2, 9, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2})},
  };
  for (const Case& c : cases) {
    File f = FromBytes(c.bytes);
    NurbsCurve_t* out = reinterpret_cast<NurbsCurve_t*>(&f);
    EXPECT_EQ(NlibCurveRecordRead(f.get(), &out), ERR_READ) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  // The same record with the interior knot degree + 1 times is a curve.
  File f = FromBytes(CurveRecordBytes(5, 2, 8, {0, 0, 0, 1, 1, 1, 2, 2, 2}));
  NurbsCurve_t* out = nullptr;
  ASSERT_EQ(NlibCurveRecordRead(f.get(), &out), ERR_OK);
  NlibCurveFree(out);
}

}  // namespace
