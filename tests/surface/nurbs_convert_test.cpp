/*
 * Checks the conversions between library geometry and its outside forms: binary payloads, traces,
 * boxes, corner arrays, transforms and frames. The payload tests build the expected bytes by hand,
 * feed them through a temporary file, look at the fields read and compare what is written back
 * byte for byte. The other tests build small shapes whose poles and knots can be worked out on
 * paper. Curves are mostly made in the fixture's own context, which is opened before a test and
 * ended after it, while a null context in the copy calls selects the default one.
 */
#include "surface/internal/NurbsConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/xform.h"
#include "nurbs/Nlib.h"
#include "tests/support/nurbs_records.h"

namespace {

using nurbstest::NodeCount;
using nurbstest::TraceOf;

class NurbsConvertTest : public nurbstest::DefaultContextTest {
 protected:
  void SetUp() override { N_inurbs(&ctx_); }
  // Geometry that a test leaves in the fixture's context goes with it here, which is why many
  // tests below never free their curves.
  void TearDown() override {
    N_enurbs(&ctx_);
    DefaultContextTest::TearDown();
  }
  NlibContext ctx_{};
};

// Payload bytes laid out by hand from the record layout: int32 and int16
// counts, float64 values, little-endian, nothing between fields.
struct Bytes {
  std::vector<unsigned char> b;
  template <typename T>
  void Put(T v) {
    // The value is copied in the machine's own byte order, so the result matches the little-endian
    // layout only on a little-endian host.
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
  }
};

FILE* StreamOf(const std::vector<unsigned char>& bytes) {
  FILE* f = std::tmpfile();
  // An empty vector may have a null data pointer, so the write is skipped; the stream then meets
  // its end at the first read, as the cut at byte 0 needs.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

std::vector<unsigned char> Contents(FILE* f) {
  std::fflush(f);
  // The position serves as the length, so the stream must still stand at its end, straight after
  // the writing. The rewind then also permits the change from writing to reading.
  long n = std::ftell(f);
  std::rewind(f);
  std::vector<unsigned char> out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  }
  return out;
}

// A cubic of 4 poles and 8 knots: 4 + 4 x 32 + 2 + 4 + 8 x 8 = 202 bytes.
Bytes CubicPayload(double weight = 2.0) {
  Bytes p;
  // Count fields hold the last index and not the number of items: 3 stands for four poles, and
  // further down 7 stands for eight knots.
  p.Put<int32_t>(3);
  // Poles are stored already multiplied by their weight. With the default weight 2 the second pole
  // is written as (2, 2, 0, 2), which is the point (1, 1, 0).
  const double poles[4][4] = {{0, 0, 0, 1}, {weight, weight, 0, weight}, {2, 1, 0, 1}, {3, 0, 1, 1}};
  for (const auto& pole : poles) {
    for (double v : pole) p.Put(v);
  }
  p.Put<int16_t>(3);
  p.Put<int32_t>(7);
  for (double k : {0.0, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0}) p.Put(k);
  return p;
}

// A 2 x 3 net, degrees 1 and 2, 4 and 6 knots: 292 bytes.
Bytes SurfacePayload() {
  Bytes p;
  p.Put<int32_t>(1);
  p.Put<int32_t>(2);
  // The second index runs fastest. The z value i * j differs from zero only in the second row, so
  // rows[1][2] gets z 2 and a swapped net would be noticed.
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t j = 0; j < 3; ++j) {
      for (double v : {double(i), double(j), double(i * j), 1.0}) p.Put(v);
    }
  }
  p.Put<int16_t>(1);
  p.Put<int16_t>(2);
  // The last knot index is the last pole index plus the degree plus one: 1 + 1 + 1 = 3 in the
  // first direction, and 2 + 2 + 1 = 5 in the second.
  p.Put<int32_t>(3);
  for (double k : {0.0, 0.0, 1.0, 1.0}) p.Put(k);
  p.Put<int32_t>(5);
  for (double k : {0.0, 0.0, 0.0, 1.0, 1.0, 1.0}) p.Put(k);
  return p;
}

TEST_F(NurbsConvertTest, CurvePayloadReadsFieldByFieldAndWritesTheSameBytes) {
  Bytes golden = CubicPayload();
  ASSERT_EQ(golden.b.size(), 202u);
  FILE* in = StreamOf(golden.b);
  NlibCurve_t* c = nullptr;
  ASSERT_EQ(NlibReadCurve(in, &c, &ctx_), ERR_OK);
  std::fclose(in);
  EXPECT_EQ(c->polygon->last, 3);
  EXPECT_EQ(c->polygon->poles[1].w, 2.0);
  // The reader keeps the weighted coordinate: x stays 2 and is not divided by the weight to give
  // 1.
  EXPECT_EQ(c->polygon->poles[1].x, 2.0);
  EXPECT_EQ(c->polygon->poles[3].z, 1.0);
  EXPECT_EQ(c->degree, 3);
  EXPECT_EQ(c->knots->last, 7);
  EXPECT_EQ(c->knots->values[4], 1.0);
  EXPECT_EQ(U_iscur3(c), 1);
  FILE* out = std::tmpfile();
  ASSERT_EQ(NlibWriteCurve(c, out), ERR_OK);
  EXPECT_EQ(Contents(out), golden.b);
  std::fclose(out);
}

TEST_F(NurbsConvertTest, SurfacePayloadReadsFieldByFieldAndWritesTheSameBytes) {
  Bytes golden = SurfacePayload();
  ASSERT_EQ(golden.b.size(), 292u);
  FILE* in = StreamOf(golden.b);
  NlibSurface_t* s = nullptr;
  ASSERT_EQ(NlibReadSurface(in, &s), ERR_OK);
  std::fclose(in);
  EXPECT_EQ(s->net->lastU, 1);
  EXPECT_EQ(s->net->lastV, 2);
  EXPECT_EQ(s->net->rows[1][2].z, 2.0);
  EXPECT_EQ(s->degreeU, 1);
  EXPECT_EQ(s->degreeV, 2);
  EXPECT_EQ(s->knotsV->last, 5);
  FILE* out = std::tmpfile();
  ASSERT_EQ(NlibWriteSurface(s, out), ERR_OK);
  EXPECT_EQ(Contents(out), golden.b);
  std::fclose(out);
  U_kilsur(s, nullptr);
}

// Cut anywhere, the payload is refused with ERR_READ and nothing read stays
// in the context.
TEST_F(NurbsConvertTest, TruncatedPayloadsFailCleanlyAtEveryByte) {
  Bytes golden = CubicPayload();
  {
    // One complete read and release comes first, so that the count taken below already includes
    // whatever a first use leaves in the context.
    FILE* warm = StreamOf(golden.b);
    NlibCurve_t* c = nullptr;
    ASSERT_EQ(NlibReadCurve(warm, &c, &ctx_), ERR_OK);
    std::fclose(warm);
    U_kilcur(c, &ctx_);
  }
  const int32_t nodes = NodeCount(&ctx_);
  // The cuts run from 0 to 201 bytes, so the last one lacks just a single byte of the final knot.
  for (size_t cut = 0; cut < golden.b.size(); ++cut) {
    std::vector<unsigned char> part(golden.b.begin(), golden.b.begin() + cut);
    FILE* in = StreamOf(part);
    NlibCurve_t* c = nullptr;
    EXPECT_EQ(NlibReadCurve(in, &c, &ctx_), ERR_READ) << cut;
    EXPECT_EQ(c, nullptr);
    std::fclose(in);
    EXPECT_EQ(NodeCount(&ctx_), nodes) << cut;
  }
  Bytes surface = SurfacePayload();
  // The surface is sampled at every seventh byte, from 0 to 287, and only the status is checked.
  for (size_t cut = 0; cut < surface.b.size(); cut += 7) {
    std::vector<unsigned char> part(surface.b.begin(), surface.b.begin() + cut);
    FILE* in = StreamOf(part);
    NlibSurface_t* s = nullptr;
    EXPECT_EQ(NlibReadSurface(in, &s), ERR_READ) << cut;
    std::fclose(in);
  }
}

TEST_F(NurbsConvertTest, MalformedPayloadsAreRefused) {
  struct Row {
    const char* name;
    Bytes bytes;
  };
  std::vector<Row> rows;
  {
    Bytes b;
    b.Put<int32_t>(-2);
    rows.push_back({"negative pole count", b});
  }
  {
    Bytes b;
    // The count announces two billion poles while a single value follows. The answer has to be the
    // read error, as for any other short payload.
    b.Put<int32_t>(2000000000);
    b.Put(1.0);
    rows.push_back({"absurd pole count", b});
  }
  {
    Bytes b = CubicPayload();
    // The knot count field says 6 last (7 knots) for 4 poles of degree 3.
    std::memcpy(&b.b[4 + 4 * 32 + 2], "\x06\x00\x00\x00", 4);
    // Dropping the last knot makes the length agree with the changed count, so the row fails only
    // because four poles of degree 3 need 4 + 3 + 1 = 8 knots.
    b.b.resize(b.b.size() - 8);
    rows.push_back({"knot count that does not fit", b});
  }
  // The weight is also a factor in x and y of that pole, so the NaN lands in three of its four
  // values.
  rows.push_back({"NaN weight", CubicPayload(NAN)});
  rows.push_back({"zero weight", CubicPayload(0.0)});
  {
    Bytes b = CubicPayload();
    // Byte 132, after the count and four poles of 32 bytes, starts the degree field. Degree 0
    // would call for five knots, so the eight that follow do not fit either.
    std::memcpy(&b.b[4 + 4 * 32], "\x00\x00", 2);
    rows.push_back({"degree 0", b});
  }
  for (const Row& row : rows) {
    FILE* in = StreamOf(row.bytes.b);
    NlibCurve_t* c = nullptr;
    EXPECT_EQ(NlibReadCurve(in, &c, &ctx_), ERR_READ) << row.name;
    EXPECT_EQ(c, nullptr) << row.name;
    std::fclose(in);
  }
  FILE* in = StreamOf(CubicPayload().b);
  NlibCurve_t* c = nullptr;
  // Reading a curve needs a context: null is refused here, whereas the copy functions take it to
  // mean the default one.
  EXPECT_EQ(NlibReadCurve(in, &c, nullptr), ERR_BAD_ARG);
  std::fclose(in);
}

TEST_F(NurbsConvertTest, PolylineOfThreeVertices) {
  Trace_t* t = TraceOf({{0, 0, 0}, {1, 0, 0}, {1, 2, 0}});
  NlibCurve_t* c = nullptr;
  ASSERT_EQ(NlibPolylineFromTrace(t, &ctx_, &c), ERR_OK);
  ASSERT_EQ(c->knots->last, 4);
  // The inner knot is 0.5 although the segments are 1 and 2 long, so the knots are spaced evenly
  // by vertex. Spacing by length would give 1/3.
  const double want[5] = {0, 0, 0.5, 1, 1};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(c->knots->values[i], want[i]);
  EXPECT_EQ(c->degree, 1);
  EXPECT_EQ(c->polygon->poles[2].y, 2.0);
  EXPECT_EQ(E_curinp(c, "polyline"), 0);
  RingDestroy(&t);
  Trace_t* one = TraceOf({{0, 0, 0}});
  // A single vertex makes no segment. The output still points to the curve from above, so the null
  // check that follows proves that a failure clears it.
  EXPECT_EQ(NlibPolylineFromTrace(one, &ctx_, &c), ERR_BAD_ARG);
  EXPECT_EQ(c, nullptr);
  RingDestroy(&one);
  EXPECT_EQ(NlibPolylineFromTrace(nullptr, &ctx_, &c), ERR_BAD_ARG);
}

TEST_F(NurbsConvertTest, PlaneOverFlatAndRaisedBoxes) {
  // With zmax 1 the box is flat and so is the surface. With 4 only the corner at the greatest x
  // and y rises, so the corner heights are 1, 1, 1 and 4 and the patch is no longer a plane. The
  // first net index follows x and the second y.
  for (double zmax : {1.0, 4.0}) {
    Box_t box{{1, 2, 1}, {3, 5, zmax}};
    NlibSurface_t* s = nullptr;
    ASSERT_EQ(NlibPlaneOverBox(&box, &s, &ctx_), ERR_OK);
    NlibPoint_t** r = s->net->rows;
    EXPECT_EQ(r[0][0].x, 1.0);
    EXPECT_EQ(r[0][1].y, 5.0);
    EXPECT_EQ(r[1][0].x, 3.0);
    EXPECT_EQ(r[0][1].z, 1.0);
    EXPECT_EQ(r[1][0].z, 1.0);
    EXPECT_EQ(r[1][1].z, zmax);
    EXPECT_EQ(E_surinp(s, "plane", 0, 0), 0);
  }
}

TEST_F(NurbsConvertTest, BilinearCornersAndTracePoints) {
  // The corners go round the patch as P0, P1, P2, P3, while the net is stored by rows, so P3 and
  // not P2 has to land in rows[0][1].
  const double corners[12] = {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};
  NlibSurface_t* s = nullptr;
  ASSERT_EQ(NlibBilinearFromCorners(corners, &s, &ctx_), ERR_OK);
  EXPECT_EQ(s->net->rows[0][1].y, 1.0);   // P3
  EXPECT_EQ(s->net->rows[1][0].x, 1.0);   // P1
  EXPECT_EQ(s->net->rows[1][1].z, 1.0);   // P2
  Trace_t* t = TraceOf({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}});
  NlibCurve_t* c = nullptr;
  // With 1 as the first argument the curve starts at the trace's last vertex. Its segments are
  // then 12 and 5 long, and the inner knot is 12/17, spaced by length unlike the even knots of
  // NlibPolylineFromTrace.
  ASSERT_EQ(NlibCurveThroughTracePoints(1, t, &c, &ctx_), ERR_OK);
  EXPECT_EQ(c->polygon->poles[0].z, 12.0);
  EXPECT_DOUBLE_EQ(c->knots->values[2], 12.0 / 17.0);
  RingDestroy(&t);
  EXPECT_EQ(NlibCurveThroughTracePoints(0, nullptr, &c, &ctx_), ERR_EMPTY);
  // Two equal points have a total length of zero, so no knots can be spaced by length.
  Trace_t* same = TraceOf({{1, 1, 1}, {1, 1, 1}});
  EXPECT_EQ(NlibCurveThroughTracePoints(0, same, &c, &ctx_), ERR_NURBS);
  RingDestroy(&same);
}

TEST_F(NurbsConvertTest, XformToMatrixAndApply) {
  Xform_t x{};
  // Sixteen different values make any mix-up of two entries visible.
  for (int32_t i = 0; i < 16; ++i) x.m[i] = i + 1;
  NlibMatrix_t m;
  M_inirma(&m);
  ASSERT_EQ(M_getrma(3, 3, 0, 4, &m, &ctx_), 0);
  ASSERT_EQ(NlibXformToMatrix(&x, &m), ERR_OK);
  // Entry 6 is 1 * 4 + 2, the same row and column on both sides. The next two checks have row and
  // column exchanged: rows[2][3] comes from 3 * 4 + 2 = 14, and rows[3][0] from entry 3.
  EXPECT_EQ(m.rows[1][2], x.m[6]);
  EXPECT_EQ(m.rows[2][3], x.m[14]);
  EXPECT_EQ(m.rows[3][0], x.m[3]);
  EXPECT_EQ(m.rows[3][3], x.m[15]);
  // This matrix is initialised but gets no rows from M_getrma, so there is nowhere to write the
  // values.
  NlibMatrix_t none;
  M_inirma(&none);
  EXPECT_EQ(NlibXformToMatrix(&x, &none), ERR_BAD_ARG);

  Xform_t t{};
  XformTranslation(1, 2, 3, &t);
  Trace_t* tr = TraceOf({{0, 0, 0}, {1, 0, 0}});
  NlibCurve_t* c = nullptr;
  ASSERT_EQ(NlibPolylineFromTrace(tr, &ctx_, &c), ERR_OK);
  RingDestroy(&tr);
  ASSERT_EQ(NlibCurveApplyXform(&t, c, &ctx_), ERR_OK);
  double p[3];
  // Parameter 1 is the end of the polyline: (1, 0, 0) moved by (1, 2, 3) gives (2, 2, 3).
  ASSERT_EQ(N_curevn(c, 1.0, 1, p), 0);
  EXPECT_EQ(p[0], 2.0);
  EXPECT_EQ(p[2], 3.0);
}

// Into a frame and back gives the poles again; the frame is never written.
TEST_F(NurbsConvertTest, FrameMapsThereAndBack) {
  CvFrame_t frame{};
  frame.origin = {1, -2, 3};
  const double c = std::cos(0.7), s = std::sin(0.7);
  // The axes are a rotation by 0.7 radians about z, so they are unit length and at right angles to
  // each other.
  const double axes[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  std::memcpy(frame.axes.m, axes, sizeof axes);
  const CvFrame_t saved = frame;
  Trace_t* tr = TraceOf({{0, 0, 0}, {1, 2, 0}, {4, 1, 2}});
  NlibCurve_t* a = nullptr;
  ASSERT_EQ(NlibPolylineFromTrace(tr, &ctx_, &a), ERR_OK);
  RingDestroy(&tr);
  // The map works in place, so it is given a copy and the first curve stays as the reference.
  NlibCurve_t* b = S_getcus(&ctx_);
  ASSERT_EQ(U_curcop(a, b, &ctx_), 0);
  ASSERT_EQ(NlibCurveFrameMap(0, &frame, &b, true), ERR_OK);
  ASSERT_EQ(NlibCurveFrameMap(1, &frame, &b, true), ERR_OK);
  for (int32_t i = 0; i <= 2; ++i) {
    EXPECT_NEAR(b->polygon->poles[i].x, a->polygon->poles[i].x, 1e-14);
    EXPECT_NEAR(b->polygon->poles[i].y, a->polygon->poles[i].y, 1e-14);
  }
  // Through library matrices: into the frame gives the same as the map.
  NlibCurve_t* m = S_getcus(&ctx_);
  ASSERT_EQ(U_curcop(a, m, &ctx_), 0);
  // The round trip has brought this curve back to its start, so it is mapped once more to serve as
  // the expected result for the matrix route.
  ASSERT_EQ(NlibCurveFrameMap(0, &frame, &b, true), ERR_OK);
  ASSERT_EQ(NlibLibCurveTransformFrame(0, &frame, m, &ctx_), ERR_OK);
  for (int32_t i = 0; i <= 2; ++i) {
    EXPECT_NEAR(m->polygon->poles[i].x, b->polygon->poles[i].x, 1e-13);
    EXPECT_NEAR(m->polygon->poles[i].z, b->polygon->poles[i].z, 1e-13);
  }
  ASSERT_EQ(NlibLibCurveTransformFrame(1, &frame, m, &ctx_), ERR_OK);
  for (int32_t i = 0; i <= 2; ++i) EXPECT_NEAR(m->polygon->poles[i].y, a->polygon->poles[i].y, 1e-13);
  EXPECT_EQ(std::memcmp(&frame, &saved, sizeof frame), 0);
  EXPECT_EQ(NlibLibCurveTransformFrame(0, nullptr, m, &ctx_), ERR_BAD_ARG);
}

TEST_F(NurbsConvertTest, CopiesWithoutAContextLiveInTheDefaultOne) {
  Trace_t* tr = TraceOf({{0, 0, 0}, {1, 2, 0}});
  NlibCurve_t* a = nullptr;
  ASSERT_EQ(NlibPolylineFromTrace(tr, &ctx_, &a), ERR_OK);
  RingDestroy(&tr);
  NlibCurve_t* copy = nullptr;
  ASSERT_EQ(NlibCopyLibCurve(a, &copy, nullptr), ERR_OK);
  EXPECT_GT(NodeCount(NlibDefaultContext()), 0);
  EXPECT_EQ(copy->polygon->poles[1].y, 2.0);
  // The copy was made with a null context and is released the same way, so both calls refer to the
  // default context.
  U_kilcur(copy, nullptr);
  EXPECT_EQ(NlibCopyLibCurve(nullptr, &copy, nullptr), ERR_BAD_ARG);
  Box_t box{{0, 0, 0}, {1, 1, 0}};
  NlibSurface_t* s = nullptr;
  ASSERT_EQ(NlibPlaneOverBox(&box, &s, &ctx_), ERR_OK);
  NlibSurface_t* sc = nullptr;
  ASSERT_EQ(NlibCopyLibSurface(s, &sc, nullptr), ERR_OK);
  EXPECT_EQ(sc->net->rows[1][1].x, 1.0);
}

}  // namespace
